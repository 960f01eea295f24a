// The Fitness state file: read once when the page opens, rewritten after every change.
//
// load answers the empty state for a missing file; every other failure (not a regular file, too
// large, not UTF-8 JSON, too deep, any reading rule) is the one format error kLoadFailure and the
// file keeps its bytes. save chains its write behind every earlier one: a failed write is passed
// to its own caller and never holds up the next.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_environment.h"
#include "app/fitness/orvo_fitness_state.h"

class OrvoFitnessStore {
 public:
  // Replaces the file with the bytes (runs on a worker thread); throws on failure.
  using Writer = std::function<void(const QString& file, const QByteArray& bytes)>;

  static const QString kLoadFailure;
  // Neither read nor written beyond this; the reader's limit is the writer's too.
  static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

  // writer: null for the real one (folders 0700, file + ".tmp" 0600, fsync, rename).
  explicit OrvoFitnessStore(QString file, Writer writer = {});

  // "<HOME>/.local/share/orvo/fitness/state.json" with HOME from orvoDesktopEnvironment; nothing
  // without an absolute HOME, so no state is written into "/" or the working directory.
  static std::optional<QString> defaultFile(const OrvoEnvironmentMap& environment);

  const QString& file() const { return file_; }

  QCoro::Task<OrvoFitnessState> load() const;
  QCoro::Task<void> save(OrvoFitnessState state);

  // The bytes save writes for a state; throws OrvoStateError (the reader's sentence, or one for a
  // state too large) when load would refuse them.
  static QByteArray encode(const OrvoFitnessState& state);
  // The state in bytes, as load reads them; throws OrvoFormatError(kLoadFailure).
  static OrvoFitnessState decode(const QByteArray& bytes);

 private:
  struct History;
  // encode(state), reusing the checked text of a history shared with the last write's.
  static QByteArray encode(const OrvoFitnessState& state, History& last);

  QString file_;
  Writer writer_;
  OrvoCompletion<void> pending_ = OrvoCompletion<void>::completed();
  std::shared_ptr<History> history_;  // touched only by the write the chain runs
};
