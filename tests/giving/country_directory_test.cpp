/*
 * Feeds hand-built JSON to SoravelDirectory and SoravelShape and checks what they accept, refuse
 * and report. organization() and country() build a record that passes; a case then breaks part of
 * it, and parse() turns the result into "ok" or the error text. The last test replaces the asset
 * reader, which outlives a single test, so it clears the loads before and after itself.
 */
#include <gtest/gtest.h>

#include <QtCore/QHash>
#include <QtCore/QSemaphore>
#include <utility>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/giving/soravel_directory.h"
#include "tests/giving/giving_test_kit.h"

namespace {

using giving_test::Json;
using giving_test::outcomeOf;

// The spaces around name and website are what the trimming checks further down rely on.
Json organization() {
  return Json{{"name", " Harbour Aid "},
              {"email", "hello@harbour.example"},
              {"website", " https://harbour.example "},
              {"sourceUrl", "https://harbour.example/contact"},
              {"acceptanceStatus", "unconfirmed"},
              {"notes", "Runs the town's food bank."},
              {"contactCheckedOn", "2026-01-05"}};
}

// Coordinates are longitude first, then latitude.
Json country(const char* code, const char* name, Json coordinates = Json::array({36.8, -1.3})) {
  return Json{{"code", code}, {"name", name}, {"coordinates", std::move(coordinates)}, {"organization", organization()}};
}

// Catches OrvoError alone; any other exception leaves the helper and fails the test.
std::string parse(const Json& document) {
  try {
    SoravelDirectory::fromJson(document);
    return "ok";
  } catch (const OrvoError& error) {
    return error.message().toStdString();
  }
}

TEST(CountryDirectory, RecordsAreValidatedFieldByField) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;  // of the one record
    const char* outcome;
  };
  // Both helpers return a change to one key inside the organization, holding what they need by
  // copy so the table can run it later. drop("name") therefore removes the organization's name,
  // not the country's.
  const auto org = [](const char* key, Json value) { return [key, value](Json& r) { r["organization"][key] = value; }; };
  const auto drop = [](const char* key) { return [key](Json& r) { r["organization"].erase(key); }; };
  // Blank and wrong are separate outcomes: "" is "Missing", "ke" is "Invalid", and " KE " passes
  // because it is trimmed first. The ends of the ranges pass, 180 and -90, while 180.5 and 90.5 do
  // not. The row with two faults pins the order: a bad organization is reported before a missing
  // country name.
  const Case cases[] = {
      {"valid", [](Json&) {}, "ok"},
      {"spaced code", [](Json& r) { r["code"] = " KE "; }, "ok"},
      {"lower-case code", [](Json& r) { r["code"] = "ke"; }, "Invalid country identity."},
      {"three letters", [](Json& r) { r["code"] = "KEN"; }, "Invalid country identity."},
      {"empty code", [](Json& r) { r["code"] = ""; }, "Missing country code."},
      {"bounds", [](Json& r) { r["coordinates"] = Json::array({180, -90}); }, "ok"},
      {"integer coordinates", [](Json& r) { r["coordinates"] = Json::array({-180, 90}); }, "ok"},
      {"longitude 180.5", [](Json& r) { r["coordinates"] = Json::array({180.5, 0}); }, "Invalid country map coordinates."},
      {"latitude 90.5", [](Json& r) { r["coordinates"] = Json::array({0, 90.5}); }, "Invalid country map coordinates."},
      {"a string", [](Json& r) { r["coordinates"] = Json::array({"1", 0}); }, "Invalid country map coordinates."},
      {"three", [](Json& r) { r["coordinates"] = Json::array({1, 2, 3}); }, "Invalid country map coordinates."},
      {"one", [](Json& r) { r["coordinates"] = Json::array({1}); }, "Invalid country map coordinates."},
      {"organisation first", [](Json& r) { r["organization"] = Json::array(); r.erase("name"); },
       "A researched organization is required."},
      {"blank name", [](Json& r) { r["name"] = "  "; }, "Missing country name."},
      {"no organisation name", drop("name"), "Missing organization name."},
      {"no dot after at", org("email", "a@b"), "A published contact email is required."},
      {"space in email", org("email", "a b@c.d"), "A published contact email is required."},
      {"two at-signs", org("email", "a@b@c.d"), "A published contact email is required."},
      {"blank email", org("email", " "), "Missing contact email."},
      {"http source", org("sourceUrl", "http://harbour.example"), "A public HTTPS contact source is required."},
      {"upper-case scheme", org("sourceUrl", "HTTPS://harbour.example"), "ok"},
      {"no host", org("sourceUrl", "https:///contact"), "A public HTTPS contact source is required."},
      {"blank source", org("sourceUrl", ""), "Missing contact source."},
      {"accepted", org("acceptanceStatus", "Unconfirmed"), "Discovery data cannot certify gift acceptance."},
      {"no acceptance", drop("acceptanceStatus"), "Discovery data cannot certify gift acceptance."},
      {"numeric website", org("website", 7), "ok"},
      {"no notes", drop("notes"), "Missing contact qualification."},
      {"no research date", org("contactCheckedOn", 5), "Missing contact research date."},
  };
  for (const Case& c : cases) {
    Json record = country("KE", "Kenya");
    c.change(record);
    EXPECT_EQ(parse(Json{{"countries", Json::array({record})}}), c.outcome) << c.name;
  }
  const auto one = SoravelDirectory::fromJson(Json{{"countries", Json::array({country(" KE ", " Kenya ")})}});
  const SoravelCountry& kenya = one->countries()->first();
  EXPECT_EQ(kenya.code, QStringLiteral("KE"));
  EXPECT_EQ(kenya.name, QStringLiteral("Kenya"));
  // Swapped, 36.8 and -1.3 would both still lie within the ranges, so no error would show it; the
  // fields have to be compared.
  EXPECT_DOUBLE_EQ(kenya.longitude, 36.8);
  EXPECT_DOUBLE_EQ(kenya.latitude, -1.3);
  EXPECT_EQ(kenya.organization.name, QStringLiteral("Harbour Aid"));
  EXPECT_EQ(kenya.organization.website, QStringLiteral("https://harbour.example"));
}

TEST(CountryDirectory, TheWholeDirectoryIsOneRecordOrNothing) {
  EXPECT_EQ(parse(Json{{"countries", Json::array()}}), "Country directory is unavailable.");
  EXPECT_EQ(parse(Json{{"countries", "KE"}}), "Country directory is unavailable.");
  EXPECT_EQ(parse(Json::array()), "Country directory is unavailable.");
  EXPECT_EQ(parse(Json{{"countries", Json::array({country("KE", "Kenya"), 5})}}), "Invalid recipient record.");
  // The names differ, so the code alone makes these two duplicates.
  EXPECT_EQ(parse(Json{{"countries", Json::array({country("KE", "Kenya"), country("KE", "Other")})}}), "Duplicate country recipient.");
  // A good record ahead of a bad one does not save the rest: the parse throws instead of returning
  // a shorter list.
  Json bad = country("GH", "Ghana");
  bad["organization"]["email"] = "x";
  EXPECT_EQ(parse(Json{{"countries", Json::array({country("KE", "Kenya"), bad})}}), "A published contact email is required.");
}

TEST(CountryDirectory, SortedByCodeUnitsAndSearchedByCodeThenName) {
  // The pairs make the two possible orders differ: Zambia has AZ here, which would come near the
  // front if the list were sorted by code.
  const auto directory = SoravelDirectory::fromJson(Json{{"countries", Json::array({
      country("ZA", "South Africa"), country("AO", "angola"), country("KE", "Kenya"), country("IS", "Ísland"),
      country("NE", "Niger"), country("NG", "Nigeria"), country("AZ", "Zambia")})}});
  QStringList names;
  for (const SoravelCountry& c : *directory->countries()) names << c.name;
  // Code units put "Z" (0x5A) before "a" (0x61) and "Í" (0xCD) last. A locale-aware sort would
  // start with angola.
  EXPECT_EQ(names, QStringList({"Kenya", "Niger", "Nigeria", "South Africa", "Zambia", "angola", "Ísland"}));
  const auto codes = [&](const char* query) {
    QStringList out;
    for (const SoravelCountry& c : directory->search(QString::fromUtf8(query))) out << c.code;
    return out.join(QLatin1Char(','));
  };
  // The query is trimmed and its case ignored. Without the rule for codes AO would match as well,
  // since "angola" contains "ng".
  EXPECT_EQ(codes(" ng "), QStringLiteral("NG")) << "an exact code wins over names that contain it";
  EXPECT_EQ(codes("NE"), QStringLiteral("NE"));
  EXPECT_EQ(codes("  NIGER"), QStringLiteral("NE,NG"));
  EXPECT_EQ(codes("an"), QStringLiteral("AO,IS")) << "names by substring, without regard to case";
  // A code has to match whole, too: "isl" starts with IS and still finds nothing.
  EXPECT_EQ(codes("isl"), QString()) << "accents are not folded";
  EXPECT_EQ(codes("ísl"), QStringLiteral("IS"));
  EXPECT_EQ(codes(""), QStringLiteral("KE,NE,NG,ZA,AZ,AO,IS"));
}

TEST(WorldShapes, RingsAreClosedAndInnerRingsAreHoles) {
  // A 10 by 10 square with a 2 by 2 hole, then a separate triangle. No ring repeats its first
  // point, so the last edge of each is implied. The third number in [4, 6, 99] is ignored.
  const SoravelShape shape = SoravelShape::fromJson(Json{
      {"code", "KE"},
      {"polygons", Json::array({Json::array({Json::array({Json::array({0, 0}), Json::array({10, 0}), Json::array({10, 10}), Json::array({0, 10})}),
                                             Json::array({Json::array({4, 4}), Json::array({6, 4}), Json::array({6, 6}), Json::array({4, 6, 99})})}),
                                Json::array({Json::array({Json::array({20.5, 0}), Json::array({22, 0}), Json::array({22, 2})})})})}});
  EXPECT_EQ(shape.code, QStringLiteral("KE"));
  // With odd-even filling a hole needs no particular winding: a ray going left from (5, 5) crosses
  // the inner and the outer ring, two edges, so the point is outside. From (2, 2) it crosses one.
  EXPECT_EQ(shape.path.fillRule(), Qt::OddEvenFill);
  EXPECT_TRUE(shape.path.contains(QPointF(2, 2)));
  EXPECT_FALSE(shape.path.contains(QPointF(5, 5))) << "inside the inner ring is outside the shape";
  EXPECT_TRUE(shape.path.contains(QPointF(21.8, 0.5)));
  EXPECT_FALSE(shape.path.contains(QPointF(15, 5)));

  const Json wrong[] = {
      Json{{"code", 7}, {"polygons", Json::array()}},
      Json{{"code", "KE"}, {"polygons", Json::object()}},
      Json{{"code", "KE"}, {"polygons", Json::array({Json::array({Json::array({Json::array({"0", 0})})})})}},
      Json{{"code", "KE"}, {"polygons", Json::array({Json::array({Json::array({Json::array({0})})})})}},
      Json{{"code", "KE"}, {"polygons", Json::array({5})}},
  };
  for (const Json& shapeJson : wrong) EXPECT_THROW(SoravelShape::fromJson(shapeJson), OrvoFormatError) << shapeJson.dump();
}

// One read per process while it succeeds; a failure empties the slot for everyone waiting, and the
// next call reads again; each document has its own slot.
TEST(WorldShapes, LoadsAreSharedAndRetriedOnlyAfterAFailure) {
  QHash<QString, int> reads;
  QHash<QString, QByteArray> assets;
  // The first read, on a worker, waits until the second load has joined it; a failure that
  // came back at once would let the second read on its own.
  QSemaphore secondJoined;
  bool holdFirst = true;
  // A load kept from an earlier test would be served without a read and upset the counts.
  soravelForgetLoadsForTests();
  soravelSetAssetReaderForTests([&](const QString& key) {
    reads[key] += 1;
    // std::exchange makes the very first read wait and no other.
    if (std::exchange(holdFirst, false)) secondJoined.acquire();
    if (!assets.contains(key)) throw OrvoIoError(QStringLiteral("missing"), 2);
    return assets.value(key);
  });
  const QString directoryKey = QLatin1String(kSoravelDirectoryAsset);
  const QString worldKey = QLatin1String(kSoravelWorldAsset);

  auto first = SoravelDirectory::load();
  auto second = SoravelDirectory::load();
  secondJoined.release();
  EXPECT_EQ(outcomeOf(std::move(first)), "OrvoIoError: missing");
  EXPECT_EQ(outcomeOf(std::move(second)), "OrvoIoError: missing");
  EXPECT_EQ(reads.value(directoryKey), 1);

  assets[directoryKey] = orvoJsonEncodeBytes(Json{{"countries", Json::array({country("KE", "Kenya")})}});
  // Valid JSON of the wrong shape: the read works and the parse fails, which empties the slot just
  // as a failed read does.
  assets[worldKey] = "[]";
  const auto loaded = orvo::test::waitFor(SoravelDirectory::load());
  EXPECT_EQ(reads.value(directoryKey), 2);
  EXPECT_EQ(outcomeOf(SoravelShape::load()), "OrvoFormatError: Invalid world outlines.");
  // These bytes are not JSON, so a second read of the directory would show up as an error below.
  assets[directoryKey] = "changed";
  assets[worldKey] = orvoJsonEncodeBytes(Json{{"shapes", Json::array({Json{{"code", "XX"}, {"polygons", Json::array()}}})}});
  const auto shapes = orvo::test::waitFor(SoravelShape::load());
  EXPECT_EQ(shapes->size(), 1);
  EXPECT_EQ(shapes->first().code, QStringLiteral("XX")) << "a code with no country loads";
  // Comparing pointers shows that callers share one object rather than equal copies.
  EXPECT_EQ(orvo::test::waitFor(SoravelDirectory::load()).get(), loaded.get()) << "a loaded directory is not read again";
  EXPECT_EQ(orvo::test::waitFor(SoravelShape::load()).get(), shapes.get());
  EXPECT_EQ(reads.value(directoryKey), 2);
  EXPECT_EQ(reads.value(worldKey), 2);
  // The reader refers to locals of this test, so it has to be removed before they go out of scope.
  soravelSetAssetReaderForTests({});
  soravelForgetLoadsForTests();
}

}  // namespace
