// The one door to the phone's position: reads per permission id over a hardware reader the
// service is given, each fix checked for range and a 30 s age, concurrent readers sharing one
// hardware read; and the cell-tower reader behind the hardware reader.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/common/orvo_process.h"
#include "app/ports/orvo_home_ports.h"

class OrvoClock;

// The fixed results every read may end in.
struct OrvoLocationResults {
  static OrvoLocationResult ready(OrvoLocationFix fix);
  static OrvoLocationResult permissionDenied();  // "Location access is off for this app."
  static OrvoLocationResult invalidFix();        // "GPS returned an invalid fix."
  static OrvoLocationResult stale();             // "GPS fix is stale."
  static OrvoLocationResult temporarilyUnavailable();  // "GPS is temporarily unavailable."
  static OrvoLocationResult cellUnavailable();   // "Cell-tower location is unavailable."
};

// Yields what the hardware gave: ready with a fix whose source is set, or another status with its
// message. It may throw; the service turns that into "GPS is temporarily unavailable.".
using OrvoLocationHardwareReader = std::function<QCoro::Task<OrvoLocationResult>()>;

class OrvoLocationService : public OrvoLocationServicePort {
 public:
  static constexpr qint64 kMaxFixAgeMicros = 30'000'000;  // exactly 30 s still passes
  static constexpr qint64 kPollIntervalMicros = 2'000'000;

  // The clock must outlive every read and watch of the service.
  explicit OrvoLocationService(OrvoLocationHardwareReader reader, OrvoClock* clock = nullptr);
  ~OrvoLocationService() override;
  OrvoLocationService(const OrvoLocationService&) = delete;
  OrvoLocationService& operator=(const OrvoLocationService&) = delete;

  void setPermission(const QString& permissionId) override;
  // Checks the grant before and after the hardware read: an id granted again meanwhile, or a
  // service disposed meanwhile, gets the denial instead of the fix.
  QCoro::Task<OrvoLocationResult> read(QString permissionId) override;
  std::unique_ptr<OrvoLocationWatch> watch() override;
  // Idempotent: refuses reads from now on, stops the shared poll timer and forgets every grant.
  void dispose() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// What the cell-tower reader runs its script with; the default is orvoRunProcess.
using OrvoCellProcessRunner = std::function<QCoro::Task<OrvoProcessResult>(OrvoProcessSpec spec)>;

// Runs HOME + "/.local/libexec/orvo-cell-location.py" under "/usr/bin/python3" (14 s, then it is
// stopped; 64 KiB of output) and accepts only a complete, valid and fresh cell-tower answer. Every
// answer, a failure included, is kept 20 s; later readers join a read that is running.
class OrvoCellLocationReader {
 public:
  static constexpr qint64 kAnswerLifetimeMicros = 20'000'000;
  static constexpr qint64 kTimeoutMs = 14000;
  static constexpr qint64 kOutputCap = 64 * 1024;

  // environment: read at each fresh read (default: the process environment).
  explicit OrvoCellLocationReader(OrvoCellProcessRunner runner = {}, OrvoClock* clock = nullptr,
                                  std::function<OrvoEnvironmentMap()> environment = {});
  ~OrvoCellLocationReader();
  OrvoCellLocationReader(const OrvoCellLocationReader&) = delete;
  OrvoCellLocationReader& operator=(const OrvoCellLocationReader&) = delete;

  // Never fails: a missing script, a time-out or a bad answer is "Cell-tower location is unavailable.".
  QCoro::Task<OrvoLocationResult> read();

  struct State;

 private:
  std::shared_ptr<State> state_;
};
