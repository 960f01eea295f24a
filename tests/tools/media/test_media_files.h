// The media tool's tests: media files from the shared writer and the environment the tool runs in.
#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include "tests/support/orvo_test_media.h"

namespace orvo::test {

// A sound server address nothing answers at: the tool plays into its null sink and makes no sound.
inline constexpr char kNoSoundServer[] = "unix:/nonexistent/orvo-no-sound-server";

// This process's environment for a run of the tool, with the given sound server, else none, so
// that runs use the null sink whatever the machine has.
inline QProcessEnvironment mediaToolEnvironment(const QString& soundServer = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PULSE_SERVER"),
                     soundServer.isEmpty() ? QString::fromLatin1(kNoSoundServer) : soundServer);
  return environment;
}

}  // namespace orvo::test
