// The hub's rooms section and the pages behind it: the trending hashtag rooms (made by the backend
// when a hashtag reaches 20 mentions), one trending room with joining and leaving, and the member's
// private rooms, which are drafts of this session only and never reach the backend.
#pragma once

#include <QtWidgets/QWidget>
#include <optional>

#include "app/community/pages/qnm_kit.h"

class OrvoButton;
class OrvoTextField;
class QVBoxLayout;

// "#" and the topic name, or the room's name when it has no topic.
QString qnmTrendingTitle(const OrvoPublicRoom& room);

// The section: the world directory, the trending rooms, the main chat room and the private rooms,
// each opened through the context's open operation (the hub redraws the counts afterwards).
QWidget* qnmRooms(const QnmContext& context);

class QnmTrendingRoomsPage : public QnmListPage {
  Q_OBJECT
 public:
  explicit QnmTrendingRoomsPage(QnmContext context, QWidget* parent = nullptr);

 protected:
  QList<QnmListCard*> makeRows() override;
  QWidget* makeEmpty() override;
};

class QnmTrendingRoomDetailPage : public QWidget {
  Q_OBJECT
 public:
  QnmTrendingRoomDetailPage(QnmContext context, OrvoPublicRoom room, QWidget* parent = nullptr);

  std::optional<QString> status() const { return status_; }
  OrvoButton* joinButton() const { return join_; }
  QCoro::Task<void> toggleJoin();
  void openConversation();

 private:
  void setStatus(std::optional<QString> status);
  void redraw();

  QnmContext context_;
  OrvoPublicRoom room_;
  std::optional<QString> status_;
  OrvoButton* join_;
  QnmStatus* statusLine_;
};

class QnmPrivateRoomsPage : public QnmListPage {
  Q_OBJECT
 public:
  explicit QnmPrivateRoomsPage(QnmContext context, QWidget* parent = nullptr);

  OrvoTextField* nameField() const { return name_; }
  std::optional<QString> status() const { return status_; }
  QCoro::Task<void> createLocalRoom();

 protected:
  QList<QnmListCard*> makeRows() override;
  QWidget* makeEmpty() override;

 private:
  void setStatus(std::optional<QString> status);

  OrvoTextField* name_;
  QnmStatus* statusLine_;
  std::optional<QString> status_;
};
