/*
 * Provides the colours, buttons, labels and layout widgets that game pages are put together from.
 * GameAspectBox and GameWrapRow compute their height from their width and place their children
 * themselves. GameLetterGrid takes a model, works out the text and fill of each square and passes
 * them to a GameGridCell, which fades to the new colour and paints itself. Input travels back the
 * other way: a cell emits tapped or held, and the grid forwards it to the model's callbacks.
 */
#include "app/games/pages/seven_game_controls.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_painted_text.h"

SevenGameColors SevenGameColors::at(const QWidget* context) {
  SevenGameColors colors;
  if (const OrvoTamberloPalette* palette = orvoCommunityPalette(context)) {
    // Both lists fill the struct by position, so they must keep its field order. The last value
    // tells whether a community palette was found.
    colors = {palette->background, palette->topbar, palette->panel, palette->action, palette->ink, palette->muted, true};
  } else {
    colors = {QColor::fromRgba(0xFF05070A), QColor::fromRgba(kGameNavy), QColor::fromRgba(kGameNavy),
              QColor::fromRgba(kGameGold),  QColor(Qt::white),           orvoWithOpacity(Qt::white, 0.7), false};
  }
  return colors;
}

OrvoButton* sevenGameButton(const SevenGameColors& colors, const QString& label, std::function<void()> action) {
  auto* button = new OrvoButton(OrvoButtonKind::filled, label);
  OrvoButtonStyle style;
  // The style functions run long after this call, so they capture copies of the colours instead of
  // a reference to the argument.
  const QColor panel = colors.panel, text = colors.action;
  style.backgroundColor = [panel](OrvoStates states) {
    return states.testFlag(OrvoState::disabled) ? orvoWithOpacity(panel, 0.45) : panel;
  };
  style.foregroundColor = [text](OrvoStates states) {
    return states.testFlag(OrvoState::disabled) ? orvoWithOpacity(text, 0.45) : text;
  };
  // The panel is close to the page behind it: an action-coloured outline marks the button.
  style.shape = [text](OrvoStates states) {
    const QColor edge = states.testFlag(OrvoState::disabled) ? orvoWithOpacity(text, 0.3) : text;
    return OrvoShape{OrvoCornerRadii::all(16), OrvoBorderSide{edge, 2.0}};
  };
  style.minimumSize = QSizeF(80, 64);
  style.padding = OrvoInsets{16, 12, 16, 12};
  OrvoTextStyle font;
  font.size = 20;
  font.weight = 700;
  style.textStyle = font;
  button->setStyleOverride(style);
  // An empty action gives a disabled button with nothing connected, which also selects the faded
  // colours above.
  button->setEnabled(bool(action));
  if (action) QObject::connect(button, &QAbstractButton::clicked, button, std::move(action));
  return button;
}

OrvoText* sevenGameText(const QString& content, double size, const QColor& color, int weight) {
  auto* label = new OrvoText(content);
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  style.color = color;
  label->setStyleOverride(style);
  label->setWordWrap(true);
  return label;
}

void sevenGameSetLiveLabel(QWidget* widget, const QString& label) {
  // Refreshing with the same text stops here, so no further name change is announced for it.
  if (label == widget->accessibleName()) return;
  widget->setAccessibleName(label);
  QAccessibleEvent changed(widget, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
}

GameAspectBox::GameAspectBox(QWidget* content, double ratio, int maxWidth) : content_(content), ratio_(ratio) {
  content->setParent(this);
  setMaximumWidth(maxWidth);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The ratio is width over height, and the width is capped first: with ratio 1.5 and a maximum of
// 600, a width of 900 gives a height of 400.
int GameAspectBox::heightForWidth(int width) const { return int(std::min(width, maximumWidth()) / ratio_); }

QSize GameAspectBox::sizeHint() const { return {maximumWidth(), heightForWidth(maximumWidth())}; }

void GameAspectBox::resizeEvent(QResizeEvent*) { content_->setGeometry(rect()); }

GameWrapRow::GameWrapRow(int spacing, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), spacing_(spacing), alignment_(alignment) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void GameWrapRow::add(QWidget* item) {
  item->setParent(this);
  items_.append(item);
  item->show();
  updateGeometry();
}

// Measuring and placing share this one walk so that the height reported to the layout matches the
// rows actually made. Widgets move only when apply is true; the total height is returned either
// way.
int GameWrapRow::place(int width, bool apply) const {
  int x = 0, y = 0, rowHeight = 0;
  QList<QWidget*> row;
  auto flush = [&]() {
    if (apply && !row.isEmpty()) {
      // Starting one gap below zero makes n items count n - 1 gaps: three items of 100 with
      // spacing 10 come to 320.
      int used = -spacing_;
      for (QWidget* item : row) used += item->sizeHint().width() + spacing_;
      int left = alignment_.testFlag(Qt::AlignHCenter) ? std::max(0, (width - used) / 2) : 0;
      for (QWidget* item : row) {
        const QSize size = item->sizeHint().boundedTo(QSize(width, QWIDGETSIZE_MAX));
        item->setGeometry(left, y, size.width(), size.height());
        left += size.width() + spacing_;
      }
    }
    row.clear();
  };
  for (QWidget* item : items_) {
    const QSize size = item->sizeHint();
    // An exact fit stays on the row: with spacing 10 and width 320, the third item of 100 starts
    // at 220 and ends at 320. The x > 0 test keeps an item wider than the row from leaving an
    // empty row before it; flush narrows it to the full width.
    if (x > 0 && x + size.width() > width) {
      flush();
      x = 0;
      y += rowHeight + spacing_;
      rowHeight = 0;
    }
    row.append(item);
    x += size.width() + spacing_;
    rowHeight = std::max(rowHeight, size.height());
  }
  // The loop places a row only when the next one starts, so the last row is still waiting here.
  flush();
  return items_.isEmpty() ? 0 : y + rowHeight;
}

int GameWrapRow::heightForWidth(int width) const { return place(width, false); }

QSize GameWrapRow::sizeHint() const {
  // The preferred size puts all items on a single row.
  int width = -spacing_;
  for (QWidget* item : items_) width += item->sizeHint().width() + spacing_;
  width = std::max(0, width);
  return {width, heightForWidth(width)};
}

QSize GameWrapRow::minimumSizeHint() const {
  int width = 0;
  for (QWidget* item : items_) width = std::max(width, item->sizeHint().width());
  // The row can shrink to its widest item; the height is left at 0 because it depends on the width
  // given.
  return {width, 0};
}

void GameWrapRow::resizeEvent(QResizeEvent*) { place(width(), true); }

bool GameWrapRow::event(QEvent* event) {
  // A child whose size hint changes posts this request to its parent. There is no QLayout here to
  // answer it, so the row places its items again and reports its own new size.
  if (event->type() == QEvent::LayoutRequest) {
    place(width(), true);
    updateGeometry();
  }
  return QWidget::event(event);
}

GameLetterGrid::GameLetterGrid(QWidget* parent) : QWidget(parent) {}

int GameLetterGrid::cellSizeFor(double textScale, bool wide, std::optional<int> availableWidth, int columns) {
  // Scale 1 gives 40, raised to the minimum of 56; scale 2 gives 64. On a wide screen 800 pixels
  // over 10 columns give cells of 80, never more than 96 unless the base is larger.
  const int base = std::max(56, int(std::lround(24 * textScale + 16)));
  if (!wide || !availableWidth || columns < 1) return base;
  return std::max(base, std::min(96, *availableWidth / columns));
}

void GameLetterGrid::setModel(GameGridModel model, int cellSize) {
  // The shapes have to be compared before the new model replaces the old one. Cells are kept while
  // rows and columns stay the same, which is what lets their colours fade.
  const bool sameShape = model.rows == model_.rows && model.columns == model_.columns;
  model_ = std::move(model);
  cellSize_ = cellSize;
  if (!sameShape) {
    qDeleteAll(cells_);
    cells_.clear();
    for (int row = 0; row < model_.rows; ++row) {
      for (int column = 0; column < model_.columns; ++column) {
        auto* cell = new GameGridCell(row, column, this);
        // The handler reads model_ at the time of the tap, so cells kept across updates call the
        // latest callback.
        connect(cell, &GameGridCell::tapped, this, [this](int r, int c) {
          if (model_.tap) model_.tap(r, c);
        });
        connect(cell, &GameGridCell::held, this, [this](int r, int c) {
          if (model_.hold) model_.hold(r, c);
        });
        cells_.append(cell);
        cell->show();
      }
    }
  }
  // Newly made cells have no earlier colour to fade from, so only an unchanged grid animates.
  const bool animate = sameShape && orvoAnimationsEnabledAt(this) && !OrvoMediaScope::disableAnimationsOf(this);
  for (int row = 0; row < model_.rows; ++row) {
    for (int column = 0; column < model_.columns; ++column) {
      // Cells are stored row by row: row 2, column 3 in a grid of 8 columns is index 19.
      GameGridCell* cell = cells_[row * model_.columns + column];
      QColor fill = QColor::fromRgba(kGameNavy);
      // A highlight wins over the model's colour, and a square given neither stays navy.
      if (model_.highlighted && model_.highlighted(row, column)) {
        fill = orvoWithOpacity(QColor::fromRgba(kGameGold), 0.25);
      } else if (model_.color) {
        if (const std::optional<QColor> given = model_.color(row, column)) fill = *given;
      }
      cell->setGeometry(column * cellSize_, row * cellSize_, cellSize_, cellSize_);
      cell->present(model_.label ? model_.label(row, column) : QString(), fill, bool(model_.tap), bool(model_.hold),
                    animate);
    }
  }
  setFixedSize(model_.columns * cellSize_, model_.rows * cellSize_);
  // What the cells show was read above; the callers' data need not outlive this call.
  model_.label = {};
  model_.highlighted = {};
  model_.color = {};
}

GameGridCell* GameLetterGrid::cell(int row, int column) const {
  // The column needs its own check: in a grid of 8 columns, row 0 column 8 would otherwise return
  // the first cell of row 1.
  if (row < 0 || row >= model_.rows || column < 0 || column >= model_.columns) return nullptr;
  return cells_.value(row * model_.columns + column);
}

QSize GameLetterGrid::sizeHint() const { return {model_.columns * cellSize_, model_.rows * cellSize_}; }

GameGridCell::GameGridCell(int row, int column, QWidget* parent)
    : OrvoControl(parent), row_(row), column_(column), fade_(new QVariantAnimation(this)), holdTimer_(new QTimer(this)) {
  orvoExposePaintedTexts(this);
  fade_->setDuration(200);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shown_ = orvoLerpColor(from_, target_, value.toDouble());
    update();
  });
  holdTimer_->setSingleShot(true);
  holdTimer_->setInterval(kHoldMs);
  connect(holdTimer_, &QTimer::timeout, this, [this] {
    // Set before the signal goes out, so that activate does not also report a tap for the press
    // that became a hold.
    heldNow_ = true;
    cancelPress();
    Q_EMIT held(row_, column_);
  });
  setFocusPolicy(Qt::NoFocus);
}

void GameGridCell::present(const QString& label, const QColor& fill, bool tappable, bool holdable, bool animate) {
  tappable_ = tappable;
  holdable_ = holdable;
  setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
  if (label != label_) {
    label_ = label;
    update();
  }
  // Compared with the target, not the colour on screen, so a repeated update during a fade lets it
  // run on.
  if (fill != target_) {
    // Starting from the colour now shown keeps an interrupted fade from jumping. The first fill
    // has no such colour and starts at itself.
    from_ = shown_.isValid() ? shown_ : fill;
    target_ = fill;
    if (animate) {
      fade_->stop();
      fade_->start();
    } else {
      fade_->stop();
      shown_ = fill;
      update();
    }
  }
}

QAccessible::Role GameGridCell::accessibleRole() const { return tappable_ ? QAccessible::Button : QAccessible::Cell; }

QString GameGridCell::accessibleLabel() const {
  return QStringLiteral("Row %1, column %2, %3").arg(row_ + 1).arg(column_ + 1).arg(label_.isEmpty() ? QStringLiteral("empty") : label_);
}

void GameGridCell::activate() {
  if (tappable_ && !heldNow_) Q_EMIT tapped(row_, column_);
}

void GameGridCell::mousePressEvent(QMouseEvent* event) {
  heldNow_ = false;
  if (holdable_ && event->button() == Qt::LeftButton) holdTimer_->start();
  OrvoControl::mousePressEvent(event);
}

void GameGridCell::mouseReleaseEvent(QMouseEvent* event) {
  holdTimer_->stop();
  OrvoControl::mouseReleaseEvent(event);
  // Cleared only after the base handler, so an activation it triggers still sees the hold; later
  // keyboard activation then works again.
  heldNow_ = false;
}

void GameGridCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF box = QRectF(rect());
  // A see-through fill (the highlight) tints the board, not the page behind it: white letters on
  // a light page would not read.
  const QColor board = QColor::fromRgba(kGameNavy);
  // The result is opaque: a gold highlight at alpha 0.25 becomes a colour a quarter of the way
  // from navy to gold. The luminance test below relies on this blended colour, not the raw fill.
  const QColor fill = shown_.isValid() ? orvoLerpColor(board, orvoWithOpacity(shown_, 1.0), shown_.alphaF()) : board;
  painter.fillRect(box, fill);
  painter.setPen(QPen(orvoWithOpacity(Qt::white, 0.24), 1));
  // The half-pixel inset centres the one-pixel line on the edge pixels, so the whole border falls
  // inside the cell.
  painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
  if (!label_.isEmpty()) {
    OrvoTextStyle style;
    style.size = 24;
    style.weight = 800;
    if (orvoRelativeLuminance(fill) > 0.5) {
      // White on a light square (the chess board) keeps a soft shadow so it stays readable.
      orvoDrawText(painter, this, box.translated(1, 1), style, label_, Qt::AlignCenter, QColor(0, 0, 0, 110));
    }
    orvoDrawText(painter, this, box, style, label_, Qt::AlignCenter, Qt::white);
  }
  if (hasFocus()) paintFocusRing(painter, box, OrvoCornerRadii{});
}
