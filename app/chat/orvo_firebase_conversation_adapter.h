// The persona chat pane's client of the cloud-kept conversation history: it lists a channel's
// saved messages, appends the user's and the persona's messages and resets the channel to a new
// conversation whose id it makes. For the pane it belongs to it remembers which conversation each
// channel is in, and names that conversation in the session id it gives the chat backend.
//
// Every failure of its own is an OrvoFormatError with the sentence below; the cloud caller's own
// failures pass through. Nothing is kept on the device. One event loop only; calls still running
// when the adapter goes finish against its state without harm.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"

struct OrvoConversationMessage {
  QString id;
  QString text;
  bool fromUser = false;
  bool operator==(const OrvoConversationMessage&) const = default;
};

class OrvoFirebaseConversationAdapter {
 public:
  // A cloud function called as the signed-in account (name, data) and as a given account (uid,
  // name, data): the account controller's callAuthenticated and callAuthenticatedForUid.
  using Call = std::function<QCoro::Task<OrvoJson>(QString name, OrvoJson data)>;
  using CallForUid = std::function<QCoro::Task<OrvoJson>(QString uid, QString name, OrvoJson data)>;

  static constexpr const char kLegacy[] = "legacy";

  OrvoFirebaseConversationAdapter(Call call, CallForUid callForUid);

  // The channel's saved messages in the server's order. Stores the server's conversation id and
  // drops a pending reset, unless a reset of the same key started meanwhile.
  QCoro::Task<QList<OrvoConversationMessage>> load(QString channel, std::optional<QString> uid);
  // Appends the user's (send) or the persona's (sendAssistant) message to the current conversation.
  QCoro::Task<OrvoConversationMessage> send(QString channel, std::optional<QString> uid, QString text);
  QCoro::Task<OrvoConversationMessage> sendAssistant(QString channel, std::optional<QString> uid, QString text);
  // Moves the channel to a new conversation; completes once the server confirmed it. Until then
  // every attempt sends the same new id and the same expected id.
  QCoro::Task<void> refresh(QString channel, std::optional<QString> uid);

  // "orvo_<uid>_<channel>", followed by "_<conversation id>" unless the conversation is "legacy".
  QString sessionId(const QString& channel, const std::optional<QString>& uid) const;
  QString conversationId(const QString& channel, const std::optional<QString>& uid) const;
  bool hasPendingRefresh(const QString& channel, const std::optional<QString>& uid) const;

  // A conversation id from the server: "legacy" or 32 lowercase hexadecimal digits.
  static bool isConversationId(const QString& id);
  // 16 bytes of the system's secure random source as 32 lowercase hexadecimal digits.
  static QString newConversationId();

  struct State;

 private:
  QCoro::Task<OrvoConversationMessage> append(QString channel, std::optional<QString> uid, QString text, bool fromUser);

  std::shared_ptr<State> state_;
};

// Joins a loaded history (remote) with the messages already shown (local): equal messages (same
// key) are taken once, from the local list; remote-only ones go where the server has them, and
// local-only ones (a sent message whose saved copy has not landed) keep their place.
template <typename T, typename KeyOf>
QList<T> mergeConversationHistory(const QList<T>& remote, const QList<T>& local, KeyOf keyOf) {
  QList<QString> localKeys;
  localKeys.reserve(local.size());
  QHash<QString, int> counts;
  for (const T& message : local) {
    localKeys.append(keyOf(message));
    ++counts[localKeys.last()];
  }
  QList<T> merged;
  merged.reserve(remote.size() + local.size());
  qsizetype i = 0, j = 0;
  std::optional<QString> remoteKey;
  while (i < remote.size() && j < local.size()) {
    if (!remoteKey) remoteKey = keyOf(remote.at(i));
    if (*remoteKey == localKeys.at(j)) {
      merged.append(local.at(j));
      --counts[localKeys.at(j)];
      ++i, ++j;
      remoteKey.reset();
    } else if (counts.value(*remoteKey) > 0) {
      merged.append(local.at(j));
      --counts[localKeys.at(j)];
      ++j;
    } else {
      merged.append(remote.at(i));
      ++i;
      remoteKey.reset();
    }
  }
  for (; i < remote.size(); ++i) merged.append(remote.at(i));
  for (; j < local.size(); ++j) merged.append(local.at(j));
  return merged;
}
