// The download saver: safe names, free final names, exact sizes, private working folders, the
// account and destination checks with their clean-up rules, and streams that stall or are never read.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <sys/stat.h>

#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_network.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"


namespace {

// Chunks given up front; at the end it stalls (until cancelled) when told to.
class ScriptedStream : public OrvoOrbByteStream {
 public:
  // The flag is borrowed from the test, because the stream itself is moved into the saver and may
  // be gone when the test asks whether it was cancelled. It must outlive the stream.
  ScriptedStream(QList<QByteArray> chunks, bool stallAtEnd, bool* cancelled)
      : chunks_(std::move(chunks)), stall_(stallAtEnd), cancelled_(cancelled) {}
  // Hands out the scripted chunks first, even after a cancel, and then ends with nullopt. A
  // stalling stream waits before that end, unless it was cancelled already.
  QCoro::Task<std::optional<QByteArray>> next() override {
    if (!chunks_.isEmpty()) co_return chunks_.takeFirst();
    if (stall_ && !*cancelled_) {
      QCoro::Task<void> waiting = wake_.wait();
      co_await std::move(waiting);
    }
    co_return std::nullopt;
  }
  void cancel() override {
    *cancelled_ = true;
    // Releases a reader suspended in next(), which then sees the end of the stream. Without it a
    // stalled read would never finish after a cancel.
    wake_.complete();
  }

 private:
  QList<QByteArray> chunks_;
  bool stall_;
  bool* cancelled_;
  OrvoCompletion<void> wake_;
};

class DownloadSaverTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  bool cancelled = false;
  bool current = true;

  std::unique_ptr<OrvoOrbByteStream> stream(QList<QByteArray> chunks, bool stall = false) {
    return std::make_unique<ScriptedStream>(std::move(chunks), stall, &cancelled);
  }
  QString save(qint64 size, const QString& name, std::unique_ptr<OrvoOrbByteStream> s,
               std::function<QCoro::Task<void>()> validate = {}) {
    return orvo::test::waitFor(orvoSaveOrbDownload([this] { return current; }, dir.path(), size, name, std::move(s), std::move(validate)));
  }
  // Turns a failed save into its message so that tests can compare one string. Errors of other
  // types pass through and fail the test, and a save that works gives "succeeded", which matches
  // none of the expected messages.
  QString failure(qint64 size, const QString& name, std::unique_ptr<OrvoOrbByteStream> s,
                  std::function<QCoro::Task<void>()> validate = {}) {
    try {
      save(size, name, std::move(s), std::move(validate));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("succeeded");
  }
  // Hidden entries are listed because the saver's working folder starts with a dot; without that
  // flag the checks for leftovers would pass with the folder still there.
  QStringList entries() const {
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  }
};

TEST(OrvoSafeDownloadName, MakesSafeShortNames) {
  const QString letters200(200, u'a');
  struct Case {
    QString in;
    QString out;
  };
  // The cap is 180 UTF-16 units. A short extension survives it: 176 letters plus ".pdf" make 180.
  // With a 30-letter extension the name is simply cut, which leaves 180 times "a". The emoji is a
  // surrogate pair, hence two underscores, and a path that ends in a slash has no last part, hence
  // "file".
  const Case cases[] = {
      {QString(), QStringLiteral("file")},
      {QStringLiteral(" . .. "), QStringLiteral("file")},
      {QStringLiteral("a/b\\report.pdf"), QStringLiteral("report.pdf")},
      {QStringLiteral("My:Photo?1.png"), QStringLiteral("My_Photo_1.png")},
      {QStringLiteral(".env"), QStringLiteral("env")},
      {QStringLiteral("dir/"), QStringLiteral("file")},
      {QStringLiteral("a\U0001F600b"), QStringLiteral("a__b")},
      {letters200 + QStringLiteral(".pdf"), QString(176, u'a') + QStringLiteral(".pdf")},
      {letters200 + u'.' + QString(30, u'b'), (letters200 + u'.' + QString(30, u'b')).left(180)},
  };
  for (const Case& c : cases) EXPECT_EQ(orvoSafeDownloadName(c.in), c.out) << c.in.toStdString();
}

TEST_F(DownloadSaverTest, FinalNamesNeverReplaceAnything) {
  QFile(dir.path() + QStringLiteral("/report.pdf")).open(QIODevice::WriteOnly);
  // A folder occupies a name just as a file does, so the numbering has to skip (1) and arrive at
  // (2).
  QDir(dir.path()).mkdir(QStringLiteral("report (1).pdf"));
  const QString saved = save(3, QStringLiteral("report.pdf"), stream({"ab", "c"}));
  EXPECT_EQ(saved, dir.path() + QStringLiteral("/report (2).pdf"));
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "abc");
  struct stat info {};
  ASSERT_EQ(::stat(saved.toUtf8().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(save(1, QStringLiteral("README"), stream({"x"})), dir.path() + QStringLiteral("/README"));
  EXPECT_EQ(save(1, QStringLiteral("README"), stream({"x"})), dir.path() + QStringLiteral("/README (1)"));
  EXPECT_EQ(save(0, QStringLiteral("empty.txt"), stream({})), dir.path() + QStringLiteral("/empty.txt"));
  EXPECT_EQ(QFileInfo(dir.path() + QStringLiteral("/empty.txt")).size(), 0);
  EXPECT_EQ(entries(), (QStringList{"README", "README (1)", "empty.txt", "report (1).pdf", "report (2).pdf", "report.pdf"}))
      << "no working folder is left";
}

TEST_F(DownloadSaverTest, OnlyTheAnnouncedSizeIsAccepted) {
  // 600 + 401 is 1001, one byte too many, and it only shows on the second chunk, when part of the
  // file has already arrived. The next case stops one byte short at 999.
  EXPECT_EQ(failure(1000, QStringLiteral("a.bin"), stream({QByteArray(600, 'x'), QByteArray(401, 'x')})),
            "Download exceeded its recorded size");
  EXPECT_TRUE(entries().isEmpty());
  EXPECT_EQ(failure(1000, QStringLiteral("a.bin"), stream({QByteArray(999, 'x')})), "Incomplete download");
  EXPECT_TRUE(entries().isEmpty());
  EXPECT_EQ(failure(0, QStringLiteral("a.bin"), stream({"x"})), "Download exceeded its recorded size");
}

TEST_F(DownloadSaverTest, AnAccountChangeWhileBytesArriveRemovesWhatWasMade) {
  int chunks = 0;
  // The counter rises with each question, not with each chunk: seven answers are true, the eighth
  // and later ones false. If the saver asks more or less often, the point where the account
  // changes moves, and this number must move with it.
  const auto currentUntilSecondChunk = [&chunks] { return ++chunks < 8; };
  try {
    orvo::test::waitFor(orvoSaveOrbDownload(currentUntilSecondChunk, dir.path(), 4, QStringLiteral("a.bin"), stream({"ab", "cd"})));
    ADD_FAILURE() << "succeeded";
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), "Account changed");
  }
  EXPECT_TRUE(entries().isEmpty());
}

TEST_F(DownloadSaverTest, AFailedDestinationCheckIsFinalAndNothingIsDeletedAfterIt) {
  int checks = 0;
  const auto swappedAfterThree = [&checks]() -> QCoro::Task<void> {
    if (++checks > 3) throw OrvoStateError(QStringLiteral("The SD card changed."));
    co_return;
  };
  EXPECT_EQ(failure(2, QStringLiteral("a.bin"), stream({"ab"}), swappedAfterThree), "The SD card changed.");
  // The fourth check throws, and the count stays there. Cleaning up would mean touching a
  // destination that is no longer the expected one, so here, unlike after an account change, the
  // working folder remains.
  EXPECT_EQ(checks, 4) << "later checks fail at once without asking again";
  const QStringList left = entries();
  ASSERT_EQ(left.size(), 1);
  EXPECT_TRUE(left[0].startsWith(QStringLiteral(".orvo-download-"))) << "the working folder stays untouched";
}

TEST_F(DownloadSaverTest, AStreamNeverReadIsCancelled) {
  EXPECT_EQ(failure(-1, QStringLiteral("a.bin"), stream({"ab"})), "Invalid download size");
  EXPECT_TRUE(cancelled);
  cancelled = false;
  // A regular file stands where a parent folder would be needed, so the destination cannot be
  // created and the save fails before the stream is read.
  QFile blocker(dir.path() + QStringLiteral("/blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  try {
    orvo::test::waitFor(orvoSaveOrbDownload([] { return true; }, dir.path() + QStringLiteral("/blocked/inside"), 2, QStringLiteral("a"),
                                stream({"ab"})));
    ADD_FAILURE() << "succeeded";
  } catch (const OrvoError&) {
  }
  EXPECT_TRUE(cancelled);
}

TEST_F(DownloadSaverTest, AStalledStreamTimesOutInPrivateFolders) {
  OrvoFakeClock clock;
  OrvoOrbSaveOptions options;
  options.clock = &clock;
  bool finished = false;
  bool timedOut = false;
  // The coroutine uses the captures of this lambda after it suspends, so the lambda is a named
  // local that outlives the task; a temporary would leave them dangling. An error of another kind
  // leaves finished false and fails the wait below.
  auto run = [&]() -> QCoro::Task<void> {
    try {
      QCoro::Task<QString> saving =
          orvoSaveOrbDownload([] { return true; }, dir.path(), 10, QStringLiteral("a.bin"), stream({"abc"}, true), {}, options);
      co_await std::move(saving);
    } catch (const OrvoNetworkError& error) {
      timedOut = error.kind() == OrvoNetworkError::Kind::Timeout;
    }
    finished = true;
  };
  QCoro::Task<void> running = run();
  // Waits for a pending timer as well as the folder. Moving the fake clock before the timer is set
  // would not count towards the timeout.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return clock.pendingTimers() > 0 && !entries().isEmpty(); }));
  const QString work = dir.path() + u'/' + entries().first();
  struct stat info {};
  ASSERT_EQ(::stat(work.toUtf8().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((work + QStringLiteral("/payload.part")).toUtf8().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Brackets the limit: after 44 seconds the save still waits, and one more second, 45 in all,
  // ends it. Events are processed in between so that an early timeout would have the chance to
  // show.
  clock.advanceSeconds(44);
  QCoreApplication::processEvents();
  EXPECT_FALSE(finished);
  clock.advanceSeconds(1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return finished; }));
  EXPECT_TRUE(timedOut);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(entries().isEmpty());
}

}  // namespace
