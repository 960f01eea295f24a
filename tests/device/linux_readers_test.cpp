// The /proc readers over a proc root of the test's own, and the inert eye-tracking worker.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/device/orvo_eye_tracking.h"
#include "app/device/orvo_trinity_linux_collector.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

namespace {


class ProcRoot {
 public:
  QString path() const { return dir_.path(); }
  // Makes the parent folders as well, since names such as pressure/io lie one level down, and
  // returns the full path.
  QString put(const QString& relative, const QByteArray& bytes) const {
    const QString file = dir_.path() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    return file;
  }

 private:
  QTemporaryDir dir_;
};

// The boot id may have up to 128 bytes and the pressure files up to 2,048. One byte more gives no
// value at all instead of a shortened text, and what is read keeps its line break.
TEST(LinuxCollectorTest, FilesWithinTheirLimitReadWholeAndLongerOnesNotAtAll) {
  const QByteArray bootId = "6f1c2a9e-3b47-4d2e-9a51-0c8f7e2d4b13\n";
  ASSERT_EQ(bootId.size(), 37);
  const QByteArray pressure = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
  const struct {
    const char* name;
    TrinityPressureFile file;
    QByteArray bytes;
    std::optional<QString> read;
  } cases[] = {
      {"boot id untrimmed", TrinityPressureFile::bootId, bootId, QString::fromLatin1(bootId)},
      {"boot id of exactly 128 bytes", TrinityPressureFile::bootId, QByteArray(128, 'a'), QString(128, QLatin1Char('a'))},
      {"boot id of 129 bytes", TrinityPressureFile::bootId, QByteArray(129, 'a'), std::nullopt},
      {"cpu", TrinityPressureFile::cpu, pressure, QString::fromLatin1(pressure)},
      {"memory of exactly 2048 bytes", TrinityPressureFile::memory, QByteArray(2048, 'm'), QString(2048, QLatin1Char('m'))},
      {"io of 2049 bytes", TrinityPressureFile::io, QByteArray(2049, 'i'), std::nullopt},
      {"not UTF-8", TrinityPressureFile::cpu, QByteArray("some \xff\xfe\n"), std::nullopt},
  };
  // The last case holds the bytes 0xFF and 0xFE, which UTF-8 does not allow; the whole text is
  // refused, not just those bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcRoot proc;
    proc.put(trinityPressurePath(c.file), c.bytes);
    OrvoTrinityLinuxCollector collector(proc.path());
    EXPECT_EQ(orvo::test::waitFor(collector.readPressure(c.file)), c.read);
  }
}

TEST(LinuxCollectorTest, MissingFoldersAndFifosReadAsNoneWithoutWaiting) {
  ProcRoot proc;
  OrvoTrinityLinuxCollector collector(proc.path());
  EXPECT_EQ(orvo::test::waitFor(collector.readPressure(TrinityPressureFile::cpu)), std::nullopt);
  // A folder now stands where the memory file should be, so the path exists but has no contents to
  // read.
  QDir().mkpath(proc.path() + QStringLiteral("/pressure/memory"));
  EXPECT_EQ(orvo::test::waitFor(collector.readPressure(TrinityPressureFile::memory)), std::nullopt);
  QDir().mkpath(proc.path() + QStringLiteral("/pressure"));
  // Nobody writes to this pipe, so a reader that opened it in the usual blocking way would wait
  // here without end.
  ASSERT_TRUE(orvo::test::makeFifo(proc.path() + QStringLiteral("/pressure/io")));
  EXPECT_EQ(orvo::test::waitFor(collector.readPressure(TrinityPressureFile::io)), std::nullopt);
}

TEST(LinuxCollectorTest, TheGeneralReadTrimsByDefault) {
  ProcRoot proc;
  const QString file = proc.put(QStringLiteral("os-release"), "  NAME=Velmor\n\n");
  EXPECT_EQ(orvo::test::waitFor(OrvoTrinityLinuxCollector::read(file)), QStringLiteral("NAME=Velmor"));
  // The second argument is the limit in bytes. The file has 2 + 11 + 2 = 15 with its white space,
  // which is over 4, so there is no result.
  EXPECT_EQ(orvo::test::waitFor(OrvoTrinityLinuxCollector::read(file, 4)), std::nullopt);
}

TEST(LinuxCollectorTest, TheObserverKeepsTheLastReadingOfEachFile) {
  ProcRoot proc;
  proc.put(trinityPressurePath(TrinityPressureFile::bootId), "id\n");
  proc.put(trinityPressurePath(TrinityPressureFile::io), "full avg10=1.00\n");
  OrvoTrinityLinuxCollector collector(proc.path());
  const auto seen = orvo::test::waitFor(collector.pressure().observe());
  // A file that could not be read still has its key, so a reader of the result can tell a miss
  // from a file not tried.
  EXPECT_EQ(seen.keys(), (QList<TrinityPressureFile>{TrinityPressureFile::bootId, TrinityPressureFile::cpu,
                                                     TrinityPressureFile::memory, TrinityPressureFile::io}));
  EXPECT_EQ(collector.pressure().previous(TrinityPressureFile::io)->text, QStringLiteral("full avg10=1.00\n"));
  EXPECT_FALSE(collector.pressure().previous(TrinityPressureFile::cpu).has_value());
  // The boot id and io were written above and count as readings; cpu and memory are absent and
  // count as misses.
  EXPECT_EQ(collector.pressure().readings(), 2u);
  EXPECT_EQ(collector.pressure().misses(), 2u);
}

TEST(LinuxCollectorTest, TheNativeReadersHaveNothingHere) {
  const TrinityKernelObservation kernel = orvo::test::waitFor(readTrinityKernelNative());
  // Having nothing to offer is an ordinary result here: the tasks complete with a status or an
  // empty value and do not throw.
  EXPECT_EQ(kernel.status, QStringLiteral("unavailable"));
  EXPECT_TRUE(kernel.facts.isEmpty());
  EXPECT_FALSE(orvo::test::waitFor(readOrvoRootStorageNative()).has_value());
}

TEST(EyeTrackingTest, StopsAndDisposeCompleteAndTheSharedControllerNeverTracks) {
  OrvoEyeTrackingController& controller = OrvoEyeTrackingController::shared();
  EXPECT_EQ(&controller, &OrvoEyeTrackingController::shared());
  controller.suspend();
  EXPECT_FALSE(controller.tracking());
  OrvoEyeTrackingLinux worker(controller);
  auto first = worker.stop();
  auto second = worker.stop();
  // Just the second stop is awaited. The first must be complete by then too, so overlapping stops
  // do not leave one of them hanging.
  orvo::test::waitFor(std::move(second));
  EXPECT_TRUE(first.isReady());
  orvo::test::waitFor(worker.dispose());
  EXPECT_FALSE(worker.tracking());
}

}  // namespace
