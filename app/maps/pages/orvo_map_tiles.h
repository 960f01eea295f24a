// Raster map tiles: the tile server and its cache, and the loads every map of the process shares.
// A tile comes from the 7-day disk cache when a fresh copy is there, else from the server; a
// downloaded tile is kept only when it decodes as PNG, written beside its place and renamed over
// it, so a torn download never stands in the cache. Decoded tiles of the cache stay in memory while
// their files are unchanged and fresh (at most kOrvoMapTileKeptBytes). UI thread only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtNetwork/QSslConfiguration>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"

class OrvoClock;

inline constexpr char kOrvoMapUnavailable[] = "Map unavailable";
inline constexpr qint64 kOrvoMapTileMaxBytes = 1024 * 1024;
inline constexpr qint64 kOrvoMapTileFreshMicros = 604800000000LL;  // 7 days
inline constexpr int kOrvoMapTileSharedLoads = 64;
// Decoded tiles of the disk cache kept in memory (a 256-pixel tile holds 256 KiB).
inline constexpr qint64 kOrvoMapTileKeptBytes = 64ll << 20;

// Where tiles come from: the build's addresses unless a test or benchmark sets others.
struct OrvoMapTileConfig {
  QString baseUrl;         // tiles are "<base><z>/<x>/<y>.png"; empty: no tile is ever asked for
  QString attributionUrl;  // shown in "Map credits"
  QString siteUrl;         // the product's web site, named in the User-Agent
  std::optional<QSslConfiguration> ssl;
  bool allowLoopbackHttp = false;
  std::optional<OrvoEnvironmentMap> environment;  // none: the process environment
  OrvoClock* clock = nullptr;                     // none: the system clock

  static OrvoMapTileConfig fromBuild();
};

// The configuration every new load uses.
const OrvoMapTileConfig& orvoMapTileConfig();
void orvoSetMapTileConfig(OrvoMapTileConfig config);

QUrl orvoMapTileAddress(const QString& baseUrl, int zoom, int column, int row);
// The cache folder (XDG_CACHE_HOME, else HOME + "/.cache") + "/orvo/map-tiles/<z>/<x>/<y>.png";
// none without a usable home, and then tiles load without the cache.
std::optional<QString> orvoMapTileCachePath(const OrvoEnvironmentMap& environment, int zoom, int column, int row);
QByteArray orvoMapTileUserAgent(const QString& siteUrl);

// One tile's load: finishes once, with the decoded image or a failure.
class OrvoMapTileLoad : public QObject, public std::enable_shared_from_this<OrvoMapTileLoad> {
  Q_OBJECT
 public:
  OrvoMapTileLoad(QUrl address, std::optional<QString> cachePath, OrvoMapTileConfig config);
  bool isFinished() const { return finished_; }
  bool hasFailed() const { return finished_ && image_.isNull(); }
  const QImage& image() const { return image_; }
  // Starts the load (once); it keeps itself alive until it ends. Made through make_shared only.
  void start();

 Q_SIGNALS:
  void finished();

 private:
  friend class OrvoMapTileLoads;  // hands out kept tiles as finished loads
  QCoro::Task<void> run(std::shared_ptr<OrvoMapTileLoad> keep);
  QCoro::Task<QImage> loadPhysical();

  QUrl address_;
  std::optional<QString> cachePath_;
  OrvoMapTileConfig config_;
  bool started_ = false;
  bool finished_ = false;
  QImage image_;
};

// The process-wide registry of running loads, keyed by address and cache path: a tile asked for
// while its load runs joins that load; beyond 64 running loads new ones run unshared.
class OrvoMapTileLoads {
 public:
  static std::shared_ptr<OrvoMapTileLoad> obtain(int zoom, int column, int row);
  static int registered();
  // Loads started since the process began (shared or not), for tests and benchmarks.
  static int started();

 private:
  friend class OrvoMapTileLoad;
  static QHash<QPair<QString, QString>, std::shared_ptr<OrvoMapTileLoad>>& registry();
};
