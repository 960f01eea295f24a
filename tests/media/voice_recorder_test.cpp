/*
 * Tests the private recordings folder and its listing, the microphone recorder, and the player for
 * finished recordings. Recorder and player work either with the fake media tool as a real child,
 * or with a FakeProcess from FakeStarter that ends only on chosen signals or on demand. On the
 * fake clock the order of calls is fixed: begin a start, advance past the start check, then await
 * the result; a stop whose child does not end needs the clock moved on in the same way. A
 * temporary home keeps the tests away from the user's own folders.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPromise>
#include <QtCore/QtEndian>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/media/orvo_linux_audio_recorder.h"
#include "app/media/orvo_voice_playback.h"
#include "app/media/orvo_voice_recordings.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_wav.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeToolSettings;
using orvo::test::outcomeOf;
using orvo::test::TempHome;
using orvo::test::waitUntil;

namespace {

// Uses lstat, so a link is judged itself and not its target. A missing path gives 0, which none of
// the tests expect, and the mask keeps the permission bits only: 0100600 reads as 0600.
mode_t modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

// A file that cannot be opened gives no bytes. The callers expect some content, so that still
// fails their checks.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT leaves only this helper when it fails, so the calling test goes on; it is also why
// the return type must be void.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// A child that ends only when told, or on one of the signals it is set to end on.
class FakeProcess : public OrvoRecorderProcess {
 public:
  // The signal list is shared with the test, which can still read it after the process has been
  // destroyed.
  explicit FakeProcess(std::shared_ptr<std::vector<int>> signals, std::vector<int> endsOn)
      : signals_(std::move(signals)), endsOn_(std::move(endsOn)) {
    // Keeps the exit code's future running until end() finishes it.
    promise_.start();
  }
  QFuture<int> exitCode() const override { return future_; }
  // A listed signal ends the process with the negative number, so SIGTERM gives -15. Any other is
  // only noted, which plays a child that ignores it.
  void kill(int signal) override {
    signals_->push_back(signal);
    if (std::find(endsOn_.begin(), endsOn_.end(), signal) != endsOn_.end()) end(-signal);
  }
  void end(int code) {
    // The first end counts: a signal that arrives after the exit cannot change the code or finish
    // the promise twice.
    if (future_.isFinished()) return;
    promise_.addResult(code);
    promise_.finish();
  }

 private:
  std::shared_ptr<std::vector<int>> signals_;
  std::vector<int> endsOn_;
  QPromise<int> promise_;
  // Must stay below promise_, because members are initialized in the order they are declared and
  // this one reads the other.
  QFuture<int> future_ = promise_.future();
};

// Hands out FakeProcesses and keeps hold of the last one.
struct FakeStarter {
  std::shared_ptr<std::vector<int>> signals = std::make_shared<std::vector<int>>();
  // Copied into a process when it is launched, so a test has to change it before the start.
  std::vector<int> endsOn{SIGINT, SIGTERM};
  // Does not own the process. The pointer is good only as long as the recorder or player keeps it.
  FakeProcess* last = nullptr;
  std::vector<QStringList> runs;

  // The lambda holds this, so the FakeStarter must outlive the recorder or player that uses it. As
  // a fixture member it does, since those are locals of the test body.
  OrvoRecorderProcessStarter starter() {
    return [this](QString program, QStringList arguments) -> QCoro::Task<std::unique_ptr<OrvoRecorderProcess>> {
      runs.push_back(QStringList{program} + arguments);
      auto process = std::make_unique<FakeProcess>(signals, endsOn);
      last = process.get();
      // Turned into the base pointer first, so that co_return hands over exactly the type the task
      // promises.
      std::unique_ptr<OrvoRecorderProcess> view = std::move(process);
      co_return view;
    };
  }
};

class RecordingFiles : public ::testing::Test {
 protected:
  // A new one for each test, so a folder or map made in one test is not there in the next.
  TempHome home_;
};

TEST_F(RecordingFiles, FindsAndProtectsTheRecordingsFolder) {
  // Nothing has made the folder yet: the call creates it, and without a map entry it goes under
  // Music.
  const QString folder = orvo::test::waitFor(orvoVoiceRecordingsDirectory());
  EXPECT_EQ(folder, home_.path(QStringLiteral("Music/Voice Recordings")));
  EXPECT_EQ(modeOf(folder), 0700u);

  // The folder map's music entry wins; an existing folder is made private again.
  ASSERT_TRUE(QDir().mkpath(home_.path(QStringLiteral("Tunes/Voice Recordings"))));
  ::chmod(QFile::encodeName(home_.path(QStringLiteral("Tunes/Voice Recordings"))).constData(), 0755);
  // Written only after the first lookup, so the second call must read the map again and not repeat
  // its first answer.
  writeFile(home_.configHome() + QStringLiteral("/user-dirs.dirs"), "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
  const QString mapped = orvo::test::waitFor(orvoVoiceRecordingsDirectory());
  EXPECT_EQ(mapped, home_.path(QStringLiteral("Tunes/Voice Recordings")));
  EXPECT_EQ(modeOf(mapped), 0700u);
}

TEST_F(RecordingFiles, RefusesUnsafeFoldersAndHomes) {
  const std::string unsafe = "OrvoFileSystemError: Recordings directory is unsafe.";
  ASSERT_TRUE(QDir().mkpath(home_.path(QStringLiteral("Music"))));
  ASSERT_TRUE(QDir().mkpath(home_.path(QStringLiteral("elsewhere"))));
  ::chmod(QFile::encodeName(home_.path(QStringLiteral("elsewhere"))).constData(), 0755);
  // The link leads to a real folder. A check that followed links would accept it, and making it
  // private would change the target's mode.
  ASSERT_TRUE(QFile::link(home_.path(QStringLiteral("elsewhere")), home_.path(QStringLiteral("Music/Voice Recordings"))));
  EXPECT_EQ(outcomeOf(orvoVoiceRecordingsDirectory()), unsafe);
  EXPECT_EQ(modeOf(home_.path(QStringLiteral("elsewhere"))), 0755u);  // the link's target is left alone
  // Removes the link and not its target, making room for a plain file of the same name, which is
  // refused as well.
  ASSERT_TRUE(QFile::remove(home_.path(QStringLiteral("Music/Voice Recordings"))));
  writeFile(home_.path(QStringLiteral("Music/Voice Recordings")), "a file");
  EXPECT_EQ(outcomeOf(orvoVoiceRecordingsDirectory()), unsafe);

  // A home that is not an absolute path is refused, since a folder built on it would depend on the
  // working directory.
  for (const char* badHome : {"", "relative/home"}) {
    SCOPED_TRACE(badHome);
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", badHome);
    EXPECT_EQ(outcomeOf(orvoVoiceRecordingsDirectory()), "OrvoFileSystemError: Home directory is unavailable.");
    // Put back before the next round. The check above is an EXPECT, so a failure there does not
    // skip this line.
    qputenv("HOME", saved);
  }
}

TEST_F(RecordingFiles, ListsRegularWavFilesNewestFirst) {
  const QString folder = home_.path(QStringLiteral("rec"));
  EXPECT_TRUE(orvo::test::waitFor(loadOrvoVoiceRecordings(folder)).isEmpty());  // missing: empty
  // Has the right extension but is a folder, so it must be left out. The link below is left out
  // for the same reason: it is not a regular file.
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/folder.wav")));
  // 44 bytes are the size of a plain WAV header, so this file counts as having no audio, while the
  // 100 bytes of the next one leave 56 after the header. The filler bytes show that the size alone
  // decides.
  writeFile(folder + QStringLiteral("/old.wav"), QByteArray(44, 'h'));
  writeFile(folder + QStringLiteral("/NEW.WAV"), QByteArray(100, 'a'));
  writeFile(folder + QStringLiteral("/notes.txt"), "x");
  ASSERT_TRUE(QFile::link(folder + QStringLiteral("/old.wav"), folder + QStringLiteral("/link.wav")));
  const QDateTime now = QDateTime::currentDateTime();
  QFile old(folder + QStringLiteral("/old.wav"));
  ASSERT_TRUE(old.open(QIODevice::ReadWrite));
  // Both files are written within moments of each other, so one is set back a minute to make the
  // order certain.
  ASSERT_TRUE(old.setFileTime(now.addSecs(-60), QFileDevice::FileModificationTime));

  const QList<OrvoVoiceRecording> recordings = orvo::test::waitFor(loadOrvoVoiceRecordings(folder));
  // Two of the five entries remain, and the upper-case extension is accepted.
  ASSERT_EQ(recordings.size(), 2);
  EXPECT_EQ(recordings[0].name, QStringLiteral("NEW.WAV"));
  EXPECT_EQ(recordings[0].path, folder + QStringLiteral("/NEW.WAV"));
  EXPECT_EQ(recordings[0].size, 100);
  EXPECT_TRUE(recordings[0].hasAudio());
  EXPECT_EQ(recordings[1].name, QStringLiteral("old.wav"));
  EXPECT_FALSE(recordings[1].hasAudio());
  EXPECT_GT(recordings[0].modified, recordings[1].modified);

  // A missing folder gave an empty list above; a path that exists but is a file is an error.
  writeFile(home_.path(QStringLiteral("plain")), "x");
  EXPECT_EQ(outcomeOf(loadOrvoVoiceRecordings(home_.path(QStringLiteral("plain")))),
            "OrvoFileSystemError: Not a folder.");
}

class Recorder : public ::testing::Test {
 protected:
  // Runs after the members are built, so home_ is already in place when the folder is looked up
  // and created.
  void SetUp() override {
    folder_ = orvo::test::waitFor(orvoVoiceRecordingsDirectory());
    path_ = folder_ + QStringLiteral("/take.wav");
  }
  // Sets no clock, so the waits run in real time unless a test adds its own.
  OrvoLinuxAudioRecorder::Options realOptions() {
    OrvoLinuxAudioRecorder::Options options;
    options.recorderProgram = orvo::test::fakeMediaTool();
    return options;
  }
  // Mixing is only noted, so no audio is needed. The lambdas hold the fixture, which outlives the
  // recorders in the test bodies.
  OrvoLinuxAudioRecorder::Options fakeOptions() {
    OrvoLinuxAudioRecorder::Options options;
    options.processStarter = starter_.starter();
    options.clock = &clock_;
    options.mixer = [this](QString path, QList<OrvoPodcastSoundEffect> effects) -> QCoro::Task<void> {
      mixes_.emplace_back(path, effects);
      co_return;
    };
    return options;
  }
  // Starts on the fake clock: the 150 ms check passes while the fake process runs.
  std::string startFake(OrvoLinuxAudioRecorder& recorder, const QString& path) {
    // The start has to be waiting on its check before the clock moves, and the result may be
    // awaited only after that: awaited first, it would wait for time that nobody advances.
    auto starting = recorder.start(path);
    clock_.advance(OrvoLinuxAudioRecorder::kStartCheckMicros);
    return outcomeOf(std::move(starting));
  }

  TempHome home_;
  FakeToolSettings settings_;
  QString folder_;
  QString path_;
  OrvoFakeClock clock_;
  FakeStarter starter_;
  std::vector<std::pair<QString, QList<OrvoPodcastSoundEffect>>> mixes_;
};

TEST_F(Recorder, RecordsACompleteWavWithItsEffectsMixedIn) {
  const QString effect = home_.path(QStringLiteral("click.wav"));
  ASSERT_TRUE(orvo::test::writeTestWav(effect, {48000, 1, 2, 0, 0}));
  QFile effectFile(effect);
  ASSERT_TRUE(effectFile.open(QIODevice::ReadWrite));
  effectFile.seek(44);
  // The samples are little endian, so f4 01 is 0x01f4, which is 500.
  effectFile.write(QByteArray::fromHex("f401f401"));  // two samples of 500
  effectFile.close();

  OrvoLinuxAudioRecorder recorder(realOptions());
  ASSERT_EQ(outcomeOf(recorder.start(path_)), "ok");
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_EQ(modeOf(path_), 0600u);
  recorder.addSoundEffect(effect, 0, 1.0);
  // Some audio first: on a busy machine the program may not have written any yet.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(path_).size() > 44 + 4; }));
  ASSERT_EQ(outcomeOf(recorder.stop()), "ok");
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_TRUE(recorder.mixedSoundEffects());

  const QByteArray bytes = contentOf(path_);
  // Longer than the header and the two samples the effect covers, so that there is something to
  // compare after them.
  ASSERT_GT(bytes.size(), 44 + 4);
  // Both sizes in the header must fit the finished file: the one at byte 4 leaves out the first 8
  // bytes, the one at byte 40 the whole 44-byte header. A file of 1044 bytes would hold 1036 and
  // 1000.
  EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
  EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));
  // The tool records samples of 1000. The effect starts at offset 0 with full gain and is two
  // samples long, so the first two become 1000 + 500 and the third stays as recorded.
  EXPECT_EQ(qFromLittleEndian<qint16>(bytes.constData() + 44), 1500);
  EXPECT_EQ(qFromLittleEndian<qint16>(bytes.constData() + 46), 1500);
  EXPECT_EQ(qFromLittleEndian<qint16>(bytes.constData() + 48), 1000);
  // Mixing must neither loosen the file's mode nor leave its side file behind.
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(modeOf(folder_), 0700u);
  EXPECT_FALSE(QFileInfo::exists(path_ + QStringLiteral(".effects")));
}

TEST_F(Recorder, AStartThatCannotRecordLeavesNoFile) {
  settings_.set("ORVO_FAKE_RECORD", "exit");
  // On the fake clock the 150 ms never pass: the start waits for the exit however slow the machine.
  OrvoLinuxAudioRecorder::Options options = realOptions();
  options.clock = &clock_;
  OrvoLinuxAudioRecorder exiting(options);
  EXPECT_EQ(outcomeOf(exiting.start(path_)), "OrvoStateError: The microphone recorder exited before recording began.");
  EXPECT_FALSE(exiting.isRecording());
  // A file left here would make the next start on the same path fail as already in use.
  EXPECT_FALSE(QFileInfo::exists(path_));

  OrvoLinuxAudioRecorder::Options missing;
  missing.recorderProgram = home_.path(QStringLiteral("no-such-recorder"));
  OrvoLinuxAudioRecorder absent(missing);
  EXPECT_EQ(outcomeOf(absent.start(path_)), "OrvoIoError: The media tool could not be started.");
  EXPECT_FALSE(QFileInfo::exists(path_));
  // Nothing is held: the next start may go ahead.
  EXPECT_EQ(outcomeOf(absent.start(path_)), "OrvoIoError: The media tool could not be started.");
}

TEST_F(Recorder, RefusesPathsAndASecondRecording) {
  OrvoLinuxAudioRecorder recorder(fakeOptions());
  EXPECT_EQ(outcomeOf(recorder.start(QStringLiteral("take.wav"))),
            "OrvoArgumentError: Voice recording requires an absolute file path.");
  // A zero character would end the path early once it is passed on as a C string, so the file
  // opened would not be the one that was checked.
  EXPECT_EQ(outcomeOf(recorder.start(path_ + QChar(0))), "OrvoArgumentError: Voice recording requires an absolute file path.");
  writeFile(folder_ + QStringLiteral("/taken.wav"), "x");
  EXPECT_EQ(outcomeOf(recorder.start(folder_ + QStringLiteral("/taken.wav"))),
            "OrvoFileSystemError: Voice recording path is already in use.");
  EXPECT_EQ(contentOf(folder_ + QStringLiteral("/taken.wav")), QByteArray("x"));
  // The target does not exist. A check that followed the link would find the path free, and
  // recording would then create the target.
  ASSERT_TRUE(QFile::link(home_.path(QStringLiteral("target")), folder_ + QStringLiteral("/dangling.wav")));
  EXPECT_EQ(outcomeOf(recorder.start(folder_ + QStringLiteral("/dangling.wav"))),
            "OrvoFileSystemError: Voice recording path is already in use.");
  EXPECT_FALSE(QFileInfo::exists(home_.path(QStringLiteral("target"))));
  // The refusals above come before the launch, so no program has been run yet.
  EXPECT_TRUE(starter_.runs.empty());

  // A double start: the second is refused while the first is still starting.
  auto first = recorder.start(path_);
  EXPECT_EQ(outcomeOf(recorder.start(folder_ + QStringLiteral("/second.wav"))), "OrvoStateError: A voice recording is already active.");
  clock_.advance(OrvoLinuxAudioRecorder::kStartCheckMicros);
  EXPECT_EQ(outcomeOf(std::move(first)), "ok");
  EXPECT_EQ(outcomeOf(recorder.start(folder_ + QStringLiteral("/second.wav"))), "OrvoStateError: A voice recording is already active.");
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("/second.wav")));
  // Only the first start got as far as a launch; the two refused ones added no run.
  ASSERT_EQ(starter_.runs.size(), 1u);
  EXPECT_EQ(starter_.runs[0], (QStringList{"/usr/bin/parecord", "--format=s16le", "--rate=48000", "--channels=1",
                                           "--file-format=wav", path_}));
}

TEST_F(Recorder, NotesAtMost512ValidEffectsAndMixesThemAtStop) {
  OrvoLinuxAudioRecorder recorder(fakeOptions());
  const std::string refused = "OrvoStateError: Podcast sound effect is unavailable";
  // addSoundEffect() throws directly and gives no task to wait for, so the error is turned into
  // text here.
  auto add = [&](const QString& path, qint64 offset, double gain) {
    try {
      recorder.addSoundEffect(path, offset, gain);
      return std::string("ok");
    } catch (const OrvoError& error) {
      return (error.typeName() + QStringLiteral(": ") + error.message()).toStdString();
    }
  };
  EXPECT_EQ(add(QStringLiteral("/a.wav"), 0, 1), refused);  // not recording
  ASSERT_EQ(startFake(recorder, path_), "ok");
  EXPECT_EQ(add(QStringLiteral("a.wav"), 0, 1), refused);
  EXPECT_EQ(add(QStringLiteral("/a") + QChar(0) + QStringLiteral(".wav"), 0, 1), refused);
  EXPECT_EQ(add(QStringLiteral("/a.wav"), -1, 1), refused);
  // The gain ends at 1 inclusive. NaN needs a check that catches it, because an ordinary
  // comparison with it is false.
  EXPECT_EQ(add(QStringLiteral("/a.wav"), 0, 1.01), refused);
  EXPECT_EQ(add(QStringLiteral("/a.wav"), 0, std::nan("")), refused);
  // Accepted but not kept: at gain 0 it would add nothing, so it takes none of the 512 places.
  EXPECT_EQ(add(QStringLiteral("/silent.wav"), 0, 0), "ok");
  EXPECT_EQ(recorder.soundEffectCount(), 0);
  // The index serves as the offset, so finding 511 in the last entry after the stop shows that the
  // order was kept.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(add(QStringLiteral("/a.wav"), i, 0.5), "ok");
  EXPECT_EQ(add(QStringLiteral("/b.wav"), 0, 1), refused);

  ASSERT_EQ(outcomeOf(recorder.stop()), "ok");
  // The fake ends on the interrupt, so no kill follows.
  EXPECT_EQ(*starter_.signals, std::vector<int>{SIGINT});
  ASSERT_EQ(mixes_.size(), 1u);
  EXPECT_EQ(mixes_[0].first, path_);
  ASSERT_EQ(mixes_[0].second.size(), 512);
  EXPECT_EQ(mixes_[0].second[511].offsetMicros, 511);
  EXPECT_TRUE(recorder.mixedSoundEffects());

  // The next recording starts with no effects and no mixed flag; a stop without effects mixes nothing.
  ASSERT_EQ(startFake(recorder, folder_ + QStringLiteral("/next.wav")), "ok");
  EXPECT_FALSE(recorder.mixedSoundEffects());
  ASSERT_EQ(outcomeOf(recorder.stop()), "ok");
  EXPECT_EQ(mixes_.size(), 1u);
  EXPECT_FALSE(recorder.mixedSoundEffects());
}

TEST_F(Recorder, StopsInterruptThenKillAndShareOneRun) {
  // No signal ends this child, so both waits of the stop run out.
  starter_.endsOn = {};
  OrvoLinuxAudioRecorder recorder(fakeOptions());
  ASSERT_EQ(startFake(recorder, path_), "ok");
  auto first = recorder.stop();
  auto second = recorder.stop();
  // Two calls but one signal: the second stop joins the first.
  EXPECT_EQ(*starter_.signals, std::vector<int>{SIGINT});
  // The first three seconds end the interrupt's wait and bring the kill. The next three end the
  // kill's wait, and then both callers get the same error.
  clock_.advance(3000000);
  EXPECT_EQ(*starter_.signals, (std::vector<int>{SIGINT, SIGKILL}));
  clock_.advance(3000000);
  EXPECT_EQ(outcomeOf(std::move(first)), "OrvoMediaTimeoutError: The microphone recorder did not stop.");
  EXPECT_EQ(outcomeOf(std::move(second)), "OrvoMediaTimeoutError: The microphone recorder did not stop.");
  // A failed stop leaves the recording active, since its child may still be writing.
  EXPECT_TRUE(recorder.isRecording());

  // The child ends at last: the recorder notices without a stop.
  starter_.last->end(-SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !recorder.isRecording(); }));
  EXPECT_EQ(outcomeOf(recorder.stop()), "ok");
  // With the child gone, that last stop had nobody to signal, so the list stays at two.
  EXPECT_EQ(starter_.signals->size(), 2u);
}

TEST_F(Recorder, NoticesARecorderThatEndsByItselfAndKillsOneThatIgnoresTheInterrupt) {
  // The tool dies after 1000 ms, well past the 150 ms start check, so the start itself succeeds.
  settings_.set("ORVO_FAKE_RECORD", "die").set("ORVO_FAKE_RECORD_MS", "1000");
  OrvoLinuxAudioRecorder dying(realOptions());
  ASSERT_EQ(outcomeOf(dying.start(path_)), "ok");
  ASSERT_TRUE(waitUntil([&] { return !dying.isRecording(); }));
  EXPECT_TRUE(QFileInfo::exists(path_));  // kept as written
  EXPECT_EQ(outcomeOf(dying.stop()), "ok");

  settings_.set("ORVO_FAKE_RECORD", "ignore-int");
  // On the fake clock the interrupt's wait runs out when the test says, and the kill's lasts
  // until the child is reaped, however slow the machine.
  OrvoLinuxAudioRecorder::Options options = realOptions();
  options.clock = &clock_;
  OrvoLinuxAudioRecorder stubborn(options);
  const QString other = folder_ + QStringLiteral("/stubborn.wav");
  // A higher count shows that the real process is up and a wait has been set on the clock. Time
  // advanced before that would be lost, because a timer set later counts from the new time.
  const quint64 beforeStart = clock_.scheduledCount();
  auto starting = stubborn.start(other);
  // Also ends when the start is over without a timer, so that a failed launch shows its error
  // below.
  ASSERT_TRUE(waitUntil([&] { return clock_.scheduledCount() > beforeStart || starting.isReady(); }));
  clock_.advance(OrvoLinuxAudioRecorder::kStartCheckMicros);
  ASSERT_EQ(outcomeOf(std::move(starting)), "ok");
  // Audio in the file means the tool has begun ignoring the interrupt. A signal sent sooner could
  // end it, and the kill would not be tested.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(other).size() > 44; }));  // past its SIG_IGN
  const quint64 beforeStop = clock_.scheduledCount();
  auto stopping = stubborn.stop();
  ASSERT_TRUE(waitUntil([&] { return clock_.scheduledCount() > beforeStop; }));  // the interrupt's wait
  clock_.advance(options.stopGraceMicros);
  // Reaped once killed; were the kill never sent, its wait runs out too and the stop fails.
  const bool reaped = waitUntil([&] { return stopping.isReady(); });
  if (!reaped) clock_.advance(options.stopGraceMicros);
  EXPECT_TRUE(reaped) << "the recorder was not killed";
  EXPECT_EQ(outcomeOf(std::move(stopping)), "ok");
  EXPECT_FALSE(stubborn.isRecording());
  // A recording cut off by a kill stays private too.
  EXPECT_EQ(modeOf(other), 0600u);
}

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_ = home_.path(QStringLiteral("take.wav"));
    ASSERT_TRUE(orvo::test::writeTestWav(recording_, {}));
    settings_.set("ORVO_FAKE_LOG", folder_.logPath().toUtf8());
  }
  OrvoVoicePlayback::Options realOptions() {
    OrvoVoicePlayback::Options options;
    options.playerProgram = orvo::test::fakeMediaTool();
    return options;
  }
  QString message(const OrvoVoicePlayback& player) { return player.message().value_or(QStringLiteral("none")); }

  TempHome home_;
  FakeToolSettings settings_;
  orvo::test::ToolFolder folder_;
  QString recording_;
  OrvoFakeClock clock_;
  FakeStarter starter_;
};

TEST_F(Playback, PlaysToTheEndAndReportsAFailedPlayer) {
  // Long enough for the playing state to be seen before the tool ends by itself.
  settings_.set("ORVO_FAKE_PLAY_MS", "1500");
  OrvoVoicePlayback player(realOptions());
  int notifications = 0;
  QObject::connect(&player, &OrvoVoicePlayback::changed, [&] { ++notifications; });
  orvo::test::waitFor(player.play(recording_));
  EXPECT_TRUE(player.isPlaying());
  EXPECT_FALSE(player.isStarting());
  EXPECT_EQ(player.playingPath().value_or(QString()), recording_);
  // At least one change to starting and one to playing; more are allowed.
  EXPECT_GE(notifications, 2);
  ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
  EXPECT_EQ(message(player), QStringLiteral("none"));
  EXPECT_FALSE(player.playingPath());
  ASSERT_EQ(folder_.runs().size(), 1u);
  EXPECT_EQ(folder_.runs()[0], (QStringList{"--client-name=ORVO Voice Recorder", "--stream-name=Voice Recording",
                                            "--property=media.role=music", recording_}));

  // A player that fails at once and one that fails after a short run must give the same message.
  // The same object is used for both, so a failure must not block the next play.
  for (const char* runMs : {"0", "300"}) {
    SCOPED_TRACE(runMs);
    settings_.set("ORVO_FAKE_PLAY_MS", runMs).set("ORVO_FAKE_PLAY_EXIT", "1");
    orvo::test::waitFor(player.play(recording_));
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
    EXPECT_EQ(message(player), QStringLiteral("This recording could not be played. Tap Play to try again."));
  }

  OrvoVoicePlayback::Options missing;
  missing.playerProgram = home_.path(QStringLiteral("no-player"));
  OrvoVoicePlayback absent(missing);
  // The task completes without an error even though nothing could be launched; the message and the
  // two flags tell the failure.
  orvo::test::waitFor(absent.play(recording_));
  EXPECT_FALSE(absent.isPlaying());
  EXPECT_FALSE(absent.isStarting());
  EXPECT_EQ(message(absent), QStringLiteral("Audio playback is unavailable. Tap Play to try again."));
}

TEST_F(Playback, RefusesPathsItCannotPlay) {
  OrvoVoicePlayback player(realOptions());
  // 1 + 4092 + 4 makes 4097, one more than the 4096 of Linux's PATH_MAX.
  const QString longPath = QStringLiteral("/") + QString(4092, u'a') + QStringLiteral(".wav");
  ASSERT_EQ(longPath.size(), 4097);
  // In turn: too long, not a WAV name, not absolute, and with a zero character inside.
  for (const QString& path : {longPath, home_.path(QStringLiteral("song.mp3")), QStringLiteral("take.wav"),
                              home_.path(QStringLiteral("a")) + QChar(0) + QStringLiteral(".wav")}) {
    orvo::test::waitFor(player.play(path));
    // This text does not offer another try, as the same path would be refused again.
    EXPECT_EQ(message(player), QStringLiteral("This recording could not be played."));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(player.isStarting());
  }
  // The refusal comes before the launch, so no tool has logged a run.
  EXPECT_TRUE(folder_.runs().empty());
}

TEST_F(Playback, StoppingEndsThePlayerWithoutAFailure) {
  settings_.set("ORVO_FAKE_PLAY_MS", "60000");
  OrvoVoicePlayback player(realOptions());
  orvo::test::waitFor(player.play(recording_));
  ASSERT_TRUE(player.isPlaying());
  // On a busy machine the child may not have logged yet.
  ASSERT_TRUE(waitUntil([&] { return folder_.pids().size() == 1; }));
  orvo::test::waitFor(player.stop());
  EXPECT_FALSE(player.isPlaying());
  EXPECT_FALSE(player.isStopping());
  EXPECT_EQ(message(player), QStringLiteral("none"));  // ended by a signal while a stop ran
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(folder_.pids()[0]); }));

  // One that ignores the terminate signal is killed after the grace.
  settings_.set("ORVO_FAKE_IGNORE_TERM", "1");
  OrvoVoicePlayback::Options options = realOptions();
  // This player runs on real time, so the grace is cut to 0.2 seconds to keep the test short.
  options.stopGraceMicros = 200000;
  OrvoVoicePlayback stubborn(options);
  orvo::test::waitFor(stubborn.play(recording_));
  ASSERT_TRUE(stubborn.isPlaying());
  orvo::test::waitFor(stubborn.stop());
  EXPECT_FALSE(stubborn.isPlaying());
  // Being killed during a stop is no failure either, so no message is set.
  EXPECT_EQ(message(stubborn), QStringLiteral("none"));
}

TEST_F(Playback, APlayerThatWillNotEndAsksForAnotherStop) {
  starter_.endsOn = {};
  OrvoVoicePlayback::Options options;
  options.processStarter = starter_.starter();
  options.clock = &clock_;
  OrvoVoicePlayback player(options);
  // The same order as in startFake(): begin, pass the start check, then await.
  auto playing = player.play(recording_);
  clock_.advance(OrvoVoicePlayback::kStartCheckMicros);
  orvo::test::waitFor(std::move(playing));
  ASSERT_TRUE(player.isPlaying());

  auto first = player.stop();
  auto second = player.stop();
  EXPECT_TRUE(player.isStopping());
  // One step for each wait: the first ends the one after SIGTERM and brings SIGKILL, the second
  // ends the one after the kill.
  clock_.advance(3000000);
  clock_.advance(3000000);
  // Unlike the recorder's stop, this one completes without an error, and the message tells what
  // went wrong.
  orvo::test::waitFor(std::move(first));
  orvo::test::waitFor(std::move(second));
  EXPECT_EQ(*starter_.signals, (std::vector<int>{SIGTERM, SIGKILL}));
  EXPECT_FALSE(player.isStopping());
  // The stop is over but the child is not, so the player still counts as playing and another stop
  // remains possible.
  EXPECT_TRUE(player.isPlaying());
  EXPECT_EQ(message(player), QStringLiteral("Playback may still be active. Tap Stop again."));
}

TEST_F(Playback, AStopDuringTheStartEndsTheNewPlayer) {
  // Holds the launch back, so that a stop fits between play() and the new process.
  OrvoCompletion<void> release;
  auto signals = std::make_shared<std::vector<int>>();
  OrvoVoicePlayback::Options options;
  options.clock = &clock_;
  options.processStarter = [release, signals](QString, QStringList) -> QCoro::Task<std::unique_ptr<OrvoRecorderProcess>> {
    auto waiting = release.wait();
    co_await waiting;
    std::unique_ptr<OrvoRecorderProcess> view = std::make_unique<FakeProcess>(signals, std::vector<int>{SIGTERM});
    co_return view;
  };
  OrvoVoicePlayback player(options);
  auto playing = player.play(recording_);
  EXPECT_TRUE(player.isStarting());
  orvo::test::waitFor(player.stop());  // nothing plays yet: immediate, but the start is now stale
  // The process appears only now. play() finds that it was stopped meanwhile and ends the child
  // with SIGTERM, without the clock having to move.
  release.complete();
  orvo::test::waitFor(std::move(playing));
  EXPECT_EQ(*signals, std::vector<int>{SIGTERM});
  EXPECT_FALSE(player.isPlaying());
  EXPECT_FALSE(player.isStarting());

  // Closed: nothing plays any more.
  orvo::test::waitFor(player.close());
  orvo::test::waitFor(player.play(recording_));
  EXPECT_FALSE(player.isStarting());
  EXPECT_EQ(signals->size(), 1u);
}

}  // namespace
