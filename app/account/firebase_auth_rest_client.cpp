/*
 * Turns account operations into POST requests to Firebase's identity and secure-token endpoints,
 * and the replies into sessions or identities. Sign-in and sign-up share passwordRequest; the
 * identity calls send JSON through jsonPost, while refresh sends a form body. A reply goes through
 * readReply first, which throws on a status outside 200 to 299, and then through the field checks,
 * so a reply lacking a needed field ends in an exception and not in a half-filled session.
 * Sessions are passed in and returned, so the caller has to keep the returned one.
 */
#include "app/account/firebase_auth_rest_client.h"

#include <nlohmann/json.hpp>

#include "app/account/firebase_http_transport.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

using nlohmann::ordered_json;

namespace {

constexpr int64_t kMicrosPerSecond = 1000LL * 1000;

OrvoJson utf8(const QString& text) { return orvoJsonText(text); }

// Checks the status and shape of a reply and returns its object.
ordered_json readReply(const FirebaseHttpReply& reply) {
  // Parsed before the status is looked at, because an error reply may carry its reason in the body
  // too.
  ordered_json value = orvoJsonParseOrNull(reply.body);
  if (reply.status >= 200 && reply.status <= 299) {
    if (!value.is_object()) throw OrvoFormatError(QStringLiteral("Firebase returned invalid JSON."));
    return value;
  }
  // Fallback for a failure whose body holds no usable error text: status 503 gives the code
  // "HTTP_503".
  QString code = QStringLiteral("HTTP_") + QString::number(reply.status);
  QString message = QStringLiteral("Firebase Authentication request failed.");
  if (const auto text = firebaseReplyErrorText(value, "message")) {
    message = *text;
    // Firebase may add an explanation after the code. "WEAK_PASSWORD : Password too short" gives
    // the code "WEAK_PASSWORD" and keeps the full text as message; "EMAIL_EXISTS" has no separator
    // and serves as both.
    const qsizetype separator = message.indexOf(QStringLiteral(" : "));
    code = separator < 0 ? message : message.left(separator);
  }
  throw FirebaseAuthRestException(code, message, reply.status);
}

QString requiredText(const ordered_json& object, const char* key) {
  const QString missing = QStringLiteral("Firebase response did not contain ") + QLatin1String(key) + u'.';
  return OrvoJsonFields(object, missing).text(key, {.minLength = 1});
}

// Turns a lifetime in seconds, sent as a JSON integer or as text, into an absolute time in
// microseconds. "3600" at nowMicros 1000000 gives 1000000 + 3600 * 1000000 = 3601000000. A missing
// key, a fraction, or text that is no whole number leaves seconds empty and ends in the exception.
int64_t expiryFrom(const ordered_json& object, const char* key, int64_t nowMicros) {
  std::optional<int64_t> seconds;
  auto it = object.find(key);
  if (it != object.end()) {
    if (it->is_number_integer()) {
      if (it->is_number_unsigned()) {
        // The JSON parser holds non-negative integers as unsigned, so this bound comes before the
        // conversion to a signed type, where a huge value would turn negative. Negative numbers
        // take the other branch and fail the range check below.
        if (it->get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)) seconds = it->get<int64_t>();
      } else {
        seconds = it->get<int64_t>();
      }
    } else if (it->is_string()) {
      bool ok = false;
      const qlonglong parsed = orvoJsonToQString(it->get<std::string>()).trimmed().toLongLong(&ok);
      if (ok) seconds = parsed;
    }
  }
  // Anything beyond a century is no token lifetime; it would only overflow the clock.
  constexpr int64_t kMaxSeconds = 100LL * 366 * 24 * 3600;
  // The limit is 3162240000 seconds, about 3.16e15 microseconds, far below the int64_t maximum of
  // about 9.2e18, so the multiplication and addition at the end have ample room.
  if (!seconds || *seconds <= 0 || *seconds > kMaxSeconds) {
    throw OrvoFormatError(QStringLiteral("Firebase response did not contain a valid ") + QLatin1String(key) + u'.',
                          QLatin1String(key));
  }
  return nowMicros + *seconds * kMicrosPerSecond;
}

// The session of a sign-in, sign-up or profile-update reply.
FirebaseSession sessionFrom(const ordered_json& value, int64_t nowMicros) {
  FirebaseSession session;
  // The identity is read from the same reply as the tokens, so nothing from an earlier session is
  // carried over on this path.
  session.identity = FirebaseIdentity::fromAuthResponse(value);
  session.idToken = requiredText(value, "idToken");
  session.refreshToken = requiredText(value, "refreshToken");
  session.expiresAtMicros = expiryFrom(value, "expiresIn", nowMicros);
  return session;
}

FirebaseHttpRequest jsonPost(const QUrl& url, const ordered_json& body) {
  FirebaseHttpRequest request;
  request.url = url;
  request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  request.body = orvoJsonEncodeBytes(body);
  return request;
}

}  // namespace

FirebaseAuthRestClient::FirebaseAuthRestClient(FirebaseProjectConfig config,
                                               std::shared_ptr<FirebaseHttpTransport> http, OrvoClock& clock)
    : config_(std::move(config)), http_(std::move(http)), clock_(clock) {
  // Validates the member, because the parameter has already been moved from.
  config_.validate(false);
}

FirebaseAuthRestClient::~FirebaseAuthRestClient() = default;

QCoro::Task<FirebaseSession> FirebaseAuthRestClient::signInWithEmailAndPassword(QString email, QString password) {
  return passwordRequest(QStringLiteral("signInWithPassword"), std::move(email), std::move(password));
}

QCoro::Task<FirebaseSession> FirebaseAuthRestClient::registerWithEmailAndPassword(QString email, QString password) {
  return passwordRequest(QStringLiteral("signUp"), std::move(email), std::move(password));
}

// A coroutine, so its argument errors travel in the returned task and surface when the caller
// awaits it. The parameters are taken by value to keep them alive across the co_await.
QCoro::Task<FirebaseSession> FirebaseAuthRestClient::passwordRequest(QString operation, QString email,
                                                                      QString password) {
  const QString trimmedEmail = orvoTrim(email);
  if (trimmedEmail.isEmpty()) throw OrvoArgumentError(QStringLiteral("email"), QStringLiteral("Email is required."));
  // size() counts UTF-16 units, so a character outside the basic plane counts as two. The password
  // is sent as typed; just the email is trimmed.
  if (password.size() < 6) {
    throw OrvoArgumentError(QStringLiteral("password"),
                            QStringLiteral("Firebase passwords require at least six characters."));
  }
  // returnSecureToken asks for the refresh token and lifetime that sessionFrom requires.
  ordered_json body = {{"email", utf8(trimmedEmail)}, {"password", utf8(password)}, {"returnSecureToken", true}};
  const FirebaseHttpReply reply = co_await http_->post(jsonPost(config_.identityToolkitEndpoint(operation), body));
  // The clock is read after the reply has arrived, so the lifetime is not shortened by the time
  // spent waiting.
  co_return sessionFrom(readReply(reply), clock_.nowMicros());
}

QCoro::Task<FirebaseIdentity> FirebaseAuthRestClient::lookup(QString idToken) {
  if (idToken.isEmpty()) throw OrvoArgumentError(QStringLiteral("idToken"), QStringLiteral("Token is required."));
  ordered_json body = {{"idToken", utf8(idToken)}};
  const FirebaseHttpReply reply =
      co_await http_->post(jsonPost(config_.identityToolkitEndpoint(QStringLiteral("lookup")), body));
  const ordered_json value = readReply(reply);
  auto users = value.find("users");
  if (users == value.end() || !users->is_array() || users->empty()) {
    throw OrvoFormatError(QStringLiteral("Firebase lookup returned no user."), QStringLiteral("users"));
  }
  // One token belongs to one account, so two entries are refused rather than the first being
  // picked.
  if (users->size() != 1 || !users->front().is_object()) {
    throw OrvoFormatError(QStringLiteral("Firebase lookup returned an invalid user."), QStringLiteral("users"));
  }
  co_return FirebaseIdentity::fromAuthResponse(users->front());
}

QCoro::Task<FirebaseSession> FirebaseAuthRestClient::updateDisplayName(QString displayName, FirebaseSession session) {
  const QString name = orvoTrim(displayName);
  if (name.isEmpty()) throw OrvoArgumentError(QStringLiteral("displayName"), QStringLiteral("Name is required."));
  ordered_json body = {
      {"idToken", utf8(session.idToken)}, {"displayName", utf8(name)}, {"returnSecureToken", true}};
  const FirebaseHttpReply reply =
      co_await http_->post(jsonPost(config_.identityToolkitEndpoint(QStringLiteral("update")), body));
  const ordered_json value = readReply(reply);
  FirebaseSession updated;
  // Either token alone selects this path, and sessionFrom then demands both tokens and expiresIn.
  // A reply with half a pair throws instead of mixing new tokens with old ones.
  if (value.contains("idToken") || value.contains("refreshToken")) {
    updated = sessionFrom(value, clock_.nowMicros());
  } else {
    // The service sends new tokens only when a credential changed: the current ones stay valid.
    updated = session;
    const FirebaseIdentity answered = FirebaseIdentity::fromAuthResponse(value);
    updated.identity.uid = answered.uid;
    // The name in the reply wins over the one sent; the trimmed name is used when the reply has
    // none.
    updated.identity.displayName = answered.displayName ? answered.displayName : std::optional<QString>(name);
    // An empty list counts as not reported, so the providers already known are kept.
    if (!answered.providerIds.isEmpty()) updated.identity.providerIds = answered.providerIds;
  }
  // Checked after both paths, so neither new nor kept tokens are returned under another account's
  // uid.
  if (updated.identity.uid != session.identity.uid) {
    throw OrvoStateError(QStringLiteral("Firebase changed UID while updating the ORVO name."));
  }
  co_return updated;
}

QCoro::Task<FirebaseSession> FirebaseAuthRestClient::refresh(FirebaseSession session) {
  FirebaseHttpRequest request;
  request.url = config_.secureTokenEndpoint();
  request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
  // Every byte outside the unreserved set is escaped, so a "+" in a token cannot turn into a space.
  request.body = QByteArrayLiteral("grant_type=refresh_token&refresh_token=") +
                 QUrl::toPercentEncoding(session.refreshToken);
  const FirebaseHttpReply reply = co_await http_->post(request);
  const ordered_json value = readReply(reply);

  auto project = value.find("project_id");
  // The project is compared just when the reply names one as non-empty text; a reply without it
  // goes on to the uid check. The name may be the project id or the project number, and either is
  // accepted.
  if (project != value.end() && project->is_string() && !project->get<std::string>().empty()) {
    const QString projectId = orvoJsonToQString(project->get<std::string>());
    const QString projectNumber = config_.resolvedProjectNumber();
    const bool ours = projectId == config_.projectId || (!projectNumber.isEmpty() && projectId == projectNumber);
    if (!ours) {
      throw OrvoStateError(QStringLiteral("Firebase refreshed a token for ") + projectId +
                           QStringLiteral(" instead of ") + config_.projectId + u'.');
    }
  }
  const QString userId = requiredText(value, "user_id");
  if (userId != session.identity.uid) {
    throw OrvoStateError(QStringLiteral("Firebase token refresh changed UID from ") + session.identity.uid +
                         QStringLiteral(" to ") + userId + u'.');
  }
  FirebaseSession refreshed;
  // The identity is carried over unchanged, since this method takes just the uid from the reply,
  // and that has been found equal above.
  refreshed.identity = session.identity;
  refreshed.idToken = requiredText(value, "id_token");
  // The refresh token may differ from the one sent, so the caller should replace its whole session
  // with the result and not just the ID token.
  refreshed.refreshToken = requiredText(value, "refresh_token");
  refreshed.expiresAtMicros = expiryFrom(value, "expires_in", clock_.nowMicros());
  co_return refreshed;
}
