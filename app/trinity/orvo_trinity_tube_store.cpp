/*
 * Keeps one account's notes in a single JSON file that is read whole, checked whole and rewritten
 * whole. Public operations queue up by file path, so the read, duplicate check and write of one
 * save form a single turn. File work and parsing run in background lambdas that hold copies or
 * shared buffers but not the shared state; the coroutines check the session around those waits, so
 * a closed or replaced session stops the next step. A save goes through the same read as a load,
 * then through a pending file that takes the target's place.
 */
#include "app/trinity/orvo_trinity_tube_store.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_aes_gcm.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_serial_queue.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

using Json = nlohmann::ordered_json;

// Each operation holds its own shared pointer to this, so it outlives the store object that
// started the work. No background lambda touches it: the flag and the callback are read in the
// coroutines, between waits.
struct OrvoDarirarOdadNoteStore::State {
  // Absolute and cleaned by the constructor. It is also the queue key, so two stores given
  // different spellings of one path, such as "/a/b/../n.json" and "/a/n.json", still take turns.
  QString notesFile;
  // Kept as the caller gave it, which is why notesWrite makes it absolute again.
  QString root;
  QString ownerUid;
  // An empty function counts as an ended session, not as permission.
  IsCurrent isCurrent;
  // Set by the path-taking constructor to the system clock when none is given; read only to stamp
  // a new note. Not owned.
  OrvoClock* clock = nullptr;
  bool closed = false;
};

namespace {

using StoreState = OrvoDarirarOdadNoteStore::State;
using Notes = QList<OrvoProductivityNote>;

// A limit of its own, not implied by the two below: 200 notes of 98,304 bytes would make
// 19,660,800 bytes, so both the reader and the writer test the whole file too.
constexpr qint64 kNotesFileBytes = 16777216;
constexpr qint64 kNotesChunkBytes = 1 << 20;
constexpr qsizetype kNotesMaxNotes = 200;
// Counted in UTF-16 units, while the next limit counts encoded JSON bytes. A text of 40,000
// characters that need three bytes each passes here but fails there with 120,000 bytes.
constexpr qsizetype kNotesMaxText = 80000;
constexpr qsizetype kNotesMaxNoteBytes = 98304;
const char kNotesToolId[] = "darirar-odad";

[[noreturn]] void notesFormat(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }
[[noreturn]] void notesState(const char* sentence) { throw OrvoStateError(QString::fromUtf8(sentence)); }
[[noreturn]] void notesIo(const char* sentence, int error) { throw OrvoIoError(QString::fromUtf8(sentence), error); }

// Every operation on one notes file, across all stores of the process.
OrvoSerialQueue& notesQueues() {
  static OrvoSerialQueue queues;
  return queues;
}

// Call this again after every wait, since the account can change or the store can close while a
// coroutine is suspended. The closed flag is tested first, so the callback is not asked once the
// store is closed.
void notesCheck(const StoreState& state) {
  if (state.closed || !state.isCurrent || !state.isCurrent()) notesState("This tube-notes session has ended.");
}

QByteArray notesNative(const QString& path) { return QFile::encodeName(path); }

// Exactly what orvoNewTubeNoteId makes: 32 lowercase hex digits. Uppercase is refused, so one ID
// cannot be stored under two spellings.
bool notesIsNoteId(QStringView id) {
  if (id.size() != 32) return false;
  return std::all_of(id.begin(), id.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f');
  });
}

// Tab, line feed and carriage return are allowed, for titles as well as texts. Other units up to
// 0x1f and 0x7f are refused; 0x80 and above pass.
bool notesHasControl(QStringView text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return u == 0x7f || (u <= 0x1f && u != u'\t' && u != u'\n' && u != u'\r');
  });
}

// A note as stored: exact keys, the note record's rules, then this store's.
OrvoProductivityNote notesValidateNote(const Json& value) {
  // Five members in total plus the five names found below means exactly these keys, so an unknown
  // extra key refuses the note.
  if (!value.is_object() || value.size() != 5) notesFormat("Invalid tube notebook.");
  for (const char* key : {"id", "toolId", "title", "text", "createdAt"}) {
    if (!value.contains(key)) notesFormat("Invalid tube notebook.");
  }
  const OrvoProductivityNote note = OrvoProductivityNote::fromJson(value);
  // The size is measured on the note encoded anew, not on the row as it stood in the file, so
  // spacing or escapes in the file do not count.
  if (!notesIsNoteId(note.id) || note.toolId != QLatin1String(kNotesToolId) || note.text.size() > kNotesMaxText ||
      notesHasControl(note.title) || notesHasControl(note.text) ||
      orvoJsonEncodeBytes(note.toJson()).size() > kNotesMaxNoteBytes) {
    notesFormat("Invalid saved tube.");
  }
  return note;
}

// The whole file's bytes into notes, newest first (on a worker).
Notes notesDecode(const QByteArray& bytes, const QString& ownerUid) {
  const Json top = orvoJsonParse(bytes, QStringLiteral("Invalid tube notebook."));
  // The keys must be proven present before the lookups below: operator[] on a const JSON object
  // has no defined result for a missing key.
  if (!top.is_object() || top.size() != 3 || !top.contains("schemaVersion") || !top.contains("ownerUid") ||
      !top.contains("notes")) {
    notesFormat("Invalid tube notebook.");
  }
  // Compared by numeric value, so 1 and 1.0 both pass while the string "1" does not.
  const Json& version = top["schemaVersion"];
  const Json& owner = top["ownerUid"];
  // Another version's file is no other account's: saying so would send the user the wrong way.
  if (!version.is_number() || version != 1) notesFormat("Tube notebook was saved by another version.");
  // The type test must come first, because get_ref throws the JSON library's own error on anything
  // but a string.
  if (!owner.is_string() || orvoJsonToQString(owner.get_ref<const std::string&>()) != ownerUid) {
    notesFormat("Tube notebook belongs to another account.");
  }
  const Json& rows = top["notes"];
  // The count is tested before any row is turned into a note, so an overlong list is refused
  // without that work.
  if (!rows.is_array() || rows.size() > size_t(kNotesMaxNotes)) notesFormat("Invalid tube notebook rows.");
  Notes notes;
  QSet<QString> ids;
  for (const Json& row : rows) notes.append(notesValidateNote(row));
  // One repeated ID refuses the whole notebook. Lookups stop at the first match, so a second note
  // under the same ID could never be reached.
  for (const OrvoProductivityNote& note : notes) {
    if (ids.contains(note.id)) notesFormat("Duplicate saved-tube IDs.");
    ids.insert(note.id);
  }
  // IDs are unique by now, so the tie-break gives one fixed order although std::sort is not
  // stable. Of two notes with createdAt 500, the one with the greater ID comes first.
  std::sort(notes.begin(), notes.end(), [](const OrvoProductivityNote& a, const OrvoProductivityNote& b) {
    return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
  });
  return notes;
}

// What one entry on the way up is, seen without following links.
enum class NotesEntry { Missing, Folder, Other };

// The account folder and every folder above it, up to "/", bottom first.
QList<NotesEntry> notesLookUp(const QString& accountFolder) {
  QList<NotesEntry> entries;
  // For "/a/b/c" the loop looks at "/a/b/c", "/a/b", "/a" and "/", four entries. The parent of "/"
  // is "/" itself, which ends it.
  QString path = QDir::cleanPath(QFileInfo(accountFolder).absoluteFilePath());
  while (true) {
    struct stat info {};
    // lstat leaves only the last part of a path unfollowed, so a link higher up shows only when
    // the loop reaches that level. Hence every level is looked at.
    if (::lstat(notesNative(path).constData(), &info) == 0) {
      entries.append(S_ISDIR(info.st_mode) ? NotesEntry::Folder : NotesEntry::Other);
    } else if (errno == ENOENT || errno == ENOTDIR) {
      // ENOTDIR means something above is not a folder. That entry is reported as Other at its own
      // level, so calling this one missing hides nothing.
      entries.append(NotesEntry::Missing);
    } else {
      // Any other failure, such as a denied lookup, counts as Other, so the operation is refused
      // and not carried on blind.
      entries.append(NotesEntry::Other);
    }
    const QString parent = QFileInfo(path).path();
    if (parent == path) break;
    path = parent;
  }
  return entries;
}

// No link and no file may stand where a folder of the notes belongs; missing ones are fine.
QCoro::Task<void> notesAssertDirectories(std::shared_ptr<StoreState> state) {
  const QString folder = QFileInfo(state->notesFile).path();
  auto looking = orvoInBackground([folder] { return notesLookUp(folder); });
  const QList<NotesEntry> entries = co_await std::move(looking);
  for (const NotesEntry entry : entries) {
    // Tested before the entry, so an ended session is reported as that even when a folder is also
    // wrong.
    notesCheck(*state);
    if (entry == NotesEntry::Other) notesIo("Unsafe tube-notes directory.", ENOTDIR);
  }
}

// An open notes file, closed when the last step holding it is done.
struct NotesFile {
  int fd = -1;
  // The size when the file was opened. It allows an early refusal and sizes the buffer, but the
  // bytes actually read decide.
  qint64 size = 0;
  int error = 0;  // errno of a failed open
  // The background steps share this object, so the descriptor stays open while a read is using it
  // and is closed even when the coroutine leaves by an exception.
  ~NotesFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Gives the notes newest first, and an empty list when the file does not exist. Any other problem
// throws, so a save cannot mistake an unreadable notebook for an empty one and overwrite it.
QCoro::Task<Notes> notesRead(std::shared_ptr<StoreState> state) {
  notesCheck(*state);
  co_await notesAssertDirectories(state);
  const QString path = state->notesFile;
  // Opened without following a link and without waiting: a FIFO or a device is refused at once.
  auto opening = orvoInBackground([path] {
    auto file = std::make_shared<NotesFile>();
    file->fd = orvoOpenRegularFile(notesNative(path).constData(), O_RDONLY | O_NOFOLLOW);
    if (file->fd < 0) {
      // errno belongs to the thread that made the call, so it is carried back in the result and
      // not read after the wait.
      file->error = errno;
      return file;
    }
    struct stat info {};
    if (::fstat(file->fd, &info) != 0) {
      file->error = errno;
      ::close(file->fd);
      // Without this the destructor would close the same number again, which may by then belong to
      // another open file.
      file->fd = -1;
      return file;
    }
    file->size = info.st_size;
    return file;
  });
  const std::shared_ptr<NotesFile> file = co_await std::move(opening);
  notesCheck(*state);
  if (file->fd < 0) {
    if (file->error == ENOENT) co_return Notes();
    if (file->error == ELOOP || file->error == EISDIR || file->error == ENXIO) {
      notesIo("Tube notebook is not a regular file.", file->error);
    }
    notesIo("The file could not be read.", file->error);
  }
  notesCheck(*state);
  if (file->size > kNotesFileBytes) notesFormat("Tube notebook exceeds its size limit.");
  // Streamed in chunks, the session checked between them; never more than one byte past the cap.
  auto bytes = std::make_shared<QByteArray>();
  bytes->reserve(static_cast<qsizetype>(std::min<qint64>(file->size, kNotesFileBytes)) + 1);
  while (true) {
    auto reading = orvoInBackground([file, bytes] {
      // With exactly 16,777,216 bytes read, this asks for one more. A result of 0 proves the file
      // ends at the cap; a byte arriving proves it is too large.
      const qint64 want = std::min<qint64>(kNotesChunkBytes, kNotesFileBytes + 1 - bytes->size());
      if (want <= 0) return qint64(0);
      const qsizetype at = bytes->size();
      bytes->resize(at + want);
      ssize_t got = -1;
      do {
        got = ::read(file->fd, bytes->data() + at, static_cast<size_t>(want));
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        bytes->resize(at);
        notesIo("The file could not be read.", errno);
      }
      // A read may bring less than asked, so the buffer is cut back to what came. Only a result of
      // 0 counts as the end.
      bytes->resize(at + got);
      return qint64(got);
    });
    const qint64 got = co_await std::move(reading);
    notesCheck(*state);
    // Repeated here because the file may have grown since its size was taken.
    if (bytes->size() > kNotesFileBytes) notesFormat("Tube notebook exceeds its size limit.");
    if (got == 0) break;
  }
  const QString owner = state->ownerUid;
  auto decoding = orvoInBackground([bytes, owner] { return notesDecode(*bytes, owner); });
  const Notes notes = co_await std::move(decoding);
  notesCheck(*state);
  co_return notes;
}

// Sets a folder's mode without following a link in its place.
void notesSecureFolder(const QString& folder) {
  // The mode is changed through the open descriptor, so it applies to the folder that was opened
  // even if the path is changed in between.
  const int fd = ::open(notesNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool secured = fd >= 0 && ::fchmod(fd, 0700) == 0;
  // Saved before close, which may overwrite errno.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (!secured) notesIo("Tube-note permissions could not be secured.", error);
}

// Encodes first, so a notebook over the limit fails before any folder or file is touched. It
// replaces the entire file: the caller must pass all notes, read in the same queue turn.
QCoro::Task<void> notesWrite(std::shared_ptr<StoreState> state, Notes notes) {
  const QString owner = state->ownerUid;
  auto encoding = orvoInBackground([notes, owner] {
    Json rows = Json::array();
    for (const OrvoProductivityNote& note : notes) rows.push_back(note.toJson());
    Json top = Json::object();
    top["schemaVersion"] = 1;
    top["ownerUid"] = orvoJsonText(owner);
    top["notes"] = std::move(rows);
    QByteArray bytes = orvoJsonEncodeBytes(top);
    if (bytes.size() > kNotesFileBytes) notesFormat("Tube notebook exceeds its size limit.");
    return bytes;
  });
  const QByteArray bytes = co_await std::move(encoding);
  co_await notesAssertDirectories(state);
  const QString accountFolder = QFileInfo(state->notesFile).path();
  // The root comes first, then the account folder. When the notes lie directly in the root both
  // are the same folder, and doing it twice is harmless.
  for (const QString& folder : {QDir::cleanPath(QFileInfo(state->root).absoluteFilePath()), accountFolder}) {
    auto making = orvoInBackground([folder] { orvoEnsurePrivateDirectory(folder); });
    co_await std::move(making);
    notesCheck(*state);
    auto securing = orvoInBackground([folder] { notesSecureFolder(folder); });
    co_await std::move(securing);
    notesCheck(*state);
  }
  // Pending files left by a write that was killed go first; a live writer's stay.
  auto creating = orvoInBackground([accountFolder] {
    return std::shared_ptr<OrvoPendingFile>(
        OrvoPendingFile::fresh(accountFolder, QStringLiteral("."), QStringLiteral(".pending"), OrvoFileMode::Private));
  });
  const std::shared_ptr<OrvoPendingFile> pending = co_await std::move(creating);
  // From here on the pending file is this write's: it goes whatever happens next.
  std::exception_ptr failure;
  try {
    // This check stands inside the try, so a session that ended during creation still gets its
    // pending file discarded.
    notesCheck(*state);
    // Permissions are set before any note text is written to the file.
    auto securing = orvoInBackground([pending] {
      if (!pending->setPermissions(0600)) notesIo("Tube-note permissions could not be secured.", errno);
    });
    co_await std::move(securing);
    notesCheck(*state);
    auto writing = orvoInBackground([pending, bytes] { pending->write(bytes); });
    co_await std::move(writing);
    notesCheck(*state);
    // Looked at again because several waits have passed since the first look.
    co_await notesAssertDirectories(state);
    const QString target = state->notesFile;
    auto looking = orvoInBackground([target] {
      struct stat info {};
      // A failed lstat counts as replaceable, which covers the first save, when there is no target
      // yet. A link, folder or other non-regular entry is refused.
      return ::lstat(notesNative(target).constData(), &info) != 0 || S_ISREG(info.st_mode);
    });
    const bool replaceable = co_await std::move(looking);
    notesCheck(*state);
    if (!replaceable) notesIo("Tube notebook changed unexpectedly.", EEXIST);
    auto replacing = orvoInBackground([pending, target] { pending->replace(target); });
    co_await std::move(replacing);
    // This can throw after the replacement has run, so a failed save does not prove that nothing
    // was stored. Saving again with the same ID, title and text then returns the stored note.
    notesCheck(*state);
  } catch (...) {
    // co_await is not allowed inside a catch block, so the exception is kept until the discard
    // below has been awaited.
    failure = std::current_exception();
  }
  auto discarding = orvoInBackground([pending] { pending->discard(); });
  co_await std::move(discarding);
  if (failure) std::rethrow_exception(failure);
}

// Runs an operation when its turn for this notes file comes. Not a coroutine itself, so the state
// reference is used only before it returns; the queued lambda holds its own copies.
template <typename T>
QCoro::Task<T> notesSerial(const std::shared_ptr<StoreState>& state, std::function<QCoro::Task<T>()> operation) {
  return notesQueues().run<T>(state->notesFile, [state, operation]() -> QCoro::Task<T> {
    // The session may have ended while the operation stood in the queue.
    notesCheck(*state);
    T value = co_await operation();
    co_return value;
  });
}

// Repeating a save is harmless: the same ID with equal title and text gives back the stored note
// with its first createdAt and writes nothing. Different content under a known ID is refused, so
// notes are not edited here.
QCoro::Task<OrvoProductivityNote> notesSave(std::shared_ptr<StoreState> state, QString id, QString text, QString title) {
  const OrvoProductivityNote built(id, QString::fromLatin1(kNotesToolId), title, text, state->clock->nowMicros());
  // A trip through JSON puts the new note under the same rules the reader applies, so a note that
  // would make the notebook unreadable is refused before it is written.
  const OrvoProductivityNote note = notesValidateNote(built.toJson());
  Notes notes = co_await notesRead(state);
  for (const OrvoProductivityNote& stored : notes) {
    if (stored.id != note.id) continue;
    if (stored.title == note.title && stored.text == note.text) co_return stored;
    notesState("That tube ID already contains different text.");
  }
  // Tested after the search above, so repeating a stored note still succeeds at 200. With 199
  // stored one more fits; with 200 a new one is refused.
  if (notes.size() >= kNotesMaxNotes) notesState("This device has reached its saved-tube limit.");
  // The place in the list does not matter, since every read sorts again.
  notes.append(note);
  co_await notesWrite(state, std::move(notes));
  notesCheck(*state);
  co_return note;
}

// A malformed ID fails as a format error before the disk is touched; a well-formed ID with no note
// ends in ENOENT.
QCoro::Task<OrvoProductivityNote> notesGet(std::shared_ptr<StoreState> state, QString id) {
  if (!notesIsNoteId(id)) notesFormat("Invalid tube ID.");
  const Notes notes = co_await notesRead(state);
  for (const OrvoProductivityNote& note : notes) {
    if (note.id == id) co_return note;
  }
  notesIo("This saved tube is unavailable.", ENOENT);
}

// Stricter than the note rules: tab and line breaks are refused too, as is space around the uid.
// The length is in UTF-16 units.
bool notesValidOwner(const QString& uid) {
  if (uid.isEmpty() || uid.size() > 128 || orvoTrim(uid) != uid) return false;
  return std::none_of(uid.begin(), uid.end(), [](QChar c) { return c.unicode() <= 0x1f || c.unicode() == 0x7f; });
}

}  // namespace

// 16 random bytes give 32 hex digits, and toHex writes them in lowercase, as notesIsNoteId
// demands.
QString orvoNewTubeNoteId() { return QString::fromLatin1(orvoSecureRandomBytes(16).toHex()); }

OrvoDarirarOdadNoteStore::OrvoDarirarOdadNoteStore(std::shared_ptr<StoreState> state) : state_(std::move(state)) {}

OrvoDarirarOdadNoteStore::OrvoDarirarOdadNoteStore(QString notesFile, IsCurrent isCurrent, QString ownerUid,
                                                   QString root, OrvoClock* clock)
    : state_(std::make_shared<State>()) {
  if (!notesValidOwner(ownerUid)) {
    throw OrvoArgumentError(QStringLiteral("ownerUid"), QStringLiteral("A valid account is required for tube notes."));
  }
  const QString file = QDir::cleanPath(QFileInfo(notesFile).absoluteFilePath());
  const QString folder = QFileInfo(file).path();
  QString base = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
  // The closing slash keeps "/data/notes-old" from passing as inside "/data/notes". A root of "/"
  // already ends in one and gets no second.
  const QString inside = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
  // Compares path text only and resolves no links; those are looked for at each read and write.
  if (root.isEmpty() || (folder != base && !folder.startsWith(inside))) {
    throw OrvoArgumentError(QStringLiteral("notesFile"), QStringLiteral("Tube notes must stay inside their storage root."));
  }
  state_->notesFile = file;
  state_->root = std::move(root);
  state_->ownerUid = std::move(ownerUid);
  state_->isCurrent = std::move(isCurrent);
  state_->clock = clock ? clock : &OrvoClock::system();
}

OrvoDarirarOdadNoteStore OrvoDarirarOdadNoteStore::onDevice(QString ownerUid, IsCurrent isCurrent) {
  return onDevice(std::move(ownerUid), std::move(isCurrent), orvoProcessEnvironment());
}

OrvoDarirarOdadNoteStore OrvoDarirarOdadNoteStore::onDevice(QString ownerUid, IsCurrent isCurrent,
                                                            const OrvoEnvironmentMap& environment, OrvoClock* clock) {
  // Only absolute values count: an empty or relative one would put the notes under the working folder.
  const QString xdg = environment.value(QStringLiteral("XDG_DATA_HOME"));
  const QString home = environment.value(QStringLiteral("HOME"));
  QString base;
  if (xdg.startsWith(QLatin1Char('/'))) {
    base = xdg;
  } else if (home.startsWith(QLatin1Char('/'))) {
    base = home + QStringLiteral("/.local/share");
  } else {
    throw OrvoStateError(QStringLiteral("An absolute app-data directory is required."));
  }
  const QString root = base + QStringLiteral("/orvo/darirar-odads");
  // The hash gives a folder name of 64 hex digits, so a uid containing a slash cannot add folder
  // levels. It must be taken here, before ownerUid is moved away below.
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(ownerUid.toUtf8(), QCryptographicHash::Sha256).toHex());
  return OrvoDarirarOdadNoteStore(root + QLatin1Char('/') + digest + QStringLiteral("/notes.json"),
                                  std::move(isCurrent), std::move(ownerUid), root, clock);
}

const QString& OrvoDarirarOdadNoteStore::notesFile() const { return state_->notesFile; }
const QString& OrvoDarirarOdadNoteStore::root() const { return state_->root; }
const QString& OrvoDarirarOdadNoteStore::ownerUid() const { return state_->ownerUid; }

// Only sets the flag: a background step under way runs on, and its operation fails at the next
// session check.
void OrvoDarirarOdadNoteStore::close() { state_->closed = true; }

QCoro::Task<QList<OrvoProductivityNote>> OrvoDarirarOdadNoteStore::loadAll() const {
  const std::shared_ptr<StoreState> state = state_;
  // This lambda is not a coroutine. It hands a copy of the pointer to notesRead, whose own
  // parameter keeps the state alive across the waits.
  return notesSerial<Notes>(state, [state] { return notesRead(state); });
}

QCoro::Task<OrvoProductivityNote> OrvoDarirarOdadNoteStore::get(QString id) const {
  const std::shared_ptr<StoreState> state = state_;
  return notesSerial<OrvoProductivityNote>(state, [state, id] { return notesGet(state, id); });
}

QCoro::Task<OrvoProductivityNote> OrvoDarirarOdadNoteStore::save(QString id, QString text, QString title) const {
  const std::shared_ptr<StoreState> state = state_;
  return notesSerial<OrvoProductivityNote>(state, [state, id, text, title] { return notesSave(state, id, text, title); });
}
