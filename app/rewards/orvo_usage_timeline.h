// One account's stretches of active use over the last 48 hours, and their file: a JSON array of
// {"start", "end"} local date-times, each entry within one calendar day.
//
// A click opens a stretch (or keeps the open one) and keeps it active for 15 s; the stretch closes
// when that window runs out, at stop(), or when the wall clock is set back past what it showed
// last (the open stretch ends at the last moment seen before the change, so neither the time
// before nor the time after the change is lost).
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/ports/orvo_root_ports.h"

class OrvoClock;

class OrvoUsageTimeline : public OrvoUsageTimelineReader {
 public:
  static constexpr qint64 kActiveWindowMicros = 15'000'000;
  static constexpr qint64 kKeptMicros = 172'800'000'000;     // 48 hours
  static constexpr qint64 kLongestEntryMicros = 86'400'000'000;  // 24 hours
  static constexpr int kMostEntries = 10'000;

  explicit OrvoUsageTimeline(OrvoClock& clock);

  void click();
  void tick();
  void stop();
  bool isActive() const override;
  QList<OrvoUsageInterval> intervals() const override;
  qint64 todayMilliseconds() const override;

  // The file's text for the current intervals, split at local midnights.
  QByteArray fileBytes() const;
  // Writes fileBytes() (taken now) to path through path + ".tmp"; creates the folder. Throws
  // OrvoIoError.
  QCoro::Task<void> save(QString path) const;
  // Puts the file's valid entries in front of what was recorded meanwhile; a missing, unreadable
  // or invalid file restores nothing. Keep the timeline alive until it completes.
  QCoro::Task<void> restore(QString path);

 private:
  void closeAt(qint64 at);
  OrvoClock& clock_;
  std::weak_ptr<const void> clockAlive_;
  QList<OrvoUsageInterval> intervals_;
  std::optional<qint64> openStart_;
  std::optional<qint64> activeUntil_;
  qint64 lastSeen_ = 0;  // the wall clock at the last click, tick or stop
};
