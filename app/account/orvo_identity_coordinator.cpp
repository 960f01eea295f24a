/*
 * Turns a saved session, a sign-in or a registration into a checked session and writes it to the
 * store. The flows get tokens and identity from the auth client, then hand the session to write(),
 * which runs store writes one after another in the order they were asked for. The caller's guard
 * is asked right before a write, so an outdated result does not overwrite a newer one. A write
 * that fails also fails the flow that asked for it.
 */
#include "app/account/orvo_identity_coordinator.h"

#include <QtCore/QPromise>

#include <qcoro/qcorofuture.h>

#include "app/account/firebase_auth_rest_client.h"
#include "app/account/firebase_session_store.h"
#include "app/account/orvo_username.h"
#include "app/common/orvo_clock.h"

OrvoIdentityCoordinator::OrvoIdentityCoordinator(std::shared_ptr<FirebaseAuthRestClient> client,
                                                 std::shared_ptr<FirebaseSessionStore> store, OrvoClock& clock)
    : client_(std::move(client)), store_(std::move(store)), clock_(clock) {}

OrvoIdentityCoordinator::~OrvoIdentityCoordinator() = default;

const QString& OrvoIdentityCoordinator::accountDomain() const { return client_->config().accountEmailDomain; }

// Save needs a session, while Clear ignores it. A write skipped by its guard ends normally,
// without an exception.
QCoro::Task<void> OrvoIdentityCoordinator::write(Write kind, std::optional<FirebaseSession> session,
                                                 StillCurrent stillCurrent) {
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  // Swapped before the first suspension, so the order of calls is the order of writes. Each write
  // waits for the one it replaced: of A, B and C, C waits for B and B for A.
  std::optional<QFuture<void>> previous = std::exchange(lastWrite_, done->future());
  // From here on only copies: the coordinator may be gone when the earlier write ends.
  const std::shared_ptr<FirebaseSessionStore> store = store_;
  if (previous && !previous->isFinished()) co_await *previous;
  std::exception_ptr failure;
  // Asked after the wait, since a newer session may have been claimed meanwhile. An empty guard
  // means the write always goes ahead.
  if (!stillCurrent || stillCurrent()) {
    try {
      if (kind == Write::Save) {
        co_await store->save(*session);
      } else {
        co_await store->clear();
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The future ends normally even after a failure, so the next write proceeds; the exception goes
  // to this call's own caller.
  done->finish();
  if (failure) std::rethrow_exception(failure);
}

// The claim is made only here, once a session has been obtained, so a sign-in that was refused
// does not invalidate a running restore.
QCoro::Task<void> OrvoIdentityCoordinator::saveClaimed(FirebaseSession session, const Claim& claim) {
  // The task is made first: GCC 12 can destroy a temporary inside a co_await expression twice.
  auto saving = write(Write::Save, std::move(session), claim ? claim() : StillCurrent());
  co_await std::move(saving);
}

QCoro::Task<std::optional<OrvoIdentityResult>> OrvoIdentityCoordinator::restore(StillCurrent stillCurrent) {
  std::optional<FirebaseSession> saved = co_await store_->load();
  if (!saved) co_return std::nullopt;
  FirebaseSession session = *saved;
  if (!session.isUsableAt(clock_.nowMicros())) session = co_await client_->refresh(session);
  const FirebaseIdentity identity = co_await client_->lookup(session.idToken);
  // Compared with the uid as it was saved, not with the refreshed session. On a mismatch the
  // stored session is removed before the error is thrown.
  if (identity.uid != saved->identity.uid) {
    auto clearing = write(Write::Clear, std::nullopt, stillCurrent);
    co_await std::move(clearing);
    throw OrvoStateError(QStringLiteral("Restored Firebase identity did not match the securely stored UID."));
  }
  // Takes the identity from the lookup, and the tokens and expiry from the session in hand, which
  // are new ones after a refresh.
  FirebaseSession restored{identity, session.idToken, session.refreshToken, session.expiresAtMicros};
  auto saving = write(Write::Save, restored, stillCurrent);
  co_await std::move(saving);
  // Returned even if the guard skipped the write; the controller checks its generation again
  // before using it.
  co_return OrvoIdentityResult{restored};
}

QCoro::Task<OrvoIdentityResult> OrvoIdentityCoordinator::signIn(QString email, QString password, Claim claim) {
  FirebaseSession session = co_await client_->signInWithEmailAndPassword(email, password);
  if (!session.identity.displayName) {
    // The reply may leave the name out; the account's record has it, as a restore reads it.
    try {
      const FirebaseIdentity identity = co_await client_->lookup(session.idToken);
      // The record is taken only if it belongs to the same uid.
      if (identity.uid == session.identity.uid) session.identity = identity;
    } catch (const OrvoError&) {
      // The session stands without the name.
    }
  }
  auto saving = saveClaimed(session, claim);
  co_await std::move(saving);
  co_return OrvoIdentityResult{session};
}

QCoro::Task<OrvoIdentityResult> OrvoIdentityCoordinator::signInWithUsername(QString password, QString username,
                                                                            Claim claim) {
  const QString email = OrvoUsername::firebaseEmail(username, accountDomain());
  co_return co_await signIn(email, password, std::move(claim));
}

QCoro::Task<OrvoIdentityResult> OrvoIdentityCoordinator::registerWithUsername(QString name, QString password,
                                                                              QString username, Claim claim) {
  const QString email = OrvoUsername::firebaseEmail(username, accountDomain());
  std::optional<FirebaseSession> session;
  std::optional<OrvoFormatError> signUpFormatError;
  try {
    session = co_await client_->registerWithEmailAndPassword(email, password);
  } catch (const OrvoFormatError& error) {
    // The account may exist although the reply was incomplete: a sign-in completes it.
    signUpFormatError = error;
  }
  // Only a format error leads here, as other failures have already left. If the sign-in fails too,
  // the sign-up's error is the one reported.
  if (!session) {
    try {
      session = co_await client_->signInWithEmailAndPassword(email, password);
    } catch (...) {
    }
    if (!session) throw *signUpFormatError;
  }
  try {
    session = co_await client_->updateDisplayName(name, *session);
  } catch (const OrvoFormatError&) {
    // The name did not come back in a usable reply; the sign-up session stays valid.
  }
  auto saving = saveClaimed(*session, claim);
  co_await std::move(saving);
  co_return OrvoIdentityResult{*session};
}
