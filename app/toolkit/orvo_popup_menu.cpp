/*
 * Shows a menu inside the anchor's window, along with the type-ahead search its keys use. While
 * open, the widget covers the whole window and the visible list is only panel_, so presses beside
 * the list reach it too. open() moves the widget into the window, settles the highlight and calls
 * place(), which computes panel_; row positions, hit testing, scrolling and painting derive from
 * panel_ and scroll_, so place() has to run first. Pointer and keys change highlighted_ or scroll_
 * and end in choose() or close().
 */
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_painted_text.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStyleHints>
#include <algorithm>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {
constexpr double kMinItemHeight = 48;
constexpr double kDividerHeight = 16;
// Space kept between the list and the edges of the window.
constexpr int kScreenMargin = 8;
}  // namespace

// Returns the matching index, or -1. With Apple, Apricot and Banana and Apple current, "a"
// searches from the next item and finds Apricot; a following "p" makes "ap", which searches from
// the current item and stays on Apricot.
int OrvoTypeAhead::find(const QString& typed, int current, int count, const std::function<QString(int)>& labelOf) {
  if (count <= 0) return -1;
  // A pause longer than the platform's typing interval starts a new word.
  if (!last_.isValid() || last_.elapsed() > QGuiApplication::styleHints()->keyboardInputInterval()) text_.clear();
  last_.restart();
  text_ += typed;
  const auto from = [&](const QString& prefix, int start) {
    for (int step = 0; step < count; ++step) {
      // Wraps around: from the last of 5 items, start is 5 and the search goes on at index 0.
      const int i = ((start + step) % count + count) % count;
      const QString label = labelOf(i);
      // An empty label never matches, which is how a caller keeps an item out of the search.
      if (!label.isEmpty() && label.startsWith(prefix, Qt::CaseInsensitive)) return i;
    }
    return -1;
  };
  // A first letter moves on from the current item; a longer prefix may still be the current one.
  const int found = from(text_, text_.size() == 1 ? current + 1 : std::max(current, 0));
  if (found >= 0) return found;
  const QString first = text_.left(1);
  // The same letter typed repeatedly, as in "aa", walks through the items with that letter when
  // none starts with the whole text.
  if (text_.count(first, Qt::CaseInsensitive) == text_.size()) return from(first, current + 1);
  return -1;
}

bool OrvoTypeAhead::searches(const QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString text = event->text();
  // Space is left out because it chooses the highlighted item.
  return !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace();
}

OrvoPopupMenu::OrvoPopupMenu(QWidget* anchor) : OrvoControl(anchor), anchor_(anchor) {
  orvoExposePaintedTexts(this);
  // Hidden explicitly, since a child would otherwise appear together with its parent.
  hide();
  // Move events are needed without a pressed button, so the highlight can follow the pointer.
  setMouseTracking(true);
  // Once it lies over the window it is no longer the anchor's child.
  if (anchor) connect(anchor, &QObject::destroyed, this, &QObject::deleteLater);
}

void OrvoPopupMenu::setItems(const QList<OrvoMenuItem>& items) {
  const int highlighted = highlighted_;
  items_ = items;
  // Items given again under an open menu (a label following a switch) keep the highlight, so
  // the keys go on from where they were.
  highlighted_ = isOpen() && choosable(highlighted) ? highlighted : -1;
  // The new items may need another size or side, and the scroll offset another limit.
  if (isOpen()) place();
  update();
}

OrvoInsets OrvoPopupMenu::padding() const {
  // The theme is taken at the anchor: an open menu sits directly under the window and would miss a
  // theme scope between the window and the anchor.
  const auto t = anchor_ ? OrvoThemeScope::of(anchor_) : theme();
  return t->popupMenu.menuPadding.value_or(OrvoInsets::symmetric(0, 8));
}

double OrvoPopupMenu::itemHeight() const {
  const auto t = anchor_ ? OrvoThemeScope::of(anchor_) : theme();
  OrvoTextStyle style = t->textTheme.labelLarge;
  if (t->popupMenu.textStyle) style = style.merged(*t->popupMenu.textStyle);
  // A line height of 20 gives 44 and is raised to 48; one of 28 gives 52.
  return std::max(kMinItemHeight, style.lineHeight() + 24);
}

// Accepts any number, including the -1 that stands for no highlight.
bool OrvoPopupMenu::choosable(int index) const {
  return index >= 0 && index < items_.size() && items_[index].enabled && !items_[index].divider;
}

double OrvoPopupMenu::heightOf(int index) const { return items_[index].divider ? kDividerHeight : itemHeight(); }

// The index may equal the number of items, which gives the height of all rows together; place()
// and maximumScrollOffset() use it that way.
double OrvoPopupMenu::offsetOf(int index) const {
  double offset = 0;
  for (int i = 0; i < std::min(index, int(items_.size())); ++i) offset += heightOf(i);
  return offset;
}

// In widget coordinates with the scroll offset taken off, so a row scrolled out of view gets a
// rectangle beyond panel_.
QRect OrvoPopupMenu::itemRect(int index) const {
  const OrvoInsets pad = padding();
  return QRectF(panel_.left() + pad.left, panel_.top() + pad.top + offsetOf(index) - scroll_, panel_.width() - pad.left - pad.right,
                heightOf(index))
      .toAlignedRect();
}

bool OrvoPopupMenu::hasIconColumn() const {
  // One icon or check mark is enough to indent all the labels, so they stay in line.
  return std::any_of(items_.begin(), items_.end(), [](const OrvoMenuItem& item) { return !item.iconName.isEmpty() || item.checked; });
}

QRectF OrvoPopupMenu::labelRect(int index) const {
  const auto t = anchor_ ? OrvoThemeScope::of(anchor_) : theme();
  const QRectF r = itemRect(index);
  double x = r.left() + 12;
  if (hasIconColumn()) x += t->popupMenu.iconSize.value_or(24) + 12;
  return QRectF(x, r.top(), std::max(0.0, r.right() - x - 12), r.height());
}

// Ten rows of 48 with 8 of padding above and below make 496; in a panel 300 high that leaves 196
// to scroll.
int OrvoPopupMenu::maximumScrollOffset() const {
  const OrvoInsets pad = padding();
  const double content = offsetOf(int(items_.size())) + pad.top + pad.bottom;
  return std::max(0, int(std::ceil(content)) - panel_.height());
}

void OrvoPopupMenu::setScroll(double offset) {
  const int clamped = std::clamp(int(std::lround(offset)), 0, maximumScrollOffset());
  if (clamped == scroll_) return;
  scroll_ = clamped;
  update();
}

// Scrolls only by the part that is missing: a row 48 above the visible area lowers the offset by
// 48, and a row in full view moves nothing.
void OrvoPopupMenu::scrollToItem(int index) {
  if (index < 0 || index >= items_.size()) return;
  const QRect item = itemRect(index);
  const OrvoInsets pad = padding();
  if (item.top() < panel_.top() + pad.top) setScroll(scroll_ - (panel_.top() + pad.top - item.top()));
  else if (item.bottom() > panel_.bottom() - pad.bottom) setScroll(scroll_ + (item.bottom() - panel_.bottom() + pad.bottom));
}

void OrvoPopupMenu::open(int highlighted) {
  if (!anchor_) return;
  // The window is taken now: when the menu was made, the anchor may not have been in one yet.
  QWidget* host = anchor_->window();
  if (!host || host == this) return;
  if (parentWidget() != host) {
    // The filter has to follow the menu to its new window, where eventFilter() watches for
    // resizing.
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    setParent(host);
    host->installEventFilter(this);
  }
  highlighted_ = highlighted;
  typeAhead_.reset();
  // Without a usable starting item, move(1) from -1 finds the first one that can be chosen; if
  // there is none the highlight stays at -1.
  if (!choosable(highlighted_)) {
    highlighted_ = -1;
    move(1);
  }
  pressAt_.reset();
  dragging_ = false;
  // Reset after move(), which may have scrolled against the panel of the last opening.
  scroll_ = 0;
  place();
  // The current item opens in the middle of a list that scrolls.
  if (highlighted_ >= 0 && maximumScrollOffset() > 0) {
    const QRect item = itemRect(highlighted_);
    // The offset is 0 here, so the row's position is its unscrolled one: a row centred at 500 in a
    // panel centred at 250 scrolls by 250. setScroll() limits this near the ends of the list.
    setScroll(item.center().y() - panel_.center().y());
  }
  show();
  raise();
  setFocus(Qt::PopupFocusReason);
}

void OrvoPopupMenu::close() {
  if (!isVisible()) return;
  hide();
  // The focus is back on the anchor before closed() goes out.
  if (anchor_ && anchor_->isVisible()) anchor_->setFocus(Qt::PopupFocusReason);
  Q_EMIT closed();
}

void OrvoPopupMenu::place() {
  QWidget* host = parentWidget();
  setGeometry(host->rect());
  const auto t = OrvoThemeScope::of(anchor_);
  const OrvoInsets pad = t->popupMenu.menuPadding.value_or(OrvoInsets::symmetric(0, 8));
  OrvoTextStyle style = t->textTheme.labelLarge;
  if (t->popupMenu.textStyle) style = style.merged(*t->popupMenu.textStyle);
  // Each label as wide as it is in its widest state: the highlighted item may be set bolder.
  QList<QFont> fonts{orvoFontFor(anchor_, style)};
  if (t->popupMenu.labelTextStyle) {
    for (const OrvoStates states : {OrvoStates(), OrvoStates(OrvoState::focused), OrvoStates(OrvoState::selected),
                                    OrvoStates(OrvoState::focused | OrvoState::selected)}) {
      fonts << orvoFontFor(anchor_, style.merged((*t->popupMenu.labelTextStyle)(states)));
    }
  }
  double textWidth = 0;
  for (const auto& item : items_) {
    for (const QFont& font : fonts) textWidth = std::max(textWidth, QFontMetricsF(font).horizontalAdvance(item.label));
  }
  const double iconPart = hasIconColumn() ? t->popupMenu.iconSize.value_or(24) + 12 : 0;
  // A label of 100 with an icon column of 24 + 12 and side space of 24 makes 160, plus padding.
  // The result is raised to minimumWidth_ and then cut to the window less both margins; labels
  // that no longer fit are elided when painted.
  const int w = std::min(host->width() - 2 * kScreenMargin,
                         std::max(minimumWidth_, int(std::ceil(textWidth + iconPart + 24 + pad.left + pad.right))));
  const int content = int(std::ceil(offsetOf(int(items_.size())) + pad.top + pad.bottom));
  const QRect a(anchor_->mapTo(host, QPoint(0, 0)), anchor_->size());
  const bool opensBelow = t->popupMenu.opensBelow.value_or(true);
  // Below means 4 pixels under the anchor; otherwise the list starts at the anchor's top and
  // covers it.
  const int top = opensBelow ? a.bottom() + 4 : a.top();
  const int roomBelow = host->height() - kScreenMargin - top;
  const int roomAbove = a.top() - 4 - kScreenMargin;
  // The least height worth scrolling in: with rows of 48 and 8 of padding above and below, 4 * 48
  // + 16 = 208.
  const int fewest = int(std::ceil(4 * itemHeight() + pad.top + pad.bottom));
  int y = 0, h = 0;
  // The preferred place comes first, then the space above. In a window 600 high with an anchor at
  // 400 and 40 high, the list would start at 443 with 149 left; content of 304 does not fit there
  // but does in the 388 above, so it starts at 400 - 4 - 304 = 92.
  if (content <= roomBelow) {
    y = top, h = content;
  } else if (content <= roomAbove) {
    y = a.top() - 4 - content, h = content;
  } else if (std::max(roomBelow, roomAbove) >= fewest) {
    // Too long for either side: it scrolls on the side with more room.
    if (roomBelow >= roomAbove) y = top, h = roomBelow;
    else y = kScreenMargin, h = roomAbove;
  } else {
    // Neither side has room for four rows, so the list starts at the top margin, may cover the
    // anchor and uses up to the window's height.
    y = kScreenMargin, h = std::max(0, std::min(content, host->height() - 2 * kScreenMargin));
  }
  int x = std::clamp(a.left(), kScreenMargin, std::max(kScreenMargin, host->width() - kScreenMargin - w));
  panel_ = QRect(x, y, w, h);
  // The panel may be taller or the list shorter than before, so the old offset is clamped again.
  setScroll(scroll_);
  update();
}

int OrvoPopupMenu::itemAt(const QPoint& pos) const {
  // Rows scrolled out of view still have rectangles, which must not answer beyond the panel. A
  // divider or disabled row is returned too; callers check choosable().
  if (!panel_.contains(pos)) return -1;
  for (int i = 0; i < items_.size(); ++i)
    if (itemRect(i).contains(pos)) return i;
  return -1;
}

// Steps over dividers and disabled items and wraps at the ends. The loop makes one round at most,
// so a list with nothing to choose leaves the highlight alone.
void OrvoPopupMenu::move(int delta) {
  if (items_.isEmpty()) return;
  int i = highlighted_;
  for (int step = 0; step < items_.size(); ++step) {
    i = (i + delta + int(items_.size())) % int(items_.size());
    if (i < 0) i = 0;
    if (choosable(i)) {
      highlighted_ = i;
      scrollToItem(i);
      update();
      return;
    }
  }
}

void OrvoPopupMenu::choose(int index) {
  if (!choosable(index)) return;
  // Closes first, so closed() is emitted before triggered(); a listener to closed() cannot tell
  // yet that an item was chosen.
  close();
  Q_EMIT triggered(index);
}

QString OrvoPopupMenu::accessibleValue() const {
  return highlighted_ >= 0 && highlighted_ < items_.size() ? items_[highlighted_].label : QString();
}

void OrvoPopupMenu::themeChanged() {
  if (isOpen()) place();
  update();
}

bool OrvoPopupMenu::eventFilter(QObject* watched, QEvent* event) {
  // panel_ was computed for the old size of the window.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isOpen()) close();
  return OrvoControl::eventFilter(watched, event);
}

void OrvoPopupMenu::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const QPoint at = event->position().toPoint();
  // A press beside the list only dismisses the menu; it was accepted above, so it goes no further.
  if (!panel_.contains(at)) {
    close();
    return;
  }
  pressAt_ = at;
  // A drag is measured from this offset, not step by step, so rounding does not add up.
  pressScroll_ = scroll_;
  dragging_ = false;
}

void OrvoPopupMenu::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (pressAt_ && (event->buttons() & Qt::LeftButton)) {
    const int dy = at.y() - pressAt_->y();
    // Movement under 8 pixels still counts as a click, and a list that fits entirely cannot be
    // dragged.
    if (!dragging_ && std::abs(dy) >= 8 && maximumScrollOffset() > 0) dragging_ = true;
    if (dragging_) {
      // Content follows the pointer: pressed at offset 40 and moved up by 30, dy is -30 and the
      // offset becomes 70.
      setScroll(pressScroll_ - dy);
      event->accept();
      return;
    }
  }
  const int i = itemAt(at);
  // Leaving the rows clears the highlight, while passing over a divider or disabled item keeps the
  // last one.
  if (i != highlighted_ && (i < 0 || choosable(i))) {
    highlighted_ = i;
    update();
  }
  event->accept();
}

void OrvoPopupMenu::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const bool pressedHere = pressAt_.has_value();
  const bool dragged = dragging_;
  pressAt_.reset();
  dragging_ = false;
  // A release without a press on the list chooses nothing, such as the one that ends the click
  // which opened the menu; nor does the end of a drag.
  if (event->button() == Qt::LeftButton && pressedHere && !dragged) choose(itemAt(event->position().toPoint()));
}

void OrvoPopupMenu::wheelEvent(QWheelEvent* event) {
  event->accept();
  const QPoint pixels = event->pixelDelta();
  // Devices that report pixels scroll by them; otherwise one wheel notch of 120 units moves one
  // row.
  const double dy = !pixels.isNull() ? pixels.y() : event->angleDelta().y() / 120.0 * itemHeight();
  setScroll(scroll_ - dy);
}

void OrvoPopupMenu::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up: move(-1); break;
    case Qt::Key_Down: move(1); break;
    // Starting from -1, the step forward lands on index 0; End starts from 0 and steps back to (0
    // - 1 + 5) % 5 = 4 of five items. Unusable items there are stepped over.
    case Qt::Key_Home: highlighted_ = -1; move(1); break;
    case Qt::Key_End: highlighted_ = 0; move(-1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: choose(highlighted_); break;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: close(); break;
    default: {
      if (!OrvoTypeAhead::searches(event)) {
        // Keys the menu has no use for, such as shortcuts with Ctrl, are passed on to the parent.
        event->ignore();
        return;
      }
      // Items that cannot be chosen get an empty label, so the search passes over them.
      const int found = typeAhead_.find(event->text(), highlighted_, int(items_.size()),
                                        [this](int i) { return choosable(i) ? items_[i].label : QString(); });
      if (found >= 0) {
        highlighted_ = found;
        scrollToItem(found);
        update();
      }
    }
  }
  event->accept();
}

void OrvoPopupMenu::paintEvent(QPaintEvent*) {
  if (!anchor_) return;
  const auto t = OrvoThemeScope::of(anchor_);
  const auto& m = t->popupMenu;
  const auto& cs = t->colorScheme;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const OrvoShape shape = m.shape.value_or(OrvoShape{OrvoCornerRadii::all(4), std::nullopt});
  const QRectF panel(panel_);
  // A soft shadow under the surface for its elevation.
  const double elevation = m.elevation.value_or(3);
  if (elevation > 0) {
    const QColor shadow = m.shadowColor.value_or(orvoWithOpacity(cs.shadow, 0.2));
    // Three layers, each larger and fainter: elevation 3 spreads them by 2, 4 and 6 pixels, at a
    // half, a third and a quarter of the shadow's opacity.
    for (int i = 1; i <= 3; ++i) {
      const double spread = elevation * i / 1.5;
      painter.fillPath(shape.radii.path(panel.adjusted(-spread / 2, 0, spread / 2, spread)),
                       orvoWithOpacity(shadow, shadow.alphaF() / (i + 1)));
    }
  }
  orvoPaintShape(painter, panel, shape, m.color.value_or(cs.surfaceContainerHighest));
  // Rows partly scrolled out must not paint past the rounded panel.
  painter.setClipPath(shape.radii.path(panel));
  OrvoTextStyle text = t->textTheme.labelLarge;
  if (m.textStyle) text = text.merged(*m.textStyle);
  const double iconSize = m.iconSize.value_or(24);
  const bool icons = hasIconColumn();
  for (int i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    const QRectF r = itemRect(i);
    if (r.bottom() < panel.top() || r.top() > panel.bottom()) continue;
    if (item.divider) {
      painter.fillRect(QRectF(r.left(), r.center().y() - 0.5, r.width(), 1), cs.outlineVariant);
      continue;
    }
    OrvoStates s;
    if (!item.enabled) s |= OrvoState::disabled;
    if (i == highlighted_) s |= OrvoState::focused;
    if (item.checked) s |= OrvoState::selected;
    if (i == highlighted_ && item.enabled)
      painter.fillPath(OrvoCornerRadii::all(std::min(10.0, shape.radii.topLeft)).path(r.adjusted(4, 2, -4, -2)),
                       orvoWithOpacity(cs.primary, 0.12));
    OrvoTextStyle style = text;
    if (!style.color) style.color = cs.onSurface;
    if (m.labelTextStyle) style = style.merged((*m.labelTextStyle)(s));
    // Comes after the merges, so a colour from the theme's label style is faded as well.
    if (!item.enabled) style.color = orvoWithOpacity(style.color.value_or(cs.onSurface), 0.38);
    if (icons) {
      // A checked item shows the check mark in place of its own icon.
      const QString icon = item.checked ? QStringLiteral("check") : item.iconName;
      const QColor iconColor = m.iconColor.value_or(cs.onSurfaceVariant);
      painter.setPen(item.enabled ? iconColor : orvoWithOpacity(iconColor, 0.38));
      orvoDrawIcon(painter, QRectF(r.left() + 12, r.top(), iconSize, r.height()), icon, iconSize);
    }
    const QRectF label = labelRect(i);
    // Drawn with the anchor's font, the one place() measured the labels with.
    orvoDrawText(painter, anchor_, label, style,
                 QFontMetricsF(orvoFontFor(anchor_, style)).elidedText(item.label, Qt::ElideRight, label.width()),
                 Qt::AlignLeft | Qt::AlignVCenter);
  }
  // Where the visible part of a long list lies.
  const int most = maximumScrollOffset();
  if (most > 0) {
    painter.setClipping(false);
    const double track = panel.height() - 16;
    // The thumb takes the share of the track that is in view: with a panel of 300 and 196 to
    // scroll, 284 * 300 / 496 is about 172. It does not shrink below 24, and at the largest offset
    // it ends 8 pixels above the panel's bottom.
    const double thumb = std::max(24.0, track * panel.height() / (panel.height() + most));
    const double top = panel.top() + 8 + (track - thumb) * scroll_ / most;
    painter.fillPath(OrvoCornerRadii::all(2).path(QRectF(panel.right() - 6, top, 3, thumb)),
                     orvoWithOpacity(cs.onSurface, 0.3));
  }
}
