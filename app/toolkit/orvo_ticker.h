// Whether animations run for a widget. Only the page on screen animates: a hidden widget does not,
// and neither does anything below a subtree that its owner muted (a background tab, a sleep overlay).
// Back handling that only the shown page may do asks the same question.
#pragma once

class QWidget;

void orvoSetAnimationsEnabled(QWidget* subtree, bool enabled);
bool orvoAnimationsEnabledAt(const QWidget* widget);
