// The orb preferences file: strict and lenient loads, the exact bytes a save writes, the size
// limit and the serialised updates.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "app/common/orvo_error.h"
#include "app/files/orvo_file_orb_store.h"
#include "tests/files/system/files_test_support.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

using orvo::test::failureOf;
// Qualified: ADL would also find QCoro::waitFor.
template <typename T>
T wait(QCoro::Task<T>&& task) { return orvo::test::waitFor(std::move(task)); }

namespace {

// Each test writes raw bytes or saves through a store, then checks either the parsed preferences
// or the bytes left on disk. The raw writes go around the store, so malformed files can be set up
// that a save would not produce.
class OrbStoreTest : public orvo::test::FilesTree {
 protected:
  QString storeFile() const { return path(".config/orvo/file-orbs.json"); }
  // Builds a new store object on every call. The update test relies on this: its updates run in
  // order although each one goes through a different object for the same path.
  OrvoFileOrbStore store() const { return OrvoFileOrbStore(storeFile()); }
  void write(const QByteArray& bytes) const { file(".config/orvo/file-orbs.json", bytes); }
  // A file that can't be opened reads as an empty array, just like an empty file, so checks for
  // absence use QFileInfo::exists instead.
  QByteArray onDisk() const {
    QFile in(storeFile());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }
};

// The name is derived from the id, so orbit("b", "/x") is called "Name b"; the exact byte check of
// a save depends on that.
OrvoOrbitRecord orbit(const QString& id, const QString& path, OrvoOrbitLocation location = OrvoOrbitLocation::local) {
  return {id, QStringLiteral("Name ") + id, location, path};
}

// Tells a replaced file from an untouched one, which comparing contents can't do when the bytes
// are equal. Returns 0 when stat fails.
ino_t inode(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The rest is spliced in straight after the orbits value, so it must bring its own leading comma:
// "[]" with ,"layouts":null gives {"version":2,"orbits":[],"layouts":null}.
QByteArray document(const QByteArray& orbits, const QByteArray& rest = {}) {
  return R"({"version":2,"orbits":)" + orbits + rest + "}";
}

TEST_F(OrbStoreTest, StrictAndLenientLoadsOfBoundaryFiles) {
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* strictError;  // nullptr: the strict load succeeds
    // Entries that survive the lenient load. Bad entries are dropped one by one, so a relative
    // path next to a good record still leaves 1.
    int lenientOrbits;
    int lenientLayouts;
  };
  // In a raw string the \t stays a two-character JSON escape, so the parser is what turns it into
  // a tab. The padded name is still a valid record.
  const QByteArray music = R"({"id":"a","name":"  Music \t","location":"local","path":"/home/user/Music"})";
  // Both dx and diameter are out of range, yet this counts as a valid layout even in a strict
  // load: numbers are clamped, while a wrong type or a missing field is refused.
  const QByteArray layout = R"({"dx":5000000,"dy":-3,"diameter":10})";
  // The cases go from faults in the whole document, where the lenient load returns nothing, to
  // faults in single entries or fields. A null presentation or layouts value passes the strict
  // load, unlike one of the wrong type.
  const Case cases[] = {
      {"version 1", R"({"version":1,"orbits":[]})", "Unsupported Orb preferences.", 0, 0},
      {"version 2.0", R"({"version":2.0,"orbits":[)" + music + "]}", nullptr, 1, 0},
      {"version text", R"({"version":"2","orbits":[]})", "Unsupported Orb preferences.", 0, 0},
      {"not an object", "[]", "Unsupported Orb preferences.", 0, 0},
      {"broken JSON", R"({"version":2,"orbits":[)", "Unsupported Orb preferences.", 0, 0},
      {"bad UTF-8", "{\"version\":2,\"orbits\":[],\"x\":\"\xff\"}", "Unsupported Orb preferences.", 0, 0},
      {"1e999 is outside the double range", document("[]", R"(,"layouts":{"k":{"dx":1e999,"dy":0,"diameter":88}})"),
       "Unsupported Orb preferences.", 0, 0},
      {"orbits missing", R"({"version":2})", "Invalid Orbit list.", 0, 0},
      {"orbits an object", R"({"version":2,"orbits":{}})", "Invalid Orbit list.", 0, 0},
      {"a relative local path", document(R"([{"id":"a","name":"Music","location":"local","path":"Music"},)" + music + "]"),
       "Invalid saved Orbit.", 1, 0},
      {"a cloud orbit with a path", document(R"([{"id":"a","name":"C","location":"cloud","path":"/x"}])"),
       "Invalid saved Orbit.", 0, 0},
      {"a blank name", document(R"([{"id":"a","name":"  ","location":"sd","path":"/x"}])"), "Invalid saved Orbit.", 0, 0},
      {"an empty id", document(R"([{"id":"","name":"A","location":"sd","path":"/x"}])"), "Invalid saved Orbit.", 0, 0},
      {"an unknown location", document(R"([{"id":"a","name":"A","location":"usb","path":"/x"}])"), "Invalid saved Orbit.",
       0, 0},
      {"presentation grid", document("[]", R"(,"defaultPresentation":"grid")"), "Unsupported Orb presentation.", 0, 0},
      {"presentation null", document("[]", R"(,"defaultPresentation":null)"), nullptr, 0, 0},
      {"layouts an array", document("[]", R"(,"layouts":[])"), "Invalid Orb layouts.", 0, 0},
      {"layouts null", document("[]", R"(,"layouts":null)"), nullptr, 0, 0},
      {"a layout with a text diameter",
       document("[]", R"(,"layouts":{"a":{"dx":1,"dy":2,"diameter":"88"},"b":)" + layout + "}"),
       "Invalid saved Orb layout.", 0, 1},
      {"a layout missing dy", document("[]", R"(,"layouts":{"a":{"dx":1,"diameter":88}})"), "Invalid saved Orb layout.",
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.bytes);
    // An empty string stands for a load that succeeded, which is why a null strictError is
    // compared with QString().
    const QString strict = failureOf(store().load(true));
    EXPECT_EQ(strict, c.strictError ? QString::fromUtf8(c.strictError) : QString());
    const OrvoFileOrbPreferences lenient = wait(store().load());
    EXPECT_EQ(lenient.orbits.size(), c.lenientOrbits);
    EXPECT_EQ(int(lenient.layouts.size()), c.lenientLayouts);
  }
}

TEST_F(OrbStoreTest, RecordsAreTrimmedClampedAndDeduplicated) {
  // Five records become three. "b" repeats the location and path of "a" and is dropped despite its
  // own id; "c" has the same path but stays because its location is sd; the second "k" repeats the
  // first.
  write(document(R"([{"id":"a","name":"  Music  ","location":"local","path":"/home/user/Music"},)"
                 R"({"id":"b","name":"Again","location":"local","path":"/home/user/Music"},)"
                 R"({"id":"c","name":"Card","location":"sd","path":"/home/user/Music"},)"
                 R"({"id":"k","name":"Cloud","location":"cloud","path":""},)"
                 R"({"id":"k","name":"Cloud again","location":"cloud","path":""}])",
                 R"(,"defaultPresentation":"directory","layouts":{"p::1":{"dx":5000000,"dy":-3,"diameter":10},)"
                 R"("p::2":{"dx":-2e6,"dy":12,"diameter":500.5}})"));
  const OrvoFileOrbPreferences loaded = wait(store().load(true));
  EXPECT_EQ(loaded.defaultPresentation, OrvoFilePresentation::directory);
  // An assertion that stops the test, since the lines below index into the list.
  ASSERT_EQ(loaded.orbits.size(), 3);
  EXPECT_EQ(loaded.orbits[0], (OrvoOrbitRecord{"a", "Music", OrvoOrbitLocation::local, "/home/user/Music"}));
  EXPECT_EQ(loaded.orbits[1].id, "c");
  EXPECT_EQ(loaded.orbits[2].name, "Cloud");
  // The offsets are limited to 1000000 either way and the diameter to 64 through 220: 5000000
  // becomes 1000000 and 10 becomes 64, while -3 is kept.
  EXPECT_EQ(loaded.layout("p::1"), (OrvoOrbLayout{1000000.0, -3.0, 64.0}));
  EXPECT_EQ(loaded.layout("p::2"), (OrvoOrbLayout{-1000000.0, 12.0, 220.0}));
}

TEST_F(OrbStoreTest, SaveWritesCompactOrderedJsonWithFloatingPointNumbers) {
  OrvoFileOrbPreferences preferences;
  // "dup" has the same location and path as "b", so the expected bytes leave it out: duplicates
  // are removed on save as well as on load.
  preferences.orbits = {orbit("b", "/x"), orbit("dup", "/x"), orbit("c", "", OrvoOrbitLocation::cloud)};
  // "z" comes before "a" on purpose, to show that layouts keep their list order and are not sorted
  // by key.
  preferences.layouts = {{"z", {12, 0, 88}}, {"a", {-1.5, 2, 64}}};
  wait(store().save(preferences));
  EXPECT_EQ(onDisk(),
            R"({"version":2,"defaultPresentation":"orbs","orbits":[{"id":"b","name":"Name b","location":"local",)"
            R"("path":"/x"},{"id":"c","name":"Name c","location":"cloud","path":""}],"layouts":{"z":{"dx":12.0,)"
            R"("dy":0.0,"diameter":88.0},"a":{"dx":-1.5,"dy":2.0,"diameter":64.0}}})");
  EXPECT_FALSE(QFileInfo::exists(storeFile() + ".tmp"));
  // An integer 12 is read as 12.0 and written back as 12.0.
  write(document("[]", R"(,"layouts":{"k":{"dx":12,"dy":0,"diameter":88}})"));
  // The presentation has to change here, because an update with an unchanged result would not
  // write the file and the integer 12 would stay as it was.
  wait(store().update([](const OrvoFileOrbPreferences& p) {
    return p.copyWith(OrvoFilePresentation::directory);
  }));
  EXPECT_TRUE(onDisk().contains(R"("k":{"dx":12.0,"dy":0.0,"diameter":88.0})")) << onDisk().toStdString();
}

TEST_F(OrbStoreTest, SizeLimitIsFourMebibytes) {
  const qint64 limit = 4 * 1024 * 1024;
  const QByteArray head = R"({"version":2,"orbits":[],"pad":")";
  const QByteArray tail = "\"}";
  for (qint64 size : {limit, limit + 1}) {
    SCOPED_TRACE(size);
    // The padding fills the file to exactly the wanted size: 32 bytes of head and 2 of tail leave
    // 4194270 for the limit itself. The limit is inclusive, and the unknown "pad" key doesn't
    // trouble the strict load.
    write(head + QByteArray(size - head.size() - tail.size(), 'a') + tail);
    ASSERT_EQ(QFileInfo(storeFile()).size(), size);
    EXPECT_EQ(failureOf(store().load(true)), size == limit ? QString() : "Orb preferences exceed the safe size limit.");
  }
  // A save that would pass the limit writes nothing.
  QFile::remove(storeFile());
  OrvoFileOrbPreferences big;
  // The path alone is 4194305 bytes, one over the limit before any JSON is added around it.
  big.orbits = {orbit("a", "/" + QString(int(limit), 'x'))};
  EXPECT_EQ(failureOf(store().save(big)), "Orb preferences exceed the safe size limit.");
  EXPECT_FALSE(QFileInfo::exists(storeFile()));
}

TEST_F(OrbStoreTest, UpdatesRunInCallOrderAndNeverOverwriteABadFile) {
  // No file: both loads are empty; the first update creates the folder and the file.
  EXPECT_EQ(wait(store().load(true)), OrvoFileOrbPreferences::empty());
  // The record is captured by value because the returned transform may run after add has returned.
  // Passing nullopt to copyWith keeps the current presentation.
  auto add = [](OrvoOrbitRecord record) {
    return [record](const OrvoFileOrbPreferences& p) {
      QList<OrvoOrbitRecord> orbits = p.orbits;
      orbits << record;
      return p.copyWith(std::nullopt, orbits);
    };
  };
  // The three updates are started before any is awaited, so they queue up on one file.
  auto first = store().update(add(orbit("a", "/a")));
  auto failing = store().update([](const OrvoFileOrbPreferences&) -> OrvoFileOrbPreferences {
    throw OrvoStateError("transform failed");
  });
  auto second = store().update(add(orbit("b", "/b")));
  // Counts files with updates outstanding, not the updates themselves: three are queued here, but
  // for a single path.
  EXPECT_EQ(OrvoFileOrbStore::pendingUpdateFiles(), 1);
  EXPECT_EQ(failureOf(std::move(failing)), "transform failed");
  // Waiting for the last update first shows that it already builds on "a", and that the failure
  // between them neither blocked the queue nor lost the earlier change.
  const OrvoFileOrbPreferences last = wait(std::move(second));
  wait(std::move(first));
  ASSERT_EQ(last.orbits.size(), 2);
  EXPECT_EQ(last.orbits[1].id, "b");
  EXPECT_EQ(wait(store().load()).orbits, last.orbits);
  EXPECT_EQ(OrvoFileOrbStore::pendingUpdateFiles(), 0);

  // An unchanged result writes nothing: the file is not replaced.
  const ino_t before = inode(storeFile());
  EXPECT_EQ(wait(store().update([](const OrvoFileOrbPreferences& p) { return p; })).orbits.size(), 2);
  EXPECT_EQ(inode(storeFile()), before);
  wait(store().update([](const OrvoFileOrbPreferences& p) { return p.copyWith(OrvoFilePresentation::directory); }));
  EXPECT_NE(inode(storeFile()), before);

  // A file the strict load refuses stays as it is.
  for (const QByteArray& bad : {QByteArray(R"({"version":1,"orbits":[]})"), QByteArray("{broken")}) {
    QFile::remove(storeFile());
    write(bad);
    // If an update used the lenient load, the bad file would read as empty and be overwritten with
    // just "c". The strict load makes the update fail before anything is written.
    EXPECT_FALSE(failureOf(store().update(add(orbit("c", "/c")))).isEmpty());
    EXPECT_EQ(onDisk(), bad);
  }
}

TEST_F(OrbStoreTest, TheFileLivesUnderAUsableHomeOnly) {
  // XDG_CONFIG_HOME is ignored; the path comes from HOME alone, which must be present, not empty
  // and absolute.
  EXPECT_EQ(OrvoFileOrbStore::fileFor({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/elsewhere"}}),
            "/home/u/.config/orvo/file-orbs.json");
  EXPECT_EQ(OrvoFileOrbStore::fileFor({{"HOME", ""}}), std::nullopt);
  EXPECT_EQ(OrvoFileOrbStore::fileFor({}), std::nullopt);
  EXPECT_EQ(OrvoFileOrbStore::fileFor({{"HOME", "relative"}}), std::nullopt);
  // Without a file a load still works and gives empty preferences, but an update fails, even one
  // whose transform changes nothing.
  const OrvoFileOrbStore none(std::nullopt);
  EXPECT_EQ(wait(none.load()), OrvoFileOrbPreferences::empty());
  EXPECT_EQ(failureOf(none.update([](const OrvoFileOrbPreferences& p) { return p; })),
            OrvoFileOrbStore::kUnavailable);
  EXPECT_EQ(OrvoFileOrbStore::forProcess().file(), storeFile());
}

TEST(OrbPreferences, EqualityIgnoresLayoutOrderButNotOrbitOrder) {
  OrvoFileOrbPreferences a;
  a.orbits = {orbit("a", "/a"), orbit("b", "/b")};
  a.layouts = {{"x", {1, 2, 88}}, {"y", {3, 4, 88}}};
  OrvoFileOrbPreferences b = a;
  b.layouts = {{"y", {3, 4, 88}}, {"x", {1, 2, 88}}};
  EXPECT_EQ(a, b);
  b.orbits = {orbit("b", "/b"), orbit("a", "/a")};
  EXPECT_FALSE(a == b);
  // Starts again from a, because b's orbits were swapped above. The only difference left is the
  // diameter of "x", 89 against 88.
  b = a.copyWith(std::nullopt, std::nullopt, std::vector<OrvoOrbLayoutEntry>{{"x", {1, 2, 89}}, {"y", {3, 4, 88}}});
  EXPECT_FALSE(a == b);
}

}  // namespace
