// The launcher catalog, the route layer's support check and dispatch table, the signed-out scopes,
// the verse reward receipt and claim, and the icon glyphs the catalog names.
#include <gtest/gtest.h>

#include <QtCore/QSet>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextLayout>

#include "app/account/firebase_session_store.h"
#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/shell/orvo_home_accounts.h"
#include "app/shell/orvo_ring_press_catalog.h"
#include "app/shell/orvo_ring_press_routes.h"
#include "app/toolkit/orvo_fonts.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_session_vault.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

using nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using A = OrvoRingAction;

// Ids come back in catalog order with repeats kept, so a caller can compare this list's length
// with a set built from it to detect duplicates.
QStringList catalogIds() {
  QStringList ids;
  for (const OrvoRingPressDestination& d : OrvoRingPressCatalog::destinations()) ids << d.id;
  return ids;
}

TEST(RingPressCatalog, HoldsTheDestinationsInOrder) {
  const auto& list = OrvoRingPressCatalog::destinations();
  // Fatal on purpose: the fixed indexes further down, up to 55, are only valid once the length is
  // known.
  ASSERT_EQ(list.size(), 106);
  const QStringList ids = catalogIds();
  // A set drops repeats, so 106 distinct ids in a list of 106 rows means no id occurs twice.
  // Lookup by id depends on that to be unambiguous.
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 106);
  int disabled = 0;
  for (const auto& d : list) {
    // Disabled rows are group headers, not destinations. Each must have an id under "group/" and
    // the label "Group"; the count below fixes how many there are.
    if (!d.enabled) {
      ++disabled;
      EXPECT_TRUE(d.id.startsWith("group/")) << d.id.toStdString();
      EXPECT_EQ(d.groupLabel, "Group");
    }
    EXPECT_FALSE(d.title.isEmpty()) << d.id.toStdString();
    EXPECT_FALSE(d.icon.isEmpty()) << d.id.toStdString();
    // A row names its parent by id, so a renamed or removed group would leave a dangling
    // reference. Rows without a parent hold no value here and skip the lookup.
    if (d.groupId) {
      EXPECT_NE(OrvoRingPressCatalog::find(*d.groupId), nullptr) << d.id.toStdString();
    }
  }
  EXPECT_EQ(disabled, 14);
  EXPECT_EQ(list.first().id, "home");
  EXPECT_EQ(list.last().id, "system/settings");
  // Positions of the generated blocks.
  EXPECT_EQ(list[15].id, "home/jesus");
  // Checking the positions at block edges catches a row that was added, dropped or moved even when
  // the total stays the same. For example, boost rows are expected at both 43 and 53, and
  // "boost/vaderez" directly after them at 54.
  EXPECT_EQ(list[21].id, "os/profile");
  EXPECT_EQ(list[29].id, "os/journal");
  EXPECT_EQ(list[30].id, "trinity/portal");
  EXPECT_EQ(list[43].id, "boost/stress-management");
  EXPECT_EQ(list[53].id, "boost/ministry");
  EXPECT_EQ(list[54].id, "boost/vaderez");
  EXPECT_EQ(list[55].id, "codex");
}

TEST(RingPressCatalog, FindAndGeneratedRows) {
  const OrvoRingPressDestination* games = OrvoRingPressCatalog::find("group/games");
  ASSERT_NE(games, nullptr);
  EXPECT_FALSE(games->enabled);
  // Lookup is exact: a different case, a trailing slash or an empty string finds nothing. The
  // first three ids do have rows in the dispatch table below but are not offered by the catalog,
  // so knowing a route does not imply being listed.
  for (const char* id : {"os/wallet", "games/chess", "trinity/shop", "", "Home", "home/"}) {
    EXPECT_EQ(OrvoRingPressCatalog::find(QString::fromLatin1(id)), nullptr) << id;
  }

  // Joins "id=title" for each row under a prefix, in catalog order. One string comparison then
  // covers which rows exist, how they are ordered and what they are called.
  const auto titlesOf = [](const QString& prefix) {
    QStringList pairs;
    for (const auto& d : OrvoRingPressCatalog::destinations())
      if (d.id.startsWith(prefix)) pairs << d.id + "=" + d.title;
    return pairs;
  };
  EXPECT_EQ(titlesOf("games/").join(','),
            "games/menu=Games,games/memory=Memory,games/alphabet=Alphabet,games/weapons=Words and Weapons,"
            "games/vuvidur=Vuvidur,games/caterpillar=Caterpillar,games/zider=Zider,games/living-bible=The Living Bible");
  EXPECT_EQ(titlesOf("church/").join(','), "church/sacraments=Sacraments,church/stories=Stories,church/sermons=Sermons");
  EXPECT_EQ(titlesOf("social/section/").join(','),
            "social/section/home=Home,social/section/conversations=Conversations,social/section/rooms=Rooms,"
            "social/section/mail=Mail,social/section/more=More");

  const OrvoRingPressDestination* mail = OrvoRingPressCatalog::find("os/mail");
  ASSERT_NE(mail, nullptr);
  // The catalog title may differ from the program's own: this row says "Email" while the program
  // info says "Mail". Taking one from the other would change visible text.
  EXPECT_EQ(mail->title, "Email");
  EXPECT_EQ(orvoNativeProgramInfo(OrvoNativeProgram::mail).title, "Mail");
  EXPECT_EQ(mail->groupLabel, "Account");
  EXPECT_EQ(mail->keywords, QStringList{"Account"});
  EXPECT_EQ(mail->tone, OrvoRingTone::ivoryGold);
  EXPECT_EQ(mail->blurb, "Inbox, drafts, and message preparation");
  EXPECT_EQ(OrvoRingPressCatalog::find("os/paint")->tone, OrvoRingTone::redGold);
  EXPECT_EQ(OrvoRingPressCatalog::find("os/quenmar")->tone, OrvoRingTone::blueGold);
  EXPECT_EQ(OrvoRingPressCatalog::find("os/velmor-maps")->groupLabel, "Productivity");

  const OrvoRingPressDestination* calm = OrvoRingPressCatalog::find("boost/stress-management");
  ASSERT_NE(calm, nullptr);
  // When the shown title differs from the plain name of the route, the plain name is kept as a
  // keyword: "Zizerod Calm" still carries "Stress Management". The ministry row has no such
  // keyword.
  EXPECT_EQ(calm->title, "Zizerod Calm");
  EXPECT_EQ(calm->keywords, QStringList{"Stress Management"});
  EXPECT_EQ(OrvoRingPressCatalog::find("boost/problem-solving")->keywords, QStringList{"Problem Solving"});
  EXPECT_TRUE(OrvoRingPressCatalog::find("boost/ministry")->keywords.isEmpty());
  EXPECT_EQ(OrvoRingPressCatalog::find("social/zezed")->title, "Zaviv Uvor");
  EXPECT_EQ(OrvoRingPressCatalog::find("trinity/friend/chef")->icon, orvoNativeProgramInfo(OrvoNativeProgram::chef).icon);
  EXPECT_FALSE(OrvoRingPressCatalog::find("home")->groupId.has_value());
  EXPECT_FALSE(OrvoRingPressCatalog::find("home/god")->groupId.has_value());
  // Groups nest: the church group is itself a child of the faith group. Code that walks parents
  // therefore cannot stop after one level.
  EXPECT_EQ(OrvoRingPressCatalog::find("group/church")->groupId, std::optional<QString>("group/faith"));
}

// Hyphens, underscores and spaces separate words, and runs of them collapse, so "a__b  c" gives "A
// B C" and "--" gives an empty title. A capital also starts a word, even after a digit ("x9Y"
// becomes "X9 Y"), but a digit after a letter does not ("boost3d" becomes "Boost3d").
TEST(RingPressCatalog, TitleFormsValueNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"sacraments", "Sacraments"}, {"problemSolving", "Problem Solving"}, {"boost3d", "Boost3d"},
      {"coreGovernor", "Core Governor"}, {"deep-thinking", "Deep Thinking"}, {"a__b  c", "A B C"},
      {"", ""}, {"--", ""}, {"x9Y", "X9 Y"},
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(OrvoRingPressCatalog::title(name), title) << name;
}

TEST(RouteIds, EnumerationsAndHubOrder) {
  EXPECT_EQ(orvoNativePrograms().size(), 26);
  // These pin the numeric values of the three programs that get their own action in the route
  // table below. Inserting an enumerator ahead of them shifts the numbers and fails here.
  EXPECT_EQ(int(OrvoNativeProgram::quenmar), 5);
  EXPECT_EQ(int(OrvoNativeProgram::university), 17);
  EXPECT_EQ(int(OrvoNativeProgram::paint), 18);
  EXPECT_EQ(orvoNativeProgramInfo(OrvoNativeProgram::missionary).slug, "missionary");
  EXPECT_EQ(orvoNativeProgramInfo(OrvoNativeProgram::missionary).title, "Missionaries");
  // The hub order names each of the 26 programs once but is separate from the enum order:
  // university has value 17 yet stands at index 16 here, counting from zero. Neither order can be
  // used as an index into the other.
  QStringList hub;
  for (const OrvoNativeProgram p : orvoNativeOsHubProgramOrder()) hub << orvoNativeProgramInfo(p).slug;
  EXPECT_EQ(hub.join(','),
            "profile,wallet,mail,tutorial,vivor,quenmar,zirazovi,vedodivo,dozud,accent,rovoda-maps,velmor-maps,"
            "boost,counselor,guide,healing,university,jobs,paint,calendar,chef,news,journal,ministry,missionary,"
            "diagnostics-settings");
  EXPECT_EQ(orvoNativeOsCategoryLabel(OrvoNativeOsCategory::wendralView), "Wendral View");
  // Boost ids use a hyphenated slug, while the Trinity system routes keep the enumerator's camel
  // case. Both spellings become part of route ids, so they are not interchangeable.
  EXPECT_EQ(orvoNativeBoostRouteSlug(OrvoNativeBoostRoute::app3d), "app-3d");
  EXPECT_EQ(orvoNativeTrinityRouteName(OrvoNativeTrinityRoute::purpleBridge), "purpleBridge");
  EXPECT_EQ(orvoNativeTrinityRouteTitle(OrvoNativeTrinityRoute::chat), "Local Zizerod Drafts");
  // The eleven items match the catalog's positions 43 to 53, with ministry last. Ministry is
  // marked by a flag because it has no value in the boost route enum.
  EXPECT_EQ(orvoTrinityBoostItems().size(), 11);
  EXPECT_TRUE(orvoTrinityBoostItems().last().ministry);
}

// The route every catalog id (and the refused ids the dispatcher knows) goes to.
struct RouteCase {
  QString id;
  // Expected answer of the support check only. A refused id in this table must still resolve to a
  // route, since the check and the dispatcher are tested separately.
  bool accepted;
  OrvoRingAction action;
  // Checks the data carried next to the action, such as which program or section was chosen. The
  // default accepts any route, for rows where the action alone is enough.
  std::function<bool(const OrvoRingRoute&)> detail = [](const OrvoRingRoute&) { return true; };
};

// Builds the expected table, partly from the enumerations, so a new enumerator gets a row by
// itself, and partly from hand-written ids. An id must come from one source only, because the test
// using this table fails on repeats.
std::vector<RouteCase> routeCases() {
  std::vector<RouteCase> cases;
  const auto add = [&cases](QString id, bool accepted, A action, std::function<bool(const OrvoRingRoute&)> detail = {}) {
    RouteCase c{std::move(id), accepted, action};
    // Replace the default only when a check was given. Storing the empty function would make the
    // later call throw std::bad_function_call.
    if (detail) c.detail = std::move(detail);
    cases.push_back(std::move(c));
  };
  // Programs without an action of their own share nativeProgram and are told apart by the program
  // field. For those, acceptance is expected to follow the catalog: "os/wallet" is not listed, so
  // it is refused, yet it still routes to nativeProgram with wallet as its program. The check
  // captures the loop value by copy because it runs long after the loop has ended.
  for (const OrvoNativeProgram p : orvoNativePrograms()) {
    const QString id = "os/" + orvoNativeProgramInfo(p).slug;
    const bool listed = OrvoRingPressCatalog::find(id) != nullptr;
    if (p == OrvoNativeProgram::quenmar) add(id, true, A::quenmar);
    else if (p == OrvoNativeProgram::university) add(id, true, A::university);
    else if (p == OrvoNativeProgram::paint) add(id, true, A::trinityPaint);
    else add(id, listed, A::nativeProgram, [p](const OrvoRingRoute& r) { return r.program == p; });
  }
  // Each boost route must carry its enum value with the ministry flag clear. Only app3d is refused
  // by the support check, and it still has a route.
  for (const OrvoNativeBoostRoute b : orvoNativeBoostRoutes()) {
    add("boost/" + orvoNativeBoostRouteSlug(b), b != OrvoNativeBoostRoute::app3d, A::boostRoute,
        [b](const OrvoRingRoute& r) { return r.boostRoute == b && !r.ministry; });
  }
  // The reverse of the rows above: no enum value and the flag set. Code handling boostRoute has to
  // test the flag before it reads the optional.
  add("boost/ministry", true, A::boostRoute, [](const OrvoRingRoute& r) { return !r.boostRoute && r.ministry; });
  // The dispatcher knows all the Trinity system routes, but the support check is expected to
  // refuse every one of them.
  for (const OrvoNativeTrinityRoute t : orvoNativeTrinityRoutes()) {
    add("trinity/system/" + orvoNativeTrinityRouteName(t), false, A::trinitySystemRoute,
        [t](const OrvoRingRoute& r) { return r.trinityRoute == t; });
  }
  for (const OrvoChurchSection s : orvoChurchSections())
    add("church/" + orvoValueName(s), true, A::church, [s](const OrvoRingRoute& r) { return r.churchSection == s; });
  for (const OrvoSocialSection s : orvoSocialSections())
    add("social/section/" + orvoValueName(s), true, A::socialSection,
        [s](const OrvoRingRoute& r) { return r.socialSection == s; });
  for (const OrvoSocialDestination d : orvoSocialDestinations())
    add("social/" + orvoValueName(d), true, A::onlineDestination,
        [d](const OrvoRingRoute& r) { return r.socialDestination == d; });
  // Chess is the one game kind refused here. The ids "games/menu" and "games/living-bible" share
  // the prefix but have actions of their own and sit in the fixed list.
  for (const GameKind g : orvoGameKinds())
    add("games/" + orvoValueName(g), g != GameKind::chess, A::game, [g](const OrvoRingRoute& r) { return r.game == g; });

  // Returns a check for one shop tab. The tab is captured by value, since the returned function
  // outlives this call.
  const auto tab = [](TrinityShopTab t) { return [t](const OrvoRingRoute& r) { return r.shopTab == t; }; };
  // Ids whose action says everything. Several ids may lead to one action: "rewards/inventory" and
  // "rewards/offer" both open the inventory, and "faith/prayer" shares meditation although only
  // "faith/meditation" is accepted.
  const std::vector<std::tuple<const char*, bool, A>> fixed{
      {"navigation/temple", true, A::templeSuite}, {"games/menu", true, A::gamesMenu},
      {"utility/voice-recorder", true, A::voiceRecorder}, {"faith/remember-that-verse", true, A::rememberThatVerse},
      {"games/living-bible", true, A::livingBible}, {"system/sound", true, A::sound},
      {"system/system-sounds", true, A::systemSounds}, {"os/hub", false, A::nativeOsHub},
      {"trinity/boost", true, A::trinityBoost}, {"trinity/tube", true, A::darirarOdad},
      {"trinity/friend/chef", true, A::templeChef}, {"codex", true, A::codex},
      {"faith/meditation", true, A::meditation}, {"faith/prayer", false, A::meditation},
      {"faith/bible", true, A::liteBible}, {"faith/zurev", true, A::zurevReader}, {"faith/altar", false, A::altar},
      {"faith/peaks", false, A::peaks}, {"faith/throne-room", false, A::throneRoom},
      {"faith/navigator", true, A::navigatorLibrary}, {"media/devidivi", true, A::deviDivi},
      {"markets/tavrenta", true, A::tavrenta}, {"media/radio", true, A::radio}, {"rewards/portal", true, A::rewards},
      {"rewards/store", true, A::store}, {"rewards/inventory", true, A::inventory},
      {"rewards/offer", true, A::inventory}, {"utility/desktop", false, A::desktop},
      {"utility/flashlight", true, A::flashlight}, {"utility/trinity-snap", true, A::trinitySnap},
      {"utility/video", true, A::video}, {"utility/fitness", true, A::fitness}, {"utility/files", true, A::files},
      {"utility/orbs", true, A::orbs}, {"utility/apps", true, A::apps}, {"utility/calculator", true, A::calculator},
      {"utility/terminal", true, A::terminal}, {"utility/media-player", true, A::mediaPlayer},
      {"utility/youtube", true, A::youtube},
  };
  for (const auto& [id, accepted, action] : fixed) add(id, accepted, action);
  // The general church entry carries no section, unlike the "church/" ids, which each set one.
  add("faith/church", true, A::church, [](const OrvoRingRoute& r) { return !r.churchSection; });
  // Messages and phone share an action and differ only in the messages flag, so dropping the flag
  // would merge the two.
  add("utility/messages", true, A::phone, [](const OrvoRingRoute& r) { return r.messages; });
  add("utility/phone", true, A::phone, [](const OrvoRingRoute& r) { return !r.messages; });
  // The bare shop id resolves to the products tab, the same as the explicit products id.
  add("trinity/shop", false, A::trinityShop, tab(TrinityShopTab::products));
  add("trinity/shop/products", false, A::trinityShop, tab(TrinityShopTab::products));
  add("trinity/shop/recommendations", false, A::trinityShop, tab(TrinityShopTab::recommendations));
  add("trinity/shop/walmart", false, A::trinityShop, tab(TrinityShopTab::walmart));
  // Accepted ids that resolve to the action "nothing". That is still a route, unlike the empty
  // optional returned for an unknown id, and the test below counts exactly these twelve.
  for (const char* id : {"utility/orvo-browser", "trinity/portal", "trinity/chat/device", "trinity/chat/assistant",
                         "trinity/chat/internet", "trinity/chat/conqueror", "trinity/friend/redovariv",
                         "trinity/friend/vivor", "trinity/friend/razud", "trinity/friend/dizid", "trinity/friend/bible",
                         "system/settings"}) {
    add(id, true, A::nothing);
  }
  return cases;
}

TEST(RingPressRoutes, EveryIdGoesToItsOpener) {
  QSet<QString> covered;
  int nothing = 0;
  for (const RouteCase& c : routeCases()) {
    // The expectations below do not print the id themselves, so the trace is what identifies the
    // failing row.
    SCOPED_TRACE(c.id.toStdString());
    EXPECT_FALSE(covered.contains(c.id));
    covered.insert(c.id);
    EXPECT_EQ(orvoRealHomeSupportsRingDestination(c.id), c.accepted);
    const std::optional<OrvoRingRoute> route = orvoRingRouteFor(c.id);
    // Fatal because the following lines dereference the optional.
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(int(route->action), int(c.action));
    EXPECT_TRUE(c.detail(*route));
    if (c.accepted && route->action == A::nothing) ++nothing;
  }
  EXPECT_EQ(nothing, 12);
  // Every enabled catalog id is covered by a row here or is one of the home's own ids.
  int accepted = 0;
  // The loop above went from table to code; this one goes from the catalog back to the table, so a
  // new enabled row without an expected route fails. A refused row must be a disabled one.
  for (const auto& d : OrvoRingPressCatalog::destinations()) {
    if (!orvoRealHomeSupportsRingDestination(d.id)) {
      EXPECT_FALSE(d.enabled) << d.id.toStdString();
      continue;
    }
    ++accepted;
    const bool homeId = d.id == "home" || d.id.startsWith("home/");
    EXPECT_TRUE(homeId || covered.contains(d.id)) << d.id.toStdString();
    // The home's own ids pass the support check but have no route. A caller cannot take acceptance
    // as proof that the optional holds a value.
    if (homeId) {
      EXPECT_FALSE(orvoRingRouteFor(d.id).has_value()) << d.id.toStdString();
    }
  }
  // 106 rows less the 14 disabled ones. As refused rows must be disabled, this total also shows
  // that no disabled row is accepted.
  EXPECT_EQ(accepted, 92);
}

TEST(RingPressRoutes, RefusesWhatTheCatalogDoesNotOffer) {
  // Covers group headers, near misses in case, spacing and slashes, bare prefixes, and ids such as
  // "boost/app-3d" that the dispatcher can resolve but the home does not offer.
  for (const char* id : {"group/games", "group/os", "Home", " home", "home/", "", "os/", "os/Profile", "games/chess ",
                         "social/section/", "trinity/system/core", "home/jesus/", "boost/app-3d"}) {
    EXPECT_FALSE(orvoRealHomeSupportsRingDestination(QString::fromLatin1(id))) << id;
  }
  for (const char* id : {"home", "home/jesus", "home/word", "home/god"}) {
    EXPECT_TRUE(orvoRealHomeSupportsRingDestination(QString::fromLatin1(id))) << id;
  }
  // A known prefix with an unknown remainder yields no route, just like an id with no known
  // prefix.
  EXPECT_FALSE(orvoRingRouteFor("os/unknown").has_value());
  EXPECT_FALSE(orvoRingRouteFor("nowhere").has_value());
  // Only the wording is checked here, with the id quoted unchanged. The function is called
  // directly, not as the result of a failed dispatch.
  EXPECT_EQ(orvoRingPressNoRouteError("games/chess").message(),
            "Ring Press destination \"games/chess\" has no Linux route.");
  // Parsers compare exactly.
  EXPECT_EQ(orvoRingNativeProgram("os/velmor-maps"), OrvoNativeProgram::velmorMaps);
  // Program ids match on the slug, so the enumerator's spelling is not accepted as an alternative.
  EXPECT_EQ(orvoRingNativeProgram("os/velmorMaps"), std::nullopt);
  EXPECT_EQ(orvoRingTrinitySystemRoute("trinity/system/blueBridge"), OrvoNativeTrinityRoute::blueBridge);
  // Section ids also begin with "social/", so the destination parser must not claim them;
  // otherwise a section could open as a destination.
  EXPECT_EQ(orvoRingSocialDestination("social/section/home"), std::nullopt);
  EXPECT_EQ(orvoRingBoostRoute("boost/ministry"), std::nullopt);
}

TEST(HomeAccounts, SignedOutScopes) {
  const std::optional<QString> none;
  // This optional does hold a value, a null string. Testing has_value() alone would treat it as a
  // signed-in account, so the loop below requires it to behave like no uid at all.
  const std::optional<QString> empty = QString();
  const std::optional<QString> uid = QStringLiteral("u-1");
  for (const auto& out : {none, empty}) {
    // Each helper has its own signed-out result, and the owner scope is simply empty. The values
    // are not interchangeable, although three of the four return the bare uid once someone is
    // signed in.
    EXPECT_EQ(orvoLocalAccountScope(out), "signed-out-local");
    EXPECT_EQ(orvoOwnerScope(out), "");
    EXPECT_EQ(orvoVerseStoreScope(out), "signed-out");
    EXPECT_EQ(orvoInventoryOwnerKey(out), "inventory-owner:signed-out");
  }
  EXPECT_EQ(orvoLocalAccountScope(uid), "u-1");
  EXPECT_EQ(orvoOwnerScope(uid), "u-1");
  EXPECT_EQ(orvoVerseStoreScope(uid), "u-1");
  EXPECT_EQ(orvoInventoryOwnerKey(uid), "inventory-owner:u-1");
  EXPECT_TRUE(QString::fromLatin1(kOrvoTavrentaSignedOutAccountId).contains(':'));
}

TEST(HomeAccounts, VerseRewardReceipts) {
  const QString invalid = "The verse reward receipt is invalid.";
  const QString unavailable = "The verse reward receipt is unavailable.";
  // An int is the expected number of rings; a string is the expected error message. A reply that
  // is not an object is "unavailable", while an object without a usable number is "invalid".
  // Fractions are cut, so 12.7 gives 12, but -0.5 must be rejected even though cutting it would
  // give 0. Numbers too large for an int are rejected as well.
  const std::vector<std::pair<const char*, std::variant<int, QString>>> cases{
      {R"({"ringsEarned":12.7})", 12},       {R"({"ringsEarned":0})", 0},
      {R"({"ringsEarned":7,"x":1})", 7},      {R"({"ringsEarned":-1})", invalid},
      {R"({"ringsEarned":"12"})", invalid},   {R"({"ringsEarned":null})", invalid},
      {R"({})", invalid},                     {R"({"ringsEarned":-0.5})", invalid},
      {R"({"ringsEarned":1e300})", invalid},  {R"({"ringsEarned":18446744073709551615})", invalid},
      {R"([{"ringsEarned":1}])", unavailable}, {R"("12")", unavailable},
      {R"(null)", unavailable},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    const ordered_json reply = ordered_json::parse(body);
    if (std::holds_alternative<int>(expected)) {
      EXPECT_EQ(orvoVerseRewardRings(reply), std::get<int>(expected));
    } else {
      // Caught by hand because the message has to be compared too, which EXPECT_THROW alone does
      // not do. The failure line is reached only if the call returns normally.
      try {
        orvoVerseRewardRings(reply);
        ADD_FAILURE() << "no failure";
      } catch (const OrvoFormatError& error) {
        EXPECT_EQ(error.message(), std::get<QString>(expected));
      }
    }
  }
  // The comparison is on encoded text, so the order of the keys counts as well as their values.
  EXPECT_EQ(orvoJsonEncode(orvoVerseRewardRequest("John:3:16", "expert", 4)),
            R"({"verseId":"John:3:16","level":"expert","repetitions":4})");
}

class VerseClaimTest : public ::testing::Test {
 protected:
  // Declared first because the backend is constructed from it. Members are destroyed in reverse
  // order, so the controller, which is given a pointer to this clock, goes before the clock, the
  // backend and the vault.
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  orvo::test::FakeSessionVault vault;
  std::unique_ptr<OrvoAuthController> auth;

  void SetUp() override {
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.store = QuorrelSessionStore::create(vault.appEnd());
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::create(d);
    // The restore is awaited before any test signs in, so the two cannot overlap.
    orvo::test::waitFor(auth->restore());
    for (const char* name : {"anna", "bert"}) backend.addAccount(email(name), "secret1");
    // The reply is fixed at 3 rings whatever is sent. A claim returning 3 for 2 repetitions
    // therefore shows that the amount comes from the reply, not from the request.
    backend.setFunction(kOrvoVerseRewardFunction, FunctionReply::result({{"ringsEarned", 3}}));
  }
  static QString email(const char* name) { return QLatin1String(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain); }
  // Signs in with the bare name, although the account was added under its full address. ASSERT
  // macros need a void function, so a failed sign-in is recorded with EXPECT and the test carries
  // on with whatever uid the controller has, or an empty string.
  QString signIn(const char* name) {
    EXPECT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), "secret1")));
    return auth->uid().value_or(QString());
  }
};

TEST_F(VerseClaimTest, CreditsOnlyTheAccountTheScreenWasOpenedFor) {
  const QString anna = signIn("anna");
  EXPECT_EQ(orvo::test::waitFor(orvoClaimRememberThatVerseReward(auth.get(), anna, "Ps:23:1", "novice", 2)), 3);
  // Fatal because first() on the next line needs an entry. It also shows that one claim makes
  // exactly one call.
  ASSERT_EQ(backend.callsOf(kOrvoVerseRewardFunction).size(), 1);
  const FunctionCall call = backend.callsOf(kOrvoVerseRewardFunction).first();
  EXPECT_EQ(call.uid, anna);
  EXPECT_EQ(orvoJsonEncode(call.data), R"({"verseId":"Ps:23:1","level":"novice","repetitions":2})");

  // Another account signed in after the screen opened: nothing is sent, nothing credited.
  signIn("bert");
  // The claim still names the first account while the second is signed in. Sending it would credit
  // the rings to the wrong account, so it must throw instead.
  EXPECT_THROW(orvo::test::waitFor(orvoClaimRememberThatVerseReward(auth.get(), anna, "Ps:23:1", "apprentice", 2)),
               OrvoStateError);
  // Opened signed out: refused as well.
  EXPECT_THROW(orvo::test::waitFor(orvoClaimRememberThatVerseReward(auth.get(), QString(), "Ps:23:1", "novice", 2)),
               OrvoStateError);
  // The exceptions alone would not show that nothing was sent. The count staying at 1 proves that
  // both refusals came before the backend call.
  EXPECT_EQ(backend.callsOf(kOrvoVerseRewardFunction).size(), 1);
}

// Every glyph the catalog and the programs name resolves to one icon of its font variant.
TEST(RouteIcons, EveryGlyphNameIsALigatureOfItsFont) {
  // Without the icon fonts the shaping below would run on a substitute font and say nothing about
  // the glyph names, so the test stops here.
  ASSERT_TRUE(orvoLoadFonts());
  QSet<QString> names;
  for (const auto& d : OrvoRingPressCatalog::destinations()) names.insert(d.icon);
  for (const OrvoNativeProgram p : orvoNativePrograms()) names.insert(orvoNativeProgramInfo(p).icon);
  for (const QString& name : names) {
    const OrvoIconGlyph glyph = orvoIconGlyph(name);
    // An icon font draws a symbol by replacing the letters of its name with one ligature glyph.
    // Laying out the text runs that replacement; a name the font does not know would stay a row of
    // separate letters.
    QTextLayout layout(glyph.ligature, orvoIconFont(24, glyph.family));
    layout.beginLayout();
    // Glyph runs exist only after a line has been created between beginLayout() and endLayout().
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    // More than one run would mean the text was split, for instance between fonts. It is fatal
    // because first() is used next.
    ASSERT_EQ(runs.size(), 1) << name.toStdString();
    // Qt silently falls back to another font when a glyph is missing, so the family actually used
    // is compared with the one requested.
    EXPECT_EQ(runs.first().rawFont().familyName(), glyph.family) << name.toStdString();
    EXPECT_EQ(runs.first().glyphIndexes().size(), 1) << name.toStdString();
  }
  // The suffix picks the font variant and is removed from the ligature, so "mail_outline_rounded"
  // is looked up as "mail_outline". Without a variant suffix, "mail_outline" stays whole in the
  // base family, since "_outline" is not "_outlined". A name that is only a suffix is kept, as
  // removing it would leave nothing to draw.
  EXPECT_EQ(orvoIconGlyph("home_outlined").family, kOrvoIconOutlinedFamily);
  EXPECT_EQ(orvoIconGlyph("mail_outline_rounded").ligature, "mail_outline");
  EXPECT_EQ(orvoIconGlyph("mail_outline").family, kOrvoIconFamily);
  EXPECT_EQ(orvoIconGlyph("_rounded").ligature, "_rounded");
}

}  // namespace
