/*
 * Paints wrapped text that can be selected with the mouse and copied by key or from a context
 * menu. Text, role, style and theme changes drop a cached layout, which is rebuilt when a size, a
 * mouse position or a paint next needs it. That one layout serves measuring, hit testing and
 * drawing, so the three agree on where lines lie. The selection is a pair of positions in the
 * original text, an anchor and a cursor, both -1 when there is none; they are mapped to and from
 * the laid-out string where the two meet.
 */
#include "app/toolkit/orvo_selectable_text.h"
#include "app/toolkit/orvo_painted_text.h"

#include <QtCore/QHash>
#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/common/orvo_text.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// QTextLayout breaks lines only at its own separator; a carriage return takes no room.
QString layoutText(QString text) {
  // Characters are swapped one for one, so the length and the positions stay the same: "a\r\nb"
  // keeps its four characters and gets a single line break.
  for (QChar& c : text) {
    if (c == u'\n') c = QChar::LineSeparator;
    else if (c == u'\r') c = QChar(0x200B);
  }
  return text;
}

// A position that does not fall between the two halves of a pair.
int onCharacter(const QString& text, int position) {
  // Positions outside the text are pulled to its ends. In a letter followed by an emoji of two
  // units, position 2 falls inside the emoji and becomes 1.
  position = std::clamp(position, 0, int(text.size()));
  if (position > 0 && position < text.size() && text[position - 1].isHighSurrogate() && text[position].isLowSurrogate()) {
    --position;
  }
  return position;
}

}  // namespace

// A finished layout for one width. The lines are spaced by lineHeight rather than by the font, so
// height comes from their count: 3 lines of 20.4 make 61.2, rounded up to 62.
struct OrvoSelectableText::Layout {
  explicit Layout(const QString& text) : runs(layoutText(text)) {}
  int width = -1;
  OrvoBreakableRuns runs;  // what is laid out, and its positions against the text's
  QFont font;
  double lineHeight = 0;
  QTextLayout text;
  int lines = 0;
  int height() const { return int(std::ceil(lines * lineHeight)); }
};

OrvoSelectableText::OrvoSelectableText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  orvoExposePaintedTexts(this);
  // Takes the focus on a click but not by Tab. The focus is what brings the copy and select-all
  // keys here, and losing it clears the selection.
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::IBeamCursor);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Announces through the size policy that the height depends on the width, which parent layouts
  // need to know for wrapped text.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Layout is complete only in this file, so the destructor that frees the cached one is defined
// here.
OrvoSelectableText::~OrvoSelectableText() = default;

void OrvoSelectableText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The old positions mean nothing in the new text.
  setSelection(-1, -1);
  invalidate();
}

void OrvoSelectableText::setRole(Role role) {
  role_ = role;
  invalidate();
}

void OrvoSelectableText::setStyleOverride(const OrvoTextStyle& style) {
  override_ = style;
  invalidate();
}

// The role's style from the theme comes first, then the override is merged in. The colour is
// filled in when the role has none because paintEvent dereferences it.
OrvoTextStyle OrvoSelectableText::effectiveStyle() const {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  OrvoTextStyle style = orvoThemed(*theme, theme->textTheme.*role_);
  if (!style.color) style.color = theme->colorScheme.onSurface;
  return style.merged(override_);
}

// Must follow a change to the text, style or theme: layoutFor compares only the width and would
// otherwise go on returning the old layout. The height may change too, so the parent is asked to
// lay out again.
void OrvoSelectableText::invalidate() {
  layout_.reset();
  updateGeometry();
  update();
}

// Keeps one layout, for the last width asked. Asking for another width replaces it, so a returned
// reference holds only until the next such call or invalidate().
const OrvoSelectableText::Layout& OrvoSelectableText::layoutFor(int width) const {
  width = std::max(1, width);
  if (layout_ && layout_->width == width) return *layout_;
  const OrvoTextStyle style = effectiveStyle();
  auto layout = std::make_unique<Layout>(text_);
  layout->width = width;
  layout->font = orvoFontFor(this, style);
  const QFontMetricsF metrics(layout->font);
  // The style's own line height, also below the font's; the font's when the style sets none.
  layout->lineHeight = style.height && style.size ? style.lineHeight(OrvoMediaScope::textScaleOf(this)) : metrics.height();
  layout->text.setText(layout->runs.text());
  layout->text.setFont(layout->font);
  QTextOption option;
  // Breaks inside a word when it is too long for a line, so it doesn't run past the edge.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->text.setTextOption(option);
  // Keeps the shaped text after endLayout, as the same layout is drawn and hit-tested repeatedly.
  layout->text.setCacheEnabled(true);
  const double total = metrics.ascent() + metrics.descent();
  // Shares the line height above and below the baseline in the font's own proportions. With ascent
  // 15, descent 5 and a line height of 30 the baseline is at 22.5. The 0.8 serves a font that
  // reports no height.
  const double baseline = total > 0 ? layout->lineHeight * metrics.ascent() / total : layout->lineHeight * 0.8;
  const QString& laidOut = layout->runs.text();
  const bool rightToLeft = laidOut.isRightToLeft();
  // What each first glyph spills, measured once in a layout of many lines.
  QHash<QString, int> spills;
  layout->text.beginLayout();
  for (;;) {
    QTextLine line = layout->text.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // A line whose first glyph's ink reaches before its start moves in by that much, narrower
    // by as much; the glyph it starts with stays the same.
    const QString first = orvoFirstGlyph(QStringView(laidOut).sliced(line.textStart()));
    auto spill = spills.constFind(first);
    if (spill == spills.cend()) spill = spills.insert(first, orvoStartSpillPixels(layout->font, first, rightToLeft));
    // Leaves the line at least one pixel wide, however far the glyph reaches.
    const int inset = std::min(width - 1, *spill);
    if (inset > 0) line.setLineWidth(width - inset);
    // Puts the line's ascent on the baseline of its slot: the third line, at height 30, baseline
    // 22.5 and ascent 15, starts at 60 + 22.5 - 15 = 67.5. Right-to-left lines stay at x 0, since
    // narrowing them already leaves the gap on the right, where they start.
    line.setPosition(QPointF(rightToLeft ? 0 : std::max(0, inset), layout->lines * layout->lineHeight + baseline - line.ascent()));
    ++layout->lines;
  }
  layout->text.endLayout();
  // An empty text still takes one line, as an empty paragraph does.
  layout->lines = std::max(1, layout->lines);
  layout_ = std::move(layout);
  return *layout_;
}

int OrvoSelectableText::heightForWidth(int width) const { return layoutFor(width).height(); }

QSize OrvoSelectableText::sizeHint() const {
  // A widget without a width yet is measured as if it were 320 wide.
  const int width = this->width() > 0 ? this->width() : 320;
  return {width, heightForWidth(width)};
}

// One line high and free to shrink in width, since the text wraps.
QSize OrvoSelectableText::minimumSizeHint() const { return {0, int(std::ceil(layoutFor(std::max(1, width())).lineHeight))}; }

QString OrvoSelectableText::selectedText() const {
  if (!hasSelection()) return {};
  // The cursor may lie before the anchor after a drag backwards: anchor 8 and cursor 3 give the
  // five characters from 3.
  const int start = std::min(anchor_, cursor_);
  return text_.mid(start, std::abs(cursor_ - anchor_));
}

// The one place here that writes anchor_ and cursor_. Afterwards both are -1, or both lie within
// the text and not inside a surrogate pair; a single negative argument clears both. Equal
// positions are a bare caret that selects nothing. The signal goes out only on a real change, so
// repeated mouse moves over one character are silent.
void OrvoSelectableText::setSelection(int anchor, int cursor) {
  if (anchor >= 0) anchor = onCharacter(text_, anchor);
  if (cursor >= 0) cursor = onCharacter(text_, cursor);
  if (anchor < 0 || cursor < 0) anchor = cursor = -1;
  if (anchor == anchor_ && cursor == cursor_) return;
  anchor_ = anchor;
  cursor_ = cursor;
  update();
  Q_EMIT selectionChanged();
}

// Negative positions count as the start here instead of clearing: select(-1, 3) takes the first
// three characters.
void OrvoSelectableText::select(int anchor, int cursor) { setSelection(std::max(0, anchor), std::max(0, cursor)); }

void OrvoSelectableText::selectAll() { setSelection(0, int(text_.size())); }

void OrvoSelectableText::clearSelection() { setSelection(-1, -1); }

void OrvoSelectableText::copy() const {
  // Without a selection the clipboard keeps what it has.
  if (!hasSelection()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(selectedText());
}

int OrvoSelectableText::positionAt(const QPointF& point) const {
  const Layout& layout = layoutFor(width());
  if (point.y() < 0) return 0;
  const int count = layout.text.lineCount();
  if (count == 0) return 0;
  const int index = int(std::floor(point.y() / layout.lineHeight));
  if (index >= count) return int(text_.size());
  return int(layout.runs.fromLayout(layout.text.lineAt(std::max(0, index)).xToCursor(point.x())));
}

bool OrvoSelectableText::event(QEvent* event) {
  // QWidget handles the event first, so the new font or parent is in force before the layout is
  // dropped.
  const bool handled = QWidget::event(event);
  // Fonts and line heights come from the theme and text size in force: taken again on any change.
  const QEvent::Type type = event->type();
  if (type == orvoThemeChangeEventType() || type == QEvent::ParentChange || type == QEvent::FontChange ||
      type == QEvent::Polish) {
    invalidate();
  }
  return handled;
}

void OrvoSelectableText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The layout is not dropped: layoutFor rebuilds it if the width differs, and a change of height
  // alone can reuse it.
  update();
}

void OrvoSelectableText::paintEvent(QPaintEvent*) {
  const Layout& layout = layoutFor(width());
  const OrvoTheme theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(*effectiveStyle().color);
  QList<QTextLayout::FormatRange> selections;
  if (hasSelection()) {
    QTextLayout::FormatRange range;
    // Both ends are mapped and the length is taken between them, because positions in the laid-out
    // string can differ from those in the text.
    range.start = int(layout.runs.toLayout(std::min(anchor_, cursor_)));
    range.length = int(layout.runs.toLayout(std::max(anchor_, cursor_))) - range.start;
    // Only the background is set, so selected glyphs keep the text colour.
    range.format.setBackground(theme->textSelection.selectionColor.value_or(orvoWithOpacity(theme->colorScheme.primary, 0.3)));
    selections << range;
  }
  layout.text.draw(&painter, QPointF(0, 0), selections);
}

void OrvoSelectableText::mousePressEvent(QMouseEvent* event) {
  // Other buttons leave the selection alone, so a right click can still copy it.
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const int at = positionAt(event->position());
  // Shift extends from the anchor already there: with anchor 3, a shift-click at 10 selects 3 to
  // 10. A plain click sets both ends to one position, which drops the old selection.
  if ((event->modifiers() & Qt::ShiftModifier) && anchor_ >= 0) {
    setSelection(anchor_, at);
  } else {
    setSelection(at, at);
  }
  dragging_ = true;
  event->accept();
}

void OrvoSelectableText::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  // The anchor stays where the press put it and only the cursor follows the mouse.
  setSelection(anchor_, positionAt(event->position()));
  event->accept();
}

void OrvoSelectableText::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && dragging_) {
    dragging_ = false;
    setSelection(anchor_, positionAt(event->position()));
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void OrvoSelectableText::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || text_.isEmpty()) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  // A click past the end counts as one on the last character. The empty text was turned away
  // above, as it has none.
  const int at = std::min(positionAt(event->position()), int(text_.size()) - 1);
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text_);
  words.setPosition(at);
  // In "one two" a click at 5 steps back to 4, while a click at 4 is already the word's start and
  // must not step back to the word before.
  qsizetype start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                        ? at
                        : words.toPreviousBoundary();
  // Looking backwards may have moved the finder, so it is set again before looking for the end:
  // from 5 in "one two" that is 7.
  words.setPosition(at);
  qsizetype end = words.toNextBoundary();
  if (start < 0) start = 0;
  if (end < 0) end = text_.size();
  setSelection(int(start), int(end));
  // Another release follows a double click. With dragging_ still set it would move the cursor to
  // the mouse and cut the word short.
  dragging_ = false;
  event->accept();
}

void OrvoSelectableText::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
  } else if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (event->key() == Qt::Key_Menu) {
    // The keyboard has no point to open at, so the menu goes to the bottom left corner.
    openMenu(QPoint(0, height()));
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

void OrvoSelectableText::contextMenuEvent(QContextMenuEvent* event) {
  openMenu(event->pos());
  event->accept();
}

void OrvoSelectableText::openMenu(const QPoint& at) {
  // A menu is open while menu_ is set; a second request is ignored.
  if (menu_) return;
  setFocus(Qt::PopupFocusReason);
  // The menu opens under the point it was asked at: a one-pixel anchor there, whose focus is ours.
  auto* anchor = new QWidget(this);
  // The inner std::max keeps the upper bound from falling below 0 in a widget without size, which
  // std::clamp does not allow.
  anchor->setGeometry(std::clamp(at.x(), 0, std::max(0, width() - 1)), std::clamp(at.y(), 0, std::max(0, height() - 1)), 1, 1);
  anchor->setFocusProxy(this);
  anchor->show();
  menu_ = new OrvoPopupMenu(anchor);
  menu_->setItems({OrvoMenuItem{QStringLiteral("Copy"), QStringLiteral("content_copy"), hasSelection()},
                   OrvoMenuItem{QStringLiteral("Select all"), QStringLiteral("select_all"), !text_.isEmpty()}});
  // The index is the place in the list above, so reordering the items means changing these tests
  // too.
  connect(menu_, &OrvoPopupMenu::triggered, this, [this](int index) {
    if (index == 0) copy();
    else if (index == 1) selectAll();
  });
  connect(menu_, &OrvoPopupMenu::closed, this, [this, anchor] {
    menu_ = nullptr;
    // A widget that goes takes the focus of its proxy with it; ours stays.
    anchor->setFocusProxy(nullptr);
    // Deleted later because this runs inside a signal of the menu that was opened on this anchor.
    anchor->deleteLater();
  });
  menu_->open();
}

// The menu's Copy reads the selection when it is chosen, so the selection has to outlast the focus
// moving to the menu.
void OrvoSelectableText::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // One selection in the window at a time; a menu or another window taking the focus keeps it.
  if (menu_ || event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
  clearSelection();
}
