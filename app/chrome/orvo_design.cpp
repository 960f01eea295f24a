#include "app/chrome/orvo_design.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <cmath>

#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_theme_data.h"

namespace {

QAbstractAnimation* buildSpiritTransition(const OrvoTransitionContext& context) {
  QWidget* page = context.widget;
  if (!page) return nullptr;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
  }
  const QPoint home = page->pos().y() == 0 ? page->pos() : QPoint(page->pos().x(), 0);
  // The animation's value runs 0 → 1 on a push and 1 → 0 on a pop; the curve bends that value
  // (ease out forwards, ease in backwards), so a pop leaves quickly and settles slowly.
  auto* animation = new QVariantAnimation;
  animation->setStartValue(context.entering ? 0.0 : 1.0);
  animation->setEndValue(context.entering ? 1.0 : 0.0);
  animation->setDuration(context.entering ? kOrvoSpiritPushMs : kOrvoSpiritPopMs);
  const QEasingCurve curve(context.entering ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
  QPointer<QWidget> guard(page);
  // The page owns the effect and may replace it (deleting this one) while the animation runs.
  QPointer<QGraphicsOpacityEffect> fade(effect);
  auto apply = [guard, fade, home, curve](const QVariant& value) {
    if (!guard) return;
    const double t = curve.valueForProgress(value.toDouble());
    if (fade) fade->setOpacity(0.84 + 0.16 * t);
    guard->move(home.x(), home.y() + static_cast<int>(std::lround((1.0 - t) * 0.018 * guard->height())));
  };
  QObject::connect(animation, &QVariantAnimation::valueChanged, page, apply);
  QObject::connect(animation, &QAbstractAnimation::finished, page, [guard, fade, home, entering = context.entering] {
    if (!guard || !entering) return;
    // At rest the page carries no effect, so it paints at full speed.
    guard->move(home);
    if (fade && guard->graphicsEffect() == fade) guard->setGraphicsEffect(nullptr);
  });
  apply(animation->startValue());
  return animation;
}

}  // namespace

OrvoRoute* orvoSpiritRoute(QWidget* page, const QVariant& settings, const QString& name) {
  auto* route = new OrvoRoute(page, name, OrvoRouteKind::page);
  route->setArguments(settings);
  route->setBarrierDismissible(false);
  route->setTransition(&buildSpiritTransition);
  return route;
}

QColor orvoAccentInk(const QColor& background) {
  return orvoRelativeLuminance(background) > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
}

void orvoSetElevation(QWidget* widget, double elevation, const QColor& shadow) {
  auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
  if (elevation <= 0 || shadow.alpha() == 0) {
    if (effect) widget->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsDropShadowEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  // The higher the widget, the softer and further down its shadow.
  effect->setBlurRadius(2 * elevation);
  effect->setOffset(0, std::max(0.5, elevation / 2));
  effect->setColor(shadow);
}
