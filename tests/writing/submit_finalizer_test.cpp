/*
 * Follows a text from sending until it is settled: correctCurrent() asks the engine, applies the
 * edits and asks again while the answer reports pending work, then returns the final text, or
 * nullopt when the send must stop. A scripted service plays the native side, so a test sets its
 * script before it sends. Learning runs on after the text is returned, so tests that read the
 * stored profile first wait for its commit count. The last test checks, without an engine, how
 * edits are fitted to a text.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/writing/orvo_vavu_ruvez_submit_finalizer.h"
#include "tests/support/orvo_test_files.h"
#include "tests/writing/writing_test_support.h"

namespace {

using orvo::test::ScriptedCorrectionService;
using Answer = ScriptedCorrectionService::Answer;
using Call = ScriptedCorrectionService::Call;
using Edit = OrvoVavuRuvezEdit;
using Finalizer = OrvoVavuRuvezSubmitFinalizer;

class SubmitFinalizerTest : public orvo::test::WritingTest {
 protected:
  void SetUp() override { bindLoaded(); }
  std::optional<QString> send(const QString& text, std::function<bool()> isCurrent = [] { return true; }) {
    return orvo::test::waitFor(finalizer.correctCurrent({}, text, std::move(isCurrent)));
  }
  // The word list is copied into the script, which is called after this function has returned. The
  // edits are worked out anew from the text of each call.
  void replace(QList<std::pair<QString, QString>> words) {
    service.setScript([words](const Call& call) {
      return Answer::of(ScriptedCorrectionService::reply(call.text.size(),
                                                         ScriptedCorrectionService::editsReplacing(call.text, words)));
    });
  }
  // Waits for the learning a settled send starts on its own.
  void waitForLearning(qint64 commits) {
    // The count must match exactly, so wait after each send before starting the next. A failed
    // ASSERT leaves only this helper, and the test itself goes on.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return storedProfile().totalCommits() == commits; }));
  }

  Finalizer finalizer{engine};
};

TEST_F(SubmitFinalizerTest, WithoutAnEngineTheTextGoesOutAsTyped) {
  service.removeHandler();
  EXPECT_EQ(send(QStringLiteral("teh text")), QStringLiteral("teh text"));
  // Queued work gets its turn first; without this the profile could be absent merely because
  // learning had not started yet.
  orvo::test::drainEvents();
  EXPECT_FALSE(QFile::exists(signedOutProfile())) << "nothing is learnt";

  // Here the engine has no messenger at all, while above the channel exists without a handler.
  // Either way the typed text is final.
  OrvoMethodChannelVavuRuvezTextEngine unconnected(nullptr, clock);
  OrvoVavuRuvezAdaptiveTextEngine alone(unconnected, presence, std::nullopt);
  Finalizer own(alone);
  EXPECT_EQ(orvo::test::waitFor(own.correctCurrent({}, QStringLiteral("as typed"), [] { return true; })), QStringLiteral("as typed"));
}

TEST_F(SubmitFinalizerTest, CorrectsBesideAnUntouchedAddressAndLearns) {
  // The script offers three edits, at 0, 26 and 34. The last two lie inside the address, which
  // runs from 18 to 37, so they are dropped.
  replace({{QStringLiteral("teh"), QStringLiteral("the")}});
  EXPECT_EQ(send(QStringLiteral("teh McKay page is https://teh.org/teh")),
            QStringLiteral("the McKay page is https://teh.org/teh"));
  ASSERT_EQ(service.calls.size(), 1);
  waitForLearning(1);
  EXPECT_EQ(storedProfile().token(QStringLiteral("McKay")), (OrvoVavuRuvezTokenMemory{1, 1}));
}

TEST_F(SubmitFinalizerTest, AWordSentThreeTimesIsProtectedInBothFiles) {
  engine.bindOwner(QStringLiteral("uid-7"));
  replace({{QStringLiteral("teh"), QStringLiteral("the")}});
  for (int sent = 1; sent <= 3; ++sent) {
    EXPECT_EQ(send(QStringLiteral("Hi McKay, teh")), QStringLiteral("Hi McKay, the"));
    waitForLearning(sent);
  }
  // The service now tries to change McKay too. Three commits have made it a protected word, so
  // this edit is dropped while the one for teh goes through.
  replace({{QStringLiteral("teh"), QStringLiteral("the")}, {QStringLiteral("McKay"), QStringLiteral("Mackay")}});
  EXPECT_EQ(send(QStringLiteral("Hi McKay, teh")), QStringLiteral("Hi McKay, the")) << "McKay is protected now";
  waitForLearning(4);
  const QString profile = *OrvoVavuRuvezAdaptiveTextEngine::profilePath(dataFolder(), QStringLiteral("uid-7"));
  EXPECT_TRUE(orvo::test::contentOf(profile).contains("\"McKay\":{\"count\":4,\"lastUsed\":4}"));
  const QString summary =
      QString::fromUtf8(orvo::test::contentOf(QFileInfo(profile).path() + QStringLiteral("/VavuRuvez.md")));
  EXPECT_TRUE(summary.endsWith(QStringLiteral("Protected words: McKay\n"))) << summary.toStdString();
  EXPECT_FALSE(QFile::exists(signedOutProfile()));
}

TEST_F(SubmitFinalizerTest, SettlesPendingWorkPassByPass) {
  // Each pass fixes one word and says more is pending until none is left.
  service.setScript([](const Call& call) {
    const qsizetype at = call.text.indexOf(QStringLiteral("teh"));
    QList<Edit> edits;
    if (at >= 0) edits.append({at, at + 3, QStringLiteral("the")});
    // Three words take passes at 0, 4 and 8, each reporting pending work; the fourth finds
    // nothing, reports none pending and ends the loop, hence four calls.
    return Answer::of(ScriptedCorrectionService::reply(call.text.size(), edits, at >= 0));
  });
  EXPECT_EQ(send(QStringLiteral("teh teh teh")), QStringLiteral("the the the"));
  EXPECT_EQ(service.calls.size(), 4);
}

TEST_F(SubmitFinalizerTest, StopsTheSendWhenItCannotSettle) {
  struct Case {
    const char* name;
    std::function<Answer(const Call&, int)> answer;
    int calls;
  };
  // An unchanged text with work pending is not taken for a cycle, so this row runs to the limit of
  // 64 calls.
  const auto pendingSame = [](const Call& c, int) { return Answer::of(ScriptedCorrectionService::reply(c.text.size(), {}, true)); };
  // "A b" becomes "B b" on the first call and "A b" again on the second, a text already seen, so
  // the loop ends there.
  const auto cycle = [](const Call& c, int) {
    const QString to = c.text == QStringLiteral("A b") ? QStringLiteral("B") : QStringLiteral("A");
    return Answer::of(ScriptedCorrectionService::reply(c.text.size(), {{0, 1, to}}, true));
  };
  // The first pass leaves "a b" with more promised, then the service is gone. Text settled halfway
  // is not sent, unlike text whose first call finds no engine.
  const auto failsAfterPending = [](const Call& c, int k) {
    return k == 1 ? Answer::of(ScriptedCorrectionService::reply(c.text.size(), {{0, 1, QStringLiteral("a")}}, true))
                  : Answer::notImplemented();
  };
  const QList<Case> cases{
      {"pending for ever on the same text", pendingSame, 64},
      {"a cycle between two texts", cycle, 2},
      {"the engine fails after pending work", failsAfterPending, 2},
  };
  for (const Case& c : cases) {
    int k = 0;
    service.calls.clear();
    service.setScript([&c, &k](const Call& call) { return c.answer(call, ++k); });
    EXPECT_EQ(send(QStringLiteral("A b")), std::nullopt) << c.name;
    EXPECT_EQ(service.calls.size(), c.calls) << c.name;
  }
}

TEST_F(SubmitFinalizerTest, AChangeWhileTheEngineAnswersStopsTheSend) {
  service.setScript([](const Call&) { return Answer::silence(); });
  const auto answer = [this] { service.answerHeld(ScriptedCorrectionService::reply(3, {{0, 3, QStringLiteral("the")}})); };

  auto changed = finalizer.correctCurrent({}, QStringLiteral("teh"), [] { return true; });
  // The call must have reached the service before invalidate() runs; otherwise the send could be
  // stopped before the engine was asked, which is a different case.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return service.heldCount() == 1; }));
  finalizer.invalidate();
  answer();
  EXPECT_EQ(orvo::test::waitFor(std::move(changed)), std::nullopt);

  bool wanted = true;
  auto abandoned = finalizer.correctCurrent({}, QStringLiteral("teh"), [&wanted] { return wanted; });
  ASSERT_TRUE(orvo::test::waitUntil([this] { return service.heldCount() == 1; }));
  // The condition is asked again once the answer is in, so a correction that fits the text is
  // still thrown away.
  wanted = false;
  answer();
  EXPECT_EQ(orvo::test::waitFor(std::move(abandoned)), std::nullopt);

  auto first = finalizer.correctCurrent({}, QStringLiteral("teh"), [] { return true; });
  auto second = finalizer.correctCurrent({}, QStringLiteral("teh"), [] { return true; });
  ASSERT_TRUE(orvo::test::waitUntil([this] { return service.heldCount() == 2; }));
  answer();
  EXPECT_EQ(orvo::test::waitFor(std::move(first)), std::nullopt) << "a second send makes the first stale";
  EXPECT_EQ(orvo::test::waitFor(std::move(second)), QStringLiteral("the"));

  EXPECT_EQ(send(QStringLiteral("x"), [] { return false; }), std::nullopt);
}

TEST_F(SubmitFinalizerTest, ALongTextSettlesThroughTheDocumentEngine) {
  // Growing by nine characters at a time, the text stops at 3006. That is more than the 2048
  // allowed in one call, so at least two are needed.
  QString text;
  while (text.size() < 3000) text += QStringLiteral("teh word ");
  replace({{QStringLiteral("teh"), QStringLiteral("the")}});
  const std::optional<QString> settled = send(text);
  ASSERT_TRUE(settled);
  EXPECT_FALSE(settled->contains(QStringLiteral("teh")));
  EXPECT_GE(service.calls.size(), 2);
  for (const Call& call : service.calls) EXPECT_LE(call.text.size(), 2048);

  service.setScript([](const Call& c) { return Answer::of(ScriptedCorrectionService::reply(c.text.size(), {}, true)); });
  EXPECT_EQ(send(text), std::nullopt) << "the document engine's state error";
}

TEST(SubmitFinalizerText, AppliesOnlyResultsThatFitTheText) {
  const QString text = QStringLiteral("ab😀cd");
  struct Case {
    const char* name;
    OrvoVavuRuvezResult result;
    QString expected;
  };
  // Positions count UTF-16 units: the emoji takes 2 and 3, c is at 4 and the length is 6. One bad
  // edit rejects the whole result, so the text comes back with none of its edits applied.
  const QList<Case> cases{
      {"edits in any order", {6, {{5, 6, "D"}, {0, 1, "A"}, {2, 4, ""}}, false, true}, QStringLiteral("AbcD")},
      {"an insertion", {6, {{6, 6, "!"}}, false, true}, QStringLiteral("ab😀cd!")},
      {"another text's length", {5, {{0, 1, "A"}}, false, true}, text},
      {"two edits at one place", {6, {{1, 1, "x"}, {1, 2, "y"}}, false, true}, text},
      {"overlapping edits", {6, {{0, 2, "x"}, {1, 3, "y"}}, false, true}, text},
      {"inside the emoji", {6, {{3, 4, "x"}}, false, true}, text},
      {"beyond the end", {6, {{5, 7, "x"}}, false, true}, text},
  };
  for (const Case& c : cases) EXPECT_EQ(Finalizer::applyToText(text, c.result), c.expected) << c.name;

  const QString emoji = QStringLiteral("😀😀");
  struct Boundary {
    qsizetype position;
    bool boundary;
  };
  // Two surrogate pairs fill 0 to 3. Positions 1 and 3 would split a pair; 4 is the end of the
  // text and still counts as a boundary.
  for (const Boundary& b : {Boundary{-1, false}, Boundary{0, true}, Boundary{1, false}, Boundary{2, true},
                            Boundary{3, false}, Boundary{4, true}, Boundary{5, false}}) {
    EXPECT_EQ(Finalizer::isUtf16Boundary(emoji, b.position), b.boundary) << b.position;
  }
  EXPECT_TRUE(Finalizer::isUtf16Boundary(QString(), 0));
}

}  // namespace
