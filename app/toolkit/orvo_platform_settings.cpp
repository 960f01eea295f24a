#include "app/toolkit/orvo_platform_settings.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

#include "app/toolkit/orvo_theme_scope.h"

namespace {
OrvoLifecycleState fromQt(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive: return OrvoLifecycleState::resumed;
    case Qt::ApplicationInactive: return OrvoLifecycleState::inactive;
    case Qt::ApplicationHidden: return OrvoLifecycleState::hidden;
    case Qt::ApplicationSuspended: return OrvoLifecycleState::paused;
  }
  return OrvoLifecycleState::resumed;
}
}  // namespace

OrvoPlatformSettings& OrvoPlatformSettings::instance() {
  static auto* settings = new OrvoPlatformSettings;
  return *settings;
}

OrvoPlatformSettings::OrvoPlatformSettings() {
  // The desktop reports only the application state; the accessibility flags start off.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    lifecycle_ = fromQt(app->applicationState());
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { setLifecycleState(fromQt(state)); });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { setLifecycleState(OrvoLifecycleState::detached); });
  }
}

void OrvoPlatformSettings::setReduceMotion(bool on) {
  if (reduceMotion_ == on) return;
  reduceMotion_ = on;
  Q_EMIT settingsChanged();
}

void OrvoPlatformSettings::setHighContrast(bool on) {
  if (highContrast_ == on) return;
  highContrast_ = on;
  Q_EMIT settingsChanged();
}

void OrvoPlatformSettings::setDisableAnimations(bool on) {
  if (disableAnimations_ == on) return;
  disableAnimations_ = on;
  Q_EMIT settingsChanged();
}

void OrvoPlatformSettings::setLifecycleState(OrvoLifecycleState state) {
  if (lifecycle_ == state) return;
  lifecycle_ = state;
  Q_EMIT lifecycleStateChanged(state);
}

void OrvoPlatformSettings::announce(const QString& text) { Q_EMIT announced(text); }

OrvoMediaScope::OrvoMediaScope(QWidget* parent) : OrvoScopeWidget(parent) { watchTheme(); }

void OrvoMediaScope::setTextScale(double scale) {
  if (scale == textScale_) return;
  textScale_ = scale;
  applyFont();
  Q_EMIT changed();
}

void OrvoMediaScope::setDisableAnimations(bool on) {
  if (on == disableAnimations_) return;
  disableAnimations_ = on;
  Q_EMIT changed();
}

OrvoMediaScope* OrvoMediaScope::maybeOf(const QWidget* widget) { return orvoFindAncestor<OrvoMediaScope>(widget); }

double OrvoMediaScope::textScaleOf(const QWidget* widget) {
  auto* scope = maybeOf(widget);
  return scope ? scope->textScale() : 1.0;
}

bool OrvoMediaScope::disableAnimationsOf(const QWidget* widget) {
  auto* scope = maybeOf(widget);
  return scope && scope->disableAnimations();
}

void OrvoMediaScope::changeEvent(QEvent* event) {
  OrvoScopeWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) watchTheme();
}

void OrvoMediaScope::watchTheme() {
  // The scaled font follows the body style of the theme above.
  auto* scope = OrvoThemeScope::maybeScopeOf(parentWidget());
  if (scope != watched_) {
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    watched_ = scope;
    if (scope) connect(scope, &OrvoScopeWidget::changed, this, &OrvoMediaScope::applyFont);
  }
  applyFont();
}

void OrvoMediaScope::applyFont() {
  const OrvoTheme theme = OrvoThemeScope::of(parentWidget() ? parentWidget() : this);
  OrvoTextStyle body = theme->textTheme.bodyMedium;
  if (!theme->fontFamily.isEmpty() && !body.family) body.family = theme->fontFamily;
  setFont(body.font(textScale_));
}

QFont orvoFontFor(const QWidget* widget, const OrvoTextStyle& style) {
  return style.font(OrvoMediaScope::textScaleOf(widget));
}
