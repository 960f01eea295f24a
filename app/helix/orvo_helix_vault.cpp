/*
 * Runs vault operations through a client tied to one account and tests the parts of a reply it
 * relies on before using them. Each coroutine copies the client into a local before it first
 * waits, so later steps keep to the account it started with. Where local records or a cloud
 * function are involved, the account is checked again after the network call, since a sign-out or
 * switch may have happened meanwhile. The function caller, the file identity and the preference
 * store can be supplied from outside, and the constructor or the first use fills in what was left
 * empty.
 */
#include "app/helix/orvo_helix_vault.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <sys/stat.h>

#include "app/cloud_files/orvo_orb_byte_stream.h"
#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"

using nlohmann::ordered_json;

namespace {

// Used for replies of the wrong shape, and by cancel for an unusable id before anything is sent.
[[noreturn]] void vaultInvalid() { throw OrvoFormatError(QStringLiteral("Helix service unavailable.")); }

// A missing field and one of another type both give a null string, which fails the id, phase and
// digest comparisons without a separate test.
QString vaultText(const ordered_json& entry, const char* name) {
  const auto found = entry.find(name);
  return found != entry.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

}  // namespace

std::optional<QString> orvoHelixFileIdentity(const QString& path) {
  struct stat status {};
  const QByteArray native = path.toUtf8();
  // lstat describes a link itself, so pointing a path at a link to the same file changes its
  // identity. Device 2049 and inode 131 give "2049:131".
  if (path.isEmpty() || ::lstat(native.constData(), &status) != 0) return std::nullopt;
  return QString::number(quint64(status.st_dev)) + u':' + QString::number(quint64(status.st_ino));
}

OrvoHelixVault OrvoHelixVault::auth(OrvoAuthController* controller, OrvoClock* clock, Parts parts) {
  return OrvoHelixVault(OrvoHelixClient::auth(controller, clock), std::move(parts));
}

OrvoHelixVault::OrvoHelixVault(OrvoHelixClient client, Parts parts)
    : client_(std::move(client)),
      caller_(std::move(parts.caller)),
      identity_(std::move(parts.identity)),
      preferences_(parts.preferences) {
  // The default captures a copy of the client rather than this, so it stays valid when the vault
  // is copied or moved. It must read client_, because the parameter has already been moved from.
  if (!caller_) {
    caller_ = [client = client_](QString name, ordered_json payload) { return client.callFunction(name, payload); };
  }
  if (!identity_) identity_ = orvoHelixFileIdentity;
}

OrvoHelixTarget OrvoHelixVault::profileTarget() { return {QStringLiteral("cloud"), QStringLiteral("profile")}; }

bool OrvoHelixVault::isVaultId(const QString& id) {
  // Anchoring makes the whole text match: "a_b-1" passes, while an empty text, "a/b" or 129
  // characters do not.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,128}")));
  return pattern.match(id).hasMatch();
}

OrvoPreferences& OrvoHelixVault::preferences() const {
  OrvoPreferences& store = preferences_ ? *preferences_ : OrvoPreferences::instance();
  // The store is loaded on first need; one in another load state is used as it is.
  if (store.loadState() == OrvoPreferences::LoadState::NotLoaded) store.load();
  return store;
}

QCoro::Task<ordered_json> OrvoHelixVault::profile() const {
  const OrvoHelixClient client = client_;
  QCoro::Task<ordered_json> asking = client.request(QStringLiteral("vaultProfile"), profileTarget());
  ordered_json reply = co_await std::move(asking);
  co_return reply;
}

QCoro::Task<void> OrvoHelixVault::setup(QString password, QStringList answers) const {
  const OrvoHelixClient client = client_;
  ordered_json list = ordered_json::array();
  for (const QString& answer : answers) list.push_back(answer.toStdString());
  ordered_json extra = {{"password", password.toStdString()}, {"answers", std::move(list)}};
  // Must follow the conversion above, which took its own UTF-8 copy; filling earlier would send
  // null characters as the password.
  password.fill(u'\0');
  QCoro::Task<ordered_json> sending = client.request(QStringLiteral("vaultSetup"), profileTarget(), std::move(extra));
  co_await std::move(sending);
}

QCoro::Task<QList<ordered_json>> OrvoHelixVault::files() const {
  const OrvoHelixClient client = client_;
  QList<ordered_json> result;
  QSet<QString> seen;
  std::optional<QString> cursor;
  int pages = 0;
  do {
    // A backend whose cursors never end would keep the screen waiting for ever.
    if (++pages > kOrvoHelixVaultMaxPages) throw OrvoFormatError(QStringLiteral("Helix returned too many pages."));
    // Starts as an object so that the first request, which has no cursor, carries {} and not null.
    ordered_json extra = ordered_json::object();
    if (cursor) extra["cursor"] = cursor->toStdString();
    QCoro::Task<ordered_json> asking = client.request(QStringLiteral("vaultList"), profileTarget(), std::move(extra));
    const ordered_json page = co_await std::move(asking);
    const auto list = page.find("files");
    if (list == page.end() || !list->is_array()) vaultInvalid();
    // An entry that is no object fails the whole listing, whereas an object with an unusable id is
    // merely left out below.
    for (const ordered_json& entry : *list) {
      if (!entry.is_object()) vaultInvalid();
    }
    for (const ordered_json& entry : *list) {
      // The id becomes a target and a record match: anything else than a plain token is dropped.
      if (isVaultId(vaultText(entry, "id"))) result.append(entry);
    }
    const auto next = page.find("nextCursor");
    // A missing or null cursor ends the listing. An empty string still counts as a cursor and asks
    // for another page.
    if (next == page.end() || next->is_null()) {
      cursor.reset();
    } else if (next->is_string()) {
      const QString text = QString::fromStdString(next->get<std::string>());
      // Catches loops long before the page limit: cursors A, B, A throw at the third page instead
      // of listing the same entries again.
      if (seen.contains(text)) throw OrvoStateError(QStringLiteral("Helix returned a repeated page. Refresh the vault."));
      seen.insert(text);
      cursor = text;
    } else {
      vaultInvalid();
    }
  } while (cursor);
  co_return result;
}

QCoro::Task<void> OrvoHelixVault::cancel(ordered_json entry) const {
  const OrvoHelixClient client = client_;
  const QString id = vaultText(entry, "id");
  if (!isVaultId(id)) vaultInvalid();
  // The server is asked first: if it refuses, the exception leaves the local records in place and
  // the import can still be resumed.
  QCoro::Task<ordered_json> cancelling = client.request(QStringLiteral("vaultCancel"), {QStringLiteral("cloud"), id});
  co_await std::move(cancelling);
  // This uses the vault itself after a wait, so the vault object must live until cancel has
  // finished.
  OrvoPreferences& store = preferences();
  // The prefix below is built from the uid, so the account must still be the one that cancelled.
  client.check();
  // The closing dot keeps accounts apart: "helix.import.ab." does not match a key of the account
  // "abc".
  const QString prefix = QStringLiteral("helix.import.") + client.uid() + u'.';
  const std::string wanted = id.toStdString();
  for (const QString& key : store.keys()) {
    if (!key.startsWith(prefix)) continue;
    const std::optional<QString> value = store.getString(key);
    if (!value) continue;
    // Parsing without exceptions gives a discarded value for damaged text, so one broken record is
    // skipped and does not stop the search.
    const ordered_json record = ordered_json::parse(value->toStdString(), nullptr, false);
    if (record.is_discarded() || !record.is_object()) continue;
    const auto recordId = record.find("id");
    if (recordId == record.end() || !recordId->is_string() || recordId->get<std::string>() != wanted) continue;
    // The loop goes on after a match, because the same id may stand in records for several paths.
    QCoro::Task<bool> removing = store.remove(key);
    co_await std::move(removing);
  }
}

QCoro::Task<QString> OrvoHelixVault::savePhoneCopy(ordered_json entry, QString folder, QByteArray plain) const {
  const OrvoHelixClient client = client_;
  client.check();
  const auto bytes = entry.find("bytes");
  // The parser stores non-negative integers as unsigned and negative ones as signed, so each is
  // compared in its own type. A size of 5 can match; 5.0 or "5" cannot.
  const bool sizeMatches = bytes != entry.end() && bytes->is_number_integer() && !bytes->is_number_float() &&
                           (bytes->is_number_unsigned() ? bytes->get<std::uint64_t>() == std::uint64_t(plain.size())
                                                        : bytes->get<std::int64_t>() == plain.size());
  // toHex gives lowercase and the comparison is case-sensitive, so a digest in capitals is
  // refused.
  const QString digest = QString::fromLatin1(QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex());
  // All three must hold before anything is written: the entry is ready, and both length and digest
  // are those of the bytes in hand.
  if (vaultText(entry, "phase") != u"ready" || !sizeMatches || vaultText(entry, "sha256") != digest) {
    throw OrvoStateError(QStringLiteral("The cloud download does not match this file."));
  }
  // Taken before the call below, whose arguments are evaluated in no fixed order: the bytes might
  // already be moved away when their size is read.
  const qint64 size = plain.size();
  // Holds its own copy of the client, so the saver can ask about the account for as long as it
  // keeps this function.
  std::function<bool()> isCurrent = [client] { return client.sameAccount(); };
  QCoro::Task<QString> saving = orvoSaveOrbDownload(std::move(isCurrent), std::move(folder), size, vaultText(entry, "name"),
                                                    orvoOrbBytesStream(std::move(plain)));
  QString saved = co_await std::move(saving);
  co_return saved;
}

QCoro::Task<ordered_json> OrvoHelixVault::reserveThroughAccount(ordered_json payload) const {
  const OrvoHelixClient client = client_;
  // A supplied caller may be a coroutine lambda, whose captures live in the function object; the
  // local copy keeps them alive until the reply arrives.
  const Caller caller = caller_;
  client.check();
  QCoro::Task<ordered_json> calling = caller(QStringLiteral("reserveOsUpload"), std::move(payload));
  ordered_json reply = co_await std::move(calling);
  // A reply that arrives after the account changed is dropped by the exception and not handed to
  // the wrong account.
  client.check();
  co_return reply;
}
