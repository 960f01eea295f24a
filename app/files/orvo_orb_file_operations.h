// The one way the Doda manager changes folders: create a folder, merge one folder into another,
// initiate a folder into another, move a folder up, merge loose files into a folder, gather loose
// files into a new folder.
//
// Every operation stays inside one storage root, runs the storage check first (an SD location
// passes its guard's validate), refuses paths that leave the root or pass through a link, scans
// the trees involved (at most maxEntries entries, maxDepth levels) and plans every move with
// collision-free names ("x (2).txt") before anything would be touched. The plan then goes to the
// executor; this system's executor changes nothing and fails with kOrvoSafeMovesUnavailable, so
// every operation that passes its checks ends with that sentence and the disk as it was.
//
// All operations of all objects form one process-wide queue: each starts when the one queued
// before it has finished, whether that succeeded or not. Call them on the UI thread; the disk
// work runs on the folder layer's worker pool.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"

inline constexpr char kOrvoSafeMovesUnavailable[] = "Safe folder moves are unavailable on this platform.";

// What a moving operation changed: every moved file and folder, and each merged source folder,
// old path to new path.
struct OrvoOrbFileChange {
  QMap<QString, QString> changes;
};

// The failure of an operation. unchanged: nothing on disk was changed; changes: what was already
// changed when it stopped (empty when unchanged). Callers re-base saved paths by changes first.
class OrvoOrbFileOperationException : public OrvoError {
 public:
  explicit OrvoOrbFileOperationException(QString message, bool unchanged = true, QMap<QString, QString> changes = {});
  bool unchanged() const { return unchanged_; }
  const QMap<QString, QString>& changes() const { return changes_; }
  QString typeName() const override;

 private:
  bool unchanged_;
  QMap<QString, QString> changes_;
};

enum class OrvoOrbEntryKind { file, directory };

struct OrvoOrbMove {
  QString from;
  QString to;
  OrvoOrbEntryKind kind = OrvoOrbEntryKind::file;
  QMap<QString, QString> changes;  // the moved subtree, top included, old path to new path
};

// Everything an executor needs to carry an operation out.
struct OrvoOrbFilePlan {
  QMap<QString, QStringList> children;     // scanned paths by parent, each list sorted by code units
  QList<QPair<QString, QString>> pairs;    // (source folder, target folder) joined
  QStringList newFolders;                  // to create first
  QList<OrvoOrbMove> moves;                // in order; never onto an existing entry
  QStringList emptiedFolders;              // merged sources to remove once empty, deepest first
  QMap<QString, QString> changes;          // the result's changes
};

// Carries plans out; runs on a worker thread. The system's own fails with
// kOrvoSafeMovesUnavailable (unchanged) for both and touches nothing.
class OrvoOrbPlanExecutor {
 public:
  virtual ~OrvoOrbPlanExecutor();
  virtual OrvoOrbFileChange execute(const OrvoOrbFilePlan& plan) = 0;
  virtual void createFolder(const QString& path) = 0;
};
std::shared_ptr<OrvoOrbPlanExecutor> orvoUnavailablePlanExecutor();

struct OrvoOrbFileOperationsOptions {
  int maxEntries = 20000;
  int maxDepth = 128;
  std::shared_ptr<OrvoOrbPlanExecutor> executor;  // null: orvoUnavailablePlanExecutor()
};

class OrvoOrbFileOperations {
 public:
  using StorageCheck = std::function<QCoro::Task<void>()>;
  using Options = OrvoOrbFileOperationsOptions;

  OrvoOrbFileOperations(QString root, StorageCheck storageCheck = {}, Options options = {});

  const QString& root() const { return root_; }

  // Answers the created folder's path.
  QCoro::Task<QString> createFolder(QString parent, QString name) const;
  QCoro::Task<OrvoOrbFileChange> mergeFolders(QString source, QString target) const;
  // The source becomes a sub-folder of the target.
  QCoro::Task<OrvoOrbFileChange> moveInto(QString source, QString target) const;
  QCoro::Task<OrvoOrbFileChange> moveToParent(QString folder) const;
  QCoro::Task<OrvoOrbFileChange> mergeLooseFiles(QStringList files, QString target) const;
  // Gathers the files into a new folder "Miscellaneous" (or "Miscellaneous (2)", …) in folder.
  QCoro::Task<OrvoOrbFileChange> initiateLooseFiles(QStringList files, QString folder) const;

 private:
  QString root_;
  StorageCheck storageCheck_;
  Options options_;
};

// The folder-name rule of new folders; throws OrvoOrbFileOperationException with the rule's sentence.
void orvoValidateOrbFolderName(const QString& name);
