/*
 * Exercises a board of phrase tiles from two sides: the pure functions that place a tile's text
 * and size the grid, and the live widget opened on a navigator in a real window. The live tests
 * share a fixture that owns a temporary preferences file, so what a bank stores can be written
 * before the board opens and read back after an edit. Opening returns before the banks are loaded,
 * so a test has to wait for loading before it relies on stored tiles. Taps come back through
 * callbacks, while a long press pushes an editor route whose save goes through the same
 * preferences.
 */
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>
#include <memory>

#include "app/common/orvo_preferences.h"
#include "app/community/pages/orvo_duvuruziz.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

using Value = OrvoVavuRuvezEditingValue;

TEST(DuvuruzizTextTest, InsertsWithTheSpacingRules) {
  struct Case {
    Value before;
    QString tile;
    QString text;
    // Expected offset after the insertion, just past the trailing space: "Good job" gains a full
    // stop and a space, 8 + 2 = 10.
    qsizetype caret;
  };
  // The rows cover caret, selection and punctuation edges. A reversed selection (8 to 5) replaces
  // the same span as 5 to 8, -1 appends at the end, and 99 is cut to the text's length. Existing
  // spaces after the caret merge into one, and a newline before it counts as spacing. A closing
  // bracket or quote is looked through: "Ok.)" already ends a sentence, but a word followed by a
  // lone closing quote still gets its full stop.
  const QList<Case> cases = {
      {Value::caretAt("", 0), "Good job", "Good job. ", 10},
      {Value::caretAt("Hi", 2), "How are you?", "Hi How are you? ", 16},
      {Value::caretAt("Hi  there", 2), "Good job", "Hi Good job. there", 13},
      {Value::caretAt("Hello ", 6), "Awesome", "Hello Awesome. ", 15},
      {Value{"I am sad", 5, 8}, "Happy", "I am Happy. ", 12},
      {Value{"I am sad", 8, 5}, "Happy", "I am Happy. ", 12},
      {Value{"Hi", -1, -1}, "Kind", "Hi Kind. ", 9},
      {Value{"Hi", 1, 99}, "Kind", "H Kind. ", 8},
      {Value::caretAt("", 0), "  Wow!  ", "Wow! ", 5},
      {Value::caretAt("", 0), "Ok.)", "Ok.) ", 5},
      {Value::caretAt("", 0), "Really?\u201D", "Really?\u201D ", 9},
      {Value::caretAt("", 0), "So\u2026", "So\u2026 ", 4},
      {Value::caretAt("", 0), "It\u2019", "It\u2019. ", 5},
      {Value::caretAt("a\n", 2), "Yes", "a\nYes. ", 7},
  };
  for (const Case& c : cases) {
    const Value after = OrvoDuvuruzizText::insert(c.before, c.tile);
    EXPECT_EQ(after.text, c.text) << c.tile.toStdString();
    EXPECT_EQ(after.base, c.caret) << c.tile.toStdString();
    // Base and extent must agree, so a replaced selection collapses to a plain caret.
    EXPECT_EQ(after.extent, c.caret);
    EXPECT_FALSE(after.composing());
  }
  // A tile of blanks must return the value unchanged, including its composing range, whereas a
  // real insertion ends composing.
  const Value composing{"abc", 1, 1, 0, 3};
  EXPECT_EQ(OrvoDuvuruzizText::insert(composing, "   "), composing);
}

TEST(DuvuruzizTextTest, GridShapeFollowsTheSpace) {
  // The switch to four columns includes 620 itself, so one pixel less gives three.
  EXPECT_EQ(OrvoDuvuruziz::columnsFor(620), 4);
  EXPECT_EQ(OrvoDuvuruziz::columnsFor(619), 3);
  // 3 rows of 4: (400 - 12 - 16) / 3 = 124, clamped to 120; 4 rows of 3 at 300: (300 - 12 - 24) / 4 = 66.
  EXPECT_DOUBLE_EQ(OrvoDuvuruziz::tileHeightFor(400, 4, 1.0), 120);
  EXPECT_DOUBLE_EQ(OrvoDuvuruziz::tileHeightFor(300, 3, 1.0), 66);
  // The height limits grow with the third argument. At 1.5 the raw (100 - 12 - 24) / 4 = 16 is
  // raised to 72, and the raw 241 for a height of 1000 is cut to 120 * 1.5 = 180.
  EXPECT_DOUBLE_EQ(OrvoDuvuruziz::tileHeightFor(100, 3, 1.5), 72);
  EXPECT_DOUBLE_EQ(OrvoDuvuruziz::tileHeightFor(1000, 3, 1.5), 180);
}

class DuvuruzizTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes gtest skip the test body, so no test runs without a usable
  // directory.
  void SetUp() override {
    orvoLoadFonts();
    ASSERT_TRUE(dir.isValid());
    preferences = std::make_unique<OrvoPreferences>(dir.filePath("preferences.json"));
    preferences->load();
  }
  // The window goes first because the board in it holds a raw pointer to the preferences, which
  // must still exist while it is torn down.
  void TearDown() override {
    presentation.reset();
    QCoreApplication::processEvents();
  }
  // Calling this a second time replaces the presentation and with it the former window. The
  // returned board has not finished loading yet, so callers follow up with loaded().
  OrvoDuvuruziz* open(QSize size = {480, 600}) {
    presentation = std::make_unique<OrvoTamberloPresentation>(OrvoTamberloPresentation::Values{});
    navigator = new OrvoNavigator;
    presentation->setChild(navigator);
    OrvoDuvuruzizActions actions;
    actions.onTile = [this](const QString& tile) { tapped << tile; };
    actions.onKeyboard = [this] { ++keyboards; };
    board = new OrvoDuvuruziz(actions, preferences.get());
    navigator->push(new OrvoRoute(board, "board"));
    presentation->resize(size);
    presentation->show();
    return board;
  }
  bool loaded() { return orvo::test::waitUntil([&] { return board->isLoaded(); }); }
  // Clicks are sent to the window handle, so positions must be in the presentation's coordinates.
  // This also puts Qt's own hit testing under test.
  QPoint centre(QWidget* w) const { return w->mapTo(presentation.get(), w->rect().center()); }
  // Holds the button down until the editor is on top and releases it afterwards, because the press
  // has to last in real time. A failed assertion here leaves just this helper, so callers check
  // editor() again.
  void longPress(QWidget* w) {
    const QPoint at = centre(w);
    QTest::mousePress(presentation->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return editor() != nullptr; }));
    QTest::mouseRelease(presentation->windowHandle(), Qt::LeftButton, {}, at);
  }
  // Null when there is no route or when the top route shows something other than the tile editor,
  // so it doubles as the test for "editor closed".
  DuvuruzizTileEditor* editor() const {
    return navigator->currentRoute() ? qobject_cast<DuvuruzizTileEditor*>(navigator->currentRoute()->widget()) : nullptr;
  }

  // Declared before the preferences, so the directory is removed after they are destroyed.
  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences;
  std::unique_ptr<OrvoTamberloPresentation> presentation;
  OrvoNavigator* navigator = nullptr;
  // Turns null when the board is deleted, so no dangling pointer stays behind between two open()
  // calls.
  QPointer<OrvoDuvuruziz> board;
  QStringList tapped;
  int keyboards = 0;
};

// Bank 0 is stored one phrase short and bank 1 has a blank phrase, so both fall back to their
// defaults. Bank 2 is complete and is taken as stored, which shows that banks are judged one by
// one.
TEST_F(DuvuruzizTest, StoredBanksReplaceTheDefaultsOnlyWhenWhole) {
  QStringList sentences = orvoDuvuruzizDefaultBanks()[2];
  sentences[0] = "Bless you.";
  QStringList shortWords = orvoDuvuruzizDefaultBanks()[0].mid(0, 11);
  QStringList blankPhrase = orvoDuvuruzizDefaultBanks()[1];
  blankPhrase[3] = "  ";
  orvo::test::waitFor(preferences->setStringList(OrvoDuvuruziz::bankKey(0), shortWords));
  orvo::test::waitFor(preferences->setStringList(OrvoDuvuruziz::bankKey(1), blankPhrase));
  orvo::test::waitFor(preferences->setStringList(OrvoDuvuruziz::bankKey(2), sentences));
  open();
  EXPECT_EQ(board->bank(), 0);
  ASSERT_TRUE(loaded());
  EXPECT_EQ(board->tiles(0), orvoDuvuruzizDefaultBanks()[0]);
  EXPECT_EQ(board->tiles(1), orvoDuvuruzizDefaultBanks()[1]);
  EXPECT_EQ(board->tiles(2), sentences);
  // Nothing is rewritten.
  EXPECT_EQ(preferences->getStringList(OrvoDuvuruziz::bankKey(0)), shortWords);

  // A stored entry of another kind: every bank shows its defaults.
  board->deleteLater();
  // A plain string where a list belongs affects more than its own bank: bank 2 still has its valid
  // stored list, yet shows its defaults.
  orvo::test::waitFor(preferences->setString(OrvoDuvuruziz::bankKey(0), "Awesome"));
  open();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(board->tiles(2), orvoDuvuruzizDefaultBanks()[2]);
}

TEST_F(DuvuruzizTest, ATapHandsTheTileOverAndTheBanksSwitchFromTheTop) {
  // The height of 260 is chosen so that the tiles overflow and the grid can scroll.
  open({480, 260});
  ASSERT_TRUE(loaded());
  QTest::mouseClick(presentation->windowHandle(), Qt::LeftButton, {}, centre(board->tile(1)));
  EXPECT_EQ(tapped, QStringList{"Brilliant"});
  EXPECT_EQ(board->columns(), 3);
  board->grid()->verticalScrollBar()->setValue(board->grid()->verticalScrollBar()->maximum());
  // Without a real scroll offset the later check for 0 would pass even if switching banks did not
  // reset it.
  ASSERT_GT(board->grid()->verticalScrollBar()->value(), 0);
  QTest::mouseClick(board->findChild<OrvoButton*>("orvo-duvuruziz-bank-2"), Qt::LeftButton);
  EXPECT_EQ(board->bank(), 2);
  EXPECT_EQ(board->grid()->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(board->findChild<QWidget*>("orvo-duvuruziz-tile-2-11"));
  QTest::mouseClick(board->findChild<OrvoButton*>("orvo-duvuruziz-keyboard"), Qt::LeftButton);
  EXPECT_EQ(keyboards, 1);
  EXPECT_FALSE(board->findChild<OrvoButton*>("orvo-duvuruziz-send")->isEnabled());
}

TEST_F(DuvuruzizTest, AWideBoardHasFourColumns) {
  open({700, 500});
  ASSERT_TRUE(loaded());
  QCoreApplication::processEvents();
  EXPECT_EQ(board->columns(), 4);
}

TEST_F(DuvuruzizTest, ALongPressEditsAndSavesTheWholeBank) {
  open();
  // Before loading finishes a long press does nothing.
  ASSERT_FALSE(board->isLoaded());
  board->longPressTile(0);
  EXPECT_FALSE(editor());
  ASSERT_TRUE(loaded());
  board->selectBank(1);
  longPress(board->tile(2));
  ASSERT_TRUE(editor());
  EXPECT_EQ(editor()->field()->label(), "Your phrase");
  EXPECT_EQ(editor()->field()->text(), "Nice work");

  editor()->field()->setText("   ");
  orvo::test::waitFor(editor()->saveNow());
  EXPECT_EQ(editor()->field()->errorText(), "Enter some text first");

  editor()->field()->setText("  Lovely work  ");
  orvo::test::waitFor(editor()->saveNow());
  // Saving closes the editor by itself, so the test polls until it has left the top of the
  // navigator.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !editor(); }));
  QStringList expected = orvoDuvuruzizDefaultBanks()[1];
  expected[2] = "Lovely work";
  EXPECT_EQ(board->tiles(1), expected);
  EXPECT_EQ(preferences->getStringList(OrvoDuvuruziz::bankKey(1)), expected);
  // An edit writes the full list of its own bank and leaves the others without an entry, so they
  // go on following the defaults.
  EXPECT_FALSE(preferences->contains(OrvoDuvuruziz::bankKey(0)));

  // Reopened, the board shows the saved bank.
  board->deleteLater();
  open();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(board->tiles(1), expected);
}

TEST_F(DuvuruzizTest, AFailedWriteKeepsTheTextAndSaysSo) {
  open();
  ASSERT_TRUE(loaded());
  // The co_return after the throw is unreachable but needed: it makes the lambda a coroutine, so
  // the error arrives through the task and not as a direct throw from the call.
  preferences->setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw std::runtime_error("disk full");
    co_return;
  });
  longPress(board->tile(4));
  ASSERT_TRUE(editor());
  editor()->field()->setText("Excellent!");
  orvo::test::waitFor(editor()->saveNow());
  ASSERT_TRUE(editor());
  EXPECT_EQ(editor()->field()->errorText(), "Could not save. Please try again.");
  EXPECT_EQ(editor()->field()->text(), "Excellent!");
  // The saving flag must be cleared on failure too, or the button would stay disabled and no retry
  // would be possible.
  EXPECT_FALSE(editor()->isSaving());
  EXPECT_TRUE(editor()->saveButton()->isEnabled());
  EXPECT_EQ(board->tiles(0), orvoDuvuruzizDefaultBanks()[0]);
  // The store holds the bank as the file does: a board opened later shows the defaults.
  EXPECT_FALSE(preferences->contains(OrvoDuvuruziz::bankKey(0)));
}

}  // namespace
