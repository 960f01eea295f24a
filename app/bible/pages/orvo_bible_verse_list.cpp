/*
 * Keeps one layout pass, layoutBand(), behind every change: reset, jump, scroll, resize and a
 * card's own size change all end there. The pass turns measured or estimated heights into
 * positions, builds the cards near the view, corrects the offset, places the cards and drops those
 * no longer needed. Last, it copies the result to the scroll bar, which mirrors offset_ in whole
 * pixels. layingOut_ stops the pass from entering itself through the events it causes.
 */
#include "app/bible/pages/orvo_bible_verse_list.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <cmath>

#include "app/toolkit/orvo_lists.h"

OrvoBibleVerseList::OrvoBibleVerseList(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical));
  viewport()->setAutoFillBackground(false);
  OrvoScrollConfiguration::applyTo(this);
  // Presses on the cards reach their own widgets first; the application's filter sees them all.
  qApp->installEventFilter(this);
}

OrvoBibleVerseList::~OrvoBibleVerseList() { qApp->removeEventFilter(this); }

// Deletes the old cards on the spot, not later, so call it from outside a card's own handlers. A
// negative count is taken as 0, and the list returns to the top with no height known.
void OrvoBibleVerseList::reset(int count, Builder build, KeepAlive keepAlive) {
  for (QWidget* card : std::as_const(built_)) delete card;
  built_.clear();
  inBand_.clear();
  build_ = std::move(build);
  keepAlive_ = std::move(keepAlive);
  count_ = std::max(0, count);
  extents_ = QVector<double>(count_, -1);
  offset_ = 0;
  layoutBand();
}

// With measured heights 100 and 140 each unmeasured card counts as 120; before the first
// measurement kDefaultExtent stands in.
double OrvoBibleVerseList::estimate() const {
  double sum = 0;
  int known = 0;
  for (double extent : extents_) {
    if (extent >= 0) {
      sum += extent;
      ++known;
    }
  }
  return known ? sum / known : kDefaultExtent;
}

double OrvoBibleVerseList::extentAt(int index) const {
  const double extent = extents_.value(index, -1);
  return extent >= 0 ? extent : estimate();
}

double OrvoBibleVerseList::positionOf(int index) const { return positions_.value(index, 0); }

double OrvoBibleVerseList::viewportExtent() const { return viewport()->height(); }

// Reads positions_, so place() must have run since the last height change. Content shorter than
// the view gives 0, not a negative limit.
double OrvoBibleVerseList::maxOffset() const {
  const double total = count_ ? positionOf(count_ - 1) + extentAt(count_ - 1) : 0;
  return std::max(0.0, total - viewportExtent());
}

// A kept card outside the band is still in built_ but not in inBand_, and so gives null here.
QWidget* OrvoBibleVerseList::laidOutCard(int index) const {
  if (!inBand_.value(index)) return nullptr;
  return built_.value(index);
}

double OrvoBibleVerseList::cardTop(int index) const { return positionOf(index) - offset_; }

double OrvoBibleVerseList::cardHeight(int index) const { return extentAt(index); }

void OrvoBibleVerseList::jumpTo(double offset) {
  offset_ = offset;
  layoutBand();
}

void OrvoBibleVerseList::relayout() { layoutBand(); }

void OrvoBibleVerseList::layoutBand() {
  if (layingOut_) return;
  layingOut_ = true;
  const int width = viewport()->width();
  // Heights depend on the width through wrapping, so a new width makes each earlier measurement
  // void.
  if (width != measuredWidth_) {
    extents_.fill(-1);
    measuredWidth_ = width;
  }
  const auto place = [this] {
    positions_.resize(count_);
    double y = 0;
    const double guess = estimate();
    for (int i = 0; i < count_; ++i) {
      positions_[i] = y;
      y += extents_[i] >= 0 ? extents_[i] : guess;
    }
  };
  // Build and measure what falls in the band; measuring can move later cards, so repeat a few
  // times until the band holds still.
  QHash<int, bool> band;
  // The limit of six rounds ends the pass even if the heights never settle. At width 0 nothing is
  // measured and the band stays empty.
  for (int round = 0; round < 6 && width > 0; ++round) {
    place();
    offset_ = std::clamp(offset_, 0.0, maxOffset());
    const double low = offset_ - kCacheExtent;
    const double high = offset_ + viewportExtent() + kCacheExtent;
    double anchorShift = 0;
    bool changed = false;
    band.clear();
    for (int i = 0; i < count_; ++i) {
      const double top = positions_[i];
      // An unmeasured card's extent is the average so far, so its place is only provisional until
      // a later round.
      const double bottom = top + (extents_[i] >= 0 ? extents_[i] : estimate());
      if (bottom <= low || top >= high) continue;
      band.insert(i, true);
      QWidget* card = built_.value(i);
      if (!card && build_) {
        card = build_(i);
        card->setParent(viewport());
        built_.insert(i, card);
      }
      if (!card) continue;
      const double measured = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
      if (extents_[i] != measured) {
        const double before = extents_[i] >= 0 ? extents_[i] : estimate();
        // Only a card wholly above the view moves the offset: one estimated at 120 and measured at
        // 180 adds 60, and the visible cards stay where they were.
        if (bottom <= offset_) anchorShift += measured - before;
        extents_[i] = measured;
        changed = true;
      }
    }
    offset_ += anchorShift;
    if (!changed) break;
  }
  // Once more, because the last round may have changed heights after its positions were worked
  // out, and the shift may have passed the end.
  place();
  offset_ = std::clamp(offset_, 0.0, maxOffset());
  inBand_ = band;
  // Cards that left the band go, unless they ask to stay; those are hidden.
  for (auto it = built_.begin(); it != built_.end();) {
    QWidget* card = it.value();
    if (band.contains(it.key())) {
      card->setGeometry(0, int(std::lround(positions_[it.key()] - offset_)), width, int(std::lround(extents_[it.key()])));
      card->show();
      ++it;
    } else if (keepAlive_ && keepAlive_(card)) {
      card->hide();
      ++it;
    } else {
      // Deletion waits for the event loop, so a card whose own event led to this pass is not
      // destroyed under its handler; hiding takes it off the screen meanwhile.
      card->deleteLater();
      card->hide();
      it = built_.erase(it);
    }
  }
  syncScrollBar();
  layingOut_ = false;
}

void OrvoBibleVerseList::syncScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  // Unblocked, the bar's signals would report this update as a scroll by the user.
  const QSignalBlocker blocker(bar);
  bar->setRange(0, int(std::ceil(maxOffset())));
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setSingleStep(40);
  bar->setValue(int(std::lround(offset_)));
}

void OrvoBibleVerseList::scrollContentsBy(int, int) {
  if (layingOut_) return;
  // Takes the bar's absolute value and ignores the deltas, so rounding errors don't add up.
  offset_ = verticalScrollBar()->value();
  layoutBand();
}

void OrvoBibleVerseList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  layoutBand();
}

bool OrvoBibleVerseList::viewportEvent(QEvent* event) {
  // The viewport has no layout of its own; a visible card that calls updateGeometry() makes Qt
  // post this event to it.
  if (event->type() == QEvent::LayoutRequest) layoutBand();
  return QAbstractScrollArea::viewportEvent(event);
}

bool OrvoBibleVerseList::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress || type == QEvent::TouchBegin) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only watches and never consumes the press. A press that a child leaves unaccepted climbs
    // through its parents and passes here at each stop, so one press can emit more than once.
    if (widget && (widget == this || isAncestorOf(widget))) Q_EMIT pointerDown();
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}
