/*
 * Downloads the news edition and keeps a store's edition, status and listeners in step with the
 * cache, the network and the clock. load() reads the saved text, shows it if it parses and then
 * runs refresh(), which replaces the held edition, and the cache, only when the fetched one is
 * newer. Both are shared runs, so callers that overlap wait on one completion. A run can outlive
 * the store: it holds a QPointer and tests it before touching members after a wait. Listeners hear
 * changes through notify(), which also sets the timer for the next article to expire.
 */
#include "app/media/orvo_news_store.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <algorithm>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "orvo_build_config.h"

namespace {

// This limit is met by the reply's head, not by the socket: a server that accepts the connection
// but sends no head is given up after 10 s.
constexpr qint64 kConnectLimitMicros = 10000000;
constexpr qint64 kExchangeLimitMicros = 20000000;

OrvoFormatError newsUnavailable() { return OrvoFormatError(QStringLiteral("News edition unavailable")); }

// One exchange of the fetch: the reply's head, body and the first failure, fed by the reply's
// signals and the clock's two limits.
struct NewsExchange {
  OrvoCompletion<QString> done;
  QByteArray body;
  bool headSeen = false;
};

// The completion has to fail before the abort, because abort() emits finished at once and that
// handler leaves early only when done is already settled.
void endExchange(const std::shared_ptr<NewsExchange>& exchange, QNetworkReply* reply, const OrvoFormatError& error) {
  if (exchange->done.fail(std::make_exception_ptr(error)) && reply && reply->isRunning()) reply->abort();
}

}  // namespace

QCoro::Task<QString> orvoFetchNewsEdition(OrvoNewsFetchOptions options) {
  OrvoClock& clock = options.clock ? *options.clock : OrvoClock::system();
  QUrl base = options.chatBackendUrl.isEmpty() ? QUrl(QString::fromUtf8(orvo::build::kChatBackendUrl))
                                               : options.chatBackendUrl;
  if (base.scheme() != QLatin1String("https") || base.host().isEmpty() || !base.userInfo().isEmpty()) {
    throw OrvoFormatError(QStringLiteral("Invalid news endpoint"));
  }
  // A base path of "/api//" becomes "/api/news/edition", and an empty one "/news/edition".
  QString path = base.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  base.setPath(path + QStringLiteral("/news/edition"));

  // Its own client, deleted (and every connection with it) when this exchange ends.
  auto network = std::make_unique<OrvoNetwork>(options.network);
  QNetworkRequest request = network->request(base, kExchangeLimitMicros / 1000);
  request.setRawHeader(QByteArrayLiteral("accept"), QByteArrayLiteral("application/json"));
  QPointer<QNetworkReply> reply = network->manager()->get(request);
  auto exchange = std::make_shared<NewsExchange>();

  // Refuses on the head alone, before a body is collected. A declared length of 1048576 passes and
  // 1048577 fails; a reply that declares none is held to the cap while its body arrives.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [exchange, reply] {
    exchange->headSeen = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool declaredOk = false;
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declaredOk);
    if (status != 200 || (declaredOk && declared > kOrvoNewsEditionCap)) endExchange(exchange, reply, newsUnavailable());
  });
  QObject::connect(reply, &QIODevice::readyRead, reply, [exchange, reply] {
    if (exchange->done.isDone()) return;
    exchange->body += reply->readAll();
    if (exchange->body.size() > kOrvoNewsEditionCap) {
      endExchange(exchange, reply, OrvoFormatError(QStringLiteral("News edition too large")));
    }
  });
  // The last bytes may still be unread here, so they are taken and the cap is tested again. A
  // finish caused by an abort stops at the first line.
  QObject::connect(reply, &QNetworkReply::finished, reply, [exchange, reply] {
    if (exchange->done.isDone()) return;
    exchange->body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool declaredOk = false;
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declaredOk);
    if (exchange->body.size() > kOrvoNewsEditionCap) {
      endExchange(exchange, reply, OrvoFormatError(QStringLiteral("News edition too large")));
      return;
    }
    // Qt reports error statuses as errors too; a body cut short is no edition either.
    const bool answered = status == 200 && (reply->error() == QNetworkReply::NoError);
    // With 500 bytes declared and 480 received the edition fails; without a declared length this
    // comparison is skipped.
    if (!answered || (declaredOk && declared != exchange->body.size())) {
      endExchange(exchange, reply, newsUnavailable());
      return;
    }
    // Stateless makes a sequence cut off at the end an error instead of a remainder kept for a
    // next call. The conversion runs on assignment to QString, so hasError() means something only
    // after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(exchange->body);
    if (decoder.hasError()) {
      endExchange(exchange, reply, OrvoFormatError(QStringLiteral("Invalid news edition")));
      return;
    }
    exchange->done.complete(std::move(text));
  });
  // Taken before the wait: afterwards the clock may be gone and its reference could no longer be
  // asked.
  const std::weak_ptr<const void> clockAlive = clock.liveness();
  const OrvoClock::TimerId connectLimit = clock.schedule(kConnectLimitMicros, [exchange, reply] {
    if (!exchange->headSeen) endExchange(exchange, reply, newsUnavailable());
  });
  const OrvoClock::TimerId exchangeLimit =
      clock.schedule(kExchangeLimitMicros, [exchange, reply] { endExchange(exchange, reply, newsUnavailable()); });

  // The failure is held back so that timers, reply and client are put away on both outcomes before
  // it is thrown on.
  std::exception_ptr failure;
  QString text;
  try {
    auto waiting = exchange->done.wait();
    text = co_await waiting;
  } catch (...) {
    failure = std::current_exception();
  }
  // The fetch runs on after the store that started it; a clock gone meanwhile took its timers.
  if (!clockAlive.expired()) {
    clock.cancel(connectLimit);
    clock.cancel(exchangeLimit);
  }
  if (reply) {
    // Disconnecting first keeps the finished signal of the abort from reaching the handlers above.
    reply->disconnect();
    if (reply->isRunning()) reply->abort();
  }
  network.reset();
  if (failure) std::rethrow_exception(failure);
  co_return text;
}

// Both defaults read options_, not the emptied parameter; this relies on options_ being declared
// before preferences_ and clock_.
OrvoNewsStore::OrvoNewsStore(OrvoNewsStoreOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      preferences_(options_.preferences ? options_.preferences : &OrvoPreferences::instance()),
      clock_(options_.clock ? options_.clock : &OrvoClock::system()) {
  if (!options_.fetch.clock) options_.fetch.clock = clock_;
}

OrvoNewsStore::~OrvoNewsStore() {
  disposed_ = true;
  if (expiry_) clock_->cancel(expiry_);
}

QCoro::Task<void> OrvoNewsStore::load() {
  // loadRun_ is never cleared, so the cache is read once per store. The wait uses a local copy,
  // which stays valid if the store goes meanwhile.
  if (!loadRun_) loadRun_ = orvoShareTask(runLoad());
  const OrvoCompletion<void> run = *loadRun_;
  auto waiting = run.wait();
  co_await waiting;
}

QCoro::Task<void> OrvoNewsStore::refresh() {
  if (disposed_) co_return;
  if (!refreshRun_ || refreshRun_->isDone()) refreshRun_ = orvoShareTask(runRefresh());
  const OrvoCompletion<void> run = *refreshRun_;
  auto waiting = run.wait();
  co_await waiting;
}

std::optional<OrvoNewsEdition> OrvoNewsStore::edition() const {
  if (!edition_) return std::nullopt;
  // Filtering again on each call hides an article whose 72 hours ended after the parse, even when
  // no expiry timer is running.
  return edition_->visibleAt(clock_->nowMicros());
}

QString OrvoNewsStore::dateOfEdition() const { return edition_ ? orvoNewsDate(edition_->generatedAt) : QString(); }

QCoro::Task<std::optional<QString>> OrvoNewsStore::readCache() {
  if (options_.operations.readCache) {
    auto reading = options_.operations.readCache();
    co_return co_await reading;
  }
  if (const std::optional<QString> cached = preferences_->getString(QString::fromLatin1(kOrvoNewsCacheKey))) {
    co_return cached;
  }
  QFile asset(QString::fromLatin1(kOrvoNewsAsset));
  if (!asset.open(QIODevice::ReadOnly)) co_return std::nullopt;
  // The extra byte keeps an oversized asset over the cap, so parseText() refuses it instead of
  // meeting a silently shortened text.
  co_return QString::fromUtf8(asset.read(kOrvoNewsEditionCap + 1));
}

QCoro::Task<void> OrvoNewsStore::writeCache(QString text) {
  if (options_.operations.writeCache) {
    auto writing = options_.operations.writeCache(std::move(text));
    co_await writing;
    co_return;
  }
  QPointer<OrvoPreferences> preferences(preferences_);
  const QString key = QString::fromLatin1(kOrvoNewsCacheKey);
  // Has to be read before the write starts, since a refused value would otherwise be all that is
  // left to read.
  const std::optional<QString> previous = preferences->getString(key);
  auto writing = preferences->setString(key, text);
  const bool written = co_await writing;
  if (written) co_return;
  // The store keeps a refused value in memory; the cache must only ever hold what was saved.
  if (preferences) {
    if (previous) {
      preferences->setString(key, *previous);
    } else {
      preferences->remove(key);
    }
  }
  throw OrvoStateError(QStringLiteral("News cache could not be saved"));
}

QCoro::Task<QString> OrvoNewsStore::fetch() {
  if (options_.operations.fetch) {
    auto fetching = options_.operations.fetch();
    co_return co_await fetching;
  }
  auto fetching = orvoFetchNewsEdition(options_.fetch);
  co_return co_await fetching;
}

QCoro::Task<void> OrvoNewsStore::runLoad() {
  QPointer<OrvoNewsStore> self(this);
  OrvoClock& clock = *clock_;
  std::optional<QString> text;
  try {
    OrvoCompletion<std::optional<QString>> reading = orvoShareTask(readCache());
    auto within = orvoWithin(clock, kReadLimitMicros, reading);
    const bool inTime = co_await within;
    // A read that is late leaves text empty, as a failed one does, and the load goes on to the
    // refresh.
    if (inTime) {
      auto read = reading.wait();
      text = co_await read;
    }
  } catch (...) {
    orvoLog("News", QStringLiteral("The saved edition could not be read: ") +
                        orvoFailureTypeName(std::current_exception()));
  }
  if (!self || disposed_) co_return;
  if (text) {
    try {
      edition_ = OrvoNewsEdition::parseText(*text, clock.nowMicros());
      status_ = QStringLiteral("Saved edition • ") + dateOfEdition();
      notify();
    } catch (const OrvoError&) {
      // A damaged cache waits for the next successful refresh to replace it.
    }
  }
  // The listeners called by notify() may have disposed of the store, so this is tested again.
  if (!self || disposed_) co_return;
  auto refreshing = refresh();
  co_await refreshing;
}

QCoro::Task<void> OrvoNewsStore::runRefresh() {
  QPointer<OrvoNewsStore> self(this);
  OrvoClock& clock = *clock_;
  refreshing_ = true;
  notify();
  std::optional<QString> fetched;
  std::optional<OrvoNewsEdition> fresh;
  try {
    OrvoCompletion<QString> fetching = orvoShareTask(fetch());
    // At 22 s this lies above the default fetch's own 20 s limit, so it mostly bounds a fetch
    // supplied through the operations.
    auto within = orvoWithin(clock, kRefreshLimitMicros, fetching);
    const bool inTime = co_await within;
    if (!inTime) throw newsUnavailable();
    auto got = fetching.wait();
    fetched = co_await got;
    if (self) fresh = OrvoNewsEdition::parseText(*fetched, clock.nowMicros());
  } catch (...) {
    if (self && !disposed_) {
      orvoLog("News", QStringLiteral("Refresh failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  }
  if (!self) co_return;
  if (!disposed_) {
    // An equal time counts as not newer: with 100 held, a fetched 100 leaves edition and cache
    // alone, while 101 replaces both. A failed fetch or parse leaves fresh empty and falls to the
    // last two branches.
    if (fresh && edition_ && fresh->generatedAt <= edition_->generatedAt) {
      status_ = QStringLiteral("Edition • ") + dateOfEdition() + QStringLiteral(" • No newer edition");
    } else if (fresh) {
      edition_ = std::move(*fresh);
      bool saved = false;
      try {
        // The reply's own text is saved, not the filtered edition, so the next load validates and
        // filters it afresh. A failed or late write still leaves the new edition in memory.
        OrvoCompletion<void> writing = orvoShareTask(writeCache(*fetched));
        auto within = orvoWithin(clock, kWriteLimitMicros, writing);
        const bool inTime = co_await within;
        if (inTime) {
          auto wrote = writing.wait();
          co_await wrote;
          saved = true;
        }
      } catch (...) {
        orvoLog("News", QStringLiteral("The edition could not be saved: ") +
                            orvoFailureTypeName(std::current_exception()));
      }
      // Disposal needs no test here: the fields may still be set, and notify() then stays silent.
      if (!self) co_return;
      status_ = QStringLiteral("Edition • ") + dateOfEdition() +
                (saved ? QString() : QStringLiteral(" • Could not save for offline reading"));
    } else if (!edition_) {
      status_ = QStringLiteral("News is unavailable. Try again when connected.");
    } else {
      status_ = QStringLiteral("Saved edition • ") + dateOfEdition() + QStringLiteral(" • Refresh unavailable");
    }
  }
  refreshing_ = false;
  notify();
}

int OrvoNewsStore::addListener(std::function<void()> listener) {
  const int id = nextListener_++;
  listeners_.insert(id, std::move(listener));
  scheduleExpiry();
  return id;
}

void OrvoNewsStore::removeListener(int id) {
  listeners_.remove(id);
  // Without listeners nobody would hear an expiry, so the timer goes with the last one;
  // addListener() sets it again.
  if (listeners_.isEmpty() && expiry_) {
    clock_->cancel(expiry_);
    expiry_ = 0;
  }
}

void OrvoNewsStore::dispose() {
  disposed_ = true;
  if (expiry_) clock_->cancel(expiry_);
  expiry_ = 0;
}

void OrvoNewsStore::notify() {
  if (disposed_) return;
  scheduleExpiry();
  // A copy, so listeners may add or remove others during the loop; one removed in this round can
  // still be called.
  const QList<std::function<void()>> listeners = listeners_.values();
  for (const std::function<void()>& listener : listeners) {
    // A listener's failure ends there: the others still hear the change.
    try {
      listener();
    } catch (...) {
      orvoLog("News", QStringLiteral("A listener failed: ") + orvoFailureTypeName(std::current_exception()));
    }
    if (disposed_) return;
  }
}

void OrvoNewsStore::scheduleExpiry() {
  if (expiry_) clock_->cancel(expiry_);
  expiry_ = 0;
  if (disposed_ || listeners_.isEmpty()) return;
  const std::optional<OrvoNewsEdition> visible = edition();
  if (!visible || visible->articles.isEmpty()) return;
  // publishedAt can be read unchecked because visibleAt() keeps only articles that have one.
  qint64 earliest = *visible->articles.first().publishedAt;
  for (const OrvoNewsArticle& article : visible->articles) earliest = std::min(earliest, *article.publishedAt);
  QPointer<OrvoNewsStore> self(this);
  // An article is still visible at exactly 72 hours, hence the extra microsecond. Published at
  // 1000 with the time now 2000, the delay is 1000 + 259200000000 + 1 - 2000 = 259199999001. The
  // notify() it calls sets the timer for the next article.
  expiry_ = clock_->schedule(earliest + kOrvoNewsVisibleMicros + 1 - clock_->nowMicros(), [self] {
    if (!self) return;
    self->expiry_ = 0;
    self->notify();
  });
}
