/*
 * Plays one video at a time in a child window of the engine's view, for one owner screen. App
 * calls arrive through HandleNativeAppsCall and HandleCall; player events may come on other
 * threads, so Callback only posts them to the host window, and HandleWindowMessage hands them to
 * HandlePlayerEvent. Opening is asynchronous: ready_ turns true at MediaItemSet, and a toggle
 * before that is kept in playWhenReady_. CloseMedia raises generation_, which makes events still
 * queued from an earlier player stale. Playback states go back to the app through the event sink.
 */
#include "host/windows/orvo_windows_media_surface.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QByteArray>
#include <QtCore/QThreadPool>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

#include "app/common/orvo_regular_file.h"

namespace orvo::host {

using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;

namespace {

const char kOwnerUnavailable[] = "Media owner unavailable.";
const char kChooseReadableFile[] = "Choose a readable local media file.";
const char kVideoOutputUnavailable[] = "Video output is unavailable.";
const char kCouldNotOpen[] = "This video could not be opened.";
const char kChooseDifferent[] = "Choose a different video or format.";
const char kPlaybackNotChanged[] = "Playback could not be changed. Try again.";
const char kCouldNotMove[] = "This video could not be moved.";
const char kCouldNotDecode[] = "This video could not be decoded. Choose another file or format.";
const char kCouldNotPlay[] = "This video could not be played.";
const char kOpening[] = "Opening video\xE2\x80\xA6";

constexpr double kMaxSeekSeconds = 86400;
constexpr double kMaxExtent = 32768;
constexpr double kTicksPerSecond = 10000000.0;

enum class Which { Duration, Position };

// Seconds from the player's 100-nanosecond value; 0 when the player refuses.
double PlayerSeconds(MediaPlayer* player, Which which) {
  if (!player) return 0;
  std::optional<std::int64_t> ticks = which == Which::Duration ? player->duration() : player->position();
  if (!ticks || *ticks < 0) return 0;
  return static_cast<double>(static_cast<std::uint64_t>(*ticks)) / kTicksPerSecond;
}

// An absolute local path (a mounted network share is one too) naming a regular file. A FIFO or a
// device would hold the player, and with it the window thread, for ever.
bool acceptablePath(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  // c_str() would end at the NUL, so the file tested here would not be the path handed to the
  // player.
  if (path.find('\0') != std::string::npos) return false;
  const int fd = orvoOpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The cast to int drops the fraction, so the bounds lie one beyond the range and are excluded:
// 2147483647.5 passes and becomes 2147483647, while 2147483648 is refused. NaN is refused too.
bool fitsInt(double value) {
  return value > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
         value < static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
}

}  // namespace

const EncodableValue* FindArgument(const EncodableMap& map, const std::string& key) { return map.find(key); }

std::string ReadStringArgument(const EncodableMap& map, const std::string& key) {
  const EncodableValue* value = FindArgument(map, key);
  if (!value) return {};
  const std::string* text = value->asString();
  return text ? *text : std::string();
}

double ReadDoubleArgument(const EncodableMap& map, const std::string& key, double fallback) {
  const EncodableValue* value = FindArgument(map, key);
  if (!value) return fallback;
  // A whole number may arrive as an integer, so 5 is accepted where 5.0 is meant; other types give
  // the fallback.
  if (const auto* d = std::get_if<double>(value)) return *d;
  if (const auto* i = std::get_if<int32_t>(value)) return static_cast<double>(*i);
  if (const auto* l = std::get_if<int64_t>(value)) return static_cast<double>(*l);
  return fallback;
}

bool ReadBoolArgument(const EncodableMap& map, const std::string& key, bool fallback) {
  const EncodableValue* value = FindArgument(map, key);
  if (!value) return fallback;
  if (const auto* b = std::get_if<bool>(value)) return *b;
  return fallback;
}

OrvoWindowsMediaSurface::OrvoWindowsMediaSurface(platform::NativeWindow* hostWindow, QWidget* viewWindow,
                                                 EventSink eventSink, std::shared_ptr<MediaBackend> backend,
                                                 DpiOf dpiOf)
    : hostWindow_(hostWindow),
      viewWindow_(viewWindow),
      eventSink_(std::move(eventSink)),
      backend_(std::move(backend)),
      dpiOf_(std::move(dpiOf)) {}

OrvoWindowsMediaSurface::~OrvoWindowsMediaSurface() {
  // Dropping the watcher first keeps its finished signal from calling into an object being
  // destroyed. The worker may still be inside prepare(), so it is waited for; then the player and
  // window go before the backend shuts down.
  prepared_.reset();
  preparing_.waitForFinished();
  CloseMedia();
  if (mediaSystemStarted_.value_or(false) && backend_) backend_->shutDown();
}

void OrvoWindowsMediaSurface::StartMediaSystem() {
  if (mediaSystemStarted_ || prepared_ || !backend_) return;
  std::shared_ptr<MediaBackend> backend = backend_;
  // Not on Qt's global pool, whose thread the app's painting waits for.
  static QThreadPool loading;
  preparing_ = QtConcurrent::run(&loading, [backend] { backend->prepare(); });
  prepared_ = std::make_unique<QFutureWatcher<void>>();
  // Connected before setFuture, so that a quick finish is not missed. The slot runs on the
  // watcher's own thread, so startUp() is not called on the worker.
  QObject::connect(prepared_.get(), &QFutureWatcher<void>::finished, prepared_.get(), [this] { mediaSystemStarted(); });
  prepared_->setFuture(preparing_);
}

bool OrvoWindowsMediaSurface::mediaSystemStarted() {
  // The first result is kept, failure included, so startUp() is tried once. If loading never
  // began, preparing_ is an empty future and the wait ends at once.
  if (!mediaSystemStarted_) {
    // Only an open before the loading has finished waits here.
    preparing_.waitForFinished();
    mediaSystemStarted_ = backend_ && backend_->startUp();
  }
  return *mediaSystemStarted_;
}

void OrvoWindowsMediaSurface::send(const std::string& value, const std::string& detail) {
  if (eventSink_) eventSink_(value, detail);
}

// The return value says only whether the method is known; a failure is text in error. An open
// skips the owner check because it takes the surface over. After B opens, for example, A's late
// close returns true with no error and leaves B's video alone.
bool OrvoWindowsMediaSurface::HandleCall(const std::string& method, const EncodableMap& arguments,
                                         std::string& error) {
  error.clear();
  std::string owner = ReadStringArgument(arguments, "owner");
  if (method == "mediaOpen") {
    mediaOpen(arguments, owner, error);
    return true;
  }
  static const char* const kOwnedMethods[] = {"close",       "resize",    "nativeSurfaceSetVisible",
                                              "mediaToggle", "mediaStop", "mediaSeek"};
  bool known = false;
  for (const char* name : kOwnedMethods) known = known || method == name;
  if (!known) return false;
  // A screen that lost the surface to another cannot disturb it.
  if (owner.empty() || owner != owner_) return true;

  if (method == "close") {
    CloseMedia();
  } else if (method == "resize") {
    Resize(arguments);
  } else if (method == "nativeSurfaceSetVisible") {
    if (videoWindow_) videoWindow_->setVisible(ReadBoolArgument(arguments, "visible", true));
  } else if (method == "mediaToggle") {
    mediaToggle(error);
  } else if (method == "mediaStop") {
    mediaStop();
  } else if (method == "mediaSeek") {
    mediaSeek(arguments, error);
  }
  return true;
}

void OrvoWindowsMediaSurface::mediaOpen(const EncodableMap& arguments, const std::string& owner, std::string& error) {
  // Refused before CloseMedia, so an open without an owner leaves the current video as it is.
  if (owner.empty()) {
    error = kOwnerUnavailable;
    return;
  }
  CloseMedia();
  owner_ = owner;
  // The codec only delivers valid UTF-8, so the path's text is what the screen sent.
  std::string path = ReadStringArgument(arguments, "path");
  // The path is tested first, so a bad one does not wait for the media system to load. Both
  // failures give the same text.
  if (!acceptablePath(path) || !mediaSystemStarted()) {
    error = kChooseReadableFile;
    return;
  }
  videoWindow_ = backend_->createVideoWindow(viewWindow_);
  if (!videoWindow_) {
    error = kVideoOutputUnavailable;
    CloseMedia();
    return;
  }
  Resize(arguments);
  // CloseMedia has raised generation_ above, so this callback's events are told apart from those
  // of the player before it.
  callback_ = std::make_shared<Callback>(hostWindow_, generation_);
  player_ = backend_->createPlayer(*videoWindow_, callback_);
  if (!player_ || !player_->createMediaItemFromPath(QString::fromStdString(path))) {
    error = kCouldNotOpen;
    CloseMedia();
    return;
  }
  if (hostWindow_) timerId_ = hostWindow_->startTimer(kPositionTimerMs);
  send("loading", kOpening);
}

// Works with nothing open, so mediaOpen and the destructor call it without a check. The player is
// shut down and released before the window it draws into. Raising generation_ from 4 to 5 makes
// events posted under 4 fall away in HandlePlayerEvent.
void OrvoWindowsMediaSurface::CloseMedia() {
  ++generation_;
  if (timerId_ != 0) {
    if (hostWindow_) hostWindow_->killTimer(timerId_);
    timerId_ = 0;
  }
  if (player_) player_->shutdown();
  player_.reset();
  callback_.reset();
  videoWindow_.reset();
  owner_.clear();
  ready_ = false;
  playWhenReady_ = false;
  failed_ = false;
}

void OrvoWindowsMediaSurface::Resize(const EncodableMap& arguments) {
  double x = ReadDoubleArgument(arguments, "x", 0);
  double y = ReadDoubleArgument(arguments, "y", 0);
  double width = ReadDoubleArgument(arguments, "width", 0);
  double height = ReadDoubleArgument(arguments, "height", 0);
  // At 144 DPI the scale is 1.5, so x = 10.5 becomes 15.75 and is cut to 15.
  double scale = (dpiOf_ ? dpiOf_(viewWindow_) : 96) / 96.0;
  if (!videoWindow_) return;
  // NaN would slip through the range checks on the next line, as each of its comparisons is false.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return;
  if (width <= 0 || height <= 0 || width > kMaxExtent || height > kMaxExtent) return;
  // A coordinate past the integer range cannot be placed (converting it would be undefined).
  if (!fitsInt(x * scale) || !fitsInt(y * scale) || !fitsInt(width * scale) || !fitsInt(height * scale)) return;
  videoWindow_->place(QRect(static_cast<int>(x * scale), static_cast<int>(y * scale), static_cast<int>(width * scale),
                            static_cast<int>(height * scale)));
  if (player_) player_->updateVideo();
}

void OrvoWindowsMediaSurface::mediaToggle(std::string& error) {
  if (failed_) {
    error = kChooseDifferent;
    return;
  }
  if (!ready_) {
    // Two toggles before the item is ready cancel each other.
    playWhenReady_ = !playWhenReady_;
    return;
  }
  if (!player_) return;
  // Stopped and Paused both lead to play(). The new state is not sent here; it follows with the
  // player's event.
  std::optional<PlayerState> state = player_->state();
  if (!state) return;
  bool accepted = *state == PlayerState::Playing ? player_->pause() : player_->play();
  if (!accepted) error = kPlaybackNotChanged;
}

void OrvoWindowsMediaSurface::mediaStop() {
  // Cancels a play still waiting for the item. The stopped state is sent even when the player is
  // not ready.
  playWhenReady_ = false;
  if (ready_ && player_) player_->stop();
  send("stopped", "Stopped");
}

void OrvoWindowsMediaSurface::mediaSeek(const EncodableMap& arguments, std::string& error) {
  if (!ready_ || !player_) return;
  double seconds = ReadDoubleArgument(arguments, "seconds", -1);
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaxSeekSeconds) return;
  double duration = PlayerSeconds(player_.get(), Which::Duration);
  if (!(duration > 0)) return;
  double base = ReadBoolArgument(arguments, "absolute", false) ? 0 : PlayerSeconds(player_.get(), Which::Position);
  // At position 50 of 60, a relative 30 is cut from 80 to 60, while an absolute 30 goes to 30.
  double target = std::clamp(base + seconds, 0.0, duration);
  if (!player_->setPosition(static_cast<std::int64_t>(target * kTicksPerSecond))) error = kCouldNotMove;
}

void OrvoWindowsMediaSurface::Callback::OnMediaPlayerEvent(PlayerEventType type, bool failed,
                                                           std::shared_ptr<MediaItem> item) {
  // May run off the window thread, so it only fills a record and posts it. The item is kept only
  // for a successful MediaItemCreated, the one event whose handling uses it.
  auto event = std::make_shared<PostedPlayerEvent>();
  event->generation = generation_;
  event->type = type;
  event->failed = failed;
  if (type == PlayerEventType::MediaItemCreated && !failed) event->item = std::move(item);
  // When posting fails the record (and its item reference) is simply released.
  platform::postMessage(hostWindow_, kPlayerEventMessage, std::move(event));
}

bool OrvoWindowsMediaSurface::HandleWindowMessage(const platform::Message& message) {
  if (message.type == platform::MessageType::Posted && message.postedCode == kPlayerEventMessage) {
    if (auto* event = static_cast<const PostedPlayerEvent*>(message.payload.get())) HandlePlayerEvent(*event);
    return true;
  }
  if (message.type == platform::MessageType::Timer && timerId_ != 0 && message.timerId == timerId_) {
    ReportPosition();
    return true;
  }
  return false;
}

void OrvoWindowsMediaSurface::HandlePlayerEvent(const PostedPlayerEvent& event) {
  // Drops events of an earlier player, and whatever follows a failure: a Stop event caused by
  // player_->stop() below must not replace the error state.
  if (event.generation != generation_ || !player_ || failed_) return;
  if (event.failed || event.type == PlayerEventType::Error) {
    playWhenReady_ = false;
    failed_ = true;
    player_->stop();
    send("error", kCouldNotDecode);
    return;
  }
  switch (event.type) {
    case PlayerEventType::MediaItemCreated:
      if (!event.item) break;
      if (!player_->setMediaItem(event.item)) {
        playWhenReady_ = false;
        failed_ = true;
        send("error", kCouldNotOpen);
      }
      break;
    case PlayerEventType::MediaItemSet:
      // From here toggle, stop and seek reach the player. A play asked for earlier is started now,
      // and its flag cleared so that it runs once.
      ready_ = true;
      if (playWhenReady_) {
        playWhenReady_ = false;
        if (!player_->play()) {
          failed_ = true;
          send("error", kCouldNotPlay);
        }
      }
      break;
    case PlayerEventType::Play:
      send("playing", "Playing");
      break;
    case PlayerEventType::Pause:
      send("paused", "Paused");
      break;
    case PlayerEventType::Stop:
      send("stopped", "Stopped");
      break;
    case PlayerEventType::PlaybackEnded:
      send("ended", "Playback finished.");
      break;
    default:
      break;
  }
}

void OrvoWindowsMediaSurface::ReportPosition() {
  if (!ready_ || !player_) return;
  double position = PlayerSeconds(player_.get(), Which::Position);
  double duration = PlayerSeconds(player_.get(), Which::Duration);
  // An unknown duration reads as 0 and sends nothing.
  if (!std::isfinite(position) || !std::isfinite(duration) || !(duration > 0)) return;
  // QByteArray::number ignores the locale: the separator is always '.'.
  QByteArray detail = QByteArray::number(position, 'f', 6) + ':' + QByteArray::number(duration, 'f', 6);
  // A position of 12.5 seconds in a video of 90 is sent as 12.500000:90.000000.
  send("position", detail.toStdString());
}

void HandleNativeAppsCall(OrvoWindowsMediaSurface* surface, const orvo::engine::MethodCall& call,
                          std::unique_ptr<orvo::engine::MethodResult> result) {
  // Stands in for arguments that are not a map, so each read falls back to its default.
  static const EncodableMap kEmpty;
  const EncodableMap* arguments = call.arguments.asMap();
  std::string error;
  // Each path answers the result once: not implemented for an unknown method or a null surface, an
  // error when text was set, otherwise success, also for calls ignored because of their owner.
  if (!surface || !surface->HandleCall(call.method, arguments ? *arguments : kEmpty, error)) {
    result->notImplemented();
    return;
  }
  if (!error.empty()) {
    result->error("media", error);
    return;
  }
  result->success(EncodableValue());
}

void SendSurfaceState(orvo::engine::MethodChannel& channel, const std::string& value, const std::string& detail) {
  EncodableMap state;
  state.set(EncodableValue("kind"), EncodableValue("media"));
  state.set(EncodableValue("value"), EncodableValue(value));
  state.set(EncodableValue("detail"), EncodableValue(detail));
  channel.sendMethod("state", EncodableValue(std::move(state)));
}

}  // namespace orvo::host
