#include "app/account/api/orvo_pattern_cache.h"

#include <list>
#include <optional>
#include <mutex>
#include <unordered_map>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

namespace {

// Class bodies for the escapes whose meaning we fix ourselves instead of relying on PCRE2's
// options: lower case is the set, upper case its complement.
QString setBody(QChar escape) {
  switch (escape.toLower().unicode()) {
    case 'd':
      return QStringLiteral("0-9");
    case 'w':
      return QStringLiteral("A-Za-z0-9_");
    case 's': {
      static const QString whiteSpace = orvoWhiteSpaceClass();
      return whiteSpace;
    }
    default:
      return {};
  }
}

// The UTF-16 unit of "\uXXXX" at `at`, if one is written there.
std::optional<char16_t> unitEscapeAt(const QString& source, qsizetype at) {
  if (at + 5 >= source.size() || source[at] != u'\\' || source[at + 1] != u'u') return std::nullopt;
  uint value = 0;
  for (qsizetype k = at + 2; k < at + 6; ++k) {
    const char16_t c = source[k].unicode();
    const char16_t lower = c | 0x20;
    const int digit = c >= u'0' && c <= u'9' ? c - u'0' : lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + uint(digit);
  }
  return char16_t(value);
}

// "\uXXXX" names a UTF-16 unit; PCRE2 writes a code point as "\x{...}", so an escaped surrogate
// pair becomes one. Answers how many source characters were taken (0: no such escape).
qsizetype unicodeEscape(const QString& source, qsizetype at, QString& out) {
  if (at + 1 >= source.size() || source[at] != u'\\' || source[at + 1] != u'u') return 0;
  const std::optional<char16_t> unit = unitEscapeAt(source, at);
  if (!unit) {
    out += u'u';  // "\u" without four hex digits is the letter itself
    return 2;
  }
  uint codePoint = *unit;
  qsizetype taken = 6;
  if (QChar::isHighSurrogate(*unit)) {
    if (const auto low = unitEscapeAt(source, at + 6); low && QChar::isLowSurrogate(*low)) {
      codePoint = QChar::surrogateToUcs4(*unit, *low);
      taken = 12;
    }
  }
  out += QStringLiteral("\\x{%1}").arg(codePoint, 0, 16);
  return taken;
}

// "." matches any character but the line ends: \n, \r, U+2028 and U+2029.
const QString kAnyButLineEnd = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");

bool isSetEscape(const QString& source, qsizetype at) {
  return at + 1 < source.size() && source[at] == u'\\' && !setBody(source[at + 1]).isEmpty();
}

// Translates the class that opens at `start`; returns the index after it. Set escapes are spliced
// into the class body; a complemented set cannot be, so a class holding one becomes an alternation
// (or, when negated, a lookahead chain) over plain classes.
qsizetype translateClass(const QString& source, qsizetype start, QString& out) {
  const qsizetype n = source.size();
  qsizetype i = start + 1;
  bool negated = false;
  if (i < n && source[i] == u'^') {
    negated = true;
    ++i;
  }
  QString body;
  QStringList complements;
  bool afterSet = false;
  bool closed = false;
  while (i < n) {
    const QChar c = source[i];
    if (c == u']') {
      closed = true;
      ++i;
      break;
    }
    if (isSetEscape(source, i)) {
      const QChar escape = source[i + 1];
      if (escape.isUpper()) {
        complements << setBody(escape);
      } else {
        body += setBody(escape);
      }
      afterSet = true;
      i += 2;
      continue;
    }
    if (const qsizetype taken = unicodeEscape(source, i, body)) {
      i += taken;
    } else if (c == u'\\' && i + 1 < n) {
      body += c;
      body += source[i + 1];
      i += 2;
    } else if (c == u'-' && (afterSet || isSetEscape(source, i + 1))) {
      // A hyphen next to a set is a literal, never the edge of a range.
      body += QStringLiteral("\\-");
      ++i;
    } else if (c == u'[') {
      body += QStringLiteral("\\[");
      ++i;
    } else {
      body += c;
      ++i;
    }
    afterSet = false;
  }
  if (!closed) {
    out += source.mid(start);  // the compiler reports the missing "]"
    return n;
  }
  if (complements.isEmpty()) {
    if (body.isEmpty()) {
      out += negated ? QStringLiteral("[\\s\\S]") : QStringLiteral("(?!)");
    } else {
      out += (negated ? QStringLiteral("[^") : QStringLiteral("[")) + body + u']';
    }
    return i;
  }
  out += QStringLiteral("(?:");
  if (!negated) {
    QStringList parts;
    if (!body.isEmpty()) parts << u'[' + body + u']';
    for (const QString& complement : complements) parts << QStringLiteral("[^") + complement + u']';
    out += parts.join(u'|');
  } else {
    // Not a listed character, and inside every complemented set.
    if (!body.isEmpty()) out += QStringLiteral("(?![") + body + QStringLiteral("])");
    for (qsizetype k = 0; k + 1 < complements.size(); ++k) out += QStringLiteral("(?=[") + complements[k] + QStringLiteral("])");
    out += u'[' + complements.last() + u']';
  }
  out += u')';
  return i;
}

struct Key {
  QString source;
  bool caseSensitive;
  bool multiLine;
  bool unicode;
  bool dotAll;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  size_t operator()(const Key& key) const noexcept {
    const size_t flags = (key.caseSensitive ? 1u : 0u) | (key.multiLine ? 2u : 0u) | (key.unicode ? 4u : 0u) |
                         (key.dotAll ? 8u : 0u);
    return qHash(key.source) ^ (flags * 0x9e3779b97f4a7c15ull);
  }
};

struct Cache {
  std::mutex mutex;
  std::list<std::pair<Key, QRegularExpression>> order;  // least recently used first
  std::unordered_map<Key, decltype(order)::iterator, KeyHash> index;
  OrvoPatternCache::Counters counters;
};

Cache& cache() {
  static Cache* instance = new Cache;  // never destroyed: workers may still use it at exit
  return *instance;
}

}  // namespace

QString OrvoPatternCache::translate(const QString& source, bool multiLine) {
  QString out;
  out.reserve(source.size() + 16);
  const qsizetype n = source.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = source[i];
    if (isSetEscape(source, i)) {
      const QChar escape = source[i + 1];
      out += (escape.isUpper() ? QStringLiteral("[^") : QStringLiteral("[")) + setBody(escape) + u']';
      i += 2;
    } else if (const qsizetype taken = unicodeEscape(source, i, out)) {
      i += taken;
    } else if (c == u'\\' && i + 1 < n) {
      out += c;
      out += source[i + 1];
      i += 2;
    } else if (c == u'[') {
      i = translateClass(source, i, out);
    } else if (c == u'.') {
      out += kAnyButLineEnd;
      ++i;
    } else if (c == u'$' && !multiLine) {
      out += QStringLiteral("\\z");
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

QRegularExpression OrvoPatternCache::obtain(const QString& source, bool caseSensitive, bool multiLine) {
  Key key{source, caseSensitive, multiLine, false, false};
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  if (auto found = c.index.find(key); found != c.index.end()) {
    ++c.counters.hits;
    c.order.splice(c.order.end(), c.order, found->second);
    return found->second->second;
  }
  ++c.counters.compilations;
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  if (!caseSensitive) options |= QRegularExpression::CaseInsensitiveOption;
  if (multiLine) options |= QRegularExpression::MultilineOption;
  QRegularExpression expression(translate(source, multiLine), options);
  if (!expression.isValid()) {
    throw OrvoFormatError(QStringLiteral("Invalid regular expression: %1.").arg(expression.errorString()));
  }
  if (static_cast<int>(c.order.size()) >= kCapacity) {
    c.index.erase(c.order.front().first);
    c.order.pop_front();
    ++c.counters.evictions;
  }
  c.order.emplace_back(std::move(key), expression);
  c.index.emplace(c.order.back().first, std::prev(c.order.end()));
  return expression;
}

OrvoPatternCache::Counters OrvoPatternCache::counters() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.counters;
}

int OrvoPatternCache::size() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return static_cast<int>(c.order.size());
}

QString orvoPatternSubject(const QString& text) {
  const qsizetype n = text.size();
  const QChar* units = text.constData();
  QString copy;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = units[i];
    if (!c.isSurrogate()) continue;
    if (c.isHighSurrogate() && i + 1 < n && units[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    if (copy.isNull()) copy = text;
    copy[i] = QChar(QChar::ReplacementCharacter);
  }
  return copy.isNull() ? text : copy;
}
