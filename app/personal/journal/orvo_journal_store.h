// The private journal: one encrypted vault beside a per-device key, opened with a four-digit PIN
// for a session that locks itself after the unlock period. Everything runs on the UI thread but
// the cipher; queued operations run one at a time, and lock() voids every one already called.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_environment.h"
#include "app/personal/journal/orvo_journal_crypto.h"

struct OrvoJournalEntry {
  QString id;
  QString text;
  QString source;  // "note", "god", "jesus", "livingWord" or "bible"
  QString createdAt;
  QString updatedAt;
  // The first line, trimmed.
  QString title() const;
  bool operator==(const OrvoJournalEntry&) const = default;
};

enum class OrvoJournalUnlockPeriod { tenMinutes, twentyMinutes, thirtyMinutes, oneHour, untilLocked };
QString orvoJournalUnlockPeriodLabel(OrvoJournalUnlockPeriod period);
// The period's length; none for untilLocked.
std::optional<qint64> orvoJournalUnlockPeriodMicros(OrvoJournalUnlockPeriod period);

class OrvoJournalStore : public QObject {
  Q_OBJECT
 public:
  OrvoJournalStore(QString directory, OrvoClock& clock);
  ~OrvoJournalStore() override;

  // The process's store on HOME + "/.local/share/orvo/journal"; OrvoStateError "An absolute HOME
  // directory is required for the journal." without an absolute HOME.
  static OrvoJournalStore& shared();
  // The journal folder of one environment (already through orvoDesktopEnvironment).
  static QString directoryFor(const OrvoEnvironmentMap& environment);

  const QString& directory() const { return directory_; }
  const QList<OrvoJournalEntry>& entries() const { return entries_; }
  bool isUnlocked() const { return pin_.has_value() && !key_.empty(); }
  OrvoJournalUnlockPeriod period() const { return period_; }

  QCoro::Task<bool> exists();
  QCoro::Task<void> restoreUnlockPeriod();
  bool refreshUnlockState();
  QCoro::Task<void> setup(QString pin);
  QCoro::Task<void> unlock(QString pin);
  void lock();
  QCoro::Task<void> saveConversation(QString source, QString text);
  QCoro::Task<void> saveNote(QString text, std::optional<QString> entryId = std::nullopt);

 Q_SIGNALS:
  // True when a session begins, false when an open session is locked (delivered at once).
  void unlockStates(bool unlocked);

 private:
  struct Turn;
  struct TurnAwaiter;
  void release();
  void checkSession(quint64 generation) const;
  void beginUnlockSession();
  QString path(const char* name) const;
  void protectDirectory(bool create);
  OrvoJournalSecret readKey();
  void requireMatchingKey(const OrvoJournalSecret& key);
  OrvoJournalSecret makeKey();
  QCoro::Task<void> write(QList<OrvoJournalEntry> entries, QString pin, OrvoJournalSecret key, quint64 generation);
  QCoro::Task<void> save(QString source, QString text, std::optional<QString> entryId);

  QString directory_;
  OrvoClock& clock_;
  OrvoJournalUnlockPeriod period_ = OrvoJournalUnlockPeriod::tenMinutes;
  bool periodRestored_ = false;
  std::optional<qint64> sessionStart_;
  std::optional<OrvoClock::TimerId> autoLock_;
  QList<OrvoJournalEntry> entries_;
  std::optional<QString> pin_;
  OrvoJournalSecret key_;
  quint64 generation_ = 0;
  int failuresInARow_ = 0;
  bool running_ = false;
  QList<std::function<void()>> waiting_;
};
