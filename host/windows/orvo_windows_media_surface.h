// The native video surface: one media item at a time in a child video window over the engine view,
// driven by the `orvo/native_apps` channel and owned by the screen that opened it last.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "host/windows/media_player_backend.h"
#include "host/windows/platform/native_window.h"

namespace orvo::host {

// The posted-record code of player events and the position timer's period.
inline constexpr int kPlayerEventMessage = 0x5001;
inline constexpr int kPositionTimerMs = 250;

struct PostedPlayerEvent {
  std::uint64_t generation = 0;
  PlayerEventType type = PlayerEventType::Other;
  bool failed = false;
  std::shared_ptr<MediaItem> item;  // only for a successful media-item-created event
};

const orvo::engine::EncodableValue* FindArgument(const orvo::engine::EncodableMap& map, const std::string& key);
std::string ReadStringArgument(const orvo::engine::EncodableMap& map, const std::string& key);
double ReadDoubleArgument(const orvo::engine::EncodableMap& map, const std::string& key, double fallback);
bool ReadBoolArgument(const orvo::engine::EncodableMap& map, const std::string& key, bool fallback);

class OrvoWindowsMediaSurface {
 public:
  using EventSink = std::function<void(const std::string& value, const std::string& detail)>;
  using DpiOf = std::function<int(const QWidget*)>;

  // Events of the player arrive at the host window, and so does the position timer.
  OrvoWindowsMediaSurface(platform::NativeWindow* hostWindow, QWidget* viewWindow, EventSink eventSink,
                          std::shared_ptr<MediaBackend> backend, DpiOf dpiOf = &platform::dpiOf);
  ~OrvoWindowsMediaSurface();
  OrvoWindowsMediaSurface(const OrvoWindowsMediaSurface&) = delete;
  OrvoWindowsMediaSurface& operator=(const OrvoWindowsMediaSurface&) = delete;

  // Starts the media system without holding the window thread: the loading runs on a worker and
  // the short start-up follows on this thread. An open that comes first waits for the loading.
  void StartMediaSystem();

  // False when the method is unknown; otherwise true, with `error` empty on success.
  bool HandleCall(const std::string& method, const orvo::engine::EncodableMap& arguments, std::string& error);
  void CloseMedia();
  void Resize(const orvo::engine::EncodableMap& arguments);
  bool HandleWindowMessage(const platform::Message& message);
  void HandlePlayerEvent(const PostedPlayerEvent& event);
  void ReportPosition();

  // Hands the player's events to the window thread with the generation they belong to.
  class Callback : public PlayerCallback {
   public:
    Callback(platform::NativeWindow* hostWindow, std::uint64_t generation)
        : hostWindow_(hostWindow), generation_(generation) {}
    void OnMediaPlayerEvent(PlayerEventType type, bool failed, std::shared_ptr<MediaItem> item) override;

   private:
    QPointer<platform::NativeWindow> hostWindow_;
    std::uint64_t generation_;
  };

 private:
  bool mediaSystemStarted();
  void mediaOpen(const orvo::engine::EncodableMap& arguments, const std::string& owner, std::string& error);
  void mediaToggle(std::string& error);
  void mediaStop();
  void mediaSeek(const orvo::engine::EncodableMap& arguments, std::string& error);
  void send(const std::string& value, const std::string& detail);

  QPointer<platform::NativeWindow> hostWindow_;
  QPointer<QWidget> viewWindow_;
  std::unique_ptr<VideoWindow> videoWindow_;
  EventSink eventSink_;
  std::string owner_;
  std::uint64_t generation_ = 0;
  bool ready_ = false;
  bool playWhenReady_ = false;
  bool failed_ = false;
  std::optional<bool> mediaSystemStarted_;
  QFuture<void> preparing_;
  std::unique_ptr<QFutureWatcher<void>> prepared_;
  std::shared_ptr<MediaBackend> backend_;
  DpiOf dpiOf_;
  std::unique_ptr<MediaPlayer> player_;
  std::shared_ptr<Callback> callback_;
  int timerId_ = 0;
};

// The native-apps channel handler.
void HandleNativeAppsCall(OrvoWindowsMediaSurface* surface, const orvo::engine::MethodCall& call,
                          std::unique_ptr<orvo::engine::MethodResult> result);

// Sends {"kind": "media", "value": value, "detail": detail} as the `state` method, expecting no reply.
void SendSurfaceState(orvo::engine::MethodChannel& channel, const std::string& value, const std::string& detail);

}  // namespace orvo::host
