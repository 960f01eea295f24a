// "After the current frame": the toolkit's one place for work that must wait until painting is done.
#pragma once

#include <QtCore/QObject>
#include <functional>

// Runs `work` once the event loop has finished the current round of events and paints, unless
// `context` is destroyed first.
void orvoAfterFrame(QObject* context, std::function<void()> work);
