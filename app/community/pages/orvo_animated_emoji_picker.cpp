/*
 * Builds a page for choosing a preset or composing an animation from faces, then hands the encoded
 * frames to the caller's send operation. Tile taps and buttons change a few state fields (tab,
 * selected preset, chosen frames, sending flag, status text) and then call refresh(), which
 * rewrites the widgets from those fields, so no handler has to update widgets itself. While a send
 * is pending the sending flag blocks edits and a second send. A coroutine waits for the answer and
 * either closes the page or shows a message and unlocks it with the choice intact.
 */
#include "app/community/pages/orvo_animated_emoji_picker.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/community/pages/orvo_animated_emoji.h"
#include "app/community/pages/orvo_emoji_wire.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/theme/orvo_community_presentation.h"

namespace {

const QSize kPresetCell(96, 104);
const QSize kFaceCell(56, 56);
constexpr int kPickGap = 8;

// Tiles in as many columns as fit, rows as tall as their cells.
class EmojiTileGrid : public QWidget {
 public:
  // Height-for-width has to be set in the size policy as well as reported by hasHeightForWidth(),
  // so that the surrounding column layout asks for the height that fits its width.
  EmojiTileGrid(QSize cell) : cell_(cell) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  // Takes the tile as a child but does not place it: positions are set in resizeEvent(), so tiles
  // are added before the grid gets its size.
  void add(QWidget* tile) {
    tile->setParent(this);
    tiles_.append(tile);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int columns = columnsFor(width);
    // Rounds up, so a partly filled last row counts: 37 tiles in 4 columns give (37 + 3) / 4 = 10
    // rows, and with 104-pixel cells a height of 10 * 104 + 9 * 8 = 1112. An empty grid gives 0
    // rows, and the max below keeps its gap total from going negative.
    const int rows = int((tiles_.size() + columns - 1) / columns);
    return rows * cell_.height() + std::max(0, rows - 1) * kPickGap;
  }
  QSize sizeHint() const override { return {cell_.width() * 4, heightForWidth(cell_.width() * 4 + 3 * kPickGap)}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int columns = columnsFor(width());
    // Cells stretch to use the whole width while their height stays fixed. At width 440 with 4
    // columns each is (440 - 24) / 4 = 104 wide. The width stays a double and each position is
    // rounded separately, so rounding errors don't add up along a row.
    const double cellWidth = (width() - (columns - 1) * kPickGap) / double(columns);
    for (int i = 0; i < tiles_.size(); ++i) {
      const int row = i / columns, col = i % columns;
      tiles_[i]->setGeometry(int(std::lround(col * (cellWidth + kPickGap))), row * (cell_.height() + kPickGap),
                             int(std::lround(cellWidth)), cell_.height());
    }
  }

 private:
  // The added gap makes up for the last column having none after it. For 96-pixel cells, width 408
  // gives 416 / 104 = 4 columns and 407 gives 3. The lower bound of 1 keeps very narrow widths
  // from dividing by zero in the callers.
  int columnsFor(int width) const { return std::max(1, (width + kPickGap) / (cell_.width() + kPickGap)); }
  QSize cell_;
  QList<QWidget*> tiles_;
};

// The 170 x 170 panel a preview stands in, centred.
QWidget* previewPanel(QWidget* preview) {
  auto* panel = new QWidget;
  // The fixed size keeps the content below from shifting with the preview. A preview of font size
  // 96 is a 144-pixel square, which leaves 13 pixels on each side.
  panel->setFixedSize(170, 170);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(preview, 0, Qt::AlignCenter);
  return panel;
}

// A tab's page: its column of content in a vertical scroll view.
QVBoxLayout* tabPage(OrvoScrollView* scroll, const QString& name) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  scroll->setObjectName(name);
  scroll->setWidget(page);
  // The page follows the viewport's width, which lets the tile grid inside choose its column count
  // again when the window is resized.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return column;
}

}  // namespace

// A preset or face in the picker's grids: its glyph, and for presets the title under it.
class EmojiPickTile : public OrvoControl {
 public:
  // An empty title selects the face form: the glyph fills the tile and also serves as the
  // accessible label.
  EmojiPickTile(QString glyph, double size, QString title, std::function<void()> onTap)
      : glyph_(std::move(glyph)), size_(size), title_(std::move(title)), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }
  // Written by refresh(), which must call update() afterwards because setting this plain field
  // does not repaint the tile.
  bool selected = false;

  void activate() override {
    if (onTap_) onTap_();
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return title_.isEmpty() ? glyph_ : title_; }
  QString label() const { return accessibleLabel(); }

 protected:
  bool isSelectedState() const override { return selected; }
  bool enterActivates() const override { return true; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme t = theme();
    const QColor accent = orvoCommunityAccent(this, t->colorScheme.primary);
    QColor fill = orvoCommunitySurface(this, t->colorScheme.surface);
    if (selected) fill = orvoCommunitySoftAccent(this, orvoWithOpacity(accent, 0.16));
    if (states() & (OrvoState::hovered | OrvoState::pressed)) fill = orvoLerpColor(fill, accent, 0.1);
    // The half-pixel inset puts the centre of a 1-pixel border on pixel centres, so it stays sharp
    // and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor border = selected ? accent : orvoCommunityBorder(this, t->colorScheme.outlineVariant);
    orvoPaintShape(p, box, OrvoShape{OrvoCornerRadii::all(12), OrvoBorderSide{border, selected ? 2.0 : 1.0}}, fill);
    if (title_.isEmpty()) {
      orvoDrawEmojiGlyph(p, box, glyph_, size_);
    } else {
      // The glyph takes a band of 1.3 times its font size and the title gets what is left. For
      // size 38 in a 104-pixel tile the band is 49.4 high, leaving about 47 pixels for text.
      const QRectF glyphBox(box.left(), box.top() + 4, box.width(), size_ * 1.3);
      orvoDrawEmojiGlyph(p, glyphBox, glyph_, size_);
      // The title: at most two lines, then an ellipsis.
      QFont font = orvoFontFor(this, orvoThemed(*t, t->textTheme.labelSmall));
      p.setFont(font);
      p.setPen(orvoCommunityInk(this, t->colorScheme.onSurface));
      const QFontMetricsF metrics(font);
      const QRectF titleBox(box.left() + 4, glyphBox.bottom(), box.width() - 8, box.bottom() - glyphBox.bottom() - 2);
      // Eliding works on a single line, so two lines are approximated by twice the box width. One
      // average character is taken off because wrapping at words leaves some of the first line
      // unused.
      const QString shown = metrics.elidedText(title_, Qt::ElideRight, titleBox.width() * 2 - metrics.averageCharWidth());
      p.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, shown);
    }
    paintFocusRing(p, box, OrvoCornerRadii::all(12));
  }

 private:
  QString glyph_;
  double size_;
  QString title_;
  std::function<void()> onTap_;
};

OrvoAnimatedEmojiPicker::OrvoAnimatedEmojiPicker(Send onSend, QWidget* parent)
    : QWidget(parent),
      onSend_(std::move(onSend)),
      tabs_(new OrvoTabBar({QStringLiteral("Animated"), QStringLiteral("Create")})),
      presetsScroll_(new OrvoScrollView),
      createScroll_(new OrvoScrollView),
      counter_(new OrvoText),
      statusLine_(new OrvoText),
      send_(new OrvoButton(OrvoButtonKind::filled, QString())) {
  // The preview, title, strip and edit-button pointers are not in the initializer list and get
  // their values in this body, so nothing here may call refresh() before all of them exist.
  setObjectName(QStringLiteral("qnm-animated-emoji-picker"));
  const auto& presets = orvoEmojiPresets();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Animated Emojis"));
  bar.bottom = tabs_;
  outer->addWidget(new OrvoAppBar(bar));

  // Animated tab.
  QVBoxLayout* presetsColumn = tabPage(presetsScroll_, QStringLiteral("qnm-emoji-presets-scroll"));
  // Starts on preset 0, matching the initial selected_. The preset list must not be empty, as its
  // first entry is read without a check.
  presetPreview_ = new OrvoAnimatedEmoji(
      {presets[0].frames, kPreviewSize, kPreviewIntervalMs, kPreviewSwitchMs, presets[0].title, true});
  presetPreview_->setObjectName(QStringLiteral("qnm-emoji-preset-preview"));
  presetsColumn->addWidget(previewPanel(presetPreview_), 0, Qt::AlignHCenter);
  presetTitle_ = new OrvoText(presets[0].title);
  presetTitle_->setObjectName(QStringLiteral("qnm-emoji-preset-title"));
  presetTitle_->setRole(&OrvoTextTheme::titleMedium);
  presetsColumn->addWidget(presetTitle_, 0, Qt::AlignHCenter);
  auto* presetGrid = new EmojiTileGrid(kPresetCell);
  for (int i = 0; i < presets.size(); ++i) {
    // A tile's place in presetTiles_ equals its preset's index, which refresh() relies on to mark
    // the selected one. Each preset needs at least one frame, because first() is not valid on an
    // empty list.
    auto* tile = new EmojiPickTile(presets[i].frames.first(), 38, presets[i].title, [this, i] { selectPreset(i); });
    tile->setObjectName(QStringLiteral("qnm-emoji-preset-") + presets[i].id);
    OrvoTooltip::install(tile, presets[i].title);
    presetGrid->add(tile);
    presetTiles_.append(tile);
  }
  presetsColumn->addWidget(presetGrid);
  presetsColumn->addStretch(1);
  outer->addWidget(presetsScroll_, 1);

  // Create tab.
  QVBoxLayout* createColumn = tabPage(createScroll_, QStringLiteral("qnm-emoji-create-scroll"));
  // With no frames chosen yet the view falls back to its single default face, so the preview is
  // never blank.
  customPreview_ = new OrvoAnimatedEmoji(
      {{}, kPreviewSize, kPreviewIntervalMs, kPreviewSwitchMs, QStringLiteral("Your animation"), true});
  customPreview_->setObjectName(QStringLiteral("qnm-emoji-custom-preview"));
  createColumn->addWidget(previewPanel(customPreview_), 0, Qt::AlignHCenter);
  auto* customTitle = new OrvoText(QStringLiteral("Your animation"));
  customTitle->setRole(&OrvoTextTheme::titleMedium);
  createColumn->addWidget(customTitle, 0, Qt::AlignHCenter);
  customStrip_ = new QWidget;
  customStrip_->setObjectName(QStringLiteral("qnm-emoji-custom-frames"));
  auto* stripRow = new QHBoxLayout(customStrip_);
  stripRow->setContentsMargins(0, 0, 0, 0);
  stripRow->setSpacing(6);
  createColumn->addWidget(customStrip_, 0, Qt::AlignHCenter);
  customHint_ = new OrvoText(QStringLiteral("Tap emojis below to build your animation"));
  customHint_->setObjectName(QStringLiteral("qnm-emoji-custom-hint"));
  customHint_->setAlignment(Qt::AlignCenter);
  createColumn->addWidget(customHint_);
  auto* editRow = new QHBoxLayout;
  clear_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Clear"));
  clear_->setObjectName(QStringLiteral("qnm-emoji-clear"));
  connect(clear_, &QAbstractButton::clicked, this, [this] { clearFrames(); });
  undo_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Undo"));
  undo_->setObjectName(QStringLiteral("qnm-emoji-undo"));
  connect(undo_, &QAbstractButton::clicked, this, [this] { undo(); });
  editRow->addStretch(1);
  editRow->addWidget(clear_);
  editRow->addWidget(undo_);
  editRow->addStretch(1);
  createColumn->addLayout(editRow);
  auto* faceGrid = new EmojiTileGrid(kFaceCell);
  const QStringList& faces = orvoEmojiFaces();
  for (int i = 0; i < faces.size(); ++i) {
    const QString face = faces[i];
    // The face is captured by value since the tap happens long after the loop variable is gone.
    // The same face may be added more than once.
    auto* tile = new EmojiPickTile(face, 34, QString(), [this, face] { addFrame(face); });
    tile->setObjectName(QStringLiteral("qnm-emoji-face-%1").arg(i));
    OrvoTooltip::install(tile, face);
    faceGrid->add(tile);
    faceTiles_.append(tile);
  }
  createColumn->addWidget(faceGrid);
  createColumn->addStretch(1);
  outer->addWidget(createScroll_, 1);

  // Bottom bar.
  auto* bottom = new QVBoxLayout;
  bottom->setContentsMargins(16, 8, 16, 16);
  bottom->setSpacing(6);
  counter_->setObjectName(QStringLiteral("qnm-emoji-frame-count"));
  counter_->setAlignment(Qt::AlignCenter);
  bottom->addWidget(counter_);
  statusLine_->setObjectName(QStringLiteral("qnm-emoji-send-status"));
  statusLine_->setAlignment(Qt::AlignCenter);
  statusLine_->setWordWrap(true);
  bottom->addWidget(statusLine_);
  send_->setIconName(QStringLiteral("send"));
  // The returned task is dropped on purpose: a QCoro task starts running at the call and carries
  // on without its handle.
  connect(send_, &QAbstractButton::clicked, this, [this] { send(); });
  bottom->addWidget(send_);
  outer->addLayout(bottom);

  connect(tabs_, &OrvoTabBar::currentChanged, this, [this](int index) { setTab(index); });
  refresh();
}

void OrvoAnimatedEmojiPicker::setTab(int tab) {
  // Any value other than 1 means the first tab. The field is set before the tab bar is touched, so
  // if the bar reports the change back, the nested call finds the indexes equal and stops there.
  // Switching is allowed during a send and keeps the status text.
  tab_ = tab == 1 ? 1 : 0;
  if (tabs_->currentIndex() != tab_) tabs_->setCurrentIndex(tab_);
  refresh();
}

void OrvoAnimatedEmojiPicker::selectPreset(int index) {
  // The range check protects refresh(), which reads the preset at selected_ without one.
  if (sending_ || index < 0 || index >= orvoEmojiPresets().size()) return;
  selected_ = index;
  status_.reset();
  refresh();
}

void OrvoAnimatedEmojiPicker::addFrame(const QString& face) {
  if (sending_) return;
  if (frames_.size() >= OrvoEmojiWire::kMaxFrames) {
    // The limit is written out as 5 here and in the counter text in refresh(), so both have to
    // follow kMaxFrames if it changes. A refused tap leaves the frames as they were.
    status_ = QStringLiteral("Maximum 5 frames");
  } else {
    frames_.append(face);
    status_.reset();
  }
  refresh();
}

void OrvoAnimatedEmojiPicker::undo() {
  // An empty list returns before the reset, so a status message on show stays there.
  if (sending_ || frames_.isEmpty()) return;
  frames_.removeLast();
  status_.reset();
  refresh();
}

void OrvoAnimatedEmojiPicker::clearFrames() {
  if (sending_ || frames_.isEmpty()) return;
  frames_.clear();
  status_.reset();
  refresh();
}

// Sends the choice of the tab on show. It returns without any effect if a send is already pending
// or a custom animation has too few frames, so callers other than the button need no check of
// their own.
QCoro::Task<void> OrvoAnimatedEmojiPicker::send() {
  QPointer<OrvoAnimatedEmojiPicker> self(this);
  if (sending_) co_return;
  const bool custom = creating();
  if (custom && frames_.size() < OrvoEmojiWire::kMinFrames) co_return;
  // A copy, so what is sent does not depend on the page's state, or on the page still existing,
  // during the wait.
  const QStringList frames = custom ? frames_ : orvoEmojiPresets().at(selected_).frames;
  // Set before the wait begins, so a second click that arrives meanwhile returns at the check
  // above.
  sending_ = true;
  status_.reset();
  refresh();
  std::optional<OrvoEmojiSendResult> answer;
  try {
    // Encoding is inside the try too, so a failure there ends like a failed send: the answer stays
    // empty and the page unlocks.
    const QString wire = OrvoEmojiWire::encode(frames);
    answer = co_await onSend_(wire);
  } catch (...) {
    orvoLog("Community", QStringLiteral("An animated emoji send failed: ") +
                             orvoFailureTypeName(std::current_exception()));
  }
  // The page may have been destroyed during the wait. The guard is null then, and no member may be
  // touched.
  if (!self) co_return;
  if (answer && answer->accepted) {
    Q_EMIT accepted();
    // Pops only when this page is the current route. If another page lies on top, or this widget
    // is embedded without a navigator, popping would close the wrong thing or have nothing to
    // close.
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
        navigator && navigator->currentRoute() && navigator->currentRoute()->widget() == this) {
      navigator->pop(true);
    }
    // The sending flag stays true here, so an accepted page takes no further choice and cannot
    // send twice.
    co_return;
  }
  sending_ = false;
  // An answer that was not accepted brings its own message. No answer means an exception, where
  // the outcome is unknown: the message may have gone out, hence the advice to check first.
  status_ = answer ? answer->message : QStringLiteral("The send was not confirmed. Check your chat before retrying.");
  refresh();
}

void OrvoAnimatedEmojiPicker::refresh() {
  const auto& presets = orvoEmojiPresets();
  const OrvoEmojiAnimation& preset = presets.at(selected_);
  // Passing the settings on each refresh is harmless to the motion, since the view starts over
  // only when the frames or the interval differ.
  presetPreview_->setSettings({preset.frames, kPreviewSize, kPreviewIntervalMs, kPreviewSwitchMs, preset.title, true});
  presetTitle_->setText(preset.title);
  for (int i = 0; i < presetTiles_.size(); ++i) {
    presetTiles_[i]->selected = i == selected_;
    presetTiles_[i]->update();
  }
  customPreview_->setSettings(
      {frames_, kPreviewSize, kPreviewIntervalMs, kPreviewSwitchMs, QStringLiteral("Your animation"), true});
  // The strip of chosen frames, or the hint while there are none.
  auto* strip = customStrip_->layout();
  // takeAt() gives up the layout item but leaves the glyph widget with its parent, so both are
  // deleted. Skipping the widget would leave old glyphs lying on the strip.
  while (QLayoutItem* item = strip->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& frame : frames_) {
    auto* glyph = new OrvoAnimatedEmoji({{frame}, 28, kPreviewIntervalMs, kPreviewSwitchMs, frame, false});
    strip->addWidget(glyph);
  }
  customStrip_->setVisible(!frames_.isEmpty());
  customHint_->setVisible(frames_.isEmpty());
  clear_->setEnabled(!sending_ && !frames_.isEmpty());
  undo_->setEnabled(!sending_ && !frames_.isEmpty());

  // Only the tab on show animates.
  presetsScroll_->setVisible(!creating());
  createScroll_->setVisible(creating());
  orvoSetAnimationsEnabled(presetsScroll_, !creating());
  orvoSetAnimationsEnabled(createScroll_, creating());

  counter_->setVisible(creating());
  counter_->setText(QStringLiteral("%1/5 frames").arg(frames_.size()));
  statusLine_->setVisible(status_.has_value());
  statusLine_->setText(status_.value_or(QString()));
  // The object name follows the tab, so code that finds this button by name must know which tab is
  // on show.
  send_->setObjectName(creating() ? QStringLiteral("qnm-emoji-send-custom") : QStringLiteral("qnm-emoji-send-preset"));
  send_->setText(sending_    ? QStringLiteral("Sending…")
                 : creating() ? QStringLiteral("Send Custom Animation")
                              : QStringLiteral("Send Animation"));
  // A preset can be sent whenever nothing is pending; a custom animation also needs the minimum
  // frame count, the same rule send() checks again.
  send_->setEnabled(!sending_ && (!creating() || frames_.size() >= OrvoEmojiWire::kMinFrames));
}

bool OrvoAnimatedEmojiPicker::event(QEvent* event) {
  // Colours are resolved here and not in the constructor, because they depend on the theme at the
  // page's place in the widget tree. Polish covers the first showing and the theme event covers
  // later changes.
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Polish) restyle();
  return QWidget::event(event);
}

// Sets just the text lines whose colours differ from their default. The tiles need nothing here,
// as they look their colours up on each paint.
void OrvoAnimatedEmojiPicker::restyle() {
  const OrvoTheme t = OrvoThemeScope::of(this);
  OrvoTextStyle muted;
  muted.color = orvoCommunityMuted(this, t->colorScheme.onSurfaceVariant);
  counter_->setStyleOverride(muted);
  customHint_->setStyleOverride(muted);
  OrvoTextStyle status;
  status.color = orvoCommunityAccent(this, t->colorScheme.primary);
  statusLine_->setStyleOverride(status);
}
