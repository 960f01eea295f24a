/*
 * Checks decoded cloud records before the rest of the program relies on them, words the upload
 * failures, and builds the addresses requests go to. Folder parsing leans on the small checkers
 * here: ids, counters and ownership must all hold or an OrvoFormatError ends the parse, while a
 * bad link to another sphere is merely dropped. The backend half is filled once by fromBuild and
 * then read by its const methods, which put percent-encoded paths behind a base address through
 * one shared joining step.
 */
#include "app/cloud_files/orvo_orb_records.h"

#include <QtCore/QRegularExpression>

#include "app/common/orvo_emulator_hosts.h"
#include "orvo_build_config.h"

namespace {

// Absent, non-text and empty fields all come back as an empty string. Callers that must tell them
// apart ask isTextField as well.
QString textField(const OrvoJson& record, const char* key) {
  if (!record.is_object()) return {};
  const auto it = record.find(key);
  if (it == record.end() || !it->is_string()) return {};
  return orvoJsonToQString(it->get<std::string>());
}

bool isTextField(const OrvoJson& record, const char* key) {
  if (!record.is_object()) return false;
  const auto it = record.find(key);
  return it != record.end() && it->is_string();
}

// A link to another sphere; none when absent, not text, the sphere itself or not a sphere id.
std::optional<QString> sphereLink(const OrvoJson& record, const char* key, const QString& ownId) {
  if (!isTextField(record, key)) return std::nullopt;
  const QString value = textField(record, key);
  // A bad link does not fail the record. Sphere "work" with mergedInto "work" or "My Work" simply
  // gets no link, and "archive" is kept.
  if (value == ownId || !orvoIsOrbSphereId(value)) return std::nullopt;
  return value;
}

}  // namespace

bool orvoIsOrbSphereId(const QString& id) {
  // The loop below would let an empty text through, so it is refused first.
  if (id.isEmpty()) return false;
  for (const QChar c : id) {
    const char16_t u = c.unicode();
    // Capitals, dots, slashes and letters outside ASCII all fail here, so an accepted id stays a
    // single path segment and can never be "." or "..".
    if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-')) return false;
  }
  return true;
}

qint64 orvoOrbCounter(const OrvoJson& value) {
  const QString sentence = QStringLiteral("Invalid Orb counter");
  qint64 result = -1;
  // An unsigned number above the qint64 range turns negative in the conversion and is then refused
  // by the check below. A fraction such as 3.0 is not an integer to the JSON library and throws.
  if (value.is_number_integer()) {
    result = value.get<qint64>();
  } else if (value.is_string()) {
    bool ok = false;
    result = orvoJsonToQString(value.get<std::string>()).toLongLong(&ok);
    // ok is false for empty text, for text such as "12x" and for values too large for 64 bits.
    if (!ok) throw OrvoFormatError(sentence);
  } else {
    throw OrvoFormatError(sentence);
  }
  if (result < 0) throw OrvoFormatError(sentence);
  return result;
}

bool orvoIsOrbOwnedPath(const QString& storagePath, const QString& uid) {
  // The slash after the uid matters: without it, uid "ab" would also own "orb/abc/file".
  if (uid.isEmpty() || !storagePath.startsWith(QStringLiteral("orb/") + uid + u'/')) return false;
  // split keeps empty parts, so "orb/u1//a" and a path that stops at "orb/u1/" are both refused.
  for (const QString& segment : storagePath.split(u'/')) {
    if (segment.isEmpty() || segment == u"." || segment == u"..") return false;
  }
  return true;
}

OrvoOrbFolder OrvoOrbFolder::fromRecord(const OrvoJson& record, const QString& uid) {
  const QString sentence = QStringLiteral("Invalid Orb folder ownership or path");
  if (uid.isEmpty() || !isTextField(record, "uid") || textField(record, "uid") != uid) throw OrvoFormatError(sentence);
  const QString id = textField(record, "id");
  if (!isTextField(record, "id") || !orvoIsOrbSphereId(id)) throw OrvoFormatError(sentence);
  // A sphere's path must match exactly, not just by prefix: uid "u1" and id "work" allow only
  // "orb/u1/work".
  if (!isTextField(record, "storagePath") || textField(record, "storagePath") != QStringLiteral("orb/") + uid + u'/' + id) {
    throw OrvoFormatError(sentence);
  }
  // Only a missing or non-text name is refused; an empty name passes.
  if (!isTextField(record, "name")) throw OrvoFormatError(sentence);
  // The two counters are read only for the exception they may throw, and their values are not
  // kept. A missing field becomes null, which orvoOrbCounter refuses. value() needs an object,
  // which the checks above have already established.
  orvoOrbCounter(record.value("storageUsed", OrvoJson()));
  orvoOrbCounter(record.value("fileCount", OrvoJson()));
  OrvoOrbFolder folder;
  folder.id = id;
  folder.name = textField(record, "name");
  folder.mergedInto = sphereLink(record, "mergedInto", id);
  folder.parentSphereId = sphereLink(record, "parentSphereId", id);
  return folder;
}

QString OrvoOrbUploadException::userMessageOf(OrvoOrbUploadIssue issue) {
  // There is no default label, so a compiler can warn when a new issue has no sentence. The empty
  // return after the switch serves values outside the enumeration.
  switch (issue) {
    case OrvoOrbUploadIssue::signIn:
      return QStringLiteral("Sign in again to use Cloud Doda. Your local file has not changed.");
    case OrvoOrbUploadIssue::permission:
      return QStringLiteral("Cloud Doda refused access for this account. Check the signed-in account and its storage access.");
    case OrvoOrbUploadIssue::allowance:
      return QStringLiteral("This upload exceeds the available storage or credit allowance. Review your Cloud usage before retrying.");
    case OrvoOrbUploadIssue::unavailable:
      return QStringLiteral("The Cloud upload service is temporarily unavailable. Check your connection and try again.");
    case OrvoOrbUploadIssue::finalizationPending:
      return QStringLiteral("Your file was saved to Cloud Doda, but upload accounting could not be confirmed. Refresh Cloud Doda and check the file before adding it again.");
  }
  return {};
}

// The sentence is needed before the base class exists, which works because userMessageOf is static
// and uses nothing but its argument.
OrvoOrbUploadException::OrvoOrbUploadException(OrvoOrbUploadIssue issue)
    : OrvoStateError(userMessageOf(issue)), issue_(issue) {}

QString OrvoOrbUploadException::typeName() const { return QStringLiteral("OrvoOrbUploadException"); }

OrvoOrbBackend OrvoOrbBackend::fromBuild(const QUrl& functionsBase) {
  OrvoOrbBackend backend;
  backend.projectId = orvoBackendProjectId();
  backend.documentStoreBase = orvoDocumentStoreBase();
  backend.storageBase = orvoStorageBase();
  backend.functionsBase = functionsBase;
  backend.bucket = QString::fromUtf8(orvo::build::kStorageBucket);
  backend.storagePort = 443;
  const OrvoEmulatorHosts hosts = OrvoEmulatorHosts::current();
  if (hosts.enabled) {
    backend.emulated = true;
    backend.plainHttpOrigins = OrvoEmulatorHosts::originOf(hosts.documentStore) + OrvoEmulatorHosts::originOf(hosts.storage);
    // Only emulator mode makes up a bucket name: project "demo" gives "demo.appspot.com". Outside
    // it, an empty bucket stays empty and isComplete reports false.
    if (backend.bucket.isEmpty()) backend.bucket = backend.projectId + QStringLiteral(".appspot.com");
    // An emulator address without a port gives -1. No address matches that in isStorageAddress,
    // because its port lookup falls back to 80.
    backend.storagePort = hosts.storage.port(-1);
  }
  return backend;
}

bool OrvoOrbBackend::isComplete() const {
  // QUrl counts an address without a host as valid, so the host is tested too.
  const auto usable = [](const QUrl& url) { return url.isValid() && !url.host().isEmpty(); };
  if (emulated) return !projectId.isEmpty() && !bucket.isEmpty() && usable(documentStoreBase);
  return !projectId.isEmpty() && !bucket.isEmpty() && usable(documentStoreBase) && usable(storageBase) &&
         usable(functionsBase);
}

OrvoNetworkOptions OrvoOrbBackend::networkOptions() const {
  OrvoNetworkOptions options;
  options.ssl = ssl;
  options.plainHttpOrigins = plainHttpOrigins;
  return options;
}

// There is no leading slash because the text serves both as a piece of a URL path and as the start
// of the full document names that replies are compared with.
QString OrvoOrbBackend::documentsName() const {
  return QStringLiteral("projects/") + projectId + QStringLiteral("/databases/(default)/documents");
}

bool OrvoOrbBackend::isStorageAddress(const QUrl& url) const {
  const QString scheme = emulated ? QStringLiteral("http") : QStringLiteral("https");
  return url.isValid() && url.scheme() == scheme && !url.host().isEmpty() && !storageBase.host().isEmpty() &&
         url.host().compare(storageBase.host(), Qt::CaseInsensitive) == 0 && url.port(emulated ? 80 : 443) == storagePort &&
         url.userInfo().isEmpty();
}

QUrl OrvoOrbBackend::joined(const QUrl& base, const QString& encodedPath, const QString& query) {
  QUrl url = base;
  // The path is taken in encoded form, and trailing slashes go so that "/base/" plus "/v1" gives
  // "/base/v1" and not "/base//v1".
  QString path = url.path(QUrl::FullyEncoded);
  while (path.endsWith(u'/')) path.chop(1);
  // StrictMode takes the text as already encoded. The default mode of setPath would turn the "%"
  // of "%2F" into "%25" and so name another object.
  url.setPath(path + encodedPath, QUrl::StrictMode);
  if (!query.isEmpty()) url.setQuery(query, QUrl::StrictMode);
  return url;
}

// Slashes in the object name are encoded too: "orb/u1/a b" becomes "orb%2Fu1%2Fa%20b", one segment
// after "/o/".
QUrl OrvoOrbBackend::objectUrl(const QString& storagePath, const QString& query) const {
  return joined(storageBase,
                QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) + QStringLiteral("/o/") +
                    QString::fromLatin1(QUrl::toPercentEncoding(storagePath)),
                query);
}

QUrl OrvoOrbBackend::bucketUrl(const QString& query) const {
  return joined(storageBase, QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) + QStringLiteral("/o"),
                query);
}

QUrl OrvoOrbBackend::functionUrl(const QString& name) const {
  return joined(functionsBase, u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name)));
}
