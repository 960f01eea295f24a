// Shared files ("qnm"): the records both the sending and the receiving side use, the friends a
// copy can go to and the failures whose sentences screens show unchanged.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

// One friend on the Zaviv Uvor who can receive a copy.
struct OrvoZezedRecipient {
  QString uid;
  QString displayName;  // trimmed, never empty
  QString username;     // trimmed, without one leading "@"; may be empty

  // "Name (@user)", or the name alone without a user name.
  QString label() const;
  bool operator==(const OrvoZezedRecipient&) const = default;
};

// What an upload gives and a send takes.
struct OrvoQnmFileCopy {
  QString uid;
  QString reservationId;
  QString fileId;        // "<epoch ms>_<safe name>"
  QString originalName;  // the safe name
  QString storagePath;   // "orb_qnm/<uid>/<reservation>/<fileId>"
  QString downloadUrl;
  qint64 sizeBytes = 0;
};

// A refused transfer; its sentence is the user message of the (lower-cased) backend code.
class OrvoQnmTransferException : public OrvoStateError {
 public:
  explicit OrvoQnmTransferException(const QString& code);
  const QString& code() const noexcept { return code_; }
  QString typeName() const override;
  static QString messageOf(const QString& code);

 private:
  QString code_;
};

// The chosen friend is no longer on the Zaviv Uvor.
class OrvoZezedRecipientException : public OrvoStateError {
 public:
  OrvoZezedRecipientException();
  QString typeName() const override;
};

// The friends' uids from the account's own profile: text entries only, trimmed, valid ids, not the
// account's own, first occurrence kept, stored order kept. Absent or null gives none; a value that
// is not a list fails with "Zaviv Uvor unavailable".
QStringList orvoQnmZezedIds(const OrvoJson& profile, const QString& ownUid);
// A friend from a profile read; an empty (missing) profile gives nothing. Without any name the
// friend shows as "Zezed".
std::optional<OrvoZezedRecipient> orvoQnmRecipient(const QString& uid, const OrvoJson& profile);
// Sorted by label, compared after lower-casing.
void orvoQnmSortRecipients(QList<OrvoZezedRecipient>& recipients);

// One share as read from the document store (or rebuilt from a remembered copy, without address).
struct OrvoQnmShare {
  bool senderHelix = false;
  bool receiverHelix = false;
  QString shareId;
  QString senderUid;
  QString receiverUid;
  QString senderName;
  QString fileId;
  QString fileName;
  QString downloadUrl;
  QString message;
  QString createdAt;
  qint64 sizeBytes = 0;
  bool opened = false;
  bool operator==(const OrvoQnmShare&) const = default;
};

// Which participant field must name the account: the receiver for what came in, the sender for
// what went out.
enum class OrvoQnmSide { receiver, sender };
