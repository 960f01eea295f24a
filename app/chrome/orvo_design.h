// The system's page transition and the accent-ink rule.
#pragma once

#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <functional>

class OrvoRoute;
class QWidget;

inline constexpr int kOrvoSpiritPushMs = 180;
inline constexpr int kOrvoSpiritPopMs = 140;

// A page route for `page` that rises 1.8 % of its height into place while fading in from 84 %.
// `settings` travel with the route unchanged (as its arguments); `name` names it.
OrvoRoute* orvoSpiritRoute(QWidget* page, const QVariant& settings = {}, const QString& name = {});

// Black text on light colours, white on dark ones (WCAG relative luminance above 0.179).
QColor orvoAccentInk(const QColor& background);

// Lifts `widget` by `elevation` logical pixels: a drop shadow in `shadow` below it; none at 0.
void orvoSetElevation(QWidget* widget, double elevation, const QColor& shadow);
