// The order Tab walks a part of a window in, as names a test can compare.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace orvo::test {

// The named controls under `root` (the root itself left out) that Tab stops at, in the window's
// focus-chain order.
inline QStringList tabStops(QWidget* root) {
  QStringList names;
  for (QWidget* w = root->nextInFocusChain(); w != root; w = w->nextInFocusChain()) {
    if (root->isAncestorOf(w) && w->focusPolicy() != Qt::NoFocus && !w->focusProxy() && !w->objectName().isEmpty())
      names << w->objectName();
  }
  return names;
}

// A line edit with a name, for the lists above.
inline QLineEdit* namedLineEdit(const char* name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

}  // namespace orvo::test
