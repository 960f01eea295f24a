// The Zizerod Shop: a planning page for a purchase before anything is bought. Zizerod Products
// turns a six-question brief into meaning keywords, Zizerod Recommendations shows the day's
// twenty keywords, and Walmart keeps a local plan, an account form that lives only on screen and
// the hand-offs to the retailer's official website. Nothing typed here is stored or sent: every
// submitted text passes the privacy guard, and the only thing that leaves the page is a hand-off
// address the policy approved, given to the home to open.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <optional>

#include "app/common/orvo_clock.h"
#include "app/ports/orvo_program_pages.h"
#include "app/trinity/trinity_shop_plan.h"

class OrvoButton;
class OrvoChip;
class OrvoExpandableRow;
class OrvoWrap;
class OrvoText;
class OrvoTextField;
class QScrollArea;
class QVBoxLayout;

class OrvoTrinityShopPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWidth = 760;
  static constexpr int kBriefFields = 6;

  // `clock` (the system's when null) gives the day of the daily keywords and the plan's stamps.
  explicit OrvoTrinityShopPage(OrvoTrinityShopPageInputs inputs, OrvoClock* clock = nullptr, QWidget* parent = nullptr);
  ~OrvoTrinityShopPage() override;

  TrinityShopTab selectedTab() const { return tab_; }
  void selectTab(TrinityShopTab tab);
  const QString& accountScope() const { return accountScope_; }
  // A new account: the keywords, the brief and the message go; the plan and its fields stay.
  void setAccountScope(const QString& scope);

  const TrinityShopPlan& plan() const { return plan_; }
  const QStringList& meaningKeywords() const { return keywords_; }
  const std::optional<QString>& message() const { return message_; }
  // The keywords the Recommendations panel shows now.
  const QStringList& dailyKeywords() const { return daily_; }
  bool isWideLayout() const { return wide_.value_or(false); }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* products();
  QWidget* recommendations();
  QWidget* walmart();
  OrvoTextField* field(const QString& label, const QString& key);
  OrvoButton* handoffButton(const QString& name, const QString& kind, const QString& key);
  void applyLayout();

  void prepareBrief();
  QString productBrief() const;
  void runRecommendation(const QString& brief);
  void addPlanItem();
  void open(const QString& kind);
  void invalidateBrief();

  void setMessage(std::optional<QString> message);
  void setKeywords(QStringList keywords);
  void showPlan();
  void refreshDaily();
  void scheduleMidnight();
  void setAccountFormOpen(bool open);

  OrvoTrinityShopPageInputs inputs_;
  OrvoClock* clock_;
  QString accountScope_;
  TrinityShopTab tab_;
  TrinityShopPlan plan_ = TrinityShopPlan::empty();
  QStringList keywords_;
  QStringList daily_;
  std::optional<QString> message_;
  bool closing_ = false;
  std::optional<bool> wide_;

  // Kept across layout changes; the wrappers around them are made anew.
  QWidget* covenant_ = nullptr;
  QWidget* tabs_ = nullptr;
  QWidget* panels_ = nullptr;
  OrvoText* messageLine_ = nullptr;
  QWidget* body_ = nullptr;
  QScrollArea* scroll_ = nullptr;

  QList<OrvoChip*> tabChips_;
  QList<QWidget*> panelWidgets_;
  QList<OrvoTextField*> briefFields_;
  OrvoWrap* keywordChips_ = nullptr;
  QWidget* keywordArea_ = nullptr;
  OrvoWrap* dailyChips_ = nullptr;
  OrvoText* dailyFailure_ = nullptr;
  QVBoxLayout* planRows_ = nullptr;
  OrvoTextField* planItem_ = nullptr;
  OrvoTextField* planQuantity_ = nullptr;
  OrvoExpandableRow* accountSection_ = nullptr;
  QList<QPointer<OrvoTextField>> accountFields_;
  std::optional<OrvoClock::TimerId> midnightTimer_;
};
