// Child processes: started without a shell from an absolute program path and an argument list,
// with the environment cleaned of LD_PRELOAD and LD_LIBRARY_PATH; output is read with a cap and
// the run has a time-out, after which the child is terminated and, if it lingers, killed.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

struct OrvoProcessSpec {
  QString program;  // absolute path; a relative one is refused with OrvoArgumentError
  QStringList arguments;
  QString workingDirectory;                     // empty: inherit
  std::optional<QProcessEnvironment> environment;  // default: orvoCleanProcessEnvironment()
  QByteArray standardInput;                     // written, then the input is closed
  qint64 outputCap = 8 * 1024 * 1024;           // per stream
  qint64 timeoutMs = 60000;
  qint64 killGraceMs = 2000;                    // between terminate and kill
};

struct OrvoProcessResult {
  enum class Outcome {
    Exited,          // ran to its end; see exitCode
    Crashed,         // ended by a signal
    TimedOut,        // stopped after the time-out
    OutputTooLarge,  // stopped because a stream passed the cap
    FailedToStart,
  };
  Outcome outcome = Outcome::FailedToStart;
  int exitCode = -1;
  QByteArray standardOutput;  // at most outputCap bytes
  QByteArray standardError;   // at most outputCap bytes
  bool succeeded() const { return outcome == Outcome::Exited && exitCode == 0; }
};

// The process environment without LD_PRELOAD and LD_LIBRARY_PATH.
QProcessEnvironment orvoCleanProcessEnvironment();
// Removes LD_PRELOAD and LD_LIBRARY_PATH from an environment.
QProcessEnvironment orvoCleanedEnvironment(QProcessEnvironment environment);

// Runs the child to its end (or its stop) and answers what happened.
QCoro::Task<OrvoProcessResult> orvoRunProcess(OrvoProcessSpec spec);
