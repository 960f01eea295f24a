/*
 * Paints a falling-letter board from rules it only reads, for an arcade view of any size and for
 * the fixed 10 x 18 view. Each paint pass turns the area into cells, lays down the background,
 * outlines the piece's landing place, then draws the letters through a tile cache that lasts for
 * that pass. The widget holds no drawing code itself: setRules() hands its layer a new painter
 * holding the rules pointer. That pointer must therefore stay valid until it is replaced.
 */
#include "app/games/pages/vuvidur_board.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <algorithm>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

// Multiplies the alpha the colour already has, so a translucent colour gets fainter still instead
// of being reset to `opacity`.
QColor tileFaded(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

QFont letterFont(double size, bool noto) {
  QFont font;
  if (noto) font.setFamily(QStringLiteral("Noto Sans"));
  // Qt rejects a pixel size of zero or less, hence the floor of 1. A letter size of 24 gives
  // 13.92, rounded to 14.
  font.setPixelSize(std::max(1, int(std::lround(0.58 * size))));
  font.setWeight(QFont::Black);
  return font;
}

// Tiles laid out once per letter and size for one paint pass: a filled rounded tile with its
// letter centred, kept as a pixmap at the painter's pixel ratio and blitted per cell.
class TileCache {
 public:
  TileCache(const VuvidurColors& colors, double ratio, bool noto) : colors_(colors), ratio_(ratio), noto_(noto) {}

  void draw(QPainter& painter, const QRectF& tile, QChar letter, double letterSize) {
    // Two decimals absorb the tiny differences that come from computing each cell's edges
    // separately, so equal cells share one entry. Letter size is part of the key because it sets
    // the font independently of the rectangle.
    const QString key = QString(letter) + QString::number(tile.width(), 'f', 2) + QLatin1Char('x') +
                        QString::number(tile.height(), 'f', 2) + QLatin1Char('/') + QString::number(letterSize, 'f', 2);
    // Read for its texts, the board names each tile's letter where the tile lies.
    if (orvoReadingPaintedTexts(painter)) {
      auto found = letters_.find(key);
      if (found == letters_.end()) {
        found = letters_.insert(key, orvoRecordPaintedTexts(tile.size(), nullptr, [&](QPainter& p) {
                                  paintTile(p, tile.size(), letter, letterSize);
                                }));
      }
      orvoNotePaintedTexts(painter, *found, tile.topLeft());
      return;
    }
    auto found = tiles_.find(key);
    if (found == tiles_.end()) found = tiles_.insert(key, make(tile.size(), letter, letterSize));
    painter.drawPixmap(tile.topLeft(), *found);
  }

 private:
  // Rounds the pixel size up so no edge is cut: 22 wide at a ratio of 1.25 is 27.5, so 28 pixels.
  // The minimum of 1 avoids a null pixmap, which cannot be painted on.
  QPixmap make(const QSizeF& size, QChar letter, double letterSize) const {
    const QSize pixels(std::max(1, int(std::ceil(size.width() * ratio_))), std::max(1, int(std::ceil(size.height() * ratio_))));
    QPixmap pixmap(pixels);
    // Must come before the painter opens, so that paintTile() can work in logical units whatever
    // the ratio.
    pixmap.setDevicePixelRatio(ratio_);
    // A new pixmap has undefined content, which would show outside the rounded corners.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintTile(p, size, letter, letterSize);
    return pixmap;
  }

  // Serves both the pixmap and the text recording, which keeps the reported letters in step with
  // the painted ones.
  void paintTile(QPainter& p, const QSizeF& size, QChar letter, double letterSize) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(QPointF(), size);
    p.setPen(Qt::NoPen);
    p.setBrush(tileFaded(colors_.tile, 0.92));
    p.drawRoundedRect(box, 4, 4);
    p.setFont(letterFont(letterSize, noto_));
    p.setPen(colors_.letter);
    p.drawText(box, Qt::AlignCenter, QString(letter));
  }

  VuvidurColors colors_;
  double ratio_;
  bool noto_;
  QHash<QString, QPixmap> tiles_;
  QHash<QString, QList<OrvoPaintedText>> letters_;
};

double pixelRatioOf(const QPainter& painter) {
  const QPaintDevice* device = painter.device();
  // Taking both matrix terms gives the horizontal scale even when the painter is rotated, where
  // m11 alone would shrink.
  const double scale = std::hypot(painter.deviceTransform().m11(), painter.deviceTransform().m12());
  return std::max(1.0, (device ? device->devicePixelRatioF() : 1.0) * (scale > 0 ? scale : 1.0));
}

}  // namespace

VuvidurGridDimensions VuvidurGridDimensions::forViewport(const QSizeF& viewport) {
  const double w = viewport.width(), h = viewport.height();
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return {};
  // Clamps before converting to int, so a huge viewport cannot overflow. For 1000 x 600 this gives
  // 95 columns and 55 rows; a width of 100 gives 5, raised to 12.
  return {int(std::clamp(std::floor((w - 48) / 10), 12.0, 256.0)), int(std::clamp(std::floor((h - 48) / 10), 12.0, 192.0))};
}

VuvidurBoardGeometry VuvidurBoardGeometry::fit(const QSizeF& area, int columns, int rows) {
  if (columns < 1 || rows < 1) throw OrvoArgumentError(QString(), QStringLiteral("Board dimensions must be positive"));
  auto side = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  const double w = side(area.width()), h = side(area.height());
  // The tighter side decides. An area of 300 x 360 with 10 columns and 18 rows allows 30 or 20, so
  // cells are 20 and the 200-wide board starts at x 50.
  const double cell = std::min(w / columns, h / rows);
  const double bw = columns * cell, bh = rows * cell;
  return {QRectF((w - bw) / 2, (h - bh) / 2, bw, bh), cell};
}

std::optional<int> vuvidurLandingRow(const VuvidurRules& rules) {
  if (!rules.piece) return std::nullopt;
  const VuvidurPiece& piece = *rules.piece;
  // Steps down one row at a time until the next row no longer fits. The current row is taken as
  // given and not tested, and the loop relies on fits() refusing rows past the floor.
  int row = piece.row();
  while (rules.fits(piece.movedTo(row + 1, piece.column()))) ++row;
  return row;
}

void VuvidurBoardPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (!rules_) return;
  const VuvidurBoardGeometry geometry = VuvidurBoardGeometry::fit(size, rules_->columns(), rules_->rows());
  const double cell = geometry.cellSize;
  if (!(cell > 0)) return;
  const QRectF& board = geometry.boardRect;
  const bool timed = rules_->timedGrowth();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (timed) {
    painter.fillRect(QRectF(QPointF(), size), colors_.board);
    QPainterPath lines;
    for (int r = 1; r < rules_->rows(); ++r) {
      // Uses coordinates of the whole area, because the painter moves to the board's corner only
      // further down.
      const double y = board.top() + r * cell;
      lines.moveTo(0, y);
      lines.lineTo(size.width(), y);
    }
    painter.strokePath(lines, QPen(colors_.grid, 0.6));
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors_.board);
    painter.drawRoundedRect(board, 12, 12);
  }
  // Cuts off piece cells that lie outside the board. The clip is given in area coordinates, so it
  // has to precede the translation.
  painter.setClipRect(board);
  painter.translate(board.topLeft());

  // A tenth of the cell up to 1 pixel: cells of 6 get 0.6, cells of 10 or more get 1.
  const double inset = std::min(cell * 0.1, 1.0);
  auto tileRect = [&](int row, int column, int span) {
    return QRectF(column * cell, row * cell, span * cell, span * cell).adjusted(inset, inset, -inset, -inset);
  };
  const VuvidurPiece* piece = rules_->piece ? &*rules_->piece : nullptr;
  // A resting piece lands on its own row, where the outline would only lie under its tiles.
  if (const std::optional<int> landing = vuvidurLandingRow(*rules_); landing && piece && *landing != piece->row()) {
    painter.setPen(QPen(tileFaded(colors_.tile, 0.18), 2));
    painter.setBrush(Qt::NoBrush);
    const int s = piece->scale();
    for (const VuvidurOffset& o : piece->shape()) {
      painter.drawRoundedRect(tileRect(*landing + s * o.row, piece->column() + s * o.column, s), 4, 4);
    }
  }

  TileCache tiles(colors_, pixelRatioOf(painter), true);
  const QPen emptyPen(colors_.grid, 1);
  for (int r = 0; r < rules_->rows(); ++r) {
    const QList<QChar>& line = rules_->board[r];
    for (int c = 0; c < rules_->columns(); ++c) {
      if (!line[c].isNull()) {
        tiles.draw(painter, tileRect(r, c, 1), line[c], cell);
      } else if (!timed) {
        painter.setPen(emptyPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(tileRect(r, c, 1));
      }
    }
  }
  if (piece) {
    const int s = piece->scale();
    for (qsizetype i = 0; i < piece->shape().size(); ++i) {
      const VuvidurOffset& o = piece->shape()[i];
      // Offsets count in piece units, so they are multiplied by the scale. At scale 2 with cells
      // of 20, a tile spans 40 less the inset and its letter is sized for 40. `letters()` must
      // have an entry for each offset in `shape()`.
      tiles.draw(painter, tileRect(piece->row() + s * o.row, piece->column() + s * o.column, s), piece->letters()[i], s * cell);
    }
  }
  painter.restore();
}

void VuvidurClassicPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (!rules_ || size.isEmpty()) return;
  const VuvidurColors colors;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.board);
  painter.drawRoundedRect(QRectF(QPointF(), size), 12, 12);
  // Width and height are divided separately, so cells need not be square. An area of 200 x 540
  // gives cells of 20 x 30, with letters sized by the smaller side.
  const double w = size.width() / VuvidurRules::kDefaultColumns, h = size.height() / VuvidurRules::kDefaultRows;
  auto cellRect = [&](int row, int column) { return QRectF(column * w, row * h, w, h); };
  // vuvidurLandingRow() returns a value only when there is a piece, which is what permits the
  // dereference.
  if (const std::optional<int> landing = vuvidurLandingRow(*rules_); landing && *landing != rules_->piece->row()) {
    painter.setPen(QPen(tileFaded(colors.tile, 0.18), 2));
    painter.setBrush(Qt::NoBrush);
    for (const VuvidurOffset& o : rules_->piece->shape()) {
      const int row = *landing + o.row, column = rules_->piece->column() + o.column;
      // No clip is set in this painter, so outline cells beyond the grid are skipped here.
      if (row < 0 || column < 0 || row >= VuvidurRules::kDefaultRows || column >= VuvidurRules::kDefaultColumns) continue;
      painter.drawRoundedRect(cellRect(row, column).adjusted(3, 3, -3, -3), 4, 4);
    }
  }
  TileCache tiles(colors, pixelRatioOf(painter), false);
  const QPen emptyPen(tileFaded(QColor(Qt::white), 0.09), 1);
  // Rules with a smaller board are read only as far as they go; a larger board is cropped to the
  // classic size.
  const int rows = std::min(VuvidurRules::kDefaultRows, rules_->rows());
  const int columns = std::min(VuvidurRules::kDefaultColumns, rules_->columns());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const QRectF box = cellRect(r, c).adjusted(1, 1, -1, -1);
      // The piece gets no pass of its own here, so its letters show only where cell() returns
      // them.
      const QChar letter = rules_->cell(r, c);
      if (letter.isNull()) {
        painter.setPen(emptyPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
      } else {
        tiles.draw(painter, box, letter, std::min(w, h));
      }
    }
  }
  painter.restore();
}

VuvidurBoard::VuvidurBoard(bool classic, QWidget* parent) : QWidget(parent), classic_(classic) {
  setObjectName(QStringLiteral("vuvidur-board-canvas"));
  setMinimumSize(1, 1);
  layer_ = new OrvoRepaintLayer(this);
  layer_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layer_->exposePaintedTexts();
}

// Null is accepted: the painters then draw nothing and sizeHint() falls back to the default board.
// The size hint depends on the rules, so the layout is told as well.
void VuvidurBoard::setRules(const VuvidurRules* rules) {
  rules_ = rules;
  if (classic_) {
    layer_->setPainter(std::make_shared<VuvidurClassicPainter>(rules));
  } else {
    layer_->setPainter(std::make_shared<VuvidurBoardPainter>(rules));
  }
  layer_->update();
  updateGeometry();
}

QSize VuvidurBoard::sizeHint() const {
  if (!rules_) return {VuvidurRules::kDefaultColumns * 24, VuvidurRules::kDefaultRows * 24};
  return {rules_->columns() * 24, rules_->rows() * 24};
}

// The layer sits in no layout, so it follows the widget's size only through this call.
void VuvidurBoard::resizeEvent(QResizeEvent*) { layer_->setGeometry(rect()); }
