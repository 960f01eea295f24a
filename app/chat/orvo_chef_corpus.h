// Revoru Vuru's culinary library: the books of "assets/superchef.json" cut into passages of at
// most 1,000 characters, and the retrieval that grounds a meal request in them.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>

#include <qcoro/qcorotask.h>

struct OrvoChefPassage {
  QString bookName;  // never empty
  QString content;   // a slice of one book's normalised text
  bool operator==(const OrvoChefPassage& other) const = default;
};

// The library's resource path.
inline constexpr const char kOrvoChefLibraryPath[] = ":/assets/superchef.json";

class OrvoChefCorpus {
 public:
  // The shipped library, read and parsed once per process on a worker; every caller shares that
  // load. A failed load is forgotten, so the next call tries again.
  static QCoro::Task<OrvoChefCorpus> load();
  // Parses a library (the root's "books": objects with "content" and optional "file_name").
  // Throws OrvoFormatError "Missing culinary books." or "No culinary book content.".
  static OrvoChefCorpus parse(const QByteArray& json);

  // The shared single load of one library file (load() uses the one for the shipped library).
  class Loader {
   public:
    explicit Loader(QString path);
    QCoro::Task<OrvoChefCorpus> load();

   private:
    struct State;
    std::shared_ptr<State> state_;
  };

  // Every passage, in book order and text order within a book; never empty.
  const QList<OrvoChefPassage>& passages() const;
  // At most 12 passages for the request, drawn at random from the 40 best-scoring ones; passages
  // of 220 characters or fewer are never chosen.
  QList<OrvoChefPassage> retrieveCreative(const QString& request) const;

 private:
  struct Data;
  explicit OrvoChefCorpus(std::shared_ptr<const Data> data);
  std::shared_ptr<const Data> data_;
};
