// A temporary HOME with XDG folders for one test: sets HOME, XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_STATE_HOME and XDG_CACHE_HOME in the process (restored on destruction) and offers the same
// values as an environment map for code that takes one. The process-wide preference store is the
// one of the innermost home alive, or of the last one once none is.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <optional>

namespace orvo::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  QString home() const { return dir_.path(); }
  QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
  QString configHome() const { return home() + QStringLiteral("/.config"); }
  QString stateHome() const { return home() + QStringLiteral("/.local/state"); }
  QString cacheHome() const { return home() + QStringLiteral("/.cache"); }
  // The variables above as a map.
  QHash<QString, QString> environment() const;
  // A path under home().
  QString path(const QString& relative) const { return home() + QLatin1Char('/') + relative; }

 private:
  QTemporaryDir dir_;
  QHash<QByteArray, std::optional<QByteArray>> saved_;
};

// Waits for what runs on the app's worker pool: a write still running there when a test's folder
// is removed lands in it, or makes it again, and keeps it.
void waitForWorkerPool();

}  // namespace orvo::test
