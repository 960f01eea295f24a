/*
 * Reads texts and whole numbers out of JSON values that may be missing. orvoRingsField answers a
 * null pointer for a missing key and the readers accept one, so lookup and reading chain without a
 * check in between. The lenient reader always comes back with a number, while the strict one
 * answers nullopt and leaves the failure to its caller.
 */
#include "app/rewards/orvo_rings_reading.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

using Json = nlohmann::ordered_json;

namespace {

qint64 ringsClamp(qint64 value) { return std::clamp(value, -kOrvoRingsMaxExact, kOrvoRingsMaxExact); }

}  // namespace

// The result points into `object`, so it is valid only while that object lives unchanged.
const Json* orvoRingsField(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

QString orvoRingsText(const Json* value, const QString& fallback) {
  if (!value || value->is_null()) return fallback;
  if (value->is_string()) return orvoTrim(orvoJsonToQString(value->get_ref<const std::string&>()));
  if (value->is_boolean()) return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (value->is_number_float()) return QString::fromStdString(orvoJsonDoubleText(value->get<double>()));
  return orvoTrim(QString::fromStdString(orvoJsonEncode(*value)));
}

qint64 orvoRingsLenientWhole(const Json* value) {
  if (!value || value->is_null()) return 0;
  // The library counts unsigned values as integers too, so they are tested first. The minimum is
  // taken before the cast, because a value above 2^63 - 1 would turn negative.
  if (value->is_number_unsigned()) return ringsClamp(qint64(std::min<quint64>(value->get<quint64>(), kOrvoRingsMaxExact)));
  if (value->is_number_integer()) return ringsClamp(value->get<qint64>());
  if (value->is_number_float()) {
    const double number = value->get<double>();
    if (!std::isfinite(number)) return 0;
    const double rounded = std::round(number);  // halves away from zero
    // Both limits are checked before the cast, since converting a double outside the range of
    // qint64 is undefined.
    if (rounded >= double(kOrvoRingsMaxExact)) return kOrvoRingsMaxExact;
    if (rounded <= -double(kOrvoRingsMaxExact)) return -kOrvoRingsMaxExact;
    return qint64(rounded);
  }
  bool ok = false;
  // " 42 " gives 42, while "1.5" and "true" do not parse and give 0.
  const qint64 parsed = orvoRingsText(value).toLongLong(&ok, 10);
  return ok ? ringsClamp(parsed) : 0;
}

std::optional<qint64> orvoRingsStrictWhole(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    const quint64 number = value->get<quint64>();
    if (number > quint64(kOrvoRingsMaxExact)) return std::nullopt;
    return qint64(number);
  }
  if (value->is_number_integer()) {
    const qint64 number = value->get<qint64>();
    if (number < 0 || number > kOrvoRingsMaxExact) return std::nullopt;
    return number;
  }
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // 12.0 passes as 12; 12.5 fails the floor comparison.
    if (!std::isfinite(number) || number < 0 || std::floor(number) != number || number > double(kOrvoRingsMaxExact)) {
      return std::nullopt;
    }
    return qint64(number);
  }
  return std::nullopt;
}
