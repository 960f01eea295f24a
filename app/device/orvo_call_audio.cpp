/*
 * Runs a short-lived command and collects its exit code and output, with commands given to one
 * router taking turns. The router passes each request through its serial queue to the runner, by
 * default runCallAudioProcess(). That starts the process, gathers both streams from Qt signals and
 * waits on a clock with a time limit.
 */
#include "app/device/orvo_call_audio.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QProcess>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_process.h"
#include "app/common/orvo_serial_queue.h"

namespace {

constexpr qsizetype kCallAudioOutputCap = 1024 * 1024;
constexpr qint64 kCallAudioTimeoutMicros = 4'000'000;
constexpr qint64 kCallAudioKillWaitMicros = 2'000'000;

// Keeps the first kCallAudioOutputCap bytes of one stream; later bytes are read and dropped so the
// child never blocks on a full pipe.
void drainInto(QProcess* process, QProcess::ProcessChannel channel, QByteArray& kept) {
  // readAll() reads the current channel, so it has to be selected on each call. With 100 bytes of
  // room left, a 4096-byte chunk adds its first 100.
  process->setReadChannel(channel);
  const QByteArray chunk = process->readAll();
  const qsizetype room = kCallAudioOutputCap - kept.size();
  if (room > 0) kept += chunk.left(room);
}

}  // namespace

// The clock is held by reference across the waits and must outlive the task.
QCoro::Task<OrvoCallAudioProcessResult> runCallAudioProcess(QString program, QStringList arguments,
                                                            OrvoClock& clock) {
  if (!QDir::isAbsolutePath(program)) {
    throw OrvoArgumentError(QStringLiteral("program"), QStringLiteral("The program path must be absolute."));
  }
  // The process outlives this coroutine when it cannot be reaped in time: it deletes itself once it ends.
  auto* process = new QProcess;
  struct Output {
    QByteArray out, err;
  };
  // Shared with the signal handlers, which can still run after a timeout has ended this coroutine.
  auto output = std::make_shared<Output>();
  OrvoCompletion<void> finished;
  QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                   [process, output] { drainInto(process, QProcess::StandardOutput, output->out); });
  QObject::connect(process, &QProcess::readyReadStandardError, process,
                   [process, output] { drainInto(process, QProcess::StandardError, output->err); });
  QObject::connect(process, &QProcess::finished, process, [process, output, finished]() mutable {
    // A last read of both streams before completing, so the waiting side sees the final bytes.
    drainInto(process, QProcess::StandardOutput, output->out);
    drainInto(process, QProcess::StandardError, output->err);
    finished.complete();
  });
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessEnvironment(orvoCleanProcessEnvironment());
  process->start(QIODevice::ReadOnly);
  // Start-up is fork and exec: short, and the only way to tell a failed start apart.
  if (!process->waitForStarted(10000)) {
    delete process;
    throw OrvoStateError(QStringLiteral("The call audio command could not be started."));
  }
  // Taken now because QProcess reports 0 once the process has ended.
  const qint64 processId = process->processId();
  QPointer<QProcess> alive(process);
  const bool inTime = co_await orvoWithin(clock, kCallAudioTimeoutMicros, finished);
  if (!inTime) {
    if (alive) {
      // Connected before the kill, so the object is deleted whenever the process ends, even after
      // the wait below has given up.
      QObject::connect(alive.data(), &QProcess::finished, alive.data(), &QObject::deleteLater);
      alive->kill();
    }
    // The outcome is ignored: the timeout is thrown either way, at most 4 + 2 = 6 s after the
    // first wait began.
    co_await orvoWithin(clock, kCallAudioKillWaitMicros, finished);
    throw OrvoFormatError(QStringLiteral("Call audio routing timed out."));
  }
  OrvoCallAudioProcessResult result;
  result.exitCode = alive ? alive->exitCode() : -1;
  result.standardOutput = QString::fromUtf8(output->out);
  result.standardError = QString::fromUtf8(output->err);
  result.processId = processId;
  if (alive) alive->deleteLater();
  co_return result;
}

QCoro::Task<OrvoCallAudioProcessResult> runCallAudioProcess(QString program, QStringList arguments) {
  return runCallAudioProcess(std::move(program), std::move(arguments), OrvoClock::system());
}

OrvoCallAudioRouter::OrvoCallAudioRouter()
    : OrvoCallAudioRouter([](QString program, QStringList arguments) {
        return runCallAudioProcess(std::move(program), std::move(arguments));
      }) {}

OrvoCallAudioRouter::OrvoCallAudioRouter(OrvoCallAudioRunner runner)
    : runner_(std::move(runner)), queue_(std::make_unique<OrvoSerialQueue>()) {}

// Defined here because the header only forward-declares OrvoSerialQueue, and unique_ptr needs the
// full type to delete it.
OrvoCallAudioRouter::~OrvoCallAudioRouter() = default;

QCoro::Task<OrvoCallAudioProcessResult> OrvoCallAudioRouter::run(QString program, QStringList arguments) {
  // The queued job holds its own copies and does not reach back into the router.
  const OrvoCallAudioRunner runner = runner_;
  auto running = queue_->run<OrvoCallAudioProcessResult>(
      QStringLiteral("call-audio"), [runner, program, arguments]() { return runner(program, arguments); });
  OrvoCallAudioProcessResult result = co_await std::move(running);
  co_return result;
}
