/*
 * Lays out two kinds of header by hand, without Qt layouts, mostly from 48 px squares. The app bar
 * sorts its widgets once in build(), which also fixes its height; layoutChildren() then places
 * them on each resize. The height sums and the placing must count the same rows, so both take the
 * icon rows from the configured width. The corner header instead measures and places with one
 * routine, layoutItems(), so its height follows the width it is given.
 */
#include "app/shell/chrome/orvo_app_bar.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QToolButton>
#include <algorithm>
#include <cmath>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"

namespace {

constexpr int kSquare = 48;
constexpr int kMinToolbar = 56;

// Squares per row when the icons sit under the toolbar: 8 px stay free on each side.
int iconsPerRow(double width) { return std::max(1, static_cast<int>(std::floor((width - 16) / kSquare))); }

// A spacer is a bare QWidget without child widgets; the corner header leaves it unwrapped, so it
// isn't forced to 48 px.
bool isSpacer(const QWidget* widget) {
  return widget->metaObject() == &QWidget::staticMetaObject && widget->findChildren<QWidget*>().isEmpty();
}

// Text-style actions get at least a 48 x 48 tap target on their own row.
void enlargeTextAction(QWidget* widget) {
  auto* button = qobject_cast<OrvoButton*>(widget);
  if (!button || button->kind() == OrvoButtonKind::icon) return;
  OrvoButtonStyle style;
  style.minimumSize = QSizeF(kSquare, kSquare);
  button->setStyleOverride(style);
  // The larger value wins in each direction: a hint of 90 x 32 gives 90 x 48.
  button->setMinimumSize(button->minimumSizeHint().expandedTo(QSize(kSquare, kSquare)));
}

}  // namespace

OrvoCornerControl::OrvoCornerControl(QWidget* child, int size, QWidget* parent)
    : QWidget(parent), child_(child), size_(size) {
  setFixedSize(size, size);
  if (child_) {
    child_->setParent(this);
    // setParent() hides a widget, so it has to be shown again.
    child_->show();
  }
}

void OrvoCornerControl::resizeEvent(QResizeEvent*) {
  if (!child_) return;
  // The child is laid out at the square's size; one that insists on more is centred and clipped.
  QSize s = QSize(size_, size_).expandedTo(child_->minimumSizeHint());
  // The offset goes negative for a larger child: one 60 px wide in a 48 px square starts at -6 and
  // loses 6 px on each side.
  child_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

bool orvoIsIconControl(const QWidget* widget) {
  if (!widget) return false;
  if (qobject_cast<const OrvoCornerControl*>(widget)) return true;
  if (auto* button = qobject_cast<const OrvoButton*>(widget)) return button->kind() == OrvoButtonKind::icon;
  // Tool buttons are Qt's icon buttons, pop-up menu buttons among them.
  return qobject_cast<const QToolButton*>(widget) != nullptr;
}

OrvoAppBar::OrvoAppBar(OrvoAppBarConfig config, QWidget* parent) : QWidget(parent), config_(std::move(config)) {
  setAttribute(Qt::WA_StyledBackground, false);
  build();
}

// Takes the width of the context's window, or of the primary screen while there is no window with
// a width; 0 when there is neither.
double OrvoAppBar::usableWidthOf(const QWidget* context) {
  double width = 0;
  if (context && context->window() && context->window()->width() > 0) {
    width = context->window()->width();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    width = screen->size().width();
  }
  // A desktop window has no side insets.
  return std::max(0.0, width);
}

// A single icon stays in the toolbar at any width. Three need 48 * 3 + 256 = 400 px: at 400 they
// stay, at 399 they move below.
bool OrvoAppBar::iconsBelow(int iconCount, double width) { return iconCount >= 2 && width < kSquare * iconCount + 256; }

int OrvoAppBar::iconsHeight(int iconCount, double width) {
  if (!iconsBelow(iconCount, width)) return 0;
  const int perRow = iconsPerRow(width);
  // Rounds up to whole rows: six icons at 300 px fit five to a row, which makes two rows and 96
  // px.
  const int rows = (iconCount + perRow - 1) / perRow;
  return kSquare * rows;
}

int OrvoAppBar::toolbarHeightFor(std::optional<double> wanted) {
  return static_cast<int>(std::ceil(std::max(wanted.value_or(kMinToolbar), double(kMinToolbar))));
}

int OrvoAppBar::leadingWidthFor(std::optional<double> wanted, bool leadingIsIcon) {
  // An icon keeps its 48 px square whatever width was asked for; other controls may ask for more,
  // not less.
  if (leadingIsIcon) return kSquare;
  return static_cast<int>(std::ceil(std::max(wanted.value_or(kSquare), double(kSquare))));
}

void OrvoAppBar::build() {
  if (config_.leading) {
    const bool icon = orvoIsIconControl(config_.leading);
    leading_ = new OrvoCornerControl(config_.leading, kSquare, this);
    leadingWidth_ = leadingWidthFor(config_.leadingWidth, icon);
  } else {
    leadingWidth_ = leadingWidthFor(config_.leadingWidth, false);
  }
  if (config_.title) {
    config_.title->setParent(this);
    if (config_.foregroundColor) {
      QPalette p = config_.title->palette();
      // Sets both text roles, so a title that draws with either one takes the colour.
      p.setColor(QPalette::WindowText, *config_.foregroundColor);
      p.setColor(QPalette::ButtonText, *config_.foregroundColor);
      config_.title->setPalette(p);
    }
  }
  int icons = 0;
  // Controls come before actions, and null entries are skipped. Icons are collected in squares;
  // everything else gets a 48 px row of its own.
  for (QWidget* candidate : config_.controls + config_.actions) {
    if (!candidate) continue;
    if (orvoIsIconControl(candidate)) {
      iconSquares_.append(new OrvoCornerControl(candidate, kSquare, this));
      ++icons;
    } else {
      candidate->setParent(this);
      enlargeTextAction(candidate);
      natural_.append(candidate);
    }
  }
  // Decided once, from the configured width and the final icon count; a later resize moves the
  // icons but doesn't change this choice.
  iconsBelow_ = iconsBelow(icons, config_.width);
  if (config_.bottom) config_.bottom->setParent(this);
  // Has to follow the sorting above, because preferredHeight() counts iconSquares_ and natural_.
  // Equal limits keep the height fixed.
  setMinimumHeight(preferredHeight());
  setMaximumHeight(preferredHeight());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Adds a back button when the bar's route has another one below it. It runs from showEvent(),
// since the search needs the bar to be inside its route's widget, which it can't be yet during
// construction.
void OrvoAppBar::implyLeading() {
  if (leadingImplied_ || leading_ || !config_.automaticallyImplyLeading) return;
  // Set before the lookup, so there is one attempt only: a bar first shown outside a navigator
  // gets no button later.
  leadingImplied_ = true;
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) return;
  // The route this bar belongs to: the one whose widget holds the bar.
  OrvoRoute* own = nullptr;
  for (OrvoRoute* route : navigator->routes()) {
    if (route->widget() && (route->widget() == this || route->widget()->isAncestorOf(this))) own = route;
  }
  const QList<OrvoRoute*> routes = navigator->routes();
  // The route at index 0 has nothing to go back to.
  if (!own || routes.indexOf(own) <= 0) return;
  auto* back = new OrvoButton(OrvoButtonKind::icon, QString());
  back->setIconName(QStringLiteral("arrow_back"));
  back->setToolTip(QStringLiteral("Back"));
  // The navigator may be destroyed before the bar; a click then does nothing.
  QPointer<OrvoNavigator> guard(navigator);
  connect(back, &QAbstractButton::clicked, this, [guard] {
    if (guard) guard->maybePop();
  });
  leading_ = new OrvoCornerControl(back, kSquare, this);
  // The bar is already visible here, and a child added to a visible parent stays hidden until
  // shown.
  leading_->show();
  leadingWidth_ = kSquare;
  layoutChildren();
}

// Must match the rows layoutChildren() fills: three icons below a 300 px bar and two text actions
// take 48 + 96 = 144 px.
int OrvoAppBar::actionsHeight() const {
  return iconsHeight(static_cast<int>(iconSquares_.size()), config_.width) + kSquare * static_cast<int>(natural_.size());
}

int OrvoAppBar::preferredHeight() const {
  return toolbarHeight() + actionsHeight() + (config_.bottom ? config_.bottom->sizeHint().height() : 0);
}

QSize OrvoAppBar::sizeHint() const { return {static_cast<int>(config_.width), preferredHeight()}; }
QSize OrvoAppBar::minimumSizeHint() const { return {0, preferredHeight()}; }

void OrvoAppBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  implyLeading();
}

void OrvoAppBar::resizeEvent(QResizeEvent*) { layoutChildren(); }

void OrvoAppBar::layoutChildren() {
  const int toolbar = toolbarHeight();
  const int w = width();
  // Centres the square in the leading width: with 80 px it starts at 16.
  if (leading_) leading_->move((leadingWidth_ - kSquare) / 2, (toolbar - kSquare) / 2);
  int right = w;
  if (!iconsBelow_) {
    // Goes from the last icon to the first, so the last one ends at the right edge and `right` is
    // left as the title's limit.
    for (auto it = iconSquares_.rbegin(); it != iconSquares_.rend(); ++it) {
      right -= kSquare;
      (*it)->move(right, (toolbar - kSquare) / 2);
    }
  }
  if (config_.title) {
    const int spacing = static_cast<int>(config_.titleSpacing.value_or(16));
    const int left = (leading_ ? leadingWidth_ : 0) + spacing;
    // The spacing on the right applies only when no icons follow the title. At 400 px with a
    // leading icon and spacing 16, the title gets 320 px, or 288 px beside one icon.
    const int titleWidth = std::max(0, right - left - (iconsBelow_ || iconSquares_.isEmpty() ? spacing : 0));
    const int titleHeight = std::min(toolbar, config_.title->sizeHint().height());
    config_.title->setGeometry(left, (toolbar - titleHeight) / 2, titleWidth, titleHeight);
  }
  int y = toolbar;
  if (iconsBelow_) {
    // Uses the configured width, as actionsHeight() does; the bar's current width could give a
    // different number of rows than its height allows for.
    const int perRow = iconsPerRow(config_.width);
    const int count = static_cast<int>(iconSquares_.size());
    for (int row = 0; row * perRow < count; ++row) {
      const int first = row * perRow;
      const int inRow = std::min(perRow, count - first);
      // Each row is packed to the right with 8 px left free: in a 300 px bar, five icons start at
      // 52 and a sixth on the next row at 244.
      int x = w - 8 - inRow * kSquare;
      for (int k = 0; k < inRow; ++k) {
        iconSquares_[first + k]->move(x, y);
        x += kSquare;
      }
      y += kSquare;
    }
  }
  for (QWidget* item : natural_) {
    QSize hint = item->sizeHint().expandedTo(item->minimumSize());
    const int itemWidth = std::min(hint.width(), w);
    // Capped at the 48 px that actionsHeight() reserves for each text action.
    const int itemHeight = std::min(hint.height(), kSquare);
    item->setGeometry(w - itemWidth, y + (kSquare - itemHeight) / 2, itemWidth, itemHeight);
    y += kSquare;
  }
  if (config_.bottom) config_.bottom->setGeometry(0, y, w, config_.bottom->sizeHint().height());
}

void OrvoAppBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), config_.backgroundColor.value_or(palette().color(QPalette::Window)));
}

// Children up to and including the first expanding one form the top row; the rest wrap below it.
// Without an expanding child, all of them wrap. The list must not contain null.
OrvoCornerHeader::OrvoCornerHeader(QList<QWidget*> children, QWidget* parent) : QWidget(parent) {
  qsizetype expanded = -1;
  for (qsizetype i = 0; i < children.size(); ++i) {
    if (children[i]->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) {
      expanded = i;
      break;
    }
  }
  auto square = [this](QWidget* child) -> QWidget* {
    if (isSpacer(child)) {
      child->setParent(this);
      return child;
    }
    return new OrvoCornerControl(child, kSquare, this);
  };
  for (qsizetype i = 0; i < children.size(); ++i) {
    QWidget* child = children[i];
    if (expanded >= 0 && i <= expanded) {
      // A control already in a corner square isn't wrapped a second time.
      if (orvoIsIconControl(child) && !qobject_cast<OrvoCornerControl*>(child)) {
        row_.append(new OrvoCornerControl(child, kSquare, this));
      } else {
        child->setParent(this);
        row_.append(child);
      }
    } else {
      wrap_.append(square(child));
    }
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Returns the total height and moves the children only when `apply` is set, so measuring and
// placing can't disagree.
int OrvoCornerHeader::layoutItems(int width, bool apply) const {
  int y = 0;
  if (!row_.isEmpty()) {
    int rowHeight = 0;
    int fixed = 0;
    QWidget* stretch = nullptr;
    for (QWidget* child : row_) {
      rowHeight = std::max(rowHeight, child->sizeHint().height());
      if (!stretch && (child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)) {
        stretch = child;
      } else {
        fixed += child->sizeHint().width();
      }
    }
    if (apply) {
      int x = 0;
      for (QWidget* child : row_) {
        // The first expanding child takes what the others leave: 204 px when they use 96 of 300.
        const int w = child == stretch ? std::max(0, width - fixed) : child->sizeHint().width();
        const int h = std::min(rowHeight, child->sizeHint().height());
        child->setGeometry(x, (rowHeight - h) / 2, w, h);
        x += w;
      }
    }
    y += rowHeight;
  }
  // The wrap: rows filled in order, each packed against the right edge and centred across.
  qsizetype i = 0;
  while (i < wrap_.size()) {
    qsizetype end = i;
    int used = 0;
    int rowHeight = 0;
    while (end < wrap_.size()) {
      const QSize hint = wrap_[end]->sizeHint();
      // The first child of a row is accepted even if it is too wide; otherwise the outer loop
      // would never advance. Three 48 px squares at width 100 make rows of two and one, starting
      // at 4 and 52.
      if (end > i && used + hint.width() > width) break;
      used += hint.width();
      rowHeight = std::max(rowHeight, hint.height());
      ++end;
    }
    if (apply) {
      int x = width - used;
      for (qsizetype k = i; k < end; ++k) {
        const QSize hint = wrap_[k]->sizeHint();
        wrap_[k]->setGeometry(x, y + (rowHeight - hint.height()) / 2, hint.width(), hint.height());
        x += hint.width();
      }
    }
    y += rowHeight;
    i = end;
  }
  return y;
}

int OrvoCornerHeader::heightForWidth(int width) const { return layoutItems(width, false); }

QSize OrvoCornerHeader::sizeHint() const {
  int w = 0;
  for (QWidget* child : row_ + wrap_) w += child->sizeHint().width();
  // The preferred width puts all children side by side, and the height is measured at that width,
  // with at least 1 px.
  return {w, layoutItems(std::max(w, 1), false)};
}

void OrvoCornerHeader::resizeEvent(QResizeEvent*) { layoutItems(width(), true); }
