// Reads of the backend's document store over REST.
//
// orvoPhasedGet: a GET whose three waits each have their own limit on a clock: the connection (until the request
// is sent), the head (from sending) and the body (from the head, or between pieces with bodyIdle), with the
// body capped. Only a 200 answer is read; any other status, redirects included, fails with the caller's own
// error. orvoPhasedSend is the same for any method with a body.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QUrl>
#include <QtCore/QString>
#include <functional>

#include <nlohmann/json_fwd.hpp>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_network.h"

class OrvoClock;

struct OrvoPhasedLimits {
  qint64 connectMs = 20000;
  qint64 headMs = 30000;
  qint64 bodyMs = 30000;
  qint64 capBytes = kOrvoDefaultBodyCap;
  // The body limit starts again with every piece that arrives: it bounds silence, not the whole body.
  bool bodyIdle = false;
};

// The body of a 200 answer. Fails with statusError(status) for another status, OrvoNetworkError
// TooLarge past the cap, Timeout when a limit passes and Network for a dropped or short answer.
QCoro::Task<QByteArray> orvoPhasedGet(OrvoNetwork& network, OrvoClock& clock, QUrl url,
                                      QList<QPair<QByteArray, QByteArray>> headers, OrvoPhasedLimits limits,
                                      std::function<OrvoNetworkError(int status)> statusError);
QCoro::Task<QByteArray> orvoPhasedSend(OrvoNetwork& network, OrvoClock& clock, QByteArray method, QUrl url,
                                       QList<QPair<QByteArray, QByteArray>> headers, QByteArray body,
                                       OrvoPhasedLimits limits, std::function<OrvoNetworkError(int status)> statusError);

// One read of collection listings: the store's documents root, the bearer, the limits of each page
// request and the sentences of the read's own failures. `requests` counts the pages of every
// listing made with it, so one read is bounded as a whole.
struct OrvoDocumentListing {
  QUrl root;
  QString token;
  OrvoPhasedLimits limits;
  std::function<OrvoNetworkError(int status)> statusError;
  QString unreadable;  // a page that is not UTF-8 JSON of the store's form
  QString repeated;    // a page token seen before in this listing
  QString tooMany;     // past maxRequests
  int maxRequests = 1000;
  int requests = 0;
};

// The page request: the root's path, "/" and the relative path, with pageSize=100 and the token.
QUrl orvoDocumentPageUrl(const QUrl& root, const QString& relativePath, const QString& pageToken);

// Every document (each an object) of the collection at `relativePath`, pages joined in the order
// received, until a page answers no token or an empty one.
QCoro::Task<QList<nlohmann::ordered_json>> orvoListDocuments(OrvoNetwork& network, OrvoClock& clock,
                                                              OrvoDocumentListing& listing, QString relativePath);
