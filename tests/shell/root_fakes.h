// Stand-ins for the root's neighbours: every call lands in one shared log, in call order.
#pragma once

#include <QtCore/QStringList>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/device/orvo_device_controller.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_navigator.h"

namespace orvo::test {

using CallLog = QStringList;

// Gives a missing uid a visible word, so that binding no owner reads as bindOwner(none) in an
// expected log.
inline QString uidText(const std::optional<QString>& uid) { return uid ? *uid : QStringLiteral("none"); }

class FakeOwner : public OrvoVavuRuvezOwnerPort {
 public:
  FakeOwner(CallLog& log, QString name) : log_(log), name_(std::move(name)) {}
  void bindOwner(const std::optional<QString>& uid) override { log_ << name_ + ".bindOwner(" + uidText(uid) + ")"; }

 private:
  // Borrowed, so the log must outlive the fake; entries are still written while the root is being
  // torn down.
  CallLog& log_;
  QString name_;
};

class FakeJournal : public OrvoJournalLockPort {
 public:
  explicit FakeJournal(CallLog& log) : log_(log) {}
  void lock() override { log_ << "journal.lock"; }
  bool refreshUnlockState() override {
    log_ << "journal.refreshUnlockState";
    return false;
  }

 private:
  CallLog& log_;
};

class FakeReporter : public OrvoDailyActivityReporterPort {
 public:
  // The parameter hides the member of the same name, so the move takes from the parameter. The
  // member is declared last and is therefore initialised after log_ and timeline_.
  FakeReporter(CallLog& log, OrvoDailyActivityReporterInputs inputs) : log_(log), inputs(std::move(inputs)) {}
  void observeAuthentication() override { log_ << "reporter.observeAuthentication"; }
  void setEnabled(bool foreground, bool inactive) override {
    // QString::arg writes a bool as 0 or 1, so setEnabled(true, false) is logged as
    // "reporter.setEnabled(1,0)".
    log_ << QStringLiteral("reporter.setEnabled(%1,%2)").arg(foreground).arg(inactive);
  }
  void observePointer(bool continuous, bool nativeSurface) override {
    log_ << QStringLiteral("reporter.observePointer(%1,%2)").arg(continuous).arg(nativeSurface);
  }
  void dispose() override { log_ << "reporter.dispose"; }
  std::optional<OrvoDailyRewardProgress> value() const override { return std::nullopt; }
  std::optional<QString> progressNotice() const override { return std::nullopt; }
  // Hands out a reference to a member, so it is valid only as long as this reporter.
  const OrvoUsageTimelineReader& timeline() const override { return timeline_; }

 private:
  struct NoTimeline : OrvoUsageTimelineReader {
    QList<OrvoUsageInterval> intervals() const override { return {}; }
    qint64 todayMilliseconds() const override { return 0; }
    bool isActive() const override { return false; }
  };
  CallLog& log_;
  NoTimeline timeline_;

 public:
  // Public so that a test can call the callbacks the root passed in, such as usageFile and
  // cloudCall.
  OrvoDailyActivityReporterInputs inputs;
};

class FakeProvision : public OrvoStartingProvisionPort {
 public:
  explicit FakeProvision(CallLog& log) : log_(log) {}
  // There is no co_await here, so the task is finished as soon as the call returns.
  QCoro::Task<void> observeAuthentication() override {
    log_ << "provision.observeAuthentication";
    co_return;
  }

 private:
  CallLog& log_;
};

class FakeNavigationObserver : public OrvoNavigatorObserver {
 public:
  explicit FakeNavigationObserver(CallLog& log) : log_(log) {}
  // Logs only the pushed route's name; the route below it is ignored.
  void didPush(OrvoRoute* route, OrvoRoute*) override { log_ << "vavuRuvez.didPush(" + route->name() + ")"; }

 private:
  CallLog& log_;
};

class FakeVavuRuvezHost : public OrvoVavuRuvezHostPort {
 public:
  explicit FakeVavuRuvezHost(CallLog& log) : log_(log) {}
  void setFlags(bool reducedMotion, bool awake) override {
    log_ << QStringLiteral("host.setFlags(%1,%2)").arg(reducedMotion).arg(awake);
  }

 private:
  CallLog& log_;
};

// A device that reports a volume, takes a second of its clock for each read and logs every call.
class FakeDevice : public OrvoDeviceController {
 public:
  FakeDevice(CallLog& log, OrvoClock& clock) : log_(log), clock_(clock) {}
  // Shared by read and setVolume: a read reports what the last setVolume stored, so steps of 5
  // from here give 55, 60 and 65.
  int volume = 50;
  bool failReads = false;
  QCoro::Task<OrvoDeviceSnapshot> read() override;
  QCoro::Task<OrvoDeviceOperation> setVolume(int percent) override;
  QCoro::Task<OrvoDeviceOperation> sleep() override { return operation("sleep"); }
  QCoro::Task<OrvoDeviceOperation> powerOff() override { return operation("powerOff"); }
  QCoro::Task<OrvoDeviceOperation> restart() override { return operation("restart"); }

 private:
  // The common end of sleep, powerOff and restart. It logs the name and refuses, which gives tests
  // the sentence "refused" to look for on screen.
  QCoro::Task<OrvoDeviceOperation> operation(QString name);
  CallLog& log_;
  // Must be the clock the test advances, because a read stays suspended until it has moved one
  // second.
  OrvoClock& clock_;
};

}  // namespace orvo::test
