/*
 * The whole string stays in full_ while the base class holds only what fits. A resize, a font
 * change or setFullText() runs elide(), which cuts from full_ afresh, so a text once shortened
 * grows back when room returns. The width asked for also comes from full_, so a shortened text
 * does not shrink its own hint.
 */
#include "app/toolkit/orvo_elided_text.h"

#include <QtGui/QFontMetrics>
#include <algorithm>

OrvoElidedText::OrvoElidedText(const QString& text, QWidget* parent) : OrvoText(text, parent), full_(text) {
  setWordWrap(false);
  setAccessibleName(text);
}

void OrvoElidedText::setFullText(const QString& text) {
  full_ = text;
  setAccessibleName(text);
  updateGeometry();
  elide();
}

QSize OrvoElidedText::sizeHint() const {
  const QMargins m = contentsMargins();
  return QSize(lineWidth(full_) + m.left() + m.right(), OrvoText::sizeHint().height());
}

QSize OrvoElidedText::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return QSize(fontMetrics().horizontalAdvance(QChar(0x2026)) + m.left() + m.right(), OrvoText::minimumSizeHint().height());
}

void OrvoElidedText::resizeEvent(QResizeEvent* event) {
  OrvoText::resizeEvent(event);
  elide();
}

void OrvoElidedText::changeEvent(QEvent* event) {
  OrvoText::changeEvent(event);
  if (event->type() == QEvent::FontChange) elide();
}

void OrvoElidedText::elide() {
  const int room = contentsRect().width();
  const QFontMetrics metrics = fontMetrics();
  const QString shown =
      room <= 0 || metrics.horizontalAdvance(full_) <= room ? full_ : metrics.elidedText(full_, Qt::ElideRight, room);
  // Skipped when the cut falls in the same place, so the base class is not given a text it already
  // shows.
  if (shown != text()) setText(shown);
}
