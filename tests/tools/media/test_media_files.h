// Media files for the tool's tests, written with the FFmpeg libraries, and the environment the
// tool runs in.
#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

namespace orvo::test {

// A sine tone (frequency 0: silence) of the given length, mono. The container follows the
// file's extension; encoder is an FFmpeg encoder name ("pcm_s16le", "libmp3lame", "libvorbis").
// Returns an empty string on success, else what went wrong.
QString writeTestMedia(const QString& path, const char* encoder, double seconds, double frequency, int rate);

// A sound server address nothing answers at: the tool plays into its null sink and makes no sound.
inline constexpr char kNoSoundServer[] = "unix:/nonexistent/orvo-no-sound-server";

// This process's environment for a run of the tool, with the given sound server, else none, so
// that runs use the null sink whatever the machine has.
QProcessEnvironment mediaToolEnvironment(const QString& soundServer = {});

}  // namespace orvo::test
