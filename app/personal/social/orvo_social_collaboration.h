// The one client of the backend's private-calendar, inbox and message functions for one signed-in
// account. It keeps the first inbox page and the two badge flags, and refuses every operation once
// the signed-in account is no longer the one it was made for (checked before and after every
// wait). The home shell makes one per connected account and closes it on an account change.
//
// Failures: OrvoStateError "Sign in again to use Quenmar." while not bound, OrvoFormatError
// "Quenmar returned an incomplete response." for a reply that is not a map, OrvoArgumentError
// "This conversation could not be opened." for a bad chat id; the call function's own errors pass
// through unchanged.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"

class QWidget;

class OrvoSocialCollaboration : public QObject {
  Q_OBJECT
 public:
  using Json = nlohmann::ordered_json;
  // Calls one cloud function with its data map; answers the function's result.
  using CallFunction = std::function<QCoro::Task<Json>(QString functionName, Json data)>;
  // Opens and verifies a private conversation page; completes when that page is closed.
  using OpenConversationFunction = std::function<QCoro::Task<void>(QWidget* context, QString chatId)>;
  using CurrentUidFunction = std::function<std::optional<QString>()>;

  // All three are required; ownerUid is the current uid at construction.
  OrvoSocialCollaboration(CallFunction call, OpenConversationFunction openConversation,
                          CurrentUidFunction currentUid, QObject* parent = nullptr);
  ~OrvoSocialCollaboration() override;

  const std::optional<QString>& ownerUid() const { return ownerUid_; }
  bool isClosed() const { return closed_; }
  // Not closed, an owner, and the current uid equals it.
  bool isCurrent() const;
  bool canOpenConversation() const { return isCurrent(); }
  bool hasUnread() const;
  bool hasCalendarUpdates() const;
  // The first inbox page (empty while not current).
  QList<Json> items() const;
  // The cursor of the page after the snapshot, exactly as received; null when there is none.
  Json nextCursor() const;

  // One call of orvoSocialCalendar (the map must hold "operation"); "respond" and "seenUpdates"
  // replies move the calendar-updates flag.
  QCoro::Task<Json> calendar(Json request);
  // One "list" call of orvoSocialInbox; changes no state. A null cursor asks for the first page.
  QCoro::Task<Json> inboxPage(Json cursor);
  // Reloads the first inbox page into the snapshot; concurrent callers share one request.
  QCoro::Task<void> refreshInbox();
  QCoro::Task<void> markSeen(QStringList ids);
  QCoro::Task<void> send(QString chatId, QString text, bool isPrayer);
  QCoro::Task<void> openConversation(QWidget* context, QString chatId);
  // Ends the binding for good: empties the snapshot, clears both flags, notifies once.
  void close();

  // The local calendar date as YYYY-MM-DD (year padded to four digits).
  static QString dateKey(const QDate& date);
  // YYYY-MM.
  static QString monthKey(const QDate& date);
  // 24 bytes from the secure random source as 48 lowercase hexadecimal characters.
  static QString newRequestId();
  // 1 to 128 characters: a letter, digit, "_" or "-", then letters, digits, ".", "_" or "-".
  static bool validChatId(const QString& chatId);

 Q_SIGNALS:
  // The snapshot or a flag changed, or the service was closed.
  void changed();

 private:
  QCoro::Task<Json> call(QString functionName, Json data);
  QCoro::Task<void> refresh();
  void check() const;

  CallFunction call_;
  OpenConversationFunction openConversation_;
  CurrentUidFunction currentUid_;
  std::optional<QString> ownerUid_;
  bool closed_ = false;
  bool unread_ = false;
  bool calendarUpdates_ = false;
  qint64 updateRevision_ = 0;
  QList<Json> items_;
  std::unique_ptr<Json> nextCursor_;  // null object when there is no further page
  std::optional<OrvoCompletion<void>> refreshing_;
};
