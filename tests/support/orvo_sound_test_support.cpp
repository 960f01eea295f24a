/*
 * Lets a test steer a sound engine through plain fields. EngineRig::build() wires the fakes in:
 * playback goes to FakePlayback, which lists its calls, while the call probe, asset lookup and
 * settings store consult the rig's flags whenever the engine uses them. The libraries come from
 * generated packages, parsed once and then shared. Held playback resumes through release(), which
 * also drains the event loop.
 */
#include "tests/support/orvo_sound_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <stdexcept>
#include <qcoro/qcorosignal.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/sounds/orvo_sound_errors.h"
#include "tests/support/orvo_sound_package_generator.h"

void drainEvents() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // The result of mkpath is not checked because a folder that could not be made shows up here as a
  // failed open. A short write throws too.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void FakePlayback::release() {
  Q_EMIT released();
  drainEvents();
}

QStringList FakePlayback::paths() const {
  QStringList out;
  for (const Call& call : calls) out.append(call.path);
  return out;
}

QCoro::Task<void> FakePlayback::play(QString path, double gain) {
  calls.append({path, gain});
  // The call is already listed while it waits, and fail is read after the wait, so a test can hold
  // a call, set fail and release it into an error. release() leaves hold set, so the next call
  // waits again.
  if (hold) co_await qCoro(this, &FakePlayback::released);
  if (fail) throw OrvoStateError(QStringLiteral("OS audio is not ready"));
}

const std::shared_ptr<const OrvoOsSoundLibrary>& generatedLibrary(int version) {
  // The first call builds both libraries, whichever version it asks for. Any version other than 2
  // gets the version 1 library.
  static const std::shared_ptr<const OrvoOsSoundLibrary> libraries[2] = {
      [] {
        SoundPackageGenerator generator(1);
        return OrvoOsSoundLibrary::parse(generator.manifestText(), generator.wavPaths());
      }(),
      [] {
        SoundPackageGenerator generator(2);
        return OrvoOsSoundLibrary::parse(generator.manifestText(), generator.wavPaths());
      }(),
  };
  return libraries[version == 2 ? 1 : 0];
}

qint64 generatedAssetBytes(int version) {
  qint64 sum = 0;
  for (OrvoOsSoundTheme theme : OrvoOsSoundThemes::packaged()) {
    for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
      for (const auto& asset : *generatedLibrary(version)->assetsFor(theme, event)) sum += asset.bytes;
    }
  }
  return sum;
}

namespace {

// A free coroutine taking its arguments by value keeps them in its own frame, not in the captures
// of the lambda that called it. The throw happens inside the coroutine, so the error reaches
// whoever awaits the task.
QCoro::Task<void> persistInto(EngineRig* rig, OrvoOsSoundSettingsState settings) {
  if (rig->persistFails) throw OrvoIoError(QStringLiteral("OS sound preferences path is unavailable"), 0);
  rig->persisted.append(settings);
  co_return;
}

}  // namespace

EngineRig::EngineRig(int version_, OrvoOsSoundSettingsState settings_) : version(version_), settings(settings_) {
  library = generatedLibrary(version);
}

void EngineRig::build() {
  OrvoOsSoundEngine::Inputs inputs;
  inputs.settings = settings;
  inputs.library = library;
  inputs.packagedBytes = generatedAssetBytes(version) + 1000;
  inputs.isCallBusy = [this] {
    // A failing probe wins over callBusy, whatever that is set to.
    if (callProbeFails) throw OrvoStateError(QStringLiteral("no call service"));
    return callBusy;
  };
  inputs.persistSettings = [this](OrvoOsSoundSettingsState next) { return persistInto(this, next); };
  inputs.playback = playback.operation();
  inputs.resolveAsset = [this](QString path) {
    if (missing.contains(path)) throw OrvoIoError(QStringLiteral("OS sound asset is missing or is not a regular file"), 0);
    return QStringLiteral("/sounds/") + path;
  };
  inputs.playbackBackendReady = [] { return true; };
  inputs.verifiedFilteredSink = [] { return true; };
  inputs.clock = &clock;
  inputs.random = random;
  engine = std::make_unique<OrvoOsSoundEngine>(std::move(inputs));
}
