/*
 * Lays items out in one coordinate system whose zero is the anchor's top edge, and the scroll
 * bar's value is a position in that same system. Scrolling, resizing, showing and setting new
 * items all end in fill(), which makes missing items, widens the scroll range and then places the
 * widgets. The two extents must stay equal to the sums of the cached heights, since both the range
 * and the decision to build more rest on them.
 */
#include "app/toolkit/orvo_anchored_list.h"

#include <QtCore/QEvent>
#include <QtWidgets/QScrollBar>

#include "app/toolkit/orvo_lists.h"

OrvoAnchoredLazyList::OrvoAnchoredLazyList(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical, this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(20);
}

void OrvoAnchoredLazyList::clear() {
  for (const Item& item : above_) delete item.widget;
  for (const Item& item : below_) delete item.widget;
  above_.clear();
  below_.clear();
  extentAbove_ = extentBelow_ = 0;
}

void OrvoAnchoredLazyList::setItems(int count, int anchor, Builder build) {
  clear();
  build_ = std::move(build);
  count_ = std::max(0, count);
  anchor_ = std::clamp(anchor, 0, count_);
  // Narrowing the range can move the bar and so call fill() at once, so the builder, count and
  // anchor are set before this.
  updateRange();
  verticalScrollBar()->setValue(0);
  fill();
}

QWidget* OrvoAnchoredLazyList::itemWidget(int index) const {
  if (index >= anchor_ && index - anchor_ < below_.size()) return below_[index - anchor_].widget;
  // With anchor 5, index 3 is above_[1].
  if (index < anchor_ && anchor_ - 1 - index < above_.size()) return above_[anchor_ - 1 - index].widget;
  return nullptr;
}

int OrvoAnchoredLazyList::offset() const { return verticalScrollBar()->value(); }

void OrvoAnchoredLazyList::setOffset(int offset) {
  verticalScrollBar()->setValue(offset);
  fill();
}

int OrvoAnchoredLazyList::heightOf(QWidget* widget) const {
  const int width = viewport()->width();
  return std::max(0, widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height());
}

void OrvoAnchoredLazyList::fill() {
  // updateRange() below may clamp the bar's value, which comes back here through
  // scrollContentsBy(); the flag stops that nested call.
  if (filling_ || !build_) return;
  filling_ = true;
  const int reach = std::max(1, viewport()->height());
  const int top = verticalScrollBar()->value();
  const auto make = [this](int index) {
    QWidget* widget = build_(index);
    widget->setParent(viewport());
    return Item{widget, heightOf(widget)};
  };
  // With a 400 pixel view at offset 0, this builds down to 800 and the loop below builds 400
  // upwards.
  while (anchor_ + below_.size() < count_ && extentBelow_ < top + 2 * reach) {
    below_ << make(anchor_ + int(below_.size()));
    extentBelow_ += below_.last().height;
  }
  while (above_.size() < anchor_ && extentAbove_ < reach - top) {
    above_ << make(anchor_ - 1 - int(above_.size()));
    extentAbove_ += above_.last().height;
  }
  updateRange();
  place();
  filling_ = false;
}

void OrvoAnchoredLazyList::updateRange() {
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(1, viewport()->height()));
  // Items added above only lower the minimum, so the current value and what is on screen stay put.
  bar->setRange(-extentAbove_, std::max(0, extentBelow_ - viewport()->height()));
}

void OrvoAnchoredLazyList::place() {
  const int width = viewport()->width();
  const int height = viewport()->height();
  const int top = verticalScrollBar()->value();
  const auto show = [&](const Item& item, int y) {
    const bool inView = y + item.height > top && y < top + height;
    if (inView) item.widget->setGeometry(0, y - top, width, item.height);
    item.widget->setVisible(inView);
  };
  int y = 0;
  for (const Item& item : below_) {
    show(item, y);
    y += item.height;
  }
  y = 0;
  for (const Item& item : above_) {
    y -= item.height;
    show(item, y);
  }
}

void OrvoAnchoredLazyList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  extentAbove_ = extentBelow_ = 0;
  // Heights can depend on the width, so every made item is measured again before the range is set.
  for (Item& item : above_) extentAbove_ += item.height = heightOf(item.widget);
  for (Item& item : below_) extentBelow_ += item.height = heightOf(item.widget);
  updateRange();
  fill();
}

void OrvoAnchoredLazyList::scrollContentsBy(int, int) { fill(); }

void OrvoAnchoredLazyList::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  fill();
}

bool OrvoAnchoredLazyList::event(QEvent* event) {
  if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange) OrvoScrollConfiguration::applyTo(this);
  return QAbstractScrollArea::event(event);
}
