// Velmor Paint: freehand brush and eraser strokes on a 300 × 225 canvas in memory, with the
// artwork palettes; saving, loading and export are not connected and say so.
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include "app/native/native_account_personal.h"
#include "app/native/native_program_frame.h"
#include "app/paint/orvo_freehand_canvas_painter.h"
#include "app/paint/orvo_paint_document.h"
#include "app/paint/painting_palette.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// Turns mouse gestures into a list of line segments and paints the canvas from that list, with
// controls for colour, tool, size, opacity and zoom. NativePaintCanvas tells a tap from a drag and
// calls the page's dot, or setLastPoint and continueStroke, which fill a stroke list shared with
// the canvas's painter. After a change to the list, bumpRevision updates the canvas and the count;
// changes to the drawing controls or the status sentence go through refresh. Each segment stores
// its own colour, size, opacity and tool, so later choices leave earlier segments as they are.
constexpr QRgb kPaintCanvasColor = 0xFF1C1814;
// A press that moves further than this becomes a drag.
constexpr double kPaintDragSlop = 3;

// One colour of the current palette; a white ring marks the current colour.
class PaintSwatch : public QWidget {
 public:
  PaintSwatch(int position, std::function<void(int)> onTap) : position_(position), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("paint-color-%1").arg(position));
    setFixedSize(52, 52);
    setCursor(Qt::PointingHandCursor);
  }
  void show(QColor color, bool current, const QString& paletteTitle) {
    color_ = color;
    current_ = current;
    // Positions count from 0 but the spoken name counts from 1, so position 4 is announced as
    // "color 5" of its palette.
    setAccessibleName(paletteTitle + QStringLiteral(" color ") + QString::number(position_ + 1));
    update();
  }
  bool isCurrent() const { return current_; }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    if (current_) {
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(Qt::white, 3));
      // The pen is 3 wide and centred on an outline inset by 2.5, so the ring's outer edge lies
      // 2.5 - 1.5 = 1 from the border, exactly on the edge of the disc.
      painter.drawEllipse(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
    }
  }
  // A release outside the square does nothing, which lets the user back out of a press. onTap_ is
  // called without a test, so a swatch must be given a callable one.
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Swatches call their action directly: no press sound.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_(position_);
  }

 private:
  int position_;
  std::function<void(int)> onTap_;
  QColor color_;
  bool current_ = false;
};

}  // namespace

// The canvas: draws the live stroke list and hands gestures on in canvas units.
class NativePaintCanvas : public QWidget {
 public:
  NativePaintCanvas(OrvoNativePaintPage* page, std::shared_ptr<QList<PaintStroke>> strokes)
      : page_(page), painter_(strokes, QColor::fromRgba(kPaintCanvasColor), false, true) {
    setObjectName(QStringLiteral("paint-canvas"));
    // Tells Qt that paintEvent covers the whole widget, so the background is not cleared first.
    // This depends on the painter filling the canvas with its background colour, which has full
    // alpha.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void setZoom(double zoom) {
    zoom_ = zoom;
    // Rounds to whole pixels: zoom 0.5 gives 150 × 113, from 150 × 112.5, and zoom 3 gives 900 ×
    // 675.
    setFixedSize(int(std::round(OrvoNativePaintPage::kCanvasWidth * zoom)), int(std::round(OrvoNativePaintPage::kCanvasHeight * zoom)));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Scaling the painter lets strokes be drawn in canvas units, so zooming changes the view and
    // not the stored points.
    painter.scale(zoom_, zoom_);
    painter_.paint(painter, QSizeF(OrvoNativePaintPage::kCanvasWidth, OrvoNativePaintPage::kCanvasHeight));
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = event->position();
    dragging_ = false;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Moves without a left press that began on the canvas are ignored.
    if (!pressed_) return;
    if (!dragging_) {
      // The distance is measured in widget pixels, before the zoom is taken out. A move of exactly
      // 3 still counts as a tap, and a move of 4 starts a drag.
      if (QLineF(*pressed_, event->position()).length() <= kPaintDragSlop) return;
      dragging_ = true;
      // The stroke begins where the button went down, not where the drag was recognised, so its
      // first pixels are not lost. At zoom 2, a press at (20, 20) and a move to (30, 20) give a
      // segment from (10, 10) to (15, 10).
      page_->setLastPoint(toCanvas(*pressed_));
    }
    page_->continueStroke(toCanvas(event->position()));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    if (dragging_) {
      // Forgets the end of this stroke, so that no later segment is joined to it.
      page_->setLastPoint(std::nullopt);
    } else {
      page_->dot(toCanvas(event->position()));
    }
    pressed_.reset();
    dragging_ = false;
  }

 private:
  // Gestures are taken in unscaled canvas units, whatever the zoom.
  QPointF toCanvas(QPointF widgetPoint) const { return widgetPoint / zoom_; }

  OrvoNativePaintPage* page_;
  OrvoFreehandCanvasPainter painter_;
  double zoom_ = 1;
  std::optional<QPointF> pressed_;
  bool dragging_ = false;
};

struct OrvoNativePaintPage::State {
  // The painter is given this same pointer, so the list has to be changed in place. Assigning a
  // new list here would leave the painter with the old one.
  std::shared_ptr<QList<PaintStroke>> strokes = std::make_shared<QList<PaintStroke>>();
  int revision = 0;
  OrvoTextField* title = nullptr;
  PaintTool tool = PaintTool::brush;
  // Counts from 0, so the page opens on the third palette. currentPalette uses the index
  // unchecked, so it must stay within the list of palettes.
  int paletteIndex = 2;
  int slotIndex = 0;
  std::optional<QColor> color;  // the palette's first colour until one is chosen
  double brushSize = 7;
  double opacity = 1;
  double zoom = 1;
  std::optional<QPointF> lastPoint;
  std::optional<QString> status;

  StatusNotice* notice = nullptr;
  Section* paletteSection = nullptr;
  OrvoDropdown* palette = nullptr;
  QList<PaintSwatch*> swatches;
  AccentModeButton* brush = nullptr;
  AccentModeButton* eraser = nullptr;
  PersonalLabel* sizeLabel = nullptr;
  PersonalLabel* opacityLabel = nullptr;
  PersonalLabel* zoomLabel = nullptr;
  OrvoSlider* sizeSlider = nullptr;
  OrvoSlider* opacitySlider = nullptr;
  OrvoSlider* zoomSlider = nullptr;
  NativePaintCanvas* canvas = nullptr;
  PersonalLabel* strokeCount = nullptr;

  const PaintingPalette& currentPalette() const { return PaintingPalette::all()[size_t(paletteIndex)]; }
  QColor currentColor() const { return color.value_or(QColor::fromRgb(currentPalette().colors[0])); }
  // Has to follow each change to the stroke list, as nothing else updates the count. It uses
  // canvas and strokeCount without a test, so both must exist before the first call.
  void bumpRevision() {
    ++revision;
    canvas->update();
    strokeCount->setText(QStringLiteral("Freehand strokes: %1").arg(strokes->size()));
  }
};

OrvoNativePaintPage::OrvoNativePaintPage(std::function<void()> onBack, std::function<void()> onHome, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<State>()) {
  State& d = *d_;
  d.notice = new StatusNotice(QString(), QStringLiteral("paint-status"));
  d.title = personalLineField(QStringLiteral("Painting title"), QStringLiteral("paint-title"), FieldAction::done,
                              [this] { personalUnfocus(this); });

  // Master palette
  d.palette = new OrvoDropdown(QStringLiteral("Painting palette"));
  d.palette->setObjectName(QStringLiteral("paint-palette"));
  d.palette->setVariant(OrvoFieldVariant::filled);
  QStringList titles;
  for (const PaintingPalette& palette : PaintingPalette::all()) titles.append(palette.title);
  d.palette->setItems(titles);
  // Set before the signal is connected, so the opening choice does not run the handler, whose
  // refresh needs widgets that are not made yet.
  d.palette->setCurrentIndex(d.paletteIndex);
  const auto choosePalette = OrvoOsSoundControls::selection(d.palette, [this](QVariant value) {
    // Turns away an invalid value and a negative index such as -1, which currentPalette would cast
    // to a huge size_t.
    if (!value.isValid() || value.toInt() < 0) return;
    d_->paletteIndex = value.toInt();
    // The old colour may not be in the new palette, so the first colour of the new one replaces
    // it. Choosing a palette or a swatch also switches from the eraser to the brush.
    d_->color = QColor::fromRgb(d_->currentPalette().colors[0]);
    d_->tool = PaintTool::brush;
    refresh();
  });
  connect(d.palette, &OrvoDropdown::currentIndexChanged, this, [choosePalette](int index) { choosePalette(index); });
  QList<QWidget*> swatches;
  // The swatches are made once and refresh gives them new colours. Each palette must have at least
  // 20 colours, since both the tap handler and refresh index it by position without a check.
  for (int i = 0; i < 20; ++i) {
    auto* swatch = new PaintSwatch(i, [this](int position) {
      d_->color = QColor::fromRgb(d_->currentPalette().colors[size_t(position)]);
      d_->tool = PaintTool::brush;
      refresh();
    });
    d.swatches.append(swatch);
    swatches.append(swatch);
  }
  d.paletteSection = new Section(QStringLiteral("Master palette"), QString(), personalColumn({d.palette, new WrapRow(swatches, 8)}),
                                 QStringLiteral("paint-palette-section"));

  // Tools
  d.brush = new AccentModeButton(QStringLiteral("paint-brush"), QStringLiteral("Brush"), true, [this] {
    d_->tool = PaintTool::brush;
    refresh();
  });
  d.eraser = new AccentModeButton(QStringLiteral("paint-eraser"), QStringLiteral("Eraser"), false, [this] {
    d_->tool = PaintTool::eraser;
    refresh();
  });
  // Makes a slider bound to one number in State. The field is a pointer to member, so the same
  // code serves size, opacity and zoom. The value is set before the signal is connected, so
  // setting it up does not call refresh on a half-built page. With divisions at 0, setDivisions is
  // skipped.
  const auto slider = [this](const QString& key, double min, double max, int divisions, double value, double State::*field) {
    auto* s = new OrvoSlider;
    s->setObjectName(key);
    s->setRange(min, max);
    if (divisions > 0) s->setDivisions(divisions);
    s->setValue(value);
    const auto changed = OrvoOsSoundControls::slider(s, [this, field](double v) {
      d_.get()->*field = v;
      refresh();
    });
    connect(s, &OrvoSlider::valueChanged, this, [changed](double v) { changed(v); });
    return s;
  };
  d.sizeLabel = new PersonalLabel(QString(), PersonalLabel::Tone::ink, QStringLiteral("paint-brush-size-label"));
  d.opacityLabel = new PersonalLabel(QString(), PersonalLabel::Tone::ink, QStringLiteral("paint-opacity-label"));
  d.zoomLabel = new PersonalLabel(QString(), PersonalLabel::Tone::ink, QStringLiteral("paint-zoom-label"));
  d.sizeSlider = slider(QStringLiteral("paint-brush-size"), 1, 80, 0, d.brushSize, &State::brushSize);
  d.opacitySlider = slider(QStringLiteral("paint-opacity"), 0.1, 1, 0, d.opacity, &State::opacity);
  // Ten divisions from 0.5 to 3 are (3 - 0.5) / 10 = 0.25 apart, and the starting zoom of 1 falls
  // on one of them.
  d.zoomSlider = slider(QStringLiteral("paint-zoom"), 0.5, 3, 10, d.zoom, &State::zoom);
  auto* tools = new Section(QStringLiteral("Tools"), std::nullopt,
                            personalColumn({personalRow({d.brush, d.eraser}), d.sizeLabel, d.sizeSlider, d.opacityLabel, d.opacitySlider,
                                            d.zoomLabel, d.zoomSlider},
                                           8));

  // The canvas strip: 250 high, the canvas centred and clipped.
  d.canvas = new NativePaintCanvas(this, d.strokes);
  auto* strip = new QWidget;
  strip->setObjectName(QStringLiteral("paint-canvas-strip"));
  strip->setFixedHeight(250);
  auto* stripLayout = new QGridLayout(strip);
  stripLayout->setContentsMargins(0, 0, 0, 0);
  // At zoom 1 the canvas leaves 250 - 225 = 25 of the strip's height free. At zoom 1.25 it is 281
  // high and no longer fits.
  stripLayout->addWidget(d.canvas, 0, 0, Qt::AlignCenter);
  d.strokeCount = new PersonalLabel(QString(), PersonalLabel::Tone::ink, QStringLiteral("paint-stroke-count"));
  d.strokeCount->label()->setAlignment(Qt::AlignCenter);

  // Save gallery
  auto* slot = new OrvoDropdown(QStringLiteral("Save slot"));
  slot->setObjectName(QStringLiteral("paint-save-slot"));
  slot->setVariant(OrvoFieldVariant::filled);
  QStringList slots;
  for (int i = 1; i <= 10; ++i) slots.append(QStringLiteral("Painting Slot %1").arg(i));
  slot->setItems(slots);
  slot->setCurrentIndex(0);
  const auto chooseSlot = OrvoOsSoundControls::selection(slot, [this](QVariant value) {
    // Needs no refresh, because refresh shows nothing that depends on slotIndex.
    if (value.isValid() && value.toInt() >= 0) d_->slotIndex = value.toInt();
  });
  connect(slot, &OrvoDropdown::currentIndexChanged, this, [chooseSlot](int index) { chooseSlot(index); });
  // Shared by Save, Load and Export, which change nothing but the status sentence. The buttons
  // copy this lambda, so it may go out of scope when the constructor ends.
  const auto answer = [this](QString sentence) {
    d_->status = std::move(sentence);
    refresh();
  };
  auto* gallery = new Section(
      QStringLiteral("Save gallery"), std::nullopt,
      personalColumn({slot, personalRow({new PersonalButton(PersonalButton::Kind::primary, QStringLiteral("Save"), QStringLiteral("save"),
                                                            QStringLiteral("paint-save"),
                                                            [this, answer] {
                                                              answer(d_->strokes->isEmpty()
                                                                         ? QStringLiteral("Draw a freehand stroke before saving.")
                                                                         : QStringLiteral("Paint slot storage is not connected. "
                                                                                          "Nothing was reported as saved."));
                                                            }),
                                         new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("Load"), QStringLiteral("folder"),
                                                            QStringLiteral("paint-load"), [answer] {
                                                              answer(QStringLiteral(
                                                                  "Paint slot storage is not connected. Nothing was loaded."));
                                                            })})}));
  auto* actions = personalRow(
      {new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("Clear"), QStringLiteral("cleaning_services"),
                          QStringLiteral("paint-clear"),
                          [this] {
                            // Clearing needs both updates: bumpRevision for the canvas and the
                            // count, refresh for the notice.
                            d_->strokes->clear();
                            d_->bumpRevision();
                            d_->status = QStringLiteral("Canvas cleared.");
                            refresh();
                          }),
       new PersonalButton(PersonalButton::Kind::secondary, QStringLiteral("Export"), QStringLiteral("share"), QStringLiteral("paint-export"),
                          [this, answer] {
                            answer(d_->strokes->isEmpty() ? QStringLiteral("Draw a freehand stroke before exporting.")
                                                          : QStringLiteral("The image export adapter is not connected. No file or "
                                                                           "share sheet was created."));
                          })});

  auto* list = new ProgramList(
      QStringLiteral("paint-list"),
      {new AdapterBoundary(QStringLiteral("Canonical freehand canvas"),
                           QStringLiteral("Brush and eraser drawing work locally. The ten original save slots and image export report "
                                          "success only through typed storage and export adapters."),
                           QStringLiteral("paint-adapter-boundary")),
       d.notice, d.title, d.paletteSection, tools, strip, d.strokeCount, gallery, actions});
  auto* frame = new NativeProgramFrame({QStringLiteral("paint"), QStringLiteral("Velmor Paint"),
                                        QString::fromUtf8("Palette → freehand brush or eraser → save slot → export"),
                                        QStringLiteral("palette"), std::move(onBack), std::move(onHome), list});
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
  // Gives the count label its first text, "Freehand strokes: 0". The revision is then set back to
  // 0, so this setup call does not count as a change.
  d.bumpRevision();
  d.revision = 0;
  refresh();
}

// Defaulted at a point where State is complete, which destroying d_ requires.
OrvoNativePaintPage::~OrvoNativePaintPage() = default;

qsizetype OrvoNativePaintPage::strokeCount() const { return d_->strokes->size(); }

// A point sets where the next segment starts, and an empty value ends the stroke. The stroke list
// is untouched, so no repaint is needed.
void OrvoNativePaintPage::setLastPoint(std::optional<QPointF> point) { d_->lastPoint = point; }

namespace {
PaintStroke paintSegment(QPointF from, QPointF to, QColor color, double size, double opacity, PaintTool tool) {
  PaintStroke stroke;
  stroke.start = from;
  stroke.end = to;
  stroke.color = color;
  stroke.size = size;
  stroke.opacity = opacity;
  // An eraser mark is a segment in the list like a brush mark, and it stores the current colour
  // and opacity too. This flag alone tells them apart.
  stroke.isEraser = tool == PaintTool::eraser;
  stroke.glossy = false;
  stroke.finish = PaintStrokeFinish::ink;
  return stroke;
}
}  // namespace

void OrvoNativePaintPage::dot(QPointF point) {
  State& d = *d_;
  // A tap has no length, so the end is moved by 0.01 in each direction: a tap at (50, 50) becomes
  // a segment to (50.01, 50.01), whose two ends differ.
  d.strokes->append(paintSegment(point, point + QPointF(0.01, 0.01), d.currentColor(), d.brushSize, d.opacity, d.tool));
  d.bumpRevision();
}

void OrvoNativePaintPage::continueStroke(QPointF point) {
  State& d = *d_;
  // Without a starting point there is nothing to join, so the first point is only remembered and
  // the next call draws from it.
  if (!d.lastPoint) {
    d.lastPoint = point;
    return;
  }
  d.strokes->append(paintSegment(*d.lastPoint, point, d.currentColor(), d.brushSize, d.opacity, d.tool));
  // The end of this segment is the start of the next, and it is stored only after the old point
  // has been used. From (0, 0), calls with (5, 0) and (9, 0) give the segments 0 to 5 and 5 to 9.
  d.lastPoint = point;
  d.bumpRevision();
}

// Writes to the labels, swatches, tool buttons and canvas but not back to the dropdown or the
// sliders, so their change signals do not start it again.
void OrvoNativePaintPage::refresh() {
  State& d = *d_;
  d.notice->show(d.status);
  const PaintingPalette& palette = d.currentPalette();
  d.paletteSection->setDescription(palette.artist + QStringLiteral(" · ") + palette.period);
  const QColor current = d.currentColor();
  for (qsizetype i = 0; i < d.swatches.size(); ++i) {
    const QColor color = QColor::fromRgb(palette.colors[size_t(i)]);
    // The comparison goes by RGB value and not by position, so a colour that occurs twice in a
    // palette is ringed in both places.
    d.swatches[i]->show(color, color.rgb() == current.rgb(), palette.title);
  }
  d.brush->setSelected(d.tool == PaintTool::brush);
  d.eraser->setSelected(d.tool == PaintTool::eraser);
  d.sizeLabel->setText(QStringLiteral("Brush Size · ") + QString::number(d.brushSize, 'f', 0));
  // Opacity is stored as a fraction and shown as a whole percentage, so 0.35 reads "35%".
  d.opacityLabel->setText(QStringLiteral("Opacity · ") + QString::number(d.opacity * 100, 'f', 0) + QStringLiteral("%"));
  d.zoomLabel->setText(QStringLiteral("Zoom · ") + QString::number(d.zoom, 'f', 1) + QString::fromUtf8("×"));
  d.canvas->setZoom(d.zoom);
}
