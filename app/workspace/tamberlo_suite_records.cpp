#include "app/workspace/tamberlo_suite_records.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"

QWidget* OrvoTamberloSuiteLabel::build() const {
  if (text) {
    auto* shown = new OrvoText(*text);
    shown->setStyleOverride(style);
    shown->setWordWrap(true);
    return shown;
  }
  return make ? make() : nullptr;
}

QString orvoTamberloSuiteLayoutText(OrvoTamberloSuiteLayout layout) {
  switch (layout) {
    case OrvoTamberloSuiteLayout::catalog: return QStringLiteral("OrvoTamberloSuiteLayout.catalog");
    case OrvoTamberloSuiteLayout::compact: return QStringLiteral("OrvoTamberloSuiteLayout.compact");
    case OrvoTamberloSuiteLayout::featured: return QStringLiteral("OrvoTamberloSuiteLayout.featured");
    case OrvoTamberloSuiteLayout::shelf: return QStringLiteral("OrvoTamberloSuiteLayout.shelf");
  }
  return {};
}

namespace {

// The lines of `text` in `font` at most `maxWidth` wide, each `lineHeight` below the one before and
// centred in its band; measuring and drawing share it, so a drawn text never needs more room than
// it was measured for.
void suiteLayout(QTextLayout& layout, double lineHeight, double maxWidth) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  int lines = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1.0, maxWidth));
    line.setPosition(QPointF(0, lines * lineHeight + (lineHeight - line.height()) / 2));
    ++lines;
  }
  layout.endLayout();
}

}  // namespace

double orvoSuiteTextHeight(const QString& text, const QFont& font, double lineHeight, double maxWidth) {
  // A page asks for the same titles at the same few widths on every layout pass; shaping them
  // anew each time was most of a page's build. The lines depend on the text, font and width only.
  // The font itself is the key: spelling out its key text on every question cost more than the lookup.
  struct Key {
    QString text;
    QFont font;
    double width;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return qHashMulti(0, key.text, key.font, key.width); }
  };
  thread_local std::unordered_map<Key, int, KeyHash> lines;
  const double width = std::max(1.0, maxWidth);
  Key key{text, font, width};
  if (const auto found = lines.find(key); found != lines.end()) return std::max(1, found->second) * lineHeight;
  QTextLayout layout(text, font);
  suiteLayout(layout, lineHeight, width);
  if (lines.size() >= 4096) lines.clear();
  lines.emplace(std::move(key), layout.lineCount());
  return std::max(1, layout.lineCount()) * lineHeight;
}

void orvoSuiteDrawText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, double lineHeight) {
  QTextLayout layout(text, font);
  suiteLayout(layout, lineHeight, box.width());
  layout.draw(&painter, box.topLeft());
}

QFont orvoSuiteDrawnFont(const QWidget* widget, const QFont& font) { return widget ? font.resolve(widget->font()) : font; }

void orvoSuiteDrawTitle(QPainter& painter, const QRectF& box, const QString& text, const QFont& font) {
  // Every card paints its title on every frame: the lines are kept as laid out.
  struct Key {
    QString text;
    QFont font;
    double width;
    Qt::LayoutDirection direction;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return qHashMulti(0, key.text, key.font, key.width, int(key.direction)); }
  };
  thread_local std::unordered_map<Key, std::shared_ptr<QTextLayout>, KeyHash> laid;
  Key key{text, font, std::max(1.0, box.width()), painter.layoutDirection()};
  auto found = laid.find(key);
  if (found == laid.end()) {
    if (laid.size() >= 1024) laid.clear();
    auto layout = std::make_shared<QTextLayout>(text, font);
    layout->setCacheEnabled(true);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(key.direction);
    layout->setTextOption(option);
    // Placed as a painter's word-wrapped text places its lines: the first at the top, each next
    // one after the font's leading.
    const double leading = QFontMetricsF(font).leading();
    double y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLineWidth(key.width);
      if (line.lineNumber() > 0) y += leading;
      line.setPosition(QPointF(0, y));
      y += line.height();
    }
    layout->endLayout();
    found = laid.emplace(std::move(key), std::move(layout)).first;
  }
  found->second->draw(&painter, box.topLeft());
}

namespace {

// One band of a hint as QPainter::drawText would lay it out alone on one line, kept shaped.
struct HintBand {
  std::unique_ptr<QTextLayout> layout;
  double width = 0, height = 0;
};

// The hint's lines broken in `measured` at `width`, the second ending in an ellipsis when the rest
// does not fit.
QStringList hintLines(const QString& text, const QFont& measured, double width) {
  QStringList parts;
  QTextLayout breaks(text, measured);
  breaks.beginLayout();
  for (int i = 0; i < 2; ++i) {
    QTextLine line = breaks.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    QString part = text.mid(line.textStart(), line.textLength());
    if (i == 1 && line.textStart() + line.textLength() < text.size()) {
      part = QFontMetricsF(measured).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
    }
    parts << part.trimmed();
  }
  breaks.endLayout();
  return parts;
}

std::vector<HintBand> hintBands(const QString& text, const QFont& measured, const QFont& drawn, double width,
                               Qt::LayoutDirection direction) {
  // Broken as the card's heights are measured; a line whose glyphs would then reach past the box in
  // the font it is drawn in (the widget's letter spacing added, say), and lose their end to the
  // clip, has the hint broken anew in that font.
  QStringList parts = hintLines(text, measured, width);
  const QFontMetricsF metrics(drawn);
  for (const QString& part : std::as_const(parts)) {
    if (metrics.tightBoundingRect(part).right() > width) {
      parts = hintLines(text, drawn, width);
      break;
    }
  }
  std::vector<HintBand> bands;
  for (const QString& part : parts) {
    HintBand band;
    band.layout = std::make_unique<QTextLayout>(part, drawn);
    band.layout->setCacheEnabled(true);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::ManualWrap);
    band.layout->setTextOption(option);
    band.layout->beginLayout();
    QTextLine line = band.layout->createLine();
    if (line.isValid()) {
      line.setLineWidth(0x01000000);
      line.setPosition(QPointF(0, 0));
      band.width = line.naturalTextWidth();
      band.height = line.ascent() + line.descent();
    }
    band.layout->endLayout();
    bands.push_back(std::move(band));
  }
  return bands;
}

}  // namespace

void orvoSuiteDrawHint(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, double lineHeight) {
  // Every card paints its hint on every frame; shaping it anew each time was a good part of a
  // card's paint. The bands depend on the text, the fonts, the width and the direction only.
  painter.setFont(font);
  struct Key {
    QString text;
    QFont measured, drawn;
    double width;
    Qt::LayoutDirection direction;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const {
      return qHashMulti(0, key.text, key.measured, key.drawn, key.width, int(key.direction));
    }
  };
  thread_local std::unordered_map<Key, std::shared_ptr<const std::vector<HintBand>>, KeyHash> laid;
  Key key{text, font, painter.font(), box.width(), painter.layoutDirection()};
  auto found = laid.find(key);
  if (found == laid.end()) {
    if (laid.size() >= 1024) laid.clear();
    auto bands = std::make_shared<const std::vector<HintBand>>(hintBands(text, key.measured, key.drawn, key.width, key.direction));
    found = laid.emplace(std::move(key), std::move(bands)).first;
  }
  const std::shared_ptr<const std::vector<HintBand>> bands = found->second;
  double y = box.top();
  for (const HintBand& band : *bands) {
    const QRectF r(box.left(), y, box.width(), lineHeight);
    // As drawText does: only a line that does not fit its band is clipped to it.
    const bool clip = band.width > r.width() || band.height > r.height();
    if (clip) {
      painter.save();
      painter.setClipRect(r, Qt::IntersectClip);
    }
    if (band.layout->lineCount() > 0) band.layout->lineAt(0).draw(&painter, QPointF(r.x(), r.y() + (r.height() - band.height) / 2));
    if (clip) painter.restore();
    y += lineHeight;
  }
}

void orvoShowSuiteAbout(const QWidget* context, const QString& title, const QString& about) {
  auto* body = new OrvoText(about);
  body->setWordWrap(true);
  // The view keeps room for a longer text; a short one reads from the top of it.
  body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* scroll = new OrvoScrollView(body);
  scroll->setMinimumSize(320, 200);
  auto* dialog = new OrvoDialogBox(title, scroll, {OrvoDialogAction{QStringLiteral("Close"), {}}});
  orvoShowDialog(context, dialog);
}

OrvoButton* orvoSuiteAboutButton(const QString& title, const QString& about, const QString& icon, const QColor& color) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setIconName(icon);
  OrvoButtonStyle style;
  style.iconSize = 20;
  style.iconColor = orvoEnabledStates(color);
  button->setStyleOverride(style);
  const QString tip = QStringLiteral("About ") + title;
  button->setAccessibleName(tip);
  OrvoTooltip::install(button, tip);
  QObject::connect(button, &OrvoButton::clicked, button, [button, title, about] { orvoShowSuiteAbout(button, title, about); });
  return button;
}
