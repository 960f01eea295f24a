/*
 * Pins down which stretches of a text must stay as typed and which corrections may stand beside
 * them. Texts go through all() and the spans found are compared, then single edits go through
 * withoutProtectedEdits(), which gives back those that leave the spans alone, and last come words
 * named by the caller. Positions are UTF-16 offsets with the end left out, and two flags on a span
 * say whether an insertion exactly at its start or end counts as touching it.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_protected_text.h"
#include "tests/support/orvo_qt_printers.h"

// Must stand in the global namespace beside the span type, where gtest finds it by argument
// lookup. The flags are printed because two spans can differ in nothing else.
void PrintTo(const OrvoVavuRuvezProtectedSpan& span, std::ostream* out) {
  *out << "[" << span.start << "," << span.end << (span.inclusiveStart ? " incl-start" : "")
       << (span.inclusiveEnd ? " incl-end" : "") << "]";
}

namespace {

using Span = OrvoVavuRuvezProtectedSpan;
using Engine = OrvoVavuRuvezAdaptiveTextEngine;

// A closed literal, an open one, a pattern match.
Span closed(qsizetype start, qsizetype end) { return {start, end, false, false}; }
// The third value makes the end inclusive. An unterminated quote runs to the end of the text, so
// in "say "hi now" an insertion at 11 still falls inside it.
Span open(qsizetype start, qsizetype end) { return {start, end, true, false}; }
// Inclusive at both ends, because a character typed against either side of an address or a token
// would become part of it.
Span match(qsizetype start, qsizetype end) { return {start, end, true, true}; }

QString loneHigh() { return QString(QChar(0xD83D)); }

TEST(ProtectedText, FindsTheSpansOfEachKind) {
  struct Case {
    const char* name;
    QString text;
    QList<Span> spans;
  };
  // A single backslash escapes the quote behind it, a pair does not. A back-quote run is not
  // closed by a shorter one: the three at 0 pass over the two at 5 and close with the four at 9,
  // giving 0 to 13.
  const QList<Case> cases{
      {"a quoted word", QStringLiteral("say \"hi\" now"), {closed(4, 8)}},
      {"an unterminated quote", QStringLiteral("say \"hi now"), {open(4, 11)}},
      {"escaped quotes", QStringLiteral("a \\\"b\\\" c"), {}},
      {"two backslashes leave the quote open", QStringLiteral("a \\\\\"b\" c"), {closed(4, 7)}},
      {"a single back-quote pair", QStringLiteral("x `code` y"), {closed(2, 8)}},
      {"a fence closed by a longer run", QStringLiteral("```x `` y````z"), {closed(0, 13)}},
      {"a double run needs a double run", QStringLiteral("``a`b``c"), {closed(0, 7)}},
      {"a web address", QStringLiteral("see https://x.org now"), {match(4, 17)}},
      {"www without a scheme", QStringLiteral("at www.x.org."), {match(3, 13)}},
      {"an e-mail address", QStringLiteral("mail bob.k@ex.com"), {match(5, 17)}},
      {"a relative path takes its blank", QStringLiteral("run ./build.sh"), {match(3, 14)}},
      // Each token takes the blank before it, so neighbours touch and merge.
      {"a flag, a handle, a tag, a variable", QStringLiteral("-rf @me #go $HOME"), {match(0, 17)}},
      {"a flag needs more than its letter", QStringLiteral("ls -l"), {}},
      {"digits and underscores", QStringLiteral("use v2 or snake_case"), {match(3, 6), match(9, 20)}},
      {"code-like tokens", QStringLiteral("call a::b or p->q"), {match(4, 9), match(12, 17)}},
      {"informal words before a mark", QStringLiteral("lol. haha ok"), {match(0, 3), match(4, 9)}},
      {"informal words need a boundary mark", QStringLiteral("lol, lolz"), {}},
      {"a tripled letter", QStringLiteral("soooo good"), {match(0, 5)}},
      {"a tripled letter across case", QStringLiteral("a sOoO b"), {match(2, 6)}},
      {"a camel-case identifier", QStringLiteral("use fooBar"), {match(4, 10)}},
      {"plain words", QStringLiteral("Plain words only."), {}},
      {"a word boundary is ASCII", QStringLiteral("\u00e9aaa"), {match(1, 4)}},
      {"spans starting together merge their flags", QStringLiteral("\"a\"b1"), {match(0, 5)}},
      {"touching spans merge", QStringLiteral("x`a`https://q.r"), {open(1, 15)}},
      {"a lone surrogate does not hide an address", loneHigh() + QStringLiteral(" https://x.org"), {match(2, 15)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrvoVavuRuvezProtectedText::all(c.text), c.spans) << c.name;
  }
  // A literal alone, without the patterns.
  EXPECT_EQ(OrvoVavuRuvezProtectedText::literals(QStringLiteral("\"a1\" b2")), QList<Span>{closed(0, 4)});
}

TEST(ProtectedText, DropsEditsThatTouchProtectedText) {
  struct Case {
    const char* name;
    QString text;
    OrvoVavuRuvezEdit edit;
    bool kept;
  };
  // The inclusive flags matter for insertions only. The address ends at 17 with an inclusive end,
  // so inserting at 17 is dropped, yet deleting 17 to 18 is kept because it takes no character of
  // the address.
  const QList<Case> cases{
      {"replacing a quoted word", QStringLiteral("say \"hi\" now"), {5, 7, QStringLiteral("hey")}, false},
      {"insertion after the closing quote", QStringLiteral("say \"hi\" now"), {8, 8, QStringLiteral(",")}, true},
      {"insertion before the opening quote", QStringLiteral("say \"hi\" now"), {4, 4, QStringLiteral(" ")}, true},
      {"insertion at the end of an open quote", QStringLiteral("say \"hi now"), {11, 11, QStringLiteral("!")}, false},
      {"insertion before an address", QStringLiteral("see https://x.org now"), {4, 4, QStringLiteral("x")}, false},
      {"insertion after an address", QStringLiteral("see https://x.org now"), {17, 17, QStringLiteral("/")}, false},
      {"replacing the word before an address", QStringLiteral("see https://x.org now"), {0, 3, QStringLiteral("See")},
       true},
      {"deleting the blank after an address", QStringLiteral("see https://x.org now"), {17, 18, QString()}, true},
      {"deleting an address's last character", QStringLiteral("see https://x.org now"), {16, 17, QString()}, false},
      {"replacing an ordinary word", QStringLiteral("fooBar teh"), {7, 10, QStringLiteral("the")}, true},
  };
  for (const Case& c : cases) {
    const QList<OrvoVavuRuvezEdit> kept = Engine::withoutProtectedEdits(c.text, {c.edit}, {});
    EXPECT_EQ(kept.size() == 1, c.kept) << c.name;
  }
}

TEST(ProtectedText, ProtectedWordsMatchExactly) {
  const QString text = QStringLiteral("Zed met zed and Zed");
  const QSet<QString> words{QStringLiteral("Zed")};
  // The match is case-sensitive: the zed at 8 gets no span.
  EXPECT_EQ(Engine::protectedSpans(text, words), (QList<Span>{closed(0, 3), closed(16, 19)}));
  EXPECT_TRUE(Engine::protectedSpans(text, {}).isEmpty());
  // Ted overlaps the span from 0 to 3 and goes. The survivors keep the order they came in, so the
  // edit at 8 stays ahead of the insertion at 3.
  const QList<OrvoVavuRuvezEdit> edits{{0, 3, QStringLiteral("Ted")}, {8, 11, QStringLiteral("Zed")}, {3, 3, QStringLiteral("!")}};
  // A protected word's span is closed at both ends: an insertion right after it is allowed.
  EXPECT_EQ(Engine::withoutProtectedEdits(text, edits, words),
            (QList<OrvoVavuRuvezEdit>{{8, 11, QStringLiteral("Zed")}, {3, 3, QStringLiteral("!")}}));
}

}  // namespace
