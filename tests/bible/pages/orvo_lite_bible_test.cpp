// The lite Bible pages: the shelf and its search, the chapter grid's shape, the chapter page's
// neighbours, the positioning of a chosen verse, revelations and a chapter that does not decode.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

#include "app/bible/orvo_bible_repository.h"
#include "app/bible/pages/orvo_bible_verse_list.h"
#include "app/bible/pages/orvo_lite_bible.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_worker_pool.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/chrome/orvo_ui_lift_100.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/orvo_test_looks.h"

namespace {

// Loaded on the first call and shared by the tests that need the full text. It is never deleted,
// so it outlives every page that refers to it. If the load throws, the static stays uninitialised
// and the next call tries again.
OrvoBibleRepository& loadedBible() {
  static OrvoBibleRepository* repository = [] {
    auto* r = new OrvoBibleRepository;
    orvo::test::waitFor(r->load());
    return r;
  }();
  return *repository;
}

// Runs a fixed number of event loop turns without waiting for time to pass. Work that ends on
// another thread needs waitUntil instead.
void settle(int turns = 10) {
  for (int i = 0; i < turns; ++i) QCoreApplication::processEvents();
}

TEST(LiteBibleShelf, ShowsEveryBookWhilePreparingAndFilters) {
  // Every worker is held until the checks of the preparing shelf are done: the load, which runs
  // on one of them, can no longer end before they look.
  QThreadPool* pool = orvoWorkerPool();
  const int workers = pool->maxThreadCount();
  // holding counts the workers that are occupied, and release keeps them there until the test lets
  // them go. The jobs refer to both by reference, so checks that come before release.release()
  // should not return early: a job would then be left with semaphores that no longer exist.
  QSemaphore holding, release;
  for (int i = 0; i < workers; ++i) {
    pool->start([&holding, &release] {
      holding.release();
      release.acquire();
    });
  }
  // Returns only once each worker has reported in; a worker still free could pick up the load.
  holding.acquire(workers);
  OrvoBibleRepository repository;  // a fresh one, so its load runs
  OrvoLiteBible shelf({}, &repository);
  shelf.resize(420, 800);
  shelf.show();
  EXPECT_EQ(shelf.shownBooks().size(), 66);
  EXPECT_TRUE(shelf.isPreparing());
  EXPECT_TRUE(shelf.findChild<QWidget*>("bible-preparation-notice")->isVisible());
  EXPECT_EQ(shelf.findChild<OrvoListRow*>("bible-book-Genesis")->subtitle(), QStringLiteral("Old Testament"));
  // Malachi and Matthew stand on either side of the border between the Testaments.
  EXPECT_EQ(shelf.findChild<OrvoListRow*>("bible-book-Malachi")->subtitle(), QStringLiteral("Old Testament"));
  EXPECT_EQ(shelf.findChild<OrvoListRow*>("bible-book-Matthew")->subtitle(), QStringLiteral("New Testament"));

  auto* search = shelf.findChild<OrvoSearchField*>("bible-book-search");
  struct Case {
    QString query;
    QStringList books;
  };
  // The query is trimmed, ignores case and matches any part of a name, so " JOHN " also finds the
  // three letters. "psalms" finds nothing because the book is called "Psalm".
  const Case cases[] = {
      {QStringLiteral(" JOHN "), {"John", "1 John", "2 John", "3 John"}},
      {QStringLiteral("psalms"), {}},
      {QStringLiteral("OF"), {"Song Of Vaderez"}},
  };
  for (const Case& c : cases) {
    search->setText(c.query);
    EXPECT_EQ(shelf.shownBooks(), c.books) << c.query.toStdString();
  }
  search->setText(QString());
  EXPECT_EQ(shelf.shownBooks().size(), 66);

  // One permit for each held worker; only now can the load run and the preparing state end.
  release.release(workers);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !shelf.isPreparing(); }, 20000));
  EXPECT_FALSE(shelf.findChild<QWidget*>("bible-preparation-notice")->isVisible());
  EXPECT_EQ(shelf.findChild<QWidget*>("bible-error"), nullptr);
}

TEST(LiteBibleShelf, TheOfflineChipKeepsClearOfTheWindowEdge) {
  for (int width : {420, 1280}) {
    OrvoLiteBible shelf({}, &loadedBible());
    shelf.resize(width, 720);
    shelf.show();
    settle();
    auto* chip = shelf.findChild<QWidget*>("bible-offline-chip");
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(chip->isVisible()) << width;
    // The chip may be nested several widgets deep, so its place is mapped to the shelf before it
    // is compared with the width.
    const QRect onPage(chip->mapTo(&shelf, QPoint(0, 0)), chip->size());
    // QRect::right() is the last pixel inside the rectangle. At a width of 420 it may be at most
    // 408, which leaves pixels 409 to 419, eleven in all, free.
    EXPECT_LE(onPage.right(), width - 12) << width;
  }
}

// What is typed into the book search reads on the field in every look, the shelf pushed in the
// look or the look changed under it.
TEST(LiteBibleShelf, TheSearchedTextReadsInEveryLook) {
  using orvo::test::Look;
  const auto& looks = orvo::test::kLooks;
  // True pushes the shelf with the look already set; false opens it in another look and changes
  // that under it.
  for (const bool built : {true, false}) {
    for (const Look& look : looks) {
      // For a change, a night look starts from the first entry of the table and a day look from
      // the second.
      const Look first = built ? look : looks[look.night ? 0 : 1];
      auto* presentation = new OrvoTamberloPresentation({.visualStyle = first.style, .night = first.night});
      std::unique_ptr<QWidget> window(presentation);
      auto* theme = new OrvoThemeScope(OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(first.style, first.night)));
      // Without an animation the colours are final as soon as the look is set, so no half-blended
      // colour is measured.
      theme->setAnimationDuration(0);
      auto* navigator = new OrvoNavigator;
      theme->setChild(navigator);
      presentation->setChild(theme);
      window->resize(420, 720);
      window->show();
      settle();
      auto* shelf = new OrvoLiteBible({}, &loadedBible());
      navigator->push(new OrvoRoute(shelf, QStringLiteral("faith/bible")));
      settle();
      if (!built) {
        // The presentation and the theme scope each hold the look, so both have to be changed.
        presentation->setValues({.visualStyle = look.style, .night = look.night});
        theme->setTheme(OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(look.style, look.night)));
        settle();
      }
      auto* search = shelf->findChild<OrvoSearchField*>("bible-book-search");
      ASSERT_TRUE(search);
      search->setText(QStringLiteral("WWWWWWWWWWWWWWWW"));
      settle();
      // The ink is read on the inner line edit, where the typed text is drawn, and not on the
      // whole search field.
      QWidget* editor = search->findChild<QLineEdit*>();
      ASSERT_TRUE(editor);
      const orvo::test::InkReading reading = orvo::test::readInkOf(window.get(), editor);
      EXPECT_GE(reading.ratio, 4.5) << look.name << (built ? ", pushed in it: " : ", changed to: ")
                                    << orvo::test::describe(reading).toStdString();
    }
  }
}

TEST(LiteBibleShelf, AFailedLoadShowsTheIntegrityError) {
  // No such resource exists, so the load fails whatever the bundled text holds.
  OrvoBibleRepository repository(QStringLiteral(":/no/such/bible.json"));
  OrvoLiteBible shelf({}, &repository);
  shelf.resize(420, 800);
  shelf.show();
  // Preparing ends after a failure as well as after a success, so it alone does not say that the
  // books can be read.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !shelf.isPreparing(); }, 20000));
  auto* error = shelf.findChild<QWidget*>("bible-error");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->findChild<OrvoText*>("bible-error-title")->text(), QStringLiteral("Bible integrity check failed"));
  EXPECT_FALSE(error->findChild<OrvoText*>("bible-error-message")->text().isEmpty());
  // The search is hidden while the error is shown.
  EXPECT_FALSE(shelf.findChild<OrvoSearchField*>("bible-book-search")->isVisible());
}

TEST(LiteBibleChapterGrid, FitsTheButtonsWhenItCan) {
  struct Case {
    double labelExtent, width, height;
    int count;
    OrvoBibleChapterGrid grid;
  };
  // Each result is the number of columns and the cell size. Fifty chapters in 5 columns make 10
  // rows, and 10 × 64 = 640 fits a height of 800 but not 600. There the cells shrink to 53, which
  // allows 6 columns and 9 rows, 477 before any spacing. A count of 0 must still give a usable
  // grid, and a label 60 wide raises the cell to 76, above the usual 64.
  const Case cases[] = {
      {20, 400, 800, 50, {5, 64}},   // fits at the starting size
      {20, 400, 600, 50, {6, 53}},   // shrinks until the rows fit
      {20, 400, 400, 50, {7, 44}},   // at the smallest size and still too tall: the grid scrolls
      {20, 400, 300, 1, {5, 64}},    // one chapter
      {20, 400, 300, 0, {5, 64}},    // none
      {20, 20, 100, 3, {1, 44}},     // narrower than one cell: one column
      {60, 400, 300, 20, {4, 76}},   // wide labels: the smallest size is above the starting size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvoBibleChapterGridFor(c.labelExtent, c.width, c.height, c.count), c.grid)
        << c.labelExtent << " " << c.width << "x" << c.height << " " << c.count;
  }
}

class LiteBibleChapterTest : public ::testing::Test {
 protected:
  // The page keeps using the shared repository after this returns. It is shown and settled here,
  // so tests start from a page that has been laid out.
  std::unique_ptr<OrvoLiteBibleChapter> open(const QString& book, int chapter, OrvoRevealVerse reveal = {}) {
    auto page = std::make_unique<OrvoLiteBibleChapter>(loadedBible(), book, chapter, std::move(reveal));
    page->resize(420, 860);
    page->show();
    settle();
    return page;
  }
  static OrvoButton* button(QWidget* page, const char* name) { return page->findChild<OrvoButton*>(name); }
};

TEST_F(LiteBibleChapterTest, PreviousAndNextFollowTheBooksChapterList) {
  struct Case {
    QString book;
    int chapter;
    bool previous, next;
  };
  // The buttons stop at the ends of a book: Jude has a single chapter, so neither is enabled,
  // although Revelation follows it in the Bible.
  const Case cases[] = {
      {QStringLiteral("Genesis"), 1, false, true},
      {QStringLiteral("Genesis"), 25, true, true},
      {QStringLiteral("Revelation"), 22, true, false},
      {QStringLiteral("Jude"), 1, false, false},
  };
  for (const Case& c : cases) {
    auto page = open(c.book, c.chapter);
    EXPECT_EQ(button(page.get(), "bible-previous-chapter")->isEnabled(), c.previous) << c.book.toStdString();
    EXPECT_EQ(button(page.get(), "bible-next-chapter")->isEnabled(), c.next) << c.book.toStdString();
  }

  auto page = open(QStringLiteral("Genesis"), 1);
  // Moves the page away from its starting state, so that the checks after the click prove a reset
  // to verse 1 and offset 0.
  page->selectVerse(20);
  settle(200);
  QTest::mouseClick(button(page.get(), "bible-next-chapter"), Qt::LeftButton);
  settle();
  EXPECT_EQ(page->chapter(), 2);
  EXPECT_EQ(page->selectedVerse(), 1);
  EXPECT_EQ(page->verseList()->offset(), 0);
  EXPECT_EQ(page->verseList()->objectName(), QStringLiteral("bible-verses-Genesis-2"));
  // This name ends in the chapter number, not in a verse: the picker now belongs to chapter 2.
  EXPECT_NE(page->findChild<QWidget*>("bible-specific-verse-2"), nullptr);
}

TEST_F(LiteBibleChapterTest, AChosenVerseFarDownEndsCentred) {
  auto page = open(QStringLiteral("Psalm"), 119);
  OrvoBibleVerseList* list = page->verseList();
  // Cards count from 0, so verse 100 is card 99. A card that is not laid out is reported as null.
  EXPECT_EQ(list->laidOutCard(99), nullptr);  // verse 100 is far out of the band at first
  page->selectVerse(100);
  // Taken after the choice and compared once the page has settled: an equal value shows that no
  // further scroll was started meanwhile.
  const int token = page->scrollGeneration();
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    QWidget* card = list->laidOutCard(99);
    if (!card) return false;
    // The middle of the card must be within a pixel of the middle of the viewport. In a viewport
    // 700 high, a card 100 high would have its top at 300.
    const double centre = list->cardTop(99) + list->cardHeight(99) / 2;
    return std::abs(centre - list->viewportExtent() / 2) < 1.0;
  }));
  settle(20);
  EXPECT_EQ(page->scrollGeneration(), token);
  EXPECT_EQ(page->selectedVerse(), 100);
  EXPECT_EQ(page->findChild<OrvoDropdown*>("bible-specific-verse-119")->currentText(), QStringLiteral("Psalm 119:100"));
}

TEST_F(LiteBibleChapterTest, APointerPressStopsTheScrollToAVerse) {
  auto page = open(QStringLiteral("Psalm"), 119);
  OrvoBibleVerseList* list = page->verseList();
  page->selectVerse(150);
  // The press lands before the first pass runs; the finger lifts off elsewhere, so nothing is tapped.
  QWidget* viewport = list->viewport();
  // The events go to the native window, so they take the normal route to the widget under the
  // point. That is why the position is mapped to window coordinates.
  QWindow* window = viewport->window()->windowHandle();
  QTest::mousePress(window, Qt::LeftButton, {}, viewport->mapTo(viewport->window(), QPoint(200, 200)));
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(-40, -40));
  // Enough turns for a scroll that was still running to move the list visibly.
  settle(50);
  EXPECT_LT(list->offset(), 400);
  // The press cancels only the movement; the choice of verse 150 stands.
  EXPECT_EQ(page->selectedVerse(), 150);
  EXPECT_EQ(list->laidOutCard(149), nullptr);
}

TEST_F(LiteBibleChapterTest, TheSelectedVerseAsksForItsRevelationOnce) {
  QStringList asked;
  // Holds the answer to the latest request, which the test completes or fails by hand. It is
  // declared before the page, as is the list of requests, so both are still there when the page is
  // destroyed.
  std::optional<OrvoCompletion<QString>> pending;
  OrvoRevealVerse reveal = [&](QString reference) -> QCoro::Task<QString> {
    asked << reference;
    // Each request replaces the completion before it, so the test must finish one request before
    // it causes the next.
    pending.emplace();
    auto waiting = pending->wait();
    co_return co_await waiting;
  };
  auto page = open(QStringLiteral("John"), 3, reveal);
  // Opening the page already asks for verse 1, with no choice made.
  EXPECT_EQ(asked, QStringList{QStringLiteral("John 3:1")});
  pending->fail(std::make_exception_ptr(OrvoFormatError(QStringLiteral("The revelation could not be reached."))));
  settle();
  auto* failure = page->findChild<OrvoText*>("bible-verse-failure-1");
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->isVisible());
  EXPECT_EQ(failure->text(), QStringLiteral("The revelation could not be reached."));

  page->selectVerse(16);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return asked.size() == 2; }));
  EXPECT_EQ(asked.last(), QStringLiteral("John 3:16"));
  pending->complete(QStringLiteral("<b>Love</b> given"));
  settle();
  auto* revelation = page->findChild<OrvoText*>("bible-revelation-text-16");
  ASSERT_NE(revelation, nullptr);
  EXPECT_EQ(revelation->text(), QStringLiteral("<b>Love</b> given"));
  // Plain text format shows the tags as typed; an answer must not be able to format the page.
  EXPECT_EQ(revelation->textFormat(), Qt::PlainText);

  // Choosing a verse that already holds an answer asks nothing more.
  page->selectVerse(1);
  settle(100);
  page->selectVerse(16);
  settle(100);
  // Verse 1 holds a failure and verse 16 a revelation. Choosing either again sends no request, so
  // a failure is not retried this way.
  EXPECT_EQ(asked.size(), 2);
}

// A revelation or a failure holding a long unbroken word or a link wraps inside the card of a
// phone-wide page.
TEST_F(LiteBibleChapterTest, LongWordsInARevelationOrAFailureStayInsideThePage) {
  // The runs of 120 and 150 equal letters offer no place to break at a word, so the text has to
  // break inside them to fit.
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  const QString longText = QStringLiteral("See ") + QString(150, u'w') + u' ' + link;
  const struct {
    const char* place;
    bool answered;
    const char* shown;
  } cases[] = {
      {"a revelation", true, "bible-revelation-text-1"},
      {"a failure to reveal", false, "bible-verse-failure-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    const bool answered = c.answered;
    OrvoRevealVerse reveal = [&longText, answered](QString) -> QCoro::Task<QString> {
      // The co_return below makes this lambda a coroutine, so the exception is stored in the task
      // and reaches the page when it awaits the answer.
      if (!answered) throw OrvoFormatError(longText);
      co_return longText;
    };
    auto page = open(QStringLiteral("John"), 3, reveal);
    // Waits for the full text to be on screen; measuring earlier would pass on a card that is
    // still empty.
    ASSERT_TRUE(orvo::test::waitUntil([&] {
      auto* shown = page->findChild<OrvoText*>(c.shown);
      return shown && shown->isVisible() && shown->text() == longText;
    }));
    EXPECT_TRUE(orvo::test::waitUntil([&] { return orvo::test::textsOutside(page.get()).isEmpty(); }))
        << orvo::test::textsOutside(page.get()).join(u'\n').toStdString();
  }
}

TEST(LiteBibleChapter, AChapterThatDoesNotDecodeShowsItsFailure) {
  nlohmann::ordered_json bible = nlohmann::ordered_json::object();
  // One verse for each canonical book, so the check of the book set passes and the load succeeds.
  for (const QString& name : OrvoBibleRepository::books()) bible[name.toStdString()] = {{"1", {{"1", "Words."}}}};
  // Loading looks only at books and chapters, so this bad verse key goes unnoticed until chapter 2
  // is decoded.
  bible["Genesis"]["2"] = {{"x", "Not a verse number."}};
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bible.json"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromStdString(bible.dump()));
  // Closing flushes the text to disk before the repository reads it.
  file.close();
  OrvoBibleRepository repository(path);
  orvo::test::waitFor(repository.load());

  OrvoLiteBibleChapter page(repository, QStringLiteral("Genesis"), 2, {});
  page.resize(420, 800);
  page.show();
  settle();
  auto* error = page.findChild<QWidget*>("bible-error");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->findChild<OrvoText*>("bible-error-message")->text(),
            QStringLiteral("Bible verse key is not an integer: x"));
  // The page stays usable: back to chapter 1.
  EXPECT_TRUE(page.findChild<OrvoButton*>("bible-previous-chapter")->isEnabled());
  // Moving to a chapter that decodes removes the error widget, and the list then holds the single
  // verse of chapter 1.
  page.changeChapter(1);
  EXPECT_EQ(page.findChild<QWidget*>("bible-error"), nullptr);
  EXPECT_EQ(page.verseList()->count(), 1);
}

}  // namespace
