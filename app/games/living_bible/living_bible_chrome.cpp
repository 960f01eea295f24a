/*
 * Supplies what the Living Bible's pages share: theme and colours, the page frame, a tablet
 * layout, text and button builders, navigation, sheets, notices and a painted list row. Theme and
 * colours come from the Tamberlo presentation found from the context, with a fixed gold-on-night
 * look when there is none. LivingBibleFrame builds a page's bar and body inside a theme scope;
 * when the look changes it fetches the theme again, restyles its texts and then calls the page's
 * own callback. Pages opened with livingBiblePush report back through its future, which
 * livingBibleClose completes.
 */
#include "app/games/living_bible/living_bible_chrome.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

// Content on the branded surface, 20 pixels inside the backdrop.
QWidget* livingBibleTabletWindow(QWidget* content) {
  // Nested from the inside out: content, surface, a holder, backdrop. The holder exists to carry
  // the margins, which leave a rim of backdrop visible around the surface.
  auto* surface = new OrvoTamberloSurface(content);
  surface->setBorderRadius(OrvoCornerRadii::all(24));
  surface->setFrost(false);
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(0);
  row->addWidget(surface);
  return new OrvoTamberloBackdrop(holder);
}

}  // namespace

// Starts from the defaults for the brightness and replaces the parts that differ. The text theme
// comes after the colour scheme and font family because it reads both. fromRgba keeps the alpha
// byte, so seed and background must be given with theirs, 0xFF for opaque.
OrvoTheme livingBibleSeededTheme(QRgb seed, OrvoBrightness brightness, QRgb background) {
  auto t = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults(brightness));
  t->colorScheme = OrvoColorScheme::fromSeed(QColor::fromRgba(seed), brightness);
  t->fontFamily = QString::fromLatin1(kOrvoBodyFamily);
  t->textTheme = OrvoTextTheme::defaults().apply(t->fontFamily, t->colorScheme.onSurface, t->colorScheme.onSurface);
  t->scaffoldBackgroundColor = QColor::fromRgba(background);
  t->canvasColor = QColor::fromRgba(background);
  return OrvoTheme(t);
}

OrvoTheme livingBibleTheme(const QWidget* context) {
  if (const OrvoTamberloPresentation* presentation = OrvoTamberloPresentation::maybeOf(context)) {
    return OrvoTamberloPresentation::themeFor(presentation->visualStyle(), presentation->night());
  }
  // Built on the first call that finds no presentation, then reused for the rest of the run.
  static const OrvoTheme gold = livingBibleSeededTheme(kLivingBibleSeed, OrvoBrightness::dark, kLivingBibleNight);
  return gold;
}

// The values are filled by position, so both returns must keep the same order: accent, muted,
// panel, border. The fallback's accent and border come from the same seed as the fallback theme.
LivingBibleColors livingBibleColors(const QWidget* context) {
  if (const OrvoTamberloPresentation* presentation = OrvoTamberloPresentation::maybeOf(context)) {
    const OrvoTamberloPalette& p = presentation->palette();
    return {p.accent, p.muted, p.panel, p.border};
  }
  return {QColor::fromRgba(kLivingBibleSeed), QColor(255, 255, 255, 128), QColor::fromRgba(0xFF14223A),
          orvoWithOpacity(QColor::fromRgba(kLivingBibleSeed), 0.28)};
}

// The format is fixed to US English whatever the system's language: 31102 becomes "31,102".
QString livingBibleCount(qsizetype count) {
  static const QLocale english(QLocale::English, QLocale::UnitedStates);
  return english.toString(qlonglong(count));
}

// The chrome gets the content together with the function that builds the tablet window around it.
// It starts as not tablet, and follow() corrects that on a look change, a resize or a show.
LivingBibleTabletBody::LivingBibleTabletBody(QWidget* content, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  chrome_ = new OrvoTamberloResponsiveChrome(false, content, livingBibleTabletWindow);
  layout->addWidget(chrome_);
  orvoWatchTamberloLook(this, [this] { follow(); });
}

bool LivingBibleTabletBody::isTablet() const { return chrome_->tablet(); }

void LivingBibleTabletBody::follow() { chrome_->setTablet(tabletZurev(this)); }

void LivingBibleTabletBody::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  follow();
}

// Asks again on show, as the constructor may run before the widget is placed in its window.
void LivingBibleTabletBody::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follow();
}

// Installs the page's own layout, so the page must not have one yet. From outside in, the page
// holds this frame, then the theme scope, the coloured background, and a column with the bar slot
// above the body. The body's stretch of 1 gives it the height the bar leaves.
LivingBibleFrame::LivingBibleFrame(QWidget* page, ThemeFor themeFor, std::function<void()> onLook)
    : QWidget(page), page_(page), themeFor_(std::move(themeFor)) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The bar has a layout of its own, so one set late or replaced still stands above the body.
  barSlot_ = new QVBoxLayout;
  barSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(barSlot_);
  body_ = new QVBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  column->addLayout(body_, 1);
  // themeFor_ is called without a check, here and at each look change, so it must be set.
  const OrvoTheme theme = themeFor_(page_);
  background_ = new OrvoColoredBox(theme->scaffoldBackgroundColor, inner);
  scope_ = new OrvoThemeScope(theme);
  scope_->setChild(background_);
  scope_->setAnimationDuration(0);
  outer->addWidget(this);
  auto* holder = new QVBoxLayout(this);
  holder->setContentsMargins(0, 0, 0, 0);
  holder->addWidget(scope_);
  // The theme is refreshed before the page's callback, so that onLook already works with the new
  // look.
  orvoWatchTamberloLook(page_, [this, onLook = std::move(onLook)] {
    refreshTheme();
    if (onLook) onLook();
  });
}

// Takes over the bar and deletes the one before it, so the new bar must be a different widget.
// bar_ is a guarded pointer: a bar destroyed elsewhere reads as null and is not deleted twice.
// Null leaves the slot empty.
void LivingBibleFrame::setBar(QWidget* bar) {
  if (bar_) delete bar_.data();
  bar_ = bar;
  if (!bar) return;
  barSlot_->addWidget(bar);
  // Made again after the body, it still comes first for Tab.
  orvoPlaceFirstInFocusChain(bar);
  livingBibleRestyle(bar);
}

// The scope is touched only if the theme differs, but the background and texts are brought up to
// date each time. The background needs its own call because it was given a plain colour, not the
// theme.
void LivingBibleFrame::refreshTheme() {
  const OrvoTheme theme = themeFor_(page_);
  if (scope_->targetTheme() != theme) scope_->setTheme(theme);
  background_->setColor(theme->scaffoldBackgroundColor);
  livingBibleRestyle(this);
}

// A value not given stays unset in the style, so callers can override just one property.
OrvoTextStyle livingBibleStyle(std::optional<double> size, std::optional<double> height, std::optional<QColor> color) {
  OrvoTextStyle style;
  style.size = size;
  style.height = height;
  style.color = color;
  return style;
}

// A bar has room for one line, so a long title is elided and the tooltip carries it in full.
OrvoText* livingBibleBarTitle(const QString& text, const QString& name) {
  auto* title = new OrvoElidedText(text);
  title->setRole(&OrvoTextTheme::titleLarge);
  OrvoTooltip::install(title, text);
  if (!name.isEmpty()) title->setObjectName(name);
  return title;
}

// The role is a pointer to a member of OrvoTextTheme, such as &OrvoTextTheme::titleLarge, so the
// label is told which style to use, not a finished copy of it; the given style is laid over that.
OrvoText* livingBibleText(const QString& text, OrvoTextStyle OrvoTextTheme::*role, const OrvoTextStyle& style,
                          const QString& name) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setStyleOverride(style);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

OrvoButton* livingBibleButton(OrvoButtonKind kind, const QString& text, const QString& icon, std::function<void()> action,
                              const QString& name) {
  auto* button = new OrvoButton(kind, text);
  if (!icon.isEmpty()) button->setIconName(icon);
  if (!name.isEmpty()) button->setObjectName(name);
  orvoConnectPress(button, std::move(action));
  return button;
}

// The button has no text, so the tooltip's words also serve as its accessible name.
OrvoButton* livingBibleIconAction(const QString& icon, const QString& tooltip, std::function<void()> action,
                                  const QString& name) {
  OrvoButton* button = livingBibleButton(OrvoButtonKind::icon, QString(), icon, std::move(action), name);
  button->setAccessibleName(tooltip);
  OrvoTooltip::install(button, tooltip);
  return button;
}

// Equal stretches above and below centre the group vertically, and the alignment keeps each widget
// at its own width instead of filling the column. The box takes over the widgets.
QWidget* livingBibleCentred(const QList<QWidget*>& widgets) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addStretch(1);
  for (QWidget* widget : widgets) column->addWidget(widget, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return box;
}

// Takes over the page in either case. Without a navigator the page is deleted and the future is
// already finished with an invalid QVariant, so a waiting caller goes on at once; it must not use
// the page afterwards.
QFuture<QVariant> livingBiblePush(QWidget* from, QWidget* page) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(from);
  if (!navigator) {
    delete page;
    return QtFuture::makeReadyFuture(QVariant());
  }
  return navigator->push(orvoSpiritRoute(page));
}

// Finds the route by its widget, so a page can close itself even while another lies on top. The
// current route is popped; a covered one is completed and taken out, leaving those above in place.
// A page without a navigator or a route is left alone.
void livingBibleClose(QWidget* page, const QVariant& result) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(page);
  if (!navigator) return;
  for (OrvoRoute* route : navigator->routes()) {
    if (route->widget() != page) continue;
    if (route->isCurrent()) {
      navigator->pop(result);
    } else {
      // The result is handed over before the route is removed, so that whoever waits for the page
      // gets it.
      route->complete(result);
      navigator->removeRoute(route);
    }
    // Leaves the loop at once, because the list of routes has just changed.
    return;
  }
}

QFuture<QVariant> livingBibleSheet(const QWidget* context, QWidget* content, const OrvoTheme& theme,
                                   const QString& name, double fraction) {
  OrvoBoxDecoration surface;
  // The theme's own sheet colour if it has one, otherwise its surface colour.
  surface.color = theme->bottomSheet.backgroundColor.value_or(theme->colorScheme.surface);
  surface.radii = OrvoCornerRadii::top(28);
  auto* themed = new OrvoThemeScope(theme);
  themed->setChild(new OrvoDecoratedBox(surface, content));
  livingBibleRestyle(themed);
  // A fraction of zero or less leaves the height to the content. Otherwise it is fixed once, at
  // opening: 0.75 in a window 800 high gives 600, and a later resize of the window does not change
  // it.
  if (fraction > 0 && context && context->window()) themed->setFixedHeight(int(context->window()->height() * fraction));
  OrvoModalOptions modal;
  modal.name = name;
  return orvoShowModalBottomSheet(context, themed, modal);
}

// Sends the theme change event straight to each OrvoText below root at any depth, so they have
// handled it when this returns. Root itself is not included, which is why callers pass a container
// or call this after adding the child.
void livingBibleRestyle(QWidget* root) {
  if (!root) return;
  const QEvent::Type type = orvoThemeChangeEventType();
  for (OrvoText* text : root->findChildren<OrvoText*>()) {
    QEvent event(type);
    QCoreApplication::sendEvent(text, &event);
  }
}

void livingBibleNotice(const QWidget* context, const QString& sentence) {
  OrvoSnackBarRequest request;
  request.text = sentence;
  orvoShowSnackBar(context, request);
}

namespace {

constexpr double kRowTitle = 16;
constexpr double kRowSubtitle = 14;

// Measuring and painting both get their styles here, so a row's text is wrapped and elided with
// the same font it is drawn in.
OrvoTextStyle rowStyle(const OrvoThemeData& theme, double size, std::optional<int> weight, QColor color) {
  OrvoTextStyle style = livingBibleStyle(size, {}, color);
  style.weight = weight;
  return orvoThemed(theme, style);
}

}  // namespace

// A negative line count becomes 0, which shows no subtitle. The texts are painted, not child
// labels, so the title has to be given as the accessible name; it is read from title_ because the
// parameter has been moved.
LivingBibleRow::LivingBibleRow(QString title, QString subtitle, int subtitleLines, QWidget* parent)
    : OrvoControl(parent), title_(std::move(title)), subtitle_(std::move(subtitle)), lines_(std::max(0, subtitleLines)) {
  orvoExposePaintedTexts(this);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title_);
}

// Matches what is painted: 12 pixels above and below, 24 for the title and 20 per subtitle line,
// so 68 for one line and 88 for two. A title alone gets 56 instead of 48.
int LivingBibleRow::heightFor(int subtitleLines) { return subtitleLines <= 0 ? 56 : 48 + 20 * subtitleLines; }

// A badge takes the place of a leading icon when both are set. No stored layout needs resetting,
// since the text area is worked out at each paint.
void LivingBibleRow::setBadge(const QString& text) {
  badge_ = text;
  update();
}

void LivingBibleRow::setLeadingIcon(const QString& icon) {
  leadingIcon_ = icon;
  update();
}

void LivingBibleRow::setTrailingIcon(const QString& icon) {
  trailingIcon_ = icon;
  update();
}

void LivingBibleRow::activate() {
  // press() returns the wrapped action, and the last pair of brackets runs it at once. A disabled
  // row emits nothing.
  if (isEnabled()) OrvoOsSoundControls::press(this, [this] { Q_EMIT clicked(); })();
}

// With a badge or icon the text starts at 68: 16 of margin, the 36 wide badge and 16 of gap. A
// trailing icon starts 44 from the right edge, so the text ends at 48. A row 320 wide with both
// has 204 for text; the minimum of 1 keeps a very narrow row's width positive.
QRectF LivingBibleRow::textArea() const {
  const double left = (badge_.isEmpty() && leadingIcon_.isEmpty()) ? 16 : 68;
  const double right = width() - (trailingIcon_.isEmpty() ? 16 : 48);
  return QRectF(left, 12, std::max(1.0, right - left), height() - 24);
}

// Wraps the subtitle into at most lines_ lines for the present width. Line breaks become spaces,
// so it flows as one paragraph. The colour is left invalid because only the font matters here.
QStringList LivingBibleRow::subtitleLines() const {
  QStringList lines;
  if (subtitle_.isEmpty()) return lines;
  const QFont font = orvoFontFor(this, rowStyle(*theme(), kRowSubtitle, {}, QColor()));
  const double width = textArea().width();
  QString flat = subtitle_;
  flat.replace(u'\n', u' ');
  QTextLayout layout(flat, font);
  layout.beginLayout();
  while (lines.size() < lines_) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width must be set before the line's length is read, as it decides how many characters
    // the line takes.
    line.setLineWidth(width);
    // On the last permitted line with text still left over, everything from that line's start is
    // elided together. With two lines allowed and text for three, the first is kept as wrapped and
    // the second ends in an ellipsis.
    if (lines.size() == lines_ - 1 && line.textStart() + line.textLength() < flat.size()) {
      lines << QFontMetricsF(font).elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    lines << flat.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

void LivingBibleRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const OrvoTheme theme = this->theme();
  const OrvoColorScheme& s = theme->colorScheme;
  const OrvoStates st = states();
  // Painted first, so it lies under the content. Hover and focus share one tint, and a press
  // doubles it from 0.06 to 0.12.
  if (st & (OrvoState::hovered | OrvoState::pressed | OrvoState::focused)) {
    orvoPaintShape(painter, QRectF(rect()).adjusted(2, 2, -2, -2), OrvoShape{OrvoCornerRadii::all(12), std::nullopt},
                   orvoWithOpacity(s.onSurface, (st & OrvoState::pressed) ? 0.12 : 0.06));
  }
  const double middle = height() / 2.0;
  if (!badge_.isEmpty()) {
    const QRectF badge(16, middle - 18, 36, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(orvoWithOpacity(s.primary, 0.22));
    painter.drawEllipse(badge);
    orvoDrawText(painter, this, badge, rowStyle(*theme, 13, 700, s.onSurface), badge_, Qt::AlignCenter);
  } else if (!leadingIcon_.isEmpty()) {
    painter.setPen(s.primary);
    orvoDrawIcon(painter, QRectF(16, middle - 14, 28, 28), leadingIcon_, 24);
  }
  const QRectF area = textArea();
  const OrvoTextStyle titleStyle = rowStyle(*theme, kRowTitle, 600, s.onSurface);
  const double titleHeight = 24;
  const QStringList lines = subtitleLines();
  // Title and the subtitle lines really present are centred as one block. In a row 88 high, two
  // lines make a block of 64 that starts at y 12, and one line makes 44 and starts at 22. In a row
  // too low for its block, the text keeps its top inset and runs over at the bottom.
  const double block = titleHeight + 20 * lines.size();
  double y = std::max(area.top(), middle - block / 2);
  orvoDrawText(painter, this, QRectF(area.left(), y, area.width(), titleHeight), titleStyle,
               QFontMetricsF(orvoFontFor(this, titleStyle)).elidedText(title_, Qt::ElideRight, area.width()),
               Qt::AlignLeft | Qt::AlignVCenter);
  y += titleHeight;
  const OrvoTextStyle subStyle = rowStyle(*theme, kRowSubtitle, {}, s.onSurfaceVariant);
  for (const QString& line : lines) {
    orvoDrawText(painter, this, QRectF(area.left(), y, area.width(), 20), subStyle, line, Qt::AlignLeft | Qt::AlignVCenter);
    y += 20;
  }
  if (!trailingIcon_.isEmpty()) {
    painter.setPen(s.onSurfaceVariant);
    orvoDrawIcon(painter, QRectF(width() - 44, middle - 14, 28, 28), trailingIcon_, 24);
  }
  // Comes last so that nothing covers the ring; it uses the same rectangle and corners as the
  // tint.
  if (hasFocus()) paintFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), OrvoCornerRadii::all(12));
}
