/*
 * Keeps named objects in memory and serves them over HTTP in the manner of Firebase Storage:
 * upload, download, metadata and deletion. Requests under /v0/b/ go to answer(), which checks the
 * path, picks a fault, checks access, and then calls upload() or works on the stored object. Tests
 * and requests share the same objects, so what put() stores is there for the next download, and an
 * upload ends in put() as well.
 */
#include "tests/support/orvo_object_storage_server.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QUuid>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_document_store_server.h"

using nlohmann::ordered_json;

namespace orvo::test {

namespace {

// One piece of an upload: upload() reads the first as JSON metadata and the second as the object's
// bytes. The content type stays empty when the piece's head names none.
struct Part {
  QByteArray contentType;
  QByteArray body;
};

// The parts of a multipart/related body; empty when it is not one.
QList<Part> multipartParts(const QByteArray& contentType, const QByteArray& body) {
  const qsizetype at = contentType.indexOf("boundary=");
  if (!contentType.startsWith("multipart/related") || at < 0) return {};
  // The boundary must be the header's last parameter, since everything after the equals sign is
  // taken as its value. Quotes around it are dropped.
  QByteArray boundary = contentType.mid(at + 9).trimmed();
  if (boundary.startsWith('"') && boundary.endsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
  const QByteArray delimiter = "--" + boundary;
  QList<Part> parts;
  qsizetype from = body.indexOf(delimiter);
  while (from >= 0) {
    from += delimiter.size();
    if (body.mid(from, 2) == "--") break;  // the closing delimiter
    // The line break before a delimiter belongs to the delimiter, so the part's bytes end just
    // before it and binary content keeps its exact length. If no further delimiter follows, the
    // body was cut short and no parts are returned, not even those already parsed.
    const qsizetype next = body.indexOf("\r\n" + delimiter, from);
    if (next < 0) return {};
    QByteArray part = body.mid(from, next - from);
    // Removes the line break that ends the delimiter's own line, so that the part starts with its
    // head.
    if (part.startsWith("\r\n")) part.remove(0, 2);
    const qsizetype headEnd = part.indexOf("\r\n\r\n");
    if (headEnd < 0) return {};
    Part parsed;
    // Splitting on the line feed leaves a carriage return at each line's end, which trimmed()
    // takes off the value.
    for (const QByteArray& line : part.left(headEnd).split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().compare("Content-Type", Qt::CaseInsensitive) == 0) {
        parsed.contentType = line.mid(colon + 1).trimmed();
      }
    }
    parsed.body = part.mid(headEnd + 4);
    parts.append(parsed);
    // Skips only the two bytes of the line break, so the next round starts on the delimiter
    // itself, as the loop expects.
    from = next + 2;
  }
  return parts;
}

}  // namespace

ObjectStorageServer::ObjectStorageServer(OrvoClock& clock, QString bucket) : clock_(clock), bucket_(std::move(bucket)) {
  for (const char* method : {"GET", "POST", "DELETE"}) {
    server_.routePrefix(method, QStringLiteral("/v0/b/"), [this](const RecordedRequest& request) { return answer(request); });
  }
}

QUrl ObjectStorageServer::objectUrl(const QString& name) const {
  // The name is encoded whole, slashes included: "a/b.png" becomes "a%2Fb.png" and stays one path
  // segment, which answer() relies on.
  return server_.url(QStringLiteral("/v0/b/") + bucket_ + QStringLiteral("/o/") +
                     QString::fromLatin1(QUrl::toPercentEncoding(name)));
}

QUrl ObjectStorageServer::downloadUrl(const QString& name) const {
  QUrl url = objectUrl(name);
  const StoredObject* object = find(name);
  // An unknown name gives an address with an empty token, which answer() refuses with 403 as long
  // as no such object exists.
  url.setQuery(QStringLiteral("alt=media&token=") + (object ? object->downloadToken : QString()));
  return url;
}

StoredObject& ObjectStorageServer::put(const QString& name, QByteArray bytes, const QString& contentType) {
  const qint64 now = clock_.nowMicros();
  // Replacing an object keeps its creation time and download token, so download addresses handed
  // out earlier go on working and serve the new bytes. Custom metadata is kept here too; upload()
  // overwrites it afterwards.
  auto it = objects_.find(name);
  if (it == objects_.end()) {
    it = objects_.insert(name, StoredObject{});
    it->name = name;
    it->createdMicros = now;
    it->downloadToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
  }
  it->bytes = std::move(bytes);
  it->contentType = contentType;
  // The serial grows with each write, so two writes in the same microsecond, or under a clock that
  // stands still, still get different generations.
  it->generation = now + (++serial_);
  it->updatedMicros = now;
  return *it;
}

const StoredObject* ObjectStorageServer::find(const QString& name) const {
  auto it = objects_.constFind(name);
  return it == objects_.constEnd() ? nullptr : &*it;
}

bool ObjectStorageServer::remove(const QString& name) { return objects_.remove(name) > 0; }

ordered_json ObjectStorageServer::metadataJson(const StoredObject& object) const {
  // With no slash in the name, lastIndexOf gives -1 and the whole name is used.
  const QString baseName = object.name.mid(object.name.lastIndexOf(u'/') + 1);
  ordered_json json = {
      {"name", object.name.toStdString()},
      {"bucket", bucket_.toStdString()},
      {"generation", std::to_string(object.generation)},
      {"metageneration", "1"},
      {"contentType", object.contentType.toStdString()},
      {"timeCreated", firestoreTimestamp(object.createdMicros).toStdString()},
      {"updated", firestoreTimestamp(object.updatedMicros).toStdString()},
      {"storageClass", "STANDARD"},
      {"size", std::to_string(object.bytes.size())},
      {"md5Hash", QCryptographicHash::hash(object.bytes, QCryptographicHash::Md5).toBase64().toStdString()},
      {"contentEncoding", "identity"},
      {"contentDisposition", ("inline; filename*=utf-8''" + QUrl::toPercentEncoding(baseName)).toStdString()},
      {"downloadTokens", object.downloadToken.toStdString()},
  };
  if (!object.customMetadata.is_null()) json["metadata"] = object.customMetadata;
  return json;
}

void ObjectStorageServer::requireFirebaseToken(const QString& token) {
  // The token is captured by value because the check runs on later requests, after this call has
  // returned.
  requireAuthorization([token](const QString& given, const RecordedRequest&) {
    return given == token ? TestAccess::Allow : TestAccess::Unauthenticated;
  });
}

TestResponse ObjectStorageServer::error(int status, const QString& message) {
  return TestResponse::json(status,
                            orvoJsonEncodeBytes(ordered_json{{"error", {{"code", status}, {"message", message.toStdString()}}}}));
}

TestAccess ObjectStorageServer::access(const RecordedRequest& request) const {
  // Until a check is set, requests pass without any authorization header. Once one is set, a
  // missing or differently named scheme is refused before the check is asked.
  if (!accessCheck_) return TestAccess::Allow;
  const QByteArray authorization = request.header("authorization");
  if (!authorization.startsWith("Firebase ")) return TestAccess::Unauthenticated;
  return accessCheck_(QString::fromUtf8(authorization.mid(9)), request);
}

TestResponse ObjectStorageServer::answer(const RecordedRequest& request) {
  // /v0/b/<bucket>/o[/<name as one segment>]
  const QList<QByteArray> segments = request.rawPath.split('/');
  if (segments.size() < 5 || segments.size() > 6 || segments[4] != "o" ||
      QUrl::fromPercentEncoding(segments[3]) != bucket_) {
    return error(404, QStringLiteral("Not Found."));
  }
  const bool onObject = segments.size() == 6;
  // For an upload only the name in the query is known here; one given only in the JSON metadata
  // cannot match a fault set for that name.
  const QString name = onObject ? QUrl::fromPercentEncoding(segments[5]) : request.queryItem(QStringLiteral("name"));
  TestFault* fault = nullptr;
  if (auto it = faults_.find(name); it != faults_.end() && it->consume()) fault = &*it;
  // The general upload fault is consumed only when no fault for the name took effect, so one
  // request never uses up both.
  if (!fault && !onObject && uploadFault_ && uploadFault_->consume()) fault = &*uploadFault_;
  // Works on a finished answer, so an upload or deletion has already changed the stored objects
  // when its reply is spoiled. A test can thus see a request that took effect but seemed to fail.
  const auto spoil = [&](TestResponse response) {
    if (!fault) return response;
    return fault->apply(std::move(response), [](int status) { return error(status, QStringLiteral("Injected fault.")).body; });
  };
  const auto refused = [](TestAccess access) {
    return access == TestAccess::Unauthenticated ? error(401, QStringLiteral("Unauthenticated."))
                                                 : error(403, QStringLiteral("Permission denied."));
  };

  if (!onObject) {
    if (request.method != "POST") return spoil(error(400, QStringLiteral("Invalid request.")));
    if (const TestAccess a = access(request); a != TestAccess::Allow) return spoil(refused(a));
    return spoil(upload(request));
  }
  const StoredObject* object = find(name);
  if (request.method == "GET" && request.queryItem(QStringLiteral("alt")) == QLatin1String("media")) {
    const bool hasToken = request.hasQueryItem(QStringLiteral("token"));
    // A token in the query replaces the authorization check altogether. A missing object and a
    // wrong token both give 403, while a request without a token that passes the check gets 404
    // for a missing object.
    if (hasToken) {
      if (!object || object->downloadToken != request.queryItem(QStringLiteral("token"))) {
        return spoil(error(403, QStringLiteral("Permission denied.")));
      }
    } else if (const TestAccess a = access(request); a != TestAccess::Allow) {
      return spoil(refused(a));
    }
    if (!object) return spoil(error(404, QStringLiteral("Not Found.")));
    TestResponse media;
    media.headers.append({"Content-Type", object->contentType.toUtf8()});
    media.body = object->bytes;
    return spoil(media);
  }
  // Metadata and deletion need authorization even when the query carries a download token.
  if (const TestAccess a = access(request); a != TestAccess::Allow) return spoil(refused(a));
  if (!object) return spoil(error(404, QStringLiteral("Not Found.")));
  if (request.method == "GET") {
    ordered_json metadata = metadataJson(*object);
    if (metadataWithoutTokens) metadata.erase("downloadTokens");
    return spoil(TestResponse::json(200, orvoJsonEncodeBytes(metadata)));
  }
  if (request.method == "DELETE") {
    // The object pointer must not be used after this, as its entry is gone.
    remove(name);
    TestResponse deleted;
    deleted.status = 204;
    return spoil(deleted);
  }
  return spoil(error(400, QStringLiteral("Invalid request.")));
}

TestResponse ObjectStorageServer::upload(const RecordedRequest& request) {
  if (request.header("x-goog-upload-protocol") != "multipart") {
    return error(400, QStringLiteral("Only multipart uploads are served."));
  }
  const QList<Part> parts = multipartParts(request.header("content-type"), request.body);
  // Exactly two parts are accepted. Zero also stands for a content type that is not
  // multipart/related and for a body cut short.
  if (parts.size() != 2) return error(400, QStringLiteral("Invalid multipart request."));
  const ordered_json metadata = orvoJsonParseOrNull(parts[0].body);
  if (!metadata.is_object()) return error(400, QStringLiteral("Invalid multipart request."));
  QString name = request.queryItem(QStringLiteral("name"));
  // The query's name wins over the one in the metadata. For the content type below, the metadata
  // wins over the part's own header.
  if (name.isEmpty() && metadata.contains("name") && metadata["name"].is_string()) {
    name = QString::fromStdString(metadata["name"].get<std::string>());
  }
  if (name.isEmpty()) return error(400, QStringLiteral("An object name is required."));
  QString contentType = QString::fromUtf8(parts[1].contentType);
  if (metadata.contains("contentType") && metadata["contentType"].is_string()) {
    contentType = QString::fromStdString(metadata["contentType"].get<std::string>());
  }
  StoredObject& object = put(name, parts[1].body, contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType);
  // Assigned even when the upload brings none: put() keeps the old value on a replacement, and the
  // null clears it, so that metadataJson() leaves the field out.
  object.customMetadata = metadata.contains("metadata") ? metadata["metadata"] : ordered_json();
  ordered_json reply = metadataJson(object);
  // Only the reply loses the token; the stored object keeps it, and downloadUrl() still works.
  if (uploadRepliesWithoutTokens) reply.erase("downloadTokens");
  return TestResponse::json(200, orvoJsonEncodeBytes(reply));
}

}  // namespace orvo::test
