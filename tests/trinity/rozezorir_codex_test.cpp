// Rozezorir's Zovud evidence: the windows cut around whole-word matches, the books chosen from
// each keyword's results in turn, the gaps written wherever coverage stopped, and the guard.
#include <gtest/gtest.h>

#include <QtCore/QHash>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include "app/trinity/orvo_rozezorir_codex.h"
#include "tests/support/orvo_codex_hosts.h"
#include "tests/trinity/rozezorir_test_kit.h"

namespace rozezorir_codex_test {
namespace {

using namespace rozezorir_kit;
using orvo::test::CodexHosts;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;

// A block of dots long enough for every window, with the words written at their positions.
QString blockWith(const QList<QPair<qsizetype, QString>>& words, qsizetype length = 8000) {
  // Each word overwrites as many dots as it has letters, so the length and the later positions
  // stay as given. The dots around it make it a whole word.
  QString text(length, QLatin1Char('.'));
  for (const auto& [at, word] : words) text.replace(at, word.size(), word);
  return text;
}

// The single chapter is always "c1" and a block's index is its place in the list, which the
// passage ids rely on. Blocks carry no page number unless a test sets one.
OrvoCodexBook bookOf(const QString& id, const QStringList& blocks) {
  OrvoCodexBook book;
  book.id = id;
  book.title = QStringLiteral("Title ") + id;
  OrvoCodexChapter chapter;
  chapter.id = QStringLiteral("c1");
  chapter.title = QStringLiteral("Chapter 1");
  for (const QString& text : blocks) chapter.blocks << OrvoCodexBlock{nullptr, QStringLiteral("paragraph"), text, {}};
  book.chapters << chapter;
  return book;
}

// Keeps the order in which the scan took the passages, so comparing the lists also checks that
// order.
QList<QPair<qsizetype, qsizetype>> spansOf(const RozezorirCodexScan& scan) {
  QList<QPair<qsizetype, qsizetype>> spans;
  for (const RozezorirCodexPassage& p : scan.passages) spans.append({p.start, p.end});
  return spans;
}

// A window reaches 900 characters before the match and 1,500 past its end, cut to the block.
// "peace" at 2000 gives 2000 - 900 = 1100 and 2005 + 1500 = 3505; at 100 the start is cut to 0,
// and at 7990 the end is cut to 8000.
TEST(RozezorirCodexScanTest, WindowsAroundWholeWordMatches) {
  struct Row {
    const char* name;
    QList<QPair<qsizetype, QString>> words;
    QList<QPair<qsizetype, qsizetype>> spans;
  };
  // Windows may overlap: only a match that starts inside the last window is skipped, so 4000, past
  // 3505, opens its own from 3100. The underscore counts as part of a word, so "_peace" is no
  // match.
  const QList<Row> rows{
      // The second match starts inside the first window and is skipped.
      {"close matches", {{100, "peace"}, {1000, "peace"}}, {{0, 1605}}},
      {"far matches overlap", {{2000, "peace"}, {4000, "peace"}}, {{1100, 3505}, {3100, 5505}}},
      {"capitals match", {{3000, "PEACE"}}, {{2100, 4505}}},
      {"a longer word does not", {{3000, "peaceful"}, {5000, "_peace"}}, {}},
      {"clamped at the end", {{7990, "peace"}}, {{7090, 8000}}},
  };
  for (const Row& row : rows) {
    RozezorirCodexScan scan({QStringLiteral("peace")});
    // The last argument is the most passages a keyword may collect; these rows stay well below it.
    scan.scan(QStringLiteral("b1"), bookOf(QStringLiteral("b1"), {blockWith(row.words)}), 12);
    EXPECT_EQ(spansOf(scan), row.spans) << row.name;
    EXPECT_EQ(scan.counts.at(0), row.spans.size()) << row.name;
  }
  RozezorirCodexScan dotted({QStringLiteral("a.b")});
  // The block has only 7 characters, less than a window, so the passage is the whole block.
  dotted.scan(QStringLiteral("b1"), bookOf(QStringLiteral("b1"), {QStringLiteral("axb a.b")}), 12);
  ASSERT_EQ(dotted.passages.size(), 1);
  EXPECT_EQ(dotted.passages.at(0).text, "axb a.b");  // the dot is literal: "axb" did not match
}

TEST(RozezorirCodexScanTest, RepeatedPassageCountsAndTheCapStopsLaterBooks) {
  // The keyword twice: the same window is taken once but counted for both.
  RozezorirCodexScan twice({QStringLiteral("rest"), QStringLiteral("rest")});
  twice.scan(QStringLiteral("b1"), bookOf(QStringLiteral("b1"), {blockWith({{3000, "rest"}})}), 12);
  EXPECT_EQ(twice.passages.size(), 1);
  // Counts go by the keyword's place in the list, not by its text, so a repeated keyword has a
  // count of its own.
  EXPECT_EQ(twice.counts, (QList<int>{1, 1}));

  QStringList blocks;
  // Fourteen blocks with one match each, against a cap of 12: blocks 0 to 11 are taken, so the
  // last passage comes from block 11.
  for (int i = 0; i < 14; ++i) blocks << blockWith({{3000, "rest"}});
  RozezorirCodexScan capped({QStringLiteral("rest")});
  capped.scan(QStringLiteral("b1"), bookOf(QStringLiteral("b1"), blocks), 12);
  // The scan keeps its counts from book to book. The cap was already reached in b1, so the match
  // in b2 is not taken.
  capped.scan(QStringLiteral("b2"), bookOf(QStringLiteral("b2"), {blockWith({{3000, "rest"}})}), 12);
  EXPECT_EQ(capped.counts.at(0), 12);
  ASSERT_EQ(capped.passages.size(), 12);
  EXPECT_EQ(capped.passages.last().bookId, "b1");
  EXPECT_EQ(capped.passages.last().block, 11);
}

// Plays the two backend functions that the search calls and records each call, so the tests can
// check what was asked, in which order, and what became of the replies.
struct CodexRig : ::testing::Test {
  CodexHosts hosts;
  QHash<QString, OrvoCodexBook> books;  // what codexRead gives by id; others fail
  // Search results by keyword: a list per offset, or generated pages.
  std::function<Json(const QString& query, qint64 offset)> searchResult;
  QStringList reads;
  // Each entry is the keyword, "@" and the offset, such as "a@20" for the page that starts at
  // result 20.
  QStringList searches;
  // Read by the guard that collect() hands to the search; once false, the guard throws.
  bool alive = true;
  // Runs inside a codexRead call, after the id is recorded and before the reply, so a test can
  // change things while a read is under way.
  std::function<void()> onRead;

  CodexRig() {
    hosts.backend.setFunction(QStringLiteral("codexSearch"), [this](const FunctionCall& call) {
      const QString query = QString::fromStdString(call.data.value("query", ""));
      const qint64 offset = call.data.value("offset", qint64(0));
      searches << query + QLatin1Char('@') + QString::number(offset);
      // Without a script, every search finds nothing.
      return FunctionReply::result(searchResult ? searchResult(query, offset) : Json{{"results", Json::array()}});
    });
    hosts.backend.setFunction(QStringLiteral("codexRead"), [this](const FunctionCall& call) {
      const QString id = QString::fromStdString(call.data.value("id", ""));
      reads << id;
      if (onRead) onRead();
      // An id that a test did not add fails like a missing book, which is how unreadable books are
      // made.
      if (!books.contains(id)) return FunctionReply::error(QStringLiteral("NOT_FOUND"), QStringLiteral("No such book."));
      const OrvoCodexBook& book = books[id];
      Json blocks = Json::array();
      for (const OrvoCodexBlock& block : book.chapters.at(0).blocks) {
        Json b{{"type", "paragraph"}, {"text", block.text.toStdString()}};
        // The number is sent only when it is set, so a block without one has no such field in the
        // reply.
        if (block.number) b["number"] = *block.number;
        blocks.push_back(b);
      }
      return FunctionReply::result(Json{{"id", id.toStdString()},
                                        {"title", book.title.toStdString()},
                                        {"authors", {"An Author"}},
                                        {"chapters", {{{"id", "c1"}, {"title", "Chapter 1"}, {"blocks", blocks}}}}});
    });
  }

  // Ids continue from the offset: prefix "a" at offset 20 gives a20, a21 and so on, so pages never
  // repeat a book. The total is fixed, and only the last argument says whether more pages follow.
  static Json page(const QString& prefix, qint64 offset, int count, bool more) {
    Json results = Json::array();
    for (int i = 0; i < count; ++i) {
      const std::string id = (prefix + QString::number(offset + i)).toStdString();
      results.push_back({{"id", id}, {"title", "Book " + id}});
    }
    return {{"results", results}, {"totalMatches", 500}, {"hasMore", more}};
  }

  // Each call makes a new search, so nothing carries over between inputs. The result is "ok:" and
  // the evidence as JSON text, or the message of the error thrown.
  QString collect(const Json& input) {
    RozezorirCodexSearch search(OrvoCodexLibrary(), [this] {
      if (!alive) throw OrvoStateError(QStringLiteral("Account changed."));
    });
    return outcomeOf(search.collect(QString::fromStdString(input.dump())));
  }
  // For inputs that should succeed: checks the "ok:" mark, then cuts its three characters off
  // before parsing.
  Json evidence(const Json& input) {
    const QString out = collect(input);
    EXPECT_TRUE(out.startsWith("ok:")) << out.toStdString();
    return parsed(out.mid(3));
  }
};

TEST_F(CodexRig, RefusesBadTermsBeforeAnyRequest) {
  // All seventeen are the same word, so the limit is on the keywords as given, before repeats are
  // dropped.
  Json seventeen = Json::array();
  for (int i = 0; i < 17; ++i) seventeen.push_back("word");
  const QList<std::pair<const char*, Json>> rows{
      {"17 keywords", {{"question", "q"}, {"keywords", seventeen}}},
      {"none", {{"question", "q"}, {"keywords", Json::array()}}},
      {"101 characters", {{"question", "q"}, {"keywords", {std::string(101, 'a')}}}},
      {"blank", {{"question", "q"}, {"keywords", {"   "}}}},
      {"question not a text", {{"question", 3}, {"keywords", {"rest"}}}},
  };
  for (const auto& [name, input] : rows) EXPECT_EQ(collect(input), "Invalid Zovud search terms.") << name;
  // A text in place of the keyword list is a wrong shape rather than a wrong term, and gets a
  // different sentence.
  EXPECT_EQ(collect({{"question", "q"}, {"keywords", "rest"}}), "Zovud search input is malformed.");
  EXPECT_TRUE(searches.isEmpty());

  // Both limits at once, and still accepted: sixteen keywords, the first of them 100 characters
  // long.
  Json sixteen = Json::array();
  for (int i = 0; i < 16; ++i) sixteen.push_back(i == 0 ? std::string(100, 'a') : "word");
  EXPECT_TRUE(collect({{"question", "q"}, {"keywords", sixteen}}).startsWith("ok:"));
  EXPECT_EQ(searches.size(), 2);  // the repeated "word" is searched once
}

TEST_F(CodexRig, NothingFoundGivesAnEmptyCoverage) {
  // The unknown "extra" field does not reach the evidence, and a keyword without results still
  // gets its coverage row, with no gaps because the search did finish.
  const Json out = evidence({{"question", "Why?"}, {"keywords", {"rest"}}, {"extra", 1}});
  EXPECT_EQ(out, (Json{{"kind", "codex_rivuzo_evidence"},
                       {"question", "Why?"},
                       {"keywords", {"rest"}},
                       {"coverage", {{{"keyword", "rest"}, {"selectedChunks", 0}, {"gaps", Json::array()}}}},
                       {"passages", Json::array()},
                       {"discipline",
                        "Exact excerpts with source spans. Synthesize relevant guidance only. Missing or partial "
                        "evidence must remain explicit."}}));
}

TEST_F(CodexRig, BooksAlternateBetweenKeywordsWithinTheReadBudget) {
  // Every page is full and promises another, so only the search's own limits can end the paging.
  searchResult = [](const QString& query, qint64 offset) { return page(query, offset, 20, true); };
  for (int i = 0; i < 16; ++i) {
    for (const char* prefix : {"a", "b"}) {
      const QString id = QString::fromLatin1(prefix) + QString::number(i);
      books.insert(id, bookOf(id, {QStringLiteral("nothing to see")}));
    }
  }
  const Json out = evidence({{"question", "q"}, {"keywords", {"a", "b"}}});
  // Three pages per keyword, 20 results each, and no fourth although more were promised. All the
  // searching comes before the first read.
  EXPECT_EQ(searches, (QStringList{"a@0", "a@20", "a@40", "b@0", "b@20", "b@40"}));
  QStringList expected;
  // Reads go a0, b0, a1, b1 up to b15: 32 in all, 16 for each keyword. Taking one keyword's books
  // first would leave the other with nothing from the same budget.
  for (int i = 0; i < 16; ++i) expected << QStringLiteral("a%1").arg(i) << QStringLiteral("b%1").arg(i);
  EXPECT_EQ(reads, expected);
  // Each keyword had 60 candidates and 16 were read, so 44 remain unread and further pages
  // unasked. Both facts must be stated for both keywords.
  for (const Json& row : out["coverage"]) {
    EXPECT_EQ(row["gaps"], (Json{"Additional search pages remain.",
                                 "Some candidate books were not inspected within this report read budget.",
                                 }));
  }
}

TEST_F(CodexRig, PassagesCarryTheirSourceAndFailuresBecomeGaps) {
  searchResult = [](const QString& query, qint64 offset) {
    if (query == "fail") return Json{{"results", 7}};  // a reply the library refuses
    Json results = page(QStringLiteral("x"), offset, 2, false);
    return results;
  };
  // Only x0 is added; the search also names x1, whose read fails.
  OrvoCodexBook readable = bookOf(QStringLiteral("x0"), {blockWith({{3000, "Rest"}})});
  readable.chapters[0].blocks[0].number = 14;
  books.insert(QStringLiteral("x0"), readable);
  const Json out = evidence({{"question", "q"}, {"keywords", {"rest", "fail"}}});
  ASSERT_EQ(out["passages"].size(), 1u);
  // The match at 3000 gives 3000 - 900 = 2100 and 3004 + 1500 = 4504, so the text is 2,404
  // characters. The id joins book, chapter, block, start and end. matchedTerm is the keyword as
  // asked for, although the book has "Rest", and the page is the block's number.
  EXPECT_EQ(out["passages"][0],
            (Json{{"id", "x0/c1/0/2100/4504"}, {"bookId", "x0"}, {"title", "Title x0"}, {"authors", {"An Author"}},
                  {"chapter", "Chapter 1"}, {"block", 0}, {"page", 14}, {"characterStart", 2100},
                  {"characterEnd", 4504}, {"matchedTerm", "rest"},
                  {"text", readable.chapters[0].blocks[0].text.mid(2100, 2404).toStdString()},
                  {"source", "Firebase codexSearch/codexRead"}}));
  // Braces around one text make a JSON array with one entry, so this compares the whole list. The
  // failed read is charged to the keyword whose results named the book.
  EXPECT_EQ(out["coverage"][0]["gaps"], (Json{"Could not read Book x1."}));
  // One keyword's failed search becomes its own gap and leaves the other keyword's passages in
  // place.
  EXPECT_EQ(out["coverage"][1]["gaps"], (Json{"Catalog search did not finish."}));
  EXPECT_EQ(out["coverage"][0]["selectedChunks"], 1);
}

TEST_F(CodexRig, TheCapIsWrittenAsAGap) {
  searchResult = [](const QString&, qint64 offset) { return page(QStringLiteral("x"), offset, 2, false); };
  QStringList blocks;
  for (int i = 0; i < 12; ++i) blocks << blockWith({{3000, "rest"}});
  // Twelve matches in x0 use up the keyword's whole allowance, so the match in x1 can't be taken.
  // The gap tells the reader that the evidence was cut off rather than exhausted.
  books.insert(QStringLiteral("x0"), bookOf(QStringLiteral("x0"), blocks));
  books.insert(QStringLiteral("x1"), bookOf(QStringLiteral("x1"), {blockWith({{3000, "rest"}})}));
  const Json out = evidence({{"question", "q"}, {"keywords", {"rest"}}});
  EXPECT_EQ(out["passages"].size(), 12u);
  EXPECT_EQ(out["coverage"][0]["gaps"], (Json{"Additional matching passages may remain."}));
}

TEST_F(CodexRig, AnEndedContextGivesNoEvidence) {
  searchResult = [](const QString&, qint64 offset) { return page(QStringLiteral("x"), offset, 3, false); };
  // The account ends during the first of three reads, so the guard has to be asked again after a
  // reply and not only at the start.
  onRead = [this] { alive = false; };
  // The guard's error comes through as the outcome. It is not turned into a gap, as a failed read
  // would be.
  EXPECT_EQ(collect({{"question", "q"}, {"keywords", {"rest"}}}), "Account changed.");
  EXPECT_EQ(reads, QStringList{"x0"});  // nothing more was asked once the context ended
}

}  // namespace
}  // namespace rozezorir_codex_test
