// Widgets that paint their own texts (cards, chips, tiles, boards, painted tabs) tell assistive
// technology each text and where it lies. The texts are read back from the widget's own painting,
// so what a screen reader hears is what the widget drew, in the box it drew it.
#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtWidgets/QAccessibleWidget>
#include <functional>

class QPainter;
class QPaintDevice;


struct OrvoPaintedText {
  QString text;
  QFont font;
  QRectF box;      // the whole run as drawn, in the widget's coordinates
  QRectF visible;  // the part of it the painter's clip and the widget let show
};

// The texts `widget` paints itself, without its children, in painting order. Icon glyphs and runs
// without a letter or digit are left out: they are not texts a person reads.
QList<OrvoPaintedText> orvoPaintedTexts(QWidget* widget);

// One reading of what `widget` paints itself: its texts as above, the icon glyphs it drew, each
// named by its ligature, its box the glyph's ink or the tile it stands on (a fill drawn just before
// it, round it and little larger), and the all but opaque shapes it filled, each as the part that
// shows. For each icon and shape, how many of the texts were drawn before it: what is drawn later
// lies over what came before.
struct OrvoPaintedMarks {
  QList<OrvoPaintedText> texts;
  QList<OrvoPaintedText> icons;
  QList<int> textsBeforeIcon;
  QList<QRectF> fills;
  QList<int> textsBeforeFill;
};
OrvoPaintedMarks orvoPaintedMarks(QWidget* widget);

// Exposes the texts `widget` paints as static-text children of its accessible interface, each
// with its box. Read anew after each repaint. Called before anything asks for the widget's
// accessible interface (an accessible name set first makes one without the texts).
void orvoExposePaintedTexts(QWidget* widget);
bool orvoExposesPaintedTexts(const QWidget* widget);

// Texts drawn once into an image that is blitted from then on (a cached tile or layer) never reach
// the reading above, which sees only the blit. The runs `paint` draws over a box of `size`, in
// that box's coordinates, measured with the resolution of `like` (the screen when null); draw the
// image's content with the same `paint` to keep them in step.
QList<OrvoPaintedText> orvoRecordPaintedTexts(const QSizeF& size, const QPaintDevice* like,
                                              const std::function<void(QPainter&)>& paint);
// Whether `painter` is reading painted texts rather than drawing.
bool orvoReadingPaintedTexts(const QPainter& painter);
// Where an image holding `texts` is drawn with its top left at `at` (in the painter's
// coordinates), tells a reading painter those texts show there; a drawing painter ignores it.
void orvoNotePaintedTexts(QPainter& painter, const QList<OrvoPaintedText>& texts, const QPointF& at = {});

// The accessible interface of a widget that exposes its painted texts: its child widgets first,
// then one static text per painted text, each with the box it shows in.
class OrvoPaintedTextsAccessible : public QAccessibleWidget {
 public:
  explicit OrvoPaintedTextsAccessible(QWidget* widget, QAccessible::Role role = QAccessible::Client);
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
};
