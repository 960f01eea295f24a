/*
 * Reads an account's spheres and files from the document store and opens downloads from storage.
 * Listings go through query, which fetches a token, requests page after page through exchange,
 * decodes each typed document and checks that it belongs to the account; folders and files then
 * apply their own stricter checks. A download records its transfer with a cloud function first and
 * only then opens the object as a stream. A shared closed flag ties these together: once it is
 * set, new requests are refused and waiting ones end with the same closed error.
 */
#include "app/cloud_files/orvo_orbs_service.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QStringDecoder>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"

namespace {

constexpr int kPageSize = 100;
// Together with the page size this bounds a listing. 9,999 documents still load, but 10,000 fail,
// because the hundredth page is then full and the loop ends without having seen a short one.
constexpr int kMaxPages = 100;

// A missing or non-text field reads as an empty string, so identity checks also test the type.
QString stringOf(const OrvoJson& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return orvoJsonToQString(it->get<std::string>());
}

// Closing is reported as a network failure, so callers handle it like a lost connection.
OrvoNetworkError closedError() {
  return OrvoNetworkError(OrvoNetworkError::Kind::Network, QStringLiteral("The connection was closed."));
}

}  // namespace

quint32 orvoOrbRandom() { return QRandomGenerator::system()->generate(); }

OrvoJson orvoOrbEqualFilter(const char* field, const QString& value) {
  OrvoJson filter = OrvoJson::object();
  filter["field"] = OrvoJson::object();
  filter["field"]["fieldPath"] = field;
  filter["op"] = "EQUAL";
  filter["value"] = OrvoJson::object();
  filter["value"]["stringValue"] = orvoJsonText(value);
  OrvoJson wrapped = OrvoJson::object();
  wrapped["fieldFilter"] = std::move(filter);
  return wrapped;
}

// The cursor written by orvoOrbStartAfter holds a single document reference, which fits only while
// the query is ordered by this one key.
OrvoJson orvoOrbNameOrder() {
  OrvoJson order = OrvoJson::object();
  order["field"] = OrvoJson::object();
  order["field"]["fieldPath"] = "__name__";
  order["direction"] = "ASCENDING";
  return OrvoJson::array({order});
}

void orvoOrbStartAfter(OrvoJson& structuredQuery, const QString& cursor) {
  OrvoJson reference = OrvoJson::object();
  reference["referenceValue"] = orvoJsonText(cursor);
  structuredQuery["startAt"] = OrvoJson::object();
  // False starts just past the cursor's document; true would return the last document of the
  // previous page again.
  structuredQuery["startAt"]["before"] = false;
  structuredQuery["startAt"]["values"] = OrvoJson::array({reference});
}

// A null clock means the system clock. The closed flag lives on the heap so that a suspended
// request can still read it after this object is gone.
OrvoOrbsService::OrvoOrbsService(QString uid, TokenGetter idToken, std::shared_ptr<OrvoNetwork> client,
                                 OrvoOrbBackend backend, OrvoClock* clock)
    : uid_(std::move(uid)),
      idToken_(std::move(idToken)),
      client_(std::move(client)),
      backend_(std::move(backend)),
      clock_(clock ? clock : &OrvoClock::system()),
      closed_(std::make_shared<bool>(false)) {}

OrvoOrbsService::~OrvoOrbsService() = default;

// The flag is set before anything is aborted, because aborting a reply can resume its waiting
// coroutine at once, and that coroutine must already find the service closed. A second call does
// nothing.
void OrvoOrbsService::close() {
  if (*closed_) return;
  *closed_ = true;
  if (client_) {
    // This reaches every unfinished reply that is a child of the shared client's network manager,
    // including those started by other holders of the client.
    for (QNetworkReply* reply : client_->manager()->findChildren<QNetworkReply*>()) {
      if (!reply->isFinished()) reply->abort();
    }
  }
}

// Looks for one known kind key after another and unwraps its value, calling itself for the members
// of a map. Kinds not listed, such as timestamps and arrays, become null and do not fail the
// document.
OrvoJson OrvoOrbsService::decodeValue(const OrvoJson& value) {
  if (!value.is_object()) throw OrvoFormatError(QStringLiteral("Invalid Orb field"));
  if (const auto it = value.find("stringValue"); it != value.end()) {
    if (!it->is_string()) throw OrvoFormatError(QStringLiteral("Invalid Orb field"));
    return *it;
  }
  if (const auto it = value.find("integerValue"); it != value.end()) {
    if (it->is_number_integer()) return *it;
    bool ok = false;
    // The store sends 64-bit integers as text, so {"integerValue": "42"} becomes the number 42. ok
    // stays false for anything that is not text, which leads to the same exception as unparsable
    // text.
    const qint64 parsed = it->is_string() ? orvoJsonToQString(it->get<std::string>()).toLongLong(&ok) : 0;
    if (!ok) throw OrvoFormatError(QStringLiteral("Invalid Orb field"));
    return OrvoJson(parsed);
  }
  if (const auto it = value.find("doubleValue"); it != value.end()) return *it;
  if (const auto it = value.find("booleanValue"); it != value.end()) return *it;
  if (const auto it = value.find("mapValue"); it != value.end()) {
    OrvoJson map = OrvoJson::object();
    // A map without "fields" is an empty map, not an error.
    if (it->is_object()) {
      if (const auto fields = it->find("fields"); fields != it->end() && fields->is_object()) {
        for (const auto& [key, member] : fields->items()) map[key] = decodeValue(member);
      }
    }
    return map;
  }
  return nullptr;
}

OrvoJson OrvoOrbsService::replyJson(const OrvoHttpResponse& response) {
  const QByteArray contentType = response.header("Content-Type");
  // Lower case is used only for the search; the position found is valid in the original header as
  // well.
  const qsizetype at = contentType.toLower().indexOf("charset=");
  if (at >= 0) {
    // The 8 is the length of "charset=". For a header ending in charset="ISO-8859-1"; x=y, the
    // steps below cut at the semicolon, trim, and remove the quotes, leaving ISO-8859-1.
    QByteArray charset = contentType.mid(at + 8);
    if (const qsizetype end = charset.indexOf(';'); end >= 0) charset.truncate(end);
    charset = charset.trimmed();
    if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2) charset = charset.mid(1, charset.size() - 2);
    const QByteArray lower = charset.toLower();
    if (!lower.isEmpty() && lower != "utf-8" && lower != "utf8") {
      QStringDecoder decoder(charset.constData());
      // A charset name Qt does not know is ignored, and the body is parsed as it came.
      if (decoder.isValid()) {
        const QString text = decoder.decode(response.body);
        // The error state is known only after decoding. Bytes that do not fit the named charset
        // make the reply null, which callers treat as an invalid answer.
        if (decoder.hasError()) return nullptr;
        return orvoJsonParseOrNull(text.toUtf8());
      }
    }
  }
  return orvoJsonParseOrNull(response.body);
}

QUrl OrvoOrbsService::documentStoreUrl(const QString& path) const {
  return OrvoOrbBackend::joined(backend_.documentStoreBase, QStringLiteral("/v1/") + path);
}

QString OrvoOrbsService::documentName(const QString& collection, const QString& documentId) const {
  return backend_.documentsName() + u'/' + collection + u'/' + documentId;
}

// Turns the client's outcomes into two: a response for any HTTP status, or an exception when there
// was no answer or the service has been closed. Callers therefore have to check the status
// themselves.
QCoro::Task<OrvoHttpResponse> OrvoOrbsService::exchange(QByteArray method, QUrl url, QByteArray body,
                                                        QList<QPair<QByteArray, QByteArray>> headers, qint64 timeoutMs,
                                                        qint64 cap) {
  if (*closed_ || !client_) throw closedError();
  // Local copies keep the client and the flag alive across the wait, during which the service
  // itself may be destroyed. After the wait only these copies are used, not members.
  const std::shared_ptr<OrvoNetwork> client = client_;
  const std::shared_ptr<bool> closed = closed_;
  OrvoHttpResponse response;
  try {
    QCoro::Task<OrvoHttpResponse> sending = client->send(std::move(method), std::move(url), std::move(body),
                                                         std::move(headers), OrvoRequestLimits{timeoutMs, cap});
    response = co_await std::move(sending);
  } catch (const OrvoNetworkError& error) {
    // Aborting in close() surfaces here as some network error, so the flag is consulted first and
    // the closed error takes its place.
    if (*closed) throw closedError();
    if (error.kind() != OrvoNetworkError::Kind::HttpStatus) throw;
    // A status failure becomes an ordinary answer. Only status and body are carried over, not the
    // headers.
    response.status = error.status();
    response.body = error.body();
  }
  // A reply that completed just as the service closed is dropped too.
  if (*closed) throw closedError();
  co_return response;
}

QCoro::Task<QString> OrvoOrbsService::fetchToken(qint64 timeoutMs) {
  // Without a getter the token is empty, and callers refuse a blank token before they send
  // anything.
  if (!idToken_) co_return QString();
  if (timeoutMs <= 0) {
    QCoro::Task<QString> asking = idToken_();
    co_return co_await std::move(asking);
  }
  // The shared form lets the same token request be waited on twice: once in the race against the
  // limit and once more to take its value.
  const OrvoCompletion<QString> token = orvoShareTask(idToken_());
  // The limit is passed on in microseconds: 45000 ms becomes 45,000,000.
  QCoro::Task<bool> racing = orvoWithin(*clock_, timeoutMs * 1000, token);
  const bool inTime = co_await std::move(racing);
  if (!inTime) throw orvoUnansweredError(OrvoReplyOutcome::TimedOut);
  QCoro::Task<QString> value = token.wait();
  co_return co_await std::move(value);
}

// Collects all matching documents page by page, or a single page when maxResults is given. The
// token is fetched once and used for every page. Nothing partial is returned: any failing page,
// row or document throws away what was gathered.
QCoro::Task<QList<OrvoJson>> OrvoOrbsService::query(QString collection, std::optional<QString> sphereId,
                                                    std::optional<int> maxResults) {
  QCoro::Task<QString> asking = fetchToken(backend_.timeouts.requestMs);
  const QString token = co_await std::move(asking);
  if (uid_.isEmpty() || orvoIsBlank(token)) throw OrvoStateError(QStringLiteral("Phone identity unavailable"));
  const int limit = maxResults.value_or(kPageSize);
  OrvoJson base = OrvoJson::object();
  base["from"] = OrvoJson::array();
  OrvoJson from = OrvoJson::object();
  from["collectionId"] = orvoJsonText(collection);
  base["from"].push_back(std::move(from));
  if (sphereId) {
    OrvoJson composite = OrvoJson::object();
    composite["op"] = "AND";
    composite["filters"] = OrvoJson::array({orvoOrbEqualFilter("uid", uid_), orvoOrbEqualFilter("sphereId", *sphereId)});
    base["where"] = OrvoJson::object();
    base["where"]["compositeFilter"] = std::move(composite);
  } else {
    base["where"] = orvoOrbEqualFilter("uid", uid_);
  }
  base["limit"] = limit;
  base["orderBy"] = orvoOrbNameOrder();

  const QUrl url = documentStoreUrl(backend_.documentsName() + QStringLiteral(":runQuery"));
  // A document's name must be this prefix plus its id: for uid "u1" and id "work", the last
  // segment is "u1_work".
  const QString prefix = documentName(collection, uid_ + u'_');
  QList<OrvoJson> result;
  std::optional<QString> cursor;
  for (int page = 0; page < kMaxPages; ++page) {
    // Each page starts from a fresh copy of the base query, so only the start position differs
    // between pages.
    OrvoJson structured = base;
    if (cursor) orvoOrbStartAfter(structured, *cursor);
    OrvoJson body = OrvoJson::object();
    body["structuredQuery"] = std::move(structured);
    const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + token.toUtf8()},
                                                       {"Content-Type", "application/json"}};
    QCoro::Task<OrvoHttpResponse> sending =
        exchange("POST", url, orvoJsonEncodeBytes(body), headers, backend_.timeouts.requestMs);
    const OrvoHttpResponse response = co_await std::move(sending);
    if (response.status != 200) throw OrvoStateError(QStringLiteral("Orb storage request failed"));
    const OrvoJson rows = replyJson(response);
    if (!rows.is_array()) throw OrvoFormatError(QStringLiteral("Invalid Orb storage response"));
    const std::optional<QString> started = cursor;
    int documents = 0;
    for (const OrvoJson& row : rows) {
      if (!row.is_object()) throw OrvoFormatError(QStringLiteral("Invalid Orb storage row"));
      const auto document = row.find("document");
      // The store may send rows that carry no document. They are skipped and not counted towards
      // the page.
      if (document == row.end()) continue;
      if (!document->is_object() || !document->contains("fields") || !(*document)["fields"].is_object()) {
        throw OrvoFormatError(QStringLiteral("Invalid Orb document"));
      }
      OrvoJson decoded = OrvoJson::object();
      for (const auto& [key, value] : (*document)["fields"].items()) decoded[key] = decodeValue(value);
      const QString name = stringOf(*document, "name");
      const bool idIsText = decoded.contains("id") && decoded["id"].is_string();
      // The order matters. uid_ is not empty here, so a missing "uid" already fails the first
      // comparison, before decoded["uid"] could insert a null member.
      if (stringOf(decoded, "uid") != uid_ || !decoded["uid"].is_string() || !idIsText ||
          name != prefix + stringOf(decoded, "id")) {
        throw OrvoFormatError(QStringLiteral("Invalid Orb document identity"));
      }
      result.append(std::move(decoded));
      // Rows arrive in name order, so after the loop the cursor names the last document of the
      // page.
      cursor = name;
      ++documents;
    }
    // A short page is the last one. With 250 documents the pages hold 100, 100 and 50; with
    // exactly 200, a third and empty page ends the loop.
    if (maxResults || documents < kPageSize) co_return result;
    // A full page that ends on the same document as the one before would repeat until the page
    // limit, so it fails at once.
    if (!cursor || cursor == started) throw OrvoFormatError(QStringLiteral("Orb pagination did not advance"));
  }
  throw OrvoStateError(QStringLiteral("Orb storage exceeds this session load limit"));
}

QCoro::Task<QList<OrvoOrbFolder>> OrvoOrbsService::folders() {
  QCoro::Task<QList<OrvoJson>> reading = query(QStringLiteral("orb_spheres"));
  const QList<OrvoJson> records = co_await std::move(reading);
  QList<OrvoOrbFolder> folders;
  // One record that fails its checks fails the whole list.
  for (const OrvoJson& record : records) folders.append(OrvoOrbFolder::fromRecord(record, uid_));
  // The sort is stable, so spheres with equal names keep the document-name order of the query.
  std::stable_sort(folders.begin(), folders.end(), [](const OrvoOrbFolder& a, const OrvoOrbFolder& b) {
    const bool aDock = a.id == u"loading_dock";
    const bool bDock = b.id == u"loading_dock";
    // When exactly one of the two is the dock it goes first; otherwise the names decide. This
    // keeps the comparison consistent, as the sort requires.
    if (aDock != bDock) return aDock;
    return a.name < b.name;
  });
  co_return folders;
}

QCoro::Task<QList<OrvoOrbFile>> OrvoOrbsService::files(QString sphereId) {
  // The id is checked before it goes into the query, so a malformed one costs no request.
  if (!orvoIsOrbSphereId(sphereId)) throw OrvoFormatError(QStringLiteral("Invalid Orb folder ID"));
  QCoro::Task<QList<OrvoJson>> reading = query(QStringLiteral("orb_files"), sphereId);
  const QList<OrvoJson> records = co_await std::move(reading);
  const QString sentence = QStringLiteral("Invalid Orb file ownership or path");
  QList<OrvoOrbFile> files;
  for (const OrvoJson& record : records) {
    // contains() has to come first: reading an absent key of a constant JSON object is undefined.
    const auto isText = [&record](const char* key) { return record.contains(key) && record[key].is_string(); };
    if (!isText("uid") || stringOf(record, "uid") != uid_ || !isText("sphereId") ||
        stringOf(record, "sphereId") != sphereId || !isText("id") || !isText("name") || !isText("storagePath")) {
      throw OrvoFormatError(sentence);
    }
    const QString storagePath = stringOf(record, "storagePath");
    // A file's path needs at least five segments: "orb/u1/work/f1/a.txt" passes,
    // "orb/u1/work/a.txt" has four and is refused.
    if (!orvoIsOrbOwnedPath(storagePath, uid_) || storagePath.split(u'/').size() < 5) throw OrvoFormatError(sentence);
    OrvoOrbFile file;
    try {
      // A missing, negative or unparsable size is reported with this method's own sentence instead
      // of the counter's.
      file.sizeBytes = orvoOrbCounter(record.value("sizeBytes", OrvoJson()));
    } catch (const OrvoFormatError&) {
      throw OrvoFormatError(sentence);
    }
    file.id = stringOf(record, "id");
    file.uid = uid_;
    file.sphereId = sphereId;
    file.name = stringOf(record, "name");
    file.storagePath = storagePath;
    // The content type is optional and stays empty when absent or not text.
    file.contentType = stringOf(record, "contentType");
    // The flag is stored as text: only "true" sets it, and a JSON boolean does not.
    file.helix = isText("helix") && stringOf(record, "helix") == u"true";
    files.append(std::move(file));
  }
  co_return files;
}

QCoro::Task<bool> OrvoOrbsService::hasFiles(QString sphereId) {
  if (!orvoIsOrbSphereId(sphereId)) throw OrvoFormatError(QStringLiteral("Invalid Orb folder ID"));
  // The limit of 1 makes query stop after one page. The document found still has its identity
  // checked, but not the path and size that files() tests.
  QCoro::Task<QList<OrvoJson>> reading = query(QStringLiteral("orb_files"), sphereId, 1);
  const QList<OrvoJson> records = co_await std::move(reading);
  co_return !records.isEmpty();
}

QCoro::Task<void> OrvoOrbsService::recordTransfer(QString token, qint64 bytes) {
  OrvoJson data = OrvoJson::object();
  data["bytes"] = bytes;
  data["service"] = "orbs";
  // Every call makes a new key from a clock stamp and a random number, so two downloads of the
  // same file are recorded as two transfers.
  data["idempotencyKey"] = orvoJsonText(QStringLiteral("orbs-%1-%2").arg(clock_->uniqueStampMicros()).arg(orvoOrbRandom()));
  OrvoJson body = OrvoJson::object();
  body["data"] = std::move(data);
  const QUrl url = backend_.functionUrl(QStringLiteral("recordOsTransfer"));
  const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + token.toUtf8()},
                                                     {"Content-Type", "application/json"}};
  QCoro::Task<OrvoHttpResponse> sending =
      exchange("POST", url, orvoJsonEncodeBytes(body), headers, backend_.timeouts.requestMs, kOrvoOrbFunctionReplyCap);
  const OrvoHttpResponse response = co_await std::move(sending);
  const OrvoJson reply = replyJson(response);
  // Status 200 alone is not enough: the reply must be an object with "result" or "data" and
  // without "error". A body that is not JSON parses to null and is refused as well.
  if (response.status != 200 || !reply.is_object() || reply.contains("error") ||
      !(reply.contains("result") || reply.contains("data"))) {
    throw OrvoStateError(QStringLiteral("Orb transfer refused"));
  }
}

// Works on the network manager directly instead of through exchange, because the body is to be
// streamed and not collected in memory. It therefore makes its own closed check and waits only for
// the status before returning.
QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> OrvoOrbsService::openDownload(QString token, QString storagePath,
                                                                             qint64 timeoutMs) {
  if (*closed_ || !client_) throw closedError();
  QNetworkRequest request = client_->request(backend_.objectUrl(storagePath, QStringLiteral("alt=media")), timeoutMs);
  // Storage is given the token under the "Firebase" scheme, whereas the document store and the
  // functions get "Bearer".
  request.setRawHeader("Authorization", "Firebase " + token.toUtf8());
  QNetworkReply* reply = client_->manager()->get(request);
  QCoro::Task<int> head = orvoOrbReplyHead(reply, timeoutMs);
  const int status = co_await std::move(head);
  if (status != 200) {
    // No stream is made on this path, so the rest of the body is stopped and the reply released
    // here. deleteLater is used because this code may be running inside one of the reply's own
    // signals.
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
    // Status 0 means no HTTP answer came at all and is reported as an unanswered request; any
    // other status is a refusal and becomes a state error.
    if (status == 0) {
      orvoLog("Orbs", QStringLiteral("A download from %1 did not start.").arg(backend_.storageBase.host()));
      throw orvoUnansweredError(OrvoReplyOutcome::Failed);
    }
    throw OrvoStateError(QStringLiteral("Orb download failed"));
  }
  co_return orvoOrbReplyStream(reply);
}

QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> OrvoOrbsService::download(OrvoOrbFile file) {
  // A size of 0 is refused here although files() lists such files, so callers cannot download an
  // empty file this way.
  if (uid_.isEmpty() || file.uid != uid_ || file.sizeBytes <= 0 || !orvoIsOrbSphereId(file.sphereId) ||
      !orvoIsOrbOwnedPath(file.storagePath, uid_)) {
    throw OrvoFormatError(QStringLiteral("Invalid Orb download"));
  }
  // The 0 sets no limit here, so the wait lasts as long as the token getter takes.
  QCoro::Task<QString> asking = fetchToken(0);
  const QString token = co_await std::move(asking);
  if (orvoIsBlank(token)) throw OrvoStateError(QStringLiteral("Phone identity unavailable"));
  // The transfer is recorded before any byte is requested, and a refusal ends the download here.
  // If opening the object fails afterwards, the record is not taken back.
  QCoro::Task<void> recording = recordTransfer(token, file.sizeBytes);
  co_await std::move(recording);
  QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> opening = openDownload(token, file.storagePath, backend_.timeouts.requestMs);
  co_return co_await std::move(opening);
}
