/*
 * Keeps one encrypted bundle per account, a profile with an optional resume PDF, in a folder named
 * after a hash of the user id, and writes plain PDF exports to the documents folder. The public
 * operations copy the account into a StoreAccount and pass through storeSerialized, which runs
 * them one after another for the same folder. A save normalises the bundle, obtains the key, seals
 * the bytes and replaces the data file in one step; a load goes the opposite way and ends in the
 * strict reader. The account is checked again after waits, so work begun for one account stops
 * once another becomes current.
 */
#include "app/jobs/orvo_application_store.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_aes_gcm.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_worker.h"
#include "app/files/system/orvo_user_directories.h"
#include "app/jobs/orvo_jobs_service.h"

namespace {

using Json = nlohmann::ordered_json;

// What sealing adds to the plaintext, and so the shortest data file storeLoad will try to open.
constexpr int kStoreSealOverhead = kOrvoAesGcmNonceBytes + kOrvoAesGcmTagBytes;  // 28

[[noreturn]] void storeFormat(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

// What one operation needs; copied into each coroutine so the store object may go meanwhile.
struct StoreAccount {
  QString uid;
  // Hex SHA-256 of uid. It names the folders, forms part of the queue key and is bound into the
  // sealed data as associated data.
  QString hash;
  std::function<bool()> isCurrent;
  // A folder left empty here means the default location taken from the process environment.
  OrvoApplicationStore::Folders folders;

  // A missing callback counts as a changed account, so a store built without one refuses to work.
  // Because the account may change during any co_await, callers repeat this afterwards and do not
  // rely on an earlier pass.
  void check() const {
    if (uid.isEmpty() || !isCurrent || !isCurrent()) throw OrvoStateError(QStringLiteral("Account changed. Open Jobs again."));
  }
};

QString storeApplicationSupport(const StoreAccount& account) {
  if (!account.folders.applicationSupport.isEmpty()) return account.folders.applicationSupport;
  const std::optional<QString> data = OrvoFolders::fromProcess().orvoData();
  if (!data) throw OrvoStateError(QStringLiteral("Saved applications need a home folder."));
  return *data;
}

// Prefers the given folder, then the user's configured documents directory, and last "Documents"
// under the home folder.
QCoro::Task<QString> storeDocuments(StoreAccount account) {
  if (!account.folders.documents.isEmpty()) co_return QString(account.folders.documents);
  const std::optional<QString> home = OrvoFolders::fromProcess().home();
  if (!home) throw OrvoStateError(QStringLiteral("Exported resumes need a home folder."));
  auto loading = loadOrvoUserDirectories(*home);
  const OrvoUserDirectories directories = co_await std::move(loading);
  co_return directories.value(QStringLiteral("DOCUMENTS"), *home + QStringLiteral("/Documents"));
}

// The tail of each account's chain of operations, across every store of the process.
QHash<QString, OrvoCompletion<void>>& storeQueues() {
  static QHash<QString, OrvoCompletion<void>> queues;
  return queues;
}

// Queues work behind the last operation on the same key and runs it when that one has ended,
// whether it succeeded or failed. With load, save and remove queued in that order, each starts
// only after the one before has finished.
template <typename T, typename Work>
QCoro::Task<T> storeSerialized(StoreAccount account, Work work) {
  account.check();
  const QString key = storeApplicationSupport(account) + QLatin1Char('/') + account.hash;
  QHash<QString, OrvoCompletion<void>>& queues = storeQueues();
  // Reading the old tail and putting the new one in its place happen with no co_await between
  // them. A suspension here would let two callers wait on the same predecessor and then run side
  // by side.
  const std::optional<OrvoCompletion<void>> previous =
      queues.contains(key) ? std::optional<OrvoCompletion<void>>(queues.value(key)) : std::nullopt;
  OrvoCompletion<void> mine;
  queues.insert(key, mine);
  if (previous) {
    try {
      auto waiting = previous->wait();
      co_await std::move(waiting);
    } catch (...) {
      // The previous operation's failure is its caller's, never this one's.
    }
  }
  auto finish = [key, mine]() mutable {
    mine.complete();
    QHash<QString, OrvoCompletion<void>>& table = storeQueues();
    // The entry is removed only while it is still this operation's. If another one has queued
    // meanwhile, its completion is the tail, and removing that would let the next caller start
    // without waiting.
    if (table.contains(key) && table.value(key).isSameAs(mine)) table.remove(key);
  };
  try {
    if constexpr (std::is_void_v<T>) {
      auto running = work();
      co_await std::move(running);
      finish();
    } else {
      auto running = work();
      T value = co_await std::move(running);
      finish();
      co_return value;
    }
  } catch (...) {
    // A failed operation must complete its turn too, or everything queued behind it on this key
    // would wait forever.
    finish();
    throw;
  }
}

// lstat looks at the link itself, so a dangling link counts as present. storeKey then tries to
// read it and does not create a new key in its place.
bool storeExists(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Reads a whole regular file (never a link, a FIFO or a device) of at most cap bytes.
QByteArray storeRead(const QString& path, qint64 cap, const char* tooLarge) {
  OrvoFileRead read = orvoReadFile(path, cap, false);
  // Only the size failure gets the caller's own sentence; other read failures share one I/O error.
  if (read.status == OrvoFileRead::Status::TooLarge) storeFormat(tooLarge);
  if (!read.ok()) throw OrvoIoError(QStringLiteral("The saved application could not be read."), EIO);
  return std::move(read.bytes);
}

// The temporary sibling is created 0600, exclusively and without following a link, and held
// claimed while it is written; a failure at any point removes it and leaves the target as it was.
// Siblings of writes that were killed go before the next one is made.
QCoro::Task<void> storeAtomic(StoreAccount account, QString target, QByteArray bytes) {
  account.check();
  const QString folder = QFileInfo(target).path();
  // Gives "data." or "key." for the store's own files, the same prefixes storeDirectory uses to
  // find leftovers. Changing one without the other would leave stale temporaries behind.
  const QString prefix = QFileInfo(target).fileName() + QLatin1Char('.');
  auto writing = orvoInBackground([folder, prefix, bytes] {
    try {
      std::shared_ptr<OrvoPendingFile> pending =
          OrvoPendingFile::fresh(folder, prefix, QStringLiteral(".tmp"), OrvoFileMode::Private);
      pending->write(bytes);
      return pending;
    } catch (const OrvoIoError& error) {
      throw OrvoIoError(QStringLiteral("The saved application could not be written."), error.errorNumber());
    }
  });
  const std::shared_ptr<OrvoPendingFile> pending = co_await std::move(writing);
  account.check();  // the step after creating the temporary file
  account.check();
  auto renaming = orvoInBackground([pending, target] {
    try {
      // Up to this point the target is untouched, so a failed write or an account change leaves
      // the previous file in place.
      pending->replace(target);
    } catch (const OrvoIoError& error) {
      pending->discard();
      throw OrvoIoError(QStringLiteral("The saved application could not be written."), error.errorNumber());
    }
  });
  co_await std::move(renaming);
  // The target has already been replaced here. A throw tells the caller that the account changed;
  // it does not undo the write.
  account.check();
}

// Returns the account's folder after creating it if needed, so even a load for a new account
// leaves an empty folder behind.
QCoro::Task<QString> storeDirectory(StoreAccount account) {
  account.check();
  const QString support = storeApplicationSupport(account);
  account.check();
  const QString directory = support + QStringLiteral("/jobs-applications-v1/") + account.hash;
  auto making = orvoInBackground([directory] {
    orvoEnsurePrivateDirectory(directory);
    // Temporaries of saves that were killed; those a live writer holds stay.
    for (const char* prefix : {"data.", "key."}) {
      orvoRemoveStalePendingFiles(directory, QString::fromLatin1(prefix), QStringLiteral(".tmp"));
    }
  });
  co_await std::move(making);
  account.check();
  account.check();
  co_return QString(directory);
}

// Returns the stored key, or creates one only when neither a key nor data exists. storeLoad calls
// this after reading the data file, so a missing key ends there in a failure.
QCoro::Task<QByteArray> storeKey(StoreAccount account, QString directory) {
  const QString keyPath = directory + QStringLiteral("/key");
  const QString dataPath = directory + QStringLiteral("/data");
  if (storeExists(keyPath)) {
    auto reading = orvoInBackground([keyPath] { return storeRead(keyPath, kOrvoAesGcmKeyBytes, "Invalid application key."); });
    QByteArray key = co_await std::move(reading);
    // The read is capped at the key length, so this catches keys that are too short; longer ones
    // have already failed with the same sentence.
    if (key.size() != kOrvoAesGcmKeyBytes) storeFormat("Invalid application key.");
    account.check();
    co_return key;
  }
  // A new key could not open the existing data, and the next save would then replace it for good.
  // Stopping here keeps the file for the case that the key is restored.
  if (storeExists(dataPath)) storeFormat("Application key is missing. Saved data was preserved.");
  QByteArray key = orvoSecureRandomBytes(kOrvoAesGcmKeyBytes);
  // The key has to be on disk before it is handed out. Otherwise data could be sealed with a key
  // that is lost if the process ends.
  auto writing = storeAtomic(account, keyPath, key);
  co_await std::move(writing);
  co_return key;
}

// Normalising: what the reader refuses is never written.
OrvoApplicationBundle storeNormalise(const OrvoApplicationBundle& bundle) {
  return OrvoApplicationBundle::fromMap(orvoJsonParse(orvoJsonEncodeBytes(bundle.toMap()), QStringLiteral("Unreadable saved application.")));
}

QCoro::Task<OrvoApplicationBundle> storeLoad(StoreAccount account) {
  auto finding = storeDirectory(account);
  const QString directory = co_await std::move(finding);
  const QString dataPath = directory + QStringLiteral("/data");
  // Nothing saved yet is not an error: the caller gets an empty bundle, and no key is created.
  if (!storeExists(dataPath)) co_return OrvoApplicationBundle();
  auto reading = orvoInBackground(
      [dataPath] { return storeRead(dataPath, kOrvoApplicationDataMaxBytes, "Saved application is too large."); });
  const QByteArray data = co_await std::move(reading);
  auto keying = storeKey(account, directory);
  const QByteArray key = co_await std::move(keying);
  // Must come before the split below, which expects a whole nonce at the front and a tag at the
  // end.
  if (data.size() < kStoreSealOverhead) storeFormat("Damaged application data.");
  // Ties the file to its account: data copied in from another account's folder fails
  // authentication even if its key is copied along.
  const QByteArray associated = account.hash.toUtf8();
  auto opening = orvoInBackground([key, data, associated] {
    return orvoAesGcmOpen(key, data.left(kOrvoAesGcmNonceBytes), data.mid(kOrvoAesGcmNonceBytes), associated);
  });
  const QByteArray plain = co_await std::move(opening);
  account.check();
  const Json map = orvoJsonParseObject(plain, QStringLiteral("Unreadable saved application."));
  co_return OrvoApplicationBundle::fromMap(map);
}

QCoro::Task<void> storeSave(StoreAccount account, OrvoApplicationBundle bundle) {
  // Done before anything touches the disk, so an invalid bundle creates neither a folder nor a
  // key.
  const OrvoApplicationBundle normalised = storeNormalise(bundle);
  auto finding = storeDirectory(account);
  const QString directory = co_await std::move(finding);
  auto keying = storeKey(account, directory);
  const QByteArray key = co_await std::move(keying);
  const QByteArray plain = orvoJsonEncodeBytes(normalised.toMap());
  const QByteArray associated = account.hash.toUtf8();
  auto sealing = orvoInBackground([key, plain, associated] {
    // The key stays the same across saves, so each save needs a new nonce; repeating one under the
    // same key breaks AES-GCM. It is stored in front of the ciphertext, where storeLoad expects
    // it.
    const QByteArray nonce = orvoSecureRandomBytes(kOrvoAesGcmNonceBytes);
    return nonce + orvoAesGcmSeal(key, nonce, plain, associated);
  });
  const QByteArray sealed = co_await std::move(sealing);
  // Uses the cap that storeLoad reads with, so a file too large to load again is not written and
  // the earlier one remains.
  if (sealed.size() > kOrvoApplicationDataMaxBytes) storeFormat("Saved application is too large.");
  account.check();
  auto writing = storeAtomic(account, directory + QStringLiteral("/data"), sealed);
  co_await std::move(writing);
}

QCoro::Task<QString> storeExport(StoreAccount account, QByteArray bytes) {
  // Wraps the bytes in a bundle with an empty profile purely to run the reader's resume checks on
  // size and PDF header; the result is discarded. Bytes that fail throw before any folder is
  // created.
  const Json probe = OrvoApplicationBundle(OrvoApplicationProfile::empty(), bytes).toMap();
  (void)OrvoApplicationBundle::fromMap(probe);
  auto finding = storeDocuments(account);
  const QString documents = co_await std::move(finding);
  account.check();
  const QString folder = documents + QStringLiteral("/Jobs resumes/") + account.hash;
  auto making = orvoInBackground([folder] { orvoEnsurePrivateDirectory(folder); });
  co_await std::move(making);
  account.check();
  // The stamp gives each export its own name, so earlier exports are kept.
  const QString file = folder + QStringLiteral("/Resume-") + QString::number(OrvoClock::system().uniqueStampMicros()) +
                       QStringLiteral(".pdf");
  auto writing = storeAtomic(account, file, bytes);
  co_await std::move(writing);
  co_return QString(file);
}

// Deletes data and key together, so the next save starts with a new key. The folder is created
// first if it is absent, which lets removal succeed for an account that saved nothing. Exported
// PDFs lie elsewhere and stay.
QCoro::Task<void> storeRemove(StoreAccount account) {
  auto finding = storeDirectory(account);
  const QString directory = co_await std::move(finding);
  account.check();
  auto removing = orvoInBackground([directory] { return QDir(directory).removeRecursively(); });
  const bool removed = co_await std::move(removing);
  if (!removed) throw OrvoIoError(QStringLiteral("The saved application could not be deleted."), EIO);
  account.check();
}

// The digest is 64 hex characters whatever the user id holds, so slashes or dots in an id cannot
// alter the path.
QString storeHash(const QString& uid) {
  return QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

OrvoApplicationBundle::OrvoApplicationBundle(OrvoApplicationProfile profile, std::optional<QByteArray> resumePdf)
    : profile_(std::move(profile)), resumePdf_(std::move(resumePdf)) {
  // Gives the bundle its own buffer where the bytes were shared with the caller.
  if (resumePdf_) resumePdf_->detach();
}

// Requires exactly the two members; the size test together with both lookups rules out extra ones.
// A bundle without a resume must still carry resumePdf as null.
OrvoApplicationBundle OrvoApplicationBundle::fromMap(const Json& map) {
  if (!map.is_object() || map.size() != 2 || !map.contains("profile") || !map.contains("resumePdf") ||
      !map["profile"].is_object()) {
    storeFormat("Unreadable saved application.");
  }
  std::optional<QByteArray> pdf;
  const Json& resume = map["resumePdf"];
  if (!resume.is_null()) {
    if (!resume.is_string()) storeFormat("Invalid resume.");
    const std::string& text = resume.get_ref<const std::string&>();
    // The encoded length is tested first, so oversized text is never decoded.
    if (qint64(text.size()) > kOrvoResumeMaxBase64) storeFormat("Invalid resume.");
    // By default Qt ignores characters outside the Base64 alphabet; this option makes them an
    // error.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 5 || decoded.decoded.size() > kOrvoResumeMaxBytes ||
        !decoded.decoded.startsWith("%PDF-")) {
      storeFormat("Invalid resume.");
    }
    pdf = std::move(decoded.decoded);
  }
  return OrvoApplicationBundle(OrvoApplicationProfile::fromMap(map["profile"]), std::move(pdf));
}

Json OrvoApplicationBundle::toMap() const {
  Json map = Json::object();
  map["profile"] = profile_.toMap();
  map["resumePdf"] = resumePdf_ ? Json(resumePdf_->toBase64().toStdString()) : Json(nullptr);
  return map;
}

// hash_ is computed from uid_, and members initialise in declaration order, so uid_ has to be
// declared before hash_ in the class.
OrvoApplicationStore::OrvoApplicationStore(QString uid, std::function<bool()> isCurrent, Folders folders)
    : uid_(std::move(uid)), hash_(storeHash(uid_)), isCurrent_(std::move(isCurrent)), folders_(std::move(folders)) {}

OrvoApplicationStore::OrvoApplicationStore(const OrvoJobsService& service, Folders folders)
    : OrvoApplicationStore(service.uid, service.isCurrent, std::move(folders)) {}

// Runs the same account test as the operations, without queueing or touching the disk.
void OrvoApplicationStore::check() const { StoreAccount{uid_, hash_, isCurrent_, folders_}.check(); }

QCoro::Task<OrvoApplicationBundle> OrvoApplicationStore::load() const {
  const StoreAccount account{uid_, hash_, isCurrent_, folders_};
  return storeSerialized<OrvoApplicationBundle>(account, [account] { return storeLoad(account); });
}

QCoro::Task<void> OrvoApplicationStore::save(OrvoApplicationBundle bundle) const {
  const StoreAccount account{uid_, hash_, isCurrent_, folders_};
  // The bundle is moved into the closure when save is called, so the caller's later changes do not
  // affect a save still waiting in the queue.
  return storeSerialized<void>(account, [account, bundle = std::move(bundle)] { return storeSave(account, bundle); });
}

QCoro::Task<QString> OrvoApplicationStore::exportPdf(QByteArray bytes) const {
  const StoreAccount account{uid_, hash_, isCurrent_, folders_};
  return storeSerialized<QString>(account, [account, bytes = std::move(bytes)] { return storeExport(account, bytes); });
}

QCoro::Task<void> OrvoApplicationStore::remove() const {
  const StoreAccount account{uid_, hash_, isCurrent_, folders_};
  // Waits its turn like the others, so a save queued earlier finishes first and its files are
  // deleted as well.
  return storeSerialized<void>(account, [account] { return storeRemove(account); });
}
