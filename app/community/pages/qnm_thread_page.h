// One conversation: its confirmed messages with their shared merged bubbles, fetched every 5
// seconds while the page is on top and idle; text, prayer and animated-emoji sends (shown only once
// a refresh brings them back); merging bubbles by dragging one onto another; the conversation's
// tools, adding the peer to the Zaviv Uvor and the friend's profile.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <optional>

#include "app/common/orvo_completion.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/pages/orvo_animated_emoji_picker.h"
#include "app/community/pages/qnm_kit.h"

class OrvoButton;
class OrvoClockTimer;
class OrvoScrollView;
class QnmComposer;
class QnmMessageRow;
class QVBoxLayout;

class QnmThreadPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kPollMicros = 5'000'000;

  QnmThreadPage(QnmContext context, OrvoConversationSummary conversation, bool prayerMode, QWidget* parent = nullptr);
  ~QnmThreadPage() override;

  const OrvoConversationSummary& conversation() const { return conversation_; }
  bool isPrayerMode() const { return prayerMode_; }
  bool isBusy() const { return busy_; }
  bool isDragging() const { return dragging_; }
  bool isRefreshing() const { return refreshing_; }
  std::optional<QString> status() const { return status_; }
  QnmComposer* composer() const { return composer_; }
  OrvoButton* zezedButton() const { return zezed_; }
  // The ids of the rows shown, in order.
  QStringList shownIds() const;
  QnmMessageRow* row(const QString& messageId) const;

  QCoro::Task<void> refresh();
  QCoro::Task<void> send();
  QCoro::Task<OrvoEmojiSendResult> sendAnimatedEmoji(QString wireText);
  QCoro::Task<void> mergeBubbles(QString destinationId, QString sourceId);
  QCoro::Task<void> addZezed();
  QCoro::Task<void> choosePrayer();
  QCoro::Task<void> chooseAnimatedEmoji();
  QCoro::Task<void> chooseDuvuruziz();
  QCoro::Task<void> chooseAirdrop();
  void togglePrayer();
  void openPeerProfile();

  // The drag of a row (driven by the rows' pointer events).
  void beginDrag(QnmMessageRow* row);
  void moveDrag(const QPoint& globalPos);
  void endDrag(const QPoint& globalPos);

 private:
  void poll();
  void redraw();
  void applyComposer();
  void setStatus(std::optional<QString> status);
  void setBusy(bool busy);
  bool peerListed() const;
  QnmMessageRow* rowAt(const QPoint& globalPos) const;
  void storeDraft(const QString& text);

  QnmContext context_;
  OrvoConversationSummary conversation_;
  bool prayerMode_;
  std::optional<QString> status_;
  bool busy_ = false, adding_ = false, refreshing_ = false, dragging_ = false;
  std::optional<OrvoCompletion<void>> inFlight_;
  std::optional<OrvoSocialBubbleSnapshot> snapshot_;
  OrvoClockTimer* poll_;
  OrvoButton* zezed_ = nullptr;
  OrvoScrollView* scroll_;
  QWidget* list_;
  QVBoxLayout* rows_;
  QWidget* empty_;
  QList<QnmMessageRow*> shown_;
  QnmComposer* composer_;
  QPointer<QnmMessageRow> dragSource_, hover_;
  QWidget* dragImage_ = nullptr;
};

// One shown message: its bubble, draggable and a drop target when mergeable and not busy.
class QnmMessageRow : public QWidget {
  Q_OBJECT
 public:
  QnmMessageRow(QnmThreadPage* page, OrvoSocialMessage message, std::optional<QList<OrvoSocialMessage>> parts,
                bool interactive, QWidget* parent = nullptr);
  const QString& messageId() const { return message_.id; }
  bool isInteractive() const { return interactive_; }
  void setHighlighted(bool highlighted);
  QWidget* bubble() const { return bubble_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QnmThreadPage* page_;
  OrvoSocialMessage message_;
  std::optional<QList<OrvoSocialMessage>> parts_;
  bool interactive_;
  QWidget* bubble_;
};
