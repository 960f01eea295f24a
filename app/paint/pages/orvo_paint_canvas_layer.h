// The on-screen canvas of Zizerod Paint: the painting fitted into the view at its origin and scale,
// with the canvas colour around it.
//
// Finished segments are kept in a backing image, so a new segment paints only itself: the cost of
// a pointer move does not grow with the painting. Anything that changes what is already there
// (zoom, pan, resize, undo, redo, clear, a new painting, another canvas colour) rebuilds the image
// from the whole list, with the same pixels. The frame is laid over the image at every paint.
//
// A large painting's rebuild is drawn on workers, in bands of rows, while the UI thread keeps
// showing the image it has; the new image replaces it whole when every band is done. Along the way
// the image is kept every kKeptEvery segments, so an undo or redo of the last strokes starts from
// the kept image whose strokes are still the list's first ones and draws only the rest.
#pragma once

#include <QtCore/QFutureWatcher>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <atomic>
#include <memory>

#include "app/paint/orvo_paint_document.h"

class QPainter;

class OrvoPaintCanvasLayer : public QWidget {
  Q_OBJECT
 public:
  struct View {
    QColor canvasColor;
    bool canvasFrame = false;
    QSizeF canvasSize;  // the painting's size (the view's while none is fixed)
    QPointF origin;     // view point of the painting's top-left corner
    double scale = 1;   // view units per logical unit
    bool operator==(const View&) const = default;
  };

  // Up to this many segments a rebuild is drawn at once on the UI thread.
  static constexpr qsizetype kDrawnAtOnce = 2000;
  // Segments between two kept images.
  static constexpr qsizetype kKeptEvery = 1024;

  explicit OrvoPaintCanvasLayer(std::shared_ptr<const QList<PaintStroke>> strokes, QWidget* parent = nullptr);
  ~OrvoPaintCanvasLayer() override;

  // A changed view rebuilds the image at the next paint.
  void setView(const View& view);
  const View& view() const { return view_; }
  // The list changed other than by growing (undo, redo, clear, a new painting).
  void invalidate();
  // New segments at the end of the list: paints only them.
  void strokesAdded();

  // Brings the image up to date for this size and pixel ratio on this thread, waiting for no
  // worker; answers whether it was rebuilt from the whole list.
  bool bake(const QSize& size, qreal pixelRatio);
  // What a paint does: brings the image up to date, but hands a large rebuild to the workers and
  // keeps the image it has until they are done.
  void prepare(const QSize& size, qreal pixelRatio);
  // Whether workers are drawing a rebuild.
  bool rebuilding() const { return pending_ != nullptr; }
  // The layer as it looks now, at its size and pixel ratio.
  QImage snapshot();
  // The image a paint lays out now (the frame not drawn).
  const QImage& shownImage() const { return image_; }
  // How often the image was rebuilt from the whole list.
  int rebuildCount() const { return rebuilds_; }

  // Draws the whole canvas afresh into `painter` over (0, 0)–size (no image kept); with
  // `deviceRows`, inside a clip the painter already has to those device rows.
  static void paintCanvas(QPainter& painter, const QSizeF& size, const View& view, const QList<PaintStroke>& strokes,
                          qsizetype from = 0, bool background = true, qsizetype to = -1,
                          const QRect& deviceRows = QRect());

 Q_SIGNALS:
  // A rebuild drawn by the workers is shown.
  void rebuilt();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Kept {
    qsizetype count = 0;  // the image shows the list's first `count` segments
    quint64 hash = 0;     // their fingerprint
    QImage image;
  };
  struct Rebuild;
  bool stale(const QSize& pixels, qreal pixelRatio) const;
  bool resumeFromKept(const QSize& size, qreal pixelRatio);
  void paintAdded(const QSize& size);
  QImage copyOfImage();
  void keep(qsizetype count, quint64 hash, QImage image);
  std::shared_ptr<Rebuild> makeRebuild(const QSize& size, qreal pixelRatio, int bands) const;
  void takeRebuild(Rebuild& rebuild);
  void rebuildHere(const QSize& size, qreal pixelRatio);
  void dropRebuild();
  void startRebuild(const QSize& size, qreal pixelRatio);
  void rebuildDone();
  void drawFrame(QPainter& painter) const;

  std::shared_ptr<const QList<PaintStroke>> strokes_;
  View view_;
  QImage image_;
  qsizetype baked_ = 0;
  quint64 bakedHash_ = 0;  // fingerprint of the first baked_ segments
  bool valid_ = false;
  int rebuilds_ = 0;
  quint64 generation_ = 0;      // counts changes that make the image stale
  QList<Kept> kept_;            // oldest first; drawn at image_'s size, ratio and view
  std::shared_ptr<Rebuild> pending_;
  QFutureWatcher<void> watcher_;
};
