// The one Velmor Radio of a home: every listener hears the same place of the same track, so the
// controller reads the station every few seconds, plays the station's track through the media
// tool from the offset the present moment gives, switches when the station's sequence changes and
// keeps retrying by itself while the user wants the radio on.
//
// A generation retires older sync passes (play, pause and dispose move it), one flag keeps passes
// from overlapping, and a stop chain with a per-playback stop registry makes sure a new tool starts
// only after every stop asked for has finished and that each playback is stopped exactly once. A
// playback that arrives after pause or dispose is stopped by the pass that started it, and pause
// waits for it. No error text reaches the user: a failed pass shows "Reconnecting…" or, when the
// failure came before a new playback while an older one plays, leaves the older track playing.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/media/orvo_radio_station.h"
#include "app/ports/orvo_home_ports.h"

class OrvoClock;
class OrvoRadioPlayback;

class OrvoRadioController : public QObject, public OrvoRadioControllerPort {
  Q_OBJECT
 public:
  using StationLoader = std::function<QCoro::Task<OrvoRadioStation>()>;
  using PlayerStarter =
      std::function<QCoro::Task<std::shared_ptr<OrvoRadioPlayback>>(OrvoRadioStation station, qint64 offsetMs)>;

  static constexpr qint64 kSyncIntervalMicros = 5'000'000;
  static constexpr qint64 kLoadLimitMicros = 20'000'000;

  // loadOrvoRadioStation (of `station`), startOrvoRadioPlayer, the system clock, every 5 seconds.
  explicit OrvoRadioController(QObject* parent = nullptr);
  explicit OrvoRadioController(OrvoRadioStationSettings station, QObject* parent = nullptr);
  // Ticks and the load's 20 s limit run on `clock`, which must outlive the controller's work.
  OrvoRadioController(StationLoader loader, PlayerStarter starter, OrvoClock& clock,
                      qint64 intervalMicros = kSyncIntervalMicros, QObject* parent = nullptr);
  ~OrvoRadioController() override;

  const QString& status() const;
  bool playing() const;
  bool hasStarted() const;
  bool callBusy() const;
  bool disposed() const;

  // Turns the radio on; completes after the first sync pass.
  QCoro::Task<void> play();
  // Turns it off; completes once every playback it stopped (and one still starting) has stopped.
  QCoro::Task<void> pause();
  // A busy call pauses the radio ("Paused for phone call") and marks it started; its end only
  // turns that status into "Paused".
  QCoro::Task<void> setCallBusy(bool busy) override;
  // Stops everything; no notification follows.
  void dispose() override;

 Q_SIGNALS:
  // The status, playing, started or call-busy state changed.
  void changed();

 private:
  struct State;
  static QCoro::Task<void> sync(std::shared_ptr<State> state);
  static QCoro::Task<void> pauseState(std::shared_ptr<State> state);
  void startTimer();

  std::shared_ptr<State> state_;
};
