// Platform settings Qt does not report (reduce motion, high contrast, disable animations, live-region
// announcements) and the app lifecycle, from one source: defaults from the desktop, settable in tests.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include "app/toolkit/orvo_scope.h"

enum class OrvoLifecycleState { resumed, inactive, hidden, paused, detached };

class OrvoPlatformSettings : public QObject {
  Q_OBJECT
 public:
  // The one source of the running program.
  static OrvoPlatformSettings& instance();

  bool reduceMotion() const { return reduceMotion_; }
  bool highContrast() const { return highContrast_; }
  bool disableAnimations() const { return disableAnimations_; }
  OrvoLifecycleState lifecycleState() const { return lifecycle_; }

  void setReduceMotion(bool on);
  void setHighContrast(bool on);
  void setDisableAnimations(bool on);
  void setLifecycleState(OrvoLifecycleState state);

  // Asks assistive technology to read `text` out; also emitted as announced() for listeners.
  void announce(const QString& text);

 Q_SIGNALS:
  void settingsChanged();
  void lifecycleStateChanged(OrvoLifecycleState state);
  void announced(const QString& text);

 private:
  OrvoPlatformSettings();
  bool reduceMotion_ = false;
  bool highContrast_ = false;
  bool disableAnimations_ = false;
  OrvoLifecycleState lifecycle_ = OrvoLifecycleState::resumed;
};

// The platform settings as the pages below see them: disable-animations and the linear text scale.
class OrvoMediaScope : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoMediaScope(QWidget* parent = nullptr);

  double textScale() const { return textScale_; }
  void setTextScale(double scale);
  bool disableAnimations() const { return disableAnimations_; }
  void setDisableAnimations(bool on);

  static OrvoMediaScope* maybeOf(const QWidget* widget);
  // 1.0 without a scope.
  static double textScaleOf(const QWidget* widget);
  // false without a scope.
  static bool disableAnimationsOf(const QWidget* widget);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyFont();
  void watchTheme();
  QPointer<QObject> watched_;
  double textScale_ = 1.0;
  bool disableAnimations_ = false;
};

struct OrvoTextStyle;
class QFont;
// The font for a text style at `widget`, with the text scale in force there.
QFont orvoFontFor(const QWidget* widget, const OrvoTextStyle& style);
