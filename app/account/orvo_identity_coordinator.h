// Joins the identity client and the session store into the steps the account controller needs.
#pragma once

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

class OrvoIdentityCoordinator {
 public:
  // Answers whether the step that asks may still change what is stored.
  using StillCurrent = std::function<bool()>;

  OrvoIdentityCoordinator(std::shared_ptr<FirebaseAuthRestClient> client, std::shared_ptr<FirebaseSessionStore> store,
                          OrvoClock& clock);
  ~OrvoIdentityCoordinator();

  FirebaseAuthRestClient& client() const { return *client_; }
  const QString& accountDomain() const;

  // The saved session, refreshed when needed and looked up again; nothing when none is saved.
  // A restore that is no longer current leaves the store as it is.
  QCoro::Task<std::optional<OrvoIdentityResult>> restore(StillCurrent stillCurrent = {});
  QCoro::Task<OrvoIdentityResult> signIn(QString email, QString password);
  QCoro::Task<OrvoIdentityResult> signInWithUsername(QString password, QString username);
  QCoro::Task<OrvoIdentityResult> registerWithUsername(QString name, QString password, QString username);

 private:
  std::shared_ptr<FirebaseAuthRestClient> client_;
  std::shared_ptr<FirebaseSessionStore> store_;
  OrvoClock& clock_;
};
