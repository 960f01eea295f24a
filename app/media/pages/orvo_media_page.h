// What the media pages share: the app bar over a body in the module frame.
#pragma once

#include <QtWidgets/QWidget>

class OrvoTamberloModuleFrame;

namespace orvo::media {

// Lays out page: the shared app bar with the title (also its tooltip), then body in the module
// frame (at most maxWidth wide, top centre, with the given padding), filling the rest.
OrvoTamberloModuleFrame* buildMediaPage(QWidget* page, const QString& title, QWidget* body, double maxWidth = 1240,
                                        int padding = 24, QList<QWidget*> actions = {});

}  // namespace orvo::media
