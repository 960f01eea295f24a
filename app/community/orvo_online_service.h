// The community's only client of the backend's document store (REST, version 1): member profiles,
// the user-name index, the Zaviv Uvor, public rooms and their membership, private two-member
// chats, the messages of rooms and chats, and the shared bubble groups of a chat. Every operation
// runs as the account `uidGetter` names when it starts and fails when that account is no longer
// the signed-in one after any wait. Results are decoded documents: plain JSON objects with `_id`
// and, when the store sent one, `_updateTime`. Failures are OrvoOnlineFailure with one sentence;
// anything else that goes wrong becomes "Quenmar could not complete this request.".
//
// The store never sees a client clock: every stored time is the store's request time, every write
// that depends on a read carries a precondition and all writes of one operation go in one commit.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "app/community/orvo_chat_bubble_layout.h"

class OrvoClock;

class OrvoOnlineFailure : public OrvoError {
 public:
  explicit OrvoOnlineFailure(QString message);
  QString typeName() const override;
};

// HTTP 401 or 403.
class OrvoOnlineAccessFailure : public OrvoOnlineFailure {
 public:
  OrvoOnlineAccessFailure();
  QString typeName() const override;
};

// A conversation read for display with its grouping.
struct OrvoOnlineBubbleSnapshot {
  QList<OrvoJson> messages;             // in display order
  QHash<QString, OrvoJson> messagesById;  // every loaded message of the read
  OrvoChatBubbleLayout bubbleGroups;
};

inline constexpr qint64 kOrvoOnlineWaitMicros = 15000000;  // token and reply, each

struct OrvoOnlineOptions {
  // "<base>/v1/projects/<id>/databases/(default)/documents"; empty: the build's document store.
  QUrl documentsRoot;
  OrvoNetworkOptions network;      // used when no client is given
  OrvoNetwork* client = nullptr;   // used and never closed; null: the service makes its own
  OrvoClock* clock = nullptr;      // time limits and the bubble cache's age; null: the system clock
};

class OrvoOnlineService {
 public:
  using TokenGetter = std::function<QCoro::Task<QString>()>;
  using UidGetter = std::function<std::optional<QString>()>;

  OrvoOnlineService(TokenGetter tokenGetter, UidGetter uidGetter, OrvoOnlineOptions options = {});
  ~OrvoOnlineService();
  OrvoOnlineService(const OrvoOnlineService&) = delete;
  OrvoOnlineService& operator=(const OrvoOnlineService&) = delete;

  // The documents root of a base address and project id.
  static QUrl documentsRootFor(const QUrl& base, const QString& projectId);
  static bool validId(const QString& id) { return OrvoChatBubbleLayout::validId(id); }
  // A plain text message that may become part of a merged bubble: non-blank text not starting
  // with "EMOJI:", a text senderId, a timestamp, no image or haptic pattern, not a prayer or gift.
  static bool isOriginalText(const OrvoJson& message);

  // The signed-in member's own document when `uid` is absent (empty when never saved); another
  // member's must exist.
  QCoro::Task<OrvoJson> profile(std::optional<QString> uid = std::nullopt);
  // Empty for a missing document.
  QCoro::Task<OrvoJson> profileIfPresent(QString uid);
  QCoro::Task<void> saveProfile(QString aboutMe, QString displayName, QString handle,
                                std::optional<QString> templeName = std::nullopt);
  QCoro::Task<OrvoJson> addZezed(QString username);
  QCoro::Task<OrvoJson> addZezedByUid(QString uid);
  QCoro::Task<QList<OrvoJson>> activeRooms();
  QCoro::Task<void> setMembership(QString roomId, bool join);
  QCoro::Task<QList<OrvoJson>> recentChats();
  QCoro::Task<OrvoJson> beginConversation(QString username);
  QCoro::Task<OrvoJson> beginConversationByUid(QString uid);
  QCoro::Task<OrvoJson> conversation(QString chatId);
  // The newest 50 of "rooms/<id>" or "chats/<id>", oldest first.
  QCoro::Task<QList<OrvoJson>> messages(QString parent);
  QCoro::Task<void> postMessage(QString parent, QString text);
  QCoro::Task<OrvoOnlineBubbleSnapshot> conversationBubbles(QString chatId);
  // Merges the source's bubble into the destination's; without both ids clears the grouping.
  QCoro::Task<void> changeBubbles(QString chatId, std::optional<QString> source, std::optional<QString> destination);
  // Idempotent; later operations fail with "Online service is closed.".
  void close();
  bool isClosed() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};
