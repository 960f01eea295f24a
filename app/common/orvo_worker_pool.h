// The pool the app's background work runs on.
#pragma once

#include <QtCore/QThreadPool>

// Not Qt's global pool: the raster engine splits its fills over the global pool and waits for
// them, so a read or a decode queued there would hold a paint.
inline QThreadPool* orvoWorkerPool() {
  static QThreadPool pool;
  return &pool;
}
