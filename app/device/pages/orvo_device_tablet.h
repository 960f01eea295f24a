// The device screens' tablet arrangement: inside a presentation scope on a window at least 760
// wide, the content sits on a branded surface, at most a given size, over the branded backdrop.
#pragma once

#include <QtCore/QSize>

#include "app/chrome/orvo_module_frame.h"

// Takes ownership of `content`; the chrome follows `page`'s showing, resizing and look changes.
OrvoTamberloResponsiveChrome* orvoDeviceTabletChrome(QWidget* page, QWidget* content, QSize limit);
