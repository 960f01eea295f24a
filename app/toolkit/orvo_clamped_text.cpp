#include "app/toolkit/orvo_clamped_text.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QResizeEvent>
#include <algorithm>

namespace {

// A text's own line breaks would give it lines beyond its count: they show as spaces.
QString inOneParagraph(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  for (const QChar c : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)}) {
    text.replace(c, QLatin1Char(' '));
  }
  return text;
}

}  // namespace

OrvoClampedText::OrvoClampedText(const QString& text, int maxLines, QWidget* parent)
    : OrvoText(inOneParagraph(text), parent), full_(text), paragraph_(inOneParagraph(text)), maxLines_(std::max(1, maxLines)) {
  setWordWrap(true);
  setAccessibleName(text);
}

void OrvoClampedText::setFullText(const QString& text) {
  if (text == full_) return;
  full_ = text;
  paragraph_ = inOneParagraph(text);
  shown_.clear();
  setAccessibleName(text);
  updateGeometry();
  clamp();
}

QString OrvoClampedText::shownIn(int room) const {
  if (room <= 0) return paragraph_;
  for (const QPair<int, QString>& known : std::as_const(shown_)) {
    if (known.first == room) return known.second;
  }
  QString shown = paragraph_;
  // Only a text cut short is shown as its lines; a whole one wraps as the label wraps it.
  if (orvoClampLines(paragraph_, font(), room, maxLines_ + 1).size() > maxLines_) {
    shown = orvoClampLines(paragraph_, font(), room, maxLines_).join(QLatin1Char('\n'));
  }
  if (shown_.size() == 8) shown_.clear();
  shown_.append({room, shown});
  return shown;
}

int OrvoClampedText::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return heightForWidthOf(shownIn(width - m.left() - m.right()), width);
}

QSize OrvoClampedText::sizeHint() const {
  ensurePolished();
  const QMargins m = contentsMargins();
  const QFontMetrics metrics = fontMetrics();
  // The width the label lays the line out in: its advance rounded to the nearest pixel is a
  // fraction short of it at times, and the line would wrap at the width it asked for.
  const int advance = laidOutWidth(paragraph_);
  const int most = metrics.averageCharWidth() * 80;
  const int room = std::min(advance, most);
  // On one line, with room for the ink its glyphs spill past its advance.
  const int width = (advance <= most ? std::max(room, lineWidth(paragraph_)) : room) + m.left() + m.right();
  return {width, heightForWidthOf(shownIn(room), width)};
}

void OrvoClampedText::resizeEvent(QResizeEvent* event) {
  OrvoText::resizeEvent(event);
  if (event->size().width() != event->oldSize().width()) clamp();
}

void OrvoClampedText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) shown_.clear();
  OrvoText::changeEvent(event);
  if (event->type() == QEvent::FontChange) clamp();
}

void OrvoClampedText::clamp() {
  const QString shown = shownIn(contentsRect().width());
  if (shown != text()) setText(shown);
}
