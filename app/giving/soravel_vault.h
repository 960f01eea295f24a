// The gift history vault: one account's giving document (its gifts and provider grant) encrypted
// on the device, under HOME + "/.local/share/orvo/soravel" whatever the XDG variables say.
//
// Files: "device.key" (32 random bytes shared by every account of the device, made once, never
// replaced) and "<sha256 hex of the uid>.json", the envelope {"v":1,"nonce","cipher","mac"} of
// AES-256-GCM with "soravel-v1:" + uid as associated data, so a file opens only for its owner.
// The folder is made 0700 and every file created 0600 without following links; the envelope goes
// through "<history>.cipher.tmp" and a rename, so a failed write leaves the previous file whole.
//
// read() and write() of one vault run one after another in call order; a failure never stops
// the ones queued behind it. Each checks that its owner is the signed-in account at its start,
// after the key, after the cipher and (write) before the rename. UI thread only.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"

class OrvoSerialQueue;

inline constexpr qint64 kSoravelPlainMaxBytes = 3145728;  // 3 MiB of document
// 3 MiB of plain text is 4 MiB of Base64, plus the envelope's own members.
inline constexpr qint64 kSoravelEnvelopeMaxBytes = 4194304 + 1024;
inline constexpr int kSoravelOwnerMaxLength = 128;

class SoravelVault {
 public:
  using CurrentUid = std::function<std::optional<QString>()>;

  // The vault of this device. Fails with OrvoStateError "Local storage unavailable" when HOME is
  // unset, empty or not absolute; touches no file.
  static std::shared_ptr<SoravelVault> device(CurrentUid currentUid);
  // A vault in another folder (benchmarks).
  SoravelVault(QString directory, CurrentUid currentUid);
  ~SoravelVault();
  SoravelVault(const SoravelVault&) = delete;
  SoravelVault& operator=(const SoravelVault&) = delete;

  const QString& directory() const { return directory_; }
  // The history file of an owner (which need not exist).
  QString historyPath(const QString& owner) const;

  // The owner's document, or none when the owner has no history yet.
  QCoro::Task<std::optional<OrvoJson>> read(QString owner);
  // Replaces the owner's history with the encrypted document (a JSON object).
  QCoro::Task<void> write(QString owner, OrvoJson document);

  struct State;

 private:
  QString directory_;
  std::shared_ptr<State> state_;
};
