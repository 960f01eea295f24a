/*
 * Shows a scrolling column of keyed rows and builds widgets just for those near the view or held
 * by a keep-alive request. Scrolling, resizing and content changes lead to fill(), directly or
 * through scheduleFill(); it makes and drops rows, measures them, sets the scroll range and ends
 * in place(). Heights are remembered by key, and their average stands in for rows not yet
 * measured. fill(), place() and rowTop() use the same running sum of heights and spacing, so a
 * change to one has to be made in the others.
 */
#include "app/toolkit/orvo_keyed_list.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <utility>

#include "app/toolkit/orvo_lists.h"

OrvoKeyedLazyList::OrvoKeyedLazyList(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical, this));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
  OrvoScrollConfiguration::applyTo(this);
}

OrvoKeyedLazyList::~OrvoKeyedLazyList() {
  // Rows and the header go with the viewport; nothing may reach this list while they do.
  for (const QMetaObject::Connection& connection : std::as_const(holders_)) disconnect(connection);
  for (QWidget* widget : made_) widget->removeEventFilter(this);
  if (header_) header_->removeEventFilter(this);
  if (footer_) footer_->removeEventFilter(this);
}

void OrvoKeyedLazyList::adopt(QWidget* widget) {
  widget->setParent(viewport());
  widget->installEventFilter(this);
  widget->show();
}

void OrvoKeyedLazyList::setHeader(QWidget* header) {
  delete header_.data();
  header_ = header;
  if (header) adopt(header);
  scheduleFill();
}

void OrvoKeyedLazyList::setFooter(QWidget* footer) {
  delete footer_.data();
  footer_ = footer;
  if (footer) adopt(footer);
  scheduleFill();
}

void OrvoKeyedLazyList::setSpacing(int spacing) {
  spacing_ = std::max(0, spacing);
  scheduleFill();
}

// Repeated keys are skipped before positions are given out, so a, b, a, c becomes a, b, c and c
// has index 2. That index, not the one in the caller's list, is what build and rebind receive.
void OrvoKeyedLazyList::setRows(const QStringList& keys, Builder build, Rebinder rebind) {
  build_ = std::move(build);
  rebind_ = std::move(rebind);
  keys_.clear();
  position_.clear();
  for (const QString& key : keys) {
    if (position_.contains(key)) continue;
    position_.insert(key, int(keys_.size()));
    keys_ << key;
  }
  for (auto it = kept_.begin(); it != kept_.end();) {
    if (position_.contains(it.key())) {
      ++it;
      continue;
    }
    // The connection is cut before the row is deleted below, because a holder that dies with its
    // row would otherwise come back through release().
    for (QObject* holder : std::as_const(it.value())) disconnect(holders_.take(holder));
    it = kept_.erase(it);
  }
  for (auto it = made_.begin(); it != made_.end();) {
    const int index = position_.value(it.key(), -1);
    if (index < 0) {
      it.value()->removeEventFilter(this);
      delete it.value();
      heights_.remove(it.key());
      it = made_.erase(it);
      continue;
    }
    if (rebind_) rebind_(it.value(), index);
    ++it;
  }
  for (auto it = heights_.begin(); it != heights_.end();) {
    it = position_.contains(it.key()) ? std::next(it) : heights_.erase(it);
  }
  fill();
}

QWidget* OrvoKeyedLazyList::rowWidget(int index) const {
  if (index < 0 || index >= keys_.size()) return nullptr;
  return made_.value(keys_[index]);
}

void OrvoKeyedLazyList::setRowInsets(int left, int right) {
  rowLeft_ = std::max(0, left);
  rowRight_ = std::max(0, right);
  scheduleFill();
}

int OrvoKeyedLazyList::heightOf(QWidget* widget, bool row) const {
  // Rows are measured at the width place() will give them: a 400 pixel viewport with insets of 16
  // and 16 asks a row for its height at 368, but the header at 400.
  const int width = std::max(0, viewport()->width() - (row ? rowLeft_ + rowRight_ : 0));
  return std::max(0, widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height());
}

int OrvoKeyedLazyList::estimate() const {
  if (heights_.isEmpty()) return 120;
  // The sum is 64 bit, so many tall rows do not overflow an int. Heights of 40, 60 and 101 give
  // 201 / 3 = 67.
  qint64 sum = 0;
  for (int height : heights_) sum += height;
  return int(sum / heights_.size());
}

int OrvoKeyedLazyList::rowTop(int index) const {
  int top = header_ ? heightOf(header_) + spacing_ : 0;
  const int guess = estimate();
  // An index equal to the row count is allowed and gives the place below the last row, which
  // contentHeight() uses for the footer. With a header of 100, spacing 8 and rows of 50 and 60,
  // rowTop(2) is 108 + 58 + 68 = 234.
  for (int i = 0; i < index && i < keys_.size(); ++i) top += heights_.value(keys_[i], guess) + spacing_;
  return top;
}

int OrvoKeyedLazyList::contentHeight() const {
  int height = rowTop(int(keys_.size()));
  if (footer_) height += heightOf(footer_);
  return height;
}

void OrvoKeyedLazyList::scrollToIndex(int index) {
  if (index < 0 || index >= keys_.size()) return;
  // setValue() clamps to the scroll range, so the range and the heights are brought up to date
  // first. A row near the end may still stop below the top of the view.
  fill();
  verticalScrollBar()->setValue(rowTop(index));
  fill();
}

OrvoKeyedLazyList* OrvoKeyedLazyList::keepAlive(QObject* holder, bool keep) {
  // The row is the holder's ancestor that stands right in a list's viewport.
  for (QObject* node = holder; node; node = node->parent()) {
    QObject* parent = node->parent();
    auto* list = parent ? qobject_cast<OrvoKeyedLazyList*>(parent->parent()) : nullptr;
    if (!list || parent != list->viewport()) continue;
    QString key;
    for (auto it = list->made_.cbegin(); it != list->made_.cend(); ++it) {
      if (it.value() == node) key = it.key();
    }
    if (key.isNull()) return nullptr;  // the header or the footer
    if (!keep) {
      list->release(holder);
      return list;
    }
    QList<QObject*>& holders = list->kept_[key];
    if (!holders.contains(holder)) {
      holders << holder;
      // The pointer serves just as a hash key and for comparison in release(), since the holder is
      // already being destroyed when this runs.
      list->holders_.insert(holder, connect(holder, &QObject::destroyed, list, [list, holder] { list->release(holder); }));
    }
    return list;
  }
  return nullptr;
}

void OrvoKeyedLazyList::release(QObject* holder) {
  if (!holders_.contains(holder)) return;
  disconnect(holders_.take(holder));
  for (auto it = kept_.begin(); it != kept_.end();) {
    it.value().removeAll(holder);
    it = it.value().isEmpty() ? kept_.erase(it) : std::next(it);
  }
  // A row let go far from the view goes at the next fill.
  scheduleFill();
}

void OrvoKeyedLazyList::scheduleFill() {
  if (fillQueued_) return;
  fillQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the fill, so a request made while it runs queues another one. Requests before
    // that share this single timer.
    fillQueued_ = false;
    fill();
  });
}

void OrvoKeyedLazyList::fill() {
  // Setting the bar's range can call scrollContentsBy() and so fill() again; the flag stops that
  // nested call.
  if (filling_) return;
  filling_ = true;
  const int view = std::max(1, viewport()->height());
  // Made rows change the estimate and so the places of the rest: a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    const int top = verticalScrollBar()->value();
    const int guess = estimate();
    int y = header_ ? heightOf(header_) + spacing_ : 0;
    bool changed = false;
    for (int i = 0; i < keys_.size(); ++i) {
      const QString& key = keys_[i];
      const int height = heights_.value(key, guess);
      // Building and dropping use different limits, so rows at an edge do not flicker in and out.
      // With a view of 500 at offset 1000, rows touching 500 to 2000 are built, rows ending before
      // 0 or starting after 2500 are dropped, and those between stay as they are.
      const bool near = y + height >= top - view && y <= top + 2 * view;
      const bool far = y + height < top - 2 * view || y > top + 3 * view;
      QWidget* widget = made_.value(key);
      if (!widget && near && build_) {
        widget = build_(i);
        adopt(widget);
        made_.insert(key, widget);
        changed = true;
      } else if (widget && far && !kept_.contains(key)) {
        widget->removeEventFilter(this);
        delete widget;
        made_.remove(key);
        widget = nullptr;
      }
      if (widget) {
        const int measured = heightOf(widget, true);
        if (measured != heights_.value(key, -1)) {
          heights_.insert(key, measured);
          changed = true;
        }
      }
      y += heights_.value(key, guess) + spacing_;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(view);
    bar->setRange(0, std::max(0, contentHeight() - view));
    if (!changed) break;
  }
  place();
  filling_ = false;
}

void OrvoKeyedLazyList::place() {
  const int width = viewport()->width();
  const int top = verticalScrollBar()->value();
  const int guess = estimate();
  int y = -top;
  if (header_) {
    const int height = heightOf(header_);
    header_->setGeometry(0, y, width, height);
    y += height + spacing_;
  }
  for (const QString& key : keys_) {
    const int height = heights_.value(key, guess);
    if (QWidget* widget = made_.value(key)) {
      widget->setGeometry(rowLeft_, y, std::max(0, width - rowLeft_ - rowRight_), height);
    }
    y += height + spacing_;
  }
  if (footer_) footer_->setGeometry(0, y, width, heightOf(footer_));
}

void OrvoKeyedLazyList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  fill();
}

void OrvoKeyedLazyList::scrollContentsBy(int, int) { fill(); }

void OrvoKeyedLazyList::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  fill();
}

bool OrvoKeyedLazyList::eventFilter(QObject* watched, QEvent* event) {
  // A row, the header or the footer whose contents changed asks for a new size.
  if (event->type() == QEvent::LayoutRequest) scheduleFill();
  return QAbstractScrollArea::eventFilter(watched, event);
}

bool OrvoKeyedLazyList::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) scheduleFill();
  return QAbstractScrollArea::event(event);
}
