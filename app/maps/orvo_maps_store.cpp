/*
 * Reads and writes two JSON lists, places.json and directions.json, under one root folder. A load
 * runs loadFile on a worker, where each entry passes through its type's fromJson, and the outcome
 * sets the writable flag that the matching save tests first. A save checks its list, encodes it
 * and hands the bytes to writeWhole, so the old file stays until the finished one is renamed over
 * it. A save that fails gives the caller a result with a sentence to show, not an exception.
 */
#include "app/maps/orvo_maps_store.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <cerrno>
#include <cmath>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

using Json = nlohmann::ordered_json;

namespace {

// These limits count UTF-16 code units, as QString::size does, so a character outside the basic
// plane uses two of them. Texts are measured before trimming: a name of 99 letters with a space on
// either side is 101 units and is refused.
constexpr qsizetype kMaxNameUnits = 100;
constexpr qsizetype kMaxAddressUnits = 200;
constexpr qsizetype kMaxIdUnits = 128;
constexpr qsizetype kMaxInstructionUnits = 500;
// Two points are the least that can form a line; the step list has no lower limit, so a route
// without steps is accepted.
constexpr qsizetype kMinPathPoints = 2;
constexpr qsizetype kMaxPathPoints = 10000;
constexpr qsizetype kMaxSteps = 1000;

const char kPlacesUnreadable[] = "Saved places could not be read. Existing data is preserved.";
const char kDirectionsUnreadable[] = "Saved directions could not be read. Existing data is preserved.";
const char kPlacesLocked[] = "Saved places are locked because existing data could not be read.";
const char kPlacesInvalid[] = "Saved places are invalid.";
const char kPlacesNotUpdated[] = "Saved places could not be updated.";
const char kDirectionsLocked[] = "Saved directions are locked because existing data could not be read.";
const char kDirectionsInvalid[] = "Saved directions are invalid.";
const char kDirectionsNotUpdated[] = "Saved directions could not be updated.";

QString sentence(const char* text) { return QString::fromUtf8(text); }

// Callers test an optional or a pointer, call this, and then dereference it; that holds only
// because it never returns.
[[noreturn]] void fail(const char* reason) { throw OrvoFormatError(QString::fromLatin1(reason)); }

// Gives a pointer into the object rather than a copy, so it is valid only while that object lives
// unchanged. Null stands for an absent key; a key that holds JSON null gives a pointer, which is
// why the address is tested for both.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A JSON string that is not blank and at most maxUnits long before trimming.
std::optional<QString> boundedText(const Json* value, qsizetype maxUnits) {
  if (!value || !value->is_string()) return std::nullopt;
  const QString text = orvoJsonToQString(value->get<std::string>());
  if (text.size() > maxUnits || orvoIsBlank(text)) return std::nullopt;
  return text;
}

std::optional<double> numberOf(const Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// For distances and durations: zero passes, while a negative or non-finite value is treated like a
// missing one.
std::optional<double> measure(const Json* value) {
  const std::optional<double> number = numberOf(value);
  if (!number || !std::isfinite(*number) || *number < 0) return std::nullopt;
  return number;
}

// Applies to a place in memory the bounds that OrvoMapPlace::fromJson applies to one from a file,
// so that a saved list can be loaded again. An empty address passes, a blank name does not.
bool placeBreaksRules(const OrvoMapPlace& place) {
  return orvoIsBlank(place.name) || place.name.size() > kMaxNameUnits || place.address.size() > kMaxAddressUnits ||
         !place.coordinate.isValid();
}

Json pointJson(const OrvoMapCoordinate& point) {
  Json object = Json::object();
  object["latitude"] = point.latitude;
  object["longitude"] = point.longitude;
  return object;
}

// Everything the store's operations still need when the store object is gone.
struct WriteTarget {
  QString root;
  QString file;
  // Not owned: both saves pass a string literal, which outlives the background task.
  const char* secureFailure;
};

// The write protocol: folder, pending file written and flushed, owner-only, renamed over the file.
void writeWhole(const WriteTarget& target, const QByteArray& bytes) {
  orvoEnsurePrivateDirectory(target.root);
  // The pending file sits beside its target because a rename is atomic only within one file
  // system.
  const QString pendingPath = target.file + QStringLiteral(".pending");
  // A pending file a failed save left behind is overwritten, as the next save promises.
  ::unlink(QFile::encodeName(pendingPath).constData());
  OrvoPendingFile pending(pendingPath, OrvoFileMode::Private);
  pending.write(bytes);
  // Permissions are set before the rename, so the new file does not appear under its final name
  // with wider access.
  if (!pending.setPermissions(0600)) throw OrvoIoError(QString::fromLatin1(target.secureFailure), errno);
  pending.replace(target.file);
}

// A missing file is kept apart from a failed read: the first is a valid empty list and leaves
// saving open, the second must lock it.
enum class LoadOutcome { ok, missing, failed };

template <typename T>
struct Loaded {
  LoadOutcome outcome = LoadOutcome::failed;
  QList<T> items;
};

// Accepts the file whole or not at all: one bad entry among fifty makes T::fromJson throw, and the
// other forty-nine are dropped with it. Giving a shortened list would let the next save erase the
// entries left out.
template <typename T>
Loaded<T> loadFile(const QString& file, qint64 cap, int maxItems, const char* shapeReason) {
  Loaded<T> loaded;
  const OrvoFileRead read = orvoReadFile(file, cap);
  if (read.status == OrvoFileRead::Status::Missing) {
    loaded.outcome = LoadOutcome::missing;
    return loaded;
  }
  if (!read.ok()) return loaded;
  try {
    const Json value = orvoJsonParse(read.bytes, QString::fromLatin1(shapeReason));
    // A negative maxItems is raised to 0 before the cast, which would otherwise turn -1 into a
    // huge limit; only an empty array passes then. Exactly maxItems entries are allowed.
    if (!value.is_array() || value.size() > static_cast<size_t>(std::max(maxItems, 0))) fail(shapeReason);
    for (const Json& entry : value) loaded.items.append(T::fromJson(entry));
    loaded.outcome = LoadOutcome::ok;
  } catch (const OrvoError& error) {
    orvoLog("Maps", QStringLiteral("saved list refused: ") + error.typeName());
    loaded.items.clear();
  }
  return loaded;
}

}  // namespace

// Coordinates.

bool OrvoMapCoordinate::isValid() const {
  return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 85.0511 &&
         std::abs(longitude) <= 180;
}

std::optional<OrvoMapCoordinate> OrvoMapCoordinate::tryParse(QStringView text) {
  static const QRegularExpression decimal(QStringLiteral("\\A[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?\\z"));
  const QList<QStringView> parts = text.split(u',');
  // "40.7, -74" splits into two parts and gives 40.7 and -74; a decimal comma, as in "40,7, -74",
  // makes three parts and is refused.
  if (parts.size() != 2) return std::nullopt;
  double numbers[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const QString part = orvoTrim(parts[i]);
    if (!decimal.match(part).hasMatch()) return std::nullopt;
    numbers[i] = part.toDouble();  // digits that overflow become infinity, refused below
  }
  const OrvoMapCoordinate coordinate{numbers[0], numbers[1]};
  if (!coordinate.isValid()) return std::nullopt;
  return coordinate;
}

size_t qHash(const OrvoMapCoordinate& coordinate, size_t seed) noexcept {
  // -0.0 equals 0.0, so both must hash alike.
  const double latitude = coordinate.latitude == 0 ? 0.0 : coordinate.latitude;
  const double longitude = coordinate.longitude == 0 ? 0.0 : coordinate.longitude;
  return qHashMulti(seed, latitude, longitude);
}

// Goes through the coordinate's qHash, so places that are equal but differ in the sign of a zero
// also hash alike, as operator== needs.
size_t qHash(const OrvoMapPlace& place, size_t seed) noexcept {
  return qHashMulti(seed, place.name, place.address, place.coordinate);
}

// Places.

OrvoMapPlace OrvoMapPlace::fromJson(const Json& object) {
  if (!object.is_object()) fail("Invalid saved place");
  const std::optional<QString> name = boundedText(member(object, "name"), kMaxNameUnits);
  const std::optional<double> latitude = numberOf(member(object, "latitude"));
  const std::optional<double> longitude = numberOf(member(object, "longitude"));
  const Json* address = member(object, "address");
  QString addressText;
  // An absent and a null address both become an empty text, which toJson leaves out again; any
  // other type that is not a string refuses the place.
  if (address && !address->is_null()) {
    if (!address->is_string()) fail("Invalid saved place");
    addressText = orvoJsonToQString(address->get<std::string>());
    if (addressText.size() > kMaxAddressUnits) fail("Invalid saved place");
  }
  if (!name || !latitude || !longitude) fail("Invalid saved place");
  const OrvoMapCoordinate coordinate{*latitude, *longitude};
  if (!coordinate.isValid()) fail("Invalid coordinate");
  return OrvoMapPlace{orvoTrim(*name), orvoTrim(addressText), coordinate};
}

// What this writes, fromJson reads back as an equal place, provided the texts are already trimmed
// and within bounds. The ordered JSON type keeps insertion order, so the keys appear in the file
// in the order set here.
Json OrvoMapPlace::toJson() const {
  Json object = Json::object();
  object["name"] = orvoJsonText(name);
  if (!address.isEmpty()) object["address"] = orvoJsonText(address);
  object["latitude"] = coordinate.latitude;
  object["longitude"] = coordinate.longitude;
  return object;
}

// Saved directions.

OrvoSavedDirections OrvoSavedDirections::fromJson(const Json& object) {
  if (!object.is_object()) fail("Invalid saved directions");
  const std::optional<QString> id = boundedText(member(object, "id"), kMaxIdUnits);
  const std::optional<QString> name = boundedText(member(object, "name"), kMaxNameUnits);
  const Json* origin = member(object, "origin");
  const Json* destination = member(object, "destination");
  const Json* route = member(object, "route");
  // The null tests stand before each dereference, and the route must be known to be an object
  // before its own keys are looked up.
  if (!id || !name || !origin || !origin->is_object() || !destination || !destination->is_object() || !route ||
      !route->is_object()) {
    fail("Invalid saved directions");
  }
  const std::optional<double> distance = measure(member(*route, "distanceMeters"));
  const std::optional<double> duration = measure(member(*route, "durationSeconds"));
  const Json* path = member(*route, "path");
  const Json* steps = member(*route, "steps");
  if (!distance || !duration || !path || !path->is_array() || path->size() < kMinPathPoints ||
      path->size() > kMaxPathPoints || !steps || !steps->is_array() || steps->size() > kMaxSteps) {
    fail("Invalid saved route");
  }
  OrvoSavedDirections directions;
  directions.route.distanceMeters = *distance;
  directions.route.durationSeconds = *duration;
  directions.route.path.reserve(static_cast<qsizetype>(path->size()));
  for (const Json& entry : *path) {
    if (!entry.is_object()) fail("Invalid route point");
    const std::optional<double> latitude = numberOf(member(entry, "latitude"));
    const std::optional<double> longitude = numberOf(member(entry, "longitude"));
    if (!latitude || !longitude) fail("Invalid route point");
    const OrvoMapCoordinate point{*latitude, *longitude};
    if (!point.isValid()) fail("Invalid route point");
    directions.route.path.append(point);
  }
  for (const Json& entry : *steps) {
    if (!entry.is_object()) fail("Invalid route step");
    const std::optional<QString> instruction = boundedText(member(entry, "instruction"), kMaxInstructionUnits);
    const std::optional<double> stepDistance = measure(member(entry, "distanceMeters"));
    if (!instruction || !stepDistance) fail("Invalid route step");
    directions.route.steps.append(OrvoNavigationStep{orvoTrim(*instruction), *stepDistance});
  }
  directions.id = orvoTrim(*id);
  directions.name = orvoTrim(*name);
  directions.origin = OrvoMapPlace::fromJson(*origin);
  directions.destination = OrvoMapPlace::fromJson(*destination);
  return directions;
}

// Checks nothing itself; saveDirections passes the result through fromJson, which does.
Json OrvoSavedDirections::toJson() const {
  Json path = Json::array();
  for (const OrvoMapCoordinate& point : route.path) path.push_back(pointJson(point));
  Json steps = Json::array();
  for (const OrvoNavigationStep& step : route.steps) {
    Json entry = Json::object();
    entry["instruction"] = orvoJsonText(step.instruction);
    entry["distanceMeters"] = step.distanceMeters;
    steps.push_back(std::move(entry));
  }
  Json routeObject = Json::object();
  routeObject["distanceMeters"] = route.distanceMeters;
  routeObject["durationSeconds"] = route.durationSeconds;
  routeObject["path"] = std::move(path);
  routeObject["steps"] = std::move(steps);
  Json object = Json::object();
  object["id"] = orvoJsonText(id);
  object["name"] = orvoJsonText(name);
  object["origin"] = origin.toJson();
  object["destination"] = destination.toJson();
  object["route"] = std::move(routeObject);
  return object;
}

// The store.

OrvoMapsStore::OrvoMapsStore(std::optional<QString> root, int maxPlaces, int maxDirections, bool placesWritable,
                             bool directionsWritable)
    : root_(std::move(root)),
      maxPlaces_(maxPlaces),
      maxDirections_(maxDirections),
      flags_(std::make_shared<Flags>(Flags{placesWritable, directionsWritable})) {}

// None is passed on when there is no data folder, and a store built with it answers every load and
// save with a failure.
std::optional<QString> OrvoMapsStore::defaultRoot(const OrvoEnvironmentMap& environment) {
  const std::optional<QString> data = OrvoFolders(orvoDesktopEnvironment(environment)).orvoData();
  if (!data) return std::nullopt;
  return *data + QStringLiteral("/velmor-maps");
}

std::optional<QString> OrvoMapsStore::defaultRoot() { return defaultRoot(orvoProcessEnvironment()); }

// Copies the flags pointer, the path and the limit out of the store before suspending and touches
// no member afterwards, so the store may be destroyed while the load runs. A missing file succeeds
// with an empty list.
QCoro::Task<OrvoMapsStoreResult> OrvoMapsStore::load() {
  const std::shared_ptr<Flags> flags = flags_;
  if (!root_) {
    // Cleared here too, so a save after this load answers with the locked sentence.
    flags->placesWritable = false;
    co_return OrvoMapsStoreResult{false, sentence(kPlacesUnreadable), {}};
  }
  const QString file = *root_ + QStringLiteral("/places.json");
  const int maxPlaces = maxPlaces_;
  QCoro::Task<Loaded<OrvoMapPlace>> reading = orvoInBackground(
      [file, maxPlaces] { return loadFile<OrvoMapPlace>(file, kPlacesFileCap, maxPlaces, "Invalid favorites"); });
  const Loaded<OrvoMapPlace> loaded = co_await std::move(reading);
  // Set by each finished read, so a later load that succeeds, or that finds the file gone, opens
  // saving again.
  flags->placesWritable = loaded.outcome != LoadOutcome::failed;
  if (loaded.outcome == LoadOutcome::failed) co_return OrvoMapsStoreResult{false, sentence(kPlacesUnreadable), {}};
  co_return OrvoMapsStoreResult{true, std::nullopt, loaded.items};
}

// Takes the same steps as load over its own file, cap and flag: unreadable directions do not lock
// the places, nor the reverse.
QCoro::Task<OrvoSavedDirectionsResult> OrvoMapsStore::loadDirections() {
  const std::shared_ptr<Flags> flags = flags_;
  if (!root_) {
    flags->directionsWritable = false;
    co_return OrvoSavedDirectionsResult{false, sentence(kDirectionsUnreadable), {}};
  }
  const QString file = *root_ + QStringLiteral("/directions.json");
  const int maxDirections = maxDirections_;
  QCoro::Task<Loaded<OrvoSavedDirections>> reading = orvoInBackground([file, maxDirections] {
    return loadFile<OrvoSavedDirections>(file, kDirectionsFileCap, maxDirections, "Invalid saved directions");
  });
  const Loaded<OrvoSavedDirections> loaded = co_await std::move(reading);
  flags->directionsWritable = loaded.outcome != LoadOutcome::failed;
  if (loaded.outcome == LoadOutcome::failed) {
    co_return OrvoSavedDirectionsResult{false, sentence(kDirectionsUnreadable), {}};
  }
  co_return OrvoSavedDirectionsResult{true, std::nullopt, loaded.items};
}

// Tests the lock, the count, each place and then the root. The count is taken before duplicates
// are merged, so with a limit of 100 a list of 101 is refused even if two of them share a
// coordinate.
QCoro::Task<OrvoMapsStoreResult> OrvoMapsStore::save(QList<OrvoMapPlace> places) {
  if (!flags_->placesWritable) co_return OrvoMapsStoreResult{false, sentence(kPlacesLocked), {}};
  if (places.size() > maxPlaces_) co_return OrvoMapsStoreResult{false, sentence(kPlacesInvalid), {}};
  QList<OrvoMapPlace> kept;
  for (const OrvoMapPlace& place : std::as_const(places)) {
    if (placeBreaksRules(place)) co_return OrvoMapsStoreResult{false, sentence(kPlacesInvalid), {}};
    // For Home at (1, 1), Work at (2, 2) and Cafe at (1, 1), Home is removed when Cafe arrives and
    // the list ends as Work, Cafe.
    kept.removeIf([&place](const OrvoMapPlace& earlier) { return earlier.coordinate == place.coordinate; });
    kept.append(OrvoMapPlace{orvoTrim(place.name), orvoTrim(place.address), place.coordinate});
  }
  if (!root_) co_return OrvoMapsStoreResult{false, sentence(kPlacesNotUpdated), {}};
  const WriteTarget target{*root_, *root_ + QStringLiteral("/places.json"), "Could not secure saved places"};
  try {
    // The worker gets its own copies of the target and the list, so it depends on neither the
    // store nor the caller.
    QCoro::Task<void> writing = orvoInBackground([target, kept] {
      Json list = Json::array();
      for (const OrvoMapPlace& place : kept) list.push_back(place.toJson());
      const QByteArray bytes = orvoJsonEncodeBytes(list);
      // Never write what the next load would refuse.
      if (bytes.size() > kPlacesFileCap) throw OrvoFormatError(QStringLiteral("Saved places are too large."));
      writeWhole(target, bytes);
    });
    co_await std::move(writing);
  } catch (...) {
    orvoLog("Maps", QStringLiteral("places not written: ") + orvoFailureTypeName(std::current_exception()));
    co_return OrvoMapsStoreResult{false, sentence(kPlacesNotUpdated), {}};
  }
  // The caller gets the merged and trimmed list that was written, not the one it passed in.
  co_return OrvoMapsStoreResult{true, std::nullopt, kept};
}

// Entries are checked on the worker, not up front as in save, so one that breaks a rule gives the
// "could not be updated" sentence; only a list over the limit gives the "invalid" one. Entries
// that share an id are all kept.
QCoro::Task<OrvoSavedDirectionsResult> OrvoMapsStore::saveDirections(QList<OrvoSavedDirections> directions) {
  if (!flags_->directionsWritable) co_return OrvoSavedDirectionsResult{false, sentence(kDirectionsLocked), {}};
  if (directions.size() > maxDirections_) co_return OrvoSavedDirectionsResult{false, sentence(kDirectionsInvalid), {}};
  if (!root_) co_return OrvoSavedDirectionsResult{false, sentence(kDirectionsNotUpdated), {}};
  const WriteTarget target{*root_, *root_ + QStringLiteral("/directions.json"), "Could not secure saved directions"};
  QList<OrvoSavedDirections> normalised;
  try {
    QCoro::Task<QList<OrvoSavedDirections>> writing = orvoInBackground([target, directions] {
      QList<OrvoSavedDirections> read;
      Json list = Json::array();
      for (const OrvoSavedDirections& entry : directions) {
        // Through the reading rules: trims every text and checks every bound.
        read.append(OrvoSavedDirections::fromJson(entry.toJson()));
        // Encoding the checked copy makes the file and the returned list agree.
        list.push_back(read.last().toJson());
      }
      const QByteArray bytes = orvoJsonEncodeBytes(list);
      // This is the cap loadDirections reads with, so the file's size cannot make the next load
      // refuse it and lock the list.
      if (bytes.size() > kDirectionsFileCap) throw OrvoFormatError(QStringLiteral("Saved directions are too large."));
      writeWhole(target, bytes);
      return read;
    });
    normalised = co_await std::move(writing);
  } catch (...) {
    orvoLog("Maps", QStringLiteral("directions not written: ") + orvoFailureTypeName(std::current_exception()));
    co_return OrvoSavedDirectionsResult{false, sentence(kDirectionsNotUpdated), {}};
  }
  co_return OrvoSavedDirectionsResult{true, std::nullopt, normalised};
}
