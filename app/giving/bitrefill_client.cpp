/*
 * Connects a user's provider account by OAuth and calls the provider's tools as JSON-RPC over
 * HTTPS. A grant begins with beginOAuth and completeOAuth, or with attachTokens for a stored one;
 * tool calls then take a valid token, refreshing it when it is about to expire. All coroutines
 * share one state object, which outlives the client while they run. Because the account or grant
 * can change during any wait, they compare the user id and a generation counter again after
 * waiting. Endpoints are pinned to one host and port, and sizes are limited before parsing.
 */
#include "app/giving/bitrefill_client.h"

#include <openssl/rand.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/giving/bitrefill_toon.h"
#include "orvo_giving_build_config.h"

namespace {

constexpr const char* kLogModule = "Giving";
// Qt's own transfer limit only backs up the clock's 25 s.
constexpr qint64 kBackstopMs = 90000;

using Fields = std::vector<std::pair<QString, QString>>;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// Never returns, so code after a failed check may rely on that check. The text becomes the
// exception's message.
[[noreturn]] void protocolFail(const char* message) { throw BitrefillProtocolException(QString::fromUtf8(message)); }
[[noreturn]] void authFail(const char* message) { throw BitrefillAuthException(QString::fromUtf8(message)); }

// True for ASCII control characters, 0x00 to 0x1f and 0x7f. Used on client ids and authorization
// codes, which come from outside.
bool hasControl(QStringView text) {
  for (const QChar c : text) {
    if (c.unicode() <= 0x1f || c.unicode() == 0x7f) return true;
  }
  return false;
}

// The value must already be known to be a string; get_ref throws a JSON type error otherwise.
QString jsonText(const OrvoJson& value) { return orvoJsonToQString(value.get_ref<const std::string&>()); }

// A member that is a text, else none.
std::optional<QString> textMember(const OrvoJson& object, const char* key) {
  // A member of another type reads the same as a missing one, so callers need a single test.
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return jsonText(*it);
}

// A URL query component as forms and query strings carry it: unreserved characters stay, a space
// becomes "+", everything else is percent-encoded UTF-8.
QByteArray queryComponent(const QString& text) {
  // The space is exempted from encoding and replaced last. A real "+" has become %2B by then, so
  // the two stay distinct: "a b+c" gives "a+b%2Bc".
  return QUrl::toPercentEncoding(text, QByteArrayLiteral(" ")).replace(' ', '+');
}

// Keeps the order of the fields. The same form serves POST bodies and the query of the
// authorization address.
QByteArray encodeFields(const Fields& fields) {
  QByteArray out;
  for (const auto& [name, value] : fields) {
    if (!out.isEmpty()) out += '&';
    out += queryComponent(name) + '=' + queryComponent(value);
  }
  return out;
}

// Reverses queryComponent: "+" turns into a space before percent-decoding, so an encoded %2B still
// comes out as "+".
QString decodeComponent(QByteArray raw) { return QUrl::fromPercentEncoding(raw.replace('+', ' ')); }

// The parameters of a query in order, repeated ones included; empty pieces are no parameters.
std::vector<std::pair<QString, QString>> queryParameters(const QByteArray& query) {
  // A list of pairs rather than a map, so that completeOAuth can see and refuse a repeated name. A
  // piece without "=" becomes a name with an empty value.
  std::vector<std::pair<QString, QString>> out;
  for (const QByteArray& piece : query.split('&')) {
    if (piece.isEmpty()) continue;
    const qsizetype equals = piece.indexOf('=');
    if (equals < 0) {
      out.emplace_back(decodeComponent(piece), QString());
    } else {
      out.emplace_back(decodeComponent(piece.left(equals)), decodeComponent(piece.mid(equals + 1)));
    }
  }
  return out;
}

// The URL alphabet without padding, so the text needs no escaping in a query. 32 bytes give 43
// characters.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// n bytes from the secure random source, as unpadded Base64url.
QString randomText(int count) {
  // The buffer starts uninitialised; it is used just after RAND_bytes reports that it filled all
  // of it, and otherwise the call throws.
  QByteArray bytes(count, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
    throw OrvoStateError(QStringLiteral("The secure random source failed."));
  }
  return base64Url(bytes);
}

// The reply's declared charset, UTF-8 when it names none or one this platform cannot decode.
QString replyText(const QByteArray& body, const QByteArray& contentType) {
  std::optional<QStringConverter::Encoding> encoding = QStringConverter::Utf8;
  // Accepts the name with or without quotes and in any letter case, and stops at a quote,
  // semicolon or space.
  static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = charset.match(QString::fromLatin1(contentType));
  if (match.hasMatch()) {
    const std::optional<QStringConverter::Encoding> named =
        QStringConverter::encodingForName(match.captured(1).toLatin1().constData());
    if (named) encoding = named;
  }
  // Stateless decoding treats a sequence cut off at the end as an error too, where a stateful
  // decoder would wait for more bytes.
  QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
  // Assigning to a QString performs the decoding; hasError has nothing to report before that.
  QString text = decoder.decode(body);
  if (decoder.hasError()) throw OrvoFormatError(QStringLiteral("The provider's reply is not readable text."));
  return text;
}

struct Response {
  int status = 0;
  Headers headers;  // names in lower case
  QByteArray body;

  // Compares names exactly, so callers pass them in lower case. The first match wins, and a
  // missing header reads as empty.
  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return {};
  }
  QString text() const { return replyText(body, header("content-type")); }
};

// Reads a started reply; a status outside 2xx is an answer here, not a failure.
QCoro::Task<Response> finishAnswered(QNetworkReply* reply, OrvoRequestLimits limits) {
  // Folds two outcomes into one: a normal answer and an HTTP status failure both become a
  // Response, so callers judge the status themselves. An oversized body becomes a protocol error,
  // and other network errors pass through. A Response made from a failure carries no headers, so
  // its text would be read as UTF-8.
  try {
    OrvoHttpResponse answer = co_await orvoFinishReply(reply, limits);
    Response response;
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.headers.append({name.toLower(), value});
    response.body = std::move(answer.body);
    co_return response;
  } catch (const OrvoNetworkError& error) {
    if (error.kind() == OrvoNetworkError::Kind::TooLarge) protocolFail("Response exceeds limit");
    if (error.kind() != OrvoNetworkError::Kind::HttpStatus) throw;
    Response response;
    response.status = error.status();
    response.body = error.body();
    co_return response;
  }
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

const QRegularExpression& toolNamePattern() {
  // \A and \z tie the pattern to the whole text. With $ a name ending in a line break would still
  // match.
  static const QRegularExpression pattern(QStringLiteral("\\A[a-zA-Z0-9_-]{1,80}\\z"));
  return pattern;
}

// The scanner of an event stream: pieces between empty lines, counted before any is parsed.
std::vector<QStringView> ssePieces(QStringView text) {
  std::vector<QStringView> pieces;
  qsizetype start = 0;
  while (true) {
    const qsizetype end = text.indexOf(u"\n\n", start);
    // Tested before each piece is added, so exactly the maximum is still accepted. A text ending
    // in an empty line yields a last, empty piece, and that counts as well.
    if (qsizetype(pieces.size()) == kBitrefillMaxSseEvents) protocolFail("Too many SSE events");
    if (end < 0) {
      pieces.push_back(text.mid(start));
      return pieces;
    }
    // The pieces are views into the caller's text, which must outlive them.
    pieces.push_back(text.mid(start, end - start));
    start = end + 2;
  }
}

// The joined data lines of one event.
QString sseData(QStringView event) {
  QString data;
  // A flag instead of a test for empty data, because the first line may itself be empty: "data:"
  // followed by "data: x" must give a line break and then x.
  bool first = true;
  qsizetype start = 0;
  while (start <= event.size()) {
    qsizetype end = event.indexOf(u'\n', start);
    if (end < 0) end = event.size();
    const QStringView line = event.mid(start, end - start);
    // "data" alone is a data line with an empty value; after "data:" one space is dropped, no more.
    if (line.startsWith(u"data:") || line == u"data") {
      QStringView value = line.mid(qMin<qsizetype>(5, line.size()));
      if (value.startsWith(u' ')) value = value.mid(1);
      if (!first) data += u'\n';
      data += value;
      first = false;
    }
    // Moves past the line break. When the last line ends at the end of the text, start becomes
    // size + 1 and the loop stops.
    start = end + 1;
  }
  return data;
}

// The JSON library stores non-negative numbers it parses as unsigned and negative ones as signed,
// so both forms are compared, each without a lossy conversion. An id sent back as text or as a
// fraction does not match.
bool hasId(const OrvoJson& message, qint64 id) {
  const auto it = message.find("id");
  if (it == message.end()) return false;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<qint64>() == id;
  if (it->is_number_unsigned()) return id >= 0 && it->get<quint64>() == quint64(id);
  return false;
}

OrvoJson parseJson(const QString& text) {
  return orvoJsonParse(text.toUtf8(), QStringLiteral("The provider's reply is not valid JSON."));
}

}  // namespace

BitrefillAuthException::BitrefillAuthException(QString message)
    : OrvoError(QStringLiteral("auth"), std::move(message)) {}
QString BitrefillAuthException::typeName() const { return QStringLiteral("BitrefillAuthException"); }
QString BitrefillAuthException::toString() const { return typeName() + QStringLiteral(": ") + message(); }

BitrefillProtocolException::BitrefillProtocolException(QString message)
    : OrvoError(QStringLiteral("protocol"), std::move(message)) {}
QString BitrefillProtocolException::typeName() const { return QStringLiteral("BitrefillProtocolException"); }
QString BitrefillProtocolException::toString() const { return typeName() + QStringLiteral(": ") + message(); }

// The short code serves as message as well, so callers can tell cases such as "http_error" and
// "tool_error" apart. The status is present just when an HTTP answer caused the failure.
BitrefillProviderException::BitrefillProviderException(QString code, std::optional<int> status)
    : OrvoError(code, code), status_(status) {}
QString BitrefillProviderException::typeName() const { return QStringLiteral("BitrefillProviderException"); }
QString BitrefillProviderException::toString() const { return typeName() + QStringLiteral(": ") + code(); }

// Carries a fixed code and text, so a caller can recognise this case and hold back a second
// purchase.
BitrefillUnknownOutcomeException::BitrefillUnknownOutcomeException()
    : OrvoError(QStringLiteral("unknown_outcome"),
                QStringLiteral("Purchase outcome unknown. Reconcile before another purchase.")) {}
QString BitrefillUnknownOutcomeException::typeName() const {
  return QStringLiteral("BitrefillUnknownOutcomeException");
}
QString BitrefillUnknownOutcomeException::toString() const { return message(); }

// The storage form that fromJson reads back. The expiry is written as UTC text, and a missing
// client id as an explicit null, because fromJson requires the member to be there.
OrvoJson BitrefillTokens::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["uid"] = orvoJsonText(uid);
  json["accessToken"] = orvoJsonText(accessToken);
  json["refreshToken"] = orvoJsonText(refreshToken);
  json["expiresAt"] = orvoJsonText(orvoIso8601Utc(expiresAtMicros));
  json["grantGeneration"] = grantGeneration;
  json["clientId"] = clientId ? orvoJsonText(*clientId) : OrvoJson(nullptr);
  return json;
}

BitrefillTokens BitrefillTokens::fromJson(const OrvoJson& json) {
  // One message for each defect in a stored grant, so the error does not reveal which field was
  // wrong or what it held.
  const auto fail = []() { protocolFail("Invalid stored grant"); };
  if (!json.is_object()) fail();
  BitrefillTokens tokens;
  const auto text = [&](const char* key) {
    const std::optional<QString> value = textMember(json, key);
    if (!value) fail();
    return *value;
  };
  tokens.uid = text("uid");
  tokens.accessToken = text("accessToken");
  tokens.refreshToken = text("refreshToken");
  // What the client never issues, it never accepts back.
  if (tokens.uid.isEmpty() || tokens.accessToken.isEmpty() || tokens.refreshToken.isEmpty()) fail();
  const std::optional<qint64> expires = orvoParseIso8601(text("expiresAt"));
  if (!expires) fail();
  tokens.expiresAtMicros = *expires;
  const auto generation = json.find("grantGeneration");
  if (generation == json.end() || !generation->is_number_integer()) fail();
  // A number above the signed 64-bit range would turn negative in the conversion below, so it is
  // refused first.
  if (generation->is_number_unsigned() && generation->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
    fail();
  tokens.grantGeneration = generation->get<qint64>();
  const auto client = json.find("clientId");
  if (client == json.end() || !(client->is_null() || client->is_string())) fail();
  if (client->is_string()) tokens.clientId = jsonText(*client);
  return tokens;
}

QString BitrefillTokens::toString() const { return QStringLiteral("BitrefillTokens(redacted)"); }

QDebug operator<<(QDebug debug, const BitrefillTokens&) {
  // Restores the caller's stream settings on return, so noquote and nospace do not leak into the
  // rest of the log line.
  QDebugStateSaver saver(debug);
  debug.noquote().nospace() << "BitrefillTokens(redacted)";
  return debug;
}

// Copies of an attempt share both the data and the consumed flag. Using one copy therefore uses up
// all of them.
BitrefillOAuthAttempt::BitrefillOAuthAttempt(Data data)
    : data_(std::make_shared<const Data>(std::move(data))), consumed_(std::make_shared<bool>(false)) {}

QString BitrefillOAuthAttempt::toString() const { return QStringLiteral("BitrefillOAuthAttempt(redacted)"); }

QDebug operator<<(QDebug debug, const BitrefillOAuthAttempt&) {
  QDebugStateSaver saver(debug);
  debug.noquote().nospace() << "BitrefillOAuthAttempt(redacted)";
  return debug;
}

// Held by shared pointer and passed by value into the coroutines, so that a call in flight keeps
// clock, network and callbacks reachable after the client is gone. grantGeneration rises whenever
// the grant is dropped or replaced; metadata survives that, since it describes the provider and
// not the user.
struct BitrefillClient::State {
  CurrentUid currentUid;
  OnTokens onTokens;
  QString host;
  int port = 443;
  OrvoClock* clock = nullptr;
  std::unique_ptr<OrvoNetwork> network;
  QUrl mcpUri;

  std::optional<OrvoJson> metadata;
  std::optional<BitrefillTokens> tokens;
  std::optional<OrvoCompletion<BitrefillTokens>> pendingRefresh;
  qint64 grantGeneration = 0;
  qint64 rpcId = 0;
  std::optional<QString> clientId;

  // https on the API host and its port, with this path.
  QUrl hostUrl(const QString& path) const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    // The default port is left out of the text, which keeps the address in its usual form, for
    // example as the OAuth resource value.
    if (port != 443) url.setPort(port);
    url.setPath(path);
    return url;
  }

  // Accepts an address just when it is https on the configured host and port, without user info or
  // fragment, and throws otherwise. A missing port counts as 443. With an empty host nothing
  // passes, so a client without a host cannot send anything.
  QUrl pin(const QString& text) const {
    const QUrl url(text, QUrl::StrictMode);
    const bool trusted = !host.isEmpty() && url.isValid() && url.scheme() == QLatin1String("https") &&
                         url.host() == host && url.userInfo().isEmpty() && url.port(443) == port && !url.hasFragment();
    if (!trusted) protocolFail("Untrusted provider endpoint");
    return url;
  }

  // Throws unless the same user is still active and the grant is the one the caller started with.
  // The user id alone would miss a disconnect and reconnect by the same user; the generation
  // catches that. Call it after each wait, before using tokens or writing to the state.
  void guard(const QString& uid, qint64 generation) const {
    const std::optional<QString> now = currentUid ? currentUid() : std::nullopt;
    if (uid.isEmpty() || !now || *now != uid || grantGeneration != generation) authFail("Account or grant changed");
  }

  void disconnect() {
    // Makes operations already under way fail at their next guard. Callers waiting on a dropped
    // refresh hold their own handle to it and still receive its outcome.
    ++grantGeneration;
    tokens.reset();
    clientId.reset();
    pendingRefresh.reset();
  }
};

namespace {

using State = BitrefillClient::State;
using StatePtr = std::shared_ptr<State>;

// At most one of the two is used: request looks at json first and at form just when json is
// absent.
struct RequestBody {
  std::optional<OrvoJson> json;
  std::optional<Fields> form;
};

QCoro::Task<Response> request(StatePtr state, QByteArray method, QString url, std::optional<Headers> headers = {},
                              RequestBody body = {}) {
  // Each request is pinned here, whatever its caller has already checked, so an address from
  // discovery cannot lead to another host.
  const QUrl target = state->pin(url);
  QNetworkRequest req = state->network->request(target, kBackstopMs);
  const Headers sent =
      headers ? *headers : Headers{{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
  for (const auto& [name, value] : sent) req.setRawHeader(name, value);
  QByteArray bytes;
  if (body.json) {
    req.setRawHeader("Content-Type", "application/json");
    bytes = orvoJsonEncodeBytes(*body.json);
  } else if (body.form) {
    req.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    bytes = encodeFields(*body.form);
  }
  // Checked before sending, so an oversized request never reaches the network.
  if (bytes.size() > kBitrefillBodyCap) protocolFail("Request exceeds limit");

  // A QPointer, because the reply may already be deleted when the time limit strikes; the abort
  // below then has nothing to do.
  const QPointer<QNetworkReply> reply = state->network->manager()->sendCustomRequest(req, method, bytes);
  OrvoRequestLimits limits;
  limits.timeoutMs = kBackstopMs;
  limits.maxBodyBytes = kBitrefillBodyCap;
  // Shared, because the outcome is used twice: the race below waits for it, and afterwards its
  // result is read.
  const OrvoCompletion<Response> finished = orvoShareTask(finishAnswered(reply.data(), limits));
  // Yields false when the clock's limit passes first. The transfer is then aborted and reported as
  // a time-out. Going through the injected clock lets a different clock control the wait.
  auto racing = orvoWithin(*state->clock, kBitrefillExchangeMicros, finished);
  if (!co_await racing) {
    if (reply) reply->abort();
    orvoLog(kLogModule, QStringLiteral("The provider did not answer within 25 s."));
    throw OrvoNetworkError(OrvoNetworkError::Kind::Timeout, QStringLiteral("The service did not answer in time."));
  }
  auto outcome = finished.wait();
  Response response = co_await outcome;
  co_return response;
}

QCoro::Task<OrvoJson> jsonRequest(StatePtr state, QByteArray method, QString url, RequestBody body = {}) {
  auto exchange = request(state, method, url, std::nullopt, std::move(body));
  const Response response = co_await exchange;
  // A success must hold a JSON object. A 401 becomes an auth error, so callers can tell a rejected
  // login from other failures, which carry their status.
  if (isSuccess(response.status)) {
    OrvoJson json = parseJson(response.text());
    if (!json.is_object()) protocolFail("Invalid JSON object");
    co_return json;
  }
  if (response.status == 401) authFail("Provider authorization rejected");
  throw BitrefillProviderException(QStringLiteral("http_error"), response.status);
}

QCoro::Task<OrvoJson> discover(StatePtr state) {
  // Answers from the cache after the first success. A failed discovery stores nothing, so the next
  // call tries again.
  if (state->metadata) {
    OrvoJson copy = *state->metadata;
    co_return copy;
  }
  // Two reads: the resource document names the authorization server, and that server's own
  // document names the endpoints. Just the first server listed is used.
  auto resourceRead =
      jsonRequest(state, "GET",
                  state->hostUrl(QStringLiteral("/.well-known/oauth-protected-resource")).toString(QUrl::FullyEncoded));
  const OrvoJson resource = co_await resourceRead;
  const auto servers = resource.find("authorization_servers");
  if (servers == resource.end() || !servers->is_array() || servers->empty() || !servers->front().is_string()) {
    protocolFail("Missing authorization server");
  }
  const QUrl issuer = state->pin(jsonText(servers->front()));
  // The issuer's port and query are not carried over: the pin allows only the API host's port.
  QUrl metadataUrl = state->hostUrl(QStringLiteral("/.well-known/oauth-authorization-server") + issuer.path());
  metadataUrl.setHost(issuer.host());
  auto metadataRead = jsonRequest(state, "GET", metadataUrl.toString(QUrl::FullyEncoded));
  OrvoJson metadata = co_await metadataRead;
  // These three are required, and each is pinned before the document enters the cache. Revocation
  // may be absent or null, which matters just when the user disconnects.
  for (const char* key : {"authorization_endpoint", "token_endpoint", "registration_endpoint"}) {
    const std::optional<QString> endpoint = textMember(metadata, key);
    if (!endpoint) protocolFail("Incomplete OAuth discovery");
    state->pin(*endpoint);
  }
  const auto revocation = metadata.find("revocation_endpoint");
  if (revocation != metadata.end() && !revocation->is_null()) {
    if (!revocation->is_string())
      throw OrvoFormatError(QStringLiteral("The provider's revocation endpoint is not an address."));
    state->pin(jsonText(*revocation));
  }
  state->metadata = metadata;
  co_return metadata;
}

// Reads and pins the endpoint again at the moment of use, and returns it fully encoded.
QString endpointOf(const State& state, const OrvoJson& metadata, const char* key) {
  const std::optional<QString> endpoint = textMember(metadata, key);
  if (!endpoint) protocolFail("Incomplete OAuth discovery");
  return state.pin(*endpoint).toString(QUrl::FullyEncoded);
}

BitrefillTokens parseTokens(const State& state, const OrvoJson& reply, const QString& uid, qint64 generation) {
  const std::optional<QString> access = textMember(reply, "access_token");
  const std::optional<QString> refresh = textMember(reply, "refresh_token");
  const auto expires = reply.find("expires_in");
  const std::optional<QString> type = textMember(reply, "token_type");
  // All parts must hold, or the reply is refused as a whole. Both tokens are required, the
  // lifetime must be above 0 and at most 86400 seconds, and "Bearer" matches in any letter case.
  const bool valid = access && !access->isEmpty() && refresh && !refresh->isEmpty() && expires != reply.end() &&
                     expires->is_number() && expires->get<double>() > 0 && expires->get<double>() <= 86400 && type &&
                     type->compare(QLatin1String("bearer"), Qt::CaseInsensitive) == 0;
  if (!valid) protocolFail("Invalid OAuth token response");
  BitrefillTokens tokens;
  tokens.uid = uid;
  tokens.accessToken = *access;
  tokens.refreshToken = *refresh;
  // Rounds down, so the token is never thought to live longer than stated: 3599.9 counts as 3599
  // seconds. A lifetime below one second becomes 0, and the next use refreshes at once.
  const qint64 seconds = static_cast<qint64>(std::floor(expires->get<double>()));
  tokens.expiresAtMicros = state.clock->nowMicros() + seconds * 1000000;
  tokens.grantGeneration = generation;
  // Taken from the state, so completeOAuth has to store the client id before it calls this.
  tokens.clientId = state.clientId;
  return tokens;
}

QCoro::Task<void> save(StatePtr state, BitrefillTokens tokens, qint64 generation) {
  // Guards on both sides of storing. The first stops tokens of a former account from being handed
  // out for storage; the second covers a change while the callback ran. The tokens enter memory
  // just after both have passed.
  state->guard(tokens.uid, generation);
  auto persisting = state->onTokens(tokens);
  co_await persisting;
  state->guard(tokens.uid, generation);
  state->tokens = tokens;
}

QCoro::Task<BitrefillTokens> doRefresh(StatePtr state) {
  if (!state->tokens) authFail("Connect your account");
  // A copy, because the state may hold other tokens or none after the waits below. It also serves
  // as the comparison value when the refresh fails.
  const BitrefillTokens current = *state->tokens;
  const qint64 generation = state->grantGeneration;
  state->guard(current.uid, generation);
  // Outside the try block, so a failed discovery leaves the grant in place. From the token
  // exchange on, a failure drops it.
  auto discovering = discover(state);
  const OrvoJson metadata = co_await discovering;
  state->guard(current.uid, generation);
  try {
    Fields fields{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                  {QStringLiteral("refresh_token"), current.refreshToken}};
    if (state->clientId) fields.emplace_back(QStringLiteral("client_id"), *state->clientId);
    fields.emplace_back(QStringLiteral("scope"), QStringLiteral("mcp"));
    fields.emplace_back(QStringLiteral("resource"), state->mcpUri.toString(QUrl::FullyEncoded));
    auto exchange = jsonRequest(state, "POST", endpointOf(*state, metadata, "token_endpoint"), {std::nullopt, fields});
    const OrvoJson reply = co_await exchange;
    BitrefillTokens renewed = parseTokens(*state, reply, current.uid, generation);
    auto saving = save(state, renewed, generation);
    co_await saving;
    co_return renewed;
  } catch (const std::exception& error) {
    // Disconnects just if the grant is still the one this refresh began with. A late failure of an
    // old refresh must not throw away a newer connection. Time-outs and failed storing count as
    // failures too, and the error is passed on in each case.
    if (state->grantGeneration == generation && state->tokens == current) {
      orvoLog(kLogModule, QStringLiteral("The grant could not be refreshed (%1); disconnected.")
                              .arg(orvoFailureTypeName(std::current_exception())));
      state->disconnect();
    }
    throw;
  }
}

// Runs one refresh to its end, takes it out of the client (only if it is still the one there)
// and then completes it for every caller.
QCoro::Task<void> runRefresh(StatePtr state, OrvoCompletion<BitrefillTokens> shared) {
  std::exception_ptr failure;
  std::optional<BitrefillTokens> renewed;
  // Catches everything, because nobody awaits this coroutine: an escaping error would be lost and
  // the callers on shared would wait without end.
  try {
    auto refreshing = doRefresh(state);
    renewed = co_await refreshing;
  } catch (...) {
    failure = std::current_exception();
  }
  // Removed before completion, so a caller that wakes up and asks again starts a new refresh
  // instead of joining a finished one. After a disconnect another refresh may stand here, hence
  // the identity test.
  if (state->pendingRefresh && state->pendingRefresh->isSameAs(shared)) state->pendingRefresh.reset();
  if (failure) {
    shared.fail(failure);
  } else {
    shared.complete(std::move(*renewed));
  }
}

// Callers that come while a refresh runs join it, so a refresh token is sent once rather than by
// each of them. That matters because servers may replace the refresh token on use.
QCoro::Task<BitrefillTokens> refreshTokens(StatePtr state) {
  OrvoCompletion<BitrefillTokens> shared;
  if (state->pendingRefresh) {
    shared = *state->pendingRefresh;
  } else {
    // Remembered before it starts: a refresh that fails at once takes itself out again.
    state->pendingRefresh = shared;
    // Started without being awaited; its result arrives through shared, which this caller then
    // waits for like the others.
    runRefresh(state, shared);
  }
  auto waiting = shared.wait();
  BitrefillTokens tokens = co_await waiting;
  co_return tokens;
}

QCoro::Task<BitrefillTokens> validToken(StatePtr state) {
  if (!state->tokens) authFail("Connect your account");
  const BitrefillTokens current = *state->tokens;
  // Passes the state's own generation, so this tests just the account.
  state->guard(current.uid, state->grantGeneration);
  // Refreshes a margin ahead of the expiry, so that a token does not run out on its way to the
  // provider. The comparison uses wall time, as the expiry was stored.
  if (current.expiresAtMicros < state->clock->nowMicros() + kBitrefillRefreshMarginMicros) {
    auto refreshing = refreshTokens(state);
    BitrefillTokens renewed = co_await refreshing;
    co_return renewed;
  }
  co_return current;
}

QCoro::Task<OrvoJson> rpc(StatePtr state, QString method, OrvoJson params, bool purchase) {
  // Read before the token is fetched, so a reconnect during a refresh is noticed below. A plain
  // refresh keeps the generation and passes.
  const qint64 generation = state->grantGeneration;
  auto validating = validToken(state);
  const BitrefillTokens tokens = co_await validating;
  state->guard(tokens.uid, generation);
  // Taken after the waits, directly before the message is built. Each call gets its own number, by
  // which decodeReply recognises the answer.
  const qint64 id = ++state->rpcId;
  // Token checks and refreshes happen before this block, so their failures keep their own type,
  // for purchases as well.
  try {
    OrvoJson message = OrvoJson::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    message["method"] = orvoJsonText(method);
    message["params"] = std::move(params);
    const Headers headers{
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + tokens.accessToken.toUtf8()},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json, text/event-stream")}};
    auto exchange =
        request(state, "POST", state->mcpUri.toString(QUrl::FullyEncoded), headers, {message, std::nullopt});
    const Response response = co_await exchange;
    // The answer is read just if account and grant are unchanged, so one user's result cannot
    // reach another.
    state->guard(tokens.uid, generation);
    if (response.status == 401) authFail("Provider authorization expired");
    if (!isSuccess(response.status)) throw BitrefillProviderException(QStringLiteral("http_error"), response.status);
    OrvoJson result =
        BitrefillClient::decodeReply(response.text(), QString::fromLatin1(response.header("content-type")), id);
    co_return result;
  } catch (const BitrefillAuthException&) {
    throw;
  } catch (const BitrefillProviderException&) {
    throw;
  } catch (const std::exception&) {
    // Auth and provider errors were passed on above. What is left, such as a time-out or an
    // unreadable reply, says nothing about whether the order went through, so a purchase reports
    // an unknown outcome and the caller must reconcile before buying again.
    if (!purchase) throw;
    orvoLog(kLogModule, QStringLiteral("A purchase call ended without a known outcome (%1).")
                            .arg(orvoFailureTypeName(std::current_exception())));
    throw BitrefillUnknownOutcomeException();
  }
}

}  // namespace

BitrefillClient::BitrefillClient(CurrentUid currentUid, OnTokens onTokens, BitrefillClientOptions options)
    : state_(std::make_shared<State>()) {
  state_->currentUid = std::move(currentUid);
  state_->onTokens = std::move(onTokens);
  const QString host = options.apiHost ? *options.apiHost : QString::fromUtf8(orvo::build::kGiftProviderApiHost);
  // Hosts compare as URLs hold them: in lower case.
  QUrl probe;
  // QUrl lowers the case of the host and rejects malformed names. An invalid or empty name leaves
  // the host empty, and pin then refuses each address.
  probe.setHost(host);
  state_->host = host.isEmpty() || !probe.isValid() ? QString() : probe.host();
  state_->port = options.port;
  // A clock passed in is not owned here and must outlive the operations that use it.
  state_->clock = options.clock ? options.clock : &OrvoClock::system();
  state_->network = std::make_unique<OrvoNetwork>(std::move(options.network));
  // Built last, since hostUrl reads the host and port set above.
  state_->mcpUri = state_->hostUrl(QStringLiteral("/mcp"));
}

BitrefillClient::~BitrefillClient() {
  // Operations still running keep the state alive; they must not use this grant any more.
  state_->disconnect();
}

QUrl BitrefillClient::mcpUri() const { return state_->mcpUri; }
std::optional<BitrefillTokens> BitrefillClient::tokens() const { return state_->tokens; }
std::optional<QString> BitrefillClient::clientId() const { return state_->clientId; }
qint64 BitrefillClient::grantGeneration() const { return state_->grantGeneration; }

QCoro::Task<OrvoJson> BitrefillClient::discover() { return ::discover(state_); }

QCoro::Task<BitrefillOAuthAttempt> BitrefillClient::beginOAuth(QUrl redirectUri, QString uid) {
  // A local copy of the pointer keeps the state alive when the client is destroyed during a wait;
  // members must not be used after one. The other coroutine methods do the same.
  const StatePtr state = state_;
  const std::optional<QString> now = state->currentUid ? state->currentUid() : std::nullopt;
  if (uid.isEmpty() || !now || *now != uid) authFail("No active account");
  const bool loopback = redirectUri.isValid() && redirectUri.scheme() == QLatin1String("http") &&
                        redirectUri.host() == QLatin1String("127.0.0.1") && redirectUri.port() > 0 &&
                        redirectUri.path() == QLatin1String("/callback") && !redirectUri.hasQuery() &&
                        !redirectUri.hasFragment() && redirectUri.userInfo().isEmpty();
  if (!loopback) protocolFail("Expected exact native loopback callback");
  // An existing grant is dropped as soon as a new login begins, even if that login is never
  // finished. The generation read next marks this attempt.
  state->disconnect();
  const qint64 generation = state->grantGeneration;
  auto discovering = ::discover(state);
  const OrvoJson metadata = co_await discovering;
  state->guard(uid, generation);

  const QString redirectText = redirectUri.toString(QUrl::FullyEncoded);
  // Each attempt registers its own client for this exact redirect address. The auth method "none"
  // declares a public client without a secret; the code verifier takes its place in proving who
  // began the login.
  OrvoJson registration = OrvoJson::object();
  registration["client_name"] = "Soravel";
  registration["redirect_uris"] = OrvoJson::array({orvoJsonText(redirectText)});
  registration["grant_types"] = OrvoJson::array({"authorization_code", "refresh_token"});
  registration["response_types"] = OrvoJson::array({"code"});
  registration["token_endpoint_auth_method"] = "none";
  auto registering =
      jsonRequest(state, "POST", endpointOf(*state, metadata, "registration_endpoint"), {registration, std::nullopt});
  const OrvoJson registered = co_await registering;
  state->guard(uid, generation);
  const std::optional<QString> clientId = textMember(registered, "client_id");
  // The id goes into addresses and stored grants, so its length and characters are limited first.
  if (!clientId || clientId->isEmpty() || clientId->size() > 512 || hasControl(*clientId)) {
    protocolFail("Invalid client registration");
  }

  BitrefillOAuthAttempt::Data data;
  data.uid = uid;
  // state ties the callback to this attempt. The verifier's 48 bytes give 64 characters, within
  // the 43 to 128 that PKCE allows; it stays in the attempt, and just its SHA-256 hash goes into
  // the browser address.
  data.state = randomText(32);
  data.codeVerifier = randomText(48);
  const QString challenge =
      base64Url(QCryptographicHash::hash(data.codeVerifier.toLatin1(), QCryptographicHash::Sha256));
  const Fields query{{QStringLiteral("response_type"), QStringLiteral("code")},
                     {QStringLiteral("client_id"), *clientId},
                     {QStringLiteral("redirect_uri"), redirectText},
                     {QStringLiteral("scope"), QStringLiteral("mcp")},
                     {QStringLiteral("resource"), state->mcpUri.toString(QUrl::FullyEncoded)},
                     {QStringLiteral("state"), data.state},
                     {QStringLiteral("code_challenge"), challenge},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
  QUrl authorization = state->pin(endpointOf(*state, metadata, "authorization_endpoint"));
  // Replaces a query the endpoint may carry. The text is already encoded, so it is set as it
  // stands.
  authorization.setQuery(QString::fromLatin1(encodeFields(query)), QUrl::StrictMode);
  data.clientId = *clientId;
  data.redirectUri = redirectUri;
  data.authorizationUri = authorization;
  data.grantGeneration = generation;
  data.createdAtMicros = state->clock->nowMicros();
  // The callback window is measured in monotonic time, which a change of the system clock does not
  // stretch or shorten.
  data.createdMonotonicMicros = state->clock->monotonicMicros();
  orvoLog(kLogModule, QStringLiteral("A provider authorisation began."));
  co_return BitrefillOAuthAttempt(std::move(data));
}

QCoro::Task<BitrefillTokens> BitrefillClient::completeOAuth(BitrefillOAuthAttempt attempt, QUrl callbackUri) {
  const StatePtr state = state_;
  // Marked as consumed before any check or wait, so a second callback fails even if this one is
  // refused or still running.
  if (attempt.consumed()) authFail("OAuth attempt already consumed");
  attempt.markConsumed();
  state->guard(attempt.uid(), attempt.grantGeneration());

  const QUrl& redirect = attempt.redirectUri();
  bool accepted =
      callbackUri.isValid() &&
      state->clock->monotonicMicros() - attempt.createdMonotonicMicros() <= kBitrefillCallbackWindowMicros &&
      callbackUri.scheme() == redirect.scheme() && callbackUri.host() == redirect.host() &&
      callbackUri.port() == redirect.port() && callbackUri.path() == redirect.path() &&
      callbackUri.userInfo().isEmpty() && !callbackUri.hasFragment();
  QString code;
  if (accepted) {
    // state and code must each appear exactly once, and any other name refuses the callback.
    // Counting catches a repeated parameter, where the last value would otherwise win unseen.
    int states = 0;
    int codes = 0;
    for (const auto& [name, value] : queryParameters(callbackUri.query(QUrl::FullyEncoded).toLatin1())) {
      if (name == QLatin1String("state")) {
        ++states;
        accepted = accepted && value == attempt.state();
      } else if (name == QLatin1String("code")) {
        ++codes;
        code = value;
      } else {
        accepted = false;
      }
    }
    // The code is limited in length and characters before it is sent on. All causes end in the
    // same error text.
    accepted = accepted && states == 1 && codes == 1 && !code.isEmpty() && code.size() <= 2048 && !hasControl(code);
  }
  if (!accepted) authFail("OAuth callback rejected");

  auto discovering = ::discover(state);
  const OrvoJson metadata = co_await discovering;
  state->guard(attempt.uid(), attempt.grantGeneration());
  // The redirect address and verifier must be those of beginOAuth, because the server compares
  // both with what it was given there.
  const Fields fields{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                      {QStringLiteral("client_id"), attempt.clientId()},
                      {QStringLiteral("code"), code},
                      {QStringLiteral("redirect_uri"), redirect.toString(QUrl::FullyEncoded)},
                      {QStringLiteral("code_verifier"), attempt.codeVerifier()},
                      {QStringLiteral("resource"), state->mcpUri.toString(QUrl::FullyEncoded)}};
  auto exchange = jsonRequest(state, "POST", endpointOf(*state, metadata, "token_endpoint"), {std::nullopt, fields});
  const OrvoJson reply = co_await exchange;
  state->guard(attempt.uid(), attempt.grantGeneration());
  // Stored before parseTokens, which copies it into the tokens; later refreshes need the same
  // client id.
  state->clientId = attempt.clientId();
  BitrefillTokens tokens = parseTokens(*state, reply, attempt.uid(), attempt.grantGeneration());
  auto saving = save(state, tokens, attempt.grantGeneration());
  co_await saving;
  orvoLog(kLogModule, QStringLiteral("A provider account was connected."));
  co_return tokens;
}

void BitrefillClient::attachTokens(QString uid, BitrefillTokens tokens) {
  const std::optional<QString> now = state_->currentUid ? state_->currentUid() : std::nullopt;
  // The active user, the given id and the owner inside the tokens must all agree, so a stored
  // grant cannot be attached to another account.
  if (uid.isEmpty() || !now || *now != uid || tokens.uid != uid) authFail("Token owner mismatch");
  // Operations of the previous grant fail at their next guard. The state's own counter is what
  // guards compare; the number stored inside the tokens is not consulted.
  ++state_->grantGeneration;
  state_->clientId = tokens.clientId;
  state_->tokens = std::move(tokens);
  state_->pendingRefresh.reset();
}

QCoro::Task<QString> BitrefillClient::accessToken() {
  const StatePtr state = state_;
  const qint64 generation = state->grantGeneration;
  auto validating = validToken(state);
  const BitrefillTokens tokens = co_await validating;
  // A refresh can take a while, so the account and grant are compared again before the token
  // leaves.
  state->guard(tokens.uid, generation);
  co_return tokens.accessToken;
}

QCoro::Task<BitrefillTokens> BitrefillClient::refreshTokens() { return ::refreshTokens(state_); }

void BitrefillClient::disconnect() { state_->disconnect(); }

QCoro::Task<void> BitrefillClient::revokeAndDisconnect() {
  const StatePtr state = state_;
  // Copied first, because the disconnect below erases both. The local grant goes before any
  // network step, so the user is disconnected even when the provider cannot be reached.
  const std::optional<BitrefillTokens> revoked = state->tokens;
  const std::optional<QString> clientId = state->clientId;
  state->disconnect();
  if (!revoked) co_return;
  const qint64 generation = state->grantGeneration;
  try {
    auto discovering = ::discover(state);
    const OrvoJson metadata = co_await discovering;
    // Discovery treats this endpoint as optional, but revoking needs it. Its absence is reported
    // as a failure after the local grant is already gone.
    const std::optional<QString> endpoint = textMember(metadata, "revocation_endpoint");
    if (!endpoint) protocolFail("Revocation endpoint unavailable");
    state->pin(*endpoint);
    Fields fields{{QStringLiteral("token"), revoked->refreshToken},
                  {QStringLiteral("token_type_hint"), QStringLiteral("refresh_token")}};
    if (clientId) fields.emplace_back(QStringLiteral("client_id"), *clientId);
    auto exchange = request(state, "POST", *endpoint, std::nullopt, {std::nullopt, fields});
    const Response response = co_await exchange;
    if (!isSuccess(response.status))
      throw BitrefillProviderException(QStringLiteral("revocation_failed"), response.status);
  } catch (const std::exception&) {
    // Raises the generation once more just if nothing was connected meanwhile; a login begun
    // during the revocation is left alone. The success path follows the same rule.
    if (state->grantGeneration == generation) state->disconnect();
    orvoLog(kLogModule, QStringLiteral("The grant was forgotten; its revocation failed (%1).")
                            .arg(orvoFailureTypeName(std::current_exception())));
    throw;
  }
  if (state->grantGeneration == generation) state->disconnect();
  orvoLog(kLogModule, QStringLiteral("The provider account was disconnected."));
}

QCoro::Task<QList<OrvoJson>> BitrefillClient::listTools() {
  const StatePtr state = state_;
  auto calling = rpc(state, QStringLiteral("tools/list"), OrvoJson::object(), false);
  const OrvoJson result = co_await calling;
  const auto tools = result.find("tools");
  // The count is tested before copying, and one entry that is not an object refuses the whole
  // list.
  if (tools == result.end() || !tools->is_array() || tools->size() > size_t(kBitrefillMaxTools)) {
    protocolFail("Invalid tool list");
  }
  QList<OrvoJson> list;
  for (const OrvoJson& tool : *tools) {
    if (!tool.is_object()) protocolFail("Invalid tool list");
    list.append(tool);
  }
  co_return list;
}

QCoro::Task<BitrefillToolReply> BitrefillClient::callTool(QString name, OrvoJson arguments) {
  const StatePtr state = state_;
  if (!toolNamePattern().match(name).hasMatch()) protocolFail("Invalid tool name");
  OrvoJson params = OrvoJson::object();
  params["name"] = orvoJsonText(name);
  params["arguments"] = std::move(arguments);
  // The last argument marks the purchasing tool, for which rpc reports unclear failures as an
  // unknown outcome. A renamed tool would lose that treatment.
  auto calling = rpc(state, QStringLiteral("tools/call"), std::move(params), name == QLatin1String("buy-products"));
  const OrvoJson result = co_await calling;
  const auto isError = result.find("isError");
  // A tool can fail inside a successful RPC answer. Just a true boolean counts; an absent flag or
  // another type is read as success.
  if (isError != result.end() && isError->is_boolean() && isError->get<bool>()) {
    throw BitrefillProviderException(QStringLiteral("tool_error"));
  }
  BitrefillToolReply reply;
  const auto content = result.find("content");
  if (content != result.end() && content->is_array()) {
    QStringList texts;
    for (const OrvoJson& entry : *content) {
      if (!entry.is_object()) continue;
      const auto type = entry.find("type");
      // Entries of other types are skipped. A text entry without a readable text adds an empty
      // line, so the others keep their places.
      if (type == entry.end() || !type->is_string() || *type != "text") continue;
      texts << textMember(entry, "text").value_or(QString());
    }
    reply.text = texts.join(u'\n');
  }
  const auto structured = result.find("structuredContent");
  // Structured content from the provider comes first. Without it the joined text is tried as JSON,
  // and then as TOON if it does not parse. Text that is valid JSON but no object, such as a bare
  // number, leaves structuredContent unset.
  if (structured != result.end() && structured->is_object()) {
    reply.structuredContent = *structured;
  } else if (!reply.text.isEmpty()) {
    try {
      OrvoJson parsed = parseJson(reply.text);
      if (parsed.is_object()) reply.structuredContent = std::move(parsed);
    } catch (const OrvoFormatError&) {
      reply.structuredContent = decodeBitrefillToon(reply.text);
    }
  }
  co_return reply;
}

// Finds the one message that answers the given id, in a plain JSON body or an event stream, and
// returns its result object. It uses no client state, so it depends on its arguments alone.
OrvoJson BitrefillClient::decodeReply(const QString& body, const QString& contentType, qint64 id) {
  // Most text is ASCII: count exactly only when the units alone could pass the cap.
  if (body.size() > kBitrefillBodyCap ||
      (body.size() * 3 > kBitrefillBodyCap && body.toUtf8().size() > kBitrefillBodyCap)) {
    protocolFail("Response exceeds limit");
  }
  OrvoJson reply;
  if (contentType.toLower().contains(QLatin1String("text/event-stream"))) {
    QString text = body;
    // Lines end with CRLF, LF or a bare CR.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    bool found = false;
    for (const QStringView event : ssePieces(text)) {
      const QString data = sseData(event);
      // Comments and keep-alive events carry no data and are passed over, as is the [DONE] marker,
      // which is not JSON.
      if (data.isEmpty() || data == QLatin1String("[DONE]")) continue;
      OrvoJson message = parseJson(data);
      // Messages with another id or none, such as notifications, are skipped until the answer
      // appears; what follows it is not parsed.
      if (message.is_object() && hasId(message, id)) {
        reply = std::move(message);
        found = true;
        break;
      }
    }
    if (!found) protocolFail("Mismatched MCP response");
  } else {
    reply = parseJson(body);
  }
  // The plain JSON path has not tested the id yet, so version and id are checked here for both
  // paths. A value that is no object fails first, before version is compared.
  const auto version = reply.is_object() ? reply.find("jsonrpc") : reply.end();
  if (!reply.is_object() || version == reply.end() || *version != "2.0" || !hasId(reply, id)) {
    protocolFail("Mismatched MCP response");
  }
  const auto error = reply.find("error");
  // A null error counts as none. The provider's own error text is not carried over, just the code.
  if (error != reply.end() && !error->is_null()) throw BitrefillProviderException(QStringLiteral("rpc_error"));
  const auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) protocolFail("Missing MCP result");
  return *result;
}
