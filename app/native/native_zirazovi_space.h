// Zirazovi's room address space: a 3 GB memory cut into 4 KB rooms, addressed as sector, wing,
// hallway, door and room. Pure integer arithmetic over three values; nothing is stored.
//
// A hallway has two numberings that must stay apart: `hallway` in a coordinate counts within its
// wing (1 to 64), while the hallway number within the space (`hallwayNumber()`, 1 to
// `mappedHallways`) is what `doorsForHallway`, the hallway page and its route use.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

enum class OrvoZirazoviSpace { ramMatrix, mansion };

// "ramMatrix" / "mansion": also the route segment of the space's map.
QString orvoZirazoviSpaceName(OrvoZirazoviSpace space);
// "RAM Matrix" / "Mansion".
QString orvoZirazoviSpaceTitle(OrvoZirazoviSpace space);
// "Citadel" / "My Mansion" (shown upper-cased).
QString orvoZirazoviSpaceEyebrow(OrvoZirazoviSpace space);

enum class OrvoDoorSide { left, right };

struct OrvoZirazoviCoordinate {
  qint64 sector = 1;
  qint64 wing = 1;
  qint64 hallway = 1;  // within its wing
  qint64 door = 1;
  qint64 room = 1;  // room index + 1

  // "S1-W1-H1-D1-R1"
  QString roomKey() const;
  // "Sector 1 / Wing 1 / Hallway 1 / Door 1 / Room 1"
  QString label() const;
  // The hallway number within the space: (sector − 1) × 4,096 + (wing − 1) × 64 + hallway.
  qint64 hallwayNumber() const;

  bool operator==(const OrvoZirazoviCoordinate&) const = default;
};

struct OrvoZirazoviDoor {
  int number = 1;  // 1 to 21 within its hallway
  OrvoDoorSide side = OrvoDoorSide::left;
  OrvoZirazoviCoordinate coordinate;
  double position = 0;  // 0 to 1 along the hallway

  bool operator==(const OrvoZirazoviDoor&) const = default;
};

class OrvoZirazoviMatrix {
 public:
  static constexpr qint64 kTotalRooms = 786432;  // 3 × 2^30 bytes / 4,096 bytes
  static constexpr int kDoorsPerHallway = 21;
  static constexpr int kLeftDoors = 10;
  static constexpr int kHallwaysPerWing = 64;
  static constexpr int kWingsPerSector = 64;
  static constexpr qint64 kRoomsPerWing = kDoorsPerHallway * kHallwaysPerWing;      // 1,344
  static constexpr qint64 kRoomsPerSector = kRoomsPerWing * kWingsPerSector;       // 86,016
  static constexpr qint64 kHallwaysPerSector = kHallwaysPerWing * kWingsPerSector;  // 4,096
  static constexpr qint64 kHeldBackRooms = 189;
  static constexpr double kHallwaySeconds = 13.2;

  OrvoZirazoviMatrix(QString deviceLabel, int modelGigabytes, OrvoZirazoviSpace space);

  const QString& deviceLabel() const { return deviceLabel_; }
  int modelGigabytes() const { return modelGigabytes_; }
  OrvoZirazoviSpace space() const { return space_; }

  static qint64 totalRooms() { return kTotalRooms; }
  static qint64 mansionReserveRooms();
  static qint64 discardedRooms();
  static qint64 ramMatrixRooms();
  qint64 mappedRooms() const;
  qint64 mappedHallways() const;
  qint64 mappedWings() const;
  qint64 mappedSectors() const;

  // The room of a 0-based index in this space; out-of-range indices are clamped.
  OrvoZirazoviCoordinate coordinateForRoomIndex(qint64 index) const;
  // Door 1 of a hallway given within its wing; an address beyond the space gives its last room.
  OrvoZirazoviCoordinate coordinateForAddress(qint64 sector, qint64 wing, qint64 hallway) const;
  static OrvoDoorSide sideForDoor(qint64 door);
  // The doors of one hallway numbered within the space (clamped to 1 … mappedHallways); the last
  // hallway of a space may be short.
  QList<OrvoZirazoviDoor> doorsForHallway(qint64 hallwayNumber) const;

 private:
  QString deviceLabel_;
  int modelGigabytes_;
  OrvoZirazoviSpace space_;
};

// The short form of a count: "999", "1.0K", "37.4K", "1000.0K" (a unit is never promoted), "1.0M", "1.0B".
QString orvoZirazoviCompact(qint64 count);

// A prepared Vozozu Zuruz path: a local record of a file label routed to a RAM Matrix room.
struct OrvoZirazoviHelixRecord {
  QString id;  // "local-<hash>-<answers>-<location>"
  QString fileLabel;
  OrvoZirazoviCoordinate coordinate;
  bool answersAndPassword = false;
  bool locationGate = false;
  bool localOnly = true;

  bool operator==(const OrvoZirazoviHelixRecord&) const = default;
};

// The room a label leads to: h = 17, then h = (h × 31 + unit) mod 2^31 over its UTF-16 units,
// index = h mod mappedRooms.
OrvoZirazoviCoordinate orvoZirazoviLocalCoordinate(const OrvoZirazoviMatrix& matrix, const QString& label);
// The record id of a trimmed label and its gates. The label's hash is FNV-1a 64 of its
// UTF-8 bytes in decimal, wide enough that two labels practically never share a record.
QString orvoZirazoviRecordId(const QString& trimmedLabel, bool answersAndPassword, bool locationGate);
