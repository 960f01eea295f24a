// Installs what the build made into a fresh prefix and runs the programs from there, as someone
// who installed them would: from another folder than the build, with nothing of the build on hand.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>

#include "app/common/orvo_program_info.h"
#include "host/windows/runner_main.h"
#include "tests/support/orvo_wait.h"

namespace {

struct Ran {
  bool finished = false;
  int code = -1;
  QByteArray out;
  QByteArray err;
};

Ran run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
        int timeoutMs = 120000) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  Ran ran;
  ran.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
  if (!ran.finished) {
    process.kill();
    process.waitForFinished();
  }
  ran.code = process.exitCode();
  ran.out = process.readAllStandardOutput();
  ran.err = process.readAllStandardError();
  return ran;
}

// An environment with a fresh HOME and no per-user folders of the person running the tests.
QProcessEnvironment freshEnvironment(const QString& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "LD_LIBRARY_PATH",
                           "LD_PRELOAD", "ORVO_FIRST_FRAME_FILE"}) {
    environment.remove(QString::fromLatin1(name));
  }
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return environment;
}

// The run-time search paths of an ELF file, as readelf lists them.
QStringList searchPathsOf(const QString& file) {
  const Ran ran = run(QStringLiteral("readelf"), {QStringLiteral("-d"), file}, QProcessEnvironment::systemEnvironment());
  if (!ran.finished || ran.code != 0) return {QStringLiteral("<readelf failed>")};
  QStringList paths;
  static const QRegularExpression entry(QStringLiteral("\\((?:RUNPATH|RPATH)\\).*\\[(.*)\\]"));
  for (const QByteArray& line : ran.out.split('\n')) {
    const QRegularExpressionMatch match = entry.match(QString::fromUtf8(line));
    if (match.hasMatch()) paths << match.captured(1).split(QLatin1Char(':'));
  }
  return paths;
}

class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    top_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(top_->isValid());
    const Ran installed = run(QStringLiteral(ORVO_CMAKE_COMMAND),
                              {QStringLiteral("--install"), QStringLiteral(ORVO_BUILD_DIR), QStringLiteral("--prefix"),
                               first()},
                              QProcessEnvironment::systemEnvironment());
    installedOk_ = installed.finished && installed.code == 0;
    if (!installedOk_) {
      ADD_FAILURE() << "cmake --install failed (" << installed.code << "): " << installed.out.toStdString()
                    << installed.err.toStdString();
    }
  }
  static void TearDownTestSuite() { top_.reset(); }
  void SetUp() override { ASSERT_TRUE(installedOk_); }

  // Where the tree is installed, and where it is moved to before it runs.
  static QString first() { return top_->filePath(QStringLiteral("installed tree")); }
  static QString moved() { return top_->filePath(QStringLiteral("moved elsewhere")); }
  // The tree wherever it is now.
  static QString prefix() { return QFileInfo::exists(moved()) ? moved() : first(); }
  static QString at(const QString& relative) { return prefix() + QLatin1Char('/') + relative; }
  static void moveTree() {
    if (!QFileInfo::exists(moved())) {
      ASSERT_TRUE(QDir().rename(first(), moved()));
    }
  }

  static std::unique_ptr<QTemporaryDir> top_;
  static bool installedOk_;
};
std::unique_ptr<QTemporaryDir> Install::top_;
bool Install::installedOk_ = false;

TEST_F(Install, EveryFileLiesInItsStandardPlace) {
  const QString desktop = QStringLiteral("share/applications/") + QLatin1String(orvo::host::kDesktopFileName) +
                          QStringLiteral(".desktop");
  struct Row {
    QString path;
    bool executable;
  } rows[] = {
      {"bin/orvodesk", true},
      {"bin/tamberlo-media", true},
      {"lib/orvo/app.so", false},
      {"lib/orvo/orvodesk-media.so", false},
      {"lib/orvo/media-tools/tamberlo-media.exe", true},
      {"share/orvo/assets/media/default-song.mp3", false},
      {desktop, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.toStdString());
    const QFileInfo file(at(row.path));
    EXPECT_TRUE(file.isFile());
    EXPECT_EQ(file.isExecutable(), row.executable);
  }
  // The app's library is not data, and the tool is the one in bin.
  EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("share/orvo/app.so"))));
  EXPECT_EQ(QFileInfo(at(QStringLiteral("lib/orvo/media-tools/tamberlo-media.exe"))).canonicalFilePath(),
            QFileInfo(at(QStringLiteral("bin/tamberlo-media"))).canonicalFilePath());
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString icon = QStringLiteral("share/icons/hicolor/%1x%1/apps/orvodesk.png").arg(size);
    SCOPED_TRACE(icon.toStdString());
    QImageReader reader(at(icon));
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.size(), QSize(size, size));
  }
  // Nothing found through a search path of the build.
  for (const QString& binary : {QStringLiteral("bin/orvodesk"), QStringLiteral("bin/tamberlo-media"),
                                QStringLiteral("lib/orvo/app.so"), QStringLiteral("lib/orvo/orvodesk-media.so")}) {
    for (const QString& path : searchPathsOf(at(binary))) {
      EXPECT_TRUE(path.startsWith(QStringLiteral("$ORIGIN"))) << binary.toStdString() << ": " << path.toStdString();
    }
  }
}

TEST_F(Install, TheDesktopEntryValidatesAndStartsTheInstalledProgram) {
  const QString entry = at(QStringLiteral("share/applications/") + QLatin1String(orvo::host::kDesktopFileName) +
                           QStringLiteral(".desktop"));
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (validator.isEmpty()) {
    ADD_FAILURE() << "desktop-file-validate is missing: run scripts/install-deps";
  } else {
    const Ran validated = run(validator, {entry}, QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(validated.finished);
    EXPECT_EQ(validated.code, 0);
    // Hints and warnings too: a clean entry prints nothing.
    EXPECT_EQ(validated.out + validated.err, QByteArray()) << (validated.out + validated.err).toStdString();
  }
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  // Where it was installed, whether or not it was moved since.
  EXPECT_TRUE(lines.contains(QByteArray("Exec=\"") + QFile::encodeName(first()) + "/bin/orvodesk\""));
  EXPECT_TRUE(lines.contains(QByteArray("Icon=orvodesk")));
}

TEST_F(Install, BothProgramsAnswerTheirVersionFromAnywhere) {
  moveTree();
  QTemporaryDir home;
  for (const char* name : {"orvodesk", "tamberlo-media"}) {
    SCOPED_TRACE(name);
    const Ran ran = run(at(QStringLiteral("bin/") + QLatin1String(name)), {QStringLiteral("--version")},
                        freshEnvironment(home.path()), 10000);
    ASSERT_TRUE(ran.finished);
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, QByteArray(name) + " " + orvoProjectVersion() + "\n");
  }
}

TEST_F(Install, TheInstalledOrvodeskShowsItsHome) {
  moveTree();
  QTemporaryDir home;
  const QString marker = home.filePath(QStringLiteral("first-frame"));
  QProcessEnvironment environment = freshEnvironment(home.path());
  environment.insert(QStringLiteral("ORVO_FIRST_FRAME_FILE"), marker);
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Started from another folder: nothing is found relative to the working folder.
  program.setWorkingDirectory(home.path());
  program.start(at(QStringLiteral("bin/orvodesk")), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  // The app puts its root, with the home, in place before the first frame, which the host then marks.
  ASSERT_TRUE(orvo::test::waitUntil(
      [&] { return QFileInfo(marker).size() == 6 || program.state() == QProcess::NotRunning; }, 60000));
  EXPECT_EQ(program.state(), QProcess::Running) << "exit code " << program.exitCode();
  EXPECT_EQ(QFileInfo(marker).size(), 6);
  program.terminate();
  if (!program.waitForFinished(10000)) {
    program.kill();
    program.waitForFinished();
  }
}

}  // namespace
