/*
 * Draws a small face and turns taps and keys into one of two wiggles. A left release inside the
 * widget starts tapWait_; when that runs out, smallJiggle plays and its finished handler calls
 * onOpen_, while a second release during the wait stops the timer and plays bigJiggle, which calls
 * nothing. Both wiggles share one animation, and each start replaces its finished handler, so only
 * the latest wiggle decides what happens at the end. paintEvent reads the animation's progress and
 * big_ to pose the figure.
 */
#include "app/files/orvo_zider_center.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStyleHints>
#include <cmath>
#include <optional>

#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_painted_text.h"

namespace orvo::files {

namespace {

// paintEvent spells out this cyan and the blue below by channel to give them a lower alpha, so a
// change of colour here must be repeated there.
constexpr QRgb kZiderCyan = 0xFF8EE7FF;
constexpr QRgb kZiderBlue = 0xFF5A8BFF;
constexpr QRgb kZiderInk = 0xFF182B52;

// The face prepared for one paint size.
struct ZiderArtwork {
  // Doubles as the cache key that artworkFor compares; every position below is relative to the top
  // left of a box of this size.
  QSizeF size;
  QPointF center;
  double radius;
  QBrush bubble;
  QPen outline;
  QBrush eye;
  QPointF leftEye, rightEye;
  QPainterPath smile;
  QPen smilePen;
  QPointF shineCenter;
  QBrush shine;

  explicit ZiderArtwork(const QSizeF& box) : size(box) {
    center = QPointF(box.width() / 2, box.height() / 2);
    // The shorter side decides: a 48 x 38 box gives a radius of 0.46 * 38 = 17.48 around (24, 19),
    // which leaves about 1.5 units above and below for the outline.
    radius = 0.46 * std::min(box.width(), box.height());
    const double cx = center.x(), cy = center.y(), r = radius;
    // Flutter-style radial gradient: centre (-0.35, -0.4) and radius 0.5 of the square around the disc.
    QRadialGradient gradient(QPointF(cx - 0.35 * r, cy - 0.4 * r), r);
    gradient.setColorAt(0, QColor(255, 255, 255, int(255 * 0.9)));
    gradient.setColorAt(0.5, QColor::fromRgba(kZiderCyan));
    gradient.setColorAt(1, QColor::fromRgba(kZiderBlue));
    bubble = QBrush(gradient);
    outline = QPen(QColor::fromRgba(0xCCFFFFFF), 1.5);
    eye = QBrush(QColor::fromRgba(kZiderInk));
    leftEye = QPointF(cx - 0.3 * r, cy - 1);
    rightEye = QPointF(cx + 0.3 * r, cy - 1);
    smile.moveTo(cx - 0.3 * r, cy + 0.2 * r);
    // A quadratic curve reaches only halfway to its control point, so the mouth's lowest point is
    // 0.35 r below the centre, not 0.5 r.
    smile.quadTo(cx, cy + 0.5 * r, cx + 0.3 * r, cy + 0.2 * r);
    smilePen = QPen(QColor::fromRgba(kZiderInk), 1.8, Qt::SolidLine, Qt::RoundCap);
    shineCenter = QPointF(cx - 0.36 * r, cy - 0.42 * r);
    shine = QBrush(QColor(255, 255, 255, int(255 * 0.7)));
  }
};

// One artwork for every face of the program, prepared again only for another size.
const ZiderArtwork& artworkFor(const QSizeF& size) {
  // Another size destroys the artwork held here, so a returned reference must not be kept across a
  // call with a different size. Alternating between two sizes would prepare the face on every
  // call.
  static std::optional<ZiderArtwork> artwork;
  if (!artwork || artwork->size != size) artwork.emplace(size);
  return *artwork;
}

QFont ziderFont(double pixelSize) {
  QFont font(QString::fromLatin1(kOrvoBodyFamily));
  // Qt refuses a pixel size of 0 or less, hence the floor of 1.
  font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  font.setWeight(QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.04);
  return font;
}

// Text scaled down to fit the box on one line.
void drawFitted(QPainter& painter, const QRectF& box, const QString& text, const QColor& color) {
  QFont font = ziderFont(11);
  const double width = QFontMetricsF(font).horizontalAdvance(text);
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  if (width > box.width() && width > 0) {
    // The box is divided by k because the painter multiplies by it again. Text 152 wide in a 76 x
    // 18 box gives k = 0.5 and a 152 x 36 rectangle, which lands on exactly 76 x 18 around the
    // box's centre.
    const double k = box.width() / width;
    painter.translate(box.center());
    painter.scale(k, k);
    painter.drawText(QRectF(-width / 2, -box.height() / 2 / k, width, box.height() / k), Qt::AlignCenter, text);
  } else {
    painter.drawText(box, Qt::AlignCenter, text);
  }
  painter.restore();
}

}  // namespace

// Paints back to front, with the shine last so that it lies over the bubble. The pen is off for
// filled shapes and the brush off for stroked ones; with a brush left on, the open smile would be
// filled. The eyes keep a radius of 2.2 whatever the box size.
void paintZiderFace(QPainter& painter, const QRectF& box) {
  const ZiderArtwork& art = artworkFor(box.size());
  painter.save();
  painter.translate(box.topLeft());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(art.bubble);
  painter.drawEllipse(art.center, art.radius, art.radius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(art.outline);
  painter.drawEllipse(art.center, art.radius, art.radius);
  painter.setPen(Qt::NoPen);
  painter.setBrush(art.eye);
  painter.drawEllipse(art.leftEye, 2.2, 2.2);
  painter.drawEllipse(art.rightEye, 2.2, 2.2);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(art.smilePen);
  painter.drawPath(art.smile);
  painter.setPen(Qt::NoPen);
  painter.setBrush(art.shine);
  painter.drawEllipse(art.shineCenter, 0.13 * art.radius, 0.13 * art.radius);
  painter.restore();
}

ZiderCenter::ZiderCenter(std::function<void()> onOpen, QWidget* parent) : QWidget(parent), onOpen_(std::move(onOpen)) {
  orvoExposePaintedTexts(this);
  setObjectName(QStringLiteral("orbs-intelligence"));
  setAccessibleName(QStringLiteral("Open Shared Files"));
  // Focus comes by Tab only; a click leaves it where it was.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_NoSystemBackground);
  // A repeating timer would start another wiggle, and so another opening, after each interval.
  tapWait_.setSingleShot(true);
  connect(&tapWait_, &QTimer::timeout, this, &ZiderCenter::smallJiggle);
}

ZiderCenter::~ZiderCenter() = default;

// Changes only the painting scale; the widget's geometry is left to its owner.
void ZiderCenter::setZoom(double zoom) {
  if (zoom == zoom_) return;
  zoom_ = zoom;
  update();
}

// The animation does not exist before the first wiggle, which reads as 0.
double ZiderCenter::progress() const { return jiggle_ ? jiggle_->currentValue().toDouble() : 0; }

QVariantAnimation* ZiderCenter::jiggle() {
  if (!jiggle_) {
    jiggle_ = new QVariantAnimation(this);
    jiggle_->setStartValue(0.0);
    jiggle_->setEndValue(1.0);
    jiggle_->setDuration(kSmallMs);
    // Connected once, at creation, so that restarting the shared animation does not pile up
    // repaint connections.
    connect(jiggle_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  return jiggle_;
}

void ZiderCenter::smallJiggle() {
  big_ = false;
  QVariantAnimation* animation = jiggle();
  // stop() does not emit finished, so an interrupted wiggle never runs its handler.
  animation->stop();
  // Opens once this wiggle has run to its end; a newer wiggle replaces the wait.
  disconnect(animation, &QVariantAnimation::finished, this, nullptr);
  // The handler removes itself first and so works for one run only. The callback comes last:
  // nothing of the widget is touched after it.
  connect(animation, &QVariantAnimation::finished, this, [this] {
    disconnect(jiggle_, &QVariantAnimation::finished, this, nullptr);
    update();
    if (onOpen_) onOpen_();
  });
  animation->start();
}

void ZiderCenter::bigJiggle() {
  big_ = true;
  QVariantAnimation* animation = jiggle();
  animation->stop();
  // This also drops the opening that a small wiggle still in progress was going to make.
  disconnect(animation, &QVariantAnimation::finished, this, nullptr);
  animation->setDuration(kBigMs);
  // Leaves the giggling state and gives the shared animation its short duration back for the next
  // small wiggle.
  connect(animation, &QVariantAnimation::finished, this, [this] {
    disconnect(jiggle_, &QVariantAnimation::finished, this, nullptr);
    big_ = false;
    jiggle_->setDuration(kSmallMs);
    update();
  });
  animation->start();
  update();
}

void ZiderCenter::mousePressEvent(QMouseEvent* event) {
  // Pressing another button while the left one is held clears the flag, so the left release that
  // follows is no tap.
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void ZiderCenter::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  pressed_ = false;
  // Dragging off the widget before letting go cancels the tap.
  if (!rect().contains(event->position().toPoint())) return;
  if (tapWait_.isActive()) {
    tapWait_.stop();
    bigJiggle();
    return;
  }
  // The opening thus comes after both waits: with a 400 ms double-click interval and a 420 ms
  // wiggle, about 820 ms after the release.
  tapWait_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void ZiderCenter::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click; its release decides.
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void ZiderCenter::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Keys have no double tap to wait for, so the wiggle starts at once.
    smallJiggle();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ZiderCenter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Applied first, so everything below is laid out in kSize units whatever the zoom.
  painter.scale(zoom_, zoom_);
  const double t = progress();
  // k is the number of half swings in a run, a the largest tilt in radians (0.16 is about 9
  // degrees, 0.08 about 4.6) and b the extra size at mid-run.
  const double k = big_ ? 8 : 5, a = big_ ? 0.16 : 0.08, b = big_ ? 0.18 : 0.08;
  const QPointF mid(kSize.width() / 2, kSize.height() / 2);
  painter.translate(mid);
  // k must stay a whole number: both sines are then 0 at t = 0 and t = 1, so a run starts and ends
  // upright at normal size. In a small wiggle, t = 0.1 gives the full 4.6 degree tilt and a growth
  // of about 1.025.
  painter.rotate(std::sin(t * M_PI * k) * a * 180 / M_PI);
  const double grow = 1 + std::sin(t * M_PI) * b;
  painter.scale(grow, grow);
  painter.translate(-mid);

  double top = 0;
  // The giggle takes the top 20 units and the disc moves down to 20..112, which just fills the
  // height.
  if (big_) {
    drawFitted(painter, QRectF(0, 0, kSize.width(), 20), QStringLiteral("hee-hee!"), QColor::fromRgba(kZiderCyan));
    top = 20;
  }
  const QRectF disc((kSize.width() - 92) / 2, top, 92, 92);
  painter.setPen(Qt::NoPen);
  // The glow: a soft ring of blue fading out beyond the disc, within the figure's own area.
  constexpr double kGlow = 51;
  QRadialGradient glow(disc.center(), kGlow);
  // Before this stop the colour is constant, so the fade runs from 40 to 51 units while the disc's
  // edge lies at 46.
  glow.setColorAt(40.0 / kGlow, QColor::fromRgba(qRgba(0x5A, 0x8B, 0xFF, int(255 * 0.25))));
  glow.setColorAt(1, QColor::fromRgba(qRgba(0x5A, 0x8B, 0xFF, 0)));
  painter.setBrush(glow);
  painter.drawEllipse(disc.center(), kGlow, kGlow);
  painter.setBrush(QColor::fromRgba(qRgba(0x8E, 0xE7, 0xFF, int(255 * 0.18))));
  painter.drawEllipse(disc);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor::fromRgba(kZiderCyan), 2));
  // Inset by half the pen's width, so the ring stays inside the 92-unit disc.
  painter.drawEllipse(disc.adjusted(1, 1, -1, -1));
  const QRectF face(disc.center().x() - 24, disc.center().y() - 30, 48, 38);
  paintZiderFace(painter, face);
  drawFitted(painter, QRectF(disc.left() + 8, face.bottom() + 2, disc.width() - 16, 18), QStringLiteral("Zider"),
             QColor(255, 255, 255, 235));
}

}  // namespace orvo::files
