/*
 * Checks the indicator lights, the sound level meter and the audio capture against temporary files
 * and fake programs, so no real LED or sound server is touched. The lights work on a folder of
 * small text files, the meter on byte arrays, and the capture on shell scripts that record their
 * arguments and process id. waitFor drives the coroutines to their end, and failures are compared
 * by message text. Time limits run on a fake clock, and one test replaces the script with a child
 * object it controls itself.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <cmath>
#include <csignal>
#include <memory>
#include <signal.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/device/orvo_linux_glow.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::contentOf;
using orvo::test::waitUntil;

// Turns an OrvoError into its message, so success and failure compare as one string. Another
// exception type is not caught here.
QString failureOf(QCoro::Task<void>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("(no failure)");
}

// An LED class folder with red, green and blue indicators.
class LedTree {
 public:
  LedTree() {
    for (const char* colour : {"red", "green", "blue"}) led(QLatin1String(colour), "[none] timer heartbeat", "0\n", "255\n");
  }
  QString base() const { return dir_.path(); }
  QString path(const QString& colour, const char* leaf) const {
    return dir_.path() + QLatin1Char('/') + colour + QStringLiteral(":indicator/") + QLatin1String(leaf);
  }
  void led(const QString& colour, const QByteArray& trigger, const QByteArray& brightness, const QByteArray& maximum) {
    QDir().mkpath(dir_.path() + QLatin1Char('/') + colour + QStringLiteral(":indicator"));
    put(colour, "trigger", trigger);
    put(colour, "brightness", brightness);
    put(colour, "max_brightness", maximum);
  }
  void put(const QString& colour, const char* leaf, const QByteArray& bytes) const {
    QFile file(path(colour, leaf));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // Something no write can go to: a named pipe (never opened, since it is not a regular file).
  void block(const QString& colour, const char* leaf) const {
    QFile::remove(path(colour, leaf));
    ASSERT_TRUE(orvo::test::makeFifo(path(colour, leaf)));
  }
  QByteArray brightness(const QString& colour) const { return contentOf(path(colour, "brightness")); }

 private:
  QTemporaryDir dir_;
};

// The word in brackets is the trigger in force, and the lights are taken when that word is none. A
// list without brackets or an empty file counts as in use. Just green is changed, so one refusing
// indicator refuses the whole set.
TEST(GlowLightsTest, ATriggerOtherThanNoneKeepsTheLights) {
  const struct {
    QByteArray trigger;
    bool taken;
  } cases[] = {
      {"none [timer] heartbeat\n", false},
      {"[none]\n", true},
      {"[none] timer\n", true},
      {"none\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trigger.constData());
    LedTree tree;
    tree.put(QStringLiteral("green"), "trigger", c.trigger);
    OrvoLinuxGlowLights lights(tree.base());
    const QString failure = failureOf(lights.acquire());
    EXPECT_EQ(failure, c.taken ? QStringLiteral("(no failure)") : QStringLiteral("An indicator is in use by the system."));
    EXPECT_EQ(lights.owned(), c.taken);
  }
}

// Red is in order and blue has a maximum of 0, so acquire fails. Red still holding 17 with its
// line break shows that nothing was written before blue was checked.
TEST(GlowLightsTest, EverythingIsReadBeforeAnythingIsWritten) {
  LedTree tree;
  tree.led(QStringLiteral("red"), "[none]", "17\n", "255");
  tree.led(QStringLiteral("blue"), "[none]", "9\n", "0\n");
  OrvoLinuxGlowLights lights(tree.base());
  EXPECT_EQ(failureOf(lights.acquire()), QStringLiteral("Indicator is unavailable."));
  EXPECT_EQ(tree.brightness(QStringLiteral("red")), QByteArray("17\n"));
  EXPECT_EQ(tree.brightness(QStringLiteral("blue")), QByteArray("9\n"));
  EXPECT_FALSE(lights.owned());
}

TEST(GlowLightsTest, TakenLightsAreDarkAndGetTheirBrightnessBack) {
  LedTree tree;
  tree.led(QStringLiteral("red"), "[none]", "255\n", "255\n");
  tree.led(QStringLiteral("green"), "[none]", "  \n", "40");
  OrvoLinuxGlowLights lights(tree.base());
  orvo::test::waitFor(lights.acquire());
  for (const char* colour : {"red", "green", "blue"}) EXPECT_EQ(tree.brightness(QLatin1String(colour)), QByteArray("0"));
  // The colour is three bits: red 4, green 2, blue 1. So 6 is 4 + 2, which puts red at 255 and
  // green at its own maximum of 40.
  orvo::test::waitFor(lights.setColor(6));
  EXPECT_EQ(tree.brightness(QStringLiteral("red")), QByteArray("255"));
  EXPECT_EQ(tree.brightness(QStringLiteral("green")), QByteArray("40"));
  EXPECT_EQ(tree.brightness(QStringLiteral("blue")), QByteArray("0"));
  // The values read by acquire come back without their white space, so the blank one is written as
  // an empty string.
  orvo::test::waitFor(lights.release());
  EXPECT_EQ(tree.brightness(QStringLiteral("red")), QByteArray("255"));
  EXPECT_EQ(tree.brightness(QStringLiteral("green")), QByteArray(""));
  EXPECT_FALSE(lights.owned());
  EXPECT_EQ(failureOf(lights.setColor(1)), QStringLiteral("Devu does not own the lights."));
}

TEST(GlowLightsTest, ColoursAreSwitchedOffBeforeOthersGoOn) {
  LedTree tree;
  OrvoLinuxGlowLights lights(tree.base());
  orvo::test::waitFor(lights.acquire());
  orvo::test::waitFor(lights.setColor(7));
  // Red cannot be written: green, cleared first, is already off, and blue, after red, still on.
  tree.block(QStringLiteral("red"), "brightness");
  EXPECT_NE(failureOf(lights.setColor(5)), QStringLiteral("(no failure)"));
  EXPECT_EQ(tree.brightness(QStringLiteral("green")), QByteArray("0"));
  EXPECT_EQ(tree.brightness(QStringLiteral("blue")), QByteArray("255"));
}

TEST(GlowLightsTest, AFailedRestoreStillRestoresTheOthers) {
  LedTree tree;
  tree.led(QStringLiteral("red"), "[none]", "3\n", "255");
  tree.led(QStringLiteral("green"), "[none]", "4\n", "255");
  OrvoLinuxGlowLights lights(tree.base());
  orvo::test::waitFor(lights.acquire());
  // Blocked after acquire, so the old values are already saved and it is the restore that meets
  // the pipe.
  tree.block(QStringLiteral("blue"), "brightness");
  EXPECT_EQ(failureOf(lights.release()), QStringLiteral("Unable to restore an indicator."));
  EXPECT_EQ(tree.brightness(QStringLiteral("red")), QByteArray("3"));
  EXPECT_EQ(tree.brightness(QStringLiteral("green")), QByteArray("4"));
  EXPECT_FALSE(lights.owned());
}

TEST(GlowLightsTest, MissingOrHostileFilesFailWithoutWaiting) {
  {
    QTemporaryDir empty;
    OrvoLinuxGlowLights lights(empty.path() + QStringLiteral("/leds"));
    EXPECT_EQ(failureOf(lights.acquire()), QStringLiteral("An indicator file is missing."));
  }
  {
    LedTree tree;
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a plain
    // blocking open would hang the test.
    tree.block(QStringLiteral("red"), "trigger");
    OrvoLinuxGlowLights lights(tree.base());
    EXPECT_EQ(failureOf(lights.acquire()), QStringLiteral("An indicator file cannot be read."));
  }
  {
    LedTree tree;
    tree.put(QStringLiteral("blue"), "brightness", QByteArray(4097, '1'));
    OrvoLinuxGlowLights lights(tree.base());
    EXPECT_EQ(failureOf(lights.acquire()), QStringLiteral("An indicator file is too large."));
  }
}

// Little-endian samples of one value.
QByteArray samples(qint16 value, int count) {
  // The low byte goes first. For example 4489 is 0x1189 and gives 89 11, while -4489 is 0xEE77 in
  // two's complement and gives 77 EE.
  QByteArray bytes;
  for (int i = 0; i < count; ++i) {
    bytes.append(char(value & 0xFF));
    bytes.append(char((value >> 8) & 0xFF));
  }
  return bytes;
}

// A window is 1,600 bytes, or 800 samples of two bytes. 1,000 + 600 fills one and leaves nothing,
// 3,200 fills two, and 1,601 fills one and leaves a single byte, so filled counts bytes and a
// chunk may end inside a sample.
TEST(GlowPcmTest, EveryFullWindowGivesOneLevel) {
  OrvoGlowPcm pcm;
  EXPECT_TRUE(pcm.add(QByteArray(1000, '\0')).isEmpty());
  EXPECT_EQ(pcm.add(QByteArray(600, '\0')).size(), 1);
  EXPECT_EQ(pcm.filled(), 0);
  EXPECT_EQ(pcm.add(QByteArray(3200, '\0')).size(), 2);
  EXPECT_EQ(pcm.add(QByteArray(1601, '\0')).size(), 1);
  EXPECT_EQ(pcm.filled(), 1);

  // The expected levels follow (rms - 0.012) / 0.25, held between 0 and 1. So 0.137 gives 0.125 /
  // 0.25 = 0.5, 0.062 gives 0.2, and 0.5 would give 1.952 and is cut to 1.
  const struct {
    double rms;
    double level;
  } cases[] = {{0.0, 0.0}, {0.262, 1.0}, {0.5, 1.0}, {0.137, 0.5}, {0.012, 0.0}, {0.062, 0.2}};
  for (const auto& c : cases) {
    OrvoGlowPcm window;
    const QList<double> levels = window.add(samples(qint16(std::lround(c.rms * 32768)), 800));
    ASSERT_EQ(levels.size(), 1);
    EXPECT_NEAR(levels.first(), c.level, 0.002) << "rms " << c.rms;
  }
  // Negative samples count as much as positive ones; a part window is carried over unchanged.
  OrvoGlowPcm mixed;
  QByteArray alternating;
  for (int i = 0; i < 400; ++i) alternating += samples(4489, 1) + samples(-4489, 1);
  // 999 bytes are 499 whole samples and the low byte of the next, so the meter has to join that
  // sample with the first byte of the second call.
  EXPECT_TRUE(mixed.add(alternating.left(999)).isEmpty());
  const QList<double> levels = mixed.add(alternating.mid(999));
  ASSERT_EQ(levels.size(), 1);
  EXPECT_NEAR(levels.first(), 0.5, 0.002);
}

// Scripts standing in for the sound server's tools, each writing what it was given.
class GlowAudioTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  OrvoFakeClock clock;

  QString file(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  // The script first notes its arguments, one to a line, in name.args and its process id in
  // name.pid, then runs the body. A missing .args file therefore means it did not run. The path
  // must not contain a single quote.
  QString script(const QString& name, const QByteArray& body) const {
    const QString path = file(name);
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(path) + ".args'\necho $$ > '" +
              QFile::encodeName(path) + ".pid'\n" + body + "\n");
    out.close();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  }
  QString sink(const QByteArray& body) { return script(QStringLiteral("pactl"), body); }
  QString capture(const QByteArray& body) { return script(QStringLiteral("parec"), body); }
  // parec sending a file of samples, then staying until it is stopped.
  QString sending(const QByteArray& pcm) {
    QFile out(file(QStringLiteral("pcm.raw")));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pcm);
    out.close();
    // exec keeps the process id, so the id noted by the script is that of sleep, and a signal to
    // the child reaches sleep and not a waiting shell.
    return capture("cat '" + QFile::encodeName(file(QStringLiteral("pcm.raw"))) + "'\nexec sleep 600");
  }
  std::unique_ptr<OrvoLinuxGlowAudio> audio(QString pactl, QString parec) {
    OrvoLinuxGlowAudio::Options options;
    options.pactl = std::move(pactl);
    options.parec = std::move(parec);
    options.clock = &clock;
    return std::make_unique<OrvoLinuxGlowAudio>(std::move(options));
  }
  bool alive(const QString& name) const {
    // A pid file that is not there gives text that converts to 0. That must not reach kill, where
    // 0 addresses the caller's own process group.
    const qint64 pid = contentOf(file(name) + QStringLiteral(".pid")).trimmed().toLongLong();
    // Signal 0 sends nothing and asks whether the process exists. One that has ended but was not
    // waited for still counts, so false also shows that the child was reaped.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
  }
};

QString startFailure(OrvoLinuxGlowAudio& audio, bool voice) {
  try {
    orvo::test::waitFor(audio.start(voice));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("(started)");
}

TEST_F(GlowAudioTest, CapturesThePlaybackMonitorWithTheFixedArgumentsAndGivesLevels) {
  auto devu = audio(sink("echo ' alsa_output.speaker '"), sending(samples(4489, 1600)));
  std::shared_ptr<OrvoGlowLevels> levels = orvo::test::waitFor(devu->start(false));
  QList<double> got;
  QObject::connect(levels.get(), &OrvoGlowLevels::level, levels.get(), [&](double level) { got << level; });
  levels->listen();
  EXPECT_EQ(contentOf(file(QStringLiteral("pactl.args"))), QByteArray("get-default-sink\n"));
  EXPECT_EQ(contentOf(file(QStringLiteral("parec.args"))),
            QByteArray("--device=alsa_output.speaker.monitor\n--format=s16le\n--rate=8000\n--channels=1\n--raw\n"));
  EXPECT_FALSE(alive(QStringLiteral("pactl")));
  // The windows of the first data were kept for the listener.
  ASSERT_TRUE(waitUntil([&] { return got.size() == 2; }));
  EXPECT_NEAR(got.first(), 0.5, 0.002);
  bool ended = false;
  QObject::connect(levels.get(), &OrvoGlowLevels::ended, levels.get(), [&] { ended = true; });
  orvo::test::waitFor(devu->stop());
  EXPECT_TRUE(ended);
  EXPECT_FALSE(alive(QStringLiteral("parec")));
}

TEST_F(GlowAudioTest, TheVoiceCapturesTheDefaultMicrophoneWithoutAskingForTheSink) {
  auto devu = audio(sink("echo speaker"), sending(QByteArray(1600, '\0')));
  std::shared_ptr<OrvoGlowLevels> levels = orvo::test::waitFor(devu->start(true));
  ASSERT_TRUE(levels);
  EXPECT_EQ(contentOf(file(QStringLiteral("parec.args"))).split('\n').first(), QByteArray("--device=@DEFAULT_SOURCE@"));
  // The script writes this file as its first act, so its absence shows that pactl was not run.
  EXPECT_FALSE(QFile::exists(file(QStringLiteral("pactl.args"))));
  orvo::test::waitFor(devu->stop());
}

TEST_F(GlowAudioTest, ASinkThatCannotBeNamedFailsTheStart) {
  const struct {
    const char* name;
    QByteArray body;
  } cases[] = {
      {"empty", "echo '   '"},
      {"exit code", "echo speaker; exit 1"},
      {"1,025 characters", "printf '%1025s' '' | tr ' ' x"},
      {"not UTF-8", "printf 'sp\\377ker'"},
  };
  // In turn: nothing left after trimming, a good name with exit code 1, one character over the
  // limit, and the byte 0xFF (octal 377), which UTF-8 does not allow.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto devu = audio(sink(c.body), sending(QByteArray(1600, '\0')));
    EXPECT_EQ(startFailure(*devu, false), QStringLiteral("Playback monitor unavailable."));
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("parec.args"))));
  }
  // 1,024 characters are still accepted: printf pads to 1,024 blanks and tr turns them into x.
  // This start runs parec and creates the file the loop expects to be absent, so it comes after
  // the loop.
  auto longest = audio(sink("printf '%1024s' '' | tr ' ' x"), sending(QByteArray(1600, '\0')));
  EXPECT_EQ(startFailure(*longest, false), QStringLiteral("(started)"));
  orvo::test::waitFor(longest->stop());
}

TEST_F(GlowAudioTest, ACaptureWithoutDataFailsAndIsReaped) {
  {
    auto devu = audio(QString(), capture("exit 0"));
    EXPECT_EQ(startFailure(*devu, true), QStringLiteral("Audio capture unavailable."));
  }
  auto devu = audio(QString(), capture("exec sleep 600"));
  bool done = false;
  QString failure;
  // Kept while the task runs: the coroutine reaches the test's locals through it.
  auto body = [&]() -> QCoro::Task<void> {
    try {
      auto start = devu->start(true);
      co_await start;
      failure = QStringLiteral("(started)");
    } catch (const OrvoError& error) {
      failure = error.message();
    }
    done = true;
  };
  auto starting = body();
  // Waits for the timer as well as the child, since time advanced before the timer is set would
  // not count towards the limit.
  ASSERT_TRUE(waitUntil([&] { return alive(QStringLiteral("parec")) && clock.pendingTimers() > 0; }));
  clock.advanceMillis(2999);
  // Lets an end that came too early run now; without this, done could be false for want of events.
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  clock.advanceMillis(1);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(failure, QStringLiteral("Audio capture did not start in time."));
  EXPECT_FALSE(alive(QStringLiteral("parec")));
}

TEST_F(GlowAudioTest, AProgramEndingWhileCapturingPutsItsEndIntoTheLevels) {
  // 3,200 zero bytes are two windows, enough for the start to succeed, and the sleep of 0.2 s
  // keeps the program's end from arriving together with the data.
  auto devu = audio(QString(), capture("head -c 3200 /dev/zero; sleep 0.2"));
  std::shared_ptr<OrvoGlowLevels> levels = orvo::test::waitFor(devu->start(true));
  QStringList errors;
  QObject::connect(levels.get(), &OrvoGlowLevels::error, levels.get(), [&](const QString& e) { errors << e; });
  levels->listen();
  ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
  EXPECT_EQ(errors, QStringList{QStringLiteral("Audio capture ended.")});
  orvo::test::waitFor(devu->stop());
}

TEST_F(GlowAudioTest, AProgramThatIsNotThereFailsTheStart) {
  auto devu = audio(QString(), file(QStringLiteral("no-such-parec")));
  EXPECT_EQ(startFailure(*devu, true), QStringLiteral("The capture program could not be started."));
  auto unnamed = audio(QString(), QString());
  EXPECT_NE(startFailure(*unnamed, true), QStringLiteral("(started)"));
}

// A child the test runs by hand: it counts the signals it is sent and ends on the first. A quiet
// one sends nothing.
class HandChild : public OrvoGlowProcess {
 public:
  HandChild(QList<int>& signals, bool quiet) : signals_(signals), quiet_(quiet) {}
  bool hasEnded() const override { return ended_; }
  void sendSignal(int signal) override {
    // Signals to a child that has ended are not counted. Those between the first signal and the
    // end are, so a capture that signals twice in that time shows up in the list.
    if (ended_) return;
    signals_ << signal;
    if (std::exchange(ending_, true)) return;
    // A real child's end arrives later, as an event.
    QMetaObject::invokeMethod(
        this,
        [this, signal] {
          ended_ = true;
          exit_.complete(-signal);
          if (listening_) Q_EMIT outputEnded();
        },
        Qt::QueuedConnection);
  }
  OrvoCompletion<int> exited() const override { return exit_; }
  void listen() override {
    listening_ = true;
    // One full window, sent from within listen, lets the start succeed. A quiet child leaves it
    // waiting for data.
    if (!quiet_) Q_EMIT output(QByteArray(1600, '\0'));
  }

 private:
  QList<int>& signals_;
  bool quiet_;
  bool ending_ = false;
  bool ended_ = false;
  bool listening_ = false;
  OrvoCompletion<int> exit_;
};

TEST_F(GlowAudioTest, AStopDuringTheStartCancelsItAndSignalsTheChildOnce) {
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "stopped while waiting for data" : "stopped while capturing");
    QList<int> signals;
    OrvoLinuxGlowAudio::Options options;
    options.parec = QStringLiteral("/usr/bin/parec");
    options.clock = &clock;
    // Takes the place of launching a program, so the parec path above is not run.
    options.startProcess = [&signals, quiet](QString, QStringList) -> QCoro::Task<std::unique_ptr<OrvoGlowProcess>> {
      co_return std::make_unique<HandChild>(signals, quiet);
    };
    OrvoLinuxGlowAudio devu(std::move(options));
    std::optional<QString> failure;
    std::shared_ptr<OrvoGlowLevels> levels;
    auto body = [&]() -> QCoro::Task<void> {
      try {
        auto start = devu.start(true);
        levels = co_await start;
        failure = QStringLiteral("(started)");
      } catch (const OrvoError& error) {
        failure = error.message();
      }
    };
    auto starting = body();
    // The sending child is waited for until the start has succeeded. The quiet one stays in its
    // wait for data, which cannot time out because the clock is not advanced.
    if (!quiet) {
      ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    }
    // Both stops begin before either is awaited, so they overlap, and the two together may send
    // one SIGTERM.
    auto first = devu.stop();
    auto second = devu.stop();
    orvo::test::waitFor(std::move(first));
    orvo::test::waitFor(std::move(second));
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, quiet ? QStringLiteral("Capture cancelled.") : QStringLiteral("(started)"));
    EXPECT_EQ(signals, QList<int>{SIGTERM});
    if (levels) {
      EXPECT_TRUE(levels->isClosed());
    }
  }
}

}  // namespace
