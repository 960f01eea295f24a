// The services of other subsystems the root component uses, one interface each with exactly the
// operations it calls. The subsystem that owns the real service implements its interface and
// fills its slot of OrvoRootNeighbours (orvo_shell_registry.h) from its orvoRegister… call.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/ports/orvo_native_apps_port.h"
#include "app/toolkit/orvo_scope.h"

// Writing correction: the shared adaptive text engine and the shared presence each follow the
// signed-in account (none when signed out).
class OrvoVavuRuvezOwnerPort {
 public:
  virtual ~OrvoVavuRuvezOwnerPort();
  virtual void bindOwner(const std::optional<QString>& uid) = 0;
};

// Writing correction: the host around the whole app. The root gives it its child with setChild.
class OrvoVavuRuvezHostPort : public OrvoScopeWidget {
  Q_OBJECT
 public:
  using OrvoScopeWidget::OrvoScopeWidget;
  ~OrvoVavuRuvezHostPort() override;
  // Called again whenever the platform's reduce-motion setting or the awake flag may have changed.
  virtual void setFlags(bool reducedMotion, bool awake) = 0;
};

// The shared journal: lock ends the unlock period and drops what is loaded (never fails);
// refreshUnlockState locks an expired unlock and answers whether it is still unlocked.
class OrvoJournalLockPort {
 public:
  virtual ~OrvoJournalLockPort();
  virtual void lock() = 0;
  virtual bool refreshUnlockState() = 0;
};

// A finished conversation on its way into the journal: source is "god", "jesus", "livingWord" or
// "bible"; text is the heading, a blank line, then the messages separated by blank lines.
struct OrvoJournalDraft {
  QString source;
  QString text;
};

// What the persona chat pane saves through: saveConversation while isUnlocked holds; otherwise it
// opens the journal page (OrvoSimpleJournalInputs) with the draft, which saves it once the code is
// accepted. saveConversation fails when the journal is locked or the source is not one of the four.
class OrvoJournalSavePort {
 public:
  virtual ~OrvoJournalSavePort();
  virtual bool isUnlocked() const = 0;
  virtual QCoro::Task<void> saveConversation(QString source, QString text) = 0;
};

// The journal screen as a page: onBack leaves it; with a draft, onDraftSaved runs once the draft
// is saved (the chat pane closes its page with true there, and with false from onBack).
struct OrvoSimpleJournalInputs {
  std::function<void()> onBack;
  std::optional<OrvoJournalDraft> draft;
  std::function<void()> onDraftSaved;
};

// What the root gives the app-wide activity reporter at creation, in this order.
struct OrvoDailyActivityReporterInputs {
  // Calls a cloud function as the signed-in account; fails when nobody is signed in.
  std::function<QCoro::Task<nlohmann::ordered_json>(QString name, nlohmann::ordered_json data)> cloudCall;
  std::function<std::optional<QString>()> uid;
  std::function<bool()> signedIn;
  // The usage file of a uid, or none when there is no home folder.
  std::function<std::optional<QString>(const QString& uid)> usageFile;
};

// The day's reward progress as the backend last reported it; every figure lies in 0..2^53 - 1.
struct OrvoDailyRewardProgress {
  qint64 activeMilliseconds = 0;
  qint64 goalMilliseconds = 1;
  qint64 ringCount = 0;
  qint64 rewardLevel = 0;
  qint64 maxRewardLevel = 0;
  bool dailyClaimed = false;
  bool operator==(const OrvoDailyRewardProgress&) const = default;
};

// One stretch of active use, in microseconds since the epoch (kept and shown in local time).
struct OrvoUsageInterval {
  qint64 start = 0;
  qint64 end = 0;
  bool operator==(const OrvoUsageInterval&) const = default;
};

// What readers see of the current account's usage timeline.
class OrvoUsageTimelineReader {
 public:
  virtual ~OrvoUsageTimelineReader();
  // Sorted by start, merged where they touch, the open stretch included up to now.
  virtual QList<OrvoUsageInterval> intervals() const = 0;
  // Active milliseconds since local midnight.
  virtual qint64 todayMilliseconds() const = 0;
  virtual bool isActive() const = 0;
};

// The app-wide activity reporter. The root creates it, feeds it and disposes it; the home hands it
// on to the rewards pages, which listen to changed() and read the value, the notice and the
// timeline (ask for timeline() again after every change: an account switch replaces it).
class OrvoDailyActivityReporterPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~OrvoDailyActivityReporterPort() override;
  virtual void observeAuthentication() = 0;
  virtual void setEnabled(bool foreground, bool inactive) = 0;
  virtual void observePointer(bool continuous = false, bool nativeSurface = false) = 0;
  // Stops the timers and saves the timeline.
  virtual void dispose() = 0;

  virtual std::optional<OrvoDailyRewardProgress> value() const = 0;
  // Set after an observation failed; cleared by the next reply and at an account switch.
  virtual std::optional<QString> progressNotice() const = 0;
  virtual const OrvoUsageTimelineReader& timeline() const = 0;

 Q_SIGNALS:
  void changed();
};

// What the root gives the starting provision at creation.
struct OrvoStartingProvisionInputs {
  // (uid, function name, data): refuses unless that uid is the signed-in one for the whole call.
  std::function<QCoro::Task<nlohmann::ordered_json>(QString uid, QString name, nlohmann::ordered_json data)>
      callAuthenticatedForUid;
  std::function<std::optional<QString>()> uid;
};

class OrvoStartingProvisionPort {
 public:
  virtual ~OrvoStartingProvisionPort();
  // Provisions a uid once per run; failures are its own. Completes when done.
  virtual QCoro::Task<void> observeAuthentication() = 0;
};
