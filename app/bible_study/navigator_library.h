// The study modules that are not built in, from the backend's study library (the cloud function
// navigatorLibrary, called without any credential), each kept in a verified cache on disk so a
// module once fetched stays usable offline. Every cached module is verified in full each time it
// is read; cache files are replaced whole, never through a link.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible_study/study_module.h"

class OrvoClock;

struct NavigatorLibraryOptions {
  // The function's address; empty: the build's functions host + "/navigatorLibrary".
  QUrl endpoint;
  std::optional<QSslConfiguration> ssl;   // tests: trust of the loopback server
  qint64 timeLimitMs = 20000;             // to connect, to open, for the reply to start, between chunks
  qint64 maxBodyBytes = 31457280;         // 30 MiB, declared and received
  // The cache folder; empty: the data folder + "/navigator/library".
  QString cacheDirectory;
  OrvoClock* clock = nullptr;             // stamps of temporary files; null: the system clock
};

class NavigatorLibrary {
 public:
  explicit NavigatorLibrary(NavigatorLibraryOptions options = {});

  // The verified module: the cached copy when the catalog still names the same manifest, else a
  // fresh download; any failure of the catalog or the download falls back to a cached copy.
  QCoro::Task<StudyModule> load(QString id);
  // Empty when no default id exists, else the one loaded module.
  QCoro::Task<QList<StudyModule>> loadDefault(std::optional<int> book, bool word,
                                              QString commentary = QStringLiteral("john-gill"));
  static std::optional<QString> defaultResourceId(std::optional<int> book, bool word,
                                                  const QString& commentary = QStringLiteral("john-gill"));
  // The remote catalog without excluded modules, sorted by id; the cached manifests when it fails.
  QCoro::Task<QList<StudyModuleManifest>> catalog();
  // The manifests of the cached modules (from sidecars, or from the verified module files).
  QCoro::Task<QList<StudyModuleManifest>> cachedManifests();

  const NavigatorLibraryOptions& options() const { return options_; }

 private:
  QString cacheDirectory() const;
  QCoro::Task<QList<StudyModuleManifest>> remoteCatalog();

  NavigatorLibraryOptions options_;
};
