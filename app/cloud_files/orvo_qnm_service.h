// The shared-file client: separate copies of a file that a member sends to one friend. The send
// side reserves, uploads and verifies a copy, reports it completed and writes one create-only share
// document naming the friend; the receive side lists the shares of the account, downloads a copy
// after the transfer is recorded and marks a share opened. Every document and object read is
// checked field by field against the rules below.
//
// A service is bound to one account for its whole life and keeps no state of its own. Every step
// checks that account again after each wait ("Account changed"). Always held by a shared pointer:
// an operation keeps its service alive until it ends.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_orbs_service.h"
#include "app/cloud_files/orvo_qnm_records.h"

class OrvoQnmService : private OrvoOrbsService, public std::enable_shared_from_this<OrvoQnmService> {
 public:
  using OrvoOrbsService::TokenGetter;
  using AccountCheck = std::function<bool()>;
  using DestinationCheck = std::function<QCoro::Task<void>()>;

  // The client is the creator's and is never closed here.
  OrvoQnmService(QString uid, TokenGetter idToken, std::shared_ptr<OrvoNetwork> client, AccountCheck isCurrentAccount,
                 OrvoOrbBackend backend, OrvoClock* clock = nullptr);
  ~OrvoQnmService() override;

  using OrvoOrbsService::backend;
  using OrvoOrbsService::uid;

  // The account's Zaviv Uvor with profile names, sorted by label; profiles read one at a time.
  QCoro::Task<QList<OrvoZezedRecipient>> zezedRecipients();
  // OrvoZezedRecipientException unless the uid is on the Zaviv Uvor now.
  QCoro::Task<void> requireZezed(QString uid);
  // Reserves, uploads (streamed) and verifies one private copy; a failure after the reservation
  // reports it abandoned.
  QCoro::Task<OrvoQnmFileCopy> uploadFileCopy(QString localFile);
  // Reports the copy's reservation completed.
  QCoro::Task<void> finalizeFileCopy(OrvoQnmFileCopy copy);
  // Confirms the reservation and writes the share; sending the same copy to the same friend again
  // finds the share already written and succeeds without a second one.
  QCoro::Task<void> sendFileCopy(OrvoQnmFileCopy copy, QString message, QString receiverUid, QString senderName);

  // The shares addressed to the account, and those it sent, in name order; a share that breaks
  // the rules is left out, a page that breaks them fails the whole listing.
  QCoro::Task<QList<OrvoQnmShare>> incoming();
  QCoro::Task<QList<OrvoQnmShare>> sent();
  // Records the transfer, then streams the copy into the existing folder; the saved file's path.
  QCoro::Task<QString> downloadTo(OrvoQnmShare share, QString folder, DestinationCheck validateDestination = {});
  QCoro::Task<void> markOpened(OrvoQnmShare share);

  // 1 to 128 of A-Z, a-z, 0-9, "_" and "-": uids, friend ids, reservation, share and document ids.
  static bool validId(const QString& text);
  // The one rule for a copy's download address: https on the storage host and its port, the
  // bucket's object path, an object of the sender ("orb/<uid>/…" or "orb_qnm/<uid>/<id>/<file>"),
  // exactly "alt=media" and one non-empty token. OrvoFormatError "Invalid shared file location"
  // otherwise.
  static QUrl validateDownloadUrl(const OrvoOrbBackend& backend, const QString& address, const QString& senderUid);
  // "qnm_" + hex SHA-256 of the compact JSON array [sender, receiver, reservation, fileId]: the same
  // copy to the same friend always names the same share.
  static QString shareId(const QString& senderUid, const QString& receiverUid, const QString& reservationId,
                         const QString& fileId);
  // The tokenised download address of a stored copy.
  static QUrl copyDownloadUrl(const OrvoOrbBackend& backend, const QString& storagePath, const QString& token);

 private:
  void check() const;
  QCoro::Task<QString> token();
  // A document-store or plain request; only 200 is an answer ("QNM request refused").
  QCoro::Task<OrvoHttpResponse> request(QByteArray method, QUrl url, QByteArray json = {});
  QCoro::Task<OrvoJson> transferCall(QString name, OrvoJson data);
  QCoro::Task<QStringList> zezedIds();
  QCoro::Task<OrvoJson> readProfile(std::optional<QString> memberUid);
  QCoro::Task<OrvoJson> metadataOf(QString storagePath, qint64 length);
  QUrl checkCopy(const OrvoQnmFileCopy& copy) const;
  QCoro::Task<void> writeShare(QString shareId, QList<QPair<QString, QString>> fields);
  QCoro::Task<QList<OrvoQnmShare>> query(OrvoQnmSide side);
  QUrl documentUrl(const QString& collection, const QString& id) const;
  QString now() const;

  AccountCheck isCurrentAccount_;
};

// A share document's fields as texts; any field that is not a text value fails with
// "Invalid QNM field", fields that are not an object with "Invalid QNM document".
QHash<QString, QString> orvoQnmFields(const OrvoJson& fields);
// Decodes and checks one share document of the account `uid` (name is the full document name).
// A format error means this one share is left out of a listing.
OrvoQnmShare orvoQnmShare(const OrvoOrbBackend& backend, const QString& name, const QHash<QString, QString>& fields,
                          const QString& uid, OrvoQnmSide side);
