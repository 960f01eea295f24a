// The texts the DarirarOdad page makes from a reading: clock times, the coverage line, the
// continuity turn that carries the reading into every follow-up, the plain-text note a saved
// reading becomes, and the split of a saved note into its heading and body.
#pragma once

#include <QtCore/QString>
#include <utility>

#include "app/trinity/orvo_trinity_tube.h"

namespace tube {

// Seconds as a clock text: rounded to whole seconds (halves away from zero), m:ss under an
// hour, h:mm:ss from one hour on.
QString _time(double seconds);
// Exactly "Greatest quotes" or "Greatest quotes (continued)", case and spacing included.
bool _isQuoteSection(const OrvoDarirarOdadSection& section);
// "Full transcript", or "Sampled transcript · " and every range as start–end, joined by ", ".
QString _coverageLine(const OrvoDarirarOdadCoverage& coverage);
// The ranges alone, as in the coverage line.
QString _ranges(const OrvoDarirarOdadCoverage& coverage);
// The reading's own text, as the assistant's turn at the head of every follow-up: title,
// introduction, each section's heading and bullets in document order, takeaways and recall
// questions, one per line, cut to 12,000 UTF-16 units (never inside a pair).
OrvoDarirarOdadTurn _lessonContinuity(const OrvoDarirarOdadLesson& lesson);
// The note a saved reading becomes: the title and a blank line first, quote sections after the
// takeaways and recall questions, the source lines last. `version` is "short" or "long".
QString _tubeNoteText(const OrvoDarirarOdadLesson& lesson, const QString& version, const QString& topic);
// The document title cut to the note title's 160 UTF-16 units, never inside a pair.
QString _noteTitle(const OrvoDarirarOdadLesson& lesson);
// A saved note's text as heading and body, cut at its first blank line; with no blank line, or one
// at the very start, the note's title heads the whole text.
std::pair<QString, QString> _noteParts(const QString& title, const QString& text);

}  // namespace tube
