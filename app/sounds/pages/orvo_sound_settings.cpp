/*
 * Shows two groups of choices, frequency and quality, and applies a new pair through the operation
 * passed in. A press on a choice goes to choose(), a coroutine that keeps the old pair until the
 * operation has finished and takes over the new one only on success. showState() copies the pair,
 * the busy flag and the message to the widgets. restyle() sets what depends on the theme, the text
 * scale and the presentation; it runs on show and when the theme or the media scope changes.
 */
#include "app/sounds/pages/orvo_sound_settings.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/sounds/pages/orvo_sound_page_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

const QString kFailure = QStringLiteral("Could not apply this sound setting. Please try again.");
const QString kApplying = QStringLiteral("Applying sound setting");
// Width of a frequency button at text scale 1, and the limit it may grow to: scale 1.5 gives 174,
// while scale 3 would give 348 and is held at 280.
constexpr double kChoiceWidth = 116;
constexpr double kChoiceWidthMax = 280;
constexpr int kSpacing = 8;

// Equally sized children in rows that wrap to the width.
class ChoiceWrap : public QWidget {
 public:
  // An item added after setItemSize() keeps its own size until the item size next changes, so add
  // them all first.
  void add(QWidget* item) {
    item->setParent(this);
    items_.append(item);
  }
  void setItemSize(const QSize& size) {
    // restyle() calls this on every show and theme change; an unchanged size ends here without a
    // new layout pass.
    if (size == itemSize_) return;
    itemSize_ = size;
    for (QWidget* item : items_) item->setFixedSize(size);
    // Makes the parent layout ask for the height again. The items are still placed by hand
    // afterwards, because no resize event comes if the wrap itself keeps its size.
    updateGeometry();
    place();
  }
  bool hasHeightForWidth() const override { return true; }
  // Rounds the number of rows up and counts gaps only between rows. Eleven items of 116 x 40 at
  // width 500 go four to a row, which makes 3 rows and a height of 3 * 40 + 2 * 8 = 136.
  int heightForWidth(int width) const override {
    const int perRow = columns(width);
    const int rows = (int(items_.size()) + perRow - 1) / perRow;
    return rows * itemSize_.height() + std::max(0, rows - 1) * kSpacing;
  }
  QSize sizeHint() const override {
    // All items in one row, with no gap after the last: eleven items 116 wide ask for 11 * 124 - 8
    // = 1356.
    const int width = int(items_.size()) * (itemSize_.width() + kSpacing) - kSpacing;
    return {width, heightForWidth(width)};
  }
  // At the width of one item there is one column, so this is the height of all items stacked.
  QSize minimumSizeHint() const override { return {itemSize_.width(), heightForWidth(itemSize_.width())}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  // One spacing is added to the width because the last column needs no gap after it: two items 116
  // wide fit exactly into 240, as 248 / 124 = 2. The result is at least 1, since the callers
  // divide by it even when the width is less than one item.
  int columns(int width) const {
    return std::max(1, (width + kSpacing) / std::max(1, itemSize_.width() + kSpacing));
  }
  void place() {
    const int perRow = columns(width());
    for (int i = 0; i < items_.size(); ++i) {
      // Goes row by row: with four to a row, item 5 lands in column 1 of row 1, at (124, 48) for
      // items of 116 x 40.
      items_[i]->move((i % perRow) * (itemSize_.width() + kSpacing), (i / perRow) * (itemSize_.height() + kSpacing));
    }
  }
  QList<QWidget*> items_;
  QSize itemSize_;  // set by the page once it knows the text scale
};

// A rounded panel in one of the theme's container colours.
class TintedPanel : public QWidget {
 public:
  explicit TintedPanel(bool error) : error_(error) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoColorScheme& cs = OrvoThemeScope::of(this)->colorScheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(error_ ? cs.errorContainer : cs.surfaceVariant);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
  }
  bool event(QEvent* event) override {
    // The fill is looked up in the theme at each paint, so a theme change needs only a repaint.
    if (event->type() == orvoThemeChangeEventType()) update();
    return QWidget::event(event);
  }

 private:
  bool error_;
};

// The button has no text, so the tooltip also serves as its accessible name.
OrvoButton* iconButton(const QString& icon, const QString& tooltip) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setIconName(icon);
  button->setAccessibleName(tooltip);
  OrvoTooltip::install(button, tooltip);
  return button;
}

OrvoButton* choiceButton(const QString& label, const QString& announced) {
  auto* button = new OrvoButton(OrvoButtonKind::outlined, label);
  // Checkable so assistive technology hears the selected state; the page alone moves the check.
  button->setCheckable(true);
  button->setAccessibleName(announced);
  return button;
}

}  // namespace

// The order counts: frequencyButtons_ is filled in it, and frequencyButton() and showState() use a
// position in this list as the index of a button.
const QList<int>& OrvoSoundSettings::frequencies() {
  static const QList<int> values{0, 174, 285, 396, 417, 432, 528, 639, 741, 852, 963};
  return values;
}

QString OrvoSoundSettings::frequencyLabel(int frequency) {
  return frequency == 0 ? QStringLiteral("Off") : QString::number(frequency) + QStringLiteral(" Hz");
}

// The position in this list is the quality number, the one handed to the operation and compared
// with quality_.
const QStringList& OrvoSoundSettings::qualityLabels() {
  static const QStringList labels{QStringLiteral("Original"), QStringLiteral("Alpha · Balanced"),
                                  QStringLiteral("Beta · Clear speech"), QStringLiteral("Omega · Warm")};
  return labels;
}

OrvoSoundSettings::OrvoSoundSettings(Apply apply, int frequency, int quality, QWidget* parent)
    : QWidget(parent), apply_(std::move(apply)), frequency_(frequency), quality_(quality) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  back_ = iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"));
  orvoConnectPress(back_, [this] {
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
    // Outside a navigator, or with nothing to pop, the press does nothing.
    if (navigator && navigator->canPop()) navigator->maybePop();
  });
  help_ = iconButton(QStringLiteral("info_outline"), QStringLiteral("About sound filters"));
  orvoConnectPress(help_, [this] { openHelp(); });
  page->addWidget(new OrvoAppBar({.leading = back_,
                                  .title = new OrvoSoundPageText(QStringLiteral("Sound"), OrvoSoundPageText::Role::title),
                                  .automaticallyImplyLeading = false,
                                  .actions = {help_},
                                  .toolbarHeight = 80,
                                  .leadingWidth = 80}));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  column->addWidget(new OrvoSoundPageText(QStringLiteral("Frequency emphasis"), OrvoSoundPageText::Role::heading));
  auto* wrap = new ChoiceWrap;
  for (int value : frequencies()) {
    OrvoButton* button = choiceButton(frequencyLabel(value), frequencyLabel(value) + QStringLiteral(" frequency emphasis"));
    // A frequency keeps the current quality.
    orvoConnectPress(button, [this, value] { choose(value, quality_); });
    frequencyButtons_.append(button);
    wrap->add(button);
  }
  column->addWidget(wrap);
  column->addSpacing(8);
  column->addWidget(new OrvoSoundPageText(QStringLiteral("Sound quality"), OrvoSoundPageText::Role::heading));
  for (int index = 0; index < qualityLabels().size(); ++index) {
    OrvoButton* button = choiceButton(qualityLabels()[index], qualityLabels()[index] + QStringLiteral(" sound quality"));
    button->setIconAfterText(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A quality keeps the current frequency.
    orvoConnectPress(button, [this, index] { choose(frequency_, index); });
    qualityButtons_.append(button);
    column->addWidget(button);
  }

  busyPanel_ = new QWidget;
  busyPanel_->setAccessibleName(kApplying);
  auto* busy = new QVBoxLayout(busyPanel_);
  busy->setContentsMargins(0, 8, 0, 0);
  busy->setSpacing(8);
  busy->setAlignment(Qt::AlignHCenter);
  auto* caption = new OrvoSoundPageText(kApplying + QStringLiteral("…"), OrvoSoundPageText::Role::muted);
  // Keeps the caption on one line: a centred widget is given its size hint, and a wrapping label
  // may hint at a narrow, broken text.
  caption->setWordWrap(false);
  busy->addWidget(caption, 0, Qt::AlignHCenter);
  busyPanel_->hide();
  column->addWidget(busyPanel_);

  messagePanel_ = new TintedPanel(true);
  auto* messageRow = new QHBoxLayout(messagePanel_);
  messageRow->setContentsMargins(16, 12, 16, 12);
  messageRow->setSpacing(12);
  errorIcon_ = new OrvoIcon(QStringLiteral("error_outline"), 24);
  messageRow->addWidget(errorIcon_, 0, Qt::AlignTop);
  auto* messageColumn = new QVBoxLayout;
  messageColumn->setSpacing(4);
  messageText_ = new OrvoSoundPageText(QString(), OrvoSoundPageText::Role::error);
  messageColumn->addWidget(messageText_);
  messageColumn->addWidget(
      new OrvoSoundPageText(QStringLiteral("Your previous sound setting is still active."), OrvoSoundPageText::Role::error));
  messageRow->addLayout(messageColumn, 1);
  messagePanel_->hide();
  column->addWidget(messagePanel_);

  signalPath_ = new QWidget;
  // An empty row to begin with. buildSignalPath() relies on this being a QHBoxLayout when it casts
  // it and puts the texts in.
  new QHBoxLayout(signalPath_);
  column->addSpacing(8);
  column->addWidget(signalPath_);
  column->addStretch(1);

  page->addWidget(new OrvoTamberloModuleFrame(new OrvoScrollView(content),
                                              {.maxWidth = 1120,
                                               .padding = {24, 20, 24, 24},
                                               .alignment = Qt::AlignTop | Qt::AlignHCenter,
                                               .clearChildBackground = false}),
                  1);
  showState();
}

OrvoSoundSettings::~OrvoSoundSettings() = default;

OrvoButton* OrvoSoundSettings::frequencyButton(int frequency) const {
  const qsizetype index = frequencies().indexOf(frequency);
  // A frequency that is not on the list has index -1 and answers null.
  return index < 0 ? nullptr : frequencyButtons_.value(index);
}

// value() answers null for an index out of range, negative ones included.
OrvoButton* OrvoSoundSettings::qualityButton(int index) const { return qualityButtons_.value(index); }

// showState() makes the loader when a choice starts being applied and deletes it when that ends.
OrvoZurevLoader* OrvoSoundSettings::busyLoader() const { return loader_; }

// Applies a pair and adopts it only when the operation finishes without an exception. With 528 and
// quality 1 in force, pressing 432 calls apply_(432, 1); 528 stays checked until that completes,
// and remains so if it throws.
QCoro::Task<void> OrvoSoundSettings::choose(int frequency, int quality) {
  if (busy_ || (frequency == frequency_ && quality == quality_)) {
    showState();  // a tap on a checkable button flipped its check: put it back
    co_return;
  }
  QPointer<OrvoSoundSettings> self(this);
  busy_ = true;
  message_.reset();
  // Has to come before the await: it puts the check back on the pair still in force and disables
  // the choices while the operation runs.
  showState();
  OrvoPlatformSettings::instance().announce(kApplying);
  // Stays false when the operation throws and also when there is none, so both end in the failure
  // message.
  bool applied = false;
  try {
    if (apply_) {
      co_await apply_(frequency, quality);
      applied = true;
    }
  } catch (...) {
    // Whatever the operation says, the page shows its own sentence.
  }
  // The page may have been deleted while the operation ran, in which case no member may be touched
  // any more.
  if (!self) co_return;
  if (applied) {
    frequency_ = frequency;
    quality_ = quality;
  } else {
    message_ = kFailure;
    OrvoPlatformSettings::instance().announce(kFailure);
  }
  // Cleared before showState(), which enables the choices and removes the loader according to this
  // flag.
  busy_ = false;
  showState();
}

void OrvoSoundSettings::openHelp() {
  const QString text = QStringLiteral(
      "Choose gentle frequency emphasis, then a sound contour. Alpha balances sound, Beta emphasizes speech, and "
      "Omega adds warmth. Original keeps the source unchanged. These options do not retune music, generate tones, "
      "or promise therapeutic effects. The Solfeggio note names come from an old hymn, and these modern frequency "
      "values are not documented as historical sounds.");
  orvoShowDialog(this, new OrvoDialogBox(QStringLiteral("Speaker sound"), text, {OrvoDialogAction{.label = QStringLiteral("Close")}}),
                 {.name = QStringLiteral("sound-filter-help")});
}

// Sets every widget from the members and not from what it showed before. choose() depends on this
// to undo a check that a tap has flipped.
void OrvoSoundSettings::showState() {
  // A frequency that is not on the list gives -1, which matches no button, so none is checked.
  const int selectedFrequency = int(frequencies().indexOf(frequency_));
  for (int i = 0; i < frequencyButtons_.size(); ++i) {
    OrvoButton* button = frequencyButtons_[i];
    const bool selected = i == selectedFrequency;
    button->setChecked(selected);
    button->setIconName(selected ? QStringLiteral("check") : QString());
    button->setEnabled(!busy_);
  }
  for (int i = 0; i < qualityButtons_.size(); ++i) {
    OrvoButton* button = qualityButtons_[i];
    const bool selected = i == quality_;
    button->setChecked(selected);
    button->setIconName(selected ? QStringLiteral("check") : QString());
    button->setEnabled(!busy_);
  }
  // The two branches follow the edges of busy_, so repeated calls in the same state neither add a
  // second loader nor restart the running one.
  if (busy_ && !loader_) {
    loader_ = new OrvoZurevLoader({.size = 24,
                                   .turnPeriodMs = 5000,
                                   .color = OrvoThemeScope::of(this)->colorScheme.primary,
                                   .label = QStringLiteral("Loading")});
    // Position 0 puts the loader above the caption.
    static_cast<QVBoxLayout*>(busyPanel_->layout())->insertWidget(0, loader_, 0, Qt::AlignHCenter);
  } else if (!busy_ && loader_) {
    delete loader_;
  }
  busyPanel_->setVisible(busy_);
  messageText_->setText(message_.value_or(QString()));
  messagePanel_->setAccessibleName(message_.value_or(QString()));
  messagePanel_->setVisible(message_.has_value());
}

void OrvoSoundSettings::restyle() {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  const QColor fill = theme->colorScheme.primaryContainer;
  OrvoButtonStyle selected;
  // The selected choice is filled; disabled (while applying) it keeps the disabled look.
  selected.backgroundColor = [fill](OrvoStates s) {
    return (s & OrvoState::selected) && !(s & OrvoState::disabled) ? fill : QColor();
  };
  for (OrvoButton* button : frequencyButtons_ + qualityButtons_) button->setStyleOverride(selected);
  const double width = std::min(kChoiceWidthMax, kChoiceWidth * OrvoMediaScope::textScaleOf(this));
  if (!frequencyButtons_.isEmpty()) {
    // add() made the wrap the parent of each button, so the first button leads back to it. The
    // cast holds only as long as the buttons stay direct children of the wrap.
    auto* wrap = static_cast<ChoiceWrap*>(frequencyButtons_.first()->parentWidget());
    int height = 0;
    // Every button gets the height of the tallest, which keeps the rows even.
    for (OrvoButton* button : frequencyButtons_) height = std::max(height, button->sizeHint().height());
    // Rounded up so that no part of a pixel is lost: scale 1.1 gives 127.6 and a width of 128.
    wrap->setItemSize(QSize(int(std::ceil(width)), height));
  }
  errorIcon_->setColor(theme->colorScheme.onErrorContainer);
  if (loader_) {
    // Starts from the options in use, so that size, turn period and label stay as showState() set
    // them.
    OrvoZurevLoader::Options options = loader_->options();
    options.color = theme->colorScheme.primary;
    loader_->setOptions(options);
  }
  buildSignalPath();
  // Repaints the page background, whose colour paintEvent() takes from the theme.
  update();
}

void OrvoSoundSettings::buildSignalPath() {
  const bool refined = OrvoAppearanceScope::usesRefinedPresentation(this);
  // restyle() runs often, so the row is rebuilt only when the presentation differs from the one it
  // was built for.
  if (refinedSignalPath_ == refined) return;
  refinedSignalPath_ = refined;
  auto* row = static_cast<QHBoxLayout*>(signalPath_->layout());
  // takeAt() hands over the layout item but leaves its widget alive, so both are deleted. The
  // stretch at the end has no widget, and deleting null does nothing.
  while (QLayoutItem* item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  if (!refined) {
    row->addWidget(new OrvoSoundPageText(QStringLiteral("Frequency emphasis → Sound quality → Speaker"),
                                         OrvoSoundPageText::Role::muted));
    return;
  }
  const QStringList stages{QStringLiteral("Frequency emphasis"), QStringLiteral("Sound quality"), QStringLiteral("Speaker")};
  for (int i = 0; i < stages.size(); ++i) {
    if (i > 0) {
      // Beside wrapping stages an arrow would be squeezed away.
      auto* arrow = new OrvoIcon(QStringLiteral("arrow_forward"), 18);
      arrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      row->addWidget(arrow);
    }
    // On a phone at a large text size the three stages are wider than the column: each breaks
    // over lines of its own instead of widening the column past the page's side.
    auto* stage = new OrvoSoundPageText(stages[i], OrvoSoundPageText::Role::muted);
    row->addWidget(stage);
  }
  // Takes the spare width, so the stages and arrows stay together at the start of the row.
  row->addStretch(1);
  // Built while shown: the new texts take the theme now.
  for (auto* text : signalPath_->findChildren<QWidget*>()) text->show();
}

void OrvoSoundSettings::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), OrvoThemeScope::of(this)->scaffoldBackgroundColor);
}

bool OrvoSoundSettings::event(QEvent* event) {
  // The page is built before it joins the tree: the theme and scopes above are known once shown.
  if (event->type() == QEvent::Show) orvoFollowMediaScope(this, mediaScope_, [this] { restyle(); });
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Show) restyle();
  return QWidget::event(event);
}

// The pair passed in should be the one already in force: the page shows it as selected, and
// choose() treats a press on it as no change and does not call the operation.
OrvoRoute* orvoSoundSettingsRoute(OrvoSoundSettings::Apply apply, int frequency, int quality) {
  OrvoRoute* route =
      orvoSpiritRoute(new OrvoSoundSettings(std::move(apply), frequency, quality), {}, QStringLiteral("/settings/sound-filters"));
  OrvoOsSoundRouteSettings{.silent = true}.applyTo(route);
  return route;
}
