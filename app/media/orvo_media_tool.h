// Finding and starting the console media tool (tamberlo-media) as a child process.
//
// The tool lies in a "media-tools" folder in the library folder of the program that runs the app
// (build/bin/media-tools for orvodesk in the build tree, lib/orvo/media-tools in an installed one).
// It has two forms, chosen by its arguments: "ffprobe" measures a source, "ffplay" plays it. Every
// caller builds its own argument list.
#pragma once

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_files.h"

class OrvoClock;

// Where the tool is looked for and which clock times its waits. The default is the running
// program and the system clock; tests put a tool at <dir>/media-tools/tamberlo-media.exe and name
// <dir>/app as the executable.
struct OrvoMediaToolContext {
  QString executable;          // the program the tool lies beside; empty: the running program
  OrvoClock* clock = nullptr;  // time-outs and watchdogs; null: OrvoClock::system()

  OrvoClock& clockOrSystem() const;
};

// No tool file was found. message() is "The desktop audio adapter is missing. Reinstall
// Tamberlo."; path() is the form that was asked for.
class OrvoMediaToolMissingError : public OrvoIoError {
 public:
  explicit OrvoMediaToolMissingError(QString form);
  const QString& path() const noexcept { return path_; }
  QString typeName() const override;

 private:
  QString path_;
};

// A wait on the tool ran past its time-out (the duration probe's 25 seconds).
class OrvoMediaTimeoutError : public OrvoError {
 public:
  explicit OrvoMediaTimeoutError(QString message);
  QString typeName() const override;
};

// The resolved, absolute path of the running program's executable.
QString orvoRunningExecutable();

// The tool files to test for the form, in order: the preferred "tamberlo-media.exe" in every
// search folder, then "<form>.exe" in every search folder. The search folders are the
// program's library folder + "/media-tools" (OrvoProgramLayout: the executable's folder, or
// lib/orvo in an installed tree), preceded inside an application bundle (a path holding
// "/Contents/MacOS/") by the bundle's Contents folder + "/Resources/media-tools".
QStringList orvoMediaToolCandidates(const QString& form, const QString& absoluteExecutable);

// The first candidate that is a regular file (a link to one counts; a folder does not). The form
// must be exactly "ffplay" or "ffprobe", else OrvoArgumentError naming "name" is thrown before any
// file is looked at; with no tool file, OrvoMediaToolMissingError. Nothing is cached. The files are
// tested on a worker thread.
QCoro::Task<QString> resolveOrvoMediaTool(QString name, QString executable = {});

// The current process environment without LD_LIBRARY_PATH and LD_PRELOAD.
QProcessEnvironment orvoSystemMediaEnvironment();

// Starts the executable (an absolute path, else OrvoArgumentError) directly, without a shell, in the
// current working folder, with exactly orvoSystemMediaEnvironment() and all three standard streams
// piped; resumes once it runs. A start that fails throws OrvoIoError "The media tool could not be
// started.". The caller owns the process: it reads both outputs and ends it.
QCoro::Task<std::unique_ptr<QProcess>> startOrvoSystemMediaProcess(QString executable, QStringList arguments);

// resolveOrvoMediaTool(form, executable), then startOrvoSystemMediaProcess with the arguments.
QCoro::Task<std::unique_ptr<QProcess>> startOrvoMediaTool(QString form, QStringList arguments, QString executable = {});

// Whole milliseconds as the tool's "-ss" value, seconds with exactly three decimals: 83250 gives
// "83.250", 0 gives "0.000". A negative offset counts as 0.
QString orvoMediaOffsetText(qint64 offsetMs);
