/*
 * Shared behaviour of the toolkit's custom-painted controls: interaction state, press handling,
 * theme tracking and accessibility. Mouse, key, focus and hover events change a few flags, and
 * each change goes through notifyStateChanged(), which repaints and emits stateChanged(). states()
 * builds the combined state from those flags whenever it is asked. A left click, Space, Enter
 * where the control allows it, and the accessible press action all end in activate(). The text
 * helpers at the end resolve fonts, colours and line heights from a style, the theme and the
 * widget.
 */
#include "app/toolkit/orvo_control.h"

#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAccessibleWidget>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_painted_text.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// A control that paints its own texts and exposes them carries them as its children.
class AccessibleControl : public OrvoPaintedTextsAccessible {
 public:
  // The role is read when the interface is built, whereas name, value and state are asked of the
  // control on each query.
  explicit AccessibleControl(OrvoControl* control)
      : OrvoPaintedTextsAccessible(control, control->accessibleRole()), control_(control) {}

  QString text(QAccessible::Text t) const override {
    // A name set on the widget wins over the control's own label.
    if (t == QAccessible::Name) {
      if (!control_->accessibleName().isEmpty()) return control_->accessibleName();
      return control_->accessibleLabel();
    }
    if (t == QAccessible::Value) return control_->accessibleValue();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    control_->addAccessibleState(s);
    return s;
  }

  QStringList actionNames() const override {
    return QStringList{QAccessibleActionInterface::pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::pressAction()) {
      // A disabled control still lists the press action, but the request does nothing.
      if (control_->isEnabled()) control_->activate();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  OrvoControl* control_;
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
  // Null for other objects leaves them to the other accessibility factories.
  if (auto* control = qobject_cast<OrvoControl*>(object)) return new AccessibleControl(control);
  return nullptr;
}

}  // namespace

OrvoControl::OrvoControl(QWidget* parent) : QWidget(parent) {
  // A function-local static, so the factory is installed once, with the first control, however
  // many are built.
  static const bool installed = [] {
    QAccessible::installFactory(accessibleFactory);
    return true;
  }();
  Q_UNUSED(installed);
  // Without this attribute Qt sends no HoverEnter or HoverLeave, on which event() relies.
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
}

// Forced states are the starting set and real ones are added, so forcing can switch a state on but
// not hide one that holds.
OrvoStates OrvoControl::states() const {
  OrvoStates s = forced_;
  if (!isEnabled()) s |= OrvoState::disabled;
  if (hovered_) s |= OrvoState::hovered;
  if (hasFocus()) s |= OrvoState::focused;
  if (pressed_) s |= OrvoState::pressed;
  if (isSelectedState()) s |= OrvoState::selected;
  if (error_) s |= OrvoState::error;
  return s;
}

void OrvoControl::setError(bool error) {
  if (error_ == error) return;
  error_ = error;
  notifyStateChanged();
}

void OrvoControl::setForcedStates(OrvoStates states) {
  forced_ = states;
  notifyStateChanged();
}

OrvoTheme OrvoControl::theme() const { return OrvoThemeScope::of(this); }

void OrvoControl::addAccessibleState(QAccessible::State& state) const {
  if (error_) state.invalid = true;
}

void OrvoControl::themeChanged() {
  updateGeometry();
  update();
}

void OrvoControl::notifyStateChanged() {
  update();
  Q_EMIT stateChanged();
}

// Ends a press without activating: the release that follows finds pressed_ false and is ignored.
void OrvoControl::cancelPress() {
  if (!pressed_) return;
  pressed_ = false;
  notifyStateChanged();
}

// Goes by states(), so a forced focus state draws the ring too. The ring lies inside the box and
// needs no room around it.
void OrvoControl::paintFocusRing(QPainter& painter, const QRectF& box, const OrvoCornerRadii& radii) const {
  if (!(states() & OrvoState::focused)) return;
  orvoPaintBorderInside(painter, box, radii, OrvoBorderSide{theme()->colorScheme.primary, 2.0});
}

bool OrvoControl::event(QEvent* event) {
  const auto restyle = [this] {
    // Remembers the theme and text scale applied, which the Show check below compares with the
    // current ones.
    styledWith_ = theme();
    styledScale_ = OrvoMediaScope::textScaleOf(this);
    themeChanged();
  };
  if (event->type() == orvoThemeChangeEventType()) {
    restyle();
    return true;
  }
  // Controls are often built before they join the tree whose theme and text size they show; one
  // polished before it joined (a page measured while built, then pushed) takes the tree's when shown.
  if (event->type() == QEvent::Polish ||
      (event->type() == QEvent::Show &&
       (theme() != styledWith_ || OrvoMediaScope::textScaleOf(this) != styledScale_))) {
    restyle();
  }
  switch (event->type()) {
    case QEvent::HoverEnter:
      hovered_ = true;
      notifyStateChanged();
      break;
    case QEvent::HoverLeave:
      hovered_ = false;
      notifyStateChanged();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void OrvoControl::mousePressEvent(QMouseEvent* event) {
  // An ignored press goes on to the parent widget.
  if (event->button() != Qt::LeftButton || !hitsControl(event->position().toPoint())) {
    event->ignore();
    return;
  }
  pressed_ = true;
  notifyStateChanged();
  event->accept();
}

void OrvoControl::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) {
    event->ignore();
    return;
  }
  event->accept();
}

void OrvoControl::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  // The press is cleared and announced before activate(), so its handlers see the control already
  // released. Letting go outside the control ends the press without activating.
  pressed_ = false;
  notifyStateChanged();
  event->accept();
  if (rect().contains(event->position().toPoint())) activate();
}

void OrvoControl::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    // Auto-repeat of a held Space is swallowed, so one long press notifies once and activates
    // once, on release.
    if (!event->isAutoRepeat()) {
      pressed_ = true;
      notifyStateChanged();
    }
    event->accept();
    return;
  }
  // Enter acts on the key press and never shows the pressed state.
  if (enter && enterActivates()) {
    event->accept();
    activate();
    return;
  }
  QWidget::keyPressEvent(event);
}

void OrvoControl::keyReleaseEvent(QKeyEvent* event) {
  // Needs a press still standing: if focus was lost while Space was down, nothing is activated.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && pressed_) {
    pressed_ = false;
    notifyStateChanged();
    event->accept();
    activate();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void OrvoControl::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  notifyStateChanged();
}

void OrvoControl::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // The release may now go to another widget, so the press can't be left waiting for it.
  pressed_ = false;
  notifyStateChanged();
}

void OrvoControl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    // A disabled widget gets no mouse or key input, so the release that would end the press may
    // not come.
    if (!isEnabled()) pressed_ = false;
    notifyStateChanged();
  }
}

// The colour is the one passed if valid, else the style's, else the palette's window text. The
// painter keeps the font and pen set here; an empty text leaves both untouched.
void orvoDrawText(QPainter& painter, const QWidget* widget, const QRectF& box, const OrvoTextStyle& style,
                  const QString& text, int flags, const QColor& color) {
  if (text.isEmpty()) return;
  painter.setFont(orvoFontFor(widget, style));
  painter.setPen(color.isValid() ? color : style.color.value_or(widget->palette().color(QPalette::WindowText)));
  painter.drawText(box, flags, text);
}

QColor orvoIconColor(const OrvoThemeData& theme) {
  return theme.icon.color.value_or(theme.colorScheme.onSurfaceVariant);
}

// Only fills a gap: a family the style names itself is kept.
OrvoTextStyle orvoThemed(const OrvoThemeData& theme, OrvoTextStyle style) {
  if (!style.family && !theme.fontFamily.isEmpty()) style.family = theme.fontFamily;
  return style;
}

// The larger of the style's scaled line height and the font's real height, so glyphs aren't cut: a
// style asking for 16 with a font 19 high gives 19.
double orvoLineHeight(const QWidget* widget, const OrvoTextStyle& style) {
  return std::max(style.lineHeight(OrvoMediaScope::textScaleOf(widget)), QFontMetricsF(orvoFontFor(widget, style)).height());
}
