#include "tests/support/orvo_media_tool_kit.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <algorithm>
#include <csignal>

// The built stand-in (orvo_test_paths in the CMakeLists).
extern const char kOrvoFakeMediaTool[];

namespace orvo::test {

QString fakeMediaTool() { return QString::fromUtf8(kOrvoFakeMediaTool); }

FakeToolSettings::~FakeToolSettings() {
  // The variables are removed, not put back to a value they had before set().
  for (const QByteArray& name : names_) qunsetenv(name.constData());
}

FakeToolSettings& FakeToolSettings::set(const char* name, const QByteArray& value) {
  qputenv(name, value);
  names_.emplace_back(name);
  return *this;
}

ToolFolder::ToolFolder() { EXPECT_TRUE(dir_.isValid()); }

void ToolFolder::install(const QString& target, const QString& name) {
  ASSERT_TRUE(QDir().mkpath(toolsPath()));
  // Linking fails when the name is already taken, so each name can be installed once per folder. A
  // failed assertion leaves only this function; the calling test runs on.
  ASSERT_TRUE(QFile::link(target, toolsPath() + QLatin1Char('/') + name));
}

QStringList ToolFolder::log() const {
  QFile file(logPath());
  // No log file yet reads the same as an empty log, so callers can poll before the tool has
  // started.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::vector<QStringList> ToolFolder::runs() const {
  std::vector<QStringList> runs;
  for (const QString& line : log()) {
    // "args -i|a.mp3" becomes the list "-i", "a.mp3". A run without arguments yields one empty
    // string, not an empty list.
    if (line.startsWith(QLatin1String("args "))) runs.push_back(line.mid(5).split(QLatin1Char('|')));
  }
  return runs;
}

std::vector<qint64> ToolFolder::pids() const {
  std::vector<qint64> pids;
  for (const QString& line : log()) {
    if (line.startsWith(QLatin1String("pid "))) pids.push_back(line.mid(4).toLongLong());
  }
  return pids;
}

void settle(int ms) {
  const QDeadlineTimer until(ms);
  while (!until.hasExpired()) {
    // Handles what is already queued without blocking; the short sleep below keeps the loop from
    // using a whole core.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// Signal 0 delivers nothing and only checks that the process can be signalled.
bool processRuns(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

QStringList ToolFolder::input() const {
  QStringList lines;
  for (const QString& line : log()) {
    if (line.startsWith(QLatin1String("stdin "))) lines << line.mid(6);
  }
  return lines;
}

QStringList ToolFolder::reads() const {
  QStringList lines;
  for (const QString& line : log()) {
    if (line.startsWith(QLatin1String("reads "))) lines << line.mid(6);
  }
  return lines;
}

PlayerEvents::PlayerEvents(ZulAudioPlayer& player) {
  connect(&player, &ZulAudioPlayer::playerStateStream, this, [this](ZulAudioState state) {
    // Keeps only what follows the first dot of the state's text.
    states.push_back(toString(state.processingState).section(QLatin1Char('.'), 1));
  });
  connect(&player, &ZulAudioPlayer::positionStream, this, [this](qint64 position) { positions.push_back(position); });
}

void SteeredAudioPlayer::step(const QString& name, const QString& argument) {
  calls << (argument.isEmpty() ? name : name + u' ' + argument);
  // The call is logged and counted before it can throw, so even a scripted failure shows in calls
  // and makes a waiting setUrl() fail.
  ++generation_;
  if (failing.contains(name)) throw OrvoStateError(QStringLiteral("scripted"));
}

QCoro::Task<qint64> SteeredAudioPlayer::setUrl(QString address) {
  step(QStringLiteral("setUrl"), address);
  // Taken after step(), so this call's own count is included and only a later call makes the two
  // differ.
  const int generation = generation_;
  if (urlGate) {
    // The local copy stays with the coroutine, so the test may reset or replace urlGate during the
    // wait.
    const OrvoCompletion<void> gate = *urlGate;
    auto waiting = gate.wait();
    co_await waiting;
  }
  if (generation != generation_) throw OrvoStateError(QStringLiteral("Audio selection changed."));
  co_return qint64(length);
}

QCoro::Task<void> SteeredAudioPlayer::play() {
  step(QStringLiteral("play"));
  // Set after step(), so a scripted failure leaves the playing flag as it was.
  steeredPlaying = true;
  co_return;
}

QCoro::Task<void> SteeredAudioPlayer::pause() {
  step(QStringLiteral("pause"));
  steeredPlaying = false;
  co_return;
}

QCoro::Task<void> SteeredAudioPlayer::seek(qint64 positionMs) {
  step(QStringLiteral("seek"), QString::number(positionMs));
  // Queued on this object: the position arrives only once the event loop runs, and is dropped if
  // the player is destroyed first.
  QMetaObject::invokeMethod(this, [this, positionMs] { sendPosition(positionMs); }, Qt::QueuedConnection);
  co_return;
}

QCoro::Task<void> SteeredAudioPlayer::stop() {
  step(QStringLiteral("stop"));
  steeredPlaying = false;
  co_return;
}

QCoro::Task<void> SteeredAudioPlayer::dispose() {
  step(QStringLiteral("dispose"));
  steeredPlaying = false;
  co_return;
}

bool PlayerEvents::saw(const char* state) const {
  return std::find(states.begin(), states.end(), QString::fromLatin1(state)) != states.end();
}

}  // namespace orvo::test
