// Call-audio routing: the router the call service owns, and the runner of one short-lived routing
// command. The call service switches the speaker through its telephony connection, so the router
// stays idle; the runner is what it would run commands with.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class OrvoClock;
class OrvoSerialQueue;

// What one routing command gave.
struct OrvoCallAudioProcessResult {
  int exitCode = -1;
  QString standardOutput;
  QString standardError;
  qint64 processId = 0;
};

// Runs `program` (an absolute path, no shell, the environment without LD_PRELOAD and
// LD_LIBRARY_PATH) with `arguments`. Both streams are drained while it runs; the first 1 MiB of
// each is kept and decoded as UTF-8 with replacement characters, the rest is read and dropped.
// Fails with OrvoArgumentError for a relative program, OrvoStateError when the program cannot be
// started, and OrvoFormatError "Call audio routing timed out." when it has not finished within 4 s
// on `clock` (it is killed first; the wait for it to go is itself bounded at 2 s).
QCoro::Task<OrvoCallAudioProcessResult> runCallAudioProcess(QString program, QStringList arguments,
                                                            OrvoClock& clock);
QCoro::Task<OrvoCallAudioProcessResult> runCallAudioProcess(QString program, QStringList arguments);

using OrvoCallAudioRunner =
    std::function<QCoro::Task<OrvoCallAudioProcessResult>(QString program, QStringList arguments)>;

// Holds the command runner, a queue that runs its commands strictly one after another, and the
// remembered routing state (both off at start).
class OrvoCallAudioRouter {
 public:
  OrvoCallAudioRouter();  // with runCallAudioProcess
  explicit OrvoCallAudioRouter(OrvoCallAudioRunner runner);
  ~OrvoCallAudioRouter();
  OrvoCallAudioRouter(const OrvoCallAudioRouter&) = delete;
  OrvoCallAudioRouter& operator=(const OrvoCallAudioRouter&) = delete;

  // Runs one command after every command queued before it has finished (succeeded or failed).
  QCoro::Task<OrvoCallAudioProcessResult> run(QString program, QStringList arguments);

  bool speakerRouted() const { return speakerRouted_; }
  bool microphoneRouted() const { return microphoneRouted_; }

 private:
  OrvoCallAudioRunner runner_;
  std::unique_ptr<OrvoSerialQueue> queue_;
  bool speakerRouted_ = false;
  bool microphoneRouted_ = false;
};
