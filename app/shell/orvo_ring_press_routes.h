// The pure half of the home's route layer: which route ids may be opened at all, the parsers of
// the id families, and the table that tells the home which opener an id goes to. The home turns
// a route into an opened page (real_orvo_home_routes.h); nothing here touches a widget.
#pragma once

#include <QtCore/QString>
#include <optional>

#include "app/common/orvo_error.h"
#include "app/ports/orvo_route_ids.h"

// The parsers: the value whose formed id ("os/" + slug, "boost/" + slug, ...) equals `id` exactly.
std::optional<OrvoNativeProgram> orvoRingNativeProgram(const QString& id);
std::optional<OrvoNativeBoostRoute> orvoRingBoostRoute(const QString& id);
std::optional<OrvoNativeTrinityRoute> orvoRingTrinitySystemRoute(const QString& id);
std::optional<OrvoChurchSection> orvoRingChurchSection(const QString& id);
std::optional<OrvoSocialSection> orvoRingSocialSection(const QString& id);
std::optional<OrvoSocialDestination> orvoRingSocialDestination(const QString& id);
std::optional<GameKind> orvoRingGameKind(const QString& id);

// True only for the enabled destinations of the launcher catalog that the home can open.
bool orvoRealHomeSupportsRingDestination(const QString& id);

// The failure of an id the home cannot open: "Ring Press destination "<id>" has no Linux route."
OrvoStateError orvoRingPressNoRouteError(const QString& id);

// What a non-home route id opens.
enum class OrvoRingAction {
  quenmar,             // the community hub on its home section
  university,          // the university page
  trinityPaint,
  nativeProgram,       // `program`
  boostRoute,          // `boostRoute` (none with `ministry`)
  trinitySystemRoute,  // `trinityRoute`
  church,              // `churchSection`, none for the default section
  socialSection,       // the community hub on `socialSection`
  onlineDestination,   // `socialDestination`
  game,                // `game`
  templeSuite,
  gamesMenu,
  phone,               // `messages` picks the messages destination
  voiceRecorder,
  rememberThatVerse,
  livingBible,
  sound,
  systemSounds,
  nativeOsHub,
  trinityBoost,
  darirarOdad,
  trinityShop,  // `shopTab`
  templeChef,
  codex,
  meditation,
  liteBible,
  zurevReader,
  altar,
  peaks,
  throneRoom,
  navigatorLibrary,
  deviDivi,
  tavrenta,
  radio,
  rewards,
  store,
  inventory,
  desktop,
  flashlight,
  trinitySnap,
  video,
  fitness,
  files,
  orbs,
  apps,
  calculator,
  terminal,
  mediaPlayer,
  youtube,
  nothing,  // accepted ids that open nothing
  home,     // the home's own ids ("home", "home/<persona>"): only orvoRingPressRouteFor answers it
};

struct OrvoRingRoute {
  OrvoRingAction action = OrvoRingAction::nothing;
  std::optional<OrvoNativeProgram> program;
  std::optional<OrvoNativeBoostRoute> boostRoute;
  bool ministry = false;
  std::optional<OrvoNativeTrinityRoute> trinityRoute;
  std::optional<OrvoChurchSection> churchSection;
  std::optional<OrvoSocialSection> socialSection;
  std::optional<OrvoSocialDestination> socialDestination;
  std::optional<GameKind> game;
  std::optional<TrinityShopTab> shopTab;
  bool messages = false;
};

// The route of a non-home id: the parsers first (native program, Boost tool, Zizerod system
// surface, Church section, community section, community destination, game), then the fixed ids.
// Knows more ids than the support check admits; none for an id it does not know (and for the
// home's own ids, which the home handles itself).
std::optional<OrvoRingRoute> orvoRingRouteFor(const QString& id);

// The one reading of a launcher id: none unless the catalog offers it enabled and the home can
// open it; the home's own ids answer `home`, every other id its orvoRingRouteFor route.
std::optional<OrvoRingRoute> orvoRingPressRouteFor(const QString& id);
