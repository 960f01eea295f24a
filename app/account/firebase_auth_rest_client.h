// The client of the identity service (sign-in, sign-up, lookup, profile update) and of its
// token service (refresh).
#pragma once

#include <QtCore/QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/account/firebase_project_config.h"
#include "app/account/firebase_session.h"

class FirebaseHttpTransport;
class OrvoClock;

class FirebaseAuthRestClient {
 public:
  // Validates the configuration (without the app id).
  FirebaseAuthRestClient(FirebaseProjectConfig config, std::shared_ptr<FirebaseHttpTransport> http,
                         OrvoClock& clock);
  ~FirebaseAuthRestClient();

  const FirebaseProjectConfig& config() const { return config_; }

  QCoro::Task<FirebaseSession> signInWithEmailAndPassword(QString email, QString password);
  QCoro::Task<FirebaseSession> registerWithEmailAndPassword(QString email, QString password);
  QCoro::Task<FirebaseIdentity> lookup(QString idToken);
  QCoro::Task<FirebaseSession> updateDisplayName(QString displayName, FirebaseSession session);
  QCoro::Task<FirebaseSession> refresh(FirebaseSession session);

 private:
  QCoro::Task<FirebaseSession> passwordRequest(QString operation, QString email, QString password);

  FirebaseProjectConfig config_;
  std::shared_ptr<FirebaseHttpTransport> http_;
  OrvoClock& clock_;
};
