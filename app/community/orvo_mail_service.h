// The client of member mail ("ORVO Mail"): claiming a mail name, the three folders, sending and
// saving drafts, each one cloud function called as the signed-in account. It keeps no state; it
// checks what it sends and what it receives, and every defect it finds is an OrvoFormatError with
// one sentence shown to the member as it stands. Failures of the call itself pass unchanged.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"
#include "app/ports/orvo_home_ports.h"

// A member's address is the mail name followed by this.
inline constexpr char16_t kOrvoMailSuffix[] = u"@orvo";
inline constexpr int kOrvoMailFolderLimit = 50;
inline constexpr int kOrvoMailSubjectMax = 160;
inline constexpr int kOrvoMailBodyMax = 50000;
inline constexpr int kOrvoMailShareMax = 10;

enum class OrvoMailFolder { inbox, sent, drafts };
QString orvoMailFolderWireName(OrvoMailFolder folder);

struct OrvoMailboxItem {
  QString id;  // the draft id in the drafts folder, the message id elsewhere
  QString from;
  QString to;
  QString subject;  // exactly as received
  QString body;     // exactly as received
  QStringList qnmShareRefs;
  bool isDraft = false;

  // Throws OrvoFormatError for an entry that is not what the backend promises.
  static OrvoMailboxItem fromMap(const OrvoJson& entry, OrvoMailFolder folder);
  bool operator==(const OrvoMailboxItem&) const = default;
};

struct OrvoMailbox {
  bool claimed = false;
  std::optional<QString> address;
  OrvoMailFolder folder = OrvoMailFolder::inbox;
  QList<OrvoMailboxItem> items;  // in the order of the reply
};

struct OrvoMailIdentity {
  QString mailName;
  QString address;
  QString status;
};

class OrvoMailService {
 public:
  explicit OrvoMailService(OrvoCloudCall callAuthenticated);

  QCoro::Task<OrvoMailbox> getMailbox(OrvoMailFolder folder) const;
  QCoro::Task<OrvoMailIdentity> claimName(QString mailName) const;
  // The new message's id.
  QCoro::Task<QString> send(QString to, QString subject, QString body, QStringList qnmShareRefs,
                            std::optional<QString> draftId = std::nullopt) const;
  // The draft's id (given by the backend when none is passed).
  QCoro::Task<QString> saveDraft(std::optional<QString> draftId, std::optional<QString> to, QString subject,
                                 QString body, QStringList qnmShareRefs) const;

  // What the operations check, each throwing OrvoFormatError with its sentence.
  static QString normalizeMailName(const QString& value);
  static std::optional<QString> normalizeOptionalRecipient(const std::optional<QString>& value);
  static QString normalizeSubject(const QString& value);
  static QString normalizeBody(const QString& value);
  static QStringList normalizeShareReferences(const QStringList& values);
  static std::optional<QString> normalizeIdentifier(const std::optional<QString>& value);
  static QString requiredString(const OrvoJson& reply, const char* key);
  static QString requiredIdentifier(const OrvoJson& reply, const char* key);
  // Message ids, draft ids and share references (not the community's own id rule).
  static bool isIdentifier(const QString& value);

 private:
  QCoro::Task<OrvoJson> call(QString name, OrvoJson payload) const;

  OrvoCloudCall call_;
};
