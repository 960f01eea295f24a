// The client of the Helix cloud vault: the account's Helix-protected cloud copies of phone files.
// Every vault operation is one Helix operation of the signed-in account; storage allowance comes
// from the cloud function reserveOsUpload as the same account. Refusals are state errors whose one
// sentence the screens show as it stands.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/helix/orvo_helix_client.h"

class OrvoAuthController;
class OrvoClock;
class OrvoPreferences;

// Most pages one listing reads before it gives up (a backend that never ends its cursor chain).
inline constexpr int kOrvoHelixVaultMaxPages = 1000;
inline constexpr qint64 kOrvoHelixImportMaxBytes = 67108864;  // 64 MiB
inline constexpr qint64 kOrvoHelixImportChunkBytes = 1048576;  // 1 MiB

// "<st_dev>:<st_ino>" of the file at the path (the link itself when it is one); none when it
// cannot be read. Stable for one file, different for a replacement or another volume.
std::optional<QString> orvoHelixFileIdentity(const QString& path);

// What a vault is made of besides its client; empty parts take the defaults.
struct OrvoHelixVaultParts {
  // A cloud function called as the client's account: (name, payload) -> its result. Empty: the
  // client's own callFunction.
  std::function<QCoro::Task<nlohmann::ordered_json>(QString, nlohmann::ordered_json)> caller;
  std::function<std::optional<QString>(const QString&)> identity;  // empty: orvoHelixFileIdentity
  OrvoPreferences* preferences = nullptr;                          // null: the process-wide store
};

// One vault import in progress, made by OrvoHelixVault::begin. Copies are the same import: a
// server reply merged into one is seen through every copy. The content read is never changed.
class OrvoHelixImport {
 public:
  const QString& file() const;          // the resolved path that was read
  const QString& name() const;          // its last segment
  const QString& sha256() const;        // lowercase hex of the content
  const QByteArray& content() const;
  qint64 bytes() const { return content().size(); }
  qint64 chunkCount() const;
  const OrvoHelixTarget& target() const;  // {"cloud", cloud id}
  // The server's state of the import ("phase", "layers", "received", "keyCard", "place", ...).
  const nlohmann::ordered_json& state() const;
  // Lays a reply over the state key by key.
  void merge(const nlohmann::ordered_json& reply);
  // The file times (microseconds) and identity of the import's first run, and its record.
  qint64 modified() const;
  qint64 changed() const;
  const std::optional<QString>& identity() const;
  const QString& recordKey() const;
  const QString& selectedPath() const;

 private:
  friend class OrvoHelixVault;
  struct Data;
  explicit OrvoHelixImport(std::shared_ptr<Data> data);
  std::shared_ptr<Data> d_;
};

class OrvoHelixVault {
 public:
  using Parts = OrvoHelixVaultParts;
  using Caller = decltype(Parts::caller);
  using Identity = decltype(Parts::identity);

  // The vault of the signed-in account, or the state error "Sign in to use Helix.". Sends nothing.
  static OrvoHelixVault auth(OrvoAuthController* controller, OrvoClock* clock = nullptr, Parts parts = {});
  OrvoHelixVault(OrvoHelixClient client, Parts parts);

  const OrvoHelixClient& client() const { return client_; }
  std::optional<QString> identity(const QString& path) const { return identity_(path); }

  // The vaultProfile reply ("setup": true once the questions and password exist).
  QCoro::Task<nlohmann::ordered_json> profile() const;
  QCoro::Task<void> setup(QString password, QStringList answers) const;
  // Every vault file entry of every page, in order. Entries without a usable "id" are left out.
  QCoro::Task<QList<nlohmann::ordered_json>> files() const;
  // Cancels the entry's unfinished import and forgets this account's local records of its id.
  QCoro::Task<void> cancel(nlohmann::ordered_json entry) const;
  // Saves the unlocked plain bytes of a ready entry into the folder; the saved file's path.
  QCoro::Task<QString> savePhoneCopy(nlohmann::ordered_json entry, QString folder, QByteArray plain) const;
  // reserveOsUpload with the payload, the account checked before and after.
  QCoro::Task<nlohmann::ordered_json> reserveThroughAccount(nlohmann::ordered_json payload) const;

  // The resumable import. Every refusal is a state error with its one sentence; failures of the
  // cloud calls and of the preference store pass through as they are. The phone file is never
  // touched by begin or upload.
  //
  // Starts or resumes the import of the file as selected: reads and hashes it (on a worker), keeps
  // the record "helix.import.<uid>.<sha256 of the resolved path>" before anything is sent, asks the
  // server where the import stands, reserves storage when needed and begins it. `policy` is
  // {"layers": [...], "place": {...}} as the dialog holds it; `pending` is the unfinished vault
  // entry being resumed.
  QCoro::Task<OrvoHelixImport> begin(QString file, nlohmann::ordered_json policy,
                                     std::optional<nlohmann::ordered_json> pending = std::nullopt) const;
  // vaultResume for the import, merged into its state; the reply.
  QCoro::Task<nlohmann::ordered_json> resume(OrvoHelixImport import) const;
  // Sends the chunks the server lacks, one at a time, reporting (i + 1) / count after each chunk
  // (also the skipped ones), then finishes; the final ready reply. The record goes once ready.
  QCoro::Task<nlohmann::ordered_json> upload(OrvoHelixImport import, bool cardRecorded,
                                             std::function<void(double)> progress = {}) const;
  // vaultFinish for the state's id; the ready reply, or "Cloud protection is not confirmed yet.".
  QCoro::Task<nlohmann::ordered_json> finishPending(nlohmann::ordered_json state, bool cardRecorded) const;
  // Deletes the phone file only when both the given reply and a fresh vaultConfirm say ready for
  // the import's id and digest and the file at the selected path is provably the one uploaded,
  // tested again after it was moved aside (never over anything that appears meanwhile).
  QCoro::Task<void> deletePhoneCopy(OrvoHelixImport import, nlohmann::ordered_json ready) const;

  // {"layers": sorted integers[, "place": {"name", "latitude", "longitude", "radius"} with layer 2]}.
  static nlohmann::ordered_json normalisedPolicy(const nlohmann::ordered_json& policy);
  // Lowercase hex SHA-256 of the compact JSON of the normalised policy.
  static QString policyFingerprint(const nlohmann::ordered_json& policy);
  // The record key of a resolved path for this vault's account.
  QString recordKey(const QString& resolvedPath) const;

  // {"kind": "cloud", "id": "profile"}: the target of account-wide operations.
  static OrvoHelixTarget profileTarget();
  // True when the text may name a vault file: 1 to 128 of A-Z a-z 0-9 _ -.
  static bool isVaultId(const QString& id);

 private:
  OrvoPreferences& preferences() const;
  QCoro::Task<OrvoHelixImport> beginOnce(QString file, nlohmann::ordered_json policy,
                                         std::optional<nlohmann::ordered_json> pending, bool mayRestart) const;
  // A usable storage reservation for the record's import (at most two tries); the record is
  // updated and persisted before every storage request.
  QCoro::Task<QString> reserve(OrvoHelixTarget target, nlohmann::ordered_json& record, QString key,
                               std::optional<QString> proposedKey) const;
  QCoro::Task<void> persist(QString key, nlohmann::ordered_json record) const;
  QCoro::Task<void> forget(QString key) const;

  OrvoHelixClient client_;
  Caller caller_;
  Identity identity_;
  OrvoPreferences* preferences_ = nullptr;
};
