/*
 * Checks how a long text is corrected piece by piece. The document engine cuts it into windows of
 * at most 2048 units, asks the inner engine for each, and moves the edits back to their places in
 * the whole text. Quotes and links are kept out of the windows, and a window that starts
 * mid-sentence must not gain a capital. Finalizing repeats a window while its reply is pending,
 * and a text that stops being current ends the work with no edits. The scripts count calls or
 * change the fixture's flag between them to steer these paths.
 */
#include <gtest/gtest.h>

#include "app/writing/orvo_vavu_ruvez_submit_finalizer.h"
#include "tests/support/orvo_failure.h"
#include "tests/writing/writing_test_support.h"

namespace {

using orvo::test::ScriptedCorrectionService;
using Answer = ScriptedCorrectionService::Answer;
using Call = ScriptedCorrectionService::Call;
using Edit = OrvoVavuRuvezEdit;
using Result = OrvoVavuRuvezResult;

// Letters without a tripled one, so no run of them is protected.
QString letters(qsizetype count) {
  QString text;
  for (qsizetype i = 0; i < count; ++i) text += i % 2 == 0 ? u'a' : u'b';
  return text;
}

class DocumentEngineTest : public orvo::test::WritingTest {
 protected:
  void SetUp() override { bindLoaded(); }
  Result correct(const QString& text, bool finalizing = false) {
    // Built anew for each call. The callback reads the flag whenever it is asked, so a script can
    // make the text outdated in the middle of a run.
    OrvoVavuRuvezDocumentEngine document(engine, [this] { return current; });
    OrvoVavuRuvezContext context;
    context.finalizing = finalizing;
    return orvo::test::waitFor(document.correct(text, context));
  }
  void script(std::function<Answer(const Call&)> answer) { service.setScript(std::move(answer)); }
  // The reply must state the length of the window it answers and not that of the document, or the
  // channel engine refuses it.
  static Answer reply(const Call& call, const QList<Edit>& edits, bool pending = false) {
    return Answer::of(ScriptedCorrectionService::reply(call.text.size(), edits, pending));
  }

  bool current = true;
};

TEST_F(DocumentEngineTest, ARunWithoutUsableWhitespaceIsSkippedUnsent) {
  // The only blank within the first 2048 units is the very first one, so no window can end inside
  // the run of 2499 letters. The run is passed over, and the 499 letters from 2501 on are the one
  // thing sent.
  const QString text = u' ' + letters(2499) + u' ' + letters(499);
  ASSERT_EQ(text.size(), 3000);
  EXPECT_EQ(correct(text), Result::settled(3000));
  ASSERT_EQ(service.calls.size(), 1);
  EXPECT_EQ(service.calls[0].text, text.mid(2501));
}

TEST_F(DocumentEngineTest, WindowsEndAtWhitespaceAndNeverCarryProtectedText) {
  QString text;
  while (text.size() < 2600) text += QStringLiteral("teh cat ");
  // The loop above stops at exactly 2600 units, 325 times 8, so everything from here on is the
  // mixed tail: a quoted word, a plain one, a link and a last plain one.
  text += QStringLiteral("\"teh quote\" teh https://teh.org/x teh");
  script([](const Call& call) {
    return reply(call, ScriptedCorrectionService::editsReplacing(call.text, {{QStringLiteral("teh"), QStringLiteral("the")}}));
  });
  const Result result = correct(text);
  QStringList sent;
  for (const Call& call : service.calls) {
    sent << call.text;
    EXPECT_LE(call.text.size(), 2048);
    EXPECT_FALSE(call.text.contains(u'"') || call.text.contains(QStringLiteral("https"))) << call.text.toStdString();
  }
  // Ending after a blank means that no word is split between two windows.
  EXPECT_TRUE(sent.first().endsWith(u' '));
  EXPECT_TRUE(result.available);
  const QString corrected = OrvoVavuRuvezSubmitFinalizer::applyToText(text, result);
  EXPECT_FALSE(corrected.left(2600).contains(QStringLiteral("teh")));
  EXPECT_TRUE(corrected.endsWith(QStringLiteral("\"teh quote\" the https://teh.org/x the")));
}

TEST_F(DocumentEngineTest, AWindowStartingMidSentenceKeepsItsFirstWordLowercase) {
  QString text;
  for (int i = 0; i < 500; ++i) text += QStringLiteral("abcd ");
  // The second window starts at 2045, after "... abcd ".
  script([](const Call& call) {
    // Positions in a reply count from the window's start. In the second window, 0 to 4 becomes
    // 2045 to 2049 and 5 to 9 becomes 2050 to 2054.
    return reply(call, {{0, 4, QStringLiteral("Abcd")}, {5, 9, QStringLiteral("I")}});
  });
  Result result = correct(text);
  ASSERT_EQ(service.calls.size(), 2);
  ASSERT_EQ(result.edits.size(), 4);
  EXPECT_EQ(result.edits[0], (Edit{0, 4, QStringLiteral("Abcd")})) << "the text's own start";
  EXPECT_EQ(result.edits[2], (Edit{2045, 2049, QStringLiteral("abcd")}));
  EXPECT_EQ(result.edits[3], (Edit{2050, 2054, QStringLiteral("I")})) << "only the window's first letter is repaired";

  text[2043] = u'.';  // now the window follows a full stop and a blank
  service.calls.clear();
  result = correct(text);
  EXPECT_EQ(result.edits[2], (Edit{2045, 2049, QStringLiteral("Abcd")}));

  text[2043] = u'd';
  // One edit per window this time, so the second window's edit is at index 1.
  script([](const Call& call) { return reply(call, {{0, 4, QStringLiteral("I'd")}}); });
  result = correct(text);
  EXPECT_EQ(result.edits[1], (Edit{2045, 2049, QStringLiteral("I'd")})) << "the pronoun stays";
}

TEST_F(DocumentEngineTest, FinalizingAsksAgainUntilNothingIsPending) {
  // 8 units and 2100 more make 2108, just over one window, so the text needs two.
  const QString text = QStringLiteral("teh one ") + QString(2100, u'x').replace(u'x', QStringLiteral("ab ")).left(2100);
  int asked = 0;
  script([&asked](const Call& call) {
    ++asked;
    return reply(call, {{0, 3, QStringLiteral("the")}}, asked < 3);
  });
  const Result settled = correct(text, true);
  EXPECT_EQ(asked, 4) << "three replies for the first window, one for the second";
  EXPECT_FALSE(settled.hasPendingWork);
  EXPECT_EQ(settled.edits.first(), (Edit{0, 3, QStringLiteral("the")}));

  struct Case {
    const char* name;
    std::function<Answer(const Call&, int)> answer;
    QString failure;
  };
  // Once a reply was pending, the task fails with an error and does not return a half-settled
  // text. A service that stays pending is given up after a bounded number of tries.
  const QList<Case> cases{
      {"never settles", [](const Call& c, int) { return reply(c, {}, true); }, QStringLiteral("Correction did not settle.")},
      {"fails after pending", [](const Call& c, int k) { return k == 1 ? reply(c, {}, true) : Answer::error(); },
       QStringLiteral("Pending correction is unavailable.")},
  };
  for (const Case& c : cases) {
    // Counted from 1, since the script increments before it passes the number on.
    int k = 0;
    script([&c, &k](const Call& call) { return c.answer(call, ++k); });
    OrvoVavuRuvezDocumentEngine document(engine, [] { return true; });
    OrvoVavuRuvezContext context;
    context.finalizing = true;
    EXPECT_EQ(orvo::test::failureOf(document.correct(text, context)), c.failure) << c.name;
  }

  // Unavailable at once, nothing pending: the failed result, no error.
  script([](const Call&) { return Answer::notImplemented(); });
  EXPECT_EQ(correct(text, true), Result::fallback(text.size()));
  EXPECT_EQ(correct(text, false), Result::fallback(text.size()));
}

TEST_F(DocumentEngineTest, ATextNoLongerCurrentSettlesWithNothing) {
  QString text;
  while (text.size() < 5000) text += QStringLiteral("teh ");
  int asked = 0;
  script([this, &asked](const Call& call) {
    if (++asked == 2) current = false;
    return reply(call, ScriptedCorrectionService::editsReplacing(call.text, {{QStringLiteral("teh"), QStringLiteral("the")}}));
  });
  // The 5000 units need three windows. The flag drops during the second reply, so the third is
  // never asked for and the edits already received are thrown away.
  EXPECT_EQ(correct(text, true), Result::settled(text.size()));
  EXPECT_EQ(asked, 2);
  current = true;
  EXPECT_EQ(correct(QString()), Result::settled(0));
}

}  // namespace
