/*
 * Builds the common pieces of a file page: bar and frame around a body, centred sentences, a
 * loading area, and colours that follow the look in force. Colour and the refined setting are
 * looked up from a widget's place in the tree, so they are asked for when a widget is shown, not
 * when it is built. Parts that depend on the refined setting are marked first with markRefinedOnly
 * and switched later by applyRefined. The loading area does the same for itself in its own show
 * event.
 */
#include "app/files/orvo_file_page.h"

#include <QtWidgets/QBoxLayout>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"

namespace orvo::files {

// The page must not have a layout yet, because one is installed on it here. The frame has stretch
// 1 and the bar has none, so spare height goes to the body.
OrvoFileTitle* buildFilePage(QWidget* page, const QString& title, QWidget* body) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* titleText = new OrvoFileTitle(title);
  titleText->setRole(&OrvoTextTheme::titleLarge);
  OrvoTooltip::install(titleText, title);
  OrvoAppBarConfig bar;
  bar.width = OrvoAppBar::usableWidthOf(page);
  bar.title = titleText;
  column->addWidget(new OrvoAppBar(bar));
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 1240;
  frame.padding = OrvoInsets{24, 20, 24, 24};
  frame.alignment = Qt::AlignTop | Qt::AlignHCenter;
  // The card has no inner space of its own: without this the headings sit in its rounded corner
  // and the rows' outlines run along its edge.
  auto* inset = new QWidget;
  auto* insetColumn = new QVBoxLayout(inset);
  insetColumn->setContentsMargins(16, 16, 16, 16);
  insetColumn->addWidget(body);
  column->addWidget(new OrvoTamberloModuleFrame(inset, frame), 1);
  return titleText;
}

QWidget* centredSentence(const QString& sentence, const char* key) {
  auto* text = new OrvoText(sentence);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  if (key) text->setObjectName(QString::fromUtf8(key));
  return text;
}

namespace {

// The loader takes its colour from the look it is shown under, known only once it is placed.
class LoadingArea : public QWidget {
 public:
  // The equal stretches above and below keep the loader, and the line if there is one, in the
  // vertical middle. An empty line leaves line_ null, which showEvent checks.
  explicit LoadingArea(const QString& line) {
    setObjectName(QStringLiteral("files-loading"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    loader_ = new OrvoZurevLoader({.size = 88, .label = QStringLiteral("Loading")});
    column->addWidget(loader_, 0, Qt::AlignHCenter);
    if (!line.isEmpty()) {
      line_ = new OrvoText(line);
      line_->setWordWrap(true);
      line_->setBreaksLongWords(true);  // it names the file being read
      line_->setAlignment(Qt::AlignCenter);
      column->addWidget(line_);
    }
    column->addStretch(1);
  }

 protected:
  // Runs again on each show, so a page moved under another look takes that look's accent.
  // Comparing the colours first avoids resetting the loader's options when nothing changed.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    OrvoZurevLoaderOptions options = loader_->options();
    options.color = paletteColor(this, PaletteRole::accent, OrvoThemeScope::of(this)->colorScheme.primary);
    if (options.color != loader_->options().color) loader_->setOptions(options);
    // Without the app's appearance scope the indicator stands alone.
    if (line_) line_->setVisible(refined(this));
  }

 private:
  OrvoZurevLoader* loader_;
  OrvoText* line_ = nullptr;
};

}  // namespace

QWidget* loadingArea(const QString& line) { return new LoadingArea(line); }

// The lookup starts from context, so a widget not yet placed under a branded look gets the
// fallback. The switch has no default; the last return covers a value outside the listed roles.
QColor paletteColor(const QWidget* context, PaletteRole role, const QColor& fallback) {
  const std::optional<OrvoTamberloLook> look = orvoBrandedLookAt(context);
  if (!look) return fallback;
  const OrvoTamberloPalette& palette = look->palette();
  switch (role) {
    case PaletteRole::ink: return palette.ink;
    case PaletteRole::muted: return palette.muted;
    case PaletteRole::action: return palette.action;
    case PaletteRole::accent: return palette.accent;
    case PaletteRole::softAccent: return palette.softAccent;
    case PaletteRole::background: return palette.background;
    case PaletteRole::panel: return palette.panel;
    case PaletteRole::border: return palette.border;
  }
  return fallback;
}

OrvoButton* iconButton(const QString& icon, const QString& tooltip, const char* key) {
  return orvoIconButton(icon, tooltip, QString::fromUtf8(key));
}

bool refined(const QWidget* context) { return OrvoAppearanceScope::usesRefinedPresentation(context); }

// Sets a mark and leaves visibility alone, so the part keeps its present state until applyRefined
// next runs.
void markRefinedOnly(QWidget* widget) { widget->setProperty("orvoRefinedOnly", true); }

// Searches descendants at any depth. A widget without the property reads as false and is left
// untouched; one added after this call waits for the next.
void applyRefined(QWidget* page) {
  const bool shown = refined(page);
  for (QWidget* widget : page->findChildren<QWidget*>()) {
    if (widget->property("orvoRefinedOnly").toBool()) widget->setVisible(shown);
  }
}

}  // namespace orvo::files
