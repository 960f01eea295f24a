// Sees the network replies of code that keeps them to itself, so a test can wait until a reply's
// head or body bytes really reached the client before it moves a fake clock, instead of sleeping.
// Replies live on the main thread, and every piece the network thread hands them comes as an event
// there, which the application-wide filter sees.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkReply>

namespace orvo::test {

class ReplyWatch : public QObject {
 public:
  ReplyWatch() { QCoreApplication::instance()->installEventFilter(this); }
  ~ReplyWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

  // The newest running reply seen (null before any, or once it is gone).
  QNetworkReply* latest() const { return latest_; }
  // The newest reply's head has been taken in (its status is known).
  bool headArrived() const {
    return latest_ && latest_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  }
  // The newest reply has had body bytes, and its reader took all that came. (Qt reports download
  // progress at most every 100 ms, so pieces are counted, not bytes.)
  bool bodyTaken() const { return headArrived() && pieces_.value(latest_.data()) > 0 && latest_->bytesAvailable() == 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* reply = qobject_cast<QNetworkReply*>(watched);
    // A finished reply going away is not a new one.
    if (!reply || reply->isFinished() || event->type() == QEvent::DeferredDelete || pieces_.contains(reply)) return false;
    latest_ = reply;
    pieces_.insert(reply, 0);
    connect(reply, &QIODevice::readyRead, this, [this, reply] { ++pieces_[reply]; });
    connect(reply, &QObject::destroyed, this, [this, reply] { pieces_.remove(reply); });
    return false;
  }

 private:
  QPointer<QNetworkReply> latest_;
  QHash<const QNetworkReply*, int> pieces_;
};

}  // namespace orvo::test
