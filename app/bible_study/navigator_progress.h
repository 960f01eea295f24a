// Time actively spent studying, and the study rank it earns, per account (or the device's
// signed-out profile). Every interaction opens or extends a 15-second activity window; a 1-second
// timer moves the elapsed part of the window into the total while it is open. The total is one
// small JSON record in the preference store; writes to it are chained.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/ports/orvo_program_pages.h"

class OrvoClock;
class OrvoClockTimer;
class OrvoPreferences;

class NavigatorProgress : public QObject, public OrvoNavigatorProgressPort {
  Q_OBJECT
 public:
  using OwnerGetter = std::function<QString()>;
  static constexpr qint64 kMaxMilliseconds = 3153600000000;  // 36,500 days

  // Reads the owner's record. Throws OrvoFormatError "Didedevad progress is invalid." for a stored
  // record that is not valid (or a store that cannot be read) and OrvoStateError "Didedevad
  // account changed." when ownerGetter no longer answers owner once the record is read.
  static QCoro::Task<std::shared_ptr<NavigatorProgress>> open(OwnerGetter ownerGetter, QString owner,
                                                              OrvoPreferences& preferences, OrvoClock& clock);
  // "navigator.progress.v1." + SHA-256 hex of "account:" + owner (untrimmed), or of "device:signed-out".
  static QString preferenceKeyFor(const QString& owner);

  ~NavigatorProgress() override;

  const QString& owner() const { return owner_; }
  qint64 milliseconds() const { return milliseconds_; }
  qint64 clicks() const { return clicks_; }
  bool isActive() const { return activeUntil_.has_value(); }
  bool isDisposed() const { return disposed_; }

  void observeInteraction() override;
  // Settles the open window up to now and saves; the save's failure reaches the caller.
  QCoro::Task<void> flush();
  // Settles, closes the window, stops the timer and saves (a failed save is ignored).
  void stop();
  void dispose();

  QString rank() const { return rankForHours(hours()); }
  std::optional<int> nextHours() const;
  double fraction() const;
  double hours() const { return double(milliseconds_) / 3600000.0; }

  static QString rankForHours(double hours);
  static const QList<int>& thresholds();  // 125, 250, 500, 1000
  static const QStringList& ranks();      // one more than the thresholds

 Q_SIGNALS:
  void changed();

 private:
  NavigatorProgress(OwnerGetter ownerGetter, QString owner, OrvoPreferences& preferences, OrvoClock& clock,
                    qint64 milliseconds, qint64 clicks);
  bool isCurrent() const;
  void settle(qint64 nowMicros);
  void tick();
  OrvoCompletion<void> save();
  void cancelTimer();

  QString owner_;
  OwnerGetter ownerGetter_;
  OrvoPreferences& preferences_;
  OrvoClock& clock_;
  QString preferenceKey_;
  qint64 milliseconds_ = 0;
  qint64 clicks_ = 0;
  std::optional<qint64> activeSince_;
  std::optional<qint64> activeUntil_;
  OrvoClockTimer* timer_ = nullptr;
  OrvoCompletion<void> saveChain_ = OrvoCompletion<void>::completed();
  bool disposed_ = false;
};
