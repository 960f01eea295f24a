/*
 * Turns either a byte array or a network reply into chunks that one reader pulls in turn. For a
 * reply, orvoOrbReplyHead is awaited first and the reply then goes to a stream, which takes it
 * over. The stream's next method returns buffered bytes or sleeps until a signal from the reply
 * wakes it, and cancel ends such a sleep.
 */
#include "app/cloud_files/orvo_orb_byte_stream.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_network.h"

OrvoOrbByteStream::~OrvoOrbByteStream() = default;

namespace {

class BytesStream final : public OrvoOrbByteStream {
 public:
  explicit BytesStream(QByteArray bytes) : bytes_(std::move(bytes)) {}
  QCoro::Task<std::optional<QByteArray>> next() override {
    // Empty input ends at once, so a reader never receives an empty chunk from this stream.
    if (done_ || bytes_.isEmpty()) co_return std::nullopt;
    done_ = true;
    QByteArray out = std::move(bytes_);
    bytes_.clear();
    co_return out;
  }
  void cancel() override {
    done_ = true;
    bytes_.clear();
  }

 private:
  QByteArray bytes_;
  bool done_ = false;
};

class ReplyStream final : public OrvoOrbByteStream {
 public:
  ReplyStream(QNetworkReply* reply, qint64 bufferBytes) : reply_(reply) {
    reply->setReadBufferSize(bufferBytes);
    bool ok = false;
    // Without a usable length header the value is -1, which turns off the length check at the end
    // of the body.
    declared_ = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (!ok) declared_ = -1;
    const auto wake = [this] { wake_.complete(); };
    QObject::connect(reply, &QIODevice::readyRead, reply, wake);
    QObject::connect(reply, &QNetworkReply::finished, reply, wake);
  }
  ~ReplyStream() override { cancel(); }

  QCoro::Task<std::optional<QByteArray>> next() override {
    while (true) {
      if (!reply_ || cancelled_) co_return std::nullopt;
      // Buffered bytes come before the finished test, because a finished reply can still hold
      // unread data. Each read takes at most 256 KiB.
      if (reply_->bytesAvailable() > 0) {
        QByteArray chunk = reply_->read(256 * 1024);
        received_ += chunk.size();
        co_return chunk;
      }
      if (reply_->isFinished()) {
        // The error is read before release() gives up the reply. A body declared as 1000 bytes
        // that ends after 600 counts as failed even when Qt reports no error. After a throw the
        // reply is gone, so a further call answers the end.
        const QNetworkReply::NetworkError error = reply_->error();
        const bool shortBody = declared_ >= 0 && received_ != declared_;
        release();
        if (error != QNetworkReply::NoError) throw orvoUnansweredError(orvoReplyOutcome(error) == OrvoReplyOutcome::TimedOut ? OrvoReplyOutcome::TimedOut : OrvoReplyOutcome::Failed);
        if (shortBody) throw orvoUnansweredError(OrvoReplyOutcome::Failed);
        co_return std::nullopt;
      }
      // A completion serves one wait, so each sleep gets a fresh one; the signal handlers reach it
      // through the member.
      wake_ = OrvoCompletion<void>();
      QCoro::Task<void> waiting = wake_.wait();
      co_await std::move(waiting);
    }
  }

  void cancel() override {
    cancelled_ = true;
    release();
  }

 private:
  void release() {
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    reply_.clear();
    // The handlers capture this stream, so they are cut off before abort(), which emits finished.
    // The final complete() wakes a sleeping reader, which then finds no reply and ends.
    reply->disconnect();
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
    wake_.complete();
  }

  QPointer<QNetworkReply> reply_;
  OrvoCompletion<void> wake_;
  qint64 declared_ = -1;
  qint64 received_ = 0;
  bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<OrvoOrbByteStream> orvoOrbBytesStream(QByteArray bytes) {
  return std::make_unique<BytesStream>(std::move(bytes));
}

std::unique_ptr<OrvoOrbByteStream> orvoOrbReplyStream(QNetworkReply* reply, qint64 bufferBytes) {
  return std::make_unique<ReplyStream>(reply, bufferBytes);
}

QCoro::Task<int> orvoOrbReplyHead(QNetworkReply* reply, qint64 timeoutMs) {
  QPointer<QNetworkReply> guard(reply);
  OrvoCompletion<void> head;
  const auto ready = [head]() mutable { head.complete(); };
  const QMetaObject::Connection a = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, ready);
  const QMetaObject::Connection b = QObject::connect(reply, &QNetworkReply::finished, reply, ready);
  QTimer deadline;
  deadline.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, head]() mutable {
    timedOut = true;
    head.complete();
  });
  // QTimer takes an int, so a longer timeout is capped instead of wrapping round.
  deadline.start(static_cast<int>(std::min<qint64>(timeoutMs, std::numeric_limits<int>::max())));
  if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished()) {
    QCoro::Task<void> waiting = head.wait();
    co_await std::move(waiting);
  }
  deadline.stop();
  if (!guard) co_return 0;
  QObject::disconnect(a);
  QObject::disconnect(b);
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // An HTTP error such as 404 has a status and is returned as 404; zero means that no head came.
  if (timedOut || !status.isValid()) {
    reply->abort();
    co_return 0;
  }
  co_return status.toInt();
}
