// Drives every Qt animation of the process by hand while it lives: animation time moves only by
// step(), so a test sees the middle of a transition however slow the machine is.
#pragma once

#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>

namespace orvo::test {

class SteeredAnimationDriver : public QAnimationDriver {
 public:
  SteeredAnimationDriver() { install(); }
  ~SteeredAnimationDriver() override { uninstall(); }

  // Moves animation time on by `ms` and lets every running animation take its step. Animations
  // started a moment ago join the timer through two queued calls, so those go first.
  void step(qint64 ms) {
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    now_ += ms;
    advance();
  }
  // Time since the animations (re)started, as Qt's own driver counts it.
  qint64 elapsed() const override { return now_; }

 protected:
  void start() override {
    now_ = 0;
    QAnimationDriver::start();
  }

 private:
  qint64 now_ = 0;
};

}  // namespace orvo::test
