/*
 * Gathers the project's values from the build, adapts them to an emulator when one is named,
 * checks them and builds the service URLs from them. fromBuild() fills the fields first and
 * applies the emulator last, because that step overwrites some values and fills others only where
 * they are empty. The fields are public and can change at any time, so the checks and endpoints
 * work from their current content. Two levels of check exist: validate() covers what a client
 * needs to be constructed, validateComplete() what a signed-in run needs.
 */
#include "app/account/firebase_project_config.h"

#include <QtCore/QUrlQuery>
#include <algorithm>

#include "app/common/orvo_error.h"
#include "orvo_build_config.h"

namespace {

// Keeps a path the base already has and avoids a double slash: base path "/api/" with "/v1/token"
// gives "/api/v1/token".
QUrl withPath(const QUrl& base, const QString& path) {
  QUrl url = base;
  QString prefix = url.path();
  while (prefix.endsWith(u'/')) prefix.chop(1);
  url.setPath(prefix + path);
  return url;
}

// Replaces any query the URL had, so the key is its only item.
QUrl withKey(QUrl url, const QString& key) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("key"), key.trimmed());
  url.setQuery(query);
  return url;
}

bool isHttpsAddress(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

FirebaseProjectConfig FirebaseProjectConfig::fromBuild() {
  FirebaseProjectConfig config;
  config.projectId = QString::fromUtf8(orvo::build::kFirebaseProjectId).trimmed();
  config.projectNumber = QString::fromUtf8(orvo::build::kFirebaseProjectNumber).trimmed();
  config.webApiKey = QString::fromUtf8(orvo::build::kFirebaseWebApiKey).trimmed();
  config.appId = QString::fromUtf8(orvo::build::kFirebaseAppId).trimmed();
  config.accountEmailDomain = QString::fromUtf8(orvo::build::kAccountEmailDomain).trimmed().toLower();
  config.identityBaseUrl = QUrl(QString::fromUtf8(orvo::build::kIdentityBaseUrl).trimmed());
  config.tokenBaseUrl = QUrl(QString::fromUtf8(orvo::build::kTokenBaseUrl).trimmed());
  config.functionsBaseUrl = QUrl(QString::fromUtf8(orvo::build::kFunctionsBaseUrl).trimmed());
  const OrvoEmulatorHosts hosts = OrvoEmulatorHosts::current();
  // The test is enabled, not usable(): a refused emulator setting has to be recorded as well, or
  // the run would quietly go to the real backend.
  if (hosts.enabled) config.useEmulator(hosts);
  return config;
}

void FirebaseProjectConfig::useEmulator(const OrvoEmulatorHosts& hosts) {
  // Stored before the usable() test so that validateComplete() finds the error. With a refused
  // setting the build's other values stay as they were.
  emulator = hosts;
  if (!hosts.usable()) return;
  // The emulators answer for their own project only; its key and app id are never checked there.
  projectId = QString::fromLatin1(OrvoEmulatorHosts::kProjectId);
  projectNumber = QString::fromLatin1(OrvoEmulatorHosts::kProjectNumber);
  if (webApiKey.isEmpty()) webApiKey = QStringLiteral("local-emulator-key");
  // Has the shape resolvedProjectNumber() parses, and needs projectNumber to be set already.
  appId = QStringLiteral("1:") + projectNumber + QStringLiteral(":web:0");
  if (accountEmailDomain.isEmpty()) accountEmailDomain = QStringLiteral("accounts.orvo.test");
  if (!hosts.identity.isEmpty()) {
    // The identity emulator serves both services under their public host names.
    identityBaseUrl = hosts.identity;
    // The endpoint functions append to this path, so a lookup goes to
    // "/identitytoolkit.googleapis.com/v1/accounts:lookup" on the emulator host.
    identityBaseUrl.setPath(QStringLiteral("/identitytoolkit.googleapis.com"));
    tokenBaseUrl = hosts.identity;
    tokenBaseUrl.setPath(QStringLiteral("/securetoken.googleapis.com"));
  }
}

// Empty without a usable emulator, which leaves https as the only way through validateComplete().
QStringList FirebaseProjectConfig::plainHttpOrigins() const {
  return emulator.usable() ? OrvoEmulatorHosts::originOf(emulator.identity) : QStringList();
}

void FirebaseProjectConfig::validate(bool requireAppId) const {
  if (webApiKey.trimmed().isEmpty()) {
    throw OrvoStateError(QStringLiteral(
        "Missing ORVO_FIREBASE_API_KEY: the Linux web app's API key must be supplied at build time. "
        "Never use an administrator service-account key."));
  }
  if (requireAppId && appId.trimmed().isEmpty()) {
    throw OrvoStateError(QStringLiteral("Missing ORVO_FIREBASE_APP_ID for the ORVO Linux app registration."));
  }
}

// Only state errors mean "not connected"; an exception of another type passes through to the
// caller.
bool FirebaseProjectConfig::isConnected() const {
  try {
    validateComplete();
    return true;
  } catch (const OrvoStateError&) {
    return false;
  }
}

// Not the opposite of isConnected(): with nothing but a project id set, both are false, which
// marks a half-configured build.
bool FirebaseProjectConfig::isUnset() const {
  return !emulator.enabled && projectId.trimmed().isEmpty() && projectNumber.trimmed().isEmpty() && webApiKey.trimmed().isEmpty() &&
         appId.trimmed().isEmpty() && accountEmailDomain.isEmpty() && identityBaseUrl.isEmpty() &&
         tokenBaseUrl.isEmpty() && functionsBaseUrl.isEmpty();
}

void FirebaseProjectConfig::validateComplete() const {
  // Comes first because a refused emulator leaves the build's values in place, and a complaint
  // about one of those would hide the real cause.
  if (!emulator.error.isEmpty()) throw OrvoStateError(emulator.error);
  validate(true);
  // Does not return, so the code after a call to it can rely on the value being there.
  const auto missing = [](const char* name, const char* what) {
    throw OrvoStateError(QStringLiteral("Missing %1: %2 must be supplied at build time.")
                             .arg(QLatin1String(name), QLatin1String(what)));
  };
  // A value that is there but is no https address is named as such, not as missing. Plain http
  // passes only for a host the emulator mode names.
  const auto address = [&](const QUrl& url, const char* name, const char* what, const char* service) {
    if (url.isEmpty()) missing(name, what);
    // Scheme and authority must both fit. The authority includes the port, so plain http to
    // another port of the emulator host is refused.
    const bool emulated = url.scheme() == QLatin1String("http") && plainHttpOrigins().contains(url.authority());
    if (!isHttpsAddress(url) && !emulated) {
      throw OrvoStateError(QStringLiteral("Invalid %1: %2 must be an https address.")
                               .arg(QLatin1String(name), QLatin1String(service)));
    }
  };
  if (projectId.trimmed().isEmpty()) missing("ORVO_FIREBASE_PROJECT_ID", "the backend project's id");
  // The token service names the project by its number: without it every refresh would be refused.
  if (resolvedProjectNumber().isEmpty()) {
    missing("ORVO_FIREBASE_PROJECT_NUMBER", "the backend project's number (or an app id that names it)");
  }
  if (accountEmailDomain.isEmpty()) missing("ORVO_ACCOUNT_EMAIL_DOMAIN", "the domain of the account e-mail addresses");
  address(identityBaseUrl, "ORVO_IDENTITY_BASE_URL", "the identity service's https address", "the identity service's address");
  address(tokenBaseUrl, "ORVO_TOKEN_BASE_URL", "the token service's https address", "the token service's address");
  // Only an empty address is excused. One that is set goes through the same check as the others,
  // even in emulator mode.
  if (emulator.usable() && functionsBaseUrl.isEmpty()) return;
  address(functionsBaseUrl, "ORVO_FUNCTIONS_BASE_URL", "the cloud functions' https address", "the cloud functions' address");
}

// A configured number wins without a look at the app id. Otherwise "1:123456:web:abc" splits into
// four parts and gives "123456", while "2:123456:web" gives an empty string.
QString FirebaseProjectConfig::resolvedProjectNumber() const {
  const QString configured = projectNumber.trimmed();
  if (!configured.isEmpty()) return configured;
  const QStringList parts = appId.trimmed().split(u':');
  // isDigit() also accepts digits of other scripts; the limit of 128 keeps the number to ASCII.
  if (parts.size() >= 3 && parts[0] == QLatin1String("1") && !parts[1].isEmpty() &&
      std::all_of(parts[1].begin(), parts[1].end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; })) {
    return parts[1];
  }
  return {};
}

QUrl FirebaseProjectConfig::identityToolkitEndpoint(const QString& operation) const {
  return withKey(withPath(identityBaseUrl, QStringLiteral("/v1/accounts:") + operation), webApiKey);
}

QUrl FirebaseProjectConfig::secureTokenEndpoint() const {
  return withKey(withPath(tokenBaseUrl, QStringLiteral("/v1/token")), webApiKey);
}

// Unlike the other two endpoints, this one carries no key. The name goes into the path as given,
// so its check belongs to the caller.
QUrl FirebaseProjectConfig::callableEndpoint(const QString& functionName) const {
  return withPath(functionsBaseUrl, QStringLiteral("/") + functionName);
}

QString FirebaseProjectConfig::toString() const {
  return QStringLiteral("FirebaseProjectConfig(projectId: ") + projectId + QStringLiteral(", appId: ") + appId +
         QStringLiteral(", apiKey: [redacted])");
}
