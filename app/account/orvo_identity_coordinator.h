// Joins the identity client and the session store into the steps the account controller needs.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/account/firebase_session.h"

class FirebaseAuthRestClient;
class FirebaseSessionStore;
class OrvoClock;

struct OrvoIdentityResult {
  FirebaseSession session;
};

// Every write to the store (save or clear) goes through one chain in call order. A write whose
// outcome is no longer current when its turn comes is not sent, so an older outcome never lands
// after a newer one.
class OrvoIdentityCoordinator {
 public:
  // Answers whether the outcome a write belongs to is still the current one.
  using StillCurrent = std::function<bool()>;
  // Called when an action has established a session, just before its write is queued; answers
  // the guard of that write.
  using Claim = std::function<StillCurrent()>;

  OrvoIdentityCoordinator(std::shared_ptr<FirebaseAuthRestClient> client, std::shared_ptr<FirebaseSessionStore> store,
                          OrvoClock& clock);
  ~OrvoIdentityCoordinator();

  FirebaseAuthRestClient& client() const { return *client_; }
  const QString& accountDomain() const;

  // The saved session, refreshed when needed and looked up again; nothing when none is saved.
  // A restore that is no longer current leaves the store as it is.
  QCoro::Task<std::optional<OrvoIdentityResult>> restore(StillCurrent stillCurrent = {});
  QCoro::Task<OrvoIdentityResult> signIn(QString email, QString password, Claim claim = {});
  QCoro::Task<OrvoIdentityResult> signInWithUsername(QString password, QString username, Claim claim = {});
  QCoro::Task<OrvoIdentityResult> registerWithUsername(QString name, QString password, QString username,
                                                       Claim claim = {});

 private:
  enum class Write { Save, Clear };
  QCoro::Task<void> write(Write kind, std::optional<FirebaseSession> session, StillCurrent stillCurrent);
  QCoro::Task<void> saveClaimed(FirebaseSession session, const Claim& claim);

  std::shared_ptr<FirebaseAuthRestClient> client_;
  std::shared_ptr<FirebaseSessionStore> store_;
  OrvoClock& clock_;
  std::optional<QFuture<void>> lastWrite_;
};
