#include "app/account/orvo_identity_coordinator.h"

#include "app/account/firebase_auth_rest_client.h"
#include "app/account/firebase_session_store.h"
#include "app/account/orvo_username.h"
#include "app/common/orvo_clock.h"

OrvoIdentityCoordinator::OrvoIdentityCoordinator(std::shared_ptr<FirebaseAuthRestClient> client,
                                                 std::shared_ptr<FirebaseSessionStore> store, OrvoClock& clock)
    : client_(std::move(client)), store_(std::move(store)), clock_(clock) {}

OrvoIdentityCoordinator::~OrvoIdentityCoordinator() = default;

const QString& OrvoIdentityCoordinator::accountDomain() const { return client_->config().accountEmailDomain; }

QCoro::Task<std::optional<OrvoIdentityResult>> OrvoIdentityCoordinator::restore(StillCurrent stillCurrent) {
  auto current = [&stillCurrent] { return !stillCurrent || stillCurrent(); };
  std::optional<FirebaseSession> saved = co_await store_->load();
  if (!saved) co_return std::nullopt;
  FirebaseSession session = *saved;
  if (!session.isUsableAt(clock_.nowMicros())) session = co_await client_->refresh(session);
  const FirebaseIdentity identity = co_await client_->lookup(session.idToken);
  if (identity.uid != saved->identity.uid) {
    if (current()) co_await store_->clear();
    throw OrvoStateError(QStringLiteral("Restored Firebase identity did not match the securely stored UID."));
  }
  FirebaseSession restored{identity, session.idToken, session.refreshToken, session.expiresAtMicros};
  if (current()) co_await store_->save(restored);
  co_return OrvoIdentityResult{restored};
}

QCoro::Task<OrvoIdentityResult> OrvoIdentityCoordinator::signIn(QString email, QString password) {
  FirebaseSession session = co_await client_->signInWithEmailAndPassword(email, password);
  co_await store_->save(session);
  co_return OrvoIdentityResult{session};
}

QCoro::Task<OrvoIdentityResult> OrvoIdentityCoordinator::signInWithUsername(QString password, QString username) {
  const QString email = OrvoUsername::firebaseEmail(username, accountDomain());
  co_return co_await signIn(email, password);
}

QCoro::Task<OrvoIdentityResult> OrvoIdentityCoordinator::registerWithUsername(QString name, QString password,
                                                                              QString username) {
  const QString email = OrvoUsername::firebaseEmail(username, accountDomain());
  std::optional<FirebaseSession> session;
  std::optional<OrvoFormatError> signUpFormatError;
  try {
    session = co_await client_->registerWithEmailAndPassword(email, password);
  } catch (const OrvoFormatError& error) {
    // The account may exist although the reply was incomplete: a sign-in completes it.
    signUpFormatError = error;
  }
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
  co_await store_->save(*session);
  co_return OrvoIdentityResult{*session};
}
