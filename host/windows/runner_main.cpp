/*
 * Starts the desktop program and keeps it running until the window's message loop ends. Start-up
 * runs in a fixed line: output streams, UI thread, engine project with its file paths,
 * command-line arguments, window, message loop. The arguments go into the project before the
 * window is built from it, so the app's entry point can receive them.
 */
#include "host/windows/runner_main.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

#include <QtGui/QGuiApplication>

#include "app/common/orvo_program_layout.h"
#include "engine/standard_codec.h"
#include "host/windows/engine_host_window.h"
#include "host/windows/platform/process.h"

namespace orvo::host {

std::string Utf8FromWide(const QByteArray* text) {
  // A bad argument becomes an empty string instead of being dropped, so the arguments after it
  // keep their positions.
  if (!text || text->isEmpty()) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(text->constData());
  if (!orvo::engine::isValidUtf8(bytes, static_cast<std::size_t>(text->size()))) return {};
  return text->toStdString();
}

std::vector<std::string> CommandLineArgumentsUtf8(const std::optional<std::vector<QByteArray>>& commandLine) {
  std::vector<std::string> arguments;
  if (!commandLine) return arguments;
  // Index 0 is the program name. An empty list is fine too, since 1 < 0 ends the loop at once.
  for (std::size_t i = 1; i < commandLine->size(); ++i) arguments.push_back(Utf8FromWide(&(*commandLine)[i]));
  return arguments;
}

orvo::engine::EngineProject HostProject(const OrvoProgramLayout& layout) {
  orvo::engine::EngineProject project;
  project.projectFolder = layout.appFolder();
  project.aotLibrary = layout.appFolder() + QStringLiteral("/app.so");
  project.icuDataFile = layout.dataFolder() + QStringLiteral("/icudtl.dat");
  project.assetFolder = layout.dataFolder() + QStringLiteral("/assets");
  return project;
}

void AttachDebugConsole() {
  QByteArray console = platform::consoleDevice();
  if (console.isEmpty()) return;
  if (!std::freopen(console.constData(), "w", stdout)) ::dup2(STDOUT_FILENO, 1);
  if (!std::freopen(console.constData(), "w", stderr)) ::dup2(STDOUT_FILENO, 2);
  std::ios::sync_with_stdio(true);
  orvo::engine::Engine::resyncOutputStreams();
}

int RunnerMain() {
  if (!platform::attachParentConsole() && platform::debuggerPresent()) AttachDebugConsole();

  platform::UiThread uiThread;
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));

  orvo::engine::EngineProject project = HostProject(OrvoProgramLayout::ofRunningProgram());
  QStringList arguments;
  for (const std::string& argument : CommandLineArgumentsUtf8(platform::commandLineArguments())) {
    arguments.append(QString::fromStdString(argument));
  }
  project.entryPointArguments = arguments;

  // Declared after uiThread, so it is destroyed before it when this function returns.
  EngineHostWindow window(project);
  if (!window.Create(QStringLiteral("orvodesk"), QPoint(10, 10), QSize(1280, 720))) return 1;
  // Without this flag, closing the window would post no quit to the message loop.
  window.SetQuitOnClose(true);
  uiThread.runMessageLoop();
  return 0;
}

}  // namespace orvo::host
