// A signed-in account on the fake backend with the persona chat's cloud functions installed: what
// the history, the recorder and the chat pane tests stand on.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_fake_conversation_functions.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

struct ChatCloudRig {
  OrvoFakeClock backendClock;
  FakeFirebaseBackend backend{backendClock};
  ConversationFunctions functions{backend};
  std::unique_ptr<OrvoAuthController> auth;

  ChatCloudRig() {
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &backendClock;
    auth = OrvoAuthController::signedOut(std::move(d));
  }

  static QString email(const QString& username) {
    return username + u'@' + QLatin1String(FakeFirebaseBackend::kDomain);
  }
  // Makes the account on first use and signs in as it; answers its uid.
  QString signIn(const QString& username, const QString& displayName = {}) {
    const QString password = QStringLiteral("secret-") + username;
    if (!backend.accountByEmail(email(username))) backend.addAccount(email(username), password, displayName);
    const bool signedIn = ::orvo::test::waitFor(auth->signIn(username, password));
    EXPECT_TRUE(signedIn) << username.toStdString();
    return auth->uid().value_or(QString());
  }

  // The adapter's callers bound to the controller, as the pane binds them.
  auto call() {
    OrvoAuthController* controller = auth.get();
    return [controller](QString name, OrvoJson data) { return controller->callAuthenticated(std::move(name), std::move(data)); };
  }
  auto callForUid() {
    OrvoAuthController* controller = auth.get();
    return [controller](QString uid, QString name, OrvoJson data) {
      return controller->callAuthenticatedForUid(std::move(uid), std::move(name), std::move(data));
    };
  }
};

}  // namespace orvo::test
