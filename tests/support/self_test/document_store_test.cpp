// The document-store server: typed values, documents and paged collections, faults, access.
#include <gtest/gtest.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/self_test/self_test_client.h"

using nlohmann::ordered_json;

namespace orvo::test {
namespace {

// Checks the document store from both sides: documents are put straight into the server, then read
// back over HTTPS as a client would. `get` builds the URL below the documents root, and
// `pageThrough` repeats it, following page tokens until the collection ends or a token comes
// twice. Times come from the fake clock, so the expected stamps are exact. Faults, access rules
// and operations are set on the same store and change the answers to the requests that follow.
class DocumentStoreSelfTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  // Built from the clock, so it must stay declared after it: members are constructed in order of
  // declaration and destroyed in reverse.
  DocumentStoreServer store{clock};

  // With an empty token no Authorization header is sent at all, which is how the tests make an
  // unauthenticated request.
  Fetched get(const QString& path, const QString& query = {}, const QByteArray& token = {}) {
    QUrl url(store.documentsRoot().toString() + u'/' + path);
    url.setQuery(query);
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!token.isEmpty()) headers.append({"Authorization", "Bearer " + token});
    return fetch(store.clientSslConfiguration(), "GET", url, {}, headers);
  }

  // Every page of a collection as a client reads it; stops at a repeated token.
  QStringList pageThrough(const QString& collection, int pageSize, QStringList* tokens) {
    QStringList ids;
    QString token;
    // The bound ends the walk even if a server kept handing out new tokens.
    for (int page = 0; page < 10; ++page) {
      QString query = QStringLiteral("pageSize=%1").arg(pageSize);
      // Encoded because a token may hold characters such as `+`, `&` or `=` that have a meaning of
      // their own in a query.
      if (!token.isEmpty()) query += QStringLiteral("&pageToken=") + QString::fromLatin1(QUrl::toPercentEncoding(token));
      const ordered_json reply = orvoJsonParseOrNull(get(collection, query).body);
      for (const auto& document : reply.value("documents", ordered_json::array())) {
        // The name is the full resource path; its last segment is the document's id.
        ids << QString::fromStdString(document["name"].get<std::string>()).section(u'/', -1);
      }
      token = QString::fromStdString(reply.value("nextPageToken", std::string()));
      // Checked before the token is appended, so `tokens` holds each token once. The caller must
      // clear the list between walks, or a token from an earlier walk could end the next one
      // early.
      if (token.isEmpty() || tokens->contains(token)) break;
      tokens->append(token);
    }
    return ids;
  }
};

TEST_F(DocumentStoreSelfTest, TypedValuesRoundTrip) {
  // 9007199254740993 is 2^53 + 1, the first whole number a double can't hold. It comes through
  // intact because integers travel as strings.
  const ordered_json plain = {{"text", "é"},      {"count", 42},   {"big", 9007199254740993LL}, {"ratio", 0.5},
                              {"flag", false},    {"none", nullptr}, {"list", {1, "two", {{"k", true}}}},
                              {"empty", ordered_json::array()},     {"map", {{"inner", {{"deep", 1.0}}}}},
                              {"emptyMap", ordered_json::object()}};
  const ordered_json fields = firestoreFields(plain);
  EXPECT_EQ(fields["count"], (ordered_json{{"integerValue", "42"}}));
  EXPECT_EQ(fields["big"], (ordered_json{{"integerValue", "9007199254740993"}}));
  EXPECT_EQ(fields["ratio"], (ordered_json{{"doubleValue", 0.5}}));
  EXPECT_EQ(fields["none"], (ordered_json{{"nullValue", nullptr}}));
  // An empty list is written without a `values` member.
  EXPECT_EQ(fields["empty"], (ordered_json{{"arrayValue", ordered_json::object()}}));
  // The JSON library counts 1 and 1.0 as equal, so this comparison alone would not notice an
  // integer turned into a double. The checks above look at the typed form for that reason.
  EXPECT_EQ(firestorePlainFields(fields), plain);

  // The argument is in microseconds since 1970: 1767225600 seconds is the start of 2026 in UTC,
  // and the remaining 123456 become the fraction.
  store.put(QStringLiteral("shelves/a"), {{"title", "A"}, {"at", firestoreTimestampValue(1767225600123456)}});
  const ordered_json document = orvoJsonParseOrNull(get(QStringLiteral("shelves/a")).body);
  EXPECT_EQ(document["name"], (store.documentsName() + QStringLiteral("/shelves/a")).toStdString());
  EXPECT_EQ(document["fields"]["at"]["timestampValue"], "2026-01-01T00:00:00.123456Z");
  EXPECT_EQ(document["createTime"], "2026-01-01T00:00:00.000000Z");
  // Five seconds pass before the second put, so the two stamps can be told apart: the creation
  // time stays and the update time moves.
  clock.advanceSeconds(5);
  store.put(QStringLiteral("shelves/a"), {{"title", "B"}});
  const ordered_json rewritten = orvoJsonParseOrNull(get(QStringLiteral("shelves/a")).body);
  EXPECT_EQ(rewritten["createTime"], document["createTime"]);
  EXPECT_EQ(rewritten["updateTime"], "2026-01-01T00:00:05.000000Z");
  EXPECT_EQ(get(QStringLiteral("shelves/missing")).status, 404);
}

TEST_F(DocumentStoreSelfTest, PagesWithNextPageTokensAndTheirFaults) {
  // Put out of order on purpose; the listing is expected sorted by id.
  for (const char* id : {"e", "a", "d", "b", "c"}) store.put(QStringLiteral("books/") + QLatin1String(id), {{"id", id}});
  store.put(QStringLiteral("books/a/chapters/1"), {{"n", 1}});  // a subcollection is not listed
  QStringList tokens;
  EXPECT_EQ(pageThrough(QStringLiteral("books"), 2, &tokens),
            (QStringList{"a", "b", "c", "d", "e"}));
  // Three pages, a b, c d and e, but two tokens, as the last page names none.
  EXPECT_EQ(tokens.size(), 2);
  // A collection without documents answers an empty object, not 404, so `pageThrough` reads both
  // members with a default.
  EXPECT_EQ(get(QStringLiteral("empty")).body, "{}");

  DocumentFault repeated;
  repeated.repeatPageToken = true;
  store.setFault(QStringLiteral("books"), repeated);
  tokens.clear();
  // Page two, c d, brings the first token again, so the walk stops there and e is never read.
  EXPECT_EQ(pageThrough(QStringLiteral("books"), 2, &tokens), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(tokens.size(), 1) << "the second page named the first page's token again";

  DocumentFault empty;
  empty.emptyPageToken = true;
  store.setFault(QStringLiteral("books"), empty);
  tokens.clear();
  // An empty token reads as the end of the list, so the walk stops after the first page although
  // more documents exist.
  EXPECT_EQ(pageThrough(QStringLiteral("books"), 2, &tokens), (QStringList{"a", "b"}));
  // Requests made by the three walks: three pages, then two, then one. The puts and the request
  // for the other collection don't count here.
  EXPECT_EQ(store.count(QStringLiteral("books")), 3 + 2 + 1);
}

TEST_F(DocumentStoreSelfTest, FaultsAndAccess) {
  store.put(QStringLiteral("users/u1"), {{"name", "Anna"}});
  DocumentFault broken;
  broken.status = 503;
  broken.times = 1;
  store.setFault(QStringLiteral("users/u1"), broken);
  EXPECT_EQ(get(QStringLiteral("users/u1")).status, 503);
  EXPECT_EQ(get(QStringLiteral("users/u1")).status, 200) << "the fault was for one request";

  DocumentFault raw;
  raw.rawBody = QByteArray("{\"fields\": \xff");
  store.setFault(QStringLiteral("users/u1"), raw);
  // The bytes arrive as given, with the invalid 0xff and the unclosed object, so a client can be
  // shown a body it can't parse.
  EXPECT_EQ(get(QStringLiteral("users/u1")).body, QByteArray("{\"fields\": \xff"));
  DocumentFault oversized;
  oversized.oversizedBytes = 100000;
  store.setFault(QStringLiteral("users/u1"), oversized);
  const Fetched big = get(QStringLiteral("users/u1"));
  EXPECT_EQ(big.body.size(), 100000);
  // The padded body is still well-formed JSON, so a client that refuses it does so for its size
  // and not for its syntax.
  EXPECT_TRUE(orvoJsonParseOrNull(big.body).is_object());
  // Otherwise the oversized answer would still stand for this document during the access checks.
  store.clearFaults();

  // The handler gets the token without its `Bearer ` prefix. Unauthenticated becomes 401 and
  // Denied becomes 403.
  store.requireBearer([](const QString& token, const RecordedRequest& request) {
    if (token != QLatin1String("id-anna")) return TestAccess::Unauthenticated;
    return request.path.endsWith(QLatin1String("/users/u1")) ? TestAccess::Allow : TestAccess::Denied;
  });
  // The document exists, so the 403 below comes from the access rule and not from a missing
  // document.
  store.put(QStringLiteral("users/u2"), {{"name", "Bert"}});
  EXPECT_EQ(get(QStringLiteral("users/u1")).status, 401);
  EXPECT_EQ(get(QStringLiteral("users/u1"), {}, "id-other").status, 401);
  EXPECT_EQ(get(QStringLiteral("users/u2"), {}, "id-anna").status, 403);
  const Fetched allowed = get(QStringLiteral("users/u1"), {}, "id-anna");
  EXPECT_EQ(allowed.status, 200);
  EXPECT_EQ(store.requests().last().header("authorization"), "Bearer id-anna");
}

TEST_F(DocumentStoreSelfTest, OperationsAreAddedOverTheSameDocuments) {
  store.put(QStringLiteral("rooms/r1"), {{"title", "World"}});
  // Reads the collection's name from the query's first `from` entry and wraps each stored document
  // in a row of its own.
  store.setOperation(QStringLiteral("runQuery"), [this](const DocumentStoreServer::OperationRequest& request) {
    const QString collection =
        QString::fromStdString(request.body["structuredQuery"]["from"][0]["collectionId"].get<std::string>());
    ordered_json rows = ordered_json::array();
    for (const StoredDocument* document : store.collection(collection)) {
      rows.push_back({{"document", store.documentJson(*document)}});
    }
    return TestResponse::json(200, orvoJsonEncodeBytes(rows));
  });
  // The operation is joined to the root by a colon without a slash and needs a POST, so `get`
  // can't send it.
  const Fetched fetched =
      fetch(store.clientSslConfiguration(), "POST", QUrl(store.documentsRoot().toString() + QStringLiteral(":runQuery")),
            R"({"structuredQuery":{"from":[{"collectionId":"rooms"}]}})", {{"Content-Type", "application/json"}});
  const ordered_json rows = orvoJsonParseOrNull(fetched.body);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["document"]["fields"]["title"]["stringValue"], "World");
  // Operations are counted under their name with the colon in front.
  EXPECT_EQ(store.count(QStringLiteral(":runQuery")), 1);
  // An operation that was never set answers 404.
  EXPECT_EQ(fetch(store.clientSslConfiguration(), "POST", QUrl(store.documentsRoot().toString() + QStringLiteral(":batchGet")), "{}")
                .status,
            404);
}

}  // namespace
}  // namespace orvo::test
