/*
 * Starts a separate dbus-daemon, reads its address from standard output and opens two connections
 * to it. One serves this object as the settings portal and the other is for the client, so calls
 * and signals really cross a bus. setValue fills the table that Read answers from.
 */
#include "tests/support/orvo_test_portal.h"

#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>

namespace orvo::test {

namespace {
// Qt keeps D-Bus connections by name for the whole process, so each fixture takes its own number.
int nextBus = 0;
QString keyOf(const QString& group, const QString& key) { return group + QLatin1Char('/') + key; }
}  // namespace

FakeSettingsPortal::FakeSettingsPortal() : daemon_(std::make_unique<QProcess>()) {
  const int n = nextBus++;
  serverName_ = QStringLiteral("orvo-test-portal-%1").arg(n);
  clientName_ = QStringLiteral("orvo-test-client-%1").arg(n);
  daemon_->setProgram(QStringLiteral("/usr/bin/dbus-daemon"));
  daemon_->setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  daemon_->start();
  if (!daemon_->waitForStarted(5000)) return;
  // Waits for a whole line, and gives up when five seconds pass without output; the address then
  // stays empty and isRunning() answers false.
  while (!daemon_->canReadLine() && daemon_->waitForReadyRead(5000)) {
  }
  address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
  if (address_.isEmpty()) return;
  QDBusConnection server = QDBusConnection::connectToBus(address_, serverName_);
  server.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
  server.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
  QDBusConnection::connectToBus(address_, clientName_);
}

FakeSettingsPortal::~FakeSettingsPortal() {
  QDBusConnection::disconnectFromBus(clientName_);
  QDBusConnection::disconnectFromBus(serverName_);
  if (daemon_->state() != QProcess::NotRunning) {
    daemon_->terminate();
    // Asked to end first, the daemon is killed if it is still there after three seconds.
    if (!daemon_->waitForFinished(3000)) daemon_->kill();
    daemon_->waitForFinished(3000);
  }
}

bool FakeSettingsPortal::isRunning() const {
  return !address_.isEmpty() && QDBusConnection(serverName_).isConnected() && clientBus().isConnected();
}

QDBusConnection FakeSettingsPortal::clientBus() const { return QDBusConnection(clientName_); }

void FakeSettingsPortal::setValue(const QString& group, const QString& key, const QVariant& value, bool announce) {
  values_.insert(keyOf(group, key), value);
  // The value is stored before the signal goes out, so a client that reads in response gets the
  // new one.
  if (announce) Q_EMIT SettingChanged(group, key, QDBusVariant(value));
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key) {
  // Reads of keys that are not there count too.
  ++reads_;
  const auto it = values_.constFind(keyOf(group, key));
  if (it == values_.constEnd()) {
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
    return {};
  }
  return QDBusVariant(QVariant::fromValue(QDBusVariant(*it)));
}

}  // namespace orvo::test
