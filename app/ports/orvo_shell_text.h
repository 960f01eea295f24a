// Small text operations of the shell that the media, file and study programs share.
#pragma once

#include <QtCore/QString>

// The part before the first "#", or the whole text when it has none.
QString orvoFirstSegment(const QString& text);
// With a one-character separator, the part after its last occurrence (the whole text when it does
// not occur); with any other separator, the last part of the text split at every occurrence. An
// empty separator splits between characters, so the last character is answered (never half of a
// surrogate pair), and "" for an empty text.
QString orvoLastSegment(const QString& text, const QString& separator);
