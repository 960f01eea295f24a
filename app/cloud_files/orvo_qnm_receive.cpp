// The shared-file service's receive side: the paged listings, the download after a recorded
// transfer and the opened mark.
#include <QtCore/QFileInfo>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>

#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/cloud_files/orvo_qnm_service.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_log.h"

namespace {

// The two limits bound one listing: at most 100 requests of 100 documents each. A listing ends
// normally only on a page that is not full, so 9,999 documents load, while 10,000 fill every page
// and end in the error after the loop.
constexpr int kQnmPageSize = 100;
constexpr int kQnmMaxPages = 100;

}  // namespace

QCoro::Task<QList<OrvoQnmShare>> OrvoQnmService::incoming() {
  // Keeps the service alive while the coroutine is suspended. The service must therefore be owned
  // by a shared_ptr; query() takes no such hold itself and relies on this one.
  const auto self = shared_from_this();
  QCoro::Task<QList<OrvoQnmShare>> listing = query(OrvoQnmSide::receiver);
  co_return co_await std::move(listing);
}

QCoro::Task<QList<OrvoQnmShare>> OrvoQnmService::sent() {
  const auto self = shared_from_this();
  QCoro::Task<QList<OrvoQnmShare>> listing = query(OrvoQnmSide::sender);
  co_return co_await std::move(listing);
}

// Pages through the shares in which the account is the given participant. A malformed reply or a
// document that breaks the query's own terms fails the whole listing, while a share whose content
// cannot be decoded is logged and left out.
QCoro::Task<QList<OrvoQnmShare>> OrvoQnmService::query(OrvoQnmSide side) {
  check();
  const char* sideField = side == OrvoQnmSide::receiver ? "receiverUid" : "senderUid";
  OrvoJson base = OrvoJson::object();
  OrvoJson from = OrvoJson::object();
  from["collectionId"] = "orb_qnm";
  base["from"] = OrvoJson::array({from});
  OrvoJson composite = OrvoJson::object();
  composite["op"] = "AND";
  // The "deleted" mark is compared as the text "false", not as a boolean, so a document holding a
  // real boolean there would not match.
  composite["filters"] = OrvoJson::array({orvoOrbEqualFilter(sideField, uid()), orvoOrbEqualFilter("deleted", QStringLiteral("false"))});
  base["where"] = OrvoJson::object();
  base["where"]["compositeFilter"] = std::move(composite);
  // Paging depends on this order: the last name of one page is the starting point of the next,
  // which works only if names arrive sorted.
  base["orderBy"] = orvoOrbNameOrder();
  base["limit"] = kQnmPageSize;

  const QUrl url = documentStoreUrl(backend().documentsName() + QStringLiteral(":runQuery"));
  const QString prefix = documentName(QStringLiteral("orb_qnm"), {});
  QList<OrvoQnmShare> shares;
  std::optional<QString> cursor;
  for (int page = 0; page < kQnmMaxPages; ++page) {
    OrvoJson structured = base;
    if (cursor) orvoOrbStartAfter(structured, *cursor);
    OrvoJson body = OrvoJson::object();
    body["structuredQuery"] = std::move(structured);
    QCoro::Task<OrvoHttpResponse> asking = request("POST", url, orvoJsonEncodeBytes(body));
    const OrvoHttpResponse response = co_await std::move(asking);
    const OrvoJson rows = replyJson(response);
    if (!rows.is_array()) throw OrvoFormatError(QStringLiteral("Invalid QNM response"));
    int counted = 0;
    for (const OrvoJson& row : rows) {
      if (!row.is_object()) throw OrvoFormatError(QStringLiteral("Invalid QNM row"));
      const auto document = row.find("document");
      // The document store may send rows without a document, such as one carrying just a read
      // time; these are not an error and do not count towards the page.
      if (document == row.end()) continue;
      if (!document->is_object()) throw OrvoFormatError(QStringLiteral("Invalid QNM document"));
      const auto nameValue = document->find("name");
      const QString name = nameValue != document->end() && nameValue->is_string()
                               ? orvoJsonToQString(nameValue->get<std::string>())
                               : QString();
      if (!name.startsWith(prefix) || !validId(name.mid(prefix.size())))
        throw OrvoFormatError(QStringLiteral("Invalid QNM document name"));
      // Each name must be greater than the one before, across pages too. A reply that ignored the
      // cursor would otherwise add the same shares again.
      if (cursor && !(*cursor < name)) throw OrvoFormatError(QStringLiteral("Invalid QNM cursor"));
      const auto fieldsValue = document->find("fields");
      const QHash<QString, QString> fields =
          orvoQnmFields(fieldsValue != document->end() ? *fieldsValue : OrvoJson());
      if (fields.value(QString::fromLatin1(sideField)) != uid())
        throw OrvoFormatError(QStringLiteral("Invalid QNM participants"));
      // Counting and moving the cursor come before decoding, so a share that is left out still
      // counts. If 3 of 100 documents were bad and went uncounted, 97 would look like a last page
      // and the rest would never be requested.
      ++counted;
      cursor = name;
      try {
        shares.append(orvoQnmShare(backend(), name, fields, uid(), side));
      } catch (const OrvoFormatError& error) {
        orvoLog("QNM", QStringLiteral("A share was left out: %1").arg(error.message()));
      }
    }
    // A page that is not full is the last one. For 250 shares the pages hold 100, 100 and 50; for
    // exactly 200 a third, empty page is needed to see the end.
    if (counted < kQnmPageSize) co_return shares;
  }
  throw OrvoStateError(QStringLiteral("QNM collection is too large to load safely"));
}

// Records the transfer with the backend first and fetches the file only once that is accepted. The
// account is checked again after the waits, because it can change while the coroutine is
// suspended.
QCoro::Task<QString> OrvoQnmService::downloadTo(OrvoQnmShare share, QString folder,
                                                DestinationCheck validateDestination) {
  const auto self = shared_from_this();
  check();
  if (share.receiverUid != uid() || share.sizeBytes < 0) throw OrvoStateError(QStringLiteral("Not the recipient"));
  // Runs before the transfer is recorded, so a share whose address is rejected is not charged as a
  // transfer.
  const QUrl address = validateDownloadUrl(backend(), share.downloadUrl, share.senderUid);

  OrvoJson data = OrvoJson::object();
  data["bytes"] = share.sizeBytes;
  data["service"] = "qnm_file_transfer";
  data["idempotencyKey"] =
      orvoJsonText(QStringLiteral("qnm-") + share.shareId + u'-' + QString::number(clock().uniqueStampMicros()));
  OrvoJson body = OrvoJson::object();
  body["data"] = std::move(data);
  QCoro::Task<OrvoHttpResponse> recording =
      request("POST", backend().functionUrl(QStringLiteral("recordOsTransfer")), orvoJsonEncodeBytes(body));
  const OrvoHttpResponse recorded = co_await std::move(recording);
  const OrvoJson answer = replyJson(recorded);
  // An "error" member outweighs any result, and "result" is preferred to "data". An answer with
  // none of them leaves a null value, which the next test refuses because it is not an object.
  const OrvoJson result = !answer.is_object() || answer.contains("error") ? OrvoJson()
                          : answer.contains("result")                     ? answer["result"]
                                                                          : answer.value("data", OrvoJson());
  if (!result.is_object() || result.value("allowed", OrvoJson()) == false)
    throw OrvoStateError(QStringLiteral("QNM transfer refused"));

  check();
  if (!QFileInfo(folder).isDir()) throw OrvoStateError(QStringLiteral("Choose an existing folder"));
  check();
  QNetworkRequest get = client()->request(address, backend().timeouts.documentMs);
  QNetworkReply* reply = client()->manager()->get(get);
  QCoro::Task<int> head = orvoOrbReplyHead(reply, backend().timeouts.documentMs);
  const int status = co_await std::move(head);
  // The reply is a raw pointer that nothing else here releases yet. It has to be stopped and
  // scheduled for deletion before the check and the throw below, since either may leave the
  // function before the stream takes the reply over.
  if (status != 200 || !isCurrentAccount_ || !isCurrentAccount_()) {
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
  }
  check();
  if (status != 200) throw OrvoStateError(QStringLiteral("Shared file unavailable"));
  std::unique_ptr<OrvoOrbByteStream> stream = orvoOrbReplyStream(reply);
  // Capturing this is sound because self is held until the awaited save has finished. The save
  // gets a callback, not a one-time answer, so the account can be asked about again while bytes
  // are arriving.
  const std::function<bool()> isCurrent = [this] { return !uid().isEmpty() && isCurrentAccount_ && isCurrentAccount_(); };
  OrvoOrbSaveOptions options;
  options.clock = &clock();
  // Waiting for the reply head uses the document timeout, while the wait for each chunk uses the
  // request timeout.
  options.chunkTimeoutMs = backend().timeouts.requestMs;
  QCoro::Task<QString> saving = orvoSaveOrbDownload(isCurrent, folder, share.sizeBytes, share.fileName,
                                                    std::move(stream), std::move(validateDestination), options);
  co_return co_await std::move(saving);
}

QCoro::Task<void> OrvoQnmService::markOpened(OrvoQnmShare share) {
  const auto self = shared_from_this();
  check();
  if (share.receiverUid != uid() || !validId(share.shareId)) throw OrvoStateError(QStringLiteral("Not the recipient"));
  OrvoJson fields = OrvoJson::object();
  fields["opened"] = OrvoJson::object();
  // The mark is stored as the text "true", in the same style as the "deleted" text that the
  // listing filters on.
  fields["opened"]["stringValue"] = "true";
  fields["updatedAt"] = OrvoJson::object();
  fields["updatedAt"]["stringValue"] = orvoJsonText(now());
  OrvoJson write = OrvoJson::object();
  write["update"] = OrvoJson::object();
  write["update"]["name"] = orvoJsonText(documentName(QStringLiteral("orb_qnm"), share.shareId));
  write["update"]["fields"] = std::move(fields);
  write["updateMask"] = OrvoJson::object();
  // The mask limits the update to these two fields; without it the commit would replace the
  // document and drop its other fields.
  write["updateMask"]["fieldPaths"] = OrvoJson::array({"opened", "updatedAt"});
  write["currentDocument"] = OrvoJson::object();
  // Requires the document to exist already. Otherwise an update for a share deleted in the
  // meantime would create a new document holding just these two fields.
  write["currentDocument"]["exists"] = true;
  OrvoJson body = OrvoJson::object();
  body["writes"] = OrvoJson::array({std::move(write)});
  QCoro::Task<OrvoHttpResponse> committing =
      request("POST", documentStoreUrl(backend().documentsName() + QStringLiteral(":commit")), orvoJsonEncodeBytes(body));
  co_await std::move(committing);
}
