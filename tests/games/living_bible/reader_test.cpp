// The reader: opening saves a starting reference only, damaged marks keep the file, the delayed
// position save, the rows at their measured offsets, marks and notes, navigation that fails in
// place, and a selection across verses.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <nlohmann/json.hpp>

#include "app/games/living_bible/bible_chapter_list.h"
#include "app/games/living_bible/bible_text_dialog.h"
#include "app/games/living_bible/living_bible_chrome.h"
#include "app/games/living_bible/living_bible_reader_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/games/living_bible/living_bible_fixture.h"
#include "tests/support/orvo_wait.h"

using livingbibletest::edition;
using livingbibletest::PageFixture;
using livingbibletest::story;

namespace {

// One sentence serves for bad marks and for a bad position alike.
const QString kUnreadable = QStringLiteral("Saved reading data could not be opened. Its file has been preserved.");

// Runs the reader page inside a navigator on the reader.json of the test's folder, and compares
// the record in memory, the saved file and the rows on screen. open returns once the record or a
// load error is there, and the other helpers work on the reader opened last. The delayed save of
// the position follows the fixture's clock, which the tests move by hand.
class ReaderTest : public PageFixture {
 protected:
  // Popping the reader deletes it, which turns this pointer null. Tests wait for that before they
  // open the next reader.
  QPointer<LivingBibleReaderPage> reader;

  LivingBibleReaderPage* open(std::optional<OrxReference> start = std::nullopt) {
    reader = new LivingBibleReaderPage(edition(), store(), start, story(), &clock);
    // An empty page goes beneath the reader, so a pop has something to go back to.
    navigator->push(new OrvoRoute(new QWidget));
    navigator->push(new OrvoRoute(reader));
    // Loading ends with a record or with an error. The tests of damaged files need the second, so
    // either one ends the wait.
    EXPECT_TRUE(until([&] { return reader->record() || reader->loadError(); }, 10000));
    settle(20);
    return reader;
  }
  void saveRecord(const BibleReaderRecord& record) {
    LivingBibleStore s = store();
    orvo::test::waitFor(s.saveReader(record));
  }
  // Reads the file rather than the page's record, because the position changes in memory first and
  // reaches the file later. "(none)" means that nothing has been saved.
  QString savedPosition() const {
    const QByteArray bytes = readFile("reader.json");
    if (bytes.isEmpty()) return QStringLiteral("(none)");
    return QString::fromStdString(nlohmann::ordered_json::parse(bytes.toStdString())["position"].get<std::string>());
  }
  BibleChapterList* list() const { return reader->chapterList(); }
  // Rows are built after the page has opened, so tests that scroll, measure or select wait here
  // until there is at least one.
  void waitForRows() {
    ASSERT_TRUE(until([&] { return !list()->builtIndexes().isEmpty(); }));
    settle(5);
  }
  // Every built row sits at its measured offset.
  void expectRowsAtOffsets(const char* when) {
    // Entry i is the top of verse i and entry i + 1 its bottom, so their difference is the height
    // of the row. That takes one entry more than there are verses. The tolerance of 1 leaves room
    // for rounding to whole pixels.
    const QVector<double>& offsets = reader->verseOffsets();
    ASSERT_FALSE(list()->builtIndexes().isEmpty()) << when;
    for (const int i : list()->builtIndexes()) {
      EXPECT_NEAR(list()->rowTop(i), offsets[i], 1.0) << when << " row " << i;
      EXPECT_NEAR(list()->builtRow(i)->height(), offsets[i + 1] - offsets[i], 1.0) << when << " row " << i;
      // What the row lays out at its real width takes the room the measurement gave it.
      EXPECT_NEAR(list()->builtRow(i)->contentHeight(), list()->builtRow(i)->height(), 1.0) << when << " row " << i;
    }
  }
  OrvoButton* button(const char* name) const { return find<OrvoButton>(QString::fromLatin1(name)); }
  // The bar is rebuilt while a chapter changes, so for a moment there may be no title to read.
  QString title() const {
    const OrvoText* shown = find<OrvoText>(QStringLiteral("reader-title"));
    return shown ? shown->text() : QStringLiteral("(no title)");
  }
  // The key is book, chapter and verse, as in 43:3:16. The helper returns right after the click on
  // the action, so callers wait for the record or the dialog to change.
  void chooseAction(const QString& key, const char* action) {
    click(find(QStringLiteral("verse-actions-") + key));
    ASSERT_TRUE(until([&] { return find(QStringLiteral("verse-action-") + QLatin1String(action)); }));
    click(find(QStringLiteral("verse-action-") + QLatin1String(action)));
  }
};

}  // namespace

TEST_F(ReaderTest, AStartingReferenceIsSavedAtOnceTheSavedOneWritesNothing) {
  open(OrxReference(43, 3, 16));
  ASSERT_TRUE(reader->record());
  EXPECT_EQ(title(), QStringLiteral("John 3"));
  ASSERT_TRUE(until([&] { return savedPosition() == QLatin1String("43:3:16"); }));
  navigator->pop();
  ASSERT_TRUE(until([&] { return !reader; }));

  // A folder that refuses writes: the saved position opens quietly, another one says it was not saved.
  blockWrites("reader.json");
  open(OrxReference(43, 3, 16));
  settle(20);
  EXPECT_FALSE(hasSnack());
  navigator->pop();
  ASSERT_TRUE(until([&] { return !reader; }));
  open(OrxReference(1, 2, 3));
  EXPECT_EQ(snack(), QStringLiteral("The passage is open, but its reading position could not be saved."));
  EXPECT_EQ(title(), QStringLiteral("Genesis 2"));

  // Quick workers can end the opening before the page stands in a navigator: the sentence waits
  // until the page is shown there.
  navigator->pop();
  ASSERT_TRUE(until([&] { return !reader; }));
  reader = new LivingBibleReaderPage(edition(), store(), OrxReference(1, 3, 1), story(), &clock);
  ASSERT_TRUE(until([&] { return reader->record().has_value(); }));
  orvo::test::waitFor(store().readReader());  // queued behind the refused opening save
  settle(20);
  EXPECT_FALSE(hasSnack());
  navigator->push(new OrvoRoute(reader));
  EXPECT_EQ(snack(), QStringLiteral("The passage is open, but its reading position could not be saved."));
  unblockWrites("reader.json");
  // Neither of the two refused openings touched the file, which still holds the position from the
  // first one.
  EXPECT_EQ(savedPosition(), QStringLiteral("43:3:16"));
}

TEST_F(ReaderTest, AnInvalidMarkKeepsTheFileAndOffersATemporarySession) {
  const QByteArray damaged =
      R"({"version":1,"position":"43:3:16","fontSize":26,"lineHeight":1.8,"parchment":true,"bookmarks":["2:1"],"highlights":[],"notes":{}})";
  // Each text is wrong in one place: a bookmark of two numbers instead of three, a bookmark in
  // Genesis 51 although Genesis has 50 chapters, and a position in John 30 although John has 21.
  // The last one has its bookmark taken out, so the position alone is at fault. The copies are
  // needed because replace changes the array it is called on.
  for (const QByteArray& bytes : {damaged, QByteArray(damaged).replace("\"2:1\"", "\"1:51:1\""),
                                  QByteArray(damaged).replace("43:3:16", "43:30:16").replace("\"2:1\"", "")}) {
    SCOPED_TRACE(bytes.toStdString());
    writeFile("reader.json", bytes);
    open();
    EXPECT_EQ(reader->loadError(), kUnreadable);
    EXPECT_EQ(find<OrvoText>(QStringLiteral("reader-load-error"))->text(), kUnreadable);
    EXPECT_TRUE(button("reader-retry"));
    EXPECT_EQ(readFile("reader.json"), bytes);
    navigator->pop();
    ASSERT_TRUE(until([&] { return !reader; }));
  }
  writeFile("reader.json", damaged);
  open(OrxReference(19, 23, 1));
  click(button("reader-temporary"));
  ASSERT_TRUE(reader->record());
  EXPECT_TRUE(reader->isTemporary());
  // The temporary record starts from the defaults, 20 and 1.6, and takes nothing from the damaged
  // file, which says 26 and 1.8. The position is the reference the reader was opened with.
  EXPECT_EQ(reader->record()->fontSize, 20);
  EXPECT_EQ(reader->record()->lineHeight, 1.6);
  EXPECT_TRUE(reader->record()->bookmarks.isEmpty());
  EXPECT_EQ(reader->record()->position, OrxReference(19, 23, 1));
  EXPECT_TRUE(find(QStringLiteral("reader-temporary-banner")));
  waitForRows();
  // Scrolling and changes save nothing.
  list()->verticalScrollBar()->setValue(int(reader->verseOffsets()[3]));
  settle();
  EXPECT_FALSE(reader->positionSavePending());
  click(button("reader-next"));
  EXPECT_EQ(title(), QStringLiteral("Psalm 24"));
  EXPECT_EQ(readFile("reader.json"), damaged);
  navigator->pop();
  ASSERT_TRUE(until([&] { return !reader; }));
  // Closing is checked as well, because closing an ordinary reader writes a position that is still
  // waiting to be saved.
  settle(20);
  EXPECT_EQ(readFile("reader.json"), damaged);
}

TEST_F(ReaderTest, ScrollingSavesThePositionFourHundredMillisecondsLater) {
  open(OrxReference(19, 119, 1));
  ASSERT_TRUE(until([&] { return savedPosition() == QLatin1String("19:119:1"); }));
  waitForRows();
  const QVector<double> offsets = reader->verseOffsets();
  // offsets[9] is the top of verse 10. The scroll bar takes whole pixels, so the value is rounded
  // up: rounded down, it could stop a fraction short and leave verse 9 as the top one.
  list()->verticalScrollBar()->setValue(int(std::ceil(offsets[9])));
  settle();
  // The record follows the scrolling at once, and only the file waits for the delay.
  EXPECT_EQ(reader->record()->position, OrxReference(19, 119, 10));
  // The clock stops one millisecond short of 400. The settle after it gives a save that came too
  // early the time to reach the file and be noticed.
  clock.advanceMillis(399);
  settle(20);
  EXPECT_EQ(savedPosition(), QStringLiteral("19:119:1"));
  clock.advanceMillis(1);
  ASSERT_TRUE(until([&] { return savedPosition() == QLatin1String("19:119:10"); }));
  // Closing within the delay still saves.
  list()->verticalScrollBar()->setValue(int(std::ceil(offsets[40])));
  settle();
  EXPECT_TRUE(reader->positionSavePending());
  // The clock is not moved after this scroll, so the delay cannot have run out and the closing
  // itself must bring verse 41, at index 40, into the file.
  navigator->pop();
  ASSERT_TRUE(until([&] { return savedPosition() == QLatin1String("19:119:41"); }));
}

TEST_F(ReaderTest, RowsSitAtTheirMeasuredOffsets) {
  BibleReaderRecord saved;
  saved.position = OrxReference(19, 119, 1);
  saved.notes.insert(QStringLiteral("19:119:2"), QStringLiteral("A note that runs over more than one line of the reader, "
                                                                 "so that its height counts in the offsets below it."));
  // The record is saved before the reader opens, so the note is already there when the rows are
  // first measured.
  saveRecord(saved);
  open();
  waitForRows();
  expectRowsAtOffsets("size 20");
  const QVector<double>& offsets = reader->verseOffsets();
  EXPECT_EQ(offsets.size(), edition()->chapter(19, 119).size() + 1);
  // The first verse begins 20 below the top of the list, and the loop checks that even a short
  // verse takes up at least 72.
  EXPECT_EQ(offsets[0], 20);
  for (int i = 0; i + 1 < offsets.size(); ++i) EXPECT_GE(offsets[i + 1] - offsets[i], 72) << i;
  // The note adds its height and 8: verse 2 is taller than the same text would be without it.
  const double withNote = offsets[2] - offsets[1];
  // A later verse, scrolled to: the top verse search and the rows agree.
  list()->verticalScrollBar()->setValue(int(std::ceil(offsets[120])));
  settle();
  expectRowsAtOffsets("scrolled");
  // Verse indexes count from 0 and references from 1, so index 120 is verse 121.
  EXPECT_EQ(reader->topVerseAt(list()->offset()), 120);
  EXPECT_EQ(reader->record()->position, OrxReference(19, 119, 121));

  BibleReaderRecord larger = *reader->record();
  larger.fontSize = 30;
  // The changed record is a copy of the current one, so the reading position at verse 121 is saved
  // along with the new size.
  ASSERT_TRUE(orvo::test::waitFor(reader->save(larger)));
  settle(20);
  expectRowsAtOffsets("size 30");
  EXPECT_GT(reader->verseOffsets()[2] - reader->verseOffsets()[1], withNote);
  // The reading position is back at the top after the new measurement.
  ASSERT_TRUE(until([&] { return reader->topVerseAt(list()->offset()) == 120; }));
  // Larger text moves verse 121 further down, so its offset is read again after the new
  // measurement. If the verse lies too near the end to reach the top, the list stops at maxOffset,
  // and the smaller of the two is what to expect.
  EXPECT_NEAR(list()->offset(), std::min(reader->verseOffsets()[120], list()->maxOffset()), 1.0);
}

TEST_F(ReaderTest, NavigationStaysInTheBookAndAFailedNextKeepsTheChapter) {
  open(OrxReference(1, 1, 1));
  EXPECT_FALSE(button("reader-previous")->isEnabled());
  EXPECT_TRUE(button("reader-next")->isEnabled());
  // No file exists yet, and the reader starts at Genesis 1:1 by default. Opening there changes
  // nothing, so nothing is written.
  EXPECT_EQ(savedPosition(), QStringLiteral("(none)")) << "the saved position opens without a write";
  blockWrites("reader.json");
  click(button("reader-next"));
  EXPECT_EQ(snack(), QStringLiteral("This change could not be saved. Please try again."));
  unblockWrites("reader.json");
  EXPECT_EQ(title(), QStringLiteral("Genesis 1"));
  // The name of the list carries book and chapter, which shows that the verses on screen, and not
  // just the title, stayed with chapter 1.
  EXPECT_EQ(list()->objectName(), QStringLiteral("orx-chapter-1-1"));
  EXPECT_FALSE(reader->isBusy());
  click(button("reader-next"));
  ASSERT_TRUE(until([&] { return title() == QLatin1String("Genesis 2"); }));
  EXPECT_EQ(list()->objectName(), QStringLiteral("orx-chapter-1-2"));
  EXPECT_EQ(savedPosition(), QStringLiteral("1:2:1"));
  EXPECT_TRUE(button("reader-previous")->isEnabled());
  navigator->pop();
  ASSERT_TRUE(until([&] { return !reader; }));
  open(OrxReference(66, 22, 1));
  EXPECT_FALSE(button("reader-next")->isEnabled());
  // The next button is disabled here, so go is called directly. Revelation ends with chapter 22,
  // and the reference to chapter 23 is refused with a sentence.
  orvo::test::waitFor(reader->go(OrxReference(66, 23, 1)));
  EXPECT_EQ(snack(), QStringLiteral("That verse is unavailable."));
}

TEST_F(ReaderTest, BookmarksHighlightsAndNotes) {
  open(OrxReference(43, 3, 16));
  waitForRows();
  const QString key = QStringLiteral("43:3:16");
  chooseAction(key, "bookmark");
  ASSERT_TRUE(until([&] { return reader->record()->bookmarks.contains(key); }));
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("verse-actions-") + key)->accessibleName(), QStringLiteral("Verse 16 options"));
  chooseAction(QStringLiteral("43:3:17"), "bookmark");
  ASSERT_TRUE(until([&] { return reader->record()->bookmarks.size() == 2; }));
  chooseAction(key, "highlight");
  ASSERT_TRUE(until([&] { return reader->record()->highlights == QStringList{key}; }));
  // The same action takes a bookmark off again. The second press on verse 17 removes that one and
  // leaves verse 16 in place.
  chooseAction(QStringLiteral("43:3:17"), "bookmark");
  ASSERT_TRUE(until([&] { return reader->record()->bookmarks == QStringList{key}; }));

  chooseAction(key, "note");
  ASSERT_TRUE(until([&] { return find(QStringLiteral("bible-note")) != nullptr; }));
  auto* note = find<OrvoTextArea>(QStringLiteral("bible-note"));
  note->setText(QStringLiteral("  God so loved\nthe world  "));
  click(find(QStringLiteral("bible-text-submit")));
  ASSERT_TRUE(until([&] { return reader->record()->notes.contains(key); }));
  // The note is kept as it was typed, with its outer blanks and its line break, whereas a
  // journey's name is trimmed. A note made of blanks alone counts as empty, which the end of this
  // test uses to remove it.
  EXPECT_EQ(reader->record()->notes.value(key), QStringLiteral("  God so loved\nthe world  "));

  // All of it after reopening, and in the file.
  navigator->pop();
  ASSERT_TRUE(until([&] { return !reader; }));
  open();
  EXPECT_EQ(reader->record()->bookmarks, QStringList{key});
  EXPECT_EQ(reader->record()->notes.value(key), QStringLiteral("  God so loved\nthe world  "));
  EXPECT_EQ(reader->record()->position, OrxReference(43, 3, 16));

  // A note of blanks removes it; the sorted bookmark sheet opens its verse.
  chooseAction(key, "note");
  ASSERT_TRUE(until([&] { return find(QStringLiteral("bible-note")) != nullptr; }));
  find<OrvoTextArea>(QStringLiteral("bible-note"))->setText(QStringLiteral("   "));
  click(find(QStringLiteral("bible-text-submit")));
  ASSERT_TRUE(until([&] { return !reader->record()->notes.contains(key); }));
  click(button("reader-bookmarks"));
  ASSERT_TRUE(until([&] { return find(QStringLiteral("reader-bookmark-0")) != nullptr; }));
  EXPECT_EQ(find<LivingBibleRow>(QStringLiteral("reader-bookmark-0"))->title(), QStringLiteral("John 3:16"));
}

TEST_F(ReaderTest, ReadingSettingsApplyOnlyOnApply) {
  open(OrxReference(1, 1, 1));
  // Cancel comes first, while the record still has its defaults, so 20 and 1.6 afterwards prove
  // that nothing was taken over. The same moves are then made again and applied.
  for (const bool apply : {false, true}) {
    SCOPED_TRACE(apply);
    click(button("reader-settings"));
    ASSERT_TRUE(until([&] { return find(QStringLiteral("reader-text-size-slider")) != nullptr; }));
    find<OrvoSlider>(QStringLiteral("reader-text-size-slider"))->setValue(26);
    find<OrvoSlider>(QStringLiteral("reader-line-spacing-slider"))->setValue(1.8);
    find<OrvoSwitch>(QStringLiteral("reader-parchment"))->setChecked(true);
    settle();
    EXPECT_EQ(find<OrvoText>(QStringLiteral("reader-text-size"))->text(), QStringLiteral("Text size · 26"));
    EXPECT_EQ(find<OrvoText>(QStringLiteral("reader-line-spacing"))->text(), QStringLiteral("Line spacing · 1.8"));
    EXPECT_EQ(reader->record()->fontSize, 20) << "only the working copies move";
    OrvoButton* choice = nullptr;
    for (OrvoButton* b : window->findChildren<OrvoButton*>()) {
      if (b->isVisibleTo(window.get()) && b->text() == (apply ? QLatin1String("Apply") : QLatin1String("Cancel"))) choice = b;
    }
    click(choice);
    // The sheet can be gone before the save has ended, so the wait asks for both before the record
    // is read.
    ASSERT_TRUE(until([&] { return find(QStringLiteral("reader-text-size-slider")) == nullptr && !reader->isBusy(); }));
    EXPECT_EQ(reader->record()->fontSize, apply ? 26 : 20);
    EXPECT_EQ(reader->record()->lineHeight, apply ? 1.8 : 1.6);
    EXPECT_EQ(reader->record()->parchment, apply);
  }
  // The size is written as a floating-point number, hence 26.0 in the file.
  EXPECT_TRUE(readFile("reader.json").contains("\"fontSize\":26.0"));
}

TEST_F(ReaderTest, TheSelectionSpansVersesAndCopiesInVerseOrder) {
  open(OrxReference(1, 1, 1));
  waitForRows();
  const QList<OrxVerse>& verses = edition()->chapter(1, 1);
  // Builds the text of a row as the selection counts it: the verse number, two blanks, then the
  // verse. For verse 1 the number and blanks take 3 characters, so position 3 is the first letter
  // of its text. For verse 3, the first 5 characters are the number, the blanks and two letters.
  const auto span = [&](int i) { return QString::number(i + 1) + QStringLiteral("  ") + verses[i].text; };
  // Dragged from the third verse up to the first: still in verse order.
  list()->select(2, 5, 0, 3);
  EXPECT_EQ(list()->selectedText(), span(0).mid(3) + u'\n' + span(1) + u'\n' + span(2).left(5));

  // With the mouse, through the window, then the copy key.
  auto* first = list()->builtRow(0);
  auto* third = list()->builtRow(2);
  const QPoint from = first->mapTo(window.get(), QPoint(4, 10));
  const QPoint to = third->mapTo(window.get(), QPoint(60, 10));
  // The events go to the window and not to a single row, because the press falls on the first row
  // and the release on the third, and the selection has to pass from one to the other.
  QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
  QTest::mouseMove(window->windowHandle(), to);
  QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, to);
  settle();
  ASSERT_TRUE(list()->hasSelection());
  const QString selected = list()->selectedText();
  EXPECT_TRUE(selected.startsWith(span(0))) << selected.toStdString();
  EXPECT_TRUE(selected.contains(u'\n' + span(1) + u'\n')) << selected.toStdString();
  // The key is sent to the list itself, and what it copies must equal selectedText, line breaks
  // between the verses included.
  QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
}
