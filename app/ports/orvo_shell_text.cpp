/*
 * Finds a separator in a text and copies the piece on one side of it, without building a list of
 * parts.
 */
#include "app/ports/orvo_shell_text.h"

QString orvoFirstSegment(const QString& text) {
  const qsizetype hash = text.indexOf(QLatin1Char('#'));
  return hash < 0 ? text : text.left(hash);
}

QString orvoLastSegment(const QString& text, const QString& separator) {
  if (separator.isEmpty()) {
    if (text.isEmpty()) return {};
    const qsizetype n = text.size();
    if (n >= 2 && text.at(n - 1).isLowSurrogate() && text.at(n - 2).isHighSurrogate()) return text.right(2);
    return text.right(1);
  }
  const qsizetype at = text.lastIndexOf(separator);
  // Looking for ":" in "a:b:c" finds position 3, so "c" is answered.
  return at < 0 ? text : text.mid(at + separator.size());
}
