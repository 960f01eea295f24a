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

class OrvoShellGestureExclusion : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoShellGestureExclusion(QWidget* parent = nullptr);
  ~OrvoShellGestureExclusion() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void report(int pointerId) const;
  qint64 lastPressStamp_ = -1;
};
