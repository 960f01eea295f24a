/*
 * Builds the track list from a packaged JSON catalog, marks which tracks have a local copy or a
 * free shared one, and opens a track as a stream of byte chunks. load() parses the catalog, looks
 * in the Music folder and then, for a signed-in listener, asks the backend for its list. open()
 * prefers the local file; otherwise it gets an address through sharedAudioUri() and starts a
 * download. The library is tied to the uid read at construction, so its operations call check() on
 * entry or after a suspension, and test a QPointer to the library before touching members again.
 */
#include "app/media/orvo_devidivi_library.h"

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_regular_file.h"
#include "app/media/orvo_radio_playback.h"
#include "orvo_build_config.h"

namespace {

const QString kAccountChanged = QStringLiteral("The listening account changed.");
const QString kUnavailable = QStringLiteral("Recording unavailable.");
const QString kInvalidSource = QStringLiteral("Invalid recording source.");
const QString kBadCatalog = QStringLiteral("The DeviDivi catalog could not be read.");
constexpr qint64 kChunkBytes = 64 * 1024;
constexpr qint64 kCatalogLimit = 1024 * 1024;

// Required text field: a missing key or a value that is not a string rejects the catalog, with the
// key named in the error. An empty string passes.
QString catalogText(const OrvoJson& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_string()) throw OrvoFormatError(kBadCatalog, QString::fromLatin1(key));
  return QString::fromStdString(it->get<std::string>());
}

// Optional text field: a value of the wrong type counts as absent and does not fail the catalog.
std::optional<QString> catalogOptionalText(const OrvoJson& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// A value's text form: a text as it is, anything else as JSON.
QString textForm(const OrvoJson& value) {
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// Accepts 0 and 0.0 but not the text "0", null or a missing price, so a track counts as free only
// when a number says so.
bool isZero(const OrvoJson& value) { return value.is_number() && value.get<double>() == 0; }

// Keeps a catalog file name inside the folder it is joined to: "../x.mp3" fails on the slash,
// while "a..b.mp3" passes.
bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
         !name.contains(u'\\') && !name.contains(QChar(u'\0'));
}

// Tests by really opening, so an unreadable file is not offered either. The descriptor is closed
// again at once, and open() makes its own later.
bool opensAsRegularFile(const QString& path) {
  const int fd = orvoOpenRegularFile(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A local recording read in chunks; the file was checked to be a regular file when opened.
class FileByteSource : public OrvoRadioByteSource {
 public:
  // Takes ownership of the descriptor: AutoCloseHandle makes the QFile close it on cancel() or
  // destruction, so the caller must not.
  explicit FileByteSource(int fd) { file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle); }
  QCoro::Task<std::optional<QByteArray>> next() override {
    if (!file_.isOpen()) co_return std::nullopt;
    const QByteArray chunk = file_.read(kChunkBytes);
    // An empty read means either the end or a failure, and only error() tells them apart. A
    // 150,000-byte file gives chunks of 65,536, 65,536 and 18,928 bytes, then nullopt.
    if (chunk.isEmpty()) {
      if (file_.error() != QFileDevice::NoError) throw OrvoIoError(QStringLiteral("The recording could not be read."), 0);
      co_return std::nullopt;
    }
    co_return chunk;
  }
  QCoro::Task<void> cancel() override {
    file_.close();
    co_return;
  }

 private:
  QFile file_;
};

// Resumes once the reply has news: its head, data, its end, or its deletion (the library closed
// and its network went).
QCoro::Task<void> replyNews(QNetworkReply* reply) {
  // Signals sent before these connections are not seen, so callers test the reply's state first
  // and test it again after each wake-up.
  OrvoCompletion<void> news;
  const auto wake = [news]() mutable { news.complete(); };
  const QPointer<QNetworkReply> watched(reply);
  const QMetaObject::Connection head = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, wake);
  const QMetaObject::Connection data = QObject::connect(reply, &QIODevice::readyRead, reply, wake);
  const QMetaObject::Connection end = QObject::connect(reply, &QNetworkReply::finished, reply, wake);
  // Connected without a context object, unlike the three above, because the reply is the object
  // being destroyed here.
  const QMetaObject::Connection gone = QObject::connect(reply, &QObject::destroyed, wake);
  auto waiting = news.wait();
  co_await waiting;
  // A deleted reply has already taken its connections with it. For a living one they must be
  // removed below, since next() waits on the same reply again and again and they would pile up.
  if (!watched) co_return;
  QObject::disconnect(head);
  QObject::disconnect(data);
  QObject::disconnect(end);
  QObject::disconnect(gone);
}

void throwIfFailed(QNetworkReply* reply) {
  const OrvoReplyOutcome outcome = orvoReplyOutcome(reply->error());
  if (outcome != OrvoReplyOutcome::Answered) throw orvoUnansweredError(outcome);
}

// A shared recording as it downloads, one chunk of what has arrived at a time.
class DownloadByteSource : public OrvoRadioByteSource {
 public:
  explicit DownloadByteSource(QNetworkReply* reply) : reply_(reply) {}
  ~DownloadByteSource() override { drop(); }
  QCoro::Task<std::optional<QByteArray>> next() override {
    for (;;) {
      if (!reply_) co_return std::nullopt;
      // Buffered bytes come before the finished test: a finished reply can still hold data, and a
      // failed download hands over what arrived before its error is thrown.
      if (reply_->bytesAvailable() > 0) co_return reply_->read(kChunkBytes);
      if (reply_->isFinished()) {
        throwIfFailed(reply_);
        co_return std::nullopt;
      }
      // After the wait the loop starts over from reply_, which drop() or the reply's deletion may
      // have cleared in the meantime.
      QNetworkReply* reply = reply_;
      auto news = replyNews(reply);
      co_await news;
    }
  }
  QCoro::Task<void> cancel() override {
    drop();
    co_return;
  }
  // Ends the download at once.
  void drop() {
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    // Cleared before abort(), which emits finished and can wake a waiting next(); that call then
    // finds no reply and ends the stream. deleteLater() keeps the object alive while those signals
    // run.
    reply_ = nullptr;
    reply->abort();
    reply->deleteLater();
  }

 private:
  QPointer<QNetworkReply> reply_;
};

}  // namespace

OrvoDeviDiviConfig OrvoDeviDiviConfig::fromBuild() {
  OrvoDeviDiviConfig config;
  config.creatorName = QString::fromUtf8(orvo::build::kDeviDiviCreator);
  config.fallbackHome = QString::fromUtf8(orvo::build::kDeviDiviFallbackHome);
  for (const char* reference : orvo::build::kDeviDiviReferences) config.references << QString::fromUtf8(reference);
  return config;
}

// One bad row rejects the whole catalog, so callers never get a partial list. Rows keep their
// order, and repeated ids are not merged.
QList<OrvoDeviDiviTrack> parseOrvoDeviDiviCatalog(const QByteArray& json) {
  const OrvoJson catalog = orvoJsonParseObject(json, kBadCatalog);
  const auto tracks = catalog.find("tracks");
  if (tracks == catalog.end() || !tracks->is_array()) throw OrvoFormatError(kBadCatalog, QStringLiteral("tracks"));
  QList<OrvoDeviDiviTrack> result;
  for (const OrvoJson& row : *tracks) {
    if (!row.is_object()) throw OrvoFormatError(kBadCatalog, QStringLiteral("tracks"));
    OrvoDeviDiviTrack track;
    track.id = catalogText(row, "id");
    track.title = catalogText(row, "title");
    track.fileName = catalogText(row, "fileName");
    track.description = catalogText(row, "description");
    track.waveType = catalogOptionalText(row, "waveType");
    track.programAssociation = catalogOptionalText(row, "programAssociation");
    const auto verified = row.find("waveVerified");
    // Only the JSON value true counts; a missing key, 1 or "true" leaves the track unverified.
    track.waveVerified = verified != row.end() && verified->is_boolean() && verified->get<bool>();
    result.push_back(std::move(track));
  }
  return result;
}

QCoro::Task<QList<OrvoDeviDiviTrack>> loadOrvoDeviDiviCatalog(QString resource) {
  QFile file(resource.isEmpty() ? QStringLiteral(":/assets/media/devidivi_catalog.json") : resource);
  if (!file.open(QIODevice::ReadOnly)) throw OrvoFormatError(kBadCatalog);
  // Reading one byte past the limit reveals an oversized file without loading all of it: 1,048,576
  // bytes pass, 1,048,577 fail.
  const QByteArray bytes = file.read(kCatalogLimit + 1);
  if (bytes.size() > kCatalogLimit) throw OrvoFormatError(kBadCatalog);
  co_return parseOrvoDeviDiviCatalog(bytes);
}

QList<OrvoDeviDiviTrack> resolveOrvoDeviDiviLocalTracks(QList<OrvoDeviDiviTrack> tracks, const QString& musicFolder) {
  if (musicFolder.isEmpty()) return tracks;
  for (OrvoDeviDiviTrack& track : tracks) {
    if (!isPlainName(track.fileName)) continue;
    // The order decides which copy wins: with the file in both places, the one directly in the
    // music folder is used and the subfolder is not tried.
    for (const QString& folder : {musicFolder, musicFolder + QStringLiteral("/DeviDivi")}) {
      const QString path = folder + u'/' + track.fileName;
      if (opensAsRegularFile(path)) {
        track.localPath = path;
        break;
      }
    }
  }
  return tracks;
}

OrvoDeviDiviLibrary::Options OrvoDeviDiviLibrary::defaultOptions() {
  Options options;
  const QUrl storage(QString::fromUtf8(orvo::build::kStorageBaseUrl), QUrl::StrictMode);
  // An address that fails this test leaves downloadOrigin empty, and sharedAudioUri() then refuses
  // every address it is given.
  if (storage.isValid() && storage.scheme() == QLatin1String("https") && !storage.host().isEmpty()) {
    options.downloadOrigin = storage;
  }
  return options;
}

OrvoDeviDiviLibrary::OrvoDeviDiviLibrary(OrvoAuthController* auth, Options options, QObject* parent)
    : QObject(parent), auth_(auth), options_(std::move(options)) {
  // Fixes the account for the library's lifetime. Without a controller the uid is empty, which
  // means signed out, and a later sign-in counts as a change too.
  uid_ = signedInUid();
  OrvoNetworkOptions network;
  network.ssl = options_.ssl;
  network_ = std::make_unique<OrvoNetwork>(network);
  if (auth_) connect(auth_, &OrvoAuthController::changed, this, &OrvoDeviDiviLibrary::accountChanged);
}

// Defined here because the header only forward-declares OrvoNetwork, and unique_ptr needs the
// complete type to delete it.
OrvoDeviDiviLibrary::~OrvoDeviDiviLibrary() = default;

// release() leaves network_ null, so code that uses the network must pass check() first, with no
// suspension in between.
void OrvoDeviDiviLibrary::close() {
  if (closed_) return;
  closed_ = true;
  if (auth_) disconnect(auth_, nullptr, this, nullptr);
  // Downloads still reading keep their replies; the manager goes once they are done with it.
  network_.release()->deleteLater();
}

QString OrvoDeviDiviLibrary::signedInUid() const { return auth_ ? auth_->uid().value_or(QString()) : QString(); }

void OrvoDeviDiviLibrary::accountChanged() {
  if (signedInUid() != uid_) close();
}

// Compares the uid afresh as well as testing closed_, so a change is caught even before the
// changed signal has arrived.
void OrvoDeviDiviLibrary::check() const {
  if (closed_ || signedInUid() != uid_) throw OrvoStateError(kAccountChanged);
}

// An empty result, when neither HOME nor the fallback is set, makes the local lookup return the
// tracks untouched.
QString OrvoDeviDiviLibrary::musicFolder() const {
  const OrvoEnvironmentMap environment = orvoDesktopEnvironment(options_.environment.value_or(orvoProcessEnvironment()));
  QString home = environment.value(QStringLiteral("HOME"));
  if (home.isEmpty()) home = options_.config.fallbackHome;
  return home.isEmpty() ? QString() : home + QStringLiteral("/Music");
}

QCoro::Task<QList<OrvoDeviDiviTrack>> OrvoDeviDiviLibrary::load() {
  QPointer<OrvoDeviDiviLibrary> self(this);
  auto reading = loadOrvoDeviDiviCatalog(options_.catalogResource);
  QList<OrvoDeviDiviTrack> tracks = co_await reading;
  if (!self) throw OrvoStateError(kAccountChanged);
  tracks = resolveOrvoDeviDiviLocalTracks(std::move(tracks), musicFolder());
  check();
  // Past this line auth_ is set: check() has just matched a non-empty uid against the controller.
  if (uid_.isEmpty()) co_return tracks;

  QSet<QString> ids;
  bool failed = false;
  try {
    auto listing = auth_->callAuthenticatedForUid(uid_, QStringLiteral("listOrvoDeviDivi"), OrvoJson::object());
    const OrvoJson reply = co_await listing;
    const auto entries = reply.is_object() ? reply.find("tracks") : reply.end();
    if (reply.is_object() && entries != reply.end() && entries->is_array()) {
      // The library may have been destroyed during the call, so its settings are read only through
      // self. An empty creator skips every entry.
      const std::string creator = self ? self->options_.config.creatorName.toStdString() : std::string();
      for (const OrvoJson& entry : *entries) {
        if (!entry.is_object() || creator.empty()) continue;
        const auto available = entry.find("available");
        const auto price = entry.find("price");
        const auto by = entry.find("creator");
        const auto id = entry.find("id");
        if (available == entry.end() || !available->is_boolean() || !available->get<bool>()) continue;
        if (price == entry.end() || !isZero(*price)) continue;
        if (by == entry.end() || !by->is_string() || by->get<std::string>() != creator) continue;
        // Ids are compared as text, so a backend id of 7 matches the catalog id "7". Ids the
        // catalog lacks have no effect.
        if (id != entry.end()) ids.insert(textForm(*id));
      }
    }
  } catch (const std::exception&) {
    orvoLog("DeviDivi", QStringLiteral("The shared recordings could not be listed: ") +
                            orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (!self) throw OrvoStateError(kAccountChanged);
  if (failed) check();  // an account change is passed on; any other failure leaves local files playable
  check();
  for (OrvoDeviDiviTrack& track : tracks) track.shared = ids.contains(track.id);
  co_return tracks;
}

QCoro::Task<QUrl> OrvoDeviDiviLibrary::sharedAudioUri(OrvoDeviDiviTrack track) {
  QPointer<OrvoDeviDiviLibrary> self(this);
  check();
  if (uid_.isEmpty()) throw OrvoFormatError(kUnavailable);  // only a signed-in listener has shared recordings
  // Copies taken before the suspension, because the members are gone if the library is destroyed
  // during the call.
  const QString uid = uid_;
  const QUrl origin = options_.downloadOrigin;
  OrvoJson request = OrvoJson::object();
  request["trackId"] = track.id.toStdString();
  OrvoJson reply;
  bool refused = false;
  try {
    auto asking = auth_->callAuthenticatedForUid(uid, QStringLiteral("getOrvoDeviDiviAudio"), request);
    reply = co_await asking;
  } catch (const std::exception&) {
    orvoLog("DeviDivi", QStringLiteral("A shared recording was refused: ") + orvoFailureTypeName(std::current_exception()));
    refused = true;
  }
  if (!self) throw OrvoStateError(kAccountChanged);
  // Comes before the refusal is reported, so an account change during the call shows as that and
  // not as an unavailable recording.
  check();
  if (refused || !reply.is_object()) throw OrvoFormatError(kUnavailable);
  const auto id = reply.find("trackId");
  const auto price = reply.find("price");
  // The answer must name the requested track and a price of zero; an answer about another track is
  // refused even if its address is good.
  if (id == reply.end() || !id->is_string() || QString::fromStdString(id->get<std::string>()) != track.id ||
      price == reply.end() || !isZero(*price)) {
    throw OrvoFormatError(kUnavailable);
  }
  const auto address = reply.find("audioUrl");
  const QUrl url(address == reply.end() ? QString() : textForm(*address), QUrl::StrictMode);
  // port(443) fills in the https default, so an address without a port equals one with :443, while
  // :8443 differs. A missing audioUrl gives an empty, invalid URL.
  const bool valid = url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() &&
                     !origin.host().isEmpty() && url.host() == origin.host() && url.port(443) == origin.port(443);
  if (!valid) throw OrvoFormatError(kInvalidSource);
  co_return url;
}

QCoro::Task<std::shared_ptr<OrvoRadioByteSource>> OrvoDeviDiviLibrary::open(OrvoDeviDiviTrack track) {
  QPointer<OrvoDeviDiviLibrary> self(this);
  check();
  // A local copy needs no sign-in and no network. It is opened anew because the file may have
  // changed since load() found it.
  if (track.localPath) {
    const int fd = orvoOpenRegularFile(QFile::encodeName(*track.localPath).constData(), O_RDONLY);
    if (fd < 0) throw OrvoIoError(QStringLiteral("The recording could not be opened."), errno);
    co_return std::make_shared<FileByteSource>(fd);
  }
  auto asking = sharedAudioUri(track);
  const QUrl url = co_await asking;
  if (!self) throw OrvoStateError(kAccountChanged);
  check();
  // The idle limit, not a total one: a long recording may take as long as it takes.
  const QPointer<QNetworkReply> reply = network_->manager()->get(network_->request(url, kIdleLimitMs));
  // From here the source owns the reply: leaving by an exception destroys the source, which aborts
  // the download.
  auto source = std::make_shared<DownloadByteSource>(reply);
  // Waits only for the response head, so a bad status is reported by open() itself; the body is
  // left for next() to read.
  while (reply && !reply->isFinished() && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
    auto news = replyNews(reply);
    co_await news;
  }
  if (!self || !reply) throw OrvoStateError(kAccountChanged);
  try {
    check();
  } catch (...) {
    source->drop();
    throw;
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Status 0 means the reply ended without an HTTP status, so the network failure is thrown as its
  // own error. Any other status but 200, such as 206, 302 or 404, becomes "Recording unavailable."
  if (status == 0) throwIfFailed(reply);
  if (status != 200) {
    source->drop();
    throw OrvoStateError(kUnavailable);
  }
  co_return source;
}
