// The local copies of artifacts' 3D models (binary glTF 2.0) that the native viewer opens without
// the network. A model is downloaded once from the public artifact host, its container and
// resources are checked, the PNG textures it names by URL are downloaded, checked and inlined
// into its binary chunk, and the completed file is stored under the SHA-256 of its URL. A later
// request is answered from that file after checking it again; a file that no longer passes is
// downloaded again. Nothing larger than the byte limit is ever held, read or written.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/common/orvo_error.h"

struct OrvoCodexModelCacheOptions {
  QString directory;  // empty: defaultDirectory() of the process
  qint64 byteLimit = 33554432;
  qint64 headTimeoutMs = 30000;  // until the response head
  qint64 idleTimeoutMs = 30000;  // between two pieces of the body
};

class OrvoCodexModelCache {
 public:
  static constexpr int kMaxUrlLength = 240;
  static constexpr int kMaxImages = 32;
  static constexpr quint64 kMaxTexturePixels = 67108864;

  // The default folder and limits; touches nothing on disk.
  OrvoCodexModelCache();
  explicit OrvoCodexModelCache(OrvoCodexModelCacheOptions options);
  ~OrvoCodexModelCache();
  OrvoCodexModelCache(const OrvoCodexModelCache&) = delete;
  OrvoCodexModelCache& operator=(const OrvoCodexModelCache&) = delete;

  // XDG_CACHE_HOME, else HOME + "/.cache", else the temporary folder, then "/velmor-os/codex-models".
  // Empty or relative values count as unset.
  static QString defaultDirectory(const OrvoEnvironmentMap& environment);
  static QString defaultDirectory();
  const QString& directory() const;

  // A model URL on the configured artifact host: at most 240 characters, "https://" + host +
  // "/artifacts/models/" + name + ".glb" as a whole.
  static bool isModelUrl(const QString& url);
  // The cache file of an accepted URL: the lower-case SHA-256 of its characters + ".glb".
  QString cachePath(const QString& url) const;

  // The absolute path of the verified cache file of the model. Throws the argument error "url"
  // ("Unsupported artifact model URL.") before any other work for a URL not accepted. Calls for
  // one URL while its resolution runs share it.
  QCoro::Task<QString> resolve(QString url);

  struct Completed {
    QByteArray bytes;
    bool changed = false;  // false: bytes are the ones given, already complete
  };
  // Checks a GLB and inlines the textures it names by URL (downloading each URL once).
  QCoro::Task<Completed> completeModel(QString url, QByteArray bytes) const;
  // One GET of uri with the model downloads' header, no redirect, the head and idle limits and
  // the byte cap.
  QCoro::Task<QByteArray> download(QUrl uri, qint64 cap) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};
