// The system's two built-in media apps, as the Apps screen lists them.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

struct OrvoNativeApp {
  QString id;  // stable; also the entry's key on screen
  QString title;
  QString description;
};

// "orvo.media-player", then "orvo.youtube".
const QList<OrvoNativeApp>& orvoNativeAppsCatalog();
