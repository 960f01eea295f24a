#include "app/workspace/tamberlo_suite_records.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <unordered_map>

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
  struct Key {
    QString text, font;
    double width;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return qHashMulti(0, key.text, key.font, key.width); }
  };
  thread_local std::unordered_map<Key, int, KeyHash> lines;
  const double width = std::max(1.0, maxWidth);
  Key key{text, font.key(), width};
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

void orvoShowSuiteAbout(const QWidget* context, const QString& title, const QString& about) {
  auto* body = new OrvoText(about);
  body->setWordWrap(true);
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
