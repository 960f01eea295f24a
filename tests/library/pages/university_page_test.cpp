/*
 * Drives the OrvoLiteUniversity page mainly through its widgets, for the most part over a scripted
 * service that records its calls, and once over the real Firebase client with loopback servers. A
 * typical test first fills the service's catalog, texts, failures or delays and any stored
 * preferences, then opens the page, because the page reads them as it loads. Widgets are found and
 * tapped by object name, and a wait such as settleUntilIdle or waitUntil comes before checks that
 * depend on an asynchronous answer. Paging, labels and band height are static functions, tested
 * without a window.
 */
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtTest/QTest>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/library/book/zul_book_reader.h"
#include "app/library/pages/orvo_library_registration.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/library/university/firebase_zul_university_service.h"
#include "tests/library/pages/university_page_support.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/library/university/zul_university_test_backend.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_test_server.h"

using namespace university_page;

namespace {

// The activity list keeps the page's reports in order: one true while it is open, then one false
// when window.reset() destroys it. A repeated true or a lost false would fail here.
TEST_F(UniversityPageTest, WithoutAClientAsksToSignInAndCallsNothing) {
  open(false);
  EXPECT_EQ(message(), "Sign in to begin Zulvane University.");
  EXPECT_TRUE(service->calls.isEmpty());
  EXPECT_EQ(activity, QList<bool>{true});
  window.reset();
  EXPECT_EQ(activity, (QList<bool>{true, false}));
}

// The sign-in sentence and the bar's title are never cut mid-line: the sentence wraps into as
// many whole lines as it needs, the title keeps one line and ends in an ellipsis when narrow.
TEST_F(UniversityPageTest, TheMessageAndTheTitleAreNeverCut) {
  branded = true;
  for (const int width : {1280, 420, 300}) {
    open(false);
    window->resize(width, 800);
    settle();
    auto* message = find<OrvoText>("university-message");
    ASSERT_NE(message, nullptr);
    // heightForWidth is the height the wrapped sentence needs at the label's present width, so a
    // label shorter than that would hide its last lines.
    EXPECT_GE(message->height(), message->heightForWidth(message->width())) << width;
    // QWidget's default heightForWidth is -1, which would let the check above pass at whatever
    // height; this one still demands room for a line.
    EXPECT_GE(message->height(), message->fontMetrics().height()) << width;
    auto* title = find<OrvoText>("university-title");
    ASSERT_NE(title, nullptr);
    // One whole line, within the bar.
    EXPECT_FALSE(title->wordWrap()) << width;
    EXPECT_GE(title->contentsRect().height(), title->fontMetrics().height()) << width;
    // The right edge is mapped into window coordinates, since a title that fits its own parent
    // could still run past the window.
    EXPECT_LE(title->mapTo(window.get(), QPoint(title->width(), 0)).x(), width) << width;
    // What the label holds is what it draws: it fits, cut with an ellipsis where the bar is narrow,
    // and the whole title is what a screen reader says.
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width()) << width;
    EXPECT_EQ(title->accessibleName(), QStringLiteral("University \u2014 Vudodu zo Vizivez")) << width;
    if (width == 300) {
      EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    }
  }
}

// Names and texts the service sends, holding a long unbroken word or a link, wrap inside a
// phone-wide page: the degree, the course, a reading's title and its text, a recording's title.
TEST_F(UniversityPageTest, LongWordsFromTheServiceStayInsideThePage) {
  // At 420 pixels the word cannot fit on a line: even at 3 pixels a letter it would take 450.
  // Wrapping at spaces alone is therefore not enough.
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  ZulReadingAssignment essay = readingOf("r2", "essay");
  essay.title = word;
  ZulReadingAssignment recording = recordingOf("ra");
  recording.title = link;
  ZulCourse course = courseOf("c1", {readingOf("r1", "core"), essay, recording});
  course.title = word + u' ' + link;
  // The braced list copies course, so its titles must be in place by now; the degree's own title
  // is set afterwards on the catalog.
  oneDegree({course});
  service->catalog.degrees.first().title = word;
  service->texts["r2"] = QStringLiteral("Read ") + word + u' ' + link;
  const struct {
    const char* place;
    std::function<void()> reach;
    const char* reading;  // the reading opened, if any
  } cases[] = {
      {"the degree", [&] { enterFirstDegree(); }, nullptr},
      {"the course", [&] { openCourse("c1"); }, nullptr},
      {"a reading", [&] { openCourse("c1"); }, "r2"},
      {"a recording", [&] { openCourse("c1"); }, "ra"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    // Each place starts from a fresh page, resized before reach() so that the views are entered at
    // phone width.
    open();
    window->resize(420, 900);
    c.reach();
    if (c.reading) {
      const QString id = QString::fromLatin1(c.reading);
      // A course can open straight into a reading, and then its rows are not there to tap; the
      // book tab brings the list back.
      if (!find(QStringLiteral("university-reading-") + id)) tap(QStringLiteral("university-book-tab"));
      tap(QStringLiteral("university-reading-") + id);
      settleUntilIdle();
      ASSERT_TRUE(find(QStringLiteral("university-reading-column")));
    }
    settle();
    // Polls rather than checks once, as wrapping can need another layout pass; on failure the
    // message lists the texts that still stick out.
    EXPECT_TRUE(orvo::test::waitUntil([&] { return orvo::test::textsOutside(window.get()).isEmpty(); }))
        << orvo::test::textsOutside(window.get()).join(u'\n').toStdString();
  }
}

// On a phone at the largest text size a course card says its material's kind and its state in full.
TEST_F(UniversityPageTest, OnAPhoneACourseSaysItsKindAndStateInFull) {
  oneDegree({courseOf("c1", {readingOf("r1", "document")}), courseOf("c2", {recordingOf("ra")})});
  orvo::test::PhoneRig phone(1.5);
  OrvoLiteUniversityOptions options;
  options.preferences = preferences.get();
  // The page is built here and shown by the phone rig instead of by open(), so the cards below are
  // looked up on page itself.
  page = new OrvoLiteUniversity(service, [](bool) {}, options);
  ASSERT_TRUE(phone.show(page));
  settleUntilIdle();
  enterFirstDegree();
  for (const char* course : {"university-course-c1", "university-course-c2"}) {
    SCOPED_TRACE(course);
    OrvoListRow* card = nullptr;
    // The lookup runs again on every poll, so card ends up pointing at the row that is there when
    // the wait succeeds, not at one replaced while the page settled.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return (card = page->findChild<OrvoListRow*>(course)) && card->isVisible(); }));
    EXPECT_EQ(orvo::test::subtitleShortfall(card), "");
  }
}

TEST_F(UniversityPageTest, AFailedReadShowsUnavailable) {
  // Both reads are needed before degrees can be listed. In the second round the catalog arrives
  // and only the progress fails, yet the list must still stay away.
  for (const char* failing : {"loadCatalog", "loadProgress"}) {
    service->failures = {QString::fromLatin1(failing)};
    open();
    EXPECT_EQ(message(), "University is unavailable. Please try again.") << failing;
    EXPECT_FALSE(find(QStringLiteral("university-degrees"))) << failing;
  }
}

// The match on the title ignores letter case, and the id d1 says nothing financial. When such a
// degree is the only one, the page enters it without a tap and offers no exit button.
TEST_F(UniversityPageTest, ASingleFinancialDegreeOpensAfterOneJoin) {
  service->catalog.degrees = {degreeOf("d1", "Applied FINANCIAL stewardship")};
  // The catalog's entry is given no courses, so c1 can reach the page only through the degree that
  // loadDegree returns.
  service->degrees["d1"] = degreeOf("d1", "Applied FINANCIAL stewardship", {courseOf("c1", {readingOf("r1", "core")})});
  open();
  // Comparing the whole list fixes the order, with the join after the degree has loaded, and rules
  // out a second join.
  EXPECT_EQ(service->calls, (QStringList{"loadCatalog", "loadProgress", "loadDegree d1", "joinDegree d1"}));
  ASSERT_TRUE(page->selectedDegree());
  EXPECT_TRUE(find(QStringLiteral("university-course-c1")));
  EXPECT_FALSE(find(QStringLiteral("university-exit-degree")));
}

TEST_F(UniversityPageTest, AnotherActiveDegreeBlocksJoiningAndTheActiveOneOpensWithoutJoin) {
  oneDegree({courseOf("c1", {readingOf("r1", "core")})});
  open();
  ASSERT_TRUE(find(QStringLiteral("university-degree-d1")));
  // Forgets the calls made while loading, so that whatever is recorded from here on comes from the
  // taps.
  service->calls.clear();
  tap(QStringLiteral("university-degree-d2"));
  EXPECT_EQ(message(), "Exit your active degree before joining another.");
  EXPECT_TRUE(service->calls.isEmpty());
  tap(QStringLiteral("university-degree-d1"));
  settleUntilIdle();
  // Opening the degree that is already active makes no request, neither a join nor another load.
  EXPECT_TRUE(service->calls.isEmpty());
  ASSERT_TRUE(find(QStringLiteral("university-exit-degree")));
  // The refusal shown for d2 must not linger once d1 is open.
  EXPECT_TRUE(message().isEmpty());
}

TEST_F(UniversityPageTest, ExitingADegreeReturnsToTheListAndAFailureKeepsIt) {
  oneDegree({courseOf("c1", {readingOf("r1", "core")})});
  open();
  enterFirstDegree();
  settle();
  service->failures = {QStringLiteral("exitDegree")};
  tap(QStringLiteral("university-exit-degree"));
  settleUntilIdle();
  EXPECT_EQ(message(), "The degree could not be exited. Please try again.");
  // A failed exit leaves the learner inside the degree, so the same button can be tapped again
  // below.
  EXPECT_TRUE(page->selectedDegree());
  service->failures.clear();
  tap(QStringLiteral("university-exit-degree"));
  settleUntilIdle();
  EXPECT_FALSE(page->selectedDegree());
  // Checks the progress as well as the view: a degree that stayed active would still block joining
  // d2, as the test above shows.
  EXPECT_FALSE(page->progress().activeDegreeId);
  EXPECT_TRUE(find(QStringLiteral("university-degree-d2")));
}

// Each course tries one rule. Course a counts as audio although it also holds a core reading; b
// says Completed with rc done and rd not; e, without readings, falls back to the plain Material
// wording under Books; x, the assessed one, gets no row.
TEST_F(UniversityPageTest, MaterialsGroupBooksThenAudioAndSkipAssessedCourses) {
  ZulCourse audio = courseOf("a", {readingOf("ra", "audio"), readingOf("rb", "core")});
  ZulCourse done = courseOf("b", {readingOf("rc", "core"), readingOf("rd", "core")});
  oneDegree({audio, done, courseOf("x", {readingOf("rx", "core")}, true), courseOf("e", {})});
  service->progress.completedReadingIds = {QStringLiteral("rc")};
  open();
  enterFirstDegree();
  settle();
  auto* list = find(QStringLiteral("university-zul-materials"));
  ASSERT_TRUE(list);
  QStringList shown;
  // Headings and rows are gathered in one pass in child order, so the comparison also proves which
  // heading a row stands under, and that Books comes first although the audio course is first in
  // the degree.
  for (QWidget* child : list->findChildren<QWidget*>()) {
    if (auto* row = qobject_cast<OrvoListRow*>(child)) {
      shown << row->title() + " | " + row->subtitle();
    } else if (auto* text = qobject_cast<OrvoText*>(child)) {
      shown << text->text();
    }
  }
  EXPECT_EQ(shown, (QStringList{"Books", "Course b | Core text · Completed", "Course e | Material · Open and read",
                                "Audio", "Course a | Financial audio · Open and listen"}));
}

TEST(UniversityPageRules, BandHeightLabelsAndFinancialTest) {
  // These two values fit a band of 48 times the scale that never drops below 48: 1.5 gives 72,
  // while 0.8 would give 38.4 and is held at 48.
  EXPECT_EQ(OrvoLiteUniversity::bandHeight(1.5), 72);
  EXPECT_EQ(OrvoLiteUniversity::bandHeight(0.8), 48);
  EXPECT_EQ(OrvoLiteUniversity::readingKindLabel("essay"), "Assigned reading");
  EXPECT_EQ(OrvoLiteUniversity::readingKindLabel("pdf"), "Financial book");
  // Underscores and hyphens both become spaces, words get a capital, and a bullet joins the
  // chapters; an empty list yields a fixed label instead of an empty string.
  EXPECT_EQ(OrvoLiteUniversity::chapterLabel({"grace_and-truth", "peace"}), "Grace And Truth • Peace");
  EXPECT_EQ(OrvoLiteUniversity::chapterLabel({}), "Assigned section");
  // The id alone is enough here, as the title is just x. In the next line "Finance" does not
  // count, because it does not contain the whole word "financial".
  EXPECT_TRUE(OrvoLiteUniversity::isFinancialDegree(degreeOf("financial-1", "x")));
  EXPECT_FALSE(OrvoLiteUniversity::isFinancialDegree(degreeOf("d", "Finance")));
}

TEST(UniversityPageRules, Pagination) {
  const QString a(20000, u'a');
  const QString b(20000, u'b');
  // Form feeds decide the pages when the text has them: both parts stay whole at 20000 units, far
  // above the 6500 at which text without them is cut.
  EXPECT_EQ(OrvoLiteUniversity::paginate(a + "\f" + b), (QStringList{a, b}));
  // 13000 is exactly two pages of 6500 and must not leave an empty third one; a single unit more,
  // below, does open a third.
  EXPECT_EQ(OrvoLiteUniversity::paginate(QString(13000, u'x')), (QStringList{QString(6500, u'x'), QString(6500, u'x')}));
  EXPECT_EQ(OrvoLiteUniversity::paginate(QString(13001, u'x')),
            (QStringList{QString(6500, u'x'), QString(6500, u'x'), QString(1, u'x')}));
  // The only blank line lies before the half: the cut falls at 6500.
  const QString early = QString(3000, u'y') + "\n\n" + QString(3998, u'y');
  // The text has 3000 + 2 + 3998 = 7000 units, so it needs a cut, but the blank line at 3000 lies
  // before 3250, half a page, and would leave the page too short.
  EXPECT_EQ(OrvoLiteUniversity::paginate(early).first(), early.left(6500));
  // Here the blank line at 4000 lies between 3250 and 6500, so the cut falls there, and the two
  // line breaks belong to neither page.
  const QString late = QString(4000, u'y') + "\n\n" + QString(4000, u'z');
  EXPECT_EQ(OrvoLiteUniversity::paginate(late), (QStringList{QString(4000, u'y'), QString(4000, u'z')}));
  // Text of nothing but white space, the ideographic space included, gives one page with a notice,
  // so the result has a first page to show.
  EXPECT_EQ(OrvoLiteUniversity::paginate(" \r\n\t\u3000 "), QStringList{"Material is empty."});
  // A cut at 6500 right after a leading surrogate moves back one unit.
  const QString pair = QString(6499, u'p') + QString::fromUcs4(U"\U0001F600") + QString(10, u'q');
  // The emoji takes units 6499 and 6500, counted from 0, so a cut at 6500 would split it. The
  // first page ends at 6499 units and the second gets the other 12.
  const QStringList pages = OrvoLiteUniversity::paginate(pair);
  ASSERT_EQ(pages.size(), 2);
  EXPECT_EQ(pages.first(), QString(6499, u'p'));
  EXPECT_TRUE(pages.last().startsWith(QString::fromUcs4(U"\U0001F600")));
}

TEST_F(UniversityPageTest, BooksOpenInTheBookReaderAndOtherKindsAsText) {
  oneDegree({courseOf("c1", {readingOf("r1", "pdf"), readingOf("r2", "essay")})});
  openCourse("c1");
  // No reading has been tapped yet: the course's first reading opened by itself, and its kind,
  // pdf, sent it through loadBook to the book reader.
  EXPECT_TRUE(service->calls.contains("loadBook r1"));
  EXPECT_TRUE(find<ZulBookReader>(QStringLiteral("university-book-r1")));
  EXPECT_FALSE(find(QStringLiteral("university-reader")));
  tap(QStringLiteral("university-book-tab"));
  tap(QStringLiteral("university-reading-r2"));
  settleUntilIdle();
  EXPECT_TRUE(service->calls.contains("loadReading r2"));
  EXPECT_FALSE(find<ZulBookReader>(QStringLiteral("university-book-r1")));
  auto* text = find<OrvoText>(QStringLiteral("university-reader-text"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "Text of r2");
}

TEST_F(UniversityPageTest, TheLastTappedReadingWins) {
  ZulCourse course = courseOf("c1", {readingOf("r1", "core"), readingOf("r2", "core")});
  oneDegree({course});
  // r1 answers late and with a failure, while r2 answers at once, so the two results come back in
  // the reverse order of the requests.
  service->delays["loadReading r1"] = 150;
  service->failures = {QStringLiteral("loadReading r1")};
  open();
  enterFirstDegree();
  // Calls the page directly, with nothing settling in between, so that r2 is requested while r1 is
  // still waiting out its delay.
  page->openReadingOf(course, course.readings.at(0));
  page->openReadingOf(course, course.readings.at(1));
  settleUntilIdle();
  // The first tap's late failure has come back.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return service->ended.contains(QStringLiteral("loadReading r1")); }));
  // Without the wait for r1's end, the checks below could run before the stale failure arrived and
  // would pass without proving that the page ignores it.
  settle();
  EXPECT_EQ(page->openReading()->id, "r2");
  EXPECT_EQ(find<OrvoText>(QStringLiteral("university-reader-text"))->text(), "Text of r2");
  EXPECT_TRUE(message().isEmpty());

  // Without the second tap the first one's failure shows, with a retry.
  service->texts["r1"] = QStringLiteral("one");
  page->openReadingOf(course, course.readings.at(0));
  // The first failed load already stands in ended, so the second request is over only when the
  // count reaches 2. The delay and the failure set at the top still apply to it.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return service->ended.count(QStringLiteral("loadReading r1")) == 2; }));
  settleUntilIdle();
  EXPECT_EQ(message(), "This reading could not be opened. Tap Retry.");
  service->failures.clear();
  // With the failure cleared, Retry must ask for r1 again by itself; no reading is chosen anew.
  tap(QStringLiteral("university-retry"));
  settleUntilIdle();
  EXPECT_EQ(find<OrvoText>(QStringLiteral("university-reader-text"))->text(), "one");
}

TEST_F(UniversityPageTest, ConfirmingCallsEachTimeAndDropsThePlaceButNotTheBookmarks) {
  oneDegree({courseOf("c1", {readingOf("r1", "core")})});
  // A place on page 0, an audio position and a bookmark are written and waited for before the page
  // opens, so all three exist when the reading is confirmed.
  orvo::test::waitFor(preferences->setInt("zul_reader_page_r1", 0));
  orvo::test::waitFor(preferences->setInt("zul_audio_seconds_r1", 40));
  orvo::test::waitFor(preferences->setStringList("zul_bookmarks_r1", {"0"}));
  openCourse("c1");
  service->failures = {QStringLiteral("confirmReading")};
  tap(QStringLiteral("university-reader-confirm"));
  settleUntilIdle();
  EXPECT_EQ(message(), "Reading confirmation was not saved. Please try again.");
  EXPECT_TRUE(find(QStringLiteral("university-reader")));
  // A confirmation that was not saved must not cost the reader their place; it is dropped only
  // after a success.
  EXPECT_TRUE(preferences->contains("zul_reader_page_r1"));
  service->failures.clear();
  // The second round confirms a reading that is already complete. It must still reach the service
  // and show the same message.
  for (int i = 0; i < 2; ++i) {
    tap(QStringLiteral("university-reader-confirm"));
    settleUntilIdle();
    EXPECT_EQ(message(), "Reading complete. You can keep browsing.");
  }
  // One failed attempt and two successful ones.
  EXPECT_EQ(service->calls.count("confirmReading 7 r1"), 3);
  EXPECT_TRUE(page->progress().completedReadingIds.contains("r1"));
  EXPECT_FALSE(preferences->contains("zul_reader_page_r1"));
  EXPECT_FALSE(preferences->contains("zul_audio_seconds_r1"));
  EXPECT_EQ(preferences->getStringList("zul_bookmarks_r1"), QStringList{"0"});
}

// Stored values are not taken as they are. With five pages the valid indexes run from 0 to 4, so
// place 12 becomes 4; of the bookmarks, x is no number, 7 and -1 are out of range, and the doubled
// 3 is kept once.
TEST_F(UniversityPageTest, StoredPlaceAndBookmarksAreClampedAndCleaned) {
  QStringList parts;
  for (int i = 1; i <= 5; ++i) parts << QStringLiteral("Page %1").arg(i);
  oneDegree({courseOf("c1", {readingOf("r1", "core"), readingOf("r0", "core", false)})});
  service->texts["r1"] = parts.join("\f");
  orvo::test::waitFor(preferences->setInt("zul_reader_page_r1", 12));
  orvo::test::waitFor(preferences->setStringList("zul_bookmarks_r1", {"x", "7", "-1", "3", "3"}));
  openCourse("c1");
  EXPECT_EQ(page->pageIndex(), 4);
  EXPECT_EQ(page->bookmarks(), QList<int>{3});
  // Clamping happens on the page alone: the stored 12 stays until the reader turns a page, which
  // writes 3 below.
  EXPECT_EQ(preferences->getInt("zul_reader_page_r1"), 12);
  // Confirming is possible on the last page and, as checked after stepping back, not on the one
  // before it.
  EXPECT_TRUE(find(QStringLiteral("university-reader-confirm"))->isEnabled());
  tap(QStringLiteral("university-reader-previous"));
  EXPECT_EQ(page->pageIndex(), 3);
  EXPECT_EQ(preferences->getInt("zul_reader_page_r1"), 3);
  EXPECT_FALSE(find(QStringLiteral("university-reader-confirm"))->isEnabled());
  // The button works as a toggle. Page index 3 is already marked, so the tap removes the mark, and
  // the saved list loses the invalid entries with it.
  tap(QStringLiteral("university-reader-bookmark"));
  EXPECT_TRUE(page->bookmarks().isEmpty());
  EXPECT_EQ(preferences->getStringList("zul_bookmarks_r1"), QStringList{});
}

TEST_F(UniversityPageTest, GoToPageKeepsTheDialogForPagesOutOfRange) {
  oneDegree({courseOf("c1", {readingOf("r1", "core")})});
  service->texts["r1"] = QStringLiteral("1\f2\f3\f4\f5");
  openCourse("c1");
  tap(QStringLiteral("university-reader-go-to"));
  // Readers type page numbers from 1, so 0 and 6 lie just outside the five pages, and x is not a
  // number. None of them may close the dialog or move the page.
  for (const char* entry : {"0", "6", "x"}) {
    auto* field = find<OrvoTextField>(QStringLiteral("university-go-to-page-field"));
    ASSERT_TRUE(field) << entry;
    field->setText(QString::fromLatin1(entry));
    tap(QStringLiteral("university-go-to-page-go"));
    EXPECT_TRUE(find(QStringLiteral("university-go-to-page-field"))) << entry;
    EXPECT_EQ(page->pageIndex(), 0);
  }
  // Spaces around the number are ignored, and page 3 for the reader is index 2 for the page.
  find<OrvoTextField>(QStringLiteral("university-go-to-page-field"))->setText(" 3 ");
  tap(QStringLiteral("university-go-to-page-go"));
  // The page may turn only after the tap has returned, hence the wait.
  EXPECT_TRUE(orvo::test::waitUntil([this] { return page->pageIndex() == 2; }));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("university-reader-text"))->text(), "3");
}

}  // namespace

namespace {

TEST_F(UniversityPageTest, SavedBookmarksListRemoveAndOpenPages) {
  oneDegree({courseOf("c1", {readingOf("r1", "core")})});
  service->texts["r1"] = QStringLiteral("1\f2\f3\f4\f5");
  orvo::test::waitFor(preferences->setStringList("zul_bookmarks_r1", {"x", "7", "-1", "3", "3", "1"}));
  openCourse("c1");
  tap(QStringLiteral("university-reader-bookmarks"));
  auto* row = find<OrvoListRow>(QStringLiteral("university-bookmark-3"));
  ASSERT_TRUE(row);
  // Object names and stored values use the index from 0, titles the number from 1: index 3 is Page
  // 4.
  EXPECT_EQ(row->title(), "Page 4");
  // Removing an entry leaves the list open, and what is saved is the cleaned list, so x, 7 and -1
  // go along with 1.
  tap(QStringLiteral("university-bookmark-remove-1"));
  settle();
  EXPECT_EQ(page->bookmarks(), QList<int>{3});
  EXPECT_EQ(preferences->getStringList("zul_bookmarks_r1"), QStringList{"3"});
  EXPECT_FALSE(find(QStringLiteral("university-bookmark-1")));
  // Choosing a bookmark does two things, turning to its page and closing the list; the next two
  // checks cover one each.
  tap(QStringLiteral("university-bookmark-3"));
  EXPECT_TRUE(orvo::test::waitUntil([this] { return page->pageIndex() == 3; }));
  EXPECT_FALSE(find(QStringLiteral("university-bookmark-3")));
  // The reader now stands on index 3, the last bookmark left, so this tap removes it and the list
  // reopens with its empty notice.
  tap(QStringLiteral("university-reader-bookmark"));
  EXPECT_TRUE(page->bookmarks().isEmpty());
  tap(QStringLiteral("university-reader-bookmarks"));
  EXPECT_TRUE(find(QStringLiteral("university-bookmarks-empty")));
  tap(QStringLiteral("university-bookmarks-close"));
  EXPECT_TRUE(orvo::test::waitUntil([this] { return !find(QStringLiteral("university-bookmarks-empty")); }));
}

}  // namespace

namespace {

TEST(UniversityRegistration, SignedOutThePageAsksToSignInAndTellsTheGlow) {
  OrvoPageRegistry registry;
  orvoRegisterLibrary(registry);
  QList<bool> suppressed;
  OrvoLiteUniversityInputs inputs;
  // suppressed is declared before page and so outlives it, which matters because the page's
  // destruction still reports a final false through this callback. No client is set on the inputs,
  // which makes the page signed out.
  inputs.suppressSoundGlow = [&suppressed](bool on) { suppressed << on; };
  std::unique_ptr<QWidget> page(registry.make(inputs));
  ASSERT_TRUE(qobject_cast<OrvoLiteUniversity*>(page.get()));
  EXPECT_TRUE(orvo::test::waitUntil([&] { return !static_cast<OrvoLiteUniversity*>(page.get())->loading(); }));
  EXPECT_EQ(static_cast<OrvoLiteUniversity*>(page.get())->message(), "Sign in to begin Zulvane University.");
  page.reset();
  EXPECT_EQ(suppressed, (QList<bool>{true, false}));
}

}  // namespace

namespace {

TEST_F(UniversityPageTest, TheTabletBandStartsAtWidth760InTheBrandedLook) {
  struct Row {
    bool branded;
    int width;
    int band;
  } rows[] = {{true, 760, 60}, {true, 759, 48}, {false, 760, 48}, {true, 1280, 60}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << (row.branded ? " branded" : " plain"));
    branded = row.branded;
    open(false);
    window->resize(row.width, 800);
    settle();
    // The expected band also tells the expected mode: 60 stands for tablet, 48 for phone.
    EXPECT_EQ(page->isTablet(), row.band == 60);
    EXPECT_EQ(find(QStringLiteral("university-band"))->height(), row.band);
  }
}

// Hashes the bytes of the encoded text and returns lower-case hex; the catalog document stores
// this value beside the text.
QString universitySha256(const std::string& text) {
  return QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex());
}

// The page over the real backend client and the loopback document store and functions host.
TEST_F(UniversityPageTest, TheRealClientJoinsOpensAndConfirmsAgainstTheBackendServers) {
  OrvoFakeClock clock;
  orvo::test::DocumentStoreServer store{clock};
  orvo::test::FakeFirebaseBackend backend{clock};
  orvo::test::TestServer host;
  backend.serveOn(host);
  const QString uid = QStringLiteral("learner-1");
  const QString token = backend.issueIdToken(uid);
  const OrvoJson reading = {{"required", true}, {"id", "r-1"}, {"sequence", 1}, {"kind", "core"}, {"sourceBookId", "b-1"},
                            {"chapterIds", {"grace"}}, {"sourceLocator", "loc"}};
  const OrvoJson course = {{"id", "c-1"}, {"code", "ZU1"}, {"title", "Stewardship"}, {"passingPercent", 70},
                           {"readings", {reading}}, {"examSourceLocators", OrvoJson::array()}, {"assessmentRequired", false}};
  const OrvoJson catalog = {{"version", 4},
                            {"degrees", {{{"id", "deg-1"}, {"title", "Financial Foundations"}, {"courses", {course}}}}}};
  // Encoded once and used for both fields, so the hash is taken over exactly the text that is
  // stored.
  const std::string catalogText = orvoJsonEncode(catalog);
  store.put(QStringLiteral("zul_university/catalog"),
            {{"catalogJson", catalogText}, {"sha256", universitySha256(catalogText).toStdString()}});
  store.put(QStringLiteral("zul_university_readings/r-1"), {{"text", "In the beginning\fAnd then"}});
  // The functions host gives these replies whatever it is sent, so a wrong request would go
  // unnoticed on the page; the recorded calls are compared at the end for that reason.
  const OrvoJson joined = {{"completedReadingIds", OrvoJson::array()}, {"activeDegreeId", "deg-1"}};
  const OrvoJson confirmed = {{"completedReadingIds", {"r-1"}}, {"activeDegreeId", "deg-1"}};
  backend.setFunction(QStringLiteral("setZulUniversityActiveDegree"), orvo::test::FunctionReply::result(joined));
  backend.setFunction(QStringLiteral("confirmZulUniversityReading"), orvo::test::FunctionReply::result(confirmed));

  FirebaseZulUniversityOptions options = zulUniversityTestOptions(store, host);
  options.materialsFolder = dir.filePath(QStringLiteral("materials"));
  // Copies: the coroutine library moves from a captured name in co_return.
  auto client = std::make_shared<FirebaseZulUniversityService>(
      [token]() -> QCoro::Task<QString> { co_return QString(token); },
      [uid]() -> QCoro::Task<QString> { co_return QString(uid); }, options);

  open(true, client);
  // The catalog's one degree has "Financial" in its title, so the page joins and opens it without
  // a tap. The limit of 10000 leaves room for real requests to the loopback servers.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return page->selectedDegree().has_value(); }, 10000)) << message().toStdString();
  EXPECT_EQ(page->progress().activeDegreeId, QString("deg-1"));
  tap(QStringLiteral("university-course-c-1"));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return find(QStringLiteral("university-reader-text")) != nullptr; }, 10000))
      << message().toStdString();
  EXPECT_EQ(page->pages(), (QStringList{"In the beginning", "And then"}));
  // Confirming is enabled on the last page, and the text has two, so the test has to turn the page
  // first.
  tap(QStringLiteral("university-reader-next"));
  tap(QStringLiteral("university-reader-confirm"));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !page->busy(); }, 10000));
  settle();
  EXPECT_EQ(message(), "Reading complete. You can keep browsing.");
  EXPECT_TRUE(page->progress().completedReadingIds.contains("r-1"));
  // An ASSERT, because the lines below index both calls: first the join, then the confirmation.
  ASSERT_EQ(backend.functionCalls.size(), 2);
  EXPECT_EQ(orvoJsonEncode(backend.functionCalls[0].data), R"({"action":"join","degreeId":"deg-1"})");
  EXPECT_EQ(orvoJsonEncode(backend.functionCalls[1].data), R"({"catalogVersion":4,"readingId":"r-1"})");
  for (const auto& call : backend.functionCalls) EXPECT_EQ(call.uid, uid);
  // Destroys the page while the servers, which are locals of this test, still exist.
  window.reset();
  settle();
}

}  // namespace
