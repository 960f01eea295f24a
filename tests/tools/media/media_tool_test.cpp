// Drives the real tamberlo-media program: its command line, output lines, commands and exit codes.
#include "tests/tools/media/test_media_files.h"
#include "app/common/orvo_program_info.h"
#include "tests/support/orvo_test_files.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>

#include <memory>
#include <optional>
#include <vector>

// The built tool (orvo_test_paths in the CMakeLists).
extern const char kOrvoMediaTool[];

namespace {

// Compared with the whole of standard error, newline included, so an extra line from a library
// fails the test too.
const QByteArray kFailureLine = "The recording could not be opened.\n";

// One run from start to exit. When finished is false the code says nothing, so the tests assert
// finished before they look at the rest.
struct Finished {
  bool finished = false;
  int code = -1;
  QByteArray out;
  QByteArray err;
  qint64 elapsedMs = 0;
};

// Runs the program to its end with its input closed, blocking the calling thread. Tests that send
// commands or read positions during playback use PlayingTool instead.
Finished runTool(const QStringList& arguments, int timeoutMs = 30000, const QString& program = QString::fromUtf8(kOrvoMediaTool),
                 const QString& workingDirectory = {}) {
  QProcess process;
  QElapsedTimer clock;
  // Started before the process, so elapsedMs includes the time the program takes to start.
  clock.start();
  process.setProcessEnvironment(orvo::test::mediaToolEnvironment());
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  process.start(program, arguments);
  process.closeWriteChannel();
  Finished result;
  // waitForFinished is false on a timeout and when the program could not be started; the exit
  // status adds the crash, which also counts as not finished.
  result.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
  result.elapsedMs = clock.elapsed();
  if (!result.finished) {
    process.kill();
    process.waitForFinished();
  }
  result.code = process.exitCode();
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

// A playing run: collects the progress lines from standard error as they arrive.
class PlayingTool {
 public:
  // Returns without waiting for the program to start; the reading methods do that waiting. Input
  // stays open so that send() can be used until closeInput().
  explicit PlayingTool(const QStringList& arguments, const QString& program = QString::fromUtf8(kOrvoMediaTool),
                       const QProcessEnvironment& environment = orvo::test::mediaToolEnvironment()) {
    process_.setProcessEnvironment(environment);
    process_.start(program, arguments);
  }
  // A failed ASSERT leaves the test early, perhaps with most of a 95 s file still to play, so a
  // running tool is killed here and waited for.
  ~PlayingTool() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  // Reads for the given time; returns the positions that arrived meanwhile.
  std::vector<double> collect(int ms) {
    std::vector<double> fresh;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && process_.state() != QProcess::NotRunning) {
      // The clock can pass ms between the loop's check and this call. With ms 250 and 251 elapsed
      // the difference is -1, which Qt takes as waiting without limit, so the wait is held to at
      // least 1.
      process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, ms - clock.elapsed())));
      take(fresh);
    }
    // The tool's last lines can still be unread when the loop ends because it exited.
    take(fresh);
    return fresh;
  }

  // Reads until count lines arrived or the time is up; returns at most count lines.
  std::vector<double> waitForLines(std::size_t count, int timeoutMs = 15000) {
    std::vector<double> fresh;
    // Lines kept from an earlier call come first, and if they are enough the loop is not entered.
    take(fresh);
    QElapsedTimer clock;
    clock.start();
    while (fresh.size() < count && clock.elapsed() < timeoutMs && process_.state() != QProcess::NotRunning) {
      // Waits in short slices, so standard error is looked at about every 100 ms and the overall
      // limit is checked as often.
      process_.waitForReadyRead(100);
      take(fresh);
    }
    // One read can bring more lines than asked for (a busy machine): the rest go to the next read.
    if (fresh.size() > count) {
      // take() has just emptied early_, so nothing is overwritten. With count 2 and five lines
      // read, two are returned and three are kept.
      early_.assign(fresh.begin() + static_cast<std::ptrdiff_t>(count), fresh.end());
      fresh.resize(count);
    }
    return fresh;
  }

  // Sends the bytes as they are, so a command needs its own newline. No event loop runs in these
  // tests, so the write has to be waited for here.
  void send(const QByteArray& bytes) {
    process_.write(bytes);
    process_.waitForBytesWritten();
  }
  void closeInput() { process_.closeWriteChannel(); }
  bool waitForExit(int ms) {
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first. A crash gives false as well.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(ms)) return false;
    return process_.exitStatus() == QProcess::NormalExit;
  }
  int exitCode() const { return process_.exitCode(); }
  const QStringList& strangeLines() const { return strange_; }

 private:
  // Adds the positions at hand to fresh in order of arrival: first the lines held back earlier,
  // then what is new on standard error. Lines that are not progress go to strange_, which the
  // tests expect to be empty.
  void take(std::vector<double>& fresh) {
    fresh.insert(fresh.end(), early_.begin(), early_.end());
    early_.clear();
    // A read can end in the middle of a line. "30.1" stays here until "28 M-A: 0.000" and its
    // newline arrive, and then gives 30.128.
    pending_ += process_.readAllStandardError();
    static const QRegularExpression progress("^(\\d+\\.\\d{3}) M-A: 0\\.000$");
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
      const QString line = QString::fromUtf8(pending_.left(end));
      // Removes the newline along with the line; otherwise the next search would find it at 0 and
      // report an empty strange line.
      pending_.remove(0, end + 1);
      const auto match = progress.match(line);
      if (match.hasMatch()) fresh.push_back(match.captured(1).toDouble());
      else strange_ << line;
    }
  }

  QProcess process_;
  QByteArray pending_;
  std::vector<double> early_;  // lines read before they were asked for
  QStringList strange_;
};

// A PulseAudio server of the test's own, playing into its null sink; absent when the machine
// has no pulseaudio program.
class PrivateSoundServer {
 public:
  // True once the server's socket exists. False means there is nothing to play into, and the
  // caller skips its test.
  bool start() {
    const QString program = QStandardPaths::findExecutable("pulseaudio");
    if (program.isEmpty() || !dir_.isValid()) return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With this variable gone and both directories below moved to the temporary one, the daemon
    // does not touch the user's own sound server or its settings.
    environment.remove("PULSE_SERVER");
    environment.insert("HOME", dir_.path());
    environment.insert("XDG_RUNTIME_DIR", dir_.path());
    daemon_.setProcessEnvironment(environment);
    daemon_.setStandardOutputFile(QProcess::nullDevice());
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    // -n leaves out the default start-up script, so the sink and the socket have to be loaded by
    // name. Without daemonizing, the process stays a child that the destructor can kill, and the
    // idle time of -1 keeps it up while no stream plays.
    daemon_.start(program, {"-n", "--log-level=error", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-F", "/dev/null",
                            "--load=module-null-sink",
                            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket()});
    if (!daemon_.waitForStarted()) return false;
    QElapsedTimer clock;
    clock.start();
    // A started process does not have its socket yet, so the file is polled for up to 10 s, or
    // until the daemon gives up.
    while (!QFileInfo::exists(socket()) && clock.elapsed() < 10000 && daemon_.state() == QProcess::Running)
      QThread::msleep(50);
    // The loop also ends on a timeout and on a dead daemon, so the file is asked for again.
    return QFileInfo::exists(socket());
  }
  ~PrivateSoundServer() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  QString address() const { return "unix:" + socket(); }

  // The names of the streams playing into it, or nullopt when that cannot be asked.
  std::optional<QByteArray> playingStreams() const {
    const QString pactl = QStandardPaths::findExecutable("pactl");
    // No answer is kept apart from an empty list: the caller leaves its check out for the first,
    // while an empty list fails it.
    if (pactl.isEmpty()) return std::nullopt;
    QProcess query;
    query.start(pactl, {"-s", address(), "list", "sink-inputs"});
    if (!query.waitForFinished(10000) || query.exitCode() != 0) return std::nullopt;
    return query.readAllStandardOutput();
  }

 private:
  // The one place that names the socket: the daemon creates it, start() waits for it, and the tool
  // and pactl connect to it.
  QString socket() const { return dir_.filePath("native"); }
  // Declared before daemon_, so it is destroyed after it and the directory outlives the server
  // using it.
  QTemporaryDir dir_;
  QProcess daemon_;
};

// The media files are made once for the whole suite and shared, so a test must not change or
// remove them.
class MediaToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Has to come first: path() goes through dir_, which is null until here and again after
    // TearDownTestSuite().
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    struct Made {
      const char* name;
      const char* encoder;
      double seconds;
      double frequency;
      int rate;
    };
    // The silent WAV gives an exact length, 95 s at 8000 samples a second being 760000 samples.
    // Tests of the compressed files allow 0.1 s either way.
    const Made made[] = {
        {"silence95.wav", "pcm_s16le", 95, 0, 8000},  {"tone.wav", "pcm_s16le", 1.5, 440, 22050},
        {"tone.mp3", "libmp3lame", 1.5, 440, 22050}, {"tone.ogg", "libvorbis", 1.5, 440, 22050},
        {"tone 3s.mp3", "libmp3lame", 3, 440, 22050},
        // Far above what a sound server takes: played resampled.
        {"tone768k.wav", "pcm_s16le", 1.5, 440, 768000},
    };
    for (const Made& m : made) {
      const QString error = orvo::test::writeTestMedia(path(m.name), m.encoder, m.seconds, m.frequency, m.rate);
      ASSERT_TRUE(error.isEmpty()) << m.name << ": " << error.toStdString();
    }
    QFile garbage(path("garbage.mp3"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    QByteArray noise(64 * 1024, '\0');
    // The same bytes on every run, without a random source: 13, then 7932 % 251 = 151, and so on.
    // The largest product, 65535 * 7919, is about 519 million and fits an int.
    for (int i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    garbage.write(noise);
    garbage.close();
    QFile empty(path("empty.wav"));
    // Opening for writing is enough to create the file with no bytes in it.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    ASSERT_TRUE(orvo::test::makeFifo(path("fifo.mp3")));
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static QString path(const QString& name) { return dir_->filePath(name); }

  static std::unique_ptr<QTemporaryDir> dir_;
};
std::unique_ptr<QTemporaryDir> MediaToolTest::dir_;

TEST_F(MediaToolTest, NoMediaOrMediaOnStandardInputExitsTwoAtOnce) {
  const QStringList cases[] = {
      {},
      {"pipe:0"},
      {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", "pipe:0"},
      {"-nodisp", "-autoexit", "-ss", "30.000", "-i", "pipe:0"},
  };
  for (const QStringList& arguments : cases) {
    // The bound leaves room for a busy machine; a tool that waits for input never meets it.
    const Finished run = runTool(arguments, 10000);
    ASSERT_TRUE(run.finished) << arguments.join(' ').toStdString();
    EXPECT_EQ(run.code, 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.isEmpty());
  }
}

TEST_F(MediaToolTest, HelpAndVersionAnswerOnlyAsTheOneArgument) {
  const QByteArray version = QByteArray("tamberlo-media ") + orvoProjectVersion() + "\n";
  struct Case {
    QStringList arguments;
    int code;
    QByteArray out;  // "usage": the help text
    QByteArray err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "usage", ""},
      {{"--version"}, 0, version, ""},
      // Beside other arguments they are ignored, or the location, as any other argument.
      {{"--version", "-show_entries", path("silence95.wav")}, 0, "95.000000\n", ""},
      {{"--help", "pipe:0"}, 2, "", ""},
      {{"-show_entries", "--version"}, 5, "", kFailureLine},
      {{"--help", "--version"}, 5, "", kFailureLine},
      {{"-help"}, 5, "", kFailureLine},
      {{"--version="}, 5, "", kFailureLine},
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments.join(' ').toStdString();
    const Finished run = runTool(c.arguments, 10000);
    ASSERT_TRUE(run.finished) << what;
    EXPECT_EQ(run.code, c.code) << what;
    // "usage" is a marker, not expected output. Just the start and the final newline are checked,
    // so the help text can be reworded freely.
    if (c.out == "usage") {
      EXPECT_TRUE(run.out.startsWith("Usage: tamberlo-media ")) << run.out.toStdString();
      EXPECT_TRUE(run.out.endsWith("\n"));
    } else {
      EXPECT_EQ(run.out, c.out) << what;
    }
    EXPECT_EQ(run.err, c.err) << what;
  }
}

TEST_F(MediaToolTest, ProbePrintsTheDurationWithSixDecimals) {
  struct Case {
    QStringList arguments;
    double seconds;
    double tolerance;
  };
  const Case cases[] = {
      {{"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
        path("silence95.wav")},
       95, 0},
      // -ss changes nothing in probe mode, and -show_entries counts wherever it stands.
      {{"-ss", "10.000", path("silence95.wav"), "-show_entries", path("silence95.wav")}, 95, 0},
      {{"-show_entries", path("tone.mp3")}, 1.5, 0.1},
      {{"-show_entries", path("tone.ogg")}, 1.5, 0.1},
      {{"-show_entries", path("tone 3s.mp3")}, 3, 0.1},
  };
  // The newline is part of the pattern: one number, exactly six decimals, one line end and nothing
  // more.
  static const QRegularExpression sixDecimals("^\\d+\\.\\d{6}\n$");
  for (const Case& c : cases) {
    const Finished run = runTool(c.arguments);
    const std::string what = c.arguments.join(' ').toStdString();
    ASSERT_TRUE(run.finished) << what;
    EXPECT_EQ(run.code, 0) << what;
    EXPECT_TRUE(sixDecimals.match(QString::fromUtf8(run.out)).hasMatch()) << what << ": " << run.out.toStdString();
    EXPECT_NEAR(run.out.trimmed().toDouble(), c.seconds, c.tolerance) << what;
    // A tolerance of 0 also selects this exact text, so a new case with another length needs a
    // tolerance or its own expectation.
    if (c.tolerance == 0) {
      EXPECT_EQ(run.out, QByteArray("95.000000\n"));
    }
    EXPECT_TRUE(run.err.isEmpty()) << what << ": " << run.err.toStdString();
  }
}

// Exit code 5 comes with the message and means the arguments are unusable as they stand. Media
// that is acceptable in form but fails to open is code 3, without a message, in the test further
// down.
TEST_F(MediaToolTest, UnusableLocationsAndOffsetsEndWithTheMessageAndFive) {
  const QString wav = path("silence95.wav");
  const QStringList cases[] = {
      {"-show_entries", path("missing.wav")},
      {path("missing.wav")},
      {"-show_entries", dir_->path()},
      // Never read as one of the libraries' protocols: these are just (missing) file names.
      {"-show_entries", "concat:" + wav + "|" + wav},
      {"-show_entries", "file:" + wav},
      {"-show_entries", "pipe:"},
      {"-show_entries", "-"},
      // A start offset that is not a number.
      {"-ss", "abc", wav},
      {"-ss", "", wav},
      {"-ss", "30abc", wav},
      {"-ss", " 30", wav},
      {"-ss", "1e999", wav},
      {"-ss", "nan", wav},
      // Offsets no position can hold.
      {"-ss", "1e300", wav},
      {"-ss", "-1e300", wav},
      {"-ss", "1e12", wav},
      // -ss just before the location reads the location as the offset.
      {"-ss", wav},
      // Web addresses without a usable host.
      {"-show_entries", "https://"},
      {"http://exa mple.org/a.mp3"},
      {"-show_entries", "http://[::1"},
      {"-show_entries", "http://[::1/a.mp3"},
      {"-show_entries", "http://[zz]/a.mp3"},
      {"-show_entries", "http://[::1]:99999/a.mp3"},
      {"-show_entries", "http://example.org:8o/a.mp3"},
      {"-show_entries", "http://user@/a.mp3"},
      // Only regular files, and nothing waits on a FIFO or a device (a wait would never end).
      {"-show_entries", path("fifo.mp3")},
      {path("fifo.mp3")},
      {"-show_entries", "/dev/zero"},
  };
  for (const QStringList& arguments : cases) {
    const Finished run = runTool(arguments);
    const std::string what = arguments.join(' ').toStdString();
    // This is also the check that nothing waits: a tool stuck on the FIFO would be killed after
    // runTool's 30 s and reported as not finished.
    ASSERT_TRUE(run.finished) << what;
    EXPECT_EQ(run.code, 5) << what;
    EXPECT_EQ(run.err, kFailureLine) << what;
    EXPECT_TRUE(run.out.isEmpty()) << what;
  }
}

TEST_F(MediaToolTest, ARelativePathIsRefusedEvenWhereItWouldBeFound) {
  for (const QString& relative : {QString("silence95.wav"), QString("./silence95.wav")}) {
    // The tool is started inside the media directory, where both names exist, so the refusal is
    // for the relative form and not for a missing file.
    const Finished run = runTool({"-show_entries", relative}, 30000, QString::fromUtf8(kOrvoMediaTool), dir_->path());
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.code, 5) << relative.toStdString();
    EXPECT_EQ(run.err, kFailureLine);
  }
}

TEST_F(MediaToolTest, MediaThatCannotBeOpenedExitsThreeWithoutAMessage) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  // The system picks a free port. Once the listener is closed, connecting to that port is refused.
  const quint16 closedPort = probe.serverPort();
  probe.close();
  // Takes connections (the system accepts them for it) and never answers.
  QTcpServer silent;
  // Must stay open through the loop. The connection succeeds but the TLS handshake gets no reply,
  // so the tool's own time limit has to end the run.
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QStringList cases[] = {
      {"-show_entries", path("garbage.mp3")},
      {path("garbage.mp3")},
      {"-show_entries", path("empty.wav")},
      {"-show_entries", QString("https://127.0.0.1:%1/tone.mp3").arg(closedPort)},
      {"-nodisp", QString("http://127.0.0.1:%1/tone.mp3").arg(closedPort)},
      // A well-formed IPv6 literal is an address like any other.
      {"-show_entries", QString("http://[::1]:%1/tone.mp3").arg(closedPort)},
      {"-show_entries", QString("https://127.0.0.1:%1/tone.mp3").arg(silent.serverPort())},
  };
  for (const QStringList& arguments : cases) {
    // Above the 22 s checked below, so a run of 23 s still ends by itself and fails with its time
    // shown, while one beyond 25 s is killed.
    const Finished run = runTool(arguments, 25000);
    const std::string what = arguments.join(' ').toStdString();
    ASSERT_TRUE(run.finished) << what;
    EXPECT_EQ(run.code, 3) << what;
    EXPECT_LT(run.elapsedMs, 22000) << what;
    EXPECT_TRUE(run.err.isEmpty()) << what << ": " << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << what;
  }
}

TEST_F(MediaToolTest, PlaybackStartsAtTheLastStartOffset) {
  const QStringList cases[] = {
      {"-nodisp", "-autoexit", "-ss", "30.000", "-loglevel", "warning", "-stats", path("silence95.wav")},
      {"-ss", "50.000", "-ss", "30.000", path("silence95.wav")},
  };
  for (const QStringList& arguments : cases) {
    PlayingTool tool(arguments);
    const std::vector<double> lines = tool.waitForLines(3);
    ASSERT_EQ(lines.size(), 3u) << arguments.join(' ').toStdString();
    EXPECT_GE(lines[0], 30.0);
    // The first line may come a little after the start; 0.4 s covers that and is far from the 50 s
    // that the second case gives first.
    EXPECT_LE(lines[0], 30.4);
    // The position must move, not just be printed three times.
    EXPECT_GT(lines[2], lines[0]);
    EXPECT_TRUE(tool.strangeLines().isEmpty()) << tool.strangeLines().join('|').toStdString();
  }
}

TEST_F(MediaToolTest, PauseStopsProgressUntilResumeAndOnlyExactWordsCount) {
  PlayingTool tool({"-ss", "10.000", path("silence95.wav")});
  // Two lines show that playback is under way before the first command is sent.
  ASSERT_EQ(tool.waitForLines(2).size(), 2u);

  // Not commands: progress goes on.
  tool.send("Pause\npause \n pause\npause\r\nPAUSE\nresume\n");
  const std::vector<double> goingOn = tool.collect(600);
  ASSERT_GE(goingOn.size(), 3u);

  tool.send("pause\n");
  // Lines already on their way when the pause is sent still arrive. They are taken here so that
  // the next read can demand silence.
  const std::vector<double> settling = tool.collect(250);
  EXPECT_LE(settling.size(), 2u);
  // Playing on would bring about eight lines in this time.
  EXPECT_TRUE(tool.collect(800).empty());

  tool.send("resume\n");
  const std::vector<double> resumed = tool.waitForLines(3);
  ASSERT_EQ(resumed.size(), 3u);
  // Paused time is not played: it continues from where it stopped.
  const double before = settling.empty() ? goingOn.back() : settling.back();
  EXPECT_GE(resumed.front(), before);
  EXPECT_LE(resumed.front(), before + 0.35);
  EXPECT_TRUE(tool.strangeLines().isEmpty()) << tool.strangeLines().join('|').toStdString();
}

TEST_F(MediaToolTest, ClosedInputLeavesPlaybackRunningToTheEnd) {
  for (const char* name : {"tone.wav", "tone.mp3", "tone.ogg", "tone768k.wav"}) {
    PlayingTool tool({"-nodisp", "-autoexit", path(name)});
    tool.closeInput();
    // Returns as soon as the tool exits, so the 6 s are a limit and not the usual duration.
    const std::vector<double> lines = tool.collect(6000);
    ASSERT_TRUE(tool.waitForExit(5000)) << name;
    EXPECT_EQ(tool.exitCode(), 0) << name;
    // About 1.5 s of sound at one line per 100 ms, rising, ending near the end.
    ASSERT_GE(lines.size(), 8u) << name;
    EXPECT_LE(lines.size(), 20u) << name;
    // Equal neighbours are allowed: a position may be reported twice but must not go back.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i], lines[i - 1]) << name;
    EXPECT_LT(lines.front(), 0.3) << name;
    EXPECT_GT(lines.back(), 1.2) << name;
    EXPECT_LE(lines.back(), 1.7) << name;
    EXPECT_TRUE(tool.strangeLines().isEmpty()) << name << ": " << tool.strangeLines().join('|').toStdString();
  }
}

TEST_F(MediaToolTest, PlaysIntoASoundServerWhenOneAnswers) {
  // Declared before both tools, so it is destroyed after them and neither loses its server while
  // it plays.
  PrivateSoundServer server;
  if (!server.start()) GTEST_SKIP() << "no pulseaudio program to start a sound server with";
  PlayingTool tool({"-nodisp", "-autoexit", path("tone.mp3")}, QString::fromUtf8(kOrvoMediaTool), orvo::test::mediaToolEnvironment(server.address()));
  // Lines are awaited first, so that the stream exists by the time the server is asked for it.
  ASSERT_EQ(tool.waitForLines(2).size(), 2u);
  if (const auto streams = server.playingStreams()) {
    EXPECT_TRUE(streams->contains("tamberlo-media")) << streams->toStdString();
  }

  tool.send("pause\n");
  // Takes the lines still on their way; the next read must then be empty.
  tool.collect(300);
  EXPECT_TRUE(tool.collect(600).empty());
  tool.send("resume\n");
  // Comes after the resume, since no command can be sent once the input is closed. Playback then
  // has to reach its end without it.
  tool.closeInput();
  const std::vector<double> rest = tool.collect(15000);
  ASSERT_TRUE(tool.waitForExit(1000));
  EXPECT_EQ(tool.exitCode(), 0);
  ASSERT_FALSE(rest.empty());
  // The tone lasts 1.5 s, so a last position in this range shows it was played to about its end
  // after the pause.
  EXPECT_GT(rest.back(), 1.2);
  EXPECT_LE(rest.back(), 1.7);
  EXPECT_TRUE(tool.strangeLines().isEmpty()) << tool.strangeLines().join('|').toStdString();

  // A rate the server cannot take is resampled for it, never a failed assertion.
  PlayingTool high({"-nodisp", "-autoexit", path("tone768k.wav")}, QString::fromUtf8(kOrvoMediaTool),
                   orvo::test::mediaToolEnvironment(server.address()));
  high.closeInput();
  const std::vector<double> lines = high.collect(6000);
  ASSERT_TRUE(high.waitForExit(5000));
  EXPECT_EQ(high.exitCode(), 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_GT(lines.back(), 1.2);
}

}  // namespace
