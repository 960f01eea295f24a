// System Sounds: the theme, the effects and their categories, the volume, previews, the essential
// test and redacted diagnostics, over the profile record's operations (which take precedence) or
// the sound engine in scope.
//
// Nothing an adapter says reaches the screen unfiltered, and diagnostic codes must match a fixed
// pattern, so no path, exception text or other raw detail is ever shown.
#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/ports/orvo_native_programs.h"

namespace OrvoTempleSfx {
// The trimmed message, or `fallback` when it is empty, "ready" in any case, longer than 180
// UTF-16 units, has a line feed, "/" or "\", or (in any case) "file:", "exception", "stack trace"
// or "filesystem".
QString safeAdapterMessage(const QString& message, const QString& fallback);
// none stays none; ^[a-z][a-z0-9_]{0,63}$ is kept; anything else is "unavailable".
std::optional<QString> safeDiagnosticCode(const std::optional<QString>& code);
// Decimal digits grouped by three with ",".
QString formatBytes(qint64 bytes);
}  // namespace OrvoTempleSfx

// The page; `onHome` is its frame's home action.
QWidget* orvoSystemSoundsPage(OrvoCanonicalProfileAdapters adapters, std::function<void()> onHome);
// Pushes the page on the page stack nearest to `context`, named "/settings/system-sounds" and
// without route sounds.
void orvoPushSystemSounds(QWidget* context, OrvoCanonicalProfileAdapters adapters, std::function<void()> onHome);
