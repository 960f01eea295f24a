// The reader's chapter: verse rows placed at offsets measured beforehand, built only within a band
// around the view (never all at once), with one text selection across the rows that copies in verse
// order. The offsets are the page's measurement, so the jump to a verse, the search for the top
// verse and the rows' real places agree.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QVector>
#include <QtWidgets/QAbstractScrollArea>
#include <functional>

class QTextLayout;

// A row the list can select in: its plain text and where a point of it falls in that text.
class BibleSelectableRow : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual QString plainText() const = 0;
  // The text position under `point` (row coordinates), clamped to the text.
  virtual int positionAt(const QPointF& point) const = 0;
  // The height its content takes laid out at its width, the gap below included.
  virtual double contentHeight() const = 0;
  // Shows [start, end) of the text selected (start == end: none).
  void setSelection(int start, int end);
  int selectionStart() const { return selectionStart_; }
  int selectionEnd() const { return selectionEnd_; }

 protected:
  int selectionStart_ = 0;
  int selectionEnd_ = 0;
};

class BibleChapterList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  using Builder = std::function<BibleSelectableRow*(int index)>;
  static constexpr double kCacheExtent = 250;
  static constexpr double kSideMargin = 18;
  static constexpr double kBottomMargin = 40;

  explicit BibleChapterList(QWidget* parent = nullptr);

  // `offsets` holds the top of each row and one more entry for the end of the last; rows are
  // built again from `build` (the selection is kept when the count stays).
  void setRows(QVector<double> offsets, Builder build);
  int count() const { return int(offsets_.size()) - 1; }
  const QVector<double>& offsets() const { return offsets_; }

  double offset() const { return offset_; }
  double maxOffset() const;
  // Moves to the offset held to 0 .. maxOffset(); emits moved() like any scroll.
  void jumpTo(double offset);

  BibleSelectableRow* builtRow(int index) const { return built_.value(index); }
  QList<int> builtIndexes() const;
  // A built row's top in the scrolled content.
  double rowTop(int index) const;

  // Selection across rows: (row, text position) at both ends.
  void select(int fromRow, int fromPosition, int toRow, int toPosition);
  void selectAll();
  void clearSelection();
  bool hasSelection() const;
  // The selected text of each row from the first to the last, joined by line breaks.
  QString selectedText() const;
  void copy() const;

 Q_SIGNALS:
  void moved(double offset);
  // The width available to the rows changed.
  void widthChanged(int width);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Point {
    int row = -1;
    int position = 0;
  };
  Point pointAt(const QPointF& viewportPoint) const;
  int rowAtContent(double y) const;
  void layoutBand();
  void syncScrollBar();
  void applySelection(BibleSelectableRow* row, int index) const;
  void showMenu(const QPoint& at);

  Builder build_;
  QVector<double> offsets_{0};
  QHash<int, BibleSelectableRow*> built_;
  double offset_ = 0;
  int lastWidth_ = -1;
  Point anchor_, focus_;
  bool selecting_ = false;
  bool layingOut_ = false;
};
