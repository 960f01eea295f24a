/*
 * Turns a route id into an OrvoRingRoute, which names an action and carries the value that action
 * needs. A launcher id enters through orvoRingPressRouteFor, which asks the catalog first, answers
 * the home's own ids and hands the rest to orvoRingRouteFor. That one tries a parser per id family
 * and falls back to an exact lookup in a fixed table. An empty optional means there is no route,
 * while the action `nothing` is a real route that opens nothing. The fixed table is the only state
 * kept here, built on first use and then only read.
 */
#include "app/shell/orvo_ring_press_routes.h"

#include <QtCore/QHash>

#include "app/shell/orvo_ring_press_catalog.h"

namespace {

// Walks the values in declaration order and answers the first whose formed id equals `id`.
template <typename Enum, typename Text>
std::optional<Enum> parse(const QString& id, QLatin1String prefix, const QList<Enum>& values, Text text) {
  if (!id.startsWith(prefix)) return std::nullopt;
  // The view reads the characters of `id` without copying them, which works because `id` outlives
  // the call. For "social/section/" the first 15 characters are dropped.
  const QStringView rest = QStringView(id).mid(prefix.size());
  for (const Enum value : values) {
    // The whole remainder must match, case included, so a longer id that merely begins with a
    // known name is refused.
    if (rest == text(value)) return value;
  }
  return std::nullopt;
}

bool isHomeId(const QString& id) {
  return id == QLatin1String("home") || id == QLatin1String("home/jesus") || id == QLatin1String("home/word") ||
         id == QLatin1String("home/god");
}

OrvoRingRoute routeOf(OrvoRingAction action) {
  OrvoRingRoute route;
  route.action = action;
  return route;
}

OrvoRingRoute shop(TrinityShopTab tab) {
  OrvoRingRoute route = routeOf(OrvoRingAction::trinityShop);
  route.shopTab = tab;
  return route;
}

const QHash<QString, OrvoRingRoute>& fixedRoutes() {
  using A = OrvoRingAction;
  // Filled by the lambda on the first call, and C++ guarantees that this happens once even with
  // several threads. The returned reference stays good for later calls because nothing replaces
  // the table.
  static const QHash<QString, OrvoRingRoute> routes = [] {
    QHash<QString, OrvoRingRoute> table;
    const auto set = [&table](const char* id, OrvoRingRoute route) { table.insert(QString::fromLatin1(id), route); };
    set("navigation/temple", routeOf(A::templeSuite));
    set("games/menu", routeOf(A::gamesMenu));
    OrvoRingRoute messages = routeOf(A::phone);
    messages.messages = true;
    set("utility/messages", messages);
    set("utility/voice-recorder", routeOf(A::voiceRecorder));
    set("faith/remember-that-verse", routeOf(A::rememberThatVerse));
    set("games/living-bible", routeOf(A::livingBible));
    // Here the action boostRoute comes with an empty `boostRoute` field, so a reader must look at
    // `ministry` before taking a value out of that optional.
    OrvoRingRoute ministry = routeOf(A::boostRoute);
    ministry.ministry = true;
    set("boost/ministry", ministry);
    set("system/sound", routeOf(A::sound));
    set("system/system-sounds", routeOf(A::systemSounds));
    set("os/hub", routeOf(A::nativeOsHub));
    set("trinity/boost", routeOf(A::trinityBoost));
    set("trinity/tube", routeOf(A::darirarOdad));
    set("trinity/shop", shop(TrinityShopTab::products));
    set("trinity/shop/products", shop(TrinityShopTab::products));
    set("trinity/shop/recommendations", shop(TrinityShopTab::recommendations));
    set("trinity/shop/walmart", shop(TrinityShopTab::walmart));
    set("trinity/friend/chef", routeOf(A::templeChef));
    set("codex", routeOf(A::codex));
    set("faith/meditation", routeOf(A::meditation));
    set("faith/prayer", routeOf(A::meditation));
    set("faith/bible", routeOf(A::liteBible));
    set("faith/zurev", routeOf(A::zurevReader));
    set("faith/church", routeOf(A::church));
    set("faith/altar", routeOf(A::altar));
    set("faith/peaks", routeOf(A::peaks));
    set("faith/throne-room", routeOf(A::throneRoom));
    set("faith/navigator", routeOf(A::navigatorLibrary));
    set("media/devidivi", routeOf(A::deviDivi));
    set("markets/tavrenta", routeOf(A::tavrenta));
    set("media/radio", routeOf(A::radio));
    set("rewards/portal", routeOf(A::rewards));
    set("rewards/store", routeOf(A::store));
    set("rewards/inventory", routeOf(A::inventory));
    set("rewards/offer", routeOf(A::inventory));
    set("utility/phone", routeOf(A::phone));
    set("utility/desktop", routeOf(A::desktop));
    set("utility/flashlight", routeOf(A::flashlight));
    set("utility/trinity-snap", routeOf(A::trinitySnap));
    set("utility/video", routeOf(A::video));
    set("utility/fitness", routeOf(A::fitness));
    set("utility/files", routeOf(A::files));
    set("utility/orbs", routeOf(A::orbs));
    set("utility/apps", routeOf(A::apps));
    set("utility/calculator", routeOf(A::calculator));
    set("utility/terminal", routeOf(A::terminal));
    set("utility/media-player", routeOf(A::mediaPlayer));
    set("utility/youtube", routeOf(A::youtube));
    // An entry with `nothing` is still a value, so the support check answers true for such an id
    // when the catalog has it enabled. Leaving it out of the table would turn it into an unknown
    // id.
    for (const char* id : {"utility/orvo-browser", "trinity/portal", "trinity/chat/device", "trinity/chat/assistant",
                           "trinity/chat/internet", "trinity/chat/conqueror", "trinity/friend/redovariv",
                           "trinity/friend/vivor", "trinity/friend/razud", "trinity/friend/dizid",
                           "trinity/friend/bible", "system/settings"}) {
      set(id, routeOf(A::nothing));
    }
    return table;
  }();
  return routes;
}

}  // namespace

std::optional<OrvoNativeProgram> orvoRingNativeProgram(const QString& id) {
  return parse(id, QLatin1String("os/"), orvoNativePrograms(),
               [](OrvoNativeProgram p) { return orvoNativeProgramInfo(p).slug; });
}
std::optional<OrvoNativeBoostRoute> orvoRingBoostRoute(const QString& id) {
  return parse(id, QLatin1String("boost/"), orvoNativeBoostRoutes(), orvoNativeBoostRouteSlug);
}
std::optional<OrvoNativeTrinityRoute> orvoRingTrinitySystemRoute(const QString& id) {
  return parse(id, QLatin1String("trinity/system/"), orvoNativeTrinityRoutes(), orvoNativeTrinityRouteName);
}
std::optional<OrvoChurchSection> orvoRingChurchSection(const QString& id) {
  return parse(id, QLatin1String("church/"), orvoChurchSections(), [](OrvoChurchSection v) { return orvoValueName(v); });
}
std::optional<OrvoSocialSection> orvoRingSocialSection(const QString& id) {
  return parse(id, QLatin1String("social/section/"), orvoSocialSections(),
               [](OrvoSocialSection v) { return orvoValueName(v); });
}
// This prefix also fits ids of the "social/section/" family. orvoRingRouteFor asks
// orvoRingSocialSection first, so a known section never gets this far.
std::optional<OrvoSocialDestination> orvoRingSocialDestination(const QString& id) {
  return parse(id, QLatin1String("social/"), orvoSocialDestinations(),
               [](OrvoSocialDestination v) { return orvoValueName(v); });
}
std::optional<GameKind> orvoRingGameKind(const QString& id) {
  return parse(id, QLatin1String("games/"), orvoGameKinds(), [](GameKind v) { return orvoValueName(v); });
}

// Goes through the same function that yields the route, so the check and the routing cannot
// disagree.
bool orvoRealHomeSupportsRingDestination(const QString& id) { return orvoRingPressRouteFor(id).has_value(); }

std::optional<OrvoRingRoute> orvoRingPressRouteFor(const QString& id) {
  const OrvoRingPressDestination* destination = OrvoRingPressCatalog::find(id);
  // The null test has to stand first, as find() answers null for an id that is not in the catalog.
  // Disabled entries, such as the group headers, are turned away by the second test.
  if (!destination || !destination->enabled) return std::nullopt;
  // Must come before the general lookup, which has no entry for the home's ids and would answer
  // none.
  if (isHomeId(id)) return routeOf(OrvoRingAction::home);
  return orvoRingRouteFor(id);
}

OrvoStateError orvoRingPressNoRouteError(const QString& id) {
  return OrvoStateError(QStringLiteral("Ring Press destination \"") + id + QStringLiteral("\" has no Linux route."));
}

// Does not consult the catalog, so disabled or unlisted ids can get a route here. A parser's match
// wins over the table: "games/menu" reaches its fixed entry only as long as no game kind bears the
// name "menu".
std::optional<OrvoRingRoute> orvoRingRouteFor(const QString& id) {
  using A = OrvoRingAction;
  if (const auto program = orvoRingNativeProgram(id)) {
    // Three programs have an action of their own and leave `program` empty. Any other value,
    // including one added to the enumeration later, takes the default branch and travels in
    // `program`.
    switch (*program) {
      case OrvoNativeProgram::quenmar: return routeOf(A::quenmar);
      case OrvoNativeProgram::university: return routeOf(A::university);
      case OrvoNativeProgram::paint: return routeOf(A::trinityPaint);
      default: {
        OrvoRingRoute route = routeOf(A::nativeProgram);
        route.program = program;
        return route;
      }
    }
  }
  if (const auto boost = orvoRingBoostRoute(id)) {
    OrvoRingRoute route = routeOf(A::boostRoute);
    route.boostRoute = boost;
    return route;
  }
  if (const auto surface = orvoRingTrinitySystemRoute(id)) {
    OrvoRingRoute route = routeOf(A::trinitySystemRoute);
    route.trinityRoute = surface;
    return route;
  }
  // Ids of this family name their section; "faith/church" from the table gives the same action
  // with `churchSection` empty.
  if (const auto section = orvoRingChurchSection(id)) {
    OrvoRingRoute route = routeOf(A::church);
    route.churchSection = section;
    return route;
  }
  if (const auto section = orvoRingSocialSection(id)) {
    OrvoRingRoute route = routeOf(A::socialSection);
    route.socialSection = section;
    return route;
  }
  if (const auto destination = orvoRingSocialDestination(id)) {
    OrvoRingRoute route = routeOf(A::onlineDestination);
    route.socialDestination = destination;
    return route;
  }
  if (const auto kind = orvoRingGameKind(id)) {
    OrvoRingRoute route = routeOf(A::game);
    route.game = kind;
    return route;
  }
  const auto it = fixedRoutes().constFind(id);
  // Both calls return the same table, which is what makes the two iterators comparable.
  if (it == fixedRoutes().constEnd()) return std::nullopt;
  return *it;
}
