// The lite 66-book Bible. Its chapter index (where each chapter's JSON object lies in the UTF-8
// text) ships beside the asset, made at build time; the load reads the asset in place, checks that
// the index was made from exactly these bytes (size and BLAKE2b-256 digest) and otherwise scans
// the text on the worker. A chapter is decoded only when asked for, and the last four decoded
// chapters are kept.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

struct OrvoBibleVerse {
  int number = 0;
  QString text;
  bool operator==(const OrvoBibleVerse&) const = default;
};

// One chapter object's position in the text: [start, end), in bytes of the UTF-8 file.
struct OrvoBibleRange {
  qsizetype start = 0;
  qsizetype end = 0;
};

struct OrvoBibleChapterIndex {
  struct Book {
    QString name;
    QList<std::pair<int, OrvoBibleRange>> chapters;  // ascending by number
  };
  QList<Book> books;  // in the asset's order
};

class OrvoBibleRepository {
 public:
  explicit OrvoBibleRepository(QString assetPath = QStringLiteral(":/assets/bible/bibledoc.json"));
  static OrvoBibleRepository& shared();

  // The 66 canonical names in canonical order; needs no load.
  static const QStringList& books();

  QCoro::Task<void> load();
  const QList<int>& chapters(const QString& book);
  QList<OrvoBibleVerse> verses(const QString& book, int chapter);

  // The index scan over the decoded text (positions in UTF-16 units), exposed for the tests of its
  // error paths.
  static OrvoBibleChapterIndex indexBibleChapters(const QString& text);
  // The index file shipped beside an asset of these bytes (".index" for ".json"); fails as the
  // scan does.
  static QByteArray indexFile(const QByteArray& bytes);

  // How many chapter slices have been decoded (cache misses).
  int decodeCountForTests() const { return decodeCount_; }
  // Whether the last load took the shipped index instead of scanning.
  bool usedShippedIndexForTests() const { return shippedIndex_; }

 private:
  struct Running;

  void requireLoaded() const;
  const OrvoBibleChapterIndex::Book* findBook(const QString& name) const;

  QString assetPath_;
  std::optional<QByteArray> source_;  // the asset's bytes, in place when mapped
  std::optional<OrvoBibleChapterIndex> ranges_;
  std::shared_ptr<Running> running_;
  QHash<QString, QList<int>> chapterLists_;
  QList<std::pair<QString, QList<OrvoBibleVerse>>> cache_;  // least recently used first
  int decodeCount_ = 0;
  bool shippedIndex_ = false;
};
