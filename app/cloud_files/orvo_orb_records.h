// The records of the account's cloud folders ("spheres", shown as Cloud Orbits) and their files,
// the upload failures screens show, and the backend the cloud orb clients talk to.
#pragma once

#include "app/common/orvo_network.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <optional>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

// One sphere as listed.
struct OrvoOrbFolder {
  QString id;
  QString name;
  std::optional<QString> mergedInto;
  std::optional<QString> parentSphereId;

  // Builds and checks a sphere from a decoded document of `uid`; OrvoFormatError
  // "Invalid Orb folder ownership or path" or "Invalid Orb counter" otherwise.
  static OrvoOrbFolder fromRecord(const OrvoJson& record, const QString& uid);
};

// One cloud file.
struct OrvoOrbFile {
  bool helix = false;
  QString id;
  QString uid;
  QString sphereId;
  QString name;
  qint64 sizeBytes = 0;
  QString storagePath;
  QString contentType;
};

// True for one or more of a-z, 0-9, "_" and "-".
bool orvoIsOrbSphereId(const QString& id);
// A counter field: an integer, or text of one; below 0 or unparsable fails with "Invalid Orb counter".
qint64 orvoOrbCounter(const OrvoJson& value);
// True when the storage path begins with "orb/<uid>/" and no "/"-separated segment is empty, "."
// or "..".
bool orvoIsOrbOwnedPath(const QString& storagePath, const QString& uid);

enum class OrvoOrbUploadIssue { signIn, permission, allowance, unavailable, finalizationPending };

// A state error whose sentence is the user message of its issue.
class OrvoOrbUploadException : public OrvoStateError {
 public:
  explicit OrvoOrbUploadException(OrvoOrbUploadIssue issue);
  OrvoOrbUploadIssue issue() const noexcept { return issue_; }
  const QString& userMessage() const noexcept { return message(); }
  QString typeName() const override;
  static QString userMessageOf(OrvoOrbUploadIssue issue);

 private:
  OrvoOrbUploadIssue issue_;
};

// Waiting limits, all injectable so tests need not wait them out.
struct OrvoOrbTimeouts {
  qint64 requestMs = 45000;   // token, document-store page, cloud function, object delete, chunk gap
  qint64 documentMs = 30000;  // single-document read, commit, metadata read
  qint64 uploadMs = 300000;   // sending an upload and reading its reply
};

// Where the cloud orb clients send their requests. Base addresses are scheme, host and port.
struct OrvoOrbBackend {
  QString projectId;
  QUrl documentStoreBase;
  QUrl storageBase;
  QUrl functionsBase;
  QString bucket;
  // The port a storage address must name (443 in a release build; the loopback server's in tests).
  int storagePort = 443;
  std::optional<QSslConfiguration> ssl;
  OrvoOrbTimeouts timeouts;
  // The explicit emulator mode: the document store and the storage (when named) are local stand-ins
  // reached over plain http at these "host:port" origins, and the storage port is its address's.
  bool emulated = false;
  QStringList plainHttpOrigins;

  // The build's values (or the emulator mode's); the functions address is the account controller's.
  static OrvoOrbBackend fromBuild(const QUrl& functionsBase);
  // True when every address and name needed is present. In emulator mode the storage and the
  // functions may be missing (they may have no local stand-in): what needs them fails on its own.
  bool isComplete() const;
  // The options of every client of this backend: its TLS trust and its plain-http origins.
  OrvoNetworkOptions networkOptions() const;
  // "projects/<id>/databases/(default)/documents"
  QString documentsName() const;
  // True for an https address (http in emulator mode) on the storage host and its expected port.
  bool isStorageAddress(const QUrl& url) const;
  // The storage address of one object (its name as one segment) with the given encoded query.
  QUrl objectUrl(const QString& storagePath, const QString& query = {}) const;
  // The bucket's object collection, where uploads go.
  QUrl bucketUrl(const QString& query = {}) const;
  QUrl functionUrl(const QString& name) const;
  // The base address with an encoded path appended to its own.
  static QUrl joined(const QUrl& base, const QString& encodedPath, const QString& query = {});
};
