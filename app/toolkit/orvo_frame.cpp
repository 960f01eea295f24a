/*
 * Queues the work as a zero-length timer tied to the context.
 */
#include "app/toolkit/orvo_frame.h"

#include <QtCore/QTimer>

void orvoAfterFrame(QObject* context, std::function<void()> work) {
  QTimer::singleShot(0, context, std::move(work));
}
