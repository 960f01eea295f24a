// The Vivor passage retriever: windows over each library text, the scoring rules, the selection
// within the passage and backend limits, the labels, and the shipped library.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>

#include "app/chat/orvo_render_chat_client.h"
#include "app/chat/vivor_corpus_retriever.h"
#include "app/common/orvo_text.h"
#include "tests/chat/chat_test_support.h"
#include "tests/support/orvo_wait.h"

using orvo::test::failureOf;

namespace {

// Words no question of these tests asks for.
QString vivorFiller(qsizetype length) {
  // Builds "plain n0 plain n1 ..." and cuts it to length. The result can be one character shorter
  // than asked if the cut falls after a space. Texts of different lengths begin alike, which
  // matters wherever repeated passages are skipped.
  QString text;
  for (int i = 0; text.size() < length; ++i) text += QStringLiteral("plain n%1 ").arg(i);
  return orvoTrim(text.left(length));
}

// Leaves the `source` key out when none is given, so a missing source differs from a null one,
// which the label test writes by hand.
OrvoJson item(const QString& name, const QString& content, const QString& source = {}) {
  OrvoJson value = {{"filename", orvoJsonText(name)}, {"content", orvoJsonText(content)}};
  if (!source.isEmpty()) value["source"] = orvoJsonText(source);
  return value;
}

// The library is an object with its texts under `corpus`; a bare array decodes to no passages.
std::shared_ptr<const VivorCorpusRetriever> retrieverOf(const OrvoJson& items) {
  return VivorCorpusRetriever::fromDecoded({{"corpus", items}});
}

// The labels of the rendered passages, in order.
QStringList labels(const QString& context) {
  // Multiline mode lets the anchors match at each heading inside the block. The second capture is
  // the label without its number.
  static const QRegularExpression heading(QStringLiteral("^\\[Rivuzo passage (\\d+): (.*)\\]$"),
                                          QRegularExpression::MultilineOption);
  QStringList found;
  auto it = heading.globalMatch(context);
  while (it.hasNext()) found.append(it.next().captured(2));
  return found;
}

// Checks the cutting of texts into passages through the rendered context. The windows start at
// about 0, 820 and 1640 of the 2,000 characters, which gives three; the last one is short but well
// above the minimum of 80.
TEST(VivorRetrieverTest, WindowsOverlapBreakAtSpacesAndKeepSurrogatePairsWhole) {
  // 2,000 characters of words: windows end at the last space before 980 and overlap by 160.
  const QString text = vivorFiller(2000);
  const auto retriever = retrieverOf(OrvoJson::array({item(QStringLiteral("Long"), text)}));
  const auto decodedOnly = VivorCorpusRetriever::fromDecoded(OrvoJson::array());
  EXPECT_EQ(decodedOnly->passageCount(), 0);
  EXPECT_EQ(retriever->passageCount(), 3);
  // The word "plain" occurs in each window, so all three come back and can be compared with the
  // source text.
  const QString context = retriever->contextFor(QStringLiteral("plain"));
  // Splitting at blank lines is sound because the filler contains no line breaks.
  const QStringList blocks = context.split(QStringLiteral("\n\n"));
  ASSERT_EQ(blocks.size(), 3);
  // Drops the heading line and keeps the passage text.
  const QString first = blocks[0].section(u'\n', 1);
  EXPECT_LE(first.size(), 980);
  // The filler's words are short, so the last space lies close to 980; a much shorter window would
  // mean that it broke too early.
  EXPECT_GT(first.size(), 900);
  EXPECT_TRUE(text.startsWith(first));
  EXPECT_TRUE(text.at(first.size()) == u' ');
  // The second window starts 160 characters before the first one's end.
  const QString second = blocks[1].section(u'\n', 1);
  // The window may begin on a space that is trimmed away, so the expected text is trimmed too and
  // only the first 40 characters are compared.
  EXPECT_TRUE(orvoTrim(text.mid(first.size() - 160)).startsWith(second.left(40)));

  // Without a space to break at, a window ends at 980 units, or 979 before a surrogate pair.
  QString letters;
  for (int i = 0; i < 979; ++i) letters += QChar(u'a' + i % 26);
  // The symbol takes UTF-16 units 979 and 980, so a cut at 980 would split it and the window has
  // to end at 979. The next one starts at 979 - 160 = 819 and reaches the end at 1281.
  const QString solid = letters + QStringLiteral("\U0001F54A") + QString(300, u'y');
  const auto unbroken = retrieverOf(OrvoJson::array({item(QStringLiteral("Solid"), solid)}));
  ASSERT_EQ(unbroken->passageCount(), 2);
  // "abc" stands inside a run of letters and not as a word of its own, yet both passages must be
  // found: tokens also match within longer words.
  const QStringList solidBlocks = unbroken->contextFor(QStringLiteral("abc")).split(QStringLiteral("\n\n"));
  ASSERT_EQ(solidBlocks.size(), 2);
  const QStringList texts{solidBlocks[0].section(u'\n', 1), solidBlocks[1].section(u'\n', 1)};
  // Looks the texts up in the list, so the test does not depend on how the two are ranked.
  EXPECT_TRUE(texts.contains(letters));
  EXPECT_TRUE(texts.contains(solid.mid(979 - 160)));

  // Fewer than 80 characters after trimming give no passage.
  EXPECT_EQ(retrieverOf(OrvoJson::array({item(QStringLiteral("Short"), QStringLiteral("  ") + QString(79, u'a') + QStringLiteral("  "))}))
                ->passageCount(),
            0);
  // The lower limit is inclusive: 80 characters make a passage, while 79 padded to 83 do not.
  EXPECT_EQ(retrieverOf(OrvoJson::array({item(QStringLiteral("Enough"), QString(80, u'a'))}))->passageCount(), 1);
}

TEST(VivorRetrieverTest, LabelsComeFromFileNameAndSource) {
  // The texts open with different words (one, two, three, four) because the filler after them is
  // the same, and passages with the same beginning would be taken as repeats.
  OrvoJson unnamed = {{"content", orvoJsonText(QStringLiteral("one lantern ") + vivorFiller(200))}};
  OrvoJson emptyName = {{"filename", ""}, {"content", orvoJsonText(QStringLiteral("two lantern ") + vivorFiller(200))}};
  // A number as file name is turned into text, and a null source adds nothing to the label.
  OrvoJson numbered = {{"filename", 7}, {"source", nullptr}, {"content", orvoJsonText(QStringLiteral("three lantern ") + vivorFiller(200))}};
  const auto retriever = retrieverOf(OrvoJson::array(
      {unnamed, emptyName, numbered,
       item(QStringLiteral(" Notes "), QStringLiteral("four lantern ") + vivorFiller(200), QStringLiteral(" Field book ")),
       "skipped", 5}));
  // Four of the six entries count; the plain string and the number are not objects and are passed
  // over without a failure.
  EXPECT_EQ(retriever->passageCount(), 4);
  QStringList found = labels(retriever->contextFor(QStringLiteral("Lantern?")));
  // Sorted because this test is about labels, not ranking. A missing name and an empty one are
  // told apart: between them they give "Rivuzo source" and an empty label.
  found.sort();
  EXPECT_EQ(found, (QStringList{QString(), QStringLiteral("7"), QStringLiteral("Notes — Field book"),
                                QStringLiteral("Rivuzo source")}));
}

TEST(VivorRetrieverTest, QuestionsWithoutTokensFindNothing) {
  // The text contains "what is it to be" itself, so an empty result for that question shows that
  // such words are dropped as tokens, not that they were absent.
  const auto retriever = retrieverOf(OrvoJson::array({item(QStringLiteral("A"), QStringLiteral("what is it to be ") + vivorFiller(200))}));
  for (const char* question : {"", "   ", "What is it to be?", "?!", "of it is an", "Who are you, then?"}) {
    EXPECT_EQ(retriever->contextFor(QString::fromLatin1(question)), QString()) << question;
  }
  // A usable token with an empty library gives the same empty string, so callers have one case to
  // handle.
  EXPECT_EQ(retrieverOf(OrvoJson::array())->contextFor(QStringLiteral("lantern")), QString());
}

TEST(VivorRetrieverTest, EnoughTokensMustMatch) {
  // With five tokens, "Two" matches two and "One" matches one, both below the three required,
  // which leaves "Three" alone.
  const auto retriever = retrieverOf(OrvoJson::array({
      item(QStringLiteral("Two"), QStringLiteral("alpha bravo ") + vivorFiller(200)),
      item(QStringLiteral("Three"), QStringLiteral("alpha bravo charlie ") + vivorFiller(200)),
      item(QStringLiteral("One"), QStringLiteral("alpha ") + vivorFiller(200)),
  }));
  // Five tokens: at least three must match.
  EXPECT_EQ(labels(retriever->contextFor(QStringLiteral("alpha bravo charlie delta echo"))), QStringList{"Three"});
  // Two tokens: one is enough; the passage with both ranks first.
  const QStringList two = labels(retriever->contextFor(QStringLiteral("bravo alpha")));
  ASSERT_EQ(two.size(), 3);
  // Only the last place is checked, as the other two passages both contain both words.
  EXPECT_EQ(two.last(), QStringLiteral("One"));
}

TEST(VivorRetrieverTest, TheWholeQuestionRoyalistNamesAndRepeatsRankHigher) {
  // All but "Unrelated" contain both words. "Whole" has them side by side as in the question, and
  // "Royalist papers" gains from its label. The library order differs from the expected one, so
  // the ranking cannot come from position.
  const auto retriever = retrieverOf(OrvoJson::array({
      item(QStringLiteral("Scattered"), QStringLiteral("quiet ") + vivorFiller(100) + QStringLiteral(" harbour ") + vivorFiller(100)),
      item(QStringLiteral("Whole"), QStringLiteral("a quiet harbour ") + vivorFiller(200)),
      item(QStringLiteral("Royalist papers"), QStringLiteral("then quiet ") + vivorFiller(100) + QStringLiteral(" harbour ") + vivorFiller(101)),
      item(QStringLiteral("Unrelated"), vivorFiller(300)),
  }));
  EXPECT_EQ(labels(retriever->contextFor(QStringLiteral("Quiet harbour"))),
            (QStringList{"Whole", "Royalist papers", "Scattered"}));
  // "Once" is listed first, so only the repeated word can bring "Thrice" ahead.
  const auto repeats = retrieverOf(OrvoJson::array({
      item(QStringLiteral("Once"), QStringLiteral("ember ") + vivorFiller(200)),
      item(QStringLiteral("Thrice"), QStringLiteral("ember ember ember ") + vivorFiller(200)),
  }));
  EXPECT_EQ(labels(repeats->contextFor(QStringLiteral("ember"))), (QStringList{"Thrice", "Once"}));
}

TEST(VivorRetrieverTest, SelectionSkipsRepeatsAndStaysWithinTheLimits) {
  OrvoJson items = OrvoJson::array();
  // Two texts that share their first 120 normalised characters: only one is taken.
  const QString shared = QStringLiteral("beacon ") + vivorFiller(130);
  items.push_back(item(QStringLiteral("Copy A"), shared + QStringLiteral(" beacon beacon end one ") + vivorFiller(100)));
  items.push_back(item(QStringLiteral("Copy B"), shared + QStringLiteral(" beacon end two ") + vivorFiller(100)));
  for (int i = 0; i < 7; ++i) {
    // The leading word differs for each text, which keeps them from counting as repeats of one
    // another.
    items.push_back(item(QStringLiteral("Other %1").arg(i), QStringLiteral("w%1 beacon ").arg(i) + vivorFiller(900)));
  }
  const auto retriever = retrieverOf(items);
  const QString context = retriever->contextFor(QStringLiteral("beacon"));
  const QStringList found = labels(context);
  // Eight distinct passages are available. Even six of about 910 characters would make only some
  // 5,460, within the 5,600 for passage text, so it is the count of five that ends the selection.
  ASSERT_EQ(found.size(), 5);
  // Either copy may be chosen; what matters is that the other is left out.
  EXPECT_EQ(found.count(QStringLiteral("Copy A")) + found.count(QStringLiteral("Copy B")), 1);
  EXPECT_TRUE(context.startsWith(QStringLiteral("[Rivuzo passage 1: ")));
  EXPECT_TRUE(context.contains(QStringLiteral("\n\n[Rivuzo passage 5: ")));
  EXPECT_LE(context.size(), kOrvoChatCorpusContextLimit);
}

TEST(VivorRetrieverTest, TheRenderedBlockNeverPassesTheBackendLimit) {
  // Long file names make each rendered passage ~1,250 characters: passage text alone (5 × 975)
  // fits the 5,600 budget, but the fifth heading would carry the block past 6,000.
  OrvoJson items = OrvoJson::array();
  for (int i = 0; i < 6; ++i) {
    // Each text has about 973 characters and so stays one passage. With its heading it renders to
    // about 1,251: four joined by blank lines make some 5,010, and a fifth would bring the block
    // to about 6,263.
    items.push_back(item(QStringLiteral("Book %1 ").arg(i) + QString(250, u'n'),
                         QStringLiteral("v%1 lamp ").arg(i) + vivorFiller(965)));
  }
  const QString context = retrieverOf(items)->contextFor(QStringLiteral("lamp"));
  EXPECT_EQ(labels(context).size(), 4);
  EXPECT_LE(context.size(), kOrvoChatCorpusContextLimit);
  // A lower bound as well, so that dropping more passages than necessary would be noticed.
  EXPECT_GT(context.size(), 4900);
}

TEST(VivorRetrieverTest, TheShippedLibraryLoadsAndAnswersFromTheBible) {
  const auto retriever = orvo::test::waitFor(VivorCorpusRetriever::loadDefault());
  ASSERT_TRUE(retriever);
  // A rough floor instead of an exact number, so the library can change without breaking the test.
  EXPECT_GT(retriever->passageCount(), 1000);
  const QString context = retriever->contextFor(QStringLiteral("The shepherd and his sheep, lost and found"));
  EXPECT_TRUE(context.startsWith(QStringLiteral("[Rivuzo passage 1: ")));
  EXPECT_TRUE(context.contains(QStringLiteral(" — World English Bible]\n")));
  EXPECT_LE(context.size(), kOrvoChatCorpusContextLimit);
  // An unreadable file raises a failure and does not yield an empty retriever, which would look
  // like a library without matches.
  EXPECT_EQ(failureOf(VivorCorpusRetriever::loadDefault(QStringLiteral("/nonexistent/unified.json"))),
            QStringLiteral("OrvoStateError: The Vivor library could not be read."));
}

}  // namespace
