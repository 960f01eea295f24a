/*
 * Keeps a credential in the Secret Service while one answers, and in memory from the moment none
 * does. Each call first passes through useSecretService, whose answer is found once and kept; a
 * reply of NoBackendAvailable turns it to false, and that same call then falls through to memory.
 * Other errors end the call without touching memory. DesktopSecretService does the real work:
 * QtKeychain jobs for the secret itself, and a direct D-Bus search to tell whether an entry is
 * locked.
 */
#include "host/windows/keychain_credential_backend.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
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

// Applies to each wait on its own, so a removal, which runs a job and then a search, may take up
// to 60 seconds.
constexpr std::chrono::milliseconds kJobTimeout{30000};

template <typename Job>
Job* makeJob(const QString& target) {
  auto* job = new Job(target);
  // The finished job deletes itself through deleteLater, so its error and data must be read before
  // control goes back to the event loop.
  job->setAutoDelete(true);
  // QtKeychain's fallback would store the secret as plain text when no keyring is found; with it
  // off, the job fails instead.
  job->setInsecureFallback(false);
  job->setKey(kKey);
  return job;
}

class DesktopSecretService : public SecretServiceClient {
 public:
  bool answers() override { return KeychainCredentialBackend::secretServiceAnswers(); }

  QCoro::Task<Reply> write(QString target, QByteArray secret) override {
    auto* job = makeJob<QKeychain::WritePasswordJob>(target);
    job->setBinaryData(secret);
    co_return Reply{co_await run(job), {}};
  }

  QCoro::Task<Reply> read(QString target) override {
    auto* job = makeJob<QKeychain::ReadPasswordJob>(target);
    const QKeychain::Error error = co_await run(job);
    // The job's data is touched only on success: after a timeout the job may still be running.
    co_return Reply{error, error == QKeychain::NoError ? job->binaryData() : QByteArray()};
  }

  QCoro::Task<Reply> remove(QString target) override {
    co_return Reply{co_await run(makeJob<QKeychain::DeletePasswordJob>(target)), {}};
  }

  QCoro::Task<EntryState> entryState(QString target) override {
    // The attributes QtKeychain stores the entry under; a search sees locked items too, without
    // asking the user to unlock anything.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage search = QDBusMessage::createMethodCall(
        QString::fromLatin1(kSecretService), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    const QMap<QString, QString> attributes{{QStringLiteral("user"), kKey}, {QStringLiteral("server"), target}};
    // QtDBus can marshal this map only because its type was registered above.
    search << QVariant::fromValue(attributes);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(search));
    const auto finished = co_await qCoro(watcher, &QDBusPendingCallWatcher::finished, kJobTimeout);
    // Deletion waits for the event loop, so the watcher can still be read below.
    watcher->deleteLater();
    if (!finished) co_return EntryState::Unknown;
    QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *watcher;
    if (reply.isError()) co_return EntryState::Unknown;
    // SearchItems returns unlocked paths first and locked ones second. One locked match is enough
    // for Locked, even beside an unlocked one.
    if (!reply.argumentAt<1>().isEmpty()) co_return EntryState::Locked;
    co_return reply.argumentAt<0>().isEmpty() ? EntryState::None : EntryState::Unlocked;
  }

 private:
  static QCoro::Task<QKeychain::Error> run(QKeychain::Job* job) {
    job->start();
    // A store that never answers must not hold the channel's queue for ever.
    const std::optional<QKeychain::Job*> finished = co_await qCoro(job, &QKeychain::Job::finished, kJobTimeout);
    // Counts as a failure of the store, not as a missing one, so the backend answers Failed and
    // does not switch to memory.
    if (!finished) co_return QKeychain::OtherError;
    co_return job->error();
  }
};

}  // namespace

std::shared_ptr<SecretServiceClient> makeDesktopSecretService() { return std::make_shared<DesktopSecretService>(); }

KeychainCredentialBackend::KeychainCredentialBackend(std::shared_ptr<SecretServiceClient> service)
    : service_(std::move(service)) {}
KeychainCredentialBackend::~KeychainCredentialBackend() = default;

bool KeychainCredentialBackend::secretServiceAnswers() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString name = QString::fromLatin1(kSecretService);
  QDBusReply<bool> registered = bus.interface()->isServiceRegistered(name);
  // A running service is enough; failing that, one the bus can start on first use counts too.
  if (registered.isValid() && registered.value()) return true;
  QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(name);
}

// An empty secretService_ means not asked yet. Once false it stays false for the life of the
// object, so later calls go straight to memory.
bool KeychainCredentialBackend::useSecretService() {
  if (!secretService_) {
    secretService_ = service_ && service_->answers();
    if (!*secretService_) reportNoSecretService();
  }
  return *secretService_;
}

void KeychainCredentialBackend::noteError(QKeychain::Error error) {
  if (error == QKeychain::NoBackendAvailable) reportNoSecretService();
}

// Reached from the first check or from a later NoBackendAvailable; reported_ keeps the message to
// one line per backend object.
void KeychainCredentialBackend::reportNoSecretService() {
  secretService_ = false;
  if (reported_) return;
  reported_ = true;
  std::fprintf(stderr, "orvodesk: no Secret Service answered; the session is kept in memory for this run only\n");
}

// After the service was tried, only NoBackendAvailable reaches the last line: an AccessDenied,
// say, gives Failed and the secret is not kept in memory.
QCoro::Task<CredentialStatus> KeychainCredentialBackend::write(QString target, QString user, QByteArray secret) {
  if (useSecretService()) {
    const SecretServiceClient::Reply reply = co_await service_->write(target, secret);
    noteError(reply.error);
    if (reply.error == QKeychain::NoError) co_return CredentialStatus::Ok;
    if (reply.error != QKeychain::NoBackendAvailable) co_return CredentialStatus::Failed;
  }
  co_return co_await memory_.write(target, user, secret);
}

QCoro::Task<CredentialRead> KeychainCredentialBackend::read(QString target) {
  if (useSecretService()) {
    const SecretServiceClient::Reply reply = co_await service_->read(target);
    noteError(reply.error);
    if (reply.error == QKeychain::NoError) co_return CredentialRead{CredentialStatus::Ok, reply.data};
    if (reply.error == QKeychain::EntryNotFound) {
      // A locked keyring hides its entries from a lookup: the session is there but cannot be read.
      const auto state = co_await service_->entryState(target);
      // Unknown, from a timeout or a bus error, reads as NotFound: only a proven lock turns the
      // answer into Failed.
      co_return CredentialRead{state == SecretServiceClient::EntryState::Locked ? CredentialStatus::Failed
                                                                                 : CredentialStatus::NotFound,
                               {}};
    }
    if (reply.error != QKeychain::NoBackendAvailable) co_return CredentialRead{CredentialStatus::Failed, {}};
  }
  co_return co_await memory_.read(target);
}

QCoro::Task<CredentialStatus> KeychainCredentialBackend::remove(QString target) {
  if (useSecretService()) {
    const SecretServiceClient::Reply reply = co_await service_->remove(target);
    noteError(reply.error);
    if (reply.error == QKeychain::NoError || reply.error == QKeychain::EntryNotFound) {
      // A removal that left the entry in place (a locked keyring skips it) did not clear the session.
      const auto state = co_await service_->entryState(target);
      // Checked after NoError and EntryNotFound alike. With Unknown the service's own reply
      // decides: NoError gives Ok, EntryNotFound gives NotFound.
      if (state == SecretServiceClient::EntryState::Locked || state == SecretServiceClient::EntryState::Unlocked) {
        co_return CredentialStatus::Failed;
      }
      co_return reply.error == QKeychain::NoError ? CredentialStatus::Ok : CredentialStatus::NotFound;
    }
    if (reply.error != QKeychain::NoBackendAvailable) co_return CredentialStatus::Failed;
  }
  co_return co_await memory_.remove(target);
}

}  // namespace orvo::host
