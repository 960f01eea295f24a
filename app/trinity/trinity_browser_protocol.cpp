/*
 * Builds what the app sends to a browser host and checks what comes back before its fields are
 * used. Requests, control messages and shop bodies are assembled as JSON objects; replies, frame
 * headers and download notices are read through small strict helpers that treat a missing key and
 * a wrong type alike. Bad replies, stream texts and frame headers throw the failure "unknown",
 * while session, download, shop action and application checks throw a format error with their own
 * sentence. Nothing but constant lists is kept between calls, so the caller passes in the sequence
 * numbers a message is measured against.
 */
#include "app/trinity/trinity_browser_protocol.h"

#include <QtCore/QCryptographicHash>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/trinity/trinity_browser_failure.h"
#include "app/trinity/trinity_retail_observations.h"
#include "app/trinity/trinity_retailer_config.h"

namespace {

constexpr qsizetype kMaxSessionIdLength = 128;
// This limit and the next two count UTF-16 units, so a character outside the basic plane counts as
// two. An overlong title or address is left out of the header, but an overlong download name
// refuses the whole message.
constexpr qsizetype kMaxFrameTitle = 512;
constexpr qsizetype kMaxFrameUrl = 4096;
constexpr qsizetype kMaxDownloadName = 180;

// Because this is marked noreturn, code after a failed check can rely on the checked optionals
// holding a value.
[[noreturn]] void protocolFault() { throw TrinityBrowserFailure::fromCode(QStringLiteral("unknown")); }

std::optional<QString> wireText(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return orvoJsonToQString(found->get_ref<const std::string&>());
}

// A missing or non-text value equals nothing, not even an empty expected text.
bool wireTextEquals(const OrvoJson& object, const char* key, const QString& expected) {
  const std::optional<QString> text = wireText(object, key);
  return text && *text == expected;
}

// The type test comes before get<bool>(), which throws on other types. The number 1 and the text
// "true" both count as false.
bool wireTrue(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Compares ASCII ranges instead of asking Qt for letters, which would also let in accented and
// non-Latin ones.
bool isIdCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

}  // namespace

// A port and a path are allowed; trinityBrowserOperationUrl carries both into the operation
// addresses.
bool trinityBrowserServiceAddressOk(const QUrl& service) {
  return service.isValid() && service.scheme() == QLatin1String("https") && !service.host().isEmpty() &&
         service.userInfo().isEmpty() && !service.hasQuery() && !service.hasFragment();
}

QUrl trinityBrowserOperationUrl(const QUrl& service, const QString& operationPath) {
  QString path = service.path(QUrl::FullyEncoded);
  // The base path starts with "/", so a trailing one here would double it. With "/app/" the
  // operation "sessions" gives "/app/api/v1/trinity/browser/sessions".
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  QUrl operation = service;
  // The path was read in encoded form, so it has to be set in a mode that takes it as encoded. The
  // default decoded mode would turn an existing "%2F" into "%252F".
  operation.setPath(path + kTrinityBrowserBasePath + operationPath, QUrl::StrictMode);
  return operation;
}

QUrl trinityBrowserStreamUrl(const QUrl& service, const QString& sessionId) {
  // The id goes into the path unescaped, so it must have passed trinityBrowserSessionIdOk first.
  QUrl stream = trinityBrowserOperationUrl(service, TrinityBrowserPath::stream(sessionId));
  stream.setScheme(QStringLiteral("wss"));
  return stream;
}

bool trinityBrowserSessionIdOk(const QString& id) {
  // The empty test is needed because all_of is true for an empty range.
  if (id.isEmpty() || id.size() > kMaxSessionIdLength) return false;
  return std::all_of(id.begin(), id.end(), isIdCharacter);
}

OrvoJson trinityBrowserReplyObject(const QByteArray& contentType, const QByteArray& body) {
  // Parameters and letter case are ignored: "Application/JSON; charset=utf-8" is compared as
  // "application/json". The type is required even when the body is empty.
  const QByteArray mediaType = contentType.split(';').value(0).trimmed().toLower();
  if (mediaType != "application/json" || body.size() > kTrinityBrowserMaxReplyBytes) protocolFault();
  if (body.isEmpty()) return OrvoJson::object();
  OrvoJson reply = orvoJsonParseOrNull(body);
  if (!reply.is_object()) protocolFault();
  return reply;
}

TrinityBrowserCapabilities TrinityBrowserCapabilities::parse(const OrvoJson& reply) {
  TrinityBrowserCapabilities capabilities;
  if (!reply.is_object()) return capabilities;
  // Only this flag depends on the protocol name. The other two are read on their own and can be
  // true while this one is false.
  capabilities.available = wireTextEquals(reply, "protocol", kTrinityBrowserProtocol) && wireTrue(reply, "available");
  capabilities.oauthRedirectAvailable = wireTrue(reply, "oauthRedirectAvailable");
  capabilities.cartPreparationAvailable = wireTrue(reply, "cartPreparationAvailable");
  return capabilities;
}

OrvoJson trinityBrowserSessionRequest(bool genericBrowser, const QString& action, const std::optional<QString>& query,
                                      QSize viewport, bool remember,
                                      const std::optional<TrinityBrowserOAuthFields>& oauthRedirect) {
  OrvoJson request = OrvoJson::object();
  request["merchant"] = genericBrowser ? "browser" : "walmart";
  request["action"] = orvoJsonText(action);
  // The key is written even without a query, as an explicit null, whereas "oauthRedirect" is left
  // out when there is none.
  request["query"] = query ? orvoJsonText(*query) : OrvoJson(nullptr);
  OrvoJson size = OrvoJson::object();
  size["width"] = viewport.width();
  size["height"] = viewport.height();
  request["viewport"] = std::move(size);
  request["remember"] = remember;
  if (oauthRedirect) {
    OrvoJson redirect = OrvoJson::object();
    redirect["redirectUri"] = orvoJsonText(oauthRedirect->redirectUri);
    redirect["state"] = orvoJsonText(oauthRedirect->state);
    request["oauthRedirect"] = std::move(redirect);
  }
  return request;
}

TrinityBrowserSessionReply TrinityBrowserSessionReply::parse(const OrvoJson& reply, bool genericBrowser, bool oauth) {
  const QString invalidSession = QStringLiteral("Invalid session");
  if (!reply.is_object() || !wireTextEquals(reply, "protocol", kTrinityBrowserProtocol)) {
    throw OrvoFormatError(invalidSession);
  }
  const std::optional<QString> sessionId = wireText(reply, "sessionId");
  if (!sessionId || !trinityBrowserSessionIdOk(*sessionId)) throw OrvoFormatError(invalidSession);

  TrinityBrowserSessionReply session;
  session.sessionId = *sessionId;
  bool downloadsOffered = false;
  if (const auto found = reply.find("serverDownloads"); found != reply.end()) {
    // A value that is not a boolean refuses the session in both modes, even where the offer would
    // then be ignored.
    if (!found->is_boolean()) throw OrvoFormatError(QStringLiteral("Invalid download capability"));
    downloadsOffered = found->get<bool>();
  }
  session.serverDownloads = genericBrowser && !oauth && downloadsOffered;
  // The limit is read only when downloads are on, so a malformed one does no harm to other
  // sessions. Without the key the default of 256 MiB stays; 0 and anything above 2147483648 are
  // refused.
  if (session.serverDownloads) {
    if (const auto found = reply.find("serverDownloadMaxBytes"); found != reply.end()) {
      const std::optional<qint64> limit = trinityJsonInteger(*found);
      if (!limit || *limit < 1 || *limit > kTrinityMaxDownloadBytes) {
        throw OrvoFormatError(QStringLiteral("Invalid download limit"));
      }
      session.serverDownloadMaxBytes = *limit;
    }
  }
  // A missing or different keyboard or scroll name switches the feature off and does not fail the
  // session.
  session.extendedKeyboard = genericBrowser && wireTextEquals(reply, "keyboard", kTrinityExtendedKeyboard);
  session.scrollAnchor = genericBrowser && wireTextEquals(reply, "scroll", kTrinityScrollAnchor);
  return session;
}

QByteArray trinityWebSocketAccept(const QByteArray& key) {
  // The key is hashed as the Base64 text that was sent, without decoding it. The raw 20-byte
  // digest, not its hex form, is encoded, which gives 28 characters.
  return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

// The same key has to be kept for trinityWebSocketUpgradeAccepted, which derives the expected
// answer from it.
QList<std::pair<QByteArray, QByteArray>> trinityWebSocketUpgradeHeaders(const QByteArray& key) {
  return {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Key", key},
          {"Sec-WebSocket-Version", "13"}};
}

bool trinityWebSocketUpgradeAccepted(int status, const QByteArray& key, const QByteArray& acceptHeader,
                                     const QByteArray& upgradeHeader) {
  // The accept value is compared exactly because Base64 is case-sensitive; only the "Upgrade"
  // token ignores case. An empty key is refused whatever the host answers.
  return status == 101 && !key.isEmpty() && acceptHeader.trimmed() == trinityWebSocketAccept(key) &&
         upgradeHeader.trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
}

OrvoJson trinityBrowserStreamText(const QString& text) {
  // The length is in UTF-16 units, so the UTF-8 text handed to the parser can be up to three times
  // as long: 8192 units give at most 24576 bytes.
  if (text.size() > kTrinityBrowserMaxTextMessage) protocolFault();
  OrvoJson message = orvoJsonParseOrNull(text.toUtf8());
  if (!message.is_object()) protocolFault();
  return message;
}

QString trinityBrowserMessageType(const OrvoJson& message) {
  if (!message.is_object()) return {};
  return wireText(message, "type").value_or(QString());
}

bool trinityBrowserImageSizeOk(qsizetype bytes) { return bytes >= 1 && bytes <= kTrinityBrowserMaxImageBytes; }

bool trinityBrowserOriginShapeOk(const QUrl& origin) {
  const QString path = origin.path();
  // port() is -1 only when the text names no port, so an explicit 443 is refused too.
  return origin.isValid() && origin.scheme() == QLatin1String("https") && !origin.host().isEmpty() &&
         origin.userInfo().isEmpty() && origin.port() == -1 && !origin.hasQuery() && !origin.hasFragment() &&
         (path.isEmpty() || path == QLatin1String("/"));
}

bool trinityRetailerOriginOk(const QString& originText) {
  // Strict parsing makes malformed text an invalid address; the tolerant default would try to
  // repair it.
  const QUrl origin(originText, QUrl::StrictMode);
  return trinityBrowserOriginShapeOk(origin) && TrinityRetailerConfig::current().isRetailerHost(origin.host());
}

TrinityBrowserFrameHeader TrinityBrowserFrameHeader::parse(const OrvoJson& message, const Rules& rules) {
  if (!message.is_object()) protocolFault();
  // Gives no value both for a missing key and for one that is not an integer. Optional keys
  // therefore need a separate contains() test.
  const auto integerAt = [&message](const char* key) -> std::optional<qint64> {
    const auto found = message.find(key);
    if (found == message.end()) return std::nullopt;
    return trinityJsonInteger(*found);
  };
  TrinityBrowserFrameHeader header;
  const std::optional<qint64> width = integerAt("width");
  const std::optional<qint64> height = integerAt("height");
  const std::optional<qint64> seq = integerAt("seq");
  const std::optional<QString> origin = wireText(message, "urlOrigin");
  // The sequence must grow but may skip: after 7, another 7 is refused and both 8 and 20 pass. The
  // starting value -1 lets a first frame numbered 0 through. The side limits also ensure that the
  // later casts to int lose nothing.
  if (!width || *width < 1 || *width > kTrinityBrowserMaxFrameSide || !height || *height < 1 ||
      *height > kTrinityBrowserMaxFrameSide || !seq || *seq <= rules.shownSeq || !origin) {
    protocolFault();
  }
  if (message.contains("controlSeq")) {
    // With 5 as the last control message sent, 0 to 5 pass and 6 is refused, since it names a
    // message not yet sent.
    const std::optional<qint64> controlSeq = integerAt("controlSeq");
    if (!controlSeq || *controlSeq < 0 || *controlSeq > rules.lastControlSeq) protocolFault();
    header.controlSeq = controlSeq;
  }
  if (message.contains("humanCheckpoint")) {
    // Any other value, null included, refuses the whole frame instead of being ignored.
    if (!wireTextEquals(message, "humanCheckpoint", QStringLiteral("captcha"))) protocolFault();
    header.humanCheckpoint = QStringLiteral("captcha");
  }
  if (rules.genericBrowser) {
    // The callback is tested before it is called because calling an empty std::function throws.
    if (!trinityBrowserOriginShapeOk(QUrl(*origin, QUrl::StrictMode)) || !rules.acceptsOrigin ||
        !rules.acceptsOrigin(*origin)) {
      protocolFault();
    }
    // Title and address are extras: an unusable one stays unset and the frame is still accepted.
    if (const std::optional<QString> title = wireText(message, "title"); title && title->size() <= kMaxFrameTitle) {
      header.title = title;
    }
    if (const std::optional<QString> url = wireText(message, "url"); url && url->size() <= kMaxFrameUrl) {
      header.urlText = url;
    }
    header.loading = wireTrue(message, "loading");
  } else if (!trinityRetailerOriginOk(*origin)) {
    protocolFault();
  }
  header.width = int(*width);
  header.height = int(*height);
  header.seq = *seq;
  header.urlOrigin = *origin;
  return header;
}

TrinityServerDownload TrinityServerDownload::parse(const OrvoJson& message) {
  // Always throws, so the code below may dereference status and name after their checks.
  const auto refuse = [] { throw OrvoFormatError(QStringLiteral("Invalid server download status")); };
  if (!message.is_object()) refuse();
  // Refuses unknown keys, so a host that adds a field to this message needs a matching change
  // here.
  for (const auto& [key, value] : message.items()) {
    if (key != "type" && key != "status" && key != "name" && key != "folder" && key != "reason") refuse();
  }
  TrinityServerDownload download;
  const std::optional<QString> status = wireText(message, "status");
  const std::optional<QString> name = wireText(message, "name");
  if (!wireTextEquals(message, "type", QStringLiteral("server_download")) ||
      !wireTextEquals(message, "folder", QStringLiteral("Server")) || !status || !name) {
    refuse();
  }
  if (*status != QLatin1String("receiving") && *status != QLatin1String("uploading") &&
      *status != QLatin1String("saved") && *status != QLatin1String("failed")) {
    refuse();
  }
  // The name is put into the user's notice, so control characters such as line breaks are refused
  // along with empty and overlong names.
  if (name->isEmpty() || name->size() > kMaxDownloadName ||
      std::any_of(name->begin(), name->end(), [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; })) {
    refuse();
  }
  // A null reason counts as none. A reason is accepted with any status, though notice() uses it
  // only after the other three statuses are ruled out.
  if (const auto found = message.find("reason"); found != message.end() && !found->is_null()) {
    const std::optional<QString> reason = wireText(message, "reason");
    static const QStringList reasons = {QStringLiteral("allowance"), QStringLiteral("limit_or_account"),
                                        QStringLiteral("unavailable"), QStringLiteral("upload_failed"),
                                        QStringLiteral("cleanup_pending")};
    if (!reason || !reasons.contains(*reason)) refuse();
    download.reason = reason;
  }
  download.status = *status;
  download.name = *name;
  return download;
}

QString TrinityServerDownload::notice() const {
  if (status == QLatin1String("receiving")) return QStringLiteral("Server accepted %1. Downloading…").arg(name);
  if (status == QLatin1String("uploading")) return QStringLiteral("Uploading %1 to Cloud Doda / Server…").arg(name);
  if (status == QLatin1String("saved")) return QStringLiteral("Saved %1 to Cloud Doda / Server.").arg(name);
  // Everything but the three statuses above is worded as a failure. No reason, "unavailable" and
  // "upload_failed" all reach the last sentence.
  const QString why = reason.value_or(QString());
  if (why == QLatin1String("allowance")) {
    return QStringLiteral("Cloud Doda storage or credits refused %1. Check your allowance and retry.").arg(name);
  }
  if (why == QLatin1String("cleanup_pending")) {
    return QStringLiteral("Upload accounting needs reconciliation. Check Cloud Doda / Server before retrying %1.")
        .arg(name);
  }
  if (why == QLatin1String("limit_or_account")) {
    return QStringLiteral("Server download stopped: file limit or account changed. Check Cloud Doda / Server.");
  }
  return QStringLiteral("Server download failed for %1. Check Cloud Doda / Server and retry.").arg(name);
}

OrvoJson trinityBrowserControlMessage(const OrvoJson& input, qint64 seq, const QString& type) {
  OrvoJson message = OrvoJson::object();
  if (input.is_object()) {
    for (const auto& [key, value] : input.items()) {
      // The caller's own "seq" and "type" are dropped so that both come last, with the values
      // given here. Input {"x":10,"type":"a","y":20} with 4 and "tap" gives x, y, seq 4, type
      // "tap". Input that is not an object gives just the last two.
      if (key != "seq" && key != "type") message[key] = value;
    }
  }
  message["seq"] = seq;
  message["type"] = orvoJsonText(type);
  return message;
}

const QStringList& trinityBrowserControlTypes(bool genericBrowser) {
  static const QStringList shop = {QStringLiteral("tap"),         QStringLiteral("scroll"), QStringLiteral("text"),
                                   QStringLiteral("key"),         QStringLiteral("back"),   QStringLiteral("reload"),
                                   QStringLiteral("press_start"), QStringLiteral("press_end")};
  // Built from the shop list, so a type added there is allowed in the general browser as well.
  static const QStringList general =
      shop + QStringList{QStringLiteral("navigate"), QStringLiteral("forward"), QStringLiteral("stop"),
                         QStringLiteral("resize")};
  return genericBrowser ? general : shop;
}

const QStringList& trinityBrowserBasicKeys() {
  static const QStringList keys = {
      QStringLiteral("Enter"),     QStringLiteral("Backspace"),  QStringLiteral("Tab"),
      QStringLiteral("Escape"),    QStringLiteral("ArrowUp"),    QStringLiteral("ArrowDown"),
      QStringLiteral("ArrowLeft"), QStringLiteral("ArrowRight"), QStringLiteral("Delete"),
      QStringLiteral("Home"),      QStringLiteral("End")};
  return keys;
}

const QStringList& trinityBrowserExtendedKeys() {
  static const QStringList keys =
      trinityBrowserBasicKeys() +
      QStringList{QStringLiteral("PageUp"),           QStringLiteral("PageDown"),        QStringLiteral("Space"),
                  QStringLiteral("Shift+Tab"),        QStringLiteral("Control+A"),       QStringLiteral("Meta+A"),
                  QStringLiteral("Shift+ArrowLeft"),  QStringLiteral("Shift+ArrowRight"), QStringLiteral("Shift+ArrowUp"),
                  QStringLiteral("Shift+ArrowDown"),  QStringLiteral("Shift+Home"),      QStringLiteral("Shift+End")};
  return keys;
}

bool trinityBrowserKeyAllowed(const QString& key, bool extendedKeyboard) {
  // The match is exact and case-sensitive: "enter" fails, and so does a combination that is not
  // listed, such as "Control+C".
  return (extendedKeyboard ? trinityBrowserExtendedKeys() : trinityBrowserBasicKeys()).contains(key);
}

bool trinityBrowserViewportOk(qint64 width, qint64 height) {
  return width >= 240 && width <= 1280 && height >= 240 && height <= 1600;
}

bool trinityBrowserScrollDeltaOk(qint64 dx, qint64 dy) {
  // Both ends are compared directly; taking the absolute value first would overflow for the
  // smallest qint64.
  return dx >= -kTrinityMaxScrollDelta && dx <= kTrinityMaxScrollDelta && dy >= -kTrinityMaxScrollDelta &&
         dy <= kTrinityMaxScrollDelta;
}

bool trinityBrowserPointInFrame(qint64 x, qint64 y, int width, int height) {
  // The far edges are outside: in a frame 400 wide, x 399 passes and 400 fails. A frame with a
  // zero side contains no point.
  return x >= 0 && x < width && y >= 0 && y < height;
}

bool trinityBrowserControlTextOk(const QString& text) {
  return !text.isEmpty() && text.size() <= kTrinityMaxControlText;
}

std::optional<qint64> trinityJsonInteger(const OrvoJson& value) {
  // Must come first, because is_number_integer() is also true for unsigned values.
  // 9223372036854775807 passes, while one more would not fit a qint64 and gives no value.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
    return static_cast<qint64>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

OrvoJson trinityCartSetQuantityBody(const QString& operationId, const TrinityProductSnapshot& offer, int quantity) {
  OrvoJson body = OrvoJson::object();
  body["operationId"] = orvoJsonText(operationId);
  body["offer"] = offer.toJson();
  // The quantity is written as given, so its range has to be checked before this call.
  body["quantity"] = quantity;
  return body;
}

OrvoJson trinityCartReconcileBody(const QString& operationId) {
  OrvoJson body = OrvoJson::object();
  body["operationId"] = orvoJsonText(operationId);
  return body;
}

bool trinityForgetReplyOk(const OrvoJson& reply) {
  // The size test refuses extra members, unlike trinityRememberedReply, which ignores them.
  return reply.is_object() && reply.size() == 1 && wireTrue(reply, "forgotten");
}

bool trinityRememberedReply(const OrvoJson& reply) { return reply.is_object() && wireTrue(reply, "remembered"); }

OrvoJson trinityWalmartActionBody(const QString& actionId, const QString& kind, const OrvoJson& payload) {
  OrvoJson body = OrvoJson::object();
  body["protocol"] = orvoJsonText(kWalmartWorkflowProtocol);
  // The host has to repeat this id, since trinityCheckWalmartActionReply compares it with the one
  // in the reply.
  body["actionId"] = orvoJsonText(actionId);
  body["kind"] = orvoJsonText(kind);
  body["payload"] = payload;
  return body;
}

void trinityCheckWalmartActionReply(const OrvoJson& reply, const QString& actionId) {
  // Comparing the id keeps the reply to one action from being taken for another's. The rest of the
  // reply is left to the caller.
  if (!reply.is_object() || !wireTextEquals(reply, "protocol", kWalmartWorkflowProtocol) ||
      !wireTextEquals(reply, "actionId", actionId)) {
    throw OrvoFormatError(QStringLiteral("Walmart action changed."));
  }
}

void trinityCheckApplicationReply(const OrvoJson& reply) {
  if (!reply.is_object() || !wireTextEquals(reply, "protocol", kOrvoApplicationProtocol)) {
    throw OrvoFormatError(QStringLiteral("Application session changed."));
  }
}
