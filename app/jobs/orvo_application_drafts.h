// The resume drafts of the backend's assistant and the displayed profile they meet: what a polish
// request sends, what a kept polish takes back, and how an import's draft merges.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/jobs/orvo_application_profile.h"

// The profile's map with what the page promises never to send for polishing left blank: legal
// answers, availability, pay and preference fields, each work row's reason for leaving,
// supervisor and contact permission, and the references and answers (empty lists).
nlohmann::ordered_json orvoApplicationPolishRequest(const OrvoApplicationProfile& base);
// A polished draft's map with what polishing never saw put back from the base: those fields, the
// work rows' redacted cells (row by row, empty past the base's rows), the references and answers.
nlohmann::ordered_json orvoApplicationKeepPolished(nlohmann::ordered_json draft, const OrvoApplicationProfile& base);
// An import's draft merged into the base's map: each non-empty field replaces, a non-empty work
// or education list replaces the whole list, references and answers stay the base's.
nlohmann::ordered_json orvoApplicationMergeImport(const OrvoApplicationProfile& base, const OrvoApplicationProfile& draft);
