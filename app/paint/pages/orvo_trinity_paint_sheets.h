// The menus and sheets of Zizerod Paint: the tools and mode menus of the bottom bar, the tools
// sheet (Tools and Colors views, slots, Save, Load, Export PNG), the artwork palettes sheet and the
// MyPaintings gallery. Each sheet follows the page: it refreshes whenever the page rebuilds.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <optional>

#include "app/paint/orvo_paint_document.h"

class OrvoButton;
class OrvoTrinityPaintPage;
class QWidget;

class OrvoTrinityPaintSheets {
 public:
  struct GallerySlot {
    std::optional<OrvoPaintDocument> painting;
    bool failed = false;
  };

  // The pill label of the bottom bar's two menus.
  static OrvoButton* menuLabel(const QString& text, const QString& icon);
  static void openToolsMenu(OrvoTrinityPaintPage& page, QWidget* anchor);
  static void openModeMenu(OrvoTrinityPaintPage& page, QWidget* anchor);

  static QWidget* toolsSheet(OrvoTrinityPaintPage& page);
  static QWidget* palettesSheet(OrvoTrinityPaintPage& page);
  static QWidget* gallerySheet(OrvoTrinityPaintPage& page, const QList<GallerySlot>& slots);

  // The painting scaled down into a 64 × 48 picture, keeping its proportions.
  static QImage thumbnail(const OrvoPaintDocument& painting, qreal pixelRatio = 1);
};
