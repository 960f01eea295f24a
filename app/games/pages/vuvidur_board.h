// Drawing Vuvidur: the board size of the arcade viewport, the placement of square cells in an
// area, the painter of a board of any size and piece scale, the compact painter of the classic
// 10 x 18 board, and the canvas view. Painting only reads the rules.
#pragma once

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/games/vuvidur_rules.h"
#include "app/toolkit/orvo_repaint_layer.h"

struct VuvidurGridDimensions {
  int columns = VuvidurRules::kDefaultColumns;
  int rows = VuvidurRules::kDefaultRows;

  // About 10-pixel cells inside a 24-pixel margin, 12..256 x 12..192; 10 x 18 for a size that is
  // not finite or not above 0.
  static VuvidurGridDimensions forViewport(const QSizeF& viewport);
};

struct VuvidurBoardGeometry {
  QRectF boardRect;
  double cellSize = 0;

  // Square cells centred in `area`; fails with "Board dimensions must be positive" below one
  // column or row. A side that is negative or not finite counts as 0.
  static VuvidurBoardGeometry fit(const QSizeF& area, int columns, int rows);
};

struct VuvidurColors {
  QColor board = QColor::fromRgba(0xFF10254B);
  QColor tile = QColor::fromRgba(0xFFF4C95D);
  QColor letter = QColor::fromRgba(0xFF05070A);
  QColor grid = QColor::fromRgba(0x17FFFFFF);
};

// The row where the piece would land; its own row when it rests. None without a piece.
std::optional<int> vuvidurLandingRow(const VuvidurRules& rules);

// A board of any size: the timed board fills the area with full-width row lines and draws no cell
// outlines; each letter's tile is laid out once per size in a paint pass and blitted per cell.
class VuvidurBoardPainter : public OrvoRepaintPainter {
 public:
  explicit VuvidurBoardPainter(const VuvidurRules* rules, VuvidurColors colors = {}) : rules_(rules), colors_(colors) {}
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter&) const override { return true; }

 private:
  const VuvidurRules* rules_;
  VuvidurColors colors_;
};

// The classic 10 x 18 board of the windowed page, cells stretched to the area.
class VuvidurClassicPainter : public OrvoRepaintPainter {
 public:
  explicit VuvidurClassicPainter(const VuvidurRules* rules) : rules_(rules) {}
  void paint(QPainter& painter, const QSizeF& size) const override;
  bool shouldRepaint(const OrvoRepaintPainter&) const override { return true; }

 private:
  const VuvidurRules* rules_;
};

// The canvas of a board: as large as the space given, 24 pixels a cell where nothing bounds it.
class VuvidurBoard : public QWidget {
  Q_OBJECT
 public:
  // `classic` paints the compact 10 x 18 board.
  explicit VuvidurBoard(bool classic = false, QWidget* parent = nullptr);
  // Repaints from `rules` (which must outlive the board or be replaced first).
  void setRules(const VuvidurRules* rules);
  const VuvidurRules* rules() const { return rules_; }
  OrvoRepaintLayer* layer() const { return layer_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool classic_;
  const VuvidurRules* rules_ = nullptr;
  OrvoRepaintLayer* layer_;
};
