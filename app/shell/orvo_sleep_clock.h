// The face the sleep overlay shows: a black screen with one gold minute hand and twelve hour orbs,
// ticking once a second while the app is resumed and the clock is on screen.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtWidgets/QWidget>
#include <array>

#include "app/toolkit/orvo_platform_settings.h"

class OrvoClock;
class OrvoClockTimer;
class QVariantAnimation;

struct OrvoClockMoment {
  QDateTime time;  // local
  int hourIndex = 0;        // hour of day modulo 12; 0 stands for twelve o'clock
  double minuteAngle = 0;   // radians, clockwise from the top
  bool chime = false;       // the first ten seconds of noon and of midnight

  static OrvoClockMoment from(const QDateTime& local);
};

// The glow of the chime: 0.78 + 0.22 sin(π second / 10) while chiming, else 0.
double orvoSleepClockGlow(const OrvoClockMoment& moment);

struct OrvoOrbLight {
  double value = 0;
  static constexpr double kCap = 1.7;
  static OrvoOrbLight resolve(bool current, double hourPulse, double minutePulse, double glow);
};

// One hour orb. Its widget is larger than the orb so the glow around it is not cut; the orb
// itself has `diameter` and is centred.
class OrvoHourOrb : public QWidget {
  Q_OBJECT
 public:
  OrvoHourOrb(int index, QWidget* parent = nullptr);
  void setOrb(double diameter, bool current, double light);
  double diameter() const { return diameter_; }
  bool isCurrent() const { return current_; }
  double light() const { return light_; }
  QColor fill() const;
  // How far the glow reaches beyond the orb's edge (0 without a glow).
  double glowExtent() const;
  int glowBuilds() const { return glowBuilds_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double diameter_ = 0;
  bool current_ = false;
  double light_ = 0;
  QImage glow_;
  double glowDiameter_ = -1, glowLight_ = -1;
  qreal glowDpr_ = 0;
  int glowBuilds_ = 0;
};

// The painter's cache: each group of paints is rebuilt only when what it depends on changes.
class OrvoClockArtwork {
 public:
  void prepare(const QSizeF& size, double minuteAngle, double glow, qreal dpr);
  void paint(QPainter& painter) const;

  QPointF centre() const { return centre_; }
  double radius() const { return radius_; }
  QPointF handEnd() const { return handEnd_; }
  double rimWidth() const { return rimWidth_; }
  double handGlowSigma() const { return handGlowSigma_; }
  QColor handGlowColor() const { return handGlowColor_; }
  QColor markerColor() const { return markerColor_; }
  // How often each group was rebuilt.
  int sizeBuilds() const { return sizeBuilds_; }
  int angleBuilds() const { return angleBuilds_; }
  int glowBuilds() const { return glowBuilds_; }

 private:
  void buildHandGlow(qreal dpr);

  std::optional<QSizeF> size_;
  std::optional<double> angle_, glow_;
  QPointF centre_, handEnd_;
  double radius_ = 0, rimWidth_ = 1, handGlowWidth_ = 0, handWidth_ = 0, markerWidth_ = 0, handGlowSigma_ = 0;
  QLinearGradient rim_, hand_;
  QColor handGlowColor_, markerColor_;
  // The blurred hand line, drawn offscreen whenever the hand, the glow or the size change.
  QImage handGlow_;
  QPointF handGlowOrigin_;
  qreal handGlowDpr_ = 0;
  int sizeBuilds_ = 0, angleBuilds_ = 0, glowBuilds_ = 0;
};

class OrvoSleepClock : public QWidget {
  Q_OBJECT
 public:
  // The clock and the lifecycle source default to the system's.
  explicit OrvoSleepClock(OrvoClock* clock = nullptr, OrvoPlatformSettings* settings = nullptr,
                          QWidget* parent = nullptr);
  ~OrvoSleepClock() override;

  const OrvoClockMoment& moment() const { return moment_; }
  double glow() const { return orvoSleepClockGlow(moment_); }
  double minutePulse() const;
  double hourPulse() const;
  bool isTicking() const;
  // The face square's side for an area.
  static double faceSide(const QSizeF& area);
  QWidget* face() const;
  OrvoHourOrb* orb(int index) const { return orbs_[std::size_t(index)]; }
  const OrvoClockArtwork& artwork() const { return artwork_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  class Face;
  void configureTimer();
  void tick();
  void layoutFace();
  void updateOrbs();
  void updateLabel();

  OrvoClock& clock_;
  QPointer<OrvoPlatformSettings> settings_;
  bool resumed_ = true;
  OrvoClockTimer* timer_ = nullptr;
  OrvoClockMoment moment_;
  QVariantAnimation* minutePulse_;
  QVariantAnimation* hourPulse_;
  OrvoClockArtwork artwork_;
  Face* face_;
  std::array<OrvoHourOrb*, 12> orbs_{};
};
