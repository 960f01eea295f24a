// The shared-file service's binding and requests, the Zaviv Uvor and the send side: upload,
// finalise, the copy check and the create-only share write.
#include <QtCore/QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/cloud_files/orvo_orb_multipart_upload.h"
#include "app/cloud_files/orvo_qnm_service.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_regular_file.h"
#include "app/community/orvo_online_service.h"

namespace {

// The limit is inclusive: 5 * 1024 * 1024 * 1024 = 5368709120, so a file of exactly that many
// bytes passes and one byte more is refused by uploadFileCopy.
constexpr qint64 kQnmMaxCopyBytes = 5368709120;  // 5 GiB
// Written into the reservation by uploadFileCopy and compared with the stored reservation by
// sendFileCopy. Changing it makes copies reserved under the old text unsendable.
const char kQnmService[] = "qnm_file_transfer";

// Wraps a text in the document store's typed form, {"stringValue": "..."}, which qnmStoredText and
// orvoQnmFields unwrap again. Numbers and flags of a share take this form too, so a size of 42 is
// stored as the text "42".
OrvoJson qnmStringValue(const QString& text) {
  OrvoJson value = OrvoJson::object();
  value["stringValue"] = orvoJsonText(text);
  return value;
}

// The stored text of one field of a document reply; nothing when absent or not a text value.
std::optional<QString> qnmStoredText(const OrvoJson& document, const char* field) {
  // Presence is tested before each lookup because operator[] on a const JSON object must not be
  // given a key that is absent.
  if (!document.is_object() || !document.contains("fields") || !document["fields"].is_object()) return std::nullopt;
  const OrvoJson& fields = document["fields"];
  const auto found = fields.find(field);
  if (found == fields.end() || !found->is_object() || !found->contains("stringValue") ||
      !(*found)["stringValue"].is_string())
    return std::nullopt;
  return orvoJsonToQString((*found)["stringValue"].get<std::string>());
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". A name without a slash comes back
// whole, since lastIndexOf returns -1 and mid then starts at 0; "/" alone gives an empty text.
QString qnmBaseName(const QString& path) {
  QString name = path;
  while (name.size() > 1 && name.endsWith(u'/')) name.chop(1);
  return name.mid(name.lastIndexOf(u'/') + 1);
}

}  // namespace

OrvoQnmService::OrvoQnmService(QString uid, TokenGetter idToken, std::shared_ptr<OrvoNetwork> client,
                               AccountCheck isCurrentAccount, OrvoOrbBackend backend, OrvoClock* clock)
    : OrvoOrbsService(std::move(uid), std::move(idToken), std::move(client), std::move(backend), clock),
      isCurrentAccount_(std::move(isCurrentAccount)) {}

OrvoQnmService::~OrvoQnmService() = default;

// Throws unless the uid is well formed and the callback confirms the account. A missing callback
// counts as a changed account, so a service built without one refuses its operations.
void OrvoQnmService::check() const {
  if (!validId(uid()) || !isCurrentAccount_ || !isCurrentAccount_())
    throw OrvoStateError(QStringLiteral("Account changed"));
}

// The account is checked on both sides of the wait, so a token fetched while the account was
// switching is never used. A blank token means signed out; any other is returned untrimmed.
QCoro::Task<QString> OrvoQnmService::token() {
  check();
  QCoro::Task<QString> asking = fetchToken(backend().timeouts.requestMs);
  const QString value = co_await std::move(asking);
  check();
  if (value.trimmed().isEmpty()) throw OrvoStateError(QStringLiteral("Sign in required"));
  co_return value;
}

QString OrvoQnmService::now() const { return orvoIso8601Utc(clock().nowMicros()); }

QUrl OrvoQnmService::documentUrl(const QString& collection, const QString& id) const {
  return documentStoreUrl(documentName(collection, id));
}

// Sends one authorised JSON request through token() and the base class's exchange. The arguments
// are taken by value so that they live in the coroutine's frame across the waits. A status other
// than 200 throws, even 201 or 204, so callers may read the reply without testing the status.
QCoro::Task<OrvoHttpResponse> OrvoQnmService::request(QByteArray method, QUrl url, QByteArray json) {
  QCoro::Task<QString> asking = token();
  const QString bearer = co_await std::move(asking);
  const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + bearer.toUtf8()},
                                                     {"Content-Type", "application/json"}};
  QCoro::Task<OrvoHttpResponse> sending =
      exchange(std::move(method), std::move(url), std::move(json), headers, backend().timeouts.documentMs);
  OrvoHttpResponse response = co_await std::move(sending);
  check();
  if (response.status != 200) throw OrvoStateError(QStringLiteral("QNM request refused"));
  co_return response;
}

// Calls a backend function with the data wrapped as {"data": ...} and returns the object found in
// its answer. Callers can rely on getting a JSON object: anything else ends in a format error or
// in an OrvoQnmTransferException that carries the backend's error status.
QCoro::Task<OrvoJson> OrvoQnmService::transferCall(QString name, OrvoJson data) {
  QCoro::Task<QString> asking = token();
  const QString bearer = co_await std::move(asking);
  OrvoJson body = OrvoJson::object();
  body["data"] = std::move(data);
  const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + bearer.toUtf8()},
                                                     {"Content-Type", "application/json"}};
  QCoro::Task<OrvoHttpResponse> sending = exchange("POST", backend().functionUrl(name), orvoJsonEncodeBytes(body),
                                                   headers, backend().timeouts.requestMs, kOrvoOrbFunctionReplyCap);
  const OrvoHttpResponse response = co_await std::move(sending);
  check();
  const OrvoJson reply = replyJson(response);
  // A null reply is let through only when the body really was the text null. Such an answer then
  // fails the object test below and ends as "unavailable", while a null from any other body is a
  // format error.
  if (reply.is_null() && response.body.trimmed() != "null")
    throw OrvoFormatError(QStringLiteral("Invalid file-transfer response"));
  // An "error" member makes the call a failure even under status 200.
  if (response.status == 200 && reply.is_object() && !reply.contains("error")) {
    const auto result = reply.find("result");
    // "result" wins and "data" is the fallback: {"result": null, "data": {"allowed": true}} yields
    // the object under "data". If neither holds an object, the answer is refused.
    const OrvoJson value = result != reply.end() && !result->is_null() ? *result : reply.value("data", OrvoJson());
    if (!value.is_object()) throw OrvoFormatError(QStringLiteral("Invalid file-transfer response"));
    co_return value;
  }
  // Stands when the reply names no error status, for example when a failed call answers with
  // something other than a JSON object.
  QString code = QStringLiteral("unavailable");
  if (reply.is_object() && reply.contains("error") && reply["error"].is_object() && reply["error"].contains("status"))
    code = orvoOrbTextForm(reply["error"]["status"]);
  throw OrvoQnmTransferException(code);
}

// Reads one profile, the account's own when memberUid is empty, through a short-lived online
// service that shares this service's client and clock. That object sits in the coroutine's frame,
// so it outlives the read that depends on it.
QCoro::Task<OrvoJson> OrvoQnmService::readProfile(std::optional<QString> memberUid) {
  OrvoOnlineOptions options;
  options.documentsRoot = OrvoOnlineService::documentsRootFor(backend().documentStoreBase, backend().projectId);
  options.client = client().get();
  options.clock = &clock();
  const OrvoOnlineService::TokenGetter tokenGetter = [this]() { return token(); };
  // Gives no uid once the account is no longer current, so the online service cannot go on working
  // under the old one.
  const OrvoOnlineService::UidGetter uidGetter = [this]() -> std::optional<QString> {
    if (!isCurrentAccount_ || !isCurrentAccount_()) return std::nullopt;
    return uid();
  };
  OrvoOnlineService online(tokenGetter, uidGetter, options);
  check();
  QCoro::Task<OrvoJson> reading = memberUid ? online.profileIfPresent(*memberUid) : online.profile();
  OrvoJson profile = co_await std::move(reading);
  check();
  co_return profile;
}

// Reads the account's own profile afresh on each call, with nothing cached. It takes no shared
// pointer itself; zezedRecipients and requireZezed hold one while it waits.
QCoro::Task<QStringList> OrvoQnmService::zezedIds() {
  QCoro::Task<OrvoJson> reading = readProfile(std::nullopt);
  const OrvoJson profile = co_await std::move(reading);
  co_return orvoQnmZezedIds(profile, uid());
}

QCoro::Task<QList<OrvoZezedRecipient>> OrvoQnmService::zezedRecipients() {
  const auto self = shared_from_this();
  QCoro::Task<QStringList> listing = zezedIds();
  const QStringList ids = co_await std::move(listing);
  QList<OrvoZezedRecipient> recipients;
  for (const QString& id : ids) {
    QCoro::Task<OrvoJson> reading = readProfile(id);
    const OrvoJson profile = co_await std::move(reading);
    // An id whose profile yields no recipient is left out, whereas a read that throws ends the
    // whole listing.
    if (std::optional<OrvoZezedRecipient> recipient = orvoQnmRecipient(id, profile)) recipients.append(*recipient);
  }
  orvoQnmSortRecipients(recipients);
  co_return recipients;
}

QCoro::Task<void> OrvoQnmService::requireZezed(QString receiverUid) {
  const auto self = shared_from_this();
  QCoro::Task<QStringList> listing = zezedIds();
  const QStringList ids = co_await std::move(listing);
  if (!ids.contains(receiverUid)) throw OrvoZezedRecipientException();
}

// Reads the description of a stored object and returns it only if its name and size are those
// expected. The size is compared as decimal text, so a length of 42 must read "42".
QCoro::Task<OrvoJson> OrvoQnmService::metadataOf(QString storagePath, qint64 length) {
  QCoro::Task<QString> asking = token();
  const QString bearer = co_await std::move(asking);
  const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Firebase " + bearer.toUtf8()}};
  QCoro::Task<OrvoHttpResponse> reading =
      exchange("GET", backend().objectUrl(storagePath), {}, headers, backend().timeouts.documentMs);
  const OrvoHttpResponse response = co_await std::move(reading);
  check();
  if (response.status != 200) throw OrvoQnmTransferException(QStringLiteral("metadata-unavailable"));
  OrvoJson described = replyJson(response);
  if (!described.is_object() || !described.value("name", OrvoJson()).is_string() ||
      orvoOrbTextForm(described["name"]) != storagePath ||
      orvoOrbTextForm(described.value("size", OrvoJson())) != QString::number(length))
    throw OrvoFormatError(QStringLiteral("Shared upload mismatch"));
  co_return described;
}

// Runs in a fixed order: open and measure the file, reserve its size, upload, verify the reply,
// then build the download address. The returned copy is uploaded but not yet reported completed;
// finalizeFileCopy has to follow before sendFileCopy accepts it.
QCoro::Task<OrvoQnmFileCopy> OrvoQnmService::uploadFileCopy(QString localFile) {
  const auto self = shared_from_this();
  check();
  const QByteArray encodedPath = QFile::encodeName(localFile);
  // Closes the file on every way out of the coroutine, such as a refused reservation, for as long
  // as the descriptor has not been handed to the upload.
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } file{orvoOpenRegularFile(encodedPath.constData(), O_RDONLY)};
  // The size comes from the open descriptor and not from the path, so the length reserved and sent
  // belongs to the very file being read, even if the path is replaced meanwhile.
  struct stat info {};
  const bool readable = file.fd >= 0 && ::fstat(file.fd, &info) == 0;
  // The size is looked at only when fstat succeeded. An empty file gets the same message as one
  // that cannot be opened or is too large.
  if (!readable || info.st_size < 1 || info.st_size > kQnmMaxCopyBytes)
    throw OrvoFormatError(QStringLiteral("Select a nonempty file up to 5 GiB"));
  const qint64 length = info.st_size;
  // One stamp per call serves both as the reservation's idempotency key and as the multipart
  // boundary.
  const QString stamp = QStringLiteral("%1_%2").arg(clock().uniqueStampMicros()).arg(orvoOrbRandom());

  OrvoJson reservation = OrvoJson::object();
  reservation["bytes"] = length;
  reservation["service"] = kQnmService;
  reservation["idempotencyKey"] = orvoJsonText(QStringLiteral("qnm_upload_") + stamp);
  QCoro::Task<OrvoJson> reserving = transferCall(QStringLiteral("reserveOsUpload"), std::move(reservation));
  const OrvoJson reserved = co_await std::move(reserving);
  // find and value need a JSON object here, which transferCall guarantees.
  const auto reservedId = reserved.find("reservationId");
  const QString reservationId =
      reservedId != reserved.end() && reservedId->is_string() ? orvoJsonToQString(reservedId->get<std::string>()) : QString();
  // Only the JSON value true grants the upload; a missing member or the text "true" refuses it.
  // The id must also be well formed because it becomes one segment of the storage path below.
  if (reserved.value("allowed", OrvoJson()) != true || !validId(reservationId))
    throw OrvoQnmTransferException(QStringLiteral("reservation-refused"));

  OrvoQnmFileCopy copy;
  copy.uid = uid();
  copy.reservationId = reservationId;
  copy.originalName = orvoSafeDownloadName(qnmBaseName(localFile));
  // With the clock at 1000 ms, uid "u1", reservation "r1" and the name "a.txt", the file id is
  // "1000_a.txt" and the path "orb_qnm/u1/r1/1000_a.txt". validateDownloadUrl accepts exactly
  // these four segments, so a slash in the file name would break the address.
  copy.fileId = QString::number(clock().nowMillis()) + u'_' + copy.originalName;
  copy.storagePath = QStringLiteral("orb_qnm/") + uid() + u'/' + reservationId + u'/' + copy.fileId;
  copy.sizeBytes = length;

  // Keeps the upload's failure until after the handler, because co_await is not allowed inside a
  // catch block and abandoning the reservation has to wait for a reply.
  std::exception_ptr failure;
  try {
    const QByteArray boundary = "orvo_qnm_" + stamp.toUtf8();
    OrvoJson metadata = OrvoJson::object();
    metadata["name"] = orvoJsonText(copy.storagePath);
    metadata["contentType"] = "application/octet-stream";
    metadata["metadata"] = OrvoJson::object();
    metadata["metadata"]["uid"] = orvoJsonText(uid());
    metadata["metadata"]["reservationId"] = orvoJsonText(reservationId);
    metadata["metadata"]["originalName"] = orvoJsonText(copy.originalName);
    // The body is the JSON description, then the raw file bytes, then the closing delimiter. Each
    // delimiter is "--" plus the boundary named in the Content-Type header, and the last one ends
    // in another "--"; the two must agree or the parts cannot be told apart.
    QByteArray head = "--" + boundary + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" +
                      orvoJsonEncodeBytes(metadata) + "\r\n--" + boundary +
                      "\r\nContent-Type: application/octet-stream\r\n\r\n";
    QByteArray tail = "\r\n--" + boundary + "--";

    QCoro::Task<QString> asking = token();
    const QString bearer = co_await std::move(asking);
    const QUrl url =
        backend().bucketUrl(QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(copy.storagePath)));
    // The descriptor moves into the upload and -1 stays behind, so the destructor above does not
    // close a number that is no longer its own.
    OrvoOrbMultipart upload{url,
                            {{"Authorization", "Firebase " + bearer.toUtf8()},
                             {"X-Goog-Upload-Protocol", "multipart"},
                             {"Content-Type", "multipart/related; boundary=" + boundary}},
                            std::move(head), std::exchange(file.fd, -1), length, std::move(tail)};
    QCoro::Task<OrvoHttpResponse> sending = orvoOrbSendMultipart(
        *client(), std::move(upload), OrvoRequestLimits{backend().timeouts.uploadMs, kOrvoOrbReplyCap});
    const OrvoHttpResponse response = co_await std::move(sending);
    check();
    if (response.status != 200) throw OrvoQnmTransferException(QStringLiteral("upload-refused"));
    const OrvoJson uploaded = replyJson(response);
    // The reply must name the requested path and the full length, so an object stored elsewhere or
    // cut short is never offered for sharing.
    if (!uploaded.is_object() || !uploaded.value("name", OrvoJson()).is_string() ||
        orvoOrbTextForm(uploaded["name"]) != copy.storagePath ||
        orvoOrbTextForm(uploaded.value("size", OrvoJson())) != QString::number(length))
      throw OrvoFormatError(QStringLiteral("Shared upload mismatch"));
    QString downloadToken = orvoOrbFirstDownloadToken(uploaded);
    // When the upload's reply carries no download token, the object's description is read once. If
    // that has none either, the copy fails, since it could not be addressed.
    if (downloadToken.isEmpty()) {
      QCoro::Task<OrvoJson> describing = metadataOf(copy.storagePath, length);
      const OrvoJson described = co_await std::move(describing);
      downloadToken = orvoOrbFirstDownloadToken(described);
    }
    if (downloadToken.isEmpty()) throw OrvoFormatError(QStringLiteral("Shared file URL unavailable"));
    // Kept fully encoded because checkCopy and validateDownloadUrl need the object name as a
    // single path segment, with its slashes still written as %2F.
    copy.downloadUrl = copyDownloadUrl(backend(), copy.storagePath, downloadToken).toString(QUrl::FullyEncoded);
    co_return copy;
  } catch (...) {
    failure = std::current_exception();
  }
  // Abandon the reservation; its own failure must not hide the upload's.
  try {
    // The same backend function that completes a reservation also releases it, told apart by this
    // flag. After an account change token() throws first, so no report is sent.
    OrvoJson data = OrvoJson::object();
    data["reservationId"] = orvoJsonText(reservationId);
    data["completed"] = false;
    QCoro::Task<OrvoJson> abandoning = transferCall(QStringLiteral("finalizeOsUpload"), std::move(data));
    co_await std::move(abandoning);
  } catch (...) {
  }
  // Reached only on failure, as success has already returned. The caller gets the upload's own
  // exception with its type intact.
  std::rethrow_exception(failure);
}

// Tests a copy, which has been in the caller's hands since the upload, for agreement between its
// fields, its address and this account. finalizeFileCopy and sendFileCopy run it before they send
// anything.
QUrl OrvoQnmService::checkCopy(const OrvoQnmFileCopy& copy) const {
  check();
  const QUrl url = validateDownloadUrl(backend(), copy.downloadUrl, uid());
  // The last segment is cut out before decoding, so encoded slashes do not split it:
  // "orb_qnm%2Fu1%2Fr1%2Ff" becomes "orb_qnm/u1/r1/f".
  const QString objectName =
      QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).section(u'/', -1).toLatin1());
  // Stricter than the address rule alone, which also admits objects under "orb/": here the path
  // has to be rebuilt exactly from the uid, reservation and file id, and the address must point at
  // that same object.
  if (copy.uid != uid() || !validId(copy.reservationId) || copy.sizeBytes <= 0 || copy.originalName.isEmpty() ||
      copy.originalName.size() > 1024 ||
      copy.storagePath != QStringLiteral("orb_qnm/") + uid() + u'/' + copy.reservationId + u'/' + copy.fileId ||
      objectName != copy.storagePath)
    throw OrvoFormatError(QStringLiteral("Invalid shared copy"));
  return url;
}

// Has to succeed before sendFileCopy, which requires the stored state "completed". The content of
// the reply is not used; transferCall throws when the backend refuses.
QCoro::Task<void> OrvoQnmService::finalizeFileCopy(OrvoQnmFileCopy copy) {
  const auto self = shared_from_this();
  checkCopy(copy);
  OrvoJson data = OrvoJson::object();
  data["reservationId"] = orvoJsonText(copy.reservationId);
  data["completed"] = true;
  QCoro::Task<OrvoJson> completing = transferCall(QStringLiteral("finalizeOsUpload"), std::move(data));
  co_await std::move(completing);
}

// Checks go from local to remote: the copy and text lengths, the friend list, then the stored
// reservation. The share is written only after all of them pass, so a refusal leaves no share
// behind.
QCoro::Task<void> OrvoQnmService::sendFileCopy(OrvoQnmFileCopy copy, QString message, QString receiverUid,
                                               QString senderName) {
  const auto self = shared_from_this();
  checkCopy(copy);
  // Lengths count UTF-16 units, so a character outside the basic plane, such as most emoji, uses
  // two of the 2000. An empty message or sender name is allowed.
  if (!validId(receiverUid) || senderName.size() > 200 || message.size() > 2000)
    throw OrvoFormatError(QStringLiteral("Check recipient and message"));
  QCoro::Task<void> requiring = requireZezed(receiverUid);
  co_await std::move(requiring);

  QCoro::Task<OrvoHttpResponse> reading =
      request("GET", documentUrl(QStringLiteral("os_upload_reservations"), copy.reservationId));
  const OrvoHttpResponse reservationReply = co_await std::move(reading);
  const OrvoJson reservation = replyJson(reservationReply);
  // Reads the reserved byte count; a missing or non-numeric value gives nothing, which the
  // comparison below treats as a mismatch.
  const auto integerOf = [](const OrvoJson& document) -> std::optional<qint64> {
    if (!document.is_object() || !document.contains("fields") || !document["fields"].is_object()) return std::nullopt;
    const OrvoJson& fields = document["fields"];
    if (!fields.contains("bytes") || !fields["bytes"].is_object() || !fields["bytes"].contains("integerValue"))
      return std::nullopt;
    bool ok = false;
    const qint64 value = orvoOrbTextForm(fields["bytes"]["integerValue"]).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
  };
  // An empty optional is unequal to any value, so an absent field fails just like a wrong one. The
  // reservation must be this account's, for this service, completed and of the same size as the
  // copy.
  if (!reservation.is_object() || !reservation.value("name", OrvoJson()).is_string() ||
      orvoOrbTextForm(reservation["name"]) != documentName(QStringLiteral("os_upload_reservations"), copy.reservationId) ||
      qnmStoredText(reservation, "uid") != uid() || qnmStoredText(reservation, "service") != QLatin1String(kQnmService) ||
      qnmStoredText(reservation, "state") != u"completed" || integerOf(reservation) != copy.sizeBytes)
    throw OrvoFormatError(QStringLiteral("File transfer confirmation unavailable"));

  // The message and sender name are not part of the id. Sending the copy to the same friend with
  // another message therefore meets the existing share, and writeShare reports a mismatch instead
  // of changing it.
  const QString id = shareId(uid(), receiverUid, copy.reservationId, copy.fileId);
  const QString time = now();
  // Flags and size are written as texts because orvoQnmFields rejects a document holding any other
  // kind of value, and orvoQnmShare expects "false" for a share that is not deleted.
  QList<QPair<QString, QString>> fields{{QStringLiteral("shareId"), id},
                                        {QStringLiteral("senderUid"), uid()},
                                        {QStringLiteral("receiverUid"), receiverUid},
                                        {QStringLiteral("senderName"), senderName},
                                        {QStringLiteral("fileId"), copy.fileId},
                                        {QStringLiteral("fileName"), copy.originalName},
                                        {QStringLiteral("downloadUrl"), copy.downloadUrl},
                                        {QStringLiteral("sizeBytes"), QString::number(copy.sizeBytes)},
                                        {QStringLiteral("message"), message},
                                        {QStringLiteral("opened"), QStringLiteral("false")},
                                        {QStringLiteral("deleted"), QStringLiteral("false")},
                                        {QStringLiteral("createdAt"), time},
                                        {QStringLiteral("updatedAt"), time}};
  QCoro::Task<void> writing = writeShare(id, std::move(fields));
  co_await std::move(writing);
}

// Creates the share once. If the commit fails, the stored document is read back and counts as
// success when it is the same share, which makes a repeated send harmless.
QCoro::Task<void> OrvoQnmService::writeShare(QString id, QList<QPair<QString, QString>> fields) {
  const QString name = documentName(QStringLiteral("orb_qnm"), id);
  OrvoJson typed = OrvoJson::object();
  for (const auto& [key, value] : fields) typed[orvoJsonText(key)] = qnmStringValue(value);
  OrvoJson write = OrvoJson::object();
  write["update"] = OrvoJson::object();
  write["update"]["name"] = orvoJsonText(name);
  write["update"]["fields"] = std::move(typed);
  write["currentDocument"] = OrvoJson::object();
  // The store refuses the commit when the document already exists, so a repeated send cannot reset
  // a share its receiver has already marked opened.
  write["currentDocument"]["exists"] = false;
  OrvoJson body = OrvoJson::object();
  body["writes"] = OrvoJson::array({std::move(write)});
  // Carries the outcome past the handler, since the read-back below has to wait and co_await is
  // not allowed in a catch block.
  bool written = false;
  try {
    QCoro::Task<OrvoHttpResponse> committing =
        request("POST", documentStoreUrl(backend().documentsName() + QStringLiteral(":commit")), orvoJsonEncodeBytes(body));
    co_await std::move(committing);
    written = true;
  } catch (const OrvoError&) {
    // Already written by an earlier try, or the answer was lost: the stored share decides.
  }
  if (written) co_return;
  // If the share was not stored either, this request gets no 200 and its error reaches the caller.
  QCoro::Task<OrvoHttpResponse> reading = request("GET", documentUrl(QStringLiteral("orb_qnm"), id));
  const OrvoHttpResponse storedReply = co_await std::move(reading);
  const OrvoJson stored = replyJson(storedReply);
  bool same = stored.is_object() && stored.value("fields", OrvoJson()).is_object() &&
              stored.value("name", OrvoJson()).is_string() && orvoOrbTextForm(stored["name"]) == name;
  for (const auto& [key, value] : fields) {
    if (!same) break;
    // These four may rightly differ from this attempt: the flags can change after the first write,
    // and a retry carries a later time. Every other field must match exactly.
    if (key == u"opened" || key == u"deleted" || key == u"createdAt" || key == u"updatedAt") continue;
    same = qnmStoredText(stored, key.toUtf8().constData()) == value;
  }
  if (!same) throw OrvoFormatError(QStringLiteral("Shared transfer confirmation mismatch"));
}
