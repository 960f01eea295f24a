/*
 * Shows groups of shared files as orbs circling a centre disc, and lets the user pan, zoom, spin,
 * open, select and combine them. The canvas holds the shared state: picture extent, scale,
 * translation, turn angle and the offsets of orbs that were dragged. Orb views turn mouse events
 * into taps, holds, pans and drags; a drag goes back to the canvas as press, moves, then release
 * or cancel. Changes to that state end in layoutOrbs(), which places the views from it and, except
 * on rotation ticks, refreshes the tracks. Offsets are stored unturned, and the current angle is
 * applied only when a position is computed. Dropping an orb on another opens a sheet whose answer
 * runs the merge or initiate callback.
 */
#include "app/cloud_files/pages/orvo_qnm_orbit_canvas.h"

#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/orvo_community_presentation.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kMinScale = 0.0001;
constexpr double kMaxScale = 3;
// Room under the sphere for a small gap and two label lines; it also belongs to the area that
// answers presses.
constexpr double kLabelHeight = 45;
constexpr double kGlowMargin = 40;  // room for the combine glow around a sphere
constexpr int kLongPressMs = 500;
constexpr double kSlop = 8;  // pixels a press may travel and still be a tap

const QColor kTrackColor = QColor::fromRgba(0xFFA8D7DF);
const QColor kReleaseColor = QColor::fromRgba(0xFFD0FFF0);
const QColor kGlowColor = QColor::fromRgba(0xFFC4FFF0);
const QColor kCheckColor = QColor::fromRgba(0xFFD2FFF1);
const QColor kDeepColor = QColor::fromRgba(0xFF142833);
const QColor kSkyColor = QColor::fromRgba(0xFF0D1C23);

// The orbit tracks and the centre disc, in their own cached layer: the tracks use the unturned
// offsets, so they stand still while the orbs turn.
class QnmOrbitTracksPainter final : public OrvoRepaintPainter {
 public:
  // In canvas pixels, while extent and radii are in picture units; extent is half the side of the
  // picture's square, so the centre lies at (extent, extent).
  QPointF translation;
  double scale = 1;
  double extent = 160;
  QList<double> radii;
  QColor panel, border, ink;

  void paint(QPainter& painter, const QSizeF&) const override {
    painter.setRenderHint(QPainter::Antialiasing);
    // Translation comes before scale so that it stays in canvas pixels; the other order would
    // multiply it by the scale.
    painter.translate(translation);
    painter.scale(scale, scale);
    const QPointF centre(extent, extent);
    QColor track = kTrackColor;
    track.setAlphaF(0.12);
    painter.setPen(QPen(track, 1));
    painter.setBrush(Qt::NoBrush);
    for (const double radius : radii) painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(border, 1));
    painter.setBrush(panel);
    painter.drawEllipse(centre, 55, 55);
    QFont font(QString::fromLatin1(kOrvoBodyFamily));
    font.setPixelSize(20);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 20 * 0.025);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(extent - 55, extent - 55, 110, 110), Qt::AlignCenter, QStringLiteral("Shared"));
  }
  // Compares each field that paint() reads. A field added to the class has to be added here too,
  // or a change in it alone will not ask for a repaint.
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override {
    const auto* old = dynamic_cast<const QnmOrbitTracksPainter*>(&previous);
    return !old || old->translation != translation || old->scale != scale || old->extent != extent ||
           old->radii != radii || old->panel != panel || old->border != border || old->ink != ink;
  }
};

// The first two lines of `text` within `width`, the second cut with an ellipsis.
QStringList qnmTwoLines(const QString& text, const QFont& font, double width) {
  QStringList lines;
  QTextLayout layout(text, font);
  layout.beginLayout();
  // Stops after two lines, or earlier when the text runs out; empty text can leave fewer.
  while (lines.size() < 2) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  if (lines.size() == 2) {
    const int used = static_cast<int>(lines[0].size() + lines[1].size());
    // The slices run on from each other, so the length of the first is where the second begins.
    // Eliding the whole remainder, not just the second slice, lets the cut line carry as much text
    // as fits before the ellipsis.
    const QString rest = text.mid(lines[0].size());
    if (used < text.size() || QFontMetricsF(font).horizontalAdvance(lines[1]) > width)
      lines[1] = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
  } else if (lines.size() == 1) {
    // A single word with no break point stays on one line even when it is wider than the space, so
    // it is elided as well.
    lines[0] = QFontMetricsF(font).elidedText(lines[0], Qt::ElideRight, width);
  }
  // Trimming waits until here because the lengths above must still count the spaces at the line
  // breaks.
  for (QString& line : lines) line = line.trimmed();
  return lines;
}

}  // namespace

namespace orvo::cloud_files {

// One sphere: its shading, its turning rings, its glyph and check mark, and the combine glow.
class QnmSphere final : public QWidget {
 public:
  QnmSphere(OrvoQnmRotation* rotation, QWidget* parent) : QWidget(parent), rotation_(rotation) {
    // Presses pass through to the orb view underneath, which handles the gestures.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The rings turn with the rotation, so a tick needs a repaint even when the widget has not
    // moved.
    if (rotation) connect(rotation, &OrvoQnmRotation::ticked, this, qOverload<>(&QWidget::update));
  }
  // Runs on each layout pass, so an unchanged look returns before asking for a repaint.
  void setLook(int hue, double diameter, bool group, bool highlighted, bool glowing, bool selected, double scale) {
    if (hue_ == hue && diameter_ == diameter && group_ == group && highlighted_ == highlighted && glowing_ == glowing &&
        selected_ == selected && scale_ == scale)
      return;
    // Only the size and hue feed the gradient and paths; this must compare before the fields are
    // overwritten below.
    if (diameter_ != diameter || hue_ != hue) prepared_ = false;
    hue_ = hue;
    diameter_ = diameter;
    group_ = group;
    highlighted_ = highlighted;
    glowing_ = glowing;
    selected_ = selected;
    scale_ = scale;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!prepared_) prepare();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on drawing is in picture units, so the prepared shapes survive a zoom.
    painter.scale(scale_, scale_);
    const QPointF centre(kGlowMargin + diameter_ / 2, kGlowMargin + diameter_ / 2);
    if (glowing_) {
      // The glow is solid to 8 units outside the sphere's square and fades over 32 more. With a
      // diameter of 112, inner is 64 and the outer radius 96, which is 56 plus the 40 of
      // kGlowMargin, so it ends exactly at the widget's edge.
      const double inner = diameter_ / 2 + 8;
      QRadialGradient glow(centre, inner + 32);
      QColor strong = kGlowColor;
      strong.setAlphaF(0.8);
      QColor clear = kGlowColor;
      clear.setAlpha(0);
      glow.setColorAt(0, strong);
      glow.setColorAt(inner / (inner + 32), strong);
      glow.setColorAt(1, clear);
      painter.setPen(Qt::NoPen);
      painter.setBrush(glow);
      painter.drawEllipse(centre, inner + 32, inner + 32);
    }
    painter.translate(centre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient_);
    painter.drawEllipse(QPointF(), radius_, radius_);
    painter.save();
    // The hue doubles as a phase in degrees: an orb of hue 90 has its rings a quarter turn ahead
    // of one of hue 0, so orbs do not turn in step. Without a rotation only the phase remains.
    const double theta = kTwoPi * (rotation_ ? rotation_->value() : 0) + hue_ * std::numbers::pi / 180;
    painter.rotate(theta * 180 / std::numbers::pi);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, highlighted_ ? 204 : 69), highlighted_ ? 1.8 : 0.8));
    painter.drawPath(horizontal_);
    painter.drawPath(vertical_);
    // Ends the turn here, so that the outline, glyph and check mark stay upright.
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, highlighted_ ? 230 : 71), highlighted_ ? 2.0 : 0.7));
    painter.drawEllipse(QPointF(), radius_, radius_);
    painter.setPen(Qt::white);
    orvoDrawIcon(painter, QRectF(-15, -15, 30, 30), group_ ? QStringLiteral("layers") : QStringLiteral("insert_drive_file"), 30);
    if (selected_) {
      painter.setPen(kCheckColor);
      // Places the mark 2 units inside the top right corner of the sphere's square: for a diameter
      // of 112 its box starts at (30, -54) from the centre.
      const double half = diameter_ / 2;
      orvoDrawIcon(painter, QRectF(half - 2 - 24, -half + 2, 24, 24), QStringLiteral("check_circle"), 24);
    }
  }

 private:
  // The gradient and ring shapes, once per size.
  void prepare() {
    // The drawn ball is smaller than its nominal diameter: 112 gives a radius of 48.16, not 56.
    radius_ = 0.43 * diameter_;
    // The modulo keeps the fraction below 1, as fromHsvF requires: hue 200 becomes 375, wraps to
    // 15 and gives about 0.042.
    const QColor base = QColor::fromHsvF(((hue_ + 175) % 360) / 360.0, 0.45, 0.78);
    // Moves each channel 48% of the way to white for the lit spot.
    const QColor light = QColor::fromRgbF(base.redF() + (1 - base.redF()) * 0.48, base.greenF() + (1 - base.greenF()) * 0.48,
                                          base.blueF() + (1 - base.blueF()) * 0.48);
    // The gradient's centre sits up and to the left, so the light seems to come from there; points
    // farther than radius_ from it take the last, deep colour.
    gradient_ = QRadialGradient(QPointF(-0.4 * radius_, -0.5 * radius_), radius_);
    gradient_.setColorAt(0, light);
    gradient_.setColorAt(0.45, base);
    gradient_.setColorAt(1, kDeepColor);
    horizontal_ = QPainterPath();
    // The two ellipses are each other turned by 90 degrees, and 0.965 keeps them just inside the
    // outline.
    horizontal_.addEllipse(QPointF(), 0.35 * radius_, 0.965 * radius_);
    vertical_ = QPainterPath();
    vertical_.addEllipse(QPointF(), 0.965 * radius_, 0.35 * radius_);
    prepared_ = true;
  }

  // A guarded pointer: if the rotation is destroyed first, painting falls back to an angle of 0.
  QPointer<OrvoQnmRotation> rotation_;
  int hue_ = -1;
  double diameter_ = 0;
  bool group_ = false;
  bool highlighted_ = false;
  bool glowing_ = false;
  bool selected_ = false;
  double scale_ = 1;
  bool prepared_ = false;
  double radius_ = 0;
  QRadialGradient gradient_;
  QPainterPath horizontal_;
  QPainterPath vertical_;
};

// An orb's gesture area: the sphere above its label. Taps open, holds select, and while dragging
// is on the orb follows the pointer instead of panning the picture.
class QnmOrbView final : public QWidget {
 public:
  QnmOrbView(OrvoQnmOrbitCanvas* canvas, OrvoQnmRotation* rotation)
      : QWidget(canvas), canvas_(canvas), sphere_(new QnmSphere(rotation, this)) {
    // Runs once per process, when the first orb view is made; a factory registered per view would
    // pile up duplicates.
    static const bool installed = [] {
      QAccessible::installFactory(&QnmOrbView::accessibleFactory);
      return true;
    }();
    Q_UNUSED(installed);
    hold_.setSingleShot(true);
    hold_.setInterval(kLongPressMs);
    connect(&hold_, &QTimer::timeout, this, [this] {
      // Set before the callback so that the release ending this press is not also taken as a tap.
      held_ = true;
      // A copy: the screen's answer rebuilds the canvas and replaces its callbacks.
      if (const auto select = canvas_->inputs_.onSelect) select(orb_);
    });
  }
  const QString& id() const { return identity_.id; }
  bool selected() const { return selected_; }
  // What assistive technology reads and does: a button that opens the orb and, for received
  // files, selects it for combining.
  void open() {
    // Copied because the callback may lead to setInputs(), which would replace the function while
    // it is still running.
    const OrvoQnmOrbitCanvasInputs in = canvas_->inputs_;
    if (in.onOpen) in.onOpen(orb_);
  }
  void select() {
    if (const auto choose = canvas_->inputs_.onSelect) choose(orb_);
  }
  bool canSelect() const { return static_cast<bool>(canvas_->inputs_.onSelect); }
  static QAccessibleInterface* accessibleFactory(const QString&, QObject* object);
  void setOrb(const OrvoQnmOrbIdentity& identity, const OrvoQnmOrb& orb) {
    identity_ = identity;
    orb_ = orb;
    setObjectName(QStringLiteral("qnm-orb-") + identity.id);
    // The same orb is set again on each change of inputs, so the tooltip is installed only when
    // its text differs.
    if (toolTip_ != identity.label) {
      toolTip_ = identity.label;
      OrvoTooltip::install(this, identity.label);
    }
    setAccessibleName(identity.label);
  }
  // Takes the sphere's centre in picture units and derives the widget's rectangle. For a diameter
  // of 112 the corner lies 96 units up and left of the centre, and the size is 192 by 197 units
  // before scaling. The label overlaps the glow's lower margin instead of starting below it.
  void place(const QPointF& position, double scale, bool selected, bool glowing) {
    const double d = identity_.diameter;
    const QPointF topLeft = canvas_->toCanvas(position - QPointF(d / 2 + kGlowMargin, d / 2 + kGlowMargin));
    const QSizeF size = QSizeF(d + 2 * kGlowMargin, d + kGlowMargin + kLabelHeight) * scale;
    // Rounds outward to whole pixels, so fractional positions do not cut off an edge.
    setGeometry(QRectF(topLeft, size).toAlignedRect());
    sphere_->setGeometry(0, 0, width(), std::lround((d + 2 * kGlowMargin) * scale));
    sphere_->setLook(identity_.hue, d, identity_.isGroup, selected || glowing, glowing, selected, scale);
    // Only what changed: this runs on every turn of the picture.
    if (glowing_ != glowing || sphere_->objectName().isEmpty()) {
      glowing_ = glowing;
      sphere_->setObjectName((glowing ? QStringLiteral("qnm-combine-glow-") : QStringLiteral("qnm-sphere-")) + identity_.id);
    }
    // A plain move needs no repaint of the label. The comparisons must precede the assignments
    // below.
    if (scale_ != scale || selected_ != selected) update();
    if (selected_ != selected) setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
    scale_ = scale;
    selected_ = selected;
  }

 protected:
  // Only the sphere's square and the label answer; the glow's margin belongs to the picture.
  bool inside(const QPointF& point) const {
    const double d = identity_.diameter;
    // Dividing by the scale brings widget pixels to picture units. A diameter of 112 accepts x
    // from 40 to 152 and y from 40 to 197.
    return QRectF(kGlowMargin, kGlowMargin, d, d + kLabelHeight).contains(point / scale_);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale_, scale_);
    QFont font(QString::fromLatin1(kOrvoBodyFamily));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(orvoCommunityInk(this, Qt::white));
    const double d = identity_.diameter;
    const QStringList lines = qnmTwoLines(identity_.label, font, d);
    const double lineHeight = QFontMetricsF(font).height();
    for (int i = 0; i < lines.size(); ++i)
      painter.drawText(QRectF(kGlowMargin, kGlowMargin + d + 4 + i * lineHeight, d, lineHeight), Qt::AlignHCenter | Qt::AlignTop,
                       lines[i]);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !inside(event->position())) {
      // An ignored press travels on to the canvas, where it starts a pan of the background.
      event->ignore();
      return;
    }
    // Kept in global coordinates, since the view itself moves under the pointer during a drag or
    // pan.
    pressAt_ = event->globalPosition();
    moved_ = false;
    held_ = false;
    panning_ = false;
    // Decided once per press: the gesture stays a drag or a pan until it ends, even if the inputs
    // change meanwhile.
    dragging_ = canvas_->dragEnabled() && !canvas_->pointerDown();
    if (dragging_) canvas_->orbPressed(id(), event->globalPosition());
    if (canvas_->inputs_.onSelect) hold_.start();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressAt_) return;
    const QPointF global = event->globalPosition();
    // Measured as horizontal plus vertical travel, so 5 across and 4 down make 9 and pass the slop
    // of 8. Once passed, the press can no longer become a tap or a hold, even if the pointer
    // returns.
    if (!moved_ && (global - *pressAt_).manhattanLength() > kSlop) {
      moved_ = true;
      hold_.stop();
      panning_ = !dragging_;
      // Panning starts from here rather than from the press, so the picture does not jump by the
      // slop already travelled.
      lastPan_ = global;
    }
    if (dragging_) {
      // Forwarded even below the slop, so a drag follows at once while a slight tremble can still
      // end as a tap.
      canvas_->orbMoved(id(), global);
    } else if (panning_ && !canvas_->pointerDown()) {
      canvas_->panBy(global - lastPan_);
      lastPan_ = global;
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!pressAt_ || event->button() != Qt::LeftButton) return;
    // Cleared first: an ungrab or hide arriving during the calls below then finds no press and
    // does not cancel a finished gesture.
    pressAt_.reset();
    hold_.stop();
    // Ending the drag can open the combine sheet, and this view may be gone afterwards; its
    // members are read only after the check.
    const QPointer<QnmOrbView> self(this);
    if (dragging_) canvas_->orbReleased(id());
    if (!self || moved_ || held_) return;
    // A tap: it toggles the selection while there is one, else it opens the orb.
    if (canvas_->pointerDown()) return;
    const OrvoQnmOrbitCanvasInputs in = canvas_->inputs_;
    if (!in.selectedShareIds.isEmpty() && in.onSelect) in.onSelect(orb_);
    else if (in.onOpen) in.onOpen(orb_);
  }
  // The grab went elsewhere (a dialog opened, the screen rebuilt its page): the press is cancelled.
  bool event(QEvent* event) override {
    // Hide also covers a view that cacheIdentities() retires while it is pressed.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::Hide) cancelPress();
    return QWidget::event(event);
  }
  // Ends the press without a tap. Repeated calls do nothing, because the first one clears
  // pressAt_.
  void cancelPress() {
    if (!pressAt_) return;
    pressAt_.reset();
    hold_.stop();
    if (dragging_) canvas_->orbCancelled(id());
  }

 private:
  OrvoQnmOrbitCanvas* canvas_;
  QnmSphere* sphere_;
  OrvoQnmOrbIdentity identity_;
  OrvoQnmOrb orb_;
  QString toolTip_;
  double scale_ = 1;
  bool selected_ = false;
  bool glowing_ = false;
  QTimer hold_;
  // Holds a value only while a press is in progress, so it doubles as the flag for one.
  std::optional<QPointF> pressAt_;
  QPointF lastPan_;
  bool moved_ = false;
  bool held_ = false;
  bool dragging_ = false;
  bool panning_ = false;
};

namespace {

const QString kSelectForCombining = QStringLiteral("Select for combining");

class QnmOrbAccessible final : public QAccessibleWidget {
 public:
  explicit QnmOrbAccessible(orvo::cloud_files::QnmOrbView* view) : QAccessibleWidget(view, QAccessible::Button), view_(view) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // Reported as checkable only while the canvas has a selection callback, matching the actions
    // offered below.
    s.checkable = view_->canSelect();
    s.checked = view_->selected();
    return s;
  }
  QStringList actionNames() const override {
    QStringList names{QAccessibleActionInterface::pressAction()};
    if (view_->canSelect()) names << kSelectForCombining;
    return names;
  }
  QString localizedActionDescription(const QString& name) const override {
    return name == kSelectForCombining ? name : QAccessibleWidget::localizedActionDescription(name);
  }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::pressAction()) view_->open();
    else if (name == kSelectForCombining) view_->select();
  }

 private:
  orvo::cloud_files::QnmOrbView* view_;
};

}  // namespace

QAccessibleInterface* QnmOrbView::accessibleFactory(const QString&, QObject* object) {
  if (auto* view = dynamic_cast<QnmOrbView*>(object)) return new QnmOrbAccessible(view);
  // Qt asks the factory about other objects too; null lets it go on to the next factory.
  return nullptr;
}

}  // namespace orvo::cloud_files

using orvo::cloud_files::QnmOrbView;

// Runs value_ from 0 to 1, one full turn, in periodMs; a loop count of -1 repeats until stopped.
OrvoQnmRotation::OrvoQnmRotation(int periodMs, QObject* parent) : QObject(parent), period_(periodMs) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(periodMs);
  animation_.setLoopCount(-1);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    value_ = value.toDouble();
    Q_EMIT ticked();
  });
}

void OrvoQnmRotation::setValue(double value) {
  // Keeps only the fraction of a turn: 1.25 becomes 0.25 and -0.25 becomes 0.75.
  value_ = value - std::floor(value);
  // A running animation would overwrite value_ on its next step, so its clock is moved as well:
  // 0.25 of an 8000 ms period is 2000 ms.
  if (isAnimating()) animation_.setCurrentTime(static_cast<int>(value_ * period_));
  Q_EMIT ticked();
}

bool OrvoQnmRotation::isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

void OrvoQnmRotation::repeat() {
  if (isAnimating()) return;
  // Saved first because start() rewinds to the beginning, which can reset value_; the turn then
  // resumes where it stood.
  const double from = value_;
  animation_.start();
  animation_.setCurrentTime(static_cast<int>(from * period_));
}

void OrvoQnmRotation::stop() {
  if (!isAnimating()) return;
  const double at = value_;
  animation_.stop();
  // Put back so that the angle survives the stop and repeat() can go on from it.
  value_ = at;
}

OrvoQnmOrbIdentity OrvoQnmOrbIdentity::of(const OrvoQnmOrb& orb) {
  OrvoQnmOrbIdentity identity;
  QStringList ids;
  for (const OrvoQnmShare& share : orb) {
    ids << share.shareId;
    identity.shareIds.insert(share.shareId);
  }
  // Sorting makes the id independent of the order of the files: shares b and a give "a|b" either
  // way. Views, dragged offsets and drag state are keyed by it.
  ids.sort();
  identity.id = ids.join(u'|');
  quint32 h = 0;
  // A fixed hash, so an orb keeps its colour between runs. For the id "ab" it is 97 * 31 + 98 =
  // 3105, and the hue is 3105 % 360 = 225.
  for (const QChar unit : identity.id) h = (h * 31 + unit.unicode()) & 0x7FFFFFFF;
  identity.hue = static_cast<int>(h % 360);
  // The square root makes the area grow with the number of files: 1 gives 112, 2 about 158, 3
  // about 194, and 4 would give 224 but is held at 220.
  identity.diameter = std::clamp(std::sqrt(static_cast<double>(orb.size())) * 112, 112.0, 220.0);
  identity.isGroup = orb.size() >= 2;
  identity.label = orb.size() == 1 ? orb.first().fileName : QString::number(orb.size()) + QStringLiteral(" files together");
  return identity;
}

OrvoQnmOrbitCanvas::OrvoQnmOrbitCanvas(OrvoQnmOrbitCanvasInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("qnm-orbit-canvas"));
  frame_ = new QTimer(this);
  frame_->setSingleShot(true);
  frame_->setInterval(16);
  connect(frame_, &QTimer::timeout, this, [this] { flushDrag(); });
  tracks_ = new OrvoRepaintLayer(this);
  tracks_->setAttribute(Qt::WA_TransparentForMouseEvents);

  spin_ = new OrvoButton(OrvoButtonKind::elevated, QString(), this);
  spin_->setObjectName(QStringLiteral("qnm-spin-toggle"));
  orvoConnectPress(spin_, [this] {
    if (const auto toggle = inputs_.onToggleSpin) toggle();
  });
  zoomBar_ = new QWidget(this);
  auto* zooms = new QHBoxLayout(zoomBar_);
  zooms->setContentsMargins(0, 0, 0, 0);
  zooms->setSpacing(4);
  const auto zoomButton = [&](const char* icon, const char* tip, const char* key, std::function<void()> action) {
    auto* button = new OrvoButton(OrvoButtonKind::elevated, QString());
    button->setIconName(QString::fromLatin1(icon));
    button->setObjectName(QString::fromLatin1(key));
    button->setAccessibleName(QString::fromLatin1(tip));
    OrvoTooltip::install(button, QString::fromLatin1(tip));
    orvoConnectPress(button, std::move(action));
    zooms->addWidget(button);
  };
  // 0.8 and 1.25 are inverses, so one step out and one step in restore the scale unless a limit
  // was hit.
  zoomButton("remove", "Zoom out", "qnm-zoom-out", [this] { zoom(0.8); });
  zoomButton("add", "Zoom in", "qnm-zoom-in", [this] { zoom(1.25); });
  zoomButton("center_focus_strong", "Center orbits", "qnm-center-orbits", [this] { reset(); });
  release_ = new OrvoText(QStringLiteral("Release to combine"), this);
  release_->setObjectName(QStringLiteral("qnm-release-to-combine"));
  OrvoTextStyle releaseStyle;
  releaseStyle.color = kReleaseColor;
  release_->setStyleOverride(releaseStyle);
  release_->setAttribute(Qt::WA_TransparentForMouseEvents);

  // The order matters: new views take rotation_, the extent needs the orbs, and the layout needs
  // both. The overlays were built above because cacheIdentities() raises them. Until the first
  // resize sets size_, the picture is not yet fitted.
  listen(inputs_.rotation);
  refreshRotation();
  cacheIdentities();
  updateExtent();
  layoutOrbs();
  updateOverlays();
}

OrvoQnmOrbitCanvas::~OrvoQnmOrbitCanvas() {
  dropPendingDrag();
  if (rotation_) disconnect(rotation_, nullptr, this, nullptr);
}

void OrvoQnmOrbitCanvas::listen(OrvoQnmRotation* rotation) {
  if (rotation_ == rotation) return;
  // Without this, a replaced rotation would go on moving the orbs alongside the new one.
  if (rotation_) disconnect(rotation_, nullptr, this, nullptr);
  rotation_ = rotation;
  if (rotation_) {
    connect(rotation_, &OrvoQnmRotation::ticked, this, [this] {
      // Must come first, because layoutOrbs() computes positions from the cached sine and cosine.
      refreshRotation();
      layoutOrbs(false);  // the tracks stand still
    });
  }
}

void OrvoQnmOrbitCanvas::refreshRotation() {
  theta_ = kTwoPi * (rotation_ ? rotation_->value() : 0);
  cos_ = std::cos(theta_);
  sin_ = std::sin(theta_);
}

// Rebuilds the orb list from the inputs, reusing views by id so that an orb which stays keeps its
// widget and any press in progress.
void OrvoQnmOrbitCanvas::cacheIdentities() {
  QHash<QString, QnmOrbView*> views;
  for (const Orb& orb : orbs_) views.insert(orb.identity.id, orb.view);
  QList<Orb> next;
  const qsizetype n = inputs_.orbs.size();
  for (qsizetype i = 0; i < n; ++i) {
    Orb orb;
    orb.shares = inputs_.orbs[i];
    orb.identity = OrvoQnmOrbIdentity::of(orb.shares);
    // Spreads the orbs evenly, starting at the top, as y grows downward. With three orbs the
    // second is at 120 - 90 = 30 degrees on a radius of 244, so its offset is about (211, 122).
    const double angle = static_cast<double>(i) * kTwoPi / static_cast<double>(n) - std::numbers::pi / 2;
    const double radius = 132 + 112 * static_cast<double>(i);
    orb.defaultOffset = QPointF(radius * std::cos(angle), radius * std::sin(angle));
    // The same files in another order are the same orb; a second orb of one id gets its own view.
    orb.view = views.take(orb.identity.id);
    if (!orb.view) {
      orb.view = new QnmOrbView(this, rotation_);
      orb.view->show();
    }
    orb.view->setOrb(orb.identity, orb.shares);
    next.append(std::move(orb));
  }
  for (QnmOrbView* view : views) {
    // Hiding a pressed view can call back into orbCancelled(), which walks orbs_. The old list is
    // therefore still in place, and deleteLater() keeps its views alive until it has been
    // replaced.
    view->hide();
    view->deleteLater();
  }
  orbs_ = std::move(next);
  // New views are stacked above their siblings, so the controls are brought back to the front.
  spin_->raise();
  zoomBar_->raise();
  release_->raise();
}

void OrvoQnmOrbitCanvas::setInputs(OrvoQnmOrbitCanvasInputs inputs) {
  inputs_ = std::move(inputs);
  listen(inputs_.rotation);
  refreshRotation();
  cacheIdentities();
  QSet<QString> ids;
  for (const Orb& orb : orbs_) ids.insert(orb.identity.id);
  // Forgets the dragged places of orbs that are gone; the others stay where the user put them.
  for (auto it = moved_.begin(); it != moved_.end();) it = ids.contains(it.key()) ? std::next(it) : moved_.erase(it);
  // A drag cannot go on once spinning starts, merging is withdrawn or its orb disappears. An orb
  // that still exists returns to where it was picked up, which must happen before clearDrag()
  // wipes the id and start offset.
  if (draggedId_ && (inputs_.spinning || !inputs_.onMerge || !ids.contains(*draggedId_))) {
    dropPendingDrag();
    if (ids.contains(*draggedId_)) moved_.insert(*draggedId_, startOffset_);
    clearDrag();
  }
  updateExtent();
  layoutOrbs();
  updateOverlays();
}

int OrvoQnmOrbitCanvas::indexOf(const QString& id) const {
  for (int i = 0; i < orbs_.size(); ++i)
    if (orbs_[i].identity.id == id) return i;
  return -1;
}

// The unturned offset from the centre: the dragged place if there is one, else the default. The
// index must be valid.
QPointF OrvoQnmOrbitCanvas::offset(int index) const {
  return moved_.value(orbs_[index].identity.id, orbs_[index].defaultOffset);
}

// With y pointing down, a positive angle turns clockwise on screen; passing the negated sine
// undoes the turn.
QPointF OrvoQnmOrbitCanvas::rotate(const QPointF& p, double cos, double sin) const {
  return {p.x() * cos - p.y() * sin, p.x() * sin + p.y() * cos};
}

QPointF OrvoQnmOrbitCanvas::position(int index) const { return QPointF(b_, b_) + rotate(offset(index), cos_, sin_); }

QPointF OrvoQnmOrbitCanvas::offsetOf(const QString& orbId) const {
  const int index = indexOf(orbId);
  return index < 0 ? QPointF() : offset(index);
}

QPointF OrvoQnmOrbitCanvas::positionOf(const QString& orbId) const {
  const int index = indexOf(orbId);
  return index < 0 ? QPointF() : position(index);
}

// Sets half the picture's side to reach the farthest orb's edge plus 69, and at least 160. One orb
// at its default place gives 132 + 56 + 69 = 257.
void OrvoQnmOrbitCanvas::updateExtent() {
  double next = 160;
  for (int i = 0; i < orbs_.size(); ++i) {
    const QPointF o = offset(i);
    next = std::max(next, std::hypot(o.x(), o.y()) + orbs_[i].identity.diameter / 2 + 69);
  }
  if (next == b_) return;
  // The centre keeps its place on screen.
  if (size_) translation_ += QPointF(b_ - next, b_ - next) * scale_;
  b_ = next;
}

void OrvoQnmOrbitCanvas::reset() {
  if (!size_) return;
  // Fits the picture into the shorter side without enlarging it. In a 400 by 600 canvas with an
  // extent of 257 the scale is 400 / 514, about 0.78, and the translation is (0, 100).
  const double s = std::clamp(std::min(size_->width(), size_->height()) / (2 * b_), kMinScale, 1.0);
  scale_ = s;
  translation_ = QPointF(size_->width() / 2.0 - b_ * s, size_->height() / 2.0 - b_ * s);
  layoutOrbs();
}

void OrvoQnmOrbitCanvas::zoom(double factor) {
  // A drag converts pointer travel using the current scale, so the view is held still until it
  // ends.
  if (draggedId_) return;
  const double next = std::clamp(factor * scale_, kMinScale, kMaxScale);
  if (next == scale_) return;
  const QPointF focus = size_ ? QPointF(size_->width() / 2.0, size_->height() / 2.0) : QPointF();
  // The picture point in the middle of the canvas stays there. With the middle at 200, translation
  // 0 and scale 0.5 that point is 400; a factor of 1.25 gives scale 0.625 and translation 200 -
  // 250 = -50.
  const QPointF picture = (focus - translation_) / scale_;
  translation_ = focus - picture * next;
  scale_ = next;
  layoutOrbs();
}

void OrvoQnmOrbitCanvas::panBy(const QPointF& delta) {
  if (draggedId_) return;
  translation_ += delta;
  layoutOrbs();
}

void OrvoQnmOrbitCanvas::resizeEvent(QResizeEvent*) {
  // Must be set before reset(), which does nothing without a size. Each resize fits the picture
  // again, so the user's pan and zoom are given up.
  size_ = size();
  tracks_->setGeometry(rect());
  reset();
  updateOverlays();
}

void OrvoQnmOrbitCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !draggedId_) panFrom_ = event->globalPosition();
}

void OrvoQnmOrbitCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!panFrom_) return;
  const QPointF global = event->globalPosition();
  panBy(global - *panFrom_);
  panFrom_ = global;
}

void OrvoQnmOrbitCanvas::mouseReleaseEvent(QMouseEvent*) { panFrom_.reset(); }

// A hidden canvas may never see the release, so the pan ends here.
void OrvoQnmOrbitCanvas::hideEvent(QHideEvent*) { panFrom_.reset(); }

// A night sky under the picture, so the light spheres and their labels read on any theme.
void OrvoQnmOrbitCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(orvoCommunityBackground(this, kSkyColor));
  painter.drawRoundedRect(QRectF(rect()), 20, 20);
}

void OrvoQnmOrbitCanvas::wheelEvent(QWheelEvent* event) {
  // Only the direction counts; a purely sideways scroll gives 0 and changes nothing.
  const int steps = event->angleDelta().y();
  if (steps > 0) zoom(1.25);
  else if (steps < 0) zoom(0.8);
}

bool OrvoQnmOrbitCanvas::dragEnabled() const { return !inputs_.spinning && static_cast<bool>(inputs_.onMerge); }

void OrvoQnmOrbitCanvas::orbPressed(const QString& id, const QPointF& global) {
  if (dragPointer_ || indexOf(id) < 0) return;  // one drag at a time
  dragPointer_ = true;
  draggedId_ = id;
  // Kept so that a cancel, or a drop on another orb, can put this one back.
  startOffset_ = offsetOf(id);
  lastPosition_ = global;
  panFrom_.reset();
}

void OrvoQnmOrbitCanvas::orbMoved(const QString& id, const QPointF& global) {
  // Moves from a view whose drag setInputs() has already ended no longer match and are dropped.
  if (dragPointer_ && draggedId_ == id) queueDrag(global);
}

void OrvoQnmOrbitCanvas::orbReleased(const QString& id) {
  if (dragPointer_ && draggedId_ == id) endDrag();
}

void OrvoQnmOrbitCanvas::orbCancelled(const QString& id) {
  if (!dragPointer_ || draggedId_ != id) return;
  // Stops the frame timer first, or a queued move could shift the orb again after it was put back.
  dropPendingDrag();
  moved_.insert(id, startOffset_);
  updateExtent();
  clearDrag();
  layoutOrbs();
  updateOverlays();
}

void OrvoQnmOrbitCanvas::queueDrag(const QPointF& global) {
  // An unchanged position is skipped only when nothing is queued; otherwise a pointer that came
  // back to its last place must still replace the queued one.
  if (!pendingPosition_ && lastPosition_ == global) return;
  pendingPosition_ = global;
  if (!frame_->isActive()) frame_->start();  // at most one step per frame, with the newest position
}

void OrvoQnmOrbitCanvas::dropPendingDrag() {
  frame_->stop();
  pendingPosition_.reset();
}

void OrvoQnmOrbitCanvas::flushDrag() {
  // Copied out because dropPendingDrag() clears it.
  const std::optional<QPointF> pending = pendingPosition_;
  dropPendingDrag();
  if (!pending || !draggedId_) return;
  const int index = indexOf(*draggedId_);
  if (index >= 0) drag(index, *pending);
}

void OrvoQnmOrbitCanvas::drag(int index, const QPointF& global) {
  const QPointF delta = lastPosition_ ? global - *lastPosition_ : QPointF();
  lastPosition_ = global;
  if (delta.isNull()) return;
  // Pointer travel is in pixels and the orb in picture units: 10 pixels at scale 0.5 move it by
  // 20.
  const QPointF next = position(index) + delta / scale_;
  const double draggedDiameter = orbs_[index].identity.diameter;
  std::optional<QString> target;
  double nearest = 0;
  for (int j = 0; j < orbs_.size(); ++j) {
    if (j == index) continue;
    const QPointF apart = next - position(j);
    const double distance = std::hypot(apart.x(), apart.y());
    // The orbs must overlap clearly to count as a target: two of diameter 112 need centres closer
    // than 0.38 * 224 = 85.12. Among several the nearest wins, and on a tie the earlier one.
    if (distance >= 0.38 * (draggedDiameter + orbs_[j].identity.diameter)) continue;
    if (!target || distance < nearest) {
      target = orbs_[j].identity.id;
      nearest = distance;
    }
  }
  // Turned back by the current angle, since position() will turn it again. This uses the same
  // extent that next was computed with, so it has to come before updateExtent().
  moved_.insert(orbs_[index].identity.id, rotate(next - QPointF(b_, b_), cos_, -sin_));
  updateExtent();
  // Set before the two calls below, which show the glow and the release hint from it.
  targetId_ = target;
  layoutOrbs();
  updateOverlays();
}

// Resets only the drag state. Callers that put the orb back must do so first, as this zeroes
// startOffset_.
void OrvoQnmOrbitCanvas::clearDrag() {
  draggedId_.reset();
  targetId_.reset();
  dragPointer_ = false;
  lastPosition_.reset();
  startOffset_ = QPointF();
}

void OrvoQnmOrbitCanvas::endDrag() {
  // Applies the last queued move, so the target matches where the pointer was let go.
  flushDrag();
  std::optional<Orb> target;
  if (targetId_)
    for (const Orb& orb : orbs_)
      if (orb.identity.id == *targetId_) {
        // Copied, as clearDrag() resets the target and the list may be rebuilt while the sheet is
        // open.
        target = orb;
        break;
      }
  const int index = draggedId_ ? indexOf(*draggedId_) : -1;
  std::optional<OrvoQnmOrb> dragged;
  if (index >= 0) dragged = orbs_[index].shares;
  // Over a target the orb goes back to where it was picked up; elsewhere it stays where dropped.
  if (target && draggedId_) moved_.insert(*draggedId_, startOffset_);
  updateExtent();
  clearDrag();
  layoutOrbs();
  updateOverlays();
  if (target && dragged) offerCombine(QPointer(this), *dragged, target->shares);
}

// The arguments are taken by value so that they live in the coroutine across its waits, when the
// canvas and its orb list may change or go away.
QCoro::Task<void> OrvoQnmOrbitCanvas::offerCombine(QPointer<OrvoQnmOrbitCanvas> self, OrvoQnmOrb dragged, OrvoQnmOrb target) {
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("qnm-combine-sheet"));
  auto* rows = new QVBoxLayout(sheet);
  rows->setContentsMargins(8, 16, 8, 16);
  const auto row = [&](const char* title, const char* subtitle, const char* icon, const char* key, bool enabled,
                       const char* result) {
    auto* item = new OrvoListRow(QString::fromLatin1(title), QString::fromLatin1(subtitle));
    item->setObjectName(QString::fromLatin1(key));
    item->setSubtitleMaxLines(3);  // the whole explanation, on a phone at a large text size too
    item->setLeadingIcon(QString::fromLatin1(icon));
    item->setEnabled(enabled);
    const QString answer = QString::fromLatin1(result);
    // The answer closes the sheet and arrives below as the awaited result, so these strings must
    // match the comparisons there.
    QObject::connect(item, &OrvoListRow::clicked, sheet, [sheet, answer] { orvoCloseModal(sheet, answer); });
    rows->addWidget(item);
  };
  row("Merge", "Combine files into one larger orb", "merge", "qnm-combine-merge", static_cast<bool>(self->inputs_.onMerge),
      "merge");
  row("Initiate", "Keep the dragged orb as a subfolder inside the target", "create_new_folder", "qnm-combine-initiate",
      static_cast<bool>(self->inputs_.onInitiate), "initiate");
  QFuture<QVariant> closed = orvoShowModalBottomSheet(self, sheet, {QStringLiteral("qnm-combine-sheet")});
  const QVariant choice = co_await closed;
  // The canvas may have been destroyed while the sheet was open.
  if (!self) co_return;
  const QString chosen = choice.toString();
  // Read after the wait so that the current callbacks are used, and copied so that they outlive a
  // change of inputs while they run. An answer matching neither name does nothing.
  const auto merge = self->inputs_.onMerge;
  const auto initiate = self->inputs_.onInitiate;
  if (chosen == u"merge" && merge) {
    QCoro::Task<void> merging = merge(dragged, target);
    co_await std::move(merging);
  } else if (chosen == u"initiate" && initiate) {
    QCoro::Task<void> initiating = initiate(dragged, target);
    co_await std::move(initiating);
  }
}

void OrvoQnmOrbitCanvas::layoutOrbs(bool tracks) {
  for (int i = 0; i < orbs_.size(); ++i) {
    const Orb& orb = orbs_[i];
    // One selected file is enough to mark a whole group as selected.
    const bool selected = std::any_of(orb.identity.shareIds.begin(), orb.identity.shareIds.end(),
                                      [this](const QString& id) { return inputs_.selectedShareIds.contains(id); });
    // The dragged orb glows together with its target, and neither does while there is no target.
    const bool glowing = targetId_ && (orb.identity.id == *targetId_ || orb.identity.id == draggedId_);
    orb.view->place(position(i), scale_, selected, glowing);
  }
  if (tracks) updateTracks();
}

void OrvoQnmOrbitCanvas::updateTracks() {
  auto painter = std::make_shared<QnmOrbitTracksPainter>();
  painter->translation = translation_;
  painter->scale = scale_;
  painter->extent = b_;
  for (int i = 0; i < orbs_.size(); ++i) {
    const QPointF o = offset(i);
    // Turning does not change an offset's length, so the tracks need no update on rotation ticks.
    // A dragged orb's track follows its new distance.
    painter->radii << std::hypot(o.x(), o.y());
  }
  painter->panel = orvoCommunityPanel(this, QColor::fromRgba(0xFF1E3540));
  painter->border = orvoCommunityBorder(this, QColor::fromRgba(0xFF82B5BD));
  painter->ink = orvoCommunityInk(this, QColor::fromRgba(0xFFD9FAF3));
  tracks_->setPainter(std::move(painter));
}

void OrvoQnmOrbitCanvas::updateOverlays() {
  spin_->setText(inputs_.spinning ? QStringLiteral("Stop") : QStringLiteral("Spin"));
  spin_->setIconName(inputs_.spinning ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  // Sizes are settled before the moves here, because the right and bottom positions are computed
  // from the new width and height.
  spin_->adjustSize();
  spin_->move(width() - 12 - spin_->width(), 4);
  zoomBar_->adjustSize();
  zoomBar_->move(8, height() - 8 - zoomBar_->height());
  release_->setVisible(targetId_.has_value());
  release_->adjustSize();
  release_->move(width() - 16 - release_->width(), height() - 16 - release_->height());
}
