/*
 * Keeps one account's site history in memory in step with its stored document and hands out fresh
 * sites, one reservation at a time. read() rebuilds the entries, the queue and the index together.
 * A change goes through persist(), which waits for earlier changes, edits a copy, writes it and
 * reads it back, so memory follows the store. refill() shares one running discovery among its
 * callers; next() reserves a site, which markOpened() or release() ends. The controller may be
 * destroyed during a wait, so a coroutine tests its QPointer before it uses members again.
 */
#include "app/trinity/radevu_controller.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/trinity/radevu_client.h"

using Json = nlohmann::ordered_json;

namespace {

const char* const kRadevuHistoryUnreadable = "Vovevi history could not be read.";

[[noreturn]] void radevuEnded() { throw OrvoStateError(QString::fromUtf8(kRadevuSessionEnded)); }

// Whether a row holds the seven stored values with the types a parsed entry came from.
bool radevuKeyedRow(const Json& row) {
  // A row that fails here is still parsed by RadevuEntry::fromJson; it is just not reused on a
  // later read.
  if (!row.is_object()) return false;
  for (const char* name : {"url", "title", "why", "discoveredAt"}) {
    const auto it = row.find(name);
    if (it == row.end() || !it->is_string()) return false;
  }
  for (const char* name : {"openedAt", "disposedAt"}) {
    const auto it = row.find(name);
    if (it != row.end() && !it->is_null() && !it->is_string()) return false;
  }
  const auto bookmarked = row.find("bookmarked");
  return bookmarked != row.end() && bookmarked->is_boolean();
}

// Two keyed rows with equal stored values (a missing stamp is a null one): the later needs no
// parsing again.
bool radevuSameRowKey(const Json& row, const Json& earlier) {
  // Both rows must have passed radevuKeyedRow, since these lookups are dereferenced without a test
  // for end().
  for (const char* name : {"url", "title", "why", "discoveredAt", "bookmarked"}) {
    if (*row.find(name) != *earlier.find(name)) return false;
  }
  for (const char* name : {"openedAt", "disposedAt"}) {
    const auto a = row.find(name);
    const auto b = earlier.find(name);
    const bool aNull = a == row.end() || a->is_null();
    const bool bNull = b == earlier.end() || b->is_null();
    if (aNull != bNull || (!aNull && *a != *b)) return false;
  }
  return true;
}

// Runs a refill whose failure nobody waits for.
QCoro::Task<void> radevuRefillQuietly(QCoro::Task<void> refill) {
  // The caller drops this task, so an exception would reach nobody. A failed discovery has by then
  // left its sentence in errorText_ if the session is still live.
  try {
    co_await std::move(refill);
  } catch (...) {
  }
}

}  // namespace

RadevuController::RadevuController(QString owner, AccountFunction currentAccount, RadevuFileStore store,
                                   DiscoverFunction discover, OrvoClock* clock, QObject* parent)
    : QObject(parent),
      owner_(std::move(owner)),
      currentAccount_(std::move(currentAccount)),
      store_(std::move(store)),
      discover_(std::move(discover)),
      clock_(clock ? *clock : OrvoClock::system()) {}

RadevuController::~RadevuController() = default;

bool RadevuController::isLive() const {
  return !disposed_ && !owner_.isEmpty() && currentAccount_ && currentAccount_() == owner_;
}

void RadevuController::check() const {
  if (!isLive()) radevuEnded();
}

void RadevuController::notify() {
  if (!disposed_) Q_EMIT changed();
}

void RadevuController::dispose() {
  // Running coroutines meet this flag at their next check() and stop; notify() stays silent from
  // here on.
  disposed_ = true;
  current_.reset();
}

void RadevuController::release() {
  if (!current_) return;
  // The entry itself is not changed, so the site stays fresh and can be reserved again.
  current_.reset();
  notify();
}

std::optional<qsizetype> RadevuController::positionOf(const QString& url) const {
  // The index is keyed by canonical and by stored address. The position holds until the next
  // read() replaces the entries, so it must not be kept across a wait.
  const auto it = index_.constFind(radevuCanonicalUrl(url));
  if (it == index_.constEnd()) return std::nullopt;
  return it->position;
}

QCoro::Task<void> RadevuController::read() {
  const QPointer<RadevuController> self(this);
  check();
  auto reading = store_.read();
  const std::shared_ptr<const Json> document = co_await std::move(reading);
  if (!self) radevuEnded();
  check();
  // Without a document the lists in memory stay as they are.
  if (!document) co_return;
  // The very document read last time: every row would be reused as it is.
  if (document == document_) co_return;
  const auto protocol = document->find("protocol");
  const auto owner = document->find("owner");
  const auto rows = document->find("entries");
  // A document of another account or protocol is refused before any row is looked at.
  if (protocol == document->end() || *protocol != kRadevuHistoryProtocol || owner == document->end() ||
      *owner != orvoJsonText(owner_) || rows == document->end() || !rows->is_array()) {
    throw OrvoFormatError(QString::fromUtf8(kRadevuHistoryUnreadable));
  }

  // Everything is built in locals, so a bad row that throws halfway leaves the members as they
  // were.
  QList<RadevuEntry> entries;
  entries.reserve(static_cast<qsizetype>(rows->size()));
  QHash<QString, Slot> index;
  // Each row can add two keys, its canonical address and its address as stored.
  index.reserve(static_cast<qsizetype>(rows->size()) * 2);
  QSet<QString> canonical;
  canonical.reserve(static_cast<qsizetype>(rows->size()));
  bool same = static_cast<qsizetype>(rows->size()) == entries_.size();
  for (const Json& row : *rows) {
    const qsizetype position = entries.size();
    const bool keyed = radevuKeyedRow(row);
    std::optional<RadevuEntry> entry;
    if (keyed) {
      const auto it = index_.constFind(orvoJsonToQString(row["url"].get_ref<const std::string&>()));
      // The earlier row is read through a pointer into the document that document_ keeps alive.
      // With equal values the parsed entry is taken over, which also keeps it the same object for
      // the comparison below.
      if (it != index_.constEnd() && it->row && it->position < entries_.size() && radevuSameRowKey(row, *it->row)) {
        entry = entries_[it->position];
      }
    }
    if (!entry) entry = RadevuEntry::fromJson(row);
    const RadevuSite& site = entry->site();
    // Two spellings of one address share a canonical form, so they count as duplicates and the
    // whole read fails.
    if (canonical.contains(site.canonicalUrl())) throw OrvoFormatError(QStringLiteral("Duplicate Vovevi history."));
    canonical.insert(site.canonicalUrl());
    const Slot slot{keyed ? &row : nullptr, position};
    index.insert(site.canonicalUrl(), slot);
    index.insert(site.url(), slot);
    if (same && (position >= entries_.size() || !entries_[position].isSameObject(*entry))) same = false;
    entries.append(*entry);
  }
  store_.noteParsedRows(document, entries);
  // The same entry objects in the same order: the old document must stay, because index_ still
  // points into its rows.
  if (same) co_return;
  document_ = document;  // the rows the index points into
  QList<RadevuEntry> queue;
  for (const RadevuEntry& entry : entries) {
    if (entry.isFresh() && entry.site().usefulDestination()) queue.append(entry);
  }
  // The three members change with no wait in between, so positions in index_ fit entries_ whenever
  // other code runs.
  entries_ = std::move(entries);
  queue_ = std::move(queue);
  index_ = std::move(index);
}

QCoro::Task<void> RadevuController::persist(Change change) {
  const QPointer<RadevuController> self(this);
  // Changes form a chain: with A running, B waits for A and C waits for B. The new link must be in
  // changes_ before the first wait, or two callers would queue behind the same change.
  const OrvoCompletion<void> previous = changes_;
  OrvoCompletion<void> mine;
  changes_ = mine;
  // A failed change lets the next one go all the same.
  struct Release {
    OrvoCompletion<void> done;
    ~Release() { done.complete(); }
  } release{mine};
  auto turn = previous.wait();
  co_await std::move(turn);
  if (!self) radevuEnded();
  check();
  // Copied once the turn has come, so it holds what earlier changes stored. A change that throws
  // ends here, before anything is written.
  QList<RadevuEntry> changed = entries_;
  change(changed);
  // The store may call this later, so the pointer is tested before the controller is asked.
  auto writing = store_.write(owner_, std::move(changed), [self]() { return self && self->isLive(); });
  co_await std::move(writing);
  if (!self) radevuEnded();
  check();
  auto reading = read();
  co_await std::move(reading);
  if (!self) radevuEnded();
  notify();
}

QCoro::Task<void> RadevuController::discoverOnce() {
  const QPointer<RadevuController> self(this);
  std::exception_ptr failure;
  try {
    errorText_.clear();
    check();
    auto finding = discover_(entries_);
    const QList<RadevuSite> sites = co_await std::move(finding);
    if (!self) radevuEnded();
    check();
    const qint64 now = clock_.nowMicros();
    // Duplicates are sorted out inside the change, against the list as it is at its turn, which
    // may have grown since the history was sent.
    auto saving = persist([sites, now](QList<RadevuEntry>& list) {
      QSet<QString> known;
      known.reserve(list.size() + sites.size());
      for (const RadevuEntry& entry : list) known.insert(entry.site().urlHash());
      int added = 0;
      // The cap counts the sites looked at, not those added: 25 sites with 3 known and 2 not
      // useful add 20. Hashes join the known set as they are added, so a repeat within the reply
      // is skipped too.
      for (qsizetype i = 0; i < sites.size() && i < RadevuClient::kReplyMaxSites; ++i) {
        const RadevuSite& site = sites[i];
        if (!site.usefulDestination() || known.contains(site.urlHash())) continue;
        known.insert(site.urlHash());
        list.append(RadevuEntry(site, now));
        ++added;
      }
      // Thrown before the write, so the store is left alone when there is nothing to add.
      if (added == 0) throw OrvoStateError(QStringLiteral("No fresh Vovevi websites were found. Tap to try again."));
    });
    co_await std::move(saving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // The text to show is set while the session is live; the original exception goes on to the
  // callers waiting in refill().
  if (self && self->isLive()) {
    self->errorText_ = QStringLiteral("Could not find or save fresh websites. Tap Vovevi to try again.");
    self->notify();
  }
  std::rethrow_exception(failure);
}

QCoro::Task<void> RadevuController::refill() {
  check();
  if (discovery_) {
    // A copy shares the same outcome and outlives the reset of discovery_, so a joining caller
    // gets the result even if the controller goes away.
    const OrvoCompletion<void> shared = *discovery_;
    auto joining = shared.wait();
    co_await std::move(joining);
    co_return;
  }
  // Kept here as well: a discovery that fails at once has already been forgotten below.
  OrvoCompletion<void> done;
  // Set before notify(), so a listener that calls refill() from changed() joins this discovery and
  // does not start a second one.
  discovery_ = done;
  notify();
  // The pointer and the completion are parameters, not captures: captures live in the lambda
  // object, which is gone after this statement, while parameters live in the coroutine frame.
  [](QPointer<RadevuController> self, OrvoCompletion<void> finished) -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      auto running = self->discoverOnce();
      co_await std::move(running);
    } catch (...) {
      failure = std::current_exception();
    }
    // Forgotten before the waiters are woken, so one that calls refill() again starts a new
    // discovery. The comparison keeps a later discovery from being cleared by this one.
    if (self && self->discovery_ && self->discovery_->isSameAs(finished)) {
      self->discovery_.reset();
      self->notify();
    }
    if (failure) {
      finished.fail(failure);
    } else {
      finished.complete();
    }
  }(QPointer<RadevuController>(this), done);
  auto waiting = done.wait();
  co_await std::move(waiting);
}

QCoro::Task<void> RadevuController::recommendations() {
  const QPointer<RadevuController> self(this);
  auto reading = read();
  co_await std::move(reading);
  if (!self) radevuEnded();
  if (queue_.isEmpty()) {
    auto refilling = refill();
    co_await std::move(refilling);
    if (!self) radevuEnded();
  }
  notify();
}

QCoro::Task<std::optional<RadevuSite>> RadevuController::next(QString url) {
  check();
  // Returns without a site, and without an error, while another step is under way or a site is
  // already reserved.
  if (nextBusy_ || discardBusy_ || current_) co_return std::nullopt;
  const QPointer<RadevuController> self(this);
  nextBusy_ = true;
  notify();
  std::exception_ptr failure;
  std::optional<RadevuSite> reserved;
  try {
    auto reading = read();
    co_await std::move(reading);
    if (!self) radevuEnded();
    check();
    if (queue_.isEmpty()) {
      auto refilling = refill();
      co_await std::move(refilling);
      if (!self) radevuEnded();
      check();
    }
    // Looked up after the read and any refill, since both may replace the entries and shift
    // positions.
    const std::optional<qsizetype> position = positionOf(url);
    if (position) {
      const RadevuEntry& entry = entries_[*position];
      // The address may have been opened or disposed of since it was shown, so it is tested
      // against the entries just read.
      if (entry.isFresh() && entry.site().usefulDestination()) {
        current_ = entry.site();
        reserved = entry.site();
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Done after failures as well; a flag left set would turn away every later next() and discard().
  if (self) {
    self->nextBusy_ = false;
    self->notify();
  }
  if (failure) std::rethrow_exception(failure);
  co_return reserved;
}

QCoro::Task<void> RadevuController::markOpened() {
  const QPointer<RadevuController> self(this);
  check();
  if (!current_) co_return;
  // The change may run much later, so it carries the hash and the time and finds its entry by
  // hash, not by position.
  const QString hash = current_->urlHash();
  const qint64 now = clock_.nowMicros();
  auto saving = persist([hash, now](QList<RadevuEntry>& list) {
    for (RadevuEntry& entry : list) {
      if (entry.site().urlHash() == hash) {
        entry = entry.copyWith({.openedAt = now});
        return;
      }
    }
  });
  co_await std::move(saving);
  if (!self) radevuEnded();
  check();
  // Cleared after the change is stored, so a failed write keeps the reservation and the call can
  // be repeated.
  current_.reset();
  notify();
  // Runs in the background: the opening is already stored, and a failed refill must not make it
  // look failed.
  if (queue_.isEmpty()) radevuRefillQuietly(refill());
}

QCoro::Task<void> RadevuController::discard(std::optional<QString> url) {
  check();
  if (nextBusy_ || discardBusy_ || current_) co_return;
  const QPointer<RadevuController> self(this);
  discardBusy_ = true;
  notify();
  std::exception_ptr failure;
  try {
    auto reading = read();
    co_await std::move(reading);
    if (!self) radevuEnded();
    const qint64 now = clock_.nowMicros();
    // Stays empty when there is nothing to dispose of, and then nothing is written.
    std::optional<QCoro::Task<void>> saving;
    // Without an address every fresh entry is disposed of with one shared time; with one, just
    // that entry, and an unknown or used one is ignored.
    if (!url) {
      const bool anyFresh = std::any_of(entries_.cbegin(), entries_.cend(), [](const RadevuEntry& e) { return e.isFresh(); });
      if (anyFresh) {
        saving = persist([now](QList<RadevuEntry>& list) {
          for (RadevuEntry& entry : list) {
            if (entry.isFresh()) entry = entry.copyWith({.disposedAt = now});
          }
        });
      }
    } else {
      const std::optional<qsizetype> position = positionOf(*url);
      if (position && entries_[*position].isFresh()) {
        const QString hash = entries_[*position].site().urlHash();
        saving = persist([hash, now](QList<RadevuEntry>& list) {
          for (RadevuEntry& entry : list) {
            // Freshness is tested again because an earlier change in the chain may have opened the
            // entry in the meantime.
            if (entry.site().urlHash() == hash && entry.isFresh()) entry = entry.copyWith({.disposedAt = now});
          }
        });
      }
    }
    if (saving) co_await std::move(*saving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    self->discardBusy_ = false;
    self->notify();
  }
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> RadevuController::setBookmarked(QString url) {
  const QPointer<RadevuController> self(this);
  auto reading = read();
  co_await std::move(reading);
  if (!self) radevuEnded();
  const std::optional<qsizetype> position = positionOf(url);
  // An unknown address or an existing bookmark ends here without a write. No busy flag is needed,
  // since persist() puts the change in order with the others.
  if (!position || entries_[*position].bookmarked()) co_return;
  const QString hash = entries_[*position].site().urlHash();
  auto saving = persist([hash](QList<RadevuEntry>& list) {
    for (RadevuEntry& entry : list) {
      if (entry.site().urlHash() == hash) entry = entry.copyWith({.bookmarked = true});
    }
  });
  co_await std::move(saving);
}
