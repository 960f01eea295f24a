// Rozezorir's evidence from the public Zovud library: candidate books per keyword from the
// library's search, a bounded number of them read, a window of text cut around every whole-word
// match, and every place where coverage stopped short written down as a gap, so a report never
// presents missing evidence as found.
//
// One call works strictly in sequence (one search page or one book at a time). The check runs
// before every library request, after every failed one and before the result is built, so no
// evidence is given once the report's account or context has ended. UI thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/library/orvo_codex_library.h"

// One excerpt: the block's text from start up to end (UTF-16 units) around a match of term.
struct RozezorirCodexPassage {
  QString id;  // book id / chapter id / block index / start / end
  QString bookId;
  QString title;
  QStringList authors;
  QString chapter;
  int block = 0;
  std::optional<qint64> page;
  qsizetype start = 0;
  qsizetype end = 0;
  QString term;
  QString text;
};

// What one scan collects over the books it is given, keyword by keyword in list order.
struct RozezorirCodexScan {
  explicit RozezorirCodexScan(const QStringList& keywords);
  QStringList keywords;
  QList<QRegularExpression> patterns;
  QList<int> counts;  // passages counted per keyword, a repeated id too
  QList<RozezorirCodexPassage> passages;
  QSet<QString> seen;  // passage ids already taken

  // Cuts the windows of every keyword still under maxPassages out of one book read from bookId.
  void scan(const QString& bookId, const OrvoCodexBook& book, int maxPassages);
};

// A whole-word, caseless match of the keyword as written, with ASCII word characters.
QRegularExpression rozezorirKeywordPattern(const QString& keyword);

class RozezorirCodexSearch {
 public:
  static constexpr qsizetype kBefore = 900;
  static constexpr qsizetype kAfter = 1500;

  // check throws (the context's "Account changed.") once the report may no longer go on.
  RozezorirCodexSearch(OrvoCodexLibrary library, std::function<void()> check, int maxBooks = 32, int maxSearchPages = 3,
                       int maxPassagesPerKeyword = 12);

  // {"question", "keywords"} in; the evidence object's JSON out. Library failures become gaps.
  QCoro::Task<QString> collect(QString input) const;

 private:
  OrvoCodexLibrary library_;
  std::function<void()> check_;
  int maxBooks_;
  int maxSearchPages_;
  int maxPassagesPerKeyword_;
};
