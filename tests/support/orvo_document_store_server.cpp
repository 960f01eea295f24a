/*
 * Answers document reads, queries and commits over HTTP from one in-memory map, which tests also
 * fill and inspect directly through put, find and remove. A request enters at answer, which adds
 * the latency to what answerNow returns; answerNow checks credentials, looks up a fault for the
 * path, then hands over to an operation or to get. Fields are stored in the typed encoding, and
 * filters, sorting and transforms convert them to plain JSON before comparing or changing them.
 * The map is ordered by path, which listings and page offsets rely on. The clock is held by
 * reference, so it must outlive the server.
 */
#include "tests/support/orvo_document_store_server.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrlQuery>
#include <algorithm>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"

using nlohmann::ordered_json;

namespace orvo::test {

namespace {

const char* const kTypedKeys[] = {"stringValue",    "integerValue",   "doubleValue", "booleanValue", "nullValue",
                                  "timestampValue", "referenceValue", "bytesValue",  "geoPointValue", "mapValue",
                                  "arrayValue"};

// The size test comes first because an empty object has no first key to read. A plain map whose
// single key is one of these names counts as typed too, so such a map has to be passed already
// wrapped in a mapValue.
bool isTypedValue(const ordered_json& value) {
  if (!value.is_object() || value.size() != 1) return false;
  const std::string& key = value.begin().key();
  for (const char* typed : kTypedKeys) {
    if (key == typed) return true;
  }
  return false;
}

// Gives one usual name per code. A 400 that means something else, such as a failed precondition in
// commit, has to pass its own name to the three-argument error().
QString statusName(int status) {
  switch (status) {
    case 400: return QStringLiteral("INVALID_ARGUMENT");
    case 401: return QStringLiteral("UNAUTHENTICATED");
    case 403: return QStringLiteral("PERMISSION_DENIED");
    case 404: return QStringLiteral("NOT_FOUND");
    case 409: return QStringLiteral("ABORTED");
    case 429: return QStringLiteral("RESOURCE_EXHAUSTED");
    case 503: return QStringLiteral("UNAVAILABLE");
    default: return QStringLiteral("INTERNAL");
  }
}

// The token holds an absolute index into the collection in path order, so pageToken(20) is the
// Base64 text of "offset:20". Documents added or removed between two pages therefore shift what
// the next page shows.
QString pageToken(qsizetype offset) { return QString::fromLatin1(("offset:" + QByteArray::number(offset)).toBase64()); }

// Reverses pageToken; the 7 below is the length of "offset:". Text without that prefix, a
// non-number or a negative offset gives nullopt, which get answers with 400.
std::optional<qsizetype> offsetOf(const QString& token) {
  const QByteArray decoded = QByteArray::fromBase64(token.toLatin1());
  if (!decoded.startsWith("offset:")) return std::nullopt;
  bool ok = false;
  const qsizetype offset = decoded.mid(7).toLongLong(&ok);
  if (!ok || offset < 0) return std::nullopt;
  return offset;
}

}  // namespace

ordered_json firestoreValue(const ordered_json& plain) {
  // This test must precede is_object() below, or a value that is already typed would be wrapped a
  // second time as a map.
  if (isTypedValue(plain)) return plain;
  if (plain.is_string()) return {{"stringValue", plain}};
  if (plain.is_boolean()) return {{"booleanValue", plain}};
  // Integers travel as text, so 42 becomes {"integerValue": "42"}; firestorePlain turns the text
  // back into a number.
  if (plain.is_number_integer()) return {{"integerValue", plain.dump()}};
  if (plain.is_number_float()) return {{"doubleValue", plain}};
  if (plain.is_array()) {
    ordered_json values = ordered_json::array();
    for (const auto& element : plain) values.push_back(firestoreValue(element));
    // An empty list is written as {"arrayValue": {}} without "values", and an empty map likewise
    // without "fields". firestorePlain reads the absent member as empty, so both survive a round
    // trip.
    return {{"arrayValue", values.empty() ? ordered_json::object() : ordered_json{{"values", values}}}};
  }
  if (plain.is_object()) {
    return {{"mapValue", plain.empty() ? ordered_json::object() : ordered_json{{"fields", firestoreFields(plain)}}}};
  }
  return {{"nullValue", nullptr}};
}

// Recurses with firestoreValue, so nested maps are encoded at every depth. The object itself is
// taken as a plain field list and is not tested for being a typed value.
ordered_json firestoreFields(const ordered_json& plainObject) {
  ordered_json fields = ordered_json::object();
  for (const auto& [key, value] : plainObject.items()) fields[key] = firestoreValue(value);
  return fields;
}

// QDateTime keeps milliseconds only, so it supplies the text up to the seconds and the six digits
// are appended from the microseconds. For 1000042 that gives "1970-01-01T00:00:01." and then
// "000042Z"; without the zero padding the fraction would read as .42.
QString firestoreTimestamp(qint64 micros) {
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
  return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
         QStringLiteral("%1Z").arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

ordered_json firestoreTimestampValue(qint64 micros) {
  return {{"timestampValue", firestoreTimestamp(micros).toStdString()}};
}

// The reverse of firestoreValue, but the type is lost for values kept as text: a timestampValue
// and a stringValue with the same text give the same plain string.
ordered_json firestorePlain(const ordered_json& typed) {
  if (!isTypedValue(typed)) return nullptr;
  // Through the object's own iterator: items() yields a temporary, and a reference into it dangles.
  const auto only = typed.begin();
  const std::string& key = only.key();
  const ordered_json& value = only.value();
  if (key == "integerValue") {
    // Integers are accepted both as a JSON number and as text; any other content gives null.
    if (value.is_number_integer()) return value;
    return value.is_string() ? ordered_json(std::stoll(value.get<std::string>())) : ordered_json();
  }
  if (key == "nullValue") return nullptr;
  if (key == "arrayValue") {
    ordered_json list = ordered_json::array();
    if (value.is_object() && value.contains("values")) {
      for (const auto& element : value["values"]) list.push_back(firestorePlain(element));
    }
    return list;
  }
  if (key == "mapValue") {
    return value.is_object() && value.contains("fields") ? firestorePlainFields(value["fields"]) : ordered_json::object();
  }
  return value;  // string, double, boolean, timestamp, reference, bytes, geo point
}

// Anything that is not an object gives an empty object, so callers need not test for missing
// fields.
ordered_json firestorePlainFields(const ordered_json& fields) {
  ordered_json plain = ordered_json::object();
  if (!fields.is_object()) return plain;
  for (const auto& [key, value] : fields.items()) plain[key] = firestorePlain(value);
  return plain;
}

// One handler takes all four methods, so a PATCH or DELETE also reaches answerNow and gets its 400
// in the store's error format. The handler captures this, so the object must stay at its address
// while the server runs.
DocumentStoreServer::DocumentStoreServer(OrvoClock& clock, QString projectId)
    : clock_(clock), projectId_(std::move(projectId)) {
  const QString prefix = QStringLiteral("/v1/") + documentsName();
  for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) {
    server_.routePrefix(method, prefix, [this](const RecordedRequest& request) { return answer(request); });
  }
}

QString DocumentStoreServer::documentsName() const {
  return QStringLiteral("projects/") + projectId_ + QStringLiteral("/databases/(default)/documents");
}

QUrl DocumentStoreServer::documentsRoot() const { return server_.url(QStringLiteral("/v1/") + documentsName()); }

qint64 DocumentStoreServer::writeTime() {
  // Strictly increasing, so a write at the same clock reading still moves a document's updateTime.
  lastWriteMicros_ = std::max(clock_.nowMicros(), lastWriteMicros_ + 1);
  return lastWriteMicros_;
}

// Replaces the whole field set rather than merging into it. The returned reference points into the
// map, and commit swaps that map for another, so do not keep the reference across a commit.
StoredDocument& DocumentStoreServer::put(const QString& path, const ordered_json& fields) {
  const qint64 now = writeTime();
  auto it = documents_.find(path);
  if (it == documents_.end()) it = documents_.insert(path, StoredDocument{path, {}, now, now});
  it->fields = firestoreFields(fields);
  it->updateTimeMicros = now;
  return *it;
}

// Gives null for an unknown path. The pointer is valid under the same limit as the reference from
// put.
const StoredDocument* DocumentStoreServer::find(const QString& path) const {
  auto it = documents_.constFind(path);
  return it == documents_.constEnd() ? nullptr : &*it;
}

bool DocumentStoreServer::remove(const QString& path) { return documents_.remove(path) > 0; }

QList<const StoredDocument*> DocumentStoreServer::collection(const QString& collectionPath) const {
  QList<const StoredDocument*> found;
  // The trailing slash keeps "users" from matching "users2/x". The second test below drops deeper
  // levels: for "users", "users/u1" is listed and "users/u1/posts/p1" is not.
  const QString prefix = collectionPath + u'/';
  for (const StoredDocument& document : documents_) {  // QMap keeps them ordered by path, so by id
    if (document.path.startsWith(prefix) && !document.path.mid(prefix.size()).contains(u'/')) found.append(&document);
  }
  return found;
}

ordered_json DocumentStoreServer::documentJson(const StoredDocument& document) const {
  ordered_json json = {{"name", (documentsName() + u'/' + document.path).toStdString()}};
  // A document without fields is answered with no "fields" member at all, so a reader must treat
  // its absence as empty.
  if (!document.fields.empty()) json["fields"] = document.fields;
  json["createTime"] = firestoreTimestamp(document.createTimeMicros).toStdString();
  json["updateTime"] = firestoreTimestamp(document.updateTimeMicros).toStdString();
  return json;
}

void DocumentStoreServer::requireBearerToken(const QString& token) {
  // The token is captured by value because the check is kept and called long after this method
  // returns. A wrong token leads to 401; a 403 needs a custom check that returns Denied.
  requireBearer([token](const QString& given, const RecordedRequest&) {
    return given == token ? TestAccess::Allow : TestAccess::Unauthenticated;
  });
}

int DocumentStoreServer::count(const QString& path) const {
  int n = 0;
  for (const RecordedRequest& request : server_.requests()) n += relativePath(request.path) == path ? 1 : 0;
  return n;
}

TestResponse DocumentStoreServer::error(int status, const QString& message) {
  return error(status, message, statusName(status));
}

TestResponse DocumentStoreServer::error(int status, const QString& message, const QString& errorStatus) {
  const ordered_json body = {
      {"error", {{"code", status}, {"message", message.toStdString()}, {"status", errorStatus.toStdString()}}}};
  return TestResponse::json(status, orvoJsonEncodeBytes(body));
}

// Cuts by length without comparing the prefix, so it expects a path below the documents root. An
// operation on the root comes out as ":commit", one on a document as "users/u1:runQuery"; faults
// and count() use these same forms.
QString DocumentStoreServer::relativePath(const QString& path) const {
  QString relative = path.mid(4 + documentsName().size());  // after "/v1/" and the documents name
  if (relative.startsWith(u'/')) relative.remove(0, 1);
  return relative;
}

TestResponse DocumentStoreServer::answer(const RecordedRequest& request) {
  TestResponse response = answerNow(request);
  // Added rather than assigned, so a delay already present in the response is kept. Error answers
  // are delayed too.
  response.delayBeforeHeadMs += latencyMs;
  return response;
}

TestResponse DocumentStoreServer::answerNow(const RecordedRequest& request) {
  const QString path = relativePath(request.path);
  // Credentials are checked before the fault lookup, so a refused request does not use up a fault
  // meant for a later one.
  if (bearerCheck_) {
    const QByteArray authorization = request.header("authorization");
    const TestAccess access = authorization.startsWith("Bearer ")
                                  ? bearerCheck_(QString::fromUtf8(authorization.mid(7)), request)
                                  : TestAccess::Unauthenticated;
    if (access == TestAccess::Unauthenticated) {
      return error(401, QStringLiteral("Request had invalid authentication credentials."));
    }
    if (access == TestAccess::Denied) return error(403, QStringLiteral("Missing or insufficient permissions."));
  }
  DocumentFault* fault = nullptr;
  // The key is the full relative path including the operation, so a fault on "users" does not
  // touch "users:runQuery". The fault applies only when consume() agrees, and it is asked once per
  // request.
  if (auto it = faults_.find(path); it != faults_.end() && it->consume()) fault = &*it;
  // The normal answer is built before the fault alters it, so side effects have already happened:
  // a spoiled ":beginTransaction" still opens its transaction. A commit is the exception handled
  // below.
  const auto spoil = [&](TestResponse response) {
    if (!fault) return response;
    return fault->apply(std::move(response), [](int status) { return error(status, QStringLiteral("Injected fault.")).body; });
  };

  // Only a colon in the last path segment marks an operation. "users/u1:runQuery" splits into
  // parent "users/u1" and name "runQuery", while in "users/a:b/posts" the colon is part of an id.
  const qsizetype colon = path.lastIndexOf(u':');
  if (request.method == "POST" && colon >= 0 && !path.mid(colon).contains(u'/')) {
    const QString name = path.mid(colon + 1);
    const OperationRequest operationRequest{path.left(colon), orvoJsonParseOrNull(request.body), request};
    // Replacements are looked up before the built-in operations. An entry holding an empty
    // function falls through to the built-in one. A replaced commit runs even when a fault is
    // active, because the check for afterEffect comes later.
    if (auto operation = operations_.find(name); operation != operations_.end() && *operation) {
      return spoil((*operation)(operationRequest));
    }
    // Skips the commit and spoils a blank success instead, so documents, the commit count and the
    // open transaction stay as they were. With afterEffect set, control goes on to the real
    // commit.
    if (fault && name == u"commit" && !fault->afterEffect) return spoil(TestResponse::json(200, "{}"));
    if (name == u"runQuery") return spoil(runQuery(operationRequest));
    if (name == u"commit" && operationRequest.parent.isEmpty()) return spoil(commit(operationRequest));
    if (name == u"beginTransaction" && operationRequest.parent.isEmpty()) {
      // Refused before the counter moves, so refusals leave no gap in the transaction ids.
      if (refuseTransactions) return spoil(error(401, QStringLiteral("Request had invalid authentication credentials.")));
      const QString id = QString::fromLatin1(QByteArray("tx-" + QByteArray::number(++transactionsBegun_)).toBase64());
      transactions_.append(id);
      return spoil(TestResponse::json(200, orvoJsonEncodeBytes(ordered_json{{"transaction", id.toStdString()}})));
    }
    if (name == u"rollback" && operationRequest.parent.isEmpty()) {
      const ordered_json& body = operationRequest.body;
      const QString id = body.is_object() && body.contains("transaction") && body["transaction"].is_string()
                             ? QString::fromStdString(body["transaction"].get<std::string>()) : QString();
      // removeOne both tests and closes the transaction, so a second rollback of the same id gets
      // 400. A missing id becomes an empty string, which is not in the list because issued ids are
      // not empty.
      if (!transactions_.removeOne(id)) return spoil(error(400, QStringLiteral("Transaction is not valid.")));
      return spoil(TestResponse::json(200, "{}"));
    }
    // Also reached by a commit, beginTransaction or rollback posted on a document, since those are
    // served on the root only.
    return spoil(error(404, QStringLiteral("Operation not served.")));
  }
  if (request.method != "GET") return spoil(error(400, QStringLiteral("Only reads are served without an operation.")));
  return spoil(get(path, request, fault));
}

TestResponse DocumentStoreServer::get(const QString& path, const RecordedRequest& request, DocumentFault* fault) {
  if (path.isEmpty()) return error(400, QStringLiteral("A collection or document path is required."));
  // Paths alternate collection and id, so an odd number of slashes names a document: "users/u1"
  // has one, while "users" has none and "users/u1/posts" has two.
  const bool isDocument = path.count(u'/') % 2 == 1;
  if (isDocument) {
    const StoredDocument* document = find(path);
    if (!document) {
      return error(404, QStringLiteral("Document \"%1/%2\" not found.").arg(documentsName(), path));
    }
    return TestResponse::json(200, orvoJsonEncodeBytes(documentJson(*document)));
  }
  const QList<const StoredDocument*> all = collection(path);
  int pageSize = defaultPageSize;
  if (request.hasQueryItem(QStringLiteral("pageSize"))) {
    bool ok = false;
    pageSize = request.queryItem(QStringLiteral("pageSize")).toInt(&ok);
    if (!ok || pageSize < 0) return error(400, QStringLiteral("Invalid pageSize."));
    // A pageSize of 0 means the default, as if it had been left out; a negative or unreadable one
    // was refused above.
    if (pageSize == 0) pageSize = defaultPageSize;
  }
  const QString askedToken = request.queryItem(QStringLiteral("pageToken"));
  qsizetype offset = 0;
  if (!askedToken.isEmpty()) {
    const auto decoded = offsetOf(askedToken);
    if (!decoded) return error(400, QStringLiteral("Invalid page token."));
    offset = *decoded;
  }
  ordered_json reply = ordered_json::object();
  ordered_json documents = ordered_json::array();
  // An offset past the end yields no documents and, without a fault, no next token, so it ends the
  // listing instead of failing.
  for (qsizetype i = offset; i < all.size() && i < offset + pageSize; ++i) documents.push_back(documentJson(*all[i]));
  if (!documents.empty()) reply["documents"] = documents;
  // With 45 documents and pages of 20, the offsets are 0, 20 and 40. At 40 the sum is 60, which is
  // not below 45, so the last page carries no token.
  const bool more = offset + pageSize < all.size();
  // Tested before emptyPageToken, so it wins when both are set. Both flags act even on the last
  // page, where no token would normally be sent.
  if (fault && fault->repeatPageToken) {
    reply["nextPageToken"] = (askedToken.isEmpty() ? pageToken(offset + pageSize) : askedToken).toStdString();
  } else if (fault && fault->emptyPageToken) {
    reply["nextPageToken"] = "";
  } else if (more) {
    reply["nextPageToken"] = pageToken(offset + pageSize).toStdString();
  }
  return TestResponse::json(200, orvoJsonEncodeBytes(reply));
}

namespace {

int comparePlain(const ordered_json& a, const ordered_json& b) {
  // Ties must give 0 so that the stable sort in runQuery leaves them in their earlier order. An
  // integer and a double of the same value are equal here.
  if (a == b) return 0;
  if (a.is_number() && b.is_number()) return a.get<double>() < b.get<double>() ? -1 : 1;
  if (a.is_string() && b.is_string()) return a.get<std::string>() < b.get<std::string>() ? -1 : 1;
  return a.type() < b.type() ? -1 : 1;
}

// A missing key, a non-string value and a non-object all give "". Callers depend on this: an empty
// operator or document name then fails their next check and is answered with 400.
std::string textOf(const ordered_json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return {};
  return object[key].get<std::string>();
}

}  // namespace

// The steps run in a fixed order: filter, sort, cursor, limit. The limit has to come last, or it
// would count documents that the cursor then removes.
TestResponse DocumentStoreServer::runQuery(const OperationRequest& request) {
  const ordered_json query = request.body.is_object() ? request.body.value("structuredQuery", ordered_json()) : ordered_json();
  if (!query.is_object() || !query.contains("from") || !query["from"].is_array() || query["from"].size() != 1) {
    return error(400, QStringLiteral("A structured query with one collection is required."));
  }
  const QString collectionId = QString::fromStdString(textOf(query["from"][0], "collectionId"));
  // With parent "users/u1" and collection "posts" the search covers "users/u1/posts" only, not the
  // posts of other users.
  const QString collectionPath = request.parent.isEmpty() ? collectionId : request.parent + u'/' + collectionId;
  QList<const StoredDocument*> matches = collection(collectionPath);
  if (query.contains("where")) {
    QList<ordered_json> filters;
    const ordered_json where = query["where"].is_object() ? query["where"] : ordered_json();
    if (where.contains("compositeFilter")) {
      const ordered_json composite = where["compositeFilter"];
      if (!composite.is_object() || textOf(composite, "op") != "AND" || !composite.contains("filters") ||
          !composite["filters"].is_array()) {
        return error(400, QStringLiteral("Only AND composites are served."));
      }
      for (const ordered_json& member : composite["filters"]) filters.append(member.value("fieldFilter", ordered_json()));
    } else {
      filters.append(where.value("fieldFilter", ordered_json()));
    }
    // Each filter removes documents from the same list, so several filters act as AND and their
    // order does not change the result.
    for (const ordered_json& filter : filters) {
      if (!filter.is_object() || !filter.contains("field") || !filter.contains("value")) {
        return error(400, QStringLiteral("Only field filters are served."));
      }
      const std::string field = textOf(filter["field"], "fieldPath");
      const std::string op = textOf(filter, "op");
      if (op != "EQUAL" && op != "ARRAY_CONTAINS") return error(400, QStringLiteral("Operator not served."));
      const ordered_json wanted = firestorePlain(filter["value"]);
      matches.removeIf([&](const StoredDocument* document) {
        // A document without the field does not match, even when null is wanted. The test also
        // protects the lookup below, since reading an absent key of a const object is not allowed.
        if (!document->fields.contains(field)) return true;
        const ordered_json value = firestorePlain(document->fields[field]);
        // Both sides are compared in plain form, so integerValue "5" equals doubleValue 5.0.
        if (op == "EQUAL") return value != wanted;
        return !value.is_array() || std::find(value.begin(), value.end(), wanted) == value.end();
      });
    }
  }
  const QString prefix = documentsName() + u'/';
  if (query.contains("orderBy") && query["orderBy"].is_array()) {
    // Keys are applied from last to first with a stable sort, which makes the first key the
    // strongest. For age then "__name__", the list is sorted by name, then by age, and equal ages
    // keep their name order.
    for (auto order = query["orderBy"].rbegin(); order != query["orderBy"].rend(); ++order) {
      const std::string field = order->is_object() && order->contains("field") ? textOf((*order)["field"], "fieldPath") : "";
      const bool descending = textOf(*order, "direction") == "DESCENDING";
      if (field == "__name__") {
        std::stable_sort(matches.begin(), matches.end(), [&](const StoredDocument* a, const StoredDocument* b) {
          return descending ? a->path > b->path : a->path < b->path;
        });
        continue;
      }
      // Documents without the field are not in an ordered result.
      matches.removeIf([&](const StoredDocument* document) { return !document->fields.contains(field); });
      std::stable_sort(matches.begin(), matches.end(), [&](const StoredDocument* a, const StoredDocument* b) {
        const int c = comparePlain(firestorePlain(a->fields[field]), firestorePlain(b->fields[field]));
        return descending ? c > 0 : c < 0;
      });
    }
  }
  if (query.contains("startAt")) {
    // A cursor of one document reference (the only one served): "before" false starts just after it.
    const ordered_json& startAt = query["startAt"];
    const ordered_json values = startAt.is_object() ? startAt.value("values", ordered_json()) : ordered_json();
    if (!values.is_array() || values.size() != 1 || !values[0].is_object() || !values[0].contains("referenceValue")) {
      return error(400, QStringLiteral("Only a document cursor is served."));
    }
    const QString reference = QString::fromStdString(textOf(values[0], "referenceValue"));
    if (!reference.startsWith(prefix)) return error(400, QStringLiteral("The cursor names no document of this store."));
    const QString cursor = reference.mid(prefix.size());
    const bool before = startAt.value("before", false) == true;
    // With documents u1, u2 and u3 and the cursor at u2, "before" true keeps u2 and u3, and false
    // keeps u3. Paths are compared as text, so the document named by the cursor need not exist.
    matches.removeIf([&](const StoredDocument* document) { return before ? document->path < cursor : document->path <= cursor; });
  }
  if (query.contains("limit") && query["limit"].is_number_integer()) matches = matches.mid(0, query["limit"].get<int>());
  // Taken from the clock and not from writeTime(), so a query does not move the write time
  // forward. All entries of one answer share it.
  const std::string readTime = firestoreTimestamp(clock_.nowMicros()).toStdString();
  ordered_json reply = ordered_json::array();
  for (const StoredDocument* document : matches) reply.push_back({{"document", documentJson(*document)}, {"readTime", readTime}});
  // An empty result still has one entry, holding only readTime, so a reader must accept entries
  // without "document".
  if (reply.empty()) reply.push_back({{"readTime", readTime}});
  return TestResponse::json(200, orvoJsonEncodeBytes(reply));
}

TestResponse DocumentStoreServer::commit(const OperationRequest& request) {
  if (!request.body.is_object() || !request.body.contains("writes") || !request.body["writes"].is_array()) {
    return error(400, QStringLiteral("A commit needs writes."));
  }
  if (request.body.contains("transaction")) {
    const QString id = QString::fromStdString(textOf(request.body, "transaction"));
    // The transaction is closed before the writes are examined. A commit that fails further down
    // has still used it up, and a retry with the same id gets 400.
    if (!transactions_.removeOne(id)) return error(400, QStringLiteral("Transaction is not valid."));
  }
  const QString prefix = documentsName() + u'/';
  // Error returns below simply drop this copy, leaving documents_ untouched. Later writes look
  // things up in the copy, so they see the effect of earlier writes in the same commit.
  QMap<QString, StoredDocument> staged = documents_;  // all writes or none
  // One time serves the whole commit, so updateTime, server-value fields and commitTime all agree.
  const qint64 now = writeTime();
  ordered_json results = ordered_json::array();
  for (const ordered_json& write : request.body["writes"]) {
    if (!write.is_object()) return error(400, QStringLiteral("A write is not an object."));
    const bool isUpdate = write.contains("update");
    const bool isDelete = write.contains("delete");
    // A write that is neither update nor delete is read as a transform. The name sits in a
    // different place for each kind: "name" inside the update, the delete's own text, or
    // "document" inside the transform.
    const ordered_json target = isUpdate ? write["update"] : write.value("transform", ordered_json());
    const QString name = isDelete ? QString::fromStdString(textOf(write, "delete"))
                                  : QString::fromStdString(textOf(target, isUpdate ? "name" : "document"));
    if (!name.startsWith(prefix)) return error(400, QStringLiteral("A write names no document of this store."));
    const QString path = name.mid(prefix.size());
    auto existing = staged.find(path);
    if (write.contains("currentDocument")) {
      const ordered_json& condition = write["currentDocument"];
      // Checked against the staged state: if two writes in one commit both create the same path
      // with exists false, the second fails and so does the whole commit.
      if (condition.contains("exists") && condition["exists"] != (existing != staged.end())) {
        return error(400, QStringLiteral("FAILED_PRECONDITION: the document's existence differs."),
                     QStringLiteral("FAILED_PRECONDITION"));
      }
      // A missing document fails this condition too. Since writeTime() strictly increases, a
      // matching time means no later write has touched the document.
      if (condition.contains("updateTime") &&
          (existing == staged.end() ||
           orvoParseIso8601(QString::fromStdString(textOf(condition, "updateTime"))) != existing->updateTimeMicros)) {
        return error(400, QStringLiteral("FAILED_PRECONDITION: the document was changed."),
                     QStringLiteral("FAILED_PRECONDITION"));
      }
    }
    if (isDelete) {
      // Deleting an absent document succeeds. The empty result is still added so that results stay
      // in step with the writes by position.
      if (existing != staged.end()) staged.erase(existing);
      results.push_back(ordered_json::object());
      continue;
    }
    if (existing == staged.end()) {
      // An update creates a missing document, but a bare transform does not.
      if (!isUpdate) return error(404, QStringLiteral("No document to transform."));
      existing = staged.insert(path, StoredDocument{path, ordered_json::object(), now, now});
    }
    ordered_json& fields = existing->fields;
    if (isUpdate) {
      const ordered_json given = target.value("fields", ordered_json::object());
      // The mask decides what changes. With stored b=9, c=3, given a=1, b=2 and mask [a, c], the
      // result is a=1, b=9: a is set, c is erased because it was not given, and b is ignored
      // because it is not in the mask. Without a mask the given fields replace everything.
      if (write.contains("updateMask")) {
        for (const auto& field : write["updateMask"].value("fieldPaths", ordered_json::array())) {
          const std::string key = field.get<std::string>();
          if (given.contains(key)) fields[key] = given[key];
          else fields.erase(key);
        }
      } else {
        fields = given;
      }
    }
    // Transforms run after the update's fields are in place, so they start from the new values;
    // several on one field build on each other.
    const ordered_json transforms = isUpdate ? write.value("updateTransforms", ordered_json::array())
                                             : target.value("fieldTransforms", ordered_json::array());
    for (const ordered_json& transform : transforms) {
      const std::string field = textOf(transform, "fieldPath");
      const ordered_json current = fields.contains(field) ? firestorePlain(fields[field]) : ordered_json();
      if (transform.contains("setToServerValue")) {
        fields[field] = firestoreTimestampValue(now);
      } else if (transform.contains("appendMissingElements") || transform.contains("removeAllFromArray")) {
        const bool append = transform.contains("appendMissingElements");
        const ordered_json values =
            firestorePlain({{"arrayValue", transform[append ? "appendMissingElements" : "removeAllFromArray"]}});
        ordered_json list = current.is_array() ? current : ordered_json::array();
        for (const auto& value : values) {
          // Appending [2, 3] to [1, 2] gives [1, 2, 3], since the growing list is searched each
          // time. Removing takes out every copy: [1, 2, 1] without [1] leaves [2].
          if (append && std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
          if (!append) list.erase(std::remove(list.begin(), list.end(), value), list.end());
        }
        fields[field] = firestoreValue(list);
      } else if (transform.contains("increment")) {
        const ordered_json by = firestorePlain(transform["increment"]);
        if (!by.is_number()) return error(400, QStringLiteral("An increment needs a number."));
        // Two integers stay an integer, so 5 plus 2 is stored as integerValue "7"; 5 plus 0.5 goes
        // through the other branch and becomes doubleValue 5.5.
        if (current.is_number_integer() && by.is_number_integer()) {
          fields[field] = firestoreValue(current.get<qint64>() + by.get<qint64>());
        } else {
          fields[field] = firestoreValue((current.is_number() ? current.get<double>() : 0.0) + by.get<double>());
        }
      } else {
        return error(400, QStringLiteral("Transform not served."));
      }
    }
    existing->updateTimeMicros = now;
    results.push_back({{"updateTime", firestoreTimestamp(now).toStdString()}});
  }
  // The single point where the writes become visible. It also invalidates pointers and references
  // to documents obtained earlier, and only commits that get this far are counted.
  documents_ = std::move(staged);
  ++commits_;
  return TestResponse::json(
      200, orvoJsonEncodeBytes(ordered_json{{"writeResults", results}, {"commitTime", firestoreTimestamp(now).toStdString()}}));
}

}  // namespace orvo::test
