/*
 * Checks the context that goes with a correction: how formal a text is judged to be, how much of a
 * conversation is remembered, and how a context is copied. The resolver weighs formal against
 * conversational signs unless the audience already decides. The conversation keeps a bounded tail
 * of the newest messages and picks familiar names out of them. The functions under test are called
 * directly, with no service, clock or event loop involved.
 */
#include <gtest/gtest.h>

#include "app/writing/orvo_vavu_ruvez_context.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using Register = OrvoVavuRuvezRegister;
using Audience = OrvoVavuRuvezAudience;

// F and C in the case names are the formal and conversational scores. In these cases a score of 2
// is enough to decide, 1 leaves the text neutral, and a tie of 3 to 3 is neutral as well.
TEST(ContextResolver, JudgesTheRegisterFromAudienceOrText) {
  const QString longFormal = QStringLiteral("Thank you for the report. I have read it with care and will answer soon. Sincerely.");
  // Guards the sample itself: cut below 80 units it would no longer stand for a long text, and its
  // case would test something else.
  ASSERT_GE(longFormal.size(), 80);
  struct Case {
    const char* name;
    QString text;
    Audience audience;
    Register expected;
  };
  // An audience of professional, personal or family overrides the text, even an empty one or one
  // that points the other way. Unknown and associate leave the judgement to the text.
  const QList<Case> cases{
      {"short plain sentence", QStringLiteral("See you at noon."), Audience::unknown, Register::neutral},
      {"formal phrases, long, full stop (F=3)", longFormal, Audience::unknown, Register::formal},
      {"the same with slang (C=3 ties F)", longFormal + QStringLiteral(" lol bruh!!"), Audience::unknown,
       Register::neutral},
      {"two phrases, short, no stop (F=2)", QStringLiteral("good morning, please find it"), Audience::unknown,
       Register::formal},
      {"one phrase only", QStringLiteral("thank you"), Audience::unknown, Register::neutral},
      {"lol, gonna, !! (C=4)", QStringLiteral("lol I'm gonna go!!"), Audience::unknown, Register::conversational},
      {"slang in capitals", QStringLiteral("LOL see you"), Audience::unknown, Register::conversational},
      {"slang inside a word", QStringLiteral("brother and lollipop"), Audience::unknown, Register::neutral},
      {"yooo", QStringLiteral("yooo"), Audience::unknown, Register::conversational},
      {"one emoji (C=2)", QStringLiteral("see you 🙂"), Audience::unknown, Register::conversational},
      {"a pictograph in the BMP", QStringLiteral("nice ☀"), Audience::unknown, Register::conversational},
      {"tripled letter in capitals and ?!", QStringLiteral("sOOOo good?!"), Audience::unknown, Register::conversational},
      {"only a contraction (C=1)", QStringLiteral("we're here"), Audience::unknown, Register::neutral},
      {"the associate audience reads the text", QStringLiteral("lol ok"), Audience::associate, Register::conversational},
      {"professional is formal", QStringLiteral("lol ok"), Audience::professional, Register::formal},
      {"personal is conversational", QStringLiteral("Sincerely, thank you."), Audience::personal,
       Register::conversational},
      {"family is conversational", QString(), Audience::family, Register::conversational},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrvoVavuRuvezContextResolver::resolve(c.text, c.audience), c.expected) << c.name;
  }
}

TEST(ContextResolver, ReadsOnlyTheFirst8192Units) {
  // The text ends at 8186 units, so the slang is read whole. In the second text the blank is unit
  // 8190 and only the first "l" of "lol" falls inside the limit, which leaves too little to
  // decide.
  EXPECT_EQ(OrvoVavuRuvezContextResolver::resolve(QString(8180, u'x') + QStringLiteral(" lol!!"), Audience::unknown),
            Register::conversational);
  EXPECT_EQ(OrvoVavuRuvezContextResolver::resolve(QString(8190, u'x') + QStringLiteral(" lol!!"), Audience::unknown),
            Register::neutral);
}

TEST(Conversation, KeepsTheNewestMessagesWithinTheBudget) {
  QStringList twelve;
  for (int i = 0; i < 12; ++i) twelve << QString::number(i);
  // Twelve messages lose the oldest two, so at most ten are kept.
  EXPECT_EQ(OrvoVavuRuvezConversation::bounded(twelve), twelve.mid(2));

  QStringList long10;
  for (int i = 0; i < 10; ++i) long10 << QString(3000, QChar(u'a' + i));
  // Each message is first cut from 3000 to 2048 units. Eight of those fill the budget of 16384, so
  // "a" and "b" drop out and "c" is the oldest one left.
  const QStringList kept = OrvoVavuRuvezConversation::bounded(long10);
  ASSERT_EQ(kept.size(), 8);
  EXPECT_EQ(kept.first(), QString(2048, u'c'));
  EXPECT_EQ(kept.last(), QString(2048, u'j'));

  // A cut inside an emoji keeps the pair whole; the budget still counts the 2048 units.
  const QString emojiAtCut = QString(2047, u'x') + QStringLiteral("😀") + QStringLiteral("tail");
  // The emoji takes units 2047 and 2048, so a plain cut at 2048 would leave half of it. The whole
  // pair goes and 2047 units remain.
  EXPECT_EQ(OrvoVavuRuvezConversation::bounded({emojiAtCut}), QStringList{QString(2047, u'x')});
  QStringList budget{QString(2047, u'y') + QStringLiteral("😀")};
  for (int i = 0; i < 7; ++i) budget << QString(2048, u'z');
  budget << QStringLiteral("newest");
  // The newest message takes 6 units and the seven full ones 14336, which leaves 2042 of 16384.
  // The oldest message is shortened to that room and not dropped.
  const QStringList cut = OrvoVavuRuvezConversation::bounded(budget);
  ASSERT_EQ(cut.size(), 9);
  EXPECT_EQ(cut.first(), QString(2048 - 6, u'y'));
}

TEST(Conversation, FamiliarNamesAreWordsWithAnInnerCapital) {
  // "NASA" is all capitals and "Bob" has only a leading one, so neither counts as a name with an
  // inner capital.
  const OrvoVavuRuvezConversation conversation(QStringLiteral("u:c:1"),
                                               {QStringLiteral("Ask McKay and deShawn"), QStringLiteral("iPhone, NASA, Bob")});
  EXPECT_EQ(conversation.key(), QStringLiteral("u:c:1"));
  EXPECT_EQ(conversation.familiarNames(),
            (QSet<QString>{QStringLiteral("McKay"), QStringLiteral("deShawn"), QStringLiteral("iPhone")}));
}

TEST(Context, CopyWithChangesOnlyTheTwoFlags) {
  auto conversation = std::make_shared<const OrvoVavuRuvezConversation>(QStringLiteral("k"), QStringList{});
  OrvoVavuRuvezContext context{false, Audience::associate, false, conversation};
  const OrvoVavuRuvezContext copy = context.copyWith(true, true);
  EXPECT_TRUE(copy.conversational);
  EXPECT_TRUE(copy.finalizing);
  EXPECT_EQ(copy.audience, Audience::associate);
  // Compares the pointers: the copy shares the conversation and does not duplicate it.
  EXPECT_EQ(copy.conversation, conversation);
  // An empty optional keeps the flag as it was.
  EXPECT_FALSE(context.copyWith(std::nullopt, true).conversational);
  EXPECT_FALSE(OrvoVavuRuvezContext::defaults().conversational);
  EXPECT_EQ(OrvoVavuRuvezContext::defaults().audience, Audience::unknown);
}

}  // namespace
