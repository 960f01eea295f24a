/*
 * Sends conversation requests through one of two cloud callers and keeps the current conversation
 * id for each account and channel. Loading takes the id from the server, appending sends the
 * stored one, and a reset replaces it once the server confirms. A counter per key tells a
 * returning load whether a reset began while it waited. The coroutines hold their own pointer to
 * the state, because the adapter may be gone when a reply arrives.
 */
#include "app/chat/orvo_firebase_conversation_adapter.h"

#include <QtCore/QHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"

namespace {

// One reset as first requested. Both ids stay fixed over retries, so a retry after a lost reply
// asks for the same move and not for a further one.
struct PendingConversationReset {
  QString conversationId;
  QString expectedConversationId;
};

// Uid "u1" and channel "chef" give "u1:chef". An absent uid and an empty one give the same key,
// ":chef".
QString conversationKey(const std::optional<QString>& uid, const QString& channel) {
  return uid.value_or(QString()) + u':' + channel;
}

// A member that is a JSON string, as text; none for anything else.
std::optional<QString> conversationText(const OrvoJson& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return std::nullopt;
  return orvoJsonToQString(it->get<std::string>());
}

// A message map: "id", "text" and "role" as texts, the role "user" or "assistant".
std::optional<OrvoConversationMessage> conversationMessageOf(const OrvoJson& value) {
  if (!value.is_object()) return std::nullopt;
  const std::optional<QString> id = conversationText(value, "id");
  const std::optional<QString> text = conversationText(value, "text");
  const std::optional<QString> role = conversationText(value, "role");
  if (!id || !text || !role) return std::nullopt;
  // Other roles are refused because fromUser can express just two speakers; a third would
  // otherwise pass as the assistant.
  if (*role != QLatin1String("user") && *role != QLatin1String("assistant")) return std::nullopt;
  return OrvoConversationMessage{*id, *text, *role == QLatin1String("user")};
}

}  // namespace

struct OrvoFirebaseConversationAdapter::State {
  Call call;
  CallForUid callForUid;
  QHash<QString, QString> conversationIds;  // absent: "legacy"
  // The number of resets started for a key, counted even if they fail later; an absent key reads
  // as 0.
  QHash<QString, qint64> refreshGenerations;
  // An entry outlives a failed reset call. It goes when a reset is confirmed, or when a load
  // finishes that no newer reset overtook.
  QHash<QString, PendingConversationReset> pendingRefreshes;

  QString currentId(const QString& key) const { return conversationIds.value(key, QString::fromLatin1(kLegacy)); }

  // A plain function that hands on the caller's task, so this object is not needed across the
  // wait.
  QCoro::Task<OrvoJson> invoke(const std::optional<QString>& uid, QString name, OrvoJson data) const {
    if (uid) return callForUid(*uid, std::move(name), std::move(data));
    return call(std::move(name), std::move(data));
  }
};

OrvoFirebaseConversationAdapter::OrvoFirebaseConversationAdapter(Call call, CallForUid callForUid)
    : state_(std::make_shared<State>()) {
  state_->call = std::move(call);
  state_->callForUid = std::move(callForUid);
}

bool OrvoFirebaseConversationAdapter::isConversationId(const QString& id) {
  // The pattern must match the whole text; \z, unlike $, does not accept a newline after the last
  // digit.
  static const QRegularExpression pattern(QStringLiteral("\\A[a-f0-9]{32}\\z"));
  return id == QLatin1String(kLegacy) || pattern.match(id).hasMatch();
}

QString OrvoFirebaseConversationAdapter::newConversationId() {
  quint32 words[4];
  // Four words of 4 bytes make 16 bytes, and toHex writes two lowercase digits for each, so the
  // result passes isConversationId.
  QRandomGenerator::system()->fillRange(words);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

QString OrvoFirebaseConversationAdapter::conversationId(const QString& channel, const std::optional<QString>& uid) const {
  return state_->currentId(conversationKey(uid, channel));
}

QString OrvoFirebaseConversationAdapter::sessionId(const QString& channel, const std::optional<QString>& uid) const {
  const QString id = conversationId(channel, uid);
  QString session = QStringLiteral("orvo_") + uid.value_or(QString()) + u'_' + channel;
  // Uid "u1" and channel "chef" give "orvo_u1_chef" in the legacy conversation. After a confirmed
  // reset the new id is added, so the session changes together with the conversation.
  if (id != QLatin1String(kLegacy)) session += u'_' + id;
  return session;
}

bool OrvoFirebaseConversationAdapter::hasPendingRefresh(const QString& channel, const std::optional<QString>& uid) const {
  return state_->pendingRefreshes.contains(conversationKey(uid, channel));
}

QCoro::Task<QList<OrvoConversationMessage>> OrvoFirebaseConversationAdapter::load(QString channel,
                                                                                   std::optional<QString> uid) {
  const std::shared_ptr<State> state = state_;
  const QString key = conversationKey(uid, channel);
  // Read before the wait and compared after it. If it is 0 here and a refresh raises it to 1
  // meanwhile, the loaded messages are still returned, but the stored id and the pending reset are
  // left alone.
  const qint64 generation = state->refreshGenerations.value(key);
  OrvoJson data = {{"channel", orvoJsonText(channel)}};
  auto calling = state->invoke(uid, QStringLiteral("listOrvoConversationMessages"), std::move(data));
  const OrvoJson reply = co_await calling;

  if (!reply.is_object()) throw OrvoFormatError(QStringLiteral("Invalid conversation history."));
  const auto messages = reply.find("messages");
  if (messages == reply.end() || !messages->is_array()) throw OrvoFormatError(QStringLiteral("Invalid conversation history."));
  // A reply with no id, or a null one, means the legacy conversation. Any other value must pass
  // the check, since it is sent back with later messages and becomes part of the session id.
  QString id = QString::fromLatin1(kLegacy);
  const auto named = reply.find("conversationId");
  if (named != reply.end() && !named->is_null()) {
    if (!named->is_string()) throw OrvoFormatError(QStringLiteral("Invalid conversation identity."));
    id = orvoJsonToQString(named->get<std::string>());
    if (!isConversationId(id)) throw OrvoFormatError(QStringLiteral("Invalid conversation identity."));
  }
  QList<OrvoConversationMessage> loaded;
  loaded.reserve(qsizetype(messages->size()));
  for (const OrvoJson& entry : *messages) {
    std::optional<OrvoConversationMessage> message = conversationMessageOf(entry);
    // One bad entry fails the whole load before any state has changed, so the caller does not get
    // a history with a silent gap.
    if (!message) throw OrvoFormatError(QStringLiteral("A saved message has invalid speaker data."));
    loaded.append(std::move(*message));
  }
  // A reset that started meanwhile owns the key's conversation now.
  if (state->refreshGenerations.value(key) == generation) {
    // The legacy conversation is stored as an absent entry, which currentId reads back as
    // "legacy".
    if (id == QLatin1String(kLegacy)) state->conversationIds.remove(key);
    else state->conversationIds.insert(key, id);
    // The server has just named its current conversation, so a reset left over from a failed
    // attempt is out of date. The next refresh makes a new id and expects the one stored here.
    state->pendingRefreshes.remove(key);
  }
  co_return loaded;
}

QCoro::Task<OrvoConversationMessage> OrvoFirebaseConversationAdapter::send(QString channel, std::optional<QString> uid,
                                                                           QString text) {
  return append(std::move(channel), std::move(uid), std::move(text), true);
}

QCoro::Task<OrvoConversationMessage> OrvoFirebaseConversationAdapter::sendAssistant(QString channel,
                                                                                    std::optional<QString> uid,
                                                                                    QString text) {
  return append(std::move(channel), std::move(uid), std::move(text), false);
}

QCoro::Task<OrvoConversationMessage> OrvoFirebaseConversationAdapter::append(QString channel, std::optional<QString> uid,
                                                                             QString text, bool fromUser) {
  const std::shared_ptr<State> state = state_;
  // The conversation id is the one stored at the time of sending, so a message sent while a reset
  // is unconfirmed still names the old conversation.
  OrvoJson data = {
      {"channel", orvoJsonText(channel)},
      {"text", orvoJsonText(text)},
      {"role", fromUser ? "user" : "assistant"},
      {"conversationId", orvoJsonText(state->currentId(conversationKey(uid, channel)))},
  };
  auto calling = state->invoke(uid, QStringLiteral("appendOrvoConversationMessage"), std::move(data));
  const OrvoJson reply = co_await calling;
  std::optional<OrvoConversationMessage> stored = conversationMessageOf(reply);
  // The role must come back as it was sent. The text is not compared; the caller gets the server's
  // copy with the server's id.
  if (!stored || stored->fromUser != fromUser) {
    throw OrvoFormatError(fromUser ? QStringLiteral("Firebase did not confirm the conversation message.")
                                   : QStringLiteral("Firebase did not preserve the assistant speaker."));
  }
  co_return *stored;
}

QCoro::Task<void> OrvoFirebaseConversationAdapter::refresh(QString channel, std::optional<QString> uid) {
  const std::shared_ptr<State> state = state_;
  const QString key = conversationKey(uid, channel);
  // Raised before the wait and on each attempt, so a load already under way can neither bring back
  // the old id nor drop this reset.
  ++state->refreshGenerations[key];
  if (!state->pendingRefreshes.contains(key)) {
    state->pendingRefreshes.insert(key, PendingConversationReset{newConversationId(), state->currentId(key)});
  }
  // A copy, because a load started after this point sees the new generation and may remove the
  // entry while the call waits.
  const PendingConversationReset request = state->pendingRefreshes.value(key);
  OrvoJson data = {
      {"channel", orvoJsonText(channel)},
      {"conversationId", orvoJsonText(request.conversationId)},
      {"expectedConversationId", orvoJsonText(request.expectedConversationId)},
  };
  auto calling = state->invoke(uid, QStringLiteral("resetOrvoConversation"), std::move(data));
  const OrvoJson reply = co_await calling;
  const std::optional<QString> confirmed = reply.is_object() ? conversationText(reply, "conversationId") : std::nullopt;
  // On any other answer the stored id and the pending entry are left as they are, so calling again
  // repeats the same request.
  if (!confirmed || *confirmed != request.conversationId) {
    throw OrvoFormatError(QStringLiteral("Firebase did not confirm the refreshed conversation."));
  }
  state->conversationIds.insert(key, request.conversationId);
  state->pendingRefreshes.remove(key);
}
