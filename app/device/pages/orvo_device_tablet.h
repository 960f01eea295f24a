// The device screens' tablet arrangement: inside a presentation scope on a window at least 760
// wide, the content sits on a branded surface, at most a given size, over the branded backdrop.
#pragma once

#include <QtCore/QSize>
#include <functional>

#include "app/chrome/orvo_module_frame.h"

// Takes ownership of `content`; the chrome follows `page`'s showing, resizing and look changes.
// `restyle` runs whenever the arrangement changes and whenever the look above `page` changes, so
// the page takes the palette of the arrangement in force.
OrvoTamberloResponsiveChrome* orvoDeviceTabletChrome(QWidget* page, QWidget* content, QSize limit,
                                                     std::function<void()> restyle = {});
// Whether the screen at `page` has the tablet arrangement.
bool orvoDeviceTablet(const QWidget* page);
class OrvoButton;
// Gives the icon button the tablet button style of the palette at it, or takes that style away;
// its text colour (an app bar's ink) stays.
void orvoDeviceTabletButton(OrvoButton* button, bool tablet);
