// The Devu light show: coloured light on the three indicator LEDs (and, in the ultra output, the
// screen circle) while the user prays, rests or listens.
//
// OrvoGlowController takes the lights, optionally captures audio levels, decides every 250 ms which
// colour the LEDs should show, writes a new colour at most once a second and gives everything back
// when the show stops. Everything that touches the lights or the capture runs on one serial chain,
// and a generation number makes every earlier request, tick, level and failure still in flight
// harmless. Nothing is thrown to callers: failures end in error() and the show being off.
//
//   auto* devu = new OrvoGlowController(audio, lights);
//   connect(devu, &OrvoGlowController::changed, page, [page] { page->render(); });
//   auto starting = devu->setEnabled(true, OrvoGlowMode::sound);
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_home_ports.h"

class OrvoClock;

// Listed in this order by the Devu page; the name is also a storage slot name.
enum class OrvoGlowMode { night, calm, prayer, breathing, sound, voice };
enum class OrvoGlowOutput { rgb, ultra };

QString orvoGlowModeName(OrvoGlowMode mode);
const QList<OrvoGlowMode>& orvoGlowModes();
// The modes whose lights follow the captured audio strength.
bool orvoGlowModeListens(OrvoGlowMode mode);

// The two colour rules, from show time to a colour code (4 red, 2 green, 1 blue).
namespace OrvoGlowShow {
// The 180 s night show of 18 steps.
int night(qint64 elapsedMicros);
// Dark below 0.04 (and for a level that is not a finite number), then four bands whose colours
// alternate every 8 s.
int responsive(qint64 elapsedMicros, double level);
}  // namespace OrvoGlowShow

// The three LEDs.
class OrvoGlowLights {
 public:
  virtual ~OrvoGlowLights();
  // Takes the LEDs and leaves them dark; fails when they cannot be taken.
  virtual QCoro::Task<void> acquire() = 0;
  // Shows a code 0..7; fails when the lights are not held or a write fails.
  virtual QCoro::Task<void> setColor(int code) = 0;
  // Gives the LEDs back as they were taken; nothing when not held; fails when one cannot be put back.
  virtual QCoro::Task<void> release() = 0;
};

// A single-listener sequence of audio levels 0..1: levels, then at most one end (close()).
// Errors may arrive between levels. What comes before listen() is kept and handed over by it;
// after that each value is emitted as it is added.
class OrvoGlowLevels : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool isClosed() const { return closed_; }
  void add(double level);
  void addError(const QString& message);
  void close();
  // Connect first, then listen.
  void listen();

 Q_SIGNALS:
  void level(double level);
  void error(const QString& message);
  void ended();

 private:
  struct Kept {
    std::optional<double> level;
    QString error;
    bool end = false;
  };
  void deliver(const Kept& event);
  QList<Kept> kept_;
  bool listening_ = false;
  bool closed_ = false;
};

class OrvoGlowAudio {
 public:
  virtual ~OrvoGlowAudio();
  // Captures the microphone (voice) or what the phone plays; the levels come about ten a second.
  // Fails when capture cannot start.
  virtual QCoro::Task<std::shared_ptr<OrvoGlowLevels>> start(bool voice) = 0;
  // Stops any capture; callers may ignore its failures.
  virtual QCoro::Task<void> stop() = 0;
};

class OrvoGlowController : public QObject, public OrvoGlowControllerPort {
  Q_OBJECT
 public:
  static constexpr qint64 kTickMicros = 250'000;
  static constexpr qint64 kMinChangeMillis = 1000;

  // Keeps both collaborators for its lifetime (they may also be kept by others). The clock (the
  // system's when null) times the show and its ticks and must outlive the controller's work.
  OrvoGlowController(std::shared_ptr<OrvoGlowAudio> audio, std::shared_ptr<OrvoGlowLights> lights,
                     OrvoClock* clock = nullptr, QObject* parent = nullptr);
  // Disposes the controller when that was not done.
  ~OrvoGlowController() override;

  OrvoGlowMode mode() const;
  bool running() const;
  // A change asked for with setEnabled is still being carried out.
  bool busy() const;
  OrvoGlowOutput output() const;
  // The screen circle's fixed colour; none: the flowing spectrum.
  std::optional<int> ultraRgb() const;
  // 0.0 while a fixed colour is set.
  std::optional<double> ultraHue() const;
  // The opacity of the dark layer over the rest of the screen in the ultra output.
  double surroundingDim() const;
  std::optional<QString> error() const;
  // The code last written to the LEDs.
  int colorCode() const;
  // The smoothed audio strength.
  double level() const;
  bool isClosed() const;
  // No request, render or failure is queued or running.
  bool settled() const;

  // Turns the show on or off, optionally in another mode. Completes when the request has been
  // carried out or abandoned; never fails.
  QCoro::Task<void> setEnabled(bool enabled, std::optional<OrvoGlowMode> mode = std::nullopt);
  // Ignored when closed, while busy, or unchanged. Does not restart the show.
  void setOutput(OrvoGlowOutput output);
  // Ignored when closed or outside 0..0xFFFFFF.
  void setUltraRgb(std::optional<int> rgb);
  // Accepted only when finite and within 0..1.
  void setSurroundingDim(double dim);

  // Stops everything for good; a second call does nothing.
  QCoro::Task<void> close();
  // Starts close() without waiting for it; the controller tells no one of changes any more.
  void dispose() override;

  struct State;

 Q_SIGNALS:
  void changed();

 private:
  std::shared_ptr<State> state_;
};
