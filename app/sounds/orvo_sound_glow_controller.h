// The sound glow's state: the colour scale, the immutable snapshot the drawing follows, and the
// controller that smooths the meter's levels and applies the user's switch, the eligibility rule
// and suppression.
//
// The home shell makes one meter, one preference store and one controller per session:
//
//   auto* meter = new OrvoSoundGlowMeter([] { return false; });  // no output capture here
//   auto* controller = new OrvoSoundGlowController({
//       .isEligible = [] { return false; },
//       .levels = meter->levels(),
//       .loadEnabled = [prefs] { return prefs->load(); },
//       .saveEnabled = [prefs](bool on) { return prefs->save(on); },
//       .refreshSink = meter->refreshSinkOperation(),
//       .stopMeter = meter->stopOperation()});
//
// initialises it after its sound start-up (ignoring a failure), puts it in the holder the root
// reads (OrvoSoundGlowControllerHolder), calls refreshEligibility on every call change and
// setSuppressed while the university program is open, and disposes of controller and meter with
// itself.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <functional>

#include <qcoro/qcorotask.h>

class OrvoSoundGlowLevels;

// Red through amber and blue to violet as the level rises.
struct OrvoSoundGlowPalette {
  static QColor at(double level);
};

struct OrvoSoundGlowSnapshot {
  bool enabled = false;  // the user's switch
  bool active = false;   // the glow is drawn
  double level = 0;      // the level shown, 0..1
  QColor color = QColor(0xFFD3202F);

  // Same drawing: active, level and colour (the switch alone changes nothing on screen).
  bool looksLike(const OrvoSoundGlowSnapshot& other) const {
    return active == other.active && level == other.level && color == other.color;
  }
};

class OrvoSoundGlowController : public QObject {
  Q_OBJECT
 public:
  struct Inputs {
    std::function<bool()> isEligible;                     // may the glow run now
    QPointer<OrvoSoundGlowLevels> levels;                 // the meter's level stream
    std::function<QCoro::Task<bool>()> loadEnabled;       // the switch from the preference file
    std::function<QCoro::Task<void>(bool)> saveEnabled;  // for a control that changes the switch
    std::function<QCoro::Task<void>()> refreshSink;       // the meter's operations
    std::function<QCoro::Task<void>()> stopMeter;
  };

  static constexpr double kRising = 0.65;
  static constexpr double kFalling = 0.22;
  static constexpr double kSnapBelow = 0.02;

  explicit OrvoSoundGlowController(Inputs inputs, QObject* parent = nullptr);
  ~OrvoSoundGlowController() override;

  const OrvoSoundGlowSnapshot& snapshot() const { return snapshot_; }
  bool isSuppressed() const { return suppressed_; }
  bool isDisposed() const { return disposed_; }
  // What a glow switch would store the user's choice with; no screen offers one yet.
  const std::function<QCoro::Task<void>(bool)>& saveEnabled() const { return inputs_.saveEnabled; }

  // Reads the switch (its failure passes to the caller), then follows the levels.
  QCoro::Task<void> initialize();
  QCoro::Task<void> setSuppressed(bool suppressed);
  QCoro::Task<void> refreshEligibility();
  // Once: stops following the levels, starts stopping the meter and tells nobody anything more.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void onLevel(double level);
  OrvoSoundGlowSnapshot make(bool enabled, double level) const;
  // On a yes the meter restarts its capture; on this platform the answer is always no.
  QCoro::Task<bool> refreshWhenEligible();
  void publish();

  Inputs inputs_;
  OrvoSoundGlowSnapshot snapshot_;
  bool disposed_ = false;
  bool suppressed_ = false;
  bool subscribed_ = false;
  QList<QMetaObject::Connection> subscription_;
};

// What the root reads: the controller, or none, and a signal when that changes.
class OrvoSoundGlowControllerHolder : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  OrvoSoundGlowController* controller() const { return controller_; }
  void setController(OrvoSoundGlowController* controller);

 Q_SIGNALS:
  void changed();

 private:
  QPointer<OrvoSoundGlowController> controller_;
};
