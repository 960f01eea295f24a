// The atlas: books and their explored chapters, a reference's travel card, the chapter sheet, and
// the journey page recording the travel it answers.
#include <gtest/gtest.h>

#include <QtCore/QFuture>
#include <QtWidgets/QLineEdit>

#include "app/games/living_bible/bible_campaign_atlas_page.h"
#include "app/games/living_bible/living_bible_chrome.h"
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

// At Genesis 1 after travels through Judges 1, 1 Kings 1 and Psalm 3.
BibleJourney travelled() {
  // The history is put together by hand and must chain: each step starts where the one before
  // ended, and sceneId is the last target.
  BibleJourney journey;
  journey.contentVersion = story()->version();
  journey.id = QStringLiteral("j-1");
  journey.name = QStringLiteral("Ruth");
  QString current = story()->startSceneId();
  // Pairs are book number and chapter, in travel order. The first step goes from the start scene
  // to Judges 1 (b07_c001), the next from there to 1 Kings 1 (b11_c001), and so on.
  for (const auto& [book, chapter] : {std::pair{7, 1}, {11, 1}, {19, 3}, {1, 1}}) {
    const QString target = BibleStory::chapterSceneIdFor(book, chapter);
    journey.history.append(JourneyStep{current, QStringLiteral("@travel:") + target, target});
    current = target;
  }
  journey.sceneId = current;
  return journey;
}

// Call open() before using atlas or answer. atlas is a plain pointer that is not cleared when the
// page goes, so the tests leave it alone once the answer has come.
class AtlasTest : public PageFixture {
 protected:
  BibleCampaignAtlasPage* atlas = nullptr;
  QFuture<QVariant> answer;
  // A blank route goes underneath, so the atlas is not the bottom page and can close with a value.
  // That value arrives in answer, which stays unfinished while the atlas is open.
  void open(const BibleJourney& journey = travelled()) {
    atlas = new BibleCampaignAtlasPage(edition(), story(), journey);
    navigator->push(new OrvoRoute(new QWidget));
    answer = navigator->push(new OrvoRoute(atlas));
    settle();
  }
  void query(const QString& text) {
    find<OrvoTextField>(QStringLiteral("campaign-search"))->setText(text);
    settle();
  }
};

}  // namespace

TEST_F(AtlasTest, BooksAndTheirExploredChapters) {
  open();
  // Four distinct chapters were travelled to; the start scene adds nothing to the count.
  EXPECT_EQ(find<OrvoText>(QStringLiteral("campaign-explored"))->text(),
            QStringLiteral("4 / 1,189 chapter encounters explored"));
  // A null query and one of spaces both count as no query: all 66 books are listed.
  for (const QString& blank : {QString(), QStringLiteral("   ")}) {
    query(blank);
    EXPECT_EQ(atlas->matchingBooks().size(), 66);
    EXPECT_TRUE(find(QStringLiteral("campaign-books")));
  }
  // Books 11 and 19 also begin with the digit 1, so matching on that digit alone would give 3 here
  // instead of 1.
  EXPECT_EQ(atlas->bookLine(1), QStringLiteral("1 / 50 chapters explored")) << "Judges and Psalms are not Genesis";
  EXPECT_EQ(atlas->bookLine(19), QStringLiteral("1 / 150 chapters explored"));
  EXPECT_EQ(atlas->bookLine(2), QStringLiteral("0 / 40 chapters explored"));
  auto* first = find<LivingBibleRow>(QStringLiteral("campaign-book-1"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title(), QStringLiteral("Genesis"));
  EXPECT_EQ(first->subtitle(), QStringLiteral("1 / 50 chapters explored"));

  query(QStringLiteral("john"));
  EXPECT_EQ(atlas->matchingBooks(), (QList<int>{43, 62, 63, 64}));
  query(QStringLiteral("zzz"));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("campaign-no-match"))->text(),
            QStringLiteral("No matching book. Try a Bible book name or a valid reference."));
  // Submitting what is no reference changes nothing.
  QTest::keyClick(find<OrvoTextField>(QStringLiteral("campaign-search"))->lineEdit(), Qt::Key_Return);
  settle();
  EXPECT_FALSE(answer.isFinished());
}

TEST_F(AtlasTest, AReferenceGivesTheTravelCard) {
  open();
  // The outer spaces are trimmed and the spelled-out name resolves to book 62. The verse is
  // accepted but doesn't change the target: 1:9 travels to chapter 1.
  query(QStringLiteral("  First John 1:9 "));
  EXPECT_EQ(atlas->query(), QStringLiteral("First John 1:9"));
  auto* travel = find<OrvoButton>(QStringLiteral("campaign-travel"));
  ASSERT_TRUE(travel);
  EXPECT_EQ(travel->text(), QStringLiteral("Travel to 1 John 1"));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("campaign-travel-title"))->text(),
            story()->scene(story()->chapterSceneId(62, 1)).title);
  EXPECT_FALSE(find(QStringLiteral("campaign-books")));
  click(travel);
  ASSERT_TRUE(until([&] { return answer.isFinished(); }));
  EXPECT_EQ(answer.result().toString(), story()->chapterSceneId(62, 1));
}

TEST_F(AtlasTest, TheChapterSheetMarksVisitedChaptersAndAnswersOne) {
  open();
  click(find(QStringLiteral("campaign-book-1")));
  ASSERT_TRUE(until([&] { return find(QStringLiteral("campaign-chapter-1-2")) != nullptr; }));
  auto* one = find<LivingBibleRow>(QStringLiteral("campaign-chapter-1-1"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->title(), QStringLiteral("Chapter 1"));
  EXPECT_EQ(one->subtitle(), story()->scene(QStringLiteral("b01_c001")).title);
  // Closing the sheet without a choice keeps the atlas.
  navigator->pop();
  ASSERT_TRUE(until([&] { return find(QStringLiteral("campaign-chapter-1-2")) == nullptr; }));
  // The pop took away the sheet alone. The atlas below has not answered, and the same book can be
  // opened again.
  EXPECT_FALSE(answer.isFinished());
  click(find(QStringLiteral("campaign-book-1")));
  ASSERT_TRUE(until([&] { return find(QStringLiteral("campaign-chapter-1-2")) != nullptr; }));
  // Chapter 2 is not in the history, yet it can be chosen as a target.
  click(find(QStringLiteral("campaign-chapter-1-2")));
  ASSERT_TRUE(until([&] { return answer.isFinished(); }));
  EXPECT_EQ(answer.result().toString(), QStringLiteral("b01_c002"));
}

TEST_F(AtlasTest, TheJourneyPageRecordsTheTravel) {
  LivingBibleStore s = store();
  // Start a journey in the store before the page is built, so there is one to load.
  orvo::test::waitFor(s.start(QStringLiteral("Ruth"), story()));
  LivingBiblePage* page = openJourney();
  click(find(QStringLiteral("living-bible-explore")));
  ASSERT_TRUE(until([&] { return find(QStringLiteral("campaign-search")) != nullptr; }));
  find<OrvoTextField>(QStringLiteral("campaign-search"))->setText(QStringLiteral("Exodus 3"));
  settle();
  click(find(QStringLiteral("campaign-travel")));
  ASSERT_TRUE(until([&] { return page->inScene() && page->journey()->sceneId == QLatin1String("b02_c003"); }));
  EXPECT_TRUE(until([&] { return find(QStringLiteral("story-scene-b02_c003")) != nullptr; }));
  // Read from disk, not from the page, to show the travel was saved, with the same @travel: mark
  // that travelled() builds.
  EXPECT_TRUE(readFile("journey.json").contains("@travel:b02_c003"));
}
