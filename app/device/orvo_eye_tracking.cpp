#include "app/device/orvo_eye_tracking.h"

OrvoEyeTrackingController& OrvoEyeTrackingController::shared() {
  // Made on first use and kept for the process; never destroyed after the application object.
  static auto* controller = new OrvoEyeTrackingController();
  return *controller;
}

OrvoEyeTrackingLinux::OrvoEyeTrackingLinux(OrvoEyeTrackingController& controller) : controller_(controller) {}

QCoro::Task<void> OrvoEyeTrackingLinux::stop() {
  const OrvoCompletion<void> previous = tail_;
  OrvoCompletion<void> mine;
  tail_ = mine;
  auto waiting = previous.wait();  // never fails: steps only complete
  co_await waiting;
  handle_.reset();
  mine.complete();
}

QCoro::Task<void> OrvoEyeTrackingLinux::dispose() {
  auto stopping = stop();
  co_await stopping;
}
