/*
 * Draws line segments with a finish per segment onto a QPainter, and runs the same drawing over an
 * off-screen image to get PNG bytes. Painting goes background, strokes, frame; the order matters
 * because the strokes cover the fill and the frame has to end on top. A pencil, crayon or marker
 * segment gets a translucent base line first, then its grain, streaks or edge; gloss comes last.
 * The public drawing steps save and restore the painter, so the helpers change pens and brushes
 * freely.
 */
#include "app/paint/orvo_freehand_canvas_painter.h"

#include <QtCore/QBuffer>
#include <QtCore/QLineF>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <algorithm>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/common/orvo_worker.h"

namespace {

// Replaces the colour's own alpha instead of multiplying it. NaN and both infinities become 0
// (invisible); finite values are clamped, so 1.2 draws as 1.
QColor paintAtAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(std::clamp(std::isfinite(alpha) ? alpha : 0.0, 0.0, 1.0)));
  return color;
}

// Qt draws a pen of width 0 as a one-pixel cosmetic line, so a bad width gives a hairline.
qreal paintWidth(double width) { return std::isfinite(width) && width > 0 ? width : 0; }

QPen roundPen(const QColor& color, double width) {
  QPen pen(color, paintWidth(width), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  return pen;
}

// Changes only colour and width of the caller's pen, so a cap style set beforehand, as the marker
// does, is kept.
void paintLine(QPainter& painter, QPen& pen, const QColor& color, double width, const QPointF& from,
               const QPointF& to) {
  pen.setColor(color);
  pen.setWidthF(paintWidth(width));
  painter.setPen(pen);
  painter.drawLine(QLineF(from, to));
}

void paintOneStroke(QPainter& painter, const PaintStroke& stroke, const QColor& canvasColor, bool glossyBrush) {
  const QPointF s = stroke.start;
  const QPointF e = stroke.end;
  const double w = stroke.size;
  const double o = stroke.opacity;
  const QPointF d = e - s;
  const double length = std::hypot(d.x(), d.y());
  // The unit vector across the line, used to push texture sideways. A zero-length segment has no
  // direction, so it gets (0, 1) instead of a division by zero.
  const QPointF normal = length > 0 ? QPointF(-d.y() / length, d.x() / length) : QPointF(0, 1);

  // An eraser takes the canvas colour as it is; the stroke's opacity plays no part.
  QPen main = roundPen(stroke.isEraser ? canvasColor : paintAtAlpha(stroke.color, o), w);
  painter.setBrush(Qt::NoBrush);
  if (stroke.isEraser || stroke.finish == PaintStrokeFinish::ink) {
    painter.setPen(main);
    painter.drawLine(QLineF(s, e));
  } else if (stroke.finish == PaintStrokeFinish::pencil) {
    // The base is thinned because the dots add to it: at opacity 1 a dot over the base covers 0.55
    // + 0.45 × 0.45 = 0.75.
    paintLine(painter, main, paintAtAlpha(stroke.color, o * 0.55), w, s, e);
    // One interval per 2 units: length 10 gives 5 intervals and 6 dots, while length 1000 stops at
    // 64. The minimum of 1 keeps i / count from dividing by zero.
    const int count = std::clamp(static_cast<int>(std::ceil(length / 2)), 1, 64);
    const double radius = std::max(w * 0.14, 0.25);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paintAtAlpha(stroke.color, o * 0.45));
    for (int i = 0; i <= count; ++i) {
      const double t = static_cast<double>(i) / count;
      const QPointF p = s * (1 - t) + e * t;
      // The sine of the position stands in for randomness. With w = 10 a dot shifts at most 2.8
      // and has radius 1.4, so it reaches 4.2, inside the base line's half width of 5.
      const double k = std::sin(p.x() * 1.7 + p.y()) * w * 0.28;
      painter.drawEllipse(p + normal * k, radius, radius);
    }
    painter.setBrush(Qt::NoBrush);
  } else if (stroke.finish == PaintStrokeFinish::crayon) {
    paintLine(painter, main, paintAtAlpha(stroke.color, o * 0.3), w, s, e);
    const int count = std::clamp(static_cast<int>(std::ceil(length / 4)), 1, 48);
    QPen streak = roundPen(stroke.color, std::max(w * 0.12, 0.3));
    for (int lane = -2; lane <= 2; ++lane) {
      // Five parallel lanes centred on the line: for w = 10 they sit at -3.4, -1.7, 0, 1.7 and
      // 3.4.
      const QPointF offset = normal * (w * lane * 0.17);
      for (int j = 0; j < count; ++j) {
        const double t0 = static_cast<double>(j) / count;
        // A piece fills 72% of its step and leaves the rest as a gap: length 40 gives 10 steps of
        // 4 units, each 2.88 drawn and 1.12 open, before the round caps narrow it.
        const double t1 = (j + 0.72) / count;
        const QPointF p0 = s * (1 - t0) + e * t0;
        const QPointF p1 = s * (1 - t1) + e * t1;
        // Adding lane to the phase keeps neighbouring lanes from fading together. The result stays
        // between 0.35 and 0.47 of the opacity.
        const double alpha = (std::abs(std::sin(p0.x() + p0.y() + lane)) * 0.12 + 0.35) * o;
        streak.setColor(paintAtAlpha(stroke.color, alpha));
        painter.setPen(streak);
        painter.drawLine(QLineF(p0 + offset, p1 + offset));
      }
    }
  } else {
    main.setCapStyle(Qt::SquareCap);
    paintLine(painter, main, paintAtAlpha(stroke.color, o * 0.62), w, s, e);
    QPen edge(paintAtAlpha(stroke.color, o * 0.18), paintWidth(w * 0.2), Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
    painter.setPen(edge);
    // The edge is 0.2 w wide and centred 0.2 w off the line, so it covers 0.1 w to 0.3 w on one
    // side. That side follows the drawing direction: below a line drawn rightwards, above one
    // drawn leftwards.
    const QPointF shift = normal * (w * 0.2);
    painter.drawLine(QLineF(s + shift, e + shift));
  }

  if (!stroke.isEraser && (stroke.glossy || glossyBrush)) {
    // The gloss offset is vertical whatever the direction, so the light stays above and the shade
    // below along a curved run of segments. For w = 10 they lie 2.3 units up and down.
    const QPointF v(0, -w * 0.23);
    painter.setPen(roundPen(paintAtAlpha(Qt::white, o * 0.16), w * 0.16));
    painter.drawLine(QLineF(s + v, e + v));
    painter.setPen(roundPen(paintAtAlpha(Qt::black, o * 0.1), w * 0.12));
    painter.drawLine(QLineF(s - v, e - v));
  }
}

// Tests the segment's bounding box, not its exact shape, so a diagonal line may be drawn
// needlessly but one in view is not dropped. Boxes that merely touch count as reaching.
bool reaches(const PaintStroke& stroke, const QRectF& visible) {
  const double reach = std::isfinite(stroke.size) ? std::abs(stroke.size) + 1 : 0;
  if (!(reach > 0)) return true;  // nothing to bound it by: drawn as ever
  // normalized() is needed because a stroke drawn leftwards or upwards gives a negative width or
  // height. From (100, 50) to (20, 50) with size 10, reach is 11 and the box spans x 9 to 111, y
  // 39 to 61.
  const QRectF line = QRectF(stroke.start, stroke.end).normalized().adjusted(-reach, -reach, reach, reach);
  return !(line.right() < visible.left() || line.left() > visible.right() || line.bottom() < visible.top() ||
           line.top() > visible.bottom());
}

}  // namespace

// A null list becomes an empty one, so the other methods dereference strokes_ unchecked. Two
// painters built from null hold different empty lists, and shouldRepaint answers true for them.
OrvoFreehandCanvasPainter::OrvoFreehandCanvasPainter(std::shared_ptr<const QList<PaintStroke>> strokes,
                                                     QColor canvasColor, bool glossyBrush, bool canvasFrame)
    : strokes_(strokes ? std::move(strokes) : std::make_shared<const QList<PaintStroke>>()),
      canvasColor_(canvasColor),
      glossyBrush_(glossyBrush),
      canvasFrame_(canvasFrame) {}

void OrvoFreehandCanvasPainter::paint(QPainter& painter, const QSizeF& size) const {
  paintBackground(painter, size);
  paintStrokes(painter, 0);
  paintFrame(painter, size);
}

void OrvoFreehandCanvasPainter::paintBackground(QPainter& painter, const QSizeF& size) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.fillRect(QRectF(QPointF(0, 0), size), canvasColor_);
  painter.restore();
}

void OrvoFreehandCanvasPainter::paintStrokes(QPainter& painter, qsizetype from, qsizetype to,
                                             const QRectF& visible) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Source-over throughout: an eraser paints the canvas colour, it never clears to transparency.
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The size is read on each call, so strokes appended since the last one are included. With 8
  // strokes, from 5 and to -1 draw 5, 6 and 7; a range out of bounds is cut to the list.
  const qsizetype end = to < 0 ? strokes_->size() : std::min(to, strokes_->size());
  const bool all = visible.isNull();
  for (qsizetype i = std::max<qsizetype>(from, 0); i < end; ++i) {
    const PaintStroke& stroke = strokes_->at(i);
    // Every texture mark, overlay and edge of a segment lies within its width of the line.
    if (!all && !reaches(stroke, visible)) continue;
    paintOneStroke(painter, stroke, canvasColor_, glossyBrush_);
  }
  painter.restore();
}

void OrvoFreehandCanvasPainter::paintFrame(QPainter& painter, const QSizeF& size) const {
  if (!canvasFrame_) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The 2-unit pen is centred on the border, so only its inner half falls within the canvas.
  painter.setPen(QPen(QColor::fromRgba(kOrvoPaintFrameColor), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(QPointF(0, 0), size));
  painter.restore();
}

bool OrvoFreehandCanvasPainter::shouldRepaint(const OrvoFreehandCanvasPainter& previous) const {
  return previous.canvasColor_ != canvasColor_ || previous.glossyBrush_ != glossyBrush_ ||
         previous.canvasFrame_ != canvasFrame_ || previous.strokes_ != strokes_;
}

QByteArray orvoRenderTrinityPaintPng(const OrvoPaintDocument& document) {
  const QString failure = QStringLiteral("PNG encoding failed");
  // Rounding up keeps a partly covered last pixel: 100.5 units at ratio 1.5 is 150.75, so 151
  // pixels.
  const double width = std::ceil(document.canvasSize.width() * document.pixelRatio);
  const double height = std::ceil(document.canvasSize.height() * document.pixelRatio);
  // Beyond this an image could not be allocated (or its size not held in an int).
  constexpr double kLargestSide = 32768;
  // Written as a negated conjunction so that NaN, which fails every comparison, is refused too.
  if (!(width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide)) throw OrvoStateError(failure);
  QByteArray bytes;
  {
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) throw OrvoStateError(failure);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      // Strokes stay in logical units; the scale turns them into image pixels.
      painter.scale(document.pixelRatio, document.pixelRatio);
      const OrvoFreehandCanvasPainter canvas(std::make_shared<const QList<PaintStroke>>(document.strokes),
                                             document.canvasColor, document.glossyBrush, document.canvasFrame);
      canvas.paint(painter, document.canvasSize);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A failed write may have left some bytes, so they are dropped and the check below covers both
    // failure and no output.
    if (!writer.write(image)) bytes.clear();
  }
  if (bytes.isEmpty()) throw OrvoStateError(failure);
  return bytes;
}

QCoro::Task<QByteArray> orvoTrinityPaintPng(OrvoPaintDocument document) {
  // The closure owns the document, so the worker reads its own value whatever the caller does
  // meanwhile.
  auto render = [document = std::move(document)] { return orvoRenderTrinityPaintPng(document); };
  auto rendering = orvoInBackground(std::move(render));
  QByteArray bytes = co_await std::move(rendering);
  co_return bytes;
}
