/*
 * Converts sessions to JSON and back and keeps them either in memory or behind a message channel.
 * The channel store works in one of two forms, chosen at construction: the full one holds the
 * whole session, the minimal one just enough to refresh it. Reader and writer must agree, since
 * the full reader refuses a minimal object for its missing id token. An empty store gives nullopt
 * from load(), while a damaged entry throws, so callers can tell the two apart.
 */
#include "app/account/firebase_session_store.h"

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "engine/method_channel.h"

using nlohmann::ordered_json;

namespace {

const QString kInvalidSession = QStringLiteral("The saved session is invalid.");

// The sentence names the key, as in "Stored Firebase session is missing uid." Empty text is
// refused like a missing member, because at least one character is asked for.
QString requiredStoredText(const ordered_json& object, const char* key) {
  const QString missing = QStringLiteral("Stored Firebase session is missing ") + QLatin1String(key) + u'.';
  return OrvoJsonFields(object, missing).text(key, {.minLength = 1});
}

// Holds a single session for as long as the object lives; a new save replaces the old one.
class MemoryFirebaseSessionStore : public FirebaseSessionStore {
 public:
  // A copy: QCoro moves from a non-const lvalue named in co_return.
  QCoro::Task<std::optional<FirebaseSession>> load() override { co_return std::optional<FirebaseSession>(session_); }
  QCoro::Task<void> save(FirebaseSession session) override {
    session_ = std::move(session);
    co_return;
  }
  QCoro::Task<void> clear() override {
    session_.reset();
    co_return;
  }

 private:
  std::optional<FirebaseSession> session_;
};

}  // namespace

FirebaseSessionStore::~FirebaseSessionStore() = default;

// Every key here has its counterpart in decode(), so a rename must be made in both. Members keep
// the order in which they are inserted.
ordered_json SecretToolFirebaseSessionStore::encode(const FirebaseSession& session) {
  ordered_json object = ordered_json::object();
  object["uid"] = orvoJsonText(session.identity.uid);
  object["email"] = orvoJsonText(session.identity.email);
  object["emailVerified"] = session.identity.emailVerified;
  // An absent name is written as null, which decode() reads back as absent.
  object["displayName"] = session.identity.displayName ? orvoJsonText(*session.identity.displayName) : ordered_json();
  ordered_json providers = ordered_json::array();
  for (const QString& id : session.identity.providerIds) providers.push_back(orvoJsonText(id));
  object["providerIds"] = std::move(providers);
  object["idToken"] = orvoJsonText(session.idToken);
  object["refreshToken"] = orvoJsonText(session.refreshToken);
  object["expiresAt"] = orvoJsonText(orvoIso8601Utc(session.expiresAtMicros));
  return object;
}

// Strict about the ids, tokens, address and expiry, lenient about the rest. A failure throws
// before anything is returned, so no half-filled session gets out.
FirebaseSession SecretToolFirebaseSessionStore::decode(const ordered_json& object) {
  if (!object.is_object()) throw OrvoFormatError(kInvalidSession);
  FirebaseSession session;
  if (auto providers = object.find("providerIds"); providers != object.end() && providers->is_array()) {
    for (const auto& id : *providers) {
      // Entries that are no text are dropped, and a member that is no list leaves the ids empty;
      // neither makes the session invalid.
      if (id.is_string()) session.identity.providerIds.append(orvoJsonToQString(id.get<std::string>()));
    }
  }
  session.identity.uid = requiredStoredText(object, "uid");
  session.identity.email = requiredStoredText(object, "email");
  session.idToken = requiredStoredText(object, "idToken");
  session.refreshToken = requiredStoredText(object, "refreshToken");
  const QString expiresAt = requiredStoredText(object, "expiresAt");
  auto verified = object.find("emailVerified");
  session.identity.emailVerified = verified != object.end() && verified->is_boolean() && verified->get<bool>();
  auto name = object.find("displayName");
  // Missing and null both mean no name, and another type than text is an error. Empty text stays
  // an empty name here, whereas a service reply turns it into an absent one.
  if (name != object.end() && !name->is_null()) {
    if (!name->is_string()) throw OrvoFormatError(kInvalidSession, QStringLiteral("displayName"));
    session.identity.displayName = orvoJsonToQString(name->get<std::string>());
  }
  const std::optional<qint64> expiry = orvoParseIso8601(expiresAt);
  // Without an expiry isUsableAt() could not judge the session, so unreadable text rejects the
  // whole entry.
  if (!expiry) throw OrvoFormatError(kInvalidSession, QStringLiteral("expiresAt"));
  session.expiresAtMicros = *expiry;
  return session;
}

// The form is fixed for the life of the store, which keeps its load() and save() in step.
NativeVaultFirebaseSessionStore::NativeVaultFirebaseSessionStore(orvo::engine::MessengerEnd& messenger,
                                                                 bool minimalForm)
    : minimalForm_(minimalForm),
      channel_(std::make_unique<orvo::engine::MethodChannel>(messenger, QString::fromLatin1(kChannelName))) {}

NativeVaultFirebaseSessionStore::~NativeVaultFirebaseSessionStore() = default;

// The id token, expiry, display name, verified flag and provider ids are not stored, so a session
// loaded from this form comes back without them.
ordered_json NativeVaultFirebaseSessionStore::encodeMinimal(const FirebaseSession& session) {
  ordered_json object = ordered_json::object();
  object["uid"] = orvoJsonText(session.identity.uid);
  object["email"] = orvoJsonText(session.identity.email);
  object["refreshToken"] = orvoJsonText(session.refreshToken);
  return object;
}

FirebaseSession NativeVaultFirebaseSessionStore::decodeMinimal(const ordered_json& object) {
  if (!object.is_object()) throw OrvoFormatError(kInvalidSession);
  FirebaseSession session;
  session.identity.uid = requiredStoredText(object, "uid");
  session.identity.email = requiredStoredText(object, "email");
  session.refreshToken = requiredStoredText(object, "refreshToken");
  // Never usable: the coordinator refreshes it and looks the account up before use.
  session.idToken = QStringLiteral("refresh-required");
  session.expiresAtMicros = 0;
  return session;
}

QCoro::Task<std::optional<FirebaseSession>> NativeVaultFirebaseSessionStore::load() {
  const orvo::engine::EncodableValue answer = co_await channel_->invokeMethod("load");
  // Null means nothing is saved, which is no error.
  if (answer.isNull()) co_return std::nullopt;
  // The pointer refers into answer, which therefore has to stay alive until the text has been
  // parsed. An answer that is no string gives null here.
  const std::string* text = answer.asString();
  if (!text) throw OrvoFormatError(kInvalidSession);
  const ordered_json object = orvoJsonParse(QByteArray::fromStdString(*text), kInvalidSession);
  if (!object.is_object()) throw OrvoFormatError(kInvalidSession);
  co_return minimalForm_ ? decodeMinimal(object) : SecretToolFirebaseSessionStore::decode(object);
}

// The session is encoded before the channel is awaited, and it travels as one JSON text, the same
// type load() expects back.
QCoro::Task<void> NativeVaultFirebaseSessionStore::save(FirebaseSession session) {
  const ordered_json object = minimalForm_ ? encodeMinimal(session) : SecretToolFirebaseSessionStore::encode(session);
  co_await channel_->invokeMethod("save", orvo::engine::EncodableValue(orvoJsonEncode(object)));
}

QCoro::Task<void> NativeVaultFirebaseSessionStore::clear() { co_await channel_->invokeMethod("clear"); }

// Passes true for the minimal form, so what this store loads has to be refreshed before use.
std::shared_ptr<FirebaseSessionStore> QuorrelSessionStore::create(orvo::engine::MessengerEnd& messenger) {
  return std::make_shared<NativeVaultFirebaseSessionStore>(messenger, true);
}

// Each call makes a separate store; to share a session, share the returned pointer.
std::shared_ptr<FirebaseSessionStore> makeMemoryFirebaseSessionStore() {
  return std::make_shared<MemoryFirebaseSessionStore>();
}
