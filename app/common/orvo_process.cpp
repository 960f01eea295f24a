/*
 * Runs one child process as a coroutine that collects its output while the event loop runs. The
 * ready-read handlers and the deadline timer share the local flags and one stop() routine, which
 * asks the child to end and arms the kill timer. After the child has finished, the flags and the
 * exit status decide the outcome.
 */
#include "app/common/orvo_process.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <qcoro/qcorosignal.h>

#include "app/common/orvo_error.h"

QProcessEnvironment orvoCleanedEnvironment(QProcessEnvironment environment) {
  environment.remove(QStringLiteral("LD_PRELOAD"));
  environment.remove(QStringLiteral("LD_LIBRARY_PATH"));
  return environment;
}

QProcessEnvironment orvoCleanProcessEnvironment() {
  return orvoCleanedEnvironment(QProcessEnvironment::systemEnvironment());
}

QCoro::Task<OrvoProcessResult> orvoRunProcess(OrvoProcessSpec spec) {
  // Thrown inside a coroutine, so the caller meets the error when it awaits the task.
  if (!QDir::isAbsolutePath(spec.program)) {
    throw OrvoArgumentError(QStringLiteral("program"), QStringLiteral("The program path must be absolute."));
  }
  OrvoProcessResult result;
  QProcess process;
  process.setProgram(spec.program);
  process.setArguments(spec.arguments);
  if (!spec.workingDirectory.isEmpty()) process.setWorkingDirectory(spec.workingDirectory);
  process.setProcessEnvironment(spec.environment ? orvoCleanedEnvironment(*spec.environment)
                                                 : orvoCleanProcessEnvironment());

  bool stopping = false;
  bool tooLarge = false;
  bool timedOut = false;
  QTimer killTimer;
  killTimer.setSingleShot(true);
  QObject::connect(&killTimer, &QTimer::timeout, &process, [&process]() { process.kill(); });
  const auto stop = [&]() {
    // Further output or the deadline may ask again; the grace period still counts from the first
    // request.
    if (stopping) return;
    stopping = true;
    process.terminate();
    killTimer.start(static_cast<int>(spec.killGraceMs));
  };
  const auto take = [&](QProcess::ProcessChannel channel, QByteArray& into) {
    process.setReadChannel(channel);
    const QByteArray chunk = process.readAll();
    // With a cap of 10 and 8 bytes held, a chunk of 5 adds 2 and stops the child. Exactly 10 bytes
    // in all is not too large. The chunk is read whole even when nothing more is kept, so the pipe
    // keeps draining.
    const qint64 room = spec.outputCap - into.size();
    into += chunk.left(std::max<qint64>(room, 0));
    if (chunk.size() > room) {
      tooLarge = true;
      stop();
    }
  };
  QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                   [&]() { take(QProcess::StandardOutput, result.standardOutput); });
  QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                   [&]() { take(QProcess::StandardError, result.standardError); });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &process, [&]() {
    timedOut = true;
    stop();
  });

  // The result starts out as FailedToStart, so it can be returned unchanged.
  if (!QFileInfo(spec.program).isExecutable()) co_return result;
  process.start(QIODevice::ReadWrite);
  // Start-up is fork and exec: waiting for it is short, and QCoro's wait would miss a failed start.
  if (!process.waitForStarted(10000)) {
    result.outcome = OrvoProcessResult::Outcome::FailedToStart;
    co_return result;
  }
  // QTimer takes an int, so longer time-outs are cut to 2147483647 ms.
  deadline.start(static_cast<int>(std::min<qint64>(spec.timeoutMs, std::numeric_limits<int>::max())));
  if (!spec.standardInput.isEmpty()) process.write(spec.standardInput);
  // Takes effect once the pending input is written; a child that reads to the end of its input
  // would otherwise wait until the deadline.
  process.closeWriteChannel();
  // If the child has already ended, finished will not come again and the wait would not return.
  if (process.state() != QProcess::NotRunning) {
    co_await qCoro(&process, &QProcess::finished);
  }
  deadline.stop();
  killTimer.stop();
  // Collects what was left in the pipes. This can still set tooLarge, so the outcome is chosen
  // afterwards.
  take(QProcess::StandardOutput, result.standardOutput);
  take(QProcess::StandardError, result.standardError);
  // Our own stop usually ends the child by a signal, which looks like a crash, so its two causes
  // are tested first. When both apply, the output cap is reported.
  if (tooLarge) {
    result.outcome = OrvoProcessResult::Outcome::OutputTooLarge;
  } else if (timedOut) {
    result.outcome = OrvoProcessResult::Outcome::TimedOut;
  } else if (process.exitStatus() == QProcess::CrashExit) {
    result.outcome = OrvoProcessResult::Outcome::Crashed;
  } else {
    result.outcome = OrvoProcessResult::Outcome::Exited;
    result.exitCode = process.exitCode();
  }
  co_return result;
}
