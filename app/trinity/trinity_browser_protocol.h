// The wire format between the app and a browser host, the same for every transport: operation
// addresses, the session request and the checks of its reply, the stream's text messages and
// frame headers, server downloads, control messages and the shop and application bodies. Pure
// functions; the session controller keeps the state they are checked against.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <functional>
#include <optional>
#include <utility>

#include "app/common/orvo_json.h"

class TrinityProductSnapshot;

inline const QString kTrinityBrowserProtocol = QStringLiteral("trinity.browser.v1");
inline const QString kTrinityBrowserBasePath = QStringLiteral("/api/v1/trinity/browser/");
inline const QString kTrinityExtendedKeyboard = QStringLiteral("radevu.keyboard.v1");
inline const QString kTrinityScrollAnchor = QStringLiteral("radevu.scroll.anchor.v1");
inline const QString kWalmartWorkflowProtocol = QStringLiteral("walmart.workflow.v1");
inline const QString kOrvoApplicationProtocol = QStringLiteral("orvo.application.v1");

inline constexpr qsizetype kTrinityBrowserMaxReplyBytes = 65536;
inline constexpr int kTrinityBrowserRequestTimeoutMs = 15000;
inline constexpr qsizetype kTrinityBrowserMaxTextMessage = 8192;  // UTF-16 units
inline constexpr qsizetype kTrinityBrowserMaxImageBytes = 524288;
inline constexpr int kTrinityBrowserMaxFrameSide = 2048;
inline constexpr qint64 kTrinityDefaultDownloadBytes = 268435456;  // 256 MiB
inline constexpr qint64 kTrinityMaxDownloadBytes = 2147483648LL;
inline constexpr int kTrinityInitialViewportWidth = 400;
inline constexpr int kTrinityInitialViewportHeight = 700;
inline constexpr qsizetype kTrinityMaxControlText = 4096;
inline constexpr qint64 kTrinityMaxScrollDelta = 1600;

// ---- Addresses ----

// The service address a controller is given: https with a host, and no user info, query or fragment.
bool trinityBrowserServiceAddressOk(const QUrl& service);
// The service address with its path replaced by the service path without one trailing "/", the
// base path and the operation path.
QUrl trinityBrowserOperationUrl(const QUrl& service, const QString& operationPath);
// The operation address of the session's stream, with the scheme "wss".
QUrl trinityBrowserStreamUrl(const QUrl& service, const QString& sessionId);

// Operation paths, relative to the base path. A session id is checked before it goes into one.
struct TrinityBrowserPath {
  static QString capabilities() { return QStringLiteral("capabilities"); }
  static QString sessions() { return QStringLiteral("sessions"); }
  static QString session(const QString& id) { return sessions() + QLatin1Char('/') + id; }
  static QString stream(const QString& id) { return session(id) + QStringLiteral("/stream"); }
  static QString retailerLogin() { return QStringLiteral("accounts/walmart"); }
  static QString product(const QString& id) { return session(id) + QStringLiteral("/product"); }
  static QString cart(const QString& id) { return session(id) + QStringLiteral("/cart"); }
  static QString setQuantity(const QString& id) { return cart(id) + QStringLiteral("/set-quantity"); }
  static QString reconcile(const QString& id) { return cart(id) + QStringLiteral("/reconcile"); }
  static QString walmartActions(const QString& id) { return session(id) + QStringLiteral("/walmart/actions"); }
  static QString application(const QString& id) { return session(id) + QStringLiteral("/application"); }
};

// ^[A-Za-z0-9_-]{1,128}$
bool trinityBrowserSessionIdOk(const QString& id);

// ---- Replies ----

// The object of a 2xx reply: content type application/json, at most 65,536 bytes, an object or an
// empty body (an empty object). Anything else throws the failure "unknown".
OrvoJson trinityBrowserReplyObject(const QByteArray& contentType, const QByteArray& body);

struct TrinityBrowserCapabilities {
  bool available = false;  // "protocol" is trinity.browser.v1 and "available" is true
  bool oauthRedirectAvailable = false;
  bool cartPreparationAvailable = false;
  static TrinityBrowserCapabilities parse(const OrvoJson& reply);
};

// ---- Sessions ----

// {"redirectUri", "state"} of an OAuth hand-off.
struct TrinityBrowserOAuthFields {
  QString redirectUri;
  QString state;
};

// The session request, keys in wire order. query: the address to open (general browser), none
// (null) in the Walmart mode.
OrvoJson trinityBrowserSessionRequest(bool genericBrowser, const QString& action, const std::optional<QString>& query,
                                      QSize viewport, bool remember,
                                      const std::optional<TrinityBrowserOAuthFields>& oauthRedirect = std::nullopt);

struct TrinityBrowserSessionReply {
  QString sessionId;
  bool serverDownloads = false;  // only in the general browser without OAuth
  qint64 serverDownloadMaxBytes = kTrinityDefaultDownloadBytes;
  bool extendedKeyboard = false;  // general browser, the host offered radevu.keyboard.v1
  bool scrollAnchor = false;      // general browser, the host offered radevu.scroll.anchor.v1

  // Throws OrvoFormatError "Invalid session", "Invalid download capability" or "Invalid download limit".
  static TrinityBrowserSessionReply parse(const OrvoJson& reply, bool genericBrowser, bool oauth);
};

// ---- Stream upgrade ----

// Base64(SHA-1(key + the RFC 6455 GUID)).
QByteArray trinityWebSocketAccept(const QByteArray& key);
// The headers of the upgrade request, besides the transport's own.
QList<std::pair<QByteArray, QByteArray>> trinityWebSocketUpgradeHeaders(const QByteArray& key);
// Status 101, the accept value of the key and an "Upgrade" of "websocket" in any case.
bool trinityWebSocketUpgradeAccepted(int status, const QByteArray& key, const QByteArray& acceptHeader,
                                     const QByteArray& upgradeHeader);

// ---- Stream messages ----

// A text message: at most 8,192 UTF-16 units (measured before it is parsed), a JSON object.
// Throws the failure "unknown".
OrvoJson trinityBrowserStreamText(const QString& text);
// The message's "type", or an empty text when it has none.
QString trinityBrowserMessageType(const OrvoJson& message);
// 1..524,288 bytes.
bool trinityBrowserImageSizeOk(qsizetype bytes);

struct TrinityBrowserFrameHeader {
  int width = 0;
  int height = 0;
  qint64 seq = 0;
  QString urlOrigin;
  std::optional<qint64> controlSeq;
  std::optional<QString> humanCheckpoint;  // "captcha"
  // General browser only; each is set only when usable and otherwise leaves the shown value.
  std::optional<QString> title;    // a string of at most 512 UTF-16 units
  std::optional<QString> urlText;  // a string of at most 4,096 units; the controller tests the address
  bool loading = false;            // "loading" is true

  struct Rules {
    bool genericBrowser = false;
    qint64 shownSeq = -1;        // seq of the frame shown last
    qint64 lastControlSeq = 0;   // seq of the last control message sent
    // General browser: the public-address test of the origin text (the controller's parse). Without
    // one, no general-browser origin is accepted.
    std::function<bool(const QString& origin)> acceptsOrigin;
  };
  // Throws the failure "unknown" when the header breaks a rule.
  static TrinityBrowserFrameHeader parse(const OrvoJson& message, const Rules& rules);
};

// An origin's shape: https, a host, no user info, port, query or fragment, a path empty or "/".
bool trinityBrowserOriginShapeOk(const QUrl& origin);
// The Walmart mode's origin: that shape and the retailer's official host or one of its subdomains.
bool trinityRetailerOriginOk(const QString& originText);

struct TrinityServerDownload {
  QString status;  // receiving, uploading, saved, failed
  QString name;
  std::optional<QString> reason;
  // Throws OrvoFormatError "Invalid server download status".
  static TrinityServerDownload parse(const OrvoJson& message);
  QString notice() const;
};

// ---- Control messages ----

// The input's own keys, then "seq", then "type".
OrvoJson trinityBrowserControlMessage(const OrvoJson& input, qint64 seq, const QString& type);
// The types a mode sends.
const QStringList& trinityBrowserControlTypes(bool genericBrowser);
// The 11 basic key names; the extended set (basic and 12 more) for a host with radevu.keyboard.v1.
const QStringList& trinityBrowserBasicKeys();
const QStringList& trinityBrowserExtendedKeys();
bool trinityBrowserKeyAllowed(const QString& key, bool extendedKeyboard);
// Resize: width 240..1,280, height 240..1,600.
bool trinityBrowserViewportOk(qint64 width, qint64 height);
// Each delta at most 1,600 in absolute value.
bool trinityBrowserScrollDeltaOk(qint64 dx, qint64 dy);
// 0 <= x < width and 0 <= y < height (scroll anchors, press_start).
bool trinityBrowserPointInFrame(qint64 x, qint64 y, int width, int height);
// 1..4,096 UTF-16 units.
bool trinityBrowserControlTextOk(const QString& text);
// A JSON integer (never 1.0, 1e0 or "1").
std::optional<qint64> trinityJsonInteger(const OrvoJson& value);

// ---- Shop and application bodies ----

OrvoJson trinityCartSetQuantityBody(const QString& operationId, const TrinityProductSnapshot& offer, int quantity);
OrvoJson trinityCartReconcileBody(const QString& operationId);
// True for exactly {"forgotten": true}.
bool trinityForgetReplyOk(const OrvoJson& reply);
// True when "remembered" is true.
bool trinityRememberedReply(const OrvoJson& reply);
OrvoJson trinityWalmartActionBody(const QString& actionId, const QString& kind, const OrvoJson& payload);
// Throws OrvoFormatError "Walmart action changed." unless protocol and action id match.
void trinityCheckWalmartActionReply(const OrvoJson& reply, const QString& actionId);
// Throws OrvoFormatError "Application session changed." unless the protocol is orvo.application.v1.
void trinityCheckApplicationReply(const OrvoJson& reply);
