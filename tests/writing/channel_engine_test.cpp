/*
 * Sends short texts through the engine that talks to a correction service over a method channel,
 * and checks the result for each kind of reply, fault and delay. Most tests script the service
 * first, then ask for a correction and wait; a reply that breaks a rule gives the same unavailable
 * result as a service that fails. The time-out tests hold the answer back instead and move a fake
 * clock, so they ask the channel directly and look at the unfinished task. In them the order of
 * clock steps, event draining and late answers is what is being tested.
 */
#include <gtest/gtest.h>

#include <optional>

#include "tests/writing/writing_test_support.h"

using orvo::engine::EncodableList;
using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;
using orvo::test::ScriptedCorrectionService;
using Answer = ScriptedCorrectionService::Answer;

namespace {

class ChannelEngineTest : public orvo::test::WritingTest {
 protected:
  // Returns only when the task has finished. A test that must look at an unanswered call asks
  // channel.correct itself and keeps the task.
  OrvoVavuRuvezResult correct(const QString& text, bool conversational = false) {
    OrvoVavuRuvezContext context;
    context.conversational = conversational;
    return orvo::test::waitFor(channel.correct(text, context));
  }
  // The value is captured by copy and given for every later call, until another script is set.
  void answerWith(EncodableValue value) {
    service.setScript([value](const ScriptedCorrectionService::Call&) { return Answer::of(value); });
  }
};

// The parameters are encodable values and not integers, so that a case can pass a wrong type, such
// as 0.0 for the start or 5 for the replacement.
EncodableMap editMap(EncodableValue start, EncodableValue end, EncodableValue replacement) {
  EncodableMap edit;
  edit.set("start", std::move(start));
  edit.set("end", std::move(end));
  edit.set("replacement", std::move(replacement));
  return edit;
}

// A good reply for "teh cat" (7 units), changed by one case.
EncodableMap goodReply() {
  EncodableMap reply;
  reply.set("version", 1);
  reply.set("textLength", 7);
  reply.set("edits", EncodableList{editMap(0, 3, "the")});
  reply.set("hasPendingWork", false);
  return reply;
}

TEST_F(ChannelEngineTest, AcceptsOnlyWellFormedReplies) {
  const QList<OrvoVavuRuvezEdit> fixed{{0, 3, QStringLiteral("the")}};
  struct Case {
    const char* name;
    std::function<void(EncodableMap&)> change;
    bool available;
    QList<OrvoVavuRuvezEdit> edits;
    bool pending;
  };
  // The integer width of the version does not matter, but 1.0 is refused although it equals 1. One
  // bad edit spoils the whole reply: with 4 to 8 in a text of 7 units, the good edit 0 to 3 is
  // lost too. An end equal to the length is allowed, so 7 to 7 inserts at the end.
  const QList<Case> cases{
      {"good", [](EncodableMap&) {}, true, fixed, false},
      {"pending", [](EncodableMap& r) { r.set("hasPendingWork", true); }, true, fixed, true},
      {"pending null", [](EncodableMap& r) { r.set("hasPendingWork", EncodableValue()); }, true, fixed, false},
      {"pending absent",
       [](EncodableMap& r) {
         // Rebuilds the map without the key. That is a different reply from the null value in the
         // case above, and both must read as nothing pending.
         EncodableMap copy;
         for (const auto& entry : r.entries) {
           if (entry.key != EncodableValue("hasPendingWork")) copy.set(entry.key, entry.value);
         }
         r = copy;
       },
       true, fixed, false},
      {"pending a string", [](EncodableMap& r) { r.set("hasPendingWork", "true"); }, false, {}, false},
      {"version 2", [](EncodableMap& r) { r.set("version", 2); }, false, {}, false},
      {"version as a float", [](EncodableMap& r) { r.set("version", 1.0); }, false, {}, false},
      {"version as int64", [](EncodableMap& r) { r.set("version", int64_t{1}); }, true, fixed, false},
      {"length differs", [](EncodableMap& r) { r.set("textLength", 6); }, false, {}, false},
      {"edits not a list", [](EncodableMap& r) { r.set("edits", EncodableMap{}); }, false, {}, false},
      {"no edits", [](EncodableMap& r) { r.set("edits", EncodableList{}); }, true, {}, false},
      {"end beyond the text", [](EncodableMap& r) { r.set("edits", EncodableList{editMap(0, 3, "the"), editMap(4, 8, "x")}); },
       false, {}, false},
      {"negative start", [](EncodableMap& r) { r.set("edits", EncodableList{editMap(-1, 3, "the")}); }, false, {}, false},
      {"start after end", [](EncodableMap& r) { r.set("edits", EncodableList{editMap(3, 2, "x")}); }, false, {}, false},
      {"float start", [](EncodableMap& r) { r.set("edits", EncodableList{editMap(0.0, 3, "the")}); }, false, {}, false},
      {"replacement not text", [](EncodableMap& r) { r.set("edits", EncodableList{editMap(0, 3, 5)}); }, false, {}, false},
      {"edit not a map", [](EncodableMap& r) { r.set("edits", EncodableList{EncodableValue("0:3")}); }, false, {}, false},
      {"insertion at the end", [](EncodableMap& r) { r.set("edits", EncodableList{editMap(7, 7, "s")}); }, true,
       {{7, 7, QStringLiteral("s")}}, false},
      // Order, overlaps and sizes are the adaptive engine's to judge.
      {"kept in the engine's order",
       [](EncodableMap& r) { r.set("edits", EncodableList{editMap(4, 7, "dog"), editMap(0, 3, "the")}); }, true,
       {{4, 7, QStringLiteral("dog")}, {0, 3, QStringLiteral("the")}}, false},
  };
  for (const Case& c : cases) {
    // A fresh good reply for each case, so that one case's change cannot leak into the next.
    EncodableMap reply = goodReply();
    c.change(reply);
    answerWith(reply);
    const OrvoVavuRuvezResult result = correct(QStringLiteral("teh cat"));
    EXPECT_EQ(result.available, c.available) << c.name;
    EXPECT_EQ(result.edits, c.edits) << c.name;
    EXPECT_EQ(result.hasPendingWork, c.pending) << c.name;
    // The length is 7 for refused replies too, even where the reply itself claimed 6.
    EXPECT_EQ(result.textLength, 7) << c.name;
  }

  answerWith(EncodableList{});
  EXPECT_EQ(correct(QStringLiteral("teh cat")), OrvoVavuRuvezResult::fallback(7)) << "a list";
  // An empty text is still sent to the service, and an insertion from 0 to 0 is a valid edit of
  // it.
  answerWith(ScriptedCorrectionService::reply(0, {{0, 0, QStringLiteral("Hi")}}));
  EXPECT_EQ(correct(QString()), (OrvoVavuRuvezResult{0, {{0, 0, QStringLiteral("Hi")}}, false, true})) << "empty text";
}

TEST_F(ChannelEngineTest, SendsTheTextAndOnlyTheConversationalFlag) {
  OrvoVavuRuvezContext context;
  // Finalizing and the audience are set so that a leak of either would show in the flags: they
  // must stay 0 here and become 1 only through the conversational flag.
  context.finalizing = true;
  context.audience = OrvoVavuRuvezAudience::associate;
  orvo::test::waitFor(channel.correct(QStringLiteral("héllo 👋"), context));
  context.conversational = true;
  orvo::test::waitFor(channel.correct(QStringLiteral("b"), context));
  ASSERT_EQ(service.calls.size(), 2);
  EXPECT_EQ(service.calls[0].text, QStringLiteral("héllo 👋"));
  EXPECT_EQ(service.calls[0].contextFlags, 0);
  EXPECT_EQ(service.calls[1].contextFlags, 1);
}

TEST_F(ChannelEngineTest, EveryFaultOfTheServiceGivesTheFallback) {
  const QString text = QStringLiteral("teh cat");
  for (Answer answer : {Answer::error(), Answer::notImplemented()}) {
    service.setScript([answer](const ScriptedCorrectionService::Call&) { return answer; });
    EXPECT_EQ(correct(text), OrvoVavuRuvezResult::fallback(7)) << answer.kind;
  }
  // With no handler on the channel at all, the call must still end in the fallback and not hang.
  service.removeHandler();
  EXPECT_EQ(correct(text), OrvoVavuRuvezResult::fallback(7));

  OrvoMethodChannelVavuRuvezTextEngine unconnected(nullptr, clock);
  auto task = unconnected.correct(text, {});
  EXPECT_TRUE(task.isReady()) << "without a messenger the answer is immediate";
  EXPECT_EQ(orvo::test::waitFor(std::move(task)), OrvoVavuRuvezResult::fallback(7));
}

TEST_F(ChannelEngineTest, AnAnswerAfterTwoSecondsIsDropped) {
  service.setScript([](const ScriptedCorrectionService::Call&) { return Answer::silence(); });
  auto task = channel.correct(QStringLiteral("teh cat"), {});
  // Lets the request reach the service before the clock moves; the held count below proves that it
  // got there.
  orvo::test::drainEvents();
  ASSERT_EQ(service.heldCount(), 1);
  // 1999 ms leave the task open and one more ends it, which pins the limit at exactly 2000 ms.
  clock.advanceMillis(1999);
  EXPECT_FALSE(task.isReady());
  clock.advanceMillis(1);
  ASSERT_TRUE(task.isReady());
  EXPECT_EQ(orvo::test::waitFor(std::move(task)), OrvoVavuRuvezResult::fallback(7));
  // The late answer reaches nobody.
  service.answerHeld(goodReply());
  orvo::test::drainEvents();

  // An answer in time cancels the time-out.
  answerWith(goodReply());
  EXPECT_TRUE(correct(QStringLiteral("teh cat")).available);
  // A timer left behind would fire later for a call that is already finished.
  EXPECT_EQ(clock.pendingTimers(), 0);
}

// The call runs on after its caller, and the clock that times it out may go first: an answer
// arriving then ends the call without touching that clock.
TEST_F(ChannelEngineTest, AnAnswerAfterItsClockWentEndsTheCall) {
  service.setScript([](const ScriptedCorrectionService::Call&) { return Answer::silence(); });
  // Held in an optional so that the test can destroy the clock while the engine and its call live
  // on.
  std::optional<OrvoFakeClock> own(std::in_place);
  OrvoMethodChannelVavuRuvezTextEngine engine(&service.appEnd(), *own);
  auto task = engine.correct(QStringLiteral("teh cat"), {});
  orvo::test::drainEvents();
  ASSERT_EQ(service.heldCount(), 1);
  own.reset();
  service.answerHeld(goodReply());
  EXPECT_TRUE(orvo::test::waitFor(std::move(task)).available);
}

}  // namespace
