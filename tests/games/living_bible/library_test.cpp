// The books-and-search page: book lines with and without a story, references and phrases found
// in the background, stale answers dropped, and the chapter grid.
#include <gtest/gtest.h>

#include <QtCore/QFuture>
#include <nlohmann/json.hpp>

#include "app/games/living_bible/bible_library_page.h"
#include "app/games/living_bible/living_bible_chrome.h"
#include "app/games/living_bible/living_bible_reader_page.h"
#include "app/games/living_bible/bible_chapter_list.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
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

// library is a QPointer because one test waits for it to turn null after a pop. It can also be
// pointed at a page opened elsewhere, and search() then works on that one.
class LibraryTest : public PageFixture {
 protected:
  QPointer<BibleLibraryPage> library;
  QFuture<QVariant> answer;
  void open(BibleStory::Shared withStory = story()) {
    library = new BibleLibraryPage(edition(), withStory);
    navigator->push(new OrvoRoute(new QWidget));
    answer = navigator->push(new OrvoRoute(library));
    settle();
  }
  // The search runs in the background, so this starts it directly and waits up to ten seconds for
  // it to end. It can't be used to overlap two searches.
  void search(const QString& text) {
    find<OrvoTextField>(QStringLiteral("bible-reader-search"))->setText(text);
    library->search();
    ASSERT_TRUE(until([&] { return !library->isSearching(); }, 10000));
    settle();
  }
};

}  // namespace

TEST_F(LibraryTest, BookLinesFollowTheStory) {
  open(nullptr);
  const OrxBook& genesis = edition()->books().first();
  EXPECT_EQ(library->bookLine(genesis), QStringLiteral("50 chapters · Reading available"));
  auto* row = find<LivingBibleRow>(QStringLiteral("bible-library-book-1"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->subtitle(), QStringLiteral("50 chapters · Reading available"));
  navigator->pop();
  open();
  EXPECT_EQ(library->bookLine(genesis), QStringLiteral("50 chapters · Every chapter playable"));
  navigator->pop();
  // The story file alone has no chapter scenes: its encounters per book.
  QFile file(QStringLiteral(":/assets/bible/living_bible_story.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Parsed without the edition, this story gets none of the chapter scenes that the shared one
  // has, which selects the third wording of the book line.
  auto alone = std::make_shared<BibleStory>(
      BibleStory::fromJson(nlohmann::ordered_json::parse(file.readAll().toStdString())));
  open(alone);
  // The count comes from the story, so added encounters don't break the test. It must be above
  // zero, because a book with none falls back to the reading line, as index 2 (book 3) does below.
  const qsizetype k = alone->encounters(1).size();
  ASSERT_GT(k, 0);
  EXPECT_EQ(library->bookLine(genesis), QStringLiteral("50 chapters · ") + QString::number(k) +
                                            QStringLiteral(" encounters available"));
  EXPECT_EQ(library->bookLine(edition()->books()[2]), QStringLiteral("27 chapters · Reading available"));
}

TEST_F(LibraryTest, SearchesReferencesAndPhrases) {
  open();
  search(QStringLiteral("Genesis 1:1"));
  ASSERT_TRUE(library->results());
  EXPECT_EQ(library->results()->size(), 1);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("bible-library-result-count"))->text(), QStringLiteral("1 matches · ORX"));
  search(QStringLiteral("light"));
  // Results stop at 120, so the heading says "120 or more": the true count may be higher.
  EXPECT_EQ(library->results()->size(), 120);
  EXPECT_EQ(library->resultHeading(), QStringLiteral("120 or more matches · ORX"));
  auto* first = find<LivingBibleRow>(QStringLiteral("bible-library-result-0"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title(), edition()->label(library->results()->first().reference));
  EXPECT_LE(first->subtitleLines().size(), 3);
  // A single letter is shown as no match. A blank query instead leaves results() unset and brings
  // the book list back.
  search(QStringLiteral("a"));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("bible-library-no-match"))->text(),
            QStringLiteral("No matching verses. Try a reference or another phrase."));
  search(QStringLiteral("  "));
  EXPECT_FALSE(library->results());
  EXPECT_TRUE(find(QStringLiteral("bible-library-books")));
  // A newer search wins over an older one still running.
  find<OrvoTextField>(QStringLiteral("bible-reader-search"))->setText(QStringLiteral("light"));
  // Called directly, since the helper would wait for the first search to end before the second
  // began.
  library->search();
  find<OrvoTextField>(QStringLiteral("bible-reader-search"))->setText(QStringLiteral("John 3:16"));
  library->search();
  ASSERT_TRUE(until([&] { return !library->isSearching(); }, 10000));
  // Extra turns give a late answer for "light" time to arrive; had it been taken, the size would
  // be 120 and not 1.
  settle(50);
  ASSERT_TRUE(library->results());
  EXPECT_EQ(library->results()->size(), 1);
}

TEST_F(LibraryTest, ClosingDuringASearchShowsNothing) {
  open();
  find<OrvoTextField>(QStringLiteral("bible-reader-search"))->setText(QStringLiteral("light"));
  library->search();
  navigator->pop();
  // Null means the page is really deleted, not just off screen. The turns after it give anything
  // left of the search time to arrive with no page to show it.
  ASSERT_TRUE(until([&] { return !library; }));
  settle(100);
  EXPECT_FALSE(answer.result().isValid());
  EXPECT_FALSE(hasSnack());
}

TEST_F(LibraryTest, TheChapterGridAnswersTheFirstVerse) {
  open();
  find<OrvoLazyList>(QStringLiteral("bible-library-books"))->scrollToIndex(19);
  settle();
  click(find(QStringLiteral("bible-library-book-19")));
  ASSERT_TRUE(until([&] { return find(QStringLiteral("bible-library-chapter-19-23")) != nullptr; }));
  auto* cell = find(QStringLiteral("bible-library-chapter-19-23"));
  EXPECT_LE(cell->width(), 110);
  EXPECT_LE(cell->height(), 76);
  click(cell);
  ASSERT_TRUE(until([&] { return answer.isFinished(); }));
  EXPECT_EQ(answer.result().toString(), QStringLiteral("19:23:1"));
}

TEST_F(LibraryTest, AFoundVerseOpensInTheReaderAtTheTop) {
  auto* reader = new LivingBibleReaderPage(edition(), store(), OrxReference(43, 1, 1), story(), &clock);
  navigator->push(new OrvoRoute(new QWidget));
  navigator->push(new OrvoRoute(reader));
  // The record may not be there when the page opens, and the checks below dereference it.
  ASSERT_TRUE(until([&] { return reader->record().has_value(); }));
  settle(20);
  click(find(QStringLiteral("reader-library")));
  ASSERT_TRUE(until([&] { return find(QStringLiteral("bible-reader-search")) != nullptr; }));
  // The reader opened this page itself, so fetch it for search() to use.
  library = window->findChild<BibleLibraryPage*>();
  search(QStringLiteral("Genesis 1:1"));
  click(find(QStringLiteral("bible-library-result-0")));
  // Wait for the position and the shown title together, as one may change before the other. The
  // title is checked for null before its text is read.
  ASSERT_TRUE(until([&] {
    return reader->record()->position == OrxReference(1, 1, 1) && find(QStringLiteral("reader-title")) &&
           find<OrvoText>(QStringLiteral("reader-title"))->text() == QLatin1String("Genesis 1");
  }));
  settle(20);
  // The found verse is index 0. The offset is compared with that verse's own offset instead of
  // zero, so space above the verse doesn't matter.
  EXPECT_EQ(reader->topVerseAt(reader->chapterList()->offset()), 0);
  EXPECT_EQ(reader->chapterList()->offset(), reader->verseOffsets()[0]);
}
