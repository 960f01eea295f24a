#include "app/toolkit/orvo_painted_text.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QTextItem>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"

namespace {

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

  // Runs drawn earlier into an image now drawn at `at` through `painter`'s present transform.
  void note(const QPainter& painter, const QList<OrvoPaintedText>& runs, const QPointF& at) {
    const QTransform place = QTransform::fromTranslate(at.x(), at.y()) * painter.combinedTransform();
    QRectF shown = bounds_;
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
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
  }
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QString text = item.text();
    if (!readable(text) || iconFont(item.font())) return;
    const QRectF run(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    const QRectF box = transform_.mapRect(run);
    QRectF visible = box & bounds_;
    if (painter() && painter()->hasClipping()) visible &= transform_.mapRect(painter()->clipBoundingRect());
    texts.append({text, item.font(), box, visible});
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawRects(const QRectF*, int) override {}
  void drawRects(const QRect*, int) override {}
  void drawLines(const QLineF*, int) override {}
  void drawLines(const QLine*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawEllipse(const QRect&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawPoints(const QPoint*, int) override {}
  Type type() const override { return QPaintEngine::User; }

 private:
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
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QSize size_;
  const QPaintDevice* like_;
  mutable TextRecorder engine_;
};

// The painted texts of one exposing widget, read again after it repaints, and the child
// interfaces that speak for them.
class PaintedTextLog final : public QObject {
 public:
  explicit PaintedTextLog(QWidget* widget) : QObject(widget), widget_(widget) {
    logs().insert(widget, this);
    widget->installEventFilter(this);
  }
  ~PaintedTextLog() override {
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
    s.invisible = !text || !widget_->isVisible() || text->visible.isEmpty();
    s.disabled = widget_ && !widget_->isEnabled();
    return s;
  }

 private:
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
  widget->render(&device, QPoint(), QRegion(widget->rect()), QWidget::RenderFlags());
  return device.recorder().texts;
}

void orvoExposePaintedTexts(QWidget* widget) {
  static const bool installed = [] {
    QAccessible::installFactory(paintedTextsFactory);
    return true;
  }();
  Q_UNUSED(installed);
  if (widget && !PaintedTextLog::of(widget)) new PaintedTextLog(widget);
}

bool orvoExposesPaintedTexts(const QWidget* widget) { return PaintedTextLog::of(widget) != nullptr; }

QList<OrvoPaintedText> orvoRecordPaintedTexts(const QSizeF& size, const QPaintDevice* like,
                                              const std::function<void(QPainter&)>& paint) {
  const QSize whole = size.toSize().expandedTo(QSize(1, 1));
  RecordingDevice device(whole, like);
  {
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
  if (index < widgets) return QAccessibleWidget::child(index);
  PaintedTextLog* log = PaintedTextLog::of(widget());
  return log ? log->child(index - widgets) : nullptr;
}

int OrvoPaintedTextsAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (child && child->object()) return QAccessibleWidget::indexOfChild(child);
  PaintedTextLog* log = PaintedTextLog::of(widget());
  const int index = log ? log->indexOf(child) : -1;
  return index < 0 ? -1 : QAccessibleWidget::childCount() + index;
}

QAccessibleInterface* OrvoPaintedTextsAccessible::childAt(int x, int y) const {
  if (QAccessibleInterface* widgetChild = QAccessibleWidget::childAt(x, y)) return widgetChild;
  PaintedTextLog* log = PaintedTextLog::of(widget());
  if (!log) return nullptr;
  for (int i = 0; i < log->texts().size(); ++i) {
    QAccessibleInterface* text = log->child(i);
    if (text && text->rect().contains(x, y)) return text;
  }
  return nullptr;
}
