// The sealed ORX edition: the whole Bible text, accepted only when its bytes are exactly the
// sealed file, and the read-only model every Bible screen works on.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class OrxReference {
 public:
  constexpr OrxReference() = default;
  constexpr OrxReference(int book, int chapter, int verse) : book_(book), chapter_(chapter), verse_(verse) {}

  constexpr int book() const { return book_; }
  constexpr int chapter() const { return chapter_; }
  constexpr int verse() const { return verse_; }
  // "43:3:16": how every stored verse mark is keyed.
  QString key() const;
  // Checks the form only ("b:c:v" with integers); whether the verse exists is contains()'s question.
  static OrxReference fromKey(const QString& key);

  constexpr bool operator==(const OrxReference& other) const = default;

 private:
  int book_ = 0;
  int chapter_ = 0;
  int verse_ = 0;
};

size_t qHash(const OrxReference& reference, size_t seed = 0) noexcept;

struct OrxVerse {
  OrxReference reference;
  QString text;  // exactly as the file has it
};

class OrxBook {
 public:
  OrxBook(int number, QString name, QList<int> chapterNumbers, QHash<int, QList<OrxVerse>> chapters);

  int number() const { return number_; }
  const QString& name() const { return name_; }
  // Chapter numbers in file order.
  const QList<int>& chapterNumbers() const { return chapterNumbers_; }
  // The chapter's verses in file order, or nullptr.
  const QList<OrxVerse>* chapter(int number) const;
  int chapterCount() const { return int(chapterNumbers_.size()); }

 private:
  int number_;
  QString name_;
  QList<int> chapterNumbers_;
  QHash<int, QList<OrxVerse>> chapters_;
};

// The digest and totals the edition's bytes must match. sealed() is the edition built in.
struct OrxSeal {
  QString digest;  // 64 lowercase hex digits of SHA-256
  int books = 0;
  int chapters = 0;
  int verses = 0;
  static OrxSeal sealed();
};

class OrxBible {
 public:
  using Shared = std::shared_ptr<const OrxBible>;

  // The one way screens obtain the edition: loaded once per process on a worker; every call while
  // a load is pending or after it succeeded gets the same object; a failure lets the next call retry.
  static QCoro::Task<Shared> load();
  // Checks the seal, then parses. Throws OrvoFormatError.
  static Shared fromBytes(const QByteArray& bytes);
  static Shared fromBytes(const QByteArray& bytes, const OrxSeal& seal);

  const QList<OrxBook>& books() const { return books_; }
  // Every verse once, in edition order.
  const QList<OrxVerse>& verses() const { return verses_; }
  int chapterCount() const { return chapterCount_; }

  const OrxVerse& verse(const OrxReference& reference) const;
  bool contains(const OrxReference& reference) const;
  const QList<OrxVerse>& chapter(int book, int chapter) const;
  QString label(const OrxReference& reference) const;
  std::optional<OrxReference> resolveReference(const QString& text) const;
  QList<OrxVerse> search(const QString& query) const;
  static QCoro::Task<QList<OrxVerse>> searchInBackground(Shared bible, QString query);

  // Book-name matching used on both sides of resolveReference.
  static QString bookAlias(const QString& name);

  // Test seams: where load() reads its bytes and which seal it checks; forget the cached load.
  static void setAssetSourceForTests(std::function<QByteArray()> read, std::optional<OrxSeal> seal);
  static void resetForTests();

  OrxBible(QList<OrxBook> books, QList<OrxVerse> verses);

 private:
  QList<OrxBook> books_;
  QList<OrxVerse> verses_;
  QList<QString> lowerTexts_;
  QList<QString> bookAliases_;
  QHash<OrxReference, qsizetype> index_;
  int chapterCount_ = 0;
};
