// The giving session of one account: its giving state with the encrypted history and its
// gift-card provider client, shared by every giving page opened for that account during the run.
// It restores the stored grant, checks that a grant is usable, hands out provider access tokens,
// follows sign-out and account switches, and forgets the grant on request.
//
// Sessions are kept per account controller (held weakly: a destroyed controller takes its
// sessions with it) and uid, and are never closed otherwise. Errors of its own are state errors
// "Sign in to connect", "Connect your account" and "Personal account authorization unavailable";
// everything else passes through from the giving state, the vault and the client. UI thread only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"
#include "app/account/orvo_auth_controller.h"
#include "app/giving/bitrefill_client.h"

class OrvoAuthController;
class OrvoClock;
class SoravelGiving;
class SoravelVault;

// What a session is made with; tests aim the client at the loopback provider and set the clock.
struct SoravelSessionOptions {
  BitrefillClientOptions client;
  OrvoClock* clock = nullptr;  // the giving state's watchers; null: the system clock
};

class SoravelAccountSession : public QObject {
  Q_OBJECT
 public:
  // The session of (controller, uid), made on first use with these options. Fails as the vault
  // does ("Local storage unavailable") when there is no usable home; nothing is registered then.
  static std::shared_ptr<SoravelAccountSession> forOwner(OrvoAuthController* controller, const QString& uid,
                                                         const SoravelSessionOptions& options = {});
  // How many controllers the registry holds (a destroyed one is dropped).
  static int registeredControllers();

  SoravelAccountSession(OrvoAuthController* controller, QString owner, std::shared_ptr<SoravelVault> vault,
                        const SoravelSessionOptions& options);
  ~SoravelAccountSession() override;

  OrvoAuthController* controller() const { return controller_; }
  const QString& owner() const { return owner_; }
  SoravelGiving& giving() const { return *giving_; }
  BitrefillClient& client() const { return *client_; }

  bool owned() const;
  bool verified() const;

  // Restores the history and the grant once; callers while one runs share it; after a failure
  // the next call tries again.
  QCoro::Task<void> load();
  // Checks the client's grant against the provider's tools.
  QCoro::Task<void> validate();
  // A current provider access token.
  QCoro::Task<QString> token();
  // Revokes and erases the grant.
  QCoro::Task<void> forget();

 Q_SIGNALS:
  // A gift of the history became "fulfilled" (a hook for a notice; nothing else happens).
  void giftFulfilled(const QString& giftId);

 private:
  QCoro::Task<void> loadOnce();
  void identity();
  void giftChanged();

  QPointer<OrvoAuthController> controller_;
  QString owner_;
  std::unique_ptr<SoravelGiving> giving_;
  std::unique_ptr<BitrefillClient> client_;
  std::optional<OrvoCompletion<void>> loading_;
  bool grantVerified_ = false;
  std::optional<QHash<QString, QString>> giftStatuses_;
};
