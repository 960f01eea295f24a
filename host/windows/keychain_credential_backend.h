// The credential in the desktop's Secret Service through QtKeychain. When no Secret Service answers,
// the credential lives in memory for this run only; it is never written to a plain file.
#pragma once

#include <memory>
#include <optional>

#include <qt6keychain/keychain.h>

#include "host/windows/credential_backend.h"

namespace orvo::host {

class KeychainCredentialBackend : public CredentialBackend {
 public:
  KeychainCredentialBackend();
  ~KeychainCredentialBackend() override;

  QCoro::Task<CredentialStatus> write(QString target, QString user, QByteArray secret) override;
  QCoro::Task<CredentialRead> read(QString target) override;
  QCoro::Task<CredentialStatus> remove(QString target) override;

  // Asks the session bus once whether a Secret Service is there or can be started.
  static bool secretServiceAnswers();

 private:
  bool useSecretService();
  void reportNoSecretService();
  QCoro::Task<QKeychain::Error> run(QKeychain::Job* job);

  std::optional<bool> secretService_;
  bool reported_ = false;
  MemoryCredentialBackend memory_;
};

}  // namespace orvo::host
