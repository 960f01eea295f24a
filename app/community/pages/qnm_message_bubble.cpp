/*
 * Draws a chat bubble as a painted frame whose content is built anew whenever the inputs or the
 * theme change. The constructor and setInputs decode the text into emoji frames, put the frame on
 * its side of the row and then rebuild; decoding comes first because rebuild chooses between emoji
 * and text by its result. Of the content, the emoji widget alone outlives a rebuild, for as long
 * as the text still decodes to frames. Colours are read from the theme scope at each rebuild and
 * handed to the frame and the labels.
 */
#include "app/community/pages/qnm_message_bubble.h"

#include <QtCore/QSet>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <cmath>

#include "app/community/pages/orvo_animated_emoji.h"
#include "app/community/pages/orvo_emoji_wire.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"

namespace {

constexpr double kBubbleRadius = 18;

OrvoTextStyle bubbleTextStyle(double size, const QColor& color, std::optional<int> weight = {},
                              std::optional<double> letterSpacing = {}) {
  OrvoTextStyle style;
  style.size = size;
  style.color = color;
  style.weight = weight;
  style.letterSpacing = letterSpacing;
  return style;
}

// The label is returned without a parent and gets one when the layout holding it is installed on a
// widget. Long words may break, so an unspaced string wraps within the frame's maximum width.
OrvoText* bubbleText(const QString& text, const OrvoTextStyle& style, const QString& name) {
  auto* label = new OrvoText(text);
  label->setObjectName(name);
  label->setStyleOverride(style);
  label->setWordWrap(true);
  label->setBreaksLongWords(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

}  // namespace

// The painted frame: fill, border and corners of 18.
class QnmBubbleFrame : public QWidget {
 public:
  explicit QnmBubbleFrame(QWidget* parent) : QWidget(parent) {}
  // Plain fields that rebuild fills in; changing them asks for no repaint, so update() has to
  // follow.
  QColor fill, border;
  double borderWidth = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    orvoPaintShape(painter, rect(), OrvoShape{OrvoCornerRadii::all(kBubbleRadius), OrvoBorderSide{border, borderWidth}},
                   fill);
  }
};

QnmMessageBubble::QnmMessageBubble(QnmMessageBubbleInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), frame_(new QnmBubbleFrame(this)) {
  frame_->setObjectName(QStringLiteral("qnm-bubble-frame"));
  frame_->setMaximumWidth(kMaxWidth);
  content_ = new QVBoxLayout(frame_);
  // Side margins of 13 leave the text at most 310 - 26 = 284 of the frame's width.
  content_->setContentsMargins(13, 10, 13, 9);
  content_->setSpacing(0);
  content_->setSizeConstraint(QLayout::SetDefaultConstraint);
  // placeFrame casts layout() to this type, so the row must be a QHBoxLayout and must exist before
  // the first call.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  frames_ = OrvoEmojiWire::decode(inputs_.message.text);
  placeFrame();
  rebuild();
}

void QnmMessageBubble::setInputs(QnmMessageBubbleInputs inputs) {
  // The comparison has to come before the move, which overwrites the old text.
  const bool textChanged = inputs.message.text != inputs_.message.text;
  inputs_ = std::move(inputs);
  if (textChanged) frames_ = OrvoEmojiWire::decode(inputs_.message.text);
  placeFrame();
  rebuild();
}

// Collects the sender ids in a set. A part without an id counts as the empty id: ids a and a give
// one sender, a and none give two, and two parts both without an id give one.
bool QnmMessageBubble::isMultiAuthor() const {
  if (frames_ || !inputs_.parts || inputs_.parts->size() < 2) return false;
  QSet<QString> senders;
  for (const OrvoSocialMessage& part : *inputs_.parts) senders.insert(part.senderId.value_or(QString()));
  return senders.size() > 1;
}

QWidget* QnmMessageBubble::bubbleFrame() const { return frame_; }

QColor QnmMessageBubble::fillColor() const {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  return inputs_.message.isMine ? orvoCommunityPanel(this, theme->colorScheme.surfaceVariant)
                                : orvoCommunitySurface(this, theme->colorScheme.surface);
}

// The first match wins: a highlighted bubble takes the action colour even when it is a prayer, and
// a prayer shown as animated emoji takes the ordinary border.
QColor QnmMessageBubble::borderColor() const {
  const OrvoTheme theme = OrvoThemeScope::of(this);
  if (inputs_.highlighted) return orvoCommunityAction(this, theme->colorScheme.primary);
  if (inputs_.message.isPrayer && !frames_) return orvoCommunityAccent(this, theme->colorScheme.primary);
  return orvoCommunityBorder(this, theme->colorScheme.outlineVariant);
}

// Empties the row and fills it again, because side and stretch depend on the inputs. Deleting a
// taken item frees only the layout's wrapper; frame_ stays a child of the bubble and is added
// again.
void QnmMessageBubble::placeFrame() {
  auto* row = static_cast<QHBoxLayout*>(layout());
  while (row->count() > 0) delete row->takeAt(0);
  const bool mine = inputs_.message.isMine;
  // In a full-width row the stretch takes the spare width: before the frame for the member's own
  // message, after it for another's. A compact bubble has no stretch and, under the Maximum policy
  // below, grows no wider than its size hint.
  if (mine && !inputs_.compact) row->addStretch(1);
  row->addWidget(frame_, 0, mine ? Qt::AlignRight : Qt::AlignLeft);
  if (!mine && !inputs_.compact) row->addStretch(1);
  setSizePolicy(inputs_.compact ? QSizePolicy::Maximum : QSizePolicy::Expanding, QSizePolicy::Maximum);
}

// Only widgets and spacers may sit directly in content_. A bare nested layout would be deleted
// here while its labels stayed behind as children of the frame, so rebuild wraps its layouts in
// holder widgets.
void QnmMessageBubble::clearContent() {
  while (QLayoutItem* item = content_->takeAt(0)) {
    // The emoji widget loses its layout item but is kept for rebuild to reuse or retire.
    if (QWidget* w = item->widget(); w && w != emoji_) {
      // Retired at once for lookups; deleted later, since a press may be running inside it.
      w->setObjectName(QString());
      for (QObject* child : w->findChildren<QObject*>()) child->setObjectName(QString());
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

// Decoded frames win over parts and over the prayer mark, so neither of those is drawn for an
// emoji message. The footer follows in both cases.
void QnmMessageBubble::rebuild() {
  clearContent();
  const OrvoTheme theme = OrvoThemeScope::of(this);
  const QColor ink = orvoCommunityInk(this, theme->colorScheme.onSurface);
  const QColor muted = orvoCommunityMuted(this, theme->colorScheme.onSurfaceVariant);
  const QColor accent = orvoCommunityAccent(this, theme->colorScheme.primary);
  const OrvoSocialMessage& message = inputs_.message;
  // Set before the content, because the emoji settings below take the frame's fill.
  frame_->fill = fillColor();
  frame_->border = borderColor();
  frame_->borderWidth = inputs_.highlighted ? 2 : 1;

  if (frames_) {
    OrvoAnimatedEmojiSettings settings{*frames_, 58, 350, 120, QStringLiteral("Animated emoji"), false, frame_->fill};
    if (emoji_) {
      emoji_->setSettings(settings);
    } else {
      emoji_ = new OrvoAnimatedEmoji(settings, frame_);
    }
    // Named again each time, since a kept widget may now show a different message.
    emoji_->setObjectName(QStringLiteral("qnm-animated-emoji-") + message.id);
    content_->addWidget(emoji_, 0, Qt::AlignLeft);
  } else {
    // Text has taken the emoji's place. Clearing the pointer makes a later emoji message build a
    // new widget instead of reusing one that awaits deletion.
    if (emoji_) {
      emoji_->setObjectName(QString());
      emoji_->hide();
      emoji_->deleteLater();
      emoji_ = nullptr;
    }
    const bool prayer = message.isPrayer;
    const QColor textColor = prayer ? accent : ink;
    const std::optional<int> weight = prayer ? std::optional<int>(700) : std::nullopt;
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // With a single part the text comes from the message itself and the part is not read.
    if (!inputs_.parts || inputs_.parts->size() < 2) {
      column->addWidget(bubbleText(message.text, bubbleTextStyle(kTextSize, textColor, weight),
                                   QStringLiteral("qnm-bubble-text")));
    } else {
      const bool headed = isMultiAuthor();
      // One line of 15-point text at line height 1.4 between parts, in the user's text scale.
      const int gap = int(std::lround(kTextSize * 1.4 * OrvoMediaScope::textScaleOf(this)));
      bool first = true;
      for (const OrvoSocialMessage& part : *inputs_.parts) {
        // 15 * 1.4 makes a gap of 21 at text scale 1, and 27.3, rounded to 27, at scale 1.3. The
        // first part has no gap above it.
        if (!first) column->addSpacing(gap);
        first = false;
        if (headed) {
          column->addWidget(bubbleText(part.senderName, bubbleTextStyle(kSmallSize, muted),
                                       QStringLiteral("qnm-bubble-part-sender")));
        }
        column->addWidget(bubbleText(part.text, bubbleTextStyle(kTextSize, textColor, weight, 0.025),
                                     QStringLiteral("qnm-bubble-text")));
      }
    }
    if (prayer) {
      auto* marked = new QHBoxLayout;
      marked->setContentsMargins(0, 0, 0, 0);
      marked->setSpacing(7);
      auto* flame = new OrvoIcon(QStringLiteral("local_fire_department"), 18);
      flame->setObjectName(QStringLiteral("qnm-bubble-prayer-mark"));
      flame->setColor(accent);
      marked->addWidget(flame, 0, Qt::AlignTop);
      marked->addLayout(column, 1);
      auto* holder = new QWidget;
      holder->setLayout(marked);
      content_->addWidget(holder);
    } else {
      auto* holder = new QWidget;
      holder->setLayout(column);
      content_->addWidget(holder);
    }
  }

  content_->addSpacing(5);
  const QString footer = message.senderName + QStringLiteral(" · ") + message.detail;
  // Without openAuthor the footer is a plain label and the opening flag has no effect. With it,
  // sender "Guest" and detail "10:42" give a button "Guest · 10:42", which reads "Opening Guest…"
  // and is disabled while opening.
  if (inputs_.openAuthor) {
    auto* author = new OrvoButton(
        OrvoButtonKind::text,
        inputs_.opening ? QStringLiteral("Opening ") + message.senderName + QStringLiteral("…") : footer);
    author->setObjectName(QStringLiteral("qnm-room-author-") + message.id);
    author->setEnabled(!inputs_.opening);
    author->setTextElideMode(Qt::ElideRight);
    OrvoButtonStyle small;
    small.textStyle = bubbleTextStyle(kSmallSize, muted);
    small.foregroundColor = orvoEnabledStates(muted);
    small.padding = OrvoInsets::symmetric(4, 2);
    small.minimumSize = QSizeF(0, 24);
    author->setStyleOverride(small);
    // The lambda holds its own copy, so a running press keeps its function even if the call leads
    // to setInputs replacing inputs_.
    const std::function<void()> open = inputs_.openAuthor;
    connect(author, &QAbstractButton::clicked, this, [open] { open(); });
    content_->addWidget(author, 0, Qt::AlignLeft);
  } else {
    content_->addWidget(bubbleText(footer, bubbleTextStyle(kSmallSize, muted), QStringLiteral("qnm-bubble-footer")));
  }
  frame_->update();
}

// The labels carry the colours they were built with, so a theme change needs a whole rebuild.
bool QnmMessageBubble::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType()) rebuild();
  return QWidget::event(event);
}
