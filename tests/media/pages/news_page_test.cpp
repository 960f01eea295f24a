/*
 * Drives a news page through a real window and navigator with a fake clock and a fake fetch, and
 * checks the status line, the story list and its order, the reading page and the refresh controls.
 * A test sets what the fetch should answer, calls `open()`, waits until the page reports the
 * expected state, then compares. `served`, `held` and `fetches` are shared with the fetch lambda,
 * so assigning them between refreshes changes the next answer without rebuilding the page. Time
 * moves only when a test advances the clock, which makes expiry exact.
 */
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <memory>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/media/pages/orvo_news_page.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/media/news_test_support.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/orvo_text_bounds.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::kNewsNow;
using orvo::test::newsEdition;

class NewsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    preferences = std::make_unique<OrvoPreferences>(dir.filePath("preferences.json"));
    preferences->load();
  }
  // The window goes first because its page holds callbacks that capture this fixture and pointers
  // to `preferences` and `clock`. The preference write is then awaited while `dir` still exists,
  // since the temporary directory is removed along with the fixture's members.
  void TearDown() override {
    window.reset();
    settle();
    orvo::test::waitFor(preferences->setInt("settled", 0));
  }

  // Set `served` before calling this for a page that starts with an edition; left empty, the first
  // fetch throws. Each call builds a new window, navigator and page, so a test that opens twice
  // resets `window` in between.
  void open() {
    OrvoNewsPageOptions options;
    options.store.preferences = preferences.get();
    options.store.clock = &clock;
    options.store.operations.fetch = [this]() -> QCoro::Task<QString> {
      // Counted on entry, before any wait or throw, so held and failed fetches count too.
      ++fetches;
      if (held) {
        auto waiting = held->wait();
        co_await std::move(waiting);
      }
      // `served` is read after the wait, so an edition assigned while a fetch is held is the one
      // it answers with.
      if (!served) throw OrvoFormatError(QStringLiteral("News edition unavailable"));
      co_return QString::fromUtf8(orvo::test::newsText(*served));
    };
    options.reader = ZulBookReaderOptions{preferences.get(), &clock};
    // Successive calls give 7, 8, 9 and so on, so a shuffle is repeatable from run to run yet gets
    // a new seed each time one is asked for.
    options.seed = [this] { return seed++; };
    window = std::make_unique<OrvoMessenger>();
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    page = new OrvoNewsPage([] { return QStringLiteral("scope"); }, [this](QString address) { opened << address; },
                            options);
    navigator->push(new OrvoRoute(page, "os/news"));
    window->resize(700, 900);
    window->show();
    settle();
  }
  // Handling one event can post others, so a single pass may leave work queued. This does not wait
  // for time to pass; conditions that may take longer go through `waitUntil`.
  void settle() {
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
  }
  void refresh() {
    orvo::test::waitFor(page->store()->refresh());
    settle();
  }
  QString status() const { return page->findChild<OrvoText*>("news-status")->text(); }
  bool emptyShown() const { return page->findChild<QWidget*>("news-empty")->isVisible(); }

  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences;
  OrvoFakeClock clock{kNewsNow};
  std::optional<Json> served;
  std::optional<OrvoCompletion<void>> held;  // while set, a fetch answers only once it completes
  int fetches = 0;
  quint64 seed = 7;
  QStringList opened;
  std::unique_ptr<OrvoMessenger> window;
  OrvoNavigator* navigator = nullptr;
  // Becomes null by itself when the page is destroyed with its window, unlike the plain
  // `navigator` pointer, which stays stale until the next `open()`.
  QPointer<OrvoNewsPage> page;
};

TEST_F(NewsPageTest, OfflineTheFirstStartShowsThePackagedEditionAndTheEmptyState) {
  open();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->store()->refreshing() && page->store()->status(); }));
  settle();
  EXPECT_EQ(status(), "Saved edition • 2000-01-01 • Refresh unavailable");
  EXPECT_TRUE(emptyShown());
  EXPECT_TRUE(page->shownIds().isEmpty());
  EXPECT_TRUE(page->findChild<OrvoButton*>("news-try-again")->isEnabled());
}

TEST_F(NewsPageTest, ALongHeadlinePublisherOrAuthorStaysInsideAPhonesWidth) {
  // 150 letters with no space offer no place to wrap between words, while the link below, 141
  // characters long, has slashes but two unbroken runs of 60.
  const std::string word(150, 'w');
  const std::string link = "https://example.org/" + std::string(60, 'a') + "/" + std::string(60, 'b');
  struct Case {
    const char* field;
    std::string value;
  };
  const Case cases[] = {{"headline", word}, {"headline", link}, {"publisher", word}, {"author", link}};
  for (const Case& c : cases) {
    // The inner parentheses build a `std::string` first; adding the two C strings directly would
    // not compile.
    SCOPED_TRACE(c.field + (": " + c.value.substr(0, 12)));
    Json edition = newsEdition(1, "ed-1");
    edition["articles"][0][c.field] = c.value;
    served = edition;
    open();
    window->resize(420, 900);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return page->shownIds().size() == 1; }));
    QStringList outside;
    // Layout may need several passes after the resize, so the check repeats until nothing sticks
    // out. On a timeout `outside` keeps the last offenders, which the expectation below prints.
    orvo::test::waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(window.get())).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
    window.reset();
    settle();
  }
}

TEST_F(NewsPageTest, TheOrderStaysForTheSameEditionAndChangesForANewOne) {
  served = newsEdition(10, "ed-1");
  open();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->shownIds().size() == 10; }));
  settle();
  EXPECT_EQ(status(), "Edition • 2026-01-05");
  EXPECT_FALSE(emptyShown());
  const QStringList first = page->shownIds();
  QStringList editionOrder;
  for (int i = 0; i < 10; ++i) editionOrder << QStringLiteral("story-%1").arg(i);
  EXPECT_NE(first, editionOrder);
  EXPECT_TRUE(page->findChild<QWidget*>("news-story-story-3"));

  // A newer edition under the same id keeps the order; a dropped story leaves, a new one goes last.
  Json same = newsEdition(10, "ed-1", "2026-01-05T13:00:00Z");
  same["articles"][4] = orvo::test::newsArticle(11);
  served = same;
  refresh();
  // Expected order worked out from the first one: `story-4` was replaced at index 4, so nine
  // stories keep their relative places and `story-11` follows them, wherever `story-4` had been
  // shown.
  QStringList kept = first;
  kept.removeAll("story-4");
  kept.append("story-11");
  EXPECT_EQ(page->shownIds(), kept);

  served = newsEdition(10, "ed-2", "2026-01-05T13:30:00Z");
  refresh();
  const QStringList reshuffled = page->shownIds();
  EXPECT_NE(reshuffled, kept);
  // Compared as sets, because a reshuffle may change only the order: no story may be lost or
  // added.
  EXPECT_EQ(QSet<QString>(reshuffled.begin(), reshuffled.end()), QSet<QString>(editionOrder.begin(), editionOrder.end()));
}

TEST_F(NewsPageTest, AStoryOpensAsABookAtItsAttributionAndLeavesAtItsExpiry) {
  Json edition = newsEdition(2, "ed-1");
  // Published one visible period ago less 60,000,000 microseconds, so `story-0` has exactly 60
  // seconds left while `story-1` keeps its own later expiry.
  edition["articles"][0]["publishedAt"] = orvoIso8601Utc(kNewsNow - kOrvoNewsVisibleMicros + 60000000).toStdString();
  served = edition;
  open();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->shownIds().size() == 2; }));
  settle();

  auto* original = page->findChild<QWidget*>("news-story-story-1")->findChild<OrvoButton*>("news-original");
  QTest::mouseClick(original, Qt::LeftButton);
  EXPECT_EQ(opened, QStringList{"https://news.example.org/story/1"});

  // Clicks near the card's top left corner; without a position the click would land in the centre
  // of the widget.
  QTest::mouseClick(page->findChild<QWidget*>("news-story-story-1"), Qt::LeftButton, {}, QPoint(20, 10));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return navigator->routes().size() == 2; }));
  auto* reading = qobject_cast<OrvoNewsReadingPage*>(navigator->routes().last()->widget());
  ASSERT_TRUE(reading);
  const ZulBook& book = reading->reader()->book();
  EXPECT_EQ(book.readingId, "news_story-1");
  EXPECT_EQ(book.sections.first(), ZulBookSection("Source and attribution", 1));
  settle();
  QTest::mouseClick(reading->findChild<OrvoButton*>("news-read-original"), Qt::LeftButton);
  EXPECT_EQ(opened.size(), 2);
  QTest::mouseClick(reading->findChild<OrvoButton*>("zul-complete"), Qt::LeftButton);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return navigator->routes().size() == 1; }));

  // The older story leaves at its expiry with nothing else happening.
  clock.advanceSeconds(60);
  settle();
  EXPECT_EQ(page->shownIds().size(), 2);
  // At exactly 60 seconds the story is still listed, so the limit is inclusive; the smallest
  // further step removes it.
  clock.advance(1);
  settle();
  EXPECT_EQ(page->shownIds(), QStringList{"story-1"});
  EXPECT_FALSE(page->findChild<QWidget*>("news-story-story-0"));
  // A story that has left only brings the list up to date.
  page->openStory("story-0");
  settle();
  EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(NewsPageTest, WhileRefreshingTheActionIsDisabledAndTheEmptyStateHidden) {
  open();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->store()->refreshing() && page->store()->status(); }));
  Json filtered = newsEdition(1, "ed-1");
  filtered["articles"][0]["headline"] = "Debt relief fund";
  served = filtered;
  // Set only after the opening fetch has finished, so that just the refresh below is kept waiting.
  held.emplace();
  auto refreshing = page->store()->refresh();
  EXPECT_TRUE(page->store()->refreshing());
  settle();
  EXPECT_FALSE(page->findChild<OrvoButton*>("news-refresh")->isEnabled());
  EXPECT_TRUE(page->findChild<QWidget*>("news-refreshing")->isVisible());
  // Lets the fetch go on and return `served`; the refresh task has to be awaited after this, as it
  // cannot finish while the fetch is held.
  held->complete();
  orvo::test::waitFor(std::move(refreshing));
  settle();
  EXPECT_TRUE(page->findChild<OrvoButton*>("news-refresh")->isEnabled());
  EXPECT_FALSE(page->findChild<QWidget*>("news-refreshing")->isVisible());
  // Everything in it was filtered out: the empty state with its retry.
  EXPECT_TRUE(emptyShown());
  // Opening and the refresh above have already fetched, so the retry is measured against the
  // current count rather than a fixed number.
  const int before = fetches;
  QTest::mouseClick(page->findChild<OrvoButton*>("news-try-again"), Qt::LeftButton);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return fetches == before + 1; }));
}

}  // namespace
