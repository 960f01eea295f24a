// A child for the crash tests: one Rozezorir run against the parent's report backend, in the
// parent's HOME, that can kill itself with SIGKILL inside a chosen journal write (before its rename):
//   rozezorir_child <base url> <authority PEM file> <report id> <none|plan-done|next-started>
// "plan-done" dies writing the plan's "done" receipt; "next-started" dies writing the "started"
// receipt of the first paid request after it. It prints the run's outcome and exits 0.
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/trinity/orvo_rozezorir_client.h"
#include "app/trinity/orvo_rozezorir_store.h"
#include "tests/support/orvo_wait.h"

namespace {

std::atomic<bool> armed{false};

RozezorirAdapter countingAdapter() {
  return [](QString, RozezorirCallContext context) -> QCoro::Task<QString> {
    co_return QStringLiteral("Result of ") + context.operationId;
  };
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 5) return 2;
  const QUrl base(args[1]);
  QFile authority(args[2]);
  if (!authority.open(QIODevice::ReadOnly)) return 2;
  const QString reportId = args[3];
  const QString mode = args[4];
  const QString owner = QStringLiteral("uid-ada");

  orvoSetAtomicWriteHookForTests([](const char* stage) {
    if (armed && std::string(stage) == "pending-synced") ::kill(::getpid(), SIGKILL);
  });

  const RozezorirStore store = RozezorirStore::onDevice(owner);
  orvo::test::waitFor(store.load());
  auto planDone = std::make_shared<bool>(false);
  RozezorirClientInputs in;
  in.operations = store.operations();
  in.currentUid = [owner]() -> std::optional<QString> { return owner; };
  in.resources = {{QStringLiteral("local.prayer"), countingAdapter()}, {QStringLiteral("tube.search"), countingAdapter()}};
  in.owner = owner;
  in.checkpoint = [store, reportId, mode, planDone](QString key, QString value) -> QCoro::Task<void> {
    const bool receipt = key.contains(QLatin1String("/@request/"));
    const bool plan = key == reportId + QStringLiteral("/@request/plan//");
    if (mode == QLatin1String("plan-done") && plan && value.contains(QLatin1String("\"state\":\"done\""))) armed = true;
    if (mode == QLatin1String("next-started") && *planDone && receipt && value.contains(QLatin1String("\"state\":\"started\""))) {
      armed = true;
    }
    co_await store.checkpoint(key, value);
    if (plan && value.contains(QLatin1String("\"state\":\"done\""))) *planDone = true;
  };
  in.requireIdToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("token-ada"); };
  RozezorirClientOptions options;
  options.baseUrl = base;
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.setCaCertificates(QSslCertificate::fromData(authority.readAll()));
  options.network.ssl = ssl;
  RozezorirClient client(std::move(in), std::move(options));
  QString outcome;
  try {
    outcome = QStringLiteral("ok:") + orvo::test::waitFor(client.run(reportId, QStringLiteral("Work keeps me awake."), {}));
  } catch (const OrvoError& error) {
    outcome = error.message();
  }
  std::printf("%s\n", outcome.toUtf8().constData());
  return 0;
}
