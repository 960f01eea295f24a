/*
 * Answers community screens by calling the online service and turning its JSON documents into
 * profiles, contacts, rooms, conversations and messages. The functions it hands out run through
 * State::scoped, which checks the signed-in account before the work starts and again when it ends.
 * They share one State, holding the account noted at construction, the user's own id and a cache
 * of member documents that supplies names. Loading the initial data empties and refills that
 * cache, and later conversions read from it or add to it. Once a check fails or the adapter is
 * closed, the cache is dropped and further scoped calls are refused.
 */
#include "app/community/orvo_online_adapter.h"

#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/community/orvo_online_service.h"

namespace {

const QString kAccountChanged = QStringLiteral("Quenmar account changed. Reopen the community.");
constexpr int kWarmingWidth = 4;

// Callers test is_string() first, because get<std::string>() throws the JSON library's own
// exception for any other type instead of an OrvoFormatError.
QString jsonText(const OrvoJson& value) { return orvoJsonToQString(value.get<std::string>()); }

// A text field: absent or null gives the fallback; any other type fails the operation.
QString textField(const OrvoJson& document, const char* field, const QString& fallback = {}) {
  const auto it = document.find(field);
  if (it == document.end() || it->is_null()) return fallback;
  if (!it->is_string()) {
    // The member sees the general sentence; the field name travels as the second argument, so the
    // faulty field can still be told.
    throw OrvoFormatError(QStringLiteral("Quenmar could not complete this request."), QString::fromLatin1(field));
  }
  return jsonText(*it);
}

// Keeps a missing field apart from an empty text, which textField alone cannot do. A value of the
// wrong type still throws, through textField.
std::optional<QString> optionalText(const OrvoJson& document, const char* field) {
  const auto it = document.find(field);
  if (it == document.end() || it->is_null()) return std::nullopt;
  return textField(document, field);
}

bool isTrue(const OrvoJson& document, const char* field) {
  const auto it = document.find(field);
  // Comparing JSON with JSON means that only a real boolean true counts: the number 1 and the text
  // "true" both give false, and neither throws.
  return it != document.end() && *it == true;
}

// The text entries of a list field, in order; nothing for a missing or non-list field.
QStringList textEntries(const OrvoJson& document, const char* field) {
  QStringList entries;
  const auto it = document.find(field);
  if (it == document.end() || !it->is_array()) return entries;
  for (const auto& entry : *it) {
    if (entry.is_string()) entries.append(jsonText(entry));
  }
  return entries;
}

// A whole number cut toward zero; absent for anything else, and for a value no 64-bit count holds.
std::optional<qint64> wholeNumber(const OrvoJson& document, const char* field) {
  const auto it = document.find(field);
  if (it == document.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_integer()) {
    // An unsigned value above the signed maximum would wrap to a negative number in the conversion
    // below, so it is reported as absent.
    if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    return it->get<qint64>();
  }
  const double value = std::trunc(it->get<double>());
  // The upper bound is 2^63, the first double too large for qint64, hence >=; the lower bound
  // -2^63 still fits, hence <. NaN and infinity are dropped too, since casting any of these is
  // undefined. Within the range 3.9 becomes 3 and -3.9 becomes -3.
  if (!std::isfinite(value) || value >= 9.2233720368547758e18 || value < -9.2233720368547758e18) return std::nullopt;
  return static_cast<qint64>(value);
}

// The name rule of a users document.
QString memberName(const OrvoJson& document) {
  // The first usable field wins, and a non-text or blank one is passed over instead of failing.
  // With displayName "  ", name 5 and handle "ana" the result is "ana".
  for (const char* field : {"displayName", "name", "handle"}) {
    const auto it = document.find(field);
    if (it == document.end() || !it->is_string()) continue;
    const QString trimmed = orvoTrim(jsonText(*it));
    if (!trimmed.isEmpty()) return trimmed;
  }
  return QStringLiteral("Community member");
}

OrvoSocialProfile profileOf(const OrvoJson& document) {
  OrvoSocialProfile profile;
  profile.name = memberName(document);
  profile.handle = textField(document, "handle");
  profile.aboutMe = textField(document, "aboutMe");
  QStringList place;
  // Empty parts are left out so that no stray comma appears: city "Porto", state "" and country
  // "Portugal" give "Porto, Portugal".
  for (const char* field : {"city", "state", "country"}) {
    const auto it = document.find(field);
    if (it != document.end() && it->is_string() && !it->get<std::string>().empty()) place.append(jsonText(*it));
  }
  profile.location = place.join(QStringLiteral(", "));
  // These four counts are lenient: a value of the wrong type leaves the count absent and the
  // profile still loads, whereas a handle or aboutMe of the wrong type throws.
  profile.ringCount = wholeNumber(document, "ringCount");
  profile.altarLevel = wholeNumber(document, "altarLevel");
  profile.points = wholeNumber(document, "points");
  profile.rewardLevel = wholeNumber(document, "rewardLevel");
  return profile;
}

OrvoContact contactOf(const QString& uid, const OrvoJson& document) {
  OrvoContact contact;
  // The document's own id goes first. The passed uid stands in when the key is missing, as in the
  // empty map that a deleted account gives.
  contact.id = document.contains("_id") ? textField(document, "_id") : uid;
  contact.name = memberName(document);
  contact.handle = textField(document, "handle");
  contact.isOnline = isTrue(document, "isOnline");
  return contact;
}

OrvoPublicRoom roomOf(const OrvoJson& document) {
  OrvoPublicRoom room;
  room.id = textField(document, "_id");
  room.name = textField(document, "name", QStringLiteral("Community room"));
  room.description = QStringLiteral("Shared Quenmar conversation");
  room.icon = QStringLiteral("forum_outlined");
  room.topicName = textField(document, "topic_name");
  // Stricter than wholeNumber: an absent or null count keeps the field's default, but a fraction,
  // a text, or even 3.0, which JSON holds as a floating number, fails the conversion.
  if (const auto count = document.find("participantCount"); count != document.end() && !count->is_null()) {
    if (!count->is_number_integer() || (count->is_number_unsigned() && count->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))) {
      throw OrvoFormatError(QStringLiteral("Quenmar could not complete this request."), QStringLiteral("participantCount"));
    }
    room.participantCount = count->get<qint64>();
  }
  // A missing type becomes a JSON null, which compares unequal to the text, so such a room is
  // simply not trending.
  room.isTrending = document.value("type", OrvoJson()) == "public_auto_thread";
  return room;
}

// Only an explicit false forbids merging. Without the flag, or with any other value in it, the
// service's test for original text decides.
bool mergeable(const OrvoJson& message) {
  const auto flag = message.find("_bubbleMergeable");
  if (flag != message.end() && *flag == false) return false;
  return OrvoOnlineService::isOriginalText(message);
}

// Builds a success result only; failures in this code travel as exceptions.
OrvoSocialActionResult done(const char* sentence) { return OrvoSocialActionResult{true, QString::fromUtf8(sentence)}; }

}  // namespace

// Owned through a shared_ptr, because coroutines outlive the call that started them. Member
// coroutines take a self pointer first, so the State survives their suspensions even if the
// adapter is destroyed meanwhile.
struct OrvoOnlineAdapter::State : std::enable_shared_from_this<State> {
  std::shared_ptr<OrvoOnlineService> service;
  std::shared_ptr<OrvoSocialCollaboration> collaboration;
  AirdropOpener airdropOpener;
  UidGetter uidGetter;
  // Noted once in the constructor and never changed afterwards; checkAccount compares the current
  // uid with it.
  std::optional<QString> expectedUid;
  std::optional<QString> ownUid;
  bool closed = false;
  // Never reset once set: switching back to the first account does not revive this adapter.
  bool accountChanged = false;
  QHash<QString, OrvoJson> members;
  // Reads in progress by uid, so that callers asking for the same member at the same time share
  // one request.
  QHash<QString, OrvoCompletion<OrvoJson>> pendingMembers;
  // Counts the cache clearings. A read notes the number when it starts and may store its result
  // only if the number is still the same.
  qint64 generation = 0;

  // Reads already running are not stopped, and their waiters still get an answer; raising the
  // generation keeps those late results out of the emptied cache.
  void discardMembers() {
    members.clear();
    pendingMembers.clear();
    ++generation;
  }

  void checkAccount() {
    // Passing needs an open adapter, a non-empty expected uid and a getter that reports that same
    // uid now. A missing getter or a signed-out user is therefore refused just like a different
    // account.
    if (!closed && !accountChanged && expectedUid && !expectedUid->isEmpty() && uidGetter && uidGetter() == expectedUid) {
      return;
    }
    // A closed adapter takes this path too, so work still running after close() ends with the same
    // sentence.
    accountChanged = true;
    discardMembers();
    ownUid.reset();
    throw OrvoStateError(kAccountChanged);
  }

  // Runs body between two account checks; body starts only after the first passed. A failure
  // that comes after an account change reports the change instead (and the adapter stays refusing).
  template <typename T>
  static QCoro::Task<T> scoped(std::shared_ptr<State> state, std::function<QCoro::Task<T>()> body) {
    state->checkAccount();
    // QCoro tasks start running as soon as they are created, so the check has to come before this
    // call. The body stays in this coroutine's frame, which keeps its captures alive until the
    // end.
    auto running = body();
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await running;
        state->checkAccount();
        co_return;
      } else {
        T result = co_await running;
        // Checked before the result is handed over, so data read for one account is not delivered
        // after a switch to another. If this throws, the handler stores the exception and the
        // check below throws again with the same sentence.
        state->checkAccount();
        co_return result;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    state->checkAccount();
    std::rethrow_exception(failure);
  }

  // A member's users document; a missing one (a deleted account) is the empty map, so its name
  // falls back to "Community member" instead of failing whatever needed it.
  QCoro::Task<OrvoJson> member(QString uid) {
    const std::shared_ptr<State> self = shared_from_this();
    checkAccount();
    // The account is checked before the cache is consulted, so a cached document is not given out
    // after a switch.
    if (const auto cached = members.constFind(uid); cached != members.constEnd()) co_return *cached;
    if (!OrvoOnlineService::validId(uid)) co_return OrvoJson::object();  // never a path; no such member
    OrvoCompletion<OrvoJson> read;
    if (const auto pending = pendingMembers.constFind(uid); pending != pendingMembers.constEnd()) {
      read = *pending;
    } else {
      // Registered before the read starts: the task runs at once and may finish without
      // suspending, and its forget() must find this entry. Inserting afterwards could leave a
      // finished read listed as pending.
      pendingMembers.insert(uid, read);
      readMember(uid, generation, read);
    }
    auto shared = read.wait();
    co_return co_await shared;
  }

  // Nobody awaits this task, so both outcomes must reach the waiters through the completion; an
  // exception that merely left the coroutine would keep them waiting.
  QCoro::Task<void> readMember(QString uid, qint64 noted, OrvoCompletion<OrvoJson> read) {
    const std::shared_ptr<State> self = shared_from_this();
    try {
      auto profile = service->profileIfPresent(uid);
      OrvoJson document = co_await profile;
      // Removed before the account check and before the waiters are woken, so a caller resumed by
      // complete() finds the cached document or starts a new read, not this finished one.
      forget(uid, read);
      checkAccount();
      // If the cache was cleared while the read was under way, the waiters still get the document
      // but it is not stored.
      if (generation == noted) members.insert(uid, document);
      read.complete(std::move(document));
    } catch (...) {
      forget(uid, read);
      read.fail(std::current_exception());
    }
  }

  void forget(const QString& uid, const OrvoCompletion<OrvoJson>& read) {
    const auto pending = pendingMembers.constFind(uid);
    // After a clearing, a newer read may be registered under the same uid. The identity test keeps
    // an old read from removing that newer entry.
    if (pending != pendingMembers.constEnd() && pending->isSameAs(read)) pendingMembers.remove(uid);
  }

  // Reads the uncached members four at a time.
  QCoro::Task<void> warmMembers(QStringList uids) {
    const std::shared_ptr<State> self = shared_from_this();
    checkAccount();
    QStringList missing;
    for (const QString& uid : uids) {
      // Duplicates are dropped here, so the same member does not take up two places in a group.
      if (!members.contains(uid) && !missing.contains(uid)) missing.append(uid);
    }
    for (qsizetype start = 0; start < missing.size(); start += kWarmingWidth) {
      std::vector<QCoro::Task<OrvoJson>> group;
      // Creating the tasks starts them, so the reads of a group overlap; the loop below only
      // collects them. Ten missing members are read in groups of 4, 4 and 2.
      for (qsizetype i = start; i < std::min(start + kWarmingWidth, missing.size()); ++i) group.push_back(member(missing[i]));
      for (auto& read : group) co_await read;
      // Stops before the next group once the account has changed.
      checkAccount();
    }
  }

  QCoro::Task<OrvoConversationSummary> summary(OrvoJson chat) {
    const std::shared_ptr<State> self = shared_from_this();
    checkAccount();
    // Needed to leave the user out of the title and to find the peer; the profile is read only
    // while the id is still unknown.
    if (!ownUid) {
      auto profile = service->profile();
      const OrvoJson own = co_await profile;
      checkAccount();
      if (own.contains("_id")) ownUid = textField(own, "_id");
      else if (own.contains("uid")) ownUid = textField(own, "uid");
    }
    const QStringList participants = textEntries(chat, "participants");
    QStringList names;
    QStringList others;
    for (const QString& uid : participants) {
      if (uid == ownUid) continue;
      others.append(uid);
      auto read = member(uid);
      const OrvoJson document = co_await read;
      names.append(memberName(document));
    }
    checkAccount();
    OrvoConversationSummary result;
    result.id = textField(chat, "_id");
    result.title = names.join(QStringLiteral(", "));
    result.lastMessage = textField(chat, "lastMessage");
    const auto list = chat.find("participants");
    // The raw list and its text entries must both number two, because textEntries silently skips
    // other types: ["me", "ana", 5] has two texts but is no pair.
    const bool pair = list != chat.end() && list->is_array() && list->size() == 2 && participants.size() == 2;
    // Exactly one other participant means the user is one of the two. ["me", "ana"] gives peer
    // "ana", while ["ana", "bo"] or a chat not marked private leaves the peer unset.
    if (chat.value("type", OrvoJson()) == "private" && pair && others.size() == 1) result.peerUid = others.first();
    co_return result;
  }

  QCoro::Task<QList<OrvoSocialMessage>> convertMessages(QList<OrvoJson> documents) {
    const std::shared_ptr<State> self = shared_from_this();
    checkAccount();
    QStringList senders;
    for (const OrvoJson& document : documents) {
      if (const std::optional<QString> sender = optionalText(document, "senderId")) senders.append(*sender);
    }
    // Fetches the distinct senders in groups first, so the loop below finds them in the cache
    // instead of waiting for one read per message.
    auto warming = warmMembers(senders);
    co_await warming;
    QList<OrvoSocialMessage> messages;
    messages.reserve(documents.size());
    for (const OrvoJson& document : documents) {
      OrvoSocialMessage message;
      message.id = textField(document, "_id");
      message.text = textField(document, "text");
      message.senderId = optionalText(document, "senderId");
      // Both ids must be present; otherwise a message without a sender could match an unknown own
      // id.
      message.isMine = message.senderId && ownUid && *message.senderId == *ownUid;
      if (message.isMine) {
        message.senderName = QStringLiteral("You");
      } else if (message.senderId) {
        auto read = member(*message.senderId);
        const OrvoJson sender = co_await read;
        message.senderName = memberName(sender);
      } else {
        message.senderName = memberName(OrvoJson::object());
      }
      message.isPrayer = isTrue(document, "isPrayer");
      message.isMergeable = mergeable(document);
      messages.append(std::move(message));
    }
    checkAccount();
    co_return messages;
  }

  QCoro::Task<OrvoSocialInitialData> load() {
    const std::shared_ptr<State> self = shared_from_this();
    checkAccount();
    auto profile = service->profile();
    const OrvoJson own = co_await profile;
    checkAccount();
    if (expectedUid && !expectedUid->isEmpty()) ownUid = expectedUid;
    else if (own.contains("_id")) ownUid = textField(own, "_id");
    else if (own.contains("uid")) ownUid = textField(own, "uid");
    // A new load must show fresh names, so the cache is emptied first. The own document goes in
    // only afterwards, or it would be cleared with the rest.
    discardMembers();
    if (ownUid) members.insert(*ownUid, own);

    // Both reads are started before either is awaited, so they overlap.
    auto roomsRead = service->activeRooms();
    auto chatsRead = service->recentChats();
    const QList<OrvoJson> rooms = co_await roomsRead;
    const QList<OrvoJson> chats = co_await chatsRead;
    checkAccount();

    const QStringList zezeds = textEntries(own, "zezedIds");
    // Contacts and chat participants are warmed together, so a person found in both is read once
    // and the loops below work from the cache.
    QStringList needed = zezeds;
    for (const OrvoJson& chat : chats) needed += textEntries(chat, "participants");
    auto warming = warmMembers(needed);
    co_await warming;

    OrvoSocialInitialData data;
    for (const QString& uid : zezeds) {
      auto read = member(uid);
      const OrvoJson document = co_await read;
      data.contacts.append(contactOf(uid, document));
    }
    for (const OrvoJson& chat : chats) {
      auto made = summary(chat);
      data.conversations.append(co_await made);
    }
    checkAccount();
    data.profile = profileOf(own);
    for (const OrvoJson& document : rooms) {
      OrvoPublicRoom room = roomOf(document);
      // The room's id is used here because the next line moves the room away.
      if (ownUid && textEntries(document, "participants").contains(*ownUid)) data.joinedRoomIds.insert(room.id);
      data.rooms.append(std::move(room));
    }
    co_return data;
  }

  QCoro::Task<OrvoSocialBubbleSnapshot> bubbles(QString chatId) {
    const std::shared_ptr<State> self = shared_from_this();
    auto read = service->conversationBubbles(chatId);
    OrvoOnlineBubbleSnapshot snapshot = co_await read;
    auto ordered = convertMessages(snapshot.messages);
    OrvoSocialBubbleSnapshot result;
    result.messages = co_await ordered;
    // Senders already met in the ordered list come from the cache in this second conversion. The
    // result is keyed by the id inside each document, not by the key of the snapshot.
    auto loaded = convertMessages(snapshot.messagesById.values());
    const QList<OrvoSocialMessage> all = co_await loaded;
    for (const OrvoSocialMessage& message : all) result.messagesById.insert(message.id, message);
    result.bubbleGroups = std::move(snapshot.bubbleGroups);
    co_return result;
  }

  QCoro::Task<OrvoSocialActionResult> sharePrayer(OrvoPrayerDraft draft) {
    const std::shared_ptr<State> self = shared_from_this();
    auto profile = service->profile();
    const OrvoJson own = co_await profile;
    checkAccount();
    const auto zezeds = own.find("zezedIds");
    // Tested against the profile read just now, not the cached one, so a person removed since the
    // last load is refused before any conversation is begun.
    if (zezeds == own.end() || !zezeds->is_array() || !textEntries(own, "zezedIds").contains(draft.recipient)) {
      throw OrvoStateError(QStringLiteral("Choose a Zezed before sharing this prayer."));
    }
    auto begin = service->beginConversationByUid(draft.recipient);
    const OrvoJson chat = co_await begin;
    checkAccount();
    auto made = summary(chat);
    const OrvoConversationSummary conversation = co_await made;
    // The last barrier before the text leaves: the peer is set only for a private chat of two, so
    // a group or a chat with someone else is refused.
    if (conversation.peerUid != draft.recipient) throw OrvoStateError(QStringLiteral("The private prayer recipient changed."));
    auto send = collaboration->send(conversation.id, draft.text, true);
    co_await send;
    co_return done("Prayer sent.");
  }

  QCoro::Task<OrvoSocialActionResult> send(OrvoConversationDraft draft) {
    const std::shared_ptr<State> self = shared_from_this();
    auto sending = collaboration->send(draft.conversationId, draft.text, draft.isPrayer);
    co_await sending;
    co_return done("Message sent.");
  }

  QCoro::Task<OrvoSocialActionResult> post(OrvoRoomDraft draft) {
    const std::shared_ptr<State> self = shared_from_this();
    // The parent path uses the same "rooms/" prefix as roomMessages, so a post lands in the list
    // that is read back.
    auto posting = service->postMessage(QStringLiteral("rooms/") + draft.roomId, draft.text);
    co_await posting;
    co_return done("Posted to Quenmar.");
  }

  QCoro::Task<OrvoSocialActionResult> membership(QString roomId, bool join) {
    const std::shared_ptr<State> self = shared_from_this();
    auto changing = service->setMembership(roomId, join);
    co_await changing;
    co_return join ? done("Joined room.") : done("Left room.");
  }

  QCoro::Task<OrvoSocialActionResult> saveShared(OrvoSocialProfile profile) {
    const std::shared_ptr<State> self = shared_from_this();
    // The arguments are all texts, so a wrong order would still compile: aboutMe comes first, then
    // the name and the handle.
    auto saving = service->saveProfile(profile.aboutMe, profile.name, profile.handle);
    co_await saving;
    co_return done("Shared profile saved.");
  }

  QCoro::Task<QList<OrvoSocialMessage>> messages(QString parent) {
    const std::shared_ptr<State> self = shared_from_this();
    auto read = service->messages(parent);
    QList<OrvoJson> documents = co_await read;
    auto converted = convertMessages(std::move(documents));
    co_return co_await converted;
  }

  // The chat read arrives already started; callers create it inside the scoped body, so it begins
  // only after the account check.
  QCoro::Task<OrvoConversationSummary> summaryOf(QCoro::Task<OrvoJson> chatRead) {
    const std::shared_ptr<State> self = shared_from_this();
    OrvoJson chat = co_await chatRead;
    auto made = summary(std::move(chat));
    co_return co_await made;
  }

  QCoro::Task<OrvoContact> contactFrom(QCoro::Task<OrvoJson> memberRead) {
    const std::shared_ptr<State> self = shared_from_this();
    const OrvoJson document = co_await memberRead;
    co_return contactOf(textField(document, "_id"), document);
  }

  QCoro::Task<OrvoSocialProfile> profileFor(QString uid) {
    const std::shared_ptr<State> self = shared_from_this();
    // Goes to the service directly and neither uses nor fills the member cache.
    auto read = service->profile(uid);
    const OrvoJson document = co_await read;
    co_return profileOf(document);
  }

  QCoro::Task<std::optional<bool>> airdrop(QWidget* context, OrvoConversationSummary conversation) {
    const std::shared_ptr<State> self = shared_from_this();
    // Without an opener the answer is no value, which differs from an opener's true or false.
    if (!airdropOpener) co_return std::nullopt;
    auto opening = airdropOpener(context, std::move(conversation));
    co_return co_await opening;
  }

  QCoro::Task<void> savePersonal(QString displayName, QString templeName, QString handle, QString aboutMe) {
    const std::shared_ptr<State> self = shared_from_this();
    // A name of spaces only, such as "   ", is refused before anything is sent. Trimming serves
    // the test alone; the name is saved as typed.
    if (orvoTrim(displayName).isEmpty()) throw OrvoArgumentError(QStringLiteral("displayName"), QStringLiteral("Enter a display name."));
    auto saving = service->saveProfile(aboutMe, displayName, handle, templeName);
    co_await saving;
  }
};

OrvoOnlineAdapter::OrvoOnlineAdapter(std::shared_ptr<OrvoOnlineService> service,
                                     std::shared_ptr<OrvoSocialCollaboration> collaboration, AirdropOpener airdropOpener,
                                     UidGetter uidGetter)
    : state_(std::make_shared<State>()) {
  state_->service = std::move(service);
  state_->collaboration = std::move(collaboration);
  state_->airdropOpener = std::move(airdropOpener);
  state_->uidGetter = std::move(uidGetter);
  // Noted once, here. Without a getter it stays empty, and the first account check then refuses.
  state_->expectedUid = state_->uidGetter ? state_->uidGetter() : std::nullopt;
  state_->ownUid = state_->expectedUid;
  // Without both services there is nothing to act on: refuse from the start.
  if (!state_->service || !state_->collaboration) state_->accountChanged = true;
}

OrvoOnlineAdapter::~OrvoOnlineAdapter() { close(); }

void OrvoOnlineAdapter::close() {
  State& state = *state_;
  if (state.closed) return;
  // Set before the services are closed, so a second call, including the one from the destructor,
  // returns at once.
  state.closed = true;
  state.discardMembers();
  state.ownUid.reset();
  if (state.collaboration) state.collaboration->close();
  if (state.service) state.service->close();
}

bool OrvoOnlineAdapter::isClosed() const { return state_->closed; }

QCoro::Task<OrvoJson> OrvoOnlineAdapter::loadPersonalStats() {
  const std::shared_ptr<State> state = state_;
  // The lambda is a plain function that returns the task, and it holds its own reference to the
  // State, so the call may outlast the adapter.
  return State::scoped<OrvoJson>(state, [state] { return state->service->profile(); });
}

QCoro::Task<void> OrvoOnlineAdapter::savePersonalProfile(QString displayName, QString templeName, QString handle,
                                                         QString aboutMe) {
  const std::shared_ptr<State> state = state_;
  return State::scoped<void>(state, [=] { return state->savePersonal(displayName, templeName, handle, aboutMe); });
}

// The closures below hold the State, not the adapter, so the record may outlive the adapter; its
// functions then fail at the account check.
std::shared_ptr<OrvoSocialAdapter> OrvoOnlineAdapter::socialAdapter() const {
  const std::shared_ptr<State> state = state_;
  auto record = std::make_shared<OrvoSocialAdapter>();
  record->openAirdrop = [state](QWidget* context, OrvoConversationSummary conversation) {
    return State::scoped<std::optional<bool>>(state, [state, context, conversation] { return state->airdrop(context, conversation); });
  };
  record->loadProfile = [state](QString uid) {
    return State::scoped<OrvoSocialProfile>(state, [state, uid] { return state->profileFor(uid); });
  };
  // A plain pointer that owns nothing: it is valid while the State lives, which the closures in
  // this record ensure. Calls made through it directly do not pass through scoped.
  record->collaboration = state->collaboration.get();
  record->loadInitialData = [state]() { return State::scoped<OrvoSocialInitialData>(state, [state] { return state->load(); }); };
  record->roomMessages = [state](QString roomId) {
    return State::scoped<QList<OrvoSocialMessage>>(state, [state, roomId] { return state->messages(QStringLiteral("rooms/") + roomId); });
  };
  record->conversationMessages = [state](QString chatId) {
    return State::scoped<QList<OrvoSocialMessage>>(state, [state, chatId] { return state->messages(QStringLiteral("chats/") + chatId); });
  };
  record->loadConversation = [state](QString chatId) {
    return State::scoped<OrvoConversationSummary>(
        state, [state, chatId] { return state->summaryOf(state->service->conversation(chatId)); });
  };
  record->conversationBubbles = [state](QString chatId) {
    return State::scoped<OrvoSocialBubbleSnapshot>(state, [state, chatId] { return state->bubbles(chatId); });
  };
  record->mergeBubbles = [state](QString chatId, QString sourceId, QString destinationId) {
    return State::scoped<void>(state, [state, chatId, sourceId, destinationId] {
      return state->service->changeBubbles(chatId, sourceId, destinationId);
    });
  };
  record->beginConversation = [state](QString username) {
    return State::scoped<OrvoConversationSummary>(
        state, [state, username] { return state->summaryOf(state->service->beginConversation(username)); });
  };
  record->beginConversationByUid = [state](QString uid) {
    return State::scoped<OrvoConversationSummary>(
        state, [state, uid] { return state->summaryOf(state->service->beginConversationByUid(uid)); });
  };
  record->addZezed = [state](QString username) {
    return State::scoped<OrvoContact>(state, [state, username] { return state->contactFrom(state->service->addZezed(username)); });
  };
  record->addZezedByUid = [state](QString uid) {
    return State::scoped<OrvoContact>(state, [state, uid] { return state->contactFrom(state->service->addZezedByUid(uid)); });
  };
  record->setMembership = [state](QString roomId, bool join) {
    return State::scoped<OrvoSocialActionResult>(state, [state, roomId, join] { return state->membership(roomId, join); });
  };
  record->backendLabel = QStringLiteral("Firebase");
  record->sendConversationMessage = [state](OrvoConversationDraft draft) {
    return State::scoped<OrvoSocialActionResult>(state, [state, draft] { return state->send(draft); });
  };
  record->postRoomMessage = [state](OrvoRoomDraft draft) {
    return State::scoped<OrvoSocialActionResult>(state, [state, draft] { return state->post(draft); });
  };
  record->sharePrayer = [state](OrvoPrayerDraft draft) {
    return State::scoped<OrvoSocialActionResult>(state, [state, draft] { return state->sharePrayer(draft); });
  };
  record->saveProfile = [state](OrvoSocialProfile profile) {
    return State::scoped<OrvoSocialActionResult>(state, [state, profile] { return state->saveShared(profile); });
  };
  return record;
}
