// Whether animations run for a widget. Only the page on screen animates: a hidden widget does not,
// and neither does anything below a subtree that its owner muted (a background tab, a sleep overlay).
// Back handling that only the shown page may do asks the same question.
#pragma once

#include <QtCore/QObject>

class QWidget;

void orvoSetAnimationsEnabled(QWidget* subtree, bool enabled);
bool orvoAnimationsEnabledAt(const QWidget* widget);

// Tells animated widgets that a subtree was muted or unmuted, so one that stands still while muted
// starts again when its owner lets it (a widget that stays visible under a muted subtree sees no
// show event).
class OrvoAnimationSwitch : public QObject {
  Q_OBJECT
 public:
  static OrvoAnimationSwitch& instance();

 Q_SIGNALS:
  // Emitted by orvoSetAnimationsEnabled when it changes the subtree's state.
  void switched(QWidget* subtree);

 private:
  OrvoAnimationSwitch() = default;
};
