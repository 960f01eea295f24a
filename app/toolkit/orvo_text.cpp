#include "app/toolkit/orvo_text.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/common/orvo_text.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// Qt's document layout works in 26.6 fixed point, truncating; its sums and comparisons are made
// here the same way so that every line lands where it would put it.
int fixed(qreal value) { return int(value * qreal(64)); }
qreal real(int value) { return qreal(value) / qreal(64); }

// The text option a label's document starts from.
const QTextOption& documentOption() {
  static const QTextOption option = QTextDocument().defaultTextOption();
  return option;
}

unsigned floorSqrt(unsigned n) {
  unsigned root = unsigned(std::sqrt(double(n)));
  while (root > 0 && root * root > n) --root;
  while ((root + 1) * (root + 1) <= n) ++root;
  return root;
}

// A text whose long words break is laid out on its own, its paragraphs as lines of one block.
QString withLineSeparators(QString text) {
  text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  for (const QChar c : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::ParagraphSeparator)}) text.replace(c, QChar::LineSeparator);
  return text;
}

// Characters the document takes for block or frame boundaries or objects, and tabs, whose stops it
// works out on its own: a text with any of them is left to the label.
bool laidOutAsOneBlock(const QString& text) {
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'\n':
      case u'\r':
      case u'\t':
      case 0x2028:
      case 0x2029:
      case 0xFDD0:
      case 0xFDD1:
      case 0xFFFC:
        return false;
      default:
        break;
    }
  }
  return !text.isRightToLeft();
}

// What a line's first glyph spills before its start in `font`, read once for every text: a page
// lays out many lines that start with the same few letters, and each new text its lines again.
int startSpillOf(const QFont& font, const QString& glyph, bool rightToLeft) {
  struct Key {
    QFont font;
    QString glyph;
    bool rightToLeft;
    bool operator==(const Key& other) const {
      return rightToLeft == other.rightToLeft && glyph == other.glyph && font == other.font;
    }
  };
  struct Hash {
    size_t operator()(const Key& key) const { return qHashMulti(0, key.glyph, key.font, key.rightToLeft); }
  };
  thread_local std::unordered_map<Key, int, Hash> known;
  Key key{font, glyph, rightToLeft};
  if (const auto found = known.find(key); found != known.end()) return found->second;
  if (known.size() >= 4096) known.clear();
  const int spill = orvoStartSpillPixels(font, glyph, rightToLeft);
  known.emplace(std::move(key), spill);
  return spill;
}

}  // namespace

// One paragraph of plain text laid out as the label's document lays out its only block, at the
// document's text width: the same text option, line widths, line heights and the document's size
// and ideal width from them, and the same left margin the block is given to hold the ink its
// lines' first glyphs spill before their start (a text that starts right to left, as the label
// lays it out, runs from the right and holds no such margin).
struct OrvoText::Plain {
  QString text;
  QFont font;
  int align = 0;
  bool anywhere = false;  // long words break at the line's end
  bool rightToLeft = false;
  int first = 0;          // what the first glyph's ink reaches before the start
  bool starts = false;    // later lines' first glyphs are held too (a selectable text's)
  int inset = 0;          // the block's left margin at the width laid out for
  std::optional<OrvoBreakableRuns> runs;  // what a text breaking long words lays out
  QTextLayout layout;
  std::optional<qreal> width;  // the text width the lines are laid out for
  QSizeF size;
  qreal ideal = 0;

  Plain(const QString& text, const QFont& font, int align, bool anywhere, int first, bool starts)
      : text(text), font(font), align(align), anywhere(anywhere), rightToLeft(text.isRightToLeft()),
        first(rightToLeft ? 0 : first), starts(starts && !rightToLeft) {
    if (anywhere) runs.emplace(withLineSeparators(text));
    layout.setText(runs ? runs->text() : text);
    layout.setFont(font);
    layout.setCacheEnabled(true);
  }

  // The most any line but the first spills before its start as laid out now.
  int laterStarts() {
    const QString& laidOut = layout.text();
    int most = 0;
    for (int i = 1; i < layout.lineCount(); ++i) {
      const QString glyph = orvoFirstGlyph(QStringView(laidOut).sliced(layout.lineAt(i).textStart()));
      if (!glyph.isEmpty()) most = std::max(most, startSpillOf(font, glyph, false));
    }
    return most;
  }

  // As the document does for setTextWidth(textWidth): below zero, no wrapping at all. The block's
  // one margin holds the largest spill of its lines' first glyphs; a wider margin may wrap the
  // lines anew, so it only grows until no line spills past it.
  void layOut(qreal textWidth) {
    if (width && *width == textWidth) return;
    inset = first;
    for (;;) {
      layOutAt(textWidth);
      const int later = starts && layout.lineCount() > 1 ? laterStarts() : 0;
      if (later <= inset) break;
      inset = later;
    }
    width = textWidth;
  }

  void layOutAt(qreal textWidth) {
    QTextOption option = documentOption();
    option.setAlignment(QFlag(align));
    option.setWrapMode(!(align & Qt::TextWordWrap) ? QTextOption::ManualWrap
                       : anywhere                   ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                    : QTextOption::WordWrap);
    const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    option.setTextDirection(direction);
    option.setTabs({});
    option.setAlignment(QStyle::visualAlignment(direction, option.alignment()));
    if (textWidth < 0) option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    const int right = fixed(std::max<qreal>(0, textWidth));
    // The lines' room within the block's margin.
    const int room = std::max(0, right - fixed(inset));
    int y = 0, bottom = 0, contents = 0;
    layout.beginLayout();
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLeadingIncluded(true);
      line.setLineWidth(real(room));
      // A word wider than the line widens it.
      if (fixed(line.naturalTextWidth()) > room) line.setLineWidth(std::max(line.naturalTextWidth(), real(room)));
      const int height = fixed(std::ceil(line.ascent() + line.descent() + line.leading()));
      line.setPosition(QPointF(inset, real(y)));
      bottom = y + fixed(line.height());
      y += height;
      contents = std::max(contents, fixed(line.x() + line.naturalTextWidth()));
    }
    layout.endLayout();
    y = std::max(y, bottom);
    size = QSizeF(real(std::max(right, contents)), real(y));
    ideal = real(contents);
  }

  // As QTextDocument::adjustSize: a width near the golden ratio, then the ideal width there.
  QSizeF adjusted() {
    const int most = QFontMetrics(font).horizontalAdvance(QLatin1Char('x')) * 80;
    int w = most;
    layOut(w);
    if (size.width() != 0) {
      w = int(floorSqrt(unsigned(5 * size.height() * size.width() / 3)));
      layOut(std::min(w, most));
      if (w * 3 < 5 * size.height()) {
        w = int(floorSqrt(unsigned(2 * size.height() * size.width())));
        layOut(std::min(w, most));
      }
    }
    layOut(ideal);
    return size;
  }
};

OrvoText::OrvoText(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setText(text);
  restyle();
}

OrvoText::~OrvoText() = default;

void OrvoText::setText(const QString& text) {
  if (!held_) {
    QLabel::setText(text);
    return;
  }
  // The label makes a document for any focusable text; a held-back one stays without.
  const Qt::FocusPolicy policy = focusPolicy();
  setFocusPolicy(Qt::NoFocus);
  QLabel::setText(text);
  setFocusPolicy(policy);
}

void OrvoText::setRole(Role role) {
  role_ = role;
  restyle();
}

void OrvoText::setContainerStyle(std::optional<OrvoTextStyle> style) {
  container_ = std::move(style);
  restyle();
}

void OrvoText::setContainerInk(std::optional<QColor> ink) {
  if (containerInk_ == ink) return;
  containerInk_ = ink;
  restyle();
}

void OrvoText::setColorRole(std::optional<ColorRole> role) {
  if (colorRole_ == role) return;
  colorRole_ = role;
  restyle();
}

void OrvoText::setStyleOverride(const OrvoTextStyle& style) {
  override_ = style;
  restyle();
}

OrvoTextStyle OrvoText::effectiveStyle() const {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  OrvoTextStyle style = orvoThemed(*theme, container_ ? *container_ : theme->textTheme.*role_);
  if (containerInk_) style.color = *containerInk_;
  if (colorRole_) style.color = theme->colorScheme.**colorRole_;
  if (!style.color) style.color = theme->colorScheme.onSurface;
  return style.merged(override_);
}

void OrvoText::setSelectable(bool selectable) {
  const Qt::TextInteractionFlags flags = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
  if (!selectable) {
    const bool wasHeld = held_.has_value();
    held_.reset();
    plain_.reset();
    QLabel::setTextInteractionFlags(Qt::NoTextInteraction);
    // The focus policy a held-back text took, as the label would have set and now cleared it.
    if (wasHeld) setFocusPolicy(Qt::NoFocus);
    return;
  }
  if (held_ || QLabel::textInteractionFlags() == flags) return;
  // Held back, with the focus policy the label gives a selectable text.
  held_ = flags;
  setFocusPolicy(Qt::ClickFocus);
}

Qt::TextInteractionFlags OrvoText::textInteractionFlags() const {
  return held_ ? *held_ : QLabel::textInteractionFlags();
}

void OrvoText::setSelection(int start, int length) {
  activate();
  QLabel::setSelection(start, length);
}

void OrvoText::activate() {
  if (!held_) return;
  const Qt::TextInteractionFlags flags = *held_;
  held_.reset();
  plain_.reset();
  QLabel::setTextInteractionFlags(flags);
  // The label's text control keeps its document as a child; the label fills it in when it first
  // measures or paints, and anew with every text.
  QTextDocument* document = findChild<QTextDocument*>();
  if (document && document != document_) {
    document_ = document;
    // Filled in anew, the document holds its paragraphs' first glyphs at once (the label may be
    // handling a press); its later lines' once it is laid out.
    connect(document, &QTextDocument::contentsChanged, this, [this] {
      if (holdingInk_) return;
      inkHeld_.reset();
      holdDocumentInkAt(-1);
    });
    holdDocumentInk();
  }
}

bool OrvoText::holdsStarts() const {
  return bool(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

int OrvoText::startInset(const QString& text) const {
  if (!holdsStarts()) return 0;
  return orvoStartSpillPixels(font(), text, false);
}

void OrvoText::holdDocumentInk() { holdDocumentInkAt(wordWrap() ? documentRect().width() : -1); }

int OrvoText::documentWidthAt(int w) const {
  // As the label's measure takes it.
  if (minimumWidth() > 0) w = std::max(w, minimumWidth());
  const QMargins margins = contentsMargins();
  int hextra = 2 * margin();
  const int align = QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, QFlag(labelAlign()));
  int m = indent();
  if (m < 0 && frameWidth()) m = fontMetrics().horizontalAdvance(QLatin1Char('x')) - margin() * 2;
  if (m > 0 && (align & (Qt::AlignLeft | Qt::AlignRight))) hextra += m;
  return std::max(0, w - hextra - margins.left() - margins.right());
}

void OrvoText::holdDocumentInkAt(int textWidth) {
  // Setting a block's format changes the document again.
  if (!document_ || holdingInk_) return;
  const QFont now = font();
  const int align = labelAlign();
  if (inkHeld_ && inkHeld_->width == textWidth && inkHeld_->align == align && inkHeld_->font == now) return;
  holdingInk_ = true;
  // The label fills its document in, and sets how it wraps, when it measures.
  if (textWidth >= 0) QLabel::heightForWidth(width());
  const qreal kept = document_->textWidth();
  if (textWidth >= 0) document_->setTextWidth(textWidth);
  for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
    const QString text = block.text();
    const bool rightToLeft = block.textDirection() == Qt::RightToLeft;
    // The block's one margin holds what the first glyph of any of its lines spills; a wider one
    // may wrap the lines anew, so it only grows until no line spills past it.
    for (int inset = orvoStartSpillPixels(now, text, rightToLeft);;) {
      QTextBlockFormat format = block.blockFormat();
      const qreal left = rightToLeft ? 0 : inset, right = rightToLeft ? inset : 0;
      if (format.leftMargin() != left || format.rightMargin() != right) {
        format.setLeftMargin(left);
        format.setRightMargin(right);
        QTextCursor(block).setBlockFormat(format);
      }
      if (textWidth < 0) break;
      document_->documentLayout()->blockBoundingRect(block);  // lays the block out
      const QTextLayout* lines = block.layout();
      int later = 0;
      for (int i = 1; i < lines->lineCount(); ++i) {
        const QString glyph = orvoFirstGlyph(QStringView(text).sliced(lines->lineAt(i).textStart()));
        if (!glyph.isEmpty()) later = std::max(later, startSpillOf(now, glyph, rightToLeft));
      }
      if (later <= inset) break;
      inset = later;
    }
  }
  if (textWidth >= 0 && document_->textWidth() != kept) document_->setTextWidth(kept);
  inkHeld_ = InkHeld{textWidth, align, now};
  holdingInk_ = false;
}

int OrvoText::labelAlign() const { return int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0); }

void OrvoText::setBreaksLongWords(bool breaks) {
  if (breaksLongWords_ == breaks) return;
  breaksLongWords_ = breaks;
  plain_.reset();
  updateGeometry();
  update();
}

bool OrvoText::laidOutOnItsOwn(const QString& text) const {
  const bool ownLayout = breaksLongWords_ && !held_;
  return !text.isEmpty() && textFormat() == Qt::PlainText && !buddy() &&
         (ownLayout || laidOutAsOneBlock(text)) &&
         documentOption().textDirection() != Qt::RightToLeft && !style()->inherits("QStyleSheetStyle");
}

OrvoText::Plain* OrvoText::plain() const {
  if (!held_ && !breaksLongWords_) return nullptr;
  const QString current = text();
  if (!laidOutOnItsOwn(current)) {
    // A text the document lays out otherwise: the label takes over with its own.
    const_cast<OrvoText*>(this)->activate();
    return nullptr;
  }
  const QFont now = font();
  const int align = labelAlign();
  const bool starts = holdsStarts();
  if (!plain_ || plain_->text != current || plain_->font != now || plain_->align != align ||
      plain_->anywhere != breaksLongWords_ || plain_->starts != starts) {
    plain_ = std::make_unique<Plain>(current, now, align, breaksLongWords_, startInset(current), starts);
  }
  return plain_.get();
}

// The label's sizeForWidth() for `text`: over `plain`, the layout of its own, or, without one, by
// the font's metrics as the label measures a plain text it keeps no document for.
QSize OrvoText::sizeForWidthOf(Plain* plain, const QString& text, int w) const {
  if (minimumWidth() > 0) w = std::max(w, minimumWidth());
  const QMargins margins = contentsMargins();
  const QSize contentsMargin(margins.left() + margins.right(), margins.top() + margins.bottom());
  int hextra = 2 * margin();
  int vextra = hextra;
  const Qt::LayoutDirection direction =
      plain ? documentOption().textDirection() : text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  const int align = QStyle::visualAlignment(direction, QFlag(labelAlign()));
  int m = indent();
  if (m < 0 && frameWidth()) m = fontMetrics().horizontalAdvance(QLatin1Char('x')) - margin() * 2;
  if (m > 0) {
    if ((align & Qt::AlignLeft) || (align & Qt::AlignRight)) hextra += m;
    if ((align & Qt::AlignTop) || (align & Qt::AlignBottom)) vextra += m;
  }
  const QFontMetrics metrics = fontMetrics();
  // Centring is left out of the metrics' measure, as the label leaves it out.
  const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
  const auto bounds = [&](int width) { return QSizeF(metrics.boundingRect(0, 0, width, 2000, flags, text).size()); };
  QSizeF size;
  if (align & Qt::TextWordWrap) {
    if (w >= 0) {
      if (plain) {
        plain->layOut(std::max(w - hextra - contentsMargin.width(), 0));
        size = plain->size;
      } else {
        size = bounds(w - hextra - contentsMargin.width());
      }
    } else if (!held_ || !plain) {
      // Not selectable: the width the label tries for a text without a document, 80 average
      // characters, then half and a quarter of it for a short text.
      const int tried = std::min(metrics.averageCharWidth() * 80, maximumWidth()) - hextra - contentsMargin.width();
      const auto fitted = [plain, &bounds](int width) {
        if (!plain) return bounds(width);
        plain->layOut(std::max(width, 0));
        return QSizeF(plain->ideal, plain->size.height());
      };
      size = fitted(tried);
      if (size.height() < 4 * metrics.lineSpacing() && size.width() > tried / 2) size = fitted(tried / 2);
      if (size.height() < 2 * metrics.lineSpacing() && size.width() > tried / 4) size = fitted(tried / 4);
    } else {
      size = plain->adjusted();
    }
  } else if (plain) {
    plain->layOut(-1);
    size = plain->size;
  } else {
    size = bounds(2000 - hextra - contentsMargin.width());
  }
  const QSize contents(int(std::ceil(size.width())) + hextra, int(std::ceil(size.height())) + vextra);
  return (contents + contentsMargin).expandedTo(minimumSize());
}

int OrvoText::heightForWidthOf(const QString& text, int width) const {
  if (text == this->text()) return OrvoText::heightForWidth(width);
  if ((held_ || breaksLongWords_) && laidOutOnItsOwn(text)) {
    Plain other(text, font(), labelAlign(), breaksLongWords_, startInset(text), holdsStarts());
    return sizeForWidthOf(&other, text, width).height();
  }
  return sizeForWidthOf(nullptr, text, width).height();
}

int OrvoText::laidOutWidth(const QString& line) const {
  return fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft, line).width();
}

int OrvoText::lineWidth(const QString& line) const {
  const QFont now = font();
  if (lineWidth_ && lineWidth_->first.first == line && lineWidth_->first.second == now) return lineWidth_->second;
  int width = fontMetrics().horizontalAdvance(line);
  if (const OrvoInkSpill spill = orvoInkSpill(now, line); !spill.none()) {
    const qreal exact = QFontMetricsF(now).horizontalAdvance(line);
    width = std::max(laidOutWidth(line), int(std::ceil(exact)) + spill.rightPixels(exact)) + spill.leftPixels();
  }
  lineWidth_ = {{line, now}, width};
  return width;
}

OrvoText::Hints OrvoText::plainHints() const {
  Plain* plain = plain_.get();
  const QString current = text();
  const QSize size = sizeForWidthOf(plain, current, -1);
  QSize minimum(sizeForWidthOf(plain, current, 0).width(), sizeForWidthOf(plain, current, QWIDGETSIZE_MAX).height());
  if (size.height() < minimum.height()) minimum.setHeight(size.height());
  return {size, minimum};
}

// The label's documentRect(): the contents less the margin and the indent.
QRect OrvoText::documentRect() const {
  QRect rect = contentsRect();
  rect.adjust(margin(), margin(), -margin(), -margin());
  const int align = QStyle::visualAlignment(documentOption().textDirection(), QFlag(labelAlign()));
  int m = indent();
  if (m < 0 && frameWidth()) m = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
  if (m > 0) {
    if (align & Qt::AlignLeft) rect.setLeft(rect.left() + m);
    if (align & Qt::AlignRight) rect.setRight(rect.right() - m);
    if (align & Qt::AlignTop) rect.setTop(rect.top() + m);
    if (align & Qt::AlignBottom) rect.setBottom(rect.bottom() - m);
  }
  return rect;
}

// As the label paints its document: placed in the document rect by the vertical alignment, the
// lines drawn in the palette's text colour (the foreground role's while enabled).
void OrvoText::paintEvent(QPaintEvent* event) {
  Plain* plain = this->plain();
  const QRect area = documentRect();
  const QRect inked = inkArea(hints(), area);
  if (!plain) {
    // A new wrap or alignment may start the lines with other glyphs.
    holdDocumentInk();
    if (inked == area) {
      QLabel::paintEvent(event);
      return;
    }
    // As the label draws a plain text it keeps no document for, aligned where its ink shows.
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    const int flags = QStyle::visualAlignment(Qt::LeftToRight, QFlag(labelAlign())) | Qt::TextForceLeftToRight;
    style()->drawItemText(&painter, inked, flags, option.palette, isEnabled(), text(), foregroundRole());
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  plain->layOut(inked.width());
  const qreal height = plain->size.height();
  qreal top = 0;
  if (alignment() & Qt::AlignVCenter) top = std::max((area.height() - height) / 2, qreal(0));
  else if (alignment() & Qt::AlignBottom) top = std::max(area.height() - height, qreal(0));
  const QRectF laid = QRectF(area.x(), top + area.y(), area.width(), area.height()).toAlignedRect();
  QStyleOption option;
  option.initFrom(this);
  QPalette palette = option.palette;
  if (foregroundRole() != QPalette::Text && isEnabled()) palette.setColor(QPalette::Text, palette.color(foregroundRole()));
  painter.translate(laid.topLeft());
  painter.setClipRect(laid.translated(-laid.x(), -laid.y()));
  painter.translate(inked.x() - area.x(), 0);
  painter.setPen(palette.color(QPalette::Text));
  // Once the label holds the text, what the user selected in its document.
  QList<QTextLayout::FormatRange> selections;
  if (!held_ && hasSelectedText()) {
    const auto laidOut = [plain](qsizetype position) { return int(plain->runs ? plain->runs->toLayout(position) : position); };
    const int start = selectionStart();
    QTextLayout::FormatRange range;
    range.start = laidOut(start);
    range.length = laidOut(start + selectedText().size()) - range.start;
    range.format.setBackground(palette.brush(QPalette::Highlight));
    range.format.setForeground(palette.brush(QPalette::HighlightedText));
    selections << range;
  }
  plain->layout.draw(&painter, QPointF(), selections, QRectF(QPointF(), plain->size));
}

std::optional<QPointF> OrvoText::documentPointFor(const QPointF& point) {
  if (held_ || !breaksLongWords_ || !document_) return std::nullopt;
  Plain* plain = this->plain();
  if (!plain) return std::nullopt;
  // Where the paint puts the lines.
  const QRect area = documentRect();
  const QRect inked = inkArea(hints(), area);
  plain->layOut(inked.width());
  const auto top = [&](qreal height) {
    if (alignment() & Qt::AlignVCenter) return std::max((area.height() - height) / 2, qreal(0));
    if (alignment() & Qt::AlignBottom) return std::max(area.height() - height, qreal(0));
    return qreal(0);
  };
  const QPointF local = point - QPointF(inked.x(), std::round(area.y() + top(plain->size.height())));
  const QTextLayout& lines = plain->layout;
  if (lines.lineCount() == 0) return std::nullopt;
  int index = 0;
  while (index + 1 < lines.lineCount() && local.y() >= lines.lineAt(index + 1).y()) ++index;
  const QTextLine line = lines.lineAt(index);
  const int laidOut = line.xToCursor(local.x());
  const int position = int(plain->runs ? plain->runs->fromLayout(laidOut) : laidOut);
  // The document as the label lays it out, filled in and at the width it is shown at.
  if (document_->isEmpty() && !text().isEmpty()) QLabel::heightForWidth(width());
  document_->setTextWidth(area.width());
  const QTextBlock block = document_->findBlock(position);
  if (!block.isValid() || !block.layout()) return std::nullopt;
  const QRectF blockRect = document_->documentLayout()->blockBoundingRect(block);
  const QTextLine held = block.layout()->lineForTextPosition(position - block.position());
  if (!held.isValid()) return std::nullopt;
  // As far into the character there as into the one drawn.
  const qreal into = local.x() - line.cursorToX(laidOut);
  const QPointF at = blockRect.topLeft() + QPointF(held.cursorToX(position - block.position()) + into, held.y() + held.height() / 2);
  return at + QPointF(area.x(), area.y() + top(document_->size().height()));
}

OrvoText::Measured OrvoText::measuredNow() const {
  return {text(),       font(),           wordWrap(),      textFormat(),    textInteractionFlags(),
          layoutDirection(), margin(),    indent(),        minimumWidth(),  contentsMargins(),
          alignment(),  minimumHeight(),  maximumWidth(),  frameWidth(),    logicalDpiY(),
          buddy() != nullptr, breaksLongWords_};
}

// Forgets what was measured for a set-up that has changed since.
void OrvoText::refreshMeasured() const {
  Measured now = measuredNow();
  if (measured_ && *measured_ == now) return;
  measured_ = std::move(now);
  heights_.clear();
  hints_.reset();
}

struct OrvoText::Shared {
  std::optional<Hints> hints;
  QVarLengthArray<QPair<int, int>, 8> heights;
};

OrvoText::Shared* OrvoText::sharedFor(const Measured& m) {
  struct Hash {
    size_t operator()(const Measured& m) const {
      return qHashMulti(0, m.text, m.font, m.wordWrap, int(m.format), int(m.interaction), int(m.direction), m.margin,
                        m.indent, m.minimumWidth, m.contents.left(), m.contents.top(), m.contents.right(),
                        m.contents.bottom(), int(m.alignment), m.minimumHeight, m.maximumWidth, m.frameWidth, m.dpi,
                        m.buddy);
    }
  };
  thread_local std::unordered_map<Measured, Shared, Hash> shared;
  if (const auto found = shared.find(m); found != shared.end()) return &found->second;
  if (shared.size() >= 4096) shared.clear();
  return &shared.emplace(m, Shared()).first->second;
}

int OrvoText::heightForWidth(int width) const {
  // A box layout asks at the whole line's width, also of a text that never grows past its maximum
  // width: answered for that wider width, a paragraph kept narrow gets too few lines' height.
  width = std::min(width, maximumWidth());
  refreshMeasured();
  for (const QPair<int, int>& known : std::as_const(heights_)) {
    if (known.first == width) return known.second;
  }
  Shared* shared = pixmap().isNull() && !movie() ? sharedFor(*measured_) : nullptr;
  std::optional<int> height;
  if (shared) {
    for (const QPair<int, int>& known : std::as_const(shared->heights)) {
      if (known.first == width) height = known.second;
    }
  }
  if (!height) {
    Plain* plain = this->plain();
    if (plain) {
      height = sizeForWidthOf(plain, text(), width).height();
    } else if (document_ && wordWrap()) {
      // The document's margins are those its lines take at the width shown; measured at another,
      // they are those its lines take there.
      auto* self = const_cast<OrvoText*>(this);
      self->holdDocumentInkAt(documentWidthAt(width));
      height = QLabel::heightForWidth(width);
      self->holdDocumentInk();
    } else {
      height = QLabel::heightForWidth(width);
    }
    if (shared) {
      if (shared->heights.size() == 8) shared->heights.clear();
      shared->heights.append({width, *height});
    }
  }
  // A few widths are enough for the passes of one layout; a text resized over and over starts afresh.
  if (heights_.size() == 8) heights_.clear();
  heights_.append({width, *height});
  return *height;
}

OrvoText::Hints OrvoText::hints() const {
  // As QLabel does before it measures: a style may still set the font.
  ensurePolished();
  refreshMeasured();
  if (hints_) return *hints_;
  Shared* shared = pixmap().isNull() && !movie() ? sharedFor(*measured_) : nullptr;
  if (shared && shared->hints) {
    hints_ = shared->hints;
  } else {
    if (plain()) {
      hints_ = plainHints();
    } else {
      const QSize minimum = QLabel::minimumSizeHint();
      hints_ = Hints{QLabel::sizeHint(), minimum};
    }
    holdInk(*hints_);
    if (shared) shared->hints = hints_;
  }
  return *hints_;
}

// A selectable text keeps the place its document gives it once the user reaches for it: it is
// left as it was, as are texts of more than one line, framed or indented ones and a right-to-left
// one.
void OrvoText::holdInk(Hints& h) const {
  const QString current = text();
  if (current.isEmpty() || textFormat() != Qt::PlainText || buddy() || !laidOutAsOneBlock(current) ||
      (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) ||
      frameWidth() > 0 || indent() > 0 || style()->inherits("QStyleSheetStyle")) {
    return;
  }
  const OrvoInkSpill spill = orvoInkSpill(font(), current);
  if (spill.none()) return;
  const QMargins m = contentsMargins();
  const int sides = m.left() + m.right() + 2 * margin();
  const qreal exact = QFontMetricsF(font()).horizontalAdvance(current);
  const int advance = int(std::ceil(exact));
  // A wrapped text narrower than its advance at its hint shows more than one line there.
  if (wordWrap() && h.size.width() < advance + sides) return;
  // The label's measure holds the last glyph's ink as its metrics box it; the outline may reach
  // further.
  const int line = std::max(h.size.width() - sides, advance + spill.rightPixels(exact));
  const int left = spill.leftPixels();
  h.size.setWidth(line + left + sides);
  if (!wordWrap()) h.minimum.setWidth(std::max(h.minimum.width(), h.size.width()));
  if (left == 0) return;
  h.inkLeft = left;
  h.inkWidth = line + left;
}

QRect OrvoText::inkArea(const Hints& h, const QRect& area) {
  if (h.inkLeft == 0 || area.width() < h.inkWidth) return area;
  return area.adjusted(h.inkLeft, 0, 0, 0);
}

QSize OrvoText::sizeHint() const { return hints().size; }

QSize OrvoText::minimumSizeHint() const { return hints().minimum; }

bool OrvoText::event(QEvent* event) {
  switch (event->type()) {
    // The user reaches for the text: the label takes it, with its document, before the event.
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::KeyPress:
    case QEvent::InputMethod:
      activate();
      break;
    default:
      break;
  }
  // A text that breaks long words draws lines of its own while the label's document, which
  // lets a long word run on, takes the mouse: the event goes to the document where it holds the
  // character drawn under the pointer.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (const std::optional<QPointF> at = documentPointFor(mouse->position())) {
        QMouseEvent moved(mouse->type(), *at, mapToGlobal(*at), mouse->button(), mouse->buttons(), mouse->modifiers(),
                          mouse->pointingDevice());
        moved.setTimestamp(mouse->timestamp());
        const bool handled = QLabel::event(&moved);
        event->setAccepted(moved.isAccepted());
        return handled;
      }
      break;
    }
    default:
      break;
  }
  // The label makes its document when polished; a held-back text is polished as a frame.
  const bool handled = held_ && event->type() == QEvent::Polish ? QFrame::event(event) : QLabel::event(event);
  // The ink a first glyph spills is the font's; which glyphs start lines, the width's.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::Resize) holdDocumentInk();
  // Shown, it may stand under another theme than the one it was built under (built before it
  // joined this tree); restyling to the same font and colours changes nothing.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::ParentChange ||
      event->type() == QEvent::Show) {
    restyle();
  }
  return handled;
}

void OrvoText::restyle() {
  const OrvoTextStyle style = effectiveStyle();
  setFont(orvoFontFor(this, style));
  QPalette p = palette();
  p.setColor(QPalette::WindowText, *style.color);
  p.setColor(QPalette::Text, *style.color);
  setPalette(p);
}

int OrvoInkSpill::leftPixels() const { return int(std::ceil(left)); }

int OrvoInkSpill::rightPixels(qreal advance) const {
  return std::max(0, int(std::ceil(advance + right)) - int(std::ceil(advance)));
}

OrvoInkSpill orvoInkSpill(const QFont& font, const QString& line) {
  // Somewhat more than the shear of a slant made for a face that has none.
  constexpr qreal kSlant = 0.25;
  if (line.isEmpty()) return {};
  const QFontMetricsF metrics(font);
  const qreal advance = metrics.horizontalAdvance(line);
  // The metrics' box is the glyphs' boxes rounded outwards (and wider still for a slant the face
  // lacks): ink within the advance by that box is within it, without tracing any outline. A face
  // standing in for missing letters (Hebrew in a Latin face) boxes them upright even where they are
  // slanted, so an italic box is widened by the slant first.
  QRectF rough = metrics.boundingRect(line);
  if (font.italic()) rough.adjust(-metrics.descent() * kSlant, 0, metrics.ascent() * kSlant, 0);
  if (rough.left() >= 0 && rough.right() <= std::ceil(advance)) return {};
  QPainterPath outline;
  outline.addText(0, 0, font, line);
  const QRectF ink = outline.boundingRect();
  if (ink.isEmpty()) return {};
  // A 64th of a pixel is the outlines' own rounding, not ink.
  constexpr qreal kNoise = 1.0 / 64;
  return {std::max<qreal>(0, -ink.left() - kNoise), std::max<qreal>(0, ink.right() - kNoise - advance)};
}

int orvoStartSpillPixels(const QFont& font, QStringView line, bool rightToLeft) {
  const QString first = orvoFirstGlyph(line);
  if (first.isEmpty()) return 0;
  const OrvoInkSpill spill = orvoInkSpill(font, first);
  return int(std::ceil(rightToLeft ? spill.right : spill.left));
}

QString orvoFirstGlyph(QStringView line) {
  if (line.isEmpty() || line.front().isSpace()) return {};
  // Most often one letter with nothing joined to it.
  if (!line.front().isSurrogate() && (line.size() == 1 || (!line[1].isMark() && !line[1].isSurrogate() && line[1] != QChar(0x200D)))) {
    return line.first(1).toString();
  }
  // A cluster is a few units long; a combining run past this is not read.
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, line.first(std::min<qsizetype>(line.size(), 16)));
  const qsizetype end = clusters.toNextBoundary();
  return line.first(end > 0 ? end : 1).toString();
}

QStringList orvoClampLines(const QString& plain, const QFont& font, double width, int maxLines) {
  QStringList out;
  if (plain.isEmpty() || maxLines < 1) return out;
  // The layout breaks a line only at its own separator; a line feed would run on as a space.
  QString text = plain;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
  const QFontMetricsF metrics(font);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1.0, width));
    if (out.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart()).simplified();
      // The metrics' cut can come out a fraction wider than the line breaker allows (with letter
      // spacing above all), and a label would wrap it onto a line more: it is cut shorter until
      // one line holds it.
      const auto oneLine = [&](const QString& run) {
        QTextLayout probe(run, font);
        probe.setTextOption(option);
        probe.beginLayout();
        QTextLine first = probe.createLine();
        first.setLineWidth(std::max(1.0, width));
        const bool fits = first.textLength() >= run.size() && first.naturalTextWidth() <= width;
        probe.endLayout();
        return fits;
      };
      QString last = metrics.elidedText(rest, Qt::ElideRight, width);
      for (double room = width; !last.isEmpty() && !oneLine(last) && room > 1;) {
        room -= std::max(1.0, metrics.horizontalAdvance(last) - width);
        last = metrics.elidedText(rest, Qt::ElideRight, room);
      }
      out << last;
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}
