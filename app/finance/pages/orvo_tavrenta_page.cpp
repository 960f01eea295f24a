/*
 * Shows a shared research feed as a filterable ranked list beside a saved Portfolio, and holds the
 * wordmark and the panels that switch between phone and tablet looks. The constructor builds the
 * page's frame once; afterwards events change state members, and render() derives texts,
 * visibility and rows from them. syncSurroundings() collects the conditions for being in view,
 * _syncVisibility() starts _refresh(), and a finished read arms the timer for the next while the
 * page is in view. The Portfolio archive is read separately, guarded by a generation number and
 * the account handle. Asynchronous steps hold the page by QPointer, since it may close while they
 * wait.
 */
#include "app/finance/pages/orvo_tavrenta_frame.h"
#include "app/finance/pages/orvo_tavrenta_page.h"

#include <QtCore/QEvent>
#include <QtCore/QUrlQuery>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <qcoro/qcorofuture.h>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/finance/orvo_tavrenta_hooks.h"
#include "app/finance/pages/orvo_tavrenta_research.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_keyed_list.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_wrap.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/toolkit/orvo_painted_text.h"

using tavrenta::_date;
using tavrenta::_money;
using tavrenta::_pct;
using tavrenta::_received;
using tavrenta::_text;

namespace {

// The key becomes the object name, and Row::bind() finds a row's texts by that name. A key changed
// where the row is made must be changed there too.
OrvoText* tavrentaText(const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium, const QString& key = {}) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setWordWrap(true);
  if (!key.isEmpty()) label->setObjectName(key);
  return label;
}

// Hands back two things: the holder widget as the result and its layout through `column`. The
// holder has no parent yet, so the caller must put it in a layout or a panel that takes it over.
QWidget* tavrentaColumn(QVBoxLayout** column, int spacing = 8) {
  auto* holder = new QWidget;
  *column = new QVBoxLayout(holder);
  (*column)->setContentsMargins(0, 0, 0, 0);
  (*column)->setSpacing(spacing);
  return holder;
}

OrvoButton* tavrentaButton(OrvoButtonKind kind, const QString& text, const QString& key = {}, const QString& icon = {}) {
  auto* button = new OrvoButton(kind, text);
  if (!key.isEmpty()) button->setObjectName(key);
  if (!icon.isEmpty()) button->setIconName(icon);
  return button;
}

// Detaches a page's asynchronous step; it checks the page itself after every wait.
void tavrentaRun(QCoro::Task<void> task) { (void)orvoShareTask(std::move(task)); }

const QString kUnableToOpen = QStringLiteral("Unable to open this source.");

// The kinds the market chips choose, with their labels.
struct TavrentaKind {
  const char* label;
  const char* kind;
};
// The order matters: chips_ is filled in this order and render() compares chips_[i] with entry i.
// "All" is the value renderRows() treats as no filter; the other kinds must equal what
// TavrentaAsset::kind() returns, or their chip would match no row.
constexpr TavrentaKind kTavrentaKinds[] = {{"All markets", "All"}, {"Stocks", "stock"},   {"ETFs", "etf"},
                                           {"Indexes", "index"},   {"Crypto", "crypto"}, {"On-chain", "onchain"}};

// A ranked row: a rounded card that opens its market source when tapped.
class TavrentaRowCard : public QWidget {
 public:
  // The entry the row shows now (a row that moves is rebound to its new entry).
  TavrentaRanked entry;

  explicit TavrentaRowCard(TavrentaRanked shown, std::function<void()> onTap)
      : entry(std::move(shown)), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Asks Qt to repaint when the pointer enters or leaves; without it the lighter fill that
    // paintEvent() picks from underMouse() could appear late or stay behind.
    setAttribute(Qt::WA_Hover);
  }

  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

 protected:
  // The look is asked for at each paint, so a change of theme needs a repaint and no stored
  // colour. The half-pixel inset keeps the smoothed edge of the card inside the widget.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    if (const std::optional<OrvoTamberloLook> look = orvoBrandedLookAt(this)) {
      fill = look->palette().panel;
    } else {
      fill = OrvoThemeScope::of(this)->cardColor;
    }
    if (underMouse() || hasFocus()) fill = fill.lighter(108);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QWidget::mouseReleaseEvent(event);
    // The position is tested because the card goes on receiving the mouse after a press: a press
    // dragged off the card and let go outside opens nothing.
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && onTap_) {
      onTap_();
      return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that a parent, such as the
    // list, can still handle them.
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The wordmark.

TavrentaWordmark::TavrentaWordmark(std::optional<Role> role, QWidget* parent) : QWidget(parent), role_(role) {
  orvoExposePaintedTexts(this);
  setObjectName(QStringLiteral("tavrenta-wordmark"));
  setAccessibleName(QString::fromLatin1(kWord));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Size 19 and weight 600 are the whole style when no role was given. With a role, `role_` is a
// pointer to a member of the text theme, so the same role picks the style out of whichever theme
// applies here.
QFont TavrentaWordmark::font() const {
  OrvoTextStyle style;
  style.size = 19;
  style.weight = 600;
  // The theme in force now: a new theme or text size shows at the next paint.
  if (role_) style = style.merged(OrvoThemeScope::of(this)->textTheme.*(*role_));
  return orvoFontFor(this, style);
}

QColor TavrentaWordmark::leadColor() const {
  if (const std::optional<OrvoTamberloLook> look = orvoBrandedLookAt(this)) return look->palette().action;
  return QColor(0xFF, 0x64, 0x64);
}

QColor TavrentaWordmark::restColor() const {
  if (const std::optional<OrvoTamberloLook> look = orvoBrandedLookAt(this)) return look->palette().ink;
  return QColor(0xF4, 0xC9, 0x5D);
}

// The width is measured from kWord, while paintEvent() draws two separate pieces from x = 0. The
// pieces joined must spell kWord, or the fixed size would no longer fit what is painted.
QSize TavrentaWordmark::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QString::fromLatin1(kWord)) + 2, metrics.height()};
}

void TavrentaWordmark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  const QFontMetrics metrics(painter.font());
  // "tav" and "renta": the brand's two syllables.
  const QString lead = QStringLiteral("tav");
  const QString rest = QStringLiteral("renta");
  // Centres the line of text vertically; drawText() wants the baseline, not the top. With a height
  // of 30, a font height of 24 and an ascent of 19, the baseline is 3 + 19 = 22.
  const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
  painter.setPen(leadColor());
  painter.drawText(0, baseline, lead);
  painter.setPen(restColor());
  painter.drawText(metrics.horizontalAdvance(lead), baseline, rest);
}

bool TavrentaWordmark::event(QEvent* event) {
  // Colours are taken at paint time; a new scope or font only asks for a new size and a repaint.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) {
    updateGeometry();
    update();
  }
  return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------
// Shared chrome.

QWidget* tavrentaTabletBody(QWidget* content) {
  // Built with the tablet flag off; tavrentaFollowLayout() sets the real mode once the page is
  // shown or resized. The builder supplies the tablet arrangement: side margins of 12 around the
  // content, on a backdrop.
  return new OrvoTamberloResponsiveChrome(false, content, [](QWidget* inner) -> QWidget* {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(inner);
    return new OrvoTamberloBackdrop(holder);
  });
}

// A panel is at least as tall as its arrangement needs at the width it is given: where its
// texts wrap onto more lines than its hint counted (a larger text size), it grows to hold them.
class TavrentaPanelChrome : public OrvoTamberloResponsiveChrome {
 public:
  using OrvoTamberloResponsiveChrome::OrvoTamberloResponsiveChrome;
  bool hasHeightForWidth() const override { return shown() && shown()->hasHeightForWidth(); }
  // Takes the larger of two heights, so a panel is not squeezed below its hint and still grows
  // when wrapped text needs more. With a hint of 120 and a need of 168 at a narrow width, the
  // answer is 168; at a wide one where 96 would do, it is 120.
  int heightForWidth(int width) const override {
    return std::max(sizeHint().height(), shown() ? shown()->heightForWidth(width) : 0);
  }

 private:
  // The arrangement is the surface or card wrapped around the content. Before one exists the bare
  // child is measured, and with neither the callers above fall back to the hint.
  QWidget* shown() const { return arrangement() ? arrangement() : child(); }
};

// The first builder makes the tablet surface and the second the card used otherwise. Both wrap the
// same content widget, so what the caller keeps pointers to, such as a label, survives a change
// between the two.
OrvoTamberloResponsiveChrome* tavrentaPanel(QWidget* content) {
  auto* chrome = new TavrentaPanelChrome(
      false, content,
      [](QWidget* inner) -> QWidget* {
        auto* surface = new OrvoTamberloSurface(inner);
        surface->setBorderRadius(OrvoCornerRadii::all(24));
        surface->setPadding(OrvoInsets::all(22));
        return surface;
      },
      [](QWidget* inner) -> QWidget* {
        auto* card = new OrvoCard;
        card->setPadding(OrvoInsets::all(18));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(inner);
        return card;
      });
  chrome->setProperty("tavrenta-chrome", true);
  return chrome;
}

// Searches the whole tree below the screen, so nested panels are reached too. It affects just the
// panels that exist at the time of the call: one added later keeps its starting mode until the
// next show, resize or change of look.
void tavrentaFollowLayout(QWidget* screen) {
  const bool tablet = tabletZurev(screen);
  for (OrvoTamberloResponsiveChrome* chrome : screen->findChildren<OrvoTamberloResponsiveChrome*>()) {
    chrome->setTablet(tablet);
  }
}

// ---------------------------------------------------------------------------------------------
// A ranked row.

struct TavrentaPage::Row {
  // Builds the row's fixed structure with empty texts and leaves the filling to bind(), so a new
  // row and a rebound one get their texts by the same path. The optional buttons are chosen here,
  // from the entry the row is made with.
  static QWidget* make(TavrentaPage* page, const TavrentaRanked& entry, int rank) {
    QPointer<TavrentaPage> self(page);
    const TavrentaAsset& asset = entry.asset;
    // Made without a tap handler because the handler reads the entry out of the card itself, so
    // the card has to exist before the handler can be written.
    auto* card = new TavrentaRowCard(entry, {});
    QPointer<TavrentaRowCard> row(card);
    // Every action reads the row's entry when it runs: the row may have moved since it was made.
    const auto shown = [row]() -> TavrentaAsset { return row ? row->entry.asset : TavrentaAsset(); };
    card->setOnTap([self, shown] {
      if (self) self->_openMarketLink(shown(), "sourceUrl");
    });
    card->setObjectName(QStringLiteral("tavrenta-ranked-") + asset.id());
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(6);
    auto* title = tavrentaText(QString(), &OrvoTextTheme::titleMedium, QStringLiteral("tavrenta-row-title"));
    title->setBreaksLongWords(true);  // the asset's name, as the feed gives it
    column->addWidget(title);
    auto* quote = tavrentaText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-row-quote"));
    quote->setBreaksLongWords(true);
    column->addWidget(quote);
    auto* figures = new QWidget;
    auto* figuresRow = new QHBoxLayout(figures);
    figuresRow->setContentsMargins(0, 0, 0, 0);
    auto* projected = tavrentaText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-row-projected"));
    auto* hits = tavrentaText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-row-hits"));
    figuresRow->addWidget(projected, 1);
    figuresRow->addWidget(hits, 1);
    column->addWidget(figures);
    auto* stale = tavrentaText(QStringLiteral("Dated assessment · awaiting fresh history"), &OrvoTextTheme::bodySmall,
                               QStringLiteral("tavrenta-row-stale"));
    column->addWidget(stale);
    column->addWidget(tavrentaText(QStringLiteral("Tap to open the market source"), &OrvoTextTheme::bodySmall));
    if (const auto& actions = tavrentaPortfolioHooks().assetActions) {
      // Both the hook and the widget it returns are optional. The property marks the returned
      // widget, since its type is not known here and bind() has to find it again among the row's
      // children.
      if (QWidget* widget = actions(actionsInputs(page, entry))) {
        widget->setProperty("tavrenta-row-actions", true);
        column->addWidget(widget);
      }
    }
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 4, 0, 0);
    auto* analysis = tavrentaButton(OrvoButtonKind::outlined, QStringLiteral("Our Fibonacci analysis"),
                                    QStringLiteral("tavrenta-row-analysis"));
    // The card is the context object of the connection, so the connection ends with the row. The
    // page is checked separately, through its QPointer.
    QObject::connect(analysis, &QAbstractButton::clicked, card, [self, shown] {
      if (self) self->_openAnalysis(shown());
    });
    buttonRow->addWidget(analysis);
    if (asset.field("googleUrl").is_string()) {
      auto* google = tavrentaButton(OrvoButtonKind::text, QStringLiteral("Google Finance"), QStringLiteral("tavrenta-row-google"),
                                    QStringLiteral("open_in_new"));
      google->setIconAfterText(true);
      QObject::connect(google, &QAbstractButton::clicked, card, [self, shown] {
        if (self) self->_openMarketLink(shown(), "googleUrl");
      });
      buttonRow->addWidget(google);
    }
    if (_text(asset.field("source")) == QStringLiteral("coinmarketcap")) {
      auto* credit = tavrentaButton(OrvoButtonKind::text, QStringLiteral("Data from CoinMarketCap"),
                                    QStringLiteral("tavrenta-row-attribution"));
      QObject::connect(credit, &QAbstractButton::clicked, card, [self, shown] {
        if (self) self->_openMarketLink(shown(), "attributionUrl");
      });
      buttonRow->addWidget(credit);
    }
    buttonRow->addStretch(1);
    column->addWidget(buttons);
    // Has to come after the texts are added: bind() looks them up by object name and uses the
    // results directly.
    bind(page, card, entry, rank);
    return card;
  }

  // What the row's Portfolio action is given: the entry, the page's handle, and whether the open
  // archive holds the asset.
  static TavrentaAssetActionsInputs actionsInputs(TavrentaPage* page, const TavrentaRanked& entry) {
    QPointer<TavrentaPage> self(page);
    TavrentaAssetActionsInputs inputs{entry.asset, entry.status, page->account_, false, [self] {
                                        if (self) self->_loadSaved();
                                      }};
    // The flag stays false both when the asset is not held and while no archive has been read. The
    // render() that ends _loadSaved() sets the rows again, which lets the actions learn the real
    // answer.
    if (page->saved_ && tavrentaPortfolioHooks().holds) {
      inputs.saved = tavrentaPortfolioHooks().holds(*page->saved_, tavrentaAssetId(entry.asset.data()));
    }
    return inputs;
  }

  // The row's texts for its entry and rank; the row's own controls keep their state, and its
  // Portfolio action learns the new entry.
  static void bind(TavrentaPage* page, QWidget* row, const TavrentaRanked& entry, int rank) {
    // The cast holds because Row::make() is the one builder of this list's rows and it returns a
    // TavrentaRowCard. The class has no Q_OBJECT, so qobject_cast could not be used to check it.
    auto* card = static_cast<TavrentaRowCard*>(row);
    // Set before the texts, as the tap and button handlers read the asset from here. Left out, a
    // rebound row would show one entry and open another.
    card->entry = entry;
    const TavrentaAsset& asset = entry.asset;
    if (const auto& update = tavrentaPortfolioHooks().updateAssetActions) {
      for (QWidget* actions : card->findChildren<QWidget*>()) {
        if (actions->property("tavrenta-row-actions").toBool()) update(actions, actionsInputs(page, entry));
      }
    }
    card->findChild<OrvoText*>(QStringLiteral("tavrenta-row-title"))
        ->setText(QStringLiteral("#") + QString::number(rank) + QStringLiteral(" · ") + asset.name());
    // For such an asset the price is left out of the row and the symbol stands alone.
    const bool selectionsOnly = _text(asset.field("presentation")) == QStringLiteral("selections-only");
    card->findChild<OrvoText*>(QStringLiteral("tavrenta-row-quote"))
        ->setText(selectionsOnly ? asset.symbol()
                                 : asset.symbol() + QStringLiteral(" · ") + _money(asset.field("price"), asset.currency()));
    const OrvoJson& study = asset.study();
    const auto gain = study.find("projectedGainPct");
    card->findChild<OrvoText*>(QStringLiteral("tavrenta-row-projected"))
        ->setText(QStringLiteral("Projected: ") + _pct(gain == study.end() ? OrvoJson() : *gain));
    card->findChild<OrvoText*>(QStringLiteral("tavrenta-row-hits"))->setText(QStringLiteral("Hits: ") + asset.hitSummary());
    card->findChild<OrvoText*>(QStringLiteral("tavrenta-row-stale"))->setVisible(entry.status == QStringLiteral("stale"));
    card->setAccessibleName(QStringLiteral("#") + QString::number(rank) + QStringLiteral(" ") + asset.name());
  }
};

// ---------------------------------------------------------------------------------------------
// The page.

TavrentaPage::TavrentaPage(TavrentaPageInputs inputs, TavrentaPageServices services, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      account_(std::make_shared<const TavrentaAccount>(inputs_.account)),
      services_(std::move(services)),
      platform_(services_.platform ? services_.platform : &OrvoPlatformSettings::instance()) {
  setObjectName(QStringLiteral("tavrenta-page"));
  OrvoClock& clock = services_.feed.clock ? *services_.feed.clock : OrvoClock::system();
  refreshTimer_ = new OrvoClockTimer(clock, this);
  // Single shot, because the end of each read arms it again. A repeating timer could fire while a
  // slow read is still running, and would count from the start of the read instead of its end.
  refreshTimer_->setSingleShot(true);
  connect(refreshTimer_, &OrvoClockTimer::timeout, this, [this] { _refresh(); });

  list_ = new OrvoKeyedLazyList;
  list_->setObjectName(QStringLiteral("tavrenta-list"));
  list_->setSpacing(12);
  list_->setRowInsets(16, 16);
  list_->setHeader(buildHeader());
  list_->setFooter(buildFooter());

  QPointer<TavrentaPage> self(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(tavrentaScaffold(this, tavrentaTabletBody(list_)));

  // Read once here, since the signal connected below reports later changes and not the state the
  // page starts in.
  appResumed_ = platform_->lifecycleState() == OrvoLifecycleState::resumed;
  connect(platform_, &OrvoPlatformSettings::lifecycleStateChanged, this, [this](OrvoLifecycleState state) {
    appResumed_ = state == OrvoLifecycleState::resumed;
    _syncVisibility();
  });
  connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, [this] { syncSurroundings(); });
  if (account_->auth) connect(account_->auth, &OrvoAuthController::changed, this, [this] { _accountChanged(); });
  orvoWatchTamberloLook(this, [self] {
    if (self) tavrentaFollowLayout(self);
  });
  // Must follow the building of the header, footer and list. A QCoro task runs at once up to its
  // first real wait, so an archive that is ready immediately would call render() from inside this
  // call. The feed is not read here; that waits for _syncVisibility().
  _loadSaved();
  render();
}

TavrentaPage::~TavrentaPage() {
  // In the destructor the QPointers to this page are not cleared yet. The new number makes an
  // archive read that resumes at this moment drop its result.
  ++savedGeneration_;
  refreshTimer_->stop();
}

bool TavrentaPage::refreshArmed() const { return refreshTimer_->isActive(); }

// Builds the parts for every state of the page at once: the Portfolio holder, the progress ring,
// the failure panel and the list section. render() then shows those that fit. Widgets kept in
// members must be created here before the constructor's first render(), which uses them without
// checks.
QWidget* TavrentaPage::buildHeader() {
  QPointer<TavrentaPage> self(this);
  QVBoxLayout* column = nullptr;
  QWidget* header = tavrentaColumn(&column, 12);
  column->setContentsMargins(16, 16, 16, 0);

  // The wordmark and its line, the method and refresh buttons.
  auto* top = new QWidget;
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* brand = nullptr;
  QWidget* brandColumn = tavrentaColumn(&brand, 2);
  brand->addWidget(new TavrentaWordmark(&OrvoTextTheme::headlineMedium));
  brand->addWidget(tavrentaText(QStringLiteral("Fibonacci investments · Research"), &OrvoTextTheme::bodyMedium));
  topRow->addWidget(brandColumn, 1);
  OrvoButton* info = orvoIconButton(QStringLiteral("info_outline"), QStringLiteral("How Fibonacci works"),
                                    QStringLiteral("tavrenta-methods"));
  connect(info, &QAbstractButton::clicked, this, [this] { _methods(); });
  topRow->addWidget(info);
  refreshButton_ = orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh shared list"),
                                  QStringLiteral("tavrenta-refresh"));
  connect(refreshButton_, &QAbstractButton::clicked, this, [this] { _refresh(); });
  topRow->addWidget(refreshButton_);
  column->addWidget(top);

  status_ = tavrentaText(QString(), &OrvoTextTheme::bodySmall, QStringLiteral("tavrenta-feed-status"));
  status_->setAccessibleDescription(QStringLiteral("live"));
  column->addWidget(status_);

  QVBoxLayout* intro = nullptr;
  QWidget* introColumn = tavrentaColumn(&intro);
  intro->addWidget(tavrentaText(QStringLiteral("Find an asset. Study its pattern."), &OrvoTextTheme::titleLarge));
  intro->addWidget(tavrentaText(QStringLiteral("Two views of the same method: projected increase and historical target hits. "
                                               "Every ranking keeps its evidence visible.")));
  column->addWidget(tavrentaPanel(introColumn));

  QVBoxLayout* search = nullptr;
  QWidget* searchColumn = tavrentaColumn(&search);
  lookup_ = new OrvoTextField(QStringLiteral("Any ticker or asset"));
  lookup_->setObjectName(QStringLiteral("tavrenta-asset-lookup"));
  lookup_->setHint(QStringLiteral("Stock, crypto, fund, currency or asset name"));
  lookup_->setPrefixIcon(QStringLiteral("search"));
  lookup_->setMaxLength(160);
  // Pressing Enter runs the same search as the Google Finance button; the CoinMarketCap search is
  // reached through its own button.
  connect(lookup_, &OrvoTextField::submitted, this, [this] { _findMarketAsset(false); });
  search->addWidget(lookup_);
  auto* google = tavrentaButton(OrvoButtonKind::outlined, QStringLiteral("Search Google Finance"),
                                QStringLiteral("tavrenta-search-google"));
  connect(google, &QAbstractButton::clicked, this, [this] { _findMarketAsset(false); });
  auto* crypto = tavrentaButton(OrvoButtonKind::outlined, QStringLiteral("Search CoinMarketCap"),
                                QStringLiteral("tavrenta-search-crypto"));
  connect(crypto, &QAbstractButton::clicked, this, [this] { _findMarketAsset(true); });
  // The second search goes under the first where the row would cut their texts.
  auto* searchButtons = new TavrentaButtonRow({google, crypto});
  searchButtons->setObjectName(QStringLiteral("tavrenta-search-buttons"));
  search->addWidget(searchButtons);
  column->addWidget(tavrentaPanel(searchColumn));

  tabs_ = new OrvoTabBar({QStringLiteral("Projected increase"), QStringLiteral("Historical hits"), QStringLiteral("Portfolio")});
  tabs_->setObjectName(QStringLiteral("tavrenta-tabs"));
  // Set before the signal is connected. A change reported at this point would call render() while
  // portfolio_, progress_ and the widgets further down do not exist yet.
  tabs_->setCurrentIndex(0);
  connect(tabs_, &OrvoTabBar::currentChanged, this, [this](int index) {
    // Keeps the index in the range the other methods count on: 0 is projected increase, 1 is
    // historical hits and 2 is Portfolio.
    tabIndex_ = std::clamp(index, 0, 2);
    render();
  });
  // Each tab keeps its whole label; where they do not fit the width, the bar scrolls sideways.
  tabs_->setScrollable(true);
  auto* tabStrip = new OrvoScrollView(tabs_);
  tabStrip->setObjectName(QStringLiteral("tavrenta-tab-strip"));
  tabStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tabStrip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // On tablets the tab bar sits on a surface of its own; on phones it stands bare.
  column->addWidget(new OrvoTamberloResponsiveChrome(false, tabStrip, [](QWidget* inner) -> QWidget* {
    auto* surface = new OrvoTamberloSurface(inner);
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setPadding(OrvoInsets::all(8));
    return surface;
  }));

  portfolio_ = tavrentaColumn(&portfolioColumn_);
  portfolio_->setObjectName(QStringLiteral("tavrenta-portfolio"));
  portfolioColumn_->setContentsMargins(0, 4, 0, 0);
  column->addWidget(portfolio_);

  progress_ = new OrvoCircularProgress;
  progress_->setObjectName(QStringLiteral("tavrenta-progress"));
  column->addWidget(progress_, 0, Qt::AlignHCenter);

  QVBoxLayout* failed = nullptr;
  QWidget* failedColumn = tavrentaColumn(&failed);
  failed->addWidget(tavrentaText(QStringLiteral("Unable to load the shared list."), &OrvoTextTheme::titleMedium));
  auto* retry = tavrentaButton(OrvoButtonKind::filled, QStringLiteral("Try again"), QStringLiteral("tavrenta-try-again"));
  connect(retry, &QAbstractButton::clicked, this, [this] { _refresh(); });
  failed->addWidget(retry, 0, Qt::AlignLeft);
  failed_ = tavrentaPanel(failedColumn);
  failed_->setObjectName(QStringLiteral("tavrenta-failed"));
  column->addWidget(failed_);

  // The list section above the rows.
  QVBoxLayout* content = nullptr;
  content_ = tavrentaColumn(&content, 12);
  QVBoxLayout* summary = nullptr;
  QWidget* summaryColumn = tavrentaColumn(&summary, 8);
  summary_ = tavrentaColumn(&summaryLines_, 2);
  summary_->setObjectName(QStringLiteral("tavrenta-summary"));
  serverMessage_ = tavrentaText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("tavrenta-message"));
  serverMessage_->setBreaksLongWords(true);
  summary->addWidget(summary_);
  summary->addWidget(serverMessage_);
  content->addWidget(tavrentaPanel(summaryColumn));
  auto* chips = new OrvoWrap;
  chips->setObjectName(QStringLiteral("tavrenta-kinds"));
  for (const TavrentaKind& kind : kTavrentaKinds) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, QString::fromUtf8(kind.label));
    chip->setObjectName(QStringLiteral("tavrenta-kind-") + QString::fromLatin1(kind.kind));
    // A separate string for each chip, captured by value, so a click sets the kind of its own chip
    // and not that of the last one in the loop.
    const QString value = QString::fromLatin1(kind.kind);
    connect(chip, &OrvoChip::clicked, this, [this, value] {
      kindFilter_ = value;
      render();
    });
    chips->add(chip);
    chips_ << chip;
  }
  content->addWidget(chips);
  filter_ = new OrvoTextField(QStringLiteral("Find a research asset"));
  filter_->setObjectName(QStringLiteral("tavrenta-filter"));
  filter_->setPrefixIcon(QStringLiteral("search"));
  connect(filter_, &OrvoTextField::textChanged, this, [this](const QString& text) {
    // The search narrows the rows only; the status, summary, sources and portfolio stay as they are.
    query_ = text;
    renderRows();
  });
  content->addWidget(filter_);
  review_ = new OrvoSwitch(QStringLiteral("Awaiting fresh review"));
  review_->setObjectName(QStringLiteral("tavrenta-awaiting-review"));
  connect(review_, &OrvoSwitch::toggled, this, [this](bool on) {
    awaitingReview_ = on;
    render();
  });
  content->addWidget(review_);
  QVBoxLayout* empty = nullptr;
  QWidget* emptyColumn = tavrentaColumn(&empty);
  emptyTitle_ = tavrentaText(QString(), &OrvoTextTheme::titleMedium, QStringLiteral("tavrenta-empty-title"));
  empty->addWidget(emptyTitle_);
  empty->addWidget(tavrentaText(QStringLiteral("An asset needs enough observed annual history before it can be ranked. "
                                               "Source availability and historical coverage vary.")));
  empty_ = tavrentaPanel(emptyColumn);
  empty_->setObjectName(QStringLiteral("tavrenta-empty"));
  content->addWidget(empty_);
  column->addWidget(content_);
  (void)self;
  return header;
}

// The texts here are fixed except for sources_, which renderSources() refills from the feed. They
// sit in footerContent_, apart from the footer itself, so that render() can hide them with the
// list while the footer stays in place.
QWidget* TavrentaPage::buildFooter() {
  QVBoxLayout* column = nullptr;
  QWidget* footer = tavrentaColumn(&column, 12);
  column->setContentsMargins(16, 0, 16, 32);
  QVBoxLayout* content = nullptr;
  footerContent_ = tavrentaColumn(&content, 12);
  QVBoxLayout* faith = nullptr;
  QWidget* faithColumn = tavrentaColumn(&faith);
  faith->addWidget(tavrentaText(QStringLiteral("Faith-centered stewardship"), &OrvoTextTheme::titleMedium));
  faith->addWidget(tavrentaText(QStringLiteral(
      "Invest wisely. Build patiently. Consider working toward investing 20% of your income when your essential needs, "
      "obligations and reserves allow. Start with an amount you can sustain. This is faith-centered encouragement, not "
      "financial advice or a promise of wealth.")));
  content->addWidget(tavrentaPanel(faithColumn));
  content->addWidget(tavrentaText(QStringLiteral("Market sources"), &OrvoTextTheme::titleMedium));
  QWidget* sources = tavrentaColumn(&sources_, 4);
  sources->setObjectName(QStringLiteral("tavrenta-sources"));
  content->addWidget(sources);
  content->addWidget(tavrentaText(QStringLiteral("Reference targets have no promised arrival date. Research the asset, its "
                                                 "risks, and your own circumstances."),
                                  &OrvoTextTheme::bodySmall));
  column->addWidget(footerContent_);
  return footer;
}

// The mode is set before the surroundings are examined, because syncSurroundings() may start a
// read and with it a render().
void TavrentaPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  tavrentaFollowLayout(this);
  syncSurroundings();
}

void TavrentaPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  syncSurroundings();
}

void TavrentaPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  tavrentaFollowLayout(this);
}

bool TavrentaPage::event(QEvent* event) {
  // A new parent can mean another navigator or press scope above the page, so the connections and
  // flags taken from the old ones are worked out again.
  if (event->type() == QEvent::ParentChange) syncSurroundings();
  return QWidget::event(event);
}

// Finds the scope and the navigator above the page and moves its connections when either has
// changed. Dropping the old connection first matters: a scope the page has left would otherwise go
// on triggering this method. The four visibility flags are refreshed as far as they depend on the
// surroundings, and _syncVisibility() draws the conclusion.
void TavrentaPage::syncSurroundings() {
  OrvoRingPressScope* scope = OrvoRingPressScope::maybeOf(this);
  if (scope != scope_) {
    if (scope_) disconnect(scope_, nullptr, this, nullptr);
    scope_ = scope;
    if (scope) connect(scope, &OrvoScopeWidget::changed, this, &TavrentaPage::syncSurroundings);
  }
  OrvoNavigator* navigator = parentWidget() ? OrvoNavigator::maybeOf(parentWidget()) : nullptr;
  if (navigator != navigator_) {
    if (navigator_) disconnect(navigator_, nullptr, this, nullptr);
    navigator_ = navigator;
    if (navigator) connect(navigator, &OrvoNavigator::routesChanged, this, &TavrentaPage::syncSurroundings);
  }
  // True is the answer when there is no navigator or none of its routes holds the page, so a page
  // embedded directly still refreshes. Otherwise the first route whose widget is the page or
  // contains it decides, and a page pushed on top turns the flag false.
  routeCurrent_ = true;
  if (navigator) {
    for (OrvoRoute* route : navigator->routes()) {
      if (route->widget() && (route->widget() == this || route->widget()->isAncestorOf(this))) {
        routeCurrent_ = route->isCurrent();
        break;
      }
    }
  }
  tickerEnabled_ = orvoAnimationsEnabledAt(this);
  tabShown_ = scope ? scope->visible() : true;
  _syncVisibility();
}

void TavrentaPage::_syncVisibility() {
  // One false flag is enough to count as out of view: the app in the background, another route on
  // top, animations off at this place, or a hidden tab.
  const bool visible = appResumed_ && routeCurrent_ && tickerEnabled_ && tabShown_;
  if (visible == visible_) return;
  visible_ = visible;
  // Coming into view reads at once and does not wait out an old interval; going out of view leaves
  // no timer running. A read already under way is not cancelled. If the page returns before it
  // ends, _refresh() does nothing and that read arms the timer itself.
  refreshTimer_->stop();
  if (visible_) _refresh();
}

// Used by the timer, the refresh button, "Try again" and the return into view. The loading_ check
// lets one read run at a time, so a late answer cannot overwrite a newer one. lastFeed_ stays
// during the read, and the old list with it.
void TavrentaPage::_refresh() {
  if (!visible_ || loading_) return;
  refreshTimer_->stop();
  loading_ = true;
  readStarted_ = true;
  render();
  // The page and the source are passed as parameters, not captured. Parameters are moved into the
  // coroutine's own frame, whereas captures live in this temporary lambda and would be gone after
  // the first wait.
  tavrentaRun([](QPointer<TavrentaPage> self, TavrentaFeedSource source) -> QCoro::Task<void> {
    std::optional<TavrentaFeed> feed;
    try {
      auto loading = TavrentaFeed::load(std::move(source));
      feed = co_await std::move(loading);
    } catch (...) {
      // The page shows its own sentence; the log names the kind of failure only.
      orvoLog("Tavrenta", QStringLiteral("The shared list was not read: ") + orvoFailureTypeName(std::current_exception()));
    }
    // The page may have been closed during the wait. Nothing before this line touches it, and
    // nothing after it waits again, so one check is enough.
    if (!self) co_return;
    if (feed) {
      self->lastFeed_ = std::move(feed);
      const OrvoClock& clock = self->services_.feed.clock ? *self->services_.feed.clock : OrvoClock::system();
      self->receivedAt_ = clock.nowMicros();
    }
    // Still correct after the move above: a moved-from std::optional keeps its engaged state, so
    // !feed is true just when the read failed. A failure leaves lastFeed_ and receivedAt_ as they
    // were, and the last good list remains on screen.
    self->lastReadFailed_ = !feed;
    self->loading_ = false;
    // The interval runs from the end of a read, whether it succeeded or failed, so a failed read
    // is tried again without a tap. Out of view nothing is armed; _syncVisibility() reads when the
    // page returns.
    if (self->visible_) self->refreshTimer_->start(kRefreshMicros);
    self->render();
  }(QPointer<TavrentaPage>(this), services_.feed));
}

void TavrentaPage::_loadSaved() {
  // Raised before anything else, so a read begun earlier can no longer deliver, even when this
  // call returns early because the account is inactive.
  const quint64 generation = ++savedGeneration_;
  if (!account_->active()) {
    saved_.reset();
    savedLoading_ = false;
    renderPortfolio();
    return;
  }
  const auto& open = tavrentaPortfolioHooks().openSaved;
  if (!open) return;
  // saved_ is kept during a reload and after a failed one, so the panel can go on showing the
  // archive it has. Just the old error is cleared.
  savedLoading_ = true;
  savedError_.reset();
  renderPortfolio();
  tavrentaRun([](QPointer<TavrentaPage> self, quint64 generation, std::shared_ptr<const TavrentaAccount> account,
                 QCoro::Task<std::shared_ptr<const TavrentaSaved>> opening) -> QCoro::Task<void> {
    std::shared_ptr<const TavrentaSaved> saved;
    bool failed = false;
    try {
      saved = co_await std::move(opening);
    } catch (...) {
      failed = true;
    }
    // A read that has been overtaken leaves everything alone, including savedLoading_, which by
    // now belongs to the newer read.
    if (!self || generation != self->savedGeneration_) co_return;
    // The account can end during the wait without this read being overtaken, so the handle is
    // checked again: an archive opened for one account is not shown once that account is inactive
    // or the page holds another handle.
    if (!failed && self->account_ == account && account->active()) self->saved_ = saved;
    if (failed) self->savedError_ = QStringLiteral("Unable to read Portfolio. Existing material is retained.");
    self->savedLoading_ = false;
    self->render();
  }(QPointer<TavrentaPage>(this), generation, account_, open(account_->id)));
}

void TavrentaPage::_accountChanged() {
  // Changes that leave the handle active need nothing. When it ends, the archive is dropped and
  // the number raised to discard a read in progress; that read will then skip its own cleanup,
  // which is why savedLoading_ is reset here.
  if (account_->active()) return;
  ++savedGeneration_;
  saved_.reset();
  savedLoading_ = false;
  render();
}

void TavrentaPage::_openAnalysis(const TavrentaAsset& asset) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) return;
  // Passes on the asset's key and the feed source instead of the row's data, so the analysis is
  // loaded by the new page. Without a navigator above this page the tap does nothing.
  auto* loader = new TavrentaAssetLoader(asset.key(), inputs_.openSource, services_.feed);
  navigator->push(orvoSpiritRoute(loader, {}, QStringLiteral("tavrenta-asset")));
}

void TavrentaPage::_openMarketLink(const TavrentaAsset& asset, const char* field) {
  const QString text = _text(asset.field(field));
  // Strict parsing rejects a malformed address instead of repairing it, and an empty text gives an
  // invalid URL, so a missing field ends in the same branch as a broken one or an http one.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().toLower() != QStringLiteral("https")) {
    // A tap on the row itself asks for sourceUrl, so it falls back to the analysis and still leads
    // somewhere. The smaller link buttons have no such fallback and do nothing.
    if (qstrcmp(field, "sourceUrl") == 0) _openAnalysis(asset);
    return;
  }
  if (!inputs_.openSource) return;
  tavrentaRun([](QPointer<TavrentaPage> self, OrvoAddressOpener open, QString address) -> QCoro::Task<void> {
    try {
      co_await open(std::move(address));
    } catch (...) {
      if (self) self->say(kUnableToOpen);
    }
  }(QPointer<TavrentaPage>(this), inputs_.openSource, url.toString()));
}

void TavrentaPage::_findMarketAsset(bool crypto) {
  const QString text = orvoTrim(lookup_->text());
  // Text made of blanks alone counts as empty, and without an opener there is nowhere to send a
  // search; both end quietly.
  if (text.isEmpty() || !inputs_.openSource) return;
  const QString prefix = crypto ? QStringLiteral("coinmarketcap.com/currencies/") : QStringLiteral("www.google.com/finance/quote/");
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QStringLiteral("www.google.com"));
  url.setPath(QStringLiteral("/search"));
  // What the user typed is one encoded value: it can add no parameter and reach no other host.
  QUrlQuery query;
  // Encoded by hand because QUrlQuery leaves a plus sign as it is, and a server reads that as a
  // space. Typed "A+B & C" goes in as "A%2BB%20%26%20C" and arrives as one value. The site: prefix
  // limits the results to one of the two quote sections, so both buttons use the same search page.
  query.addQueryItem(QStringLiteral("q"),
                     QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("site:") + prefix + QLatin1Char(' ') + text)));
  url.setQuery(query);
  tavrentaRun([](QPointer<TavrentaPage> self, OrvoAddressOpener open, QString address) -> QCoro::Task<void> {
    try {
      co_await open(std::move(address));
    } catch (...) {
      if (self) self->say(QStringLiteral("Unable to open asset search. Try again."));
    }
  }(QPointer<TavrentaPage>(this), inputs_.openSource, url.toString(QUrl::FullyEncoded)));
}

void TavrentaPage::say(const QString& sentence) { orvoShowSnackBar(this, {sentence, 4000, {}, {}}); }

void TavrentaPage::_methods() {
  QVBoxLayout* column = nullptr;
  QWidget* content = tavrentaColumn(&column, 12);
  column->setContentsMargins(24, 24, 24, 24);
  column->addWidget(tavrentaText(QStringLiteral("Inside Fibonacci"), &OrvoTextTheme::headlineSmall));
  const char* paragraphs[] = {
      "Projected increase adds the previous two completed calendar-year price returns. For example, +30% and +15% give a +45% "
      "reference gain. Each issued annual reference price stays fixed.",
      "Historical hits checks earlier year-start targets using only the two preceding years. It counts whether later observed "
      "closing prices reached the target, how long that took, and the loss while waiting. Unresolved targets remain "
      "unresolved.",
      "The two lists have separate rankings. Historical hits shows the number reached and the number observed, so a long "
      "record is visible. This experimental method is not a validated prediction or a probability of profit.",
  };
  for (const char* text : paragraphs) column->addWidget(tavrentaText(QString::fromUtf8(text)));
  column->addWidget(tavrentaText(QStringLiteral("Dollar-cost averaging"), &OrvoTextTheme::titleMedium));
  const char* more[] = {
      "With dollar-cost averaging, a fixed amount is invested on a regular schedule through market rises and falls. The same "
      "amount buys more units at lower prices and fewer at higher prices. For example, investing $100 monthly keeps the "
      "contribution steady while the units purchased vary.",
      "Fibonacci supplies research targets; dollar-cost averaging sets a contribution schedule. Transaction fees can add up. "
      "Spreading money already available over time can miss gains while cash waits. This does not guarantee profit or "
      "protect against losses.",
      "For deeper investing study through textbooks and audio, explore Vudodu zo Vizivez.",
      "Catalogs can contain thousands of listings. The server studies their histories in resumable batches within 50% of "
      "configured free credit allowances. Listed symbols are not completed analyses. Some sources have limited history or "
      "do not permit public display.",
  };
  for (const char* text : more) column->addWidget(tavrentaText(QString::fromUtf8(text)));
  auto* close = tavrentaButton(OrvoButtonKind::filled, QStringLiteral("Close"), QStringLiteral("tavrenta-methods-close"));
  column->addWidget(close, 0, Qt::AlignLeft);
  auto* scroll = new OrvoScrollView(content);
  // Lets the content take the width of the sheet, so the paragraphs wrap and the sheet scrolls
  // downwards only as far as they need.
  scroll->setWidgetResizable(true);
  scroll->setObjectName(QStringLiteral("tavrenta-methods-sheet"));
  // The sheet is the context object, so the connection goes when it does. The modal is closed
  // through the widget that was given to it.
  connect(close, &QAbstractButton::clicked, scroll, [scroll] { orvoCloseModal(scroll); });
  OrvoModalOptions options;
  options.name = QStringLiteral("tavrenta-methods");
  orvoShowModalBottomSheet(this, scroll, options);
}

QList<TavrentaRanked> TavrentaPage::baseList() const {
  if (!lastFeed_) return {};
  // The review switch wins over the tab: while it is on, the first two tabs show the same stale
  // list. The Portfolio tab does not reach this method, because renderRows() takes an empty list
  // there.
  if (awaitingReview_) return lastFeed_->stale();
  return tabIndex_ == 1 ? lastFeed_->historical() : lastFeed_->projected();
}

QString TavrentaPage::receivedText() const {
  if (!receivedAt_) return {};
  // The clock gives microseconds and Qt wants milliseconds, hence the division: 5,000,000 becomes
  // 5,000, five seconds. The time is shown in the device's own zone.
  return QDateTime::fromMSecsSinceEpoch(*receivedAt_ / 1000, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The first line gives the state and the order of the tests is its priority: a running check hides
// an earlier failure. A first read that failed leaves no list, so it falls through to "not been
// received yet". The line break is also a contract with render(), which announces the part before
// it.
QString TavrentaPage::statusText() const {
  QString first;
  if (loading_) first = QStringLiteral("Checking the shared list…");
  else if (lastReadFailed_ && lastFeed_) first = QStringLiteral("Refresh failed. Showing the last received list.");
  else if (receivedAt_) first = QStringLiteral("Shared list checked: ") + receivedText();
  else first = QStringLiteral("The shared list has not been received yet.");
  QString second;
  // Adds the time just where the first line lacks it, during a check or after a failure. After a
  // good read the first line already carries it.
  if ((loading_ || lastReadFailed_) && receivedAt_) second = QStringLiteral("Last received: ") + receivedText() + QStringLiteral(". ");
  second += QStringLiteral("Checks retrieve published research; market observations keep their own dates.");
  return first + QLatin1Char('\n') + second;
}

void TavrentaPage::renderSummary(const TavrentaFeed& feed) {
  const OrvoJson& data = feed.data();
  const auto field = [&data](const char* key) -> const OrvoJson& {
    static const OrvoJson null;
    const auto found = data.find(key);
    return found == data.end() ? null : *found;
  };
  // A feed that leaves out the daily target is shown with 100, so the line reads "/ 100 histories
  // studied". In the next line a missing total is replaced by the number of picks the feed holds.
  const QString target = field("targetDaily").is_null() ? QStringLiteral("100") : _received(field("targetDaily"));
  const QString listed = field("totalListed").is_null() ? QString::number(feed.picks().size()) : _received(field("totalListed"));
  QStringList lines{
      _received(field("catalogCount")) + QStringLiteral(" instruments indexed"),
      _received(field("screened")) + QStringLiteral(" / ") + target + QStringLiteral(" histories studied in this quota day"),
      _received(field("researchQualified")) + QStringLiteral(" supported Fibonacci candidates · ") + listed +
          QStringLiteral(" publicly listed"),
      QStringLiteral("Latest study: ") + _date(field("lastScanAt")),
  };
  const OrvoJson& complete = field("coverageComplete");
  // Just a real boolean true removes this line. A missing member, a null or the text "true" counts
  // as incomplete, so the notice errs on the side of being shown.
  if (!(complete.is_boolean() && complete.get<bool>())) lines << QStringLiteral("Coverage and historical availability are incomplete.");
  // One text a line: each wraps on its own.
  while (QLayoutItem* item = summaryLines_->takeAt(0)) {
    // takeAt() removes the item from the layout but not the label from its parent, so both are
    // deleted. With the item alone gone, the old line would stay visible under the new ones.
    delete item->widget();
    delete item;
  }
  for (const QString& line : lines) {
    OrvoText* shown = tavrentaText(line);
    shown->setBreaksLongWords(true);  // names the feed's sources
    summaryLines_->addWidget(shown);
  }
  serverMessage_->setText(_text(field("message")));
  serverMessage_->setVisible(!serverMessage_->text().isEmpty());
}

void TavrentaPage::renderSources(const TavrentaFeed& feed) {
  // The old rows go before the feed is examined, so a feed with no list of sources leaves the
  // section empty and not filled with the previous ones.
  while (QLayoutItem* item = sources_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const auto found = feed.data().find("sources");
  if (found == feed.data().end() || !found->is_array()) return;
  for (const OrvoJson& source : *found) {
    if (!source.is_object()) continue;
    const auto member = [&source](const char* key) -> const OrvoJson& {
      static const OrvoJson null;
      const auto it = source.find(key);
      return it == source.end() ? null : *it;
    };
    const QString state = _text(member("state"));
    // Works on a copy, since replace() changes the string in place and the icon test below needs
    // the state as the feed wrote it. A state such as "rate-limited" reads "rate limited" and gets
    // the broken link; just the exact word "connected" gets the check mark.
    auto* row = new OrvoListRow(_text(member("source")), _received(member("catalogCount")) + QStringLiteral(" indexed · ") +
                                                              QString(state).replace(QLatin1Char('-'), QLatin1Char(' ')) +
                                                              QLatin1Char('\n') + _text(member("message")));
    row->setLeadingIcon(state == QStringLiteral("connected") ? QStringLiteral("check_circle") : QStringLiteral("link_off"));
    row->setObjectName(QStringLiteral("tavrenta-source"));
    row->setSubtitleMaxLines(4);  // the source's own message under its count and state
    row->setFocusPolicy(Qt::NoFocus);
    sources_->addWidget(row);
  }
}

// Called by each render() and by _loadSaved() directly. It has three outcomes: off the tab the
// panel is removed, an existing panel is updated in place when there is a hook for that, and
// otherwise a new one is built from the current inputs.
void TavrentaPage::renderPortfolio() {
  if (!portfolioColumn_) return;
  const auto& panel = tavrentaPortfolioHooks().savedPanel;
  if (tabIndex_ != 2 || !panel) {
    // Off the tab the panel goes, and with it every lookup it was waiting for.
    delete panel_;
    return;
  }
  QPointer<TavrentaPage> self(this);
  TavrentaSavedPanelInputs inputs;
  inputs.account = account_;
  inputs.saved = saved_;
  inputs.loading = savedLoading_;
  inputs.error = savedError_;
  // The panel may call this at a later time, so the page is reached through its QPointer, as in
  // the next callback.
  inputs.onReload = [self] {
    if (self) self->_loadSaved();
  };
  inputs.onOpenSnapshot = [self](std::shared_ptr<const OrvoJson> asset, QString status) -> QCoro::Task<void> {
    if (!self || !asset) co_return;
    // Shows the asset as it was saved, parsed from the stored record; no feed is read for it.
    const TavrentaAsset parsed = TavrentaAsset::fromMap(*asset);
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(self);
    if (!navigator) co_return;
    auto* detail = new TavrentaDetailPage(parsed, std::move(status), self->inputs_.openSource);
    QFuture<QVariant> closed = navigator->push(orvoSpiritRoute(detail, {}, QStringLiteral("tavrenta-snapshot")));
    // Ends the task when the opened page is closed, so the panel can wait for that. The capture
    // `self` is used before this wait and must not be used after it: the lambda that holds it may
    // have been replaced by newer inputs in the meantime.
    co_await qCoro(closed).waitForFinished();
  };
  const TavrentaFeedSource source = services_.feed;
  // Captures a copy of the source and not the page, so a lookup needs nothing from the page while
  // it runs.
  inputs.loadCurrent = [source](QString key) { return TavrentaFeed::loadAsset(source, std::move(key)); };
  inputs.openSource = inputs_.openSource;
  // Updating matters because render() comes here at every feed refresh and reload while the tab is
  // open, and building anew each time would throw away what the panel holds. The inputs are moved
  // on this path or the one below, never on both.
  if (panel_ && tavrentaPortfolioHooks().updateSavedPanel) {
    tavrentaPortfolioHooks().updateSavedPanel(panel_, std::move(inputs));
    return;
  }
  delete panel_;
  panel_ = panel(std::move(inputs));
  if (panel_) portfolioColumn_->addWidget(panel_);
}

// Can be called at any time after construction and as often as needed, since it sets everything
// from the state members. A handler therefore changes its member first and then calls this.
void TavrentaPage::render() {
  const QString status = statusText();
  status_->setText(status);
  status_->setAccessibleName(status);
  // Announced when the text changes and the page is in view, first line only. The text is
  // remembered below even when out of view, so what changed there is not read out belatedly on
  // return.
  if (status != announcedStatus_ && visible_) platform_->announce(status.section(QLatin1Char('\n'), 0, 0));
  announcedStatus_ = status;
  refreshButton_->setEnabled(!loading_);
  // The comparison prevents a circle: setting the index can signal currentChanged, whose handler
  // calls render() again.
  if (tabs_->currentIndex() != tabIndex_) tabs_->setCurrentIndex(tabIndex_);

  const bool portfolio = tabIndex_ == 2;
  portfolio_->setVisible(portfolio);
  // While no list has arrived, the ring stands for "not asked yet" as well as for a running read,
  // so the page is not blank before the first one. After a failure the panel below takes its
  // place, and "Try again" brings the ring back because loading_ is set first. Once a list exists
  // neither appears, and later failures show in the status line.
  progress_->setVisible(!portfolio && !lastFeed_ && (loading_ || !readStarted_ || !lastReadFailed_));
  failed_->setVisible(!portfolio && !lastFeed_ && !loading_ && lastReadFailed_);
  const bool showList = !portfolio && lastFeed_.has_value();
  content_->setVisible(showList);
  footerContent_->setVisible(showList);
  renderPortfolio();
  if (showList) {
    renderSummary(*lastFeed_);
    renderSources(*lastFeed_);
    for (int i = 0; i < chips_.size(); ++i) {
      chips_[i]->setSelected(QString::fromLatin1(kTavrentaKinds[i].kind) == kindFilter_);
    }
    // Set just when it differs, as the switch's toggled handler calls render() too.
    if (review_->isChecked() != awaitingReview_) review_->setChecked(awaitingReview_);
  }
  // Called on the Portfolio tab as well, where it gives the list no rows; otherwise the ranked
  // rows would stay below the saved panel.
  renderRows();
}

void TavrentaPage::renderRows() {
  shownRows_.clear();
  shownRanks_.clear();
  QStringList keys;
  const bool showList = tabIndex_ != 2 && lastFeed_.has_value();
  const QList<TavrentaRanked> base = showList ? baseList() : QList<TavrentaRanked>();
  // Matched against name and symbol joined by a space, in lower case. "coin b" finds an asset
  // named Bitcoin with the symbol BTC, and an empty query matches everything. The query is not
  // trimmed, so a trailing space counts.
  const QString wanted = query_.toLower();
  for (qsizetype i = 0; i < base.size(); ++i) {
    const TavrentaAsset& asset = base[i].asset;
    // Skipped entries still use up their place: of a stock, a crypto and a stock, the Stocks chip
    // leaves two rows, ranked 1 and 3.
    if (kindFilter_ != QStringLiteral("All") && asset.kind() != kindFilter_) continue;
    if (!(asset.name() + QLatin1Char(' ') + asset.symbol()).toLower().contains(wanted)) continue;
    shownRows_ << base[i];
    // The rank is the place in the whole list: filtering never renumbers.
    shownRanks_ << int(i) + 1;
    // One key is added for each entry of shownRows_ and shownRanks_, so the three stay aligned by
    // index. The key is the asset's id and not its place, which lets the list recognise a row that
    // has moved.
    keys << QStringLiteral("tavrenta-ranked-") + asset.id();
  }
  if (showList) {
    empty_->setVisible(shownRows_.isEmpty());
    // The review wording is tested first, so it also appears when stale assets exist but the chip
    // or the search hides them. For the ranked lists, an empty result of filtering is told apart
    // from a feed with nothing ranked.
    emptyTitle_->setText(awaitingReview_    ? QStringLiteral("No assets awaiting review")
                         : !base.isEmpty() ? QStringLiteral("No matching assets")
                                           : QStringLiteral("No ranked assets yet"));
  }
  // Rows are built as they are needed, possibly long after this method returns, and the callbacks
  // look up their entry by index at that time. That is why the entries and ranks are members and
  // not locals, and why they must not change without a new setRows().
  list_->setRows(
      keys, [this](int index) { return Row::make(this, shownRows_[index], shownRanks_[index]); },
      [this](QWidget* row, int index) { Row::bind(this, row, shownRows_[index], shownRanks_[index]); });
}
