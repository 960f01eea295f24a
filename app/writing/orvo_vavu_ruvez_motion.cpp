/*
 * Paints the motion shown over the app when text is corrected: a faint light along the window
 * edges and the replaced text fading out on top of its replacement. A clock animation turns
 * elapsed time into a value from 0 to 1, and the overlay keeps the latest light and breath values
 * with a shared snapshot and draws them in its paint event. The snapshot must be taken while the
 * editor still holds the old text, because its spans index that text and its layouts are copied
 * from the live document. The snapshot then no longer depends on the editor.
 */
#include "app/writing/orvo_vavu_ruvez_motion.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtCore/QHash>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "app/common/orvo_clock.h"
#include "app/writing/orvo_vavu_ruvez_editing_controller.h"

namespace {

constexpr QRgb kSilver = 0xFFC9CED6;
constexpr QRgb kMilk = 0xFFF5F3EE;
constexpr double kBand = 16;

QColor withAlpha(QRgb rgb, double alpha) {
  QColor colour = QColor::fromRgb(rgb);
  colour.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  return colour;
}

// Brightest 22% of the way in from outer, about 3.5 of the 16 units, then clear at inner, so the
// band has no visible inner border.
void paintBand(QPainter& painter, const QRectF& band, QPointF outer, QPointF inner, double g) {
  QLinearGradient gradient(outer, inner);
  gradient.setColorAt(0.0, withAlpha(kSilver, 0.5 * g));
  gradient.setColorAt(0.22, withAlpha(kMilk, g));
  gradient.setColorAt(1.0, withAlpha(kMilk, 0));
  painter.fillRect(band, gradient);
}

void paintGlow(QPainter& painter, QSize size, double light) {
  const double w = size.width(), h = size.height();
  // The squared sine starts and ends at zero with no abrupt step; g peaks at 0.04 when light is
  // 0.5.
  const double s = std::sin(std::numbers::pi * light);
  const double g = s * s * 0.04;
  paintBand(painter, {0, 0, w, kBand}, {0, 0}, {0, kBand}, g);
  paintBand(painter, {0, h - kBand, w, kBand}, {0, h}, {0, h - kBand}, g);
  paintBand(painter, {0, 0, kBand, h}, {0, 0}, {kBand, 0}, g);
  paintBand(painter, {w - kBand, 0, kBand, h}, {w, 0}, {w - kBand, 0}, g);
  // Alignments run from -1 at the left or top edge to +1 at the right or bottom edge.
  const double alignX = light * 1.6 - 0.8, alignY = -0.9;
  // The highlight travels left to right near the top: light 0 puts it at 0.1 of the width, light 1
  // at 0.9, always at 0.05 of the height.
  const QPointF centre((alignX + 1) / 2 * w, (alignY + 1) / 2 * h);
  QRadialGradient highlight(centre, 0.65 * std::min(w, h));
  highlight.setColorAt(0, withAlpha(kMilk, 0.35 * g));
  highlight.setColorAt(1, withAlpha(kMilk, 0));
  painter.fillRect(QRectF(0, 0, w, h), highlight);
}

void paintOldGlyphs(QPainter& painter, double breath, const OrvoVavuRuvezOldGlyphs& glyphs) {
  const double t = orvoVavuRuvezEaseInOutSine(breath);
  const double shimmer = std::sin(std::numbers::pi * breath) * 0.025;
  for (const OrvoVavuRuvezOldGlyphs::Box& box : glyphs.boxes) {
    // Boxes are in editor coordinates and origin moves them onto the painted surface. The extra
    // unit on each side keeps glyph edges that reach past the box.
    const QRectF r = box.rect.translated(glyphs.origin).adjusted(-1, -1, 1, 1);
    painter.save();
    painter.setClipRect(r);
    painter.setOpacity(1 - t);
    painter.setPen(glyphs.colour);
    // Draws the whole block's layout; the clip set above is what limits it to the replaced text.
    glyphs.layouts.at(box.layout)->draw(&painter, box.offset + glyphs.origin);
    // The shimmer carries its own alpha, so full opacity is restored first or it would fade along
    // with the glyphs.
    painter.setOpacity(1);
    QLinearGradient sweep(r.left() + breath * r.width(), 0, r.left() + (breath + 1) * r.width(), 0);
    sweep.setColorAt(0, withAlpha(kMilk, 0));
    sweep.setColorAt(0.5, withAlpha(kMilk, shimmer));
    sweep.setColorAt(1, withAlpha(kMilk, 0));
    painter.fillRect(r, sweep);
    painter.restore();
  }
}

}  // namespace

double orvoVavuRuvezEaseInOutSine(double t) { return -(std::cos(std::numbers::pi * t) - 1) / 2; }

// Light at exactly 0 or 1 means no glow, while breath 0 still paints the old glyphs at full
// opacity; only breath 1 ends the fade.
void orvoVavuRuvezPaint(QPainter& painter, QSize size, double light, double breath, const OrvoVavuRuvezOldGlyphs* glyphs) {
  if (light > 0 && light < 1) paintGlow(painter, size, light);
  if (glyphs && breath < 1) paintOldGlyphs(painter, breath, *glyphs);
}

OrvoVavuRuvezClockAnimation::OrvoVavuRuvezClockAnimation(OrvoClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), frames_(new OrvoClockTimer(clock, this)) {
  connect(frames_, &OrvoClockTimer::timeout, this, &OrvoVavuRuvezClockAnimation::tick);
}

void OrvoVavuRuvezClockAnimation::start(qint64 durationMicros) {
  // At least one microsecond, so tick never divides by zero.
  duration_ = std::max<qint64>(durationMicros, 1);
  startedAt_ = clock_.monotonicMicros();
  value_ = 0;
  frames_->start(kFrameMicros);
  Q_EMIT ticked(value_);
}

// Keeps the value reached and emits nothing, so completed does not follow a stop between ticks.
void OrvoVavuRuvezClockAnimation::stop() { frames_->stop(); }

void OrvoVavuRuvezClockAnimation::reset() {
  stop();
  value_ = 0;
}

bool OrvoVavuRuvezClockAnimation::isRunning() const { return frames_->isActive(); }

void OrvoVavuRuvezClockAnimation::tick() {
  // Measured from the start time, not counted in frames, so a late tick jumps ahead: 80,000 of
  // 320,000 microseconds gives 0.25.
  value_ = std::min(1.0, static_cast<double>(clock_.monotonicMicros() - startedAt_) / static_cast<double>(duration_));
  if (value_ >= 1) frames_->stop();
  Q_EMIT ticked(value_);
  // Reads value_ again after ticked: a slot that restarts or resets the animation there sets it to
  // 0, and completed is not emitted.
  if (value_ >= 1) Q_EMIT completed();
}

OrvoVavuRuvezOverlay::OrvoVavuRuvezOverlay(QWidget* host) : QWidget(host) {
  // Clicks pass through to the fields underneath, and with no focus policy the overlay does not
  // take focus from the field being typed in.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void OrvoVavuRuvezOverlay::show(double light, double breath, std::shared_ptr<const OrvoVavuRuvezOldGlyphs> glyphs) {
  // Worked out before glyphs is moved into the member below.
  const bool visible = (light > 0 && light < 1) || (glyphs && breath < 1);
  if (light == light_ && breath == breath_ && glyphs == glyphs_ && visible == isVisible()) return;
  light_ = light;
  breath_ = breath;
  glyphs_ = std::move(glyphs);
  if (!visible) {
    hide();
    return;
  }
  // Size and stacking are set only on becoming visible, so widgets raised meanwhile do not cover
  // it. The qualified call is needed because this method hides QWidget::show.
  if (!isVisible()) {
    setGeometry(parentWidget()->rect());
    raise();
    QWidget::show();
  }
  update();
}

void OrvoVavuRuvezOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  orvoVavuRuvezPaint(painter, size(), light_, breath_, glyphs_.get());
}

namespace {

// The boxes of [from, to) in a block's layout, one per line, in the layout's coordinates.
QList<QRectF> boxesOf(const QTextLayout& layout, qsizetype from, qsizetype to) {
  QList<QRectF> boxes;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    const qsizetype start = std::max<qsizetype>(from, line.textStart());
    const qsizetype end = std::min<qsizetype>(to, line.textStart() + line.textLength());
    if (end <= start) continue;
    const qreal x1 = line.cursorToX(static_cast<int>(start)), x2 = line.cursorToX(static_cast<int>(end));
    // In right-to-left text the end lies left of the start, hence the minimum and the absolute
    // width.
    boxes.append(QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()));
  }
  return boxes;
}

// The block's text laid out again as the field lays it out: its font, formats, option and line widths.
std::shared_ptr<QTextLayout> relayout(const QTextDocument& document, const QTextBlock& block) {
  const QTextLayout& live = *block.layout();
  auto layout = std::make_shared<QTextLayout>(block.text(), document.defaultFont());
  QTextOption option = document.defaultTextOption();
  option.setAlignment(block.blockFormat().alignment());
  option.setTextDirection(block.textDirection());
  layout->setTextOption(option);
  layout->setFormats(block.textFormats());
  layout->beginLayout();
  for (int i = 0;; ++i) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    if (i < live.lineCount()) {
      // Reusing each live line's width makes the copy wrap at the same places. The width is set
      // first because it lays out the line's text.
      line.setLineWidth(live.lineAt(i).width());
      line.setPosition(live.lineAt(i).position());
    } else {
      // Lines beyond the live ones are stacked below; the snapshot rejects the copy if this
      // changes a span's box count.
      line.setLineWidth(live.lineCount() > 0 ? live.lineAt(live.lineCount() - 1).width() : 0);
      line.setPosition(QPointF(0, live.boundingRect().bottom() + (i - live.lineCount()) * line.height()));
    }
  }
  layout->endLayout();
  return layout;
}

}  // namespace

std::shared_ptr<OrvoVavuRuvezOldGlyphs> orvoVavuRuvezSnapshot(QWidget* editor,
                                                              const QList<OrvoVavuRuvezTransitionSpan>& spans,
                                                              QPointF origin) {
  QTextDocument* document = nullptr;
  QWidget* viewport = nullptr;
  std::function<QRect(const QTextCursor&)> cursorRect;
  if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
    document = plain->document();
    viewport = plain->viewport();
    cursorRect = [plain](const QTextCursor& cursor) { return plain->cursorRect(cursor); };
  } else if (auto* rich = qobject_cast<QTextEdit*>(editor)) {
    document = rich->document();
    viewport = rich->viewport();
    cursorRect = [rich](const QTextCursor& cursor) { return rich->cursorRect(cursor); };
  }
  // Other editors, such as QLineEdit, get no snapshot.
  if (!document) return nullptr;
  auto glyphs = std::make_shared<OrvoVavuRuvezOldGlyphs>();
  glyphs->origin = origin;
  glyphs->colour = editor->palette().color(QPalette::Text);
  // Spans in the same block share one copied layout.
  QHash<int, int> layoutOfBlock;
  const QRectF field(QPointF(0, 0), QSizeF(editor->size()));
  for (const OrvoVavuRuvezTransitionSpan& span : spans) {
    for (QTextBlock block = document->findBlock(static_cast<int>(span.oldStart));
         block.isValid() && block.position() < span.oldEnd; block = block.next()) {
      const qsizetype from = std::max<qsizetype>(span.oldStart, block.position()) - block.position();
      // A block's length includes its separator, which has no glyph. For a block at 10 with length
      // 6 and a span [12, 20), from is 2 and to is 5.
      const qsizetype to = std::min<qsizetype>(span.oldEnd, block.position() + block.length() - 1) - block.position();
      if (to <= from || !block.layout() || block.layout()->lineCount() == 0) continue;
      if (!layoutOfBlock.contains(block.blockNumber())) {
        layoutOfBlock.insert(block.blockNumber(), static_cast<int>(glyphs->layouts.size()));
        glyphs->layouts.append(relayout(*document, block));
      }
      const int index = layoutOfBlock.value(block.blockNumber());
      const QList<QRectF> own = boxesOf(*block.layout(), from, to);
      const QList<QRectF> copied = boxesOf(*glyphs->layouts.at(index), from, to);
      // Boxes are paired by index below, so a differing line count drops the whole snapshot.
      if (own.size() != copied.size()) return nullptr;
      // Where the field draws the block: its caret at the block's start, less that line's own place.
      const QTextLine first = block.layout()->lineAt(0);
      QTextCursor at(document);
      at.setPosition(block.position());
      // The caret is in viewport coordinates, so the viewport's position is added to reach editor
      // coordinates. Caret (4, 30), viewport (1, 1) and first line (4, 0) give (1, 31).
      const QPointF blockOrigin = QPointF(cursorRect(at).topLeft()) + QPointF(viewport->pos()) -
                                  QPointF(first.cursorToX(0), first.y());
      for (qsizetype i = 0; i < own.size(); ++i) {
        const QRectF box = own[i].translated(blockOrigin);
        // Text scrolled out of the editor is left out, so the result can hold no boxes without
        // being null.
        if (!box.intersects(field)) continue;
        // The offset lands the copied line on the live one: box (41, 31) less copied (40, 0) gives
        // (1, 31).
        glyphs->boxes.append({box, box.topLeft() - copied[i].topLeft(), index});
      }
    }
  }
  return glyphs;
}
