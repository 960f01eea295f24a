// The community's plain records: what the hub shows and what its pages send. They are values made
// by the community adapter from the document store's documents (or, flagged local, by a page for
// the running session only); the home shell passes some of them between the hub and other pages.
#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <optional>
#include <utility>

// A Zaviv Uvor entry.
struct OrvoContact {
  QString id;      // the member's uid; a session id for a contact kept only in the session
  QString name;
  QString handle;
  QString note;    // what was typed for a session contact
  bool isOnline = false;
  bool isLocal = false;  // kept only in the session
  bool operator==(const OrvoContact&) const = default;
};

struct OrvoPublicRoom {
  QString id;
  QString name;
  QString description;
  QString icon;  // an icon-font name
  QString topicName;
  qint64 participantCount = 0;
  bool isTrending = false;
  bool isPrivate = false;  // a private room prepared in the session
  bool isLocal = false;    // prepared in the session, not synchronised
  bool operator==(const OrvoPublicRoom&) const = default;
};

// A message as shown.
struct OrvoSocialMessage {
  QString id;
  QString text;
  QString senderName;  // "You" for the member's own
  QString detail;      // shown after the sender's name
  std::optional<QString> senderId;
  bool isMine = false;
  bool isPrayer = false;
  bool isMergeable = false;
  bool operator==(const OrvoSocialMessage&) const = default;
};

// A conversation row.
struct OrvoConversationSummary {
  QString id;
  QString title;  // the other participants' names, joined by ", "
  QString lastMessage;
  std::optional<QString> peerUid;  // the other member of a private two-member chat
  bool operator==(const OrvoConversationSummary&) const = default;
};

// The member's profile as the hub shows it.
struct OrvoSocialProfile {
  QString name = QStringLiteral("Quenmar Member");
  QString handle;
  QString aboutMe;
  QString location;
  std::optional<qint64> ringCount;
  std::optional<qint64> altarLevel;
  std::optional<qint64> points;
  std::optional<qint64> rewardLevel;

  // The four texts replaced, the numbers kept.
  OrvoSocialProfile copyWith(QString aboutMe, QString name, QString handle, QString location) const {
    OrvoSocialProfile copy = *this;
    copy.aboutMe = std::move(aboutMe);
    copy.name = std::move(name);
    copy.handle = std::move(handle);
    copy.location = std::move(location);
    return copy;
  }
  bool operator==(const OrvoSocialProfile&) const = default;
};

// The hub's first data.
struct OrvoSocialInitialData {
  OrvoSocialProfile profile;
  QList<OrvoConversationSummary> conversations;  // newest first
  QList<OrvoPublicRoom> rooms;
  QList<OrvoContact> contacts;                   // in Zaviv Uvor order
  QSet<QString> joinedRoomIds;
};

// Always ok: a refusal is a failure instead.
struct OrvoSocialActionResult {
  bool ok = true;
  QString message;  // the sentence to show
};

struct OrvoRoomDraft {
  QString roomId;
  QString text;
};

struct OrvoConversationDraft {
  QString conversationId;
  QString text;
  bool isPrayer = false;
};

struct OrvoPrayerDraft {
  QString text;       // trimmed
  QString recipient;  // "Private" or the uid of the receiving Zezed
};

// A draft of the hub's mail center, kept only in the session.
struct OrvoMailDraft {
  QString id;  // a local one is "mail-local-" and a number
  QString recipient;
  QString subject;
  QString body;
};
