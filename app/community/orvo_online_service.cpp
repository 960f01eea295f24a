/*
 * Reads and writes a Firestore-style document store over HTTP for the signed-in member, and turns
 * its typed values into plain JSON. Public operations run through account(), which fixes the uid,
 * runs the body and checks the account again before handing back a result. Bodies reach the store
 * mainly through document(), query() and commit(), which share request(), where token, time limits
 * and HTTP errors are handled. Writes are built by update() and transform() and count as done once
 * commit() has verified the reply. Bubble reads also share a small cache, which a successful
 * grouping change drops.
 */
#include "app/community/orvo_online_service.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <algorithm>
#include <deque>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_emulator_hosts.h"
#include "orvo_build_config.h"

namespace {

using Kind = OrvoNetworkError::Kind;

// The sentence reaches the caller as written, because account() lets OrvoOnlineFailure through and
// replaces other exceptions with a general sentence.
[[noreturn]] void fail(const char* sentence) { throw OrvoOnlineFailure(QString::fromUtf8(sentence)); }

// Throws the JSON library's type error when the value is not a string. Inside an operation
// account() turns that into the general failure, so check the type first where a more precise
// sentence is wanted.
QString text(const OrvoJson& value) { return orvoJsonToQString(value.get<std::string>()); }

bool isTimestamp(const OrvoJson& value) { return value.is_string() && orvoParseIso8601(text(value)).has_value(); }

// A missing, non-text or unparsable time counts as 0, so such a record sorts as the oldest instead
// of failing the whole list.
qint64 timestampOrEpoch(const OrvoJson& document, const char* field) {
  auto it = document.find(field);
  if (it == document.end() || !it->is_string()) return 0;
  return orvoParseIso8601(text(*it)).value_or(0);
}

// Returns the id unchanged so the check can sit inside a path expression. An id that fails validId
// throws before a request is built from it.
QString checkedId(const QString& id) {
  if (!OrvoChatBubbleLayout::validId(id)) fail("Invalid Online identifier.");
  return id;
}

// Validates first, then percent-encodes, so the result can be appended to a URL path as one
// segment.
QString segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(checkedId(id))); }

// A missing or non-array field counts as not containing the uid, so membership checks built on
// this refuse malformed documents. The match is exact, with no trimming or case folding.
bool listContains(const OrvoJson& document, const char* field, const QString& uid) {
  auto it = document.find(field);
  if (it == document.end() || !it->is_array()) return false;
  const OrvoJson wanted = orvoJsonText(uid);
  return std::find(it->begin(), it->end(), wanted) != it->end();
}

// Ten random bytes written as hex give a 20-character id (80 bits). Callers still send
// existsCondition(false), so a collision would fail the write and not overwrite a document.
QString newId() {
  unsigned char bytes[10];
  if (RAND_bytes(bytes, sizeof bytes) != 1) fail("Quenmar could not complete this request.");
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

// Trims, lowercases and drops one leading @, so " @Ann.B " becomes "ann.b". The pattern takes one
// character, 1 to 28 in the middle and one at the end, which gives the 3 to 30 of the message. The
// first and last must be a letter or digit.
QString normalisedUsername(const QString& typed) {
  QString name = orvoTrim(typed).toLower();
  if (name.startsWith(u'@')) name.remove(0, 1);
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9][a-z0-9._-]{1,28}[a-z0-9]")));
  if (!pattern.match(name).hasMatch()) fail("Username must be 3–30 letters, numbers, dots, underscores or hyphens.");
  return name;
}

// Wraps plain JSON in the store's typed form, recursing through arrays and objects. There is no
// timestamp case: a time passed here would be stored as ordinary text, so times are set with
// serverTime() transforms instead.
OrvoJson encodeValue(const OrvoJson& plain) {
  if (plain.is_null()) return {{"nullValue", nullptr}};
  if (plain.is_string()) return {{"stringValue", plain}};
  if (plain.is_boolean()) return {{"booleanValue", plain}};
  // The store's JSON form carries 64-bit integers as decimal text, so 5 becomes {"integerValue":
  // "5"}. Booleans are a separate JSON type and were handled above.
  if (plain.is_number_integer()) return {{"integerValue", plain.dump()}};
  if (plain.is_number_float()) return {{"doubleValue", plain}};
  if (plain.is_array()) {
    OrvoJson values = OrvoJson::array();
    for (const auto& element : plain) values.push_back(encodeValue(element));
    return {{"arrayValue", {{"values", std::move(values)}}}};
  }
  if (plain.is_object()) {
    OrvoJson fields = OrvoJson::object();
    for (const auto& [key, value] : plain.items()) fields[key] = encodeValue(value);
    return {{"mapValue", {{"fields", std::move(fields)}}}};
  }
  fail("Unsupported Online value.");
}

// The reverse of encodeValue, recursing through lists and maps. A value with none of the known
// type keys is a failure and not null, so damaged data cannot pass for an empty field.
OrvoJson decodeValue(const OrvoJson& typed) {
  if (!typed.is_object()) fail("Online value is unavailable.");
  if (typed.contains("nullValue")) return nullptr;
  if (auto it = typed.find("integerValue"); it != typed.end()) {
    // Accepts a bare JSON integer as well as the usual decimal text. Text that does not fit 64
    // bits leaves ok false and fails below.
    if (it->is_number_integer()) return *it;
    bool ok = false;
    const qint64 value = text(*it).toLongLong(&ok);  // a non-text value throws: the wrapper's generic failure
    if (!ok) fail("Online value is unavailable.");
    return value;
  }
  if (auto it = typed.find("doubleValue"); it != typed.end()) {
    if (it->is_number()) return it->get<double>();
    const QString written = text(*it);
    // The store's own text for the doubles JSON has no number for; the field's rule judges them.
    if (written == u"Infinity") return std::numeric_limits<double>::infinity();
    if (written == u"-Infinity") return -std::numeric_limits<double>::infinity();
    if (written == u"NaN") return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double value = written.toDouble(&ok);
    if (!ok) fail("Online value is unavailable.");
    return value;
  }
  // These kinds are returned as the store wrote them, without checking their type. A timestamp
  // therefore stays text, which isTimestamp() and timestampOrEpoch() parse later.
  for (const char* raw : {"stringValue", "booleanValue", "timestampValue", "referenceValue", "bytesValue", "geoPointValue"}) {
    if (auto it = typed.find(raw); it != typed.end()) return *it;
  }
  if (auto it = typed.find("arrayValue"); it != typed.end()) {
    OrvoJson list = OrvoJson::array();
    // An empty list arrives without "values", and an empty map below without "fields". Both decode
    // to an empty container; only a wrapper that is not an object is refused.
    if (it->is_object() && it->contains("values")) {
      for (const auto& element : it->at("values")) list.push_back(decodeValue(element));
    } else if (!it->is_object()) {
      fail("Online value is unavailable.");
    }
    return list;
  }
  if (auto it = typed.find("mapValue"); it != typed.end()) {
    OrvoJson map = OrvoJson::object();
    if (it->is_object() && it->contains("fields")) {
      for (const auto& [key, value] : it->at("fields").items()) map[key] = decodeValue(value);
    } else if (!it->is_object()) {
      fail("Online value is unavailable.");
    }
    return map;
  }
  fail("Online value is unavailable.");
}

// Flattens a store document into plain fields plus two added keys: "_id" from the name and
// "_updateTime" when the store sent one. The added keys are written last, so they win over stored
// fields of the same name. The failure text is used when the document or its name is malformed.
OrvoJson decodeDocument(const OrvoJson& document, const char* failure) {
  if (!document.is_object()) fail(failure);
  OrvoJson plain = OrvoJson::object();
  if (auto fields = document.find("fields"); fields != document.end()) {
    if (!fields->is_object()) fail("Online record is unavailable.");
    for (const auto& [key, value] : fields->items()) plain[key] = decodeValue(value);
  }
  const auto name = document.find("name");
  if (name == document.end() || !name->is_string()) fail(failure);
  // The id is the part after the last slash, so a name ending in "chats/c1/messages/m7" gives
  // "m7".
  plain["_id"] = orvoJsonText(checkedId(text(*name).section(u'/', -1)));
  if (auto update = document.find("updateTime"); update != document.end() && !update->is_null()) {
    // Kept exactly as received, because versionCondition() sends it back as a precondition and
    // readBubbles() compares it to notice edits.
    plain["_updateTime"] = *update;
  }
  return plain;
}

// The store fills the field with its own time when it commits, so ordering by these fields does
// not depend on the device clock.
OrvoJson serverTime(const char* field) { return {{"fieldPath", field}, {"setToServerValue", "REQUEST_TIME"}}; }

// JSON built outside the coroutines: GCC 12 destroys braced JSON lists inside a coroutine twice.
QList<QPair<QByteArray, QByteArray>> requestHeaders(const QString& token) {
  return {{"Authorization", "Bearer " + token.toUtf8()}, {"Content-Type", "application/json"}};
}
// With false the write succeeds only if the document is new; with true, only if it is already
// there.
OrvoJson existsCondition(bool exists) { return {{"exists", exists}}; }
// Makes a write fail if the document has changed since the read that returned this updateTime.
OrvoJson versionCondition(const OrvoJson& updateTime) { return {{"updateTime", updateTime}}; }
// A null second argument means a single write. Writes placed in one list are committed together or
// not at all.
OrvoJson writeList(OrvoJson first, OrvoJson second = nullptr) {
  OrvoJson list = OrvoJson::array();
  list.push_back(std::move(first));
  if (!second.is_null()) list.push_back(std::move(second));
  return list;
}
OrvoJson member(const char* key, OrvoJson value) {
  OrvoJson object = OrvoJson::object();
  object[key] = std::move(value);
  return object;
}
// The clauses are merged next to "from", so a helper can add a filter, an order and a limit
// without knowing the collection.
OrvoJson structuredQuery(const QString& collection, const OrvoJson& clauses) {
  OrvoJson structured = {{"from", {{{"collectionId", orvoJsonText(collection)}}}}};
  for (const auto& [key, value] : clauses.items()) structured[key] = value;
  return member("structuredQuery", std::move(structured));
}
// Returns the where clause together with a limit of 100 documents. The value has to be in the
// store's typed form already, which is why callers pass it through encodeValue().
OrvoJson fieldFilter(const char* field, const char* op, OrvoJson value) {
  OrvoJson filter = {{"field", member("fieldPath", field)}, {"op", op}, {"value", std::move(value)}};
  return {{"where", member("fieldFilter", std::move(filter))}, {"limit", 100}};
}
// Descending order with a limit of 50 selects the latest messages. They come back newest first,
// and newestMessages() turns them round.
OrvoJson newestClauses() {
  return {{"orderBy", {{{"field", {{"fieldPath", "timestamp"}}}, {"direction", "DESCENDING"}}}}, {"limit", 50}};
}
// The kind is the store's own operation name. appendMissingElements adds the uid only if it is
// absent and removeAllFromArray drops all copies, so the array is changed on the server without
// sending the whole list.
OrvoJson arrayTransform(const char* field, const char* kind, const QString& uid) {
  return {{"fieldPath", field}, {kind, {{"values", {{{"stringValue", orvoJsonText(uid)}}}}}}};
}
OrvoJson zezedTransforms(const QString& target) {
  OrvoJson list = OrvoJson::array();
  list.push_back(arrayTransform("zezedIds", "appendMissingElements", target));
  list.push_back(serverTime("zezedUpdatedAt"));
  return list;
}
// The counter moves by one in the same write as the participant list. With counted false the field
// is left out, so a room that has no counter does not gain one.
OrvoJson membershipTransforms(const QString& uid, bool join, bool counted) {
  OrvoJson list = OrvoJson::array();
  list.push_back(arrayTransform("participants", join ? "appendMissingElements" : "removeAllFromArray", uid));
  list.push_back(serverTime("updatedAt"));
  if (counted) list.push_back({{"fieldPath", "participantCount"}, {"increment", {{"integerValue", join ? "1" : "-1"}}}});
  return list;
}
// Matches what twoPersonChat() tests: type "private" and exactly these two participants.
// lastMessageTime is not among the fields because begin() adds it as a server time.
OrvoJson newChatFields(const QString& uid, const QString& target) {
  return {{"participants", {orvoJsonText(uid), orvoJsonText(target)}},
          {"type", "private"},
          {"typing", OrvoJson::object()},
          {"lastMessage", nullptr},
          {"lastMessageSender", nullptr}};
}
// The name, handle and temple name are trimmed, while the about text is kept as typed. Without a
// temple name the key is absent, and since update() masks by key the stored one then stays as it
// is.
OrvoJson profileFields(const QString& uid, const QString& displayName, const QString& aboutMe, const QString& handle,
                       const std::optional<QString>& templeName) {
  OrvoJson fields = {{"uid", orvoJsonText(uid)},
                     {"displayName", orvoJsonText(orvoTrim(displayName))},
                     {"aboutMe", orvoJsonText(aboutMe)},
                     {"handle", orvoJsonText(orvoTrim(handle))}};
  if (templeName) fields["templeName"] = orvoJsonText(orvoTrim(*templeName));
  return fields;
}
// Chats and rooms store different message shapes. The chat defaults, null image and haptic pattern
// and false prayer and airdrop flags, are values originalText() accepts, so a plain chat message
// can later be merged into a bubble.
OrvoJson postFields(const QString& text, const QString& uid, bool chat) {
  OrvoJson fields = {{"text", orvoJsonText(text)}, {"senderId", orvoJsonText(uid)}};
  if (chat) {
    fields["status"] = "sent";
    fields["seenBy"] = OrvoJson::array({orvoJsonText(uid)});
    fields["imageUrl"] = nullptr;
    fields["isPrayer"] = false;
    fields["isAirdrop"] = false;
    fields["hapticPattern"] = nullptr;
    fields["linkPreview"] = nullptr;
  } else {
    fields["type"] = "text";
    fields["isGold"] = false;
  }
  return fields;
}
// Both kinds of parent get the preview text, but only a chat also records who sent it.
OrvoJson lastMessageFields(const QString& text, const QString& uid, bool chat) {
  OrvoJson fields = member("lastMessage", orvoJsonText(text));
  if (chat) fields["lastMessageSender"] = orvoJsonText(uid);
  return fields;
}

// The original-text test of a message document.
bool originalText(const OrvoJson& message) {
  // Requires non-blank text that does not start with "EMOJI:", a text senderId and a parsable
  // timestamp. Image and haptic fields may be missing or null; the prayer and airdrop flags
  // disqualify a message only when they are exactly true.
  const auto body = message.find("text");
  if (body == message.end() || !body->is_string()) return false;
  const QString value = text(*body);
  if (orvoTrim(value).isEmpty() || value.startsWith(QStringLiteral("EMOJI:"))) return false;
  const auto sender = message.find("senderId");
  if (sender == message.end() || !sender->is_string()) return false;
  const auto at = message.find("timestamp");
  if (at == message.end() || !isTimestamp(*at)) return false;
  for (const char* absent : {"imageUrl", "hapticPattern"}) {
    if (auto it = message.find(absent); it != message.end() && !it->is_null()) return false;
  }
  for (const char* flag : {"isPrayer", "isAirdrop"}) {
    if (auto it = message.find(flag); it != message.end() && *it == true) return false;
  }
  return true;
}

// Also requires the sender to be a current participant of the chat. The order matters:
// originalText() has already established that senderId exists and is text before it is read here.
bool mayMerge(const OrvoJson& message, const OrvoJson& chat) {
  return originalText(message) && listContains(chat, "participants", text(message["senderId"]));
}

// What is remembered about one chat's merged messages for one account. fetchedAt may hold an id
// that messages lacks: the document was looked for and did not exist, and that answer is kept for
// the refetch period too.
struct BubbleCache {
  std::optional<std::string> layoutKey;
  QHash<QString, OrvoJson> messages;
  QHash<QString, qint64> fetchedAt;  // monotonic micros
};

// Sixty seconds in microseconds, the unit of the monotonic clock. A message last read 59 seconds
// ago is reused, and at 60 seconds it is read again.
constexpr qint64 kBubbleRefetchMicros = 60000000;
// A ninth account and chat pair pushes out the one inserted first.
constexpr qsizetype kBubbleCaches = 8;
// Caps the single-document reads of one bubble read. With 100 messages missing, 64 are fetched
// now; the other 36 get no fetchedAt entry and so are picked up by a following read.
constexpr qsizetype kBubbleFetchLimit = 64;

}  // namespace

OrvoOnlineFailure::OrvoOnlineFailure(QString message) : OrvoError(QStringLiteral("online"), std::move(message)) {}
QString OrvoOnlineFailure::typeName() const { return QStringLiteral("OrvoOnlineFailure"); }
// Thrown by request() for HTTP 401 and 403. It has its own type because changeBubbles() reacts to
// a refused transaction by taking another route, while other failures end the operation.
OrvoOnlineAccessFailure::OrvoOnlineAccessFailure()
    : OrvoOnlineFailure(QStringLiteral("This account cannot access this Online request.")) {}
QString OrvoOnlineAccessFailure::typeName() const { return QStringLiteral("OrvoOnlineAccessFailure"); }

// State shared by the service and its running operations. Coroutines hold a shared_ptr to it, so
// it outlives the service object while a request is still in flight, and they learn from closed
// that they must stop.
struct OrvoOnlineService::Impl : std::enable_shared_from_this<Impl> {
  TokenGetter tokenGetter;
  UidGetter uidGetter;
  QUrl root;
  // Document names in requests and replies start with this and not with the URL, so it has to
  // match the store's own naming exactly.
  QString rootName;  // "projects/<id>/databases/(default)/documents"
  std::unique_ptr<OrvoNetwork> ownClient;
  // Points to ownClient or to a client supplied by the caller. A supplied one is not owned here
  // and must outlive the operations using it.
  OrvoNetwork* client = nullptr;
  OrvoClock* clock = nullptr;
  bool closed = false;
  std::map<QString, BubbleCache> caches;
  // Holds the same keys as caches. Change the two together, as cacheFor(), dropCache() and close()
  // do.
  std::deque<QString> cacheOrder;  // first inserted first
  // Bubble reads in progress, keyed "uid/chatId", so simultaneous callers wait for one read. The
  // read removes its own entry when it ends, whether it succeeds or fails.
  QHash<QString, OrvoCompletion<OrvoOnlineBubbleSnapshot>> pendingBubbles;

  // Empty when there is no getter, nobody is signed in or the uid is blank.
  QString currentUid() const {
    const std::optional<QString> uid = uidGetter ? uidGetter() : std::nullopt;
    return uid ? orvoTrim(*uid) : QString();
  }

  // Called again after waits, since the user may sign out or switch while a request is under way.
  // Without it, data read for one account could be handed to another.
  void checkAccount(const QString& uid) const {
    if (closed || currentUid() != uid) fail("Account changed. Open Quenmar again.");
  }

  // Runs an operation body under one fixed uid. The body gets that uid as an argument and should
  // use it throughout instead of asking again, because the answer could change between two awaits.
  template <typename T>
  QCoro::Task<T> account(std::function<QCoro::Task<T>(QString)> body) {
    // Keeps the state alive until the body ends, which also makes the raw Impl pointers captured
    // by the public methods valid for that time.
    const std::shared_ptr<Impl> self = shared_from_this();
    try {
      if (closed) fail("Online service is closed.");
      const QString uid = currentUid();
      if (uid.isEmpty()) fail("Sign in to use Quenmar.");
      checkedId(uid);
      if constexpr (std::is_void_v<T>) {
        co_await body(uid);
        checkAccount(uid);
      } else {
        T result = co_await body(uid);
        // The result is dropped if the account changed during the body. A write may already have
        // been stored by then, so this failure does not mean that nothing happened.
        checkAccount(uid);
        co_return result;
      }
    } catch (const OrvoOnlineFailure&) {
      throw;
    } catch (...) {
      // Network, JSON and type errors end here, so callers see one exception family and no
      // internal detail.
      fail("Quenmar could not complete this request.");
    }
  }

  QString fullName(const QString& path) const { return rootName + u'/' + path; }

  // Null for a missing document when missingOkay.
  QCoro::Task<std::optional<OrvoJson>> request(QString uid, bool get, QString suffix, OrvoJson data = {},
                                               bool missingOkay = false) {
    const std::shared_ptr<Impl> self = shared_from_this();
    checkAccount(uid);
    // Sharing the task lets orvoWithin() watch it against the clock and lets the value still be
    // taken from it afterwards.
    OrvoCompletion<QString> tokenGate = orvoShareTask(tokenGetter());
    auto tokenWait = orvoWithin(*clock, kOrvoOnlineWaitMicros, tokenGate);
    if (!co_await tokenWait) fail("Quenmar could not complete this request.");
    auto tokenValue = tokenGate.wait();
    const QString token = orvoTrim(co_await tokenValue);
    // The token wait may have spanned an account switch. Checking here keeps a request prepared
    // for the old uid from going out with the new account's token.
    checkAccount(uid);
    if (token.isEmpty()) fail("Sign in again to use Quenmar.");

    // The suffix is joined to the encoded root as text because it may begin with ":" as in
    // ":commit" or carry a query. It must already be percent-encoded where needed.
    const QUrl url(root.toString(QUrl::FullyEncoded) + suffix, QUrl::StrictMode);
    const QList<QPair<QByteArray, QByteArray>> headers = requestHeaders(token);
    OrvoRequestLimits limits;
    limits.timeoutMs = kOrvoOnlineWaitMicros / 1000 + 1000;  // the clock's limit below decides first
    OrvoCompletion<OrvoHttpResponse> reply = orvoShareTask(
        client->send(get ? QByteArray("GET") : QByteArray("POST"), url, get ? QByteArray() : orvoJsonEncodeBytes(data),
                     headers, limits));
    auto replyWait = orvoWithin(*clock, kOrvoOnlineWaitMicros, reply);
    if (!co_await replyWait) fail("Quenmar could not complete this request.");
    checkAccount(uid);
    OrvoHttpResponse response;
    try {
      auto answer = reply.wait();
      response = co_await answer;
    } catch (const OrvoNetworkError& error) {
      // Only HTTP status errors are translated here; other network errors travel on to account().
      // A 404 becomes an empty result when the caller allows it, 401 and 403 become the access
      // failure, and any other status is reported as unconfirmed.
      if (error.kind() != Kind::HttpStatus) throw;
      if (error.status() == 404 && missingOkay) co_return std::nullopt;
      if (error.status() == 401 || error.status() == 403) throw OrvoOnlineAccessFailure();
      fail("Quenmar could not confirm this request.");
    }
    co_return orvoJsonParse(response.body, QStringLiteral("Quenmar could not complete this request."));
  }

  // Reads one document as plain JSON. With missingOkay a missing document gives an empty object
  // without "_id", so callers test empty(). With a transaction the read becomes part of it.
  QCoro::Task<OrvoJson> document(QString uid, QString path, bool missingOkay = false, QString transaction = {}) {
    const std::shared_ptr<Impl> self = shared_from_this();
    QString suffix = u'/' + path;
    // Transaction tokens are base64 text, in which + and / are possible, and a bare + in a query
    // can be read as a space.
    if (!transaction.isEmpty()) suffix += QStringLiteral("?transaction=") + QString::fromLatin1(QUrl::toPercentEncoding(transaction));
    const OrvoJson none;
    const std::optional<OrvoJson> reply = co_await request(uid, true, suffix, none, missingOkay);
    if (!reply) co_return OrvoJson::object();
    // The reply must name exactly the document asked for; otherwise another record's data could be
    // taken for this one.
    if (!reply->is_object() || reply->value("name", OrvoJson()) != orvoJsonText(fullName(path))) {
      fail("Online record is unavailable.");
    }
    co_return decodeDocument(*reply, "Online record is unavailable.");
  }

  // Runs a query on a top-level collection, or on a subcollection when parent is given, as in
  // "chats/c1" with "messages". One bad element fails the whole query, so callers do not get a
  // silently shortened list.
  QCoro::Task<QList<OrvoJson>> query(QString uid, QString collection, OrvoJson clauses, QString parent = {}) {
    const std::shared_ptr<Impl> self = shared_from_this();
    const QString suffix = (parent.isEmpty() ? QString() : u'/' + parent) + QStringLiteral(":runQuery");
    const OrvoJson body = structuredQuery(collection, clauses);
    const std::optional<OrvoJson> reply = co_await request(uid, false, suffix, body);
    if (!reply || !reply->is_array()) fail("Online records are unavailable.");
    const QString prefix = rootName + u'/' + (parent.isEmpty() ? QString() : parent + u'/') + collection + u'/';
    QList<OrvoJson> documents;
    for (const auto& element : *reply) {
      if (!element.is_object()) fail("Online records are unavailable.");
      if (element.contains("error")) fail("This account cannot access these Online records.");
      const auto document = element.find("document");
      // The store also sends elements without a document, for instance when nothing matched, and
      // these are skipped.
      if (document == element.end()) continue;
      if (!document->is_object()) fail("Online records could not be verified.");
      const auto name = document->find("name");
      if (name == document->end() || !name->is_string() || !text(*name).startsWith(prefix)) {
        fail("Online records could not be verified.");
      }
      // What follows the prefix must be a valid id by itself, so the result is tied to the
      // collection that was queried.
      const QString rest = text(*name).mid(prefix.size());
      if (!OrvoChatBubbleLayout::validId(rest)) fail("Online records could not be verified.");
      documents.append(decodeDocument(*document, "Online records could not be verified."));
    }
    co_return documents;
  }

  // Builds a write that changes just the given fields: the mask lists their names and the store
  // leaves the others alone. With no fields the mask is empty, nothing is changed and the
  // precondition is still checked, which changeWithVersions() relies on. Without a precondition
  // the write creates a missing document.
  OrvoJson update(const QString& path, const OrvoJson& fields, const OrvoJson& precondition = {},
                  const char* timestamp = nullptr) const {
    OrvoJson encoded = OrvoJson::object();
    OrvoJson mask = OrvoJson::array();
    for (const auto& [key, value] : fields.items()) {
      encoded[key] = encodeValue(value);
      // Keys are sent as field paths, so they need to be simple names; the store would read a dot
      // as a step into a map.
      mask.push_back(key);
    }
    OrvoJson write = {{"update", {{"name", orvoJsonText(fullName(path))}, {"fields", std::move(encoded)}}},
                      {"updateMask", {{"fieldPaths", std::move(mask)}}}};
    if (!precondition.is_null()) write["currentDocument"] = precondition;
    // The server time is applied as part of this same write and is not listed in the mask.
    if (timestamp) write["updateTransforms"] = OrvoJson::array({serverTime(timestamp)});
    return write;
  }

  // Changes a document through transforms alone. The precondition is required here, unlike in
  // update(), so each caller has to say what it expects of the stored document.
  OrvoJson transform(const QString& path, OrvoJson fieldTransforms, const OrvoJson& precondition) const {
    return {{"transform", {{"document", orvoJsonText(fullName(path))}, {"fieldTransforms", std::move(fieldTransforms)}}},
            {"currentDocument", precondition}};
  }

  // Sends the writes as one atomic commit and returns only when the store has confirmed them. With
  // a transaction, the commit also ends it.
  QCoro::Task<void> commit(QString uid, OrvoJson writes, QString transaction = {}) {
    const std::shared_ptr<Impl> self = shared_from_this();
    // Has to be taken before the list is moved into the body, because it is compared with the
    // number of results below.
    const size_t count = writes.size();
    OrvoJson body = member("writes", std::move(writes));
    if (!transaction.isEmpty()) body["transaction"] = orvoJsonText(transaction);
    const QString suffix = QStringLiteral(":commit");
    const std::optional<OrvoJson> reply = co_await request(uid, false, suffix, body);
    const auto confirmed = [&]() {
      if (!reply || !reply->is_object() || !isTimestamp(reply->value("commitTime", OrvoJson()))) return false;
      const auto results = reply->find("writeResults");
      if (results == reply->end() || !results->is_array() || results->size() != count) return false;
      return std::all_of(results->begin(), results->end(), [](const OrvoJson& result) {
        return result.is_object() && isTimestamp(result.value("updateTime", OrvoJson()));
      });
    };
    // The writes may have been stored even though the reply cannot be verified, so the user is
    // told to refresh and the commit is not repeated here.
    if (!confirmed()) fail("Write not confirmed. Refresh before trying again.");
  }

  // Accepts exactly "rooms/<id>" or "chats/<id>". A longer path such as "chats/c1/messages" has
  // three parts and is refused.
  static QString parentPath(const QString& parent) {
    const QStringList parts = parent.split(u'/');
    if (parts.size() != 2 || (parts[0] != u"rooms" && parts[0] != u"chats") ||
        !OrvoChatBubbleLayout::validId(parts[1])) {
      fail("Invalid Online destination.");
    }
    return parent;
  }

  // Reads the chat or room and returns it if this uid may use it. Chats require the uid among the
  // participants; any other path is judged as a room, which must be active and public. Operations
  // call it before touching messages, and inside a transaction the check belongs to the same
  // snapshot.
  QCoro::Task<OrvoJson> authorizeParent(QString uid, QString path, QString transaction = {}) {
    const std::shared_ptr<Impl> self = shared_from_this();
    OrvoJson parent = co_await document(uid, path, false, transaction);
    if (path.startsWith(QStringLiteral("chats/"))) {
      if (!listContains(parent, "participants", uid)) fail("This account is not a conversation participant.");
    } else {
      const bool isPublic = parent.value("isPublic", OrvoJson()) == true || parent["_id"] == "public_room";
      if (parent.value("isActive", OrvoJson()) != true || !isPublic) fail("This public room is unavailable.");
    }
    co_return parent;
  }

  // The room rule of authorizeParent() as a test, used to filter lists without throwing.
  static bool publicActive(const OrvoJson& room) {
    return room.value("isActive", OrvoJson()) == true &&
           (room.value("isPublic", OrvoJson()) == true || room.value("_id", OrvoJson()) == "public_room");
  }

  // The store filters by participant and the filter is repeated on the decoded documents. Sorting
  // is done here, newest first; chats without a usable lastMessageTime count as 0 and go last, and
  // equal times keep the store's order.
  QCoro::Task<QList<OrvoJson>> recentChats(QString uid) {
    const std::shared_ptr<Impl> self = shared_from_this();
    const OrvoJson clauses = fieldFilter("participants", "ARRAY_CONTAINS", encodeValue(orvoJsonText(uid)));
    const QString collection = QStringLiteral("chats");
    QList<OrvoJson> chats = co_await query(uid, collection, clauses);
    chats.removeIf([&](const OrvoJson& chat) { return !listContains(chat, "participants", uid); });
    std::stable_sort(chats.begin(), chats.end(), [](const OrvoJson& a, const OrvoJson& b) {
      return timestampOrEpoch(a, "lastMessageTime") > timestampOrEpoch(b, "lastMessageTime");
    });
    co_return chats;
  }

  QCoro::Task<QList<OrvoJson>> newestMessages(QString uid, QString parent) {
    const QString collection = QStringLiteral("messages");
    const OrvoJson clauses = newestClauses();
    QList<OrvoJson> list = co_await query(uid, collection, clauses, parent);
    // The query returns the newest first and readers expect the oldest first.
    std::reverse(list.begin(), list.end());
    co_return list;
  }

  // Checks the id as well, so a malformed or own uid is refused before a request is made.
  static void notSelf(const QString& uid, const QString& target) {
    checkedId(target);
    if (target == uid) fail("Choose another member.");
  }

  // Takes two reads: usernames/<name> yields the uid, and users/<uid> yields the member's profile.
  QCoro::Task<OrvoJson> memberByUsername(QString uid, QString username) {
    const std::shared_ptr<Impl> self = shared_from_this();
    const QString name = normalisedUsername(username);
    const QString entryPath = QStringLiteral("usernames/") + name;
    const OrvoJson entry = co_await document(uid, entryPath);
    const auto target = entry.find("uid");
    if (target == entry.end() || !target->is_string()) fail("This username could not be found.");
    const QString memberPath = QStringLiteral("users/") + checkedId(text(*target));
    co_return co_await document(uid, memberPath);
  }

  // Expects a decoded profile, from which it takes "_id". It writes only to the caller's own
  // document, which must exist already. Adding the same member twice leaves one entry but renews
  // zezedUpdatedAt. The target is returned unchanged.
  QCoro::Task<OrvoJson> addZezed(QString uid, OrvoJson target) {
    const std::shared_ptr<Impl> self = shared_from_this();
    const QString targetId = text(target["_id"]);
    if (targetId == uid) fail("Choose another member.");
    const OrvoJson writes = writeList(transform(QStringLiteral("users/") + uid, zezedTransforms(targetId), existsCondition(true)));
    co_await commit(uid, writes);
    co_return target;
  }

  // Requires exactly two participants, so a group holding both members does not count. When a and
  // b differ, the size check and the two lookups together leave no room for a third person.
  static bool twoPersonChat(const OrvoJson& chat, const QString& a, const QString& b) {
    const auto participants = chat.find("participants");
    return chat.value("type", OrvoJson()) == "private" && participants != chat.end() && participants->is_array() &&
           participants->size() == 2 && listContains(chat, "participants", a) && listContains(chat, "participants", b);
  }

  // Returns the most recent private chat with the target, or creates one. The search goes through
  // recentChats(), so an existing conversation is reused and its history kept.
  QCoro::Task<OrvoJson> begin(QString uid, QString target) {
    const std::shared_ptr<Impl> self = shared_from_this();
    notSelf(uid, target);
    const QList<OrvoJson> chats = co_await recentChats(uid);
    for (const OrvoJson& chat : chats) {
      if (twoPersonChat(chat, uid, target)) co_return chat;
    }
    const QString path = QStringLiteral("chats/") + newId();
    const OrvoJson writes = writeList(update(path, newChatFields(uid, target), existsCondition(false), "lastMessageTime"));
    co_await commit(uid, writes);
    // Read back because lastMessageTime is set by the server and the caller needs the stored
    // document. The check confirms that it is the chat just requested.
    OrvoJson created = co_await document(uid, path);
    if (!twoPersonChat(created, uid, target)) fail("Conversation could not be verified.");
    co_return created;
  }

  // The bubble store.
  BubbleCache& cacheFor(const QString& key) {
    // Finds or creates the entry. Eviction follows insertion order, not last use. A returned
    // reference can die when another read evicts the entry or close() clears the map, so fetch it
    // again after each co_await and do not keep it across one.
    auto it = caches.find(key);
    if (it != caches.end()) return it->second;
    while (qsizetype(caches.size()) >= kBubbleCaches && !cacheOrder.empty()) {
      caches.erase(cacheOrder.front());
      cacheOrder.pop_front();
    }
    cacheOrder.push_back(key);
    return caches[key];
  }

  void dropCache(const QString& key) {
    caches.erase(key);
    cacheOrder.erase(std::remove(cacheOrder.begin(), cacheOrder.end(), key), cacheOrder.end());
  }

  // Reads the newest 50 messages and completes the merged groups that appear among them with their
  // older members. Example: if m90 is recent and grouped with m3, m3 is fetched on its own, while
  // a group wholly outside the 50 is left alone. Older members come from the cache where possible.
  QCoro::Task<OrvoOnlineBubbleSnapshot> readBubbles(QString uid, QString chatId, QString key) {
    const std::shared_ptr<Impl> self = shared_from_this();
    const QString path = QStringLiteral("chats/") + chatId;
    const OrvoJson chat = co_await authorizeParent(uid, path);
    const OrvoChatBubbleLayout layout = OrvoChatBubbleLayout::fromFirestore(chat.value("bubbleGroups", OrvoJson()));
    const QList<OrvoJson> recent = co_await newestMessages(uid, path);
    QHash<QString, OrvoJson> recentById;
    QStringList recentIds;
    for (const OrvoJson& message : recent) {
      const QString id = text(message["_id"]);
      recentById.insert(id, message);
      recentIds.append(id);
    }
    // close() has emptied the cache by now if it ran during the reads. Going on would let
    // cacheFor() put an entry back.
    if (closed) fail("Account changed. Open Quenmar again.");
    const std::string layoutKey = orvoJsonEncode(layout.toFirestore());
    {
      BubbleCache& cache = cacheFor(key);
      // A new entry has no key and always differs. After a merge made elsewhere the encoded layout
      // changes, and copies gathered for the old grouping are dropped.
      if (cache.layoutKey != layoutKey) {
        cache.messages.clear();
        cache.fetchedAt.clear();
        cache.layoutKey = layoutKey;
      }
    }
    const qint64 now = clock->monotonicMicros();
    QList<const QStringList*> touched;
    QStringList needed;
    QSet<QString> neededSet;
    for (const auto& group : layout.groups()) {
      // Groups without a recent member are skipped, so old merges cost no reads.
      if (std::none_of(group.second.begin(), group.second.end(), [&](const QString& id) { return recentById.contains(id); })) {
        continue;
      }
      touched.append(&group.second);
      for (const QString& id : group.second) {
        if (!neededSet.contains(id)) {
          neededSet.insert(id);
          needed.append(id);
        }
      }
    }
    QStringList missing;
    {
      BubbleCache& cache = cacheFor(key);
      // keys() returns a copy, which allows removing entries during the loop. Messages no longer
      // needed go, so the cache does not grow as the chat moves on.
      for (const QString& id : cache.messages.keys()) {
        if (!neededSet.contains(id)) cache.messages.remove(id);
      }
      for (const QString& id : cache.fetchedAt.keys()) {
        if (!neededSet.contains(id)) cache.fetchedAt.remove(id);
      }
      for (const QStringList* group : touched) {
        // If a recent member has another update time than its cached copy, the whole group is
        // forgotten and its older members are read again. This must run before the loop below
        // overwrites the cached copies, or no difference would ever be seen.
        const bool changed = std::any_of(group->begin(), group->end(), [&](const QString& id) {
          return recentById.contains(id) && cache.messages.contains(id) &&
                 cache.messages[id].value("_updateTime", OrvoJson()) != recentById[id].value("_updateTime", OrvoJson());
        });
        if (!changed) continue;
        for (const QString& id : *group) {
          cache.messages.remove(id);
          cache.fetchedAt.remove(id);
        }
      }
      // Recent messages were just read, so they refresh the cache at no cost and are never in the
      // missing list.
      for (const QString& id : needed) {
        if (!recentById.contains(id)) continue;
        cache.messages[id] = recentById[id];
        cache.fetchedAt[id] = now;
      }
      for (const QString& id : needed) {
        if (recentById.contains(id)) continue;
        auto at = cache.fetchedAt.constFind(id);
        // Applies to absent documents as well: a deleted member has a fetchedAt entry and no
        // message, and is not asked for again until the period is over.
        if (at != cache.fetchedAt.constEnd() && now - *at < kBubbleRefetchMicros) continue;
        missing.append(id);
        cache.messages.remove(id);
        cache.fetchedAt.remove(id);
      }
    }
    const QStringList fetch = missing.mid(0, kBubbleFetchLimit);
    // Four reads run at a time, so ten ids go out as 4, 4 and 2. The reads of a batch are all
    // started before the first is awaited.
    for (qsizetype start = 0; start < fetch.size(); start += 4) {
      QList<OrvoCompletion<OrvoJson>> reads;
      for (qsizetype i = start; i < std::min(start + 4, fetch.size()); ++i) {
        const QString messagePath = path + QStringLiteral("/messages/") + segment(fetch[i]);
        reads.append(orvoShareTask(document(uid, messagePath, true)));
      }
      for (qsizetype i = 0; i < reads.size(); ++i) {
        auto reading = reads[i].wait();
        const OrvoJson found = co_await reading;
        // Checked after each wait, before cacheFor(), for the same reason as above: a closed
        // service must not fill its cache again.
        if (closed) fail("Account changed. Open Quenmar again.");
        BubbleCache& cache = cacheFor(key);
        const QString id = fetch[start + i];
        // Recorded even when the document is missing. The time is the one taken before the
        // fetches, so the refetch period counts from there.
        cache.fetchedAt[id] = now;
        if (!found.empty()) cache.messages[id] = found;
      }
    }
    BubbleCache& cache = cacheFor(key);
    QHash<QString, OrvoJson> all = recentById;
    // Adds the older group members to the recent messages. For ids in both, the cache already
    // holds the copy just read.
    for (auto it = cache.messages.constBegin(); it != cache.messages.constEnd(); ++it) all[it.key()] = it.value();
    OrvoChatBubbleParts parts;
    for (auto it = all.begin(); it != all.end(); ++it) {
      // Worked out on every read, cached messages included, because it depends on the chat's
      // current participants.
      const bool mergeable = mayMerge(it.value(), chat);
      if (mergeable) parts.insert(it.key(), OrvoChatBubblePart{it.key()});
      it.value()["_bubbleMergeable"] = mergeable;
      if (auto cached = cache.messages.find(it.key()); cached != cache.messages.end()) {
        (*cached)["_bubbleMergeable"] = mergeable;
      }
    }
    QStringList visible = layout.includeHydratedRoots(recentIds, parts);
    // Oldest first, with the id breaking ties so that messages of the same time keep one order
    // between reads.
    std::stable_sort(visible.begin(), visible.end(), [&](const QString& a, const QString& b) {
      const qint64 ta = timestampOrEpoch(all[a], "timestamp");
      const qint64 tb = timestampOrEpoch(all[b], "timestamp");
      return ta != tb ? ta < tb : a < b;
    });
    OrvoOnlineBubbleSnapshot snapshot;
    for (const QString& id : visible) snapshot.messages.append(all.value(id));
    snapshot.messagesById = all;
    snapshot.bubbleGroups = layout;
    co_return snapshot;
  }

  // The layout after the merge, with the member messages it rests on (every one checked).
  QCoro::Task<std::pair<OrvoChatBubbleLayout, QList<OrvoJson>>> mergedLayout(QString uid, QString path, OrvoJson chat,
                                                                              std::optional<QString> source,
                                                                              std::optional<QString> destination,
                                                                              QString transaction) {
    const std::shared_ptr<Impl> self = shared_from_this();
    // A missing source or destination asks for a reset: the empty layout replaces all groups, and
    // no messages need checking.
    if (!source || !destination) co_return std::pair{OrvoChatBubbleLayout::empty(), QList<OrvoJson>{}};
    checkedId(*source);
    checkedId(*destination);
    const OrvoChatBubbleLayout current = OrvoChatBubbleLayout::fromFirestore(chat.value("bubbleGroups", OrvoJson()));
    const std::optional<OrvoChatBubbleLayout> merged = current.merge(*source, *destination);
    // The layout refuses the pair, which is reported as a view that needs refreshing.
    if (!merged) fail("Refresh before merging these bubbles.");
    const QStringList ids = *merged->group(*destination);
    QList<OrvoJson> members;
    for (qsizetype start = 0; start < ids.size(); start += 4) {
      QList<OrvoCompletion<OrvoJson>> reads;
      for (qsizetype i = start; i < std::min(start + 4, ids.size()); ++i) {
        const QString messagePath = path + QStringLiteral("/messages/") + segment(ids[i]);
        reads.append(orvoShareTask(document(uid, messagePath, false, transaction)));
      }
      for (auto& read : reads) {
        auto reading = read.wait();
        members.append(co_await reading);
      }
    }
    for (const OrvoJson& member : members) {
      if (!mayMerge(member, chat)) fail("Only original text bubbles can be merged.");
    }
    co_return std::pair{*merged, members};
  }

  // Stores a new grouping, preferably in a read-write transaction so that the chat, its layout and
  // the messages cannot change between check and write. Where transactions are refused to this
  // account it falls back to version preconditions.
  QCoro::Task<void> changeBubbles(QString uid, QString chatId, std::optional<QString> source,
                                  std::optional<QString> destination) {
    const std::shared_ptr<Impl> self = shared_from_this();
    const QString path = QStringLiteral("chats/") + checkedId(chatId);
    const QString key = uid + u'/' + chatId;
    std::optional<OrvoJson> began;
    try {
      const QString suffix = QStringLiteral(":beginTransaction");
      const OrvoJson options = member("options", member("readWrite", OrvoJson::object()));
      began = co_await request(uid, false, suffix, options);
    } catch (const OrvoOnlineAccessFailure&) {
      began.reset();
    }
    // The fallback is run here and not in the handler, because co_await is not allowed inside a
    // catch block.
    if (!began) {
      co_await changeWithVersions(uid, path, source, destination);
      dropCache(key);
      co_return;
    }
    const auto id = began->is_object() ? began->find("transaction") : began->end();
    if (id == began->end() || !id->is_string() || id->get<std::string>().empty()) {
      fail("Shared bubble transaction unavailable.");
    }
    const QString transaction = text(*id);
    // Holds the failure until after the handler, since the rollback has to be awaited outside it.
    std::exception_ptr failure;
    try {
      const OrvoJson chat = co_await authorizeParent(uid, path, transaction);
      const auto [layout, members] = co_await mergedLayout(uid, path, chat, source, destination, transaction);
      // Needs no precondition: the chat and the members were read in the transaction that this
      // commit closes.
      const OrvoJson writes = writeList(update(path, member("bubbleGroups", layout.toFirestore())));
      co_await commit(uid, writes, transaction);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      try {
        const QString suffix = QStringLiteral(":rollback");
        const OrvoJson body = member("transaction", orvoJsonText(transaction));
        // Frees the transaction early instead of leaving it to expire. A failing rollback is
        // ignored so that the caller gets the original reason.
        co_await request(uid, false, suffix, body);
      } catch (...) {
      }
      std::rethrow_exception(failure);
    }
    // Reached only after a confirmed commit. The next read then starts with an empty cache for
    // this chat.
    dropCache(key);
  }

  // Does without a transaction by tying the commit to the versions that were read. If the chat or
  // one of the messages changed in between, its precondition fails and the store rejects the whole
  // commit.
  QCoro::Task<void> changeWithVersions(QString uid, QString path, std::optional<QString> source,
                                       std::optional<QString> destination) {
    const std::shared_ptr<Impl> self = shared_from_this();
    const OrvoJson chat = co_await authorizeParent(uid, path);
    if (!isTimestamp(chat.value("_updateTime", OrvoJson()))) fail("Refresh before merging these bubbles.");
    const QString noTransaction;
    const auto [layout, members] = co_await mergedLayout(uid, path, chat, source, destination, noTransaction);
    OrvoJson writes = writeList(update(path, member("bubbleGroups", layout.toFirestore()), versionCondition(chat["_updateTime"])));
    for (const OrvoJson& message : members) {
      if (!isTimestamp(message.value("_updateTime", OrvoJson()))) fail("Refresh before merging these bubbles.");
      // Writes no fields; it is there for its precondition. A group of three messages therefore
      // commits four writes, one for the chat and three that only check versions.
      writes.push_back(update(path + QStringLiteral("/messages/") + text(message["_id"]), OrvoJson::object(),
                              versionCondition(message["_updateTime"])));
    }
    co_await commit(uid, std::move(writes));
  }
};

// Settles where the store is and which client and clock are used. A client or clock given in the
// options is borrowed and has to outlive the operations.
OrvoOnlineService::OrvoOnlineService(TokenGetter tokenGetter, UidGetter uidGetter, OrvoOnlineOptions options)
    : impl_(std::make_shared<Impl>()) {
  impl_->tokenGetter = std::move(tokenGetter);
  impl_->uidGetter = std::move(uidGetter);
  // This has to come before the client is built below, because OrvoNetwork receives
  // options.network with the added plain-http origins.
  if (options.documentsRoot.isEmpty()) {
    impl_->root = documentsRootFor(orvoDocumentStoreBase(), orvoBackendProjectId());
    // The emulator mode's document store is reached over plain http, and only that one.
    options.network.plainHttpOrigins += orvoDocumentStorePlainHttpOrigins();
  } else {
    impl_->root = options.documentsRoot;
  }
  const QString rootPath = impl_->root.path();
  // Cuts the path at "projects/", so "/v1/projects/p/databases/(default)/documents" gives
  // "projects/p/databases/(default)/documents".
  impl_->rootName = rootPath.mid(rootPath.indexOf(QStringLiteral("projects/")));
  impl_->clock = options.clock ? options.clock : &OrvoClock::system();
  if (options.client) {
    impl_->client = options.client;
  } else {
    impl_->ownClient = std::make_unique<OrvoNetwork>(options.network);
    impl_->client = impl_->ownClient.get();
  }
}

OrvoOnlineService::~OrvoOnlineService() { close(); }

bool OrvoOnlineService::isOriginalText(const OrvoJson& message) { return originalText(message); }

// Trailing slashes are removed first, so base paths "/store" and "/store/" both lead to
// "/store/v1/projects/...".
QUrl OrvoOnlineService::documentsRootFor(const QUrl& base, const QString& projectId) {
  QUrl root = base;
  QString path = base.path();
  while (path.endsWith(u'/')) path.chop(1);
  root.setPath(path + QStringLiteral("/v1/projects/") + projectId + QStringLiteral("/databases/(default)/documents"));
  return root;
}

// Does not cancel running operations. They keep the state alive and fail at their next account
// check. Further calls have no effect.
void OrvoOnlineService::close() {
  if (impl_->closed) return;
  impl_->closed = true;
  impl_->caches.clear();
  impl_->cacheOrder.clear();
  impl_->pendingBubbles.clear();
  // A client of our own ends with the last operation still holding the state.
}

bool OrvoOnlineService::isClosed() const { return impl_->closed; }

// Without a uid this reads the member's own profile. One's own may be missing and then comes back
// empty, as for a new account; another member's missing profile is a failure.
QCoro::Task<OrvoJson> OrvoOnlineService::profile(std::optional<QString> uid) {
  Impl* impl = impl_.get();
  return impl_->account<OrvoJson>([impl, uid](QString self) {
    const QString target = uid ? *uid : self;
    return impl->document(self, QStringLiteral("users/") + segment(target), target == self);
  });
}

// Differs from profile() in that another member's missing profile gives an empty object too.
QCoro::Task<OrvoJson> OrvoOnlineService::profileIfPresent(QString uid) {
  Impl* impl = impl_.get();
  return impl_->account<OrvoJson>(
      [impl, uid](QString self) { return impl->document(self, QStringLiteral("users/") + segment(uid), true); });
}

// Creates the profile if there is none, since the write has no precondition. Fields not handled
// here keep their stored values.
QCoro::Task<void> OrvoOnlineService::saveProfile(QString aboutMe, QString displayName, QString handle,
                                                 std::optional<QString> templeName) {
  Impl* impl = impl_.get();
  return impl_->account<void>([=](QString self) -> QCoro::Task<void> {
    // The values are passed as parameters so that the coroutine frame owns copies of them. A
    // coroutine lambda does not copy its captures into its frame but reads them from the closure,
    // which would have to live as long. The methods below use the same pattern.
    return [](Impl* impl, QString self, QString aboutMe, QString displayName, QString handle,
              std::optional<QString> templeName) -> QCoro::Task<void> {
      if (orvoTrim(displayName).isEmpty()) fail("Enter a display name.");
      const OrvoJson fields = profileFields(self, displayName, aboutMe, handle, templeName);
      const OrvoJson writes = writeList(impl->update(QStringLiteral("users/") + self, fields, OrvoJson(), "updatedAt"));
      co_await impl->commit(self, writes);
    }(impl, self, aboutMe, displayName, handle, templeName);
  });
}

QCoro::Task<OrvoJson> OrvoOnlineService::addZezed(QString username) {
  Impl* impl = impl_.get();
  return impl_->account<OrvoJson>([impl, username](QString self) {
    return [](Impl* impl, QString self, QString username) -> QCoro::Task<OrvoJson> {
      OrvoJson target = co_await impl->memberByUsername(self, username);
      co_return co_await impl->addZezed(self, std::move(target));
    }(impl, self, username);
  });
}

QCoro::Task<OrvoJson> OrvoOnlineService::addZezedByUid(QString uid) {
  Impl* impl = impl_.get();
  return impl_->account<OrvoJson>([impl, uid](QString self) {
    return [](Impl* impl, QString self, QString uid) -> QCoro::Task<OrvoJson> {
      // Comes first because the id goes straight into a path and must be valid.
      Impl::notSelf(self, uid);
      const QString path = QStringLiteral("users/") + uid;
      OrvoJson target = co_await impl->document(self, path);
      co_return co_await impl->addZezed(self, std::move(target));
    }(impl, self, uid);
  });
}

QCoro::Task<QList<OrvoJson>> OrvoOnlineService::activeRooms() {
  Impl* impl = impl_.get();
  return impl_->account<QList<OrvoJson>>([impl](QString self) {
    return [](Impl* impl, QString self) -> QCoro::Task<QList<OrvoJson>> {
      const QString collection = QStringLiteral("rooms");
      const OrvoJson clauses = fieldFilter("isActive", "EQUAL", encodeValue(true));
      QList<OrvoJson> rooms = co_await impl->query(self, collection, clauses);
      // The query can filter on just one field, so the public rule is applied here to the active
      // rooms it returned.
      rooms.removeIf([](const OrvoJson& room) { return !Impl::publicActive(room); });
      co_return rooms;
    }(impl, self);
  });
}

// Reads the room, then changes the participant list and the counter in one write bound to the
// version read. If someone else joins in between, the commit fails and the counter cannot drift
// from the list.
QCoro::Task<void> OrvoOnlineService::setMembership(QString roomId, bool join) {
  Impl* impl = impl_.get();
  return impl_->account<void>([=](QString self) {
    return [](Impl* impl, QString self, QString roomId, bool join) -> QCoro::Task<void> {
      const QString path = QStringLiteral("rooms/") + checkedId(roomId);
      const OrvoJson room = co_await impl->authorizeParent(self, path);
      const auto participants = room.find("participants");
      if (participants != room.end() && !participants->is_array()) fail("Room membership is unavailable.");
      // Joining when already in, or leaving when already out, ends here without a write. Otherwise
      // the counter would move although the list stays the same.
      if (listContains(room, "participants", self) == join) co_return;
      if (!isTimestamp(room.value("_updateTime", OrvoJson()))) fail("Room membership could not be verified.");
      const auto count = room.find("participantCount");
      if (count != room.end() && !count->is_number_integer()) fail("Room membership is unavailable.");
      // A room without participantCount keeps going without one; only an existing counter is
      // adjusted.
      OrvoJson transforms = membershipTransforms(self, join, count != room.end());
      const OrvoJson writes = writeList(impl->transform(path, std::move(transforms), versionCondition(room["_updateTime"])));
      co_await impl->commit(self, writes);
    }(impl, self, roomId, join);
  });
}

QCoro::Task<QList<OrvoJson>> OrvoOnlineService::recentChats() {
  Impl* impl = impl_.get();
  return impl_->account<QList<OrvoJson>>([impl](QString self) { return impl->recentChats(self); });
}

QCoro::Task<OrvoJson> OrvoOnlineService::beginConversation(QString username) {
  Impl* impl = impl_.get();
  return impl_->account<OrvoJson>([impl, username](QString self) {
    return [](Impl* impl, QString self, QString username) -> QCoro::Task<OrvoJson> {
      const OrvoJson target = co_await impl->memberByUsername(self, username);
      co_return co_await impl->begin(self, text(target["_id"]));
    }(impl, self, username);
  });
}

QCoro::Task<OrvoJson> OrvoOnlineService::beginConversationByUid(QString uid) {
  Impl* impl = impl_.get();
  return impl_->account<OrvoJson>([impl, uid](QString self) {
    return [](Impl* impl, QString self, QString uid) -> QCoro::Task<OrvoJson> {
      Impl::notSelf(self, uid);
      const QString path = QStringLiteral("users/") + uid;
      // The profile itself is not used; the read makes the call fail for a member who does not
      // exist.
      co_await impl->document(self, path);
      co_return co_await impl->begin(self, uid);
    }(impl, self, uid);
  });
}

// Stricter than authorizeParent(): the chat must be private and hold exactly two different, valid
// ids. The participants field is known to be an array here, because the membership check would
// have failed otherwise.
QCoro::Task<OrvoJson> OrvoOnlineService::conversation(QString chatId) {
  Impl* impl = impl_.get();
  return impl_->account<OrvoJson>([impl, chatId](QString self) {
    return [](Impl* impl, QString self, QString chatId) -> QCoro::Task<OrvoJson> {
      const QString path = QStringLiteral("chats/") + checkedId(chatId);
      OrvoJson chat = co_await impl->authorizeParent(self, path);
      const OrvoJson& participants = chat["participants"];
      const bool valid = chat.value("type", OrvoJson()) == "private" && participants.size() == 2 &&
                         participants[0].is_string() && participants[1].is_string() &&
                         participants[0] != participants[1] && OrvoChatBubbleLayout::validId(text(participants[0])) &&
                         OrvoChatBubbleLayout::validId(text(participants[1]));
      if (!valid) fail("This private conversation is unavailable.");
      co_return chat;
    }(impl, self, chatId);
  });
}

QCoro::Task<QList<OrvoJson>> OrvoOnlineService::messages(QString parent) {
  Impl* impl = impl_.get();
  return impl_->account<QList<OrvoJson>>([impl, parent](QString self) {
    return [](Impl* impl, QString self, QString parent) -> QCoro::Task<QList<OrvoJson>> {
      const QString path = Impl::parentPath(parent);
      // Runs before the query, so messages are requested only for a parent this account may read.
      co_await impl->authorizeParent(self, path);
      co_return co_await impl->newestMessages(self, path);
    }(impl, self, parent);
  });
}

// Stores the message and the parent's preview in one commit, so neither can appear without the
// other. Both times are set by the server.
QCoro::Task<void> OrvoOnlineService::postMessage(QString parent, QString body) {
  Impl* impl = impl_.get();
  return impl_->account<void>([=](QString self) {
    return [](Impl* impl, QString self, QString parent, QString body) -> QCoro::Task<void> {
      const QString path = Impl::parentPath(parent);
      const QString trimmed = orvoTrim(body);
      if (trimmed.isEmpty()) fail("Enter a message before sending.");
      co_await impl->authorizeParent(self, path);
      const bool chat = path.startsWith(QStringLiteral("chats/"));
      OrvoJson writes = writeList(
          impl->update(path + QStringLiteral("/messages/") + newId(), postFields(trimmed, self, chat), existsCondition(false),
                       "timestamp"),
          impl->update(path, lastMessageFields(trimmed, self, chat), existsCondition(true),
                       chat ? "lastMessageTime" : "lastMessageAt"));
      co_await impl->commit(self, std::move(writes));
    }(impl, self, parent, body);
  });
}

// Callers asking for the same chat at the same time share one read. The key includes the uid, so a
// read begun for one account is not handed to another.
QCoro::Task<OrvoOnlineBubbleSnapshot> OrvoOnlineService::conversationBubbles(QString chatId) {
  Impl* impl = impl_.get();
  return impl_->account<OrvoOnlineBubbleSnapshot>([impl, chatId](QString self) {
    // Takes a shared_ptr because the shared read may go on after the caller that started it is
    // gone.
    return [](std::shared_ptr<Impl> impl, QString self, QString chatId) -> QCoro::Task<OrvoOnlineBubbleSnapshot> {
      const QString key = self + u'/' + checkedId(chatId);
      auto pending = impl->pendingBubbles.find(key);
      if (pending == impl->pendingBubbles.end()) {
        OrvoCompletion<OrvoOnlineBubbleSnapshot> read = orvoShareTask(
            [](std::shared_ptr<Impl> impl, QString self, QString chatId, QString key) -> QCoro::Task<OrvoOnlineBubbleSnapshot> {
              try {
                OrvoOnlineBubbleSnapshot snapshot = co_await impl->readBubbles(self, chatId, key);
                // Removed before the result is delivered, so a call made afterwards starts a new
                // read and does not receive an old snapshot.
                impl->pendingBubbles.remove(key);
                co_return snapshot;
              } catch (...) {
                impl->pendingBubbles.remove(key);
                throw;
              }
            }(impl, self, chatId, key));
        // The task starts at once and may already be finished here. In that case its removal has
        // run before this insertion, and inserting it now would leave a finished read in the table
        // to answer later calls.
        if (!read.isDone()) pending = impl->pendingBubbles.insert(key, read);
        else {
          auto done = read.wait();
          co_return co_await done;
        }
      }
      auto shared = pending->wait();
      co_return co_await shared;
    }(impl->shared_from_this(), self, chatId);
  });
}

// With both ids the source bubble is merged into the destination; if either is absent, all
// grouping in the chat is cleared.
QCoro::Task<void> OrvoOnlineService::changeBubbles(QString chatId, std::optional<QString> source,
                                                   std::optional<QString> destination) {
  Impl* impl = impl_.get();
  return impl_->account<void>(
      [=](QString self) { return impl->changeBubbles(self, chatId, source, destination); });
}
