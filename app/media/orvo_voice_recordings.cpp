/*
 * Makes the private folder and files for voice recordings and lists the recordings in a folder.
 * orvoVoiceRecordingsDirectory works out the path and has protectRecordingDirectory create or
 * check it; reservePrivateRecording repeats that protection before it creates a file. Modes are
 * set on open descriptors, so the object that was checked is the one that is changed. Listing is
 * separate: it only reads, and runs in the background. No state is kept between calls, so each one
 * looks at the file system afresh.
 */
#include "app/media/orvo_voice_recordings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <algorithm>
#include <cerrno>


#include "app/common/orvo_worker.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_user_directories.h"

namespace orvo::media_detail {

namespace {

const char kUnsafe[] = "Recordings directory is unsafe.";
const char kPermissions[] = "Recording permissions could not be set.";
const char kInUse[] = "Voice recording path is already in use.";
const char kNotProtected[] = "Voice recording could not be protected.";

[[noreturn]] void failRecordingFiles(const char* sentence, const QString& path, int error) {
  throw OrvoFileSystemError(QString::fromLatin1(sentence), path, error);
}

QByteArray nativeRecordingPath(const QString& path) { return QFile::encodeName(path); }

// Sets the mode through a descriptor opened without following a link, so a link swapped in at the
// path never hands the mode to its target.
void setRecordingMode(const QString& path, int kind, mode_t mode) {
  // kind is an extra open flag. O_DIRECTORY makes the open fail on anything but a folder; 0 adds
  // nothing, so a file needs the S_ISREG test below. O_NONBLOCK keeps the open from hanging on a
  // named pipe that has no writer.
  const int fd = ::open(nativeRecordingPath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | kind);
  if (fd < 0) failRecordingFiles(kPermissions, path, errno);
  struct stat info {};
  // The error is collected and thrown only after the close: throwing earlier would leak the
  // descriptor, and the close itself may change errno.
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (kind == 0 && !S_ISREG(info.st_mode)) {
    error = ENXIO;
  } else if (::fchmod(fd, mode) != 0) {
    error = errno;
  }
  ::close(fd);
  if (error != 0) failRecordingFiles(kPermissions, path, error);
}

}  // namespace

void protectRecordingDirectory(const QString& directory) {
  const QByteArray native = nativeRecordingPath(directory);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) {
    // Only "nothing there" leads to creation; any other failure to look at the path is reported.
    if (errno != ENOENT) failRecordingFiles(kUnsafe, directory, errno);
    const QString parent = QFileInfo(directory).absolutePath();
    // Missing parents are made with the usual mode; only the last folder becomes 0700. mkpath
    // answers just true or false, so EACCES is reported whatever the cause.
    if (!QDir().mkpath(parent)) failRecordingFiles(kUnsafe, directory, EACCES);
    // EEXIST is accepted because something may have been created since the first look; the second
    // lstat then shows what it is.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) failRecordingFiles(kUnsafe, directory, errno);
    if (::lstat(native.constData(), &info) != 0) failRecordingFiles(kUnsafe, directory, errno);
  }
  if (!S_ISDIR(info.st_mode)) failRecordingFiles(kUnsafe, directory, ENOTDIR);
  // This also applies to a folder that already existed: one found with 0755 is narrowed to 0700.
  setRecordingMode(directory, O_DIRECTORY, 0700);
}

int reservePrivateRecording(const QString& path) {
  protectRecordingDirectory(QFileInfo(path).absolutePath());
  const QByteArray native = nativeRecordingPath(path);
  struct stat info {};
  // lstat does not follow links, so even a link whose target is missing counts as in use. If lstat
  // fails for any reason, the open below decides.
  if (::lstat(native.constData(), &info) == 0) failRecordingFiles(kInUse, path, EEXIST);
  // O_EXCL refuses whatever appeared meanwhile, a link included.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Something that appeared after the check above is reported here as "could not be protected",
  // not as "already in use".
  if (fd < 0) failRecordingFiles(kNotProtected, path, errno);
  // The umask may have taken more than the group's and others' bits.
  if (::fchmod(fd, 0600) != 0) {
    // Saved first, because close and unlink may overwrite errno. Removing the new file leaves the
    // path free for another attempt.
    const int error = errno;
    ::close(fd);
    ::unlink(native.constData());
    failRecordingFiles(kPermissions, path, error);
  }
  return fd;
}

void protectRecordingFile(const QString& path) { setRecordingMode(path, 0, 0600); }

}  // namespace orvo::media_detail

namespace {

QList<OrvoVoiceRecording> listVoiceRecordings(const QString& directory) {
  const QByteArray native = QFile::encodeName(directory);
  DIR* folder = ::opendir(native.constData());
  if (!folder) {
    // errno must be read before any other call can change it.
    if (errno == ENOENT) return QList<OrvoVoiceRecording>();
    orvoThrowFileSystemError(errno, directory);
  }
  QList<OrvoVoiceRecording> recordings;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (!name.toLower().endsWith(QLatin1String(".wav"))) continue;
    const QString path = directory + QLatin1Char('/') + name;
    struct stat info {};
    // A file gone since the listing, or one that cannot be looked at, is left out.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Whole milliseconds, the rest dropped: 12 s and 345,678,901 ns give 12000 + 345 = 12345.
    const qint64 modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    recordings.append({path, name, QDateTime::fromMSecsSinceEpoch(modifiedMs), qint64(info.st_size)});
  }
  ::closedir(folder);
  // Files changed in the same millisecond are ordered by name, descending: "take-2.wav" comes
  // before "take-1.wav".
  std::stable_sort(recordings.begin(), recordings.end(), [](const OrvoVoiceRecording& a, const OrvoVoiceRecording& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.name > b.name;
  });
  return recordings;
}

}  // namespace

QCoro::Task<QString> orvoVoiceRecordingsDirectory() {
  const QString home = qEnvironmentVariable("HOME");
  // A relative HOME would make the folder depend on the current working directory.
  if (home.isEmpty() || !home.startsWith(QLatin1Char('/'))) {
    throw OrvoFileSystemError(QStringLiteral("Home directory is unavailable."), QString(), 0);
  }
  auto loading = loadOrvoUserDirectories(home);
  const OrvoUserDirectories folders = co_await loading;
  const QString music = folders.value(QStringLiteral("MUSIC"), home + QStringLiteral("/Music"));
  // cleanPath drops a trailing slash, so "/data/Music/" gives "/data/Music/Voice Recordings"
  // without a doubled one.
  const QString directory = QDir::cleanPath(music) + QStringLiteral("/Voice Recordings");
  // Runs on the calling thread, and an error thrown here reaches whoever awaits the directory.
  orvo::media_detail::protectRecordingDirectory(directory);
  co_return directory;
}

QCoro::Task<QList<OrvoVoiceRecording>> loadOrvoVoiceRecordings(QString directory) {
  const QString folder = directory;
  // The lambda owns its copy of the path, so the background work does not refer to this
  // coroutine's variables.
  auto list = [folder] { return listVoiceRecordings(folder); };
  auto listing = orvoInBackground(std::move(list));
  QList<OrvoVoiceRecording> recordings = co_await std::move(listing);
  co_return recordings;
}
