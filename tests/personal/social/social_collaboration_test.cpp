// The collaboration service over loopback TLS: the real account controller signs in to the
// identity stand-in and calls the social functions as the bound account.
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtTest/QSignalSpy>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/personal/social/orvo_social_collaboration_scope.h"
#include "tests/support/orvo_social_session.h"

using Json = nlohmann::ordered_json;
using orvo::test::FakeSocialBackend;
using orvo::test::TestGate;

namespace {

// Drives a collaboration service bound to alice against a fake backend whose replies a test can
// replace, delay or turn into errors. A test prepares the fake's data, calls connect() while the
// intended account is signed in, then starts tasks and checks both the service's state and the
// operations the backend counted. Where overlap matters, a gate holds a reply until the test has
// changed something else. The key and scope tests at the end use no session.
class SocialCollaborationTest : public ::testing::Test {
 protected:
  // Must stay the first member: the references below are initialised from it, in declaration
  // order.
  orvo::test::SocialSession session;
  FakeSocialBackend& social = session.social;
  const QString& alice = session.alice;
  const QString& bob = session.bob;

  void signIn(const char* username) { session.signIn(username); }
  std::unique_ptr<OrvoSocialCollaboration> connect() { return session.connect(); }
  int count(const char* operation) const { return session.count(operation); }

  // Runs the task to its end and turns the outcome into text, so one comparison covers both
  // refusal and success. Only OrvoError is caught; another exception type leaves the helper and
  // fails the test.
  template <typename T>
  static QString failure(QCoro::Task<T>&& task) {
    try {
      orvo::test::waitFor(std::move(task));
    } catch (const OrvoError& error) {
      return error.message();
    }
    // Tests that don't care about the exact wording compare against this word with EXPECT_NE.
    return QStringLiteral("succeeded");
  }
};

TEST_F(SocialCollaborationTest, BindingFollowsTheSignedInAccount) {
  auto service = connect();
  EXPECT_EQ(service->ownerUid(), alice);
  EXPECT_TRUE(service->isCurrent());
  EXPECT_TRUE(service->canOpenConversation());
  social.member(alice).friends = {{bob, QStringLiteral("Bob")}};
  EXPECT_EQ(orvo::test::waitFor(service->calendar({{"operation", "friends"}}))["friends"][0]["name"], "Bob");

  // Another account signs in: everything is refused, before any call goes out.
  signIn("bob");
  EXPECT_FALSE(service->isCurrent());
  // Taken after bob's sign-in, so the comparison below counts only what the three refused calls
  // might have sent.
  const int calls = social.operations.size();
  EXPECT_EQ(failure(service->calendar({{"operation", "settings"}})), "Sign in again to use Quenmar.");
  EXPECT_EQ(failure(service->refreshInbox()), "Sign in again to use Quenmar.");
  EXPECT_EQ(failure(service->openConversation(nullptr, QStringLiteral("chat"))), "Sign in again to use Quenmar.");
  EXPECT_EQ(social.operations.size(), calls);

  // Made while nobody is signed in: never bound, even though both uids are "none".
  auto signedOut = std::make_unique<OrvoSocialCollaboration>(
      [](QString, Json) -> QCoro::Task<Json> { co_return Json::object(); },
      [](QWidget*, QString) -> QCoro::Task<void> { co_return; }, []() { return std::optional<QString>(); });
  EXPECT_FALSE(signedOut->ownerUid().has_value());
  EXPECT_FALSE(signedOut->isCurrent());

  // Closed while the owner is still signed in.
  signIn("alice");
  // The same service that was refused under bob works again once alice is back: being current
  // depends on who is signed in now. close() is different, since it ends the service even though
  // its owner is still signed in.
  EXPECT_TRUE(service->isCurrent());
  service->close();
  EXPECT_FALSE(service->isCurrent());
}

TEST_F(SocialCollaborationTest, AnAccountSwitchDuringACallRefusesTheReply) {
  auto service = connect();
  auto gate = std::make_shared<TestGate>();
  social.faults[QStringLiteral("settings")] = {.hold = gate};
  auto pending = service->calendar({{"operation", "settings"}});
  // The request must have reached the backend before the account changes. Otherwise the call could
  // be refused before sending, with the same sentence, and the check on the late reply would prove
  // nothing.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return count("settings") == 1; }));
  signIn("bob");
  gate->release();
  EXPECT_EQ(failure(std::move(pending)), "Sign in again to use Quenmar.");
}

TEST_F(SocialCollaborationTest, RefreshesShareOneListCall) {
  // Three items with two per page: the first page holds m2 and m1 and leaves a cursor, and the
  // next page holds m0.
  social.pageSize = 2;
  for (int i = 0; i < 3; ++i) social.addInboxItem(alice, {{"id", "m" + std::to_string(i)}, {"kind", "prayer"}, {"body", "hi"}});
  auto service = connect();
  QSignalSpy changed(service.get(), &OrvoSocialCollaboration::changed);
  auto gate = std::make_shared<TestGate>();
  // Holds one list reply only, so the second refresh surely starts while the first is running; the
  // later list calls in this test are not delayed.
  social.faults[QStringLiteral("list")] = {.hold = gate, .times = 1};
  auto first = service->refreshInbox();
  auto second = service->refreshInbox();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return count("list") == 1; }));
  gate->release();
  orvo::test::waitFor(std::move(first));
  orvo::test::waitFor(std::move(second));
  // Checked after both tasks have ended, so a second request sent late would be counted too.
  EXPECT_EQ(count("list"), 1);
  EXPECT_EQ(changed.count(), 1) << "listeners are told once per refresh";
  ASSERT_EQ(service->items().size(), 2);
  EXPECT_EQ(service->items()[0]["id"], "m2") << "backend order";
  EXPECT_TRUE(service->hasUnread());
  ASSERT_TRUE(service->nextCursor().is_object());

  // The next page, by the cursor as received; no state changes.
  const Json page = orvo::test::waitFor(service->inboxPage(service->nextCursor()));
  EXPECT_EQ(page["items"][0]["id"], "m0");
  // Still m2 and m1: the older page goes to the caller and is not added to the service's own
  // items.
  EXPECT_EQ(service->items().size(), 2);

  orvo::test::waitFor(service->refreshInbox());
  // One call shared by the two refreshes, one for the older page and one for this refresh make
  // three.
  EXPECT_EQ(count("list"), 3) << "a refresh after the first ended makes a new call";

  orvo::test::waitFor(service->markSeen({QStringLiteral("m0"), QStringLiteral("m1"), QStringLiteral("m2")}));
  // Marking is followed by a fresh list, in that order, so the unread flag checked next reflects
  // the marks just stored.
  EXPECT_EQ(social.operations.mid(social.operations.size() - 2), (QStringList{"seen", "list"}));
  EXPECT_FALSE(service->hasUnread());
}

TEST_F(SocialCollaborationTest, ARespondDuringARefreshKeepsTheCalendarBadge) {
  const QString id = social.addRequest({.ownerUid = alice, .fromUid = bob, .fromName = QStringLiteral("Bob"),
                                        .day = QStringLiteral("2026-03-07"), .slot = 2,
                                        .title = QStringLiteral("Lunch"), .time = QStringLiteral("12:00")});
  auto service = connect();
  auto gate = std::make_shared<TestGate>();
  social.faults[QStringLiteral("list")] = {.hold = gate, .times = 1};
  auto refreshing = service->refreshInbox();  // answered "no calendar updates", held back
  // Responding before the list call has arrived would lose the overlap: the held reply has to be
  // older than the accepted answer.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return count("list") == 1; }));

  const Json reply = orvo::test::waitFor(
      service->calendar({{"operation", "respond"}, {"requestId", id.toStdString()}, {"response", "accepted"}}));
  EXPECT_EQ(reply["status"], "accepted");
  EXPECT_TRUE(service->hasCalendarUpdates()) << "lit at once";
  // Slots are keyed by text, so slot 2 of the request is found under "2".
  const Json slot = social.member(alice).days.value(QStringLiteral("2026-03-07")).slots["2"];
  EXPECT_EQ(slot["sourceRequestId"], id.toStdString());
  EXPECT_EQ(slot["fromName"], "Bob");

  gate->release();
  orvo::test::waitFor(std::move(refreshing));
  EXPECT_TRUE(service->hasCalendarUpdates()) << "the older refresh does not clear it";

  // seenUpdates: a reply that is not a flag changes nothing; a flag clears the badge.
  social.faults[QStringLiteral("seenUpdates")] = {.result = Json{{"hasCalendarUpdates", "no"}}, .times = 1};
  orvo::test::waitFor(service->calendar({{"operation", "seenUpdates"}, {"month", "2026-03"}, {"version", 0}}));
  EXPECT_TRUE(service->hasCalendarUpdates());
  orvo::test::waitFor(service->calendar({{"operation", "seenUpdates"}, {"month", "2026-03"}, {"version", 1}}));
  EXPECT_FALSE(service->hasCalendarUpdates());
}

TEST_F(SocialCollaborationTest, ABadInboxPageChangesNothing) {
  // One item per page and two items give a starting state of item b, a cursor and unread set.
  // Every part of it would visibly change if a bad reply were applied even partly.
  social.pageSize = 1;
  social.addInboxItem(alice, {{"id", "a"}, {"kind", "chat"}});
  social.addInboxItem(alice, {{"id", "b"}, {"kind", "chat"}});
  auto service = connect();
  orvo::test::waitFor(service->refreshInbox());
  const Json cursor = service->nextCursor();
  ASSERT_TRUE(cursor.is_object());
  QSignalSpy changed(service.get(), &OrvoSocialCollaboration::changed);

  const struct {
    const char* name;
    Json result;
  } cases[] = {
      {"items not a list", {{"items", "x"}, {"nextCursor", {{"token", "z"}}}, {"hasUnread", false}}},
      {"an item not a map", {{"items", Json::array({Json{{"id", "c"}}, 5})}, {"nextCursor", nullptr}, {"hasUnread", false}}},
      {"not a map", Json::array()},
  };
  // The first two replies carry a different cursor and hasUnread false beside the broken items, so
  // storing fields before checking the whole reply would show here. In the second, the valid item
  // c must not be kept just because only its neighbour, 5, is wrong.
  for (const auto& c : cases) {
    social.faults[QStringLiteral("list")] = {.result = c.result, .times = 1};
    EXPECT_EQ(failure(service->refreshInbox()), "Quenmar returned an incomplete response.") << c.name;
    EXPECT_EQ(service->nextCursor(), cursor) << c.name;
    ASSERT_EQ(service->items().size(), 1) << c.name;
    EXPECT_EQ(service->items()[0]["id"], "b") << c.name;
    EXPECT_TRUE(service->hasUnread()) << c.name;
  }
  EXPECT_EQ(changed.count(), 0);

  social.faults[QStringLiteral("list")] = {.status = QStringLiteral("UNAVAILABLE"), .times = 1};
  EXPECT_NE(failure(service->refreshInbox()), "succeeded");
  orvo::test::waitFor(service->refreshInbox());
  // The one signal comes from the successful refresh; neither the malformed replies nor the
  // UNAVAILABLE error told listeners anything.
  EXPECT_EQ(changed.count(), 1) << "a failed refresh leaves the slot free for the next";
}

TEST_F(SocialCollaborationTest, ConversationIdsAreCheckedBeforeOpening) {
  auto service = connect();
  // One letter and 127 dots make 128 characters, the longest id accepted; the first refused case
  // has 129. Dots are allowed after the first character, while ".chat" is refused.
  const QString longest = QStringLiteral("a") + QString(127, u'.');
  EXPECT_EQ(failure(service->openConversation(nullptr, longest)), "succeeded");
  const struct {
    const char* name;
    QString id;
  } refused[] = {
      {"129 characters", QStringLiteral("a") + QString(128, u'b')},
      {"empty", QString()},
      {"leading dot", QStringLiteral(".chat")},
      {"slash", QStringLiteral("a/b")},
      {"non-ASCII letter", QStringLiteral("caf\u00e9")},
      {"trailing newline", QStringLiteral("chat\n")},
  };
  // The trailing newline case matters because a pattern ending in $ also matches just before a
  // final newline; the check has to cover the whole string.
  for (const auto& c : refused) {
    EXPECT_EQ(failure(service->openConversation(nullptr, c.id)), "This conversation could not be opened.") << c.name;
  }
  // Only the accepted id reached the opener, so the refusals happen before it is called.
  EXPECT_EQ(session.opened, QStringList{longest});
}

TEST_F(SocialCollaborationTest, SendCarriesAFreshMessageId) {
  auto service = connect();
  orvo::test::waitFor(service->send(QStringLiteral("chat-1"), QStringLiteral("Pray for me"), true));
  orvo::test::waitFor(service->send(QStringLiteral("chat-1"), QStringLiteral("hello"), false));
  ASSERT_EQ(social.sentMessages.size(), 2);
  const Json& sent = social.sentMessages[0];
  EXPECT_EQ(sent["uid"], alice.toStdString());
  EXPECT_EQ(sent["chatId"], "chat-1");
  EXPECT_EQ(sent["text"], "Pray for me");
  EXPECT_EQ(sent["isPrayer"], true);
  EXPECT_EQ(social.sentMessages[1]["isPrayer"], false);
  // Two sends to the same chat must not share an id, even from the same service.
  EXPECT_NE(sent["messageId"], social.sentMessages[1]["messageId"]);

  // A bare string is valid JSON but not an object, so the send counts as failed although the
  // backend answered without an error.
  social.faults[QStringLiteral("send")] = {.result = Json("sent"), .times = 1};
  EXPECT_EQ(failure(service->send(QStringLiteral("chat-1"), QStringLiteral("x"), false)),
            "Quenmar returned an incomplete response.");
  social.faults[QStringLiteral("send")] = {.status = QStringLiteral("PERMISSION_DENIED"), .times = 1};
  EXPECT_NE(failure(service->send(QStringLiteral("chat-1"), QStringLiteral("x"), false)), "succeeded");
}

TEST_F(SocialCollaborationTest, CloseEmptiesAndRefusesForGood) {
  social.addInboxItem(alice, {{"id", "a"}, {"kind", "chat"}});
  // Together with the inbox item this gives close() an item and a lit calendar badge to clear.
  social.member(alice).calendarUpdates = true;
  auto service = connect();
  orvo::test::waitFor(service->refreshInbox());
  EXPECT_TRUE(service->hasCalendarUpdates());
  QSignalSpy changed(service.get(), &OrvoSocialCollaboration::changed);
  service->close();
  service->close();
  // The second close() is harmless and silent: listeners hear of the change once.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(service->items().isEmpty());
  EXPECT_FALSE(service->hasUnread());
  EXPECT_FALSE(service->hasCalendarUpdates());
  const int lists = count("list");
  EXPECT_EQ(failure(service->refreshInbox()), "Sign in again to use Quenmar.");
  // Alice is still signed in here, so the refusal comes from close() alone, and no request is
  // sent.
  EXPECT_EQ(count("list"), lists);
}

TEST(SocialCollaborationKeys, DateKeysAndRequestIds) {
  EXPECT_EQ(OrvoSocialCollaboration::dateKey(QDate(2026, 3, 7)), "2026-03-07");
  // Year 987 is padded to four digits, giving "0987-11-05"; without the padding, text order and
  // date order of the keys would differ.
  EXPECT_EQ(OrvoSocialCollaboration::dateKey(QDate(987, 11, 5)), "0987-11-05");
  EXPECT_EQ(OrvoSocialCollaboration::monthKey(QDate(987, 11, 5)), "0987-11");
  // Exactly 48 lower-case hex digits; \A and \z also rule out a trailing newline.
  const QRegularExpression hex(QStringLiteral("\\A[0-9a-f]{48}\\z"));
  QSet<QString> seen;
  for (int i = 0; i < 50; ++i) {
    const QString id = OrvoSocialCollaboration::newRequestId();
    EXPECT_TRUE(hex.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
  }
  // The set drops duplicates, so 50 entries mean that no id was repeated.
  EXPECT_EQ(seen.size(), 50);
}

TEST(SocialCollaborationScope, FindsTheNearestServiceAndTellsOnlyOfAnother) {
  const auto make = []() {
    return std::make_unique<OrvoSocialCollaboration>(
        [](QString, Json) -> QCoro::Task<Json> { co_return Json::object(); },
        [](QWidget*, QString) -> QCoro::Task<void> { co_return; },
        []() { return std::optional<QString>(QStringLiteral("u")); });
  };
  auto one = make();
  auto two = make();
  OrvoSocialCollaborationScope outer(one.get());
  auto* inner = new OrvoSocialCollaborationScope(two.get());
  outer.setChild(inner);
  auto* leaf = new QWidget;
  inner->setChild(leaf);
  // The leaf lies under both scopes; the inner one, holding two, wins over the outer one, holding
  // one.
  EXPECT_EQ(OrvoSocialCollaborationScope::maybeOf(leaf), two.get());
  QWidget alone;
  EXPECT_EQ(OrvoSocialCollaborationScope::maybeOf(&alone), nullptr);

  QSignalSpy changed(inner, &OrvoScopeWidget::changed);
  // Setting the service it already has is no change, so dependents are not told.
  inner->setService(two.get());
  EXPECT_EQ(changed.count(), 0);
  inner->setService(one.get());
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(OrvoSocialCollaborationScope::maybeOf(leaf), one.get());
  // By now both scopes were given this service, so neither can supply another. The lookup must
  // give null, not a dangling pointer.
  one.reset();
  EXPECT_EQ(OrvoSocialCollaborationScope::maybeOf(leaf), nullptr) << "a deleted service is none";
}

}  // namespace
