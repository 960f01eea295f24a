// Where a page paints an icon (an icon button's, a tile's, a row's leading one, an OrvoIcon) over
// a text: the glyph hides part of the words. Read from what each widget paints, so only what
// shows counts: a hidden layer paints nothing, and a clip takes away what it hides.
#pragma once

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <functional>

#include "app/toolkit/orvo_painted_text.h"

namespace orvo::test {

// A text run, an icon glyph or an opaque surface one widget painted, in the window's coordinates:
// the part that shows (clipped by the painter, the widget and every parent), and its place in the
// painting (one with a higher order is drawn over one with a lower).
struct PaintedMark {
  const QWidget* widget = nullptr;
  QString text;  // the words, the icon's name, or empty for a surface
  QRect shown;
  qint64 order = 0;
};

// An icon lying over a text, and the part of the text it covers.
struct IconOverText {
  PaintedMark icon;
  PaintedMark text;
  QRect over;
};

// Where a widget's own marks go in the painting order: the widget's place among those painted,
// then the mark's place in its painting, after the texts drawn before it (a widget's background
// comes before all of its marks).
inline qint64 textOrder(int widget, int text) { return (qint64(widget) << 32) | (2 * qint64(text) + 1); }
inline qint64 markOrder(int widget, int textsBefore) { return (qint64(widget) << 32) | (2 * qint64(textsBefore)); }

// The icons lying over a text by more than two pixels each way (a glyph's edge and a line's margin
// may touch). Not counted: a text drawn over an icon no larger than the text, which is a badge set
// on the icon's corner on purpose; and a text another widget's surface (a floating control's fill,
// a panel) hides where the icon lies, which is a text under a widget, not under an icon.
inline QList<IconOverText> iconsOverTexts(const QList<PaintedMark>& icons, const QList<PaintedMark>& texts,
                                          const QList<PaintedMark>& surfaces = {}) {
  QList<IconOverText> found;
  for (const PaintedMark& text : texts) {
    if (text.shown.isEmpty()) continue;
    for (const PaintedMark& icon : icons) {
      const QRect over = icon.shown & text.shown;
      if (over.width() <= 2 || over.height() <= 2) continue;
      const qint64 textArea = qint64(text.shown.width()) * text.shown.height();
      const qint64 iconArea = qint64(icon.shown.width()) * icon.shown.height();
      if (text.order > icon.order && textArea <= iconArea) continue;
      const bool hidden = std::any_of(surfaces.cbegin(), surfaces.cend(), [&](const PaintedMark& s) {
        return s.widget != text.widget && s.order > text.order && s.order <= icon.order &&
               s.shown.adjusted(-2, -2, 2, 2).contains(over);
      });
      if (hidden) continue;
      found.append({icon, text, over});
      break;
    }
  }
  return found;
}

// The part of `widget` the window shows, clipped by every parent, in the window's coordinates.
inline QRect shownPart(const QWidget* widget, const QWidget* window) {
  QRect r(widget->mapTo(window, QPoint()), widget->size());
  for (const QWidget* a = widget->parentWidget(); a && a != window; a = a->parentWidget()) {
    r &= QRect(a->mapTo(window, QPoint()), a->size());
  }
  return r & window->rect();
}

// The icons, texts and opaque surfaces the shown widgets under `window` paint, in painting order.
inline void paintedMarks(QWidget* window, QList<PaintedMark>* icons, QList<PaintedMark>* texts, QList<PaintedMark>* surfaces) {
  QList<QWidget*> shown;
  const std::function<void(QWidget*)> collect = [&](QWidget* parent) {
    for (QObject* child : parent->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (!w || w->isWindow() || !w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
      shown << w;
      collect(w);
    }
  };
  collect(window);
  for (int i = 0; i < shown.size(); ++i) {
    QWidget* w = shown[i];
    const QRect part = shownPart(w, window);
    if (part.isEmpty()) continue;
    const QPoint origin = w->mapTo(window, QPoint());
    if (w->autoFillBackground() || w->testAttribute(Qt::WA_OpaquePaintEvent)) surfaces->append({w, {}, part, markOrder(i, 0)});
    const OrvoPaintedMarks marks = orvoPaintedMarks(w);
    for (int k = 0; k < marks.texts.size(); ++k) {
      texts->append({w, marks.texts[k].text, marks.texts[k].visible.toAlignedRect().translated(origin) & part, textOrder(i, k)});
    }
    for (int k = 0; k < marks.icons.size(); ++k) {
      icons->append({w, marks.icons[k].text, marks.icons[k].visible.toAlignedRect().translated(origin) & part,
                     markOrder(i, marks.textsBeforeIcon[k])});
    }
    for (int k = 0; k < marks.fills.size(); ++k) {
      surfaces->append({w, {}, marks.fills[k].toAlignedRect().translated(origin) & part, markOrder(i, marks.textsBeforeFill[k])});
    }
  }
}

// The icons lying over a text in what `window` shows now, one line each naming both and their
// widgets. Empty when every text is clear.
inline QStringList iconsOverTexts(QWidget* window) {
  QList<PaintedMark> icons, texts, surfaces;
  paintedMarks(window, &icons, &texts, &surfaces);
  QStringList said;
  const auto name = [](const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
  };
  for (const IconOverText& f : iconsOverTexts(icons, texts, surfaces)) {
    said << QStringLiteral("icon '%1' (%2) lies over text '%3' (%4) by %5x%6")
                .arg(f.icon.text, name(f.icon.widget), f.text.text.left(40), name(f.text.widget))
                .arg(f.over.width())
                .arg(f.over.height());
  }
  return said;
}

}  // namespace orvo::test
