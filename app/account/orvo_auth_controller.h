// The one account controller: owns the signed-in session, restores it, runs the account actions
// and is the only way to get ID tokens and call cloud functions as the signed-in account.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/account/firebase_project_config.h"
#include "app/account/firebase_session.h"

class FirebaseCallableRestClient;
class FirebaseHttpTransport;
class FirebaseSessionStore;
class OrvoClock;
class OrvoIdentityCoordinator;

namespace orvo::engine {
class MessengerEnd;
}

enum class OrvoAuthStatus { restoring, signedOut, busy, signedIn, error };

class OrvoAuthController : public QObject {
  Q_OBJECT
 public:
  // What a controller is built from; tests inject a loopback configuration, transport and clock.
  struct Dependencies {
    FirebaseProjectConfig config;
    std::shared_ptr<FirebaseSessionStore> store;
    std::shared_ptr<FirebaseHttpTransport> http;  // null: the network transport of `config`
    OrvoClock* clock = nullptr;                   // null: the system clock
  };

  // The controller of a normal start: the build's configuration and the host's vault, with the
  // start-up restore running. A build without backend configuration gets signedOut() instead;
  // one with only part of it fails with a state error naming the first value missing.
  static std::unique_ptr<OrvoAuthController> create(orvo::engine::MessengerEnd& messenger);
  static std::unique_ptr<OrvoAuthController> create(Dependencies dependencies);
  // Signed out over a memory store, no restore started.
  static std::unique_ptr<OrvoAuthController> signedOut();
  static std::unique_ptr<OrvoAuthController> signedOut(Dependencies dependencies);
  ~OrvoAuthController() override;

  const FirebaseProjectConfig& config() const { return config_; }
  // False when the build has no backend: every token request and account action then fails.
  bool isConnected() const { return coordinator_ != nullptr; }
  OrvoAuthStatus status() const { return status_; }
  const std::optional<FirebaseSession>& session() const { return session_; }
  // The last failure or progress sentence; after a success, what the person still has to know
  // (a new account whose recovery answers were not saved), else nothing.
  const std::optional<QString>& message() const { return message_; }
  std::optional<QString> uid() const;
  std::optional<QString> username() const;
  bool retryPending() const { return retryTimer_.has_value(); }

  QCoro::Task<QString> requireIdToken();
  QCoro::Task<QString> requireIdTokenForUid(QString uid);
  QCoro::Task<nlohmann::ordered_json> callAuthenticated(QString functionName, nlohmann::ordered_json data);
  QCoro::Task<nlohmann::ordered_json> callAuthenticatedForUid(QString uid, QString functionName,
                                                              nlohmann::ordered_json data);

  // Single flight: concurrent callers share one restore. Never fails.
  QCoro::Task<void> restore();
  void startStartupRestore();

  QCoro::Task<bool> signIn(QString username, QString password);
  QCoro::Task<bool> registerAccount(QString name, QString username, QString password, QString firstPet,
                                    QString firstJob);
  QCoro::Task<bool> recover(QString username, QString newPassword, QString firstPet, QString firstJob);

 Q_SIGNALS:
  void changed();

 private:
  OrvoAuthController(Dependencies dependencies, bool connected, OrvoAuthStatus status);

  // Answers whether the restore settled the account (a session, none saved, or a newer action).
  QCoro::Task<bool> joinRestore();
  QCoro::Task<void> runRestore();
  QCoro::Task<bool> restoreOnce();
  QCoro::Task<void> runStartupAttempt(int attempt);
  QCoro::Task<bool> runAction(std::function<QCoro::Task<void>()> action);
  QCoro::Task<nlohmann::ordered_json> recoveryCall(nlohmann::ordered_json data);
  // Marks an action's new session as the newest outcome; answers the guard of its write.
  std::function<std::function<bool()>()> claimOutcome();
  void armRetry();
  void cancelRetry();
  void notify();

  FirebaseProjectConfig config_;
  OrvoClock& clock_;
  std::shared_ptr<FirebaseHttpTransport> http_;
  std::unique_ptr<OrvoIdentityCoordinator> coordinator_;
  std::unique_ptr<FirebaseCallableRestClient> callable_;
  std::optional<FirebaseSession> session_;
  OrvoAuthStatus status_;
  std::optional<QString> message_;
  // What a successful action still has to tell (an account made whose recovery answers were not
  // saved); it becomes the message once the action has ended.
  std::optional<QString> successNotice_;
  std::optional<quint64> retryTimer_;
  std::optional<quint64> startupPause_;
  std::optional<QFuture<bool>> inFlightRestore_;
  bool lastRestoreSettled_ = false;
  bool startupRestoreRunning_ = false;
  // Moves when an account action establishes a session; a restore that saw an older value leaves
  // things alone.
  uint64_t generation_ = 0;
};
