/*
 * Reads the live station document, checks the fields it needs and, when the named track has run
 * out, asks the hand-off function once and reads the document again. loadOrvoRadioStation puts a
 * request function into an OrvoRadioStationApi; load() sends through that function and gives each
 * document reply to OrvoRadioStation::fromDocument. The request function makes one exchange,
 * limited in time and size, and keeps nothing between calls. Whether a track is over is worked out
 * from the clock given to the api, not from anything in the reply.
 */
#include "app/media/orvo_radio_station.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_document_reads.h"
#include "app/common/orvo_emulator_hosts.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "orvo_build_config.h"

namespace {

constexpr qint64 kStationLimitMs = 15000;
constexpr qint64 kStationCapBytes = 65536;

const QString kStationNotAvailable = QStringLiteral("Station is not available.");

// All broken rules share one sentence; the field name passed as the second argument is what tells
// them apart.
[[noreturn]] void notAvailable(const char* field) {
  throw OrvoFormatError(kStationNotAvailable, QString::fromLatin1(field));
}

// The typed value's text under `key` ("stringValue", "integerValue", ...), or none.
std::optional<QString> typedText(const OrvoJson& fields, const char* field, const char* key) {
  // A field arrives wrapped in its type: {"durationMs": {"integerValue": "180000"}} asked for
  // "integerValue" gives "180000". The same field under another type key gives none, so a wrong
  // type is treated like a missing field.
  const auto it = fields.find(field);
  if (it == fields.end() || !it->is_object()) return std::nullopt;
  const auto value = it->find(key);
  if (value == it->end()) return std::nullopt;
  if (value->is_string()) return orvoJsonToQString(value->get<std::string>());
  // The store writes 64-bit integers as text; a plain number says the same.
  if (value->is_number_integer()) return QString::number(value->get<qint64>());
  return std::nullopt;
}

// Decimal digits with an optional minus sign, nothing else (no blanks, no "+", no fraction).
std::optional<qint64> strictInteger(const QString& text) {
  // Empty text (0 == 0) and a lone "-" (1 == 1) both end at the size test below, before the digit
  // loop could let them through.
  const qsizetype digitsFrom = text.startsWith(u'-') ? 1 : 0;
  if (text.size() == digitsFrom) return std::nullopt;
  for (qsizetype i = digitsFrom; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
  }
  bool ok = false;
  // The digits may still exceed 64 bits: 9223372036854775808 passes the loop and is refused here
  // through ok.
  const qint64 value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

QUrl joined(const QUrl& base, const QString& tail) {
  // An empty base stays empty instead of becoming a bare path, because load() recognises a station
  // that is not configured by its empty address.
  if (base.isEmpty()) return {};
  QUrl url = base;
  // Trailing slashes go first, so bases ending in "/v1" and "/v1/" both give
  // "/v1/reconcileVelmorRadio".
  QString path = url.path();
  while (path.endsWith(u'/')) path.chop(1);
  url.setPath(path + tail);
  return url;
}

OrvoNetworkError stationUnavailable(int status) {
  return OrvoNetworkError(OrvoNetworkError::Kind::HttpStatus, QStringLiteral("Station unavailable."), status);
}

}  // namespace

qint64 OrvoRadioStation::offsetAt(qint64 micros) const {
  // The division drops the part below a millisecond: 2,500,900 microseconds after the start give
  // 2500. A clock still before the start gives a negative value, which the clamp raises to 0. The
  // clamp needs durationMs not to be negative.
  const qint64 elapsedMs = (micros - startedAtMicros) / 1000;
  return std::clamp<qint64>(elapsedMs, 0, durationMs);
}

OrvoRadioStation OrvoRadioStation::fromDocument(const OrvoJson& document) {
  if (!document.is_object()) notAvailable("document");
  static const OrvoJson kNoFields = OrvoJson::object();
  const auto found = document.find("fields");
  // Without a usable "fields" object the document is read as empty and therefore fails at the
  // first check, audioUrl.
  const OrvoJson& fields = found != document.end() && found->is_object() ? *found : kNoFields;

  OrvoRadioStation station;
  const std::optional<QString> address = typedText(fields, "audioUrl", "stringValue");
  if (!address) notAvailable("audioUrl");
  // StrictMode makes a malformed address invalid, where QUrl's tolerant default would try to
  // correct it.
  station.audioUrl = QUrl(*address, QUrl::StrictMode);
  if (!station.audioUrl.isValid() || station.audioUrl.scheme() != QLatin1String("https") ||
      station.audioUrl.host().isEmpty() || !station.audioUrl.userInfo().isEmpty()) {
    notAvailable("audioUrl");
  }
  const std::optional<QString> started = typedText(fields, "startedAt", "timestampValue");
  const std::optional<qint64> startedAt = started ? orvoParseIso8601(*started) : std::nullopt;
  if (!startedAt) notAvailable("startedAt");
  station.startedAtMicros = *startedAt;
  const std::optional<QString> duration = typedText(fields, "durationMs", "integerValue");
  const std::optional<qint64> durationMs = duration ? strictInteger(*duration) : std::nullopt;
  // Zero must be refused as well: offsetAt() would then always equal the length, and load() would
  // take the track as over from its first moment.
  if (!durationMs || *durationMs <= 0) notAvailable("durationMs");
  station.durationMs = *durationMs;
  const std::optional<QString> sequence = typedText(fields, "sequence", "integerValue");
  if (!sequence || sequence->isEmpty()) notAvailable("sequence");
  station.sequence = *sequence;
  // An empty optional is unequal to any text, so a missing status is refused like a wrong one.
  if (typedText(fields, "status", "stringValue") != QStringLiteral("playing")) notAvailable("status");
  return station;
}

OrvoRadioStationEndpoints OrvoRadioStationEndpoints::under(const QUrl& documentsRoot, const QUrl& functionsBase) {
  return {joined(documentsRoot, QStringLiteral("/velmorRadioStation/live")),
          joined(functionsBase, QStringLiteral("/reconcileVelmorRadio"))};
}

OrvoRadioStationEndpoints OrvoRadioStationEndpoints::fromBuild() {
  return under(orvoDocumentsRoot(), QUrl(QString::fromUtf8(orvo::build::kFunctionsBaseUrl).trimmed()));
}

OrvoRadioStationApi::OrvoRadioStationApi(OrvoRadioStationRequest request, OrvoClock& clock,
                                         OrvoRadioStationEndpoints endpoints)
    : request_(std::move(request)), clock_(clock), endpoints_(std::move(endpoints)) {}

QCoro::Task<OrvoRadioStation> OrvoRadioStationApi::load() {
  // Copies: the api may go while a load runs.
  const OrvoRadioStationRequest request = request_;
  // Only the reference is copied, so the clock itself must outlive the load.
  OrvoClock& clock = clock_;
  const OrvoRadioStationEndpoints endpoints = endpoints_;
  // Both addresses are required up front, although the hand-off is used only for a track that has
  // run out.
  if (endpoints.document.isEmpty() || endpoints.handoff.isEmpty()) {
    throw OrvoStateError(QStringLiteral("Station unavailable."));
  }
  auto reading = request(endpoints.document, std::nullopt);
  const OrvoJson document = co_await reading;
  OrvoRadioStation station = OrvoRadioStation::fromDocument(document);
  // offsetAt() stops at the length, so a finished track leaves exactly 0. With a length of 180000,
  // 179999 ms after the start leave 1 and the station is returned; 200000 ms leave 0 and the
  // hand-off follows.
  if (station.durationMs - station.offsetAt(clock.nowMicros()) > 0) co_return station;

  OrvoJson handoff = OrvoJson::object();
  handoff["data"] = OrvoJson::object();
  auto handingOff = request(endpoints.handoff, handoff);
  const OrvoJson reply = co_await handingOff;
  // The hand-off can report a failure inside a reply that was itself delivered successfully, so
  // the key is looked for before the second read.
  if (reply.contains("error")) throw OrvoFormatError(QStringLiteral("Station handoff unavailable."));
  auto rereading = request(endpoints.document, std::nullopt);
  const OrvoJson again = co_await rereading;
  // The second document is not tested for having run out, so one load() asks for at most one
  // hand-off and cannot loop.
  co_return OrvoRadioStation::fromDocument(again);
}

QCoro::Task<OrvoJson> orvoRequestRadioStation(QUrl url, std::optional<OrvoJson> body,
                                              OrvoRadioStationRequestOptions options) {
  // A client of its own for every exchange, closed (aborted) with it whatever the outcome.
  OrvoNetworkOptions networkOptions;
  networkOptions.ssl = options.ssl;
  // The station's record may be read from the local emulator (its handoff never is).
  networkOptions.plainHttpOrigins = orvoDocumentStorePlainHttpOrigins();
  OrvoNetwork network(networkOptions);
  OrvoClock& clock = options.clock ? *options.clock : OrvoClock::system();
  OrvoPhasedLimits limits;
  limits.connectMs = kStationLimitMs;
  limits.headMs = kStationLimitMs;
  limits.bodyMs = kStationLimitMs;
  // The body limit counts silence, not total time: a body that keeps arriving may take longer than
  // 15 s, and its size is bounded by capBytes.
  limits.bodyIdle = true;
  limits.capBytes = kStationCapBytes;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray method = QByteArrayLiteral("GET");
  QByteArray payload;
  // Presence decides, not content: an empty JSON object would still be sent as a POST.
  if (body) {
    method = QByteArrayLiteral("POST");
    payload = orvoJsonEncodeBytes(*body);
    headers.append({QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json; charset=utf-8")});
  }
  QByteArray answer;
  try {
    auto sending = orvoPhasedSend(network, clock, method, url, headers, payload, limits, &stationUnavailable);
    answer = co_await sending;
  } catch (const OrvoNetworkError& error) {
    // Only the size limit is turned into a format error; timeouts, refused connections and bad
    // statuses pass on unchanged.
    if (error.kind() == OrvoNetworkError::Kind::TooLarge) {
      throw OrvoFormatError(QStringLiteral("Station response is too large."));
    }
    throw;
  }
  co_return orvoJsonParseObject(answer, QStringLiteral("Station response is not valid."));
}

QCoro::Task<OrvoRadioStation> loadOrvoRadioStation(OrvoRadioStationSettings settings) {
  OrvoRadioStationRequestOptions options;
  options.ssl = settings.ssl;
  // The lambda is no coroutine itself: it copies options into the parameters of
  // orvoRequestRadioStation, so a running exchange does not depend on the lambda staying alive.
  const OrvoRadioStationRequest request = [options](QUrl url, std::optional<OrvoJson> body) {
    return orvoRequestRadioStation(std::move(url), std::move(body), options);
  };
  OrvoRadioStationApi api(request, OrvoClock::system(), std::move(settings.endpoints));
  auto loading = api.load();
  co_return co_await loading;
}
