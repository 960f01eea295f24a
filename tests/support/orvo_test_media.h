// Media files of any container and codec FFmpeg can write, made in the test (WAV without FFmpeg:
// orvo_test_wav.h). Link orvo_test_media.
#pragma once

#include <QtCore/QString>

namespace orvo::test {

// A sine tone (frequency 0: silence) of the given length, mono. The container follows the
// file's extension; encoder is an FFmpeg encoder name ("pcm_s16le", "libmp3lame", "libvorbis").
// Returns an empty string on success, else what went wrong.
QString writeTestMedia(const QString& path, const char* encoder, double seconds, double frequency, int rate);

}  // namespace orvo::test
