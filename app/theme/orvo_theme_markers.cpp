#include "app/theme/orvo_theme_markers.h"

#include "app/theme/tamberlo_material.h"

OrvoDreamAreaTheme::OrvoDreamAreaTheme(QString areaId, QWidget* child, QWidget* parent)
    : OrvoScopeWidget(parent), areaId_(std::move(areaId)) {
  setChild(child);
  // The child is shown unchanged; the marker only follows the presentation so it repaints with it.
  orvoWatchTamberloLook(this, [this] { Q_EMIT changed(); });
}

OrvoItalianCraftTheme::OrvoItalianCraftTheme(QString craftId, QWidget* child, QWidget* parent)
    : OrvoScopeWidget(parent), craftId_(std::move(craftId)) {
  setChild(child);
  orvoWatchTamberloLook(this, [this] { Q_EMIT changed(); });
}

namespace {

QColor ItalianBackground(OrvoStates s) {
  return s & OrvoState::disabled ? QColor(0, 0, 0, 0) : QColor::fromRgba(0xFF142239);
}

QColor ItalianOverlay(OrvoStates s) {
  if (s & OrvoState::disabled) return QColor(0, 0, 0, 0);
  if (s & OrvoState::pressed) return QColor::fromRgba(0x33DCC494);
  if (s & OrvoState::focused) return QColor::fromRgba(0x44DCC494);
  if (s & OrvoState::hovered) return QColor::fromRgba(0x24DCC494);
  return QColor(0, 0, 0, 0);
}

std::optional<OrvoBorderSide> ItalianSeam(OrvoStates s) {
  if (s & OrvoState::disabled) return std::nullopt;
  if (s & OrvoState::focused) return OrvoBorderSide{QColor::fromRgba(0xFFDCC494), 1.2};
  return OrvoBorderSide{QColor::fromRgba(0x557D899A), 0.6};
}

// The gold of the finish on its navy fill: the theme's icon ink (the navy action colour of the day
// looks) would vanish there. Disabled, the fill is clear and the theme's own disabled ink applies.
QColor ItalianInk(OrvoStates s) { return s & OrvoState::disabled ? QColor() : QColor::fromRgba(0xFFDCC494); }

OrvoShape ItalianContour(OrvoStates) { return OrvoShape{OrvoCornerRadii::all(14), std::nullopt}; }
}  // namespace

const OrvoButtonStyle& orvoItalianActionFinish() {
  static const OrvoButtonStyle finish = [] {
    OrvoButtonStyle s;
    s.backgroundColor = ItalianBackground;
    s.overlayColor = ItalianOverlay;
    s.side = ItalianSeam;
    s.shape = ItalianContour;
    s.foregroundColor = ItalianInk;
    s.iconColor = ItalianInk;
    return s;
  }();
  return finish;
}
