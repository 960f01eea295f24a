/*
 * Converts a flat room index into a walkable address and lists the doors of a hallway, all by
 * integer division over fixed sizes. The static room counts split the total between the two
 * spaces, and the hallway, wing and sector counts are rounded up from them. Address, door and
 * label lookups all end in coordinateForRoomIndex, so that method alone decides how an index
 * becomes a coordinate. The last functions shorten counts and derive repeatable rooms and ids from
 * file labels.
 */
#include "app/native/native_zirazovi_space.h"

#include <algorithm>
#include <array>

namespace {

using M = OrvoZirazoviMatrix;

// Calibrated door points, in seconds from the hallway's start: left doors 1–10, right doors 11–21.
constexpr std::array<double, 10> kLeftPoints{1.57, 3.69, 4.96, 6.3, 7.48, 8.49, 9.46, 10.56, 11.66, 13.06};
// Index 0 is door 11. The last point equals kHallwaySeconds, which puts door 21 at position 1.0; a
// larger point would break the 0 to 1 range.
constexpr std::array<double, 11> kRightPoints{1.55, 3.52, 5.04, 6.24, 7.07, 8.19, 9.33, 10.11, 10.84, 11.91, 13.2};

// Rounds up for a non-negative a and a positive b: 786 rooms over 21 doors give 806 / 21 = 38.
qint64 ceilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

}  // namespace

QString orvoZirazoviSpaceName(OrvoZirazoviSpace space) {
  return space == OrvoZirazoviSpace::mansion ? QStringLiteral("mansion") : QStringLiteral("ramMatrix");
}

QString orvoZirazoviSpaceTitle(OrvoZirazoviSpace space) {
  return space == OrvoZirazoviSpace::mansion ? QStringLiteral("Mansion") : QStringLiteral("RAM Matrix");
}

QString orvoZirazoviSpaceEyebrow(OrvoZirazoviSpace space) {
  return space == OrvoZirazoviSpace::mansion ? QStringLiteral("My Mansion") : QStringLiteral("Citadel");
}

QString OrvoZirazoviCoordinate::roomKey() const {
  return QStringLiteral("S%1-W%2-H%3-D%4-R%5").arg(sector).arg(wing).arg(hallway).arg(door).arg(room);
}

QString OrvoZirazoviCoordinate::label() const {
  return QStringLiteral("Sector %1 / Wing %2 / Hallway %3 / Door %4 / Room %5")
      .arg(sector)
      .arg(wing)
      .arg(hallway)
      .arg(door)
      .arg(room);
}

// Undoes the split of coordinateForRoomIndex: sector 1, wing 2, hallway 1 gives 0 + 64 + 1 = 65.
qint64 OrvoZirazoviCoordinate::hallwayNumber() const {
  return (sector - 1) * M::kHallwaysPerSector + (wing - 1) * M::kHallwaysPerWing + hallway;
}

OrvoZirazoviMatrix::OrvoZirazoviMatrix(QString deviceLabel, int modelGigabytes, OrvoZirazoviSpace space)
    : deviceLabel_(std::move(deviceLabel)), modelGigabytes_(modelGigabytes), space_(space) {}

qint64 OrvoZirazoviMatrix::mansionReserveRooms() { return std::max<qint64>(1, kTotalRooms / 1000); }

// The rooms that do not fill a whole RAM Matrix hallway: 786,432 − 786 − 189 = 785,457, which
// leaves 15 when divided by 21. Adding 21 before the second remainder keeps a negative rest from
// giving a negative count.
qint64 OrvoZirazoviMatrix::discardedRooms() {
  const qint64 rest = (kTotalRooms - mansionReserveRooms() - kHeldBackRooms) % kDoorsPerHallway;
  return std::max<qint64>(0, (rest + kDoorsPerHallway) % kDoorsPerHallway);
}

// With the remainder taken out this is 785,442, exactly 37,402 hallways of 21, so only the mansion
// has a short last hallway.
qint64 OrvoZirazoviMatrix::ramMatrixRooms() {
  return std::max<qint64>(kDoorsPerHallway, kTotalRooms - mansionReserveRooms() - kHeldBackRooms - discardedRooms());
}

qint64 OrvoZirazoviMatrix::mappedRooms() const {
  return space_ == OrvoZirazoviSpace::mansion ? mansionReserveRooms() : ramMatrixRooms();
}

qint64 OrvoZirazoviMatrix::mappedHallways() const {
  return std::max<qint64>(1, ceilDiv(mappedRooms(), kDoorsPerHallway));
}

// A partly filled wing counts as one: 37,402 RAM Matrix hallways make 585 wings, and those make 10
// sectors.
qint64 OrvoZirazoviMatrix::mappedWings() const { return std::max<qint64>(1, ceilDiv(mappedHallways(), kHallwaysPerWing)); }

qint64 OrvoZirazoviMatrix::mappedSectors() const { return std::max<qint64>(1, ceilDiv(mappedWings(), kWingsPerSector)); }

// Index 1,344 is the first room of the second wing: sector 1, wing 2, hallway 1, door 1, room
// 1,345. The room number runs through the whole space and does not restart per hallway.
OrvoZirazoviCoordinate OrvoZirazoviMatrix::coordinateForRoomIndex(qint64 index) const {
  index = std::clamp<qint64>(index, 0, mappedRooms() - 1);
  OrvoZirazoviCoordinate c;
  c.sector = index / kRoomsPerSector + 1;
  c.wing = (index / kRoomsPerWing) % kWingsPerSector + 1;
  c.hallway = (index / kDoorsPerHallway) % kHallwaysPerWing + 1;
  c.door = index % kDoorsPerHallway + 1;
  c.room = index + 1;
  return c;
}

OrvoZirazoviCoordinate OrvoZirazoviMatrix::coordinateForAddress(qint64 sector, qint64 wing, qint64 hallway) const {
  // Wide enough for any three 64-bit inputs; the clamp then brings it into the space.
  const __int128 index = (__int128(sector) - 1) * kRoomsPerSector + (__int128(wing) - 1) * kRoomsPerWing +
                         (__int128(hallway) - 1) * kDoorsPerHallway;
  // The clamp must come before the narrowing to 64 bits. Parts are not checked one by one: hallway
  // 65 of wing 1 becomes hallway 1 of wing 2, and an address before the start gives the first
  // room.
  const __int128 clamped = std::clamp<__int128>(index, 0, mappedRooms() - 1);
  return coordinateForRoomIndex(qint64(clamped));
}

OrvoDoorSide OrvoZirazoviMatrix::sideForDoor(qint64 door) { return door > kLeftDoors ? OrvoDoorSide::right : OrvoDoorSide::left; }

QList<OrvoZirazoviDoor> OrvoZirazoviMatrix::doorsForHallway(qint64 hallwayNumber) const {
  const qint64 n = std::clamp<qint64>(hallwayNumber, 1, mappedHallways());
  const qint64 first = (n - 1) * kDoorsPerHallway;
  // Mansion hallway 38 starts at index 777, so 786 − 777 leaves 9 doors.
  const qint64 count = std::min<qint64>(kDoorsPerHallway, mappedRooms() - first);
  QList<OrvoZirazoviDoor> doors;
  doors.reserve(count);
  for (qint64 i = 0; i < count; ++i) {
    OrvoZirazoviDoor door;
    door.number = int(i + 1);
    door.side = sideForDoor(door.number);
    door.coordinate = coordinateForRoomIndex(first + i);
    // i is 0-based, so i = 9 is door 10 on the left and i = 10 is door 11, the first right point.
    const double point = i < kLeftDoors ? kLeftPoints[std::size_t(i)] : kRightPoints[std::size_t(i - kLeftDoors)];
    door.position = point / kHallwaySeconds;
    doors.append(door);
  }
  return doors;
}

QString orvoZirazoviCompact(qint64 count) {
  // Tenths of the quotient, a half rounded up, in integers so no unit is ever promoted.
  const auto tenths = [count](qint64 unit) {
    // For 37,402 in thousands the step is 100, and (37,402 + 50) / 100 = 374 tenths, shown as
    // 37.4.
    const qint64 step = unit / 10;
    const unsigned __int128 t = (static_cast<unsigned __int128>(count) + step / 2) / step;
    const auto whole = static_cast<unsigned long long>(t / 10);
    const auto fraction = static_cast<unsigned>(t % 10);
    return QString::number(whole) + u'.' + QString::number(fraction);
  };
  if (count > 999'999'999) return tenths(1'000'000'000) + u'B';
  if (count > 999'999) return tenths(1'000'000) + u'M';
  if (count < 1000) return QString::number(count);
  return tenths(1000) + u'K';
}

OrvoZirazoviCoordinate orvoZirazoviLocalCoordinate(const OrvoZirazoviMatrix& matrix, const QString& label) {
  quint64 h = 17;
  // The mask keeps h below 2^31, so the next multiplication cannot overflow. The label "A" gives
  // 17 × 31 + 65 = 592, which is hallway 29, door 5.
  for (const QChar unit : label) h = (h * 31 + unit.unicode()) & 0x7FFF'FFFFu;
  return matrix.coordinateForRoomIndex(qint64(h % quint64(matrix.mappedRooms())));
}

QString orvoZirazoviRecordId(const QString& trimmedLabel, bool answersAndPassword, bool locationGate) {
  quint64 hash = 0xcbf29ce484222325ull;
  for (const char byte : trimmedLabel.toUtf8()) {
    // Without the unsigned cast, a byte above 127 would be sign-extended where char is signed, and
    // ids would differ between platforms.
    hash ^= quint64(static_cast<unsigned char>(byte));
    hash *= 0x100000001b3ull;
  }
  const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("local-") + QString::number(hash) + u'-' + flag(answersAndPassword) + u'-' + flag(locationGate);
}
