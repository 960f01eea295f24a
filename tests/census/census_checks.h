// What the census looks at on one painted window: the texts a person reads (found through the
// widget tree and the accessibility tree), their contrast measured in the grab, whether each is
// whole, and whether a stock control shows outside the toolkit's wrappers.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>

#include "app/toolkit/orvo_painted_text.h"

namespace census {

enum class Check { legible, whole, leavable, quiet, branded, ordered };
QString checkName(Check check);

// One thing a check found wrong, at one size and look.
struct Finding {
  Check check;
  QString path;   // the widget's object path
  QString kind;   // its class
  QString text;   // the text concerned, or empty
  QString figure; // what was measured ("contrast 1.29 < 3.0")
  QRect box;      // where, in window coordinates (empty when nowhere)
};

// One text a person reads: where it lies in the window and what it says.
struct ShownText {
  QWidget* widget = nullptr;
  QString text;
  QRect box;          // the text's box in window coordinates, clipped to what is shown
  bool icon = false;  // an icon that is its button's only content
  bool disabled = false;
  // Less than half of it shows (scrolled mostly out of view): there is nothing yet to read.
  bool scrolledAway = false;
  // Painted smaller than 3 pixels across or down, before any rounding to whole pixels.
  bool tooSmall = false;
};

// The window painted as it is now, in the format the checks read; an opaque grab is taken as it
// is, without a conversion pixel by pixel.
QImage grabOf(QWidget* window);

// WCAG contrast of two opaque colours (1 to 21).
double contrast(const QColor& a, const QColor& b);

// The contrast between the glyphs in `box` and the pixels just outside them: the ink is the
// glyph core (the pixels farthest from the box's common colour), the background the pixels
// within two pixels of the ink that are not glyph. 1 when nothing stands out of the box at all.
double inkContrast(const QImage& shot, const QRect& box);

// Every shown widget under `window`, parents before children, in painting order.
QList<QWidget*> shownWidgets(QWidget* window);

// The part of `widget` the window shows (clipped by every parent), in window coordinates.
QRect shownRect(const QWidget* widget, const QWidget* window);

// The texts of the shown widgets: labels, buttons (an icon-only button by its accessible name),
// text fields, and what widgets painting their own text expose through QAccessible.
QList<ShownText> shownTexts(QWidget* window, const QList<QWidget*>& shown);

// The checks that read the painted window.
QList<Finding> legibility(const QImage& shot, const QList<ShownText>& texts);
QList<Finding> wholeness(QWidget* window, const QList<QWidget*>& shown, const QList<ShownText>& texts);
QList<Finding> branding(QWidget* window, const QList<QWidget*>& shown);
// Tab stops of `page` that Tab reaches after a stop below them in the same column: a control the
// page made or moved after the ones it stands above.
QList<Finding> tabOrder(QWidget* window, QWidget* page);

// A text run a widget paints itself, as it drew it, in window coordinates.
struct PaintedRun {
  QWidget* widget = nullptr;
  QString text;
  QRect box;      // the whole run
  QRect visible;  // what the widget and its painter's clip let show of it
  bool editing = false;  // a field's own text, which scrolls while it is edited
  qint64 order = 0;      // its place in the window's painting: a higher one is drawn over a lower
  // The font it was drawn in and its box and visible part before rounding to whole pixels (a
  // text's): where its glyphs' ink lies within the box.
  QFont font;
  QRectF exactBox, exactVisible;
};

// What the shown widgets paint (a stock text widget only while it shows its placeholder); with
// `icons`, the icon glyphs they paint as well, each named by its icon, its box the glyph's ink or
// its tile; with `surfaces`, the opaque backgrounds and fills they paint, unnamed. `read`, when
// given, answers a widget's marks in place of rendering it (a reading kept from before a scroll).
QList<PaintedRun> paintedRuns(QWidget* window, const QList<QWidget*>& shown, QList<PaintedRun>* icons = nullptr,
                              QList<PaintedRun>* surfaces = nullptr,
                              const std::function<OrvoPaintedMarks(QWidget*)>& read = {});

// A painted text assistive technology does not hear: not in its widget's accessible name,
// description or value, nor a text child of its accessible interface.
QList<Finding> exposure(QWidget* window, const QList<PaintedRun>& runs);

// A painted text cut by its own box or clip without an ellipsis, or drawn over another text of its
// widget or of a widget inside it (a floating label over a field's placeholder).
QList<Finding> paintedWholeness(QWidget* window, const QList<PaintedRun>& runs, const QList<ShownText>& texts);

// A text with an icon lying over it, the icon named; a count drawn on an icon's corner is its
// badge, and a text another widget's surface hides is under that widget, not the icon.
QList<Finding> iconsOverTexts(const QList<PaintedRun>& icons, const QList<PaintedRun>& runs, const QList<PaintedRun>& surfaces);

// "a/b/c" from the named widgets above and at `widget`, with its class when unnamed.
QString objectPath(const QWidget* widget);

}  // namespace census
