// A media tool started for a caller that only wants it to play: both outputs read and dropped (so
// it never blocks on a full pipe), its exit awaitable, and an end in the audio player's order
// (the terminate signal, at most 3 s, then kill) that runs on after the caller is gone.
#pragma once

#include <QtCore/QProcess>
#include <memory>

#include <qcoro/qcorotask.h>

class OrvoClock;

namespace orvo::media_detail {
class MediaChild;
}

class OrvoMediaProcess {
 public:
  static constexpr qint64 kKillAfterMicros = 3000000;

  // Takes a started process (startOrvoSystemMediaProcess); the clock times the kill (system when null).
  explicit OrvoMediaProcess(std::unique_ptr<QProcess> process, OrvoClock* clock = nullptr);
  // Ends a process still running, as end() does.
  ~OrvoMediaProcess();
  OrvoMediaProcess(const OrvoMediaProcess&) = delete;
  OrvoMediaProcess& operator=(const OrvoMediaProcess&) = delete;

  // The exit code; an end by a signal gives minus the signal's number.
  QCoro::Task<int> exited() const;
  bool hasExited() const;
  qint64 processId() const { return pid_; }
  // Sends the terminate signal now and kills the process 3 s later if it still runs, or at once
  // when the clock goes before then (nothing could time the kill any more). Once only.
  void end();

 private:
  std::shared_ptr<orvo::media_detail::MediaChild> child_;
  OrvoClock* clock_;
  qint64 pid_ = 0;
  bool ended_ = false;
};
