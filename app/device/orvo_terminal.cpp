/*
 * Connects the terminal to the native shell over a method channel. Calls go out through one
 * private coroutine that throws when no channel is attached, and incoming "state" calls are
 * decoded into events and emitted as a signal. The channel lives and dies with the attached
 * messenger, so attaching another one, or none, replaces or drops it together with its handler.
 * The messenger may be set before or after the shared bridge is first used.
 */
#include "app/device/orvo_terminal.h"

#include <QtCore/QPointer>
#include <cmath>
#include <limits>

#include "app/common/orvo_error.h"
#include "engine/method_channel.h"

using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;

namespace {

// Kept outside the bridge so that instance() can pass it to the constructor on first use.
orvo::engine::MessengerEnd* gTerminalMessenger = nullptr;

// A missing or non-string "text" reads as empty text, so the event is still delivered.
QString textOf(const EncodableMap& map) {
  const EncodableValue* value = map.find(std::string("text"));
  const std::string* text = value ? value->asString() : nullptr;
  return text ? QString::fromStdString(*text) : QString();
}

// Always yields an int, with -1 for a missing, non-numeric or non-finite code. Clamping comes
// before the cast, which could not hold larger values: 5,000,000,000 becomes 2,147,483,647.
// Fractions are cut towards zero, so 3.9 gives 3.
int exitCodeOf(const EncodableMap& map) {
  const EncodableValue* value = map.find(std::string("exitCode"));
  if (!value) return -1;
  if (const std::optional<int64_t> whole = value->asInt()) {
    return int(std::clamp<int64_t>(*whole, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
  if (const double* fraction = std::get_if<double>(value); fraction && std::isfinite(*fraction)) {
    return int(std::clamp(std::trunc(*fraction), double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
  }
  return -1;
}

}  // namespace

void OrvoTerminalTranscript::append(const QString& text) {
  text_ += text;
  // Drops from the front: 99,990 characters plus 20 new ones make 100,010, and the oldest 10 go.
  // Sizes are in UTF-16 units, as QString counts them.
  if (text_.size() > kLimit) text_ = text_.right(kLimit);
}

// The pointer must not be null, since rethrowing a null exception pointer is undefined. Anything
// that is neither an OrvoError nor a standard exception gets the fixed text.
QString orvoTerminalFailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoError& error) {
    return error.message();
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
  }
  return QStringLiteral("Unknown failure");
}

void OrvoMethodChannelTerminalBridge::setMessenger(orvo::engine::MessengerEnd* messenger) {
  gTerminalMessenger = messenger;
  // On first use the constructor has already attached this messenger and the call changes nothing;
  // later it moves the existing bridge to the new one.
  instance().attach(messenger);
}

OrvoMethodChannelTerminalBridge& OrvoMethodChannelTerminalBridge::instance() {
  // Never deleted, so its destructor does not run at exit.
  static auto* bridge = new OrvoMethodChannelTerminalBridge(gTerminalMessenger);
  return *bridge;
}

OrvoMethodChannelTerminalBridge::OrvoMethodChannelTerminalBridge(orvo::engine::MessengerEnd* messenger, QObject* parent)
    : QObject(parent) {
  // Lets the event type travel through queued signal connections.
  qRegisterMetaType<OrvoTerminalEvent>();
  attach(messenger);
}

OrvoMethodChannelTerminalBridge::~OrvoMethodChannelTerminalBridge() { attach(nullptr); }

void OrvoMethodChannelTerminalBridge::attach(orvo::engine::MessengerEnd* messenger) {
  // Nothing to do when the same messenger already has its channel, or when null is given and none
  // was attached.
  if (messenger == messenger_ && (channel_ || !messenger)) return;
  // The old handler is removed before its channel goes, so the old messenger is not left with it.
  if (channel_) channel_->setMethodCallHandler({});
  channel_.reset();
  messenger_ = messenger;
  if (!messenger_) return;
  channel_ = std::make_unique<orvo::engine::MethodChannel>(*messenger_, QString::fromLatin1(kChannelName));
  const QPointer<OrvoMethodChannelTerminalBridge> self(this);
  channel_->setMethodCallHandler([self](const orvo::engine::MethodCall& call,
                                        std::unique_ptr<orvo::engine::MethodResult> result) {
    if (self && call.method == "state") {
      if (const std::optional<OrvoTerminalEvent> event = eventOf(call.arguments)) Q_EMIT self->states(*event);
    }
    // Every incoming call is answered with success, including unknown methods and "state" calls
    // that could not be decoded.
    result->success();
  });
}

std::optional<OrvoTerminalEvent> OrvoMethodChannelTerminalBridge::eventOf(const EncodableValue& arguments) {
  const EncodableMap* map = arguments.asMap();
  if (!map) return std::nullopt;
  const EncodableValue* kindValue = map->find(std::string("kind"));
  const std::string* kind = kindValue ? kindValue->asString() : nullptr;
  if (!kind) return std::nullopt;
  if (*kind == "started") return OrvoTerminalEvent{OrvoTerminalEventKind::started, QString(), 0};
  if (*kind == "output") return OrvoTerminalEvent{OrvoTerminalEventKind::output, textOf(*map), 0};
  if (*kind == "exited") return OrvoTerminalEvent{OrvoTerminalEventKind::exited, QString(), exitCodeOf(*map)};
  if (*kind == "error") return OrvoTerminalEvent{OrvoTerminalEventKind::error, textOf(*map), 0};
  return std::nullopt;
}

// The shared arguments stay in this coroutine's frame until the reply has come. The reply's value
// is dropped; only success or failure reaches the caller, and the throw for a missing channel
// surfaces when the caller awaits.
QCoro::Task<void> OrvoMethodChannelTerminalBridge::call(std::string method, std::shared_ptr<EncodableValue> arguments) {
  if (!channel_) throw orvo::engine::MissingHandlerError(QString::fromLatin1(kChannelName));
  auto invoking = channel_->invokeMethod(std::move(method), *arguments);
  co_await invoking;
}

QCoro::Task<void> OrvoMethodChannelTerminalBridge::start() {
  auto calling = call("start", std::make_shared<EncodableValue>());
  co_await calling;
}

QCoro::Task<void> OrvoMethodChannelTerminalBridge::write(QString text) {
  // The text is sent as UTF-8 exactly as given; no line end is added.
  auto arguments = std::make_shared<EncodableValue>(EncodableMap{{EncodableValue("text"), EncodableValue(text.toStdString())}});
  auto calling = call("write", std::move(arguments));
  co_await calling;
}

QCoro::Task<void> OrvoMethodChannelTerminalBridge::interrupt() {
  auto calling = call("interrupt", std::make_shared<EncodableValue>());
  co_await calling;
}

// Only asks the native side to close. The channel and its handler stay, so events that come
// afterwards are still emitted and start() can be called again.
QCoro::Task<void> OrvoMethodChannelTerminalBridge::close() {
  auto calling = call("close", std::make_shared<EncodableValue>());
  co_await calling;
}
