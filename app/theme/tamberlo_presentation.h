// The branded presentation: visual style and night flag for everything below, the theme for a look,
// and the F9/F10 night keys.
#pragma once

#include <functional>

#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_theme_data.h"

class OrvoTamberloPalette;

enum class OrvoTamberloVisualStyle { royalLinen, cloudWhite };

// "OrvoTamberloVisualStyle." + name; the menu label ("Blue Linen", "Royal Glass"); the options value.
QString orvoTamberloVisualStyleText(OrvoTamberloVisualStyle style);
QString orvoTamberloVisualStyleLabel(OrvoTamberloVisualStyle style);
QString orvoTamberloVisualStyleOption(OrvoTamberloVisualStyle style);

class OrvoTamberloPresentation : public OrvoScopeWidget {
  Q_OBJECT
 public:
  struct Values {
    OrvoTamberloVisualStyle visualStyle = OrvoTamberloVisualStyle::royalLinen;
    std::function<void(OrvoTamberloVisualStyle)> onVisualStyleChanged;  // empty: cannot be changed
    bool night = false;
    std::function<void(bool)> onNightChanged;  // empty: cannot be switched
    bool templeCubeEnabled = false;
    std::function<void(bool)> onTempleCubeChanged;
  };

  explicit OrvoTamberloPresentation(Values values, QWidget* parent = nullptr);

  OrvoTamberloVisualStyle visualStyle() const { return values_.visualStyle; }
  bool night() const { return values_.night; }
  bool templeCubeEnabled() const { return values_.templeCubeEnabled; }
  const Values& values() const { return values_; }
  const OrvoTamberloPalette& palette() const;

  // The owner replaces the values on each rebuild; dependents are told (changed()) every time,
  // since the owner's callbacks are new at each rebuild.
  void setValues(Values values);

  // The nearest scope above `widget`, or null.
  static OrvoTamberloPresentation* maybeOf(const QWidget* widget);
  // The same, but a missing scope is a programming error: throws std::logic_error.
  static OrvoTamberloPresentation* of(const QWidget* widget);

  // The complete theme for a look and night flag (one shared object per look).
  static OrvoTheme themeFor(OrvoTamberloVisualStyle style, bool night);

 private:
  Values values_;
};

// Anywhere in its window, F9 asks for night off and F10 for night on (also on key repeat).
class OrvoTamberloNightShortcuts : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoTamberloNightShortcuts(std::function<void(bool)> onNightChanged, QWidget* parent = nullptr);
  ~OrvoTamberloNightShortcuts() override;
  void setOnNightChanged(std::function<void(bool)> onNightChanged) { onNightChanged_ = std::move(onNightChanged); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void(bool)> onNightChanged_;
};
