// The level source of the sound glow: a broadcast stream of output levels 0..1 over an 800-sample
// window of captured output, with refresh, stop and dispose steps run one after another.
//
// This platform has no capture of the computer's output: captureAvailable answers no, no capture
// input ever starts, the window stays all zeros and the meter only ever publishes 0.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/sounds/orvo_os_sound_serial.h"

// A broadcast stream of levels: every listener connected to level() hears every value. Once
// closed it publishes nothing more.
class OrvoSoundGlowLevels : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool isClosed() const { return closed_; }
  // Publishes the value clamped to 0..1 (a NaN as 0); nothing once closed.
  void publish(double value);
  // A failure of the stream; listeners count it as level 0.
  void fail();
  void close();

 Q_SIGNALS:
  void level(double value);
  void failed();
  void closed();

 private:
  bool closed_ = false;
};

// One step of the meter's chain. Every holder of the same step awaits the same outcome; steps
// compare by identity.
class OrvoSoundGlowStep {
 public:
  // A step that has already completed.
  static OrvoSoundGlowStep completed();

  bool isDone() const;
  // Completes when the step has run; rethrows its failure.
  QCoro::Task<void> wait() const;

  friend bool operator==(const OrvoSoundGlowStep& a, const OrvoSoundGlowStep& b) { return a.state_ == b.state_; }

 private:
  friend class OrvoSoundGlowMeter;
  struct State;
  OrvoSoundGlowStep();
  void finish(std::exception_ptr failure);
  std::shared_ptr<State> state_;
};

class OrvoSoundGlowMeter : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWindowSize = 800;

  explicit OrvoSoundGlowMeter(std::function<bool()> captureAvailable, QObject* parent = nullptr);
  ~OrvoSoundGlowMeter() override;

  OrvoSoundGlowLevels* levels() const { return levels_; }
  int generation() const { return generation_; }
  bool isDisposed() const { return disposed_; }

  // Restarts the capture and publishes the fresh level. A refresh already under way is returned
  // as it is; after dispose a completed step comes back at once.
  OrvoSoundGlowStep refreshSink();
  // Stops the capture and publishes the (zero) level; overtakes any refresh not yet run.
  OrvoSoundGlowStep stop();
  // Stops the capture and closes the level stream, also when stopping fails (the failure is the
  // step's). Later calls return the first call's step.
  OrvoSoundGlowStep dispose();

  // The operations a controller takes, awaiting the steps above.
  std::function<QCoro::Task<void>()> refreshSinkOperation();
  std::function<QCoro::Task<void>()> stopOperation();

  // Installs a running capture input whose stop is `stopCapture`, as a capture would leave it.
  // No capture exists on this platform; tests use this to make stopping slow or failing.
  void setCaptureInputForTests(std::function<QCoro::Task<void>()> stopCapture);

 private:
  using Work = std::function<QCoro::Task<void>()>;
  OrvoSoundGlowStep chain(Work work, bool isRefresh);
  QCoro::Task<void> run(OrvoSoundGlowStep step, Work work, bool isRefresh);
  QCoro::Task<void> refresh(int generation);
  QCoro::Task<void> stopInput();
  void emitLevel();
  double windowLevel() const;

  std::function<bool()> captureAvailable_;
  OrvoSoundGlowLevels* levels_;
  std::array<int, kWindowSize> window_{};
  OrvoOsSoundSerialChain chain_;
  std::optional<OrvoSoundGlowStep> inFlight_;
  std::optional<OrvoSoundGlowStep> disposal_;
  int generation_ = 0;
  bool disposed_ = false;
  std::function<QCoro::Task<void>()> captureStop_;  // the capture input, when one runs
};
