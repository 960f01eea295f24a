// Signed-in accounts over loopback TLS with the social functions behind them, and collaboration
// services bound to them the way the home shell binds them (calls for the uid captured at connect).
// Header-only: test programs that use it link orvo_social and orvo_test_cloud.
#pragma once

#include <QtCore/QStringList>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_social_backend.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

class SocialSession {
 public:
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  FakeSocialBackend social{backend};
  TestServer server;
  std::unique_ptr<OrvoAuthController> auth;
  QString alice, bob;          // uids of the accounts "alice" and "bob"
  QStringList opened;          // chat ids the open-conversation function was asked for
  inline static const QString password = QStringLiteral("correct horse");

  // Signed in as alice.
  SocialSession() {
    backend.serveOn(server);
    alice = backend.addAccount(email("alice"), password, QStringLiteral("Alice")).uid;
    bob = backend.addAccount(email("bob"), password, QStringLiteral("Bob")).uid;
    auth = signedIn("alice");
  }

  static QString email(const char* username) {
    return QLatin1String(username) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain);
  }
  // Another sign-in is an account switch.
  void signIn(const char* username) {
    EXPECT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(username), password)));
  }
  // Another account signed in at the same time, with a controller of its own.
  std::unique_ptr<OrvoAuthController> signedIn(const char* username) {
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(server);
    d.config.transferTimeout = std::chrono::milliseconds(5000);
    d.clock = &clock;
    std::unique_ptr<OrvoAuthController> other = OrvoAuthController::signedOut(std::move(d));
    EXPECT_TRUE(orvo::test::waitFor(other->signIn(QString::fromLatin1(username), password)));
    return other;
  }
  std::unique_ptr<OrvoSocialCollaboration> connect() { return connect(*auth); }
  std::unique_ptr<OrvoSocialCollaboration> connect(OrvoAuthController& account) {
    OrvoAuthController* controller = &account;
    const QString uid = controller->uid().value_or(QString());
    return std::make_unique<OrvoSocialCollaboration>(
        [controller, uid](QString name, nlohmann::ordered_json data) {
          return controller->callAuthenticatedForUid(uid, name, std::move(data));
        },
        [this](QWidget*, QString chatId) -> QCoro::Task<void> {
          opened << chatId;
          co_return;
        },
        [controller]() { return controller->uid(); });
  }
  int count(const char* operation) const { return social.operations.count(QString::fromLatin1(operation)); }
};

}  // namespace orvo::test
