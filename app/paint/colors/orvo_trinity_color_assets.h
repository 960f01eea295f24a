// Where the colour catalog reads its asset files ("dictionary.json", "manifest.json",
// "family-00.bin" … "family-12.bin"). The catalog calls read() on worker threads, so a source
// must be safe to use from several threads at once.
#pragma once

#include <QtCore/QString>
#include <memory>

#include "app/common/orvo_files.h"

class OrvoTrinityColorAssetSource {
 public:
  virtual ~OrvoTrinityColorAssetSource();
  // The whole file of that name, when it holds at most maxBytes bytes (TooLarge otherwise).
  virtual OrvoFileRead read(const QString& name, qint64 maxBytes) const = 0;
};

// The files compiled into the program, under ":/assets/trinity/colors/" (read in place, no copy).
std::shared_ptr<const OrvoTrinityColorAssetSource> orvoTrinityColorResourceAssets();
// The files of a folder on disk.
std::shared_ptr<const OrvoTrinityColorAssetSource> orvoTrinityColorFolderAssets(QString folder);
