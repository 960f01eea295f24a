// PDF text through the PDF text program: its call, its limits and a real document.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <csignal>

#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_pdf_text.h"
#include "tests/files/system/files_test_support.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

using orvo::test::failureOf;

namespace {

// Loads PDF text through small shell scripts that stand in for the program, so a test decides what
// the program prints, how it exits and how long it runs. fake() writes such a script under a fresh
// number and returns options that point at it; the loader then answers with the text or throws a
// file system error. The last test leaves the options at their defaults and needs the real
// pdftotext.
class PdfTextTest : public orvo::test::FilesTree {
 protected:
  OrvoPdfTextOptions fake(const QByteArray& body, qint64 timeoutMs = 20000) {
    OrvoPdfTextOptions options;
    options.program = script(QStringLiteral("bin/pdftotext-%1").arg(++scripts_), body);
    options.timeoutMs = timeoutMs;
    return options;
  }
  int scripts_ = 0;
};

TEST_F(PdfTextTest, CallsTheProgramWithAnAbsolutePathAfterItsOptions) {
  const QString pdf = file("-opw secret.pdf", "%PDF-1.4");
  // The current folder belongs to the whole process, so it is put back once the text has arrived.
  const QString saved = QDir::currentPath();
  QDir::setCurrent(home());
  const QString text = orvo::test::waitFor(loadOrvoPdfTextFile(QStringLiteral("-opw secret.pdf"), fake("printf '%s\\n' \"$@\"")));
  QDir::setCurrent(saved);
  // The script prints one argument per line. The relative name starts with a dash and would read
  // as an option; as an absolute path it cannot, and its space does not split it.
  EXPECT_EQ(text, "-layout\n-nopgbrk\n" + pdf + "\n-\n");
}

TEST_F(PdfTextTest, FailuresAndLimits) {
  const QString pdf = file("doc.pdf", "%PDF-1.4");
  struct Case {
    const char* name;
    QByteArray body;
    const char* sentence;
    bool carriesPath;
  };
  // The limit applies to the decoded text as UTF-8: 1500000 FF bytes are under 2 MiB, but each
  // becomes U+FFFD, three bytes long, which makes 4500000. Exactly 2097152 bytes still pass, and
  // the empty sentence marks that row as the one that succeeds.
  const Case cases[] = {
      {"exit 1", "echo oops >&2; exit 1", "PDF could not be read", true},
      {"killed", "kill -9 $$", "PDF could not be read", true},
      {"endless output", "exec yes aaaaaaaaaaaaaaaa", "PDF text is too large for the reader", false},
      {"bad bytes that grow when decoded", "head -c 1500000 /dev/zero | tr '\\0' '\\377'",
       "PDF text is too large for the reader", false},
      {"exactly 2 MiB", "head -c 2097152 /dev/zero | tr '\\0' a", "", false},
  };
  for (const Case& c : cases) {
    QElapsedTimer timer;
    timer.start();
    try {
      const QString text = orvo::test::waitFor(loadOrvoPdfTextFile(pdf, fake(c.body)));
      EXPECT_STREQ(c.sentence, "") << c.name;
      EXPECT_EQ(text.size(), kOrvoTextFileLimit) << c.name;
    } catch (const OrvoFileSystemError& error) {
      EXPECT_EQ(error.message(), c.sentence) << c.name;
      EXPECT_EQ(error.path(), c.carriesPath ? pdf : QString()) << c.name;
    }
    // Half of fake()'s default time limit, so a row that ended just by timing out would fail here.
    EXPECT_LT(timer.elapsed(), 10000) << c.name;
  }
}

TEST_F(PdfTextTest, APastTimeLimitStopsTheProgram) {
  const QString pdf = file("slow.pdf", "%PDF-1.4");
  const QString pidFile = path("slow.pid");
  // The script notes its process id first, then ignores TERM, so it takes a forced kill after the
  // grace time to end it.
  const QByteArray body = "echo $$ > '" + pidFile.toUtf8() + "'; trap '' TERM; while :; do sleep 1; done";
  OrvoPdfTextOptions options = fake(body, 300);
  options.killGraceMs = 100;
  try {
    orvo::test::waitFor(loadOrvoPdfTextFile(pdf, options));
    ADD_FAILURE();
  } catch (const OrvoFileSystemError& error) {
    EXPECT_EQ(error.message(), "PDF reader timed out");
    EXPECT_TRUE(error.path().isEmpty());
  }
  QFile pidIn(pidFile);
  ASSERT_TRUE(pidIn.open(QIODevice::ReadOnly));
  const pid_t pid = pid_t(pidIn.readAll().trimmed().toInt());
  // Signalling process 0 would reach the test's own process group, and the check below would then
  // prove nothing.
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and just asks whether the process exists. A process that has ended
  // but was not reaped still exists, so this waits for both.
  EXPECT_TRUE(orvo::test::waitUntil([pid] { return ::kill(pid, 0) != 0; }, 3000));
}

TEST_F(PdfTextTest, RefusesWhatIsNotARegularFileAndAMissingProgram) {
  fifo("pipe.pdf");
  // The third argument is the document's path, so cat would hang on the FIFO if the program were
  // started on it.
  EXPECT_EQ(failureOf(loadOrvoPdfTextFile(path("pipe.pdf"), fake("cat \"$3\""))), "PDF could not be read");
  OrvoPdfTextOptions missing;
  missing.program = path("bin/none");
  EXPECT_EQ(failureOf(loadOrvoPdfTextFile(file("a.pdf"), missing)), "PDF reader could not be started");
}

// A name that is not UTF-8 reaches the program as a link to that very file, in a private
// temporary folder that is gone once the text is back.
TEST_F(PdfTextTest, ANameThatIsNotUtf8ReachesTheProgramThroughAPrivateLink) {
  rawFile(folderBytes("docs"), "letter\xFF.pdf", "%PDF-1.4 the letter");
  const QString listed = path("docs") + QString::fromUtf16(u"/letter\xDCFF.pdf");
  // The script prints the document, a newline, then the mode of the folder that holds the link;
  // 700 means access for the owner alone.
  const QString text = orvo::test::waitFor(loadOrvoPdfTextFile(listed, fake("cat \"$3\"; echo; stat -c %a \"${3%/*}\"")));
  EXPECT_EQ(text, "%PDF-1.4 the letter\n700\n");
  // The fixture points TMPDIR at this folder, so a link folder left behind would show up here.
  EXPECT_EQ(QDir(path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST_F(PdfTextTest, ReadsARealDocument) {
  if (!QFile::exists(QStringLiteral("/usr/bin/pdftotext"))) GTEST_SKIP() << "pdftotext is not installed";
  const QString pdf = path("psalm.pdf");
  {
    // The painter and then the writer are destroyed at the end of this block, which completes the
    // PDF before it is read.
    QPdfWriter writer(pdf);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(24);
    painter.setFont(font);
    painter.drawText(QPointF(300, 900), QStringLiteral("The Lord is my shepherd"));
  }
  const QString text = orvo::test::waitFor(loadOrvoPdfTextFile(pdf));
  EXPECT_TRUE(text.contains(QStringLiteral("The Lord is my shepherd"))) << text.toStdString();
  // Not a PDF at all: the program exits with an error.
  EXPECT_EQ(failureOf(loadOrvoPdfTextFile(file("fake.pdf", "not a pdf"))), "PDF could not be read");
}

}  // namespace
