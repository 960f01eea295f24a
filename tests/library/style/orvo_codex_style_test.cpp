/*
 * Checks how orvoCodexTheme turns a plain theme into a dark one, with the artifacts flag choosing
 * accent and line colours, while a branded theme passes through untouched. Themes are shared
 * pointers, so comparing two of them asks whether they are the same object, not whether they look
 * alike. The last test puts OrvoCodexThemeScope under an OrvoThemeScope and follows a change of
 * flag and of outer theme down to it.
 */
#include <gtest/gtest.h>

#include "app/library/style/orvo_codex_style.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

// Each call makes a new base with two marker colours, which show whether a heading kept the base's
// colour or took one from the codex.
OrvoTheme plainBase() {
  auto base = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::light));
  base->textTheme.headlineSmall.color = QColor::fromRgba(0xFF123456);
  base->textTheme.titleLarge.color = QColor::fromRgba(0xFF654321);
  return base;
}

TEST(OrvoCodexTheme, BrandedThemesComeBackUnchangedWhateverTheFlag) {
  const OrvoTheme branded = OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, true);
  EXPECT_EQ(orvoCodexTheme(branded, false), branded);
  EXPECT_EQ(orvoCodexTheme(branded, true), branded);
}

TEST(OrvoCodexTheme, AccentAndLinesFollowTheArtifactFlag) {
  struct Case {
    bool artifacts;
    QRgb primary;
    QColor outline;
  };
  QColor artifactLine = QColor::fromRgba(0xFF6DA8FF);
  // Both sides are compared through rgba(), which rounds alpha to 8 bits: 0.72 becomes 184 of 255.
  artifactLine.setAlphaF(0.72f);
  const Case cases[] = {{true, 0xFF6DA8FF, artifactLine}, {false, 0xFF8B7BFF, QColor::fromRgba(0xFF445575)}};
  for (const Case& c : cases) {
    const OrvoTheme theme = orvoCodexTheme(plainBase(), c.artifacts);
    EXPECT_EQ(theme->colorScheme.primary.rgba(), c.primary) << c.artifacts;
    EXPECT_EQ(theme->colorScheme.outline.rgba(), c.outline.rgba()) << c.artifacts;
    EXPECT_EQ(theme->dividerColor.rgba(), c.outline.rgba()) << c.artifacts;
    EXPECT_EQ(theme->brightness(), OrvoBrightness::dark);
    EXPECT_EQ(theme->scaffoldBackgroundColor.rgba(), 0xFF090D1Au);
    EXPECT_EQ(theme->colorScheme.secondary.rgba(), 0xFF6DA8FFu);
    EXPECT_EQ(theme->icon.color->rgba(), c.primary);
  }
}

TEST(OrvoCodexTheme, SerifHeadingsKeepTheBaseColourWhileBodyTextTurnsLight) {
  // The base is kept in a variable because reuse goes by object: a second plainBase() would be a
  // different base.
  const OrvoTheme base = plainBase();
  const OrvoTheme theme = orvoCodexTheme(base, false);
  const OrvoTextStyle& headline = theme->textTheme.headlineSmall;
  EXPECT_EQ(headline.color->rgba(), 0xFF123456u);
  EXPECT_EQ(*headline.family, QString::fromLatin1(kOrvoDisplayFamily));
  EXPECT_EQ(*headline.size, 28);
  EXPECT_EQ(*headline.weight, 600);
  EXPECT_DOUBLE_EQ(*headline.height, 1.08);
  EXPECT_EQ(theme->textTheme.titleLarge.color->rgba(), 0xFF654321u);
  EXPECT_EQ(*theme->textTheme.titleLarge.size, 23);
  EXPECT_EQ(theme->textTheme.bodyMedium.color->rgba(), 0xFFF2F5FFu);
  EXPECT_EQ(theme->textTheme.displayLarge.color->rgba(), 0xFFF2F5FFu);
  // The base is a copy's source, never changed.
  EXPECT_EQ(base->brightness(), OrvoBrightness::light);
  EXPECT_FALSE(base->textTheme.headlineSmall.family.has_value() &&
               *base->textTheme.headlineSmall.family == QString::fromLatin1(kOrvoDisplayFamily));
  // One derived theme per base and flag.
  EXPECT_EQ(orvoCodexTheme(base, false), theme);
  EXPECT_NE(orvoCodexTheme(base, true), theme);
}

}  // namespace

namespace {

TEST(OrvoCodexThemeScope, FollowsTheThemeAboveIt) {
  auto* outer = new OrvoThemeScope(plainBase());
  auto* scope = new OrvoCodexThemeScope(new QWidget);
  outer->setChild(scope);
  EXPECT_EQ(scope->theme()->colorScheme.primary.rgba(), 0xFF8B7BFFu);
  EXPECT_EQ(scope->theme()->textTheme.headlineSmall.color->rgba(), 0xFF123456u);
  // The flag can change after the scope is in place, and the theme must follow at once.
  scope->setArtifacts(true);
  EXPECT_EQ(scope->theme()->colorScheme.primary.rgba(), 0xFF6DA8FFu);
  // Under the branded look the scope shows the look's own theme.
  outer->setAnimationDuration(0);
  const OrvoTheme branded = OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::cloudWhite, false);
  // With the duration at 0 the new theme is in force when setTheme returns, so the check needs no
  // wait.
  outer->setTheme(branded);
  EXPECT_EQ(scope->theme(), branded);
  delete outer;
}

}  // namespace
