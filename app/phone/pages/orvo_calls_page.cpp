/*
 * Draws the calls page and its number dialog, and turns presses and typed keys into requests to
 * OrvoLiteDesktop. Dial text, call stage, selected tab and panel flag live in the desktop's state;
 * CallsLitePage::sync reads them and brings the card, display, action button, edge handle and
 * glass panel into line. A press therefore changes nothing on the page directly: it calls the
 * desktop, and the result shows at the next sync. The number dialog works apart from this,
 * searching and claiming through OrvoPhoneService and handing the claimed profile back through a
 * shared result.
 */
#include "app/phone/pages/orvo_calls_page.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include "app/chrome/orvo_appearance.h"
#include "app/common/orvo_error.h"
#include "app/phone/orvo_area_code_field.h"
#include "app/phone/pages/orvo_in_call_glass_panel.h"
#include "app/phone/pages/orvo_lite_desktop.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/orvo_whole_phone_kiss.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_unclaimed_keys.h"
#include "app/toolkit/orvo_painted_text.h"

namespace orvo_lite {

// Listed in reading order, three to a row: KeyGrid places index i at row i / 3, column i % 3, so
// "0" at index 10 lands in row 3, column 1. The key text also ends the widget's object name and is
// what a tap passes on.
const DialKeySpec kDialKeys[12] = {{"1", ""},   {"2", "ABC"},  {"3", "DEF"}, {"4", "GHI"}, {"5", "JKL"}, {"6", "MNO"},
                                   {"7", "PQRS"}, {"8", "TUV"}, {"9", "WXYZ"}, {"*", ""},  {"0", "+"},   {"#", ""}};

// Held and reconnecting count as connected, so the panel and the edge handle stay available
// through a hold or a dropped line. Incoming, connecting and ringing do not count, although the
// card has a status for them.
bool callIsConnected(OrvoCallStage stage) {
  return stage == OrvoCallStage::active || stage == OrvoCallStage::held || stage == OrvoCallStage::reconnecting;
}

namespace {

OrvoButtonStyle callButtonStyle(QRgb fill) {
  OrvoButtonStyle style;
  style.backgroundColor = orvoEnabledStates(QColor::fromRgba(fill));
  style.foregroundColor = orvoEnabledStates(QColor(Qt::white));
  style.iconColor = orvoEnabledStates(QColor(Qt::white));
  style.minimumSize = QSizeF(64, 52);
  return style;
}

// The radius of 28 is half the 56 minimum side, which makes the button a circle at its least size.
// Without an icon colour the style leaves that colour unset.
OrvoButtonStyle roundStyle(std::optional<QColor> icon = std::nullopt) {
  OrvoButtonStyle style;
  style.minimumSize = QSizeF(56, 56);
  style.iconSize = 26;
  style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(28), std::nullopt});
  if (icon) style.iconColor = orvoEnabledStates(*icon);
  return style;
}

OrvoButton* roundButton(const QString& icon, const QString& tooltip, QWidget* parent) {
  OrvoButton* button = orvoIconButton(icon, tooltip);
  button->setParent(parent);
  button->setStyleOverride(roundStyle());
  return button;
}

}  // namespace

// Keys.

DialKey::DialKey(QString key, QString letters, std::function<void(QString)> onTap, QWidget* parent)
    : OrvoControl(parent), key_(std::move(key)), letters_(std::move(letters)), onTap_(std::move(onTap)) {
  // The digit and letters are painted, not held in a label, so the name has to be given to
  // assistive tools here.
  setAccessibleName(key_);
  orvoExposePaintedTexts(this);
  // Tab can reach the key but a click does not move the focus, so the caret and selection in the
  // number display survive a press on the pad.
  setFocusPolicy(Qt::TabFocus);
}

// The grid calls this for each key on every resize; the early return avoids a repaint when the
// size class has not changed.
void DialKey::setCompact(bool compact) {
  if (compact_ == compact) return;
  compact_ = compact;
  update();
}

void DialKey::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LiteColors c = liteColorsAt(this);
  // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
  // widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // On the glass the keys are always light on dark; on the page they follow the look.
  const QColor ink = glass_ ? QColor::fromRgba(0xFFF3EEDF) : c.ink;
  const QColor muted = glass_ ? QColor::fromRgba(0xFFB9C4D6) : c.muted;
  QColor fill = glass_ ? QColor(255, 255, 255, 26) : c.branded ? c.surface : orvoWithOpacity(c.raised, 0.78);
  // Pressed is tested before hovered because a key under the mouse can be in both states, and the
  // press must win.
  if (states() & OrvoState::pressed) fill = glass_ ? QColor(255, 255, 255, 64) : fill.darker(112);
  else if (states() & OrvoState::hovered) fill = glass_ ? QColor(255, 255, 255, 40) : fill.darker(104);
  p.setPen(QPen(glass_ ? QColor(255, 255, 255, 46) : orvoWithOpacity(c.outline, 0.8), 1));
  p.setBrush(fill);
  const double radius = std::min(box.height(), box.width()) / 2.6;
  p.drawRoundedRect(box, radius, radius);
  QFont digit(QString::fromLatin1(kOrvoBodyFamily));
  digit.setPixelSize(compact_ ? 26 : 32);
  digit.setWeight(QFont::DemiBold);
  QFont small(QString::fromLatin1(kOrvoBodyFamily));
  small.setPixelSize(compact_ ? 10 : 11);
  small.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
  // Digit and letters are centred as one block. A key without letters counts zero for them, so "1"
  // sits in the middle of its key while the digit of "2" moves up to make room for "ABC".
  const double digitHeight = QFontMetricsF(digit).height();
  const double lettersHeight = letters_.isEmpty() ? 0 : QFontMetricsF(small).height();
  const double top = (height() - digitHeight - lettersHeight) / 2;
  p.setPen(ink);
  p.setFont(digit);
  p.drawText(QRectF(0, top, width(), digitHeight), Qt::AlignCenter, key_);
  if (!letters_.isEmpty()) {
    p.setPen(muted);
    p.setFont(small);
    // The letters start 2 px inside the digit's line box, closing the gap that the font's descent
    // leaves under a digit.
    p.drawText(QRectF(0, top + digitHeight - 2, width(), lettersHeight), Qt::AlignCenter, letters_);
  }
  if (hasFocus()) paintFocusRing(p, box, OrvoCornerRadii::all(radius));
}

// Picks the gap and key height for four rows on the page. At text scale 1 the roomy limit is
// max(286, 4 * 48 + 30) = 286: a height of 300 gives gaps of 10 and keys of (300 - 30) / 4 = 67.5,
// while 250 is compact with gaps of 4 and keys of (250 - 12) / 4 = 59.5.
KeyGrid::Sizing KeyGrid::sizingFor(double height, double textScale) {
  Sizing s;
  // Roomy keys only where four rows of them fit: at a large text size their least height is taller.
  const double roomySmallest = std::max(48.0, textScale * 48.0);
  // The 3 * 10 stands for the three roomy row gaps and has to follow the rowGap set below. At text
  // scale 1.5 the least roomy key is 72, so the limit rises to 4 * 72 + 30 = 318.
  s.compact = height < std::max(286.0, 4 * roomySmallest + 3 * 10);
  s.rowGap = s.compact ? 4 : 10;
  // Compact keys go down to the least a finger hits, whatever the text size: a short window keeps
  // the call button under the pad in view rather than keys taller than their digits need.
  const double smallest = s.compact ? 48.0 : roomySmallest;
  // std::clamp needs its lower bound not above its upper one. At text scale 2.5 the roomy minimum
  // is 120, so the upper bound has to rise from 108 to 120 with it.
  const double largest = std::max(smallest, 108.0);
  s.keyHeight = std::clamp((height - 3 * s.rowGap) / 4, smallest, largest);
  return s;
}

// On the glass panel the gap is fixed and the text scale plays no part. A height of 286, the
// panel's size hint, gives keys of (286 - 30) / 4 = 64.
KeyGrid::Sizing KeyGrid::panelSizingFor(double height) {
  Sizing s;
  s.rowGap = 10;
  s.keyHeight = std::clamp((height - 30) / 4, 48.0, 96.0);
  return s;
}

// Makes the twelve keys as children of the grid, each with its own copy of onTap. There is no
// layout: resizeEvent sets their geometry, so the order of keys_ decides where each one lies.
KeyGrid::KeyGrid(const QString& keyPrefix, std::function<void(QString)> onTap, bool panel, QWidget* parent)
    : QWidget(parent), panel_(panel) {
  for (const DialKeySpec& spec : kDialKeys) {
    auto* key = new DialKey(QString::fromLatin1(spec.key), QString::fromLatin1(spec.letters), onTap, this);
    key->setObjectName(keyPrefix + QString::fromLatin1(spec.key));
    key->setGlass(panel);
    keys_ << key;
  }
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

// Off the panel the hint equals the minimum height; the expanding policy lets the layout give the
// grid whatever is left over.
QSize KeyGrid::sizeHint() const { return panel_ ? QSize(300, 286) : QSize(300, minimumSizeHint().height()); }

QSize KeyGrid::minimumSizeHint() const {
  if (panel_) return {180, 4 * 48 + 12};
  // A height of 0 is below the limit at every text scale, so this yields the compact sizes: 4 * 48
  // + 3 * 4 = 204. That is the height at which the page starts to scroll rather than squeeze the
  // keys.
  const Sizing smallest = sizingFor(0, OrvoMediaScope::textScaleOf(this));
  return {180, int(std::ceil(4 * smallest.keyHeight + 3 * smallest.rowGap))};
}

void KeyGrid::resizeEvent(QResizeEvent*) {
  sizing_ = panel_ ? panelSizingFor(height()) : sizingFor(height(), OrvoMediaScope::textScaleOf(this));
  const double columnGap = panel_ ? 10 : 12;
  // Two gaps separate three columns: a page grid 300 wide has keys of (300 - 24) / 3 = 92, so "5"
  // in the middle column starts at x = 104.
  const double keyWidth = (width() - 2 * columnGap) / 3;
  // The grid never scrolls: keys that would pass its bottom are laid where they fall and clipped.
  for (int i = 0; i < keys_.size(); ++i) {
    const int row = i / 3, column = i % 3;
    keys_[i]->setCompact(sizing_.compact);
    // Positions are worked out in fractions and rounded per key, so rounding errors do not add up
    // from row to row.
    keys_[i]->setGeometry(QRectF(column * (keyWidth + columnGap), row * (sizing_.keyHeight + sizing_.rowGap), keyWidth,
                                 sizing_.keyHeight)
                              .toRect());
  }
}

// Edge handle.

EdgeHandle::EdgeHandle(std::function<void()> onOpen, QWidget* parent) : OrvoControl(parent), onOpen_(std::move(onOpen)) {
  setObjectName(QStringLiteral("in-call-edge-handle"));
  setAccessibleName(accessibleLabel());
}

void EdgeHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LiteColors c = liteColorsAt(this);
  // The bar is 7 px wide and 3 px from the right edge, much narrower than the handle itself, so
  // the area that takes the mouse is larger than what is painted.
  const QRectF bar(width() - 7 - 3, (height() - 96) / 2.0, 7, 96);
  p.setPen(Qt::NoPen);
  p.setBrush(orvoWithOpacity(c.accent, states() & OrvoState::hovered ? 0.95 : 0.7));
  p.drawRoundedRect(bar, 3.5, 3.5);
}

// Notes where a possible drag starts and clears the result of the last one before the base class
// begins its own press handling.
void EdgeHandle::mousePressEvent(QMouseEvent* event) {
  dragFrom_ = event->position();
  opened_ = false;
  OrvoControl::mousePressEvent(event);
}

// A pull to the left opens the panel while the button is still down. From a press at x = 20, a
// move to 17 is a distance of 3 and does nothing; 16 opens. A move to the right gives a negative
// distance and is ignored.
void EdgeHandle::mouseMoveEvent(QMouseEvent* event) {
  OrvoControl::mouseMoveEvent(event);
  if (!dragFrom_ || opened_) return;
  if (dragFrom_->x() - event->position().x() > 3) {
    // Set before activating, so further moves of the same drag return early and the panel is
    // opened once per press.
    opened_ = true;
    // The drag has taken over the gesture, so the pending press is dropped before activation;
    // otherwise it could still count as a click.
    cancelPress();
    activate();
  }
}

void EdgeHandle::mouseReleaseEvent(QMouseEvent* event) {
  // Read before the reset below, because it decides whether this release ends a drag. After a drag
  // the event stops here and the base class sees no click; a plain press goes on to it.
  const bool dragged = opened_;
  dragFrom_.reset();
  opened_ = false;
  if (dragged) {
    event->accept();
    return;
  }
  OrvoControl::mouseReleaseEvent(event);
}

// Active call card.

ActiveCallCard::ActiveCallCard(OrvoLiteDesktop* desktop, QWidget* parent)
    : LiteLooked(parent),
      desktop_(desktop),
      status_(liteText(QString(), 12, 800, this)),
      peer_(liteText(QString(), 24, 700, this)),
      message_(liteText(QString(), 13, 0, this)),
      incomingRow_(new QWidget(this)),
      controlsRow_(new QWidget(this)),
      mute_(roundButton(QStringLiteral("mic"), QStringLiteral("Mute"), controlsRow_)),
      speaker_(roundButton(QStringLiteral("volume_down"), QStringLiteral("Speaker"), controlsRow_)),
      keypad_(roundButton(QStringLiteral("dialpad"), QStringLiteral("Keypad"), controlsRow_)) {
  // The three round buttons are made with controlsRow_ as parent. Members initialise in the order
  // the class declares them, so controlsRow_ has to be declared before the buttons.
  setObjectName(QStringLiteral("lite-active-call"));
  status_->setObjectName(QStringLiteral("lite-active-call-status"));
  peer_->setObjectName(QStringLiteral("lite-active-call-peer"));
  message_->setObjectName(QStringLiteral("lite-active-call-message"));
  message_->setWordWrap(true);
  message_->setBreaksLongWords(true);
  // A caller's name or number longer than the card wraps, breaking where the line ends.
  peer_->setWordWrap(true);
  peer_->setBreaksLongWords(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(6);
  for (OrvoText* t : {status_, peer_, message_}) {
    t->setAlignment(Qt::AlignCenter);
    column->addWidget(t);
  }
  auto* incoming = new QHBoxLayout(incomingRow_);
  incoming->setContentsMargins(0, 4, 0, 0);
  auto* decline = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("DECLINE"), incomingRow_);
  decline->setObjectName(QStringLiteral("lite-call-decline"));
  decline->setIconName(QStringLiteral("call_end"));
  decline->setStyleOverride(callButtonStyle(kCallRed));
  // The press handlers hold a plain pointer to the desktop, which the card does not own, so the
  // desktop has to outlive these buttons.
  orvoConnectPress(decline, [desktop] { desktop->declineCall(); });
  auto* answer = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("ANSWER"), incomingRow_);
  answer->setObjectName(QStringLiteral("lite-call-answer"));
  answer->setIconName(QStringLiteral("call"));
  answer->setStyleOverride(callButtonStyle(kCallGreen));
  orvoConnectPress(answer, [desktop] { desktop->answerCall(); });
  incoming->addWidget(decline, 1);
  incoming->addWidget(answer, 1);
  column->addWidget(incomingRow_);
  auto* controls = new QHBoxLayout(controlsRow_);
  controls->setContentsMargins(0, 4, 0, 0);
  controls->setSpacing(18);
  mute_->setObjectName(QStringLiteral("in-call-mute"));
  speaker_->setObjectName(QStringLiteral("in-call-speaker"));
  keypad_->setObjectName(QStringLiteral("in-call-open-keypad"));
  orvoConnectPress(mute_, [desktop] { desktop->toggleMute(); });
  orvoConnectPress(speaker_, [desktop] { desktop->toggleSpeaker(); });
  orvoConnectPress(keypad_, [desktop] { desktop->openCallPanel(); });
  controls->addStretch(1);
  controls->addWidget(mute_);
  controls->addWidget(speaker_);
  controls->addWidget(keypad_);
  controls->addStretch(1);
  column->addWidget(controlsRow_);
}

// Shows one snapshot in full, so the card needs no knowledge of the one before. An incoming call
// has the decline and answer row; every other stage has the mute, speaker and keypad row.
void ActiveCallCard::sync(const OrvoCallSnapshot& call) {
  static const QHash<OrvoCallStage, QString> kStatus = {
      {OrvoCallStage::incoming, QStringLiteral("INCOMING CALL")}, {OrvoCallStage::connecting, QStringLiteral("CONNECTING")},
      {OrvoCallStage::ringing, QStringLiteral("RINGING")},        {OrvoCallStage::active, QStringLiteral("CALL ACTIVE")},
      {OrvoCallStage::held, QStringLiteral("ON HOLD")},           {OrvoCallStage::reconnecting, QStringLiteral("RECONNECTING")},
  };
  incoming_ = call.stage == OrvoCallStage::incoming;
  // A stage missing from the table gives an empty string, not an error.
  status_->setText(kStatus.value(call.stage));
  peer_->setText(call.peer);
  message_->setText(call.message.value_or(QString()));
  // Hidden rather than left blank: the layout skips hidden widgets, so an absent or empty message
  // takes no height or spacing.
  message_->setVisible(call.message.has_value() && !call.message->isEmpty());
  incomingRow_->setVisible(incoming_);
  controlsRow_->setVisible(!incoming_);
  mute_->setIconName(call.muted ? QStringLiteral("mic_off") : QStringLiteral("mic"));
  speaker_->setIconName(call.speaker ? QStringLiteral("volume_up") : QStringLiteral("volume_down"));
  // paintEvent draws its border from incoming_, and the border has to be redrawn even when no
  // child widget changed.
  update();
}

// The round buttons were built without an icon colour; this replaces their whole style with one
// that has it, so a change to their size or shape belongs in roundStyle.
void ActiveCallCard::restyle() {
  const LiteColors c = liteColorsAt(this);
  liteTint(status_, c.accent);
  liteTint(peer_, c.ink);
  liteTint(message_, c.muted);
  // The card stands on the page's own ground, not on the call theme's navy: the look's accent
  // reads there, as the status line's does.
  for (OrvoButton* button : {mute_, speaker_, keypad_}) button->setStyleOverride(roundStyle(c.accent));
  update();
}

void ActiveCallCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const LiteColors c = liteColorsAt(this);
  p.setPen(QPen(incoming_ ? c.accent : orvoWithOpacity(c.outline, 0.8), incoming_ ? 1.6 : 1));
  p.setBrush(orvoWithOpacity(c.surface, 0.92));
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 20, 20);
}

// The page.

CallsLitePage::CallsLitePage(OrvoLiteDesktop* desktop, QWidget* parent)
    : LiteLooked(parent),
      desktop_(desktop),
      theme_(new OrvoThemeScope(OrvoThemeScope::of(nullptr), this)),
      shell_(new LitePageShell(QStringLiteral("Dazirer Azizo"), QStringLiteral("DAZIRER AZIZO"), QStringLiteral("phone"),
                               [desktop] { desktop->backFromCalls(); })),
      scroll_(new OrvoScrollView),
      card_(new ActiveCallCard(desktop)),
      numberButton_(new OrvoButton(OrvoButtonKind::outlined, QString())),
      tabs_(new SegmentedBar({QStringLiteral("Keypad"), QStringLiteral("Recents"), QStringLiteral("Contacts"), QStringLiteral("Voicemail")},
                             {QStringLiteral("dialpad"), QStringLiteral("history"), QStringLiteral("contacts"), QStringLiteral("voicemail")},
                             [desktop](int index) { desktop->setCallsTab(index); })),
      contents_(new QStackedLayout),
      display_(new OrvoTextField),
      grid_(new KeyGrid(QStringLiteral("lite-dial-"), [desktop](QString key) { desktop->appendDialCharacter(key); })),
      notice_(new InlineNotice),
      action_(new OrvoButton(OrvoButtonKind::filled, QStringLiteral("CALL"))),
      edge_(new EdgeHandle([desktop] { desktop->openCallPanel(); }, this)) {
  setObjectName(QStringLiteral("lite-calls-page"));
  // The dial keys take no focus from a click: what is typed reaches the page wherever the focus
  // was left.
  new OrvoUnclaimedKeys(this, [this](QKeyEvent* key) { return typeKey(key); });
  theme_->setAnimationDuration(0);
  // The call theme covers the shell and what is inside it. The edge handle and the glass panel are
  // children of the page instead, which lets them lie over the shell and lets the panel use theme_
  // as its backdrop.
  theme_->setChild(liteFramed(shell_));
  // The keys keep their least height, so a short window scrolls the page to its lower rows.
  auto* scrolled = new QWidget;
  scrolled->setObjectName(QStringLiteral("lite-calls-content"));
  auto* body = new QVBoxLayout(scrolled);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(10);
  scroll_->setObjectName(QStringLiteral("lite-calls-scroll"));
  scroll_->setWidget(scrolled);
  scrolled->setAutoFillBackground(false);
  shell_->body()->addWidget(scroll_, 1);
  // The card, number button and tabs stand above the stacked contents, so an active call stays in
  // view whichever segment is chosen.
  body->addWidget(card_);
  numberButton_->setObjectName(QStringLiteral("orvo-phone-choose-number"));
  numberButton_->setTextElideMode(Qt::ElideRight);
  orvoConnectPress(numberButton_, [desktop] { desktop->choosePhoneNumber(); });
  body->addWidget(numberButton_);
  body->addWidget(tabs_);

  // Keypad.
  auto* pad = new QWidget;
  pad->setObjectName(QStringLiteral("lite-dial-pad"));
  auto* padColumn = new QVBoxLayout(pad);
  padColumn->setContentsMargins(0, 0, 0, 0);
  padColumn->setSpacing(10);
  auto* displayRow = new QHBoxLayout;
  display_->setObjectName(QStringLiteral("lite-call-number"));
  display_->setHint(QStringLiteral("Enter a number"));
  // Editing goes through the desktop, which holds the dial text; sync writes it back. Direct
  // typing would let the display and that state drift apart.
  display_->setReadOnly(true);
  display_->lineEdit()->setAlignment(Qt::AlignCenter);
  displayRow->addWidget(display_, 1);
  OrvoButton* backspace = orvoIconButton(QStringLiteral("backspace"), QStringLiteral("Delete digit"), QStringLiteral("lite-call-backspace"));
  orvoConnectPress(backspace, [this] { removeAtCaret(); });
  backspace_ = backspace;
  // The display may hold the focus; the pad's keys typed there still reach the page.
  display_->lineEdit()->installEventFilter(this);
  displayRow->addWidget(backspace);
  padColumn->addLayout(displayRow);
  padColumn->addWidget(grid_, 1);
  notice_->setObjectName(QStringLiteral("lite-call-notice"));
  padColumn->addWidget(notice_);
  action_->setObjectName(QStringLiteral("lite-call-action"));
  orvoConnectPress(action_, [this] { runAction(); });
  padColumn->addWidget(action_);
  // The stack order must match the tab labels: the pad is index 0, which typeKey relies on, and
  // the three panels below follow as 1 to 3.
  contents_->addWidget(pad);
  const struct {
    const char* icon;
    const char* title;
    const char* message;
  } empty[] = {
      {"history", "No native call history", "Recents will appear after the Linux telephony bridge is connected and verified."},
      {"contacts", "Contacts adapter offline", "ORVO does not read mobile contacts or invent local entries."},
      {"voicemail", "Voicemail unavailable", "Voicemail requires a verified Quorrel account and communications adapter."},
  };
  for (const auto& e : empty) {
    auto* panel = new AdapterPanel(QString::fromLatin1(e.icon), QString::fromUtf8(e.title), QString::fromUtf8(e.message));
    panel->setObjectName(QStringLiteral("lite-calls-empty-") + QString::fromLatin1(e.icon));
    contents_->addWidget(panel);
  }
  body->addLayout(contents_, 1);
  edge_->hide();
}

CallsLitePage::~CallsLitePage() = default;

// Sends the desktop the range to delete. With a selection it is the selected span, such as (1, 3)
// for the middle two digits of four; without one both ends are the caret, such as (4, 4) after the
// last digit.
void CallsLitePage::removeAtCaret() {
  QLineEdit* edit = display_->lineEdit();
  const bool selected = edit->hasSelectedText();
  const int start = selected ? edit->selectionStart() : edit->cursorPosition();
  const int end = selected ? edit->selectionEnd() : edit->cursorPosition();
  desktop_->removeDialCharacter(start, end);
}

// Does what the action button's label says, for the button and the Return key alike. Incoming is
// tested before busy, in the same order as in sync, so a call that waits for an answer is answered
// and not ended.
void CallsLitePage::runAction() {
  const OrvoCallStage stage = desktop_->state().lastCall.stage;
  if (stage == OrvoCallStage::incoming) desktop_->answerCall();
  else if (orvoCallStageIsBusy(stage)) desktop_->hangUp();
  else desktop_->placeCall();
}

// Returns true when the key was used. It is reached both from the display's event filter and for
// keys no other widget claimed, so a false result lets the key go on to its usual handling.
bool CallsLitePage::typeKey(QKeyEvent* event) {
  // Only the keypad segment has keys; Shift gives "*" and "#" on most layouts.
  if (contents_->currentIndex() != 0) return false;
  // Keypad and Shift are the modifiers let through; Ctrl+1 or Alt+1 stays free for shortcuts.
  if ((event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) != Qt::NoModifier) return false;
  const int key = event->key();
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Asterisk || key == Qt::Key_NumberSign) {
    // Qt's codes for these keys equal their character codes, so the key converts straight to "0"
    // to "9", "*" or "#".
    desktop_->appendDialCharacter(QString(QChar(key)));
    return true;
  }
  if (key == Qt::Key_Backspace) {
    removeAtCaret();
    return true;
  }
  // Auto-repeat is refused because the action depends on the call stage: holding Return could
  // place a call and then end it as soon as the stage turned busy. Backspace may repeat.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
    runAction();
    return true;
  }
  return false;
}

bool CallsLitePage::eventFilter(QObject* watched, QEvent* event) {
  // The filter runs before the line edit sees the key. Keys that typeKey refuses, such as the
  // arrows, still reach the line edit and move the caret.
  if (watched == display_->lineEdit() && event->type() == QEvent::KeyPress && typeKey(static_cast<QKeyEvent*>(event))) {
    return true;
  }
  return LiteLooked::eventFilter(watched, event);
}

// The outer theme is read at the page, above theme_, so the call theme is derived from the
// surroundings each time and not from its own earlier result.
void CallsLitePage::applyCallTheme() {
  const OrvoTheme outer = OrvoThemeScope::of(this);
  theme_->setTheme(OrvoAppearanceScope::usesRefinedPresentation(this) ? OrvoWholePhoneKiss::callCenterTheme(outer) : outer);
}

// A visible page moved to another parent may now stand under a different theme, so the call theme
// is derived again.
bool CallsLitePage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange && isVisible()) applyCallTheme();
  return LiteLooked::event(event);
}

void CallsLitePage::restyle() {
  // The theme goes first: sync tells an open panel that its backdrop changed, and the backdrop
  // must already have the new look by then.
  applyCallTheme();
  sync();
}

// Rebuilds everything shown from the desktop's state. It can run at any time and repeatedly: the
// panel is made or removed when the need for it changes, and the other parts are simply set again.
void CallsLitePage::sync() {
  const OrvoLiteDesktopState& s = desktop_->state();
  const OrvoCallSnapshot& call = s.lastCall;
  shell_->setBack(desktop_->callsBackLabel(), desktop_->callsBackTooltip());
  card_->setVisible(call.isBusy());
  if (call.isBusy()) card_->sync(call);

  if (!s.phoneProfile) {
    numberButton_->setIconName(QStringLiteral("add_call"));
    numberButton_->setText(QStringLiteral("CHOOSE YOUR ORVO NUMBER"));
  } else {
    numberButton_->setIconName(QStringLiteral("verified"));
    numberButton_->setText(s.phoneProfile->phoneNumber + QStringLiteral(" • ") +
                           (s.activating ? QStringLiteral("ACTIVATING") : QStringLiteral("READY")));
  }
  numberButton_->setEnabled(!s.activating);

  tabs_->setSelected(s.callsTab);
  contents_->setCurrentIndex(std::clamp(s.callsTab, 0, 3));

  // Writing the text moves the caret, so it is left alone while equal: a sync caused by a mute or
  // stage change does not disturb a caret placed in the middle. After a real change the caret goes
  // to the end.
  if (display_->text() != s.dialText) {
    display_->setText(s.dialText);
    display_->lineEdit()->setCursorPosition(int(s.dialText.size()));
  }
  const LiteColors colors = liteColorsAt(this);
  notice_->set(s.callNotice.value_or(QString()), colors.accent);
  // It stands on the page's own ground, not on the call theme's navy: the look's accent reads there.
  OrvoButtonStyle erase;
  erase.iconColor = orvoEnabledStates(colors.accent);
  erase.foregroundColor = erase.iconColor;
  if (backspace_) backspace_->setStyleOverride(erase);

  // Label, icon and colour follow the stage in the order runAction uses: ANSWER for incoming, END
  // CALL in red for other busy stages, CALL otherwise.
  QString label = QStringLiteral("CALL");
  bool endCall = false;
  if (call.stage == OrvoCallStage::incoming) {
    label = QStringLiteral("ANSWER");
  } else if (call.isBusy()) {
    label = QStringLiteral("END CALL");
    endCall = true;
  }
  action_->setText(label);
  action_->setIconName(endCall ? QStringLiteral("call_end") : QStringLiteral("phone"));
  action_->setStyleOverride(callButtonStyle(endCall ? kCallRed : kCallGreen));
  OrvoTooltip::install(action_, endCall ? QStringLiteral("End call") : label);

  const bool connected = callIsConnected(call.stage);
  // The panel needs the open flag and either a connected call or a hold by the desktop, which lets
  // it outlast the call. An active call with the flag off shows the edge handle; an ended call
  // with the flag on and the hold set shows the panel without it.
  const bool showPanel = s.callPanelOpen && (connected || desktop_->callPanelHeld());
  edge_->setVisible(connected && !showPanel);
  if (showPanel && !panel_) {
    OrvoInCallGlassPanelInputs inputs;
    inputs.peer = call.peer;
    // The callbacks capture the desktop instead of the page, as they need nothing else from here.
    OrvoLiteDesktop* desktop = desktop_;
    inputs.sendTone = [desktop](QString key) { desktop->sendDtmf(key); };
    inputs.saveNote = [desktop](QString text) { return desktop->saveCallNote(std::move(text)); };
    inputs.close = [desktop](bool saved) { desktop->closeCallPanel(saved); };
    inputs.endCall = [desktop] { desktop->hangUp(); };
    inputs.backdrop = theme_;
    panel_ = new OrvoInCallGlassPanel(std::move(inputs), this);
    placeOverlays();
    panel_->show();
    panel_->raise();
  } else if (!showPanel && panel_) {
    // The panel and an unsaved note end here (the desktop saved a waiting note first).
    panel_->hide();
    // Deletion waits for the event loop because the sync may have been set off by the panel's own
    // close or end-call callback, and deleting it at once would destroy the object still running.
    // panel_ is cleared immediately, so a later sync can build a new one.
    panel_->deleteLater();
    panel_ = nullptr;
  }
  if (panel_) {
    panel_->setPeer(call.peer);
    // Called after the rest of the page has been updated, so the panel picks up the finished state
    // behind it.
    panel_->backdropChanged();
  }
  placeOverlays();
}

void CallsLitePage::resizeEvent(QResizeEvent* event) {
  LiteLooked::resizeEvent(event);
  theme_->setGeometry(rect());
  placeOverlays();
}

// The overlays are in no layout, so they are placed by hand on each resize and sync. The handle
// leaves 90 px above and 34 below: a page 700 high gives it 576, and one under 124 gives 0, not a
// negative height. The panel is raised last and so covers the handle.
void CallsLitePage::placeOverlays() {
  edge_->setGeometry(width() - 28, 90, 28, std::max(0, height() - 90 - 34));
  edge_->raise();
  if (panel_) {
    panel_->setGeometry(rect());
    panel_->raise();
  }
}

// The number dialog.

namespace {

// Lets the member search an area code and claim one of the numbers found. Each request is a
// coroutine that sets searching_, refreshes, waits for the service and refreshes again; a
// successful claim fills result_ and closes the dialog instead.
class NumberDialog : public QWidget, public OrvoPopGuard {
 public:
  NumberDialog(std::shared_ptr<OrvoPhoneService> service, const QString& areaCode, std::function<void(QString)> onAreaCodeChanged,
               std::shared_ptr<std::optional<OrvoPhoneProfile>> result)
      : service_(std::move(service)),
        result_(std::move(result)),
        field_(new OrvoAreaCodeField([this](QString) {
          // Submitting from the field bypasses the disabled Find button, so the running request
          // has to be checked here too.
          if (!searching_) search();
        })),
        find_(new OrvoButton(OrvoButtonKind::filled, QStringLiteral("FIND NUMBERS"))),
        status_(liteText(QString(), 14, 600)),
        intro_(liteText(QStringLiteral("Enter the area code you want. You choose the number."), 14, 0)),
        scroll_(new OrvoScrollView),
        rows_(new QWidget),
        cancel_(new OrvoButton(OrvoButtonKind::text, QStringLiteral("CANCEL"))) {
    setObjectName(QStringLiteral("orvo-number-dialog"));
    setMinimumSize(320, 420);
    resize(410, 500);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    field_->setObjectName(QStringLiteral("orvo-number-area-code"));
    field_->setText(areaCode);
    // Connected after the first text is set, so the caller hears of later changes and not of its
    // own initial area code.
    connect(field_, &OrvoTextField::textChanged, this, [onAreaCodeChanged](const QString& text) {
      if (onAreaCodeChanged) onAreaCodeChanged(text);
    });
    column->addWidget(field_);
    find_->setObjectName(QStringLiteral("orvo-number-find"));
    find_->setIconName(QStringLiteral("search"));
    orvoConnectPress(find_, [this] { search(); });
    column->addWidget(find_);
    status_->setObjectName(QStringLiteral("orvo-number-status"));
    status_->setWordWrap(true);
    status_->setBreaksLongWords(true);  // the service's answer
    status_->hide();
    column->addWidget(status_);
    intro_->setObjectName(QStringLiteral("orvo-number-intro"));
    intro_->setAlignment(Qt::AlignCenter);
    intro_->setWordWrap(true);
    column->addWidget(intro_, 1);
    auto* rowsColumn = new QVBoxLayout(rows_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    scroll_->setWidget(rows_);
    rows_->setAutoFillBackground(false);
    scroll_->setWidgetResizable(true);
    scroll_->setObjectName(QStringLiteral("orvo-number-list"));
    scroll_->hide();
    // Dragging the list lets the keyboard go.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { field_->lineEdit()->clearFocus(); });
    column->addWidget(scroll_, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_->setObjectName(QStringLiteral("orvo-number-cancel"));
    orvoConnectPress(cancel_, [this] { orvoCloseModal(this); });
    actions->addWidget(cancel_);
    column->addLayout(actions);
    orvoWatchTamberloLook(this, [this] { restyle(); });
    refresh();
  }

  // Refuses to close while a search or a claim is running, in step with the disabled Cancel
  // button.
  bool pageWillPop() override { return !searching_; }

 protected:
  // The colours depend on the surrounding theme, which the dialog has once it is placed and shown;
  // the constructor is too early for it.
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    restyle();
  }

 private:
  void restyle() {
    const LiteColors c = liteColorsAt(this);
    const OrvoTheme theme = OrvoThemeScope::of(this);
    liteTint(status_, c.branded ? c.accent : theme->colorScheme.primary);
  }

  // Sets every control from searching_, statusText_ and current_. Call it after changing any of
  // them, and after showNumbers, so that the new rows take the right enabled state.
  void refresh() {
    find_->setText(searching_ ? QStringLiteral("SEARCHING…") : QStringLiteral("FIND NUMBERS"));
    find_->setEnabled(!searching_);
    cancel_->setEnabled(!searching_);
    status_->setText(statusText_.value_or(QString()));
    status_->setVisible(statusText_.has_value());
    intro_->setVisible(!current_);
    scroll_->setVisible(current_.has_value());
    for (QWidget* row : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) row->setEnabled(!searching_);
  }

  // Replaces the rows with those of current_, which must be set. Nothing here is called from a
  // row's own click, so the old rows can be deleted at once.
  void showNumbers() {
    for (QWidget* row : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete row;
    // Deleting a widget already takes its item out of the layout. What remains is the stretch from
    // the last fill, and without this loop each search would add another.
    auto* column = static_cast<QVBoxLayout*>(rows_->layout());
    while (column->count() > 0) delete column->takeAt(0);
    int index = 0;
    for (const OrvoPhoneNumber& number : current_->numbers) {
      // Dividers go between rows, so three numbers get two.
      if (index > 0) {
        auto* divider = new QWidget(rows_);
        divider->setFixedHeight(1);
        divider->setObjectName(QStringLiteral("orvo-number-divider"));
        column->addWidget(divider);
      }
      const QString shown = number.displayNumber.isEmpty() ? number.phoneNumber : number.displayNumber;
      auto* row = new OrvoListRow(shown, number.location(), rows_);
      row->setObjectName(QStringLiteral("orvo-number-row-") + QString::number(index));
      row->setTrailingIcon(QStringLiteral("add"));
      // The click handler keeps its own copy of the number to claim, as current_ may have been
      // replaced by then. It is the service's form of the number, which can differ from the text
      // shown.
      const QString phone = number.phoneNumber;
      connect(row, &OrvoListRow::clicked, this, [this, phone] {
        if (!searching_ && current_) claim(phone);
      });
      column->addWidget(row);
      ++index;
    }
    column->addStretch(1);
  }

  // Starts a search and returns at its first wait. The dialog is passed as a parameter, which is
  // kept in the coroutine's frame; a lambda capture would be gone once the temporary lambda was
  // destroyed. The task is not awaited, so each exception has to be turned into a status text
  // here.
  void search() {
    [](NumberDialog* raw) -> QCoro::Task<void> {
      // The dialog can be destroyed during the wait. The pointer then reads null, and each path
      // checks it before touching a member again.
      QPointer<NumberDialog> self(raw);
      self->searching_ = true;
      self->statusText_.reset();
      self->refresh();
      // This copy keeps the service alive through the wait even if the dialog and its own
      // reference are gone.
      const std::shared_ptr<OrvoPhoneService> service = self->service_;
      try {
        const QString areaCode = self->field_->text();
        auto searching = service->searchNumbers(areaCode);
        OrvoPhoneSearch found = co_await std::move(searching);
        if (!self) co_return;
        // Stored only on success: after a failed search the numbers of the previous one stay
        // listed under the error and can still be claimed.
        self->current_ = std::move(found);
        self->searching_ = false;
        // An empty answer still counts as a result: the introduction goes away and the status line
        // explains the empty list.
        if (self->current_->numbers.isEmpty()) {
          self->statusText_ = QStringLiteral("No numbers were available. Try another area code.");
        }
        self->showNumbers();
      } catch (const OrvoError& error) {
        if (!self) co_return;
        self->searching_ = false;
        self->statusText_ = sentenceOf(error, QStringLiteral("The secure number search could not complete."));
      } catch (...) {
        if (!self) co_return;
        self->searching_ = false;
        self->statusText_ = QStringLiteral("The secure number search could not complete.");
      }
      self->refresh();
    }(this);
  }

  // Reserves one number from the current search. It reads current_ without a check, so the caller
  // must make sure it is set, as the row's click handler does. The number is copied into the
  // coroutine because the reference may not outlive the first wait.
  void claim(const QString& phoneNumber) {
    [](NumberDialog* raw, QString phone) -> QCoro::Task<void> {
      QPointer<NumberDialog> self(raw);
      self->searching_ = true;
      self->statusText_.reset();
      self->refresh();
      const std::shared_ptr<OrvoPhoneService> service = self->service_;
      const std::shared_ptr<std::optional<OrvoPhoneProfile>> result = self->result_;
      // Taken before the wait, so the number is claimed under the search it came from.
      const QString searchId = self->current_->searchId;
      try {
        auto claiming = service->claimNumber(phone, searchId);
        OrvoPhoneProfile profile = co_await std::move(claiming);
        // A dialog closed meanwhile drops the profile.
        if (!self) co_return;
        // Cleared before closing, because pageWillPop refuses while it is set. The result is also
        // written first, since chooseNumberDialog reads it as soon as the dialog has finished.
        self->searching_ = false;
        *result = std::move(profile);
        orvoCloseModal(self);
        co_return;
      } catch (const OrvoError& error) {
        if (!self) co_return;
        self->statusText_ = sentenceOf(error, QStringLiteral("That number could not be reserved. Choose another number."));
      } catch (...) {
        if (!self) co_return;
        self->statusText_ = QStringLiteral("That number could not be reserved. Choose another number.");
      }
      // Both failures arrive here: the list is enabled again and another number can be picked
      // without a new search.
      self->searching_ = false;
      self->refresh();
    }(this, phoneNumber);
  }

  // The error's own sentence when it is meant for the screen, else the operation's.
  static QString sentenceOf(const OrvoError& error, const QString& fallback) {
    // Only an OrvoPhoneFailure has its own message shown; any other OrvoError gets the fallback
    // sentence.
    return dynamic_cast<const OrvoPhoneFailure*>(&error) ? error.message() : fallback;
  }

  std::shared_ptr<OrvoPhoneService> service_;
  // Shared with chooseNumberDialog, which reads it after the dialog is gone. It stays empty unless
  // a claim succeeds.
  std::shared_ptr<std::optional<OrvoPhoneProfile>> result_;
  OrvoAreaCodeField* field_;
  OrvoButton* find_;
  OrvoText* status_;
  OrvoText* intro_;
  OrvoScrollView* scroll_;
  QWidget* rows_;
  OrvoButton* cancel_;
  // Set during a claim as well as a search, so one flag keeps the two from overlapping.
  bool searching_ = false;
  std::optional<QString> statusText_;
  // The last successful search, even one without numbers. Null means none has succeeded yet, and
  // the introduction is shown in place of the list.
  std::optional<OrvoPhoneSearch> current_;
};

}  // namespace

// Shows the dialog and finishes when it closes, with the claimed profile or with nothing after a
// cancel. Strings, service and callback are taken by value because a coroutine's references could
// dangle during the wait; context is used before it and not afterwards.
QCoro::Task<std::optional<OrvoPhoneProfile>> chooseNumberDialog(QWidget* context, std::shared_ptr<OrvoPhoneService> service,
                                                               QString initialAreaCode,
                                                               std::function<void(QString)> onAreaCodeChanged) {
  auto result = std::make_shared<std::optional<OrvoPhoneProfile>>();
  auto* content = new NumberDialog(std::move(service), initialAreaCode, std::move(onAreaCodeChanged), result);
  auto* box = new OrvoDialogBox(QStringLiteral("Choose your ORVO number"), content, {});
  OrvoModalOptions options;
  options.name = QStringLiteral("orvo-number-dialog");
  // A click beside the dialog does not close it, so a stray one cannot throw away the list of
  // numbers.
  options.barrierDismissible = false;
  const QFuture<QVariant> shown = orvoShowDialog(context, box, options);
  co_await shown;
  co_return std::optional<OrvoPhoneProfile>(*result);
}

}  // namespace orvo_lite
