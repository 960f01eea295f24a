#include "tests/support/orvo_temp_home.h"

#include <QtCore/QDir>

namespace orvo::test {

namespace {
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"};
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
}

TempHome::~TempHome() {
  for (auto it = saved_.begin(); it != saved_.end(); ++it) {
    if (it.value()) {
      qputenv(it.key().constData(), *it.value());
    } else {
      qunsetenv(it.key().constData());
    }
  }
}

QHash<QString, QString> TempHome::environment() const {
  return {{QStringLiteral("HOME"), home()},
          {QStringLiteral("XDG_DATA_HOME"), dataHome()},
          {QStringLiteral("XDG_CONFIG_HOME"), configHome()},
          {QStringLiteral("XDG_STATE_HOME"), stateHome()},
          {QStringLiteral("XDG_CACHE_HOME"), cacheHome()}};
}

}  // namespace orvo::test
