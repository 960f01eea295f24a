// A friend's calendar over loopback TLS, alice reading bob's: month overviews and their lengths,
// slots taken without a title, the narrow day view and the switch to the overview when widened,
// requests and messages through the dialog, refused access and failed reads, and stale loads.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include "tests/support/orvo_qt_printers.h"

#include "app/common/orvo_clock.h"
#include "app/personal/orvo_friend_calendar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_social_session.h"

using Json = nlohmann::ordered_json;
using orvo::test::FakeSocialBackend;
using orvo::test::TestGate;

namespace {

// Microseconds since the epoch for noon local time, from milliseconds times 1000. Noon lies well
// away from midnight, so the clock falls on the intended local date.
qint64 friendNoon(int year, int month, int day) {
  return QDateTime(QDate(year, month, day), QTime(12, 0)).toMSecsSinceEpoch() * 1000;
}

// Members are destroyed in reverse order, so the window goes before the clock and service its page
// points to, and the service before the session behind it. The service is connected while the
// fixture is constructed, before SetUp fills in the two members; calendar data is added by the
// tests, mostly before open() starts the first load.
class FriendCalendarTest : public ::testing::Test {
 protected:
  orvo::test::SocialSession session;
  FakeSocialBackend& social = session.social;
  std::unique_ptr<OrvoSocialCollaboration> service = session.connect();
  OrvoFakeClock today{friendNoon(2028, 2, 10)};
  std::unique_ptr<OrvoTamberloPresentation> window;
  // Plain pointers into the widget tree under window; they must not be used once TearDown has
  // reset it.
  OrvoNavigator* navigator = nullptr;
  OrvoFriendCalendar* page = nullptr;

  void SetUp() override {
    orvoLoadFonts();
    FakeSocialBackend::Member& bob = social.member(session.bob);
    bob.name = QStringLiteral("Bob");
    bob.enabled = true;
    // Alice being listed here is what lets her read bob's calendar. The test for refused access
    // clears this list and puts it back.
    bob.readers = {session.alice};
    social.member(session.alice).name = QStringLiteral("Alice");
  }
  // Loads as soon as the page is shown, so faults and days meant for the first load must be set
  // before the call. On return that load has ended, whether it succeeded or not.
  void open(int width) {
    window = std::make_unique<OrvoTamberloPresentation>(OrvoTamberloPresentation::Values{});
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    page = new OrvoFriendCalendar(service.get(), session.bob, {.clock = &today});
    navigator->push(new OrvoRoute(page));
    // Sized before it is shown, so the page starts in the layout for this width. A narrow test
    // relies on it when it expects no month request at all.
    window->resize(width, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isLoading(); }, 20000));
  }
  void TearDown() override {
    window.reset();
    // Closed, the service starts nothing more; what is under way ends before the service, the
    // controller and the server it uses go.
    service->close();
    EXPECT_TRUE(session.quiet()) << "a request never ended";
  }

  // The shown one: views that were replaced wait for their deletion hidden.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Delivers queued events first, so changes the page has just posted count in the search.
    // isVisibleTo asks whether something up to the window is hidden, not whether it is on screen,
    // so rows scrolled out of sight are still found.
    QCoreApplication::sendPostedEvents();
    for (T* widget : window->findChildren<T*>(key)) {
      if (widget->isVisibleTo(window.get())) return widget;
    }
    return nullptr;
  }
  // All calendar operations go through one backend function and differ only in their "operation"
  // field. The list keeps the order of the calls and includes those answered with a fault.
  QList<Json> calls(const char* operation) const {
    QList<Json> out;
    for (const auto& call : session.backend.callsOf(QStringLiteral("orvoSocialCalendar"))) {
      if (call.data.value("operation", "") == operation) out << call.data;
    }
    return out;
  }
  int dayRows() const {
    int rows = 0;
    // Tries 31 days whatever the month is; a day without a row adds 0. February 2028 gives 29, and
    // the narrow view, which has no such rows, gives 0.
    for (int day = 1; day <= 31; ++day) rows += find(QStringLiteral("friend-calendar-day-%1").arg(day)) != nullptr;
    return rows;
  }
  // Looks through both widget types that carry text here and wants the whole text to match, so a
  // sentence has to be given in full.
  bool shows(const QString& text) const {
    QCoreApplication::sendPostedEvents();
    for (const OrvoText* t : window->findChildren<OrvoText*>()) {
      if (t->isVisibleTo(window.get()) && t->text() == text) return true;
    }
    for (const QLabel* t : window->findChildren<QLabel*>()) {
      if (t->isVisibleTo(window.get()) && t->text() == text) return true;
    }
    return false;
  }
  // Repeats until the point to be clicked really belongs to the target. A target inside the list
  // is scrolled into view first; one elsewhere, such as a dialog button, is left where it is. The
  // closing qWait runs the event loop so that handlers can react before the test goes on.
  void click(const QString& key) {
    QWidget* target = nullptr;
    ASSERT_TRUE(orvo::test::waitUntil([&] {
      target = find(key);
      if (!target || !target->isVisible()) return false;
      if (auto* list = target->parentWidget() ? page->findChild<OrvoScrollView*>(QStringLiteral("friend-calendar-list")) : nullptr;
          list && list->isAncestorOf(target)) {
        list->ensureWidgetVisible(target);
      }
      QCoreApplication::processEvents();
      QWidget* at = window->childAt(target->mapTo(window.get(), target->rect().center()));
      // childAt gives the topmost widget at the target's centre. It must be the target or
      // something inside it; otherwise an overlay or a clipped position would take the click.
      return at && (at == target || target->isAncestorOf(at));
    })) << key.toStdString();
    // Sent to the native window in window coordinates, so Qt picks the receiver just as it does
    // for a real click.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QTest::qWait(10);
  }
  // The key names a wrapper; the keys go to the editor inside it, single-line or else multi-line.
  // The typed text is added to what the field already holds.
  void type(const QString& key, const QString& text) {
    QWidget* field = find(key);
    ASSERT_TRUE(field) << key.toStdString();
    QWidget* editor = field->findChild<QLineEdit*>();
    if (!editor) editor = field->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(editor);
    editor->setFocus();
    QTest::keyClicks(editor, text);
  }
  // An empty string stands for a missing row, so a comparison with a title fails cleanly instead
  // of dereferencing null.
  QString rowTitle(int index) const {
    auto* row = find<OrvoListRow>(QStringLiteral("friend-calendar-slot-%1").arg(index));
    return row ? row->title() : QString();
  }
};

TEST_F(FriendCalendarTest, TheOverviewHasADayRowForEveryDayOfTheMonth) {
  // Slot keys count from 0, so "1" is the second appointment. The contingency text is there to
  // prove that it does not reach the button's name.
  social.setDay(session.bob, QStringLiteral("2028-02-03"), Json{{"1", {{"title", "Dentist"}, {"time", "9:00"}, {"contingency", "secret"}}}});
  open(1000);
  ASSERT_TRUE(page->isWide());
  EXPECT_FALSE(page->isDayMode());
  // ordered_json compares members in sequence, so this fixes the order in which the fields are
  // sent as well as their values.
  EXPECT_EQ(calls("month").last(), (Json{{"operation", "month"}, {"ownerUid", session.bob.toStdString()}, {"month", "2028-02"}}));
  EXPECT_EQ(dayRows(), 29);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("friend-calendar-month-title"))->text(),
            QLocale().standaloneMonthName(2) + QStringLiteral(" 2028"));
  auto* filled = find<OrvoButton>(QStringLiteral("friend-calendar-month-slot-3-1"));
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->accessibleName(), "Dentist, 9:00") << "the private note never shows";
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("friend-calendar-month-slot-3-0"))->accessibleName(), "Empty appointment 1");

  // From February 2028, 12 * 72 = 864 months lead to February 2100. That year divides by 100 but
  // not by 400, so it is no leap year and has 28 rows; one more month gives March with 31.
  const struct {
    int months, rows;
  } steps[] = {{12 * 72, 28}, {1, 31}};  // February 2100, then March 2100
  for (const auto& step : steps) {
    page->changeMonth(step.months);
    // Works only because changeMonth marks the page as loading before it returns; otherwise the
    // wait would end on the old month.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(dayRows(), step.rows) << page->selected().toString(Qt::ISODate).toStdString();
  }
  // The selection began on 10 February and now stands on the first: changing the month does not
  // carry the day over.
  EXPECT_EQ(page->selected(), QDate(2100, 3, 1));

  // A slot opens its day; "All days" goes back to the overview.
  page->changeMonth(-12 * 72 - 1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isLoading(); }));
  click(QStringLiteral("friend-calendar-month-slot-3-1"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->isDayMode() && !page->isLoading(); }));
  EXPECT_EQ(page->selected(), QDate(2028, 2, 3));
  EXPECT_EQ(rowTitle(1), "Dentist");
  EXPECT_EQ(find<OrvoListRow>(QStringLiteral("friend-calendar-slot-1"))->subtitle(), "9:00");
  click(QStringLiteral("friend-calendar-all-days"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isDayMode() && !page->isLoading(); }));
  EXPECT_EQ(dayRows(), 29);
}

TEST_F(FriendCalendarTest, ASlotWithoutATitleIsTakenButWordedAsFree) {
  // Replaces one read reply with a slot that has a time but no title. The page then draws on two
  // different facts: the slot exists, so there is no request button, while its missing title gives
  // the wording of a free one.
  social.faults[QStringLiteral("read")] = {.result = Json{{"slots", {{"1", {{"time", "10:00"}}}}}, {"revision", 1}}, .times = 1};
  open(480);
  ASSERT_TRUE(page->slots());
  EXPECT_EQ(rowTitle(1), "Appointment 2 available");
  EXPECT_EQ(find<OrvoListRow>(QStringLiteral("friend-calendar-slot-1"))->subtitle(), "10:00");
  EXPECT_FALSE(find(QStringLiteral("friend-calendar-request-1"))) << "the slot is taken";
  EXPECT_TRUE(find(QStringLiteral("friend-calendar-request-0")));
  EXPECT_EQ(rowTitle(0), "Appointment 1 available");
}

TEST_F(FriendCalendarTest, NarrowShowsOnlyTheDayAndWideningSwitchesToTheOverview) {
  open(480);
  EXPECT_FALSE(page->isWide());
  EXPECT_EQ(dayRows(), 0);
  EXPECT_FALSE(find(QStringLiteral("friend-calendar-all-days")));
  // The service is asked with a zero-padded date, unlike the unpadded keys of the local calendar
  // file.
  EXPECT_EQ(calls("read").last(), (Json{{"operation", "read"}, {"ownerUid", session.bob.toStdString()}, {"day", "2028-02-10"}}));
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("friend-calendar-date"))->text(), "2028-02-10");
  EXPECT_TRUE(calls("month").isEmpty());
  window->resize(800, 900);
  // Waits for the data as well as the width, since the layout can change before the month it needs
  // has arrived.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->isWide() && !page->isLoading() && page->days(); }));
  EXPECT_EQ(dayRows(), 29);
  // One widening may cost only one month request, however many resize events it brings.
  EXPECT_EQ(calls("month").size(), 1);
  window->resize(600, 900);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isWide() && !page->isLoading() && page->slots(); }));
  EXPECT_EQ(dayRows(), 0);
}

TEST_F(FriendCalendarTest, RequestsAndMessagesSendWhatWasTyped) {
  open(480);
  // Index 2 is shown to the user as appointment 3 and sent as slot 2.
  click(QStringLiteral("friend-calendar-request-2"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find(QStringLiteral("friend-calendar-request-dialog")) != nullptr; }));
  EXPECT_TRUE(shows(QStringLiteral("Request appointment 3")));
  EXPECT_TRUE(shows(QStringLiteral(
      "Your friend can approve or decline in their Calendar. The appointment is added only after they approve.")));
  type(QStringLiteral("friend-calendar-request-message"), QStringLiteral("Lunch?"));
  // Only the message is filled in, so the dialog stays open with its sentence and keeps "Lunch?".
  // The count of exactly one request further down proves that this first try sent nothing.
  click(QStringLiteral("friend-calendar-request-send"));
  EXPECT_TRUE(shows(QStringLiteral("Enter a message and appointment name."))) << "a slot needs its name";
  // The blanks around the name are deliberate: the checks on the sent data and on bob's inbox
  // expect them untrimmed.
  type(QStringLiteral("friend-calendar-request-title"), QStringLiteral(" Lunch "));
  type(QStringLiteral("friend-calendar-request-time"), QStringLiteral("12:00"));
  click(QStringLiteral("friend-calendar-request-send"));
  // Needs both conditions: the page may not be busy yet just after the click, and the call is
  // recorded before its answer has been handled.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && calls("request").size() == 1; }));
  Json sent = calls("request")[0];
  ASSERT_TRUE(sent.contains("requestId"));
  // The id differs from run to run, so only its length is checked. It is then removed from this
  // copy, which lets the rest be compared as one object.
  const std::string requestId = sent["requestId"].get<std::string>();
  EXPECT_EQ(requestId.size(), 48u);
  sent.erase("requestId");
  EXPECT_EQ(sent, (Json{{"operation", "request"}, {"ownerUid", session.bob.toStdString()}, {"day", "2028-02-10"}, {"slot", 2},
                        {"title", " Lunch "}, {"time", "12:00"}, {"message", "Lunch?"}}));
  EXPECT_EQ(social.member(session.bob).inbox.first()["title"], " Lunch ") << "bob's Dropbox has it";

  click(QStringLiteral("friend-calendar-leave-message"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find(QStringLiteral("friend-calendar-request-dialog")) != nullptr; }));
  EXPECT_TRUE(shows(QStringLiteral("Leave a calendar message")));
  EXPECT_FALSE(find(QStringLiteral("friend-calendar-request-title")));
  type(QStringLiteral("friend-calendar-request-message"), QStringLiteral("See you"));
  click(QStringLiteral("friend-calendar-request-send"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && calls("request").size() == 2; }));
  // A message without an appointment uses the same operation, with a null slot and with title and
  // time as empty strings.
  EXPECT_EQ(calls("request")[1]["slot"], nullptr);
  EXPECT_EQ(calls("request")[1]["title"], "");
  EXPECT_EQ(calls("request")[1]["time"], "");
  EXPECT_EQ(calls("request")[1]["message"], "See you");

  // Cancelling sends nothing; a refused send says so.
  click(QStringLiteral("friend-calendar-leave-message"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find(QStringLiteral("friend-calendar-request-dialog")) != nullptr; }));
  click(QStringLiteral("friend-calendar-request-cancel"));
  // The page stays busy while its dialog is open, so this waits for the dialog to be fully
  // finished before the count is checked.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy(); }));
  EXPECT_EQ(calls("request").size(), 2);
  social.faults[QStringLiteral("request")] = {.status = QStringLiteral("PERMISSION_DENIED"), .times = 1};
  click(QStringLiteral("friend-calendar-leave-message"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find(QStringLiteral("friend-calendar-request-dialog")) != nullptr; }));
  type(QStringLiteral("friend-calendar-request-message"), QStringLiteral("Again"));
  click(QStringLiteral("friend-calendar-request-send"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && page->message().has_value(); }));
  EXPECT_EQ(page->message(), "Your request could not be sent. Check the message, your Zaviv Uvor and connection.");
}

TEST_F(FriendCalendarTest, RefusedAccessAndFailedReadsTakeTheirRows) {
  // Refused and unreadable: the sentence, no slots.
  social.member(session.bob).readers.clear();
  open(480);
  EXPECT_FALSE(page->isAllowed());
  // Null slots mean that nothing could be read, which is different from a day whose appointments
  // are all free.
  EXPECT_FALSE(page->slots());
  EXPECT_TRUE(shows(QStringLiteral(
      "Add this person to your Zaviv Uvor to send an appointment request. Their calendar is private or unavailable.")));
  EXPECT_FALSE(find(QStringLiteral("friend-calendar-slot-0")));

  // Refused but readable: slots shown, requests disabled.
  social.faults[QStringLiteral("requestAccess")] = {.result = Json{{"allowed", false}}, .times = 1};
  social.member(session.bob).readers = {session.alice};
  page->load();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isLoading(); }));
  ASSERT_TRUE(page->slots());
  EXPECT_FALSE(page->isAllowed());
  EXPECT_FALSE(find<OrvoButton>(QStringLiteral("friend-calendar-request-0"))->isEnabled());
  EXPECT_FALSE(find<OrvoButton>(QStringLiteral("friend-calendar-leave-message"))->isEnabled());

  // Allowed but reading fails: empty slots marked private, requests still possible.
  social.faults[QStringLiteral("read")] = {.status = QStringLiteral("UNAVAILABLE"), .times = 1};
  page->load();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isLoading(); }));
  EXPECT_TRUE(page->isPrivate());
  EXPECT_TRUE(shows(QStringLiteral(
      "Your friend’s calendar is private. You can send a request; your friend confirms availability.")));
  // Without "available": the read failed, so the page cannot say whether the slot is free.
  EXPECT_EQ(rowTitle(3), "Appointment 4");
  EXPECT_TRUE(find<OrvoButton>(QStringLiteral("friend-calendar-request-3"))->isEnabled());
}

TEST_F(FriendCalendarTest, AMonthStillLoadingIsOvertakenByTheNext) {
  social.setDay(session.bob, QStringLiteral("2028-02-05"), Json{{"0", {{"title", "Feb"}}}});
  social.setDay(session.bob, QStringLiteral("2028-03-05"), Json{{"0", {{"title", "Mar"}}}});
  open(1000);
  // Shared, so the gate lives as long as either the test or the backend still needs it.
  auto gate = std::make_shared<TestGate>();
  social.faults[QStringLiteral("month")] = {.hold = gate, .times = 1};
  page->changeMonth(-1);  // January, held
  // The first month call came from open(). Waiting for the second makes sure that January uses up
  // the single fault; otherwise March could be the one held.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return calls("month").size() == 2; }));
  // Two months on from January, which shows that the selection moves at once and does not wait for
  // the load.
  page->changeMonth(2);  // March
  ASSERT_TRUE(orvo::test::waitUntil([&] { return calls("month").size() == 3 && !page->isLoading(); }));
  // Lets January's late answer through only after March is shown; quiet() then waits until it has
  // been dealt with, so the checks below would notice if it replaced March.
  gate->release();
  ASSERT_TRUE(session.quiet());
  EXPECT_EQ(page->selected(), QDate(2028, 3, 1));
  EXPECT_EQ(dayRows(), 31);
  ASSERT_TRUE(page->days());
  // The decisive check: January has 31 rows as well, so only the key of the day set for March
  // tells the two apart.
  EXPECT_TRUE(page->days()->contains("2028-03-05"));

  // The account ending empties the page.
  session.signIn("alice");  // the same account again keeps it
  // TearDown closes the service again, so close() has to tolerate a second call.
  service->close();
  EXPECT_TRUE(shows(QStringLiteral("Sign in again to see this calendar.")));
  EXPECT_FALSE(page->days());
}

}  // namespace
