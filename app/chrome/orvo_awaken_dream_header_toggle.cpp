/*
 * Shows the appearance in force on a disabled button, reading it from the nearest scope above. The
 * constructor fills the button once, and event() runs the same restyle() again when the widget is
 * shown, gets another parent or hears of a theme change.
 */
#include "app/chrome/orvo_awaken_dream_header_toggle.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>

#include "app/chrome/orvo_appearance.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_theme_scope.h"

OrvoAwakenDreamHeaderToggle::OrvoAwakenDreamHeaderToggle(bool expanded, QWidget* parent)
    : QWidget(parent), expanded_(expanded), button_(new OrvoButton(expanded ? OrvoButtonKind::text : OrvoButtonKind::icon, QString(), this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(button_);
  // Nothing changes the run's appearance, so there is no action: the control shows, it does not switch.
  button_->setEnabled(false);
  button_->setObjectName(QStringLiteral("appearance-header-toggle"));
  restyle();
}

QString OrvoAwakenDreamHeaderToggle::label() const {
  return OrvoAppearanceScope::isAwake(this) ? QStringLiteral("Awake appearance") : QStringLiteral("Dream appearance");
}

bool OrvoAwakenDreamHeaderToggle::event(QEvent* event) {
  // The answer depends on which ancestors the widget has, so a move to another parent can change
  // it. While no scope is above, isAwake() is false and the control reads as dream.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange || event->type() == orvoThemeChangeEventType()) {
    restyle();
  }
  return QWidget::event(event);
}

void OrvoAwakenDreamHeaderToggle::restyle() {
  const bool awake = OrvoAppearanceScope::isAwake(this);
  button_->setIconName(awake ? QStringLiteral("wb_sunny") : QStringLiteral("nights_stay"));
  button_->setText(expanded_ ? (awake ? QStringLiteral("Awake") : QStringLiteral("Dream")) : QString());
  button_->setAccessibleName(label());
}
