// A loopback browser host for the remote browser's tests: the browser service's REST operations
// (capabilities, sessions, DELETE, the retailer login) and its stream, upgraded on TestServer and
// spoken with a server-side RFC 6455 codec of its own. It streams real JPEG frames with scripted
// headers, acknowledges inputs ("applied" at once or when told), sends errors, downloads and OAuth
// callbacks, records every control message and request, and can spoil the upgrade (wrong accept
// value, a refusal with a body, an HTML reply, an oversized or stalled body). In proof mode it
// checks every device proof against the signer's public key and confirms lease renewals.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"
#include "tests/support/orvo_test_server.h"

class QSslSocket;

namespace orvo::test {

// The server end of one WebSocket connection. Server frames are never masked; client frames must be.
class TestWebSocketPeer : public QObject {
  Q_OBJECT
 public:
  TestWebSocketPeer(QSslSocket* socket, QByteArray pending, QObject* parent = nullptr);
  ~TestWebSocketPeer() override;

  void sendText(const QByteArray& utf8);
  void sendBinary(const QByteArray& bytes);
  // One message in several frames: the first with the opcode, then continuations.
  void sendFragments(bool binary, const QList<QByteArray>& parts);
  void sendPing(const QByteArray& payload);
  void sendClose(quint16 code);
  // A frame exactly as given: opcode, FIN, mask and the length field as announced.
  void sendRawFrame(quint8 firstByte, const QByteArray& payload, bool masked = false,
                    std::optional<quint64> announcedLength = std::nullopt);
  void drop();

  bool isConnected() const;
  const QList<QByteArray>& texts() const { return texts_; }
  const QList<QByteArray>& pongs() const { return pongs_; }
  // The code of the client's close frame; none before one came.
  std::optional<quint16> closeCode() const { return closeCode_; }
  // A client frame arrived without a mask.
  bool unmaskedSeen() const { return unmaskedSeen_; }
  // Close frames the client sent.
  int closeFrames() const { return closeFrames_; }
  // Cleared: the client's close frame is recorded but never answered (a host that hangs).
  bool answerClose = true;

 Q_SIGNALS:
  void textReceived(const QByteArray& utf8);
  void disconnected();

 private:
  void readAvailable();
  void write(quint8 firstByte, const QByteArray& payload);
  QPointer<QSslSocket> socket_;
  QByteArray buffer_;
  QByteArray fragments_;
  QList<QByteArray> texts_;
  QList<QByteArray> pongs_;
  std::optional<quint16> closeCode_;
  bool unmaskedSeen_ = false;
  int closeFrames_ = 0;
};

// What the host checks device proofs with: the public key (uncompressed P-256 point, 65 bytes) and
// the two labels the service is configured with.
struct BrowserHostProofKey {
  QByteArray publicPoint;
  QByteArray account;
  qint64 generation = 1;
  QByteArray schemeLabel;
  QByteArray audienceLabel;
};

class BrowserHostServer : public QObject {
  Q_OBJECT
 public:
  explicit BrowserHostServer(QObject* parent = nullptr);
  ~BrowserHostServer() override;

  TestServer& http() { return server_; }
  // "https://127.0.0.1:<port>": the service address and the paired origin alike.
  QUrl origin() const;
  QSslConfiguration clientSslConfiguration() const { return server_.clientSslConfiguration(); }

  // ---- What the REST operations answer ----
  OrvoJson capabilities;  // GET capabilities
  QString sessionId = QStringLiteral("session-1");
  OrvoJson sessionExtras = OrvoJson::object();  // added to the session reply ("serverDownloads", ...)
  // Held DELETE answers (a hanging cleanup) while set.
  std::shared_ptr<TestGate> deleteGate;
  bool remembered = false;

  // ---- The Walmart mode: the item page, the cart and the workflow ----
  // GET sessions/<id>/product answers this observation (none: "session_unavailable").
  OrvoJson product;
  // The cart: each item's offer (a product object) and its quantity, in order.
  QList<std::pair<OrvoJson, int>> cartItems;
  bool cartOrderPlaced = false;  // the cart observation claims an order was placed
  // What a set-quantity does: verified; its effect applied but the connection dropped before an
  // answer; refused with "cart_offer_changed" or "cart_capacity_reached"; applied but answered
  // with "orderPlaced" true.
  enum class CartChange { Verified, LostAfterEffect, OfferChanged, CapacityReached, OrderPlaced };
  CartChange cartChange = CartChange::Verified;
  // The set-quantity answers wait for this gate while it is set.
  std::shared_ptr<TestGate> cartGate;
  // The workflow's answer to each action: the keys added to the echoed protocol and action id
  // ("stage", "observation", "checkpoint"); by default the browsing stage without an observation.
  std::function<OrvoJson(const QString& kind, const OrvoJson& payload)> walmartReply;
  // Workflow answers wait for this gate while it is set.
  std::shared_ptr<TestGate> walmartGate;
  // Workflow actions received, in order: each "kind" and "payload".
  const QList<std::pair<QString, OrvoJson>>& walmartActions() const { return walmartActions_; }
  QStringList walmartKinds() const;
  // The cart object as the host reports it now.
  OrvoJson cartObject() const;

  // ---- The upgrade ----
  enum class UpgradeFault { None, BadAccept, Refused, HtmlType, OversizedBody, StalledBody };
  UpgradeFault upgradeFault = UpgradeFault::None;
  int refusalStatus = 403;
  QByteArray refusalBody = R"({"error":{"code":"capacity_reached"}})";
  // When set, a refused upgrade's head waits until the test opens it.
  std::shared_ptr<TestGate> refusalGate;

  // ---- The stream ----
  // The open stream, when there is one.
  TestWebSocketPeer* stream() const { return stream_; }
  int upgrades() const { return upgrades_; }
  // Acks every control message "applied" as it arrives (else the test calls ack()).
  bool autoAck = true;
  // Control messages received, decoded, in order (lease messages not included).
  const QList<OrvoJson>& controls() const { return controls_; }
  QStringList controlTypes() const;

  void sendText(const OrvoJson& message);
  // A header then its image; the header gets "type" "frame", the size and "seq" (the next one)
  // unless given. Answers the header's seq.
  qint64 sendFrame(OrvoJson header, const QByteArray& image);
  // A real JPEG of this size in one colour.
  static QByteArray jpeg(QSize size, quint32 rgb = 0xff3366cc);
  // A frame of a JPEG of the given size, from an allowed origin.
  qint64 sendImageFrame(QSize size, OrvoJson extras = OrvoJson::object(), quint32 rgb = 0xff3366cc);
  void ack(qint64 seq, const QString& status = QStringLiteral("applied"));
  void sendError(const QString& code);
  QString frameOrigin = QStringLiteral("https://shop.example.com");

  // ---- Proof mode ----
  void setProofKey(BrowserHostProofKey key);
  // Each request and upgrade whose proof did not verify, with the reason (empty in proof mode
  // means every proof held).
  const QStringList& proofFailures() const { return proofFailures_; }
  // Proofs that verified, in order (method and path).
  const QStringList& provenRequests() const { return proven_; }
  // Lease renewals the host confirmed.
  int renewals() const { return renewals_; }
  // Renewals are confirmed with this "expires" instead of the proof's own (a wrong confirmation).
  std::optional<qint64> confirmExpiresOverride;
  // Renewals are not confirmed at all.
  bool confirmRenewals = true;

 Q_SIGNALS:
  void controlReceived(const OrvoJson& message);

 private:
  TestResponse answer(const RecordedRequest& request);
  TestResponse upgrade(const RecordedRequest& request);
  // The Walmart mode's operations under the session's path; none for another operation.
  std::optional<TestResponse> answerShop(const RecordedRequest& request, const QString& operation);
  // Empty when the proof holds.
  QString verifyProof(const QByteArray& method, const QString& path, const QString& query, const QByteArray& token,
                      const QByteArray& device, const QByteArray& keyId, const QByteArray& proof,
                      const QByteArray& body, qint64* expires);
  void onText(const QByteArray& utf8);

  TestServer server_;
  QPointer<TestWebSocketPeer> stream_;
  int upgrades_ = 0;
  qint64 nextSeq_ = 1;
  QList<OrvoJson> controls_;
  QList<std::pair<QString, OrvoJson>> walmartActions_;
  QHash<QString, std::pair<OrvoJson, int>> appliedCartChanges_;  // by operation id
  int cartRevision_ = 1;
  std::optional<BrowserHostProofKey> proofKey_;
  QStringList proofFailures_;
  QStringList proven_;
  int renewals_ = 0;
};

}  // namespace orvo::test
