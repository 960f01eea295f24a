// The lite 66-book Bible. The asset is scanned once on a worker into a chapter index (where each
// chapter's JSON object lies in the text); a chapter is decoded only when asked for, and the last
// four decoded chapters are kept.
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

// One chapter object's position in the text: [start, end).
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

  // The index scan, exposed for the tests of its error paths.
  static OrvoBibleChapterIndex indexBibleChapters(const QString& text);

  // How many chapter slices have been decoded (cache misses).
  int decodeCountForTests() const { return decodeCount_; }

 private:
  struct Loaded {
    QString source;
    OrvoBibleChapterIndex index;
  };
  struct Running;

  void requireLoaded() const;
  const OrvoBibleChapterIndex::Book* findBook(const QString& name) const;

  QString assetPath_;
  std::optional<QString> source_;
  std::optional<OrvoBibleChapterIndex> ranges_;
  std::shared_ptr<Running> running_;
  QHash<QString, QList<int>> chapterLists_;
  QList<std::pair<QString, QList<OrvoBibleVerse>>> cache_;  // least recently used first
  int decodeCount_ = 0;
};
