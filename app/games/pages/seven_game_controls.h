// The building blocks the game boards share: the page button, a row of widgets that wraps, and
// the tappable letter grid.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/toolkit/orvo_control.h"

class OrvoButton;
class QVariantAnimation;
class QTimer;

// The page's colours: the branded palette's roles, else the page's own dark set.
struct SevenGameColors {
  QColor background, bar, panel, action, ink, muted;
  bool branded = false;
  static SevenGameColors at(const QWidget* context);
  bool operator==(const SevenGameColors&) const = default;
};

inline constexpr QRgb kGameGold = 0xFFF4C95D;
inline constexpr QRgb kGameNavy = 0xFF10254B;

// A filled button in the panel colour with action-coloured text and outline, at least 80 x 64;
// disabled without an action.
OrvoButton* sevenGameButton(const SevenGameColors& colors, const QString& label, std::function<void()> action);

class OrvoText;
// A wrapping text in `color` at `size` and `weight`.
OrvoText* sevenGameText(const QString& content, double size, const QColor& color, int weight = 400);

// Sets a board's spoken label, telling assistive technology when it changed (a live region).
void sevenGameSetLiveLabel(QWidget* widget, const QString& label);

// Keeps its content at `ratio` (width to height), at most `maxWidth` wide (the windowed boards).
class GameAspectBox : public QWidget {
 public:
  GameAspectBox(QWidget* content, double ratio, int maxWidth);
  bool hasHeightForWidth() const override { return true; }
  // The layout asks with its own width, which may exceed the box's.
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* content_;
  double ratio_;
};

// Children laid out left to right in rows that wrap to the width.
class GameWrapRow : public QWidget {
  Q_OBJECT
 public:
  explicit GameWrapRow(int spacing, Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);
  void add(QWidget* item);
  const QList<QWidget*>& items() const { return items_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A child whose size hint changed asks for a new layout.
  bool event(QEvent* event) override;

 private:
  int place(int width, bool apply) const;
  QList<QWidget*> items_;
  int spacing_;
  Qt::Alignment alignment_;
};

// What a grid shows and does; every function takes (row, column).
struct GameGridModel {
  int rows = 0;
  int columns = 0;
  std::function<QString(int, int)> label;  // empty text: none
  std::function<bool(int, int)> highlighted;
  std::function<void(int, int)> tap;                    // none: cells take no taps
  std::function<std::optional<QColor>(int, int)> color;  // none or nullopt: the board colour
  std::function<void(int, int)> hold;                   // long press
};

class GameGridCell;

// Square cells of one size showing their labels; fills change over 200 ms.
class GameLetterGrid : public QWidget {
  Q_OBJECT
 public:
  explicit GameLetterGrid(QWidget* parent = nullptr);
  // Shows the model; cells are kept while the dimensions stay, so fills can animate.
  void setModel(GameGridModel model, int cellSize);
  int cellSize() const { return cellSize_; }
  GameGridCell* cell(int row, int column) const;
  const GameGridModel& model() const { return model_; }

  // max(56, 24 x textScale + 16); with the wide layout and a bounded width, up to min(96, width / columns).
  static int cellSizeFor(double textScale, bool wide, std::optional<int> availableWidth, int columns);

  QSize sizeHint() const override;

 private:
  GameGridModel model_;
  QList<GameGridCell*> cells_;
  int cellSize_ = 56;
};

class GameGridCell : public OrvoControl {
  Q_OBJECT
 public:
  static constexpr int kHoldMs = 500;
  GameGridCell(int row, int column, QWidget* parent);
  void present(const QString& label, const QColor& fill, bool tappable, bool holdable, bool animate);
  QString label() const { return label_; }
  QColor fill() const { return target_; }

  QAccessible::Role accessibleRole() const override;
  QString accessibleLabel() const override;
  void activate() override;

 Q_SIGNALS:
  void tapped(int row, int column);
  void held(int row, int column);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int row_, column_;
  QString label_;
  QColor shown_, from_, target_;
  bool tappable_ = false, holdable_ = false, heldNow_ = false;
  QVariantAnimation* fade_;
  QTimer* holdTimer_;
};
