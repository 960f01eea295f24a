/*
 * Serves the colour asset files by name from one of two places, the resources compiled into the
 * program or a folder on disk, behind one read() interface. Neither source holds anything that
 * changes after construction, and each read reports its outcome in the status of the returned
 * value.
 */
#include "app/paint/colors/orvo_trinity_color_assets.h"

#include <QtCore/QFileInfo>
#include <QtCore/QResource>

namespace {

class OrvoTrinityColorResourceSource : public OrvoTrinityColorAssetSource {
 public:
  OrvoFileRead read(const QString& name, qint64 maxBytes) const override {
    OrvoFileRead result;
    const QString path = QStringLiteral(":/assets/trinity/colors/") + name;
    const QResource resource(path);
    if (!resource.isValid()) return result;
    // A resource directory counts as valid too but has no bytes of its own, so it is refused
    // before its size is looked at.
    if (QFileInfo(path).isDir()) {
      result.status = OrvoFileRead::Status::Unreadable;
      return result;
    }
    // The limit applies to the unpacked size and is tested first, so an oversized compressed entry
    // is never unpacked.
    if (resource.uncompressedSize() > maxBytes) {
      result.status = OrvoFileRead::Status::TooLarge;
      return result;
    }
    result.status = OrvoFileRead::Status::Ok;
    if (resource.compressionAlgorithm() == QResource::NoCompression) {
      // The bytes stay in the mapped bundle, which stays registered for the process; nothing is copied.
      result.bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                             static_cast<qsizetype>(resource.size()));
    } else {
      result.bytes = resource.uncompressedData();
    }
    return result;
  }
};

class OrvoTrinityColorFolderSource : public OrvoTrinityColorAssetSource {
 public:
  explicit OrvoTrinityColorFolderSource(QString folder) : folder_(std::move(folder)) {}

  OrvoFileRead read(const QString& name, qint64 maxBytes) const override {
    return orvoReadFile(folder_ + QLatin1Char('/') + name, maxBytes);
  }

 private:
  QString folder_;
};

}  // namespace

OrvoTrinityColorAssetSource::~OrvoTrinityColorAssetSource() = default;

std::shared_ptr<const OrvoTrinityColorAssetSource> orvoTrinityColorResourceAssets() {
  // Built once, even when several threads make the first call together.
  static const std::shared_ptr<const OrvoTrinityColorAssetSource> source =
      std::make_shared<OrvoTrinityColorResourceSource>();
  return source;
}

std::shared_ptr<const OrvoTrinityColorAssetSource> orvoTrinityColorFolderAssets(QString folder) {
  return std::make_shared<OrvoTrinityColorFolderSource>(std::move(folder));
}
