// The local calendar file: what loads, what is refused (and left as it was), the order and
// members a rewrite keeps, private creation and a failed write.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <sys/stat.h>

#include "app/common/orvo_files.h"
#include "app/personal/orvo_calendar_store.h"
#include "tests/support/orvo_temp_home.h"

namespace {

// Gives an empty array for a file that cannot be opened, so a comparison with non-empty expected
// bytes also fails when the file is missing.
QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Creates the parent folders first, because a fresh home has no .local/share/orvo. A failed
// ASSERT_TRUE leaves only this helper, and the calling test goes on. The bytes are flushed when
// the QFile is destroyed on return.
void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

class CalendarStoreTest : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  // Must stay declared after home, which its initializer reads. The path has to match the one
  // load() derives from home.environment(); the test for a missing file compares the two.
  QString file = home.path(QStringLiteral(".local/share/orvo/calendar.json"));
};

TEST_F(CalendarStoreTest, RefusedFilesShowTheSentenceAndKeepTheirBytes) {
  // Each case is valid JSON of the right shape except for one defect, apart from the last four,
  // which break the encoding, the syntax or the top-level type. The UTF-8 case is joined from
  // three literals because a raw string would keep \xC3\x28 as text; 0xC3 opens a two-byte
  // sequence that 0x28 cannot continue. A file of zero bytes is refused too, unlike a missing
  // file, which loads as an empty calendar.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"version 2", R"({"version":2,"days":{}})"},
      {"version as text", R"({"version":"1","days":{}})"},
      {"days a list", R"({"version":1,"days":[]})"},
      {"slot 6", R"({"version":1,"days":{"2025-3-7":{"6":{"title":"a","time":"","contingency":""}}}})"},
      {"slot -1", R"({"version":1,"days":{"2025-3-7":{"-1":{"title":"a","time":"","contingency":""}}}})"},
      {"slot a", R"({"version":1,"days":{"2025-3-7":{"a":{"title":"a","time":"","contingency":""}}}})"},
      {"slot with blanks", R"({"version":1,"days":{"2025-3-7":{" 1":{"title":"a","time":"","contingency":""}}}})"},
      {"no time", R"({"version":1,"days":{"2025-3-7":{"0":{"title":"a","contingency":""}}}})"},
      {"title a number", R"({"version":1,"days":{"2025-3-7":{"0":{"title":1,"time":"","contingency":""}}}})"},
      {"day not an object", R"({"version":1,"days":{"2025-3-7":5}})"},
      {"bad UTF-8", QByteArray(R"({"version":1,"days":{"2025-3-7":{"0":{"title":")") + "\xC3\x28" + R"(","time":"","contingency":""}}}})"},
      {"not JSON", "{\"version\":1,"},
      {"a list", "[]"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // Truncates what the previous case left, so no case depends on the one before it.
    writeAll(file, c.bytes);
    const OrvoCalendarFile::Load load = OrvoCalendarFile::load(home.environment());
    EXPECT_FALSE(load.loaded) << c.name;
    EXPECT_EQ(load.message, "Your saved calendar could not be opened. Nothing has been overwritten.") << c.name;
    EXPECT_TRUE(load.days.isEmpty()) << c.name;
    EXPECT_EQ(readAll(file), c.bytes) << c.name;
  }
  // A folder in the file's place is refused the same way, without waiting on it.
  QFile::remove(file);
  // The regular file has to be gone first: mkpath cannot make a folder where a file of that name
  // stands. This leaves a directory called calendar.json.
  QDir().mkpath(file);
  EXPECT_FALSE(OrvoCalendarFile::load(home.environment()).loaded);
}

TEST_F(CalendarStoreTest, HomeFolderRules) {
  const struct {
    const char* name;
    QHash<QString, QString> environment;
    // An empty optional means that no storage path can be formed. load() reports that with its own
    // sentence, not with the one for a file it refuses.
    std::optional<QString> path;
  } cases[] = {
      {"HOME", {{"HOME", "/h"}}, QStringLiteral("/h/.local/share/orvo/calendar.json")},
      {"XDG_DATA_HOME is not read", {{"HOME", "/h"}, {"XDG_DATA_HOME", "/x"}}, QStringLiteral("/h/.local/share/orvo/calendar.json")},
      {"empty HOME takes USERPROFILE", {{"HOME", ""}, {"USERPROFILE", "/u"}}, QStringLiteral("/u/.local/share/orvo/calendar.json")},
      {"relative HOME", {{"HOME", "home"}}, std::nullopt},
      {"no HOME", {}, std::nullopt},
  };
  // pathFor is given the environment as a value, so these cases neither change nor depend on the
  // variables of the test process.
  for (const auto& c : cases) EXPECT_EQ(OrvoCalendarFile::pathFor(c.environment), c.path) << c.name;
  const OrvoCalendarFile::Load load = OrvoCalendarFile::load({{"HOME", "relative"}});
  EXPECT_FALSE(load.loaded);
  EXPECT_EQ(load.message, "Calendar storage is unavailable.");
}

TEST_F(CalendarStoreTest, AMissingFileOpensEmptyAndTheFirstSaveCreatesItPrivately) {
  const OrvoCalendarFile::Load load = OrvoCalendarFile::load(home.environment());
  EXPECT_TRUE(load.loaded);
  EXPECT_FALSE(load.message);
  EXPECT_EQ(load.file, file);
  // Checks the folder and not just the file: loading must not even prepare the directory, which is
  // left to the first persist().
  EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral(".local/share/orvo")))) << "nothing written at start";

  OrvoCalendarDays days;
  // days is empty here, so at() has to create the day it is asked for. The last two members stay
  // empty, and the JSON below therefore has no sourceRequestId or fromName, while an empty
  // contingency is still written.
  days.at(QStringLiteral("2025-3-7")).put(2, {QStringLiteral("Dentist"), QStringLiteral("9:00 AM"), QString(), {}, {}});
  OrvoCalendarFile::persist(file, days);
  EXPECT_EQ(readAll(file), R"({"version":1,"days":{"2025-3-7":{"2":{"title":"Dentist","time":"9:00 AM","contingency":""}}}})");
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
  // The mask drops the file type bits that st_mode also carries and leaves the permissions: read
  // and write for the owner, nothing for group and others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(home.path(QStringLiteral(".local/share/orvo"))).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // persist() writes beside the target and renames, so a finished save leaves no .tmp behind.
  EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".tmp")));
}

TEST_F(CalendarStoreTest, ARewriteKeepsOrderAndOddKeysAndDropsWhatIsNotTheFormats) {
  // Slot "4" stands before "1" and the days are unsorted, so any sorting on load or save would
  // show. The input also mixes in what a rewrite drops: an unknown member at slot and top level, a
  // numeric request id and a null name. The version 1.0 is accepted and comes back as 1.
  const QByteArray original =
      R"({"version":1.0,"days":{"2025-3-9":{"4":{"title":"B","time":"","contingency":"","sourceRequestId":7,"extra":true},)"
      R"("1":{"title":"A","time":"t","contingency":"c","sourceRequestId":"r1","fromName":"Ann"}},"not a date":{},)"
      R"("2025-03-07":{"0":{"title":"Padded","time":"","contingency":"","fromName":null}}},"other":1})";
  writeAll(file, original);
  const OrvoCalendarFile::Load load = OrvoCalendarFile::load(home.environment());
  ASSERT_TRUE(load.loaded);
  EXPECT_EQ(load.days.keys(), (QStringList{"2025-3-9", "not a date", "2025-03-07"}));
  const OrvoCalendarSlots* day = load.days.find(QStringLiteral("2025-3-9"));
  ASSERT_TRUE(day);
  EXPECT_FALSE(day->find(4)->isReceived()) << "a numeric request id counts as none";
  EXPECT_TRUE(day->find(1)->isReceived());
  EXPECT_EQ(day->find(1)->fromName, "Ann");

  OrvoCalendarDays days = load.days;
  // The day exists, so it keeps its place in the file, and slot 0 is appended after 4 and 1
  // instead of being sorted to the front.
  days.at(QStringLiteral("2025-3-9")).put(0, {QStringLiteral("New"), QString(), QString(), {}, {}});
  OrvoCalendarFile::persist(file, days);
  EXPECT_EQ(readAll(file),
            R"({"version":1,"days":{"2025-3-9":{"4":{"title":"B","time":"","contingency":""},)"
            R"("1":{"title":"A","time":"t","contingency":"c","sourceRequestId":"r1","fromName":"Ann"},)"
            R"("0":{"title":"New","time":"","contingency":""}},"not a date":{},)"
            R"("2025-03-07":{"0":{"title":"Padded","time":"","contingency":""}}}})");
}

TEST_F(CalendarStoreTest, AFailedWriteKeepsTheOldFile) {
  OrvoCalendarDays days;
  days.at(QStringLiteral("2025-3-7")).put(0, {QStringLiteral("Old"), QString(), QString(), {}, {}});
  OrvoCalendarFile::persist(file, days);
  const QByteArray before = readAll(file);
  // A folder where the temporary file goes: the write fails before the rename, even for root.
  ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp/x")));
  days.at(QStringLiteral("2025-3-7")).put(0, {QStringLiteral("New"), QString(), QString(), {}, {}});
  // The folder holds a child, x, so it can be neither opened as a file nor removed as an empty
  // directory. The error has to reach the caller as OrvoIoError.
  EXPECT_THROW(OrvoCalendarFile::persist(file, days), OrvoIoError);
  EXPECT_EQ(readAll(file), before);

  // A planted link in the temporary file's place is replaced, never followed.
  QDir(file + QStringLiteral(".tmp")).removeRecursively();
  const QString target = home.path(QStringLiteral("elsewhere"));
  writeAll(target, "keep");
  ASSERT_TRUE(QFile::link(target, file + QStringLiteral(".tmp")));
  // If the link were followed, the calendar would land in "elsewhere" and overwrite "keep". Both
  // files are checked, since the save itself must succeed as well.
  OrvoCalendarFile::persist(file, days);
  EXPECT_EQ(readAll(target), "keep");
  EXPECT_TRUE(readAll(file).contains("New"));
}

// The key is compared as text, so the form matters: the padded "2025-03-07" in the rewrite test is
// a separate key that survives as it is, but keyFor never produces it.
TEST(CalendarKeys, LocalDayKeysHaveNoLeadingZeros) {
  EXPECT_EQ(OrvoCalendarFile::keyFor(QDate(2025, 3, 7)), "2025-3-7");
  EXPECT_EQ(OrvoCalendarFile::keyFor(QDate(2025, 12, 31)), "2025-12-31");
}

}  // namespace
