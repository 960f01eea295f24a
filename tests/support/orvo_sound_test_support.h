// Fakes the sound tests share: a playback backend that records, fails or holds its calls, and an
// engine built over a generated package with those fakes.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/sounds/orvo_os_sound_engine.h"
#include "app/sounds/orvo_os_sound_library.h"
#include "tests/support/orvo_qt_printers.h"

// The event with this wire name.
inline OrvoOsSoundEvent ev(const char* wireName) { return OrvoOsSoundEvents::byWireName(wireName); }

// Runs queued work (coroutines resumed by signals) until nothing is left.
void drainEvents();

// Writes a fixture file, creating its folder; throws when it cannot.
void writeFile(const QString& path, const QByteArray& content);
// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);

class FakePlayback : public QObject {
  Q_OBJECT
 public:
  struct Call {
    QString path;
    double gain;
  };

  QList<Call> calls;
  bool fail = false;
  // Held calls wait until release().
  bool hold = false;

  std::function<QCoro::Task<void>(QString, double)> operation() {
    return [this](QString path, double gain) { return play(std::move(path), gain); };
  }
  // Lets held calls finish and runs the event loop until the engine has moved on.
  void release();
  QStringList paths() const;

 Q_SIGNALS:
  void released();

 private:
  QCoro::Task<void> play(QString path, double gain);
};

// An engine over a generated package; every path resolves to "/sounds/<path>" unless listed as missing.
struct EngineRig {
  explicit EngineRig(int version = 1, OrvoOsSoundSettingsState settings = {});
  void build();

  int version;
  OrvoOsSoundSettingsState settings;
  std::shared_ptr<const OrvoOsSoundLibrary> library;
  FakePlayback playback;
  OrvoFakeClock clock;
  QSet<QString> missing;
  bool callBusy = false;
  bool callProbeFails = false;
  QList<OrvoOsSoundSettingsState> persisted;
  bool persistFails = false;
  std::function<int(int)> random;
  std::unique_ptr<OrvoOsSoundEngine> engine;
};

const std::shared_ptr<const OrvoOsSoundLibrary>& generatedLibrary(int version);
qint64 generatedAssetBytes(int version);
