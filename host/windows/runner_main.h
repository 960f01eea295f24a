// The program entry of orvodesk and its command-line handling.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <optional>
#include <string>
#include <vector>

namespace orvo::host {

// The text of one argument as UTF-8: empty when absent or not valid text.
std::string Utf8FromWide(const QByteArray* text);
// The program's arguments without the program name; empty when the command line cannot be had.
std::vector<std::string> CommandLineArgumentsUtf8(const std::optional<std::vector<QByteArray>>& commandLine);
// Gives a debugged program without output streams the terminal for its output.
void AttachDebugConsole();

// Opens the window, runs the app in it and returns the exit code.
int RunnerMain();

}  // namespace orvo::host
