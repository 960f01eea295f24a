/*
 * Drives the radio page over a real controller and checks what the page shows: status line, icon,
 * button text and notes. The controller gets its station from a completion filled in the fixture's
 * constructor and its sound from stub playbacks, which become ready or fail when a test settles
 * their gate. Tests that start a radio share one order: open a page, wait until a playback has
 * been made, settle its gate, then wait for the new status. The controller belongs to the fixture
 * and not to a page, so pages can come and go over the same radio.
 */
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include "app/common/orvo_clock.h"
#include "app/media/orvo_radio_controller.h"
#include "app/media/pages/orvo_radio_screen.h"
#include "app/chrome/orvo_appearance.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::test::waitUntil;

namespace {

using Playback = std::shared_ptr<OrvoRadioPlayback>;

// The radio page over a controller whose station and tool are the test's.
class RadioScreen : public ::testing::Test {
 protected:
  RadioScreen() {
    OrvoRadioStation station;
    station.audioUrl = QUrl(QStringLiteral("https://audio.orvo.test/7.mp3"));
    station.sequence = QStringLiteral("7");
    // The start lies 30 s back on the fake clock and the station lasts 240 s, so it is in the
    // middle of its run, with 210 s left.
    station.startedAtMicros = clock.nowMicros() - 30'000'000;
    station.durationMs = 240000;
    // Completed before the controller exists, so a load finds its answer waiting and no test has
    // to deliver it.
    answer.complete(station);
    radio = std::make_unique<OrvoRadioController>(
        [this]() -> QCoro::Task<OrvoRadioStation> {
          ++loads;
          return answer.wait();
        },
        [this](OrvoRadioStation, qint64) -> QCoro::Task<Playback> {
          auto playback = std::make_shared<orvo::test::StubRadioPlayback>();
          made.push_back(playback);
          co_return playback;
        },
        clock);
  }
  // The destructor body runs before the members are destroyed, so the pages go while the
  // controller and the appearance they use still exist. Without a call to open(), top may be null,
  // which delete accepts.
  ~RadioScreen() override { delete top; }

  // Opens a radio page, inside the app's appearance scope when refined.
  OrvoRadioScreen* open(bool refined = true) {
    // The first call builds the window. Later calls push onto the same navigator, and their
    // refined argument has no effect.
    if (!navigator) {
      navigator = new OrvoNavigator;
      if (refined) {
        auto* scope = new OrvoAppearanceScope(&appearance);
        scope->setChild(navigator);
        top = scope;
      } else {
        top = navigator;
      }
      top->resize(600, 700);
      top->show();
    }
    auto* page = new OrvoRadioScreen(radio.get());
    navigator->push(new OrvoRoute(page));
    orvo::test::settle(20);
    return page;
  }
  // The widget must exist on the page: the result of findChild is used without a check, here and
  // in the three helpers below.
  static QString text(QWidget* page, const char* name) { return page->findChild<OrvoText*>(QLatin1String(name))->text(); }
  static bool shown(QWidget* page, const char* name) { return page->findChild<QWidget*>(QLatin1String(name))->isVisible(); }
  static OrvoButton* toggle(QWidget* page) { return page->findChild<OrvoButton*>(QStringLiteral("radio-toggle")); }
  static QString icon(QWidget* page) { return page->findChild<OrvoIcon*>(QStringLiteral("radio-status-icon"))->name(); }

  OrvoFakeClock clock;
  OrvoCompletion<OrvoRadioStation> answer;
  int loads = 0;
  // In order of creation. The shared pointers keep each stub readable, its stop count too, after
  // the controller has let go of it.
  std::vector<std::shared_ptr<orvo::test::StubRadioPlayback>> made;
  std::unique_ptr<OrvoRadioController> radio;
  OrvoAppearanceController appearance;
  // The outermost widget, either a scope around the navigator or the navigator itself. Deleting it
  // takes the rest of the tree along.
  QWidget* top = nullptr;
  OrvoNavigator* navigator = nullptr;
};

TEST_F(RadioScreen, OnlyTheFirstPageStartsTheStation) {
  OrvoRadioScreen* first = open();
  EXPECT_EQ(text(first, "radio-status"), QStringLiteral("Connecting…"));
  EXPECT_EQ(icon(first), QStringLiteral("sync"));
  // The playback is made asynchronously, so made[0] must not be touched before this wait has
  // passed.
  ASSERT_TRUE(waitUntil([&] { return !made.empty(); }));
  made[0]->readyGate.complete();
  ASSERT_TRUE(waitUntil([&] { return text(first, "radio-status") == QStringLiteral("Playing"); }));
  EXPECT_EQ(toggle(first)->text(), QStringLiteral("Pause"));
  EXPECT_EQ(icon(first), QStringLiteral("equalizer"));
  EXPECT_EQ(text(first, "radio-title"), QStringLiteral("Velmor Radio"));

  // Another page shows the same radio and starts nothing.
  OrvoRadioScreen* second = open();
  EXPECT_EQ(text(second, "radio-status"), QStringLiteral("Playing"));
  // Still one load and one playback after two pages: the second page found the radio running.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(made.size(), 1u);

  // Closing every page leaves the radio on; after a pause a new page does not start it again.
  navigator->pop();
  navigator->pop();
  orvo::test::settle(20);
  EXPECT_TRUE(radio->playing());
  EXPECT_EQ(made[0]->stops, 0);
  // The pause runs to its end before the next page opens, so that page meets a radio that is
  // already paused.
  orvo::test::waitFor(radio->pause());
  OrvoRadioScreen* later = open();
  EXPECT_EQ(text(later, "radio-status"), QStringLiteral("Paused"));
  EXPECT_EQ(icon(later), QStringLiteral("pause_circle_outline"));
  EXPECT_EQ(toggle(later)->text(), QStringLiteral("Play"));
  EXPECT_EQ(made.size(), 1u);
}

TEST_F(RadioScreen, TheButtonTurnsTheRadioOnAndOff) {
  OrvoRadioScreen* page = open();
  ASSERT_TRUE(waitUntil([&] { return !made.empty(); }));
  made[0]->readyGate.complete();
  ASSERT_TRUE(waitUntil([&] { return radio->status() == QStringLiteral("Playing"); }));
  toggle(page)->click();
  ASSERT_TRUE(waitUntil([&] { return toggle(page)->text() == QStringLiteral("Play"); }));
  EXPECT_EQ(made[0]->stops, 1);
  // Playing again makes a second playback instead of reusing the stopped one. Its gate is still
  // unsettled, yet the button already offers "Pause", so the user can call off a start in
  // progress.
  toggle(page)->click();
  ASSERT_TRUE(waitUntil([&] { return made.size() == 2; }));
  EXPECT_EQ(toggle(page)->text(), QStringLiteral("Pause"));
}

TEST_F(RadioScreen, ACallDisablesTheButtonAndItsEndLeavesTheRadioPaused) {
  OrvoRadioScreen* page = open();
  ASSERT_TRUE(waitUntil([&] { return !made.empty(); }));
  made[0]->readyGate.complete();
  ASSERT_TRUE(waitUntil([&] { return radio->status() == QStringLiteral("Playing"); }));
  EXPECT_FALSE(shown(page, "radio-call-note"));
  orvo::test::waitFor(radio->setCallBusy(true));
  orvo::test::settle(10);
  EXPECT_EQ(text(page, "radio-status"), QStringLiteral("Paused for phone call"));
  EXPECT_FALSE(toggle(page)->isEnabled());
  EXPECT_EQ(icon(page), QStringLiteral("phone_paused"));
  EXPECT_TRUE(shown(page, "radio-call-note"));
  // The end of the call lifts the block but does not resume the sound: the user has to press
  // "Play".
  orvo::test::waitFor(radio->setCallBusy(false));
  orvo::test::settle(10);
  EXPECT_EQ(text(page, "radio-status"), QStringLiteral("Paused"));
  EXPECT_EQ(toggle(page)->text(), QStringLiteral("Play"));
  EXPECT_TRUE(toggle(page)->isEnabled());
  EXPECT_FALSE(shown(page, "radio-call-note"));
}

TEST_F(RadioScreen, WhileReconnectingTheNoteShowsAndPauseStaysAvailable) {
  OrvoRadioScreen* page = open();
  ASSERT_TRUE(waitUntil([&] { return !made.empty(); }));
  // A failed gate plays the part of audio that does not start. The controller answers by trying
  // again, so the radio still counts as on and the button keeps "Pause".
  made[0]->readyGate.fail(std::make_exception_ptr(OrvoStateError(QStringLiteral("Audio did not start."))));
  ASSERT_TRUE(waitUntil([&] { return text(page, "radio-status") == QStringLiteral("Reconnecting…"); }));
  EXPECT_TRUE(shown(page, "radio-reconnect-note"));
  EXPECT_EQ(toggle(page)->text(), QStringLiteral("Pause"));
  EXPECT_TRUE(toggle(page)->isEnabled());
}

TEST_F(RadioScreen, OutsideTheAppearanceScopeTheIconStaysTheRadioAndNoNoteShows) {
  OrvoRadioScreen* page = open(false);
  ASSERT_TRUE(waitUntil([&] { return !made.empty(); }));
  made[0]->readyGate.fail(std::make_exception_ptr(OrvoStateError(QStringLiteral("Audio did not start."))));
  // Waits on the controller and not on the page, so the checks below run when the radio is in fact
  // reconnecting and the page has had a reason to change.
  ASSERT_TRUE(waitUntil([&] { return radio->status() == QStringLiteral("Reconnecting…"); }));
  EXPECT_EQ(icon(page), QStringLiteral("radio"));
  EXPECT_FALSE(shown(page, "radio-reconnect-note"));
}

// On the tablet layout the station's title wears the palette's ink: each new look brings its own,
// so by night the title does not stay in the day's dark ink on the dark card.
TEST_F(RadioScreen, TheTabletTitleTakesTheInkOfEachLook) {
  // Built here and not by open(), because the navigator has to sit inside a presentation. Setting
  // top leaves the cleanup to the fixture.
  auto* presentation = new OrvoTamberloPresentation({});
  navigator = new OrvoNavigator;
  presentation->setChild(navigator);
  top = presentation;
  top->resize(1280, 720);
  top->show();
  auto* page = new OrvoRadioScreen(radio.get());
  navigator->push(new OrvoRoute(page));
  orvo::test::settle(20);
  auto* title = page->findChild<OrvoText*>(QStringLiteral("radio-title"));
  ASSERT_TRUE(title);
  // One page goes through all three looks. From the first to the second only the style changes,
  // from the second to the third only night does, so a title that follows just one of the two is
  // caught.
  for (const auto& [style, night] : {std::pair{OrvoTamberloVisualStyle::royalLinen, true}, std::pair{OrvoTamberloVisualStyle::cloudWhite, true},
                                     std::pair{OrvoTamberloVisualStyle::cloudWhite, false}}) {
    // Starts from the current values, so that nothing but the style and the night flag changes.
    OrvoTamberloPresentation::Values values = presentation->values();
    values.visualStyle = style;
    values.night = night;
    presentation->setValues(values);
    const QColor ink = OrvoTamberloPalette::of(style, night).ink;
    // The new ink may reach the title later than setValues returns. On failure the style and the
    // night flag are printed, since the loop has no other trace.
    EXPECT_TRUE(waitUntil([&] { return title->effectiveStyle().color == ink; })) << int(style) << night;
  }
}

}  // namespace
