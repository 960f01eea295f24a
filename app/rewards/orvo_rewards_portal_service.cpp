/*
 * Turns the profile statistics that an injected loader answers into the figures of the Rewards
 * portal, and formats such figures as text. load() looks each key up with orvoRingsField and
 * passes the result through orvoRewardsSafeInteger, so a malformed figure ends the load with an
 * exception instead of showing a wrong number. The active time, the goal and the level ceiling are
 * not read here: they keep their defaults until withDailyProgress replaces them in a copy, leaving
 * the base snapshot unchanged.
 */
#include "app/rewards/orvo_rewards_portal_service.h"

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/rewards/orvo_rings_reading.h"

using Json = nlohmann::ordered_json;

OrvoRewardsPortalSnapshot OrvoRewardsPortalSnapshot::withDailyProgress(
    const std::optional<OrvoDailyRewardProgress>& progress) const {
  if (!progress) return *this;
  OrvoRewardsPortalSnapshot live = *this;
  live.ringCount = progress->ringCount;
  live.activeMilliseconds = progress->activeMilliseconds;
  live.goalMilliseconds = progress->goalMilliseconds;
  live.rewardLevel = progress->rewardLevel;
  live.maxRewardLevel = progress->maxRewardLevel;
  return live;
}

qint64 orvoRewardsSafeInteger(const Json* value, const QString& label) {
  // The strict reading refuses texts, booleans, fractions, negatives and anything past 2^53 - 1.
  const std::optional<qint64> whole = orvoRingsStrictWhole(value);
  if (!whole) throw OrvoFormatError(label + QStringLiteral(" is unavailable."));
  return *whole;
}

QString orvoRewardsNumber(qint64 value) {
  const QString digits = QString::number(value < 0 ? -value : value);
  QString grouped;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits is still to come: the 7 digits of 1234567
    // get one at i = 1 and i = 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += u',';
    grouped += digits.at(i);
  }
  return value < 0 ? QStringLiteral("-") + grouped : grouped;
}

QString orvoRewardsDuration(qint64 milliseconds) {
  const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
  // The part below a full second is dropped: 3,725,999 ms is 3725 s and gives "1:02:05".
  return QString::number(seconds / 3600) + u':' + QStringLiteral("%1").arg((seconds / 60) % 60, 2, 10, QChar(u'0')) +
         u':' + QStringLiteral("%1").arg(seconds % 60, 2, 10, QChar(u'0'));
}

OrvoRewardsPortalService::OrvoRewardsPortalService(StatsLoader loader) : loader_(std::move(loader)) {}

QCoro::Task<OrvoRewardsPortalSnapshot> OrvoRewardsPortalService::load() const {
  if (!loader_) throw OrvoStateError(QStringLiteral("Rewards are not connected."));
  const StatsLoader loader = loader_;  // the wait may outlive this service
  QCoro::Task<Json> loading = loader();
  const Json stats = co_await std::move(loading);
  const auto optionalField = [&stats](const char* key, const QString& label) -> qint64 {
    const Json* value = orvoRingsField(stats, key);
    // Only a missing or null figure counts as 0; a text or a fraction still throws.
    return !value || value->is_null() ? 0 : orvoRewardsSafeInteger(value, label);
  };
  OrvoRewardsPortalSnapshot snapshot;
  snapshot.ringCount = orvoRewardsSafeInteger(orvoRingsField(stats, "ringCount"), QStringLiteral("Ring balance"));
  snapshot.altarLevel = optionalField("altarLevel", QStringLiteral("Altar level"));
  snapshot.rewardLevel = optionalField("rewardLevel", QStringLiteral("Reward level"));
  co_return snapshot;
}
