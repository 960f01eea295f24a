// The giving account page: connect a personal gift-card provider account, find a card redeemable
// in the chosen country, review its facts, have an invoice created, pay it in the remote browser
// and follow the gifts saved on this device; a custodian also sees the gifts addressed to them.
//
// The page holds no purchase logic: it works through the account's giving session. One step runs
// at a time; every control is disabled meanwhile, and nothing is ever retried for the user. Any
// failure of a step shows one sentence, never the error's own text. UI thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"
#include "app/giving/bitrefill_client.h"
#include "app/giving/soravel_account_session.h"
#include "app/giving/soravel_directory.h"
#include "app/ports/orvo_remote_browser.h"

class OrvoAuthController;
class OrvoButton;
class OrvoLinearProgress;
class OrvoText;
class OrvoTextField;
class QVBoxLayout;
class SoravelGift;

struct SoravelAccountPageOptions {
  SoravelSessionOptions session;
  // The provider's web domain payment links must be on (bare or "www."); none: the build's.
  std::optional<QString> providerWebHost;
  // Where the custodian forwards gifts, shown in the custodian notice; none: the build's.
  std::optional<QString> custodianAddress;
};

// The card facts a reply's structured content shows, in the reply's own order.
QStringList soravelReviewFacts(const OrvoJson& value, int depth = 0);
// The card summaries of a search reply's structured content, at most 100.
QList<OrvoJson> soravelCatalog(const OrvoJson& value, int depth = 0);
// "product_id", else "id", else "slug", as text; "" when none.
QString soravelProductId(const OrvoJson& object);
// One or more digits, optionally a point and one or two more, above zero.
bool soravelDenominationValid(const QString& text);
// An https link on the provider's web host (bare or "www."), without user information.
bool soravelPaymentLinkAllowed(const QString& link, const QString& providerWebHost);

class SoravelAccountPage : public QWidget {
  Q_OBJECT
 public:
  SoravelAccountPage(OrvoAuthController* auth, QString uid, std::optional<SoravelCountry> country,
                     OrvoRemoteBrowserOpener openBrowser, SoravelAccountPageOptions options = {},
                     QWidget* parent = nullptr);
  ~SoravelAccountPage() override;

  const std::shared_ptr<SoravelAccountSession>& session() const { return session_; }
  bool busy() const { return busy_; }
  // The line shown at the bottom: the page's message, else the giving state's.
  QString messageLine() const;

 private:
  using Step = std::function<QCoro::Task<void>()>;

  bool owned() const;
  bool shown() const { return !closing_; }
  void run(Step step);
  QCoro::Task<void> runStep(Step step);
  QCoro::Task<void> connectAccount();
  QCoro::Task<void> pay(OrvoJson gift);
  QCoro::Task<void> checkStatus(QString giftId);
  QCoro::Task<void> custodianInbox();
  QCoro::Task<void> search();
  QCoro::Task<void> choose(OrvoJson summary);
  QCoro::Task<void> invoice();
  QCoro::Task<bool> review(QString denomination, QString custodian);
  void build();
  void render();
  void renderGifts();
  void renderResults();
  void renderFacts();
  void renderCustodian();

  OrvoAuthController* auth_;
  QString uid_;
  std::optional<SoravelCountry> country_;
  OrvoRemoteBrowserOpener openBrowser_;
  SoravelAccountPageOptions options_;
  std::shared_ptr<SoravelAccountSession> session_;
  bool busy_ = false;
  bool closing_ = false;
  std::optional<QString> message_;
  QList<OrvoJson> results_;
  std::optional<OrvoJson> selected_;
  std::optional<BitrefillToolReply> details_;
  QList<OrvoJson> custodianGifts_;

  OrvoText* heading_ = nullptr;
  OrvoText* unrestored_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  QWidget* accountSection_ = nullptr;
  OrvoText* accountState_ = nullptr;
  OrvoButton* connect_ = nullptr;
  OrvoButton* disconnect_ = nullptr;
  OrvoText* awaiting_ = nullptr;
  QWidget* purchaseSection_ = nullptr;
  OrvoText* purchaseTitle_ = nullptr;
  OrvoTextField* searchField_ = nullptr;
  OrvoButton* find_ = nullptr;
  QVBoxLayout* resultsBox_ = nullptr;
  QWidget* detailsSection_ = nullptr;
  QVBoxLayout* factsBox_ = nullptr;
  OrvoText* noFacts_ = nullptr;
  OrvoTextField* denomination_ = nullptr;
  OrvoTextField* billingCountry_ = nullptr;
  OrvoTextField* billingCity_ = nullptr;
  OrvoTextField* billingPostal_ = nullptr;
  OrvoTextField* billingAddress_ = nullptr;
  OrvoButton* createInvoice_ = nullptr;
  QWidget* custodianSection_ = nullptr;
  OrvoText* custodianNotice_ = nullptr;
  OrvoButton* refreshIncoming_ = nullptr;
  QVBoxLayout* custodianBox_ = nullptr;
  QWidget* giftsSection_ = nullptr;
  OrvoText* noGifts_ = nullptr;
  QVBoxLayout* giftsBox_ = nullptr;
  OrvoText* messageLine_ = nullptr;
};
