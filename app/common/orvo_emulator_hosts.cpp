/*
 * Reads the emulator setting into up to three loopback addresses, and answers the backend's
 * project, base addresses and plain-http origins from it or from the build's constants. Each
 * accessor parses the setting anew through current(), so no state is shared between calls. The
 * accessors for addresses branch on `enabled`, not on usable(): a refused setting therefore yields
 * empty values and never falls back to the build's backend.
 */
#include "app/common/orvo_emulator_hosts.h"

#include <QtCore/QRegularExpression>

#include "app/common/orvo_network.h"
#include "app/common/orvo_text.h"
#include "orvo_build_config.h"

namespace {

const QString kRefused = QStringLiteral(
    "Invalid ORVO_EMULATOR_HOSTS: name identity, firestore or storage as 127.0.0.1:port or [::1]:port, "
    "separated by commas.");

// "127.0.0.1:9099" or "[::1]:9099" as an http address; anything else is refused.
QUrl loopbackAddress(const QString& hostPort) {
  // Only the two literal addresses match, so "localhost:9099" is refused although it usually names
  // the same machine.
  static const QRegularExpression pattern(QStringLiteral("^(127\\.0\\.0\\.1|\\[::1\\]):([0-9]{1,5})$"));
  const QRegularExpressionMatch match = pattern.match(hostPort);
  if (!match.hasMatch()) return {};
  const int port = match.captured(2).toInt();
  if (port < 1 || port > 65535) return {};
  QUrl url(QStringLiteral("http://") + hostPort);
  if (!url.isValid() || !orvoIsLoopbackHost(url.host()) || url.port() != port) return {};
  return url;
}

}  // namespace

OrvoEmulatorHosts OrvoEmulatorHosts::parse(const QString& text) {
  OrvoEmulatorHosts hosts;
  const QString value = orvoTrim(text);
  if (value.isEmpty()) return hosts;
  hosts.enabled = true;
  // Empty parts are kept by split(), so a trailing comma produces an entry without a name and the
  // whole value is refused.
  for (const QString& rawEntry : value.split(u',')) {
    const QString entry = orvoTrim(rawEntry);
    const qsizetype equals = entry.indexOf(u'=');
    const QString name = orvoTrim(entry.left(equals));
    // Without "=" the index is -1 and left() returns the whole entry, so a bare "identity" does
    // find its slot; the empty address is what refuses it.
    const QUrl address = equals < 0 ? QUrl() : loopbackAddress(orvoTrim(entry.mid(equals + 1)));
    QUrl* slot = name == QLatin1String("identity")    ? &hosts.identity
                 : name == QLatin1String("firestore") ? &hosts.documentStore
                 : name == QLatin1String("storage")   ? &hosts.storage
                                                      : nullptr;
    // Refuses an unknown name, a bad address, and a service named twice.
    if (!slot || address.isEmpty() || !slot->isEmpty()) {
      hosts.error = kRefused;
      break;
    }
    *slot = address;
  }
  // All or nothing: entries accepted before the bad one are cleared too, so no caller can use half
  // of a refused setting.
  if (!hosts.error.isEmpty()) hosts.identity = hosts.documentStore = hosts.storage = QUrl();
  return hosts;
}

OrvoEmulatorHosts OrvoEmulatorHosts::current() {
  // Presence is tested, not content: a variable set to blanks switches the mode off even when the
  // build names hosts.
  if (qEnvironmentVariableIsSet("ORVO_EMULATOR_HOSTS")) return parse(qEnvironmentVariable("ORVO_EMULATOR_HOSTS"));
  return parse(QString::fromUtf8(orvo::build::kEmulatorHosts));
}

QStringList OrvoEmulatorHosts::originOf(const QUrl& emulated) {
  if (emulated.isEmpty()) return {};
  // For an IPv6 address the authority keeps its brackets, as in "[::1]:9199".
  return {emulated.authority()};
}

QStringList OrvoEmulatorHosts::origins() const {
  if (!usable()) return {};
  return originOf(identity) + originOf(documentStore) + originOf(storage);
}

QString orvoBackendProjectId() {
  const OrvoEmulatorHosts hosts = OrvoEmulatorHosts::current();
  if (hosts.enabled) return hosts.usable() ? QString::fromLatin1(OrvoEmulatorHosts::kProjectId) : QString();
  return QString::fromUtf8(orvo::build::kFirebaseProjectId).trimmed();
}

QUrl orvoDocumentStoreBase() {
  const OrvoEmulatorHosts hosts = OrvoEmulatorHosts::current();
  // A store that the setting leaves out gives an empty address here, even though the mode is on
  // for other services.
  if (hosts.enabled) return hosts.documentStore;
  return QUrl(QString::fromUtf8(orvo::build::kFirestoreBaseUrl).trimmed(), QUrl::StrictMode);
}

QUrl orvoStorageBase() {
  const OrvoEmulatorHosts hosts = OrvoEmulatorHosts::current();
  if (hosts.enabled) return hosts.storage;
  return QUrl(QString::fromUtf8(orvo::build::kStorageBaseUrl), QUrl::StrictMode);
}

QUrl orvoDocumentsRoot() {
  QUrl root = orvoDocumentStoreBase();
  const QString project = orvoBackendProjectId();
  if (root.isEmpty() || !root.isValid() || project.isEmpty()) return {};
  QString path = root.path();
  while (path.endsWith(u'/')) path.chop(1);
  root.setPath(path + QStringLiteral("/v1/projects/") + project + QStringLiteral("/databases/(default)/documents"));
  return root;
}

QStringList orvoDocumentStorePlainHttpOrigins() {
  const OrvoEmulatorHosts hosts = OrvoEmulatorHosts::current();
  return hosts.usable() ? OrvoEmulatorHosts::originOf(hosts.documentStore) : QStringList();
}
