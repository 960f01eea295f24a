// A stream of byte chunks with one reader: the body of a download as it arrives, or bytes
// already at hand. The reader asks for one chunk at a time, so a large body is never held whole.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkReply;

class OrvoOrbByteStream {
 public:
  virtual ~OrvoOrbByteStream();
  // The next chunk, or nothing at the end. Throws the stream's failure.
  virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
  // Stops the stream and releases what is behind it; later next() calls answer the end.
  virtual void cancel() = 0;
};

// The given bytes as one chunk (nothing for empty bytes).
std::unique_ptr<OrvoOrbByteStream> orvoOrbBytesStream(QByteArray bytes);

// The body of a reply whose head has arrived. The stream owns the reply; Qt keeps at most
// bufferBytes unread, so a slow reader slows the transfer instead of filling memory. A reply that
// fails or ends short of its declared length fails with OrvoNetworkError.
std::unique_ptr<OrvoOrbByteStream> orvoOrbReplyStream(QNetworkReply* reply, qint64 bufferBytes = 1 << 20);

// Waits for the head of a reply (at most timeoutMs): its HTTP status, or 0 when it failed or the
// time ran out (the reply is then aborted).
QCoro::Task<int> orvoOrbReplyHead(QNetworkReply* reply, qint64 timeoutMs);
