/*
 * Implements the choosing controls: check box, radio group, switch, slider, drop-down, chips,
 * segmented button and tab bar. Each paints itself from the theme, with built-in fallbacks where
 * the theme is silent, and finds its geometry in helpers shared by painting and pointer handling,
 * so a click lands on what is drawn. Keys and presses end in the same setters that callers use; a
 * setter leaves early when nothing changes, stores the new value, and only then tells listeners.
 * Changes that alter the needed room also ask the layout to measure again.
 */
#include "app/toolkit/orvo_choices.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <climits>
#include <cmath>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_painted_text.h"
#include "app/toolkit/orvo_text.h"

namespace {

constexpr double kToggleArea = 48;  // the square a check box or radio takes, overlay included
constexpr double kLabelGap = 4;

QColor transparent() { return QColor(0, 0, 0, 0); }

// An invalid colour from the theme counts as no answer for these states, so a theme function may
// cover some states and leave the rest to the fallback.
QColor resolve(const std::optional<OrvoStateProperty<QColor>>& property, OrvoStates s, const QColor& fallback) {
  if (!property) return fallback;
  const QColor c = (*property)(s);
  return c.isValid() ? c : fallback;
}

// The toolkit's feedback overlay: tints only while hovered, focused or pressed.
QColor defaultFeedback(const OrvoThemeData& t, OrvoStates s, const QColor& base) {
  // Disabled comes first, so a disabled control under the pointer shows no tint; after that the
  // strongest state wins and tints are not added together.
  if (s & OrvoState::disabled) return transparent();
  if (s & OrvoState::pressed) return orvoWithOpacity(base, 0.12);
  if (s & OrvoState::focused) return orvoWithOpacity(base, 0.12);
  if (s & OrvoState::hovered) return orvoWithOpacity(base, 0.08);
  Q_UNUSED(t);
  return transparent();
}

OrvoTextStyle bodyStyle(const OrvoThemeData& t, const OrvoTextStyle& base, OrvoStates s) {
  OrvoTextStyle style = orvoThemed(t, base);
  // The colour has to be filled in before the fade below, which reads it without asking whether it
  // is there.
  if (!style.color) style.color = t.colorScheme.onSurface;
  // Disabled text is its own colour faded, so it stays readable on whatever fill it sits on.
  if (s & OrvoState::disabled) style.color = orvoWithOpacity(*style.color, 0.38);
  return style;
}

// Adds the label gap and 8 of trailing room to the control: a text of 60 beside a 48 control asks
// for 120. It measures with no states, so enabling or disabling never changes the size. An empty
// text asks for the control alone.
QSize labelledSize(const QWidget* w, const OrvoThemeData& t, const QString& text, double control) {
  const double textWidth = text.isEmpty()
                               ? 0
                               : QFontMetricsF(orvoFontFor(w, bodyStyle(t, t.textTheme.bodyLarge, {}))).horizontalAdvance(text) + kLabelGap + 8;
  return QSize(int(std::ceil(control + textWidth)), int(kToggleArea));
}

// Leaves its own pen and brush on the painter when it draws and the old ones when it does not, so
// callers set theirs again before the next shape.
void drawOverlayCircle(QPainter& p, const QPointF& centre, double radius, const QColor& colour) {
  if (colour.alpha() == 0) return;
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(centre, radius, radius);
}

// Moves focus to the next or previous sibling of the same type that takes focus.
template <typename T>
bool focusSibling(T* from, int delta) {
  if (!from->parentWidget()) return false;
  QList<T*> siblings = from->parentWidget()->template findChildren<T*>(Qt::FindDirectChildrenOnly);
  // Child order is creation order, which need not match the screen, so siblings are sorted top to
  // bottom and then left to right. Two count as one row only when their y is equal.
  std::sort(siblings.begin(), siblings.end(), [](T* a, T* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  int i = int(siblings.indexOf(from));
  for (int step = 0; step < siblings.size(); ++step) {
    i += delta;
    if (i < 0 || i >= siblings.size()) return false;
    // Disabled and hidden siblings are stepped over, and the search goes on in the same direction.
    if (siblings[i]->isEnabled() && siblings[i]->isVisible()) {
      siblings[i]->setFocus(delta > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return false;
}

}  // namespace

// Check box.

OrvoCheckbox::OrvoCheckbox(const QString& text, QWidget* parent) : OrvoControl(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OrvoCheckbox::setText(const QString& text) {
  text_ = text;
  updateGeometry();
  update();
}

// A partial state asked of a two-state box becomes checked. toggled reports only a crossing of the
// checked state: checked to partial emits toggled(false), while partial to unchecked emits
// checkStateChanged alone.
void OrvoCheckbox::setCheckState(Qt::CheckState state) {
  if (state == Qt::PartiallyChecked && !tristate_) state = Qt::Checked;
  if (state == state_) return;
  const bool wasChecked = state_ == Qt::Checked;
  state_ = state;
  notifyStateChanged();
  Q_EMIT checkStateChanged(state_);
  if (wasChecked != (state_ == Qt::Checked)) Q_EMIT toggled(state_ == Qt::Checked);
}

// A three-state box goes round unchecked, checked, partial and back to unchecked; a two-state box
// only flips.
void OrvoCheckbox::activate() {
  if (!isEnabled()) return;
  if (!tristate_) {
    setChecked(state_ != Qt::Checked);
    return;
  }
  setCheckState(state_ == Qt::Unchecked ? Qt::Checked : state_ == Qt::Checked ? Qt::PartiallyChecked : Qt::Unchecked);
}

QSize OrvoCheckbox::sizeHint() const { return labelledSize(this, *theme(), text_, kToggleArea); }

// A partial box reports checked as false and mixed as true, so assistive tools can tell it from
// both other states.
void OrvoCheckbox::addAccessibleState(QAccessible::State& state) const {
  OrvoControl::addAccessibleState(state);
  state.checkable = true;
  state.checked = state_ == Qt::Checked;
  state.checkStateMixed = state_ == Qt::PartiallyChecked;
}

void OrvoCheckbox::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& cb = t->checkbox;
  const auto& cs = t->colorScheme;
  const OrvoStates s = states();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(kToggleArea / 2, height() / 2.0);
  const QColor base = s & OrvoState::selected ? cs.primary : cs.onSurface;
  // The theme's splash radius is capped at 24, half of the toggle area, so the circle stays inside
  // the square kept for the control and does not run under the label.
  drawOverlayCircle(p, centre, std::min(cb.splashRadius.value_or(20), kToggleArea / 2),
                    resolve(cb.overlayColor, s, defaultFeedback(*t, s, base)));
  // An 18 square centred on x = 24, so it spans 15 to 33 across and moves with the height of the
  // widget.
  const QRectF box(centre.x() - 9, centre.y() - 9, 18, 18);
  const OrvoShape shape = cb.shape.value_or(OrvoShape{OrvoCornerRadii::all(2), std::nullopt});
  const bool on = s & OrvoState::selected;
  QColor fallbackFill = transparent();
  // Disabled outranks error here, so a disabled box in error is grey and not red.
  if (on) fallbackFill = s & OrvoState::disabled ? orvoWithOpacity(cs.onSurface, 0.38) : (s & OrvoState::error ? cs.error : cs.primary);
  const QColor fill = resolve(cb.fillColor, s, fallbackFill);
  p.fillPath(shape.radii.path(box), fill);
  std::optional<OrvoBorderSide> side;
  // Once the theme supplies a border function its answer is final, none included. The default
  // border is drawn only while the box is off, since the fill marks it when on.
  if (cb.side) side = (*cb.side)(s);
  else if (!on)
    side = OrvoBorderSide{s & OrvoState::disabled ? orvoWithOpacity(cs.onSurface, 0.38)
                                                  : (s & OrvoState::error ? cs.error : cs.onSurfaceVariant), 2.0};
  if (side) orvoPaintBorderInside(p, box, shape.radii, *side);
  if (on) {
    const QColor mark = resolve(cb.checkColor, s, s & OrvoState::disabled ? cs.surface : cs.onPrimary);
    QPen pen(mark, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The partial mark is a dash 9 long, inset 4.5 at each end; the tick uses fixed points
    // relative to the 18 square, so both depend on that size.
    if (state_ == Qt::PartiallyChecked) {
      p.drawLine(QPointF(box.left() + 4.5, box.center().y()), QPointF(box.right() - 4.5, box.center().y()));
    } else {
      QPainterPath tick;
      tick.moveTo(box.left() + 4, box.top() + 9.5);
      tick.lineTo(box.left() + 7.5, box.top() + 13);
      tick.lineTo(box.left() + 14, box.top() + 5.5);
      p.drawPath(tick);
    }
  }
  orvoDrawText(p, this, QRectF(kToggleArea + kLabelGap, 0, width() - kToggleArea - kLabelGap, height()),
               bodyStyle(*t, t->textTheme.bodyLarge, s), text_, Qt::AlignLeft | Qt::AlignVCenter);
}

// Radio group.

OrvoRadio::OrvoRadio(const QString& text, OrvoRadioGroup* group) : OrvoControl(group), text_(text), group_(group) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The radio does not check itself: the group owns the choice and unchecks the previous option.
// Activating the option already chosen changes nothing, because the group ignores an equal index.
void OrvoRadio::activate() {
  if (!isEnabled()) return;
  group_->setCurrentIndex(int(group_->radios_.indexOf(this)));
}

QSize OrvoRadio::sizeHint() const { return labelledSize(this, *theme(), text_, kToggleArea); }

void OrvoRadio::addAccessibleState(QAccessible::State& state) const {
  OrvoControl::addAccessibleState(state);
  state.checkable = true;
  state.checked = checked_;
}

// Arrow keys go to the group, which moves the choice and the focus together; other keys keep the
// base class behaviour.
void OrvoRadio::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left: group_->step(this, -1); return;
    case Qt::Key_Down:
    case Qt::Key_Right: group_->step(this, 1); return;
    default: OrvoControl::keyPressEvent(event);
  }
}

void OrvoRadio::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& rt = t->radio;
  const auto& cs = t->colorScheme;
  const OrvoStates s = states();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(kToggleArea / 2, height() / 2.0);
  const QColor base = s & OrvoState::selected ? cs.primary : cs.onSurface;
  drawOverlayCircle(p, centre, std::min(rt.splashRadius.value_or(20), kToggleArea / 2),
                    resolve(rt.overlayColor, s, defaultFeedback(*t, s, base)));
  // Later lines override earlier ones, so disabled beats error, and error beats the selected or
  // idle colour.
  QColor fallback = s & OrvoState::selected ? cs.primary : cs.onSurfaceVariant;
  if (s & OrvoState::error) fallback = cs.error;
  if (s & OrvoState::disabled) fallback = orvoWithOpacity(cs.onSurface, 0.38);
  const QColor colour = resolve(rt.fillColor, s, fallback);
  p.setPen(QPen(colour, 2.0));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, 9, 9);
  // The dot of radius 5 sits inside a ring whose 2 wide stroke reaches in to radius 8, which
  // leaves a clear gap of 3.
  if (checked_) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, 5, 5);
  }
  orvoDrawText(p, this, QRectF(kToggleArea + kLabelGap, 0, width() - kToggleArea - kLabelGap, height()),
               bodyStyle(*t, t->textTheme.bodyLarge, s), text_, Qt::AlignLeft | Qt::AlignVCenter);
}

OrvoRadioGroup::OrvoRadioGroup(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
  // Options are placed by this box layout, and addOption casts layout() back to it, so the group
  // must keep the layout made here.
  auto* layout = new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(orientation == Qt::Vertical ? 0 : 16);
}

// The order of adding is the index used by setCurrentIndex. The list holds plain pointers, so an
// option has to live as long as its group.
OrvoRadio* OrvoRadioGroup::addOption(const QString& text) {
  auto* radio = new OrvoRadio(text, this);
  radios_ << radio;
  static_cast<QBoxLayout*>(layout())->addWidget(radio);
  return radio;
}

// An index outside the list clears the choice, as -1 does. The old option is unchecked and
// notified first, then the new one, and the signal comes last, when at most one radio is checked.
void OrvoRadioGroup::setCurrentIndex(int index) {
  if (index < -1 || index >= radios_.size()) index = -1;
  if (index == current_) return;
  if (current_ >= 0) {
    radios_[current_]->checked_ = false;
    radios_[current_]->notifyStateChanged();
  }
  current_ = index;
  if (current_ >= 0) {
    radios_[current_]->checked_ = true;
    radios_[current_]->notifyStateChanged();
  }
  Q_EMIT currentIndexChanged(current_);
}

// Walks round the ring from the given option: with three options, going back from the first gives
// (0 - 1 + 3) % 3 = 2. Adding n keeps the remainder from being negative. The loop ends after n
// tries, so a group with every option disabled does nothing.
void OrvoRadioGroup::step(OrvoRadio* from, int delta) {
  const int n = int(radios_.size());
  int i = int(radios_.indexOf(from));
  for (int k = 0; k < n; ++k) {
    i = (i + delta + n) % n;
    if (radios_[i]->isEnabled()) {
      setCurrentIndex(i);
      radios_[i]->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

// Switch.

namespace {
constexpr double kTrackWidth = 52, kTrackHeight = 32;
}

OrvoSwitch::OrvoSwitch(const QString& text, QWidget* parent) : OrvoControl(parent), text_(text) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void OrvoSwitch::setText(const QString& text) {
  text_ = text;
  updateGeometry();
  update();
}

// The state is stored before the notice and the signal, so a listener that reads it back sees the
// new value, and one that sets the same value again stops at the first line.
void OrvoSwitch::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  notifyStateChanged();
  Q_EMIT toggled(checked_);
}

// The 16 is the track's margin of 8 on the right and the gap of 8 between label and track, as
// trackRect and the label's rectangle lay them out.
QSize OrvoSwitch::sizeHint() const { return labelledSize(this, *theme(), text_, kTrackWidth + 16); }

// The track sits at the right and the label fills the left: in a widget 200 by 48 it starts at x =
// 140 and y = 8.
QRectF OrvoSwitch::trackRect() const {
  return QRectF(width() - kTrackWidth - 8, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
}

void OrvoSwitch::addAccessibleState(QAccessible::State& state) const {
  OrvoControl::addAccessibleState(state);
  state.checkable = true;
  state.checked = checked_;
}

// Left turns the switch off and Right turns it on, whatever it was, so repeating a key has no
// further effect. Both keys are used up even while disabled, and so never reach the base class.
void OrvoSwitch::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    if (isEnabled()) setChecked(event->key() == Qt::Key_Right);
    event->accept();
    return;
  }
  OrvoControl::keyPressEvent(event);
}

void OrvoSwitch::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& cs = t->colorScheme;
  const OrvoStates s = states();
  const bool on = checked_, disabled = s & OrvoState::disabled;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = trackRect();
  QColor trackFill = on ? cs.primary : cs.surfaceContainerHighest;
  QColor thumb = on ? cs.onPrimary : cs.outline;
  // When on, the outline takes the fill's colour and disappears into it; error then recolours it,
  // and the disabled block overrides all three colours last.
  QColor outline = on ? trackFill : cs.outline;
  if (s & OrvoState::error) outline = cs.error;
  if (disabled) {
    trackFill = on ? orvoWithOpacity(cs.onSurface, 0.12) : orvoWithOpacity(cs.surfaceContainerHighest, 0.12);
    thumb = on ? cs.surface : orvoWithOpacity(cs.onSurface, 0.38);
    outline = orvoWithOpacity(cs.onSurface, 0.12);
  }
  const OrvoCornerRadii radii = OrvoCornerRadii::all(kTrackHeight / 2);
  p.fillPath(radii.path(track), trackFill);
  orvoPaintBorderInside(p, track, radii, OrvoBorderSide{outline, 2.0});
  // The thumb grows from 8 to 12 when on and to 14 while pressed. Its centre stays 16 from the
  // track's end, so even the pressed thumb leaves 2 to the edge.
  const double r = (s & OrvoState::pressed) ? 14 : (on ? 12 : 8);
  const QPointF centre(on ? track.right() - kTrackHeight / 2 : track.left() + kTrackHeight / 2, track.center().y());
  drawOverlayCircle(p, centre, 20, defaultFeedback(*t, s, on ? cs.primary : cs.onSurface));
  p.setPen(Qt::NoPen);
  p.setBrush(thumb);
  p.drawEllipse(centre, r, r);
  orvoDrawText(p, this, QRectF(0, 0, track.left() - 8, height()), bodyStyle(*t, t->textTheme.bodyLarge, s), text_,
               Qt::AlignLeft | Qt::AlignVCenter);
}

// Slider.

namespace {
// The padding of 24 exceeds both the thumb radius of 10 and the tint radius of 20, so neither is
// cut off at the ends of the range.
constexpr double kThumbRadius = 10, kSliderPad = 24;
}

OrvoSlider::OrvoSlider(QWidget* parent) : OrvoControl(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }

// Reversed bounds are swapped, and infinite or undefined ones are refused with the old range kept.
// Setting the value again fits it into the new range and emits valueChanged if that moves it.
void OrvoSlider::setRange(double minimum, double maximum) {
  if (!std::isfinite(minimum) || !std::isfinite(maximum)) return;
  min_ = std::min(minimum, maximum);
  max_ = std::max(minimum, maximum);
  setValue(value_);
  update();
}

// Zero or less means a continuous slider. The present value is set again so that it snaps to the
// new divisions at once.
void OrvoSlider::setDivisions(int divisions) {
  divisions_ = std::max(0, divisions);
  setValue(value_);
  update();
}

// The keyboard step: one division where there are any, else a twentieth of the range, so 5 on a
// continuous slider from 0 to 100.
double OrvoSlider::stepSize() const {
  const double range = max_ - min_;
  return divisions_ > 0 ? range / divisions_ : range / 20.0;
}

// Not-a-number is turned away because clamping would let it through. On a range of 0 to 10 with 4
// divisions the step is 2.5, so 6 rounds to 2 steps and becomes 5.
void OrvoSlider::setValue(double value) {
  if (std::isnan(value)) return;
  value = std::clamp(value, min_, max_);
  if (divisions_ > 0 && max_ > min_) {
    const double step = (max_ - min_) / divisions_;
    value = min_ + std::round((value - min_) / step) * step;
    // Multiplying the step back up can land a hair beyond the maximum, so the snapped value is
    // clamped once more.
    value = std::clamp(value, min_, max_);
  }
  // The comparison follows the snapping, so dragging about within one division neither repaints
  // nor emits.
  if (value == value_) return;
  value_ = value;
  update();
  Q_EMIT valueChanged(value_);
}

namespace {
constexpr int kValueIndicatorRoom = 34;
}

void OrvoSlider::setShowsValueIndicator(bool shows) {
  if (valueIndicator_ == shows) return;
  valueIndicator_ = shows;
  updateGeometry();
  update();
}

// Whole values go through an integer and show no decimals or exponent; others are cut to six
// significant digits, so 3.0 reads 3 and 2.5 reads 2.5.
QString OrvoSlider::valueIndicatorText() const {
  return value_ == std::round(value_) ? QString::number(qint64(std::round(value_))) : QString::number(value_, 'g', 6);
}

// The indicator's room is added above the usual 48, and trackRect moves down by the same amount,
// so the slider itself keeps its height.
QSize OrvoSlider::sizeHint() const { return QSize(200, 48 + (valueIndicator_ ? kValueIndicatorRoom : 0)); }

// With the indicator on and a height of 82, the track lies at 34 + 24 - 2 = 56 and is 4 thick. Its
// width never falls below 1, which keeps the division in valueAt away from zero.
QRectF OrvoSlider::trackRect() const {
  const double top = valueIndicator_ ? kValueIndicatorRoom : 0;
  return QRectF(kSliderPad, top + (height() - top) / 2.0 - 2, std::max(1.0, width() - 2 * kSliderPad), 4);
}

void OrvoSlider::focusInEvent(QFocusEvent* event) {
  OrvoControl::focusInEvent(event);
  update();
}

void OrvoSlider::focusOutEvent(QFocusEvent* event) {
  OrvoControl::focusOutEvent(event);
  update();
}

// The inverse of valueAt. In a widget 248 wide the track runs from 24 to 224, so 25 on a range of
// 0 to 100 lies at x = 74. An empty range puts the thumb at the left end.
double OrvoSlider::positionOf(double value) const {
  const QRectF track = trackRect();
  const double t = max_ > min_ ? (value - min_) / (max_ - min_) : 0;
  return track.left() + t * track.width();
}

// The fraction is clamped, so a pointer dragged past either end holds the value at that end.
double OrvoSlider::valueAt(double x) const {
  const QRectF track = trackRect();
  return min_ + std::clamp((x - track.left()) / track.width(), 0.0, 1.0) * (max_ - min_);
}

// No limits are checked here because setValue clamps and snaps. Page keys move four steps, a fifth
// of the range on a continuous slider. Keys not handled go to the base class without being
// accepted here.
void OrvoSlider::keyPressEvent(QKeyEvent* event) {
  const double step = stepSize();
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: setValue(value_ - step); break;
    case Qt::Key_Right:
    case Qt::Key_Up: setValue(value_ + step); break;
    case Qt::Key_PageDown: setValue(value_ - 4 * step); break;
    case Qt::Key_PageUp: setValue(value_ + 4 * step); break;
    case Qt::Key_Home: setValue(min_); break;
    case Qt::Key_End: setValue(max_); break;
    default: OrvoControl::keyPressEvent(event); return;
  }
  event->accept();
}

void OrvoSlider::mousePressEvent(QMouseEvent* event) {
  OrvoControl::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // A press anywhere moves the thumb straight there and starts the drag, so there is no need to
  // catch the thumb itself.
  dragging_ = true;
  setValue(valueAt(event->position().x()));
}

void OrvoSlider::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) setValue(valueAt(event->position().x()));
  OrvoControl::mouseMoveEvent(event);
}

void OrvoSlider::mouseReleaseEvent(QMouseEvent* event) {
  OrvoControl::mouseReleaseEvent(event);
  // changeEnded comes once per drag, also for a press without movement, and after the last
  // valueChanged. The flag is cleared first, so a listener finds the drag over.
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    update();
    Q_EMIT changeEnded(value_);
  }
}

void OrvoSlider::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& cs = t->colorScheme;
  const OrvoStates s = states();
  const bool disabled = s & OrvoState::disabled;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor active = disabled ? orvoWithOpacity(cs.onSurface, 0.38) : cs.primary;
  const QColor inactive = disabled ? orvoWithOpacity(cs.onSurface, 0.12) : orvoWithOpacity(cs.primary, 0.24);
  const QRectF track = trackRect();
  const double x = positionOf(value_);
  const OrvoCornerRadii round = OrvoCornerRadii::all(2);
  p.fillPath(round.path(track), inactive);
  p.fillPath(round.path(QRectF(track.left(), track.top(), x - track.left(), track.height())), active);
  // Marks are left out when they would stand closer than 6 pixels: a track 200 wide shows them up
  // to 33 divisions.
  if (divisions_ > 0 && divisions_ <= track.width() / 6) {
    p.setPen(Qt::NoPen);
    // There is one mark more than there are divisions, since both ends get one. Marks on the
    // filled part use the contrasting colour to stay visible.
    for (int i = 0; i <= divisions_; ++i) {
      const double tx = track.left() + track.width() * i / divisions_;
      p.setBrush(tx <= x ? orvoWithOpacity(cs.onPrimary, 0.6) : orvoWithOpacity(active, 0.6));
      p.drawEllipse(QPointF(tx, track.center().y()), 1.2, 1.2);
    }
  }
  const QPointF centre(x, track.center().y());
  drawOverlayCircle(p, centre, 20, defaultFeedback(*t, s, cs.primary));
  p.setPen(Qt::NoPen);
  p.setBrush(active);
  p.drawEllipse(centre, kThumbRadius, kThumbRadius);
  if (isValueIndicatorVisible()) {
    const QFont font = orvoThemed(*t, t->textTheme.labelMedium).font();
    const QString text = valueIndicatorText();
    // The bubble leaves 8 on each side of the number and is at least 28 wide, so a single digit
    // still gets a pill.
    const double w = std::max(28.0, QFontMetricsF(font).horizontalAdvance(text) + 16);
    // The bubble follows the thumb but is held inside the widget: 60 wide over a thumb at 24 it
    // would start at -6 and is moved to 0. The inner maximum keeps the upper bound from falling
    // below the lower one.
    const QRectF bubble(std::clamp(x - w / 2, 0.0, std::max(0.0, width() - w)), 2, w, 26);
    p.fillPath(OrvoCornerRadii::all(13).path(bubble), active);
    p.setFont(font);
    p.setPen(cs.onPrimary);
    p.drawText(bubble, Qt::AlignCenter, text);
  }
}

// Drop-down.

OrvoDropdown::OrvoDropdown(const QString& label, QWidget* parent) : OrvoInputFrame(parent), menu_(nullptr) {
  setLabel(label);
  setSuffixIcon("arrow_drop_down");
  setCursor(Qt::PointingHandCursor);
}

// The index is kept when it still fits, even though another text may now stand there, and no
// signal tells of that. An index past the new end is cleared through setCurrentIndex, which does
// emit; the new list must be stored first for its range check.
void OrvoDropdown::setItems(const QStringList& items) {
  items_ = items;
  if (current_ >= items_.size()) setCurrentIndex(-1);
  relayout();
}

// An index out of range clears the choice in the same way as -1. The frame is laid out again
// before the signal.
void OrvoDropdown::setCurrentIndex(int index) {
  if (index < -1 || index >= items_.size()) index = -1;
  if (index == current_) return;
  current_ = index;
  relayout();
  Q_EMIT currentIndexChanged(current_);
}

void OrvoDropdown::activate() {
  if (!isEnabled() || items_.isEmpty()) return;
  // The menu is made on the first opening and used again later. Its entries are filled in each
  // time, so they follow the present items and mark the present choice.
  if (!menu_) {
    menu_ = new OrvoPopupMenu(this);
    connect(menu_, &OrvoPopupMenu::triggered, this, &OrvoDropdown::setCurrentIndex);
    connect(this, &QObject::destroyed, menu_, &QObject::deleteLater);
  }
  QList<OrvoMenuItem> entries;
  for (int i = 0; i < items_.size(); ++i) entries << OrvoMenuItem{items_[i], QString(), true, i == current_};
  menu_->setItems(entries);
  // At least as wide as the field, so the list lines up with it even when the items are short.
  menu_->setMinimumMenuWidth(width());
  menu_->open(current_);
}

void OrvoDropdown::keyPressEvent(QKeyEvent* event) {
  const bool alt = event->modifiers() & Qt::AltModifier;
  // Tested before the plain arrows: Alt with Down opens the list, and would otherwise step to the
  // next item.
  if ((event->key() == Qt::Key_Down && alt) || event->key() == Qt::Key_F4) {
    activate();
    return;
  }
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    // Stepping stops at the ends. With nothing chosen the index is -1, and either arrow selects
    // the first item.
    const int next = std::clamp(current_ + (event->key() == Qt::Key_Down ? 1 : -1), 0, int(items_.size()) - 1);
    if (!items_.isEmpty()) setCurrentIndex(next);
    return;
  }
  // A letter that matches nothing leaves the choice alone, yet the key is still used up.
  if (OrvoTypeAhead::searches(event)) {
    const int found = typeAhead_.find(event->text(), current_, int(items_.size()), [this](int i) { return items_[i]; });
    if (found >= 0) setCurrentIndex(found);
    return;
  }
  OrvoInputFrame::keyPressEvent(event);
}

void OrvoDropdown::paintContent(QPainter& painter, const QRectF& content) {
  if (current_ < 0) return;
  const OrvoTextStyle style = contentStyle();
  const QString shown = QFontMetricsF(orvoFontFor(this, style)).elidedText(currentText(), Qt::ElideRight, content.width());
  orvoDrawText(painter, this, content, style, shown, Qt::AlignLeft | Qt::AlignVCenter);
}

// Chips.

struct OrvoChip::Metrics {
  // Everything sizing, painting and the delete icon's hit test share, gathered once so that they
  // cannot drift apart.
  OrvoInsets padding, labelPadding;
  double iconSize = 18;
  OrvoTextStyle label;
  bool checkmark = false;
  double height = 32;
};

OrvoChip::OrvoChip(OrvoChipKind kind, const QString& label, QWidget* parent) : OrvoControl(parent), kind_(kind), label_(label) {
  // No wider than its label; how narrow it may go is its minimum.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void OrvoChip::setLabel(const QString& label) {
  label_ = label;
  updateGeometry();
  update();
}

void OrvoChip::setIconName(const QString& name) {
  icon_ = name;
  updateGeometry();
  update();
}

// Selecting can add a check mark and switch to another label style, both of which change the
// width, so the layout is asked again before listeners hear of it.
void OrvoChip::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  updateGeometry();
  notifyStateChanged();
  Q_EMIT toggled(selected_);
}

// Choice and filter chips hold a state and present themselves as check boxes; the others only act.
// addAccessibleState makes the same split and has to be kept in step.
QAccessible::Role OrvoChip::accessibleRole() const {
  return kind_ == OrvoChipKind::choice || kind_ == OrvoChipKind::filter ? QAccessible::CheckBox : QAccessible::Button;
}

void OrvoChip::addAccessibleState(QAccessible::State& state) const {
  OrvoControl::addAccessibleState(state);
  if (kind_ == OrvoChipKind::choice || kind_ == OrvoChipKind::filter) {
    state.checkable = true;
    state.checked = selected_;
  }
}

// For chips that hold a state, toggled is emitted before clicked, so a click listener already
// reads the new selection. Action and input chips emit clicked alone.
void OrvoChip::activate() {
  if (!isEnabled()) return;
  if (kind_ == OrvoChipKind::choice || kind_ == OrvoChipKind::filter) setSelected(!selected_);
  Q_EMIT clicked();
}

OrvoChip::Metrics OrvoChip::metrics() const {
  const auto t = theme();
  const auto& c = t->chip;
  Metrics m;
  m.padding = c.padding.value_or(OrvoInsets::symmetric(8, 4));
  m.labelPadding = c.labelPadding.value_or(OrvoInsets::symmetric(8, 0));
  m.iconSize = c.iconSize.value_or(18);
  OrvoTextStyle label = t->textTheme.labelLarge;
  // The style for a selected label is laid over the theme's base label, not over the ordinary chip
  // label style, so the two never mix.
  if (selected_ && c.secondaryLabelStyle) label = label.merged(*c.secondaryLabelStyle);
  else if (c.labelStyle) label = label.merged(*c.labelStyle);
  m.label = bodyStyle(*t, label, states());
  // Only a selected filter chip gets a check mark; a choice chip shows its selection by colour
  // alone.
  m.checkmark = kind_ == OrvoChipKind::filter && selected_ && c.showCheckmark.value_or(true);
  const double line = std::max(m.label.lineHeight(), QFontMetricsF(orvoFontFor(this, m.label)).height());
  // With a line of 20, an icon of 18 and vertical padding of 4 and 4 the content needs 28, so the
  // floor of 32 applies.
  m.height = std::max(32.0, std::max(line, m.iconSize) + m.padding.top + m.padding.bottom + m.labelPadding.top + m.labelPadding.bottom);
  return m;
}

// A label of 60 under the default paddings of 8 gives 8 + 8 + 60 + 8 + 8 = 92, and a delete icon
// makes it 110. The leading icon and the check mark share one slot, so that slot is counted once.
QSize OrvoChip::sizeFor(const QString& shown) const {
  const Metrics m = metrics();
  double w = m.padding.left + m.labelPadding.left +
             QFontMetricsF(orvoFontFor(this, m.label)).horizontalAdvance(shown) + m.labelPadding.right + m.padding.right;
  if (!icon_.isEmpty() || m.checkmark) w += m.iconSize;
  if (isDeletable()) w += m.iconSize;
  return QSize(int(std::ceil(w)), int(std::ceil(m.height)));
}

QSize OrvoChip::sizeHint() const { return sizeFor(label_); }

namespace {

// The nearest scroll area holding `w` scrolls sideways (a bar across, or a strip that never
// scrolls down): a row of chips there has all the width it asks for, and scrolls instead of
// cutting labels.
bool inSidewaysScroller(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
    auto* area = qobject_cast<const QScrollArea*>(p);
    // An area that holds the widget outside its scrolled content does not count, and the walk goes
    // on upward. The first area that does hold it decides, whichever way it scrolls.
    if (area && area->widget() && (area->widget() == w || area->widget()->isAncestorOf(w))) {
      return area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ||
             area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
    }
  }
  return false;
}

}  // namespace

QSize OrvoChip::minimumSizeHint() const {
  // An action or input chip carries a value (a place, a keyword, a person): a long one is cut
  // inside a narrow window instead of pushing the page past its side, down to the icons and the
  // ellipsis. Choice and filter chips name the options a person chooses between: a row of them
  // would lose a little of every option at once, so they keep their labels whole.
  const QSize whole = sizeHint();
  // Remembered so that event() can notice when the chip later enters or leaves such a strip, which
  // changes the answer given here.
  inStrip_ = inSidewaysScroller(this);
  const bool carriesAValue = kind_ == OrvoChipKind::action || kind_ == OrvoChipKind::input;
  if (!carriesAValue || label_.isEmpty() || *inStrip_) return whole;
  // A label narrower than the ellipsis would otherwise get a minimum larger than its own size
  // hint, hence the bound.
  return sizeFor(QStringLiteral("\u2026")).boundedTo(whole);
}

// As long as no minimum has been asked for, inStrip_ is empty and there is no earlier answer to
// correct, so the check is passed over.
bool OrvoChip::event(QEvent* event) {
  // A chip measured before its row joined a strip (or left one) is measured again.
  if ((event->type() == QEvent::ParentChange || event->type() == QEvent::Show) && inStrip_ &&
      *inStrip_ != inSidewaysScroller(this)) {
    updateGeometry();
  }
  return OrvoControl::event(event);
}

// In a chip 110 wide with a padding of 8, the icon covers 84 to 102. The label's end in paintEvent
// is reckoned from the same numbers, so text and icon do not overlap.
QRectF OrvoChip::deleteIconRect() const {
  if (!isDeletable()) return {};
  const Metrics m = metrics();
  return QRectF(width() - m.padding.right - m.iconSize, (height() - m.iconSize) / 2.0, m.iconSize, m.iconSize);
}

void OrvoChip::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      // When there is no chip left to go to, the key falls through to the base class and is not
      // swallowed at the end of the row.
      if (focusSibling(this, -1)) return;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      if (focusSibling(this, 1)) return;
      break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      if (isDeletable() && isEnabled()) {
        Q_EMIT deleteRequested();
        return;
      }
      break;
    default:
      break;
  }
  OrvoControl::keyPressEvent(event);
}

void OrvoChip::mouseReleaseEvent(QMouseEvent* event) {
  // The target reaches 6 beyond the icon on each side, 30 across for an 18 icon. The press is
  // cancelled and the base class is not called, so removing a chip does not also click it.
  if (isDeletable() && event->button() == Qt::LeftButton &&
      deleteIconRect().adjusted(-6, -6, 6, 6).contains(event->position())) {
    cancelPress();
    event->accept();
    if (isEnabled()) Q_EMIT deleteRequested();
    return;
  }
  OrvoControl::mouseReleaseEvent(event);
}

void OrvoChip::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& c = t->chip;
  const auto& cs = t->colorScheme;
  const OrvoStates s = states();
  const Metrics m = metrics();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  const OrvoShape shape = c.shape.value_or(OrvoShape{OrvoCornerRadii::all(8), std::nullopt});
  QColor fill;
  if (c.color) fill = (*c.color)(s);
  // The theme's state function comes first; where it gives no colour, the disabled, selected and
  // plain colours are tried in that order, so a chip both disabled and selected looks disabled.
  if (!fill.isValid()) {
    if (s & OrvoState::disabled) fill = c.disabledColor.value_or(orvoWithOpacity(cs.onSurface, 0.12));
    else if (s & OrvoState::selected) fill = c.selectedColor.value_or(cs.secondaryContainer);
    else fill = c.backgroundColor.value_or(transparent());
  }
  p.fillPath(shape.radii.path(box), fill);
  p.fillPath(shape.radii.path(box), defaultFeedback(*t, s, cs.onSurfaceVariant));
  std::optional<OrvoBorderSide> side;
  // The default outline belongs to unselected chips, since a selected one is marked by its fill.
  // With no border from either source, the shape's own is used.
  if (c.side) side = (*c.side)(s);
  else if (!(s & OrvoState::selected))
    side = OrvoBorderSide{s & OrvoState::disabled ? orvoWithOpacity(cs.onSurface, 0.12) : cs.outline, 1.0};
  if (!side) side = shape.side;
  if (side) orvoPaintBorderInside(p, box, shape.radii, *side);
  double x = m.padding.left;
  const QColor iconColor = s & OrvoState::disabled ? orvoWithOpacity(cs.onSurface, 0.38) : c.iconColor.value_or(cs.primary);
  if (m.checkmark || !icon_.isEmpty()) {
    // The check mark takes the icon's place on a selected filter chip and brings its own colour.
    p.setPen(m.checkmark ? c.checkmarkColor.value_or(cs.onSecondaryContainer) : iconColor);
    orvoDrawIcon(p, QRectF(x, 0, m.iconSize, height()), m.checkmark ? QStringLiteral("check") : icon_, m.iconSize);
    x += m.iconSize;
  }
  x += m.labelPadding.left;
  // Takes off the same paddings and icon as sizeFor adds, so a chip at its hinted width has room
  // for the whole label. The extra pixel below covers rounding.
  const double right = width() - m.padding.right - (isDeletable() ? m.iconSize : 0) - m.labelPadding.right;
  // A chip held narrower than its label (a long name in a row) ends the label in an ellipsis.
  const double room = right - x + 1;
  const QFontMetricsF labelMetrics(orvoFontFor(this, m.label));
  const QString shown = labelMetrics.horizontalAdvance(label_) <= room ? label_ : labelMetrics.elidedText(label_, Qt::ElideRight, room);
  orvoDrawText(p, this, QRectF(x, 0, room, height()), m.label, shown, Qt::AlignLeft | Qt::AlignVCenter);
  if (isDeletable()) {
    p.setFont(orvoIconFont(m.iconSize));
    p.setPen(s & OrvoState::disabled ? orvoWithOpacity(cs.onSurface, 0.38) : c.deleteIconColor.value_or(cs.onSurfaceVariant));
    p.drawText(deleteIconRect(), Qt::AlignCenter, QStringLiteral("close"));
  }
  // A theme that supplies its own border function is left to show focus through it; the ring is
  // painted only without one.
  if (!c.side) paintFocusRing(p, box, shape.radii);
}

// Segmented buttons.

OrvoSegmentedButton::OrvoSegmentedButton(const QStringList& segments, QWidget* parent) : OrvoControl(parent) {
  orvoExposePaintedTexts(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Wrapping and stacking make the height depend on the width, and layouts ask for that only when
  // the policy says so.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Without tracking, Qt sends move events only while a button is held, and hover_ would not
  // follow the pointer.
  setMouseTracking(true);
  setSegments(segments);
}

// Starts afresh: selection and disabled marks refer to positions, which mean nothing in a new
// list. A single choice falls back to the first segment, and selectionChanged is not emitted for
// it.
void OrvoSegmentedButton::setSegments(const QStringList& segments) {
  segments_ = segments;
  selected_.clear();
  disabled_.clear();
  focus_ = 0;
  if (!multi_ && !segments_.isEmpty()) selected_.insert(0);
  updateGeometry();
  update();
}

// Leaves the selection as it is. A disabled segment can still be selected from code through
// setSelected; only clicks and keys respect the mark.
void OrvoSegmentedButton::setSegmentEnabled(int index, bool enabled) {
  if (enabled) disabled_.remove(index);
  else disabled_.insert(index);
  update();
}

void OrvoSegmentedButton::setSelected(int index, bool selected) {
  if (index < 0 || index >= segments_.size() || selected == selected_.contains(index)) return;
  if (selected) {
    // A single choice empties the set before adding, so it never holds two segments, and the
    // signal follows only after both steps.
    if (!multi_) selected_.clear();
    selected_.insert(index);
  } else {
    if (!multi_) return;  // a single choice always keeps one segment
    selected_.remove(index);
  }
  update();
  Q_EMIT selectionChanged();
}

// Sorted, so callers and the accessible value get the segments in their order on screen and not in
// the order they were picked.
QList<int> OrvoSegmentedButton::selectedIndexes() const {
  QList<int> out(selected_.begin(), selected_.end());
  std::sort(out.begin(), out.end());
  return out;
}

QString OrvoSegmentedButton::accessibleValue() const {
  QStringList labels;
  for (int i : selectedIndexes()) labels << segments_.value(i);
  return labels.join(", ");
}

// Acts on the segment with the inner focus, which a press or the arrow keys have set before. A
// single choice only ever selects, while a multiple one flips.
void OrvoSegmentedButton::activate() {
  if (!isEnabled() || disabled_.contains(focus_)) return;
  setSelected(focus_, multi_ ? !selected_.contains(focus_) : true);
}

struct OrvoSegmentedButton::Metrics {
  OrvoInsets pad;
  OrvoTextStyle text;
  QFont font;
  double oneLine = 0;  // the height with every label on one line
  double line = 0;     // one more line of a wrapped label
};

OrvoSegmentedButton::Metrics OrvoSegmentedButton::metrics() const {
  const auto t = theme();
  const OrvoButtonStyle& st = t->segmentedButton;
  Metrics m;
  m.pad = st.padding.value_or(OrvoInsets::symmetric(12, 8));
  m.text = st.textStyle.value_or(t->textTheme.labelLarge);
  m.font = orvoFontFor(this, m.text);
  const QSizeF minimum = st.minimumSize.value_or(QSizeF(48, 40));
  // With the default padding of 8 above and below, a font height of 20 needs 36, and the minimum
  // of 40 applies.
  m.oneLine = std::max(minimum.height(), QFontMetricsF(m.font).height() + m.pad.top + m.pad.bottom);
  m.line = orvoLineHeight(this, m.text);
  return m;
}

// One layout of the labels for a given width. lines has an entry for each segment; heights is
// filled only when stacked, as side by side all share one height.
struct OrvoSegmentedButton::Arrangement {
  bool stacked = false;
  bool wrapped = false;  // some label takes more than one line
  QList<QStringList> lines;
  QList<double> heights;  // of each stacked segment
  double height = 0;
};

// A label that fits its segment less 4 pixels a side stays on its one line, as it always was
// drawn; a longer one wraps inside the segment's padding, so its lines keep clear of the rounded
// ends and the dividers. A word broken inside a segment is hard to read: the segments stack
// instead, and only a word longer than the whole width breaks.
OrvoSegmentedButton::Arrangement OrvoSegmentedButton::arrangementAt(const Metrics& m, double width) const {
  const QFontMetricsF fm(m.font);
  const auto linesOf = [&](const QString& label, double across, bool* broken) {
    // Comparing the elided text with the label tells whether it fits. In a segment 100 wide a
    // label up to 92 stays on one line, while a longer one is broken for the padded room, 76 with
    // the default padding of 12.
    if (fm.elidedText(label, Qt::ElideRight, across - 8) == label) return QStringList{label};
    const double room = across - m.pad.left - m.pad.right;
    // The flag is asked for only on the side-by-side try. Once stacked there is no wider
    // arrangement to turn to, so the second pass leaves it out.
    if (broken) {
      for (const QString& word : label.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        *broken = *broken || fm.horizontalAdvance(word) > room;
    }
    return orvoClampLines(label, m.font, room, INT_MAX);
  };
  const auto heightOf = [&](qsizetype lines) {
    return lines == 1 ? m.oneLine : std::max(m.oneLine, lines * m.line + m.pad.top + m.pad.bottom);
  };
  Arrangement a;
  // Keeps the division by the number of segments below from meeting zero, and gives an empty
  // control the height of one line.
  if (segments_.isEmpty()) {
    a.height = m.oneLine;
    return a;
  }
  bool broken = false;
  qsizetype most = 1;
  // Every label is tried in an equal share of the width, and the one with the most lines sets the
  // height for all.
  for (const QString& label : segments_) {
    a.lines << linesOf(label, width / segments_.size(), &broken);
    most = std::max(most, a.lines.last().size());
  }
  // A lone segment already has the whole width, so stacking could not give its words more room.
  if (!broken || segments_.size() == 1) {
    a.wrapped = most > 1;
    a.height = heightOf(most);
    return a;
  }
  // The lines broken for narrow shares are thrown away and made again for the whole width. Heights
  // now differ between segments and add up to the total.
  a.stacked = true;
  a.lines.clear();
  for (const QString& label : segments_) {
    a.lines << linesOf(label, width, nullptr);
    a.wrapped = a.wrapped || a.lines.last().size() > 1;
    a.heights << heightOf(a.lines.last().size());
    a.height += a.heights.last();
  }
  return a;
}

QStringList OrvoSegmentedButton::segmentLines(int index) const {
  if (index < 0 || index >= segments_.size()) return {};
  return arrangementAt(metrics(), width()).lines.value(index);
}

bool OrvoSegmentedButton::isStacked() const { return arrangementAt(metrics(), width()).stacked; }

// Segments share the width equally, so the widest label counts for each: 60 + 24 = 84, and three
// segments ask for 252. The height given out is kept for resizeEvent to compare with.
QSize OrvoSegmentedButton::sizeHint() const {
  const Metrics m = metrics();
  const QSizeF minimum = theme()->segmentedButton.minimumSize.value_or(QSizeF(48, 40));
  const QFontMetricsF fm(m.font);
  double widest = 0;
  for (const auto& s : segments_) widest = std::max(widest, fm.horizontalAdvance(s));
  const double w = std::max(minimum.width(), widest + m.pad.left + m.pad.right);
  const int hintWidth = int(std::ceil(w * segments_.size()));
  // Until a layout has given it a width, the control is as wide as its labels on one line.
  hintedHeight_ = heightForWidth(testAttribute(Qt::WA_Resized) ? width() : hintWidth);
  return QSize(hintWidth, hintedHeight_);
}

int OrvoSegmentedButton::heightForWidth(int width) const { return int(std::ceil(arrangementAt(metrics(), width).height)); }

void OrvoSegmentedButton::resizeEvent(QResizeEvent* event) {
  // The comparison after this also ends the exchange with the layout: once sizeHint has noted the
  // height for the new width, further resizes at that width ask for nothing.
  OrvoControl::resizeEvent(event);
  // A new width can wrap a label onto more lines or fewer: the layout is asked again.
  if (heightForWidth(width()) != hintedHeight_) updateGeometry();
}

QRectF OrvoSegmentedButton::segmentRect(int index) const { return segmentRect(arrangementAt(metrics(), width()), index); }

// Stacked rows scale with the height really given: 80 wanted and 100 received stretches each by
// 1.25, so the rows still fill the control without gaps.
QRectF OrvoSegmentedButton::segmentRect(const Arrangement& a, int index) const {
  if (a.stacked) {
    if (index < 0 || index >= a.heights.size()) return {};
    // Shared out in proportion where the layout gave another height than asked.
    const double scale = a.height > 0 ? height() / a.height : 1;
    double top = 0;
    for (int i = 0; i < index; ++i) top += a.heights[i];
    return QRectF(0, top * scale, width(), a.heights[index] * scale);
  }
  const double w = segments_.isEmpty() ? 0 : double(width()) / segments_.size();
  return QRectF(index * w, 0, w, height());
}

// The arrangement is computed once for the whole loop, since it measures every label. Neighbours
// share an edge that belongs to both, so a point on it goes to the earlier segment.
int OrvoSegmentedButton::segmentAt(const QPointF& pos) const {
  const Arrangement a = arrangementAt(metrics(), width());
  for (int i = 0; i < segments_.size(); ++i)
    if (segmentRect(a, i).contains(pos)) return i;
  return -1;
}

bool OrvoSegmentedButton::event(QEvent* event) {
  if (event->type() == QEvent::HoverLeave) hover_ = -1;
  return OrvoControl::event(event);
}

void OrvoSegmentedButton::mousePressEvent(QMouseEvent* event) {
  const int i = segmentAt(event->position());
  // The inner focus moves before the base class handles the press, because activate() acts on
  // whatever segment focus_ names.
  if (i >= 0) focus_ = i;
  OrvoControl::mousePressEvent(event);
}

void OrvoSegmentedButton::mouseMoveEvent(QMouseEvent* event) {
  const int i = segmentAt(event->position());
  if (i != hover_) {
    hover_ = i;
    update();
  }
  OrvoControl::mouseMoveEvent(event);
}

void OrvoSegmentedButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    const int delta = event->key() == Qt::Key_Right ? 1 : -1;
    // Steps over disabled segments and stops at the ends. A single choice selects as it moves; a
    // multiple one moves only the focus and leaves the toggling to activate().
    for (int i = focus_ + delta; i >= 0 && i < segments_.size(); i += delta) {
      if (disabled_.contains(i)) continue;
      focus_ = i;
      if (!multi_) setSelected(i, true);
      update();
      break;
    }
    event->accept();
    return;
  }
  OrvoControl::keyPressEvent(event);
}

void OrvoSegmentedButton::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& cs = t->colorScheme;
  const OrvoButtonStyle& st = t->segmentedButton;
  const OrvoStates whole = states();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  const Metrics m = metrics();
  const Arrangement a = arrangementAt(m, width());
  const QList<QStringList>& lines = a.lines;
  // Wrapped or stacked, the ends round as they do on one line rather than into half circles that
  // would cut the corners of the first and last labels.
  const double round = a.wrapped || a.stacked ? std::min(box.height(), m.oneLine) / 2 : box.height() / 2;
  const OrvoShape shape = st.shape ? (*st.shape)({}) : OrvoShape{OrvoCornerRadii::all(round), std::nullopt};
  const QPainterPath outline = shape.radii.path(box);
  // Segments are filled as plain rectangles, and the clip gives the outer ones their rounded ends.
  // It is lifted before the border is drawn, so the border keeps its smooth edge.
  p.save();
  p.setClipPath(outline);
  for (int i = 0; i < segments_.size(); ++i) {
    // Hover, press and focus are reported for the whole control, so they are taken out here and
    // given back only to the segment under the pointer or holding the inner focus.
    OrvoStates s = whole & ~(OrvoStates(OrvoState::hovered) | OrvoState::pressed | OrvoState::focused);
    if (selected_.contains(i)) s |= OrvoState::selected;
    if (disabled_.contains(i)) s |= OrvoState::disabled;
    if (i == hover_ && (whole & OrvoState::hovered)) s |= OrvoState::hovered;
    if (i == focus_ && (whole & OrvoState::focused)) s |= OrvoState::focused;
    if (i == focus_ && (whole & OrvoState::pressed)) s |= OrvoState::pressed;
    const QRectF r = segmentRect(a, i);
    QColor fallbackFill = s & OrvoState::selected ? cs.secondaryContainer : transparent();
    if ((s & OrvoState::disabled) && (s & OrvoState::selected)) fallbackFill = orvoWithOpacity(cs.onSurface, 0.12);
    QColor fill = resolve(st.backgroundColor, s, fallbackFill);
    // Asks the theme for the same segment as if enabled. An equal answer means that the theme
    // makes no difference for disabled, and the fill is halved; a different one stands as it is.
    if ((s & OrvoState::disabled) && fill == resolve(st.backgroundColor, s & ~OrvoStates(OrvoState::disabled), fallbackFill))
      fill = orvoWithOpacity(fill, fill.alphaF() * 0.5);
    p.fillRect(r, fill);
    QColor fg = resolve(st.foregroundColor, s, s & OrvoState::selected ? cs.onSecondaryContainer : cs.onSurface);
    // Caps the opacity at 0.38 without raising a colour that is already fainter.
    if (s & OrvoState::disabled) fg = orvoWithOpacity(fg, std::min(fg.alphaF(), 0.38f));
    p.fillRect(r, resolve(st.overlayColor, s, defaultFeedback(*t, s, fg)));
    if (lines[i].size() == 1) {
      orvoDrawText(p, this, r, m.text, lines[i].first(), Qt::AlignCenter, fg);
    } else {
      // Centres the block of lines in its segment: three lines of 20 round a centre of 50 start at
      // 20.
      const double top = r.center().y() - lines[i].size() * m.line / 2;
      const QRectF across = r.adjusted(m.pad.left, 0, -m.pad.right, 0);
      for (qsizetype k = 0; k < lines[i].size(); ++k) {
        orvoDrawText(p, this, QRectF(across.left(), top + k * m.line, across.width(), m.line), m.text, lines[i][k],
                     Qt::AlignCenter, fg);
      }
    }
  }
  p.restore();
  std::optional<OrvoBorderSide> side = st.side ? (*st.side)(whole) : std::optional(OrvoBorderSide{cs.outline, 1.0});
  if (side) {
    if (whole & OrvoState::disabled) side->color = orvoWithOpacity(side->color, side->color.alphaF() * 0.5);
    orvoPaintBorderInside(p, box, shape.radii, *side);
    p.setPen(QPen(side->color, side->width));
    // Starts at 1, because a divider belongs to the leading edge of each segment but the first.
    // Its ends stop short by the border's width, so the two strokes do not overlap.
    for (int i = 1; i < segments_.size(); ++i) {
      const QRectF r = segmentRect(a, i);
      if (a.stacked) {
        p.drawLine(QPointF(box.left() + side->width, r.top()), QPointF(box.right() - side->width, r.top()));
      } else {
        p.drawLine(QPointF(r.left(), box.top() + side->width), QPointF(r.left(), box.bottom() - side->width));
      }
    }
  }
  // An empty control still has focus_ at 0, so the range test is needed. The ring is inset by 3,
  // and its radius shrinks by as much to run parallel to the outline.
  if ((whole & OrvoState::focused) && focus_ >= 0 && focus_ < segments_.size()) {
    const OrvoCornerRadii inner = OrvoCornerRadii::all(std::max(0.0, shape.radii.topLeft - 3));
    orvoPaintBorderInside(p, segmentRect(a, focus_).adjusted(3, 3, -3, -3), inner, OrvoBorderSide{cs.primary, 2.0});
  }
}

// Tab bar.

OrvoTabBar::OrvoTabBar(const QStringList& tabs, QWidget* parent) : OrvoControl(parent) {
  orvoExposePaintedTexts(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMouseTracking(true);
  setTabs(tabs);
}

// The current tab keeps its position, pulled back when the new list is shorter, and is -1 only for
// an empty list. No signal is sent, so the caller has to show the matching page.
void OrvoTabBar::setTabs(const QStringList& tabs) {
  tabs_ = tabs;
  current_ = tabs_.isEmpty() ? -1 : std::clamp(current_, 0, int(tabs_.size()) - 1);
  updateGeometry();
  update();
}

// Unlike the other controls here, an index out of range is ignored and does not clear the choice;
// the arrow keys rely on that at both ends.
void OrvoTabBar::setCurrentIndex(int index) {
  if (index < 0 || index >= tabs_.size() || index == current_) return;
  current_ = index;
  update();
  // A tab chosen at the edge of a scrolling bar (or by the arrow keys) comes whole into view.
  if (scrollable_) {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
      auto* area = qobject_cast<QScrollArea*>(up);
      if (!area || !area->widget() || !(area->widget() == this || area->widget()->isAncestorOf(this))) continue;
      const QRectF tab = tabRect(current_);
      // ensureVisible works in the coordinates of the scrolled content. It gets the middle of the
      // tab, with half its width and 8 more as the margin, so the whole tab shows with a little of
      // its neighbour.
      const QPoint middle = mapTo(area->widget(), tab.center().toPoint());
      area->ensureVisible(middle.x(), middle.y(), int(tab.width() / 2) + 8, 0);
      break;
    }
  }
  Q_EMIT currentChanged(current_);
}

// Takes the wider of the selected and unselected styles, so a tab keeps its width when it becomes
// current and the others do not shift.
QList<double> OrvoTabBar::labelNeeds() const {
  const auto t = theme();
  const auto& tb = t->tabBar;
  const OrvoInsets pad = tb.labelPadding.value_or(OrvoInsets::symmetric(16, 0));
  const OrvoTextStyle selected = tb.labelStyle.value_or(t->textTheme.titleSmall);
  const QFontMetricsF chosen(orvoFontFor(this, selected));
  const QFontMetricsF other(orvoFontFor(this, tb.unselectedLabelStyle.value_or(selected)));
  QList<double> needs;
  for (const QString& label : tabs_) {
    needs << std::max(chosen.horizontalAdvance(label), other.horizontalAdvance(label)) + pad.left + pad.right;
  }
  return needs;
}

// Needs of 60, 60 and 120 in a bar 300 wide do not fit equal shares of 100 but total 240, so each
// gets 20 of the spare 60: 80, 80 and 140. In a bar 200 wide they shrink in proportion to 50, 50
// and 100. A scrolling bar gives each exactly its need.
QList<double> OrvoTabBar::tabWidths() const {
  const int n = int(tabs_.size());
  if (n == 0) return {};
  const QList<double> needs = labelNeeds();
  if (scrollable_) return needs;
  const double whole = width();
  const double equal = whole / n;
  double total = 0;
  bool allFit = true;
  for (const double need : needs) {
    total += need;
    allFit = allFit && need <= equal;
  }
  QList<double> widths;
  for (const double need : needs) {
    if (allFit) widths << equal;
    else if (total <= whole) widths << need + (whole - total) / n;
    else widths << whole * need / total;
  }
  return widths;
}

void OrvoTabBar::setScrollable(bool scrollable) {
  if (scrollable == scrollable_) return;
  scrollable_ = scrollable;
  // The minimum policy keeps a layout from squeezing a scrolling bar below its hint, so the
  // surrounding scroll area has something to scroll; otherwise the bar takes what width there is.
  setSizePolicy(scrollable ? QSizePolicy::Minimum : QSizePolicy::Expanding, QSizePolicy::Fixed);
  updateGeometry();
  update();
}

// Leaves 4 clear on each side of the tab. The choice of style must match paintEvent, or the
// ellipsis would be worked out for another font than the one drawn.
QString OrvoTabBar::shownLabel(int index) const {
  if (index < 0 || index >= tabs_.size()) return {};
  const auto t = theme();
  const auto& tb = t->tabBar;
  const OrvoTextStyle style = index == current_ ? tb.labelStyle.value_or(t->textTheme.titleSmall)
                                                : tb.unselectedLabelStyle.value_or(tb.labelStyle.value_or(t->textTheme.titleSmall));
  return QFontMetricsF(orvoFontFor(this, style)).elidedText(tabs_[index], Qt::ElideRight, tabRect(index).width() - 8);
}

// The left edge is the sum of the widths before it, so tabs lie without gaps in painting and hit
// testing alike.
QRectF OrvoTabBar::tabRect(int index) const {
  const QList<double> widths = tabWidths();
  if (index < 0 || index >= widths.size()) return {};
  double x = 0;
  for (int i = 0; i < index; ++i) x += widths[i];
  return QRectF(x, 0, widths[index], height());
}

QSize OrvoTabBar::sizeHint() const {
  const auto t = theme();
  const auto& tb = t->tabBar;
  const OrvoInsets pad = tb.labelPadding.value_or(OrvoInsets::symmetric(16, 0));
  const QFontMetricsF fm(orvoFontFor(this, tb.labelStyle.value_or(t->textTheme.titleSmall)));
  double widest = 0;
  for (const auto& s : tabs_) widest = std::max(widest, fm.horizontalAdvance(s));
  // Without scrolling, the hint offers every tab the room of the widest label; a scrolling bar
  // replaces this with the sum of the real needs.
  double across = (widest + pad.left + pad.right) * tabs_.size();
  if (scrollable_) {
    across = 0;
    for (const double need : labelNeeds()) across += need;
  }
  return QSize(int(std::ceil(across)), int(std::ceil(std::max(48.0, fm.height() + pad.top + pad.bottom + 12))));
}

QSize OrvoTabBar::minimumSizeHint() const { return scrollable_ ? sizeHint() : OrvoControl::minimumSizeHint(); }

bool OrvoTabBar::event(QEvent* event) {
  if (event->type() == QEvent::HoverLeave) hover_ = -1;
  return OrvoControl::event(event);
}

// The tab changes on the press and not on the release. pressed_ is set before the base class runs
// and cleared afterwards, so a press outside all tabs switches nothing.
void OrvoTabBar::mousePressEvent(QMouseEvent* event) {
  for (int i = 0; i < tabs_.size(); ++i)
    if (tabRect(i).contains(event->position())) pressed_ = i;
  OrvoControl::mousePressEvent(event);
  if (pressed_ >= 0) setCurrentIndex(pressed_);
  pressed_ = -1;
}

void OrvoTabBar::mouseMoveEvent(QMouseEvent* event) {
  int i = -1;
  for (int k = 0; k < tabs_.size(); ++k)
    if (tabRect(k).contains(event->position())) i = k;
  if (i != hover_) {
    hover_ = i;
    update();
  }
  OrvoControl::mouseMoveEvent(event);
}

void OrvoTabBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // No check at the ends is needed, as setCurrentIndex ignores what lies outside the list; the
    // key is accepted all the same.
    case Qt::Key_Left: setCurrentIndex(current_ - 1); break;
    case Qt::Key_Right: setCurrentIndex(current_ + 1); break;
    case Qt::Key_Home: setCurrentIndex(0); break;
    case Qt::Key_End: setCurrentIndex(int(tabs_.size()) - 1); break;
    default: OrvoControl::keyPressEvent(event); return;
  }
  event->accept();
}

void OrvoTabBar::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& tb = t->tabBar;
  const auto& cs = t->colorScheme;
  const OrvoStates whole = states();
  const bool disabled = whole & OrvoState::disabled;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The divider goes first, so the current tab's indicator is painted over it along the bottom
  // edge.
  const QColor divider = tb.dividerColor.value_or(cs.outlineVariant);
  if (divider.alpha() > 0) p.fillRect(QRectF(0, height() - 1, width(), 1), divider);
  for (int i = 0; i < tabs_.size(); ++i) {
    const QRectF r = tabRect(i);
    const bool current = i == current_;
    // Built up from nothing for each tab, so only the disabled state is shared. Focus and press
    // belong to the current tab, and hover to the one under the pointer.
    OrvoStates s = disabled ? OrvoStates(OrvoState::disabled) : OrvoStates();
    if (current) s |= OrvoState::selected;
    if (i == hover_ && (whole & OrvoState::hovered)) s |= OrvoState::hovered;
    if (current && (whole & OrvoState::focused)) s |= OrvoState::focused;
    if (current && (whole & OrvoState::pressed)) s |= OrvoState::pressed;
    const OrvoCornerRadii radii = tb.indicator ? tb.indicator->radii : OrvoCornerRadii::all(0);
    const QRectF inner = r.adjusted(3, 4, -3, -4);
    // The overlay belongs to hover, focus and press only.
    if (s & (OrvoState::hovered | OrvoState::focused | OrvoState::pressed))
      p.fillPath(radii.path(inner), resolve(tb.overlayColor, s, defaultFeedback(*t, s, cs.primary)));
    if (current) {
      if (tb.indicator && tb.indicatorFillsTab.value_or(false)) {
        QColor fill = tb.indicator->color;
        if (disabled) fill = orvoWithOpacity(fill, fill.alphaF() * 0.5);
        orvoPaintShape(p, inner, OrvoShape{radii, tb.indicator->side}, fill);
      } else {
        const QColor line = tb.indicator ? tb.indicator->color : cs.primary;
        p.fillPath(OrvoCornerRadii::top(3).path(QRectF(r.left() + 8, r.bottom() - 3, r.width() - 16, 3)),
                   disabled ? orvoWithOpacity(cs.onSurface, 0.38) : line);
      }
    }
    OrvoTextStyle style = current ? tb.labelStyle.value_or(t->textTheme.titleSmall)
                                  : tb.unselectedLabelStyle.value_or(tb.labelStyle.value_or(t->textTheme.titleSmall));
    QColor colour = current ? tb.labelColor.value_or(cs.primary) : tb.unselectedLabelColor.value_or(cs.onSurfaceVariant);
    // Comes after the theme's colours and replaces both, so a disabled bar shows the current tab
    // by its indicator and not by label colour.
    if (disabled) colour = orvoWithOpacity(cs.onSurface, 0.38);
    orvoDrawText(p, this, r, style, shownLabel(i), Qt::AlignCenter, colour);
    if (s & OrvoState::focused) orvoPaintBorderInside(p, inner, radii, OrvoBorderSide{cs.primary, 2.0});
  }
}
