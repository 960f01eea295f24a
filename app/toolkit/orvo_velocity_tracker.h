// How fast a pointer was moving when it lifted, for swipes: a least-squares line through its
// samples of the last 100 ms, per axis, in logical pixels per second. Older samples say nothing
// about the flick at the end of a slow drag.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>

class OrvoVelocityTracker {
 public:
  static constexpr qint64 kWindowMicros = 100'000;

  // A sample at `micros` (an event's time stamp). One older than the previous sample starts afresh.
  void add(qint64 micros, const QPointF& position);
  void clear() { samples_.clear(); }
  // 0 with fewer than two samples in the window or when they all share one time stamp.
  QPointF velocity() const;

 private:
  struct Sample {
    qint64 micros;
    QPointF position;
  };
  QList<Sample> samples_;
};
