#include "engine/binary_messenger.h"

#include <memory>

namespace orvo::engine {

void MessengerEnd::setMessageHandler(const QString& channel, Handler handler) {
  auto& table = owner_->handlers_[side_];
  if (handler) {
    table.insert(channel, std::move(handler));
  } else {
    table.remove(channel);
  }
}

void MessengerEnd::send(const QString& channel, const QByteArray& message, Reply reply) {
  owner_->deliver(1 - side_, channel, message, std::move(reply));
}

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent), app_(this, 0), host_(this, 1) {}

BinaryMessenger::~BinaryMessenger() = default;

void BinaryMessenger::deliver(int toSide, const QString& channel, const QByteArray& message,
                              MessengerEnd::Reply reply) {
  // Delivery is always queued: a caller never sees its handler run inside send().
  QPointer<BinaryMessenger> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, toSide, channel, message, reply = std::move(reply)]() mutable {
        if (!self) return;
        auto handler = self->handlers_[toSide].value(channel);
        if (!handler) {
          if (reply) reply(std::nullopt);
          return;
        }
        // The handler may answer from another thread; the answer hops back to ours.
        auto shared = std::make_shared<MessengerEnd::Reply>(std::move(reply));
        handler(message, [self, shared](std::optional<QByteArray> bytes) {
          if (!self || !*shared) return;
          self->postReply(std::move(*shared), std::move(bytes));
        });
      },
      Qt::QueuedConnection);
}

void BinaryMessenger::postReply(MessengerEnd::Reply reply, std::optional<QByteArray> bytes) {
  // Always on a later turn, also from the UI thread: the caller must not resume inside the
  // handler's success() or error(), with the handler's own state still on the stack.
  QMetaObject::invokeMethod(
      this, [reply = std::move(reply), bytes = std::move(bytes)]() mutable { reply(std::move(bytes)); },
      Qt::QueuedConnection);
}

}  // namespace orvo::engine
