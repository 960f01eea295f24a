// The app's end of "orvo/youtube_player", the native YouTube surface a platform may place over the
// video page. No delivered program answers it: every call then fails with MissingHandlerError, and
// the video page says the player is unavailable.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "engine/encodable_value.h"

namespace orvo::engine {
class MessengerEnd;
class MethodChannel;
}  // namespace orvo::engine

class OrvoYoutubePlayerChannel {
 public:
  static constexpr char kChannelName[] = "orvo/youtube_player";
  using StateReceiver = std::function<void(const QString& state)>;

  // The host's messenger, given once at start-up (null: no native side).
  static void setMessenger(orvo::engine::MessengerEnd* messenger);
  static OrvoYoutubePlayerChannel& instance();

  explicit OrvoYoutubePlayerChannel(orvo::engine::MessengerEnd* messenger);
  ~OrvoYoutubePlayerChannel();

  // Completes when the native side answered; throws the engine's PlatformError,
  // MissingHandlerError or NotImplementedError.
  QCoro::Task<void> invoke(QString method, orvo::engine::EncodableValue arguments = {});
  // The one receiver of the native side's "state" calls whose argument is text (other calls are
  // answered and dropped); an empty receiver removes it.
  void setStateReceiver(StateReceiver receiver);

 private:
  void attach(orvo::engine::MessengerEnd* messenger);

  orvo::engine::MessengerEnd* messenger_ = nullptr;
  std::unique_ptr<orvo::engine::MethodChannel> channel_;
  std::shared_ptr<StateReceiver> receiver_;
};

class OrvoYoutubePlaybackControl {
 public:
  // Asks the native player to pause for a phone call; a missing native side or a platform error
  // is no failure.
  static QCoro::Task<void> interrupt();
};
