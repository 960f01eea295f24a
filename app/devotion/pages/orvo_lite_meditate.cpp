/*
 * Builds and runs a meditation page: a timed breathing and prayer sequence, a verse, the totals of
 * practised time, and a settings sheet. Starting leads through beginPhase, a tick per second and
 * advanceAutomaticPhase until the sequence is complete. A stopwatch apart from those ticks
 * measures practice in the foreground, and checkpointTime hands its spans to the log. The phase,
 * mode, verse and settings live in the page, and refresh() writes them into the widgets after a
 * change. The widgets are made once by build(), which must therefore run before the first
 * refresh().
 */
#include "app/devotion/pages/orvo_lite_meditate.h"

#include <QtCore/QDateTime>
#include <QtGui/QFontMetrics>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include "app/common/orvo_clock.h"
#include "app/devotion/orvo_meditation_log.h"
#include "app/devotion/pages/orvo_meditation_notes.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

using Mode = OrvoLiteMeditationMode;
using Phase = OrvoLiteMeditationPhase;

// Both values are ARGB with full alpha. The ink serves when no community palette is found; the
// alert colours the log's error line with or without a palette.
constexpr QRgb kMeditationInk = 0xFFF4F0FF;
constexpr QRgb kMeditationAlert = 0xFFFF7043;
const QString kEndedLocally = QStringLiteral("Meditation ended locally. No reward was recorded.");

// What sets one mode apart from another. The name is more than a caption: it is matched when a
// mode is looked up by name and forms part of object names, so changing it changes those too. The
// name and icon are read as Latin-1, the title and invitation as UTF-8.
struct ModeInfo {
  const char* name;
  const char* title;
  const char* invitation;
  QRgb accent;
  const char* icon;
  QRgb backdrop[3];
};

// The mode's integer value picks the row, so the rows must stand in the order of the enum's
// values. A new mode needs a row here, an entry in allModes() and a list in
// orvoLiteMeditationVerses(), which is indexed the same way.
const ModeInfo& info(Mode mode) {
  static const ModeInfo modes[] = {
      {"regular", "PRAYER MODE", "FOCUS YOUR BREATH · INVITE HIS PRESENCE", 0xFFC7B8E8, "self_improvement",
       {0xFF211831, 0xFF0B1A3A, 0xFF05070A}},
      {"fire", "FIRE", "IGNITE YOUR SPIRIT", 0xFFFF7043, "local_fire_department", {0xFF330C0C, 0xFF1F0808, 0xFF05070A}},
      {"golden", "GOLDEN", "BATHE IN HIS GLORY", 0xFFE5BE68, "auto_awesome", {0xFF302B18, 0xFF1F1C12, 0xFF05070A}},
  };
  return modes[int(mode)];
}

// This order is the order of the buttons on the page. refresh() pairs button and mode by position,
// so build() must append its buttons by walking this same list.
const QList<Mode>& allModes() {
  static const QList<Mode> modes = {Mode::regular, Mode::fire, Mode::golden};
  return modes;
}

// The palette's ink, muted text and panel fill, or the page's own on its dark backdrop.
struct Inks {
  QColor ink, muted, panel, border;
};

// The colours are copied out, so the result does not hang on the palette pointer. Without a
// palette the panel is white at 18 of 255, about 7 percent, and its border white at 40 of 255,
// about 16 percent, which lets the page's gradient show through.
Inks inksAt(const QWidget* context) {
  if (const OrvoTamberloPalette* palette = orvoCommunityPalette(context)) {
    return {palette->ink, palette->muted, palette->panel, palette->border};
  }
  const QColor ink = QColor::fromRgba(kMeditationInk);
  return {ink, orvoWithOpacity(ink, 0.72), QColor(255, 255, 255, 18), QColor(255, 255, 255, 40)};
}

OrvoTextStyle textStyle(double size, int weight, const QColor& color) {
  OrvoTextStyle style;
  style.size = size;
  style.weight = weight;
  // No colour: the text keeps its theme's ink (the sheets' headings follow the sheet's look).
  if (color.isValid()) style.color = color;
  return style;
}

// An icon button has no text, so the tooltip doubles as its accessible name. The key may be empty
// when the caller names the button later, as the header does with its back button.
OrvoButton* iconControl(const QString& icon, const QString& tooltip, const QString& key) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setIconName(icon);
  button->setObjectName(key);
  button->setAccessibleName(tooltip);
  OrvoTooltip::install(button, tooltip);
  return button;
}

// A panel with rounded corners and a thin border behind its content.
class MeditationPanel : public QWidget {
 public:
  explicit MeditationPanel(QWidget* parent = nullptr) : QWidget(parent) {}
  // Until the first call both colours are invalid; the page's constructor makes that call through
  // refresh().
  void setColors(const QColor& fill, const QColor& border) {
    fill_ = fill;
    border_ = border;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-point inset keeps the border whole: a pen one wide, centred on 0.5, covers 0 to 1.
    // On the widget's very edge half of the line would be cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    painter.fillPath(path, fill_);
    painter.setPen(QPen(border_, 1));
    painter.drawPath(path);
  }

 private:
  QColor fill_, border_;
};

// A mode's button: its icon over its name in capitals, drawn in its accent when selected.
class ModeButton : public OrvoControl {
 public:
  ModeButton(Mode mode, std::function<void()> onTap) : mode_(mode), onTap_(std::move(onTap)) {
    orvoExposePaintedTexts(this);
    setObjectName(QStringLiteral("lite-meditate-mode-") + orvoLiteMeditationModeName(mode));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(orvoLiteMeditationModeName(mode) + QStringLiteral(" meditation mode"));
  }
  // Called by each refresh, also when the selection is as before and just the colours may have
  // changed, as after a switch of look.
  void setSelected(bool selected, const QColor& accent, const Inks& inks) {
    selected_ = selected;
    accent_ = accent;
    inks_ = inks;
    notifyStateChanged();
    update();
  }
  bool isSelected() const { return selected_; }
  QSize sizeHint() const override { return {120, 76}; }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  void addAccessibleState(QAccessible::State& state) const override {
    OrvoControl::addAccessibleState(state);
    state.checkable = true;
    state.checked = selected_;
  }
  void activate() override {
    // The action is copied and queued, so it runs after the current event has been handled and
    // does not depend on the button's member. With the button as context, the queued call is
    // dropped if the button is destroyed first.
    std::function<void()> action = onTap_;
    QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
  }

 protected:
  bool enterActivates() const override { return true; }
  bool isSelectedState() const override { return selected_; }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the thicker selected border: a pen of 1.6 reaches 0.8 outside
    // the path.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 16, 16);
    painter.fillPath(path, selected_ ? orvoWithOpacity(accent_, 0.22) : inks_.panel);
    painter.setPen(QPen(selected_ ? accent_ : inks_.border, selected_ ? 1.6 : 1));
    painter.drawPath(path);
    const QColor color = selected_ ? accent_ : inks_.muted;
    painter.setPen(color);
    painter.setFont(orvoIconFont(26));
    // Icon and name have fixed bands: the icon from 8 to 40 below the top of the box, the name
    // from 42 to 66. At the hinted height of 76 the box is 74 high, so both fit; a lower button
    // would cut the name.
    painter.drawText(QRectF(box.left(), box.top() + 8, box.width(), 32), Qt::AlignCenter,
                     QString::fromLatin1(info(mode_).icon));
    QFont label = font();
    label.setPixelSize(12);
    label.setWeight(QFont::Bold);
    label.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    painter.setFont(label);
    // The chosen mode's name is in the page's ink: the accent on its own tint falls short of 3:1.
    painter.setPen(selected_ ? inks_.ink : color);
    painter.drawText(QRectF(box.left(), box.top() + 42, box.width(), 24), Qt::AlignCenter,
                     orvoLiteMeditationModeName(mode_).toUpper());
    if (hasFocus()) paintFocusRing(painter, box, OrvoCornerRadii::all(16));
  }

 private:
  Mode mode_;
  std::function<void()> onTap_;
  bool selected_ = false;
  QColor accent_;
  Inks inks_;
};

// The 176-point circle of the stage with its icon and label.
class StageCircle : public QWidget {
 public:
  explicit StageCircle(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(176, 176); }
  void setAccent(const QColor& accent) {
    accent_ = accent;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With an inset of 2 and a pen of 2 the ring stays a point inside the widget. The box is 172
    // wide, which makes the glow's radius 86, the same as the circle's, so the faintest colour is
    // reached just at the rim.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QRadialGradient glow(box.center(), box.width() / 2);
    glow.setColorAt(0, orvoWithOpacity(accent_, 0.28));
    glow.setColorAt(1, orvoWithOpacity(accent_, 0.06));
    painter.setBrush(glow);
    painter.setPen(QPen(orvoWithOpacity(accent_, 0.8), 2));
    painter.drawEllipse(box);
  }

 private:
  QColor accent_;
};

}  // namespace

QString orvoLiteMeditationModeName(Mode mode) { return QString::fromLatin1(info(mode).name); }

// The comparison is exact and takes case into account: "fire" finds its mode, "Fire" and an empty
// name give nullopt. The caller decides what to fall back on.
std::optional<Mode> orvoLiteMeditationModeNamed(const QString& name) {
  for (Mode mode : allModes()) {
    if (orvoLiteMeditationModeName(mode) == name) return mode;
  }
  return std::nullopt;
}

QString orvoLiteMeditationTitle(Mode mode) { return QString::fromUtf8(info(mode).title); }
QString orvoLiteMeditationInvitation(Mode mode) { return QString::fromUtf8(info(mode).invitation); }
QColor orvoLiteMeditationAccent(Mode mode) { return QColor::fromRgba(info(mode).accent); }

// The lists are static, so the returned reference stays valid after the call. No list may be
// empty: verse() and nextVerse() take a remainder by its size.
const QList<OrvoLiteVerse>& orvoLiteMeditationVerses(Mode mode) {
  static const QList<OrvoLiteVerse> verses[] = {
      {{QStringLiteral("“Come to me, all you who are weary and burdened, and I will give you rest.”"),
        QStringLiteral("Matthew 11:28")},
       {QStringLiteral("“Peace I leave with you; my peace I give you.”"), QStringLiteral("John 14:27")},
       {QStringLiteral("“Be still, and know that I am God.”"), QStringLiteral("Psalm 46:10")},
       {QStringLiteral("“Cast all your anxiety on Him because He cares for you.”"), QStringLiteral("1 Peter 5:7")}},
      {{QStringLiteral("“When thou walkest through the fire, thou shalt not be burned.”"), QStringLiteral("Isaiah 43:2")},
       {QStringLiteral("“Did not our heart burn within us, while he talked with us?”"), QStringLiteral("Luke 24:32")},
       {QStringLiteral("“The fire shall ever be burning upon the altar; it shall never go out.”"),
        QStringLiteral("Leviticus 6:13")},
       {QStringLiteral("“Our God is a consuming fire.”"), QStringLiteral("Hebrews 12:29")}},
      {{QStringLiteral("“Holy, holy, holy, is the Lord of hosts: the whole earth is full of his glory.”"),
        QStringLiteral("Isaiah 6:3")},
       {QStringLiteral("“The Lord reigneth; he is clothed with majesty.”"), QStringLiteral("Psalm 93:1")},
       {QStringLiteral("“The Lord shall be unto thee an everlasting light.”"), QStringLiteral("Isaiah 60:19")},
       {QStringLiteral("“Who coverest thyself with light as with a garment.”"), QStringLiteral("Psalm 104:2")}},
  };
  return verses[int(mode)];
}

// Header.

OrvoMeditationHeader::OrvoMeditationHeader(QString title, QString subtitle, std::function<void()> back,
                                           QList<QWidget*> trailing, QWidget* parent)
    : QWidget(parent), trailing_(std::move(trailing)) {
  // The button gets no key here because setTitle() names it after the title.
  back_ = iconControl(QStringLiteral("arrow_back"), QStringLiteral("Back"), QString());
  orvoConnectPress(back_, std::move(back));
  title_ = new OrvoText;
  subtitle_ = new OrvoElidedText(subtitle);
  titles_ = new QWidget;
  titles_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(titles_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  // With the Ignored policy the texts' own width is no claim on the layout, so a long title or
  // subtitle does not push the header wider than the page.
  for (OrvoText* text : {title_, subtitle_}) text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(4);
  // Both calls rest on what was made above: setTitle() writes to the title and the back button,
  // and arrange() casts the layout just installed on this widget.
  setTitle(title);
  arrange();
}

// The back button's object name follows the title, so it changes with the mode: "PRAYER MODE"
// gives "lite-back-prayer mode", with the space kept.
void OrvoMeditationHeader::setTitle(const QString& title) {
  title_->setText(title);
  back_->setObjectName(QStringLiteral("lite-back-") + title.toLower());
}

// The two colours are remembered because the title's size, weight and family depend on the width:
// arrange() calls this again with them when the header turns wide or narrow. Among the trailing
// controls the icon buttons take the accent; others keep their own style.
void OrvoMeditationHeader::setInk(const QColor& ink, const QColor& accent) {
  inks_ = std::make_pair(ink, accent);
  const bool wide = wide_;
  OrvoTextStyle title = textStyle(wide ? 32 : 20, wide ? 400 : 800, ink);
  if (wide) title.family = QString::fromLatin1(kOrvoDisplayFamily);
  title_->setStyleOverride(title);
  OrvoTextStyle subtitle = textStyle(12, 700, orvoWithOpacity(ink, 0.72));
  subtitle.letterSpacing = 1.4;
  subtitle_->setStyleOverride(subtitle);
  OrvoButtonStyle controls;
  controls.foregroundColor = orvoAllStates<QColor>(accent);
  back_->setStyleOverride(controls);
  for (QWidget* control : trailing_) {
    if (auto* button = qobject_cast<OrvoButton*>(control); button && button->kind() == OrvoButtonKind::icon) {
      button->setStyleOverride(controls);
    }
  }
}

// The palette and the window are looked up through the parents, which the constructor may not have
// yet, so the arrangement is decided again on showing.
void OrvoMeditationHeader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  arrange();
}

void OrvoMeditationHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

// Chooses between one row and two. The width that counts is the window's, not the header's own,
// and without a community palette the header stays narrow at whatever width.
void OrvoMeditationHeader::arrange() {
  const bool wide = orvoCommunityPalette(this) && window() && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
  // Resizing brings a call for each step of the drag; the rows are torn down and made again just
  // when the answer changes.
  if (arranged_ && *arranged_ == wide) return;
  arranged_ = wide;
  // Must be set before setInk(), which reads it to choose the title's style.
  wide_ = wide;
  if (inks_) setInk(inks_->first, inks_->second);
  // The controls and titles outlive the rows that hold them.
  QList<QWidget*> kept = trailing_;
  kept << back_ << titles_;
  // Deleting a row deletes its children, so the controls and titles are first taken back by the
  // header. Without this step the pointers kept in the members would dangle after the first change
  // of width.
  for (QWidget* widget : kept) widget->setParent(this);
  delete row_;
  delete trailingRow_;
  row_ = trailingRow_ = nullptr;
  auto* outer = static_cast<QVBoxLayout*>(layout());
  if (wide) {
    row_ = new QWidget;
    auto* line = new QHBoxLayout(row_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(back_, 0, Qt::AlignVCenter);
    line->addWidget(titles_, 1);
    for (QWidget* control : trailing_) line->addWidget(control, 0, Qt::AlignVCenter);
    outer->addWidget(row_);
  } else {
    row_ = new OrvoCornerHeader({new OrvoCornerControl(back_), titles_});
    outer->addWidget(row_);
    trailingRow_ = new QWidget;
    auto* line = new QHBoxLayout(trailingRow_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    line->addStretch(1);
    for (QWidget* control : trailing_) {
      // Icon controls are put in a corner control; others go into the row as they are.
      const bool icon = orvoIsIconControl(control);
      line->addWidget(icon ? new OrvoCornerControl(control) : control, 0, Qt::AlignVCenter);
    }
    outer->addWidget(trailingRow_);
  }
  // The rows are made again after the page's content; Tab still starts with the header.
  orvoPlaceFirstInFocusChain(row_);
  if (trailingRow_) orvoPlaceInFocusChainAfter(row_, trailingRow_);
  // Changing a widget's parent hides it in Qt, so what was moved has to be shown again.
  for (QWidget* widget : kept) widget->show();
}

// Notice.

OrvoLiteNotice::OrvoLiteNotice(const QString& icon, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(14);
  // The tile and icon have no colours of their own until setColors() is called.
  tile_ = new OrvoColoredBox(QColor());
  tile_->setFixedSize(38, 38);
  icon_ = new OrvoIcon(icon, 22);
  static_cast<OrvoColoredBox*>(tile_)->setChild(icon_);
  row->addWidget(tile_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_ = new OrvoText(title);
  // A large text size would widen the panel past its column with the title on one line.
  title_->setWordWrap(true);
  message_ = new OrvoText(message);
  message_->setWordWrap(true);
  texts->addWidget(title_);
  texts->addWidget(message_);
  row->addLayout(texts, 1);
}

void OrvoLiteNotice::setMessage(const QString& message) { message_->setText(message); }
QString OrvoLiteNotice::message() const { return message_->text(); }

// Shades are derived from two colours: the tile is the accent at 24 percent, the border the accent
// at 40 and the message the ink at 80. The accent and panel are kept because paintEvent() draws
// with them later.
void OrvoLiteNotice::setColors(const QColor& accent, const QColor& ink, const QColor& panel) {
  accent_ = accent;
  panel_ = panel;
  static_cast<OrvoColoredBox*>(tile_)->setColor(orvoWithOpacity(accent, 0.24));
  icon_->setColor(accent);
  title_->setStyleOverride(textStyle(15, 800, ink));
  message_->setStyleOverride(textStyle(13, 400, orvoWithOpacity(ink, 0.8)));
  update();
}

void OrvoLiteNotice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
  painter.fillPath(path, panel_);
  painter.setPen(QPen(orvoWithOpacity(accent_, 0.4), 1));
  painter.drawPath(path);
}

// The settings sheet: five sliders written into the page at once.
class OrvoMeditationSettingsSheet : public QWidget {
 public:
  // The sheet keeps no values of its own. The rows are given pointers to the fields of the page's
  // settings, so there is nothing to copy back on saving and nothing to undo on closing.
  explicit OrvoMeditationSettingsSheet(OrvoLiteMeditate* page) : page_(page) {
    setObjectName(QStringLiteral("lite-meditate-settings-sheet"));
    const QColor accent = page->accent();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(6);
    auto* heading = new OrvoText(QStringLiteral("MEDITATION SETTINGS"));
    heading->setRole(&OrvoTextTheme::titleMedium);
    heading->setStyleOverride(textStyle(16, 800, QColor()));
    column->addWidget(heading);
    OrvoMeditationSettings& s = page->settings_;
    // The lower bounds matter to the sequence: at least one breath is counted, and the breathing
    // and prayer phases have a real length. The bounds are the slider's alone; the page does not
    // check the settings again when it uses them.
    row(column, accent, QStringLiteral("Breaths"), QStringLiteral("breaths"), 1, 12, &s.breaths);
    row(column, accent, QStringLiteral("Breathe in"), QStringLiteral("seconds"), 2, 12, &s.inhaleSeconds);
    row(column, accent, QStringLiteral("Hold"), QStringLiteral("seconds"), 0, 12, &s.holdSeconds);
    row(column, accent, QStringLiteral("Breathe out"), QStringLiteral("seconds"), 2, 16, &s.exhaleSeconds);
    row(column, accent, QStringLiteral("Prayer"), QStringLiteral("seconds"), 10, 300, &s.prayerSeconds);
    auto* save = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("SAVE SETTINGS"));
    save->setObjectName(QStringLiteral("lite-meditate-settings-save"));
    save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    OrvoButtonStyle filled;
    filled.backgroundColor = orvoAllStates<QColor>(accent);
    filled.foregroundColor = orvoAllStates<QColor>(QColor(0x10, 0x0C, 0x18));
    save->setStyleOverride(filled);
    QPointer<OrvoMeditationSettingsSheet> self(this);
    // The sliders have already written their values, so saving just brings the page up to date and
    // closes the sheet.
    connect(save, &QAbstractButton::clicked, this, [self] {
      if (!self) return;
      if (self->page_) self->page_->refresh();
      orvoCloseModal(self);
    });
    column->addSpacing(10);
    column->addWidget(save);
  }

  // Each row: "Label · value unit" over a whole-step slider; a move is written into the page's
  // field at once, so a sheet closed any other way keeps it.
  void row(QVBoxLayout* column, const QColor& accent, const QString& label, const QString& unit, int minimum, int maximum,
           int* field) {
    auto* line = new OrvoText;
    // The key is the label in small letters with hyphens for spaces: "Breathe in" gives
    // "lite-meditate-setting-breathe-in", and the slider's key adds "-slider".
    line->setObjectName(QStringLiteral("lite-meditate-setting-") + label.toLower().replace(u' ', u'-'));
    // The text is made from the field itself, not from the slider's value, so line and setting
    // cannot differ. A field of 4 under "Breathe in" reads "Breathe in · 4 seconds".
    auto show = [line, label, unit, field] { line->setText(label + QStringLiteral(" · ") + QString::number(*field) + u' ' + unit); };
    show();
    auto* slider = new OrvoSlider;
    slider->setObjectName(line->objectName() + QStringLiteral("-slider"));
    slider->setRange(minimum, maximum);
    // One division per unit gives whole steps: from 2 to 12 there are 10 divisions of 1.
    slider->setDivisions(maximum - minimum);
    slider->setValue(*field);
    slider->setShowsValueIndicator(true);
    slider->setAccessibleName(label);
    OrvoSlider* handle = slider;
    QPointer<OrvoMeditationSettingsSheet> self(this);
    const auto changed = OrvoOsSoundControls::slider(slider, [self, field, show](double value) {
      // The field is a bare pointer into the page, so the page must be known to exist before it is
      // written. The slider reports a double; rounding turns 3.9999 into 4, where a plain
      // conversion would give 3.
      if (!self || !self->page_) return;
      *field = int(std::lround(value));
      show();
    });
    connect(handle, &OrvoSlider::valueChanged, this, changed);
    // The slider in the page's accent.
    OrvoThemeData tinted = *OrvoThemeScope::of(page_);
    // The theme is changed in a copy, and the scope holds the slider alone, so the text above it
    // keeps the sheet's colours.
    tinted.colorScheme.primary = accent;
    tinted.colorScheme.onPrimary = QColor(0x10, 0x0C, 0x18);
    auto* scope = new OrvoThemeScope(std::make_shared<const OrvoThemeData>(tinted));
    scope->setAnimationDuration(0);
    scope->setChild(slider);
    column->addWidget(line);
    column->addWidget(scope);
  }

 private:
  // Turns null when the page is destroyed, which the handlers check before touching the page or
  // its settings.
  QPointer<OrvoLiteMeditate> page_;
};

// The page.

OrvoLiteMeditate::OrvoLiteMeditate(Mode initialMode, OrvoLiteMeditateServices services, QWidget* parent)
    : QWidget(parent),
      clock_(services.clock ? *services.clock : OrvoClock::system()),
      log_(services.log ? *services.log : OrvoMeditationLog::shared()),
      platform_(services.platform ? *services.platform : OrvoPlatformSettings::instance()),
      mode_(initialMode) {
  setObjectName(QStringLiteral("orvo-lite-meditate"));
  // Read once here because the signal connected below reports just later changes.
  foreground_ = platform_.lifecycleState() == OrvoLifecycleState::resumed;
  // Both timers run on the page's clock, so a clock handed in through the services drives the
  // phases and the checkpoints as well as the stopwatch.
  phaseTimer_ = new OrvoClockTimer(clock_, this);
  connect(phaseTimer_, &OrvoClockTimer::timeout, this, [this] { phaseTick(); });
  checkpointTimer_ = new OrvoClockTimer(clock_, this);
  connect(checkpointTimer_, &OrvoClockTimer::timeout, this, [this] { checkpointTime(); });
  connect(&platform_, &OrvoPlatformSettings::lifecycleStateChanged, this,
          [this](OrvoLifecycleState state) { lifecycleChanged(state); });
  // Totals and the error line are read from the log in refresh(), so a record that arrives later
  // shows without being waited for.
  connect(&log_, &OrvoMeditationLog::changed, this, [this] { refresh(); });
  // refresh() uses the widgets without checking them, so they have to be made first.
  build();
  // Night and style switch while the page is open: every colour is taken again.
  orvoWatchTamberloLook(this, [this] { refresh(); });
  refresh();
  // The task is not awaited. A QCoro task starts at once and runs on after its handle is gone; the
  // totals are taken again when the log reports a change.
  QCoro::Task<void> loading = log_.load();
}

OrvoLiteMeditate::~OrvoLiteMeditate() {
  // The last counted span reaches the log.
  finishPractice();
  // The checkpoint timer has been stopped by finishPractice(), which leaves this one.
  phaseTimer_->stop();
}

const OrvoLiteVerse& OrvoLiteMeditate::verse() const {
  const QList<OrvoLiteVerse>& verses = orvoLiteMeditationVerses(mode_);
  return verses.at(verseIndex_ % verses.size());
}

// A community palette wins over the mode: under it the three modes share one accent, and without
// it each has its own.
QColor OrvoLiteMeditate::accent() const {
  if (const OrvoTamberloPalette* palette = orvoCommunityPalette(this)) return palette->accent;
  return orvoLiteMeditationAccent(mode_);
}

// These words are also used as values: refresh() picks the stage's icon by comparing with "PRAY"
// and decides by the label whether to announce. Rewording "PRAY" here means changing it there too.
QString OrvoLiteMeditate::stageLabel() const {
  switch (phase_) {
    case Phase::idle: return QStringLiteral("READY");
    case Phase::inhale: return QStringLiteral("BREATHE IN");
    case Phase::hold: return QStringLiteral("HOLD");
    case Phase::exhale: return QStringLiteral("BREATHE OUT");
    case Phase::pray: return QStringLiteral("PRAY");
    case Phase::complete: return QStringLiteral("COMPLETE");
  }
  return {};
}

// While breathing in, on the second of four breaths with three seconds left, this gives "Breath 2
// of 4 · 3 seconds". The line for breathing out has no count, so it stays the same through that
// phase.
QString OrvoLiteMeditate::hintLine() const {
  const QString s = QString::number(remaining_);
  switch (phase_) {
    case Phase::idle: return QStringLiteral("Begin when your heart is settled.");
    case Phase::inhale:
      return QStringLiteral("Breath ") + QString::number(breath_) + QStringLiteral(" of ") +
             QString::number(settings_.breaths) + QStringLiteral(" · ") + s + QStringLiteral(" seconds");
    case Phase::hold: return QStringLiteral("Hold gently · ") + s + QStringLiteral(" seconds");
    case Phase::exhale: return QStringLiteral("Release the breath gently.");
    case Phase::pray: return QStringLiteral("Speak or remain quietly with God · ") + s + QStringLiteral(" seconds");
    case Phase::complete: return QStringLiteral("Your meditation is complete.");
  }
  return {};
}

// Practice not yet handed to the log, in microseconds: the closed spans plus the one still
// running. With 4,000,000 gathered and a span begun 2,500,000 ago it is 6,500,000. The monotonic
// clock keeps a change of the system time from altering the length.
qint64 OrvoLiteMeditate::uncountedMicros() const {
  return stopwatchGathered_ + (stopwatchStart_ ? clock_.monotonicMicros() - *stopwatchStart_ : 0);
}

// Makes the widgets once, from the constructor, and connects their presses. Colours and the texts
// that depend on state are left to refresh().
void OrvoLiteMeditate::build() {
  QPointer<OrvoLiteMeditate> self(this);
  // Turns a method of the page into a callback that does nothing once the page is gone, since a
  // press may be delivered late.
  const auto guarded = [self](void (OrvoLiteMeditate::*method)()) {
    return [self, method] {
      if (self) (self.data()->*method)();
    };
  };

  OrvoButton* notes = iconControl(QStringLiteral("sticky_note_2"), QStringLiteral("Meditation notes"),
                                  QStringLiteral("lite-meditate-notes"));
  OrvoButton* settings = iconControl(QStringLiteral("tune"), QStringLiteral("Meditation settings"),
                                     QStringLiteral("lite-meditate-settings"));
  orvoConnectPress(notes, guarded(&OrvoLiteMeditate::openNotes));
  orvoConnectPress(settings, guarded(&OrvoLiteMeditate::openSettings));
  headerControls_ = {notes, settings};
  header_ = new OrvoMeditationHeader(orvoLiteMeditationTitle(mode_), QStringLiteral("PRAYER · BREATH · HIS PRESENCE"),
                                     guarded(&OrvoLiteMeditate::back), {notes, settings});

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 8, 0, 32);
  column->setSpacing(16);

  auto* modes = new QWidget;
  auto* modeRow = new QHBoxLayout(modes);
  modeRow->setContentsMargins(0, 0, 0, 0);
  modeRow->setSpacing(10);
  for (Mode mode : allModes()) {
    auto* button = new ModeButton(mode, [self, mode] {
      if (self) self->selectMode(mode);
    });
    // Kept in the order of allModes(), by which refresh() finds each button's mode.
    modeButtons_.append(button);
    modeRow->addWidget(button, 1);
  }
  column->addWidget(modes);

  invitation_ = new OrvoText;
  invitation_->setAlignment(Qt::AlignCenter);
  invitation_->setWordWrap(true);
  column->addWidget(invitation_);

  auto* verseCard = new MeditationPanel;
  verseCard_ = verseCard;
  auto* verseRow = new QHBoxLayout(verseCard);
  verseRow->setContentsMargins(20, 18, 12, 18);
  auto* verseTexts = new QVBoxLayout;
  verseTexts->setSpacing(8);
  verseText_ = new OrvoText;
  verseText_->setWordWrap(true);
  verseReference_ = new OrvoText;
  verseTexts->addWidget(verseText_);
  verseTexts->addWidget(verseReference_);
  verseRow->addLayout(verseTexts, 1);
  newVerse_ = iconControl(QStringLiteral("refresh"), QStringLiteral("New verse"), QStringLiteral("lite-meditate-new-verse"));
  orvoConnectPress(newVerse_, guarded(&OrvoLiteMeditate::nextVerse));
  verseRow->addWidget(newVerse_, 0, Qt::AlignTop);
  column->addWidget(verseCard);

  auto* circle = new StageCircle;
  stage_ = circle;
  stage_->setObjectName(QStringLiteral("lite-meditate-stage"));
  auto* inside = new QVBoxLayout(circle);
  inside->setContentsMargins(12, 12, 12, 12);
  inside->setSpacing(6);
  inside->addStretch(1);
  stageIcon_ = new OrvoIcon(QStringLiteral("self_improvement"), 44);
  inside->addWidget(stageIcon_, 0, Qt::AlignHCenter);
  stageLabel_ = new OrvoText;
  stageLabel_->setObjectName(QStringLiteral("lite-meditate-phase"));
  stageLabel_->setAlignment(Qt::AlignCenter);
  // A large text size breaks the longer phases over two lines inside the circle.
  stageLabel_->setWordWrap(true);
  inside->addWidget(stageLabel_);
  inside->addStretch(1);
  column->addWidget(circle, 0, Qt::AlignHCenter);
  hint_ = new OrvoText;
  hint_->setObjectName(QStringLiteral("lite-meditate-hint"));
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setWordWrap(true);
  column->addWidget(hint_);

  advance_ = new OrvoButton(OrvoButtonKind::filled, QString());
  advance_->setObjectName(QStringLiteral("lite-meditate-advance-phase"));
  advance_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  orvoConnectPress(advance_, [self] {
    // The phase is checked at the press as well as by disabling the button, so a late press cannot
    // restart a sequence under way.
    if (self && (self->phase_ == Phase::idle || self->phase_ == Phase::complete)) self->startMeditation();
  });
  column->addWidget(advance_);
  end_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("END MEDITATION"));
  end_->setIconName(QStringLiteral("stop"));
  end_->setObjectName(QStringLiteral("lite-meditate-end-session"));
  orvoConnectPress(end_, guarded(&OrvoLiteMeditate::endSession));
  column->addWidget(end_, 0, Qt::AlignHCenter);

  auto* totals = new MeditationPanel;
  totalsPanel_ = totals;
  totalsPanel_->setObjectName(QStringLiteral("meditation-total-time"));
  auto* totalsColumn = new QVBoxLayout(totals);
  totalsColumn->setContentsMargins(20, 16, 20, 16);
  totalsColumn->setSpacing(6);
  totalsHeading_ = new OrvoText(QStringLiteral("TOTAL MEDITATION TIME"));
  totalsColumn->addWidget(totalsHeading_);
  // The lines have no meaning of their own: refresh() fills them by position from the log's
  // totals. If the two numbers differ, the shorter one sets how many are written.
  for (int i = 0; i < 4; ++i) {
    auto* line = new OrvoText;
    line->setObjectName(QStringLiteral("meditation-total-%1").arg(i));
    totalLines_.append(line);
    totalsColumn->addWidget(line);
  }
  totalsError_ = new OrvoText;
  totalsError_->setObjectName(QStringLiteral("meditation-total-error"));
  totalsError_->setWordWrap(true);
  totalsColumn->addWidget(totalsError_);
  column->addWidget(totals);

  notice_ = new OrvoLiteNotice(QStringLiteral("local_florist"), QStringLiteral("Automatic sacred rhythm"),
                               QStringLiteral("Ready begins the full breath, hold, release, and prayer sequence. Adjust "
                                              "the timing with Settings."));
  notice_->setObjectName(QStringLiteral("lite-meditate-status"));
  column->addWidget(notice_);

  fullServices_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("FULL SERVICES STATUS"));
  fullServices_->setIconName(QStringLiteral("info"));
  fullServices_->setObjectName(QStringLiteral("lite-meditate-full-services"));
  fullServices_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  orvoConnectPress(fullServices_, guarded(&OrvoLiteMeditate::openFullMeditation));
  column->addWidget(fullServices_);
  column->addStretch(1);

  auto* scroll = new OrvoScrollView(content);
  scroll->setObjectName(QStringLiteral("lite-meditate-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The viewport and the content must not fill their background, or they would cover the gradient
  // the page paints behind them.
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);

  auto* framed = new QWidget;
  auto* framedColumn = new QVBoxLayout(framed);
  framedColumn->setContentsMargins(16, 12, 16, 0);
  framedColumn->setSpacing(8);
  framedColumn->addWidget(header_);
  framedColumn->addWidget(scroll, 1);
  OrvoTamberloModuleFrame::Options options;
  options.maxWidth = 1120;
  auto* frame = new OrvoTamberloModuleFrame(framed, options);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);
}

// Writes the page's whole state into its widgets: texts, colours, keys, and what is visible or
// enabled. It moves no phase and starts no timer, so it can be called after whatever change;
// during a sequence it runs at every tick that does not end a phase.
void OrvoLiteMeditate::refresh() {
  const QColor accent = this->accent();
  const Inks inks = inksAt(this);
  header_->setTitle(orvoLiteMeditationTitle(mode_));
  header_->setInk(inks.ink, accent);
  for (int i = 0; i < modeButtons_.size(); ++i) {
    static_cast<ModeButton*>(modeButtons_.at(i))->setSelected(allModes().at(i) == mode_, accent, inks);
  }
  invitation_->setText(orvoLiteMeditationInvitation(mode_));
  OrvoTextStyle invitation = textStyle(13, 700, accent);
  invitation.letterSpacing = 1.6;
  invitation_->setStyleOverride(invitation);

  static_cast<MeditationPanel*>(verseCard_)->setColors(inks.panel, orvoWithOpacity(accent, 0.45));
  const OrvoLiteVerse& shown = verse();
  verseText_->setText(shown.text);
  // The key changes with the mode and verse, for example "lite-meditate-verse-regular-Matthew
  // 11:28", so it tells which verse is shown.
  verseText_->setObjectName(QStringLiteral("lite-meditate-verse-") + orvoLiteMeditationModeName(mode_) + u'-' +
                            shown.reference);
  OrvoTextStyle verseStyle = textStyle(18, 500, inks.ink);
  verseStyle.height = 1.4;
  verseText_->setStyleOverride(verseStyle);
  verseReference_->setText(shown.reference);
  OrvoTextStyle reference = textStyle(13, 600, accent);
  reference.italic = true;
  verseReference_->setStyleOverride(reference);

  OrvoButtonStyle accented;
  accented.foregroundColor = orvoAllStates<QColor>(accent);
  newVerse_->setStyleOverride(accented);
  static_cast<StageCircle*>(stage_)->setAccent(accent);
  const QString label = stageLabel();
  stageIcon_->setName(label == QStringLiteral("PRAY") ? QStringLiteral("favorite") : QStringLiteral("self_improvement"));
  stageIcon_->setColor(accent);
  stageLabel_->setText(label);
  stageLabel_->setStyleOverride(textStyle(17, 800, inks.ink));
  hint_->setText(hintLine());
  hint_->setStyleOverride(textStyle(14, 500, inks.muted));
  const QString announced = label + QStringLiteral(". ") + hintLine();
  if (stage_->accessibleName() != announced) {
    // The accessible name changes with the countdown, but it is spoken just when the label does.
    // Going from 4 to 3 seconds, the old name still begins with "BREATHE IN. " and nothing is
    // announced; at "HOLD. " it no longer matches. The refresh in the constructor stays silent
    // because the page is not visible yet.
    const bool labelChanged = !stage_->accessibleName().startsWith(label + QStringLiteral(". "));
    stage_->setAccessibleName(announced);
    if (labelChanged && isVisible()) platform_.announce(announced);
  }

  const bool startable = phase_ == Phase::idle || phase_ == Phase::complete;
  advance_->setText(phase_ == Phase::idle       ? QStringLiteral("READY · BEGIN MEDITATION")
                    : phase_ == Phase::complete ? QStringLiteral("MEDITATE AGAIN")
                                                : QStringLiteral("MEDITATION IN PROGRESS"));
  advance_->setIconName(phase_ == Phase::idle ? QStringLiteral("self_improvement") : QStringLiteral("hourglass_top"));
  advance_->setEnabled(startable);
  OrvoButtonStyle filled;
  filled.backgroundColor = orvoAllStates<QColor>(accent);
  filled.foregroundColor = orvoAllStates<QColor>(QColor(0x10, 0x0C, 0x18));
  advance_->setStyleOverride(filled);
  // Stays visible after completion too, where it takes the page back to idle.
  end_->setVisible(phase_ != Phase::idle);
  end_->setStyleOverride(accented);

  static_cast<MeditationPanel*>(totalsPanel_)->setColors(inks.panel, inks.border);
  OrvoTextStyle heading = textStyle(12, 800, accent);
  heading.letterSpacing = 1.4;
  totalsHeading_->setStyleOverride(heading);
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_.nowMillis());
  const QList<std::pair<QString, qint64>> totals = log_.totals(now);
  for (int i = 0; i < totalLines_.size() && i < totals.size(); ++i) {
    // The totals are divided as milliseconds and the rest below a minute is dropped: 7,500,000
    // gives 125 minutes, shown as "2 h 5 min".
    const qint64 minutes = totals.at(i).second / 60000;
    totalLines_.at(i)->setText(totals.at(i).first + QStringLiteral(" · ") + QString::number(minutes / 60) +
                               QStringLiteral(" h ") + QString::number(minutes % 60) + QStringLiteral(" min"));
    totalLines_.at(i)->setStyleOverride(textStyle(14, 500, inks.ink));
  }
  totalsError_->setText(log_.error());
  totalsError_->setVisible(!log_.error().isEmpty());
  totalsError_->setStyleOverride(textStyle(13, 600, QColor::fromRgba(kMeditationAlert)));
  notice_->setColors(accent, inks.ink, inks.panel);
  OrvoButtonStyle outlined;
  outlined.foregroundColor = orvoAllStates<QColor>(accent);
  outlined.side = orvoAllStates<std::optional<OrvoBorderSide>>(OrvoBorderSide{orvoWithOpacity(accent, 0.6), 1});
  fullServices_->setStyleOverride(outlined);
  // The page paints its own gradient from the mode or palette, so it must be repainted along with
  // the widgets.
  update();
}

void OrvoLiteMeditate::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  if (const OrvoTamberloPalette* palette = orvoCommunityPalette(this)) {
    gradient.setColorAt(0, palette->background);
    gradient.setColorAt(0.5, palette->surface);
    gradient.setColorAt(1, palette->background);
  } else {
    const ModeInfo& shown = info(mode_);
    // The divisor must not be an integer: the stops fall at 0, 0.5 and 1, where whole division
    // would put the second colour at 0.
    for (int i = 0; i < 3; ++i) gradient.setColorAt(i / 2.0, QColor::fromRgba(shown.backdrop[i]));
  }
  painter.fillRect(rect(), gradient);
}

bool OrvoLiteMeditate::event(QEvent* event) {
  // A palette found later (the page placed under a presentation) recolours the page.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) refresh();
  return QWidget::event(event);
}

void OrvoLiteMeditate::startStopwatch() {
  // A stopwatch already running keeps its start; setting it again would lose the span so far.
  if (!stopwatchStart_) stopwatchStart_ = clock_.monotonicMicros();
}

// Closes the running span and adds it to what was gathered. Nothing is logged here, so a
// checkpoint has to follow for the time to reach the log.
void OrvoLiteMeditate::stopStopwatch() {
  if (!stopwatchStart_) return;
  stopwatchGathered_ += clock_.monotonicMicros() - *stopwatchStart_;
  stopwatchStart_.reset();
}

void OrvoLiteMeditate::startMeditation() {
  // Closes whatever practice came before, so its time is logged and the new one starts from zero.
  finishPractice();
  running_ = true;
  // When started out of the foreground the stopwatch waits: running_ is set, so lifecycleChanged()
  // starts it on the return.
  if (foreground_) startStopwatch();
  checkpointTimer_->setSingleShot(false);
  // Timers take microseconds, so this is every ten seconds. It keeps the time not yet handed to
  // the log at about ten seconds or less during a long practice.
  checkpointTimer_->start(10 * 1000000);
  phaseTimer_->stop();
  breath_ = 1;
  beginPhase(Phase::inhale, settings_.inhaleSeconds);
}

// The way into every timed phase. The timer is stopped and started anew, so the phase's first
// second is a whole one and no tick left from the phase before shortens it.
void OrvoLiteMeditate::beginPhase(Phase phase, int seconds) {
  phaseTimer_->stop();
  phase_ = phase;
  remaining_ = seconds;
  refresh();
  phaseTimer_->setSingleShot(false);
  phaseTimer_->start(1000000);
}

// A phase of 4 seconds shows 4, then 3, 2 and 1 after the first three ticks; the fourth tick finds
// 1 and moves on, so it lasts four seconds. The timer is stopped first, and the next beginPhase()
// starts it again; after the prayer it stays stopped.
void OrvoLiteMeditate::phaseTick() {
  if (remaining_ <= 1) {
    phaseTimer_->stop();
    advanceAutomaticPhase();
    return;
  }
  --remaining_;
  refresh();
}

// Settings are read as each phase begins. They hold still through a sequence because
// openSettings() refuses while one is running.
void OrvoLiteMeditate::advanceAutomaticPhase() {
  switch (phase_) {
    case Phase::inhale: beginPhase(Phase::hold, settings_.holdSeconds); break;
    case Phase::hold: beginPhase(Phase::exhale, settings_.exhaleSeconds); break;
    case Phase::exhale:
      // With two breaths, the first breathing out finds 1 below 2 and begins breath 2; the second
      // finds 2, not below 2, and goes on to the prayer.
      if (breath_ < settings_.breaths) {
        ++breath_;
        beginPhase(Phase::inhale, settings_.inhaleSeconds);
      } else {
        beginPhase(Phase::pray, settings_.prayerSeconds);
      }
      break;
    case Phase::pray:
      // The last span goes to the log before the page shows completion, and running_ is cleared,
      // so a return to the foreground does not count time after the end.
      finishPractice();
      phase_ = Phase::complete;
      remaining_ = 0;
      refresh();
      OrvoOsSoundControls::emitSound(this, OrvoOsSoundEvent::fromWireName(QStringLiteral("prayer_completed")));
      break;
    // These two phases have no successor; a new start comes from the button.
    case Phase::idle:
    case Phase::complete: break;
  }
}

// The order matters: the stopwatch is closed first, so the checkpoint takes the whole time and
// leaves no span running that would leak into the next practice. A second call finds nothing
// elapsed and logs nothing, which lets start, end, mode change and destructor call it without
// asking whether a practice is on.
void OrvoLiteMeditate::finishPractice() {
  stopStopwatch();
  checkpointTime();
  checkpointTimer_->stop();
  running_ = false;
}

void OrvoLiteMeditate::checkpointTime() {
  const qint64 elapsed = uncountedMicros();
  // The time is taken out before it is logged, and a running stopwatch starts again from now, so
  // the next checkpoint does not count the same span twice.
  stopwatchGathered_ = 0;
  if (stopwatchStart_) stopwatchStart_ = clock_.monotonicMicros();
  // Reached with nothing to log when no practice is on or the stopwatch has been stopped, as while
  // the program is in the background.
  if (elapsed <= 0) return;
  // The span is dated by its beginning, worked back from the wall clock: at 50,000,000
  // microseconds with 10,000,000 elapsed it starts at 40,000 milliseconds. The length itself stays
  // in microseconds.
  const QDateTime start = QDateTime::fromMSecsSinceEpoch((clock_.nowMicros() - elapsed) / 1000);
  // The log chains its own records; this one need not be awaited.
  QCoro::Task<void> recording = log_.record(start, elapsed);
}

// Any state but resumed counts as being away. Leaving closes the stopwatch and logs the span at
// once, so the time away is neither counted nor included in a record. The phase timer is left
// alone, so the sequence goes on meanwhile.
void OrvoLiteMeditate::lifecycleChanged(OrvoLifecycleState state) {
  foreground_ = state == OrvoLifecycleState::resumed;
  if (!foreground_) {
    stopStopwatch();
    checkpointTime();
  } else if (running_) {
    startStopwatch();
  }
}

// The time practised so far is still logged by finishPractice(). The breath and the seconds left
// keep their last values, which the idle texts do not use and the next start sets again. Without a
// messenger above the page, the message is left out.
void OrvoLiteMeditate::endSession() {
  finishPractice();
  phaseTimer_->stop();
  phase_ = Phase::idle;
  refresh();
  if (OrvoMessenger* messenger = OrvoMessenger::maybeOf(this)) {
    messenger->hideCurrentSnackBar();
    messenger->showSnackBar({kEndedLocally, 4000});
  }
}

void OrvoLiteMeditate::selectMode(Mode mode) {
  // Pressing the mode already chosen leaves a running practice undisturbed; another mode ends it,
  // logging its time, and returns the page to idle.
  if (mode == mode_) return;
  finishPractice();
  mode_ = mode;
  // Each mode has its own list, so the new one starts at its first verse.
  verseIndex_ = 0;
  phase_ = Phase::idle;
  phaseTimer_->stop();
  refresh();
}

void OrvoLiteMeditate::nextVerse() {
  // Wraps at the end of the mode's list: with four verses, index 3 goes to 0. A running sequence
  // is not touched.
  verseIndex_ = (verseIndex_ + 1) % int(orvoLiteMeditationVerses(mode_).size());
  refresh();
}

void OrvoLiteMeditate::back() {
  // Without a navigator, or with nothing beneath this page to return to, the press does nothing.
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this); navigator && navigator->canPop()) navigator->maybePop();
}

// Shows a sheet that explains which services are missing. It changes nothing in the page, so a
// sequence under way goes on behind it.
void OrvoLiteMeditate::openFullMeditation() {
  const QColor accent = this->accent();
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("lite-unavailable-sheet"));
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(24, 8, 24, 24);
  column->setSpacing(12);
  auto* tile = new OrvoColoredBox(orvoWithOpacity(accent, 0.22));
  tile->setFixedSize(64, 64);
  auto* icon = new OrvoIcon(QStringLiteral("volume_off"), 30);
  icon->setColor(accent);
  tile->setChild(icon);
  column->addWidget(tile, 0, Qt::AlignHCenter);
  auto* title = new OrvoText(QStringLiteral("Guided meditation is resting"));
  title->setStyleOverride(textStyle(18, 800, QColor()));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto* text = new OrvoText(QStringLiteral(
      "Guided voice, background music, precise timers, preferences, Zazaduzazi scheduling, and ring rewards need "
      "verified native connections. Prayer remains fully available at your own pace."));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  auto* close = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("RETURN SAFELY"));
  close->setObjectName(QStringLiteral("lite-unavailable-close"));
  close->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  OrvoButtonStyle filled;
  filled.backgroundColor = orvoAllStates<QColor>(accent);
  filled.foregroundColor = orvoAllStates<QColor>(QColor(0x10, 0x0C, 0x18));
  close->setStyleOverride(filled);
  // The sheet may already be gone when the press arrives, so it is checked before it is closed.
  QPointer<QWidget> content(sheet);
  connect(close, &QAbstractButton::clicked, sheet, [content] {
    if (content) orvoCloseModal(content);
  });
  column->addWidget(close);
  OrvoModalOptions options;
  options.name = QStringLiteral("lite-unavailable");
  options.showDragHandle = true;
  orvoShowModalBottomSheet(this, sheet, options);
}

void OrvoLiteMeditate::openSettings() {
  // Only between practices; the press still sounds.
  if (phase_ != Phase::idle && phase_ != Phase::complete) return;
  // Set before the sheet is shown and cleared when it closes, so a second press does not open a
  // second sheet over the same settings.
  if (settingsOpen_) return;
  settingsOpen_ = true;
  OrvoModalOptions options;
  options.name = QStringLiteral("lite-meditate-settings-sheet");
  options.showDragHandle = true;
  QFuture<QVariant> closed = orvoShowModalBottomSheet(this, new OrvoMeditationSettingsSheet(this), options);
  QPointer<OrvoLiteMeditate> self(this);
  // Runs when the sheet's future gives its result. The refresh here also covers a sheet closed
  // without its save button, whose moved sliders have changed the settings all the same.
  closed.then(this, [self](const QVariant&) {
    if (!self) return;
    self->settingsOpen_ = false;
    self->refresh();
  });
}

void OrvoLiteMeditate::openNotes() {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  // Leaves before the workspace is made, since without a navigator nothing would take it over.
  if (!navigator) return;
  QPointer<OrvoLiteMeditate> self(this);
  // The notes are kept in the page. The workspace hands back the whole changed list, which
  // replaces the page's, so reopening it begins with the latest notes; a change reported after the
  // page is gone is dropped.
  auto* notes = new OrvoMeditationNotesWorkspace(notes_, accent(), [self](QStringList changed) {
    if (!self) return;
    self->notes_ = std::move(changed);
    self->refresh();
  });
  navigator->push(new OrvoRoute(notes, QStringLiteral("lite-meditate-notes-workspace")));
}
