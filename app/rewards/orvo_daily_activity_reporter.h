// The app-wide activity reporter: measures active use of the whole system for the signed-in
// account, keeps that account's usage timeline on disk, reports activity to the backend's
// "observeOrvoDailyActivity" function and publishes the day's reward progress it answers.
//
// Input opens a 15 s active window; a press reports at once, a stream of moves only its first
// move after a pause; the 10 s heartbeat reports while active, and the end of a window reports
// active and then inactive. One request is in flight at a time; what is queued meanwhile
// collapses to the latest. Each account switch starts afresh: the old timeline is saved to its
// own file, the new one restored from the new account's file, and late replies are dropped.
// Usage-file writes are chained and never start before the owner's file has been read.
#pragma once

#include <QtCore/QString>
#include <memory>
#include <optional>

#include "app/common/orvo_completion.h"
#include "app/ports/orvo_root_ports.h"

class OrvoClock;
class OrvoClockTimer;
class OrvoUsageTimeline;

class OrvoDailyActivityReporter : public OrvoDailyActivityReporterPort {
  Q_OBJECT
 public:
  static constexpr const char kFunction[] = "observeOrvoDailyActivity";
  static constexpr const char kNotice[] = "Usage is tracked on this phone. Ring progress could not be confirmed.";
  // The owner while an account is signed in without a uid.
  static constexpr const char kSignedInOwner[] = "signed-in";

  // Starts the 1 s display tick and the 10 s heartbeat at once.
  explicit OrvoDailyActivityReporter(OrvoDailyActivityReporterInputs inputs, OrvoClock* clock = nullptr,
                                     QObject* parent = nullptr);
  ~OrvoDailyActivityReporter() override;

  void observeAuthentication() override;
  void setEnabled(bool resumed, bool inactive) override;
  void observePointer(bool continuous = false, bool nativeSurface = false) override;
  void dispose() override;

  std::optional<OrvoDailyRewardProgress> value() const override { return value_; }
  std::optional<QString> progressNotice() const override { return progressNotice_; }
  const OrvoUsageTimelineReader& timeline() const override;

  // Whose use is recorded: a uid, kSignedInOwner, or none.
  const std::optional<QString>& owner() const { return owner_; }
  // Completes once the usage-file reads and writes asked for so far have finished.
  QCoro::Task<void> settled() const;

 private:
  bool signedIn() const;
  std::optional<QString> currentOwner() const;
  void notify();
  void displayTick();
  void heartbeat();
  void activeWindowEnded();
  void persistUsage(bool force = false);
  void queueObservation(bool active);
  void send(bool active);
  QCoro::Task<void> awaitReply(QCoro::Task<nlohmann::ordered_json> call, std::optional<QString> owner, int generation);
  void finishSend();

  OrvoDailyActivityReporterInputs inputs_;
  OrvoClock& clock_;
  std::shared_ptr<OrvoUsageTimeline> timeline_;
  std::optional<OrvoDailyRewardProgress> value_;
  std::optional<QString> owner_;
  int generation_ = 0;
  OrvoCompletion<void> restored_ = OrvoCompletion<void>::completed();
  OrvoCompletion<void> writes_ = OrvoCompletion<void>::completed();
  // On the monotonic clock, so a wall clock set back does not hold saves off.
  std::optional<qint64> lastPersistedAt_;
  std::optional<QString> progressNotice_;
  OrvoClockTimer* displayTimer_;
  OrvoClockTimer* heartbeatTimer_;
  OrvoClockTimer* idleTimer_;
  bool enabled_ = true;
  bool inactive_ = false;
  bool active_ = false;
  bool lastQueuedActive_ = false;
  bool sending_ = false;
  std::optional<bool> nextActive_;
  bool stopPending_ = false;
  bool disposed_ = false;
};
