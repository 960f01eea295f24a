// The in-process messenger between the app and its host: named channels, one handler per channel
// on each side, replies always delivered on the UI thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <functional>
#include <optional>

namespace orvo::engine {

class BinaryMessenger;

// One side of the messenger. What one side sends reaches the handler the other side installed.
class MessengerEnd {
 public:
  // The reply: the answer's bytes, or nullopt when nobody handles the channel ("no handler").
  using Reply = std::function<void(std::optional<QByteArray>)>;
  // A handler answers through `reply`, exactly once, from any thread.
  using Handler = std::function<void(const QByteArray& message, Reply reply)>;

  // Installs or, with an empty handler, removes the handler of a channel on this side.
  void setMessageHandler(const QString& channel, Handler handler);
  // Sends to the other side's handler; `reply` may be empty when no answer is wanted.
  void send(const QString& channel, const QByteArray& message, Reply reply = {});

 private:
  friend class BinaryMessenger;
  MessengerEnd(BinaryMessenger* owner, int side) : owner_(owner), side_(side) {}
  BinaryMessenger* owner_;
  int side_;
};

class BinaryMessenger : public QObject {
  Q_OBJECT
 public:
  explicit BinaryMessenger(QObject* parent = nullptr);
  ~BinaryMessenger() override;

  MessengerEnd& appEnd() { return app_; }
  MessengerEnd& hostEnd() { return host_; }

 private:
  friend class MessengerEnd;
  void deliver(int toSide, const QString& channel, const QByteArray& message, MessengerEnd::Reply reply);
  void postReply(MessengerEnd::Reply reply, std::optional<QByteArray> bytes);

  MessengerEnd app_;
  MessengerEnd host_;
  QHash<QString, MessengerEnd::Handler> handlers_[2];
};

}  // namespace orvo::engine
