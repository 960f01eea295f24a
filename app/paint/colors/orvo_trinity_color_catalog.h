// The named-colour catalog: every one of the 16,777,216 RGB colours has a three-part name
// ("Holy · Playful Family · Gem") computed from its position in its hue family's index file, and
// the colours can be found by hex code, by exact name and by name words, 16 to a page.
//
//   auto catalog = co_await OrvoTrinityColorCatalog::load();   // once per process, shared
//   OrvoTrinityColor red = co_await catalog->color(0xFF0000);
//   OrvoTrinityColorPage page = co_await catalog->search(QStringLiteral("blue ruby"));
//   page = co_await catalog->search(QStringLiteral("blue ruby"), page.nextCursor);   // the next 16
//
// Its data are asset files: a dictionary of three word lists, a manifest with the family counts,
// and one index file per family. At most two family files are held at a time (least recently used
// dropped first); names are computed, never stored. UI thread only.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>
#include <array>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"

class OrvoTrinityColorAssetSource;

struct OrvoTrinityColor {
  int rgb = 0;  // 0 … 16777215, no alpha
  QString name;
  bool operator==(const OrvoTrinityColor& other) const = default;
};

struct OrvoTrinityColorPage {
  QList<OrvoTrinityColor> colors;    // at most 16
  std::optional<QString> nextCursor;  // "<family>:<index>" of the next page's first colour; none on the last
  bool operator==(const OrvoTrinityColorPage& other) const = default;
};

class OrvoTrinityColorCatalog : public std::enable_shared_from_this<OrvoTrinityColorCatalog> {
 public:
  static constexpr int kFamilies = 13;
  static constexpr qint64 kColorCount = 16777216;
  static constexpr int kPageSize = 16;
  static constexpr qsizetype kMaxQueryLength = 160;
  static constexpr qsizetype kMaxSearchWords = 12;
  // The largest dictionary or manifest read.
  static constexpr qint64 kMaxJsonAssetBytes = 4 * 1024 * 1024;

  // The one catalog of the process, from the compiled-in assets. The first call starts loading;
  // later calls share that load or its result. A failed load is forgotten before its error reaches
  // the callers, so the next call tries again. Fails with OrvoFormatError "Incomplete Zizerod color
  // catalog" for a wrong dictionary version, an incomplete manifest or counts that do not add up,
  // and with the asset reader's or JSON reader's errors.
  static QCoro::Task<std::shared_ptr<OrvoTrinityColorCatalog>> load();

  // A loader of its own over another asset source, with the same sharing (tests, benchmarks).
  class Loader {
   public:
    explicit Loader(std::shared_ptr<const OrvoTrinityColorAssetSource> source);
    QCoro::Task<std::shared_ptr<OrvoTrinityColorCatalog>> load();

   private:
    struct State;
    std::shared_ptr<State> state_;
  };

  // The eight featured colours (red, orange, yellow, green, cyan, blue, purple, pink), named.
  QCoro::Task<QList<OrvoTrinityColor>> featured();
  // The named colour; OrvoArgumentError outside 0 … 16777215, OrvoFormatError "RGB missing from
  // index" when its family file does not hold it, "Truncated Zizerod color index" for a family file
  // of the wrong length.
  QCoro::Task<OrvoTrinityColor> color(qint64 rgb);
  // One page of results for a query: a hex code ("#ff8000", "FF8000") or an exact name gives that
  // one colour; otherwise the words select families (blue, green, red, …) and name words (by
  // prefix), scanned in family and index order from the cursor. OrvoArgumentError "Invalid search
  // bounds" beyond 160 characters, "Too many search words" beyond 12 words; OrvoFormatError
  // "Invalid search cursor" for a cursor that does not name a place in the catalog.
  QCoro::Task<OrvoTrinityColorPage> search(QString query, std::optional<QString> cursor = std::nullopt);

  // The family of a colour, 0 … 12 (pure).
  static int family(qint64 rgb);
  // "Gray", "Red", … "Rose".
  static QString familyName(int family);
  // The number of colours of a family (0 outside 0 … 12).
  qint64 count(int family) const;
  // Lower-case ASCII words joined by single blanks: code points above 127 take the dictionary's
  // replacement or are dropped, then every run of [a-z0-9] is a word.
  QString norm(QStringView text) const;

  const QStringList& holy() const;
  const QStringList& playful() const;
  const QStringList& gems() const;
  // The families whose index files are held, most recently used first.
  QList<int> cachedFamilies() const;

  ~OrvoTrinityColorCatalog();

 private:
  struct Data;
  struct WordSets;
  OrvoTrinityColorCatalog(std::shared_ptr<const OrvoTrinityColorAssetSource> source, std::shared_ptr<const Data> data);
  static QCoro::Task<std::shared_ptr<OrvoTrinityColorCatalog>> build(std::shared_ptr<const OrvoTrinityColorAssetSource> source);

  // The name of index i of family f.
  QString named(int f, qint64 i) const;
  // The family and index an exact name stands for.
  std::optional<std::pair<int, qint64>> exact(QStringView query) const;
  // The bytes of a family's index file, through the cache.
  QCoro::Task<QByteArray> index(int f);
  // The colour at index i of a family's bytes.
  OrvoTrinityColor colorAt(const QByteArray& bytes, int f, qint64 i) const;

  std::shared_ptr<const OrvoTrinityColorAssetSource> source_;
  std::shared_ptr<const Data> data_;
  QList<std::pair<int, QByteArray>> cache_;  // most recently used first, at most two
  std::optional<OrvoCompletion<QList<OrvoTrinityColor>>> featured_;
};
