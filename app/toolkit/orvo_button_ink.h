// The ink a container gives the buttons it holds (an app bar gives its foreground), so that a
// button stays readable on the container whatever its page sets later: the ink lies under the
// button's own override, so the theme's colour gives way to it and an override's colour still wins.
#pragma once

#include <QtGui/QColor>
#include <optional>

class OrvoButton;

// None goes back to the theme's colour.
void orvoSetContainerInk(OrvoButton* button, std::optional<QColor> ink);
std::optional<QColor> orvoContainerInk(const OrvoButton* button);
