// The page's start-up, controls and timing, through Memory: the light show, input, records,
// pausing by hand, by the dialog and by the lifecycle; and where a started board lies in a short
// window, for the games that move at once too.
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/games/pages/orvo_games_registration.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_page_registry.h"
#include "app/toolkit/orvo_button.h"
#include "tests/games/pages/games_page_support.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::GamesPageTest;

// Plays Memory by reading the sequence from the page's own game, so the tests do not depend on
// which lights the seed picks. A round is watch() followed by repeat(); watch(true) is for rounds
// that follow a completed one, which begin with an extra 900 ms.
class MemoryPageTest : public GamesPageTest {
 protected:
  // Indexes count from 0 but object names from 1: light(0) is games-memory-light-1.
  QString light(int index) const { return QStringLiteral("games-memory-light-%1").arg(index + 1); }
  // Waits out the show of the current sequence: 650 ms, then 950 ms a light.
  void watch(bool nextRound = false) {
    // One light in the first round takes 650 + 950 = 1600 ms; two lights in the next take 900 +
    // 650 + 1900 = 3450 ms. The sequence has already grown when the previous round is completed,
    // so its size is that of the round about to be shown.
    advance((nextRound ? 900 : 0) + 650 + 950 * int(page->memory().sequence().size()));
    ASSERT_TRUE(page->memory().acceptingInput());
  }
  void repeat() {
    // A copy, because the last right press completes the round and lengthens the game's sequence
    // while this loop is still running.
    const QList<int> lights = page->memory().sequence();
    for (int index : lights) clickButton(light(index));
  }
};

TEST_F(MemoryPageTest, OneLightShows650MsAfterStart) {
  open(GameKind::memory);
  EXPECT_EQ(button("games-start")->text(), "Start");
  EXPECT_FALSE(button("games-pause")) << "no Pause before a start";
  clickButton("games-start");
  EXPECT_EQ(page->summary(), "Round 1 · Best 0");
  EXPECT_TRUE(shownTexts().contains("Watch the lights"));
  EXPECT_EQ(button("games-start")->text(), "Restart");
  // The clock stops one millisecond short of the light and then on it, which pins the delay at
  // exactly 650 ms.
  advance(649);
  EXPECT_EQ(page->lit(), -1);
  advance(1);
  EXPECT_EQ(page->lit(), page->memory().sequence().first());
  // A light burns for 620 ms and is followed by 330 ms of dark, together the 950 ms that watch()
  // counts per light. Input opens only after the dark part of the last one.
  advance(620);
  EXPECT_EQ(page->lit(), -1);
  EXPECT_FALSE(button(light(0))->isEnabled()) << "no input while the lights show";
  advance(330);
  EXPECT_TRUE(page->memory().acceptingInput());
  EXPECT_TRUE(shownTexts().contains("Your turn"));
  EXPECT_TRUE(button(light(0))->isEnabled());
}

TEST_F(MemoryPageTest, AThreeLightRoundSavesThreeThenShowsFourLights) {
  // With a best of 2 on file, the third completed round is the first to beat it.
  writeProgress(R"({"version":1,"records":{"memory_best":2}})");
  open(GameKind::memory);
  EXPECT_EQ(page->records().value("memory_best"), 2);
  clickButton("games-start");
  watch();
  for (int round = 1; round <= 3; ++round) {
    repeat();
    EXPECT_EQ(page->memory().score(), round);
    // The third round is not followed by a watch, so the clock still stands at its end and the
    // start of the fourth show can be timed below: dark at 1549 ms, lit at 1550.
    if (round < 3) watch(true);
  }
  EXPECT_EQ(page->summary(), "Round 4 · Best 3");
  // The save runs in the background, so the file is polled rather than read once.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return progressFile().contains("\"memory_best\":3"); }));
  advance(900 + 649);
  EXPECT_EQ(page->lit(), -1);
  advance(1);
  EXPECT_EQ(page->lit(), page->memory().sequence().first());
  EXPECT_EQ(page->memory().sequence().size(), 4);
}

TEST_F(MemoryPageTest, AWrongPressEndsTheRoundAndWritesNothing) {
  open(GameKind::memory);
  clickButton("games-start");
  watch();
  // The next light round the ring of five is sure to be wrong; the modulo takes light 4 back to 0.
  clickButton(light((page->memory().sequence().first() + 1) % 5));
  EXPECT_TRUE(page->over());
  EXPECT_EQ(page->message(), "Sequence ended · Score 0");
  EXPECT_TRUE(shownTexts().contains("Sequence ended · Score 0"));
  EXPECT_FALSE(button("games-pause")) << "no Pause once over";
  EXPECT_EQ(button("games-start")->text(), "Restart");
  // A write that must not happen cannot be waited for, so some real time is given in which it
  // would have shown up.
  settle(20);
  EXPECT_TRUE(progressFile().isEmpty());
  clickButton("games-start");
  EXPECT_TRUE(page->live());
  EXPECT_TRUE(page->message().isEmpty());
}

TEST_F(MemoryPageTest, APauseMidInputReplaysTheSequenceFromItsFirstLight) {
  open(GameKind::memory);
  clickButton("games-start");
  watch();
  // The first round has a single light and would be over at one press. The second has two, so one
  // press leaves the player in the middle of the input, at position 1.
  repeat();
  watch(true);
  clickButton(light(page->memory().sequence().first()));
  EXPECT_EQ(page->memory().position(), 1);
  clickButton("games-pause");
  EXPECT_TRUE(page->paused());
  EXPECT_TRUE(shownTexts().contains("Paused"));
  EXPECT_EQ(button("games-pause")->text(), "Resume");
  advance(5000);
  EXPECT_EQ(page->lit(), -1) << "nothing runs while paused";
  clickButton("games-pause");
  EXPECT_FALSE(page->memory().acceptingInput());
  // The replay starts with the plain 650 ms, without the 900 ms between rounds, and both lights
  // then take 950 ms each.
  advance(650);
  EXPECT_EQ(page->lit(), page->memory().sequence().first()) << "the show starts again";
  advance(950 * 2);
  EXPECT_TRUE(page->memory().acceptingInput());
  EXPECT_EQ(page->memory().position(), 0) << "the player repeats from the first light";
}

TEST_F(MemoryPageTest, PausingWhileALightIsLitPutsItOutAndStopsTheShow) {
  open(GameKind::memory);
  clickButton("games-start");
  advance(650);
  ASSERT_NE(page->lit(), -1);
  clickButton("games-pause");
  EXPECT_EQ(page->lit(), -1);
  // Input would have opened 950 ms after the light came on, so 3000 ms is ample to show that the
  // old show has stopped.
  advance(3000);
  EXPECT_FALSE(page->memory().acceptingInput());
  clickButton("games-start");
  advance(649);
  EXPECT_EQ(page->lit(), -1) << "a restart starts its own show; the old one stays stopped";
}

TEST_F(MemoryPageTest, TheInformationDialogResumesOnlyARoundItPaused) {
  open(GameKind::memory);
  clickButton("games-start");
  clickButton("games-information");
  EXPECT_TRUE(page->paused());
  // Searched from the window, since button() looks only beneath the page.
  OrvoButton* done = window->findChild<OrvoButton*>("games-information-done");
  ASSERT_TRUE(done);
  EXPECT_TRUE(window->findChild<QWidget*>("games-information-dialog"));
  click(done);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->live(); }));

  // Now the round is paused by hand before the dialog opens, so closing the dialog must leave it
  // alone. The 50 ms of real time below give a mistaken resume the chance to appear.
  clickButton("games-pause");
  clickButton("games-information");
  click(window->findChild<OrvoButton*>("games-information-done"));
  settle(50);
  EXPECT_TRUE(page->paused()) << "a round the user paused stays paused";
}

TEST_F(MemoryPageTest, LeavingTheForegroundPausesAndComingBackDoesNotResume) {
  open(GameKind::memory);
  clickButton("games-start");
  for (OrvoLifecycleState state : {OrvoLifecycleState::inactive, OrvoLifecycleState::hidden, OrvoLifecycleState::paused}) {
    platform.setLifecycleState(OrvoLifecycleState::resumed);
    // Coming back to the foreground leaves the round paused, so from the second state on it must
    // be resumed by its button; on the first pass it is already live.
    if (!page->live()) clickButton("games-pause");
    ASSERT_TRUE(page->live());
    platform.setLifecycleState(state);
    settle();
    EXPECT_TRUE(page->paused()) << int(state);
    platform.setLifecycleState(OrvoLifecycleState::resumed);
    settle();
    EXPECT_TRUE(page->paused());
    EXPECT_TRUE(shownTexts().contains("Paused"));
  }
}

TEST_F(MemoryPageTest, RecordsMergeOnOpenAndAnUnreadableFileIsReported) {
  writeProgress(R"({"version":1,"records":{"memory_best":5,"weapons_best":40}})");
  open(GameKind::memory);
  EXPECT_EQ(page->records(), (GameRecords{{"memory_best", 5}, {"weapons_best", 40}}));
  clickButton("games-start");
  EXPECT_EQ(page->summary(), "Round 1 · Best 5");

  // The file is replaced behind the store's back, and the second open() makes a new page that
  // reads it. Version 2 is refused, so the page starts with no records and a message instead of
  // failing.
  writeProgress(R"({"version":2})");
  open(GameKind::memory);
  EXPECT_TRUE(page->records().isEmpty());
  EXPECT_EQ(page->message(), "Saved scores could not be read.");
  EXPECT_TRUE(shownTexts().contains("Saved scores could not be read."));
  clickButton("games-start");
  watch();
  // Completing a round gives a score to save. The game stays playable without its records, but the
  // save must be refused and reported, leaving the file byte for byte as it was.
  repeat();
  settle(20);
  EXPECT_EQ(progressFile(), R"({"version":2})") << "never written over";
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->message() == "This score could not be saved."; }));
}

TEST_F(MemoryPageTest, TheRegistryMakesThePagesOfTheBuiltGamesOnly) {
  OrvoPageRegistry registry;
  orvoRegisterGames(registry);
  for (GameKind kind : orvoGameKinds()) {
    // The page is made without a parent, so the unique_ptr deletes it at the end of each pass.
    std::unique_ptr<QWidget> made(registry.make(SevenGamePageInputs{kind}));
    // Spelled out by hand, so a game whose page is added to the registry must be added here too;
    // for any other kind the registry has to give null.
    const bool built = kind == GameKind::memory || kind == GameKind::alphabet || kind == GameKind::weapons ||
                       kind == GameKind::chess || kind == GameKind::zider || kind == GameKind::caterpillar ||
                       kind == GameKind::vuvidur;
    EXPECT_EQ(made != nullptr, built) << orvoValueName(kind).toStdString();
    if (made) {
      EXPECT_EQ(static_cast<SevenGamePage*>(made.get())->kind(), kind);
    }
  }
}

// Below the help text in a short window the board of a started round would be out of sight, and
// Caterpillar or Zider is lost there unseen within seconds. Starting brings the playfield into view,
// and the Zider page, rebuilt at every change of its status, stays where the player scrolled it.
TEST_F(GamesPageTest, StartingARoundBringsItsPlayfieldIntoView) {
  struct Case {
    GameKind kind;
    QSize window;
    const char* field;  // the part that must be seen
    const char* above;  // seen too, above it, where both fit
    bool scrolls;
  };
  const Case cases[] = {
      {GameKind::caterpillar, {420, 730}, "caterpillar-playfield", "caterpillar-hint", true},
      {GameKind::memory, {420, 560}, "games-memory-board", nullptr, true},
      // Taller than the view: its middle is shown.
      {GameKind::vuvidur, {420, 730}, "vuvidur-playfield", nullptr, true},
      // Below the bar laid over the top of the page.
      {GameKind::zider, {420, 730}, "zider-arena", nullptr, true},
      // Already in view: the page stays where it is.
      {GameKind::caterpillar, {700, 1400}, "caterpillar-playfield", nullptr, false},
  };
  for (const Case& c : cases) {
    const std::string name = orvoValueName(c.kind).toStdString() + " in " + std::to_string(c.window.height());
    const bool zider = c.kind == GameKind::zider;
    // Zider's bar covers the top of the viewport, so that strip does not count as seen.
    const int inset = zider ? SevenGamePage::kZiderBarHeight : 0;
    // Resized before the page opens, so the page is laid out for this window from the start.
    resizeWindow(c.window);
    open(c.kind);
    const auto scroll = [&]() -> QScrollArea* {
      auto* field = page->findChild<QWidget*>(QString::fromLatin1(c.field));
      // Climbs from the playfield to the nearest scroll area whose content holds it. It is
      // searched for anew on each call because a rebuild can replace the widgets.
      for (QWidget* up = field; up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(field)) return area;
      }
      return nullptr;
    };
    const auto unseen = [&](const char* part) {
      auto* field = page->findChild<QWidget*>(QString::fromLatin1(part));
      QScrollArea* area = scroll();
      if (!field || !field->isVisible() || !area) return -1;
      const QRect view = area->viewport()->rect().adjusted(0, inset, 0, 0);
      const QRect inView(field->mapTo(area->viewport(), QPoint()), field->size());
      // Gives 0 when as much of the part shows as the view can hold, and a negative number of
      // missing pixels otherwise. A field 300 high with 200 in view gives -100; one 900 high
      // filling a view of 600 gives 600 - 600 = 0. The -1 above makes a missing or hidden part
      // fail the same check.
      return inView.intersected(view).height() - std::min(field->height(), view.height());
    };
    // The second pass presses the same button as a restart, after the page is put back to the top,
    // so a restart must bring the field into view as well. Zider is started once.
    for (int start = 0; start < (zider ? 1 : 2); ++start) {
      if (QScrollArea* area = scroll()) area->verticalScrollBar()->setValue(0);  // the start button is at the top
      clickButton("games-start");
      EXPECT_TRUE(orvo::test::waitUntil([&] { return unseen(c.field) == 0; }))
          << name << ", start " << start << ": " << unseen(c.field) << " of the playfield unseen";
      if (c.above) EXPECT_EQ(unseen(c.above), 0) << name << ": " << c.above;
      ASSERT_TRUE(scroll());
      // Checks that the page moved only where it had to: in the 1400 high window the field is in
      // view from the start and the bar must stay at 0.
      EXPECT_EQ(scroll()->verticalScrollBar()->value() > 0, c.scrolls) << name;
    }
    if (zider) {
      scroll()->verticalScrollBar()->setValue(40);
      // rebuildNow() rebuilds before it returns, so the place is compared without a wait.
      page->rebuildNow();
      EXPECT_EQ(scroll()->verticalScrollBar()->value(), 40) << "a rebuild keeps the place";
    }
    // The page is popped and seen off before the next case, so only the root page lies beneath the
    // next game.
    navigator->pop();
    arrive();
  }
}

}  // namespace
