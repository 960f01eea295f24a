/*
 * Keeps chat conversations in memory and answers the cloud functions that read and change them.
 * The constructor registers each handler wrapped in run, which lets a queued step answer or
 * reshape the call before falling back to the plain handler. list, append and reset find their
 * conversation by account and channel. The conversation id works as a version: append and reset
 * are refused when the caller names an outdated one.
 */
#include "tests/support/orvo_fake_conversation_functions.h"

#include "app/common/orvo_json.h"

namespace orvo::test {

namespace {

// A missing field reads as "", so a call without "channel" works on a conversation of its own
// under the empty channel name.
QString conversationDataText(const nlohmann::ordered_json& data, const char* key) {
  if (!data.is_object() || !data.contains(key) || !data[key].is_string()) return {};
  return QString::fromStdString(data[key].get<std::string>());
}

FunctionReply conversationUnauthenticated() {
  return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Sign in first."));
}

}  // namespace

ConversationFunctions::ConversationFunctions(FakeFirebaseBackend& backend) : backend_(backend) {
  const auto install = [this](const QString& name, std::function<FunctionReply(const FunctionCall&)> handler) {
    // The registered function captures this, so this object must outlive the calls the backend
    // makes to it.
    backend_.setFunction(name, [this, name, handler](const FunctionCall& call) { return run(name, call, handler); });
  };
  install(QStringLiteral("listOrvoConversationMessages"), [this](const FunctionCall& call) { return list(call); });
  install(QStringLiteral("appendOrvoConversationMessage"), [this](const FunctionCall& call) { return append(call); });
  install(QStringLiteral("resetOrvoConversation"), [this](const FunctionCall& call) { return reset(call); });
  install(QStringLiteral("appendZurodideZeziVerse"), [](const FunctionCall& call) {
    return call.uid ? FunctionReply::result({{"ok", true}}) : conversationUnauthenticated();
  });
  install(QStringLiteral("runOrvoPrivateChef"), [this](const FunctionCall& call) {
    return call.uid ? FunctionReply::result({{"content", chefContent.toStdString()}}) : conversationUnauthenticated();
  });
}

// An account "uid-1" and channel "main" share the key "uid-1:main". Looking up an unknown key
// inserts a conversation, which can move the others in the hash, so call this again instead of
// keeping the reference.
ConversationFunctions::Conversation& ConversationFunctions::of(const QString& uid, const QString& channel) {
  return conversations_[uid + u':' + channel];
}

QStringList ConversationFunctions::transcript(const QString& uid, const QString& channel) {
  QStringList lines;
  for (const Saved& saved : of(uid, channel).messages) lines << saved.role + QStringLiteral(": ") + saved.text;
  return lines;
}

// Failures and shapes share one queue for each function name, so they apply in the order in which
// they were queued.
void ConversationFunctions::failNext(const QString& name, FunctionReply reply) {
  next_[name].append([reply](const FunctionCall&, const std::function<FunctionReply(const FunctionCall&)>&) { return reply; });
}

void ConversationFunctions::shapeNext(const QString& name, std::function<FunctionReply(FunctionReply)> shape) {
  next_[name].append([shape](const FunctionCall& call, const std::function<FunctionReply(const FunctionCall&)>& handler) {
    // The handler runs first, so the change is already stored when shape turns the reply into a
    // lost or held one.
    return shape(handler(call));
  });
}

FunctionReply ConversationFunctions::run(const QString& name, const FunctionCall& call,
                                         const std::function<FunctionReply(const FunctionCall&)>& handler) {
  QList<std::function<FunctionReply(const FunctionCall&, const std::function<FunctionReply(const FunctionCall&)>&)>>& queued =
      next_[name];
  if (queued.isEmpty()) return handler(call);
  // The step leaves the queue before it runs and serves one call only. Sign-in is checked in the
  // handlers, so a call without an account uses up a step too.
  const auto step = queued.takeFirst();
  return step(call, handler);
}

FunctionReply ConversationFunctions::list(const FunctionCall& call) {
  if (!call.uid) return conversationUnauthenticated();
  const Conversation& conversation = of(*call.uid, conversationDataText(call.data, "channel"));
  nlohmann::ordered_json messages = nlohmann::ordered_json::array();
  // Messages carry the same createdAt, so only their place in the array shows the order in which
  // they were appended.
  for (const Saved& saved : conversation.messages) {
    messages.push_back({{"id", saved.id.toStdString()},
                        {"text", saved.text.toStdString()},
                        {"role", saved.role.toStdString()},
                        {"createdAt", "2026-12-15T10:00:00Z"}});
  }
  nlohmann::ordered_json result = {{"messages", std::move(messages)}};
  if (!listWithoutConversationId) result["conversationId"] = conversation.id.toStdString();
  return FunctionReply::result(result);
}

FunctionReply ConversationFunctions::append(const FunctionCall& call) {
  if (!call.uid) return conversationUnauthenticated();
  Conversation& conversation = of(*call.uid, conversationDataText(call.data, "channel"));
  // Before the first reset the id is "legacy", and that is what an append must send. A missing id
  // reads as "" and does not match it.
  if (conversationDataText(call.data, "conversationId") != conversation.id) {
    return FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("The conversation changed."));
  }
  const QString role = conversationDataText(call.data, "role");
  if (role != QLatin1String("user") && role != QLatin1String("assistant")) {
    return FunctionReply::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Unknown role."));
  }
  // The serial is shared by all conversations, so message ids do not repeat between channels.
  // Refused calls return earlier and use no number.
  const Saved saved{QStringLiteral("m%1").arg(++serial_), conversationDataText(call.data, "text"), role};
  conversation.messages.append(saved);
  return FunctionReply::result({{"id", saved.id.toStdString()},
                                {"text", saved.text.toStdString()},
                                {"role", saved.role.toStdString()},
                                {"createdAt", "2026-12-15T10:00:00Z"}});
}

FunctionReply ConversationFunctions::reset(const FunctionCall& call) {
  if (!call.uid) return conversationUnauthenticated();
  Conversation& conversation = of(*call.uid, conversationDataText(call.data, "channel"));
  const QString wanted = conversationDataText(call.data, "conversationId");
  // A repeat of a reset that already happened is confirmed again.
  if (wanted == conversation.id) return FunctionReply::result({{"conversationId", wanted.toStdString()}});
  if (conversationDataText(call.data, "expectedConversationId") != conversation.id) {
    return FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("The conversation changed."));
  }
  // The new conversation starts without messages, and from here on an append that still names the
  // old id is refused.
  conversation = Conversation{wanted, {}};
  return FunctionReply::result({{"conversationId", wanted.toStdString()}});
}

}  // namespace orvo::test
