// The figures of the Rewards portal: the base snapshot read once from the member's own profile
// statistics, and the live daily progress of the activity reporter laid over it.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/ports/orvo_root_ports.h"

struct OrvoRewardsPortalSnapshot {
  static constexpr qint64 kGoalMilliseconds = 5'400'000;  // 90 minutes
  static constexpr qint64 kMaxRewardLevel = 10'000;

  qint64 ringCount = 0;
  qint64 altarLevel = 0;
  qint64 activeMilliseconds = 0;
  qint64 goalMilliseconds = kGoalMilliseconds;
  qint64 rewardLevel = 0;
  qint64 maxRewardLevel = kMaxRewardLevel;

  // The reporter's figures over these; the altar level stays. Without progress, this snapshot.
  OrvoRewardsPortalSnapshot withDailyProgress(const std::optional<OrvoDailyRewardProgress>& progress) const;
  bool operator==(const OrvoRewardsPortalSnapshot&) const = default;
};

class OrvoRewardsPortalService {
 public:
  // Answers the member's profile statistics (a JSON object).
  using StatsLoader = std::function<QCoro::Task<nlohmann::ordered_json>()>;

  explicit OrvoRewardsPortalService(StatsLoader loader);

  // "ringCount" is required; "altarLevel" and "rewardLevel" count as 0 when missing or null.
  // A figure that is not an exact whole number in 0..2^53 - 1 fails with an OrvoFormatError
  // ("Ring balance is unavailable.", "Altar level ...", "Reward level ...").
  QCoro::Task<OrvoRewardsPortalSnapshot> load() const;

 private:
  StatsLoader loader_;
};

// `value` read as an exact whole number in 0..2^53 - 1, else an OrvoFormatError whose sentence is
// the label and " is unavailable.". Null (a missing key) fails too.
qint64 orvoRewardsSafeInteger(const nlohmann::ordered_json* value, const QString& label);
// 1234567 -> "1,234,567".
QString orvoRewardsNumber(qint64 value);
// Hours unpadded, then minutes and seconds of two digits: 5,400,000 -> "1:30:00"; below 0 -> "0:00:00".
QString orvoRewardsDuration(qint64 milliseconds);
