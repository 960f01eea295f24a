/*
 * Lets the user save an asset, browse the saved ones and reopen their stored reports.
 * tavrentaInstallPortfolio() publishes these widgets and the archive opener as hooks, so callers
 * reach them without naming the classes. Each asynchronous step starts from an account handle and
 * a generation number, and checks both again after waiting before it touches the store or the
 * screen. New inputs for another account or asset raise the generation, which makes late results
 * drop out. After a successful write the widgets ask their owner to reload and are then given new
 * inputs.
 */
#include "app/finance/pages/orvo_tavrenta_actions.h"

#include <QtCore/QFuture>
#include <QtWidgets/QBoxLayout>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/finance/pages/orvo_tavrenta_formulas_page.h"
#include "app/finance/pages/orvo_tavrenta_frame.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_wrap.h"

namespace {

// Shown by an open saved report in place of its content once its account handle is no longer
// active.
const QString kPortfolioAccountChanged = QStringLiteral("The signed-in account changed. Reopen Tavrenta.");

// The one process-wide set of services, written by tavrentaInstallPortfolio(). Asynchronous steps
// take a copy when they start, so a later installation affects only later operations.
TavrentaPortfolioServices& portfolioServices() {
  static TavrentaPortfolioServices installed;
  return installed;
}

// Detaches a screen's asynchronous step; it checks the screen itself after every wait.
void portfolioRun(QCoro::Task<void> task) { (void)orvoShareTask(std::move(task)); }

void portfolioMessage(QWidget* context, const QString& portfolioText) { orvoShowSnackBar(context, {portfolioText, kOrvoSnackBarDefaultMs, {}, {}}); }

OrvoText* portfolioText(const QString& value, OrvoText::Role role = &OrvoTextTheme::bodyMedium, const QString& name = {}) {
  auto* label = new OrvoText(value);
  label->setRole(role);
  label->setWordWrap(true);
  // Nearly every line is the saved report's or the model's: a long word breaks at the line's end.
  label->setBreaksLongWords(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

OrvoButton* portfolioButton(const QString& label, const QString& name, const QString& icon = {}) {
  auto* button = new OrvoButton(OrvoButtonKind::text, label);
  button->setObjectName(name);
  if (!icon.isEmpty()) button->setIconName(icon);
  return button;
}

// Returns the widget and hands out its layout through the pointer. The widget has no parent yet,
// so the caller must add it to a layout or it leaks.
QWidget* portfolioColumn(QVBoxLayout** layout, int spacing = 8) {
  auto* holder = new QWidget;
  *layout = new QVBoxLayout(holder);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  (*layout)->setSpacing(spacing);
  return holder;
}

// Empties a layout. Its widgets go later: one of them may be the button whose press is running.
void portfolioClear(QLayout* layout) {
  // takeAt() passes the item to the caller, hence the delete below. Hiding at once keeps the old
  // widgets from showing beside their replacements until they are deleted. Only widgets directly
  // in the layout are handled, so callers should not add nested layouts to one that is cleared
  // here.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

// A stored value as it is: a text unchanged, a number as written, "Not supplied" when absent.
QString portfolioStored(const OrvoJson& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_null()) return QStringLiteral("Not supplied");
  // A value that cannot be encoded is shown as absent instead of letting the exception stop the
  // whole report from being built.
  try {
    return QString::fromStdString(orvoJsonEncode(value));
  } catch (...) {
    return QStringLiteral("Not supplied");
  }
}

// The page that shows one saved summary report, rebuilt whenever the account controller
// notifies, so it turns to the account sentence as soon as another account is signed in.
class SavedReportPage : public QWidget {
 public:
  // Keeps its own report and a share of the account handle, so the page does not depend on the
  // panel that opened it or on the item still being saved.
  SavedReportPage(TavrentaReport report, std::shared_ptr<const TavrentaAccount> account, OrvoAddressOpener openSource)
      : report_(std::move(report)), account_(std::move(account)), openSource_(std::move(openSource)) {
    setObjectName(QStringLiteral("tavrenta-saved-report"));
    QVBoxLayout* body = nullptr;
    QWidget* content = portfolioColumn(&body, 0);
    body_ = body;
    auto* scroll = new OrvoScrollView(content);
    scroll->setWidgetResizable(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(tavrentaScaffold(this, scroll));
    // The page is the connection's context, so the link ends with it. A handle without a
    // controller is simply never rebuilt. body_ must be set before this, as build() clears it.
    if (account_->auth) connect(account_->auth, &OrvoAuthController::changed, this, [this] { build(); });
    build();
  }

 private:
  void build() {
    portfolioClear(body_);
    // All content goes into one fresh holder, so the next build() removes it by clearing a single
    // widget, the trailing stretch included.
    auto* holder = new QWidget;
    auto* inner = new QVBoxLayout(holder);
    inner->setContentsMargins(20, 20, 20, 20);
    inner->setSpacing(8);
    // Asked again at each build: this is what takes the report off the screen after a change of
    // account.
    if (account_->active()) {
      inner->addWidget(portfolioText(QStringLiteral("Saved Tavrenta Summary · ") + tavrentaStr(report_.evidence(), "name"),
                            &OrvoTextTheme::titleLarge, QStringLiteral("tavrenta-saved-report-title")));
      inner->addWidget(new TavrentaReportBody(report_, openSource_));
    } else {
      inner->addWidget(portfolioText(kPortfolioAccountChanged, &OrvoTextTheme::bodyLarge, QStringLiteral("tavrenta-saved-report-account")));
    }
    inner->addStretch(1);
    body_->addWidget(holder);
  }

  TavrentaReport report_;
  std::shared_ptr<const TavrentaAccount> account_;
  OrvoAddressOpener openSource_;
  QVBoxLayout* body_ = nullptr;
};

// Takes over the page. Without a navigator nobody else would own it, so it is deleted here and
// nothing opens.
void portfolioPush(QWidget* from, QWidget* page, const QString& name) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(from);
  if (!navigator) {
    delete page;
    return;
  }
  navigator->push(orvoSpiritRoute(page, {}, name));
}

}  // namespace

namespace tavrenta {

// Parses the text and writes it again in UTC, so times from different sources read alike. A value
// that is not a string, or not a valid time, becomes "Not supplied" rather than being shown raw.
QString _when(const OrvoJson& value) {
  if (!value.is_string()) return QStringLiteral("Not supplied");
  const std::optional<qint64> micros = orvoParseIso8601(QString::fromStdString(value.get<std::string>()));
  return micros ? orvoIso8601Utc(*micros) : QStringLiteral("Not supplied");
}

}  // namespace tavrenta

const TavrentaPortfolioServices& tavrentaPortfolioServices() { return portfolioServices(); }

// ---------------------------------------------------------------------------------------------
// Asset actions.

TavrentaAssetActions::TavrentaAssetActions(TavrentaAssetActionsInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("tavrenta-asset-actions"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // Created without a label because render() derives the text, icon and enabled state from the
  // inputs.
  button_ = portfolioButton(QString(), QStringLiteral("tavrenta-save"));
  connect(button_, &QAbstractButton::clicked, this, [this] { _save(); });
  row->addWidget(button_);
  row->addStretch(1);
  render();
}

void TavrentaAssetActions::setInputs(TavrentaAssetActionsInputs inputs) {
  // The asset is compared by the address of its data, not by content: an equal record in a new
  // object counts as another asset. A caller that wants a running save to keep its busy state must
  // pass the same object again, which is why the panel keeps one in each card.
  const bool another = inputs.account != inputs_.account || &inputs.asset.data() != &inputs_.asset.data() ||
                       inputs.status != inputs_.status;
  inputs_ = std::move(inputs);
  if (another) {
    // Makes the running save's check fail, so it neither writes from then on nor reports, and the
    // button is free for the new asset.
    ++generation_;
    saving_ = false;
  }
  render();
}

void TavrentaAssetActions::render() {
  // The icon follows the saved state alone, while "Saving…" takes precedence in the text. A saved
  // asset's button stays enabled; pressing it saves again, which leaves the existing item as it
  // was.
  button_->setIconName(inputs_.saved ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"));
  button_->setText(saving_ ? QStringLiteral("Saving…")
                   : inputs_.saved ? QStringLiteral("In Portfolio")
                                   : QStringLiteral("Save to Portfolio"));
  button_->setEnabled(!saving_);
}

// Takes copies of everything the save needs, marks the button busy, and starts a detached step
// that opens the account's archive, writes to it and reports back.
void TavrentaAssetActions::_save() {
  if (saving_) return;
  if (!inputs_.account || !inputs_.account->active()) {
    portfolioMessage(this, QStringLiteral("Sign in and reopen Tavrenta to save or request an assessment."));
    return;
  }
  const std::shared_ptr<const TavrentaAccount> account = inputs_.account;
  OrvoJson asset = inputs_.asset.data();
  const QString status = inputs_.status;
  // Raised for each save as well as for new inputs, so an earlier step that ends late cannot clear
  // the busy state of this one.
  const quint64 generation = ++generation_;
  saving_ = true;
  render();
  // The lambda captures nothing and gets its values as parameters. Parameters live in the
  // coroutine's own frame, whereas captures would vanish with the temporary lambda at the first
  // suspension.
  portfolioRun([](QPointer<TavrentaAssetActions> self, quint64 generation, std::shared_ptr<const TavrentaAccount> account,
         OrvoJson asset, QString status, TavrentaPortfolioServices where) -> QCoro::Task<void> {
    // Shown, same generation, same handle and the handle still active.
    const auto current = [self, generation, account] {
      return self && self->generation_ == generation && self->inputs_.account == account && account->active();
    };
    bool saved = false;
    bool failed = false;
    try {
      auto opening = TavrentaSaved::open(account->id, where.preferences, where.clock);
      const TavrentaSaved archive = co_await std::move(opening);
      // Opening may have waited for a long time, so the state is checked before saving. If it has
      // changed, saved and failed both stay false and the step ends without a message.
      if (current()) {
        // The same check is passed on as the write's authorization, so a change of account while
        // the write is queued still stops it.
        auto saving = archive.save(std::move(asset), status, current);
        co_await std::move(saving);
        saved = true;
      }
    } catch (...) {
      // Only the type of the failure is logged, not its message or the asset.
      orvoLog("Tavrenta", QStringLiteral("An asset was not saved: ") + orvoFailureTypeName(std::current_exception()));
      failed = true;
    }
    if (saved && current()) {
      portfolioMessage(self, QStringLiteral("Asset saved to Portfolio on this device."));
      // The reload may rebuild what holds this button.
      if (const std::function<void()> reload = self->inputs_.onSaved) reload();
    } else if (failed && current()) {
      portfolioMessage(self, QStringLiteral("Unable to save this asset. Your existing Portfolio is retained."));
    }
    // The reload above may have deleted this widget or given it new inputs, so both are tested
    // again. With another generation the busy state belongs to someone else and must be left
    // alone.
    if (self && self->generation_ == generation) {
      self->saving_ = false;
      self->render();
    }
  }(QPointer<TavrentaAssetActions>(this), generation, account, std::move(asset), status, portfolioServices()));
}

// ---------------------------------------------------------------------------------------------
// The panel.

struct TavrentaSavedPanel::Card {
  // The card's surface and the parent of the other widgets, so deleting it removes them as well;
  // the Card record itself has to be deleted separately.
  QWidget* widget = nullptr;
  OrvoText* title = nullptr;
  OrvoText* saved = nullptr;
  OrvoText* current = nullptr;
  QVBoxLayout* buttons = nullptr;  // rebuilt at every render
  // Kept from one render to the next, unlike the buttons, so that its busy state survives a redraw
  // of the panel.
  TavrentaAssetActions* actions = nullptr;
  // The snapshot the actions were given, as one object while the item's snapshot stays the same.
  std::shared_ptr<const OrvoJson> snapshot;
  // Rebuilt only when the snapshot pointer changes, because TavrentaAssetActions::setInputs()
  // tells assets apart by the address of their data.
  TavrentaAsset asset;
  QVBoxLayout* reports = nullptr;  // rebuilt at every render
};

// The cards' widgets are children and go with the panel; their records are the panel's own.
TavrentaSavedPanel::~TavrentaSavedPanel() { qDeleteAll(cards_); }

// Creates the fixed message, retry button and progress ring; the cards come after them. The ring
// has to remain the last fixed widget, as render() counts the cards' positions from it.
TavrentaSavedPanel::TavrentaSavedPanel(TavrentaSavedPanelInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("tavrenta-saved-panel"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(12);
  message_ = portfolioText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-saved-message"));
  column_->addWidget(message_);
  auto* retry = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Retry Portfolio"));
  retry->setObjectName(QStringLiteral("tavrenta-saved-retry"));
  connect(retry, &QAbstractButton::clicked, this, [this] {
    // The callback is copied before the call, since a reload may replace inputs_ while it is still
    // running.
    if (const std::function<void()> reload = inputs_.onReload) reload();
  });
  retry_ = retry;
  column_->addWidget(retry_, 0, Qt::AlignLeft);
  progress_ = new OrvoCircularProgress;
  progress_->setObjectName(QStringLiteral("tavrenta-saved-progress"));
  column_->addWidget(progress_, 0, Qt::AlignHCenter);
  render();
}

void TavrentaSavedPanel::setInputs(TavrentaSavedPanelInputs inputs) {
  const auto accountOf = [](const std::shared_ptr<const TavrentaSaved>& saved) -> std::optional<QString> {
    return saved ? std::optional<QString>(saved->accountId()) : std::nullopt;
  };
  // An archive reopened for the same account does not count as another, so the status results
  // already found stay visible after a save or a removal. A change between no archive and some
  // archive does count.
  const bool another = inputs.account != inputs_.account || accountOf(inputs.saved) != accountOf(inputs_.saved);
  inputs_ = std::move(inputs);
  if (another) {
    // Lookups already running now fail their check and will not remove their own ids, so the busy
    // marks are cleared here too; otherwise those buttons would stay on "Checking…".
    ++generation_;
    current_.clear();
    checking_.clear();
    failed_.clear();
  }
  render();
}

// Chooses the sentence and the visible parts, then matches the cards to the archive by item id.
// Existing cards are reused and moved into the new order, new items get a card, and cards without
// an item are deleted.
void TavrentaSavedPanel::render() {
  const bool active = inputs_.account && inputs_.account->active();
  QString sentence;
  bool list = false;
  // The order decides which state wins: no active account, loading, an error, an archive of
  // another account, an empty archive, and last the list. Loading leaves the sentence empty
  // because the ring stands for it.
  if (!active) {
    sentence = QStringLiteral("Sign in and reopen Tavrenta to view your Portfolio.");
  } else if (inputs_.loading) {
  } else if (inputs_.error) {
    sentence = *inputs_.error;
  } else if (inputs_.saved && inputs_.saved->accountId() != inputs_.account->id) {
    sentence = QStringLiteral("Portfolio account changed. Reopen Tavrenta.");
  } else if (!inputs_.saved || inputs_.saved->entries().isEmpty()) {
    sentence = QStringLiteral("Your Portfolio is empty. Save an asset or a report from either Fibonacci list.");
  } else {
    sentence = QStringLiteral(
        "Your Portfolio is saved on this device for your account. Each asset keeps its saved Summary and Formulas calls, "
        "sources and dates. Refresh checks current status separately.");
    list = true;
  }
  message_->setText(sentence);
  message_->setVisible(!sentence.isEmpty());
  progress_->setVisible(active && inputs_.loading);
  retry_->setVisible(active && !inputs_.loading && inputs_.error.has_value());

  // In each state but the last the list is empty, so the loop at the end removes the cards,
  // including those of an account that is no longer active.
  const QList<TavrentaSavedItem> items = list ? inputs_.saved->entries() : QList<TavrentaSavedItem>();
  QHash<QString, Card*> kept;
  // Taking a widget out of the layout does not delete it; the cards that are kept are put back
  // below in the archive's order.
  for (Card* card : std::as_const(cards_)) column_->removeWidget(card->widget);
  int position = column_->indexOf(progress_) + 1;
  for (const TavrentaSavedItem& item : items) {
    const QString id = item.id();
    // A second item with the same id is skipped. Its card has already been taken from cards_, so
    // going on would build another and replace the first one's record in kept without deleting it.
    if (kept.contains(id)) continue;
    // Taking the card out, rather than looking it up, is what leaves only the obsolete ones in
    // cards_ after the loop.
    Card* card = cards_.take(id);
    if (!card) {
      card = new Card;
      auto* surface = new OrvoCard;
      surface->setObjectName(QStringLiteral("tavrenta-saved-item"));
      auto* inner = new QVBoxLayout(surface);
      inner->setContentsMargins(0, 0, 0, 0);
      inner->setSpacing(6);
      card->widget = surface;
      card->title = portfolioText(QString(), &OrvoTextTheme::titleMedium, QStringLiteral("tavrenta-saved-title"));
      card->saved = portfolioText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-saved-line"));
      card->current = portfolioText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-saved-current"));
      inner->addWidget(card->title);
      inner->addWidget(card->saved);
      inner->addWidget(card->current);
      QVBoxLayout* buttons = nullptr;
      inner->addWidget(portfolioColumn(&buttons, 0));
      card->buttons = buttons;
      card->snapshot = item.assetShared();
      card->asset = TavrentaAsset::fromMap(item.asset());
      // An item in this list is saved by definition, hence the true; the panel's reload doubles as
      // the action's callback after saving.
      card->actions = new TavrentaAssetActions({card->asset, item.status(), inputs_.account, true, inputs_.onReload});
      inner->addWidget(card->actions, 0, Qt::AlignLeft);
      QVBoxLayout* reports = nullptr;
      inner->addWidget(portfolioColumn(&reports, 0));
      card->reports = reports;
    }
    column_->insertWidget(position++, card->widget);
    card->widget->setProperty("tavrenta-id", id);
    renderCard(*card, item);
    kept.insert(id, card);
  }
  // What is left matched no item. The surface takes its child widgets with it, and the record is
  // freed on its own.
  for (Card* gone : std::as_const(cards_)) {
    delete gone->widget;
    delete gone;
  }
  cards_ = std::move(kept);
}

// Refreshes the texts and the actions in place, but rebuilds the buttons and report links, since
// their handlers hold copies of the item being shown.
void TavrentaSavedPanel::renderCard(Card& card, const TavrentaSavedItem& item) {
  const QString id = item.id();
  const OrvoJson& asset = item.asset();
  card.title->setText(tavrentaStr(asset, "name") + QStringLiteral(" · ") + tavrentaStr(asset, "symbol"));
  card.saved->setText(QStringLiteral("Saved: ") + tavrenta::_when(OrvoJson(item.savedAt().toStdString())) +
                      QStringLiteral(" · Saved status: ") + item.status());
  const auto current = current_.constFind(id);
  // A failed check comes before an earlier result: after one success and one failure the line says
  // unavailable, although current_ still holds the older record.
  if (failed_.contains(id)) {
    card.current->setText(QStringLiteral("Current status unavailable. Saved snapshot retained."));
  } else if (current != current_.constEnd()) {
    card.current->setText(QStringLiteral("Current status: ") + current->status + QStringLiteral(" · Observation: ") +
                          tavrenta::_when(current->asset.field("asOf")));
  } else {
    card.current->setText(QStringLiteral("Current status not checked."));
  }

  portfolioClear(card.buttons);
  auto* flow = new OrvoWrap;
  QPointer<TavrentaSavedPanel> self(this);
  const std::shared_ptr<const OrvoJson> snapshot = item.assetShared();
  const QString status = item.status();
  auto* evidence = portfolioButton(QStringLiteral("Saved Fibonacci evidence"), QStringLiteral("tavrenta-saved-evidence"));
  // The snapshot and its status are fixed when the card is drawn, while the callback is read from
  // inputs_ at the press, so the newest one is used.
  connect(evidence, &QAbstractButton::clicked, this, [this, snapshot, status] {
    if (inputs_.onOpenSnapshot) portfolioRun(inputs_.onOpenSnapshot(snapshot, status));
  });
  flow->add(evidence);
  const bool checking = checking_.contains(id);
  auto* refresh = portfolioButton(checking ? QStringLiteral("Checking…") : QStringLiteral("Refresh current status"),
                             QStringLiteral("tavrenta-saved-refresh"));
  refresh->setEnabled(!checking);
  // The item is captured by value because the list it comes from is local to render().
  connect(refresh, &QAbstractButton::clicked, this, [this, item] { _refresh(item); });
  flow->add(refresh);
  if (current != current_.constEnd()) {
    // Copied into an object of its own, because the entry in current_ may be replaced or cleared
    // while the opened page is still using the record.
    const auto record = std::make_shared<const OrvoJson>(current->asset.data());
    const QString currentStatus = current->status;
    auto* now = portfolioButton(QStringLiteral("Current Fibonacci evidence"), QStringLiteral("tavrenta-current-evidence"));
    connect(now, &QAbstractButton::clicked, this, [this, record, currentStatus] {
      if (inputs_.onOpenSnapshot) portfolioRun(inputs_.onOpenSnapshot(record, currentStatus));
    });
    flow->add(now);
  }
  auto* remove = portfolioButton(QStringLiteral("Remove asset and saved calls"), QStringLiteral("tavrenta-saved-remove"));
  connect(remove, &QAbstractButton::clicked, this, [this, item] { _remove(item); });
  flow->add(remove);
  card.buttons->addWidget(flow);

  // Pointers are compared, not contents. While the archive hands out the same snapshot, the card's
  // asset stays the same object and setInputs() below does not interrupt a save.
  if (card.snapshot != item.assetShared()) {
    card.snapshot = item.assetShared();
    card.asset = TavrentaAsset::fromMap(item.asset());
  }
  card.actions->setInputs({card.asset, item.status(), inputs_.account, true, inputs_.onReload});

  portfolioClear(card.reports);
  // Walks backwards so that the report stored last is on top: with three reports the order is 2,
  // 1, 0. The index is signed, so an empty list starts at -1 and the loop does not run.
  for (qsizetype i = item.reports().size() - 1; i >= 0; --i) {
    const TavrentaReport report = item.reports()[i];
    auto* open = portfolioButton(QStringLiteral("Saved Summary · ") + tavrenta::_when(tavrentaMember(report.data(), "generatedAt")),
                            QStringLiteral("tavrenta-saved-summary"));
    connect(open, &QAbstractButton::clicked, this, [this, report] { _openReport(report); });
    card.reports->addWidget(open, 0, Qt::AlignLeft);
  }
  for (qsizetype i = item.formulaReports().size() - 1; i >= 0; --i) {
    const TavrentaSavedFormula formula = item.formulaReports()[i];
    auto* open = portfolioButton(QStringLiteral("Saved Formulas · ") + tavrenta::_when(tavrentaMember(formula.data(), "generatedAt")),
                            QStringLiteral("tavrenta-saved-formulas"));
    connect(open, &QAbstractButton::clicked, this, [this, item, formula] { _openFormulas(item, formula); });
    card.reports->addWidget(open, 0, Qt::AlignLeft);
  }
}

// Looks up the asset's present status by its stored key and keeps the answer in current_ only. The
// saved snapshot is not changed.
void TavrentaSavedPanel::_refresh(const TavrentaSavedItem& item) {
  const QString id = item.id();
  // A second press during a check is ignored, and so is one without an active account or a lookup
  // callback.
  if (checking_.contains(id) || !inputs_.account || !inputs_.account->active() || !inputs_.loadCurrent) return;
  const std::shared_ptr<const TavrentaAccount> account = inputs_.account;
  const quint64 generation = generation_;
  checking_.insert(id);
  // Drops the earlier failure so that the card does not go on saying unavailable after a later
  // success.
  failed_.remove(id);
  render();
  portfolioRun([](QPointer<TavrentaSavedPanel> self, quint64 generation, std::shared_ptr<const TavrentaAccount> account, QString id,
         QCoro::Task<TavrentaRanked> lookup) -> QCoro::Task<void> {
    std::optional<TavrentaRanked> found;
    try {
      found = co_await std::move(lookup);
    } catch (...) {
      orvoLog("Tavrenta", QStringLiteral("A current status was not read: ") + orvoFailureTypeName(std::current_exception()));
    }
    // Leaves out whether the account is active, so that the busy mark is also removed when the
    // user signed out during the lookup. Storing a result asks for that separately.
    const auto same = [&] { return self && self->generation_ == generation && self->sameHandle(account); };
    bool failed = !found;
    if (found && same() && account->active()) {
      // The lookup goes by key but cards go by identity. An answer for a different asset is
      // treated as a failure, so its status never appears on this card.
      if (tavrentaAssetId(found->asset.data()) == id) {
        self->current_.insert(id, *found);
      } else {
        failed = true;
      }
    }
    if (failed && same()) self->failed_.insert(id);
    // When this is false, either the panel is gone or setInputs() has already cleared the busy
    // marks, so nothing is left to tidy up.
    if (same()) {
      self->checking_.remove(id);
      self->render();
    }
  }(QPointer<TavrentaSavedPanel>(this), generation, account, id, inputs_.loadCurrent(tavrentaStr(item.asset(), "key"))));
}

// Removes the item through the archive the panel is showing, keeping that archive alive for the
// step even if the panel gets another one or is deleted meanwhile.
void TavrentaSavedPanel::_remove(const TavrentaSavedItem& item) {
  if (!inputs_.account || !inputs_.account->active()) return;
  const std::shared_ptr<const TavrentaAccount> account = inputs_.account;
  const std::shared_ptr<const TavrentaSaved> archive = inputs_.saved;
  const quint64 generation = generation_;
  // An archive left over from another account must not be changed in the name of the present one.
  if (!archive || archive->accountId() != account->id) return;
  portfolioRun([](QPointer<TavrentaSavedPanel> self, quint64 generation, std::shared_ptr<const TavrentaAccount> account,
         std::shared_ptr<const TavrentaSaved> archive, QString id) -> QCoro::Task<void> {
    // Handed to the archive, which goes on with the write only while this holds. New inputs for
    // another account, a sign-out or a closed panel therefore withdraw the permission.
    const auto authorized = [self, generation, account] {
      return self && account->active() && self->generation_ == generation && self->sameHandle(account);
    };
    bool removed = false;
    try {
      auto removing = archive->remove(id, authorized);
      co_await std::move(removing);
      removed = true;
    } catch (...) {
      orvoLog("Tavrenta", QStringLiteral("A saved asset was not removed: ") + orvoFailureTypeName(std::current_exception()));
    }
    // The generation is not asked for here: the same active handle is enough to reload or to
    // report a failure.
    if (!self || !account->active() || !self->sameHandle(account)) co_return;
    if (removed) {
      // The card is not removed by hand; it goes at the next render(), once the item is missing
      // from entries().
      if (const std::function<void()> reload = self->inputs_.onReload) reload();
    } else {
      portfolioMessage(self, QStringLiteral("Unable to remove this saved asset. Existing material is retained."));
    }
  }(QPointer<TavrentaSavedPanel>(this), generation, account, archive, item.id()));
}

void TavrentaSavedPanel::_openReport(const TavrentaReport& report) {
  // Asked at the press, since the card may have been drawn while the account was still active.
  if (!inputs_.account || !inputs_.account->active()) return;
  portfolioPush(this, new SavedReportPage(report, inputs_.account, inputs_.openSource), QStringLiteral("tavrenta-saved-report"));
}

void TavrentaSavedPanel::_openFormulas(const TavrentaSavedItem& item, const TavrentaSavedFormula& formula) {
  if (!inputs_.account || !inputs_.account->active() || !inputs_.saved || inputs_.saved->accountId() != inputs_.account->id) {
    return;
  }
  std::optional<TavrentaFormulaReport> report;
  try {
    // The report is checked against the evidence stored inside it, not against a current lookup.
    // An OrvoError becomes a message and the stored report stays untouched; other exceptions are
    // not caught here.
    report = TavrentaFormulaReport::fromMap(formula.data(), tavrentaMember(formula.data(), "evidence"));
  } catch (const OrvoError&) {
    portfolioMessage(this, QStringLiteral("This saved Formulas report could not be opened. Your Portfolio is retained."));
    return;
  }
  // Passes the saved snapshot and saved status, even when a newer status has been found, so that
  // the page matches what the formulas were computed from.
  TavrentaFormulasPageInputs inputs{item.assetShared(), item.status(), inputs_.account, *report, formula.savedAt(),
                                    inputs_.openSource};
  portfolioPush(this, new TavrentaFormulasPage(std::move(inputs)), QStringLiteral("tavrenta-formulas"));
}

// ---------------------------------------------------------------------------------------------
// The report body.

TavrentaReportBody::TavrentaReportBody(TavrentaReport report, OrvoAddressOpener openSource, QWidget* parent)
    : QWidget(parent), report_(std::move(report)), openSource_(std::move(openSource)) {
  setObjectName(QStringLiteral("tavrenta-report-body"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  const OrvoJson& body = report_.report();
  const OrvoJson& evidence = report_.evidence();
  // Turns a list into bulleted lines and skips entries that are not text: "a", 3, "b" gives two
  // lines. A value that is not an array gives an empty text, leaving its heading with nothing
  // below.
  const auto lines = [](const OrvoJson& list) {
    QStringList out;
    if (list.is_array()) {
      for (const OrvoJson& item : list) {
        if (item.is_string()) out << QStringLiteral("• ") + QString::fromStdString(item.get<std::string>());
      }
    }
    return out.join(QLatin1Char('\n'));
  };
  layout->addSpacing(16);
  layout->addWidget(portfolioText(tavrentaStr(body, "summary"), &OrvoTextTheme::bodyLarge, QStringLiteral("tavrenta-report-summary")));
  layout->addSpacing(12);
  // Each pair is the heading on screen and the member it is read from; the order here is the order
  // on the page.
  const std::pair<const char*, const char*> sections[] = {
      {"Strengths", "strengths"}, {"Weaknesses", "weaknesses"}, {"Risks", "risks"}, {"What remains unknown", "unknowns"}};
  for (const auto& [heading, key] : sections) {
    layout->addWidget(portfolioText(QString::fromUtf8(heading), &OrvoTextTheme::titleMedium));
    layout->addWidget(portfolioText(lines(tavrentaMember(body, key))));
  }
  layout->addSpacing(12);
  layout->addWidget(portfolioText(QStringLiteral("Investors’ Table"), &OrvoTextTheme::titleLarge));
  layout->addWidget(portfolioText(QStringLiteral("Generated framework perspectives. These investors are not speaking, participating or "
                                        "endorsing this asset.")));
  const OrvoJson& table = tavrentaMember(body, "investorsTable");
  // A table that is missing or of another type adds no cards, and the rest of the report is still
  // shown.
  if (table.is_array()) {
    for (const OrvoJson& entry : table) {
      auto* card = new OrvoCard;
      card->setObjectName(QStringLiteral("tavrenta-report-framework"));
      auto* inner = new QVBoxLayout(card);
      inner->setContentsMargins(0, 0, 0, 0);
      inner->setSpacing(0);
      inner->addWidget(portfolioText(tavrentaStr(entry, "framework") + QStringLiteral(" framework"), &OrvoTextTheme::titleMedium));
      inner->addSpacing(8);
      inner->addWidget(portfolioText(tavrentaStr(entry, "assessment")));
      inner->addWidget(portfolioText(lines(tavrentaMember(entry, "questions"))));
      layout->addWidget(card);
    }
  }
  layout->addSpacing(12);
  layout->addWidget(portfolioText(QStringLiteral("Evidence and dates"), &OrvoTextTheme::titleMedium));
  layout->addWidget(portfolioText(QStringLiteral("Generated: ") + tavrenta::_when(tavrentaMember(report_.data(), "generatedAt")) +
                             QStringLiteral("\nInput observation: ") + tavrenta::_when(tavrentaMember(evidence, "asOf")) +
                             QStringLiteral("\nFibonacci assessment: ") + tavrenta::_when(tavrentaMember(evidence, "scoredAt")) +
                             QStringLiteral("\nAssessment status: ") + tavrentaStr(evidence, "status"),
                         &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-report-dates")));
  const OrvoJson& study = tavrentaMember(evidence, "study");
  const OrvoJson& gain = tavrentaMember(study, "projectedGainPct");
  // Only a real number gets the percent sign: 12.5 becomes "12.5%", while the text "12.5" or an
  // absent value reads "Not supplied".
  const QString projected = gain.is_number() ? portfolioStored(gain) + QStringLiteral("%") : QStringLiteral("Not supplied");
  layout->addWidget(portfolioText(QStringLiteral("Projected reference: ") + projected + QStringLiteral(" · Historical hits: ") +
                             portfolioStored(tavrentaMember(study, "historicalHits")) + QStringLiteral(" / ") +
                             portfolioStored(tavrentaMember(study, "historicalObserved")),
                         &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-report-reference")));
  layout->addWidget(portfolioText(QStringLiteral(
      "Based on the supplied snapshot; no live research was performed. Source links identify the supplied market evidence. "
      "This generated educational assessment is not personalized financial advice or a guarantee.")));
  const OrvoJson& sources = tavrentaMember(report_.data(), "sources");
  if (sources.is_array()) {
    for (const OrvoJson& source : sources) {
      auto* button = portfolioButton(tavrentaStr(source, "title"), QStringLiteral("tavrenta-report-source"), QStringLiteral("open_in_new"));
      const OrvoJson url = tavrentaMember(source, "url");
      // The address is captured as stored and is checked in open() when pressed, not while the
      // list is built.
      connect(button, &QAbstractButton::clicked, this, [this, url] { open(url); });
      layout->addWidget(button, 0, Qt::AlignLeft);
    }
  }
}

void TavrentaReportBody::open(const OrvoJson& url) {
  // Only https with a host and no user information leaves the app.
  const std::optional<QUrl> address = tavrenta::_sourceUri(url);
  if (!address) return;
  // The opener and address travel as parameters, so the step can finish even if the report is
  // closed first; the widget is needed only for the message.
  portfolioRun([](QPointer<TavrentaReportBody> self, OrvoAddressOpener open, QString address) -> QCoro::Task<void> {
    // A missing opener counts as a failure, so the user gets the same message as when opening
    // throws.
    bool failed = !open;
    if (open) {
      try {
        co_await open(std::move(address));
      } catch (...) {
        failed = true;
      }
    }
    if (failed && self) portfolioMessage(self, QStringLiteral("Unable to open this source."));
  }(QPointer<TavrentaReportBody>(this), openSource_, address->toString()));
}

// ---------------------------------------------------------------------------------------------
// The hooks.

void tavrentaInstallPortfolio(TavrentaPortfolioServices where) {
  // Replaces the services for all later operations. A second call simply overwrites them and the
  // hooks, and widgets that already exist use the new services from their next save.
  portfolioServices() = where;
  TavrentaPortfolioHooks& hooks = tavrentaPortfolioHooks();
  hooks.openSaved = [](QString accountId) -> QCoro::Task<std::shared_ptr<const TavrentaSaved>> {
    // Read at each call instead of being captured at installation, and copied so that a change
    // during the wait does not matter.
    const TavrentaPortfolioServices current = portfolioServices();
    auto opening = TavrentaSaved::open(std::move(accountId), current.preferences, current.clock);
    TavrentaSaved saved = co_await std::move(opening);
    // Shared and const, so the page and the panel can hold the same opened archive; save() and
    // remove() are const members and still work through it.
    co_return std::make_shared<const TavrentaSaved>(std::move(saved));
  };
  hooks.holds = [](const TavrentaSaved& saved, const QString& assetId) { return saved.holds(assetId); };
  // The widget is returned without a parent, so the caller has to place it or delete it.
  hooks.savedPanel = [](TavrentaSavedPanelInputs inputs) -> QWidget* { return new TavrentaSavedPanel(std::move(inputs)); };
  hooks.assetActions = [](TavrentaAssetActionsInputs inputs) -> QWidget* {
    return new TavrentaAssetActions(std::move(inputs));
  };
  hooks.updateSavedPanel = [](QWidget* panel, TavrentaSavedPanelInputs inputs) {
    // A widget of another class, or null, fails the cast and is left alone, so a caller may pass
    // whatever it holds in that place.
    if (auto* saved = qobject_cast<TavrentaSavedPanel*>(panel)) saved->setInputs(std::move(inputs));
  };
  hooks.updateAssetActions = [](QWidget* actions, TavrentaAssetActionsInputs inputs) {
    if (auto* widget = qobject_cast<TavrentaAssetActions*>(actions)) widget->setInputs(std::move(inputs));
  };
}
