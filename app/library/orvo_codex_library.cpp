/*
 * Fetches search pages, catalogs and books as JSON over HTTPS and turns them into records. The
 * public calls check their arguments and build the URL, then hand over to searchPage, fetchBook or
 * catalog; these go through httpsJson, which checks the origin, sends the request under a size cap
 * and has the reply decoded on a worker within the same deadline. Replies from the functions host
 * wrap their content in "result", while files on the artifact host are the content itself. The
 * configuration is shared by the process, and assetUri reads it at the time of the call.
 */
#include "app/library/orvo_codex_library.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>
#include <nlohmann/json.hpp>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"
#include "orvo_build_config.h"

namespace {

const QString kUnsupportedOrigin = QStringLiteral("Unsupported public library origin.");
const QString kTooLarge = QStringLiteral("Public library response exceeds size limit.");
const QString kReplyNotObject = QStringLiteral("Expected a JSON object.");
const QString kUnsafeUrl = QStringLiteral("Unsafe catalog asset URL.");
const QString kUnsafePath = QStringLiteral("Unsafe catalog asset path.");
const QString kBadIdentity = QStringLiteral("Book identity is missing or invalid.");
const QString kUnreadable = QStringLiteral("The public library sent a reply that could not be read.");

// Built from the build's constants on first use; setConfiguration then overwrites this same
// object, so references handed out by configuration() see the new values.
OrvoCodexConfig& installedConfig() {
  static OrvoCodexConfig config = OrvoCodexConfig::fromBuild();
  return config;
}

QUrl authorityUrl(const QString& authority) { return QUrl(QStringLiteral("https://") + authority + u'/'); }

// "https://" + host + "/" + path; the path is built from checked segments only.
QUrl onHost(const QString& authority, const QString& path) {
  return QUrl(QStringLiteral("https://") + authority + u'/' + path);
}

// Only the host names are compared, ignoring case; a port in a configured authority plays no part
// here. An unset host is skipped, so with neither host configured each request is refused.
bool isAllowedOrigin(const QUrl& url, const OrvoCodexConfig& config) {
  if (url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() || url.host().isEmpty()) return false;
  for (const QString& authority : {config.artifactHost, config.functionsHost}) {
    if (authority.isEmpty()) continue;
    if (authorityUrl(authority).host().compare(url.host(), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// Decodes on a worker; fails with the time-out error when the deadline passes first.
QCoro::Task<OrvoJson> decodeBefore(QByteArray bytes, QDeadlineTimer deadline) {
  // The worker gets its own copy of the bytes, because after a time-out it may still be decoding
  // when this coroutine has ended.
  QFuture<OrvoWorkerOutcome<OrvoJson>> work =
      orvoStartWorker([bytes] { return OrvoCodexLibrary::decodeJsonObject(bytes); });
  OrvoCompletion<void> settled;
  QFutureWatcher<OrvoWorkerOutcome<OrvoJson>> watcher;
  // The watcher and the timer complete the same settled, so whichever comes first resumes the
  // coroutine.
  QObject::connect(&watcher, &QFutureWatcherBase::finished, [settled]() mutable { settled.complete(); });
  watcher.setFuture(work);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [settled]() mutable { settled.complete(); });
  // The timer gets what the request left of the deadline: of 30,000 ms with 29,000 used, 1,000
  // remain. The clamp keeps the value within the int that QTimer takes.
  timer.start(int(std::clamp<qint64>(deadline.remainingTime(), 0, std::numeric_limits<int>::max())));
  auto waiting = settled.wait();
  co_await std::move(waiting);
  // The future is asked rather than which signal came first, so a result that became ready just as
  // the timer fired is still used.
  if (!work.isFinished()) throw orvoUnansweredError(OrvoReplyOutcome::TimedOut);
  OrvoJson object = work.takeResult().take();
  co_return object;
}

// One GET (no body) or POST to an allowed origin; the decoded JSON object of the reply. The
// network object is this exchange's own and goes with it, connections included.
QCoro::Task<OrvoJson> httpsJson(OrvoCodexConfig config, QUrl url, std::optional<OrvoJson> body, qint64 cap) {
  if (!isAllowedOrigin(url, config)) throw OrvoFormatError(kUnsupportedOrigin);
  // Started before the request is sent, so sending and decoding share one time allowance instead
  // of getting a full one each.
  const QDeadlineTimer deadline(config.deadlineMs);
  // deleteLater puts off the destruction to the event loop, so the object is not destroyed beneath
  // a call of its own that is still on the stack when this coroutine ends.
  const std::unique_ptr<OrvoNetwork, void (*)(OrvoNetwork*)> network(
      new OrvoNetwork(OrvoNetworkOptions{config.ssl, false}), [](OrvoNetwork* n) { n->deleteLater(); });
  const OrvoRequestLimits limits{config.deadlineMs, cap};
  QList<QPair<QByteArray, QByteArray>> headers = {{QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")}};
  QByteArray method = QByteArrayLiteral("GET");
  QByteArray payload;
  if (body) {
    method = QByteArrayLiteral("POST");
    payload = orvoJsonEncodeBytes(*body);
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
  }
  OrvoHttpResponse response;
  // A bad status and an oversized reply become this library's own errors, the first one carrying
  // the URL; other network errors pass through unchanged.
  try {
    auto sending = network->send(method, url, payload, headers, limits);
    response = co_await std::move(sending);
  } catch (const OrvoNetworkError& error) {
    if (error.kind() == OrvoNetworkError::Kind::HttpStatus) throw OrvoCodexHttpError(error.status(), url);
    if (error.kind() == OrvoNetworkError::Kind::TooLarge) throw OrvoFormatError(kTooLarge);
    throw;
  }
  // Other success codes fail as well: a 204 or 206 has no complete JSON document to decode.
  if (response.status != 200) throw OrvoCodexHttpError(response.status, url);
  auto decoding = decodeBefore(std::move(response.body), deadline);
  OrvoJson object = co_await std::move(decoding);
  co_return object;
}

// The returned reference points into reply, so callers keep the reply in a local for as long as
// they use the result.
const OrvoJson& resultOf(const OrvoJson& reply) {
  const auto it = reply.find("result");
  if (it == reply.end() || !it->is_object()) throw OrvoFormatError(kReplyNotObject, QStringLiteral("result"));
  return *it;
}

QList<OrvoCodexEntry> entriesOf(const OrvoJson& object, const char* key, const QString& collection) {
  QList<OrvoCodexEntry> entries;
  for (const OrvoJson* item : orvoCodexObjectList(object, key)) entries << OrvoCodexEntry::fromJson(*item, collection);
  return entries;
}

// The parameters are taken by value because a coroutine can outlive its caller's variables; the
// copies live in its frame.
QCoro::Task<OrvoCodexSearchPage> searchPage(OrvoCodexConfig config, QString text, qint64 offset) {
  const OrvoJson body = {{"data",
                          {{"query", orvoJsonText(text)},
                           {"limit", OrvoCodexLibrary::kPageSize},
                           {"offset", offset},
                           {"groupEditions", true}}}};
  // The URL and the cap are read from config before it is moved into the exchange.
  const QUrl url = onHost(config.functionsHost, QStringLiteral("codexSearch"));
  const qint64 cap = config.pageCap;
  auto exchange = httpsJson(std::move(config), url, body, cap);
  const OrvoJson reply = co_await std::move(exchange);
  const OrvoJson& result = resultOf(reply);
  OrvoCodexSearchPage page;
  page.entries = entriesOf(result, "results", QStringLiteral("codex"));
  if (page.entries.size() > OrvoCodexLibrary::kPageSize) throw OrvoFormatError(QStringLiteral("Search page exceeds limit."));
  std::optional<qint64> total;
  if (const auto it = result.find("totalMatches"); it != result.end()) total = orvoCodexInteger(*it);
  // Without a usable total, the number of entries on this page stands in for it.
  page.totalMatches = total.value_or(page.entries.size());
  const auto more = result.find("hasMore");
  // An empty page ends the search even if the reply claims more, since nextOffset would equal
  // offset and the same page would be asked for again.
  page.hasMore = more != result.end() && more->is_boolean() && more->get<bool>() && !page.entries.isEmpty();
  // The offset advances by the entries received, not by the page size: offset 10 with 3 entries
  // gives 13.
  page.nextOffset = offset + page.entries.size();
  co_return page;
}

QCoro::Task<OrvoCodexBook> fetchBook(OrvoCodexConfig config, QUrl url, std::optional<OrvoJson> body) {
  const qint64 cap = config.bookCap;
  // A body means a POST to a callable function, whose book sits under "result"; without one the
  // file fetched is the book.
  const bool callable = body.has_value();
  auto exchange = httpsJson(std::move(config), url, std::move(body), cap);
  const OrvoJson reply = co_await std::move(exchange);
  OrvoCodexBook book = OrvoCodexBook::fromJson(callable ? resultOf(reply) : reply);
  co_return book;
}

QCoro::Task<QList<OrvoCodexEntry>> catalog(OrvoCodexConfig config, QString folder, const char* key) {
  // The folder serves as both path and collection name: "restored" reads restored/catalog.json and
  // marks its entries "restored", the name by which read later picks their source.
  const QUrl url = onHost(config.artifactHost, folder + QStringLiteral("/catalog.json"));
  const qint64 cap = config.pageCap;
  auto exchange = httpsJson(std::move(config), url, std::nullopt, cap);
  const OrvoJson reply = co_await std::move(exchange);
  QList<OrvoCodexEntry> entries = entriesOf(reply, key, folder);
  co_return entries;
}

}  // namespace

OrvoCodexConfig OrvoCodexConfig::fromBuild() {
  // Only the two hosts come from the build; the caps, the deadline and the other settings keep
  // their defaults.
  OrvoCodexConfig config;
  config.artifactHost = QString::fromUtf8(orvo::build::kCodexArtifactHost);
  config.functionsHost = QString::fromUtf8(orvo::build::kCodexFunctionsHost);
  return config;
}

OrvoCodexHttpError::OrvoCodexHttpError(int status, QUrl url)
    : OrvoCodexHttpError(status, std::move(url), QStringLiteral("Public library unavailable (HTTP %1).").arg(status)) {}

OrvoCodexHttpError::OrvoCodexHttpError(int status, QUrl url, QString message)
    : OrvoError(QStringLiteral("http"), std::move(message)), status_(status), url_(std::move(url)) {}

QString OrvoCodexHttpError::typeName() const { return QStringLiteral("OrvoCodexHttpError"); }

OrvoCodexLibrary::OrvoCodexLibrary() : config_(configuration()) {}

const OrvoCodexConfig& OrvoCodexLibrary::configuration() { return installedConfig(); }

void OrvoCodexLibrary::setConfiguration(OrvoCodexConfig config) { installedConfig() = std::move(config); }

// Not a coroutine itself, so a bad argument throws at the call and not when the task is awaited.
// The length is checked after trimming, so surrounding blanks do not count, and a blank query is
// replaced by a fixed search word.
QCoro::Task<OrvoCodexSearchPage> OrvoCodexLibrary::search(const QString& query, qint64 offset) const {
  if (offset < 0) throw OrvoArgumentError(QStringLiteral("offset"), QStringLiteral("Invalid offset: %1").arg(offset));
  QString text = orvoTrim(query);
  if (text.isEmpty()) text = QStringLiteral("Jesus");
  if (text.size() > kMaxQueryLength) throw OrvoArgumentError(QStringLiteral("query"), QStringLiteral("Search is too long."));
  return searchPage(config_, std::move(text), offset);
}

QCoro::Task<OrvoCodexBook> OrvoCodexLibrary::read(const OrvoCodexEntry& entry) const {
  if (entry.id.isEmpty() || entry.id.size() > kMaxIdLength) throw OrvoFormatError(kBadIdentity, QStringLiteral("id"));
  // A missing or non-text field gives an empty path, which assetUri refuses, so no request is made
  // for such an entry.
  const auto assetPath = [&entry](const char* key) {
    const auto it = entry.rawJson().find(key);
    return it != entry.rawJson().end() && it->is_string() ? orvoJsonToQString(it->get<std::string>()) : QString();
  };
  if (entry.collection == QLatin1String("restored")) {
    return fetchBook(config_, assetUri(assetPath("storagePath"), QStringLiteral(".json"), QStringLiteral("restored/books/")),
                     std::nullopt);
  }
  if (entry.collection == QLatin1String("artifacts")) {
    return fetchBook(config_, assetUri(assetPath("json"), QStringLiteral(".json"), QStringLiteral("artifacts/works/")),
                     std::nullopt);
  }
  // Any collection other than the two above is read by id through the functions host.
  const OrvoJson body = {{"data", {{"id", orvoJsonText(entry.id)}}}};
  return fetchBook(config_, onHost(config_.functionsHost, QStringLiteral("codexRead")), body);
}

QCoro::Task<QList<OrvoCodexEntry>> OrvoCodexLibrary::restored() const {
  return catalog(config_, QStringLiteral("restored"), "books");
}

QCoro::Task<QList<OrvoCodexEntry>> OrvoCodexLibrary::artifacts() const {
  return catalog(config_, QStringLiteral("artifacts"), "artifacts");
}

// Accepts a relative path or a full https URL on the artifact host and reduces both to a path,
// which has to pass the same checks. The result is rebuilt from the configured host, so nothing
// but the path is taken from the value.
QUrl OrvoCodexLibrary::assetUri(const QString& value, const QString& extension, const QString& prefix) {
  const QString host = configuration().artifactHost;
  if (host.isEmpty()) throw OrvoFormatError(kUnsupportedOrigin);
  QString path = value;
  if (!value.isEmpty()) {
    const QUrl url(value, QUrl::TolerantMode);
    if (!url.isValid() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
      throw OrvoFormatError(kUnsafeUrl);
    }
    if (!url.scheme().isEmpty()) {
      const QUrl artifact = authorityUrl(host);
      const bool sameHost = url.host().compare(artifact.host(), Qt::CaseInsensitive) == 0;
      // A port of -1 means that none was given. With no port in the configured host, an explicit
      // 443 passes and 8443 is refused.
      if (url.scheme() != QLatin1String("https") || !sameHost || (url.port() != -1 && url.port() != artifact.port(443))) {
        throw OrvoFormatError(kUnsafeUrl);
      }
      // The encoded form keeps an escape such as %2F as it is, and the pattern below then refuses
      // its percent sign.
      const QString urlPath = url.path(QUrl::FullyEncoded);
      if (!urlPath.startsWith(u'/')) throw OrvoFormatError(kUnsafePath);
      path = urlPath.mid(1);
    } else if (value.startsWith(QLatin1String("//")) || !url.authority().isEmpty()) {
      // A value such as "//host/file" has no scheme but still names a host, so it is not a
      // relative path.
      throw OrvoFormatError(kUnsafeUrl);
    }
  }
  static const QRegularExpression allowed =
      orvoPattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_./-]+")));
  // The pattern allows dots and slashes, so it would let "restored/books/../x.json" through;
  // checking segment by segment catches the "..", and also the empty segment left by a double
  // slash.
  const QStringList segments = path.split(u'/');
  const bool safeSegments = std::none_of(segments.begin(), segments.end(), [](const QString& segment) {
    return segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..");
  });
  if (!path.startsWith(prefix) || !path.endsWith(extension) || !allowed.match(path).hasMatch() || !safeSegments) {
    throw OrvoFormatError(kUnsafePath);
  }
  return onHost(host, path);
}

// Runs on a worker thread through decodeBefore, so it must not touch state that belongs to the
// main thread. Valid JSON that is an array or a plain value is refused too, as callers look up
// keys in the result.
OrvoJson OrvoCodexLibrary::decodeJsonObject(const QByteArray& bytes) {
  OrvoJson value = orvoJsonParse(bytes, kUnreadable);
  if (!value.is_object()) throw OrvoFormatError(kReplyNotObject);
  return value;
}
