// The community hub and its navigator. The home shell makes one OrvoSocialNavigator per connected
// account (the session and the adapter's operation record) and opens OrvoLiteQuenmar with a
// starting section; destination pages and the inbox's conversations go through the navigator, so
// everything shares one session.
//
// The pages of rooms, contacts, prayer and mail are built by the qnm*Page functions of
// qnm_pages.h, so the hub and the navigator reach them through one seam.
#pragma once

#include <QtWidgets/QWidget>
#include <memory>

#include "app/community/pages/qnm_kit.h"
#include "app/ports/orvo_route_ids.h"

class OrvoSocialCollaborationScope;
class QnmConnectionDot;

class OrvoSocialNavigator : public OrvoSocialNavigatorPort {
 public:
  OrvoSocialNavigator(std::shared_ptr<QnmSession> session, std::shared_ptr<OrvoSocialAdapter> adapter,
                      QnmFriendCalendar friendCalendar = {});

  const std::shared_ptr<QnmSession>& session() const { return session_; }
  const std::shared_ptr<OrvoSocialAdapter>& adapter() const { return adapter_; }
  const QnmFriendCalendar& friendCalendar() const { return friendCalendar_; }
  // A destination's page under its own gate; `context` is where its pages are pushed.
  QWidget* page(QWidget* context, OrvoSocialDestination destination);
  // Verifies a private two-member conversation of the signed-in member before its thread opens.
  QCoro::Task<void> openConversation(QWidget* context, QString conversationId) override;

 private:
  std::shared_ptr<QnmSession> session_;
  std::shared_ptr<OrvoSocialAdapter> adapter_;
  QnmFriendCalendar friendCalendar_;
};

// The hub: the gate around the header and the current section.
class OrvoLiteSocialHub : public QWidget {
  Q_OBJECT
 public:
  OrvoLiteSocialHub(OrvoSocialSection section, OrvoSocialNavigator* navigator, QWidget* parent = nullptr);

  QnmRemoteGate* gate() const { return gate_; }
  OrvoSocialSection section() const { return section_; }
  void setSection(OrvoSocialSection section);
  // The current section's body (null before the first load).
  QWidget* sectionBody() const { return body_; }
  bool connected() const;
  void back();
  // Pushes a page, then redraws the current section.
  QCoro::Task<void> open(std::function<QWidget*()> build);

  static QString sectionTitle(OrvoSocialSection section);

 private:
  QWidget* buildPage();
  void rebuild();
  void refreshBody();
  QnmContext context();

  std::shared_ptr<QnmSession> session_;
  std::shared_ptr<OrvoSocialAdapter> adapter_;
  QnmFriendCalendar friendCalendar_;
  OrvoSocialSection section_;
  OrvoSocialCollaborationScope* scope_;
  QnmRemoteGate* gate_;
  QWidget* header_ = nullptr;
  QWidget* holder_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<QnmConnectionDot> dot_;
};

// The entry screen for "os/quenmar" and the section routes: the hub alone.
QWidget* orvoLiteQuenmar(OrvoSocialSection section, OrvoSocialNavigator* navigator);

// The home section's cards and the more section's, built from the session.
QWidget* qnmHome(QnmContext context, std::function<void(OrvoSocialSection)> select);
QWidget* qnmMore(QnmContext context, std::function<void(OrvoSocialSection)> select);
