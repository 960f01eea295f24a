// How file names and paths appear on one line in rows and titles: always plain text, with line
// breaks and other control characters shown as spaces and U+FFFD, so a hostile name cannot break
// a row's layout. A lone surrogate (a byte of a name that is not UTF-8, as an exact listing
// carries it) shows as U+FFFD too. The name itself is never changed on disk or in a path.
#pragma once

#include <QtCore/QString>

inline QString orvoDisplayName(const QString& name) {
  QString shown = name;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    QChar& c = shown[i];
    if (c == u'\n' || c == u'\r' || c == u'\t') {
      c = u' ';
    } else if (c.unicode() < 32 || c.unicode() == 127) {
      c = QChar(0xFFFD);
    } else if (c.isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate()) {
      ++i;  // a pair is one character
    } else if (c.isSurrogate()) {
      c = QChar(0xFFFD);
    }
  }
  return shown;
}
