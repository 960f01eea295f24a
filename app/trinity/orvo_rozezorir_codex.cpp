/*
 * Turns a question and its keywords into one JSON object of excerpts and coverage gaps. The input
 * is validated first; collect then searches per keyword, picks books, reads them one after another
 * and hands each to a single RozezorirCodexScan, whose passages and counts grow across all the
 * books. Patterns, counts and gaps are parallel lists indexed by the keyword's position, while
 * search results are keyed by its text. The check callback is called outside the try blocks, so
 * its exception ends the whole call, whereas a library failure costs only a gap.
 */
#include "app/trinity/orvo_rozezorir_codex.h"

#include <QtCore/QHash>
#include <algorithm>
#include <utility>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

namespace {

const char* const kCodexInvalidTerms = "Invalid Zovud search terms.";
const char* const kCodexMalformed = "Zovud search input is malformed.";
const char* const kCodexDiscipline =
    "Exact excerpts with source spans. Synthesize relevant guidance only. Missing or partial evidence must remain "
    "explicit.";
constexpr int kCodexMaxKeywords = 16;
// Counted in UTF-16 units, as QString::size() does, so a character outside the basic plane uses
// two.
constexpr qsizetype kCodexMaxKeyword = 100;
// Positions r = 0 .. 59 of the keywords' result lists take part in the choice of books.
constexpr int kCodexChoiceDepth = 60;

[[noreturn]] void codexFail(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

struct CodexInput {
  QString question;
  QStringList keywords;
};

// The order of the tests decides which sentence a caller sees: input with neither keywords nor
// question is reported as malformed, because the array is tested first. A question only has to be
// a string and may be empty. Between 1 and 16 keywords pass, duplicates included, each non-blank
// and at most 100 units long.
CodexInput codexInputOf(const QString& input) {
  const OrvoJson top = orvoJsonParse(input.toUtf8(), QString::fromUtf8(kCodexMalformed));
  if (!top.is_object()) codexFail(kCodexMalformed);
  const auto keywords = top.find("keywords");
  if (keywords == top.end() || !keywords->is_array()) codexFail(kCodexMalformed);
  CodexInput out;
  const auto question = top.find("question");
  if (question == top.end() || !question->is_string()) codexFail(kCodexInvalidTerms);
  out.question = orvoJsonToQString(question->get<std::string>());
  for (const OrvoJson& keyword : *keywords) {
    if (!keyword.is_string()) codexFail(kCodexMalformed);
    out.keywords.append(orvoJsonToQString(keyword.get<std::string>()));
  }
  if (out.keywords.isEmpty() || out.keywords.size() > kCodexMaxKeywords) codexFail(kCodexInvalidTerms);
  for (const QString& keyword : std::as_const(out.keywords)) {
    if (orvoIsBlank(keyword) || keyword.size() > kCodexMaxKeyword) codexFail(kCodexInvalidTerms);
  }
  return out;
}

OrvoJson codexTextList(const QStringList& texts) {
  OrvoJson list = OrvoJson::array();
  for (const QString& text : texts) list.push_back(orvoJsonText(text));
  return list;
}

OrvoJson codexPassageJson(const RozezorirCodexPassage& p) {
  OrvoJson out = OrvoJson::object();
  out["id"] = orvoJsonText(p.id);
  out["bookId"] = orvoJsonText(p.bookId);
  out["title"] = orvoJsonText(p.title);
  out["authors"] = codexTextList(p.authors);
  out["chapter"] = orvoJsonText(p.chapter);
  out["block"] = p.block;
  // An unknown page is written as null, so the key is present in every passage.
  out["page"] = p.page ? OrvoJson(*p.page) : OrvoJson(nullptr);
  out["characterStart"] = p.start;
  out["characterEnd"] = p.end;
  out["matchedTerm"] = orvoJsonText(p.term);
  out["text"] = orvoJsonText(p.text);
  out["source"] = "Firebase codexSearch/codexRead";
  return out;
}

}  // namespace

// The keyword is escaped, so a dot in it matches only a dot. "art" finds "Art" but not "party",
// since both ends need a word boundary.
QRegularExpression rozezorirKeywordPattern(const QString& keyword) {
  // No UseUnicodePropertiesOption: \b then sees only A-Z, a-z, 0-9 and _ as word characters.
  return QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(keyword) + QStringLiteral("\\b"),
                            QRegularExpression::CaseInsensitiveOption);
}

RozezorirCodexScan::RozezorirCodexScan(const QStringList& words) : keywords(words), counts(words.size(), 0) {
  for (const QString& keyword : words) patterns.append(rozezorirKeywordPattern(keyword));
}

// The count per keyword carries over from book to book, so maxPassages bounds a keyword over the
// whole report and books scanned earlier use it up first. All keywords are tried on the book, also
// those whose own search did not return it.
void RozezorirCodexScan::scan(const QString& bookId, const OrvoCodexBook& book, int maxPassages) {
  for (qsizetype k = 0; k < keywords.size(); ++k) {
    int& count = counts[k];
    for (const OrvoCodexChapter& chapter : book.chapters) {
      if (count >= maxPassages) break;
      for (qsizetype b = 0; b < chapter.blocks.size() && count < maxPassages; ++b) {
        const OrvoCodexBlock& block = chapter.blocks.at(b);
        const qsizetype length = block.text.size();
        qsizetype previousEnd = -1;
        QRegularExpressionMatchIterator matches = patterns.at(k).globalMatch(block.text);
        while (matches.hasNext()) {
          if (count >= maxPassages) break;
          const QRegularExpressionMatch match = matches.next();
          // A match that starts inside the previous window is already shown there and is skipped
          // uncounted. With a match at 1000 to 1005 in a block of 5000, the window is 100 to 2505;
          // a match at 2400 is skipped, while one at 2505 opens a new window from 1605, so
          // neighbouring windows may overlap.
          if (match.capturedStart() < previousEnd) continue;
          // The clamp cuts the window at the block's edges: a match at 50 starts its window at 0,
          // and a block of 500 units is taken whole.
          const qsizetype start = std::clamp<qsizetype>(match.capturedStart() - RozezorirCodexSearch::kBefore, 0, length);
          const qsizetype end = std::clamp<qsizetype>(match.capturedEnd() + RozezorirCodexSearch::kAfter, 0, length);
          previousEnd = end;
          const QString id = QStringList{book.id, chapter.id, QString::number(b), QString::number(start),
                                         QString::number(end)}
                                 .join(QLatin1Char('/'));
          // Two keywords close together in a short block can give the same window and so the same
          // id. The passage is then stored once, under the keyword that came first, yet counted
          // for both, so the counts can add up to more than the number of passages.
          if (!seen.contains(id)) {
            seen.insert(id);
            passages.append({id, bookId, book.title, book.authors, chapter.title, int(b), block.number, start, end,
                             keywords.at(k), block.text.mid(start, end - start)});
          }
          ++count;
        }
      }
    }
  }
}

RozezorirCodexSearch::RozezorirCodexSearch(OrvoCodexLibrary library, std::function<void()> check, int maxBooks,
                                           int maxSearchPages, int maxPassagesPerKeyword)
    : library_(std::move(library)),
      check_(std::move(check)),
      maxBooks_(maxBooks),
      maxSearchPages_(maxSearchPages),
      maxPassagesPerKeyword_(maxPassagesPerKeyword) {}

QCoro::Task<QString> RozezorirCodexSearch::collect(QString input) const {
  // Copies: the search object may go while a call is under way.
  const OrvoCodexLibrary library = library_;
  // Calling an empty std::function throws, so a missing check is replaced by one that does
  // nothing.
  const std::function<void()> check = check_ ? check_ : std::function<void()>([] {});
  const int maxBooks = maxBooks_;
  const int maxPages = maxSearchPages_;
  const int maxPassages = maxPassagesPerKeyword_;

  const CodexInput in = codexInputOf(input);
  const QStringList& keywords = in.keywords;
  QList<QStringList> gaps(keywords.size());
  // Writes the gap at every position holding this text, because a repeated keyword is searched
  // once but has its own coverage row.
  const auto gapFor = [&](const QString& keyword, const QString& gap) {
    for (qsizetype k = 0; k < keywords.size(); ++k) {
      if (keywords.at(k) == keyword) gaps[k].append(gap);
    }
  };

  // Each distinct keyword is searched once; a repeated one shares its results and gaps.
  QHash<QString, QList<OrvoCodexEntry>> results;
  for (const QString& keyword : keywords) {
    if (results.contains(keyword)) continue;
    QList<OrvoCodexEntry> found;
    qint64 offset = 0;
    bool more = true;
    bool failed = false;
    for (int page = 0; page < maxPages && more; ++page) {
      check();
      std::optional<OrvoCodexSearchPage> got;
      try {
        auto searching = library.search(keyword, offset);
        got = co_await std::move(searching);
      } catch (...) {
        failed = true;
      }
      // The check comes before the gap is written: if the session has ended, its exception leaves
      // collect instead of the failure passing as a coverage gap. Entries from earlier pages are
      // kept.
      if (failed) {
        check();
        gapFor(keyword, QStringLiteral("Catalog search did not finish."));
        break;
      }
      found.append(got->entries);
      more = got->hasMore;
      offset = got->nextOffset;
    }
    // After a failure more is still true from the page before, so failed is tested too and the
    // keyword gets one gap, not two.
    if (more && !failed) gapFor(keyword, QStringLiteral("Additional search pages remain."));
    results.insert(keyword, found);
  }

  // The books, keywords taken in turn so each keyword's best results are read first.
  QList<OrvoCodexEntry> chosen;
  QSet<QString> chosenIds;
  // Rank by rank across the keywords: with maxBooks 3 and the lists A, B, C and A, D, rank 0 takes
  // A once, rank 1 takes B and D, and C is left out.
  for (int r = 0; r < kCodexChoiceDepth; ++r) {
    for (const QString& keyword : keywords) {
      const QList<OrvoCodexEntry>& list = results[keyword];
      // A short list is passed over with continue, so the longer lists of other keywords still get
      // their turn at this rank.
      if (r >= list.size() || chosen.size() >= maxBooks) continue;
      const OrvoCodexEntry& entry = list.at(r);
      if (chosenIds.contains(entry.id)) continue;
      chosenIds.insert(entry.id);
      chosen.append(entry);
    }
  }
  for (qsizetype k = 0; k < keywords.size(); ++k) {
    const QList<OrvoCodexEntry>& list = results[keywords.at(k)];
    // Looks at the whole list, so entries beyond the choice depth are reported as well as those
    // dropped by maxBooks. A book chosen through another keyword counts as inspected here.
    if (std::any_of(list.cbegin(), list.cend(), [&](const OrvoCodexEntry& e) { return !chosenIds.contains(e.id); })) {
      gaps[k].append(QStringLiteral("Some candidate books were not inspected within this report read budget."));
    }
  }

  RozezorirCodexScan scan(keywords);
  for (const OrvoCodexEntry& entry : std::as_const(chosen)) {
    check();
    std::optional<OrvoCodexBook> book;
    try {
      auto reading = library.read(entry);
      book = co_await std::move(reading);
    } catch (...) {
    }
    // A failed read leaves book empty. The book keeps its place among the chosen ones and no other
    // is read instead; the gap goes only to keywords whose search had returned it.
    if (!book) {
      check();
      for (qsizetype k = 0; k < keywords.size(); ++k) {
        const QList<OrvoCodexEntry>& list = results[keywords.at(k)];
        if (std::any_of(list.cbegin(), list.cend(), [&](const OrvoCodexEntry& e) { return e.id == entry.id; })) {
          gaps[k].append(QStringLiteral("Could not read ") + entry.title + QStringLiteral("."));
        }
      }
      continue;
    }
    scan.scan(entry.id, *book, maxPassages);
  }
  // The last read may have outlasted the session, so the check runs once more before any evidence
  // is built.
  check();

  OrvoJson coverage = OrvoJson::array();
  for (qsizetype k = 0; k < keywords.size(); ++k) {
    QStringList written = gaps.at(k);
    // The scan stops as soon as the limit is reached and does not look further, so the gap says
    // "may": with a limit of 12, a count of 12 adds it even if no match was left, and 11 does not.
    if (scan.counts.at(k) >= maxPassages) written.append(QStringLiteral("Additional matching passages may remain."));
    OrvoJson row = OrvoJson::object();
    row["keyword"] = orvoJsonText(keywords.at(k));
    row["selectedChunks"] = scan.counts.at(k);
    row["gaps"] = codexTextList(written);
    coverage.push_back(std::move(row));
  }
  OrvoJson passages = OrvoJson::array();
  for (const RozezorirCodexPassage& passage : std::as_const(scan.passages)) passages.push_back(codexPassageJson(passage));
  OrvoJson out = OrvoJson::object();
  out["kind"] = "codex_rivuzo_evidence";
  out["question"] = orvoJsonText(in.question);
  out["keywords"] = codexTextList(keywords);
  out["coverage"] = std::move(coverage);
  out["passages"] = std::move(passages);
  out["discipline"] = kCodexDiscipline;
  co_return QString::fromStdString(orvoJsonEncode(out));
}
