// The explicit emulator mode: ORVO_EMULATOR_HOSTS names local stand-ins for the identity service,
// the document store and the object storage, as "identity=127.0.0.1:9099,firestore=127.0.0.1:8080,
// storage=[::1]:9199" (any of the three). The environment's value wins over the build's. Only in
// this mode, and only to the hosts it names, do those services' requests go over plain http; every
// named host must be 127.0.0.1 or ::1 with a port. The mode is on whenever the value is not blank,
// even when it is refused: such a run then fails at start with the refusal instead of quietly
// reaching the real backend.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

struct OrvoEmulatorHosts {
  bool enabled = false;
  // Why the value was refused; empty when it was accepted.
  QString error;
  // "http://host:port" of each service named, else empty.
  QUrl identity;
  QUrl documentStore;
  QUrl storage;

  // The project the local emulators serve.
  static constexpr const char* kProjectId = "demo-orvo";
  // The number the identity emulator names its project by in refreshed tokens.
  static constexpr const char* kProjectNumber = "12345";

  static OrvoEmulatorHosts parse(const QString& text);
  // The process environment's value when it is set, else the build's.
  static OrvoEmulatorHosts current();

  bool usable() const { return enabled && error.isEmpty(); }
  // The "host:port" origins plain http may reach in this mode (none when not usable).
  QStringList origins() const;
  // The same for one service's address (none when it is not emulated).
  static QStringList originOf(const QUrl& emulated);
};

// The backend as the process sees it: in emulator mode the emulators' project and the addresses of
// the services the mode names (nothing for any address when its value was refused), else the
// build's values.
QString orvoBackendProjectId();
QUrl orvoDocumentStoreBase();
QUrl orvoStorageBase();
// The document store's ".../v1/projects/<id>/databases/(default)/documents" root from the two
// above; empty when either is missing.
QUrl orvoDocumentsRoot();
// The origins the document store's clients may reach over plain http: the emulator's, in that
// mode only.
QStringList orvoDocumentStorePlainHttpOrigins();
