// Stands between the community hub and its two backends: the document-store client and the
// social collaboration service (conversation and prayer sends go through its cloud function; room
// posts are written to the store directly). It turns documents into the hub's records, reads
// member names once each through a small cache, and is bound to the account signed in when it
// was made: once another account (or none) is seen, or after close(), every operation fails with
// "Quenmar account changed. Reopen the community." for good; a new adapter is needed.
//
// The hub reaches it only through the operation record OrvoSocialAdapter; the profile program and
// the rewards portal use loadPersonalStats and savePersonalProfile through the shell's port.
// Failures of the two services, and documents holding a value of the wrong type, reach the
// caller unchanged; a refusal is a failure, never a result with ok false.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"
#include "app/community/orvo_chat_bubble_layout.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/ports/orvo_home_ports.h"
#include "app/ports/orvo_social_records.h"

class OrvoOnlineService;
class QWidget;

// A conversation read for display with its grouping, as records.
struct OrvoSocialBubbleSnapshot {
  QList<OrvoSocialMessage> messages;                // in display order
  QHash<QString, OrvoSocialMessage> messagesById;  // every loaded message
  OrvoChatBubbleLayout bubbleGroups;
};

// The hub's operations. Each runs under the adapter's account guard, checked before it starts
// and again when it ends. Message lists are oldest first.
struct OrvoSocialAdapter : OrvoCommunityAdapterPort {
  std::function<QCoro::Task<std::optional<bool>>(QWidget* context, OrvoConversationSummary summary)> openAirdrop;
  // Another member's profile must exist.
  std::function<QCoro::Task<OrvoSocialProfile>(QString uid)> loadProfile;
  QPointer<OrvoSocialCollaboration> collaboration;
  std::function<QCoro::Task<OrvoSocialInitialData>()> loadInitialData;
  std::function<QCoro::Task<QList<OrvoSocialMessage>>(QString roomId)> roomMessages;
  std::function<QCoro::Task<QList<OrvoSocialMessage>>(QString chatId)> conversationMessages;
  // A verified private two-member chat.
  std::function<QCoro::Task<OrvoConversationSummary>(QString chatId)> loadConversation;
  std::function<QCoro::Task<OrvoSocialBubbleSnapshot>(QString chatId)> conversationBubbles;
  std::function<QCoro::Task<void>(QString chatId, QString sourceId, QString destinationId)> mergeBubbles;
  std::function<QCoro::Task<OrvoConversationSummary>(QString username)> beginConversation;
  std::function<QCoro::Task<OrvoConversationSummary>(QString uid)> beginConversationByUid;
  std::function<QCoro::Task<OrvoContact>(QString username)> addZezed;
  std::function<QCoro::Task<OrvoContact>(QString uid)> addZezedByUid;
  std::function<QCoro::Task<OrvoSocialActionResult>(QString roomId, bool join)> setMembership;
  QString backendLabel;
  std::function<QCoro::Task<OrvoSocialActionResult>(OrvoConversationDraft draft)> sendConversationMessage;
  std::function<QCoro::Task<OrvoSocialActionResult>(OrvoRoomDraft draft)> postRoomMessage;
  std::function<QCoro::Task<OrvoSocialActionResult>(OrvoPrayerDraft draft)> sharePrayer;
  // Stores the about text, name and handle (the location is not stored).
  std::function<QCoro::Task<OrvoSocialActionResult>(OrvoSocialProfile profile)> saveProfile;
};

class OrvoOnlineAdapter : public OrvoOnlineAdapterPort {
 public:
  using AirdropOpener = OrvoInventoryGiftOpener;
  using UidGetter = std::function<std::optional<QString>()>;

  // Bound to uidGetter's answer now; nobody signed in gives an adapter that refuses everything.
  OrvoOnlineAdapter(std::shared_ptr<OrvoOnlineService> service, std::shared_ptr<OrvoSocialCollaboration> collaboration,
                    AirdropOpener airdropOpener, UidGetter uidGetter);
  // Closes.
  ~OrvoOnlineAdapter() override;
  OrvoOnlineAdapter(const OrvoOnlineAdapter&) = delete;
  OrvoOnlineAdapter& operator=(const OrvoOnlineAdapter&) = delete;

  // A new operation record acting on this adapter; records outliving it refuse every operation.
  std::shared_ptr<OrvoSocialAdapter> socialAdapter() const;
  std::shared_ptr<OrvoCommunityAdapterPort> adapter() const override { return socialAdapter(); }

  QCoro::Task<OrvoJson> loadPersonalStats() override;
  QCoro::Task<void> savePersonalProfile(QString displayName, QString templeName, QString handle,
                                        QString aboutMe) override;
  // Only the first call counts: drops the member cache, closes the collaboration and the online
  // service.
  void close() override;
  bool isClosed() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
