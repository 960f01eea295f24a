#include "app/toolkit/orvo_popup_menu.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {
constexpr double kMinItemHeight = 48;
constexpr int kScreenMargin = 8;
}  // namespace

OrvoPopupMenu::OrvoPopupMenu(QWidget* anchor) : OrvoControl(anchor ? anchor->window() : nullptr), anchor_(anchor) {
  hide();
  setMouseTracking(true);
  if (parentWidget()) parentWidget()->installEventFilter(this);
}

void OrvoPopupMenu::setItems(const QList<OrvoMenuItem>& items) {
  items_ = items;
  highlighted_ = -1;
  if (isOpen()) place();
  update();
}

double OrvoPopupMenu::itemHeight() const {
  const auto t = anchor_ ? OrvoThemeScope::of(anchor_) : theme();
  OrvoTextStyle style = t->textTheme.labelLarge;
  if (t->popupMenu.textStyle) style = style.merged(*t->popupMenu.textStyle);
  return std::max(kMinItemHeight, style.lineHeight() + 24);
}

QRect OrvoPopupMenu::itemRect(int index) const {
  const auto t = anchor_ ? OrvoThemeScope::of(anchor_) : theme();
  const OrvoInsets pad = t->popupMenu.menuPadding.value_or(OrvoInsets::symmetric(0, 8));
  const double h = itemHeight();
  return QRectF(panel_.left() + pad.left, panel_.top() + pad.top + index * h, panel_.width() - pad.left - pad.right, h)
      .toAlignedRect();
}

void OrvoPopupMenu::open(int highlighted) {
  if (!parentWidget() || !anchor_) return;
  highlighted_ = highlighted;
  if (highlighted_ < 0 || highlighted_ >= items_.size() || !items_[highlighted_].enabled) {
    highlighted_ = -1;
    move(1);
  }
  place();
  show();
  raise();
  setFocus(Qt::PopupFocusReason);
}

void OrvoPopupMenu::close() {
  if (!isVisible()) return;
  hide();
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
  const QFontMetricsF metrics(orvoFontFor(anchor_, style));
  double textWidth = 0;
  bool icons = false;
  for (const auto& item : items_) {
    textWidth = std::max(textWidth, metrics.horizontalAdvance(item.label));
    icons = icons || !item.iconName.isEmpty() || item.checked;
  }
  const double iconPart = icons ? t->popupMenu.iconSize.value_or(24) + 12 : 0;
  const int w = std::min(host->width() - 2 * kScreenMargin,
                         std::max(minimumWidth_, int(std::ceil(textWidth + iconPart + 24 + pad.left + pad.right))));
  const int h = std::min(host->height() - 2 * kScreenMargin,
                         int(std::ceil(items_.size() * itemHeight() + pad.top + pad.bottom)));
  const QRect a(anchor_->mapTo(host, QPoint(0, 0)), anchor_->size());
  const bool below = t->popupMenu.opensBelow.value_or(true);
  int y = below ? a.bottom() + 4 : a.top();
  if (y + h > host->height() - kScreenMargin) y = std::max(kScreenMargin, a.top() - h - 4);
  int x = std::clamp(a.left(), kScreenMargin, std::max(kScreenMargin, host->width() - kScreenMargin - w));
  panel_ = QRect(x, y, w, h);
  update();
}

int OrvoPopupMenu::itemAt(const QPoint& pos) const {
  for (int i = 0; i < items_.size(); ++i)
    if (itemRect(i).contains(pos)) return i;
  return -1;
}

void OrvoPopupMenu::move(int delta) {
  if (items_.isEmpty()) return;
  int i = highlighted_;
  for (int step = 0; step < items_.size(); ++step) {
    i = (i + delta + int(items_.size())) % int(items_.size());
    if (i < 0) i = 0;
    if (items_[i].enabled) {
      highlighted_ = i;
      update();
      return;
    }
  }
}

void OrvoPopupMenu::choose(int index) {
  if (index < 0 || index >= items_.size() || !items_[index].enabled) return;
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
  if (watched == parentWidget() && event->type() == QEvent::Resize && isOpen()) close();
  return OrvoControl::eventFilter(watched, event);
}

void OrvoPopupMenu::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!panel_.contains(event->position().toPoint())) close();
}

void OrvoPopupMenu::mouseMoveEvent(QMouseEvent* event) {
  const int i = itemAt(event->position().toPoint());
  if (i != highlighted_ && (i < 0 || items_[i].enabled)) {
    highlighted_ = i;
    update();
  }
  event->accept();
}

void OrvoPopupMenu::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) choose(itemAt(event->position().toPoint()));
}

void OrvoPopupMenu::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up: move(-1); break;
    case Qt::Key_Down: move(1); break;
    case Qt::Key_Home: highlighted_ = -1; move(1); break;
    case Qt::Key_End: highlighted_ = 0; move(-1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: choose(highlighted_); break;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: close(); break;
    default: event->ignore(); return;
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
    for (int i = 1; i <= 3; ++i) {
      const double spread = elevation * i / 1.5;
      painter.fillPath(shape.radii.path(panel.adjusted(-spread / 2, 0, spread / 2, spread)),
                       orvoWithOpacity(shadow, shadow.alphaF() / (i + 1)));
    }
  }
  orvoPaintShape(painter, panel, shape, m.color.value_or(cs.surfaceContainerHighest));
  painter.setClipPath(shape.radii.path(panel));
  OrvoTextStyle text = t->textTheme.labelLarge;
  if (m.textStyle) text = text.merged(*m.textStyle);
  const double iconSize = m.iconSize.value_or(24);
  bool icons = false;
  for (const auto& item : items_) icons = icons || !item.iconName.isEmpty() || item.checked;
  for (int i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    const QRectF r = itemRect(i);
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
    if (!item.enabled) style.color = orvoWithOpacity(style.color.value_or(cs.onSurface), 0.38);
    double x = r.left() + 12;
    if (icons) {
      const QString icon = item.checked ? QStringLiteral("check") : item.iconName;
      const QColor iconColor = m.iconColor.value_or(cs.onSurfaceVariant);
      painter.setPen(item.enabled ? iconColor : orvoWithOpacity(iconColor, 0.38));
      orvoDrawIcon(painter, QRectF(x, r.top(), iconSize, r.height()), icon, iconSize);
      x += iconSize + 12;
    }
    orvoDrawText(painter, anchor_, QRectF(x, r.top(), r.right() - x - 12, r.height()), style,
                 QFontMetricsF(orvoFontFor(anchor_, style)).elidedText(item.label, Qt::ElideRight, r.right() - x - 12),
                 Qt::AlignLeft | Qt::AlignVCenter);
  }
}
