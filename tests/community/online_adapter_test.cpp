// The community adapter over the real document-store client against the loopback document store,
// with a collaboration service whose cloud calls are recorded: the hub's records from the initial
// load, message conversion and mergeability, the bubble snapshot, sends, the prayer share's
// refusals, missing and wrongly typed documents, and the account guard.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/orvo_online_service.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::test::DocumentStoreServer;
using orvo::test::firestoreTimestampValue;

namespace {

// One sentence covers each refusal of the account guard: the account changed, nobody was signed in
// at construction, the adapter was closed, or it was destroyed.
const QString kChanged = QStringLiteral("Quenmar account changed. Reopen the community.");

// One cloud call as the collaboration service made it. The calls are kept in order, so sent[0] is
// the first.
struct SentCall {
  QString function;
  OrvoJson data;
};

// The network client, the online service and the adapter are the real ones; the token, the cloud
// calls and the airdrop dialog are replaced by lambdas. Members are built in declaration order and
// destroyed in reverse, so the services and the adapter go before the network and clock they point
// to.
class OnlineAdapterTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  DocumentStoreServer store{clock};
  // Needs the store's TLS configuration to reach the loopback server, so it must be declared after
  // the store.
  OrvoNetwork network{OrvoNetworkOptions{store.clientSslConfiguration()}};
  // Read anew through the uid lambda whenever a service asks, so a test switches accounts by
  // assigning here, without rebuilding anything. An empty value means signed out.
  std::optional<QString> signedIn = QStringLiteral("alice");
  QList<SentCall> sent;
  std::shared_ptr<OrvoOnlineService> service;
  std::shared_ptr<OrvoSocialCollaboration> collaboration;
  std::unique_ptr<OrvoOnlineAdapter> online;
  // Shared ownership lets a test keep this record longer than the adapter that made it.
  std::shared_ptr<OrvoSocialAdapter> hub;

  void SetUp() override { connect(); }

  // As the home shell does for the signed-in account.
  void connect() {
    // May be called again within a test: it replaces the services, the adapter and the hub, while
    // the stored documents, the recorded calls and signedIn stay as they are.
    OrvoOnlineOptions options;
    options.documentsRoot = store.documentsRoot();
    options.client = &network;
    options.clock = &clock;
    // All three objects get this same lambda, so they can't disagree about who is signed in.
    const auto uid = [this]() { return signedIn; };
    service = std::make_shared<OrvoOnlineService>([]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); },
                                                  uid, options);
    // The call is recorded and answered with an empty map, so a send is judged by what went out
    // and no conversation changes as its result.
    collaboration = std::make_shared<OrvoSocialCollaboration>(
        [this](QString name, OrvoJson data) -> QCoro::Task<OrvoJson> {
          sent.append({name, data});
          co_return OrvoJson::object();
        },
        [](QWidget*, QString) -> QCoro::Task<void> { co_return; }, uid);
    online = std::make_unique<OrvoOnlineAdapter>(
        service, collaboration,
        [](QWidget*, OrvoConversationSummary summary) -> QCoro::Task<std::optional<bool>> {
          co_return summary.peerUid.has_value();
        },
        uid);
    hub = online->socialAdapter();
  }

  template <typename T>
  static QString failure(QCoro::Task<T>&& task) {
    return orvo::test::failureOf(std::move(task));
  }

  int reads(const QString& path) const { return store.count(path); }

  // `second` counts from a fixed base in microseconds: second 3 gives 1767225603000000. Different
  // seconds give the messages a definite order. The given fields override the defaults, and a null
  // override is stored as null rather than removing the field.
  void putMessage(const QString& parent, const QString& id, qint64 second, OrvoJson fields) {
    OrvoJson all = {{"text", "hello"}, {"senderId", "bob"}, {"timestamp", firestoreTimestampValue(1767225600000000 + second * 1000000)}};
    for (const auto& [key, value] : fields.items()) all[key] = value;
    store.put(parent + QStringLiteral("/messages/") + id, all);
  }

  void putCommunity() {
    // Mixes usable and unusable values: a padded name, an empty state, fractions, text where a
    // number belongs, and a contact list with one id twice and a number in it.
    store.put(QStringLiteral("users/alice"),
              {{"displayName", " Alice "}, {"handle", "al"}, {"aboutMe", "Hi"}, {"city", "Oslo"}, {"state", ""},
               {"country", "Norway"}, {"ringCount", 3}, {"altarLevel", 2.9}, {"points", "many"}, {"rewardLevel", -1.5},
               {"zezedIds", {"bob", "carol", "bob", 7}}});
    store.put(QStringLiteral("users/bob"), {{"displayName", "  "}, {"name", "Bobby"}, {"isOnline", true}});
    store.put(QStringLiteral("users/dan"), {{"handle", "dd"}});
    // carol has no users document: a deleted account.
    store.put(QStringLiteral("rooms/world"), {{"isActive", true}, {"isPublic", true}, {"name", "World"},
                                              {"participants", {"alice", "bob"}}, {"participantCount", 2},
                                              {"type", "public_auto_thread"}, {"topic_name", "Prayer"}});
    store.put(QStringLiteral("rooms/quiet"), {{"isActive", true}, {"isPublic", true}});
    // The four chats are one second apart, from pair (latest) down to gone (earliest), and the
    // expected list follows that order.
    store.put(QStringLiteral("chats/pair"), {{"participants", {"alice", "bob"}}, {"type", "private"}, {"lastMessage", "hi"},
                                             {"lastMessageTime", firestoreTimestampValue(1767225603000000)}});
    store.put(QStringLiteral("chats/group"), {{"participants", {"alice", "bob", "dan"}}, {"type", "private"},
                                              {"lastMessageTime", firestoreTimestampValue(1767225602000000)}});
    store.put(QStringLiteral("chats/self"), {{"participants", {"alice", "alice"}}, {"type", "private"}, {"lastMessage", nullptr},
                                             {"lastMessageTime", firestoreTimestampValue(1767225601000000)}});
    store.put(QStringLiteral("chats/gone"), {{"participants", {"alice", "carol"}}, {"type", "private"},
                                             {"lastMessageTime", firestoreTimestampValue(1767225600000000)}});
  }
};

TEST_F(OnlineAdapterTest, InitialLoadMakesTheHubRecords) {
  putCommunity();
  const OrvoSocialInitialData data = orvo::test::waitFor(hub->loadInitialData());

  const OrvoSocialProfile& me = data.profile;
  // The stored " Alice " is trimmed.
  EXPECT_EQ(me.name, "Alice");
  EXPECT_EQ(me.handle, "al");
  EXPECT_EQ(me.aboutMe, "Hi");
  // Built from city, state and country; the empty state is left out together with its comma.
  EXPECT_EQ(me.location, "Oslo, Norway");
  EXPECT_EQ(me.ringCount, 3);
  EXPECT_EQ(me.altarLevel, 2) << "cut toward zero";
  EXPECT_EQ(me.points, std::nullopt) << "not a number";
  // Cut toward zero like the altar level: -1.5 gives -1, where rounding down would give -2.
  EXPECT_EQ(me.rewardLevel, -1);

  // In Zaviv Uvor order, a repeated id twice; a deleted member falls back to the name rule.
  ASSERT_EQ(data.contacts.size(), 3);
  // The display name of bob is blank, so the name rule moves on to the `name` field.
  EXPECT_EQ(data.contacts[0], (OrvoContact{"bob", "Bobby", "", "", true, false}));
  EXPECT_EQ(data.contacts[1], (OrvoContact{"carol", "Community member", "", "", false, false}));
  // The repeated bob is kept as a second contact, while the number 7 in the list is passed over;
  // four stored values make three contacts.
  EXPECT_EQ(data.contacts[2], data.contacts[0]);

  ASSERT_EQ(data.conversations.size(), 4);
  // A peer is set just when exactly one other member remains after leaving out the signed-in
  // account.
  EXPECT_EQ(data.conversations[0], (OrvoConversationSummary{"pair", "Bobby", "hi", QString("bob")}));
  // The title joins the names of the other members. The document of dan has nothing but a handle,
  // so "dd" serves as the name.
  EXPECT_EQ(data.conversations[1], (OrvoConversationSummary{"group", "Bobby, dd", "", std::nullopt})) << "three members";
  // With alice as the sole member, listed twice, no other name is left: the title is empty and
  // there is no peer. The null last message reads as empty text.
  EXPECT_EQ(data.conversations[2], (OrvoConversationSummary{"self", "", "", std::nullopt})) << "the member twice";
  EXPECT_EQ(data.conversations[3], (OrvoConversationSummary{"gone", "Community member", "", QString("carol")}));

  ASSERT_EQ(data.rooms.size(), 2);
  // The order of the rooms is not part of the expectation, so each is looked up by its id.
  const OrvoPublicRoom& quiet = data.rooms[0].id == "quiet" ? data.rooms[0] : data.rooms[1];
  const OrvoPublicRoom& world = data.rooms[0].id == "world" ? data.rooms[0] : data.rooms[1];
  EXPECT_EQ(world, (OrvoPublicRoom{"world", "World", "Shared Quenmar conversation", "forum_outlined", "Prayer", 2, true, false, false}));
  // The quiet room stores just its two flags; the name falls back to a general one and the missing
  // count to zero.
  EXPECT_EQ(quiet.name, "Community room");
  EXPECT_EQ(quiet.participantCount, 0);
  EXPECT_FALSE(quiet.isTrending);
  // Joined means that the room's participants contain the signed-in account; the quiet room has no
  // such list.
  EXPECT_EQ(data.joinedRoomIds, QSet<QString>{"world"});

  // Each member read once (the own document is the load's own read); the next load starts afresh.
  EXPECT_EQ(reads("users/bob"), 1);
  // A missing document is remembered too: carol is needed for a contact and for a conversation,
  // yet is asked for once.
  EXPECT_EQ(reads("users/carol"), 1);
  EXPECT_EQ(reads("users/alice"), 1);
  orvo::test::waitFor(hub->loadInitialData());
  EXPECT_EQ(reads("users/bob"), 2) << "the member cache is cleared at each initial load";
}

TEST_F(OnlineAdapterTest, NonFiniteCountsAreNoWholeNumbersAndTheLoadGoesOn) {
  putCommunity();
  // The numbers are given in the store's typed form, where non-finite doubles are written as text.
  // Converting such a value to an integer is undefined in C++, so it has to be ruled out before
  // the cast; the finite 4.5 in the same form still becomes 4.
  store.put(QStringLiteral("users/alice"), {{"displayName", "Alice"},
                                            {"ringCount", {{"doubleValue", "Infinity"}}},
                                            {"altarLevel", {{"doubleValue", "-Infinity"}}},
                                            {"points", {{"doubleValue", "NaN"}}},
                                            {"rewardLevel", {{"doubleValue", "4.5"}}}});
  const OrvoSocialInitialData data = orvo::test::waitFor(hub->loadInitialData());
  EXPECT_EQ(data.profile.name, "Alice");
  EXPECT_EQ(data.profile.ringCount, std::nullopt);
  EXPECT_EQ(data.profile.altarLevel, std::nullopt);
  EXPECT_EQ(data.profile.points, std::nullopt);
  EXPECT_EQ(data.profile.rewardLevel, 4);
}

TEST_F(OnlineAdapterTest, MembersAreWarmedFourAtATime) {
  OrvoJson zezeds = OrvoJson::array();
  for (int i = 0; i < 10; ++i) {
    const QString uid = QStringLiteral("m%1").arg(i);
    zezeds.push_back(uid.toStdString());
    store.put(QStringLiteral("users/") + uid, {{"displayName", uid.toStdString()}});
  }
  store.put(QStringLiteral("users/alice"), {{"zezedIds", zezeds}});
  // Counts requests for m0 to m9 and leaves out the read of alice's own document, which comes
  // first.
  const auto memberReads = [this]() {
    int n = 0;
    for (const auto& request : store.requests()) n += request.path.contains(QStringLiteral("/users/m")) ? 1 : 0;
    return n;
  };
  // Each answer takes half a second: four reads go out together, the fifth only after them.
  store.latencyMs = 500;
  // The task starts running when it is created, so the reads proceed while the waits below turn
  // the event loop.
  auto loading = hub->loadInitialData();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return memberReads() >= 1; }));
  // Started after the first member read is seen, so the half second for alice's own document is
  // not measured.
  QElapsedTimer group;
  group.start();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return memberReads() >= 4; }));
  // With 500 ms per answer, reads made one after the other could not reach four within 300 ms.
  EXPECT_LT(group.elapsed(), 300) << "the first four together";
  // At most 300 ms have passed since the first read, and 150 more make 450, still below the 500 ms
  // of the first answer. A fifth read seen now would have been sent too early.
  QTest::qWait(150);  // time for a wrong fifth read
  EXPECT_EQ(memberReads(), 4);
  const OrvoSocialInitialData data = orvo::test::waitFor(std::move(loading));
  // Lets the load finish, which shows that the remaining six members are read as well and that the
  // contacts keep the stored order.
  ASSERT_EQ(data.contacts.size(), 10);
  EXPECT_EQ(data.contacts[9].name, "m9");
  EXPECT_EQ(memberReads(), 10);
}

TEST_F(OnlineAdapterTest, MessagesAreConvertedWithTheirMergeability) {
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"}});
  store.put(QStringLiteral("chats/c1"), {{"participants", {"alice", "bob"}}, {"type", "private"}});
  // Each case overrides fields of a plain message from bob and lists the expected result. Text
  // from a known sender can be merged; an image, a haptic pattern, a prayer, a gift, an EMOJI:
  // text, blank text or an explicit false rules it out. Null or false markers, as in "nulls",
  // count as absent.
  const struct {
    const char* id;
    OrvoJson fields;
    const char* sender;
    bool mine;
    bool prayer;
    bool mergeable;
  } cases[] = {
      {"plain", OrvoJson::object(), "Bob", false, false, true},
      {"mine", {{"senderId", "alice"}}, "You", true, false, true},
      {"anonymous", {{"senderId", nullptr}}, "Community member", false, false, false},
      {"image", {{"imageUrl", "https://x/y.png"}}, "Bob", false, false, false},
      {"haptic", {{"hapticPattern", "tap"}}, "Bob", false, false, false},
      {"prayer", {{"isPrayer", true}}, "Bob", false, true, false},
      {"gift", {{"isAirdrop", true}}, "Bob", false, false, false},
      {"emoji", {{"text", "EMOJI:a|b"}}, "Bob", false, false, false},
      {"blank", {{"text", "  "}}, "Bob", false, false, false},
      {"nulls", {{"imageUrl", nullptr}, {"isPrayer", false}}, "Bob", false, false, true},
      {"flagged", {{"_bubbleMergeable", false}}, "Bob", false, false, false},
  };
  qint64 second = 0;
  // Rising seconds make the messages come back in table order, oldest first, so the loop below can
  // pair them by index.
  for (const auto& c : cases) putMessage(QStringLiteral("chats/c1"), QString::fromLatin1(c.id), ++second, c.fields);
  const QList<OrvoSocialMessage> messages = orvo::test::waitFor(hub->conversationMessages(QStringLiteral("c1")));
  // Stops the test on a wrong size, since the loop indexes the messages by the table's length.
  ASSERT_EQ(messages.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const OrvoSocialMessage& message = messages[qsizetype(i)];
    EXPECT_EQ(message.id, QString::fromLatin1(c.id));
    EXPECT_EQ(message.senderName, QString::fromLatin1(c.sender)) << c.id;
    EXPECT_EQ(message.isMine, c.mine) << c.id;
    EXPECT_EQ(message.isPrayer, c.prayer) << c.id;
    EXPECT_EQ(message.isMergeable, c.mergeable) << c.id;
    EXPECT_TRUE(message.detail.isEmpty());
  }
  EXPECT_EQ(messages[0].senderId, "bob");
  // A null sender stays absent instead of becoming empty text, while the name shown falls back to
  // the general one.
  EXPECT_EQ(messages[2].senderId, std::nullopt);
  // Nine of the eleven messages are from bob, but his profile is fetched once.
  EXPECT_EQ(reads("users/bob"), 1);

  // Room messages: the same conversion over the room's newest messages.
  store.put(QStringLiteral("rooms/world"), {{"isActive", true}, {"isPublic", true}});
  putMessage(QStringLiteral("rooms/world"), QStringLiteral("r1"), 1, {{"senderId", "dan"}});
  const QList<OrvoSocialMessage> room = orvo::test::waitFor(hub->roomMessages(QStringLiteral("world")));
  ASSERT_EQ(room.size(), 1);
  EXPECT_EQ(room[0].senderName, "Community member") << "dan has no profile";
}

TEST_F(OnlineAdapterTest, BubbleSnapshotCarriesHydratedOlderMembersAsRecords) {
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"}});
  store.put(QStringLiteral("chats/c1"), {{"participants", {"alice", "bob"}}, {"type", "private"},
                                         {"bubbleGroups", {{{"root", "m00"}, {"ids", {"m00", "m55"}}}}}});
  // The ids run from m00 to m55, one second apart, padded to two digits. The newest 50 are m06 to
  // m55, so the group's root m00 lies outside them and has to be fetched separately: 50 and 1 make
  // 51.
  for (int i = 0; i < 56; ++i) {
    putMessage(QStringLiteral("chats/c1"), QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), i,
               i == 54 ? OrvoJson{{"isPrayer", true}} : OrvoJson::object());
  }
  const OrvoSocialBubbleSnapshot snapshot = orvo::test::waitFor(hub->conversationBubbles(QStringLiteral("c1")));
  ASSERT_EQ(snapshot.messages.size(), 51) << "the newest 50 and the older root";
  // The older root is put in its place by time, ahead of the newest 50, and gets its sender's name
  // like the others.
  EXPECT_EQ(snapshot.messages.first().id, "m00");
  EXPECT_EQ(snapshot.messages.first().senderName, "Bob");
  EXPECT_TRUE(snapshot.messagesById.contains("m00"));
  EXPECT_TRUE(snapshot.messagesById.value("m55").isMergeable);
  // m54 was stored as a prayer, so the record in the map carries the same mergeability as one in a
  // message list.
  EXPECT_FALSE(snapshot.messagesById.value("m54").isMergeable);
  // group() returns a pointer that may be null, so the test stops here rather than dereference it
  // below.
  ASSERT_NE(snapshot.bubbleGroups.group("m00"), nullptr);
  EXPECT_EQ(*snapshot.bubbleGroups.group("m00"), (QStringList{"m00", "m55"}));

  orvo::test::waitFor(hub->mergeBubbles(QStringLiteral("c1"), QStringLiteral("m53"), QStringLiteral("m00")));
  const OrvoSocialBubbleSnapshot merged = orvo::test::waitFor(hub->conversationBubbles(QStringLiteral("c1")));
  // The merged message goes to the end of the group: m53 follows m55 although it is older. The
  // order is that of merging, not of time.
  EXPECT_EQ(*merged.bubbleGroups.group("m00"), (QStringList{"m00", "m55", "m53"}));
}

TEST_F(OnlineAdapterTest, SendsPostsMembershipAndProfiles) {
  putCommunity();
  const OrvoSocialActionResult sentMessage =
      orvo::test::waitFor(hub->sendConversationMessage(OrvoConversationDraft{"pair", "Hello", false}));
  EXPECT_EQ(sentMessage.message, "Message sent.");
  EXPECT_TRUE(sentMessage.ok);
  // A conversation message leaves through a cloud call, and the check below finds no document
  // written by the client.
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].function, "sendOrvoSocialMessage");
  EXPECT_EQ(sent[0].data["chatId"], "pair");
  EXPECT_EQ(sent[0].data["text"], "Hello");
  EXPECT_EQ(sent[0].data["isPrayer"], false);
  EXPECT_EQ(store.collection(QStringLiteral("chats/pair/messages")).size(), 0) << "no document write for a conversation";

  // A room post takes the other way: it is written directly as a document under the room.
  EXPECT_EQ(orvo::test::waitFor(hub->postRoomMessage(OrvoRoomDraft{"world", "Peace"})).message, "Posted to Quenmar.");
  ASSERT_EQ(store.collection(QStringLiteral("rooms/world/messages")).size(), 1);
  // The quiet room has no participants list yet, and joining still succeeds.
  EXPECT_EQ(orvo::test::waitFor(hub->setMembership(QStringLiteral("quiet"), true)).message, "Joined room.");
  EXPECT_EQ(orvo::test::waitFor(hub->setMembership(QStringLiteral("world"), false)).message, "Left room.");
  // Leaving takes out alice alone; bob stays in the list.
  EXPECT_EQ(orvo::test::firestorePlain(store.find(QStringLiteral("rooms/world"))->fields["participants"]), (OrvoJson{"bob"}));

  EXPECT_EQ(orvo::test::waitFor(hub->loadConversation(QStringLiteral("pair"))).peerUid, "bob");
  // Three members means no single peer, so the group can't be opened as a private conversation.
  EXPECT_EQ(failure(hub->loadConversation(QStringLiteral("group"))), "This private conversation is unavailable.");
  // The existing conversation with bob is found and returned instead of a second one being made.
  EXPECT_EQ(orvo::test::waitFor(hub->beginConversationByUid(QStringLiteral("bob"))).id, "pair");
  // The document of dan has just a handle, which serves as the name too; with no online flag he
  // counts as offline.
  const OrvoContact dan = orvo::test::waitFor(hub->addZezedByUid(QStringLiteral("dan")));
  EXPECT_EQ(dan.id, "dan");
  EXPECT_EQ(dan.name, "dd");
  EXPECT_EQ(dan.handle, "dd");
  EXPECT_FALSE(dan.isOnline);
  EXPECT_EQ(orvo::test::waitFor(hub->openAirdrop(nullptr, OrvoConversationSummary{"pair", "Bobby", "", QString("bob")})), true);
  EXPECT_EQ(hub->backendLabel, "Firebase");
  EXPECT_EQ(hub->collaboration, collaboration.get());

  // The friend page's profile needs the document; names elsewhere do not.
  EXPECT_EQ(orvo::test::waitFor(hub->loadProfile(QStringLiteral("bob"))).name, "Bobby");
  // Opening a profile needs the document, so carol fails here, while the contact list shows her
  // under the general name.
  EXPECT_EQ(failure(hub->loadProfile(QStringLiteral("carol"))), "Quenmar could not confirm this request.");

  // Starts from the loaded profile, so that saving changes the four text fields and carries the
  // numbers along.
  const OrvoSocialProfile edited = orvo::test::waitFor(hub->loadProfile(QStringLiteral("alice"))).copyWith("About", "Ally", "ally", "Here");
  EXPECT_EQ(edited.ringCount, 3) << "copyWith keeps the numbers";
  EXPECT_EQ(orvo::test::waitFor(hub->saveProfile(edited)).message, "Shared profile saved.");
  const OrvoJson stats = orvo::test::waitFor(online->loadPersonalStats());
  EXPECT_EQ(stats["displayName"], "Ally");
  EXPECT_EQ(stats["aboutMe"], "About");
  // The edited location "Here" is not stored: the shown location is put together from city, state
  // and country and has no field of its own.
  EXPECT_FALSE(stats.contains("location"));

  orvo::test::waitFor(online->savePersonalProfile(QStringLiteral("Al"), QStringLiteral("Temple"), QStringLiteral("al"), QStringLiteral("x")));
  EXPECT_EQ(orvo::test::waitFor(online->loadPersonalStats())["templeName"], "Temple");
  // The commit count is taken first, so that the equal count afterwards shows the blank name was
  // refused without a write.
  const int commits = store.commits();
  EXPECT_EQ(failure(online->savePersonalProfile(QStringLiteral(" "), {}, {}, {})), "Enter a display name.");
  EXPECT_EQ(store.commits(), commits);
}

TEST_F(OnlineAdapterTest, PrayerShareGoesOnlyToAZezedsPrivateConversation) {
  putCommunity();
  store.put(QStringLiteral("users/erin"), {{"displayName", "Erin"}});
  // A profile is not enough: erin has a document but is not among alice's zezedIds. "Private"
  // matches no id in that list and is refused the same way.
  EXPECT_EQ(failure(hub->sharePrayer(OrvoPrayerDraft{"Pray", "erin"})), "Choose a Zezed before sharing this prayer.");
  EXPECT_EQ(failure(hub->sharePrayer(OrvoPrayerDraft{"Pray", "Private"})), "Choose a Zezed before sharing this prayer.");
  // The refusal comes before any effect: no cloud call, and still the four chats of putCommunity.
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(store.collection(QStringLiteral("chats")).size(), 4) << "no conversation made";

  EXPECT_EQ(orvo::test::waitFor(hub->sharePrayer(OrvoPrayerDraft{"Pray for us", "bob"})).message, "Prayer sent.");
  ASSERT_EQ(sent.size(), 1);
  // The existing conversation with bob is used again; the prayer flag is what sets this call apart
  // from an ordinary send.
  EXPECT_EQ(sent[0].data["chatId"], "pair");
  EXPECT_EQ(sent[0].data["text"], "Pray for us");
  EXPECT_EQ(sent[0].data["isPrayer"], true);

  // A Zezed without a conversation yet gets one, made private for the two.
  store.put(QStringLiteral("users/alice"), {{"zezedIds", {"erin"}}});
  orvo::test::waitFor(hub->sharePrayer(OrvoPrayerDraft{"Amen", "erin"}));
  ASSERT_EQ(sent.size(), 2);
  // The id of the new conversation is not known beforehand, so it is taken from the recorded call
  // and used to find the document.
  const QString made = QString::fromStdString(sent[1].data["chatId"].get<std::string>());
  EXPECT_EQ(orvo::test::firestorePlain(store.find(QStringLiteral("chats/") + made)->fields["participants"]),
            (OrvoJson{"alice", "erin"}));
}

TEST_F(OnlineAdapterTest, WronglyTypedDocumentsFailTheOperation) {
  putCommunity();
  // A room's participant count is read strictly: text or a fraction fails the whole load. The
  // profile's numbers are lenient instead, where text gives no value and 2.9 gives 2.
  store.put(QStringLiteral("rooms/quiet"), {{"isActive", true}, {"isPublic", true}, {"participantCount", "3"}});
  EXPECT_EQ(failure(hub->loadInitialData()), "Quenmar could not complete this request.");
  store.put(QStringLiteral("rooms/quiet"), {{"isActive", true}, {"isPublic", true}, {"participantCount", 1.5}});
  EXPECT_EQ(failure(hub->loadInitialData()), "Quenmar could not complete this request.");
  store.put(QStringLiteral("rooms/quiet"), {{"isActive", true}, {"isPublic", true}});
  // The room was made valid again in the line above, so this failure can come just from bob's
  // handle.
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"}, {"handle", 5}});
  EXPECT_EQ(failure(hub->loadInitialData()), "Quenmar could not complete this request.") << "a contact's handle";
  store.put(QStringLiteral("users/bob"), {{"displayName", "Bob"}});
  // 1e300 is finite but far outside a 64-bit integer. 9007199254740993 is one more than 2 to the
  // 53rd, which a double can't hold exactly, so getting it back unchanged shows that the integer
  // did not pass through a double.
  store.put(QStringLiteral("users/alice"), {{"displayName", "Alice"}, {"altarLevel", 1e300}, {"points", 9007199254740993}});
  const OrvoSocialProfile profile = orvo::test::waitFor(hub->loadInitialData()).profile;
  EXPECT_EQ(profile.altarLevel, std::nullopt) << "beyond a 64-bit count";
  EXPECT_EQ(profile.points, 9007199254740993);
}

TEST_F(OnlineAdapterTest, TheAccountGuardRefusesForGood) {
  putCommunity();
  using Operation = std::function<QCoro::Task<void>()>;
  // Returns functions rather than tasks, because a task starts as soon as it is made; each
  // operation must begin when its check runs.
  const auto everyOperation = [this]() {
    const std::shared_ptr<OrvoSocialAdapter> h = hub;
    // A plain pointer, so the list may be used just while the adapter exists. That is why the last
    // check, after the adapter is destroyed, calls the kept record directly.
    OrvoOnlineAdapter* o = online.get();
    // Arguments are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    return QList<std::pair<const char*, Operation>>{
        {"load", [h]() -> QCoro::Task<void> { co_await h->loadInitialData(); }},
        {"profile", [h]() -> QCoro::Task<void> {
           const QString uid = QStringLiteral("bob");
           co_await h->loadProfile(uid);
         }},
        {"room", [h]() -> QCoro::Task<void> {
           const QString room = QStringLiteral("world");
           co_await h->roomMessages(room);
         }},
        {"send", [h]() -> QCoro::Task<void> {
           const OrvoConversationDraft draft{"pair", "x", false};
           co_await h->sendConversationMessage(draft);
         }},
        {"post", [h]() -> QCoro::Task<void> {
           const OrvoRoomDraft draft{"world", "x"};
           co_await h->postRoomMessage(draft);
         }},
        {"airdrop", [h]() -> QCoro::Task<void> {
           const OrvoConversationSummary summary;
           co_await h->openAirdrop(nullptr, summary);
         }},
        {"stats", [o]() -> QCoro::Task<void> { co_await o->loadPersonalStats(); }},
    };
  };
  const auto allRefused = [&](const char* when) {
    // Equal counts before and after show that the guard refuses before a request goes out, not
    // merely when the reply is read.
    const qsizetype before = store.requests().size();
    // The captures live in the function objects, not in the running tasks. The list stays alive
    // for the whole loop, and failure() waits for each task, so a task never outlives what it
    // captured.
    for (const auto& [name, call] : everyOperation()) EXPECT_EQ(failure(call()), kChanged) << when << ": " << name;
    EXPECT_EQ(store.requests().size(), before) << when;
    EXPECT_TRUE(sent.isEmpty()) << when;
  };

  // A reply that arrives after another account signed in is refused.
  store.latencyMs = 50;
  // The delay leaves time to switch accounts while the request is under way.
  auto pending = hub->loadInitialData();
  // Waits until the read has reached the store, so the switch falls between request and reply; an
  // earlier switch would test just the check at the start.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return reads("users/alice") == 1; }));
  signedIn = QStringLiteral("bob");
  EXPECT_EQ(failure(std::move(pending)), kChanged);
  store.latencyMs = 0;
  signedIn = QStringLiteral("alice");
  // The refusal is permanent: once the adapter has seen another account, the return of alice does
  // not revive it.
  allRefused("after the first account is back");

  // Made while nobody is signed in.
  signedIn.reset();
  // The adapter is bound to the account present when it is made. Made with none, it stays refused
  // even after alice signs in.
  connect();
  signedIn = QStringLiteral("alice");
  allRefused("made signed out");

  // Closed: both services closed once.
  connect();
  // A newly made adapter works again for the same account, so the earlier refusals belonged to the
  // old adapters and not to the store.
  EXPECT_EQ(orvo::test::waitFor(hub->loadInitialData()).profile.name, "Alice");
  QSignalSpy closing(collaboration.get(), &OrvoSocialCollaboration::changed);
  online->close();
  online->close();
  // The second close() has no further effect: two calls give one signal.
  EXPECT_EQ(closing.count(), 1);
  // Closing the adapter closes the shared services as well, although the test holds them too.
  EXPECT_TRUE(collaboration->isClosed());
  EXPECT_TRUE(service->isClosed());
  allRefused("closed");
  // The record is kept alive on its own while its adapter is destroyed. A call on it must then end
  // in the usual refusal instead of reaching into the destroyed adapter.
  const std::shared_ptr<OrvoSocialAdapter> kept = online->socialAdapter();
  online.reset();
  EXPECT_EQ(failure(kept->loadInitialData()), kChanged) << "a record outliving its adapter";
}

}  // namespace
