// tamberlo-media against the loopback HTTPS test server: certificates are verified, and an
// authority the tool is told to trust (test build only) lets the stream open and play.
#include "tests/support/orvo_test_server.h"
#include "tests/tools/media/test_media_files.h"

#include <gtest/gtest.h>

#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

// The built tool and its test-only twin (orvo_test_paths in the CMakeLists).
extern const char kOrvoMediaTool[];
// The cases below hand the same authority file to both programs and expect only this one to accept
// it, through ORVO_MEDIA_TEST_CA_FILE.
extern const char kOrvoMediaToolTestCa[];

namespace {

// The defaults stand for a run that did not end: code -1 is a value no case expects.
struct Served {
  bool finished = false;
  int code = -1;
  QByteArray out;
  QByteArray err;
};

// The server lives on this thread, so the run is awaited in an event loop, not by blocking.
Served runWhileServing(const QString& program, const QStringList& arguments, const QString& authorityFile) {
  QProcess process;
  QProcessEnvironment environment = orvo::test::mediaToolEnvironment();
  // A variable inherited from the caller's environment would name an authority the case did not
  // ask for, so an empty authorityFile removes it instead of leaving it alone.
  if (authorityFile.isEmpty()) environment.remove("ORVO_MEDIA_TEST_CA_FILE");
  else environment.insert("ORVO_MEDIA_TEST_CA_FILE", authorityFile);
  process.setProcessEnvironment(environment);
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  // The third way out of the loop: without it, a tool that hangs would hold the test for good. The
  // loop is also the timer's receiver, so a late timeout finds nothing to call once this function
  // has returned.
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  process.start(program, arguments);
  process.closeWriteChannel();
  loop.exec();
  Served served;
  // All three ways out quit the loop alike, so the process is asked what happened: after a timeout
  // it is still running, and after a crash its exit status is not NormalExit.
  served.finished = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit;
  if (!served.finished) {
    process.kill();
    process.waitForFinished();
  }
  served.code = process.exitCode();
  served.out = process.readAllStandardOutput();
  served.err = process.readAllStandardError();
  return served;
}

// True when every byte was taken; a short write returns a smaller count. The file is closed on
// return, so a tool started next reads the whole content.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(MediaToolHttpsTest, VerifiesTheServerAndPlaysWhatItTrusts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString mp3 = dir.filePath("tone.mp3");
  // The helper returns an error text, so an empty string means the file was made.
  ASSERT_TRUE(orvo::test::writeTestMedia(mp3, "libmp3lame", 1.5, 440, 22050).isEmpty());
  QFile media(mp3);
  ASSERT_TRUE(media.open(QIODevice::ReadOnly));

  orvo::test::TestServer server;
  orvo::test::TestResponse response;
  response.headers = {{"Content-Type", "audio/mpeg"}};
  response.body = media.readAll();
  server.route("GET", "/media/tone.mp3", response);
  // Copied once headers and body are set, so both routes announce the same media. A body of 24000
  // bytes would be dropped after 12000.
  orvo::test::TestResponse cut = response;
  cut.dropAfterBodyBytes = response.body.size() / 2;
  server.route("GET", "/media/cut.mp3", cut);
  const QString address = server.url("/media/tone.mp3").toString();

  const QString trusted = dir.filePath("authority.pem");
  const QString stranger = dir.filePath("other-authority.pem");
  ASSERT_TRUE(writeFile(trusted, server.authorityCertificate().toPem()));
  // A well-formed authority that did not issue the server's certificate, so that case fails on
  // trust and not on an unreadable file.
  ASSERT_TRUE(writeFile(stranger, orvo::test::TestCertificates::make().authority.toPem()));

  struct Case {
    const char* what;
    QString program;
    QStringList arguments;
    QString authority;
    int code;
  };
  const Case cases[] = {
      // The shipped tool trusts the system's authorities only.
      {"shipped tool, test authority unknown", QString::fromUtf8(kOrvoMediaTool), {"-show_entries", address}, trusted, 3},
      {"another authority", QString::fromUtf8(kOrvoMediaToolTestCa), {"-show_entries", address}, stranger, 3},
      {"system authorities", QString::fromUtf8(kOrvoMediaToolTestCa), {"-show_entries", address}, {}, 3},
      {"probe", QString::fromUtf8(kOrvoMediaToolTestCa), {"-v", "error", "-show_entries", "format=duration", address}, trusted, 0},
      {"play", QString::fromUtf8(kOrvoMediaToolTestCa), {"-nodisp", "-autoexit", "-rw_timeout", "15000000", address}, trusted, 0},
      // Opens, plays what arrived, then the connection drops: a failure during playback.
      {"cut short", QString::fromUtf8(kOrvoMediaToolTestCa), {"-nodisp", server.url("/media/cut.mp3").toString()}, trusted, 4},
  };
  // A whole progress line, such as "0.512 M-A: 0.000".
  static const QRegularExpression progress("^\\d+\\.\\d{3} M-A: 0\\.000$");
  for (const Case& c : cases) {
    const Served run = runWhileServing(c.program, c.arguments, c.authority);
    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.code, c.code) << c.what << ": " << run.err.toStdString();
    // A refused certificate is silent: exit code 3, with nothing on either stream.
    if (c.code == 3) {
      EXPECT_TRUE(run.out.isEmpty()) << c.what;
      EXPECT_TRUE(run.err.isEmpty()) << c.what;
    } else if (c.code == 4) {
      // Progress lines may stand on standard error here, so the check is just that the message for
      // unusable locations is not among them.
      EXPECT_FALSE(run.err.contains("could not be opened")) << c.what;
    } else if (c.arguments.contains("-show_entries")) {
      EXPECT_NEAR(run.out.trimmed().toDouble(), 1.5, 0.1) << c.what << ": " << run.out.toStdString();
    } else {
      // At about ten lines a second, 1.5 s of sound gives some fifteen; eight leaves room for a
      // slow start.
      const QStringList lines = QString::fromUtf8(run.err).split('\n', Qt::SkipEmptyParts);
      EXPECT_GE(lines.size(), 8) << c.what;
      for (const QString& line : lines) EXPECT_TRUE(progress.match(line).hasMatch()) << line.toStdString();
    }
  }
  EXPECT_FALSE(server.requests().isEmpty());
}

}  // namespace
