/*
 * Serves the save, load and clear calls of the session channel against an asynchronous credential
 * store. An incoming call is queued with its result object, and one draining coroutine takes the
 * queue from the front, finishing a call before starting the next, so a load sent after a save
 * reads what that save left. The draining flag keeps a second drain from starting while the first
 * is suspended.
 */
#include "host/windows/session_vault.h"

#include <QtCore/QPointer>

#include "orvo_build_config.h"

namespace orvo::host {

using orvo::engine::EncodableValue;

namespace {
const QString kUserName = QStringLiteral("Tamberlo");
}

bool sessionVaultEmulatorMode() {
  // A variable that is set wins even when blank: set to spaces, it turns emulator mode off
  // although the build names hosts.
  const QString text = qEnvironmentVariableIsSet("ORVO_EMULATOR_HOSTS") ? qEnvironmentVariable("ORVO_EMULATOR_HOSTS")
                                                                        : QString::fromUtf8(orvo::build::kEmulatorHosts);
  return !text.trimmed().isEmpty();
}

QString sessionCredentialTarget(bool emulatorMode) {
  // A prefix no project id can give, so the two entries never meet.
  if (emulatorMode) return QStringLiteral("Tamberlo-emulator/session");
  return QStringLiteral("Tamberlo/") + QString::fromUtf8(orvo::build::kFirebaseProjectId) + QStringLiteral("/session");
}

QString sessionCredentialTarget() { return sessionCredentialTarget(sessionVaultEmulatorMode()); }

SessionVault::SessionVault(std::shared_ptr<CredentialBackend> backend, QString target)
    : backend_(std::move(backend)), target_(std::move(target)) {}

SessionVault::~SessionVault() = default;

void SessionVault::HandleSessionVaultCall(const orvo::engine::MethodCall& call,
                                          std::unique_ptr<orvo::engine::MethodResult> result) {
  queue_.push_back(Pending{call, std::move(result)});
  // A QCoro task starts at once and runs on after its returned handle is dropped, so nothing has
  // to hold it.
  if (!draining_) drain();
}

QCoro::Task<void> SessionVault::drain() {
  QPointer<SessionVault> self(this);
  draining_ = true;
  while (!queue_.empty()) {
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    co_await answer(std::move(next));
    // The vault can be destroyed while the store is answering. After that no member may be
    // touched, not even the draining flag.
    if (!self) co_return;
  }
  draining_ = false;
}

QCoro::Task<void> SessionVault::answer(Pending pending) {
  const std::string& method = pending.call.method;
  auto& result = *pending.result;
  // Copied before the first suspension, so the rest of the call works without the vault. The call
  // and its result live in the by-value parameter for the same reason.
  std::shared_ptr<CredentialBackend> backend = backend_;
  QString target = target_;
  if (method == "save") {
    const std::string* text = pending.call.arguments.asString();
    // The limit counts bytes, not characters: 2560 bytes are accepted, 2561 are refused.
    if (!text || text->empty() || text->size() > kMaxSessionBytes) {
      result.error("session-format", std::string("Invalid session data."));
      co_return;
    }
    QByteArray secret(text->data(), static_cast<qsizetype>(text->size()));
    CredentialStatus status = co_await backend->write(target, kUserName, secret);
    if (status == CredentialStatus::Ok) {
      result.success(EncodableValue());
    } else {
      result.error("session-vault", std::string("Windows could not save the session."));
    }
  } else if (method == "load") {
    CredentialRead read = co_await backend->read(target);
    const auto* bytes = reinterpret_cast<const uint8_t*>(read.secret.constData());
    if (read.status == CredentialStatus::NotFound) {
      // Having no saved session is a normal answer, an empty value rather than an error.
      result.success(EncodableValue());
    } else if (read.status == CredentialStatus::Ok &&
               orvo::engine::isValidUtf8(bytes, static_cast<std::size_t>(read.secret.size()))) {
      // A blob that is not text could not cross the channel as a string: it counts as unreadable.
      result.success(EncodableValue(read.secret.toStdString()));
    } else {
      result.error("session-vault", std::string("Windows could not read the saved session."));
    }
  } else if (method == "clear") {
    CredentialStatus status = co_await backend->remove(target);
    // Just Failed is an error; clearing when nothing is stored succeeds.
    if (status == CredentialStatus::Failed) {
      result.error("session-vault", std::string("Windows could not clear the session."));
    } else {
      result.success(EncodableValue());
    }
  } else {
    result.notImplemented();
  }
}

}  // namespace orvo::host
