// Reads the built-in study modules from the application's assets: only the four public study
// assets, bounded in size, handed back as a private copy whose SHA-256 is the one sealed for that
// asset. It asks a public read cache first for a short while and offers it verified bytes
// afterwards; this build's native cache has no generation and answers nothing, so every read
// comes from the assets. The cache path is kept all the same, with its checks: a late or
// unverified cache answer is never used.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class OrvoClock;

struct TrinityPublicStudyAsset {
  QString assetPath;
  QString sha256;
  qint64 byteLength = 0;
  bool publicCacheable = false;

  // hebrew, greek, nave, torrey.
  static const QList<TrinityPublicStudyAsset>& all();
  // Throws OrvoFormatError "Asset is outside the public SD cache scope."
  static TrinityPublicStudyAsset fromPath(const QString& path);
};

// One request to the public cache, with a one-shot cancel signal. Copies share the signal.
class TrinityPublicCacheRequest {
 public:
  // Throws "Missing cache generation." or "This resource is bundled-origin only."
  static TrinityPublicCacheRequest forAsset(const QString& path, const QString& generation);

  const TrinityPublicStudyAsset& asset() const { return state_->asset; }
  const QString& generation() const { return state_->generation; }
  void cancel() const { state_->cancelled = true; }
  bool cancelled() const { return state_->cancelled; }

 private:
  struct State {
    TrinityPublicStudyAsset asset;
    QString generation;
    bool cancelled = false;
  };
  std::shared_ptr<State> state_;
};

// The public read cache the reader consults.
class TrinityPublicReadCache {
 public:
  virtual ~TrinityPublicReadCache();
  // The text naming the cache's current state, or none.
  virtual std::optional<QString> generation() const = 0;
  virtual QCoro::Task<void> prepare() = 0;
  virtual QCoro::Task<std::optional<QByteArray>> read(TrinityPublicCacheRequest request) = 0;
  virtual QCoro::Task<void> populate(TrinityPublicCacheRequest request, QByteArray bytes) = 0;
};

// The removable-storage cache of the phone build. This build has no native side: no generation,
// reads answer none and population stores nothing.
class TrinityNativePublicReadCache : public TrinityPublicReadCache {
 public:
  TrinityNativePublicReadCache();
  ~TrinityNativePublicReadCache() override;
  std::optional<QString> generation() const override;
  QCoro::Task<void> prepare() override;
  QCoro::Task<std::optional<QByteArray>> read(TrinityPublicCacheRequest request) override;
  QCoro::Task<void> populate(TrinityPublicCacheRequest request, QByteArray bytes) override;

 private:
  struct Preparation;
  std::shared_ptr<Preparation> preparation_;
};

class TrinityStudyAssetReader {
 public:
  // Loads an asset's bytes by its path ("assets/bible/..."); failures pass through unchanged.
  using AssetStore = std::function<QCoro::Task<QByteArray>(QString assetPath)>;

  TrinityStudyAssetReader(OrvoClock& clock, AssetStore store, std::shared_ptr<TrinityPublicReadCache> cache);
  ~TrinityStudyAssetReader();

  // The reader of the process: the application's compiled-in assets and the native cache.
  static TrinityStudyAssetReader& shared();
  // The application's asset store (Qt resources under ":/").
  static AssetStore applicationAssets();

  // The verified bytes of a public study asset. Throws OrvoFormatError with the reader's sentences
  // or the asset store's own failure.
  QCoro::Task<QByteArray> read(QString assetPath);

  struct Core;  // shared with the reader's running cache operations

 private:
  std::shared_ptr<Core> core_;
};
