// Caterpillar's board parts: the garden views with their departure and ambient animations, the
// direction pad, and the playfield that takes swipes and speaks the round. The page owns the round
// and hands these its rules and flags; pointer input is heard at the window, so a finger and a
// mouse drag both steer.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/games/caterpillar_rules.h"
#include "app/toolkit/orvo_velocity_tracker.h"

class OrvoButton;
class OrvoPlatformSettings;
class OrvoRepaintLayer;
class QVariantAnimation;
struct OrvoPointerEvent;

// The departure's progress: none while the round runs, then 0..1 once over 3.2 s (at once at 1
// when animations are off).
class CaterpillarFlightAnimation : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMillis = 3200;
  explicit CaterpillarFlightAnimation(QObject* parent = nullptr);
  // The flight starts when `departing` turns on; turning it off (a new round) forgets it.
  void setDeparting(bool departing, bool animate);
  bool departing() const { return departing_; }
  std::optional<double> progress() const;
  QVariantAnimation* animation() const { return run_; }

 Q_SIGNALS:
  void changed();

 private:
  QVariantAnimation* run_;
  bool departing_ = false;
};

struct CaterpillarGardenInputs {
  const CaterpillarRules* rules = nullptr;
  int rulesKey = 0;  // changes with every new rules object: a fresh departure
  bool active = false;
  bool departing = false;
};

// A garden view. The full-screen form paints the square-celled garden with the ambient
// butterflies on a layer above; the windowed form paints the stretched 18 x 24 garden alone.
class CaterpillarDominionGarden : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kAmbientMillis = 18000;
  CaterpillarDominionGarden(bool fullscreen, OrvoPlatformSettings* platform, QWidget* parent = nullptr);

  void setInputs(const CaterpillarGardenInputs& inputs);
  const CaterpillarGardenInputs& inputs() const { return inputs_; }
  // New painters after the rules changed (a step).
  void refresh();

  bool fullscreen() const { return fullscreen_; }
  OrvoRepaintLayer* gardenLayer() const { return garden_; }
  OrvoRepaintLayer* butterflyLayer() const { return butterflies_; }  // null in the windowed form
  QVariantAnimation* ambient() const { return ambient_; }
  CaterpillarFlightAnimation* flight() const { return flight_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Whether the platform asks for animations to be switched off.
  bool still() const;
  // A frame of the ambient cycle: the garden below keeps its picture.
  void refreshButterflies();
  // Runs the ambient cycle while active, animated and on screen; stops it where it is otherwise.
  void sync();

  bool fullscreen_;
  QPointer<OrvoPlatformSettings> platform_;
  CaterpillarGardenInputs inputs_;
  OrvoRepaintLayer* garden_ = nullptr;
  OrvoRepaintLayer* butterflies_ = nullptr;
  QVariantAnimation* ambient_ = nullptr;
  CaterpillarFlightAnimation* flight_ = nullptr;
};

struct CaterpillarPadInputs {
  CaterpillarDirection direction = CaterpillarDirection::right;  // highlighted: the next step's
  bool enabled = false;
  std::function<void(CaterpillarDirection)> onTurn;  // unbuffered
  QColor surface = QColor::fromRgba(0xFF10254B);
  QColor accent = QColor::fromRgba(0xFFF4C95D);
};

// Four round arrow buttons in a 112 x 112 square; dragging over the square aims too.
class CaterpillarDirectionPad : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSide = 112;
  static constexpr double kDeadZone = 14;
  explicit CaterpillarDirectionPad(CaterpillarPadInputs inputs, QWidget* parent = nullptr);
  void setInputs(CaterpillarPadInputs inputs);
  OrvoButton* button(CaterpillarDirection direction) const;
  std::optional<int> trackedPointer() const { return tracked_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void pointer(const OrvoPointerEvent& event);
  void aim(const QPointF& point);
  void present();

  CaterpillarPadInputs inputs_;
  bool presented_ = false;
  OrvoButton* buttons_[4] = {};
  std::optional<int> tracked_;
};

// The direction a pointer moving at `velocity` (px/s) asks for: none below 120 px/s; the larger
// axis decides, ties going to the vertical.
std::optional<CaterpillarDirection> caterpillarSwipeDirection(const QPointF& velocity);

// "Caterpillar stage 1 of 10, 1 boxes thick, food at row …": what the playfield says.
QString caterpillarPlayfieldLabel(const CaterpillarRules& rules);

struct CaterpillarPlayfieldInputs {
  bool live = false;
  std::function<void()> onDown;                       // a pointer went down: take the keys
  std::function<void(CaterpillarDirection)> onSwipe;  // unbuffered
  std::function<void(QSize)> onLayout;                // every layout, with the space given
};

// The playfield's area: the garden in it, swipes over all of it, and the spoken round.
class CaterpillarPlayfield : public QWidget {
  Q_OBJECT
 public:
  CaterpillarPlayfield(QWidget* content, CaterpillarPlayfieldInputs inputs, QWidget* parent = nullptr);
  void setInputs(CaterpillarPlayfieldInputs inputs);
  // Sets the spoken label, telling assistive technology when it changed.
  void setLabel(const QString& label);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void pointer(const OrvoPointerEvent& event);

  QWidget* content_;
  CaterpillarPlayfieldInputs inputs_;
  std::optional<int> panning_;
  QPointF start_;
  OrvoVelocityTracker tracker_;
};
