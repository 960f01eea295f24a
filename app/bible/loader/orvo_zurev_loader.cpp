/*
 * Draws a rotating 3D mesh, or a flat glyph while there is none, in a fixed square widget. Changes
 * in the mesh source, the settings, the scope above, visibility or the parent lead to syncTurn,
 * the one place that starts, pauses or resumes the turn. An animation tick only asks for a
 * repaint; paintEvent then reads the current angle and has the painter rotate, sort, shade and
 * project the triangles afresh. The frame buffers are shared by the loaders of a thread, so their
 * contents last only until the next frame.
 */
#include "app/bible/loader/orvo_zurev_loader.h"

#include <QtCore/QEvent>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

constexpr double kTabletWidth = 760;
constexpr double kModelSpan = 120;    // model units across the box at depth 0
constexpr double kEyeDistance = 240;  // the projection's centre, in front of the model
// Compared with the length of a cross product of two edges, which is twice the triangle's area in
// square model units.
constexpr double kDegenerateNormal = 0.00001;

// Per-frame scratch, kept between frames so painting allocates nothing once warm.
struct FrameScratch {
  std::vector<double> x, y, z;
  std::vector<std::pair<double, int>> order;  // depth sum, triangle
  std::vector<ZurevFrameTriangle> triangles;
};

// One instance per thread, so no lock is needed. paint hands the triangles member to project as
// its output while project works in the other members, so the two uses do not collide.
FrameScratch& scratch() {
  static thread_local FrameScratch s;
  return s;
}

}  // namespace

void ZurevPainter::project(const QSizeF& size, std::vector<ZurevFrameTriangle>& out) const {
  // Cleared before the mesh check, so a null mesh gives an empty frame and not the triangles of
  // the previous one.
  out.clear();
  if (!mesh) return;
  const std::vector<ZurevVertex>& vertices = mesh->vertices();
  const std::size_t count = vertices.size();
  const int triangles = static_cast<int>(count / 3);
  FrameScratch& s = scratch();
  s.x.resize(count);
  s.y.resize(count);
  s.z.resize(count);
  const double cosA = std::cos(angle);
  const double sinA = std::sin(angle);
  for (std::size_t i = 0; i < count; ++i) {
    const ZurevVertex& v = vertices[i];
    // Larger z is nearer the eye. At a quarter turn the point (1, 0, 0) goes to z = -1, away from
    // the viewer, and y stays as it was.
    s.x[i] = v.x * cosA + v.z * sinA;
    s.y[i] = v.y;
    s.z[i] = -v.x * sinA + v.z * cosA;
  }
  s.order.resize(static_cast<std::size_t>(triangles));
  for (int t = 0; t < triangles; ++t) {
    const std::size_t i = static_cast<std::size_t>(t) * 3;
    // The sum orders triangles just as their mean depth would, without a division.
    s.order[static_cast<std::size_t>(t)] = {s.z[i] + s.z[i + 1] + s.z[i + 2], t};
  }
  // Farthest first, so nearer triangles cover them.
  std::sort(s.order.begin(), s.order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  const double w = size.width();
  const double h = size.height();
  // The eye distance is multiplied in here and divided out per corner below. A 48 by 48 box gives
  // 48 / 120 * 240 = 96, so k is 96 / 240 = 0.4 pixels per unit at depth 0 and 96 / 180 = 0.53 at
  // depth 60.
  const double scale = std::min(w, h) / kModelSpan * kEyeDistance;
  const double red = color.redF() * 255;
  const double green = color.greenF() * 255;
  const double blue = color.blueF() * 255;
  const int alpha = color.alpha();
  out.reserve(s.order.size());
  for (const auto& entry : s.order) {
    const std::size_t i = static_cast<std::size_t>(entry.second) * 3;
    const double ux = s.x[i + 1] - s.x[i], uy = s.y[i + 1] - s.y[i], uz = s.z[i + 1] - s.z[i];
    const double vx = s.x[i + 2] - s.x[i], vy = s.y[i + 2] - s.y[i], vz = s.z[i + 2] - s.z[i];
    const double nx = uy * vz - uz * vy;
    const double ny = uz * vx - ux * vz;
    const double nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Also keeps the division by length below away from zero.
    if (length < kDegenerateNormal) continue;
    // A corner at or behind the eye would divide by zero or turn the projection inside out.
    if (s.z[i] >= kEyeDistance || s.z[i + 1] >= kEyeDistance || s.z[i + 2] >= kEyeDistance) continue;
    // Both faces are lit alike, so nothing needs culling.
    const double facing = std::abs((-0.3 * nx + 0.4 * ny + 0.85 * nz) / length);
    // A face edge-on to the light keeps 0.52 of the colour and one square to it gets about 0.99,
    // so a red of 200 runs from 104 to 199.
    const double light = std::clamp(0.52 + 0.48 * facing, 0.0, 1.0);
    ZurevFrameTriangle& triangle = out.emplace_back();
    triangle.fill = QColor(static_cast<int>(std::lround(red * light)), static_cast<int>(std::lround(green * light)),
                           static_cast<int>(std::lround(blue * light)), alpha);
    for (int c = 0; c < 3; ++c) {
      const double k = scale / (kEyeDistance - s.z[i + c]);
      // Model y points up and widget y points down, hence the minus.
      triangle.corners[c] = QPointF(w / 2 + s.x[i + c] * k, h / 2 - s.y[i + c] * k);
    }
  }
}

void ZurevPainter::paint(QPainter& painter, const QSizeF& size) const {
  std::vector<ZurevFrameTriangle>& triangles = scratch().triangles;
  project(size, triangles);
  painter.save();
  painter.setPen(Qt::NoPen);
  for (const ZurevFrameTriangle& triangle : triangles) {
    painter.setBrush(triangle.fill);
    painter.drawConvexPolygon(triangle.corners, 3);
  }
  painter.restore();
}

void ZurevFallbackPainter::paint(QPainter& painter, const QSizeF& size) const {
  static const QPointF kDiagonal[] = {{0.18, 0.14}, {0.35, 0.16}, {0.83, 0.85}, {0.65, 0.84}};
  static const QPointF kArm[] = {{0.66, 0.12}, {0.83, 0.16}, {0.70, 0.28}, {0.60, 0.49}, {0.48, 0.37}, {0.60, 0.23}};
  static const QPointF kLeg[] = {{0.39, 0.48}, {0.50, 0.60}, {0.37, 0.77}, {0.40, 0.87}, {0.19, 0.84}, {0.24, 0.67}};
  painter.save();
  // The points are fractions of the box: in a 48 by 48 box (0.18, 0.14) lands at (8.64, 6.72).
  painter.scale(size.width(), size.height());
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPolygon(kDiagonal, 4);
  painter.drawPolygon(kArm, 6);
  painter.drawPolygon(kLeg, 6);
  painter.restore();
}

OrvoZurevLoader::OrvoZurevLoader(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  applyOptions();
  ZurevMeshSource& mesh = source();
  // Connected before ensureStarted, so a load that settles at once is not missed. A source that
  // settled earlier emits nothing more; for it the first showEvent starts the turn.
  connect(&mesh, &ZurevMeshSource::settled, this, [this] {
    update();
    syncTurn();
  });
  mesh.ensureStarted();
  connect(&OrvoPlatformSettings::instance(), &OrvoPlatformSettings::settingsChanged, this, &OrvoZurevLoader::syncTurn);
  connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, [this](QWidget* subtree) {
    if (subtree == this || (subtree && subtree->isAncestorOf(this))) syncTurn();
  });
  watchMediaScope();
}

OrvoZurevLoader::~OrvoZurevLoader() = default;

// The source is borrowed and read again on every paint, so one given in the options must outlive
// the loader.
ZurevMeshSource& OrvoZurevLoader::source() const {
  return options_.meshSource ? *options_.meshSource : ZurevMeshSource::shared();
}

void OrvoZurevLoader::setOptions(Options options) {
  // The slot is chosen once: every loader keeps the result it first waited on.
  options.meshSource = options_.meshSource;
  // Compared before the move below replaces the old options. A change of label alone needs no
  // repaint.
  const bool repaint = options.color != options_.color || options.size != options_.size;
  options_ = std::move(options);
  applyOptions();
  if (repaint) update();
  syncTurn();
}

void OrvoZurevLoader::applyOptions() {
  // Rounds up and treats a negative size as 0: 20.2 gives a side of 21. sizeHint must use the same
  // formula to agree with the fixed size.
  const int side = static_cast<int>(std::ceil(std::max(0.0, options_.size)));
  setFixedSize(side, side);
  setAccessibleName(options_.label);
}

QSize OrvoZurevLoader::sizeHint() const {
  const int side = static_cast<int>(std::ceil(std::max(0.0, options_.size)));
  return {side, side};
}

double OrvoZurevLoader::angle() const {
  return turn_ ? 2 * std::numbers::pi * turn_->currentValue().toDouble() : 0.0;
}

bool OrvoZurevLoader::isTurning() const { return turn_ && turn_->state() == QAbstractAnimation::Running; }

bool OrvoZurevLoader::showsModel() const { return source().mesh() != nullptr; }

bool OrvoZurevLoader::animationsAllowed() const {
  if (OrvoPlatformSettings::instance().disableAnimations() || OrvoMediaScope::disableAnimationsOf(this)) return false;
  return orvoAnimationsEnabledAt(this);
}

void OrvoZurevLoader::syncTurn() {
  // A failed model never turns: there is nothing to show turning.
  if (!animationsAllowed() || source().state() == ZurevMeshSource::State::failed) {
    // Pausing keeps the current value, so the model holds its angle; stopping would make the next
    // start begin again at 0.
    if (isTurning()) turn_->pause();
    return;
  }
  if (!turn_) {
    turn_ = new QVariantAnimation(this);
    turn_->setStartValue(0.0);
    // 1 is the same angle as 0 after a full turn, so the endless loop shows no jump.
    turn_->setEndValue(1.0);
    turn_->setDuration(std::max(1, options_.turnPeriodMs));
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this] {
      // The glyph does not depend on the angle, so it is not repainted. The turn still advances
      // during loading, and the model first appears at the angle reached by then.
      if (showsModel()) update();
    });
  }
  // resume is valid only for a paused animation. A running one matches neither branch, so syncTurn
  // can be called as often as needed.
  if (turn_->state() == QAbstractAnimation::Paused) {
    turn_->resume();
  } else if (turn_->state() == QAbstractAnimation::Stopped) {
    turn_->start();
  }
}

void OrvoZurevLoader::watchMediaScope() {
  QObject* scope = OrvoMediaScope::maybeOf(parentWidget());
  // Without this return, each show would connect the same scope again and one change would call
  // syncTurn several times.
  if (scope == mediaScope_) return;
  if (mediaScope_) disconnect(mediaScope_, nullptr, this, nullptr);
  mediaScope_ = scope;
  if (scope) connect(static_cast<OrvoMediaScope*>(scope), &OrvoScopeWidget::changed, this, &OrvoZurevLoader::syncTurn);
}

void OrvoZurevLoader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A page is often built before it joins the tree: the scope above is known once shown.
  watchMediaScope();
  syncTurn();
}

void OrvoZurevLoader::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  syncTurn();
}

void OrvoZurevLoader::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Sent once the new parent is in place, so the lookup already sees the new ancestors.
  if (event->type() == QEvent::ParentChange) {
    watchMediaScope();
    syncTurn();
  }
}

void OrvoZurevLoader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF box = size();
  // Asked anew on each paint, which is how the glyph gives way to the model after settled. The
  // painter's own shared pointer keeps the mesh alive for the frame.
  if (const auto& mesh = source().mesh()) {
    ZurevPainter{mesh, angle(), options_.color}.paint(painter, box);
  } else {
    ZurevFallbackPainter{options_.color}.paint(painter, box);
  }
}

bool tabletZurev(bool presentationPresent, double width) { return presentationPresent && width >= kTabletWidth; }

bool tabletZurev(const QWidget* context) {
  if (!context) return false;
  const QWidget* window = context->window();
  // Measures the top-level window, not the widget: a 300-wide pane in a 1200-wide window passes if
  // the scope is there.
  return tabletZurev(OrvoTamberloPresentation::maybeOf(context) != nullptr, window ? window->width() : 0);
}
