// The provider client against the loopback provider, on a fake clock: a signed-in account whose
// uid the test changes, a grant store that records every persisted grant (and can be held), and
// the outcome of a task as one comparable line.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_network.h"
#include "app/giving/bitrefill_client.h"
#include "tests/support/orvo_gift_card_provider_server.h"
#include "tests/support/orvo_wait.h"

namespace provider_test {

using Json = nlohmann::ordered_json;
using orvo::test::GiftCardProviderServer;
using orvo::test::TestFault;
using orvo::test::TestGate;
using orvo::test::TestResponse;

using orvo::test::waitUntil;

// "ok", or the failure as "<type>: <message or code>[ <status>]".
inline std::string describe(std::exception_ptr failure) {
  if (!failure) return "ok";
  try {
    // Rethrowing is how the type behind an exception_ptr is recovered. Handlers are tried in
    // order, so the types with their own wording stand before the OrvoError one, which prints
    // whatever typeName() gives.
    std::rethrow_exception(failure);
  } catch (const BitrefillProviderException& error) {
    std::string text = "BitrefillProviderException: " + error.code().toStdString();
    // The status is optional: a 500 reply reads "http_error 500", while "tool_error" stands alone.
    if (error.status()) text += " " + std::to_string(*error.status());
    return text;
  } catch (const OrvoNetworkError& error) {
    return std::string("OrvoNetworkError: ") +
           (error.kind() == OrvoNetworkError::Kind::Timeout ? "timeout" : "network");
  } catch (const OrvoError& error) {
    return (error.typeName() + QStringLiteral(": ") + error.message()).toStdString();
  } catch (const std::exception& error) {
    return std::string("std::exception: ") + error.what();
  }
}

// Blocks until the task ends and drops its value. A test that must act while the task waits uses
// start() instead.
template <typename T>
std::string outcomeOf(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
    return "ok";
  } catch (...) {
    return describe(std::current_exception());
  }
}

// A task run on its own, so the test can act while it waits.
template <typename T>
struct Running {
  // Shared, because runInto works on a copy of this struct: the coroutine and the test must see
  // the same two cells, and the cells must outlive whichever side goes first.
  std::shared_ptr<std::optional<std::string>> outcome = std::make_shared<std::optional<std::string>>();
  // Filled only on success, and before outcome, so once done() holds for an "ok" the value is
  // there.
  std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
  bool done() const { return outcome->has_value(); }
  // Waits for the end; the outcome line.
  std::string finish() const {
    // EXPECT, since a gtest ASSERT cannot stand in a function that returns a value. If the wait
    // gives up, the test fails here and the line reads "still running".
    EXPECT_TRUE(waitUntil([this] { return done(); }));
    return outcome->value_or("still running");
  }
};

// Both parameters are taken by value so that they live in the coroutine frame. start() returns
// while this may still be suspended, and references into it would dangle.
template <typename T>
QCoro::Task<void> runInto(QCoro::Task<T> task, Running<T> into) {
  try {
    T value = co_await std::move(task);
    *into.value = std::move(value);
    *into.outcome = "ok";
  } catch (...) {
    *into.outcome = describe(std::current_exception());
  }
}

template <typename T>
Running<T> start(QCoro::Task<T>&& task) {
  Running<T> running;
  // A QCoro::Task runs at once up to its first suspension, so a task that never waits is already
  // done when start() returns.
  runInto(std::move(task), running);
  return running;
}

class ProviderTest : public ::testing::Test {
 public:
  OrvoFakeClock clock;
  GiftCardProviderServer provider;
  QString uid = QStringLiteral("giver-1");
  // Initialized from uid, so it must stay declared after it.
  std::optional<QString> signedIn = uid;
  QList<BitrefillTokens> persisted;
  // While set, persisting waits for it.
  std::optional<OrvoCompletion<void>> holdPersist;
  // Counted before the hold and persisted after it, so a held grant shows as started but not yet
  // recorded.
  int persistStarted = 0;
  const QUrl redirect{QStringLiteral("http://127.0.0.1:49152/callback")};
  // Declared last and so destroyed first, while the clock and the provider it was given still
  // exist.
  std::unique_ptr<BitrefillClient> client;

  void SetUp() override { client = makeClient(); }

  BitrefillClientOptions options() {
    BitrefillClientOptions options;
    options.apiHost = QStringLiteral("127.0.0.1");
    options.port = provider.port();
    options.network.ssl = provider.clientSslConfiguration();
    options.clock = &clock;
    return options;
  }

  // Clients made here share the fixture's account and grant record. The account is read through
  // the callback, so changing signedIn takes effect without a new client.
  std::unique_ptr<BitrefillClient> makeClient(std::optional<BitrefillClientOptions> chosen = std::nullopt) {
    return std::make_unique<BitrefillClient>([this]() { return signedIn; },
                                             [this](BitrefillTokens tokens) -> QCoro::Task<void> {
                                               ++persistStarted;
                                               if (holdPersist) {
                                                 // Copied before waiting, so a test may replace or
                                                 // clear holdPersist while this grant still waits on
                                                 // the old one.
                                                 const OrvoCompletion<void> hold = *holdPersist;
                                                 co_await hold.wait();
                                               }
                                               persisted.append(tokens);
                                             },
                                             chosen ? *chosen : options());
  }

  BitrefillOAuthAttempt begin() { return orvo::test::waitFor(client->beginOAuth(redirect, uid)); }

  BitrefillTokens connect() {
    const BitrefillOAuthAttempt attempt = begin();
    return orvo::test::waitFor(client->completeOAuth(attempt, provider.approve(attempt.authorizationUri())));
  }

  // The query of a URL or form as ordered pairs.
  static std::vector<std::pair<QString, QString>> pairs(const QByteArray& encoded) {
    return GiftCardProviderServer::formFields(encoded);
  }
  static std::vector<QString> names(const std::vector<std::pair<QString, QString>>& fields) {
    std::vector<QString> out;
    for (const auto& field : fields) out.push_back(field.first);
    return out;
  }
  // The first match wins. A missing field gives a null QString, which compares equal to an empty
  // one; names() tells the two apart.
  static QString value(const std::vector<std::pair<QString, QString>>& fields, const char* name) {
    for (const auto& [key, text] : fields) {
      if (key == QLatin1String(name)) return text;
    }
    return {};
  }
};

}  // namespace provider_test
