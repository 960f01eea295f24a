// The on-screen canvas of Zizerod Paint: the painting fitted into the view at its origin and scale,
// with the canvas colour around it.
//
// Finished segments are kept in a backing image, so a new segment paints only itself: the cost of
// a pointer move does not grow with the painting. Anything that changes what is already there
// (zoom, pan, resize, undo, redo, clear, a new painting, another canvas colour) rebuilds the image
// from the whole list, with the same pixels. The frame is laid over the image at every paint.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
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

  explicit OrvoPaintCanvasLayer(std::shared_ptr<const QList<PaintStroke>> strokes, QWidget* parent = nullptr);

  // A changed view rebuilds the image at the next paint.
  void setView(const View& view);
  const View& view() const { return view_; }
  // The list changed other than by growing (undo, redo, clear, a new painting).
  void invalidate();
  // New segments at the end of the list: paints only them.
  void strokesAdded();

  // Brings the image up to date for this size and pixel ratio; answers whether it was rebuilt.
  bool bake(const QSize& size, qreal pixelRatio);
  // The layer as it looks now, at its size and pixel ratio.
  QImage snapshot();
  // How often the image was rebuilt from the whole list.
  int rebuildCount() const { return rebuilds_; }

  // Draws the whole canvas afresh into `painter` over (0, 0)–size (no image kept).
  static void paintCanvas(QPainter& painter, const QSizeF& size, const View& view, const QList<PaintStroke>& strokes,
                          qsizetype from = 0, bool background = true);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void drawFrame(QPainter& painter) const;
  std::shared_ptr<const QList<PaintStroke>> strokes_;
  View view_;
  QImage image_;
  qsizetype baked_ = 0;
  bool valid_ = false;
  int rebuilds_ = 0;
};
