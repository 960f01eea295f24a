/*
 * Stores one JSON document per account as an AES-GCM encrypted file, with a single device key
 * shared by all accounts and kept in the same folder. A read gets the key, loads the envelope,
 * decrypts it and parses the result; a write seals the document, fills a temporary file and
 * renames it over the old one. Both run as jobs on one queue, with the disk and cipher work sent
 * to background workers. Between those steps the job checks that the owner is still the signed-in
 * account, so a switch stops it at the next check.
 */
#include "app/giving/soravel_vault.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_aes_gcm.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_serial_queue.h"
#include "app/common/orvo_worker.h"

namespace {

// One key for every owner, so jobs of different accounts share one sequence too. Creating the
// device key and reusing a fixed temporary name both rely on this.
const QString kVaultQueueKey = QStringLiteral("history");

[[noreturn]] void unsafe() { throw OrvoStateError(QStringLiteral("Unsafe local storage")); }
[[noreturn]] void notPrivate(int error) { throw OrvoIoError(QStringLiteral("Private local storage unavailable"), error); }
[[noreturn]] void keyUnavailable() { throw OrvoFormatError(QStringLiteral("Local encryption key unavailable")); }
[[noreturn]] void tooLarge() { throw OrvoFormatError(QStringLiteral("Local history is too large")); }
[[noreturn]] void unreadable() { throw OrvoFormatError(QStringLiteral("Unreadable local history")); }
[[noreturn]] void ioFailure(int error) { throw OrvoIoError(QStringLiteral("Local history could not be written"), error); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Closes the descriptor on every way out, including a throw. A negative value is allowed, so a
// failed open can be wrapped first and tested afterwards; copying is forbidden because two owners
// would close the same number twice.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// A symbolic link in the last place of the path fails; a missing path passes.
void notLink(const QString& path) {
  struct stat info {};
  if (::lstat(native(path).constData(), &info) == 0 && S_ISLNK(info.st_mode)) unsafe();
}

// Reads at most cap + 1 bytes of an open file.
QByteArray readCapped(int fd, qint64 cap) {
  QByteArray bytes;
  char buffer[65536];
  // Stops once more than cap bytes are held or the file ends. A read takes up to 65536 bytes, so
  // the result can pass the cap by more than one: with a cap of 32, a 40-byte file comes back as
  // 40 bytes. Callers detect an overlong file by comparing the size with the cap.
  while (bytes.size() <= cap) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw OrvoIoError(QStringLiteral("Local history could not be read"), errno);
    if (n == 0) break;
    bytes.append(buffer, static_cast<qsizetype>(n));
  }
  return bytes;
}

// A write may accept only part of the data, so the loop continues from what is done. A result of
// zero counts as EIO, since retrying it could loop forever.
void writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ioFailure(n < 0 ? errno : EIO);
    done += n;
  }
  if (::fsync(fd) != 0) ioFailure(errno);
}

// The folder (0700, never through a link) and the device key (made once, exclusively; 0600 each
// time; exactly 32 bytes or nothing). Opened without following links, so no link can be put in
// place between the check and the use.
QByteArray openKey(const QString& directory) {
  notLink(directory);
  orvoEnsurePrivateDirectory(directory);
  // The key is opened relative to this descriptor, so it comes from the folder checked here even
  // if the path is changed meanwhile.
  const Descriptor folder(::open(native(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.fd < 0) {
    // A link opened with both O_DIRECTORY and O_NOFOLLOW can be reported as ENOTDIR instead of
    // ELOOP, so both count as unsafe.
    if (errno == ELOOP || errno == ENOTDIR) unsafe();
    throw OrvoIoError(QStringLiteral("Local storage unavailable"), errno);
  }
  if (::fchmod(folder.fd, 0700) != 0) notPrivate(errno);

  const char* name = "device.key";
  // O_NONBLOCK keeps the open from hanging on a named pipe; the regular-file test below then
  // refuses it.
  int fd = ::openat(folder.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) unsafe();
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL makes this fail if the file has appeared since the first open, so an existing key is
    // never overwritten.
    const Descriptor created(::openat(folder.fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.fd < 0) {
      if (errno == ELOOP) unsafe();
      throw OrvoIoError(QStringLiteral("Local encryption key unavailable"), errno);
    }
    if (::fchmod(created.fd, 0600) != 0) notPrivate(errno);
    writeAll(created.fd, orvoSecureRandomBytes(kOrvoAesGcmKeyBytes));
    fd = ::openat(folder.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ELOOP) unsafe();
    throw OrvoIoError(QStringLiteral("Local encryption key unavailable"), errno);
  }
  const Descriptor key(fd);
  struct stat info {};
  if (::fstat(key.fd, &info) != 0 || !S_ISREG(info.st_mode)) keyUnavailable();
  if (::fchmod(key.fd, 0600) != 0) notPrivate(errno);
  const QByteArray bytes = readCapped(key.fd, kOrvoAesGcmKeyBytes);
  // A key of 31 or 33 bytes is refused, not replaced: a new key could not open the histories
  // sealed with the old one.
  if (bytes.size() != kOrvoAesGcmKeyBytes) keyUnavailable();
  return bytes;
}

// Bound into the authentication tag but not stored in the envelope. A file copied to another
// account's name therefore fails to open, and changing the prefix would make existing files
// unreadable.
QByteArray associatedData(const QString& owner) { return QStringLiteral("soravel-v1:").toUtf8() + owner.toUtf8(); }

// Counts the root as level 1 and scalars as a level of their own: {"a":[1]} gives 3, for the
// object, the array and the number. Recursion ends one level past the maximum, so a very deep
// document cannot exhaust the stack.
int depthOf(const OrvoJson& value, int depth) {
  if (depth > kOrvoJsonMaxDepth) return depth;
  int deepest = depth;
  if (value.is_object() || value.is_array()) {
    for (const OrvoJson& item : value) {
      deepest = std::max(deepest, depthOf(item, depth + 1));
      if (deepest > kOrvoJsonMaxDepth) break;
    }
  }
  return deepest;
}

// The envelope text of a document; refuses what read() would refuse.
QByteArray seal(const QByteArray& key, const OrvoJson& document, const QString& owner) {
  if (!document.is_object()) unreadable();
  if (depthOf(document, 1) > kOrvoJsonMaxDepth) tooLarge();
  const QByteArray plain = orvoJsonEncodeBytes(document);
  if (plain.size() > kSoravelPlainMaxBytes) tooLarge();
  // Needs a fresh nonce for each seal, because GCM loses its protection when a nonce repeats under
  // the same key.
  const QByteArray nonce = orvoSecureRandomBytes(kOrvoAesGcmNonceBytes);
  const QByteArray sealed = orvoAesGcmSeal(key, nonce, plain, associatedData(owner));
  OrvoJson envelope = OrvoJson::object();
  envelope["v"] = 1;
  envelope["nonce"] = nonce.toBase64().toStdString();
  // The sealed bytes are the cipher text followed by the tag; open() joins them again in that
  // order. Base64 adds about a third, so the envelope cap must leave room for a document at the
  // plain-text cap.
  envelope["cipher"] = sealed.left(sealed.size() - kOrvoAesGcmTagBytes).toBase64().toStdString();
  envelope["mac"] = sealed.right(kOrvoAesGcmTagBytes).toBase64().toStdString();
  return orvoJsonEncodeBytes(envelope);
}

QByteArray base64Member(const OrvoJson& envelope, const char* name) {
  const auto it = envelope.find(name);
  if (it == envelope.end() || !it->is_string()) unreadable();
  const QByteArray text = QByteArray::fromStdString(it->get<std::string>());
  // Strict decoding: by default Qt would skip invalid characters and return altered bytes.
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) unreadable();
  return std::move(*decoded);
}

OrvoJson open(const QByteArray& key, const QByteArray& text, const QString& owner) {
  const OrvoJson envelope = orvoJsonParseObject(text, QStringLiteral("Unreadable local history"));
  const auto version = envelope.find("v");
  // Compared as a double, so 1 and 1.0 both pass, while the string "1" does not.
  if (version == envelope.end() || !version->is_number() || version->get<double>() != 1.0) {
    throw OrvoFormatError(QStringLiteral("Unsupported local history"));
  }
  const QByteArray cipher = base64Member(envelope, "cipher");
  const QByteArray nonce = base64Member(envelope, "nonce");
  const QByteArray mac = base64Member(envelope, "mac");
  if (nonce.size() != kOrvoAesGcmNonceBytes || mac.size() != kOrvoAesGcmTagBytes) unreadable();
  const QByteArray plain = orvoAesGcmOpen(key, nonce, cipher + mac, associatedData(owner));
  return orvoJsonParseObject(plain, QStringLiteral("Unreadable local history"));
}

// The envelope's bytes, or none when there is no history. Never through a link, never anything
// but a regular file, never more than the cap.
std::optional<QByteArray> readEnvelope(const QString& path) {
  const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means no history. Other failures throw, so callers cannot mistake an
    // unreadable history for an empty one.
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) unsafe();
    throw OrvoIoError(QStringLiteral("Local history could not be read"), errno);
  }
  const Descriptor file(fd);
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) throw OrvoIoError(QStringLiteral("Local history could not be read"), errno);
  if (!S_ISREG(info.st_mode)) unsafe();
  if (info.st_size > kSoravelEnvelopeMaxBytes) tooLarge();
  QByteArray bytes = readCapped(file.fd, kSoravelEnvelopeMaxBytes);
  // The size from fstat refuses a large file before reading; this second test catches one that
  // grew since.
  if (bytes.size() > kSoravelEnvelopeMaxBytes) tooLarge();
  return bytes;
}

// The temporary file with the envelope, ready to be renamed. A stale one of an interrupted write
// is removed first; a link there fails.
std::shared_ptr<OrvoPendingFile> writeTemporary(const QString& target, const QString& temporary, const QByteArray& envelope) {
  notLink(target);
  notLink(temporary);
  if (::unlink(native(temporary).constData()) != 0 && errno != ENOENT) ioFailure(errno);
  auto pending = std::make_shared<OrvoPendingFile>(temporary, OrvoFileMode::Private);
  if (!pending->setPermissions(0600)) notPrivate(errno);
  pending->write(envelope);
  return pending;
}

}  // namespace

// Jobs hold this state by shared pointer and never the vault itself, so a queued job can finish
// after the vault is destroyed.
struct SoravelVault::State {
  CurrentUid currentUid;
  std::optional<QByteArray> key;
  OrvoSerialQueue queue;

  void owned(const QString& owner) const {
    const std::optional<QString> now = currentUid ? currentUid() : std::nullopt;
    // A missing callback counts as signed out. An empty or overlong owner is refused even if it
    // matches the current account.
    if (owner.isEmpty() || owner.size() > kSoravelOwnerMaxLength || !now || *now != owner) {
      throw OrvoStateError(QStringLiteral("The signed-in account changed"));
    }
  }
};

namespace {

QCoro::Task<QByteArray> loadKey(std::shared_ptr<SoravelVault::State> state, QString directory) {
  // After the first success the key comes from memory and the folder is not touched here. A failed
  // attempt caches nothing, so the next job tries again.
  if (state->key) co_return QByteArray(*state->key);
  auto opening = orvoInBackground([directory] { return openKey(directory); });
  QByteArray key = co_await std::move(opening);
  if (!state->key) state->key = key;
  co_return key;
}

}  // namespace

std::shared_ptr<SoravelVault> SoravelVault::device(CurrentUid currentUid) {
  const std::optional<QString> home = OrvoFolders::fromProcess().home();
  if (!home) throw OrvoStateError(QStringLiteral("Local storage unavailable"));
  return std::make_shared<SoravelVault>(*home + QStringLiteral("/.local/share/orvo/soravel"), std::move(currentUid));
}

SoravelVault::SoravelVault(QString directory, CurrentUid currentUid)
    : directory_(std::move(directory)), state_(std::make_shared<State>()) {
  state_->currentUid = std::move(currentUid);
}

SoravelVault::~SoravelVault() = default;

QString SoravelVault::historyPath(const QString& owner) const {
  // Hashing gives a fixed name of 64 hex digits plus ".json", whatever characters or length the
  // owner has. Changing the hash or the encoding would leave existing histories unfound.
  const QByteArray digest = QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Sha256).toHex();
  return directory_ + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".json");
}

QCoro::Task<std::optional<OrvoJson>> SoravelVault::read(QString owner) {
  const std::shared_ptr<State> state = state_;
  const QString directory = directory_;
  const QString path = historyPath(owner);
  return state->queue.run<std::optional<OrvoJson>>(
      kVaultQueueKey, [state, directory, path, owner]() -> QCoro::Task<std::optional<OrvoJson>> {
        state->owned(owner);
        auto keying = loadKey(state, directory);
        const QByteArray key = co_await std::move(keying);
        state->owned(owner);
        auto reading = orvoInBackground([key, path, owner]() -> std::optional<OrvoJson> {
          const std::optional<QByteArray> envelope = readEnvelope(path);
          if (!envelope) return std::nullopt;
          return open(key, *envelope, owner);
        });
        std::optional<OrvoJson> document = co_await std::move(reading);
        // The account may have changed while the worker ran; this check keeps the old account's
        // document from being handed out.
        state->owned(owner);
        co_return document;
      });
}

QCoro::Task<void> SoravelVault::write(QString owner, OrvoJson document) {
  const std::shared_ptr<State> state = state_;
  const QString directory = directory_;
  const QString target = historyPath(owner);
  auto shared = std::make_shared<const OrvoJson>(std::move(document));
  return state->queue.run<void>(kVaultQueueKey, [state, directory, target, owner, shared]() -> QCoro::Task<void> {
    state->owned(owner);
    auto keying = loadKey(state, directory);
    const QByteArray key = co_await std::move(keying);
    state->owned(owner);
    auto sealing = orvoInBackground([key, shared, owner] { return seal(key, *shared, owner); });
    const QByteArray envelope = co_await std::move(sealing);
    state->owned(owner);
    // Lies beside the target, so the rename stays within one file system and swaps the whole file
    // at once.
    const QString temporary = target + QStringLiteral(".cipher.tmp");
    auto writing = orvoInBackground([target, temporary, envelope] { return writeTemporary(target, temporary, envelope); });
    std::shared_ptr<OrvoPendingFile> pending = co_await std::move(writing);
    // The pending file removes itself unless it was renamed into place.
    state->owned(owner);
    // No account check follows, so once the rename is handed over a later account change no longer
    // stops the write.
    auto renaming = orvoInBackground([pending, target] { pending->replace(target); });
    co_await std::move(renaming);
  });
}
