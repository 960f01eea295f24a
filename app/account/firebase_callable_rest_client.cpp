/*
 * Posts a JSON envelope to a cloud function and unwraps the value in the answer. call() checks the
 * name, settles the token and hands both to post(), which builds the request and sends it through
 * the transport. The raw reply then comes back to call(), which returns the function's value or
 * throws; failures reported by the service are built by fromReply(). A caller that uses post()
 * directly gets the reply unjudged and does these checks itself.
 */
#include "app/account/firebase_callable_rest_client.h"

#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>

#include "app/account/firebase_http_transport.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

using nlohmann::ordered_json;

FirebaseCallableRestException::FirebaseCallableRestException(QString code, QString message, int httpStatus)
    : OrvoError(std::move(code), std::move(message)), httpStatus_(httpStatus) {}

FirebaseCallableRestException::FirebaseCallableRestException(QString code, QString message, int httpStatus,
                                                             ordered_json details)
    : OrvoError(std::move(code), std::move(message)),
      httpStatus_(httpStatus),
      details_(std::make_shared<const ordered_json>(std::move(details))) {}

// Both branches give a reference that outlives the call: either into the shared value, valid while
// some copy of the exception holds it, or to one static null.
const ordered_json& FirebaseCallableRestException::details() const noexcept {
  static const ordered_json none;
  return details_ ? *details_ : none;
}

QString FirebaseCallableRestException::typeName() const { return QStringLiteral("FirebaseCallableRestException"); }

QString FirebaseCallableRestException::toString() const {
  return QStringLiteral("FirebaseCallableRestException(") + code() + QStringLiteral(", HTTP ") +
         QString::number(httpStatus_) + QStringLiteral("): ") + message();
}

// Serves both a failing HTTP status and an error inside a 2xx reply. For example, {"error":
// {"status": "NOT_FOUND", "message": "No room"}} gives code "not-found" and message "No room".
FirebaseCallableRestException FirebaseCallableRestException::fromReply(const ordered_json& value,
                                                                       const QString& fallback, int httpStatus) {
  if (value.is_object()) {
    auto error = value.find("error");
    if (error != value.end() && error->is_object()) {
      // A status that is absent, empty or no string becomes "INTERNAL", which the two steps after
      // it turn into "internal", the same code as the last return uses.
      const QString code = firebaseReplyErrorText(value, "status")
                               .value_or(QStringLiteral("INTERNAL"))
                               .toLower()
                               .replace(u'_', u'-');
      auto details = error->find("details");
      // Absent details are stored as a JSON null, so details() reads the same as after the
      // constructor without them.
      return FirebaseCallableRestException(code, firebaseReplyErrorText(value, "message").value_or(fallback), httpStatus,
                                           details == error->end() ? ordered_json(nullptr) : *details);
    }
  }
  // Reached when the value is no object or its error is no object, for instance a bare string.
  return FirebaseCallableRestException(QStringLiteral("internal"), fallback, httpStatus);
}

FirebaseCallableRestClient::FirebaseCallableRestClient(FirebaseProjectConfig config, TokenSource tokenSource,
                                                       std::shared_ptr<FirebaseHttpTransport> http)
    : config_(std::move(config)), tokenSource_(std::move(tokenSource)), http_(std::move(http)) {
  config_.validate(false);
}

FirebaseCallableRestClient::~FirebaseCallableRestClient() = default;

// The arguments are taken by value because the coroutine suspends while the request runs;
// references to a caller's temporaries could dangle by then.
QCoro::Task<FirebaseHttpReply> FirebaseCallableRestClient::post(QString functionName, ordered_json data,
                                                                std::optional<QString> idToken,
                                                                std::optional<std::chrono::milliseconds> connectTimeout) {
  FirebaseHttpRequest request;
  request.url = config_.callableEndpoint(functionName);
  request.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
  // The test is for presence, not content: an empty string would still send a "Bearer " header.
  // call() rules that out beforehand.
  if (idToken) request.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + idToken->toUtf8()});
  request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  ordered_json envelope = ordered_json::object();
  envelope["data"] = std::move(data);
  request.body = orvoJsonEncodeBytes(envelope);
  request.connectTimeout = connectTimeout;
  co_return co_await http_->post(std::move(request));
}

QCoro::Task<ordered_json> FirebaseCallableRestClient::call(QString functionName, ordered_json data,
                                                           std::optional<QString> idToken) {
  // The name becomes part of the URL path, so the whole of it must match: "sendInvite2" passes,
  // "a/b" and "2send" do not.
  static const QRegularExpression namePattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9_]*")));
  const QString name = orvoTrim(functionName);
  if (name.isEmpty() || !namePattern.match(name).hasMatch()) {
    throw OrvoArgumentError(QStringLiteral("functionName"), QStringLiteral("Callable function name is invalid."));
  }
  QString token;
  if (idToken) {
    token = *idToken;
  } else {
    // Asked only after the name has passed, so a bad name costs no token request. An empty token
    // given by the caller is not replaced from here; it ends in the state error below.
    token = co_await tokenSource_();
  }
  token = orvoTrim(token);
  if (token.isEmpty()) throw OrvoStateError(QStringLiteral("Sign in is required to use this Firebase service."));

  const FirebaseHttpReply reply = co_await post(name, std::move(data), token);
  const ordered_json value = orvoJsonParseOrNull(reply.body);
  // The status is judged before the shape, so a 503 whose value is no object still reports its
  // HTTP status instead of a format error.
  if (reply.status < 200 || reply.status > 299) {
    throw FirebaseCallableRestException::fromReply(
        value, QStringLiteral("Firebase callable ") + name + QStringLiteral(" failed."), reply.status);
  }
  if (!value.is_object()) throw OrvoFormatError(QStringLiteral("Firebase callable returned an invalid response."));
  auto error = value.find("error");
  // A 2xx reply can carry an error too. A null error counts as none, while a non-object one still
  // throws, with the code "internal".
  if (error != value.end() && !error->is_null()) {
    throw FirebaseCallableRestException::fromReply(value, QStringLiteral("Firebase callable returned an error."),
                                                   reply.status);
  }
  // Presence decides, not content: {"result": null} returns null and does not fall through to
  // data. When both are there, result wins.
  if (auto result = value.find("result"); result != value.end()) co_return *result;
  if (auto plain = value.find("data"); plain != value.end()) co_return *plain;
  throw OrvoFormatError(QStringLiteral("Firebase callable response contained neither result nor data."));
}
