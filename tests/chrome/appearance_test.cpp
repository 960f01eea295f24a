/*
 * Checks how a small text file becomes a text scale between 1.0 and 1.5, which path that file has,
 * and how a widget finds the appearance and text-size scopes above it. The restore tests put
 * something at a path in a temporary folder, run OrvoTextSizeController::restore to its end
 * through waitFor and read value(). Content that is no finite number gives 1.0. The path test
 * passes its own environment map, so the machine's real HOME plays no part.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLabel>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/chrome/orvo_appearance.h"
#include "tests/support/orvo_wait.h"

namespace {

TEST(TextSize, FileContentsGiveTheClampedScale) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // No bytes means no file is written, which is a different case from an empty file.
  struct Row { const char* name; std::optional<QByteArray> bytes; double scale; };
  const Row rows[] = {
      {"plain", QByteArray("1.25"), 1.25},
      {"above range", QByteArray("2"), 1.5},
      {"below range", QByteArray("0.8"), 1.0},
      {"empty", QByteArray(""), 1.0},
      {"letters", QByteArray("abc"), 1.0},
      {"nan", QByteArray("NaN"), 1.0},
      {"infinity", QByteArray("Infinity"), 1.0},
      {"negative infinity", QByteArray("-Infinity"), 1.0},
      {"line break after", QByteArray("1.3\n"), 1.3},
      {"spaces around", QByteArray("  1.4  "), 1.4},
      {"not utf-8", QByteArray("1.2\xff"), 1.0},
      {"missing", std::nullopt, 1.0},
  };
  // A finite number outside the range moves to the nearer end, so 2 gives 1.5 and 0.8 gives 1.0.
  // Infinity gives 1.0, not 1.5, so it has to be refused before clamping.
  for (const auto& row : rows) {
    const QString path = dir.filePath(QString("text-size-%1").arg(row.name));
    if (row.bytes) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(*row.bytes);
    }
    auto controller = orvo::test::waitFor(OrvoTextSizeController::restore(path));
    EXPECT_DOUBLE_EQ(controller->value(), row.scale) << row.name;
    EXPECT_EQ(controller->file(), path);
  }
}

TEST(TextSize, UnreadableFileGivesOneAndConstructorClamps) {
  QTemporaryDir dir;
  // A folder cannot be read as a file.
  auto controller = orvo::test::waitFor(OrvoTextSizeController::restore(dir.path()));
  EXPECT_DOUBLE_EQ(controller->value(), 1.0);
  EXPECT_DOUBLE_EQ(OrvoTextSizeController("f", 9).value(), 1.5);
  // NaN compares false with both limits, so a plain clamp would let it through.
  EXPECT_DOUBLE_EQ(OrvoTextSizeController("f", std::nan("")).value(), 1.0);
}

TEST(TextSize, AFifoADeviceOrAnOversizedFileInItsPlaceGiveOneWithoutWaiting) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fifo = dir.filePath("text-size-fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Read on a thread of its own, so a reader that blocks fails here instead of hanging the run.
  std::promise<void> done;
  std::future<void> read = done.get_future();
  std::thread reader([&done, fifo] {
    auto restoring = OrvoTextSizeController::restore(fifo);  // runs to its end here: it never suspends
    done.set_value();
  });
  const bool inTime = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Opening a FIFO for reading waits until some writer opens it; without this step a blocked
  // reader would keep join() waiting for good.
  if (!inTime) {
    // Lets the blocked open return, so the thread can end.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    if (writer >= 0) ::close(writer);
  }
  // Joined before the assertion, because leaving the test with a joinable std::thread ends the
  // whole program.
  reader.join();
  ASSERT_TRUE(inTime) << "the text-size read waited on a FIFO";
  EXPECT_DOUBLE_EQ(orvo::test::waitFor(OrvoTextSizeController::restore(fifo))->value(), 1.0);

  const QString device = dir.filePath("text-size-zero");
  // The device yields bytes without end, so reading until the end of the file would not return.
  ASSERT_TRUE(QFile::link("/dev/zero", device));
  EXPECT_DOUBLE_EQ(orvo::test::waitFor(OrvoTextSizeController::restore(device))->value(), 1.0);

  // A number after more padding than a text-size file holds.
  const QString large = dir.filePath("text-size-large");
  QFile file(large);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, ' ') + "1.2");
  // Flushes the 4099 bytes to disk; a file still empty would give 1.0 too and prove nothing about
  // size.
  file.close();
  EXPECT_DOUBLE_EQ(orvo::test::waitFor(OrvoTextSizeController::restore(large))->value(), 1.0);
}

TEST(TextSize, FileLiesUnderHomeOrTheWorkingDirectory) {
  // A non-empty HOME wins, then a non-empty USERPROFILE. With neither, an absent HOME falls back
  // to the working directory, while a HOME that is set but empty stays an empty prefix and gives a
  // path from the root.
  struct Row { const char* name; QHash<QString, QString> environment; QString file; };
  const Row rows[] = {
      {"home", {{"HOME", "/home/ann"}}, "/home/ann/.local/share/orvo/text-size"},
      {"profile for absent home", {{"USERPROFILE", "/users/ann"}}, "/users/ann/.local/share/orvo/text-size"},
      {"profile for empty home", {{"HOME", ""}, {"USERPROFILE", "/users/ann"}}, "/users/ann/.local/share/orvo/text-size"},
      {"neither", {}, "/work/dir/.local/share/orvo/text-size"},
      {"both empty", {{"HOME", ""}, {"USERPROFILE", ""}}, "/.local/share/orvo/text-size"},
      {"empty home alone", {{"HOME", ""}}, "/.local/share/orvo/text-size"},
      {"absent home, empty profile", {{"USERPROFILE", ""}}, "/work/dir/.local/share/orvo/text-size"},
  };
  for (const auto& row : rows) EXPECT_EQ(OrvoTextSizeController::fileFor(row.environment, "/work/dir"), row.file) << row.name;
}

TEST(Appearance, DreamEverywhereAndRefinedOnlyBelowTheScope) {
  auto controller = orvo::test::waitFor(OrvoAppearanceController::restore());
  EXPECT_EQ(controller->appearance(), OrvoAppearance::dream);
  // The scope holds a plain pointer to the controller, which is declared earlier and so destroyed
  // later.
  OrvoAppearanceScope scope(controller.get());
  auto* page = new QLabel;
  scope.setChild(page);
  QLabel alone;
  EXPECT_EQ(OrvoAppearanceScope::maybeOf(page), controller.get());
  EXPECT_EQ(OrvoAppearanceScope::maybeOf(&alone), nullptr);
  EXPECT_FALSE(OrvoAppearanceScope::isAwake(page));
  EXPECT_FALSE(OrvoAppearanceScope::isAwake(&alone));
  EXPECT_FALSE(OrvoAwakeFlair::isAwake(page));
  EXPECT_TRUE(OrvoAppearanceScope::usesRefinedPresentation(page));
  EXPECT_FALSE(OrvoAppearanceScope::usesRefinedPresentation(&alone));

  OrvoTextSizeController size("f", 1.2);
  OrvoTextSizeScope sizeScope(&size);
  auto* text = new QLabel;
  sizeScope.setChild(text);
  EXPECT_EQ(OrvoTextSizeScope::maybeOf(text), &size);
  EXPECT_EQ(OrvoTextSizeScope::maybeOf(&alone), nullptr);
}

}  // namespace
