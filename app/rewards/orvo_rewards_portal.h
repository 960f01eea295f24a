// The Rewards portal: the Ring balance, the reward level and its ceiling, the active time still
// needed for the next package, the altar level, today's usage clock and shortcuts to the inventory,
// the offering and the store. OrvoConnectedRewardsPage loads the base figures once (and on
// refresh) and lays the activity reporter's live progress over them at every change.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_root_ports.h"
#include "app/rewards/orvo_rewards_clock.h"
#include "app/rewards/orvo_rewards_portal_service.h"

class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoText;
class QStackedLayout;
class QVBoxLayout;

struct OrvoRewardsPortalInputs {
  OrvoRewardsPortalSnapshot snapshot;
  std::function<void()> openStore;
  std::function<void()> openInventory;
  std::function<void()> openOffering;
  std::function<void()> refresh;
  bool busy = false;
  QList<OrvoUsageInterval> intervals;
  bool timelineActive = false;
  std::optional<QString> progressNotice;
};

class OrvoRewardsPortal : public QWidget {
  Q_OBJECT
 public:
  // The clock gives the time the usage clock shows and runs its 1 s tick (null: the system clock).
  explicit OrvoRewardsPortal(OrvoClock* clock = nullptr, QWidget* parent = nullptr);
  ~OrvoRewardsPortal() override;

  void setInputs(OrvoRewardsPortalInputs inputs);
  bool isTicking() const;
  OrvoRewardsClockView* clockView() const { return clock_; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void syncClock();
  void setNow();
  void repaintClock();
  void restyle();
  void showInformation();
  OrvoText* addCard(QVBoxLayout* column, const QString& objectName, const QString& title);

  OrvoClock& time_;
  OrvoClockTimer* tick_;
  qint64 nowMicros_;
  OrvoRewardsPortalInputs inputs_;
  OrvoButton* refresh_;
  OrvoButton* info_;
  OrvoRewardsClockView* clock_;
  OrvoText* legend_;
  OrvoText* countingTitle_ = nullptr;
  OrvoText* counting_;
  OrvoText* notice_;
  OrvoText* package_;
  OrvoText* interval_;
  OrvoText* level_;
  OrvoText* next_;
  OrvoText* available_;
  OrvoText* earned_;
  OrvoText* altar_;
  OrvoText* quenmar_;
  QList<OrvoButton*> shortcuts_;
};

class OrvoConnectedRewardsPage : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoConnectedRewardsPage(OrvoConnectedRewardsPageInputs inputs, OrvoClock* clock = nullptr,
                                    QWidget* parent = nullptr);
  ~OrvoConnectedRewardsPage() override;

  // Starts a load unless one runs; the shown result stays until it ends.
  void refresh();
  bool isBusy() const { return busy_; }
  OrvoRewardsPortal* portal() const { return portal_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> load();
  void render();

  OrvoConnectedRewardsPageInputs inputs_;
  OrvoRewardsPortalService service_;
  std::optional<OrvoRewardsPortalSnapshot> base_;
  bool started_ = false;
  bool loaded_ = false;
  bool busy_ = false;
  quint64 generation_ = 0;
  QStackedLayout* pages_;
  QWidget* loading_;
  QWidget* failed_;
  OrvoButton* failedRefresh_;
  OrvoRewardsPortal* portal_;
};
