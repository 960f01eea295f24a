#include "tests/support/orvo_document_store_server.h"

#include <QtCore/QDateTime>
#include <QtCore/QUrlQuery>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"

using nlohmann::ordered_json;

namespace orvo::test {

namespace {

const char* const kTypedKeys[] = {"stringValue",    "integerValue",   "doubleValue", "booleanValue", "nullValue",
                                  "timestampValue", "referenceValue", "bytesValue",  "geoPointValue", "mapValue",
                                  "arrayValue"};

bool isTypedValue(const ordered_json& value) {
  if (!value.is_object() || value.size() != 1) return false;
  const std::string& key = value.begin().key();
  for (const char* typed : kTypedKeys) {
    if (key == typed) return true;
  }
  return false;
}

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

QString pageToken(qsizetype offset) { return QString::fromLatin1(("offset:" + QByteArray::number(offset)).toBase64()); }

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
  if (isTypedValue(plain)) return plain;
  if (plain.is_string()) return {{"stringValue", plain}};
  if (plain.is_boolean()) return {{"booleanValue", plain}};
  if (plain.is_number_integer()) return {{"integerValue", plain.dump()}};
  if (plain.is_number_float()) return {{"doubleValue", plain}};
  if (plain.is_array()) {
    ordered_json values = ordered_json::array();
    for (const auto& element : plain) values.push_back(firestoreValue(element));
    return {{"arrayValue", values.empty() ? ordered_json::object() : ordered_json{{"values", values}}}};
  }
  if (plain.is_object()) {
    return {{"mapValue", plain.empty() ? ordered_json::object() : ordered_json{{"fields", firestoreFields(plain)}}}};
  }
  return {{"nullValue", nullptr}};
}

ordered_json firestoreFields(const ordered_json& plainObject) {
  ordered_json fields = ordered_json::object();
  for (const auto& [key, value] : plainObject.items()) fields[key] = firestoreValue(value);
  return fields;
}

QString firestoreTimestamp(qint64 micros) {
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
  return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
         QStringLiteral("%1Z").arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

ordered_json firestoreTimestampValue(qint64 micros) {
  return {{"timestampValue", firestoreTimestamp(micros).toStdString()}};
}

ordered_json firestorePlain(const ordered_json& typed) {
  if (!isTypedValue(typed)) return nullptr;
  // Through the object's own iterator: items() yields a temporary, and a reference into it dangles.
  const auto only = typed.begin();
  const std::string& key = only.key();
  const ordered_json& value = only.value();
  if (key == "integerValue") {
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

ordered_json firestorePlainFields(const ordered_json& fields) {
  ordered_json plain = ordered_json::object();
  if (!fields.is_object()) return plain;
  for (const auto& [key, value] : fields.items()) plain[key] = firestorePlain(value);
  return plain;
}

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

StoredDocument& DocumentStoreServer::put(const QString& path, const ordered_json& fields) {
  const qint64 now = clock_.nowMicros();
  auto it = documents_.find(path);
  if (it == documents_.end()) it = documents_.insert(path, StoredDocument{path, {}, now, now});
  it->fields = firestoreFields(fields);
  it->updateTimeMicros = now;
  return *it;
}

const StoredDocument* DocumentStoreServer::find(const QString& path) const {
  auto it = documents_.constFind(path);
  return it == documents_.constEnd() ? nullptr : &*it;
}

bool DocumentStoreServer::remove(const QString& path) { return documents_.remove(path) > 0; }

QList<const StoredDocument*> DocumentStoreServer::collection(const QString& collectionPath) const {
  QList<const StoredDocument*> found;
  const QString prefix = collectionPath + u'/';
  for (const StoredDocument& document : documents_) {  // QMap keeps them ordered by path, so by id
    if (document.path.startsWith(prefix) && !document.path.mid(prefix.size()).contains(u'/')) found.append(&document);
  }
  return found;
}

ordered_json DocumentStoreServer::documentJson(const StoredDocument& document) const {
  ordered_json json = {{"name", (documentsName() + u'/' + document.path).toStdString()}};
  if (!document.fields.empty()) json["fields"] = document.fields;
  json["createTime"] = firestoreTimestamp(document.createTimeMicros).toStdString();
  json["updateTime"] = firestoreTimestamp(document.updateTimeMicros).toStdString();
  return json;
}

void DocumentStoreServer::requireBearerToken(const QString& token) {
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
  const ordered_json body = {
      {"error", {{"code", status}, {"message", message.toStdString()}, {"status", statusName(status).toStdString()}}}};
  return TestResponse::json(status, orvoJsonEncodeBytes(body));
}

QString DocumentStoreServer::relativePath(const QString& path) const {
  QString relative = path.mid(4 + documentsName().size());  // after "/v1/" and the documents name
  if (relative.startsWith(u'/')) relative.remove(0, 1);
  return relative;
}

TestResponse DocumentStoreServer::answer(const RecordedRequest& request) {
  const QString path = relativePath(request.path);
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
  if (auto it = faults_.find(path); it != faults_.end() && it->consume()) fault = &*it;
  const auto spoil = [&](TestResponse response) {
    if (!fault) return response;
    return fault->apply(std::move(response), [](int status) { return error(status, QStringLiteral("Injected fault.")).body; });
  };

  const qsizetype colon = path.lastIndexOf(u':');
  if (request.method == "POST" && colon >= 0 && !path.mid(colon).contains(u'/')) {
    auto operation = operations_.find(path.mid(colon + 1));
    if (operation == operations_.end()) return spoil(error(404, QStringLiteral("Operation not served.")));
    return spoil((*operation)({path.left(colon), orvoJsonParseOrNull(request.body), request}));
  }
  if (request.method != "GET") return spoil(error(400, QStringLiteral("Only reads are served without an operation.")));
  return spoil(get(path, request, fault));
}

TestResponse DocumentStoreServer::get(const QString& path, const RecordedRequest& request, DocumentFault* fault) {
  if (path.isEmpty()) return error(400, QStringLiteral("A collection or document path is required."));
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
  for (qsizetype i = offset; i < all.size() && i < offset + pageSize; ++i) documents.push_back(documentJson(*all[i]));
  if (!documents.empty()) reply["documents"] = documents;
  const bool more = offset + pageSize < all.size();
  if (fault && fault->repeatPageToken) {
    reply["nextPageToken"] = (askedToken.isEmpty() ? pageToken(offset + pageSize) : askedToken).toStdString();
  } else if (fault && fault->emptyPageToken) {
    reply["nextPageToken"] = "";
  } else if (more) {
    reply["nextPageToken"] = pageToken(offset + pageSize).toStdString();
  }
  return TestResponse::json(200, orvoJsonEncodeBytes(reply));
}

}  // namespace orvo::test
