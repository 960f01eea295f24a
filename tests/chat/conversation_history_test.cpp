// The conversation-history client against the fake functions host: what each call sends, which
// replies it accepts, the conversation and session ids it keeps, resets whose answer was lost,
// loads that overlap a reset; the merge of a loaded history with the shown one; the Zurodide Zezi
// recorder.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <nlohmann/json.hpp>

#include "app/chat/orvo_firebase_conversation_adapter.h"
#include "app/chat/orvo_zurodide_zezi_recorder.h"
#include "tests/chat/chat_cloud_rig.h"
#include "tests/chat/chat_test_support.h"
#include "tests/support/orvo_test_server.h"

using nlohmann::ordered_json;
using orvo::test::ChatCloudRig;
using orvo::test::FunctionReply;
using orvo::test::failureOf;

namespace {

const QString kJesus = QStringLiteral("jesus");
// Thirty-two lowercase hex digits. The table of refused replies cuts this id to 31 digits and
// turns it to upper case to get ids that must fail.
const QString kIdA = QStringLiteral("0123456789abcdef0123456789abcdef");

// The ChatCloudRig base is built before the adapter member, which takes its two callers from it.
// Sign-in happens only in SetUp, when the adapter already exists, so the account is passed with
// each call.
class ConversationHistoryTest : public ::testing::Test, public ChatCloudRig {
 protected:
  void SetUp() override { uid = signIn(QStringLiteral("ada")); }
  QList<OrvoConversationMessage> load() { return orvo::test::waitFor(adapter.load(kJesus, uid)); }
  QList<ordered_json> sent(const char* name) {
    QList<ordered_json> data;
    for (const auto& call : backend.callsOf(QString::fromLatin1(name))) data << call.data;
    return data;
  }

  QString uid;
  OrvoFirebaseConversationAdapter adapter{call(), callForUid()};
};

TEST_F(ConversationHistoryTest, LoadsAppendsAndNamesTheConversationInTheSessionId) {
  functions.of(uid, kJesus) = {kIdA, {{"m1", "Hello", "user"}, {"m2", "Peace be with you.", "assistant"}}};
  // Before a load the adapter knows no conversation, and the session id ends at the channel. The
  // loaded id is then added to it, and both messages sent afterwards carry that id.
  EXPECT_EQ(adapter.sessionId(kJesus, uid), "orvo_" + uid + "_jesus") << "unknown until loaded";
  EXPECT_EQ(load(), (QList<OrvoConversationMessage>{{"m1", "Hello", true}, {"m2", "Peace be with you.", false}}));
  EXPECT_EQ(sent("listOrvoConversationMessages"), (QList<ordered_json>{{{"channel", "jesus"}}}));
  EXPECT_EQ(adapter.sessionId(kJesus, uid), "orvo_" + uid + "_jesus_" + kIdA);

  EXPECT_EQ(orvo::test::waitFor(adapter.send(kJesus, uid, QStringLiteral("Teach me"))).fromUser, true);
  EXPECT_EQ(orvo::test::waitFor(adapter.sendAssistant(kJesus, uid, QStringLiteral("Love one another."))).fromUser, false);
  EXPECT_EQ(sent("appendOrvoConversationMessage"),
            (QList<ordered_json>{
                {{"channel", "jesus"}, {"text", "Teach me"}, {"role", "user"}, {"conversationId", kIdA.toStdString()}},
                {{"channel", "jesus"}, {"text", "Love one another."}, {"role", "assistant"}, {"conversationId", kIdA.toStdString()}}}));
  EXPECT_EQ(functions.transcript(uid, kJesus).size(), 4);
  EXPECT_EQ(backend.callsOf("appendOrvoConversationMessage").first().uid, uid) << "called as the pane's account";
}

TEST_F(ConversationHistoryTest, AReplyWithoutConversationStaysLegacy) {
  functions.listWithoutConversationId = true;
  load();
  EXPECT_EQ(adapter.sessionId(kJesus, uid), "orvo_" + uid + "_jesus");
  orvo::test::waitFor(adapter.send(kJesus, uid, QStringLiteral("Hi")));
  // Without an id from the server the word legacy takes its place in the payload, while the
  // session id gets no such suffix.
  EXPECT_EQ(sent("appendOrvoConversationMessage").first()["conversationId"], "legacy");
}

TEST_F(ConversationHistoryTest, RefusesReplyShapesItCannotTrust) {
  const QString history = QStringLiteral("OrvoFormatError: Invalid conversation history.");
  const QString identity = QStringLiteral("OrvoFormatError: Invalid conversation identity.");
  const QString speaker = QStringLiteral("OrvoFormatError: A saved message has invalid speaker data.");
  const ordered_json good = {{"id", "m1"}, {"text", "Hi"}, {"role", "user"}};
  struct Case {
    const char* what;
    ordered_json result;
    QString failure;
  } cases[] = {
      {"not a map", "messages", history},
      {"no messages", {{"conversationId", kIdA.toStdString()}}, history},
      {"messages not a list", {{"messages", {{"a", 1}}}}, history},
      {"31 digits", {{"messages", ordered_json::array()}, {"conversationId", kIdA.left(31).toStdString()}}, identity},
      {"upper case", {{"messages", ordered_json::array()}, {"conversationId", kIdA.toUpper().toStdString()}}, identity},
      {"a number", {{"messages", ordered_json::array()}, {"conversationId", 7}}, identity},
      {"a system message", {{"messages", {good, {{"id", "m2"}, {"text", "x"}, {"role", "system"}}}}}, speaker},
      {"a text that is a number", {{"messages", {{{"id", "m2"}, {"text", 5}, {"role", "user"}}}}}, speaker},
      {"an entry that is text", {{"messages", {"Hi"}}}, speaker},
  };
  // Each row scripts the reply of one load, and the whole load must fail. One bad entry is enough:
  // the list with the system message starts with a good one and is still refused. Wrong types are
  // not converted, so neither the text 5 nor the id 7 passes.
  for (const Case& c : cases) {
    functions.failNext("listOrvoConversationMessages", FunctionReply::result(c.result));
    EXPECT_EQ(failureOf(adapter.load(kJesus, uid)), c.failure) << c.what;
  }
  // Unlike the wrongly typed ids above, null is accepted and treated like an absent id.
  functions.failNext("listOrvoConversationMessages", FunctionReply::result({{"messages", {good}}, {"conversationId", nullptr}}));
  EXPECT_EQ(load().size(), 1) << "a null conversation is legacy";
  EXPECT_EQ(adapter.sessionId(kJesus, uid), "orvo_" + uid + "_jesus");
}

TEST_F(ConversationHistoryTest, AnAppendMustComeBackWithItsSpeaker) {
  // The reply must carry an id and the role that was sent. The first two replies swap the role,
  // and each direction has its own sentence; the third has the right role but no id.
  functions.failNext("appendOrvoConversationMessage", FunctionReply::result({{"id", "m1"}, {"text", "Hi"}, {"role", "assistant"}}));
  EXPECT_EQ(failureOf(adapter.send(kJesus, uid, QStringLiteral("Hi"))),
            "OrvoFormatError: Firebase did not confirm the conversation message.");
  functions.failNext("appendOrvoConversationMessage", FunctionReply::result({{"id", "m1"}, {"text", "Hi"}, {"role", "user"}}));
  EXPECT_EQ(failureOf(adapter.sendAssistant(kJesus, uid, QStringLiteral("Hi"))),
            "OrvoFormatError: Firebase did not preserve the assistant speaker.");
  functions.failNext("appendOrvoConversationMessage", FunctionReply::result({{"text", "Hi"}, {"role", "user"}}));
  EXPECT_EQ(failureOf(adapter.send(kJesus, uid, QStringLiteral("Hi"))),
            "OrvoFormatError: Firebase did not confirm the conversation message.");
}

TEST_F(ConversationHistoryTest, AResetWhoseAnswerWasLostIsSentAgainWithTheSameIds) {
  functions.of(uid, kJesus) = {kIdA, {{"m1", "Hello", "user"}}};
  load();
  // The host receives this reset but its answer is lost, so the adapter cannot know whether it
  // took effect. It keeps the old conversation id and holds the reset as pending.
  functions.shapeNext("resetOrvoConversation", [](FunctionReply reply) { return reply.lost(); });
  EXPECT_NE(failureOf(adapter.refresh(kJesus, uid)), "<no failure>");
  EXPECT_TRUE(adapter.hasPendingRefresh(kJesus, uid));
  EXPECT_EQ(adapter.sessionId(kJesus, uid), "orvo_" + uid + "_jesus_" + kIdA) << "not confirmed yet";

  orvo::test::waitFor(adapter.refresh(kJesus, uid));
  const QList<ordered_json> resets = sent("resetOrvoConversation");
  ASSERT_EQ(resets.size(), 2);
  // The retry has to repeat both the new id and the expected old one; a newly made id would ask
  // for a second reset instead of finishing the first.
  EXPECT_EQ(resets.at(0), resets.at(1));
  const QString fresh = QString::fromStdString(resets.at(0)["conversationId"].get<std::string>());
  EXPECT_TRUE(OrvoFirebaseConversationAdapter::isConversationId(fresh) && fresh != "legacy") << fresh.toStdString();
  EXPECT_EQ(resets.at(0)["expectedConversationId"], kIdA.toStdString());
  EXPECT_FALSE(adapter.hasPendingRefresh(kJesus, uid));
  EXPECT_EQ(adapter.sessionId(kJesus, uid), "orvo_" + uid + "_jesus_" + fresh);

  // An answer that names another id than the requested one, here the old kIdA, is no confirmation,
  // so the reset stays pending.
  functions.failNext("resetOrvoConversation", FunctionReply::result({{"conversationId", kIdA.toStdString()}}));
  EXPECT_EQ(failureOf(adapter.refresh(kJesus, uid)), "OrvoFormatError: Firebase did not confirm the refreshed conversation.");
  EXPECT_TRUE(adapter.hasPendingRefresh(kJesus, uid));
  orvo::test::waitFor(adapter.refresh(kJesus, uid));
  EXPECT_NE(sent("resetOrvoConversation").last()["conversationId"], fresh.toStdString()) << "a confirmed reset is not reused";
}

TEST_F(ConversationHistoryTest, ALoadDropsAPendingResetUnlessAResetStartedMeanwhile) {
  functions.of(uid, kJesus) = {kIdA, {}};
  load();
  functions.shapeNext("resetOrvoConversation", [](FunctionReply reply) { return reply.lost(); });
  failureOf(adapter.refresh(kJesus, uid));
  ASSERT_TRUE(adapter.hasPendingRefresh(kJesus, uid));
  load();
  EXPECT_FALSE(adapter.hasPendingRefresh(kJesus, uid)) << "the server's current conversation wins";
  // The expected id is read from the fake host, so the check holds whether or not the lost reset
  // was carried out there.
  EXPECT_EQ(adapter.sessionId(kJesus, uid), "orvo_" + uid + "_jesus_" + functions.of(uid, kJesus).id);

  // A load already running when a reset is confirmed keeps the reset's conversation.
  auto gate = std::make_shared<orvo::test::TestGate>();
  functions.shapeNext("listOrvoConversationMessages", [gate](FunctionReply reply) { return reply.heldBy(gate); });
  auto older = orvo::test::launch(adapter.load(kJesus, uid));
  // The loads before and after the failed reset were calls one and two, so a count of three means
  // the held one has arrived. The reset may start only then, or the two might not overlap.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return backend.callsOf("listOrvoConversationMessages").size() == 3; }));
  orvo::test::waitFor(adapter.refresh(kJesus, uid));
  // Read before the gate opens: the late reply must end its load without an error and still leave
  // this id in place.
  const QString fresh = adapter.conversationId(kJesus, uid);
  gate->release();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return older->done; }));
  EXPECT_EQ(older->failureText(), "<no failure>");
  EXPECT_EQ(adapter.conversationId(kJesus, uid), fresh);
}

TEST_F(ConversationHistoryTest, KeysAreTheAccountAndTheChannel) {
  functions.of(uid, kJesus) = {kIdA, {}};
  load();
  // What was loaded for one pair of channel and account must not answer for another; a pair that
  // was not loaded reports legacy.
  EXPECT_EQ(adapter.conversationId(QStringLiteral("god"), uid), "legacy");
  EXPECT_EQ(adapter.conversationId(kJesus, QStringLiteral("someone-else")), "legacy");
  EXPECT_EQ(adapter.conversationId(kJesus, uid), kIdA);
}

TEST(ConversationMerge, JoinsTheLoadedHistoryWithTheShownOne) {
  const auto key = [](const QString& s) { return s; };
  struct Case {
    QStringList remote, local, merged;
  } cases[] = {
      {{"A", "B", "C"}, {"A", "X", "B"}, {"A", "X", "B", "C"}},
      {{"A", "C"}, {"B"}, {"A", "C", "B"}},
      {{}, {"A", "B"}, {"A", "B"}},
      {{"A", "B"}, {}, {"A", "B"}},
      {{"A", "A", "B"}, {"A", "B"}, {"A", "A", "B"}},
      {{"A", "B"}, {"B", "A"}, {"B", "A", "B"}},
  };
  // Each expected list holds both inputs in their own order and uses a matched entry once. Where
  // neither side matches, the loaded entries come first: A C with B gives A C B. A B with B A can
  // match only one entry, A, so the shown B stays before it and the loaded B after it, giving B A
  // B. Repeats in the loaded list are not collapsed.
  for (const Case& c : cases) {
    EXPECT_EQ(mergeConversationHistory(c.remote, c.local, key), c.merged) << c.remote.join(',').toStdString() << " + "
                                                                          << c.local.join(',').toStdString();
  }
}

TEST_F(ConversationHistoryTest, RecordsTheHomePersonasAnswersAsVerses) {
  OrvoZurodideZeziRecorder recorder(callForUid());
  // Channel and answer are trimmed, the channel's case is ignored, and the source id joins the
  // account, the book and the request id.
  orvo::test::waitFor(recorder.recordConversation(QStringLiteral(" Living JESUS "), uid, QStringLiteral("req-1"), QStringLiteral(" Amen. ")));
  // These channels are skipped without an error. The single verse expected below shows that
  // nothing was sent for them or for the blank answer.
  for (const char* channel : {"chef", "bible", "living"}) {
    orvo::test::waitFor(recorder.recordConversation(QString::fromLatin1(channel), uid, QStringLiteral("req-2"), QStringLiteral("Soup")));
  }
  orvo::test::waitFor(recorder.recordConversation(kJesus, uid, QStringLiteral("req-3"), QStringLiteral("  ")));
  EXPECT_EQ(sent("appendZurodideZeziVerse"),
            (QList<ordered_json>{{{"book", "zurev"}, {"text", "Amen."}, {"sourceId", ("orvo:" + uid + ":zurev:req-1").toStdString()}}}));
  const QString refused = QStringLiteral("OrvoStateError: Sign in before recording this response.");
  // An empty account and a blank request id get the same refusal, whereas a blank answer is passed
  // over without one.
  EXPECT_EQ(failureOf(recorder.recordConversation(kJesus, QString(), QStringLiteral("req-4"), QStringLiteral("Amen"))), refused);
  EXPECT_EQ(failureOf(recorder.recordConversation(QStringLiteral("god"), uid, QStringLiteral(" "), QStringLiteral("Amen"))), refused);
  functions.failNext("appendZurodideZeziVerse", FunctionReply::error("INTERNAL", "down"));
  // The host's error must reach the caller. It also shows that word is a recorded channel, since a
  // skipped one would report no failure.
  EXPECT_NE(failureOf(recorder.recordConversation(QStringLiteral("word"), uid, QStringLiteral("r"), QStringLiteral("Amen"))),
            "<no failure>");
}

}  // namespace
