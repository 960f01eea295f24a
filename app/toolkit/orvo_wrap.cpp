#include "app/toolkit/orvo_wrap.h"

#include <QtCore/QEvent>
#include <algorithm>

OrvoWrap::OrvoWrap(int gap, QWidget* parent) : QWidget(parent), gap_(gap) {
  // A layout reads from the policy whether to ask a widget without a layout its height for a width.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void OrvoWrap::add(QWidget* child) {
  child->setParent(this);
  child->show();
  updateGeometry();
}

void OrvoWrap::clear() {
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  updateGeometry();
}

QSize OrvoWrap::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 360;
  return {width, arrange(width, false)};
}

QSize OrvoWrap::minimumSizeHint() const { return {0, arrange(std::max(1, width()), false)}; }

bool OrvoWrap::event(QEvent* event) {
  // A child changed its size (a chip's text, a text size): the lines are laid out again.
  if (event->type() == QEvent::LayoutRequest) {
    arrange(width(), true);
    updateGeometry();
  }
  return QWidget::event(event);
}

void OrvoWrap::resizeEvent(QResizeEvent*) {
  arrange(width(), true);
  if (height() != heightForWidth(width())) updateGeometry();
}

int OrvoWrap::arrange(int width, bool place) const {
  QPoint at(0, 0);
  int rowHeight = 0;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isHidden()) continue;
    QSize size = child->sizeHint();
    if (size.width() > width) size.setWidth(std::max(width, child->minimumSizeHint().width()));
    if (at.x() > 0 && at.x() + size.width() > width) at = QPoint(0, at.y() + rowHeight + gap_), rowHeight = 0;
    if (place) child->setGeometry(QRect(at, size));
    at.rx() += size.width() + gap_;
    rowHeight = std::max(rowHeight, size.height());
  }
  return at.y() + rowHeight;
}
