// Velmor Maps' saved places and saved directions: the records, the map-point rule, their JSON
// files and the store that reads and writes them. A file is only ever replaced whole, and a list
// whose file could not be read at the last load is never written, so unreadable data survives.
#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"

struct OrvoMapCoordinate {
  double latitude = 0;
  double longitude = 0;

  // Finite, |latitude| <= 85.0511 (the map's edge) and |longitude| <= 180.
  bool isValid() const;
  // "latitude, longitude" with white space around either part; none for anything else.
  static std::optional<OrvoMapCoordinate> tryParse(QStringView text);
  bool operator==(const OrvoMapCoordinate& other) const {
    return latitude == other.latitude && longitude == other.longitude;
  }
};
size_t qHash(const OrvoMapCoordinate& coordinate, size_t seed = 0) noexcept;

struct OrvoMapPlace {
  QString name;
  QString address;  // may be empty
  OrvoMapCoordinate coordinate;

  // Throws OrvoFormatError ("Invalid saved place", "Invalid coordinate").
  static OrvoMapPlace fromJson(const nlohmann::ordered_json& object);
  nlohmann::ordered_json toJson() const;
  bool operator==(const OrvoMapPlace&) const = default;
};
size_t qHash(const OrvoMapPlace& place, size_t seed = 0) noexcept;

struct OrvoNavigationStep {
  QString instruction;
  double distanceMeters = 0;
  bool operator==(const OrvoNavigationStep&) const = default;
};

struct OrvoNavigationRoute {
  double distanceMeters = 0;
  double durationSeconds = 0;
  QList<OrvoMapCoordinate> path;
  QList<OrvoNavigationStep> steps;
  bool operator==(const OrvoNavigationRoute&) const = default;
};

struct OrvoSavedDirections {
  QString id;
  QString name;
  OrvoMapPlace origin;
  OrvoMapPlace destination;
  OrvoNavigationRoute route;

  // Throws OrvoFormatError ("Invalid saved directions", "Invalid saved route", "Invalid route
  // point", "Invalid route step", or a place's reason).
  static OrvoSavedDirections fromJson(const nlohmann::ordered_json& object);
  nlohmann::ordered_json toJson() const;
  bool operator==(const OrvoSavedDirections&) const = default;
};

struct OrvoMapsStoreResult {
  bool ok = false;
  std::optional<QString> message;  // none when ok
  QList<OrvoMapPlace> places;      // empty when not ok
};

struct OrvoSavedDirectionsResult {
  bool ok = false;
  std::optional<QString> message;
  QList<OrvoSavedDirections> directions;
};

class OrvoMapsStore {
 public:
  static constexpr qint64 kPlacesFileCap = 1024 * 1024;
  static constexpr qint64 kDirectionsFileCap = 64 * 1024 * 1024;

  // root: the folder of both files; none (no usable home) reads and writes nothing.
  explicit OrvoMapsStore(std::optional<QString> root, int maxPlaces = 100, int maxDirections = 50,
                         bool placesWritable = true, bool directionsWritable = true);

  // XDG_DATA_HOME, else HOME + "/.local/share", followed by "/orvo/velmor-maps"; empty and
  // relative values do not count, and without either there is no root.
  static std::optional<QString> defaultRoot(const OrvoEnvironmentMap& environment);
  static std::optional<QString> defaultRoot();  // of the process environment

  const std::optional<QString>& root() const { return root_; }
  bool placesWritable() const { return flags_->placesWritable; }
  bool directionsWritable() const { return flags_->directionsWritable; }

  QCoro::Task<OrvoMapsStoreResult> load();
  QCoro::Task<OrvoSavedDirectionsResult> loadDirections();
  // Replaces the whole list; the last place given for a coordinate wins and moves to the end.
  QCoro::Task<OrvoMapsStoreResult> save(QList<OrvoMapPlace> places);
  QCoro::Task<OrvoSavedDirectionsResult> saveDirections(QList<OrvoSavedDirections> directions);

 private:
  std::optional<QString> root_;
  int maxPlaces_;
  int maxDirections_;
  // Shared with running loads, which set them when they end.
  struct Flags {
    bool placesWritable = true;
    bool directionsWritable = true;
  };
  std::shared_ptr<Flags> flags_;
};
