/*
 * Sends one HTTP request under three successive time limits, and pages through a document
 * collection on top of it. The sending coroutine owns a shared exchange record, while the reply's
 * signals and the clock's timers hold only weak references to it and settle its completion. The
 * first outcome wins, whichever side it comes from. The coroutine then wakes on a later event loop
 * turn, cancels the timer, releases the reply, and returns the body or rethrows the failure. The
 * listing sends its pages one after another, since each request needs the token from the page
 * before.
 */
#include "app/common/orvo_document_reads.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <memory>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

#include <nlohmann/json.hpp>

namespace {

// One request as it goes: the limit now running (connection, head, body), the body so far, and
// the first outcome, fed by the reply's signals and the clock.
struct PhasedExchange {
  OrvoCompletion<QByteArray> done;
  // Turns null if the reply is destroyed while the coroutine is still waiting, so the cleanup
  // tests it first.
  QPointer<QNetworkReply> reply;
  OrvoClock* clock = nullptr;
  // The caller's page may go, and its clock with it, while the reply runs on: a limit is only
  // started or cancelled on a clock still there (Qt's own transfer limit still bounds the reply).
  std::weak_ptr<const void> clockAlive;
  // Zero until the first limit is armed; cancel() ignores ids it does not know.
  OrvoClock::TimerId limit = 0;
  QByteArray body;

  // Keeps the error's own type (a reference to the base would slice it).
  void failWith(const OrvoNetworkError& error) {
    // The failure is recorded before abort(), because abort() emits finished() and that handler
    // would otherwise report a plain failed reply in place of this error.
    if (done.fail(std::make_exception_ptr(error)) && reply && reply->isRunning()) reply->abort();
  }
  // Starts the next limit in place of the running one.
  void arm(qint64 ms, const std::shared_ptr<PhasedExchange>& self) {
    if (clockAlive.expired()) return;
    // At most one limit runs at a time, so a head limit left over cannot cut off a body that is
    // arriving in time.
    clock->cancel(limit);
    // A weak reference keeps a pending timer from holding the exchange alive after its coroutine
    // has ended.
    std::weak_ptr<PhasedExchange> weak = self;
    limit = clock->schedule(ms * 1000, [weak] {
      if (auto exchange = weak.lock()) exchange->failWith(orvoUnansweredError(OrvoReplyOutcome::TimedOut));
    });
  }
};

OrvoNetworkError tooLarge() {
  return OrvoNetworkError(OrvoNetworkError::Kind::TooLarge, QStringLiteral("The service's answer was too large."));
}

}  // namespace

QCoro::Task<QByteArray> orvoPhasedGet(OrvoNetwork& network, OrvoClock& clock, QUrl url,
                                      QList<QPair<QByteArray, QByteArray>> headers, OrvoPhasedLimits limits,
                                      std::function<OrvoNetworkError(int status)> statusError) {
  return orvoPhasedSend(network, clock, QByteArrayLiteral("GET"), std::move(url), std::move(headers), {}, limits,
                        std::move(statusError));
}

QCoro::Task<QByteArray> orvoPhasedSend(OrvoNetwork& network, OrvoClock& clock, QByteArray method, QUrl url,
                                       QList<QPair<QByteArray, QByteArray>> headers, QByteArray body,
                                       OrvoPhasedLimits limits, std::function<OrvoNetworkError(int status)> statusError) {
  // Qt's own transfer limit (a limit on silence) only backs up the three limits below.
  QNetworkRequest request = network.request(url, limits.connectMs + limits.headMs + limits.bodyMs);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  auto exchange = std::make_shared<PhasedExchange>();
  exchange->clock = &clock;
  exchange->clockAlive = clock.liveness();
  // A GET goes out without `body`; only the other methods send it.
  QNetworkReply* reply = method == "GET" ? network.manager()->get(request)
                                         : network.manager()->sendCustomRequest(request, method, body);
  exchange->reply = reply;
  std::weak_ptr<PhasedExchange> weak = exchange;

  // From here the server's answer is being timed, not the connection. A settled exchange arms
  // nothing, or a new timer would start after the outcome is known.
  QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak, limits] {
    auto state = weak.lock();
    if (state && !state->done.isDone()) state->arm(limits.headMs, state);
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, reply, limits, statusError] {
    auto state = weak.lock();
    if (!state || state->done.isDone()) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is judged as soon as the head arrives, so a refused request fails without waiting
    // for its body.
    if (status != 200) {
      state->failWith(statusError(status));
      return;
    }
    bool declared = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
    // A declared length equal to the cap still passes; one byte more fails before the body is
    // collected.
    if (declared && length > limits.capBytes) {
      state->failWith(tooLarge());
      return;
    }
    state->arm(limits.bodyMs, state);
  });
  // Shared by readyRead and finished. The size is checked before appending, so the stored body
  // never exceeds the cap even when no length was declared: with a cap of 10 and 8 bytes held, a
  // piece of 2 is kept and a piece of 3 fails.
  const auto take = [weak, reply, limits] {
    auto state = weak.lock();
    if (!state || state->done.isDone()) return;
    const QByteArray chunk = reply->readAll();
    if (state->body.size() + chunk.size() > limits.capBytes) {
      state->failWith(tooLarge());
      return;
    }
    state->body += chunk;
    // Without bodyIdle the limit armed at the head covers the whole body; with it, a piece every
    // 20 seconds keeps a 30 second limit from ever passing.
    if (limits.bodyIdle && !chunk.isEmpty()) state->arm(limits.bodyMs, state);
  };
  QObject::connect(reply, &QIODevice::readyRead, reply, take);
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply, take, statusError] {
    // Bytes still buffered are collected first, so the length comparison below sees the whole
    // body. This may itself settle the exchange as too large, hence the isDone() test after it.
    take();
    auto state = weak.lock();
    if (!state || state->done.isDone()) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came, so it falls through to the failed outcome below and
    // never reaches statusError here.
    if (status != 0 && status != 200) {
      state->failWith(statusError(status));
      return;
    }
    bool declared = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
    // No answer, a dropped connection or a body cut short.
    if (status == 0 || reply->error() != QNetworkReply::NoError || (declared && length != state->body.size())) {
      state->failWith(orvoUnansweredError(OrvoReplyOutcome::Failed));
      return;
    }
    state->done.complete(std::move(state->body));
  });
  exchange->arm(limits.connectMs, exchange);

  // The exception is held until the timer and the reply are dealt with, so success and failure
  // share one cleanup.
  std::exception_ptr failure;
  QByteArray answer;
  try {
    auto waiting = exchange->done.wait();
    answer = co_await waiting;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!exchange->clockAlive.expired()) clock.cancel(exchange->limit);
  if (exchange->reply) {
    // Disconnecting first means that the finished() emitted by abort() runs none of the handlers
    // above.
    exchange->reply->disconnect();
    if (exchange->reply->isRunning()) exchange->reply->abort();
    exchange->reply->deleteLater();
  }
  if (failure) std::rethrow_exception(failure);
  co_return answer;
}

QUrl orvoDocumentPageUrl(const QUrl& root, const QString& relativePath, const QString& pageToken) {
  QUrl url = root;
  // Trailing slashes go so that the join has exactly one: a root path of "/v1/documents/" with
  // "notes" gives "/v1/documents/notes".
  QString path = url.path();
  while (path.endsWith(u'/')) path.chop(1);
  url.setPath(path + u'/' + relativePath);
  QByteArray query = QByteArrayLiteral("pageSize=100");
  // Encoding keeps a token from breaking the query: "a+b&c" becomes "a%2Bb%26c". StrictMode then
  // takes the text as already encoded.
  if (!pageToken.isEmpty()) query += QByteArrayLiteral("&pageToken=") + QUrl::toPercentEncoding(pageToken);
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}

// `network`, `clock` and `listing` are references used again after each wait, so the caller must
// keep them alive until the task ends.
QCoro::Task<QList<OrvoJson>> orvoListDocuments(OrvoNetwork& network, OrvoClock& clock, OrvoDocumentListing& listing,
                                               QString relativePath) {
  QList<OrvoJson> documents;
  QSet<QString> seen;
  QString pageToken;
  const QList<QPair<QByteArray, QByteArray>> headers = {
      {QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + listing.token.toUtf8()}};
  while (true) {
    // The count is kept in `listing` across calls: with a maximum of 1000, a listing that took 600
    // pages leaves 400 for the next, and request 1001 throws before it is sent.
    if (++listing.requests > listing.maxRequests) throw OrvoFormatError(listing.tooMany);
    const QUrl url = orvoDocumentPageUrl(listing.root, relativePath, pageToken);
    auto fetching = orvoPhasedGet(network, clock, url, headers, listing.limits, listing.statusError);
    const QByteArray body = co_await fetching;
    const OrvoJson page = orvoJsonParseObject(body, listing.unreadable);
    // A missing or null "documents" is an empty page, not an error, and its token is still
    // followed.
    if (const auto it = page.find("documents"); it != page.end() && !it->is_null()) {
      if (!it->is_array()) throw OrvoFormatError(listing.unreadable, QStringLiteral("documents"));
      for (const OrvoJson& document : *it) {
        if (!document.is_object()) throw OrvoFormatError(listing.unreadable, QStringLiteral("documents"));
        documents.append(document);
      }
    }
    QString next;
    if (const auto it = page.find("nextPageToken"); it != page.end() && !it->is_null()) {
      if (!it->is_string()) throw OrvoFormatError(listing.unreadable, QStringLiteral("nextPageToken"));
      next = orvoJsonToQString(it->get<std::string>());
      // A token that comes back would send the loop round the same pages until the request maximum
      // stopped it.
      if (seen.contains(next)) throw OrvoFormatError(listing.repeated);
      seen.insert(next);
    }
    if (next.isEmpty()) co_return documents;
    pageToken = next;
  }
}
