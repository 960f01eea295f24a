/*
 * Answers the calendar, inbox and message functions from memory, in place of the server. The
 * constructor registers the three handlers, and each passes through answer(), which records the
 * operation and applies a planned fault before the normal logic runs. Members, requests, cursors
 * and one serial counter are shared between them. A calendar request is filed for the owner and
 * also put in the owner's inbox; accepting it writes the slot into the owner's day and raises the
 * update flag that the inbox list reports.
 */
#include "tests/support/orvo_fake_social_backend.h"

#include "tests/support/orvo_test_server.h"

namespace orvo::test {

namespace {

using Json = FakeSocialBackend::Json;

// A missing key and a value of another type both give an empty string, so callers need only one
// check.
QString socialTextOf(const Json& data, const char* key) {
  const auto it = data.find(key);
  return it != data.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::string utf8(const QString& text) { return text.toStdString(); }

FunctionReply invalid(const char* message) {
  return FunctionReply::error(QStringLiteral("INVALID_ARGUMENT"), QString::fromLatin1(message));
}

// An empty requestId is left out, while a missing slot or sender name is sent as an explicit null.
Json requestJson(const FakeSocialBackend::Request& request) {
  Json value = {{"id", utf8(request.id)}};
  if (!request.requestId.isEmpty()) value["requestId"] = utf8(request.requestId);
  value["slot"] = request.slot ? Json(*request.slot) : Json(nullptr);
  value["fromName"] = request.fromName.isEmpty() ? Json(nullptr) : Json(utf8(request.fromName));
  value["title"] = utf8(request.title);
  value["time"] = utf8(request.time);
  value["message"] = utf8(request.message);
  value["status"] = utf8(request.status);
  return value;
}

// What a friend may see of a slot map: names and times only.
Json friendView(const Json& slots) {
  Json view = Json::object();
  for (const auto& [key, slot] : slots.items()) {
    view[key] = {{"title", slot.value("title", "")}, {"time", slot.value("time", "")}};
  }
  return view;
}

}  // namespace

// The handlers capture this, so the object must stay alive and in place for as long as the backend
// can call them.
FakeSocialBackend::FakeSocialBackend(FakeFirebaseBackend& backend) {
  backend.setFunction(QStringLiteral("orvoSocialCalendar"), [this](const FunctionCall& call) { return calendar(call); });
  backend.setFunction(QStringLiteral("orvoSocialInbox"), [this](const FunctionCall& call) { return inbox(call); });
  backend.setFunction(QStringLiteral("sendOrvoSocialMessage"), [this](const FunctionCall& call) { return message(call); });
}

// Creates the member on first use, so a signed-in caller the test never set up is served as a
// default member.
FakeSocialBackend::Member& FakeSocialBackend::member(const QString& uid) { return members_[uid]; }

// A given id is kept. Generated ids draw on the counter that inbox items and cursors also use, so
// the numbers have gaps: request-7 may be followed by item-8.
QString FakeSocialBackend::addRequest(Request request) {
  if (request.id.isEmpty()) request.id = QStringLiteral("request-%1").arg(++serial_);
  requests_.append(request);
  return request.id;
}

void FakeSocialBackend::addInboxItem(const QString& uid, Json item) {
  if (!item.contains("id")) item["id"] = utf8(QStringLiteral("item-%1").arg(++serial_));
  Member& owner = member(uid);
  // The id is read before the item is moved into the inbox. Adding an item under an id already
  // seen makes that id unseen again.
  owner.unseen.insert(QString::fromStdString(item["id"].get<std::string>()), true);
  // Newest first, which is also the order the pages follow.
  owner.inbox.prepend(std::move(item));
}

void FakeSocialBackend::setDay(const QString& owner, const QString& dateKey, Json slots, qint64 revision) {
  // Replaces the whole day and takes the revision as given; the update version and flag stay as
  // they are.
  member(owner).days.insert(dateKey, Day{revision, std::move(slots)});
}

// Looks only at id, not requestId. The pointer leads into the list, so don't keep it across a call
// that adds requests.
const FakeSocialBackend::Request* FakeSocialBackend::request(const QString& id) const {
  for (const Request& r : requests_) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

bool FakeSocialBackend::mayRead(const QString& owner, const QString& reader) const {
  if (owner == reader) return true;
  // Uses find and not member(), so asking about an unknown owner adds nobody. A listed reader is
  // still refused while sharing is off.
  const auto it = members_.find(owner);
  return it != members_.end() && it->enabled && it->readers.contains(reader);
}

FunctionReply FakeSocialBackend::answer(const QString& operation, const std::function<FunctionReply()>& reply) {
  // Recorded before the fault is looked up, so calls that are made to fail show up too.
  operations.append(operation);
  auto fault = faults.find(operation);
  if (fault == faults.end() || fault->times == 0) return reply();
  // A positive count runs down and a negative one lasts: with times 2, two calls are hit and the
  // third is answered normally.
  if (fault->times > 0) --fault->times;
  // Returns without running reply(), so the failed call changes no stored state and a hold is
  // ignored.
  if (!fault->status.isEmpty()) return FunctionReply::error(fault->status, fault->status);
  // A fixed result also skips the normal logic. Without one, reply() does its work now and a hold
  // affects only the answer.
  FunctionReply result = fault->result ? FunctionReply::result(*fault->result) : reply();
  if (fault->hold) result.heldBy(fault->hold);
  return result;
}

// Returns the entries from the cursor's offset on; a null cursor means the start. With pageSize 2
// and five entries, the pages start at 0, 2 and 4, and the last has no nextCursor because 4 + 2 is
// not below 5. An unknown token sets *bad, which is otherwise left alone, so callers must start it
// as false.
Json FakeSocialBackend::page(const QList<Json>& list, const Json& cursor, const char* key, bool* bad) {
  int offset = 0;
  if (!cursor.is_null()) {
    const QString token = cursor.is_object() ? socialTextOf(cursor, "token") : QString();
    if (!cursors_.contains(token)) {
      *bad = true;
      return nullptr;
    }
    offset = cursors_.value(token);
  }
  Json reply = Json::object();
  Json entries = Json::array();
  for (int i = offset; i < list.size() && i < offset + pageSize; ++i) entries.push_back(list[i]);
  reply[key] = std::move(entries);
  if (offset + pageSize < list.size()) {
    const QString token = QStringLiteral("c%1").arg(++serial_);
    cursors_.insert(token, offset + pageSize);
    reply["nextCursor"] = {{"token", utf8(token)}};
  }
  return reply;
}

FunctionReply FakeSocialBackend::calendar(const FunctionCall& call) {
  const Json& data = call.data;
  const QString operation = data.is_object() ? socialTextOf(data, "operation") : QString();
  return answer(operation, [&]() -> FunctionReply {
    // Checked inside the reply, so a planned fault reaches signed-out callers as well, and their
    // calls are still recorded.
    if (!call.uid) return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated"));
    const QString uid = *call.uid;
    Member& self = member(uid);
    if (operation == QLatin1String("settings")) {
      Json readers = Json::array();
      for (const QString& reader : self.readers) readers.push_back(utf8(reader));
      return FunctionReply::result({{"initialized", self.initialized}, {"enabled", self.enabled}, {"readers", readers}});
    }
    if (operation == QLatin1String("friends")) {
      Json friends = Json::array();
      for (const auto& [friendUid, name] : self.friends) friends.push_back({{"uid", utf8(friendUid)}, {"name", utf8(name)}});
      return FunctionReply::result({{"friends", friends}});
    }
    if (operation == QLatin1String("share")) {
      if (!data.contains("enabled") || !data["enabled"].is_boolean() || !data.contains("readers") ||
          !data["readers"].is_array()) {
        return invalid("share needs enabled and readers");
      }
      self.initialized = true;
      self.enabled = data["enabled"].get<bool>();
      // The new list replaces the old one, so a reader left out loses access. Both fields were
      // checked above, so a refused call changes nothing.
      self.readers.clear();
      for (const Json& reader : data["readers"]) {
        if (reader.is_string()) self.readers.append(QString::fromStdString(reader.get<std::string>()));
      }
      return FunctionReply::result({{"initialized", true}});
    }
    if (operation == QLatin1String("month") || operation == QLatin1String("read")) {
      const QString owner = socialTextOf(data, "ownerUid");
      if (owner.isEmpty()) return invalid("ownerUid missing");
      if (!mayRead(owner, uid)) {
        return FunctionReply::error(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Not shared with you"));
      }
      // mayRead() has passed, so the owner already exists and this lookup adds no member.
      const Member& target = member(owner);
      if (operation == QLatin1String("read")) {
        // An unknown day reads as a default Day and is not stored by reading it.
        const Day day = target.days.value(socialTextOf(data, "day"));
        return FunctionReply::result(
            {{"slots", owner == uid ? day.slots : friendView(day.slots)}, {"revision", day.revision}});
      }
      const QString month = socialTextOf(data, "month");
      if (month.size() != 7) return invalid("month missing");
      Json days = Json::object();
      QStringList keys = target.days.keys();
      keys.sort();
      for (const QString& key : keys) {
        // The added dash makes the match cover the whole month part of the key.
        if (!key.startsWith(month + QLatin1Char('-'))) continue;
        const Day& day = target.days[key];
        days[utf8(key)] = {{"revision", day.revision}, {"slots", owner == uid ? day.slots : friendView(day.slots)}};
      }
      Json reply = {{"days", days}};
      // Only owners get this number; they hand it back through seenUpdates.
      if (owner == uid) reply["updateVersion"] = target.updateVersion;
      return FunctionReply::result(reply);
    }
    if (operation == QLatin1String("seenUpdates")) {
      const qint64 version = data.contains("version") && data["version"].is_number_integer() ? data["version"].get<qint64>() : -1;
      // The flag falls only if the caller has seen the latest change: version 3 against an
      // updateVersion of 4 leaves it up. A missing version counts as -1.
      if (version >= self.updateVersion) self.calendarUpdates = false;
      return FunctionReply::result({{"hasCalendarUpdates", self.calendarUpdates}});
    }
    if (operation == QLatin1String("save")) {
      const QString key = socialTextOf(data, "day");
      if (key.isEmpty() || !data.contains("slots") || !data["slots"].is_object() || !data.contains("revision") ||
          !data["revision"].is_number_integer()) {
        return invalid("save needs day, revision and slots");
      }
      Day& day = self.days[key];
      // The caller must send the revision it last read. If the day is at 4, a save with 4 makes it
      // 5, and a second save still carrying 4 is refused with the slots untouched.
      if (data["revision"].get<qint64>() != day.revision) {
        return FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("This day changed."));
      }
      day.slots = data["slots"];
      ++day.revision;
      self.initialized = true;
      return FunctionReply::result({{"revision", day.revision}});
    }
    if (operation == QLatin1String("requests")) {
      const QString key = socialTextOf(data, "day");
      QList<Json> list;
      for (const Request& r : requests_) {
        // Answered requests stay in the list; their status tells them apart.
        if (r.ownerUid == uid && r.day == key) list.append(requestJson(r));
      }
      bool bad = false;
      Json reply = page(list, data.value("cursor", Json(nullptr)), "requests", &bad);
      if (bad) return invalid("unknown cursor");
      return FunctionReply::result(reply);
    }
    if (operation == QLatin1String("respond")) {
      const QString id = socialTextOf(data, "requestId");
      const QString response = socialTextOf(data, "response");
      if (response != QLatin1String("accepted") && response != QLatin1String("declined") &&
          response != QLatin1String("acknowledged")) {
        return invalid("unknown response");
      }
      for (Request& r : requests_) {
        // A request with a requestId is matched by that alone, and its id serves only when there
        // is none. Someone else's request is passed over and ends as NOT_FOUND.
        if ((r.requestId.isEmpty() ? r.id : r.requestId) != id || r.ownerUid != uid) continue;
        if (r.status != QLatin1String("pending")) {
          return FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("Already answered."));
        }
        bool updated = false;
        if (response == QLatin1String("accepted") && r.slot) {
          Day& day = self.days[r.day];
          const std::string slotKey = std::to_string(*r.slot);
          // Returns before the status changes, so the request stays pending and can be answered
          // again once the slot is free.
          if (day.slots.contains(slotKey)) {
            return FunctionReply::error(QStringLiteral("ABORTED"), QStringLiteral("That slot is taken."));
          }
          day.slots[slotKey] = {{"title", utf8(r.title)}, {"time", utf8(r.time)}, {"contingency", ""},
                                {"sourceRequestId", utf8(id)}, {"fromName", utf8(r.fromName)}};
          // Raising the revision makes a save based on the day before this acceptance fail, so it
          // can't wipe out the new slot.
          ++day.revision;
          ++self.updateVersion;
          self.calendarUpdates = true;
          updated = true;
        }
        // Accepting a request without a slot puts nothing in the calendar, so it is stored as
        // acknowledged.
        r.status = r.slot || response != QLatin1String("accepted") ? response : QStringLiteral("acknowledged");
        return FunctionReply::result({{"status", utf8(r.status)}, {"calendarUpdated", updated}});
      }
      return FunctionReply::error(QStringLiteral("NOT_FOUND"), QStringLiteral("No such request."));
    }
    if (operation == QLatin1String("requestAccess")) {
      const QString owner = socialTextOf(data, "ownerUid");
      // Only reports whether access exists; it grants nothing, and asking about oneself gives
      // false.
      return FunctionReply::result({{"allowed", owner != uid && mayRead(owner, uid)}});
    }
    if (operation == QLatin1String("request")) {
      const QString owner = socialTextOf(data, "ownerUid");
      if (owner == uid || !mayRead(owner, uid)) {
        return FunctionReply::error(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Not shared with you"));
      }
      Request r;
      r.ownerUid = owner;
      r.fromUid = uid;
      r.fromName = self.name;
      r.day = socialTextOf(data, "day");
      if (data.contains("slot") && data["slot"].is_number_integer()) r.slot = data["slot"].get<int>();
      r.title = socialTextOf(data, "title");
      r.time = socialTextOf(data, "time");
      r.message = socialTextOf(data, "message");
      r.requestId = socialTextOf(data, "requestId");
      // Stores a copy, so a generated id is not visible in r here. The inbox item below is tied to
      // the request by requestId instead.
      addRequest(r);
      Json item = {{"kind", "calendar_request"}, {"fromName", utf8(r.fromName)}, {"title", utf8(r.title)},
                   {"body", utf8(r.message)}, {"day", utf8(r.day)}, {"time", utf8(r.time)},
                   {"slot", r.slot ? Json(*r.slot) : Json(nullptr)}, {"status", "pending"},
                   {"requestId", utf8(r.requestId)}};
      addInboxItem(owner, item);
      return FunctionReply::result(Json::object());
    }
    return invalid("unknown operation");
  });
}

FunctionReply FakeSocialBackend::inbox(const FunctionCall& call) {
  const Json& data = call.data;
  const QString operation = data.is_object() ? socialTextOf(data, "operation") : QString();
  return answer(operation, [&]() -> FunctionReply {
    if (!call.uid) return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated"));
    Member& self = member(*call.uid);
    if (operation == QLatin1String("list")) {
      bool bad = false;
      Json reply = page(self.inbox, data.value("cursor", Json(nullptr)), "items", &bad);
      if (bad) return invalid("unknown cursor");
      bool unread = false;
      // Covers the whole inbox, not just this page, so an unseen item on a later page still
      // counts.
      for (bool value : std::as_const(self.unseen)) unread = unread || value;
      reply["hasUnread"] = unread;
      reply["hasCalendarUpdates"] = self.calendarUpdates;
      return FunctionReply::result(reply);
    }
    if (operation == QLatin1String("seen")) {
      if (!data.contains("ids") || !data["ids"].is_array()) return invalid("ids missing");
      for (const Json& id : data["ids"]) {
        // Seen items keep their entry with false and stay in the inbox. An id that was never added
        // has no effect on hasUnread.
        if (id.is_string()) self.unseen.insert(QString::fromStdString(id.get<std::string>()), false);
      }
      return FunctionReply::result(Json::object());
    }
    return invalid("unknown operation");
  });
}

FunctionReply FakeSocialBackend::message(const FunctionCall& call) {
  // The operation name is fixed, so faults for messages are planned under "send". One with a
  // status or a fixed result keeps the message out of sentMessages.
  return answer(QStringLiteral("send"), [&]() -> FunctionReply {
    if (!call.uid) return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated"));
    Json sent = call.data;
    // Set on the copy, replacing any uid the caller put in the data.
    sent["uid"] = utf8(*call.uid);
    sentMessages.append(sent);
    // Runs before the reply is made, so the test can act on the message before the sender has its
    // answer.
    if (onMessage) onMessage(sent);
    return FunctionReply::result({{"messageId", call.data.value("messageId", "")}});
  });
}

}  // namespace orvo::test
