/*
 * Provides theme-painted scroll bars, a scroll view, list rows, a card, an expandable row and a
 * list that builds equal-height rows as they scroll into reach. A list row works out its layout in
 * geometryAt(), and its size hints, child placement and painting start from that result, so they
 * agree on where things stand. The lazy list sends scrolling, resizing and changes of content
 * through layoutRows(), which recycles or builds widgets for the current offset. Scroll areas take
 * extra behaviour from a surrounding scope once their place in the widget tree is known, and the
 * widgets react when the theme changes.
 */
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_painted_text.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStyleOptionSlider>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// Builds a soft shadow from three stacked shapes, the widest and faintest first. With an elevation
// of 2 the first reaches 6 pixels down and 2 to each side at a quarter of the shadow's alpha, the
// last 2 pixels down at half of it, so the overlap is darkest next to the box.
void paintShadow(QPainter& p, const QRectF& box, const OrvoCornerRadii& radii, const QColor& shadow, double elevation) {
  if (elevation <= 0 || shadow.alpha() == 0) return;
  for (int i = 3; i >= 1; --i) {
    const double spread = elevation * i;
    p.fillPath(radii.path(box.adjusted(-spread / 3, 0, spread / 3, spread)), orvoWithOpacity(shadow, shadow.alphaF() / (i + 1)));
  }
}

}  // namespace

// Scroll configuration.

OrvoScrollConfiguration::OrvoScrollConfiguration(Behavior behavior, QWidget* parent)
    : OrvoScopeWidget(parent), behavior_(std::move(behavior)) {}

// The behaviour can run several times on one area, at polish or first show and again after a
// change of parent, so it has to set values rather than add to them.
void OrvoScrollConfiguration::applyTo(QAbstractScrollArea* area) {
  auto* scope = orvoFindAncestor<OrvoScrollConfiguration>(area ? area->parentWidget() : nullptr);
  if (scope && scope->behavior_) scope->behavior_(area);
}

// Scroll bar.

OrvoScrollBar::OrvoScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
  // Hover tracking repaints the bar on enter and leave, which lets paintEvent() show the stronger
  // thumb. The bar paints nothing but a translucent thumb, so what lies behind it has to be drawn
  // first; QScrollBar otherwise declares itself opaque.
  setAttribute(Qt::WA_Hover);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QSize OrvoScrollBar::sizeHint() const {
  const QSize base = QScrollBar::sizeHint();
  return orientation() == Qt::Vertical ? QSize(10, base.height()) : QSize(base.width(), 10);
}

bool OrvoScrollBar::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType()) {
    update();
    return true;
  }
  return QScrollBar::event(event);
}

void OrvoScrollBar::paintEvent(QPaintEvent*) {
  if (maximum() <= minimum()) return;
  const auto t = OrvoThemeScope::of(this);
  QStyleOptionSlider option;
  initStyleOption(&option);
  // The thumb is drawn where the style says it is, so dragging it follows the pointer.
  const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool active = underMouse() || isSliderDown();
  // Three pixels come off each long side and two at the ends: a handle of 10 by 60 gives a thumb
  // of 4 by 56 with a corner radius of 2.
  const QRectF thumb = orientation() == Qt::Vertical ? QRectF(handle).adjusted(3, 2, -3, -2) : QRectF(handle).adjusted(2, 3, -2, -3);
  p.fillPath(OrvoCornerRadii::all(std::min(thumb.width(), thumb.height()) / 2).path(thumb),
             orvoWithOpacity(t->colorScheme.onSurface, active ? 0.45 : 0.25));
}

// Scroll view.

OrvoScrollView::OrvoScrollView(QWidget* content, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical, this));
  setHorizontalScrollBar(new OrvoScrollBar(Qt::Horizontal, this));
  viewport()->setAutoFillBackground(false);
  if (content) {
    setWidget(content);
    content->setAutoFillBackground(false);  // after setWidget, which turns the fill on
  }
}

namespace {

void remeasureChips(const QScrollArea* area) {
  if (!area->widget()) return;
  for (OrvoChip* chip : area->widget()->findChildren<OrvoChip*>()) chip->updateGeometry();
}

}  // namespace

// Qt's setter is not virtual, so call this through an OrvoScrollView; a call through a base
// pointer changes the policy without re-measuring the chips. The early return keeps a repeated
// policy from starting a new layout.
void OrvoScrollView::setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy) {
  if (policy == horizontalScrollBarPolicy()) return;
  QScrollArea::setHorizontalScrollBarPolicy(policy);
  remeasureChips(this);
  updateGeometry();
}

void OrvoScrollView::setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy) {
  if (policy == verticalScrollBarPolicy()) return;
  QScrollArea::setVerticalScrollBarPolicy(policy);
  remeasureChips(this);
  updateGeometry();
}

bool OrvoScrollView::event(QEvent* event) {
  if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange) OrvoScrollConfiguration::applyTo(this);
  return QScrollArea::event(event);
}

// Reckons the hint from the content each time, and falls back to Qt's when the content is not
// resized with the view. A bar counts when it is set to stay on. With a font height of 16 the
// result is held to 576 by 384, bars included.
QSize OrvoScrollView::sizeHint() const {
  if (!widget() || !widgetResizable()) return QScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  QSize hint = widget()->sizeHint() + QSize(frame, frame);
  if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) hint.rwidth() += verticalScrollBar()->sizeHint().width();
  if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) hint.rheight() += horizontalScrollBar()->sizeHint().height();
  const int line = fontMetrics().height();
  return hint.boundedTo(QSize(36 * line, 24 * line));
}

void OrvoScrollView::setFitsContent(int most) {
  fitsContent_ = std::max(0, most);
  updateGeometry();
}

bool OrvoScrollView::barBelow() const {
  return verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
         widget() && widgetResizable();
}

int OrvoScrollView::heightForWidth(int width) const {
  if (!hasHeightForWidth()) return QScrollArea::heightForWidth(width);
  const int frame = 2 * frameWidth();
  const QWidget* content = widget();
  if (fitsContent_ == 0) {
    // The content is never narrower than the view lets it shrink: its hint where it may not shrink
    // below it, else its minimum.
    const QSizePolicy policy = content->sizePolicy();
    const int floor = std::max(content->minimumWidth(), (policy.horizontalPolicy() & QSizePolicy::ShrinkFlag)
                                                             ? content->minimumSizeHint().width()
                                                             : content->sizeHint().width());
    // Content that cannot get as narrow as the view is measured at its own floor, and the bar that
    // then shows is added. At a width of 300 without a frame, a floor of 500 and a need of 40 at
    // that width, a bar 10 high gives 50; with a floor of 200 the answer is the need at 300 alone.
    const int inner = std::max(1, width - frame);
    const int across = std::max(inner, floor);
    const int need = content->hasHeightForWidth() ? content->heightForWidth(across) : content->sizeHint().height();
    return need + frame + (floor > inner ? horizontalScrollBar()->sizeHint().height() : 0);
  }
  // Measured beside the bar: a bar that shows once narrows the content, which then needs more
  // lines and keeps the bar.
  const int bar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ? 0 : verticalScrollBar()->sizeHint().width();
  const int inner = std::max(1, width - frame - bar);
  const int need = content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height();
  // The cap includes the frame. With no frame and a cap of 200, content that needs 120 gets 120,
  // and content that needs 260 gets 200 and scrolls.
  return std::min(fitsContent_, need + frame);
}

bool OrvoScrollView::viewportEvent(QEvent* event) {
  const bool handled = QScrollArea::viewportEvent(event);
  if (event->type() == QEvent::LayoutRequest && widget() && widgetResizable()) {
    const QSize hint = widget()->sizeHint();
    // A layout request also arrives when the content's hint stayed the same. Comparing with the
    // last hint passes on just real changes, so the layouts above are not run again for nothing.
    if (hint != contentHint_) {
      contentHint_ = hint;
      updateGeometry();
    }
  }
  return handled;
}

void OrvoScrollView::wheelEvent(QWheelEvent* event) {
  QScrollBar* across = horizontalScrollBar();
  const QScrollBar* down = verticalScrollBar();
  // A strip held to a height of its own can be a few pixels shorter than its content once its bar
  // shows; with its up-and-down bar off that slack is no scroll a person can use, and must not take
  // the wheel from the strip.
  const bool sidewaysOnly = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff || down->maximum() <= down->minimum();
  if (!sidewaysOnly || across->maximum() <= across->minimum()) {
    QScrollArea::wheelEvent(event);
    return;
  }
  // Either axis moves the strip, the larger one where a touchpad gives both; a touchpad's pixels
  // are taken as they are, a wheel's notches as lines. The deltas already follow the system's
  // natural-scrolling setting, as they do for the page.
  const QPoint pixel = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  const auto major = [](QPoint delta) { return std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y(); };
  // Multiplying before dividing keeps the small steps of a fine wheel: at three lines and a single
  // step of 20, a full notch of 120 gives 60 pixels and a delta of 15 gives 7, where dividing
  // first would give 0.
  const int pixels = !pixel.isNull() ? major(pixel)
                                     : major(angle) * QApplication::wheelScrollLines() * across->singleStep() / 120;
  const int next = std::clamp(across->value() - pixels, across->minimum(), across->maximum());
  if (next == across->value()) {
    event->ignore();  // at its end: what holds the strip scrolls
    return;
  }
  across->setValue(next);
  event->accept();
}

bool OrvoScrollView::focusNextPrevChild(bool next) {
  const QWidget* from = QApplication::focusWidget();
  // QScrollArea moves the focus and then scrolls to the widget that got it; the base class just
  // moves it. When the focus leaves a widget in this view that is no longer visible, for instance
  // on a page that was just hidden, the view keeps its place.
  if (from && !from->isVisible() && isAncestorOf(from)) return QAbstractScrollArea::focusNextPrevChild(next);
  return QScrollArea::focusNextPrevChild(next);
}

// Scrolls in a later turn of the event loop, after the caller has finished its change. The widget
// is checked again once the pending layouts have run, since it may have been deleted or hidden by
// then. The nearest QScrollArea above it scrolls and outer ones are left alone; other kinds of
// scroll area are passed over.
void orvoScrollIntoView(QWidget* widget, int margin) {
  QPointer<QWidget> shown(widget);
  QMetaObject::invokeMethod(
      widget,
      [shown, margin] {
        // Layouts that the change asked for, some only as the new widgets showed, run first, so
        // the widget stands where it will be drawn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!shown || !shown->isVisible()) return;
        for (QWidget* up = shown->parentWidget(); up; up = up->parentWidget()) {
          if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(shown, 0, margin);
            return;
          }
        }
      },
      Qt::QueuedConnection);
}

// List row.

namespace {

// `text` broken into at most `maxLines` lines at `width`, laid out again only when one of them changed.
template <typename Wrapped>
const QStringList& wrappedLines(Wrapped& known, const QString& text, const QFont& font, double width, int maxLines) {
  if (known.width != width || known.maxLines != maxLines || known.text != text || known.font != font) {
    known.lines = orvoClampLines(text, font, width, maxLines);
    known.text = text;
    known.font = font;
    known.width = width;
    known.maxLines = maxLines;
  }
  // The result refers into the cache, and a call with other inputs overwrites it, so the callers
  // return a copy.
  return known.lines;
}

}  // namespace

// One layout pass for a given width. The rectangles are for a row exactly `height` tall; a row
// that was given more height has to centre or shift them, as placeChildren() and paintEvent() do.
struct OrvoListRow::Geometry {
  OrvoInsets padding;
  double height = 56;
  QRectF leading, text, trailing;
  double titleHeight = 0, subtitleHeight = 0;
  // The trailing widget under the texts, at the end: beside them it would leave the title less
  // room than the widget's own and than the title needs (a wide button on a phone).
  bool stacked = false;
  QStringList wrapped;  // the subtitle's lines, for a row whose subtitle wraps
  QStringList titleLines;
};

OrvoListRow::OrvoListRow(const QString& title, const QString& subtitle, QWidget* parent)
    : OrvoControl(parent), title_(title), subtitle_(subtitle) {
  // The trailing text is painted beside the title and subtitle the name carries.
  orvoExposePaintedTexts(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OrvoListRow::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  // A wrapping title may take another number of lines.
  if (titleMaxLines_ > 1) updateGeometry();
  update();
}

void OrvoListRow::setSubtitle(const QString& subtitle) {
  if (subtitle == subtitle_) return;
  // A wrapping subtitle may take another number of lines.
  const bool relayout = subtitle.isEmpty() != subtitle_.isEmpty() || subtitleMaxLines_ > 1;
  subtitle_ = subtitle;
  if (relayout) updateGeometry();
  update();
}

// The row shows an icon or a widget at its start, not both, so setting one drops the other. The
// row owns the widget and deletes it here.
void OrvoListRow::setLeadingIcon(const QString& name) {
  leadingIcon_ = name;
  delete leadingWidget_;
  leadingWidget_ = nullptr;
  placeChildren();
}

void OrvoListRow::setLeadingWidget(QWidget* widget) {
  // Setting the widget that is already there has to stop here, or it would be deleted and then
  // used. Null removes the current one.
  if (widget == leadingWidget_) return;
  delete leadingWidget_;
  leadingWidget_ = widget;
  leadingIcon_.clear();
  if (widget) {
    widget->setParent(this);
    widget->show();
  }
  placeChildren();
}

void OrvoListRow::setTrailingText(const QString& text) {
  trailingText_ = text;
  update();
}

void OrvoListRow::setTrailingIcon(const QString& name) {
  trailingIcon_ = name;
  placeChildren();
}

void OrvoListRow::setTrailingWidget(QWidget* widget) {
  if (widget == trailingWidget_) return;
  delete trailingWidget_;
  trailingWidget_ = widget;
  trailingText_.clear();
  trailingIcon_.clear();
  if (widget) {
    widget->setParent(this);
    widget->show();
  }
  placeChildren();
}

void OrvoListRow::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  notifyStateChanged();
}

void OrvoListRow::setDense(bool dense) {
  dense_ = dense;
  placeChildren();
}

void OrvoListRow::setPlain(bool plain) {
  plain_ = plain;
  update();
}

void OrvoListRow::setSubtitleMaxLines(int lines) {
  lines = std::max(1, lines);
  if (lines == subtitleMaxLines_) return;
  subtitleMaxLines_ = lines;
  updateGeometry();
  update();
}

void OrvoListRow::setTitleMaxLines(int lines) {
  lines = std::max(1, lines);
  if (lines == titleMaxLines_) return;
  titleMaxLines_ = lines;
  updateGeometry();
  update();
}

QStringList OrvoListRow::titleLines() const {
  const Geometry g = geometry();
  return titleMaxLines_ > 1 ? g.titleLines : titleLinesAt(g.text.width());
}

// Gives the title as it will be painted: elided to one line, whole when it fits, or wrapped up to
// the limit. An empty title that may wrap still gives one empty line, and geometryAt() keeps room
// for at least one, so the row does not collapse.
QStringList OrvoListRow::titleLinesAt(double textWidth) const {
  const QFont font = orvoFontFor(this, titleStyle());
  const QFontMetricsF metrics(font);
  // Most titles fit their line: only those that do not are broken into lines.
  if (titleMaxLines_ <= 1) return {metrics.elidedText(title_, Qt::ElideRight, textWidth)};
  if (title_.isEmpty() || metrics.horizontalAdvance(title_) <= textWidth) return {title_};
  return wrappedLines(wrappedTitle_, title_, font, textWidth, titleMaxLines_);
}

QStringList OrvoListRow::subtitleLines() const {
  const Geometry g = geometry();
  return subtitleMaxLines_ > 1 ? g.wrapped : subtitleLinesAt(g.text.width());
}

QStringList OrvoListRow::subtitleLinesAt(double textWidth) const {
  if (subtitle_.isEmpty()) return {};
  const QFont font = orvoFontFor(this, subtitleStyle());
  if (subtitleMaxLines_ > 1) return wrappedLines(wrappedSubtitle_, subtitle_, font, textWidth, subtitleMaxLines_);
  const QFontMetricsF metrics(font);
  QStringList out;
  // Without wrapping, the subtitle's own line breaks still count and each line is cut by itself,
  // which matches the number of breaks plus one that geometryAt() makes room for.
  for (const QString& line : subtitle_.split(QLatin1Char('\n'))) out << metrics.elidedText(line, Qt::ElideRight, textWidth);
  return out;
}

int OrvoListRow::heightForWidth(int width) const { return int(std::ceil(geometryAt(width).height)); }

void OrvoListRow::setContentPadding(const OrvoInsets& padding) {
  padding_ = padding;
  placeChildren();
}

void OrvoListRow::setColorOverride(const QColor& text, const QColor& icon) {
  textOverride_ = text;
  iconOverride_ = icon;
  update();
}

void OrvoListRow::activate() {
  if (isEnabled()) Q_EMIT clicked();
}

void OrvoListRow::mousePressEvent(QMouseEvent* event) {
  OrvoControl::mousePressEvent(event);
  if (!event->isAccepted() || !isSignalConnected(QMetaMethod::fromSignal(&OrvoListRow::longPressed))) return;
  if (!hold_) {
    hold_ = new QTimer(this);
    hold_->setSingleShot(true);
    hold_->setInterval(kLongPressMs);
    connect(hold_, &QTimer::timeout, this, [this] {
      // The press may have ended or the row may have been disabled while the timer ran.
      if (!(states() & OrvoState::pressed) || !isEnabled()) return;
      cancelPress();  // the release that follows is no click
      Q_EMIT longPressed();
    });
  }
  pressedAt_ = event->position();
  hold_->start();
}

void OrvoListRow::mouseMoveEvent(QMouseEvent* event) {
  // A press that travels is a scroll or a drag, not a hold.
  if (hold_ && hold_->isActive() &&
      (event->position() - pressedAt_).manhattanLength() > QApplication::startDragDistance()) {
    hold_->stop();
  }
  OrvoControl::mouseMoveEvent(event);
}

void OrvoListRow::mouseReleaseEvent(QMouseEvent* event) {
  if (hold_) hold_->stop();
  OrvoControl::mouseReleaseEvent(event);
}

QString OrvoListRow::accessibleLabel() const {
  return subtitle_.isEmpty() ? title_ : title_ + QStringLiteral(", ") + subtitle_;
}

void OrvoListRow::addAccessibleState(QAccessible::State& state) const {
  OrvoControl::addAccessibleState(state);
  state.selectable = true;
  state.selected = selected_;
}

// Later steps win: the theme's text colour, then the list's title style, then the row's own
// override, then the selected colour. The disabled fade works on whatever colour came out, and the
// dense factor comes last so it also scales a size from the title style, 16 becoming 14.4.
OrvoTextStyle OrvoListRow::titleStyle() const {
  const auto t = theme();
  const auto& lt = t->listTile;
  OrvoTextStyle style = orvoThemed(*t, t->textTheme.bodyLarge);
  style.color = lt.textColor.value_or(t->colorScheme.onSurface);
  if (lt.titleTextStyle) style = style.merged(*lt.titleTextStyle);
  if (textOverride_.isValid()) style.color = textOverride_;
  if (selected_) style.color = lt.selectedColor.value_or(t->colorScheme.primary);
  if (!isEnabled()) style.color = orvoWithOpacity(style.color.value_or(t->colorScheme.onSurface), 0.38);
  if (dense_) style.size = style.size.value_or(16) * 0.9;
  return style;
}

OrvoTextStyle OrvoListRow::subtitleStyle() const {
  const auto t = theme();
  const auto& lt = t->listTile;
  OrvoTextStyle style = orvoThemed(*t, t->textTheme.bodyMedium);
  // The list's text colour stands in where the subtitle style gives none.
  style.color = lt.textColor.value_or(t->colorScheme.onSurfaceVariant);
  if (lt.subtitleTextStyle) style = style.merged(*lt.subtitleTextStyle);
  // A row given its own text colour (an expandable row's header) keeps its subtitle in that family.
  if (textOverride_.isValid()) style.color = orvoWithOpacity(textOverride_, textOverride_.alphaF() * 0.72);
  if (!isEnabled()) style.color = orvoWithOpacity(*style.color, 0.38);
  return style;
}

OrvoTextStyle OrvoListRow::sideStyle() const {
  const auto t = theme();
  OrvoTextStyle style = orvoThemed(*t, t->textTheme.labelSmall);
  style.color = t->listTile.textColor.value_or(t->colorScheme.onSurfaceVariant);
  if (t->listTile.leadingAndTrailingTextStyle) style = style.merged(*t->listTile.leadingAndTrailingTextStyle);
  if (!isEnabled()) style.color = orvoWithOpacity(*style.color, 0.38);
  return style;
}

// Decides by returning at the first match, so it lists the cases in the reverse order of
// titleStyle(): disabled, selected, the row's override, the theme. A disabled row ignores the
// other colours here, while titleStyle() fades them.
QColor OrvoListRow::iconColor() const {
  const auto t = theme();
  if (!isEnabled()) return orvoWithOpacity(t->colorScheme.onSurface, 0.38);
  if (selected_) return t->listTile.selectedColor.value_or(t->colorScheme.primary);
  if (iconOverride_.isValid()) return iconOverride_;
  return t->listTile.iconColor.value_or(t->colorScheme.onSurfaceVariant);
}

const OrvoListRow::LineHeights& OrvoListRow::lineHeights(const OrvoTheme& theme) const {
  // Geometry passes ask for line heights again and again, so they are cached. The key holds what
  // can change a font's size: theme, text scale and density. Selection, disabling and overrides
  // touch the colour alone. A new style input that affects size has to join this key.
  const double scale = OrvoMediaScope::textScaleOf(this);
  if (!lineHeights_ || lineHeights_->theme != theme || lineHeights_->scale != scale || lineHeights_->dense != dense_) {
    lineHeights_ = LineHeights{theme, scale, dense_, orvoLineHeight(this, titleStyle()), orvoLineHeight(this, subtitleStyle())};
  }
  return *lineHeights_;
}

OrvoListRow::Geometry OrvoListRow::geometry() const { return geometryAt(width()); }

// Lays the row out for a width without touching its children, so heightForWidth() can ask about
// widths the row does not have. The horizontal room is settled first, then whether the trailing
// widget goes below, then the line counts, which need the final text width, and last the height.
OrvoListRow::Geometry OrvoListRow::geometryAt(double rowWidth) const {
  const auto t = theme();
  const auto& lt = t->listTile;
  Geometry g;
  g.padding = padding_.value_or(lt.contentPadding.value_or(OrvoInsets::symmetric(16, 0)));
  const double minVertical = lt.minVerticalPadding.value_or(8) * (dense_ ? 0.5 : 1.0);
  const LineHeights& lines = lineHeights(t);
  double leadingWidth = 0, trailingWidth = 0, sideHeight = 0, trailingHeight = 0;
  if (leadingWidget_) {
    const QSize s = leadingWidget_->sizeHint();
    leadingWidth = s.width();
    sideHeight = s.height();
  } else if (!leadingIcon_.isEmpty()) {
    leadingWidth = 24;
    sideHeight = 24;
  }
  if (leadingWidth > 0) leadingWidth = std::max(leadingWidth, lt.minLeadingWidth.value_or(40));
  if (trailingWidget_) {
    const QSize s = trailingWidget_->sizeHint();
    trailingWidth = s.width();
    trailingHeight = s.height();
  } else {
    // Text and icon share the end with 8 pixels between them, which with the 24 pixel icon makes
    // the 32 that paintEvent() steps over.
    if (!trailingIcon_.isEmpty()) trailingWidth += 24;
    if (!trailingText_.isEmpty())
      trailingWidth += QFontMetricsF(orvoFontFor(this, sideStyle())).horizontalAdvance(trailingText_) + (trailingWidth > 0 ? 8 : 0);
  }
  const double gap = lt.horizontalTitleGap.value_or(16);
  const double x = g.padding.left + (leadingWidth > 0 ? leadingWidth + gap : 0);
  double right = rowWidth - g.padding.right - (trailingWidth > 0 ? trailingWidth + gap : 0);
  // Beside it a wrapping subtitle may need more lines than it may take, however narrow it is.
  const auto cutsSubtitle = [&] {
    // Asking for one line more than allowed shows an overflow: with a limit of 2, getting 3 lines
    // back means text would be cut.
    return subtitleMaxLines_ > 1 && !subtitle_.isEmpty() &&
           orvoClampLines(subtitle_, orvoFontFor(this, subtitleStyle()), std::max(1.0, right - x), subtitleMaxLines_ + 1).size() >
               subtitleMaxLines_;
  };
  // At a width of 360 with padding 16, gap 16 and an icon column of 40, the texts start at 72. A
  // button 200 wide leaves them 128 - 72 = 56, less than the button, so a title wider than 56
  // sends the button below and the texts get 344 - 72 = 272. A button 100 wide leaves 156 and
  // stays beside them unless the subtitle would be cut.
  if (trailingWidget_ && trailingWidth > 0 &&
      ((right - x < trailingWidth && right - x < QFontMetricsF(orvoFontFor(this, titleStyle())).horizontalAdvance(title_)) ||
       cutsSubtitle())) {
    g.stacked = true;
    right = rowWidth - g.padding.right;
  } else {
    sideHeight = std::max(sideHeight, trailingHeight);
  }
  const double textWidth = std::max(1.0, right - x);
  // A one-line title is cut as it is painted; only a wrapping one is broken into lines here.
  if (titleMaxLines_ > 1) g.titleLines = titleLinesAt(textWidth);
  g.titleHeight = lines.title * double(std::max<qsizetype>(1, g.titleLines.size()));
  // A subtitle takes a line for each of its own line breaks, or for each line it wraps to.
  if (subtitleMaxLines_ > 1) g.wrapped = subtitleLinesAt(textWidth);
  const qsizetype subtitleLineCount = subtitleMaxLines_ > 1 ? g.wrapped.size()
                                      : subtitle_.isEmpty() ? 0
                                                            : subtitle_.count(QLatin1Char('\n')) + 1;
  g.subtitleHeight = subtitleLineCount * lines.subtitle;
  const double textHeight = g.titleHeight + g.subtitleHeight;
  constexpr double kStackGap = 4;
  const double contentHeight = g.stacked ? textHeight + kStackGap + trailingHeight : textHeight;
  // A dense row starts from 48 whatever the theme says. Otherwise title and subtitle lines of 24
  // and 20 with 8 above and below make 60, which the default minimum raises to 72; a subtitle of
  // three lines makes 100 and the row grows.
  const double minHeight = dense_ ? 48 : lt.minTileHeight.value_or(subtitle_.isEmpty() ? 56 : 72);
  g.height = std::max({minHeight, contentHeight + 2 * minVertical + g.padding.top + g.padding.bottom,
                       sideHeight + g.padding.top + g.padding.bottom});
  if (leadingWidth > 0) g.leading = QRectF(g.padding.left, 0, leadingWidth, g.height);
  // The block is centred as a whole. Texts of 44 with a stacked widget of 36 make 44 + 4 + 36 =
  // 84; in a row of 100 they start at 8, and the widget spans 56 to 92.
  g.text = QRectF(x, (g.height - contentHeight) / 2, textWidth, textHeight);
  if (g.stacked) {
    g.trailing = QRectF(rowWidth - g.padding.right - trailingWidth, g.text.bottom() + kStackGap, trailingWidth, trailingHeight);
  } else if (trailingWidth > 0) {
    g.trailing = QRectF(rowWidth - g.padding.right - trailingWidth, 0, trailingWidth, g.height);
  }
  return g;
}

QSize OrvoListRow::sizeHint() const { return QSize(320, int(std::ceil(geometry().height))); }
QSize OrvoListRow::minimumSizeHint() const { return QSize(120, int(std::ceil(geometry().height))); }

void OrvoListRow::placeChildren(bool hintChanged) {
  // resizeEvent() passes false when the height is unchanged, so that a resize does not set off
  // another layout of the list around it.
  if (hintChanged) updateGeometry();
  // Icons and texts are placed as they are painted; only child widgets need the geometry now.
  if (leadingWidget_ || trailingWidget_) {
    const Geometry g = geometry();
    auto place = [](QWidget* w, const QRectF& area) {
      if (!w) return;
      const QSize s = w->sizeHint().boundedTo(area.size().toSize());
      w->setGeometry(int(area.left()), int(area.center().y() - s.height() / 2.0), s.width(), s.height());
    };
    place(leadingWidget_, QRectF(g.leading.left(), 0, g.leading.width(), height()));
    if (trailingWidget_) {
      const QSize s = trailingWidget_->sizeHint();
      // geometryAt() assumes the height it asked for. A row given 120 instead of 100 moves a
      // stacked widget from 56 to 66, and paintEvent() shifts the texts by the same 10.
      const int top = g.stacked ? int(std::lround(g.trailing.top() + (height() - g.height) / 2)) : (height() - s.height()) / 2;
      trailingWidget_->setGeometry(int(width() - g.padding.right - s.width()), top, s.width(), s.height());
    }
  }
  update();
}

void OrvoListRow::resizeEvent(QResizeEvent* event) {
  OrvoControl::resizeEvent(event);
  // The height a row asks for does not depend on its width, unless its title or subtitle wraps: a
  // resize leaves the list's layout be, or asks again when the wrapped lines changed.
  bool hintChanged = false;
  if (subtitleMaxLines_ > 1) {
    const int wrapped = int(subtitleLines().size());
    hintChanged = wrapped != wrappedLines_;
    wrappedLines_ = wrapped;
  }
  if (titleMaxLines_ > 1) {
    const int wrapped = int(titleLines().size());
    hintChanged = hintChanged || wrapped != titleLines_;
    titleLines_ = wrapped;
  }
  // The width also decides whether the trailing widget goes below the texts, which can change the
  // height even when neither text wraps.
  if (trailingWidget_) {
    const bool stacked = geometry().stacked;
    hintChanged = hintChanged || stacked != stacked_;
    stacked_ = stacked;
  }
  placeChildren(hintChanged);
}

void OrvoListRow::themeChanged() { placeChildren(); }

// Paints from back to front: the selected fill, one state tint, the shape's border, the focus
// ring, then icons and texts. Child widgets paint themselves, so the trailing text and icon are
// drawn just when no widget stands there.
void OrvoListRow::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& lt = t->listTile;
  const auto& cs = t->colorScheme;
  const OrvoStates s = states();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  const OrvoShape shape = lt.shape.value_or(OrvoShape{OrvoCornerRadii::all(0), std::nullopt});
  if (selected_) p.fillPath(shape.radii.path(box), lt.selectedTileColor.value_or(orvoWithOpacity(cs.primary, 0.12)));
  if (!(s & OrvoState::disabled)) {
    const double a = (s & OrvoState::pressed) ? 0.12 : (s & OrvoState::focused) ? 0.12 : (s & OrvoState::hovered) ? 0.08 : 0;
    if (a > 0) p.fillPath(shape.radii.path(box), orvoWithOpacity(cs.onSurface, a));
  }
  if (!plain_ && shape.side) {
    OrvoBorderSide side = *shape.side;
    if (s & OrvoState::disabled) side.color = orvoWithOpacity(side.color, side.color.alphaF() * 0.5);
    orvoPaintBorderInside(p, box, shape.radii, side);
  }
  if (s & OrvoState::focused) orvoPaintBorderInside(p, box, shape.radii, OrvoBorderSide{cs.primary, 2.0});
  const Geometry g = geometry();
  const QColor icon = iconColor();
  if (!leadingIcon_.isEmpty()) {
    p.setPen(icon);
    orvoDrawIcon(p, QRectF(g.leading.left(), 0, 24, height()), leadingIcon_, 24);
  }
  const OrvoTextStyle title = titleStyle();
  const double top = g.stacked ? g.text.top() + (height() - g.height) / 2 : (height() - g.text.height()) / 2;
  const QStringList titleLines = titleMaxLines_ > 1 ? g.titleLines : titleLinesAt(g.text.width());
  // The block height is divided by the line count again, which gives back the line height
  // geometryAt() multiplied by.
  const double titleLineHeight = g.titleHeight / double(std::max<qsizetype>(1, titleLines.size()));
  for (qsizetype i = 0; i < titleLines.size(); ++i) {
    orvoDrawText(p, this, QRectF(g.text.left(), top + i * titleLineHeight, g.text.width(), titleLineHeight), title,
                 titleLines[i], Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (!subtitle_.isEmpty()) {
    const OrvoTextStyle sub = subtitleStyle();
    const QStringList lines = subtitleMaxLines_ > 1 ? g.wrapped : subtitleLinesAt(g.text.width());
    const double lineHeight = g.subtitleHeight / std::max<qsizetype>(1, lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
      orvoDrawText(p, this, QRectF(g.text.left(), top + g.titleHeight + i * lineHeight, g.text.width(), lineHeight), sub,
                   lines[i], Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  if (!trailingWidget_) {
    double right = width() - g.padding.right;
    if (!trailingIcon_.isEmpty()) {
      p.setPen(icon);
      orvoDrawIcon(p, QRectF(right - 24, 0, 24, height()), trailingIcon_, 24);
      right -= 32;
    }
    if (!trailingText_.isEmpty())
      orvoDrawText(p, this, QRectF(g.trailing.left(), 0, right - g.trailing.left(), height()), sideStyle(), trailingText_,
                   Qt::AlignRight | Qt::AlignVCenter);
  }
}

// Card.

OrvoCard::OrvoCard(QWidget* parent) : QWidget(parent) { applyMargins(); }

void OrvoCard::setPadding(const OrvoInsets& padding) {
  padding_ = padding;
  applyMargins();
}

// The card's margin is part of the widget, so the content has to be pushed in by margin and
// padding together: 4 and 12 give 16. cardRect() takes off the margin alone, and the shadow falls
// into that strip.
void OrvoCard::applyMargins() {
  const OrvoInsets m = OrvoThemeScope::of(this)->card.margin.value_or(OrvoInsets::all(4));
  setContentsMargins(int(m.left + padding_.left), int(m.top + padding_.top), int(m.right + padding_.right),
                     int(m.bottom + padding_.bottom));
  update();
}

QRectF OrvoCard::cardRect() const {
  const OrvoInsets m = OrvoThemeScope::of(this)->card.margin.value_or(OrvoInsets::all(4));
  return QRectF(rect()).adjusted(m.left, m.top, -m.right, -m.bottom);
}

bool OrvoCard::event(QEvent* event) {
  // The theme found in the constructor can be out of date once the card has its final parent, so
  // the margins are set again at polish.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Polish) applyMargins();
  return QWidget::event(event);
}

void OrvoCard::paintEvent(QPaintEvent*) {
  const auto t = OrvoThemeScope::of(this);
  const auto& c = t->card;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = cardRect();
  const OrvoShape shape = c.shape.value_or(OrvoShape{OrvoCornerRadii::all(12), std::nullopt});
  paintShadow(p, box, shape.radii, c.shadowColor.value_or(orvoWithOpacity(t->colorScheme.shadow, 0.15)), c.elevation.value_or(1));
  orvoPaintShape(p, box, shape, c.color.value_or(t->cardColor));
}

// Expandable row.

OrvoExpandableRow::OrvoExpandableRow(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), header_(new OrvoListRow(title, subtitle)), body_(new QWidget) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The header leaves out its own border, since paintEvent() draws the shape around header and
  // body together.
  header_->setPlain(true);
  header_->setTrailingIcon("expand_more");
  layout->addWidget(header_);
  layout->addWidget(body_);
  // An explicit hide keeps the body hidden when the row itself is shown.
  body_->hide();
  connect(header_, &OrvoListRow::clicked, this, [this] { setExpanded(!expanded_); });
  restyle();
}

void OrvoExpandableRow::setExpanded(bool expanded) {
  // Setting the same state again emits nothing, which ends a loop between a listener and this
  // setter. The signal comes last, so listeners find the body and colours already changed.
  if (expanded == expanded_) return;
  expanded_ = expanded;
  body_->setVisible(expanded_);
  restyle();
  Q_EMIT expandedChanged(expanded_);
}

// Runs on a change of state as well as of theme, and sets the values anew each time because the
// header keeps what it was given last. Open rows fall back to the primary colour, closed ones to
// the surface colours.
void OrvoExpandableRow::restyle() {
  const auto t = OrvoThemeScope::of(this);
  const auto& e = t->expansionTile;
  const auto& cs = t->colorScheme;
  header_->setTrailingIcon(expanded_ ? "expand_less" : "expand_more");
  header_->setContentPadding(e.tilePadding.value_or(OrvoInsets::symmetric(16, 0)));
  header_->setColorOverride(expanded_ ? e.textColor.value_or(cs.primary) : e.collapsedTextColor.value_or(cs.onSurface),
                            expanded_ ? e.iconColor.value_or(cs.primary) : e.collapsedIconColor.value_or(cs.onSurfaceVariant));
  const OrvoInsets pad = e.childrenPadding.value_or(OrvoInsets{16, 0, 16, 16});
  body_->setContentsMargins(int(pad.left), int(pad.top), int(pad.right), int(pad.bottom));
  header_->setAccessibleDescription(expanded_ ? "Expanded" : "Collapsed");
  update();
}

bool OrvoExpandableRow::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Polish) restyle();
  return QWidget::event(event);
}

void OrvoExpandableRow::paintEvent(QPaintEvent*) {
  const auto t = OrvoThemeScope::of(this);
  const auto& e = t->expansionTile;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const std::optional<OrvoShape> shape = expanded_ ? e.shape : e.collapsedShape;
  const OrvoShape s = shape.value_or(OrvoShape{});
  const QColor fill = expanded_ ? e.backgroundColor.value_or(QColor(0, 0, 0, 0))
                                : e.collapsedBackgroundColor.value_or(QColor(0, 0, 0, 0));
  orvoPaintShape(p, QRectF(rect()), s, fill);
}

// Lazily built list.

OrvoLazyList::OrvoLazyList(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical, this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(20);
}

void OrvoLazyList::setBuilder(Builder build, Rebinder rebind) {
  build_ = std::move(build);
  rebind_ = std::move(rebind);
  // Spare rows go along with the shown ones: a new rebinder must not be handed widgets the old
  // builder made.
  for (auto it = built_.begin(); it != built_.end(); ++it) delete it.value();
  built_.clear();
  qDeleteAll(spare_);
  spare_.clear();
  layoutRows();
}

void OrvoLazyList::setRowHeight(int height) {
  rowHeight_ = std::max(1, height);
  // The count is clamped by the row height, so it is worked out again here, along with the range
  // and the rows.
  setCount(count_);
}

void OrvoLazyList::setCount(int count) {
  // The scroll range is in pixels and must stay an int.
  count_ = std::clamp(count, 0, std::numeric_limits<int>::max() / rowHeight_ - 1);
  for (const int index : built_.keys())
    if (index >= count_) release(index);
  if (current_ >= count_) current_ = count_ - 1;
  updateRange();
  layoutRows();
}

void OrvoLazyList::refresh() {
  const auto indexes = built_.keys();
  for (const int index : indexes) {
    // With a rebinder the widgets stay and are filled in again; without one they are dropped and
    // layoutRows() builds new ones.
    if (rebind_) {
      rebind_(built_[index], index);
    } else {
      release(index);
    }
  }
  layoutRows();
}

int OrvoLazyList::firstVisibleIndex() const { return count_ == 0 ? -1 : verticalScrollBar()->value() / rowHeight_; }

// The order matters. The index is stored first, so the focus event that setFocus() causes finds it
// unchanged in eventFilter() and the signal is not sent twice. Scrolling comes before the focus,
// because the row may not exist until layoutRows() has built it.
void OrvoLazyList::setCurrentIndex(int index) {
  if (count_ == 0) return;
  index = std::clamp(index, 0, count_ - 1);
  const bool changed = index != current_;
  current_ = index;
  scrollToIndex(index);
  if (QWidget* row = built_.value(index); row && row->focusPolicy() != Qt::NoFocus) row->setFocus(Qt::OtherFocusReason);
  if (changed) Q_EMIT currentIndexChanged(current_);
}

// Moves as little as needed. With rows of 40 in a view of 200 at offset 0, row 5 ends at 240, so
// the offset becomes 40; a row already in full view causes no move. The last call builds rows even
// when the bar did not change.
void OrvoLazyList::scrollToIndex(int index) {
  if (index < 0 || index >= count_) return;
  const int top = index * rowHeight_, bottom = top + rowHeight_;
  auto* bar = verticalScrollBar();
  if (top < bar->value()) bar->setValue(top);
  else if (bottom > bar->value() + viewport()->height()) bar->setValue(bottom - viewport()->height());
  layoutRows();
}

void OrvoLazyList::updateRange() {
  const int total = count_ * rowHeight_;
  auto* bar = verticalScrollBar();
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setRange(0, std::max(0, total - viewport()->height()));
}

// Focus goes to the list before the row is hidden or deleted, so the keys keep working while the
// focused row scrolls away. With a rebinder the row is kept for reuse, still a child of the
// viewport with its event filter.
void OrvoLazyList::release(int index) {
  QWidget* row = built_.take(index);
  if (!row) return;
  if (row->hasFocus() || row->isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
  if (rebind_) {
    row->hide();
    spare_ << row;
  } else {
    delete row;
  }
}

void OrvoLazyList::layoutRows() {
  if (!build_ || count_ == 0) return;
  const int offset = verticalScrollBar()->value();
  // Rows are built a little past both edges. At offset 400 with rows of 40 and a view of 200, rows
  // 10 to 14 are in sight and 9 to 16 are built, since the row that starts just at the lower edge
  // counts too.
  const int first = std::max(0, offset / rowHeight_ - 1);
  const int last = std::min(count_ - 1, (offset + viewport()->height()) / rowHeight_ + 1);
  // Rows out of reach are released first, so that the loop below can reuse them at once as spares.
  // keys() is a copy, which lets release() take entries out meanwhile.
  for (const int index : built_.keys())
    if (index < first || index > last) release(index);
  const int width = viewport()->width();
  for (int index = first; index <= last; ++index) {
    QWidget* row = built_.value(index);
    if (!row) {
      if (rebind_ && !spare_.isEmpty()) {
        row = spare_.takeLast();
        rebind_(row, index);
      } else {
        row = build_(index);
        // A builder may return null; the place stays empty and the builder is asked again at the
        // next pass.
        if (!row) continue;
        row->setParent(viewport());
        row->installEventFilter(this);
      }
      // Set again for reused rows, because eventFilter() reads the index from here and a spare
      // still carries its old one.
      row->setProperty("orvoLazyIndex", index);
      built_.insert(index, row);
    }
    row->setGeometry(0, index * rowHeight_ - offset, width, rowHeight_);
    if (row->isHidden()) row->show();
  }
}

void OrvoLazyList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateRange();
  layoutRows();
}

void OrvoLazyList::scrollContentsBy(int, int) { layoutRows(); }

void OrvoLazyList::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // The scope is looked up at the first show, when the list has its place in the tree; event()
  // covers later moves.
  if (!configured_) {
    configured_ = true;
    OrvoScrollConfiguration::applyTo(this);
  }
  updateRange();
  layoutRows();
}

bool OrvoLazyList::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange && configured_) OrvoScrollConfiguration::applyTo(this);
  return QAbstractScrollArea::event(event);
}

bool OrvoLazyList::eventFilter(QObject* watched, QEvent* event) {
  // A click or Tab that gives a row the focus makes it current without scrolling to it.
  if (event->type() == QEvent::FocusIn) {
    const QVariant index = watched->property("orvoLazyIndex");
    if (index.isValid() && index.toInt() != current_) {
      current_ = index.toInt();
      Q_EMIT currentIndexChanged(current_);
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

void OrvoLazyList::keyPressEvent(QKeyEvent* event) {
  const int page = std::max(1, viewport()->height() / rowHeight_);
  // With no current row the keys count from the first visible one: Down goes to that row itself
  // and not past it. Running over either end is left to setCurrentIndex(), which clamps, and which
  // does nothing in an empty list.
  const int from = current_ < 0 ? firstVisibleIndex() : current_;
  switch (event->key()) {
    case Qt::Key_Down: setCurrentIndex(current_ < 0 ? from : from + 1); break;
    case Qt::Key_Up: setCurrentIndex(from - 1); break;
    case Qt::Key_PageDown: setCurrentIndex(from + page); break;
    case Qt::Key_PageUp: setCurrentIndex(from - page); break;
    case Qt::Key_Home: setCurrentIndex(0); break;
    case Qt::Key_End: setCurrentIndex(count_ - 1); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}
