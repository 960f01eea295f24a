/*
 * Checks a reply field by field and copies its figures into a progress value. The first fault
 * throws, so the caller gets a complete value or none and can keep its previous one.
 */
#include "app/rewards/orvo_daily_reward_progress.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "app/common/orvo_error.h"
#include "app/rewards/orvo_rings_reading.h"

namespace {

// False for a missing key, a value that is not a string, and an empty string.
bool progressText(const nlohmann::ordered_json& reply, const char* key) {
  const auto found = reply.find(key);
  return found != reply.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

[[noreturn]] void progressUnavailable() { throw OrvoFormatError(QStringLiteral("Daily reward progress is unavailable.")); }

}  // namespace

OrvoDailyRewardProgress orvoDailyRewardProgressFromResponse(const nlohmann::ordered_json& reply) {
  if (!reply.is_object() || !progressText(reply, "day") || !progressText(reply, "status")) progressUnavailable();
  const auto claimed = reply.find("dailyClaimed");
  if (claimed == reply.end() || !claimed->is_boolean()) progressUnavailable();
  const auto read = [&](const char* key) {
    const std::optional<qint64> number = orvoRingsStrictWhole(orvoRingsField(reply, key));
    // A figure without an exact whole reading fails the whole reply instead of counting as 0.
    if (!number) progressUnavailable();
    return *number;
  };
  OrvoDailyRewardProgress progress;
  progress.activeMilliseconds = read("activeMilliseconds");
  progress.goalMilliseconds = read("goalMilliseconds");
  // Checked before the later figures are read, so a reply with goal 0 and no "ringCount" fails
  // with the goal message.
  if (progress.goalMilliseconds < 1) throw OrvoFormatError(QStringLiteral("Daily reward goal is unavailable."));
  progress.ringCount = read("ringCount");
  read("ringsEarned");  // checked, not kept
  progress.rewardLevel = read("rewardLevel");
  progress.maxRewardLevel = read("maxRewardLevel");
  progress.dailyClaimed = claimed->get<bool>();
  return progress;
}
