// The desktop's light/dark setting and the title-bar look that follows it.
#pragma once

#include <cstdint>
#include <optional>

class QWidget;

namespace orvo::host::platform {

// The desktop's "apps use the light theme" value: 0 dark, 1 light; nullopt when the desktop has none.
// The value is read from the desktop's settings portal; a change reaches every top-level window as a
// theme-change message.
std::optional<std::uint32_t> readAppsUseLightTheme();

// Replaces what the desktop says (tests); nullopt restores "no value".
void overrideAppsUseLightTheme(std::optional<std::uint32_t> value);

// Asks the window manager for a dark or light title bar on this top-level window.
void setImmersiveDarkMode(QWidget* window, bool dark);
// What was last asked for this window; nullopt when nothing was.
std::optional<bool> immersiveDarkMode(const QWidget* window);

}  // namespace orvo::host::platform
