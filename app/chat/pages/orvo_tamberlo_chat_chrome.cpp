/*
 * Builds and paints the parts around a chat: the title and header bar, the card of an empty
 * conversation, the composer and the message bubbles. The owner supplies actions as functions, and
 * an empty one disables its button. The composer stores what it is told and derives its controls
 * from that in refresh(), so its setters can come in any order. Colours come from the Tamberlo
 * look: the header, card and composer reapply them in restyle() when the look changes, while a
 * bubble just repaints. Titles and bubbles draw their own text, so they also set an accessible
 * name for screen readers.
 */
#include "app/chat/pages/orvo_tamberlo_chat_chrome.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextCursor>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedLayout>
#include <cmath>

#include "app/common/orvo_text.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/chrome/orvo_design.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

const OrvoTamberloPalette& chromePalette(const QWidget* widget) { return orvoTamberloLookAt(widget).palette(); }

// Scales the alpha the colour already has: 0.5 faded by 0.38 gives 0.19, so a translucent palette
// colour stays in proportion.
QColor faded(QColor color, double opacity) {
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

// Icon buttons of the chrome: accent ink, faded while disabled, at least 48 by 48.
OrvoButton* chromeIconButton(const QString& icon, const QString& tooltip) {
  // Made without a parent; the layout it is added to gives it one, and with it an owner.
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setIconName(icon);
  button->setAccessibleName(tooltip);
  button->setMinimumSize(48, 48);
  OrvoTooltip::install(button, tooltip);
  return button;
}

void inkChromeButton(OrvoButton* button, const QColor& ink) {
  OrvoButtonStyle style;
  style.foregroundColor = [ink](OrvoStates states) { return states & OrvoState::disabled ? faded(ink, 0.38) : ink; };
  style.iconColor = style.foregroundColor;
  style.minimumSize = QSizeF(48, 48);
  button->setStyleOverride(style);
}

// Press feedback around an action; an empty action disables the button.
void wirePress(OrvoButton* button, const std::function<void()>& action) {
  // Drops every connection to clicked(), whoever made it, so setting actions again does not run
  // the old one as well. A button with a click handler of its own must therefore not be passed
  // here.
  button->disconnect(SIGNAL(clicked(bool)));
  button->setEnabled(bool(action));
  if (!action) return;
  QObject::connect(button, &OrvoButton::clicked, button, [button, action] {
    // press() hands back the function to run, which may be empty, so it is tested before the call.
    const OrvoOsSoundControls::Action pressed = OrvoOsSoundControls::press(button, action);
    if (pressed) pressed();
  });
}

QFont chromeFont(const char* family, double pixels, int weight) {
  // QFont takes whole pixels only, hence the rounding.
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(int(std::lround(pixels)));
  font.setWeight(QFont::Weight(weight));
  return font;
}

}  // namespace

// Uses QTextLayout only to find where lines break, then draws each line as a separate string so
// that it can be elided on its own. Lines are spaced by the font's height, and text that needs
// fewer lines than maxLines takes only those.
void orvoPaintElidedLines(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, int maxLines,
                          Qt::Alignment alignment) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF metrics(font);
  struct Line {
    qsizetype start, length;
  };
  QList<Line> lines;
  layout.beginLayout();
  bool more = false;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(box.width());
    // One line more than allowed is requested to learn whether text is left over. With maxLines 2
    // and text for three lines, the third sets more and is not stored.
    if (lines.size() == maxLines) {
      more = true;
      break;
    }
    lines.append({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  const double lineHeight = metrics.height();
  double y = box.top();
  // The max keeps lines that are taller than the box starting at its top instead of above it.
  if (alignment & Qt::AlignVCenter) y += std::max(0.0, (box.height() - lineHeight * lines.size()) / 2);
  painter.setFont(font);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QString shown = text.mid(lines[i].start, lines[i].length);
    if (shown.endsWith(u'\n')) shown.chop(1);
    // The line may fit the width exactly, so the ellipsis is added by hand to show that text
    // follows. If it no longer fits, elidedText() cuts the line and puts an ellipsis of its own.
    if (i == lines.size() - 1 && more) shown = metrics.elidedText(shown + QStringLiteral("…"), Qt::ElideRight, box.width());
    else shown = metrics.elidedText(shown, Qt::ElideRight, box.width());
    painter.drawText(QRectF(box.left(), y, box.width(), lineHeight), int(alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                     shown);
    y += lineHeight;
  }
}

// Title.

OrvoChatTitle::OrvoChatTitle(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  orvoExposePaintedTexts(this);
  setAccessibleName(text_);
}

void OrvoChatTitle::setText(const QString& text) {
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void OrvoChatTitle::setSubtitle(const QString& subtitle, const QColor& dot) {
  subtitle_ = subtitle;
  // The subtitle adds 18 pixels to sizeHint(), so the layout has to ask for the size again.
  dot_ = dot;
  updateGeometry();
  update();
}

void OrvoChatTitle::setAction(std::function<void()> action) {
  action_ = std::move(action);
  setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void OrvoChatTitle::setColors(const QColor& ink, const QColor& muted) {
  ink_ = ink;
  muted_ = muted;
  update();
}

QFont OrvoChatTitle::titleFont() const { return chromeFont(kOrvoDisplayFamily, 20, 600); }

// Reserves two title lines whatever the text, so a longer title does not change the header's
// height. With a line height of 24.3 and a subtitle it is 48.6 + 18, rounded up to 67.
QSize OrvoChatTitle::sizeHint() const {
  const double line = QFontMetricsF(titleFont()).height();
  const double sub = subtitle_.isEmpty() ? 0 : 18;
  return {220, int(std::ceil(line * 2 + sub))};
}

// Only the width may shrink, down to 48; the painted title is elided to whatever width remains.
QSize OrvoChatTitle::minimumSizeHint() const { return {48, sizeHint().height()}; }

void OrvoChatTitle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double sub = subtitle_.isEmpty() ? 0 : 18;
  // Until setColors() is called the colours are invalid, and the widget's own palette stands in.
  painter.setPen(ink_.isValid() ? ink_ : palette().color(QPalette::WindowText));
  orvoPaintElidedLines(painter, QRectF(0, 0, width(), height() - sub), text_, titleFont(), 2);
  if (!subtitle_.isEmpty()) {
    const QRectF line(0, height() - sub, width(), sub);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot_);
    // The dot has radius 4 around x = 4, so it covers 0 to 8; the subtitle starts at 14, which
    // leaves a gap of 6.
    painter.drawEllipse(QPointF(line.left() + 4, line.center().y()), 4, 4);
    painter.setPen(muted_.isValid() ? muted_ : palette().color(QPalette::WindowText));
    painter.setFont(chromeFont(kOrvoBodyFamily, 12, 400));
    painter.drawText(line.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, subtitle_);
  }
}

void OrvoChatTitle::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // A release outside the title does nothing, so a press can be taken back by dragging away.
  if (action_ && rect().contains(event->position().toPoint())) action_();
}

// Header.

OrvoTamberloChatHeader::OrvoTamberloChatHeader(QString title, QWidget* parent)
    : QWidget(parent),
      back_(chromeIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back to Temple"))),
      title_(new OrvoChatTitle(std::move(title))),
      reset_(chromeIconButton(QStringLiteral("refresh"), QStringLiteral("Reset conversation"))),
      save_(chromeIconButton(QStringLiteral("bookmark_add"), QStringLiteral("Save conversation to Journal"))),
      options_(chromeIconButton(QStringLiteral("more_vert"), QStringLiteral("Conversation options"))) {
  setObjectName(QStringLiteral("tamberlo-chat-header"));
  setAttribute(Qt::WA_StyledBackground, false);
  auto* row = new QHBoxLayout(this);
  row->setSpacing(4);
  for (QWidget* control : {static_cast<QWidget*>(back_), static_cast<QWidget*>(title_), static_cast<QWidget*>(reset_),
                           static_cast<QWidget*>(save_), static_cast<QWidget*>(options_)}) {
    // Only the title stretches; the buttons keep their own width and the title gives way in a
    // narrow window.
    row->addWidget(control, control == title_ ? 1 : 0);
  }
  connect(options_, &OrvoButton::clicked, this, [this] {
    // The menu is built on the first click and kept. Its entries are told apart by index, so the
    // order in setItems() and the test on index below must change together.
    if (!menu_) {
      menu_ = new OrvoPopupMenu(options_);
      menu_->setItems({{QStringLiteral("Quenmar"), QStringLiteral("groups_outlined")},
                       {QStringLiteral("Settings"), QStringLiteral("settings_outlined")}});
      connect(menu_, &OrvoPopupMenu::triggered, this, [this](int index) {
        // Read when an entry is chosen, so a menu built earlier still runs the latest actions. The
        // local copy stays whole even if the action calls setActions() and replaces the stored
        // one.
        const std::function<void()> chosen = index == 0 ? actions_.community : actions_.settings;
        if (chosen) chosen();
      });
    }
    menu_->open();
  });
  // All buttons start disabled until the owner passes actions.
  setActions({});
  arrange(false);
  restyle();
  orvoWatchTamberloLook(this, [this] { restyle(); });
}

// Meant for a low but wide window: 800 by 400 is compact, 400 by 400 is too narrow, and a height
// of exactly 480 is not low enough.
bool OrvoTamberloChatHeader::isCompact(const QSize& screen) { return screen.height() < 480 && screen.width() >= 560; }

// May be called again at any time, since wirePress() replaces the earlier connection. options_ is
// left out of wirePress(), which would remove the connection that opens the menu.
void OrvoTamberloChatHeader::setActions(Actions actions) {
  actions_ = std::move(actions);
  wirePress(back_, actions_.back);
  wirePress(reset_, actions_.reset);
  wirePress(save_, actions_.save);
  title_->setAction(actions_.start);
  // The menu's entries run their actions when chosen; the button stays usable.
  options_->setEnabled(actions_.community || actions_.settings);
}

void OrvoTamberloChatHeader::arrange(bool compact) {
  compact_ = compact;
  // One row in both forms (the shared corner header would put the controls after the title on a
  // row of their own, doubling the header's height); the compact one has no vertical padding.
  layout()->setContentsMargins(8, compact ? 0 : 10, 8, compact ? 0 : 10);
}

// Moves the event filter to the window the header now belongs to, then brings the row's form in
// line with that window's size.
void OrvoTamberloChatHeader::followWindow() {
  QWidget* top = window();
  if (top != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    // When the header is itself the window, its resizes already arrive in event(), so it needs no
    // filter on itself.
    if (top && top != this) top->installEventFilter(this);
  }
  if (top && isCompact(top->size()) != compact_) arrange(!compact_);
}

bool OrvoTamberloChatHeader::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // These are the moments when the header may have landed in another window or that window may
  // have another size.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange || event->type() == QEvent::Resize) {
    followWindow();
  }
  return handled;
}

bool OrvoTamberloChatHeader::eventFilter(QObject* watched, QEvent* event) {
  // Needed besides event(): when just the window's height changes, say from 800 by 500 to 800 by
  // 470, the header may keep its size and get no resize of its own, yet the compact form now
  // applies.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize && isCompact(watchedWindow_->size()) != compact_) {
    arrange(!compact_);
  }
  return QWidget::eventFilter(watched, event);
}

void OrvoTamberloChatHeader::restyle() {
  const OrvoTamberloLook look = orvoTamberloLookAt(this);
  const OrvoTamberloPalette& colors = look.palette();
  // The bar's own ink, the palette's app-bar text (on the linen's blue bar the text on primary):
  // the accent is for icons on the page's surfaces, not on the bar.
  const QColor barInk = look.style == OrvoTamberloVisualStyle::royalLinen ? colors.onPrimary : colors.ink;
  // inkChromeButton() gives each button a new style override, so the disabled shade follows the
  // new ink as well.
  for (OrvoButton* button : {back_, reset_, save_, options_}) inkChromeButton(button, barInk);
  title_->setColors(orvoAccentInk(colors.topbar), colors.muted);
  update();
}

void OrvoTamberloChatHeader::paintEvent(QPaintEvent*) {
  const OrvoTamberloPalette& colors = chromePalette(this);
  QPainter painter(this);
  painter.fillRect(rect(), colors.topbar);
  // A one-pixel rule along the bottom, drawn over the fill, so the order of the two calls matters.
  painter.fillRect(QRectF(0, height() - 1, width(), 1), colors.border);
}

// Empty card.

namespace {

// Does not follow the look itself: its owner sets fill and ink and then has to call update().
class ChatBadge : public QWidget {
 public:
  ChatBadge() { setFixedSize(64, 64); }
  QColor fill, ink;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(rect());
    painter.setPen(ink);
    orvoDrawIcon(painter, rect(), QStringLiteral("auto_awesome"), 30);
  }
};

}  // namespace

OrvoTamberloEmptyConversation::OrvoTamberloEmptyConversation(std::function<void()> begin, std::function<void()> explore,
                                                             QWidget* parent)
    : QWidget(parent),
      badge_(new ChatBadge),
      heading_(new OrvoText(QStringLiteral("A quiet place to begin."))),
      line_(new OrvoText(QStringLiteral("Bring your questions, reflections, and prayers."))),
      begin_(new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Begin your conversation"))),
      explore_(new OrvoButton(OrvoButtonKind::text, QStringLiteral("Explore Quenmar"))) {
  setObjectName(QStringLiteral("tamberlo-empty-conversation"));
  begin_->setIconName(QStringLiteral("chat_bubble_outline"));
  for (OrvoText* text : {heading_, line_}) {
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
  }
  // Styled before the scroll view measures the card: measured in the theme's fonts first, the
  // texts would be laid out again in their own.
  restyle();
  auto* card = new QWidget;
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  // With the matching stretch at the end this centres the contents while the card has height to
  // spare; when it has not, the scroll view keeps the buttons within reach.
  column->addStretch(1);
  column->addWidget(badge_, 0, Qt::AlignHCenter);
  column->addWidget(heading_);
  column->addWidget(line_);
  column->addSpacing(6);
  column->addWidget(begin_, 0, Qt::AlignHCenter);
  column->addWidget(explore_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  auto* scroll = new OrvoScrollView(card);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  card->setAutoFillBackground(false);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  wirePress(begin_, std::move(begin));
  // Unlike the filled button this one is connected directly, without press(). An empty function
  // leaves it disabled and unconnected.
  explore_->setEnabled(bool(explore));
  if (explore) connect(explore_, &OrvoButton::clicked, this, explore);
  orvoWatchTamberloLook(this, [this] { restyle(); });
}

void OrvoTamberloEmptyConversation::restyle() {
  const OrvoTamberloPalette& colors = chromePalette(this);
  // The cast holds because the constructor puts nothing but a ChatBadge into badge_.
  auto* badge = static_cast<ChatBadge*>(badge_);
  badge->fill = colors.softAccent;
  badge->ink = colors.accent;
  badge->update();
  OrvoTextStyle heading;
  heading.family = QString::fromLatin1(kOrvoDisplayFamily);
  heading.size = 28;
  heading.weight = 600;
  heading.color = colors.ink;
  heading_->setStyleOverride(heading);
  OrvoTextStyle line;
  line.size = 15;
  line.color = colors.muted;
  line_->setStyleOverride(line);
}

// Composer.

OrvoTamberloComposer::OrvoTamberloComposer(QString destinationId, QString displayName, QWidget* parent)
    : QWidget(parent),
      microphone_(chromeIconButton(QStringLiteral("mic"), QStringLiteral("Start voice input"))),
      field_(new OrvoTextArea),
      send_(new OrvoButton(OrvoButtonKind::filled, QString())),
      ring_(new OrvoCircularProgress),
      voiceLine_(new OrvoText) {
  microphone_->setObjectName(QStringLiteral("microphone-") + destinationId);
  field_->setObjectName(QStringLiteral("chat-composer-") + destinationId);
  send_->setObjectName(QStringLiteral("send-") + destinationId);
  field_->setHint(QStringLiteral("Share your thoughts with ") + displayName + QStringLiteral("…"));
  field_->setLines(1, 5);
  // The filter sits on the inner editor, so eventFilter() sees Return before the editor can insert
  // a line break.
  field_->textEdit()->installEventFilter(this);
  send_->setIconName(QStringLiteral("arrow_upward"));
  send_->setAccessibleName(QStringLiteral("Send"));
  OrvoTooltip::install(send_, QStringLiteral("Send"));
  ring_->setValue(std::nullopt);
  ring_->setFixedSize(24, 24);

  auto* slot = new QWidget;
  // The fixed slot holds either the send button or the progress ring, so the row does not move
  // when one replaces the other.
  slot->setFixedSize(48, 48);
  sendSlot_ = new QStackedLayout(slot);
  sendSlot_->addWidget(send_);
  // A stacked layout stretches its page over the whole slot; the extra box lets the ring keep its
  // 24 pixels in the middle.
  auto* ringBox = new QWidget;
  auto* ringLayout = new QHBoxLayout(ringBox);
  ringLayout->setContentsMargins(0, 0, 0, 0);
  ringLayout->addWidget(ring_, 0, Qt::AlignCenter);
  sendSlot_->addWidget(ringBox);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  // Bottom alignment, here and for the slot, keeps the buttons beside the last line as the field
  // grows from one line to five.
  row->addWidget(microphone_, 0, Qt::AlignBottom);
  row->addWidget(field_, 1);
  row->addWidget(slot, 0, Qt::AlignBottom);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 10);
  column->setSpacing(4);
  column->addLayout(row);
  column->addWidget(voiceLine_);
  voiceLine_->setWordWrap(true);
  voiceLine_->setBreaksLongWords(true);
  voiceLine_->hide();

  // Connected once for good. The handler reads voice_ at the click, so setActions() can swap the
  // function without connecting again.
  connect(microphone_, &OrvoButton::clicked, this, [this] {
    if (!voice_) return;
    const OrvoOsSoundControls::Action pressed = OrvoOsSoundControls::press(microphone_, voice_);
    if (pressed) pressed();
  });
  connect(send_, &OrvoButton::clicked, this, [this] {
    if (!sendAction_ || !sendEnabled()) return;
    const OrvoOsSoundControls::Action pressed = OrvoOsSoundControls::press(send_, sendAction_);
    if (pressed) pressed();
  });
  refresh();
  restyle();
  orvoWatchTamberloLook(this, [this] { restyle(); });
}

QPlainTextEdit* OrvoTamberloComposer::editor() const { return field_->textEdit(); }

// refresh() follows because a missing action disables its button.
void OrvoTamberloComposer::setActions(std::function<void()> voice, std::function<void()> send) {
  voice_ = std::move(voice);
  sendAction_ = std::move(send);
  refresh();
}

void OrvoTamberloComposer::setState(bool busy, bool ready) {
  // Calls that repeat the current state return here and do no work on the widgets.
  if (busy == busy_ && ready == ready_) return;
  busy_ = busy;
  ready_ = ready;
  refresh();
}

void OrvoTamberloComposer::setVoiceState(const OrvoTrinityVoiceState& voice) {
  voiceState_ = voice;
  refresh();
}

// Only the listening phase blocks sending; while voice input is starting or stopping a message can
// still go out.
bool OrvoTamberloComposer::sendEnabled() const {
  return !busy_ && ready_ && voiceState_.phase != OrvoTrinityVoicePhase::listening;
}

// Derives every state-dependent control from busy_, ready_, voiceState_ and the actions. New state
// should be stored first and shown from here, or the next refresh() may undo it.
void OrvoTamberloComposer::refresh() {
  const bool listening = voiceState_.phase == OrvoTrinityVoicePhase::listening;
  microphone_->setIconName(listening ? QStringLiteral("stop") : QStringLiteral("mic"));
  const QString tip = listening ? QStringLiteral("Stop voice input") : QStringLiteral("Start voice input");
  microphone_->setAccessibleName(tip);
  OrvoTooltip::install(microphone_, tip);
  // The button stays enabled while listening, since it is then what stops the capture; only a busy
  // composer or a missing action disables it.
  microphone_->setEnabled(!busy_ && voice_);
  send_->setEnabled(sendEnabled() && sendAction_);
  // The indexes follow the order in which the constructor filled the stack: 0 is the send button,
  // 1 the ring.
  sendSlot_->setCurrentIndex(busy_ ? 1 : 0);
  const QString message = voiceState_.message.value_or(QString());
  voiceLine_->setText(message);
  voiceLine_->setVisible(!message.isEmpty());
}

void OrvoTamberloComposer::restyle() {
  const OrvoTamberloPalette& colors = chromePalette(this);
  inkChromeButton(microphone_, colors.accent);
  OrvoButtonStyle send;
  // Captures a copy of the palette, because the style keeps this function after the local
  // reference has gone.
  send.backgroundColor = [colors](OrvoStates states) {
    return states & OrvoState::disabled ? faded(colors.primary, 0.38) : colors.primary;
  };
  send.foregroundColor = orvoAllStates(colors.onPrimary);
  send.iconColor = send.foregroundColor;
  send.minimumSize = QSizeF(48, 48);
  send.padding = OrvoInsets::all(0);
  // A radius of 24 is half of the 48-pixel button, which makes it a circle.
  send.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(24), std::nullopt});
  send_->setStyleOverride(send);
  OrvoTextStyle small;
  small.size = 12;
  small.color = colors.muted;
  voiceLine_->setStyleOverride(small);
}

// Return or Enter sends, and with Shift it adds a line. The key is swallowed in both cases, so
// Enter leaves the text unchanged when sending is not possible at the moment.
bool OrvoTamberloComposer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_->textEdit() && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (key->modifiers() & Qt::ShiftModifier) {
        // In place of the selection, or at the end when there is none.
        QTextCursor cursor = field_->textEdit()->textCursor();
        if (!cursor.hasSelection()) cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("\n"));
        field_->textEdit()->setTextCursor(cursor);
      } else if (sendEnabled() && sendAction_) {
        // Runs the action directly, without the press() step that a click on the button goes
        // through.
        sendAction_();
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Message bubble.

namespace {
// Measuring and painting share these values. Changing an offset in paintEvent() alone would make
// the text miss the room that heightForWidth() reserved for it.
constexpr double kBubblePadX = 14;
constexpr double kBubblePadY = 10;
constexpr double kBubbleLabel = 18;  // the header line and its gap
constexpr double kBubbleMargin = 6;  // above and below each bubble
}  // namespace

OrvoMessageBubble::OrvoMessageBubble(QString text, bool fromUser, QString userLabel, QString assistantLabel,
                                     QColor accent, QWidget* parent)
    : QWidget(parent),
      text_(std::move(text)),
      fromUser_(fromUser),
      userLabel_(std::move(userLabel)),
      assistantLabel_(std::move(assistantLabel)),
      accent_(std::move(accent)) {
  orvoExposePaintedTexts(this);
  setObjectName(fromUser_ ? QStringLiteral("message-bubble-user") : QStringLiteral("message-bubble-assistant"));
  setAccessibleName(label() + QStringLiteral(" said: ") + text_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The height depends on how the text wraps, so the layout has to ask heightForWidth() for each
  // width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // A repaint is enough: the look supplies only colours here, and the fonts that decide the size
  // are fixed.
  orvoWatchTamberloLook(this, [this] { update(); });
}

QString OrvoMessageBubble::label() const {
  const QString& given = fromUser_ ? userLabel_ : assistantLabel_;
  // A blank user label becomes "You"; a blank assistant label is returned as it is.
  return given.trimmed().isEmpty() && fromUser_ ? QStringLiteral("You") : given;
}

QFont OrvoMessageBubble::textFont() const { return chromeFont(kOrvoBodyFamily, 15, 400); }
QFont OrvoMessageBubble::labelFont() const {
  QFont font = chromeFont(kOrvoBodyFamily, 11, 700);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  return font;
}

// Lays out the text for a width and keeps the result until another width is asked for. Width is
// the only key, so code that changes the text, a label or a font must also drop layout_, or the
// old measurements stay in use.
const OrvoMessageBubble::Geometry& OrvoMessageBubble::geometryFor(int width) const {
  if (geometry_.width == width && layout_) return geometry_;
  // A bubble takes at most 86% of the row, and never more than kMaxWidth. In a row 500 wide that
  // is 430, unless kMaxWidth is smaller, and 402 of it is left for text after the two paddings of
  // 14.
  const double widest = std::min<double>(kMaxWidth, std::max(0.0, width * 0.86));
  // The floor of 24 keeps the wrapping width positive in a very narrow row: at 40 the bubble gets
  // 34.4, which would leave just 6.4 for the text.
  const double inner = std::max(24.0, widest - 2 * kBubblePadX);
  layout_ = std::make_unique<QTextLayout>(OrvoBreakableRuns(text_).text(), textFont());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_->setTextOption(option);
  // Keeps the finished layout so that paintEvent() can draw it again without shaping the text
  // anew.
  layout_->setCacheEnabled(true);
  double y = 0, used = 0;
  layout_->beginLayout();
  while (true) {
    QTextLine line = layout_->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(inner);
    line.setPosition(QPointF(0, y));
    y += line.height();
    // The widest line as really filled, not the width offered, so a short message gets a narrow
    // bubble.
    used = std::max(used, line.naturalTextWidth());
  }
  layout_->endLayout();
  // The extra 20 is the 14-pixel icon and the gap of 6 before the label.
  const double labelWidth = QFontMetricsF(labelFont()).horizontalAdvance(label().toUpper()) + 20;
  geometry_.width = width;
  geometry_.textHeight = y;
  // Text 100 wide under a label of 60 gives 100 + 28 = 128. The cap at widest can cut off the
  // label, which paintEvent() therefore elides.
  geometry_.bubbleWidth = std::min(widest, std::max(used, labelWidth) + 2 * kBubblePadX);
  return geometry_;
}

int OrvoMessageBubble::heightForWidth(int width) const {
  const Geometry& g = geometryFor(width);
  // The fixed parts come to 18 + 20 + 12 = 50, so a text 40 high needs 90. Rounding up keeps the
  // last line from being clipped.
  return int(std::ceil(g.textHeight + kBubbleLabel + 2 * kBubblePadY + 2 * kBubbleMargin));
}

QSize OrvoMessageBubble::sizeHint() const {
  const int width = geometry_.width > 0 ? geometry_.width : 480;
  return {width, heightForWidth(width)};
}

QRectF OrvoMessageBubble::bubbleRect() const {
  const Geometry& g = geometryFor(width());
  // The user's bubbles lie against the right edge, the assistant's against the left.
  const double left = fromUser_ ? width() - g.bubbleWidth : 0;
  return QRectF(left, kBubbleMargin, g.bubbleWidth, height() - 2 * kBubbleMargin);
}

void OrvoMessageBubble::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Wraps the text for the new width now, so a paint at that width usually finds the layout ready.
  geometryFor(width());
}

void OrvoMessageBubble::paintEvent(QPaintEvent*) {
  const OrvoTamberloPalette& colors = chromePalette(this);
  // Has to come before the text is drawn: bubbleRect() calls geometryFor() with the current width
  // and so restores layout_ if a size query for another width has replaced it.
  const QRectF box = bubbleRect();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Nearly square on the speaker's side at the bottom.
  const double round = 18, square = 4;
  const double bl = fromUser_ ? round : square, br = fromUser_ ? square : round;
  QPainterPath path;
  path.moveTo(box.left() + round, box.top());
  path.lineTo(box.right() - round, box.top());
  // Each corner is a curve with the box's corner as its control point, starting and ending one
  // radius away from it.
  path.quadTo(box.topRight(), QPointF(box.right(), box.top() + round));
  path.lineTo(box.right(), box.bottom() - br);
  path.quadTo(box.bottomRight(), QPointF(box.right() - br, box.bottom()));
  path.lineTo(box.left() + bl, box.bottom());
  path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - bl));
  path.lineTo(box.left(), box.top() + round);
  path.quadTo(box.topLeft(), QPointF(box.left() + round, box.top()));
  painter.setPen(QPen(fromUser_ ? colors.border : faded(accent_, 0.35), 1));
  painter.setBrush(fromUser_ ? colors.softAccent : colors.surface);
  painter.drawPath(path);

  const QColor ink = fromUser_ ? colors.action : accent_;
  painter.setPen(ink);
  const QRectF iconBox(box.left() + kBubblePadX, box.top() + kBubblePadY, 14, 14);
  orvoDrawIcon(painter, iconBox, fromUser_ ? QStringLiteral("person") : QStringLiteral("auto_awesome"), 14);
  painter.setFont(labelFont());
  painter.setPen(colors.muted);
  // Starts 34 from the bubble's left edge, after padding, icon and gap. In a bubble 200 wide the
  // label gets 200 - 28 - 20 = 152 and ends at 186, exactly the right padding. The 18-pixel box
  // begins 2 above the 14-pixel icon, so both share a centre line.
  painter.drawText(QRectF(iconBox.right() + 6, iconBox.top() - 2, box.width() - 2 * kBubblePadX - 20, 18),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(labelFont()).elidedText(label().toUpper(), Qt::ElideRight, box.width() - 2 * kBubblePadX - 20));
  painter.setPen(colors.ink);
  // The line positions in the layout start at zero, so this offset places the whole text: one
  // padding in from the left and 10 + 18 = 28 below the top, clear of the label.
  layout_->draw(&painter, QPointF(box.left() + kBubblePadX, box.top() + kBubblePadY + kBubbleLabel));
}
