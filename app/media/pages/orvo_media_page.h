// What the media pages share: the app bar over a body in the module frame.
#pragma once

#include <QtWidgets/QWidget>

#include "app/chrome/orvo_module_frame.h"

class OrvoTamberloModuleFrame;

namespace orvo::media {

// Lays out page: the shared app bar with the title (also its tooltip), then body in the module
// frame (at most maxWidth wide, top centre, with the given padding), filling the rest.
OrvoTamberloModuleFrame* buildMediaPage(QWidget* page, const QString& title, QWidget* body, double maxWidth = 1240,
                                        int padding = 24, QList<QWidget*> actions = {});

// The wide arrangement of a media page: its content in a centred branded surface (corners of
// radius 24, at most maxWidth wide) on the branded backdrop.
OrvoTamberloResponsiveChrome::Builder brandedSurface(double maxWidth);

}  // namespace orvo::media
