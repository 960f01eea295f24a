/*
 * Puts profile, staleness and protection rules around a native corrector, and splits long texts
 * into windows for it. The adaptive engine's asynchronous methods note the owner and presence
 * generations first, wait for the profile, and drop their work if either number has moved. Its
 * correct() then goes from register to native call, validation and removal of protected edits. The
 * document engine takes that path at least once for each window it sends and shifts the edits to
 * document offsets. bindOwner() replaces owner, store and load together, so running calls keep
 * their own copies.
 */
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QPromise>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <coroutine>
#include <qcoro/qcorofuture.h>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/writing/orvo_method_channel_vavu_ruvez_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_presence.h"
#include "app/writing/orvo_vavu_ruvez_profile_store.h"

namespace {

using ProfileFuture = QFuture<std::shared_ptr<OrvoVavuRuvezProfile>>;

// Turns the one-shot load task into a future that several callers can await. The store comes in by
// value, so a load still running keeps it alive after bindOwner() has replaced it.
QCoro::Task<void> loadInto(std::shared_ptr<OrvoVavuRuvezProfileStore> store,
                           QPromise<std::shared_ptr<OrvoVavuRuvezProfile>> promise) {
  OrvoVavuRuvezProfile profile = co_await store->load();
  promise.addResult(std::make_shared<OrvoVavuRuvezProfile>(std::move(profile)));
  promise.finish();
}

// Resumes on a later turn of the event loop, so typing stays responsive between windows.
struct EventLoopYield {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
  }
  void await_resume() const noexcept {}
};

bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

}  // namespace

OrvoVavuRuvezAdaptiveTextEngine::OrvoVavuRuvezAdaptiveTextEngine(OrvoVavuRuvezTextEngine& native,
                                                                 OrvoVavuRuvezPresence& presence,
                                                                 std::optional<QString> profileFolder)
    : native_(native), presence_(presence), profileFolder_(std::move(profileFolder)) {
  startLoading();
}

OrvoVavuRuvezAdaptiveTextEngine::~OrvoVavuRuvezAdaptiveTextEngine() = default;

OrvoVavuRuvezAdaptiveTextEngine& OrvoVavuRuvezAdaptiveTextEngine::shared() {
  static OrvoVavuRuvezAdaptiveTextEngine* engine = new OrvoVavuRuvezAdaptiveTextEngine(
      OrvoMethodChannelVavuRuvezTextEngine::instance(), OrvoVavuRuvezPresence::shared(),
      profileFolderOf(orvoProcessEnvironment()));
  return *engine;
}

std::optional<QString> OrvoVavuRuvezAdaptiveTextEngine::profileFolderOf(const OrvoEnvironmentMap& environment) {
  // Literally under the home folder: the writing profile does not follow XDG_DATA_HOME. Without a
  // usable home nothing is written (never into a shared folder such as /tmp).
  const std::optional<QString> home = OrvoFolders(orvoDesktopEnvironment(environment)).home();
  if (!home) return std::nullopt;
  return *home + QStringLiteral("/.local/share/orvo");
}

std::optional<QString> OrvoVavuRuvezAdaptiveTextEngine::profilePath(const std::optional<QString>& profileFolder,
                                                                    const std::optional<QString>& uid) {
  if (!profileFolder) return std::nullopt;
  if (!uid) return *profileFolder + QStringLiteral("/vavu-ruvez-profile-v1.json");
  // The digest is 64 hex digits, so a uid holding a slash still gives one plain folder name.
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(uid->toUtf8(), QCryptographicHash::Sha256).toHex());
  return *profileFolder + QStringLiteral("/vavu-ruvez/profiles/") + digest + QStringLiteral("/profile-v1.json");
}

// Reads owner_, so the owner must be set first. The future is taken before the promise moves into
// loadInto(); callers awaiting an earlier load keep their own copy of its future.
void OrvoVavuRuvezAdaptiveTextEngine::startLoading() {
  store_ = std::make_shared<OrvoVavuRuvezProfileStore>(profilePath(profileFolder_, owner_));
  QPromise<std::shared_ptr<OrvoVavuRuvezProfile>> promise;
  promise.start();
  profile_ = promise.future();
  loadInto(store_, std::move(promise));
}

void OrvoVavuRuvezAdaptiveTextEngine::bindOwner(std::optional<QString> uid) {
  // The first call gets past this even for a signed-out owner, because bound_ is still false.
  // Later calls with the same owner leave the profile and running work alone.
  if (bound_ && uid == owner_) return;
  bound_ = true;
  owner_ = std::move(uid);
  ++ownerGeneration_;
  startLoading();
}

bool OrvoVavuRuvezAdaptiveTextEngine::current(qint64 ownerGeneration, qint64 presenceGeneration) const {
  return ownerGeneration == ownerGeneration_ && presenceGeneration == presence_.presenceGeneration();
}

QCoro::Task<OrvoVavuRuvezResult> OrvoVavuRuvezAdaptiveTextEngine::correct(QString text, OrvoVavuRuvezContext context) {
  const qint64 ownerGeneration = ownerGeneration_;
  const qint64 presenceGeneration = presence_.presenceGeneration();
  const qsizetype n = text.size();
  try {
    // A local copy, because bindOwner() can put a new future in profile_ while this one is
    // awaited.
    ProfileFuture loading = profile_;
    const std::shared_ptr<OrvoVavuRuvezProfile> profile = co_await loading;
    if (!current(ownerGeneration, presenceGeneration)) co_return OrvoVavuRuvezResult::settled(n);

    OrvoVavuRuvezRegister textRegister = OrvoVavuRuvezContextResolver::resolve(text, context.audience);
    if (textRegister == OrvoVavuRuvezRegister::neutral && context.conversation &&
        !context.conversation->messages().isEmpty()) {
      // Reached only when the text itself reads as neutral. The order is reversed because
      // resolve() reads just the first 8192 units, so in a long history the latest messages are
      // the ones that count.
      QStringList newestFirst = context.conversation->messages();
      std::reverse(newestFirst.begin(), newestFirst.end());
      textRegister = OrvoVavuRuvezContextResolver::resolve(newestFirst.join(u'\n'), context.audience);
    }
    // This only switches the flag on: a caller's true stays true even when the text reads as
    // formal.
    const OrvoVavuRuvezContext asked = !context.conversational && textRegister == OrvoVavuRuvezRegister::conversational
                                           ? context.copyWith(true)
                                           : context;

    const OrvoVavuRuvezResult answer = co_await native_.correct(text, asked);
    // The owner or presence may also change during the native call, so the check is repeated
    // before the edits are used.
    if (!current(ownerGeneration, presenceGeneration)) co_return OrvoVavuRuvezResult::settled(n);

    const std::optional<OrvoVavuRuvezResult> valid = validated(text, answer, editCap(n));
    if (!valid) co_return OrvoVavuRuvezResult::fallback(n);
    if (valid->edits.isEmpty()) co_return OrvoVavuRuvezResult{n, {}, valid->hasPendingWork, valid->available};
    QSet<QString> protectedWords = profile->snapshot()->protectedWords;
    if (context.conversation) protectedWords.unite(context.conversation->familiarNames());
    co_return OrvoVavuRuvezResult{n, withoutProtectedEdits(text, valid->edits, protectedWords), valid->hasPendingWork,
                                  valid->available};
  } catch (...) {
    co_return OrvoVavuRuvezResult::fallback(n);
  }
}

QCoro::Task<void> OrvoVavuRuvezAdaptiveTextEngine::observeTyping(qint64 intervalMicros) {
  const qint64 ownerGeneration = ownerGeneration_;
  const qint64 presenceGeneration = presence_.presenceGeneration();
  ProfileFuture loading = profile_;
  const std::shared_ptr<OrvoVavuRuvezProfile> profile = co_await loading;
  if (!current(ownerGeneration, presenceGeneration)) co_return;
  profile->observeTyping(intervalMicros);
}

QCoro::Task<void> OrvoVavuRuvezAdaptiveTextEngine::observeReverted(QString correctedText, QString restoredText) {
  const qint64 ownerGeneration = ownerGeneration_;
  const qint64 presenceGeneration = presence_.presenceGeneration();
  ProfileFuture loading = profile_;
  const std::shared_ptr<OrvoVavuRuvezProfile> profile = co_await loading;
  if (!current(ownerGeneration, presenceGeneration)) co_return;
  profile->observeReverted(correctedText, restoredText);
  // No await lies between the check above and this read, so the store belongs to the same owner as
  // the profile. The local pointer keeps it alive until the save ends, even if bindOwner()
  // replaces store_ meanwhile.
  const std::shared_ptr<OrvoVavuRuvezProfileStore> store = store_;
  co_await store->save(*profile);
}

QCoro::Task<void> OrvoVavuRuvezAdaptiveTextEngine::observeCommitted(OrvoVavuRuvezContext context, QString finalText,
                                                                    QString typedText) {
  const qint64 ownerGeneration = ownerGeneration_;
  const qint64 presenceGeneration = presence_.presenceGeneration();
  ProfileFuture loading = profile_;
  const std::shared_ptr<OrvoVavuRuvezProfile> profile = co_await loading;
  if (!current(ownerGeneration, presenceGeneration)) co_return;
  profile->observeCommit(finalText, typedText, OrvoVavuRuvezContextResolver::resolve(finalText, context.audience));
  const std::shared_ptr<OrvoVavuRuvezProfileStore> store = store_;
  co_await store->save(*profile);
}

// A text of n units has n + 1 distinct start positions, and validated() accepts one edit per
// start. So 10 units give the floor of 64, 100 give 101, and 10000 give the ceiling of 4096.
qsizetype OrvoVavuRuvezAdaptiveTextEngine::editCap(qsizetype textLength) {
  return std::clamp<qsizetype>(textLength + 1, 64, 4096);
}

std::optional<OrvoVavuRuvezResult> OrvoVavuRuvezAdaptiveTextEngine::validated(const QString& text,
                                                                              const OrvoVavuRuvezResult& result,
                                                                              qsizetype cap) {
  const qsizetype n = text.size();
  if (result.textLength != n || result.edits.size() > cap) return std::nullopt;
  OrvoVavuRuvezResult accepted{n, {}, result.hasPendingWork, result.available};
  if (result.edits.isEmpty()) return accepted;
  accepted.edits = result.edits;
  const auto byStart = [](const OrvoVavuRuvezEdit& a, const OrvoVavuRuvezEdit& b) { return a.start < b.start; };
  if (!std::is_sorted(accepted.edits.cbegin(), accepted.edits.cend(), byStart)) {
    std::stable_sort(accepted.edits.begin(), accepted.edits.end(), byStart);
  }
  qsizetype previousStart = -1;
  qsizetype previousEnd = -1;
  for (const OrvoVavuRuvezEdit& edit : std::as_const(accepted.edits)) {
    if (edit.start < 0 || edit.end < edit.start || edit.end > n) return std::nullopt;
    if (edit.replacement.size() > kMaxReplacementUnits) return std::nullopt;
    // Edits may touch but not overlap: 2 to 4 then 4 to 6 passes, 2 to 4 then 3 to 5 does not. The
    // second test catches two insertions at one point, where the start equals the previous end and
    // the first test passes.
    if (edit.start < previousEnd || edit.start == previousStart) return std::nullopt;
    if (!orvoVavuRuvezIsUtf16Boundary(text, edit.start) || !orvoVavuRuvezIsUtf16Boundary(text, edit.end)) {
      return std::nullopt;
    }
    previousStart = edit.start;
    previousEnd = edit.end;
  }
  return accepted;
}

QList<OrvoVavuRuvezProtectedSpan> OrvoVavuRuvezAdaptiveTextEngine::protectedSpans(const QString& text,
                                                                                  const QSet<QString>& protectedWords) {
  QList<OrvoVavuRuvezProtectedSpan> spans = OrvoVavuRuvezProtectedText::all(text);
  if (protectedWords.isEmpty()) return spans;
  auto words = orvoPattern(OrvoVavuRuvezProtectedText::wordPattern()).globalMatch(orvoPatternSubject(text));
  while (words.hasNext()) {
    const auto match = words.next();
    if (protectedWords.contains(text.mid(match.capturedStart(), match.capturedLength()))) {
      // Appended after the other spans, so callers must not count on order by start. Neither edge
      // is inclusive, which lets an insertion right before or after the word through.
      spans.append({match.capturedStart(), match.capturedEnd(), false, false});
    }
  }
  return spans;
}

// Ranges are half-open, so a replacement of 3 to 5 does not touch a span of 5 to 8. An insertion
// at 5 hits that span only if inclusiveStart is set, while one at 6 hits it regardless.
bool OrvoVavuRuvezAdaptiveTextEngine::overlaps(const OrvoVavuRuvezEdit& edit, const OrvoVavuRuvezProtectedSpan& span) {
  if (edit.start < edit.end) return edit.start < span.end && span.start < edit.end;
  const qsizetype p = edit.start;
  return (span.start < p || (span.inclusiveStart && p == span.start)) &&
         (p < span.end || (span.inclusiveEnd && p == span.end));
}

QList<OrvoVavuRuvezEdit> OrvoVavuRuvezAdaptiveTextEngine::withoutProtectedEdits(const QString& text,
                                                                               const QList<OrvoVavuRuvezEdit>& edits,
                                                                               const QSet<QString>& protectedWords) {
  const QList<OrvoVavuRuvezProtectedSpan> spans = protectedSpans(text, protectedWords);
  QList<OrvoVavuRuvezEdit> kept;
  kept.reserve(edits.size());
  for (const OrvoVavuRuvezEdit& edit : edits) {
    const bool touches = std::any_of(spans.cbegin(), spans.cend(),
                                     [&edit](const OrvoVavuRuvezProtectedSpan& span) { return overlaps(edit, span); });
    if (!touches) kept.append(edit);
  }
  return kept;
}

OrvoVavuRuvezDocumentEngine::OrvoVavuRuvezDocumentEngine(OrvoVavuRuvezAdaptiveTextEngine& engine,
                                                         std::function<bool()> isCurrent)
    : engine_(engine), isCurrent_(std::move(isCurrent)) {}

QCoro::Task<OrvoVavuRuvezResult> OrvoVavuRuvezDocumentEngine::correct(QString text, OrvoVavuRuvezContext context) {
  // Copies: nothing below touches this object once the first window is under way.
  OrvoVavuRuvezAdaptiveTextEngine& engine = engine_;
  const std::function<bool()> isCurrent = isCurrent_;
  const qsizetype n = text.size();
  const OrvoVavuRuvezResult settled = OrvoVavuRuvezResult::settled(n);
  const OrvoVavuRuvezResult failed = OrvoVavuRuvezResult::fallback(n);
  if (!isCurrent() || n == 0) co_return settled;

  const QList<OrvoVavuRuvezProtectedSpan> spans = OrvoVavuRuvezProtectedText::all(text);
  const QRegularExpression sentenceEnd = orvoPattern(QStringLiteral("[.!?]\\s*$"));
  const QRegularExpression pronoun = orvoPattern(QStringLiteral("^I(?:\\b|')"));
  // p is the next unit to handle and i the first span not yet passed, so when a window is cut,
  // spans[i - 1] lies behind it and spans[i] ahead. This single walk needs the spans ordered by
  // start.
  qsizetype p = 0;
  qsizetype i = 0;
  QList<OrvoVavuRuvezEdit> collected;
  bool pending = false;
  // Stays set once a reply in any window was pending, and turns a later failure while finalizing
  // into an exception.
  bool pendingSeen = false;

  while (p < n) {
    if (!isCurrent()) co_return settled;
    if (i < spans.size() && p >= spans[i].start) {
      p = std::max(p, spans[i].end);  // protected text is skipped whole, never sent
      ++i;
      continue;
    }
    const qsizetype limit = i < spans.size() ? spans[i].start : n;
    qsizetype end = std::min(p + kWindowUnits, limit);
    // A window that stops short of the limit is cut after white space. With p = 0 and the last
    // space at 2040, end becomes 2041 and the next window opens on the following word. With no
    // space past p, the stretch runs through the next space, or to the limit if there is none.
    if (end < limit) {
      qsizetype lastSpace = -1;
      for (qsizetype k = end - 1; k >= p; --k) {
        if (orvoIsWhiteSpace(text[k].unicode())) {
          lastSpace = k;
          break;
        }
      }
      qsizetype nextSpace = -1;
      for (qsizetype k = end; k < limit; ++k) {
        if (orvoIsWhiteSpace(text[k].unicode())) {
          nextSpace = k;
          break;
        }
      }
      if (lastSpace > p) {
        end = lastSpace + 1;
      } else if (nextSpace < 0) {
        end = limit;
      } else {
        end = std::min(nextSpace + 1, limit);
      }
    }

    // A stretch longer than a window, such as an unbroken run of 3000 units, is stepped over
    // without being sent.
    if (end - p <= kWindowUnits) {
      const QString window = text.mid(p, end - p);
      const qsizetype length = window.size();
      OrvoVavuRuvezResult reply = co_await engine.correct(window, context);
      pendingSeen = pendingSeen || reply.hasPendingWork;
      if (context.finalizing) {
        // Finalizing asks about the same window again until a reply has no pending work. k counts
        // the replies, so a 64th one that is still pending throws.
        for (int k = 1;; ++k) {
          if (!isCurrent()) co_return settled;
          if (!reply.available || reply.textLength != length) {
            // A failure with nothing pending so far is an ordinary fallback. Once a reply has been
            // pending, in this window or an earlier one, it throws instead.
            if (k == 1 && !pendingSeen) co_return failed;
            throw OrvoStateError(QStringLiteral("Pending correction is unavailable."));
          }
          if (!reply.hasPendingWork) break;
          if (k == kMaxSettleReplies) throw OrvoStateError(QStringLiteral("Correction did not settle."));
          reply = co_await engine.correct(window, context);
          pendingSeen = pendingSeen || reply.hasPendingWork;
        }
      }
      if (!isCurrent()) co_return settled;
      // The edits collected from earlier windows are dropped as well; no partial result is
      // returned.
      if (!reply.available || reply.textLength != length) co_return failed;
      pending = pending || reply.hasPendingWork;

      // Stays -1 in a window without ASCII letters. No accepted start equals -1, so
      // window[firstLetter] is then not read below.
      qsizetype firstLetter = -1;
      for (qsizetype k = 0; k < length; ++k) {
        if (isAsciiLetter(window[k])) {
          firstLetter = k;
          break;
        }
      }
      for (const OrvoVavuRuvezEdit& proposed : std::as_const(reply.edits)) {
        if (proposed.start < 0 || proposed.end < proposed.start || proposed.end > length) {
          if (context.finalizing && pendingSeen) throw OrvoStateError(QStringLiteral("Pending correction is invalid."));
          co_return failed;
        }
        // Window offsets become document offsets: with p = 2041, an edit at 3 to 5 becomes 2044 to
        // 2046.
        OrvoVavuRuvezEdit edit{proposed.start + p, proposed.end + p, proposed.replacement};
        // The adaptive engine saw only the window, not the spans bordering it, and an insertion at
        // the window's edge can touch one whose edge is inclusive. Testing the two neighbours is
        // enough because the window lies between them.
        if ((i > 0 && OrvoVavuRuvezAdaptiveTextEngine::overlaps(edit, spans[i - 1])) ||
            (i < spans.size() && OrvoVavuRuvezAdaptiveTextEngine::overlaps(edit, spans[i]))) {
          continue;
        }
        // A window that starts mid-sentence must not capitalise its first word.
        if (p > 0 && proposed.start == firstLetter && !edit.replacement.isEmpty() &&
            !pronoun.match(orvoPatternSubject(edit.replacement)).hasMatch() && window[firstLetter].isLower()) {
          const qsizetype from = std::max<qsizetype>(0, p - 64);
          if (!sentenceEnd.match(orvoPatternSubject(text.mid(from, p - from))).hasMatch()) {
            edit.replacement[0] = edit.replacement[0].toLower();
          }
        }
        collected.append(std::move(edit));
      }
    }
    // There is no yield after the last stretch. After the others, the head of the loop asks
    // isCurrent() again, since the text may change while the event loop runs.
    if (end < n) {
      EventLoopYield yield;  // named: GCC 12 can destroy a temporary awaiter twice
      co_await yield;
    }
    p = end;
  }
  if (!isCurrent()) co_return settled;
  // Windows run left to right and their replies arrive sorted, so the edits are in ascending
  // order. A text that is protected throughout gives an empty list that still counts as available.
  co_return OrvoVavuRuvezResult{n, collected, pending, true};
}
