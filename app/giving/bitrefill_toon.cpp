#include "app/giving/bitrefill_toon.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

#include "app/common/orvo_text.h"

namespace {

// Any failure inside the blocks; the decode turns it into no result.
struct ToonFailure {
  const char* reason;
};

[[noreturn]] void toonFail(const char* reason) { throw ToonFailure{reason}; }

// "$" of the notation's own patterns matches only at the very end, and "." no line end.
const QRegularExpression& headerPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("\\A([A-Za-z_][A-Za-z0-9_-]*)(?:\\[([0-9]+)([,|;])?\\](?:\\{([^}]+)\\})?)?:[%1]*"
                     "([^\\n\\r\\x{2028}\\x{2029}]*)\\z")
          .arg(orvoWhiteSpaceClass()));
  return pattern;
}

const QRegularExpression& fieldPattern() {
  static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_-]*\\z"));
  return pattern;
}

// The number of white-space characters at the start of a line.
qsizetype indent(QStringView line) {
  qsizetype count = 0;
  while (count < line.size() && orvoIsWhiteSpace(line[count].unicode())) ++count;
  return count;
}

// Splits one line into trimmed cells at the delimiter, outside double quotes. Inside quotes a
// backslash takes the next character literally; both stay in the cell.
QStringList cells(QStringView text, QChar delimiter) {
  QStringList out;
  bool inQuotes = false;
  bool escaped = false;
  qsizetype start = 0;
  // Quotes and backslashes stay in their cell, so each cell is a slice of the text.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (escaped) {
      escaped = false;
    } else if (inQuotes && c == u'\\') {
      escaped = true;
    } else if (c == u'"') {
      inQuotes = !inQuotes;
    } else if (!inQuotes && c == delimiter) {
      out << orvoTrim(text.mid(start, i - start));
      start = i + 1;
    }
  }
  if (inQuotes) toonFail("Unclosed cell");
  out << orvoTrim(text.mid(start));
  return out;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isHexDigit(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// An optional sign, then decimal digits or 0x and hexadecimal digits, within 64 bits.
std::optional<qint64> integerOf(QStringView cell) {
  qsizetype at = 0;
  bool negative = false;
  if (at < cell.size() && (cell[at] == u'+' || cell[at] == u'-')) negative = cell[at++] == u'-';
  bool hex = false;
  if (at + 1 < cell.size() && cell[at] == u'0' && (cell[at + 1] == u'x' || cell[at + 1] == u'X')) {
    hex = true;
    at += 2;
  }
  if (at >= cell.size()) return std::nullopt;
  const unsigned base = hex ? 16 : 10;
  // The magnitude of the most negative value is one more than the largest positive one.
  const quint64 limit =
      negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
  quint64 value = 0;
  for (; at < cell.size(); ++at) {
    const QChar c = cell[at];
    if (hex ? !isHexDigit(c) : !isDigit(c)) return std::nullopt;
    const unsigned digit = isDigit(c) ? unsigned(c.unicode() - u'0') : unsigned((c.unicode() | 0x20) - u'a' + 10);
    if (value > (limit - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  if (negative) return value == limit ? std::numeric_limits<qint64>::min() : -qint64(value);
  return qint64(value);
}

// Decimal digits with an optional fraction and exponent, or NaN and Infinity, each with a sign.
std::optional<double> doubleOf(QStringView cell) {
  qsizetype at = 0;
  bool negative = false;
  if (at < cell.size() && (cell[at] == u'+' || cell[at] == u'-')) negative = cell[at++] == u'-';
  const QStringView rest = cell.mid(at);
  if (rest == u"NaN") return std::numeric_limits<double>::quiet_NaN();
  if (rest == u"Infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  qsizetype i = at;
  qsizetype digits = 0;
  while (i < cell.size() && isDigit(cell[i])) ++i, ++digits;
  if (i < cell.size() && cell[i] == u'.') {
    ++i;
    while (i < cell.size() && isDigit(cell[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < cell.size() && (cell[i] == u'e' || cell[i] == u'E')) {
    ++i;
    if (i < cell.size() && (cell[i] == u'+' || cell[i] == u'-')) ++i;
    qsizetype exponentDigits = 0;
    while (i < cell.size() && isDigit(cell[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != cell.size()) return std::nullopt;
  // Only ASCII is left, and strtod reads out-of-range values as infinities or zero.
  const QByteArray ascii = cell.toLatin1();
  errno = 0;
  return std::strtod(ascii.constData(), nullptr);
}

OrvoJson scalar(const QString& cell) {
  if (cell == u"null") return nullptr;
  if (cell == u"true") return true;
  if (cell == u"false") return false;
  if (cell.startsWith(u'"')) {
    // Exactly one JSON string; anything else fails the decode.
    OrvoJson value = orvoJsonParse(cell.toUtf8(), QStringLiteral("Invalid quoted cell"));
    if (!value.is_string()) toonFail("Invalid quoted cell");
    return value;
  }
  if (const auto integer = integerOf(cell)) return *integer;
  if (const auto number = doubleOf(cell)) return *number;
  return orvoJsonText(cell);
}

struct Reader {
  std::vector<QStringView> lines;
  std::vector<qsizetype> indents;
  size_t cursor = 0;

  OrvoJson block(qsizetype level, int depth) {
    if (depth > kBitrefillToonMaxDepth) toonFail("Nesting limit");
    OrvoJson map = OrvoJson::object();
    // The ordered map looks keys up one by one; the set keeps wide blocks linear.
    std::unordered_set<std::string> seen;
    OrvoJson::object_t& members = map.get_ref<OrvoJson::object_t&>();
    while (cursor < lines.size() && indents[cursor] == level) {
      const QString line = orvoTrim(lines[cursor]);
      ++cursor;
      const QRegularExpressionMatch match = headerPattern().match(line);
      if (!match.hasMatch()) toonFail("Unsupported TOON");
      const std::string key = match.captured(1).toStdString();
      if (!seen.insert(key).second) toonFail("Duplicate key");
      const QString rest = match.captured(5);
      if (!match.hasCaptured(2)) {
        if (!rest.isEmpty()) {
          members.emplace_back(key, scalar(rest));
        } else if (cursor < lines.size() && indents[cursor] > level) {
          members.emplace_back(key, block(indents[cursor], depth + 1));
        } else {
          members.emplace_back(key, scalar(rest));
        }
        continue;
      }
      bool lengthOk = false;
      const qint64 declared = match.captured(2).toLongLong(&lengthOk);
      if (!lengthOk) toonFail("Invalid length");
      if (declared > kBitrefillToonMaxArray) toonFail("Array limit");
      const QChar delimiter = match.hasCaptured(3) ? match.captured(3).at(0) : QChar(u',');
      OrvoJson list = OrvoJson::array();
      if (match.hasCaptured(4)) {
        const QStringList fields = cells(match.captured(4), delimiter);
        QSet<QString> distinct;
        std::vector<std::string> names;
        for (const QString& field : fields) {
          if (!fieldPattern().match(field).hasMatch() || distinct.contains(field)) toonFail("Invalid keys");
          distinct.insert(field);
          names.push_back(field.toStdString());
        }
        for (qint64 row = 0; row < declared; ++row) {
          if (cursor >= lines.size() || indents[cursor] <= level) toonFail("Missing row");
          const QStringList values = cells(orvoTrim(lines[cursor]), delimiter);
          ++cursor;
          if (values.size() != fields.size()) toonFail("Row width");
          OrvoJson record = OrvoJson::object();
          OrvoJson::object_t& cellsOfRow = record.get_ref<OrvoJson::object_t&>();
          for (qsizetype i = 0; i < fields.size(); ++i) cellsOfRow.emplace_back(names[size_t(i)], scalar(values[i]));
          list.push_back(std::move(record));
        }
      } else {
        if (rest.isEmpty() && declared != 0) toonFail("Unsupported expanded array");
        const QStringList values = rest.isEmpty() ? QStringList() : cells(rest, delimiter);
        if (values.size() != declared) toonFail("Array length");
        for (const QString& value : values) list.push_back(scalar(value));
      }
      members.emplace_back(key, std::move(list));
    }
    return map;
  }
};

}  // namespace

std::optional<OrvoJson> decodeBitrefillToon(const QString& text) {
  if (text.size() > kBitrefillToonMaxChars) return std::nullopt;
  Reader reader;
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    const QStringView line = QStringView(text).mid(start, end - start);
    const qsizetype width = indent(line);
    if (width < line.size()) {
      if (qsizetype(reader.lines.size()) == kBitrefillToonMaxLines) return std::nullopt;
      if (line.contains(u'\t')) return std::nullopt;
      reader.lines.push_back(line);
      reader.indents.push_back(width);
    }
    start = end + 1;
  }
  if (reader.lines.empty() || reader.indents.front() != 0) return std::nullopt;
  try {
    OrvoJson map = reader.block(0, 0);
    if (reader.cursor != reader.lines.size()) return std::nullopt;
    return map;
  } catch (const ToonFailure&) {
    return std::nullopt;
  } catch (const std::exception&) {
    // The JSON reader's own errors (a bad quoted cell) end the decode the same way.
    return std::nullopt;
  }
}
