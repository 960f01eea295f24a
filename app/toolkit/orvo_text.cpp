#include "app/toolkit/orvo_text.h"

#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

OrvoText::OrvoText(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
  restyle();
}

void OrvoText::setRole(Role role) {
  role_ = role;
  restyle();
}

void OrvoText::setContainerStyle(std::optional<OrvoTextStyle> style) {
  container_ = std::move(style);
  restyle();
}

void OrvoText::setContainerInk(std::optional<QColor> ink) {
  if (containerInk_ == ink) return;
  containerInk_ = ink;
  restyle();
}

void OrvoText::setStyleOverride(const OrvoTextStyle& style) {
  override_ = style;
  restyle();
}

OrvoTextStyle OrvoText::effectiveStyle() const {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  OrvoTextStyle style = orvoThemed(*theme, container_ ? *container_ : theme->textTheme.*role_);
  if (containerInk_) style.color = *containerInk_;
  if (!style.color) style.color = theme->colorScheme.onSurface;
  return style.merged(override_);
}

void OrvoText::setSelectable(bool selectable) {
  setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::NoTextInteraction);
}

int OrvoText::heightForWidth(int width) const {
  Measured now{text(), font(), wordWrap(), textFormat(), margin(), indent(), contentsMargins(), alignment()};
  if (!measured_ || !(*measured_ == now)) {
    measured_ = std::move(now);
    heights_.clear();
  }
  for (const auto& [known, height] : std::as_const(heights_)) {
    if (known == width) return height;
  }
  const int height = QLabel::heightForWidth(width);
  if (heights_.size() >= 8) heights_.removeFirst();
  heights_.append({width, height});
  return height;
}

bool OrvoText::event(QEvent* event) {
  const bool handled = QLabel::event(event);
  // Shown, it may stand under another theme than the one it was built under (built before it
  // joined this tree); restyling to the same font and colours changes nothing.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::ParentChange ||
      event->type() == QEvent::Show) {
    restyle();
  }
  return handled;
}

void OrvoText::restyle() {
  const OrvoTextStyle style = effectiveStyle();
  setFont(orvoFontFor(this, style));
  QPalette p = palette();
  p.setColor(QPalette::WindowText, *style.color);
  p.setColor(QPalette::Text, *style.color);
  setPalette(p);
}
