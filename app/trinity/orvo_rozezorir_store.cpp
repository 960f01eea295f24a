/*
 * Keeps one account's journal as a single JSON document on disk and in memory. A load reads and
 * checks the file on a worker, then fills the State that copies of a store share; save() and
 * checkpoint() freeze a snapshot at the call, queue it on the chain of its path, encode it,
 * compare the file with the text last read or written, and replace it through a sibling. Memory
 * takes over the new draft and reports only after the write has succeeded. A save before a
 * finished load is refused.
 */
#include "app/trinity/orvo_rozezorir_store.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringDecoder>
#include <QtCore/QHash>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_serial_queue.h"
#include "app/common/orvo_worker.h"

namespace {

using Json = nlohmann::ordered_json;

const char* const kStoreUnavailable = "Rozezorir storage is unavailable.";
const char* const kStoreTooLarge = "Rozezorir storage is too large.";
const char* const kStoreUnopenable = "Rozezorir journal could not be opened. Nothing was overwritten.";
const char* const kStoreIncomplete = "Saved report is incomplete. Nothing was overwritten.";
const char* const kStoreNotLoaded = "Open the existing journal before saving.";
const char* const kStoreChanged = "Journal changed in another view. Reopen it before saving.";
const char* const kStoreNotPrivate = "Private journal storage is unavailable.";

// Read on a worker in the middle of a write while a test may set it from another thread, hence the
// atomic.
std::atomic<bool>& permissionsFail() {
  static std::atomic<bool> fail{false};
  return fail;
}

// Every store of one path, in every object, shares this chain.
OrvoSerialQueue& journalQueues() {
  static OrvoSerialQueue queue;
  return queue;
}

[[noreturn]] void journalFormat(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }
[[noreturn]] void journalState(const char* sentence) { throw OrvoStateError(QString::fromUtf8(sentence)); }

// The whole content at one moment. Qt's lists, maps and strings are shared until written to, so a
// snapshot is cheap, and a later change to the live operations detaches them and leaves the
// snapshot as it was.
struct JournalSnapshot {
  QString draft;
  QList<RozezorirReport> reports;
  std::optional<QString> pendingId;
  RozezorirOperations operations;
};

// The raw text is kept beside its decoded form because the next save compares the file with it
// byte for byte; encoding the content again could give other bytes, for instance after other
// spacing.
struct JournalLoaded {
  QByteArray text;
  JournalSnapshot content;
};

QString journalTextOf(const Json& value) { return orvoJsonToQString(value.get<std::string>()); }

// One bad row refuses the whole load, so a later save cannot write the list back without it. An
// absent field reads as empty text, but a present one of another type is refused: a row without
// usage loads, a row with usage null does not.
RozezorirReport reportFrom(const Json& row) {
  if (!row.is_object()) journalFormat(kStoreIncomplete);
  for (auto it = row.begin(); it != row.end(); ++it) {
    if (!it.value().is_string()) journalFormat(kStoreIncomplete);
  }
  const auto field = [&row](const char* key) {
    const auto it = row.find(key);
    return it == row.end() ? QString() : journalTextOf(*it);
  };
  RozezorirReport report{field("id"),    field("text"),  field("createdAt"),      field("topics"),
                         field("completion"), field("recommendations"), field("usage")};
  if (report.id.isEmpty() || report.text.isEmpty() || !orvoParseIso8601(report.createdAt)) journalFormat(kStoreIncomplete);
  return report;
}

// Accepts the whole document or throws; no entry is skipped. The owner inside must equal the
// store's uid although the file name already derives from it, so another account's file copied to
// this path is refused.
JournalSnapshot decodeJournal(const QByteArray& bytes, const QString& owner) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  (void)decoder.decode(bytes);
  if (decoder.hasError()) journalFormat(kStoreUnopenable);
  const Json top = orvoJsonParse(bytes, QString::fromUtf8(kStoreUnopenable));
  if (!top.is_object()) journalFormat(kStoreUnopenable);
  const auto version = top.find("version");
  const auto ownerField = top.find("owner");
  const auto draft = top.find("draft");
  const auto reports = top.find("reports");
  // Presence and type are tested before a value is read. The version must be an integer, so 1
  // passes while 1.0 is refused.
  if (version == top.end() || !version->is_number_integer() || version->get<qint64>() != 1 ||
      ownerField == top.end() || !ownerField->is_string() || journalTextOf(*ownerField) != owner || draft == top.end() ||
      !draft->is_string() || reports == top.end() || !reports->is_array()) {
    journalFormat(kStoreUnopenable);
  }
  JournalSnapshot content;
  content.draft = journalTextOf(*draft);
  for (const Json& row : *reports) content.reports.append(reportFrom(row));
  // This field and operations may be absent or null, which reads as no pending run and an empty
  // run journal.
  const auto pending = top.find("pendingId");
  if (pending != top.end() && !pending->is_null()) {
    if (!pending->is_string()) journalFormat(kStoreUnopenable);
    content.pendingId = journalTextOf(*pending);
  }
  const auto operations = top.find("operations");
  if (operations != top.end() && !operations->is_null()) {
    if (!operations->is_object()) journalFormat(kStoreUnopenable);
    for (auto it = operations->begin(); it != operations->end(); ++it) {
      if (!it.value().is_string()) journalFormat(kStoreUnopenable);
      content.operations.insert(orvoJsonToQString(it.key()), journalTextOf(it.value()));
    }
  }
  return content;
}

// Keys come out in the order they are set here, because Json is the ordered kind. encodeJournal()
// relies on operations being the last of them.
std::string encodeJournalText(const QString& owner, const JournalSnapshot& content) {
  Json top = Json::object();
  top["version"] = 1;
  top["owner"] = orvoJsonText(owner);
  top["draft"] = orvoJsonText(content.draft);
  Json reports = Json::array();
  for (const RozezorirReport& r : content.reports) {
    Json row = Json::object();
    row["id"] = orvoJsonText(r.id);
    row["text"] = orvoJsonText(r.text);
    row["createdAt"] = orvoJsonText(r.createdAt);
    row["topics"] = orvoJsonText(r.topics);
    row["completion"] = orvoJsonText(r.completion);
    row["recommendations"] = orvoJsonText(r.recommendations);
    row["usage"] = orvoJsonText(r.usage);
    reports.push_back(std::move(row));
  }
  top["reports"] = std::move(reports);
  top["pendingId"] = content.pendingId ? orvoJsonText(*content.pendingId) : Json(nullptr);
  Json operations = Json::object();
  for (auto it = content.operations.cbegin(); it != content.operations.cend(); ++it) {
    operations[it.key().toStdString()] = orvoJsonText(it.value());
  }
  top["operations"] = std::move(operations);
  return orvoJsonEncode(top);
}


// The encoded operations, one "key":"value" member each. Receipts stay as they are from one
// checkpoint to the next while the journal grows by one: each is encoded once.
struct JournalMembers {
  struct Member {
    QString value;  // held, so the same text and length is the same content
    QByteArray text;  // shared, never copied
  };
  QHash<QString, Member> byKey;
};

// The document's text without its operations, then each operation's member as the encoder would
// write it: the encoder writes an object member by member, so the bytes are those of one dump.
QByteArray encodeJournal(const QString& owner, const JournalSnapshot& content, JournalMembers& members) {
  JournalSnapshot bare{content.draft, content.reports, content.pendingId, {}};
  std::string text = encodeJournalText(owner, bare);
  // A snapshot without operations must end in exactly this text, which is then cut back and filled
  // with the stored members. Should the encoder's spacing or key order change, the save is refused
  // before a malformed file is written.
  static const std::string kEmptyTail = ",\"operations\":{}}";
  if (text.size() < kEmptyTail.size() || text.compare(text.size() - kEmptyTail.size(), kEmptyTail.size(), kEmptyTail) != 0) {
    journalFormat(kStoreUnopenable);
  }
  text.resize(text.size() - 3);  // back to the operations' opening brace
  QHash<QString, JournalMembers::Member> kept;
  kept.reserve(content.operations.size());
  // The braces and commas around n members take n + 2 bytes: three members need one opening brace,
  // two commas and two closing braces, which is five, counted as 2 plus one for each member.
  std::size_t size = text.size() + 2;
  for (auto it = content.operations.cbegin(); it != content.operations.cend(); ++it) {
    const auto known = members.byKey.constFind(it.key());
    // Compares buffer addresses, not characters, so a long receipt costs no more than a short one.
    // The table shares the old string, so its buffer cannot be freed and reused for other text.
    // Equal text in another buffer just misses and is encoded again.
    const bool same = known != members.byKey.constEnd() && known->value.constData() == it.value().constData() &&
                      known->value.size() == it.value().size();
    const auto placed = kept.insert(
        it.key(), same ? *known
                       : JournalMembers::Member{it.value(), QByteArray::fromStdString(orvoJsonEncode(orvoJsonText(it.key())) + ':' +
                                                                                     orvoJsonEncode(orvoJsonText(it.value())))});
    size += std::size_t(placed->text.size()) + 1;
  }
  QByteArray bytes;
  bytes.reserve(qsizetype(size));
  bytes.append(text.data(), qsizetype(text.size()));
  bytes += '{';
  bool first = true;
  // Walks the sorted map and not the hash, whose order may differ between runs, so the members
  // stay in key order.
  for (auto it = content.operations.cbegin(); it != content.operations.cend(); ++it) {
    if (!first) bytes += ',';
    first = false;
    bytes.append(kept.constFind(it.key())->text);
  }
  bytes += "}}";
  members.byKey = std::move(kept);
  return bytes;
}

QByteArray journalNative(const QString& path) { return QFile::encodeName(path); }

// The folder becomes 0700 without following a link put in its place.
void securePrivateFolder(const QString& folder) {
  if (permissionsFail()) journalState(kStoreNotPrivate);
  // The mode is set through the open descriptor, so the folder that passed O_DIRECTORY and
  // O_NOFOLLOW is the one changed, even if its name is moved in between.
  const int fd = ::open(journalNative(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool secured = fd >= 0 && ::fchmod(fd, 0700) == 0;
  if (fd >= 0) ::close(fd);
  if (!secured) journalState(kStoreNotPrivate);
}

// Whether the file still holds the last text this store read or wrote (none: no file), compared
// as it is read, a piece at a time, and given up at the first difference.
bool journalUnchanged(const QString& path, const std::optional<QByteArray>& lastKnown) {
  const int fd = orvoOpenRegularFile(journalNative(path).constData(), O_RDONLY | O_NOFOLLOW);
  // A missing file counts as unchanged only when the store knows of none. If it was there at the
  // load and has since been deleted, the save is refused and does not bring it back.
  if (fd < 0) return errno == ENOENT && !lastKnown.has_value();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (!lastKnown || ::fstat(fd, &info) != 0 || info.st_size != lastKnown->size()) return false;
  // A piece on the stack: a fresh buffer of a megabyte costs its page faults on every save.
  constexpr qsizetype kPiece = 1 << 16;
  char piece[kPiece];
  qsizetype at = 0;
  while (true) {
    const ssize_t got = ::read(fd, piece, size_t(kPiece));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A file cut short during the read ends early, with at below the known size, and counts as
    // changed.
    if (got == 0) return at == lastKnown->size();
    // The length test comes first: if the file grew after fstat, memcmp would otherwise run past
    // the end of lastKnown.
    if (got > lastKnown->size() - at || std::memcmp(piece, lastKnown->constData() + at, size_t(got)) != 0) {
      return false;
    }
    at += got;
  }
}

// The write of one save, on a worker: folder, privacy, the changed-file check, the sibling.
void writeJournal(const QString& path, const QByteArray& bytes, const std::optional<QByteArray>& lastKnown) {
  // What the load would refuse is never written; the file stays as it is.
  if (bytes.size() > kRozezorirStoreMaxBytes) journalFormat(kStoreTooLarge);
  const QString folder = QFileInfo(path).path();
  // The folder has to exist and be private before a sibling is made in it. The comparison also
  // comes before the sibling, so a save refused for a changed file creates no temporary.
  orvoEnsurePrivateDirectory(folder);
  securePrivateFolder(folder);
  if (!journalUnchanged(path, lastKnown)) journalState(kStoreChanged);
  // Temporaries of saves that were killed go first; a live writer's stay.
  const std::unique_ptr<OrvoPendingFile> pending = OrvoPendingFile::fresh(
      folder, QFileInfo(path).fileName() + QLatin1Char('.'), QStringLiteral(".tmp"), OrvoFileMode::Private);
  // The mode is set while the sibling is still empty, so journal text does not land in a file with
  // wider rights.
  if (permissionsFail() || !pending->setPermissions(0600)) journalState(kStoreNotPrivate);
  pending->write(bytes);
  pending->replace(path);
}

}  // namespace

// Held by the store, its copies and the loads and saves under way, so a store object may go away
// while its write still runs. Workers get copies of what they need, apart from the shared members
// table.
struct RozezorirStore::State {
  QString owner;
  QString path;
  OrvoClock* clock = nullptr;
  bool loaded = false;
  QString draft;
  QList<RozezorirReport> reports;
  std::optional<QString> pendingId;
  // The map object stays the same for the life of the state: a load assigns into it, so holders of
  // operations() see the loaded entries.
  std::shared_ptr<RozezorirOperations> operations = std::make_shared<RozezorirOperations>();
  std::optional<QByteArray> lastKnown;
  std::shared_ptr<JournalMembers> members = std::make_shared<JournalMembers>();  // used by the chain's writes only
  std::optional<OrvoCompletion<void>> loading;
  quint64 pendingDrops = 0;  // a write begun before a drop does not bring the old run back
};

namespace {

using StoreState = RozezorirStore::State;

QCoro::Task<void> journalLoad(std::shared_ptr<StoreState> state) {
  const QString path = state->path;
  const QString owner = state->owner;
  auto reading = journalQueues().run<std::optional<JournalLoaded>>(path, [path, owner]() -> QCoro::Task<std::optional<JournalLoaded>> {
    auto work = orvoInBackground([path, owner]() -> std::optional<JournalLoaded> {
      OrvoFileRead read = orvoReadFile(path, kRozezorirStoreMaxBytes, false);
      if (read.status == OrvoFileRead::Status::Missing) return std::nullopt;
      if (read.status == OrvoFileRead::Status::TooLarge) journalFormat(kStoreTooLarge);
      if (!read.ok()) journalFormat(kStoreUnopenable);
      JournalLoaded loaded;
      loaded.content = decodeJournal(read.bytes, owner);
      loaded.text = std::move(read.bytes);
      return loaded;
    });
    std::optional<JournalLoaded> loaded = co_await std::move(work);
    co_return loaded;
  });
  const std::optional<JournalLoaded> loaded = co_await std::move(reading);
  if (loaded) {
    state->lastKnown = loaded->text;
    state->draft = loaded->content.draft;
    state->reports = loaded->content.reports;
    state->pendingId = loaded->content.pendingId;
    *state->operations = loaded->content.operations;
  }
  // Reached with or without a file, but not after an exception, so a journal that could not be
  // read is not overwritten by a save from this store.
  state->loaded = true;
}

QCoro::Task<void> journalSave(std::shared_ptr<StoreState> state, JournalSnapshot snapshot) {
  if (!state->loaded) journalState(kStoreNotLoaded);
  const QString path = state->path;
  // Counted at the call, so a drop that happens while this save waits in the chain is noticed too.
  const quint64 drops = state->pendingDrops;
  auto writing = journalQueues().run<void>(path, [state, drops, snapshot = std::move(snapshot)]() -> QCoro::Task<void> {
    const QString path = state->path;
    const QString owner = state->owner;
    // Read when the write's turn comes, not at the call. Of two checkpoints in quick succession
    // the second then finds the text the first has just written; a copy taken at its call would be
    // out of date and make the file look changed.
    const std::optional<QByteArray> lastKnown = state->lastKnown;
    const std::shared_ptr<JournalMembers> members = state->members;
    auto work = orvoInBackground([path, owner, snapshot, lastKnown, members]() {
      QByteArray bytes = encodeJournal(owner, snapshot, *members);
      writeJournal(path, bytes, lastKnown);
      return bytes;
    });
    const QByteArray written = co_await std::move(work);
    // If the worker threw, this is not reached and memory keeps its earlier values. The operations
    // are not copied back, since the live map may already hold newer entries.
    state->lastKnown = written;
    state->draft = snapshot.draft;
    state->reports = snapshot.reports;
    // Say a save starts at count 0 with pending run r1, and dropPending() then clears the id and
    // makes the count 1: the two differ, so r1 stays forgotten in memory although this write put
    // it in the file.
    if (drops == state->pendingDrops) state->pendingId = snapshot.pendingId;
  });
  co_await std::move(writing);
}

}  // namespace

RozezorirStore::RozezorirStore(std::shared_ptr<State> state) : state_(std::move(state)) {}

RozezorirStore RozezorirStore::onDevice(QString ownerUid) {
  return onDevice(std::move(ownerUid), orvoProcessEnvironment());
}

RozezorirStore RozezorirStore::onDevice(QString ownerUid, const OrvoEnvironmentMap& environment, OrvoClock* clock) {
  const QString home = environment.value(QStringLiteral("HOME"));
  if (ownerUid.isEmpty() || !home.startsWith(QLatin1Char('/'))) journalState(kStoreUnavailable);
  auto state = std::make_shared<State>();
  // The uid enters the path only as 64 hex digits, so a slash in it cannot lead to another folder.
  // The path is also the key of the chain: stores with the same owner and HOME take turns.
  const QByteArray digest = QCryptographicHash::hash(ownerUid.toUtf8(), QCryptographicHash::Sha256).toHex();
  state->path = QFileInfo(home + QStringLiteral("/.local/share/orvo/rozezorir/") + QString::fromLatin1(digest) +
                          QStringLiteral(".json"))
                    .absoluteFilePath();
  state->owner = std::move(ownerUid);
  state->clock = clock ? clock : &OrvoClock::system();
  return RozezorirStore(std::move(state));
}

const QString& RozezorirStore::owner() const { return state_->owner; }
const QString& RozezorirStore::path() const { return state_->path; }
bool RozezorirStore::isLoaded() const { return state_->loaded; }
// The reference leads into the shared state, as those of the accessors below do. A load or save
// that finishes replaces the value behind it, so a caller that waits in between needs its own
// copy.
const QString& RozezorirStore::draft() const { return state_->draft; }
const QList<RozezorirReport>& RozezorirStore::reports() const { return state_->reports; }
const std::optional<QString>& RozezorirStore::pendingId() const { return state_->pendingId; }
const std::shared_ptr<RozezorirOperations>& RozezorirStore::operations() const { return state_->operations; }

// The count goes up even when no id is set, since a save that carries a pending run may still be
// waiting.
void RozezorirStore::dropPending() const {
  state_->pendingId.reset();
  ++state_->pendingDrops;
}

QCoro::Task<void> RozezorirStore::load() const {
  if (state_->loaded) co_return;
  // The first caller starts the read; after a failure, another try needs a new store object.
  if (!state_->loading) state_->loading = orvoShareTask(journalLoad(state_));
  const OrvoCompletion<void> loading = *state_->loading;
  auto waiting = loading.wait();
  co_await std::move(waiting);
}

QCoro::Task<void> RozezorirStore::save(QString draft, QList<RozezorirReport> reports,
                                       std::optional<QString> pending) const {
  // The content is fixed now, whatever happens to the journal before the write runs.
  JournalSnapshot snapshot{std::move(draft), std::move(reports), std::move(pending), *state_->operations};
  return journalSave(state_, std::move(snapshot));
}

QCoro::Task<void> RozezorirStore::checkpoint(QString key, QString value) const {
  // Set before the write is queued: if that write fails, the entry stays and goes out with the
  // next save that succeeds.
  state_->operations->insert(key, value);
  JournalSnapshot snapshot{state_->draft, state_->reports, state_->pendingId, *state_->operations};
  return journalSave(state_, std::move(snapshot));
}

void RozezorirStore::failPermissionsForTests(bool fail) { permissionsFail() = fail; }
