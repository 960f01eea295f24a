// The home's route layer and openers over recording page factories: every launcher id, with every
// page registered and with none, and what each opened page was given.
#include <any>

#include "app/shell/orvo_home_accounts.h"
#include "app/shell/orvo_ring_press_catalog.h"
#include "app/ports/orvo_file_pages.h"
#include "app/ports/orvo_giving_pages.h"
#include "app/ports/orvo_native_programs.h"
#include "app/ports/orvo_program_pages.h"
#include "app/shell/orvo_native_os_hub.h"
#include "app/shell/orvo_shell_wiring.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/sounds/pages/orvo_sound_settings.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_text_field.h"
#include <QtWidgets/QPlainTextEdit>
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/workspace/tamberlo_workspace.h"
#include "tests/shell/home_rig.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_sound_test_support.h"

using namespace homerig;

namespace {

// Every page factory keeps the inputs it was given and makes an empty page named after the page.
struct PageRecorder {
  // One page made by a factory. The widget is held by QPointer, so a test can see that the page
  // was destroyed while its inputs stay readable.
  struct Made {
    QString page;
    std::any inputs;
    QPointer<QWidget> widget;
  };
  QList<Made> made;

  // Registers a factory under the type of its inputs, which is the key the registry uses. The
  // lambda keeps `this`, so the recorder has to stay at its address while the registry may call
  // it.
  template <typename Inputs>
  void add(OrvoShellRegistry& registry, const char* name) {
    registry.pages.set<Inputs>([this, name](const Inputs& inputs) -> QWidget* { return record(name, inputs); });
  }
  // The page is returned without a parent, so whoever asked for it takes it over; the recorder
  // never deletes it. The inputs are stored as a copy and outlive the call.
  QWidget* record(const QString& name, std::any inputs) {
    auto* page = new QWidget;
    page->setObjectName(name);
    made.append({name, std::move(inputs), page});
    return page;
  }
  // Searches from the newest page back for inputs of exactly this type, passing over pages of
  // other types. The reference points into `made`, so copy it if it has to survive a clear() or
  // another page being made. Throwing when none is found fails the test instead of returning a
  // made-up value.
  template <typename Inputs>
  const Inputs& last() const {
    for (auto it = made.crbegin(); it != made.crend(); ++it) {
      // The pointer form of any_cast gives null on another type, where the reference form would
      // throw.
      if (const auto* inputs = std::any_cast<Inputs>(&it->inputs)) return *inputs;
    }
    throw std::runtime_error("no page made from these inputs");
  }

  // Gives each page input type a name that the tests compare with. The native program tables get
  // names with a prefix, so "personal/news" and "news" show which of two builders was chosen for
  // the same program.
  void registerAll(OrvoShellRegistry& r) {
    add<OrvoRealChatPaneInputs>(r, "chat");
    add<OrvoLiteBibleInputs>(r, "bible");
    add<OrvoLiteDesktopInputs>(r, "desktop");
    add<LivingBiblePageInputs>(r, "living-bible");
    add<OrvoLiteAltarInputs>(r, "altar");
    add<OrvoLiteZurevReaderInputs>(r, "zurev");
    add<OrvoVoiceRecorderPageInputs>(r, "voice-recorder");
    add<OrvoRadioScreenInputs>(r, "radio");
    add<OrvoDeviDiviPageInputs>(r, "devidivi");
    add<OrvoNativeAppsScreenInputs>(r, "apps");
    add<OrvoNativeMediaPlayerScreenInputs>(r, "media-player");
    add<OrvoYoutubeScreenInputs>(r, "youtube");
    add<OrvoNewsPageInputs>(r, "news");
    add<OrvoSimpleCalendarInputs>(r, "calendar");
    add<OrvoLiteQuenmarInputs>(r, "quenmar");
    add<OrvoSocialDestinationPageInputs>(r, "social");
    add<OrvoMailPageInputs>(r, "mail");
    add<OrvoFileManagerPageInputs>(r, "files");
    add<OrvoFileOrbsScreenInputs>(r, "orbs");
    add<NavigatorEntryInputs>(r, "navigator");
    add<RememberThatVerseScreenInputs>(r, "remember-that-verse");
    add<OrvoLiteMeditateInputs>(r, "meditate");
    add<OrvoLitePeaksInputs>(r, "peaks");
    add<OrvoLiteChurchInputs>(r, "church");
    add<OrvoCodexScreenInputs>(r, "codex");
    add<OrvoLiteUniversityInputs>(r, "university");
    add<OrvoUnityLearningPageInputs>(r, "unity-learning");
    add<OrvoLiteThreeGamesInputs>(r, "games-menu");
    add<SevenGamePageInputs>(r, "game");
    add<OrvoStorePageInputs>(r, "store");
    add<OrvoConnectedRewardsPageInputs>(r, "rewards");
    add<OrvoInventoryPageInputs>(r, "inventory");
    add<OrvoTrinityShopPageInputs>(r, "shop");
    add<OrvoWalmartPageInputs>(r, "walmart");
    add<OrvoJobsPageInputs>(r, "jobs");
    add<OrvoDarirarOdadPageInputs>(r, "darirar-odad");
    add<OrvoRozezorirPageInputs>(r, "rozezorir");
    add<TavrentaPageInputs>(r, "tavrenta");
    add<OrvoCalculatorPageInputs>(r, "calculator");
    add<OrvoFitnessPageInputs>(r, "fitness");
    add<OrvoSoravelPageInputs>(r, "soravel");
    add<OrvoFlashlightPageInputs>(r, "flashlight");
    add<OrvoTrinitySnapPageInputs>(r, "trinity-snap");
    add<OrvoVideoPageInputs>(r, "video");
    add<OrvoTerminalScreenInputs>(r, "terminal");
    add<OrvoMapsPageInputs>(r, "maps");
    add<OrvoNativeProfilePageInputs>(r, "profile");
    add<OrvoLiteThroneRoomInputs>(r, "throne-room");
    add<OrvoNativeTrinityCoreInputs>(r, "trinity-core");
    add<OrvoTrinityPaintPageInputs>(r, "paint");
    add<OrvoSoundSettingsInputs>(r, "sound-filters");
    add<OrvoNativeBoostInputs>(r, "boost");
    add<OrvoSystemSoundsPageInputs>(r, "system-sounds");
    add<OrvoNativeZirazoviInputs>(r, "zirazovi");
    // Makes one builder per slug. The helper is copied into the functions stored below, so it
    // stays usable after registerAll() has returned.
    const auto table = [this](const QString& prefix, const QStringList& slugs) {
      QHash<QString, OrvoNativePageBuilder> builders;
      for (const QString& slug : slugs) {
        // Prefix and slug are captured by value because the builder runs long after this loop has
        // ended.
        builders.insert(slug, [this, prefix, slug](const OrvoNativePageCallbacks& callbacks) {
          return record(prefix + slug, callbacks);
        });
      }
      return builders;
    };
    r.nativePrograms.personal = [table] {
      return table("personal/", {"profile", "wallet", "mail", "tutorial", "vivor", "dozud", "accent", "paint",
                                 "calendar", "chef", "news", "journal"});
    };
    // The adapters are ignored: the tests only ask which builder ran, and the recorded inputs here
    // are the page callbacks.
    r.nativePrograms.profile = [table](const OrvoCanonicalProfileAdapters&) {
      return table("profile/", {"rovoda-maps", "counselor", "guide", "healing", "diagnostics-settings"});
    };
    r.nativePrograms.input = [this](const OrvoNativeBoostMissionInputAdapters&, const OrvoNativeMissionaryPageBuilder&) {
      QMap<OrvoNativeInputProgram, OrvoNativePageBuilder> builders;
      for (const auto& [program, name] : {std::pair{OrvoNativeInputProgram::boost, "input/boost"},
                                          std::pair{OrvoNativeInputProgram::ministry, "input/ministry"},
                                          std::pair{OrvoNativeInputProgram::missionary, "input/missionary"},
                                          std::pair{OrvoNativeInputProgram::vedodivo, "input/vedodivo"}}) {
        // The builder needs a name of its own, so the literal is turned into a QString that the
        // lambda can copy.
        const QString page = QString::fromLatin1(name);
        builders.insert(program, [this, page](const OrvoNativePageCallbacks& callbacks) { return record(page, callbacks); });
      }
      return builders;
    };
  }
};

// What one route id does with every page registered.
struct OpenerRouteCase {
  // The route id, passed to the opener exactly as written, spaces and case included.
  QString id;
  QString page;  // the page on top afterwards; "" for ids that open nothing
  // Runs while the opened page is still on top, to look at the inputs it was given. It may be
  // empty, and it is not run for refused ids.
  std::function<void(const PageRecorder&, RealOrvoHome&)> check = {};
};

// Marks ids that must fail with the "no Linux route" sentence. The parentheses keep it apart from
// the registered page names, which have none.
const QString kRefused = QStringLiteral("(refused)");

// Builds the table that both the registered and the unregistered test walk. Rows with something
// special to check are written out; the rest of each family comes from its enumeration, so a new
// member gets a row without editing this list.
QList<OpenerRouteCase> openerRouteCases() {
  using P = PageRecorder;
  using H = RealOrvoHome;
  // An empty page name means that the id is accepted and leaves the home as the sole route. The
  // two pane rows are told apart by the pane they select, not by a page.
  QList<OpenerRouteCase> cases{
      {"home", ""},
      {"home/jesus", ""},
      {"home/word", "", [](const P&, H& home) { EXPECT_EQ(home.selectedPane(), 1); }},
      {"home/god", "", [](const P&, H& home) { EXPECT_EQ(home.selectedPane(), 2); }},
      {"navigation/temple", "(temple suite)"},
      {"games/menu", "games-menu"},
      {"utility/messages", "desktop",
       [](const P& r, H&) {
         // Messages and phone share the desktop page. What separates them is the callbacks:
         // messages passes both, while phone passes the calls one alone.
         EXPECT_TRUE(r.last<OrvoLiteDesktopInputs>().openCalls);
         EXPECT_TRUE(r.last<OrvoLiteDesktopInputs>().openMessages);
       }},
      {"utility/phone", "desktop",
       [](const P& r, H& home) {
         const OrvoLiteDesktopInputs& in = r.last<OrvoLiteDesktopInputs>();
         EXPECT_TRUE(in.openCalls);
         EXPECT_FALSE(in.openMessages);
         EXPECT_EQ(in.platformLabel, "windows");
         EXPECT_EQ(in.shellMode, "Portable verification boundary");
         EXPECT_EQ(in.buildLabel, "Velmor OS Didedevad 2.8.1 • PinePhone");
         EXPECT_EQ(in.voice, home.voice());
       }},
      {"utility/voice-recorder", "voice-recorder",
       [](const P& r, H&) {
         // The folder is produced by a task, so it is awaited; only its tail is compared because
         // the part before it depends on the temporary home.
         const QString folder = test::waitFor(r.last<OrvoVoiceRecorderPageInputs>().recordingsDirectory());
         EXPECT_TRUE(folder.endsWith("/Music/Voice Recordings")) << folder.toStdString();
       }},
      {"faith/remember-that-verse", "remember-that-verse",
       [](const P& r, H&) { EXPECT_EQ(r.last<RememberThatVerseScreenInputs>().storeScope, "signed-out"); }},
      {"games/living-bible", "living-bible"},
      {"system/sound", "sound-filters",
       [](const P& r, H&) {
         EXPECT_EQ(r.last<OrvoSoundSettingsInputs>().initialFrequencyEmphasis, 0);
         EXPECT_EQ(r.last<OrvoSoundSettingsInputs>().initialQualityContour, 0);
       }},
      {"system/system-sounds", "system-sounds",
       [](const P& r, H&) { EXPECT_FALSE(r.last<OrvoSystemSoundsPageInputs>().adapters.osSoundSettings); }},
      {"boost/ministry", "boost",
       [](const P& r, H&) {
         // Three kinds of id lead to the boost page and differ only in these inputs: this one sets
         // `ministry` and no route, "trinity/boost" sets neither, and "boost/" with a route slug
         // sets the initial route.
         const OrvoNativeBoostInputs& in = r.last<OrvoNativeBoostInputs>();
         EXPECT_FALSE(in.initialRoute);
         EXPECT_TRUE(in.ministry);
         EXPECT_TRUE(in.trinityMenu);
       }},
      {"trinity/boost", "boost",
       [](const P& r, H&) {
         EXPECT_FALSE(r.last<OrvoNativeBoostInputs>().ministry);
         EXPECT_TRUE(r.last<OrvoNativeBoostInputs>().trinityMenu);
       }},
      {"trinity/tube", "darirar-odad",
       [](const P& r, H&) {
         // Signed out there is no account to keep notes for, so the id is empty and the notes are
         // absent. The signed-in test below checks the opposite.
         const OrvoDarirarOdadPageInputs& in = r.last<OrvoDarirarOdadPageInputs>();
         EXPECT_EQ(in.accountId, "");
         EXPECT_FALSE(in.onDeviceNotes);
         EXPECT_FALSE(in.initialQuery);
       }},
      {"trinity/friend/chef", "chat",
       [](const P& r, H&) {
         const OrvoRealChatPaneInputs& in = r.last<OrvoRealChatPaneInputs>();
         EXPECT_EQ(in.destination.id, "chef");
         EXPECT_EQ(in.destination.title, "Revoru Vuru");
         EXPECT_EQ(in.destination.label, "Revoru Vuru");
         // The number is read as alpha, red, green, blue: FF is opaque, then 255, 215 and 0.
         EXPECT_EQ(in.destination.color, QColor::fromRgba(0xFFFFD700));
         EXPECT_FALSE(in.initialDraft);
       }},
      {"codex", "codex", [](const P& r, H&) { EXPECT_EQ(r.last<OrvoCodexScreenInputs>().owner(), ""); }},
      {"faith/meditation", "meditate", [](const P& r, H&) { EXPECT_EQ(r.last<OrvoLiteMeditateInputs>().mode, "regular"); }},
      {"faith/bible", "bible"},
      {"faith/zurev", "zurev",
       [](const P& r, H&) {
         // The page still opens while signed out; the failure comes only when the address is asked
         // for. ADD_FAILURE is reached if nothing is thrown, and another exception type would
         // escape and fail the test by itself.
         try {
           r.last<OrvoLiteZurevReaderInputs>().baseAddress();
           ADD_FAILURE() << "a base address while signed out";
         } catch (const OrvoFormatError& error) {
           EXPECT_EQ(error.message(), "Sign in to read your library.");
         }
       }},
      {"faith/church", "church",
       [](const P& r, H&) { EXPECT_EQ(r.last<OrvoLiteChurchInputs>().initialSection, OrvoChurchSection::sacraments); }},
      {"church/sermons", "church",
       [](const P& r, H&) { EXPECT_EQ(r.last<OrvoLiteChurchInputs>().initialSection, OrvoChurchSection::sermons); }},
      {"church/sacraments", "church"},
      {"church/stories", "church"},
      {"faith/navigator", "navigator", [](const P& r, H&) { EXPECT_EQ(r.last<NavigatorEntryInputs>().owner(), ""); }},
      {"media/devidivi", "devidivi"},
      {"markets/tavrenta", "tavrenta",
       [](const P& r, H&) {
         // The account carries a fixed id and a function for the current one. While nobody signs
         // in or out the two must agree.
         const TavrentaPageInputs& in = r.last<TavrentaPageInputs>();
         EXPECT_EQ(in.account.id, kOrvoTavrentaSignedOutAccountId);
         EXPECT_EQ(in.account.currentId(), kOrvoTavrentaSignedOutAccountId);
       }},
      {"media/radio", "radio", [](const P& r, H& home) { EXPECT_EQ(r.last<OrvoRadioScreenInputs>().radio, home.radio()); }},
      {"rewards/portal", "rewards"},
      {"rewards/store", "store"},
      {"rewards/inventory", "inventory",
       [](const P& r, H&) { EXPECT_EQ(r.last<OrvoInventoryPageInputs>().pageKey, "inventory-owner:signed-out"); }},
      {"rewards/offer", "inventory"},
      {"utility/flashlight", "flashlight",
       [](const P& r, H&) { EXPECT_EQ(r.last<OrvoFlashlightPageInputs>().title, "Flashlight"); }},
      {"utility/trinity-snap", "trinity-snap"},
      {"utility/video", "video"},
      {"utility/fitness", "fitness"},
      {"utility/files", "files"},
      {"utility/orbs", "orbs"},
      {"utility/apps", "apps"},
      {"utility/calculator", "calculator"},
      {"utility/terminal", "terminal"},
      {"utility/media-player", "media-player",
       [](const P& r, H&) { EXPECT_EQ(r.last<OrvoNativeMediaPlayerScreenInputs>().title, "ORVO Media Player"); }},
      {"utility/youtube", "youtube"},
      // The native programs of the catalog: news to the connected news page, mail to the member
      // mail page, profile to the connected profile page, never the personal table's entries.
      {"os/profile", "profile"},
      {"os/mail", "mail"},
      {"os/quenmar", "quenmar",
       [](const P& r, H& home) {
         // A signed-out member still gets initial data with a placeholder name, and the navigator
         // is the home's own object, not a second one.
         const OrvoLiteQuenmarInputs& in = r.last<OrvoLiteQuenmarInputs>();
         EXPECT_EQ(in.initialData.profile.name, "Quenmar Member");
         EXPECT_EQ(in.initialSection, OrvoSocialSection::home);
         EXPECT_EQ(in.navigator, home.online());
       }},
      {"os/velmor-maps", "maps",
       [](const P& r, H& home) { EXPECT_EQ(r.last<OrvoMapsPageInputs>().location, home.locationService()); }},
      {"os/university", "university", [](const P& r, H&) { EXPECT_FALSE(r.last<OrvoLiteUniversityInputs>().signedIn); }},
      {"os/calendar", "calendar",
       [](const P& r, H& home) { EXPECT_EQ(r.last<OrvoSimpleCalendarInputs>().collaboration, home.collaboration()); }},
      {"os/paint", "paint",
       [](const P& r, H&) { EXPECT_EQ(r.last<OrvoTrinityPaintPageInputs>().accountScope, "signed-out-local"); }},
      {"os/news", "news"},
      {"os/journal", "personal/journal"},
      {"boost/vaderez", "boost",
       [](const P& r, H&) {
         // This route differs from the other boost routes, which do get the trinity menu; that is
         // why it has its own row and is skipped in the loop below.
         EXPECT_EQ(r.last<OrvoNativeBoostInputs>().initialRoute, OrvoNativeBoostRoute::vaderez);
         EXPECT_FALSE(r.last<OrvoNativeBoostInputs>().trinityMenu);
       }},
      {"social/section/rooms", "quenmar",
       [](const P& r, H&) { EXPECT_EQ(r.last<OrvoLiteQuenmarInputs>().initialSection, OrvoSocialSection::rooms); }},
      {"social/zezed", "social",
       [](const P& r, H&) { EXPECT_EQ(r.last<OrvoSocialDestinationPageInputs>().destination, OrvoSocialDestination::zezed); }},
      {"games/vuvidur", "game", [](const P& r, H&) { EXPECT_EQ(r.last<SevenGamePageInputs>().kind, GameKind::vuvidur); }},
  };
  // The other members of the families go to the same pages.
  for (const OrvoNativeBoostRoute route : orvoNativeBoostRoutes()) {
    // Already in the list with its own check; a second row would run against the opposite
    // expectation for the trinity menu.
    if (route == OrvoNativeBoostRoute::vaderez) continue;
    // The route for app3d has a slug but no page to open from the ring, so its row expects the
    // refusal.
    cases.append({"boost/" + orvoNativeBoostRouteSlug(route),
                  route == OrvoNativeBoostRoute::app3d ? kRefused : QStringLiteral("boost"), [route](const P& r, H&) {
                    // A refused id makes no page, so there would be no inputs for last() to find.
                    if (route == OrvoNativeBoostRoute::app3d) return;
                    EXPECT_EQ(r.last<OrvoNativeBoostInputs>().initialRoute, route);
                    EXPECT_TRUE(r.last<OrvoNativeBoostInputs>().trinityMenu);
                  }});
  }
  for (const OrvoSocialSection section : orvoSocialSections()) {
    // The rooms section has a row above that also checks the section passed on; these rows compare
    // the page name alone.
    if (section != OrvoSocialSection::rooms) cases.append({"social/section/" + orvoValueName(section), "quenmar"});
  }
  for (const OrvoSocialDestination destination : orvoSocialDestinations()) {
    if (destination != OrvoSocialDestination::zezed) cases.append({"social/" + orvoValueName(destination), "social"});
  }
  for (const GameKind kind : orvoGameKinds()) {
    // Chess is the one game kind refused here; the others share the same page and differ by the
    // kind in its inputs.
    if (kind != GameKind::vuvidur) cases.append({"games/" + orvoValueName(kind), kind == GameKind::chess ? kRefused : "game"});
  }
  // The accepted ids that open nothing.
  for (const char* id : {"utility/orvo-browser", "trinity/portal", "trinity/chat/device", "trinity/chat/assistant",
                         "trinity/chat/internet", "trinity/chat/conqueror", "trinity/friend/redovariv",
                         "trinity/friend/vivor", "trinity/friend/razud", "trinity/friend/dizid", "trinity/friend/bible",
                         "system/settings"}) {
    cases.append(OpenerRouteCase{id, ""});
  }
  // Ids the dispatcher knows but the catalog does not offer, and ids nobody knows.
  for (const OrvoNativeTrinityRoute route : orvoNativeTrinityRoutes()) {
    // These names exist as routes inside the program, yet the ring has to answer them like an
    // unknown id.
    cases.append({"trinity/system/" + orvoNativeTrinityRouteName(route), kRefused});
  }
  for (const OrvoNativeProgram program : orvoNativePrograms()) {
    const QString id = "os/" + orvoNativeProgramInfo(program).slug;
    // Programs found in the catalog are covered by the rows written out above. Adding a refused
    // row for them too would contradict those.
    if (!OrvoRingPressCatalog::find(id)) cases.append({id, kRefused});
  }
  // Among these are near misses of "home": a capital, a leading space and a trailing slash. They
  // must be refused, which shows that ids are compared exactly and neither trimmed nor folded.
  for (const char* id : {"os/hub", "trinity/shop", "trinity/shop/products", "trinity/shop/recommendations",
                         "trinity/shop/walmart", "utility/desktop", "faith/prayer", "faith/altar", "faith/peaks",
                         "faith/throne-room", "group/games", "Home", " home", "home/", "", "os/nothing"}) {
    cases.append(OpenerRouteCase{id, kRefused});
  }
  return cases;
}

struct OpenersRig : HomeRig {
  PageRecorder pages;

  // Builds the home and leaves it idle with empty records. Anything a test wants to put in the
  // registry must be there before the call. With `registered` false the registry is left as it is,
  // so pages a test has set itself stay in place.
  void buildWith(bool registered) {
    if (registered) pages.registerAll(*registry);
    RealOrvoHomeServices s = services();
    if (registered) s.openTempleSuite = [this](RealOrvoHome&) { j << "temple suite"; };
    build(std::move(s));
    // The sound start-up finishes on its own time. Waiting here keeps it from interfering with the
    // ids opened later.
    ASSERT_TRUE(waitUntil([&] { return home->soundStartResult().has_value(); }));
    settle();
    // Whatever was made or noted while the home started is dropped, so `made` and `j` hold just
    // what the test causes.
    pages.made.clear();
    j.clear();
  }

  // Runs the id and answers the failure's sentence, or "" when it completed.
  QString open(const QString& id) { return test::failureOf(RealOrvoHomeOpeners(*home).openRingPressDestination(id)); }
  // Gives the page inside the top route's frame, or null when there is no route or its widget is
  // not such a frame. The home's own route can therefore give null, which the tests use to wait
  // for a page.
  QWidget* topPage() const {
    OrvoRoute* top = navigator->currentRoute();
    auto* frame = top ? qobject_cast<OrvoTamberloRouteFrame*>(top->widget()) : nullptr;
    return frame ? frame->page() : nullptr;
  }
  void popToHome() {
    while (navigator->routes().size() > 1) navigator->pop();
    // Popped pages may be removed a little later, so events are handled before the next id is
    // opened.
    settle();
  }
};

// The exact refusal sentence, with the id quoted as it was given; an empty id shows as a pair of
// quotes.
QString noRoute(const QString& id) { return "Ring Press destination \"" + id + "\" has no Linux route."; }

}  // namespace

// Opens the ids one after another in the same home. Each turn starts from the first pane with one
// route and empty records, and the clean-up at the end of the loop restores that for the next id.
TEST_F(OpenersRig, EveryCatalogIdOpensItsPageWithEveryPageRegistered) {
  buildWith(true);
  const QList<OpenerRouteCase> cases = openerRouteCases();
  // The table covers the whole catalog.
  QSet<QString> covered;
  // Checked in one direction: an enabled catalog entry without a row fails, while the table may
  // hold more ids than the catalog, such as the refused ones.
  for (const OpenerRouteCase& c : cases) covered.insert(c.id);
  for (const OrvoRingPressDestination& d : OrvoRingPressCatalog::destinations()) {
    if (d.enabled) {
      EXPECT_TRUE(covered.contains(d.id)) << d.id.toStdString();
    }
  }
  for (const OpenerRouteCase& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    // The rows for "home/word" and "home/god" leave another pane selected, so the pane is reset
    // before each id.
    home->selectDestination(0);
    const QString failure = open(c.id);
    if (c.page == kRefused) {
      // A refusal must leave no trace: no route pushed and no page built on the way to the
      // failure.
      EXPECT_EQ(failure, noRoute(c.id));
      EXPECT_EQ(navigator->routes().size(), 1);
      EXPECT_TRUE(pages.made.isEmpty());
      // Nothing was opened, so the check and the clean-up below are not needed.
      continue;
    }
    // Asserts rather than expects, because the waits below would run to their limit if the id had
    // failed.
    ASSERT_EQ(failure, "");
    if (c.page == "(temple suite)") {
      EXPECT_EQ(j, Journal{"temple suite"});
    } else if (c.page.isEmpty()) {
      EXPECT_EQ(navigator->routes().size(), 1);
    } else {
      // The sound filters open once the sound start-up has settled.
      ASSERT_TRUE(waitUntil([&] { return topPage() != nullptr; }));
      // The page is the framed one, or inside the frame's wrapper (a themed area, an account host).
      ASSERT_FALSE(pages.made.isEmpty());
      // A reference into the recorder's list, valid until the clear() at the end of this turn.
      const PageRecorder::Made& made = pages.made.last();
      EXPECT_EQ(made.page, c.page);
      // The QPointer is tested first, since a page that had already been destroyed would read as
      // null here.
      EXPECT_TRUE(made.widget && (made.widget == topPage() || topPage()->isAncestorOf(made.widget)));
      // The home and one page: opening must neither replace the home nor push twice.
      EXPECT_EQ(navigator->routes().size(), 2);
      const std::optional<OrvoOsSoundRouteSettings> settings = OrvoOsSoundRouteSettings::of(navigator->currentRoute());
      // A route without sound settings counts as not silent, so missing settings and a false flag
      // are treated alike. The two sound pages are the ones that must be silent.
      EXPECT_EQ(settings && settings->silent, c.page == "sound-filters" || c.page == "system-sounds");
      if (c.page == "system-sounds") {
        EXPECT_EQ(navigator->currentRoute()->name(), "/settings/system-sounds");
      }
    }
    // Runs before the pages are popped and the records cleared, as the checks read both the live
    // home and the recorded inputs.
    if (c.check) c.check(pages, *home);
    popToHome();
    pages.made.clear();
    j.clear();
  }
}

// Uses the same table without any factory. The outcome depends on the kind of id: the temple still
// opens, most native programs answer with a message, ids that open nothing still complete, and the
// rest give the refusal sentence.
TEST_F(OpenersRig, WithNoPageRegisteredEveryIdTakesItsRefusal) {
  buildWith(false);
  for (const OpenerRouteCase& c : openerRouteCases()) {
    SCOPED_TRACE(c.id.toStdString());
    const QString failure = open(c.id);
    settle();
    if (c.page == "(temple suite)") {
      // The Rodoze Dizor is the shell's own page: it opens with nothing registered.
      EXPECT_EQ(failure, "");
      EXPECT_EQ(navigator->currentRoute()->name(), "/temple");
      popToHome();
      continue;
    }
    EXPECT_EQ(navigator->routes().size(), 1);
    // Ids outside the native programs give no value here, and the short-circuit below then keeps
    // them from being dereferenced.
    const std::optional<OrvoNativeProgram> program = orvoRingNativeProgram(c.id);
    // Quenmar, university and paint are native programs too, but their ids go to pages of their
    // own, so without a factory they are refused like other pages. Ids already refused with every
    // page registered stay refused.
    const bool nativeRoute = program && c.page != kRefused && *program != OrvoNativeProgram::quenmar &&
                             *program != OrvoNativeProgram::university && *program != OrvoNativeProgram::paint;
    if (nativeRoute) {
      // A native program without any builder says so and opens nothing.
      EXPECT_EQ(failure, "");
      // For "os/mail" this reads "Mail is ready for its account data adapter."
      EXPECT_EQ(snack(), orvoNativeProgramInfo(*program).title + " is ready for its account data adapter.");
      // The message is taken away at once; otherwise the next id could pass on the text left by
      // this one.
      window->hideCurrentSnackBar();
      settle();
    } else if (c.page.isEmpty()) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_EQ(failure, noRoute(c.id));
    }
  }
}

// The number is fixed on purpose: adding or removing a destination has to be a deliberate change
// here. Each offered id must also be one that the home accepts.
TEST_F(OpenersRig, ThePickerOffersTheNinetyTwoDestinations) {
  const QList<OrvoRingPressDestination> offered = RealOrvoHomeOpeners::ringDestinations();
  EXPECT_EQ(offered.size(), 92);
  for (const OrvoRingPressDestination& d : offered) {
    EXPECT_TRUE(orvoRealHomeSupportsRingDestination(d.id));
  }
}

namespace {

// Counts the interactions reported to it, so the test can tell how many chats passed theirs on.
struct FakeProgress : OrvoNavigatorProgressPort {
  int interactions = 0;
  void observeInteraction() override { ++interactions; }
};

}  // namespace

TEST_F(OpenersRig, SignedInPagesAreBoundToTheAccountThatOpenedThem) {
  registerAccounts();
  signIn("ada");
  // Copied out as a string, because later sign-ins change what uid() answers.
  const QString ada = *auth->uid();
  buildWith(true);
  EXPECT_EQ(open("os/paint"), "");
  EXPECT_EQ(pages.last<OrvoTrinityPaintPageInputs>().accountScope, ada);
  popToHome();
  EXPECT_EQ(open("trinity/tube"), "");
  // Copied, not referenced: the page is popped and more pages are made, while its callbacks are
  // still called further down.
  const OrvoDarirarOdadPageInputs research = pages.last<OrvoDarirarOdadPageInputs>();
  EXPECT_EQ(research.accountId, ada);
  EXPECT_TRUE(research.onDeviceNotes);
  // While Ada is signed in a source reaches the protected route, which has no opener here.
  EXPECT_EQ(test::failureOf(research.openSource("https://example.org/a")), "Remote source browsing is unavailable.");
  popToHome();
  // The inventory is made again, under the new account's key, whenever the account changes.
  const std::unique_ptr<QWidget> inventory(RealOrvoHomeOpeners(*home).buildInventory());
  ASSERT_NE(inventory, nullptr);
  EXPECT_EQ(pages.last<OrvoInventoryPageInputs>().pageKey, "inventory-owner:" + ada);
  // Watches the first account's page, to show later that it was destroyed and not merely hidden.
  QPointer<QWidget> adasInventory = pages.made.last().widget;
  signIn("bea");
  settle();
  const QString bea = *auth->uid();
  EXPECT_EQ(pages.last<OrvoInventoryPageInputs>().pageKey, "inventory-owner:" + bea);
  // The wrapper the test holds stays the same; just the page within it is swapped for the new
  // account's.
  EXPECT_TRUE(inventory->isAncestorOf(pages.made.last().widget));
  EXPECT_FALSE(adasInventory);
  // Another account: the research page's source request does nothing at all.
  EXPECT_EQ(test::failureOf(research.openSource("https://example.org/a")), "");
  // The stale request completes without a failure and without a message, so the second account
  // learns nothing of the first one's page.
  EXPECT_EQ(snack(), "");
  // The builder is called for the page it records; the returned pointer is only compared with
  // null.
  EXPECT_EQ(RealOrvoHomeOpeners(*home).buildJobs() != nullptr, true);
  const OrvoJobsPageInputs jobs = pages.last<OrvoJobsPageInputs>();
  EXPECT_EQ(jobs.uid, *auth->uid());
  EXPECT_TRUE(jobs.isCurrent());
  // This page was never put on a route, so no navigator will delete it and the test does.
  delete pages.made.last().widget.data();
  // The jobs inputs were made for the second account. Going back to the first makes them out of
  // date, and applying fails with a sentence, unlike the source request above, which ends
  // silently.
  signIn("ada");
  EXPECT_FALSE(jobs.isCurrent());
  EXPECT_EQ(test::failureOf(jobs.openApplication("https://example.org/job")), "Account changed.");
}

// The Rodoze Dizor keeps Soravel configured hidden; its action builds World Giving for the account
// signed in then, with a current-account test that follows later sign-ins, and the registry's
// browser opener.
TEST_F(OpenersRig, TheHiddenSoravelEntryOpensWorldGivingForItsOwner) {
  registerAccounts();
  signIn("ada");
  const QString ada = *auth->uid();
  QList<QUrl> browsed;
  // Replaces the browser by one that notes the address and answers nullopt, meaning no callback
  // came back. It is set before buildWith(), so the home finds it when it makes the page.
  registry->remoteBrowser = [&browsed](OrvoRemoteBrowserRequest request) -> QCoro::Task<std::optional<OrvoBrowserOAuthCallback>> {
    browsed << request.startAddress;
    co_return std::nullopt;
  };
  buildWith(true);
  // Holds a copy of the entry, because the list of sections lives only as long as the loop that
  // walks it.
  std::optional<SuiteEntry> soravel;
  for (const SuiteSection& section : RealOrvoHomeOpeners(*home).templeSections()) {
    for (const SuiteEntry& entry : section.entries) {
      if (entry.key == "temple-suite-soravel") soravel = entry;
    }
    // Stops at the section that holds the entry, while its title can still be compared.
    if (soravel) {
      EXPECT_EQ(section.title, "World Giving");
      break;
    }
  }
  ASSERT_TRUE(soravel);
  EXPECT_FALSE(soravel->enabled) << "configured hidden";
  // The entry is disabled in the list, yet its action still works when called directly.
  soravel->onTap();
  settle();
  const OrvoSoravelPageInputs in = pages.last<OrvoSoravelPageInputs>();
  ASSERT_NE(topPage(), nullptr);
  EXPECT_EQ(topPage()->objectName(), "soravel");
  // `owner` is a value fixed when the page was made and `currentUid` is a function asked anew.
  // They agree now and differ after the next sign-in, which is how the page can notice a change of
  // account.
  EXPECT_EQ(in.owner, ada);
  EXPECT_EQ(in.currentUid(), ada);
  EXPECT_EQ(in.identity, auth.get());
  EXPECT_EQ(in.auth, auth.get());
  ASSERT_TRUE(in.openBrowser);
  // Waits for the fake browser's task, after which the address must have been noted.
  test::waitFor(in.openBrowser({.startAddress = QUrl(QStringLiteral("https://giving.example/pay"))}));
  EXPECT_EQ(browsed, QList<QUrl>{QUrl(QStringLiteral("https://giving.example/pay"))});
  signIn("bea");
  EXPECT_EQ(in.currentUid(), *auth->uid());
  // The sign-in changes the answer of currentUid() above but must not move the page to the new
  // owner.
  EXPECT_EQ(in.owner, ada);
}

// Takes the callbacks given to the study library and uses them as its page would: first the
// progress sink, then one chat per persona, then the sink's removal.
TEST_F(OpenersRig, LivingChatsFromTheStudyLibrary) {
  buildWith(true);
  ASSERT_EQ(open("faith/navigator"), "");
  // A copy, since the loop below clears the recorder's list and would leave a reference dangling.
  const NavigatorEntryInputs study = pages.last<NavigatorEntryInputs>();
  EXPECT_EQ(test::failureOf(study.ulProvider("john")), "Didedevad UL is unavailable.");
  auto progress = std::make_shared<FakeProgress>();
  // The home keeps this sink and passes chat interactions to it, so it is set before any chat is
  // opened.
  study.progressSink(progress);
  EXPECT_EQ(home->navigatorProgress(), progress.get());
  // An empty title marks a persona that is not known here: the request is ignored and no chat page
  // is made.
  const QList<std::pair<QString, QString>> titles{{"word", "Zorure Dazo"}, {"god", "God"}, {"jesus", "Jesus"}, {"mary", ""}};
  for (const auto& [persona, title] : titles) {
    SCOPED_TRACE(persona.toStdString());
    // With the list emptied, last() can find this persona's chat alone and not one left from the
    // turn before.
    pages.made.clear();
    study.openLivingChat(persona, "Where to begin?");
    if (title.isEmpty()) {
      EXPECT_TRUE(pages.made.isEmpty());
      continue;
    }
    const OrvoRealChatPaneInputs& chat = pages.last<OrvoRealChatPaneInputs>();
    EXPECT_EQ(chat.destination.title, title);
    EXPECT_EQ(chat.initialDraft, "Where to begin?");
    EXPECT_EQ(test::failureOf(chat.navigatorUlProvider("x")), "Didedevad UL is unavailable.");
    // Reported through the chat's own callback; it has to arrive at the sink that the study
    // library supplied.
    chat.onNavigatorInteraction();
  }
  // Three of the four personas opened a chat and each reported once.
  EXPECT_EQ(progress->interactions, 3);
  // A null sink detaches the progress object, and the home must not go on holding the old one.
  study.progressSink(nullptr);
  EXPECT_EQ(home->navigatorProgress(), nullptr);
}

TEST_F(OpenersRig, VeradiOnlySaysWhereToOpenIt) {
  registerAccounts();
  buildWith(true);
  RealOrvoHomeOpeners(*home).openVeradi();
  EXPECT_EQ(snack(), "Sign in to open Veradi.");
  // Removes the signed-out message, so the next check cannot read it by mistake.
  window->hideCurrentSnackBar();
  settle();
  signIn("ada");
  RealOrvoHomeOpeners(*home).openVeradi();
  settle();
  EXPECT_EQ(snack(), "Open Veradi on your signed-in phone to use Zuror Izezadiz.");
  EXPECT_EQ(navigator->routes().size(), 1);
}

// A Rozezorir report's links name modules by exact id; the page made for Rozezorir has the home
// as its host: the job it holds, DarirarOdad on a topic and the modules.
TEST_F(OpenersRig, RozezorirLinksOpenModulesByTheirExactIds) {
  registerAccounts();
  buildWith(true);
  // The second column is the page expected. An empty one means a known id that opens nothing, and
  // "(temple suite)" means the id was not recognised: the capital in "Meditation" is enough for
  // that, and so is an empty id.
  const QList<std::pair<QString, QString>> rows{
      {"meditation", "meditate"}, {"fitness", "fitness"},         {"revoru-vuru", "chat"},
      {"quenmar", "quenmar"},     {"bible", "bible"},             {"jobs", "jobs"},
      {"trinity-boost", "boost"}, {"darirar-odad", "darirar-odad"}, {"conqueror", ""},
      {"Meditation", "(temple suite)"}, {"", "(temple suite)"},
  };
  for (const auto& [id, page] : rows) {
    SCOPED_TRACE(id.toStdString());
    RealOrvoHomeOpeners(*home).openRozezorirApp(id);
    settle();
    if (page == "(temple suite)") {
      EXPECT_EQ(j, Journal{"temple suite"});
      // The fallback is the suite itself and not a page, so the recorder must have stayed empty.
      EXPECT_TRUE(pages.made.isEmpty());
    } else if (page.isEmpty()) {
      EXPECT_EQ(navigator->routes().size(), 1);
      EXPECT_TRUE(j.isEmpty());
    } else {
      ASSERT_FALSE(pages.made.isEmpty());
      EXPECT_EQ(pages.made.last().page, page);
      EXPECT_EQ(navigator->routes().size(), 2);
    }
    // Each link is tried from the home with empty records, so the count of two routes holds for
    // every row that opens a page.
    popToHome();
    pages.made.clear();
    j.clear();
  }
  // Opened once more outside the loop, because the rows compare page names and say nothing of the
  // mode passed on.
  RealOrvoHomeOpeners(*home).openRozezorirApp(QStringLiteral("meditation"));
  settle();
  EXPECT_EQ(pages.last<OrvoLiteMeditateInputs>().mode, "regular");
  popToHome();

  signIn("ada");
  ASSERT_TRUE(RealOrvoHomeOpeners(*home).openRozezorir());
  settle();
  // Copied, since learnTopic() below makes another page and may move the recorder's entries.
  const OrvoRozezorirPageInputs rozezorir = pages.last<OrvoRozezorirPageInputs>();
  EXPECT_EQ(rozezorir.uid, *auth->uid());
  // Ownership of the job passes to the host. The next line shows that the host and the home give
  // the same job, so it does not belong to the page.
  rozezorir.host.holdJob(std::make_unique<FakeJob>(j));
  EXPECT_EQ(rozezorir.host.job(), home->rozezorirJob());
  EXPECT_TRUE(rozezorir.host.osContext().nativeApps.isEmpty());
  rozezorir.host.learnTopic(QStringLiteral("Sleep"));
  settle();
  // The topic arrives as the first query of a newly made page; opened from the ring, that page has
  // no query.
  EXPECT_EQ(pages.last<OrvoDarirarOdadPageInputs>().initialQuery, std::optional<QString>(QStringLiteral("Sleep")));
}

TEST_F(OpenersRig, SoundFiltersAfterTheHomeWasDisposedOpenNothing) {
  buildWith(true);
  // Disposes the home but keeps the object, so an opener can still be run on it. Opening then
  // completes without failure and without a page.
  home->dispose();
  EXPECT_EQ(open("system/sound"), "");
  // The sound filters open after an asynchronous step, so events are handled before concluding
  // that nothing appeared.
  settle();
  EXPECT_TRUE(pages.made.isEmpty());
  EXPECT_EQ(navigator->routes().size(), 1);
}

// With the pages the shell wires, the favourite "system/sound" opens the sound filter page, silent,
// at the home's filter values, and its back arrow returns home.
TEST_F(OpenersRig, TheWiredSoundFilterPageOpensForItsId) {
  // Wired in a registry of its own, from which just the pages are taken; the rest of the rig's
  // registry stays as it was.
  OrvoShellRegistry wired;
  orvoWireShell(wired, nullptr);
  registry->pages = wired.pages;
  // Passing true would register the recording factories over the wired pages.
  buildWith(false);
  ASSERT_EQ(open("system/sound"), "");
  OrvoSoundSettings* page = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // findChild() looks at descendants and not at the widget itself, so the line after it covers
    // the case where the framed page is the settings page. The cast gives null when there is no
    // page yet, and the wait goes on.
    page = topPage() ? topPage()->findChild<OrvoSoundSettings*>() : nullptr;
    if (!page) page = qobject_cast<OrvoSoundSettings*>(topPage());
    return page != nullptr;
  }));
  EXPECT_EQ(page->frequency(), 0);
  EXPECT_EQ(page->quality(), 0);
  const std::optional<OrvoOsSoundRouteSettings> settings = OrvoOsSoundRouteSettings::of(navigator->currentRoute());
  EXPECT_TRUE(settings && settings->silent);
  // Leaves the way a user does, through the page's own button, and the route must close as a
  // result.
  page->backButton()->click();
  ASSERT_TRUE(waitUntil([&] { return navigator->routes().size() == 1; }));
}

TEST_F(OpenersRig, SystemSoundsAreUnavailableWithoutTheSoundService) {
  buildWith(true);
  ASSERT_EQ(open("system/system-sounds"), "");
  // The page opens although the service is missing. Its adapters are still callable and answer
  // with the reason, so the failure shows on use and not on opening.
  const OrvoCanonicalProfileAdapters adapters = pages.last<OrvoSystemSoundsPageInputs>().adapters;
  EXPECT_FALSE(adapters.osSoundDiagnostics);
  const auto result = test::waitFor(adapters.applyOsSoundSettings(OrvoOsSoundSettingsState{}));
  EXPECT_EQ(result.state, OrvoCanonicalAdapterState::unavailable);
  EXPECT_EQ(result.message, "System Sounds are unavailable (sound_service_unavailable).");
}

TEST_F(OpenersRig, BoostToolsUseTheBoostProgramsWording) {
  QStringList asked;
  // Stands for the program's own wording. The label tells which tool failed: "vaderez" must come
  // back as "Vaderez failed".
  registry->nativePrograms.boostFailureMessage = [](const std::exception_ptr&, const QString& label) {
    return label + " failed";
  };
  // Notes each question that reaches it, which shows below which of the tools prepares a payload.
  registry->nativePrograms.vaderezPayload = [&asked](QString question) -> QCoro::Task<QString> {
    asked << question;
    co_return "teach: " + question;
  };
  buildWith(true);
  // The two functions above have to be in the registry by now, as the tool runner depends on them;
  // the tests below, which lack them, get none.
  const OrvoNativeBoostMissionInputAdapters adapters = RealOrvoHomeOpeners(*home).connectedBoostAdapters();
  ASSERT_TRUE(adapters.runBoostTool);
  // The first two tools are turned away before the program is involved, so their sentence is not
  // in its wording. The other two get as far as the account token.
  const QList<std::tuple<QString, OrvoNativeAdapterState, QString>> cases{
      {"app-3d", OrvoNativeAdapterState::failed, "This Boost route is not connected."},
      {"boost-3d", OrvoNativeAdapterState::failed, "This Boost route is not connected."},
      // Signed out: the token request fails, worded by the Boost program.
      {"vozoz", OrvoNativeAdapterState::failed, "Boost failed"},
      {"vaderez", OrvoNativeAdapterState::failed, "Vaderez failed"},
  };
  for (const auto& [tool, state, message] : cases) {
    SCOPED_TRACE(tool.toStdString());
    const OrvoNativeAdapterResult<QString> result = test::waitFor(adapters.runBoostTool(tool, "question"));
    EXPECT_EQ(result.state, state);
    EXPECT_EQ(result.message, message);
  }
  // Four tools ran with the same question and a single one is noted: the payload is made for
  // vaderez alone, and it is made even though that run then fails for want of a token.
  EXPECT_EQ(asked, QStringList{"question"});
}

// The fake pipeline asks for a token itself, to show that the home supplied a working token source
// even where that source has to fail.
TEST_F(OpenersRig, TheReportPipelineRunsOverTheSignedInAccountsTokens) {
  int runs = 0;
  QString tokenFailure;
  registry->nativePrograms.reportPipeline =
      [&](std::function<QCoro::Task<QString>()> idTokens,
          OrvoNativeReportRequest request) -> QCoro::Task<OrvoNativeAdapterResult<OrvoNativeReportOutput>> {
    ++runs;
    try {
      // Kept in a variable, so the task is alive for as long as it is awaited.
      auto token = idTokens();
      co_await token;
    } catch (const OrvoError& e) {
      // The failure is caught and noted here, so the pipeline can still return its result to the
      // caller.
      tokenFailure = e.typeName();
    }
    // Sends the program's name back as the message, which proves that the request arrived
    // unchanged.
    co_return OrvoNativeAdapterResult<OrvoNativeReportOutput>::failed(request.program);
  };
  buildWith(true);
  // Each record gets its own operation; neither needs the tool's parts.
  for (int i = 0; i < 2; ++i) {
    // The adapters are asked for anew in each turn, as two separate records would do.
    const OrvoNativeBoostMissionInputAdapters adapters = RealOrvoHomeOpeners(*home).connectedBoostAdapters();
    ASSERT_TRUE(adapters.runReportPipeline);
    // The pipeline is present without the tool runner, so neither of the two may be taken as a
    // sign of the other.
    EXPECT_FALSE(adapters.runBoostTool);
    OrvoNativeReportRequest request;
    request.program = "ministry";
    EXPECT_EQ(test::waitFor(adapters.runReportPipeline(request)).message, "ministry");
  }
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(tokenFailure.isEmpty()) << "signed out, the account gives no token";
}

TEST_F(OpenersRig, MissionOperationsReadTheHomesLocationService) {
  std::function<OrvoLocationServicePort*()> location;
  OrvoCloudCall call;
  // The hook fills the adapters it is given by reference and receives the home's services. The
  // test keeps those services to call them itself later.
  registry->nativePrograms.missionOperations = [&](OrvoNativeBoostMissionInputAdapters& adapters,
                                                   std::function<OrvoLocationServicePort*()> given, OrvoCloudCall cloud) {
    location = std::move(given);
    call = std::move(cloud);
    adapters.loadHomeZip = []() -> QCoro::Task<QString> { co_return QStringLiteral("96813"); };
  };
  buildWith(true);
  // Filled even where the Boost program's own parts are absent.
  const OrvoNativeBoostMissionInputAdapters adapters = RealOrvoHomeOpeners(*home).connectedBoostAdapters();
  // Without the program's own parts there is no tool runner, yet the operation filled in by the
  // hook must still be there.
  EXPECT_FALSE(adapters.runBoostTool);
  ASSERT_TRUE(adapters.loadHomeZip);
  EXPECT_EQ(test::waitFor(adapters.loadHomeZip()), "96813");
  ASSERT_TRUE(location);
  EXPECT_NE(location(), nullptr);
  // A function is handed over rather than a pointer, so the service is looked up at the time of
  // use; it has to be the home's own.
  EXPECT_EQ(location(), home->locationService());
  // Signed out, the cloud call fails instead of reaching the backend.
  ASSERT_TRUE(call);
  EXPECT_THROW(test::waitFor(call(QStringLiteral("searchOrvoPlaces"), nlohmann::ordered_json::object())), std::exception);
}

namespace {

// Runs a real sound runtime over a fake engine. `engine` is declared first and so destroyed last,
// because it still holds the playback record and the switch for failing saves after its engine has
// moved into the runtime.
struct SoundRuntimeRig {
  EngineRig engine;
  std::shared_ptr<OrvoOsSoundRuntime> runtime;
  SoundRuntimeRig() {
    // The engine has to be built before it can be moved out on the next line.
    engine.build();
    runtime = std::make_shared<OrvoOsSoundRuntime>(std::move(engine.engine));
  }
  // With `present` false the source answers with a null runtime, as when sound could not be
  // started. The message is supplied here, so the tests can tell that the adapters pass it on word
  // for word.
  OrvoOsSoundAdapterSource source(bool present) {
    OrvoOsSoundAdapterSource s;
    std::shared_ptr<OrvoOsSoundRuntime> given = present ? runtime : nullptr;
    s.runtime = [given]() -> QCoro::Task<std::shared_ptr<OrvoOsSoundRuntime>> { co_return given; };
    s.unavailableMessage = [] { return QStringLiteral("System Sounds are unavailable (not_ready)."); };
    return s;
  }
  // Turns the paths played since the last call into "theme/event": a path ending in
  // "awake/commit_succeeded_1.wav" becomes "awake/commit_succeeded", cut at the last underscore.
  // Reading empties the record, so each check sees only the sounds of its own step.
  QStringList played() {
    // Playback may be queued, so pending events are handled before the record is read.
    drainEvents();
    QStringList events;
    for (const QString& path : engine.playback.paths()) {
      const QString file = path.section('/', -1);
      events.append(path.section('/', -2, -2) + "/" + file.left(file.lastIndexOf('_')));
    }
    engine.playback.calls.clear();
    return events;
  }
};

}  // namespace

TEST(OsSoundAdapters, EveryOperationIsUnavailableWithoutARuntime) {
  SoundRuntimeRig rig;
  // The second argument is the runtime known already when the adapters are made. It fills the
  // initial settings and diagnostics, which are therefore absent here.
  const OrvoCanonicalProfileAdapters adapters = orvoOsSoundProfileAdapters(rig.source(false), nullptr);
  EXPECT_FALSE(adapters.osSoundSettings);
  EXPECT_FALSE(adapters.osSoundDiagnostics);
  const QString unavailable = "System Sounds are unavailable (not_ready).";
  // The operations are set even without a runtime, so a caller gets a result to show and needs no
  // test for an empty function.
  const auto apply = test::waitFor(adapters.applyOsSoundSettings(OrvoOsSoundSettingsState{}));
  EXPECT_EQ(apply.state, OrvoCanonicalAdapterState::unavailable);
  EXPECT_EQ(apply.message, unavailable);
  for (const auto& operation : {adapters.runOsSoundEssentialTest, adapters.stopOsSoundEssentialTest}) {
    const auto result = test::waitFor(operation());
    EXPECT_EQ(result.state, OrvoCanonicalAdapterState::unavailable);
    EXPECT_EQ(result.message, unavailable);
  }
  EXPECT_EQ(test::waitFor(adapters.previewOsSoundTheme(OrvoOsSoundTheme::lucid)).message, unavailable);
  EXPECT_EQ(test::waitFor(adapters.refreshOsSoundDiagnostics()).state, OrvoCanonicalAdapterState::unavailable);
  // A refused operation must stay silent too; not even a failure sound may be played.
  EXPECT_TRUE(rig.played().isEmpty());
}

TEST(OsSoundAdapters, ApplyingSettingsSoundsTheOutcome) {
  SoundRuntimeRig rig;
  // The same runtime is passed as the source and as the one known already, so settings and
  // diagnostics are filled from the start.
  const OrvoCanonicalProfileAdapters adapters = orvoOsSoundProfileAdapters(rig.source(true), rig.runtime);
  ASSERT_TRUE(adapters.osSoundSettings);
  EXPECT_EQ(adapters.osSoundSettings->theme, OrvoOsSoundTheme::awake);
  EXPECT_TRUE(adapters.osSoundDiagnostics);

  // Differs from the defaults in volume alone, so the outcome is the plain "saved" sound in the
  // theme in use.
  OrvoOsSoundSettingsState quieter;
  quieter.volume = 60;
  auto result = test::waitFor(adapters.applyOsSoundSettings(quieter));
  EXPECT_EQ(result.state, OrvoCanonicalAdapterState::success);
  EXPECT_EQ(result.message, "System Sounds settings saved.");
  EXPECT_EQ(result.value->volume, 60);
  EXPECT_EQ(rig.played(), QStringList{"awake/commit_succeeded"});

  OrvoOsSoundSettingsState lucid = quieter;
  lucid.theme = OrvoOsSoundTheme::lucid;
  result = test::waitFor(adapters.applyOsSoundSettings(lucid));
  EXPECT_EQ(result.state, OrvoCanonicalAdapterState::success);
  // A change of theme has its own event, and it is heard in the new theme, not in the one being
  // left.
  EXPECT_EQ(rig.played(), QStringList{"lucid/sound_theme_changed"});

  // From here saving fails. The request would go back to the awake theme, but the failure sounds
  // in lucid, which shows that the theme was not switched when the save failed.
  rig.engine.persistFails = true;
  result = test::waitFor(adapters.applyOsSoundSettings(quieter));
  EXPECT_EQ(result.state, OrvoCanonicalAdapterState::failed);
  EXPECT_EQ(result.message, "System Sounds could not save that change.");
  EXPECT_EQ(rig.played(), QStringList{"lucid/operation_failed"});

  // The message uses the theme's label with a capital, not its lower-case folder name.
  EXPECT_EQ(test::waitFor(adapters.previewOsSoundTheme(OrvoOsSoundTheme::dreaming)).message, "Dreaming preview complete.");
  const auto refreshed = test::waitFor(adapters.refreshOsSoundDiagnostics());
  EXPECT_EQ(refreshed.message, "System Sounds diagnostics refreshed.");
  EXPECT_TRUE(refreshed.value);
}

// Fixes the order and wording of the hub's rows, and that a single program's route carries sound
// settings.
TEST(NativeOsHub, RowsRouteNamesAndSounds) {
  QStringList rows;
  for (const OrvoHubListItem& item : orvoNativeOsHubItems()) {
    // A row is either a category heading or a program. Headings are shown in capitals, which keeps
    // the two apart in the joined text below.
    rows << (item.category ? orvoNativeOsCategoryLabel(*item.category).toUpper() : orvoNativeProgramInfo(*item.program).title);
  }
  // Eight headings and twenty-six programs make 34.
  EXPECT_EQ(rows.size(), 34);
  EXPECT_EQ(rows.join(','),
            "ACCOUNT,Profile,Wallet,Mail,Tutorial,Vivor,SOCIAL,Quenmar,WENDRAL VIEW,Zirazovi,Vedodivo,Dozud,"
            "PRODUCTIVITY,Accent,Rovoda Maps,Velmor Maps,Boost,Counselor,Guide,Healing,University,Jobs,CREATE,Paint,"
            "PERSONAL,Calendar,Chef,News,Journal,MISSION,Ministry,Missionaries,SYSTEM,Diagnostics & Settings");
  EXPECT_EQ(orvoNativeProgramRouteName(OrvoNativeProgram::rovodaMaps), "/native-os/rovoda-maps");
  for (const OrvoNativeProgram p : orvoNativePrograms()) {
    const QVariant settings = orvoNativeProgramRouteSettings(p);
    // The other programs' settings must not convert at all, since a silent flag of false would be
    // something else than no sound settings.
    EXPECT_EQ(settings.canConvert<OrvoOsSoundRouteSettings>(), p == OrvoNativeProgram::diagnosticsSettings);
    if (settings.canConvert<OrvoOsSoundRouteSettings>()) {
      EXPECT_TRUE(settings.value<OrvoOsSoundRouteSettings>().silent);
    }
  }
}

namespace {

// Adds the hub on a route above the home, so an open program is normally the third route: home,
// hub, program.
struct HubRig : OpenersRig {
  QPointer<OrvoNativeOsHub> hub;
  void openHub() {
    home->open(RealOrvoHomeOpeners(*home).buildNativeOsHub());
    // Looked up from the navigator because the built hub may be wrapped. A QPointer, so the tests
    // can see whether it was closed.
    hub = navigator->findChild<OrvoNativeOsHub*>();
    ASSERT_NE(hub, nullptr);
    settle();
  }
  // Names are built from the program's slug, so the hub must be open before these lookups are
  // used.
  QWidget* tile(OrvoNativeProgram p) const {
    return hub->findChild<QWidget*>("native-os-program-" + orvoNativeProgramInfo(p).slug);
  }
  // The status is read from the accessible name, so the text checked is the one given to assistive
  // tools.
  QString mark(OrvoNativeProgram p) const {
    return hub->findChild<QWidget*>("native-os-status-" + orvoNativeProgramInfo(p).slug)->accessibleName();
  }
  // The widget of the route itself. Unlike topPage() it does not look into a frame, as the hub's
  // programs are not all framed that way.
  QWidget* top() const { return navigator->currentRoute()->widget(); }
};

}  // namespace

// Checks which builder each program gets and how its page is framed, then how the page's own back
// and home callbacks unwind the routes.
TEST_F(HubRig, TilesOpenTheirProgramsAboveTheHub) {
  buildWith(true);
  openHub();
  for (const OrvoNativeProgram p : orvoNativePrograms()) {
    // With every builder registered no tile may fall back to the local preview; the next test
    // checks the opposite.
    EXPECT_EQ(mark(p), orvoNativeProgramInfo(p).title + " native page connected");
  }
  // A tap on the first tile, at the window.
  QWidget* profile = tile(OrvoNativeProgram::profile);
  // Mapped to window coordinates, because the click goes to the window handle and must find the
  // tile by itself.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, profile->mapTo(window.get(), profile->rect().center()));
  settle();
  ASSERT_EQ(navigator->routes().size(), 3);
  EXPECT_EQ(pages.made.last().page, "profile");
  EXPECT_EQ(navigator->currentRoute()->name(), "/native-os/profile");
  // The connected builders win over the framed ones; the rest are framed in the hub's scaffold.
  const QList<std::pair<OrvoNativeProgram, QString>> opened{
      {OrvoNativeProgram::news, "personal/news"},       {OrvoNativeProgram::paint, "personal/paint"},
      {OrvoNativeProgram::boost, "input/boost"},        {OrvoNativeProgram::mail, "mail"},
      {OrvoNativeProgram::calendar, "calendar"},        {OrvoNativeProgram::zirazovi, "zirazovi"},
      {OrvoNativeProgram::velmorMaps, "maps"},          {OrvoNativeProgram::counselor, "profile/counselor"},
      {OrvoNativeProgram::diagnosticsSettings, "profile/diagnostics-settings"},
      {OrvoNativeProgram::quenmar, "quenmar"},          {OrvoNativeProgram::university, "university"},
      {OrvoNativeProgram::jobs, "jobs"},
  };
  // Closes the program opened before, so each one is again the third route. The first turn removes
  // the profile page opened by the click.
  for (const auto& [program, page] : opened) {
    SCOPED_TRACE(page.toStdString());
    navigator->pop();
    settle();
    ASSERT_EQ(navigator->routes().size(), 2);
    // The tile is passed along as the place the program is opened from.
    hub->openProgram(tile(program), program);
    settle();
    ASSERT_EQ(navigator->routes().size(), 3);
    EXPECT_EQ(pages.made.last().page, page);
    EXPECT_TRUE(top() == pages.made.last().widget || top()->isAncestorOf(pages.made.last().widget));
    // These three come from page factories and not from a native builder, so the hub puts its own
    // scaffold around them and the route's widget has the scaffold's name. The others appear under
    // their own page name.
    const bool framed = program == OrvoNativeProgram::quenmar || program == OrvoNativeProgram::university ||
                        program == OrvoNativeProgram::jobs;
    EXPECT_EQ(top()->objectName(), framed ? "native-os-route-" + orvoNativeProgramInfo(program).slug : page);
    const auto sounds = OrvoOsSoundRouteSettings::of(navigator->currentRoute());
    EXPECT_EQ(sounds && sounds->silent, program == OrvoNativeProgram::diagnosticsSettings);
  }
  // Back removes only the program; home removes it and the hub and pops to the first page.
  hub->openProgram(tile(OrvoNativeProgram::wallet), OrvoNativeProgram::wallet);
  settle();
  // The last program of the loop, jobs, is still open: home, hub, jobs and wallet make four.
  ASSERT_EQ(navigator->routes().size(), 4);
  std::any_cast<OrvoNativePageCallbacks>(pages.made.last().inputs).back();
  settle();
  EXPECT_EQ(navigator->routes().size(), 3);
  // No page was made since, so these are still the wallet's callbacks. Home clears whatever lies
  // above the first page, which takes three routes down to one.
  std::any_cast<OrvoNativePageCallbacks>(pages.made.last().inputs).home();
  settle();
  EXPECT_EQ(navigator->routes().size(), 1);
}

// Without a builder a program still opens, as a workspace with a note field that keeps its draft
// for the session.
TEST_F(HubRig, WithoutBuildersATileOpensTheLocalDraft) {
  buildWith(false);
  openHub();
  for (const OrvoNativeProgram p : orvoNativePrograms()) {
    EXPECT_EQ(mark(p), orvoNativeProgramInfo(p).title + " local preview available");
  }
  hub->openProgram(tile(OrvoNativeProgram::tutorial), OrvoNativeProgram::tutorial);
  settle();
  ASSERT_EQ(navigator->routes().size(), 3);
  EXPECT_EQ(top()->objectName(), "native-os-route-tutorial");
  auto* workspace = top()->findChild<OrvoNativeProgramWorkspace*>("native-os-workspace-tutorial");
  ASSERT_NE(workspace, nullptr);
  EXPECT_NE(workspace->findChild<QWidget*>("native-os-adapter-status"), nullptr);
  // Nothing is announced before the first press of the button.
  EXPECT_EQ(workspace->status(), "");
  // Spaces, tabs and line breaks alone count as no note, so the second row is refused like the
  // empty one, while a note with spaces around it is kept.
  const QList<std::pair<QString, QString>> drafts{
      {"", "Write a note first. Nothing was saved or sent."},
      {" \t\n ", "Write a note first. Nothing was saved or sent."},
      {"  pray for Ada  ", "Draft kept locally for this open session. It was not uploaded or synchronized."},
  };
  for (const auto& [text, status] : drafts) {
    workspace->draftField()->setText(text);
    // Focus is put on the button first. Without this the field might still hold it from before,
    // and the focus check below would prove nothing.
    workspace->findChild<QWidget*>("native-os-keep-draft-tutorial")->setFocus();
    auto* keep = workspace->findChild<OrvoButton*>("native-os-keep-draft-tutorial");
    keep->click();
    EXPECT_EQ(workspace->status(), status);
    // A refused note takes the user back to the field to write; a kept one leaves the focus where
    // it was. The refusal is recognised by its first word.
    EXPECT_EQ(workspace->draftField()->textEdit()->hasFocus(), status.startsWith("Write"));
  }
  // The scaffold's home returns to the first page, closing the hub as well.
  auto* scaffold = qobject_cast<OrvoPhoneScaffold*>(top());
  ASSERT_NE(scaffold, nullptr);
  ASSERT_NE(scaffold->homeButton(), nullptr);
  // The scaffold's button has to do what the page's home callback does: close the program and the
  // hub in one step.
  scaffold->homeButton()->click();
  settle();
  EXPECT_EQ(navigator->routes().size(), 1);
}

// On a phone at the largest text size every tile keeps inside the window, its title on one line
// (cut where it is long), its blurb in all its lines.
TEST(NativeOsHub, TilesFitAPhoneAtTheLargestTextSize) {
  // Half as large again as the normal text, on a window 420 wide, where long titles and blurbs are
  // most likely to run over.
  orvo::test::PhoneRig rig(1.5, QSize(420, 730));
  ASSERT_TRUE(rig.show(new OrvoNativeOsHub({})));
  for (const OrvoNativeProgram p : orvoNativePrograms()) {
    const OrvoNativeProgramInfo& info = orvoNativeProgramInfo(p);
    auto* tile = rig.window.findChild<QWidget*>(QStringLiteral("native-os-program-") + info.slug);
    ASSERT_NE(tile, nullptr) << info.slug.toStdString();
    // The helper returns the texts that fall outside, so a failure prints them instead of a bare
    // false.
    EXPECT_EQ(orvo::test::textsOutside(tile, info.blurb, tile->width()), QStringList()) << info.slug.toStdString();
    // Compares right edges in window coordinates: a tile at x 16 with a width of 388 ends at 404
    // and fits into 420.
    EXPECT_LE(tile->mapTo(&rig.window, QPoint()).x() + tile->width(), rig.window.width()) << info.slug.toStdString();
    for (const char* part : {"native-os-status-", ""}) {
      // The status mark is found by its name, and the empty entry stands for the title, which is
      // found by its type because it is looked up without a name.
      QWidget* w = *part ? tile->findChild<QWidget*>(QString::fromLatin1(part) + info.slug) : tile->findChild<OrvoElidedText*>();
      ASSERT_NE(w, nullptr) << info.slug.toStdString();
      EXPECT_LE(w->mapTo(tile, QPoint()).x() + w->width(), tile->width()) << info.slug.toStdString();
    }
  }
}

// In a tab host pages become tabs and not routes above the home, so back has to close the
// program's tab. The test makes its own window, because build() would put the home there without a
// host.
TEST_F(HubRig, InsideATabTheTabsOwnCloseRemovesThePage) {
  pages.registerAll(*registry);
  OrvoRingPressTabHost::Inputs tabs;
  RealOrvoHomeServices s = services();
  // The host decides when to call this, so the services are passed by copy and stay usable if it
  // asks for another home.
  tabs.homeBuilder = [&]() -> QWidget* {
    auto* built = new RealOrvoHome(inputs(), s);
    home = built;
    return built;
  };
  window = std::make_unique<OrvoMessenger>();
  auto* host = new OrvoRingPressTabHost(std::move(tabs));
  window->setChild(host);
  window->resize(1280, 720);
  window->show();
  ASSERT_TRUE(waitUntil([&] { return !home.isNull(); }));
  home->open(RealOrvoHomeOpeners(*home).buildNativeOsHub());
  // The hub is stored inside the condition, so each try looks again. Being found is not enough: it
  // must also have a navigator above it, which tells that its tab has been built.
  ASSERT_TRUE(waitUntil([&] { return (hub = window->findChild<OrvoNativeOsHub*>()) && OrvoNavigator::maybeOf(hub); }));
  ASSERT_TRUE(waitUntil([&] { return host->tabIds().size() == 2; }));
  hub->openProgram(tile(OrvoNativeProgram::tutorial), OrvoNativeProgram::tutorial);
  // The home is tab 0 and the hub tab 1, so the program becomes tab 2 and is brought to the front.
  ASSERT_TRUE(waitUntil([&] { return host->tabIds().size() == 3 && host->activeIndex() == 2; }));
  QPointer<QWidget> program = pages.made.last().widget;
  // The page is recorded before it is in place; its back callback is called only once it stands
  // inside a navigator.
  ASSERT_TRUE(waitUntil([&] { return program && OrvoNavigator::maybeOf(program); }));
  std::any_cast<OrvoNativePageCallbacks>(pages.made.last().inputs).back();
  ASSERT_TRUE(waitUntil([&] { return host->activeIndex() == 1; }));
  // Closing the program must not take the hub with it: the hub is the tab returned to, and it has
  // to be alive.
  EXPECT_TRUE(hub);
}
