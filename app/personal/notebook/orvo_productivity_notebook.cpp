/*
 * Keeps notes in one JSON file that is read whole, checked, changed in memory and written back
 * whole. File access runs on a worker, and the store's coroutines await it. Saving and deleting
 * first take a turn in a process-wide queue kept per file, because both read and then write, and
 * two that overlapped would lose a change. Loading takes no turn, so it may return the list as it
 * stood before a change still under way. The same text limits apply to notes read and notes
 * written.
 */
#include "app/personal/notebook/orvo_productivity_notebook.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <algorithm>
#include <unistd.h>


#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_worker.h"

namespace {

const QString kNotebookUnsupported = QStringLiteral("Unsupported Productivity notebook.");
// Far above what 200,000-character notes in use come to; a larger file is not read into memory.
constexpr qint64 kNotebookMaxBytes = qint64(512) << 20;

// Trimmed, non-empty and at most `maximum` UTF-16 units long.
QString notebookChecked(const QString& value, const char* label, qsizetype maximum) {
  // Trimming comes before the length check, so surrounding blanks don't count: 160 letters
  // followed by two spaces pass a limit of 160, and a text of blanks alone is refused as empty.
  const QString trimmed = value.trimmed();
  if (trimmed.isEmpty() || trimmed.size() > maximum) {
    throw OrvoFormatError(QStringLiteral("Invalid ") + QLatin1String(label) + QLatin1Char('.'), QLatin1String(label));
  }
  return trimmed;
}

// A missing key and a value that is not a string give the same error, which names the label and
// not the JSON key.
QString notebookField(const OrvoJson& object, const char* key, const char* label, qsizetype maximum) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    throw OrvoFormatError(QStringLiteral("Invalid ") + QLatin1String(label) + QLatin1Char('.'), QLatin1String(label));
  }
  return notebookChecked(orvoJsonToQString(it->get<std::string>()), label, maximum);
}

// The whole file, checked and sorted newest first (on a worker).
QList<OrvoProductivityNote> notebookReadAll(const QString& path) {
  // Only a missing file counts as an empty notebook, which is how the first save gets started. The
  // other failures throw, so a save or delete stops before it could replace a file it failed to
  // read.
  const OrvoFileRead read = orvoReadFile(path, kNotebookMaxBytes);
  switch (read.status) {
    case OrvoFileRead::Status::Missing: return {};
    case OrvoFileRead::Status::TooLarge: throw OrvoFormatError(kNotebookUnsupported);
    case OrvoFileRead::Status::Unreadable:
      throw OrvoIoError(QStringLiteral("The Productivity notebook could not be read."), 0);
    case OrvoFileRead::Status::Ok: break;
  }
  const OrvoJson document = orvoJsonParse(read.bytes, QStringLiteral("The Productivity notebook is not valid JSON."));
  if (!document.is_object()) throw OrvoFormatError(kNotebookUnsupported);
  const auto version = document.find("schemaVersion");
  const auto list = document.find("notes");
  // The version is compared as a double, so both 1 and 1.0 are accepted. Another version is
  // refused outright, which also keeps save from rewriting such a file in this layout.
  if (version == document.end() || !version->is_number() || version->get<double>() != 1.0 || list == document.end() ||
      !list->is_array()) {
    throw OrvoFormatError(kNotebookUnsupported);
  }
  QList<OrvoProductivityNote> notes;
  notes.reserve(qsizetype(list->size()));
  // One invalid note throws and fails the whole read; notes are not skipped, since the next save
  // would then drop them from the file.
  for (const OrvoJson& item : *list) notes.append(OrvoProductivityNote::fromJson(item));
  // Stable, so notes with the same createdAt keep their order in the file.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const OrvoProductivityNote& a, const OrvoProductivityNote& b) { return a.createdAt > b.createdAt; });
  QSet<QString> ids;
  // The ids were trimmed by fromJson, so "a" and " a " in the file count as duplicates here.
  for (const OrvoProductivityNote& note : notes) {
    if (ids.contains(note.id)) throw OrvoFormatError(QStringLiteral("Duplicate Productivity note identifiers."));
    ids.insert(note.id);
  }
  return notes;
}

QCoro::Task<QList<OrvoProductivityNote>> notebookReadOnWorker(QString path) {
  auto read = [path] { return notebookReadAll(path); };
  auto reading = orvoInBackground(std::move(read));
  QList<OrvoProductivityNote> notes = co_await std::move(reading);
  co_return notes;
}

// The notes are encoded before the job goes to the worker, so a note that toJson refuses throws
// while the file is still untouched. The worker gets only its own copies of the path and the
// bytes.
QCoro::Task<void> notebookWriteOnWorker(QString path, QList<OrvoProductivityNote> notes) {
  OrvoJson list = OrvoJson::array();
  for (const OrvoProductivityNote& note : notes) list.push_back(note.toJson());
  OrvoJson document = OrvoJson::object();
  document["schemaVersion"] = 1;
  document["notes"] = std::move(list);
  const QByteArray bytes = orvoJsonEncodeBytes(document);
  auto write = [path, bytes] {
    orvoEnsurePrivateDirectory(QFileInfo(path).absolutePath());
    orvoAtomicWriteFile(path, bytes, OrvoFileMode::Private, QStringLiteral(".pending"));
  };
  auto writing = orvoInBackground(std::move(write));
  co_await std::move(writing);
}

std::optional<qint64>& notebookResidentOverride() {
  static std::optional<qint64> bytes;
  return bytes;
}

// The process's resident set size in bytes; 0 when it cannot be read.
qint64 notebookResidentBytes() {
  // A value set for tests wins over the real reading.
  if (notebookResidentOverride()) return *notebookResidentOverride();
  const OrvoFileRead read = orvoReadFile(QStringLiteral("/proc/self/statm"), 4096);
  if (!read.ok()) return 0;
  // The second field of statm is the resident size in pages. With "5000 1200 300" and 4096-byte
  // pages the result is 1200 * 4096 = 4915200. simplified() drops the trailing newline and doubled
  // blanks, so the split gives no empty fields.
  const QList<QByteArray> fields = read.bytes.simplified().split(' ');
  const long page = ::sysconf(_SC_PAGESIZE);
  return fields.size() > 1 && page > 0 ? fields[1].toLongLong() * page : 0;
}

// The process-wide write queue: per file, the completion of the latest queued operation.
QHash<QString, OrvoCompletion<void>>& notebookWrites() {
  // The map has no lock of its own, so turns must be created and destroyed on one thread.
  static QHash<QString, OrvoCompletion<void>> writes;
  return writes;
}

// One queued operation's place: it waits for the one before it, and ends, however it ends, by
// letting the next one go and leaving the map when it is still the latest.
class NotebookTurn {
 public:
  // The key is the cleaned absolute path, so "/x/./n.json" and "/x/n.json" share a queue. The
  // previous completion must be picked up before this turn's own replaces it in the map; with none
  // there, an already completed one lets the turn start at once.
  explicit NotebookTurn(const QString& path)
      : key_(QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toString()) {
    auto& writes = notebookWrites();
    const auto it = writes.constFind(key_);
    previous_ = it != writes.constEnd() ? *it : OrvoCompletion<void>::completed();
    writes.insert(key_, mine_);
  }
  // A copy would share this turn's completion, and destroying it would let the next operation
  // start too early.
  NotebookTurn(const NotebookTurn&) = delete;
  NotebookTurn& operator=(const NotebookTurn&) = delete;
  ~NotebookTurn() {
    mine_.complete();
    auto& writes = notebookWrites();
    const auto it = writes.find(key_);
    // If A ends while B is queued, the map already holds B's completion. Erasing that would let a
    // third operation start without waiting for B, so only a turn's own entry is removed.
    if (it != writes.end() && it->isSameAs(mine_)) writes.erase(it);
  }
  // Never fails: the operation before only ever completes.
  QCoro::Task<void> ready() const { return previous_.wait(); }

 private:
  QString key_;
  OrvoCompletion<void> previous_;
  OrvoCompletion<void> mine_;
};

}  // namespace

void orvoSetNotebookResidentBytesForTests(std::optional<qint64> bytes) { notebookResidentOverride() = bytes; }

// Checks the fields again on the way out, so a note filled in by hand cannot be written in a form
// that fromJson would reject for its text fields. The limits here and there must stay equal.
OrvoJson OrvoProductivityNote::toJson() const {
  OrvoJson object = OrvoJson::object();
  object["id"] = orvoJsonText(notebookChecked(id, "note id", 160));
  object["toolId"] = orvoJsonText(notebookChecked(toolId, "tool id", 80));
  object["title"] = orvoJsonText(notebookChecked(title, "note title", 160));
  object["text"] = orvoJsonText(notebookChecked(text, "note text", 200000));
  object["createdAt"] = orvoJsonText(orvoIso8601Utc(createdAt));
  return object;
}

// Text fields come back trimmed, and a date that does not parse throws instead of falling back to
// a default.
OrvoProductivityNote OrvoProductivityNote::fromJson(const OrvoJson& value) {
  if (!value.is_object()) throw OrvoFormatError(QStringLiteral("Invalid productivity note."));
  const QString date = notebookField(value, "createdAt", "date", 64);
  const std::optional<qint64> created = orvoParseIso8601(date);
  if (!created) throw OrvoFormatError(QStringLiteral("Invalid productivity date."), QStringLiteral("createdAt"));
  OrvoProductivityNote note;
  note.id = notebookField(value, "id", "note id", 160);
  note.toolId = notebookField(value, "toolId", "tool id", 80);
  note.title = notebookField(value, "title", "note title", 160);
  note.text = notebookField(value, "text", "note text", 200000);
  note.createdAt = *created;
  return note;
}

// Only the clock's address is kept, so the clock must outlive the store and also a save that is
// still running.
OrvoProductivityNotebookStore::OrvoProductivityNotebookStore(QString path, OrvoClock& clock)
    : path_(std::move(path)), clock_(&clock) {}

OrvoProductivityNotebookStore OrvoProductivityNotebookStore::onDevice() { return onDevice(orvoProcessEnvironment()); }

OrvoProductivityNotebookStore OrvoProductivityNotebookStore::onDevice(const OrvoEnvironmentMap& environment) {
  const QString home = orvoDesktopEnvironment(environment).value(QStringLiteral("HOME"));
  if (!orvoIsAbsoluteHomePath(home)) {
    throw OrvoStateError(QStringLiteral("An absolute HOME is required for Productivity notes."));
  }
  return OrvoProductivityNotebookStore(home + QStringLiteral("/.local/share/orvo/productivity_notes.json"));
}

QCoro::Task<QList<OrvoProductivityNote>> OrvoProductivityNotebookStore::loadAll() const {
  return notebookReadOnWorker(path_);
}

// The tool id is trimmed like the stored ones, so " timer " finds notes saved under "timer".
// Filtering keeps the newest-first order, but an invalid note of another tool still fails the
// load.
QCoro::Task<QList<OrvoProductivityNote>> OrvoProductivityNotebookStore::load(QString toolId) const {
  const QString tool = notebookChecked(toolId, "tool id", 80);
  QCoro::Task<QList<OrvoProductivityNote>> reading = notebookReadOnWorker(path_);
  QList<OrvoProductivityNote> notes = co_await std::move(reading);
  notes.removeIf([&tool](const OrvoProductivityNote& note) { return note.toolId != tool; });
  co_return notes;
}

QCoro::Task<OrvoProductivityNote> OrvoProductivityNotebookStore::save(QString text, QString title, QString toolId) const {
  // Path and clock are copied to locals before the first suspension, and no member is used after
  // it.
  const QString path = path_;
  OrvoClock* clock = clock_;
  // Held as a local until the coroutine ends, so the turn covers the read and the write and is
  // given up on a throw too.
  NotebookTurn turn(path);
  QCoro::Task<void> waiting = turn.ready();
  co_await std::move(waiting);
  // Taken after the wait, so createdAt tells when the turn came, not when save was called.
  const qint64 now = clock->nowMicros();
  OrvoProductivityNote note({}, notebookChecked(toolId, "tool id", 80), notebookChecked(title, "note title", 160),
                            notebookChecked(text, "note text", 200000), now);
  QCoro::Task<QList<OrvoProductivityNote>> reading = notebookReadOnWorker(path);
  QList<OrvoProductivityNote> notes = co_await std::move(reading);
  QSet<QString> ids;
  for (const OrvoProductivityNote& existing : notes) ids.insert(existing.id);
  // A fresh stamp for every try, so an id already in the file is skipped, never duplicated.
  const QString resident = QString::number(notebookResidentBytes());
  do {
    // A stamp of 1700000000000000 with 4915200 resident bytes gives
    // "note-1700000000000000-4915200".
    note.id = QStringLiteral("note-") + QString::number(clock->uniqueStampMicros()) + QLatin1Char('-') + resident;
  } while (ids.contains(note.id));
  // The new note goes last in the file; the next read sorts it into place. The list takes a copy,
  // so the note can still be returned after the list is moved away.
  notes.append(note);
  QCoro::Task<void> writing = notebookWriteOnWorker(path, std::move(notes));
  co_await std::move(writing);
  co_return note;
}

QCoro::Task<void> OrvoProductivityNotebookStore::deleteNote(QString id) const {
  const QString path = path_;
  NotebookTurn turn(path);
  QCoro::Task<void> waiting = turn.ready();
  co_await std::move(waiting);
  // An empty or overlong id throws here, before the file is read.
  const QString wanted = notebookChecked(id, "note id", 160);
  QCoro::Task<QList<OrvoProductivityNote>> reading = notebookReadOnWorker(path);
  QList<OrvoProductivityNote> notes = co_await std::move(reading);
  const qsizetype removed = notes.removeIf([&wanted](const OrvoProductivityNote& note) { return note.id == wanted; });
  // With no match the file is not rewritten and no error is raised, so deleting the same id twice
  // does no harm. Removing the last note leaves a file with an empty list.
  if (removed == 0) co_return;
  QCoro::Task<void> writing = notebookWriteOnWorker(path, std::move(notes));
  co_await std::move(writing);
}
