/*
 * Builds the common layout of media pages: buildMediaPage() stacks an app bar above a framed body,
 * and brandedSurface() returns a builder that wraps content in a centred panel on a backdrop.
 */
#include "app/media/pages/orvo_media_page.h"

#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>

#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_material.h"

namespace orvo::media {

OrvoTamberloModuleFrame* buildMediaPage(QWidget* page, const QString& title, QWidget* body, double maxWidth,
                                        int padding, QList<QWidget*> actions) {
  // Installs the page's layout, so the page must not have one yet.
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* titleText = new OrvoElidedText(title);
  titleText->setObjectName(QStringLiteral("media-title"));
  titleText->setRole(&OrvoTextTheme::titleLarge);
  // The title may be shortened to fit the bar; the tooltip carries it in full.
  OrvoTooltip::install(titleText, title);
  OrvoAppBarConfig bar;
  bar.title = titleText;
  bar.controls = std::move(actions);
  column->addWidget(new OrvoAppBar(bar));
  OrvoTamberloModuleFrameOptions options;
  options.maxWidth = maxWidth;
  options.padding = OrvoInsets::all(padding);
  options.alignment = Qt::AlignTop | Qt::AlignHCenter;
  auto* frame = new OrvoTamberloModuleFrame(body, options);
  column->addWidget(frame, 1);
  // Returned so that a caller can still change the frame's options.
  return frame;
}

OrvoTamberloResponsiveChrome::Builder brandedSurface(double maxWidth) {
  return [maxWidth](QWidget* content) -> QWidget* {
    auto* surface = new OrvoTamberloSurface(content);
    surface->setBorderRadius(OrvoCornerRadii::all(24));
    surface->setPadding(OrvoInsets::all(16));
    // The fraction is cut off: 720.9 becomes 720.
    surface->setMaximumWidth(int(maxWidth));
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(0);
    row->addStretch(1);
    // The large stretch gives the surface nearly all the width until its maximum. With 1000 pixels
    // inside the margins and a maximum of 720, the side stretches share the remaining 280 equally,
    // 140 each.
    row->addWidget(surface, 1000);
    row->addStretch(1);
    return new OrvoTamberloBackdrop(holder);
  };
}

}  // namespace orvo::media
