// The mansion room key: the touch selector of one room of the imaginary mansion on the owner's key
// card (sector, wing, hallway, door). It only reports the selection; the backend compares rooms.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <nlohmann/json_fwd.hpp>

class OrvoChip;
class OrvoText;
class OrvoWrap;

struct OrvoHelixRoom {
  int sector = 1;   // 1 to 13
  int wing = 1;     // 1 to 64
  int hallway = 1;  // 1 to 64
  int door = 1;     // 1 to 21

  static constexpr int kLevels = 4;
  static constexpr qint64 kMaxRoom = 1048576;
  // The level's key ("sector", "wing", "hallway", "door") and its largest value.
  static const char* key(int level);
  static int maximum(int level);
  int value(int level) const;
  void set(int level, int value);

  // (((sector − 1) × 64 + (wing − 1)) × 64 + (hallway − 1)) × 21 + door.
  qint64 number() const;
  bool valid() const { return number() <= kMaxRoom; }
  // {"sector", "wing", "hallway", "door"}.
  nlohmann::ordered_json toJson() const;
  // A room from a map of the four integers; none when one is missing or out of its range.
  static std::optional<OrvoHelixRoom> fromJson(const nlohmann::ordered_json& value);
  bool operator==(const OrvoHelixRoom&) const = default;
};

// The number with "," before every group of three digits from the right (1,048,576).
QString orvoHelixRoomNumber(qint64 number);

class OrvoHelixRoomDashboard : public QWidget {
  Q_OBJECT
 public:
  // roomChanged gets a copy of the room after every choice, then chosen whether it was a door.
  OrvoHelixRoomDashboard(OrvoHelixRoom initial, std::function<void(OrvoHelixRoom)> roomChanged,
                         std::function<void(bool)> chosen, QWidget* parent = nullptr);

  const OrvoHelixRoom& room() const { return room_; }
  int level() const { return level_; }
  // Makes a level current (its chip was tapped).
  void showLevel(int level);
  // Chooses a value of the current level (its chip was tapped).
  void choose(int value);
  // The values offered at the current level.
  int offeredCount() const;
  OrvoChip* levelChip(int level) const { return levels_[level]; }
  OrvoChip* valueChip(int value) const;
  QString roomLine() const;

 private:
  void rebuild();

  OrvoHelixRoom room_;
  int level_ = 0;
  std::function<void(OrvoHelixRoom)> roomChanged_;
  std::function<void(bool)> chosen_;
  OrvoChip* levels_[OrvoHelixRoom::kLevels] = {};
  OrvoText* number_ = nullptr;
  OrvoWrap* values_ = nullptr;
};
