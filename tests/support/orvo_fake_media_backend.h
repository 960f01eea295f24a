// The host's media backend without a media system: a player and a video window that only note
// what they were asked, and a world the test reads and steers (it plays the player's events through
// the callbacks). Header-only; for test programs that link orvo_host.
#pragma once

#include <QtCore/QRect>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/windows/media_player_backend.h"

namespace orvo::test {

using orvo::host::MediaBackend;
using orvo::host::MediaItem;
using orvo::host::MediaPlayer;
using orvo::host::PlayerCallback;
using orvo::host::PlayerState;
using orvo::host::VideoWindow;

// What the fake player and video window were asked to do; the test plays the player's events.
struct FakeWorld {
  bool startUp = true;
  bool failVideoWindow = false;
  bool failPlayer = false;
  bool failItemRequest = false;
  bool refuseItem = false;
  bool refusePlay = false;
  bool refuseSeek = false;
  std::int64_t duration = 0;
  std::int64_t position = 0;
  PlayerState state = PlayerState::Stopped;
  std::vector<std::string> calls;
  std::vector<QRect> placements;
  std::optional<bool> visible;
  std::vector<std::shared_ptr<PlayerCallback>> callbacks;  // one per created player, latest last
  int liveVideoWindows = 0;
};

class FakeItem : public MediaItem {};

class FakeVideoWindow : public VideoWindow {
 public:
  explicit FakeVideoWindow(FakeWorld& world) : world_(world) { ++world_.liveVideoWindows; }
  ~FakeVideoWindow() override { --world_.liveVideoWindows; }
  void place(const QRect& rect) override { world_.placements.push_back(rect); }
  void setVisible(bool visible) override { world_.visible = visible; }

 private:
  FakeWorld& world_;
};

class FakePlayer : public MediaPlayer {
 public:
  explicit FakePlayer(FakeWorld& world) : world_(world) {}
  bool createMediaItemFromPath(const QString& path) override {
    world_.calls.push_back("request " + path.toStdString());
    return !world_.failItemRequest;
  }
  bool setMediaItem(std::shared_ptr<MediaItem> item) override {
    world_.calls.push_back(item ? "setItem" : "setItem null");
    return !world_.refuseItem;
  }
  std::optional<PlayerState> state() override { return world_.state; }
  bool play() override {
    world_.calls.push_back("play");
    return !world_.refusePlay;
  }
  bool pause() override {
    world_.calls.push_back("pause");
    return true;
  }
  bool stop() override {
    world_.calls.push_back("stop");
    return true;
  }
  std::optional<std::int64_t> duration() override { return world_.duration; }
  std::optional<std::int64_t> position() override { return world_.position; }
  bool setPosition(std::int64_t ticks) override {
    world_.calls.push_back("seek " + std::to_string(ticks));
    return !world_.refuseSeek;
  }
  void updateVideo() override {}
  void shutdown() override { world_.calls.push_back("shutdown"); }

 private:
  FakeWorld& world_;
};

class FakeBackend : public MediaBackend {
 public:
  explicit FakeBackend(FakeWorld& world) : world_(world) {}
  bool startUp() override { return world_.startUp; }
  void shutDown() override {}
  std::unique_ptr<VideoWindow> createVideoWindow(QWidget*) override {
    if (world_.failVideoWindow) return nullptr;
    return std::make_unique<FakeVideoWindow>(world_);
  }
  std::unique_ptr<MediaPlayer> createPlayer(VideoWindow&, std::shared_ptr<PlayerCallback> callback) override {
    if (world_.failPlayer) return nullptr;
    world_.callbacks.push_back(std::move(callback));
    return std::make_unique<FakePlayer>(world_);
  }

 private:
  FakeWorld& world_;
};

}  // namespace orvo::test
