// Mixes the OS sounds noted during a voice recording into the recorded file.
//
// All audio is 48 kHz mono 16-bit PCM in RIFF/WAVE. The voice streams through in chunks of at most
// 64 KiB, chunks no effect touches are copied as they are, and each distinct effect file is read
// once under a 200,000,000-byte budget. The mix goes to voice + ".effects" (a new 0600 file), is
// synced and renamed over the voice: the voice is never touched before that rename, and keeps its
// header, its length and whatever follows its audio.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

struct OrvoPodcastSoundEffect {
  QString path;              // absolute path of a WAV file, without NUL
  double gain = 0;           // finite, 0..1; 0 means ignored
  qint64 offsetMicros = 0;   // from the start of the recording, not negative
};

namespace orvo::podcast {
constexpr int kMaximumEffects = 512;
constexpr qint64 kEffectByteBudget = 200000000;
constexpr qint64 kVoiceChunkBytes = 65536;
constexpr qint64 kVoiceHeaderSearchBytes = 1048576;
constexpr qint64 kVoiceFirstHeaderRead = 4096;
constexpr qint64 kSampleRate = 48000;
}  // namespace orvo::podcast

// Adds each effect, scaled by its gain, onto the voice at its offset (rounded to the nearest
// sample), each onto the already limited result of the ones before it in list order. Runs on a
// worker thread. Fails with OrvoArgumentError "Invalid podcast mix request" (a relative voice path,
// no effect or more than 512) or "Invalid podcast sound effect", OrvoFormatError for audio it
// cannot take, and OrvoFileSystemError "Podcast mix path is already in use" for a leftover mix file.
// When no effect lands inside the voice nothing is written and no effect file is read.
QCoro::Task<void> mixOrvoPodcastSoundEffects(QString voicePath, QList<OrvoPodcastSoundEffect> effects);
