#include "tests/support/orvo_temp_home.h"

#include <QtCore/QDir>

#include "app/common/orvo_preferences.h"
#include "app/common/orvo_worker_pool.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"};
int gLiveHomes = 0;
}

TempHome::TempHome() {
  for (const char* name : kVariables) {
    saved_.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
  }
  const auto env = environment();
  for (auto it = env.begin(); it != env.end(); ++it) {
    QDir().mkpath(it.value());
    qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
  }
  // What this test writes through the process-wide store lands in this home, not in an earlier
  // test's (gone by now) nor among its values.
  ++gLiveHomes;
  OrvoPreferences::followProcessFoldersForTests();
}

TempHome::~TempHome() {
  waitForWorkerPool();
  for (auto it = saved_.begin(); it != saved_.end(); ++it) {
    if (it.value()) {
      qputenv(it.key().constData(), *it.value());
    } else {
      qunsetenv(it.key().constData());
    }
  }
  // Back to the home this one was made inside. With none left the store stays where it is, so a
  // test without a home of its own never writes into the user's.
  if (--gLiveHomes > 0) OrvoPreferences::followProcessFoldersForTests();
}

void waitForWorkerPool() { orvoWorkerPool()->waitForDone(kWaitMs * kSlowdown); }

QHash<QString, QString> TempHome::environment() const {
  return {{QStringLiteral("HOME"), home()},
          {QStringLiteral("XDG_DATA_HOME"), dataHome()},
          {QStringLiteral("XDG_CONFIG_HOME"), configHome()},
          {QStringLiteral("XDG_STATE_HOME"), stateHome()},
          {QStringLiteral("XDG_CACHE_HOME"), cacheHome()}};
}

}  // namespace orvo::test
