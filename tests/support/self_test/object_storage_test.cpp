// The object-storage server: multipart upload, metadata, download by token or header, delete.
#include <gtest/gtest.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_object_storage_server.h"
#include "tests/support/self_test/self_test_client.h"

using nlohmann::ordered_json;

namespace orvo::test {
namespace {

// Takes an object through upload, metadata, download and deletion over HTTPS, and looks into the
// server's store between the steps. `send` adds the server's TLS settings to a request, and
// `upload` builds the multipart body on top of it. Access is checked just after a token has been
// required, so the fault test, which sets none, sends no credentials. Faults are set per object
// and change its later answers.
class ObjectStorageSelfTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  ObjectStorageServer storage{clock};

  Fetched send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
               QList<QPair<QByteArray, QByteArray>> headers = {}) {
    return fetch(storage.clientSslConfiguration(), method, url, body, headers);
  }

  Fetched upload(const QString& name, const QByteArray& bytes, const QByteArray& token = "id-anna") {
    QUrl url = storage.server().url(QStringLiteral("/v0/b/") + storage.bucket() + QStringLiteral("/o"));
    url.setQuery(QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    // The line break before each boundary belongs to the boundary, not to the content, so the
    // stored bytes must come back without it. The name in the JSON part differs from the one in
    // the query to show that the query's name counts.
    const QByteArray body = "--b0undary\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
                            R"({"name":"ignored","contentType":"image/png","metadata":{"sphere":"s1"}})"
                            "\r\n--b0undary\r\nContent-Type: application/octet-stream\r\n\r\n" +
                            bytes + "\r\n--b0undary--\r\n";
    return send("POST", url, body,
                {{"Authorization", "Firebase " + token},
                 {"X-Goog-Upload-Protocol", "multipart"},
                 {"Content-Type", "multipart/related; boundary=b0undary"}});
  }
};

TEST_F(ObjectStorageSelfTest, UploadMetadataDownloadAndDelete) {
  storage.requireFirebaseToken(QStringLiteral("id-anna"));
  // The literal has 15 characters and the length 16 takes in its closing zero byte. The data thus
  // holds a zero, line breaks and the beginning of the boundary, none of which may cut it short.
  const QByteArray bytes("\x89PNG\r\n\x1a\n--b0und", 16);
  const Fetched uploaded = upload(QStringLiteral("users/u1/a b.png"), bytes);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body.toStdString();
  const ordered_json metadata = orvoJsonParseOrNull(uploaded.body);
  EXPECT_EQ(metadata["name"], "users/u1/a b.png");
  EXPECT_EQ(metadata["contentType"], "image/png");
  EXPECT_EQ(metadata["size"], "16");
  EXPECT_EQ(metadata["metadata"]["sphere"], "s1");
  const StoredObject* stored = storage.find(QStringLiteral("users/u1/a b.png"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->bytes, bytes);
  EXPECT_EQ(metadata["downloadTokens"], stored->downloadToken.toStdString());

  const QUrl object = storage.objectUrl(QStringLiteral("users/u1/a b.png"));
  // Without `alt=media` the object's URL answers its metadata, the same body the upload returned.
  EXPECT_EQ(send("GET", object, {}, {{"Authorization", "Firebase id-anna"}}).body, uploaded.body);
  // The download URL works without an Authorization header.
  EXPECT_EQ(send("GET", storage.downloadUrl(QStringLiteral("users/u1/a b.png"))).body, bytes);
  QUrl media = object;
  media.setQuery(QStringLiteral("alt=media"));
  EXPECT_EQ(send("GET", media, {}, {{"Authorization", "Firebase id-anna"}}).body, bytes);
  // No credentials give 401, a wrong download token 403.
  EXPECT_EQ(send("GET", media).status, 401);
  media.setQuery(QStringLiteral("alt=media&token=wrong"));
  EXPECT_EQ(send("GET", media).status, 403);
  // The name must travel as one segment.
  EXPECT_EQ(send("GET", storage.server().url(QStringLiteral("/v0/b/") + storage.bucket() + QStringLiteral("/o/users/u1/x")),
                 {}, {{"Authorization", "Firebase id-anna"}})
                .status,
            404);

  EXPECT_EQ(upload(QStringLiteral("users/u1/b"), "x", "id-other").status, 401);
  EXPECT_EQ(send("DELETE", object, {}, {{"Authorization", "Firebase id-anna"}}).status, 204);
  EXPECT_EQ(storage.find(QStringLiteral("users/u1/a b.png")), nullptr);
  EXPECT_EQ(send("DELETE", object, {}, {{"Authorization", "Firebase id-anna"}}).status, 404);
  // Two uploads, six GETs and two deletes; refused and failed requests are logged too.
  EXPECT_EQ(storage.requests().size(), 10);
}

TEST_F(ObjectStorageSelfTest, FaultsPerObject) {
  storage.put(QStringLiteral("f"), "payload");
  TestFault fault;
  fault.status = 500;
  fault.times = 1;
  storage.setFault(QStringLiteral("f"), fault);
  EXPECT_EQ(send("GET", storage.downloadUrl(QStringLiteral("f"))).status, 500);
  EXPECT_EQ(send("GET", storage.downloadUrl(QStringLiteral("f"))).body, "payload");
  TestFault oversized;
  oversized.oversizedBytes = 4096;
  storage.setFault(QStringLiteral("f"), oversized);
  // The fault sets the length of the body, whatever the seven stored bytes are.
  EXPECT_EQ(send("GET", storage.downloadUrl(QStringLiteral("f"))).body.size(), 4096);
}

}  // namespace
}  // namespace orvo::test
