// A loopback stand-in for the document store's REST interface: documents by path under
// "/v1/projects/<id>/databases/(default)/documents", single-document GET, collection GET with
// pageSize / pageToken / nextPageToken, the typed value encoding with createTime and updateTime,
// an optional bearer check (401 without valid credentials, 403 when refused), faults per path and
// the request log. The store's own operations are served over the same documents: ":runQuery"
// (field filters EQUAL / ARRAY_CONTAINS, alone or in an AND composite, orderBy a field or
// "__name__", startAt a document reference, limit), ":commit" (updates with masks and transforms,
// deletes, field transforms appendMissingElements / removeAllFromArray / increment /
// REQUEST_TIME, preconditions exists / updateTime answered 400 FAILED_PRECONDITION, all or
// nothing; a fault on ":commit" with status 409 stands for a contended commit),
// ":beginTransaction" and ":rollback". setOperation replaces one of them, or adds another, for a test.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_test_server.h"

class OrvoClock;

namespace orvo::test {

// The store's typed value of a plain JSON value: strings, integers (as text), doubles, booleans,
// null, lists and maps. An object that already is one typed value ({"timestampValue": ...})
// passes unchanged, so plain and typed values can be mixed.
nlohmann::ordered_json firestoreValue(const nlohmann::ordered_json& plain);
// The "fields" object of a plain object.
nlohmann::ordered_json firestoreFields(const nlohmann::ordered_json& plainObject);
nlohmann::ordered_json firestoreTimestampValue(qint64 micros);
// The plain JSON of a typed value (timestamps, references and bytes as their text); null for a
// value of no known type.
nlohmann::ordered_json firestorePlain(const nlohmann::ordered_json& typed);
nlohmann::ordered_json firestorePlainFields(const nlohmann::ordered_json& fields);
// The store's timestamp text: UTC, six fraction digits, "Z".
QString firestoreTimestamp(qint64 micros);

struct StoredDocument {
  QString path;                  // relative to the documents root: "users/u1"
  nlohmann::ordered_json fields;  // typed
  qint64 createTimeMicros = 0;
  qint64 updateTimeMicros = 0;
};

struct DocumentFault : TestFault {
  bool repeatPageToken = false;  // a page names the token it was asked with (the first page a fresh one) as the next
  bool emptyPageToken = false;   // pages answer nextPageToken "" even when more documents follow
  // On ":commit": the commit lands and only its answer is spoiled (a reply lost after the
  // commit). Without it a spoiled commit changes nothing.
  bool afterEffect = false;
};

class DocumentStoreServer {
 public:
  static constexpr const char kProjectId[] = "orvo-test";

  explicit DocumentStoreServer(OrvoClock& clock, QString projectId = QString::fromLatin1(kProjectId));

  TestServer& server() { return server_; }
  // https://127.0.0.1:<port>/v1/projects/<id>/databases/(default)/documents
  QUrl documentsRoot() const;
  // "projects/<id>/databases/(default)/documents", the prefix of every document's name.
  QString documentsName() const;
  QSslConfiguration clientSslConfiguration() const { return server_.clientSslConfiguration(); }

  // Writes a document (plain or typed field values); a rewrite keeps its createTime.
  StoredDocument& put(const QString& path, const nlohmann::ordered_json& fields);
  const StoredDocument* find(const QString& path) const;
  bool remove(const QString& path);
  // The documents directly in a collection, ordered by id.
  QList<const StoredDocument*> collection(const QString& collectionPath) const;
  // A document as the store answers it: name, fields, createTime, updateTime.
  nlohmann::ordered_json documentJson(const StoredDocument& document) const;
  OrvoClock& clock() const { return clock_; }

  // Credentials: "Authorization: Bearer <token>" decided by the check; without a check every
  // request is allowed. A request without a bearer token is unauthenticated.
  using BearerCheck = std::function<TestAccess(const QString& token, const RecordedRequest& request)>;
  void requireBearer(BearerCheck check) { bearerCheck_ = std::move(check); }
  // Allows exactly this token; any other is unauthenticated.
  void requireBearerToken(const QString& token);

  // A fault for requests to a document or collection path (relative to the root).
  void setFault(const QString& path, DocumentFault fault) { faults_[path] = std::move(fault); }
  void clearFaults() { faults_.clear(); }

  struct OperationRequest {
    QString parent;  // the document the operation was posted on, "" for the root
    nlohmann::ordered_json body;  // null when the body is not JSON
    RecordedRequest request;
  };
  using Operation = std::function<TestResponse(const OperationRequest& request)>;
  // Answers POSTs of "<root>[/<parent>]:<name>" (name without the colon: "runQuery", "commit");
  // an empty operation gives the store's own back.
  void setOperation(const QString& name, Operation operation) { operations_[name] = std::move(operation); }

  // Page size when a listing names none.
  int defaultPageSize = 20;
  // Every answer waits this long before its head (a distant store).
  int latencyMs = 0;
  // ":beginTransaction" answers 401, as for an account that may not open transactions.
  bool refuseTransactions = false;
  // Commits applied so far (refused ones not counted).
  int commits() const { return commits_; }

  QList<RecordedRequest> requests() const { return server_.requests(); }
  // Requests whose path below the root is exactly `path` (operations included, e.g. ":commit").
  int count(const QString& path) const;

  // {"error": {"code", "message", "status"}} as the store sends it.
  static TestResponse error(int status, const QString& message);
  // The same with another error status than the code's usual one ("ALREADY_EXISTS" for a 409).
  static TestResponse error(int status, const QString& message, const QString& errorStatus);

 private:
  TestResponse answer(const RecordedRequest& request);
  TestResponse answerNow(const RecordedRequest& request);
  TestResponse get(const QString& path, const RecordedRequest& request, DocumentFault* fault);
  QString relativePath(const QString& path) const;
  TestResponse runQuery(const OperationRequest& request);
  TestResponse commit(const OperationRequest& request);
  qint64 writeTime();

  OrvoClock& clock_;
  QString projectId_;
  TestServer server_;
  QMap<QString, StoredDocument> documents_;
  BearerCheck bearerCheck_;
  QMap<QString, DocumentFault> faults_;
  QMap<QString, Operation> operations_;
  QStringList transactions_;
  qint64 lastWriteMicros_ = 0;
  int commits_ = 0;
  int transactionsBegun_ = 0;
};

}  // namespace orvo::test
