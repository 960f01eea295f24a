// The media tool's test kit: a folder laid out as the app's (an executable named <dir>/app and
// the tool at <dir>/media-tools/...), the fake tool's settings, what it logged, and recordings of a
// player's events.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <exception>
#include <string>
#include <vector>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/media/orvo_radio_playback.h"
#include "app/media/orvo_media_tool.h"
#include "app/media/zul_audio_player.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

// The fake tool CMake builds beside this test program.
QString fakeMediaTool();

// Sets the fake tool's variables in this process (children copy them when they start) and removes
// every one it set when it goes.
class FakeToolSettings {
 public:
  ~FakeToolSettings();
  FakeToolSettings& set(const char* name, const QByteArray& value);

 private:
  std::vector<QByteArray> names_;
};

class ToolFolder {
 public:
  ToolFolder();
  // Links target into media-tools under the name.
  void install(const QString& target, const QString& name = QStringLiteral("tamberlo-media.exe"));
  void installFake() { install(fakeMediaTool()); }
  QString executable() const { return dir_.filePath(QStringLiteral("app")); }
  QString toolsPath() const { return dir_.filePath(QStringLiteral("media-tools")); }
  QString path(const QString& name) const { return dir_.filePath(name); }
  // The context that finds this folder's tool, timed by clock.
  OrvoMediaToolContext context(OrvoClock* clock = nullptr) const { return {executable(), clock}; }

  // What the fake tool logged (point ORVO_FAKE_LOG at logPath()).
  QString logPath() const { return dir_.filePath(QStringLiteral("tool.log")); }
  QStringList log() const;
  // The argument lists of every run, in order.
  std::vector<QStringList> runs() const;
  // The process ids of every run, in order.
  std::vector<qint64> pids() const;
  // The lines after "stdin ".
  QStringList input() const;
  // The lines after "reads ": the start of the file each run reached.
  QStringList reads() const;

 private:
  QTemporaryDir dir_;
};

// Lets queued events and the children's output arrive for a moment of real time.
void settle(int ms = 40);

// Whether a process of that id still runs (a child not yet reaped counts as running).
bool processRuns(qint64 pid);

// "TypeName: sentence" of the error a task ends with, "ok" when it succeeds.
template <typename T>
std::string outcomeOf(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return (error.typeName() + QStringLiteral(": ") + error.message()).toStdString();
  } catch (const std::exception& error) {
    return std::string("exception: ") + error.what();
  }
  return "ok";
}

// A playback steered by the test: sound starts and the process exits when the test completes
// readyGate and exit; stop() counts and ends it (exit code -15).
class StubRadioPlayback : public OrvoRadioPlayback {
 public:
  QCoro::Task<void> ready() override {
    auto waiting = readyGate.wait();
    co_await waiting;
  }
  QCoro::Task<int> ended() override {
    auto waiting = exit.wait();
    co_return co_await waiting;
  }
  QCoro::Task<void> setPaused(bool) override { co_return; }
  QCoro::Task<void> stop() override {
    ++stops;
    exit.complete(-15);
    co_return;
  }
  OrvoCompletion<void> readyGate;
  OrvoCompletion<int> exit;
  int stops = 0;
};

// A player the test steers, standing in for the real one behind the same calls. Each call is
// logged ("setUrl <address>", "seek <ms>", "play", "pause", "stop", "dispose"); a call whose name is
// in `failing` throws OrvoStateError "scripted"; setUrl answers `length` once `urlGate` (when set)
// completes, or fails with "Audio selection changed." when another call came meanwhile, as the real
// player does. seek() sends the new position on a later turn, as the real player does; the test
// sends every other position and state itself.
class SteeredAudioPlayer : public ZulAudioPlayer {
 public:
  QCoro::Task<qint64> setUrl(QString address) override;
  QCoro::Task<void> play() override;
  QCoro::Task<void> pause() override;
  QCoro::Task<void> seek(qint64 positionMs) override;
  QCoro::Task<void> stop() override;
  QCoro::Task<void> dispose() override;
  bool playing() const override { return steeredPlaying; }

  void sendPosition(qint64 positionMs) { Q_EMIT positionStream(positionMs); }
  void sendState(ZulAudioProcessingState state) { Q_EMIT playerStateStream(ZulAudioState{state}); }

  QStringList calls;
  QSet<QString> failing;
  qint64 length = 300000;
  std::optional<OrvoCompletion<void>> urlGate;
  bool steeredPlaying = false;

 private:
  void step(const QString& name, const QString& argument = {});
  int generation_ = 0;
};

// Everything one player sent.
class PlayerEvents : public QObject {
 public:
  explicit PlayerEvents(ZulAudioPlayer& player);
  std::vector<QString> states;  // "ready", "completed", "failed"
  std::vector<qint64> positions;
  bool saw(const char* state) const;
  qint64 lastPosition() const { return positions.empty() ? -1 : positions.back(); }
};

}  // namespace orvo::test
