/*
 * Trims, measures and shortens UTF-16 text, and prepares very long unbroken runs for layout. The
 * trimming functions and the blank test share orvoIsWhiteSpace. The cutting functions differ in
 * what they refuse to split: a surrogate pair, or a whole grapheme as QTextBoundaryFinder sees it.
 * OrvoBreakableRuns does its work once in the constructor and records where it put spaces; the two
 * position mappings rely on that record being ascending.
 */
#include "app/common/orvo_text.h"

#include <QtCore/QTextBoundaryFinder>
#include <algorithm>

bool orvoIsWhiteSpace(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020: case 0x0085:
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
    case 0xFEFF:
      return true;
    default:
      // The range stops before U+200B, so the zero-width space does not count as white space here.
      return c >= 0x2000 && c <= 0x200A;
  }
}

QString orvoWhiteSpaceClass() {
  // Lists the same code points as orvoIsWhiteSpace; a change to one needs the same change in the
  // other, or patterns and trimming disagree.
  return QStringLiteral(
      "\\x{0009}-\\x{000D}\\x{0020}\\x{0085}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
      "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
}

// Every white-space code point is in the BMP, so trimming works on UTF-16 units directly.
QString orvoTrimLeft(QStringView text) {
  qsizetype start = 0;
  while (start < text.size() && orvoIsWhiteSpace(text[start].unicode())) ++start;
  return text.mid(start).toString();
}

QString orvoTrimRight(QStringView text) {
  qsizetype end = text.size();
  while (end > 0 && orvoIsWhiteSpace(text[end - 1].unicode())) --end;
  return text.left(end).toString();
}

QString orvoTrim(QStringView text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && orvoIsWhiteSpace(text[start].unicode())) ++start;
  while (end > start && orvoIsWhiteSpace(text[end - 1].unicode())) --end;
  return text.mid(start, end - start).toString();
}

bool orvoIsBlank(QStringView text) {
  for (QChar c : text) {
    if (!orvoIsWhiteSpace(c.unicode())) return false;
  }
  return true;
}

qsizetype orvoCodePointLength(QStringView text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

QString orvoCutUtf16(QStringView text, qsizetype maxUnits) {
  if (maxUnits <= 0) return {};
  if (text.size() <= maxUnits) return text.toString();
  qsizetype end = maxUnits;
  // Reading text[end] is in range because the text is longer than maxUnits here. For a letter
  // followed by a surrogate pair and maxUnits 2, the cut would fall inside the pair, so end
  // becomes 1.
  if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate()) --end;
  return text.left(end).toString();
}

QString orvoCutCodePoints(QStringView text, qsizetype maxCodePoints) {
  qsizetype count = 0;
  qsizetype i = 0;
  while (i < text.size() && count < maxCodePoints) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++i;
    ++count;
  }
  return text.left(i).toString();
}

QString orvoCutGraphemes(QStringView text, qsizetype maxUnits) {
  if (maxUnits <= 0) return {};
  if (text.size() <= maxUnits) return text.toString();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
  finder.setPosition(maxUnits);
  // Steps back to the start of the grapheme that straddles the limit. When the very first grapheme
  // is longer than maxUnits, that start is 0 and the result is empty.
  if (!finder.isAtBoundary()) finder.toPreviousBoundary();
  const qsizetype end = finder.position() < 0 ? 0 : finder.position();
  return text.left(end).toString();
}

QString orvoRemoveLastGrapheme(QStringView text) {
  if (text.isEmpty()) return {};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.toString());
  finder.toEnd();
  const qsizetype previous = finder.toPreviousBoundary();
  return text.left(previous < 0 ? 0 : previous).toString();
}

bool OrvoBreakableRuns::holdsLongRun(QStringView text) {
  if (text.size() <= kLongestUnbrokenRun) return false;
  qsizetype run = 0;
  for (const QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestUnbrokenRun) return true;
  }
  return false;
}

OrvoBreakableRuns::OrvoBreakableRuns(const QString& text) : text_(text) {
  if (!holdsLongRun(text)) return;
  QString out;
  // At most one space is added per grapheme, so twice the length is enough.
  out.reserve(text.size() * 2);
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  qsizetype from = 0;
  for (qsizetype at = breaks.toNextBoundary(); at != -1; at = breaks.toNextBoundary()) {
    const QStringView piece = QStringView(text).mid(from, at - from);
    // White space at the piece's end does not count towards its length and gets no spaces put into
    // it; it is copied after the rest.
    qsizetype ink = piece.size();
    while (ink > 0 && piece.at(ink - 1).isSpace()) --ink;
    if (ink <= kLongestUnbrokenRun) {
      out += piece;
    } else {
      QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece.left(ink).toString());
      qsizetype start = 0;
      for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
        // With 2003 letters in one piece, spaces go before positions 2000, 2001 and 2002, and
        // before_ holds those three. Spaces go only between graphemes, so no cluster is broken.
        if (start >= kLongestUnbrokenRun) {
          out += QChar(0x200B);
          before_.push_back(from + start);
        }
        out += piece.mid(start, end - start);
        start = end;
      }
      out += piece.mid(ink);
    }
    from = at;
  }
  text_ = std::move(out);
}

qsizetype OrvoBreakableRuns::toLayout(qsizetype position) const {
  // Counts the spaces put at or before the position: with before_ holding 2000, 2001 and 2002,
  // position 1999 stays 1999 and 2000 becomes 2001.
  return position + (std::upper_bound(before_.begin(), before_.end(), position) - before_.begin());
}

qsizetype OrvoBreakableRuns::fromLayout(qsizetype position) const {
  // The i-th space lies at before_[i] + i in the laid-out text: count those before `position`.
  qsizetype low = 0, high = qsizetype(before_.size());
  // With the same before_, layout position 2000 has no space before it and 2001 has one, so both
  // answer 2000.
  while (low < high) {
    const qsizetype mid = low + (high - low) / 2;
    if (before_[size_t(mid)] + mid < position) low = mid + 1;
    else high = mid;
  }
  return position - low;
}
