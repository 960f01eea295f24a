// The shared-file client: separate copies of a file that a member sends to one friend. These are
// the rules both sides check everything they read against.
#pragma once

#include <QtCore/QString>
#include <QtCore/QHash>
#include <QtCore/QUrl>

#include "app/cloud_files/orvo_orb_records.h"
#include "app/cloud_files/orvo_qnm_records.h"

class OrvoQnmService {
 public:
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
};

// A share document's fields as texts; any field that is not a text value fails with
// "Invalid QNM field", fields that are not an object with "Invalid QNM document".
QHash<QString, QString> orvoQnmFields(const OrvoJson& fields);
// Decodes and checks one share document of the account `uid` (name is the full document name).
// A format error means this one share is left out of a listing.
OrvoQnmShare orvoQnmShare(const OrvoOrbBackend& backend, const QString& name, const QHash<QString, QString>& fields,
                          const QString& uid, OrvoQnmSide side);
