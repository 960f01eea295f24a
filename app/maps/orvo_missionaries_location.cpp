/*
 * Supplies the operations behind a mission: where the user is, where to search from, which places
 * are near, and whether a visit and its reward are confirmed. Position comes from an external GPS
 * program or, failing that, from a cell reader. The home ZIP is looked up when it is saved and
 * kept with its coordinates in an area file, which the search origin reads. Arrival is checked
 * here first and only then reported through the cloud call, which also confirms the reward.
 * Failures of these reads and calls become results with a sentence for the user, while the process
 * runner throws.
 */
#include "app/maps/orvo_missionaries_location.h"

#include <QtCore/QFileInfo>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_process.h"
#include "app/device/orvo_location_service.h"
#include "orvo_build_config.h"

using Json = nlohmann::ordered_json;

namespace {

using GpsResult = OrvoNativeAdapterResult<OrvoNativeGpsFix>;

constexpr qint64 kGpsWaitMicros = 15'000'000;
constexpr qint64 kOutputCap = 64 * 1024;
constexpr qint64 kAreaFileCap = 64 * 1024;
// Twice the mean radius of 6,371,000 m, so the distance formula needs no separate factor of 2.
constexpr double kEarthDiameterMeters = 12'742'000;

const char kNotReady[] = "GPS is not ready. Please try again.";
const char kWaitingForGps[] = "Waiting for GPS.";
const char kNoPosition[] = "Location unavailable. GPS has no fix and cell-tower positioning could not resolve this area.";
const char kZipRefused[] = "Enter a five-digit US ZIP code.";
const char kZipNotFound[] = "ZIP code not found. Check it and try again.";
const char kZipNotSaved[] = "Could not save that ZIP. Check your connection and try again.";
const char kNoHomeZip[] = "Set your home ZIP code in Info to find destinations.";
const char kPlacesFailed[] = "Nearby places could not load. Check your connection and try again.";

QString text(const char* sentence) { return QString::fromUtf8(sentence); }

void logFailure(const char* what, const std::exception_ptr& failure) {
  orvoLog("Missions", QString::fromLatin1(what) + QStringLiteral(" failed: ") + orvoFailureTypeName(failure));
}

// A missing key and a value of another type give the same answer, none; a number written as text
// is not converted.
std::optional<double> numberAt(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::optional<QString> textAt(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return orvoJsonToQString(found->get<std::string>());
}

// Wider than OrvoMapCoordinate::isValid, which stops at 85.0511 degrees of latitude: here the
// poles pass too.
bool inRange(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90 && std::abs(longitude) <= 180;
}

// The ruling's [0-9], not any script's decimal digits.
bool isZip(const QString& zip) {
  if (zip.size() != 5) return false;
  for (const QChar c : zip) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// The answer of the GPS reader's output; throws OrvoFormatError for output it cannot use.
GpsResult gpsAnswer(const OrvoMissionProcessOutput& run, qint64 now) {
  const QString bad = text(kNotReady);
  const Json answer = orvoJsonParseObject(run.standardOutput.toUtf8(), bad);
  const std::optional<QString> status = textAt(answer, "status");
  if (!status) throw OrvoFormatError(bad, QStringLiteral("status"));
  if (run.exitCode == 0 && *status == QStringLiteral("ready")) {
    const std::optional<double> hdop = numberAt(answer, "hdop");
    const std::optional<QString> stamp = textAt(answer, "timestamp");
    const std::optional<qint64> parsed = stamp ? orvoParseIso8601(*stamp) : std::nullopt;
    if (!hdop || !parsed) throw OrvoFormatError(bad, QStringLiteral("hdop"));
    const qint64 taken = parsed.value_or(0);
    // Whole seconds, cut toward zero: 10.9 s passes, 11 s does not.
    const qint64 seconds = (now - taken) / 1'000'000;
    // An hdop of exactly 2 passes, and so does a stamp up to ten whole seconds ahead of this
    // clock. Coordinates are read only after this test, so a weak fix without them asks the user
    // to wait instead of throwing.
    if (*hdop > 2 || seconds < -10 || seconds > 10) return GpsResult::failed(QStringLiteral("Waiting for a clearer GPS signal."));
    const std::optional<double> latitude = numberAt(answer, "latitude");
    const std::optional<double> longitude = numberAt(answer, "longitude");
    if (!latitude || !longitude) throw OrvoFormatError(bad, QStringLiteral("latitude"));
    // An hdop of 1 gives 15, raised to 25 m, and 2 gives 30 m; with the limit above, the result is
    // at most 30 m.
    const double accuracy = std::max(15 * *hdop, 25.0);
    return GpsResult::success(QStringLiteral("Ready"), OrvoNativeGpsFix{*latitude, *longitude, accuracy, taken});
  }
  const auto message = answer.find("message");
  if (message == answer.end() || message->is_null()) return GpsResult::failed(text(kWaitingForGps));
  if (!message->is_string()) throw OrvoFormatError(bad, QStringLiteral("message"));
  return GpsResult::failed(orvoJsonToQString(message->get<std::string>()));
}

// Made on first use and kept until the process ends, so reads that bring no reader of their own
// share this one.
OrvoCellLocationReader& processCellReader() {
  static OrvoCellLocationReader reader;
  return reader;
}

OrvoEnvironmentMap environmentOf(const OrvoMissionAreaOptions& options) {
  return options.environment ? orvoDesktopEnvironment(*options.environment) : OrvoPlatform::environment();
}

// The area file's object, or none when it is missing or unusable.
std::optional<Json> readAreaFile(const OrvoMissionAreaOptions& options) {
  const std::optional<QString> path = orvoMissionAreaFile(environmentOf(options));
  if (!path) return std::nullopt;
  const OrvoFileRead read = orvoReadFile(*path, kAreaFileCap);
  if (!read.ok()) return std::nullopt;
  try {
    return orvoJsonParseObject(read.bytes, text(kNoHomeZip));
  } catch (const OrvoError&) {
    return std::nullopt;
  }
}

// Rounds toward minus infinity, where plain division would cut toward zero: 1999 gives 1, -1 gives
// -1 rather than 0, and -1001 gives -(2000 / 1000) = -2.
qint64 millisRoundedDown(qint64 micros) { return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000); }

}  // namespace

// Hands back the exit code whatever it is and leaves its meaning to gpsAnswer. It throws when the
// program is not an absolute path to an executable file, or when the run ends in any way but an
// exit.
QCoro::Task<OrvoMissionProcessOutput> orvoRunMissionProcess(QString program, QStringList arguments) {
  const QFileInfo info(program);
  if (!info.isAbsolute() || !info.isFile() || !info.isExecutable()) {
    throw OrvoStateError(QStringLiteral("The program is not installed."));
  }
  OrvoProcessSpec spec;
  spec.program = std::move(program);
  spec.arguments = std::move(arguments);
  spec.timeoutMs = kGpsWaitMicros / 1000;
  spec.killGraceMs = 1000;
  spec.outputCap = kOutputCap;
  QCoro::Task<OrvoProcessResult> running = orvoRunProcess(std::move(spec));
  const OrvoProcessResult run = co_await std::move(running);
  if (run.outcome != OrvoProcessResult::Outcome::Exited) throw OrvoStateError(QStringLiteral("The program did not finish."));
  co_return OrvoMissionProcessOutput{run.exitCode, QString::fromUtf8(run.standardOutput)};
}

// An empty runner stands for orvoRunMissionProcess and a null clock for the system one. A given
// clock is still used after the task has suspended, so it must outlive the task.
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>> readMissionariesGps(OrvoMissionProcessRunner processRunner,
                                                                           OrvoClock* clock) {
  OrvoClock& time = clock ? *clock : OrvoClock::system();
  const OrvoMissionProcessRunner runner = processRunner ? std::move(processRunner) : OrvoMissionProcessRunner(orvoRunMissionProcess);
  try {
    // The run is shared so that it can be awaited twice: once against the time limit and once for
    // its output.
    const OrvoCompletion<OrvoMissionProcessOutput> run =
        orvoShareTask(runner(QString::fromLatin1(kOrvoGpsReaderProgram), QStringList()));
    QCoro::Task<bool> within = orvoWithin(time, kGpsWaitMicros, run);
    if (!co_await std::move(within)) co_return GpsResult::failed(text(kNotReady));
    auto waiting = run.wait();
    const OrvoMissionProcessOutput output = co_await std::move(waiting);
    // The time is read after the run has ended, so the wait for the program counts toward the
    // fix's age.
    co_return gpsAnswer(output, time.nowMicros());
  } catch (...) {
    logFailure("GPS read", std::current_exception());
  }
  co_return GpsResult::failed(text(kNotReady));
}

// Tries GPS first and starts the cell read only when no usable fix came of it. Each source has its
// own try block, so a GPS read that throws still leads on to the cell read. The sources' own
// messages are dropped: if both fail, the caller gets one general sentence.
QCoro::Task<OrvoLocationResult> readOrvoLocationHardware(OrvoMissionGpsReader gpsReader, OrvoMissionCellReader cellReader) {
  try {
    QCoro::Task<GpsResult> reading = gpsReader ? gpsReader() : readMissionariesGps();
    const GpsResult gps = co_await std::move(reading);
    if (gps.succeeded() && gps.value && gps.value->observedAt) {
      co_return OrvoLocationResults::ready(OrvoLocationFix{gps.value->latitude, gps.value->longitude,
                                                           gps.value->accuracyMeters, *gps.value->observedAt,
                                                           OrvoLocationSource::gps});
    }
  } catch (...) {
    logFailure("GPS read", std::current_exception());
  }
  try {
    QCoro::Task<OrvoLocationResult> reading = cellReader ? cellReader() : processCellReader().read();
    const OrvoLocationResult cell = co_await std::move(reading);
    if (cell.status == OrvoLocationStatus::ready) co_return cell;
  } catch (...) {
    logFailure("Cell-tower read", std::current_exception());
  }
  co_return OrvoLocationResult{OrvoLocationStatus::unavailable, text(kNoPosition), std::nullopt};
}

// Asks the service for the position instead of starting the GPS program itself. The pointer is not
// owned and must stay valid until the read has ended.
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>> readMissionariesGpsFromService(OrvoLocationServicePort* service) {
  if (!service) co_return GpsResult::failed(text(kWaitingForGps));
  OrvoLocationResult result;
  try {
    QCoro::Task<OrvoLocationResult> reading = service->read(QStringLiteral("missionaries"));
    result = co_await std::move(reading);
  } catch (...) {
    logFailure("Location read", std::current_exception());
    co_return GpsResult::failed(text(kWaitingForGps));
  }
  // A position from another source, such as a cell tower, can be ready too, but it does not count
  // as GPS for a mission and comes back as a failure, with the service's message if there is one.
  if (result.status == OrvoLocationStatus::ready && result.fix && result.fix->source == OrvoLocationSource::gps) {
    const OrvoLocationFix& fix = *result.fix;
    co_return GpsResult::success(QStringLiteral("Ready"),
                                 OrvoNativeGpsFix{fix.latitude, fix.longitude, fix.accuracyMeters, fix.timestampMicros});
  }
  co_return GpsResult::failed(result.message.value_or(text(kWaitingForGps)));
}

std::optional<QString> orvoMissionAreaFile(const OrvoEnvironmentMap& environment) {
  const std::optional<QString> folder = OrvoFolders(environment).orvoConfig();
  if (!folder) return std::nullopt;
  return *folder + QStringLiteral("/missionaries-area.json");
}

// Looks the ZIP up and stores it together with its coordinates, so later searches need no lookup.
// The area file is written last, after the reply has passed its checks, so a failure before that
// leaves the earlier ZIP in force.
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeNoValue>> saveMissionariesZip(QString zip, OrvoMissionAreaOptions options) {
  using R = OrvoNativeAdapterResult<OrvoNativeNoValue>;
  // Only five ASCII digits get past this, so the ZIP can go into the URL path without escaping.
  if (!isZip(zip)) co_return R::failed(text(kZipRefused));
  QUrl base = options.lookupBase.value_or(QUrl(QString::fromUtf8(orvo::build::kPostalLookupBaseUrl)));
  const std::optional<QString> path = orvoMissionAreaFile(environmentOf(options));
  // The file path is tested before the request, so no lookup is made when there is no folder to
  // keep its result.
  if (base.isEmpty() || !base.isValid() || !path) co_return R::failed(text(kZipNotSaved));
  // With a base path of "/v1/" and ZIP 02134 the path becomes "/v1" and then "/v1/us/02134"; a
  // bare "/" leads to "/us/02134".
  QString basePath = base.path();
  while (basePath.endsWith(u'/')) basePath.chop(1);
  base.setPath(basePath + QStringLiteral("/us/") + zip);
  OrvoHttpResponse response;
  try {
    OrvoNetworkOptions networkOptions;
    networkOptions.ssl = options.ssl;
    networkOptions.allowLoopbackHttp = options.allowLoopbackHttp;
    const auto network = std::make_unique<OrvoNetwork>(networkOptions);
    OrvoRequestLimits limits;
    limits.timeoutMs = 12000;
    limits.maxBodyBytes = kOutputCap;
    QCoro::Task<OrvoHttpResponse> getting = network->get(base, limits);
    response = co_await std::move(getting);
  } catch (const OrvoNetworkError& error) {
    // A status error means the server did answer, so the ZIP is reported as not found; other
    // network errors point the user to the connection.
    if (error.kind() == OrvoNetworkError::Kind::HttpStatus) co_return R::failed(text(kZipNotFound));
    logFailure("Postal lookup", std::current_exception());
    co_return R::failed(text(kZipNotSaved));
  } catch (...) {
    logFailure("Postal lookup", std::current_exception());
    co_return R::failed(text(kZipNotSaved));
  }
  if (response.status != 200) co_return R::failed(text(kZipNotFound));
  try {
    const Json reply = orvoJsonParseObject(response.body, text(kZipNotSaved));
    const auto places = reply.find("places");
    if (places == reply.end() || !places->is_array() || places->empty() || !places->front().is_object()) {
      throw OrvoFormatError(text(kZipNotSaved), QStringLiteral("places"));
    }
    const std::optional<QString> latitudeText = textAt(places->front(), "latitude");
    const std::optional<QString> longitudeText = textAt(places->front(), "longitude");
    bool latitudeOk = false;
    bool longitudeOk = false;
    // The reply carries its coordinates as text. A missing text leaves its flag false, so the 0
    // used in its place is never stored; text that parses but lies out of range is refused as
    // well.
    const double latitude = latitudeText ? latitudeText->toDouble(&latitudeOk) : 0;
    const double longitude = longitudeText ? longitudeText->toDouble(&longitudeOk) : 0;
    if (!latitudeOk || !longitudeOk || !inRange(latitude, longitude)) {
      throw OrvoFormatError(text(kZipNotSaved), QStringLiteral("latitude"));
    }
    orvoEnsurePrivateDirectory(QFileInfo(*path).path());
    Json area = Json::object();
    // Kept as text, so 02134 does not lose its leading zero.
    area["zip"] = orvoJsonText(zip);
    area["latitude"] = latitude;
    area["longitude"] = longitude;
    QCoro::Task<void> writing = orvoAtomicWriteChained(*path, orvoJsonEncodeBytes(area));
    co_await std::move(writing);
  } catch (...) {
    logFailure("ZIP save", std::current_exception());
    co_return R::failed(text(kZipNotSaved));
  }
  co_return R::success(QStringLiteral("ZIP saved. Choose a mission to see your destination."), OrvoNativeNoValue{});
}

// An empty text means there is no ZIP to show: no folder, no usable file, or no text under its
// key.
QCoro::Task<QString> loadMissionariesZip(OrvoMissionAreaOptions options) {
  const std::optional<Json> area = readAreaFile(options);
  if (!area) co_return QString();
  co_return textAt(*area, "zip").value_or(QString());
}

// Gives the home area in the form of a GPS fix, but with accuracy 0 and no time of observation.
// recordMissionariesArrival refuses a fix without that time, so a home area cannot be reported as
// a visit.
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeGpsFix>> readMissionariesSearchOrigin(OrvoMissionAreaOptions options) {
  const std::optional<Json> area = readAreaFile(options);
  if (area) {
    const std::optional<double> latitude = numberAt(*area, "latitude");
    const std::optional<double> longitude = numberAt(*area, "longitude");
    if (latitude && longitude && inRange(*latitude, *longitude)) {
      co_return GpsResult::success(QStringLiteral("Ready"), OrvoNativeGpsFix{*latitude, *longitude, 0, std::nullopt});
    }
  }
  co_return GpsResult::failed(text(kNoHomeZip));
}

QCoro::Task<OrvoNativeAdapterResult<QList<OrvoNativeMissionPlace>>> findMissionariesPlacesFromCallable(
    OrvoNativeMissionPlacesRequest request, OrvoCloudCall call) {
  using R = OrvoNativeAdapterResult<QList<OrvoNativeMissionPlace>>;
  Json reply;
  try {
    Json data = Json::object();
    data["latitude"] = request.origin.latitude;
    data["longitude"] = request.origin.longitude;
    data["radiusMeters"] = request.radiusMeters;
    data["placeType"] = orvoJsonText(request.placeType);
    data["searchQuery"] = request.searchQuery ? orvoJsonText(*request.searchQuery) : Json(nullptr);
    data["maxResults"] = request.maxResults;
    // Thrown inside the try, so a missing cloud call takes the same way out as a failed one.
    if (!call) throw OrvoStateError(text(kPlacesFailed));
    QCoro::Task<Json> calling = call(QStringLiteral("searchOrvoPlaces"), std::move(data));
    reply = co_await std::move(calling);
  } catch (...) {
    logFailure("Places search", std::current_exception());
    co_return R::failed(text(kPlacesFailed));
  }
  const auto entries = reply.is_object() ? reply.find("places") : reply.end();
  if (!reply.is_object() || entries == reply.end() || !entries->is_array()) co_return R::failed(text(kPlacesFailed));
  QList<OrvoNativeMissionPlace> places;
  // An incomplete entry is skipped rather than failing the search: of three entries with one
  // lacking its latitude, two are returned, in the reply's order. The address and the rating may
  // be missing.
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    const std::optional<QString> id = textAt(entry, "id");
    const std::optional<QString> name = textAt(entry, "name");
    const std::optional<double> latitude = numberAt(entry, "latitude");
    const std::optional<double> longitude = numberAt(entry, "longitude");
    if (!id || !name || !latitude || !longitude) continue;
    const QString address = textAt(entry, "address").value_or(QString());
    places.append(OrvoNativeMissionPlace{
        *id, *name, address.isEmpty() ? QStringLiteral("Street address not listed — use the map pin") : address,
        latitude, longitude, numberAt(entry, "rating")});
  }
  // Finding nothing is still a success; only the sentence differs.
  const QString message = places.isEmpty() ? QStringLiteral("No matching places nearby. Try another area.")
                                           : QStringLiteral("Choose your destination.");
  co_return R::success(message, places);
}

// The haversine formula on a sphere. One degree of latitude gives a half-angle sine of 0.00872654,
// whose arc sine 0.00872665 times 12,742,000 is about 111,195 m. Crossing the 180th meridian needs
// no special case: from 179 to -179 the half angle is -179 degrees, and its squared sine equals
// that of 1 degree.
double orvoMissionDistanceMeters(double fromLatitude, double fromLongitude, double toLatitude, double toLongitude) {
  constexpr double radians = std::numbers::pi / 180;
  const double phiFrom = fromLatitude * radians;
  const double phiTo = toLatitude * radians;
  const double halfPhi = std::sin((phiTo - phiFrom) / 2);
  const double halfLambda = std::sin((toLongitude - fromLongitude) * radians / 2);
  // Rounding can push the sum just past 1, where the arc sine would give NaN; the clamp prevents
  // that.
  const double a = std::clamp(halfPhi * halfPhi + std::cos(phiFrom) * std::cos(phiTo) * halfLambda * halfLambda, 0.0, 1.0);
  return kEarthDiameterMeters * std::asin(std::sqrt(a));
}

// Keeps two negative answers apart: a failed result means the question could not be settled, while
// success with false means the user is not there yet.
QCoro::Task<OrvoNativeAdapterResult<bool>> verifyMissionariesArrival(OrvoNativeArrivalRequest request) {
  using R = OrvoNativeAdapterResult<bool>;
  const OrvoNativeMissionPlace& place = request.place;
  if (!place.latitude || !place.longitude) co_return R::failed(QStringLiteral("Choose a destination with a map location."));
  const OrvoNativeGpsFix& fix = request.fix;
  // A NaN would make the final comparison false and look like a plain "not arrived", so it is
  // refused with a reason first.
  for (const double value : {fix.latitude, fix.longitude, fix.accuracyMeters, request.radiusMeters, *place.latitude,
                             *place.longitude}) {
    if (!std::isfinite(value)) co_return R::failed(QStringLiteral("Waiting for a valid GPS fix."));
  }
  if (fix.accuracyMeters < 0) co_return R::failed(QStringLiteral("Waiting for a valid GPS fix."));
  // With a radius of 100 m, a fix 60 m away at 25 m accuracy makes 85 and arrives; one 80 m away
  // makes 105 and does not.
  const double distance = orvoMissionDistanceMeters(fix.latitude, fix.longitude, *place.latitude, *place.longitude);
  // The accuracy counts against the user: a fix that may lie outside the circle never arrives.
  co_return R::success(QStringLiteral("Ready"), distance + fix.accuracyMeters <= request.radiusMeters);
}

// Returns the local check's answer unchanged unless it is true, so the cloud is called only for a
// fix inside the circle. The reply has the last word: a visit that passes here can still end as
// false.
QCoro::Task<OrvoNativeAdapterResult<bool>> recordMissionariesArrival(OrvoNativeArrivalRequest request, OrvoCloudCall call) {
  using R = OrvoNativeAdapterResult<bool>;
  QCoro::Task<R> verifying = verifyMissionariesArrival(request);
  const R verified = co_await std::move(verifying);
  if (!verified.succeeded() || verified.value != true) co_return verified;
  if (!request.fix.observedAt) co_return R::failed(QStringLiteral("Waiting for a fresh GPS reading."));
  Json reply;
  try {
    Json fix = Json::object();
    fix["latitude"] = request.fix.latitude;
    fix["longitude"] = request.fix.longitude;
    fix["accuracyMeters"] = request.fix.accuracyMeters;
    // Microseconds become milliseconds, rounded down so that the reported time is never later than
    // the fix.
    fix["observedAt"] = millisRoundedDown(*request.fix.observedAt);
    Json data = Json::object();
    data["missionId"] = orvoJsonText(request.missionId);
    data["placeId"] = orvoJsonText(request.place.id);
    data["fix"] = std::move(fix);
    if (!call) throw OrvoStateError(QStringLiteral("Not connected."));
    QCoro::Task<Json> calling = call(QStringLiteral("observeOrvoMissionArrival"), std::move(data));
    reply = co_await std::move(calling);
  } catch (...) {
    logFailure("Arrival report", std::current_exception());
    co_return R::failed(QStringLiteral("Could not save your visit yet. Check your connection and try again."));
  }
  // Each test guards the next: operator[] would add a missing key, and get<bool> throws for
  // another type. Anything but a plain true counts as not arrived.
  const bool arrived = reply.is_object() && reply.contains("arrived") && reply["arrived"].is_boolean() &&
                       reply["arrived"].get<bool>();
  co_return R::success(QStringLiteral("Ready"), arrived);
}

// Both award states are successes, so asking again after a lost reply can still end well. Arrival
// is not checked again here; the request only names the mission and the place.
QCoro::Task<OrvoNativeAdapterResult<OrvoNativeNoValue>> completeMissionariesMission(OrvoNativeRewardRequest request,
                                                                                    OrvoCloudCall call) {
  using R = OrvoNativeAdapterResult<OrvoNativeNoValue>;
  Json reply;
  try {
    Json data = Json::object();
    data["missionId"] = orvoJsonText(request.missionId);
    data["placeId"] = orvoJsonText(request.placeId);
    data["confirmed"] = true;
    if (!call) throw OrvoStateError(QStringLiteral("Not connected."));
    QCoro::Task<Json> calling = call(QStringLiteral("completeOrvoMission"), std::move(data));
    reply = co_await std::move(calling);
  } catch (...) {
    logFailure("Mission reward", std::current_exception());
    co_return R::failed(QStringLiteral("Your visit is saved. Try collecting your Rings again when connected."));
  }
  // A reply that is no object, or has no status text, leaves this empty; an empty optional equals
  // neither state, so the last line answers with a failure.
  const std::optional<QString> status = reply.is_object() ? textAt(reply, "status") : std::nullopt;
  if (status == QStringLiteral("already_awarded")) {
    co_return R::success(QStringLiteral("This mission reward is already in your account."), OrvoNativeNoValue{});
  }
  if (status == QStringLiteral("awarded")) {
    co_return R::success(QStringLiteral("Mission complete. Your Rings are in your account."), OrvoNativeNoValue{});
  }
  co_return R::failed(QStringLiteral("Your reward could not be confirmed yet."));
}
