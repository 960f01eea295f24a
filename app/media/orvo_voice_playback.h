// Plays one voice recording through the sound server's player program. Never fails: every
// problem becomes a sentence in message(). changed() follows starting, stopping, the process, the
// playing path and the message.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/media/orvo_linux_audio_recorder.h"

class OrvoClock;

class OrvoVoicePlayback : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString playerProgram = QStringLiteral("/usr/bin/paplay");
    qint64 stopGraceMicros = 3000000;
    OrvoRecorderProcessStarter processStarter;  // empty: orvoStartChildProcess
    OrvoClock* clock = nullptr;                 // null: the system clock
  };
  static constexpr qint64 kStartCheckMicros = 150000;
  static constexpr int kMaximumPathLength = 4096;

  explicit OrvoVoicePlayback(QObject* parent = nullptr);
  explicit OrvoVoicePlayback(Options options, QObject* parent = nullptr);
  ~OrvoVoicePlayback() override;

  // Plays an absolute ".wav" path of at most 4,096 characters; ignored while closed, starting,
  // stopping or playing. Completes once the player runs (or could not start).
  QCoro::Task<void> play(QString path);
  // Ends the player (terminate, the grace, kill, the grace again); shared by overlapping callers.
  QCoro::Task<void> stop();
  // Stops playback and sends no further notifications.
  QCoro::Task<void> close();

  bool isPlaying() const { return bool(process_); }
  bool isStarting() const { return starting_; }
  bool isStopping() const { return stopping_.has_value(); }
  const std::optional<QString>& playingPath() const { return playingPath_; }
  const std::optional<QString>& message() const { return message_; }

 Q_SIGNALS:
  void changed();

 private:
  static QCoro::Task<void> runPlay(QPointer<OrvoVoicePlayback> self, QString path, int generation);
  static QCoro::Task<void> runStop(QPointer<OrvoVoicePlayback> self, std::shared_ptr<OrvoVoicePlaybackProcess> process,
                                   OrvoCompletion<void> done);
  static QCoro::Task<void> watchExit(QPointer<OrvoVoicePlayback> self, std::weak_ptr<OrvoVoicePlaybackProcess> process,
                                     QFuture<int> exit);
  void completed(const std::shared_ptr<OrvoVoicePlaybackProcess>& process, int exitCode);
  void notify();

  Options options_;
  OrvoClock* clock_;
  std::shared_ptr<OrvoVoicePlaybackProcess> process_;
  std::optional<QString> playingPath_;
  std::optional<OrvoCompletion<void>> stopping_;
  bool closed_ = false;
  bool starting_ = false;
  int generation_ = 0;
  std::optional<QString> message_;
};
