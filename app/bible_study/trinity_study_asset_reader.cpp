/*
 * Hands out study asset bytes that match a sealed SHA-256 digest, trying a cache briefly before
 * the asset store. A read starts a cache lookup and races it against a time budget; a miss,
 * failure or timeout turns it to the store, whose bytes are checked on a worker and then offered
 * to the cache. Reads and cache operations share one Core, whose in-flight mark lets only one
 * cache operation run at a time. Generation and cancel state are tested again after suspensions,
 * because either may change while a coroutine waits.
 */
#include "app/bible_study/trinity_study_asset_reader.h"

#include <QtCore/QFile>


#include "app/bible_study/study_asset_digests.h"
#include "app/bible_study/study_module.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_worker.h"

namespace {

constexpr qint64 kAssetReadBound = 20971520;  // 20 MiB
// 40 ms: how long read() waits for the cache before it turns to the store.
constexpr qint64 kCacheReadBudgetMicros = 40000;
// 250 ms: how long a population may run before its request is cancelled.
constexpr qint64 kCachePopulateBudgetMicros = 250000;

// A copy of bytes within the bound whose digest is the expected one, or none.
std::optional<QByteArray> checkedCopy(const QByteArray& bytes, const QString& sha256) {
  // Tested before the copy, so oversized bytes are neither duplicated nor hashed.
  if (bytes.size() > kAssetReadBound) return std::nullopt;
  // Building from pointer and length forces a deep copy, where plain assignment would share the
  // buffer. The digest is taken over this copy, so the bytes checked are the bytes returned.
  QByteArray copy(bytes.constData(), bytes.size());
  if (studySha256Hex(copy) != sha256) return std::nullopt;
  return copy;
}

// One read: settled once it returned cache bytes or turned to the assets.
struct AssetReadState {
  // Set by read() and tested by cacheLookup after it resumes, which is how a lookup learns that
  // nobody wants its answer any more.
  bool settled = false;
  std::optional<TrinityPublicCacheRequest> request;
  // Before the lookup has made its request there is nothing to cancel, and the flag alone stops
  // it.
  void settle() {
    settled = true;
    if (request) request->cancel();
  }
};

}  // namespace

const QList<TrinityPublicStudyAsset>& TrinityPublicStudyAsset::all() {
  static const QList<TrinityPublicStudyAsset> assets = [] {
    QList<TrinityPublicStudyAsset> list;
    for (const StudyAssetSeal& seal : kStudyAssetSeals) {
      list.append({QString::fromLatin1(seal.assetPath), QString::fromLatin1(seal.sha256), seal.byteLength,
                   seal.publicCacheable});
    }
    return list;
  }();
  return assets;
}

// Exact, case-sensitive match against the sealed list. read() calls this first, so a path outside
// the list never reaches the cache or the store.
TrinityPublicStudyAsset TrinityPublicStudyAsset::fromPath(const QString& path) {
  for (const TrinityPublicStudyAsset& asset : all()) {
    if (asset.assetPath == path) return asset;
  }
  throw OrvoFormatError(QStringLiteral("Asset is outside the public SD cache scope."));
}

TrinityPublicCacheRequest TrinityPublicCacheRequest::forAsset(const QString& path, const QString& generation) {
  TrinityPublicStudyAsset asset = TrinityPublicStudyAsset::fromPath(path);
  if (generation.isEmpty()) throw OrvoFormatError(QStringLiteral("Missing cache generation."));
  if (!asset.publicCacheable) throw OrvoFormatError(QStringLiteral("This resource is bundled-origin only."));
  TrinityPublicCacheRequest request;
  // Copies of the request point to this one State, so cancelling through one copy is seen by the
  // others.
  request.state_ = std::make_shared<State>(State{std::move(asset), generation, false});
  return request;
}

TrinityPublicReadCache::~TrinityPublicReadCache() = default;

struct TrinityNativePublicReadCache::Preparation {
  std::optional<OrvoCompletion<void>> done;
};

TrinityNativePublicReadCache::TrinityNativePublicReadCache() : preparation_(std::make_shared<Preparation>()) {}
TrinityNativePublicReadCache::~TrinityNativePublicReadCache() = default;

std::optional<QString> TrinityNativePublicReadCache::generation() const { return std::nullopt; }

QCoro::Task<void> TrinityNativePublicReadCache::prepare() {
  // Memoised: the native side would be set up once; here there is nothing to set up.
  if (!preparation_->done) preparation_->done = OrvoCompletion<void>::completed();
  // The coroutine waits on its own copy of the completion, not on the member.
  const OrvoCompletion<void> done = *preparation_->done;
  auto waiting = done.wait();
  co_await waiting;
}

QCoro::Task<std::optional<QByteArray>> TrinityNativePublicReadCache::read(TrinityPublicCacheRequest request) {
  (void)request;  // no native side answers operation 1 in this build
  co_return std::nullopt;
}

QCoro::Task<void> TrinityNativePublicReadCache::populate(TrinityPublicCacheRequest request, QByteArray bytes) {
  if (bytes.size() != request.asset().byteLength || request.cancelled()) co_return;
  // Operation 2 has no native side in this build.
  co_return;
}

// Running operations hold this by shared pointer, so the store and cache outlast a destroyed
// reader. The clock is only a reference and must outlive them all.
struct TrinityStudyAssetReader::Core {
  OrvoClock& clock;
  AssetStore store;
  std::shared_ptr<TrinityPublicReadCache> cache;
  // Cleared when the action really ends, not when its waiter times out. Until then reads go
  // straight to the store and offers are dropped.
  bool inFlight = false;
  // Empty while a lookup is still preparing; cacheLookup fills it in once it has a generation.
  std::optional<TrinityPublicCacheRequest> currentRequest;

  Core(OrvoClock& c, AssetStore s, std::shared_ptr<TrinityPublicReadCache> p)
      : clock(c), store(std::move(s)), cache(std::move(p)) {}
};

namespace {

using ReaderCore = std::shared_ptr<TrinityStudyAssetReader::Core>;
using CacheBytes = std::optional<QByteArray>;

// Runs one cache operation: marks it in flight with its request, and when the action really ends
// (however late) cancels the request and clears the mark. The completion carries the action's outcome.
void endCacheOperation(TrinityStudyAssetReader::Core& core) {
  if (core.currentRequest) core.currentRequest->cancel();
  core.currentRequest.reset();
  core.inFlight = false;
}

template <typename T>
QCoro::Task<void> runCacheOperation(ReaderCore core, std::function<QCoro::Task<T>()> action, OrvoCompletion<T> done) {
  try {
    auto running = action();
    if constexpr (std::is_void_v<T>) {
      co_await running;
      // The mark is cleared before the completion settles, so whoever resumes from it can start
      // the next operation.
      endCacheOperation(*core);
      done.complete();
    } else {
      T value = co_await running;
      endCacheOperation(*core);
      done.complete(std::move(value));
    }
  } catch (...) {
    // A failure must clear the mark too, or no later read would use the cache.
    endCacheOperation(*core);
    done.fail(std::current_exception());
  }
}

template <typename T>
OrvoCompletion<T> startCacheOperation(const ReaderCore& core, std::optional<TrinityPublicCacheRequest> request,
                                      std::function<QCoro::Task<T>()> action) {
  // Callers must have seen inFlight false. The mark is set before the action starts, since the
  // coroutine runs at once and may finish inside the call; setting it afterwards would leave it
  // stuck.
  core->inFlight = true;
  core->currentRequest = std::move(request);
  OrvoCompletion<T> done;
  // The task is dropped and runs on by itself; its outcome travels only through done.
  runCacheOperation<T>(core, std::move(action), done);
  return done;
}

QCoro::Task<CacheBytes> cacheLookup(ReaderCore core, QString path, std::shared_ptr<AssetReadState> read) {
  auto preparing = core->cache->prepare();
  co_await preparing;
  // The read may have run out of time during preparation.
  if (read->settled) co_return std::nullopt;
  const std::optional<QString> generation = core->cache->generation();
  if (!generation) co_return std::nullopt;
  std::optional<TrinityPublicCacheRequest> made;
  // An OrvoError while making the request counts as a cache miss.
  try {
    made = TrinityPublicCacheRequest::forAsset(path, *generation);
  } catch (const OrvoError&) {
    co_return std::nullopt;
  }
  const TrinityPublicCacheRequest request = *made;
  // Stored in two places: the end of the operation cancels it through the core, and settle()
  // cancels it through the read's state.
  core->currentRequest = request;
  read->request = request;
  auto reading = core->cache->read(request);
  const CacheBytes bytes = co_await reading;
  if (!bytes || bytes->size() > kAssetReadBound || read->settled || request.cancelled()) co_return std::nullopt;
  const QByteArray received = *bytes;
  const QString sha256 = request.asset().sha256;
  auto verifying = orvoInBackground([received, sha256] { return checkedCopy(received, sha256); });
  const CacheBytes verified = co_await verifying;
  // Hashing took a trip to a worker, so everything is tested again; bytes from a generation that
  // has since been replaced are dropped.
  if (verified && !read->settled && !request.cancelled() && core->cache->generation() == generation) {
    co_return verified;
  }
  co_return std::nullopt;
}

QCoro::Task<void> populateCache(ReaderCore core, TrinityPublicCacheRequest request, QByteArray bytes,
                                QString generation) {
  // A deep copy made off the interface thread, so the cache gets a buffer not shared with the one
  // read() returns.
  auto copying = orvoInBackground([bytes] { return QByteArray(bytes.constData(), bytes.size()); });
  const QByteArray owned = co_await copying;
  // One turn of the event loop, so a read that settles meanwhile is seen.
  OrvoCompletion<void> turn;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [turn]() mutable { turn.complete(); }, Qt::QueuedConnection);
  auto yielding = turn.wait();
  co_await yielding;
  if (request.cancelled()) co_return;
  if (core->cache->generation() != generation) {
    request.cancel();
    co_return;
  }
  auto populating = core->cache->populate(request, owned);
  co_await populating;
  // A change during the write shows only afterwards; cancelling passes it on to holders of the
  // request.
  if (core->cache->generation() != generation) request.cancel();
}

QCoro::Task<void> offerToCache(ReaderCore core, TrinityPublicStudyAsset asset, std::optional<QString> generation,
                               QByteArray bytes) {
  // The offer is dropped quietly unless the generation the read began with is still current. A
  // lookup that timed out but still runs also blocks it.
  if (!asset.publicCacheable || !generation || core->inFlight || core->cache->generation() != generation ||
      bytes.size() > kAssetReadBound) {
    co_return;
  }
  std::optional<TrinityPublicCacheRequest> made;
  try {
    made = TrinityPublicCacheRequest::forAsset(asset.assetPath, *generation);
  } catch (const OrvoError&) {
    co_return;
  }
  const TrinityPublicCacheRequest request = *made;
  const QString current = *generation;
  std::function<QCoro::Task<void>()> action = [core, request, bytes, current]() {
    return populateCache(core, request, bytes, current);
  };
  const OrvoCompletion<void> operation = startCacheOperation<void>(core, request, std::move(action));
  auto waiting = orvoWithin(core->clock, kCachePopulateBudgetMicros, operation);
  co_await waiting;
  // After a timeout this makes populateCache stop at its next check; after a finished population
  // it changes nothing.
  request.cancel();
}

}  // namespace

TrinityStudyAssetReader::TrinityStudyAssetReader(OrvoClock& clock, AssetStore store,
                                                 std::shared_ptr<TrinityPublicReadCache> cache)
    : core_(std::make_shared<Core>(clock, std::move(store), std::move(cache))) {}

TrinityStudyAssetReader::~TrinityStudyAssetReader() = default;

// An asset over the bound comes back as its first 20971521 bytes, one too many, so read() rejects
// it for its size without hashing it.
TrinityStudyAssetReader::AssetStore TrinityStudyAssetReader::applicationAssets() {
  return [](QString assetPath) -> QCoro::Task<QByteArray> {
    QFile file(QStringLiteral(":/") + assetPath);
    if (!file.open(QIODevice::ReadOnly)) {
      throw OrvoFormatError(QStringLiteral("Bundled study resource is unavailable."));
    }
    // Resources are in memory already; only a file past the bound is not copied whole.
    if (file.size() > kAssetReadBound) co_return file.read(kAssetReadBound + 1);
    co_return file.readAll();
  };
}

TrinityStudyAssetReader& TrinityStudyAssetReader::shared() {
  static TrinityStudyAssetReader reader(OrvoClock::system(), applicationAssets(),
                                        std::make_shared<TrinityNativePublicReadCache>());
  return reader;
}

QCoro::Task<QByteArray> TrinityStudyAssetReader::read(QString assetPath) {
  // Holding the core locally keeps the coroutine independent of the reader object after it
  // suspends.
  const ReaderCore core = core_;
  const TrinityPublicStudyAsset asset = TrinityPublicStudyAsset::fromPath(assetPath);
  // Taken before any waiting; both the cache answer and the later offer are judged against this
  // value.
  const std::optional<QString> generation = core->cache->generation();
  auto state = std::make_shared<AssetReadState>();

  if (asset.publicCacheable && !core->inFlight) {
    std::function<QCoro::Task<CacheBytes>()> action = [core, assetPath, state]() {
      return cacheLookup(core, assetPath, state);
    };
    // No request is passed yet, because cacheLookup makes it after preparation.
    const OrvoCompletion<CacheBytes> lookup = startCacheOperation<CacheBytes>(core, std::nullopt, std::move(action));
    auto racing = orvoWithin(core->clock, kCacheReadBudgetMicros, lookup);
    const bool inTime = co_await racing;
    // A late or failed lookup is treated as a miss, so its error never reaches the caller.
    if (inTime && !lookup.hasFailed()) {
      auto answer = lookup.wait();
      const CacheBytes bytes = co_await answer;
      // If there was no generation at the start and preparation brought one, the values differ and
      // the answer is discarded in favour of the store.
      if (bytes && core->cache->generation() == generation) {
        state->settle();
        co_return *bytes;
      }
    }
  }

  // Settling before the load makes a lookup still under way give up.
  state->settle();
  auto loading = core->store(assetPath);
  const QByteArray bytes = co_await loading;
  // Tested here for its own message; checkedCopy answers none for both a size and a digest
  // failure.
  if (bytes.size() > kAssetReadBound) {
    throw OrvoFormatError(QStringLiteral("Bundled study resource exceeds the read bound."));
  }
  const QString sha256 = asset.sha256;
  auto verifying = orvoInBackground([bytes, sha256] { return checkedCopy(bytes, sha256); });
  const std::optional<QByteArray> copy = co_await verifying;
  if (!copy) throw OrvoFormatError(QStringLiteral("Bundled study resource integrity failed."));
  // Not awaited, so the caller gets its bytes without waiting for the cache.
  offerToCache(core, asset, generation, *copy);
  co_return *copy;
}
