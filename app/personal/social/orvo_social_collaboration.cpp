/*
 * Runs the calendar, inbox and message requests of one account through three injected functions,
 * and caches the first inbox page with two badge flags. Cloud requests all pass through call(),
 * which checks the account before sending and again on the reply, so a late answer is never
 * delivered under another account. refresh() alone fills the snapshot; markSeen() ends by
 * reloading it, while calendar() touches just the calendar flag. A revision counter settles which
 * of several overlapping replies may set that flag. Coroutines that use members after a wait hold
 * a QPointer to notice their own destruction.
 */
#include "app/personal/social/orvo_social_collaboration.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

using Json = nlohmann::ordered_json;

namespace {

QString signInAgain() { return QStringLiteral("Sign in again to use Quenmar."); }
QString incompleteResponse() { return QStringLiteral("Quenmar returned an incomplete response."); }

constexpr const char kCalendarFunction[] = "orvoSocialCalendar";
constexpr const char kInboxFunction[] = "orvoSocialInbox";
constexpr const char kMessageFunction[] = "sendOrvoSocialMessage";

// A missing key or a non-boolean value, such as 1 or "true", counts as false instead of throwing.
bool isTrue(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

// On a value that is not an object find() gives end(), so calendar() can call this before it tests
// the type. Anything but a string yields the empty text that calendar() refuses.
std::string operationOf(const Json& request) {
  const auto it = request.find("operation");
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

OrvoSocialCollaboration::OrvoSocialCollaboration(CallFunction call, OpenConversationFunction openConversation,
                                                 CurrentUidFunction currentUid, QObject* parent)
    : QObject(parent),
      call_(std::move(call)),
      openConversation_(std::move(openConversation)),
      currentUid_(std::move(currentUid)),
      nextCursor_(std::make_unique<Json>(nullptr)) {
  // An empty std::function would throw only at its first use; refused here, all three can be
  // invoked later without a test.
  if (!call_ || !openConversation_ || !currentUid_) {
    throw OrvoArgumentError(QStringLiteral("functions"), QStringLiteral("The collaboration service needs all three functions."));
  }
  // Read once and not updated later: a service built while nobody is signed in has no owner and
  // stays not current even after a sign-in.
  ownerUid_ = currentUid_();
}

OrvoSocialCollaboration::~OrvoSocialCollaboration() = default;

// The uid is asked for afresh on each call. A service made for A turns false when B signs in and
// true again if A returns, unless close() came in between.
bool OrvoSocialCollaboration::isCurrent() const {
  if (closed_ || !ownerUid_) return false;
  const std::optional<QString> uid = currentUid_();
  return uid && *uid == *ownerUid_;
}

bool OrvoSocialCollaboration::hasUnread() const { return isCurrent() && unread_; }
bool OrvoSocialCollaboration::hasCalendarUpdates() const { return isCurrent() && calendarUpdates_; }

QList<Json> OrvoSocialCollaboration::items() const { return isCurrent() ? items_ : QList<Json>(); }

Json OrvoSocialCollaboration::nextCursor() const { return *nextCursor_; }

void OrvoSocialCollaboration::check() const {
  if (!isCurrent()) throw OrvoStateError(signInAgain());
}

QCoro::Task<Json> OrvoSocialCollaboration::call(QString functionName, Json data) {
  check();
  QPointer<OrvoSocialCollaboration> self(this);
  auto pending = call_(functionName, std::move(data));
  Json result = co_await std::move(pending);
  // The account may have changed, or the service gone, while the call ran.
  if (!self) throw OrvoStateError(signInAgain());
  // This reads members, so it must come after the test that the service still exists.
  check();
  if (!result.is_object()) throw OrvoFormatError(incompleteResponse());
  co_return result;
}

QCoro::Task<Json> OrvoSocialCollaboration::calendar(Json request) {
  // Copied out before the request is moved into call(), because the reply is interpreted by it.
  const std::string operation = operationOf(request);
  if (!request.is_object() || operation.empty()) {
    throw OrvoArgumentError(QStringLiteral("request"), QStringLiteral("A calendar request names its operation."));
  }
  // Taken before the request starts. If it is 4 here and a "respond" raises it to 5 during the
  // wait, a "seenUpdates" reply no longer matches and is not applied.
  const qint64 revision = updateRevision_;
  QPointer<OrvoSocialCollaboration> self(this);
  auto pending = call(QString::fromLatin1(kCalendarFunction), std::move(request));
  Json reply = co_await std::move(pending);
  if (!self) throw OrvoStateError(signInAgain());
  if (operation == "respond" && isTrue(reply, "calendarUpdated")) {
    // No revision is compared here: a confirmed calendar change always turns the flag on, and the
    // new number stops replies to requests begun earlier from turning it off.
    ++updateRevision_;
    calendarUpdates_ = true;
    Q_EMIT changed();
  } else if (operation == "seenUpdates") {
    const auto flag = reply.find("hasCalendarUpdates");
    // A reply that started before a newer flag change leaves it alone.
    if (flag != reply.end() && flag->is_boolean() && updateRevision_ == revision) {
      ++updateRevision_;
      calendarUpdates_ = flag->get<bool>();
      Q_EMIT changed();
    }
  }
  co_return reply;
}

QCoro::Task<Json> OrvoSocialCollaboration::inboxPage(Json cursor) {
  Json request = {{"operation", "list"}};
  if (!cursor.is_null()) request["cursor"] = std::move(cursor);
  auto pending = call(QString::fromLatin1(kInboxFunction), std::move(request));
  co_return co_await std::move(pending);
}

QCoro::Task<void> OrvoSocialCollaboration::refreshInbox() {
  if (!isCurrent()) throw OrvoStateError(signInAgain());
  if (!refreshing_) {
    // refresh() resets refreshing_ itself when its reply arrives. If it already ended inside this
    // call, that reset has passed, and storing the finished task would make later callers join it
    // instead of loading again.
    OrvoCompletion<void> running = orvoShareTask(refresh());
    // A refresh that ended before its first wait is not in flight any more.
    if (!running.isDone()) refreshing_ = running;
    auto waiting = running.wait();
    co_await std::move(waiting);
    co_return;
  }
  auto waiting = refreshing_->wait();
  co_await std::move(waiting);
}

QCoro::Task<void> OrvoSocialCollaboration::refresh() {
  QPointer<OrvoSocialCollaboration> self(this);
  const qint64 revision = updateRevision_;
  Json reply;
  try {
    auto pending = inboxPage(Json());
    reply = co_await std::move(pending);
  } catch (...) {
    // Without this a failed load would stay registered, and later callers would join it instead of
    // sending a new request.
    if (self) refreshing_.reset();
    throw;
  }
  if (!self) throw OrvoStateError(signInAgain());
  // Cleared before the checks and the signal, so a malformed page does not block the next refresh
  // and a slot of changed() that refreshes starts a new request.
  refreshing_.reset();
  // The whole reply is checked before anything changes, so a bad page never moves the cursor
  // away from the snapshot it belongs to.
  QList<Json> items;
  // A reply without "items" is accepted as an empty page, whereas an "items" of another type, or
  // one entry that is not an object, rejects the whole reply.
  if (const auto found = reply.find("items"); found != reply.end()) {
    if (!found->is_array()) throw OrvoFormatError(incompleteResponse(), QStringLiteral("items"));
    for (const Json& item : *found) {
      if (!item.is_object()) throw OrvoFormatError(incompleteResponse(), QStringLiteral("items"));
      items.append(item);
    }
  }
  const auto cursor = reply.find("nextCursor");
  *nextCursor_ = cursor != reply.end() && cursor->is_object() ? *cursor : Json(nullptr);
  items_ = std::move(items);
  unread_ = isTrue(reply, "hasUnread");
  // The list reply may predate a calendar change made while it was under way, so its calendar flag
  // counts only if the revision stood still. The items and the unread flag are taken either way.
  if (updateRevision_ == revision) calendarUpdates_ = isTrue(reply, "hasCalendarUpdates");
  Q_EMIT changed();
}

// The unread flag is not changed locally but comes from the reload that follows. If the "seen"
// call fails, its error leaves here before any reload.
QCoro::Task<void> OrvoSocialCollaboration::markSeen(QStringList ids) {
  Json list = Json::array();
  for (const QString& id : ids) list.push_back(orvoJsonText(id));
  QPointer<OrvoSocialCollaboration> self(this);
  Json request = {{"operation", "seen"}, {"ids", std::move(list)}};
  auto pending = call(QString::fromLatin1(kInboxFunction), std::move(request));
  co_await std::move(pending);
  if (!self) throw OrvoStateError(signInAgain());
  auto refreshing = refreshInbox();
  co_await std::move(refreshing);
}

// Each call draws a new messageId, so sending the same text again goes out under a different id.
QCoro::Task<void> OrvoSocialCollaboration::send(QString chatId, QString text, bool isPrayer) {
  Json request = {{"chatId", orvoJsonText(chatId)},
                  {"text", orvoJsonText(text)},
                  {"isPrayer", isPrayer},
                  {"messageId", orvoJsonText(newRequestId())}};
  auto pending = call(QString::fromLatin1(kMessageFunction), std::move(request));
  co_await std::move(pending);
}

// The wait lasts as long as the conversation page is open, so the account can change meanwhile;
// the last check then reports an error although the page did open.
QCoro::Task<void> OrvoSocialCollaboration::openConversation(QWidget* context, QString chatId) {
  check();
  if (!validChatId(chatId)) {
    throw OrvoArgumentError(QStringLiteral("chatId"), QStringLiteral("This conversation could not be opened."));
  }
  QPointer<OrvoSocialCollaboration> self(this);
  auto opening = openConversation_(context, chatId);
  co_await std::move(opening);
  if (!self) throw OrvoStateError(signInAgain());
  check();
}

void OrvoSocialCollaboration::close() {
  if (closed_) return;
  // Set before the signal so that listeners already find the service not current. It also makes a
  // refresh still waiting fail in check(), so it cannot refill the emptied snapshot.
  closed_ = true;
  items_.clear();
  *nextCursor_ = nullptr;
  unread_ = false;
  calendarUpdates_ = false;
  Q_EMIT changed();
}

// Zero padding keeps the widths fixed: year 987, month 3, day 7 gives "0987-03-07".
QString OrvoSocialCollaboration::dateKey(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString OrvoSocialCollaboration::monthKey(const QDate& date) {
  return QStringLiteral("%1-%2").arg(date.year(), 4, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0'));
}

QString OrvoSocialCollaboration::newRequestId() {
  unsigned char bytes[24];
  // RAND_bytes returns 1 only on success; otherwise the buffer must not be used, so no id is made.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw OrvoStateError(QStringLiteral("A secure random value is not available."));
  }
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

bool OrvoSocialCollaboration::validChatId(const QString& chatId) {
  // The first character excludes the dot, which refuses "." and "..", and 1 + 127 gives the limit
  // of 128. \z is stricter than $, which would also match before a trailing newline.
  static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}\\z"));
  return pattern.match(chatId).hasMatch();
}
