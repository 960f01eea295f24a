#include "host/windows/keychain_credential_backend.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusReply>
#include <chrono>
#include <cstdio>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace orvo::host {
namespace {

const char kSecretService[] = "org.freedesktop.secrets";

// The target alone names the credential, as in the desktop's credential store: it is the service,
// under one fixed key, so a read or a removal finds whatever was written for the target.
const QString kKey = QStringLiteral("Tamberlo");

template <typename Job>
Job* makeJob(const QString& target) {
  auto* job = new Job(target);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(kKey);
  return job;
}

constexpr std::chrono::milliseconds kJobTimeout{30000};

}  // namespace

KeychainCredentialBackend::KeychainCredentialBackend() = default;
KeychainCredentialBackend::~KeychainCredentialBackend() = default;

bool KeychainCredentialBackend::secretServiceAnswers() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString name = QString::fromLatin1(kSecretService);
  QDBusReply<bool> registered = bus.interface()->isServiceRegistered(name);
  if (registered.isValid() && registered.value()) return true;
  QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(name);
}

bool KeychainCredentialBackend::useSecretService() {
  if (!secretService_) {
    secretService_ = secretServiceAnswers();
    if (!*secretService_) reportNoSecretService();
  }
  return *secretService_;
}

void KeychainCredentialBackend::reportNoSecretService() {
  secretService_ = false;
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "orvodesk: no Secret Service answered; the session is kept in memory for this run only\n");
}

QCoro::Task<QKeychain::Error> KeychainCredentialBackend::run(QKeychain::Job* job) {
  job->start();
  // A store that never answers must not hold the channel's queue for ever.
  std::optional<QKeychain::Job*> finished = co_await qCoro(job, &QKeychain::Job::finished, kJobTimeout);
  if (!finished) co_return QKeychain::OtherError;
  QKeychain::Error error = job->error();
  if (error == QKeychain::NoBackendAvailable) reportNoSecretService();
  co_return error;
}

QCoro::Task<CredentialStatus> KeychainCredentialBackend::write(QString target, QString user, QByteArray secret) {
  if (useSecretService()) {
    auto* job = makeJob<QKeychain::WritePasswordJob>(target);
    job->setBinaryData(secret);
    QKeychain::Error error = co_await run(job);
    if (error == QKeychain::NoError) co_return CredentialStatus::Ok;
    if (error != QKeychain::NoBackendAvailable) co_return CredentialStatus::Failed;
  }
  co_return co_await memory_.write(target, user, secret);
}

QCoro::Task<CredentialRead> KeychainCredentialBackend::read(QString target) {
  if (useSecretService()) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(target);
    QKeychain::Error error = co_await run(job);
    if (error == QKeychain::NoError) co_return CredentialRead{CredentialStatus::Ok, job->binaryData()};
    if (error == QKeychain::EntryNotFound) co_return CredentialRead{CredentialStatus::NotFound, {}};
    if (error != QKeychain::NoBackendAvailable) co_return CredentialRead{CredentialStatus::Failed, {}};
  }
  co_return co_await memory_.read(target);
}

QCoro::Task<CredentialStatus> KeychainCredentialBackend::remove(QString target) {
  if (useSecretService()) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>(target);
    QKeychain::Error error = co_await run(job);
    if (error == QKeychain::NoError) co_return CredentialStatus::Ok;
    if (error == QKeychain::EntryNotFound) co_return CredentialStatus::NotFound;
    if (error != QKeychain::NoBackendAvailable) co_return CredentialStatus::Failed;
  }
  co_return co_await memory_.remove(target);
}

}  // namespace orvo::host
