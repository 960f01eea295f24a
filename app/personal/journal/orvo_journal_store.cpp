/*
 * Keeps the journal as one encrypted and authenticated vault file beside a device key, and holds
 * the PIN, key and decoded entries in memory while it is unlocked. Setup, unlock and save take
 * turns in a queue, so two of them never work on the vault at once within one store. Locking does
 * not queue: it raises a generation number, and an operation that took an older number stops at
 * its next session check. Each save encrypts the whole list again, swaps the file in by rename,
 * and only then updates the entries in memory.
 */
#include "app/personal/journal/orvo_journal_store.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <array>
#include <cerrno>
#include <coroutine>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_regular_file.h"

namespace {

const QString kJournalLockedMessage = QStringLiteral("Journal session was locked.");
const QString kJournalUnlockFailed = QStringLiteral("Unable to unlock journal: incorrect PIN or damaged vault.");
const QString kJournalFileUnsafe = QStringLiteral("Journal file is missing or unsafe.");
constexpr qint64 kJournalMaxVaultBytes = qint64(1) << 30;

[[noreturn]] void journalIoFail(const QString& message, int error = 0) { throw OrvoIoError(message, error); }

// What is at path without following a link: 0 when nothing is there.
mode_t journalKindAt(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    // ENOTDIR means a parent in the path is no folder, so nothing can be there either. Other
    // errors, such as denied access, throw instead of passing for absence, because setup takes 0
    // as leave to create things.
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    journalIoFail(kJournalFileUnsafe, errno);
  }
  // Only the type bits are returned, so callers can compare with S_IFREG or S_IFDIR. A symbolic
  // link yields S_IFLNK and fails both comparisons.
  return info.st_mode & S_IFMT;
}

// Removes the ".vault-" and ".key-" temporaries that saves killed mid-write left in the folder;
// those a live writer (another process, another store) still holds stay. Best effort: a leftover
// that cannot be removed never stands in the way of opening the journal.
void journalRemoveStaleTemporaries(const QString& directory) {
  // Fresh names, and the 24-character ones of earlier builds.
  const QString middle = QStringLiteral("[0-9a-f]{32}|[A-Za-z0-9_-]{24}");
  orvoRemoveStalePendingFiles(directory, QStringLiteral(".vault-"), QStringLiteral(".tmp"), middle);
  orvoRemoveStalePendingFiles(directory, QStringLiteral(".key-"), QStringLiteral(".tmp"), middle);
}

QString journalRandomId() {
  // 18 bytes divide evenly by three, so the identifier is 24 URL-safe characters with no padding.
  OrvoJournalSecret random = orvoJournalRandom(18);
  return QString::fromLatin1(random.view().toBase64(QByteArray::Base64UrlEncoding));
}

void journalWriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      journalIoFail(QStringLiteral("The journal could not be written."), errno);
    }
    // A write may take fewer bytes than asked: if 40 of 100 go through, the pointer moves on by 40
    // and the loop offers the remaining 60.
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  // The contents must reach the disk before a caller links or renames the file into place;
  // otherwise a power cut could leave the final name on an incomplete file.
  if (::fsync(fd) != 0) journalIoFail(QStringLiteral("The journal could not be written."), errno);
}

// Flushes the folder itself, which makes a finished link or rename last through a crash. It is
// best effort: the file is already in place by then, so a failure is not reported.
void journalSyncFolder(const QString& directory) {
  const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A temporary file this process made and still holds claimed; closing it lets a later sweep take it.
struct JournalTemporary {
  // Empty until a file has been created and claimed, which is how the cleanup code knows whether
  // there is a name to unlink. The destructor closes the descriptor but leaves the file, so
  // removing it is up to the caller.
  QString path;
  int fd = -1;
  JournalTemporary() = default;
  JournalTemporary(const JournalTemporary&) = delete;
  JournalTemporary& operator=(const JournalTemporary&) = delete;
  ~JournalTemporary() {
    if (fd >= 0) ::close(fd);
  }
};

// Creates a fresh directory/prefix...".tmp" exclusively (never through a link), claims it,
// restricts it and writes bytes with a flush. The file stays claimed until the caller is done.
void journalCreatePrivate(JournalTemporary& out, const QString& directory, const QString& prefix, const char* data,
                          std::size_t size) {
  for (int attempt = 0;; ++attempt) {
    const QString path = directory + QLatin1Char('/') + orvoFreshPendingName(prefix, QStringLiteral(".tmp"));
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A name collision gets a fresh name, with four attempts in all (0 to 3).
      if (errno == EEXIST && attempt < 3) continue;
      journalIoFail(QStringLiteral("The journal could not be written."), errno);
    }
    if (!orvoClaimPendingFile(fd, path)) {
      // Saved first because close may change errno.
      const int error = errno;
      ::close(fd);
      if (attempt < 3) continue;  // a sweep took the name first
      journalIoFail(QStringLiteral("The journal could not be written."), error);
    }
    // Recorded before the steps below, which can throw, so that the caller's handler can find and
    // remove the half-made file.
    out.path = path;
    out.fd = fd;
    break;
  }
  OrvoJournalPrivateFiles::protect(out.path, true);
  OrvoJournalPrivateFiles::protect(out.path);
  journalWriteAll(out.fd, data, size);
}

// These strings are stored in the vault as they stand. Dropping or renaming one makes a vault that
// holds such an entry fail to unlock, since journalEntryFromJson rejects unknown sources.
const QStringList& journalConversationSources() {
  static const QStringList sources{QStringLiteral("god"), QStringLiteral("jesus"), QStringLiteral("livingWord"),
                                   QStringLiteral("bible")};
  return sources;
}

// Strict on purpose of the caller's loop: one bad entry throws and fails the whole unlock, so a
// later save cannot silently drop an entry that was not understood.
OrvoJournalEntry journalEntryFromJson(const OrvoJson& object) {
  const QString invalid = QStringLiteral("Invalid journal entry.");
  if (!object.is_object()) throw OrvoFormatError(invalid);
  // Fetches a required string field; an absent field and one of another type fail alike, with the
  // key passed along in the error.
  auto text = [&](const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) throw OrvoFormatError(invalid, QString::fromLatin1(key));
    return orvoJsonToQString(it->get<std::string>());
  };
  OrvoJournalEntry entry;
  entry.source = text("source");
  entry.id = text("id");
  entry.text = text("text");
  entry.createdAt = text("createdAt");
  entry.updatedAt = text("updatedAt");
  if (!orvoParseIso8601(entry.createdAt) || !orvoParseIso8601(entry.updatedAt)) {
    throw OrvoFormatError(invalid, QStringLiteral("createdAt"));
  }
  if (entry.id.isEmpty() ||
      (entry.source != QLatin1String("note") && !journalConversationSources().contains(entry.source))) {
    throw OrvoFormatError(invalid);
  }
  return entry;
}

// The vault as this store writes it: {"version":1,"ciphertext":"…","mac":"…"}. Base64 holds no
// quote, backslash or control character, so these bytes are the document the JSON encoder would
// write, and reading them back needs no parser: for a large vault the JSON reader alone would
// take longer than the key derivation.
const QByteArray kJournalVaultHead = QByteArrayLiteral("{\"version\":1,\"ciphertext\":\"");
const QByteArray kJournalVaultMiddle = QByteArrayLiteral("\",\"mac\":\"");
const QByteArray kJournalVaultTail = QByteArrayLiteral("\"}");

// Checks the alphabet only. Empty text passes, and so does '=' in any position;
// journalDecodeBase64 decides whether the padding is in order.
bool journalIsBase64Text(QByteArrayView text) {
  // By a table, and without stopping early: a vault's megabytes are looked through in one quick pass.
  static const auto allowed = [] {
    std::array<unsigned char, 256> table{};
    for (const char c : QByteArrayView("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=")) {
      table[static_cast<unsigned char>(c)] = 1;
    }
    return table;
  }();
  // Starts at 1 and is ANDed with each table value, so a single disallowed byte turns it to 0 for
  // good.
  unsigned char all = 1;
  for (const char c : text) all &= allowed[static_cast<unsigned char>(c)];
  return all != 0;
}

QByteArray journalVaultDocument(const QByteArray& cipherBase64, const QByteArray& macBase64) {
  QByteArray document;
  // Reserving the exact total lets a vault of many megabytes be assembled in one allocation.
  document.reserve(kJournalVaultHead.size() + cipherBase64.size() + kJournalVaultMiddle.size() + macBase64.size() +
                   kJournalVaultTail.size());
  document.append(kJournalVaultHead).append(cipherBase64).append(kJournalVaultMiddle).append(macBase64).append(kJournalVaultTail);
  return document;
}

// Text as found in the document. The parser route does not check that it is Base64, so both fields
// still have to go through journalDecodeBase64.
struct JournalVaultFields {
  QByteArray cipher;  // Base64
  QByteArray mac;     // Base64
};

// The vault's two Base64 fields: the form written above directly, any other JSON through the parser.
JournalVaultFields journalVaultFields(const QByteArray& bytes) {
  const QByteArrayView whole(bytes);
  if (whole.startsWith(kJournalVaultHead) && whole.endsWith(kJournalVaultTail)) {
    // The head is 27 bytes, the middle 9 and the tail 2. With the fields QUJD and REVG the
    // document has 46 bytes: cipherEnd is 31, macStart 40 and macEnd 44, which cuts out exactly
    // the four characters of REVG.
    const qsizetype cipherEnd = bytes.indexOf('"', kJournalVaultHead.size());
    const qsizetype macStart = cipherEnd + kJournalVaultMiddle.size();
    const qsizetype macEnd = bytes.size() - kJournalVaultTail.size();
    // The last test catches a document in which the tail overlaps the middle, as when it ends
    // right after the quote that opens the mac with a single brace. There macEnd is one less than
    // macStart, and slicing would get a negative length.
    if (cipherEnd >= 0 && whole.sliced(cipherEnd).startsWith(kJournalVaultMiddle) && macEnd >= macStart) {
      const QByteArrayView cipher = whole.sliced(kJournalVaultHead.size(), cipherEnd - kJournalVaultHead.size());
      const QByteArrayView mac = whole.sliced(macStart, macEnd - macStart);
      if (journalIsBase64Text(cipher) && journalIsBase64Text(mac)) return {cipher.toByteArray(), mac.toByteArray()};
    }
  }
  // Reached for other spacing or key order, and also for damaged text, which then fails here with
  // the format error.
  const OrvoJson object = orvoJsonParseObject(bytes, QStringLiteral("Unsupported journal vault."));
  auto version = object.find("version");
  // The version must be a JSON integer, so 1.0 is refused just as 2 is.
  if (version == object.end() || !version->is_number_integer() || version->get<qint64>() != 1) {
    throw OrvoFormatError(QStringLiteral("Unsupported journal vault."));
  }
  auto cipherField = object.find("ciphertext");
  auto macField = object.find("mac");
  if (cipherField == object.end() || macField == object.end() || !cipherField->is_string() || !macField->is_string()) {
    throw OrvoFormatError(QStringLiteral("Unsupported journal vault."));
  }
  return {QByteArray::fromStdString(cipherField->get<std::string>()), QByteArray::fromStdString(macField->get<std::string>())};
}

// The Base64 of a vault field, or nothing when it is not strict Base64. The form the store writes
// (whole groups of four, padding only at the end) goes through OpenSSL's block decoder, many times
// faster on a large vault than Qt's; any other form is left to Qt's strict decoder.
std::optional<QByteArray> journalDecodeBase64(const QByteArray& text) {
  const qsizetype size = text.size();
  // Counts the '=' signs at the end, two at most; the test below rejects a third.
  const qsizetype padding = size >= 2 && text.endsWith("==") ? 2 : size >= 1 && text.endsWith('=') ? 1 : 0;
  // The first '=' must be where the padding starts, or absent when there is none. The size limit
  // is there because the block decoder takes its length as an int. Empty text does not qualify and
  // goes to Qt's decoder.
  const bool blocks = size > 0 && size % 4 == 0 && size <= std::numeric_limits<int>::max() &&
                      text.indexOf('=') == (padding > 0 ? size - padding : -1) &&
                      journalIsBase64Text(QByteArrayView(text).first(size - padding));
  if (!blocks) {
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return std::move(decoded.decoded);
  }
  // Each group of four characters gives three bytes. QUI= has one padding character, so three
  // bytes are written and the truncation below leaves the two of "AB".
  QByteArray out(size / 4 * 3, Qt::Uninitialized);
  const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.constData()), static_cast<int>(size));
  // The decoder returns -1 on bad input, which can never equal the expected size.
  if (written != out.size()) return std::nullopt;
  out.truncate(out.size() - padding);  // the block decoder counts the padding as zero bytes
  return out;
}

// The PIN stays text throughout, so leading zeros count: 0042 is valid and differs from 42, which
// is refused as too short.
void journalCheckPin(const QString& pin) {
  static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}")));
  if (pin.size() != 4 || !digits.match(pin).hasMatch()) {
    throw OrvoArgumentError(QStringLiteral("pin"), QStringLiteral("The journal PIN must be exactly four digits."));
  }
}

}  // namespace

QString OrvoJournalEntry::title() const {
  // Only the first line is considered: "Morning \nmore" gives "Morning", and a text that begins
  // with an empty line has an empty title even if more follows.
  const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
  return (lineFeed < 0 ? text : text.left(lineFeed)).trimmed();
}

QString orvoJournalUnlockPeriodLabel(OrvoJournalUnlockPeriod period) {
  switch (period) {
    case OrvoJournalUnlockPeriod::tenMinutes: return QStringLiteral("10 minutes");
    case OrvoJournalUnlockPeriod::twentyMinutes: return QStringLiteral("20 minutes");
    case OrvoJournalUnlockPeriod::thirtyMinutes: return QStringLiteral("30 minutes");
    case OrvoJournalUnlockPeriod::oneHour: return QStringLiteral("1 hour");
    case OrvoJournalUnlockPeriod::untilLocked: return QStringLiteral("Until I lock it");
  }
  return {};
}

// Gives the length of a session in microseconds, the unit of the clock: ten minutes is
// 600,000,000. No value means that no timer is set and the session has no deadline.
std::optional<qint64> orvoJournalUnlockPeriodMicros(OrvoJournalUnlockPeriod period) {
  constexpr qint64 minute = 60LL * 1000 * 1000;
  switch (period) {
    case OrvoJournalUnlockPeriod::tenMinutes: return 10 * minute;
    case OrvoJournalUnlockPeriod::twentyMinutes: return 20 * minute;
    case OrvoJournalUnlockPeriod::thirtyMinutes: return 30 * minute;
    case OrvoJournalUnlockPeriod::oneHour: return 60 * minute;
    case OrvoJournalUnlockPeriod::untilLocked: return std::nullopt;
  }
  return std::nullopt;
}

// One queued operation's turn: the next waiting one starts when it ends, however it ends.
struct OrvoJournalStore::Turn {
  OrvoJournalStore* store;
  explicit Turn(OrvoJournalStore* owner) : store(owner) {}
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() { store->release(); }
};

// Awaiting this takes the queue's single turn. When the turn is free, await_ready claims it
// without suspending; otherwise the coroutine is parked at the end of waiting_ and resumed in
// order of arrival. The awaiting code must create a Turn right afterwards, since only its
// destructor gives the turn back.
struct OrvoJournalStore::TurnAwaiter {
  OrvoJournalStore* store;
  bool await_ready() {
    if (store->running_) return false;
    store->running_ = true;
    return true;
  }
  void await_suspend(std::coroutine_handle<> handle) {
    store->waiting_.append([handle] { handle.resume(); });
  }
  void await_resume() {}
};

void OrvoJournalStore::release() {
  if (waiting_.isEmpty()) {
    running_ = false;
    return;
  }
  // running_ stays true during the handover. A new operation that arrives before the queued call
  // runs therefore joins the queue instead of overtaking the one just chosen.
  std::function<void()> next = waiting_.takeFirst();
  // On a later turn of the loop, so a long queue never nests resumptions.
  QMetaObject::invokeMethod(this, std::move(next), Qt::QueuedConnection);
}

OrvoJournalStore::OrvoJournalStore(QString directory, OrvoClock& clock)
    : directory_(std::move(directory)), clock_(clock) {}

OrvoJournalStore::~OrvoJournalStore() {
  // The scheduled callback captures this, so it must not fire after the store is gone.
  if (autoLock_) clock_.cancel(*autoLock_);
}

QString OrvoJournalStore::directoryFor(const OrvoEnvironmentMap& environment) {
  const QString home = environment.value(QStringLiteral("HOME"));
  if (!orvoIsAbsoluteHomePath(home)) {
    throw OrvoStateError(QStringLiteral("An absolute HOME directory is required for the journal."));
  }
  return home + QStringLiteral("/.local/share/orvo/journal");
}

OrvoJournalStore& OrvoJournalStore::shared() {
  // Never deleted, so references to it stay valid until the process ends. If directoryFor throws,
  // the static remains uninitialised and the next call tries again.
  static OrvoJournalStore* store =
      new OrvoJournalStore(directoryFor(orvoDesktopEnvironment(orvoProcessEnvironment())), OrvoClock::system());
  return *store;
}

QString OrvoJournalStore::path(const char* name) const { return directory_ + QLatin1Char('/') + QLatin1String(name); }

// Compares the number an operation took at its start with the current one. This also catches a
// lock followed by a new unlock during a wait, where asking isUnlocked alone would let the old
// operation carry on in the new session.
void OrvoJournalStore::checkSession(quint64 generation) const {
  if (generation != generation_) throw OrvoStateError(kJournalLockedMessage);
}

// Anything at the vault's path counts, even a link or a folder, so setup refuses to run over it.
QCoro::Task<bool> OrvoJournalStore::exists() { co_return journalKindAt(path("vault.json")) != 0; }

// Loads the stored period once. A missing file keeps the current period and counts as done, while
// a failure throws with periodRestored_ still false, so a later call tries again.
QCoro::Task<void> OrvoJournalStore::restoreUnlockPeriod() {
  if (periodRestored_) co_return;
  const QString file = path("unlock-period");
  const mode_t kind = journalKindAt(file);
  if (kind == 0) {
    periodRestored_ = true;
    co_return;
  }
  if (kind != S_IFREG) journalIoFail(QStringLiteral("Journal unlock setting is not a regular file."));
  const OrvoFileRead read = orvoReadFile(file, 4096);
  if (!read.ok()) journalIoFail(QStringLiteral("Journal unlock setting is not a regular file."));
  const QString name = QString::fromUtf8(read.bytes).trimmed();
  // The position in this list is cast straight to the enum, so the order here must follow the
  // enum's: "thirtyMinutes" is at index 2. An unknown name falls back to ten minutes.
  static const QStringList names{QStringLiteral("tenMinutes"), QStringLiteral("twentyMinutes"),
                                 QStringLiteral("thirtyMinutes"), QStringLiteral("oneHour"),
                                 QStringLiteral("untilLocked")};
  const qsizetype index = names.indexOf(name);
  period_ = index < 0 ? OrvoJournalUnlockPeriod::tenMinutes : static_cast<OrvoJournalUnlockPeriod>(index);
  periodRestored_ = true;
  // A session that is already open has its timer set for the old period, so it starts afresh with
  // the restored one, counted from now.
  if (isUnlocked()) beginUnlockSession();
}

// Checks the deadline against the clock instead of relying on the timer, so an expired session is
// locked at once even if the scheduled callback has not run yet. Reaching the deadline exactly
// counts as expired.
bool OrvoJournalStore::refreshUnlockState() {
  if (!isUnlocked()) return false;
  const std::optional<qint64> duration = orvoJournalUnlockPeriodMicros(period_);
  if (duration && sessionStart_ && clock_.nowMicros() >= *sessionStart_ + *duration) {
    lock();
    return false;
  }
  return true;
}

// Starts or restarts the countdown. Setup and unlock fill in the PIN, key and entries before
// calling this, so whoever receives the signal finds the journal ready. The signal is sent on a
// restart too, not only on a change from locked to unlocked.
void OrvoJournalStore::beginUnlockSession() {
  if (autoLock_) clock_.cancel(*autoLock_);
  autoLock_.reset();
  sessionStart_ = clock_.nowMicros();
  if (const std::optional<qint64> duration = orvoJournalUnlockPeriodMicros(period_)) {
    autoLock_ = clock_.schedule(*duration, [this] {
      // Cleared first because this timer has already fired; lock would otherwise try to cancel it.
      autoLock_.reset();
      lock();
    });
  }
  Q_EMIT unlockStates(true);
}

void OrvoJournalStore::lock() {
  // Read before the session's fields are cleared, so that the signal at the end is sent only when
  // an open journal was closed.
  const bool wasUnlocked = isUnlocked();
  // Raised even when the journal is already locked, because an unlock may be waiting or deriving
  // its key at that moment and must not open the journal afterwards.
  ++generation_;
  if (autoLock_) clock_.cancel(*autoLock_);
  autoLock_.reset();
  sessionStart_.reset();
  pin_.reset();
  key_.wipe();
  entries_.clear();
  if (wasUnlocked) Q_EMIT unlockStates(false);
}

// With create false a missing folder is an error, which keeps unlock and write from making an
// empty one. A link in the folder's place is refused in both modes, since it is not S_IFDIR.
void OrvoJournalStore::protectDirectory(bool create) {
  const mode_t kind = journalKindAt(directory_);
  if (kind == 0 && create) {
    orvoEnsurePrivateDirectory(directory_);
  } else if (kind != S_IFDIR) {
    journalIoFail(QStringLiteral("Journal directory is missing or unsafe."));
  }
  OrvoJournalPrivateFiles::protect(directory_);
}

OrvoJournalSecret OrvoJournalStore::readKey() {
  const QString file = path("device.key");
  if (journalKindAt(file) != S_IFREG) journalIoFail(kJournalFileUnsafe);
  OrvoJournalPrivateFiles::protect(file);
  const int fd = orvoOpenRegularFile(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) journalIoFail(kJournalFileUnsafe, errno);
  // One byte more than a key has, so that an overlong file shows itself: it fills all 33 bytes and
  // fails the length check, where a 32-byte buffer would accept its beginning.
  OrvoJournalSecret buffer(33);
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // The error type matters: makeKey and setup take OrvoFormatError as leave to replace the key,
  // while an OrvoIoError is passed on and leaves the file alone.
  if (filled != 32) throw OrvoFormatError(QStringLiteral("Invalid journal device key."));
  return OrvoJournalSecret(buffer.data(), 32);
}

// Reads the key file again and compares it with the key in use. A vault encrypted with a key that
// is no longer on disk could not be opened later, so write asks this at its start and again just
// before the rename.
void OrvoJournalStore::requireMatchingKey(const OrvoJournalSecret& key) {
  const OrvoJournalSecret current = readKey();
  if (!orvoJournalEqual(current.data(), current.size(), key.data(), key.size())) {
    journalIoFail(QStringLiteral("Journal device key changed; refusing to overwrite vault."));
  }
}

// A new key goes to a private temporary file and is linked into place, so "device.key" is only
// ever whole; a key of the wrong length (nothing can be encrypted with it) is replaced.
OrvoJournalSecret OrvoJournalStore::makeKey() {
  OrvoJournalSecret key = orvoJournalRandom(32);
  const QString target = path("device.key");
  journalRemoveStaleTemporaries(directory_);
  JournalTemporary temporary;
  try {
    journalCreatePrivate(temporary, directory_, QStringLiteral(".key-"), key.data(), key.size());
  } catch (...) {
    if (!temporary.path.isEmpty()) ::unlink(QFile::encodeName(temporary.path).constData());
    throw;
  }
  const QByteArray from = QFile::encodeName(temporary.path);
  const QByteArray to = QFile::encodeName(target);
  int error = 0;
  // link fails with EEXIST where rename would overwrite. If another process has put a key there
  // first, that key is read and returned, and the new one is discarded.
  if (::link(from.constData(), to.constData()) != 0) {
    error = errno;
    if (error == EEXIST) {
      bool wrongLength = false;
      try {
        OrvoJournalSecret existing = readKey();
        ::unlink(from.constData());
        return existing;
      } catch (const OrvoFormatError&) {
        wrongLength = true;
      } catch (...) {
        ::unlink(from.constData());
        throw;
      }
      // Here the existing file is known to be unusable, so replacing it is intended. A successful
      // rename also uses up the temporary name, which leaves nothing to unlink.
      if (wrongLength && ::rename(from.constData(), to.constData()) == 0) {
        journalSyncFolder(directory_);
        return key;
      }
      error = errno;
    }
    ::unlink(from.constData());
    journalIoFail(QStringLiteral("The journal could not be written."), error);
  }
  ::unlink(from.constData());
  journalSyncFolder(directory_);
  return key;
}

// Encrypts the given list under a fresh salt and replaces the vault with it, so the list must be
// complete: an entry left out is gone from the file. It does not touch entries_; the caller does
// that once this has returned.
QCoro::Task<void> OrvoJournalStore::write(QList<OrvoJournalEntry> entries, QString pin, OrvoJournalSecret key,
                                          quint64 generation) {
  requireMatchingKey(key);
  // The key derivation runs while the entries are encoded.
  OrvoJournalSecret salt = orvoJournalRandom(8);
  // Copies are handed over because the key is needed again for the MAC and the salt for the
  // cipher.
  QCoro::Task<OrvoJournalSecret> deriving = OrvoJournalPortableCrypto::derive(pin, key.copy(), salt.copy());
  OrvoJson payload = OrvoJson::object();
  payload["version"] = 1;
  OrvoJson list = OrvoJson::array();
  for (const OrvoJournalEntry& entry : entries) {
    OrvoJson item = OrvoJson::object();
    item["id"] = orvoJsonText(entry.id);
    item["text"] = orvoJsonText(entry.text);
    item["source"] = orvoJsonText(entry.source);
    item["createdAt"] = orvoJsonText(entry.createdAt);
    item["updatedAt"] = orvoJsonText(entry.updatedAt);
    list.push_back(std::move(item));
  }
  payload["entries"] = std::move(list);
  std::string encoded = orvoJsonEncode(payload);
  OrvoJournalSecret plaintext(encoded.data(), encoded.size());
  // A std::string does not clear its memory when freed, so the encoded entries are overwritten by
  // hand once the secret holder has its own copy.
  OPENSSL_cleanse(encoded.data(), encoded.size());
  payload = OrvoJson();
  OrvoJournalSecret derived = co_await std::move(deriving);
  QCoro::Task<OrvoJournalSecret> enciphering =
      OrvoJournalPortableCrypto::cipher(std::move(plaintext), std::move(derived), std::move(salt), false);
  OrvoJournalSecret cipher = co_await std::move(enciphering);
  // The journal may have been locked during the two waits above; stopping here leaves the disk
  // untouched.
  checkSession(generation);
  protectDirectory(false);
  const QString vault = path("vault.json");
  const mode_t kind = journalKindAt(vault);
  if (kind != 0 && kind != S_IFREG) journalIoFail(QStringLiteral("Journal vault is not a regular file."));
  journalRemoveStaleTemporaries(directory_);
  JournalTemporary temporary;
  const QByteArray cipherBytes = cipher.view();
  // The MAC covers the raw cipher bytes, not their Base64 form, and unlock computes it over the
  // decoded bytes to match.
  const QByteArray document = journalVaultDocument(cipherBytes.toBase64(), orvoJournalMac(key, cipherBytes).toBase64());
  bool created = false;
  try {
    journalCreatePrivate(temporary, directory_, QStringLiteral(".vault-"), document.constData(),
                         static_cast<std::size_t>(document.size()));
    created = true;
    // Both checks sit directly before the rename, the step that makes the new vault count. Until
    // then a failure leaves the old vault as it was, and a reader sees either the old file or the
    // whole new one.
    requireMatchingKey(key);
    checkSession(generation);
    if (::rename(QFile::encodeName(temporary.path).constData(), QFile::encodeName(vault).constData()) != 0) {
      journalIoFail(QStringLiteral("The journal could not be written."), errno);
    }
  } catch (...) {
    // A failure inside journalCreatePrivate leaves created false but may already have set the
    // path, so the file is looked for as well. If it cannot be removed, that error is thrown in
    // place of the first one.
    if (created || (!temporary.path.isEmpty() && journalKindAt(temporary.path) == S_IFREG)) {
      if (::unlink(QFile::encodeName(temporary.path).constData()) != 0 && errno != ENOENT) {
        journalIoFail(QStringLiteral("The journal could not be written."), errno);
      }
    }
    throw;
  }
  journalSyncFolder(directory_);
}

QCoro::Task<void> OrvoJournalStore::setup(QString pin) {
  journalCheckPin(pin);
  // Taken before queueing, so a lock that happens while this waits its turn cancels the setup.
  const quint64 generation = generation_;
  co_await TurnAwaiter{this};
  Turn turn(this);
  checkSession(generation);
  if (co_await exists()) throw OrvoStateError(QStringLiteral("An existing journal cannot be replaced."));
  protectDirectory(true);
  journalRemoveStaleTemporaries(directory_);
  OrvoJournalSecret key;
  // Without a vault there may still be a key, for instance from a setup that stopped between the
  // two. A key of the right length is reused; one of the wrong length is replaced.
  if (journalKindAt(path("device.key")) == 0) {
    key = makeKey();
  } else {
    try {
      key = readKey();
    } catch (const OrvoFormatError&) {
      key = makeKey();
    }
  }
  checkSession(generation);
  // An empty vault is written first and the session fields are set only afterwards, so a failed
  // setup does not open the journal.
  co_await write({}, pin, key.copy(), generation);
  checkSession(generation);
  pin_ = pin;
  key_ = std::move(key);
  entries_.clear();
  failuresInARow_ = 0;
  beginUnlockSession();
}

QCoro::Task<void> OrvoJournalStore::unlock(QString pin) {
  // Checked before lock, so a malformed PIN neither closes an open session nor counts as a failed
  // try.
  journalCheckPin(pin);
  lock();
  // Must be read after lock, which has just raised it. Because each unlock does this, a later call
  // also cancels an earlier one that is still waiting.
  const quint64 generation = generation_;
  co_await TurnAwaiter{this};
  Turn turn(this);
  // Each failure in a row past the fifth makes the next try wait longer, up to a minute.
  if (failuresInARow_ >= 5) {
    // Five failures give a wait of 1 second, six give 2, eight give 8 and ten give 32. From eleven
    // on the shift stays at 6, and its 64 seconds are cut to 60. The wait holds the turn, so other
    // queued operations wait too.
    const int doublings = std::min(failuresInARow_ - 5, 6);
    co_await clock_.sleep(std::min<qint64>(qint64(1000000) << doublings, 60000000));
    checkSession(generation);
  }
  protectDirectory(false);
  journalRemoveStaleTemporaries(directory_);
  const QString vault = path("vault.json");
  if (journalKindAt(vault) != S_IFREG) journalIoFail(kJournalFileUnsafe);
  OrvoJournalSecret key = readKey();
  QList<OrvoJournalEntry> entries;
  // Only failures from here on count against the PIN. A missing vault or key file has already
  // thrown its own error above.
  try {
    const OrvoFileRead read = orvoReadFile(vault, kJournalMaxVaultBytes);
    if (!read.ok()) throw OrvoFormatError(QStringLiteral("Unsupported journal vault."));
    const JournalVaultFields fields = journalVaultFields(read.bytes);
    const std::optional<QByteArray> cipherText = journalDecodeBase64(fields.cipher);
    const std::optional<QByteArray> mac = journalDecodeBase64(fields.mac);
    if (!cipherText || !mac) throw OrvoFormatError(QStringLiteral("Unsupported journal vault."));
    OrvoJournalSecret input(cipherText->constData(), static_cast<std::size_t>(cipherText->size()));
    OrvoJournalSecret salt = OrvoJournalPortableCrypto::saltOf(input);
    // The key derivation runs while the MAC is checked; nothing is deciphered before it holds.
    QCoro::Task<OrvoJournalSecret> deriving = OrvoJournalPortableCrypto::derive(pin, key.copy(), salt.copy());
    const QByteArray expected = orvoJournalMac(key, *cipherText);
    if (!orvoJournalEqual(expected.constData(), static_cast<std::size_t>(expected.size()), mac->constData(),
                          static_cast<std::size_t>(mac->size()))) {
      throw OrvoFormatError(QStringLiteral("Journal authentication failed."));
    }
    OrvoJournalSecret derived = co_await std::move(deriving);
    QCoro::Task<OrvoJournalSecret> deciphering =
        OrvoJournalPortableCrypto::cipher(std::move(input), std::move(derived), std::move(salt), true);
    OrvoJournalSecret plaintext = co_await std::move(deciphering);
    const OrvoJson payload = orvoJsonParseObject(plaintext.view(), QStringLiteral("Invalid journal payload."));
    // The decrypted bytes are cleared as soon as they are parsed, not at the end of the block.
    plaintext.wipe();
    auto payloadVersion = payload.find("version");
    auto list = payload.find("entries");
    if (payloadVersion == payload.end() || !payloadVersion->is_number_integer() ||
        payloadVersion->get<qint64>() != 1 || list == payload.end() || !list->is_array()) {
      throw OrvoFormatError(QStringLiteral("Invalid journal payload."));
    }
    QSet<QString> ids;
    for (const OrvoJson& item : *list) {
      OrvoJournalEntry entry = journalEntryFromJson(item);
      // Save finds the entry to edit by its identifier, so two entries sharing one would make an
      // edit ambiguous.
      if (ids.contains(entry.id)) throw OrvoFormatError(QStringLiteral("Duplicate journal identifiers."));
      ids.insert(entry.id);
      entries.append(std::move(entry));
    }
    checkSession(generation);
  } catch (const OrvoStateError&) {
    throw;
  } catch (...) {
    // A wrong PIN, a failed MAC and a malformed entry all end in the same message, and each adds
    // one to the delay count.
    ++failuresInARow_;
    throw OrvoFormatError(kJournalUnlockFailed);
  }
  failuresInARow_ = 0;
  // The session is filled only after every entry has passed, so a failed unlock leaves no part of
  // the journal in memory here.
  pin_ = pin;
  key_ = std::move(key);
  entries_ = std::move(entries);
  beginUnlockSession();
}

QCoro::Task<void> OrvoJournalStore::saveConversation(QString source, QString text) {
  if (!journalConversationSources().contains(source)) {
    throw OrvoArgumentError(QStringLiteral("source"), QStringLiteral("Unsupported journal conversation source."));
  }
  co_await save(std::move(source), std::move(text), std::nullopt);
}

// Without an identifier a new note is added; with one, the note that has it is replaced.
QCoro::Task<void> OrvoJournalStore::saveNote(QString text, std::optional<QString> entryId) {
  co_await save(QStringLiteral("note"), std::move(text), std::move(entryId));
}

QCoro::Task<void> OrvoJournalStore::save(QString source, QString text, std::optional<QString> entryId) {
  const quint64 generation = generation_;
  co_await TurnAwaiter{this};
  Turn turn(this);
  checkSession(generation);
  // Needed besides the session check: if the journal was locked all along, the generation has not
  // changed and that check passes.
  if (!isUnlocked()) throw OrvoStateError(QStringLiteral("Unlock the journal before saving."));
  // Changes are made to a copy, so a failed write leaves the entries in memory as they were, still
  // matching the vault on disk.
  QList<OrvoJournalEntry> entries = entries_;
  qsizetype index = -1;
  if (entryId) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
      if (entries[i].id == *entryId) index = i;
    }
    if (index < 0) throw OrvoArgumentError(QStringLiteral("id"), QStringLiteral("Journal entry does not exist."));
    // Conversations keep their text as saved; the source test stops an edit from turning one into
    // a note.
    if (entries[index].source != QLatin1String("note")) {
      throw OrvoArgumentError(QStringLiteral("id"), QStringLiteral("Saved conversations cannot be edited as notes."));
    }
  }
  const QString now = orvoIso8601Utc(clock_.nowMicros());
  // An edit keeps the identifier and createdAt and moves only updatedAt; a new entry gets the same
  // time for both.
  OrvoJournalEntry entry{entryId ? *entryId : journalRandomId(), text, source,
                         index >= 0 ? entries[index].createdAt : now, now};
  if (index >= 0) {
    entries[index] = std::move(entry);
  } else {
    entries.append(std::move(entry));
  }
  // The list is passed as a copy because it is still needed below to become the new entries_.
  co_await write(entries, *pin_, key_.copy(), generation);
  checkSession(generation);
  entries_ = std::move(entries);
}
