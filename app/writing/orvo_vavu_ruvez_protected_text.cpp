/*
 * Finds the stretches of a text that corrections have to leave as they are. literals() scans for
 * quoted and backticked passages by hand, while all() adds the pattern matches, sorts everything
 * by start and merges what touches or overlaps. The result is in ascending order with a gap
 * between neighbouring spans, each with flags for whether its ends are inclusive.
 */
#include "app/writing/orvo_vavu_ruvez_protected_text.h"

#include <QtCore/QRegularExpression>
#include <algorithm>

#include "app/account/api/orvo_pattern_cache.h"

namespace {

// Backslashes escape each other in pairs, so only an odd number before the position escapes it:
// one before a quote does, two do not.
bool escapedAt(const QString& text, qsizetype position) {
  qsizetype backslashes = 0;
  while (position - backslashes - 1 >= 0 && text[position - backslashes - 1] == u'\\') ++backslashes;
  return backslashes % 2 == 1;
}

qsizetype runOf(const QString& text, qsizetype from, QChar c) {
  qsizetype to = from;
  while (to < text.size() && text[to] == c) ++to;
  return to - from;
}

const QString& emphasisPattern() {
  static const QString source = QStringLiteral("\\b[A-Za-z]*([A-Za-z])\\1\\1[A-Za-z]*\\b");
  return source;
}

const QString& identifierPattern() {
  static const QString source = QStringLiteral("\\b[a-z]+[A-Z][A-Za-z]*\\b");
  return source;
}

void appendMatches(QList<OrvoVavuRuvezProtectedSpan>& spans, const QRegularExpression& pattern, const QString& subject) {
  auto matches = pattern.globalMatch(subject);
  while (matches.hasNext()) {
    const auto match = matches.next();
    spans.append({match.capturedStart(), match.capturedEnd(), true, true});
  }
}

}  // namespace

const QString& OrvoVavuRuvezProtectedText::tokensPattern() {
  // Alternatives that begin with a line start or white space include that white-space character in
  // the match: in "see @bob" the span starts at 3, not 4. The closing lookahead keeps punctuation
  // after a slang word outside.
  static const QString source = QStringLiteral(
      R"(https?://[^\s]+|www\.[^\s]+|[A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,}|)"
      R"((?:^|\s)(?:\.\.?/|~/|/|\$|--?[A-Za-z]|[@#])[^\s]+|(?:^|\s)[^\s]*[0-9_][^\s]*|)"
      R"((?:^|\s)[^\s]*(?:::|->)[^\s]*|(?:^|\s)(?:lol|lmao|haha|hahaha|finna|ain't|y'all)(?=\s|$|[.!?]))");
  return source;
}

const QString& OrvoVavuRuvezProtectedText::wordPattern() {
  static const QString source = QStringLiteral("[A-Za-z][A-Za-z0-9']{1,63}");
  return source;
}

QList<OrvoVavuRuvezProtectedSpan> OrvoVavuRuvezProtectedText::literals(const QString& text) {
  QList<OrvoVavuRuvezProtectedSpan> spans;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text[i];
    if ((c != u'"' && c != u'`') || escapedAt(text, i)) {
      ++i;
      continue;
    }
    const bool quote = c == u'"';
    const qsizetype opening = quote ? 1 : runOf(text, i, c);
    qsizetype closedAt = -1;
    qsizetype q = i + opening;
    while (q < n) {
      if (text[q] != c || escapedAt(text, q)) {
        ++q;
        continue;
      }
      const qsizetype run = quote ? 1 : runOf(text, q, c);
      // One or two backticks close only with a run of equal length, three or more also with a
      // longer one. In "`a``b`" the double run is skipped as a whole and the last backtick closes
      // the span at 6.
      if (quote || run == opening || (opening > 2 && run >= opening)) {
        closedAt = q + run;
        break;
      }
      q += run;
    }
    // An unclosed literal reaches to the end of the text.
    const qsizetype end = closedAt < 0 ? n : closedAt;
    spans.append({i, end, closedAt < 0, false});
    i = end;
  }
  return spans;
}

QList<OrvoVavuRuvezProtectedSpan> OrvoVavuRuvezProtectedText::all(const QString& text) {
  QList<OrvoVavuRuvezProtectedSpan> spans = literals(text);
  // Match offsets are used as positions in text, so the subject must keep every character in its
  // place.
  const QString subject = orvoPatternSubject(text);
  appendMatches(spans, orvoPattern(tokensPattern(), false), subject);
  appendMatches(spans, orvoPattern(emphasisPattern(), false), subject);
  appendMatches(spans, orvoPattern(identifierPattern()), subject);
  std::stable_sort(spans.begin(), spans.end(),
                   [](const OrvoVavuRuvezProtectedSpan& a, const OrvoVavuRuvezProtectedSpan& b) { return a.start < b.start; });

  QList<OrvoVavuRuvezProtectedSpan> merged;
  merged.reserve(spans.size());
  for (const OrvoVavuRuvezProtectedSpan& span : spans) {
    // The strict comparison joins touching spans too: 0 to 3 and 3 to 6 become 0 to 6.
    if (merged.isEmpty() || merged.last().end < span.start) {
      merged.append(span);
      continue;
    }
    OrvoVavuRuvezProtectedSpan& last = merged.last();
    if (last.start == span.start) last.inclusiveStart = last.inclusiveStart || span.inclusiveStart;
    // The span that reaches further decides the end flag; with equal ends, one inclusive span is
    // enough.
    if (span.end > last.end) {
      last.inclusiveEnd = span.inclusiveEnd;
      last.end = span.end;
    } else if (span.end == last.end) {
      last.inclusiveEnd = last.inclusiveEnd || span.inclusiveEnd;
    }
  }
  return merged;
}
