#include "app/maps/pages/orvo_map_tiles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_regular_file.h"
#include "orvo_maps_build_config.h"

namespace {

OrvoMapTileConfig& currentTileConfig() {
  static OrvoMapTileConfig config = OrvoMapTileConfig::fromBuild();
  return config;
}

// One network for all loads of one configuration; a new configuration gets a new one, and loads
// still running keep theirs.
std::shared_ptr<OrvoNetwork>& tileNetworkSlot() {
  static std::shared_ptr<OrvoNetwork> network;
  return network;
}

std::shared_ptr<OrvoNetwork> tileNetwork(const OrvoMapTileConfig& config) {
  std::shared_ptr<OrvoNetwork>& slot = tileNetworkSlot();
  if (!slot) {
    OrvoNetworkOptions options;
    options.ssl = config.ssl;
    options.allowLoopbackHttp = config.allowLoopbackHttp;
    slot = std::make_shared<OrvoNetwork>(options);
    // Its connections close while the application still exists: left to the static's end, their
    // teardown looks for the TLS backend after the application is gone.
    static const bool released = [] {
      qAddPostRoutine([] { tileNetworkSlot().reset(); });
      return true;
    }();
    (void)released;
  }
  return slot;
}

int& startedLoads() {
  static int count = 0;
  return count;
}

struct CachedTile {
  QByteArray bytes;
  bool fresh = false;
};

// A regular file of at most 1 MiB, opened without blocking; anything else is a miss.
std::optional<CachedTile> readCachedTile(const QString& path, qint64 nowMicros) {
  const QByteArray local = QFile::encodeName(path);
  const int fd = orvoOpenRegularFile(local.constData(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size > kOrvoMapTileMaxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000000 + info.st_mtim.tv_nsec / 1000;
  CachedTile tile;
  tile.fresh = nowMicros - modified < kOrvoMapTileFreshMicros;
  if (!tile.fresh) {
    ::close(fd);
    return tile;
  }
  tile.bytes.resize(qsizetype(info.st_size));
  qint64 done = 0;
  while (done < info.st_size) {
    const ssize_t got = ::read(fd, tile.bytes.data() + done, size_t(info.st_size - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  ::close(fd);
  if (done != info.st_size) return std::nullopt;
  return tile;
}

// Decoded tiles of the disk cache, kept so that a zoom step back or a map opened again does not
// decode its PNGs anew: a kept tile stands for its file as long as the file has the same time and
// size and is fresh. The least recently used go beyond kOrvoMapTileKeptBytes.
struct KeptTile {
  QImage image;
  qint64 modifiedMicros = 0;
  qint64 size = 0;
  quint64 used = 0;
};

struct KeptTiles {
  QHash<QString, KeptTile> tiles;
  qint64 bytes = 0;
  quint64 clock = 0;
};

KeptTiles& keptTiles() {
  static KeptTiles kept;
  return kept;
}

// The file's modification time and size, when it is a regular file.
std::optional<std::pair<qint64, qint64>> cacheFileStamp(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::pair{qint64(info.st_mtim.tv_sec) * 1000000 + info.st_mtim.tv_nsec / 1000, qint64(info.st_size)};
}

void keepTile(const QString& path, const QImage& image) {
  const std::optional<std::pair<qint64, qint64>> stamp = cacheFileStamp(path);
  if (!stamp || image.isNull() || image.sizeInBytes() > kOrvoMapTileKeptBytes) return;
  KeptTiles& kept = keptTiles();
  if (const auto old = kept.tiles.constFind(path); old != kept.tiles.constEnd()) kept.bytes -= old->image.sizeInBytes();
  kept.tiles.insert(path, KeptTile{image, stamp->first, stamp->second, ++kept.clock});
  kept.bytes += image.sizeInBytes();
  while (kept.bytes > kOrvoMapTileKeptBytes && !kept.tiles.isEmpty()) {
    auto oldest = kept.tiles.begin();
    for (auto it = kept.tiles.begin(); it != kept.tiles.end(); ++it) {
      if (it->used < oldest->used) oldest = it;
    }
    kept.bytes -= oldest->image.sizeInBytes();
    kept.tiles.erase(oldest);
  }
}

// The kept image of the tile at `path` while its file is unchanged and fresh.
QImage keptTile(const QString& path, qint64 nowMicros) {
  KeptTiles& kept = keptTiles();
  const auto it = kept.tiles.find(path);
  if (it == kept.tiles.end()) return {};
  const std::optional<std::pair<qint64, qint64>> stamp = cacheFileStamp(path);
  if (!stamp || stamp->first != it->modifiedMicros || stamp->second != it->size ||
      nowMicros - it->modifiedMicros >= kOrvoMapTileFreshMicros) {
    kept.bytes -= it->image.sizeInBytes();
    kept.tiles.erase(it);
    return {};
  }
  it->used = ++kept.clock;
  return it->image;
}

QImage decodePng(const QByteArray& bytes) {
  QImage image;
  if (!image.loadFromData(bytes, "PNG")) return {};
  return image;
}

}  // namespace

OrvoMapTileConfig OrvoMapTileConfig::fromBuild() {
  OrvoMapTileConfig config;
  config.baseUrl = QString::fromUtf8(orvo::build::kMapTileBaseUrl);
  config.attributionUrl = QString::fromUtf8(orvo::build::kMapAttributionUrl);
  config.siteUrl = QString::fromUtf8(orvo::build::kMapSiteUrl);
  return config;
}

const OrvoMapTileConfig& orvoMapTileConfig() { return currentTileConfig(); }

void orvoSetMapTileConfig(OrvoMapTileConfig config) {
  currentTileConfig() = std::move(config);
  tileNetworkSlot().reset();
  keptTiles() = KeptTiles{};
}

QUrl orvoMapTileAddress(const QString& baseUrl, int zoom, int column, int row) {
  if (baseUrl.isEmpty()) return {};
  QString base = baseUrl;
  if (!base.endsWith(u'/')) base += u'/';
  return QUrl(base + QString::number(zoom) + u'/' + QString::number(column) + u'/' + QString::number(row) +
              QStringLiteral(".png"));
}

std::optional<QString> orvoMapTileCachePath(const OrvoEnvironmentMap& environment, int zoom, int column, int row) {
  const std::optional<QString> cache = OrvoFolders(orvoDesktopEnvironment(environment)).cacheHome();
  if (!cache) return std::nullopt;
  return *cache + QStringLiteral("/orvo/map-tiles/") + QString::number(zoom) + u'/' + QString::number(column) + u'/' +
         QString::number(row) + QStringLiteral(".png");
}

QByteArray orvoMapTileUserAgent(const QString& siteUrl) {
  return QByteArrayLiteral("ORVODESK/1.0 (+") + siteUrl.toUtf8() + QByteArrayLiteral(")");
}

OrvoMapTileLoad::OrvoMapTileLoad(QUrl address, std::optional<QString> cachePath, OrvoMapTileConfig config)
    : address_(std::move(address)), cachePath_(std::move(cachePath)), config_(std::move(config)) {}

void OrvoMapTileLoad::start() {
  if (started_) return;
  started_ = true;
  ++startedLoads();
  run(shared_from_this());
}

QCoro::Task<void> OrvoMapTileLoad::run(std::shared_ptr<OrvoMapTileLoad> keep) {
  // `keep` holds this load until the coroutine ends, whoever else lets it go meanwhile.
  Q_UNUSED(keep);
  QImage image;
  try {
    image = co_await loadPhysical();
  } catch (...) {
    orvoLog("Maps", QStringLiteral("Tile load failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  image_ = image;
  finished_ = true;
  if (cachePath_ && !image_.isNull()) keepTile(*cachePath_, image_);
  Q_EMIT finished();
}

QCoro::Task<QImage> OrvoMapTileLoad::loadPhysical() {
  OrvoClock& clock = config_.clock ? *config_.clock : OrvoClock::system();
  if (cachePath_) {
    if (const std::optional<CachedTile> cached = readCachedTile(*cachePath_, clock.nowMicros()); cached && cached->fresh) {
      QImage image = decodePng(cached->bytes);
      if (!image.isNull()) co_return image;
    }
  }
  if (!address_.isValid() || address_.isEmpty()) co_return QImage();
  const std::shared_ptr<OrvoNetwork> network = tileNetwork(config_);
  OrvoRequestLimits limits;
  limits.timeoutMs = 12000;
  limits.maxBodyBytes = kOrvoMapTileMaxBytes;
  QCoro::Task<OrvoHttpResponse> sending =
      network->send("GET", address_, {}, {{QByteArrayLiteral("User-Agent"), orvoMapTileUserAgent(config_.siteUrl)}}, limits);
  const OrvoHttpResponse response = co_await std::move(sending);
  if (response.status != 200 || response.body.size() > kOrvoMapTileMaxBytes) co_return QImage();
  QImage image = decodePng(response.body);
  // A body that is not a whole PNG is never kept: it would be served for a week.
  if (image.isNull()) co_return QImage();
  if (cachePath_) {
    // Private like every cache folder here, whatever the umask.
    try {
      orvoEnsurePrivateDirectory(QFileInfo(*cachePath_).absolutePath());
    } catch (const OrvoIoError&) {
      co_return QImage();
    }
    QCoro::Task<void> writing = orvoAtomicWriteChained(*cachePath_, response.body, OrvoFileMode::Shared);
    co_await std::move(writing);
  }
  co_return image;
}

QHash<QPair<QString, QString>, std::shared_ptr<OrvoMapTileLoad>>& OrvoMapTileLoads::registry() {
  static QHash<QPair<QString, QString>, std::shared_ptr<OrvoMapTileLoad>> loads;
  return loads;
}

std::shared_ptr<OrvoMapTileLoad> OrvoMapTileLoads::obtain(int zoom, int column, int row) {
  const OrvoMapTileConfig& config = orvoMapTileConfig();
  const QUrl address = orvoMapTileAddress(config.baseUrl, zoom, column, row);
  const std::optional<QString> cachePath =
      orvoMapTileCachePath(config.environment ? *config.environment : orvoProcessEnvironment(), zoom, column, row);
  const QPair<QString, QString> key{address.toString(), cachePath.value_or(QString())};
  auto& loads = registry();
  if (const auto it = loads.constFind(key); it != loads.constEnd()) return *it;
  auto load = std::make_shared<OrvoMapTileLoad>(address, cachePath, config);
  if (cachePath) {
    OrvoClock& clock = config.clock ? *config.clock : OrvoClock::system();
    if (QImage kept = keptTile(*cachePath, clock.nowMicros()); !kept.isNull()) {
      // Finished at once, as a load from the disk cache is.
      load->started_ = true;
      load->image_ = std::move(kept);
      load->finished_ = true;
      return load;
    }
  }
  if (loads.size() < kOrvoMapTileSharedLoads) {
    loads.insert(key, load);
    const std::weak_ptr<OrvoMapTileLoad> weak = load;
    QObject::connect(load.get(), &OrvoMapTileLoad::finished, load.get(), [key, weak] {
      auto& running = registry();
      const auto it = running.find(key);
      if (it == running.end() || it->get() != weak.lock().get()) return;
      // The registry may hold the last reference: let it go after this signal has returned.
      std::shared_ptr<OrvoMapTileLoad> kept = *it;
      running.erase(it);
      QMetaObject::invokeMethod(QCoreApplication::instance(), [kept] {}, Qt::QueuedConnection);
    });
  }
  load->start();
  return load;
}

int OrvoMapTileLoads::registered() { return int(registry().size()); }

int OrvoMapTileLoads::started() { return startedLoads(); }
