/*
 * Shows a long scrolling list while keeping widgets only for items near the visible area.
 * Measuring asks the height callback for every item, stores the running tops and sets the scroll
 * range; placing then uses those tops to delete, build and position widgets. Changes of content or
 * size go through measuring, while scrolling only places. Header and footer scroll along with the
 * items but exist throughout.
 */
#include "app/fitness/pages/orvo_fitness_collection.h"

#include <QtCore/QEvent>
#include <QtWidgets/QScrollBar>
#include <algorithm>

#include "app/toolkit/orvo_lists.h"

OrvoFitnessCollection::OrvoFitnessCollection(QWidget* header, QMargins margins, QWidget* parent)
    : QAbstractScrollArea(parent), header_(header), margins_(margins) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical, this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
  if (header_) {
    header_->setParent(viewport());
    header_->installEventFilter(this);
  }
  measure();
}

// Discards every built widget, even one whose index remains; replaceItems is the way to keep them.
void OrvoFitnessCollection::setItems(int count, Height height, Builder build, Rebinder rebind) {
  for (QWidget* item : std::as_const(built_)) delete item;
  built_.clear();
  count_ = std::max(0, count);
  height_ = std::move(height);
  build_ = std::move(build);
  rebind_ = std::move(rebind);
  measure();
}

void OrvoFitnessCollection::replaceItems(int count, Height height, Builder build, Rebinder rebind) {
  count_ = std::max(0, count);
  height_ = std::move(height);
  build_ = std::move(build);
  rebind_ = std::move(rebind);
  for (auto it = built_.begin(); it != built_.end();) {
    // The new callbacks are already in place, so old widgets are offered to the new rebinder. True
    // keeps the widget; false, no rebinder or an index past the end deletes it, and placing builds
    // it anew if it is near the view.
    if (it.key() < count_ && rebind_ && rebind_(it.value(), it.key())) {
      ++it;
      continue;
    }
    delete it.value();
    it = built_.erase(it);
  }
  measure();
}

void OrvoFitnessCollection::setFooter(QWidget* footer) {
  // Must come before the delete, or passing the current footer again would destroy it. Null
  // removes the footer.
  if (footer_ == footer) return;
  delete footer_;
  footer_ = footer;
  if (footer_) {
    footer_->setParent(viewport());
    footer_->installEventFilter(this);
  }
  measure();
}

void OrvoFitnessCollection::refresh() {
  for (auto it = built_.begin(); it != built_.end();) {
    if (rebind_ && rebind_(it.value(), it.key())) {
      ++it;
      continue;
    }
    delete it.value();
    it = built_.erase(it);
  }
  measure();
}

void OrvoFitnessCollection::scrollToTop() { verticalScrollBar()->setValue(0); }

int OrvoFitnessCollection::contentWidth() const {
  return std::max(0, viewport()->width() - margins_.left() - margins_.right());
}

// With a top margin of 10, a header of 40 and items of 50 and 60, tops_ becomes 50, 100, 160. With
// no footer and a bottom margin of 10 the total is 170, so a view 120 high scrolls from 0 to 50.
void OrvoFitnessCollection::measure() {
  const int width = contentWidth();
  const auto heightOf = [width](QWidget* widget) {
    if (!widget) return 0;
    return std::max(0, widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height());
  };
  headerHeight_ = heightOf(header_);
  footerHeight_ = heightOf(footer_);
  // The extra entry is the end of the last item, so item i always spans tops_[i] to tops_[i + 1].
  tops_.resize(count_ + 1);
  int y = margins_.top() + headerHeight_;
  for (int i = 0; i < count_; ++i) {
    tops_[i] = y;
    y += height_ ? std::max(0, height_(i, width)) : 0;
  }
  tops_[count_] = y;
  const int total = y + footerHeight_ + margins_.bottom();
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setRange(0, std::max(0, total - viewport()->height()));
  // Needed even though a clamped scroll value already triggers placing: often the value stays the
  // same while the tops have moved.
  place();
}

void OrvoFitnessCollection::place() {
  // Moving, showing or building widgets can lead back here, and a nested run would change built_
  // while it is being iterated.
  if (placing_) return;
  placing_ = true;
  const int width = contentWidth();
  const int left = margins_.left();
  const int top = verticalScrollBar()->value();
  const int height = viewport()->height();
  if (header_) {
    header_->setGeometry(left, margins_.top() - top, width, headerHeight_);
    header_->setVisible(margins_.top() + headerHeight_ > top);
  }
  // Items within one view's height of the visible area exist; the rest are let go.
  const int from = top - height, to = top + 2 * height;
  for (auto it = built_.begin(); it != built_.end();) {
    const int i = it.key();
    // The index test comes first because after a shrink tops_[i + 1] may lie outside the list.
    if (i >= count_ || tops_[i + 1] < from || tops_[i] > to) {
      delete it.value();
      it = built_.erase(it);
    } else {
      ++it;
    }
  }
  if (build_) {
    // Finds the first top beyond from, then steps back to the item that spans it: with tops 50 and
    // 100 and from = 70, that is item 0.
    auto first = std::upper_bound(tops_.begin(), tops_.begin() + count_, from);
    int i = std::max(0, int(first - tops_.begin()) - 1);
    for (; i < count_ && tops_[i] <= to; ++i) {
      QWidget* item = built_.value(i);
      if (!item) {
        // The builder must return a widget, since it is used at once. Giving it a parent hides it,
        // so the setVisible below is what shows it.
        item = build_(i);
        item->setParent(viewport());
        built_.insert(i, item);
      }
      item->setGeometry(left, tops_[i] - top, width, tops_[i + 1] - tops_[i]);
      item->setVisible(tops_[i + 1] > top && tops_[i] < top + height);
    }
  }
  if (footer_) {
    footer_->setGeometry(left, tops_[count_] - top, width, footerHeight_);
    footer_->setVisible(true);
  }
  placing_ = false;
}

void OrvoFitnessCollection::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  measure();
}

// The deltas are ignored: positions are computed from the scroll bar's absolute value, so no error
// can build up.
void OrvoFitnessCollection::scrollContentsBy(int, int) { place(); }

void OrvoFitnessCollection::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  measure();
}

// A layout request from the header or footer means its height may have changed. Items are not
// watched; their heights come from the callback, so a change there needs refresh. The event is
// still passed on.
bool OrvoFitnessCollection::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == header_ || watched == footer_) && event->type() == QEvent::LayoutRequest && !placing_) measure();
  return QAbstractScrollArea::eventFilter(watched, event);
}

bool OrvoFitnessCollection::event(QEvent* event) {
  if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange) OrvoScrollConfiguration::applyTo(this);
  return QAbstractScrollArea::event(event);
}
