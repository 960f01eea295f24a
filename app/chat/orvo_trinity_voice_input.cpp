/*
 * Turns microphone taps into calls on a speech recognizer and publishes the phase that results.
 * toggle() picks the transition, and share() runs it as a completion held in a member slot, so a
 * second caller of stop() or cancel() joins the run already under way. startCapture() gives the
 * recognizer callbacks bound to its own generation_, and a cancel raises that number so late
 * callbacks and resumed steps drop out. Cancels begun by cancelTransition() and onError() are held
 * in pendingShutdown_, which the next start waits for. The controller may be deleted during any
 * wait, so steps test a QPointer before they touch members.
 */
#include "app/chat/orvo_trinity_voice_input.h"

#include <QtCore/QPointer>

#include "app/common/orvo_text.h"

namespace {

using Phase = OrvoTrinityVoicePhase;
using Recognizer = std::shared_ptr<OrvoSpeechRecognizer>;

const QString kStarting = QStringLiteral("Starting microphone… tap the microphone to cancel.");
const QString kUnavailable = QStringLiteral("Voice input is not available on this device.");
const QString kDidNotStart = QStringLiteral("The microphone did not start. Tap to try again.");
const QString kCouldNotStart = QStringLiteral("The microphone could not start. Tap to try again.");
const QString kCouldNotStop = QStringLiteral("Voice input could not stop cleanly.");
const QString kCancelUnconfirmed = QStringLiteral("Microphone cancellation could not be confirmed.");

// Waits for an operation, if any, ignoring its failure.
QCoro::Task<void> settled(std::optional<OrvoCompletion<void>> operation) {
  if (!operation) co_return;
  try {
    auto waiting = operation->wait();
    co_await waiting;
  } catch (...) {
  }
}

// The recognizer's cancel after the previous shutdown; its failure is the caller's.
QCoro::Task<void> shutdownAfter(std::optional<OrvoCompletion<void>> previous, Recognizer recognizer) {
  // The earlier shutdown ends first, so two cancels chained this way never overlap in the
  // recognizer.
  auto before = settled(std::move(previous));
  co_await before;
  auto cancelling = recognizer->cancel();
  co_await cancelling;
}

QCoro::Task<void> drive(QPointer<OrvoTrinityVoiceInput> self,
                        std::optional<OrvoCompletion<void>>* slot, OrvoCompletion<void> operation,
                        QCoro::Task<void> run) {
  std::exception_ptr failure;
  try {
    co_await run;
  } catch (...) {
    failure = std::current_exception();
  }
  // The slot lies inside the controller, so self is tested before it is read. It is emptied before
  // the operation completes, so a resumed waiter does not find a finished operation there, and
  // only if a newer operation has not taken its place.
  if (self && *slot && (*slot)->isSameAs(operation)) slot->reset();
  if (failure) {
    operation.fail(failure);
  } else {
    operation.complete();
  }
}

}  // namespace

// recognizer_ is never null after this, which is why the other methods call it without a test.
OrvoTrinityVoiceInput::OrvoTrinityVoiceInput(std::shared_ptr<OrvoSpeechRecognizer> recognizer, QObject* parent)
    : QObject(parent),
      recognizer_(recognizer ? std::move(recognizer) : std::make_shared<OrvoUnavailableSpeechRecognizer>()) {}

OrvoTrinityVoiceInput::~OrvoTrinityVoiceInput() { dispose(); }

void OrvoTrinityVoiceInput::publish(Phase phase, std::optional<QString> message) {
  if (disposed_) return;
  OrvoTrinityVoiceState next{phase, std::move(message)};
  // An equal state emits nothing, so changed() means the phase or the sentence really differs.
  if (next == state_) return;
  state_ = std::move(next);
  Q_EMIT changed();
}

void OrvoTrinityVoiceInput::cancelQuietly() {
  // Neither a failure of the cancel nor one to begin it matters here.
  try {
    // The recognizer is a parameter, not a capture: the lambda object dies at the end of this
    // statement, while parameters live in the coroutine's frame until the cancel ends, even if the
    // controller is gone by then.
    [](Recognizer recognizer) -> QCoro::Task<void> {
      try {
        auto cancelling = recognizer->cancel();
        co_await cancelling;
      } catch (...) {
      }
    }(recognizer_);
  } catch (...) {
  }
}

// The slot is filled before drive() is called, because a run that has already finished makes
// drive() empty the slot at once; in the other order a finished operation would stay there. The
// local copy still gives the caller something to wait on.
OrvoCompletion<void> OrvoTrinityVoiceInput::share(std::optional<OrvoCompletion<void>> OrvoTrinityVoiceInput::*slot,
                                                  QCoro::Task<void> run) {
  OrvoCompletion<void> operation;
  this->*slot = operation;
  drive(QPointer<OrvoTrinityVoiceInput>(this), &(this->*slot), operation, std::move(run));
  return operation;
}

QCoro::Task<void> OrvoTrinityVoiceInput::toggle() {
  QPointer<OrvoTrinityVoiceInput> self(this);
  auto shutdown = settled(pendingShutdown_);
  co_await shutdown;
  // After a wait the object may be gone, so self has to be tested before disposed_ is read.
  if (!self || disposed_) co_return;
  if (busy_) {
    // A tap while starting cancels; a tap while stopping is ignored.
    if (state_.phase == Phase::starting) {
      auto cancelling = cancel();
      co_await cancelling;
    }
    co_return;
  }
  if (state_.phase == Phase::listening) {
    auto stopping = stop();
    co_await stopping;
    co_return;
  }
  // Taken before the waits below, so a cancel or another start in the meantime voids this tap.
  // With generation 3, two taps may both wait here; the first to resume starts a capture and makes
  // it 4, and the second sees 4 instead of 3 and returns.
  const quint64 generation = generation_;
  auto starting = settled(startOp_);
  co_await starting;
  if (!self) co_return;
  auto stoppingBefore = settled(stopOp_);
  co_await stoppingBefore;
  if (!self || superseded(generation) || busy_) co_return;
  // A QCoro task starts running when it is called, so startCapture() has already raised the
  // generation and set busy_ before share() stores the operation.
  OrvoCompletion<void> operation = share(&OrvoTrinityVoiceInput::startOp_, startCapture());
  auto waiting = operation.wait();
  co_await waiting;
}

QCoro::Task<void> OrvoTrinityVoiceInput::startCapture() {
  QPointer<OrvoTrinityVoiceInput> self(this);
  // A copy in the frame keeps the recognizer alive and reachable if the controller is deleted
  // during a wait.
  const Recognizer recognizer = recognizer_;
  const quint64 generation = ++generation_;
  finishing_ = false;
  captureActive_ = false;
  busy_ = true;
  publish(Phase::starting, kStarting);
  try {
    // toggle() has waited for a shutdown already, but an onError() during its later waits can set
    // a new one without changing the generation.
    auto shutdown = settled(pendingShutdown_);
    co_await shutdown;
    if (!self || superseded(generation)) co_return;

    auto initializing = recognizer->initialize(
        [self, generation](const QString& text) {
          if (self && self->generation_ == generation) self->onError(generation, text);
        },
        [self, generation](const QString& status) {
          if (self && self->generation_ == generation) self->onStatus(generation, status);
        });
    const bool available = co_await initializing;
    if (!self || superseded(generation) || state_.phase == Phase::error) co_return;
    if (!available) {
      captureActive_ = false;
      publish(Phase::unavailable, kUnavailable);
    } else {
      // Set before listen(), since onResult() drops everything while this is false and a result
      // may come before listen() finishes.
      captureActive_ = true;
      auto listening = recognizer->listen([self, generation](const OrvoSpeechResult& result) {
        if (self) self->onResult(generation, result);
      });
      co_await listening;
      if (!self || superseded(generation) || !captureActive_) co_return;
      // The end of listen() alone is not taken as proof of a running microphone; the recognizer is
      // asked.
      if (recognizer->isListening()) {
        publish(Phase::listening);
      } else {
        captureActive_ = false;
        auto cancelling = recognizer->cancel();
        co_await cancelling;
        if (self && !superseded(generation)) publish(Phase::error, kDidNotStart);
      }
    }
  } catch (...) {
    if (self && !superseded(generation)) {
      captureActive_ = false;
      // A catch block cannot contain co_await, so the cancel is started here and not waited for.
      cancelQuietly();
      publish(Phase::error, kCouldNotStart);
    }
  }
  // A superseded run leaves busy_ alone, because by then the flag belongs to the newer generation.
  if (self && generation_ == generation) busy_ = false;
}

QCoro::Task<void> OrvoTrinityVoiceInput::stop() {
  if (disposed_) co_return;
  std::optional<OrvoCompletion<void>> operation = stopOp_;
  if (!operation) {
    // A capture that is still starting has nothing to finish, so stopping it means cancelling it.
    if (state_.phase == Phase::starting) {
      auto cancelling = cancel();
      co_await cancelling;
      co_return;
    }
    if (busy_ || !captureActive_) co_return;
    operation = share(&OrvoTrinityVoiceInput::stopOp_, stopTransition());
  }
  auto waiting = operation->wait();
  co_await waiting;
}

// Keeps the generation and captureActive_ as they are, unlike a cancel, so the final result of the
// stopped capture still passes onResult(). finishing_ shuts out the partial ones.
QCoro::Task<void> OrvoTrinityVoiceInput::stopTransition() {
  QPointer<OrvoTrinityVoiceInput> self(this);
  const Recognizer recognizer = recognizer_;
  const quint64 generation = generation_;
  busy_ = true;
  finishing_ = true;
  publish(Phase::stopping);
  try {
    auto stopping = recognizer->stop();
    co_await stopping;
    // onError() or onStatus() may have changed the phase during the wait; without the phase test
    // an error would be overwritten by idle.
    if (self && !superseded(generation) && state_.phase == Phase::stopping) publish(Phase::idle);
  } catch (...) {
    if (self && !superseded(generation)) {
      captureActive_ = false;
      cancelQuietly();
      publish(Phase::error, kCouldNotStop);
    }
  }
  if (self && generation_ == generation) busy_ = false;
}

QCoro::Task<void> OrvoTrinityVoiceInput::cancel() {
  if (disposed_) co_return;
  std::optional<OrvoCompletion<void>> operation = cancelOp_;
  if (!operation) operation = share(&OrvoTrinityVoiceInput::cancelOp_, cancelTransition());
  auto waiting = operation->wait();
  co_await waiting;
}

QCoro::Task<void> OrvoTrinityVoiceInput::cancelTransition() {
  QPointer<OrvoTrinityVoiceInput> self(this);
  captureActive_ = false;
  finishing_ = true;
  // This alone makes every callback and every waiting start or stop of an older generation harmless.
  const quint64 generation = ++generation_;
  // The old pendingShutdown_ is read into the chain before the next line replaces it, so this
  // cancel queues behind the earlier one.
  OrvoCompletion<void> shutdown = orvoShareTask(shutdownAfter(pendingShutdown_, recognizer_));
  pendingShutdown_ = shutdown;
  std::exception_ptr failure;
  try {
    auto waiting = shutdown.wait();
    co_await waiting;
  } catch (...) {
    failure = std::current_exception();
  }
  // Without the controller no member may be touched; all that is left is to pass on the failure.
  if (!self) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  // A later cancel or an onError() may have stored a newer shutdown, which must stay for the next
  // start to wait on.
  if (pendingShutdown_ && pendingShutdown_->isSameAs(shutdown)) pendingShutdown_.reset();
  if (!superseded(generation)) {
    // The cancelled start or stop cannot clear this itself: a start of generation 5 finds 6 after
    // the cancel and skips its own reset.
    busy_ = false;
    if (failure) {
      publish(Phase::error, kCancelUnconfirmed);
    } else {
      publish(Phase::idle);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void OrvoTrinityVoiceInput::dispose() {
  if (disposed_) return;
  const bool running = busy_ || startOp_ || stopOp_ || cancelOp_;
  disposed_ = true;
  captureActive_ = false;
  ++generation_;
  if (running) cancelQuietly();
  disconnect(this, nullptr, nullptr, nullptr);
}

void OrvoTrinityVoiceInput::onError(quint64, const QString& text) {
  if (disposed_) return;
  captureActive_ = false;
  // The cancel becomes the pending shutdown that the next start waits for; its failure is ignored.
  OrvoCompletion<void> shutdown;
  [](Recognizer recognizer, OrvoCompletion<void> done) -> QCoro::Task<void> {
    try {
      auto cancelling = recognizer->cancel();
      co_await cancelling;
    } catch (...) {
    }
    done.complete();
  }(recognizer_, shutdown);
  // A cancel that has already ended leaves nothing to wait for.
  if (!shutdown.isDone()) pendingShutdown_ = shutdown;
  const QString detail = orvoTrim(text);
  publish(Phase::error, detail.isEmpty() ? QStringLiteral("Voice input failed. Tap to try again.")
                                         : QStringLiteral("Voice input failed: ") + detail);
}

void OrvoTrinityVoiceInput::onStatus(quint64, const QString& status) {
  if (disposed_ || !captureActive_) return;
  // Both words end the capture for good, so later results are dropped. After "notListening"
  // captureActive_ stays true, and a final result that follows is still delivered.
  if (status == u"done" || status == u"doneNoResult") {
    finishing_ = true;
    captureActive_ = false;
    publish(Phase::idle);
  } else if (status == u"notListening") {
    finishing_ = true;
    publish(Phase::idle);
  }
}

void OrvoTrinityVoiceInput::onResult(quint64 generation, const OrvoSpeechResult& result) {
  if (generation != generation_ || disposed_ || !captureActive_ || (finishing_ && !result.isFinal)) return;
  Q_EMIT recognized(result);
}
