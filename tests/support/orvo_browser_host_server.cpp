#include "tests/support/orvo_browser_host_server.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QRandomGenerator>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtNetwork/QSslSocket>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace orvo::test {

// ---- TestWebSocketPeer ----

TestWebSocketPeer::TestWebSocketPeer(QSslSocket* socket, QByteArray pending, QObject* parent)
    : QObject(parent), socket_(socket), buffer_(std::move(pending)) {
  connect(socket, &QSslSocket::readyRead, this, &TestWebSocketPeer::readAvailable);
  connect(socket, &QSslSocket::disconnected, this, &TestWebSocketPeer::disconnected);
  // Bytes that came in together with the HTTP request raise no further readyRead, so they need a
  // call of their own. It is queued because upgrade() connects textReceived after construction; a
  // direct call would emit before anyone listens.
  if (!buffer_.isEmpty()) QMetaObject::invokeMethod(this, &TestWebSocketPeer::readAvailable, Qt::QueuedConnection);
}

TestWebSocketPeer::~TestWebSocketPeer() {
  // Stops signals from the socket reaching a destroyed peer. The socket itself is neither closed
  // nor deleted here.
  if (socket_) socket_->disconnect(this);
}

bool TestWebSocketPeer::isConnected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

// Builds one frame by hand, with the first byte (FIN, reserved bits, opcode) taken as given. The
// announced length may differ from the payload, so a test can promise more bytes than it sends or
// produce other frames that a strict client must refuse.
void TestWebSocketPeer::sendRawFrame(quint8 firstByte, const QByteArray& payload, bool masked,
                                     std::optional<quint64> announcedLength) {
  if (!socket_) return;
  const quint64 length = announcedLength.value_or(quint64(payload.size()));
  QByteArray frame;
  frame.append(char(firstByte));
  const char maskBit = masked ? char(0x80) : char(0);
  // Lengths up to 125 fit in the second byte. The value 126 there announces a 16-bit length and
  // 127 a 64-bit one, both big-endian: 200 bytes become 126, 0x00, 0xC8.
  if (length < 126) {
    frame.append(char(maskBit | char(length)));
  } else if (length <= 0xFFFF) {
    frame.append(char(maskBit | 126));
    uchar bytes[2];
    qToBigEndian<quint16>(quint16(length), bytes);
    frame.append(reinterpret_cast<char*>(bytes), 2);
  } else {
    frame.append(char(maskBit | 127));
    uchar bytes[8];
    qToBigEndian<quint64>(length, bytes);
    frame.append(reinterpret_cast<char*>(bytes), 8);
  }
  QByteArray body = payload;
  // A WebSocket server must not mask its frames, so masked frames serve to test how a client
  // reacts. The mask is fixed, which keeps the bytes on the wire predictable.
  if (masked) {
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (qsizetype i = 0; i < body.size(); ++i) body[i] = char(body[i] ^ mask[i % 4]);
  }
  socket_->write(frame + body);
}

void TestWebSocketPeer::write(quint8 firstByte, const QByteArray& payload) { sendRawFrame(firstByte, payload); }

// The high bit marks a final frame and the low four bits hold the opcode: 0x81 is a complete text
// message, 0x82 a complete binary one.
void TestWebSocketPeer::sendText(const QByteArray& utf8) { write(0x81, utf8); }
void TestWebSocketPeer::sendBinary(const QByteArray& bytes) { write(0x82, bytes); }

// The first part carries the opcode, later ones use 0 for continuation, and the last one sets the
// final bit. Three text parts start with 0x01, 0x00 and 0x80; a single part gives 0x81, and an
// empty list sends nothing.
void TestWebSocketPeer::sendFragments(bool binary, const QList<QByteArray>& parts) {
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const quint8 opcode = i == 0 ? (binary ? 0x2 : 0x1) : 0x0;
    write(quint8((i + 1 == parts.size() ? 0x80 : 0x00) | opcode), parts[i]);
  }
}

void TestWebSocketPeer::sendPing(const QByteArray& payload) { write(0x89, payload); }

// The payload is the status code in two big-endian bytes, so 1000 goes out as 0x03 0xE8.
void TestWebSocketPeer::sendClose(quint16 code) {
  QByteArray payload(2, Qt::Uninitialized);
  qToBigEndian<quint16>(code, reinterpret_cast<uchar*>(payload.data()));
  write(0x88, payload);
}

// abort closes the connection at once, without a close frame and without flushing pending data, so
// the client sees a lost connection.
void TestWebSocketPeer::drop() {
  if (socket_) socket_->abort();
}

// Appends what has arrived and takes frames off the front of the buffer in a loop, since one read
// may bring several of them. Control frames are handled on the spot; data frames are collected
// until one has the final bit.
void TestWebSocketPeer::readAvailable() {
  if (!socket_) return;
  buffer_ += socket_->readAll();
  while (buffer_.size() >= 2) {
    // Fetched anew for each frame, because removing a frame from the buffer invalidates the
    // pointer.
    const auto* bytes = reinterpret_cast<const uchar*>(buffer_.constData());
    const bool fin = bytes[0] & 0x80;
    const quint8 opcode = bytes[0] & 0x0F;
    const bool masked = bytes[1] & 0x80;
    quint64 length = bytes[1] & 0x7F;
    qsizetype at = 2;
    // The extended length must have arrived in full before it is read: 4 header bytes for the
    // 16-bit form, 10 for the 64-bit form.
    if (length == 126) {
      if (buffer_.size() < 4) return;
      length = qFromBigEndian<quint16>(bytes + 2);
      at = 4;
    } else if (length == 127) {
      if (buffer_.size() < 10) return;
      length = qFromBigEndian<quint64>(bytes + 2);
      at = 10;
    }
    const qsizetype maskAt = at;
    if (masked) at += 4;
    if (quint64(buffer_.size() - at) < length) return;
    QByteArray payload = buffer_.mid(at, qsizetype(length));
    if (masked) {
      for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(payload[i] ^ buffer_[maskAt + i % 4]);
    } else {
      // Clients must mask their frames. The flag is not reset here, so a test can check it after
      // the exchange.
      unmaskedSeen_ = true;
    }
    buffer_.remove(0, at + qsizetype(length));
    if (opcode == 0x8) {
      ++closeFrames_;
      // A close frame without a status code counts as 1005, the value WebSocket reserves for "no
      // status received".
      closeCode_ = payload.size() >= 2 ? qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(payload.constData()))
                                       : quint16(1005);
      // Answer the close and end the connection, as a server does.
      if (closeFrames_ == 1 && answerClose) {
        write(0x88, payload.left(2));
        socket_->disconnectFromHost();
      }
      return;
    }
    // Pings and pongs may arrive between the fragments of a message. Leaving through continue
    // keeps their payload out of fragments_.
    if (opcode == 0xA) {
      pongs_.append(payload);
      continue;
    }
    if (opcode == 0x9) {
      write(0x8A, payload);
      continue;
    }
    fragments_ += payload;
    if (!fin) continue;
    // Empties the collected fragments before the signal is emitted, so the next message starts
    // from nothing whatever a handler does.
    const QByteArray whole = std::exchange(fragments_, QByteArray());
    texts_.append(whole);
    Q_EMIT textReceived(whole);
  }
}

// ---- BrowserHostServer ----

namespace {

// Shared by the route registration, by answer(), which cuts it off the path, and by onText(),
// which rebuilds the signed stream path from it. The trailing slash makes the remainder
// "capabilities" and not "/capabilities".
const QString kHostBase = QStringLiteral("/api/v1/trinity/browser/");

QByteArray jsonBytes(const OrvoJson& value) { return QByteArray::fromStdString(value.dump()); }

TestResponse jsonAnswer(int status, const OrvoJson& value) { return TestResponse::json(status, jsonBytes(value)); }

}  // namespace

BrowserHostServer::BrowserHostServer(QObject* parent) : QObject(parent) {
  capabilities = {{"protocol", "trinity.browser.v1"},
                  {"available", true},
                  {"oauthRedirectAvailable", true},
                  {"cartPreparationAvailable", false}};
  const auto handler = [this](const RecordedRequest& request) { return answer(request); };
  // All three methods share one handler, and answer() does the finer routing.
  for (const QByteArray& method : {QByteArray("GET"), QByteArray("POST"), QByteArray("DELETE")}) {
    server_.routePrefix(method, kHostBase, handler);
  }
}

BrowserHostServer::~BrowserHostServer() = default;

QUrl BrowserHostServer::origin() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server_.port())); }

// A control without a type gives an empty string, so positions in this list match those in
// controls_.
QStringList BrowserHostServer::controlTypes() const {
  QStringList types;
  for (const OrvoJson& control : controls_) types << QString::fromStdString(control.value("type", std::string()));
  return types;
}

void BrowserHostServer::setProofKey(BrowserHostProofKey key) { proofKey_ = std::move(key); }

TestResponse BrowserHostServer::answer(const RecordedRequest& request) {
  const QString operation = request.path.mid(kHostBase.size());
  if (proofKey_) {
    qint64 expires = 0;
    const QString failure = verifyProof(request.method, QString::fromLatin1(request.rawPath), request.query, request.header("X-Firebase-Auth"),
                                        request.header("X-Orvo-Device"), request.header("X-Orvo-Device-Key"),
                                        request.header("X-Orvo-Device-Proof"),
                                        request.header("Upgrade").isEmpty() ? request.body : QByteArray(), &expires);
    if (!failure.isEmpty()) {
      // The test can read the exact check that failed, while the client gets the same 401 code for
      // all of them.
      proofFailures_ << failure;
      return jsonAnswer(401, {{"error", {{"code", "device_identity_unavailable"}}}});
    }
    proven_ << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
  }
  const QString sessionPath = QStringLiteral("sessions/") + sessionId;
  if (request.method == "GET" && operation == QLatin1String("capabilities")) return jsonAnswer(200, capabilities);
  if (request.method == "POST" && operation == QLatin1String("sessions")) {
    OrvoJson reply = {{"protocol", "trinity.browser.v1"}, {"sessionId", sessionId.toStdString()}};
    // Extras are applied last, so a test can replace the protocol or session id as well as add
    // keys.
    for (const auto& [key, value] : sessionExtras.items()) reply[key] = value;
    return jsonAnswer(200, reply);
  }
  // A GET for the stream without an Upgrade header does not match here. It goes on to
  // answerShop(), which does not know "stream", and ends at the 404 below.
  if (request.method == "GET" && operation == sessionPath + QStringLiteral("/stream") &&
      request.header("Upgrade").toLower() == "websocket") {
    return upgrade(request);
  }
  if (request.method == "DELETE" && operation == sessionPath) {
    TestResponse response = jsonAnswer(200, {{"closed", true}});
    response.heldBy = deleteGate;
    return response;
  }
  // answerShop() returns nothing for an operation it does not know, and the request then falls
  // through to the remaining routes.
  if (operation.startsWith(sessionPath + QLatin1Char('/'))) {
    std::optional<TestResponse> shop = answerShop(request, operation.mid(sessionPath.size() + 1));
    if (shop) return *shop;
  }
  if (request.method == "GET" && operation == QLatin1String("accounts/walmart")) {
    return jsonAnswer(200, {{"remembered", remembered}});
  }
  if (request.method == "DELETE" && operation == QLatin1String("accounts/walmart")) {
    return jsonAnswer(200, {{"forgotten", true}});
  }
  return jsonAnswer(404, {{"error", {{"code", "session_unavailable"}}}});
}

QStringList BrowserHostServer::walmartKinds() const {
  QStringList kinds;
  for (const auto& [kind, payload] : walmartActions_) kinds << kind;
  return kinds;
}

// Builds the cart from the current items and revision, so a reply must be made after a change if
// it is to show that change.
OrvoJson BrowserHostServer::cartObject() const {
  OrvoJson items = OrvoJson::array();
  for (const auto& [offer, quantity] : cartItems) items.push_back({{"offer", offer}, {"quantity", quantity}});
  return {{"merchant", "walmart"},
          {"currency", "USD"},
          {"cartId", "cart-1"},
          {"revision", "revision-" + std::to_string(cartRevision_)},
          {"items", items}};
}

std::optional<TestResponse> BrowserHostServer::answerShop(const RecordedRequest& request, const QString& operation) {
  // Parsing without exceptions turns an empty or malformed body into a discarded value, which is
  // not an object. The branches that read the body test for that in their own way.
  const OrvoJson body = OrvoJson::parse(request.body.toStdString(), nullptr, false);
  // Reads the cart when it is called, not when it is defined, so replies built after a change
  // include it.
  const auto cartResult = [this](const OrvoJson& operationId) {
    return OrvoJson{{"protocol", "trinity.cart.v1"},
                    {"operationId", operationId},
                    {"status", "quantity_verified"},
                    {"snapshot", cartObject()},
                    {"orderPlaced", cartOrderPlaced}};
  };
  if (request.method == "GET" && operation == QLatin1String("product")) {
    if (product.is_null()) return jsonAnswer(404, {{"error", {{"code", "session_unavailable"}}}});
    return jsonAnswer(200, product);
  }
  if (request.method == "GET" && operation == QLatin1String("cart")) {
    return jsonAnswer(200, {{"protocol", "trinity.cart.v1"}, {"snapshot", cartObject()}, {"orderPlaced", cartOrderPlaced}});
  }
  if (request.method == "POST" && operation == QLatin1String("cart/set-quantity")) {
    if (!body.is_object() || !body.contains("operationId") || !body.contains("offer") || !body.contains("quantity")) {
      return jsonAnswer(400, {{"error", {{"code", "unknown"}}}});
    }
    TestResponse response;
    // The two refusals leave the items, the revision and the recorded operations alone, so a later
    // GET shows the old cart.
    if (cartChange == CartChange::OfferChanged) {
      response = jsonAnswer(409, {{"error", {{"code", "cart_offer_changed"}}}});
    } else if (cartChange == CartChange::CapacityReached) {
      response = jsonAnswer(429, {{"error", {{"code", "cart_capacity_reached"}}}});
    } else {
      // The change takes effect on the retailer's cart.
      const OrvoJson& offer = body["offer"];
      const int quantity = body["quantity"].get<int>();
      bool found = false;
      // Items are matched by productId alone and the quantity is set, not added: an item at 2 that
      // is asked for 5 ends at 5.
      for (auto& [itemOffer, itemQuantity] : cartItems) {
        if (itemOffer["productId"] == offer["productId"]) {
          itemQuantity = quantity;
          found = true;
        }
      }
      if (!found) cartItems.append({offer, quantity});
      ++cartRevision_;
      // Remembered by operation id, so that cart/reconcile can later confirm that the change took
      // effect.
      appliedCartChanges_.insert(QString::fromStdString(body["operationId"].get<std::string>()), {offer, quantity});
      if (cartChange == CartChange::OrderPlaced) {
        OrvoJson answer = cartResult(body["operationId"]);
        // Marks this one reply as an order; cartOrderPlaced keeps its value for later requests.
        answer["orderPlaced"] = true;
        response = jsonAnswer(200, answer);
      } else {
        response = jsonAnswer(200, cartResult(body["operationId"]));
        // In the LostAfterEffect case the cart has changed and the operation is recorded, but the
        // client gets no answer. It has to ask cart/reconcile to find out.
        response.dropWithoutAnswer = cartChange == CartChange::LostAfterEffect;
      }
    }
    // The gate also applies to refusals. An accepted change is already in the cart at this point,
    // before the client has its answer.
    response.heldBy = cartGate;
    return response;
  }
  if (request.method == "POST" && operation == QLatin1String("cart/reconcile")) {
    const QString id = body.is_object() && body.contains("operationId") && body["operationId"].is_string()
                           ? QString::fromStdString(body["operationId"].get<std::string>())
                           : QString();
    // An id that set-quantity has not recorded stays uncertain. For a known id, the reply shows
    // the cart as it is now, which may include later changes.
    if (!appliedCartChanges_.contains(id)) return jsonAnswer(409, {{"error", {{"code", "cart_operation_uncertain"}}}});
    return jsonAnswer(200, cartResult(body["operationId"]));
  }
  if (request.method == "POST" && operation == QLatin1String("walmart/actions")) {
    const QString kind = body.is_object() && body.contains("kind") && body["kind"].is_string()
                             ? QString::fromStdString(body["kind"].get<std::string>())
                             : QString();
    const OrvoJson payload = body.is_object() && body.contains("payload") ? body["payload"] : OrvoJson();
    walmartActions_.append({kind, payload});
    // Echoes the client's protocol and action id, so the reply can be matched to its action.
    // Extras are merged afterwards and may replace both.
    OrvoJson answer = {{"protocol", body.value("protocol", OrvoJson())}, {"actionId", body.value("actionId", OrvoJson())}};
    const OrvoJson extras =
        walmartReply ? walmartReply(kind, payload) : OrvoJson{{"stage", "browsing"}, {"observation", nullptr}};
    for (const auto& [key, value] : extras.items()) answer[key] = value;
    TestResponse response = jsonAnswer(200, answer);
    response.heldBy = walmartGate;
    return response;
  }
  return std::nullopt;
}

// The refusing faults return an ordinary HTTP response and never reach the handshake. BadAccept
// goes through it like None and differs just in the accept value, so the client has to notice that
// itself.
TestResponse BrowserHostServer::upgrade(const RecordedRequest& request) {
  switch (upgradeFault) {
    case UpgradeFault::Refused: return TestResponse::json(refusalStatus, refusalBody);
    case UpgradeFault::HtmlType: {
      TestResponse response;
      response.status = 403;
      response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
      response.body = "<html>no</html>";
      return response;
    }
    case UpgradeFault::OversizedBody: {
      TestResponse response = TestResponse::json(403, refusalBody);
      // Pads with spaces, which JSON ignores, until the body is 65537 bytes long, one more than 64
      // KiB. A refusal body of 40 bytes gets 65497 spaces.
      response.body.append(QByteArray(65537 - response.body.size(), ' '));
      return response;
    }
    case UpgradeFault::StalledBody: {
      TestResponse response = TestResponse::json(403, refusalBody);
      response.stallAfterBodyBytes = 5;
      response.heldBy = refusalGate;
      return response;
    }
    case UpgradeFault::None:
    case UpgradeFault::BadAccept: break;
  }
  // The WebSocket handshake proves itself this way: the client's key followed by this fixed
  // identifier, hashed with SHA-1 and base64-encoded.
  QByteArray accept = QCryptographicHash::hash(request.header("Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                               QCryptographicHash::Sha1)
                          .toBase64();
  if (upgradeFault == UpgradeFault::BadAccept) accept = QByteArray("d3Jvbmc=");
  TestResponse response;
  // Runs once the raw socket is handed over, when the local variables here are gone, so accept is
  // captured by copy.
  response.takeOver = [this, accept](QSslSocket* socket, QByteArray pending) {
    // The 101 response has to be written before the peer exists, because the peer may write frames
    // to the same socket.
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    ++upgrades_;
    auto* peer = new TestWebSocketPeer(socket, std::move(pending), this);
    // Later sends go to the newest peer. Earlier peers stay children of this server and still
    // deliver their messages to onText().
    stream_ = peer;
    connect(peer, &TestWebSocketPeer::textReceived, this, &BrowserHostServer::onText);
  };
  return response;
}

void BrowserHostServer::onText(const QByteArray& utf8) {
  OrvoJson message = OrvoJson::parse(utf8.toStdString(), nullptr, false);
  if (!message.is_object()) return;
  // A renewal of the proof over the open stream. It is handled apart from controls and does not
  // appear in controls_.
  if (message.value("type", std::string()) == "device_auth") {
    if (!proofKey_ || !message.contains("headers") || !message["headers"].is_object()) return;
    const OrvoJson& headers = message["headers"];
    const auto header = [&headers](const char* name) {
      return QByteArray::fromStdString(headers.value(name, std::string()));
    };
    qint64 expires = 0;
    // A renewal is signed like the upgrade itself: GET on the stream path with no query and an
    // empty body, which verifyProof() turns into the method name WS.
    const QString path = kHostBase + QStringLiteral("sessions/") + sessionId + QStringLiteral("/stream");
    const QString failure = verifyProof("GET", path, QString(), header("X-Firebase-Auth"), header("X-Orvo-Device"),
                                        header("X-Orvo-Device-Key"), header("X-Orvo-Device-Proof"), {}, &expires);
    // A failed renewal is recorded but gets no reply, so the client sees just the missing
    // confirmation.
    if (!failure.isEmpty()) {
      proofFailures_ << failure;
      return;
    }
    proven_ << QStringLiteral("RENEW");
    ++renewals_;
    // Confirms the expiry time from the new proof unless the test overrides it.
    if (confirmRenewals) sendText({{"type", "device_auth_ok"}, {"expires", confirmExpiresOverride.value_or(expires)}});
    return;
  }
  // The control is recorded and signalled before the ack is sent, so a directly connected handler
  // can send something ahead of the ack.
  controls_.append(message);
  Q_EMIT controlReceived(message);
  if (autoAck && message.contains("seq") && message["seq"].is_number_integer()) ack(message["seq"].get<qint64>());
}

void BrowserHostServer::sendText(const OrvoJson& message) {
  if (stream_) stream_->sendText(jsonBytes(message));
}

// Sends the header as text and then the image as a binary message, in that order, and returns the
// sequence number so a test can match an ack to it.
qint64 BrowserHostServer::sendFrame(OrvoJson header, const QByteArray& image) {
  header["type"] = "frame";
  if (!header.contains("seq")) header["seq"] = nextSeq_;
  const qint64 seq = header["seq"].get<qint64>();
  // Keeps automatic numbers above those already used. If the next one is 5, a header without seq
  // takes 5 and leaves 6; an explicit 20 then leaves 21, while an explicit 3 changes nothing.
  nextSeq_ = std::max(nextSeq_, seq + 1);
  if (!header.contains("urlOrigin")) header["urlOrigin"] = frameOrigin.toStdString();
  sendText(header);
  if (stream_) stream_->sendBinary(image);
  return seq;
}

QByteArray BrowserHostServer::jpeg(QSize size, quint32 rgb) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor::fromRgba(rgb));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // JPEG is lossy, so decoded pixels may differ slightly from the fill colour.
  image.save(&buffer, "JPEG", 80);
  return bytes;
}

qint64 BrowserHostServer::sendImageFrame(QSize size, OrvoJson extras, quint32 rgb) {
  // The real image size overwrites a width or height given in the extras.
  extras["width"] = size.width();
  extras["height"] = size.height();
  return sendFrame(std::move(extras), jpeg(size, rgb));
}

void BrowserHostServer::ack(qint64 seq, const QString& status) {
  sendText({{"type", "ack"}, {"seq", seq}, {"status", status.toStdString()}});
}

void BrowserHostServer::sendError(const QString& code) { sendText({{"type", "error"}, {"code", code.toStdString()}}); }

// ---- Proofs ----

namespace {

// Puts a four-byte big-endian length before each field, so "WS" becomes 00 00 00 02 57 53. Without
// it, the fields "ab" and "c" would give the same bytes as "a" and "bc".
void appendField(QByteArray& message, const QByteArray& field) {
  uchar length[4];
  qToBigEndian<quint32>(quint32(field.size()), length);
  message.append(reinterpret_cast<char*>(length), 4);
  message.append(field);
}

QByteArray sha256Hex(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// ECDSA P-256 verification of r || s over SHA-256 of the message, with the public point.
bool verifyP256(const QByteArray& point, const QByteArray& message, const QByteArray& signature) {
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  // The public point is imported by curve name and raw octets; prime256v1 is OpenSSL's name for
  // P-256.
  OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.constData(), size_t(point.size()));
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  bool ok = context && EVP_PKEY_fromdata_init(context) == 1 &&
            EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(context);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // The signature must hold 64 bytes: r in the first 32, s in the last 32, both big-endian.
  BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.constData()), 32, nullptr);
  BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.constData()) + 32, 32, nullptr);
  // On success the signature object owns r and s and frees them with itself. On failure they still
  // belong to this function and have to be freed here.
  if (ECDSA_SIG_set0(sig, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    ok = false;
  }
  unsigned char* der = nullptr;
  // EVP_DigestVerify expects an ECDSA signature in DER form, so the raw pair is encoded first. The
  // call allocates der, which OPENSSL_free releases below.
  const int derLength = ok ? i2d_ECDSA_SIG(sig, &der) : 0;
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ok = ok && derLength > 0 && EVP_DigestVerifyInit(digest, nullptr, EVP_sha256(), nullptr, key) == 1 &&
       EVP_DigestVerify(digest, der, size_t(derLength), reinterpret_cast<const unsigned char*>(message.constData()),
                        size_t(message.size())) == 1;
  EVP_MD_CTX_free(digest);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  return ok;
}

// For a valid ECDSA signature with s, the curve order minus s verifies too. Accepting s up to half
// the P-256 order, the bound itself included, leaves one accepted form.
bool lowS(const QByteArray& s) {
  BIGNUM* half = nullptr;
  BN_hex2bn(&half, "7FFFFFFF800000007FFFFFFFFFFFFFFFDE737D56D38BCF4279DCE5617E3192A8");
  BIGNUM* value = BN_bin2bn(reinterpret_cast<const unsigned char*>(s.constData()), int(s.size()), nullptr);
  const bool low = BN_cmp(value, half) <= 0;
  BN_free(value);
  BN_free(half);
  return low;
}

}  // namespace

// Returns an empty string if the proof holds, otherwise the name of the first check that failed.
// The format checks come before the signature, and expires is written on success alone. proofKey_
// must be set, which both callers make sure of.
QString BrowserHostServer::verifyProof(const QByteArray& method, const QString& path, const QString& query,
                                       const QByteArray& token, const QByteArray& device, const QByteArray& keyId,
                                       const QByteArray& proof, const QByteArray& body, qint64* expires) {
  const QList<QByteArray> parts = proof.split('.');
  if (parts.size() != 5 || parts[0] != "v1") return QStringLiteral("proof shape");
  bool issuedOk = false;
  bool expiresOk = false;
  const qint64 issued = parts[1].toLongLong(&issuedOk);
  const qint64 expiry = parts[2].toLongLong(&expiresOk);
  // The two times are compared with each other: a proof issued at 1000 must expire at 1060.
  if (!issuedOk || !expiresOk || expiry != issued + 60) return QStringLiteral("proof times");
  if (parts[3].size() != 64 || parts[4].size() != 128) return QStringLiteral("proof lengths");
  // 128 hex digits stand for the 64 bytes of r and s, so s starts at byte 32.
  const QByteArray signature = QByteArray::fromHex(parts[4]);
  if (!lowS(signature.mid(32))) return QStringLiteral("high S");
  const bool upgrade = method == "GET" && path.endsWith(QStringLiteral("/stream"));
  QByteArray message;
  // The signer must append the same fields in this same order, since a field added, dropped or
  // moved changes the message and every signature over it.
  appendField(message, proofKey_->schemeLabel);
  appendField(message, proofKey_->account);
  appendField(message, device);
  appendField(message, keyId);
  appendField(message, QByteArray::number(proofKey_->generation));
  appendField(message, proofKey_->audienceLabel);
  // The token and body enter as hex digests, so these fields are 64 characters long whatever the
  // input, an empty body included.
  appendField(message, sha256Hex(token));
  appendField(message, sha256Hex(body));
  // An upgrade is signed as WS, so a proof for a plain GET on the stream path does not fit it.
  appendField(message, upgrade ? QByteArray("WS") : method);
  appendField(message, path.isEmpty() ? QByteArray("/") : path.toUtf8());
  appendField(message, query.toUtf8());
  // The times go in as the text received, not as numbers printed again, so the bytes match what
  // was signed.
  appendField(message, parts[1]);
  appendField(message, parts[2]);
  appendField(message, parts[3]);
  if (!verifyP256(proofKey_->publicPoint, message, signature)) return QStringLiteral("signature");
  *expires = expiry;
  return {};
}

}  // namespace orvo::test
