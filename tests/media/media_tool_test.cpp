/*
 * Follows a media tool from its name to the end of its process, with a fake tool in temporary
 * folders. The locator tests turn a form, ffplay or ffprobe, and a program path into an ordered
 * list of candidates and then into the first usable file. The starter tests launch such a file and
 * read its arguments and environment back from the log it writes. The last test hands a started
 * process to OrvoMediaProcess and destroys the clock while the kill is still pending.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <functional>
#include <memory>

#include "app/common/orvo_clock.h"
#include "app/media/orvo_media_process.h"
#include "app/media/orvo_media_tool.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeToolSettings;
using orvo::test::ToolFolder;

namespace {

// Gives success or failure as one text, so that an error's type and message are compared together.
// resolvedPath below lets the exception through instead, for tests that expect a path.
std::string resolved(const ToolFolder& folder, const char* form) {
  return orvo::test::outcomeOf(resolveOrvoMediaTool(QString::fromLatin1(form), folder.executable()));
}

QString resolvedPath(const ToolFolder& folder, const char* form) {
  return orvo::test::waitFor(resolveOrvoMediaTool(QString::fromLatin1(form), folder.executable()));
}

}  // namespace

TEST(MediaToolLocator, OnlyTheTwoFormsAreAskedFor) {
  ToolFolder folder;
  // The tool is in place, so a refusal can come only from the name and not from a missing file.
  // Case counts, and the installed file's own stem is refused as well.
  folder.installFake();
  for (const char* name : {"", "FFPLAY", "ffProbe", "ffmpeg", "tamberlo-media"}) {
    SCOPED_TRACE(name);
    try {
      orvo::test::waitFor(resolveOrvoMediaTool(QString::fromLatin1(name), folder.executable()));
      ADD_FAILURE() << "resolved";
    } catch (const OrvoArgumentError& error) {
      EXPECT_EQ(error.argumentName(), QStringLiteral("name"));
    }
  }
}

TEST(MediaToolLocator, ThePreferredFileServesBothForms) {
  ToolFolder folder;
  folder.installFake();
  // Without this second file the test would pass whatever the order. With it, ffplay has two
  // candidates and the preferred file must win over the one named after the form.
  folder.install(orvo::test::fakeMediaTool(), QStringLiteral("ffplay.exe"));
  const QString preferred = folder.toolsPath() + QStringLiteral("/tamberlo-media.exe");
  EXPECT_EQ(resolvedPath(folder, "ffplay"), preferred);
  EXPECT_EQ(resolvedPath(folder, "ffprobe"), preferred);
}

TEST(MediaToolLocator, FormNamedFilesServeOnlyTheirForm) {
  ToolFolder folder;
  // The ffprobe file is the single tool here, so asking for ffplay shows that one form never falls
  // back to the other's file. The error's path then carries the form that was asked for, not a
  // file path.
  folder.install(orvo::test::fakeMediaTool(), QStringLiteral("ffprobe.exe"));
  EXPECT_EQ(resolvedPath(folder, "ffprobe"), folder.toolsPath() + QStringLiteral("/ffprobe.exe"));
  try {
    orvo::test::waitFor(resolveOrvoMediaTool(QStringLiteral("ffplay"), folder.executable()));
    ADD_FAILURE() << "resolved";
  } catch (const OrvoMediaToolMissingError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("The desktop audio adapter is missing. Reinstall Tamberlo."));
    EXPECT_EQ(error.path(), QStringLiteral("ffplay"));
  }
}

TEST(MediaToolLocator, AFolderWithTheToolsNameIsPassedOver) {
  ToolFolder folder;
  // A check for mere existence would pick this folder. It is passed over and the search goes on,
  // so the ffplay.exe installed later in the test is found although the folder is still there.
  ASSERT_TRUE(QDir().mkpath(folder.toolsPath() + QStringLiteral("/tamberlo-media.exe")));
  EXPECT_EQ(resolved(folder, "ffplay"),
            "OrvoMediaToolMissingError: The desktop audio adapter is missing. Reinstall Tamberlo.");
  folder.install(orvo::test::fakeMediaTool(), QStringLiteral("ffplay.exe"));
  EXPECT_EQ(resolvedPath(folder, "ffplay"), folder.toolsPath() + QStringLiteral("/ffplay.exe"));
}

TEST(MediaToolLocator, InsideABundleItsResourcesComeFirst) {
  // The file name ranks above the folder: the preferred file is tried in both folders before
  // ffprobe.exe is tried in either. Within one name, Resources comes before MacOS.
  EXPECT_EQ(orvoMediaToolCandidates(QStringLiteral("ffprobe"), QStringLiteral("/A.app/Contents/MacOS/orvodesk")),
            (QStringList{"/A.app/Contents/Resources/media-tools/tamberlo-media.exe",
                         "/A.app/Contents/MacOS/media-tools/tamberlo-media.exe",
                         "/A.app/Contents/Resources/media-tools/ffprobe.exe",
                         "/A.app/Contents/MacOS/media-tools/ffprobe.exe"}));
  EXPECT_EQ(orvoMediaToolCandidates(QStringLiteral("ffplay"), QStringLiteral("/opt/orvo/bin/orvodesk")),
            (QStringList{"/opt/orvo/bin/media-tools/tamberlo-media.exe", "/opt/orvo/bin/media-tools/ffplay.exe"}));
}

TEST(MediaToolLocator, AnInstalledProgramLooksInItsLibraryFolder) {
  QTemporaryDir prefix;
  ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
  // With this folder on disk the candidates lie in lib/orvo/media-tools, and bin/media-tools is
  // not listed at all.
  ASSERT_TRUE(QDir(prefix.path()).mkpath(QStringLiteral("lib/orvo/media-tools")));
  const QString tools = prefix.filePath(QStringLiteral("lib/orvo/media-tools"));
  EXPECT_EQ(orvoMediaToolCandidates(QStringLiteral("ffprobe"), prefix.filePath(QStringLiteral("bin/orvodesk"))),
            (QStringList{tools + "/tamberlo-media.exe", tools + "/ffprobe.exe"}));
  // Found there through a link, as the install lays it out.
  ASSERT_TRUE(QFile::link(orvo::test::fakeMediaTool(), tools + QStringLiteral("/tamberlo-media.exe")));
  // The answer is the path of the link itself, not of the file it points to.
  EXPECT_EQ(orvo::test::waitFor(resolveOrvoMediaTool(QStringLiteral("ffplay"), prefix.filePath(QStringLiteral("bin/orvodesk")))),
            tools + QStringLiteral("/tamberlo-media.exe"));
}

TEST(MediaToolStarter, TheChildGetsTheEnvironmentWithoutTheLoaderVariables) {
  ToolFolder folder;
  FakeToolSettings settings;
  // The mark proves that the child inherits variables at all. Without it, the two checks for
  // absent loader variables would also pass if the child got an empty environment.
  settings.set("ORVO_FAKE_LOG", folder.logPath().toUtf8())
      .set("ORVO_FAKE_MARK_A", "1")
      .set("LD_PRELOAD", "")
      .set("LD_LIBRARY_PATH", "/nonexistent/orvo");
  EXPECT_FALSE(orvoSystemMediaEnvironment().contains(QStringLiteral("LD_PRELOAD")));
  std::unique_ptr<QProcess> child = orvo::test::waitFor(startOrvoSystemMediaProcess(
      orvo::test::fakeMediaTool(), {QStringLiteral("-show_entries"), QStringLiteral("a b")}));
  // By its state: the child may have ended while the start was awaited, and waitForFinished then
  // answers false.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return child->state() == QProcess::NotRunning; }));
  // Output and log are read after the process has ended, when both are complete. The argument with
  // a space must arrive whole: the log joins arguments with a bar, so "a b" stays one entry.
  EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child->readAllStandardOutput(), QByteArray("12.500000\n"));
  const QStringList log = folder.log();
  EXPECT_TRUE(log.contains(QStringLiteral("args -show_entries|a b")));
  EXPECT_TRUE(log.contains(QStringLiteral("env ORVO_FAKE_MARK_A")));
  EXPECT_FALSE(log.contains(QStringLiteral("env LD_PRELOAD")));
  EXPECT_FALSE(log.contains(QStringLiteral("env LD_LIBRARY_PATH")));
}

TEST(MediaToolStarter, RefusesRelativePathsAndReportsFailedStarts) {
  ToolFolder folder;
  // The two failures differ in kind: a relative path is refused as an argument, while an absolute
  // path to a file that does not exist passes that check and fails at the start.
  EXPECT_EQ(orvo::test::outcomeOf(startOrvoSystemMediaProcess(QStringLiteral("media-tools/tamberlo-media.exe"), {})),
            "OrvoArgumentError: The media tool path must be absolute.");
  EXPECT_EQ(orvo::test::outcomeOf(startOrvoSystemMediaProcess(folder.path(QStringLiteral("absent")), {})),
            "OrvoIoError: The media tool could not be started.");
}

TEST(MediaToolStarter, OffsetsHaveThreeDecimals) {
  // The input is in milliseconds and the text in seconds, so 62500 gives 62.500. The fraction is
  // padded with zeros: 7 must give 0.007, since 0.7 would be a hundred times as far.
  EXPECT_EQ(orvoMediaOffsetText(0), QStringLiteral("0.000"));
  EXPECT_EQ(orvoMediaOffsetText(62500), QStringLiteral("62.500"));
  EXPECT_EQ(orvoMediaOffsetText(83250), QStringLiteral("83.250"));
  EXPECT_EQ(orvoMediaOffsetText(7), QStringLiteral("0.007"));
}

// The end order of a tool runs on after its caller, and the clock that times its kill may go
// first, taking the timer with it (as the process's own clock does when the program ends): a tool
// that ignores the terminate signal is then killed at once rather than left running for good.
TEST(MediaProcessEnd, AToolThatIgnoresTheSignalIsKilledWhenTheClockTimingItGoes) {
  const struct {
    const char* name;
    // A factory rather than a clock, because the test destroys the clock in the middle of each
    // round while the player lives on.
    std::function<std::unique_ptr<OrvoClock>()> make;
  } clocks[] = {
      {"fake clock", [] { return std::make_unique<OrvoFakeClock>(); }},
      {"system clock", [] { return std::make_unique<OrvoSystemClock>(); }},
  };
  for (const auto& c : clocks) {
    ToolFolder folder;
    FakeToolSettings settings;
    settings.set("ORVO_FAKE_LOG", folder.logPath().toUtf8()).set("ORVO_FAKE_IGNORE_TERM", "1");
    std::unique_ptr<OrvoClock> clock = c.make();
    OrvoMediaProcess player(
        orvo::test::waitFor(startOrvoSystemMediaProcess(orvo::test::fakeMediaTool(), {QStringLiteral("x.mp3")})),
        clock.get());
    // Logged after it set the signal aside.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return folder.pids().size() == 1; })) << c.name;
    // The child ignores the terminate signal, so from here on just the kill timed by the clock can
    // end it.
    player.end();
    // This wait has to stay shorter than the time the process is given before its kill. On the
    // system clock a longer wait would let the ordinary kill fire, and the check that the tool
    // still runs would fail.
    orvo::test::settle(100);  // time for a wrong kill
    ASSERT_TRUE(orvo::test::processRuns(player.processId())) << c.name;
    // Destroying the clock takes the pending timer with it. The tool must now die without any time
    // being advanced on the fake clock.
    clock.reset();
    EXPECT_TRUE(orvo::test::waitUntil([&] { return !orvo::test::processRuns(player.processId()); })) << c.name;
  }
}
