/*
 * Shows a header strip that unfolds a two-by-two grid of chat tools, each running a callback
 * supplied by the owner. A tap on the handle, or a long press followed by a vertical drag, ends in
 * setExpanded(), which moves one shown fraction between 0 and 1. That fraction drives both the
 * strip's size hint and the placing of its parts, so the surrounding layout and the contents move
 * together. The callbacks also decide the header's form: a wide band, or a centred round button
 * with a small icon handle beside it.
 */
#include "app/community/pages/orvo_chat_tools_tab.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <cmath>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

// These sizes feed both the grid's margins and spacing and toolsHeight(), so the computed height
// matches the real grid only while both use them.
constexpr int kToolHeight = 56;
constexpr int kToolGap = 8;
constexpr int kToolsTop = 6;
constexpr int kToolsBottom = 6;

// The table's order is a contract: the click switch in the constructor and the callback array in
// setActions() pick callbacks by the same positions. Reordering or adding an entry means changing
// both.
struct ToolEntry {
  const char* name;
  const char* label;
  const char* icon;
};
// Reading order: first row left and right, then second row.
const ToolEntry kToolEntries[] = {
    {"qnm-chat-tool-word-board", "Word Board", "dashboard"},
    {"qnm-chat-tool-prayer-share", "Prayer Share", "volunteer_activism"},
    {"qnm-chat-tool-airdrop", "AirDrop", "wifi_tethering"},
    {"qnm-chat-tool-animated-emojis", "Animated Emojis", "emoji_emotions"},
};

// These helpers look the theme up at the widget on each call, so paint code that uses them picks
// up a new theme with a plain repaint.
QColor toolsInk(const QWidget* w) { return orvoCommunityInk(w, OrvoThemeScope::of(w)->colorScheme.onSurface); }
QColor toolsMuted(const QWidget* w) {
  return orvoCommunityMuted(w, OrvoThemeScope::of(w)->colorScheme.onSurfaceVariant);
}
QColor toolsAccent(const QWidget* w) { return orvoCommunityAccent(w, OrvoThemeScope::of(w)->colorScheme.primary); }
QColor toolsBorder(const QWidget* w) { return orvoCommunityBorder(w, OrvoThemeScope::of(w)->colorScheme.outlineVariant); }
QColor toolsSurface(const QWidget* w) { return orvoCommunitySurface(w, OrvoThemeScope::of(w)->colorScheme.surface); }

// Motion needs the agreement of three sources: the animation switch at this place in the tree, the
// platform setting and the media scope. Any one of them can turn it off.
bool motionAt(const QWidget* w) {
  return orvoAnimationsEnabledAt(w) && !OrvoPlatformSettings::instance().disableAnimations() &&
         !OrvoMediaScope::disableAnimationsOf(w);
}

}  // namespace

// The round "W" that opens the Duvuruziz.
class DuvuruzizOpenButton : public OrvoControl {
 public:
  explicit DuvuruzizOpenButton(QWidget* parent) : OrvoControl(parent) {
    orvoExposePaintedTexts(this);
    setObjectName(QStringLiteral("orvo-duvuruziz-open"));
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    OrvoTooltip::install(this, QStringLiteral("Duvuruziz"));
  }
  // Filled by setActions(); while it is empty, activating the button does nothing.
  std::function<void()> action;

  void activate() override {
    if (action && isEnabled()) action();
  }
  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  QString accessibleLabel() const override { return QStringLiteral("Duvuruziz"); }

 protected:
  bool enterActivates() const override { return true; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel inset leaves room for the outline: half of the 1.4-pixel pen, 0.7, falls outside
    // the ellipse and would otherwise be cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor accent = toolsAccent(this);
    QColor fill = toolsSurface(this);
    if (states() & (OrvoState::hovered | OrvoState::pressed)) fill = orvoLerpColor(fill, accent, 0.14);
    p.setPen(QPen(isEnabled() ? accent : orvoWithOpacity(accent, 0.38), 1.4));
    p.setBrush(fill);
    p.drawEllipse(box);
    QFont font(QString::fromLatin1(kOrvoDisplayFamily));
    font.setPixelSize(22);
    font.setItalic(true);
    p.setFont(font);
    p.setPen(isEnabled() ? toolsInk(this) : orvoWithOpacity(toolsInk(this), 0.38));
    p.drawText(box, Qt::AlignCenter, QStringLiteral("W"));
    paintFocusRing(p, box, OrvoCornerRadii::all(22));
  }
};

// Strip.

OrvoChatToolsTab::OrvoChatToolsTab(OrvoChatToolsActions actions, QWidget* parent)
    : QWidget(parent),
      handle_(new ChatToolsHandle(this)),
      openButton_(new DuvuruzizOpenButton(this)),
      toolsArea_(new QWidget(this)),
      toolsGrid_(new QWidget(toolsArea_)),
      animation_(new QVariantAnimation(this)) {
  // The fixed vertical policy ties the strip's height to sizeHint(), which is how a changing
  // fraction makes it grow and shrink in its parent's layout.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* grid = new QGridLayout(toolsGrid_);
  grid->setContentsMargins(0, kToolsTop, 0, kToolsBottom);
  grid->setHorizontalSpacing(kToolGap);
  grid->setVerticalSpacing(kToolGap);
  int place = 0;
  for (const ToolEntry& entry : kToolEntries) {
    auto* tool = new OrvoButton(OrvoButtonKind::outlined, QString::fromUtf8(entry.label), toolsGrid_);
    tool->setObjectName(QString::fromLatin1(entry.name));
    tool->setIconName(QString::fromLatin1(entry.icon));
    tool->setMinimumHeight(kToolHeight);
    tool->setTextElideMode(Qt::ElideRight);
    const int index = place;
    // The callback is looked up at the click, so a later setActions() takes effect without
    // reconnecting. It is copied into a local, which keeps it alive even if the actions are
    // replaced while the strip collapses or the tool runs.
    connect(tool, &QAbstractButton::clicked, this, [this, index] {
      std::function<void()> run;
      switch (index) {
        case 0: run = actions_.onDuvuruziz; break;
        case 1: run = actions_.onPrayerShare; break;
        case 2: run = actions_.onAirDrop; break;
        default: run = actions_.onAnimatedEmojis; break;
      }
      if (!run) return;
      // The strip is out of the way before the tool's page opens.
      setExpanded(false);
      run();
    });
    // Fills the grid row by row: place 2 goes to row 1, column 0.
    grid->addWidget(tool, place / 2, place % 2);
    tools_.append(tool);
    ++place;
  }
  animation_->setDuration(kSwitchMs);
  // Each step stores the fraction, asks the parent layout for the new height and places the parts
  // at once, without waiting for a resize.
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shownFraction_ = value.toDouble();
    updateGeometry();
    layoutParts();
  });
  toolsArea_->hide();
  // Comes last because it enables the tools made above and lays out the header.
  setActions(std::move(actions));
}

QWidget* OrvoChatToolsTab::duvuruzizButton() const { return openButton_; }

// Replaces all callbacks together. An empty one disables its tool and changes the tooltip to say
// the tool is still to come.
void OrvoChatToolsTab::setActions(OrvoChatToolsActions actions) {
  actions_ = std::move(actions);
  const std::function<void()>* runs[] = {&actions_.onDuvuruziz, &actions_.onPrayerShare, &actions_.onAirDrop,
                                         &actions_.onAnimatedEmojis};
  for (int i = 0; i < tools_.size(); ++i) {
    const bool enabled = bool(*runs[i]);
    const QString label = QString::fromUtf8(kToolEntries[i].label);
    tools_[i]->setEnabled(enabled);
    OrvoTooltip::install(tools_[i], enabled ? QStringLiteral("Open ") + label : label + QStringLiteral(" — coming next"));
  }
  openButton_->action = actions_.onDuvuruziz;
  rebuildHeader();
}

void OrvoChatToolsTab::rebuildHeader() {
  // With this callback present the round button takes the middle and the handle shrinks to an icon
  // at the right; without it the button is hidden and the handle spans the header.
  const bool withDuvuruziz = bool(actions_.onDuvuruziz);
  openButton_->setVisible(withDuvuruziz);
  handle_->setBand(!withDuvuruziz);
  layoutParts();
  update();
}

void OrvoChatToolsTab::setExpanded(bool expanded) {
  // Repeated requests for the current state stop here, so the signal reports real changes and a
  // running animation is not restarted.
  if (expanded == expanded_) return;
  expanded_ = expanded;
  animation_->stop();
  const double target = expanded ? 1.0 : 0.0;
  if (motionAt(this)) {
    // Starts from the fraction now on show, not from the far end. Collapsing when the opening has
    // reached 0.4 runs from 0.4 to 0, so a reversal does not jump.
    animation_->setStartValue(shownFraction_);
    animation_->setEndValue(target);
    animation_->start();
  } else {
    // Without motion no animation step arrives, so the same three actions are done here directly.
    shownFraction_ = target;
    updateGeometry();
    layoutParts();
  }
  handle_->refreshTooltip();
  handle_->update();
  // Sent as soon as the state flips, so with motion on the tools are still moving when listeners
  // hear of it.
  Q_EMIT expandedChanged(expanded_);
}

void OrvoChatToolsTab::longPressStarted() { dragOffset_ = 0; }

// The offset is the whole vertical distance from the press point, not the step since the last
// move; negative means upwards. Between the two thresholds nothing changes, which keeps small
// movements from flipping the state back and forth.
void OrvoChatToolsTab::longPressMoved(double offset) {
  dragOffset_ = offset;
  // Both tests on every move: one gesture may expand and then collapse again.
  if (dragOffset_ < -kDragThreshold && !expanded_) setExpanded(true);
  if (dragOffset_ > kDragThreshold && expanded_) setExpanded(false);
}

// Two rows with one gap between the margins: 6 + 2 * 56 + 8 + 6 = 132.
int OrvoChatToolsTab::toolsHeight() const { return kToolsTop + 2 * kToolHeight + kToolGap + kToolsBottom; }

QSize OrvoChatToolsTab::sizeHint() const {
  // Rounds the same product as layoutParts(), so the strip's height and the visible part of the
  // tools agree to the pixel. At fraction 0.5 it adds 66 to the header's height.
  return {320, kHeaderHeight + int(std::lround(toolsHeight() * shownFraction_))};
}

void OrvoChatToolsTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutParts();
}

bool OrvoChatToolsTab::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Polish) restyle();
  return QWidget::event(event);
}

// Tool buttons hold their colours in a style override, so they need a new one after a theme
// change; the parts painted here need just a repaint.
void OrvoChatToolsTab::restyle() {
  OrvoButtonStyle style;
  style.foregroundColor = orvoEnabledStates(toolsInk(this));
  style.iconColor = orvoEnabledStates(toolsAccent(this));
  style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{toolsBorder(this), 1.0}));
  style.minimumSize = QSizeF(64, kToolHeight);
  for (OrvoButton* tool : tools_) tool->setStyleOverride(style);
  update();
}

void OrvoChatToolsTab::layoutParts() {
  const int w = width();
  if (handle_->isBand()) {
    handle_->setGeometry(0, 0, w, kHeaderHeight);
  } else {
    handle_->setGeometry(w - 40, 2, 40, 40);
    openButton_->move((w - openButton_->width()) / 2, 0);
  }
  const int full = toolsHeight();
  // The area is a window of this height over a grid that keeps its full size. At fraction 0.25 it
  // is 33 high and the grid sits at y = 33 - 132 = -99, so its lowest 33 pixels show and the
  // buttons are never squeezed.
  const int shown = int(std::lround(full * shownFraction_));
  toolsArea_->setGeometry(0, kHeaderHeight, w, shown);
  // Hidden at zero height, which also keeps the folded tools out of keyboard focus.
  toolsArea_->setVisible(shown > 0);
  // Anchored at the bottom: the tools rise into view from below the header.
  toolsGrid_->setGeometry(0, shown - full, w, full);
}

// Handle.

ChatToolsHandle::ChatToolsHandle(OrvoChatToolsTab* strip)
    : OrvoControl(strip), strip_(strip), longPress_(new QTimer(this)) {
  orvoExposePaintedTexts(this);
  setObjectName(QStringLiteral("qnm-chat-tools-handle"));
  setCursor(Qt::PointingHandCursor);
  longPress_->setSingleShot(true);
  longPress_->setInterval(kLongPressMs);
  connect(longPress_, &QTimer::timeout, this, [this] {
    if (!tracking_) return;
    longPressed_ = true;
    // From here on the press is a drag, never a tap.
    cancelPress();
    strip_->longPressStarted();
  });
}

// The tooltip depends on the form, so it is refreshed after the flag is set.
void ChatToolsHandle::setBand(bool band) {
  band_ = band;
  refreshTooltip();
  update();
}

void ChatToolsHandle::refreshTooltip() {
  // The band says what it does in its own text; only the icon button has a tooltip.
  if (band_) {
    delete OrvoTooltip::of(this);
  } else {
    OrvoTooltip::install(this, tooltipText());
  }
}

// Names the action a tap would take, in both forms, unlike the tooltip, which names the tools
// while the strip is collapsed.
QString ChatToolsHandle::label() const {
  return strip_->isExpanded() ? QStringLiteral("Collapse chat tools") : QStringLiteral("Expand chat tools");
}

QString ChatToolsHandle::tooltipText() const {
  if (band_) return {};
  return strip_->isExpanded() ? QStringLiteral("Collapse chat tools") : QStringLiteral("Chat tools");
}

// The tap path: it toggles the state, whereas a drag asks for a definite one.
void ChatToolsHandle::activate() { strip_->setExpanded(!strip_->isExpanded()); }

void ChatToolsHandle::addAccessibleState(QAccessible::State& state) const {
  OrvoControl::addAccessibleState(state);
  state.expandable = true;
  state.expanded = strip_->isExpanded();
  state.collapsed = !strip_->isExpanded();
}

QSize ChatToolsHandle::sizeHint() const { return band_ ? QSize(240, OrvoChatToolsTab::kHeaderHeight) : QSize(40, 40); }

void ChatToolsHandle::mousePressEvent(QMouseEvent* event) {
  OrvoControl::mousePressEvent(event);
  // The base class decides whether the press counts; one it leaves unaccepted starts no long
  // press.
  if (!event->isAccepted()) return;
  // Global coordinates are used because the strip's changing height can move the handle during the
  // drag, which would distort a distance measured inside the widget.
  pressAt_ = event->globalPosition();
  tracking_ = true;
  longPressed_ = false;
  longPress_->start();
}

void ChatToolsHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!tracking_) {
    OrvoControl::mouseMoveEvent(event);
    return;
  }
  // Measured from the press point, so a pointer that went from y = 500 to y = 470 gives -30, an
  // upward drag.
  const QPointF delta = event->globalPosition() - pressAt_;
  event->accept();
  if (longPressed_) {
    strip_->longPressMoved(delta.y());
    return;
  }
  // Moving before the long press is neither a tap nor a long press.
  if (std::hypot(delta.x(), delta.y()) > kTapSlop) {
    // Ends the gesture for good: the timer cannot fire later, and further moves go to the base
    // class until the next press.
    longPress_->stop();
    tracking_ = false;
    cancelPress();
  }
}

void ChatToolsHandle::mouseReleaseEvent(QMouseEvent* event) {
  longPress_->stop();
  // Read before the flags are cleared. A long press ends here without reaching the base class, so
  // letting go after a drag does not toggle the strip again.
  const bool wasLongPress = longPressed_;
  tracking_ = false;
  longPressed_ = false;
  if (wasLongPress) {
    event->accept();
    return;
  }
  OrvoControl::mouseReleaseEvent(event);
}

void ChatToolsHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool expanded = strip_->isExpanded();
  const QColor muted = toolsMuted(this);
  const QColor ink = toolsInk(this);
  // The icon form paints itself completely and returns; the rest of the method is for the band.
  if (!band_) {
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (states() & (OrvoState::hovered | OrvoState::pressed)) {
      p.setPen(Qt::NoPen);
      p.setBrush(orvoWithOpacity(ink, 0.08));
      p.drawEllipse(box);
    }
    p.setPen(ink);
    orvoDrawIcon(p, box, expanded ? QStringLiteral("close_fullscreen") : QStringLiteral("apps"), 22);
    paintFocusRing(p, box, OrvoCornerRadii::all(box.height() / 2));
    return;
  }
  const QRectF box = rect();
  if (states() & (OrvoState::hovered | OrvoState::pressed)) {
    p.fillRect(box, orvoWithOpacity(ink, 0.05));
  }
  // The short grab bar, then the hint and the chevron.
  p.setPen(Qt::NoPen);
  p.setBrush(orvoWithOpacity(muted, 0.7));
  p.drawRoundedRect(QRectF(box.center().x() - 18, 5, 36, 4), 2, 2);
  const QString text = expanded ? QStringLiteral("Chat tools") : QStringLiteral("Hold & swipe up");
  QFont font = orvoFontFor(this, orvoThemed(*theme(), theme()->textTheme.labelMedium));
  p.setFont(font);
  const QFontMetricsF metrics(font);
  const double textWidth = metrics.horizontalAdvance(text);
  const double iconSize = 20;
  const double total = textWidth + 4 + iconSize;
  // Centres text, gap and icon as one group. In a 240-pixel band with 100-pixel text the total is
  // 124, so the text starts at 58 and the icon at 162.
  const double left = box.center().x() - total / 2;
  // Starts at 12 to clear the grab bar, which covers 5 to 9, and ends 2 pixels above the bottom
  // edge.
  const QRectF line(left, 12, total, box.height() - 14);
  p.setPen(muted);
  p.drawText(QRectF(line.left(), line.top(), textWidth, line.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
  orvoDrawIcon(p, QRectF(line.left() + textWidth + 4, line.top(), iconSize, line.height()),
               expanded ? QStringLiteral("expand_more") : QStringLiteral("expand_less"), iconSize);
  paintFocusRing(p, box.adjusted(1, 1, -1, -1), OrvoCornerRadii::all(8));
}
