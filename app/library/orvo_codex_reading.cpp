/*
 * Turns a book's blocks into text, lines and pages. codexBlockText flattens a block's JSON to
 * plain text, codexReadingStyle picks its look, and OrvoCodexBlockLayout breaks it into lines of
 * equal height that can be drawn and hit-tested. codexReadingPages drives these to fill pages of a
 * given size, cutting long blocks with codexSliceBlock. Text positions passed in and out are those
 * of the source text; runs_ converts them to and from the layout's own.
 */
#include "app/library/orvo_codex_reading.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"

namespace {

// Null means that the key is missing or the JSON is no object. A member that is JSON null still
// gives a pointer, so callers test its kind.
const OrvoJson* rawMember(const OrvoCodexBlock& block, const char* key) {
  const OrvoJson& raw = block.rawJson();
  if (!raw.is_object()) return nullptr;
  const auto it = raw.find(key);
  return it == raw.end() ? nullptr : &*it;
}

// Joins nested values with line feeds. An object's non-null "text" stands for the whole object;
// otherwise its members except "type" are joined. So [{"text":"a"},{"type":"x","b":"c"}] gives "a"
// and "c" on two lines, and a null item leaves an empty line.
QString flattened(const OrvoJson& value) {
  if (value.is_string()) return orvoJsonToQString(value.get_ref<const std::string&>());
  if (value.is_null()) return QString();
  if (value.is_array()) {
    QStringList parts;
    for (const OrvoJson& item : value) parts << flattened(item);
    return parts.join(QLatin1Char('\n'));
  }
  if (value.is_object()) {
    const auto text = value.find("text");
    if (text != value.end() && !text->is_null()) return flattened(*text);
    QStringList parts;
    for (const auto& [key, member] : value.items()) {
      if (key != "type") parts << flattened(member);
    }
    return parts.join(QLatin1Char('\n'));
  }
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
  if (value.is_number_integer()) return QString::number(value.get<qint64>());
  return QString::fromStdString(orvoJsonDoubleText(value.get<double>()));
}

// The text as QTextLayout should see it: a line feed is a forced line break, a carriage return
// takes no room. Positions stay those of the source text.
QString layoutText(QString text) {
  for (QChar& c : text) {
    if (c == u'\n') {
      c = QChar::LineSeparator;
    } else if (c == u'\r') {
      c = QChar(0x200B);
    }
  }
  return text;
}

}  // namespace

QFont OrvoCodexReadingStyle::font(double scale) const {
  QFont f;
  f.setFamilies({family});
  // Pixel sizes are whole numbers: 20 at a scale of 1.12 is 22.4 and becomes 22. The lower bound
  // of 1 is there because Qt refuses a size of 0.
  f.setPixelSize(std::max(1, int(std::lround(size * scale))));
  f.setWeight(QFont::Weight(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return f;
}

// The text that is laid out and paged. A list with an items array becomes one bulleted line per
// item and ignores the block's text; without such an array it is treated like other blocks.
QString codexBlockText(const OrvoCodexBlock& block) {
  if (block.type == QLatin1String("list")) {
    if (const OrvoJson* items = rawMember(block, "items"); items && items->is_array()) {
      QStringList lines;
      for (const OrvoJson& item : *items) lines << QStringLiteral("\u2022 ") + flattened(item);
      return lines.join(QLatin1Char('\n'));
    }
  }
  QString text = block.text;
  if (text.isEmpty()) {
    for (const char* key : {"items", "lines", "rows", "content", "paragraphs"}) {
      // The first key with a non-null value wins, even when that value flattens to nothing.
      if (const OrvoJson* value = rawMember(block, key); value && !value->is_null()) {
        text = flattened(*value);
        break;
      }
    }
  }
  if (block.type == QLatin1String("source-link")) {
    if (const OrvoJson* url = rawMember(block, "url"); url && url->is_string()) {
      text += QLatin1Char('\n') + orvoJsonToQString(url->get_ref<const std::string&>());
    }
  }
  return text;
}

OrvoCodexReadingStyle codexReadingStyle(const OrvoCodexBlock& block, const QColor& color) {
  OrvoCodexReadingStyle style;
  // Matches anywhere in the type, so "subheading" is a heading too.
  const bool heading = block.type.contains(QLatin1String("heading"));
  style.size = heading ? 25 : 20;
  style.weight = heading ? 700 : 400;
  style.color = color;
  return style;
}

// Keeps the remaining members, such as type and direction, so a slice is styled like its source.
// Items and url are cleared because codexBlockText would otherwise bring back the whole list, or
// add the link again on each page.
OrvoCodexBlock codexSliceBlock(const OrvoCodexBlock& source, const QString& text) {
  OrvoJson raw = source.rawJson().is_object() ? source.rawJson() : OrvoJson::object();
  raw["text"] = orvoJsonText(text);
  raw["items"] = nullptr;
  raw["url"] = nullptr;
  return OrvoCodexBlock::fromJson(raw);
}

bool codexBlockIsRightToLeft(const OrvoCodexBlock& block) {
  const OrvoJson* direction = rawMember(block, "direction");
  return direction && direction->is_string() && direction->get_ref<const std::string&>() == "rtl";
}

OrvoCodexBlockLayout::OrvoCodexBlockLayout(const QString& text, const OrvoCodexReadingStyle& style, bool rightToLeft,
                                           double scale, double width, std::optional<int> maxLines)
    : text_(text), runs_(layoutText(text)), color_(style.color), lineHeight_(style.lineHeight(scale)) {
  const QFont font = style.font(scale);
  layout_ = std::make_unique<QTextLayout>(runs_.text(), font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  // AlignAbsolute keeps Qt from swapping left and right for right-to-left text.
  option.setAlignment(rightToLeft ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft | Qt::AlignAbsolute);
  layout_->setTextOption(option);
  layout_->setCacheEnabled(true);
  // The line's share above the baseline, as the font divides ascent and descent.
  const QFontMetricsF metrics(font);
  const double total = metrics.ascent() + metrics.descent();
  // With a line height of 30, an ascent of 16 and a descent of 4, the baseline lies 24 below the
  // top of the line. The fixed share covers a font that reports no height.
  const double baseline = total > 0 ? lineHeight_ * metrics.ascent() / total : lineHeight_ * 0.8;
  const int limit = maxLines ? std::max(1, *maxLines) : std::numeric_limits<int>::max();
  const double lineWidth = std::max(1.0, width);
  qsizetype end = 0;
  layout_->beginLayout();
  // At least one line is attempted, even for empty text; after that the loop stops at the line
  // limit or the end of the text.
  while (shown_ < limit && (shown_ == 0 || end < text_.size())) {
    QTextLine line = layout_->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    // Subtracting the line's own ascent puts the baselines at even distances, even where a
    // fallback font makes one line taller.
    line.setPosition(QPointF(0, shown_ * lineHeight_ + baseline - line.ascent()));
    end = runs_.fromLayout(line.textStart() + line.textLength());
    ++shown_;
  }
  layout_->endLayout();
  // True when the line limit left text over; codexReadingPages uses it to tell a block that fits
  // from one to be cut.
  exceeded_ = end < text_.size();
}

OrvoCodexBlockLayout::~OrvoCodexBlockLayout() = default;

// The position just behind the line, including the spaces or line break that end it, so a cut here
// starts the next slice with fresh text. Line numbers out of range are clamped, and a layout
// without lines gives 0.
qsizetype OrvoCodexBlockLayout::lineEnd(int line) const {
  const QTextLine textLine = layout_->lineAt(std::clamp(line, 0, std::max(0, shown_ - 1)));
  return textLine.isValid() ? runs_.fromLayout(textLine.textStart() + textLine.textLength()) : 0;
}

qsizetype OrvoCodexBlockLayout::positionAt(const QPointF& point) const {
  if (shown_ == 0) return 0;
  const int index = std::clamp(int(std::floor(point.y() / lineHeight_)), 0, shown_ - 1);
  if (point.y() < 0) return 0;
  if (point.y() >= height()) return lineEnd(shown_ - 1);
  return runs_.fromLayout(layout_->lineAt(index).xToCursor(point.x()));
}

void OrvoCodexBlockLayout::draw(QPainter& painter, const QPointF& origin, qsizetype selectionStart,
                                qsizetype selectionEnd, const QColor& highlight) const {
  QList<QTextLayout::FormatRange> selections;
  if (selectionEnd > selectionStart) {
    QTextLayout::FormatRange range;
    // Both ends are converted separately and the length taken from the results, since source and
    // layout positions may differ.
    range.start = int(runs_.toLayout(selectionStart));
    range.length = int(runs_.toLayout(selectionEnd)) - range.start;
    range.format.setBackground(highlight);
    selections << range;
  }
  painter.save();
  painter.setPen(color_);
  // Cuts at the top and bottom of the shown lines but leaves a line height of room on the left and
  // plenty on the right for glyphs that overhang. The caller's own clip stays in force.
  painter.setClipRect(QRectF(origin.x() - lineHeight_, origin.y(), 1e7, height()), Qt::IntersectClip);
  layout_->draw(&painter, origin, selections);
  painter.restore();
}

// Fills pages block by block. A block that does not fit is cut after the last line with room, the
// page is closed, and the rest goes on at the top of the next one. Blocks without text take no
// space, and the result holds at least one page, which is empty when there is nothing to show.
QList<OrvoCodexPage> codexReadingPages(const QList<OrvoCodexBlock>& blocks, const QColor& ink,
                                       std::optional<double> scaler, double height, double width) {
  const double layoutWidth = std::max(1.0, width);
  const double scale = scaler.value_or(1.0);
  QList<OrvoCodexPage> pages;
  OrvoCodexPage current;
  double used = 0;
  const auto closePage = [&] {
    pages << current;
    current.clear();
    used = 0;
  };
  for (const OrvoCodexBlock& block : blocks) {
    const QString text = codexBlockText(block);
    if (text.isEmpty()) continue;
    const OrvoCodexReadingStyle style = codexReadingStyle(block, ink);
    const double lineHeight = style.lineHeight(scale);
    const bool rightToLeft = codexBlockIsRightToLeft(block);
    qsizetype position = 0;
    while (position < text.size()) {
      const double remaining = std::max(1.0, height - used - kCodexBlockGap);
      // Only a page that already has content is closed here. An empty page too low for a line
      // still gets one through the minimum limit below, otherwise the loop would never advance.
      if (remaining < lineHeight && !current.isEmpty()) {
        closePage();
        continue;
      }
      // With 100 left and lines of 30, three lines fit.
      const int limit = std::max(1, int(std::min(1e6, std::floor(remaining / lineHeight))));
      const qsizetype rest = text.size() - position;
      // About what the limit's lines and two more hold (a quarter of the size per character).
      const double perLine = std::ceil(layoutWidth / std::max(1.0, 0.25 * style.size * scale));
      const qsizetype window = qsizetype(std::min(1e9, (limit + 2) * perLine)) + 16;
      // Lays out a window of the rest, widened until it holds a line past the limit's next one,
      // so the lines up to the limit break as they would in the whole rest.
      bool fits = false;
      qsizetype cut = 0;
      double laidOut = 0;
      for (qsizetype span = std::min(rest, window);; span = std::min(rest, span * 2)) {
        const OrvoCodexBlockLayout layout(text.mid(position, span), style, rightToLeft, scale, layoutWidth, limit + 1);
        const bool whole = span == rest;
        // A window that ends early could break its last line where the full text would not, so it
        // is accepted only when text remains even after line limit + 1. Doubling ends at the
        // latest when the window is the whole rest.
        if (whole || (layout.lineCount() > limit && layout.exceeded())) {
          fits = whole && layout.lineCount() <= limit && !layout.exceeded();
          laidOut = layout.height();
          cut = fits ? rest : layout.lineEnd(limit - 1);
          break;
        }
      }
      if (!fits) {
        // The cut takes at least one character so that the loop advances, yet never parts a
        // surrogate pair: it steps back before the pair, or takes both halves when that would
        // leave nothing.
        cut = std::max<qsizetype>(1, cut);
        if (cut < rest && QChar::isHighSurrogate(text.at(position + cut - 1).unicode())) --cut;
        if (cut == 0) cut = std::min<qsizetype>(2, rest);
      }
      current << codexSliceBlock(block, text.mid(position, cut));
      if (fits) {
        used += laidOut + kCodexBlockGap;
      } else {
        closePage();
      }
      position += cut;
    }
  }
  if (!current.isEmpty()) pages << current;
  if (pages.isEmpty()) pages << OrvoCodexPage{};
  return pages;
}
