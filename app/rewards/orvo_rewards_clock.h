// The Rewards portal's 24-hour usage clock: today's active stretches as golden slices (morning on
// the inner disc, afternoon on the outer ring), the progress arc toward the next reward package,
// hour numbers, hands and the seconds marker. The hour numbers are recorded once per size into a
// picture the face keeps, so the once-a-second repaint draws only what moves.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtGui/QPicture>
#include <QtWidgets/QWidget>
#include <optional>

#include "app/ports/orvo_root_ports.h"

// One slice in degrees clockwise from 12 o'clock; a whole turn is 12 hours.
struct OrvoRewardsClockSlice {
  bool morning = true;  // inside [midnight, noon): the inner disc; else the outer ring
  double startDegrees = 0;
  double sweepDegrees = 0;
  bool operator==(const OrvoRewardsClockSlice&) const = default;
};

// Today's parts of the intervals (cut to local midnight .. next midnight, split at noon), in list order.
QList<OrvoRewardsClockSlice> orvoRewardsClockSlices(const QList<OrvoUsageInterval>& intervals, const QDateTime& now);

// The recorded hour numbers and the size they were made for; changed() asks for a repaint.
class OrvoRewardsClockFace : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The numbers for a square of this side, recorded anew when the side differs or after clear().
  const QPicture& numbersFor(double side);
  void clear();
  int recordings() const { return recordings_; }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<double> side_;
  QPicture picture_;
  int recordings_ = 0;
};

class OrvoRewardsClockPainter {
 public:
  OrvoRewardsClockPainter(OrvoRewardsClockFace* face, QDateTime now, qint64 activeMilliseconds,
                          qint64 goalMilliseconds, QList<OrvoUsageInterval> intervals);

  void paint(QPainter& painter, const QSizeF& size) const;
  // The clock value, the seconds fraction, the two figures or the interval list (by identity) differ.
  bool shouldRepaint(const OrvoRewardsClockPainter& old) const;

  const QDateTime& now() const { return now_; }
  double secondsFraction() const { return secondsFraction_; }

 private:
  OrvoRewardsClockFace* face_;
  QDateTime now_;
  double secondsFraction_;
  qint64 activeMilliseconds_;
  qint64 goalMilliseconds_;
  QList<OrvoUsageInterval> intervals_;
};

// The clock's 230 x 230 box.
class OrvoRewardsClockView : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoRewardsClockView(QWidget* parent = nullptr);
  void setPainter(OrvoRewardsClockPainter painter);
  OrvoRewardsClockFace* face() const { return face_; }
  int paints() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OrvoRewardsClockFace* face_;
  std::optional<OrvoRewardsClockPainter> painter_;
  int paints_ = 0;
};
