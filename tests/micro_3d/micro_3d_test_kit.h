// What the Dovoz 3I tests share: the loopback Brain over HTTPS (its host and port injected as the
// expected ones), a fake clock, a signed-in uid the test can change and a client wired to them.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QString>
#include <memory>
#include <optional>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/micro_3d/micro_3d_client.h"
#include "tests/support/orvo_dovoz3i_brain.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace micro_3d_kit {

using Json = nlohmann::ordered_json;
using orvo::test::Dovoz3iBrain;
using orvo::test::waitUntil;

inline const QString kEnded = QStringLiteral("Dovoz 3I account changed or request ended.");

inline Dovoz3iScenario whiteBloodCell(double temperature = 37) {
  return Dovoz3iScenario(QStringLiteral("White blood cell"), QStringLiteral("Bloodstream"), temperature, 7.4, 40, false);
}

// The failure's sentence, or "ok".
template <typename T>
QString outcomeOf(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
    return QStringLiteral("ok");
  } catch (const OrvoError& error) {
    return error.message();
  }
}

struct BrainRig : ::testing::Test {
  OrvoFakeClock clock;
  Dovoz3iBrain brain;
  std::optional<QString> signedIn = QStringLiteral("uid-ada");
  QString token = QStringLiteral("token-ada");
  std::optional<OrvoCompletion<QString>> tokenGate;  // while set, the token waits for it
  int tokenAsks = 0;

  Dovoz3iConnection connection() {
    Dovoz3iConnection c;
    c.origin = brain.baseUrl();
    c.httpsHost = QStringLiteral("127.0.0.1");
    c.httpsPort = brain.port();
    c.network.ssl = brain.clientSslConfiguration();
    c.clock = &clock;
    return c;
  }

  std::unique_ptr<Dovoz3iClient> makeClient(const QString& uid = QStringLiteral("uid-ada")) {
    return std::make_unique<Dovoz3iClient>([this] { return signedIn; }, uid, tokenGetter(), connection());
  }

  Dovoz3iClient::TokenGetter tokenGetter() {
    return [this]() -> QCoro::Task<QString> {
      ++tokenAsks;
      if (tokenGate) {
        const OrvoCompletion<QString> gate = *tokenGate;
        auto waiting = gate.wait();
        QString value = co_await waiting;
        co_return value;
      }
      QString value = token;
      co_return value;
    };
  }
};

}  // namespace micro_3d_kit
