// The best results of the game page in one small file, progress.json, in the games folder under
// the user's data folder. Records only grow. Writes run one after another, each replacing the
// file whole; a failed write never holds up the next. Reads wait for the writes queued before
// them, and reads with no write between them share one file read. A store outlives the operations
// it has started (the process keeps one).
#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_environment.h"

// Record name → value (never negative).
using GameRecords = QMap<QString, qint64>;

class GameProgressStore {
 public:
  // The file never grows near this; anything larger is not a progress file.
  static constexpr qint64 kMaxFileBytes = 1 << 20;

  // `directory` is the games folder; none when the user has no usable home, and then nothing is
  // read or written.
  explicit GameProgressStore(std::optional<QString> directory);
  GameProgressStore(const GameProgressStore&) = delete;
  GameProgressStore& operator=(const GameProgressStore&) = delete;

  // The process's store, made on first use over the process environment.
  static GameProgressStore& shared();
  // "orvo/games" under the data folder of `environment` (empty or relative XDG values ignored).
  static std::optional<QString> defaultDirectory(const OrvoEnvironmentMap& environment);
  // The eight names the file may hold.
  static const QStringList& recordNames();

  const std::optional<QString>& directory() const { return directory_; }

  // The records in the file once the writes queued before have finished. Fails with the format
  // error "Invalid game records" for a file that is not a progress file.
  QCoro::Task<GameRecords> read();
  // Stores `value` under `name` when it beats the stored value. An unknown name or a negative
  // value fails at once with the argument error "Invalid game record" and queues nothing.
  QCoro::Task<void> record(const QString& name, qint64 value);

  // How many times the file has been read (tests).
  int fileReads() const { return fileReads_; }

 private:
  using Ordered = std::vector<std::pair<QString, qint64>>;

  QString file() const;
  Ordered readNow();
  QCoro::Task<GameRecords> readAfter(OrvoCompletion<void> tail, quint64 serial);
  QCoro::Task<void> writeStep(OrvoCompletion<void> previous, QString name, qint64 value);

  std::optional<QString> directory_;
  OrvoCompletion<void> queue_ = OrvoCompletion<void>::completed();
  std::optional<OrvoCompletion<void>> readAfter_;
  std::optional<OrvoCompletion<GameRecords>> reading_;
  quint64 readSerial_ = 0;
  int fileReads_ = 0;
};
