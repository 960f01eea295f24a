/*
 * Runs radio playback against a fake media tool and checks the parts it rests on: how a child's
 * exit code is read, when progress text counts as sound, and which file names count as video. The
 * RadioPlayback fixture joins the tool's folder, its settings and a fake clock. A test first sets
 * how the tool behaves, then starts a playback and checks ready(), stop() and ended() along with
 * what the tool logged. Time limits run out only when a test advances the clock, but the tool is a
 * real process, so its effects have to be waited for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>
#include <QtCore/QThread>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/media/orvo_media_child.h"
#include "app/media/orvo_radio_playback.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeToolSettings;
using orvo::test::outcomeOf;
using orvo::test::settle;
using orvo::test::ToolFolder;
using orvo::test::waitUntil;

namespace {

// Shared by the time limit, early exit and refused pipe tests: ready() gives the same error
// whichever way the start fails.
const char kRadioDidNotStart[] = "OrvoStateError: Audio did not start.";
const QString kStation = QStringLiteral("https://radio.example.test/live.mp3");

// Hands out its chunks, then ends, fails, or waits until it is cancelled.
class ScriptedSource : public OrvoRadioByteSource {
 public:
  enum class Then { End, Fail, Wait };
  ScriptedSource(std::vector<QByteArray> chunks, Then then) : chunks_(std::move(chunks)), then_(then) {
    // Marks the future as running until cancel() finishes it, so a next() that awaits it stays
    // suspended meanwhile.
    released_->start();
  }
  QCoro::Task<std::optional<QByteArray>> next() override {
    // Checked first, so a cancel between two reads ends the source even when chunks are left or a
    // failure is scripted.
    if (cancels > 0) co_return std::nullopt;
    // Chunks {A, B} give A, then B; the third call finds the index at the size and falls through
    // to the scripted ending.
    if (index_ < chunks_.size()) co_return std::as_const(chunks_)[index_++];
    if (then_ == Then::Fail) throw OrvoIoError(QStringLiteral("The download failed."), EIO);
    if (then_ == Then::Wait) {
      // Held in a local so that the future lives across the suspension. When cancel() finishes it,
      // the read goes on to the empty result.
      const QFuture<void> released = released_->future();
      co_await released;
    }
    co_return std::nullopt;
  }
  QCoro::Task<void> cancel() override {
    ++cancels;
    // A source may be cancelled more than once, so a promise that is already finished is left
    // alone.
    if (!released_->future().isFinished()) released_->finish();
    co_return;
  }
  // Read by the tests to see that the source was released, and by next() as the sign to hand out
  // nothing more.
  int cancels = 0;

 private:
  std::vector<QByteArray> chunks_;
  std::size_t index_ = 0;
  Then then_;
  std::shared_ptr<QPromise<void>> released_ = std::make_shared<QPromise<void>>();
};

class RadioPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake tool and its log path must be in place before a playback starts, as the runs, pids
    // and input lines are read back from that log.
    folder_.installFake();
    settings_.set("ORVO_FAKE_LOG", folder_.logPath().toUtf8());
  }
  OrvoMediaToolContext context() { return folder_.context(&clock_); }
  // Waits for the launch only. Whether sound came is told by ready(), so a test can still act
  // between the two.
  std::shared_ptr<OrvoRadioPlayback> radio(qint64 offsetMs = 0) {
    return orvo::test::waitFor(startOrvoRadioPlayer(QUrl(kStation), offsetMs, context()));
  }

  ToolFolder folder_;
  FakeToolSettings settings_;
  OrvoFakeClock clock_;
};

// A child's exit as its waiters read it: a code, a failure passed on, and none for an exit whose
// promise was dropped unfinished (reading a result there would be undefined).
TEST(MediaChildExit, ACodeAFailureOrNoneWhenDroppedUnfinished) {
  struct Case {
    const char* name;
    // Brings the promise to its final state, or leaves it untouched for the dropped case.
    std::function<void(QPromise<int>&)> end;
    const char* outcome;
  };
  const std::vector<Case> cases = {
      {"exited", [](QPromise<int>& p) { p.addResult(3); p.finish(); }, "3"},
      {"killed", [](QPromise<int>& p) { p.addResult(-9); p.finish(); }, "-9"},
      {"failed", [](QPromise<int>& p) { p.setException(std::make_exception_ptr(OrvoStateError(QStringLiteral("gone")))); p.finish(); },
       "OrvoStateError: gone"},
      {"dropped", [](QPromise<int>&) {}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFuture<int> exit;
    {
      // The promise lives only in this block. In the dropped case its destructor cancels and
      // finishes the future without a result, and that is the state read below.
      QPromise<int> promise;
      promise.start();
      exit = promise.future();
      c.end(promise);
    }
    QString seen;
    // Everything is passed as a parameter because the coroutine frame copies parameters but not
    // captures, and this closure is a temporary that is gone after the call.
    auto reading = [](QFuture<int> future, QString* into) -> QCoro::Task<void> {
      const std::optional<int> code = co_await orvo::media_detail::exitCodeOf(future);
      *into = code ? QString::number(*code) : QStringLiteral("none");
    }(exit, &seen);
    const std::string outcome = outcomeOf(std::move(reading));
    // A code is compared as text, so 3 must read "3". After an exception seen was never written,
    // and the error text is compared instead.
    EXPECT_EQ(outcome == "ok" ? seen.toStdString() : outcome, c.outcome);
  }
}

// A tool's end order runs on after its caller, so the clock that times the kill may be gone
// before the tool exits; the exit then ends the wait without touching that clock.
TEST(MediaChildExit, AWaitThatOutlivesItsClockEndsAtTheExit) {
  // In an optional so that reset() can destroy the clock while the wait still refers to it.
  std::optional<OrvoFakeClock> clock(std::in_place);
  orvo::media_detail::Completion<int> exit;
  bool finished = false;
  bool resumed = false;
  // Two flags, because a false finished alone could mean a wait that ran out or one that still
  // runs. Nothing advances the clock, so the limit of 3000000 cannot be what ends this wait.
  auto waiting = [](QFuture<int> future, OrvoClock* clock, bool* finished, bool* resumed) -> QCoro::Task<void> {
    *finished = co_await orvo::media_detail::finishedWithin(future, *clock, 3000000);
    *resumed = true;
  }(exit.future(), &*clock, &finished, &resumed);
  // The order is the point: the clock goes first and the exit comes after, so a wait that used the
  // clock on its way out would touch a destroyed object.
  clock.reset();
  exit.complete(0);
  ASSERT_TRUE(waitUntil([&] { return resumed; }));
  EXPECT_TRUE(finished);
}

// Most rows start at 10.000, so the bound is 10.100 and it is inclusive: 10.050 is too early,
// 10.100 is enough. In the row without decimals, "10" gives no position and 11.000 becomes the
// first one, so 11.050 is only 0.05 past it; had "10" counted, 11.000 would already have been a
// full second on.
TEST(RadioAudioClock, SoundStartsAtATenthOfASecondPastTheFirstPosition) {
  struct Row {
    const char* what;
    // Several chunks show that partial lines and partial UTF-8 sequences carry over between calls.
    // A bad byte drops the line so far: "10.1" is lost, the "00 M-A:" after it is no position, and
    // only a later 10.200 line counts.
    std::vector<QByteArray> chunks;
    bool advanced;
  } rows[] = {
      {"10.050 is not yet", {"10.000 M-A: 0.000\n10.050 M-A: 0.000\n"}, false},
      {"10.100 is", {"10.000 M-A: 0.000\n10.050 M-A: 0.000\n10.100 M-A: 0.000\n"}, true},
      {"a line without decimals is no position", {"10 M-A: 0.000\n11.000 M-A:\n11.050 M-A:\n"}, false},
      {"nor one without the marker", {"10.000 M-A:\n10.500 A-V: 0.000\n"}, false},
      {"carriage returns end lines", {"10.000 M-A:\r10.200 M-A:\r"}, true},
      {"a line split across chunks", {"10.000 M-A:\n10.1", "00 M-A:\n"}, true},
      {"the last line is unfinished", {"10.000 M-A:\n10.100 M-A:"}, false},
      {"Unicode spaces", {"\xc2\xa0\xef\xbb\xbf" "10.000\xe3\x80\x80M-A:\n\t10.100  M-A:\n"}, true},
      {"a UTF-8 sequence split across chunks", {"10.000 M-A:\n\xc2", "\xa0" "10.100 M-A:\n"}, true},
      {"malformed UTF-8 drops the unfinished line", {"10.000 M-A:\n10.1", "\xff", "00 M-A:\n"}, false},
      {"and reading goes on", {"10.000 M-A:\n10.1", "\xff", "00 M-A:\n10.200 M-A:\n"}, true},
      {"an earlier time is no advance", {"10.000 M-A:\n9.000 M-A:\n"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    OrvoRadioAudioClock clock;
    bool answer = false;
    // Only the last answer matters, since earlier chunks of a row may rightly still say no.
    for (const QByteArray& chunk : row.chunks) answer = clock.addBytes(chunk);
    EXPECT_EQ(answer, row.advanced);
    EXPECT_EQ(clock.advanced(), row.advanced);
  }
}

TEST(RadioAudioClock, HoldsTheLast4096UnitsOfAnUnfinishedLine) {
  OrvoRadioAudioClock clock;
  // There is no line end in these 5000 units, so the oldest 904 are dropped and 4096 stay.
  clock.addBytes(QByteArray(5000, 'x'));
  EXPECT_EQ(clock.pendingLine(), QString(4096, QLatin1Char('x')));
  // The text at the end is 11 units long, so the kept line is 4085 times "y" followed by it.
  clock.add(QString(10000, QLatin1Char('y')) + QStringLiteral("10.000 M-A:"));
  EXPECT_EQ(clock.pendingLine().size(), 4096);
  EXPECT_TRUE(clock.pendingLine().endsWith(QStringLiteral("10.000 M-A:")));
  clock.add(QStringLiteral("\n10.100 M-A:\n"));
  EXPECT_FALSE(clock.advanced());  // the kept line starts with "y": not a position
  // An emoji cut at the limit is not kept half.
  OrvoRadioAudioClock emoji;
  // The emoji takes two UTF-16 units, which makes 4097. Dropping just one would leave a lone
  // surrogate, so both go and 4095 units remain, one below the limit.
  emoji.add(QStringLiteral("\U0001F600") + QString(4095, QLatin1Char('z')));
  EXPECT_EQ(emoji.pendingLine(), QString(4095, QLatin1Char('z')));
}

TEST_F(RadioPlayback, TheStationPlaysFromTheOffset) {
  // The offset is given in milliseconds but reaches the tool as seconds with three decimals, so
  // 62500 becomes "62.500" right after "-ss".
  for (qint64 offset : {qint64(0), qint64(62500)}) {
    auto playback = radio(offset);
    // Waiting for sound first makes sure the tool is up before the terminate signal is sent.
    orvo::test::waitFor(playback->ready());
    orvo::test::waitFor(playback->stop());
    EXPECT_EQ(orvo::test::waitFor(playback->ended()), -15);  // ended by the terminate signal
  }
  // The first playback has ended before the second starts, so the log holds the runs in the order
  // of the offsets.
  const std::vector<QStringList> runs = folder_.runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (QStringList{"-nodisp", "-autoexit", "-loglevel", "warning", "-stats", "-ss", "0.000", kStation}));
  EXPECT_EQ(runs[1][6], QStringLiteral("62.500"));
}

TEST_F(RadioPlayback, PauseAndResumeAreLinesOnTheToolsInput) {
  auto playback = radio();
  orvo::test::waitFor(playback->setPaused(true));
  orvo::test::waitFor(playback->setPaused(false));
  // The tool logs a line when it gets round to reading it, which may be after setPaused() has
  // completed, so the log is polled.
  ASSERT_TRUE(waitUntil([&] { return folder_.input().size() == 2; }));
  EXPECT_EQ(folder_.input(), (QStringList{"pause", "resume"}));
  orvo::test::waitFor(playback->stop());
  // A pause that comes after the stop must fail with an error and not be dropped in silence.
  EXPECT_EQ(outcomeOf(playback->setPaused(true)), "OrvoIoError: The media tool is not taking input.");
}

TEST_F(RadioPlayback, NoSoundWithin20SecondsTerminatesTheTool) {
  settings_.set("ORVO_FAKE_PROGRESS", "none");
  auto playback = radio();
  // The limit counts from the start of the playback, not from the call to ready(): 19 seconds pass
  // before that call and one after it, which makes 20.
  clock_.advanceSeconds(19);
  auto started = playback->ready();
  // Lets pending work run, so that ready() is already waiting when the last second passes.
  settle();
  clock_.advanceSeconds(1);
  EXPECT_EQ(outcomeOf(std::move(started)), kRadioDidNotStart);
  // The test calls no stop(): running out of time must itself terminate the tool, or this wait
  // would not end.
  EXPECT_EQ(orvo::test::waitFor(playback->ended()), -15);
}

TEST_F(RadioPlayback, AnEarlyExitFailsTheStartAndGivesItsCode) {
  // The tool exits with 3 before any progress line. The clock stands still, so it is the exit and
  // not the time limit that fails the start.
  settings_.set("ORVO_FAKE_LINES", "0").set("ORVO_FAKE_EXIT", "3");
  auto playback = radio();
  EXPECT_EQ(outcomeOf(playback->ready()), kRadioDidNotStart);
  EXPECT_EQ(orvo::test::waitFor(playback->ended()), 3);
}

TEST_F(RadioPlayback, StopKillsAToolThatIgnoresTerminate) {
  settings_.set("ORVO_FAKE_IGNORE_TERM", "1");
  auto playback = radio();
  orvo::test::waitFor(playback->ready());
  auto stopping = playback->stop();
  settle();
  // The terminate signal was ignored, so the process is still there and the stop waits on the fake
  // clock for its grace time.
  EXPECT_TRUE(orvo::test::processRuns(folder_.pids().back()));
  // Three seconds use up the grace time. The kill that follows is why the code below is -9 and not
  // -15.
  clock_.advanceSeconds(3);
  EXPECT_EQ(outcomeOf(std::move(stopping)), "ok");
  EXPECT_EQ(orvo::test::waitFor(playback->ended()), -9);
}

TEST_F(RadioPlayback, DroppingAPlaybackEndsItsProcess) {
  auto playback = radio();
  orvo::test::waitFor(playback->ready());
  // Gives up the test's reference without a stop(), so the process must end through the playback's
  // destruction.
  playback.reset();
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(folder_.pids().back()); }));
}

TEST_F(RadioPlayback, SharedRecordingsComeOnlyFromTheDownloadHost) {
  const QString host = QStringLiteral("storage.example.test");
  const std::string invalid = "OrvoArgumentError: Invalid shared recording URL.";
  // An address passes with https, the exact host in any letter case, and port 443 or none. User
  // info, a fragment, another port, or the host's name found only as a prefix or in the path is
  // refused, and so is any address when the host to compare with is empty.
  struct Row {
    const char* address;
    std::optional<QString> host;
    std::string outcome;
  } rows[] = {
      {"https://storage.example.test/v0/b/a.mp3?alt=media", host, "ok"},
      {"https://storage.example.test:443/a.mp3", host, "ok"},
      {"https://STORAGE.example.test/a.mp3", host, "ok"},
      {"http://storage.example.test/a.mp3", host, invalid},
      {"https://storage.example.test.evil.test/a.mp3", host, invalid},
      {"https://evil.test/storage.example.test/a.mp3", host, invalid},
      {"https://user@storage.example.test/a.mp3", host, invalid},
      {"https://storage.example.test/a.mp3#part", host, invalid},
      {"https://storage.example.test:8443/a.mp3", host, invalid},
      {"/tmp/a.mp3", host, invalid},
      {"https://storage.example.test/a.mp3", QString(), invalid},
  };
  std::vector<std::shared_ptr<OrvoRadioPlayback>> started;  // kept, so each tool gets to log its run
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    std::string outcome = "ok";
    try {
      started.push_back(orvo::test::waitFor(
          startOrvoSharedRecordingUrl(QUrl(QString::fromLatin1(row.address)), context(), row.host)));
    } catch (const OrvoError& error) {
      outcome = (error.typeName() + QStringLiteral(": ") + error.message()).toStdString();
    }
    EXPECT_EQ(outcome, row.outcome);
  }
  // Three rows are accepted, so three runs are due. They are polled for because a start may return
  // before its tool has logged.
  ASSERT_TRUE(waitUntil([&] { return folder_.runs().size() == started.size(); }));
  const QStringList expected{"-nodisp", "-autoexit", "-loglevel", "warning", "-stats", "-i",
                             "https://storage.example.test/v0/b/a.mp3?alt=media"};
  const std::vector<QStringList> runs = folder_.runs();  // the tools ran side by side: any order
  EXPECT_NE(std::find(runs.begin(), runs.end(), expected), runs.end());
  // With no host argument the configured download host applies. The outcome is fixed only where
  // none is configured, so it is checked only there.
  if (orvoSharedRecordingDownloadHost().isEmpty()) {
    EXPECT_EQ(outcomeOf(startOrvoSharedRecordingUrl(QUrl(QStringLiteral("https://storage.example.test/a.mp3")), context())),
              invalid);
  }
  for (const auto& playback : started) orvo::test::waitFor(playback->stop());
}

TEST_F(RadioPlayback, AStreamIsPumpedIntoTheToolsInput) {
  // Without this setting the fake tool turns down piped input and exits with 2, as the next test
  // shows.
  settings_.set("ORVO_FAKE_ACCEPT_PIPE", "1");
  // 70000 + 10 + 300000 makes the 370010 bytes expected below. The first and last chunks exceed
  // 65536 bytes, the usual capacity of a Linux pipe, so a pump that lost the rest of a partial
  // write would come up short.
  auto source = std::make_shared<ScriptedSource>(
      std::vector<QByteArray>{QByteArray(70000, 'a'), QByteArray(10, 'b'), QByteArray(300000, 'c')},
      ScriptedSource::Then::End);
  auto playback = orvo::test::waitFor(startOrvoRadioStream(source, context()));
  orvo::test::waitFor(playback->ready());
  // The line is logged at the end of the input, so it shows both that no byte was lost and that
  // the input was closed once the source had ended.
  ASSERT_TRUE(waitUntil([&] { return folder_.log().contains(QStringLiteral("stdin-eof 370010")); }));
  EXPECT_EQ(folder_.runs()[0], (QStringList{"-nodisp", "-autoexit", "-loglevel", "warning", "-stats", "-i", "pipe:0"}));
  // A source that ended by itself is cancelled as well; how often is left open.
  EXPECT_GE(source->cancels, 1);
  orvo::test::waitFor(playback->stop());
}

TEST_F(RadioPlayback, OurToolRefusesAPipedStream) {
  // After its one chunk this source waits until it is cancelled, so only the tool's exit can bring
  // about the cancel checked below.
  auto source = std::make_shared<ScriptedSource>(std::vector<QByteArray>{"ID3"}, ScriptedSource::Then::Wait);
  auto playback = orvo::test::waitFor(startOrvoRadioStream(source, context()));
  EXPECT_EQ(outcomeOf(playback->ready()), kRadioDidNotStart);
  EXPECT_EQ(orvo::test::waitFor(playback->ended()), 2);
  EXPECT_TRUE(waitUntil([&] { return source->cancels > 0; }));
}

TEST_F(RadioPlayback, AFailingSourceStopsThePlayback) {
  settings_.set("ORVO_FAKE_ACCEPT_PIPE", "1");
  auto source = std::make_shared<ScriptedSource>(std::vector<QByteArray>{"one", "two"}, ScriptedSource::Then::Fail);
  auto playback = orvo::test::waitFor(startOrvoRadioStream(source, context()));
  // No stop() is called: the error thrown by the source after its two chunks must itself lead to
  // the terminate signal, hence -15.
  EXPECT_EQ(orvo::test::waitFor(playback->ended()), -15);
  EXPECT_GE(source->cancels, 1);
}

TEST_F(RadioPlayback, TwoStopsOfAStreamRunOneStop) {
  settings_.set("ORVO_FAKE_ACCEPT_PIPE", "1").set("ORVO_FAKE_IGNORE_TERM", "1");
  auto source = std::make_shared<ScriptedSource>(std::vector<QByteArray>{"one"}, ScriptedSource::Then::Wait);
  auto playback = orvo::test::waitFor(startOrvoRadioStream(source, context()));
  orvo::test::waitFor(playback->ready());
  // The start's own time limit must be gone once sound has come; only then does the count of one
  // below belong to the stop.
  ASSERT_EQ(clock_.pendingTimers(), 0);
  auto first = playback->stop();
  // Joins the stop that is already running. A stop of its own would add a second timer.
  auto second = playback->stop();
  settle();
  EXPECT_EQ(clock_.pendingTimers(), 1);  // one wait for the exit
  clock_.advanceSeconds(3);
  EXPECT_EQ(outcomeOf(std::move(first)), "ok");
  EXPECT_EQ(outcomeOf(std::move(second)), "ok");
  // A stop after the end completes at once and sets no new timer.
  EXPECT_EQ(outcomeOf(playback->stop()), "ok");
  EXPECT_EQ(clock_.pendingTimers(), 0);
  EXPECT_EQ(orvo::test::waitFor(playback->ended()), -9);
}

TEST_F(RadioPlayback, AFailedStartReleasesTheSource) {
  // The fake tool is not installed in this folder, so the lookup fails before a process exists.
  ToolFolder empty;
  auto source = std::make_shared<ScriptedSource>(std::vector<QByteArray>{"one"}, ScriptedSource::Then::Wait);
  EXPECT_EQ(outcomeOf(startOrvoRadioStream(source, empty.context(&clock_))),
            "OrvoMediaToolMissingError: The desktop audio adapter is missing. Reinstall Tamberlo.");
  // The caller got no playback it could stop, so the failed start itself has to release the
  // source, and does so exactly once.
  EXPECT_EQ(source->cancels, 1);
  EXPECT_EQ(outcomeOf(startOrvoRadioPlayer(QUrl(kStation), 0, empty.context(&clock_))),
            "OrvoMediaToolMissingError: The desktop audio adapter is missing. Reinstall Tamberlo.");
}

// What follows the last dot decides, in any letter case, and a bare "mp4" counts as an extension.
// So "archive.mp4.zip" is judged by "zip", "mp4." has nothing after its dot, and the dot in a
// folder's name does not help "folder.mkv/file".
TEST(RenderableVideo, ByTheLastExtension) {
  for (const char* name : {"movie.MKV", "clip.3gp", "mp4", "/home/a/b.c/film.webm", "x.mov", "y.M4V", "z.avi",
                           "a.mpeg", "b.mpg", "c.wmv", "d.mp4"}) {
    EXPECT_TRUE(orvoCanRenderVideo(QString::fromLatin1(name))) << name;
  }
  for (const char* name : {"notes.txt", "archive.mp4.zip", "song.mp3", "", "mp4.", "folder.mkv/file"}) {
    EXPECT_FALSE(orvoCanRenderVideo(QString::fromLatin1(name))) << name;
  }
}

}  // namespace
