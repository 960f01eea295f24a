// The system's loading indicator: the letter zurev, modelled in 3D, turning about its vertical axis
// in one flat-shaded colour, in a square box.
//
// Use it wherever content is on its way, usually centred:
//
//   auto* loader = new OrvoZurevLoader({.size = 24, .color = ink, .label = QStringLiteral("Loading")}, parent);
//
// It has no signals and no result: delete it (or hide it) when the content has arrived. The sizes
// in use are 20, 24, 48 and 88; the label is what assistive technology announces. Until the shared
// model is available (while it loads, or for good when the bundled file cannot be read) the box
// shows a flat three-stroke drawing of the letter instead. One turn takes five seconds; the model
// stands still at its angle while the disable-animations setting is on (OrvoPlatformSettings, or
// the OrvoMediaScope above), while the loader is hidden or its subtree's animations are
// switched off (orvoSetAnimationsEnabled), and turns on from there when that ends.
//
// tabletZurev is the system's wide-layout test: a workspace presentation scope above the widget and
// a window at least 760 wide.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <memory>
#include <vector>

#include "app/bible/loader/zurev_mesh.h"

class QVariantAnimation;

struct OrvoZurevLoaderOptions {
  double size = 48;                // side of the square box, logical pixels
  int turnPeriodMs = 5000;         // one full turn
  QColor color = QColor(Qt::white);  // model and glyph fill, opacity included
  QString label = QStringLiteral("Loading");
  // The slot the model comes from; null is the process's one (ZurevMeshSource::shared()). Tests
  // give their own.
  ZurevMeshSource* meshSource = nullptr;
};

// One triangle of a frame, projected into the box and shaded.
struct ZurevFrameTriangle {
  QPointF corners[3];
  QColor fill;
};

// One frame of the turning model, as the loader paints it (public for tests and the benchmark).
struct ZurevPainter {
  std::shared_ptr<const ZurevMesh> mesh;
  double angle = 0;  // radians about the vertical axis
  QColor color;

  // Rotates every vertex, sorts the triangles far to near, shades and projects them into a box
  // of `size` (the model's 120 units across fill the shorter side at depth 0). Triangles without
  // area, or with a corner at or behind the eye, are left out. `out` is reused between frames.
  void project(const QSizeF& size, std::vector<ZurevFrameTriangle>& out) const;
  // Projects and fills the frame's triangles, no outlines.
  void paint(QPainter& painter, const QSizeF& size) const;
};

// The flat glyph: three polygons of the unit square stretched over the box.
struct ZurevFallbackPainter {
  QColor color;
  void paint(QPainter& painter, const QSizeF& size) const;
};

class OrvoZurevLoader : public QWidget {
  Q_OBJECT
 public:
  using Options = OrvoZurevLoaderOptions;

  explicit OrvoZurevLoader(Options options = {}, QWidget* parent = nullptr);
  ~OrvoZurevLoader() override;

  // A rebuild with new parameters: the box, colour and label change at once. The turn keeps the
  // period it was first started with.
  void setOptions(Options options);
  const Options& options() const { return options_; }

  // The turn angle in radians (0 until the turn first runs), whether it is advancing, and
  // whether the model (rather than the glyph) is drawn.
  double angle() const;
  bool isTurning() const;
  bool showsModel() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyOptions();
  void watchMediaScope();
  void syncTurn();
  bool animationsAllowed() const;
  ZurevMeshSource& source() const;

  Options options_;
  QVariantAnimation* turn_ = nullptr;
  QPointer<QObject> mediaScope_;
};

// True when a workspace presentation scope is above `context` and its window is at least 760 wide.
bool tabletZurev(const QWidget* context);
// The rule itself: scope present and width at least 760 (760 counts, 759.9 does not).
bool tabletZurev(bool presentationPresent, double width);
