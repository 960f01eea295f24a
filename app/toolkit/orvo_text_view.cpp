#include "app/toolkit/orvo_text_view.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <memory>

#include "app/common/orvo_text.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

bool holdsLongRun(const QTextBlock& block) {
  return block.length() > OrvoBreakableRuns::kLongestUnbrokenRun && OrvoBreakableRuns::holdsLongRun(block.text());
}

// Marks a block that holds a long run. The document deletes a block's data with the block, so the
// count stays true however blocks go (a removal, a merge, the text replaced).
struct LongRunMark : QTextBlockUserData {
  explicit LongRunMark(std::shared_ptr<int> count) : count(std::move(count)) { ++*this->count; }
  ~LongRunMark() override { --*count; }
  std::shared_ptr<int> count;
};

}  // namespace

void orvoBreakLongRunsAnywhere(QPlainTextEdit* edit) {
  QTextDocument* document = edit->document();
  auto marked = std::make_shared<int>(0);
  QObject::connect(document, &QTextDocument::contentsChange, edit, [edit, document, marked](int position, int, int added) {
    // Only the blocks changed are read: an output appended line by line costs its own lines.
    const QTextBlock last = document->findBlock(position + added);
    for (QTextBlock block = document->findBlock(position); block.isValid(); block = block.next()) {
      const bool holds = holdsLongRun(block);
      if (holds != (dynamic_cast<LongRunMark*>(block.userData()) != nullptr)) {
        block.setUserData(holds ? new LongRunMark(marked) : nullptr);
      }
      if (block == last) break;
    }
    const bool longRun = *marked > 0;
    // Set before the document's layout hears of the change, so the run is never laid out the slow way.
    if (longRun != (edit->wordWrapMode() == QTextOption::WrapAnywhere)) {
      edit->setWordWrapMode(longRun ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
  });
}

OrvoTextView::OrvoTextView(const QString& text, QWidget* parent) : QPlainTextEdit(parent) {
  orvoBreakLongRunsAnywhere(this);
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical, this));
  setPlainText(text);
  restyle();
}

void OrvoTextView::setRole(Role role) {
  role_ = role;
  restyle();
}

void OrvoTextView::setStyleOverride(const OrvoTextStyle& style) {
  override_ = style;
  restyle();
}

OrvoTextStyle OrvoTextView::effectiveStyle() const {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  OrvoTextStyle style = orvoThemed(*theme, theme->textTheme.*role_);
  if (!style.color) style.color = theme->colorScheme.onSurface;
  return style.merged(override_);
}

bool OrvoTextView::event(QEvent* event) {
  const bool handled = QPlainTextEdit::event(event);
  // Shown, it may stand under another theme than the one it was built under (its parent joined
  // this tree after it): as the label does, it takes the theme it is shown under. Restyling a
  // long text sets every block's line height, so a show under the same theme skips it.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::ParentChange ||
      (event->type() == QEvent::Show && OrvoThemeScope::of(this) != styledWith_)) {
    restyle();
  }
  return handled;
}

void OrvoTextView::restyle() {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  styledWith_ = theme;
  const OrvoTextStyle style = effectiveStyle();
  setFont(orvoFontFor(this, style));
  QPalette p = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Text, *style.color);
    p.setColor(group, QPalette::Base, QColor(0, 0, 0, 0));
    p.setColor(group, QPalette::Highlight,
               theme->textSelection.selectionColor.value_or(theme->colorScheme.primaryContainer));
    p.setColor(group, QPalette::HighlightedText, *style.color);
  }
  setPalette(p);
  viewport()->setAutoFillBackground(false);
  // The line height, as the view's layout spaces lines: extra leading on each block.
  if (style.height && style.size) {
    QTextBlockFormat format;
    format.setLineHeight(*style.height * 100, QTextBlockFormat::ProportionalHeight);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(format);
  }
}
