// The Voice Recorder: the user's recordings, a status line and one large record button. While a
// recording runs, every OS sound the engine in scope plays is noted as a podcast sound effect and
// mixed into the file when it stops. Leaving the foreground stops a recording safely.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/media/orvo_linux_audio_recorder.h"
#include "app/media/orvo_voice_playback.h"
#include "app/media/orvo_voice_recordings.h"
#include "app/sounds/orvo_os_sound_engine.h"
#include "app/toolkit/orvo_platform_settings.h"

class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoListRow;
class OrvoOsSoundScope;
class OrvoTamberloResponsiveChrome;
class OrvoText;
class OrvoZurevLoader;
class QStackedLayout;
class QVBoxLayout;

class OrvoVoiceRecorderPage : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    std::function<QCoro::Task<QString>()> recordingsDirectory;  // empty: orvoVoiceRecordingsDirectory
    OrvoLinuxAudioRecorder::Options recorder;
    OrvoVoicePlayback::Options player;
    OrvoClock* clock = nullptr;                // start times, file names, the watch; null: system
    OrvoPlatformSettings* lifecycle = nullptr;  // null: the process's settings
  };
  static constexpr qint64 kWatchMicros = 500000;

  explicit OrvoVoiceRecorderPage(Options options, QWidget* parent = nullptr);
  ~OrvoVoiceRecorderPage() override;

  // "Telvaris Voice 2026-12-13 23-05-09-007042.wav" for that local time.
  static QString recordingName(qint64 micros);

  // What the status line shows.
  QString statusText() const;
  bool isLoading() const { return loading_; }
  bool isRecording() const { return recording_; }
  bool isBusy() const { return busy_; }
  const QList<OrvoVoiceRecording>& recordings() const { return recordings_; }
  OrvoLinuxAudioRecorder& recorder() const { return *recorder_; }
  OrvoVoicePlayback& player() const { return *player_; }

 Q_SIGNALS:
  // After every change of what the page shows.
  void updated();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Row {
    OrvoVoiceRecording recording;
    OrvoListRow* row = nullptr;
    OrvoButton* play = nullptr;
  };

  static QCoro::Task<void> runLoad(QPointer<OrvoVoiceRecorderPage> self, int generation);
  static QCoro::Task<void> runRecordButton(QPointer<OrvoVoiceRecorderPage> self, int generation);
  static QCoro::Task<void> attemptRecordButton(QPointer<OrvoVoiceRecorderPage> self, int generation);
  static QCoro::Task<void> runSafetyStop(QPointer<OrvoVoiceRecorderPage> self, OrvoCompletion<void> done);
  static QCoro::Task<void> runListen(QPointer<OrvoVoiceRecorderPage> self, OrvoVoiceRecording recording);
  static QCoro::Task<void> waitForSounds(QPointer<OrvoOsSoundEngine> engine);

  void loadList();
  void pressRecord();
  void listen(const OrvoVoiceRecording& recording);
  bool listenIgnored(const OrvoVoiceRecording& recording) const;
  void lifecycleChanged(OrvoLifecycleState state);
  void startSafetyStop();
  void startWatch();
  void watchTick();
  void noteSoundEffect(const OrvoOsSoundPlaybackReceipt& receipt);
  void followSoundEngine();
  void followLayout();
  void rebuildRows();
  void render();
  bool current(int generation) const { return generation == operationGeneration_; }

  Options options_;
  OrvoClock* clock_;
  OrvoPlatformSettings* lifecycle_;
  std::shared_ptr<OrvoLinuxAudioRecorder> recorder_;
  OrvoVoicePlayback* player_ = nullptr;
  std::optional<QString> folder_;
  QList<OrvoVoiceRecording> recordings_;
  bool rowsStale_ = true;
  std::optional<QString> listError_;
  QString status_ = QStringLiteral("Ready to record.");
  QString announced_;
  bool loading_ = true;
  bool recording_ = false;
  bool busy_ = false;
  OrvoClockTimer* watch_ = nullptr;
  int operationGeneration_ = 0;
  int listGeneration_ = 0;
  std::optional<OrvoCompletion<void>> safetyStop_;
  QPointer<OrvoOsSoundEngine> engine_;
  QPointer<OrvoOsSoundScope> soundScope_;
  OrvoOsSoundPlaybackObserver observer_;
  std::optional<qint64> startTime_;

  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  OrvoText* heading_ = nullptr;
  QStackedLayout* main_ = nullptr;
  OrvoZurevLoader* loader_ = nullptr;
  OrvoText* listErrorText_ = nullptr;
  OrvoText* empty_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QList<Row> rows_;
  OrvoText* statusLine_ = nullptr;
  OrvoButton* record_ = nullptr;
};

struct OrvoVoiceRecorderPageInputs;
// The page the shell opens for "utility/voice-recorder".
QWidget* orvoMakeVoiceRecorderPage(const OrvoVoiceRecorderPageInputs& inputs);
