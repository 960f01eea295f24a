/*
 * Keeps the theme shown to the widgets below a scope and blends from one theme to the next.
 * setTheme records the goal and a lazily made animation supplies the blends. Each blend goes
 * through present, which stores it, restyles the palette and font, sends the change event down the
 * tree and then emits changed. The static lookups walk up from a widget to the nearest scope and
 * read what it shows now, so in the middle of a change they return a blend.
 */
#include "app/toolkit/orvo_theme_scope.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QFont>
#include <QtGui/QPalette>

OrvoThemeScope::OrvoThemeScope(OrvoTheme theme, QWidget* parent) : OrvoScopeWidget(parent) {
  if (!theme) theme = std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults());
  from_ = target_ = theme;
  present(theme);
}

bool OrvoThemeScope::isAnimating() const {
  return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void OrvoThemeScope::setTheme(OrvoTheme theme) {
  // Themes are compared by pointer, so an equal theme in a new object still starts a change.
  if (!theme || theme == target_) return;
  // Starting from what is shown, not from the old target, keeps a change made in the middle of an
  // animation from jumping.
  from_ = shown_;
  target_ = theme;
  if (durationMs_ <= 0) {
    if (animation_) animation_->stop();
    present(target_);
    return;
  }
  if (!animation_) {
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    // The slots read from_ and target_ when they run, so one animation object serves later changes
    // too. At t = 1 the target object itself is shown, not a blend equal to it, so the present
    // call on finish returns early.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      const double t = value.toDouble();
      present(t >= 1.0 ? target_ : OrvoThemeData::lerp(from_, target_, t));
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] { present(target_); });
  }
  // start() does nothing on a running animation, so it is stopped first to begin again from 0.
  animation_->stop();
  animation_->setDuration(durationMs_);
  animation_->start();
}

void OrvoThemeScope::present(OrvoTheme theme) {
  if (theme == shown_) return;
  shown_ = std::move(theme);
  // shown_ and the palette are already new when the notice goes out, so a receiver that reads
  // either one while restyling gets the new look.
  orvoApplyThemeToWidgets(this, *shown_);
  orvoNoticeLooksChanged(this);
  Q_EMIT changed();
}

void orvoNoticeLooksChanged(QWidget* scope) {
  // A receiver may delete widgets below (a page rebuilding its body): those are skipped.
  QList<QPointer<QWidget>> below;
  for (QWidget* widget : scope->findChildren<QWidget*>()) below.append(widget);
  QEvent notice(orvoThemeChangeEventType());
  for (const QPointer<QWidget>& widget : std::as_const(below)) {
    if (widget) QCoreApplication::sendEvent(widget, &notice);
  }
}

QEvent::Type orvoThemeChangeEventType() {
  static const auto type = QEvent::Type(QEvent::registerEventType());
  return type;
}

OrvoThemeScope* OrvoThemeScope::maybeScopeOf(const QWidget* widget) { return orvoFindAncestor<OrvoThemeScope>(widget); }

OrvoTheme OrvoThemeScope::maybeOf(const QWidget* widget) {
  auto* scope = maybeScopeOf(widget);
  return scope ? scope->theme() : nullptr;
}

OrvoTheme OrvoThemeScope::of(const QWidget* widget) {
  if (auto theme = maybeOf(widget)) return theme;
  // One shared object, so repeated calls without a scope return the same pointer.
  static const OrvoTheme fallback = std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults());
  return fallback;
}

void orvoApplyThemeToWidgets(QWidget* widget, const OrvoThemeData& theme, double textScale) {
  const auto& s = theme.colorScheme;
  QPalette p = widget->palette();
  auto set = [&p](QPalette::ColorRole role, const QColor& c) { p.setColor(QPalette::All, role, c); };
  set(QPalette::Window, theme.scaffoldBackgroundColor);
  set(QPalette::WindowText, s.onSurface);
  set(QPalette::Base, s.surface);
  set(QPalette::AlternateBase, s.surfaceContainerHighest);
  set(QPalette::Text, s.onSurface);
  set(QPalette::PlaceholderText, s.onSurfaceVariant);
  set(QPalette::Button, s.surface);
  set(QPalette::ButtonText, s.primary);
  set(QPalette::Highlight, theme.textSelection.selectionColor.value_or(s.primaryContainer));
  set(QPalette::HighlightedText, s.onSurface);
  set(QPalette::Link, s.primary);
  set(QPalette::ToolTipBase, s.inverseSurface);
  set(QPalette::ToolTipText, s.onInverseSurface);
  set(QPalette::BrightText, s.error);
  // These must follow the calls to set, which write all colour groups and would overwrite the
  // disabled colours.
  p.setColor(QPalette::Disabled, QPalette::Text, orvoWithOpacity(s.onSurface, 0.38));
  p.setColor(QPalette::Disabled, QPalette::WindowText, orvoWithOpacity(s.onSurface, 0.38));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, orvoWithOpacity(s.onSurface, 0.38));
  widget->setPalette(p);
  widget->setFont(theme.textTheme.bodyMedium.merged(OrvoTextStyle{.family = theme.fontFamily.isEmpty()
                                                                              ? std::nullopt
                                                                              : std::optional(theme.fontFamily)})
                      .font(textScale));
}
