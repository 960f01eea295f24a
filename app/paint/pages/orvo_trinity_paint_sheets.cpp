/*
 * Builds the paint page's two bottom-bar menus, its three modal sheets (tools and colours, artwork
 * palettes, gallery) and the small gallery pictures. The widgets keep no painting state of their
 * own: a handler calls an operation on the page, the page emits rebuilt, and the open sheet's
 * refresh functions copy the page's values back into the widgets. That loop ends because value
 * handlers skip a call when the page already holds the value. A menu or sheet and its page can be
 * destroyed in either order, so handlers test a guarded page pointer first. Save, Load and Export
 * run as detached coroutines that share one busy flag with the tools sheet.
 */
#include "app/paint/pages/orvo_trinity_paint_sheets.h"

#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>
#include <memory>

#include "app/chrome/orvo_awaken_dream_header_toggle.h"
#include "app/common/orvo_log.h"
#include "app/paint/orvo_freehand_canvas_painter.h"
#include "app/paint/orvo_trinity_paint_store.h"
#include "app/paint/pages/orvo_trinity_paint_page.h"
#include "app/paint/painting_palette.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// The position in this array is also the row in the tools menu and the place of the chip in the
// tools sheet, so both handlers and the sheet's refresh rely on this one order.
constexpr TrinityPaintTool kTools[] = {TrinityPaintTool::pencil, TrinityPaintTool::crayon, TrinityPaintTool::pen,
                                       TrinityPaintTool::marker, TrinityPaintTool::brush,  TrinityPaintTool::eraser};

// The names are indexed by the enum's value, so they must stand in the order of its declaration:
// pen has value 2 and gives "paint-tool-pen". A tool added to the enum without a name here would
// read past the end of the array.
QString toolKey(TrinityPaintTool tool) {
  static const char* names[] = {"pencil", "crayon", "pen", "marker", "brush", "eraser"};
  return QStringLiteral("paint-tool-") + QLatin1String(names[int(tool)]);
}

// The colour includes its alpha byte, because the sheet's refresh compares it with the whole
// rgba() of the page's canvas colour.
struct CanvasChoice {
  const char* label;
  QRgb color;
};
// Chips are made and compared by position in this array. Night equals the colour a page starts
// with, so its chip is the selected one until another canvas colour is set.
constexpr CanvasChoice kCanvasColors[] = {{"White", 0xFFFFFFFF}, {"Ivory", 0xFFFDFBF5}, {"Night", 0xFF1C1814}};

// Sheet headings: the display face under a presentation scope, else the plain text style.
OrvoText* heading(const QString& text) {
  // The label has no parent yet, so a surrounding presentation scope cannot be found from it here.
  // The role set now is provisional, and styleHeading decides again when the sheet is shown.
  auto* label = new OrvoText(text);
  label->setRole(&OrvoTextTheme::headlineSmall);
  return label;
}

// The style override is written in both cases: outside a presentation scope an empty style
// replaces a display family left by an earlier showing.
void styleHeading(OrvoText* label) {
  OrvoTextStyle style;
  if (OrvoTamberloPresentation::maybeOf(label)) {
    label->setRole(&OrvoTextTheme::headlineSmall);
    style.family = QStringLiteral("Libre Caslon Display");
  } else {
    label->setRole(&OrvoTextTheme::bodyMedium);
  }
  label->setStyleOverride(style);
}

// The sheet is the connection's context object, so the handler goes away with the sheet whose raw
// pointer it captures.
OrvoButton* closeButton(QWidget* sheet) {
  OrvoButton* close = orvoIconButton(QStringLiteral("close"), QStringLiteral("Return to canvas"), QStringLiteral("paint-sheet-close"));
  QObject::connect(close, &OrvoButton::clicked, sheet, [sheet] { orvoCloseModal(sheet); });
  return close;
}

// A sheet's content: it refreshes whenever the page rebuilds, while both live.
class PaintSheet : public QWidget {
 public:
  // With the sheet as context, Qt drops this connection when the sheet is destroyed, so a later
  // rebuild of the page cannot reach a dead sheet.
  explicit PaintSheet(OrvoTrinityPaintPage& page) : page_(&page) {
    QObject::connect(&page, &OrvoTrinityPaintPage::rebuilt, this, [this] { refreshNow(); });
  }
  // Functions run in the order they were added. Adding one does not run it, which is why the
  // builders call refreshNow themselves once the widgets exist.
  void onRefresh(std::function<void()> refresh) { refreshers_.append(std::move(refresh)); }
  // The page test here covers all the refresh functions, which dereference page() without a test
  // of their own. They must therefore be run through this method.
  void refreshNow() {
    if (!page_) return;
    for (const auto& refresh : refreshers_) refresh();
  }
  OrvoTrinityPaintPage* page() const { return page_; }

 protected:
  // Values may have changed between building and showing, so the sheet refreshes again here.
  // Headings are styled at this point because the sheet now stands among its ancestors and the
  // scope lookup can find them. A heading takes part by carrying the object name "paint-heading".
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Show) {
      refreshNow();
      for (OrvoText* text : findChildren<OrvoText*>(QStringLiteral("paint-heading"))) styleHeading(text);
    }
    return QWidget::event(event);
  }

 private:
  // Becomes null when the page is destroyed, so a sheet that outlives its page turns inert instead
  // of using a dangling pointer.
  QPointer<OrvoTrinityPaintPage> page_;
  QList<std::function<void()>> refreshers_;
};

// A 48 × 48 colour square of a palette.
class PaintSwatch : public OrvoControl {
 public:
  PaintSwatch(QColor color, QString label, std::function<void()> onTap) : color_(color), label_(std::move(label)), onTap_(std::move(onTap)) {
    setFixedSize(48, 48);
    // Strong focus lets the square be reached with Tab as well as by a click.
    setFocusPolicy(Qt::StrongFocus);
  }
  void activate() override {
    if (onTap_) onTap_();
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return label_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme()->colorScheme.outline, 1));
    painter.setBrush(color_);
    // The 1 px pen is centred on the path, so the path is inset by half a pixel: in a 48 px square
    // it runs from 0.5 to 47.5 and the outline stays inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }

 private:
  QColor color_;
  QString label_;
  std::function<void()> onTap_;
};

// A picture of fixed size (gallery thumbnails).
class PaintPicture : public QWidget {
 public:
  explicit PaintPicture(QImage image) : image_(std::move(image)) { setFixedSize(64, 48); }
  // The row places its leading widget, and its text after it, by this hint.
  QSize sizeHint() const override { return {64, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The target is in logical pixels, so a 128 × 96 picture made for a pixel ratio of 2 fills the
    // 64 × 48 area without losing its detail.
    painter.drawImage(QRectF(0, 0, 64, 48), image_);
  }

 private:
  QImage image_;
};

// The bottom bar's menu pill, with a drop-down arrow after its text.
class MenuPill : public OrvoButton {
 public:
  MenuPill(const QString& text, const QString& icon) : OrvoButton(OrvoButtonKind::filled, text) {
    setIconName(icon);
    setMinimumSize(48, 48);
  }
  // The extra 28 px make room for the arrow, which paintEvent draws between 23 and 13 px from the
  // right edge.
  QSize sizeHint() const override { return OrvoButton::sizeHint() + QSize(28, 0); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    OrvoButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme()->colorScheme.onPrimary);
    const QPointF c(width() - 18, height() / 2.0);
    // For a pill 120 × 48 the centre is (102, 24) and the corners are (97, 21.5), (107, 21.5) and
    // (102, 27.5), a triangle pointing down.
    painter.drawPolygon(QPolygonF({c + QPointF(-5, -2.5), c + QPointF(5, -2.5), c + QPointF(0, 3.5)}));
  }

 private:
  OrvoTheme theme() const { return OrvoThemeScope::of(this); }
};

OrvoButton* textButton(const QString& label, const QString& key = QString()) {
  auto* button = new OrvoButton(OrvoButtonKind::text, label);
  if (!key.isEmpty()) button->setObjectName(key);
  return button;
}

QString widthText(double width) { return QStringLiteral("Width · ") + QString::number(width, 'f', 2); }
// Rounding matters because 0.29 * 100 is slightly below 29 in binary floating point, and plain
// truncation would show 28%.
QString opacityText(double opacity) { return QStringLiteral("Opacity · ") + QString::number(qRound(opacity * 100)) + QLatin1Char('%'); }

// Nobody awaits the result, so an exception must end here or it would be lost. The task is taken
// by value, so it lives in this coroutine's frame while it is awaited. The log gets the failure's
// type name and not its message.
QCoro::Task<void> runDetached(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    orvoLog("Paint", QStringLiteral("A sheet action failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

}  // namespace

// MenuPill is local to this translation unit, so the pill is handed out as its base type. It has
// no parent until the caller places it.
OrvoButton* OrvoTrinityPaintSheets::menuLabel(const QString& text, const QString& icon) { return new MenuPill(text, icon); }

// Draws in logical 64 × 48 coordinates and fits the whole painting by the smaller of the two
// ratios, centred. A 1000 × 500 canvas gives min(0.064, 0.096) = 0.064, so it is drawn 64 × 32
// with an 8 px band above and below.
QImage OrvoTrinityPaintSheets::thumbnail(const OrvoPaintDocument& painting, qreal pixelRatio) {
  QImage image(QSize(64, 48) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(pixelRatio);
  // A new QImage has uninitialised memory. The fill also leaves the bands beside the painting
  // transparent.
  image.fill(Qt::transparent);
  const QSizeF size = painting.canvasSize;
  // A painting without a usable canvas size gives an empty picture, which also keeps zero out of
  // the divisions below.
  if (size.width() <= 0 || size.height() <= 0) return image;
  const double s = std::min(64 / size.width(), 48 / size.height());
  QPainter painter(&image);
  painter.translate((64 - size.width() * s) / 2, (48 - size.height() * s) / 2);
  painter.scale(s, s);
  // Set after the translation and scaling, so the rectangle is in painting coordinates. Without
  // it, strokes that run off the canvas would show in the bands.
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  const OrvoFreehandCanvasPainter canvas(std::make_shared<const QList<PaintStroke>>(painting.strokes), painting.canvasColor,
                                         painting.glossyBrush, painting.canvasFrame);
  canvas.paint(painter, size);
  return image;
}

// Menus.

void OrvoTrinityPaintSheets::openToolsMenu(OrvoTrinityPaintPage& page, QWidget* anchor) {
  // One flat list holds the tools, a divider and the current tool's width presets, so the
  // triggered index alone tells what was chosen. The six tools take rows 0 to 5, the divider 6 and
  // the presets start at 7.
  auto* menu = new OrvoPopupMenu(anchor);
  QList<OrvoMenuItem> items;
  for (TrinityPaintTool tool : kTools) items.append({OrvoTrinityPaintPage::toolLabel(tool), {}, true, tool == page.tool()});
  // The divider between the tools and the widths.
  const int divider = int(items.size());
  items.append({QString(), {}, false, false, true});
  // This list is captured by the handler, so a chosen row is looked up in the same presets the
  // menu displayed.
  const QList<double> presets = OrvoTrinityPaintPage::toolPresets(page.tool());
  const TrinityPaintTool current = page.tool();
  for (double preset : presets) items.append({OrvoTrinityPaintPage::presetLabel(current, preset), {}, true, false});
  menu->setItems(items);
  QPointer<OrvoTrinityPaintPage> self(&page);
  // Shared by the two handlers below: it tells closed whether the menu went away after a choice or
  // was dismissed. A shared pointer is needed because both handlers outlive this method.
  auto chosen = std::make_shared<bool>(false);
  QObject::connect(menu, &OrvoPopupMenu::triggered, menu, [self, chosen, divider, presets](int index) {
    if (!self) return;
    *chosen = true;
    self->closeBottomMenu();
    self->hideEdgeControls();
    // The divider's own index matches neither branch. With the divider at 6, index 2 chooses the
    // pen and index 8 gives presets[8 - 6 - 1], the second width.
    if (index < divider) {
      self->chooseTool(kTools[index]);
    } else if (index > divider && index - divider - 1 < presets.size()) {
      self->setStrokeWidth(presets[index - divider - 1]);
    }
  });
  QObject::connect(menu, &OrvoPopupMenu::closed, menu, [self, chosen, menu] {
    // After a choice, triggered has already closed the page's menu state, so this call is for a
    // dismissal.
    if (self && !*chosen) self->closeBottomMenu();
    // The menu is still emitting its signal here, so deletion has to wait for the event loop.
    menu->deleteLater();
  });
  page.openBottomMenu();
  // The distance from the start of kTools is the row of the current tool, since the tools come
  // first in the list.
  menu->open(int(std::find(std::begin(kTools), std::end(kTools), page.tool()) - std::begin(kTools)));
}

// Row 0 means Drawing and row 1 Painting, the same numbering used for the choice and for the row
// passed to open. Unlike in the tools menu, a choice here calls choosePaletteMode alone, so what
// becomes of the bottom menu's state is left to that method.
void OrvoTrinityPaintSheets::openModeMenu(OrvoTrinityPaintPage& page, QWidget* anchor) {
  auto* menu = new OrvoPopupMenu(anchor);
  menu->setItems({{QStringLiteral("Drawing"), {}, true, !page.paletteActive()},
                  {QStringLiteral("Painting"), {}, true, page.paletteActive()}});
  QPointer<OrvoTrinityPaintPage> self(&page);
  auto chosen = std::make_shared<bool>(false);
  QObject::connect(menu, &OrvoPopupMenu::triggered, menu, [self, chosen](int index) {
    if (!self) return;
    *chosen = true;
    self->choosePaletteMode(index == 1);
  });
  QObject::connect(menu, &OrvoPopupMenu::closed, menu, [self, chosen, menu] {
    if (self && !*chosen) self->closeBottomMenu();
    menu->deleteLater();
  });
  page.openBottomMenu();
  menu->open(page.paletteActive() ? 1 : 0);
}

// The tools sheet.

QWidget* OrvoTrinityPaintSheets::toolsSheet(OrvoTrinityPaintPage& page) {
  // The sheet is built in one pass: widgets with their handlers first, then one refresh function
  // that fills them from the page. A new control needs both halves, or it will not follow changes
  // made elsewhere, such as an undo or a load.
  auto* sheet = new PaintSheet(page);
  sheet->setObjectName(QStringLiteral("paint-tools-sheet"));
  // The app fills its window, so the window is the screen the sheet measures.
  sheet->setFixedHeight(std::max(0, int(page.window()->height() * 0.88)));
  // Shared rather than local because a running action can outlast the sheet, and its coroutine
  // still holds the flag then.
  auto busy = std::make_shared<bool>(false);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  OrvoText* title = heading(QStringLiteral("Zizerod Paint"));
  title->setObjectName(QStringLiteral("paint-heading"));
  title->setWordWrap(false);
  // Ignoring the title's own width lets it shrink in a narrow sheet, so it does not force the row
  // wider than the toggle and close button need.
  title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header->addWidget(title, 1);
  header->addWidget(new OrvoAwakenDreamHeaderToggle(false));
  header->addWidget(closeButton(sheet));
  column->addLayout(header);

  auto* segments = new OrvoSegmentedButton({QStringLiteral("Tools"), QStringLiteral("Colors")});
  segments->setObjectName(QStringLiteral("paint-sheet-view"));
  // The sheet opens on Colors. This runs before selectionChanged is connected, so the stack's
  // index is set separately below and the two must agree.
  segments->setSelected(1, true);
  column->addWidget(segments);

  auto* body = new QWidget;
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(12);
  auto* status = new OrvoText;
  status->setObjectName(QStringLiteral("paint-sheet-status"));
  status->setWordWrap(true);
  status->setBreaksLongWords(true);  // it may name the painting
  list->addWidget(status);
  // Pages are added in the order of the segments, tools at 0 and colours at 1, because the
  // segment's index selects the page.
  auto* views = new QStackedWidget;
  list->addWidget(views);
  list->addStretch(1);
  auto* scroll = new OrvoScrollView(body);
  column->addWidget(scroll, 1);

  // Tools view.
  auto* toolsView = new QWidget;
  toolsView->setObjectName(QStringLiteral("paint-tools-view"));
  auto* tools = new QVBoxLayout(toolsView);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(10);
  auto* chips = new QGridLayout;
  QList<OrvoChip*> toolChips;
  for (TrinityPaintTool tool : kTools) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, OrvoTrinityPaintPage::toolLabel(tool));
    chip->setObjectName(toolKey(tool));
    QObject::connect(chip, &OrvoChip::clicked, sheet, [sheet, tool] {
      if (sheet->page()) sheet->page()->chooseTool(tool);
    });
    // Three chips to a row: the sixth, at index 5, goes to row 1, column 2.
    chips->addWidget(chip, int(toolChips.size()) / 3, int(toolChips.size()) % 3);
    toolChips.append(chip);
  }
  tools->addLayout(chips);
  auto* widthLabel = new OrvoText;
  widthLabel->setObjectName(QStringLiteral("paint-width-label"));
  tools->addWidget(widthLabel);
  auto* widthSlider = new OrvoSlider;
  widthSlider->setObjectName(QStringLiteral("paint-fine-width"));
  // The refresh function clamps to the same two limits, so a change of range has to be made in
  // both places.
  widthSlider->setRange(0.25, 80);
  QObject::connect(widthSlider, &OrvoSlider::valueChanged, sheet, [sheet](double value) {
    // The refresh moves the slider as well, which can come back here. Skipping an equal value
    // stops that from setting the width and rebuilding again without end.
    if (sheet->page() && sheet->page()->strokeWidth() != value) sheet->page()->setStrokeWidth(value);
  });
  tools->addWidget(widthSlider);
  auto* presetRow = new QHBoxLayout;
  QList<OrvoButton*> presetButtons;
  // Four buttons serve every tool: the refresh relabels them and hides the surplus. The click
  // reads the current tool's presets anew, because the tool may have changed since the sheet was
  // built.
  for (int i = 0; i < 4; ++i) {
    auto* preset = textButton(QString(), QStringLiteral("paint-width-preset-%1").arg(i));
    QObject::connect(preset, &OrvoButton::clicked, sheet, [sheet, i] {
      if (!sheet->page()) return;
      const QList<double> presets = OrvoTrinityPaintPage::toolPresets(sheet->page()->tool());
      if (i < presets.size()) sheet->page()->setStrokeWidth(presets[i]);
    });
    presetRow->addWidget(preset);
    presetButtons.append(preset);
  }
  presetRow->addStretch(1);
  tools->addLayout(presetRow);
  auto* opacityLabel = new OrvoText;
  opacityLabel->setObjectName(QStringLiteral("paint-opacity-label"));
  tools->addWidget(opacityLabel);
  auto* opacitySlider = new OrvoSlider;
  opacitySlider->setObjectName(QStringLiteral("paint-opacity"));
  opacitySlider->setRange(0.05, 1);
  QObject::connect(opacitySlider, &OrvoSlider::valueChanged, sheet, [sheet](double value) {
    if (sheet->page() && sheet->page()->opacity() != value) sheet->page()->setOpacity(value);
  });
  tools->addWidget(opacitySlider);
  auto* smooth = new OrvoSwitch(QStringLiteral("Smooth strokes"));
  smooth->setObjectName(QStringLiteral("paint-smooth-strokes"));
  smooth->setToolTip(QString());
  // No equality test is needed here or for the pressure switch: the page's setters just store the
  // flag and emit nothing, so no refresh follows.
  QObject::connect(smooth, &OrvoSwitch::toggled, sheet, OrvoOsSoundControls::toggle(sheet, [sheet](bool on) {
    if (sheet->page()) sheet->page()->setSmoothStrokes(on);
  }));
  tools->addWidget(smooth);
  auto* smoothNote = new OrvoText(QStringLiteral("Turn off for exact stylus positions."));
  smoothNote->setRole(&OrvoTextTheme::bodySmall);
  tools->addWidget(smoothNote);
  auto* pressure = new OrvoSwitch(QStringLiteral("Stylus pressure"));
  pressure->setObjectName(QStringLiteral("paint-stylus-pressure"));
  QObject::connect(pressure, &OrvoSwitch::toggled, sheet, OrvoOsSoundControls::toggle(sheet, [sheet](bool on) {
    if (sheet->page()) sheet->page()->setStylusPressure(on);
  }));
  tools->addWidget(pressure);
  auto* historyRow = new QHBoxLayout;
  // The capture by reference is valid because this helper is called during the building alone. The
  // click handler outlives it and therefore copies the sheet pointer and the action.
  const auto historyButton = [&](const QString& label, const QString& key, std::function<void(OrvoTrinityPaintPage&)> run) {
    auto* button = new OrvoButton(OrvoButtonKind::outlined, label);
    button->setObjectName(key);
    QObject::connect(button, &OrvoButton::clicked, sheet, OrvoOsSoundControls::press(sheet, [sheet, run] {
      if (sheet->page()) run(*sheet->page());
    }));
    historyRow->addWidget(button);
  };
  historyButton(QStringLiteral("Undo"), QStringLiteral("paint-sheet-undo"), [](OrvoTrinityPaintPage& p) { p.undo(); });
  historyButton(QStringLiteral("Redo"), QStringLiteral("paint-sheet-redo"), [](OrvoTrinityPaintPage& p) { p.redo(); });
  historyButton(QStringLiteral("Fit canvas"), QStringLiteral("paint-fit-canvas"), [](OrvoTrinityPaintPage& p) { p.fitCanvas(); });
  historyRow->addStretch(1);
  tools->addLayout(historyRow);
  auto* hint = new OrvoText(QStringLiteral("Pinch to zoom and move with two fingers. Two-finger tap opens tools."));
  hint->setWordWrap(true);
  tools->addWidget(hint);
  auto* canvasHeading = new OrvoText(QStringLiteral("Canvas"));
  canvasHeading->setRole(&OrvoTextTheme::titleMedium);
  tools->addWidget(canvasHeading);
  auto* canvasRow = new QHBoxLayout;
  QList<OrvoChip*> canvasChips;
  for (const CanvasChoice& choice : kCanvasColors) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, QLatin1String(choice.label));
    chip->setObjectName(QStringLiteral("paint-canvas-") + QLatin1String(choice.label).toString().toLower());
    const QRgb color = choice.color;
    QObject::connect(chip, &OrvoChip::clicked, sheet, [sheet, color] {
      if (sheet->page()) sheet->page()->setCanvasColor(QColor::fromRgba(color));
    });
    canvasRow->addWidget(chip);
    canvasChips.append(chip);
  }
  canvasRow->addStretch(1);
  tools->addLayout(canvasRow);
  auto* titleField = new OrvoTextField(QStringLiteral("Painting title"));
  titleField->setObjectName(QStringLiteral("paint-title"));
  // Filled before textChanged is connected, so showing the current title does not count as an
  // edit.
  titleField->setText(page.title());
  QObject::connect(titleField, &OrvoTextField::textChanged, sheet, [sheet](const QString& text) {
    if (sheet->page() && sheet->page()->title() != text) sheet->page()->setTitle(text);
  });
  tools->addWidget(titleField);
  auto* slotChoice = new OrvoDropdown(QStringLiteral("Painting slot"));
  slotChoice->setObjectName(QStringLiteral("paint-slot"));
  QStringList slotNames;
  // The labels count from 1 while the page's slot counts from 0: "Painting slot 1" is index 0.
  for (int i = 1; i <= 10; ++i) slotNames << QStringLiteral("Painting slot ") + QString::number(i);
  slotChoice->setItems(slotNames);
  QObject::connect(slotChoice, &OrvoDropdown::currentIndexChanged, sheet, [sheet](int index) {
    // A negative index means no selection. An equal one comes from the refresh and must not set
    // the slot again.
    if (sheet->page() && index >= 0 && index != sheet->page()->saveSlot()) sheet->page()->setSaveSlot(index);
  });
  tools->addWidget(slotChoice);

  auto* actions = new QHBoxLayout;
  auto* save = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("paint-sheet-save"));
  auto* load = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Load"));
  load->setObjectName(QStringLiteral("paint-sheet-load"));
  auto* exportPng = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Export PNG"));
  exportPng->setObjectName(QStringLiteral("paint-sheet-export"));
  actions->addWidget(save);
  actions->addWidget(load);
  actions->addWidget(exportPng);
  actions->addStretch(1);
  tools->addLayout(actions);
  auto* home = textButton(QStringLiteral("ORVO Home"), QStringLiteral("paint-sheet-home"));
  tools->addWidget(home, 0, Qt::AlignLeft);
  views->addWidget(toolsView);

  // Colors view.
  auto* colorsView = new QWidget;
  colorsView->setObjectName(QStringLiteral("paint-colors-view"));
  auto* colors = new QVBoxLayout(colorsView);
  colors->setContentsMargins(0, 0, 0, 0);
  // Stays null both when no picker factory was given and when the factory returns nothing. Either
  // way the notice below takes its place, so the layout has a widget to add.
  QWidget* picker = nullptr;
  if (page.seams_.makePicker) {
    OrvoTrinityColorPickerInputs inputs;
    inputs.scope = page.inputs_.accountScope;
    inputs.purpose = QStringLiteral("paint");
    inputs.caption = QStringLiteral("16,777,216 colors");
    // The mask removes the alpha byte: 0xFF800080 becomes 0x800080, that is 8388736, which fits a
    // positive int.
    inputs.initialRgb = int(page.color().rgb() & 0xFFFFFF);
    // The picker keeps these callbacks, so they hold a guarded pointer to the sheet instead of a
    // raw one.
    QPointer<PaintSheet> guard(sheet);
    inputs.onChanged = [guard](std::optional<int> rgb) {
      if (guard && guard->page()) guard->page()->pickColor(rgb);
    };
    inputs.onDone = [guard] {
      if (guard) orvoCloseModal(guard);
    };
    picker = page.seams_.makePicker(inputs);
  }
  if (!picker) {
    auto* missing = new OrvoText(QStringLiteral("Colors could not be opened. Your light controls still work."));
    missing->setObjectName(QStringLiteral("paint-colors-unavailable"));
    missing->setWordWrap(true);
    picker = missing;
  }
  colors->addWidget(picker);
  colors->addStretch(1);
  views->addWidget(colorsView);
  views->setCurrentIndex(1);
  QObject::connect(segments, &OrvoSegmentedButton::selectionChanged, sheet, [segments, views] {
    const int index = segments->currentIndex();
    if (index >= 0) views->setCurrentIndex(index == 0 ? 0 : 1);
  });

  QList<OrvoButton*> busyButtons{save, load, exportPng};
  // Runs one painting action at a time for the three buttons. A press during a running action is
  // dropped and not queued.
  const auto runAction = [sheet, busy, busyButtons](std::function<QCoro::Task<bool>(OrvoTrinityPaintPage&)> action) {
    if (*busy || !sheet->page()) return;
    *busy = true;
    // Disables the three buttons at once, before the action starts.
    sheet->refreshNow();
    QPointer<PaintSheet> guard(sheet);
    QPointer<OrvoTrinityPaintPage> page(sheet->page());
    // The lambda captures nothing and takes its values as parameters on purpose. Parameters are
    // copied into the coroutine frame, whereas captures would live in the temporary lambda object,
    // which is gone after this statement while the coroutine may still be suspended.
    runDetached([](QPointer<PaintSheet> guard, QPointer<OrvoTrinityPaintPage> page, std::shared_ptr<bool> busy,
                   std::function<QCoro::Task<bool>(OrvoTrinityPaintPage&)> action) -> QCoro::Task<void> {
      bool ok = false;
      try {
        auto running = action(*page);
        ok = co_await std::move(running);
      } catch (...) {
        orvoLog("Paint", QStringLiteral("A painting action failed: ") + orvoFailureTypeName(std::current_exception()));
      }
      // A false result and an exception both leave ok false and give the same message. The page is
      // tested again because it may have been destroyed while the action was suspended.
      if (!ok && page) page->setStatusText(QStringLiteral("That action could not be completed."));
      // The flag is cleared before the refresh, which reads it to enable the buttons. If the sheet
      // is gone there is nothing left to enable.
      if (guard) {
        *busy = false;
        guard->refreshNow();
      }
    }(guard, page, busy, std::move(action)));
  };
  QObject::connect(save, &OrvoButton::clicked, sheet, OrvoOsSoundControls::press(sheet, [runAction] {
    runAction([](OrvoTrinityPaintPage& p) { return p.sheetSave(); });
  }));
  QObject::connect(load, &OrvoButton::clicked, sheet, OrvoOsSoundControls::press(sheet, [runAction] {
    runAction([](OrvoTrinityPaintPage& p) { return p.sheetLoad(); });
  }));
  QObject::connect(exportPng, &OrvoButton::clicked, sheet, OrvoOsSoundControls::press(sheet, [runAction] {
    runAction([](OrvoTrinityPaintPage& p) { return p.sheetExport(); });
  }));
  QObject::connect(home, &OrvoButton::clicked, sheet, OrvoOsSoundControls::press(sheet, [sheet] {
    // Taken before closing, because the sheet may not be used to reach the page afterwards.
    QPointer<OrvoTrinityPaintPage> page(sheet->page());
    orvoCloseModal(sheet);
    if (page && page->inputs_.onHome) page->inputs_.onHome();
  }));

  // Copies the widget pointers and lists by value, since this function lives on in the sheet after
  // the builder returns. The widgets are the sheet's descendants, so the pointers last as long as
  // it does.
  sheet->onRefresh([=] {
    OrvoTrinityPaintPage& p = *sheet->page();
    const std::optional<QString> text = p.status();
    status->setVisible(text.has_value());
    status->setText(text.value_or(QString()));
    for (int i = 0; i < toolChips.size(); ++i) toolChips[i]->setSelected(kTools[i] == p.tool());
    widthLabel->setText(widthText(p.strokeWidth()));
    // A width outside the slider's range is shown at the nearest end, while the label above still
    // gives the real number.
    widthSlider->setValue(std::clamp(p.strokeWidth(), 0.25, 80.0));
    // The pencil's width cannot be dragged. Its presets remain available through the buttons.
    widthSlider->setEnabled(p.tool() != TrinityPaintTool::pencil);
    const QList<double> presets = OrvoTrinityPaintPage::toolPresets(p.tool());
    for (int i = 0; i < presetButtons.size(); ++i) {
      presetButtons[i]->setVisible(i < presets.size());
      if (i < presets.size()) presetButtons[i]->setText(QString::number(presets[i], 'f', 1));
    }
    opacityLabel->setText(opacityText(p.opacity()));
    opacitySlider->setValue(p.opacity());
    smooth->setChecked(p.smoothStrokes());
    pressure->setChecked(p.stylusPressure());
    // The comparison includes alpha, so a loaded painting with another canvas colour leaves all
    // three chips unselected.
    for (int i = 0; i < canvasChips.size(); ++i) canvasChips[i]->setSelected(p.canvasColor().rgba() == kCanvasColors[i].color);
    // While the user types, the edit has already reached the page, so the texts are equal and the
    // field is left alone. It is rewritten when the title changed elsewhere, for instance by a
    // load.
    if (titleField->text() != p.title()) titleField->setText(p.title());
    if (slotChoice->currentIndex() != p.saveSlot()) slotChoice->setCurrentIndex(p.saveSlot());
    for (OrvoButton* button : busyButtons) button->setEnabled(!*busy);
  });
  sheet->refreshNow();
  return sheet;
}

// The artwork palettes sheet.

QWidget* OrvoTrinityPaintSheets::palettesSheet(OrvoTrinityPaintPage& page) {
  auto* sheet = new PaintSheet(page);
  sheet->setObjectName(QStringLiteral("paint-palettes-sheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(12);
  OrvoText* title = heading(QStringLiteral("Painting palettes"));
  title->setObjectName(QStringLiteral("paint-heading"));
  column->addWidget(title);
  auto* choice = new OrvoDropdown;
  choice->setObjectName(QStringLiteral("paint-artwork-palette"));
  QStringList titles;
  // The titles keep the order of all(), so the dropdown's index is the palette's index.
  for (const PaintingPalette& palette : PaintingPalette::all()) titles << palette.title;
  choice->setItems(titles);
  column->addWidget(choice);
  auto* credit = new OrvoText;
  credit->setObjectName(QStringLiteral("paint-palette-credit"));
  column->addWidget(credit);
  auto* description = new OrvoText;
  description->setObjectName(QStringLiteral("paint-palette-description"));
  description->setWordWrap(true);
  column->addWidget(description);
  auto* swatches = new QWidget;
  auto* grid = new QGridLayout(swatches);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(8);
  column->addWidget(swatches);
  auto* back = textButton(QStringLiteral("Return to canvas"), QStringLiteral("paint-palette-return"));
  QObject::connect(back, &OrvoButton::clicked, sheet, [sheet] { orvoCloseModal(sheet); });
  column->addWidget(back, 0, Qt::AlignLeft);

  QObject::connect(choice, &OrvoDropdown::currentIndexChanged, sheet, [sheet](int index) {
    if (sheet->page() && index >= 0 && index != sheet->page()->paletteIndex()) sheet->page()->choosePalette(index);
  });
  // No palette has index -1, so the first refresh builds the swatches.
  auto shownPalette = std::make_shared<int>(-1);
  sheet->onRefresh([=] {
    OrvoTrinityPaintPage& p = *sheet->page();
    // The page's index is used unchecked and must name an existing palette.
    const PaintingPalette& palette = PaintingPalette::all()[size_t(p.paletteIndex())];
    if (choice->currentIndex() != p.paletteIndex()) choice->setCurrentIndex(p.paletteIndex());
    credit->setText(palette.artist + QStringLiteral(" · ") + palette.period);
    description->setText(palette.description);
    description->setVisible(!palette.description.isEmpty());
    // The page rebuilds for many reasons, but the swatches are replaced just when the palette
    // changes. Anything that must follow every refresh belongs above this line.
    if (*shownPalette == p.paletteIndex()) return;
    *shownPalette = p.paletteIndex();
    // takeAt gives up the layout item but not its widget, which still belongs to the parent. Both
    // must be deleted, or the old squares would remain on the sheet.
    while (QLayoutItem* item = grid->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (int i = 0; i < int(palette.colors.size()); ++i) {
      auto* swatch = new PaintSwatch(QColor::fromRgb(palette.colors[size_t(i)]),
                                     palette.title + QStringLiteral(" color ") + QString::number(i + 1), [sheet, i] {
                                       if (!sheet->page()) return;
                                       sheet->page()->pickPaletteColor(i);
                                       orvoCloseModal(sheet);
                                     });
      swatch->setObjectName(QStringLiteral("paint-artwork-color-") + QString::number(i));
      // Five squares to a row: index 7 goes to row 1, column 2.
      grid->addWidget(swatch, i / 5, i % 5);
    }
  });
  sheet->refreshNow();
  return sheet;
}

// The MyPaintings gallery.

QWidget* OrvoTrinityPaintSheets::gallerySheet(OrvoTrinityPaintPage& page, const QList<GallerySlot>& slots) {
  // The rows are built once from the slots passed in. The refresh changes their selection and the
  // title field but not their text or pictures, so new slot contents appear when a new sheet is
  // built.
  auto* sheet = new PaintSheet(page);
  sheet->setObjectName(QStringLiteral("paint-gallery-sheet"));
  sheet->setFixedHeight(std::max(0, int(page.window()->height() * 0.8)));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  OrvoText* title = heading(QStringLiteral("MyPaintings"));
  title->setObjectName(QStringLiteral("paint-heading"));
  header->addWidget(title, 1);
  header->addWidget(closeButton(sheet));
  column->addLayout(header);
  auto* titleField = new OrvoTextField(QStringLiteral("Current painting title"));
  titleField->setObjectName(QStringLiteral("paint-gallery-title"));
  titleField->setText(page.title());
  QObject::connect(titleField, &OrvoTextField::textChanged, sheet, [sheet](const QString& text) {
    if (sheet->page() && sheet->page()->title() != text) sheet->page()->setTitle(text);
  });
  column->addWidget(titleField);
  auto* hint = new OrvoText(QStringLiteral("Open a saved painting, or choose an empty slot for your next Save."));
  hint->setWordWrap(true);
  column->addWidget(hint);
  auto* rows = new QWidget;
  auto* list = new QVBoxLayout(rows);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(4);
  QList<OrvoListRow*> rowWidgets;
  for (int i = 0; i < slots.size(); ++i) {
    const GallerySlot& slot = slots[i];
    const QString n = QString::number(i + 1);
    // A failed read is tested first, so such a slot is not presented as empty.
    QString rowTitle = slot.failed ? QStringLiteral("Slot ") + n + QStringLiteral(" could not be opened")
                       : slot.painting ? slot.painting->title
                                       : QStringLiteral("Empty slot ") + n;
    QString subtitle = QStringLiteral("Slot ") + n;
    if (slot.painting) subtitle += QStringLiteral(" · ") + slot.painting->paletteName;
    auto* row = new OrvoListRow(rowTitle, subtitle);
    row->setObjectName(QStringLiteral("paint-gallery-slot-") + QString::number(i));
    row->setSubtitleMaxLines(2);  // the slot and the whole palette name beside a thumbnail
    if (slot.painting) {
      row->setLeadingWidget(new PaintPicture(page.galleryThumbnail(i, *slot.painting)));
    } else {
      row->setLeadingIcon(QStringLiteral("add_photo_alternate"));
    }
    // Disabling a failed slot keeps it from being opened or picked for the next Save in this
    // sheet. An empty slot stays enabled because choosing it is useful.
    row->setEnabled(!slot.failed);
    // Copied into the click handler, which outlives both the loop and the caller's list.
    const std::optional<OrvoPaintDocument> painting = slot.painting;
    QObject::connect(row, &OrvoListRow::clicked, sheet, OrvoOsSoundControls::press(sheet, [sheet, i, painting] {
      if (!sheet->page()) return;
      sheet->page()->openGalleryRow(i, painting);
      orvoCloseModal(sheet);
    }));
    list->addWidget(row);
    rowWidgets.append(row);
  }
  list->addStretch(1);
  column->addWidget(new OrvoScrollView(rows), 1);
  sheet->onRefresh([=] {
    OrvoTrinityPaintPage& p = *sheet->page();
    // Row positions equal slot indexes, so the highlighted row is the one the next Save writes to.
    for (int i = 0; i < rowWidgets.size(); ++i) rowWidgets[i]->setSelected(i == p.saveSlot());
    if (titleField->text() != p.title()) titleField->setText(p.title());
  });
  sheet->refreshNow();
  return sheet;
}
