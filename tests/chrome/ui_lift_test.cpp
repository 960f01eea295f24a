#include <gtest/gtest.h>

#include "app/chrome/orvo_ui_lift_100.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

std::shared_ptr<OrvoThemeData> baseTheme() {
  return std::make_shared<OrvoThemeData>(*OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false));
}

TEST(UiLift, SameInputObjectGivesTheIdenticalRefinedThemeAndTheBaseIsUnchanged) {
  const auto base = OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, true);
  const auto first = OrvoUiLift100::apply(base);
  EXPECT_EQ(OrvoUiLift100::apply(base), first);
  EXPECT_NE(first, base);
  EXPECT_FALSE(base->tooltip.waitDurationMs.has_value());
  // An equal copy is another object and gets its own refinement.
  const OrvoTheme copy = std::make_shared<const OrvoThemeData>(*base);
  EXPECT_NE(OrvoUiLift100::apply(copy), first);
  // The refinement goes with its base.
  std::weak_ptr<const OrvoThemeData> refined;
  {
    const OrvoTheme temporary = std::make_shared<const OrvoThemeData>(*base);
    refined = OrvoUiLift100::apply(temporary);
    EXPECT_FALSE(refined.expired());
  }
  EXPECT_TRUE(refined.expired());
}

TEST(UiLift, BarriersUseTheScrimOrBlack) {
  auto base = baseTheme();
  base->colorScheme.scrim.reset();
  const auto refined = OrvoUiLift100::apply(base);
  EXPECT_EQ(refined->dialog.barrierColor->rgba(), qRgba(0, 0, 0, 158));
  EXPECT_EQ(refined->bottomSheet.modalBarrierColor->rgba(), qRgba(0, 0, 0, 158));
  base = baseTheme();
  base->colorScheme.scrim = QColor(10, 20, 30);
  EXPECT_EQ(OrvoUiLift100::apply(base)->dialog.barrierColor->rgba(), qRgba(10, 20, 30, 158));
}

TEST(UiLift, StateResolversDecideInOrder) {
  auto base = baseTheme();
  base->colorScheme.surface = QColor(255, 255, 255);
  base->colorScheme.onSurface = QColor(0, 0, 0);
  base->colorScheme.error = QColor(200, 0, 0);
  const QColor darkPrimary(20, 30, 120), lightPrimary(250, 240, 150);
  const QColor muted = orvoLerpColor(QColor(0, 0, 0), QColor(255, 255, 255), 0.28);
  const QColor hairline = orvoLerpColor(QColor(255, 255, 255), QColor(0, 0, 0), 0.22);
  const QColor disabledFill = orvoLerpColor(QColor(255, 255, 255), QColor(0, 0, 0), 0.08);
  struct Row { QColor primary; OrvoStates states; QColor fill, check; OrvoBorderSide side; };
  const Row rows[] = {
      {darkPrimary, OrvoState::disabled | OrvoState::selected, disabledFill, muted, {hairline, 1.4}},
      {darkPrimary, OrvoState::selected, darkPrimary, QColor(255, 255, 255), {darkPrimary, 1.4}},
      {lightPrimary, OrvoState::selected, lightPrimary, QColor(0, 0, 0), {lightPrimary, 1.4}},
      {darkPrimary, OrvoState::focused, QColor(255, 255, 255), QColor(0, 0, 0), {darkPrimary, 2.0}},
      {darkPrimary, {}, QColor(255, 255, 255), QColor(0, 0, 0), {muted, 1.4}},
      {darkPrimary, OrvoState::error | OrvoState::selected, QColor(200, 0, 0), QColor(255, 255, 255), {QColor(200, 0, 0), 1.4}},
  };
  for (const auto& row : rows) {
    base->colorScheme.primary = row.primary;
    const OrvoTheme theme = std::make_shared<const OrvoThemeData>(*base);
    const auto refined = OrvoUiLift100::apply(theme);
    EXPECT_EQ((*refined->checkbox.fillColor)(row.states), row.fill);
    EXPECT_EQ((*refined->checkbox.checkColor)(row.states), row.check);
    EXPECT_EQ((*refined->checkbox.side)(row.states), row.side);
    EXPECT_EQ((*refined->chip.side)(row.states), row.side);
  }
  const auto refined = OrvoUiLift100::apply(std::make_shared<const OrvoThemeData>(*base));
  const QColor primary = base->colorScheme.primary;
  EXPECT_EQ((*refined->checkbox.overlayColor)(OrvoState::pressed | OrvoState::focused), orvoWithOpacity(primary, 0.18));
  EXPECT_EQ((*refined->checkbox.overlayColor)(OrvoState::hovered | OrvoState::error), orvoWithOpacity(QColor(200, 0, 0), 0.08));
  EXPECT_EQ((*refined->checkbox.overlayColor)(OrvoState::disabled | OrvoState::pressed).alpha(), 0);
  EXPECT_EQ((*refined->radio.fillColor)(OrvoState::disabled | OrvoState::selected), hairline);
  EXPECT_EQ(*(*refined->popupMenu.labelTextStyle)(OrvoState::focused).weight, 600);
  EXPECT_EQ(*(*refined->popupMenu.labelTextStyle)({}).weight, 500);
  EXPECT_EQ(*(*refined->inputDecoration.floatingLabelStyle)(OrvoState::error).color, QColor(200, 0, 0));
  EXPECT_EQ(*(*refined->inputDecoration.labelStyle)(OrvoState::disabled).color, muted);
}

TEST(UiLift, ComponentThemesKeepWhatTheyDoNotSet) {
  const auto base = OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::cloudWhite, false);
  const auto refined = OrvoUiLift100::apply(base);
  EXPECT_EQ(refined->inputDecoration.fillColor, base->inputDecoration.fillColor);
  EXPECT_EQ(*refined->inputDecoration.contentPadding, OrvoInsets::symmetric(18, 16));
  EXPECT_EQ(refined->dialog.titleTextStyle->family, base->textTheme.titleLarge.family);
  EXPECT_EQ(*refined->tooltip.waitDurationMs, 550);
  EXPECT_EQ(*refined->tooltip.showDurationMs, 5000);
  EXPECT_EQ(*refined->snackBar.actionOverflowThreshold, 0.22);
  EXPECT_EQ(refined->chip.selectedColor, orvoLerpColor(base->colorScheme.surface, base->colorScheme.primary, 0.14));
  EXPECT_EQ(refined->appBar.backgroundColor, base->appBar.backgroundColor);
  EXPECT_NE(refined->extension("OrvoTamberloThemeData"), nullptr);
}

}  // namespace
