// The one screen that plays a single recording or video at a time, with one of three engines:
//  - stream: a recording source its opener handed it (a DeviDivi recording without a local file),
//    played as a byte stream through the media tool, or a playback that is already running;
//  - file audio: a local file the media policy takes as audio, through a ZulAudioPlayer;
//  - native video: every other local file, on the host's video surface over the black viewport.
//
// The screen belongs to the account signed in when it opened. It stops everything when that
// account changes, when it leaves the foreground and when the app is no longer resumed. Every wait
// is followed by a check of three generation counters (opens, the audio player, the stream), the
// screen's presence, the app's state, the foreground and the account, so late answers do nothing.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/media/orvo_native_apps_bridge.h"
#include "app/media/pages/orvo_media_picker_screen.h"
#include "app/media/zul_audio_player.h"

class OrvoAuthController;
class OrvoButton;
class OrvoCircularProgress;
class OrvoClock;
class OrvoIcon;
class OrvoObservableBool;
class OrvoPlatformSettings;
class OrvoRadioByteSource;
class OrvoRadioPlayback;
class OrvoRingPressBinding;
class OrvoSlider;
class OrvoText;
class OrvoNavigator;
enum class OrvoLifecycleState;

using OrvoMediaSourceOpener = std::function<QCoro::Task<std::shared_ptr<OrvoRadioByteSource>>()>;
using OrvoMediaPlaybackOpener = std::function<QCoro::Task<std::shared_ptr<OrvoRadioPlayback>>()>;
using OrvoMediaStreamStarter =
    std::function<QCoro::Task<std::shared_ptr<OrvoRadioPlayback>>(std::shared_ptr<OrvoRadioByteSource>)>;

struct OrvoNativeMediaPlayerInputs {
  // The host's surface and its events; null: the process-wide bridge.
  OrvoNativeAppsBridge* bridge = nullptr;
  OrvoNativeAppsStatesPort* states = nullptr;
  std::optional<QString> initialPath;  // opened after the first frame, once the screen is in the foreground
  OrvoAuthController* auth = nullptr;  // none: the screen always counts as the current account's
  OrvoMediaSourceOpener openSource;
  OrvoMediaPlaybackOpener openPlayback;  // used instead of openSource when both are given
  OrvoMediaStreamStarter streamStarter;  // empty: startOrvoRadioStream
  QString title = QStringLiteral("ORVO Media Player");
  OrvoAudioPlayerFactory audioPlayerFactory;  // empty: a ZulAudioPlayer with the standard probe and launch
  OrvoClock* clock = nullptr;                 // the 8 s limits; null: the system clock
  OrvoPlatformSettings* lifecycle = nullptr;  // the app's lifecycle; null: the process's settings
  // The picker: home folder (empty: orvoLocalHomeDirectory), included song (empty:
  // orvoDefaultMediaPath), folder listing and name search (empty: the folder layer's).
  QString homePath;
  QString defaultMediaPath;
  OrvoMediaDirectoryLoader loadDirectory;
  OrvoMediaNameSearch search;
};

class OrvoNativeMediaPlayerScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kSurfaceLimitMicros = 8'000'000;
  static constexpr int kTabHostInset = 56;

  explicit OrvoNativeMediaPlayerScreen(OrvoNativeMediaPlayerInputs inputs, QWidget* parent = nullptr);
  ~OrvoNativeMediaPlayerScreen() override;

  const QString& status() const { return status_; }
  bool isPlaying() const { return playing_; }
  bool isBusy() const { return busy_; }
  bool isChoosing() const { return choosing_; }
  const std::optional<QString>& mediaPath() const { return mediaPath_; }
  double position() const { return position_; }
  double duration() const { return duration_; }
  bool streamMode() const { return streamMode_; }
  bool fileAudioMode() const;
  bool nativeVideoMode() const { return !streamMode_ && !fileAudioMode(); }
  bool isForeground() const { return visible_; }
  int retiringPlayerCount() const { return int(retiringPlayers_.size()); }
  const QString& owner() const { return lease_.owner(); }
  // The rectangle the host would be given now (window coordinates, less the tab host's inset).
  QRect viewportRect() const;
  OrvoSlider* slider() const { return slider_; }

  // Opens a local file (what a choice in the picker does).
  void openPath(const QString& path);

 Q_SIGNALS:
  // After every change of what the screen shows (tests wait on it).
  void stateChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Runs steps over a guard that is null once the screen is gone.
  using Self = QPointer<OrvoNativeMediaPlayerScreen>;

  bool accountCurrent() const;
  bool active() const { return resumed_ && visible_; }
  bool currentFile(int generation, const ZulAudioPlayer* player) const;
  bool currentStream(int generation) const;
  void setStatus(const QString& status);
  void refresh();

  // The screen's own start (the stream, or the initial path), once after the first frame and not
  // before the screen is in the foreground.
  void startOnceActive();
  void resolveSurroundings();
  void syncSurfaceVisibility();
  void watchGeometry();
  void scheduleResize();
  void lifecycleChanged(OrvoLifecycleState state);
  void accountChanged();
  void hostEvent(const OrvoNativeAppsState& event);
  void playPause();
  void stopPressed();
  void forwardPressed();
  void sliderMoved(double value);
  void sliderReleased(double value);

  // Surface calls: the rectangle plus the extra arguments; false on a failure.
  static QCoro::Task<bool> invokeSurface(Self self, QString method, orvo::engine::EncodableMap extra);
  // The same within 8 s on the clock: none when the time ran out.
  static QCoro::Task<std::optional<bool>> invokeWithin(Self self, QString method, orvo::engine::EncodableMap extra);
  // With a busy text the command is refused while busy or choosing and holds the busy state.
  static QCoro::Task<void> runCommand(Self self, QString method, std::optional<QString> busyText,
                                      orvo::engine::EncodableMap extra);
  static QCoro::Task<void> openVideo(Self self, QString path, int generation);
  static QCoro::Task<void> openFile(Self self, QString path, int generation);
  static QCoro::Task<void> toggleFile(Self self);
  static QCoro::Task<void> seekFile(Self self, double seconds);
  static QCoro::Task<void> chooseMedia(Self self);

  OrvoCompletion<void> stopFile(bool updateUi = true);
  OrvoCompletion<void> retirePlayer(const std::shared_ptr<ZulAudioPlayer>& player);
  static QCoro::Task<void> runPlayerRetirement(Self self, std::shared_ptr<ZulAudioPlayer> player,
                                               OrvoCompletion<void> done);
  static QCoro::Task<void> finishStop(Self self, QList<OrvoCompletion<void>> waits,
                                      std::optional<OrvoCompletion<std::shared_ptr<OrvoRadioPlayback>>> pending,
                                      bool stream, int generation, bool updateUi, OrvoCompletion<void> done);

  static QCoro::Task<void> startStream(Self self);
  static QCoro::Task<void> toggleStream(Self self);
  static QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> obtainPlayback(Self self, int generation);
  OrvoCompletion<void> stopStream(bool updateUi = true);
  OrvoCompletion<void> retireStream(const std::shared_ptr<OrvoRadioPlayback>& playback);
  static QCoro::Task<void> runStreamRetirement(Self self, std::shared_ptr<OrvoRadioPlayback> playback,
                                               OrvoCompletion<void> done);
  QString stoppedStatus(bool stream) const;
  Self guard();

  OrvoNativeMediaPlayerInputs inputs_;
  OrvoNativeAppsBridge* bridge_;
  OrvoNativeAppsStatesPort* states_;
  OrvoClock* clock_;
  OrvoPlatformSettings* lifecycle_;
  OrvoNativeSurfaceLease lease_;
  const bool streamMode_;

  bool visible_ = true;
  bool resumed_ = true;
  QString status_ = QStringLiteral("Open media to play audio or video.");
  bool playing_ = false;
  bool choosing_ = false;
  bool busy_ = false;
  std::optional<QString> mediaPath_;
  std::optional<QString> ownerUid_;
  double position_ = 0;
  double duration_ = 0;
  std::optional<QRect> lastRect_;
  bool accountLost_ = false;
  bool started_ = false;
  bool startPending_ = false;
  bool closing_ = false;
  bool resizeQueued_ = false;

  QPointer<OrvoRingPressBinding> binding_;
  QPointer<OrvoObservableBool> obscured_;
  QMetaObject::Connection obscuredWatch_;
  QPointer<QWidget> scope_;
  QPointer<OrvoNavigator> navigator_;
  QList<QPointer<QWidget>> watchedAncestors_;

  std::shared_ptr<OrvoRadioPlayback> playback_;
  std::optional<OrvoCompletion<std::shared_ptr<OrvoRadioPlayback>>> pendingPlayback_;
  OrvoCompletion<void> streamStop_ = OrvoCompletion<void>::completed();
  // The stop already running (or done) for a playback; forgotten when its stop failed.
  std::map<const OrvoRadioPlayback*, std::pair<std::weak_ptr<OrvoRadioPlayback>, OrvoCompletion<void>>>
      streamRetirements_;
  QList<std::shared_ptr<OrvoRadioPlayback>> retiringPlaybacks_;
  int streamGeneration_ = 0;

  std::shared_ptr<ZulAudioPlayer> player_;
  QList<QMetaObject::Connection> playerWatch_;
  OrvoCompletion<void> fileStop_ = OrvoCompletion<void>::completed();
  int fileGeneration_ = 0;
  QHash<const ZulAudioPlayer*, OrvoCompletion<void>> playerRetirements_;
  QList<std::shared_ptr<ZulAudioPlayer>> retiringPlayers_;
  int openGeneration_ = 0;

  OrvoButton* choose_ = nullptr;
  QWidget* viewport_ = nullptr;
  OrvoCircularProgress* progress_ = nullptr;
  QWidget* statusBox_ = nullptr;
  OrvoIcon* statusIcon_ = nullptr;
  OrvoText* statusCaption_ = nullptr;
  OrvoText* statusText_ = nullptr;
  OrvoSlider* slider_ = nullptr;
  OrvoButton* playPause_ = nullptr;
  OrvoButton* stop_ = nullptr;
  OrvoButton* forward_ = nullptr;
};
