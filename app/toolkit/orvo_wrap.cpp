#include "app/toolkit/orvo_wrap.h"

#include <QtCore/QEvent>
#include <algorithm>
#include <climits>

namespace {

QList<QWidget*> shownChildren(const QWidget* wrap) {
  QList<QWidget*> shown;
  for (QWidget* child : wrap->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isHidden()) shown << child;
  }
  return shown;
}

// A child's size as a layout would take it: its hint within its own limits (a fixed-size button
// keeps its fixed size whatever its hint says).
QSize ownSize(const QWidget* child) {
  return child->sizeHint().expandedTo(child->minimumSize()).boundedTo(child->maximumSize());
}

// The narrowest a child may be made: its set minimum, else its minimum hint.
int narrowest(const QWidget* child) {
  const int set = child->minimumWidth();
  return std::min(set > 0 ? set : child->minimumSizeHint().width(), child->maximumWidth());
}

}  // namespace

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

void OrvoWrap::setEvenLines(bool even) {
  if (even == even_) return;
  even_ = even;
  arrange(width(), true);
  updateGeometry();
}

void OrvoWrap::setAsksForOneLine(bool oneLine) {
  if (oneLine == oneLine_) return;
  oneLine_ = oneLine;
  updateGeometry();
}

QSize OrvoWrap::sizeHint() const {
  int width = this->width() > 0 ? this->width() : 360;
  if (oneLine_) {
    width = 0;
    for (const QWidget* child : shownChildren(this)) width += (width > 0 ? gap_ : 0) + ownSize(child).width();
  }
  return {width, arrange(std::max(1, width), false)};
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

OrvoWrap::Lines OrvoWrap::lines(int width, int perLine, QList<QRect>* placed) const {
  Lines lines;
  QPoint at(0, 0);
  int rowHeight = 0, onLine = 0;
  for (const QWidget* child : shownChildren(this)) {
    QSize size = ownSize(child);
    if (size.width() > width) size.setWidth(std::max(width, narrowest(child)));
    if (onLine > 0 && (at.x() + size.width() > width || onLine == perLine)) {
      at = QPoint(0, at.y() + rowHeight + gap_), rowHeight = 0, onLine = 0;
    }
    if (placed) placed->append(QRect(at, size));
    if (onLine++ == 0) ++lines.count;
    at.rx() += size.width() + gap_;
    rowHeight = std::max(rowHeight, size.height());
  }
  lines.height = at.y() + rowHeight;
  return lines;
}

int OrvoWrap::arrange(int width, bool place) const {
  int perLine = INT_MAX;
  if (even_) {
    // As many on each line as the lines the width needs must hold between them.
    const int needed = lines(width, INT_MAX, nullptr).count;
    if (needed > 1) perLine = (int(shownChildren(this).size()) + needed - 1) / needed;
  }
  QList<QRect> placed;
  const int height = lines(width, perLine, place ? &placed : nullptr).height;
  if (place) {
    const QList<QWidget*> shown = shownChildren(this);
    for (int i = 0; i < shown.size(); ++i) shown[i]->setGeometry(placed[i]);
  }
  return height;
}
