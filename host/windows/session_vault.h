// The `orvo/session_vault` channel: keeps the app's session text as the one credential of the user.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <deque>
#include <memory>

#include "engine/method_channel.h"
#include "host/windows/credential_backend.h"

namespace orvo::host {

inline constexpr std::size_t kMaxSessionBytes = 2560;

// "Tamberlo/" + the backend project id + "/session"; in the explicit emulator mode an entry of its
// own, so a real account's session is never handed to the local backend, nor an emulator session
// stored where the real one lives.
QString sessionCredentialTarget();
QString sessionCredentialTarget(bool emulatorMode);
// True when the process runs in the explicit emulator mode: ORVO_EMULATOR_HOSTS (the environment's,
// else the build's) is not blank, as the app decides it.
bool sessionVaultEmulatorMode();

class SessionVault : public QObject {
  Q_OBJECT
 public:
  SessionVault(std::shared_ptr<CredentialBackend> backend, QString target);
  ~SessionVault() override;

  // Answers one call. The store answers asynchronously, so calls wait in a queue and are answered one
  // at a time, in arrival order.
  void HandleSessionVaultCall(const orvo::engine::MethodCall& call,
                              std::unique_ptr<orvo::engine::MethodResult> result);

 private:
  struct Pending {
    orvo::engine::MethodCall call;
    std::unique_ptr<orvo::engine::MethodResult> result;
  };
  QCoro::Task<void> drain();
  QCoro::Task<void> answer(Pending pending);

  std::shared_ptr<CredentialBackend> backend_;
  QString target_;
  std::deque<Pending> queue_;
  bool draining_ = false;
};

}  // namespace orvo::host
