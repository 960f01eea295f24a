// Moves on the nearest page stack of a page. Inside the home's tab host that stack belongs to a
// retained tab, whose own rules apply: a push opens a new tab, a pop at the tab's own page goes back
// one tab, and popping to the first route shows the home.
#pragma once

#include <QtCore/QString>

class QWidget;

enum class NativeTransition { standard, spirit };

// Pushes `page` as a route named `name`; the result is not awaited. Without a page stack the page
// is deleted and false returned.
bool nativePush(QWidget* from, QWidget* page, const QString& name = {},
                NativeTransition transition = NativeTransition::standard);
// Pops the top route of the nearest stack when that stack can pop; otherwise nothing happens.
void nativeBack(const QWidget* from);
// Pops the nearest stack until its first route is on top.
void nativeHome(const QWidget* from);
// Closes the route that holds `page`, wherever it stands in its stack.
void nativeClose(QWidget* page);
