/*
 * Carries YouTube player commands to the native side and hands its "state" texts to one receiver.
 * setMessenger() stores the messenger and attaches it to the single instance; attach() installs
 * the handler for incoming calls, while invoke() opens a channel of its own for an outgoing one.
 */
#include "app/media/orvo_youtube_player_channel.h"

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "engine/method_channel.h"

using orvo::engine::EncodableValue;

namespace {

orvo::engine::MessengerEnd* gYoutubeMessenger = nullptr;

}  // namespace

void OrvoYoutubePlayerChannel::setMessenger(orvo::engine::MessengerEnd* messenger) {
  gYoutubeMessenger = messenger;
  instance().attach(messenger);
}

OrvoYoutubePlayerChannel& OrvoYoutubePlayerChannel::instance() {
  // Created on first use with the messenger known then and not deleted, so its destructor does not
  // run at exit.
  static auto* channel = new OrvoYoutubePlayerChannel(gYoutubeMessenger);
  return *channel;
}

OrvoYoutubePlayerChannel::OrvoYoutubePlayerChannel(orvo::engine::MessengerEnd* messenger)
    : receiver_(std::make_shared<StateReceiver>()) {
  attach(messenger);
}

OrvoYoutubePlayerChannel::~OrvoYoutubePlayerChannel() { attach(nullptr); }

void OrvoYoutubePlayerChannel::attach(orvo::engine::MessengerEnd* messenger) {
  // On the first setMessenger() the constructor has already attached this messenger, so the second
  // attach ends here.
  if (messenger == messenger_ && (channel_ || !messenger)) return;
  if (channel_) channel_->setMethodCallHandler({});
  channel_.reset();
  messenger_ = messenger;
  if (!messenger_) return;
  channel_ = std::make_unique<orvo::engine::MethodChannel>(*messenger_, QString::fromLatin1(kChannelName));
  // The handler holds the receiver weakly, so a call arriving after this object is gone is
  // answered and dropped.
  std::weak_ptr<StateReceiver> weak = receiver_;
  channel_->setMethodCallHandler([weak](const orvo::engine::MethodCall& call,
                                        std::unique_ptr<orvo::engine::MethodResult> result) {
    // Answered first, so a failing receiver cannot change the reply.
    result->success();
    const std::shared_ptr<StateReceiver> receiver = weak.lock();
    const std::string* text = call.arguments.asString();
    if (!receiver || !*receiver || call.method != "state" || !text) return;
    try {
      (*receiver)(QString::fromStdString(*text));
    } catch (...) {
      orvoLog("Youtube", QStringLiteral("a state receiver failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  });
}

// Assigns through the shared pointer, so the installed handler uses the new receiver without
// another attach().
void OrvoYoutubePlayerChannel::setStateReceiver(StateReceiver receiver) { *receiver_ = std::move(receiver); }

QCoro::Task<void> OrvoYoutubePlayerChannel::invoke(QString method, EncodableValue arguments) {
  if (!messenger_) throw orvo::engine::MissingHandlerError(QString::fromLatin1(kChannelName));
  // Lives in the coroutine's frame, so attach() replacing channel_ does not destroy it during the
  // wait.
  orvo::engine::MethodChannel channel(*messenger_, QString::fromLatin1(kChannelName));
  auto calling = channel.invokeMethod(method.toStdString(), std::move(arguments));
  co_await calling;
}

QCoro::Task<void> OrvoYoutubePlaybackControl::interrupt() {
  try {
    auto calling = OrvoYoutubePlayerChannel::instance().invoke(QStringLiteral("interrupt"));
    co_await calling;
  } catch (const orvo::engine::MissingHandlerError&) {
  } catch (const orvo::engine::PlatformError&) {
  }
}
