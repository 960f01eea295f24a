/*
 * Sizes and paints the rows of a reading card and of the lists around it. Sizes are worked out
 * twice from the same numbers, once in heightForWidth() and once when children get their geometry,
 * so a change on one side must be made on the other. Selection goes through the SelectionOwner
 * shared by a card's blocks: a block reports its selection there, and the changed signal makes the
 * blocks tell the lazy list whether to keep them. Colours come from the theme scope around a
 * widget, read while painting or when a theme event arrives.
 */
#include "app/trinity/pages/orvo_trinity_tube_rows.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_keyed_list.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace tube {

namespace {

constexpr int kCardInset = 24;
constexpr double kCardRadius = 24;

// Wrapped content has to be measured at its real width; widgets such as Gap and Divider have one
// height and give it through sizeHint().
int heightOf(const QWidget* widget, int width) {
  return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

}  // namespace

void SelectionOwner::setOwner(QObject* owner) {
  // A selection being dragged reports again and again from the same block; stopping here keeps
  // that from waking the other blocks.
  if (owner_ == owner) return;
  owner_ = owner;
  Q_EMIT changed();
}

SelectableBlock::SelectableBlock(const QString& text, Role role, const OrvoTextStyle& style, SelectionOwner* owner,
                                 QWidget* parent)
    : OrvoSelectableText(text, parent), owner_(owner) {
  setRole(role);
  setStyleOverride(style);
  connect(this, &OrvoSelectableText::selectionChanged, this, [this] {
    if (!owner_) return;
    // An emptied selection gives up ownership only if this block still has it, so a block cleared
    // after another took over doesn't drop the new owner.
    if (hasSelection()) owner_->setOwner(this);
    else if (owner_->owner() == this) owner_->setOwner(nullptr);
  });
  // Both the block that loses ownership and the one that gains it learn of it here, as neither
  // calls the other.
  if (owner_) connect(owner_, &SelectionOwner::changed, this, [this] { follow(); });
}

// The owner's QPointer would turn null by itself, but without emitting changed, so ownership is
// given up explicitly.
SelectableBlock::~SelectableBlock() {
  // A discarded block holds nothing any more.
  if (owner_ && owner_->owner() == this) owner_->setOwner(nullptr);
}

bool SelectableBlock::isOwner() const { return owner_ && owner_->owner() == this; }

void SelectableBlock::follow() {
  const bool keep = isOwner();
  // Blocks hear of ownership changes that don't concern them; kept_ holds what the list was last
  // told, so it is called only when the answer differs.
  if (keep == kept_) return;
  kept_ = keep;
  OrvoKeyedLazyList::keepAlive(this, keep);
}

ThemedText::ThemedText(const QString& text, Role role, Ink ink, OrvoTextStyle style, QWidget* parent)
    : OrvoText(text, parent), ink_(std::move(ink)), style_(std::move(style)) {
  setRole(role);
  setWordWrap(true);
  restyle();
}

bool ThemedText::event(QEvent* event) {
  const bool handled = OrvoText::event(event);
  const QEvent::Type type = event->type();
  // The scope is found from the widget's place in the tree, so a new parent can mean another theme
  // even when no theme change was sent.
  if (type == orvoThemeChangeEventType() || type == QEvent::ParentChange || type == QEvent::Show) restyle();
  return handled;
}

void ThemedText::restyle() {
  // Works on a copy, so style_ keeps the colour it was given; without an ink that colour stays in
  // force.
  OrvoTextStyle style = style_;
  if (ink_) style.color = ink_(*OrvoThemeScope::of(this));
  setStyleOverride(style);
}

TintedBox::TintedBox(ThemedText::Ink fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

void TintedBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Called without a check, so a box must be given a callable fill, whereas ThemedText accepts an
  // empty ink.
  painter.setBrush(fill_(*OrvoThemeScope::of(this)));
  painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

Divider::Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

void Divider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), OrvoThemeScope::of(this)->colorScheme.outlineVariant);
}

Gap::Gap(int height, QWidget* parent) : QWidget(parent), height_(height) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(height);
}

BulletRow::BulletRow(QWidget* text, const OrvoTextStyle& style, QWidget* parent)
    : QWidget(parent), mark_(new OrvoSelectableText(QStringLiteral("•  "), this)), text_(text) {
  mark_->setRole(&OrvoTextTheme::bodyLarge);
  mark_->setStyleOverride(style);
  // The mark is decoration: it takes no focus, and mouse events pass through it to the row.
  mark_->setFocusPolicy(Qt::NoFocus);
  mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
  mark_->setCursor(Qt::ArrowCursor);
  text_->setParent(this);
}

int BulletRow::markWidth() const {
  // Rounded up, since a width cut from 13.2 to 13 could wrap the mark. The two spaces after the
  // bullet are measured too and form the gap before the text.
  return int(std::ceil(QFontMetricsF(orvoFontFor(mark_, mark_->effectiveStyle())).horizontalAdvance(mark_->text())));
}

// The taller side decides, plus 12 left empty below. With a 14 wide mark in a width of 300, the
// text is measured at 286; a text 72 high beside a mark 24 high gives 84.
int BulletRow::heightForWidth(int width) const {
  const int mark = markWidth();
  return std::max(mark_->heightForWidth(mark), heightOf(text_, std::max(1, width - mark))) + 12;
}

QSize BulletRow::sizeHint() const {
  // Before the first layout the width is 0, so the hint assumes 320 rather than measuring text one
  // pixel wide.
  const int width = this->width() > 0 ? this->width() : 320;
  return {width, heightForWidth(width)};
}

void BulletRow::resizeEvent(QResizeEvent*) {
  const int mark = markWidth();
  mark_->setGeometry(0, 0, mark, mark_->heightForWidth(mark));
  const int width = std::max(1, this->width() - mark);
  text_->setGeometry(mark, 0, width, heightOf(text_, width));
}

// The place is a set of bits: 0 is a middle row, and first | last is a card made of a single row.
CardRow::CardRow(QWidget* content, int place, QWidget* parent) : QWidget(parent), content_(content), place_(place) {
  content_->setParent(this);
}

int CardRow::top() const { return place_ & first ? kCardInset : 0; }
int CardRow::bottom() const { return place_ & last ? kCardInset : 0; }

// Middle rows add no height, so consecutive rows join without a seam. Content 100 high takes 124
// in the first row, 100 in a middle one and 148 in a single-row card.
int CardRow::heightForWidth(int width) const {
  return top() + heightOf(content_, std::max(1, width - 2 * kCardInset)) + bottom();
}

QSize CardRow::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 360;
  return {width, heightForWidth(width)};
}

void CardRow::resizeEvent(QResizeEvent*) {
  const int width = std::max(1, this->width() - 2 * kCardInset);
  content_->setGeometry(kCardInset, top(), width, std::max(0, height() - top() - bottom()));
}

void CardRow::paintEvent(QPaintEvent*) {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The whole card's outline, reaching past this row where the card goes on, seen through the row.
  const double reach = kCardRadius + 2;
  // In a middle row 100 high the outline runs from -26 to 126. Its 24 radius corners end at -2 and
  // 102, outside the row, so only straight sides show. The half pixel centres the 1 wide pen on
  // whole pixels, keeping the border sharp.
  const QRectF card = QRectF(rect()).adjusted(0.5, place_ & first ? 0.5 : -reach, -0.5, place_ & last ? -0.5 : reach);
  QPainterPath path;
  path.addRoundedRect(card, kCardRadius, kCardRadius);
  painter.setClipRect(rect());
  painter.setPen(QPen(theme->colorScheme.outlineVariant, 1));
  painter.setBrush(theme->colorScheme.surface);
  painter.drawPath(path);
}

OutlinedCard::OutlinedCard(const QString& title, const QString& subtitle, std::function<void()> onTap, QWidget* parent)
    : OrvoControl(parent), title_(new OrvoText(title, this)), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  title_->setRole(&OrvoTextTheme::titleMedium);
  title_->setWordWrap(true);
  // Lets a long title without spaces break instead of running under the chevron.
  title_->setBreaksLongWords(true);
  // The labels and the chevron let mouse events through, so a press anywhere lands on the card
  // itself.
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (!subtitle.isEmpty()) {
    subtitle_ = new OrvoText(subtitle, this);
    subtitle_->setRole(&OrvoTextTheme::bodySmall);
    subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  chevron_ = new OrvoIcon(QStringLiteral("chevron_right"), 24, this);
  chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts ask for heightForWidth() only when the size policy says so, and a wrapped title needs
  // it.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QString OutlinedCard::accessibleLabel() const { return title_->text(); }

int OutlinedCard::heightForWidth(int width) const {
  // Taken off are 16 on the left, 12 before the chevron, its 24 and 16 on the right, so a card 360
  // wide leaves 292 for text. resizeEvent() repeats this sum.
  const int textWidth = std::max(1, width - 16 - 24 - 12 - 16);
  int height = title_->heightForWidth(textWidth);
  if (subtitle_) height += 4 + subtitle_->sizeHint().height();
  // The chevron's 24 is the least inner height, so no card is lower than 56. A title of 24 with a
  // subtitle of 16 gives 24 + 4 + 16 + 32 = 76.
  return std::max(height, 24) + 32;
}

QSize OutlinedCard::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 360;
  return {width, heightForWidth(width)};
}

void OutlinedCard::resizeEvent(QResizeEvent*) {
  const int textWidth = std::max(1, width() - 16 - 24 - 12 - 16);
  const int titleHeight = title_->heightForWidth(textWidth);
  title_->setGeometry(16, 16, textWidth, titleHeight);
  if (subtitle_) subtitle_->setGeometry(16, 16 + titleHeight + 4, textWidth, subtitle_->sizeHint().height());
  chevron_->setGeometry(width() - 16 - 24, (height() - 24) / 2, 24, 24);
}

void OutlinedCard::activate() {
  // A card made without an action can still be operated; it then does nothing.
  if (isEnabled() && onTap_) onTap_();
}

void OutlinedCard::paintEvent(QPaintEvent*) {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const OrvoStates states = this->states();
  QColor fill = theme->colorScheme.surface;
  if (states & (OrvoState::hovered | OrvoState::focused | OrvoState::pressed)) {
    // Pressed wins over hovered and focused, which share the weaker tint.
    fill = orvoLerpColor(fill, theme->colorScheme.onSurface, states & OrvoState::pressed ? 0.1 : 0.06);
  }
  painter.setPen(QPen(theme->colorScheme.outlineVariant, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  if (states & OrvoState::focused) paintFocusRing(painter, rect(), OrvoCornerRadii::all(12));
}

Column::Column(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The column becomes the item's parent but doesn't place it yet; that waits for a resize, a layout
// request or relayout(). Entries aren't removed again, so an item must not be deleted while the
// column is in use.
void Column::add(QWidget* item, QWidget* content, std::function<int()> innerSpace) {
  item->setParent(this);
  items_.append({item, content, std::move(innerSpace)});
}

void Column::setMargins(const QMargins& margins) {
  if (margins == margins_) return;
  margins_ = margins;
  relayout();
}

void Column::setSpacing(int spacing) {
  spacing_ = spacing;
  relayout();
}

// With an inner space of 16 and a width of 400, the content is measured at 368; if it is 100 high,
// the wrapper gets 132. The space is asked for each time, so it may change. Once the content is
// destroyed, the item is measured by itself.
int Column::itemHeight(const Item& item, int width) const {
  if (!item.content) return heightOf(item.item, width);
  const int inner = item.innerSpace ? item.innerSpace() : 0;
  return heightOf(item.content, std::max(1, width - 2 * inner)) + 2 * inner;
}

int Column::heightForWidth(int width) const {
  const int inner = std::max(1, width - margins_.left() - margins_.right());
  int height = margins_.top() + margins_.bottom();
  bool any = false;
  for (const Item& item : items_) {
    // isHidden() rather than isVisible(), so items still count while the column itself isn't on
    // screen.
    if (item.item->isHidden()) continue;
    // Spacing goes only between shown items: margins of 10 and 10, items of 40 and 60 with a
    // hidden one between, and a spacing of 8 give 128.
    height += itemHeight(item, inner) + (any ? spacing_ : 0);
    any = true;
  }
  return height;
}

QSize Column::sizeHint() const {
  const int width = this->width() > 0 ? this->width() : 360;
  return {width, heightForWidth(width)};
}

// Walks the items exactly as heightForWidth() does; otherwise the last item would be cut off or
// leave a gap.
void Column::place() {
  const int inner = std::max(1, width() - margins_.left() - margins_.right());
  int y = margins_.top();
  bool any = false;
  for (const Item& item : items_) {
    if (item.item->isHidden()) continue;
    if (any) y += spacing_;
    const int height = itemHeight(item, inner);
    item.item->setGeometry(margins_.left(), y, inner, height);
    y += height;
    any = true;
  }
}

void Column::relayout() {
  place();
  updateGeometry();
}

bool Column::event(QEvent* event) {
  // The column has no QLayout, so a child's changed size arrives as this event. It only moves the
  // items; asking for a new height of the column is left to relayout().
  if (event->type() == QEvent::LayoutRequest) place();
  return QWidget::event(event);
}

void Column::resizeEvent(QResizeEvent*) { place(); }

// The holder becomes the content's parent through the layout and is returned without a parent, so
// the caller must give it one.
QWidget* spaced(QWidget* content, int below) {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, below);
  column->setSpacing(0);
  column->addWidget(content);
  return holder;
}

}  // namespace tube
