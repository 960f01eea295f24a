/*
 * Checks how book JSON is parsed and how the reader widget keeps a reader's place, bookmarks and
 * text size. The format tests take one good edition, change a copy and compare the parsed book or
 * the error message. The widget tests write a place or bookmarks to preferences where they need
 * them, then open a generated book, drive it by clicks and scroll bar values, and read the outcome
 * from the reader or from the preference keys ending in the book id. Time in the reader comes from
 * a fake clock, so a delayed save happens only when a test advances it.
 */
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/library/book/zul_book.h"
#include "app/library/book/zul_book_reader.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;

// The good edition carries its own traps: an unknown key that must be ignored, leading spaces that
// must survive, and a type spelled "Heading" that must not count as a heading. The fault cases
// index into its three blocks and two sections, so changing their number changes what those cases
// test.
Json edition() {
  return Json::parse(R"({"version":1,"readingId":"r1","title":"A Book","extra":true,
    "blocks":[{"text":"Chapter One","type":"heading"},{"text":"  Indented start."},
              {"text":"Third","type":"Heading"}],
    "sections":[{"title":"One","block":0},{"title":"Last","block":2}]})");
}

TEST(ZulBookFormat, ReadsAnEditionKeepingWhiteSpaceAndOnlyLowerCaseHeadings) {
  const ZulBook book = ZulBook::fromJson(edition());
  EXPECT_EQ(book.readingId, "r1");
  EXPECT_EQ(book.title, "A Book");
  ASSERT_EQ(book.blocks.size(), 3);
  EXPECT_EQ(book.blocks[0], ZulBookBlock("Chapter One", true));
  EXPECT_EQ(book.blocks[1], ZulBookBlock("  Indented start.", false));
  EXPECT_FALSE(book.blocks[2].heading);
  EXPECT_EQ(book.sections, (QList<ZulBookSection>{{"One", 0}, {"Last", 2}}));

  // An empty contents list is valid, while a missing "sections" key is refused in the next test.
  Json noSections = edition();
  noSections["sections"] = Json::array();
  EXPECT_TRUE(ZulBook::fromJson(noSections).sections.isEmpty());
}

// Cases with two faults fix the order of the checks: a wrong version is reported before an empty
// book, and an empty block before a bad section target.
TEST(ZulBookFormat, RefusesEachFaultWithItsSentenceInOrder) {
  struct Case {
    const char* name;
    std::function<void(Json&)> spoil;
    const char* message;
  };
  // 1.0 equals 1 as a number, but the JSON library keeps it as a floating point value, and the
  // parser must accept integers only. With three blocks the valid targets are 0 to 2, so 3 is the
  // first one past the end.
  const Case cases[] = {
      {"version 2", [](Json& j) { j["version"] = 2; }, "Invalid book edition"},
      {"version 1.0", [](Json& j) { j["version"] = 1.0; }, "Invalid book edition"},
      {"version 2 before an empty book", [](Json& j) { j["version"] = 2; j["blocks"] = Json::array(); },
       "Invalid book edition"},
      {"no reading id", [](Json& j) { j.erase("readingId"); }, "Invalid book edition"},
      {"title a number", [](Json& j) { j["title"] = 3; }, "Invalid book edition"},
      {"blocks not a list", [](Json& j) { j["blocks"] = "x"; }, "Invalid book edition"},
      {"block not an object", [](Json& j) { j["blocks"][1] = "text"; }, "Invalid book edition"},
      {"block of three spaces", [](Json& j) { j["blocks"][1]["text"] = "   "; }, "Empty book block"},
      {"block without text", [](Json& j) { j["blocks"][1].erase("text"); }, "Empty book block"},
      {"no blocks", [](Json& j) { j["blocks"] = Json::array(); j["sections"] = Json::array(); }, "Empty book"},
      {"empty block before a bad section", [](Json& j) { j["blocks"][0]["text"] = ""; j["sections"][0]["block"] = 9; },
       "Empty book block"},
      {"section past the end", [](Json& j) { j["sections"][1]["block"] = 3; }, "Invalid contents target"},
      {"section below zero", [](Json& j) { j["sections"][0]["block"] = -1; }, "Invalid contents target"},
      {"section block a fraction", [](Json& j) { j["sections"][0]["block"] = 1.0; }, "Invalid contents target"},
      {"section without title", [](Json& j) { j["sections"][0].erase("title"); }, "Invalid contents target"},
      {"sections missing", [](Json& j) { j.erase("sections"); }, "Invalid book edition"},
  };
  // Each case spoils a fresh copy, so faults never add up. ADD_FAILURE does not stop the loop, so
  // one accepted edition still lets the remaining cases run.
  for (const Case& c : cases) {
    Json spoilt = edition();
    c.spoil(spoilt);
    try {
      ZulBook::fromJson(spoilt);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), c.message) << c.name;
    }
  }
}

// Every seventh block from 0 is a heading, and the second section points at blocks / 2, which is 1
// for a book of three. A larger repeat makes each block wrap over more lines and so gives the book
// more height to scroll.
ZulBook bookOf(int blocks, const QString& id = QStringLiteral("book"), int repeat = 30) {
  QList<ZulBookBlock> list;
  for (int i = 0; i < blocks; ++i) {
    list.append(ZulBookBlock(QStringLiteral("Block %1 ").arg(i) + QStringLiteral("words in a line ").repeated(repeat),
                             i % 7 == 0));
  }
  return ZulBook(id, QStringLiteral("Title"), list, {ZulBookSection("Start", 0), ZulBookSection("Middle", blocks / 2)});
}

class ZulBookReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    preferences = std::make_unique<OrvoPreferences>(dir.filePath("preferences.json"));
    preferences->load();
  }
  // The reader holds plain pointers to the preferences and the clock, and closing it stores the
  // place. The window therefore goes first, so that this write is queued ahead of the last one
  // waited for here.
  void TearDown() override {
    window.reset();
    settle();
    // Writes are chained: once this one is done, none is left to race the folder's removal.
    orvo::test::waitFor(preferences->setInt("settled", 0));
  }

  // By default the completion action is a callable that does nothing, which is not the same as
  // passing {}: an empty function leaves the finish button disabled. The size is set before
  // showing because block offsets depend on the width at which the text wraps.
  void open(ZulBook book, std::function<void()> onComplete = [] {}) {
    window = std::make_unique<OrvoMessenger>();
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    reader = new ZulBookReader(std::move(book), std::move(onComplete), QStringLiteral("Finish article"),
                               ZulBookReaderOptions{preferences.get(), &clock});
    navigator->push(new OrvoRoute(reader, "reader"));
    window->resize(800, 600);
    window->show();
    settle();
  }
  void close() {
    window.reset();
    settle();
  }
  // Handling one event can post another, such as a layout after a resize, so a single pass may not
  // be enough.
  void settle() {
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }
  QScrollBar* bar() const { return reader->textArea()->verticalScrollBar(); }
  OrvoButton* button(const char* name) const { return reader->findChild<OrvoButton*>(QString::fromLatin1(name)); }
  void press(const char* name) {
    QTest::mouseClick(button(name), Qt::LeftButton);
    settle();
  }
  // Gives nullopt when no place is stored under that book's key, which differs from a stored 0.
  std::optional<qint64> storedPlace(const QString& id = QStringLiteral("book")) const {
    return preferences->getInt("zul_scroll_" + id);
  }
  // An empty string stands for no snack bar, so a missing one fails the comparison instead of
  // dereferencing null.
  QString snack() const { return window->currentSnackBar() ? window->currentSnackBar()->text() : QString(); }

  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences;
  OrvoFakeClock clock;
  // Declared after the preferences and the clock, so it is destroyed before them even without
  // TearDown.
  std::unique_ptr<OrvoMessenger> window;
  OrvoNavigator* navigator = nullptr;
  QPointer<ZulBookReader> reader;
};

// Forty blocks are numbered 0 to 39, so 57 opens at 39 and -3 at 0. A late block may start below
// the furthest scroll position; the bar then stops at its maximum, yet the reader must still
// report the block it was asked for.
TEST_F(ZulBookReaderTest, OpensAtTheStoredPlaceClampedIntoTheBook) {
  const struct {
    qint64 stored;
    int opens;
  } cases[] = {{57, 39}, {-3, 0}, {12, 12}};
  for (const auto& c : cases) {
    orvo::test::waitFor(preferences->setInt("zul_scroll_book", c.stored));
    open(bookOf(40));
    EXPECT_EQ(reader->currentBlock(), c.opens) << c.stored;
    EXPECT_EQ(bar()->value(), std::min(reader->blockOffsets()[c.opens], bar()->maximum())) << c.stored;
    close();
  }
}

// "x" is no number, the second "2" is a repeat and 99 lies outside 0 to 9. What is left comes back
// in ascending order, not in stored order.
TEST_F(ZulBookReaderTest, StoredBookmarksDropBadRepeatedAndOutsideItems) {
  orvo::test::waitFor(preferences->setStringList("zul_scroll_marks_book", {"2", "x", "2", "99", "0"}));
  open(bookOf(10));
  EXPECT_EQ(reader->bookmarks(), (QList<int>{0, 2}));
}

TEST_F(ZulBookReaderTest, SavingABookmarkTwiceStoresItOnceAndSaysSoEachTime) {
  open(bookOf(10));
  press("zul-save-bookmark");
  EXPECT_EQ(snack(), "Bookmark saved");
  EXPECT_EQ(window->currentSnackBar()->durationMs(), 1000);
  // Without hiding the first message, the second check could pass on the old snack bar.
  window->hideCurrentSnackBar();
  settle();
  press("zul-save-bookmark");
  EXPECT_EQ(snack(), "Bookmark saved");
  EXPECT_EQ(preferences->getStringList("zul_scroll_marks_book"), QStringList{"0"});
  EXPECT_EQ(reader->bookmarks(), QList<int>{0});
}

// Larger text pushes block 5 further down, so the bar has to move to its new offset; keeping the
// old pixel value would bring earlier text to the top. The repeated presses run into both limits,
// 30 and 16, where the matching button is disabled.
TEST_F(ZulBookReaderTest, TextSizeStaysWithinItsRangeAndKeepsTheTopBlock) {
  orvo::test::waitFor(preferences->setInt("zul_scroll_book", 5));
  open(bookOf(40));
  const int before = reader->blockOffsets()[5];
  press("zul-larger");
  EXPECT_EQ(reader->textSize(), 22);
  EXPECT_GT(reader->blockOffsets()[5], before);
  EXPECT_EQ(reader->currentBlock(), 5);
  EXPECT_EQ(bar()->value(), reader->blockOffsets()[5]);
  for (int i = 0; i < 5; ++i) press("zul-larger");
  EXPECT_EQ(reader->textSize(), 30);
  EXPECT_FALSE(button("zul-larger")->isEnabled());
  EXPECT_TRUE(button("zul-smaller")->isEnabled());
  for (int i = 0; i < 8; ++i) press("zul-smaller");
  EXPECT_EQ(reader->textSize(), 16);
  EXPECT_FALSE(button("zul-smaller")->isEnabled());
  EXPECT_EQ(reader->currentBlock(), 5);
}

// Each scroll restarts the wait. The moves come at 0, 100 and 200 ms and the loop ends at 300, so
// the save is due at 700: at 699 the stored place is still 0, and one millisecond later it is 12.
// The current block itself follows the bar without delay.
TEST_F(ZulBookReaderTest, ScrollingSavesOnlyTheFinalTopBlockHalfASecondLater) {
  open(bookOf(40));
  ASSERT_EQ(storedPlace(), 0);  // the opening jump stores at once
  for (int block : {3, 7, 12}) {
    bar()->setValue(reader->blockOffsets()[block] + 2);
    clock.advanceMillis(100);
  }
  EXPECT_EQ(reader->currentBlock(), 12);
  EXPECT_EQ(storedPlace(), 0);
  clock.advanceMillis(399);
  EXPECT_EQ(storedPlace(), 0);
  clock.advanceMillis(1);
  EXPECT_EQ(storedPlace(), 12);
  // Within the top block's first pixel the block above is still on top.
  bar()->setValue(reader->blockOffsets()[20] - 1);
  EXPECT_EQ(reader->currentBlock(), 20);
  bar()->setValue(reader->blockOffsets()[20] - 2);
  EXPECT_EQ(reader->currentBlock(), 19);
}

// The clock is never advanced, so the 9 can only come from closing. No timer may stay due either,
// as it would outlive the reader.
TEST_F(ZulBookReaderTest, ClosingStoresThePlaceAtOnce) {
  open(bookOf(40));
  bar()->setValue(reader->blockOffsets()[9]);
  close();
  EXPECT_EQ(storedPlace(), 9);
  EXPECT_EQ(clock.nextDueMicros(), std::nullopt);
}

// The last offset is the end of the text, not the start of a block; 80 more pixels hold the
// button. In so short a book the bar may be unable to reach block 1, so the current block must
// come from the jump and not from the position. A jump is stored without waiting for the scroll
// delay.
TEST_F(ZulBookReaderTest, JumpingToTheLastBlockStopsAtTheEndOfTheButton) {
  open(bookOf(3, QStringLiteral("book"), 2));
  const QList<int>& offsets = reader->blockOffsets();
  const int viewport = reader->textArea()->viewport()->height();
  EXPECT_EQ(bar()->maximum(), std::max(0, offsets.last() + 80 - viewport));
  // The table of contents leads to the middle section (block 1).
  press("zul-contents");
  // The contents rows are looked up from the window because the dialog is not part of the reader.
  auto* row = window->findChild<OrvoListRow*>();
  ASSERT_TRUE(row);
  auto* middle = window->findChildren<OrvoListRow*>().at(1);
  QTest::mouseClick(middle, Qt::LeftButton);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return reader->currentBlock() == 1; }));
  EXPECT_EQ(bar()->value(), std::min(offsets[1], bar()->maximum()));
  EXPECT_EQ(storedPlace(), 1);
}

// Rows are named by block number, not by their position in the list, so removing bookmark 4 leaves
// the name of bookmark 20 unchanged.
TEST_F(ZulBookReaderTest, BookmarksDialogJumpsRemovesAndSaysWhenEmpty) {
  orvo::test::waitFor(preferences->setStringList("zul_scroll_marks_book", {"4", "20"}));
  open(bookOf(40));
  press("zul-bookmarks");
  ASSERT_TRUE(window->findChild<OrvoListRow*>("zul-bookmark-4"));
  auto* remove = window->findChild<OrvoListRow*>("zul-bookmark-4")->findChild<OrvoButton*>();
  QTest::mouseClick(remove, Qt::LeftButton);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !window->findChild<OrvoListRow*>("zul-bookmark-4"); }));
  EXPECT_EQ(preferences->getStringList("zul_scroll_marks_book"), QStringList{"20"});
  QTest::mouseClick(window->findChild<OrvoListRow*>("zul-bookmark-20"), Qt::LeftButton);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return reader->currentBlock() == 20; }));

  // The list is emptied behind the open reader's back, so the book is reopened to make it load the
  // bookmarks again.
  orvo::test::waitFor(preferences->setStringList("zul_scroll_marks_book", {}));
  close();
  open(bookOf(40));
  press("zul-bookmarks");
  bool said = false;
  for (auto* text : window->findChildren<QLabel*>()) said |= text->text() == "No saved bookmarks yet.";
  EXPECT_TRUE(said);
}

TEST_F(ZulBookReaderTest, CompletionButtonRunsItsActionOrIsDisabledWithout) {
  int completed = 0;
  open(bookOf(2, QStringLiteral("book"), 1), [&] { ++completed; });
  auto* finish = button("zul-complete");
  ASSERT_TRUE(finish);
  EXPECT_EQ(finish->text(), "Finish article");
  bar()->setValue(bar()->maximum());
  settle();
  QTest::mouseClick(finish, Qt::LeftButton);
  EXPECT_EQ(completed, 1);
  close();
  open(bookOf(2), {});
  EXPECT_FALSE(button("zul-complete")->isEnabled());
}

// A label of 85 characters stays whole; at 86 it is cut to 85 plus an ellipsis. The offsets hold
// three block starts and the end at 300. A block counts as on top from one pixel before its start,
// so 98 gives block 0 and 99 gives block 1, while a position past the end gives the last block, 2.
TEST(ZulBookReaderRules, BookmarkLabelsAndTopBlockSearch) {
  EXPECT_EQ(ZulBookReader::bookmarkLabel(QString(85, 'a')), QString(85, 'a'));
  EXPECT_EQ(ZulBookReader::bookmarkLabel(QString(86, 'a')), QString(85, 'a') + "…");
  const QList<int> offsets{0, 100, 250, 300};
  const struct {
    int position, block;
  } cases[] = {{0, 0}, {98, 0}, {99, 1}, {248, 1}, {249, 2}, {5000, 2}};
  for (const auto& c : cases) EXPECT_EQ(ZulBookReader::blockAt(offsets, 3, c.position), c.block) << c.position;
}

}  // namespace
