// The streamed multipart upload both cloud clients use: a JSON head, a local file's bytes read
// while the request goes out, and a tail, with the content length known in advance. Also the two
// readings of the storage service's object replies they share.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"

struct OrvoOrbMultipart {
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;  // Authorization, protocol and Content-Type
  QByteArray head;
  int fd = -1;  // owned from the call on, whatever happens
  qint64 fileLength = 0;
  QByteArray tail;
};

// POSTs the body; any HTTP status is an answer, network failures throw OrvoNetworkError.
QCoro::Task<OrvoHttpResponse> orvoOrbSendMultipart(OrvoNetwork& client, OrvoOrbMultipart upload,
                                                   OrvoRequestLimits limits);
// The first comma-separated item of "downloadTokens" when that is a text; empty otherwise.
QString orvoOrbFirstDownloadToken(const OrvoJson& reply);
// A text, or an integer as decimal text; empty for anything else.
QString orvoOrbTextForm(const OrvoJson& value);
