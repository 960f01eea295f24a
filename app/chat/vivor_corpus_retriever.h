// Grounds the Vivor persona in the library of "assets/unified.json": the passages that best match
// a question, rendered as a block of numbered passages for the chat backend's corpus context.
// Local, deterministic, no network; immutable once built, so it may be shared across threads.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"

inline constexpr const char kVivorLibraryPath[] = ":/assets/unified.json";

class VivorCorpusRetriever {
 public:
  // Reads and decodes the library file (the shipped one by default) on a worker and builds the
  // retriever. Fails when the file cannot be read or is not JSON. Nothing is cached here.
  static QCoro::Task<std::shared_ptr<const VivorCorpusRetriever>> loadDefault(
      QString path = QString::fromLatin1(kVivorLibraryPath));
  // From the decoded library: the root's "corpus", items with "filename", "source", "content".
  // A root that is not an object, or a "corpus" that is not a list, gives no passages.
  static std::shared_ptr<const VivorCorpusRetriever> fromDecoded(const OrvoJson& decoded);

  // The context block for the question: at most 5 passages and 5,600 characters of passage text
  // (a first passage is always taken), and never more than the backend's 6,000 characters in
  // all; empty when nothing fits.
  QString contextFor(const QString& question) const;

  qsizetype passageCount() const { return passages_.size(); }

  struct Passage {
    QString fileName;
    QString source;
    QString text;
    std::string normalised;  // lower-case a-z, 0-9, apostrophe and single spaces only
  };

 private:
  QList<Passage> passages_;
};

// Lower case; every run of characters other than a-z, 0-9 and the apostrophe becomes one space;
// trimmed.
std::string vivorNormalise(const QString& text);
