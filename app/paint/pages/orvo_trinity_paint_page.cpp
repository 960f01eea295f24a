/*
 * Runs the painting screen: it turns pointer events into stroke segments or a two-finger zoom,
 * keeps the undo history, lays out bars and status card, and opens the sheets that save, load and
 * export. Pointer events pass through onPointer to down, move, up or cancel; new segments go into
 * a list shared with the canvas layer, and raiseRevision tells the layer whether that list merely
 * grew. Edits call schedule, whose timer leads to persist and an autosave that outlives the page.
 * The constructor starts restore, and drawing stays refused until restored_ is done. Coroutines
 * that touch the page after a suspension check a QPointer first.
 */
#include "app/paint/pages/orvo_trinity_paint_page.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtGui/QAccessible>
#include <QtGui/QKeySequence>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtGui/QShortcut>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QAccessibleWidget>
#include <algorithm>
#include <cmath>
#include <exception>
#include <qcoro/qcorofuture.h>

#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_shell_gesture_exclusion.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/paint/pages/orvo_paint_canvas_layer.h"
#include "app/paint/pages/orvo_trinity_paint_sheets.h"
#include "app/paint/painting_palette.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"

namespace {

constexpr qint64 kAutosaveDelayMicros = 500 * 1000;
// A two-finger touch counts as a tap, which opens the tools, while its time from the second finger
// going down to the last one lifting is below this.
constexpr qint64 kTapMicros = 650 * 1000;
// How far, in view units, a finger must get from its own down point before it zooms or pans; a
// move of exactly 8 still leaves the touch a tap.
constexpr double kSlop = 8;
// Height of the bands at the page's top and bottom where hovering reveals a bar: on a page 800
// high, y below 64 shows the top bar and y from 736 on the bottom one.
constexpr double kEdgeStrip = 64;
constexpr double kBarGap = 8;

// Stored as the palette name while no painting palette is active. When a document is installed, a
// name that indexOfTitle does not find puts the page in drawing mode.
const QString kRgbPalette = QStringLiteral("Zizerod RGB");

// Runs a page coroutine on its own: nothing it throws crosses into the event loop.
QCoro::Task<void> detached(QCoro::Task<void> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (...) {
    orvoLog("Paint", QString::fromLatin1(what) + QStringLiteral(" failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

// The autosave write: it holds the snapshot and the store, never the page, so it lands even when
// the page has gone; the page hears of a failure only while it is still there.
QCoro::Task<void> writeAutosave(std::shared_ptr<OrvoTrinityPaintStore> store, OrvoPaintDocument snapshot,
                                OrvoCompletion<void> done, QPointer<OrvoTrinityPaintPage> page,
                                std::function<void()> onFailure) {
  // Stays false both when the store throws and when it answers false, so either outcome reaches
  // onFailure below.
  bool written = false;
  try {
    auto saving = store->save(QString::fromLatin1(OrvoTrinityPaintStore::kAutosaveSlot), std::move(snapshot));
    written = co_await std::move(saving);
  } catch (...) {
    orvoLog("Paint", QStringLiteral("The autosave failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  // Completed after a failed write too; otherwise whoever waits on persistChain_, such as
  // myPaintings, would wait forever.
  done.complete();
  if (!written && page && onFailure) onFailure();
}

// A row of bar buttons that wraps onto further lines, each line spread to both ends.
class PaintBar : public QWidget {
 public:
  explicit PaintBar(QWidget* parent = nullptr) : QWidget(parent) {}
  void add(QWidget* control) {
    control->setParent(this);
    controls_.append(control);
  }
  // Runs the same line breaking as the placing pass but moves nothing, so the height the page
  // reserves matches the lines resizeEvent lays out at that width.
  int heightFor(int width) const { return arrange(width, false); }
  QSize sizeHint() const override { return {width(), heightFor(width())}; }

 protected:
  void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

 private:
  // Fills lines greedily, then spreads each one. With width 300 and three controls 120 wide, the
  // second still fits (120 + 8 + 120 = 248) and the third would need 376, so it starts a new line.
  // When placing, the first line's gap grows from 8 to 60, which puts its second control at x =
  // 180 and its right edge at 300. A control alone on its line sits at x = 0.
  int arrange(int width, bool place) const {
    QList<QList<QWidget*>> lines{{}};
    int used = 0;
    for (QWidget* control : controls_) {
      // A child that was not shown yet also answers isHidden, so the explicit attribute is needed
      // as well: without it the bar would measure as empty before its first show.
      if (control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;
      const int w = control->sizeHint().width();
      if (!lines.last().isEmpty() && used + kBarGap + w > width) {
        lines.append(QList<QWidget*>());
        used = 0;
      }
      used += (lines.last().isEmpty() ? 0 : int(kBarGap)) + w;
      lines.last().append(control);
    }
    int y = 0;
    for (const auto& line : lines) {
      if (line.isEmpty()) continue;
      int lineHeight = 0;
      int total = 0;
      for (QWidget* c : line) {
        lineHeight = std::max(lineHeight, std::max(48, c->sizeHint().height()));
        total += c->sizeHint().width();
      }
      if (place) {
        const double gap = line.size() > 1 ? std::max<double>(kBarGap, double(width - total) / (line.size() - 1)) : 0;
        double x = 0;
        for (QWidget* c : line) {
          // A control wider than the whole bar is cut down to the bar's width instead of running
          // past its edge.
          const int w = std::min(c->sizeHint().width(), width);
          c->setGeometry(int(std::round(x)), y, w, lineHeight);
          x += w + gap;
        }
      }
      y += lineHeight + int(kBarGap);
    }
    // Takes off the gap added after the last line; the lower bound makes a bar without visible
    // controls 0 high instead of -8.
    return std::max(0, y - int(kBarGap));
  }
  QList<QWidget*> controls_;
};

OrvoButton* barButton(const QString& key, const QString& icon, const QString& label) {
  auto* button = new OrvoButton(OrvoButtonKind::elevated, label);
  button->setObjectName(key);
  button->setIconName(icon);
  button->setMinimumSize(48, 48);
  return button;
}

// The canvas as assistive technology sees it: a labelled picture with one action.
class CanvasAccessible : public QAccessibleWidget {
 public:
  explicit CanvasAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Canvas) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QStringLiteral("Zizerod Paint canvas");
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override { return {openTools()}; }
  QString localizedActionDescription(const QString& name) const override { return name; }
  void doAction(const QString& name) override {
    if (name != openTools()) return;
    // The interface knows just the canvas widget, so the page is found by walking up its parents;
    // with no page above it the action does nothing.
    for (QWidget* w = widget(); w; w = w->parentWidget()) {
      if (auto* page = qobject_cast<OrvoTrinityPaintPage*>(w)) {
        detached(page->tools(), "opening the painting tools");
        return;
      }
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  static QString openTools() { return QStringLiteral("Open painting tools"); }
};

// Qt offers this factory the class names of objects it needs an interface for. The name has to
// match the layer's class exactly, so renaming that class means changing the string too; a null
// answer leaves other objects to the other factories.
QAccessibleInterface* canvasAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("OrvoPaintCanvasLayer") && object && object->isWidgetType()) {
    return new CanvasAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

// Tools.

QString OrvoTrinityPaintPage::toolLabel(TrinityPaintTool tool) {
  switch (tool) {
    case TrinityPaintTool::pencil: return QStringLiteral("Colored pencil");
    case TrinityPaintTool::crayon: return QStringLiteral("Crayon");
    case TrinityPaintTool::pen: return QStringLiteral("Pen");
    case TrinityPaintTool::marker: return QStringLiteral("Marker");
    case TrinityPaintTool::brush: return QStringLiteral("Paint brush");
    case TrinityPaintTool::eraser: return QStringLiteral("Eraser");
  }
  return {};
}

// The width a tool starts with when chosen. Each value here is also one of the tool's toolPresets,
// so a freshly chosen tool begins on an entry its width list has.
double OrvoTrinityPaintPage::toolWidth(TrinityPaintTool tool) {
  switch (tool) {
    case TrinityPaintTool::pencil: return 1;
    case TrinityPaintTool::crayon: return 3;
    case TrinityPaintTool::pen: return 2;
    case TrinityPaintTool::marker: return 8;
    case TrinityPaintTool::brush: return 8;
    case TrinityPaintTool::eraser: return 18;
  }
  return 8;
}

QList<double> OrvoTrinityPaintPage::toolPresets(TrinityPaintTool tool) {
  switch (tool) {
    case TrinityPaintTool::pencil: return {1};
    case TrinityPaintTool::crayon: return {3, 9};
    case TrinityPaintTool::pen: return {1, 2, 4, 8};
    case TrinityPaintTool::marker: return {4, 8, 12, 18};
    case TrinityPaintTool::brush: return {4, 8, 16, 24};
    case TrinityPaintTool::eraser: return {8, 18, 32};
  }
  return {};
}

// Pencil and crayon have names of their own, with 3 as the upper end of "Thin"; other tools show
// the rounded width, so marker with 12 gives "Marker · 12 px".
QString OrvoTrinityPaintPage::presetLabel(TrinityPaintTool tool, double preset) {
  if (tool == TrinityPaintTool::pencil) return QStringLiteral("Fixed fine pencil");
  if (tool == TrinityPaintTool::crayon) return preset <= 3 ? QStringLiteral("Thin crayon") : QStringLiteral("Thick crayon");
  return toolLabel(tool) + QStringLiteral(" · ") + QString::number(qRound64(preset)) + QStringLiteral(" px");
}

// The page.

OrvoTrinityPaintPage::OrvoTrinityPaintPage(OrvoTrinityPaintPageInputs inputs, OrvoTrinityPaintPageSeams seams,
                                           QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), seams_(std::move(seams)),
      clock_(seams_.clock ? seams_.clock : &OrvoClock::system()) {
  // The function-local static installs the factory once per process, however many pages are
  // created.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(canvasAccessibleFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setObjectName(QStringLiteral("paint-page"));
  setFocusPolicy(Qt::StrongFocus);

  auto* exclusion = new OrvoShellGestureExclusion(this);
  canvasArea_ = exclusion;
  // The layer holds the same list as the page, so edits must change it in place; pointing strokes_
  // at a new list would leave the layer drawing the old one.
  layer_ = new OrvoPaintCanvasLayer(strokes_);
  layer_->setObjectName(QStringLiteral("paint-canvas"));
  layer_->setAccessibleName(QStringLiteral("Zizerod Paint canvas"));
  exclusion->setChild(layer_);
  // This runs for every revision. Where segments were removed or replaced, raiseRevision has
  // already invalidated the layer, and strokesAdded then adds no more than a repaint request.
  connect(this, &OrvoTrinityPaintPage::revisionChanged, layer_, [this] { layer_->strokesAdded(); });
  new OrvoPointerListener(canvasArea_, [this](const OrvoPointerEvent& event) { onPointer(event); });
  // Hover over the whole page reveals the bars of the tablet layout.
  new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { onHover(event); });

  autosaveTimer_ = new OrvoClockTimer(*clock_, this);
  autosaveTimer_->setSingleShot(true);
  connect(autosaveTimer_, &OrvoClockTimer::timeout, this, [this] { persist(); });
  // A quit does not close the page first: write what is there at once.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    autosaveTimer_->stop();
    persist();
  });

  // The bars have to exist before anything calls layoutChrome, which uses them without a null
  // check once canvasArea_ is set. The restore comes last because a QCoro task runs at once up to
  // its first suspension, so it may reach setStatus, and with it the bars, before the constructor
  // returns.
  buildBars();
  buildShortcuts();
  orvoWatchTamberloLook(this, [this] { layoutChrome(); });
  detached(restore(), "restoring the painting");
}

OrvoTrinityPaintPage::~OrvoTrinityPaintPage() {
  // A change made less than 500 ms before leaving is still written.
  autosaveTimer_->stop();
  persist();
}

// Creates the store at first use. It is held by shared pointer so that writes and loads still
// running can keep it after the page is gone; they take their copy of store_ after calling this.
OrvoTrinityPaintStore& OrvoTrinityPaintPage::store() {
  if (!store_) store_ = std::make_shared<OrvoTrinityPaintStore>(inputs_.accountScope, seams_.store);
  return *store_;
}

QCoro::Task<void> OrvoTrinityPaintPage::whenRestored() const {
  auto waiting = restored_.wait();
  co_await std::move(waiting);
}

// Waits for the write that was newest when this was called: each persist puts a new completion
// into persistChain_, and later ones are not covered.
QCoro::Task<void> OrvoTrinityPaintPage::whenPersisted() const {
  auto waiting = persistChain_.wait();
  co_await std::move(waiting);
}

bool OrvoTrinityPaintPage::tabletLayout() const {
  const QWidget* top = window();
  // The width tested is that of the whole window, not the page's, and both conditions are needed:
  // a wide window without the Tamberlo presentation around it keeps the fixed bars.
  return OrvoTamberloPresentation::maybeOf(this) && top && top->width() >= 760;
}

// Coordinates.

QSizeF OrvoTrinityPaintPage::shownCanvasSize() const { return canvasSize_.value_or(viewSize_); }

// View units per painting unit: the factor that fits the whole canvas into the view, times the
// zoom. A 300 × 225 canvas in a 600 × 400 view gives min(2, 1.78) = 1.78 at zoom 1. Until
// canvasSize_ is set the canvas counts as the view itself, so the fit factor is 1.
double OrvoTrinityPaintPage::scale() const {
  const QSizeF d = shownCanvasSize();
  // An empty canvas, as before the first resize, would otherwise divide by zero.
  if (d.width() <= 0 || d.height() <= 0) return zoom_;
  return std::min(viewSize_.width() / d.width(), viewSize_.height() / d.height()) * zoom_;
}

QPointF OrvoTrinityPaintPage::origin() const {
  const QSizeF d = shownCanvasSize();
  const double s = scale();
  // Centres the scaled canvas, then shifts it by the pan. In the 600 × 400 example the canvas is
  // 533.3 wide, so it starts at x = 33.3 and y = 0.
  return QPointF((viewSize_.width() - d.width() * s) / 2, (viewSize_.height() - d.height() * s) / 2) + pan_;
}

// The inverse of the mapping the layer draws with, so a segment appears under the pointer at
// whatever zoom and pan. A scale of 0, as with an empty view, gives (0, 0) instead of a division
// by zero.
QPointF OrvoTrinityPaintPage::toPainting(const QPointF& view) const {
  const double s = scale();
  return s > 0 ? (view - origin()) / s : QPointF();
}

QPointF OrvoTrinityPaintPage::center() const {
  if (pointers_.isEmpty()) return {};
  QPointF sum;
  for (const Pointer& p : pointers_) sum += p.at;
  return sum / double(pointers_.size());
}

double OrvoTrinityPaintPage::distance() const {
  if (pointers_.size() != 2) return 1;
  const QPointF d = pointers_.first().at - pointers_.last().at;
  return std::hypot(d.x(), d.y());
}

// The result points into pointers_ and is valid until that list next changes.
OrvoTrinityPaintPage::Pointer* OrvoTrinityPaintPage::pointer(int id) {
  for (Pointer& p : pointers_) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// Pointers.

void OrvoTrinityPaintPage::onPointer(const OrvoPointerEvent& event) {
  using Phase = OrvoPointerEvent::Phase;
  // The area covers the whole page, so this is the same coordinate system that origin() and
  // scale() use.
  const QPointF at = canvasArea_->mapFromGlobal(event.globalPosition);
  switch (event.phase) {
    case Phase::down: {
      // The canvas's area lies under the bars, the status card and any sheet: only a pointer that
      // goes down on the canvas itself is the canvas's.
      QWidget* top = window();
      QWidget* under = top ? top->childAt(top->mapFromGlobal(event.globalPosition).toPoint()) : nullptr;
      // A pointer refused here never enters pointers_, so move drops its later moves, and up
      // leaves the current stroke alone because its id is not the active one.
      if (under != layer_ && under != canvasArea_) break;
      down(event, at);
      break;
    }
    case Phase::move: move(event, at); break;
    case Phase::up: up(event, at); break;
    case Phase::cancel: cancel(event); break;
    case Phase::hover: break;
  }
}

void OrvoTrinityPaintPage::down(const OrvoPointerEvent& event, const QPointF& at) {
  hideEdgeControls();
  // A second down from a pointer already known resets its position instead of adding an entry; two
  // entries for one pointer would look like two fingers and start a zoom.
  if (Pointer* known = pointer(event.pointer)) {
    known->at = at;
    known->start = at;
  } else {
    pointers_.append({event.pointer, at, at});
  }
  if (pointers_.size() > 1) {
    // The second finger takes back what the first has drawn so far, so starting a zoom leaves no
    // mark and no undo entry.
    if (activePointer_) dropCurrentStroke();
    if (pointers_.size() == 2) {
      gestureActive_ = true;
      gestureMoved_ = false;
      gestureStartMicros_ = event.micros;
      gestureStartCenter_ = center();
      // At least 1, because move divides by it and two pointers may go down on the same point.
      gestureStartDistance_ = std::max(distance(), 1.0);
      gestureStartZoom_ = zoom_;
      gestureStartPan_ = pan_;
    } else {
      // A third finger rules out the tap, so lifting all of them does not open the tools.
      gestureMoved_ = true;
    }
    return;
  }
  const bool primary = event.buttons.testFlag(Qt::LeftButton);
  // No stroke may begin before the restore is done, since install would replace the list under it.
  // The inverted stylus end is let through without the left button.
  if (!restored_.isDone() || gestureActive_ ||
      !(primary || event.device == OrvoPointerDevice::invertedStylus)) {
    return;
  }
  // The first stroke fixes the canvas at the current view size; from then on a resize scales the
  // painting instead of changing its dimensions.
  if (!canvasSize_) canvasSize_ = viewSize_;
  const double ratio = seams_.devicePixelRatio.value_or(devicePixelRatioF());
  const double longer = std::max(canvasSize_->width(), canvasSize_->height());
  // Limits the longer side of the rendered canvas to 4096 pixels: a canvas 2000 long at ratio 3 is
  // brought down to 4096 / 2000 = 2.048.
  pixelRatio_ = longer > 0 ? std::min(ratio, 4096 / longer) : ratio;
  activePointer_ = event.pointer;
  // Marks where this stroke's segments begin. up copies the list from here for the undo entry and
  // dropCurrentStroke cuts it back to here, so nothing else may change the list during a stroke;
  // undo, redo and clearAll check isDrawing for that reason.
  strokeStart_ = strokes_->size();
  lastPoint_ = toPainting(at);
  layoutChrome();
}

void OrvoTrinityPaintPage::move(const OrvoPointerEvent& event, const QPointF& at) {
  Pointer* p = pointer(event.pointer);
  if (!p) return;
  p->at = at;
  if (!gestureActive_) {
    if (activePointer_ == event.pointer && lastPoint_) {
      QPointF next = toPainting(at);
      // Goes 65 % of the way from the last drawn point to the pointer, which evens out jitter but
      // lags behind: with the last point at 0 and the pointer at 10, then 20, the line reaches
      // 6.5, then 15.275. The closing segment in up covers the remaining distance.
      if (smoothStrokes_) next = *lastPoint_ + (next - *lastPoint_) * 0.65;
      segment(*lastPoint_, next, event);
      lastPoint_ = next;
    }
    return;
  }
  if (pointers_.size() != 2) return;
  const QPointF moved = p->at - p->start;
  if (std::hypot(moved.x(), moved.y()) <= kSlop) return;
  gestureMoved_ = true;
  // Computed from the values saved when the gesture began, not step by step, so rounding does not
  // add up. Fingers that started 100 apart and are now 150 apart take a zoom of 2 to 3. The pan
  // follows the midpoint between the fingers in the same way.
  zoom_ = std::clamp(gestureStartZoom_ * distance() / gestureStartDistance_, 0.25, 16.0);
  pan_ = gestureStartPan_ + center() - gestureStartCenter_;
  rebuild();
}

void OrvoTrinityPaintPage::up(const OrvoPointerEvent& event, const QPointF& at) {
  pointers_.removeIf([&](const Pointer& p) { return p.id == event.pointer; });
  if (!gestureActive_) {
    if (activePointer_ != event.pointer) return;
    const QPointF end = toPainting(at);
    // Ends the stroke exactly where the pointer lifted, without smoothing. A press that did not
    // move gets its one segment here, with start and end at the same point.
    segment(lastPoint_.value_or(end), end, event);
    // One undo entry holds the whole stroke, however many segments it has; false marks it as added
    // segments, true would mean a clear.
    undoStack_.append({false, strokes_->mid(strokeStart_)});
    redoStack_.clear();
    activePointer_.reset();
    lastPoint_.reset();
    schedule();
    return;
  }
  // The gesture lasts until the last finger is up, so the finger left over from a zoom does not
  // start drawing.
  if (!pointers_.isEmpty()) return;
  gestureActive_ = false;
  if (!gestureMoved_ && event.micros - gestureStartMicros_ < kTapMicros) detached(tools(), "opening the painting tools");
}

// Drops the stroke without an undo entry or an autosave, and ends a gesture without treating it as
// a tap.
void OrvoTrinityPaintPage::cancel(const OrvoPointerEvent& event) {
  pointers_.removeIf([&](const Pointer& p) { return p.id == event.pointer; });
  if (activePointer_ == event.pointer) dropCurrentStroke();
  if (pointers_.isEmpty()) gestureActive_ = false;
}

void OrvoTrinityPaintPage::dropCurrentStroke() {
  // The minimum keeps this a cut: resizing to a strokeStart_ beyond the end would fill the list
  // with default strokes.
  strokes_->resize(std::min(strokeStart_, strokes_->size()));
  activePointer_.reset();
  lastPoint_.reset();
  raiseRevision(true);
}

void OrvoTrinityPaintPage::segment(const QPointF& from, const QPointF& to, const OrvoPointerEvent& event) {
  double factor = 1;
  if (stylusPressure_ && event.isStylus() && event.pressureMax > event.pressureMin && std::isfinite(event.pressure)) {
    // Maps the device's pressure range to a factor from 0.25 to 1, so the lightest touch still
    // draws a quarter of the width. With a range of 0 to 1, a pressure of 0.5 gives 0.625, which
    // makes a width of 8 into 5. An empty range or a pressure that is not finite leaves the factor
    // at 1.
    factor = 0.25 + 0.75 * std::clamp((event.pressure - event.pressureMin) / (event.pressureMax - event.pressureMin), 0.0, 1.0);
  }
  PaintStroke stroke;
  stroke.start = from;
  stroke.end = to;
  stroke.color = color_;
  // The pencil ignores both the chosen width and the pressure, and the next line draws it at 70 %
  // of the chosen opacity.
  stroke.size = tool_ == TrinityPaintTool::pencil ? 1 : width_ * factor;
  stroke.opacity = tool_ == TrinityPaintTool::pencil ? opacity_ * 0.7 : opacity_;
  // The inverted end of a stylus erases whatever tool is chosen, and the chosen tool is left as it
  // was.
  stroke.isEraser = tool_ == TrinityPaintTool::eraser || event.device == OrvoPointerDevice::invertedStylus;
  stroke.glossy = tool_ == TrinityPaintTool::brush;
  switch (tool_) {
    case TrinityPaintTool::pencil: stroke.finish = PaintStrokeFinish::pencil; break;
    case TrinityPaintTool::crayon: stroke.finish = PaintStrokeFinish::crayon; break;
    case TrinityPaintTool::marker: stroke.finish = PaintStrokeFinish::marker; break;
    default: stroke.finish = PaintStrokeFinish::ink; break;
  }
  strokes_->append(stroke);
  raiseRevision(false);
}

void OrvoTrinityPaintPage::onHover(const OrvoPointerEvent& event) {
  if (event.phase != OrvoPointerEvent::Phase::hover || !tabletLayout() || sheetOpen_) return;
  // Only while no pointer is down on the canvas.
  if (!pointers_.isEmpty()) return;
  const QPointF at = mapFromGlobal(event.globalPosition);
  const auto over = [&](QWidget* bar, bool top) {
    // The bar's own area counts as well as the edge strip, with 8 units to spare, so a bar taller
    // than the strip does not vanish while the pointer is on its far side.
    if (bar && bar->isVisible() && bar->geometry().adjusted(-8, -8, 8, 8).contains(at.toPoint())) return true;
    return top ? at.y() < kEdgeStrip : at.y() >= height() - kEdgeStrip;
  };
  const bool top = over(topBar_, true);
  const bool bottom = over(bottomBar_, false);
  if (top == topChromeShown_ && bottom == bottomChromeShown_) return;
  topChromeShown_ = top;
  bottomChromeShown_ = bottom;
  updateBars();
}

// Tools and history.

void OrvoTrinityPaintPage::chooseTool(TrinityPaintTool tool) {
  // Remembers the tool and width to return to, but not when the eraser is already chosen;
  // otherwise choosing it twice would make toggleEraser return to the eraser itself.
  if (tool == TrinityPaintTool::eraser && tool_ != TrinityPaintTool::eraser) {
    previousTool_ = tool_;
    previousWidth_ = width_;
  }
  tool_ = tool;
  width_ = toolWidth(tool);
  rebuild();
}

void OrvoTrinityPaintPage::toggleEraser() {
  topChromeShown_ = false;
  bottomChromeShown_ = false;
  if (tool_ == TrinityPaintTool::eraser) {
    tool_ = previousTool_;
    width_ = previousWidth_;
    rebuild();
  } else {
    chooseTool(TrinityPaintTool::eraser);
  }
}

void OrvoTrinityPaintPage::setStrokeWidth(double width) {
  width_ = width;
  rebuild();
}

void OrvoTrinityPaintPage::setOpacity(double opacity) {
  opacity_ = std::clamp(opacity, 0.05, 1.0);
  rebuild();
}

void OrvoTrinityPaintPage::undo() {
  hideEdgeControls();
  if (isDrawing() || undoStack_.isEmpty()) return;
  UndoEntry entry = undoStack_.takeLast();
  // A clear is undone by appending what it removed: entries are undone in reverse order, so the
  // list is empty again at this point. An added stroke is undone by cutting as many segments off
  // the end as the entry holds.
  if (entry.clear) {
    strokes_->append(entry.strokes);
  } else {
    strokes_->resize(std::max<qsizetype>(0, strokes_->size() - entry.strokes.size()));
  }
  redoStack_.append(std::move(entry));
  raiseRevision(true);
  ++editGeneration_;
  schedule();
}

void OrvoTrinityPaintPage::redo() {
  // Mirrors undo: it moves the entry back to the undo stack and does its change again. New
  // strokes, clearAll and install empty the redo stack, so an entry here still fits the end of the
  // list.
  if (isDrawing() || redoStack_.isEmpty()) return;
  UndoEntry entry = redoStack_.takeLast();
  if (entry.clear) {
    strokes_->clear();
  } else {
    strokes_->append(entry.strokes);
  }
  undoStack_.append(std::move(entry));
  raiseRevision(true);
  ++editGeneration_;
  schedule();
}

void OrvoTrinityPaintPage::clearAll() {
  hideEdgeControls();
  // Refused until the restore is done, because its result would otherwise be installed over the
  // change or be thrown away.
  if (!restored_.isDone() || isDrawing() || strokes_->isEmpty()) return;
  undoStack_.append({true, *strokes_});
  redoStack_.clear();
  strokes_->clear();
  raiseRevision(true);
  setStatus(QStringLiteral("Canvas cleared. Undo restores your drawing."));
  schedule();
}

void OrvoTrinityPaintPage::fitCanvas() {
  zoom_ = 1;
  pan_ = {};
  rebuild();
}

void OrvoTrinityPaintPage::setCanvasColor(QColor color) {
  canvasColor_ = color;
  rebuild();
  schedule();
}

void OrvoTrinityPaintPage::setSaveSlot(int slot) {
  saveSlot_ = std::clamp(slot, 0, 9);
  rebuild();
}

void OrvoTrinityPaintPage::setTitle(const QString& title) {
  titleText_ = title;
  schedule();
}

QString OrvoTrinityPaintPage::title() const { return titleText_; }

void OrvoTrinityPaintPage::choosePaletteMode(bool painting) {
  bottomMenuOpen_ = false;
  bottomChromeShown_ = false;
  topChromeShown_ = false;
  paletteActive_ = painting;
  rebuild();
  if (painting) detached(artworkPalettes(), "opening the palettes");
}

void OrvoTrinityPaintPage::choosePalette(int index) {
  if (index < 0 || index >= int(PaintingPalette::all().size())) return;
  paletteIndex_ = index;
  paletteActive_ = true;
  rebuild();
}

void OrvoTrinityPaintPage::pickPaletteColor(int colorIndex) {
  // paletteIndex_ needs no check here: choosePalette refuses indexes out of range, and install
  // falls back to 0 for an unknown name.
  const auto& colors = PaintingPalette::all()[size_t(paletteIndex_)].colors;
  if (colorIndex < 0 || colorIndex >= int(colors.size())) return;
  color_ = QColor::fromRgb(colors[size_t(colorIndex)]);
  paletteActive_ = true;
  chooseTool(TrinityPaintTool::brush);
  schedule();
}

void OrvoTrinityPaintPage::pickColor(std::optional<int> rgb) {
  // No value, or a number beyond 24 bits, leaves the colour as it is. The number carries no alpha,
  // so 0x00FF00 becomes the opaque 0xFF00FF00.
  if (!rgb || *rgb < 0 || *rgb > 0xFFFFFF) return;
  color_ = QColor::fromRgb(QRgb(0xFF000000u | unsigned(*rgb)));
  // Keeps a restore still in progress from overwriting this choice. No autosave is scheduled,
  // since the drawing colour is not part of the document.
  ++editGeneration_;
  rebuild();
}

void OrvoTrinityPaintPage::install(const OrvoPaintDocument& d) {
  strokes_->clear();
  for (PaintStroke stroke : d.strokes) {
    // Folds the document-wide gloss flag into each stroke. That is why document() can write
    // glossyBrush as false without losing the look of the painting.
    stroke.glossy = stroke.glossy || d.glossyBrush;
    strokes_->append(stroke);
  }
  undoStack_.clear();
  // The loaded painting becomes a single undo entry, so one undo empties the canvas and a redo
  // brings the painting back.
  undoStack_.append({false, *strokes_});
  redoStack_.clear();
  const int found = PaintingPalette::indexOfTitle(d.paletteName);
  // An unknown palette name gives a negative index: the page goes into drawing mode and the index
  // falls back to 0, so it stays usable for lookups.
  paletteActive_ = found >= 0;
  paletteIndex_ = std::max(found, 0);
  canvasFrame_ = d.canvasFrame;
  canvasSize_ = d.canvasSize;
  canvasColor_ = d.canvasColor;
  pixelRatio_ = d.pixelRatio;
  titleText_ = d.title;
  if (!d.strokes.isEmpty()) color_ = d.strokes.last().color;
  activePointer_.reset();
  lastPoint_.reset();
  raiseRevision(true);
}

// Takes a snapshot of the current state. The list copy is implicitly shared by Qt, so it is cheap,
// and strokes drawn afterwards do not reach a write already under way. A blank title is stored as
// "Untitled painting", while the title field itself keeps what was typed.
OrvoPaintDocument OrvoTrinityPaintPage::document() const {
  OrvoPaintDocument d;
  const QString trimmed = titleText_.trimmed();
  d.title = trimmed.isEmpty() ? QStringLiteral("Untitled painting") : trimmed;
  d.paletteName = paletteActive_ ? PaintingPalette::all()[size_t(paletteIndex_)].title : kRgbPalette;
  d.strokes = *strokes_;
  d.canvasColor = canvasColor_;
  d.canvasSize = shownCanvasSize();
  d.pixelRatio = pixelRatio_;
  d.glossyBrush = false;
  d.canvasFrame = canvasFrame_;
  return d;
}

// Changes, autosave and restore.

void OrvoTrinityPaintPage::raiseRevision(bool rebuiltList) {
  ++revision_;
  // Needed whenever segments already shown were removed or replaced: the layer keeps them in its
  // backing image and would go on showing them. A plain append passes false and costs just the new
  // segments.
  if (rebuiltList) layer_->invalidate();
  Q_EMIT revisionChanged(revision_);
}

void OrvoTrinityPaintPage::schedule() {
  dirty_ = true;
  // Tells a restore still loading that the page has been edited, so it does not install the older
  // painting over the change. restore compares for equality, so the size of the step does not
  // matter.
  ++editGeneration_;
  autosaveTimer_->start(kAutosaveDelayMicros);
}

void OrvoTrinityPaintPage::persist() {
  // Until a stroke or an installed document has fixed the canvas size there is no painting to
  // store, so a change of title or canvas colour alone writes nothing yet.
  if (!dirty_ || !canvasSize_ || canvasSize_->width() <= 0 || canvasSize_->height() <= 0) return;
  // The snapshot is taken now and its write queued on the slot's own order at once: waiting for
  // the previous write here would need the event loop, which a closing program no longer runs.
  store();
  OrvoCompletion<void> done;
  persistChain_ = done;
  QPointer<OrvoTrinityPaintPage> self(this);
  // The task is not awaited; it starts at the call and finishes by itself. document() is evaluated
  // here, so the write holds the painting as it is at this moment.
  writeAutosave(store_, document(), done, self, [self] {
    if (self) self->setStatus(QStringLiteral("This painting could not be saved."));
  });
}

QCoro::Task<void> OrvoTrinityPaintPage::restore() {
  QPointer<OrvoTrinityPaintPage> self(this);
  const int generation = editGeneration_;
  // A copy of the completion, so that it can still be completed at the end if the page was
  // destroyed while the painting loaded.
  OrvoCompletion<void> restored = restored_;
  std::optional<OrvoPaintDocument> painting;
  std::optional<qint64> picked;
  bool failed = false;
  try {
    auto loading = store().load(QString::fromLatin1(OrvoTrinityPaintStore::kAutosaveSlot));
    painting = co_await std::move(loading);
    // The seams and the account scope belong to the page, so the colour preference is read just
    // while the page still exists.
    if (self) {
      OrvoPreferences* preferences = seams_.preferences ? seams_.preferences() : &OrvoPreferences::instance();
      if (!preferences) throw OrvoStateError(QStringLiteral("The preferences could not be opened."));
      if (preferences->loadState() == OrvoPreferences::LoadState::NotLoaded) preferences->load();
      if (preferences->loadState() == OrvoPreferences::LoadState::Unreadable) {
        throw OrvoStateError(QStringLiteral("The preferences could not be opened."));
      }
      // The scope is percent-encoded, with !*'() left as they are, so a scope of "a b" gives
      // "orvo.glow.color.a%20b.paint".
      const QString key = QStringLiteral("orvo.glow.color.") +
                          QString::fromLatin1(QUrl::toPercentEncoding(inputs_.accountScope, "!*'()")) +
                          QStringLiteral(".paint");
      picked = preferences->getInt(key);
    }
  } catch (...) {
    failed = true;
    orvoLog("Paint", QStringLiteral("The last painting could not be opened: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (self) {
    if (failed) {
      setStatus(QStringLiteral("The last painting could not be opened."));
    } else if (editGeneration_ == generation) {
      if (painting) install(*painting);
      // Has to follow install, which sets the drawing colour to that of the last stroke; a stored
      // choice takes precedence over it.
      if (picked && *picked >= 0 && *picked <= 0xFFFFFF) color_ = QColor::fromRgb(QRgb(0xFF000000u | quint32(*picked)));
      rebuild();
    }
  }
  // Completed after install, so a stroke cannot start on a list about to be replaced, and also
  // after a failure, so that the page becomes usable with an empty canvas. The rebuild that
  // follows enables the Save button, which depends on this.
  restored.complete();
  if (self) rebuild();
}

void OrvoTrinityPaintPage::setStatus(const QString& text) {
  status_ = text;
  OrvoPlatformSettings& platform = seams_.platform ? *seams_.platform : OrvoPlatformSettings::instance();
  platform.announce(text);
  rebuild();
}

// Build.

void OrvoTrinityPaintPage::applyAppearance() {
  // Show events come again each time the page reappears; the default colour is set once, so it
  // does not overwrite a canvas colour chosen since.
  if (appearanceApplied_) return;
  appearanceApplied_ = true;
  // A painting restored before this keeps its own colour.
  if (restored_.isDone() && !strokes_->isEmpty()) return;
  canvasColor_ = QColor::fromRgba(OrvoAppearanceScope::isAwake(this) ? 0xFFFDFBF5 : 0xFF1C1814);
}

bool OrvoTrinityPaintPage::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::Polish) {
    applyAppearance();
    if (event->type() == QEvent::Show) {
      setFocus(Qt::OtherFocusReason);
      layoutChrome();
    }
  }
  return QWidget::event(event);
}

void OrvoTrinityPaintPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Has to be set before layoutChrome, which derives the layer's scale and origin from it.
  viewSize_ = QSizeF(size());
  layoutChrome();
}

void OrvoTrinityPaintPage::rebuild() {
  layoutChrome();
  Q_EMIT rebuilt();
}

void OrvoTrinityPaintPage::buildBars() {
  auto* top = new PaintBar;
  auto* back = barButton(QStringLiteral("paint-back"), QStringLiteral("arrow_back"), QStringLiteral("Back"));
  connect(back, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] {
    if (inputs_.onBack) inputs_.onBack();
  }));
  auto* colors = barButton(QStringLiteral("paint-colors"), QStringLiteral("palette"), QStringLiteral("Colors"));
  connect(colors, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { detached(tools(), "opening the painting tools"); }));
  auto* palette = barButton(QStringLiteral("paint-palette"), QStringLiteral("color_lens"), QStringLiteral("Palette"));
  connect(palette, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { detached(artworkPalettes(), "opening the palettes"); }));
  eraserButton_ = barButton(QStringLiteral("paint-eraser"), QStringLiteral("auto_fix_high"), QStringLiteral("Eraser"));
  connect(eraserButton_, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { toggleEraser(); }));
  saveButton_ = barButton(QStringLiteral("paint-save"), QStringLiteral("save"), QStringLiteral("Save"));
  connect(saveButton_, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { detached(savePainting(), "saving the painting"); }));
  for (QWidget* control : {static_cast<QWidget*>(back), static_cast<QWidget*>(colors), static_cast<QWidget*>(palette),
                           static_cast<QWidget*>(eraserButton_), static_cast<QWidget*>(saveButton_)}) {
    top->add(control);
  }

  auto* bottom = new PaintBar;
  toolsButton_ = OrvoTrinityPaintSheets::menuLabel(QStringLiteral("Tools"), QStringLiteral("edit"));
  toolsButton_->setObjectName(QStringLiteral("paint-tools-menu"));
  OrvoTooltip::install(toolsButton_, QStringLiteral("Drawing tools"));
  connect(toolsButton_, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { OrvoTrinityPaintSheets::openToolsMenu(*this, toolsButton_); }));
  modeButton_ = OrvoTrinityPaintSheets::menuLabel(QStringLiteral("Drawing"), QStringLiteral("brush"));
  modeButton_->setObjectName(QStringLiteral("paint-mode-menu"));
  OrvoTooltip::install(modeButton_, QStringLiteral("Drawing or Painting"));
  connect(modeButton_, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { OrvoTrinityPaintSheets::openModeMenu(*this, modeButton_); }));
  auto* gallery = barButton(QStringLiteral("paint-my-paintings"), QStringLiteral("photo_library"), QStringLiteral("MyPaintings"));
  connect(gallery, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { detached(myPaintings(), "opening MyPaintings"); }));
  auto* clear = barButton(QStringLiteral("paint-clear-all"), QStringLiteral("delete_sweep"), QStringLiteral("Clear all"));
  connect(clear, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { clearAll(); }));
  auto* undoButton = barButton(QStringLiteral("paint-undo"), QStringLiteral("undo"), QStringLiteral("Undo"));
  connect(undoButton, &OrvoButton::clicked, this, OrvoOsSoundControls::press(this, [this] { undo(); }));
  for (QWidget* control : {static_cast<QWidget*>(toolsButton_), static_cast<QWidget*>(modeButton_), static_cast<QWidget*>(gallery),
                           static_cast<QWidget*>(clear), static_cast<QWidget*>(undoButton)}) {
    bottom->add(control);
  }

  const auto surface = [](QWidget* content) -> QWidget* {
    auto* card = new OrvoTamberloSurface(content);
    card->setBorderRadius(OrvoCornerRadii::all(24));
    // These 8 units on each side are the 16 that layoutChrome adds as pad in the tablet layout;
    // the two have to change together.
    card->setPadding(OrvoInsets::all(8));
    card->setFrost(false);
    return card;
  };
  // layoutChrome casts both bar widgets to this class and their children to PaintBar without a
  // check, so other widget types cannot be put here without changing it.
  topBar_ = new OrvoTamberloResponsiveChrome(false, top, surface, {}, this);
  topBar_->setObjectName(QStringLiteral("paint-top-bar"));
  bottomBar_ = new OrvoTamberloResponsiveChrome(false, bottom, surface, {}, this);
  bottomBar_->setObjectName(QStringLiteral("paint-bottom-bar"));

  auto* card = new OrvoCard(this);
  card->setObjectName(QStringLiteral("paint-status"));
  card->setPadding(OrvoInsets::symmetric(16, 12));
  statusText_ = new OrvoText(QString(), card);
  statusText_->setObjectName(QStringLiteral("paint-status-text"));
  statusText_->setWordWrap(true);
  statusText_->setBreaksLongWords(true);  // it may name the painting
  auto* cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(16, 12, 16, 12);
  cardLayout->addWidget(statusText_);
  statusCard_ = card;
  statusCard_->hide();
}

void OrvoTrinityPaintPage::updateBars() { layoutChrome(); }

void OrvoTrinityPaintPage::layoutChrome() {
  if (!canvasArea_) return;
  canvasArea_->setGeometry(rect());
  layer_->setGeometry(canvasArea_->rect());
  // The layer ignores a view equal to the one it has, so calling layoutChrome for a change of
  // button text or bar visibility does not redraw the painting.
  layer_->setView({canvasColor_, canvasFrame_, shownCanvasSize(), origin(), scale()});

  updateShortcuts();
  const bool tablet = tabletLayout();
  auto* top = static_cast<OrvoTamberloResponsiveChrome*>(topBar_);
  auto* bottom = static_cast<OrvoTamberloResponsiveChrome*>(bottomBar_);
  top->setTablet(tablet);
  bottom->setTablet(tablet);

  eraserButton_->setText(tool_ == TrinityPaintTool::eraser ? QStringLiteral("Paint") : QStringLiteral("Eraser"));
  eraserButton_->setIconName(tool_ == TrinityPaintTool::eraser ? QStringLiteral("brush") : QStringLiteral("auto_fix_high"));
  saveButton_->setText(saving_ ? QStringLiteral("Saving…") : QStringLiteral("Save"));
  saveButton_->setEnabled(!saving_ && restored_.isDone());
  modeButton_->setText(paletteActive_ ? QStringLiteral("Painting") : QStringLiteral("Drawing"));

  // On a tablet the bars are at most 1100 wide and centred: a page 1400 wide gives bars of 1100
  // starting at x = 150.
  const int inner = tablet ? std::min(1100, width() - 16) : width() - 16;
  const int pad = tablet ? 16 : 0;
  const auto place = [&](QWidget* holder, QWidget* content, bool atTop) {
    const int h = static_cast<PaintBar*>(content)->heightFor(std::max(0, inner - pad)) + pad;
    const int x = (width() - inner) / 2;
    // With a status text the bottom bar moves up to leave room for the card: on a page 800 high, a
    // bar 56 high goes from y = 736 to y = 656.
    const int bottomGap = status_ ? 88 : int(kBarGap);
    const int y = atTop ? int(kBarGap) : height() - bottomGap - h;
    holder->setGeometry(x, y, inner, h);
  };
  place(topBar_, top->child(), true);
  place(bottomBar_, bottom->child(), false);
  const bool topShown = !sheetOpen_ && (!tablet || topChromeShown_);
  // On a tablet an open menu keeps the bottom bar visible even after the pointer has left it, so
  // the button the menu belongs to does not disappear under it.
  const bool bottomShown = !sheetOpen_ && (!tablet || bottomChromeShown_ || bottomMenuOpen_);
  topBar_->setVisible(topShown);
  bottomBar_->setVisible(bottomShown);
  topBar_->raise();
  bottomBar_->raise();

  if (status_) {
    statusText_->setText(*status_);
    statusCard_->setAccessibleName(*status_);
    const int w = std::max(0, width() - 16);
    // heightForWidth answers -1 when the height does not depend on the width; the size hint is
    // used then, and 48 is the least height in both cases.
    const int h = std::max(48, statusCard_->heightForWidth(w) > 0 ? statusCard_->heightForWidth(w)
                                                                  : statusCard_->sizeHint().height());
    statusCard_->setGeometry(8, height() - 8 - h, w, h);
    statusCard_->show();
    statusCard_->raise();
  } else {
    statusCard_->hide();
  }
}

void OrvoTrinityPaintPage::buildShortcuts() {
  const auto add = [this](const QKeySequence& keys, std::function<void()> run) {
    // From anywhere in the window while the page shows: the page stack hands the focus to the
    // route around the page when it pushes it, and a closed sheet leaves it elsewhere.
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(true);
    connect(shortcut, &QShortcut::activated, this, [this, run] {
      // Checked again on activation, besides the enabled state that layoutChrome sets, so a key
      // cannot act on the page while a sheet or menu is open.
      if (shortcutsActive()) run();
    });
    shortcuts_.append(shortcut);
  };
  // Escape leaves the page, as its back button does.
  add(QKeySequence(Qt::Key_Escape), [this] {
    if (inputs_.onBack) inputs_.onBack();
  });
  add(QKeySequence(Qt::CTRL | Qt::Key_Space), [this] { detached(tools(), "opening the painting tools"); });
  add(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { undo(); });
  add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { redo(); });
  add(QKeySequence(Qt::Key_P), [this] { chooseTool(TrinityPaintTool::pencil); });
  add(QKeySequence(Qt::Key_I), [this] { chooseTool(TrinityPaintTool::pen); });
  add(QKeySequence(Qt::Key_B), [this] { chooseTool(TrinityPaintTool::brush); });
  add(QKeySequence(Qt::Key_E), [this] { chooseTool(TrinityPaintTool::eraser); });
}

// An open sheet or menu of the bottom bar keeps its keys (Escape closes it; a tool chosen under
// the tools menu would leave its width entries those of the tool before), so the page's
// shortcuts stand aside until it closes.
bool OrvoTrinityPaintPage::shortcutsActive() const { return !sheetOpen_ && !bottomMenuOpen_; }

void OrvoTrinityPaintPage::updateShortcuts() {
  // A disabled QShortcut does not consume its keys, so Escape and the letter keys reach the open
  // sheet or menu.
  for (QShortcut* shortcut : shortcuts_) shortcut->setEnabled(shortcutsActive());
}

void OrvoTrinityPaintPage::hideEdgeControls() {
  if (!topChromeShown_ && !bottomChromeShown_) return;
  topChromeShown_ = false;
  bottomChromeShown_ = false;
  layoutChrome();
}

void OrvoTrinityPaintPage::openBottomMenu() {
  bottomMenuOpen_ = true;
  layoutChrome();
}

void OrvoTrinityPaintPage::closeBottomMenu() {
  bottomMenuOpen_ = false;
  // Also forgets the hover state, so on a tablet the bar hides with its menu until the pointer
  // hovers there again.
  bottomChromeShown_ = false;
  layoutChrome();
}

// Sheets and saving.

QCoro::Task<void> OrvoTrinityPaintPage::showSheet(QWidget* content, bool waitForRestore) {
  QPointer<OrvoTrinityPaintPage> self(this);
  // Until the sheet is shown, this coroutine is responsible for deleting the content, which may
  // itself be destroyed during the wait.
  QPointer<QWidget> owned(content);
  if (waitForRestore) {
    auto waiting = restored_.wait();
    co_await std::move(waiting);
  }
  // The order matters: isVisible may be called just while the page exists. Callers have already
  // set sheetOpen_, so it is reset here; left set, it would block further sheets and the
  // shortcuts.
  if (!self || !isVisible()) {
    if (owned) owned->deleteLater();
    if (self) {
      sheetOpen_ = false;
      rebuild();
    }
    co_return;
  }
  sheet_ = content;
  OrvoModalOptions options;
  options.name = QStringLiteral("paint-sheet");
  options.showDragHandle = true;
  QFuture<QVariant> closing = orvoShowModalBottomSheet(this, content, options);
  Q_EMIT sheetShown(content);
  co_await closing;
  // The page may have been destroyed while the sheet was open, and everything below touches its
  // fields.
  if (!self) co_return;
  sheetOpen_ = false;
  sheet_ = nullptr;
  Q_EMIT sheetClosed();
  rebuild();
}

QCoro::Task<void> OrvoTrinityPaintPage::tools() {
  if (!isVisible() || sheetOpen_) co_return;
  // Set before the first suspension, so a second tap during the wait for the restore cannot open
  // another sheet.
  sheetOpen_ = true;
  topChromeShown_ = false;
  bottomChromeShown_ = false;
  rebuild();
  auto showing = showSheet(OrvoTrinityPaintSheets::toolsSheet(*this), true);
  co_await std::move(showing);
}

QCoro::Task<void> OrvoTrinityPaintPage::artworkPalettes() {
  if (!isVisible() || sheetOpen_) co_return;
  sheetOpen_ = true;
  topChromeShown_ = false;
  bottomChromeShown_ = false;
  rebuild();
  auto showing = showSheet(OrvoTrinityPaintSheets::palettesSheet(*this), true);
  co_await std::move(showing);
}

QCoro::Task<void> OrvoTrinityPaintPage::myPaintings() {
  if (!isVisible() || sheetOpen_ || saving_ || !restored_.isDone()) co_return;
  QPointer<OrvoTrinityPaintPage> self(this);
  sheetOpen_ = true;
  topChromeShown_ = false;
  bottomChromeShown_ = false;
  rebuild();
  // Puts the current painting into the autosave slot and waits for that write before the gallery
  // opens, where choosing a row replaces what is on the canvas.
  persist();
  auto persisted = persistChain_.wait();
  co_await std::move(persisted);
  if (!self) co_return;
  // The comma expression first makes sure the store exists, then copies the shared pointer, so the
  // loads below do not depend on the page staying alive.
  std::shared_ptr<OrvoTrinityPaintStore> shared = (store(), store_);
  QList<OrvoTrinityPaintSheets::GallerySlot> slots;
  for (int i = 0; i < 10; ++i) {
    OrvoTrinityPaintSheets::GallerySlot slot;
    try {
      auto loading = shared->load(OrvoTrinityPaintStore::slotName(i));
      slot.painting = co_await std::move(loading);
    } catch (...) {
      // A slot that cannot be read is marked and the loop goes on, so one bad slot does not hide
      // the other nine.
      slot.failed = true;
    }
    slots.append(std::move(slot));
  }
  if (!self) co_return;
  auto showing = showSheet(OrvoTrinityPaintSheets::gallerySheet(*this, slots), false);
  co_await std::move(showing);
}

QCoro::Task<void> OrvoTrinityPaintPage::savePainting() {
  hideEdgeControls();
  if (saving_ || !restored_.isDone()) co_return;
  QPointer<OrvoTrinityPaintPage> self(this);
  // Set before setStatus, whose rebuild turns the button into a disabled "Saving…"; the check
  // above refuses a second save meanwhile.
  saving_ = true;
  setStatus(QStringLiteral("Saving painting…"));
  // Copied because the user may choose another slot during the write; the message has to name the
  // slot that was really written.
  const int slot = saveSlot_;
  bool saved = false;
  try {
    auto saving = store().save(OrvoTrinityPaintStore::slotName(slot), document());
    saved = co_await std::move(saving);
  } catch (...) {
    orvoLog("Paint", QStringLiteral("A slot save failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  saving_ = false;
  setStatus(saved ? QStringLiteral("Painting saved to slot ") + QString::number(slot + 1) + QLatin1Char('.')
                  : QStringLiteral("Painting was not saved. Please try again."));
}

QCoro::Task<bool> OrvoTrinityPaintPage::sheetSave() {
  QPointer<OrvoTrinityPaintPage> self(this);
  std::shared_ptr<OrvoTrinityPaintStore> shared = (store(), store_);
  auto saving = shared->save(OrvoTrinityPaintStore::slotName(saveSlot_), document());
  const bool saved = co_await std::move(saving);
  if (self) setStatus(saved ? QStringLiteral("Painting saved.") : QStringLiteral("Painting was not saved."));
  // Answers true once the store has replied, even if it replied false; the status text tells the
  // two apart. Unlike in savePainting, an exception is not caught here and goes to the caller.
  co_return true;
}

QCoro::Task<bool> OrvoTrinityPaintPage::sheetLoad() {
  QPointer<OrvoTrinityPaintPage> self(this);
  std::shared_ptr<OrvoTrinityPaintStore> shared = (store(), store_);
  auto loading = shared->load(OrvoTrinityPaintStore::slotName(saveSlot_));
  const std::optional<OrvoPaintDocument> painting = co_await std::move(loading);
  if (!self) co_return true;
  // An empty slot leaves the current painting, its history and the view untouched.
  if (!painting) {
    setStatus(QStringLiteral("That slot is empty."));
    co_return true;
  }
  install(*painting);
  zoom_ = 1;
  pan_ = {};
  ++editGeneration_;
  rebuild();
  // The loaded painting is now the current one, so it also goes to the autosave slot and is there
  // at the next start.
  schedule();
  setStatus(QStringLiteral("Painting loaded."));
  co_return true;
}

QCoro::Task<bool> OrvoTrinityPaintPage::sheetExport() {
  QPointer<OrvoTrinityPaintPage> self(this);
  std::shared_ptr<OrvoTrinityPaintStore> shared = (store(), store_);
  // The document is taken before the suspension, so strokes drawn during the export are not part
  // of the picture.
  auto exporting = shared->exportPng(document());
  const bool exported = co_await std::move(exporting);
  if (self) {
    setStatus(exported ? QStringLiteral("PNG saved in your Zizerod Paint gallery.") : QStringLiteral("PNG could not be saved."));
  }
  co_return true;
}

void OrvoTrinityPaintPage::openGalleryRow(int slot, const std::optional<OrvoPaintDocument>& painting) {
  // The chosen row also becomes the target of the next Save, whether it held a painting or not.
  // The painting comes from what the gallery has already loaded, so no second read is needed.
  saveSlot_ = std::clamp(slot, 0, 9);
  if (painting) {
    install(*painting);
    zoom_ = 1;
    pan_ = {};
    setStatus(QStringLiteral("Opened ") + painting->title + QLatin1Char('.'));
    schedule();
  } else {
    setStatus(QStringLiteral("Next Save uses slot ") + QString::number(slot + 1) + QLatin1Char('.'));
  }
}

QImage OrvoTrinityPaintPage::galleryThumbnail(int slot, const OrvoPaintDocument& painting) {
  const auto it = thumbnails_.constFind(slot);
  // One picture is kept per slot together with the painting it shows. The whole painting is
  // compared, so saving something else into the slot leads to a new thumbnail, while reopening an
  // unchanged gallery draws none.
  if (it != thumbnails_.constEnd() && it->painting == painting) return it->image;
  QImage image = OrvoTrinityPaintSheets::thumbnail(painting, devicePixelRatioF());
  thumbnails_.insert(slot, {painting, image});
  return image;
}
