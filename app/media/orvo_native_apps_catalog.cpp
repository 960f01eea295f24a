/*
 * Supplies a fixed list of two app entries, built on the first call and shared by reference with
 * later callers.
 */
#include "app/media/orvo_native_apps_catalog.h"

const QList<OrvoNativeApp>& orvoNativeAppsCatalog() {
  static const QList<OrvoNativeApp> kCatalog{
      {QStringLiteral("orvo.media-player"), QStringLiteral("ORVO Media Player"),
       QStringLiteral("Play audio and video through Velmor OS.")},
      {QStringLiteral("orvo.youtube"), QStringLiteral("YouTube"), QStringLiteral("Search and play YouTube videos simply.")},
  };
  return kCatalog;
}
