// The day's calendar messages and requests against the social functions over loopback TLS: the
// empty sentence, merging pages, answers and the accepted callback, a day switch and the account
// ending while the list shows.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/personal/orvo_calendar_day_requests.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_social_session.h"

using Json = nlohmann::ordered_json;
using orvo::test::FakeSocialBackend;
using orvo::test::TestGate;

namespace {

// Drives a shown day list against a fake social backend and checks both the request data it holds
// and the texts and buttons a user would see. Tests seed requests with add() or plant a one-time
// fault under an operation name, build the list with make(), and wait for it to settle before
// looking. The fault names are those session.count() uses: "requests" for loading a page,
// "respond" for answering. The session must be declared first, because social refers into it and
// service is connected from it.
class CalendarDayRequestsTest : public ::testing::Test {
 protected:
  orvo::test::SocialSession session;
  FakeSocialBackend& social = session.social;
  std::unique_ptr<OrvoSocialCollaboration> service = session.connect();
  const QDate day{2026, 3, 7};
  int accepted = 0;

  // Files a request from bob to alice and returns its id, which ids() and button() then look for.
  // A slot asks for a place in the day; std::nullopt makes a plain message.
  QString add(std::optional<int> slot, const char* title, QString day = QStringLiteral("2026-03-07")) {
    return social.addRequest({.ownerUid = session.alice, .fromUid = session.bob, .fromName = QStringLiteral("Bob"),
                              .day = day, .slot = slot, .title = QString::fromLatin1(title),
                              .time = QStringLiteral("12:00"), .message = QStringLiteral("Please")});
  }

  // The callback captures the fixture, so the returned list must not outlive the test body. The
  // list is shown because the tests look for visible cards and click their buttons.
  std::unique_ptr<OrvoCalendarDayRequests> make(QDate shown) {
    auto list = std::make_unique<OrvoCalendarDayRequests>(service.get(), shown, [this]() -> QCoro::Task<void> {
      ++accepted;
      co_return;
    });
    list->resize(400, 800);
    list->show();
    return list;
  }

  // Also true after a failed load, so tests that need a good first page ask isLoaded() as well.
  static bool settled(const OrvoCalendarDayRequests& list) { return !list.isLoading(); }
  // Keeps the list's own order, so comparing the result checks positions as well as membership.
  static QStringList ids(const OrvoCalendarDayRequests& list) {
    QStringList out;
    for (const Json& r : list.requests()) out << QString::fromStdString(r["id"].get<std::string>());
    return out;
  }
  static bool shows(const QWidget& list, const QString& text) {
    // Cards added to a shown list become visible on the next turn of the event loop.
    QCoreApplication::sendPostedEvents();
    // Visibility is judged relative to the list, so only hiding inside it counts. The text must
    // match in full.
    for (const OrvoText* t : list.findChildren<OrvoText*>()) {
      if (t->isVisibleTo(&list) && t->text() == text) return true;
    }
    return false;
  }
  // Null means either no card for that id or no such button on it. A test for a missing button
  // therefore needs another check that the card itself exists.
  static OrvoButton* button(const QWidget& list, const QString& requestId, const char* key) {
    QWidget* card = list.findChild<QWidget*>(QStringLiteral("calendar-request-") + requestId);
    return card ? card->findChild<OrvoButton*>(QString::fromLatin1(key)) : nullptr;
  }
};

TEST_F(CalendarDayRequestsTest, TheEmptySentenceWaitsForTheFirstReply) {
  auto gate = std::make_shared<TestGate>();
  // Holds the first page reply until the gate opens, which keeps the list in its loading state for
  // as long as the test looks at it.
  social.faults[QStringLiteral("requests")] = {.hold = gate, .times = 1};
  auto list = make(day);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return session.count("requests") == 1; }));
  EXPECT_TRUE(list->isLoading());
  EXPECT_FALSE(shows(*list, QStringLiteral("No calendar messages for this day.")));
  gate->release();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list); }));
  EXPECT_TRUE(shows(*list, QStringLiteral("No calendar messages for this day.")));
  // Compares the whole call, so an extra field such as a cursor on a first page would fail here.
  const Json sent = session.backend.callsOf(QStringLiteral("orvoSocialCalendar")).last().data;
  EXPECT_EQ(sent, (Json{{"operation", "requests"}, {"day", "2026-03-07"}}));
}

TEST_F(CalendarDayRequestsTest, PagesMergeByIdAndFailuresKeepWhatIsShown) {
  // Three requests on 7 March with pages of two: the first reply brings a and b and leaves c for a
  // second page.
  social.pageSize = 2;
  const QString a = add(2, "A"), b = add(std::nullopt, "B"), c = add(3, "C");
  add(1, "Other day", QStringLiteral("2026-03-08"));
  auto list = make(day);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list) && list->isLoaded(); }));
  EXPECT_EQ(ids(*list), (QStringList{a, b}));
  ASSERT_TRUE(list->hasMore());

  // The next page repeats b with newer values: it keeps its place.
  Json page = {{"requests", Json::array({Json{{"id", b.toStdString()}, {"title", "B2"}, {"status", "pending"}},
                                         Json{{"id", c.toStdString()}, {"slot", 3}, {"title", "C"}, {"status", "pending"}}})}};
  social.faults[QStringLiteral("requests")] = {.result = page, .times = 1};
  // Passing true asks for the following page and merges it: [a, b] with [b, c] becomes [a, b, c],
  // not four entries.
  list->load(true);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list); }));
  EXPECT_EQ(ids(*list), (QStringList{a, b, c}));
  EXPECT_EQ(list->requests()[1]["title"], "B2");
  EXPECT_FALSE(list->hasMore()) << "no cursor in that reply";
  EXPECT_TRUE(shows(*list, QStringLiteral("B2")));

  social.faults[QStringLiteral("requests")] = {.status = QStringLiteral("UNAVAILABLE"), .times = 1};
  // Without an argument this is a refresh. The old entries must stay until a good reply arrives,
  // or the failure would leave an empty list.
  list->load();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list); }));
  EXPECT_EQ(list->message(), "Calendar messages could not be loaded. Refresh to try again.");
  EXPECT_EQ(ids(*list).size(), 3) << "what was shown stays";
}

TEST_F(CalendarDayRequestsTest, OnlyAnAcceptedSlotRequestCallsBack) {
  const QString slotRequest = add(2, "Lunch"), message = add(std::nullopt, "Note"), other = add(4, "Tea");
  auto list = make(day);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list) && list->isLoaded(); }));
  EXPECT_FALSE(button(*list, message, "calendar-request-accept")) << "a message offers only acknowledging";
  ASSERT_TRUE(button(*list, message, "calendar-request-acknowledge"));

  button(*list, message, "calendar-request-acknowledge")->click();
  // The list is already settled before the click, so the count is what proves that an answer was
  // sent. It adds up over the whole test: 1 here, then 2, 3 and 4.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list) && session.count("respond") == 1; }));
  EXPECT_EQ(accepted, 0);
  EXPECT_TRUE(shows(*list, QStringLiteral("acknowledged")));

  button(*list, slotRequest, "calendar-request-accept")->click();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list) && session.count("respond") == 2; }));
  EXPECT_EQ(accepted, 1);
  EXPECT_TRUE(service->hasCalendarUpdates()) << "the reply lit the Calendar badge";
  // The backend files the accepted request in alice's day under its slot number as text, here "2".
  EXPECT_EQ(social.member(session.alice).days.value(QStringLiteral("2026-03-07")).slots["2"]["title"], "Lunch");

  // Another status word than "accepted" is shown and calls nothing.
  social.faults[QStringLiteral("respond")] = {.result = Json{{"status", "queued"}}, .times = 1};
  // The card shows the word from the reply, so "queued" appears although accept was pressed, and
  // the callback count stays at 1.
  button(*list, other, "calendar-request-accept")->click();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list) && session.count("respond") == 3; }));
  EXPECT_EQ(accepted, 1);
  EXPECT_TRUE(shows(*list, QStringLiteral("queued")));

  // A failed answer keeps the old status.
  const QString last = add(5, "Late");
  // The list was loaded before this request existed, so it is refreshed to get a card that can be
  // clicked.
  list->load();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list) && ids(*list).contains(last); }));
  social.faults[QStringLiteral("respond")] = {.status = QStringLiteral("ABORTED"), .times = 1};
  button(*list, last, "calendar-request-decline")->click();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list) && session.count("respond") == 4; }));
  EXPECT_EQ(list->message(), "The appointment changed or could not be confirmed. Refresh and try again.");
  EXPECT_EQ(list->requests().last()["status"], "pending");
}

TEST_F(CalendarDayRequestsTest, ADaySwitchDropsTheOldReply) {
  add(2, "Old day");
  const QString next = add(1, "New day", QStringLiteral("2026-03-08"));
  auto gate = std::make_shared<TestGate>();
  social.faults[QStringLiteral("requests")] = {.hold = gate, .times = 1};
  auto list = make(day);
  // The old day's request must reach the backend before the switch. Otherwise the single hold
  // could catch the new day's request instead.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return session.count("requests") == 1; }));
  list->rebind(service.get(), day.addDays(1));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list) && list->isLoaded(); }));
  // Released only once the new day is loaded, so the old reply arrives last and would overwrite
  // the new entries if it were still accepted.
  gate->release();
  QTest::qWait(200);  // time for a wrong landing of the old day's reply
  EXPECT_EQ(ids(*list), QStringList{next});
  const int loads = session.count("requests");
  list->rebind(service.get(), day.addDays(1));
  EXPECT_EQ(session.count("requests"), loads) << "the same day changes nothing";
}

TEST_F(CalendarDayRequestsTest, TheAccountEndingEmptiesTheList) {
  add(2, "Lunch");
  auto list = make(day);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(*list) && list->isLoaded(); }));
  ASSERT_EQ(list->requests().size(), 1);
  session.signIn("bob");
  service->close();  // as the home shell does on an account change
  // Checked without waiting: close() has to empty the list before it returns.
  EXPECT_TRUE(list->requests().isEmpty());
  EXPECT_EQ(list->message(), "Sign in again to see your calendar messages.");
  const int loads = session.count("requests");
  // After the account has ended, a refresh sends no request.
  list->load();
  EXPECT_EQ(session.count("requests"), loads);
}

}  // namespace
