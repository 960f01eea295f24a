// The Walmart workspace's local draft: the search text, the chosen section and the step of the
// simulated delivery, kept per account in the preference store; and the simulated parcels.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"

class OrvoPreferences;

enum class WalmartTab { shop, cart, orders, help, account };

const QList<WalmartTab>& walmartTabs();
QString walmartTabName(WalmartTab tab);
std::optional<WalmartTab> walmartTabNamed(const QString& name);

// The draft; building one that breaks a rule throws OrvoFormatError "Invalid Walmart workspace.".
class WalmartWorkspace {
 public:
  static constexpr int kMaxQuery = 256;
  static constexpr int kDemoSteps = 5;

  // A query of at most 256 UTF-16 units without control characters, a step 0 to 4.
  explicit WalmartWorkspace(QString query = QString(), WalmartTab tab = WalmartTab::shop, int demoStep = 0);

  // {"version":1,"query","tab","demoStep"}
  OrvoJson toJson() const;
  // Exactly those four members with "version" 1; anything else is refused as the builder refuses.
  static WalmartWorkspace fromJson(const OrvoJson& value);

  const QString& query() const { return query_; }
  WalmartTab tab() const { return tab_; }
  int demoStep() const { return demoStep_; }
  bool operator==(const WalmartWorkspace&) const = default;

 private:
  QString query_;
  WalmartTab tab_;
  int demoStep_;
};

// The draft of one account scope under "orvo.walmart.v1." + the SHA-256 of the scope. Operations
// run one after another (a failed one does not stop the next). A stored draft that cannot be read
// locks saving until a reset succeeds, so nothing overwrites it unseen.
class WalmartStore {
 public:
  static constexpr qsizetype kMaxStoredBytes = 16384;

  // The scope is 1 to 128 UTF-16 units without control characters, else OrvoArgumentError "A
  // bounded account scope is required.". Without `preferences` the process-wide store.
  explicit WalmartStore(QString accountScope, OrvoPreferences* preferences = nullptr);

  const QString& storageKey() const;
  bool isUnreadable() const;
  // An operation on this scope's draft is queued or running (from any store).
  bool isBusy() const;

  // The stored draft, or the default one when none is stored; OrvoStateError "Saved Walmart
  // workspace could not be read." (and the store becomes unreadable).
  QCoro::Task<WalmartWorkspace> load();
  // OrvoStateError "Reset the unreadable workspace before saving." or "Workspace could not be saved.".
  QCoro::Task<void> save(WalmartWorkspace workspace);
  // Removes the draft and makes the store readable; OrvoStateError "Workspace could not be reset.".
  QCoro::Task<void> reset();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct WalmartParcel {
  QString id;
  QString status;
  bool operator==(const WalmartParcel&) const = default;
};

struct WalmartDemo {
  // The two simulated parcels at a step 0 to 4 (else OrvoArgumentError): package 1 at the step's
  // status, package 2 one step behind.
  static QList<WalmartParcel> timeline(int demoStep);
};
