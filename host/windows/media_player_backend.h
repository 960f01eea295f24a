// What the native video surface needs of a media player and its video window. The desktop one is
// Qt Multimedia; tests use a fake.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>
#include <cstdint>
#include <memory>
#include <optional>

class QWidget;

namespace orvo::host {

enum class PlayerEventType {
  MediaItemCreated,
  MediaItemSet,
  Play,
  Pause,
  Stop,
  PlaybackEnded,
  Error,
  PositionSet,
  RateSet,
  FrameStep,
  MediaItemCleared,
  Other,
};

enum class PlayerState { Stopped, Playing, Paused };

// A media item the player made from a path; what it holds is the backend's business.
class MediaItem {
 public:
  virtual ~MediaItem() = default;
};

// Receives the player's events; may be called from any thread and must do no surface work itself.
class PlayerCallback {
 public:
  virtual ~PlayerCallback() = default;
  virtual void OnMediaPlayerEvent(PlayerEventType type, bool failed, std::shared_ptr<MediaItem> item) = 0;
};

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  // Asynchronous: the item arrives with a MediaItemCreated event. False when the request fails.
  virtual bool createMediaItemFromPath(const QString& path) = 0;
  // Asynchronous: MediaItemSet follows. False when the player refuses the item.
  virtual bool setMediaItem(std::shared_ptr<MediaItem> item) = 0;
  virtual std::optional<PlayerState> state() = 0;
  virtual bool play() = 0;
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  // In 100-nanosecond units; nullopt when the player refuses.
  virtual std::optional<std::int64_t> duration() = 0;
  virtual std::optional<std::int64_t> position() = 0;
  virtual bool setPosition(std::int64_t hundredNanoseconds) = 0;
  virtual void updateVideo() = 0;
  virtual void shutdown() = 0;
};

// The child window the video is drawn into.
class VideoWindow {
 public:
  virtual ~VideoWindow() = default;
  // Moves and sizes the window, without activating it, to a rectangle in device pixels of its parent.
  virtual void place(const QRect& devicePixels) = 0;
  virtual void setVisible(bool visible) = 0;
};

class MediaBackend {
 public:
  virtual ~MediaBackend() = default;
  // Loads what the media system needs (libraries, codec registry) without touching a window or a
  // player, so it may run on a worker thread; startUp() is then quick.
  virtual void prepare() {}
  // Whether the media system can be used at all; on the window thread.
  virtual bool startUp() = 0;
  virtual void shutDown() = 0;
  // A visible child of the view at (0, 0), 1 × 1; null when it cannot be made.
  virtual std::unique_ptr<VideoWindow> createVideoWindow(QWidget* viewWindow) = 0;
  // A player drawing into the window, not playing; null when it cannot be made.
  virtual std::unique_ptr<MediaPlayer> createPlayer(VideoWindow& window, std::shared_ptr<PlayerCallback> callback) = 0;
};

// Qt Multimedia: a QMediaPlayer drawing into a QVideoWidget, from the module at `modulePath`
// (by default orvodesk-media.so in the program's library folder: beside it in the build tree,
// lib/orvo in an installed one), loaded when the backend is first used.
std::shared_ptr<MediaBackend> makeQtMediaBackend(const QString& modulePath = QString());

}  // namespace orvo::host
