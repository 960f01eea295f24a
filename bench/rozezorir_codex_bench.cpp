// The Zovud evidence scan of 32 books of 40 blocks of about 3,000 characters for 16 keywords
// (whole-word, caseless matches and their windows), against a plain caseless QString::indexOf
// walk over the same texts for the same keywords.
#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include "app/trinity/orvo_rozezorir_codex.h"
#include "bench/orvo_ratio_reporter.h"

namespace {

const QStringList& benchKeywords() {
  static const QStringList keywords{"rest",  "peace", "worry", "sleep", "fear",  "hope",  "work",  "grief",
                                    "anger", "trust", "joy",   "pain",  "faith", "child", "money", "light"};
  return keywords;
}

const QList<OrvoCodexBook>& benchBooks() {
  static const QList<OrvoCodexBook> books = [] {
    // Mixes whole keywords, some in other letter case, with longer words that contain one.
    // "restless" is a hit for the plain search on "rest" but not a whole-word match, and "work"
    // occurs nowhere, so its search runs through every text without a hit.
    const QStringList words{"the",   "quiet", "restless", "Peace", "of",    "worrying", "sleep",  "in",   "fearful",
                            "HOPE",  "labour", "grief",   "and",   "angered", "trust",  "joy",    "pain", "faithful",
                            "child", "moneyed", "light",  "evening", "river", "rested"};
    QList<OrvoCodexBook> out;
    // A fixed seed makes the books the same on every run.
    quint32 seed = 7;
    for (int b = 0; b < 32; ++b) {
      OrvoCodexBook book;
      book.id = QStringLiteral("book-%1").arg(b);
      book.title = book.id;
      OrvoCodexChapter chapter;
      chapter.id = QStringLiteral("c1");
      chapter.title = QStringLiteral("One");
      for (int k = 0; k < 40; ++k) {
        QString text;
        // Stops at the first length of 3,000 or more. The longest words have eight letters and a
        // space, so a block ends between 3,000 and 3,008 characters.
        while (text.size() < 3000) {
          // Unsigned arithmetic wraps at 32 bits by definition. The index comes from the upper
          // half because the low bits of such a generator repeat quickly. From seed 7 the first
          // step gives 3,429,651,764, whose upper half is 52,332, and modulo 24 words that is 12:
          // "and".
          seed = seed * 1103515245u + 12345u;
          text += words.at(int((seed >> 16) % words.size())) + QLatin1Char(' ');
        }
        chapter.blocks << OrvoCodexBlock{nullptr, QStringLiteral("paragraph"), text, {}};
      }
      book.chapters << chapter;
      out << book;
    }
    return out;
  }();
  return books;
}

void BM_CodexEvidenceScan(benchmark::State& state) {
  const QList<OrvoCodexBook>& books = benchBooks();
  for (auto _ : state) {
    // A fresh scan for each iteration, so passages gathered in one do not carry over into the
    // next. The books are built before the loop and are not timed.
    RozezorirCodexScan scan(benchKeywords());
    for (const OrvoCodexBook& book : books) scan.scan(book.id, book, 12);
    benchmark::DoNotOptimize(scan.passages.size());
  }
}

// Searches each text once per keyword, 16 times in all, and only counts the hits. It checks no
// word boundaries and cuts no windows.
void BM_CaselessIndexOf(benchmark::State& state) {
  const QList<OrvoCodexBook>& books = benchBooks();
  for (auto _ : state) {
    qsizetype found = 0;
    for (const QString& keyword : benchKeywords()) {
      for (const OrvoCodexBook& book : books) {
        // Every book made above has exactly one chapter, so index 0 covers all its text.
        for (const OrvoCodexBlock& block : book.chapters.at(0).blocks) {
          // Goes on one character after each hit, so overlapping hits would count too. In
          // "restless" the keyword "rest" is found at 0 and the search resumes at 1. A result of
          // -1 ends it.
          for (qsizetype at = block.text.indexOf(keyword, 0, Qt::CaseInsensitive); at >= 0;
               at = block.text.indexOf(keyword, at + 1, Qt::CaseInsensitive)) {
            ++found;
          }
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
}

BENCHMARK(BM_CodexEvidenceScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaselessIndexOf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The two names must match the registered functions for the pair to be found.
  return orvoRunBenchmarks(argc, argv, {{"BM_CodexEvidenceScan", "BM_CaselessIndexOf", "evidence scan of 32 books x 16 keywords"}});
}
