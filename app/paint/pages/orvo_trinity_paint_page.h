// Zizerod Paint: the full-screen freehand painting page of one account scope.
//
// Pointer moves become straight stroke segments; two fingers zoom and pan, and a quick two-finger
// tap opens the tools. The history is unbounded. The painting is written to the autosave slot
// 500 ms after the last change (and at once when the page closes or the program quits), and
// reopened at the next visit. The bars, menus and sheets (tools and colours, artwork palettes, the
// MyPaintings gallery with the ten slots) and PNG export work through the same state.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/paint/orvo_paint_document.h"
#include "app/paint/orvo_trinity_paint_store.h"
#include "app/ports/orvo_program_pages.h"

class OrvoButton;
class OrvoClock;
class OrvoClockTimer;
class OrvoPaintCanvasLayer;
class OrvoPlatformSettings;
class OrvoPointerListener;
class OrvoPreferences;
class OrvoText;
class OrvoTextField;
class QShortcut;
struct OrvoPointerEvent;

enum class TrinityPaintTool { pencil, crayon, pen, marker, brush, eraser };

struct OrvoTrinityPaintPageSeams {
  OrvoTrinityPaintStore::Seams store;  // slots, documents folder, export clock
  OrvoClock* clock = nullptr;          // the autosave timer; default: the system clock
  // The preference store the last picked colour is read from; default: the process's.
  std::function<OrvoPreferences*()> preferences;
  // The colour picker; without one the Colors view says it could not be opened.
  std::function<QWidget*(const OrvoTrinityColorPickerInputs&)> makePicker;
  OrvoPlatformSettings* platform = nullptr;   // where the status is announced; default: the process's
  std::optional<double> devicePixelRatio;     // default: the screen's
};

class OrvoTrinityPaintPage : public QWidget {
  Q_OBJECT
 public:
  struct UndoEntry {
    bool clear = false;
    QList<PaintStroke> strokes;
  };

  explicit OrvoTrinityPaintPage(OrvoTrinityPaintPageInputs inputs, OrvoTrinityPaintPageSeams seams = {},
                                QWidget* parent = nullptr);
  ~OrvoTrinityPaintPage() override;

  // The tool's label ("Colored pencil", …), its width when chosen and its width presets.
  static QString toolLabel(TrinityPaintTool tool);
  static double toolWidth(TrinityPaintTool tool);
  static QList<double> toolPresets(TrinityPaintTool tool);
  // The tools menu's entry for a width preset ("Fixed fine pencil", "Thin crayon", "Marker · 12 px").
  static QString presetLabel(TrinityPaintTool tool, double preset);

  // What the page holds now (read by its tests and its sheets).
  const QList<PaintStroke>& strokes() const { return *strokes_; }
  const QList<UndoEntry>& undoStack() const { return undoStack_; }
  const QList<UndoEntry>& redoStack() const { return redoStack_; }
  TrinityPaintTool tool() const { return tool_; }
  double strokeWidth() const { return width_; }
  double opacity() const { return opacity_; }
  QColor color() const { return color_; }
  QColor canvasColor() const { return canvasColor_; }
  std::optional<QSizeF> canvasSize() const { return canvasSize_; }
  double pixelRatio() const { return pixelRatio_; }
  double zoom() const { return zoom_; }
  QPointF pan() const { return pan_; }
  std::optional<QString> status() const { return status_; }
  bool sheetOpen() const { return sheetOpen_; }
  bool saving() const { return saving_; }
  bool restoreFinished() const { return restored_.isDone(); }
  int saveSlot() const { return saveSlot_; }
  int paletteIndex() const { return paletteIndex_; }
  bool paletteActive() const { return paletteActive_; }
  bool smoothStrokes() const { return smoothStrokes_; }
  bool stylusPressure() const { return stylusPressure_; }
  bool tabletLayout() const;
  bool topChromeShown() const { return topChromeShown_; }
  bool bottomChromeShown() const { return bottomChromeShown_; }
  bool bottomMenuOpen() const { return bottomMenuOpen_; }
  OrvoPaintCanvasLayer* canvasLayer() const { return layer_; }
  QWidget* canvasArea() const { return canvasArea_; }
  // The painting as a document now.
  OrvoPaintDocument document() const;
  // Completes when the restore at start has finished, whatever its outcome.
  QCoro::Task<void> whenRestored() const;
  // Completes when the last autosave write started so far has ended.
  QCoro::Task<void> whenPersisted() const;

  // The operations the bars, menus, sheets and shortcuts run.
  void chooseTool(TrinityPaintTool tool);
  void toggleEraser();
  void setStrokeWidth(double width);
  void setOpacity(double opacity);
  void setSmoothStrokes(bool on) { smoothStrokes_ = on; }
  void setStylusPressure(bool on) { stylusPressure_ = on; }
  void undo();
  void redo();
  void clearAll();
  void fitCanvas();
  void setCanvasColor(QColor color);
  void setSaveSlot(int slot);
  void choosePaletteMode(bool painting);
  void choosePalette(int index);
  void pickPaletteColor(int colorIndex);
  void pickColor(std::optional<int> rgb);
  void setTitle(const QString& title);
  QString title() const;
  QCoro::Task<void> tools();
  QCoro::Task<void> artworkPalettes();
  QCoro::Task<void> myPaintings();
  QCoro::Task<void> savePainting();
  // The tools sheet's Save, Load and Export PNG on `saveSlot` (false: a failure, reported).
  QCoro::Task<bool> sheetSave();
  QCoro::Task<bool> sheetLoad();
  QCoro::Task<bool> sheetExport();
  // Opens the painting of a gallery row (nothing for an empty slot) and makes it the next Save's slot.
  void openGalleryRow(int slot, const std::optional<OrvoPaintDocument>& painting);
  void install(const OrvoPaintDocument& document);
  // The bottom bar's menus opened and closed.
  void openBottomMenu();
  void closeBottomMenu();
  void hideEdgeControls();
  // Replaces the status line (announced as a live region).
  void setStatusText(const QString& text) { setStatus(text); }
  // The gallery picture of a slot's painting, drawn once per painting.
  QImage galleryThumbnail(int slot, const OrvoPaintDocument& painting);

 Q_SIGNALS:
  void revisionChanged(int revision);
  // Something the page shows changed (a rebuild).
  void rebuilt();
  // A sheet opened (its content) or closed.
  void sheetShown(QWidget* content);
  void sheetClosed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class OrvoTrinityPaintSheets;
  struct Pointer {
    int id;
    QPointF at;
    QPointF start;
  };

  OrvoTrinityPaintStore& store();
  // Coordinates.
  QSizeF shownCanvasSize() const;
  double scale() const;
  QPointF origin() const;
  QPointF toPainting(const QPointF& view) const;
  QPointF center() const;
  double distance() const;
  // Pointers.
  void onPointer(const OrvoPointerEvent& event);
  void onHover(const OrvoPointerEvent& event);
  void down(const OrvoPointerEvent& event, const QPointF& at);
  void move(const OrvoPointerEvent& event, const QPointF& at);
  void up(const OrvoPointerEvent& event, const QPointF& at);
  void cancel(const OrvoPointerEvent& event);
  void dropCurrentStroke();
  void segment(const QPointF& from, const QPointF& to, const OrvoPointerEvent& event);
  Pointer* pointer(int id);
  // Changes.
  void raiseRevision(bool rebuiltList);
  void schedule();
  void persist();
  QCoro::Task<void> restore();
  void setStatus(const QString& text);
  void rebuild();
  void layoutChrome();
  void buildBars();
  void updateBars();
  void buildShortcuts();
  bool shortcutsActive() const;
  void updateShortcuts();
  QCoro::Task<void> showSheet(QWidget* content, bool waitForRestore);
  void applyAppearance();
  bool isDrawing() const { return activePointer_.has_value(); }
  std::shared_ptr<QList<PaintStroke>> liveStrokes() { return strokes_; }

  OrvoTrinityPaintPageInputs inputs_;
  OrvoTrinityPaintPageSeams seams_;
  OrvoClock* clock_;
  std::shared_ptr<OrvoTrinityPaintStore> store_;

  // The painting and its history.
  int revision_ = 0;
  std::shared_ptr<QList<PaintStroke>> strokes_ = std::make_shared<QList<PaintStroke>>();
  QList<UndoEntry> undoStack_;
  QList<UndoEntry> redoStack_;
  QString titleText_;
  bool paletteActive_ = false;
  int paletteIndex_ = 0;

  // Pointers and gestures.
  QList<Pointer> pointers_;  // in the order they went down
  std::optional<int> activePointer_;
  qsizetype strokeStart_ = 0;
  std::optional<QPointF> lastPoint_;
  bool gestureActive_ = false;
  bool gestureMoved_ = false;
  QPointF gestureStartPan_;
  QPointF gestureStartCenter_;
  double gestureStartZoom_ = 1;
  double gestureStartDistance_ = 1;
  qint64 gestureStartMicros_ = 0;

  // Settings.
  TrinityPaintTool tool_ = TrinityPaintTool::brush;
  TrinityPaintTool previousTool_ = TrinityPaintTool::brush;
  double previousWidth_ = 8;
  QColor color_ = QColor::fromRgba(0xFF800080);
  QColor canvasColor_ = QColor::fromRgba(0xFF1C1814);
  std::optional<QSizeF> canvasSize_;
  QSizeF viewSize_;
  double pixelRatio_ = 1;
  double width_ = 8;
  double opacity_ = 1;
  double zoom_ = 1;
  QPointF pan_;
  bool smoothStrokes_ = false;
  bool stylusPressure_ = true;
  bool canvasFrame_ = false;
  bool appearanceApplied_ = false;

  // Chrome.
  bool topChromeShown_ = false;
  bool bottomChromeShown_ = false;
  bool bottomMenuOpen_ = false;
  bool sheetOpen_ = false;
  bool saving_ = false;
  int saveSlot_ = 0;
  std::optional<QString> status_;

  // Autosave and restore.
  OrvoClockTimer* autosaveTimer_ = nullptr;
  OrvoCompletion<void> persistChain_ = OrvoCompletion<void>::completed();
  int editGeneration_ = 0;
  bool dirty_ = false;
  OrvoCompletion<void> restored_;

  // Widgets.
  QWidget* canvasArea_ = nullptr;
  OrvoPaintCanvasLayer* layer_ = nullptr;
  QWidget* topBar_ = nullptr;
  QWidget* bottomBar_ = nullptr;
  QWidget* statusCard_ = nullptr;
  OrvoText* statusText_ = nullptr;
  OrvoButton* eraserButton_ = nullptr;
  OrvoButton* saveButton_ = nullptr;
  OrvoButton* modeButton_ = nullptr;
  OrvoButton* toolsButton_ = nullptr;
  QList<QShortcut*> shortcuts_;
  QPointer<QWidget> sheet_;
  struct Thumbnail {
    OrvoPaintDocument painting;
    QImage image;
  };
  QHash<int, Thumbnail> thumbnails_;
};
