// Text rules shared by every subsystem. Lengths are UTF-16 units (QString::size) unless a caller
// asks for code points. Trim removes Unicode White_Space and U+FEFF, not only what QString::trimmed does.
//
// Patterns: where a record rule uses a regular expression, write it with the original meaning:
// \d is [0-9] and \w is [A-Za-z0-9_] (QRegularExpression's are Unicode-wide), \s is
// orvoWhiteSpaceClass(), and a final $ must be \z (PCRE2's $ also matches before a final newline).
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <vector>

// True for Unicode White_Space code points and U+FEFF.
bool orvoIsWhiteSpace(char32_t codePoint);
// The white-space set as a regular-expression class body, e.g. for "[" + orvoWhiteSpaceClass() + "]".
QString orvoWhiteSpaceClass();

QString orvoTrim(QStringView text);
QString orvoTrimLeft(QStringView text);
QString orvoTrimRight(QStringView text);
// True when the text is empty after orvoTrim.
bool orvoIsBlank(QStringView text);

// Number of code points; a lone surrogate counts as one.
qsizetype orvoCodePointLength(QStringView text);
inline qsizetype orvoUtf16Length(QStringView text) { return text.size(); }

// The longest prefix of at most maxUnits UTF-16 units that does not end inside a surrogate pair.
QString orvoCutUtf16(QStringView text, qsizetype maxUnits);
// The longest prefix of at most maxCodePoints code points.
QString orvoCutCodePoints(QStringView text, qsizetype maxCodePoints);
// The longest prefix of at most maxUnits UTF-16 units that ends at a grapheme boundary
// (for text the user shortens: a flag or an emoji with modifiers is never split).
QString orvoCutGraphemes(QStringView text, qsizetype maxUnits);
// The text without its last grapheme (Backspace).
QString orvoRemoveLastGrapheme(QStringView text);

// Qt's line breaker, allowed to break a word at the line's end, scans to the word's end for every
// line it fills, so a run with nowhere to break (a pasted blob, a reply of one long token) takes
// time that grows with the square of its length: seconds at 40,000 characters, minutes beyond. Lay
// out `text()` instead: in every run longer than any line it has a zero-width space between the
// graphemes past the run's first kLongestUnbrokenRun units, so each line breaks where it ends and
// the spaces draw nothing. The unbroken head keeps Qt's own breaks: the run still starts on a
// line of its own, as a word too long for the rest of a line does. Shorter runs are left as they
// are. Positions map both ways between the text given and the text laid out.
class OrvoBreakableRuns {
 public:
  static constexpr qsizetype kLongestUnbrokenRun = 2000;

  explicit OrvoBreakableRuns(const QString& text);
  // Whether `text` has a run without a space longer than kLongestUnbrokenRun.
  static bool holdsLongRun(QStringView text);
  const QString& text() const { return text_; }
  // A position in the given text as one in the laid-out text (past a space put before it).
  qsizetype toLayout(qsizetype position) const;
  // A position in the laid-out text as one in the given text; a put space's two sides are one.
  qsizetype fromLayout(qsizetype position) const;

 private:
  QString text_;
  std::vector<qsizetype> before_;  // the given text's positions a space is put before, ascending
};
