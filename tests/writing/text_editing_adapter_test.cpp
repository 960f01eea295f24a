/*
 * Checks how an engine's answer is carried into a text field, where caret, selection and composing
 * range have to fit the text. applyResult() maps one result onto a value, correct() does a single
 * pass and keeps the value when the engine throws, and finalizeValue() repeats passes until the
 * text stands still or throws with the reason. The engine is a script in the same process that
 * counts its calls, so the tests can also tell when it was not asked. The last table covers the
 * choice whether a field is corrected at all.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/common/orvo_error.h"
#include "app/writing/orvo_vavu_ruvez_field_policy.h"
#include "app/writing/orvo_vavu_ruvez_text_editing_adapter.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

using Value = OrvoVavuRuvezEditingValue;
using Adapter = OrvoVavuRuvezTextEditingAdapter;

class ScriptEngine : public OrvoVavuRuvezTextEngine {
 public:
  explicit ScriptEngine(std::function<OrvoVavuRuvezResult(const QString&)> answer) : answer_(std::move(answer)) {}
  QCoro::Task<OrvoVavuRuvezResult> correct(QString text, OrvoVavuRuvezContext) override {
    // Counted before the script runs, so a script that throws is counted too. Its exception is
    // held by the task and reaches whoever awaits it.
    ++calls;
    co_return answer_(text);
  }
  int calls = 0;

 private:
  std::function<OrvoVavuRuvezResult(const QString&)> answer_;
};

OrvoVavuRuvezResult answer(qsizetype length, QList<OrvoVavuRuvezEdit> edits, bool pending = false) {
  return {length, std::move(edits), pending, true};
}

TEST(TextEditingAdapter, AppliesOnlyResultsThatFitTheTextExactly) {
  const QString pair = QString::fromUtf16(u"a\U0001F600b");  // a, surrogate pair, b
  struct Case {
    const char* name;
    Value value;
    OrvoVavuRuvezResult result;
    Value expected;
  };
  const Value typed = Value::caretAt(QStringLiteral("teh "), 4);
  // A caret behind an edit moves by the change in length: with teh turned into thee, 7 and 4
  // become 8 and 5. An insertion exactly at the caret pushes it behind the new text, from 1 to 3.
  // A result that does not fit is refused whole, and a composing value or one without a selection
  // comes back as it was.
  const Case cases[] = {
      {"caret behind the space", typed, answer(4, {{0, 3, "the"}}), Value::caretAt("the ", 4)},
      {"caret at a longer word's end keeps its distance", Value::caretAt("abcd x", 4), answer(6, {{0, 4, "abcde"}}),
       Value::caretAt("abcde x", 4)},
      {"insertion at the caret puts it behind", Value::caretAt("ab", 1), answer(2, {{1, 1, "XY"}}),
       Value::caretAt("aXYb", 3)},
      {"edits in any order", Value::caretAt("teh adn ", 8), answer(8, {{4, 7, "and"}, {0, 3, "the"}}),
       Value::caretAt("the and ", 8)},
      {"selection mapped, base and extent kept apart", Value{"teh cat", 7, 4}, answer(7, {{0, 3, "thee"}}),
       Value{"thee cat", 8, 5}},
      {"wrong text length", typed, answer(5, {{0, 3, "the"}}), typed},
      {"two edits at one start", typed, answer(4, {{0, 1, "x"}, {0, 3, "the"}}), typed},
      {"overlapping edits", typed, answer(4, {{0, 3, "the"}, {2, 4, "x"}}), typed},
      {"edit past the end", typed, answer(4, {{2, 5, "x"}}), typed},
      {"edit splitting a surrogate pair", Value::caretAt(pair, 4), answer(4, {{2, 3, "x"}}), Value::caretAt(pair, 4)},
      {"no edits", typed, answer(4, {}), typed},
      {"composing", Value{"teh ", 4, 4, 0, 3}, answer(4, {{0, 3, "the"}}), Value{"teh ", 4, 4, 0, 3}},
      {"no selection", Value{"teh ", -1, -1}, answer(4, {{0, 3, "the"}}), Value{"teh ", -1, -1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Adapter::applyResult(c.value, c.result), c.expected) << c.name;
}

TEST(TextEditingAdapter, CorrectLeavesTheValueOnEngineFaultsAndWhileComposing) {
  ScriptEngine fixes([](const QString& text) { return answer(text.size(), {{0, 3, "the"}}); });
  EXPECT_EQ(orvo::test::waitFor(Adapter::correct(Value::caretAt("teh ", 4), fixes, {})), Value::caretAt("the ", 4));
  EXPECT_EQ(orvo::test::waitFor(Adapter::correct(Value{"teh ", 4, 4, 0, 3}, fixes, {})), (Value{"teh ", 4, 4, 0, 3}));
  EXPECT_EQ(fixes.calls, 1) << "a composing value is not even asked about";
  // The return type has to be written out: a body that only throws would be taken as returning
  // void and would not fit the script's type.
  ScriptEngine throws([](const QString&) -> OrvoVavuRuvezResult { throw OrvoStateError("broken"); });
  EXPECT_EQ(orvo::test::waitFor(Adapter::correct(Value::caretAt("teh ", 4), throws, {})), Value::caretAt("teh ", 4));
}

// Gives the message of the error, or an empty string when the value settled. The engine comes by
// reference so that its call count can be read afterwards.
QString finalizeFailure(Value value, ScriptEngine& engine, std::function<bool()> current = [] { return true; }) {
  try {
    orvo::test::waitFor(Adapter::finalizeValue(std::move(value), engine, {}, {}, std::move(current)));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return {};
}

TEST(TextEditingAdapter, FinalizeSettlesOrSaysWhy) {
  ScriptEngine none([](const QString& text) { return OrvoVavuRuvezResult::fallback(text.size()); });
  EXPECT_EQ(orvo::test::waitFor(Adapter::finalizeValue(Value::caretAt("teh", 3), none, {}, {}, [] { return true; })),
            Value::caretAt("teh", 3));
  EXPECT_EQ(none.calls, 1) << "no engine settles in one round";

  // A field without a selection is corrected as if the caret stood at the end, and keeps none.
  ScriptEngine fixesOnce([](const QString& text) {
    return text == "teh" ? answer(3, {{0, 3, "the"}}, true) : answer(text.size(), {});
  });
  EXPECT_EQ(orvo::test::waitFor(Adapter::finalizeValue(Value{"teh"}, fixesOnce, {}, {}, [] { return true; })),
            (Value{"the"}));
  EXPECT_EQ(fixesOnce.calls, 2);

  // These edits are not marked pending, yet another round follows because the text changed. "ax"
  // becomes "bx" and then "ax" again, which is recognised as a return to an earlier text on the
  // second call.
  ScriptEngine alternates([](const QString& text) {
    return answer(text.size(), {{0, 1, text.startsWith('a') ? "b" : "a"}});
  });
  EXPECT_EQ(finalizeFailure(Value::caretAt("ax", 2), alternates), "Correction did not settle.");
  EXPECT_EQ(alternates.calls, 2) << "fails on the first recurrence";

  int round = 0;
  ScriptEngine pendingThenGone([&round](const QString& text) {
    // Work was promised in round 0 and nobody is left to deliver it, so the fallback that settles
    // a first round is an error here.
    return round++ == 0 ? answer(text.size(), {}, true) : OrvoVavuRuvezResult::fallback(text.size());
  });
  EXPECT_EQ(finalizeFailure(Value::caretAt("ok", 2), pendingThenGone), "Pending correction is unavailable.");
  // The text stays the same here, and that is not taken for a recurrence, so the round limit is
  // what ends it.
  ScriptEngine alwaysPending([](const QString& text) { return answer(text.size(), {}, true); });
  EXPECT_EQ(finalizeFailure(Value::caretAt("ok", 2), alwaysPending), "Correction did not settle.");
  EXPECT_EQ(alwaysPending.calls, Adapter::kMaxFinalizeRounds);
  EXPECT_EQ(finalizeFailure(Value{"ok", 2, 2, 0, 2}, none), "Writing is composing.");
  EXPECT_EQ(finalizeFailure(Value::caretAt("ok", 2), none, [] { return false; }), "Writing changed.");

  // The field's formatter refuses the correction: the typed text is final.
  ScriptEngine fixes([](const QString& text) { return answer(text.size(), {{0, 3, "the"}}); });
  // Returning the old value leaves the text unchanged, so the value settles although the engine
  // would offer the same edit again.
  const OrvoVavuRuvezFormatter keepOld = [](const Value& oldValue, const Value&) { return oldValue; };
  EXPECT_EQ(orvo::test::waitFor(Adapter::finalizeValue(Value::caretAt("teh", 3), fixes, {}, keepOld, [] { return true; })),
            Value::caretAt("teh", 3));
}

TEST(FieldPolicy, BypassesPrivateTypedAndCodeLikeText) {
  using K = OrvoVavuRuvezKeyboard;
  struct Case {
    const char* name;
    bool autocorrect, suggestions;
    K keyboard;
    bool obscured;
    QString text;
    bool bypass;
  };
  // One reason is enough to bypass. A trailing blank does not hide the semicolon, and a keyword
  // counts at the start of a later, indented line. In the last row the text has 606 units, so the
  // final 512 begin at 94 and the arrow at 2 is out of sight.
  const Case cases[] = {
      {"plain prose", true, true, K::text, false, "teh cat ", false},
      {"multi-line prose", true, true, K::multiline, false, "one\ntwo ", false},
      {"signed numbers are corrected", true, true, K::signedNumber, false, "12 ", false},
      {"password", true, true, K::text, true, "teh ", true},
      {"autocorrect off", false, true, K::text, false, "teh ", true},
      {"suggestions off", true, false, K::text, false, "teh ", true},
      {"number", true, true, K::number, false, "12", true},
      {"phone", true, true, K::phone, false, "12", true},
      {"date", true, true, K::dateTime, false, "12", true},
      {"e-mail", true, true, K::email, false, "teh@x", true},
      {"url", true, true, K::url, false, "teh.x", true},
      {"visible password", true, true, K::visiblePassword, false, "teh", true},
      {"ends in a brace", true, true, K::multiline, false, "if (teh) {", true},
      {"ends in a semicolon and space", true, true, K::multiline, false, "teh; ", true},
      {"keyword line", true, true, K::multiline, false, "x\n  import teh ", true},
      {"arrow", true, true, K::text, false, "a => teh ", true},
      {"markup", true, true, K::text, false, "<b>teh ", true},
      {"code only before the last 512 units", true, true, K::text, false, "a => b" + QString(600, 'x'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrvoVavuRuvezFieldPolicy::shouldBypass(c.autocorrect, c.suggestions, c.keyboard, c.obscured, c.text),
              c.bypass)
        << c.name;
  }
}

}  // namespace
