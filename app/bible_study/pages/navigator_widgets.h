// Small building blocks the navigator's screens share.
#pragma once

#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

// Takes every item out of `layout`; its widgets leave the screen at once and are deleted on the
// next turn (one of them may be sending the signal that rebuilds it).
inline void navigatorClearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

// Wrapped plain text in one of the theme's styles.
inline OrvoText* navigatorText(const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium,
                               const QString& name = {}) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// Wrapped text a person wrote or a source brought in (a note, a query, a downloaded entry, an
// answer): a word longer than the line, such as a pasted link, breaks at the line's end instead of
// widening the page.
inline OrvoText* navigatorOutsideText(const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium,
                                      const QString& name = {}) {
  OrvoText* label = navigatorText(text, role, name);
  label->setBreaksLongWords(true);
  return label;
}

// A moving bar for work without a known end.
inline OrvoLinearProgress* navigatorBusyBar(const QString& name) {
  auto* bar = new OrvoLinearProgress;
  bar->setObjectName(name);
  bar->setValue(std::nullopt);
  return bar;
}
