// A loopback stand-in for object storage's REST interface: multipart upload
// (POST /v0/b/<bucket>/o?name=...), metadata GET and "alt=media" download of
// /v0/b/<bucket>/o/<name as one segment>, and DELETE. Downloads are allowed by the object's
// download token ("token=") or by the access check of the Authorization header
// ("Firebase <ID token>"); uploads, metadata and deletes only by the access check. Faults per
// object name (status, stall, short body, dropped connection), for every upload, replies without
// download tokens, and the request log as for the other service servers.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_test_server.h"

class OrvoClock;

namespace orvo::test {

struct StoredObject {
  QString name;  // "users/u1/file.pdf"
  QByteArray bytes;
  QString contentType;
  nlohmann::ordered_json customMetadata;  // the upload's "metadata" object, or null
  QString downloadToken;
  qint64 generation = 0;
  qint64 createdMicros = 0;
  qint64 updatedMicros = 0;
};

class ObjectStorageServer {
 public:
  static constexpr const char kBucket[] = "orvo-test.appspot.com";

  explicit ObjectStorageServer(OrvoClock& clock, QString bucket = QString::fromLatin1(kBucket));

  TestServer& server() { return server_; }
  QUrl baseUrl() const { return server_.url(QStringLiteral("")); }
  const QString& bucket() const { return bucket_; }
  QSslConfiguration clientSslConfiguration() const { return server_.clientSslConfiguration(); }
  // The object's address: /v0/b/<bucket>/o/<name, "/" encoded>.
  QUrl objectUrl(const QString& name) const;
  // The download address with "alt=media" and the object's token.
  QUrl downloadUrl(const QString& name) const;

  StoredObject& put(const QString& name, QByteArray bytes,
                    const QString& contentType = QStringLiteral("application/octet-stream"));
  const StoredObject* find(const QString& name) const;
  bool remove(const QString& name);
  QStringList names() const { return objects_.keys(); }
  // The object's metadata as the service answers it.
  nlohmann::ordered_json metadataJson(const StoredObject& object) const;

  // Decides the Authorization header's ID token ("Firebase <token>"); without a check every
  // request is allowed.
  using AccessCheck = std::function<TestAccess(const QString& token, const RecordedRequest& request)>;
  void requireAuthorization(AccessCheck check) { accessCheck_ = std::move(check); }
  void requireFirebaseToken(const QString& token);

  void setFault(const QString& name, TestFault fault) { faults_[name] = std::move(fault); }
  // A fault for every upload, whatever its object name (the upload still stores the object).
  void setUploadFault(TestFault fault) { uploadFault_ = std::move(fault); }
  // Upload replies leave out "downloadTokens"; with metadataWithoutTokens metadata reads too.
  bool uploadRepliesWithoutTokens = false;
  bool metadataWithoutTokens = false;
  void clearFaults() {
    faults_.clear();
    uploadFault_.reset();
  }

  QList<RecordedRequest> requests() const { return server_.requests(); }

  // {"error": {"code", "message"}} as the service sends it.
  static TestResponse error(int status, const QString& message);

 private:
  TestResponse answer(const RecordedRequest& request);
  TestResponse upload(const RecordedRequest& request);
  TestAccess access(const RecordedRequest& request) const;

  OrvoClock& clock_;
  QString bucket_;
  TestServer server_;
  QMap<QString, StoredObject> objects_;
  AccessCheck accessCheck_;
  QMap<QString, TestFault> faults_;
  std::optional<TestFault> uploadFault_;
  int serial_ = 0;
};

}  // namespace orvo::test
