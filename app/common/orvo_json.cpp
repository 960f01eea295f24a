/*
 * Parses JSON under a nesting limit, writes it back in a fixed layout, and reads typed fields out
 * of objects. Bad text becomes an OrvoFormatError with the caller's sentence, or a null value from
 * orvoJsonParseOrNull. In OrvoJsonFields the typed readers fetch a value through required(), check
 * its type and any limits, and report through fail(), which names the field. The optional readers
 * take a missing key and a null alike as no value and otherwise hand over to the strict ones.
 */
#include "app/common/orvo_json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

namespace {

// True when no list or object in the text lies deeper than the limit; a value that deep would
// overflow the stack when it is written out again.
bool nestingWithinLimit(const QByteArray& bytes) {
  int depth = 0;
  bool inString = false;
  // Bytes can be scanned one by one, since a multi-byte UTF-8 character holds no byte equal to a
  // quote, backslash or bracket.
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped byte, so an escaped quote does not end the string and expose the
        // brackets after it.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kOrvoJsonMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      // A stray closer can take depth below zero; the parser rejects such text.
      --depth;
    }
  }
  return true;
}

}  // namespace

OrvoJson orvoJsonParse(const QByteArray& bytes, const QString& failureSentence) {
  if (!nestingWithinLimit(bytes)) throw OrvoFormatError(failureSentence);
  try {
    return OrvoJson::parse(bytes.constData(), bytes.constData() + bytes.size());
  } catch (const nlohmann::json::exception&) {
    // The parser's own message is dropped, so what is thrown holds only the caller's sentence.
    throw OrvoFormatError(failureSentence);
  }
}

OrvoJson orvoJsonParseObject(const QByteArray& bytes, const QString& failureSentence) {
  OrvoJson value = orvoJsonParse(bytes, failureSentence);
  if (!value.is_object()) throw OrvoFormatError(failureSentence);
  return value;
}

OrvoJson orvoJsonParseOrNull(const QByteArray& bytes) {
  if (!nestingWithinLimit(bytes)) return nullptr;
  // No callback and no exceptions: a failed parse comes back as a discarded value, which becomes
  // null here. A valid text of null gives the same answer, so callers cannot tell the two apart.
  OrvoJson value = OrvoJson::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (value.is_discarded()) return nullptr;
  return value;
}

std::string orvoJsonDoubleText(double value) {
  if (!std::isfinite(value)) {
    throw OrvoArgumentError(QStringLiteral("value"), QStringLiteral("A number that is not finite cannot be saved."));
  }
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits and decimal exponent, then laid out as the original did.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string sci(buffer, result.ptr);
  std::string out;
  if (sci[0] == '-') {
    out = "-";
    sci.erase(0, 1);
  }
  const auto ePos = sci.find('e');
  // stoi reads the sign as well: 123.5 comes as "1.235e+02", giving exponent 2, digits "1235" and
  // n = 3, which the second branch below lays out as "123.5".
  const int exponent = std::stoi(sci.substr(ePos + 1));
  std::string digits = sci.substr(0, ePos);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point
  // Whole numbers up to 21 digits: 1e20 has the digit "1" and n = 21, so 20 zeros follow. The
  // ending ".0" makes the parser read the value back as a float, not an integer.
  if (k <= n && n <= 21) {
    out += digits + std::string(n - k, '0') + ".0";
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    // 0.000001 has n = -5 and so five zeros after the point; at n = -6, as for 1e-7, the exponent
    // form below takes over.
    out += "0." + std::string(-n, '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

namespace {

void encodeString(const std::string& text, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  // Runs that need no escape go out in one piece (a Base64 body is one long run).
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The unsigned cast above keeps bytes of 0x80 and more out of the control range, so UTF-8 text
    // passes unescaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text, run, std::string::npos);
  out += '"';
}

// Recurses once per nesting level; for parsed values nestingWithinLimit bounds that depth.
void encode(const OrvoJson& value, std::string& out) {
  switch (value.type()) {
    case OrvoJson::value_t::null: out += "null"; break;
    case OrvoJson::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case OrvoJson::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case OrvoJson::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case OrvoJson::value_t::number_float: out += orvoJsonDoubleText(value.get<double>()); break;
    case OrvoJson::value_t::string: encodeString(value.get_ref<const std::string&>(), out); break;
    case OrvoJson::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        encode(item, out);
      }
      out += ']';
      break;
    }
    case OrvoJson::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        encodeString(key, out);
        out += ':';
        encode(item, out);
      }
      out += '}';
      break;
    }
    case OrvoJson::value_t::binary:
    case OrvoJson::value_t::discarded:
      // These have no JSON text. The partial output is dropped with the local string of
      // orvoJsonEncode.
      throw OrvoArgumentError(QStringLiteral("value"), QStringLiteral("This value cannot be saved."));
  }
}

}  // namespace

std::string orvoJsonEncode(const OrvoJson& value) {
  std::string out;
  encode(value, out);
  return out;
}

QByteArray orvoJsonEncodeBytes(const OrvoJson& value) {
  const std::string text = orvoJsonEncode(value);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

OrvoJson orvoJsonText(const QString& text) { return OrvoJson(text.toStdString()); }

QString orvoJsonToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString orvoCheckText(const QString& text, const OrvoTextRule& rule, const QString& failureSentence,
                      const QString& field) {
  // Trimming comes first, so the limits apply to the trimmed text, which is also what is returned.
  // size() counts UTF-16 units: a character outside the basic plane, such as most emoji, counts as
  // two. A negative maxLength sets no upper limit.
  const QString value = rule.trim ? orvoTrim(text) : text;
  const bool bad = (rule.maxLength >= 0 && value.size() > rule.maxLength) || value.size() < rule.minLength ||
                   (rule.nonBlank && orvoIsBlank(value));
  if (bad) {
    throw OrvoFormatError(failureSentence.isEmpty() ? QStringLiteral("The field \"%1\" is not valid.").arg(field)
                                                    : failureSentence,
                          field);
  }
  return value;
}

OrvoJsonFields::OrvoJsonFields(const OrvoJson& object, QString failureSentence)
    : object_(object), failureSentence_(std::move(failureSentence)) {
  if (!object_.is_object()) {
    throw OrvoFormatError(failureSentence_.isEmpty() ? QStringLiteral("The record is not valid.") : failureSentence_);
  }
}

void OrvoJsonFields::fail(const char* key) const {
  const QString field = QString::fromUtf8(key);
  throw OrvoFormatError(
      failureSentence_.isEmpty() ? QStringLiteral("The field \"%1\" is missing or not valid.").arg(field)
                                 : failureSentence_,
      field);
}

const OrvoJson* OrvoJsonFields::find(const char* key) const {
  auto it = object_.find(key);
  // The pointer leads into object_; a key that holds null still gives a non-null pointer.
  return it == object_.end() ? nullptr : &*it;
}

const OrvoJson& OrvoJsonFields::required(const char* key) const {
  const OrvoJson* value = find(key);
  if (!value) fail(key);
  return *value;
}

bool OrvoJsonFields::has(const char* key) const { return find(key) != nullptr; }

// Unlike has(), which is true for a key holding null, this treats null and a missing key the same.
bool OrvoJsonFields::isNull(const char* key) const {
  const OrvoJson* value = find(key);
  return !value || value->is_null();
}

void OrvoJsonFields::requireExactKeys(std::initializer_list<const char*> keys) const {
  // First no key beyond the list, then none of the list missing; together the two sets are equal.
  requireOnlyKeys(keys);
  for (const char* key : keys) {
    if (!has(key)) fail(key);
  }
}

void OrvoJsonFields::requireOnlyKeys(std::initializer_list<const char*> keys) const {
  std::set<std::string> allowed(keys.begin(), keys.end());
  for (const auto& [key, value] : object_.items()) {
    if (!allowed.count(key)) fail(key.c_str());
  }
}

QString OrvoJsonFields::text(const char* key, const OrvoTextRule& rule) const {
  const OrvoJson& value = required(key);
  if (!value.is_string()) fail(key);
  const QString text = orvoJsonToQString(value.get_ref<const std::string&>());
  // A failed rule is reported through fail() again, so without a caller's sentence it reads the
  // same as a missing field or a wrong type.
  try {
    return orvoCheckText(text, rule, failureSentence_, QString::fromUtf8(key));
  } catch (const OrvoFormatError&) {
    fail(key);
  }
}

std::optional<QString> OrvoJsonFields::optionalText(const char* key, const OrvoTextRule& rule) const {
  if (isNull(key)) return std::nullopt;
  return text(key, rule);
}

qint64 OrvoJsonFields::integer(const char* key, std::optional<qint64> min, std::optional<qint64> max) const {
  const OrvoJson& value = required(key);
  // Non-negative numbers from the parser are stored unsigned. 9223372036854775807 fits qint64; one
  // more would turn negative in the conversion and is refused here.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) fail(key);
  } else if (!value.is_number_integer()) {
    // Floats are refused even when whole, such as 1.0.
    fail(key);
  }
  const qint64 number = value.get<std::int64_t>();
  if ((min && number < *min) || (max && number > *max)) fail(key);
  return number;
}

std::optional<qint64> OrvoJsonFields::optionalInteger(const char* key, std::optional<qint64> min,
                                                      std::optional<qint64> max) const {
  if (isNull(key)) return std::nullopt;
  return integer(key, min, max);
}

double OrvoJsonFields::number(const char* key) const {
  const OrvoJson& value = required(key);
  if (!value.is_number()) fail(key);
  // Integers are accepted too; beyond 2^53 the conversion to double may round them.
  const double number = value.get<double>();
  if (!std::isfinite(number)) fail(key);
  return number;
}

std::optional<double> OrvoJsonFields::optionalNumber(const char* key) const {
  if (isNull(key)) return std::nullopt;
  return number(key);
}

bool OrvoJsonFields::boolean(const char* key) const {
  const OrvoJson& value = required(key);
  if (!value.is_boolean()) fail(key);
  return value.get<bool>();
}

std::optional<bool> OrvoJsonFields::optionalBoolean(const char* key) const {
  if (isNull(key)) return std::nullopt;
  return boolean(key);
}

QStringList OrvoJsonFields::textList(const char* key, const OrvoTextRule& itemRule, qsizetype maxItems) const {
  const OrvoJson& value = required(key);
  if (!value.is_array()) fail(key);
  if (maxItems >= 0 && static_cast<qsizetype>(value.size()) > maxItems) fail(key);
  QStringList list;
  list.reserve(static_cast<qsizetype>(value.size()));
  for (const auto& item : value) {
    // A bad item fails the whole list, and the error names the list's key.
    if (!item.is_string()) fail(key);
    try {
      list.append(orvoCheckText(orvoJsonToQString(item.get_ref<const std::string&>()), itemRule, failureSentence_,
                                QString::fromUtf8(key)));
    } catch (const OrvoFormatError&) {
      fail(key);
    }
  }
  return list;
}

std::optional<QStringList> OrvoJsonFields::optionalTextList(const char* key, const OrvoTextRule& itemRule,
                                                            qsizetype maxItems) const {
  if (isNull(key)) return std::nullopt;
  return textList(key, itemRule, maxItems);
}

// The reference leads into object_ and holds only as long as that JSON stays in place unchanged.
const OrvoJson& OrvoJsonFields::object(const char* key) const {
  const OrvoJson& value = required(key);
  if (!value.is_object()) fail(key);
  return value;
}

const OrvoJson* OrvoJsonFields::optionalObject(const char* key) const {
  if (isNull(key)) return nullptr;
  return &object(key);
}

const OrvoJson& OrvoJsonFields::array(const char* key) const {
  const OrvoJson& value = required(key);
  if (!value.is_array()) fail(key);
  return value;
}

const OrvoJson* OrvoJsonFields::optionalArray(const char* key) const {
  // Null or missing gives nullptr; a value of another type still fails in array().
  if (isNull(key)) return nullptr;
  return &array(key);
}
