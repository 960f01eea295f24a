/*
 * Drives ZulAudioPlayer with a fake media tool in a temporary folder and a fake clock, and checks
 * the processes it starts, the events it sends and the errors it reports. Selecting a source runs
 * the tool as a probe for the length; play then runs it again, and its progress lines become
 * position events and the ready state. ORVO_FAKE_ settings steer the tool, and its log supplies
 * the runs and process ids that the tests compare. Timeouts pass when a test advances the clock,
 * but the processes are real, so their effects are awaited with waitUntil or settle.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPromise>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <fcntl.h>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/files/system/orvo_file_system.h"
#include "app/media/zul_audio_player.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeToolSettings;
using orvo::test::outcomeOf;
using orvo::test::settle;
using orvo::test::PlayerEvents;
using orvo::test::ToolFolder;
using orvo::test::waitUntil;

namespace {

// What ready() reports when a play ended before enough progress was seen to count as started.
const char kDidNotStart[] = "OrvoStateError: Audio did not start.";

// The complete argument list of a play run, with the offset in seconds and three decimals, such as
// "83.250". Tests compare the list as a whole, so an added or reordered argument fails them.
QStringList playArguments(const QString& offset, const QString& source) {
  return {"-nodisp", "-autoexit", "-loglevel", "warning", "-stats", "-rw_timeout", "15000000", "-ss", offset, source};
}

class AudioPlayer : public ::testing::Test {
 protected:
  // The log path must be set before a player starts the tool, since runs, pids and reads are taken
  // from what the tool records. The song needs no real audio: its length comes from the fake
  // probe.
  void SetUp() override {
    folder_.installFake();
    settings_.set("ORVO_FAKE_LOG", folder_.logPath().toUtf8());
    song_ = folder_.path(QStringLiteral("song.wav"));
    QFile file(song_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
  }

  std::unique_ptr<ZulAudioPlayer> makePlayer(ZulAudioPlayer::Options options = {}) {
    // Overwrites the context even when a test passes its own options, so players made here use the
    // fake tools and the fake clock.
    options.context = folder_.context(&clock_);
    return std::make_unique<ZulAudioPlayer>(std::move(options));
  }
  // A player with song_ selected.
  std::unique_ptr<ZulAudioPlayer> selectedPlayer() {
    auto player = makePlayer();
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The probe made here adds one run to the log, before those of the test itself.
    EXPECT_GT(orvo::test::waitFor(player->setFilePath(song_)), 0);
    return player;
  }
  // The runs of the play form.
  std::vector<QStringList> playRuns() const {
    std::vector<QStringList> runs;
    for (const QStringList& run : folder_.runs()) {
      // Probes ask for -show_entries and plays do not, which is how the two forms are told apart
      // in the shared log.
      if (!run.contains(QStringLiteral("-show_entries"))) runs.push_back(run);
    }
    return runs;
  }

  // Players get a pointer to clock_ through their context. They are local to the test bodies, so
  // they are gone before these members are destroyed.
  ToolFolder folder_;
  FakeToolSettings settings_;
  OrvoFakeClock clock_;
  QString song_;
};

// The length is 0 until a probe has answered, then in milliseconds: 12500 for 12.5 seconds.
TEST_F(AudioPlayer, ASourceIsProbedForItsLength) {
  auto player = makePlayer();
  EXPECT_EQ(player->duration(), 0);
  EXPECT_EQ(orvo::test::waitFor(player->setFilePath(song_)), 12500);
  EXPECT_EQ(player->duration(), 12500);
  EXPECT_EQ(orvo::test::waitFor(player->setUrl(QStringLiteral("https://media.example.test/a%20b.mp3"))), 12500);
  const std::vector<QStringList> runs = folder_.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (QStringList{"-v", "error", "-rw_timeout", "15000000", "-show_entries", "format=duration", "-of",
                                  "default=noprint_wrappers=1:nokey=1", song_}));
  // The address reaches the tool still encoded, with %20 not turned into a space.
  EXPECT_EQ(runs[1].last(), QStringLiteral("https://media.example.test/a%20b.mp3"));
}

// A name that is not UTF-8 reaches the tool as a link to that very file, in a private folder that
// goes with each run; a valid name goes as it is, even the twin holding U+FFFD where the other has
// its bad byte (the path Qt alone would have made of it).
TEST_F(AudioPlayer, ANameThatIsNotUtf8ProbesAndPlaysItsOwnFile) {
  // Paths are put together as bytes, because a QString cannot carry the byte 0xFF through Qt's own
  // name encoding.
  const QByteArray folder = QFile::encodeName(folder_.path(QString())) + '/';
  struct Row {
    const char* what;
    QByteArray name;
    QByteArray content;
    bool linked;
  } rows[] = {
      {"a byte that is not UTF-8", "bad\xFF.wav", "the bad byte's own", true},
      {"U+FFFD in its place", "bad\xEF\xBF\xBD.wav", "the valid twin", false},
  };
  // The temporary folder's removal decodes names as UTF-8 and cannot remove these.
  struct Removal {
    QList<QByteArray> files;
    // A destructor does the removal so that it also happens when an ASSERT leaves the test early.
    ~Removal() {
      for (const QByteArray& file : files) ::unlink(file.constData());
    }
  } removal;
  for (const Row& row : rows) {
    // Listed before the file is created, so a failed write still leads to its removal.
    removal.files << folder + row.name;
    // O_EXCL makes the open fail if the name exists already, which proves that the two names are
    // two separate files.
    const int fd = ::open((folder + row.name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, row.content.constData(), row.content.size()), row.content.size());
    ::close(fd);
  }
  // Runs after both files exist. With the twin in place, a wrongly decoded name would open the
  // twin and show its content, instead of merely failing.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const QString listed = orvoDecodeExactName(folder + row.name);
    // The log grows across rows, so this row's runs and reads are counted from here.
    const std::size_t before = folder_.runs().size();
    auto player = makePlayer();
    ASSERT_EQ(orvo::test::waitFor(player->setFilePath(listed)), 12500);
    const QString probed = folder_.runs().back().last();
    orvo::test::waitFor(player->play());
    orvo::test::waitFor(player->ready());
    const QString played = folder_.runs().back().last();
    EXPECT_EQ(folder_.runs().size(), before + 2);
    // The probe and the play must each have read this row's own content, which shows that the
    // right file was opened whatever its path looked like.
    EXPECT_EQ(folder_.reads().mid(qsizetype(before)), QStringList(2, QString::fromLatin1(row.content)));
    if (!row.linked) {
      EXPECT_EQ(probed, listed);
      EXPECT_EQ(played, listed);
      continue;
    }
    for (const QString& link : {probed, played}) {
      EXPECT_TRUE(link.startsWith(QDir::tempPath() + QStringLiteral("/orvo-media-"))) << link.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(probed).path()));  // gone with the probe
    // lstat does not follow links, so this looks at the private folder itself. The mask drops the
    // file type and keeps the permission and special bits, which must be exactly 0700.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(played).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // The play's folder lasts as long as its run, so it has to disappear once dispose has ended
    // that run.
    orvo::test::waitFor(player->dispose());
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(QFileInfo(played).path()); }));
  }
}

TEST_F(AudioPlayer, SourcesAndProbeAnswersThatAreRefused) {
  // Opening a FIFO to read normally blocks until a writer appears, so it must be turned down like
  // a folder, although the path exists.
  const QString fifo = folder_.path(QStringLiteral("pipe.wav"));
  ASSERT_TRUE(orvo::test::makeFifo(fifo));
  const std::string https = "OrvoFormatError: Audio requires HTTPS.";
  const std::string local = "OrvoFormatError: Audio requires a local absolute file.";
  const std::string unavailable = "OrvoFormatError: Audio file is unavailable.";
  const std::string noDuration = "OrvoFormatError: Audio duration unavailable.";
  // The url flag picks setUrl or setFilePath, and settings shape the probe's answer for the row.
  // In the overflow row 1e17 seconds would be 1e20 milliseconds, beyond a qint64. The padded row
  // drops the byte order mark and spaces, and 2.5004 seconds becomes 2500.
  struct Row {
    const char* what;
    bool url;
    QString source;
    std::vector<std::pair<const char*, QByteArray>> settings;
    std::string outcome;
  } rows[] = {
      {"http", true, "http://media.example.test/a.mp3", {}, https},
      {"no host", true, "https:///a.mp3", {}, https},
      {"not an address", true, "song.mp3", {}, https},
      {"relative path", false, "song.wav", {}, local},
      {"NUL in the path", false, song_ + QChar(u'\0') + "x", {}, local},
      {"folder", false, folder_.path(QStringLiteral("media-tools")), {}, unavailable},
      {"FIFO", false, fifo, {}, unavailable},
      {"missing file", false, folder_.path(QStringLiteral("absent.wav")), {}, unavailable},
      {"probe exit 1", false, song_, {{"ORVO_FAKE_PROBE_EXIT", "1"}}, noDuration},
      {"words", false, song_, {{"ORVO_FAKE_PROBE", "N/A\n"}}, noDuration},
      {"zero", false, song_, {{"ORVO_FAKE_PROBE", "0.000000\n"}}, noDuration},
      {"negative", false, song_, {{"ORVO_FAKE_PROBE", "-3.5\n"}}, noDuration},
      {"infinite", false, song_, {{"ORVO_FAKE_PROBE", "inf\n"}}, noDuration},
      {"not a number", false, song_, {{"ORVO_FAKE_PROBE", "nan\n"}}, noDuration},
      {"outside the double range", false, song_, {{"ORVO_FAKE_PROBE", "1e400\n"}}, noDuration},
      {"too long for milliseconds", false, song_, {{"ORVO_FAKE_PROBE", "1e17\n"}}, noDuration},
      {"hexadecimal", false, song_, {{"ORVO_FAKE_PROBE", "0x10\n"}}, noDuration},
      {"two numbers", false, song_, {{"ORVO_FAKE_PROBE", "1.0\n2.0\n"}}, noDuration},
      {"malformed UTF-8", false, song_, {{"ORVO_FAKE_PROBE", "12.5\xff\n"}}, noDuration},
      {"more than 64 KiB", false, song_, {{"ORVO_FAKE_PROBE_BYTES", "70000"}}, noDuration},
      {"padded", false, song_, {{"ORVO_FAKE_PROBE", "\xef\xbb\xbf 2.5004 \n"}}, "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Belongs to one row. The last row expects a normal answer, so it would fail if an earlier
    // exit code or oversized output were still set.
    FakeToolSettings settings;
    for (const auto& [name, value] : row.settings) settings.set(name, value);
    auto player = makePlayer();
    EXPECT_EQ(outcomeOf(row.url ? player->setUrl(row.source) : player->setFilePath(row.source)), row.outcome);
    // A refused source leaves the new player's length at 0.
    EXPECT_EQ(player->duration(), row.outcome == "ok" ? 2500 : 0);
  }
}

TEST_F(AudioPlayer, AProbeThatDoesNotAnswerIsKilledAfter25Seconds) {
  settings_.set("ORVO_FAKE_PROBE_HANG", "1");
  auto player = makePlayer();
  auto selecting = player->setFilePath(song_);
  // Waits for the timer as well as the process: a clock advanced before the timer exists would not
  // count towards the 25 seconds.
  ASSERT_TRUE(waitUntil([&] { return !folder_.pids().empty() && clock_.pendingTimers() > 0; }));
  // One second short of the limit the probe must still be alive, which fixes the limit from both
  // sides.
  clock_.advanceSeconds(24);
  settle();
  EXPECT_TRUE(orvo::test::processRuns(folder_.pids()[0]));
  clock_.advanceSeconds(1);
  EXPECT_EQ(outcomeOf(std::move(selecting)), "OrvoMediaTimeoutError: The media tool did not answer in time.");
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(folder_.pids()[0]); }));
}

TEST_F(AudioPlayer, TwoPlaysStartOneProcess) {
  auto player = selectedPlayer();
  PlayerEvents events(*player);
  // Without a play there is nothing to wait for, so ready() fails at once instead of hanging.
  EXPECT_EQ(outcomeOf(player->ready()), "OrvoStateError: Audio has not started.");
  // Both calls are made before either is awaited, so the second arrives while the first may still
  // be starting.
  auto first = player->play();
  auto second = player->play();
  orvo::test::waitFor(std::move(first));
  orvo::test::waitFor(std::move(second));
  EXPECT_TRUE(player->playing());
  orvo::test::waitFor(player->ready());
  orvo::test::waitFor(player->play());  // already playing: nothing starts
  ASSERT_TRUE(waitUntil([&] { return events.saw("ready"); }));
  EXPECT_EQ(playRuns(), (std::vector<QStringList>{playArguments("0.000", song_)}));
  EXPECT_EQ(events.states, (std::vector<QString>{"ready"}));
  EXPECT_EQ(events.positions.front(), 0);
}

TEST_F(AudioPlayer, SeekWhilePlayingRestartsThere) {
  // The tool reports media times: its first line after "-ss 83.250" says 83.250.
  settings_.set("ORVO_FAKE_PROBE", "120.000000\n").set("ORVO_FAKE_START", "absolute");
  auto player = selectedPlayer();
  PlayerEvents events(*player);
  orvo::test::waitFor(player->play());
  orvo::test::waitFor(player->ready());
  // Forgets the positions of the first run, so that the front one below belongs to the run after
  // the seek.
  events.positions.clear();
  orvo::test::waitFor(player->seek(83250));
  orvo::test::waitFor(player->ready());
  ASSERT_TRUE(waitUntil([&] { return events.positions.size() >= 2; }));
  const std::vector<QStringList> runs = playRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], playArguments("83.250", song_));
  EXPECT_EQ(events.positions.front(), 83250);
  // The upper bound catches an offset added twice: 83250 on top of a reported 83.250 seconds would
  // give 166500.
  for (qint64 position : events.positions) {
    EXPECT_GE(position, 83250);
    EXPECT_LT(position, 100000);
  }
  EXPECT_FALSE(orvo::test::processRuns(folder_.pids()[1]));  // the first play process (after the probe)
}

TEST_F(AudioPlayer, SeekWhilePausedOnlyMoves) {
  auto player = selectedPlayer();
  PlayerEvents events(*player);
  // Goes past the end and is cut to the length, 12500, which makes the next seek a move to where
  // the player already is.
  orvo::test::waitFor(player->seek(99999999));
  orvo::test::waitFor(player->seek(12500));  // the current position: nothing
  settle();
  EXPECT_EQ(events.positions, (std::vector<qint64>{12500}));
  EXPECT_TRUE(playRuns().empty());
  // A negative target is cut to 0 and, being a change, sends one more position.
  orvo::test::waitFor(player->seek(-5));
  ASSERT_TRUE(waitUntil([&] { return events.positions.size() == 2; }));
  EXPECT_EQ(events.positions.back(), 0);
}

TEST_F(AudioPlayer, StopGoesBackToZeroWithoutAPositionEvent) {
  auto player = selectedPlayer();
  PlayerEvents events(*player);
  orvo::test::waitFor(player->play());
  orvo::test::waitFor(player->ready());  // more than 0.1 s played
  orvo::test::waitFor(player->stop());
  EXPECT_FALSE(player->playing());
  settle();
  // The first settle lets events already on their way arrive; the second shows that no more
  // follow.
  const std::size_t sent = events.positions.size();
  settle();
  EXPECT_EQ(events.positions.size(), sent);
  orvo::test::waitFor(player->play());
  ASSERT_TRUE(waitUntil([&] { return playRuns().size() == 2; }));
  // The second play starts from zero even though the first had made progress before the stop.
  EXPECT_EQ(playRuns().back(), playArguments("0.000", song_));
}

TEST_F(AudioPlayer, PauseKeepsThePositionForTheNextPlay) {
  // Whole seconds per line: every position is sent, so the last one seen is the one kept. With half
  // seconds a line landing just before the pause moved the kept position past the last one sent.
  settings_.set("ORVO_FAKE_STEP", "1.0");
  auto player = selectedPlayer();
  PlayerEvents events(*player);
  orvo::test::waitFor(player->play());
  // Pausing well past zero makes a kept position distinguishable from a restart at the beginning.
  ASSERT_TRUE(waitUntil([&] { return events.lastPosition() >= 2000; }));
  orvo::test::waitFor(player->pause());
  settle();
  const qint64 kept = events.lastPosition();
  orvo::test::waitFor(player->play());
  ASSERT_TRUE(waitUntil([&] { return playRuns().size() == 2; }));
  // The offset is the kept position written in seconds, so 2000 becomes "2.000".
  EXPECT_EQ(playRuns().back(), playArguments(orvoMediaOffsetText(kept), song_));
}

// Completion moves the position to the full length, 12500, yet the next play starts at 0 rather
// than at the end.
TEST_F(AudioPlayer, APlaybackToTheEndCompletesAndPlaysAgainFromZero) {
  settings_.set("ORVO_FAKE_LINES", "5");
  auto player = selectedPlayer();
  PlayerEvents events(*player);
  orvo::test::waitFor(player->play());
  ASSERT_TRUE(waitUntil([&] { return events.saw("completed"); }));
  EXPECT_EQ(events.states, (std::vector<QString>{"ready", "completed"}));
  EXPECT_EQ(events.lastPosition(), 12500);
  EXPECT_FALSE(player->playing());
  orvo::test::waitFor(player->play());
  ASSERT_TRUE(waitUntil([&] { return playRuns().size() == 2; }));
  EXPECT_EQ(playRuns().back(), playArguments("0.000", song_));
}

// Exit code 0 is not enough for a completed play: progress must have gone beyond 0.1 seconds, and
// exactly 0.1 still counts as not started. Once sound was reached, ready() keeps succeeding even
// though the play failed later.
TEST_F(AudioPlayer, EndsThatAreFailures) {
  struct Row {
    const char* what;
    const char* lines;
    const char* exit;
    std::vector<QString> states;
    std::string ready;
  } rows[] = {
      {"exit 0 before 0.1 s of progress", "1", "0", {"failed"}, kDidNotStart},
      {"exit 0 at exactly 0.1 s", "2", "0", {"failed"}, kDidNotStart},
      {"playback failed after sound", "5", "4", {"ready", "failed"}, "ok"},
      {"source did not open", "0", "3", {"failed"}, kDidNotStart},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeToolSettings settings;
    settings.set("ORVO_FAKE_LINES", row.lines).set("ORVO_FAKE_EXIT", row.exit);
    auto player = selectedPlayer();
    PlayerEvents events(*player);
    orvo::test::waitFor(player->play());
    ASSERT_TRUE(waitUntil([&] { return events.saw("failed"); }));
    // Leaves time for a surplus state event to arrive before the list is compared.
    settle();
    EXPECT_EQ(events.states, row.states);
    EXPECT_EQ(outcomeOf(player->ready()), row.ready);
    EXPECT_FALSE(player->playing());
  }
}

// Progress must be read the same way whether a line arrives in pieces or ends in a carriage
// return.
TEST_F(AudioPlayer, ProgressSplitAcrossChunksOrEndedByCarriageReturns) {
  for (const char* style : {"chunked", "cr"}) {
    SCOPED_TRACE(style);
    FakeToolSettings settings;
    // A position is sent when the whole second changes. Steps of 0.6 give 0, 0.6, 1.2, 1.8 and 2.4
    // seconds, of which 0, 1200 and 2400 are sent.
    settings.set("ORVO_FAKE_PROGRESS", style).set("ORVO_FAKE_STEP", "0.6");
    auto player = selectedPlayer();
    PlayerEvents events(*player);
    orvo::test::waitFor(player->play());
    orvo::test::waitFor(player->ready());
    ASSERT_TRUE(waitUntil([&] { return events.positions.size() >= 3; }));
    EXPECT_EQ(events.positions[0], 0);
    EXPECT_EQ(events.positions[1], 1200);  // 0.6 s lands in the same second as 0
    // Awaited inside the loop so that one style's run is over before the next begins.
    orvo::test::waitFor(player->dispose());
  }
}

TEST_F(AudioPlayer, NoProgressFor20SecondsKillsTheTool) {
  settings_.set("ORVO_FAKE_PROGRESS", "none");
  auto player = selectedPlayer();
  PlayerEvents events(*player);
  orvo::test::waitFor(player->play());
  clock_.advanceSeconds(19);
  // Gives a kill that came too early the time to show before the check at 19 seconds.
  settle();
  EXPECT_TRUE(player->playing());
  clock_.advanceSeconds(1);
  ASSERT_TRUE(waitUntil([&] { return events.saw("failed"); }));
  EXPECT_EQ(outcomeOf(player->ready()), kDidNotStart);
  EXPECT_FALSE(player->playing());
  EXPECT_FALSE(orvo::test::processRuns(folder_.pids().back()));
}

TEST_F(AudioPlayer, ANewerSourceFailsTheOlderSelection) {
  // Holds the probes' promises in the order they were asked for, so the test decides which is
  // answered first. It is declared before the player because the probe refers to it.
  std::vector<std::shared_ptr<QPromise<qint64>>> answers;
  ZulAudioPlayer::Options options;
  options.probe = [&answers](QUrl) -> QCoro::Task<qint64> {
    auto answer = std::make_shared<QPromise<qint64>>();
    answer->start();
    answers.push_back(answer);
    const QFuture<qint64> length = answer->future();
    co_return co_await length;
  };
  auto player = makePlayer(std::move(options));
  auto older = player->setFilePath(song_);
  // The older probe must be registered before the newer source is chosen, or answers[0] might not
  // be the older one.
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
  auto newer = player->setUrl(QStringLiteral("https://media.example.test/b.mp3"));
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
  answers[1]->addResult(5000);
  answers[1]->finish();
  EXPECT_EQ(orvo::test::waitFor(std::move(newer)), 5000);
  // The late answer must fail its own selection and must not replace the 5000 already in place.
  answers[0]->addResult(9000);
  answers[0]->finish();
  EXPECT_EQ(outcomeOf(std::move(older)), "OrvoStateError: Audio selection changed.");
  EXPECT_EQ(player->duration(), 5000);
}

TEST_F(AudioPlayer, AToolThatIgnoresTerminateIsKilled) {
  settings_.set("ORVO_FAKE_IGNORE_TERM", "1");
  auto player = selectedPlayer();
  PlayerEvents events(*player);
  orvo::test::waitFor(player->play());
  orvo::test::waitFor(player->ready());
  const qint64 pid = folder_.pids().back();
  auto pausing = player->pause();
  settle();
  // The pause has asked the tool to end but the tool ignores that, so it lives until the clock
  // reaches the 3 seconds after which it is killed.
  EXPECT_TRUE(orvo::test::processRuns(pid));
  clock_.advanceSeconds(3);
  EXPECT_EQ(outcomeOf(std::move(pausing)), "ok");
  EXPECT_FALSE(orvo::test::processRuns(pid));
  EXPECT_FALSE(player->playing());
  settle();
  // A process killed because of a pause is not a failed playback, so no "failed" state may follow.
  EXPECT_EQ(events.states, (std::vector<QString>{"ready"}));
}

TEST_F(AudioPlayer, ALaunchThatDoesNotAnswerIsReportedAndItsLateProcessEnded) {
  // Keeps the launch waiting until the test finishes it, standing in for a system that is slow to
  // create a process.
  auto gate = std::make_shared<QPromise<void>>();
  gate->start();
  auto latePid = std::make_shared<qint64>(0);
  ZulAudioPlayer::Options options;
  options.launch = [gate, latePid](QStringList arguments) -> QCoro::Task<std::unique_ptr<QProcess>> {
    const QFuture<void> open = gate->future();
    co_await open;
    std::unique_ptr<QProcess> process = co_await startOrvoSystemMediaProcess(orvo::test::fakeMediaTool(), arguments);
    *latePid = process->processId();
    co_return process;
  };
  auto player = makePlayer(std::move(options));
  orvo::test::waitFor(player->setFilePath(song_));
  PlayerEvents events(*player);
  auto playing = player->play();
  // The pause finds a launch with no process to end yet, so after 3 seconds it gives up and the
  // player reports a failure.
  auto pausing = player->pause();
  clock_.advanceSeconds(3);
  EXPECT_EQ(outcomeOf(std::move(pausing)), "OrvoStateError: Audio process creation is still unresolved.");
  ASSERT_TRUE(waitUntil([&] { return events.saw("failed"); }));
  // A new play is refused while the old launch is open, since two tool processes could otherwise
  // run at once.
  EXPECT_EQ(outcomeOf(player->play()), "OrvoStateError: The previous audio process has not stopped.");
  gate->finish();
  // The delayed play finishes without an error, but the process it brought is ended and the player
  // stays stopped.
  EXPECT_EQ(outcomeOf(std::move(playing)), "ok");
  // Proves that a process really was started, so the next check cannot pass for lack of one.
  ASSERT_GT(*latePid, 0);
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(*latePid); }));
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(outcomeOf(player->ready()), "OrvoStateError: Audio playback ended.");
}

TEST_F(AudioPlayer, AMissingToolFailsTheStart) {
  ToolFolder probeOnly;
  // With just the probe installed, the source can be selected and the lack shows up at play.
  probeOnly.install(orvo::test::fakeMediaTool(), QStringLiteral("ffprobe.exe"));
  ZulAudioPlayer player({{}, {}, probeOnly.context(&clock_)});
  PlayerEvents events(player);
  orvo::test::waitFor(player.setFilePath(song_));
  // The missing tool is named by play() itself, while ready() gives the general message that audio
  // did not start.
  EXPECT_EQ(outcomeOf(player.play()),
            "OrvoMediaToolMissingError: The desktop audio adapter is missing. Reinstall Tamberlo.");
  ASSERT_TRUE(waitUntil([&] { return events.saw("failed"); }));
  EXPECT_EQ(outcomeOf(player.ready()), kDidNotStart);
  EXPECT_FALSE(player.playing());
}

TEST_F(AudioPlayer, NothingIsSentAfterDispose) {
  auto player = selectedPlayer();
  PlayerEvents events(*player);
  orvo::test::waitFor(player->play());
  orvo::test::waitFor(player->ready());
  const qint64 pid = folder_.pids().back();
  auto disposing = player->dispose();
  // Counted after dispose is called but before it is awaited, so events must stop from the call
  // itself and not from its completion.
  const std::size_t states = events.states.size();
  const std::size_t positions = events.positions.size();
  orvo::test::waitFor(std::move(disposing));
  // After dispose, play and seek finish without an error and do nothing; the single play run below
  // confirms it.
  orvo::test::waitFor(player->play());
  orvo::test::waitFor(player->seek(5000));
  settle();
  EXPECT_EQ(events.states.size(), states);
  EXPECT_EQ(events.positions.size(), positions);
  EXPECT_FALSE(orvo::test::processRuns(pid));
  EXPECT_EQ(playRuns().size(), 1u);
}

TEST_F(AudioPlayer, DroppingAPlayerEndsItsProcess) {
  auto player = selectedPlayer();
  orvo::test::waitFor(player->play());
  const qint64 pid = folder_.pids().back();
  // Destroys the player without dispose. A destructor cannot be awaited, so the end of the process
  // is polled for.
  player.reset();
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(pid); }));
}

// Fixes the long text with the type name in front; the recorded events above use the short names.
TEST(ZulAudioProcessingState, TextForms) {
  EXPECT_EQ(toString(ZulAudioProcessingState::ready), QStringLiteral("ZulAudioProcessingState.ready"));
  EXPECT_EQ(toString(ZulAudioProcessingState::completed), QStringLiteral("ZulAudioProcessingState.completed"));
  EXPECT_EQ(toString(ZulAudioProcessingState::failed), QStringLiteral("ZulAudioProcessingState.failed"));
}

}  // namespace
