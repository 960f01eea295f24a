// The provider's tools may answer in TOON, an indentation-based notation with tables of like
// records. decodeBitrefillToon reads the narrow subset the provider writes into the same ordered
// map a JSON object reply gives, or into nothing. It never throws: anything it does not fully
// understand, or that passes its limits, is no result. One pass over the lines, the cursor never
// moves back, and its two patterns are compiled once for the process.
#pragma once

#include <QtCore/QString>
#include <optional>

#include "app/common/orvo_json.h"

// Limits of one decode; each bounds the work done on a reply from outside.
inline constexpr qsizetype kBitrefillToonMaxChars = 1048576;  // UTF-16 units
inline constexpr qsizetype kBitrefillToonMaxLines = 10000;    // non-blank lines
inline constexpr int kBitrefillToonMaxDepth = 30;             // the top block is depth 0
inline constexpr qint64 kBitrefillToonMaxArray = 5000;        // declared list or table length

// An object (keys in first-seen order) or nothing. Values are null, booleans, 64-bit integers,
// doubles (NaN and infinities included), texts, inline lists of those, tables (lists of row
// objects) and nested objects.
std::optional<OrvoJson> decodeBitrefillToon(const QString& text);
