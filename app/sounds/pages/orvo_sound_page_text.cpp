/*
 * Styles a label from the theme's text style and colour for its role. restyle() does all the
 * styling; event() calls it on show and on a theme change, and the media scope's changed signal
 * reaches it through orvoFollowMediaScope().
 */
#include "app/sounds/pages/orvo_sound_page_text.h"

#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

OrvoSoundPageText::OrvoSoundPageText(const QString& text, Role role, QWidget* parent)
    : QLabel(parent), role_(role) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setText(text);
  restyle();
}

void orvoFollowMediaScope(QWidget* owner, QPointer<QObject>& watched, std::function<void()> onChange) {
  QObject* scope = OrvoMediaScope::maybeOf(owner);
  // Already connected, or still no scope. Connecting again on each show would run onChange several
  // times for one change.
  if (scope == watched) return;
  // Removes every connection from the old scope to the owner, not only the one made here.
  if (watched) QObject::disconnect(watched, nullptr, owner, nullptr);
  watched = scope;
  if (scope) QObject::connect(static_cast<OrvoMediaScope*>(scope), &OrvoScopeWidget::changed, owner, std::move(onChange));
}

bool OrvoSoundPageText::event(QEvent* event) {
  // Pages are built before they join the tree: the scopes above are known once shown.
  if (event->type() == QEvent::Show) orvoFollowMediaScope(this, mediaScope_, [this] { restyle(); });
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Show) restyle();
  return QLabel::event(event);
}

void OrvoSoundPageText::restyle() {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  const OrvoTextTheme& t = theme->textTheme;
  const OrvoColorScheme& cs = theme->colorScheme;
  OrvoTextStyle style;
  QColor colour;
  switch (role_) {
    case Role::body: style = t.bodyMedium, colour = cs.onSurface; break;
    case Role::muted: style = t.bodySmall, colour = cs.onSurfaceVariant; break;
    case Role::heading: style = t.titleMedium, colour = cs.onSurface; break;
    case Role::title: style = theme->appBar.titleTextStyle.value_or(t.titleLarge), colour = cs.onSurface; break;
    case Role::error: style = t.bodyMedium, colour = cs.onErrorContainer; break;
  }
  // The theme's family is used only where the style names none. In the same way, a colour in the
  // style wins over the role's colour below.
  if (!theme->fontFamily.isEmpty() && !style.family) style.family = theme->fontFamily;
  setFont(orvoFontFor(this, style));
  QPalette p = palette();
  p.setColor(QPalette::WindowText, style.color.value_or(colour));
  setPalette(p);
}
