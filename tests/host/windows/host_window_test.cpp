/*
 * Checks the desktop host from its small helpers up to the built program. The first tests feed the
 * marker writer, the argument conversion and the window fitting with tables and a replaced
 * environment. The HostWindow tests build an EngineHostWindow whose app runs in this process:
 * testApp leaves its launch arguments and messenger in globals, and the create test calls the
 * host's channels through that messenger. The marker file is the sign that the first frame was
 * shown, so tests wait for it before they look at what follows. The last two tests run the program
 * as a child process and watch the same file from outside.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtCore/QThread>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <atomic>

#include "app/common/orvo_program_info.h"
#include "host/windows/engine_host_window.h"
#include "host/windows/platform/desktop_theme.h"
#include "host/windows/platform/native_window.h"
#include "host/windows/runner_main.h"
#include "tests/support/orvo_channel_call.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

using namespace orvo::engine;
using namespace orvo::host;
using Answer = orvo::test::ChannelAnswer;

// The built host program (orvo_test_paths in the CMakeLists).
extern const char kOrvodeskProgram[];

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

using Environment = std::function<std::optional<QByteArray>(const char*)>;

// Replaces the process environment: it answers for the marker variable alone, so a lookup under a
// different name finds nothing. The value is held by copy and stays valid after this call.
Environment markerAt(std::optional<QByteArray> value) {
  return [value](const char* name) -> std::optional<QByteArray> {
    if (std::string(name) != "ORVO_FIRST_FRAME_FILE") return std::nullopt;
    return value;
  };
}

// The old content is longer than the marker, so a write that did not truncate would leave
// "ready\n" followed by the rest of the old text.
TEST(FirstFrameMarker, WritesExactlySixBytesOverAnExistingFile) {
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("marker"));
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("an older and much longer content\n");
  old.close();
  WriteFirstFrameMarker(markerAt(QFile::encodeName(path)));
  EXPECT_EQ(readAll(path), QByteArray("ready\n"));
}

TEST(FirstFrameMarker, NoFileWithoutAUsableVariable) {
  QTemporaryDir dir;
  QString tooLong = dir.filePath(QString(32768, QLatin1Char('m')));
  struct Row {
    const char* what;
    Environment environment;
  } rows[] = {
      {"unset", markerAt(std::nullopt)},
      {"empty", markerAt(QByteArray(""))},
      {"too long", markerAt(QFile::encodeName(tooLong))},
      {"no environment", Environment()},
  };
  // The rows share one folder, so a file left by one row also fails those after it. The last row
  // passes an empty std::function, which throws when called.
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFirstFrameMarker(row.environment);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  }
  // A file that cannot be created is no error either.
  WriteFirstFrameMarker(markerAt(QFile::encodeName(dir.filePath(QStringLiteral("missing/folder/marker")))));
}

// Opening a FIFO for writing waits until a reader appears, so a plain open could hang the host at
// its first frame. The first call has no reader and must end within 5 s. The second has one, when
// an open would succeed and bytes could get through.
TEST(FirstFrameMarker, AFifoOrADeviceGetsNothingAndNothingWaits) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("marker"));
  ASSERT_TRUE(orvo::test::makeFifo(fifo));
  EXPECT_TRUE(orvo::test::finishesWithin([&] { WriteFirstFrameMarker(markerAt(QFile::encodeName(fifo))); }, 5000,
                                         fifo));
  // Read while a reader holds the FIFO open: the marker must not have gone into it.
  const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WriteFirstFrameMarker(markerAt(QFile::encodeName(fifo)));
  char byte = 0;
  // 0 means that no writer holds the pipe, -1 that one does but has sent nothing. A result of 1
  // would be the first byte of a marker.
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

// The first entry is the program's own name and is dropped, so {"orvodesk"} gives no arguments. An
// argument that is not valid UTF-8 becomes an empty string instead of vanishing, which keeps the
// later ones at their positions.
TEST(CommandLine, ArgumentsPassThroughAndInvalidTextBecomesEmpty) {
  using Line = std::optional<std::vector<QByteArray>>;
  struct Row {
    const char* what;
    Line line;
    std::vector<std::string> expected;
  } rows[] = {
      {"no command line", std::nullopt, {}},
      {"no arguments", Line({"orvodesk"}), {}},
      {"in order", Line({"orvodesk", "--route", "faith/bible", ""}), {"--route", "faith/bible", ""}},
      {"invalid UTF-8 keeps its place",
       Line({"orvodesk", "before", QByteArray("\xff\xfe", 2), "\xed\xa0\x80", "after"}),
       {"before", "", "", "after"}},
      {"non-ASCII text", Line({"orvodesk", "caf\xc3\xa9", "\xf0\x9f\x93\x96"}), {"caf\xc3\xa9", "\xf0\x9f\x93\x96"}},
  };
  // The two bad values fail in different ways: FF and FE are bytes that UTF-8 does not use, while
  // ED A0 80 has the right bit pattern but encodes the surrogate U+D800, which UTF-8 forbids.
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CommandLineArgumentsUtf8(row.line), row.expected);
  }
  EXPECT_EQ(Utf8FromWide(nullptr), "");
}

// The expected values follow from cutting the size to the area and then shifting the window
// inside. With a panel of 32 pixels at the top, 1280x720 becomes 1280x688 and moves from 10,10 to
// 0,32. In a width of 420 the window moves to x 0 but keeps y 10, because 10 + 720 still fits in
// 900.
TEST(WindowPlacement, AWindowIsBroughtWithinTheScreensFreeArea) {
  struct Row {
    const char* what;
    QRect window, area, expected;
  };
  const Row rows[] = {
      {"fits as asked", {10, 10, 1280, 720}, {0, 0, 1920, 1080}, {10, 10, 1280, 720}},
      {"as large as the screen moves in", {10, 10, 1280, 720}, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {"a narrow screen narrows it", {10, 10, 1280, 720}, {0, 0, 420, 900}, {0, 10, 420, 720}},
      {"a panel at the top", {10, 10, 1280, 720}, {0, 32, 1280, 688}, {0, 32, 1280, 688}},
      {"a screen left of the first", {-2000, 10, 800, 600}, {-1920, 0, 1920, 1080}, {-1920, 10, 800, 600}},
      {"no area known", {10, 10, 1280, 720}, {}, {10, 10, 1280, 720}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(platform::fitWithin(row.window, row.area), row.expected);
  }
}

// The app in the same program: records what it was launched with.
QStringList gArguments;
// Borrowed from the latest launch and not owned here. Closing a window does not reset it, so use
// it while that window lives.
MessengerEnd* gAppMessenger = nullptr;

QWidget* testApp(const AppLaunch& launch) {
  gArguments = launch.arguments;
  gAppMessenger = launch.messenger;
  return new QWidget;
}

// A media backend with nothing behind it: startUp() reports failure and the two creators return
// null. The counts sit in a shared Record, so a test can read them while the window holds the
// backend.
class MemoryMedia : public MediaBackend {
 public:
  // Where the media system was loaded and started, and how often.
  struct Record {
    // Atomic because prepare() is expected on another thread while the test reads on the window
    // thread. The fields for startUp() are plain, as that call belongs on the window thread.
    std::atomic<int> prepared{0};
    std::atomic<bool> preparedOnWindowThread{false};
    int started = 0;
    bool startedOnWindowThread = false;
  };
  explicit MemoryMedia(std::shared_ptr<Record> record = std::make_shared<Record>()) : record_(std::move(record)) {}
  void prepare() override {
    ++record_->prepared;
    record_->preparedOnWindowThread = QThread::currentThread() == qApp->thread();
  }
  bool startUp() override {
    ++record_->started;
    record_->startedOnWindowThread = QThread::currentThread() == qApp->thread();
    return false;
  }
  void shutDown() override {}
  std::unique_ptr<VideoWindow> createVideoWindow(QWidget*) override { return nullptr; }
  std::unique_ptr<MediaPlayer> createPlayer(VideoWindow&, std::shared_ptr<PlayerCallback>) override { return nullptr; }

 private:
  std::shared_ptr<Record> record_;
};

// Project and services are handed to the window's constructor, so a test that needs other ones
// changes these fields before it builds its window.
class HostWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    marker_ = dir_.filePath(QStringLiteral("first-frame"));
    project_ = EngineProject::fromFolder(QStringLiteral("data"));
    // The second argument is a null string. It has to reach the app as an empty entry instead of
    // being dropped, which the create test checks through gArguments.
    project_.entryPointArguments = {QStringLiteral("--one"), QString()};
    project_.inProcessEntryPoint = &testApp;
    services_.credentialBackend = [] { return std::make_shared<MemoryCredentialBackend>(); };
    services_.mediaBackend = [] { return std::make_shared<MemoryMedia>(); };
    services_.environment = markerAt(QFile::encodeName(marker_));
  }
  // The override is not tied to a window, so one left set would change the title bars in later
  // tests.
  void TearDown() override { platform::overrideAppsUseLightTheme(std::nullopt); }

  QTemporaryDir dir_;
  QString marker_;
  EngineProject project_;
  HostServices services_;
};

// Follows one window through its life: hidden after Create, shown with its first frame, resized,
// called through its channels, then closed. The order matters: the marker must have been written
// before its removal can show that later frames write none, and the messenger is used before the
// window closes.
TEST_F(HostWindow, CreateBuildsEverythingAndTheFirstFrameShowsTheWindowOnce) {
  auto window = std::make_unique<EngineHostWindow>(project_, services_);
  ASSERT_TRUE(window->Create(QStringLiteral("orvodesk"), QPoint(10, 10), QSize(1280, 720)));
  EXPECT_TRUE(Win32Window::windowClassRegistered());
  platform::NativeWindow* handle = window->Handle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->windowTitle(), QStringLiteral("orvodesk"));
  // The test screen is smaller than the window asked for: the window is brought within it.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize fitted = QSize(1280, 720).boundedTo(area.size());
  ASSERT_NE(fitted, QSize(1280, 720)) << "a screen as large as the window shows nothing here";
  EXPECT_TRUE(area.contains(handle->geometry())) << area.width() << "x" << area.height();
  EXPECT_EQ(handle->geometry().size(), fitted);
  EXPECT_FALSE(handle->isVisible()) << "hidden until the first frame";
  EXPECT_EQ(gArguments, (QStringList{QStringLiteral("--one"), QString()}));
  EXPECT_EQ(window->controller()->engine()->registeredPlugins(), pluginRegistrationNames());
  EXPECT_EQ(window->controller()->view()->parentWidget(), handle);
  EXPECT_EQ(window->controller()->view()->size(), fitted);

  // The frame comes after Create has returned, so the test waits for it. The window must be
  // visible by the time the marker exists.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return QFileInfo::exists(marker_); }));
  EXPECT_TRUE(handle->isVisible());
  EXPECT_EQ(readAll(marker_), QByteArray("ready\n"));

  // Later frames write nothing.
  QFile::remove(marker_);
  window->controller()->forceRedraw();
  handle->resize(640, 480);
  orvo::test::waitUntil([&] { return window->controller()->view()->size() == QSize(640, 480); });
  QTest::qWait(100);  // time for a wrong frame marker
  EXPECT_FALSE(QFileInfo::exists(marker_));
  EXPECT_EQ(window->controller()->view()->size(), QSize(640, 480)) << "the content fills the client area";

  // Both channels answer the app.
  ASSERT_NE(gAppMessenger, nullptr);
  MethodChannel vault(*gAppMessenger, QStringLiteral("orvo/session_vault"));
  MethodChannel apps(*gAppMessenger, QStringLiteral("orvo/native_apps"));
  EXPECT_EQ(orvo::test::callChannel(vault, "save", EncodableValue("s")).kind, Answer::Success);
  EXPECT_EQ(orvo::test::callChannel(vault, "load").value, EncodableValue("s"));
  EXPECT_EQ(orvo::test::callChannel(apps, "mediaPick").kind, Answer::NotImplemented);
  Answer open = orvo::test::callChannel(
      apps, "mediaOpen", EncodableValue(EncodableMap{{"owner", "m"}, {"path", marker_.toStdString() + "x"}}));
  EXPECT_EQ(open.message, "Choose a readable local media file.");

  // Closing the window destroys it: the engine stops and the channels go with it.
  handle->close();
  EXPECT_EQ(window->Handle(), nullptr);
  EXPECT_EQ(window->controller(), nullptr);
  EXPECT_EQ(window->surface(), nullptr);
  // Closing leaves the C++ object alive with its parts null. Once the object is gone too, no live
  // window remains and the window class must be unregistered.
  window.reset();
  EXPECT_FALSE(Win32Window::windowClassRegistered());
  EXPECT_EQ(Win32Window::liveWindowCount(), 0);
}

// The expected order is first frame, prepare() on another thread, then startUp() on the window
// thread. Waiting for startUp(), the last step, means that what prepare() recorded can be read
// afterwards.
TEST_F(HostWindow, TheMediaSystemStartsAfterTheFirstFrameOffTheWindowThread) {
  auto record = std::make_shared<MemoryMedia::Record>();
  // A second backend would count into the same record, so it would show up as a second start.
  services_.mediaBackend = [record] { return std::make_shared<MemoryMedia>(record); };
  EngineHostWindow window(project_, services_);
  ASSERT_TRUE(window.Create(QStringLiteral("orvodesk"), QPoint(10, 10), QSize(1280, 720)));
  EXPECT_EQ(record->prepared, 0) << "nothing is loaded before the first frame";
  ASSERT_TRUE(orvo::test::waitUntil([&] { return QFileInfo::exists(marker_); }));
  // No video was opened: the window's own frames start it.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return record->started == 1; }));
  EXPECT_EQ(record->prepared, 1);
  EXPECT_FALSE(record->preparedOnWindowThread);
  EXPECT_TRUE(record->startedOnWindowThread);
  window.controller()->forceRedraw();
  QTest::qWait(50);  // time for a wrong second start
  EXPECT_EQ(record->prepared, 1);
  EXPECT_EQ(record->started, 1);
}

TEST_F(HostWindow, TheWindowCarriesTheProgramIconInSevenSizes) {
  EngineHostWindow window(project_, services_);
  ASSERT_TRUE(window.Create(QStringLiteral("orvodesk"), QPoint(10, 10), QSize(1280, 720)));
  QList<QSize> sizes = window.Handle()->windowIcon().availableSizes();
  // The icon may list its sizes in another order, so they are sorted first. Comparing whole lists
  // also catches an extra or repeated size.
  std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
  QList<QSize> expected;
  for (int side : {16, 24, 32, 48, 64, 128, 256}) expected.append(QSize(side, side));
  EXPECT_EQ(sizes, expected);
}

TEST_F(HostWindow, CreateFailsWithoutAnEngine) {
  project_.inProcessEntryPoint = nullptr;
  // This replaces the whole project, so the entry point and arguments from SetUp are gone as well.
  // With no app in the process and no folder to load one from, Create has to return false.
  project_ = EngineProject::fromFolder(QStringLiteral("/nonexistent-orvo-data"));
  EngineHostWindow window(project_, services_);
  EXPECT_FALSE(window.Create(QStringLiteral("orvodesk"), QPoint(10, 10), QSize(1280, 720)));
  QTest::qWait(50);  // time for a wrong frame marker
  EXPECT_FALSE(QFileInfo::exists(marker_));
}

TEST_F(HostWindow, TitleBarFollowsTheDesktopTheme) {
  // Set before Create, so the first check covers the look a window starts with, before a theme
  // change is sent.
  platform::overrideAppsUseLightTheme(0u);
  EngineHostWindow window(project_, services_);
  ASSERT_TRUE(window.Create(QStringLiteral("orvodesk"), QPoint(10, 10), QSize(640, 480)));
  EXPECT_EQ(platform::immersiveDarkMode(window.Handle()), true);

  struct Row {
    const char* what;
    std::optional<std::uint32_t> light;
    bool dark;
  } rows[] = {
      {"light", 1u, false},
      {"dark", 0u, true},
      {"no value keeps the last look", std::nullopt, true},
  };
  // The rows run in order on one window. The last one depends on the row before it: with no value
  // to read, the title bar stays dark because 0 was set just before.
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    platform::overrideAppsUseLightTheme(row.light);
    // sendEvent delivers the change at once on this thread, so the new look can be checked without
    // a wait.
    QEvent change(QEvent::ThemeChange);
    QCoreApplication::sendEvent(window.Handle(), &change);
    EXPECT_EQ(platform::immersiveDarkMode(window.Handle()), row.dark);
  }
}

TEST(Orvodesk, WritesTheMarkerWhenItsFirstFrameIsShown) {
  QTemporaryDir dir;
  QString marker = dir.filePath(QStringLiteral("f"));
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ORVO_FIRST_FRAME_FILE"), marker);
  // Offscreen needs no display. A -platform option that reached Qt would take precedence over this
  // variable, so the bad one below would stop the program before its first frame.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Options Qt would act on are the app's arguments: none of them reaches the host's toolkit. So are
  // --help and --version beside other arguments.
  program.start(QString::fromUtf8(kOrvodeskProgram), {QStringLiteral("--version"), QStringLiteral("--some"),
                                                   QStringLiteral("argument"), QStringLiteral("-platform"),
                                                   QStringLiteral("no-such-platform"), QStringLiteral("-reverse"),
                                                   QStringLiteral("--help")});
  ASSERT_TRUE(program.waitForStarted(10000));
  // Waits for the size and not for the file to exist: a file is created before its bytes arrive,
  // and a check in between would read it empty. A missing file counts as size 0.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return QFileInfo(marker).size() == 6; }, 20000));
  EXPECT_EQ(readAll(marker), QByteArray("ready\n"));
  EXPECT_EQ(program.state(), QProcess::Running) << "the window stays open";
  // If the program has not ended after 5 s, the destructor of QProcess kills it.
  program.terminate();
  program.waitForFinished(5000);
}

// Alone, either option is answered by the host and the program ends. Beside other arguments they
// belong to the app, as the test above shows.
TEST(Orvodesk, HelpOrVersionAloneAnswersWithoutAWindow) {
  struct Row {
    const char* argument;
    QByteArray out;  // "usage": the help text
  } rows[] = {
      {"--help", "usage"},
      {"--version", QByteArray("orvodesk ") + orvoProjectVersion() + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("f"));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVO_FIRST_FRAME_FILE"), marker);
    // No display at all: answering must not need one.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // HOME and the marker share this fresh folder, so the listing at the end covers both.
    environment.insert(QStringLiteral("HOME"), dir.path());
    program.setProcessEnvironment(environment);
    program.start(QString::fromUtf8(kOrvodeskProgram), {QString::fromLatin1(row.argument)});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QByteArray out = program.readAllStandardOutput();
    if (row.out == "usage") {
      EXPECT_TRUE(out.startsWith("Usage: orvodesk ")) << out.toStdString();
      EXPECT_TRUE(out.endsWith("\n"));
    } else {
      EXPECT_EQ(out, row.out);
    }
    EXPECT_EQ(program.readAllStandardError(), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(marker));
    // Nothing of the app ran: it wrote nothing under HOME.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
  }
}

}  // namespace
