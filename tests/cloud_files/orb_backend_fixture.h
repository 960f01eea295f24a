// The three services behind the cloud orb client on loopback TLS (document store, object storage,
// cloud functions with the storage allowance's functions) and a client of one account over them.
// Header-only; the cloud files' test programs share it.
#pragma once

#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/cloud_files/orvo_qnm_service.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_network.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_object_storage_server.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

class OrbBackend {
 public:
  // Declared before the three services because they are built with it. Members are destroyed in
  // reverse order, so the clock also outlives them.
  OrvoFakeClock clock;
  DocumentStoreServer store{clock};
  ObjectStorageServer storage{clock};
  FakeFirebaseBackend functions{clock};
  TestServer functionsServer;
  // Points into functions, which owns it; set in the constructor and not to be deleted.
  FakeFirebaseBackend::OsTransfers* transfers = nullptr;
  QString uid = QStringLiteral("u1");
  QString token;
  // Read anew by each client's account check, so setting it to false affects clients that already
  // exist, those of other accounts included.
  bool current = true;
  std::shared_ptr<OrvoNetwork> network;
  QTemporaryDir dir;

  OrbBackend() {
    functions.serveOn(functionsServer);
    transfers = &functions.serveOsTransfers();
    token = functions.issueIdToken(uid);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities with those of the three servers. Peer verification stays
    // on, so a connection to a server signed by anyone else fails, and a further server added to
    // this fixture needs its authority in the list.
    ssl.setCaCertificates({store.server().authorityCertificate(), storage.server().authorityCertificate(),
                           functionsServer.authorityCertificate()});
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    network = std::make_shared<OrvoNetwork>(OrvoNetworkOptions{ssl});
    // The backend writes the reservation's record when it is finalised.
    transfers->onFinalized = [this](const QString& id, const QString& owner, const nlohmann::ordered_json& reservation,
                                    bool completed) {
      store.put(QStringLiteral("os_upload_reservations/") + id,
                {{"uid", owner.toStdString()},
                 {"service", reservation.value("service", std::string())},
                 {"state", completed ? "completed" : "abandoned"},
                 {"bytes", reservation.value("bytes", 0)}});
    };
  }

  // Returned by value, so a test can change one address or timeout in its copy and pass that to
  // makeCloud without affecting other clients.
  OrvoOrbBackend backend() {
    OrvoOrbBackend b;
    b.projectId = QString::fromLatin1(DocumentStoreServer::kProjectId);
    b.documentStoreBase = store.server().url(QString());
    b.storageBase = storage.baseUrl();
    b.functionsBase = functionsServer.url(QString());
    b.bucket = storage.bucket();
    b.storagePort = storage.server().port();
    b.timeouts = {3000, 3000, 10000};
    return b;
  }

  // The callbacks hold a pointer to this fixture, which must therefore outlive the client. The
  // token is read at each request for one, so a test can replace it while the client is in use.
  std::shared_ptr<OrvoOrbCloud> makeCloud(OrvoOrbBackend b) {
    return std::make_shared<OrvoOrbCloud>(
        uid,
        [this]() -> QCoro::Task<QString> {
          const QString copy = token;  // a member named in co_return would be moved from
          co_return copy;
        }, network, std::move(b), [this] { return current; },
        &clock);
  }
  std::shared_ptr<OrvoOrbCloud> makeCloud() { return makeCloud(backend()); }

  // A shared-file service of one account (with a token of its own) over these servers.
  std::shared_ptr<OrvoQnmService> makeQnm(const QString& account) {
    // The token is fixed when the service is made: replacing the fixture's token later does not
    // reach it, unlike a client from makeCloud. For "u1" the fixture's own token is used, for
    // another account a new one is issued.
    const QString accountToken = account == uid ? token : functions.issueIdToken(account);
    return std::make_shared<OrvoQnmService>(
        account,
        [accountToken]() -> QCoro::Task<QString> {
          const QString copy = accountToken;
          co_return copy;
        },
        network, [this] { return current; }, backend(), &clock);
  }
  // A member's profile document; zezedIds as a list.
  void putProfile(const QString& member, const QString& displayName, const QString& username,
                  const QStringList& zezedIds = {}) {
    nlohmann::ordered_json fields = {{"displayName", displayName.toStdString()}, {"username", username.toStdString()}};
    // Set explicitly so that a member without ids still has an empty list in the document; with
    // the loop alone the field would be missing.
    fields["zezedIds"] = nlohmann::ordered_json::array();
    for (const QString& id : zezedIds) fields["zezedIds"].push_back(id.toStdString());
    store.put(QStringLiteral("users/") + member, fields);
  }

  // A local file in the fixture's folder.
  QString localFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.path() + u'/' + name;
    QFile file(path);
    // A function that returns a value cannot use the ASSERT macros, so a failed open is recorded
    // and the path is returned all the same. The bytes are flushed when the file object is
    // destroyed on return.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QString spherePath(const QString& id) const { return QStringLiteral("orb_spheres/") + uid + u'_' + id; }
  QString filePath(const QString& id) const { return QStringLiteral("orb_files/") + uid + u'_' + id; }
  QString countersPath() const { return QStringLiteral("orb_users/") + uid; }

  // A sphere as the client writes it, with the given fields laid over.
  void putSphere(const QString& id, const QString& name, nlohmann::ordered_json extra = nlohmann::ordered_json::object()) {
    // Counters and flags are stored as text, "0" and "false", and putFile relies on this when it
    // reads the counters back. With uid "u1" and id "s1" the storage path is "orb/u1/s1".
    nlohmann::ordered_json fields = {{"id", id.toStdString()},
                                     {"uid", uid.toStdString()},
                                     {"name", name.toStdString()},
                                     {"storagePath", ("orb/" + uid + "/" + id).toStdString()},
                                     {"storageUsed", "0"},
                                     {"fileCount", "0"},
                                     {"locked", "false"}};
    for (const auto& [key, value] : extra.items()) fields[key] = value;
    store.put(spherePath(id), fields);
  }
  // A file document and its object; the sphere's counters are raised to match.
  void putFile(const QString& sphere, const QString& id, const QString& name, const QByteArray& bytes,
               nlohmann::ordered_json extra = nlohmann::ordered_json::object()) {
    // For example, file "f1" named "a.txt" in sphere "s1" of "u1" gets "orb/u1/s1/r0/f1-a.txt".
    const QString path = QStringLiteral("orb/") + uid + u'/' + sphere + QStringLiteral("/r0/") + id + u'-' + name;
    nlohmann::ordered_json fields = {{"id", id.toStdString()},
                                     {"uid", uid.toStdString()},
                                     {"sphereId", sphere.toStdString()},
                                     {"name", name.toStdString()},
                                     {"storagePath", path.toStdString()},
                                     {"sizeBytes", std::to_string(bytes.size())},
                                     {"contentType", "application/octet-stream"}};
    for (const auto& [key, value] : extra.items()) fields[key] = value;
    store.put(filePath(id), fields);
    // Uses the path and bytes computed here, not values from extra. Overriding storagePath or
    // sizeBytes therefore changes the document alone, which lets a test make it disagree with the
    // object.
    storage.put(path, bytes);
    // The sphere has to be put first; without it the file is stored but nothing is counted. Five
    // bytes in an empty sphere turn "0" and "0" into a count of "1" and a use of "5". Putting the
    // same id again counts it again, and a counter overlaid as a JSON number instead of text makes
    // the read throw.
    if (const StoredDocument* s = store.find(spherePath(sphere))) {
      nlohmann::ordered_json plain = firestorePlainFields(s->fields);
      plain["fileCount"] = std::to_string(std::stoll(plain.value("fileCount", std::string("0"))) + 1);
      plain["storageUsed"] = std::to_string(std::stoll(plain.value("storageUsed", std::string("0"))) + bytes.size());
      store.put(spherePath(sphere), plain);
    }
  }
  // A text field of a stored document; empty when absent.
  QString field(const QString& path, const char* name) const {
    const StoredDocument* document = store.find(path);
    if (!document || !document->fields.contains(name)) return {};
    const nlohmann::ordered_json plain = firestorePlain(document->fields[name]);
    // Text comes back without quotes; other values come back as their JSON form, so a boolean
    // reads as true or false and a list keeps its brackets.
    return plain.is_string() ? QString::fromStdString(plain.get<std::string>()) : QString::fromStdString(plain.dump());
  }
  int commits() const { return store.count(QStringLiteral(":commit")); }
};

// The sentence of a task's failure, or "succeeded".
template <typename T>
QString failureOf(QCoro::Task<T>&& task) {
  // Runs the task to its end and drops its result. Errors outside the OrvoError family are not
  // caught here and reach the test.
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("succeeded");
}

}  // namespace orvo::test
