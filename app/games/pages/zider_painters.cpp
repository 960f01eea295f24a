#include "app/games/pages/zider_painters.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/games/zider_presentation.h"
#include "app/games/zider_rules.h"
#include "app/games/pages/game_blur_sprites.h"
#include "app/toolkit/orvo_fonts.h"

namespace {

constexpr QRgb kGold = 0xFFF4C95D;
constexpr QRgb kCyan = 0xFF73DBFF;
constexpr QRgb kInk = 0xFF06334A;
constexpr double kPi = std::numbers::pi;

QColor argb(QRgb value) { return QColor::fromRgba(value); }

QColor faded(QRgb value, double opacity) {
  QColor c = argb(value);
  c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
  return c;
}

QPen stroke(const QColor& color, double width, Qt::PenCapStyle cap = Qt::FlatCap) {
  QPen pen(color, width);
  pen.setCapStyle(cap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

QRectF circle(const QPointF& c, double r) { return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r); }

// An arc of the circle about `c`, angles in degrees clockwise from the positive x axis (y down).
void arc(QPainter& painter, const QPointF& c, double r, double startDeg, double sweepDeg) {
  QPainterPath path;
  path.arcMoveTo(circle(c, r), -startDeg);
  path.arcTo(circle(c, r), -startDeg, -sweepDeg);
  painter.strokePath(path, painter.pen());
}

void disc(QPainter& painter, const QPointF& c, double r, const QBrush& brush) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawEllipse(circle(c, r));
  painter.setBrush(Qt::NoBrush);
}

void ring(QPainter& painter, const QPointF& c, double r, const QPen& pen) {
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(circle(c, r));
}

// A radial gradient over `box` as the original's alignment-and-fraction form describes it: the
// centre at `alignment` (−1..1 on each axis) and the radius a fraction of the shorter side.
QRadialGradient alignedGradient(const QRectF& box, QPointF alignment, double radius) {
  const QPointF centre(box.center().x() + alignment.x() * box.width() / 2,
                       box.center().y() + alignment.y() * box.height() / 2);
  return QRadialGradient(centre, radius * std::min(box.width(), box.height()));
}

void spark(QPainter& painter, const QPointF& c, double half) {
  painter.setPen(stroke(argb(kGold), 2, Qt::RoundCap));
  painter.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
  painter.drawLine(QPointF(c.x(), c.y() - half), QPointF(c.x(), c.y() + half));
}

void glow(QPainter& painter, const QPointF& centre, const QSizeF& size, QRgb color, double sigma, bool blurred) {
  if (!blurred) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    painter.drawEllipse(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size));
    painter.setBrush(Qt::NoBrush);
    return;
  }
  gameDrawBlurSprite(painter, ZiderGlows::sprite(size, color, sigma, gameDeviceScale(painter)), centre);
}

void drawPattern(QPainter& painter, ZiderThreatPattern pattern, const QPointF& c, double r, bool highContrast) {
  painter.setPen(stroke(argb(0xDD08233E), highContrast ? 2.4 : 1.7, Qt::RoundCap));
  const double x = c.x(), y = c.y();
  switch (pattern) {
    case ZiderThreatPattern::spikes:
      for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        const QPointF d(std::cos(a), std::sin(a));
        painter.drawLine(c + d * 4, c + d * (0.58 * r));
      }
      break;
    case ZiderThreatPattern::brackets:
      arc(painter, c, 0.48 * r, 104.4, 151.2);
      arc(painter, c, 0.48 * r, -75.6, 151.2);
      break;
    case ZiderThreatPattern::crossedFrame: {
      const QRectF frame(x - 0.45 * r, y - 0.36 * r, 0.9 * r, 0.72 * r);
      painter.drawRect(frame);
      painter.drawLine(frame.topLeft(), frame.bottomRight());
      break;
    }
    case ZiderThreatPattern::soundWave: {
      const QPointF points[] = {{x - 0.5 * r, y}, {x - 0.22 * r, y - 0.3 * r}, {x, y + 0.3 * r},
                                {x + 0.24 * r, y - 0.28 * r}, {x + 0.5 * r, y}};
      painter.drawPolyline(points, 5);
      break;
    }
    case ZiderThreatPattern::fracture: {
      const QPointF points[] = {{x - 0.32 * r, y - 0.48 * r}, {x + 0.02 * r, y - 0.08 * r}, {x - 0.12 * r, y + 0.1 * r},
                                {x + 0.34 * r, y + 0.46 * r}};
      painter.drawPolyline(points, 4);
      break;
    }
  }
}

void drawHeart(QPainter& painter, double h) {
  QPainterPath path;
  path.moveTo(200, 200 + 0.72 * h);
  path.cubicTo(200 - 1.3 * h, 200, 200 - 0.72 * h, 200 - h, 200, 200 - 0.25 * h);
  path.cubicTo(200 + 0.72 * h, 200 - h, 200 + 1.3 * h, 200, 200, 200 + 0.72 * h);
  painter.fillPath(path, argb(kGold));
}

}  // namespace

QRectF ziderWorldViewport(const QSizeF& box, bool fillViewport) {
  if (!fillViewport) return QRectF(QPointF(0, 0), box);
  const double side = std::min(box.width(), box.height());
  return QRectF((box.width() - side) / 2, (box.height() - side) / 2, side, side);
}

// The glow sprites.

namespace ZiderGlows {

const Sprite& sprite(const QSizeF& size, QRgb color, double sigma, double scale) {
  // Sizes to a quarter unit keep the kinds few.
  const double w = std::round(size.width() * 4) / 4, h = std::round(size.height() * 4) / 4;
  const QString key = QStringLiteral("zider-glow/%1x%2/%3").arg(w).arg(h).arg(color, 8, 16);
  const QRectF shape(-w / 2, -h / 2, w, h);
  const GameBlurSprite& made = gameBlurSprite(key, shape, sigma, scale, [&](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(color));
    p.drawEllipse(shape);
  });
  return made;
}

int made() { return gameBlurSpritesMade(); }

}  // namespace ZiderGlows

// The static layer.

ZiderArenaPainter::ZiderArenaPainter(int chapterLevel, bool highContrast)
    : chapter_(ZiderPresentation::chapterAt(chapterLevel).firstLevel), highContrast_(highContrast) {}

bool ZiderArenaPainter::shouldRepaint(const OrvoRepaintPainter& previous) const {
  const auto* before = dynamic_cast<const ZiderArenaPainter*>(&previous);
  return !before || before->chapter_ != chapter_ || before->highContrast_ != highContrast_;
}

void ZiderArenaPainter::paint(QPainter& painter, const QSizeF& size) const {
  const ZiderChapter& chapter = ZiderPresentation::chapterAt(chapter_);
  const QRectF box(QPointF(0, 0), size);
  painter.save();
  QPainterPath clip;
  clip.addRoundedRect(box, 22, 22);
  painter.setClipPath(clip);

  QRadialGradient sky = alignedGradient(box, {0, -0.12}, 0.95);
  sky.setColorAt(0, argb(chapter.darkColor));
  sky.setColorAt(0.62, argb(0xFF071B38));
  sky.setColorAt(1, argb(0xFF020713));
  painter.fillRect(box, sky);

  const double unit = size.width() / 400;
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 24; ++i) {
    const QPointF at(((83 * i) % 376 + 12) / 400.0 * size.width(), ((47 * i) % 376 + 12) / 400.0 * size.height());
    static constexpr double opacities[] = {0.32, 0.5, 0.68};
    painter.setBrush(faded(0xFFFFFFFF, opacities[i % 3]));
    painter.drawEllipse(circle(at, (i % 2 ? 1.7 : 1.05) * unit));
  }

  QRadialGradient vignette = alignedGradient(box, {0, 0}, 0.5);
  vignette.setColorAt(0, Qt::transparent);
  vignette.setColorAt(0.56, Qt::transparent);
  vignette.setColorAt(1, argb(0x99000000));
  painter.fillRect(box, vignette);
  painter.restore();

  painter.setBrush(Qt::NoBrush);
  const double outerInset = highContrast_ ? 2 : 1;
  painter.setPen(stroke(highContrast_ ? QColor(Qt::white) : argb(kCyan), highContrast_ ? 4 : 2));
  painter.drawRoundedRect(box.adjusted(outerInset, outerInset, -outerInset, -outerInset), 22 - outerInset, 22 - outerInset);
  const double innerInset = highContrast_ ? 6 : 4;
  painter.setPen(stroke(argb(0x88F4C95D), 1));
  painter.drawRoundedRect(box.adjusted(innerInset, innerInset, -innerInset, -innerInset), 22 - innerInset, 22 - innerInset);
}

// The dynamic layer.

ZiderActionPainter::ZiderActionPainter(ZiderActionScene scene) : scene_(std::move(scene)) {
  scene_.chapterLevel = ZiderPresentation::chapterAt(scene_.chapterLevel).firstLevel;
}

double ZiderActionPainter::endEffectProgress() const {
  return scene_.endEffect ? std::clamp(scene_.endEffect->currentValue().toDouble(), 0.0, 1.0) : 0.0;
}

bool ZiderActionPainter::shouldRepaint(const OrvoRepaintPainter& previous) const {
  const auto* before = dynamic_cast<const ZiderActionPainter*>(&previous);
  if (!before) return true;
  const ZiderActionScene& a = scene_;
  const ZiderActionScene& b = before->scene_;
  return a.rules != b.rules || a.field != b.field || a.controller != b.controller || a.endEffect != b.endEffect ||
         a.chapterLevel != b.chapterLevel || a.reduceMotion != b.reduceMotion || a.highContrast != b.highContrast ||
         a.fillViewport != b.fillViewport;
}

void ZiderActionPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (!scene_.rules || !scene_.field || !scene_.controller) return;
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), size), 22, 22);
  painter.setClipPath(clip);
  const QRectF viewport = ziderWorldViewport(size, scene_.fillViewport);
  painter.translate(viewport.topLeft());
  painter.scale(viewport.width() / ZiderField::kSize, viewport.height() / ZiderField::kSize);
  const ZiderChapter& chapter = ZiderPresentation::chapterAt(scene_.chapterLevel);
  if (!scene_.reduceMotion) drawTwinkles(painter);
  drawCollisionBoundary(painter);
  drawSpheres(painter, chapter);
  drawZider(painter);
  drawFeedback(painter);
}

void ZiderActionPainter::drawTwinkles(QPainter& painter) const {
  const int revision = scene_.controller->state().revision;
  painter.save();
  painter.setOpacity(0.28 + 0.22 * std::abs(std::sin(0.22 * revision)));
  for (QPointF at : {QPointF(42, 52), QPointF(348, 72), QPointF(64, 330), QPointF(334, 344)}) {
    disc(painter, at, 2.3, Qt::white);
    painter.setPen(stroke(Qt::white, 1.2, Qt::RoundCap));
    painter.drawLine(at - QPointF(4, 0), at + QPointF(4, 0));
    painter.drawLine(at - QPointF(0, 4), at + QPointF(0, 4));
  }
  painter.restore();
}

void ZiderActionPainter::drawCollisionBoundary(QPainter& painter) const {
  const bool hc = scene_.highContrast;
  ring(painter, ZiderField::center, ZiderField::bubbleRadius + 13,
       stroke(hc ? QColor(Qt::white) : argb(0x5573DBFF), hc ? 3 : 1.5));
}

void ZiderActionPainter::drawSpheres(QPainter& painter, const ZiderChapter& chapter) const {
  const bool hc = scene_.highContrast, still = scene_.reduceMotion;
  const ZiderSphere* nearest = scene_.field->nearestActiveSphere();
  for (const ZiderSphere& sphere : scene_.field->spheres()) {
    const double r = sphere.radius;
    if (sphere.inWarning()) {
      const double p = std::clamp(sphere.warningDelay > 0 ? sphere.age / sphere.warningDelay : 1.0, 0.0, 1.0);
      const QPointF at(std::clamp(sphere.position.x(), 20.0, 380.0), std::clamp(sphere.position.y(), 20.0, 380.0));
      ring(painter, at, 14 + 8 * p + 4, stroke(Qt::white, hc ? 5 : 3));
      painter.setPen(stroke(argb(chapter.color), hc ? 3 : 2, Qt::RoundCap));
      if (p > 0) arc(painter, at, 14 + 8 * p, -90, p * 360);
      continue;
    }
    const QRgb c = sphere.deflected ? kGold : chapter.color;
    const QPointF at = sphere.position;
    const double speed = std::hypot(sphere.velocity.x(), sphere.velocity.y());
    if (sphere.deflected && !still && speed > 0.0001) {
      painter.setPen(stroke(faded(c, 0.55), 6, Qt::RoundCap));
      painter.drawLine(at, at - sphere.velocity / speed * 22);
    }
    if (still) {
      disc(painter, at, r + 7, faded(c, 0.12));
    } else {
      glow(painter, at, QSizeF(2 * (r + 7), 2 * (r + 7)), faded(c, 0.25).rgba(), 8, true);
    }
    QRadialGradient body = alignedGradient(circle(at, r), {-0.35, -0.4}, 0.5);
    body.setColorAt(0.05, Qt::white);
    body.setColorAt(0.78, argb(c));
    disc(painter, at, r, body);
    ring(painter, at, r, stroke(hc ? QColor(Qt::white) : argb(0xCCFFFFFF), hc ? 3 : 1.5));
    drawPattern(painter, chapter.pattern, at, r, hc);
    if (sphere.deflected) {
      const QPointF lead = speed > 0.0001 ? at + sphere.velocity * (0.56 * r / speed) : at;
      disc(painter, lead, std::max(0.22 * r, 2.0), argb(0xDDFFFFFF));
    } else {
      disc(painter, QPointF(at.x() - 0.3 * r, at.y() - 0.32 * r), std::max(0.16 * r, 2.0), argb(0xDDFFFFFF));
    }
    if (&sphere == nearest) {
      painter.setPen(stroke(argb(kGold), hc ? 3 : 2));
      for (double start : {0.0, 90.0, 180.0, 270.0}) arc(painter, at, r + 7, start, 36);
    }
  }
}

void ZiderActionPainter::drawZider(QPainter& painter) const {
  const ZiderPresentationState& state = scene_.controller->state();
  const bool hc = scene_.highContrast, still = scene_.reduceMotion;
  const double R = ZiderField::bubbleRadius;
  const ZiderMood mood = state.mood;
  const double s = mood == ZiderMood::worried && !still ? 2.4 * std::sin(0.9 * state.revision) : 0;
  const QPointF B(200 + s, 200);

  QPointF look(0, 0);
  if (const ZiderSphere* nearest = scene_.field->nearestActiveSphere()) {
    const QPointF d = nearest->position - ZiderField::center;
    look = d / std::max(std::hypot(d.x(), d.y()), 1.0) * 2.8;
  }
  glow(painter, QPointF(B.x(), B.y() + 0.9 * R), QSizeF(1.45 * R, 0.34 * R), 0x77000000, 10, !still);
  glow(painter, B, QSizeF(2 * (R + 25), 2 * (R + 25)), 0x2235E8FF, 22, !still);

  if (mood == ZiderMood::resting) {
    const double e = still ? 0.35 : endEffectProgress();
    const double opacity = still ? 0.5 : std::clamp((1 - e) * 0.58, 0.0, 0.58);
    ring(painter, B, R + 18 + 12 * e, stroke(faded(kCyan, opacity), 4));
  }

  QRadialGradient body = alignedGradient(circle(B, R), {-0.34, -0.4}, 0.92);
  body.setColorAt(0, argb(0xFFF5FEFF));
  body.setColorAt(0.48, argb(0xFF7AEFFF));
  body.setColorAt(1, argb(0xFF168DCB));
  disc(painter, B, R, body);
  ring(painter, B, R, stroke(Qt::white, hc ? 4 : 2));
  painter.setPen(stroke(argb(0xAAFFFFFF), 5, Qt::RoundCap));
  arc(painter, B, R - 6, 194.4, 122.4);

  const bool blinking = state.openingFrames >= 17 && state.revision % 14 > 8;
  for (double eyeX : {B.x() - 16, B.x() + 16}) {
    if (blinking) {
      painter.setPen(stroke(argb(kInk), 3));
      painter.drawLine(QPointF(eyeX - 5, 192), QPointF(eyeX + 5, 192));
      continue;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(kInk));
    painter.drawEllipse(QRectF(eyeX - 5.5, 183, 11, 16));
    painter.setBrush(Qt::NoBrush);
    disc(painter, QPointF(eyeX + look.x(), 190 + look.y()), 2.2, Qt::white);
  }

  painter.setPen(stroke(argb(kInk), 3.5, Qt::RoundCap));
  const QRectF mouth(B.x() - 17, 208 - 12.5, 34, 25);
  QPainterPath smile;
  if (mood == ZiderMood::worried || mood == ZiderMood::resting) {
    const QRectF frown = mouth.translated(0, 13);
    smile.arcMoveTo(frown, -207);
    smile.arcTo(frown, -207, -126);
  } else {
    const double start = 0.25 * 180 / kPi, sweep = (kPi - 0.5) * 180 / kPi;
    smile.arcMoveTo(mouth, -start);
    smile.arcTo(mouth, -start, -sweep);
  }
  painter.strokePath(smile, painter.pen());

  if (mood == ZiderMood::delighted) spark(painter, QPointF(B.x() + 0.68 * R, 200 - 0.55 * R), 8);
}

void ZiderActionPainter::drawFeedback(QPainter& painter) const {
  const ZiderPresentationState& state = scene_.controller->state();
  if (state.feedbackFrames <= 0) return;
  const bool hc = scene_.highContrast, still = scene_.reduceMotion;
  const double f = std::clamp(state.feedbackFrames / double(ZiderPresentationState::kFeedbackFrames), 0.0, 1.0);
  const double q = 1 - f;
  if (state.deflectionPoint) {
    const QPointF at = *state.deflectionPoint;
    ring(painter, at, 18 + 18 * q, stroke(faded(kGold, f), 3));
    if (!still) {
      for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        spark(painter, at + QPointF(std::cos(a), std::sin(a)) * (13 + 18 * q), 3.5);
      }
    }
    if (state.pointsText) {
      QFont font(QString::fromLatin1(kOrvoBodyFamily));
      font.setPixelSize(15);
      font.setWeight(QFont::Black);
      painter.setFont(font);
      painter.setPen(argb(kGold));
      const QPointF topLeft = at + QPointF(16, -24 - 12 * q);
      painter.drawText(QRectF(topLeft, QSizeF(400, 40)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                       *state.pointsText);
    }
  }
  if (state.hitPoint) {
    ring(painter, *state.hitPoint, 32 - 20 * q, stroke(faded(0xFFFF766E, f), hc ? 5 : 3));
    painter.setPen(stroke(faded(0xFFFF766E, 0.9 * f), hc ? 7 : 5));
    painter.drawRoundedRect(QRectF(3, 3, 394, 394), 20, 20);
  }
  if (state.mood == ZiderMood::victorious) {
    const double e = endEffectProgress();
    drawHeart(painter, still ? 18 : 18 + 9 * std::abs(std::sin(kPi * e)));
  }
}
