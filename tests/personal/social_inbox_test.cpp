// The Dropbox page and its two labels against the social functions over loopback TLS: headings
// and answers, older pages merged by id, polls on the fake clock with seen marks only while the
// page is visible, the account ending, and one inbox request for page and labels due together.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "tests/support/orvo_qt_printers.h"

#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_clock.h"
#include "app/personal/orvo_social_inbox_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_social_session.h"
#include "tests/support/orvo_text_bounds.h"

using Json = nlohmann::ordered_json;
using orvo::test::FakeSocialBackend;
using orvo::test::TestGate;

namespace {

class SocialInboxTest : public ::testing::Test {
 protected:
  orvo::test::SocialSession session;
  FakeSocialBackend& social = session.social;
  std::unique_ptr<OrvoSocialCollaboration> service = session.connect();
  OrvoFakeClock clock{0};
  OrvoPlatformSettings platform;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  OrvoSocialInboxPage* page = nullptr;

  void open() {
    show(service.get());
    ASSERT_TRUE(orvo::test::waitUntil([&] { return settled(); }, 20000));
  }
  void show(OrvoSocialCollaboration* with) {
    window = std::make_unique<QWidget>();
    navigator = new OrvoNavigator(window.get());
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    page = new OrvoSocialInboxPage(with, {.clock = &clock, .platform = &platform});
    navigator->push(new OrvoRoute(page, QStringLiteral("dropbox")));
    window->resize(480, 900);
    navigator->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    // Closed, the service starts nothing more; what is under way ends before the service, the
    // controller and the server it uses go.
    service->close();
    EXPECT_TRUE(session.quiet()) << "a request never ended";
  }
  bool settled() const { return !page->isBusy() && page->items().has_value(); }

  QString addItem(Json item) {
    social.addInboxItem(session.alice, item);
    return QString::fromStdString(social.member(session.alice).inbox.first()["id"].get<std::string>());
  }
  QStringList ids() const {
    QStringList out;
    for (const Json& item : page->items().value_or(QList<Json>())) out << QString::fromStdString(item["id"].get<std::string>());
    return out;
  }
  QStringList seenCalls() const {
    QStringList out;
    for (const auto& call : session.backend.callsOf(QStringLiteral("orvoSocialInbox"))) {
      if (call.data.value("operation", "") != "seen") continue;
      for (const Json& id : call.data["ids"]) out << QString::fromStdString(id.get<std::string>());
    }
    return out;
  }
  QStringList texts(const QString& cardKey) const {
    QCoreApplication::sendPostedEvents();
    QStringList out;
    QWidget* card = page->findChild<QWidget*>(cardKey);
    if (!card) return out;
    for (const OrvoText* t : card->findChildren<OrvoText*>()) {
      if (t->isVisibleTo(card)) out << t->text();
    }
    return out;
  }
  bool shows(const QString& text) const {
    QCoreApplication::sendPostedEvents();
    for (const OrvoText* t : page->findChildren<OrvoText*>()) {
      if (t->isVisibleTo(page) && t->text() == text) return true;
    }
    return false;
  }
  OrvoButton* button(const QString& cardKey, const char* key) const {
    QCoreApplication::sendPostedEvents();
    QWidget* card = page->findChild<QWidget*>(cardKey);
    return card ? card->findChild<OrvoButton*>(QString::fromLatin1(key)) : nullptr;
  }
  void press(OrvoButton* target) {
    ASSERT_TRUE(target);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return target->isVisible(); }));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
  }
  // Runs the 20-second poll and waits for its inbox request and what follows it. Nothing may be
  // under way before: a poll joins a running refresh instead of asking again.
  void pollDue() {
    ASSERT_TRUE(session.quiet());
    const int lists = session.count("list");
    clock.advance(OrvoSocialInboxPage::kPollMicros);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return session.count("list") > lists; }));
    ASSERT_TRUE(session.quiet());
  }
};

TEST_F(SocialInboxTest, CardsShowTheirKindAndAnswersReplaceTheButtons) {
  const QString message = addItem({{"kind", "calendar_request"}, {"fromName", "Bob"}, {"title", "  "}, {"body", "See you"},
                                   {"day", "2026-03-07"}, {"slot", nullptr}, {"status", "pending"}});
  const QString request = addItem({{"kind", "calendar_request"}, {"fromName", "Bob"}, {"title", "Lunch"}, {"body", "Please"},
                                   {"day", "2026-03-07"}, {"time", "12:00"}, {"slot", 0}, {"status", "pending"},
                                   {"requestId", "req-1"}});
  const QString prayer = addItem({{"kind", "prayer"}, {"body", "Pray for rain"}, {"chatId", "chat-1"}});
  const QString other = addItem({{"kind", "notice"}, {"day", "2026-03-08"}});
  social.addRequest({.id = QStringLiteral("x"), .requestId = QStringLiteral("req-1"), .ownerUid = session.alice,
                     .fromUid = session.bob, .fromName = QStringLiteral("Bob"), .day = QStringLiteral("2026-03-07"),
                     .slot = 0, .title = QStringLiteral("Lunch")});
  open();
  EXPECT_EQ(ids(), (QStringList{other, prayer, request, message}));
  // The seen marks refresh the list once; the cards are made again then.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return seenCalls().size() == 4; }));
  ASSERT_TRUE(session.quiet());
  EXPECT_EQ(texts("qnm-inbox-" + message), (QStringList{"Calendar message", "From Bob", "See you", "2026-03-07 "}));
  EXPECT_EQ(texts("qnm-inbox-" + request),
            (QStringList{"Appointment requested", "From Bob", "Lunch", "Please", "2026-03-07 12:00"}));
  EXPECT_EQ(texts("qnm-inbox-" + prayer), (QStringList{"Prayer", "Pray for rain"}));
  EXPECT_EQ(texts("qnm-inbox-" + other), (QStringList{"Message", "", "2026-03-08 "}));
  EXPECT_TRUE(button("qnm-inbox-" + message, "qnm-inbox-acknowledge"));
  EXPECT_FALSE(button("qnm-inbox-" + message, "qnm-inbox-yes"));
  ASSERT_TRUE(button("qnm-inbox-" + request, "qnm-inbox-no"));
  EXPECT_TRUE(page->findChild<OrvoButton*>("qnm-inbox-open-" + prayer));
  EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("qnm-inbox-older")));

  press(button("qnm-inbox-" + request, "qnm-inbox-yes"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && session.count("respond") == 1; }));
  EXPECT_EQ(session.backend.callsOf(QStringLiteral("orvoSocialCalendar")).last().data,
            (Json{{"operation", "respond"}, {"requestId", "req-1"}, {"response", "accepted"}}));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return texts("qnm-inbox-" + request).contains("accepted"); }));
  EXPECT_FALSE(button("qnm-inbox-" + request, "qnm-inbox-yes"));
  EXPECT_TRUE(service->hasCalendarUpdates()) << "the accepted slot lights the Calendar badge";

  // The message is answered under its id; a failure keeps its buttons.
  social.faults[QStringLiteral("respond")] = {.status = QStringLiteral("ABORTED"), .times = 1};
  press(button("qnm-inbox-" + message, "qnm-inbox-acknowledge"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && page->message().has_value(); }));
  EXPECT_EQ(page->message(), "The appointment changed or could not be confirmed. Refresh the calendar and try again.");
  EXPECT_EQ(session.backend.callsOf(QStringLiteral("orvoSocialCalendar")).last().data["requestId"], message.toStdString());
  EXPECT_TRUE(button("qnm-inbox-" + message, "qnm-inbox-acknowledge"));

  press(page->findChild<OrvoButton*>("qnm-inbox-open-" + prayer));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return session.opened == QStringList{"chat-1"}; }));
}

// What friends send, holding a long unbroken word or a link (a name, a title, a message), wraps
// inside a phone-wide Dropbox.
TEST_F(SocialInboxTest, LongWordsFriendsSendStayInsideThePage) {
  const std::string word(150, 'w');
  const std::string link = "https://example.org/" + std::string(120, 'a') + "/index.html";
  const Json items[] = {
      {{"kind", "calendar_request"}, {"fromName", word}, {"title", word}, {"body", "See " + link},
       {"day", "2026-03-07"}, {"time", link}, {"slot", 0}, {"status", "pending"}, {"requestId", "req-1"}},
      {{"kind", "prayer"}, {"fromName", "Bob"}, {"body", word + " " + link}, {"chatId", "chat-1"}},
      {{"kind", "notice"}, {"body", link}},
  };
  QStringList cards;
  for (const Json& item : items) cards << QStringLiteral("qnm-inbox-") + addItem(item);
  open();
  window->resize(420, 900);
  navigator->setGeometry(window->rect());
  for (const QString& card : cards) {
    SCOPED_TRACE(card.toStdString());
    ASSERT_TRUE(orvo::test::waitUntil([&] { return page->findChild<QWidget*>(card) != nullptr; }));
  }
  EXPECT_TRUE(orvo::test::waitUntil([&] { return orvo::test::textsOutside(window.get()).isEmpty(); }))
      << orvo::test::textsOutside(window.get()).join(u'\n').toStdString();
}

TEST_F(SocialInboxTest, AnEmptyDropboxSaysSoAndOlderPagesMergeById) {
  open();
  EXPECT_TRUE(shows(QStringLiteral("Your Dropbox is empty.")));
  EXPECT_FALSE(page->hasOlder());

  social.pageSize = 2;
  const QString a = addItem({{"kind", "chat"}, {"body", "a"}});
  const QString b = addItem({{"kind", "chat"}, {"body", "b"}});
  const QString c = addItem({{"kind", "chat"}, {"body", "c"}});
  page->load();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && ids().size() == 2; }));
  EXPECT_EQ(ids(), (QStringList{c, b}));
  ASSERT_TRUE(page->hasOlder());
  EXPECT_FALSE(shows(QStringLiteral("Your Dropbox is empty.")));
  // The seen mark of c and b and the refresh after it end before the faults below are set.
  ASSERT_TRUE(session.quiet());

  // The older page repeats b with newer values: it keeps its place, only a is appended.
  Json older = {{"items", Json::array({Json{{"id", b.toStdString()}, {"kind", "chat"}, {"body", "b2"}},
                                       Json{{"id", a.toStdString()}, {"kind", "chat"}, {"body", "a"}}})}};
  social.faults[QStringLiteral("list")] = {.result = older, .times = 1};
  // The seen mark's answer waits, so the first page's refresh after it does not come between.
  auto gate = std::make_shared<TestGate>();
  social.faults[QStringLiteral("seen")] = {.hold = gate, .times = 1};
  press(page->findChild<OrvoButton*>(QStringLiteral("qnm-inbox-older")));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return settled() && ids().size() == 3; }));
  EXPECT_EQ(ids(), (QStringList{c, b, a}));
  EXPECT_EQ((*page->items())[1]["body"], "b2");
  EXPECT_FALSE(page->hasOlder()) << "no cursor in that reply";
  gate->release();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return seenCalls().contains(a); }));
  ASSERT_TRUE(session.quiet());
  EXPECT_EQ(ids(), (QStringList{c, b, a})) << "the first page again: older items stay behind it";

  social.faults[QStringLiteral("list")] = {.status = QStringLiteral("UNAVAILABLE"), .times = 1};
  page->load();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy() && page->message().has_value(); }));
  EXPECT_EQ(page->message(), "Dropbox could not be opened. Sign in and try again.");
  EXPECT_EQ(ids().size(), 3) << "what was shown stays";
}

TEST_F(SocialInboxTest, APolledItemGoesInFrontAndIsMarkedSeenOnce) {
  const QString first = addItem({{"kind", "chat"}, {"body", "first"}});
  open();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return seenCalls() == QStringList{first}; }));
  const QString next = addItem({{"kind", "prayer"}, {"body", "new"}});
  pollDue();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return seenCalls().size() == 2; }));
  EXPECT_EQ(ids(), (QStringList{next, first}));
  EXPECT_EQ(seenCalls(), (QStringList{first, next}));
  pollDue();
  pollDue();
  EXPECT_EQ(seenCalls(), (QStringList{first, next})) << "never twice by the same page";

  // A failed poll says so and keeps the items; the next one clears the sentence.
  social.faults[QStringLiteral("list")] = {.status = QStringLiteral("UNAVAILABLE"), .times = 1};
  pollDue();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->message().has_value(); }));
  EXPECT_EQ(page->message(), "Dropbox could not refresh. Check your connection and try again.");
  EXPECT_EQ(ids().size(), 2);
  pollDue();
  EXPECT_FALSE(page->message());

  // A mark that cannot be saved is tried again on a later snapshot.
  const QString third = addItem({{"kind", "chat"}, {"body", "third"}});
  social.faults[QStringLiteral("seen")] = {.status = QStringLiteral("UNAVAILABLE"), .times = 1};
  pollDue();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->message() == "Read status could not be saved. Refresh to try again."; }));
  pollDue();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return seenCalls().count(third) == 2; }));
}

TEST_F(SocialInboxTest, CoveredOrInTheBackgroundItNeitherPollsNorMarks) {
  open();
  const QString later = addItem({{"kind", "chat"}, {"body", "later"}});
  navigator->push(new OrvoRoute(new QWidget, QStringLiteral("cover")));
  const int lists = session.count("list");
  clock.advance(OrvoSocialInboxPage::kPollMicros);
  ASSERT_TRUE(session.quiet());
  EXPECT_EQ(session.count("list"), lists);
  // A refresh from elsewhere (a label) shows the item, but marks nothing while covered.
  orvo::test::waitFor(service->refreshInbox());
  ASSERT_TRUE(session.quiet());
  EXPECT_EQ(ids(), QStringList{later});
  EXPECT_TRUE(seenCalls().isEmpty());
  navigator->pop();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->isShownToUser(); }));

  platform.setLifecycleState(OrvoLifecycleState::hidden);
  const int hiddenLists = session.count("list");
  clock.advance(OrvoSocialInboxPage::kPollMicros);
  ASSERT_TRUE(session.quiet());
  EXPECT_EQ(session.count("list"), hiddenLists);
  EXPECT_TRUE(seenCalls().isEmpty());
  // Resuming polls at once; the snapshot is then marked.
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return seenCalls() == QStringList{later}; }));
}

TEST_F(SocialInboxTest, AnAccountChangeEmptiesThePageAndPutsBothDotsOut) {
  addItem({{"kind", "chat"}, {"body", "unread"}});
  social.member(session.alice).calendarUpdates = true;
  OrvoSocialInboxLabel dropbox(service.get(), &clock);
  OrvoCalendarUpdateLabel calendar(service.get(), &clock);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return dropbox.showsDot() && calendar.showsDot(); }));
  EXPECT_TRUE(calendar.findChild<QWidget*>(QStringLiteral("temple-calendar-update"))->isVisibleTo(&calendar));
  open();
  ASSERT_EQ(ids().size(), 1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return seenCalls().size() == 1; }));
  ASSERT_TRUE(session.quiet());
  session.signIn("bob");
  service->close();
  EXPECT_FALSE(page->items());
  EXPECT_TRUE(shows(QStringLiteral("Sign in again to open your Dropbox.")));
  EXPECT_FALSE(dropbox.showsDot());
  EXPECT_FALSE(calendar.showsDot());
  EXPECT_FALSE(calendar.findChild<QWidget*>(QStringLiteral("temple-calendar-update"))->isVisibleTo(&calendar));
  const int lists = session.count("list");
  page->load();
  clock.advance(OrvoSocialInboxPage::kPollMicros);
  ASSERT_TRUE(session.quiet());
  EXPECT_EQ(session.count("list"), lists) << "every action refuses";
}

// Opened without an account, or with one already gone, the page says why it stays empty instead
// of showing a blank list, and its refresh says it again; nothing is asked of the backend.
TEST_F(SocialInboxTest, OpenedWithoutACurrentAccountThePageSaysWhyItIsEmpty) {
  const QString sentence = QStringLiteral("Dropbox could not be opened. Sign in and try again.");
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "the account's service already closed" : "no account");
    if (closed) service->close();
    const int lists = session.count("list");
    show(closed ? service.get() : nullptr);
    EXPECT_TRUE(shows(sentence));
    EXPECT_FALSE(page->items());
    // Clear of the frame's edge, which has no inner space of its own.
    auto* line = page->findChild<OrvoText*>(QStringLiteral("qnm-inbox-message"));
    auto* frame = page->findChild<OrvoTamberloModuleFrame*>();
    ASSERT_TRUE(line && frame);
    EXPECT_GE(line->mapTo(frame, QPoint(0, 0)).x(), 16);
    EXPECT_GE(line->mapTo(frame, QPoint(0, 0)).y(), 16);
    press(page->findChild<OrvoButton*>(QStringLiteral("qnm-inbox-refresh")));
    EXPECT_TRUE(shows(sentence));
    ASSERT_TRUE(session.quiet());
    EXPECT_EQ(session.count("list"), lists);
  }
}

TEST_F(SocialInboxTest, PageAndLabelsDueTogetherMakeOneRequest) {
  const QString item = addItem({{"kind", "chat"}, {"body", "seen already"}});
  social.member(session.alice).unseen.insert(item, false);
  open();
  OrvoSocialInboxLabel dropbox(service.get(), &clock);
  OrvoCalendarUpdateLabel calendar(service.get(), &clock);
  ASSERT_TRUE(session.quiet());
  // Hold the next answer so the three polls meet while it runs.
  auto gate = std::make_shared<TestGate>();
  social.faults[QStringLiteral("list")] = {.hold = gate, .times = 1};
  const int lists = session.count("list");
  clock.advance(OrvoSocialInboxPage::kPollMicros);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return session.count("list") == lists + 1; }));
  gate->release();
  ASSERT_TRUE(session.quiet());
  EXPECT_EQ(session.count("list"), lists + 1);
}

}  // namespace
