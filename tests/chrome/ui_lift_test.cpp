/*
 * Checks the refinement laid over a base theme: that it is one object per base object, that its
 * state-dependent colours are chosen in a fixed order, and that values it does not set come
 * through from the base. The plain tests build a base theme, apply the refinement and read fields
 * or call resolvers on the result. The parameterised test goes further: it shows real input fields
 * in a window and measures the contrast of what was painted. Since a refinement is tied to the
 * identity of its base, a test that edits a base after applying it must pass a new object to see
 * the edit.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QBoxLayout>

#include "app/chrome/orvo_ui_lift_100.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_test_looks.h"

namespace {

// A mutable copy, so that tests can overwrite colours without touching the theme the presentation
// returned. Passing false picks the day side.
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
    // A weak pointer does not own the theme, so something else must hold it while its base lives.
    // A cache that owned the base, or a cached refinement that pointed back to it strongly, would
    // keep both alive and fail the check after the block.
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
  // A new object is needed here: applying to the earlier one again would return the refinement
  // already made for it, with the black barrier.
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
  // Expected mixes, based on pure black and white so that they are easy to check: 0.28 of the way
  // from black gives a grey near 71, 0.22 down from white one near 199, and 0.08 one near 235.
  const QColor muted = orvoLerpColor(QColor(0, 0, 0), QColor(255, 255, 255), 0.28);
  const QColor hairline = orvoLerpColor(QColor(255, 255, 255), QColor(0, 0, 0), 0.22);
  const QColor disabledFill = orvoLerpColor(QColor(255, 255, 255), QColor(0, 0, 0), 0.08);
  struct Row { QColor primary; OrvoStates states; QColor fill, check; OrvoBorderSide side; };
  // The rows pin the priority: disabled wins over selected, and so does error. The check mark
  // contrasts with the fill, white on the dark primary and black on the light one. Focus alone
  // widens the side from 1.4 to 2.0 and leaves the box unfilled.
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
    // Each row applies a fresh copy because base is edited in place; applying base itself would
    // return the first row's refinement for the later rows too.
    const OrvoTheme theme = std::make_shared<const OrvoThemeData>(*base);
    const auto refined = OrvoUiLift100::apply(theme);
    EXPECT_EQ((*refined->checkbox.fillColor)(row.states), row.fill);
    EXPECT_EQ((*refined->checkbox.checkColor)(row.states), row.check);
    EXPECT_EQ((*refined->checkbox.side)(row.states), row.side);
    EXPECT_EQ((*refined->chip.side)(row.states), row.side);
  }
  // The loop left the dark primary of its last row in base, so the overlays below are expected in
  // that colour.
  const auto refined = OrvoUiLift100::apply(std::make_shared<const OrvoThemeData>(*base));
  const QColor primary = base->colorScheme.primary;
  EXPECT_EQ((*refined->checkbox.overlayColor)(OrvoState::pressed | OrvoState::focused), orvoWithOpacity(primary, 0.18));
  EXPECT_EQ((*refined->checkbox.overlayColor)(OrvoState::hovered | OrvoState::error), orvoWithOpacity(QColor(200, 0, 0), 0.08));
  EXPECT_EQ((*refined->checkbox.overlayColor)(OrvoState::disabled | OrvoState::pressed).alpha(), 0);
  EXPECT_EQ((*refined->radio.fillColor)(OrvoState::disabled | OrvoState::selected), hairline);
  EXPECT_EQ(*(*refined->popupMenu.labelTextStyle)(OrvoState::focused).weight, 600);
  EXPECT_EQ(*(*refined->popupMenu.labelTextStyle)({}).weight, 500);
  EXPECT_EQ(*(*refined->inputDecoration.floatingLabelStyle)(OrvoState::error).color, QColor(200, 0, 0));
  EXPECT_EQ(*(*refined->inputDecoration.labelStyle)(OrvoState::disabled).color,
            orvoLerpColor(QColor(0, 0, 0), QColor(255, 255, 255), 0.62));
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

// A field that takes no input shows it: its label fades well below the ink of one that does, in
// every look and after the look changes under it. (The lifted theme's muted ink reads almost like
// the enabled label, so a signed-out form looked ready to type in.)
class LiftedFieldInk : public ::testing::TestWithParam<orvo::test::Look> {};

TEST_P(LiftedFieldInk, DisabledFieldsLookDisabled) {
  const orvo::test::Look& look = GetParam();
  const auto themeOf = [](const orvo::test::Look& l) {
    return OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(l.style, l.night));
  };
  // Built and disabled under the other side of the day, then shown in this look.
  auto* scope = new OrvoThemeScope(themeOf({look.name, look.style, !look.night}));
  // With no animation the new theme takes hold at once; otherwise the single round of events below
  // could leave a colour midway to be measured.
  scope->setAnimationDuration(0);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  struct Row {
    const char* name;
    OrvoInputFrame* field;
    bool enabled;
  };
  const auto dropdown = [](const QString& label) {
    auto* box = new OrvoDropdown(label);
    box->setItems({QStringLiteral("About 25 miles")});
    box->setCurrentIndex(0);
    return box;
  };
  const Row rows[] = {
      {"text field", new OrvoTextField(QStringLiteral("ZIP code")), true},
      {"disabled text field", new OrvoTextField(QStringLiteral("ZIP code")), false},
      {"drop-down", dropdown(QStringLiteral("Distance")), true},
      {"disabled drop-down", dropdown(QStringLiteral("Distance")), false},
  };
  // Fields are disabled before the window is shown and rethemed, so the later theme change has to
  // reach a field that is already disabled.
  for (const Row& row : rows) {
    row.field->setEnabled(row.enabled);
    column->addWidget(row.field);
  }
  column->addStretch(1);
  scope->setChild(page);
  std::unique_ptr<QWidget> window(scope);
  window->resize(420, 400);
  window->show();
  scope->setTheme(themeOf(look));
  QCoreApplication::processEvents();
  double live = 0;
  for (const Row& row : rows) {
    // Inside the border: the label (and a drop-down's value) on the field's fill.
    const QRect inside = row.field->boxRect().toAlignedRect().adjusted(8, 6, -8, -6);
    const orvo::test::InkReading reading = orvo::test::readInkOf(window.get(), row.field, inside);
    const std::string seen = std::string(row.name) + ": " + orvo::test::describe(reading).toStdString();
    if (row.enabled) {
      EXPECT_GE(reading.ratio, 4.5) << seen;
      live = reading.ratio;
      continue;
    }
    // Each disabled field follows its enabled twin.
    EXPECT_LE(reading.ratio, 3.5) << seen;
    // Both limits apply: with an enabled ratio of 9 the disabled one may reach 3, while at 12 the
    // fixed cap of 3.5 is tighter than the 4 allowed here.
    EXPECT_LE(reading.ratio * 3, live) << seen;
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, LiftedFieldInk, ::testing::ValuesIn(orvo::test::kLooks));

}  // namespace
