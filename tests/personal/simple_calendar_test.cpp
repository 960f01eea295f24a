// The calendar page offscreen, driven through its window: months, the three views, saving into
// calendar.json, failures that keep the editor, and today's row centred.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <memory>

#include "tests/support/orvo_qt_printers.h"

#include "app/common/orvo_clock.h"
#include "app/personal/orvo_calendar_origin.h"
#include "app/personal/orvo_simple_calendar.h"
#include "app/chrome/orvo_appearance.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace {

// Drives a calendar page with mouse and key events in a shown window, then checks what it displays
// and which bytes end up on disk. A test may first seed the file or move the clock; open() then
// builds the window, navigator and page, and click() and type() act on widgets found by object
// name, such as calendar-slot-7-2 for day 7, slot index 2. The wrap test at the end needs none of
// this and lays out plain widgets on its own. Clock values are microseconds since the epoch, hence
// the factor of 1000, and noon keeps the local date well away from midnight.
qint64 localNoon(int year, int month, int day) {
  return QDateTime(QDate(year, month, day), QTime(12, 0)).toMSecsSinceEpoch() * 1000;
}

// Member order matters: file is built from home, and the page holds pointers to clock and is shown
// under appearance, so these are declared before window and outlive it. An ASSERT inside a helper
// ends that helper alone; the test body carries on after it.
class SimpleCalendarTest : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  QString file = home.path(QStringLiteral(".local/share/orvo/calendar.json"));
  OrvoFakeClock clock{localNoon(2025, 3, 20)};
  OrvoAppearanceController appearance;
  std::unique_ptr<QWidget> window;
  // Both raw pointers belong to the widget tree under window, so they dangle once window is reset
  // and are set afresh by each open().
  OrvoNavigator* navigator = nullptr;
  OrvoSimpleCalendar* page = nullptr;
  // Counts calls of the page's leave callback. A second open() does not set it back to 0.
  int leftProgram = 0;

  // May be called again within a test: assigning window destroys the earlier page, and the new one
  // starts from whatever is on disk. leftProgram, clock and file carry over.
  void open(QSize size = {480, 800}) {
    window = std::make_unique<QWidget>();
    auto* scope = new OrvoAppearanceScope(&appearance, window.get());
    navigator = new OrvoNavigator;
    scope->setChild(navigator);
    // A plain route goes underneath, so the calendar is not the navigator's first route.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    page = new OrvoSimpleCalendar([this] { ++leftProgram; }, nullptr, {.clock = &clock, .environment = home.environment()});
    navigator->push(new OrvoRoute(page));
    window->resize(size);
    // No layout manages the scope, so it takes its size by hand, after the window has been
    // resized.
    scope->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()) && page->isVisible(); }));
    // Handling one event may post another, so a few rounds are run before a test looks at the
    // page.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  void TearDown() override { window.reset(); }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Searches all descendants of the page and gives null if none has this name and type, which
    // the tests also use to prove that something is absent.
    return page->findChild<T*>(key);
  }
  void click(const QString& key) {
    QWidget* target = find(key);
    ASSERT_TRUE(target) << key.toStdString();
    // Today's centring runs over several event-loop turns and may scroll the target away again:
    // click only once the target is really under the point.
    auto* list = page->findChild<OrvoScrollView*>(QStringLiteral("calendar-list"));
    // Scrolls and hit-tests again on every poll. A child of the target counts as a hit, because
    // childAt() returns the deepest widget, for instance a label inside a button.
    const auto underPoint = [&] {
      if (list) list->ensureWidgetVisible(target);
      QCoreApplication::processEvents();
      QWidget* at = window->childAt(target->mapTo(window.get(), target->rect().center()));
      return target->isVisible() && at && (at == target || target->isAncestorOf(at));
    };
    ASSERT_TRUE(orvo::test::waitUntil(underPoint)) << key.toStdString();
    // The click goes to the window at the target's centre, not straight to the widget, so anything
    // covering the target would receive it instead.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QTest::qWait(10);
  }
  // Adds to the text already in the field rather than replacing it: typing " later" into "Lunch"
  // gives "Lunch later". The single-line editor is tried first, then the multi-line one.
  void type(const QString& key, const QString& text) {
    QWidget* field = find(key);
    ASSERT_TRUE(field) << key.toStdString();
    QWidget* editor = field->findChild<QLineEdit*>();
    if (!editor) editor = field->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    editor->setFocus();
    QTest::keyClicks(editor, text);
  }
  QString monthTitle() const {
    auto* title = find<OrvoText>(QStringLiteral("calendar-month-title"));
    return title ? title->text() : QString();
  }
  // A missing file and an empty one both give empty bytes, so tests that care about the difference
  // ask QFile::exists().
  QByteArray fileBytes() const {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Creates the folder too, since it runs before any page exists. Opening with WriteOnly
  // truncates, so older contents do not survive.
  void writeFile(const QByteArray& bytes) {
    QDir().mkpath(home.path(QStringLiteral(".local/share/orvo")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Needs the whole text to match. isVisibleTo() looks at hidden state up to the page, so a text
  // scrolled out of view still counts.
  bool showsText(const QString& text) const {
    for (const OrvoText* t : page->findChildren<OrvoText*>()) {
      if (t->isVisibleTo(page) && t->text() == text) return true;
    }
    return false;
  }
};

TEST_F(SimpleCalendarTest, MonthsRollOverTheYearAndFebruaryFollowsLeapYears) {
  // Must come before open(), so that the page starts in December.
  clock.setWallClock(localNoon(2025, 12, 10));
  open();
  EXPECT_EQ(monthTitle(), "December 2025");
  click(QStringLiteral("calendar-next-month"));
  EXPECT_EQ(monthTitle(), "January 2026");
  click(QStringLiteral("calendar-previous-month"));
  click(QStringLiteral("calendar-previous-month"));
  EXPECT_EQ(monthTitle(), "November 2025");
  EXPECT_TRUE(find(QStringLiteral("calendar-day-30")));
  EXPECT_FALSE(find(QStringLiteral("calendar-day-31")));

  const struct {
    int year, days;
  } februaries[] = {{2024, 29}, {2000, 29}, {2023, 28}, {1900, 28}};
  // Years divisible by 100 are leap years only if divisible by 400 as well: 2000 has 29 days, 1900
  // has 28.
  for (const auto& f : februaries) EXPECT_EQ(OrvoSimpleCalendar::daysIn(f.year, 2), f.days) << f.year;
  // The page is at November 2025, so the offset is -12 + -9 = -21 months, which lands on February
  // 2024.
  page->changeMonth((2024 - 2025) * 12 + (2 - 11));
  EXPECT_EQ(monthTitle(), "February 2024");
  EXPECT_TRUE(find(QStringLiteral("calendar-day-29")));
  EXPECT_FALSE(find(QStringLiteral("calendar-day-30")));
  // Days count from 1 and slots from 0, so this is the last slot of the last day.
  EXPECT_TRUE(find(QStringLiteral("calendar-slot-29-5")));
}

TEST_F(SimpleCalendarTest, SavingTrimsRefusesABlankNameAndWritesTheFile) {
  open();
  EXPECT_FALSE(QFile::exists(file)) << "nothing is written at start";
  click(QStringLiteral("calendar-slot-7-2"));
  // Slot index 2 is shown to the user as number 3.
  EXPECT_EQ(page->title(), "Appointment 3");
  type(QStringLiteral("calendar-appointment-title"), QStringLiteral("   "));
  click(QStringLiteral("calendar-save-appointment"));
  EXPECT_EQ(page->message(), "Enter an appointment name.");
  EXPECT_TRUE(showsText(QStringLiteral("Enter an appointment name.")));
  EXPECT_FALSE(QFile::exists(file));

  type(QStringLiteral("calendar-appointment-title"), QStringLiteral(" Dentist "));
  type(QStringLiteral("calendar-appointment-time"), QStringLiteral(" 9:00 AM "));
  type(QStringLiteral("calendar-appointment-contingency"), QStringLiteral(" Call first "));
  click(QStringLiteral("calendar-save-appointment"));
  EXPECT_EQ(page->title(), "Calendar") << "a save returns to the month list";
  // Compares exact bytes, so key order and the lack of spaces are part of the check. Days are
  // keyed without zero padding, and slots by their index as a string.
  EXPECT_EQ(fileBytes(), R"({"version":1,"days":{"2025-3-7":{"2":{"title":"Dentist","time":"9:00 AM","contingency":"Call first"}}}})");
  auto* slot = find<OrvoButton>(QStringLiteral("calendar-slot-7-2"));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->accessibleName(), "Dentist, 9:00 AM");
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("calendar-slot-7-1"))->accessibleName(), "Empty appointment 2");
}

TEST_F(SimpleCalendarTest, ASlotThenBackShowsTheAgendaThenTheMonthThenLeaves) {
  // Day 7 has slots 1 to 5 filled and slot 0 free; day 8 has all six filled.
  writeFile(R"({"version":1,"days":{"2025-3-7":{"1":{"title":"Tea","time":"","contingency":""},)"
            R"("2":{"title":"A","time":"","contingency":""},"3":{"title":"B","time":"","contingency":""},)"
            R"("4":{"title":"C","time":"","contingency":""},"5":{"title":"D","time":"","contingency":""}},)"
            R"("2025-3-8":{"0":{"title":"1","time":"","contingency":""},"1":{"title":"2","time":"","contingency":""},)"
            R"("2":{"title":"3","time":"","contingency":""},"3":{"title":"4","time":"","contingency":""},)"
            R"("4":{"title":"5","time":"","contingency":""},"5":{"title":"6","time":"","contingency":""}}}})");
  open();
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("calendar-slot-7-1"))->accessibleName(), "Tea, ") << "an empty time";
  click(QStringLiteral("calendar-slot-7-3"));
  page->back();
  EXPECT_EQ(page->title(), "3/7/2025") << "the day's agenda, not the month";
  ASSERT_TRUE(find(QStringLiteral("calendar-agenda-0")));
  EXPECT_TRUE(find(QStringLiteral("calendar-agenda-5")));
  auto* add = find<OrvoButton>(QStringLiteral("calendar-add-appointment"));
  ASSERT_TRUE(add);
  EXPECT_EQ(add->text(), "Make an appointment");
  click(QStringLiteral("calendar-add-appointment"));
  EXPECT_EQ(page->title(), "Appointment 1") << "the first empty slot";
  // Two steps back: from the editor to the agenda, then to the month.
  page->back();
  page->back();
  EXPECT_EQ(page->title(), "Calendar");
  EXPECT_EQ(leftProgram, 0);

  click(QStringLiteral("calendar-day-8"));
  add = find<OrvoButton>(QStringLiteral("calendar-add-appointment"));
  EXPECT_EQ(add->text(), "All six slots are filled");
  EXPECT_FALSE(add->isEnabled());
  // The system's back goes through the page's own back.
  EXPECT_FALSE(navigator->maybePop());
  EXPECT_EQ(page->title(), "Calendar");
  // The month has no view left to close, so this pop runs the leave callback and leftProgram goes
  // from 0 to 1.
  EXPECT_FALSE(navigator->maybePop());
  EXPECT_EQ(leftProgram, 1);
}

TEST_F(SimpleCalendarTest, ReplacingAReceivedAppointmentKeepsItsOrigin) {
  writeFile(R"({"version":1,"days":{"2025-3-7":{"0":{"title":"Lunch","time":"12","contingency":"",)"
            R"("sourceRequestId":"r1","fromName":"Bob"}}}})");
  open();
  click(QStringLiteral("calendar-day-7"));
  EXPECT_TRUE(showsText(QStringLiteral("Received · from Bob")));
  click(QStringLiteral("calendar-agenda-0"));
  // Only the title is edited; the time, the request id and the sender's name must come through the
  // save unchanged.
  type(QStringLiteral("calendar-appointment-title"), QStringLiteral(" later"));
  click(QStringLiteral("calendar-save-appointment"));
  EXPECT_EQ(fileBytes(), R"({"version":1,"days":{"2025-3-7":{"0":{"title":"Lunch later","time":"12","contingency":"",)"
                         R"("sourceRequestId":"r1","fromName":"Bob"}}}})");
}

// An appointment named with a long unbroken word or a link, its notes and the friend it came
// from stay inside a phone-wide page and show all their lines: in the month, the day's agenda
// (where they wrap in the appointment's framed card) and the editor.
TEST_F(SimpleCalendarTest, LongWordsInAnAppointmentStayInsideThePage) {
  const std::string word(150, 'w');
  const std::string link = "https://example.org/" + std::string(120, 'a') + "/index.html";
  writeFile(QByteArray::fromStdString(R"({"version":1,"days":{"2025-3-7":{"0":{"title":")" + word + R"(","time":")" +
                                      link + R"(","contingency":"See )" + word + R"(",)" + R"("sourceRequestId":"r1","fromName":")" +
                                      word + R"("}}}})"));
  const struct {
    const char* place;
    std::function<void()> reach;
  } cases[] = {
      {"the month", [] {}},
      {"the day's agenda", [&] { click(QStringLiteral("calendar-day-7")); }},
      {"the editor",
       [&] {
         click(QStringLiteral("calendar-day-7"));
         click(QStringLiteral("calendar-agenda-0"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    // Each place starts from a fresh page in the month view, so the steps in reach do not depend
    // on the case before.
    open({420, 900});
    c.reach();
    EXPECT_TRUE(orvo::test::waitUntil([&] { return orvo::test::textsOutside(window.get()).isEmpty(); }))
        << orvo::test::textsOutside(window.get()).join(u'\n').toStdString();
  }
}

TEST_F(SimpleCalendarTest, AFailedWriteKeepsTheEditorAndTheOldFile) {
  writeFile(R"({"version":1,"days":{}})");
  open();
  // Puts a directory where the save's temporary file would go. The x inside keeps it from being
  // empty, so it cannot simply be removed or replaced.
  QDir().mkpath(file + QStringLiteral(".tmp/x"));
  click(QStringLiteral("calendar-slot-9-0"));
  type(QStringLiteral("calendar-appointment-title"), QStringLiteral("Walk"));
  click(QStringLiteral("calendar-save-appointment"));
  EXPECT_EQ(page->message(), "Appointment could not be saved. Please try again.");
  EXPECT_EQ(page->title(), "Appointment 1") << "the editor stays";
  EXPECT_EQ(find(QStringLiteral("calendar-appointment-title"))->findChild<QLineEdit*>()->text(), "Walk");
  // The failed appointment must not stay in memory either, or the page would disagree with the
  // file.
  EXPECT_TRUE(page->days().isEmpty());
  EXPECT_EQ(fileBytes(), R"({"version":1,"days":{}})");
}

TEST_F(SimpleCalendarTest, AnUnreadableFileShowsOnlyItsSentence) {
  writeFile("{\"version\":2}");
  open();
  EXPECT_TRUE(showsText(QStringLiteral("Your saved calendar could not be opened. Nothing has been overwritten.")));
  EXPECT_FALSE(find(QStringLiteral("calendar-day-1")));
  // There are no day buttons to click here, so the editor and the save are called directly to show
  // that even this path leaves the file alone.
  page->edit(QDate(2025, 3, 1), 0);
  page->save();
  EXPECT_EQ(fileBytes(), "{\"version\":2}");
}

TEST_F(SimpleCalendarTest, WithoutAServiceTheBarHasBackAndAboutOnly) {
  open();
  QStringList names;
  for (const OrvoButton* b : page->findChildren<OrvoButton*>()) {
    // Buttons named calendar- are filtered out, so the information button is checked by its own
    // key below.
    if (b->kind() == OrvoButtonKind::icon && b->isVisibleTo(page) && !b->objectName().startsWith("calendar-")) names << b->accessibleName();
  }
  EXPECT_EQ(names, QStringList{"Back"});
  EXPECT_TRUE(find(QStringLiteral("calendar-information")));
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("calendar-requests-2025-03-07")));
}

TEST_F(SimpleCalendarTest, TodaysRowIsCentred) {
  open({480, 700});
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->centerAttempts() > 0; }));
  auto* scroll = page->findChild<OrvoScrollView*>(QStringLiteral("calendar-list"));
  QWidget* row = nullptr;
  const auto centred = [&] {
    // Looks the row up on every poll, because the page may rebuild its rows; a pointer kept from
    // before could be stale.
    row = find(QStringLiteral("calendar-row-20"));
    return row && std::abs(row->mapTo(scroll->viewport(), row->rect().center()).y() - scroll->viewport()->height() / 2) <= 2;
  };
  // The result is not asserted, so that on a timeout the check below reports how far off the row
  // was.
  orvo::test::waitUntil(centred);
  ASSERT_TRUE(row);
  const int centre = row->mapTo(scroll->viewport(), row->rect().center()).y();
  EXPECT_NEAR(centre, scroll->viewport()->height() / 2, 2);
  // At most 33 attempts: the centring has to come to rest rather than keep retrying.
  EXPECT_LE(page->centerAttempts(), 31 + 2);
  const int settled = scroll->verticalScrollBar()->value();
  // Shows that the list really scrolled, and that the row was not in the middle already.
  EXPECT_GT(settled, 0);

  // Another month is not centred; back in this one it is again.
  page->changeMonth(1);
  page->changeMonth(-1);
  orvo::test::waitUntil(centred);
  ASSERT_TRUE(row);
  EXPECT_NEAR(row->mapTo(scroll->viewport(), row->rect().center()).y(), scroll->viewport()->height() / 2, 2);
}

// A day's six slot buttons wrap into rows of even length: where five fit, three and three;
// where all six fit, one row.
TEST(CalendarSlotWrap, SixSlotsWrapIntoEvenRows) {
  struct Row {
    int width;
    QList<int> rows;
  };
  // Buttons 48 wide, 4 apart: six need 308.
  const Row rows[] = {{308, {6}}, {400, {6}}, {290, {3, 3}}, {200, {3, 3}}, {150, {2, 2, 2}}, {100, {2, 2, 2}}, {60, {1, 1, 1, 1, 1, 1}}};
  // At 290, five buttons need 5 * 48 + 4 * 4 = 256 and would fit, yet three and three is expected,
  // not five and one. At 150, three need 152, so the rows drop to two.
  for (const Row& row : rows) {
    std::unique_ptr<OrvoWrap> wrap(orvoCalendarSlotWrap());
    QList<QWidget*> slots;
    for (int i = 0; i < 6; ++i) {
      auto* slot = new QWidget;
      slot->setFixedSize(48, 52);
      wrap->add(slot);
      slots << slot;
    }
    wrap->resize(row.width, wrap->heightForWidth(row.width));
    wrap->show();
    QCoreApplication::processEvents();
    // Counts slots by their y position. QMap sorts its keys, so values() lists the rows from top
    // to bottom.
    QMap<int, int> perRow;
    for (QWidget* slot : slots) {
      perRow[slot->y()] += 1;
      EXPECT_LE(slot->geometry().right(), row.width - 1) << row.width;
    }
    EXPECT_EQ(perRow.values(), row.rows) << row.width;
    // bottom() is the last pixel inside the widget, so adding 1 gives the height; no spare space
    // may remain under the last row.
    EXPECT_EQ(wrap->height(), slots.last()->geometry().bottom() + 1) << row.width;
  }
}

}  // namespace
