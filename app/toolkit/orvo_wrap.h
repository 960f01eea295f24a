// A row of controls that wraps: its shown children at their own sizes, left to right, onto as many
// lines as the width needs (chip and button rows, which a large text size makes wider than a phone).
// A child wider than a whole line takes the line's width, down to its minimum (a chip that elides).
#pragma once

#include <QtWidgets/QWidget>

class OrvoWrap : public QWidget {
 public:
  static constexpr int kGap = 8;
  // `gap` pixels between children on a line and between lines.
  explicit OrvoWrap(int gap = kGap, QWidget* parent = nullptr);

  void add(QWidget* child);
  // Deletes every child.
  void clear();
  // Lines as even as the width allows: each holds no more than the fullest line must, so six
  // where five fit wrap three and three, never five and one (a day's slot buttons).
  void setEvenLines(bool even);
  // Asks for the width of all its children on one line instead of the width it has: beside a text
  // that takes the rest of a row, the row gives it one line where there is room, and it wraps
  // where there is not.
  void setAsksForOneLine(bool oneLine);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int arrange(int width, bool place) const;
  struct Lines {
    int count = 0, height = 0;
  };
  // Where the shown children go at `width`, at most `perLine` on a line.
  Lines lines(int width, int perLine, QList<QRect>* placed) const;
  int gap_;
  bool even_ = false;
  bool oneLine_ = false;
};
