// Where a page shows a text it was given (a long word, a pasted link): whether the text boxes
// stay inside the page's width and show all of their lines.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QWidget>

#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_view.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

// A word longer than any line, and a link of the same reach.
inline QString longWord() { return QString(150, u'w'); }
inline QString longLink() {
  return QStringLiteral("https://example.org/") + QString(50, u'a') + QStringLiteral("/") + QString(50, u'b') +
         QStringLiteral("?q=") + QString(40, u'c');
}

// The shown texts and buttons of `page` holding `probe`.
inline QList<QWidget*> textsHolding(QWidget* page, const QString& probe) {
  QList<QWidget*> found;
  for (OrvoText* text : page->findChildren<OrvoText*>()) {
    if (text->isVisibleTo(page) && text->text().contains(probe)) found << text;
  }
  for (OrvoButton* button : page->findChildren<OrvoButton*>()) {
    if (button->isVisibleTo(page) && button->text().contains(probe)) found << button;
  }
  return found;
}

// A wrapped text is laid out once it has the height its text needs at its width (or the most it
// may take).
inline bool laidOut(const QWidget* widget) {
  const auto* text = qobject_cast<const OrvoText*>(widget);
  if (!text || !text->wordWrap()) return widget->width() > 0;
  return widget->width() > 0 &&
         widget->height() == std::min(text->heightForWidth(text->width()), text->maximumHeight());
}

// Waits until some text of `page` holds `probe` and every one holding it is laid out; then answers
// those that reach past the page's first `width` pixels, are narrower than their text needs or
// show fewer lines than it needs, each as "name: where it is". Empty when the page keeps them all.
inline QStringList textsOutside(QWidget* page, const QString& probe, int width) {
  QList<QWidget*> holders;
  const bool settled = waitUntil([&] {
    holders = textsHolding(page, probe);
    if (holders.isEmpty()) return false;
    for (QWidget* holder : holders) {
      if (!laidOut(holder)) return false;
    }
    return true;
  });
  if (!settled) {
    QStringList unsettled;
    for (QWidget* holder : holders) {
      unsettled << holder->objectName() + QStringLiteral(": not laid out, %1 × %2").arg(holder->width()).arg(holder->height());
    }
    return unsettled.isEmpty() ? QStringList{QStringLiteral("no text holds it")} : unsettled;
  }
  QStringList outside;
  for (QWidget* holder : holders) {
    const QRect box(holder->mapTo(page, QPoint()), holder->size());
    const auto* text = qobject_cast<const OrvoText*>(holder);
    // Narrower than its longest unbroken piece (for a button, than its text unless it is cut with
    // an ellipsis), or shorter than its lines: part of it is lost.
    const bool cut = holder->width() < holder->minimumSizeHint().width() ||
                     (text && text->wordWrap() && text->maximumHeight() >= QWIDGETSIZE_MAX &&
                      holder->height() < text->heightForWidth(holder->width()));
    if (box.left() < 0 || box.right() >= width || cut) {
      outside << holder->objectName() + QStringLiteral(": %1 wide from %2, %3 high").arg(box.width()).arg(box.left()).arg(box.height());
    }
  }
  return outside;
}

// The shown texts under `page` that run out past its left or right edge, or, wrapped, are
// narrower than a word of theirs or shorter than their lines need (a text held to a set height
// on purpose is let be; all are without `wholeLines`); one line each, naming the text. Empty
// when all fit.
inline QStringList textsOutside(QWidget* page, bool wholeLines = true) {
  QStringList faults;
  for (OrvoText* text : page->findChildren<OrvoText*>()) {
    if (!text->isVisibleTo(page) || text->text().isEmpty()) continue;
    const QRect box(text->mapTo(page, QPoint()), text->size());
    const QString name = (text->objectName().isEmpty() ? QString() : text->objectName() + QStringLiteral(": ")) +
                         text->text().left(24);
    if (box.left() < 0 || box.right() >= page->width()) {
      faults << name + QStringLiteral(" spans %1..%2 of %3").arg(box.left()).arg(box.right()).arg(page->width());
    }
    // A wrapped text narrower than its longest word (placed by hand, or squeezed) cuts that word.
    if (text->wordWrap() && text->minimumSizeHint().width() > text->width()) {
      faults << name + QStringLiteral(" is %1 wide of the %2 its words need").arg(text->width()).arg(text->minimumSizeHint().width());
    }
    if (wholeLines && text->wordWrap() && text->maximumHeight() == QWIDGETSIZE_MAX &&
        text->height() < text->heightForWidth(text->width())) {
      faults << name + QStringLiteral(" is %1 high of %2").arg(text->height()).arg(text->heightForWidth(text->width()));
    }
  }
  return faults;
}

// What textsPastTheWindow reads beside the sides and the longest word.
struct TextBoundsReading {
  bool heights = true;        // a wrapped text shows all of its lines
  bool barTitlesFit = false;  // a bar's title, cut with an ellipsis by the bar, fits its box
  bool textViews = false;     // a text view keeps inside and needs no sideways scrolling
};

// The shown texts and buttons of `window` that run past its sides, or show less than their whole
// text (a wrapped text narrower than its longest word or lower than its lines; a one-line text
// narrower than its run). A bar's title is cut at the bar's actions by the bar itself, so only its
// place is checked unless `reading` asks for its fit.
inline QStringList textsPastTheWindow(const QWidget* window, TextBoundsReading reading = {}) {
  QStringList out;
  const auto outside = [&](const QWidget* w) {
    const QRect box(w->mapTo(window, QPoint()), w->size());
    return box.left() < 0 || box.right() >= window->width();
  };
  for (const OrvoText* text : window->findChildren<OrvoText*>()) {
    if (!text->isVisibleTo(window) || text->text().isEmpty()) continue;
    bool inBar = false;
    for (const QWidget* up = text; up && !inBar; up = up->parentWidget()) inBar = qobject_cast<const OrvoAppBar*>(up);
    const bool oneLineCut = inBar ? reading.barTitlesFit &&
                                        text->fontMetrics().horizontalAdvance(text->text()) > text->contentsRect().width()
                                  : text->width() < text->sizeHint().width();
    const bool cut = text->wordWrap() ? text->width() < text->minimumSizeHint().width() ||
                                            (reading.heights && text->height() < text->heightForWidth(text->width()))
                                      : oneLineCut;
    if (outside(text) || cut) {
      out << QStringLiteral("%1 (%2 wide, %3 high at x %4)")
                 .arg(text->text().left(24))
                 .arg(text->width())
                 .arg(text->height())
                 .arg(text->mapTo(window, QPoint()).x());
    }
  }
  if (reading.textViews) {
    for (const OrvoTextView* view : window->findChildren<OrvoTextView*>()) {
      if (view->isVisibleTo(window) && (outside(view) || view->horizontalScrollBar()->maximum() > 0)) out << QStringLiteral("the text view");
    }
  }
  for (const OrvoButton* button : window->findChildren<OrvoButton*>()) {
    if (button->isVisibleTo(window) && outside(button)) out << QStringLiteral("button ") + button->text().left(24);
  }
  return out;
}

// The shown chips and segmented buttons of `window` that run past its sides, or show less than
// their labels (a chip narrower than its whole label needs, a segmented button lower than its
// wrapped or stacked labels need), one line each naming the control. Empty when all fit.
inline QStringList choicesPastTheWindow(const QWidget* window) {
  QStringList out;
  const auto check = [&](const QWidget* w, const QString& name) {
    if (!w->isVisibleTo(window)) return;
    const QRect box(w->mapTo(window, QPoint()), w->size());
    const bool chip = qobject_cast<const OrvoChip*>(w);
    const int least = chip ? w->minimumSizeHint().width() : w->heightForWidth(w->width());
    if (box.left() < 0 || box.right() >= window->width() || (chip ? w->width() : w->height()) < least) {
      out << QStringLiteral("%1 (%2 × %3 of %4, at x %5)").arg(name).arg(w->width()).arg(w->height()).arg(least).arg(box.left());
    }
  };
  for (const OrvoChip* chip : window->findChildren<OrvoChip*>()) check(chip, QStringLiteral("chip ") + chip->label());
  for (const OrvoSegmentedButton* segments : window->findChildren<OrvoSegmentedButton*>()) {
    check(segments, QStringLiteral("segments ") + segments->segments().join(u'/'));
  }
  return out;
}

// The shown scroll views of `page` that scroll only up and down but hold a column wider than their
// view: what lies past the view's side (a panel's edge, a button's end) can never be seen (a strip
// with both bars off, as a row of chips, is dragged sideways and is not one). One line each,
// naming the view; empty when every column fits.
inline QStringList columnsWiderThanTheirView(const QWidget* page) {
  QStringList out;
  for (const QScrollArea* area : page->findChildren<QScrollArea*>()) {
    if (!area->isVisibleTo(page) || !area->widget() || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ||
        area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
      continue;
    }
    if (area->widget()->width() > area->viewport()->width()) {
      out << QStringLiteral("%1: a column %2 wide in a view %3 wide")
                 .arg(area->objectName().isEmpty() ? QString::fromLatin1(area->metaObject()->className()) : area->objectName())
                 .arg(area->widget()->width())
                 .arg(area->viewport()->width());
    }
  }
  return out;
}

// The shown buttons of `window` a person cannot see whole: cut by a box around them that does not
// scroll (a column taller than the window it is in), or by the window itself. A button partly in a
// scroll view is let be: scrolling shows the rest. One line each, naming the button; empty when
// every button shows whole.
inline QStringList buttonsCutOff(const QWidget* window) {
  QStringList out;
  for (const OrvoButton* button : window->findChildren<OrvoButton*>()) {
    if (!button->isVisibleTo(window)) continue;
    QRect box = button->rect();
    const QWidget* below = button;
    for (const QWidget* up = button->parentWidget(); up && below != window; below = up, up = up->parentWidget()) {
      box.translate(below->pos());
      const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
      if (area && area->viewport() == up) {
        box = box.intersected(up->rect());  // what shows now; the rest scrolls into view
        if (box.isEmpty()) break;
      } else if (!up->rect().contains(box)) {
        out << QStringLiteral("button %1 (%2 × %3 at %4, %5 in %6)")
                   .arg(button->text().left(24))
                   .arg(button->width())
                   .arg(button->height())
                   .arg(button->mapTo(window, QPoint()).x())
                   .arg(button->mapTo(window, QPoint()).y())
                   .arg(up->objectName().isEmpty() ? QString::fromLatin1(up->metaObject()->className()) : up->objectName());
        break;
      }
    }
  }
  return out;
}

}  // namespace orvo::test
