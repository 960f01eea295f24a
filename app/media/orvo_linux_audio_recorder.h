// The microphone recorder: the sound server's recorder program as a child process writing a 48 kHz
// mono PCM16 WAV into a new private file, with the OS sounds played meanwhile noted as podcast
// sound effects and mixed in when the recording stops.
//
// Program, process starter, stop grace, clock and mixer are injectable; everything the recorder
// does to its child goes through OrvoRecorderProcess. The state is shared with its running
// operations, so a stop started just before the recorder goes still finishes the file.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/media/orvo_podcast_mixer.h"

class OrvoClock;

// A started child as the recorder and the player see it.
class OrvoRecorderProcess {
 public:
  virtual ~OrvoRecorderProcess();
  // The exit code (minus the signal's number for a child ended by one); any number may wait.
  virtual QFuture<int> exitCode() const = 0;
  // Sends the signal while the child still runs; nothing once it has ended.
  virtual void kill(int signal) = 0;
};
// Playback's view of its child is the same one.
using OrvoVoicePlaybackProcess = OrvoRecorderProcess;

using OrvoRecorderProcessStarter =
    std::function<QCoro::Task<std::unique_ptr<OrvoRecorderProcess>>(QString program, QStringList arguments)>;
using OrvoPodcastMixer = std::function<QCoro::Task<void>(QString path, QList<OrvoPodcastSoundEffect> effects)>;

// Starts program (an absolute path) without a shell, both outputs read and dropped. A start that
// fails passes the starter's OrvoIoError on.
QCoro::Task<std::unique_ptr<OrvoRecorderProcess>> orvoStartChildProcess(QString program, QStringList arguments);

class OrvoLinuxAudioRecorder {
 public:
  struct Options {
    QString recorderProgram = QStringLiteral("/usr/bin/parecord");
    qint64 stopGraceMicros = 3000000;    // each stop step's wait for the exit
    OrvoRecorderProcessStarter processStarter;  // empty: orvoStartChildProcess
    OrvoPodcastMixer mixer;                     // empty: mixOrvoPodcastSoundEffects
    OrvoClock* clock = nullptr;                 // the start check and stop waits; null: the system clock
  };
  static constexpr qint64 kStartCheckMicros = 150000;

  OrvoLinuxAudioRecorder();
  explicit OrvoLinuxAudioRecorder(Options options);
  ~OrvoLinuxAudioRecorder();
  OrvoLinuxAudioRecorder(const OrvoLinuxAudioRecorder&) = delete;
  OrvoLinuxAudioRecorder& operator=(const OrvoLinuxAudioRecorder&) = delete;

  // Reserves the file (a new 0600 file in a 0700 folder) and records into it; completes once the
  // recorder program is still running 150 ms after its start. Fails with OrvoStateError "A voice
  // recording is already active." while a start, a stop or a recording exists, OrvoArgumentError
  // for a relative path or one with NUL, the reservation's errors, the start's error, and
  // OrvoStateError "The microphone recorder exited before recording began." (no file is left).
  QCoro::Task<void> start(QString path);
  // Interrupts the program so it completes the file, waits the grace (then kills it and waits the
  // grace again), sets the file's mode and mixes the noted effects. Shared by overlapping callers;
  // immediate with nothing to stop.
  QCoro::Task<void> stop();
  // Notes one OS sound of the running recording. OrvoStateError "Podcast sound effect is
  // unavailable" without a recording, for a bad path, gain or offset, and after 512 effects. A gain
  // of 0 is accepted and dropped.
  void addSoundEffect(QString path, qint64 offsetMicros, double gain);

  bool isRecording() const;
  bool mixedSoundEffects() const;
  // The effects noted so far in this recording.
  int soundEffectCount() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
