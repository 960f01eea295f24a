// The theme in force below a widget, with an animated change between themes.
#pragma once

#include <QtCore/QEvent>

#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_theme_data.h"

class QVariantAnimation;

class OrvoThemeScope : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoThemeScope(OrvoTheme theme, QWidget* parent = nullptr);

  // The theme shown now: during a change, a blend between the old and the new one.
  OrvoTheme theme() const { return shown_; }
  // The theme the scope is moving to (or shows).
  OrvoTheme targetTheme() const { return target_; }
  // Changes animate over `animationDuration` ms (200 unless set; 0 switches at once).
  void setTheme(OrvoTheme theme);
  void setAnimationDuration(int ms) { durationMs_ = ms; }
  int animationDuration() const { return durationMs_; }
  bool isAnimating() const;

  // Nearest scope's theme; maybeOf answers null without a scope, of() the toolkit's light defaults.
  static OrvoThemeScope* maybeScopeOf(const QWidget* widget);
  static OrvoTheme maybeOf(const QWidget* widget);
  static OrvoTheme of(const QWidget* widget);

 private:
  // Shows `theme` below the scope now (named apart from QWidget::show).
  void present(OrvoTheme theme);

  OrvoTheme from_, target_, shown_;
  QVariantAnimation* animation_ = nullptr;
  int durationMs_ = 200;
};

// Sent to every widget below a theme scope each time the theme it shows changes, and below a media
// scope each time its text scale changes, so painted controls restyle even when the palette and
// the inherited font stay the same.
QEvent::Type orvoThemeChangeEventType();
// Sends that notice to every widget below `scope`.
void orvoNoticeLooksChanged(QWidget* scope);

// Sets the palette and font of stock Qt widgets below `widget` from the theme.
void orvoApplyThemeToWidgets(QWidget* widget, const OrvoThemeData& theme, double textScale = 1.0);
