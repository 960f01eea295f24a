/*
 * Turns today's usage intervals into angles on a 12-hour dial and paints the whole clock from
 * them. The view holds the latest painter value. A new one is compared with the old to decide on a
 * repaint, and the paint event lays a dark disc before handing over to it. The painter works out
 * the slices at each paint but takes the hour numbers from the face, which replays one recording
 * until the size changes or it is cleared. Clearing the face signals the view to update, and that
 * repaint makes the new recording.
 */
#include "app/rewards/orvo_rewards_clock.h"

#include "app/toolkit/orvo_painted_text.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// One full turn of the dial in microseconds, so three hours span 90 degrees.
constexpr qint64 kHalfDayMicros = 12LL * 3600 * 1000 * 1000;

// Made once for the whole program.
struct RewardsClockPaints {
  QPen face{QColor::fromRgba(0xFF4A4D50), 3};
  QPen progress{QColor::fromRgba(0xFFD9B557), 7, Qt::SolidLine, Qt::RoundCap};
  QColor morningFill = QColor::fromRgba(0x66FFD700);
  QColor afternoonFill = QColor::fromRgba(0x99D9B557);
  QPen sliceEdge{QColor::fromRgba(0xFFFFD700), 4, Qt::SolidLine, Qt::FlatCap};
  QPen hourHand{QColor::fromRgba(0xFFF6EED8), 5, Qt::SolidLine, Qt::RoundCap};
  QPen minuteHand{QColor::fromRgba(0xFFF6EED8), 3, Qt::SolidLine, Qt::RoundCap};
  QColor numbers = QColor::fromRgba(0xFFF6EED8);
  QColor centre = QColor::fromRgba(0xFFD9B557);
  QColor seconds = QColor::fromRgba(0xFF7EC8F5);

  static const RewardsClockPaints& get() {
    static const RewardsClockPaints paints;
    return paints;
  }
};

// The date and hour are read in local time and returned as microseconds since the epoch, the unit
// the intervals are compared in. Asking the calendar for each boundary, rather than adding 24
// hours, keeps midnight right on days when the clocks change.
qint64 localMicros(const QDate& date, int hour) {
  return QDateTime(date, QTime(hour, 0)).toMSecsSinceEpoch() * 1000;
}

// A point at `radius` from the centre, at `degrees` clockwise from 12 o'clock.
QPointF clockPoint(const QPointF& centre, double radius, double degrees) {
  // Cosine and sine start at 3 o'clock, and y grows downward on screen, which already makes the
  // angle run clockwise. Only the quarter turn is taken off: 90 degrees becomes 0 and lands right
  // of the centre, 0 becomes -90 and lands above it.
  const double radians = (degrees - 90) * M_PI / 180;
  return centre + QPointF(std::cos(radians) * radius, std::sin(radians) * radius);
}

QRectF circleRect(const QPointF& centre, double radius) {
  return {centre.x() - radius, centre.y() - radius, radius * 2, radius * 2};
}

// Qt's arcs count counter-clockwise from 3 o'clock.
double qtStart(double degrees) { return 90 - degrees; }

}  // namespace

// An interval over noon yields two slices: 11:00 to 13:30 gives a morning slice from 330 degrees
// sweeping 30, and an afternoon slice from 0 sweeping 45.
QList<OrvoRewardsClockSlice> orvoRewardsClockSlices(const QList<OrvoUsageInterval>& intervals, const QDateTime& now) {
  const QDate today = now.toLocalTime().date();
  const qint64 midnight = localMicros(today, 0);
  const qint64 noon = localMicros(today, 12);
  const qint64 nextMidnight = localMicros(today.addDays(1), 0);
  QList<OrvoRewardsClockSlice> slices;
  // Drops empty pieces, so a slice's sweep is above zero. `half` is the moment that sits at 12
  // o'clock for this piece.
  const auto part = [&slices](bool morning, qint64 half, qint64 from, qint64 to) {
    if (to <= from) return;
    slices << OrvoRewardsClockSlice{morning, double(from - half) / kHalfDayMicros * 360,
                                    double(to - from) / kHalfDayMicros * 360};
  };
  for (const OrvoUsageInterval& interval : intervals) {
    const qint64 start = std::max(interval.start, midnight);
    const qint64 end = std::min(interval.end, nextMidnight);
    // Cutting an interval that lies wholly on another day leaves its end at or before its start.
    if (end <= start) continue;
    // Both halves are tried without a branch: for an interval after noon the morning piece ends
    // before it starts, and part() drops it.
    part(true, midnight, start, std::min(end, noon));
    part(false, noon, std::max(start, noon), end);
  }
  return slices;
}

// The returned reference is to the member picture, so the next recording replaces what it shows.
const QPicture& OrvoRewardsClockFace::numbersFor(double side) {
  if (side_ && *side_ == side) return picture_;
  side_ = side;
  ++recordings_;
  picture_ = QPicture();
  QPainter painter(&picture_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Pixels, not points: the numbers keep their size whatever the user's text size is.
  QFont font = QGuiApplication::font();
  font.setPixelSize(13);
  painter.setFont(font);
  painter.setPen(RewardsClockPaints::get().numbers);
  const QPointF centre(side / 2, side / 2);
  // The same margin of 13 as in paint(), then 17 further in. A side of 230 puts the numbers 85
  // from the centre.
  const double radius = side / 2 - 13 - 17;
  for (int hour = 1; hour <= 12; ++hour) {
    const QPointF at = clockPoint(centre, radius, hour * 30.0);
    painter.drawText(QRectF(at.x() - 14, at.y() - 10, 28, 20), Qt::AlignCenter, QString::number(hour));
  }
  // The recording must be finished before the picture is played back.
  painter.end();
  return picture_;
}

// Forgetting the side comes before the signal, so the repaint it asks for cannot reuse the old
// recording.
void OrvoRewardsClockFace::clear() {
  side_.reset();
  picture_ = QPicture();
  Q_EMIT changed();
}

// The seconds fraction is computed from now_, so now_ must stay declared before it in the class.
OrvoRewardsClockPainter::OrvoRewardsClockPainter(OrvoRewardsClockFace* face, QDateTime now, qint64 activeMilliseconds,
                                                 qint64 goalMilliseconds, QList<OrvoUsageInterval> intervals)
    : face_(face),
      now_(now.toLocalTime()),
      secondsFraction_((now_.time().second() + now_.time().msec() / 1000.0) / 60),
      activeMilliseconds_(activeMilliseconds),
      goalMilliseconds_(goalMilliseconds),
      intervals_(std::move(intervals)) {}

// Comparing list buffers is cheap however many intervals there are, but an equal list in another
// buffer counts as changed. The face is left out because it announces its own changes.
bool OrvoRewardsClockPainter::shouldRepaint(const OrvoRewardsClockPainter& old) const {
  return now_ != old.now_ || secondsFraction_ != old.secondsFraction_ ||
         activeMilliseconds_ != old.activeMilliseconds_ || goalMilliseconds_ != old.goalMilliseconds_ ||
         !intervals_.isSharedWith(old.intervals_);
}

void OrvoRewardsClockPainter::paint(QPainter& painter, const QSizeF& size) const {
  const RewardsClockPaints& paints = RewardsClockPaints::get();
  const double side = std::min(size.width(), size.height());
  const QPointF centre(size.width() / 2, size.height() / 2);
  const double radius = side / 2 - 13;
  // A side of 26 or less leaves no room for a ring. Returning before save() keeps save and restore
  // paired.
  if (radius <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  // 1. The face ring.
  painter.setPen(paints.face);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, radius, radius);

  // 2. Progress toward the next package.
  const double progress =
      goalMilliseconds_ <= 0 ? 0 : double(std::clamp(activeMilliseconds_, qint64(0), goalMilliseconds_)) / goalMilliseconds_;
  if (progress > 0) {
    painter.setPen(paints.progress);
    // drawArc() counts in sixteenths of a degree, and a negative span runs clockwise: half the
    // goal is -2880 from the top.
    painter.drawArc(circleRect(centre, radius - 7), int(std::lround(qtStart(0) * 16)),
                    int(std::lround(-progress * 360 * 16)));
  }

  // 3. Today's slices.
  const double inner = radius * 0.67;
  const double bandInner = radius * 0.71;
  const double bandOuter = radius * 0.86;
  // One path per kind: the slices never overlap, and a day of short stretches is thousands of
  // them, so each fill and stroke is one raster pass rather than one per slice.
  QPainterPath mornings;
  QPainterPath afternoons;
  QPainterPath edges;
  // Winding keeps a spot filled when two subpaths touch or cover it, since they run the same way
  // round; odd-even filling would cut a hole there.
  mornings.setFillRule(Qt::WindingFill);
  afternoons.setFillRule(Qt::WindingFill);
  for (const OrvoRewardsClockSlice& slice : orvoRewardsClockSlices(intervals_, now_)) {
    if (slice.morning) {
      // A wedge: arcTo() draws the line from the centre to the arc's start, and closing draws the
      // line back.
      mornings.moveTo(centre);
      mornings.arcTo(circleRect(centre, inner), qtStart(slice.startDegrees), -slice.sweepDegrees);
      mornings.closeSubpath();
    } else {
      // A ring piece: out along the outer rim clockwise, then back along the inner rim. Starting
      // at 0 with a sweep of 45, the second arc begins at 45 and returns to 0.
      afternoons.arcMoveTo(circleRect(centre, bandOuter), qtStart(slice.startDegrees));
      afternoons.arcTo(circleRect(centre, bandOuter), qtStart(slice.startDegrees), -slice.sweepDegrees);
      afternoons.arcTo(circleRect(centre, bandInner), qtStart(slice.startDegrees + slice.sweepDegrees), slice.sweepDegrees);
      afternoons.closeSubpath();
    }
    const QRectF edgeRect = circleRect(centre, slice.morning ? inner : bandOuter);
    edges.arcMoveTo(edgeRect, qtStart(slice.startDegrees));
    edges.arcTo(edgeRect, qtStart(slice.startDegrees), -slice.sweepDegrees);
  }
  if (!mornings.isEmpty()) painter.fillPath(mornings, paints.morningFill);
  if (!afternoons.isEmpty()) painter.fillPath(afternoons, paints.afternoonFill);
  if (!edges.isEmpty()) painter.strokePath(edges, paints.sliceEdge);

  // 4. The hour numbers, recorded once per size.
  if (face_) {
    // The recording has its origin at the square's top left corner, so that corner is moved to
    // where the square sits in a wider or taller box.
    painter.save();
    painter.translate(centre - QPointF(side / 2, side / 2));
    painter.drawPicture(QPointF(0, 0), face_->numbersFor(side));
    painter.restore();
  }

  // 5. The hands.
  const QTime time = now_.time();
  painter.setPen(paints.hourHand);
  // The minutes carry the hour hand between numbers: 15:30 gives 3.5 of 12, or 105 degrees.
  painter.drawLine(centre, clockPoint(centre, radius * 0.48, ((time.hour() % 12) + time.minute() / 60.0) / 12 * 360));
  painter.setPen(paints.minuteHand);
  painter.drawLine(centre, clockPoint(centre, radius * 0.70, (time.minute() + time.second() / 60.0) / 60 * 360));

  // 6. The centre dot, 7. the seconds marker.
  painter.setPen(Qt::NoPen);
  painter.setBrush(paints.centre);
  painter.drawEllipse(centre, 6, 6);
  painter.setBrush(paints.seconds);
  painter.drawEllipse(clockPoint(centre, radius + 7, secondsFraction_ * 360), 7, 7);
  painter.restore();
}

// The face is the view's child, so the pointer each painter keeps stays good while the view lives.
OrvoRewardsClockView::OrvoRewardsClockView(QWidget* parent) : QWidget(parent), face_(new OrvoRewardsClockFace(this)) {
  setObjectName(QStringLiteral("rewards-usage-clock"));
  orvoExposePaintedTexts(this);
  setAccessibleName(QStringLiteral(
      "Usage clock. Golden slices show when you used your phone today. Morning inside, afternoon outside."));
  setFixedSize(230, 230);
  connect(face_, &OrvoRewardsClockFace::changed, this, qOverload<>(&QWidget::update));
}

void OrvoRewardsClockView::setPainter(OrvoRewardsClockPainter painter) {
  // This must be asked before the move below overwrites the old painter.
  const bool repaint = !painter_ || painter.shouldRepaint(*painter_);
  painter_ = std::move(painter);
  if (repaint) update();
}

void OrvoRewardsClockView::paintEvent(QPaintEvent*) {
  if (!painter_) return;
  ++paints_;
  QPainter painter(this);
  // The face's colours are made for the dream look: a dark disc keeps them readable on a light page.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(0xFF1D2025));
  const double side = std::min(width(), height());
  painter.drawEllipse(QPointF(width() / 2.0, height() / 2.0), side / 2 - 1, side / 2 - 1);
  painter_->paint(painter, QSizeF(size()));
}
