// Signed-in accounts over loopback TLS with the social functions behind them, and collaboration
// services bound to them the way the home shell binds them (calls for the uid captured at connect).
// Header-only: test programs that use it link orvo_social and orvo_test_cloud.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QStringList>
#include <QtCore/QThread>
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
  // Calls under way through the services connect() made.
  std::shared_ptr<int> inFlight = std::make_shared<int>(0);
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
    // Generous: a loaded machine can stall the loop that serves and reads these loopback calls
    // for seconds, and no test here is about the time-out.
    d.config.transferTimeout = std::chrono::milliseconds(30000);
    d.clock = &clock;
    std::unique_ptr<OrvoAuthController> other = OrvoAuthController::signedOut(std::move(d));
    EXPECT_TRUE(orvo::test::waitFor(other->signIn(QString::fromLatin1(username), password)));
    return other;
  }
  std::unique_ptr<OrvoSocialCollaboration> connect() { return connect(*auth); }
  std::unique_ptr<OrvoSocialCollaboration> connect(OrvoAuthController& account) {
    OrvoAuthController* controller = &account;
    const QString uid = controller->uid().value_or(QString());
    std::shared_ptr<int> calls = inFlight;
    return std::make_unique<OrvoSocialCollaboration>(
        [controller, uid, calls](QString name, nlohmann::ordered_json data) {
          return counted(calls, controller->callAuthenticatedForUid(uid, name, std::move(data)));
        },
        [this](QWidget*, QString chatId) -> QCoro::Task<void> {
          opened << chatId;
          co_return;
        },
        [controller]() { return controller->uid(); });
  }
  // True once no call is under way and none starts over a few turns of the event loop, where a
  // reply's follow-ups (seen marks, refreshes) begin. Fixtures end with it, so no request outlives
  // the service, the controller or the server it uses.
  bool quiet(int timeoutMs = 20000) const {
    const QDeadlineTimer deadline(timeoutMs);
    for (int calm = 0; calm < 5;) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      calm = *inFlight == 0 ? calm + 1 : 0;
      QThread::msleep(2);
    }
    return true;
  }
  int count(const char* operation) const { return social.operations.count(QString::fromLatin1(operation)); }

 private:
  // Its arguments are its own: the service holding the calling function may go while it waits.
  static QCoro::Task<nlohmann::ordered_json> counted(std::shared_ptr<int> calls,
                                                     QCoro::Task<nlohmann::ordered_json> call) {
    struct Ended {
      std::shared_ptr<int> calls;
      ~Ended() { --*calls; }
    };
    ++*calls;
    const Ended ended{calls};
    nlohmann::ordered_json result = co_await std::move(call);
    co_return result;
  }
};

}  // namespace orvo::test
