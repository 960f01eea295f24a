// Process-wide cache of compiled regular expressions, so code that builds the same expression
// again and again compiles it once. Sources are written with the meaning records and rules were
// written in: \d is [0-9], \w is [A-Za-z0-9_], \s is Unicode white space plus U+FEFF, "."
// matches no line end (\n, \r, U+2028, U+2029), \uXXXX names a UTF-16 unit, and $ without
// multi-line matches only at the very end; they are translated to PCRE2 before compiling.
// Safe to use from background workers.
#pragma once

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

class OrvoPatternCache {
 public:
  static constexpr int kCapacity = 192;

  struct Counters {
    qint64 hits = 0;
    qint64 compilations = 0;
    qint64 evictions = 0;
  };

  // The compiled expression for the source and flags (never invalid). An invalid source throws
  // OrvoFormatError with the compiler's message and leaves the cache unchanged.
  static QRegularExpression obtain(const QString& source, bool caseSensitive, bool multiLine);

  static Counters counters();
  static int size();

  // The PCRE2 form of a source (exposed for diagnostics and tests).
  static QString translate(const QString& source, bool multiLine);
};

inline QRegularExpression orvoPattern(const QString& source, bool caseSensitive = true, bool multiLine = false) {
  return OrvoPatternCache::obtain(source, caseSensitive, multiLine);
}

// The subject to match user text against. QRegularExpression finds nothing at all in a text that
// holds a lone surrogate, so this is a copy with each one replaced by U+FFFD: the same length, so
// match offsets are UTF-16 offsets into the original. The text itself when it holds none.
QString orvoPatternSubject(const QString& text);
