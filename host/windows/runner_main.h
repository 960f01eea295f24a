// The program entry of orvodesk and its command-line handling.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"

class OrvoProgramLayout;

namespace orvo::host {

// The desktop entry's name (share/applications/orvodesk.desktop), which the window system matches
// the window to.
inline constexpr char kDesktopFileName[] = "orvodesk";

// The engine's project for the program's layout, with paths relative to the program's folder: the
// app library in the app folder, the ICU data and the asset folder in the data folder ("data" for
// all three in the build tree).
orvo::engine::EngineProject HostProject(const OrvoProgramLayout& layout);

// The text of one argument as UTF-8: empty when absent or not valid text.
std::string Utf8FromWide(const QByteArray* text);
// The program's arguments without the program name; empty when the command line cannot be had.
std::vector<std::string> CommandLineArgumentsUtf8(const std::optional<std::vector<QByteArray>>& commandLine);
// Gives a debugged program without output streams the terminal for its output.
void AttachDebugConsole();

// Opens the window, runs the app in it and returns the exit code.
int RunnerMain();

}  // namespace orvo::host
