/*
 * Paints a still landscape for one art kind and keeps the result as a pixmap. ScenePainter::paint
 * works from back to front: sky, sun, stars, hills, then the elements chosen by the kind's family.
 * BibleSceneArt runs it only when its picture is missing or has the wrong pixel size, and
 * otherwise just copies the pixmap to the screen. setKind drops that picture, so the next paint
 * event builds the new scene. Horizontal places are mostly fractions of the width, while the
 * elements' vertical places are mostly fixed pixels that suit kHeight.
 */
#include "app/games/living_bible/bible_scene_art.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <cmath>

#include "app/toolkit/orvo_theme_data.h"

namespace {

// The order matters: paint() uses the value as the row number in its sky table.
enum class SceneFamily { garden, water, light, other };

// A kind that matches nothing here, such as "palace" or "village", ends as other, and paint()
// looks at its name again to choose pillars.
SceneFamily familyOf(const QString& kind) {
  if (kind == QLatin1String("garden")) return SceneFamily::garden;
  if (kind == QLatin1String("storm") || kind == QLatin1String("ark") || kind == QLatin1String("rainbow")) {
    return SceneFamily::water;
  }
  if (kind == QLatin1String("heaven") || kind == QLatin1String("creation")) return SceneFamily::light;
  return SceneFamily::other;
}

// The colours are written without alpha, which QColor::fromRgb ignores anyway; transparency comes
// from the second argument alone.
QColor sceneColor(QRgb rgb, double opacity = 1.0) { return orvoWithOpacity(QColor::fromRgb(rgb), opacity); }

void paintGarden(QPainter& p, double w, double h) {
  for (const double x : {0.15 * w, 0.36 * w}) {
    p.fillRect(QRectF(x - 4, 45, 8, 95), sceneColor(0x705C38));
    // Four overlapping circles make the crown, 14 pixels apart (y 45, 59, 73, 87) and swinging
    // left and right of the trunk. The blend runs 0, 0.25, 0.5, 0.75, so the lightest green is
    // approached but not reached.
    for (int j = 0; j < 4; ++j) {
      p.setBrush(orvoLerpColor(sceneColor(0x234E3D), sceneColor(0x6C9F63), j / 4.0));
      const double cx = x + (j % 2 == 0 ? -16 : 15);
      p.drawEllipse(QPointF(cx, 45 + 14 * j), 24, 24);
    }
  }
  QPainterPath river(QPointF(0.55 * w, 100));
  river.quadTo(QPointF(0.30 * w, 130), QPointF(0.62 * w, h));
  p.strokePath(river, QPen(sceneColor(0xB9D4C7, 0.45), 16));
}

// Serves the whole water family: each of its kinds gets the hull, the cabin and three lines of
// sea, and "rainbow" adds the arcs. The pen goes back to none on both ways out, as the caller set
// it.
void paintArk(QPainter& p, double w, const QString& kind) {
  const QPointF hull[] = {{0.17 * w, 103}, {0.70 * w, 103}, {0.64 * w, 130}, {0.25 * w, 130}};
  p.setBrush(sceneColor(0xB68B51));
  p.drawPolygon(hull, 4);
  p.setBrush(sceneColor(0xD1B789));
  p.drawRoundedRect(QRectF(0.26 * w, 77, 0.34 * w, 29), 5, 5);
  const QPen sea(sceneColor(0x8FC5D2, 0.5), 2);
  for (const double y : {132.0, 140.0, 148.0}) {
    p.setPen(sea);
    p.drawLine(QPointF(0, y), QPointF(w, y));
  }
  p.setPen(Qt::NoPen);
  if (kind != QLatin1String("rainbow")) return;
  // Outermost first: orange, amber, green, light blue, purple.
  const QRgb bands[] = {0xFFAB40, 0xFFD740, 0x69F0AE, 0x40C4FF, 0xE040FB};
  const double radii[] = {70, 65, 60, 55, 50};
  p.setBrush(Qt::NoBrush);
  // All arcs share the centre (0.70w, 98). Radii fall by 5 while the pen is 4 wide, so a 1 pixel
  // gap stays between bands. drawArc counts in sixteenths of a degree, and a negative span runs
  // clockwise.
  for (int i = 0; i < 5; ++i) {
    p.setPen(QPen(sceneColor(bands[i], 0.6), 4));
    const QRectF circle(0.70 * w - radii[i], 98 - radii[i], 2 * radii[i], 2 * radii[i]);
    p.drawArc(circle, 180 * 16, -180 * 16);  // from π sweeping π, through the top
  }
  p.setPen(Qt::NoPen);
}

// The beam is drawn last and overlaps the pillar tops: for a palace it covers y 38 to 50 and the
// pillars start at 48; otherwise it covers 74 to 86 and they start at 82.
void paintPillars(QPainter& p, double w, bool palace) {
  const double top = palace ? 48 : 82;
  for (int i = 0; i < 4; ++i) p.fillRect(QRectF(0.10 * w + 0.18 * w * i, top, 18, 100), sceneColor(0xD9C095, 0.65));
  p.fillRect(QRectF(0.06 * w, palace ? 38 : 74, 0.65 * w, 12), sceneColor(0xB89F73));
}

void paintRay(QPainter& p, double w) {
  p.setPen(QPen(sceneColor(0xFFE0A0, 0.35), 2));
  p.drawLine(QPointF(0.5 * w, 40), QPointF(0.5 * w, 138));
  p.setPen(Qt::NoPen);
  p.setBrush(sceneColor(0xFFE0A0, 0.14));
  p.drawEllipse(QPointF(0.5 * w, 125), 11, 70);
}

}  // namespace

void ScenePainter::paint(QPainter& p, const QSizeF& size) const {
  const double w = size.width();
  const double h = size.height();
  const SceneFamily family = familyOf(kind_);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);

  // Top and bottom sky colour per family, in the order of SceneFamily; a new family needs its row
  // at the same place.
  static const QRgb skies[4][2] = {
      {0x173F3A, 0x5C9B71}, {0x14294B, 0x557B90}, {0x141735, 0x4C4166}, {0x243B59, 0xA88E69}};
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, sceneColor(skies[int(family)][0]));
  sky.setColorAt(1, sceneColor(skies[int(family)][1]));
  p.fillRect(QRectF(0, 0, w, h), sky);

  const bool light = family == SceneFamily::light;
  p.setBrush(sceneColor(0xFFDE9C, 0.9));
  const double sun = light ? 22 : 18;
  p.drawEllipse(QPointF(0.72 * w, 0.30 * h), sun, sun);

  p.setBrush(QColor(255, 255, 255, int(std::lround((light ? 0.70 : 0.18) * 255))));
  // The remainders scatter the stars without random numbers, so a repaint puts them in the same
  // places. For i = 0 the star is at 19/101 of the width and 11/100 of the height; no star lies
  // lower than 0.70h.
  for (int i = 0; i < 28; ++i) {
    const double x = ((47 * i + 19) % 101) / 101.0 * w;
    const double y = ((23 * i + 11) % 71) / 100.0 * h;
    const double r = i % 3 == 0 ? 1.6 : 0.8;
    p.drawEllipse(QPointF(x, y), r, r);
  }

  // The ridge is a sine wave between 0.67h and 0.81h, sampled every 8 pixels and closed along the
  // bottom edge. It is filled after the stars, so it covers those that lie behind it.
  QPainterPath hills(QPointF(0, 0.76 * h));
  for (double x = 0; x <= w; x += 8) hills.lineTo(x, (0.74 + 0.07 * std::sin(x / 52)) * h);
  hills.lineTo(w, h);
  hills.lineTo(0, h);
  hills.closeSubpath();
  p.fillPath(hills, sceneColor(0x122C31, 0.85));

  switch (family) {
    case SceneFamily::garden: paintGarden(p, w, h); break;
    case SceneFamily::water: paintArk(p, w, kind_); break;
    case SceneFamily::light: paintRay(p, w); break;
    case SceneFamily::other:
      if (kind_ == QLatin1String("palace") || kind_ == QLatin1String("village")) {
        paintPillars(p, w, kind_ == QLatin1String("palace"));
      }
      break;
  }
  p.restore();
}

// The kind has been moved into painter_, so the accessible name must read it from there and not
// from the parameter.
BibleSceneArt::BibleSceneArt(QString kind, QWidget* parent) : QWidget(parent), painter_(std::move(kind)) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Illustration of ") + painter_.kind());
}

// The same kind again keeps the finished picture. For a new one, the null pixmap is what makes
// paintEvent draw again, since the size may not have changed.
void BibleSceneArt::setKind(const QString& kind) {
  ScenePainter next(kind);
  if (!next.shouldRepaint(painter_)) return;
  painter_ = next;
  picture_ = QPixmap();
  setAccessibleName(QStringLiteral("Illustration of ") + kind);
  update();
}

void BibleSceneArt::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // The cache is compared in device pixels, so a changed screen scale rebuilds it as a resize
  // does: 320 by 156 at a scale of 1.5 needs 480 by 234.
  const QSize pixels = (QSizeF(size()) * dpr).toSize();
  if (picture_.isNull() || picture_.size() != pixels) {
    picture_ = QPixmap(pixels);
    picture_.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, and the corners outside the rounded clip are not
    // painted, so they must be cleared first.
    picture_.fill(Qt::transparent);
    QPainter art(&picture_);
    art.setRenderHint(QPainter::Antialiasing);
    art.setClipPath(OrvoCornerRadii::all(kRadius).path(QRectF(rect())));
    painter_.paint(art, QSizeF(size()));
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}
