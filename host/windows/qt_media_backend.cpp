// The media backend over Qt Multimedia: a QMediaPlayer with its audio output, drawing into a QVideoWidget.
// Built as its own module (orvodesk-media.so) that the host loads when its media system starts, so
// Qt Multimedia and its audio stack are not loaded with the program.
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaFormat>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimediaWidgets/QVideoWidget>

#include "host/windows/media_player_backend.h"
#include "host/windows/platform/native_window.h"

namespace orvo::host {
namespace {

class QtMediaItem : public MediaItem {
 public:
  explicit QtMediaItem(QUrl source) : source(std::move(source)) {}
  QUrl source;
};

class QtVideoWindow : public VideoWindow {
 public:
  explicit QtVideoWindow(QWidget* parent) : widget_(new QVideoWidget(parent)) {
    widget_->setAttribute(Qt::WA_ShowWithoutActivating);
    widget_->setFocusPolicy(Qt::NoFocus);
    widget_->setGeometry(0, 0, 1, 1);
    // Over the app's root, which is the view's other child.
    widget_->raise();
    widget_->show();
  }
  ~QtVideoWindow() override { delete widget_.data(); }

  void place(const QRect& devicePixels) override {
    if (!widget_) return;
    widget_->setGeometry(platform::deviceToLogical(devicePixels, widget_->devicePixelRatioF()));
    widget_->raise();
  }
  void setVisible(bool visible) override {
    if (!widget_) return;
    widget_->setVisible(visible);
    if (visible) widget_->raise();
  }
  QVideoWidget* widget() const { return widget_; }

 private:
  QPointer<QVideoWidget> widget_;
};

class QtMediaPlayer : public QObject, public MediaPlayer {
 public:
  QtMediaPlayer(QtVideoWindow& window, std::shared_ptr<PlayerCallback> callback)
      : window_(window.widget()), callback_(std::move(callback)) {
    player_.setAudioOutput(&audio_);
    player_.setVideoOutput(window.widget());
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
      if (status == QMediaPlayer::LoadedMedia && pending_) {
        auto item = std::move(pending_);
        report(PlayerEventType::MediaItemCreated, false, std::move(item));
      } else if (status == QMediaPlayer::InvalidMedia) {
        report(PlayerEventType::Error, true);
      } else if (status == QMediaPlayer::EndOfMedia) {
        report(PlayerEventType::PlaybackEnded, false);
      }
    });
    connect(&player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
      switch (state) {
        case QMediaPlayer::PlayingState:
          report(PlayerEventType::Play, false);
          break;
        case QMediaPlayer::PausedState:
          report(PlayerEventType::Pause, false);
          break;
        case QMediaPlayer::StoppedState:
          // Reaching the end stops the player too; that is reported as the end only, so a stop
          // event answers a stop request.
          if (stopRequested_) {
            stopRequested_ = false;
            report(PlayerEventType::Stop, false);
          }
          break;
      }
    });
    connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
      if (error != QMediaPlayer::NoError) report(PlayerEventType::Error, true);
    });
  }

  bool createMediaItemFromPath(const QString& path) override {
    QUrl source = QUrl::fromLocalFile(path);
    if (!source.isValid()) return false;
    pending_ = std::make_shared<QtMediaItem>(source);
    player_.setSource(source);
    return true;
  }

  bool setMediaItem(std::shared_ptr<MediaItem> item) override {
    auto* qtItem = dynamic_cast<QtMediaItem*>(item.get());
    if (!qtItem) return false;
    if (player_.source() != qtItem->source) player_.setSource(qtItem->source);
    // The source is already loaded: the item is set as soon as the loop turns.
    QTimer::singleShot(0, this, [this] { report(PlayerEventType::MediaItemSet, false); });
    return true;
  }

  std::optional<PlayerState> state() override {
    switch (player_.playbackState()) {
      case QMediaPlayer::PlayingState:
        return PlayerState::Playing;
      case QMediaPlayer::PausedState:
        return PlayerState::Paused;
      case QMediaPlayer::StoppedState:
        break;
    }
    return PlayerState::Stopped;
  }

  bool play() override {
    player_.play();
    return true;
  }
  bool pause() override {
    player_.pause();
    return true;
  }
  bool stop() override {
    stopRequested_ = player_.playbackState() != QMediaPlayer::StoppedState;
    player_.stop();
    return true;
  }

  std::optional<std::int64_t> duration() override { return player_.duration() * 10000; }
  std::optional<std::int64_t> position() override { return player_.position() * 10000; }
  bool setPosition(std::int64_t ticks) override {
    if (!player_.isSeekable()) return false;
    player_.setPosition(ticks / 10000);
    return true;
  }

  void updateVideo() override {
    if (window_) window_->update();
  }

  void shutdown() override {
    disconnect(&player_, nullptr, this, nullptr);
    player_.stop();
    player_.setVideoOutput(static_cast<QObject*>(nullptr));
    player_.setSource(QUrl());
  }

 private:
  void report(PlayerEventType type, bool failed, std::shared_ptr<MediaItem> item = nullptr) {
    if (callback_) callback_->OnMediaPlayerEvent(type, failed, std::move(item));
  }

  QPointer<QVideoWidget> window_;
  std::shared_ptr<PlayerCallback> callback_;
  std::shared_ptr<QtMediaItem> pending_;
  bool stopRequested_ = false;
  QAudioOutput audio_;
  QMediaPlayer player_;
};

class QtMediaBackend : public MediaBackend {
 public:
  // Asking for the decodable formats loads the media plug-in and its codec registry, the slow part
  // (seconds when the disk cache is cold), and makes no object that belongs to a thread.
  void prepare() override { QMediaFormat().supportedFileFormats(QMediaFormat::Decode); }
  bool startUp() override {
    QMediaPlayer probe;
    return probe.isAvailable();
  }
  void shutDown() override {}

  std::unique_ptr<VideoWindow> createVideoWindow(QWidget* viewWindow) override {
    if (!viewWindow) return nullptr;
    return std::make_unique<QtVideoWindow>(viewWindow);
  }

  std::unique_ptr<MediaPlayer> createPlayer(VideoWindow& window, std::shared_ptr<PlayerCallback> callback) override {
    auto* qtWindow = dynamic_cast<QtVideoWindow*>(&window);
    if (!qtWindow || !qtWindow->widget()) return nullptr;
    return std::make_unique<QtMediaPlayer>(*qtWindow, std::move(callback));
  }
};

}  // namespace
}  // namespace orvo::host

extern "C" Q_DECL_EXPORT orvo::host::MediaBackend* orvoCreateQtMediaBackend() { return new orvo::host::QtMediaBackend; }
