#include "app/bible/pages/orvo_zurev_library.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

namespace {

using Kind = OrvoNetworkError::Kind;

const QString kUnreadablePage = QStringLiteral("Library returned an unreadable page.");

// One page request as it goes: the limit now running (connection, head, body), the body so far,
// and the first outcome, fed by the reply's signals and the clock.
struct ZurevExchange {
  OrvoCompletion<QByteArray> done;
  QPointer<QNetworkReply> reply;
  OrvoClock* clock = nullptr;
  OrvoClock::TimerId limit = 0;
  QByteArray body;

  // Keeps the error's own type (a reference to the base would slice it).
  void failWith(const OrvoNetworkError& error) {
    if (done.fail(std::make_exception_ptr(error)) && reply && reply->isRunning()) reply->abort();
  }
  // Starts the next limit in place of the running one.
  void arm(qint64 ms, const std::shared_ptr<ZurevExchange>& self) {
    clock->cancel(limit);
    std::weak_ptr<ZurevExchange> weak = self;
    limit = clock->schedule(ms * 1000, [weak] {
      if (auto exchange = weak.lock()) exchange->failWith(orvoUnansweredError(OrvoReplyOutcome::TimedOut));
    });
  }
};

OrvoNetworkError statusError(int status) {
  return OrvoNetworkError(Kind::HttpStatus, QStringLiteral("Library unavailable (HTTP %1)").arg(status), status);
}

OrvoNetworkError tooLarge() {
  return OrvoNetworkError(Kind::TooLarge, QStringLiteral("The service's answer was too large."));
}

QCoro::Task<QByteArray> fetchZurevPage(OrvoNetwork& network, OrvoClock& clock, QUrl url, QString token) {
  using L = OrvoZurevLibrary;
  // Qt's own transfer limit only backs up the three limits below.
  QNetworkRequest request = network.request(url, L::kConnectLimitMs + L::kHeadLimitMs + L::kBodyLimitMs);
  request.setRawHeader(QByteArrayLiteral("authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
  auto exchange = std::make_shared<ZurevExchange>();
  exchange->clock = &clock;
  QNetworkReply* reply = network.manager()->get(request);
  exchange->reply = reply;
  std::weak_ptr<ZurevExchange> weak = exchange;

  QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak] {
    auto state = weak.lock();
    if (state && !state->done.isDone()) state->arm(L::kHeadLimitMs, state);
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak, reply] {
    auto state = weak.lock();
    if (!state || state->done.isDone()) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
      state->failWith(statusError(status));
      return;
    }
    bool declared = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
    if (declared && length > L::kReplyCapBytes) {
      state->failWith(tooLarge());
      return;
    }
    state->arm(L::kBodyLimitMs, state);
  });
  const auto take = [weak, reply] {
    auto state = weak.lock();
    if (!state || state->done.isDone()) return;
    const QByteArray chunk = reply->readAll();
    if (state->body.size() + chunk.size() > L::kReplyCapBytes) {
      state->failWith(tooLarge());
      return;
    }
    state->body += chunk;
  };
  QObject::connect(reply, &QIODevice::readyRead, reply, take);
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply, take] {
    take();
    auto state = weak.lock();
    if (!state || state->done.isDone()) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && status != 200) {
      state->failWith(statusError(status));
      return;
    }
    bool declared = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
    // No answer, a dropped connection or a body cut short.
    if (status == 0 || reply->error() != QNetworkReply::NoError || (declared && length != state->body.size())) {
      state->failWith(orvoUnansweredError(OrvoReplyOutcome::Failed));
      return;
    }
    state->done.complete(std::move(state->body));
  });
  exchange->arm(L::kConnectLimitMs, exchange);

  std::exception_ptr failure;
  QByteArray body;
  try {
    auto waiting = exchange->done.wait();
    body = co_await waiting;
  } catch (...) {
    failure = std::current_exception();
  }
  clock.cancel(exchange->limit);
  if (exchange->reply) {
    exchange->reply->disconnect();
    if (exchange->reply->isRunning()) exchange->reply->abort();
    exchange->reply->deleteLater();
  }
  if (failure) std::rethrow_exception(failure);
  co_return body;
}

QUrl pageUrl(const QUrl& root, const QString& collection, const QString& pageToken) {
  QUrl url = root;
  QString path = url.path();
  while (path.endsWith(u'/')) path.chop(1);
  url.setPath(path + u'/' + collection);
  QByteArray query = QByteArrayLiteral("pageSize=100");
  if (!pageToken.isEmpty()) query += QByteArrayLiteral("&pageToken=") + QUrl::toPercentEncoding(pageToken);
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return url;
}

struct ZurevLoadRun {
  std::unique_ptr<OrvoNetwork> network;
  OrvoClock* clock = nullptr;
  QString token;
  QUrl root;
  int requests = 0;
};

// Every document of one collection, all pages joined in the order received.
QCoro::Task<QList<OrvoJson>> zurevDocuments(ZurevLoadRun& run, QString collection) {
  QList<OrvoJson> documents;
  QSet<QString> seen;
  QString pageToken;
  while (true) {
    if (++run.requests > OrvoZurevLibrary::kMaxRequestsPerLoad) {
      throw OrvoFormatError(QStringLiteral("Library returned too many pages."));
    }
    const QUrl url = pageUrl(run.root, collection, pageToken);
    auto fetching = fetchZurevPage(*run.network, *run.clock, url, run.token);
    const QByteArray body = co_await fetching;
    const OrvoJson page = orvoJsonParseObject(body, kUnreadablePage);
    if (const auto it = page.find("documents"); it != page.end() && !it->is_null()) {
      if (!it->is_array()) throw OrvoFormatError(kUnreadablePage, QStringLiteral("documents"));
      for (const OrvoJson& document : *it) {
        if (!document.is_object()) throw OrvoFormatError(kUnreadablePage, QStringLiteral("documents"));
        documents.append(document);
      }
    }
    QString next;
    if (const auto it = page.find("nextPageToken"); it != page.end() && !it->is_null()) {
      if (!it->is_string()) throw OrvoFormatError(kUnreadablePage, QStringLiteral("nextPageToken"));
      next = orvoJsonToQString(it->get<std::string>());
      if (seen.contains(next)) throw OrvoFormatError(QStringLiteral("Library returned a repeated page."));
      seen.insert(next);
    }
    if (next.isEmpty()) co_return documents;
    pageToken = next;
  }
}

QCoro::Task<QList<OrvoZurevEntry>> runZurevLoad(OrvoZurevLibrary::RootProvider rootProvider,
                                                OrvoZurevLibrary::TokenProvider tokenProvider,
                                                OrvoZurevLibraryOptions options) {
  ZurevLoadRun run;
  run.root = rootProvider();  // signed out: fails here, before any request
  auto asking = tokenProvider();
  run.token = co_await asking;
  run.clock = options.clock ? options.clock : &OrvoClock::system();
  // One client for the load; dropping it at the end drops whatever is still connected.
  run.network = std::make_unique<OrvoNetwork>(options.network);
  QList<OrvoZurevEntry> entries;
  for (const OrvoZurevVolume volume : {OrvoZurevVolume::zurev, OrvoZurevVolume::revelation}) {
    for (qint64 chapter = 1;; ++chapter) {
      auto reading = zurevDocuments(run, OrvoZurevLibrary::collectionPath(volume, chapter));
      const QList<OrvoJson> documents = co_await reading;
      // An empty chapter ends its volume, whatever later chapters hold.
      if (documents.isEmpty()) break;
      for (const OrvoJson& document : documents) {
        if (std::optional<OrvoZurevEntry> entry = OrvoZurevLibrary::entryOf(volume, chapter, document)) {
          entries.append(std::move(*entry));
        }
      }
    }
  }
  co_return entries;
}

std::optional<qint64> parseDecimal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  }
  bool ok = false;
  const qint64 value = QByteArray::fromStdString(text).toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

QString orvoZurevVolumeTitle(OrvoZurevVolume volume) {
  return volume == OrvoZurevVolume::zurev ? QStringLiteral("Zurev") : QStringLiteral("Revelation");
}

QString orvoZurevVolumeName(OrvoZurevVolume volume) {
  return volume == OrvoZurevVolume::zurev ? QStringLiteral("zurev") : QStringLiteral("revelation");
}

QString OrvoZurevEntry::heading() const {
  const QString prefix = volume == OrvoZurevVolume::zurev ? QStringLiteral("ZUREV CHAPTER ") : QStringLiteral("REVELATION ");
  return prefix + QString::number(chapter) + QStringLiteral(" · VERSE ") + QString::number(globalId);
}

OrvoZurevLibrary::OrvoZurevLibrary(RootProvider rootProvider, TokenProvider tokenProvider,
                                   OrvoZurevLibraryOptions options)
    : rootProvider_(std::move(rootProvider)), tokenProvider_(std::move(tokenProvider)), options_(std::move(options)) {}

QCoro::Task<QList<OrvoZurevEntry>> OrvoZurevLibrary::load() const {
  return runZurevLoad(rootProvider_, tokenProvider_, options_);
}

QString OrvoZurevLibrary::collectionPath(OrvoZurevVolume volume, qint64 chapter) {
  const bool zurev = volume == OrvoZurevVolume::zurev;
  return (zurev ? QStringLiteral("zurev_book/chapter_") : QStringLiteral("revelation_book/chapter_")) +
         QString::number(chapter) + (zurev ? QStringLiteral("/zurev_verses") : QStringLiteral("/reveal_verses"));
}

qint64 OrvoZurevLibrary::integer(const OrvoJson* value) {
  if (!value || !value->is_object()) return 0;
  const OrvoJson* number = nullptr;
  if (const auto it = value->find("integerValue"); it != value->end() && !it->is_null()) {
    number = &*it;
  } else if (const auto it2 = value->find("doubleValue"); it2 != value->end() && !it2->is_null()) {
    number = &*it2;
  }
  if (!number) return 0;
  if (number->is_number_integer()) {
    // An unsigned value beyond the 64-bit signed range has no whole-number reading.
    if (number->is_number_unsigned() && number->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
      return 0;
    }
    return number->get<qint64>();
  }
  if (number->is_string()) return parseDecimal(number->get<std::string>()).value_or(0);
  return 0;  // fractions (12.0 included), booleans, lists and maps
}

std::optional<OrvoZurevEntry> OrvoZurevLibrary::entryOf(OrvoZurevVolume volume, qint64 chapter, const OrvoJson& document) {
  if (!document.is_object()) return std::nullopt;
  const auto fieldsAt = document.find("fields");
  if (fieldsAt == document.end() || !fieldsAt->is_object()) return std::nullopt;
  const OrvoJson& fields = *fieldsAt;
  const auto field = [&fields](const char* name) -> const OrvoJson* {
    const auto it = fields.find(name);
    return it == fields.end() ? nullptr : &*it;
  };

  const OrvoJson* text = field("text");
  if (!text || !text->is_object()) return std::nullopt;
  const auto stringAt = text->find("stringValue");
  if (stringAt == text->end() || !stringAt->is_string()) return std::nullopt;
  OrvoZurevEntry entry;
  entry.text = orvoJsonToQString(stringAt->get<std::string>());
  if (orvoIsBlank(entry.text)) return std::nullopt;

  entry.globalId = integer(field("global_id"));
  if (entry.globalId < 1) return std::nullopt;
  const OrvoJson* chapterField = field("chapter");
  const qint64 stored = integer(chapterField ? chapterField : field("revelation"));
  entry.chapter = stored >= 1 ? stored : chapter;
  entry.volume = volume;
  return entry;
}
