/*
 * Keeps recent pointer samples and fits a line through them, whose slope on each axis is the
 * velocity.
 */
#include "app/toolkit/orvo_velocity_tracker.h"

void OrvoVelocityTracker::add(qint64 micros, const QPointF& position) {
  if (!samples_.isEmpty() && micros < samples_.last().micros) samples_.clear();
  samples_.append({micros, position});
  qsizetype stale = 0;
  while (stale < samples_.size() && micros - samples_[stale].micros > kWindowMicros) ++stale;
  samples_.remove(0, stale);
}

QPointF OrvoVelocityTracker::velocity() const {
  if (samples_.size() < 2) return {};
  // Times in seconds before the newest sample, so large stamps lose no precision.
  const qint64 newest = samples_.last().micros;
  double meanT = 0, meanX = 0, meanY = 0;
  for (const Sample& s : samples_) {
    meanT += double(s.micros - newest) / 1e6;
    meanX += s.position.x();
    meanY += s.position.y();
  }
  const double n = double(samples_.size());
  meanT /= n;
  meanX /= n;
  meanY /= n;
  // The slope is the sum of t*x over the sum of t*t, both about their means. For x = 0, 10, 20 at
  // 0, 10, 20 ms: 0.2 / 0.0002 = 1000 pixels per second.
  double tt = 0, tx = 0, ty = 0;
  for (const Sample& s : samples_) {
    const double t = double(s.micros - newest) / 1e6 - meanT;
    tt += t * t;
    tx += t * (s.position.x() - meanX);
    ty += t * (s.position.y() - meanY);
  }
  if (tt <= 0) return {};
  return {tx / tt, ty / tt};
}
