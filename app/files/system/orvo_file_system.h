// Bounded, predictable access to the local disk for every file-browsing screen: the folder
// listing, a path's last component, the removable mount points, the capped text reader and the
// local home folder.
//
// Paths are texts with "/" as the only separator. The asynchronous functions do their file-system
// work on the folder layer's worker pool (orvo_file_work.h) and resume on the caller's thread; the
// synchronous ones are safe on any thread. Failures are OrvoFileSystemError (message and path)
// unless said otherwise.
//
// Typical use (a picker that shows one folder):
//
//   const OrvoDirectoryListing listing = co_await loadOrvoDirectory(folder);
//   for (const OrvoDirectoryEntry& entry : listing.entries)
//     if (!entry.isDirectory() && wanted(entry.path)) show(orvoFileName(entry.path));
//   if (listing.truncated) showNotice();  // the folder holds more than 500 visible entries
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"

// What a listing says an entry is, links not followed: a symbolic link is a link, never what it
// points to. Special files (FIFOs, sockets, devices) are files here; readers refuse them.
enum class OrvoEntryKind { directory, file, link };

struct OrvoDirectoryEntry {
  QString path;  // the listed folder joined with the entry's name by "/"
  OrvoEntryKind kind = OrvoEntryKind::file;
  bool isDirectory() const { return kind == OrvoEntryKind::directory; }
  bool operator==(const OrvoDirectoryEntry&) const = default;
};

// The result of one folder read: at most 500 entries, folders first, then by lower-cased name.
struct OrvoDirectoryListing {
  static constexpr int kMaxEntries = 500;
  QList<OrvoDirectoryEntry> entries;
  // True when the folder held more than 500 visible entries; entries then holds the first 500 the
  // system reported (cut before sorting).
  bool truncated = false;
  // The shared empty listing, shown in place of an absent result.
  static const OrvoDirectoryListing& empty();
};

// How a listing turns an entry name that is not valid UTF-8 into text. Valid names read the same
// either way.
enum class OrvoEntryNames {
  // Bad bytes become U+FFFD: fit for showing, but such a path no longer names its file.
  replaced,
  // Bad bytes become U+DC80 + byte, so orvoNativePath gives the name's bytes back and the path
  // opens. Show such names through a display form that turns lone surrogates into U+FFFD.
  exact,
};

// Lists a folder without following links, hiding names that begin with ".", stopping at the 501st
// visible entry (the rest is never read). Fails with the listing's OrvoFileSystemError (missing,
// no permission, not a folder); no partial listing is ever returned.
QCoro::Task<OrvoDirectoryListing> loadOrvoDirectory(QString path, OrvoEntryNames names = OrvoEntryNames::replaced);
// The same, synchronously (for code already on a worker).
OrvoDirectoryListing orvoListDirectory(const QString& path, OrvoEntryNames names = OrvoEntryNames::replaced);

// Calls visit for every entry of a folder ("." and ".." excluded, dot-names included), in the
// order the system reports them, links not followed, until visit answers false. Throws
// OrvoFileSystemError when the folder cannot be opened or read.
void orvoVisitDirectory(const QString& path, const std::function<bool(const OrvoDirectoryEntry&)>& visit,
                        OrvoEntryNames names = OrvoEntryNames::replaced);

// A name's bytes as text: valid UTF-8 as Qt decodes it, otherwise each byte that starts no
// well-formed sequence as U+DC80 + byte (bytes below 0x80 are always valid).
QString orvoDecodeExactName(QByteArrayView bytes);
// The bytes the system knows a path by: Qt's encoding, except that each lone U+DC80..U+DCFF (an
// escaped byte from an exact listing) is that byte again. A surrogate pair is a character, never
// an escape. The listing, the text and PDF readers and the viewer's pictures open through here.
QByteArray orvoNativePath(const QString& path);

// The last path component: one trailing "/" is dropped first (unless the path is "/"), then the
// text after the last "/". "/home/u/Music/" and "Music" give "Music"; "/" and "a//" give "".
QString orvoFileName(QStringView path);

// The text of the mount table, or nothing when it cannot be read (a file-system error).
using OrvoMountTableReader = std::function<std::optional<QByteArray>()>;
// Reads "/proc/self/mountinfo" (nothing where it does not exist).
std::optional<QByteArray> orvoReadSystemMountTable();
// The removable mount points ("/run/media/…", "/media/…", "/mnt/…" but not "/mnt/"), without
// duplicates, sorted by code units. Empty when the table cannot be read; a table that is not valid
// UTF-8 fails with OrvoFormatError. Tests pass their own reader; the default is the system's.
QCoro::Task<QStringList> discoverOrvoRemovableMounts(OrvoMountTableReader reader = {});
// The same, synchronously.
QStringList orvoRemovableMounts(const OrvoMountTableReader& reader = {});
// The removable mount points named in a mount table's text.
QStringList parseOrvoRemovableMounts(QStringView text);

// The whole text of a regular file of at most 2 MiB (its path read by orvoNativePath), bad UTF-8
// replaced by U+FFFD. Larger files fail with "File is too large for the text reader" (empty
// path); a FIFO, device or folder in the file's place fails at once without waiting on it.
QCoro::Task<QString> loadOrvoTextFile(QString path);
inline constexpr qint64 kOrvoTextFileLimit = 2 * 1024 * 1024;

// The home folder: HOME when set and not empty, else USERPROFILE, else HOMEDRIVE + HOMEPATH, else
// the fallback. orvoLocalHomeDirectory uses the process environment and the working directory.
QString resolveOrvoHomeDirectory(const OrvoEnvironmentMap& environment, const QString& fallback);
QString orvoLocalHomeDirectory();

// "/" joins of folder and name ("/" + name under the root folder).
QString orvoJoinPath(const QString& folder, QStringView name);
