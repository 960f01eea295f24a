// A wrapped text kept to a number of lines of its width, the last ending with an ellipsis where the
// whole text needs more (a card's subtitle, a folder's path); given the room, it shows whole, its
// own line breaks as spaces. Its height for a width is that of the lines it shows there.
#pragma once

#include <QtCore/QVarLengthArray>

#include "app/toolkit/orvo_text.h"

class OrvoClampedText : public OrvoText {
  Q_OBJECT
 public:
  explicit OrvoClampedText(const QString& text = QString(), int maxLines = 2, QWidget* parent = nullptr);
  // The whole text, also its accessible name; what is shown follows the room.
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  int maxLines() const { return maxLines_; }
  int heightForWidth(int width) const override;
  // Asks for the whole text's width, up to 80 average characters, and the lines it shows there.
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // What shows in `room` pixels of line: the whole text where it fits in the lines, else its lines
  // with the last cut.
  QString shownIn(int room) const;
  void clamp();
  QString full_;
  QString paragraph_;  // full_ with its line breaks as spaces
  int maxLines_;
  // What shows by room: a layout asks for the same widths again and again.
  mutable QVarLengthArray<QPair<int, QString>, 4> shown_;
};
