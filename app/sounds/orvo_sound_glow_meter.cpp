#include "app/sounds/orvo_sound_glow_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Holds the step in the frame, so a temporary handle may be awaited.
QCoro::Task<void> awaitStep(OrvoSoundGlowStep step) { co_await step.wait(); }

}  // namespace

void OrvoSoundGlowLevels::publish(double value) {
  if (closed_) return;
  Q_EMIT level(std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0));
}

void OrvoSoundGlowLevels::fail() {
  if (!closed_) Q_EMIT failed();
}

void OrvoSoundGlowLevels::close() {
  if (closed_) return;
  closed_ = true;
  Q_EMIT closed();
}

struct OrvoSoundGlowStep::State {
  std::shared_ptr<OrvoOsSoundSerialGate> gate = std::make_shared<OrvoOsSoundSerialGate>();
  std::exception_ptr failure;
};

OrvoSoundGlowStep::OrvoSoundGlowStep() : state_(std::make_shared<State>()) {}

OrvoSoundGlowStep OrvoSoundGlowStep::completed() {
  OrvoSoundGlowStep step;
  step.finish(nullptr);
  return step;
}

bool OrvoSoundGlowStep::isDone() const { return state_->gate->done(); }

void OrvoSoundGlowStep::finish(std::exception_ptr failure) {
  state_->failure = std::move(failure);
  state_->gate->finish();
}

QCoro::Task<void> OrvoSoundGlowStep::wait() const {
  // Taken before the first suspension: the handle itself may be gone when the step completes.
  std::shared_ptr<State> state = state_;
  co_await state->gate->wait();
  if (state->failure) std::rethrow_exception(state->failure);
}

OrvoSoundGlowMeter::OrvoSoundGlowMeter(std::function<bool()> captureAvailable, QObject* parent)
    : QObject(parent), captureAvailable_(std::move(captureAvailable)), levels_(new OrvoSoundGlowLevels(this)) {}

OrvoSoundGlowMeter::~OrvoSoundGlowMeter() = default;

OrvoSoundGlowStep OrvoSoundGlowMeter::refreshSink() {
  if (disposed_) return OrvoSoundGlowStep::completed();
  // Asked on every refresh; with no capture of the output on this platform there is nothing to
  // start, whatever it answers, and the window stays silent.
  if (captureAvailable_) (void)captureAvailable_();
  if (inFlight_) return *inFlight_;
  const int generation = ++generation_;
  OrvoSoundGlowStep step;
  // Marked before it starts: an idle chain may run it to the end at once.
  inFlight_ = step;
  run(step, [this, generation] { return refresh(generation); }, true);
  return step;
}

OrvoSoundGlowStep OrvoSoundGlowMeter::stop() {
  ++generation_;
  inFlight_.reset();
  return chain(
      [this]() -> QCoro::Task<void> {
        QPointer<OrvoSoundGlowMeter> self(this);
        co_await stopInput();
        if (self) emitLevel();
      },
      false);
}

OrvoSoundGlowStep OrvoSoundGlowMeter::dispose() {
  if (disposal_) return *disposal_;
  disposed_ = true;
  ++generation_;
  inFlight_.reset();
  disposal_ = chain(
      [this]() -> QCoro::Task<void> {
        QPointer<OrvoSoundGlowMeter> self(this);
        try {
          co_await stopInput();
        } catch (...) {
          // The stream closes whatever stopping did; the failure still reaches the caller.
          if (self) levels_->close();
          throw;
        }
        if (self) levels_->close();
      },
      false);
  return *disposal_;
}

std::function<QCoro::Task<void>()> OrvoSoundGlowMeter::refreshSinkOperation() {
  QPointer<OrvoSoundGlowMeter> self(this);
  return [self] { return awaitStep(self ? self->refreshSink() : OrvoSoundGlowStep::completed()); };
}

std::function<QCoro::Task<void>()> OrvoSoundGlowMeter::stopOperation() {
  QPointer<OrvoSoundGlowMeter> self(this);
  return [self] { return awaitStep(self ? self->stop() : OrvoSoundGlowStep::completed()); };
}

void OrvoSoundGlowMeter::setCaptureInputForTests(std::function<QCoro::Task<void>()> stopCapture) {
  captureStop_ = std::move(stopCapture);
}

OrvoSoundGlowStep OrvoSoundGlowMeter::chain(Work work, bool isRefresh) {
  OrvoSoundGlowStep step;
  run(step, std::move(work), isRefresh);
  return step;
}

QCoro::Task<void> OrvoSoundGlowMeter::run(OrvoSoundGlowStep step, Work work, bool isRefresh) {
  QPointer<OrvoSoundGlowMeter> self(this);
  // The turn ends when this frame does, however the step ended, so a failure never stops the chain.
  OrvoOsSoundSerialChain::Turn turn = chain_.take();
  co_await turn.ready();
  std::exception_ptr failure;
  if (self) {
    try {
      co_await work();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (self && isRefresh && inFlight_ && *inFlight_ == step) inFlight_.reset();
  step.finish(failure);
}

QCoro::Task<void> OrvoSoundGlowMeter::refresh(int generation) {
  if (disposed_ || generation != generation_) co_return;
  QPointer<OrvoSoundGlowMeter> self(this);
  co_await stopInput();
  if (self && !disposed_ && generation == generation_) emitLevel();
}

QCoro::Task<void> OrvoSoundGlowMeter::stopInput() {
  window_.fill(0);
  // The input is dropped before it is stopped, so a failed stop never leaves it behind.
  std::function<QCoro::Task<void>()> stopCapture = std::exchange(captureStop_, {});
  if (stopCapture) co_await stopCapture();
}

void OrvoSoundGlowMeter::emitLevel() {
  if (disposed_ || levels_->isClosed()) return;
  levels_->publish(windowLevel());
}

double OrvoSoundGlowMeter::windowLevel() const {
  int peak = 0;
  for (int sample : window_) peak = std::max(peak, std::abs(sample));
  return std::clamp(peak / 32767.0, 0.0, 1.0);
}
