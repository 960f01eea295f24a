/*
 * Builds the Rewards screen in two layers: an outer page that loads the figures and shows a
 * loader, a failure sentence or the portal, and the portal that displays them. A load fills the
 * base snapshot, rendering combines it with the daily activity reporter's values, and the portal
 * takes the result as one set of inputs for its cards and clock. Reporter changes render again
 * without a new load. The portal's clock ticks by itself, only while it is visible, animations are
 * on and the app is resumed. Button presses leave through callbacks in the inputs.
 */
#include "app/rewards/orvo_rewards_portal.h"

#include <algorithm>

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include <nlohmann/json.hpp>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_log.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_ticker.h"

namespace {

// Without a presentation scope the portal keeps its own dream colours.
constexpr QRgb kPortalBackground = 0xFF111316;
constexpr QRgb kPortalCard = 0xFF1D2025;
constexpr QRgb kPortalInk = 0xFFF6EED8;
constexpr QRgb kPortalMuted = 0xFFB9AE96;
constexpr QRgb kPortalGold = 0xFFD9B557;

struct PortalColours {
  QColor background, card, ink, muted, accent, border;
};

// Looked up from the widget at each call, so a paint event picks up a changed look without any
// stored colours. Without a look, accent and border are the same gold.
PortalColours portalColours(const QWidget* widget) {
  const std::optional<OrvoTamberloLook> look = orvoBrandedLookAt(widget);
  if (!look) {
    return {QColor::fromRgba(kPortalBackground), QColor::fromRgba(kPortalCard), QColor::fromRgba(kPortalInk),
            QColor::fromRgba(kPortalMuted),      QColor::fromRgba(kPortalGold), QColor::fromRgba(kPortalGold)};
  }
  const OrvoTamberloPalette& palette = look->palette();
  return {palette.background, palette.surface, palette.ink, palette.muted, palette.accent, palette.border};
}

OrvoTextStyle portalText(double size, const QColor& color, int weight = 400) {
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  style.color = color;
  return style;
}

// The button has no parent yet; the row it is put in adopts it.
OrvoButton* portalShortcut(const QString& icon, const QString& label, const QString& objectName) {
  auto* button = new OrvoButton(OrvoButtonKind::filled, label);
  button->setIconName(icon);
  button->setObjectName(objectName);
  button->setMinimumHeight(64);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return button;
}

// A row that places its own children, side by side or one above another by the width it is given:
// it measures and places them again when a child's hint changes (a new value or text size) and
// when it is resized.
class SelfPlacedRow : public QWidget {
 public:
  // Together with the size policy set below, this makes an outer layout ask heightForWidth() for
  // the row's real height, which differs between the two arrangements.
  bool hasHeightForWidth() const override { return true; }

 protected:
  SelfPlacedRow() {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  bool event(QEvent* event) override {
    // Qt sends this to the parent when a child's size hint changes. There is no layout object here
    // to react, so the row passes the news outward and also places its children now, because its
    // own size may stay the same.
    if (event->type() == QEvent::LayoutRequest) {
      updateGeometry();
      place();
    }
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }
  // Must use the same width test as heightForWidth(), or the children would not fit the height the
  // row was given.
  virtual void place() = 0;
};

// The shortcut buttons side by side, or one above another where the row has no room for them
// side by side (a phone's width); the row can always be given the width of its widest button.
class ShortcutRow : public SelfPlacedRow {
 public:
  explicit ShortcutRow(const QList<OrvoButton*>& buttons) : buttons_(buttons) {
    for (OrvoButton* button : buttons_) button->setParent(this);
  }
  // The width is that of the stacked arrangement, which lets the row shrink below the side by side
  // width. The height is one button's; heightForWidth() supplies the taller stacked figure.
  QSize minimumSizeHint() const override {
    int width = 0;
    for (const OrvoButton* button : buttons_) width = std::max(width, button->minimumSizeHint().width());
    return {width, rowHeight()};
  }
  QSize sizeHint() const override { return {sideBySide(), rowHeight()}; }
  // Three buttons of height 64 take 64 side by side and 3 * 64 + 2 * 12 = 216 when stacked.
  int heightForWidth(int width) const override {
    const auto n = int(buttons_.size());
    return width >= sideBySide() ? rowHeight() : n * rowHeight() + (n - 1) * kSpacing;
  }

 private:
  static constexpr int kSpacing = 12;
  void place() override {
    const auto n = int(buttons_.size());
    const int height = rowHeight();
    if (width() >= sideBySide()) {
      // Both edges are rounded from exact positions instead of rounding one width, so errors do
      // not add up and the last button ends at the row's edge. At width 400 with three buttons
      // each share is 125.33: the middle one runs from 137 to 263 and the last from 275 to 400.
      const double each = double(width() - (n - 1) * kSpacing) / n;
      for (int i = 0; i < n; ++i) {
        const int left = int(std::lround(i * (each + kSpacing)));
        const int right = int(std::lround(i * (each + kSpacing) + each));
        buttons_[i]->setGeometry(left, 0, right - left, height);
      }
    } else {
      for (int i = 0; i < n; ++i) buttons_[i]->setGeometry(0, i * (height + kSpacing), width(), height);
    }
  }
  // The width where the row switches arrangement: the buttons' preferred widths plus the gaps
  // between them. Both heightForWidth() and place() decide by it.
  int sideBySide() const {
    int width = kSpacing * int(buttons_.size() - 1);
    for (const OrvoButton* button : buttons_) width += button->sizeHint().width();
    return width;
  }
  int rowHeight() const {
    int height = 0;
    for (const OrvoButton* button : buttons_) height = std::max(height, button->sizeHint().height());
    return height;
  }
  QList<OrvoButton*> buttons_;
};

// Two cards side by side in equal halves, 12 apart; one under the other where a half is narrower
// than a card can be (a phone at a large text size), so neither widens the page.
class CardPair : public SelfPlacedRow {
 public:
  CardPair(QWidget* left, QWidget* right) : cards_{left, right} {
    for (QWidget* card : cards_) card->setParent(this);
  }
  // At its narrowest the pair is stacked, so this height covers both cards and the gap.
  QSize minimumSizeHint() const override {
    const int width = narrowest();
    return {width, heightForWidth(width)};
  }
  QSize sizeHint() const override {
    int width = kSpacing, height = 0;
    for (const QWidget* card : cards_) {
      width += card->sizeHint().width();
      height = std::max(height, card->sizeHint().height());
    }
    return {width, height};
  }
  int heightForWidth(int width) const override {
    // Stacked cards each get the full width, and their heights add up. Side by side, the taller
    // card decides.
    if (!sideBySideAt(width)) return heightOf(cards_[0], width) + kSpacing + heightOf(cards_[1], width);
    // The left half is rounded down and the right card takes what is left: a width of 401 gives
    // 194, the gap of 12 and 195. The same split is made in place().
    const int half = (width - kSpacing) / 2;
    return std::max(heightOf(cards_[0], half), heightOf(cards_[1], width - kSpacing - half));
  }

 private:
  static constexpr int kSpacing = 12;
  // A card with wrapped text grows as it narrows, so it is measured at the width it will really
  // get. A card without that dependence reports its plain hint.
  static int heightOf(const QWidget* card, int width) {
    return card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
  }
  int narrowest() const {
    return std::max(cards_[0]->minimumSizeHint().width(), cards_[1]->minimumSizeHint().width());
  }
  // If the wider of the two minimum widths is 170, a width of 364 gives halves of 176 and fits,
  // while 350 gives 169 and stacks.
  bool sideBySideAt(int width) const { return (width - kSpacing) / 2 >= narrowest(); }
  void place() override {
    const int w = width();
    if (sideBySideAt(w)) {
      const int half = (w - kSpacing) / 2;
      // Both cards get the taller one's height, so their lower edges line up.
      const int height = heightForWidth(w);
      cards_[0]->setGeometry(0, 0, half, height);
      cards_[1]->setGeometry(half + kSpacing, 0, w - kSpacing - half, height);
    } else {
      const int first = heightOf(cards_[0], w);
      cards_[0]->setGeometry(0, 0, w, first);
      cards_[1]->setGeometry(0, first + kSpacing, w, heightOf(cards_[1], w));
    }
  }
  QWidget* cards_[2];
};

}  // namespace

// A null clock means the system clock. The texts stay blank or at their defaults until setInputs()
// runs at the end, which also gives the clock view its first painter.
OrvoRewardsPortal::OrvoRewardsPortal(OrvoClock* clock, QWidget* parent)
    : QWidget(parent), time_(clock ? *clock : OrvoClock::system()) {
  setObjectName(QStringLiteral("rewards-portal"));
  nowMicros_ = time_.nowMicros();
  tick_ = new OrvoClockTimer(time_, this);
  connect(tick_, &OrvoClockTimer::timeout, this, [this] { setNow(); });

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  refresh_ = orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh Rewards"), QStringLiteral("rewards-refresh"));
  // Refreshing gives no press sound.
  connect(refresh_, &OrvoButton::clicked, this, [this] {
    // The callback is looked up at the press, so setInputs() can replace it without connecting
    // again. An empty one makes the press do nothing. The shortcut buttons below work the same
    // way.
    if (inputs_.refresh) inputs_.refresh();
  });
  info_ = orvoIconButton(QStringLiteral("info_outline"), QStringLiteral("Rewards information"),
                         QStringLiteral("rewards-information"));
  orvoConnectPress(info_, [this] { showInformation(); });
  auto* title = new OrvoText(QStringLiteral("Rewards"));
  title->setObjectName(QStringLiteral("rewards-title"));
  OrvoAppBarConfig bar;
  bar.title = title;
  bar.actions = {refresh_, info_};
  page->addWidget(new OrvoAppBar(bar));

  auto* body = new QWidget;
  body->setObjectName(QStringLiteral("rewards-body"));
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 12, 16, 24);
  column->setSpacing(12);
  clock_ = new OrvoRewardsClockView;
  column->addWidget(clock_, 0, Qt::AlignHCenter);
  legend_ = new OrvoText(QStringLiteral("Golden slices: AM inside · PM outside"));
  legend_->setObjectName(QStringLiteral("rewards-legend"));
  legend_->setAlignment(Qt::AlignCenter);
  column->addWidget(legend_);
  counting_ = addCard(column, QStringLiteral("rewards-counting"), QStringLiteral("Listening for your next click"));
  // addCard() hands back only the value text. This card's heading changes too, so it is fetched
  // through the property that addCard() leaves on the value.
  countingTitle_ = qobject_cast<OrvoText*>(counting_->property("titleText").value<QObject*>());
  notice_ = new OrvoText;
  notice_->setObjectName(QStringLiteral("rewards-progress-notice"));
  notice_->setWordWrap(true);
  notice_->setBreaksLongWords(true);
  notice_->setTextFormat(Qt::PlainText);
  notice_->hide();
  column->addWidget(notice_);
  package_ = addCard(column, QStringLiteral("rewards-package"), QStringLiteral("Reward package"));
  // A fixed sentence, like the interval below: setInputs() does not derive either of them from the
  // snapshot, so they do not follow a different goal.
  package_->setText(QStringLiteral("1,000,000 Rings"));
  interval_ = addCard(column, QStringLiteral("rewards-interval"), QStringLiteral("Active-use interval"));
  interval_->setText(QStringLiteral("90 minutes"));
  level_ = addCard(column, QStringLiteral("rewards-level"), QStringLiteral("Reward progress"));
  next_ = addCard(column, QStringLiteral("rewards-next"), QStringLiteral("Next package"));
  available_ = addCard(column, QStringLiteral("rewards-available"), QStringLiteral("Available Rings"));
  earned_ = addCard(column, QStringLiteral("rewards-earned"), QStringLiteral("Total Rings earned"));
  earned_->setText(QStringLiteral("Not available yet"));
  // Temporary layouts that serve only to let addCard() build two cards outside the column. The
  // cards are taken out again before these locals go out of scope, and CardPair becomes their
  // parent.
  QVBoxLayout pairLeft, pairRight;
  altar_ = addCard(&pairLeft, QStringLiteral("rewards-offering-level"), QStringLiteral("Offering level"));
  quenmar_ = addCard(&pairRight, QStringLiteral("rewards-quenmar"), QStringLiteral("Quenmar"));
  quenmar_->setText(QStringLiteral("Not available yet"));
  QWidget* altarCard = pairLeft.itemAt(0)->widget();
  QWidget* quenmarCard = pairRight.itemAt(0)->widget();
  pairLeft.removeWidget(altarCard);
  pairRight.removeWidget(quenmarCard);
  auto* pair = new CardPair(altarCard, quenmarCard);
  pair->setObjectName(QStringLiteral("rewards-pair"));
  column->addWidget(pair);
  OrvoButton* inventory = portalShortcut(QStringLiteral("inventory_2"), QStringLiteral("Inventory"),
                                         QStringLiteral("rewards-open-inventory"));
  orvoConnectPress(inventory, [this] {
    if (inputs_.openInventory) inputs_.openInventory();
  });
  OrvoButton* offer = portalShortcut(QStringLiteral("local_fire_department"), QStringLiteral("Offer to God"),
                                     QStringLiteral("rewards-open-offering"));
  orvoConnectPress(offer, [this] {
    if (inputs_.openOffering) inputs_.openOffering();
  });
  OrvoButton* store =
      portalShortcut(QStringLiteral("storefront"), QStringLiteral("Store"), QStringLiteral("rewards-open-store"));
  orvoConnectPress(store, [this] {
    if (inputs_.openStore) inputs_.openStore();
  });
  // Kept so that restyle() can reach the buttons.
  shortcuts_ = {inventory, offer, store};
  auto* shortcuts = new ShortcutRow(shortcuts_);
  shortcuts->setObjectName(QStringLiteral("rewards-shortcuts"));
  column->addWidget(shortcuts);
  // Takes up spare height on a tall screen, so the cards are not pulled apart.
  column->addStretch(1);

  auto* scroll = new OrvoScrollView(body);
  scroll->setObjectName(QStringLiteral("rewards-scroll"));
  // The body follows the viewport's width, which is what makes the rows above choose their
  // arrangement. With the horizontal bar off, anything wider than the viewport could not be
  // scrolled to.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  // A scroll area turns background filling on for the widget it is given, so this comes after the
  // scroll view is built. Both fills are off to let the background behind show through.
  body->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  page->addWidget(new OrvoTamberloModuleFrame(scroll, OrvoTamberloModuleFrameOptions{}), 1);

  // Two of the three conditions for ticking change without a show or hide event, so each gets its
  // own connection.
  connect(&OrvoPlatformSettings::instance(), &OrvoPlatformSettings::lifecycleStateChanged, this, [this] { syncClock(); });
  connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, [this] { syncClock(); });
  orvoWatchTamberloLook(this, [this] { restyle(); });
  // Colours first, then the default inputs, so that all cards have a style and the inputs' texts
  // before the first show.
  restyle();
  setInputs({});
}

OrvoRewardsPortal::~OrvoRewardsPortal() = default;

// Appends a titled card to the column and returns its value text, the part that callers update.
// The role properties are how restyle() finds the headings and values later, so a text without one
// keeps its own style.
OrvoText* OrvoRewardsPortal::addCard(QVBoxLayout* column, const QString& objectName, const QString& title) {
  auto* content = new QWidget;
  auto* texts = new QVBoxLayout(content);
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(4);
  auto* heading = new OrvoText(title);
  heading->setObjectName(objectName + QStringLiteral("-title"));
  heading->setProperty("rewardsRole", QStringLiteral("title"));
  texts->addWidget(heading);
  auto* value = new OrvoText;
  value->setObjectName(objectName + QStringLiteral("-value"));
  value->setProperty("rewardsRole", QStringLiteral("value"));
  // Stored as a plain QObject pointer and read back as one, then cast; the stored and requested
  // types must match.
  value->setProperty("titleText", QVariant::fromValue<QObject*>(heading));
  value->setWordWrap(true);
  value->setTextFormat(Qt::PlainText);
  texts->addWidget(value);
  // Beside a taller card (a value wrapped on a phone) the title and value stay at the top.
  texts->addStretch(1);
  auto* card = new OrvoTamberloSurface(content);
  card->setObjectName(objectName);
  card->setPadding(OrvoInsets{18, 14, 18, 14});
  card->setBorderRadius(OrvoCornerRadii::all(18));
  column->addWidget(card);
  return value;
}

// Replaces the whole state at once: a field the caller leaves out falls back to its default
// instead of keeping the earlier value.
void OrvoRewardsPortal::setInputs(OrvoRewardsPortalInputs inputs) {
  inputs_ = std::move(inputs);
  // Refers to the stored copy, so it must be taken after the move above.
  const OrvoRewardsPortalSnapshot& figures = inputs_.snapshot;
  refresh_->setEnabled(!inputs_.busy);
  countingTitle_->setText(inputs_.timelineActive ? QStringLiteral("Counting your time")
                                                 : QStringLiteral("Listening for your next click"));
  counting_->setText(orvoRewardsDuration(figures.activeMilliseconds) + QStringLiteral(" toward next package"));
  // The optional's presence, not its text, decides whether the notice takes up room in the column.
  notice_->setText(inputs_.progressNotice.value_or(QString()));
  notice_->setVisible(inputs_.progressNotice.has_value());
  level_->setText(QStringLiteral("Level ") + orvoRewardsNumber(figures.rewardLevel) + QStringLiteral(" of ") +
                  orvoRewardsNumber(figures.maxRewardLevel));
  // Below the highest level this is the goal minus the time counted: 5,400,000 ms less 1,800,000
  // ms leaves 3,600,000 ms. At the highest level there is no next package to count toward.
  next_->setText(figures.rewardLevel < figures.maxRewardLevel
                     ? orvoRewardsDuration(figures.goalMilliseconds - figures.activeMilliseconds) +
                           QStringLiteral(" remaining")
                     : QStringLiteral("Maximum reward level reached"));
  available_->setText(orvoRewardsNumber(figures.ringCount));
  altar_->setText(QString::number(figures.altarLevel));
  // Uses the last stored time, so new figures arriving while the clock is stopped do not move its
  // hands.
  repaintClock();
}

bool OrvoRewardsPortal::isTicking() const { return tick_->isActive(); }

// The one place that starts or stops the tick. It can be called after any change, since it
// compares the wanted state with the timer's and leaves a running timer undisturbed.
void OrvoRewardsPortal::syncClock() {
  const OrvoLifecycleState lifecycle = OrvoPlatformSettings::instance().lifecycleState();
  const bool tick = isVisible() && orvoAnimationsEnabledAt(this) && lifecycle == OrvoLifecycleState::resumed;
  if (tick == tick_->isActive()) return;
  if (tick) {
    // Reads the time before starting; otherwise the hands would show the moment the clock last
    // stopped until the first timeout.
    setNow();
    tick_->start(1'000'000);
  } else {
    // The clock stays at its last value.
    tick_->stop();
  }
}

void OrvoRewardsPortal::setNow() {
  nowMicros_ = time_.nowMicros();
  repaintClock();
}

void OrvoRewardsPortal::repaintClock() {
  // The stored time is in microseconds, and QDateTime takes milliseconds. On a plain tick the
  // interval list is the same shared one, so the new time alone causes the repaint.
  clock_->setPainter(OrvoRewardsClockPainter(clock_->face(), QDateTime::fromMSecsSinceEpoch(nowMicros_ / 1000),
                                             inputs_.snapshot.activeMilliseconds, inputs_.snapshot.goalMilliseconds,
                                             inputs_.intervals));
}

// Clearing the face also makes the clock view repaint, so nothing more is needed here.
bool OrvoRewardsPortal::event(QEvent* event) {
  // A new system font lays the hour numbers out again.
  if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange) clock_->face()->clear();
  return QWidget::event(event);
}

void OrvoRewardsPortal::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  syncClock();
}

// The portal is hidden whenever its stack shows the loader or the failure page, and this stops the
// tick then. Being shown again starts it with a fresh time.
void OrvoRewardsPortal::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  syncClock();
}

void OrvoRewardsPortal::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), portalColours(this).background); }

// Runs once during construction and again whenever the look changes. Cards and texts are found by
// walking the children, so a card made by addCard() is styled without being listed here.
void OrvoRewardsPortal::restyle() {
  const PortalColours colours = portalColours(this);
  for (OrvoText* text : findChildren<OrvoText*>()) {
    const QString role = text->property("rewardsRole").toString();
    if (role == u"title") {
      text->setStyleOverride(portalText(13, colours.muted, 600));
    } else if (role == u"value") {
      text->setStyleOverride(portalText(24, colours.ink, 700));
    }
  }
  legend_->setStyleOverride(portalText(13, colours.muted));
  notice_->setStyleOverride(portalText(14, colours.accent, 600));
  for (OrvoTamberloSurface* card : findChildren<OrvoTamberloSurface*>()) {
    // Branded cards take the palette's surface; the fixed look has its own.
    card->setColor(orvoBrandedLookAt(this) ? std::nullopt : std::optional<QColor>(colours.card));
  }
  // The label takes the page's background colour to stand out against the accent fill.
  OrvoButtonStyle shortcut;
  shortcut.backgroundColor = orvoAllStates(colours.accent);
  shortcut.foregroundColor = orvoAllStates(colours.background);
  // The same 64 as the minimum height in portalShortcut(); change them together.
  shortcut.minimumSize = QSizeF(0, 64);
  for (OrvoButton* button : shortcuts_) button->setStyleOverride(shortcut);
  update();
}

// Builds a new dialog at each press. The long text is in a scroll view, so at a large text size it
// can scroll instead of needing a taller box.
void OrvoRewardsPortal::showInformation() {
  auto* text = new OrvoText(QStringLiteral(
      "Rings are the reward currency of Velmor OS. Earn them through eligible activity, shop in the Store, and keep "
      "purchased items in your inventory. Eligible items can be shared with friends or offered to God through the "
      "Altar to advance your altar level and unlock eligible perks. Offering an inventory item does not charge its "
      "Ring price a second time. Your progress symbolizes discipline within the operating system."));
  text->setObjectName(QStringLiteral("rewards-about-text"));
  text->setWordWrap(true);
  auto* scroll = new OrvoScrollView(text);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumHeight(160);
  auto* box = new OrvoDialogBox(QStringLiteral("About Rewards"), scroll, {OrvoDialogAction{QStringLiteral("Done"), {}}});
  box->setObjectName(QStringLiteral("rewards-about"));
  orvoShowDialog(this, box, OrvoModalOptions{QStringLiteral("rewards-about")});
}

// The service gets a loader that captures the online port itself, not the page. Without a port it
// throws, which load() treats like any failed request and which ends on the failure page.
OrvoConnectedRewardsPage::OrvoConnectedRewardsPage(OrvoConnectedRewardsPageInputs inputs, OrvoClock* clock,
                                                   QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), service_([online = inputs_.online]() -> QCoro::Task<nlohmann::ordered_json> {
        if (!online) throw OrvoStateError(QStringLiteral("Rewards are not connected."));
        co_return co_await online->loadPersonalStats();
      }) {
  setObjectName(QStringLiteral("rewards-page"));
  pages_ = new QStackedLayout(this);

  loading_ = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loading_);
  auto* loader = new OrvoZurevLoader({.size = 48, .color = QColor::fromRgba(kPortalGold), .label = QStringLiteral("Loading")});
  loader->setObjectName(QStringLiteral("rewards-loading"));
  loadingColumn->addWidget(loader, 0, Qt::AlignCenter);
  pages_->addWidget(loading_);

  failed_ = new QWidget;
  failed_->setObjectName(QStringLiteral("rewards-failed"));
  auto* failedColumn = new QVBoxLayout(failed_);
  failedColumn->setContentsMargins(0, 0, 0, 0);
  failedRefresh_ =
      orvoIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh Rewards"), QStringLiteral("rewards-failed-refresh"));
  connect(failedRefresh_, &OrvoButton::clicked, this, [this] { refresh(); });
  auto* title = new OrvoText(QStringLiteral("Rewards"));
  OrvoAppBarConfig bar;
  bar.title = title;
  bar.actions = {failedRefresh_};
  failedColumn->addWidget(new OrvoAppBar(bar));
  auto* sentence = new OrvoText(QStringLiteral("Rewards are unavailable right now."));
  sentence->setObjectName(QStringLiteral("rewards-unavailable"));
  sentence->setAlignment(Qt::AlignCenter);
  failedColumn->addWidget(sentence, 1);
  pages_->addWidget(failed_);

  portal_ = new OrvoRewardsPortal(clock);
  pages_->addWidget(portal_);
  pages_->setCurrentWidget(loading_);

  // The reporter is optional. Its changes only render again, and before the first load has
  // finished that still shows the loader.
  if (inputs_.dailyActivity) {
    connect(inputs_.dailyActivity, &OrvoDailyActivityReporterPort::changed, this, [this] { render(); });
  }
}

OrvoConnectedRewardsPage::~OrvoConnectedRewardsPage() = default;

// Loading waits for the first show, so a page that is built but never opened asks for nothing.
// Later shows keep the figures they have.
void OrvoConnectedRewardsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  load();
}

void OrvoConnectedRewardsPage::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), portalColours(this).background); }

// A press during a load is dropped, not queued.
void OrvoConnectedRewardsPage::refresh() {
  if (busy_) return;
  load();
}

// Runs up to its first wait inside the caller, so busy_ is already set when refresh() or
// showEvent() returns. Failures are caught here because the callers do not wait for the task.
QCoro::Task<void> OrvoConnectedRewardsPage::load() {
  // The page can be destroyed while the request is under way, and this pointer then becomes null.
  const QPointer<OrvoConnectedRewardsPage> self(this);
  // Each load takes a new number. If another starts meanwhile, the older one finds a different
  // number when it resumes and leaves the state to the newer.
  const quint64 generation = ++generation_;
  busy_ = true;
  // Shows the loader only before the first result. On a later load the present page stays up with
  // its refresh button disabled.
  render();
  // The coroutine keeps its own copy, so the waiting request does not depend on a member of a page
  // that may be gone.
  const OrvoRewardsPortalService service = service_;
  std::optional<OrvoRewardsPortalSnapshot> snapshot;
  try {
    QCoro::Task<OrvoRewardsPortalSnapshot> loading = service.load();
    snapshot = co_await std::move(loading);
  } catch (...) {
    // The failure's own sentence stays off the page.
    orvoLog("Rewards", QStringLiteral("The portal figures did not load: ") + orvoFailureTypeName(std::current_exception()));
  }
  // The null test must come first, and from here on members are reached through self, since the
  // object behind `this` may no longer exist.
  if (!self || generation != self->generation_) co_return;
  // Empty after a failure, so a failed refresh replaces the earlier figures with the failure page.
  self->base_ = snapshot;
  self->loaded_ = true;
  self->busy_ = false;
  self->render();
}

// Chooses the page from the state alone, so it can be called after any change.
void OrvoConnectedRewardsPage::render() {
  failedRefresh_->setEnabled(!busy_);
  // Tested before base_, because base_ is empty both before the first result and after a failure,
  // and only this flag tells them apart.
  if (!loaded_) {
    pages_->setCurrentWidget(loading_);
    return;
  }
  if (!base_) {
    pages_->setCurrentWidget(failed_);
    return;
  }
  OrvoRewardsPortalInputs inputs;
  OrvoDailyActivityReporterPort* reporter = inputs_.dailyActivity;
  // The report is applied to the last loaded figures at every render, so new activity shows
  // without asking the server again. Without a reporter the figures get no daily progress.
  inputs.snapshot = base_->withDailyProgress(reporter ? reporter->value() : std::nullopt);
  inputs.openStore = inputs_.openStore;
  inputs.openInventory = inputs_.openInventory;
  inputs.openOffering = inputs_.openOffering;
  const QPointer<OrvoConnectedRewardsPage> self(this);
  // The portal stores this callback, so it holds a guarded pointer to the page instead of a bare
  // one.
  inputs.refresh = [self] {
    if (self) self->refresh();
  };
  inputs.busy = busy_;
  if (reporter) {
    // Asked afresh: an account switch replaces the timeline.
    const OrvoUsageTimelineReader& timeline = reporter->timeline();
    inputs.intervals = timeline.intervals();
    inputs.timelineActive = timeline.isActive();
    inputs.progressNotice = reporter->progressNotice();
  }
  // The portal is filled before it is brought to the front, so it does not appear with earlier or
  // default figures.
  portal_->setInputs(std::move(inputs));
  pages_->setCurrentWidget(portal_);
}
