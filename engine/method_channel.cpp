/*
 * Carries named method calls and their answers over the messenger, in the bytes of the standard
 * method codec. On the calling side invokeMethod encodes a call, suspends until the reply arrives
 * and turns it into a value or an exception. On the answering side the installed handler gets the
 * decoded call and a MethodResult, whose shared State lets one answer through. An empty reply
 * stands for "not implemented"; it cannot be mistaken for an envelope, since an envelope begins
 * with a kind byte.
 */
#include "engine/method_channel.h"

#include <QtCore/QtGlobal>
#include <atomic>

namespace orvo::engine {
namespace {

QByteArray toBytes(const ByteBuffer& buffer) {
  return QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size()));
}

// Awaits one reply of the messenger.
struct ReplyAwaiter {
  MessengerEnd& end;
  QString channel;
  QByteArray message;
  std::optional<QByteArray> reply;

  bool await_ready() const noexcept { return false; }
  // The reply is stored before the handle resumes, because await_resume moves it out as soon as
  // the coroutine runs on. The callback keeps a raw pointer to this awaiter, which must therefore
  // stay in place until the reply comes. The coroutine continues on whichever thread calls back.
  void await_suspend(std::coroutine_handle<> handle) {
    end.send(channel, message, [this, handle](std::optional<QByteArray> bytes) {
      reply = std::move(bytes);
      handle.resume();
    });
  }
  std::optional<QByteArray> await_resume() { return std::move(reply); }
};

}  // namespace

// The base is initialised first, so its text is built from code and message before the members
// move them away. An absent message reads "null" in what(), while message() stays an empty
// optional.
PlatformError::PlatformError(std::string code, std::optional<std::string> message, EncodableValue details)
    : std::runtime_error("PlatformError(" + code + ", " + message.value_or("null") + ")"),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

MissingHandlerError::MissingHandlerError(const QString& channel)
    : std::runtime_error("No handler for method channel " + channel.toStdString()) {}

NotImplementedError::NotImplementedError(const QString& channel, const std::string& method)
    : std::runtime_error("No implementation for method " + method + " on channel " + channel.toStdString()) {}

// Shared by a result and the channel's dispatcher, so a handler that throws can still be answered.
// Handlers may answer from another thread, so completing is one atomic step.
struct MethodResult::State {
  MessengerEnd::Reply reply;
  std::atomic<bool> completed{false};

  explicit State(MessengerEnd::Reply r) : reply(std::move(r)) {}
  // Runs when the last holder lets go. The caller then gets the same empty reply as from
  // notImplemented(), so its invokeMethod throws NotImplementedError.
  ~State() {
    // A handler that drops its result without answering would leave the caller waiting for ever.
    if (!completed.load()) complete(QByteArray());
  }
  void complete(std::optional<QByteArray> bytes) {
    // exchange returns the old flag, so of two threads answering together only one sees false and
    // sends. A second answer stops a debug build at the assertion and is dropped where assertions
    // are off.
    const bool already = completed.exchange(true);
    Q_ASSERT_X(!already, "MethodResult", "a method result was completed twice");
    if (already) return;
    if (reply) reply(std::move(bytes));
  }
};

MethodResult::MethodResult(MessengerEnd::Reply reply) : state_(std::make_shared<State>(std::move(reply))) {}
MethodResult::MethodResult(std::shared_ptr<State> state) : state_(std::move(state)) {}
MethodResult::~MethodResult() = default;

bool MethodResult::completed() const { return state_->completed.load(); }

void MethodResult::success(const EncodableValue& value) {
  state_->complete(toBytes(StandardMethodCodec::encodeSuccessEnvelope(value)));
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
  state_->complete(toBytes(StandardMethodCodec::encodeErrorEnvelope(code, message, details)));
}

void MethodResult::notImplemented() { state_->complete(QByteArray()); }

MethodChannel::MethodChannel(MessengerEnd& messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

MethodChannel::~MethodChannel() = default;

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(std::string method, EncodableValue arguments) {
  QByteArray message = toBytes(StandardMethodCodec::encodeMethodCall({method, std::move(arguments)}));
  // Copied so that the code after the suspension can name the channel without reading a member of
  // this object.
  QString channel = name_;
  // A named awaiter: GCC 12 can destroy a temporary awaiter twice across the suspension.
  ReplyAwaiter awaiter{messenger_, channel, message, std::nullopt};
  std::optional<QByteArray> reply = co_await awaiter;
  // Both checks must come before decoding: an empty reply would otherwise fail as a truncated
  // envelope. A malformed envelope lets decodeEnvelope's CodecError out to the caller.
  if (!reply) throw MissingHandlerError(channel);
  if (reply->isEmpty()) throw NotImplementedError(channel, method);
  MethodReply decoded = StandardMethodCodec::decodeEnvelope(reinterpret_cast<const uint8_t*>(reply->constData()),
                                                            static_cast<std::size_t>(reply->size()));
  if (!decoded.success) {
    throw PlatformError(decoded.errorCode, decoded.errorMessage, decoded.errorDetails);
  }
  co_return decoded.value;
}

void MethodChannel::sendMethod(const std::string& method, const EncodableValue& arguments) {
  messenger_.send(name_, toBytes(StandardMethodCodec::encodeMethodCall({method, arguments})));
}

// The installed function captures the handler but not this object, so destroying the channel does
// not remove it.
void MethodChannel::setMethodCallHandler(Handler handler) {
  if (!handler) {
    messenger_.setMessageHandler(name_, {});
    return;
  }
  messenger_.setMessageHandler(
      name_, [handler = std::move(handler)](const QByteArray& message, MessengerEnd::Reply reply) {
        // Held here as well as by the MethodResult: when a throwing handler's result is destroyed,
        // the state survives, so its destructor does not send the empty reply before the catch
        // below can send the error.
        auto state = std::make_shared<MethodResult::State>(std::move(reply));
        MethodCall call;
        try {
          call = StandardMethodCodec::decodeMethodCall(reinterpret_cast<const uint8_t*>(message.constData()),
                                                       static_cast<std::size_t>(message.size()));
        } catch (const CodecError& e) {
          state->complete(toBytes(StandardMethodCodec::encodeErrorEnvelope("malformed-call", std::string(e.what()))));
          return;
        }
        try {
          handler(call, std::make_unique<MethodResult>(state));
        } catch (const std::exception& e) {
          // A handler may answer and then throw; its answer stands and the exception ends here.
          if (!state->completed.load()) {
            state->complete(toBytes(StandardMethodCodec::encodeErrorEnvelope("error", std::string(e.what()))));
          }
        }
      });
}

}  // namespace orvo::engine
