// How the Rings programs read figures and texts out of the backend's replies.
//   text: missing or null gives the default; anything else in its text form, trimmed.
//   lenient whole number: a number rounded half away from zero, anything else parsed from its
//     text form (0 when that fails), missing or null 0; kept within +-(2^53 - 1).
//   strict whole number: a finite, non-negative number without a fraction, at most 2^53 - 1.
#pragma once

#include <QtCore/QString>
#include <optional>

#include <nlohmann/json_fwd.hpp>

// The largest figure a Ring count may hold exactly (2^53 - 1).
inline constexpr qint64 kOrvoRingsMaxExact = 9007199254740991;

// `value` may be null (the key is missing).
QString orvoRingsText(const nlohmann::ordered_json* value, const QString& fallback = {});
qint64 orvoRingsLenientWhole(const nlohmann::ordered_json* value);
std::optional<qint64> orvoRingsStrictWhole(const nlohmann::ordered_json* value);
// The value of `key` in an object, or null when it is missing (or `object` is no object).
const nlohmann::ordered_json* orvoRingsField(const nlohmann::ordered_json& object, const char* key);
