/*
 * Models a room as four levels counted from 1, converts it to a running number and to JSON, and
 * lets the user pick one level at a time with chips. A tap on a value reaches choose(), which
 * stores it, sets the deeper levels back to 1, moves to the next level, redraws and then reports
 * through the callbacks. offeredCount() limits both the chips drawn and the values choose()
 * accepts, so a choice cannot lead past kMaxRoom.
 */
#include "app/helix/pages/orvo_helix_room_dashboard.h"

#include <QtWidgets/QBoxLayout>

#include <nlohmann/json.hpp>

#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_data.h"
#include "app/toolkit/orvo_wrap.h"

// The index is not checked, so level must be 0 to 3. These words are both the JSON names read by
// fromJson() and the labels of the level chips.
const char* OrvoHelixRoom::key(int level) {
  static const char* const keys[] = {"sector", "wing", "hallway", "door"};
  return keys[level];
}

int OrvoHelixRoom::maximum(int level) {
  // Multiplied together these give 1,118,208 rooms, more than kMaxRoom (1,048,576). A room can
  // thus be in range at each level and still fail valid().
  static const int maxima[] = {13, 64, 64, 21};
  return maxima[level];
}

int OrvoHelixRoom::value(int level) const {
  switch (level) {
    case 0: return sector;
    case 1: return wing;
    case 2: return hallway;
    default: return door;
  }
}

void OrvoHelixRoom::set(int level, int value) {
  switch (level) {
    case 0: sector = value; break;
    case 1: wing = value; break;
    case 2: hallway = value; break;
    default: door = value; break;
  }
}

qint64 OrvoHelixRoom::number() const {
  // The door is not reduced by 1, so numbers start at 1. A sector holds 64 × 64 × 21 = 86,016
  // rooms, so sector 2 with all else at 1 is room 86,017.
  return ((qint64(sector - 1) * 64 + (wing - 1)) * 64 + (hallway - 1)) * 21 + door;
}

nlohmann::ordered_json OrvoHelixRoom::toJson() const {
  return {{"sector", sector}, {"wing", wing}, {"hallway", hallway}, {"door", door}};
}

std::optional<OrvoHelixRoom> OrvoHelixRoom::fromJson(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  OrvoHelixRoom room;
  for (int level = 0; level < kLevels; ++level) {
    const auto found = value.find(key(level));
    if (found == value.end() || !found->is_number_integer()) return std::nullopt;
    // Read as 64 bits before the range test: cut to an int first, 4294967297 would become 1 and
    // pass.
    const qint64 v = found->get<qint64>();
    if (v < 1 || v > maximum(level)) return std::nullopt;
    room.set(level, int(v));
  }
  return room;
}

QString orvoHelixRoomNumber(qint64 number) {
  QString digits = QString::number(number < 0 ? -number : number);
  // Works from the right so that inserted commas do not shift the places still to come: 1048576
  // gets one at 4, then at 1, giving 1,048,576. The sign is added afterwards and is not counted as
  // a digit.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u',');
  return number < 0 ? u'-' + digits : digits;
}

OrvoHelixRoomDashboard::OrvoHelixRoomDashboard(OrvoHelixRoom initial, std::function<void(OrvoHelixRoom)> roomChanged,
                                               std::function<void(bool)> chosen, QWidget* parent)
    : QWidget(parent), room_(initial), roomChanged_(std::move(roomChanged)), chosen_(std::move(chosen)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* title = new OrvoText(QStringLiteral("Key card · touch doors"));
  title->setRole(&OrvoTextTheme::titleMedium);
  column->addWidget(title);
  auto* explain = new OrvoText(QStringLiteral("Follow the sector, wing, hallway, and door on your key card."));
  explain->setWordWrap(true);
  column->addWidget(explain);
  // The levels and the values wrap: at a large text size a phone holds neither on one line.
  auto* levelRow = new OrvoWrap(6);
  for (int level = 0; level < OrvoHelixRoom::kLevels; ++level) {
    levels_[level] = new OrvoChip(OrvoChipKind::choice, QString());
    levels_[level]->setObjectName(QStringLiteral("helix-room-level-%1").arg(level));
    connect(levels_[level], &OrvoChip::clicked, this, [this, level] { showLevel(level); });
    levelRow->add(levels_[level]);
  }
  column->addWidget(levelRow);
  number_ = new OrvoText;
  number_->setObjectName(QStringLiteral("helix-room-number"));
  column->addWidget(number_);
  values_ = new OrvoWrap(4);
  column->addWidget(values_);
  // Fills in the empty chip labels and the values, so it needs all the widgets above. The
  // callbacks are not called for the initial room.
  rebuild();
}

void OrvoHelixRoomDashboard::showLevel(int level) {
  if (level < 0 || level >= OrvoHelixRoom::kLevels) return;
  level_ = level;
  rebuild();
}

// Tests each value with the deeper levels at 1, the lowest room it can lead to. The number grows
// with the value, so the last valid one is also the count. In sector 13, wing 13 begins at room
// 1,048,321 and wing 14 lies beyond the limit, so 13 wings are offered. Hallway 13 of that wing
// has 4 doors.
int OrvoHelixRoomDashboard::offeredCount() const {
  int count = 0;
  for (int value = 1; value <= OrvoHelixRoom::maximum(level_); ++value) {
    OrvoHelixRoom probe = room_;
    probe.set(level_, value);
    for (int deeper = level_ + 1; deeper < OrvoHelixRoom::kLevels; ++deeper) probe.set(deeper, 1);
    if (probe.valid()) count = value;
  }
  return count;
}

void OrvoHelixRoomDashboard::choose(int value) {
  if (value < 1 || value > offeredCount()) return;
  // Taken before level_ moves on; afterwards, choosing a hallway would look like choosing a door.
  const bool door = level_ == OrvoHelixRoom::kLevels - 1;
  room_.set(level_, value);
  // Deeper values from the former branch may not exist in the new one: wing 64 is fine in sector 1
  // but too far in sector 13.
  for (int deeper = level_ + 1; deeper < OrvoHelixRoom::kLevels; ++deeper) room_.set(deeper, 1);
  if (!door) ++level_;
  rebuild();
  // The callbacks run after the redraw, so they find the new room and level in place.
  if (roomChanged_) roomChanged_(room_);
  if (chosen_) chosen_(door);
}

OrvoChip* OrvoHelixRoomDashboard::valueChip(int value) const {
  // Depends on the object names rebuild() gives the chips; null when none has this name.
  return values_->findChild<OrvoChip*>(QStringLiteral("helix-room-value-%1").arg(value));
}

QString OrvoHelixRoomDashboard::roomLine() const { return number_->text(); }

void OrvoHelixRoomDashboard::rebuild() {
  for (int level = 0; level < OrvoHelixRoom::kLevels; ++level) {
    levels_[level]->setLabel(QString::fromLatin1(OrvoHelixRoom::key(level)) + u' ' + QString::number(room_.value(level)));
    levels_[level]->setSelected(level == level_);
  }
  number_->setText(QStringLiteral("Room ") + orvoHelixRoomNumber(room_.number()));
  // The number of values differs by level and by room, so these chips are made anew each time,
  // while the four level chips are kept and relabelled.
  values_->clear();
  const int offered = offeredCount();
  for (int value = 1; value <= offered; ++value) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, QString::number(value));
    chip->setObjectName(QStringLiteral("helix-room-value-%1").arg(value));
    chip->setSelected(value == room_.value(level_));
    // Queued: choosing rebuilds the chips, this one among them.
    connect(chip, &OrvoChip::clicked, this, [this, value] { QMetaObject::invokeMethod(this, [this, value] { choose(value); }, Qt::QueuedConnection); });
    values_->add(chip);
  }
}
