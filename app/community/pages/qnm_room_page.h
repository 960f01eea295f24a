// The message page of one room (the world room, a trending room or a private draft): the room's
// newest confirmed messages under its welcome card, fetched every 5 seconds while the page is on top
// and idle, plain-text posts shown only once a refresh brings them back, and an author's line that
// opens a private conversation with that author. A private or local room lives only in the session:
// its page never calls the backend.
#pragma once

#include <QtWidgets/QWidget>
#include <optional>

#include "app/community/pages/qnm_kit.h"

class OrvoClockTimer;
class OrvoScrollView;
class QnmComposer;
class QnmMessageBubble;
class QVBoxLayout;

// The room's icon in a round badge, its name and its description.
QWidget* qnmRoomWelcome(const OrvoPublicRoom& room);

class QnmRoomPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kPollMicros = 5'000'000;

  QnmRoomPage(QnmContext context, OrvoPublicRoom room, QWidget* parent = nullptr);
  ~QnmRoomPage() override;

  const OrvoPublicRoom& room() const { return room_; }
  bool isPosting() const { return posting_; }
  bool isRefreshing() const { return refreshing_; }
  std::optional<QString> status() const { return status_; }
  std::optional<QString> openingAuthor() const { return openingAuthor_; }
  QnmComposer* composer() const { return composer_; }
  QStringList shownIds() const;
  QnmMessageBubble* bubble(const QString& messageId) const;
  // True for a room kept only in the session: nothing of it goes to the backend.
  bool isSessionOnly() const { return room_.isLocal || room_.isPrivate; }

  QCoro::Task<void> refresh();
  QCoro::Task<void> send();
  QCoro::Task<void> openAuthor(OrvoSocialMessage message);

 private:
  void poll();
  void redraw();
  void applyComposer();
  void setStatus(std::optional<QString> status);

  QnmContext context_;
  OrvoPublicRoom room_;
  std::optional<QString> status_;
  std::optional<QString> openingAuthor_;
  bool posting_ = false, refreshing_ = false;
  OrvoClockTimer* poll_;
  QVBoxLayout* rows_;
  QWidget* empty_;
  QList<QnmMessageBubble*> shown_;
  QnmComposer* composer_;
};
