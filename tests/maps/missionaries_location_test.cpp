/*
 * Checks how a mission learns where the phone is and what it does with that position. The GPS
 * reader's text becomes a fix, the hardware step falls back to the cell tower, and the location
 * service hands only GPS fixes to missions. A home ZIP code gives a separate origin for searches,
 * kept in a private file. The last part takes places, arrival and reward through a signed-in
 * account to a fake backend, where a reward needs an accepted arrival first.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <cmath>
#include <limits>
#include <numbers>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/device/orvo_location_service.h"
#include "app/maps/orvo_maps_registration.h"
#include "app/maps/orvo_missionaries_location.h"
#include "app/ports/orvo_shell_registry.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_postal_lookup_server.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionReply;
using Json = nlohmann::ordered_json;

namespace {

using GpsResult = OrvoNativeAdapterResult<OrvoNativeGpsFix>;

const QString kNotReady = QStringLiteral("GPS is not ready. Please try again.");
// Given for a reading that is well formed but too imprecise, too old or too far in the future.
const QString kClearer = QStringLiteral("Waiting for a clearer GPS signal.");
const QString kNoPosition =
    QStringLiteral("Location unavailable. GPS has no fix and cell-tower positioning could not resolve this area.");

template <typename T>
QString outcome(const OrvoNativeAdapterResult<T>& result) {
  // Puts success and text into one string, so one comparison checks both. The value is not part of
  // it and needs its own check.
  return (result.succeeded() ? QStringLiteral("ok: ") : QStringLiteral("failed: ")) + result.message;
}

// The GPS reader's output at a time offset (seconds, fractions allowed) from the clock.
QString gpsOutput(const OrvoClock& clock, double hdop, double ageSeconds, const char* extra = "") {
  // The age is in seconds and the clock in microseconds: 10.9 becomes 10,900,000, rounded because
  // the product is floating point. A negative age gives a time ahead of the clock.
  const qint64 taken = clock.nowMicros() - static_cast<qint64>(std::llround(ageSeconds * 1e6));
  // The extra text goes in just before the closing brace, so it must begin with a comma unless it
  // is empty.
  return QStringLiteral(R"({"status":"ready","hdop":%1,"timestamp":"%2","latitude":21.3,"longitude":-157.8%3})")
      .arg(hdop)
      .arg(orvoIso8601Utc(taken))
      .arg(QString::fromLatin1(extra));
}

OrvoMissionProcessRunner answering(int exitCode, QString output, QStringList* programs = nullptr) {
  // A coroutine lambda reaches its captures through the lambda object, so the runner has to live
  // until its task has ended.
  return [exitCode, output, programs](QString program, QStringList arguments) -> QCoro::Task<OrvoMissionProcessOutput> {
    if (programs) programs->append(program + u'|' + arguments.join(u' '));
    co_return OrvoMissionProcessOutput{exitCode, output};
  };
}

TEST(MissionGpsTest, ReaderOutputBecomesAFixWithItsAccuracy) {
  OrvoFakeClock clock;
  struct Case {
    const char* name;
    int exitCode;
    QString output;
    QString expected;
    double accuracy = 0;
  };
  // HDOP 2 is accepted with 30 m and 2.01 is refused; 1 and 0.5 both give 25 m, so a better signal
  // does not lower the figure further. The time may be 10.9 s off in either direction, but not 11.
  // Without a usable ready status the reader's own message is shown if it is text. A missing or
  // null message gives the waiting text, and one of another type makes the output count as not
  // ready.
  const std::vector<Case> cases = {
      {"HDOP 2", 0, gpsOutput(clock, 2, 1), "ok: Ready", 30},
      {"HDOP 0.5", 0, gpsOutput(clock, 0.5, 1), "ok: Ready", 25},
      {"HDOP 1 as an integer", 0, gpsOutput(clock, 1, 0), "ok: Ready", 25},
      {"HDOP 2.01", 0, gpsOutput(clock, 2.01, 1), "failed: " + kClearer},
      {"10.9 s old", 0, gpsOutput(clock, 1, 10.9), "ok: Ready", 25},
      {"11 s old", 0, gpsOutput(clock, 1, 11), "failed: " + kClearer},
      {"10.9 s ahead", 0, gpsOutput(clock, 1, -10.9), "ok: Ready", 25},
      {"11 s ahead", 0, gpsOutput(clock, 1, -11), "failed: " + kClearer},
      {"no fix with a message", 1, R"({"status":"searching","message":"No satellites in view."})",
       "failed: No satellites in view."},
      {"no fix without a message", 0, R"({"status":"searching"})", "failed: Waiting for GPS."},
      {"a null message", 0, R"({"status":"off","message":null})", "failed: Waiting for GPS."},
      {"ready but exited 1", 1, gpsOutput(clock, 1, 0), "failed: Waiting for GPS."},
      {"a message that is not text", 1, R"({"status":"off","message":5})", "failed: " + kNotReady},
      {"nothing printed", 0, "", "failed: " + kNotReady},
      {"a list", 0, "[]", "failed: " + kNotReady},
      {"no status", 0, R"({"hdop":1})", "failed: " + kNotReady},
      {"ready without a position", 0,
       QStringLiteral(R"({"status":"ready","hdop":1,"timestamp":"%1"})").arg(orvoIso8601Utc(clock.nowMicros())),
       "failed: " + kNotReady},
      {"an unreadable time", 0, R"({"status":"ready","hdop":1,"timestamp":"now","latitude":1,"longitude":2})",
       "failed: " + kNotReady},
  };
  QStringList programs;
  for (const Case& c : cases) {
    // The fake clock stands still between building the output and reading it, so the ages in the
    // table are exact.
    const GpsResult result = orvo::test::waitFor(readMissionariesGps(answering(c.exitCode, c.output, &programs), &clock));
    EXPECT_EQ(outcome(result), c.expected) << c.name;
    if (result.succeeded()) {
      ASSERT_TRUE(result.value) << c.name;
      EXPECT_EQ(result.value->accuracyMeters, c.accuracy) << c.name;
      EXPECT_EQ(result.value->latitude, 21.3) << c.name;
      EXPECT_TRUE(result.value->observedAt) << c.name;
    }
  }
  // Nothing follows the bar: the reader is started without arguments.
  EXPECT_EQ(programs.first(), "/usr/local/libexec/orvo-gps-fix|");
}

TEST(MissionGpsTest, AReaderThatFailsOrHangsIsNotReady) {
  OrvoFakeClock clock;
  const OrvoMissionProcessRunner failing = [](QString, QStringList) -> QCoro::Task<OrvoMissionProcessOutput> {
    throw OrvoStateError(QStringLiteral("no such program"));
    // Not reached, but the co_return makes the lambda a coroutine. Without it the error would
    // leave the call itself instead of the awaited task.
    co_return OrvoMissionProcessOutput{};
  };
  EXPECT_EQ(outcome(orvo::test::waitFor(readMissionariesGps(failing, &clock))), "failed: " + kNotReady);

  auto never = std::make_shared<OrvoCompletion<OrvoMissionProcessOutput>>();
  const OrvoMissionProcessRunner hanging = [never](QString, QStringList) { return never->wait(); };
  std::optional<GpsResult> result;
  // Starts the read without blocking, so the test can move the clock while it is pending. The
  // lambda object is gone after this statement, so task and target are parameters, which the
  // coroutine keeps; captures would dangle.
  [](QCoro::Task<GpsResult> task, std::optional<GpsResult>* out) -> QCoro::Task<void> {
    out->emplace(co_await std::move(task));
  }(readMissionariesGps(hanging, &clock), &result);
  // One microsecond short of 15 seconds, with pending events processed, there must be no answer.
  // The next microsecond brings the timeout.
  clock.advance(15'000'000 - 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(result);
  clock.advance(1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return result.has_value(); }));
  EXPECT_EQ(outcome(*result), "failed: " + kNotReady);
  // A late answer, given while clock and result still exist, so that whatever still waits for it
  // can finish before they go.
  never->complete(OrvoMissionProcessOutput{0, gpsOutput(clock, 1, 0)});
}

// The default runner on real programs in a temporary folder.
TEST(MissionGpsTest, TheProcessRunnerRunsOnlyExecutableFiles) {
  QTemporaryDir folder;
  const QString script = folder.filePath(QStringLiteral("gps-fix"));
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\nprintf '{\"status\":\"searching\",\"message\":\"Cold start.\"}'\nexit 3\n");
  // Closing writes the script out, and Linux refuses to execute a file that is still open for
  // writing.
  file.close();
  EXPECT_THROW(orvo::test::waitFor(orvoRunMissionProcess(script, {})), OrvoError);  // not executable yet
  ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  const OrvoMissionProcessOutput output = orvo::test::waitFor(orvoRunMissionProcess(script, {}));
  // A failing exit code is a result and not an error. The reader may print its reason and exit
  // non-zero, and a throw would lose that text.
  EXPECT_EQ(output.exitCode, 3);
  EXPECT_EQ(output.standardOutput, R"({"status":"searching","message":"Cold start."})");
  // Folders usually have an execute permission too, so that bit alone is not enough to accept a
  // path.
  EXPECT_THROW(orvo::test::waitFor(orvoRunMissionProcess(folder.path(), {})), OrvoError);  // a folder

  // Through the reader, with the phone's program path mapped onto the script.
  const OrvoMissionProcessRunner mapped = [script](QString program, QStringList arguments) {
    EXPECT_EQ(program, "/usr/local/libexec/orvo-gps-fix");
    return orvoRunMissionProcess(script, std::move(arguments));
  };
  EXPECT_EQ(outcome(orvo::test::waitFor(readMissionariesGps(mapped))), "failed: Cold start.");
}

TEST(MissionHardwareTest, GpsFirstThenTheCellTower) {
  OrvoFakeClock clock;
  const OrvoLocationFix cellFix{40, -74, 900, clock.nowMicros(), OrvoLocationSource::cellTower};
  // Makes a source that counts its calls and gives a fixed answer. The captured answer is const
  // inside the lambda, so a local copy is returned.
  const auto gps = [](GpsResult answer, int* calls) {
    return [answer, calls]() -> QCoro::Task<GpsResult> {
      ++*calls;
      GpsResult copy = answer;
      co_return copy;
    };
  };
  const auto cell = [](OrvoLocationResult answer, int* calls) {
    return [answer, calls]() -> QCoro::Task<OrvoLocationResult> {
      ++*calls;
      OrvoLocationResult copy = answer;
      co_return copy;
    };
  };
  struct Case {
    const char* name;
    GpsResult gps;
    OrvoLocationResult cell;
    QString expected;
    int cellCalls;
  };
  const GpsResult timed = GpsResult::success(QStringLiteral("Ready"), OrvoNativeGpsFix{21.3, -157.8, 25, clock.nowMicros()});
  // A successful GPS answer without a time is not used, since nothing shows how old it is; the
  // cell tower is asked instead.
  const GpsResult untimed = GpsResult::success(QStringLiteral("Ready"), OrvoNativeGpsFix{21.3, -157.8, 25, std::nullopt});
  const std::vector<Case> cases = {
      {"a timed GPS fix", timed, OrvoLocationResults::ready(cellFix), "gps 21.3", 0},
      {"a GPS fix without time", untimed, OrvoLocationResults::ready(cellFix), "cell 40", 1},
      {"no GPS, a cell answer", GpsResult::failed(kClearer), OrvoLocationResults::ready(cellFix), "cell 40", 1},
      {"neither", GpsResult::failed(kNotReady), OrvoLocationResults::cellUnavailable(), kNoPosition, 1},
  };
  for (const Case& c : cases) {
    int gpsCalls = 0;
    int cellCalls = 0;
    const OrvoLocationResult result = orvo::test::waitFor(readOrvoLocationHardware(gps(c.gps, &gpsCalls), cell(c.cell, &cellCalls)));
    // Fix and message exclude each other: a result with a fix is shown by source and latitude, any
    // other by its message.
    QString shown = result.message.value_or(QString());
    if (result.fix) {
      shown = (result.fix->source == OrvoLocationSource::gps ? QStringLiteral("gps ") : QStringLiteral("cell ")) +
              QString::number(result.fix->latitude);
      EXPECT_FALSE(result.message) << c.name;
    }
    EXPECT_EQ(shown, c.expected) << c.name;
    EXPECT_EQ(gpsCalls, 1) << c.name;
    EXPECT_EQ(cellCalls, c.cellCalls) << c.name;
  }
}

// The service as the home makes it, on this machine: no GPS reader program, no cell script.
TEST(MissionHardwareTest, TheHomesServiceEndsInLocationUnavailableHere) {
  // With a real reader present the result would depend on the machine's signal, so the test is
  // skipped.
  if (QFileInfo(QStringLiteral("/usr/local/libexec/orvo-gps-fix")).isExecutable()) GTEST_SKIP() << "a GPS reader is installed";
  orvo::test::TempHome home;
  OrvoShellRegistry registry;
  orvoRegisterMaps(registry);
  ASSERT_TRUE(registry.home.makeLocationService);
  std::unique_ptr<OrvoLocationServicePort> service = registry.home.makeLocationService();
  // Grants access first, so that the answer below comes from the hardware and not from the
  // permission.
  service->setPermission(QStringLiteral("missionaries"));
  const OrvoLocationResult result = orvo::test::waitFor(service->read(QStringLiteral("missionaries")));
  EXPECT_EQ(result.status, OrvoLocationStatus::unavailable);
  EXPECT_EQ(result.message, kNoPosition);

  OrvoNativeBoostMissionInputAdapters adapters;
  ASSERT_TRUE(registry.nativePrograms.missionOperations);
  OrvoLocationServicePort* raw = service.get();
  // The getter hands out a plain pointer without ownership, so the service must outlive the
  // adapters' calls. That is why dispose comes after the last read.
  registry.nativePrograms.missionOperations(adapters, [raw] { return raw; }, {});
  ASSERT_TRUE(adapters.readGpsFix);
  EXPECT_EQ(outcome(orvo::test::waitFor(adapters.readGpsFix())), "failed: " + kNoPosition);
  service->dispose();
}

TEST(MissionServiceFixTest, OnlyGpsFixesReachTheMissions) {
  OrvoFakeClock clock;
  // Captured by reference below: assigning a new value changes what the next hardware read finds.
  OrvoLocationResult next;
  OrvoLocationService service([&next]() -> QCoro::Task<OrvoLocationResult> { co_return OrvoLocationResult(next); }, &clock);
  // Asked before access is granted, so the answer is about permission and not about a position.
  EXPECT_EQ(outcome(orvo::test::waitFor(readMissionariesGpsFromService(&service))),
            "failed: Location access is off for this app.");
  service.setPermission(QStringLiteral("missionaries"));
  next = OrvoLocationResults::ready(OrvoLocationFix{21.3, -157.8, 25, clock.nowMicros() - 1000, OrvoLocationSource::gps});
  const GpsResult gps = orvo::test::waitFor(readMissionariesGpsFromService(&service));
  EXPECT_EQ(outcome(gps), "ok: Ready");
  ASSERT_TRUE(gps.value);
  EXPECT_EQ(*gps.value, (OrvoNativeGpsFix{21.3, -157.8, 25, clock.nowMicros() - 1000}));
  // This fix is ready for the service but is not passed on, and the mission goes on waiting for
  // GPS.
  next = OrvoLocationResults::ready(OrvoLocationFix{21.3, -157.8, 900, clock.nowMicros(), OrvoLocationSource::cellTower});
  EXPECT_EQ(outcome(orvo::test::waitFor(readMissionariesGpsFromService(&service))), "failed: Waiting for GPS.");
  next = OrvoLocationResults::stale();
  EXPECT_EQ(outcome(orvo::test::waitFor(readMissionariesGpsFromService(&service))), "failed: GPS fix is stale.");
  EXPECT_EQ(outcome(orvo::test::waitFor(readMissionariesGpsFromService(nullptr))), "failed: Waiting for GPS.");
}

// The home ZIP code against the loopback postal lookup.
class MissionZipTest : public ::testing::Test {
 protected:
  // Three replies: a good one, one with a latitude past 90, and one with no places. The
  // coordinates are handed over as text.
  void SetUp() override {
    lookup.addZip(QStringLiteral("96813"), QStringLiteral("21.3129"), QStringLiteral("-157.8533"));
    lookup.addZip(QStringLiteral("99999"), QStringLiteral("91.0"), QStringLiteral("0"));
    lookup.addEmptyZip(QStringLiteral("00000"));
  }
  OrvoMissionAreaOptions options() const {
    OrvoMissionAreaOptions o;
    o.lookupBase = lookup.baseUrl();
    o.ssl = lookup.clientSslConfiguration();
    o.environment = home.environment();
    return o;
  }
  QString save(const QString& zip, std::optional<OrvoMissionAreaOptions> given = std::nullopt) {
    return outcome(orvo::test::waitFor(saveMissionariesZip(zip, given.value_or(options()))));
  }
  QString areaFile() const { return home.configHome() + QStringLiteral("/orvo/missionaries-area.json"); }
  QByteArray areaBytes() const {
    QFile file(areaFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
  }

  orvo::test::TempHome home;
  orvo::test::OrvoPostalLookupServer lookup;
};

TEST_F(MissionZipTest, OnlyFiveAsciiDigitsAreLookedUp) {
  // The line break at the end matters, since a pattern ending in $ can accept it. The Arabic
  // digits are digits in Unicode but not in ASCII.
  for (const QString& zip : {QStringLiteral("9681"), QStringLiteral("968131"), QStringLiteral("96a13"),
                             QStringLiteral(" 96813"), QStringLiteral("96813\n"), QString::fromUtf8("١٢٣٤٥"), QString()}) {
    EXPECT_EQ(save(zip), "failed: Enter a five-digit US ZIP code.") << zip.toStdString();
  }
  // The check has to come before the request, so nothing reached the server.
  EXPECT_TRUE(lookup.askedPaths().isEmpty());
}

TEST_F(MissionZipTest, ASavedZipGivesTheSearchOrigin) {
  // Without a saved file the ZIP is an empty text and no error, while the search origin fails with
  // a hint to set one.
  EXPECT_EQ(orvo::test::waitFor(loadMissionariesZip(options())), "");
  EXPECT_EQ(outcome(orvo::test::waitFor(readMissionariesSearchOrigin(options()))),
            "failed: Set your home ZIP code in Info to find destinations.");

  EXPECT_EQ(save(QStringLiteral("96813")), "ok: ZIP saved. Choose a mission to see your destination.");
  EXPECT_EQ(lookup.askedPaths(), QStringList({"/us/96813"}));
  // The lookup's coordinates were text and are stored as numbers; the origin reader refuses a
  // latitude stored as text.
  EXPECT_EQ(areaBytes(), R"({"zip":"96813","latitude":21.3129,"longitude":-157.8533})");
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(areaFile()).constData(), &info), 0);
  // The file holds the user's home area, so group and others get no access to it or to its folder.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(areaFile()).path()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_EQ(orvo::test::waitFor(loadMissionariesZip(options())), "96813");
  const GpsResult origin = orvo::test::waitFor(readMissionariesSearchOrigin(options()));
  EXPECT_EQ(outcome(origin), "ok: Ready");
  ASSERT_TRUE(origin.value);
  // The origin comes from a ZIP and not from a measurement, so it has no time and its accuracy is
  // 0. It serves for a search, but recordMissionariesArrival refuses a fix without a time.
  EXPECT_EQ(*origin.value, (OrvoNativeGpsFix{21.3129, -157.8533, 0, std::nullopt}));
}

TEST_F(MissionZipTest, LookupFailuresKeepTheSavedArea) {
  ASSERT_EQ(save(QStringLiteral("96813")), "ok: ZIP saved. Choose a mission to see your destination.");
  const QByteArray saved = areaBytes();
  const QString notFound = QStringLiteral("failed: ZIP code not found. Check it and try again.");
  const QString notSaved = QStringLiteral("failed: Could not save that ZIP. Check your connection and try again.");
  struct Case {
    const char* name;
    QString zip;
    std::optional<orvo::test::TestFault> fault;
    QString expected;
  };
  orvo::test::TestFault oversized;
  oversized.oversizedBytes = 64 * 1024 + 1;
  orvo::test::TestFault serverError;
  serverError.status = 503;
  orvo::test::TestFault notJson;
  notJson.rawBody = QByteArray("<html>");
  orvo::test::TestFault dropped;
  dropped.drop = true;
  // The cases with a fault use 96813, which works otherwise, so the fault alone makes them fail. A
  // 503 is reported like an unknown ZIP; a dropped connection or an unusable reply gets the other
  // text.
  const std::vector<Case> cases = {
      {"an unknown ZIP", "12345", std::nullopt, notFound},
      {"an empty places list", "00000", std::nullopt, notSaved},
      {"a latitude past 90", "99999", std::nullopt, notSaved},
      {"an oversized reply", "96813", oversized, notSaved},
      {"a reply that is not JSON", "96813", notJson, notSaved},
      {"a dropped connection", "96813", dropped, notSaved},
      {"a server error", "96813", serverError, notFound},
  };
  for (const Case& c : cases) {
    // Also clears the previous case's fault when this one has none.
    lookup.fault = c.fault;
    EXPECT_EQ(save(c.zip), c.expected) << c.name;
    EXPECT_EQ(areaBytes(), saved) << c.name;
  }
  lookup.fault.reset();

  // No lookup address in this build: nothing is sent.
  OrvoMissionAreaOptions unconfigured = options();
  unconfigured.lookupBase = QUrl();
  const int asked = lookup.askedPaths().size();
  EXPECT_EQ(save(QStringLiteral("96813"), unconfigured), notSaved);
  EXPECT_EQ(lookup.askedPaths().size(), asked);

  // Without an absolute home there is no area file to write or read.
  OrvoMissionAreaOptions homeless = options();
  // Both variables are set but unusable, one relative and one empty, so no folder can be derived
  // from them.
  homeless.environment = OrvoEnvironmentMap{{QStringLiteral("HOME"), QStringLiteral("relative")},
                                            {QStringLiteral("XDG_CONFIG_HOME"), QString()}};
  EXPECT_EQ(save(QStringLiteral("96813"), homeless), notSaved);
  EXPECT_EQ(orvo::test::waitFor(loadMissionariesZip(homeless)), "");
  EXPECT_EQ(areaBytes(), saved);
}

TEST_F(MissionZipTest, ABadAreaFileHasNoOrigin) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(areaFile()).path()));
  // The two readers judge the file separately. In the first case the ZIP is fine and still shown,
  // while the latitude is text instead of a number and gives no origin.
  const std::vector<std::pair<QByteArray, QString>> cases = {
      {R"({"zip":"96813","latitude":"21.3","longitude":-157.8})", "96813"},
      {R"({"zip":7,"latitude":91,"longitude":0})", ""},
      {R"(["96813"])", ""},
  };
  for (const auto& [bytes, zip] : cases) {
    QFile file(areaFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    EXPECT_EQ(orvo::test::waitFor(loadMissionariesZip(options())), zip) << bytes.toStdString();
    EXPECT_EQ(outcome(orvo::test::waitFor(readMissionariesSearchOrigin(options()))),
              "failed: Set your home ZIP code in Info to find destinations.")
        << bytes.toStdString();
  }
  // mkfifo fails if the path exists, so the file goes first. Opening the pipe could wait for a
  // writer without end, so the load has to turn it down by its type.
  QFile::remove(areaFile());
  ASSERT_EQ(::mkfifo(QFile::encodeName(areaFile()).constData(), 0600), 0);
  EXPECT_EQ(orvo::test::waitFor(loadMissionariesZip(options())), "");
}

// Places, arrival and reward through the account controller and the fake backend's functions.
class MissionFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.addAccount(QStringLiteral("ann@") + QLatin1String(FakeFirebaseBackend::kDomain), QStringLiteral("correct horse"));
    backend.serveMissions();
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("ann"), QStringLiteral("correct horse"))));
    // Looks up auth at the time of the call and holds only this, so it is valid as long as the
    // fixture lives.
    call = [this](QString name, Json data) { return auth->callAuthenticated(std::move(name), std::move(data)); };
  }
  FakeFirebaseBackend::MissionFunctions& missions() { return backend.missionFunctions(); }
  // A place due north of the fix by `meters` on the missions' sphere.
  OrvoNativeMissionPlace placeNorth(double meters) const {
    // Along a meridian the distance is radius times angle. The radius is 12,742,000 / 2 =
    // 6,371,000 m, so 100 m is 100 / 6,371,000 * 180 / pi, about 0.0009 degrees. It must match the
    // sphere in orvoMissionDistanceMeters, or the cases near the limit shift.
    const double degrees = meters / (12'742'000.0 / 2) * 180 / std::numbers::pi;
    return OrvoNativeMissionPlace{QStringLiteral("p1"), QStringLiteral("Aloha Tower"), QStringLiteral("1 Aloha Tower Dr"),
                                  fix.latitude + degrees, fix.longitude, std::nullopt};
  }
  OrvoNativeArrivalRequest arrival(double meters, double accuracy) const {
    // Works on a copy, so the accuracy of one request does not carry over to the next. The radius
    // starts at 120 m.
    OrvoNativeGpsFix at = fix;
    at.accuracyMeters = accuracy;
    return OrvoNativeArrivalRequest{at, placeNorth(meters), 120, QStringLiteral("m-1")};
  }

  // Stays first, because the backend is built from it and the controller is given its address; it
  // also outlives both.
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  OrvoCloudCall call;
  // The time is in microseconds and ends in 999, so a conversion to milliseconds shows whether it
  // cuts off or rounds.
  OrvoNativeGpsFix fix{21.3, -157.8, 10, 1767225600123999};
};

TEST_F(MissionFunctionsTest, PlacesKeepTheReplyOrderAndSkipBrokenEntries) {
  // b has no name, d has a latitude in text and one entry is no object, so these are skipped.
  // Lesser faults keep the entry: e loses its rating, and c and g get a fixed address text. f
  // shows that whole-number coordinates are fine.
  missions().places = Json::parse(R"([
      {"id":"a","name":"Aloha Tower","latitude":21.307,"longitude":-157.866,"address":"1 Aloha Tower Dr","rating":4},
      {"id":"b","latitude":21.3,"longitude":-157.8},
      {"id":"c","name":"Iolani Palace","latitude":21.306,"longitude":-157.859,"address":""},
      "not an object",
      {"id":"d","name":"Chinatown","latitude":"21.31","longitude":-157.86},
      {"id":"e","name":"Ala Moana","latitude":21.29,"longitude":-157.85,"rating":"five"},
      {"id":"f","name":"Kakaako","latitude":21,"longitude":-157},
      {"id":"g","name":"Ward","latitude":21.29,"longitude":-157.85,"address":7}])");
  const OrvoNativeMissionPlacesRequest request{fix, QStringLiteral("museum"), std::nullopt, 5, 8000};
  const auto result = orvo::test::waitFor(findMissionariesPlacesFromCallable(request, call));
  EXPECT_EQ(outcome(result), "ok: Choose your destination.");
  ASSERT_TRUE(result.value);
  QStringList ids;
  for (const OrvoNativeMissionPlace& place : *result.value) ids.append(place.id);
  EXPECT_EQ(ids, QStringList({"a", "c", "e", "f", "g"}));  // no limit of 5 applied here
  EXPECT_EQ(result.value->at(0).rating, 4.0);
  EXPECT_EQ(result.value->at(1).address, QStringLiteral("Street address not listed — use the map pin"));
  EXPECT_EQ(result.value->at(2).rating, std::nullopt);
  EXPECT_EQ(result.value->at(3).latitude, 21.0);
  EXPECT_EQ(result.value->at(4).address, QStringLiteral("Street address not listed — use the map pin"));
  // The limit goes to the backend as maxResults, and a missing search query is sent as null and
  // not left out.
  EXPECT_EQ(backend.callsOf("searchOrvoPlaces").last().data.dump(),
            R"({"latitude":21.3,"longitude":-157.8,"radiusMeters":8000.0,"placeType":"museum","searchQuery":null,"maxResults":5})");

  // An empty list is a success with its own text, unlike a reply without a usable list.
  missions().places = Json::array();
  const OrvoNativeMissionPlacesRequest query{fix, QStringLiteral("park"), QStringLiteral("dog park"), 3, 500};
  EXPECT_EQ(outcome(orvo::test::waitFor(findMissionariesPlacesFromCallable(query, call))),
            "ok: No matching places nearby. Try another area.");
  EXPECT_EQ(backend.callsOf("searchOrvoPlaces").last().data["searchQuery"], "dog park");

  const QString failed = QStringLiteral("failed: Nearby places could not load. Check your connection and try again.");
  // A list instead of an object, places that are no list, and an error from the function all end
  // in the same message.
  for (FunctionReply reply : {FunctionReply::result(Json::array()), FunctionReply::result({{"places", "none"}}),
                              FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("boom"))}) {
    missions().scripted["searchOrvoPlaces"].append(reply);
    EXPECT_EQ(outcome(orvo::test::waitFor(findMissionariesPlacesFromCallable(request, call))), failed);
  }
}

TEST_F(MissionFunctionsTest, ArrivalAddsTheAccuracyToTheDistance) {
  EXPECT_NEAR(orvoMissionDistanceMeters(fix.latitude, fix.longitude, *placeNorth(100).latitude, fix.longitude), 100, 1e-6);
  struct Case {
    const char* name;
    OrvoNativeArrivalRequest request;
    QString expected;
    // True is arrived, false is too far or too uncertain, and no value means that the request
    // could not be judged.
    std::optional<bool> arrived;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Two faults, no longitude and a NaN accuracy. The message is about the destination, so the
  // place is checked before the fix.
  OrvoNativeArrivalRequest noLongitude = arrival(0, nan);
  noLongitude.place.longitude.reset();
  OrvoNativeArrivalRequest nanRadius = arrival(10, 5);
  nanRadius.radiusMeters = nan;
  OrvoNativeArrivalRequest infiniteFix = arrival(10, 5);
  infiniteFix.fix.latitude = std::numeric_limits<double>::infinity();
  // Distance plus accuracy is compared with 120 m: 99.999 + 20 = 119.999 passes, 100 + 21 = 121
  // does not. At distance 0 an accuracy of 121 fails as well. NaN and infinity are refused as
  // invalid and not reported as too far.
  const std::vector<Case> cases = {
      {"99.999 m with 20 m", arrival(99.999, 20), "ok: Ready", true},
      {"100 m with 21 m", arrival(100, 21), "ok: Ready", false},
      {"500 m", arrival(500, 5), "ok: Ready", false},
      {"accuracy alone past the radius", arrival(0, 121), "ok: Ready", false},
      {"a place without longitude", noLongitude, "failed: Choose a destination with a map location.", std::nullopt},
      {"a negative accuracy", arrival(10, -1), "failed: Waiting for a valid GPS fix.", std::nullopt},
      {"a NaN radius", nanRadius, "failed: Waiting for a valid GPS fix.", std::nullopt},
      {"an infinite latitude", infiniteFix, "failed: Waiting for a valid GPS fix.", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto verified = orvo::test::waitFor(verifyMissionariesArrival(c.request));
    EXPECT_EQ(outcome(verified), c.expected) << c.name;
    EXPECT_EQ(verified.value, c.arrived) << c.name;
    const auto recorded = orvo::test::waitFor(recordMissionariesArrival(c.request, call));
    // Also true when there is no value. In these cases recording must answer just as verifying
    // did, without a call to the backend. The accepted case depends on the backend's reply and is
    // checked in the next test.
    if (c.arrived != true) {
      EXPECT_EQ(outcome(recorded), c.expected) << c.name;
      EXPECT_EQ(recorded.value, c.arrived) << c.name;
    }
  }
  // Only the one verified arrival went to the backend.
  EXPECT_EQ(backend.callsOf("observeOrvoMissionArrival").size(), 1);
}

TEST_F(MissionFunctionsTest, TheRewardIsPaidOnlyAfterAnAcceptedArrival) {
  // The backend has its own position for p1; the arrival request carries only the place's id.
  missions().positions.insert(QStringLiteral("p1"), {*placeNorth(50).latitude, fix.longitude});
  const OrvoNativeRewardRequest reward{QStringLiteral("m-1"), QStringLiteral("p1")};
  EXPECT_EQ(outcome(orvo::test::waitFor(completeMissionariesMission(reward, call))), "failed: Your reward could not be confirmed yet.");

  // The time of the fix is sent with the arrival, so a fix without one is refused before the other
  // steps.
  OrvoNativeArrivalRequest untimed = arrival(50, 10);
  untimed.fix.observedAt.reset();
  EXPECT_EQ(outcome(orvo::test::waitFor(recordMissionariesArrival(untimed, call))), "failed: Waiting for a fresh GPS reading.");

  const auto recorded = orvo::test::waitFor(recordMissionariesArrival(arrival(50, 10), call));
  EXPECT_EQ(outcome(recorded), "ok: Ready");
  EXPECT_EQ(recorded.value, true);
  const Json sent = backend.callsOf("observeOrvoMissionArrival").last().data;
  // 1767225600123999 microseconds become 1767225600123 milliseconds, cut off and not rounded up,
  // which would make the reading later than it was.
  EXPECT_EQ(sent.dump(), R"({"missionId":"m-1","placeId":"p1","fix":{"latitude":21.3,"longitude":-157.8,)"
                         R"("accuracyMeters":10.0,"observedAt":1767225600123}})");

  EXPECT_EQ(outcome(orvo::test::waitFor(completeMissionariesMission(reward, call))), "ok: Mission complete. Your Rings are in your account.");
  EXPECT_EQ(backend.callsOf("completeOrvoMission").last().data.dump(), R"({"missionId":"m-1","placeId":"p1","confirmed":true})");
  // Asking again is a success with another text, so a repeated request does not look like a
  // failure to the user.
  EXPECT_EQ(outcome(orvo::test::waitFor(completeMissionariesMission(reward, call))), "ok: This mission reward is already in your account.");

  // The backend may still refuse what the device accepted.
  missions().positions.insert(QStringLiteral("p1"), {0, 0});
  // The call succeeds and the value carries the refusal, so a caller has to look at both.
  const auto refused = orvo::test::waitFor(recordMissionariesArrival(arrival(50, 10), call));
  EXPECT_EQ(outcome(refused), "ok: Ready");
  EXPECT_EQ(refused.value, false);
  // Only a boolean true counts as an arrival. A reply of another shape and the text "true" give
  // false and not an error.
  for (FunctionReply reply : {FunctionReply::result(Json("yes")), FunctionReply::result({{"arrived", "true"}})}) {
    missions().scripted["observeOrvoMissionArrival"].append(reply);
    EXPECT_EQ(orvo::test::waitFor(recordMissionariesArrival(arrival(50, 10), call)).value, false);
  }

  // The two texts differ: after a failed recording the visit is not saved yet, while a failed
  // reward says that it is and asks only to collect again.
  backend.networkDown = true;
  EXPECT_EQ(outcome(orvo::test::waitFor(recordMissionariesArrival(arrival(50, 10), call))),
            "failed: Could not save your visit yet. Check your connection and try again.");
  EXPECT_EQ(outcome(orvo::test::waitFor(completeMissionariesMission(reward, call))),
            "failed: Your visit is saved. Try collecting your Rings again when connected.");
}

}  // namespace
