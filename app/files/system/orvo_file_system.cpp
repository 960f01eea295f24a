/*
 * Reads folders, the mount table, text files and the home folder's location with blocking calls;
 * the coroutines wrap that work in a job and await it through orvoFileWork. Folder and text-file
 * paths become bytes in orvoNativePath, which undoes the escapes of orvoDecodeExactName, so a path
 * from an exact listing opens again. orvoVisitDirectory streams a folder's entries, and
 * orvoListDirectory builds on it by filtering, capping and then sorting them.
 */
#include "app/files/system/orvo_file_system.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_file_work.h"
#include "app/files/system/orvo_lines.h"

namespace {

// The type that comes with the entry saves a system call per name; only DT_UNKNOWN costs a stat.
OrvoEntryKind kindOf(int dirFd, const dirent* entry) {
  switch (entry->d_type) {
    case DT_DIR: return OrvoEntryKind::directory;
    case DT_LNK: return OrvoEntryKind::link;
    case DT_UNKNOWN: break;
    default: return OrvoEntryKind::file;
  }
  // Some file systems do not fill in the type: ask without following a link.
  struct stat info {};
  // The name is looked up relative to the open folder, so no path has to be built. An entry that
  // vanished in the meantime counts as a file instead of failing the whole listing.
  if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return OrvoEntryKind::file;
  if (S_ISDIR(info.st_mode)) return OrvoEntryKind::directory;
  if (S_ISLNK(info.st_mode)) return OrvoEntryKind::link;
  return OrvoEntryKind::file;
}

// Closes the folder on every way out of orvoVisitDirectory: the end, an early stop, or an
// exception, including one thrown by visit.
struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) ::closedir(dir);
  }
};

// The length of the well-formed UTF-8 sequence at s (n bytes left), or 0 when none starts there:
// no overlong form, no surrogate, nothing past U+10FFFF.
int wellFormedLength(const uchar* s, qsizetype n) {
  // Reads s[0] unchecked, so n must be at least 1.
  const uchar lead = s[0];
  if (lead < 0x80) return 1;
  int length = 0;
  // The range allowed for the second byte, narrowed below for certain leads. ED A0 80 would encode
  // a surrogate: ED lowers high to 9F, A0 exceeds it, and the answer is 0.
  uchar low = 0x80;
  uchar high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead == 0xED) length = 3, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  else return 0;
  // The length test must come first, as it keeps s[1] and the loop's reads inside the buffer; a
  // sequence cut off at the end gives 0.
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (int k = 2; k < length; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// A low surrogate that stands for one byte of a name: not the second half of a pair.
bool isEscapedByte(const QString& text, qsizetype i) {
  const char16_t unit = text[i].unicode();
  // The look at the preceding unit matters because real characters use this range too: U+1F4C1 is
  // the pair D83D DCC1, and its second half must not be taken for byte C1.
  return unit >= 0xDC80 && unit <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
}

bool isRemovableMountPoint(const QString& point) {
  // The closing slash in each prefix keeps out the parent folders themselves and names that merely
  // begin alike, such as "/mediaserver".
  return point.startsWith(QLatin1String("/run/media/")) || point.startsWith(QLatin1String("/media/")) ||
         (point.startsWith(QLatin1String("/mnt/")) && point != QLatin1String("/mnt/"));
}


}  // namespace

const OrvoDirectoryListing& OrvoDirectoryListing::empty() {
  static const OrvoDirectoryListing none;
  return none;
}

QString orvoDecodeExactName(QByteArrayView bytes) {
  if (bytes.isValidUtf8()) return QFile::decodeName(bytes.toByteArray());
  const auto* s = reinterpret_cast<const uchar*>(bytes.data());
  const qsizetype n = bytes.size();
  QString out;
  // Enough for any name: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(n);
  for (qsizetype i = 0; i < n;) {
    const int length = wellFormedLength(s + i, n - i);
    if (length == 0) {
      // Only one byte is consumed, so the next one gets its own chance to start a sequence. In
      // "caf", E9, ".txt" the E9 asks for two continuation bytes, finds "." and becomes U+DCE9;
      // ".txt" then reads normally.
      out += QChar(char16_t(0xDC00 + s[i]));
      ++i;
    } else {
      out += QString::fromUtf8(reinterpret_cast<const char*>(s + i), length);
      i += length;
    }
  }
  return out;
}

QByteArray orvoNativePath(const QString& path) {
  qsizetype first = 0;
  while (first < path.size() && !isEscapedByte(path, first)) ++first;
  // Nearly all paths have no escape and are encoded in one go.
  if (first == path.size()) return QFile::encodeName(path);
  QByteArray out = QFile::encodeName(path.left(first));
  // run marks the start of text not yet encoded. Escapes are cut out because a lone surrogate has
  // no UTF-8 form. For "/m/caf", U+DCE9, ".txt", first is 6: the six leading units are encoded,
  // byte E9 is appended, run becomes 7 and the rest follows after the loop.
  qsizetype run = first;
  for (qsizetype i = first; i < path.size(); ++i) {
    if (!isEscapedByte(path, i)) continue;
    out += QFile::encodeName(path.mid(run, i - run));
    out += char(path[i].unicode() - 0xDC00);
    run = i + 1;
  }
  out += QFile::encodeName(path.mid(run));
  return out;
}

QString orvoJoinPath(const QString& folder, QStringView name) {
  QString out = folder;
  // The root already ends in the separator; adding one would give "//name".
  if (folder != QLatin1String("/")) out += u'/';
  out += name;
  return out;
}

void orvoVisitDirectory(const QString& path, const std::function<bool(const OrvoDirectoryEntry&)>& visit,
                        OrvoEntryNames names) {
  const QByteArray native = orvoNativePath(path);
  DirCloser closer{::opendir(native.constData())};
  if (!closer.dir) orvoThrowFileSystemError(errno, path);
  // The descriptor belongs to the open folder and must not be closed separately.
  const int fd = ::dirfd(closer.dir);
  while (true) {
    // readdir answers null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each round because decoding or visit may have left a value in it.
    errno = 0;
    const dirent* entry = ::readdir(closer.dir);
    if (!entry) {
      if (errno != 0) orvoThrowFileSystemError(errno, path);
      return;
    }
    const char* name = entry->d_name;
    // Matches exactly "." and ".."; names such as ".x" and "..." go through.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    QString text = QFile::decodeName(name);
    // Qt marks every bad sequence with U+FFFD, so only a name that shows one may need escapes.
    if (names == OrvoEntryNames::exact && text.contains(QChar(0xFFFD))) text = orvoDecodeExactName(name);
    // The kind is asked with the raw name, so it is right even where the text has lost bytes. The
    // item holds its own copies, since the next readdir may overwrite the entry.
    OrvoDirectoryEntry item{orvoJoinPath(path, text), kindOf(fd, entry)};
    if (!visit(item)) return;
  }
}

OrvoDirectoryListing orvoListDirectory(const QString& path, OrvoEntryNames names) {
  OrvoDirectoryListing listing;
  orvoVisitDirectory(
      path,
      [&](const OrvoDirectoryEntry& entry) {
        // Hidden names are passed over without counting towards the cap.
        if (orvoFileName(entry.path).startsWith(QLatin1Char('.'))) return true;
        listing.entries << entry;
        // Still true at 500 entries and false at 501: the extra entry proves that the folder holds
        // more, and is cut off below.
        return listing.entries.size() <= OrvoDirectoryListing::kMaxEntries;
      },
      names);
  if (listing.entries.size() > OrvoDirectoryListing::kMaxEntries) {
    listing.entries.resize(OrvoDirectoryListing::kMaxEntries);
    listing.truncated = true;
  }
  // Sort keys once: lower-casing inside the comparison would redo it n log n times.
  struct Keyed {
    bool directory;
    QString key;
    OrvoDirectoryEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(size_t(listing.entries.size()));
  for (OrvoDirectoryEntry& entry : listing.entries) {
    const bool directory = entry.isDirectory();
    // The key must be taken before the entry is moved away on the next line.
    QString key = orvoFileName(entry.path).toLower();
    keyed.push_back({directory, std::move(key), std::move(entry)});
  }
  // Names that differ only in case, such as "Readme" and "README", have equal keys; the stable
  // sort keeps them in the order the system gave.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // A link to a folder is not a directory here, so it sorts among the files.
    if (a.directory != b.directory) return a.directory;
    return QStringView(a.key).compare(QStringView(b.key), Qt::CaseSensitive) < 0;
  });
  listing.entries.clear();
  for (Keyed& item : keyed) listing.entries << std::move(item.entry);
  return listing;
}

QCoro::Task<OrvoDirectoryListing> loadOrvoDirectory(QString path, OrvoEntryNames names) {
  std::function<OrvoDirectoryListing()> job = [path, names] { return orvoListDirectory(path, names); };
  co_return co_await orvoFileWork(std::move(job));
}

QString orvoFileName(QStringView path) {
  if (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  const qsizetype slash = path.lastIndexOf(u'/');
  return (slash < 0 ? path : path.mid(slash + 1)).toString();
}

std::optional<QByteArray> orvoReadSystemMountTable() {
  // The kernel's table reports a size of 0; read it whole, with a generous cap.
  QFile file(QStringLiteral("/proc/self/mountinfo"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes;
  constexpr qint64 kCap = 16 * 1024 * 1024;
  while (bytes.size() < kCap) {
    const QByteArray chunk = file.read(64 * 1024);
    // An empty chunk means the end or an error; the check after the loop tells which, and a partly
    // read table is discarded.
    if (chunk.isEmpty()) break;
    bytes += chunk;
  }
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

QStringList parseOrvoRemovableMounts(QStringView text) {
  QStringList mounts;
  for (QStringView line : orvoSplitLines(text)) {
    const QList<QStringView> fields = line.split(u' ');
    // The mount point is the fifth field of a mountinfo line; blank and short lines are skipped.
    if (fields.size() < 5) continue;
    QString point = fields[4].toString();
    point.replace(QLatin1String("\\040"), QLatin1String(" "));
    point.replace(QLatin1String("\\011"), QLatin1String("\t"));
    // The backslash must come last. A folder whose name really contains \040 is listed as \134040;
    // decoding \134 first would produce \040, and the next step would turn that into a space.
    point.replace(QLatin1String("\\134"), QLatin1String("\\"));
    // Several file systems can be mounted on one point, which is then listed once.
    if (isRemovableMountPoint(point) && !mounts.contains(point)) mounts << point;
  }
  std::sort(mounts.begin(), mounts.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseSensitive) < 0; });
  return mounts;
}

QStringList orvoRemovableMounts(const OrvoMountTableReader& reader) {
  const std::optional<QByteArray> bytes = reader ? reader() : orvoReadSystemMountTable();
  if (!bytes) return {};
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  const QString text = decoder.decode(*bytes);
  // Decoding happens when the result is turned into the QString above, so the error flag means
  // something only from here on.
  if (decoder.hasError()) throw OrvoFormatError(QStringLiteral("The mount table is not valid UTF-8."));
  return parseOrvoRemovableMounts(text);
}

QCoro::Task<QStringList> discoverOrvoRemovableMounts(OrvoMountTableReader reader) {
  std::function<QStringList()> job = [reader] { return orvoRemovableMounts(reader); };
  co_return co_await orvoFileWork(std::move(job));
}

QCoro::Task<QString> loadOrvoTextFile(QString path) {
  std::function<QString()> job = [path] {
    const OrvoFileRead read = orvoReadNativeFile(orvoNativePath(path), kOrvoTextFileLimit);
    switch (read.status) {
      case OrvoFileRead::Status::Ok: return QString::fromUtf8(read.bytes);
      case OrvoFileRead::Status::TooLarge:
        throw OrvoFileSystemError(QStringLiteral("File is too large for the text reader"), QString());
      // This call throws, so the case does not fall through to the next one.
      case OrvoFileRead::Status::Missing: orvoThrowFileSystemError(ENOENT, path);
      case OrvoFileRead::Status::Unreadable: break;
    }
    orvoThrowFileSystemError(ENXIO, path);
  };
  co_return co_await orvoFileWork(std::move(job));
}

QString resolveOrvoHomeDirectory(const OrvoEnvironmentMap& environment, const QString& fallback) {
  const QString home = environment.value(QStringLiteral("HOME"));
  if (!home.isEmpty()) return home;
  const QString profile = environment.value(QStringLiteral("USERPROFILE"));
  if (!profile.isEmpty()) return profile;
  const QString drive = environment.value(QStringLiteral("HOMEDRIVE"));
  const QString homePath = environment.value(QStringLiteral("HOMEPATH"));
  // Both halves are needed, as in "C:" and "\Users\me"; one alone is ignored.
  if (!drive.isEmpty() && !homePath.isEmpty()) return drive + homePath;
  return fallback;
}

QString orvoLocalHomeDirectory() {
  OrvoEnvironmentMap environment;
  for (const char* name : {"HOME", "USERPROFILE", "HOMEDRIVE", "HOMEPATH"}) {
    if (qEnvironmentVariableIsSet(name)) environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
  }
  // The choice is made on a plain map, so it can be exercised without changing the process
  // environment.
  return resolveOrvoHomeDirectory(environment, QDir::currentPath());
}
