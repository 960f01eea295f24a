/*
 * Drives the maps store against real files in a temporary folder, and checks the root it derives
 * from the environment and the parsing of typed coordinates. A save tidies and checks its input
 * and returns the list as stored, which a later load must give back. A load that finds a file it
 * cannot read locks saves of that list until a load succeeds, so the bytes on disk stay as they
 * were. Places and directions have separate files and separate locks.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <sys/stat.h>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "app/maps/orvo_maps_store.h"
#include "tests/support/orvo_wait.h"


namespace {

// Four outcomes that must stay apart: a failed load, a save refused because of that load, a save
// refused for its input, and a write that failed.
const QString kPlacesUnreadable = QStringLiteral("Saved places could not be read. Existing data is preserved.");
const QString kPlacesLocked = QStringLiteral("Saved places are locked because existing data could not be read.");
const QString kPlacesInvalid = QStringLiteral("Saved places are invalid.");
const QString kPlacesNotUpdated = QStringLiteral("Saved places could not be updated.");
// The split differs for directions: a list that is too long is called invalid, while a bad entry
// inside it gives the not-updated text.
const QString kDirectionsInvalid = QStringLiteral("Saved directions are invalid.");
const QString kDirectionsNotUpdated = QStringLiteral("Saved directions could not be updated.");

OrvoMapPlace place(QString name, double latitude, double longitude, QString address = {}) {
  return OrvoMapPlace{std::move(name), std::move(address), {latitude, longitude}};
}

// A missing file gives a marker that no saved list can equal, so a before and after comparison
// also works when there is no file.
QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "(missing)";
  return file.readAll();
}

// The assertion leaves only this function, and the calling test goes on. The file closes at the
// end of the scope, so the bytes are written out once the call returns.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Returns 0 if the path cannot be examined, which fails a comparison with 0600 or 0700.
mode_t modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

OrvoSavedDirections directions(QString id, qsizetype points) {
  OrvoSavedDirections entry;
  entry.id = std::move(id);
  entry.name = QStringLiteral("To the beach");
  entry.origin = place(QStringLiteral("Home"), 21.3069, -157.8583);
  entry.destination = place(QStringLiteral("Beach"), 21.2766, -157.8275, QStringLiteral("Kalakaua Ave"));
  entry.route.distanceMeters = 4200;
  entry.route.durationSeconds = 600.5;
  // Moves a millionth of a degree per point. 10,000 points drift by less than 0.01 degrees, so a
  // long path is refused for its length and not for leaving the map.
  for (qsizetype i = 0; i < points; ++i) entry.route.path.append({21.3 - i * 1e-6, -157.8 + i * 1e-6});
  entry.route.steps.append({QStringLiteral("Head south"), 120});
  return entry;
}

class MapsStoreTest : public ::testing::Test {
 protected:
  QString root() const { return folder.path() + QStringLiteral("/orvo/velmor-maps"); }
  QString placesFile() const { return root() + QStringLiteral("/places.json"); }
  QString directionsFile() const { return root() + QStringLiteral("/directions.json"); }
  // Creates the folder itself, as the store may not have saved anything yet.
  void plant(const QString& file, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(root()));
    writeAll(file, bytes);
  }
  // Reads the message only on failure, so a failed result must carry one. The "ok" for success
  // lets a table hold both outcomes in one string.
  static QString message(const OrvoMapsStoreResult& result) { return result.ok ? QStringLiteral("ok") : *result.message; }
  static QString message(const OrvoSavedDirectionsResult& result) {
    return result.ok ? QStringLiteral("ok") : *result.message;
  }

  // Must stay above store: members are built in order of declaration, and root() needs the
  // folder's path. At the end the store goes first, while the folder still exists.
  QTemporaryDir folder;
  OrvoMapsStore store{root()};
};

TEST_F(MapsStoreTest, FirstSaveMakesPrivateFoldersAndTheExactFile) {
  // A missing file is a valid empty list and not a failed read; otherwise the first save would be
  // locked out.
  const OrvoMapsStoreResult empty = orvo::test::waitFor(store.load());
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.places.isEmpty());

  const OrvoMapsStoreResult saved = orvo::test::waitFor(store.save({place(QStringLiteral("Home"), 21.3069, -157.8583),
                                                          place(QStringLiteral("Work"), 12, -0.5, QStringLiteral(" 1 Main St "))}));
  ASSERT_TRUE(saved.ok) << message(saved).toStdString();
  // The whole number 12 is written as 12.0, the blanks round the address are gone, and an empty
  // address leaves its key out.
  EXPECT_EQ(readAll(placesFile()),
            R"([{"name":"Home","latitude":21.3069,"longitude":-157.8583},)"
            R"({"name":"Work","address":"1 Main St","latitude":12.0,"longitude":-0.5}])");
  EXPECT_EQ(modeOf(placesFile()), 0600u);
  EXPECT_EQ(modeOf(root()), 0700u);
  EXPECT_FALSE(QFile::exists(placesFile() + QStringLiteral(".pending")));

  const OrvoMapsStoreResult loaded = orvo::test::waitFor(store.load());
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.places, saved.places);
}

TEST_F(MapsStoreTest, AnUnreadableFileLocksSavesAndIsNeverTouched) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  QByteArray many = "[";
  // Longitudes run from 0 to 100, so the places are valid and distinct and only their count is
  // wrong.
  for (int i = 0; i < 101; ++i) many += (i ? "," : "") + QByteArray(R"({"name":"P","latitude":1,"longitude":)") + QByteArray::number(i) + "}";
  many += "]";
  // The last entry is well-formed JSON for an empty list, padded to two bytes over the cap, so
  // only its size can cause the refusal. One bad place makes the whole file unreadable; if it were
  // skipped instead, the next save would drop it from disk.
  const std::vector<Case> cases = {
      {"an object", R"({"name":"Home","latitude":1,"longitude":2})"},
      {"101 places", many},
      {"latitude 86", R"([{"name":"North","latitude":86,"longitude":0}])"},
      {"not JSON", "[{\"name\":"},
      {"a blank name", R"([{"name":"  ","latitude":1,"longitude":2}])"},
      {"an address of another type", R"([{"name":"A","address":7,"latitude":1,"longitude":2}])"},
      {"a latitude as text", R"([{"name":"A","latitude":"1","longitude":2}])"},
      {"bad UTF-8", "[{\"name\":\"\xff\",\"latitude\":1,\"longitude\":2}]"},
      {"nested too deep", QByteArray(600, '[') + QByteArray(600, ']')},
      {"over 1 MiB", "[" + QByteArray(OrvoMapsStore::kPlacesFileCap, ' ') + "]"},
  };
  for (const Case& c : cases) {
    plant(placesFile(), c.bytes);
    // The lock belongs to the store object, so each case needs its own; a used one would already
    // be locked.
    OrvoMapsStore fresh(root());
    const OrvoMapsStoreResult loaded = orvo::test::waitFor(fresh.load());
    EXPECT_EQ(message(loaded), kPlacesUnreadable) << c.name;
    EXPECT_TRUE(loaded.places.isEmpty()) << c.name;
    EXPECT_FALSE(fresh.placesWritable()) << c.name;
    // The place is valid, so the refusal comes from the lock alone.
    EXPECT_EQ(message(orvo::test::waitFor(fresh.save({place(QStringLiteral("Home"), 1, 2)}))), kPlacesLocked) << c.name;
    EXPECT_EQ(readAll(placesFile()), c.bytes) << c.name;
    // The directions list keeps its own flag.
    EXPECT_EQ(message(orvo::test::waitFor(fresh.saveDirections({}))), "ok") << c.name;
  }

  // Mended by hand, the next load unlocks the store.
  OrvoMapsStore kept(root());
  // One store object sees both files, because a good load has to clear the lock that an earlier
  // one set.
  plant(placesFile(), "{}");
  orvo::test::waitFor(kept.load());
  // A null address counts as none, and an unknown key is ignored.
  plant(placesFile(), R"([{"name":"Home","address":null,"latitude":1,"longitude":2,"extra":true}])");
  const OrvoMapsStoreResult mended = orvo::test::waitFor(kept.load());
  ASSERT_TRUE(mended.ok);
  EXPECT_EQ(mended.places, QList<OrvoMapPlace>({place(QStringLiteral("Home"), 1, 2)}));
  EXPECT_TRUE(orvo::test::waitFor(kept.save(mended.places)).ok);
}

TEST_F(MapsStoreTest, SomethingOtherThanAFileInItsPlaceIsUnreadableWithoutWaiting) {
  ASSERT_TRUE(QDir().mkpath(root()));
  // Opening a named pipe for reading normally blocks until a writer appears, and here none does.
  // The store has to notice the file type, or the load would hang.
  ASSERT_EQ(::mkfifo(QFile::encodeName(placesFile()).constData(), 0600), 0);
  EXPECT_EQ(message(orvo::test::waitFor(store.load())), kPlacesUnreadable);
  EXPECT_EQ(message(orvo::test::waitFor(store.save({}))), kPlacesLocked);

  // A folder in place of the file has the same effect: unreadable on load, then locked even for an
  // empty list.
  ASSERT_TRUE(QDir().mkpath(directionsFile()));
  EXPECT_EQ(message(orvo::test::waitFor(store.loadDirections())),
            QStringLiteral("Saved directions could not be read. Existing data is preserved."));
  EXPECT_EQ(message(orvo::test::waitFor(store.saveDirections({}))),
            QStringLiteral("Saved directions are locked because existing data could not be read."));
}

TEST_F(MapsStoreTest, SaveChecksEveryPlaceAndKeepsTheLastOfACoordinate) {
  struct Case {
    const char* name;
    QList<OrvoMapPlace> places;
    QString expected;  // "ok" or the failure
  };
  const QString hundred(100, u'n');
  // Length is counted before trimming: a blank, 99 letters and a blank make 101 and are refused,
  // though 99 would remain. The wide space U+3000 counts as blank. Latitude 85.0511 and longitude
  // 180 are still on the map. One bad place refuses the whole list.
  const std::vector<Case> cases = {
      {"a name of 100", {place(hundred, 1, 1)}, "ok"},
      {"a name of 101", {place(hundred + u'n', 1, 1)}, kPlacesInvalid},
      {"101 with its blanks", {place(u' ' + QString(99, u'n') + u' ', 1, 1)}, kPlacesInvalid},
      {"a blank name", {place(QStringLiteral(" \u3000 "), 1, 1)}, kPlacesInvalid},
      {"an address of 201", {place(QStringLiteral("A"), 1, 1, QString(201, u'a'))}, kPlacesInvalid},
      {"the map's edges", {place(QStringLiteral("A"), 85.0511, -180), place(QStringLiteral("B"), -85.0511, 180)}, "ok"},
      {"latitude 85.0512", {place(QStringLiteral("A"), 85.0512, 0)}, kPlacesInvalid},
      {"NaN", {place(QStringLiteral("A"), std::nan(""), 0)}, kPlacesInvalid},
      {"one bad among good", {place(QStringLiteral("A"), 1, 1), place(QString(), 2, 2)}, kPlacesInvalid},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, as the accepted ones rewrite the file.
    const QByteArray before = readAll(placesFile());
    const OrvoMapsStoreResult result = orvo::test::waitFor(store.save(c.places));
    EXPECT_EQ(message(result), c.expected) << c.name;
    if (!result.ok) {
      EXPECT_TRUE(result.places.isEmpty()) << c.name;
      EXPECT_EQ(readAll(placesFile()), before) << c.name;
    }
  }
  QList<OrvoMapPlace> tooMany;
  // Distinct longitudes keep the merging of equal coordinates from bringing the list below 101.
  for (int i = 0; i < 101; ++i) tooMany.append(place(QStringLiteral("P"), 1, i));
  EXPECT_EQ(message(orvo::test::waitFor(store.save(tooMany))), kPlacesInvalid);

  // Home and House share 1, 2; the later one wins and keeps its own later position, after Shop.
  // Zero and Minus zero also match, because 0.0 equals -0.0 in floating point, and the last is
  // kept with its sign.
  const OrvoMapsStoreResult merged = orvo::test::waitFor(store.save({place(QStringLiteral(" Home "), 1, 2, QStringLiteral("   ")),
                                                           place(QStringLiteral("Shop"), 3, 4),
                                                           place(QStringLiteral("House"), 1.0, 2.0),
                                                           place(QStringLiteral("Zero"), 0.0, 5),
                                                           place(QStringLiteral("Minus zero"), -0.0, 5)}));
  ASSERT_TRUE(merged.ok);
  EXPECT_EQ(merged.places, QList<OrvoMapPlace>({place(QStringLiteral("Shop"), 3, 4), place(QStringLiteral("House"), 1, 2),
                                               place(QStringLiteral("Minus zero"), -0.0, 5)}));
  // The comparison above cannot tell -0.0 from 0.0; the bytes can.
  EXPECT_EQ(readAll(placesFile()),
            R"([{"name":"Shop","latitude":3.0,"longitude":4.0},{"name":"House","latitude":1.0,"longitude":2.0},)"
            R"({"name":"Minus zero","latitude":-0.0,"longitude":5.0}])");

  const QByteArray home = R"([{"name":"Home","latitude":21.3069,"longitude":-157.8583}])";
  ASSERT_TRUE(orvo::test::waitFor(store.save({place(QStringLiteral(" Home "), 21.3069, -157.8583, QStringLiteral(""))})).ok);
  EXPECT_EQ(readAll(placesFile()), home);
}

TEST_F(MapsStoreTest, AFailedWriteLeavesTheFileAndALeftoverPendingFileIsReplaced) {
  ASSERT_TRUE(orvo::test::waitFor(store.save({place(QStringLiteral("Home"), 1, 2)})).ok);
  const QByteArray before = readAll(placesFile());
  // A folder where the pending file goes cannot be replaced: the save fails, the file stays.
  ASSERT_TRUE(QDir().mkpath(placesFile() + QStringLiteral(".pending/inner")));
  EXPECT_EQ(message(orvo::test::waitFor(store.save({place(QStringLiteral("Shop"), 3, 4)}))), kPlacesNotUpdated);
  EXPECT_EQ(readAll(placesFile()), before);
  ASSERT_TRUE(QDir(placesFile() + QStringLiteral(".pending")).removeRecursively());

  // A file left by an interrupted save must not block the next one, and none of its content may
  // reach the result.
  writeAll(placesFile() + QStringLiteral(".pending"), "left behind");
  EXPECT_TRUE(orvo::test::waitFor(store.save({place(QStringLiteral("Shop"), 3, 4)})).ok);
  EXPECT_EQ(readAll(placesFile()), R"([{"name":"Shop","latitude":3.0,"longitude":4.0}])");
  EXPECT_FALSE(QFile::exists(placesFile() + QStringLiteral(".pending")));
}

TEST_F(MapsStoreTest, DirectionsAreNormalisedBoundedAndRoundTrip) {
  // Once trimmed, both entries have the id trip-1 and both are kept: places merge by coordinate,
  // directions do not merge by id.
  OrvoSavedDirections untidy = directions(QStringLiteral(" trip-1 "), 2);
  untidy.name = QStringLiteral(" To the beach ");
  untidy.route.steps = {{QStringLiteral(" Head south "), 120}};
  const OrvoSavedDirectionsResult saved = orvo::test::waitFor(store.saveDirections({untidy, directions(QStringLiteral("trip-1"), 3)}));
  ASSERT_TRUE(saved.ok) << message(saved).toStdString();
  ASSERT_EQ(saved.directions.size(), 2);  // not de-duplicated
  EXPECT_EQ(saved.directions[0].id, "trip-1");
  EXPECT_EQ(saved.directions[0].name, "To the beach");
  EXPECT_EQ(saved.directions[0].route.steps[0].instruction, "Head south");
  const QByteArray bytes = readAll(directionsFile());
  // Compares the start of the file, up to the first point of the path. The whole number 4200 comes
  // out as 4200.0, and the origin, which has no address, has no address key.
  EXPECT_TRUE(bytes.startsWith(R"([{"id":"trip-1","name":"To the beach","origin":{"name":"Home","latitude":21.3069,)"
                               R"("longitude":-157.8583},"destination":{"name":"Beach","address":"Kalakaua Ave",)"
                               R"("latitude":21.2766,"longitude":-157.8275},"route":{"distanceMeters":4200.0,)"
                               R"("durationSeconds":600.5,"path":[{"latitude":21.3,"longitude":-157.8},)"))
      << bytes.left(400).toStdString();
  EXPECT_EQ(modeOf(directionsFile()), 0600u);
  const OrvoSavedDirectionsResult loaded = orvo::test::waitFor(store.loadDirections());
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.directions, saved.directions);

  struct Case {
    const char* name;
    QList<OrvoSavedDirections> list;
    QString expected;
  };
  // Four entries with one fault each. In farPoint only the second point is wrong, so a check of
  // the first alone would miss it.
  OrvoSavedDirections blankStep = directions(QStringLiteral("b"), 2);
  blankStep.route.steps = {{QStringLiteral(" "), 1}};
  OrvoSavedDirections negative = directions(QStringLiteral("n"), 2);
  negative.route.durationSeconds = -1;
  OrvoSavedDirections farPoint = directions(QStringLiteral("f"), 2);
  farPoint.route.path[1].latitude = 86;
  OrvoSavedDirections badOrigin = directions(QStringLiteral("o"), 2);
  badOrigin.origin.name.clear();
  // A path needs two points and may have 10,000. The 51 entries are valid one by one, so only the
  // length of the list is refused, with the other message.
  const std::vector<Case> cases = {
      {"51 entries", QList<OrvoSavedDirections>(51, directions(QStringLiteral("x"), 2)), kDirectionsInvalid},
      {"a path of one point", {directions(QStringLiteral("x"), 1)}, kDirectionsNotUpdated},
      {"a path of 10,000 points", {directions(QStringLiteral("x"), 10000)}, "ok"},
      {"a path of 10,001 points", {directions(QStringLiteral("x"), 10001)}, kDirectionsNotUpdated},
      {"a blank step", {blankStep}, kDirectionsNotUpdated},
      {"a negative duration", {negative}, kDirectionsNotUpdated},
      {"a point past the map", {farPoint}, kDirectionsNotUpdated},
      {"an origin without a name", {badOrigin}, kDirectionsNotUpdated},
      {"an id of 129", {directions(QString(129, u'i'), 2)}, kDirectionsNotUpdated},
  };
  for (const Case& c : cases) {
    const QByteArray before = readAll(directionsFile());
    const OrvoSavedDirectionsResult result = orvo::test::waitFor(store.saveDirections(c.list));
    EXPECT_EQ(message(result), c.expected) << c.name;
    if (!result.ok) {
      EXPECT_EQ(readAll(directionsFile()), before) << c.name;
    }
  }
}

TEST(MapsStoreRootTest, TheRootComesFromAnAbsoluteDataFolderOnly) {
  using Env = OrvoEnvironmentMap;
  // A data folder counts only if it is absolute: an empty one and the relative "data" fall back to
  // HOME. An empty HOME gives way to USERPROFILE. A relative HOME gives no root, as such a path
  // would depend on the folder the program was started in.
  const std::vector<std::pair<Env, std::optional<QString>>> cases = {
      {Env{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ada"}}, "/data/orvo/velmor-maps"},
      {Env{{"XDG_DATA_HOME", ""}, {"HOME", "/home/ada"}}, "/home/ada/.local/share/orvo/velmor-maps"},
      {Env{{"XDG_DATA_HOME", "data"}, {"HOME", "/home/ada"}}, "/home/ada/.local/share/orvo/velmor-maps"},
      {Env{{"HOME", ""}, {"USERPROFILE", "/profiles/ada"}}, "/profiles/ada/.local/share/orvo/velmor-maps"},
      {Env{{"HOME", "ada"}}, std::nullopt},
      {Env{}, std::nullopt},
  };
  for (const auto& [environment, expected] : cases) {
    EXPECT_EQ(OrvoMapsStore::defaultRoot(environment), expected) << environment.value("HOME").toStdString();
  }

  // Without a root nothing is read or written anywhere.
  OrvoMapsStore nowhere(std::nullopt);
  EXPECT_EQ(orvo::test::waitFor(nowhere.save({place(QStringLiteral("Home"), 1, 2)})).message, kPlacesNotUpdated);
  EXPECT_EQ(orvo::test::waitFor(nowhere.saveDirections({})).message, kDirectionsNotUpdated);
  EXPECT_EQ(orvo::test::waitFor(nowhere.load()).message, kPlacesUnreadable);
}

TEST(MapCoordinateTest, ParsesTwoDecimalPartsOnTheMap) {
  // Blanks and tabs round a part are dropped, and a sign, an exponent or a missing leading zero is
  // fine, so +1e1,.5 is 10 and 0.5. 1e400 overflows a double and is refused, as are nan,
  // hexadecimal and digits outside ASCII. 90 is a real latitude but lies past the map's edge.
  const std::vector<std::pair<QString, std::optional<OrvoMapCoordinate>>> cases = {
      {"21.3, -157.8", OrvoMapCoordinate{21.3, -157.8}},
      {" 21.3 ,\t-157.8 ", OrvoMapCoordinate{21.3, -157.8}},
      {"+1e1,.5", OrvoMapCoordinate{10, 0.5}},
      {"-85.0511,180", OrvoMapCoordinate{-85.0511, 180}},
      {"21.3,-157.8,5", std::nullopt},
      {"21.3,east", std::nullopt},
      {"21.3", std::nullopt},
      {"90,0", std::nullopt},
      {"1e400,0", std::nullopt},
      {"nan,0", std::nullopt},
      {"0x10,0", std::nullopt},
      {QString::fromUtf8("٢١,٣"), std::nullopt},
      {",", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(OrvoMapCoordinate::tryParse(text), expected) << text.toStdString();
}

}  // namespace
