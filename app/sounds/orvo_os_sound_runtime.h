// Brings the OS sound stack up once per home shell: proves the installed package is exactly what
// its manifest describes, loads the sound preferences and builds the engine.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/sounds/orvo_os_sound_engine.h"
#include "app/sounds/orvo_os_sound_library.h"
#include "app/sounds/orvo_os_sound_serial.h"

class OrvoClock;

// What the package folder holds, measured file by file.
struct OrvoOsSoundPackageInventory {
  struct File {
    qint64 bytes = 0;
    QString sha256;
  };
  QSet<QString> wavPaths;
  QMap<QString, File> files;
  qint64 packagedBytes = 0;
};

// Lists the package root without following links; file-system errors with the check's sentence.
OrvoOsSoundPackageInventory orvoOsSoundInspectPackage(const QString& root);
// Every manifest asset must match the inventory's size and digest.
void orvoOsSoundVerifyInstalledAssets(const OrvoOsSoundLibrary& library, const OrvoOsSoundPackageInventory& inventory);

// Always held by a shared pointer: a queued operation keeps the runtime alive until it has run.
class OrvoOsSoundRuntime : public std::enable_shared_from_this<OrvoOsSoundRuntime> {
 public:
  explicit OrvoOsSoundRuntime(std::unique_ptr<OrvoOsSoundEngine> engine);
  ~OrvoOsSoundRuntime();

  OrvoOsSoundEngine& engine() const { return *engine_; }
  // Queued behind every earlier operation of the runtime; its own error reaches the caller.
  QCoro::Task<void> applySettings(OrvoOsSoundSettingsState settings);
  QCoro::Task<void> dispose();

 private:
  std::unique_ptr<OrvoOsSoundEngine> engine_;
  OrvoOsSoundSerialChain chain_;
};

struct OrvoOsSoundRuntimeStartResult {
  std::shared_ptr<OrvoOsSoundRuntime> runtime;
  std::optional<QString> reason;
};

class OrvoOsSoundRuntimeBootstrap {
 public:
  // Loads an asset of the application's bundle by key as text (cached when asked); fails when absent.
  using AssetTextLoader = std::function<QCoro::Task<QString>(QString key, bool cache)>;

  // What the start reads from its surroundings; defaults are the installed package and the process.
  struct Environment {
    std::function<OrvoOsSoundAssetResolver()> resolver;
    std::function<OrvoEnvironmentMap()> environment;
    OrvoClock* clock = nullptr;
  };

  explicit OrvoOsSoundRuntimeBootstrap(AssetTextLoader loader);
  OrvoOsSoundRuntimeBootstrap(AssetTextLoader loader, Environment environment);
  ~OrvoOsSoundRuntimeBootstrap();

  // Only the first call runs the start; every later call answers the same result. Never fails.
  QCoro::Task<OrvoOsSoundRuntimeStartResult> start(std::function<bool()> isCallBusy,
                                                   std::function<QCoro::Task<void>()> ready,
                                                   std::function<QCoro::Task<void>(QString, double)> playback,
                                                   std::function<bool()> playbackBackendReady,
                                                   std::function<bool()> verifiedFilteredSink);

  // The application's bundle, read as Qt resources under ":/".
  static QCoro::Task<QString> loadBundledAssetText(QString key, bool cache);

 private:
  AssetTextLoader loader_;
  Environment environment_;
  std::shared_ptr<OrvoOsSoundSerialGate> started_;
  std::shared_ptr<OrvoOsSoundRuntimeStartResult> result_;
};

// HOME (after the desktop adjustment) + "/.local/share/orvo/os-sounds.json"; none without a home.
std::optional<QString> orvoOsSoundDefaultPreferencesFile(const OrvoEnvironmentMap& environment);
