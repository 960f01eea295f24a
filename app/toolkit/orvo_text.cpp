#include "app/toolkit/orvo_text.h"

#include <unordered_map>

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

OrvoText::Measured OrvoText::measuredNow() const {
  return {text(),       font(),           wordWrap(),      textFormat(),    textInteractionFlags(),
          layoutDirection(), margin(),    indent(),        minimumWidth(),  contentsMargins(),
          alignment(),  minimumHeight(),  maximumWidth(),  frameWidth(),    logicalDpiY(),
          buddy() != nullptr};
}

// Forgets what was measured for a set-up that has changed since.
void OrvoText::refreshMeasured() const {
  Measured now = measuredNow();
  if (measured_ && *measured_ == now) return;
  measured_ = std::move(now);
  heights_.clear();
  hints_.reset();
}

struct OrvoText::Shared {
  std::optional<Hints> hints;
  QVarLengthArray<QPair<int, int>, 8> heights;
};

OrvoText::Shared* OrvoText::sharedFor(const Measured& m) {
  struct Hash {
    size_t operator()(const Measured& m) const {
      return qHashMulti(0, m.text, m.font, m.wordWrap, int(m.format), int(m.interaction), int(m.direction), m.margin,
                        m.indent, m.minimumWidth, m.contents.left(), m.contents.top(), m.contents.right(),
                        m.contents.bottom(), int(m.alignment), m.minimumHeight, m.maximumWidth, m.frameWidth, m.dpi,
                        m.buddy);
    }
  };
  thread_local std::unordered_map<Measured, Shared, Hash> shared;
  if (const auto found = shared.find(m); found != shared.end()) return &found->second;
  if (shared.size() >= 4096) shared.clear();
  return &shared.emplace(m, Shared()).first->second;
}

int OrvoText::heightForWidth(int width) const {
  refreshMeasured();
  for (const QPair<int, int>& known : std::as_const(heights_)) {
    if (known.first == width) return known.second;
  }
  Shared* shared = pixmap().isNull() && !movie() ? sharedFor(*measured_) : nullptr;
  std::optional<int> height;
  if (shared) {
    for (const QPair<int, int>& known : std::as_const(shared->heights)) {
      if (known.first == width) height = known.second;
    }
  }
  if (!height) {
    height = QLabel::heightForWidth(width);
    if (shared) {
      if (shared->heights.size() == 8) shared->heights.clear();
      shared->heights.append({width, *height});
    }
  }
  // A few widths are enough for the passes of one layout; a text resized over and over starts afresh.
  if (heights_.size() == 8) heights_.clear();
  heights_.append({width, *height});
  return *height;
}

OrvoText::Hints OrvoText::hints() const {
  // As QLabel does before it measures: a style may still set the font.
  ensurePolished();
  refreshMeasured();
  if (hints_) return *hints_;
  Shared* shared = pixmap().isNull() && !movie() ? sharedFor(*measured_) : nullptr;
  if (shared && shared->hints) {
    hints_ = shared->hints;
  } else {
    const QSize minimum = QLabel::minimumSizeHint();
    hints_ = Hints{QLabel::sizeHint(), minimum};
    if (shared) shared->hints = hints_;
  }
  return *hints_;
}

QSize OrvoText::sizeHint() const { return hints().size; }

QSize OrvoText::minimumSizeHint() const { return hints().minimum; }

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
