/*
 * Turns a lesson into the plain strings that are shown, sent along as conversation context or
 * stored as a note. The functions share no state and depend only on their arguments. The note
 * layout ties two of them together: _tubeNoteText() puts a blank line after the title, and
 * _noteParts() looks for that line to separate title and body again.
 */
#include "app/trinity/pages/orvo_trinity_tube_text.h"

#include <QtCore/QStringList>
#include <algorithm>
#include <cmath>

#include "app/common/orvo_text.h"

namespace tube {

namespace {

constexpr qsizetype kContinuityUnits = 12000;
constexpr qsizetype kNoteTitleUnits = 160;

QString twoDigits(qint64 value) { return QString::number(value).rightJustified(2, u'0'); }

}  // namespace

QString _time(double seconds) {
  // std::round takes halves away from zero; a time is never negative, but a bad one must not wrap.
  const double rounded = std::round(seconds);
  // NaN and infinities become 0 and negative times are raised to 0. The cap at 1e15 comes before
  // the cast, because converting a double too large for qint64 is undefined.
  const qint64 whole = std::isfinite(rounded) ? std::max<qint64>(0, qint64(std::min(rounded, 1e15))) : 0;
  const qint64 hours = whole / 3600;
  const qint64 minutes = whole % 3600 / 60;
  const qint64 rest = whole % 60;
  // Minutes are padded only after an hour: 65 gives 1:05, 3725 gives 1:02:05, and 59.5 rounds up
  // to 1:00.
  if (hours < 1) return QString::number(minutes) + u':' + twoDigits(rest);
  return QString::number(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
}

// The headings must match to the letter; a quote section with any other wording is treated as an
// ordinary one.
bool _isQuoteSection(const OrvoDarirarOdadSection& section) {
  return section.heading == QLatin1String("Greatest quotes") ||
         section.heading == QLatin1String("Greatest quotes (continued)");
}

QString _ranges(const OrvoDarirarOdadCoverage& coverage) {
  QStringList ranges;
  for (const OrvoDarirarOdadRange& range : coverage.ranges) {
    ranges << _time(range.startSeconds) + QChar(0x2013) + _time(range.endSeconds);
  }
  return ranges.join(QStringLiteral(", "));
}

QString _coverageLine(const OrvoDarirarOdadCoverage& coverage) {
  // Any mode but "full" reads as sampled, an unknown one included.
  if (coverage.mode == QLatin1String("full")) return QStringLiteral("Full transcript");
  return QStringLiteral("Sampled transcript · ") + _ranges(coverage);
}

OrvoDarirarOdadTurn _lessonContinuity(const OrvoDarirarOdadLesson& lesson) {
  const OrvoDarirarOdadDocument& document = lesson.document;
  QStringList items{document.title, document.introduction};
  for (const OrvoDarirarOdadSection& section : document.sections) {
    items << section.heading;
    items << section.bullets;
  }
  items << document.takeaways;
  items << document.recallQuestions;
  // Cut after joining, so the limit covers the whole text with its line breaks, not each item.
  return {QStringLiteral("assistant"), orvoCutUtf16(items.join(u'\n'), kContinuityUnits)};
}

QString _tubeNoteText(const OrvoDarirarOdadLesson& lesson, const QString& version, const QString& topic) {
  const OrvoDarirarOdadDocument& document = lesson.document;
  // The empty string makes the blank line that _noteParts() splits at.
  QStringList lines{document.title, QString()};
  lines << (version == QLatin1String("long") ? QStringLiteral("Long") : QStringLiteral("Short")) + QStringLiteral(" tube");
  lines << QStringLiteral("Topic: ") + topic;
  lines << QString() << document.introduction;
  // Writes the heading even when there are no bullets, which is why the recall questions are
  // checked before the call.
  const auto block = [&lines](const QString& heading, const QStringList& bullets) {
    lines << QString() << heading;
    for (const QString& bullet : bullets) lines << QStringLiteral("• ") + bullet;
  };
  for (const OrvoDarirarOdadSection& section : document.sections) {
    // Quotes are held back for a second pass: sections A, quotes, B come out as A, B, takeaways,
    // recall questions, quotes.
    if (!_isQuoteSection(section)) block(section.heading, section.bullets);
  }
  block(QStringLiteral("Carry these ideas with you"), document.takeaways);
  if (!document.recallQuestions.isEmpty()) block(QStringLiteral("Recall and reflect"), document.recallQuestions);
  for (const OrvoDarirarOdadSection& section : document.sections) {
    if (_isQuoteSection(section)) block(section.heading, section.bullets);
  }
  const OrvoDarirarOdadCoverage& coverage = lesson.coverage;
  lines << QString();
  lines << QStringLiteral("Inspired by: ") + lesson.video.title;
  lines << QStringLiteral("Creator: ") + lesson.video.channelName;
  lines << QStringLiteral("Source: ") + lesson.sourceUrl().toString(QUrl::FullyEncoded);
  lines << QStringLiteral("Duration: ") + _time(coverage.durationSeconds);
  lines << QStringLiteral("Coverage: ") +
               (coverage.mode == QLatin1String("full") ? QStringLiteral("Full") : QStringLiteral("Sampled")) +
               QStringLiteral(" transcript");
  lines << QStringLiteral("Transcript ranges: ") + _ranges(coverage);
  return lines.join(u'\n');
}

// Only this title is shortened; the note's text keeps the full one, which _noteParts() prefers.
QString _noteTitle(const OrvoDarirarOdadLesson& lesson) { return orvoCutUtf16(lesson.document.title, kNoteTitleUnits); }

std::pair<QString, QString> _noteParts(const QString& title, const QString& text) {
  const qsizetype gap = text.indexOf(QStringLiteral("\n\n"));
  // Without a blank line, or with an empty first line, the stored title and the whole text are
  // used. "Sleep\n\nShort tube" has its gap at 5 and gives "Sleep" and "Short tube".
  if (gap <= 0) return {title, text};
  return {text.left(gap), text.mid(gap + 2)};
}

}  // namespace tube
