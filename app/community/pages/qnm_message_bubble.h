// One message of a conversation or room, or one merged bubble of several: a rounded frame at most
// 310 wide on the member's side, holding the text (each part's, headed by its author when the parts
// come from several), a flame for a prayer, or an animated emoji; and a footer with the author.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/ports/orvo_social_records.h"

class OrvoAnimatedEmoji;
class OrvoButton;
class OrvoText;
class QnmBubbleFrame;
class QVBoxLayout;

struct QnmMessageBubbleInputs {
  OrvoSocialMessage message;
  // The messages of a merged bubble in bubble order, or none.
  std::optional<QList<OrvoSocialMessage>> parts;
  std::function<void()> openAuthor;  // none: the footer is plain text
  bool opening = false;               // the author's conversation is being opened
  bool compact = true;                // false: the row takes the full width
  bool highlighted = false;           // a dragged bubble hovers over this one
};

class QnmMessageBubble : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 310;
  static constexpr double kTextSize = 15;
  static constexpr double kSmallSize = 10;

  explicit QnmMessageBubble(QnmMessageBubbleInputs inputs, QWidget* parent = nullptr);

  // The page's new inputs; the animated-emoji frames are decoded again only when the text differs.
  void setInputs(QnmMessageBubbleInputs inputs);
  const QnmMessageBubbleInputs& inputs() const { return inputs_; }

  const std::optional<QStringList>& frames() const { return frames_; }
  // No animated emoji, two or more parts, and more than one distinct sender among them.
  bool isMultiAuthor() const;
  // The drawn frame, its fill and border colour now.
  QWidget* bubbleFrame() const;
  QColor fillColor() const;
  QColor borderColor() const;
  OrvoAnimatedEmoji* animatedEmoji() const { return emoji_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void rebuild();
  void clearContent();
  void placeFrame();

  QnmMessageBubbleInputs inputs_;
  std::optional<QStringList> frames_;
  QnmBubbleFrame* frame_;
  QVBoxLayout* content_;
  OrvoAnimatedEmoji* emoji_ = nullptr;
};
