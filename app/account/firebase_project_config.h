// The backend project the account subsystem talks to: ids, web key and service addresses.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <chrono>
#include <optional>

#include "app/common/orvo_emulator_hosts.h"

struct FirebaseProjectConfig {
  QString projectId;
  QString projectNumber;
  QString webApiKey;
  QString appId;
  // The fixed domain of every account's e-mail address.
  QString accountEmailDomain;
  // Base addresses (scheme, host, port) of the identity, token and cloud-functions services.
  QUrl identityBaseUrl;
  QUrl tokenBaseUrl;
  QUrl functionsBaseUrl;
  // Trust for the TLS peer; unset means the system's trust store.
  std::optional<QSslConfiguration> sslConfiguration;
  // Every request gives up after this long without progress and counts as a network failure.
  std::chrono::milliseconds transferTimeout{60000};

  // The explicit emulator mode this configuration runs in; off means the real backend.
  OrvoEmulatorHosts emulator;

  // The values the build was configured with, in the emulator mode the process names, if any.
  static FirebaseProjectConfig fromBuild();
  // Points the identity and token services at the emulator's identity host (the value it answers
  // under), takes the emulators' project and stands in for the values the build leaves empty.
  // A refused value keeps the mode on and makes validateComplete fail with its sentence.
  void useEmulator(const OrvoEmulatorHosts& hosts);
  // The "host:port" the account clients may reach over plain http (the emulated identity host).
  QStringList plainHttpOrigins() const;

  // Fails with a state error when the web key (or, when asked, the app id) is missing.
  void validate(bool requireAppId = false) const;
  // True when every value a signed-in run needs is present and every address is https.
  bool isConnected() const;
  // True when no backend value at all is set: such a build runs signed out.
  bool isUnset() const;
  // Fails with a state error naming the first value a signed-in run needs that is missing or is
  // no https address (the web key and the app id with their own sentences). In emulator mode the
  // cloud functions may be left out: they have no local stand-in.
  void validateComplete() const;
  // The project number the token service names the project by: the configured one, else the one
  // in the app id ("1:<number>:web:...").
  QString resolvedProjectNumber() const;

  QUrl identityToolkitEndpoint(const QString& operation) const;
  QUrl secureTokenEndpoint() const;
  QUrl callableEndpoint(const QString& functionName) const;

  QString toString() const;
};
