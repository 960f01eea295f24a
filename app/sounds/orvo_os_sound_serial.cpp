/*
 * Every turn holds its predecessor's gate and its own, so the chain needs to remember only the
 * newest gate to form a queue.
 */
#include "app/sounds/orvo_os_sound_serial.h"

#include <qcoro/qcorosignal.h>

void OrvoOsSoundSerialGate::finish() {
  if (done_) return;
  done_ = true;
  Q_EMIT finished();
}

QCoro::Task<void> OrvoOsSoundSerialGate::wait() {
  // A finished gate never emits again, so waiting for its signal here would hang.
  if (done_) co_return;
  co_await qCoro(this, &OrvoOsSoundSerialGate::finished);
}

QCoro::Task<void> OrvoOsSoundSerialChain::Turn::ready() {
  if (previous_) {
    std::shared_ptr<OrvoOsSoundSerialGate> previous = previous_;
    co_await previous->wait();
  }
}

OrvoOsSoundSerialChain::OrvoOsSoundSerialChain() : last_(std::make_shared<OrvoOsSoundSerialGate>()) {
  last_->finish();
}

OrvoOsSoundSerialChain::Turn OrvoOsSoundSerialChain::take() {
  auto mine = std::make_shared<OrvoOsSoundSerialGate>();
  auto previous = std::exchange(last_, mine);
  return Turn(std::move(previous), std::move(mine));
}
