// Alphabet and Words and Weapons on the page: the word list's states, the computer's turn on its
// worker, the outcome and its record, and the Words and Weapons controls and clock.
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <qcoro/qcorotimer.h>
#include <atomic>
#include <stdexcept>

#include "app/common/orvo_error.h"
#include "app/games/pages/seven_game_controls.h"
#include "app/toolkit/orvo_button.h"
#include "tests/games/pages/games_page_support.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::GamesPageTest;

class WordPagesTest : public GamesPageTest {
 protected:
  // The grid is fetched from the page for each tap, so no pointer to an earlier one is used. A
  // failed ASSERT leaves only this helper, not the calling test.
  void tapCell(int row, int column) {
    ASSERT_TRUE(page->grid());
    click(page->grid()->cell(row, column));
  }
  // The letter has to be chosen before the cell is tapped, because the tap places whatever letter
  // is selected.
  void place(int row, int column, const QString& letter) {
    clickButton("games-letter-" + letter);
    tapCell(row, column);
  }
  // Lets Bet's delay and worker run.
  void betMoves() {
    // The 250 ms delay runs on the fake clock, but the worker takes real time, so its answer has
    // to be polled for. Settling inside the poll lets that answer reach the page.
    advance(250);
    ASSERT_TRUE(orvo::test::waitUntil([&] {
      settle();
      return !page->thinking();
    }));
  }
};

TEST_F(WordPagesTest, StartWaitsForTheWordsAndAFailedLoadOffersRetry) {
  int loads = 0;
  // The co_return makes this lambda a coroutine, so the exception is stored in the task and
  // surfaces where the page awaits it, not at the call itself.
  services.words = [&loads](bool retry) -> QCoro::Task<GameWords> {
    ++loads;
    if (!retry) throw OrvoFormatError("Empty game dictionary");
    co_return GameWords{"cats"};
  };
  open(GameKind::alphabet);
  EXPECT_TRUE(shownTexts().contains("Game words could not be loaded."));
  EXPECT_FALSE(button("games-start")->isEnabled());
  clickButton("games-words-retry");
  // One load came from opening the game and one from the retry button.
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(button("games-start")->isEnabled());
  EXPECT_FALSE(button("games-words-retry"));

  // The one-minute timer stands for a load that does not finish, which holds the page in its
  // loading state while the checks run.
  services.words = [](bool) -> QCoro::Task<GameWords> {
    QTimer never;
    never.start(60000);
    co_await never;
    co_return GameWords{};
  };
  open(GameKind::weapons);
  EXPECT_TRUE(shownTexts().contains("Loading original game words…"));
  EXPECT_FALSE(button("games-start")->isEnabled());
  open(GameKind::memory);
  EXPECT_TRUE(button("games-start")->isEnabled()) << "Memory needs no words";
}

TEST_F(WordPagesTest, AlphaOpensTheFirstRoundAndBetTheSecondWithAAtTheCentre) {
  open(GameKind::alphabet);
  clickButton("games-start");
  EXPECT_EQ(page->summary(), "Alpha to play");
  EXPECT_EQ(page->letter(), "A");
  // Pressing start during a live round begins the next one, and the opener alternates, so this
  // time Bet goes first.
  clickButton("games-start");
  EXPECT_EQ(page->summary(), "Bet is thinking");
  EXPECT_FALSE(page->grid()->cell(0, 0)->isEnabled() && page->alphabet()->turn() == 0);
  betMoves();
  EXPECT_EQ(page->alphabet()->letter(3, 3), "A");
  EXPECT_EQ(page->summary(), "Alpha to play");
  EXPECT_TRUE(shownTexts().contains("Choose a letter: A"));
}

TEST_F(WordPagesTest, AlphasWinEndsTheRoundAndRaisesTheStoredWins) {
  // Starting from four stored wins shows that a win adds to the record, giving five, and does not
  // overwrite it with one.
  writeProgress(R"({"version":1,"records":{"alphabet_wins":4}})");
  open(GameKind::alphabet);
  clickButton("games-start");
  // Bet spends its letters in order (A, B, C), so it cannot finish ABCD with the A.
  place(0, 3, "D");
  EXPECT_TRUE(page->letter().isEmpty());
  EXPECT_TRUE(shownTexts().contains("Choose your next letter"));
  betMoves();
  place(0, 2, "C");
  betMoves();
  place(0, 1, "B");
  betMoves();
  // No betMoves() follows, because the winning letter ends the round before Bet gets a turn.
  place(0, 0, "A");
  EXPECT_TRUE(page->over());
  EXPECT_EQ(page->message(), "Alpha wins: ABCD");
  // The progress file and the page's own records are awaited separately, as one may be up to date
  // before the other.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return progressFile().contains("\"alphabet_wins\":5"); }));
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    settle();
    return page->records().value("alphabet_wins") == 5;
  }));
}

TEST_F(WordPagesTest, AFullBoardEndsWithBoardCompleteAndNoWin) {
  services.words = [](bool) -> QCoro::Task<GameWords> { co_return GameWords{"zzzz"}; };
  open(GameKind::alphabet);
  clickButton("games-start");
  // The board has 6 x 7 = 42 cells and each pass fills two, one by Alpha and one by Bet, so 21
  // passes fill it. Bet places the last letter.
  for (int turn = 0; turn < 21 && !page->over(); ++turn) {
    const QString letter = page->alphabet()->pool(0).first();
    int row = -1, column = -1;
    // This takes the first empty cell in reading order that touches a letter. The opening move is
    // exempt, since an empty board has no neighbours. The row < 0 test ends the outer loop once
    // the inner break has found a cell.
    for (int r = 0; r < 6 && row < 0; ++r) {
      for (int c = 0; c < 7; ++c) {
        if (page->alphabet()->letter(r, c).isEmpty() && (turn == 0 || page->alphabet()->hasNeighbor(r, c))) {
          row = r;
          column = c;
          break;
        }
      }
    }
    place(row, column, letter);
    if (!page->over()) betMoves();
  }
  EXPECT_TRUE(page->over());
  EXPECT_EQ(page->message(), "Board complete");
  // A wrongly saved win would be written a little later, so the page gets time before the file is
  // checked for its absence.
  settle(20);
  EXPECT_FALSE(progressFile().contains("alphabet_wins"));
}

TEST_F(WordPagesTest, AFailedComputerTurnPausesAndResumeRetries) {
  // The counter is atomic and shared because the worker uses it away from the test's thread and
  // holds its own reference.
  auto failures = std::make_shared<std::atomic<int>>(1);
  services.alphabetWorker = [failures](AlphabetRules rules) {
    // fetch_sub returns the value before subtracting: the first call sees 1 and throws, the second
    // sees 0 and plays the move.
    if (failures->fetch_sub(1) > 0) throw std::runtime_error("worker");
    rules.cpuMove();
    return rules;
  };
  open(GameKind::alphabet);
  clickButton("games-start");
  place(2, 2, "Q");
  advance(250);
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    settle();
    return page->paused();
  }));
  EXPECT_EQ(page->message(), "Computer turn paused. Resume to retry.");
  EXPECT_EQ(page->alphabet()->turn(), 1) << "the rules are as before the turn";
  // The same button pauses and resumes. Resuming starts the 250 ms delay over, which is why
  // betMoves() works unchanged for the retry.
  clickButton("games-pause");
  betMoves();
  EXPECT_EQ(page->alphabet()->turn(), 0);
  EXPECT_TRUE(page->live());
}

// Two moments are covered: a restart while the worker is already computing, and a pause before the
// delay has let it start.
TEST_F(WordPagesTest, ARestartDropsAPendingComputerMove) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  services.alphabetWorker = [release](AlphabetRules rules) {
    while (!release->load()) QThread::msleep(2);
    rules.cpuMove();
    return rules;
  };
  open(GameKind::alphabet);
  clickButton("games-start");
  clickButton("games-start");  // Bet opens the second round
  // This passes the delay, so the worker has been started and is now waiting on release with the
  // second round's rules.
  advance(250);
  ASSERT_TRUE(page->thinking());
  clickButton("games-start");  // Alpha opens the third
  release->store(true);
  // Real time is needed here for the freed worker to finish and for its answer to arrive, if it
  // were going to be used.
  settle(100);
  // The centre is where Bet opens, so a stale answer would show up in this cell.
  EXPECT_EQ(page->alphabet()->letter(3, 3), "") << "the old answer never lands on the new board";
  EXPECT_EQ(page->summary(), "Alpha to play");

  release->store(false);
  // This is the fourth round, so Bet opens again and a new delay begins.
  clickButton("games-start");
  clickButton("games-pause");  // during the 250 ms wait
  release->store(true);
  // 300 ms is longer than the delay, so a wait that ignored the pause would have started the
  // worker by now.
  advance(300);
  settle(50);
  EXPECT_EQ(page->alphabet()->letter(3, 3), "");
}

TEST_F(WordPagesTest, WeaponsTicksEverySecondAndEndsAfterTheLastLife) {
  open(GameKind::weapons);
  EXPECT_EQ(button("games-mode")->text(), "Normal");
  clickButton("games-mode");
  EXPECT_EQ(button("games-mode")->text(), "Vowel War");
  clickButton("games-mode");
  clickButton("games-start");
  EXPECT_FALSE(button("games-mode")) << "the mode is chosen before the first start";
  EXPECT_EQ(page->summary(), "Points 0 · Level 1 · Lives 3 · 188s");
  EXPECT_EQ(page->weapons()->offered().size(), 10);
  advance(1000);
  EXPECT_EQ(page->summary(), "Points 0 · Level 1 · Lives 3 · 187s");
  clickButton("games-pause");
  advance(10000);
  EXPECT_EQ(page->weapons()->seconds(), 187) << "no tick while paused";
  clickButton("games-pause");
  // 187 seconds remain of the first life and two more lives last 188 each, 563 ticks in all. The
  // clock moves one second at a time, so each tick is run in turn.
  for (int second = 0; second < 187 + 188 * 2; ++second) clock.advanceMillis(1000);
  settle();
  EXPECT_TRUE(page->over());
  EXPECT_EQ(page->message(), "Round complete");
  // Further time after the end must not take the lives below zero.
  clock.advanceMillis(5000);
  EXPECT_EQ(page->weapons()->lives(), 0);
}

TEST_F(WordPagesTest, WeaponsSmashPlaceHoldAndConfirm) {
  services.words = [](bool) -> QCoro::Task<GameWords> { co_return GameWords{"tree"}; };
  open(GameKind::weapons);
  clickButton("games-start");
  ASSERT_EQ(page->weapons()->offered().first(), "TREE");
  clickButton("games-offered-TREE");
  // Smashing a word puts its letters in the pool in their order, with the repeated E kept as two
  // pieces.
  EXPECT_EQ(page->weapons()->pool(), (QStringList{"T", "R", "E", "E"}));
  EXPECT_TRUE(shownTexts().contains("Selected piece: choose below"));
  for (int i = 0; i < 4; ++i) {
    // Piece 0 is always the right one: a placed letter leaves the pool and the next moves to the
    // front, so T, R, E and E land on columns 2 to 5 of row 1.
    clickButton("games-piece-0");
    tapCell(1, 2 + i);
  }
  EXPECT_EQ(page->weapons()->candidate(), "tree");
  EXPECT_EQ(button("games-confirm")->text(), "Confirm TREE");
  // Holding a cell takes its letter back.
  QWidget* cell = page->grid()->cell(1, 5);
  // The mouse events go to the window's handle, so the cell's centre has to be given in window
  // coordinates.
  const QPoint at = cell->mapTo(window.get(), cell->rect().center());
  QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
  // The hold acts while the button is still down.
  orvo::test::waitUntil([&] { return page->weapons()->pool() == QStringList{"E"}; });
  QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
  settle();
  EXPECT_EQ(page->weapons()->pool(), QStringList{"E"});
  // Without its last letter the row no longer spells an offered word, so the button loses the word
  // and is disabled until the E is put back.
  EXPECT_EQ(button("games-confirm")->text(), "Confirm word");
  EXPECT_FALSE(button("games-confirm")->isEnabled());
  clickButton("games-piece-0");
  tapCell(1, 5);
  clickButton("games-confirm");
  EXPECT_EQ(page->weapons()->points(), 142);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return progressFile().contains("\"weapons_best\":142"); }));
  clickButton("games-pause");
  EXPECT_FALSE(button("games-weapon-axe")->isEnabled()) << "controls act only while live";
}

// The white letters of a highlighted word read on their cells whatever the page behind the board
// is: the cream of a day look and the near-black of a night one.
TEST(GameLetterGridInk, AHighlightedLetterReadsOnALightPageAndOnADarkOne) {
  for (const QRgb page : {0xFFF3EEDFu, 0xFF05070Au}) {
    SCOPED_TRACE(QColor(page).name().toStdString());
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(page));
    window.setPalette(palette);
    // The window owns the grid as its parent and deletes it at the end of each pass.
    auto* grid = new GameLetterGrid(&window);
    GameGridModel model;
    model.rows = 1;
    model.columns = 2;
    model.label = [](int, int) { return QStringLiteral("W"); };
    // Only column 0 is highlighted; column 1 shows the same letter plain, so both kinds of ink are
    // measured on each page colour.
    model.highlighted = [](int, int column) { return column == 0; };
    grid->setModel(std::move(model), 56);
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int column : {0, 1}) {
      const orvo::test::InkReading ink = orvo::test::readInkOf(&window, grid->cell(0, column), orvo::test::insetRect(grid->cell(0, column), 3));
      // 4.5 is the lowest contrast ratio that WCAG level AA accepts for text of normal size.
      EXPECT_GE(ink.ratio, 4.5) << "column " << column << ": " << orvo::test::describe(ink).toStdString();
    }
  }
}

}  // namespace
