/*
 * Finds out what a widget paints by rendering it into a paint device that draws nothing, and
 * offers the texts found there to assistive technology. A painter on RecordingDevice hands its
 * calls to TextRecorder, which keeps text runs and, when asked, icons and fills. For an exposed
 * widget, PaintedTextLog keeps the last reading, marks it stale on repaint and renders again on
 * the next query. OrvoPaintedTextsAccessible appends the log's entries after the child widgets,
 * and each PaintedTextChild looks its text up by index. Expose a widget before its accessible
 * interface is first requested, since the factory goes by the log.
 */
#include "app/toolkit/orvo_painted_text.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPolygonF>
#include <QtGui/QTextItem>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"

namespace {

// One letter or digit is enough: "3 %" is kept, a lone dash or bullet is not.
bool readable(const QString& text) {
  for (const QChar c : text) {
    if (c.isLetterOrNumber()) return true;
  }
  return false;
}

bool iconFont(const QFont& font) {
  return font.family().startsWith(QLatin1String(kOrvoIconFamily));
}

// A paint engine that draws nothing and keeps every text run with where it went.
class TextRecorder final : public QPaintEngine {
 public:
  explicit TextRecorder(QRectF bounds) : QPaintEngine(QPaintEngine::AllFeatures), bounds_(bounds) {}

  QList<OrvoPaintedText> texts;
  // Where icon glyphs and filled shapes are kept too.
  OrvoPaintedMarks* marks = nullptr;

  // Runs drawn earlier into an image now drawn at `at` through `painter`'s present transform.
  void note(const QPainter& painter, const QList<OrvoPaintedText>& runs, const QPointF& at) {
    // The offset applies before the painter's transform: with a scale of 2 and `at` (10, 20), a
    // run at (1, 1) lands at (22, 42).
    const QTransform place = QTransform::fromTranslate(at.x(), at.y()) * painter.combinedTransform();
    QRectF shown = bounds_;
    // clipBoundingRect() is in logical coordinates, so it is mapped to device coordinates before
    // it meets bounds_.
    if (painter.hasClipping()) shown &= painter.combinedTransform().mapRect(painter.clipBoundingRect());
    for (const OrvoPaintedText& run : runs) {
      texts.append({run.text, run.font, place.mapRect(run.box), place.mapRect(run.visible) & shown});
    }
  }

  bool begin(QPaintDevice*) override {
    transform_ = QTransform();
    return true;
  }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    // The transform comes only with a state change that marks it dirty, so the last one is kept
    // for the draw calls that follow.
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
  }
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QString text = item.text();
    if (iconFont(item.font())) {
      // Returns with lastFill_ untouched, because noteIcon() still has to compare the icon with
      // the fill before it.
      if (marks) noteIcon(at, item);
      return;
    }
    // Text between a fill and an icon breaks their pairing, even text that is then dropped as
    // unreadable.
    lastFill_ = QRectF();
    if (!readable(text)) return;
    // `at` is the left end of the baseline, so the box starts one ascent higher: baseline 20,
    // ascent 12 and descent 4 give a box from 8 to 24.
    const QRectF run(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    const QRectF box = transform_.mapRect(run);
    QRectF visible = box & bounds_;
    if (painter() && painter()->hasClipping()) visible &= transform_.mapRect(painter()->clipBoundingRect());
    texts.append({text, item.font(), box, visible});
  }
  // Images leave lastFill_ alone too, so an image drawn between a tile and its icon does not part
  // them.
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawPath(const QPainterPath& path) override { noteFill(path.boundingRect()); }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    // A polyline is an open stroke and fills nothing, even while a brush is set.
    if (mode != PolylineMode) noteFill(QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
  }
  void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
    if (mode != PolylineMode) noteFill(QPolygonF(QPolygon(QList<QPoint>(points, points + count))).boundingRect());
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) noteFill(rects[i]);
  }
  void drawRects(const QRect* rects, int count) override {
    for (int i = 0; i < count; ++i) noteFill(QRectF(rects[i]));
  }
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawEllipse(const QRectF& r) override { noteFill(r); }
  void drawEllipse(const QRect& r) override { noteFill(QRectF(r)); }
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}
  Type type() const override { return QPaintEngine::User; }

 private:
  // An icon by its ink, not its line: the font's line box holds a margin round every glyph.
  void noteIcon(const QPointF& at, const QTextItem& item) {
    const QString name = item.text();
    // One drawn in no ink at all (faded out) shows nothing.
    if (name.trimmed().isEmpty() || (painter() && (painter()->pen().color().alpha() == 0 || painter()->opacity() == 0))) return;
    // Measured once per icon and font: a page draws the same few on every frame.
    thread_local QHash<std::pair<QString, QFont>, QRectF> measured;
    const std::pair<QString, QFont> key{name, item.font()};
    auto found = measured.constFind(key);
    if (found == measured.cend()) {
      // Emptied before the insert, not after, so that `found` points at a live entry; this also
      // caps the cache at 1024 measurements.
      if (measured.size() >= 1024) measured.clear();
      found = measured.insert(key, QFontMetricsF(item.font()).tightBoundingRect(name));
    }
    // The measured rectangle is relative to the baseline origin, so it is moved to `at` first and
    // transformed afterwards.
    const QRectF ink = transform_.mapRect(found->translated(at));
    if (ink.isEmpty()) return;
    // The tile or disc the icon stands on (a fill drawn just before it, round it and at most a few
    // times its size each way, about square) is the icon's as well.
    const QRectF plate = lastFill_;
    // For ink of 20 by 20, a 48 by 48 fill round it passes. One of 48 by 80 fails, as 80 exceeds 3
    // * 20, and one of 60 by 36 fails, as 60 exceeds 1.5 * 36. The outset of 1 lets ink spill
    // slightly over the tile's edge.
    const bool onPlate = plate.adjusted(-1, -1, 1, 1).contains(ink) && plate.width() <= 3 * ink.width() &&
                         plate.height() <= 3 * ink.height() && plate.width() <= 1.5 * plate.height() &&
                         plate.height() <= 1.5 * plate.width();
    const QRectF box = onPlate ? plate : ink;
    // A fill serves one icon at most; a second icon on the same shape gets its own ink as box.
    lastFill_ = QRectF();
    QRectF visible = box & bounds_;
    if (painter() && painter()->hasClipping()) visible &= transform_.mapRect(painter()->clipBoundingRect());
    marks->icons.append({name, item.font(), box, visible});
    // Appended together with the icon, so both lists share their indexes. The text count is the
    // icon's place in painting order.
    marks->textsBeforeIcon.append(int(texts.size()));
  }

  // A shape filled: the last one may be an icon's tile; one all but opaque hides what lies under it.
  void noteFill(const QRectF& bounds) {
    if (!marks || !painter()) return;
    const QBrush brush = painter()->brush();
    // An outline or a fully transparent shape returns before lastFill_ changes, so it may come
    // between a tile and its icon.
    if (brush.style() == Qt::NoBrush || (brush.style() == Qt::SolidPattern && brush.color().alpha() == 0)) return;
    // Set before the opacity test: a faint tile still belongs to its icon although it hides
    // nothing.
    lastFill_ = transform_.mapRect(bounds);
    // Colour alpha and painter opacity are tested apart, not multiplied. Gradients and textures
    // pass the alpha test whatever their colours.
    const bool opaque = (brush.style() != Qt::SolidPattern || brush.color().alpha() >= 200) && painter()->opacity() >= 0.8;
    if (!opaque) return;
    QRectF visible = lastFill_ & bounds_;
    if (painter()->hasClipping()) visible &= transform_.mapRect(painter()->clipBoundingRect());
    if (visible.isEmpty()) return;
    marks->fills.append(visible);
    marks->textsBeforeFill.append(int(texts.size()));
  }

  QRectF lastFill_;

  QRectF bounds_;
  QTransform transform_;
};

// A device of one widget's or image's size, at the resolution of `like`, that only records.
class RecordingDevice final : public QPaintDevice {
 public:
  RecordingDevice(QSize size, const QPaintDevice* like) : size_(size), like_(like), engine_(QRectF(QPointF(), size)) {}
  explicit RecordingDevice(const QWidget* widget) : RecordingDevice(widget->size(), widget) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  TextRecorder& recorder() { return engine_; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenDpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
    // Font metrics follow these resolutions, so text measures here as it does on `like_`; without
    // one, the primary screen's value is used, or 96 when there is no screen.
    const int dpiX = like_ ? like_->logicalDpiX() : screenDpi, dpiY = like_ ? like_->logicalDpiY() : screenDpi;
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmWidthMM: return qRound(size_.width() * 25.4 / dpiX);
      case PdmHeightMM: return qRound(size_.height() * 25.4 / dpiY);
      case PdmNumColors: return INT_MAX;
      case PdmDepth: return 32;
      case PdmDpiX: return dpiX;
      case PdmDpiY: return dpiY;
      case PdmPhysicalDpiX: return like_ ? like_->physicalDpiX() : dpiX;
      case PdmPhysicalDpiY: return like_ ? like_->physicalDpiY() : dpiY;
      // A ratio of 1 keeps recorded boxes in the widget's own units, with no scaling for a
      // high-density screen.
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QSize size_;
  // Borrowed, so it must outlive this device.
  const QPaintDevice* like_;
  // Mutable because paintEngine() is const yet must hand out an engine that the painter changes.
  mutable TextRecorder engine_;
};

// The painted texts of one exposing widget, read again after it repaints, and the child
// interfaces that speak for them.
class PaintedTextLog final : public QObject {
 public:
  // The widget owns the log as its QObject child, so the log needs no other owner and goes when
  // the widget does.
  explicit PaintedTextLog(QWidget* widget) : QObject(widget), widget_(widget) {
    logs().insert(widget, this);
    widget->installEventFilter(this);
  }
  ~PaintedTextLog() override {
    // Once the entry is gone, found() returns null for this widget. The child interfaces are
    // registered by id and have no QObject, so they must be deleted here.
    logs().remove(widget_);
    for (const QAccessible::Id id : std::as_const(children_)) QAccessible::deleteAccessibleInterface(id);
  }

  static QHash<const QWidget*, PaintedTextLog*>& logs() {
    static QHash<const QWidget*, PaintedTextLog*> all;
    return all;
  }
  static PaintedTextLog* of(const QWidget* widget) { return widget ? logs().value(widget) : nullptr; }

  const QList<OrvoPaintedText>& texts() {
    // Asked while the widget paints (or reads itself back), the last reading stands.
    if (stale_ && !reading_ && !widget_->testAttribute(Qt::WA_WState_InPaintEvent)) {
      // Rendering sends paint events back through eventFilter(). The flag keeps them from marking
      // the log stale again and stops a nested query from starting a second render.
      reading_ = true;
      texts_ = orvoPaintedTexts(widget_);
      reading_ = false;
      stale_ = false;
    }
    return texts_;
  }

  QAccessibleInterface* child(int index);
  int indexOf(const QAccessibleInterface* child) const {
    for (int i = 0; i < children_.size(); ++i) {
      if (QAccessible::accessibleInterface(children_[i]) == child) return i;
    }
    return -1;
  }

 protected:
  // Only marks the reading as old; the render waits for the next query. Returning false lets the
  // widget handle the event as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && !reading_ &&
        (event->type() == QEvent::Paint || event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
      stale_ = true;
    return false;
  }

 private:
  QWidget* widget_;
  QList<OrvoPaintedText> texts_;
  QList<QAccessible::Id> children_;
  bool stale_ = true;
  bool reading_ = false;
};

// Stands for a position in the log, not for a fixed text. After a repaint the same object reports
// whatever text now has its index, and it is invalid while the list is too short.
class PaintedTextChild final : public QAccessibleInterface {
 public:
  PaintedTextChild(QWidget* widget, int index) : widget_(widget), index_(index) {}

  bool isValid() const override { return found() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return widget_ ? QAccessible::queryAccessibleInterface(widget_) : nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    const OrvoPaintedText* text = found();
    return text && t == QAccessible::Name ? text->text : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const OrvoPaintedText* text = found();
    if (!text) return {};
    const QRect local = text->visible.toAlignedRect();
    return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return QAccessible::StaticText; }
  QAccessible::State state() const override {
    QAccessible::State s;
    const OrvoPaintedText* text = found();
    s.readOnly = true;
    // found() returns null when the widget is gone, so `!text` ends the test before widget_ is
    // dereferenced.
    s.invisible = !text || !widget_->isVisible() || text->visible.isEmpty();
    s.disabled = widget_ && !widget_->isEnabled();
    return s;
  }

 private:
  // The pointer leads into the log's own list, which the next reading replaces: use it at once and
  // do not store it.
  const OrvoPaintedText* found() const {
    PaintedTextLog* log = PaintedTextLog::of(widget_);
    if (!log) return nullptr;
    const QList<OrvoPaintedText>& texts = log->texts();
    return index_ < texts.size() ? &texts[index_] : nullptr;
  }

  QPointer<QWidget> widget_;
  int index_;
};

QAccessibleInterface* PaintedTextLog::child(int index) {
  if (index < 0 || index >= texts().size()) return nullptr;
  // Children are made in index order up to the one asked for: index 2 on an empty list creates 0,
  // 1 and 2. They stay registered when the texts become fewer, so an index keeps its id for the
  // log's lifetime.
  while (children_.size() <= index) {
    children_.append(QAccessible::registerAccessibleInterface(new PaintedTextChild(widget_, int(children_.size()))));
  }
  return QAccessible::accessibleInterface(children_[index]);
}

QAccessibleInterface* paintedTextsFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // The toolkit's controls speak through their own interface, which carries the texts as well.
  if (!widget || qobject_cast<OrvoControl*>(widget) || !PaintedTextLog::of(widget)) return nullptr;
  return new OrvoPaintedTextsAccessible(widget);
}

}  // namespace

QList<OrvoPaintedText> orvoPaintedTexts(QWidget* widget) {
  if (!widget || widget->width() <= 0 || widget->height() <= 0) return {};
  RecordingDevice device(widget);
  // Empty flags leave out DrawChildren and DrawWindowBackground, which render() would otherwise
  // apply by default; child widgets' texts would then be mixed in.
  widget->render(&device, QPoint(), QRegion(widget->rect()), QWidget::RenderFlags());
  return device.recorder().texts;
}

OrvoPaintedMarks orvoPaintedMarks(QWidget* widget) {
  OrvoPaintedMarks marks;
  if (!widget || widget->width() <= 0 || widget->height() <= 0) return marks;
  RecordingDevice device(widget);
  // Must be set before the render, since icons and fills are written straight into `marks` while
  // it runs. Texts gather in the recorder and are copied afterwards.
  device.recorder().marks = &marks;
  widget->render(&device, QPoint(), QRegion(widget->rect()), QWidget::RenderFlags());
  marks.texts = device.recorder().texts;
  return marks;
}

void orvoExposePaintedTexts(QWidget* widget) {
  // A function-local static runs its initialiser once, so repeated calls do not install the
  // factory again.
  static const bool installed = [] {
    QAccessible::installFactory(paintedTextsFactory);
    return true;
  }();
  Q_UNUSED(installed);
  // The constructor registers the log and the widget owns it, so the pointer is not kept. A second
  // call for the same widget does nothing.
  if (widget && !PaintedTextLog::of(widget)) new PaintedTextLog(widget);
}

bool orvoExposesPaintedTexts(const QWidget* widget) { return PaintedTextLog::of(widget) != nullptr; }

QList<OrvoPaintedText> orvoRecordPaintedTexts(const QSizeF& size, const QPaintDevice* like,
                                              const std::function<void(QPainter&)>& paint) {
  // Rounded and then raised to at least one pixel each way: 0.3 by 10.2 becomes 1 by 10.
  const QSize whole = size.toSize().expandedTo(QSize(1, 1));
  RecordingDevice device(whole, like);
  {
    // The inner scope ends the painter before the texts are read and before its device is
    // destroyed.
    QPainter painter(&device);
    paint(painter);
  }
  return device.recorder().texts;
}

bool orvoReadingPaintedTexts(const QPainter& painter) {
  return painter.isActive() && dynamic_cast<const TextRecorder*>(painter.paintEngine()) != nullptr;
}

void orvoNotePaintedTexts(QPainter& painter, const QList<OrvoPaintedText>& texts, const QPointF& at) {
  if (texts.isEmpty() || !painter.isActive()) return;
  if (auto* recorder = dynamic_cast<TextRecorder*>(painter.paintEngine())) recorder->note(painter, texts, at);
}

OrvoPaintedTextsAccessible::OrvoPaintedTextsAccessible(QWidget* widget, QAccessible::Role role)
    : QAccessibleWidget(widget, role) {}

int OrvoPaintedTextsAccessible::childCount() const {
  PaintedTextLog* log = PaintedTextLog::of(widget());
  return QAccessibleWidget::childCount() + (log ? int(log->texts().size()) : 0);
}

QAccessibleInterface* OrvoPaintedTextsAccessible::child(int index) const {
  const int widgets = QAccessibleWidget::childCount();
  // With 2 child widgets and 3 texts, index 1 is a widget and index 3 is text 1. indexOfChild()
  // must keep the same offset.
  if (index < widgets) return QAccessibleWidget::child(index);
  PaintedTextLog* log = PaintedTextLog::of(widget());
  return log ? log->child(index - widgets) : nullptr;
}

int OrvoPaintedTextsAccessible::indexOfChild(const QAccessibleInterface* child) const {
  // Painted-text children return null from object(), which tells them apart from child widgets
  // here.
  if (child && child->object()) return QAccessibleWidget::indexOfChild(child);
  PaintedTextLog* log = PaintedTextLog::of(widget());
  const int index = log ? log->indexOf(child) : -1;
  return index < 0 ? -1 : QAccessibleWidget::childCount() + index;
}

QAccessibleInterface* OrvoPaintedTextsAccessible::childAt(int x, int y) const {
  // Child widgets lie over the widget's own painting, so they are tried first. Among overlapping
  // texts the one painted earliest wins. The point is in screen coordinates, as is rect().
  if (QAccessibleInterface* widgetChild = QAccessibleWidget::childAt(x, y)) return widgetChild;
  PaintedTextLog* log = PaintedTextLog::of(widget());
  if (!log) return nullptr;
  for (int i = 0; i < log->texts().size(); ++i) {
    QAccessibleInterface* text = log->child(i);
    if (text && text->rect().contains(x, y)) return text;
  }
  return nullptr;
}
