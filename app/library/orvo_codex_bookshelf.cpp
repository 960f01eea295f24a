/*
 * Keeps favourite works as one JSON text per preference key and runs changes to a key one after
 * another. setFavorite joins the process-wide chain and waits for the change before it; change
 * then reads the stored text afresh, edits the list, checks the new text by decoding it and writes
 * it. The list in memory is replaced after a successful write, so it does not show a change made
 * through another instance until this one is changed or reopened. The chain has no lock, so
 * shelves belong on one thread.
 */
#include "app/library/orvo_codex_bookshelf.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"

namespace {

const QString kShelfTooLarge = QStringLiteral("Bookshelf exceeds its storage limit.");
const QString kShelfUnreadable = QStringLiteral("Bookshelf could not be read.");
const QString kShelfBadEntry = QStringLiteral("Bookshelf entry is invalid.");
const QString kShelfBadIdentity = QStringLiteral("Bookshelf identity is invalid.");
const QString kShelfNotSaved = QStringLiteral("Bookshelf could not be saved.");

// The process-wide write chain: each key's most recent pending change.
QHash<QString, OrvoCompletion<void>>& writeChain() {
  static QHash<QString, OrvoCompletion<void>> chain;
  return chain;
}

bool sameBook(const OrvoCodexEntry& a, const OrvoCodexEntry& b) { return a.id == b.id && a.collection == b.collection; }

QString encodeShelf(const QList<OrvoCodexEntry>& books) {
  OrvoJson list = OrvoJson::array();
  for (const OrvoCodexEntry& book : books) {
    list.push_back(OrvoJson{{"collection", orvoJsonText(book.collection)}, {"entry", book.rawJson()}});
  }
  return orvoJsonToQString(orvoJsonEncode(OrvoJson{{"schema", 1}, {"books", std::move(list)}}));
}

}  // namespace

QString OrvoCodexBookshelf::keyFor(const QString& scope) {
  return QStringLiteral("codex.bookshelf.v1.") + orvoAccountKey(orvoTrim(scope));
}

// setFavorite calls shared_from_this, so an instance has to be owned by a shared_ptr, as open
// makes it.
OrvoCodexBookshelf::OrvoCodexBookshelf(OrvoPreferences* store, QString key, QList<OrvoCodexEntry> books)
    : store_(store), key_(std::move(key)), books_(std::move(books)) {}

QList<OrvoCodexEntry> OrvoCodexBookshelf::decode(const std::optional<QString>& text) {
  QList<OrvoCodexEntry> books;
  if (!text) return books;
  const QByteArray bytes = text->toUtf8();
  // The limit counts UTF-8 bytes, not QString units: 2,000,000 times "é" makes 4,000,000 bytes and
  // is refused.
  if (bytes.size() > kMaxBytes) throw OrvoFormatError(kShelfTooLarge);
  const OrvoJson shelf = orvoJsonParse(bytes, kShelfUnreadable);
  if (!shelf.is_object()) throw OrvoFormatError(kShelfUnreadable);
  const auto schema = shelf.find("schema");
  const auto list = shelf.find("books");
  if (schema == shelf.end() || !schema->is_number_integer() || *schema != 1 || list == shelf.end() ||
      !list->is_array() || list->size() > size_t(kMaxBooks)) {
    throw OrvoFormatError(kShelfUnreadable);
  }
  QSet<QString> seen;
  for (const OrvoJson& item : *list) {
    if (!item.is_object()) throw OrvoFormatError(kShelfBadEntry);
    const auto entry = item.find("entry");
    const auto collection = item.find("collection");
    if (entry == item.end() || !entry->is_object() || collection == item.end() || !collection->is_string()) {
      throw OrvoFormatError(kShelfBadEntry);
    }
    const QString name = orvoJsonToQString(collection->get_ref<const std::string&>());
    if (name != QLatin1String("codex") && name != QLatin1String("restored") && name != QLatin1String("artifacts")) {
      throw OrvoFormatError(kShelfBadEntry);
    }
    OrvoCodexEntry book = OrvoCodexEntry::fromJson(*entry, name);
    // The collection cannot hold a NUL, so the pair's text is unambiguous.
    const QString identity = name + QChar(0) + book.id;
    // One bad or repeated book fails the entire decode instead of being skipped, so a later change
    // cannot write the shelf back with that book silently dropped.
    if (book.id.isEmpty() || book.id.size() > kMaxIdLength || seen.contains(identity)) {
      throw OrvoFormatError(kShelfBadIdentity);
    }
    seen.insert(identity);
    books << std::move(book);
  }
  return books;
}

QCoro::Task<std::shared_ptr<OrvoCodexBookshelf>> OrvoCodexBookshelf::open(QString scope, OrvoPreferences* store) {
  const QString key = keyFor(scope);
  QPointer<OrvoPreferences> guard(store ? store : &OrvoPreferences::instance());
  // Always answered on a later turn of the event loop, as a read of the store would be.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  // The chain holds the latest pending change, which itself waits for the one before it, so a
  // single wait covers them all. Its error goes to whoever started it; here the read goes ahead
  // regardless.
  if (writeChain().contains(key)) {
    const OrvoCompletion<void> pending = writeChain().value(key);
    try {
      auto waiting = pending.wait();
      co_await waiting;
    } catch (...) {
    }
  }
  if (!guard) throw OrvoStateError(kShelfUnreadable);
  guard->reload();
  QList<OrvoCodexEntry> books = decode(guard->getString(key));
  co_return std::make_shared<OrvoCodexBookshelf>(guard.data(), key, std::move(books));
}

QList<OrvoCodexEntry> OrvoCodexBookshelf::entries() const {
  QList<OrvoCodexEntry> newest(books_.crbegin(), books_.crend());
  return newest;
}

bool OrvoCodexBookshelf::contains(const OrvoCodexEntry& entry) const {
  return std::any_of(books_.begin(), books_.end(), [&](const OrvoCodexEntry& book) { return sameBook(book, entry); });
}

QCoro::Task<void> OrvoCodexBookshelf::setFavorite(OrvoCodexEntry entry, bool favorite) {
  // Joined to the chain now, at the call, so changes run in the order they were started.
  const std::shared_ptr<OrvoCodexBookshelf> self = shared_from_this();
  const QString key = key_;
  std::optional<OrvoCompletion<void>> previous;
  // The previous completion is fetched before mine replaces it, or this change would wait for
  // itself. With A, B and C started in turn, B waits for A and C for B.
  if (writeChain().contains(key)) previous = writeChain().value(key);
  OrvoCompletion<void> mine;
  writeChain().insert(key, mine);
  if (previous) {
    try {
      auto waiting = previous->wait();
      co_await waiting;
    } catch (...) {
    }
  }
  // The error is held back until the chain entry is dealt with and mine is settled; otherwise
  // changes queued behind this one would keep waiting.
  std::exception_ptr failure;
  try {
    auto changing = self->change(std::move(entry), favorite);
    co_await changing;
  } catch (...) {
    failure = std::current_exception();
  }
  // If B joined while A ran, the entry is B's by now, so A leaves it and B removes it.
  if (writeChain().contains(key) && writeChain().value(key).isSameAs(mine)) writeChain().remove(key);
  if (failure) {
    mine.fail(failure);
    std::rethrow_exception(failure);
  }
  mine.complete();
}

QCoro::Task<void> OrvoCodexBookshelf::change(OrvoCodexEntry entry, bool favorite) {
  if (!store_) throw OrvoStateError(kShelfNotSaved);
  OrvoPreferences& preferences = *store_;
  preferences.reload();
  QList<OrvoCodexEntry> books = decode(preferences.getString(key_));
  // Removing first and appending after moves a repeated favourite to the newest place without a
  // duplicate.
  books.removeIf([&](const OrvoCodexEntry& book) { return sameBook(book, entry); });
  if (favorite) books << entry;
  const QString text = encodeShelf(books);
  // Decoding the new text applies the size, count and identity limits before anything is written.
  // A new book on a shelf of 500 makes 501 and throws here, while adding one of the 500 again
  // gives 499 + 1 and passes.
  QList<OrvoCodexEntry> written = decode(text);
  QPointer<OrvoPreferences> guard(&preferences);
  bool wrote = false;
  std::exception_ptr failure;
  try {
    auto writing = preferences.setString(key_, text);
    wrote = co_await writing;
  } catch (...) {
    failure = std::current_exception();
  }
  // A false result and an exception both count as a failed write, and books_ is then left
  // untouched.
  if (!wrote || failure) {
    if (guard) guard->reload();
    if (failure) std::rethrow_exception(failure);
    throw OrvoStateError(kShelfNotSaved);
  }
  books_ = std::move(written);
}
