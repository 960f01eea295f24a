// The credential in the desktop's Secret Service through QtKeychain. When no Secret Service answers,
// the credential lives in memory for this run only; it is never written to a plain file.
#pragma once

#include <memory>
#include <optional>

#include <qt6keychain/keychain.h>

#include "host/windows/credential_backend.h"

namespace orvo::host {

// What the backend asks of the Secret Service; the desktop's goes through QtKeychain and D-Bus,
// tests script it.
class SecretServiceClient {
 public:
  // Whether the service holds the target's entry: a locked one cannot be read or removed.
  enum class EntryState { None, Unlocked, Locked, Unknown };
  struct Reply {
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data;  // a read's secret
  };

  virtual ~SecretServiceClient() = default;
  // Whether a Secret Service is there or can be started.
  virtual bool answers() = 0;
  virtual QCoro::Task<Reply> write(QString target, QByteArray secret) = 0;
  virtual QCoro::Task<Reply> read(QString target) = 0;
  virtual QCoro::Task<Reply> remove(QString target) = 0;
  virtual QCoro::Task<EntryState> entryState(QString target) = 0;
};

std::shared_ptr<SecretServiceClient> makeDesktopSecretService();

class KeychainCredentialBackend : public CredentialBackend {
 public:
  explicit KeychainCredentialBackend(std::shared_ptr<SecretServiceClient> service = makeDesktopSecretService());
  ~KeychainCredentialBackend() override;

  QCoro::Task<CredentialStatus> write(QString target, QString user, QByteArray secret) override;
  QCoro::Task<CredentialRead> read(QString target) override;
  QCoro::Task<CredentialStatus> remove(QString target) override;

  // Asks the session bus once whether a Secret Service is there or can be started.
  static bool secretServiceAnswers();

 private:
  bool useSecretService();
  void noteError(QKeychain::Error error);
  void reportNoSecretService();

  std::shared_ptr<SecretServiceClient> service_;
  std::optional<bool> secretService_;
  bool reported_ = false;
  MemoryCredentialBackend memory_;
};

}  // namespace orvo::host
