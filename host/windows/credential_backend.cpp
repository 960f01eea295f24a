/*
 * Holds secrets in a hash keyed by target, so a second write for a target replaces the first;
 * nothing here suspends, and each coroutine finishes with its answer at once.
 */
#include "host/windows/credential_backend.h"

namespace orvo::host {

QCoro::Task<CredentialStatus> MemoryCredentialBackend::write(QString target, QString, QByteArray secret) {
  secrets_.insert(target, secret);
  co_return CredentialStatus::Ok;
}

QCoro::Task<CredentialRead> MemoryCredentialBackend::read(QString target) {
  auto it = secrets_.constFind(target);
  if (it == secrets_.constEnd()) co_return CredentialRead{CredentialStatus::NotFound, {}};
  co_return CredentialRead{CredentialStatus::Ok, it.value()};
}

// A second removal finds no entry and gives NotFound.
QCoro::Task<CredentialStatus> MemoryCredentialBackend::remove(QString target) {
  co_return secrets_.remove(target) ? CredentialStatus::Ok : CredentialStatus::NotFound;
}

}  // namespace orvo::host
