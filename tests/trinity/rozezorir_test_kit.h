// What the Rozezorir tests share: a temporary HOME with the owner's store, the scripted report
// backend, a fake clock, counting adapters and a client wired to all of them.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/trinity/orvo_rozezorir_client.h"
#include "app/trinity/orvo_rozezorir_store.h"
#include "tests/support/orvo_rozezorir_backend.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace rozezorir_kit {

using Json = nlohmann::ordered_json;
using orvo::test::RozezorirBackend;
using orvo::test::waitUntil;

inline const QString kOwner = QStringLiteral("uid-ada");
inline const QString kJournal = QStringLiteral("Work keeps me awake and I cannot rest at night.");
inline const QString kPrayerInput = QStringLiteral(R"({"theme":"peace","keywords":["rest"]})");
inline const QString kUnknown = QStringLiteral(
    "A previous coordinator request has an unknown outcome. Its saved work is retained; it will not be charged again "
    "automatically.");
inline const QString kSessionEnded = QStringLiteral("Your Rozezorir session ended. Reopen it to continue.");
inline const QString kFailedContribution =
    QStringLiteral("This resource did not return a usable contribution. Its outcome is not treated as success.");

// The failure's sentence, or "ok:" and the value.
template <typename T>
QString outcomeOf(QCoro::Task<T>&& task) {
  try {
    if constexpr (std::is_void_v<T>) {
      orvo::test::waitFor(std::move(task));
      return QStringLiteral("ok");
    } else {
      return QStringLiteral("ok:") + orvo::test::waitFor(std::move(task));
    }
  } catch (const OrvoError& error) {
    return error.message();
  }
}

inline Json parsed(const QString& text) { return orvoJsonParseOrNull(text.toUtf8()); }

struct Rig : ::testing::Test {
  orvo::test::TempHome home;
  OrvoFakeClock clock;
  RozezorirBackend backend;
  QString owner = kOwner;
  std::optional<QString> signedIn = kOwner;
  std::function<std::optional<QString>()> uidSource;  // replaces signedIn when set
  std::optional<RozezorirStore> store;
  QHash<QString, int> calls;        // adapter calls by operation id
  QHash<QString, QString> results;  // what an operation's adapter gives; default "Result of <id>"
  std::optional<OrvoCompletion<void>> adapterGate;  // adapters wait for it while set
  int inFlight = 0;
  int maxInFlight = 0;
  // Replaces the store's checkpoint when set (a write that fails, a child that dies).
  std::function<QCoro::Task<void>(QString, QString)> checkpointOverride;
  std::unique_ptr<RozezorirClient> client;
  QStringList progress;

  Rig() {
    backend.plan = RozezorirBackend::planOf({"A", "B"}, {{"op1", "local.prayer", kPrayerInput}, {"op2", "tube.search", "sleep"}});
  }

  RozezorirStore openStore() {
    RozezorirStore opened = RozezorirStore::onDevice(owner, home.environment(), &clock);
    orvo::test::waitFor(opened.load());
    return opened;
  }

  RozezorirAdapter adapter() {
    return [this](QString, RozezorirCallContext context) -> QCoro::Task<QString> {
      ++calls[context.operationId];
      maxInFlight = std::max(maxInFlight, ++inFlight);
      if (adapterGate) {
        const OrvoCompletion<void> gate = *adapterGate;
        co_await gate.wait();
      }
      --inFlight;
      co_return results.value(context.operationId, QStringLiteral("Result of ") + context.operationId);
    };
  }

  RozezorirResources resources(const QStringList& ids = {"local.prayer", "tube.search", "codex.rivuzo"}) {
    RozezorirResources out;
    for (const QString& id : ids) out.emplace_back(id, adapter());
    return out;
  }

  void makeClient(RozezorirResources offered) {
    if (!store) store = openStore();
    RozezorirClientInputs in;
    in.operations = store->operations();
    in.currentUid = [this] { return uidSource ? uidSource() : signedIn; };
    in.resources = std::move(offered);
    in.osContext = []() -> QCoro::Task<std::optional<Json>> { co_return Json{{"apps", Json::array()}}; };
    in.owner = owner;
    const RozezorirStore held = *store;
    in.checkpoint = [this, held](QString key, QString value) -> QCoro::Task<void> {
      if (checkpointOverride) return checkpointOverride(key, value);
      return held.checkpoint(key, value);
    };
    in.requireIdToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("token-ada"); };
    RozezorirClientOptions options;
    options.baseUrl = backend.baseUrl();
    options.network.ssl = backend.clientSslConfiguration();
    options.clock = &clock;
    client = std::make_unique<RozezorirClient>(std::move(in), std::move(options));
  }
  void makeClient() { makeClient(resources()); }

  QCoro::Task<QString> start(const QString& reportId = QStringLiteral("r1"), const QString& journal = kJournal) {
    if (!client) makeClient();
    return client->run(reportId, journal, [this](QString sentence) { progress << sentence; });
  }
  QString run(const QString& reportId = QStringLiteral("r1"), const QString& journal = kJournal) {
    return outcomeOf(start(reportId, journal));
  }
  // A fresh store and client over the same file, as a new opening would make them.
  void reopen() {
    client.reset();
    store.reset();
    makeClient();
  }

  QString entry(const QString& key) const { return store->operations()->value(key); }
  QString receiptState(const QString& key) const {
    const Json receipt = parsed(entry(key));
    return receipt.is_object() ? QString::fromStdString(receipt.value("state", "")) : QString();
  }
  // The journal as the file holds it.
  Json fileOperations() const {
    QFile file(store->path());
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return orvoJsonParseOrNull(file.readAll()).value("operations", Json(nullptr));
  }
  // The section requests' local results of the last run, as the backend received them.
  Json lastLocalResults() const {
    const QList<Json> requests = backend.requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
      if (it->value("phase", "") == "report") return (*it)["localResults"];
    }
    return nullptr;
  }
};

}  // namespace rozezorir_kit
