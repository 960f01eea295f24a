// The community's document-store client against the loopback document store: reads, the
// identifier rule, conversations, membership under concurrent joins, posts, account changes and
// the shared bubble groups (reads with older members, merges by transaction or by versions).
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_network.h"
#include "app/community/orvo_online_service.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_wait.h"

using orvo::test::DocumentStoreServer;
using orvo::test::firestoreTimestampValue;


namespace {

// Members are declared in the order they depend on each other: the service keeps pointers to the
// network and the clock, and the network options are built from the store. C++ destroys them in
// reverse, so the service goes first and the clock last. Moving a member up or down changes both
// orders.
class OnlineServiceTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  DocumentStoreServer store{clock};
  OrvoNetwork network{OrvoNetworkOptions{store.clientSslConfiguration()}};
  QString signedIn = QStringLiteral("alice");

  // The account is read through the pointer whenever the service asks for it, so a test can switch
  // accounts under a live service by assigning to the string. The string must therefore outlive
  // the service made here. The token lambda is a coroutine without captures, so it has no closure
  // state that could go out of scope before it finishes.
  std::unique_ptr<OrvoOnlineService> serviceFor(QString* uid) {
    OrvoOnlineOptions options;
    options.documentsRoot = store.documentsRoot();
    options.client = &network;
    options.clock = &clock;
    return std::make_unique<OrvoOnlineService>([]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); },
                                               [uid]() -> std::optional<QString> { return *uid; }, options);
  }
  // This initializer runs after those of `signedIn`, `network`, `store` and `clock`, all of which
  // `serviceFor` uses; it has to stay below them.
  std::unique_ptr<OrvoOnlineService> service = serviceFor(&signedIn);

  // Runs the task to its end and turns the outcome into text that can be compared in one line.
  // Only OrvoOnlineFailure is caught, so an exception of another type still escapes and fails the
  // test.
  template <typename T>
  QString failure(QCoro::Task<T>&& task) {
    try {
      orvo::test::waitFor(std::move(task));
    } catch (const OrvoOnlineFailure& error) {
      return error.message();
    }
    // A marker rather than an empty string, so that a call which unexpectedly succeeds shows up
    // clearly in the mismatch.
    return QStringLiteral("succeeded");
  }

  // Writes straight into the store, past the service. The time is in microseconds from
  // 2026-01-01T00:00:00Z, so second 12 adds 12,000,000 and gives 00:00:12; messages with a higher
  // second are newer.
  void putMessage(const QString& chat, const QString& id, qint64 second, OrvoJson extra = OrvoJson::object()) {
    OrvoJson fields = {{"text", ("text " + id).toStdString()},
                       {"senderId", "bob"},
                       {"timestamp", firestoreTimestampValue(1767225600000000 + second * 1000000)}};
    // Applied last so that `extra` can replace a default as well as add a field: {"text",
    // "edited"} overrides the generated text.
    for (const auto& [key, value] : extra.items()) fields[key] = value;
    store.put(QStringLiteral("chats/") + chat + QStringLiteral("/messages/") + id, fields);
  }
};

TEST_F(OnlineServiceTest, ProfilesDecodeAndMissingDocuments) {
  // The three lookups treat a missing document differently: one's own profile reads as an empty
  // object, another member's is a failure, and `profileIfPresent` gives the empty object for
  // another member too.
  EXPECT_EQ(orvo::test::waitFor(service->profile()), OrvoJson::object()) << "own profile never saved";
  EXPECT_EQ(failure(service->profile(QStringLiteral("bob"))), "Quenmar could not confirm this request.");
  EXPECT_EQ(orvo::test::waitFor(service->profileIfPresent(QStringLiteral("bob"))), OrvoJson::object());

  // One field for each kind of value the decoder has to handle here: text, whole number, fraction,
  // list, timestamp and null. The explicit null has to come back as a null.
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"}, {"points", 12}, {"ratio", 0.5}, {"zezedIds", {"a", "b"}},
                                          {"at", firestoreTimestampValue(1767225600000000)}, {"none", nullptr}});
  const OrvoJson bob = orvo::test::waitFor(service->profile(QStringLiteral("bob")));
  // `_id` and `_updateTime` are not among the stored fields; the client adds them to the decoded
  // object from the document itself.
  EXPECT_EQ(bob["_id"], "bob");
  EXPECT_EQ(bob["points"], 12);
  EXPECT_EQ(bob["ratio"], 0.5);
  EXPECT_EQ(bob["zezedIds"], (OrvoJson{"a", "b"}));
  EXPECT_EQ(bob["at"], "2026-01-01T00:00:00.000000Z");
  EXPECT_TRUE(bob["none"].is_null());
  EXPECT_TRUE(bob["_updateTime"].is_string());
  // The last request is the read of bob's profile just above, and its header carries the text that
  // the fixture's token callback returned.
  const QString header = QString::fromUtf8(store.requests().last().header("authorization"));
  EXPECT_EQ(header, "Bearer token");

  // The arguments are about, display name, handle and temple name, in that order. The last three
  // are trimmed, while the about text keeps its outer blanks.
  orvo::test::waitFor(service->saveProfile(QStringLiteral(" about "), QStringLiteral(" Alice "), QStringLiteral(" al "), QStringLiteral(" T ")));
  const OrvoJson saved = orvo::test::waitFor(service->profile());
  EXPECT_EQ(saved["displayName"], "Alice");
  EXPECT_EQ(saved["aboutMe"], " about ");
  EXPECT_EQ(saved["handle"], "al");
  EXPECT_EQ(saved["templeName"], "T");
  EXPECT_TRUE(saved["updatedAt"].is_string()) << "the store's request time";
  // A name made only of blanks is empty once trimmed, so it is refused in the same way as no name.
  EXPECT_EQ(failure(service->saveProfile({}, QStringLiteral("  "), {})), "Enter a display name.");
}

TEST_F(OnlineServiceTest, TheStoresTextForNonFiniteDoublesReadsAsDoubles) {
  // These fields are written in the store's typed form, with the number as text, instead of as
  // plain JSON values. That way the client has to turn the text into a double itself, also for a
  // value inside a list.
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"},
                                          {"up", {{"doubleValue", "Infinity"}}},
                                          {"down", {{"doubleValue", "-Infinity"}}},
                                          {"none", {{"doubleValue", "NaN"}}},
                                          {"half", {{"doubleValue", "0.5"}}},
                                          {"listed", {{"arrayValue", {{"values", OrvoJson::array({{{"doubleValue", "NaN"}}})}}}}}});
  const OrvoJson bob = orvo::test::waitFor(service->profile(QStringLiteral("bob")));
  // The type is asserted before the value is taken, because `get<double>()` throws on a value that
  // is not a number and would hide which type came back.
  ASSERT_TRUE(bob["up"].is_number_float()) << bob["up"].dump();
  EXPECT_EQ(bob["up"].get<double>(), std::numeric_limits<double>::infinity());
  ASSERT_TRUE(bob["down"].is_number_float());
  EXPECT_EQ(bob["down"].get<double>(), -std::numeric_limits<double>::infinity());
  ASSERT_TRUE(bob["none"].is_number_float()) << "NaN is a double, not an absent value";
  // NaN compares unequal to itself, so an equality check could not pass here; `isnan` is the only
  // usable test.
  EXPECT_TRUE(std::isnan(bob["none"].get<double>()));
  EXPECT_EQ(bob["half"], 0.5);
  ASSERT_TRUE(bob["listed"][0].is_number_float());
  EXPECT_TRUE(std::isnan(bob["listed"][0].get<double>()));
  // Text that is no number makes the whole read fail. The client does not drop the field or put a
  // zero in its place.
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"}, {"bad", {{"doubleValue", "lots"}}}});
  EXPECT_EQ(failure(service->profile(QStringLiteral("bob"))), "Online value is unavailable.");
}

TEST_F(OnlineServiceTest, IdentifiersAndDestinationsAreRefusedBeforeAnyRequest) {
  // Each call is a coroutine lambda that uses its captures through its closure, so the closures
  // have to live until the task ends; keeping them in this array ensures that. Two inputs look
  // long enough but are not: "@ab" is two characters without its sign, and "ab\n" reaches three
  // only by counting the line feed.
  const struct {
    const char* name;
    std::function<QCoro::Task<void>()> call;
    const char* sentence;
  } cases[] = {
      {"129 characters", [&]() -> QCoro::Task<void> { co_await service->conversation(QString(129, u'a')); }, "Invalid Online identifier."},
      {"leading dot", [&]() -> QCoro::Task<void> { co_await service->conversation(QStringLiteral(".a")); }, "Invalid Online identifier."},
      {"dot-dot", [&]() -> QCoro::Task<void> { co_await service->profile(QStringLiteral("..")); }, "Invalid Online identifier."},
      {"slash", [&]() -> QCoro::Task<void> { co_await service->profile(QStringLiteral("a/b")); }, "Invalid Online identifier."},
      {"three segments", [&]() -> QCoro::Task<void> { co_await service->postMessage(QStringLiteral("rooms/a/b"), QStringLiteral("hi")); }, "Invalid Online destination."},
      {"other collection", [&]() -> QCoro::Task<void> { co_await service->messages(QStringLiteral("users/a")); }, "Invalid Online destination."},
      {"blank post", [&]() -> QCoro::Task<void> { co_await service->postMessage(QStringLiteral("rooms/a"), QStringLiteral("   ")); }, "Enter a message before sending."},
      {"short user name", [&]() -> QCoro::Task<void> { co_await service->addZezed(QStringLiteral("@ab")); }, "Username must be 3–30 letters, numbers, dots, underscores or hyphens."},
      {"user name ending in a dot", [&]() -> QCoro::Task<void> { co_await service->addZezed(QStringLiteral("abc.")); }, "Username must be 3–30 letters, numbers, dots, underscores or hyphens."},
      {"user name with a final line feed", [&]() -> QCoro::Task<void> { co_await service->addZezed(QStringLiteral("ab\n")); }, "Username must be 3–30 letters, numbers, dots, underscores or hyphens."},
      {"self", [&]() -> QCoro::Task<void> { co_await service->beginConversationByUid(QStringLiteral("alice")); }, "Choose another member."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.call()), QString::fromUtf8(c.sentence)) << c.name;
  // The count covers the whole table, so a single case that reached the store before being refused
  // would fail here.
  EXPECT_EQ(store.requests().size(), 0);
}

TEST_F(OnlineServiceTest, ZezedsAndPrivateConversations) {
  store.put(QStringLiteral("users/alice"), {{"displayName", "Alice"}});
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"}});
  store.put(QStringLiteral("usernames/bob.b"), {{"uid", "bob"}});
  // A user name entry that exists but names no account, for the failure that differs from an entry
  // which is absent.
  store.put(QStringLiteral("usernames/nouid"), {{"name", "x"}});
  // The typed name is trimmed, loses its leading @ and is lowered, so "  @Bob.B " finds the entry
  // `bob.b`. Its uid leads to the profile that is returned.
  EXPECT_EQ(orvo::test::waitFor(service->addZezed(QStringLiteral("  @Bob.B ")))["_id"], "bob");
  // The same member is added a second time by another route. The list must stay at one entry, so
  // the addition cannot be a plain append.
  orvo::test::waitFor(service->addZezedByUid(QStringLiteral("bob")));
  EXPECT_EQ(orvo::test::waitFor(service->profile())["zezedIds"], (OrvoJson{"bob"})) << "added once";
  // Both names fail, with different sentences: `nouid` has an entry without a uid, whereas
  // `nobody` has no entry and gives the general failure of a missing document.
  EXPECT_EQ(failure(service->addZezed(QStringLiteral("nouid"))), "This username could not be found.");
  EXPECT_EQ(failure(service->addZezed(QStringLiteral("nobody"))), "Quenmar could not confirm this request.");

  const OrvoJson chat = orvo::test::waitFor(service->beginConversationByUid(QStringLiteral("bob")));
  const QString id = QString::fromStdString(chat["_id"].get<std::string>());
  // The id of a new conversation is made of 20 lowercase hexadecimal digits, which also meets the
  // identifier rule that later calls apply to it.
  EXPECT_EQ(id.size(), 20);
  EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{20}"))).match(id).hasMatch());
  EXPECT_EQ(chat["participants"], (OrvoJson{"alice", "bob"}));
  EXPECT_EQ(chat["type"], "private");
  EXPECT_TRUE(chat["lastMessageTime"].is_string());
  // Taken before the conversation is begun again, this time by user name. An equal id together
  // with an unchanged commit count shows that the existing conversation was found and not
  // rewritten.
  const int commits = store.commits();
  EXPECT_EQ(orvo::test::waitFor(service->beginConversation(QStringLiteral("bob.b")))["_id"], chat["_id"]) << "found, not made again";
  EXPECT_EQ(store.commits(), commits);
  EXPECT_EQ(orvo::test::waitFor(service->conversation(id))["_id"], chat["_id"]);

  // One post has two effects that are checked in turn: a new message with trimmed text, already
  // seen by its sender, and a new last message and sender on the conversation document.
  orvo::test::waitFor(service->postMessage(QStringLiteral("chats/") + id, QStringLiteral("  hello  ")));
  const QList<OrvoJson> messages = orvo::test::waitFor(service->messages(QStringLiteral("chats/") + id));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages[0]["text"], "hello");
  EXPECT_EQ(messages[0]["senderId"], "alice");
  EXPECT_EQ(messages[0]["seenBy"], (OrvoJson{"alice"}));
  EXPECT_EQ(messages[0]["isPrayer"], false);
  EXPECT_TRUE(messages[0]["imageUrl"].is_null());
  // The conversation is read again because `chat` is a copy from before the post.
  const OrvoJson updated = orvo::test::waitFor(service->conversation(id));
  EXPECT_EQ(updated["lastMessage"], "hello");
  EXPECT_EQ(updated["lastMessageSender"], "alice");

  // Two ways of being unusable as a private conversation: `group` includes alice but has three
  // participants in spite of its type, and `others` has two participants but not alice.
  store.put(QStringLiteral("chats/group"), {{"participants", {"alice", "bob", "carol"}}, {"type", "private"}});
  store.put(QStringLiteral("chats/others"), {{"participants", {"bob", "carol"}}, {"type", "private"}});
  EXPECT_EQ(failure(service->conversation(QStringLiteral("group"))), "This private conversation is unavailable.");
  EXPECT_EQ(failure(service->conversation(QStringLiteral("others"))), "This account is not a conversation participant.");
  const QList<OrvoJson> recent = orvo::test::waitFor(service->recentChats());
  // The new conversation and `group` are listed, since alice takes part in both; `others` is left
  // out. `group` has no time of a last message and comes second.
  ASSERT_EQ(recent.size(), 2);
  EXPECT_EQ(recent[0]["_id"], chat["_id"]) << "newest message first";
}

TEST_F(OnlineServiceTest, ConcurrentJoinsAndMembership) {
  // The rooms differ in one respect each. `public_room` lacks `isPublic`, `closed` is not active,
  // and `nocount` has neither a participant list nor a count.
  store.put(QStringLiteral("rooms/r1"), {{"name", "R"}, {"isActive", true}, {"isPublic", true}, {"participants", OrvoJson::array()},
                                         {"participantCount", 0}});
  store.put(QStringLiteral("rooms/public_room"), {{"isActive", true}});
  store.put(QStringLiteral("rooms/closed"), {{"isActive", false}, {"isPublic", true}});
  store.put(QStringLiteral("rooms/nocount"), {{"isActive", true}, {"isPublic", true}});
  // Declared before the service that reads it, so it is destroyed after it. Both services share
  // one store, network and clock and differ only in the account.
  QString bobUid = QStringLiteral("bob");
  auto bob = serviceFor(&bobUid);

  // Both read the room before either commits: the second commit is refused on its updateTime.
  QString first;
  QString second;
  // The failure is caught inside the coroutine and kept as text, so that each of two overlapping
  // joins reports its own outcome. The lambda has no captures; what it needs comes in as
  // parameters that refer to variables outliving both tasks.
  auto join = [](OrvoOnlineService& s, QString* outcome) -> QCoro::Task<void> {
    try {
      co_await s.setMembership(QStringLiteral("r1"), true);
      *outcome = QStringLiteral("succeeded");
    } catch (const OrvoOnlineFailure& error) {
      *outcome = error.message();
    }
  };
  // Delayed replies hold both joins at their first read. Without the delay the first could finish
  // before the second had read the room, and both would succeed.
  store.latencyMs = 50;
  // A task starts running when it is created, so both joins are under way before either is waited
  // for.
  auto a = join(*service, &first);
  auto b = join(*bob, &second);
  orvo::test::waitFor(std::move(a));
  orvo::test::waitFor(std::move(b));
  store.latencyMs = 0;
  QStringList outcomes{first, second};
  // Either account may win the race. Sorting makes the comparison independent of that, with the
  // refusal before "succeeded" because a capital letter sorts before a small one.
  outcomes.sort();
  EXPECT_EQ(outcomes, (QStringList{"Quenmar could not confirm this request.", "succeeded"}));
  // The three are `r1`, `public_room` and `nocount`. A room without `isPublic` still counts as
  // public; only `closed` drops out.
  EXPECT_EQ(orvo::test::waitFor(service->activeRooms()).size(), 3) << "public and active only";

  OrvoJson room = orvo::test::waitFor(service->activeRooms()).last();
  ASSERT_EQ(room["_id"], "r1");
  EXPECT_EQ(room["participantCount"], 1);
  // The refused join is not repeated by the service, so the caller tries again. The second attempt
  // reads the room as the winner left it and succeeds, after which both are members and the count
  // is 2.
  const QString loser = first == "succeeded" ? QStringLiteral("bob") : QStringLiteral("alice");
  EXPECT_EQ(room["participants"], (OrvoJson{(first == "succeeded" ? "alice" : "bob")}));
  (loser == "bob" ? orvo::test::waitFor(bob->setMembership(QStringLiteral("r1"), true))
                  : orvo::test::waitFor(service->setMembership(QStringLiteral("r1"), true)));
  // Alice is a member by now whichever account won the race, so joining again must leave the
  // commit count as it is.
  const int commits = store.commits();
  orvo::test::waitFor(service->setMembership(QStringLiteral("r1"), true));
  EXPECT_EQ(store.commits(), commits) << "already a member: nothing written";
  orvo::test::waitFor(service->setMembership(QStringLiteral("r1"), false));
  orvo::test::waitFor(service->setMembership(QStringLiteral("nocount"), true));
  // Joining a room that keeps no count must not create one; a count started here could disagree
  // with the real number of members.
  EXPECT_FALSE(store.find(QStringLiteral("rooms/nocount"))->fields.contains("participantCount"));
  // The count went from 0 to 1 with the winner, to 2 with the retry, and back to 1 when alice
  // left.
  EXPECT_EQ(orvo::test::firestorePlain(store.find(QStringLiteral("rooms/r1"))->fields["participantCount"]), 1);
  EXPECT_EQ(failure(service->setMembership(QStringLiteral("closed"), true)), "This public room is unavailable.");
  // Alice has not joined this room, and the post still goes through and updates the room's last
  // message.
  orvo::test::waitFor(service->postMessage(QStringLiteral("rooms/public_room"), QStringLiteral("hi all")));
  EXPECT_EQ(orvo::test::firestorePlain(store.find(QStringLiteral("rooms/public_room"))->fields["lastMessage"]), "hi all");
}

TEST_F(OnlineServiceTest, RepliesAndAccountChanges) {
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"}});
  // Three kinds of bad reply to the same read follow, each for a single request. A 500 gives the
  // general sentence, a 403 the one about access, and a body that breaks off in the middle of its
  // JSON the one about not completing.
  store.setFault(QStringLiteral("users/bob"), {{.status = 500, .times = 1}});
  EXPECT_EQ(failure(service->profile(QStringLiteral("bob"))), "Quenmar could not confirm this request.");
  store.setFault(QStringLiteral("users/bob"), {{.status = 403, .times = 1}});
  EXPECT_EQ(failure(service->profile(QStringLiteral("bob"))), "This account cannot access this Online request.");
  store.setFault(QStringLiteral("users/bob"), {{.rawBody = QByteArray("{\"name\": 5"), .times = 1}});
  EXPECT_EQ(failure(service->profile(QStringLiteral("bob"))), "Quenmar could not complete this request.");
  // The reply has status 200 but lists no write results. The service must not take the status
  // alone as proof that the profile was saved.
  store.setOperation(QStringLiteral("commit"), [](const DocumentStoreServer::OperationRequest&) {
    return orvo::test::TestResponse::json(200, R"({"commitTime":"2026-01-01T00:00:00Z","writeResults":[]})");
  });
  EXPECT_EQ(failure(service->saveProfile({}, QStringLiteral("A"), {})), "Write not confirmed. Refresh before trying again.");

  // The reply comes after another account signed in: the result is not handed over.
  store.latencyMs = 100;
  auto read = service->profile(QStringLiteral("bob"));
  ASSERT_TRUE(orvo::test::waitUntil([&]() { return store.requests().size() == 4; }));
  // The running service sees the change at once because it reads the account through a pointer to
  // this string.
  signedIn = QStringLiteral("carol");
  EXPECT_EQ(failure(std::move(read)), "Account changed. Open Quenmar again.");
  // The account callback now returns a present but empty id, which has to count as signed out just
  // like no id.
  signedIn.clear();
  EXPECT_EQ(failure(service->profile()), "Sign in to use Quenmar.");
  // Signing in again first makes sure that the next failure comes from closing the service and not
  // from the missing account.
  signedIn = QStringLiteral("alice");
  service->close();
  EXPECT_EQ(failure(service->profile()), "Online service is closed.");
}

TEST_F(OnlineServiceTest, ReplyWaitIsBoundedOnTheClock) {
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"}});
  store.setFault(QStringLiteral("users/bob"), {{.stall = true}});
  auto read = service->profile(QStringLiteral("bob"));
  // The reply limit runs on the fake clock, so its timer has to be pending before the clock moves.
  // Advancing earlier would leave the later timer waiting for time that does not come.
  ASSERT_TRUE(orvo::test::waitUntil([&]() { return store.requests().size() == 1 && clock.pendingTimers() > 0; }));
  clock.advanceSeconds(16);
  EXPECT_EQ(failure(std::move(read)), "Quenmar could not complete this request.");
}

// Adds one conversation that is longer than the page of newest messages, so that groups can reach
// members outside that page.
class BubbleStoreTest : public OnlineServiceTest {
 protected:
  void SetUp() override {
    store.put(QStringLiteral("chats/c1"), {{"participants", {"alice", "bob"}}, {"type", "private"}});
    // Ids run from m00 to m54, padded to two digits, with one second between messages: i = 5 gives
    // m05 at second 5. Order by id and order by time are therefore the same.
    for (int i = 0; i < 55; ++i) putMessage(QStringLiteral("c1"), QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), i);
  }
  // Changes only the groups: the stored typed fields are turned back into plain values, the groups
  // are set, and the whole document is written again with its other fields kept.
  void group(const OrvoJson& groups) {
    OrvoJson fields = orvo::test::firestorePlainFields(store.find(QStringLiteral("chats/c1"))->fields);
    fields["bubbleGroups"] = groups;
    store.put(QStringLiteral("chats/c1"), fields);
  }
  // Counts reads of single messages by the slash after `messages`. Loading the newest page is not
  // counted, as the zero after the first snapshot shows.
  int messageReads() {
    int n = 0;
    for (const auto& request : store.requests()) n += request.path.contains(QStringLiteral("/messages/")) ? 1 : 0;
    return n;
  }
};

TEST_F(BubbleStoreTest, SnapshotHydratesOlderMembersAndCachesThem) {
  const OrvoOnlineBubbleSnapshot plain = orvo::test::waitFor(service->conversationBubbles(QStringLiteral("c1")));
  // Of the 55 messages the newest 50 are m05 to m54, listed oldest first.
  ASSERT_EQ(plain.messages.size(), 50);
  EXPECT_EQ(plain.messages.first()["_id"], "m05");
  EXPECT_EQ(plain.messages.first()["_bubbleMergeable"], true);
  EXPECT_EQ(messageReads(), 0);

  // A group rooted at m01 (older than the newest 50) that reaches m10, and a deleted member.
  group({{{"root", "m01"}, {"ids", {"m01", "m10"}}}, {{"root", "m02"}, {"ids", {"m02", "gone", "m11"}}}});
  // Replaces m12 with a prayer at the same second, so its place in the page is unchanged and only
  // its mergeability differs.
  putMessage(QStringLiteral("c1"), QStringLiteral("m12"), 12, {{"isPrayer", true}});
  const OrvoOnlineBubbleSnapshot snapshot = orvo::test::waitFor(service->conversationBubbles(QStringLiteral("c1")));
  // m01, m02 and `gone` are outside the page and each cost one read; m10 and m11 are already in
  // it.
  EXPECT_EQ(messageReads(), 3);
  ASSERT_EQ(snapshot.messages.size(), 51) << "m01 joins; m02's group is incomplete";
  EXPECT_EQ(snapshot.messages.first()["_id"], "m01");
  // m02 was found and is available by id, yet it stays out of the list because its group still
  // lacks `gone`.
  EXPECT_TRUE(snapshot.messagesById.contains("m02"));
  EXPECT_EQ(snapshot.messagesById["m12"]["_bubbleMergeable"], false);

  orvo::test::waitFor(service->conversationBubbles(QStringLiteral("c1")));
  EXPECT_EQ(messageReads(), 3) << "members cached; the missing one is not asked for within 60 s";
  clock.advanceSeconds(60);
  orvo::test::waitFor(service->conversationBubbles(QStringLiteral("c1")));
  // After 60 seconds all three are asked for again, 3 + 3 = 6, so the found members expire as well
  // as the missing one.
  EXPECT_EQ(messageReads(), 6);

  // Two reads started together share one set of requests.
  const qsizetype before = store.requests().size();
  // Both are started before either is waited for, which is what lets the second join the first.
  auto one = service->conversationBubbles(QStringLiteral("c1"));
  auto two = service->conversationBubbles(QStringLiteral("c1"));
  EXPECT_EQ(orvo::test::waitFor(std::move(one)).messages.size(), orvo::test::waitFor(std::move(two)).messages.size());
  // The clock has not moved since the last snapshot, so the older members come from the cache, and
  // two requests serve both callers.
  EXPECT_EQ(store.requests().size() - before, 2);
}

TEST_F(BubbleStoreTest, MergesByTransactionAndByVersionsAfterARefusal) {
  // The second message id is the target: m51 is merged into m50, which becomes the root and stands
  // first in the group.
  orvo::test::waitFor(service->changeBubbles(QStringLiteral("c1"), QStringLiteral("m51"), QStringLiteral("m50")));
  EXPECT_EQ(orvo::test::firestorePlain(store.find(QStringLiteral("chats/c1"))->fields["bubbleGroups"]),
            (OrvoJson{{{"root", "m50"}, {"ids", {"m50", "m51"}}}}));
  EXPECT_EQ(store.count(QStringLiteral(":beginTransaction")), 1);
  EXPECT_EQ(failure(service->changeBubbles(QStringLiteral("c1"), QStringLiteral("m50"), QStringLiteral("m50"))),
            "Refresh before merging these bubbles.");
  // Merging a bubble with itself is refused only after the transaction has begun, so the
  // transaction has to be given up explicitly.
  EXPECT_EQ(store.count(QStringLiteral(":rollback")), 1);

  // An image message is not a text bubble. The commit count is noted afterwards to show that its
  // refusal writes nothing.
  putMessage(QStringLiteral("c1"), QStringLiteral("pic"), 53, {{"imageUrl", "https://x/y.png"}});
  const int commits = store.commits();
  EXPECT_EQ(failure(service->changeBubbles(QStringLiteral("c1"), QStringLiteral("pic"), QStringLiteral("m50"))),
            "Only original text bubbles can be merged.");
  EXPECT_EQ(store.commits(), commits);

  // Transactions refused: the versioned commit, which a concurrent edit makes fail as a whole.
  store.refuseTransactions = true;
  // The fallback has to give the same kind of result as a transaction, here extending the group
  // that already exists.
  orvo::test::waitFor(service->changeBubbles(QStringLiteral("c1"), QStringLiteral("m52"), QStringLiteral("m50")));
  EXPECT_EQ(orvo::test::firestorePlain(store.find(QStringLiteral("chats/c1"))->fields["bubbleGroups"]),
            (OrvoJson{{{"root", "m50"}, {"ids", {"m50", "m51", "m52"}}}}));
  // Stands in for a concurrent edit: as the commit arrives, the handler changes m51, already a
  // member of the group, and answers that a precondition failed.
  store.setOperation(QStringLiteral("commit"), [this](const DocumentStoreServer::OperationRequest&) {
    putMessage(QStringLiteral("c1"), QStringLiteral("m51"), 51, {{"text", "edited"}});
    return DocumentStoreServer::error(400, QStringLiteral("FAILED_PRECONDITION"));
  });
  EXPECT_EQ(failure(service->changeBubbles(QStringLiteral("c1"), QStringLiteral("m53"), QStringLiteral("m50"))),
            "Quenmar could not confirm this request.");
  // The group still has m50, m51 and m52, so no part of the refused merge of m53 was stored.
  EXPECT_EQ(orvo::test::firestorePlain(store.find(QStringLiteral("chats/c1"))->fields["bubbleGroups"])[0]["ids"].size(), 3u);
}

}  // namespace
