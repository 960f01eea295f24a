// What each Boost route asks of the user and does: the hint (the tool page's subtitle and the
// placeholder of its request), the three lines of "What this module does" (none for the two report
// pipelines) and the built-in description used in the about texts. Ids and titles live with the
// route values in the ports.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

#include "app/ports/orvo_route_ids.h"

QString orvoNativeBoostRouteHint(OrvoNativeBoostRoute route);
QStringList orvoNativeBoostRouteSteps(OrvoNativeBoostRoute route);
QString orvoNativeBoostRouteDescription(OrvoNativeBoostRoute route);
// The route with this id, trying the twelve in order; none for any other text.
std::optional<OrvoNativeBoostRoute> orvoNativeBoostRouteById(const QString& id);
