// Giving against the fake backend and the loopback provider, on a fake clock, in a temporary HOME:
// an account controller signed in as "ann" (another account, "bob", to switch to), the backend's
// gift functions, the outcome of a task as one comparable line, and the history read back through a
// vault of its own.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QString>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/giving/soravel_account_session.h"
#include "app/giving/soravel_vault.h"
#include "tests/giving/provider_test_kit.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_soravel_functions.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace giving_test {

using Json = nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::GiftCardProviderServer;
using orvo::test::SoravelGiftFunctions;
using orvo::test::TempHome;
using orvo::test::TestGate;
using provider_test::describe;
using provider_test::outcomeOf;
using provider_test::Running;
using provider_test::start;

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// A gift record as the history keeps it.
inline Json giftRecord(const char* id, const char* status, qint64 rings = 0) {
  return Json{{"giftId", id},           {"countryCode", "KE"},     {"productId", "card-1"},
              {"denomination", "10"},   {"currency", "USD"},       {"recipientEmail", "custodian@giving.test"},
              {"createdAt", "2026-01-01T00:00:00.000Z"}, {"status", status}, {"ringsEarned", rings}};
}

// The invoice request as the page builds it.
inline Json invoiceRequest(const char* id) {
  return Json{{"giftId", id},
              {"countryCode", "KE"},
              {"productId", "card-1"},
              {"denomination", "25"},
              {"currency", "USD"},
              {"recipientEmail", "custodian@giving.test"},
              {"paymentMethod", "fiat_card"},
              {"approvedDetailsDigest", std::string(64, 'a')},
              {"billingAddress", {{"country", "US"}, {"city", "Austin"}, {"postal_code", "78701"}, {"address_line1", "1 Main St"}}}};
}

class GivingTest : public ::testing::Test {
 public:
  TempHome home;
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  SoravelGiftFunctions gifts{backend};
  GiftCardProviderServer provider;
  std::unique_ptr<OrvoAuthController> auth;
  const QString password = QStringLiteral("correct horse battery");
  QString ann;
  QString bob;

  void SetUp() override {
    ann = backend.addAccount(QStringLiteral("ann@") + QLatin1String(FakeFirebaseBackend::kDomain), password).uid;
    bob = backend.addAccount(QStringLiteral("bob@") + QLatin1String(FakeFirebaseBackend::kDomain), password).uid;
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    signIn("ann");
  }

  void signIn(const char* name) {
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), password)));
  }

  SoravelSessionOptions sessionOptions() {
    SoravelSessionOptions options;
    options.client.apiHost = QStringLiteral("127.0.0.1");
    options.client.port = provider.port();
    options.client.network.ssl = provider.clientSslConfiguration();
    options.client.clock = &clock;
    options.clock = &clock;
    return options;
  }

  QString vaultDirectory() const { return home.path(QStringLiteral(".local/share/orvo/soravel")); }

  // The owner's document as it is on disk, read by a vault of its own (which checks that the
  // owner is signed in).
  std::optional<Json> stored(const QString& owner) {
    SoravelVault vault(vaultDirectory(), [owner]() { return std::optional<QString>(owner); });
    return orvo::test::waitFor(vault.read(owner));
  }
  void store(const QString& owner, const Json& document) {
    SoravelVault vault(vaultDirectory(), [owner]() { return std::optional<QString>(owner); });
    orvo::test::waitFor(vault.write(owner, document));
  }
  // The statuses of the stored gifts, joined by ",".
  std::string storedStatuses(const QString& owner) {
    const std::optional<Json> document = stored(owner);
    std::string out;
    if (!document) return "none";
    for (const Json& gift : (*document)["gifts"]) out += (out.empty() ? "" : ",") + gift.value("status", std::string("-"));
    return out;
  }
};

}  // namespace giving_test
