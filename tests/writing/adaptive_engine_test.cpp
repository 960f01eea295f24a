/*
 * Checks how the adaptive text engine turns a correction service's reply into edits, and what it
 * learns for each owner. The static validation is tested directly with tables. The other tests use
 * a fixture whose scripted service answers, or withholds, each request, so that a profile, a
 * conversation, a change of presence or a change of owner can act on the result. Learning is
 * asynchronous, so a test waits for an observation before it reads the stored profile or asks for
 * the next correction.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QSemaphore>

#include "app/common/orvo_files.h"
#include <ostream>

#include "tests/support/orvo_test_files.h"
#include "tests/writing/writing_test_support.h"

// GoogleTest finds PrintTo through the argument's type, so it has to stand in that type's
// namespace. Inside the unnamed namespace below it would not be found.
void PrintTo(const OrvoVavuRuvezEdit& edit, std::ostream* out) {
  *out << "{" << edit.start << "," << edit.end << ",\"" << edit.replacement.toStdString() << "\"}";
}

namespace {

using orvo::test::ScriptedCorrectionService;
using Answer = ScriptedCorrectionService::Answer;
using Edit = OrvoVavuRuvezEdit;
using Engine = OrvoVavuRuvezAdaptiveTextEngine;
using Result = OrvoVavuRuvezResult;

// Gives count insertions at the places 0 to count - 1, one at each, so none conflict and only
// their number can get them refused.
QList<Edit> insertions(qsizetype count) {
  QList<Edit> edits;
  for (qsizetype i = 0; i < count; ++i) edits.append({i, i, QStringLiteral(",")});
  return edits;
}

TEST(AdaptiveValidation, AcceptsOnlyOrderedNonOverlappingEditsWithinTheCap) {
  const QString text = QStringLiteral("ab😀cd");  // the emoji's halves are at 2 and 3
  struct Case {
    const char* name;
    QList<Edit> edits;
    // No value means the whole reply is refused. An empty list means it is accepted with nothing
    // to change.
    std::optional<QList<Edit>> accepted;
  };
  // Ranges are half-open: {0, 2} and {2, 4} touch at 2 without sharing a unit, while {0, 3} and
  // {2, 4} both cover the unit at 2. One bad edit refuses the whole reply.
  const QList<Case> cases{
      {"none", {}, QList<Edit>{}},
      {"descending order comes back ascending", {{5, 6, "D"}, {0, 1, "A"}}, QList<Edit>{{0, 1, "A"}, {5, 6, "D"}}},
      {"touching edits", {{0, 2, "x"}, {2, 4, "y"}}, QList<Edit>{{0, 2, "x"}, {2, 4, "y"}}},
      {"overlapping edits", {{0, 3, "x"}, {2, 4, "y"}}, std::nullopt},
      {"two insertions at one place", {{1, 1, "x"}, {1, 1, "y"}}, std::nullopt},
      {"an insertion and a replacement at one place", {{1, 1, "x"}, {1, 2, "y"}}, std::nullopt},
      {"a start inside the emoji", {{3, 4, "x"}}, std::nullopt},
      {"an end inside the emoji", {{1, 3, "x"}}, std::nullopt},
      {"the emoji whole", {{2, 4, "x"}}, QList<Edit>{{2, 4, "x"}}},
      {"an end beyond the text", {{5, 7, "x"}}, std::nullopt},
      {"a negative start", {{-1, 1, "x"}}, std::nullopt},
      {"64 units of replacement", {{0, 1, QString(64, u'r')}}, QList<Edit>{{0, 1, QString(64, u'r')}}},
      {"65 units of replacement", {{0, 1, QString(65, u'r')}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Result> valid = Engine::validated(text, {6, c.edits, true, true}, 64);
    // This has to stop the test on a mismatch, because the accepted list is dereferenced below.
    ASSERT_EQ(valid.has_value(), c.accepted.has_value()) << c.name;
    if (valid) {
      EXPECT_EQ(valid->edits, *c.accepted) << c.name;
      EXPECT_TRUE(valid->hasPendingWork && valid->available) << c.name;
    }
  }
  EXPECT_FALSE(Engine::validated(text, {5, {}, false, true}, 64)) << "another text's length";

  const QString text99(99, u'a');
  // A text of 99 units has 100 places for an insertion, counting the one at its end, and its cap
  // of 100 admits them all.
  EXPECT_TRUE(Engine::validated(text99, {99, insertions(100), false, true}, Engine::editCap(99)));
  EXPECT_FALSE(Engine::validated(text99, {99, insertions(65), false, true}, 64));
  struct Cap {
    qsizetype length;
    qsizetype cap;
  };
  // The cap is the length plus one, held between 64 and 4096: 10 is raised to 64, 99 gives 100,
  // and 5000 is cut to 4096.
  for (const Cap& c : {Cap{0, 64}, Cap{10, 64}, Cap{63, 64}, Cap{99, 100}, Cap{4095, 4096}, Cap{5000, 4096}}) {
    EXPECT_EQ(Engine::editCap(c.length), c.cap) << c.length;
  }
}

class AdaptiveEngineTest : public orvo::test::WritingTest {
 protected:
  void SetUp() override { bindLoaded(); }

  // The script runs later, when the engine calls the service, so it keeps its own copies of words
  // and pending. It works out the edits from the text of each call.
  void replace(QList<std::pair<QString, QString>> words, bool pending = false) {
    service.setScript([words, pending](const ScriptedCorrectionService::Call& call) {
      return Answer::of(ScriptedCorrectionService::reply(
          call.text.size(), ScriptedCorrectionService::editsReplacing(call.text, words), pending));
    });
  }
  // Waits for the result, so it does not suit a script that stays silent. Tests that hold answers
  // call engine.correct themselves.
  Result correct(const QString& text, const OrvoVavuRuvezContext& context = {}) {
    return orvo::test::waitFor(engine.correct(text, context));
  }
  void holdAnswers() {
    service.setScript([](const ScriptedCorrectionService::Call&) { return Answer::silence(); });
  }
};

TEST_F(AdaptiveEngineTest, CorrectsAWordBesideAnUntouchedAddress) {
  replace({{QStringLiteral("teh"), QStringLiteral("the")}});
  const QString text = QStringLiteral("see teh site https://teh.example/teh");
  EXPECT_EQ(correct(text), (Result{text.size(), {{4, 7, QStringLiteral("the")}}, false, true}));
}

TEST_F(AdaptiveEngineTest, ARejectedReplyGivesNothingAndNotAvailable) {
  service.setScript([](const ScriptedCorrectionService::Call& call) {
    // The two edits share the unit at 1, so the reply fails validation as a whole and its pending
    // flag is lost with it.
    return Answer::of(ScriptedCorrectionService::reply(call.text.size(), {{0, 2, "x"}, {1, 3, "y"}}, true));
  });
  EXPECT_EQ(correct(QStringLiteral("abcd")), Result::fallback(4));
  service.setScript([](const ScriptedCorrectionService::Call& call) {
    return Answer::of(ScriptedCorrectionService::reply(call.text.size(), {}, true));
  });
  EXPECT_EQ(correct(QStringLiteral("abcd")), (Result{4, {}, true, true}));
}

TEST_F(AdaptiveEngineTest, RestoredWordsAndFamiliarNamesAreLeftAlone) {
  replace({{QStringLiteral("teh"), QStringLiteral("the")}, {QStringLiteral("McKay"), QStringLiteral("Mackay")}});
  const QString text = QStringLiteral("teh McKay");
  EXPECT_EQ(correct(text).edits.size(), 2);

  // The two texts differ in their first word, so "teh" is what the user restored. Waiting here
  // ensures the next correction already knows it.
  orvo::test::waitFor(engine.observeReverted(QStringLiteral("the McKay"), QStringLiteral("teh McKay")));
  EXPECT_EQ(correct(text).edits, (QList<Edit>{{4, 9, QStringLiteral("Mackay")}})) << "teh was restored once";
  EXPECT_TRUE(orvo::test::contentOf(signedOutProfile()).contains("\"revertedTokens\":[\"teh\"]"));

  OrvoVavuRuvezContext chat;
  // The name in the chat's message makes "McKay" familiar. "teh" is still left alone from before,
  // so no edit remains.
  chat.conversation = std::make_shared<const OrvoVavuRuvezConversation>(QStringLiteral("guest:c:1"),
                                                                        QStringList{QStringLiteral("Ask McKay")});
  EXPECT_TRUE(correct(text, chat).edits.isEmpty());
}

TEST_F(AdaptiveEngineTest, AConversationalTextIsSentAsConversational) {
  struct Case {
    const char* name;
    QString text;
    QStringList messages;
    bool conversational;
    int64_t flags;
  };
  // The flag is 1 if the text, the chat's messages or the caller's own context is conversational.
  // The last case shows that formal wording does not undo what the caller set.
  const QList<Case> cases{
      {"plain", QStringLiteral("See you at noon."), {}, false, 0},
      {"slang", QStringLiteral("lol ok"), {}, false, 1},
      {"a plain reply in a casual chat", QStringLiteral("See you at noon."), {QStringLiteral("lol bro!!")}, false, 1},
      {"a plain chat", QStringLiteral("See you at noon."), {QStringLiteral("Fine.")}, false, 0},
      {"already conversational", QStringLiteral("Sincerely, good morning."), {}, true, 1},
  };
  for (const Case& c : cases) {
    OrvoVavuRuvezContext context;
    context.conversational = c.conversational;
    if (!c.messages.isEmpty()) {
      context.conversation = std::make_shared<const OrvoVavuRuvezConversation>(QStringLiteral("k"), c.messages);
    }
    service.calls.clear();
    correct(c.text, context);
    ASSERT_EQ(service.calls.size(), 1) << c.name;
    EXPECT_EQ(service.calls[0].contextFlags, c.flags) << c.name;
  }
}

TEST_F(AdaptiveEngineTest, AnAnswerForAnEarlierPresenceOrOwnerIsDropped) {
  holdAnswers();
  const QString text = QStringLiteral("teh");
  const auto answer = ScriptedCorrectionService::reply(3, {{0, 3, QStringLiteral("the")}});

  auto popped = engine.correct(text, {});
  // The request must have reached the service before the surface is invalidated, or the test would
  // not show that a late answer is dropped.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return service.heldCount() == 1; }));
  presence.invalidateSurface();
  service.answerHeld(answer);
  EXPECT_EQ(orvo::test::waitFor(std::move(popped)), Result::settled(3));

  engine.bindOwner(QStringLiteral("uid-1"));
  auto signedOut = engine.correct(text, {});
  ASSERT_TRUE(orvo::test::waitUntil([this] { return service.heldCount() == 1; }));
  engine.bindOwner(std::nullopt);
  service.answerHeld(answer);
  EXPECT_EQ(orvo::test::waitFor(std::move(signedOut)), Result::settled(3));

  // The same answer with nothing changed in between does give its edit, so the two results above
  // come from the changes and not from the answer.
  auto current = engine.correct(text, {});
  ASSERT_TRUE(orvo::test::waitUntil([this] { return service.heldCount() == 1; }));
  service.answerHeld(answer);
  EXPECT_EQ(orvo::test::waitFor(std::move(current)).edits.size(), 1);
}

TEST_F(AdaptiveEngineTest, BindingTheSameOwnerKeepsItsProfile) {
  engine.bindOwner(QStringLiteral("uid-1"));
  // The generation stays the same when the same owner is bound again and rises by one when the
  // owner changes.
  const qint64 generation = engine.ownerGeneration();
  engine.bindOwner(QStringLiteral("uid-1"));
  EXPECT_EQ(engine.ownerGeneration(), generation);
  EXPECT_EQ(engine.boundOwner(), QStringLiteral("uid-1"));
  EXPECT_EQ(engine.profileStore().profilePath(), Engine::profilePath(dataFolder(), QStringLiteral("uid-1")));

  engine.bindOwner(std::nullopt);
  EXPECT_EQ(engine.ownerGeneration(), generation + 1);
  EXPECT_EQ(engine.profileStore().profilePath(), signedOutProfile());
}

TEST_F(AdaptiveEngineTest, LearningGoesToTheBoundOwnersFiles) {
  engine.bindOwner(QStringLiteral("uid-1"));
  orvo::test::waitFor(engine.observeTyping(40'000));
  EXPECT_EQ(storedProfile().samples(), 0) << "typing alone is not saved";
  OrvoVavuRuvezContext context;
  orvo::test::waitFor(engine.observeCommitted(context, QStringLiteral("lol McKay!!"), QStringLiteral("lol McKay!!")));
  const OrvoVavuRuvezProfile stored = storedProfile();
  EXPECT_EQ(stored.samples(), 1);
  EXPECT_EQ(stored.registerCount(OrvoVavuRuvezRegister::conversational), 1);
  EXPECT_TRUE(stored.token(QStringLiteral("McKay")));
  EXPECT_FALSE(QFile::exists(signedOutProfile()));

  // An observation that outlives its owner is dropped. A save held on its worker keeps the next
  // owner's profile loading while the owner changes.
  const QString uid2 = *Engine::profilePath(dataFolder(), QStringLiteral("uid-2"));
  QSemaphore release;
  orvoSetAtomicWriteHookForTests([&release](const char* stage) {
    if (QByteArray(stage) == "pending-written") release.acquire();
  });
  auto held = OrvoVavuRuvezProfileStore(uid2).save(OrvoVavuRuvezProfile::empty());
  engine.bindOwner(QStringLiteral("uid-2"));
  auto late = engine.observeCommitted(context, QStringLiteral("Zed'x"), QStringLiteral("Zed'x"));
  engine.bindOwner(std::nullopt);
  // One permit frees the held save. The second lets a wrongly started write finish too, so that it
  // would fail the checks below instead of blocking its worker for good.
  release.release(2);
  orvo::test::waitFor(std::move(held));
  orvo::test::waitFor(std::move(late));
  // The hook refers to the local semaphore, so it has to be removed before the test ends.
  orvoSetAtomicWriteHookForTests({});
  EXPECT_FALSE(orvo::test::contentOf(uid2).contains("Zed'x"));
  EXPECT_FALSE(QFile::exists(signedOutProfile()));
}

}  // namespace
