/*
 * Runs one telephone call at a time over a provider client and publishes its progress as
 * snapshots. Registration fetches a token, connects the client and waits for its ready message;
 * placing a call registers first when needed. Socket messages, the provider call's own states and
 * the user's actions change the shared current_ snapshot, mostly through copy() and end(). Work
 * that waits may resume after the call has ended or the service is gone, so it checks a QPointer
 * and the audio generation it noted beforehand.
 */
#include "app/phone/orvo_voice_service.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/device/orvo_call_audio.h"
#include "app/phone/orvo_call_client.h"

namespace {

// Limits in microseconds: 18 seconds for the ready message and 5 seconds for the audio
// preparation.
constexpr qint64 kReadyWaitMicros = 18'000'000;
constexpr qint64 kPrepareAudioMicros = 5'000'000;

const char kInterrupted[] = "The call connection was interrupted.";
const char kFinishCurrent[] = "Finish the current call first.";
const char kNotReady[] = "Calls are not ready yet.";
const char kPrivateAudio[] = "Private call audio could not be confirmed. The call was not started.";
const char kCouldNotStart[] = "The call could not start. Please try again.";
const char kCouldNotAnswer[] = "The call could not be answered. Please try again.";
const char kConnectionLost[] = "The call ended because the connection was lost.";
const char kCouldNotConnect[] = "The calling service could not connect this call. Please try again.";
const char kCallerName[] = "ORVO";

QString voiceText(const char* text) { return QString::fromUtf8(text); }

OrvoCallSnapshot snapshotAt(OrvoCallStage stage) {
  OrvoCallSnapshot snapshot;
  snapshot.stage = stage;
  return snapshot;
}

QString freshClientState() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

void voiceLog(const QString& line) { orvoLog("Voice", line); }

}  // namespace

// A set of edits for copy(). An unset field keeps its current value, except message, which is
// cleared when unset. Callers use designated initialisers, so the fields must be named in this
// order.
struct OrvoVoiceService::Change {
  std::optional<OrvoCallStage> stage;
  std::optional<QString> callId;
  std::optional<bool> muted;
  std::optional<bool> speaker;
  std::optional<QString> message;
};

OrvoVoiceTimeoutError::OrvoVoiceTimeoutError(QString message)
    : OrvoError(QStringLiteral("timeout"), std::move(message)) {}

QString OrvoVoiceTimeoutError::typeName() const { return QStringLiteral("OrvoVoiceTimeoutError"); }

// The client must not be null, since its callbacks are set here. They hold a bare this, and the
// handlers they call return at once after dispose().
OrvoVoiceService::OrvoVoiceService(std::shared_ptr<OrvoPhoneService> phone, PrepareCallAudio prepareCallAudio,
                                   std::unique_ptr<OrvoCallClient> client, OrvoClock& clock)
    : phone_(std::move(phone)),
      router_(std::make_unique<OrvoCallAudioRouter>()),
      prepareCallAudio_(std::move(prepareCallAudio)),
      clock_(clock),
      client_(std::move(client)) {
  // The client delivers from its own event handlers: nothing may escape into them.
  client_->setSocketMessageCallback([this](const OrvoCallSocketMessage& message) {
    try {
      handleSocketMessage(message);
    } catch (...) {
      voiceLog(QStringLiteral("socket message failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  });
  client_->setSocketErrorCallback([this](const QString&) {
    try {
      handleSocketError();
    } catch (...) {
      voiceLog(QStringLiteral("interruption handling failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  });
}

OrvoVoiceService::~OrvoVoiceService() { dispose(); }

// Publishing.

void OrvoVoiceService::emitSnapshot(const OrvoCallSnapshot& snapshot) {
  // A snapshot equal to the current one is not published again, so repeated events from the
  // provider cause no extra signal.
  if (disposed_ || snapshot == current_) return;
  current_ = snapshot;
  if (streamClosed_) return;
  const OrvoCallSnapshot published = current_;  // a listener may change the service while others read
  Q_EMIT states(published);
}

void OrvoVoiceService::copy(const Change& change) {
  OrvoCallSnapshot next = current_;
  if (change.stage) next.stage = *change.stage;
  if (change.callId) next.callId = *change.callId;
  if (change.muted) next.muted = *change.muted;
  if (change.speaker) next.speaker = *change.speaker;
  // Assigned even when unset, so a notice such as a failed mute lasts only until the next change.
  next.message = change.message;
  emitSnapshot(next);
}

// Does nothing unless a call is in progress, so a hang-up and the call's own done state can both
// ask for the end. The final snapshot keeps the id, peer and direction for display, while mute and
// speaker return to their defaults.
void OrvoVoiceService::end(OrvoCallStage stage, std::optional<QString> message) {
  if (disposed_ || !current_.isBusy()) return;
  restoreAudio();
  OrvoCallSnapshot next = snapshotAt(stage);
  next.callId = current_.callId;
  next.peer = current_.peer;
  next.incoming = current_.incoming;
  next.message = std::move(message);
  emitSnapshot(next);
  call_.reset();
  pendingInvitation_.reset();
}

// Registration.

QCoro::Task<void> OrvoVoiceService::registerClient(bool force) {
  // A ready and connected client needs no work unless force is set. Even a forced request joins a
  // registration that is already running instead of starting another.
  if (disposed_ || (ready_ && !force && client_->isConnected())) co_return;
  if (registration_) {
    // A copy is waited on because registration_ may be cleared before this coroutine resumes.
    const OrvoCompletion<void> shared = *registration_;
    co_await shared.wait();
    co_return;
  }
  const OrvoCompletion<void> running = orvoShareTask(runRegistration(force));
  if (!running.isDone()) {
    registration_ = running;
    // Clears the shared registration once it settles, in success or failure, so that the next
    // request can start a new one. The values are parameters, not captures, because the lambda
    // object is gone once the coroutine first suspends. The comparison keeps an older run from
    // clearing a newer one.
    [](QPointer<OrvoVoiceService> self, OrvoCompletion<void> settled) -> QCoro::Task<void> {
      try {
        co_await settled.wait();
      } catch (...) {
      }
      if (self && self->registration_ && self->registration_->isSameAs(settled)) self->registration_.reset();
    }(QPointer<OrvoVoiceService>(this), running);
  }
  co_await running.wait();
}

QCoro::Task<void> OrvoVoiceService::runRegistration(bool force) {
  if (force && current_.isBusy()) co_return;  // never re-register during a call
  voiceLog(QStringLiteral("requesting a calling token"));
  emitSnapshot(snapshotAt(OrvoCallStage::registering));
  QPointer<OrvoVoiceService> self(this);
  // The local reference keeps the number service alive during the token request, even if this
  // service is destroyed meanwhile.
  const std::shared_ptr<OrvoPhoneService> phone = phone_;
  if (!phone) throw OrvoPhoneFailure(voiceText(kNotReady));
  const OrvoPhoneToken token = co_await phone->getClientToken();
  // self is tested first, since disposed_ may not be read once the object is gone.
  if (!self || disposed_) co_return;
  // The old connection is dropped only now that a new token has arrived, so a failed token request
  // leaves it in place.
  if (force && ready_) client_->disconnect();
  ready_ = false;
  token_ = token;
  // The waiter is stored before connecting, so a ready message or an error delivered from within
  // connectWith() still finds it.
  const OrvoCompletion<void> waiter;
  readyWaiter_ = waiter;
  client_->connectWith(OrvoCallLogin{token.token, voiceText(kCallerName), token.phoneNumber, true});
  // True means only that the waiter settled in time, perhaps with a failure, which the last wait
  // below throws on. dispose() completes it without a failure, so closing the service ends a
  // registration quietly.
  const bool inTime = co_await orvoWithin(clock_, kReadyWaitMicros, waiter);
  if (self && self->readyWaiter_ && self->readyWaiter_->isSameAs(waiter)) self->readyWaiter_.reset();
  if (!inTime) {
    // The client keeps trying; a later clientReady still makes the service ready.
    voiceLog(QStringLiteral("registration timed out before clientReady"));
    throw OrvoVoiceTimeoutError(QStringLiteral("The secure calling service did not finish registering."));
  }
  co_await waiter.wait();  // an interruption's failure
}

// Signalling.

void OrvoVoiceService::handleSocketMessage(const OrvoCallSocketMessage& message) {
  if (disposed_) return;
  voiceLog(QStringLiteral("socket method: ") + message.method);
  if (message.method == QStringLiteral("telnyx_rtc.clientReady")) {
    // A ready message during a call, as after a reconnection, restores readiness but leaves the
    // call's snapshot alone.
    ready_ = true;
    if (readyWaiter_ && !readyWaiter_->isDone()) readyWaiter_->complete();
    if (!current_.isBusy()) emitSnapshot(snapshotAt(OrvoCallStage::ready));
  } else if (message.method == QStringLiteral("telnyx_rtc.invite")) {
    // A second invitation during a call is neither shown nor rejected.
    if (!message.invitation || current_.isBusy()) return;
    pendingInvitation_ = std::make_unique<OrvoCallInvitation>(*message.invitation);
    OrvoCallSnapshot next = snapshotAt(OrvoCallStage::incoming);
    next.callId = pendingInvitation_->callId;
    const QString number = orvoTrim(pendingInvitation_->callerIdNumber);
    const QString name = orvoTrim(pendingInvitation_->callerIdName);
    // The number is preferred to the name: a blank number with the name "Front desk" shows "Front
    // desk", and two blanks show "Unknown caller".
    next.peer = !number.isEmpty() ? number : !name.isEmpty() ? name : QStringLiteral("Unknown caller");
    next.incoming = true;
    emitSnapshot(next);
  } else if (message.method == QStringLiteral("telnyx_rtc.answer")) {
    // Only an answer carrying the id of the service's own call makes it active; one for another
    // call, or before the call has an id, is ignored.
    if (!call_ || !message.callId) return;
    const std::optional<QString> id = call_->callId();
    if (id && !id->isEmpty() && *id == *message.callId) copy({.stage = OrvoCallStage::active});
  } else if (message.method == QStringLiteral("telnyx_rtc.bye")) {
    // The live call's id comes first, then the invitation's, then the snapshot's, which can be
    // empty when the provider gave no id at the start. A goodbye for another call, such as a
    // second invitation that was passed over, must not end this one.
    QString currentId = current_.callId;
    const std::optional<QString> callId = call_ ? call_->callId() : std::nullopt;
    if (callId && !callId->isEmpty()) {
      currentId = *callId;
    } else if (pendingInvitation_ && !pendingInvitation_->callId.isEmpty()) {
      currentId = pendingInvitation_->callId;
    }
    if (!current_.isBusy() || !message.callId || message.callId->isEmpty() || *message.callId != currentId) return;
    // Codes outside the SIP range 100 to 699, or the cause range 0 to 127, are logged as 0; a code
    // of 700 prints sip=0.
    const qint64 sip = message.sipCode && *message.sipCode >= 100 && *message.sipCode <= 699 ? *message.sipCode : 0;
    const qint64 cause =
        message.causeCode && *message.causeCode >= 0 && *message.causeCode <= 127 ? *message.causeCode : 0;
    voiceLog(QStringLiteral("call ended: sip=%1 cause=%2").arg(sip).arg(cause));
    // An error status counts as a failure only while an outgoing call is being set up. A 486 while
    // ringing ends as failed with a sentence; the same code on an active or incoming call ends it
    // normally.
    const bool outgoingSetUp = !current_.incoming && (current_.stage == OrvoCallStage::connecting ||
                                                      current_.stage == OrvoCallStage::ringing);
    if (outgoingSetUp && message.sipCode && *message.sipCode >= 400 && *message.sipCode <= 699) {
      end(OrvoCallStage::failed, voiceText(kCouldNotConnect));
    } else {
      end(OrvoCallStage::ended);
    }
  }
}

void OrvoVoiceService::handleSocketError() {
  if (disposed_) return;
  voiceLog(QStringLiteral("socket connection interrupted"));
  // Read before the media is closed, because setStateDone() can run end() through the observer and
  // the service would then no longer look busy.
  const bool wasBusy = current_.isBusy();
  const quint64 generation = audioGeneration_;
  ready_ = false;
  // Marking the call done may let its observer end it first.
  closeLocalCallMedia(call_);
  call_.reset();
  pendingInvitation_.reset();
  // Without a token or readiness, the next call has to register again before it can start.
  token_.reset();
  if (readyWaiter_ && !readyWaiter_->isDone()) {
    readyWaiter_->fail(std::make_exception_ptr(OrvoPhoneFailure(voiceText(kInterrupted))));
  }
  // Skipped when the generation has moved on, so audio already dealt with while the call closed is
  // not restored a second time.
  if (audioGeneration_ == generation) restoreAudio();
  // A lost call becomes failed and an idle service notReady. This snapshot also replaces an ended
  // one that the observer may just have published.
  OrvoCallSnapshot next = snapshotAt(wasBusy ? OrvoCallStage::failed : OrvoCallStage::notReady);
  next.message = voiceText(kInterrupted);
  emitSnapshot(next);
}

// Calls.

void OrvoVoiceService::observeCall(const std::shared_ptr<OrvoProviderCall>& call) {
  const quint64 generation = audioGeneration_;
  const OrvoProviderCall::StateCallback previous = call->stateCallback();
  // The callback is stored in the call itself, so a strong reference here would keep the call
  // alive through its own callback.
  const std::weak_ptr<OrvoProviderCall> observed = call;
  const QPointer<OrvoVoiceService> self(this);
  call->setStateCallback([self, observed, generation, previous](OrvoProviderCallState state) {
    const auto applies = [&] {
      if (!self || !self->stillCurrent(generation)) return false;
      const std::shared_ptr<OrvoProviderCall> live = observed.lock();
      return live && live == self->call_;
    };
    if (!applies()) return;
    // A handler set earlier still runs first, and its exceptions are dropped. It may end the call
    // or destroy the service, which is why the check is repeated after it.
    if (previous) {
      try {
        previous(state);
      } catch (...) {
      }
    }
    if (!applies()) return;
    self->handleCallState(state);
  });
}

// The live states only move the stage; done, dropped and error go through end(), which also
// releases the call. An unlisted provider state changes nothing.
void OrvoVoiceService::handleCallState(OrvoProviderCallState state) {
  switch (state) {
    case OrvoProviderCallState::connecting: copy({.stage = OrvoCallStage::connecting}); break;
    case OrvoProviderCallState::ringing: copy({.stage = OrvoCallStage::ringing}); break;
    case OrvoProviderCallState::active: copy({.stage = OrvoCallStage::active}); break;
    case OrvoProviderCallState::held: copy({.stage = OrvoCallStage::held}); break;
    case OrvoProviderCallState::reconnecting: copy({.stage = OrvoCallStage::reconnecting}); break;
    case OrvoProviderCallState::done: end(OrvoCallStage::ended); break;
    case OrvoProviderCallState::dropped:
    case OrvoProviderCallState::error: end(OrvoCallStage::failed, voiceText(kConnectionLost)); break;
    case OrvoProviderCallState::other: break;
  }
}

// Returns normally only when the audio is confirmed or no preparation was supplied. Otherwise it
// throws, so the awaiting placeCall() or answer() stops before it reaches the provider.
QCoro::Task<void> OrvoVoiceService::prepareAudio() {
  const quint64 generation = audioGeneration_;
  const QPointer<OrvoVoiceService> self(this);
  bool prepared = true;
  if (prepareCallAudio_) {
    try {
      const OrvoCompletion<void> preparing = orvoShareTask(prepareCallAudio_());
      // Settling in time is not enough, since the preparation may have settled with a failure;
      // both conditions must hold.
      prepared = co_await orvoWithin(clock_, kPrepareAudioMicros, preparing) && !preparing.hasFailed();
    } catch (...) {
      prepared = false;
    }
  }
  if (prepared) co_return;
  // The snapshot is ended only if it still belongs to this attempt; the exception is thrown in
  // either case.
  if (self && self->stillCurrent(generation) && self->current_.isBusy()) {
    self->end(OrvoCallStage::failed, voiceText(kPrivateAudio));
  }
  throw OrvoPhoneFailure(voiceText(kPrivateAudio));
}

// The number is passed to the provider as given; normalizeUsCallNumber() is not applied here.
QCoro::Task<void> OrvoVoiceService::placeCall(QString number) {
  if (current_.isBusy()) throw OrvoPhoneFailure(voiceText(kFinishCurrent));
  const QPointer<OrvoVoiceService> self(this);
  co_await registerClient(false);
  if (!self || disposed_) co_return;
  // Checked again because an invitation may have arrived during the registration.
  if (current_.isBusy()) throw OrvoPhoneFailure(voiceText(kFinishCurrent));
  if (!ready_ || !token_) throw OrvoPhoneFailure(voiceText(kNotReady));
  OrvoCallSnapshot connecting = snapshotAt(OrvoCallStage::connecting);
  connecting.peer = number;
  // Published before the audio is prepared, so that the user can hang up meanwhile and a second
  // call is refused.
  emitSnapshot(connecting);
  const quint64 generation = audioGeneration_;
  co_await prepareAudio();
  // The user may have ended the attempt while the audio was prepared.
  if (!self || !stillCurrent(generation) || !current_.isBusy() || !token_) co_return;
  std::shared_ptr<OrvoProviderCall> call;
  try {
    call = client_->newInvite(
        OrvoCallInvite{voiceText(kCallerName), token_->phoneNumber, number, freshClientState()});
  } catch (...) {
  }
  // An exception and a null call are treated alike. The attempt is ended only if still current, as
  // the client may have reported an interruption from within newInvite().
  if (!call) {
    if (stillCurrent(generation) && current_.isBusy()) end(OrvoCallStage::failed, voiceText(kCouldNotStart));
    throw OrvoPhoneFailure(voiceText(kCouldNotStart));
  }
  // The call is stored before it is observed, because the observer accepts states only from the
  // call held in call_.
  call_ = call;
  observeCall(call);
  copy({.callId = call->callId().value_or(QString())});
}

QCoro::Task<void> OrvoVoiceService::answer() {
  if (disposed_ || current_.stage != OrvoCallStage::incoming || !pendingInvitation_ || !token_) co_return;
  const quint64 generation = audioGeneration_;
  // Leaving the incoming stage makes a second answer() or a late decline() return without effect.
  copy({.stage = OrvoCallStage::connecting});
  const QPointer<OrvoVoiceService> self(this);
  co_await prepareAudio();
  // The caller may have given up during the preparation, which clears the invitation; there is
  // then nothing left to accept.
  if (!self || !stillCurrent(generation) || !current_.isBusy() || !pendingInvitation_ || !token_) co_return;
  std::shared_ptr<OrvoProviderCall> call;
  try {
    call = client_->acceptCall(*pendingInvitation_, OrvoCallAnswer{voiceText(kCallerName), token_->phoneNumber,
                                                                   freshClientState(), true});
  } catch (...) {
  }
  if (!call) {
    if (stillCurrent(generation) && current_.isBusy()) end(OrvoCallStage::failed, voiceText(kCouldNotAnswer));
    throw OrvoPhoneFailure(voiceText(kCouldNotAnswer));
  }
  call_ = call;
  // From here the provider call stands for the conversation, so a goodbye is matched against its
  // id first.
  pendingInvitation_.reset();
  observeCall(call);
  copy({.stage = OrvoCallStage::connecting, .callId = call->callId().value_or(QString())});
}

void OrvoVoiceService::decline() {
  if (disposed_ || current_.stage != OrvoCallStage::incoming) return;
  // Without an id there is nothing the provider could reject, so the invitation is only ended
  // locally. A failed rejection does not keep it on the screen either.
  if (pendingInvitation_ && !pendingInvitation_->callId.isEmpty()) {
    try {
      client_->rejectCall(pendingInvitation_->callId);
    } catch (...) {
    }
  }
  end(OrvoCallStage::ended);
}

void OrvoVoiceService::hangUp() {
  if (disposed_ || !current_.isBusy()) return;
  // A local reference is kept because hanging up can report a state that makes end() release
  // call_. With no call yet, only the snapshot ends, and the waiting placeCall() or answer() then
  // returns.
  const std::shared_ptr<OrvoProviderCall> call = call_;
  if (call) {
    try {
      call->hangUp();
    } catch (...) {
    }
  }
  closeLocalCallMedia(call);
  end(OrvoCallStage::ended);
}

// Shuts the call's media down on this side whatever the provider does. Each step has its own try,
// so one that throws does not prevent the next.
void OrvoVoiceService::closeLocalCallMedia(const std::shared_ptr<OrvoProviderCall>& call) {
  if (!call) return;
  const quint64 generation = audioGeneration_;
  const std::shared_ptr<OrvoProviderCall> held = call;  // the steps below may drop the service's reference
  OrvoCallPeerConnection* connection = nullptr;
  try {
    connection = held->peerConnection();
  } catch (...) {
  }
  if (connection) {
    try {
      // Muted before the close, which may take time, so the microphone is not left open while it
      // runs.
      connection->muteLocalMicrophone();
    } catch (...) {
    }
    // The close runs on; only its late failure, while nothing newer happened, is reported.
    [](QPointer<OrvoVoiceService> self, std::shared_ptr<OrvoProviderCall> owner, OrvoCallPeerConnection* closing,
       quint64 began) -> QCoro::Task<void> {
      try {
        co_await closing->close();
      } catch (...) {
        if (self && self->stillCurrent(began)) {
          self->copy({.message = QStringLiteral("Call audio cleanup could not be confirmed.")});
        }
      }
      (void)owner;
    }(QPointer<OrvoVoiceService>(this), held, connection, generation);
  }
  try {
    held->stopAudio();
  } catch (...) {
  }
  try {
    // Comes last because it can run the observer, and through it end(), before this method
    // returns.
    held->setStateDone();
  } catch (...) {
  }
}

void OrvoVoiceService::toggleMute() {
  if (disposed_ || !call_ || !client_->isConnected()) return;
  if (current_.stage != OrvoCallStage::active && current_.stage != OrvoCallStage::held) return;
  const std::shared_ptr<OrvoProviderCall> call = call_;
  try {
    call->toggleMute();
  } catch (...) {
    copy({.message = QStringLiteral("The microphone mute state could not be changed. Please try again.")});
    return;
  }
  // The provider gives no new mute value here, so the flag is flipped once its toggle returns
  // without throwing. The comparison skips the change if the toggle itself ended or replaced the
  // call.
  if (!disposed_ && call_ == call && current_.isBusy()) copy({.muted = !current_.muted});
}

QCoro::Task<void> OrvoVoiceService::toggleSpeaker() {
  // A second request while a switch is under way is dropped, so two route changes never overlap.
  if (disposed_ || !current_.isBusy() || speakerChangeRunning_) co_return;
  speakerChangeRunning_ = true;
  const QPointer<OrvoVoiceService> self(this);
  // Clears the running mark on each way out, including the early returns, and through a QPointer
  // because the service may be destroyed during the wait.
  struct ClearMark {
    QPointer<OrvoVoiceService> self;
    ~ClearMark() {
      if (self) self->speakerChangeRunning_ = false;
    }
  } clearMark{self};
  const quint64 generation = audioGeneration_;
  const bool target = !current_.speaker;
  const std::shared_ptr<OrvoProviderCall> call = call_;
  if (!call) co_return;  // an invitation not answered yet has no route to switch
  bool switched = true;
  try {
    co_await call->enableSpeaker(target);
  } catch (...) {
    switched = false;
  }
  if (!self || !self->stillCurrent(generation) || !self->current_.isBusy()) co_return;
  if (switched) {
    // The shown route changes only after the provider has confirmed it; a failure keeps the old
    // value and adds a notice.
    self->copy({.speaker = target});
  } else {
    self->copy({.message = QStringLiteral("Call audio route could not be confirmed. Please try again.")});
  }
}

void OrvoVoiceService::sendDtmf(const QString& key) {
  static const QRegularExpression keypad(QRegularExpression::anchoredPattern(QStringLiteral("[0-9*#]")));
  // The key is checked before the call, so "12" or "A" is refused as a bad key even when no call
  // exists. One key is sent at a time.
  if (!keypad.match(key).hasMatch()) throw OrvoPhoneFailure(QStringLiteral("Choose one telephone keypad key."));
  if (!disposed_ && current_.stage == OrvoCallStage::active && call_) {
    if (!client_->isConnected()) {
      throw OrvoStateError(QStringLiteral("The call connection is reconnecting. Try the keypad again when connected."));
    }
    const std::optional<QString> id = call_->callId();
    // The call's id must match the published one, so a tone goes only to the call the user sees.
    if (!id || id->isEmpty() || *id != current_.callId) {
      throw OrvoStateError(QStringLiteral("The current call is not ready for keypad tones."));
    }
    call_->sendDtmf(key);
    return;
  }
  throw OrvoStateError(QStringLiteral("Keypad tones require a connected, unheld call."));
}

void OrvoVoiceService::dispose() {
  if (disposed_) return;
  // Set before the cleanup, so states reported while the call closes publish nothing: end() and
  // emitSnapshot() both return early.
  disposed_ = true;
  closeLocalCallMedia(call_);
  ready_ = false;
  token_.reset();
  call_.reset();
  pendingInvitation_.reset();
  // Completed rather than failed, so a registration still waiting returns without an error.
  if (readyWaiter_ && !readyWaiter_->isDone()) readyWaiter_->complete();
  restoreAudio();
  try {
    client_->disconnect();
  } catch (...) {
  }
  streamClosed_ = true;
}
