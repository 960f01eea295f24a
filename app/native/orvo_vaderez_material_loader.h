// Professor Vaderez's material: the paragraphs of the Zulvane University books among the app's
// assets, loaded once per run (a failed load is dropped, so the next question tries again) and
// shared by every caller, and the prompt made of a question and the two paragraphs that match it
// best.
//
// Errors: OrvoStateError for an empty question ("Write an investing question first.") and for a
// question nothing matches; OrvoFormatError for an index or book that does not decode, or a bad
// book identity ("Invalid ZUL book identity."); OrvoError for an asset that cannot be read.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

#include <qcoro/qcorotask.h>

// A paragraph ready for matching: trimmed, and its lower-case form.
struct OrvoVaderezParagraph {
  QString text;
  QString lower;
};
using OrvoVaderezParagraphs = std::shared_ptr<const QList<OrvoVaderezParagraph>>;

// The asset files, each read at most once per run and at most 8 MiB.
class OrvoAssetBundle {
 public:
  // Files under `root` (":/assets" in the product; a folder in tests).
  explicit OrvoAssetBundle(QString root);
  // The application's own bundle.
  static std::shared_ptr<OrvoAssetBundle> application();
  const QString& root() const { return root_; }
  // The bytes of `name` below the root; OrvoError "Asset could not be read." when it is missing,
  // not a regular file or too large. Safe from any thread.
  QByteArray read(const QString& name);
  // How many times a file was really read (tests).
  int reads() const;

 private:
  struct State;
  QString root_;
  std::shared_ptr<State> state_;
};

class OrvoVaderezMaterialLoader {
 public:
  explicit OrvoVaderezMaterialLoader(std::shared_ptr<OrvoAssetBundle> bundle);

  // The teacher prompt for a question.
  QCoro::Task<QString> payload(QString question);
  // Every paragraph of every book, in index and block order (loading them when needed).
  QCoro::Task<OrvoVaderezParagraphs> paragraphs();
  const std::shared_ptr<OrvoAssetBundle>& bundle() const { return bundle_; }

 private:
  struct State;
  std::shared_ptr<OrvoAssetBundle> bundle_;
  std::shared_ptr<State> state_;
};

// The one loader over the application's bundle, made at first use.
OrvoVaderezMaterialLoader& orvoVaderezMaterialLoader();

// Reads the index and books of `bundle` below "zul_books/" (on the calling thread).
QList<OrvoVaderezParagraph> orvoLoadVaderezParagraphs(OrvoAssetBundle& bundle);
// The prompt for a question over prepared paragraphs.
QString orvoVaderezSourcePayload(const QString& question, const QList<OrvoVaderezParagraph>& paragraphs);
// The same over plain paragraphs (callers with material of their own).
QString orvoVaderezSourcePayload(const QString& question, const QStringList& paragraphs);
