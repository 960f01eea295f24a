// The Linux sides of the Devu show: the red, green and blue indicator LEDs through the kernel's LED
// class files, and audio levels from the sound server's capture program.
//
// The lights are taken only when no other trigger drives them; their brightness is read before
// anything is written and put back on release. The capture runs "parec" on the default microphone
// or on the monitor of the default playback device (named by "pactl") and turns its 8 kHz mono
// 16-bit samples into one level every 100 ms.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <array>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/device/orvo_glow_controller.h"

class OrvoClock;

class OrvoLinuxGlowLights : public OrvoGlowLights {
 public:
  static constexpr qint64 kMaxLedFileBytes = 4096;

  // The LED class folder; "/sys/class/leds" on the phone.
  explicit OrvoLinuxGlowLights(QString base = QStringLiteral("/sys/class/leds"));

  // Reads every trigger, brightness and maximum first: fails with OrvoStateError "An indicator is
  // in use by the system." when a trigger other than none is chosen, "Indicator is unavailable."
  // for a maximum below 1, and OrvoIoError for a file that is missing, not a regular file or
  // larger than 4 KiB. Then shows code 0 (released again when that fails).
  QCoro::Task<void> acquire() override;
  // "0" to every colour whose bit is clear, then the maximum to every colour whose bit is set.
  QCoro::Task<void> setColor(int code) override;
  // Writes every saved brightness back; OrvoStateError "Unable to restore an indicator." when any
  // write failed (the others are still written).
  QCoro::Task<void> release() override;

  bool owned() const { return owned_; }

 private:
  QString file(const QString& colour, const char* leaf) const;
  void write(const QString& colour, const QString& text) const;

  QString base_;
  QMap<QString, QString> saved_;
  QMap<QString, QString> maximum_;
  bool owned_ = false;
};

// A started child as the capture sees it.
class OrvoGlowProcess : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~OrvoGlowProcess() override;
  virtual bool hasEnded() const = 0;
  // Sends the signal while the child runs; nothing once it has ended.
  virtual void sendSignal(int signal) = 0;
  // The exit code (minus the signal's number for a child ended by one), once it has ended.
  virtual OrvoCompletion<int> exited() const = 0;
  // Starts handing over standard output, what came before first: chunks, then outputEnded once.
  virtual void listen() = 0;

 Q_SIGNALS:
  void output(const QByteArray& chunk);
  void outputFailed(const QString& message);
  void outputEnded();
};

// Starts program (an absolute path) without a shell, its standard error discarded; fails with
// OrvoIoError when it cannot be started.
using OrvoGlowProcessStarter =
    std::function<QCoro::Task<std::unique_ptr<OrvoGlowProcess>>(QString program, QStringList arguments)>;
QCoro::Task<std::unique_ptr<OrvoGlowProcess>> orvoStartGlowProcess(QString program, QStringList arguments);

// A window of 800 samples (100 ms) that gives one level each time it fills.
class OrvoGlowPcm {
 public:
  static constexpr int kWindowBytes = 1600;
  // The levels completed by this chunk, in order; a part window carries over.
  QList<double> add(QByteArrayView bytes);
  int filled() const { return filled_; }

 private:
  std::array<unsigned char, kWindowBytes> window_{};
  int filled_ = 0;
};

class OrvoLinuxGlowAudio : public OrvoGlowAudio {
 public:
  struct Options {
    qint64 timeoutMicros = 3'000'000;  // the first data, and the playback device's name
    OrvoGlowProcessStarter startProcess;  // empty: orvoStartGlowProcess
    // Absolute paths; empty: looked up on PATH once, when the capture is made.
    QString pactl;
    QString parec;
    OrvoClock* clock = nullptr;  // null: the system clock
  };
  static constexpr qint64 kReapWaitMicros = 1'000'000;
  static constexpr qsizetype kMaxDeviceNameLength = 1024;

  OrvoLinuxGlowAudio();
  explicit OrvoLinuxGlowAudio(Options options);
  ~OrvoLinuxGlowAudio() override;

  // Stops the capture before, then starts "parec" and waits for its first data. Fails with
  // OrvoStateError "Capture cancelled." when overtaken by another start or a stop, "Playback
  // monitor unavailable." when the playback device cannot be named, "Audio capture unavailable."
  // when the program ended before any data, a time-out error after 3 s without data, and the
  // starter's error when a program cannot be started.
  QCoro::Task<std::shared_ptr<OrvoGlowLevels>> start(bool voice) override;
  QCoro::Task<void> stop() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
