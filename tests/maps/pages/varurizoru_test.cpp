// The Missionaries program over a scripted adapter record: the mission's way from the list to
// the reward, the watch on a fake clock, answers dropped after back, and the sentences of the
// operations a host left out.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/maps/pages/orvo_map_tiles.h"
#include "app/maps/pages/orvo_missionaries_map.h"
#include "app/maps/pages/orvo_native_varurizoru.h"
#include "app/native/kit/orvo_native_kit.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_phone_rig.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;

namespace {

using Fix = OrvoNativeAdapterResult<OrvoNativeGpsFix>;
using Places = OrvoNativeAdapterResult<QList<OrvoNativeMissionPlace>>;
using Arrival = OrvoNativeAdapterResult<bool>;
using Done = OrvoNativeAdapterResult<OrvoNativeNoValue>;

// First in the scripted list, so it is the place the page picks when a search goes straight on to
// a mission. Its id comes back in the reward request as "place-1".
const OrvoNativeMissionPlace kChapel{"place-1", "Kawaiahao Chapel", "957 Punchbowl St", 21.3049, -157.8581, 4.5};
const OrvoNativeMissionPlace kPark{"place-2", "Thomas Square", "925 S Beretania St", 21.3008, -157.8497, std::nullopt};
// One ten-thousandth of a degree from kChapel each way, roughly 15 m. No test measures that
// distance: host.arrival alone decides whether the visit counts.
const OrvoNativeGpsFix kHere{21.3050, -157.8580, 12, 1767225600000000};
// Kept different from kHere so that a search request shows which origin it used: the home ZIP
// gives 21.3069, a GPS read 21.3050.
const OrvoNativeGpsFix kZipOrigin{21.3069, -157.8583, 0, std::nullopt};

// What the host answers, and what it was asked.
struct ScriptedHost {
  // The defaults make every operation succeed, so a mission on an untouched host arrives at its
  // first silent check. A test that needs the watch to keep running has to script a refusal before
  // the mission starts.
  Fix gps = Fix::success("GPS ready.", kHere);
  Fix origin = Fix::success("Home ZIP ready.", kZipOrigin);
  Places places = Places::success("Found 2 nearby places.", QList<OrvoNativeMissionPlace>{kChapel, kPark});
  Arrival arrival = Arrival::success("You have arrived.", true);
  Done reward = Done::success("Mission complete. Rings added.");
  QString savedZip = "96813";
  // While set, GPS reads wait for it.
  std::optional<OrvoCompletion<Fix>> gpsGate;
  // Counted as a read begins, before the gate, so a read still held back is already in the number.
  int gpsReads = 0;
  QList<OrvoNativeMissionPlacesRequest> searches;
  QList<OrvoNativeArrivalRequest> arrivals;
  QList<OrvoNativeRewardRequest> rewards;
  QStringList zipSaves;

  // The lambdas hold a pointer to this host and look up its answers when called, not when the
  // record is built. Changing host.arrival after open() therefore affects the next check, and
  // `host = ScriptedHost{}` resets the script in place without breaking adapters already handed
  // out.
  OrvoNativeBoostMissionInputAdapters adapters() {
    OrvoNativeBoostMissionInputAdapters a;
    a.readGpsFix = [this]() -> QCoro::Task<Fix> {
      ++gpsReads;
      if (gpsGate) {
        // The gate is copied into the coroutine's own frame, so the wait goes on even if a reset
        // of the host empties gpsGate. Nothing after the wait goes through the captured pointer,
        // which belongs to the lambda object and not to the coroutine.
        const OrvoCompletion<Fix> gate = *gpsGate;
        co_return co_await gate.wait();
      }
      // A copy leaves the scripted answer in place, so each later read repeats it until the test
      // changes it.
      Fix answer = gps;
      co_return answer;
    };
    a.readSearchOrigin = [this]() -> QCoro::Task<Fix> {
      Fix answer = origin;
      co_return answer;
    };
    a.loadHomeZip = [this]() -> QCoro::Task<QString> {
      QString zip = savedZip;
      co_return zip;
    };
    // Saving records the ZIP and nothing more: savedZip and origin stay as they were. A test that
    // wants the save to have an effect must change origin itself.
    a.saveHomeZip = [this](QString zip) -> QCoro::Task<Done> {
      zipSaves.append(zip);
      co_return Done::success("Home ZIP saved.");
    };
    // The request is noted before the answer and does not shape it: whatever place type or radius
    // is asked for, the same scripted list comes back.
    a.findPlaces = [this](OrvoNativeMissionPlacesRequest request) -> QCoro::Task<Places> {
      searches.append(request);
      Places answer = places;
      co_return answer;
    };
    // The verdict does not depend on the fix or the radius in the request. Tests check those
    // through the recorded arrivals instead.
    a.checkArrival = [this](OrvoNativeArrivalRequest request) -> QCoro::Task<Arrival> {
      arrivals.append(request);
      Arrival answer = arrival;
      co_return answer;
    };
    a.claimMissionReward = [this](OrvoNativeRewardRequest request) -> QCoro::Task<Done> {
      rewards.append(request);
      Done answer = reward;
      co_return answer;
    };
    return a;
  }
};

// Each test scripts the host, opens the page over it, drives it by clicks or direct calls, and
// then compares what the page shows with what the host was asked. Time moves only when a test
// advances the fake clock, so the watch does not tick between steps on its own.
class Varurizoru : public ::testing::Test {
 protected:
  // The clock and the host outlive the page, which the rig's window holds.
  OrvoFakeClock clock;
  ScriptedHost host;
  // Members are destroyed in reverse order, so the rig takes its window and page down while host
  // and clock still exist. Declaring it above them would leave the page with dangling pointers
  // during teardown.
  NativeRig rig;
  OrvoNativeVarurizoru* page = nullptr;
  int left = 0;

  // The tile configuration is set through a free function and outlives the page, so TearDown puts
  // the build's own one back for whatever test runs next in the process.
  void SetUp() override { orvoSetMapTileConfig(OrvoMapTileConfig{}); }
  void TearDown() override { orvoSetMapTileConfig(OrvoMapTileConfig::fromBuild()); }

  void open(OrvoNativeBoostMissionInputAdapters adapters) {
    // The first callback counts how often the program is left; the second does nothing. Opening
    // again in the same test points `page` at the new one, while host, clock and `left` carry on.
    page = new OrvoNativeVarurizoru([this] { ++left; }, [] {}, std::move(adapters), &clock);
    rig.open(page, 480, false, 1600);
  }
  void open() { open(host.adapters()); }
  // Presses the named control (or the button inside it) at the window.
  void press(const QString& name) {
    // The wait covers controls that appear only after an asynchronous answer. A failed ASSERT in
    // here returns from press() alone: the calling test records the failure and runs on.
    QWidget* target = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      target = find(name);
      return target && target->isVisible();
    })) << name.toStdString();
    // Three cases: the named widget is itself a button, it wraps one, or it has none, as a plain
    // tile may. In the last case the widget's own centre is clicked.
    auto* button = qobject_cast<OrvoButton*>(target);
    if (!button) button = target->findChild<OrvoButton*>();
    QWidget* clicked = button ? static_cast<QWidget*>(button) : target;
    ASSERT_TRUE(orvo::test::waitClickable(clicked)) << name.toStdString();
    rig.pastCooldowns();
    // The click goes to the window at the control's mapped centre and not straight to the widget,
    // so Qt's own hit testing applies and a control covered by another would not receive it.
    QTest::mouseClick(rig.window->windowHandle(), Qt::LeftButton, {}, clicked->mapTo(rig.window.get(), clicked->rect().center()));
    // Lets work queued by the click run before press() returns, since several tests check the
    // status or the screen on the very next line.
    QCoreApplication::processEvents();
  }
  // Empty when no status line is visible, so a wait for a certain sentence simply keeps polling
  // until the line appears.
  QString statusText() const {
    auto* line = find<NativeOutput>("native-missionary-status");
    return line && line->isVisible() ? line->text() : QString();
  }
  // The control of that name on the page on show (a page left behind may not be gone yet).
  template <typename T = QWidget>
  T* find(const QString& name) const {
    // There is no window until the rig has opened one. After that the first visible match wins,
    // and a widget counts as visible only when all its ancestors are, which rules out controls on
    // hidden pages.
    if (!rig.window) return nullptr;
    for (T* found : rig.window->findChildren<T*>(name)) {
      if (found->isVisible()) return found;
    }
    return nullptr;
  }
  // Null while the control is not on show, so a wait has to test the pointer before it asks for
  // the text.
  OrvoButton* checkButton() const {
    auto* control = find<NativeButton>("native-missionary-check-arrival");
    return control ? control->button() : nullptr;
  }
  QString pageTitle() const {
    // The title of the page on show is the first text of its header.
    auto* scaffold = page->scaffold();
    for (NativePage* shown : scaffold->findChildren<NativePage*>()) {
      if (shown->isVisible()) return shown->findChild<OrvoText*>()->text();
    }
    return {};
  }
};

TEST(VarurizoruLevels, FollowTheMissionsDone) {
  // The pairs sit on both sides of a limit: 24 is still Pilgrim and 25 is Traveler, 99 is still
  // Traveler and 100 is Messenger. Moving a limit by one fails a case.
  const std::pair<int, const char*> cases[] = {{0, "Pilgrim"},         {24, "Pilgrim"},    {25, "Traveler"},
                                               {99, "Traveler"},       {100, "Messenger"}, {250, "Ambassador"},
                                               {999, "Kingdom Builder"}, {1000, "Master Varurizoru"}};
  for (const auto& [done, level] : cases) EXPECT_EQ(orvoNativeVarurizoruLevel(done), level) << done;
  // An ASSERT, because front() and back() below must not run on an empty list. The test of
  // twenty-five missions also relies on the 13 when it wraps its index.
  ASSERT_EQ(orvoNativeMissionTemplates().size(), 13);
  EXPECT_EQ(orvoNativeMissionTemplates().front().id, "share-verse");
  EXPECT_EQ(orvoNativeMissionTemplates().back().crowns, 2);
}

TEST_F(Varurizoru, ASavedZipGoesStraightToTheFirstPlace) {
  // With the default answer the first silent check would record the visit and stop the watch, and
  // the check for a running watch at the end would fail.
  host.arrival = Arrival::success("Not there yet.", false);
  open();
  ASSERT_TRUE(waitUntil([&] { return page->zipText() == "96813"; }));
  press("native-missionary-mission-cup-kindness");
  ASSERT_TRUE(waitUntil([&] { return page->screen() == OrvoVarurizoruScreen::active; }));
  EXPECT_EQ(page->place(), kChapel);
  EXPECT_EQ(statusText(), "Visit Kawaiahao Chapel, then confirm when your mission is complete.");
  ASSERT_EQ(host.searches.size(), 1);
  EXPECT_EQ(host.searches[0].origin, kZipOrigin);
  EXPECT_EQ(host.searches[0].placeType, "restaurant");
  EXPECT_EQ(host.searches[0].maxResults, 3);
  EXPECT_EQ(host.searches[0].radiusMeters, 25000);
  EXPECT_FALSE(host.searches[0].searchQuery);
  // The first silent check already ran.
  ASSERT_TRUE(waitUntil([&] { return host.arrivals.size() == 1 && !page->isBusy(); }));
  EXPECT_EQ(host.arrivals[0].place, kChapel);
  EXPECT_TRUE(page->watchRunning());
  // Silent checks never claim: a reward request comes only after the user's press.
  EXPECT_TRUE(host.rewards.isEmpty());
}

TEST_F(Varurizoru, TheWatchRecordsTheVisitAndThePressClaimsTheReward) {
  host.arrival = Arrival::success("Not there yet.", false);
  open();
  press("native-missionary-mission-give-bible");
  ASSERT_TRUE(waitUntil([&] { return page->screen() == OrvoVarurizoruScreen::active && !page->isBusy(); }));
  // Silent checks say nothing of the distance.
  EXPECT_EQ(statusText(), "Visit Kawaiahao Chapel, then confirm when your mission is complete.");
  EXPECT_TRUE(page->watchRunning());
  // Taken once the page is idle, so the opening check is already counted and the one-second step
  // below must add exactly one read.
  const int reads = host.gpsReads;
  host.arrival = Arrival::success("You have arrived.", true);
  clock.advanceSeconds(1);
  ASSERT_TRUE(waitUntil([&] { return page->hasArrived(); }));
  EXPECT_EQ(host.gpsReads, reads + 1);
  EXPECT_EQ(statusText(), "Visit recorded. Confirm when you have finished your mission.");
  EXPECT_FALSE(page->watchRunning());
  // One request from the opening check, answered "Not there yet.", and one from the tick, answered
  // with the arrival.
  ASSERT_EQ(host.arrivals.size(), 2);
  EXPECT_EQ(host.arrivals.back().radiusMeters, 120);
  EXPECT_EQ(host.arrivals.back().missionId, "give-bible");
  EXPECT_EQ(host.arrivals.back().fix, kHere);
  EXPECT_TRUE(host.rewards.isEmpty());
  // The map now centres on the fix and shows the user.
  ASSERT_TRUE(page->map());
  EXPECT_TRUE(page->map()->fields().showUser);
  EXPECT_EQ(page->map()->fields().centerLatitude, kHere.latitude);

  press("native-missionary-check-arrival");
  ASSERT_TRUE(waitUntil([&] { return page->isCompleted(); }));
  ASSERT_EQ(host.rewards.size(), 1);
  EXPECT_EQ(host.rewards[0].missionId, "give-bible");
  EXPECT_EQ(host.rewards[0].placeId, "place-1");
  EXPECT_EQ(statusText(), "Mission complete. Rings added.");
  EXPECT_EQ(pageTitle(), "Mission Complete");
  ASSERT_TRUE(waitUntil([&] { return checkButton() && checkButton()->text() == "REWARD VERIFIED"; }));
  // Once the reward is verified the button is off, so the same visit cannot be claimed a second
  // time from it.
  EXPECT_FALSE(checkButton()->isEnabled());
  EXPECT_EQ(page->rings(), 900000);
  page->openInfo();
  EXPECT_EQ(find<OrvoText>("native-missionary-tally")->text(),
            "Current Level: Pilgrim\nMissions: 1\nPlaces: 1\nRings: 900000");
}

TEST_F(Varurizoru, PressesBeforeArrivalSayWhatIsMissing) {
  struct Case {
    const char* name;
    Fix gps;
    Arrival arrival;
    Done reward;
    const char* status;
    bool completed;
  };
  const Fix noFix = Fix::failed("GPS has no fix.");
  const Case cases[] = {
      {"no GPS fix", noFix, Arrival::success("", true), Done::success("ok"),
       "Your location is not ready yet. Your destination is still available.", false},
      {"too far", Fix::success("", kHere), Arrival::success("far", false), Done::success("ok"),
       "Get closer to the location to unlock your Rings.", false},
      {"arrival refused", Fix::success("", kHere), Arrival::failed("The arrival service is busy."), Done::success("ok"),
       "The arrival service is busy.", false},
      {"reward refused", Fix::success("", kHere), Arrival::success("", true), Done::failed("The reward could not be recorded."),
       "The reward could not be recorded.", false},
      {"claimed in one press", Fix::success("", kHere), Arrival::success("", true),
       Done::success("This mission reward is already in your account."), "This mission reward is already in your account.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = ScriptedHost{};
    // A failing GPS keeps the visit unrecorded while the mission opens, so the later press has to
    // go through fix, arrival and reward in one go.
    host.gps = noFix;  // the silent checks find nothing
    open();
    page->selectMission(orvoNativeMissionTemplates()[0]);
    ASSERT_TRUE(waitUntil([&] { return page->screen() == OrvoVarurizoruScreen::active && !page->isBusy(); }));
    EXPECT_EQ(statusText(), "Visit Kawaiahao Chapel, then confirm when your mission is complete.");
    // Swapped in only when the page is idle. The clock stands still, so no silent check can use
    // these answers before the press does.
    host.gps = c.gps;
    host.arrival = c.arrival;
    host.reward = c.reward;
    press("native-missionary-check-arrival");
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy() && statusText() == c.status; })) << statusText().toStdString();
    // The outcome of the claim decides, not its wording: "already in your account" is a success
    // and completes the mission, while a refused reward leaves it open.
    EXPECT_EQ(page->isCompleted(), c.completed);
    EXPECT_EQ(page->screen(), OrvoVarurizoruScreen::active);
  }
}

TEST_F(Varurizoru, AFailedClaimKeepsTheVisitAndTheNextPressClaimsAgain) {
  host.reward = Done::failed("The reward could not be recorded.");
  open();
  page->selectMission(orvoNativeMissionTemplates()[1]);
  // The default host reports arrival at the first silent check, so the visit is recorded before
  // any press and both presses below are claims.
  ASSERT_TRUE(waitUntil([&] { return page->hasArrived(); }));
  press("native-missionary-check-arrival");
  ASSERT_TRUE(waitUntil([&] { return host.rewards.size() == 1 && !page->isBusy(); }));
  const int reads = host.gpsReads;
  host.reward = Done::success("Mission complete. Rings added.");
  press("native-missionary-check-arrival");
  ASSERT_TRUE(waitUntil([&] { return page->isCompleted(); }));
  EXPECT_EQ(host.gpsReads, reads);  // straight to the claim
}

TEST_F(Varurizoru, ALocalDraftNeverChecksArrival) {
  // A successful search with an empty list is not a failure: the host's sentence is shown and the
  // page stays on the choice of place.
  host.places = Places::success("No matching places nearby. Try another area.", QList<OrvoNativeMissionPlace>{});
  open();
  press("native-missionary-mission-prayer-explorer");
  ASSERT_TRUE(waitUntil([&] { return statusText() == "No matching places nearby. Try another area."; }));
  EXPECT_EQ(page->screen(), OrvoVarurizoruScreen::places);
  EXPECT_FALSE(find("native-missionary-connected-place-place-1"));
  auto* manual = find<OrvoExpandableRow>("native-missionary-manual");
  ASSERT_TRUE(manual);
  // Aimed at the header itself, because press() would pick a button inside the row or the centre
  // of the whole row.
  QTest::mouseClick(rig.window->windowHandle(), Qt::LeftButton, {}, manual->header()->mapTo(rig.window.get(), QPoint(20, 10)));
  ASSERT_TRUE(waitUntil([&] { return manual->isExpanded(); }));
  press("native-missionary-local-draft");
  EXPECT_EQ(statusText(), "Enter a place name for the local mission draft.");
  // The blanks around the name are there to be trimmed: the place must come out as "Community
  // hall".
  page->findChild<NativeTextField*>("native-missionary-place-name")->setText("  Community hall ");
  page->findChild<NativeTextField*>("native-missionary-place-note")->setText("Corner of King St");
  press("native-missionary-local-draft");
  EXPECT_EQ(statusText(), "Local place draft selected. It has no GPS coordinates and is not a verified nearby result.");
  ASSERT_TRUE(page->place());
  EXPECT_TRUE(page->place()->id.startsWith("local-"));
  EXPECT_EQ(page->place()->name, "Community hall");
  EXPECT_EQ(page->place()->address, "Corner of King St");
  EXPECT_FALSE(page->place()->latitude);
  press("native-missionary-start");
  const QString noCoordinates =
      "This local place draft has no verified coordinates. Choose a connected place before checking arrival.";
  // Three ticks with the watch running: a place without coordinates keeps its sentence each time
  // and, as gpsReads shows at the end, costs no GPS read.
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_EQ(statusText(), noCoordinates) << tick;
    clock.advanceSeconds(1);
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(page->watchRunning());
  press("native-missionary-check-arrival");
  EXPECT_EQ(statusText(), noCoordinates);
  EXPECT_EQ(host.gpsReads, 0);
  EXPECT_TRUE(host.rewards.isEmpty());
}

TEST_F(Varurizoru, BackDuringACheckDropsItsAnswer) {
  // Set before the page opens, so that the first silent check is the one held back and the page
  // stays busy until the test completes the gate.
  host.gpsGate = OrvoCompletion<Fix>();
  open();
  page->selectMission(orvoNativeMissionTemplates()[2]);
  ASSERT_TRUE(waitUntil([&] { return page->screen() == OrvoVarurizoruScreen::active && page->isBusy(); }));
  page->scaffold()->pageWillPop();
  EXPECT_EQ(page->screen(), OrvoVarurizoruScreen::places);
  EXPECT_FALSE(page->isBusy());
  EXPECT_FALSE(page->watchRunning());
  // The answer arrives after the user has gone back. The two rounds of events below give it the
  // chance to reach the page, which must store no fix, ask for no arrival and keep the chosen
  // place.
  host.gpsGate->complete(Fix::success("GPS ready.", kHere));
  ASSERT_TRUE(waitUntil([&] { return host.gpsReads == 1; }));
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->lastGpsFix());
  EXPECT_TRUE(host.arrivals.isEmpty());
  EXPECT_EQ(page->place(), kChapel);
  // Back again leaves the places for the missions, and then the program.
  page->back();
  EXPECT_EQ(page->screen(), OrvoVarurizoruScreen::missions);
  EXPECT_EQ(left, 0);
  page->back();
  EXPECT_EQ(left, 1);
}

TEST_F(Varurizoru, ASavedZipSearchesAgainOnTheWayBack) {
  host.origin = Fix::failed("Set your home ZIP code in Info to find destinations.");
  host.savedZip = "";
  open();
  press("native-missionary-mission-healing-prayer");
  ASSERT_TRUE(waitUntil([&] { return statusText() == "Set your home ZIP code in Info to find destinations."; }));
  page->openInfo();
  page->findChild<NativeTextField*>("native-missionary-zip")->setText("96813");
  press("native-missionary-save-zip");
  ASSERT_TRUE(waitUntil([&] {
    auto* message = find<OrvoText>("native-missionary-zip-message");
    return message && message->text() == "Home ZIP saved.";
  }));
  EXPECT_EQ(host.zipSaves, QStringList({"96813"}));
  // Scripted by hand, since the save above does not touch origin. It must be in place before
  // back(), which starts the search again for the mission chosen earlier; "hospital" in the last
  // request shows it is still that one.
  host.origin = Fix::success("Home ZIP ready.", kZipOrigin);
  page->back();
  ASSERT_TRUE(waitUntil([&] { return page->screen() == OrvoVarurizoruScreen::active; }));
  EXPECT_EQ(page->place(), kChapel);
  EXPECT_EQ(host.searches.last().placeType, "hospital");
}

// Escape at the window is the keyboard's back: from Choose Place to the missions, then out of the
// program, with the focus wherever the click that got there left it.
TEST_F(Varurizoru, EscapeStepsBackFromChoosePlaceThenLeaves) {
  host.origin = Fix::failed("Set your home ZIP code in Info to find destinations.");
  host.savedZip = "";
  open();
  press("native-missionary-mission-healing-prayer");
  // Waits for the failed origin to settle, so that Escape meets an idle page and not a search in
  // progress.
  ASSERT_TRUE(waitUntil([&] { return page->screen() == OrvoVarurizoruScreen::places && !page->isBusy(); }));
  EXPECT_EQ(pageTitle(), "Choose Place");
  QTest::keyClick(rig.window->windowHandle(), Qt::Key_Escape);
  EXPECT_EQ(page->screen(), OrvoVarurizoruScreen::missions);
  EXPECT_EQ(left, 0);
  QTest::keyClick(rig.window->windowHandle(), Qt::Key_Escape);
  EXPECT_EQ(left, 1);
}

TEST_F(Varurizoru, TwentyFiveMissionsMakeATraveler) {
  open();
  for (int done = 0; done < 25; ++done) {
    // Twenty-five rounds over 13 templates: indices 0 to 12, then 0 to 11. Repeated missions must
    // count again for the tally to reach 25.
    page->selectMission(orvoNativeMissionTemplates()[done % 13]);
    ASSERT_TRUE(waitUntil([&] { return page->hasArrived(); })) << done;
    page->checkArrival(true);
    ASSERT_TRUE(waitUntil([&] { return page->isCompleted(); })) << done;
    // Puts the finished mission away before the next is selected. The tally lives on in the page,
    // which is why one page serves all the rounds.
    page->cancelMission();
  }
  page->openInfo();
  EXPECT_EQ(find<OrvoText>("native-missionary-tally")->text().section('\n', 0, 1), "Current Level: Traveler\nMissions: 25");
}

TEST_F(Varurizoru, MissingOperationsShowTheirSentences) {
  struct Case {
    const char* name;
    // Empties operations in a copy of the host's record. An empty function is how a host says it
    // does not offer one.
    std::function<void(OrvoNativeBoostMissionInputAdapters&)> remove;
    const char* status;
  };
  const Case cases[] = {
      {"places search",
       [](auto& a) {
         a.readSearchOrigin = {};
         a.findPlaces = {};
       },
       "GPS fix received, but the nearby-places adapter is not connected. No destination was invented."},
      {"arrival check", [](auto& a) { a.checkArrival = {}; }, "GPS or arrival adapter not connected. Completion was not claimed."},
      {"GPS fix", [](auto& a) { a.readGpsFix = {}; }, "GPS or arrival adapter not connected. Completion was not claimed."},
      {"mission reward", [](auto& a) { a.claimMissionReward = {}; },
       "Arrival verified, but the reward adapter is not connected. No Rings were granted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = ScriptedHost{};
    OrvoNativeBoostMissionInputAdapters adapters = host.adapters();
    c.remove(adapters);
    open(adapters);
    press("native-missionary-mission-share-verse");
    // How far the program gets depends on what is missing, so each step runs only if its screen is
    // reached. Without a search it stops at the places; otherwise it goes on to the arrival check.
    if (page->screen() == OrvoVarurizoruScreen::places) {
      press("native-missionary-find-places");
      if (page->screen() == OrvoVarurizoruScreen::places && !page->places().isEmpty()) {
        press("native-missionary-connected-place-place-1");
        press("native-missionary-start");
      }
    }
    if (page->screen() == OrvoVarurizoruScreen::active) press("native-missionary-check-arrival");
    ASSERT_TRUE(waitUntil([&] { return statusText() == c.status; })) << statusText().toStdString();
    EXPECT_TRUE(host.rewards.isEmpty());
  }
  // Without the ZIP operations the field stays empty and saving is off.
  OrvoNativeBoostMissionInputAdapters bare;
  open(bare);
  page->openInfo();
  EXPECT_EQ(page->zipText(), "");
  auto* save = find<NativeButton>("native-missionary-save-zip");
  ASSERT_TRUE(save);
  EXPECT_FALSE(save->button()->isEnabled());
}

// At the largest text size on a phone each mission's tile is as tall as its texts: a subtitle
// shows its whole lines, at most three, the third ending with an ellipsis where the text needs
// more.
TEST_F(Varurizoru, AtTheLargestTextSizeTheMissionTilesShowTheirTextsWhole) {
  // This test shows the page in its own phone rig and leaves the fixture's rig unopened. Tiles are
  // therefore looked up from the page, as find() and press() work on the fixture's window.
  orvo::test::PhoneRig phone(1.5);
  page = new OrvoNativeVarurizoru([this] { ++left; }, [] {}, host.adapters(), &clock);
  ASSERT_TRUE(phone.show(page));
  for (const OrvoNativeMissionTemplate& mission : orvoNativeMissionTemplates()) {
    SCOPED_TRACE(mission.id.toStdString());
    QWidget* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tile = page->findChild<QWidget*>(QStringLiteral("native-missionary-mission-") + mission.id)); }));
    const auto shortOfLines = [&] {
      QStringList shortOf;
      for (const OrvoText* text : tile->findChildren<OrvoText*>()) {
        // A text cut short is shown as its lines, the last ending with an ellipsis.
        const int lines = int(text->text().count(u'\n')) + 1;
        // No line break passes, as does a text of three lines ending with an ellipsis. Four lines
        // fail, and so do two or three without the ellipsis. Apart from that, a widget lower than
        // its text needs at its present width is reported too.
        const bool clamped = lines > 3 || (lines > 1 && !text->text().endsWith(QChar(0x2026)));
        if (text->height() < text->heightForWidth(text->width()) || clamped) {
          shortOf << QStringLiteral("%1: %2 high of %3").arg(text->text().left(30)).arg(text->height()).arg(text->heightForWidth(text->width()));
        }
      }
      return shortOf;
    };
    QStringList cut;
    // The wait's result is not checked, as layout may take a few rounds to settle. The last list
    // stays in `cut`, so a failure below names the texts and their heights.
    waitUntil([&] { return (cut = shortOfLines()).isEmpty(); }, 2000);
    EXPECT_EQ(cut, QStringList());
  }
}

}  // namespace
