// The resumable vault import: begin (read, record, resume, reserve, start), upload, finish and the
// guarded deletion of the phone copy.
#include "app/helix/orvo_helix_vault.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_worker.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/helix/orvo_helix_envelope.h"

using nlohmann::ordered_json;

// Carries one phone file into the cloud vault in steps that can be broken off and picked up again,
// and then removes the phone copy. A worker reads and hashes the whole file, a record in the
// preferences keeps the import's id and reservation, and the server's replies say which step comes
// next. The resulting import is a handle on shared data, so replies merged through one copy show
// in the others. Upload works from the bytes held in memory, skips chunks the server already has
// and drops the record after a confirmed finish. Deletion comes last and checks the server and the
// file afresh before it unlinks.
struct OrvoHelixImport::Data {
  // The path with links resolved, which is also what the record key is hashed from.
  QString file;
  QString name;
  QString sha256;
  QByteArray content;
  OrvoHelixTarget target;
  // The server's replies laid over one another; upload takes the layers, the place and the
  // received chunks from here.
  ordered_json state = ordered_json::object();
  // Both times are microseconds parsed from the record's text, so on a resumed import they are the
  // times of the first selection, not of the latest look.
  qint64 modified = 0;
  qint64 changed = 0;
  std::optional<QString> identity;
  QString recordKey;
  // The path as chosen, made absolute but with links in its folders left in place; deletion
  // resolves it again to see whether it still leads to the same file.
  QString selectedPath;
};

OrvoHelixImport::OrvoHelixImport(std::shared_ptr<Data> data) : d_(std::move(data)) {}
const QString& OrvoHelixImport::file() const { return d_->file; }
const QString& OrvoHelixImport::name() const { return d_->name; }
const QString& OrvoHelixImport::sha256() const { return d_->sha256; }
const QByteArray& OrvoHelixImport::content() const { return d_->content; }
// Rounds up, so a short last chunk counts: with 1 MiB chunks, 2.5 MiB gives 3 and exactly 2 MiB
// gives 2. Empty content would give 0, but begin refuses files under one byte.
qint64 OrvoHelixImport::chunkCount() const {
  return (d_->content.size() + kOrvoHelixImportChunkBytes - 1) / kOrvoHelixImportChunkBytes;
}
const OrvoHelixTarget& OrvoHelixImport::target() const { return d_->target; }
const ordered_json& OrvoHelixImport::state() const { return d_->state; }
// Top-level keys are replaced whole and keys absent from the reply stay. A new "received" list
// therefore takes the place of the old one and is not joined to it.
void OrvoHelixImport::merge(const ordered_json& reply) {
  if (!reply.is_object()) return;
  for (const auto& [key, value] : reply.items()) d_->state[key] = value;
}
qint64 OrvoHelixImport::modified() const { return d_->modified; }
qint64 OrvoHelixImport::changed() const { return d_->changed; }
const std::optional<QString>& OrvoHelixImport::identity() const { return d_->identity; }
const QString& OrvoHelixImport::recordKey() const { return d_->recordKey; }
const QString& OrvoHelixImport::selectedPath() const { return d_->selectedPath; }

namespace {

[[noreturn]] void importRefuse(const char* sentence) { throw OrvoStateError(QString::fromUtf8(sentence)); }

// A missing field, a field of another type and an empty string all come back as empty text. Where
// absence must be told apart from empty, importOptionalText is the one to use.
QString importText(const ordered_json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? orvoJsonToQString(found->get<std::string>()) : QString();
}

std::optional<QString> importOptionalText(const ordered_json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return orvoJsonToQString(found->get<std::string>());
}

// Strict on type: 1 or "true" does not count. Together with importIsFalse this gives three cases,
// since a missing or mistyped field is neither true nor false.
bool importIsTrue(const ordered_json& object, const char* name) {
  if (!object.is_object()) return false;
  const auto found = object.find(name);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

bool importIsFalse(const ordered_json& object, const char* name) {
  if (!object.is_object()) return false;
  const auto found = object.find(name);
  return found != object.end() && found->is_boolean() && !found->get<bool>();
}

// A JSON number as an integer (doubles truncated); none for anything else or out of range.
std::optional<qint64> importInteger(const ordered_json& value) {
  // Unsigned is tested first because the JSON library also reports unsigned numbers as integers,
  // and reading one above LLONG_MAX as signed would wrap to a negative value.
  if (value.is_number_unsigned()) {
    const std::uint64_t n = value.get<std::uint64_t>();
    return n > std::uint64_t(LLONG_MAX) ? std::nullopt : std::optional<qint64>(qint64(n));
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    // 3.9 becomes 3 and -3.9 becomes -3. The limit lies just under 2^53 (about 9.007e15), up to
    // which a double holds each whole number exactly, so the cast neither overflows nor rounds.
    const double d = std::trunc(value.get<double>());
    if (!std::isfinite(d) || std::fabs(d) > 9.0e15) return std::nullopt;
    return qint64(d);
  }
  return std::nullopt;
}

bool importHasLayer(const ordered_json& state, qint64 layer) {
  const auto layers = state.find("layers");
  if (layers == state.end() || !layers->is_array()) return false;
  for (const ordered_json& item : *layers) {
    // An item that is no number gives an empty optional, which compares unequal to the layer and
    // is passed over; 3 and 3.0 both match layer 3.
    if (importInteger(item) == layer) return true;
  }
  return false;
}

QString importHex(const QByteArray& bytes) {
  // Lower-case hex, the same form ImportHash::hex gives.
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

ordered_json importJsonText(const QString& text) { return orvoJsonText(text); }

// Whole microseconds, the rest cut off: 5 s and 1,999 ns give 5,000,001. Comparisons that need the
// full nanoseconds use importSameTime instead.
qint64 importMicros(const timespec& time) { return qint64(time.tv_sec) * 1000000 + time.tv_nsec / 1000; }
bool importSameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// One look at a path: its status (or the errno) and its file identity.
struct ImportStatus {
  int error = 0;
  struct stat status {};
  std::optional<QString> identity;
  bool regular() const { return error == 0 && S_ISREG(status.st_mode); }
};

ImportStatus importLook(const QString& path, bool followLinks, const OrvoHelixVault::Identity& identity) {
  ImportStatus look;
  const QByteArray native = QFile::encodeName(path);
  // With followLinks the target of a final link is examined, without it the link itself, which
  // then fails regular().
  if ((followLinks ? ::stat(native.constData(), &look.status) : ::lstat(native.constData(), &look.status)) != 0) {
    // Zero means success in this struct, so a failure must not be stored as zero even if errno was
    // left unset.
    look.error = errno == 0 ? EIO : errno;
    return look;
  }
  // Callers that need just the status pass an empty function, and the identity then stays none.
  if (identity) look.identity = identity(path);
  return look;
}

// The path with every link resolved, or the errno.
struct ImportResolved {
  QString path;
  int error = 0;
};

ImportResolved importResolve(const QString& path) {
  // With a null buffer realpath allocates the result itself, which is why it has to be released
  // with free once the text has been copied out.
  char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
  if (!resolved) return {QString(), errno == 0 ? EIO : errno};
  const QString text = QFile::decodeName(resolved);
  std::free(resolved);
  return {text, 0};
}

// Streamed SHA-256 (OpenSSL's, which uses the processor's SHA instructions).
class ImportHash {
 public:
  ImportHash() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) fail();
  }
  ~ImportHash() { EVP_MD_CTX_free(context_); }
  ImportHash(const ImportHash&) = delete;
  ImportHash& operator=(const ImportHash&) = delete;
  void add(const char* data, qint64 size) {
    if (EVP_DigestUpdate(context_, data, size_t(size)) != 1) fail();
  }
  // Finishes the digest, so it is called once, after the last add; the context takes no more data
  // afterwards.
  QString hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1) fail();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
  }

 private:
  [[noreturn]] static void fail() { throw OrvoStateError(QStringLiteral("The secure hash is unavailable.")); }
  EVP_MD_CTX* context_;
};

// Touching 64 MiB of fresh memory page by page costs more than hashing it; large pages cut
// the faults from 16,384 to 32. Only advice: the kernel may ignore it.
void importPreferLargePages(char* data, qsizetype size) {
  constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
  // The start is rounded up and the end down to 2 MiB borders, so the advice covers just the
  // buffer's own memory. A 64 MiB buffer starting at 3 MiB is advised from 4 to 66 MiB, which is
  // 31 large pages. A buffer without a whole 2 MiB page inside it gets end <= start and is left
  // alone.
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(size)) & ~(kLarge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

struct ImportFd {
  int fd = -1;
  explicit ImportFd(int value) : fd(value) {}
  // Closes on each way out of the reading function, including the refusals thrown in the middle of
  // its loop.
  ~ImportFd() {
    if (fd >= 0) ::close(fd);
  }
  ImportFd(const ImportFd&) = delete;
  ImportFd& operator=(const ImportFd&) = delete;
};

// What reading a file found: the bytes (when kept), their digest, the open file's status and a
// second look at the path after the last byte.
struct ImportRead {
  QByteArray content;
  qint64 total = 0;
  QString sha256;
  struct stat opened {};
  ImportStatus after;
};

// Reads a regular file (never blocking on a FIFO or device, never through a final link) in 1 MiB
// blocks on the calling worker. Before each block is kept the account must still be the same and
// the total at most `cap`. A path that is no longer a regular file: "This file changed. Select it again.".
ImportRead importReadFile(const QString& path, qint64 expected, qint64 cap, bool keep,
                          const std::shared_ptr<std::atomic<bool>>& same, const OrvoHelixVault::Identity& identity) {
  const QByteArray native = QFile::encodeName(path);
  const ImportFd in(orvoOpenRegularFile(native.constData(), O_RDONLY | O_NOFOLLOW));
  if (in.fd < 0) {
    // These codes mean that the path now leads to something other than the file that was looked
    // at: a FIFO or device, a folder, a link or nothing. Other errors are reported as the system
    // failures they are.
    if (errno == ENXIO || errno == EISDIR || errno == ELOOP || errno == ENOENT) importRefuse("This file changed. Select it again.");
    orvoThrowFileSystemError(errno, path);
  }
  ImportRead read;
  // Taken from the descriptor and not the path, so it describes the very file whose bytes follow,
  // even if the path is pointed elsewhere during the read.
  if (::fstat(in.fd, &read.opened) != 0) orvoThrowFileSystemError(errno, path);
  ImportHash hash;
  QByteArray block;
  if (keep) {
    // One byte more than expected, so that the end (or growth) shows without growing the buffer.
    read.content = QByteArray(qsizetype(std::clamp<qint64>(expected, 0, cap) + 1), Qt::Uninitialized);
    importPreferLargePages(read.content.data(), read.content.size());
  } else {
    block = QByteArray(qsizetype(kOrvoHelixImportChunkBytes), Qt::Uninitialized);
  }
  while (true) {
    char* into = nullptr;
    qint64 want = 0;
    if (keep) {
      // Full before the end was seen, so the file is longer than expected. Growth stops at cap + 1
      // bytes; as total is at most cap here, at least one byte of room is added and the read below
      // is not asked for zero bytes, which would look like the end of the file.
      if (read.total == read.content.size()) {
        read.content.resize(qsizetype(std::min<qint64>(read.content.size() + kOrvoHelixImportChunkBytes, cap + 1)));
      }
      // Taken anew in each round because the resize above may have moved the buffer.
      into = read.content.data() + read.total;
      want = std::min<qint64>(kOrvoHelixImportChunkBytes, read.content.size() - read.total);
    } else {
      into = block.data();
      want = block.size();
    }
    const ssize_t got = ::read(in.fd, into, size_t(want));
    if (got < 0) {
      // A signal broke in before anything was read; nothing was counted yet, so the same read is
      // simply repeated.
      if (errno == EINTR) continue;
      orvoThrowFileSystemError(errno, path);
    }
    if (got == 0) break;
    // The flag is null when no account watch is wanted, as in the reads before deletion. The check
    // per block ends a long read soon after the account changes instead of at its end.
    if (same && !same->load()) importRefuse("Account changed.");
    // Checked before hashing and counting, so total stays at most cap. With cap 10 and total 8, a
    // read of 3 bytes is refused and a read of 2 is accepted.
    if (read.total + got > cap) importRefuse("File is too large.");
    hash.add(into, got);
    read.total += got;
  }
  // Cuts off the spare byte and whatever else was not filled; the buffer was created
  // uninitialised, so its tail must not reach the caller.
  if (keep) read.content.resize(qsizetype(read.total));
  read.sha256 = hash.hex();
  read.after = importLook(path, true, identity);
  return read;
}

// Sets `flag` to false once the client's account is no longer signed in (workers read it).
struct ImportAccountWatch {
  // Shared with the worker and the connected lambda, so the flag stays valid for whichever of them
  // lives longest. It is atomic because the worker reads it while the signal handler writes it.
  std::shared_ptr<std::atomic<bool>> same = std::make_shared<std::atomic<bool>>(true);
  QMetaObject::Connection connection;
  explicit ImportAccountWatch(const OrvoHelixClient& client) {
    same->store(client.sameAccount());
    if (OrvoAuthController* controller = client.controller()) {
      // The controller is also the context object, so the handler runs on the controller's thread
      // and the connection goes when the controller does. The client is captured by copy and need
      // not outlive the watch.
      connection = QObject::connect(controller, &OrvoAuthController::changed, controller,
                                    [flag = same, client] { flag->store(client.sameAccount()); });
    }
  }
  ~ImportAccountWatch() { QObject::disconnect(connection); }
  ImportAccountWatch(const ImportAccountWatch&) = delete;
  ImportAccountWatch& operator=(const ImportAccountWatch&) = delete;
};

std::optional<double> importFinite(const ordered_json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The record fields later steps rely on must be of their types; an earlier record's values win
// over the new ones, so a damaged one is refused rather than carried on.
bool importRecordSound(const ordered_json& record) {
  const auto text = [&record](const char* name, qsizetype maxLength, bool required) {
    const auto found = record.find(name);
    if (found == record.end()) return !required;
    // Lengths here are counted in UTF-16 units after conversion, while the identity below is
    // measured in UTF-8 bytes.
    return found->is_string() && orvoJsonToQString(found->get<std::string>()).size() <= maxLength;
  };
  if (!text("uid", 256, true) || !text("id", 128, true) || !text("name", 1024, true) || !text("sha256", 64, true) ||
      !text("policyFingerprint", 64, false) || !text("selectedPath", 8192, true) || !text("modified", 64, true) ||
      !text("changed", 64, true) || !text("reservationId", 1024, false) || !text("requestKey", 1024, false)) {
    return false;
  }
  // The id becomes part of request targets and reservation keys, so a malformed one stops here.
  if (!OrvoHelixVault::isVaultId(importText(record, "id"))) return false;
  const auto identity = record.find("identity");
  if (identity != record.end() && !identity->is_null() && !(identity->is_string() && identity->get<std::string>().size() <= 1024)) {
    return false;
  }
  // Both times must parse, because begin turns a time it cannot read into 0 and deletion would
  // then compare the file with that.
  if (!orvoParseIso8601(importText(record, "modified")) || !orvoParseIso8601(importText(record, "changed"))) return false;
  const auto attempt = record.find("attempt");
  // Optional, but when present it must be a whole number from 0 up, since reserve counts on from
  // it to build the next request key.
  if (attempt != record.end() && !(attempt->is_number_integer() && importInteger(*attempt).value_or(-1) >= 0)) return false;
  const auto bytes = record.find("bytes");
  return bytes != record.end() && bytes->is_number_integer();
}

// The phase alone is not enough: the id ties the reply to this import and the digest ties it to
// these bytes. Upload, finish and deletion all rely on this test.
bool importConfirmed(const ordered_json& reply, const QString& id, const QString& sha256) {
  return importText(reply, "phase") == u"ready" && importText(reply, "id") == id && importText(reply, "sha256") == sha256;
}

std::string importChunkBase64(const QByteArray& content, qint64 index) {
  // Needs an index from 0 to chunkCount() - 1. For 2.5 MiB of content, index 2 starts at 2 MiB and
  // takes the remaining 512 KiB.
  const qint64 start = index * kOrvoHelixImportChunkBytes;
  const qint64 length = std::min<qint64>(kOrvoHelixImportChunkBytes, content.size() - start);
  // fromRawData wraps the bytes without copying them; that holds because the content outlives this
  // statement. A full 1 MiB chunk becomes 1,398,104 characters of Base64.
  const QByteArray encoded = QByteArray::fromRawData(content.constData() + start, qsizetype(length)).toBase64();
  return std::string(encoded.constData(), std::size_t(encoded.size()));
}

}  // namespace

// Brings policies that mean the same to one form, so that their fingerprints agree. Layers [3, 1]
// and [1, 3] both become [1, 3], and items that are no integers are dropped. Duplicates are kept,
// so [1, 1] differs from [1].
ordered_json OrvoHelixVault::normalisedPolicy(const ordered_json& policy) {
  std::vector<qint64> layers;
  if (policy.is_object()) {
    const auto list = policy.find("layers");
    if (list != policy.end() && list->is_array()) {
      for (const ordered_json& item : *list) {
        if (const std::optional<qint64> n = importInteger(item)) layers.push_back(*n);
      }
    }
  }
  std::sort(layers.begin(), layers.end());
  ordered_json normal = ordered_json::object();
  normal["layers"] = ordered_json::array();
  for (const qint64 n : layers) normal["layers"].push_back(n);
  // The place counts only with layer 2; without that layer a place in the policy does not change
  // the fingerprint.
  if (std::find(layers.begin(), layers.end(), 2) != layers.end()) {
    const auto found = policy.is_object() ? policy.find("place") : policy.end();
    const ordered_json area = policy.is_object() && found != policy.end() && found->is_object() ? *found : ordered_json();
    ordered_json place = ordered_json::object();
    const auto name = area.is_object() ? area.find("name") : area.end();
    // Missing or mistyped parts are written as null instead of being left out, so a place without
    // a radius and one with a radius of the wrong type give the same bytes.
    place["name"] = area.is_object() && name != area.end() && name->is_string() ? *name : ordered_json(nullptr);
    for (const char* key : {"latitude", "longitude", "radius"}) {
      const std::optional<double> value = area.is_object() ? importFinite(area, key) : std::nullopt;
      place[key] = value ? ordered_json(*value) : ordered_json(nullptr);
    }
    normal["place"] = std::move(place);
  }
  return normal;
}

QString OrvoHelixVault::policyFingerprint(const ordered_json& policy) {
  return importHex(orvoJsonEncodeBytes(normalisedPolicy(policy)));
}

// The account id in the key keeps the records of two accounts apart for the same path. The path is
// hashed, which gives the key a fixed-length ending of 64 hex digits whatever the path contains.
QString OrvoHelixVault::recordKey(const QString& resolvedPath) const {
  return QStringLiteral("helix.import.") + client_.uid() + u'.' + importHex(resolvedPath.toUtf8());
}

QCoro::Task<void> OrvoHelixVault::persist(QString key, ordered_json record) const {
  // A copy, so that nothing after the co_await reads the vault object itself; the other coroutines
  // here copy the client or the whole vault for the same reason.
  const OrvoHelixClient client = client_;
  client.check();
  OrvoPreferences& store = preferences();
  client.check();
  const QString text = QString::fromStdString(orvoJsonEncode(record));
  QCoro::Task<bool> writing = store.setString(key, text);
  const bool written = co_await std::move(writing);
  // An import must not go on without its record: after an interruption its id and reservation
  // could not be found again.
  if (!written) importRefuse("Cannot save the resumable import identity.");
  client.check();
}

QCoro::Task<void> OrvoHelixVault::forget(QString key) const {
  const OrvoHelixClient client = client_;
  OrvoPreferences& store = preferences();
  client.check();
  // Unlike persist, this does not refuse when the store reports false; by the time it is called
  // the import is finished or cancelled.
  QCoro::Task<bool> removing = store.remove(key);
  co_await std::move(removing);
}

// Gets a storage reservation the server calls usable, in at most two tries, saving each step in
// the record. The record is held by reference across suspensions, so the caller must keep it alive
// until the task ends; on return it holds the new reservation and request key.
QCoro::Task<QString> OrvoHelixVault::reserve(OrvoHelixTarget target, ordered_json& record, QString key,
                                             std::optional<QString> proposedKey) const {
  const OrvoHelixVault vault = *this;
  const OrvoHelixClient client = client_;
  const ordered_json bytes = record.value("bytes", ordered_json(0));
  for (int attempt = 0; attempt < 2; ++attempt) {
    QString requestKey;
    if (proposedKey) {
      requestKey = *proposedKey;
    } else if (const std::optional<QString> kept = importOptionalText(record, "requestKey")) {
      requestKey = *kept;
    } else {
      requestKey = QStringLiteral("helix-") + target.id;
    }
    // A proposed key serves the first try alone; the second takes the key that the failed try left
    // in the record.
    proposedKey.reset();
    record["requestKey"] = importJsonText(requestKey);
    // Saved before the request goes out, so a run that is cut off in between repeats it under the
    // same idempotency key instead of asking for a second reservation.
    QCoro::Task<void> keeping = vault.persist(key, record);
    co_await std::move(keeping);

    ordered_json payload = ordered_json::object();
    payload["bytes"] = bytes;
    payload["service"] = "orbs";
    payload["idempotencyKey"] = importJsonText(requestKey);
    QCoro::Task<ordered_json> reserving = vault.reserveThroughAccount(std::move(payload));
    const ordered_json allowance = co_await std::move(reserving);
    const std::optional<QString> reservation = importOptionalText(allowance, "reservationId");
    if (!reservation) importRefuse("Cloud storage allowance is unavailable.");
    record["reservationId"] = importJsonText(*reservation);
    QCoro::Task<void> keepingReservation = vault.persist(key, record);
    co_await std::move(keepingReservation);

    ordered_json asking = ordered_json::object();
    asking["reservationId"] = importJsonText(*reservation);
    asking["bytes"] = bytes;
    QCoro::Task<ordered_json> checking = client.request(QStringLiteral("vaultReservation"), target, std::move(asking));
    const ordered_json usable = co_await std::move(checking);
    // Two answers must agree: the account service allows the amount, and the vault itself accepts
    // the reservation for this target.
    if (importIsTrue(allowance, "allowed") && importIsTrue(usable, "usable")) co_return QString(*reservation);

    const auto counted = record.find("attempt");
    // The next try needs a fresh key, since repeating the old one would ask for the same
    // reservation. From a new record the keys run helix-ID, then helix-ID-r1; if that fails too,
    // helix-ID-r2 is saved for a later call.
    const qint64 tries = (counted != record.end() ? importInteger(*counted).value_or(0) : 0) + 1;
    record["attempt"] = tries;
    record["requestKey"] = importJsonText(QStringLiteral("helix-") + target.id + QStringLiteral("-r") + QString::number(tries));
    QCoro::Task<void> counting = vault.persist(key, record);
    co_await std::move(counting);
  }
  importRefuse("Cloud storage allowance is unavailable. Your phone file is kept.");
}

// Entry point with one restart allowed: if the server says the recorded import was cancelled,
// beginOnce runs a second time under a new id and with no further restart.
QCoro::Task<OrvoHelixImport> OrvoHelixVault::begin(QString file, ordered_json policy, std::optional<ordered_json> pending) const {
  const OrvoHelixVault vault = *this;
  QCoro::Task<OrvoHelixImport> beginning = vault.beginOnce(std::move(file), std::move(policy), std::move(pending), true);
  OrvoHelixImport result = co_await std::move(beginning);
  co_return result;
}

QCoro::Task<OrvoHelixImport> OrvoHelixVault::beginOnce(QString file, ordered_json policy, std::optional<ordered_json> pending,
                                                       bool mayRestart) const {
  const OrvoHelixVault vault = *this;
  const OrvoHelixClient client = client_;
  const Identity identity = identity_;
  client.check();
  // Made absolute at once, so a later change of the working folder cannot shift the path, and the
  // recorded selection can be resolved again at deletion.
  const QString selected = file.isEmpty() ? QString() : QDir::current().absoluteFilePath(file);

  // The selection itself must be a regular file; a link chosen directly is not.
  QCoro::Task<ImportStatus> probing = orvoInBackground([selected] { return importLook(selected, false, {}); });
  const ImportStatus link = co_await std::move(probing);
  if (selected.isEmpty() || !link.regular()) importRefuse("Choose a regular file.");

  QCoro::Task<ImportResolved> resolving = orvoInBackground([selected] { return importResolve(selected); });
  const ImportResolved resolved = co_await std::move(resolving);
  client.check();
  if (resolved.error != 0) importRefuse("This file changed. Select it again.");
  const QString path = resolved.path;
  // Looks at the resolved path, before the read. This status is the base that the later looks are
  // compared with, and its size sets the size of the read buffer.
  QCoro::Task<ImportStatus> looking = orvoInBackground([path, identity] { return importLook(path, true, identity); });
  const ImportStatus first = co_await std::move(looking);
  client.check();
  if (first.error != 0) importRefuse("This file changed. Select it again.");
  if (!first.regular()) importRefuse("Choose a regular file.");
  const qint64 size = first.status.st_size;
  if (size < 1 || size > kOrvoHelixImportMaxBytes) importRefuse("Choose a file up to 64 MiB.");

  ImportRead read;
  {
    // The watch lives just as long as this block; leaving it disconnects the handler even when the
    // read throws.
    const ImportAccountWatch watch(client);
    const std::shared_ptr<std::atomic<bool>> same = watch.same;
    QCoro::Task<ImportRead> reading = orvoInBackground(
        [path, size, same, identity] { return importReadFile(path, size, kOrvoHelixImportMaxBytes, true, same, identity); });
    read = co_await std::move(reading);
  }
  client.check();
  const struct stat& second = read.after.status;
  // Three looks must agree: the path before the read, the open file, and the path after the last
  // byte. Device and inode show that the opened file is the one first seen, and total == size that
  // it neither grew nor shrank. The change time is compared too because a program can set the
  // modification time back after an edit, but not normally the change time.
  const bool unchanged = read.after.error == 0 && read.total == size && second.st_size == size &&
                         read.opened.st_dev == first.status.st_dev && read.opened.st_ino == first.status.st_ino &&
                         importSameTime(second.st_mtim, first.status.st_mtim) &&
                         importSameTime(second.st_ctim, first.status.st_ctim) &&
                         importSameTime(read.opened.st_mtim, first.status.st_mtim) &&
                         importSameTime(read.opened.st_ctim, first.status.st_ctim) && read.after.identity == first.identity;
  if (!unchanged) importRefuse("This file changed. Select it again.");

  bool protectedAlready = false;
  try {
    // The lock's header is looked for in the leading bytes alone, so the whole content need not be
    // parsed.
    protectedAlready = OrvoHelixEnvelope::identity(read.content.left(kOrvoHelixProbeBytes)).has_value();
  } catch (const OrvoError&) {
    protectedAlready = false;  // a damaged header is no readable lock: the bytes are plain data
  }
  if (protectedAlready) importRefuse("This file already has Helix protection. Open its existing lock first.");

  const QString sha256 = read.sha256;
  const QString name = QFileInfo(path).fileName();
  // Resuming a named import needs the same bytes under the same file name; the folder may differ,
  // as the path is not compared.
  if (pending && (importText(*pending, "sha256") != sha256 || importText(*pending, "name") != name)) {
    importRefuse("Select the same unchanged file to resume this import.");
  }
  const QString fingerprint = policyFingerprint(policy);
  const QString key = vault.recordKey(path);

  OrvoPreferences& store = vault.preferences();
  client.check();
  std::optional<ordered_json> used;
  if (store.contains(key)) {
    const std::optional<QString> value = store.getString(key);
    ordered_json earlier;
    try {
      // Joins the failure path of the parser: a stored value that is not text and one that is not
      // a JSON object get the same refusal, and neither is overwritten.
      if (!value) throw OrvoFormatError(QString());
      earlier = orvoJsonParseObject(value->toUtf8(), QString());
    } catch (const OrvoError&) {
      importRefuse("The pending import record is unavailable.");
    }
    // A readable record of another file, name or policy is passed over, and the persist below
    // replaces it. A pending import may differ in policy, because its id, not the fingerprint,
    // decides what is resumed.
    if (importText(earlier, "uid") == client.uid() && importText(earlier, "sha256") == sha256 &&
        importText(earlier, "name") == name && (pending || importText(earlier, "policyFingerprint") == fingerprint)) {
      if (!importRecordSound(earlier)) importRefuse("The pending import record is unavailable.");
      used = std::move(earlier);
    }
  }

  QString id;
  // The id comes from the pending import first, then from a matching record, and is made new only
  // if there is neither. A pending import without a valid id is refused, since a new id would
  // start a second import instead of resuming the first.
  if (pending && isVaultId(importText(*pending, "id"))) {
    id = importText(*pending, "id");
  } else if (pending) {
    importRefuse("Select the same unchanged file to resume this import.");
  } else if (used) {
    id = importText(*used, "id");
  } else {
    // The clock's unique stamp and a random number together, in the form v<stamp>_<random>, make a
    // clash between new imports unlikely.
    id = QStringLiteral("v") + QString::number(client.clock().uniqueStampMicros()) + u'_' + QString::number(orvoHelixRandom32());
  }

  ordered_json record = ordered_json::object();
  record["uid"] = importJsonText(client.uid());
  record["id"] = importJsonText(id);
  record["name"] = importJsonText(name);
  record["sha256"] = importJsonText(sha256);
  record["bytes"] = size;
  record["policyFingerprint"] = importJsonText(fingerprint);
  record["selectedPath"] = importJsonText(selected);
  record["identity"] = first.identity ? importJsonText(*first.identity) : ordered_json(nullptr);
  record["modified"] = importJsonText(orvoIso8601Local(importMicros(first.status.st_mtim)));
  record["changed"] = importJsonText(orvoIso8601Local(importMicros(first.status.st_ctim)));
  // Earlier values win over the ones just gathered, which keeps the reservation, request key and
  // attempt count as well as the first identity and times. The ids must match, or a pending import
  // would inherit the reservation of another one.
  if (used && importText(*used, "id") == id) {
    for (const auto& [field, value] : used->items()) record[field] = value;
  }
  if (pending) {
    // Laid on last, so the reservation named by the pending import beats the one in the record.
    if (const std::optional<QString> reservation = importOptionalText(*pending, "reservationId")) {
      record["reservationId"] = importJsonText(*reservation);
    }
  }
  // The record is stored before the server hears of the id, so an import broken off from here on
  // is found again by the next begin.
  QCoro::Task<void> recording = vault.persist(key, record);
  co_await std::move(recording);

  const OrvoHelixTarget target{QStringLiteral("cloud"), id};
  ordered_json resumeExtra = ordered_json::object();
  resumeExtra["bytes"] = size;
  QCoro::Task<ordered_json> resuming = client.request(QStringLiteral("vaultResume"), target, std::move(resumeExtra));
  ordered_json reply = co_await std::move(resuming);
  // Just an explicit false refuses; a reply without this field goes on.
  if (importIsFalse(reply, "canBegin")) {
    importRefuse("Helix is finishing earlier uploads. Refresh Helix, or resume or cancel an unfinished upload.");
  }
  if (importText(reply, "phase") == u"cancelled") {
    // The record has to go first, or the restart would find it and take up the cancelled id again.
    QCoro::Task<void> forgetting = vault.forget(key);
    co_await std::move(forgetting);
    // A new import under a new id; a server that cancels that one too is not asked again.
    if (!mayRestart) importRefuse("The resumable cloud import is unavailable.");
    QCoro::Task<OrvoHelixImport> again = vault.beginOnce(file, policy, std::nullopt, false);
    OrvoHelixImport restarted = co_await std::move(again);
    co_return restarted;
  }
  // For an import that is already ready, the reservation and vaultBegin are skipped; the check of
  // id and digest further down still applies.
  if (importText(reply, "phase") != u"ready") {
    const bool found = importIsTrue(reply, "found");
    std::optional<QString> reservation;
    // The server's own reservation is used as long as it does not ask for a new one.
    if (found && !importIsTrue(reply, "needsReservation")) reservation = importOptionalText(reply, "reservationId");
    if (!reservation && !found) {
      // The server does not know this import, yet an earlier run may have got as far as reserving.
      // That reservation is taken again if the server still calls it usable, which saves asking
      // for another.
      if (const std::optional<QString> kept = importOptionalText(record, "reservationId")) {
        ordered_json asking = ordered_json::object();
        asking["reservationId"] = importJsonText(*kept);
        asking["bytes"] = size;
        QCoro::Task<ordered_json> checking = client.request(QStringLiteral("vaultReservation"), target, std::move(asking));
        const ordered_json usable = co_await std::move(checking);
        if (importIsTrue(usable, "usable")) reservation = kept;
      }
    }
    if (!reservation) {
      QCoro::Task<QString> reserving = vault.reserve(target, record, key, importOptionalText(reply, "requestKey"));
      reservation = co_await std::move(reserving);
    }
    record["reservationId"] = importJsonText(*reservation);
    QCoro::Task<void> keeping = vault.persist(key, record);
    co_await std::move(keeping);

    ordered_json start = ordered_json::object();
    start["name"] = importJsonText(name);
    start["bytes"] = size;
    start["sha256"] = importJsonText(sha256);
    start["reservationId"] = importJsonText(*reservation);
    // The policy is sent as it was given; the normal form serves the fingerprint alone.
    start["policy"] = policy;
    QCoro::Task<ordered_json> starting = client.request(QStringLiteral("vaultBegin"), target, std::move(start));
    reply = co_await std::move(starting);
  }
  // Covers both ways here, the ready reply and the answer to vaultBegin: uploading under another
  // id or digest would mix two imports.
  if (importText(reply, "id") != id || importText(reply, "sha256") != sha256) importRefuse("Cloud import identity differs.");

  auto data = std::make_shared<OrvoHelixImport::Data>();
  data->file = path;
  data->name = name;
  data->sha256 = sha256;
  // The bytes that were hashed are the bytes that get uploaded; later steps do not read the phone
  // file again for their content, so an edit made meanwhile cannot slip into the upload.
  data->content = std::move(read.content);
  data->target = target;
  data->state = reply;
  // Read back from the record and not from the fresh status, because the values of an earlier run
  // may have replaced the new ones there.
  data->modified = orvoParseIso8601(importText(record, "modified")).value_or(0);
  data->changed = orvoParseIso8601(importText(record, "changed")).value_or(0);
  data->identity = importOptionalText(record, "identity");
  data->recordKey = key;
  data->selectedPath = importText(record, "selectedPath");
  co_return OrvoHelixImport(std::move(data));
}

// Asks for the current state and merges it. The import is passed by value but shares its data, so
// the caller's own handle sees the merged state as well.
QCoro::Task<ordered_json> OrvoHelixVault::resume(OrvoHelixImport import) const {
  const OrvoHelixClient client = client_;
  QCoro::Task<ordered_json> asking = client.request(QStringLiteral("vaultResume"), import.target());
  ordered_json reply = co_await std::move(asking);
  import.merge(reply);
  co_return reply;
}

QCoro::Task<ordered_json> OrvoHelixVault::upload(OrvoHelixImport import, bool cardRecorded,
                                                 std::function<void(double)> progress) const {
  const OrvoHelixVault vault = *this;
  const OrvoHelixClient client = client_;
  client.check();
  QCoro::Task<ordered_json> resuming = client.request(QStringLiteral("vaultResume"), import.target());
  const ordered_json reply = co_await std::move(resuming);
  if (!importIsTrue(reply, "found")) importRefuse("The resumable cloud import is unavailable.");
  // An earlier run may have finished without dropping its record. Nothing is sent then; the record
  // is removed and the server's reply returned.
  if (importText(reply, "phase") == u"ready") {
    if (!importConfirmed(reply, import.target().id, import.sha256())) importRefuse("Cloud import identity differs.");
    QCoro::Task<void> forgetting = vault.forget(import.recordKey());
    co_await std::move(forgetting);
    co_return reply;
  }
  import.merge(reply);

  if (importIsTrue(reply, "needsReservation")) {
    OrvoPreferences& store = vault.preferences();
    client.check();
    // The import object does not carry the record, so it is read back from the store; reserve
    // needs its size, attempt count and last request key.
    const std::optional<QString> value = store.getString(import.recordKey());
    if (!value) importRefuse("The resumable import identity is unavailable.");
    ordered_json record;
    try {
      record = orvoJsonParseObject(value->toUtf8(), QString());
    } catch (const OrvoError&) {
      importRefuse("The pending import record is unavailable.");
    }
    QCoro::Task<QString> reserving =
        vault.reserve(import.target(), record, import.recordKey(), importOptionalText(reply, "requestKey"));
    const QString reservation = co_await std::move(reserving);
    // The original policy is not kept in the import either. It is put together from the layers and
    // the place in the merged server state; missing layers become an empty list.
    ordered_json policy = ordered_json::object();
    const ordered_json& state = import.state();
    policy["layers"] = state.contains("layers") ? state["layers"] : ordered_json::array();
    if (state.contains("place")) policy["place"] = state["place"];
    ordered_json start = ordered_json::object();
    start["name"] = importJsonText(import.name());
    start["bytes"] = import.bytes();
    start["sha256"] = importJsonText(import.sha256());
    start["reservationId"] = importJsonText(reservation);
    start["policy"] = std::move(policy);
    QCoro::Task<ordered_json> starting = client.request(QStringLiteral("vaultBegin"), import.target(), std::move(start));
    const ordered_json begun = co_await std::move(starting);
    import.merge(begun);
  }
  // Asked after the merges, so the newest layers count, and before the first chunk is sent.
  if (importHasLayer(import.state(), 3) && !cardRecorded) importRefuse("Save or record your key card first.");

  const qint64 count = import.chunkCount();
  QSet<qint64> received;
  const auto list = import.state().find("received");
  if (list != import.state().end() && list->is_array()) {
    for (const ordered_json& item : *list) {
      // Indexes outside 0 to count - 1 are dropped, and the set absorbs duplicates, so an odd list
      // cannot break the loop below.
      if (const std::optional<qint64> index = importInteger(item); index && *index >= 0 && *index < count) {
        received.insert(*index);
      }
    }
  }
  for (qint64 i = 0; i < count; ++i) {
    // Checked for each chunk, skipped ones included, so a change of account ends the upload
    // between two chunks.
    client.check();
    if (!received.contains(i)) {
      ordered_json chunk = ordered_json::object();
      chunk["index"] = i;
      chunk["content"] = importChunkBase64(import.content(), i);
      QCoro::Task<ordered_json> sending = client.request(QStringLiteral("vaultChunk"), import.target(), std::move(chunk));
      co_await std::move(sending);
    }
    // Skipped chunks count as done. With 3 chunks and 0 and 2 already received, just chunk 1 is
    // sent and progress still runs 1/3, 2/3, 1.
    if (progress) progress(double(i + 1) / double(count));
  }
  QCoro::Task<ordered_json> finishing = vault.finishPending(import.state(), cardRecorded);
  ordered_json finished = co_await std::move(finishing);
  // The record goes only after finishPending has confirmed the import; if that throws, the record
  // stays and a later begin can resume from it.
  QCoro::Task<void> forgetting = vault.forget(import.recordKey());
  co_await std::move(forgetting);
  co_return finished;
}

// Works from the state alone, without the file's bytes, so an import whose chunks are all on the
// server can be finished without selecting the file again. The state must hold a valid id and the
// digest the reply is compared with.
QCoro::Task<ordered_json> OrvoHelixVault::finishPending(ordered_json state, bool cardRecorded) const {
  const OrvoHelixClient client = client_;
  client.check();
  const QString id = importText(state, "id");
  if (!isVaultId(id)) importRefuse("Cloud protection is not confirmed yet.");
  ordered_json extra = ordered_json::object();
  extra["cardRecorded"] = cardRecorded;
  QCoro::Task<ordered_json> finishing = client.request(QStringLiteral("vaultFinish"), {QStringLiteral("cloud"), id}, std::move(extra));
  ordered_json reply = co_await std::move(finishing);
  if (!importConfirmed(reply, id, importText(state, "sha256"))) importRefuse("Cloud protection is not confirmed yet.");
  co_return reply;
}

namespace {

// The facts of the unchanged test, gathered on a worker: the path (links not followed) must be a
// regular file; its identity, size, modification time and digest are compared on the caller's side.
struct ImportFacts {
  ImportStatus look;
  std::optional<QString> sha256;  // read only when identity and size already match
};

ImportFacts importFactsOf(const QString& path, const std::optional<QString>& identity, qint64 bytes,
                          const OrvoHelixVault::Identity& identityOf) {
  ImportFacts facts;
  facts.look = importLook(path, false, identityOf);
  // The cheap facts come first: if one of them differs, the file is not read and the digest stays
  // none, which the caller takes as a change.
  if (!facts.look.regular() || facts.look.identity != identity || facts.look.status.st_size != bytes) return facts;
  try {
    // The expected size is also the cap, so a file that grew is refused by the reader before the
    // extra bytes are hashed. The content is not kept, since just the digest is needed.
    const ImportRead read = importReadFile(path, bytes, bytes, false, nullptr, {});
    // Ties the hashed file to the one looked at, in case the path was pointed at another file
    // between the look and the open.
    const bool same = read.opened.st_dev == facts.look.status.st_dev && read.opened.st_ino == facts.look.status.st_ino;
    if (same && read.total == bytes) facts.sha256 = read.sha256;
  } catch (const OrvoError&) {
    facts.sha256.reset();  // unreadable or grown: not the file that was uploaded
  }
  return facts;
}

// Throws the sentence of the first difference between the file now and the import.
void importRequireUnchanged(const ImportFacts& facts, const OrvoHelixImport& import) {
  if (!facts.look.regular()) importRefuse("The phone file changed. It was kept.");
  if (facts.look.identity != import.identity()) importRefuse("The source file or volume changed. It was kept.");
  const QString modified = orvoIso8601Local(importMicros(facts.look.status.st_mtim));
  // Both times pass through the same formatter because the import's time was itself read from such
  // text; precision the text does not carry cannot cause a false difference. A digest of none is
  // unequal to the import's digest, so an unread file counts as changed.
  if (facts.look.status.st_size != import.bytes() || modified != orvoIso8601Local(import.modified()) ||
      facts.sha256 != import.sha256()) {
    importRefuse("The phone file changed. It was kept.");
  }
}

// 0 when renamed; errno otherwise. Never replaces anything at `to`.
int importRenameNoReplace(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  // The kernel checks and renames in one step, so a file that appears at the target just before
  // the call makes it fail instead of being overwritten.
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
  return errno == 0 ? EIO : errno;
}

bool importExists(const QString& path) {
  struct stat status {};
  // Anything but a clear "no such entry" counts as taken, so a folder that cannot be searched is
  // not mistaken for a free name. A dangling link counts as well, since lstat does not follow it.
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

}  // namespace

// Confirms the cloud copy, checks the phone file, moves it aside, checks it again under the new
// name and then unlinks it. Each refusal before the move leaves the file untouched; each failure
// after it leads to the attempt to move the file back.
QCoro::Task<void> OrvoHelixVault::deletePhoneCopy(OrvoHelixImport import, ordered_json ready) const {
  const OrvoHelixClient client = client_;
  const Identity identityOf = identity_;
  client.check();
  const QString id = import.target().id;
  if (!importConfirmed(ready, id, import.sha256())) importRefuse("The protected cloud copy is not confirmed.");
  // The reply passed in may be old, so the server is asked again right before anything on the
  // phone is touched.
  QCoro::Task<ordered_json> confirming = client.request(QStringLiteral("vaultConfirm"), import.target());
  const ordered_json confirmed = co_await std::move(confirming);
  if (!importConfirmed(confirmed, id, import.sha256())) importRefuse("The protected cloud copy is not confirmed.");
  // Without an identity from the time of the import, a different file at the same path could not
  // be told from the original by it.
  if (!import.identity()) importRefuse("The source identity could not be established. Keep the phone copy.");

  const QString selected = import.selectedPath();
  QCoro::Task<ImportResolved> resolvingSelected = orvoInBackground([selected] { return importResolve(selected); });
  const ImportResolved fromSelection = co_await std::move(resolvingSelected);
  client.check();
  if (fromSelection.error != 0) importRefuse("The selected source location is unavailable. It was kept.");
  // A link in the chosen path may have been pointed elsewhere since the import; the file it now
  // leads to must be the one that was uploaded.
  if (fromSelection.path != import.file()) importRefuse("The selected source location changed. It was kept.");
  const QString path = import.file();
  QCoro::Task<ImportResolved> resolvingFile = orvoInBackground([path] { return importResolve(path); });
  const ImportResolved again = co_await std::move(resolvingFile);
  client.check();
  if (again.error != 0 || again.path != path) importRefuse("The source location changed.");

  QCoro::Task<ImportStatus> looking = orvoInBackground([path] { return importLook(path, true, {}); });
  const ImportStatus now = co_await std::move(looking);
  client.check();
  // The change time is compared here and not in importRequireUnchanged, because that test runs
  // again after the move, and a rename can itself update the change time.
  if (now.error != 0 || orvoIso8601Local(importMicros(now.status.st_ctim)) != orvoIso8601Local(import.changed())) {
    importRefuse("The phone file changed. It was kept.");
  }
  const std::optional<QString> identity = import.identity();
  const qint64 bytes = import.bytes();
  QCoro::Task<ImportFacts> testing =
      orvoInBackground([path, identity, bytes, identityOf] { return importFactsOf(path, identity, bytes, identityOf); });
  const ImportFacts before = co_await std::move(testing);
  importRequireUnchanged(before, import);
  client.check();

  // A name in the same folder keeps the move on one file system, where it is a plain rename and
  // copies no data.
  const QString aside = QFileInfo(path).absolutePath() + QStringLiteral("/.helix-delete-") +
                        QString::number(client.clock().uniqueStampMicros()) + u'-' + QString::number(orvoHelixRandom32());
  QCoro::Task<bool> probing = orvoInBackground([aside] { return importExists(aside); });
  const bool taken = co_await std::move(probing);
  if (taken) importRefuse("Try deleting the phone copy again.");
  // Once moved, the file can no longer be replaced through its old name, which closes the gap
  // between the check above and the unlink. If the name was taken after the probe, the rename
  // fails and the phone file stays where it is.
  QCoro::Task<int> moving = orvoInBackground([path, aside] { return importRenameNoReplace(path, aside); });
  const int moved = co_await std::move(moving);
  if (moved != 0) importRefuse("Try deleting the phone copy again.");

  std::exception_ptr failure;
  try {
    // The full test again, digest included, because the path may have been given another file
    // between the first test and the rename.
    QCoro::Task<ImportFacts> retesting =
        orvoInBackground([aside, identity, bytes, identityOf] { return importFactsOf(aside, identity, bytes, identityOf); });
    const ImportFacts after = co_await std::move(retesting);
    importRequireUnchanged(after, import);
    client.check();
    QCoro::Task<int> deleting = orvoInBackground([aside] {
      return ::unlink(QFile::encodeName(aside).constData()) == 0 ? 0 : (errno == 0 ? EIO : errno);
    });
    if (co_await std::move(deleting) != 0) importRefuse("Try deleting the phone copy again.");
  } catch (...) {
    // The exception is kept for later because co_await is not allowed inside a catch block, and
    // moving the file back has to be awaited.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // Back under its own name, but never over a file that appeared there meanwhile.
  QCoro::Task<int> restoring = orvoInBackground([path, aside] { return importRenameNoReplace(aside, path); });
  const int restored = co_await std::move(restoring);
  // The file could not go back to its own name, so this message with its present place takes the
  // place of the first failure; otherwise the user would not know where to find it.
  if (restored != 0) throw OrvoStateError(QStringLiteral("The selected phone copy was preserved at ") + aside + u'.');
  // The file is back under its own name, and the caller gets the failure that stopped the
  // deletion.
  std::rethrow_exception(failure);
}
