// The Walmart workspace: a small local draft per account (the search text, the section and the
// step of a simulated delivery), the five sections Shop, Cart, Orders, Help and Account, and, with
// a live Walmart session, the streamed retailer page with search, item selection, verified cart
// changes and the retailer's sign-in steps in native fields. The retailer password and code are
// read and cleared at once, go only into the action that needs them, and are cleared again when
// the app leaves the foreground; they never enter the draft. Every result is applied only while
// the page is still shown and still the current account's.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "app/common/orvo_clock.h"
#include "app/ports/orvo_program_pages.h"
#include "app/trinity/walmart_workspace.h"

class OrvoButton;
class OrvoChip;
class OrvoLinearProgress;
class OrvoPlatformSettings;
class OrvoPreferences;
class OrvoSwitch;
class OrvoText;
class OrvoTextField;
class QStackedLayout;
class QVBoxLayout;
class TrinityBrowserController;
class WalmartLiveArea;
class WalmartSession;

struct OrvoWalmartPageOptions {
  WalmartSession* session = nullptr;          // none in this system; the page closes it when it goes
  OrvoPreferences* preferences = nullptr;     // the process's store when none
  OrvoPlatformSettings* platform = nullptr;   // the app's lifecycle; the process's when none
  OrvoClock* clock = nullptr;                 // long presses on the live area; the system's when none
};

class OrvoWalmartPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLiveAreaHeight = 440;
  static constexpr int kMaxDescription = 8192;

  // Throws OrvoArgumentError when the account scope is not a bounded one.
  explicit OrvoWalmartPage(OrvoWalmartPageInputs inputs, OrvoWalmartPageOptions options = {}, QWidget* parent = nullptr);
  ~OrvoWalmartPage() override;

  bool isOwned() const;
  // Owned, loaded, not checking, and the session (if any) not busy.
  bool isWorkEnabled() const;
  bool isLoading() const { return loading_; }
  bool isChecking() const { return checking_; }
  bool demoTracking() const { return demo_; }
  bool isForeground() const { return foreground_; }
  // The live area can be seen: in the foreground, and not the simulated tracking of Orders.
  bool isLiveAreaVisible() const;
  const WalmartWorkspace& currentWorkspace() const { return workspace_; }
  const std::optional<QString>& status() const { return status_; }
  WalmartStore& store() { return store_; }
  WalmartSession* session() const;

 private:
  TrinityBrowserController* browser() const;
  void build();
  QWidget* header();
  QWidget* shopSection();
  QWidget* cartSection();
  QWidget* ordersSection();
  QWidget* accountPanel();
  QWidget* signInSteps();
  OrvoButton* button(const QString& label, std::function<void()> action, bool filled = false);
  void refresh();

  QCoro::Task<void> restore();
  void save();
  void visibility(bool reobserve = false);
  void lifecycleChanged(bool resumed);
  void identity();
  void sessionChanged();
  void tab(WalmartTab tab);
  void search(const std::optional<QString>& chip = std::nullopt);
  // Runs a cart or item check with the page's checking flag; its failure becomes `failure`.
  QCoro::Task<void> check(std::function<QCoro::Task<void>(QPointer<TrinityBrowserController>)> work, QString failure);
  QCoro::Task<void> cart();
  QCoro::Task<void> quantity();
  QCoro::Task<void> description();
  QCoro::Task<void> select(double x, double y);
  void scroll(double dx, double dy);
  void login();
  void submitSecret(bool code);
  void setDemo(bool on);
  void advanceDemo();
  QCoro::Task<void> forget();
  QCoro::Task<void> resetDraft();
  void act(const QString& kind, OrvoJson payload);
  OrvoJson challenge() const;
  void clearSignInFields();
  bool shownAndOwned() const;

  OrvoWalmartPageInputs inputs_;
  QPointer<WalmartSession> session_;
  OrvoPlatformSettings* platform_;
  OrvoClock* clock_;
  WalmartStore store_;
  WalmartWorkspace workspace_;
  bool loading_ = true;
  bool demo_ = false;
  bool checking_ = false;
  bool foreground_ = true;
  bool closing_ = false;
  std::optional<QString> status_;

  QStackedLayout* stack_ = nullptr;
  QWidget* notOwned_ = nullptr;
  QWidget* loadingView_ = nullptr;
  QWidget* list_ = nullptr;
  OrvoText* guidance_ = nullptr;
  QList<OrvoChip*> tabChips_;
  OrvoText* statusLine_ = nullptr;
  OrvoLinearProgress* busyBar_ = nullptr;
  OrvoText* checkingLine_ = nullptr;
  OrvoText* unsupportedStep_ = nullptr;
  QWidget* humanCheck_ = nullptr;
  OrvoButton* humanDone_ = nullptr;
  QWidget* shop_ = nullptr;
  QWidget* cart_ = nullptr;
  QWidget* orders_ = nullptr;
  QWidget* account_ = nullptr;
  QWidget* help_ = nullptr;
  OrvoTextField* query_ = nullptr;
  OrvoButton* searchButton_ = nullptr;
  QList<OrvoChip*> suggestions_;
  OrvoButton* descriptionButton_ = nullptr;
  OrvoButton* quantityButton_ = nullptr;
  OrvoButton* reviewCart_ = nullptr;
  OrvoButton* prepareCheckout_ = nullptr;
  OrvoSwitch* demoSwitch_ = nullptr;
  QWidget* demoList_ = nullptr;
  QVBoxLayout* parcels_ = nullptr;
  QWidget* identifierStep_ = nullptr;
  QWidget* methodStep_ = nullptr;
  OrvoButton* usePassword_ = nullptr;
  QWidget* passwordStep_ = nullptr;
  QWidget* codeStep_ = nullptr;
  OrvoText* secretNote_ = nullptr;
  OrvoTextField* identifier_ = nullptr;
  OrvoTextField* password_ = nullptr;
  OrvoTextField* code_ = nullptr;
  QList<OrvoButton*> sessionButtons_;  // usable when enabled and a session exists
  WalmartLiveArea* live_ = nullptr;
  OrvoText* livePlaceholder_ = nullptr;
};
