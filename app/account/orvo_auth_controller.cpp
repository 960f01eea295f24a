/*
 * Holds the signed-in session in memory and moves a status, a message and the changed signal along
 * with it. Account actions go through runAction(), which turns exceptions into sentences; restores
 * go through joinRestore(), which lets callers share one attempt. The two can overlap, so a
 * generation counter decides which result stands: an action raises it once it has a session to
 * store, and a restore begun under an older value drops its result. The restore and action
 * coroutines hold a QPointer, because the controller may be destroyed while they are suspended.
 */
#include "app/account/orvo_auth_controller.h"

#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <nlohmann/json.hpp>
#include <typeinfo>
#include <utility>

#include <qcoro/qcorofuture.h>

#include "app/account/firebase_auth_rest_client.h"
#include "app/account/firebase_callable_rest_client.h"
#include "app/account/firebase_http_transport.h"
#include "app/account/firebase_session_store.h"
#include "app/account/orvo_identity_coordinator.h"
#include "app/account/orvo_username.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "engine/method_channel.h"

using nlohmann::ordered_json;

namespace {

// The wait between a restore that failed on the network and the next one: 30 seconds, written in
// the microseconds that the clock's schedule() takes.
constexpr qint64 kRetryDelayMicros = 30LL * 1000 * 1000;
constexpr std::chrono::milliseconds kRecoveryConnectTimeout{15000};

// Thrown as an OrvoFormatError, whose text actionSentence() passes on unchanged, so an account
// action without a backend shows exactly this sentence.
const QString kNotAvailable = QStringLiteral("Firebase connection is not available yet.");

// Decides between retrying and giving up in restoreOnce(). The type of a stored exception can only
// be seen by rethrowing it, so the pointer must not be null.
bool isNetworkFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoNetworkError& error) {
    return error.isNetworkFailure();
  } catch (...) {
    return false;
  }
}

// The class name of a failure, for logs; never its text.
QString failureTypeName(const std::exception_ptr& failure) {
  // Handlers are tried from the top, so the specific types stand before std::exception, which
  // would otherwise take those derived from it and log the implementation's own typeid name, often
  // a mangled one.
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoError& error) {
    return error.typeName();
  } catch (const orvo::engine::PlatformError&) {
    return QStringLiteral("PlatformError");
  } catch (const orvo::engine::MissingHandlerError&) {
    return QStringLiteral("MissingHandlerError");
  } catch (const orvo::engine::NotImplementedError&) {
    return QStringLiteral("NotImplementedError");
  } catch (const std::exception& error) {
    return QString::fromLatin1(typeid(error).name());
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

// Picks the sentence that runAction() leaves in message_. Known sign-in codes get fixed sentences,
// callable and format errors bring their own text, and other types get a general one.
QString actionSentence(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FirebaseAuthRestException& error) {
    const QString& code = error.code();
    // One sentence covers the three codes, so the person is not told whether the username or the
    // password was wrong.
    if (code == QLatin1String("INVALID_LOGIN_CREDENTIALS") || code == QLatin1String("EMAIL_NOT_FOUND") ||
        code == QLatin1String("INVALID_PASSWORD")) {
      return QStringLiteral("The username or password is not correct.");
    }
    if (code == QLatin1String("EMAIL_EXISTS")) return QStringLiteral("That username already has a ORVO account.");
    if (code == QLatin1String("WEAK_PASSWORD")) return QStringLiteral("Use a password of at least 6 characters.");
    if (code == QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER")) {
      return QStringLiteral("Too many attempts. Please wait and try again.");
    }
    // A code without a sentence of its own ends here, and the raw code is not shown.
    return QStringLiteral("Firebase authentication could not complete.");
  } catch (const FirebaseCallableRestException& error) {
    return error.message();
  } catch (const OrvoFormatError& error) {
    return error.message();
  } catch (...) {
    return QStringLiteral("The secure Firebase connection could not complete.");
  }
}

}  // namespace

std::unique_ptr<OrvoAuthController> OrvoAuthController::create(orvo::engine::MessengerEnd& messenger) {
  Dependencies dependencies;
  dependencies.config = FirebaseProjectConfig::fromBuild();
  // This has to come before the other overload, which validates the configuration and throws when
  // a value is missing.
  if (dependencies.config.isUnset()) {
    orvoLog("Auth", QStringLiteral("no backend configured; running signed out."));
    return signedOut(std::move(dependencies));
  }
  dependencies.store = QuorrelSessionStore::create(messenger);
  return create(std::move(dependencies));
}

std::unique_ptr<OrvoAuthController> OrvoAuthController::create(Dependencies dependencies) {
  // A partly configured build says what is missing (and start-up fails) instead of quietly
  // running signed out. The sentence names a build value, never a secret.
  try {
    dependencies.config.validateComplete();
  } catch (const OrvoStateError& error) {
    orvoLog("Auth", error.message());
    throw;
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<OrvoAuthController> controller(
      new OrvoAuthController(std::move(dependencies), true, OrvoAuthStatus::restoring));
  // QCoro tasks start running when they are called, so the restore's first changed signal goes out
  // before create() returns. A caller that connects afterwards reads status() for the starting
  // state.
  controller->startStartupRestore();
  return controller;
}

std::unique_ptr<OrvoAuthController> OrvoAuthController::signedOut() {
  Dependencies dependencies;
  dependencies.config = FirebaseProjectConfig::fromBuild();
  return signedOut(std::move(dependencies));
}

std::unique_ptr<OrvoAuthController> OrvoAuthController::signedOut(Dependencies dependencies) {
  // Taken before the constructor call, because the order of its arguments is unspecified and the
  // configuration might already have been moved away.
  const bool connected = dependencies.config.isConnected();
  // Replaces a store the caller may have passed. With a connected configuration, account actions
  // still work, but their session lasts no longer than the run.
  dependencies.store = makeMemoryFirebaseSessionStore();
  return std::unique_ptr<OrvoAuthController>(
      new OrvoAuthController(std::move(dependencies), connected, OrvoAuthStatus::signedOut));
}

OrvoAuthController::OrvoAuthController(Dependencies dependencies, bool connected, OrvoAuthStatus status)
    : config_(std::move(dependencies.config)),
      clock_(dependencies.clock ? *dependencies.clock : OrvoClock::system()),
      http_(std::move(dependencies.http)),
      status_(status) {
  // Leaves coordinator_ and callable_ null together; the other methods test these pointers to find
  // out whether there is a backend.
  if (!connected) return;
  if (!http_) http_ = makeFirebaseNetworkTransport(config_);
  auto client = std::make_shared<FirebaseAuthRestClient>(config_, http_, clock_);
  coordinator_ = std::make_unique<OrvoIdentityCoordinator>(client, std::move(dependencies.store), clock_);
  // The client gets its tokens from requireIdToken(), so a cloud call may first have to wait for a
  // restore.
  callable_ = std::make_unique<FirebaseCallableRestClient>(
      config_, [this]() { return requireIdToken(); }, http_);
}

// The timers belong to the clock, which the controller only refers to, so the clock must still be
// alive here.
OrvoAuthController::~OrvoAuthController() {
  cancelRetry();
  if (startupPause_) clock_.cancel(*startupPause_);
}

std::optional<QString> OrvoAuthController::uid() const {
  if (!session_) return std::nullopt;
  return session_->identity.uid;
}

std::optional<QString> OrvoAuthController::username() const {
  if (!session_) return std::nullopt;
  return OrvoUsername::fromFirebaseEmail(session_->identity.email, config_.accountEmailDomain);
}

void OrvoAuthController::notify() { Q_EMIT changed(); }

// Hands out the held token while it is usable, else waits for one restore and checks again. After
// a network failure the old session is still held, but the second check stops its expired token
// from being returned.
QCoro::Task<QString> OrvoAuthController::requireIdToken() {
  if (!coordinator_) throw OrvoFormatError(kNotAvailable);
  if (!session_ || !session_->isUsableAt(clock_.nowMicros())) co_await restore();
  // A copy: QCoro moves from a non-const lvalue named in co_return.
  if (session_ && session_->isUsableAt(clock_.nowMicros())) co_return QString(session_->idToken);
  throw OrvoFormatError(kNotAvailable);
}

QCoro::Task<QString> OrvoAuthController::requireIdTokenForUid(QString uid) {
  if (!coordinator_) throw OrvoFormatError(kNotAvailable);
  const QString wanted = orvoTrim(uid);
  // uid() is an empty optional when no session is held, and that compares unequal to every string,
  // so a signed-out controller is refused here as well.
  if (wanted.isEmpty() || wanted != this->uid()) {
    throw OrvoStateError(QStringLiteral("The signed-in account changed before the request."));
  }
  QPointer<OrvoAuthController> self(this);
  QString token = co_await requireIdToken();
  // The wait may have included a restore or a sign-in to another account. Without this second
  // check, that account's token would be returned for the uid asked for.
  if (!self || wanted != this->uid()) {
    throw OrvoStateError(QStringLiteral("The signed-in account changed during the request."));
  }
  co_return token;
}

QCoro::Task<ordered_json> OrvoAuthController::callAuthenticated(QString functionName, ordered_json data) {
  if (!callable_) throw OrvoFormatError(kNotAvailable);
  co_return co_await callable_->call(std::move(functionName), std::move(data));
}

QCoro::Task<ordered_json> OrvoAuthController::callAuthenticatedForUid(QString uid, QString functionName,
                                                                      ordered_json data) {
  // Passes on the very token whose account was just checked. callable_ needs no test of its own:
  // it is built together with coordinator_, and a missing coordinator has already thrown.
  const QString token = co_await requireIdTokenForUid(std::move(uid));
  co_return co_await callable_->call(std::move(functionName), std::move(data), token);
}

QCoro::Task<void> OrvoAuthController::restore() { co_await joinRestore(); }

QCoro::Task<bool> OrvoAuthController::joinRestore() {
  // Without a backend there is nothing to wait for or repeat, which counts as settled.
  if (!coordinator_) co_return true;
  // Not awaited: the call runs at once up to its first suspension and by then has set
  // inFlightRestore_. If it never suspended, it has already cleared the member again and left its
  // answer in lastRestoreSettled_.
  if (!inFlightRestore_) runRestore();
  if (!inFlightRestore_) co_return std::as_const(lastRestoreSettled_);  // it finished without waiting
  // A copy, because runRestore() resets the member before it finishes the promise. Nothing after
  // the wait touches the controller, which may be gone.
  QFuture<bool> flight = *inFlightRestore_;
  co_await flight;
  co_return flight.result();
}

QCoro::Task<void> OrvoAuthController::runRestore() {
  QPromise<bool> promise;
  promise.start();
  inFlightRestore_ = promise.future();
  QPointer<OrvoAuthController> self(this);
  const bool settled = co_await restoreOnce();
  // The member is cleared before the promise finishes, so a caller woken by it who asks for
  // another restore starts a new one instead of joining this one.
  if (self) {
    inFlightRestore_.reset();
    lastRestoreSettled_ = settled;
  }
  // Done even when the controller is gone, because the callers waiting in joinRestore() read a
  // result from this future.
  promise.addResult(settled);
  promise.finish();
}

QCoro::Task<bool> OrvoAuthController::restoreOnce() {
  QPointer<OrvoAuthController> self(this);
  // This attempt takes the place of a waiting retry, which would otherwise start one more restore
  // later.
  cancelRetry();
  status_ = OrvoAuthStatus::restoring;
  notify();
  const uint64_t generation = generation_;
  // Used twice: the coordinator asks it just before it writes to the store, and this method asks
  // it before it changes session_ and status_.
  auto stillCurrent = [self, generation] { return self && self->generation_ == generation; };
  std::optional<OrvoIdentityResult> result;
  std::exception_ptr failure;
  try {
    result = co_await coordinator_->restore(stillCurrent);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return true;
  if (failure) {
    orvoLog("Auth", QStringLiteral("saved-session restore failed: ") + failureTypeName(failure));
  }
  // An account action established a session while this restore ran: it is newer and stands. A
  // failed action changes nothing here, so the restore's outcome and its retries still count.
  if (!stillCurrent()) co_return true;
  if (!failure) {
    // An empty result means that nothing was saved, which is a normal signed-out state and not an
    // error.
    session_ = result ? std::optional<FirebaseSession>(result->session) : std::nullopt;
    status_ = session_ ? OrvoAuthStatus::signedIn : OrvoAuthStatus::signedOut;
    message_.reset();
    notify();
    co_return true;
  }
  status_ = OrvoAuthStatus::error;
  // A network failure says nothing about the account, so a session already held stays and a retry
  // is set. Other failures drop the session and set no timer, though the false answer still lets
  // the start-up loop try again.
  if (isNetworkFailure(failure)) {
    message_ = QStringLiteral("Connecting to Firebase…");
    armRetry();
  } else {
    session_.reset();
    message_ = QStringLiteral("Your saved session could not be verified.");
  }
  notify();
  co_return false;
}

void OrvoAuthController::armRetry() {
  cancelRetry();
  QPointer<OrvoAuthController> self(this);
  retryTimer_ = clock_.schedule(kRetryDelayMicros, [self] {
    if (!self) return;
    // The timer has fired, so its id is dropped before restore(), whose cancelRetry() would
    // otherwise cancel a spent id.
    self->retryTimer_.reset();
    self->restore();
  });
}

void OrvoAuthController::cancelRetry() {
  if (!retryTimer_) return;
  clock_.cancel(*retryTimer_);
  retryTimer_.reset();
}

void OrvoAuthController::startStartupRestore() {
  // The flag stays set through the pauses between attempts, so a second call cannot start a
  // parallel loop. It is cleared when the loop ends, after which a new one may start.
  if (startupRestoreRunning_ || !coordinator_) return;
  startupRestoreRunning_ = true;
  runStartupAttempt(0);
}

// One attempt of the start-up loop. The pause before the next one is a clock timer rather than
// a sleeping coroutine, so a controller that goes away leaves nothing suspended behind.
QCoro::Task<void> OrvoAuthController::runStartupAttempt(int attempt) {
  QPointer<OrvoAuthController> self(this);
  // The restore's own outcome decides, not the status when this resumes: an account action
  // may have started in between.
  const bool settled = co_await joinRestore();
  if (!self) co_return;
  // Attempts count from 0, so there are at most four. If the last one fails on the network, the
  // 30-second retry set by restoreOnce() carries on from there.
  if (settled || attempt == 3) {
    startupRestoreRunning_ = false;
    co_return;
  }
  // The pause doubles: attempts 0, 1 and 2 are followed by 1, 2 and 4 seconds.
  startupPause_ = clock_.schedule((1LL << attempt) * 1000 * 1000, [self, attempt] {
    if (!self) return;
    self->startupPause_.reset();
    self->runStartupAttempt(attempt + 1);
  });
}

// Works in two stages: calling the claim raises the generation, and the guard it returns holds
// until the next claim. If a restore starts at 0 and a sign-in claims 1, the restore's guard
// fails, while the sign-in's holds until another action claims 2.
OrvoIdentityCoordinator::Claim OrvoAuthController::claimOutcome() {
  QPointer<OrvoAuthController> self(this);
  return [self]() -> OrvoIdentityCoordinator::StillCurrent {
    // With the controller gone the guard refuses, so the session is not written to the store.
    if (!self) return [] { return false; };
    // The action's session is newer than whatever a running restore finds.
    const uint64_t generation = ++self->generation_;
    return [self, generation] { return self && self->generation_ == generation; };
  };
}

// Runs one account action and answers whether it succeeded. The action is taken by value on
// purpose: its lambda is a coroutine that reads its captures from this object, which must live
// until the wait ends. A failure changes the status and message but leaves session_ alone.
QCoro::Task<bool> OrvoAuthController::runAction(std::function<QCoro::Task<void>()> action) {
  QPointer<OrvoAuthController> self(this);
  status_ = OrvoAuthStatus::busy;
  message_.reset();
  successNotice_.reset();
  notify();
  std::exception_ptr failure;
  try {
    if (!coordinator_) throw OrvoFormatError(kNotAvailable);
    co_await action();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return false;
  if (!failure) {
    status_ = OrvoAuthStatus::signedIn;
    message_ = std::exchange(successNotice_, std::nullopt);
    notify();
    co_return true;
  }
  status_ = OrvoAuthStatus::error;
  // Should building the sentence itself throw, listeners are still told that the status has left
  // busy.
  try {
    message_ = actionSentence(failure);
  } catch (...) {
    notify();
    throw;
  }
  notify();
  co_return false;
}

QCoro::Task<bool> OrvoAuthController::signIn(QString username, QString password) {
  return runAction([this, username, password]() -> QCoro::Task<void> {
    // Normalized inside the action, so an exception from it becomes a message like any other
    // failure.
    const QString normalized = OrvoUsername::normalize(username);
    QPointer<OrvoAuthController> self(this);
    const auto claim = claimOutcome();  // named: GCC 12 may destroy a temporary in co_await twice
    OrvoIdentityResult result = co_await coordinator_->signInWithUsername(password, normalized, claim);
    // Reached only after the store write has ended; if that write throws, the session is not taken
    // over and the sign-in fails.
    if (self) session_ = std::move(result.session);
  });
}

QCoro::Task<bool> OrvoAuthController::registerAccount(QString name, QString username, QString password,
                                                      QString firstPet, QString firstJob) {
  return runAction([this, name, username, password, firstPet, firstJob]() -> QCoro::Task<void> {
    const QString normalized = OrvoUsername::normalize(username);
    const QString trimmedName = orvoTrim(name);
    QPointer<OrvoAuthController> self(this);
    const auto claim = claimOutcome();
    OrvoIdentityResult result =
        co_await coordinator_->registerWithUsername(trimmedName, password, normalized, claim);
    if (!self) co_return;
    // Set before the cloud call below, which needs an ID token, and requireIdToken() takes it from
    // session_.
    session_ = std::move(result.session);
    ordered_json data = ordered_json::object();
    data["username"] = orvoJsonText(normalized);
    data["firstPet"] = orvoJsonText(orvoTrim(firstPet));
    data["firstJob"] = orvoJsonText(orvoTrim(firstJob));
    // The account exists and is signed in whatever happens now: a failed save leaves it working,
    // and the person is told that its recovery answers are not there.
    std::exception_ptr unsaved;
    try {
      co_await callable_->call(QStringLiteral("setOrvoRecoveryQuestions"), std::move(data));
    } catch (...) {
      unsaved = std::current_exception();
    }
    if (!self || !unsaved) co_return;
    orvoLog("Auth", QStringLiteral("recovery answers not saved: ") + failureTypeName(unsaved));
    successNotice_ = QStringLiteral("Your account works, but your recovery answers were not saved. ") + actionSentence(unsaved);
  });
}

QCoro::Task<bool> OrvoAuthController::recover(QString username, QString newPassword, QString firstPet,
                                              QString firstJob) {
  return runAction([this, username, newPassword, firstPet, firstJob]() -> QCoro::Task<void> {
    const QString normalized = OrvoUsername::normalize(username);
    ordered_json data = ordered_json::object();
    // Name and answers are prepared exactly as in registerAccount(), so stray spaces around an
    // answer make no difference. The password goes out as typed, because the sign-in below uses
    // the same text.
    data["username"] = orvoJsonText(normalized);
    data["firstPet"] = orvoJsonText(orvoTrim(firstPet));
    data["firstJob"] = orvoJsonText(orvoTrim(firstJob));
    data["newPassword"] = orvoJsonText(newPassword);
    QPointer<OrvoAuthController> self(this);
    // Recovery yields no session itself; it throws on failure, and only then does an ordinary
    // sign-in with the new password provide one.
    co_await recoveryCall(std::move(data));
    if (!self) co_return;
    const auto claim = claimOutcome();
    OrvoIdentityResult result = co_await coordinator_->signInWithUsername(newPassword, normalized, claim);
    if (self) session_ = std::move(result.session);
  });
}

// Uses post() without a token, since the person cannot sign in yet, and therefore reads the reply
// itself.
QCoro::Task<ordered_json> OrvoAuthController::recoveryCall(ordered_json data) {
  const FirebaseHttpReply reply =
      co_await callable_->post(QStringLiteral("recoverOrvoPassword"), std::move(data), std::nullopt, kRecoveryConnectTimeout);
  const QString fallback = QStringLiteral("Account recovery could not be verified.");
  const ordered_json value = orvoJsonParse(reply.body, fallback);
  // Success takes a 2xx status, an object as body and an error that is absent or null; a 200 reply
  // carrying an error still throws.
  if (reply.status >= 200 && reply.status <= 299 && value.is_object()) {
    auto error = value.find("error");
    if (error == value.end() || error->is_null()) {
      // A null result counts as absent: {"result":null,"data":{"a":1}} answers {"a":1}, and {}
      // answers a null value.
      if (auto result = value.find("result"); result != value.end() && !result->is_null()) co_return *result;
      if (auto plain = value.find("data"); plain != value.end()) co_return *plain;
      co_return ordered_json();
    }
  }
  // Prefers the reply's own error text to the fallback; actionSentence() shows it to the person
  // unchanged.
  throw FirebaseCallableRestException(QStringLiteral("recovery-failed"),
                                      firebaseReplyErrorText(value, "message").value_or(fallback), reply.status);
}
