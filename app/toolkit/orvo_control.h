// The base of the branded controls: interaction states, the theme in force, repainting when that
// theme changes, activation by click or key, a focus ring, and an accessible role and name.
#pragma once

#include <QtGui/QAccessible>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_theme_data.h"

class OrvoControl : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoControl(QWidget* parent = nullptr);

  // disabled, hovered, focused, pressed, selected and error, plus the forced states.
  OrvoStates states() const;
  bool hasError() const { return error_; }
  void setError(bool error);
  // Shown as if also in these states (galleries, previews, drag feedback).
  void setForcedStates(OrvoStates states);
  OrvoStates forcedStates() const { return forced_; }
  // The theme in force here (the toolkit's defaults without a scope).
  OrvoTheme theme() const;

  // What assistive technology reads: the name (accessibleName() when set), value and state.
  virtual QAccessible::Role accessibleRole() const { return QAccessible::Client; }
  virtual QString accessibleLabel() const { return {}; }
  virtual QString accessibleValue() const { return {}; }
  virtual void addAccessibleState(QAccessible::State& state) const;
  // Click, Space (and Enter where enterActivates()): what the control does when operated.
  virtual void activate() {}
  // Ends a press without operating the control (a press that landed on a part with its own
  // action, or a drag that became a gesture).
  void cancelPress();

 Q_SIGNALS:
  void stateChanged();

 protected:
  virtual bool isSelectedState() const { return false; }
  virtual bool enterActivates() const { return false; }
  // The theme in force changed; the default re-lays out and repaints.
  virtual void themeChanged();
  // A ring in the theme's primary colour along the inside of `box`, drawn while focused.
  void paintFocusRing(QPainter& painter, const QRectF& box, const OrvoCornerRadii& radii) const;
  // Where a press counts as a press (the whole control unless narrowed).
  virtual bool hitsControl(const QPoint& pos) const { return rect().contains(pos); }
  void notifyStateChanged();

  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
  bool pressed_ = false;
  bool error_ = false;
  OrvoStates forced_;
  // The theme and text scale themeChanged() last ran under.
  OrvoTheme styledWith_;
  double styledScale_ = 1.0;
};

// Draws `text` in `style` (its colour unless `color` is valid) inside `box`.
void orvoDrawText(QPainter& painter, const QWidget* widget, const QRectF& box, const OrvoTextStyle& style,
                  const QString& text, int flags, const QColor& color = QColor());
// `style` with the theme's font family where it names none.
OrvoTextStyle orvoThemed(const OrvoThemeData& theme, OrvoTextStyle style);
// The height of one line of `style` at `widget` (its line height, at least the font's own).
double orvoLineHeight(const QWidget* widget, const OrvoTextStyle& style);
// The colour for an icon on a control: the style's, else the theme's icon colour.
QColor orvoIconColor(const OrvoThemeData& theme);
