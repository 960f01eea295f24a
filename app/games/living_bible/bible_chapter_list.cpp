/*
 * Displays rows at offsets given from outside and keeps widgets only for those near the view.
 * offset_ is the scroll position that counts; the scroll bar holds a rounded copy, and
 * syncScrollBar and scrollContentsBy carry changes between the two. Whatever moves or resizes the
 * view ends in layoutBand, which deletes distant rows, builds missing ones and places the rest.
 * The selection lives in the list as an anchor and a focus, not in the rows, so it survives rows
 * being deleted and is applied again when they are rebuilt.
 */
#include "app/games/living_bible/bible_chapter_list.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <tuple>

#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_popup_menu.h"

void BibleSelectableRow::setSelection(int start, int end) {
  // Every change of the selection passes through all built rows; this spares a repaint for those
  // whose part stays the same.
  if (start == selectionStart_ && end == selectionEnd_) return;
  selectionStart_ = start;
  selectionEnd_ = end;
  update();
}

BibleChapterList::BibleChapterList(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical));
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  viewport()->setCursor(Qt::IBeamCursor);
  OrvoScrollConfiguration::applyTo(this);
}

void BibleChapterList::setRows(QVector<double> offsets, Builder build) {
  // One entry means no rows: count() becomes 0 while last() in maxOffset still has something to
  // read.
  if (offsets.isEmpty()) offsets = {0};
  const bool sameCount = offsets.size() == offsets_.size();
  offsets_ = std::move(offsets);
  build_ = std::move(build);
  // The old rows go before the new layout because layoutBand reuses whatever built_ holds, and
  // because it reads offsets_[i + 1] for each key, which a shorter list might not have.
  for (BibleSelectableRow* row : std::as_const(built_)) delete row;
  built_.clear();
  // A selection names rows by index, so it is dropped when the count differs, and before
  // layoutBand would apply it to new rows.
  if (!sameCount) clearSelection();
  offset_ = std::clamp(offset_, 0.0, maxOffset());
  syncScrollBar();
  layoutBand();
}

double BibleChapterList::maxOffset() const {
  // With rows ending at 1000 and a view 600 high this gives 1000 + 40 - 600 = 440. Content shorter
  // than the view gives 0, so it can't scroll.
  return std::max(0.0, offsets_.last() + kBottomMargin - viewport()->height());
}

void BibleChapterList::jumpTo(double offset) {
  offset_ = std::clamp(offset, 0.0, maxOffset());
  syncScrollBar();
  layoutBand();
  Q_EMIT moved(offset_);
}

QList<int> BibleChapterList::builtIndexes() const {
  QList<int> indexes = built_.keys();
  std::sort(indexes.begin(), indexes.end());
  return indexes;
}

double BibleChapterList::rowTop(int index) const {
  BibleSelectableRow* row = built_.value(index);
  // -1 means the row isn't built. Otherwise the result can differ from the measured offset by a
  // fraction, since widgets sit on whole pixels.
  return row ? row->y() + offset_ : -1;
}

void BibleChapterList::syncScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  // Without the block, setting the value would come back through scrollContentsBy while the bar is
  // being brought in line with offset_. Rounding the range up keeps a fractional end reachable.
  const QSignalBlocker block(bar);
  bar->setRange(0, int(std::ceil(maxOffset())));
  bar->setPageStep(std::max(1, viewport()->height()));
  bar->setSingleStep(40);
  bar->setValue(int(std::lround(offset_)));
}

int BibleChapterList::rowAtContent(double y) const {
  const int n = count();
  if (n <= 0) return -1;
  // The end entry is left out of the search. With offsets 0, 50, 120, y = 60 finds row 1, y = 50
  // also row 1, since a boundary belongs to the row below it, and y = -10 is held to row 0.
  auto it = std::upper_bound(offsets_.begin(), offsets_.end() - 1, y);
  return std::clamp(int(it - offsets_.begin()) - 1, 0, n - 1);
}

void BibleChapterList::layoutBand() {
  // Building, showing or resizing a row can cause events that lead back here; a nested pass would
  // change built_ while this one is working on it.
  if (layingOut_ || !build_) return;
  layingOut_ = true;
  // At offset 1000 with a view 600 high the band runs from 750 to 1850. The margin lets short
  // scrolls move existing rows instead of building new ones.
  const double top = offset_ - kCacheExtent;
  const double bottom = offset_ + viewport()->height() + kCacheExtent;
  const int width = std::max(1, int(viewport()->width() - 2 * kSideMargin));
  for (auto it = built_.begin(); it != built_.end();) {
    const int i = it.key();
    if (offsets_[i + 1] < top || offsets_[i] > bottom) {
      delete it.value();
      it = built_.erase(it);
    } else {
      ++it;
    }
  }
  const int n = count();
  for (int i = std::max(0, rowAtContent(top)); n > 0 && i < n && offsets_[i] <= bottom; ++i) {
    if (offsets_[i + 1] < top) continue;
    BibleSelectableRow* row = built_.value(i);
    if (!row) {
      // The builder must return a new row on each call, never null or a shared one: the list
      // deletes its rows as they leave the band.
      row = build_(i);
      row->setParent(viewport());
      applySelection(row, i);
      built_.insert(i, row);
      row->show();
    }
    row->setGeometry(int(kSideMargin), int(std::lround(offsets_[i] - offset_)), width,
                     int(std::lround(offsets_[i + 1] - offsets_[i])));
  }
  layingOut_ = false;
}

void BibleChapterList::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const int width = viewport()->width();
  if (width != lastWidth_) {
    lastWidth_ = width;
    // Announced before the clamp and layout below, so a listener can measure again and call
    // setRows, and the rest then works with the new offsets. lastWidth_ starts at -1, so the first
    // resize is announced too, while a change of height alone is not.
    Q_EMIT widthChanged(width);
  }
  offset_ = std::clamp(offset_, 0.0, maxOffset());
  syncScrollBar();
  layoutBand();
}

void BibleChapterList::scrollContentsBy(int, int) {
  // The bar's value is taken as the new position and the deltas are ignored. If it equals the
  // rounded offset_, nothing has moved, and returning keeps the fraction that the bar can't hold.
  const double next = verticalScrollBar()->value();
  if (next == std::lround(offset_)) return;
  offset_ = next;
  layoutBand();
  Q_EMIT moved(offset_);
}

BibleChapterList::Point BibleChapterList::pointAt(const QPointF& at) const {
  const int index = rowAtContent(at.y() + offset_);
  if (index < 0) return {};
  if (BibleSelectableRow* row = built_.value(index)) {
    return {index, row->positionAt(at - QPointF(row->pos()))};
  }
  return {index, 0};
}

void BibleChapterList::applySelection(BibleSelectableRow* row, int index) const {
  if (!hasSelection()) {
    row->setSelection(0, 0);
    return;
  }
  Point a = anchor_, b = focus_;
  // A drag upwards leaves the focus before the anchor, so the ends are put in order first. Anchor
  // (5, 3) and focus (2, 7) select row 2 from 7 on, rows 3 and 4 whole, and row 5 up to 3.
  if (std::tie(b.row, b.position) < std::tie(a.row, a.position)) std::swap(a, b);
  if (index < a.row || index > b.row) {
    row->setSelection(0, 0);
    return;
  }
  const int length = int(row->plainText().size());
  // Positions are passed on unclamped, so after selectAll the last row receives an end far beyond
  // its text.
  row->setSelection(index == a.row ? a.position : 0, index == b.row ? b.position : length);
}

void BibleChapterList::select(int fromRow, int fromPosition, int toRow, int toPosition) {
  anchor_ = {fromRow, fromPosition};
  focus_ = {toRow, toPosition};
  for (auto it = built_.cbegin(); it != built_.cend(); ++it) applySelection(it.value(), it.key());
}

void BibleChapterList::selectAll() {
  if (count() <= 0) return;
  // The last row may not be built, so its length isn't looked up; the huge position stands for its
  // end, and selectedText cuts it to the real length.
  select(0, 0, count() - 1, INT_MAX / 2);
}

void BibleChapterList::clearSelection() { select(-1, 0, -1, 0); }

bool BibleChapterList::hasSelection() const {
  return anchor_.row >= 0 && focus_.row >= 0 && (anchor_.row != focus_.row || anchor_.position != focus_.position);
}

QString BibleChapterList::selectedText() const {
  if (!hasSelection() || !build_) return {};
  Point a = anchor_, b = focus_;
  if (std::tie(b.row, b.position) < std::tie(a.row, a.position)) std::swap(a, b);
  QStringList parts;
  for (int i = a.row; i <= b.row && i < count(); ++i) {
    // Rows out of the band are built for the moment to read their text.
    BibleSelectableRow* row = built_.value(i);
    // Frees a row built just for its text at the end of each pass; rows from built_ stay with the
    // list.
    std::unique_ptr<BibleSelectableRow> temporary;
    if (!row) {
      temporary.reset(build_(i));
      row = temporary.get();
    }
    const QString text = row->plainText();
    const int start = i == a.row ? std::clamp(a.position, 0, int(text.size())) : 0;
    const int end = i == b.row ? std::clamp(b.position, 0, int(text.size())) : int(text.size());
    parts << text.mid(start, std::max(0, end - start));
  }
  return parts.join(u'\n');
}

void BibleChapterList::copy() const {
  const QString text = selectedText();
  // An empty selection leaves the clipboard as it was.
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void BibleChapterList::showMenu(const QPoint& at) {
  // An invisible-sized widget at the click point gives the menu something to open from; it is
  // removed when the menu closes.
  auto* anchor = new QWidget(viewport());
  anchor->setGeometry(at.x(), at.y(), 1, 1);
  anchor->show();
  auto* menu = new OrvoPopupMenu(anchor);
  menu->setItems({OrvoMenuItem{QStringLiteral("Copy"), QStringLiteral("content_copy"), hasSelection()},
                  OrvoMenuItem{QStringLiteral("Select all"), QStringLiteral("select_all")}});
  QPointer<BibleChapterList> self(this);
  connect(menu, &OrvoPopupMenu::triggered, this, [self](int index) {
    if (!self) return;
    if (index == 0) self->copy();
    if (index == 1) self->selectAll();
  });
  connect(menu, &OrvoPopupMenu::closed, anchor, &QObject::deleteLater);
  menu->open();
}

bool BibleChapterList::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      setFocus(Qt::MouseFocusReason);
      // The right button leaves the selection alone, so that Copy in the menu still applies to it.
      if (mouse->button() == Qt::RightButton) {
        showMenu(mouse->position().toPoint());
        return true;
      }
      if (mouse->button() != Qt::LeftButton) break;
      const Point at = pointAt(mouse->position());
      if (mouse->modifiers() & Qt::ShiftModifier && anchor_.row >= 0) {
        // Shift keeps the anchor and moves just the focus; a plain press puts both on one point,
        // which counts as no selection until the drag moves.
        select(anchor_.row, anchor_.position, at.row, at.position);
      } else {
        select(at.row, at.position, at.row, at.position);
      }
      selecting_ = true;
      return true;
    }
    case QEvent::MouseMove: {
      if (!selecting_) break;
      auto* mouse = static_cast<QMouseEvent*>(event);
      const QPointF at = mouse->position();
      // Dragging past an edge scrolls on.
      if (at.y() < 0) jumpTo(offset_ + at.y());
      if (at.y() > viewport()->height()) jumpTo(offset_ + at.y() - viewport()->height());
      const Point to = pointAt(QPointF(at.x(), std::clamp(at.y(), 0.0, double(viewport()->height() - 1))));
      select(anchor_.row, anchor_.position, to.row, to.position);
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (!selecting_) break;
      selecting_ = false;
      return true;
    default: break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void BibleChapterList::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}
