// One account's Vovevi history file: <data>/orvo/radevu/<sha256 of uid>.json, compact JSON
// {"protocol": "trinity.radevu.history.v1", "owner", "entries"}, at most 64 MiB either way.
//
// Reads and writes of one path run one at a time in call order across every store of the process.
// A write reads the stored file first and merges into it (one entry per site; a stamp once
// written is never taken back), so two controllers of one owner never undo each other's stamps;
// a file of another owner or protocol, or one that cannot be read, is never overwritten. Files are
// read as regular files only, without ever waiting on a FIFO or a device; the file work runs on
// workers.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/trinity/radevu_site.h"

inline constexpr const char kRadevuHistoryProtocol[] = "trinity.radevu.history.v1";
inline constexpr qint64 kRadevuHistoryMaxBytes = 67108864;

class RadevuFileStore {
 public:
  // The history file of owner under the data folder of the environment; a store without a path
  // (no usable HOME) when there is none, whose every read and write fails.
  static RadevuFileStore onDevice(const QString& owner, const OrvoEnvironmentMap& environment);
  static RadevuFileStore onDevice(const QString& owner);
  // dataFolder + "/radevu/" + lower-case hex SHA-256 of the owner's UTF-8 + ".json".
  static QString pathFor(const QString& dataFolder, const QString& owner);

  explicit RadevuFileStore(QString path);
  const QString& path() const { return path_; }

  // The stored document (an object), or null when there is no file (nor folder). OrvoFormatError
  // "Vovevi history is too large to read." past 64 MiB, "Vovevi history could not be read." for
  // anything else in the file's place, an unreadable file or one that is not a JSON object.
  QCoro::Task<std::shared_ptr<const nlohmann::ordered_json>> read() const;

  // Merges entries into the stored history of owner and replaces the file atomically (0600 in
  // 0700 folders). mayProceed is asked before the work and around the replace: false fails with
  // OrvoStateError "Vovevi save was canceled." Other failures: "Vovevi history owner mismatch."
  // (a stored file of another owner or protocol), "Vovevi history is too large to save.", the
  // read's and the stored rows' own failures. A failed write leaves the file as it was.
  QCoro::Task<void> write(QString owner, QList<RadevuEntry> entries, std::function<bool()> mayProceed) const;

  // The entries a reader parsed from a document read() returned, one per row in order (each row
  // checked as the reader checks them): a later write that finds that document still in place
  // merges into them instead of parsing its rows again.
  void noteParsedRows(const std::shared_ptr<const nlohmann::ordered_json>& document, QList<RadevuEntry> rows) const;

  struct Known;

 private:
  QString path_;
  std::shared_ptr<Known> known_;  // shared by the copies of this store
};
