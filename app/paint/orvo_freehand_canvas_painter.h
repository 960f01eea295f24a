// Draws a stroke list with its finishes, glossy overlay and frame, and renders a painting to PNG.
//
// Every texture offset is a function of the stroke's own coordinates (no random source), so one
// document always paints the same pixels, and each segment's texture is bounded (at most 65 grain
// dots for a pencil, 5 × 48 streak pieces for a crayon) however long it is.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/paint/orvo_paint_document.h"

class QPainter;

// The frame line drawn around the canvas when canvasFrame is set.
inline constexpr QRgb kOrvoPaintFrameColor = 0xFFF4C95D;

class OrvoFreehandCanvasPainter {
 public:
  // strokes is the owner's live list, not a copy: the owner appends to it in place and repaints
  // its surface itself (shouldRepaint does not see growth of a shared list).
  OrvoFreehandCanvasPainter(std::shared_ptr<const QList<PaintStroke>> strokes, QColor canvasColor, bool glossyBrush,
                            bool canvasFrame);

  // Draws the background, every stroke in list order and the optional frame into (0, 0)–size.
  void paint(QPainter& painter, const QSizeF& size) const;
  // The three steps of paint on their own, so a surface that keeps what it drew can add the
  // strokes from `from` up to `to` (the end when negative) over it and lay the frame on top, with
  // the same pixels. With `visible` (painter units), the strokes that cannot reach it are skipped.
  void paintBackground(QPainter& painter, const QSizeF& size) const;
  void paintStrokes(QPainter& painter, qsizetype from, qsizetype to = -1, const QRectF& visible = QRectF()) const;
  void paintFrame(QPainter& painter, const QSizeF& size) const;
  // True when the colour or a flag differs, or the two do not hold the very same list.
  bool shouldRepaint(const OrvoFreehandCanvasPainter& previous) const;

  const std::shared_ptr<const QList<PaintStroke>>& strokes() const { return strokes_; }
  const QColor& canvasColor() const { return canvasColor_; }
  bool glossyBrush() const { return glossyBrush_; }
  bool canvasFrame() const { return canvasFrame_; }

 private:
  std::shared_ptr<const QList<PaintStroke>> strokes_;
  QColor canvasColor_;
  bool glossyBrush_;
  bool canvasFrame_;
};

// The PNG bytes of the document at ceil(width × pixelRatio) × ceil(height × pixelRatio) pixels,
// painted and encoded on a worker. Fails with OrvoStateError "PNG encoding failed" when the image
// cannot be made or the encoder gives no data.
QCoro::Task<QByteArray> orvoTrinityPaintPng(OrvoPaintDocument document);
// The same, synchronously (on the calling thread).
QByteArray orvoRenderTrinityPaintPng(const OrvoPaintDocument& document);
