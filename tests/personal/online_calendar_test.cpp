// The calendar page with the account's collaboration service over loopback TLS: the online check
// and month loads, saves with revisions, importing and sharing a local month, the fall-back to the
// local file and the account ending.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "tests/support/orvo_qt_printers.h"

#include "app/common/orvo_clock.h"
#include "app/personal/orvo_simple_calendar.h"
#include "app/chrome/orvo_appearance.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_social_session.h"
#include "tests/support/orvo_temp_home.h"

using Json = nlohmann::ordered_json;
using orvo::test::FakeSocialBackend;
using orvo::test::TestGate;

namespace {

// Gives local noon in microseconds, the unit the fake clock counts in. Noon lies hours away from
// both midnights, so the calendar date is clear.
qint64 onlineNoon(int year, int month, int day) {
  return QDateTime(QDate(year, month, day), QTime(12, 0)).toMSecsSinceEpoch() * 1000;
}

// Field order matters: ordered_json compares objects with their keys in sequence. This helper
// writes title, time, contingency, the order expected in the requests the page sends.
Json slot(const char* title, const char* time = "", const char* contingency = "") {
  return Json{{"title", title}, {"time", time}, {"contingency", contingency}};
}

// Declaration order carries the setup: the service is connected from the session, and the file
// path comes from the temporary home. Tests first shape the fake server and the local file, then
// call open(), because the page makes its first check and load when it opens.
class OnlineCalendarTest : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  orvo::test::SocialSession session;
  // A reference into the session, so a change made through it shows up in the server's next reply.
  FakeSocialBackend& social = session.social;
  std::unique_ptr<OrvoSocialCollaboration> service = session.connect();
  QString file = home.path(QStringLiteral(".local/share/orvo/calendar.json"));
  // Fixes today at 10 March 2026, which is why the page opens on 2026-03 in every test.
  OrvoFakeClock today{onlineNoon(2026, 3, 10)};
  OrvoAppearanceController appearance;
  std::unique_ptr<QWidget> window;
  // Both pointers stay null until open() has built the widgets, so helpers that use the page need
  // open() first.
  OrvoNavigator* navigator = nullptr;
  OrvoSimpleCalendar* page = nullptr;

  FakeSocialBackend::Member& alice() { return social.member(session.alice); }

  // Builds the page as the app would hold it, inside an appearance scope and on top of a base
  // route in a navigator. It returns once the window is exposed, not once the calendar is loaded;
  // tests that expect a failed start use it directly.
  void open() {
    window = std::make_unique<QWidget>();
    auto* scope = new OrvoAppearanceScope(&appearance, window.get());
    navigator = new OrvoNavigator;
    scope->setChild(navigator);
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    page = new OrvoSimpleCalendar({}, service.get(), {.clock = &today, .environment = home.environment()});
    navigator->push(new OrvoRoute(page));
    window->resize(480, 800);
    // The window has no layout, so the scope is given the window's rectangle by hand.
    scope->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    // The page goes first, while the service it was given still exists.
    window.reset();
    // Closed, the service starts nothing more; what is under way ends before the service, the
    // controller and the server it uses go.
    service->close();
    EXPECT_TRUE(session.quiet()) << "a request never ended";
  }
  // A failed load ends the busy state without making the page ready, so it never counts as
  // settled. Tests that expect a failure wait for the message instead.
  bool settled() const { return !page->isBusy() && page->isReady(); }
  void openSettled() {
    open();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(); }, 20000));
  }

  // Looks a widget up by object name and type, and gives null when nothing matches. Tests use that
  // null to check that a button or dialog is gone.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return window->findChild<T*>(key);
  }
  // Pressed through the window, once the target is really under the point.
  void click(const QString& key) {
    QWidget* target = nullptr;
    // Tried again until it holds. The target is looked up afresh each time, as the page may have
    // replaced its widgets since the last try, and an entry inside the calendar list is scrolled
    // into view first.
    const auto underPoint = [&] {
      QCoreApplication::sendPostedEvents();
      target = find(key);
      if (!target) return false;
      if (auto* list = page->findChild<OrvoScrollView*>(QStringLiteral("calendar-list")); list && list->isAncestorOf(target)) {
        list->ensureWidgetVisible(target);
      }
      QCoreApplication::processEvents();
      // childAt gives the topmost widget at the target's centre. The target itself or one of its
      // children will do; a dialog lying over it will not, so a covered button is never pressed.
      QWidget* at = window->childAt(target->mapTo(window.get(), target->rect().center()));
      return target->isVisible() && at && (at == target || target->isAncestorOf(at));
    };
    ASSERT_TRUE(orvo::test::waitUntil(underPoint)) << key.toStdString();
    // Sent to the window rather than to the widget, so the click takes the same route through Qt
    // as a user's.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QTest::qWait(10);
  }
  // The key names the outer field, and the QLineEdit is searched for inside it. Text is typed in
  // and nothing is cleared, so existing text stays.
  void type(const QString& key, const QString& text) {
    QWidget* field = find(key);
    ASSERT_TRUE(field) << key.toStdString();
    auto* editor = field->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setFocus();
    QTest::keyClicks(editor, text);
  }
  // Compares the whole text, not a part of it, in both OrvoText and QLabel. Visibility is taken
  // relative to the window, so text scrolled out of view still counts, but hidden text does not.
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
  // Tests call this before the page opens, so the first local load finds the file.
  void writeFile(const QByteArray& bytes) {
    QDir().mkpath(home.path(QStringLiteral(".local/share/orvo")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray fileBytes() const {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Every calendar request goes through one backend function and differs by its "operation" field,
  // so the recorded calls are filtered on that. Requests the server refused count too.
  QList<Json> calls(const char* operation) const {
    QList<Json> out;
    for (const auto& call : session.backend.callsOf(QStringLiteral("orvoSocialCalendar"))) {
      if (call.data.value("operation", "") == operation) out << call.data;
    }
    return out;
  }
  // A free slot gives an empty string, so a comparison with an expected title fails without
  // touching a null pointer.
  QString titleOf(const QDate& date, int index) const {
    const OrvoCalendarAppointment* a = page->appointments(date).find(index);
    return a ? a->title : QString();
  }
  // Returns right after the press on save, with the request possibly still running, so callers
  // wait for the outcome themselves. The day is one of the month on show, and the index counts
  // from 0.
  void saveSlot(int day, int index, const QString& title) {
    click(QStringLiteral("calendar-slot-%1-%2").arg(day).arg(index));
    type(QStringLiteral("calendar-appointment-title"), title);
    click(QStringLiteral("calendar-save-appointment"));
  }
};

TEST_F(OnlineCalendarTest, AnInitializedCalendarLoadsTheMonthAndClearsItsUpdateMark) {
  // The local file writes dates without leading zeros, "2026-3-4", while the online service uses
  // "2026-03-04". The page has to match the two forms when it compares a month.
  writeFile(R"({"version":1,"days":{"2026-3-4":{"1":{"title":"Local tea","time":"","contingency":""}}}})");
  alice().initialized = true;
  // The month reply carries this number, and the page sends the same 7 back to clear the mark.
  alice().updateVersion = 7;
  alice().calendarUpdates = true;
  // The stored slot has neither time nor contingency, but it does have the marks of an accepted
  // request.
  social.setDay(session.alice, QStringLiteral("2026-03-12"),
                Json{{"3", Json{{"title", "Choir"}, {"sourceRequestId", "r9"}, {"fromName", "Bob"}}}}, 4);
  openSettled();
  EXPECT_TRUE(page->isOnline());
  const QList<Json> months = calls("month");
  ASSERT_EQ(months.size(), 1);
  EXPECT_EQ(months[0], (Json{{"operation", "month"}, {"ownerUid", session.alice.toStdString()}, {"month", "2026-03"}}));
  EXPECT_EQ(calls("seenUpdates"), (QList<Json>{Json{{"operation", "seenUpdates"}, {"month", "2026-03"}, {"version", 7}}}));
  EXPECT_FALSE(alice().calendarUpdates);

  // The online day shows with empty texts for what it lacks; the local day is gone from view but kept.
  const OrvoCalendarAppointment* choir = page->appointments(QDate(2026, 3, 12)).find(3);
  ASSERT_TRUE(choir);
  EXPECT_EQ(choir->time, "");
  EXPECT_EQ(choir->fromName, "Bob");
  EXPECT_EQ(page->revision(QStringLiteral("2026-03-12")), 4);
  // A day the server has never stored counts as revision 0.
  EXPECT_EQ(page->revision(QStringLiteral("2026-03-13")), 0);
  EXPECT_TRUE(page->appointments(QDate(2026, 3, 4)).isEmpty());
  EXPECT_EQ(page->localDays().find(QStringLiteral("2026-3-4"))->size(), 1);
  // The local tea is in the month on show and not online yet, so the import button is offered.
  EXPECT_TRUE(page->hasLocalMonth());
  EXPECT_TRUE(find(QStringLiteral("calendar-import-month")));
  EXPECT_TRUE(find(QStringLiteral("calendar-refresh-private")));

  // Replies whose version is absent or not an integer clear nothing.
  for (const Json& reply : {Json{{"days", Json::object()}}, Json{{"days", Json::object()}, {"updateVersion", "8"}},
                            Json{{"days", Json::object()}, {"updateVersion", 8.5}}}) {
    // Replaces a single month reply; the next pass sets its own.
    social.faults[QStringLiteral("month")] = {.result = reply, .times = 1};
    click(QStringLiteral("calendar-refresh-private"));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && calls("month").size() > months.size(); }));
    EXPECT_EQ(calls("seenUpdates").size(), 1) << reply.dump();
    // An empty "days" replaces the month already loaded, so the choir slot disappears.
    EXPECT_TRUE(page->appointments(QDate(2026, 3, 12)).isEmpty());
  }

  // A mark that cannot be cleared leaves the month loaded and editable.
  social.faults[QStringLiteral("seenUpdates")] = {.status = QStringLiteral("UNAVAILABLE"), .times = 1};
  page->changeMonth(1);
  // The refused attempt is recorded as well, which brings the count from 1 to 2.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && calls("seenUpdates").size() == 2; }));
  EXPECT_EQ(page->message(),
            "Appointments loaded, but the Calendar update indicator could not be cleared. Press Refresh to retry.");

  // An online slot without a title makes the load fail; the page stays read-only.
  social.setDay(session.alice, QStringLiteral("2026-05-02"), Json{{"0", Json{{"time", "9"}}}});
  page->changeMonth(1);
  // The message from the step before is still set at first, so waiting for just any message would
  // end too early.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && page->message().has_value() &&
                                                 page->message() != "Appointments loaded, but the Calendar update indicator "
                                                                    "could not be cleared. Press Refresh to retry."; }));
  EXPECT_EQ(page->message(), "Calendar could not be refreshed. Reopen it before editing.");
  EXPECT_FALSE(page->isReady());
  page->edit(QDate(2026, 5, 3), 0);
  EXPECT_FALSE(page->slot()) << "editing is refused while not ready";
}

TEST_F(OnlineCalendarTest, AFailedCheckKeepsThePageReadOnlyUntilRefresh) {
  social.faults[QStringLiteral("settings")] = {.status = QStringLiteral("UNAVAILABLE"), .times = 1};
  open();
  // The page does not become ready here, so the wait is for the message.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->message().has_value(); }));
  EXPECT_TRUE(shows(QStringLiteral("Calendar connection could not be checked. Press Refresh to try again.")));
  EXPECT_FALSE(page->isReady());
  EXPECT_FALSE(find(QStringLiteral("calendar-sharing"))->isEnabled());
  page->edit(QDate(2026, 3, 5), 0);
  EXPECT_FALSE(page->slot());

  // This button repeats the check that failed. The fault was set for one request, so the second
  // check gets its real answer.
  click(QStringLiteral("calendar-refresh"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(); }));
  EXPECT_FALSE(page->isOnline()) << "not initialized: the local calendar";
  EXPECT_FALSE(page->message());
  // A calendar that is not initialized online asks the server for no month at all.
  EXPECT_TRUE(calls("month").isEmpty());
}

TEST_F(OnlineCalendarTest, AStaleSaveKeepsTheDraftAndRequiresBack) {
  alice().initialized = true;
  social.setDay(session.alice, QStringLiteral("2026-03-05"), Json{{"0", slot("Walk")}}, 3);
  openSettled();
  // Someone else saved the day meanwhile.
  social.setDay(session.alice, QStringLiteral("2026-03-05"), Json{{"0", slot("Walk")}, {"4", slot("Other")}}, 4);
  saveSlot(5, 1, QStringLiteral("Lunch"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && page->needsRefresh(); }));
  // A save sends the whole day, here the old slot 0 and the new slot 1, with the revision the page
  // read. Because 3 no longer matches 4, the server refuses it; accepting it would have wiped out
  // slot 4.
  EXPECT_EQ(calls("save").last(), (Json{{"operation", "save"}, {"day", "2026-03-05"}, {"revision", 3},
                                        {"slots", Json{{"0", slot("Walk")}, {"1", slot("Lunch")}}}}));
  EXPECT_EQ(page->message(), "This day changed or could not be saved. Your draft is kept. Go back and refresh before editing again.");
  // Slot 1 is the second appointment, as titles count from 1.
  EXPECT_EQ(page->title(), "Appointment 2");
  EXPECT_EQ(find(QStringLiteral("calendar-appointment-title"))->findChild<QLineEdit*>()->text(), "Lunch");
  const int saves = calls("save").size();
  // Called directly, so it is the method that refuses and not merely a disabled button.
  page->save();
  EXPECT_EQ(calls("save").size(), saves) << "saving is refused until Back";
  EXPECT_FALSE(QFile::exists(file)) << "online, the file is never written";

  const int months = calls("month").size();
  // This first Back drops the draft and starts the reload; the second one, further down, leaves
  // the day's agenda for the month.
  page->back();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && calls("month").size() == months + 1; }));
  EXPECT_EQ(titleOf(QDate(2026, 3, 5), 4), "Other");
  EXPECT_EQ(page->revision(QStringLiteral("2026-03-05")), 4);
  EXPECT_EQ(page->title(), "3/5/2026") << "the day's agenda shows";
  page->back();

  // Now it goes through with the new revision, and a day never read goes with 0.
  saveSlot(5, 1, QStringLiteral("Lunch"));
  // The editor closes only after a save that worked, so an empty slot() tells success from a
  // refusal.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && !page->slot(); }));
  // The server held 4, and an accepted save raises it by one.
  EXPECT_EQ(page->revision(QStringLiteral("2026-03-05")), 5);
  EXPECT_EQ(titleOf(QDate(2026, 3, 5), 1), "Lunch");
  page->changeMonth(1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(); }));
  saveSlot(9, 0, QStringLiteral("Fresh"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && !page->slot(); }));
  EXPECT_EQ(calls("save").last()["revision"], 0);

  // A failed reload after Back says so.
  social.faults[QStringLiteral("save")] = {.status = QStringLiteral("ABORTED"), .times = 1};
  social.faults[QStringLiteral("month")] = {.status = QStringLiteral("UNAVAILABLE"), .times = 1};
  saveSlot(9, 2, QStringLiteral("Again"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && page->needsRefresh(); }));
  // One Back leaves the draft, the other the agenda, so the month view is where the failed reload
  // is reported.
  page->back();
  page->back();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && page->message() == "Calendar could not be refreshed."; }));
}

TEST_F(OnlineCalendarTest, AnImportStopsAtAConflictAndKeepsTheEarlierDays) {
  // Three local days with different outcomes: the 3rd is free online, the 20th is taken by another
  // title, and the 25th comes after the conflict.
  writeFile(R"({"version":1,"days":{"2026-3-3":{"0":{"title":"A","time":"","contingency":""}},)"
            R"("2026-3-20":{"2":{"title":"Mine","time":"","contingency":""}},)"
            R"("2026-3-25":{"0":{"title":"Late","time":"","contingency":""}}}})");
  const QByteArray original = fileBytes();
  alice().initialized = true;
  social.setDay(session.alice, QStringLiteral("2026-03-20"), Json{{"2", slot("Theirs")}}, 2);
  openSettled();
  click(QStringLiteral("calendar-import-month"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return shows(QStringLiteral("Import local appointments?")); }));
  EXPECT_TRUE(shows(QStringLiteral("Import saved appointments for 2026-03 into your private online calendar. Existing online "
                                   "appointments will not be overwritten. The local original stays on this device.")));
  const int months = calls("month").size();
  // The dialog button is found by its text, and the visibility check leaves out any hidden button
  // with the same words.
  for (OrvoButton* b : window->findChildren<OrvoButton*>()) {
    if (b->text() == QLatin1String("Import this month") && b->isVisible()) b->click();
  }
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && page->message().has_value(); }));
  EXPECT_EQ(page->message(), "A local appointment conflicts with an online slot, or import failed. Your original is preserved.");
  // Days are sent in date order, one save each. The 3rd was stored before the conflict on the 20th
  // was met, and it is not taken back.
  EXPECT_EQ(social.member(session.alice).days.value(QStringLiteral("2026-03-03")).slots, (Json{{"0", slot("A")}}));
  EXPECT_EQ(social.member(session.alice).days.value(QStringLiteral("2026-03-20")).slots, (Json{{"2", slot("Theirs")}}));
  // The import ended on the 20th, so this day was never sent.
  EXPECT_FALSE(social.member(session.alice).days.contains(QStringLiteral("2026-03-25")));
  EXPECT_EQ(calls("month").size(), months) << "the month is not reloaded";
  EXPECT_EQ(fileBytes(), original);
}

TEST_F(OnlineCalendarTest, AnEqualSlotIsNoConflictAndKeepsItsMarks) {
  // Slot 1 is listed before slot 0 on purpose: the order in the file must not decide the result.
  writeFile(R"({"version":1,"days":{"2026-3-8":{"1":{"title":"Lunch","time":"12","contingency":""},)"
            R"("0":{"title":"New","time":"","contingency":"rain"}}}})");
  alice().initialized = true;
  // There is no contingency here, while the local slot has an empty one. The two count as equal,
  // so this is no conflict.
  const Json received = {{"title", "Lunch"}, {"time", "12"}, {"sourceRequestId", "r1"}, {"fromName", "Bob"}};
  social.setDay(session.alice, QStringLiteral("2026-03-08"), Json{{"1", received}, {"5", slot("Keep")}}, 6);
  // A day with nothing local to add; the single save expected below shows that it is left alone.
  social.setDay(session.alice, QStringLiteral("2026-03-09"), Json{{"0", slot("Online only")}}, 1);
  openSettled();
  ASSERT_TRUE(page->hasLocalMonth()) << "slot 0 of the 8th is not online";
  click(QStringLiteral("calendar-import-month"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return shows(QStringLiteral("Import local appointments?")); }));
  for (OrvoButton* b : window->findChildren<OrvoButton*>()) {
    if (b->text() == QLatin1String("Import this month") && b->isVisible()) b->click();
  }
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && calls("save").size() == 1; }));
  const Json save = calls("save")[0];
  EXPECT_EQ(save["revision"], 6) << "the read's revision, unchanged";
  // The online slots keep their place and their marks, and the new slot 0 is added at the end.
  // Sending the local copy of slot 1 instead would lose who it came from.
  EXPECT_EQ(save["slots"], (Json{{"1", received}, {"5", slot("Keep")}, {"0", slot("New", "", "rain")}}));
  // The day is read afresh before it is saved, which is where revision 6 comes from.
  EXPECT_EQ(calls("read")[0], (Json{{"operation", "read"}, {"ownerUid", session.alice.toStdString()}, {"day", "2026-03-08"}}));
  EXPECT_FALSE(page->message());
  EXPECT_FALSE(page->hasLocalMonth());
  EXPECT_FALSE(find(QStringLiteral("calendar-import-month"))) << "the button goes once the month is online";
  EXPECT_EQ(page->appointments(QDate(2026, 3, 8)).find(1)->fromName, "Bob");
}

TEST_F(OnlineCalendarTest, AFirstShareMeetingAnOccupiedSlotLeavesSharingOff) {
  // The contingency text is private, so the test can also follow it into the owner's own online
  // day.
  writeFile(R"({"version":1,"days":{"2026-3-14":{"2":{"title":"Mine","time":"","contingency":"private"}}}})");
  alice().friends = {{session.bob, QStringLiteral("Bob")}, {QStringLiteral("carol-uid"), QStringLiteral("Carol")}};
  // Carol may already read the calendar while sharing is off, so her box starts checked and Bob's
  // does not.
  alice().readers = {QStringLiteral("carol-uid")};
  // Slot 2 of the same day is taken online by another title, which blocks the publishing that
  // comes before sharing.
  social.setDay(session.alice, QStringLiteral("2026-03-14"), Json{{"2", slot("Online")}}, 1);
  openSettled();
  ASSERT_FALSE(page->isOnline());
  click(QStringLiteral("calendar-sharing"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find(QStringLiteral("calendar-sharing-confirm")) != nullptr; }));
  EXPECT_TRUE(shows(QStringLiteral("Share appointments for 2026-03 from this device. Other months and the local original "
                                   "remain on this device. Friends see names and times; contingency notes stay private.")));
  EXPECT_TRUE(find<OrvoCheckbox>(QStringLiteral("calendar-sharing-friend-carol-uid"))->isChecked());
  EXPECT_FALSE(find<OrvoCheckbox>(QStringLiteral("calendar-sharing-friend-") + session.bob)->isChecked());
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("calendar-sharing-confirm"))->text(), "Save sharing") << "switched off";
  click(QStringLiteral("calendar-sharing-enabled"));
  // The button's text follows the switch: while the month is still local, turning sharing on also
  // publishes it.
  ASSERT_TRUE(orvo::test::waitUntil(
      [&] { return find<OrvoButton>(QStringLiteral("calendar-sharing-confirm"))->text() == "Share this month"; }));
  click(QStringLiteral("calendar-sharing-friend-") + session.bob);
  click(QStringLiteral("calendar-sharing-confirm"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return shows(QStringLiteral(
                                                "Sharing could not be saved. Existing appointments and permissions are preserved.")); }));
  // Publishing comes before the share request. Since it failed, no permission was changed and none
  // was even asked for.
  EXPECT_TRUE(calls("share").isEmpty());
  EXPECT_FALSE(alice().enabled);
  EXPECT_FALSE(page->isOnline());
  EXPECT_TRUE(find<OrvoSwitch>(QStringLiteral("calendar-sharing-enabled"))->isChecked()) << "the choices are kept";
  EXPECT_TRUE(find<OrvoCheckbox>(QStringLiteral("calendar-sharing-friend-") + session.bob)->isChecked());

  // Without the conflict the month goes online first, then sharing; the dialog closes and the month loads.
  social.setDay(session.alice, QStringLiteral("2026-03-14"), Json::object(), 2);
  click(QStringLiteral("calendar-sharing-confirm"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !find(QStringLiteral("calendar-sharing-dialog")) && settled(); }));
  // The reader from before comes first and the newly ticked friend after; the comparison depends
  // on that order.
  EXPECT_EQ(calls("share").last(), (Json{{"operation", "share"}, {"enabled", true},
                                         {"readers", Json::array({"carol-uid", session.bob.toStdString()})}}));
  EXPECT_TRUE(alice().enabled);
  EXPECT_TRUE(page->isOnline());
  // The owner's online copy holds the contingency text as well.
  EXPECT_EQ(alice().days.value(QStringLiteral("2026-03-14")).slots, (Json{{"2", slot("Mine", "", "private")}}));
  EXPECT_EQ(titleOf(QDate(2026, 3, 14), 2), "Mine");

  // Switching sharing off never publishes.
  const int saves = calls("save").size();
  click(QStringLiteral("calendar-sharing"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find(QStringLiteral("calendar-sharing-confirm")) != nullptr; }));
  // The calendar is online by now, so the text no longer speaks of publishing a month from this
  // device.
  EXPECT_TRUE(shows(QStringLiteral("Friends you select can see appointment names and times. Your contingency notes remain private.")));
  click(QStringLiteral("calendar-sharing-enabled"));
  click(QStringLiteral("calendar-sharing-confirm"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !find(QStringLiteral("calendar-sharing-dialog")) && settled(); }));
  EXPECT_FALSE(alice().enabled);
  EXPECT_EQ(calls("save").size(), saves);
}

TEST_F(OnlineCalendarTest, AMonthLoadOvertakenByAMonthChangeAppliesOnlyTheNewer) {
  alice().initialized = true;
  social.setDay(session.alice, QStringLiteral("2026-03-02"), Json{{"0", slot("March")}}, 1);
  social.setDay(session.alice, QStringLiteral("2026-04-02"), Json{{"0", slot("April")}}, 1);
  openSettled();
  auto gate = std::make_shared<TestGate>();
  // Only the next month request is held at the gate. The one for April passes, as the fault is
  // used up by then.
  social.faults[QStringLiteral("month")] = {.hold = gate, .times = 1};
  // March again, held; then April overtakes it.
  social.setDay(session.alice, QStringLiteral("2026-03-02"), Json{{"0", slot("March later")}}, 2);
  click(QStringLiteral("calendar-refresh-private"));
  // The March request has to reach the server before the month changes, or April would be the one
  // held.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return calls("month").size() == 2; }));
  page->changeMonth(1);
  // The page settles while March is still held, so its busy state follows the newest load and not
  // the older one.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && calls("month").size() == 3; }));
  gate->release();
  // Waits until the released March reply has come in; checking earlier would prove nothing about
  // dropping it.
  ASSERT_TRUE(session.quiet());
  EXPECT_EQ(page->month(), QDate(2026, 4, 1));
  EXPECT_EQ(titleOf(QDate(2026, 4, 2), 0), "April");
  EXPECT_EQ(titleOf(QDate(2026, 3, 2), 0), "March") << "the older reply was dropped";
  EXPECT_EQ(page->revision(QStringLiteral("2026-03-02")), 1);
  EXPECT_TRUE(settled());
}

TEST_F(OnlineCalendarTest, AnAccountSwitchEmptiesThePage) {
  alice().initialized = true;
  social.setDay(session.alice, QStringLiteral("2026-03-02"), Json{{"0", slot("Mine")}}, 1);
  openSettled();
  auto gate = std::make_shared<TestGate>();
  social.faults[QStringLiteral("month")] = {.hold = gate, .times = 1};
  // Leaves a load under way, so the account ends while a reply is still due.
  click(QStringLiteral("calendar-refresh-private"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return calls("month").size() == 2; }));
  session.signIn("bob");
  service->close();  // as the home shell does on an account change
  // Checked without waiting: closing the service must empty the page at once, not when the held
  // request ends.
  EXPECT_TRUE(shows(QStringLiteral("Sign in again to open your calendar.")));
  EXPECT_TRUE(page->days().isEmpty());
  EXPECT_FALSE(page->isLoaded());
  // The held request is still open here, so the page has stopped counting it as its own.
  EXPECT_FALSE(page->isBusy());
  gate->release();
  ASSERT_TRUE(session.quiet());
  // The late reply belongs to the account that ended; showing it would bring back that account's
  // appointments.
  EXPECT_TRUE(page->days().isEmpty()) << "the load still running is dropped";
  EXPECT_TRUE(shows(QStringLiteral("Sign in again to open your calendar.")));
  EXPECT_FALSE(find(QStringLiteral("calendar-day-1")));
}

TEST_F(OnlineCalendarTest, FallingBackToTheLocalFileKeepsTheLocalOriginal) {
  writeFile(R"({"version":1,"days":{"2026-3-4":{"1":{"title":"Local tea","time":"","contingency":""}}}})");
  alice().initialized = true;
  social.setDay(session.alice, QStringLiteral("2026-03-06"), Json{{"0", slot("Online")}}, 1);
  openSettled();
  ASSERT_TRUE(page->isOnline());
  // The next check now reports a calendar that is not initialized, which sends the page back to
  // the local file.
  alice().initialized = false;
  click(QStringLiteral("calendar-refresh"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && !page->isOnline(); }));
  saveSlot(7, 3, QStringLiteral("Offline"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->slot(); }));
  // The file keeps the old local day and gains the new one. The online slot of 6 March must not be
  // in it, although the page still shows it, so the save starts from the local days and not from
  // the view.
  EXPECT_EQ(fileBytes(), R"({"version":1,"days":{"2026-3-4":{"1":{"title":"Local tea","time":"","contingency":""}},)"
                         R"("2026-3-7":{"3":{"title":"Offline","time":"","contingency":""}}}})");
  EXPECT_EQ(titleOf(QDate(2026, 3, 6), 0), "Online") << "what is shown stays as it was loaded";
}

}  // namespace
