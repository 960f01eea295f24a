// The request text of one turn of a persona chat opened from the study navigator: the question
// wrapped with a fixed instruction and up to four of the user's own voice examples, bounded so
// the whole stays within the chat backend's context budget.
#pragma once

#include <QtCore/QString>

#include <nlohmann/json_fwd.hpp>

// Throws OrvoArgumentError (question blank or too long, result over budget) or OrvoStateError
// (no material, or no example fits) with the sentence to show.
QString navigatorLivingTurn(const QString& question, const nlohmann::ordered_json& ul);
