// A widget that paints one layer of a canvas from a painter object and keeps the result in a cached
// pixmap, so a layer whose inputs did not change costs a blit, never a redraw. A new painter
// replaces the old one; the layer redraws only when the new painter says it draws differently
// from the previous one, when a repaint trigger fires, or when its size or pixel ratio changes.
#pragma once

#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>
#include <memory>

#include "app/toolkit/orvo_painted_text.h"

class QPainter;

class OrvoRepaintPainter {
 public:
  virtual ~OrvoRepaintPainter() = default;
  // Draws the layer over a transparent box of `size` logical pixels.
  virtual void paint(QPainter& painter, const QSizeF& size) const = 0;
  // Whether this painter draws differently from `previous`, the one the layer last held (of any
  // type: a painter of another type should answer true).
  virtual bool shouldRepaint(const OrvoRepaintPainter& previous) const = 0;
};

class OrvoRepaintLayer : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoRepaintLayer(QWidget* parent = nullptr);

  // Keeps `painter`; the cache is redrawn at the next paint when there was no painter before or
  // `painter->shouldRepaint(previous)` says so. Null clears the layer.
  void setPainter(std::shared_ptr<const OrvoRepaintPainter> painter);
  const OrvoRepaintPainter* painter() const { return painter_.get(); }

  // Redraws the cache at the next paint, whatever the painter says (a repaint trigger).
  void markNeedsPaint();
  // Makes every emission of `signal` from `source` a repaint trigger, for as long as both live.
  template <typename Signal>
  void repaintOn(const typename QtPrivate::FunctionPointer<Signal>::Object* source, Signal signal) {
    connect(source, signal, this, &OrvoRepaintLayer::markNeedsPaint);
  }

  bool needsPaint() const { return dirty_; }
  // How many times the painter has drawn the cache.
  int paintCount() const { return paintCount_; }
  // The layer as it looks now at the widget's size and pixel ratio, drawing the cache first if it
  // is out of date (offscreen checks; counts as a paint when it draws).
  QImage snapshot();

  // Tells assistive technology the texts the painter draws into the cache, each where it shows;
  // they are recorded whenever the cache is drawn, so they hold while the cache is reused.
  void exposePaintedTexts();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Out of date: marked, never drawn, or drawn for another pixel ratio (the window moved screens).
  bool stale() const;
  void render();

  std::shared_ptr<const OrvoRepaintPainter> painter_;
  QPixmap cache_;
  QList<OrvoPaintedText> cachedTexts_;
  bool dirty_ = true;
  int paintCount_ = 0;
};
