// Platform settings Qt does not report (reduce motion, high contrast, disable animations, live-region
// announcements) and the app lifecycle, from one source: defaults from the desktop, settable in tests.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <memory>
#include <optional>

#include "app/toolkit/orvo_scope.h"

class QDBusConnection;

enum class OrvoLifecycleState { resumed, inactive, hidden, paused, detached };

// What the desktop says about animations and contrast; none where it says nothing.
class OrvoDesktopSettings : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual std::optional<bool> animationsEnabled() const = 0;
  virtual std::optional<bool> highContrast() const = 0;

 Q_SIGNALS:
  void changed();
};

// The freedesktop settings portal on `bus`, read without blocking and followed as it changes.
// Without a bus or a portal it says nothing.
std::unique_ptr<OrvoDesktopSettings> orvoPortalDesktopSettings(const QDBusConnection& bus);

class OrvoPlatformSettings : public QObject {
  Q_OBJECT
 public:
  // The one source of the running program: the desktop's settings from the session bus's portal.
  static OrvoPlatformSettings& instance();
  // Settings that follow `desktop` (none: every setting stays off until set).
  explicit OrvoPlatformSettings(std::unique_ptr<OrvoDesktopSettings> desktop = nullptr);
  ~OrvoPlatformSettings() override;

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
  void followDesktop();
  std::unique_ptr<OrvoDesktopSettings> desktop_;
  bool reduceMotion_ = false;
  bool highContrast_ = false;
  bool disableAnimations_ = false;
  OrvoLifecycleState lifecycle_ = OrvoLifecycleState::resumed;
};

// The platform settings as the pages below see them: disable-animations and high contrast (both
// following the platform settings) and the linear text scale.
class OrvoMediaScope : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoMediaScope(QWidget* parent = nullptr);
  explicit OrvoMediaScope(OrvoPlatformSettings* settings, QWidget* parent = nullptr);

  double textScale() const { return textScale_; }
  void setTextScale(double scale);
  bool disableAnimations() const { return disableAnimations_; }
  bool highContrast() const { return highContrast_; }

  static OrvoMediaScope* maybeOf(const QWidget* widget);
  // 1.0 without a scope.
  static double textScaleOf(const QWidget* widget);
  // false without a scope.
  static bool disableAnimationsOf(const QWidget* widget);
  // false without a scope.
  static bool highContrastOf(const QWidget* widget);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyFont();
  void watchTheme();
  void followSettings();
  QPointer<OrvoPlatformSettings> settings_;
  QPointer<QObject> watched_;
  double textScale_ = 1.0;
  bool disableAnimations_ = false;
  bool highContrast_ = false;
};

struct OrvoTextStyle;
class QFont;
// The font for a text style at `widget`, with the text scale in force there; what the style leaves
// unset reads as the widget's font has it, so its metrics match what a painter there draws.
QFont orvoFontFor(const QWidget* widget, const OrvoTextStyle& style);
