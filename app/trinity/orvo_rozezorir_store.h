// Rozezorir's one private file per account: the journal draft, the finished reports, the id of the
// run still pending and the run journal (receipts, resource results, plan, sections). The file is
// $HOME/.local/share/orvo/rozezorir/<sha256 hex of the uid>.json.
//
// Every save writes the whole file: its content is fixed when save() is called, the write waits
// for every earlier write of that path (from any store object of the process) and then replaces
// the file through a fresh private sibling. A save refuses to go over a file that changed since
// this store last read or wrote it, and a store never writes before it has loaded. UI thread only;
// the file work runs on workers.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"

class OrvoClock;

// The run journal: text keys to text values, shared by the store, the client and the adapters.
using RozezorirOperations = QMap<QString, QString>;

// One finished report; every field is text, as the file keeps it.
struct RozezorirReport {
  QString id;
  QString text;
  QString createdAt;        // local ISO-8601
  QString topics;           // up to 8 titles joined with "\n"
  QString completion;       // "complete" or "partial"
  QString recommendations;  // JSON text of a list
  QString usage;            // JSON text of an object
  bool operator==(const RozezorirReport&) const = default;
};

// The largest file a load reads and a save writes.
inline constexpr qint64 kRozezorirStoreMaxBytes = 64000000;

class RozezorirStore {
 public:
  // The owner's store under HOME (which must begin with "/"); OrvoStateError
  // "Rozezorir storage is unavailable." otherwise, or for an empty owner. Touches no file.
  static RozezorirStore onDevice(QString ownerUid);
  static RozezorirStore onDevice(QString ownerUid, const OrvoEnvironmentMap& environment, OrvoClock* clock = nullptr);

  const QString& owner() const;
  const QString& path() const;
  bool isLoaded() const;
  const QString& draft() const;
  const QList<RozezorirReport>& reports() const;
  const std::optional<QString>& pendingId() const;
  // The journal in memory; checkpoint() changes it before its write reaches the file.
  const std::shared_ptr<RozezorirOperations>& operations() const;

  // Forgets the pending run in memory at once; the next save writes that (an edited journal is
  // never continued as the old run, even when that save fails).
  void dropPending() const;

  // Loads once; every caller shares the one load, also when it failed.
  QCoro::Task<void> load() const;
  // Writes the whole file with these values and the current journal.
  QCoro::Task<void> save(QString draft, QList<RozezorirReport> reports, std::optional<QString> pending) const;
  // Sets one journal entry in memory, then saves with the current draft, reports and pending id.
  QCoro::Task<void> checkpoint(QString key, QString value) const;

  // Test seam: while set, the step that makes the folder and the sibling private fails, as it
  // does where the platform has no means for it.
  static void failPermissionsForTests(bool fail);

  struct State;

 private:
  explicit RozezorirStore(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};
