// Whether a list row shows the whole of its subtitle as painted at its present width.
#pragma once

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "app/toolkit/orvo_lists.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

// Waits until `row` is as tall as its width makes it; then answers how its subtitle falls short
// of whole: a line cut with an ellipsis, or lines that together are not the subtitle. Empty when
// every word of it shows.
inline QString subtitleShortfall(const OrvoListRow* row) {
  if (!row) return QStringLiteral("no row");
  if (!waitUntil([&] { return row->width() > 0 && row->height() >= row->heightForWidth(row->width()); })) {
    return QStringLiteral("not laid out: %1 high of %2").arg(row->height()).arg(row->heightForWidth(row->width()));
  }
  const QStringList lines = row->subtitleLines();
  const QString shown = lines.join(u'|');
  for (const QString& line : lines) {
    if (line.endsWith(QChar(0x2026)) && !row->subtitle().contains(line)) return QStringLiteral("cut: ") + shown;
  }
  // A line breaks at a space or, in a long path, anywhere: only the blanks between lines differ.
  const auto letters = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
  if (letters(lines.join(QString())) != letters(row->subtitle())) return QStringLiteral("not all of it: ") + shown;
  return QString();
}

}  // namespace orvo::test
