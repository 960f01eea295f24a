// Regions whose touches are not shell swipes (game boards, the paint canvas) tell every
// gesture host above them about each pointer that goes down inside them.
#pragma once

#include <functional>

#include "app/toolkit/orvo_scope.h"

class OrvoShellGestureHost : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoShellGestureHost(std::function<void(int pointerId)> onExcludedPointer, QWidget* parent = nullptr);
  void reportExcludedPointer(int pointerId) const;

 private:
  std::function<void(int)> onExcludedPointer_;
};

// Hears its pointers through the window's input router, before the hosts above it do; the events
// themselves go on to the region unchanged.
class OrvoShellGestureExclusion : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoShellGestureExclusion(QWidget* parent = nullptr);

 private:
  void report(int pointerId) const;
};
