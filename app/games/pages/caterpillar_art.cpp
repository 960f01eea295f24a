/*
 * Paints the caterpillar's garden in two layouts, plus the butterflies that drift around its edge.
 * Both garden painters work in the same order: fill, cached grid, clip to the rounded outline,
 * scene, then frame. They differ in cell shape: one centres square cells inside a margin, the
 * other stretches the cells over its whole size. An optional flight value from 0 to 1 replaces the
 * body with the winged departure and sends the butterflies to the head and then off the top.
 */
#include "app/games/pages/caterpillar_art.h"

#include <QtCore/QEasingCurve>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr QRgb kBackdrop = 0xFF071A20;
constexpr QRgb kDominionFill = 0xFF0D2930;
constexpr QRgb kDominionGrid = 0x146FC4A9;
constexpr QRgb kDominionFrame = 0x888FC6A8;
constexpr QRgb kWindowedFill = 0xFF10254B;
constexpr QRgb kWindowedFrame = 0xFFF4C95D;
constexpr QRgb kLeafGlow = 0x24FFB568;
constexpr QRgb kLeafRing = 0xFFFFCF83;
constexpr QRgb kLeafFill = 0xFF9ADC82;
constexpr QRgb kLeafEdge = 0xFFD8EF9B;
constexpr QRgb kLeafVein = 0xFF537F39;
constexpr QRgb kCaterpillarGold = 0xFFFFDC83;
constexpr QRgb kSegment = 0xFF72C99C;
constexpr QRgb kEye = 0xFF08231A;
constexpr QRgb kWingStops[] = {0x186FDCDA, 0x29AED5FF, 0x12D2B9FF};
constexpr QRgb kWingEdge = 0xAAA7E9EF;
constexpr QRgb kWingVein = 0x779FE1E4;
constexpr QRgb kAmbientWings[] = {0xFF93BBF3, 0xFFE8BC7A, 0xFFBC9BDA};
constexpr QRgb kAmbientBody = 0xFFEFDFB5;
constexpr double kCaterpillarPi = std::numbers::pi;

// The constants carry alpha in their top byte, and fromRgba keeps it; building a QColor straight
// from a QRgb would make the glow, grid and wings opaque.
QColor rgba(QRgb value) { return QColor::fromRgba(value); }

// Scales the alpha the colour already has, so an opaque colour at 0.3 ends with alpha 0.3 and one
// at half alpha with 0.15.
QColor withOpacity(QRgb value, double opacity) {
  QColor color = rgba(value);
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

QPen caterpillarStroke(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// The y axis points down the screen, so up is negative.
QPointF headingVector(CaterpillarDirection direction) {
  switch (direction) {
    case CaterpillarDirection::up: return {0, -1};
    case CaterpillarDirection::down: return {0, 1};
    case CaterpillarDirection::left: return {-1, 0};
    case CaterpillarDirection::right: return {1, 0};
  }
  return {1, 0};
}

// floor rounds towards minus infinity, so negative input also wraps into 0 to 1: frac(-0.25) is
// 0.75.
double frac(double z) { return z - std::floor(z); }

QEasingCurve bezierCurve(QPointF first, QPointF second) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(first, second, QPointF(1, 1));
  return curve;
}

// Cell centres of a garden whose top-left corner is `origin` and whose cells are w x h.
CaterpillarCellCenter centersIn(QPointF origin, double w, double h) {
  // The captures are copies, so the returned function stays valid after the arguments are gone.
  // With an origin of 0 and cells 10 wide, column 2 has its centre at 25.
  return [origin, w, h](const CaterpillarCell& cell) {
    return QPointF(origin.x() + (cell.column + 0.5) * w, origin.y() + (cell.row + 0.5) * h);
  };
}

// The body drawn into an offscreen image bounded by `garden` and composed at `opacity`, so the
// overlapping segments fade as one shape.
void paintFadedBody(QPainter& painter, const CaterpillarRules& rules, const CaterpillarCellCenter& center,
                    const QRectF& garden, double w, double h, double opacity) {
  const QTransform world = painter.worldTransform();
  // The layer spans only the garden's mapped bounds, so any part of the body beyond the garden is
  // cut off here.
  const QRect device = world.mapRect(garden).toAlignedRect();
  if (device.isEmpty()) return;
  QImage layer(device.size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter inner(&layer);
    inner.setRenderHint(QPainter::Antialiasing);
    // Qt applies the left factor first: points go through the world transform, then shift so the
    // layer's corner lands on 0,0. Swapping the factors would scale the shift too.
    inner.setTransform(world * QTransform::fromTranslate(-device.left(), -device.top()));
    CaterpillarArt::paintBody(inner, rules, center, w, h);
  }
  painter.save();
  // The layer already includes the world transform, so drawing it under that transform would apply
  // it twice.
  painter.resetTransform();
  // Multiplying keeps an opacity the caller has already set on the painter.
  painter.setOpacity(painter.opacity() * opacity);
  painter.drawImage(device.topLeft(), layer);
  painter.restore();
}

// Draws only the inner lines, so 12 columns give 11 verticals; the outer edge is left to the frame
// that the painters stroke last.
QPainterPath gridPath(const QRectF& area, double cellWidth, double cellHeight, int columns, int rows) {
  QPainterPath grid;
  for (int k = 1; k < columns; ++k) {
    const double x = area.left() + k * cellWidth;
    grid.moveTo(x, area.top());
    grid.lineTo(x, area.bottom());
  }
  for (int k = 1; k < rows; ++k) {
    const double y = area.top() + k * cellHeight;
    grid.moveTo(area.left(), y);
    grid.lineTo(area.right(), y);
  }
  return grid;
}

// The grid is stroked once per geometry and kept: every step of a round redraws the garden, and
// stroking hundreds of thin antialiased lines costs far more than blitting them.
void paintGrid(QPainter& painter, const QRectF& area, double cellWidth, double cellHeight, int columns, int rows,
               const QPen& pen) {
  struct Kept {
    QString key;
    QImage image;
    QPoint at;
  };
  static Kept kept[2];  // the windowed and the full-screen garden may both be on screen
  const QTransform world = painter.worldTransform();
  // The extra unit on each side leaves room for the antialiased line ends at the border.
  const QRect device = world.mapRect(area).toAlignedRect().adjusted(-1, -1, 1, 1);
  if (device.isEmpty()) return;
  // Everything that changes the picture has to be in the key, or an old grid would be shown after
  // a resize or move. Numbers are compared as printed, to six significant digits.
  const QString key = QString::asprintf("%g %g %g %g %g %g|%g %g %g %g|%g %g %d %d|%x %g", world.m11(), world.m12(),
                                        world.m21(), world.m22(), world.dx(), world.dy(), area.x(), area.y(),
                                        area.width(), area.height(), cellWidth, cellHeight, columns, rows,
                                        pen.color().rgba(), pen.widthF());
  Kept* entry = kept[0].key == key ? &kept[0] : kept[1].key == key ? &kept[1] : nullptr;
  if (!entry) {
    // Slot 0 holds the newer image, so the swap moves it to slot 1 and brings the older one
    // forward to be overwritten. Two gardens painted in turn therefore both keep hitting their
    // images, while a third geometry evicts the one stored earlier.
    std::swap(kept[0], kept[1]);
    entry = &kept[0];
    entry->key = key;
    entry->at = device.topLeft();
    entry->image = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
    entry->image.fill(Qt::transparent);
    QPainter grid(&entry->image);
    grid.setRenderHint(QPainter::Antialiasing);
    grid.setTransform(world * QTransform::fromTranslate(-device.left(), -device.top()));
    grid.strokePath(gridPath(area, cellWidth, cellHeight, columns, rows), pen);
  }
  painter.save();
  painter.resetTransform();
  painter.drawImage(entry->at, entry->image);
  painter.restore();
}

// Body or departure, then the leaf over them.
void paintScene(QPainter& painter, const CaterpillarRules& rules, const CaterpillarCellCenter& center,
                const QRectF& garden, double w, double h, std::optional<double> flight) {
  // This tests whether a flight exists, not its value, so a flight at 0 already takes the
  // departure path.
  if (flight) {
    CaterpillarArt::paintDeparture(painter, rules, center, garden, w, h, *flight);
  } else {
    CaterpillarArt::paintBody(painter, rules, center, w, h);
  }
  if (rules.food) CaterpillarArt::paintFood(painter, center(*rules.food), std::min(w, h));
}

}  // namespace

// Picks the cell counts so that cells are about 10 units wide after a margin of 24 on each side. A
// width of 1000 gives 952 / 10, so 95 columns; a width of 100 gives 5, raised to 12.
CaterpillarGridDimensions CaterpillarGridDimensions::forViewport(const QSizeF& viewport) {
  auto fit = [](double length, int low, int high) {
    const double cells = std::floor((length - 48) / 10);
    // Infinity takes the upper limit; NaN fails the comparison and takes the lower one. Converting
    // either to int would be undefined.
    if (!std::isfinite(cells)) return cells > 0 ? high : low;
    // Clamping before the conversion keeps a huge length from overflowing int.
    return int(std::clamp(cells, double(low), double(high)));
  };
  return {fit(viewport.width(), 12, 256), fit(viewport.height(), 12, 192)};
}

// Finds the largest square cell that fits both ways inside the margins and centres the result. A
// canvas of 848 x 448 with 20 x 20 cells allows 40 across but only 20 down, so the garden is 400 x
// 400 at 224,24.
QRectF CaterpillarGridDimensions::gardenRect(const QSizeF& canvas, int columns, int rows) {
  if (columns < 1 || rows < 1) return {};
  double cell = std::min((canvas.width() - 48) / columns, (canvas.height() - 48) / rows);
  // Written as a negation so that NaN is caught along with zero and negative sizes; the garden
  // then has no area, which callers must test for.
  if (!(cell > 0)) cell = 0;
  const double w = cell * columns, h = cell * rows;
  return {(canvas.width() - w) / 2, (canvas.height() - h) / 2, w, h};
}

// Starts slowly and speeds up. The curve is built on the first call and reused; clamping holds
// times outside the range at the end values.
double CaterpillarArt::easeInCubic(double t) {
  static const QEasingCurve curve = bezierCurve({0.55, 0.055}, {0.675, 0.19});
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

// Starts fast and settles gently into its end value, the counterpart used for approaching a
// target.
double CaterpillarArt::easeOutCubic(double t) {
  static const QEasingCurve curve = bezierCurve({0.215, 0.61}, {0.355, 1.0});
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

void CaterpillarArt::paintFood(QPainter& painter, const QPointF& p, double s) {
  // The lower limits keep the leaf visible in small cells. At a cell size of 10 the ring would
  // have radius 6.5 but gets 13, so it reaches over the neighbouring cells.
  const double a = std::max(0.65 * s, 13.0);
  const double x = std::max(0.48 * s, 8.0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgba(kLeafGlow));
  painter.drawEllipse(p, a + 4, a + 4);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(caterpillarStroke(rgba(kLeafRing), 2.0));
  painter.drawEllipse(p, a, a);

  painter.translate(p);
  // The outline runs from the stem at the lower left to the tip at the upper right and back, so
  // the vein can follow the diagonal between them.
  QPainterPath leaf(QPointF(-0.8 * x, 0.8 * x));
  leaf.cubicTo(QPointF(-1.2 * x, -0.45 * x), QPointF(0.1 * x, -x), QPointF(0.85 * x, -0.85 * x));
  leaf.cubicTo(QPointF(x, 0.1 * x), QPointF(0.45 * x, 1.2 * x), QPointF(-0.8 * x, 0.8 * x));
  leaf.closeSubpath();
  painter.fillPath(leaf, rgba(kLeafFill));
  painter.strokePath(leaf, caterpillarStroke(rgba(kLeafEdge), 1.0));
  painter.setPen(caterpillarStroke(rgba(kLeafVein), 1.2));
  painter.drawLine(QPointF(-0.65 * x, 0.65 * x), QPointF(0.55 * x, -0.55 * x));

  painter.setPen(caterpillarStroke(rgba(kLeafRing), 1.5));
  for (const QPointF ray : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)}) {
    painter.drawLine(ray * (a + 5), ray * (a + 10));
  }
  painter.restore();
}

// Draws wings first, then segments from tail to head, then eyes, so the gold head lies over the
// segment behind it and the wings stay underneath.
void CaterpillarArt::paintBody(QPainter& painter, const CaterpillarRules& rules, const CaterpillarCellCenter& center,
                               double w, double h) {
  if (rules.body.isEmpty()) return;
  const double c = std::min(w, h);
  const int s = rules.growthStage();
  const QPointF heading = headingVector(rules.heading);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (rules.wingProgress() > 0) {
    // The wings sit on the segment behind the head; a body of one segment has only the head to
    // carry them.
    const CaterpillarCell& anchor = rules.body.size() > 1 ? rules.body[1] : rules.body[0];
    paintWings(painter, center(anchor), heading, c, s, rules.wingProgress());
  }
  painter.setPen(Qt::NoPen);
  // Growth widens the body across its direction of travel, not along it: stage 1 is 0.9 cells
  // thick and stage 2 is 1.9.
  const double thick = s - 0.1, radius = 0.35 * c;
  const QColor green = rgba(kSegment), gold = rgba(kCaterpillarGold);
  for (qsizetype i = rules.body.size() - 1; i >= 0; --i) {
    const CaterpillarCell& cell = rules.body[i];
    // The head follows the heading. Any other segment lies horizontally when the next one towards
    // the head is in another column, so a corner segment points the way the body leaves it.
    const bool horizontal = i == 0 ? heading.x() != 0 : rules.body[i - 1].column != cell.column;
    const QPointF at = center(cell);
    const double across = horizontal ? 0.9 * w : thick * w;
    const double down = horizontal ? thick * h : 0.9 * h;
    painter.setBrush(i == 0 ? gold : green);
    painter.drawRoundedRect(QRectF(at.x() - across / 2, at.y() - down / 2, across, down), radius, radius);
  }
  const QPointF head = center(rules.body[0]);
  // A quarter turn of the heading, so one formula places the eyes for all four directions. At
  // stage 2 with cells of 10 they sit 1.7 ahead of the centre and 3.6 to either side.
  const QPointF perpendicular(-heading.y(), heading.x());
  const double eye = std::max(0.075 * c, 0.6);
  painter.setBrush(rgba(kEye));
  for (double side : {-1.0, 1.0}) {
    painter.drawEllipse(head + heading * (0.17 * c) + perpendicular * (side * 0.18 * s * c), eye, eye);
  }
  painter.restore();
}

void CaterpillarArt::paintWings(QPainter& painter, const QPointF& anchor, const QPointF& facing, double c,
                                double k, double q, double flap) {
  // S is the reach to each side and R the length along the body. With c 10, k 2 and q 0.5, S is 30
  // and R is 20.
  const double S = (0.5 * k + 4 * q) * c;
  const double R = (3 * q + 0.5) * c;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(anchor);
  // Turns the local x axis to the facing direction; facing up gives -90 degrees.
  painter.rotate(std::atan2(facing.y(), facing.x()) * 180 / kCaterpillarPi);
  // The scale comes after the rotation, so it squeezes the wings towards the body's axis whichever
  // way they face.
  painter.scale(1, flap);
  QLinearGradient fill(QPointF(-1.4 * R, 0), QPointF(1.3 * R, 0));
  fill.setColorAt(0, rgba(kWingStops[0]));
  fill.setColorAt(0.5, rgba(kWingStops[1]));
  fill.setColorAt(1, rgba(kWingStops[2]));
  const QPen edge = caterpillarStroke(rgba(kWingEdge), std::max(0.1 * c, 1.0));
  const QPen vein = caterpillarStroke(rgba(kWingVein), std::max(0.06 * c, 0.7));
  // The sign mirrors one outline into the left and right wings, each rooted slightly off the axis.
  for (double sigma : {-1.0, 1.0}) {
    const double Y = sigma * S;
    const QPointF r(0, 0.3 * sigma * c);
    QPainterPath wing(r);
    wing.cubicTo(QPointF(1.3 * R, 0.35 * Y), QPointF(R, 1.2 * Y), QPointF(-0.25 * R, Y));
    wing.cubicTo(QPointF(-0.7 * R, 0.9 * Y), QPointF(-0.1 * R, 0.5 * Y), QPointF(-0.2 * R, 0.4 * Y));
    wing.cubicTo(QPointF(-1.3 * R, 0.95 * Y), QPointF(-1.4 * R, 0.1 * Y), r);
    wing.closeSubpath();
    painter.fillPath(wing, fill);
    painter.strokePath(wing, edge);
    QPainterPath veins(r);
    veins.quadTo(QPointF(0.25 * R, 0.55 * Y), QPointF(0.1 * R, 0.86 * Y));
    veins.moveTo(r);
    veins.quadTo(QPointF(-0.6 * R, 0.2 * Y), QPointF(-0.9 * R, 0.38 * Y));
    painter.strokePath(veins, vein);
  }
  painter.restore();
}

// The old body fades during the first 0.15 of the flight while the winged one is already drawn
// over it. After 0.18 that one rises, and at 1 nothing is painted.
void CaterpillarArt::paintDeparture(QPainter& painter, const CaterpillarRules& rules, const CaterpillarCellCenter& center,
                                    const QRectF& garden, double w, double h, double t) {
  if (rules.body.isEmpty() || t >= 1.0) return;
  const double c = std::min(w, h);
  const double fade = std::clamp(1 - t / 0.15, 0.0, 1.0);
  if (fade > 0) paintFadedBody(painter, rules, center, garden, w, h, fade);

  const double e = easeInCubic(std::clamp((t - 0.18) / 0.82, 0.0, 1.0));
  const QPointF head = center(rules.body[0]);
  // While rising, the body drifts sideways to the middle of the garden. The climb is the garden's
  // height plus 24 cells, so even a start in the bottom row ends well above the top edge.
  const QPointF at(head.x() + (garden.center().x() - head.x()) * e, head.y() - (garden.height() + 24 * c) * e);
  const double s = rules.growthStage();
  // Beats 16 times over the flight between 0.18 and 1; at t = 1/32 the cosine is 0 and 0.18
  // remains, so the wings never flatten to a line.
  const double flap = std::abs(std::cos(16 * kCaterpillarPi * t)) * 0.82 + 0.18;
  // The lower limits give a caterpillar that has grown little or no wing a visible pair for its
  // flight.
  paintWings(painter, at, QPointF(0, -1), c, std::max(s, 1.5), std::max(rules.wingProgress(), 0.3), flap);
  const double L = (std::min(s, 3.0) * 0.3 + 0.6) * c;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgba(kCaterpillarGold));
  painter.drawRoundedRect(QRectF(at.x() - L / 2, at.y() - 1.25 * c, L, 2.5 * c), L / 2, L / 2);
  const double eye = std::max(0.09 * c, 0.7);
  painter.setBrush(rgba(kEye));
  for (double side : {-1.0, 1.0}) painter.drawEllipse(QPointF(at.x() + side * 0.22 * L, at.y() - 0.7 * c), eye, eye);
  painter.restore();
}

void CaterpillarDominionPainter::paint(QPainter& painter, const QSizeF& size) const {
  // The backdrop comes before the checks, so the canvas is covered even with no rules or no room
  // for a garden.
  painter.fillRect(QRectF(QPointF(), size), rgba(kBackdrop));
  if (!rules_) return;
  const QRectF garden = CaterpillarGridDimensions::gardenRect(size, rules_->columns(), rules_->rows());
  if (garden.width() <= 0 || garden.height() <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  outline.addRoundedRect(garden, 5, 5);
  painter.fillPath(outline, rgba(kDominionFill));
  const double a = garden.width() / rules_->columns();
  paintGrid(painter, garden, a, a, rules_->columns(), rules_->rows(), QPen(rgba(kDominionGrid), 0.6));
  painter.setClipPath(outline);
  paintScene(painter, *rules_, centersIn(garden.topLeft(), a, a), garden, a, a, flight_);
  // Half of the frame's stroke falls outside the outline, so the clip has to be off before it is
  // drawn.
  painter.setClipping(false);
  painter.strokePath(outline, QPen(rgba(kDominionFrame), 1.0));
  painter.restore();
}

// Cells stretch to fill the size and need not be square: 480 x 240 with 24 columns and 24 rows
// gives cells of 20 x 10.
void CaterpillarGardenPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (!rules_ || size.isEmpty()) return;
  const QRectF whole(QPointF(), size);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  outline.addRoundedRect(whole, 14, 14);
  painter.fillPath(outline, rgba(kWindowedFill));
  const double a = size.width() / rules_->columns(), b = size.height() / rules_->rows();
  paintGrid(painter, whole, a, b, rules_->columns(), rules_->rows(), QPen(withOpacity(0xFFFFFFFF, 0.045), 1.0));
  painter.setClipPath(outline);
  paintScene(painter, *rules_, centersIn(QPointF(), a, b), whole, a, b, flight_);
  painter.setClipping(false);
  QPainterPath frame;
  // The inset is half the stroke width, which keeps the whole frame inside the canvas.
  frame.addRoundedRect(whole.adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
  painter.strokePath(frame, QPen(withOpacity(kWindowedFrame, 0.3), 1.5));
  painter.restore();
}

bool CaterpillarButterflyPainter::shouldRepaint(const OrvoRepaintPainter& previous) const {
  // The cast gives null for another kind of painter, which has nothing comparable and so forces a
  // repaint.
  const auto* before = dynamic_cast<const CaterpillarButterflyPainter*>(&previous);
  return !before || before->rules_ != rules_ || before->ambient_ != ambient_ || before->flight_ != flight_;
}

QList<QPointF> CaterpillarButterflyPainter::centers(const QSizeF& size) const {
  const double W = size.width(), H = size.height();
  const double w = std::max(W - 48, 0.0), h = std::max(H - 48, 0.0);
  const double v = ambient_;
  // Butterflies slide along the four edges, some forwards and some backwards. frac gives the same
  // places for v = 0 and v = 1, so the drift loops without a jump. With W 448 and v 0, the first
  // is at 24 + 400 * 0.12 = 72. The list must hold at least kCount points.
  QList<QPointF> edge = {
      {24 + w * frac(0.12 + v), 12},     {24 + w * frac(0.55 + 1 - v), H - 12}, {12, 24 + h * frac(0.28 + v)},
      {W - 12, 24 + h * frac(0.72 + 1 - v)}, {24 + w * frac(1 - v + 0.9), 12},     {24 + w * frac(v + 0.42), H - 12},
  };
  if (!flight_) return edge;
  const double t = *flight_;
  QPointF target(W / 2, H / 2);
  if (rules_ && !rules_->body.isEmpty()) {
    // Uses the square-cell layout of CaterpillarDominionPainter, so the butterflies meet the head
    // where that painter draws it on a canvas of the same size.
    const QRectF garden = CaterpillarGridDimensions::gardenRect(size, rules_->columns(), rules_->rows());
    const double a = rules_->columns() > 0 ? garden.width() / rules_->columns() : 0;
    target = centersIn(garden.topLeft(), a, a)(rules_->body[0]);
  }
  const double r = std::min(0.12 * std::min(w, h), 44.0);
  for (int i = 0; i < kCount; ++i) {
    // Each butterfly starts 0.025 later than the one before, yet all finish at t = 1. Number 4
    // starts at 0.1 and at t = 0.55 is halfway, 0.45 / 0.9.
    const double p = std::clamp((t - 0.025 * i) / (1 - 0.025 * i), 0.0, 1.0);
    const double theta = 4 * kCaterpillarPi * p + i * kCaterpillarPi / 3;
    const QPointF toward = edge[i] + (target - edge[i]) * CaterpillarArt::easeOutCubic(std::clamp(p / 0.35, 0.0, 1.0));
    // The orbit has no radius at either end of the flight, so a butterfly leaves its edge position
    // smoothly and circles widest halfway.
    const double orbit = r * std::sin(kCaterpillarPi * p);
    // The climb starts at 0.3, just before the approach ends at 0.35, so the two movements blend.
    const double rise = (H + 160) * CaterpillarArt::easeInCubic(std::clamp((p - 0.3) / 0.7, 0.0, 1.0));
    edge[i] = toward + QPointF(orbit * std::cos(theta), orbit * std::sin(theta) - rise);
  }
  return edge;
}

void CaterpillarButterflyPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (flight_ && *flight_ >= 1.0) return;
  const double t = flight_.value_or(0);
  const QList<QPointF> points = centers(size);
  painter.save();
  painter.setClipRect(QRectF(QPointF(), size));
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < kCount; ++i) {
    double turn = i % 2 == 0 ? 0.25 : -0.35;
    if (flight_) turn += 0.45 * std::sin(4 * kCaterpillarPi * t + i);
    // A full ambient cycle is 18 whole beats, so the wingbeat also loops without a jump; 1.3 * i
    // keeps the butterflies out of step.
    const double u = std::abs(std::sin(1.3 * i + 18 * kCaterpillarPi * (ambient_ + 0.5 * t)));
    const double e = 3.5 + 1.8 * u;
    painter.save();
    painter.translate(points[i]);
    painter.rotate(turn * 180 / kCaterpillarPi);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(kAmbientWings[i % 3], flight_ ? 0.55 : 0.85));
    // Only the upper wings' width and spacing follow the beat, from about 5.8 to 8.7 wide; their
    // height stays 9.
    const double wide = e * 1.65;
    painter.drawEllipse(QRectF(-0.7 * e - wide / 2, -6.5, wide, 9));
    painter.drawEllipse(QRectF(0.7 * e - wide / 2, -6.5, wide, 9));
    painter.drawEllipse(QRectF(QPointF(-5, 1), QPointF(-1, 6)));
    painter.drawEllipse(QRectF(QPointF(1, 1), QPointF(5, 6)));
    painter.setPen(caterpillarStroke(rgba(kAmbientBody), 1.3));
    painter.drawLine(QPointF(0, -4), QPointF(0, 5));
    painter.restore();
  }
  painter.restore();
}
