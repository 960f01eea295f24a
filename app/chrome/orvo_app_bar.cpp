#include "app/chrome/orvo_app_bar.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QToolButton>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "app/chrome/orvo_design.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_button_ink.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

constexpr int kSquare = 48;
constexpr int kMinToolbar = 56;

// Squares per row when the icons sit under the toolbar: 8 px stay free on each side.
int iconsPerRow(double width) { return std::max(1, static_cast<int>(std::floor((width - 16) / kSquare))); }

bool isSpacer(const QWidget* widget) {
  return widget->metaObject() == &QWidget::staticMetaObject && widget->findChildren<QWidget*>().isEmpty();
}

// Text-style actions get at least a 48 x 48 tap target on their own row; the rest of their own
// style stays as the caller set it.
void enlargeTextAction(QWidget* widget) {
  auto* button = qobject_cast<OrvoButton*>(widget);
  if (!button || button->kind() == OrvoButtonKind::icon) return;
  OrvoButtonStyle style = button->styleOverride().value_or(OrvoButtonStyle{});
  style.minimumSize = QSizeF(kSquare, kSquare);
  button->setStyleOverride(style);
  button->setMinimumSize(button->minimumSizeHint().expandedTo(QSize(kSquare, kSquare)));
}

// The share of the surface tint a surface at this elevation shows (the toolkit's elevation table).
double tintOpacity(double elevation) {
  static constexpr std::pair<double, double> table[] = {{0, 0}, {1, 0.05}, {3, 0.08}, {6, 0.11}, {8, 0.12}, {12, 0.14}};
  if (elevation <= 0) return 0;
  for (size_t i = 1; i < std::size(table); ++i) {
    if (elevation <= table[i].first) {
      const auto [e0, o0] = table[i - 1];
      const auto [e1, o1] = table[i];
      return o0 + (o1 - o0) * (elevation - e0) / (e1 - e0);
    }
  }
  return table[std::size(table) - 1].second;
}

}  // namespace

OrvoCornerControl::OrvoCornerControl(QWidget* child, int size, QWidget* parent)
    : QWidget(parent), child_(child), size_(size) {
  setFixedSize(size, size);
  if (child_) {
    child_->setParent(this);
    child_->show();
  }
}

void OrvoCornerControl::resizeEvent(QResizeEvent*) {
  if (!child_) return;
  // The child is laid out at the square's size. An icon control stays inside it even where its
  // style asks for a larger target (its icon is drawn centred); another that insists on more is
  // centred and clipped.
  QSize s(size_, size_);
  if (!orvoIsIconControl(child_)) s = s.expandedTo(child_->minimumSizeHint());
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
  usableWidth_ = usableWidthOf(this);
  build();
  applyTheme();
}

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

bool OrvoAppBar::iconsBelow(int iconCount, double width) { return iconCount >= 2 && width < kSquare * iconCount + 256; }

int OrvoAppBar::iconsHeight(int iconCount, double width) {
  if (!iconsBelow(iconCount, width)) return 0;
  const int perRow = iconsPerRow(width);
  const int rows = (iconCount + perRow - 1) / perRow;
  return kSquare * rows;
}

int OrvoAppBar::toolbarHeightFor(std::optional<double> wanted) {
  return static_cast<int>(std::ceil(std::max(wanted.value_or(kMinToolbar), double(kMinToolbar))));
}

int OrvoAppBar::toolbarHeight() const {
  const int wanted = toolbarHeightFor(config_.toolbarHeight);
  // A title cut at the bar's edge cannot be read; at the ordinary text size every title fits.
  return config_.title ? std::max(wanted, config_.title->sizeHint().height()) : wanted;
}

int OrvoAppBar::leadingWidthFor(std::optional<double> wanted, bool leadingIsIcon) {
  if (leadingIsIcon) return kSquare;
  return static_cast<int>(std::ceil(std::max(wanted.value_or(kSquare), double(kSquare))));
}

void OrvoAppBar::build() {
  // Buttons wear the bar's foreground beneath their own style, so they stay readable on the bar
  // (the action colour of some looks is the bar's own colour) whatever style their page gives them
  // later; a colour of their own still wins. A control the page squared itself counts as well.
  auto inkFromBar = [this](QWidget* widget) {
    if (auto* corner = qobject_cast<OrvoCornerControl*>(widget)) widget = corner->child();
    if (auto* button = qobject_cast<OrvoButton*>(widget)) barInked_.append(button);
  };
  inkFromBar(config_.leading);
  for (QWidget* candidate : config_.controls + config_.actions) inkFromBar(candidate);
  if (config_.leading) {
    const bool icon = orvoIsIconControl(config_.leading);
    leading_ = new OrvoCornerControl(config_.leading, kSquare, this);
    leadingWidth_ = leadingWidthFor(config_.leadingWidth, icon);
  } else {
    leadingWidth_ = leadingWidthFor(config_.leadingWidth, false);
  }
  if (config_.title) {
    // A title that comes with its own font keeps it; others wear the bar's title style.
    titleHasOwnFont_ = config_.title->testAttribute(Qt::WA_SetFont);
    config_.title->setParent(this);
  }
  int icons = 0;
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
  iconsBelow_ = iconsBelow(icons, barWidth());
  if (config_.bottom) config_.bottom->setParent(this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  updateHeight();
}

void OrvoAppBar::updateHeight() { setFixedHeight(preferredHeight()); }

void OrvoAppBar::followWidth() {
  if (config_.width) return;
  const double width = usableWidthOf(this);
  if (width == usableWidth_) return;
  usableWidth_ = width;
  iconsBelow_ = iconsBelow(static_cast<int>(iconSquares_.size()), width);
  updateHeight();
}

QColor OrvoAppBar::backgroundColor() const {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  return config_.backgroundColor.value_or(theme->appBar.backgroundColor.value_or(theme->colorScheme.surface));
}

QColor OrvoAppBar::foregroundColor() const {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  return config_.foregroundColor.value_or(theme->appBar.foregroundColor.value_or(theme->colorScheme.onSurface));
}

double OrvoAppBar::elevation() const {
  return config_.elevation.value_or(OrvoThemeScope::of(this)->appBar.elevation.value_or(0));
}

OrvoTextStyle OrvoAppBar::titleTextStyle() const {
  if (config_.titleTextStyle) return *config_.titleTextStyle;
  const OrvoTheme theme = OrvoThemeScope::of(this);
  if (theme->appBar.titleTextStyle) return *theme->appBar.titleTextStyle;
  OrvoTextStyle style = theme->textTheme.titleLarge;
  style.color = foregroundColor();
  return style;
}

void OrvoAppBar::applyTheme() {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  orvoSetElevation(this, elevation(), theme->appBar.shadowColor.value_or(theme->shadowColor));
  const QColor ink = foregroundColor();
  for (const auto& button : barInked_) {
    if (button) orvoSetContainerInk(button, ink);
  }
  if (config_.title) {
    OrvoTextStyle style = orvoThemed(*theme, titleTextStyle());
    if (!style.color) style.color = ink;
    if (auto* text = qobject_cast<OrvoText*>(config_.title)) {
      // A branded text restyles itself on theme changes: it keeps the bar's style as its base.
      text->setContainerStyle(style);
    } else {
      if (!titleHasOwnFont_) {
        config_.title->setFont(orvoFontFor(this, style));
        QPalette p = config_.title->palette();
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, *style.color);
        config_.title->setPalette(p);
      }
      // The texts of a title block keep their own faces but stand on the bar: they wear its ink
      // unless they bring a colour of their own.
      for (OrvoText* text : config_.title->findChildren<OrvoText*>()) text->setContainerInk(*style.color);
    }
  }
  layoutChildren();
  update();
}

bool OrvoAppBar::event(QEvent* event) {
  // A new place or a new theme above: wear what is in force now.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::ParentChange) applyTheme();
  // A child's hint changed (a title given a new text or a larger text size).
  if (event->type() == QEvent::LayoutRequest && isVisible()) {
    updateHeight();
    layoutChildren();
  }
  return QWidget::event(event);
}

void OrvoAppBar::implyLeading() {
  if (leadingImplied_ || leading_ || !config_.automaticallyImplyLeading) return;
  leadingImplied_ = true;
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) return;
  // The route this bar belongs to: the one whose widget holds the bar.
  OrvoRoute* own = nullptr;
  for (OrvoRoute* route : navigator->routes()) {
    if (route->widget() && (route->widget() == this || route->widget()->isAncestorOf(this))) own = route;
  }
  const QList<OrvoRoute*> routes = navigator->routes();
  if (!own || routes.indexOf(own) <= 0) return;
  auto* back = new OrvoButton(OrvoButtonKind::icon, QString());
  back->setIconName(QStringLiteral("arrow_back"));
  back->setAccessibleName(QStringLiteral("Back"));
  OrvoTooltip::install(back, QStringLiteral("Back"));
  QPointer<OrvoNavigator> guard(navigator);
  connect(back, &QAbstractButton::clicked, this, [guard] {
    if (guard) guard->maybePop();
  });
  barInked_.append(back);
  leading_ = new OrvoCornerControl(back, kSquare, this);
  // Made on show, after the title and the actions: Tab still reaches it first.
  orvoPlaceFirstInFocusChain(leading_);
  leading_->show();
  leadingWidth_ = kSquare;
  applyTheme();
}

int OrvoAppBar::actionsHeight() const {
  return iconsHeight(static_cast<int>(iconSquares_.size()), barWidth()) + kSquare * static_cast<int>(natural_.size());
}

int OrvoAppBar::preferredHeight() const {
  return toolbarHeight() + actionsHeight() + (config_.bottom ? config_.bottom->sizeHint().height() : 0);
}

QSize OrvoAppBar::sizeHint() const { return {static_cast<int>(barWidth()), preferredHeight()}; }
QSize OrvoAppBar::minimumSizeHint() const { return {0, preferredHeight()}; }

void OrvoAppBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  followWidth();
  // The title took the text size of the place it shows in only now.
  updateHeight();
  applyTheme();
  implyLeading();
}

void OrvoAppBar::resizeEvent(QResizeEvent*) {
  // The window may have changed size with the bar.
  followWidth();
  layoutChildren();
}

void OrvoAppBar::layoutChildren() {
  const int toolbar = toolbarHeight();
  const int w = width();
  if (leading_) leading_->move((leadingWidth_ - kSquare) / 2, (toolbar - kSquare) / 2);
  int right = w;
  if (!iconsBelow_) {
    for (auto it = iconSquares_.rbegin(); it != iconSquares_.rend(); ++it) {
      right -= kSquare;
      (*it)->move(right, (toolbar - kSquare) / 2);
    }
  }
  if (config_.title) {
    const int spacing = static_cast<int>(config_.titleSpacing.value_or(16));
    const int left = (leading_ ? leadingWidth_ : 0) + spacing;
    const int end = right - (iconsBelow_ || iconSquares_.isEmpty() ? spacing : 0);
    int titleWidth = std::max(0, end - left);
    int x = left;
    if (OrvoThemeScope::of(this)->appBar.centerTitle.value_or(false)) {
      // Centred on the bar, as far as the leading control and the actions leave room.
      titleWidth = std::min(titleWidth, config_.title->sizeHint().width());
      x = std::clamp((w - titleWidth) / 2, left, std::max(left, end - titleWidth));
    }
    const int titleHeight = std::min(toolbar, config_.title->sizeHint().height());
    config_.title->setGeometry(x, (toolbar - titleHeight) / 2, titleWidth, titleHeight);
  }
  int y = toolbar;
  if (iconsBelow_) {
    const int perRow = iconsPerRow(barWidth());
    const int count = static_cast<int>(iconSquares_.size());
    for (int row = 0; row * perRow < count; ++row) {
      const int first = row * perRow;
      const int inRow = std::min(perRow, count - first);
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
    const int itemHeight = std::min(hint.height(), kSquare);
    item->setGeometry(w - itemWidth, y + (kSquare - itemHeight) / 2, itemWidth, itemHeight);
    y += kSquare;
  }
  if (config_.bottom) config_.bottom->setGeometry(0, y, w, config_.bottom->sizeHint().height());
}

void OrvoAppBar::paintEvent(QPaintEvent*) {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  painter.fillRect(rect(), backgroundColor());
  const QColor tint = config_.surfaceTintColor.value_or(theme->appBar.surfaceTintColor.value_or(theme->colorScheme.surfaceTint));
  if (const double share = tintOpacity(elevation()); share > 0 && tint.alpha() > 0) {
    painter.fillRect(rect(), orvoWithOpacity(tint, tint.alphaF() * share));
  }
  if (const auto& line = theme->appBar.bottomBorder; line && line->width > 0) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, height() - line->width, width(), line->width), line->color);
  }
}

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
  return {w, layoutItems(std::max(w, 1), false)};
}

void OrvoCornerHeader::resizeEvent(QResizeEvent*) { layoutItems(width(), true); }
