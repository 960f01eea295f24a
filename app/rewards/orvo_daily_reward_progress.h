// Reading the backend's reply to an activity observation into the day's reward progress.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/ports/orvo_root_ports.h"

// The reply must carry non-empty "day" and "status" texts, a boolean "dailyClaimed" and six exact
// whole figures; anything else fails with an OrvoFormatError ("Daily reward goal is unavailable."
// for a goal below 1, "Daily reward progress is unavailable." for every other fault).
OrvoDailyRewardProgress orvoDailyRewardProgressFromResponse(const nlohmann::ordered_json& reply);
