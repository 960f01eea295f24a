// Whether the texts a page shows stay inside it: a long word or a pasted link must neither push
// a text box past the page's right edge nor leave a wrapped text shorter than its lines.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_text.h"

namespace orvo::test {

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

}  // namespace orvo::test
