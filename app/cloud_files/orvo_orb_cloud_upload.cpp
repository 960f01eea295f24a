// Reserved uploads: the cloud function calls, the streamed multipart request and the rollback.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/cloud_files/orvo_orb_multipart_upload.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_regular_file.h"

namespace {

// Bounds the read, compute and commit rounds in saveFile; each round starts again from freshly
// read documents.
constexpr int kSaveAttempts = 4;

// Trailing slashes go first, so "docs/a/" gives "a" and not an empty name. A path without a slash
// comes back whole, because lastIndexOf gives -1 and mid starts at 0.
QString lastSegment(const QString& path) {
  QString name = path;
  while (name.size() > 1 && name.endsWith(u'/')) name.chop(1);
  return name.mid(name.lastIndexOf(u'/') + 1);
}

// A run of other characters becomes one underscore, so "my  file(1).pdf" gives "my_file_1_.pdf".
// Underscores already in the name are kept and end a run. The result is for the storage path only;
// the record keeps the name as it was.
QString safeObjectName(const QString& name) {
  QString out;
  bool inRun = false;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_' || u == '-';
    if (keep) {
      out.append(c);
      inRun = false;
    } else if (!inRun) {
      out.append(u'_');
      inRun = true;
    }
  }
  return out;
}

// The id becomes one segment of the storage path, so a slash or a dot in it would change where the
// object lands. Empty text is refused too, which runUpload uses as its sign for a refusal.
bool isReservationId(const QString& id) {
  if (id.isEmpty()) return false;
  for (const QChar c : id) {
    const char16_t u = c.unicode();
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-')) return false;
  }
  return true;
}

// The status text in the body wins over the HTTP status, as it is more exact: a 403 whose body
// says RESOURCE_EXHAUSTED is an allowance issue, not a permission one. A missing or unknown text
// falls through to the number, and other numbers mean unavailable.
OrvoOrbUploadIssue issueOf(int status, const OrvoJson& body) {
  if (body.is_object() && body.contains("error") && body["error"].is_object() && body["error"].contains("status") &&
      body["error"]["status"].is_string()) {
    const QString code = orvoJsonToQString(body["error"]["status"].get<std::string>()).toUpper();
    if (code == u"UNAUTHENTICATED") return OrvoOrbUploadIssue::signIn;
    if (code == u"PERMISSION_DENIED") return OrvoOrbUploadIssue::permission;
    if (code == u"RESOURCE_EXHAUSTED") return OrvoOrbUploadIssue::allowance;
  }
  if (status == 401) return OrvoOrbUploadIssue::signIn;
  if (status == 403) return OrvoOrbUploadIssue::permission;
  if (status == 429) return OrvoOrbUploadIssue::allowance;
  return OrvoOrbUploadIssue::unavailable;
}

}  // namespace

// Wraps the arguments as {"data": ...}, posts them with a bearer token and unwraps the answer. The
// account is checked after the reply, before its content is used. Failures of the function become
// OrvoOrbUploadException, while an answer of the wrong shape becomes OrvoFormatError.
QCoro::Task<OrvoJson> OrvoOrbCloud::call(QString name, OrvoJson data) {
  QCoro::Task<QString> asking = token();
  const QString bearer = co_await std::move(asking);
  OrvoJson body = OrvoJson::object();
  body["data"] = std::move(data);
  const QUrl url = backend().functionUrl(name);
  const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + bearer.toUtf8()},
                                                     {"Content-Type", "application/json"}};
  QCoro::Task<OrvoHttpResponse> sending =
      exchange("POST", url, orvoJsonEncodeBytes(body), headers, backend().timeouts.requestMs, kOrvoOrbFunctionReplyCap);
  const OrvoHttpResponse response = co_await std::move(sending);
  checkAccount();
  const OrvoJson reply = replyJson(response);
  // A 200 reply that carries "error" still counts as a failure.
  if (response.status == 200 && reply.is_object() && !reply.contains("error")) {
    // "result" is preferred and "data" is the fallback. With neither, the value is null and fails
    // the object check.
    const OrvoJson result = reply.contains("result") ? reply["result"] : reply.value("data", OrvoJson());
    if (!result.is_object()) throw OrvoFormatError(QStringLiteral("Invalid Orb service response"));
    co_return result;
  }
  throw OrvoOrbUploadException(issueOf(response.status, reply));
}

// The self pointer keeps this object alive while the coroutine is suspended. It is declared first
// and so destroyed last, after the guard that points at the object. The guard is built only once
// beginExclusive has returned, so a throw there never runs its destructor.
QCoro::Task<OrvoOrbFile> OrvoOrbCloud::uploadFile(QString sphereId, QString localFile) {
  const auto self = shared_from_this();
  beginExclusive();
  BusyGuard guard{this};
  QCoro::Task<OrvoOrbFile> uploading = runUpload(std::move(sphereId), std::move(localFile));
  co_return co_await std::move(uploading);
}

// Records the upload and raises the sphere and user counters in one commit. The new counters are
// computed from documents read in the same round, so a commit that answers false means reading
// everything again. The caller's flag tells it whether a commit was ever attempted.
QCoro::Task<void> OrvoOrbCloud::saveFile(OrvoOrbFile file, QString downloadUrl, bool* started) {
  const QString fileName = document(QStringLiteral("orb_files"), file.id);
  const QString sphereName = document(QStringLiteral("orb_spheres"), file.sphereId);
  const QString countersName = document(QStringLiteral("orb_users"), {});
  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    QCoro::Task<std::optional<OrvoJson>> readingFile = get(fileName);
    const std::optional<OrvoJson> existing = co_await std::move(readingFile);
    // A record already under this id counts as success. Going on would add the file to the
    // counters a second time.
    if (existing) co_return;
    QCoro::Task<std::optional<OrvoJson>> readingSphere = get(sphereName);
    const std::optional<OrvoJson> sphere = co_await std::move(readingSphere);
    // Checked in every round, because the sphere may be deleted between two attempts.
    if (!sphere || deleting(sphere)) throw OrvoStateError(QStringLiteral("Sphere was deleted"));
    QCoro::Task<std::optional<OrvoJson>> readingCounters = get(countersName);
    const std::optional<OrvoJson> counters = co_await std::move(readingCounters);
    const QString time = now();
    const Fields fields{{QStringLiteral("id"), file.id},
                        {QStringLiteral("uid"), uid()},
                        {QStringLiteral("sphereId"), file.sphereId},
                        {QStringLiteral("name"), file.name},
                        {QStringLiteral("storagePath"), file.storagePath},
                        {QStringLiteral("downloadUrl"), downloadUrl},
                        {QStringLiteral("sizeBytes"), QString::number(file.sizeBytes)},
                        {QStringLiteral("contentType"), file.contentType},
                        {QStringLiteral("createdAt"), time},
                        {QStringLiteral("updatedAt"), time}};
    Fields sphereFields = sphereCounters(*sphere, file.sizeBytes, 1);
    sphereFields.append({QStringLiteral("mergedInto"), QString()});
    // Each write is given the document state it was computed from; the file has none, since it was
    // just found missing.
    OrvoJson writes = OrvoJson::array({write(fileName, fields, std::nullopt), write(sphereName, sphereFields, sphere),
                                       write(countersName, userCounters(counters, file.sizeBytes, 1, 0), counters)});
    *started = true;
    // The flag is set before the commit is sent. If the commit throws, its outcome is unknown, and
    // runUpload then knows it must look for the record before removing anything.
    QCoro::Task<bool> committing = commit(std::move(writes));
    if (co_await std::move(committing)) co_return;
  }
  throw OrvoStateError(QStringLiteral("Orb changed on another device; retry"));
}

// Works in a fixed order: open the file, check the sphere, reserve, send, record, finalize. The
// length measured at the start is the one reserved, sent, compared with the reply and recorded.
// Failures after the reservation is accepted are caught and settled at the end, depending on
// whether the file record exists.
QCoro::Task<OrvoOrbFile> OrvoOrbCloud::runUpload(QString sphereId, QString localFile) {
  checkId(sphereId);
  const QByteArray encodedPath = localFile.toUtf8();
  const int fd = orvoOpenRegularFile(encodedPath.constData(), O_RDONLY);
  struct stat info {};
  // The tests stop at the first failure, so fstat never sees a negative descriptor. FdCloser does
  // not exist yet, which is why this branch closes the file itself.
  if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size < 1) {
    if (fd >= 0) ::close(fd);
    throw OrvoStateError(QStringLiteral("Select a nonempty file"));
  }
  const qint64 length = info.st_size;
  // Closes the descriptor on every way out, including exceptions, until the owned flag is cleared
  // when the upload takes it over.
  struct FdCloser {
    int fd;
    bool owned = true;
    ~FdCloser() {
      if (owned) ::close(fd);
    }
  } closer{fd};

  QCoro::Task<std::optional<OrvoJson>> readingSphere = get(document(QStringLiteral("orb_spheres"), sphereId));
  const std::optional<OrvoJson> sphere = co_await std::move(readingSphere);
  // The stored path must be exactly "orb/<uid>/<sphereId>", the same prefix the new object's path
  // is built on below.
  if (!sphere || deleting(sphere) || string(sphere, "storagePath") != QStringLiteral("orb/") + uid() + u'/' + sphereId) {
    throw OrvoStateError(QStringLiteral("Sphere unavailable"));
  }
  // This one id names the document, the object, the idempotency key and the multipart boundary. A
  // stamp of 5 and a random part of 7 give "5_7" and the key "orbs-5_7".
  const QString fileId = QStringLiteral("%1_%2").arg(clock().uniqueStampMicros()).arg(orvoOrbRandom());
  OrvoJson reservation = OrvoJson::object();
  reservation["bytes"] = length;
  reservation["service"] = "orbs";
  reservation["idempotencyKey"] = orvoJsonText(QStringLiteral("orbs-") + fileId);
  QCoro::Task<OrvoJson> reserving = call(QStringLiteral("reserveOsUpload"), std::move(reservation));
  const OrvoJson reserved = co_await std::move(reserving);
  // Anything but "allowed" true with a usable "reservationId" text is a refusal.
  const QString refused = QStringLiteral("Upload allowance refused");
  QString reservationId;
  try {
    // A field of the wrong type throws, and the catch turns that into an empty id. Malformed,
    // missing and refused answers thus all end in the same refusal below.
    const OrvoJsonFields fields(reserved, refused);
    if (fields.optionalBoolean("allowed") == true) reservationId = fields.optionalText("reservationId").value_or(QString());
  } catch (const OrvoFormatError&) {
    reservationId.clear();
  }
  if (!isReservationId(reservationId)) throw OrvoStateError(refused);

  const QString name = lastSegment(localFile);
  OrvoOrbFile file;
  file.id = fileId;
  file.uid = uid();
  file.sphereId = sphereId;
  file.name = name;
  file.sizeBytes = length;
  // For user u1, sphere s1, reservation r1, id 5_7 and the file "a b.pdf" this gives
  // "orb/u1/s1/r1/5_7-a_b.pdf".
  file.storagePath = QStringLiteral("orb/") + uid() + u'/' + sphereId + u'/' + reservationId + u'/' + fileId + u'-' +
                     safeObjectName(name);
  file.contentType = QStringLiteral("application/octet-stream");

  // The coroutine reads its captures through this lambda object, so the object must outlive each
  // task it returns. It does, as a local of runUpload, which awaits them all.
  const auto finalize = [this, reservationId](bool completed) -> QCoro::Task<void> {
    OrvoJson data = OrvoJson::object();
    data["reservationId"] = orvoJsonText(reservationId);
    data["completed"] = completed;
    QCoro::Task<OrvoJson> calling = call(QStringLiteral("finalizeOsUpload"), std::move(data));
    co_await std::move(calling);
  };

  // Together these tell three cases apart after a failure: no commit attempted, a commit with
  // unknown outcome, and a record known to exist.
  bool saveStarted = false;
  bool saved = false;
  std::exception_ptr failure;
  try {
    const QByteArray boundary = "orvo_" + fileId.toUtf8();
    OrvoJson metadata = OrvoJson::object();
    metadata["name"] = orvoJsonText(file.storagePath);
    metadata["contentType"] = "application/octet-stream";
    metadata["metadata"] = OrvoJson::object();
    metadata["metadata"]["uid"] = orvoJsonText(uid());
    metadata["metadata"]["sphereId"] = orvoJsonText(sphereId);
    metadata["metadata"]["fileId"] = orvoJsonText(fileId);
    metadata["metadata"]["originalName"] = orvoJsonText(name);
    // The empty line after each Content-Type ends that part's headers, so the file's bytes must
    // follow the head directly. The boundary here has to match the one in the request header.
    const QByteArray head = "--" + boundary + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" +
                            orvoJsonEncodeBytes(metadata) + "\r\n--" + boundary +
                            "\r\nContent-Type: application/octet-stream\r\n\r\n";
    const QByteArray tail = "\r\n--" + boundary + "--";

    QCoro::Task<QString> asking = token();
    const QString bearer = co_await std::move(asking);
    // Thrown while the closer still owns the descriptor, so the file is closed on this path.
    if (isClosed()) throw OrvoNetworkError(OrvoNetworkError::Kind::Network, QStringLiteral("The connection was closed."));
    const QUrl url =
        backend().bucketUrl(QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(file.storagePath)));
    // From here the multipart body closes the descriptor. If the closer did so as well, the second
    // close could hit an unrelated file that had been given the same number.
    closer.owned = false;
    OrvoOrbMultipart upload{url,
                            {{"Authorization", "Firebase " + bearer.toUtf8()},
                             {"X-Goog-Upload-Protocol", "multipart"},
                             {"Content-Type", "multipart/related; boundary=" + boundary}},
                            head, fd, length, tail};
    QCoro::Task<OrvoHttpResponse> sending =
        orvoOrbSendMultipart(*client(), std::move(upload), OrvoRequestLimits{backend().timeouts.uploadMs, kOrvoOrbReplyCap});
    const OrvoHttpResponse response = co_await std::move(sending);
    checkAccount();
    if (response.status != 200) throw OrvoStateError(QStringLiteral("Upload failed"));
    const OrvoJson uploaded = replyJson(response);
    // The order of the tests matters: a missing "name" yields empty text and stops here, so the
    // const lookup in the next test only runs when the key exists. The size may arrive as 1024 or
    // "1024"; both take the same text form.
    if (!uploaded.is_object() || orvoOrbTextForm(uploaded.value("name", OrvoJson())) != file.storagePath ||
        !uploaded["name"].is_string() || orvoOrbTextForm(uploaded.value("size", OrvoJson())) != QString::number(length)) {
      throw OrvoStateError(QStringLiteral("Uploaded object mismatch"));
    }
    QString downloadToken = orvoOrbFirstDownloadToken(uploaded);
    // The upload reply may lack a token, so the object's metadata is read once with a fresh bearer
    // token before giving up.
    if (downloadToken.isEmpty()) {
      QCoro::Task<QString> askingAgain = token();
      const QString again = co_await std::move(askingAgain);
      const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Firebase " + again.toUtf8()}};
      QCoro::Task<OrvoHttpResponse> reading =
          exchange("GET", backend().objectUrl(file.storagePath), {}, headers, backend().timeouts.documentMs);
      const OrvoHttpResponse meta = co_await std::move(reading);
      checkAccount();
      if (meta.status != 200) throw OrvoStateError(QStringLiteral("Uploaded file metadata unavailable"));
      const OrvoJson described = replyJson(meta);
      if (!described.is_object() || !described.contains("name") || !described["name"].is_string() ||
          orvoOrbTextForm(described["name"]) != file.storagePath) {
        throw OrvoStateError(QStringLiteral("Uploaded object mismatch"));
      }
      downloadToken = orvoOrbFirstDownloadToken(described);
      if (downloadToken.isEmpty()) throw OrvoStateError(QStringLiteral("Quorrel file URL unavailable"));
    }
    const QUrl downloadUrl = backend().objectUrl(
        file.storagePath, QStringLiteral("alt=media&token=") + QString::fromLatin1(QUrl::toPercentEncoding(downloadToken)));
    QCoro::Task<void> saving = saveFile(file, downloadUrl.toString(QUrl::FullyEncoded), &saveStarted);
    co_await std::move(saving);
    // Set before finalizing, so a failure of finalize alone goes to the branch that keeps the
    // file.
    saved = true;
    QCoro::Task<void> completing = finalize(true);
    co_await std::move(completing);
    co_return file;
  } catch (...) {
    // co_await is not allowed inside a catch handler, so the exception is kept and the cleanup
    // runs after it.
    failure = std::current_exception();
  }

  bool recorded = saved;
  // The commit may have landed although its answer was lost, so the document itself decides. If
  // this read throws, that exception leaves and nothing is deleted.
  if (!recorded && saveStarted) {
    QCoro::Task<std::optional<OrvoJson>> looking = get(document(QStringLiteral("orb_files"), file.id));
    recorded = (co_await std::move(looking)).has_value();
  }
  // With the record in place the file stays, and finalizing is tried once more. Success returns
  // the file as if nothing had failed; another failure is reported as finalizationPending.
  if (recorded) {
    try {
      QCoro::Task<void> completing = finalize(true);
      co_await std::move(completing);
    } catch (...) {
      throw OrvoOrbUploadException(OrvoOrbUploadIssue::finalizationPending);
    }
    co_return file;
  }
  // The object goes first: the reservation is finalized as not completed only after deleteObject
  // has returned without throwing. The original failure is rethrown once both are done.
  QCoro::Task<void> removing = deleteObject(file.storagePath);
  co_await std::move(removing);
  QCoro::Task<void> abandoning = finalize(false);
  co_await std::move(abandoning);
  std::rethrow_exception(failure);
}
