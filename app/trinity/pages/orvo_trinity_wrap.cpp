/*
 * Places the visible direct children from left to right and starts a new line where the next one
 * would pass the width. arrange() does that walk for the size hints, which only measure, and for
 * resizes and layout requests, which also move the children, so measured height and drawn lines
 * agree.
 */
#include "app/trinity/pages/orvo_trinity_wrap.h"

#include <QtCore/QEvent>
#include <algorithm>

OrvoTrinityWrap::OrvoTrinityWrap(int gap, QWidget* parent) : QWidget(parent), gap_(gap) {}

void OrvoTrinityWrap::add(QWidget* child) {
  child->setParent(this);
  child->show();
  updateGeometry();
}

void OrvoTrinityWrap::clear() {
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  updateGeometry();
}

QSize OrvoTrinityWrap::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 360;
  return {width, arrange(width, false)};
}

QSize OrvoTrinityWrap::minimumSizeHint() const { return {0, arrange(std::max(1, width()), false)}; }

bool OrvoTrinityWrap::event(QEvent* event) {
  // A child changed its size (a chip's text, a text size): the lines are laid out again.
  if (event->type() == QEvent::LayoutRequest) {
    arrange(width(), true);
    updateGeometry();
  }
  return QWidget::event(event);
}

void OrvoTrinityWrap::resizeEvent(QResizeEvent*) {
  arrange(width(), true);
  if (height() != heightForWidth(width())) updateGeometry();
}

// The first child of a line is kept there even if too wide. With width 100, gap 8 and children 60,
// 30 and 40 wide, all 20 high, the second ends at 98 and stays, the third moves to (0, 28), and
// the height returned is 48.
int OrvoTrinityWrap::arrange(int width, bool place) const {
  QPoint at(0, 0);
  int rowHeight = 0;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isHidden()) continue;
    const QSize size = child->sizeHint();
    if (at.x() > 0 && at.x() + size.width() > width) at = QPoint(0, at.y() + rowHeight + gap_), rowHeight = 0;
    if (place) child->setGeometry(QRect(at, size));
    at.rx() += size.width() + gap_;
    rowHeight = std::max(rowHeight, size.height());
  }
  return at.y() + rowHeight;
}
