/*
 * Checks the colour palettes against one table of expected values, then the free functions that
 * look a colour up from a widget. Each table row ties a role's palette member and accessor to its
 * four expected colours, and each look names the column that holds its own, so one pair of loops
 * covers both styles by day and by night. The second test takes the presentation scope away: with
 * no scope above the widget the caller's fallback comes back, and with just a theme scope the
 * palette is still found.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>

#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"

namespace {

using Style = OrvoTamberloVisualStyle;
using Accessor = QColor (*)(const QWidget*, const QColor&);

// Member pointers let the loop pick a role without a branch per colour. The colours are QRgb
// values with alpha in the first byte, so 0xFF101A16 is opaque.
struct RoleRow {
  const char* name;
  QColor OrvoTamberloPalette::*role;
  Accessor accessor;  // null for frameBackground, which has none
  QRgb linenDay, linenNight, glassDay, glassNight;
};

const RoleRow kRoles[] = {
    {"background", &OrvoTamberloPalette::background, orvoCommunityBackground, 0xFFF0EBDD, 0xFF101A16, 0xFFEAF2FA, 0xFF141E28},
    {"surface", &OrvoTamberloPalette::surface, orvoCommunitySurface, 0xFFFFFCF3, 0xFF18231E, 0xFFFFFFFF, 0xFF1C2835},
    {"panel", &OrvoTamberloPalette::panel, orvoCommunityPanel, 0xFFFAF6EA, 0xFF1F2D26, 0xFFF6FAFF, 0xFF202E3C},
    {"primary", &OrvoTamberloPalette::primary, orvoCommunityPrimary, 0xFF173F99, 0xFF34588C, 0xFF1F5898, 0xFF345D8B},
    {"action", &OrvoTamberloPalette::action, orvoCommunityAction, 0xFF173F99, 0xFFD1B783, 0xFF1F5898, 0xFF94BCE6},
    {"onPrimary", &OrvoTamberloPalette::onPrimary, orvoCommunityOnPrimary, 0xFFFFFFFF, 0xFFF3EEDF, 0xFFFFFFFF, 0xFFF4F7FC},
    {"ink", &OrvoTamberloPalette::ink, orvoCommunityInk, 0xFF17294B, 0xFFECECE0, 0xFF142C4D, 0xFFE5EEF8},
    {"muted", &OrvoTamberloPalette::muted, orvoCommunityMuted, 0xFF666858, 0xFFB2BCB1, 0xFF576C82, 0xFFB2C0CF},
    {"border", &OrvoTamberloPalette::border, orvoCommunityBorder, 0xFFD8CBAA, 0xFF3E493B, 0xFFCDDEEF, 0xFF384A5D},
    {"accent", &OrvoTamberloPalette::accent, orvoCommunityAccent, 0xFF967029, 0xFFD1B783, 0xFF3F78B1, 0xFF94BCE6},
    {"softAccent", &OrvoTamberloPalette::softAccent, orvoCommunitySoftAccent, 0xFFECE2C7, 0xFF344234, 0xFFDDECFB, 0xFF2D4357},
    {"scriptureSurface", &OrvoTamberloPalette::scriptureSurface, orvoCommunityScriptureSurface, 0xFFFFFBEE, 0xFF1C2720, 0xFFF8FBFF, 0xFF1B2833},
    {"frameBackground", &OrvoTamberloPalette::frameBackground, nullptr, 0xFFF9F5E8, 0xFF161E1A, 0xFFF8FBFF, 0xFF17232E},
    {"topbar", &OrvoTamberloPalette::topbar, orvoCommunityTopbar, 0xFF173F99, 0xFF1B2B22, 0xFFF8FBFF, 0xFF182532},
};

// Picks a table column as data: cloudWhite by night points at glassNight, so the background row
// then yields 0xFF141E28.
struct Look {
  Style style;
  bool night;
  QRgb RoleRow::*expected;
};
const Look kLooks[] = {{Style::royalLinen, false, &RoleRow::linenDay},
                       {Style::royalLinen, true, &RoleRow::linenNight},
                       {Style::cloudWhite, false, &RoleRow::glassDay},
                       {Style::cloudWhite, true, &RoleRow::glassNight}};

TEST(Palettes, FourteenRolesOfEachLookAndTheAccessorsUnderAScope) {
  // No table row holds this colour, so an accessor that missed the palette shows up as a mismatch.
  const QColor fallback(1, 2, 3);
  for (const auto& look : kLooks) {
    const auto& palette = OrvoTamberloPalette::of(look.style, look.night);
    OrvoTamberloPresentation scope({.visualStyle = look.style, .night = look.night});
    auto* child = new QLabel;
    scope.setChild(child);
    // Compares addresses: the scope must hand out the palette object itself, not an equal copy.
    EXPECT_EQ(&scope.palette(), &palette);
    for (const auto& row : kRoles) {
      // The dot binds tighter than .*, so this reads from row the column that look.expected points
      // to.
      const QColor expected = QColor::fromRgba(row.*look.expected);
      EXPECT_EQ((palette.*row.role).rgba(), expected.rgba()) << row.name << " night=" << look.night;
      if (row.accessor) {
        EXPECT_EQ(row.accessor(child, fallback).rgba(), expected.rgba()) << row.name;
      }
    }
  }
}

TEST(CommunityAccessors, FallbackWithoutALookAndThemeExtensionWithoutAScope) {
  const QColor fallback(1, 2, 3);
  QLabel alone;
  EXPECT_EQ(orvoCommunityPalette(&alone), nullptr);
  for (const auto& row : kRoles)
    if (row.accessor) {
      EXPECT_EQ(row.accessor(&alone, fallback), fallback) << row.name;
    }
  EXPECT_EQ(orvoCommunityHeaderInk(&alone, fallback), fallback);

  struct HeaderRow { Style style; bool night; QRgb ink; };
  // The two royalLinen values are that palette's onPrimary while the cloudWhite ones are its ink,
  // so the header ink cannot be read from one fixed palette role.
  const HeaderRow rows[] = {{Style::royalLinen, false, 0xFFFFFFFF}, {Style::royalLinen, true, 0xFFF3EEDF},
                            {Style::cloudWhite, false, 0xFF142C4D}, {Style::cloudWhite, true, 0xFFE5EEF8}};
  for (const auto& row : rows) {
    OrvoThemeScope themed(OrvoTamberloPresentation::themeFor(row.style, row.night));
    auto* child = new QLabel;
    themed.setChild(child);
    EXPECT_EQ(orvoCommunityHeaderInk(child, fallback).rgba(), row.ink);
    // There is no presentation scope here, so the palette can come from the theme alone.
    EXPECT_EQ(orvoCommunityPrimary(child, fallback), OrvoTamberloPalette::of(row.style, row.night).primary);
  }

  // A page theme whose app bars set no foreground: the palette's ink.
  auto page = std::make_shared<OrvoThemeData>(*OrvoTamberloPresentation::themeFor(Style::royalLinen, true));
  // Before the reset this look gives 0xFFF3EEDF, after it the ink 0xFFECECE0, so the two sources
  // can be told apart. The reset works on a copy because themeFor returns a shared object.
  page->appBar.foregroundColor.reset();
  OrvoThemeScope themed(page);
  auto* child = new QLabel;
  themed.setChild(child);
  EXPECT_EQ(orvoCommunityHeaderInk(child, fallback), OrvoTamberloPalette::of(Style::royalLinen, true).ink);
}

}  // namespace
