/*
 * Locates a console tool on disk and launches it as a child process, in two coroutine stages. The
 * search builds an ordered candidate list and tests it on a pool thread; the launch configures a
 * QProcess, then suspends until a start or error signal settles a completion. The combined entry
 * point awaits one stage after the other, so a failure in either reaches its caller as an
 * exception.
 */
#include "app/media/orvo_media_tool.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <cerrno>
#include <sys/stat.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_process.h"
#include "app/common/orvo_program_layout.h"
#include "app/common/orvo_worker_pool.h"
#include "app/media/orvo_media_child.h"

namespace {

const char kPreferredFile[] = "/tamberlo-media";
const char kExe[] = ".exe";

// A dangling link or a folder that cannot be searched makes stat fail, which counts as "not here"
// and lets the search go on.
bool isRegularFile(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

OrvoClock& OrvoMediaToolContext::clockOrSystem() const { return clock ? *clock : OrvoClock::system(); }

OrvoMediaToolMissingError::OrvoMediaToolMissingError(QString form)
    : OrvoIoError(QStringLiteral("The desktop audio adapter is missing. Reinstall Tamberlo."), ENOENT),
      path_(std::move(form)) {}

QString OrvoMediaToolMissingError::typeName() const { return QStringLiteral("OrvoMediaToolMissingError"); }

OrvoMediaTimeoutError::OrvoMediaTimeoutError(QString message)
    : OrvoError(QStringLiteral("timeout"), std::move(message)) {}

QString OrvoMediaTimeoutError::typeName() const { return QStringLiteral("OrvoMediaTimeoutError"); }

QString orvoRunningExecutable() {
  // applicationFilePath() needs a QCoreApplication; without one the /proc link is resolved
  // instead, which gives an empty string on a system that has no such link.
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QStringList orvoMediaToolCandidates(const QString& form, const QString& absoluteExecutable) {
  QStringList folders;
  const QString programFolder = QFileInfo(absoluteExecutable).path();
  if (absoluteExecutable.contains(QLatin1String("/Contents/MacOS/"))) {
    // For /X.app/Contents/MacOS/app the program folder is /X.app/Contents/MacOS, so its parent
    // gives /X.app/Contents/Resources/media-tools.
    folders << QFileInfo(programFolder).path() + QStringLiteral("/Resources/media-tools");
  }
  folders << OrvoProgramLayout::forProgramFolder(programFolder).absoluteLibraryFolder() + QStringLiteral("/media-tools");
  QStringList candidates;
  // Two passes, so the preferred name in a later folder still beats a form-named file in an
  // earlier one. With folders A and B the order is A preferred, B preferred, A form, B form.
  for (const QString& folder : folders) candidates << folder + QLatin1String(kPreferredFile) + QLatin1String(kExe);
  for (const QString& folder : folders) candidates << folder + QLatin1Char('/') + form + QLatin1String(kExe);
  return candidates;
}

QCoro::Task<QString> resolveOrvoMediaTool(QString name, QString executable) {
  // The name becomes part of a file path, so allowing just these two words also keeps separators
  // and ".." out of it.
  if (name != QLatin1String("ffplay") && name != QLatin1String("ffprobe")) {
    throw OrvoArgumentError(QStringLiteral("name"), QStringLiteral("The media tool form must be ffplay or ffprobe."));
  }
  // Made absolute here, before the worker runs, so a relative path is taken against the working
  // folder at this moment.
  const QString program = QFileInfo(executable.isEmpty() ? orvoRunningExecutable() : executable).absoluteFilePath();
  // Named: GCC 12 can destroy a temporary awaiter twice across the suspension. The candidates too
  // are found on the worker: the program's layout is read from the disk.
  const QFuture<QString> search = QtConcurrent::run(orvoWorkerPool(), [name, program]() {
    for (const QString& candidate : orvoMediaToolCandidates(name, program)) {
      if (isRegularFile(candidate)) return candidate;
    }
    // Not found travels back as an empty string; the exception is raised in the coroutine after
    // the await.
    return QString();
  });
  const QString found = co_await search;
  if (found.isEmpty()) throw OrvoMediaToolMissingError(name);
  co_return found;
}

QProcessEnvironment orvoSystemMediaEnvironment() { return orvoCleanProcessEnvironment(); }

QCoro::Task<std::unique_ptr<QProcess>> startOrvoSystemMediaProcess(QString executable, QStringList arguments) {
  // QProcess would look up a bare name in PATH, so a relative name is refused before a process
  // object exists.
  if (!QDir::isAbsolutePath(executable)) {
    throw OrvoArgumentError(QStringLiteral("executable"), QStringLiteral("The media tool path must be absolute."));
  }
  auto process = std::make_unique<QProcess>();
  process->setProgram(executable);
  process->setArguments(arguments);
  process->setProcessEnvironment(orvoSystemMediaEnvironment());
  process->setProcessChannelMode(QProcess::SeparateChannels);
  // Both handlers capture this completion, and whichever signal comes first settles the future
  // awaited below. They are connected before start(), because a failure can be reported while
  // start() is still running.
  orvo::media_detail::Completion<void> started;
  const auto onStarted = QObject::connect(process.get(), &QProcess::started, process.get(), [started]() mutable {
    started.complete();
  });
  const auto onError = QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                                        [started](QProcess::ProcessError error) mutable {
                                          // Only FailedToStart means that started() will not come.
                                          // Other errors, such as a crash, concern a process that
                                          // did run and must not fail the start.
                                          if (error != QProcess::FailedToStart) return;
                                          started.fail(OrvoIoError(QStringLiteral("The media tool could not be started."), ENOEXEC));
                                        });
  process->start(QIODevice::ReadWrite);
  // Kept in a named local for the same reason as the search future in resolveOrvoMediaTool.
  const QFuture<void> running = started.future();
  co_await running;
  // The handlers serve the start alone, so the caller receives a process without them. If the
  // await throws, the unique_ptr destroys the process and its connections go with it.
  QObject::disconnect(onStarted);
  QObject::disconnect(onError);
  co_return process;
}

QCoro::Task<std::unique_ptr<QProcess>> startOrvoMediaTool(QString form, QStringList arguments, QString executable) {
  const QString tool = co_await resolveOrvoMediaTool(std::move(form), std::move(executable));
  co_return co_await startOrvoSystemMediaProcess(tool, std::move(arguments));
}

QString orvoMediaOffsetText(qint64 offsetMs) {
  // Clamped before the split because % keeps the sign: -1500 would print as "-1.-500". The padding
  // matters for small remainders: 1005 gives 1 and 5, written "1.005".
  const qint64 ms = std::max<qint64>(offsetMs, 0);
  return QStringLiteral("%1.%2").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}
