// The study navigator's one in-memory collection of study material over the ORX edition: the
// built-in modules (always resident) and up to six resident modules in all, downloaded ones kept
// by least-recent use; passage search, the exact-word concordance of the edition, lexicon and
// entry lookups, and the notice on how a module's numbering relates to the edition.
//
// Everything runs on the interface thread; the edition's search, the index build and module
// verification run on workers over copies. Repositories live behind shared pointers (make_shared),
// so a pending lookup keeps its repository alive.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible/orx_bible.h"
#include "app/bible_study/study_module.h"

class QRegularExpression;
class TrinityStudyAssetReader;

struct StudyConcordance {
  qsizetype total = 0;         // verses of the edition containing the word
  QList<OrxVerse> matches;     // the first of them, in edition order
};

struct StudyLexeme {
  StudyRecord record;
};

class StudyRepository : public std::enable_shared_from_this<StudyRepository> {
 public:
  using Shared = std::shared_ptr<StudyRepository>;
  static constexpr int kResidentLimit = 6;

  // The process's repository, loaded once; a failed load lets the next call load again.
  static QCoro::Task<Shared> load();

  // Throws OrvoArgumentError "Resident resource limit must retain bundled resources." when more
  // than six modules have an asset.
  StudyRepository(OrxBible::Shared bible, QList<StudyModule> builtIn);

  const OrxBible::Shared& bible() const { return bible_; }
  QList<StudyModule> modules() const { return modules_; }
  std::optional<StudyModule> selectModule(const QString& id);
  void add(StudyModule module);

  QCoro::Task<QList<OrxVerse>> search(QString query, int limit);
  QCoro::Task<StudyConcordance> concordance(QString word, int limit = 40);
  QList<StudyLexeme> lexicon(const QString& query, const QString& moduleId, int limit = 30) const;
  QList<StudyRecord> resourceEntries(const StudyModule& module, const QString& query,
                                     const std::optional<OrxReference>& passage) const;
  std::optional<QString> sourceReferenceFor(const StudyModule& module, const QString& query,
                                            const std::optional<OrxReference>& passage) const;
  std::optional<QString> explicitSourceReference(const QString& query) const;
  std::optional<QString> resourceReferenceNotice(const StudyModule& module, const QString& query,
                                                 const std::optional<OrxReference>& passage) const;

  static QStringList segments(const QString& text);
  // [A-Za-z]+(?:[’'-][A-Za-z]+)*
  static const QRegularExpression& wordPattern();

  using ConcordanceIndex = QHash<QString, QList<OrxVerse>>;
  // How many times an index was built (for tests that check it is built once).
  int indexBuilds() const { return indexBuilds_; }

  // Test seams: where load() reads the catalog and which reader it uses (nullptr: the shared
  // one); forget the process's load.
  static void setLoadSourcesForTests(std::function<QByteArray()> catalog, TrinityStudyAssetReader* reader);
  static void resetForTests();

 private:
  void touch(const QString& id);
  void evict();

  OrxBible::Shared bible_;
  QList<StudyModule> modules_;
  QStringList pinned_;
  QStringList recency_;
  struct IndexSlot;
  std::shared_ptr<IndexSlot> index_;
  int indexBuilds_ = 0;
};
