/*
 * Registers a folder's .rcc files with Qt's resource system in name order, skipping those an
 * earlier call registered.
 */
#include "app/common/orvo_asset_bundles.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QResource>
#include <QtCore/QSet>

#include "app/common/orvo_log.h"

QStringList orvoRegisterAssetBundles(const QString& folder) {
  static QMutex mutex;
  static QSet<QString> registered;
  QStringList failed;
  if (folder.isEmpty()) return failed;
  const QDir dir(folder);
  const QFileInfoList bundles = dir.entryInfoList({QStringLiteral("*.rcc")}, QDir::Files, QDir::Name);
  const QMutexLocker lock(&mutex);
  for (const QFileInfo& bundle : bundles) {
    // The canonical path resolves links, so a file reached by two names counts once; it is empty
    // if the file has vanished.
    const QString path = bundle.canonicalFilePath();
    if (path.isEmpty() || registered.contains(path)) continue;
    if (QResource::registerResource(path)) {
      registered.insert(path);
    } else {
      // A failed bundle is not remembered, so a later call tries it again.
      failed << bundle.fileName();
      orvoLog("Assets", QStringLiteral("bundle %1 could not be registered").arg(bundle.fileName()));
    }
  }
  return failed;
}
