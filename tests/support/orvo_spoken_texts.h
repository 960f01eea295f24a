// What a screen reader hears of the texts a widget paints itself: its static-text children that
// are no widgets, in order, with where each shows in the widget.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QRect>
#include <QtCore/QStringList>
#include <QtGui/QAccessible>
#include <QtWidgets/QWidget>

namespace orvo::test {

inline QList<QPair<QString, QRect>> spokenPaintedTexts(QWidget* widget) {
  QList<QPair<QString, QRect>> heard;
  QAccessibleInterface* iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
  for (int i = 0; iface && i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    if (!child || child->object() || child->role() != QAccessible::StaticText || child->state().invisible) continue;
    const QRect global = child->rect();
    heard.append({child->text(QAccessible::Name), QRect(widget->mapFromGlobal(global.topLeft()), global.size())});
  }
  return heard;
}

inline QStringList spokenPaintedNames(QWidget* widget) {
  QStringList names;
  for (const auto& [name, box] : spokenPaintedTexts(widget)) names << name;
  return names;
}

}  // namespace orvo::test
