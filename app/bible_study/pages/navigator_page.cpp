/*
 * Builds the navigator's page and runs what happens on it: a reader of verse cards, a study search
 * and the saved material, under a painted logo bar. Coroutines load the library, the commentary
 * choice and the saved store separately, and each ends by storing its result and redrawing what
 * depends on it. Verse taps, searches and saved entries meet in openStudy(), which shows the study
 * sheet and refreshes the saved marks when it closes. Owner and generation checks after the waits
 * keep a former account's results off the page. Controls whose action rebuilds them defer it to a
 * later turn, and the widget pointers a rebuild clears are tested before use.
 */
#include "app/bible_study/pages/navigator_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible_study/navigator_commentaries.h"
#include "app/bible_study/navigator_saved.h"
#include "app/bible_study/pages/navigator_cards.h"
#include "app/bible_study/pages/navigator_widgets.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_painted_text.h"

using nlohmann::ordered_json;

namespace {

const QString kLibraryFailed = QStringLiteral("Didedevad could not open its library.");
const QString kSavedFailed = QStringLiteral("Saved material could not be opened. Existing data has been preserved.");
const QString kStillOpening = QStringLiteral("Saved material is still opening.");
const QString kSaveFailed = QStringLiteral("Could not save. Check available storage or archive limits.");

// Equal stretches above and below centre the child vertically. The returned box has no parent yet
// and belongs to whoever adds it to a layout.
QWidget* centred(QWidget* child) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->addStretch(1);
  layout->addWidget(child, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return box;
}

QWidget* spinner(const QString& name) {
  auto* progress = new OrvoCircularProgress;
  progress->setValue(std::nullopt);
  progress->setObjectName(name);
  return centred(progress);
}

// Runs an action after the current event: it may rebuild the control that sent it.
void later(QObject* context, std::function<void()> action) {
  // Qt discards the queued call if the context object is destroyed first, so an action may use the
  // context it was given.
  QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
}

// The reader's list of cards. Its hint is its height at its own width once it has one: the scroll
// view asks for the hint on every layout pass, and at the hinted width every card's text would be
// laid out again, at a width it is never shown at.
class CardList : public QWidget {
 public:
  QSize sizeHint() const override {
    // Until the list has been given a size, its width is only a default; measuring the cards at
    // that width would be wasted, so the ordinary hint is used.
    if (!testAttribute(Qt::WA_Resized) || width() <= 0 || !layout()) return QWidget::sizeHint();
    return {layout()->sizeHint().width(), heightForWidth(width())};
  }
};

// One scrolling column with the page's margins; the scroll view lets the page's ground show.
OrvoScrollView* scrollingColumn(QVBoxLayout** column, const QString& name, QWidget* content = nullptr) {
  // The caller fills the column it gets back through the pointer. Passing a content widget lets
  // the reader use its own list class with the same margins and scroll settings.
  if (!content) content = new QWidget;
  *column = new QVBoxLayout(content);
  (*column)->setContentsMargins(16, 12, 16, 24);
  (*column)->setSpacing(10);
  auto* scroll = new OrvoScrollView(content);
  scroll->setObjectName(name);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Both the content and the viewport have to leave their background unfilled; either one alone
  // would still cover the page's ground.
  content->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

// Turns a field into display text without throwing on its kind: missing or null gives an empty
// string, a string comes without quotes, and anything else as its JSON text, so the number 12
// becomes "12".
QString jsonText(const ordered_json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (found->is_string()) return QString::fromStdString(found->get<std::string>());
  return QString::fromStdString(found->dump());
}

bool jsonHas(const ordered_json& object, const char* key) {
  // contains() must come before the subscript, since reading a missing key of a constant object is
  // not defined. A null value counts as absent, as it does in jsonText().
  return object.is_object() && object.contains(key) && !object[key].is_null();
}

}  // namespace

// Compass and logo.

void navigatorPaintCompass(QPainter& painter, const QRectF& box, const QColor& needle, const QColor& ink) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF c = box.center();
  // In the logo's 25 pixel box r is 10.75, so the ring is 21.5 across; with its 1.5 pixel line it
  // reaches 23 and stays inside the box.
  const double r = 0.43 * std::min(box.width(), box.height());
  painter.setPen(QPen(ink, 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(c, r, r);
  painter.setPen(Qt::NoPen);
  // Both halves of the needle share these two base points, which lie 0.2 r below the centre. The
  // upper half is therefore 1.07 r long and the lower one 0.6 r, and they meet without a gap.
  const QPointF left(c.x() - 0.23 * r, c.y() + 0.2 * r);
  const QPointF right(c.x() + 0.23 * r, c.y() + 0.2 * r);
  painter.setBrush(needle);
  painter.drawPolygon(QPolygonF{QPointF(c.x(), c.y() - 0.87 * r), left, right});
  QColor south = ink;
  // Multiplied with the ink's own alpha, so an ink that is already translucent stays in
  // proportion: 0.8 becomes 0.36.
  south.setAlphaF(ink.alphaF() * 0.45);
  painter.setBrush(south);
  painter.drawPolygon(QPolygonF{QPointF(c.x(), c.y() + 0.8 * r), left, right});
  painter.setBrush(ink);
  painter.drawEllipse(c, 0.08 * r, 0.08 * r);
  painter.restore();
}

namespace {

// Moves `last` behind every widget of `column` in the Tab order. What joins the page later (the
// body, once the library loaded) would otherwise come after the tabs that stand below it.
void placeAfter(QWidget* column, QWidget* last) {
  // The focus chain is a ring, so the walk starts at the column and ends on meeting it again. The
  // last descendant met is the one to follow; a column without descendants leaves the order as it
  // is.
  QWidget* end = nullptr;
  for (QWidget* w = column->nextInFocusChain(); w != column; w = w->nextInFocusChain()) {
    if (column->isAncestorOf(w)) end = w;
  }
  if (end) orvoPlaceInFocusChainAfter(end, last);
}

// Measuring in sizeHint() and drawing in paintEvent() both take the font from here; with different
// fonts the letters would no longer fit the measured gap for the compass.
QFont logoFont(const QWidget* widget) {
  OrvoTextStyle style;
  style.size = 24;
  style.weight = 700;
  style.letterSpacing = 1.1;
  const OrvoTheme theme = OrvoThemeScope::of(widget);
  return orvoFontFor(widget, orvoThemed(*theme, style));
}

constexpr double kCompassBox = 27;  // 25 and a margin of 1 on each side

}  // namespace

NavigatorLogo::NavigatorLogo(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("navigator-logo"));
  orvoExposePaintedTexts(this);
  setAccessibleName(QStringLiteral("Didedevad"));
  // The height is fixed to the hint while the width may shrink; paintEvent() scales the drawing
  // down when there is less room.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A colour left empty falls back to the theme's when painted, so a theme change needs no new call.
// Both colours are passed over while the bar's ink is switched on.
void NavigatorLogo::setColors(std::optional<QColor> needle, std::optional<QColor> ink) {
  needle_ = needle;
  ink_ = ink;
  update();
}

void NavigatorLogo::setBarInk(bool barInk) {
  barInk_ = barInk;
  update();
}

namespace {
QColor barInkOf(const QWidget* widget) {
  const OrvoTheme theme = OrvoThemeScope::of(widget);
  return theme->appBar.foregroundColor.value_or(theme->colorScheme.onSurface);
}
}  // namespace

QColor NavigatorLogo::needleColor() const {
  if (barInk_) return barInkOf(this);
  return needle_.value_or(OrvoThemeScope::of(this)->colorScheme.primary);
}
QColor NavigatorLogo::inkColor() const {
  if (barInk_) return barInkOf(this);
  return ink_.value_or(OrvoThemeScope::of(this)->colorScheme.onSurface);
}

// The width is that of the letters plus the box the compass fills between them. Rounding up keeps
// the last fraction of a pixel from being cut off or forcing a scale just under 1.
QSize NavigatorLogo::sizeHint() const {
  const QFontMetricsF metrics(logoFont(this));
  const double width = metrics.horizontalAdvance(QStringLiteral("NAVIGAT")) + kCompassBox +
                       metrics.horizontalAdvance(QStringLiteral("R"));
  return {int(std::ceil(width)), int(std::ceil(std::max(metrics.height(), kCompassBox)))};
}

// Lets a crowded bar squeeze the logo to 24 pixels in width; the drawing then shrinks as a whole
// instead of being clipped.
QSize NavigatorLogo::minimumSizeHint() const { return {24, sizeHint().height()}; }

void NavigatorLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QSize natural = sizeHint();
  // Scales down to fit, never up; sits at the left, centred vertically.
  const double scale = std::min(1.0, std::min(double(width()) / natural.width(), double(height()) / natural.height()));
  // Moved before scaling, so the offset is in widget pixels. With a height of 40, a natural height
  // of 30 and a scale of 0.5 the drawing is 15 high and starts at 12.5.
  painter.translate(0, (height() - natural.height() * scale) / 2);
  painter.scale(scale, scale);
  const QFont font = logoFont(this);
  const QFontMetricsF metrics(font);
  painter.setFont(font);
  painter.setPen(inkColor());
  const double baseline = (natural.height() - metrics.height()) / 2 + metrics.ascent();
  const double head = metrics.horizontalAdvance(QStringLiteral("NAVIGAT"));
  painter.drawText(QPointF(0, baseline), QStringLiteral("NAVIGAT"));
  // One pixel after the first letters and 25 wide, the compass leaves one more pixel before the
  // last letter, which starts at head plus the box of 27.
  const QRectF compass(head + 1, (natural.height() - 25) / 2.0, 25, 25);
  navigatorPaintCompass(painter, compass, needleColor(), inkColor());
  painter.setPen(inkColor());
  painter.drawText(QPointF(head + kCompassBox, baseline), QStringLiteral("R"));
}

// Activity surface.

NavigatorActivitySurface::NavigatorActivitySurface(QWidget* area, std::function<void()> onInteraction)
    : QObject(area), area_(area), onInteraction_(std::move(onInteraction)) {
  // Being a child of the area, the filter goes when the area does. It watches the area for changes
  // of window, and the native window for the input itself, which reaches it there whichever child
  // is under the pointer.
  area->installEventFilter(this);
  attach();
}

void NavigatorActivitySurface::attach() {
  // A widget has no native window until one is created, so the handle may be null at first; the
  // events handled in eventFilter() bring this method back when that can have changed.
  QWindow* window = area_ ? area_->window()->windowHandle() : nullptr;
  if (window == window_) return;
  // The former window must lose the filter, or input in a window the area has left would still be
  // examined.
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window) window->installEventFilter(this);
}

// Returns false on every path: it only observes, and the event goes on to its receiver unchanged.
bool NavigatorActivitySurface::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_) {
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange || event->type() == QEvent::WinIdChange) {
      attach();
    }
    return false;
  }
  if (watched != window_ || !area_ || !area_->isVisible()) return false;
  QPointF global;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // A touch the window system also reports as a mouse event was counted as the touch.
      if (mouse->device() && mouse->device()->type() == QInputDevice::DeviceType::TouchScreen) return false;
      // Plain hovering is no interaction; a move counts only while a button is held, as in a drag.
      if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) return false;
      global = mouse->globalPosition();
      break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate: {
      auto* touch = static_cast<QTouchEvent*>(event);
      if (touch->points().isEmpty()) return false;
      global = touch->points().first().globalPosition();
      break;
    }
    case QEvent::Wheel:
      global = static_cast<QWheelEvent*>(event)->globalPosition();
      break;
    default: return false;
  }
  // The filter sees input for the whole window, so the point is mapped into the area and anything
  // outside its rectangle is ignored.
  if (!area_->rect().contains(area_->mapFromGlobal(global).toPoint())) return false;
  // Every surface the event lies in sees it; it counts once.
  static struct {
    const QEvent* event = nullptr;
    int type = 0;
    quint64 timestamp = 0;
  } last;
  // The address alone would not identify an event, since a later one can be built at the same
  // place; type and time are compared with it. The record is static and so shared by all surfaces.
  const quint64 timestamp = static_cast<QInputEvent*>(event)->timestamp();
  if (last.event == event && last.type == int(event->type()) && last.timestamp == timestamp) return false;
  // Recorded before the callback runs, so the next surface that sees the same event already finds
  // it counted.
  last = {event, int(event->type()), timestamp};
  try {
    // A failure in the callback is caught and logged here, because an exception must not travel
    // through Qt's event delivery.
    if (onInteraction_) onInteraction_();
  } catch (...) {
    orvoLog("Navigator", QStringLiteral("interaction failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  return false;
}

// The page.

NavigatorPage::NavigatorPage(NavigatorPageInputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("navigator-page"));
  new NavigatorActivitySurface(this, inputs_.onInteraction);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  barSlot_ = new QVBoxLayout;
  barSlot_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(barSlot_);
  arrangementSlot_ = new QVBoxLayout;
  arrangementSlot_->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(arrangementSlot_, 1);

  // The main column and the tabs are made once and kept; arrange() moves them between the narrow
  // and the wide layout, so their content and state survive the change.
  main_ = new QWidget;
  main_->setObjectName(QStringLiteral("navigator-main"));
  auto* mainColumn = new QVBoxLayout(main_);
  mainColumn->setContentsMargins(0, 0, 0, 0);
  mainColumn->setSpacing(0);
  headerSlot_ = new QVBoxLayout;
  headerSlot_->setContentsMargins(16, 10, 16, 6);
  mainColumn->addLayout(headerSlot_);
  bodySlot_ = new QVBoxLayout;
  bodySlot_->setContentsMargins(0, 0, 0, 0);
  mainColumn->addLayout(bodySlot_, 1);

  tabs_ = new OrvoTabBar({QStringLiteral("Reader"), QStringLiteral("Study"), QStringLiteral("Saved")});
  tabs_->setObjectName(QStringLiteral("navigator-tabs"));
  tabs_->setCurrentIndex(0);
  connect(tabs_, &OrvoTabBar::currentChanged, this, [this](int index) { setTab(index); });

  if (inputs_.auth) connect(inputs_.auth, &OrvoAuthController::changed, this, &NavigatorPage::accountChanged);
  // Remembered before anything loads, so accountChanged() can tell a real change of owner from a
  // signal that leaves it the same.
  lastOwner_ = inputs_.owner ? inputs_.owner() : QString();
  // The bar and the arrangement come first, since the loads below report into them. The three
  // loads do not wait for each other, and each redraws its own part when it is done.
  rebuildBar();
  arrange();
  QCoro::Task<void> reading = readCommentary();
  load();
  QCoro::Task<void> opening = loadSaved();
}

NavigatorPage::~NavigatorPage() = default;

OrvoPreferences& NavigatorPage::preferences() const {
  return inputs_.preferences ? *inputs_.preferences : OrvoPreferences::instance();
}

void NavigatorPage::message(const QString& text) { orvoShowSnackBar(this, OrvoSnackBarRequest{text}); }

// Puts the given widget in place of the header shown so far, and null just removes that one. The
// old header is hidden at once, as its deletion waits for the event loop.
void NavigatorPage::setProgressHeader(QWidget* header) {
  if (header_) {
    header_->hide();
    header_->deleteLater();
  }
  header_ = header;
  if (header) headerSlot_->addWidget(header);
}

void NavigatorPage::setTab(int tab) {
  // Out-of-range numbers are pulled to the nearest tab: 5 becomes 2 and -1 becomes 0.
  tab = std::clamp(tab, 0, 2);
  tab_ = tab;
  // Set only when it differs, because the tab bar's change signal calls this method again; the
  // second call finds the index equal and the exchange ends.
  if (tabs_->currentIndex() != tab) tabs_->setCurrentIndex(tab);
  // The three tab widgets are null while the library loads or after it failed. The choice is still
  // kept in tab_, and rebuildBody() applies it once they exist.
  if (reader_) reader_->setVisible(tab == 0);
  if (study_) study_->setVisible(tab == 1);
  if (savedTab_) savedTab_->setVisible(tab == 2);
}

// The cards are direct children of the list widget, so the search need not go down into each card.
// It finds only those made so far while a long chapter is still being filled.
QList<NavigatorVerseCard*> NavigatorPage::verseCards() const {
  if (!readerListWidget_) return {};
  return readerListWidget_->findChildren<NavigatorVerseCard*>(Qt::FindDirectChildrenOnly);
}

// Layout.

void NavigatorPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  followLayout();
}

void NavigatorPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followLayout();
}

// Called on each resize and show, so it does work only when an answer differs from the last one:
// the bar follows the palette, the arrangement the width class. The width is the window's and not
// the page's own.
void NavigatorPage::followLayout() {
  const bool branded = orvoCommunityPalette(this) != nullptr;
  const bool tablet = branded && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
  if (branded != branded_) {
    branded_ = branded;
    rebuildBar();  // the logo takes the bar's colours in the branded workspace
  }
  if (tablet == tablet_) return;
  tablet_ = tablet;
  arrange();
}

void NavigatorPage::arrange() {
  // Taken out before the old arrangement is deleted; as its children they would be destroyed with
  // it.
  main_->setParent(nullptr);
  tabs_->setParent(nullptr);
  if (arrangement_) {
    arrangement_->hide();
    arrangement_->deleteLater();
  }
  main_->setMaximumWidth(QWIDGETSIZE_MAX);
  tabs_->setMaximumWidth(QWIDGETSIZE_MAX);
  if (tablet_) {
    auto* inside = new QWidget;
    auto* column = new QVBoxLayout(inside);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* surface = new OrvoTamberloSurface(main_);
    surface->setObjectName(QStringLiteral("navigator-surface"));
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    // The side stretches are 1 to the surface's 100, so it fills nearly all the width until this
    // limit. With 1400 pixels, 1344 remain inside the margins; the surface stops at 1080 and the
    // other 264 are split into 132 on each side.
    surface->setMaximumWidth(1080);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(28, 20, 28, 24);
    top->addStretch(1);
    top->addWidget(surface, 100);
    top->addStretch(1);
    column->addLayout(top, 1);
    auto* barSurface = new OrvoTamberloSurface(tabs_);
    barSurface->setObjectName(QStringLiteral("navigator-bar-surface"));
    barSurface->setBorderRadius(OrvoCornerRadii::all(24));
    barSurface->setFrost(false);
    barSurface->setMaximumWidth(560);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(28, 0, 28, 20);
    bottom->addStretch(1);
    bottom->addWidget(barSurface, 100);
    bottom->addStretch(1);
    column->addLayout(bottom);
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    barSurface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    arrangement_ = new OrvoTamberloBackdrop(inside);
  } else {
    arrangement_ = new QWidget;
    auto* column = new QVBoxLayout(arrangement_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(main_, 1);
    column->addWidget(tabs_);
  }
  arrangement_->setObjectName(QStringLiteral("navigator-arrangement"));
  arrangementSlot_->addWidget(arrangement_);
  // Qt hides a widget when its parent changes, so both have to be shown again after the move.
  main_->show();
  tabs_->show();
  rebuildReader();  // the reader's header margins follow the layout
}

void NavigatorPage::rebuildBar() {
  if (bar_) {
    // Detached at once so that it leaves the slot before the new bar is added, while the deletion
    // itself waits for the event loop.
    bar_->setParent(nullptr);
    bar_->deleteLater();
  }
  OrvoAppBarConfig config;
  logo_ = new NavigatorLogo;
  if (orvoCommunityPalette(this)) {
    // In the branded workspace needle, ring and letters take the bar's text colour, read when
    // painted: the bar is built before the page's look has settled.
    logo_->setBarInk(true);
  }
  config.title = logo_;
  QWidget* action = nullptr;
  // Spinner and button share one place and one of the two pointers is always null, so code that
  // uses them can tell which is shown. Whoever changes refreshing_ has to call this method for it
  // to be seen.
  if (refreshing_) {
    auto* progress = new OrvoCircularProgress;
    progress->setValue(std::nullopt);
    progress->setFixedSize(20, 20);
    progress->setObjectName(QStringLiteral("navigator-refreshing"));
    progress->setEnabled(false);
    action = progress;
    refreshSpinner_ = progress;
    refreshButton_ = nullptr;
  } else {
    refreshButton_ = orvoIconButton(QStringLiteral("library_add"), QStringLiteral("Refresh study library"),
                                    QStringLiteral("navigator-refresh"));
    connect(refreshButton_, &OrvoButton::clicked, this, [this] { later(this, [this] { refresh(); }); });
    action = refreshButton_;
    refreshSpinner_ = nullptr;
  }
  config.actions = {new OrvoCornerControl(action, 48)};
  bar_ = new OrvoAppBar(std::move(config));
  barSlot_->addWidget(bar_);
}

void NavigatorPage::rebuildBody() {
  // Runs when the method returns, on the early returns too, after the new widgets have joined the
  // focus chain.
  const auto tabsLast = qScopeGuard([this] { placeAfter(main_, tabs_); });
  navigatorClearLayout(bodySlot_);
  // These pointed into the body just cleared. The other rebuild methods test them and do nothing
  // while they are null, so they have to be reset before any early return.
  reader_ = nullptr;
  study_ = nullptr;
  savedTab_ = nullptr;
  readerList_ = nullptr;
  readerListWidget_ = nullptr;
  studyField_ = nullptr;
  savedSearch_ = nullptr;
  savedSlot_ = nullptr;
  if (loading_) {
    body_ = spinner(QStringLiteral("navigator-loading"));
    bodySlot_->addWidget(body_);
    return;
  }
  if (failed_ || !repository_) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    column->addWidget(navigatorText(kLibraryFailed, &OrvoTextTheme::bodyLarge, QStringLiteral("navigator-failed")), 0,
                      Qt::AlignHCenter);
    auto* retry = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Try again"));
    retry->setObjectName(QStringLiteral("navigator-try-again"));
    connect(retry, &OrvoButton::clicked, this, [this] { later(this, [this] { load(); }); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    body_ = box;
    bodySlot_->addWidget(body_);
    return;
  }
  body_ = new QWidget;
  auto* stack = new QVBoxLayout(body_);
  stack->setContentsMargins(0, 0, 0, 0);
  // The tabs are assigned before they are filled: rebuildReader() needs the list layout that
  // readerTab() creates, and rebuildSaved() needs savedTab_. setTab() comes last and hides the two
  // tabs that are not chosen.
  reader_ = readerTab();
  study_ = studyTab();
  savedTab_ = new QWidget;
  savedTab_->setObjectName(QStringLiteral("navigator-saved-tab"));
  auto* savedColumn = new QVBoxLayout(savedTab_);
  savedColumn->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(reader_);
  stack->addWidget(study_);
  stack->addWidget(savedTab_);
  bodySlot_->addWidget(body_);
  rebuildReader();
  rebuildSaved();
  setTab(tab_);
}

// Loading.

void NavigatorPage::load() {
  // Also the way back after a failure: the flags are reset and the body drawn first, so the
  // spinner replaces the retry button before the new attempt begins.
  loading_ = true;
  failed_ = false;
  rebuildBody();
  QCoro::Task<void> running = runLoad();
}

QCoro::Task<void> NavigatorPage::runLoad() {
  const QPointer<NavigatorPage> self(this);
  StudyRepository::Shared repository;
  bool failed = false;
  try {
    auto loading = inputs_.repository();
    repository = co_await loading;
  } catch (...) {
    orvoLog("Navigator", QStringLiteral("library failed: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (!self) co_return;
  self->loading_ = false;
  // An empty repository pointer counts as a failure too, because the reader and study tabs cannot
  // be filled without one.
  self->failed_ = failed || !repository;
  if (!self->failed_) self->repository_ = repository;
  self->rebuildBody();
}

QCoro::Task<void> NavigatorPage::readCommentary() {
  const QPointer<NavigatorPage> self(this);
  OrvoCompletion<void> ready = commentaryReady_;
  try {
    OrvoPreferences& store = preferences();
    if (store.loadState() == OrvoPreferences::LoadState::NotLoaded) store.load();
    // A stored id is taken only if it names a commentary the navigator knows; with anything else
    // the default stays in place.
    const std::optional<QString> stored = store.getString(QString::fromLatin1(kCommentaryKey));
    if (self && stored && NavigatorCommentaries::contains(*stored)) self->commentary_ = *stored;
  } catch (...) {
    // The default commentary stays.
  }
  // Reached after success and failure alike. openStudy() waits for this completion, so leaving it
  // open would keep every study from being shown.
  ready.complete();
  co_return;
}

QCoro::Task<void> NavigatorPage::loadSaved() {
  const QPointer<NavigatorPage> self(this);
  // Generation and owner are noted before the wait and compared after it, so a store opened for a
  // former account is dropped without being shown.
  const int generation = generation_;
  const QString owner = inputs_.owner ? inputs_.owner() : QString();
  std::shared_ptr<NavigatorSaved> saved;
  bool failed = false;
  try {
    auto opening = NavigatorSaved::open(owner, preferences());
    saved = co_await opening;
  } catch (...) {
    orvoLog("Navigator", QStringLiteral("saved store failed: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (!self || generation != self->generation_) co_return;
  if (failed) {
    self->savedError_ = kSavedFailed;
  } else {
    // The owner is asked again as well: it may already be another one although accountChanged()
    // has not yet run and raised the generation.
    if ((self->inputs_.owner ? self->inputs_.owner() : QString()) != owner) co_return;
    self->saved_ = saved;
  }
  self->rebuildSaved();
  // The cards may have been made while the store was still opening, and then they carry no marks;
  // they are set now without rebuilding the chapter.
  self->refreshMarks();
}

void NavigatorPage::accountChanged() {
  const QString owner = inputs_.owner ? inputs_.owner() : QString();
  if (owner == lastOwner_) return;
  lastOwner_ = owner;
  // Raised before loadSaved() is called, so the new load notes the new number and a load still
  // running for the former owner no longer matches.
  ++generation_;
  saved_.reset();
  savedError_.reset();
  savedText_.clear();
  savedFilter_ = 0;
  // Redrawn while saved_ is empty: the former account's material gives way to the spinner, and the
  // marks disappear from the cards, before the new store has opened.
  rebuildSaved();
  refreshMarks();
  QCoro::Task<void> opening = loadSaved();
}

void NavigatorPage::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  rebuildBar();
  QCoro::Task<void> running = runRefresh();
}

QCoro::Task<void> NavigatorPage::runRefresh() {
  const QPointer<NavigatorPage> self(this);
  QList<StudyModule> modules;
  bool failed = false;
  try {
    auto choosing = inputs_.chooseResource();
    modules = co_await choosing;
  } catch (...) {
    orvoLog("Navigator", QStringLiteral("library update failed: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (!self) co_return;
  if (!failed && self->repository_) {
    // Added to the repository object that the study sheets are given too, so a sheet opened later
    // finds these modules.
    for (const StudyModule& module : modules) self->repository_->add(module);
    self->message(QStringLiteral("Library updated: ") + QString::number(modules.size()) +
                  QStringLiteral(" verified resources."));
    self->rebuildStudy();
  } else {
    self->message(QStringLiteral("Library update unavailable. Bundled sources remain ready."));
  }
  // Cleared before the bar is rebuilt, which reads it to choose between the button and the
  // spinner.
  self->refreshing_ = false;
  self->rebuildBar();
}

// Studying and saving.

QCoro::Task<void> NavigatorPage::openStudy(QString query, std::optional<OrxVerse> verse, bool automatic) {
  const QString trimmed = orvoTrim(query);
  // A query of blanks, or a tap before the library is there, ends quietly without counting as an
  // interaction.
  if (trimmed.isEmpty() || !repository_) co_return;
  if (inputs_.onInteraction) inputs_.onInteraction();
  // Takes the focus only from a control inside this page; one elsewhere in the window keeps it.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
  const QPointer<NavigatorPage> self(this);
  const int generation = generation_;
  const OrvoCompletion<void> ready = commentaryReady_;
  // The stored commentary has to be read first, since the sheet is given its commentary once, when
  // it is made.
  auto waiting = ready.wait();
  co_await waiting;
  // Everything is checked again after the wait. Of two quick taps, the second finds sheet_ set and
  // stops; nothing is awaited between this check and the assignment below, so both cannot pass.
  if (!self || generation != self->generation_ || self->sheet_) co_return;

  NavigatorStudySheetInputs sheetInputs;
  sheetInputs.query = trimmed;
  sheetInputs.verse = verse;
  sheetInputs.commentary = self->commentary_;
  sheetInputs.onCommentaryChanged = [self](QString id) {
    if (self) self->rememberCommentary(id);
  };
  sheetInputs.repository = self->repository_;
  sheetInputs.saved = self->saved_;
  // Copied out of the page, so the sheet can go on asking for the owner without reaching through
  // the page.
  const std::function<QString()> owner = self->inputs_.owner;
  sheetInputs.owner = [owner] { return owner ? owner() : QString(); };
  sheetInputs.auth = self->inputs_.auth;
  sheetInputs.automatic = automatic;
  sheetInputs.defaultResources = self->inputs_.defaultResources;
  sheetInputs.commentaryResources = self->inputs_.commentaryResources;
  sheetInputs.onInteraction = self->inputs_.onInteraction;
  sheetInputs.openZurideVuru = self->inputs_.openZurideVuru;
  auto* holder = new OrvoMessenger;
  holder->setObjectName(QStringLiteral("navigator-study-holder"));
  auto* sheet = new NavigatorStudySheet(std::move(sheetInputs));
  holder->setChild(sheet);
  new NavigatorActivitySurface(holder, self->inputs_.onInteraction);
  // 92 percent of the window but at least 320 pixels: a height of 1000 gives 920, one of 300 would
  // give 276 and gets 320.
  if (const QWidget* window = self->window()) holder->setFixedHeight(std::max(320, int(window->height() * 0.92)));
  self->sheet_ = sheet;
  QFuture<QVariant> closing = orvoShowModalBottomSheet(self, holder, OrvoModalOptions{QStringLiteral("navigator-study")});
  // Resumes when the sheet has closed. The sheet worked on the same saved store, so the marks and
  // the saved tab may be out of date by then and are drawn again.
  co_await closing;
  if (!self || generation != self->generation_) co_return;
  self->refreshMarks();
  self->rebuildSaved();
}

QCoro::Task<void> NavigatorPage::savePassage(OrxVerse verse) {
  // The owner is noted before the write and compared after it: if the account changed meanwhile,
  // neither a message nor a redraw about the former account's passage appears.
  const QString owner = inputs_.owner ? inputs_.owner() : QString();
  if (!saved_) {
    message(kStillOpening);
    co_return;
  }
  const QPointer<NavigatorPage> self(this);
  // A copy of the pointer, so that the write stays with the store the tap was meant for and keeps
  // it alive even if accountChanged() resets saved_.
  const std::shared_ptr<NavigatorSaved> saved = saved_;
  bool failed = false;
  try {
    // Looked up inside the try block, so a failing label ends in the same message as a failing
    // write.
    const QString label = repository_->bible()->label(verse.reference);
    auto patching = saved->patchPassage(verse.reference.key(), label, verse.text);
    co_await patching;
  } catch (...) {
    orvoLog("Navigator", QStringLiteral("passage not saved: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (!self || (self->inputs_.owner ? self->inputs_.owner() : QString()) != owner) co_return;
  if (failed) {
    self->message(kSaveFailed);
    co_return;
  }
  self->refreshMarks();
  self->rebuildSaved();
  self->message(QStringLiteral("Passage saved."));
}

QCoro::Task<void> NavigatorPage::removeSaved(bool study, QString id) {
  const QString owner = inputs_.owner ? inputs_.owner() : QString();
  const QPointer<NavigatorPage> self(this);
  const std::shared_ptr<NavigatorSaved> saved = saved_;
  if (!saved) co_return;
  bool failed = false;
  try {
    // The id means two things: the reference key for a passage, the study's own id for a study.
    // The flag must fit it, as the two are removed by different calls.
    auto removing = study ? saved->removeStudy(id) : saved->removePassage(id);
    co_await removing;
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    self->message(study ? QStringLiteral("Could not remove saved study.") : QStringLiteral("Could not remove saved passage."));
    co_return;
  }
  if ((self->inputs_.owner ? self->inputs_.owner() : QString()) != owner) co_return;
  self->refreshMarks();
  self->rebuildSaved();
}

// The choice takes effect at once and is written behind it. Each write waits for the one before:
// if A and then B are chosen quickly, B is written only after A has finished, so B is what stays
// stored.
void NavigatorPage::rememberCommentary(const QString& id) {
  commentary_ = id;
  const OrvoCompletion<void> previous = commentaryWrites_;
  const OrvoCompletion<void> done;
  // Replaced before the write starts, so a further choice queues behind this one and not beside
  // it.
  commentaryWrites_ = done;
  const QPointer<NavigatorPage> self(this);
  OrvoPreferences* store = &preferences();
  // The lambda captures nothing on purpose: a coroutine's parameters are copied into its frame,
  // while captures would live in the lambda object, which is gone when this method returns and the
  // write may still be waiting.
  const auto write = [](OrvoCompletion<void> before, OrvoCompletion<void> finished, OrvoPreferences* store, QString id,
                        QPointer<NavigatorPage> page) -> QCoro::Task<void> {
    auto waiting = before.wait();
    co_await waiting;
    bool failed = false;
    try {
      auto setting = store->setString(QString::fromLatin1(NavigatorPage::kCommentaryKey), id);
      // The store can also report failure by returning false; throwing turns that into the same
      // path as an exception.
      if (!co_await setting) throw OrvoStateError(QStringLiteral("Commentary preference unavailable."));
    } catch (...) {
      failed = true;
    }
    if (failed && page) page->message(QStringLiteral("Your commentary choice is active. It could not be saved for the next visit."));
    // Completed after a failed write too, and even if the page is gone; otherwise every later
    // write in the chain would wait for ever.
    finished.complete();
  };
  QCoro::Task<void> writing = write(previous, done, store, id, self);
}

void NavigatorPage::revisit(const QString& reference, const QString& label) {
  if (!repository_) return;
  // A saved key may not parse, or may name a verse this Bible does not contain; both end quietly.
  // Otherwise the verse is taken from the open Bible, not from the text stored with the passage.
  OrxReference parsed;
  try {
    parsed = OrxReference::fromKey(reference);
  } catch (const OrvoError&) {
    return;
  }
  const OrxBible& bible = *repository_->bible();
  if (!bible.contains(parsed)) return;
  QCoro::Task<void> opening = openStudy(label, bible.verse(parsed));
}

// Reader.

QWidget* NavigatorPage::readerTab() {
  // Makes only the frame. The header, cards and step buttons are put into readerList_ by
  // rebuildReader(), which runs again for each chapter.
  auto* tab = new QWidget;
  tab->setObjectName(QStringLiteral("navigator-reader"));
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  readerList_ = new QVBoxLayout;
  readerList_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(readerList_, 1);
  return tab;
}

// Books are counted from 1 and the list from 0, so book 1 is books[0]. A book or chapter that does
// not exist leaves the present one on screen.
void NavigatorPage::showChapter(int book, int chapter) {
  if (!repository_) return;
  const QList<OrxBook>& books = repository_->bible()->books();
  if (book < 1 || book > books.size()) return;
  if (!books[book - 1].chapterNumbers().contains(chapter)) return;
  book_ = book;
  chapter_ = chapter;
  rebuildReader();
}

void NavigatorPage::rebuildReader() {
  const auto tabsLast = qScopeGuard([this] { placeAfter(main_, tabs_); });
  if (!readerList_ || !repository_) return;
  navigatorClearLayout(readerList_);
  const OrxBible& bible = *repository_->bible();
  const QList<OrxBook>& books = bible.books();
  // A book number outside this Bible falls back to the first book before it is used as an index.
  if (book_ < 1 || book_ > books.size()) book_ = 1;
  const OrxBook& book = books[book_ - 1];
  const int margin = tablet_ ? 28 : 16;

  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("navigator-reader-header"));
  auto* headerColumn = new QVBoxLayout(header);
  headerColumn->setContentsMargins(margin, 10, margin, 6);
  headerColumn->setSpacing(8);
  headerColumn->addWidget(navigatorText(QStringLiteral("ORX \u00b7 Sealed edition"), &OrvoTextTheme::labelLarge));
  auto* choosers = new QHBoxLayout;
  choosers->setSpacing(10);
  auto* bookChooser = new OrvoDropdown(QStringLiteral("Book"));
  bookChooser->setObjectName(QStringLiteral("navigator-book"));
  QStringList names;
  for (const OrxBook& b : books) names << b.name();
  bookChooser->setItems(names);
  // Set before the signal is connected, so that filling in the present book is not taken for a
  // choice by the user.
  bookChooser->setCurrentIndex(book_ - 1);
  connect(bookChooser, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    // Changing the chapter clears this very dropdown away, so it waits until the dropdown has
    // finished sending its signal.
    later(this, [this, index] {
      const QList<OrxBook>& all = repository_->bible()->books();
      if (index < all.size() && !all[index].chapterNumbers().isEmpty()) {
        // Opens chapter 1 where the book has one, and otherwise its first listed chapter: a book
        // holding 3 and 4 opens at 3.
        showChapter(index + 1, all[index].chapterNumbers().contains(1) ? 1 : all[index].chapterNumbers().first());
      }
    });
  });
  auto* chapterChooser = new OrvoDropdown(QStringLiteral("Chapter"));
  chapterChooser->setObjectName(QStringLiteral("navigator-chapter"));
  QStringList numbers;
  for (int n : book.chapterNumbers()) numbers << QString::number(n);
  chapterChooser->setItems(numbers);
  chapterChooser->setCurrentIndex(int(book.chapterNumbers().indexOf(chapter_)));
  const QList<int> chapterNumbers = book.chapterNumbers();
  connect(chapterChooser, &OrvoDropdown::currentIndexChanged, this, [this, chapterNumbers](int index) {
    if (index < 0 || index >= chapterNumbers.size()) return;
    const int chosen = chapterNumbers[index];
    later(this, [this, chosen] { showChapter(book_, chosen); });
  });
  choosers->addWidget(bookChooser, 3);
  choosers->addWidget(chapterChooser, 1);
  headerColumn->addLayout(choosers);
  headerColumn->addWidget(navigatorText(QStringLiteral("Tap a word or verse to study."), &OrvoTextTheme::bodySmall));
  readerList_->addWidget(header);

  // A new list for every chapter, so each chapter starts at its top.
  QVBoxLayout* cards = nullptr;
  OrvoScrollView* scroll = scrollingColumn(&cards, QStringLiteral("chapter-%1-%2").arg(book_).arg(chapter_), new CardList);
  // The cards draw their box 4.5 pixels inside their own edges, so the list's margin is 4 less
  // than the header's: 12 and 4.5 bring the box to 16.5, about in line with the header's 16.
  cards->setContentsMargins(margin - 4, 0, margin - 4, 12);
  cards->setSpacing(0);
  readerListWidget_ = scroll->widget();
  // The list only grows below what is on screen as later turns add cards, and paints nothing of its
  // own: growing it repaints only the new part (each card repaints itself when it moves or resizes).
  readerListWidget_->setAttribute(Qt::WA_StaticContents);
  // Has to be there before the first card: addVerseCards() inserts in front of it and finds the
  // last card as the item just before it.
  cards->addStretch(1);
  readerList_->addWidget(scroll, 1);

  auto* steps = new QWidget;
  auto* stepRow = new QHBoxLayout(steps);
  stepRow->setContentsMargins(margin, 4, margin, 8);
  // The position in the list, not the chapter number. In a book of chapters 1 to 3, chapter 3 is
  // at 2 and 2 + 1 is not below 3, so Next is off; a chapter that is not found gives -1 and
  // disables both buttons.
  const qsizetype at = book.chapterNumbers().indexOf(chapter_);
  auto* previous = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Previous"));
  previous->setObjectName(QStringLiteral("navigator-previous"));
  previous->setIconName(QStringLiteral("chevron_left"));
  previous->setEnabled(at > 0);
  auto* next = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Next"));
  next->setObjectName(QStringLiteral("navigator-next"));
  next->setIconName(QStringLiteral("chevron_right"));
  next->setIconAfterText(true);
  next->setEnabled(at >= 0 && at + 1 < book.chapterNumbers().size());
  connect(previous, &OrvoButton::clicked, this, [this, chapterNumbers, at] {
    if (at > 0) later(this, [this, chosen = chapterNumbers[at - 1]] { showChapter(book_, chosen); });
  });
  connect(next, &OrvoButton::clicked, this, [this, chapterNumbers, at] {
    if (at + 1 < chapterNumbers.size()) later(this, [this, chosen = chapterNumbers[at + 1]] { showChapter(book_, chosen); });
  });
  stepRow->addWidget(previous);
  stepRow->addStretch(1);
  stepRow->addWidget(next);
  readerList_->addWidget(steps);
  // Shown now, not on the layout's next turn: what is shown then asks for its repaint a turn later
  // still, after the chapter's first frame, and the whole chapter would be painted twice. The list
  // has its width then, and its first cards are laid out at it.
  if (readerList_->parentWidget() && readerList_->parentWidget()->isVisible()) {
    for (QWidget* widget : {header, static_cast<QWidget*>(scroll), steps}) widget->show();
  }
  // The first screenful is made at once; the rest follows on later turns, so a long chapter's
  // first frame does not wait for all of its cards.
  addVerseCards(cards, 0, kFirstCards, ++readerGeneration_);
}

void NavigatorPage::addVerseCards(QVBoxLayout* cards, int from, int count, int chapterGeneration) {
  // Compared before the layout is touched: once another chapter has been built, cards points at a
  // list that has been cleared away, and a turn left over from the old chapter must end here.
  if (chapterGeneration != readerGeneration_ || !repository_) return;
  const OrxBible& bible = *repository_->bible();
  const QList<OrxVerse>& verses = bible.chapter(book_, chapter_);
  const QPointer<NavigatorPage> self(this);
  // The last turn may be short: from 10 with a count of 20 in a chapter of 25 verses, it makes the
  // cards 10 to 24 and no further turn is scheduled.
  const int to = std::min<int>(int(verses.size()), from + count);
  // Cards added to a list on screen are shown one by one, and Qt lays out a visible parent again
  // for each child it shows: the list is held still while a turn's cards are shown, sized for it
  // beforehand, and laid out once when they are all there.
  QWidget* list = cards->parentWidget();
  const bool onScreen = list && list->isVisible();
  // The width a card will really get. A list 400 wide with margins of 12 on both sides leaves 376.
  const int width = list ? list->width() - cards->contentsMargins().left() - cards->contentsMargins().right() : 0;
  struct Held {
    QVBoxLayout* layout;
    QWidget* list;
    // Runs at the end of the method, on the early return too, so the layout cannot stay disabled.
    // The layout pointer is null when the list is not on screen, and then there is nothing to
    // undo.
    ~Held() {
      if (!layout) return;
      layout->setEnabled(true);
      layout->invalidate();
      // The scroll view gives the list its new height first: laid out in the old one, the cards
      // on screen would be squeezed for a frame.
      if (auto* scroll = qobject_cast<QScrollArea*>(list->parentWidget() ? list->parentWidget()->parentWidget() : nullptr)) {
        // Sent and not posted, so the scroll area has resized the list by the time the layout is
        // activated below.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(scroll, &request);
      }
      layout->activate();  // placed before anything paints them where the layout has not put them
    }
  } held{onScreen ? cards : nullptr, list};
  if (onScreen) cards->setEnabled(false);
  // Each card is put where the layout will place it, below the last one, before it is shown:
  // shown at the list's top, it would leave a repaint of the card there when the layout moves it.
  int top = cards->contentsMargins().top();
  if (QWidget* last = cards->count() > 1 ? cards->itemAt(cards->count() - 2)->widget() : nullptr) {
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a card at 0 with a height
    // of 60 has its bottom at 59, and the next one starts at 60 plus the spacing.
    top = last->geometry().bottom() + 1 + std::max(0, cards->spacing());
  }
  for (int i = from; i < to; ++i) {
    const OrxVerse& verse = verses[i];
    const QString label = bible.label(verse.reference);
    // While the saved store is still opening the card is made without marks; loadSaved() calls
    // refreshMarks() when the store is there.
    std::optional<NavigatorSavedPassage> stored = saved_ ? saved_->passage(verse.reference.key()) : std::nullopt;
    auto* card = new NavigatorVerseCard(
        verse, label, stored.has_value(), stored && stored->highlighted,
        [self, verse, label](std::optional<QString> word) {
          // A tapped word is studied as itself; the label button passes no word, and then the
          // verse's label becomes the query. The verse goes along in both cases.
          if (self) QCoro::Task<void> opening = self->openStudy(word.value_or(label), verse);
        },
        [self, verse] {
          if (self) QCoro::Task<void> saving = self->savePassage(verse);
        });
    // Found before the new card is inserted, because afterwards the same position would hold the
    // new card itself.
    QWidget* previous = cards->count() > 1 ? cards->itemAt(cards->count() - 2)->widget() : nullptr;
    cards->insertWidget(cards->count() - 1, card);  // before the closing stretch
    // Joining the list, a card would come last in the Tab order, after the chapter's steps and
    // the tabs below the list (those of a later turn after everything else the window holds).
    orvoPlaceInFocusChainAfter(previous ? previous : list, card);
    if (onScreen) {
      if (width > 0) {
        // Told before the height is asked for, so the text is shaped at its final width first and
        // not at another one as well.
        card->setExpectedWidth(width);
        const int height = card->heightForWidth(width);
        card->setGeometry(cards->contentsMargins().left(), top, width, height);
        top += height + std::max(0, cards->spacing());
      }
      card->show();
    }
  }
  if (to >= verses.size()) return;
  // Zero delay puts the next batch on a later turn of the event loop, which leaves room for
  // painting and input in between. With the page as context the call is dropped if the page goes.
  QTimer::singleShot(0, this, [self, cards, to, chapterGeneration] {
    if (self) self->addVerseCards(cards, to, kMoreCards, chapterGeneration);
  });
}

// Changes the marks on the existing cards, which keeps the chapter and its scroll position in
// place. Cards still to be made read the store themselves.
void NavigatorPage::refreshMarks() {
  for (NavigatorVerseCard* card : verseCards()) {
    const std::optional<NavigatorSavedPassage> stored =
        saved_ ? saved_->passage(card->verse().reference.key()) : std::nullopt;
    card->setMarks(stored.has_value(), stored && stored->highlighted);
  }
}

// Study tab.

QWidget* NavigatorPage::studyTab() {
  QVBoxLayout* column = nullptr;
  OrvoScrollView* scroll = scrollingColumn(&column, QStringLiteral("navigator-study-tab"));
  column->addWidget(navigatorText(QStringLiteral("Find your next passage"), &OrvoTextTheme::headlineSmall));
  column->addWidget(navigatorText(QStringLiteral("Search a word, name, subject or ORX reference. The same study tools are "
                                            "available from the reader.")));
  studyField_ = new OrvoTextField(QStringLiteral("Word or passage"));
  studyField_->setObjectName(QStringLiteral("navigator-study-field"));
  studyField_->setHint(QStringLiteral("Love \u00b7 Moses \u00b7 John 3:16"));
  studyField_->setMaxLength(500);
  const QPointer<NavigatorPage> self(this);
  connect(studyField_, &OrvoTextField::textChanged, this, [self] {
    if (self && self->inputs_.onInteraction) self->inputs_.onInteraction();
  });
  // Held as a guarded pointer of its own: studyField_ is replaced when the body is rebuilt, while
  // these handlers mean the field they were made with.
  const QPointer<OrvoTextField> field(studyField_);
  connect(studyField_, &OrvoTextField::submitted, this, [self, field] {
    if (self && field) QCoro::Task<void> opening = self->openStudy(field->text());
  });
  column->addWidget(studyField_);
  auto* study = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Study"));
  study->setObjectName(QStringLiteral("navigator-study-button"));
  study->setIconName(QStringLiteral("search"));
  connect(study, &OrvoButton::clicked, this, [self, field] {
    if (self && field) QCoro::Task<void> opening = self->openStudy(field->text());
  });
  column->addWidget(study, 0, Qt::AlignLeft);
  auto* library = new QWidget;
  library->setObjectName(QStringLiteral("navigator-library"));
  auto* libraryColumn = new QVBoxLayout(library);
  libraryColumn->setContentsMargins(0, 8, 0, 0);
  column->addWidget(library);
  column->addStretch(1);
  // Filled on a later turn because study_ is assigned only when this method returns, and
  // rebuildStudy() does nothing while it is null.
  QTimer::singleShot(0, this, [self] {
    if (self) self->rebuildStudy();
  });
  return scroll;
}

void NavigatorPage::rebuildStudy() {
  const auto tabsLast = qScopeGuard([this] { placeAfter(main_, tabs_); });
  if (!study_ || !repository_) return;
  // Only this named box is refilled, so the search field above it keeps its text when the library
  // changes.
  auto* library = study_->findChild<QWidget*>(QStringLiteral("navigator-library"));
  if (!library) return;
  QLayout* column = library->layout();
  navigatorClearLayout(column);
  column->addWidget(navigatorText(QStringLiteral("Your library"), &OrvoTextTheme::titleMedium));
  auto* edition = new OrvoListRow(QStringLiteral("Velmor Version"), QStringLiteral("Exact sealed edition \u00b7 built in"));
  edition->setObjectName(QStringLiteral("navigator-library-edition"));
  edition->setLeadingIcon(QStringLiteral("menu_book"));
  column->addWidget(edition);
  for (const StudyModule& module : repository_->modules()) {
    const StudyModuleManifest& manifest = module.manifest();
    auto* row = new OrvoListRow(manifest.title, manifest.attribution + u'\n' + manifest.license);
    row->setObjectName(QStringLiteral("navigator-library-") + manifest.id);
    row->setSubtitleMaxLines(4);  // the attribution, then the licence on a line of its own
    row->setLeadingIcon(QStringLiteral("library_books"));
    column->addWidget(row);
  }
}

// Saved tab.

void NavigatorPage::rebuildSaved() {
  const auto tabsLast = qScopeGuard([this] { placeAfter(main_, tabs_); });
  if (!savedTab_) return;
  QLayout* tabColumn = savedTab_->layout();
  navigatorClearLayout(tabColumn);
  savedSearch_ = nullptr;
  savedSlot_ = nullptr;
  // Tested before the missing store: after a failed opening saved_ is empty as well, and the
  // spinner would be shown without end.
  if (savedError_) {
    tabColumn->addWidget(centred(navigatorText(*savedError_, &OrvoTextTheme::bodyLarge, QStringLiteral("navigator-saved-error"))));
    return;
  }
  if (!saved_) {
    tabColumn->addWidget(spinner(QStringLiteral("navigator-saved-loading")));
    return;
  }
  QVBoxLayout* column = nullptr;
  OrvoScrollView* scroll = scrollingColumn(&column, QStringLiteral("navigator-saved-list"));
  column->addWidget(navigatorText(QStringLiteral("Your saved material"), &OrvoTextTheme::headlineSmall));
  const QString owner = inputs_.owner ? orvoTrim(inputs_.owner()) : QString();
  column->addWidget(navigatorText(owner.isEmpty() ? QStringLiteral("Private to this device\u2019s signed-out profile.")
                                             : QStringLiteral("Private to the current account on this device."),
                             &OrvoTextTheme::bodySmall, QStringLiteral("navigator-saved-privacy")));
  savedSearch_ = new OrvoSearchField;
  savedSearch_->setLabel(QStringLiteral("Search saved material"));
  savedSearch_->setObjectName(QStringLiteral("navigator-saved-search"));
  // Puts the search text back after a rebuild, before the signal is connected, so that it does not
  // start a search of its own.
  savedSearch_->setText(savedText_);
  connect(savedSearch_, &OrvoTextField::textChanged, this, [this](const QString& text) {
    savedText_ = text;
    // Only the list under the field is exchanged, so the field being typed in keeps its focus and
    // cursor. The slot does not hold the field, which is why this can happen during the field's
    // own signal.
    QWidget* list = buildSavedList();
    navigatorClearLayout(savedSlot_);
    savedSlot_->addWidget(list);
  });
  column->addWidget(savedSearch_);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  const QStringList filters{QStringLiteral("All"), QStringLiteral("Passages"), QStringLiteral("Zovud studies")};
  for (int i = 0; i < filters.size(); ++i) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, filters[i]);
    chip->setObjectName(QStringLiteral("navigator-saved-filter-%1").arg(i));
    chip->setSelected(i == savedFilter_);
    connect(chip, &OrvoChip::clicked, this, [this, i] {
      // rebuildSaved() clears away the chips, including the one that is sending this click, so it
      // runs afterwards.
      later(this, [this, i] {
        savedFilter_ = i;
        rebuildSaved();
      });
    });
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);
  savedSlot_ = new QVBoxLayout;
  savedSlot_->setContentsMargins(0, 0, 0, 0);
  savedSlot_->addWidget(buildSavedList());
  column->addLayout(savedSlot_);
  column->addStretch(1);
  tabColumn->addWidget(scroll);
}

// Needs an open store: rebuildSaved() calls it only past its check of saved_, and the search field
// that calls it exists only there.
QWidget* NavigatorPage::buildSavedList() {
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("navigator-saved-items"));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  const QString query = orvoTrim(savedText_).toLower();
  const NavigatorSavedSearch& search = saved_->search();
  // Filter 0 takes both kinds, 1 only passages and 2 only studies; the kind that is filtered out
  // is an empty list, so the code below needs no further test.
  const QList<NavigatorSavedPassage> passages = savedFilter_ == 2 ? QList<NavigatorSavedPassage>() : search.passagesMatching(query);
  const QList<NavigatorSavedStudy> studies = savedFilter_ == 1 ? QList<NavigatorSavedStudy>() : search.studiesMatching(query);
  // Shown only when a search or filter has narrowed the list. An empty store without either gets
  // just the invitation below; with a query both texts appear.
  if ((!query.isEmpty() || savedFilter_ != 0) && passages.isEmpty() && studies.isEmpty()) {
    column->addWidget(navigatorText(QStringLiteral("No saved material matches this search."), &OrvoTextTheme::bodyMedium,
                               QStringLiteral("navigator-saved-no-match")));
  }
  if (saved_->passages().isEmpty() && saved_->studies().isEmpty()) {
    column->addWidget(navigatorText(QStringLiteral("Save a passage, highlight, idea note or generated study to return to it here."),
                               &OrvoTextTheme::bodyMedium, QStringLiteral("navigator-saved-empty")));
  }
  const QPointer<NavigatorPage> self(this);
  if (!passages.isEmpty()) {
    column->addWidget(navigatorText(QStringLiteral("Saved passages \u00b7 ") + QString::number(passages.size()),
                               &OrvoTextTheme::titleMedium, QStringLiteral("navigator-saved-passages")));
  }
  for (const NavigatorSavedPassage& passage : passages) {
    auto* card = new OrvoCard;
    card->setObjectName(QStringLiteral("navigator-saved-passage-") + passage.reference);
    auto* lines = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    top->addWidget(navigatorText(passage.label, &OrvoTextTheme::titleSmall), 1);
    if (passage.highlighted) {
      auto* mark = new OrvoIcon(QStringLiteral("highlight"), 20);
      mark->setObjectName(QStringLiteral("navigator-saved-highlight"));
      top->addWidget(mark);
    }
    auto* remove = new OrvoButton(OrvoButtonKind::icon, QString());
    remove->setObjectName(QStringLiteral("navigator-saved-remove"));
    remove->setIconName(QStringLiteral("delete_outline"));
    remove->setAccessibleName(QStringLiteral("Remove saved passage"));
    OrvoTooltip::install(remove, QStringLiteral("Remove saved passage"));
    const QString reference = passage.reference;
    connect(remove, &OrvoButton::clicked, this, [self, reference] {
      // Removing ends in a rebuild that clears this button away, so it starts after the click. The
      // reference is held as a copy, since the passage list is gone once this method returns.
      if (self) later(self, [self, reference] {
          if (self) QCoro::Task<void> removing = self->removeSaved(false, reference);
        });
    });
    top->addWidget(remove);
    lines->addLayout(top);
    OrvoText* text = navigatorText(passage.text, &OrvoTextTheme::bodyLarge);
    text->setSelectable(true);
    lines->addWidget(text);
    if (!passage.note.isEmpty()) {
      lines->addWidget(navigatorText(QStringLiteral("Idea / note"), &OrvoTextTheme::labelLarge));
      lines->addWidget(navigatorOutsideText(passage.note, &OrvoTextTheme::bodyMedium, QStringLiteral("navigator-saved-note")));
    }
    auto* again = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Revisit study"));
    again->setObjectName(QStringLiteral("navigator-saved-revisit"));
    const QString label = passage.label;
    connect(again, &OrvoButton::clicked, this, [self, reference, label] {
      if (self) self->revisit(reference, label);
    });
    lines->addWidget(again, 0, Qt::AlignLeft);
    column->addWidget(card);
  }
  for (const NavigatorSavedStudy& study : studies) {
    // The time is stored in microseconds and Qt takes milliseconds: 1500000 becomes 1500. It is
    // shown in the device's local time.
    const QString when =
        QDateTime::fromMSecsSinceEpoch(study.createdAtMicros / 1000).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    auto* tile = new OrvoExpandableRow(study.query, QStringLiteral("Saved ") + when);
    tile->setObjectName(QStringLiteral("navigator-saved-study-") + study.id);
    auto* body = new QVBoxLayout(tile->body());
    body->setContentsMargins(16, 0, 16, 8);
    // Adds a heading and its text together or neither, so a study with only one of the two replies
    // shows no empty section.
    const auto reply = [body](const QString& heading, const QString& text) {
      if (text.isEmpty()) return;
      OrvoText* title = navigatorText(heading, &OrvoTextTheme::titleSmall);
      OrvoTextStyle bold;
      bold.weight = 700;
      title->setStyleOverride(bold);
      body->addWidget(title);
      OrvoText* content = navigatorOutsideText(text);
      content->setSelectable(true);
      body->addWidget(content);
    };
    reply(QStringLiteral("Bible study"), study.bibleStudy);
    reply(QStringLiteral("Zovud study"), study.codexStudy);
    // Citations are optional, and a value that is not an array is passed over, since the loop
    // expects one citation per element.
    if (study.citations && study.citations->is_array()) {
      for (const ordered_json& citation : *study.citations) body->addWidget(buildCitation(citation));
    }
    auto* buttons = new QHBoxLayout;
    auto* again = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Study again"));
    again->setObjectName(QStringLiteral("navigator-saved-study-again"));
    const QString query = study.query;
    connect(again, &OrvoButton::clicked, this, [self, query] {
      // Opens with the query alone and the automatic flag set, with no verse attached; the other
      // ways into openStudy() pass no such flag.
      if (self) QCoro::Task<void> opening = self->openStudy(query, std::nullopt, true);
    });
    auto* remove = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Delete saved study"));
    remove->setObjectName(QStringLiteral("navigator-saved-study-delete"));
    const QString id = study.id;
    connect(remove, &OrvoButton::clicked, this, [self, id] {
      if (self) later(self, [self, id] {
          if (self) QCoro::Task<void> removing = self->removeSaved(true, id);
        });
    });
    buttons->addWidget(again);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    body->addLayout(buttons);
    column->addWidget(tile);
  }
  return list;
}

QWidget* NavigatorPage::buildCitation(const ordered_json& citation) {
  // Each part has a fallback, because a citation may lack any field: the title becomes "Source",
  // and the subtitle takes the reference, else the source, else stays empty.
  const QString title = jsonHas(citation, "title") ? jsonText(citation, "title") : QStringLiteral("Source");
  QString subtitle = jsonHas(citation, "reference") ? jsonText(citation, "reference")
                     : jsonHas(citation, "source")  ? jsonText(citation, "source")
                                                    : QString();
  if (jsonHas(citation, "wordStart")) {
    // Start 12 and end 18 add " · words 12–18" to the subtitle. Only the start is tested, and a
    // missing end leaves nothing after the dash.
    subtitle += QStringLiteral(" \u00b7 words ") + jsonText(citation, "wordStart") + u'\u2013' + jsonText(citation, "wordEnd");
  }
  auto* tile = new OrvoExpandableRow(title, subtitle);
  tile->setObjectName(QStringLiteral("navigator-citation"));
  auto* body = new QVBoxLayout(tile->body());
  body->setContentsMargins(16, 0, 16, 8);
  OrvoText* text = navigatorOutsideText(jsonText(citation, "text"));
  text->setSelectable(true);
  body->addWidget(text);
  if (jsonHas(citation, "sourceUrl")) {
    // The address is shown as text to select and copy; no handler for opening it is attached here.
    OrvoText* address = navigatorOutsideText(jsonText(citation, "sourceUrl"), &OrvoTextTheme::bodySmall);
    address->setSelectable(true);
    body->addWidget(address);
  }
  return tile;
}
