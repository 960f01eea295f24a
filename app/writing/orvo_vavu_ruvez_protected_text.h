// Stretches of a text that corrections never touch: quoted and back-quoted literals, addresses,
// paths, flags, handles, tokens with digits or underscores, code-like tokens, a few informal words,
// stretched words and camel-case identifiers. Pure computation on a string.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

struct OrvoVavuRuvezProtectedSpan {
  qsizetype start = 0;
  qsizetype end = 0;
  bool inclusiveEnd = false;    // an insertion exactly at end touches the span
  bool inclusiveStart = false;  // an insertion exactly at start touches the span

  bool operator==(const OrvoVavuRuvezProtectedSpan&) const = default;
};

class OrvoVavuRuvezProtectedText {
 public:
  // Quoted and back-quoted literals, in text order; an unterminated one runs to the end.
  static QList<OrvoVavuRuvezProtectedSpan> literals(const QString& text);
  // Literals and pattern matches, sorted and merged (overlapping or touching spans become one).
  static QList<OrvoVavuRuvezProtectedSpan> all(const QString& text);

  // The token pattern's source (case-insensitive), for comparisons against a plain walk of it.
  static const QString& tokensPattern();
  // A word as the profile and the protected words see it: 2 to 64 units.
  static const QString& wordPattern();
};
