// The Helix key service as the functions host answers it: the cloud function orvoHelix with its
// operations scripted per target, searchOrvoPlaces, and the ranged download "/orvoHelixDownload"
// on the same server, with faults. Lives on a FakeFirebaseBackend and its TestServer.
//
// Each target ("kind:id") has an Item. Without a script an operation answers from the item:
// status gives `status`; vaultChallenge a challenge; unlock allows (key, a fresh grant, the
// download url, identity, bytes) or refuses with lockedUntil; respond answers "suspended" = !wasMe;
// configure of a local target without identity makes a key and the identity "uid:local:id" and
// marks the item protected and pending; finishLocal and repair clear "phase". A reply queued in
// `scripted[operation]` is used first, one per call.
//
// The vault: vaultProfile answers "setup" (vaultSetup sets it); vaultList serves `vaultFiles` in
// pages of `vaultPageSize` with the cursors "page-<n>" (the same cursor gives the same page again),
// or a fresh cursor on every page when `vaultEndless`; vaultCancel drops the file of that id.
//
// The vault import, per cloud id in `vaultImports`: vaultResume tells what the server has
// ("found", "phase", "canBegin" = `vaultCanBegin`, "needsReservation", "reservationId",
// "requestKey", "received", "layers", "keyCard", "place"); vaultReservation answers "usable" for a
// reservation the storage ledger (FakeFirebaseBackend::serveOsTransfers) made for the same account
// and size while `vaultUsable`; vaultBegin needs such a reservation and starts the import (listed
// in `vaultFiles` as unfinished, a key card made for layer 3); vaultChunk stores one Base64 chunk
// (its reply lost after the effect for the index `vaultLoseChunkReply`, once); vaultFinish makes it
// "ready" once every chunk is there, the digest matches and a layer-3 card is recorded;
// vaultConfirm names its phase; vaultCancel marks it "cancelled".
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_test_server.h"

namespace orvo::test {

class HelixBackend {
 public:
  struct Item {
    nlohmann::ordered_json status = {{"protected", false}};
    bool allowUnlock = true;
    qint64 lockedUntil = 0;                                        // of a refused unlock
    nlohmann::ordered_json refusal = nlohmann::ordered_json::object();  // laid over a refused reply
    QByteArray key;          // 32 bytes; made at configure for a new local file
    QString identity;
    qint64 bytes = 0;        // plain size an unlock names
    QByteArray envelope;     // what the download serves for this item's grants
    nlohmann::ordered_json unlockExtra = nlohmann::ordered_json::object();  // laid over an allowed reply
  };

  enum class DownloadFault {
    none,
    okInsteadOfPartial,  // 200 with the whole envelope
    badRangeStart,       // content-range starting 5 bytes later than asked
    oversizedChunk,      // a range of 8,388,609 bytes is declared
    stallHead,           // no answer
    stallBody,           // the head and some bytes, then silence
    redirect,            // 302 to `redirectTo`
    slowBody,            // the body in pieces of 16 bytes, 40 ms apart
    longBody,            // a body one byte longer than its range
    shortBody,           // a body one byte shorter than its range
  };

  HelixBackend(FakeFirebaseBackend& functions, TestServer& server);

  Item& item(const QString& kind, const QString& id);
  static QString keyOf(const QString& kind, const QString& id) { return kind + u':' + id; }
  // The orvoHelix calls with this operation, in order.
  QList<FunctionCall> calls(const QString& operation) const;
  // The download url that unlock replies carry.
  QUrl downloadUrl() const;
  // The download requests received.
  QList<RecordedRequest> downloads() const;

  QHash<QString, QList<FunctionReply>> scripted;
  QList<nlohmann::ordered_json> places;  // what searchOrvoPlaces answers
  qint64 chunkBytes = 1 << 20;           // the server's range size
  DownloadFault fault = DownloadFault::none;
  int faultAfterChunks = 0;              // the fault spoils the chunks from this one on
  QUrl redirectTo;

  QList<nlohmann::ordered_json> vaultFiles;  // the entries vaultList serves, in order
  int vaultPageSize = 50;
  bool vaultEndless = false;
  bool vaultSetUp = false;

  struct VaultImport {
    QString name;
    QString sha256;
    qint64 bytes = 0;
    QString phase = QStringLiteral("uploading");
    QString reservationId;
    bool needsReservation = false;
    nlohmann::ordered_json layers = nlohmann::ordered_json::array();
    nlohmann::ordered_json place;    // null when the policy had none
    nlohmann::ordered_json keyCard;  // null without layer 3
    QMap<qint64, QByteArray> chunks;
    bool cardRecorded = false;
  };
  QHash<QString, VaultImport> vaultImports;
  bool vaultCanBegin = true;
  bool vaultUsable = true;
  QString vaultRequestKey;        // proposed in vaultResume replies when not empty
  qint64 vaultLoseChunkReply = -1;
  // The import's chunks joined in order (only the ones received).
  QByteArray vaultContent(const QString& id) const;

 private:
  FunctionReply answer(const FunctionCall& call);
  FunctionReply vaultPage(const nlohmann::ordered_json& request);
  TestResponse serveDownload(const RecordedRequest& request);
  FunctionReply vaultImportAnswer(const QString& operation, const QString& id, const FunctionCall& call);
  nlohmann::ordered_json vaultState(const QString& id) const;
  bool vaultReservationUsable(const QString& reservationId, const QString& uid, const nlohmann::ordered_json& bytes) const;

  FakeFirebaseBackend& functions_;
  TestServer& server_;
  QHash<QString, Item> items_;
  QHash<QString, QString> grants_;  // grant -> item key
  int serial_ = 0;
  int chunksServed_ = 0;
};

}  // namespace orvo::test
