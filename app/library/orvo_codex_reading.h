// The Zovud reader's text: the plain text of any block, the one reading style, and the split of a
// chapter into pages that fit the reading sheet. The split measures with OrvoCodexBlockLayout, the
// same layout the reader draws with, so a page holds exactly the lines it shows.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <memory>
#include <optional>

#include "app/common/orvo_text.h"
#include "app/library/orvo_codex_records.h"

class QPainter;
class QPointF;
class QTextLayout;

struct OrvoCodexReadingStyle {
  QString family = QStringLiteral("Libre Caslon Display");
  double size = 20;
  int weight = 400;
  double height = 1.85;  // line height as a multiple of the size
  QColor color;

  QFont font(double scale = 1.0) const;
  double lineHeight(double scale = 1.0) const { return size * scale * height; }
};

// The block's text: bullet lines for a list's items, else its text, else the first of "items",
// "lines", "rows", "content", "paragraphs" flattened; a source link's URL on a line of its own.
QString codexBlockText(const OrvoCodexBlock& block);
// 25 bold for a block whose type contains "heading", else 20 normal.
OrvoCodexReadingStyle codexReadingStyle(const OrvoCodexBlock& block, const QColor& color);
// A block made for one page: the source's raw members with "text" set and "items", "url" null.
OrvoCodexBlock codexSliceBlock(const OrvoCodexBlock& source, const QString& text);
// The paginator's direction rule: raw "direction" is exactly "rtl".
bool codexBlockIsRightToLeft(const OrvoCodexBlock& block);

using OrvoCodexPage = QList<OrvoCodexBlock>;
inline constexpr double kCodexBlockGap = 12;

// The chapter's blocks as pages of at most `height` (each block followed by the gap, one more gap
// reserved at the bottom) at `width`. Never empty: a chapter without text gives one empty page.
QList<OrvoCodexPage> codexReadingPages(const QList<OrvoCodexBlock>& blocks, const QColor& ink,
                                       std::optional<double> scaler, double height, double width);

// A text laid out in the reading style: lines of the style's line height from the top, broken at
// word boundaries (anywhere inside a word longer than the line), at most `maxLines` lines when
// given (one more is laid out to tell whether the text goes on).
class OrvoCodexBlockLayout {
 public:
  OrvoCodexBlockLayout(const QString& text, const OrvoCodexReadingStyle& style, bool rightToLeft, double scale,
                       double width, std::optional<int> maxLines = std::nullopt);
  ~OrvoCodexBlockLayout();
  OrvoCodexBlockLayout(const OrvoCodexBlockLayout&) = delete;
  OrvoCodexBlockLayout& operator=(const OrvoCodexBlockLayout&) = delete;

  // Lines shown (within the limit) and their height.
  int lineCount() const { return shown_; }
  double height() const { return shown_ * lineHeight_; }
  double lineHeight() const { return lineHeight_; }
  // More text follows the last line shown.
  bool exceeded() const { return exceeded_; }
  // The text position just past line `line` (its trailing blanks and line break included).
  qsizetype lineEnd(int line) const;
  // The text position nearest to `point` (in layout coordinates).
  qsizetype positionAt(const QPointF& point) const;
  const QString& text() const { return text_; }

  // Draws the lines shown at `origin`, the range [selectionStart, selectionEnd) highlighted.
  void draw(QPainter& painter, const QPointF& origin, qsizetype selectionStart = 0, qsizetype selectionEnd = 0,
            const QColor& highlight = {}) const;

 private:
  QString text_;
  OrvoBreakableRuns runs_;  // what is laid out, and its positions against text_'s
  QColor color_;
  std::unique_ptr<QTextLayout> layout_;
  double lineHeight_ = 0;
  int shown_ = 0;
  bool exceeded_ = false;
};
