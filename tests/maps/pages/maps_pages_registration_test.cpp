// The maps pages as the shell gets them: the Missionaries builder over the missions' own
// operations, where a device without a GPS reader keeps the destination and says so.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/maps/orvo_maps_registration.h"
#include "app/maps/pages/orvo_map_tiles.h"
#include "app/maps/pages/orvo_maps_page.h"
#include "app/maps/pages/orvo_maps_pages_registration.h"
#include "app/maps/pages/orvo_native_varurizoru.h"
#include "app/native/kit/orvo_native_kit.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "tests/maps/pages/scripted_location.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_temp_home.h"

using orvo::test::waitUntil;

namespace {

// Runs one mission from choice to arrival check. The registered builder makes the page, the two
// scripted searches below supply its origin and its place, and the scripted location port answers
// its GPS reads. What the page reports is read from its status, place and screen.
TEST(MapsPagesRegistration, MissionariesRunOverTheMissionsOperations) {
  orvoSetMapTileConfig(OrvoMapTileConfig{});
  orvo::test::ScriptedLocationPort location;
  OrvoShellRegistry registry;
  orvoRegisterMaps(registry);
  orvoRegisterMapsPages(registry);
  // Leaves the test here if no builder was registered, so the call further down never goes through
  // an empty hook.
  ASSERT_TRUE(registry.nativePrograms.missionaryPage);
  OrvoNativeBoostMissionInputAdapters adapters;
  // Called before the two assignments below, so the scripted origin and place stand whatever this
  // call puts into the adapters. The port is handed over as a getter that captures the local by
  // reference. Being declared before the rig, it is destroyed after it.
  registry.nativePrograms.missionOperations(adapters, [&]() -> OrvoLocationServicePort* { return &location; }, {});
  // A connected place near the home ZIP code.
  adapters.readSearchOrigin = []() -> QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>> {
    co_return OrvoNativeAdapterResult<OrvoNativeGpsFix>::success("Home ZIP ready.", OrvoNativeGpsFix{21.3069, -157.8583, 0, {}});
  };
  adapters.findPlaces = [](OrvoNativeMissionPlacesRequest) -> QCoro::Task<OrvoNativeAdapterResult<QList<OrvoNativeMissionPlace>>> {
    co_return OrvoNativeAdapterResult<QList<OrvoNativeMissionPlace>>::success(
        "Found 1 nearby place.", QList<OrvoNativeMissionPlace>{{"p1", "Kawaiahao Chapel", "957 Punchbowl St", 21.3049, -157.8581, {}}});
  };
  // Counts only the first callback given to the page, the one that leaves for the home; the second
  // does nothing.
  int backs = 0;
  QWidget* built = registry.nativePrograms.missionaryPage({[&] { ++backs; }, [] {}}, adapters);
  auto* page = qobject_cast<OrvoNativeVarurizoru*>(built);
  ASSERT_TRUE(page);
  orvo::test::NativeRig rig;
  rig.open(page, 480, false, 1600);
  page->selectMission(orvoNativeMissionTemplates()[0]);
  // The searches are coroutines, so choosing a mission does not finish within the call. Both
  // conditions are needed: the screen must be the active one and the work behind it must be over
  // before a button is pressed.
  ASSERT_TRUE(waitUntil([&] { return page->screen() == OrvoVarurizoruScreen::active && !page->isBusy(); }));
  OrvoButton* check = nullptr;
  // Looks among all buttons of this name and keeps one that is visible, because a hidden one could
  // not take the click.
  for (auto* control : rig.window->findChildren<NativeButton*>("native-missionary-check-arrival")) {
    if (control->isVisible()) check = control->button();
  }
  ASSERT_TRUE(check && orvo::test::waitClickable(check));
  // The click goes to the window at the button's centre, in window coordinates, so it travels the
  // same way as a user's press.
  QTest::mouseClick(rig.window->windowHandle(), Qt::LeftButton, {}, check->mapTo(rig.window.get(), check->rect().center()));
  // The page must end idle as well as showing the text. If the wait runs out, the failure prints
  // the status it had instead.
  ASSERT_TRUE(waitUntil([&] {
    return page->status() == "Your location is not ready yet. Your destination is still available." && !page->isBusy();
  })) << page->status().value_or("").toStdString();
  EXPECT_EQ(page->place()->name, "Kawaiahao Chapel");
  // The count equals the size only if each read carried the same tag. Asking for two or more reads
  // keeps an empty list from passing as 0 == 0.
  EXPECT_TRUE(location.reads.size() >= 2 && location.reads.count("missionaries") == location.reads.size());
  // Back from the missions screen leaves through the home's callback.
  page->back();
  page->back();
  EXPECT_EQ(page->screen(), OrvoVarurizoruScreen::missions);
  // The two steps back above stay inside the page; only this pop may reach the callback. The total
  // of exactly 1 below would also show a callback made too early.
  page->scaffold()->pageWillPop();
  EXPECT_EQ(backs, 1);
}

TEST(MapsPagesRegistration, VelmorMapsWatchesTheHomesLocation) {
  orvoSetMapTileConfig(OrvoMapTileConfig{});
  orvo::test::TempHome home;
  orvo::test::ScriptedLocationPort location;
  OrvoShellRegistry registry;
  orvoRegisterMapsPages(registry);
  ASSERT_TRUE(registry.pages.isRegistered<OrvoMapsPageInputs>());
  int backs = 0;
  // The test owns this page itself instead of giving it to a rig, so it can destroy it at a chosen
  // moment while the location port is still alive.
  std::unique_ptr<QWidget> built(registry.pages.make(OrvoMapsPageInputs{&location, [&] { ++backs; }, [] {}}));
  auto* page = qobject_cast<OrvoMapsPage*>(built.get());
  ASSERT_TRUE(page);
  // The watch is looked up only once the page has loaded, as it need not exist straight after
  // construction.
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  ASSERT_TRUE(location.lastWatch());
  EXPECT_TRUE(location.lastWatch()->listening);
  // The fix carries an accuracy of 9, which the status repeats in meters. There is no wait in
  // between, so the page must take the fix in during the call.
  location.lastWatch()->deliver(orvo::test::readyAt(21.0, -157.0, 9));
  EXPECT_EQ(page->status(), "GPS accuracy: about 9 meters.");
  // Destroys the page, so `page` must not be used from here on. The port outlives it and still
  // lists the watch, which lets the next check see that it has gone.
  built.reset();
  // Closing the page ends its watch.
  EXPECT_TRUE(location.watches.last().isNull());
}

}  // namespace
