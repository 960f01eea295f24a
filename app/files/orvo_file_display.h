// How file names and paths appear on one line in rows and titles: always plain text, with line
// breaks and other control characters shown as spaces and U+FFFD, so a hostile name cannot break
// a row's layout. The name itself is never changed on disk or in a path.
#pragma once

#include <QtCore/QString>

inline QString orvoDisplayName(const QString& name) {
  QString shown = name;
  for (QChar& c : shown) {
    if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
    else if (c.unicode() < 32 || c.unicode() == 127) c = QChar(0xFFFD);
  }
  return shown;
}
