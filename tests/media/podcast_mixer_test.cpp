#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <cmath>
#include <vector>

#include "app/media/orvo_podcast_mixer.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_wait.h"

using orvo::test::outcomeOf;

namespace {

QByteArray le32(quint32 value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

QByteArray le16(quint16 value) {
  QByteArray bytes(2, '\0');
  qToLittleEndian(value, bytes.data());
  return bytes;
}

QByteArray chunk(const char* id, const QByteArray& body) {
  QByteArray out = QByteArray(id, 4) + le32(quint32(body.size())) + body;
  if (body.size() & 1) out.append('\0');
  return out;
}

QByteArray format(quint16 channels = 1, quint32 rate = 48000) {
  return chunk("fmt ", le16(1) + le16(channels) + le32(rate) + le32(rate * 2 * channels) + le16(2 * channels) + le16(16));
}

QByteArray pcm(const std::vector<qint16>& samples) {
  QByteArray out;
  for (qint16 s : samples) out += le16(quint16(s));
  return out;
}

// A RIFF/WAVE file of the chunks, with a RIFF size that covers them.
QByteArray riff(const QByteArray& chunks) { return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks; }

QByteArray wav(const std::vector<qint16>& samples) { return riff(format() + chunk("data", pcm(samples))); }

std::vector<qint16> samplesOf(const QByteArray& file, qint64 dataOffset, qint64 count) {
  std::vector<qint16> out;
  for (qint64 i = 0; i < count; ++i) out.push_back(qint16(qFromLittleEndian<quint16>(file.constData() + dataOffset + 2 * i)));
  return out;
}

class PodcastMixer : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }
  QByteArray read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }
  std::string mix(const QString& voice, const QList<OrvoPodcastSoundEffect>& effects) {
    return outcomeOf(mixOrvoPodcastSoundEffects(voice, effects));
  }
  QTemporaryDir dir_;
};

struct PlacedCase {
  const char* name;
  std::vector<qint16> voice;
  std::vector<std::vector<qint16>> effects;  // one file each
  std::vector<std::pair<qint64, double>> placement;  // offset µs, gain, for effect i
  std::vector<qint16> expected;
};

TEST_F(PodcastMixer, AddsEffectsOntoTheLimitedVoiceInListOrder) {
  const std::vector<PlacedCase> cases = {
      {"plus one saturates", {0, 5, 32767, -32768}, {{1, 1, 1, 1}}, {{0, 1.0}}, {1, 6, 32767, -32767}},
      {"10 us rounds to sample 0", {0, 0, 0}, {{7}}, {{10, 1.0}}, {7, 0, 0}},
      {"11 us rounds to sample 1", {0, 0, 0}, {{7}}, {{11, 1.0}}, {0, 7, 0}},
      {"starting at the last sample adds its first", {0, 0, 0}, {{4, 9, 9}}, {{2 * 1000000 / 48000 + 1, 1.0}}, {0, 0, 4}},
      {"half gain rounds away from zero", {0, 0, 0, 0}, {{3, -3, 1, -1}}, {{0, 0.5}}, {2, -2, 1, -1}},
      // The first lifts 32000 to the limit, so the second takes 1000 off 32767, not off 33000.
      {"each effect adds onto the limited result", {32000}, {{1000}, {-1000}}, {{0, 1.0}, {0, 1.0}}, {31767}},
      {"a gain-0 effect is skipped", {10, 10}, {{5, 5}, {1, 1}}, {{0, 0.0}, {0, 1.0}}, {11, 11}},
  };
  for (const PlacedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString voice = write(QStringLiteral("voice.wav"), wav(c.voice));
    QList<OrvoPodcastSoundEffect> effects;
    for (std::size_t i = 0; i < c.effects.size(); ++i) {
      const QString path = write(QStringLiteral("effect-%1.wav").arg(i), wav(c.effects[i]));
      effects.append({path, c.placement[i].second, c.placement[i].first});
    }
    ASSERT_EQ(mix(voice, effects), "ok");
    EXPECT_EQ(samplesOf(read(voice), 44, qint64(c.voice.size())), c.expected);
    EXPECT_FALSE(QFileInfo::exists(voice + QStringLiteral(".effects")));
  }
}

TEST_F(PodcastMixer, StreamsAcrossChunksAndKeepsHeaderAndTrailingChunks) {
  // 100,000 samples: the voice passes in 64 KiB chunks; the effect spans the first boundary
  // (sample 32,768). An odd chunk before "fmt " is walked with its pad byte, and the metadata
  // chunk after the audio stays.
  std::vector<qint16> voiceSamples(100000, 100);
  const QByteArray trailing = chunk("LIST", QByteArray("INFOISFT\x05\0\0\0orvo\0", 17));
  const QByteArray voiceBytes = riff(chunk("junk", "abc") + format() + chunk("data", pcm(voiceSamples)) + trailing);
  const QString voice = write(QStringLiteral("voice.wav"), voiceBytes);
  const std::vector<qint16> effectSamples(20, 50);
  const QString effect = write(QStringLiteral("effect.wav"), wav(effectSamples));
  const qint64 startMicros = 32760LL * 1000000 / 48000 + 1;  // sample 32,760

  ASSERT_EQ(mix(voice, {{effect, 1.0, startMicros}}), "ok");
  const QByteArray mixed = read(voice);
  ASSERT_EQ(mixed.size(), voiceBytes.size());
  const qint64 dataOffset = 12 + 12 + 24 + 8;
  EXPECT_EQ(mixed.left(dataOffset), voiceBytes.left(dataOffset));
  EXPECT_TRUE(mixed.endsWith(trailing));
  const std::vector<qint16> samples = samplesOf(mixed, dataOffset, 100000);
  for (qint64 s = 0; s < 100000; ++s) {
    const qint16 expected = s >= 32760 && s < 32780 ? 150 : 100;
    ASSERT_EQ(samples[std::size_t(s)], expected) << "sample " << s;
  }
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(voice).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PodcastMixer, EffectsOutsideTheVoiceTouchNothing) {
  // The effect files do not exist: reading one would fail the mix.
  const QByteArray voiceBytes = wav({1, 2, 3});
  const QString voice = write(QStringLiteral("voice.wav"), voiceBytes);
  const QString missing = dir_.filePath(QStringLiteral("missing.wav"));
  const qint64 afterEnd = 3LL * 1000000 / 48000 + 11;  // sample 3, one past the last
  ASSERT_EQ(mix(voice, {{missing, 0.0, 0}, {missing, 1.0, afterEnd}}), "ok");
  EXPECT_EQ(read(voice), voiceBytes);
  EXPECT_FALSE(QFileInfo::exists(voice + QStringLiteral(".effects")));
}

TEST_F(PodcastMixer, RefusesBadRequestsAndAudio) {
  const QString effect = write(QStringLiteral("effect.wav"), wav({1}));
  const std::vector<qint16> some(8, 0);
  struct AudioCase {
    const char* name;
    QByteArray voice;
    const char* outcome;
  };
  const std::vector<AudioCase> cases = {
      {"not RIFF", "RIFX" + wav(some).mid(4), "OrvoFormatError: Podcast audio is not a WAV file"},
      {"under 44 bytes", wav(some).left(40), "OrvoFormatError: Podcast audio is not a WAV file"},
      {"container past the end", wav(some).left(50), "OrvoFormatError: Podcast WAV container is truncated"},
      {"chunk past the container", riff(format() + QByteArray("data") + le32(400) + pcm(some)) + QByteArray(400, 'x'),
       "OrvoFormatError: Podcast WAV chunk exceeds its container"},
      {"format under 16 bytes", riff(chunk("fmt ", QByteArray(14, '\0')) + chunk("data", pcm(some))),
       "OrvoFormatError: Podcast WAV format is truncated"},
      {"data before fmt", riff(chunk("data", pcm(some)) + format()), "OrvoFormatError: Podcast WAV must be 48 kHz mono PCM16"},
      {"stereo", riff(format(2) + chunk("data", pcm(some))), "OrvoFormatError: Podcast WAV must be 48 kHz mono PCM16"},
      {"44.1 kHz", riff(format(1, 44100) + chunk("data", pcm(some))), "OrvoFormatError: Podcast WAV must be 48 kHz mono PCM16"},
      {"odd data length", riff(format() + chunk("data", pcm(some) + "x")), "OrvoFormatError: Podcast WAV must be 48 kHz mono PCM16"},
      // Sizes that claim 400 bytes of samples where the file holds 16.
      {"data past the end", "RIFF" + le32(36 + 400) + "WAVE" + format() + "data" + le32(400) + pcm(some),
       "OrvoFormatError: Podcast WAV container is truncated"},
      {"no data chunk in the first MiB",
       riff(chunk("junk", QByteArray(1100000, 'j')) + format() + chunk("data", pcm(some))),
       "OrvoFormatError: Podcast WAV must be 48 kHz mono PCM16"},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString voice = write(QStringLiteral("voice.wav"), c.voice);
    EXPECT_EQ(mix(voice, {{effect, 1.0, 0}}), c.outcome);
    EXPECT_EQ(read(voice), c.voice);
  }

  const QString voice = write(QStringLiteral("voice.wav"), wav(some));
  QList<OrvoPodcastSoundEffect> tooMany;
  for (int i = 0; i < 513; ++i) tooMany.append({effect, 1.0, 0});
  const std::string badRequest = "OrvoArgumentError: Invalid podcast mix request";
  const std::string badEffect = "OrvoArgumentError: Invalid podcast sound effect";
  EXPECT_EQ(mix(QStringLiteral("voice.wav"), {{effect, 1.0, 0}}), badRequest);
  EXPECT_EQ(mix(voice, {}), badRequest);
  EXPECT_EQ(mix(voice, tooMany), badRequest);
  EXPECT_EQ(mix(voice, {{QStringLiteral("effect.wav"), 1.0, 0}}), badEffect);
  EXPECT_EQ(mix(voice, {{effect, std::nan(""), 0}}), badEffect);
  EXPECT_EQ(mix(voice, {{effect, 1.5, 0}}), badEffect);
  EXPECT_EQ(mix(voice, {{effect, 1.0, -1}}), badEffect);
  // An effect file that is not mono 48 kHz PCM16 is refused like a voice.
  const QString stereo = write(QStringLiteral("stereo.wav"), riff(format(2) + chunk("data", pcm(some))));
  EXPECT_EQ(mix(voice, {{stereo, 1.0, 0}}), "OrvoFormatError: Podcast WAV must be 48 kHz mono PCM16");
}

TEST_F(PodcastMixer, FindsTheHeaderPastTheFirstRead) {
  // "fmt " and "data" lie beyond the first 4,096 bytes, inside the first MiB.
  const QByteArray voiceBytes = riff(chunk("junk", QByteArray(5000, 'j')) + format() + chunk("data", pcm({10, 10})));
  const QString voice = write(QStringLiteral("voice.wav"), voiceBytes);
  const QString effect = write(QStringLiteral("effect.wav"), wav({5}));
  ASSERT_EQ(mix(voice, {{effect, 1.0, 0}}), "ok");
  EXPECT_EQ(samplesOf(read(voice), voiceBytes.size() - 4, 2), (std::vector<qint16>{15, 10}));
}

TEST_F(PodcastMixer, ALeftoverMixFileStopsTheMix) {
  const QByteArray voiceBytes = wav({1, 2});
  const QString voice = write(QStringLiteral("voice.wav"), voiceBytes);
  const QString leftover = write(QStringLiteral("voice.wav.effects"), "left over");
  const QString effect = write(QStringLiteral("effect.wav"), wav({1}));
  EXPECT_EQ(mix(voice, {{effect, 1.0, 0}}), "OrvoFileSystemError: Podcast mix path is already in use");
  EXPECT_EQ(read(voice), voiceBytes);
  EXPECT_EQ(read(leftover), QByteArray("left over"));
}

// A WAV whose audio is `dataBytes` of silence, written sparsely so it costs no disk.
QString sparseWav(const QString& path, qint64 dataBytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("RIFF" + le32(quint32(36 + dataBytes)) + "WAVE" + format() + "data" + le32(quint32(dataBytes)));
  EXPECT_TRUE(file.resize(44 + dataBytes));
  return path;
}

TEST_F(PodcastMixer, CountsEachEffectFileOnceAgainstTheBudget) {
  const QByteArray voiceBytes = wav({1, 2, 3});
  const QString voice = write(QStringLiteral("voice.wav"), voiceBytes);
  // 100,000,044 bytes: twice that would exceed the 200,000,000-byte budget.
  const QString big = sparseWav(dir_.filePath(QStringLiteral("big.wav")), 100000000);
  ASSERT_EQ(mix(voice, {{big, 1.0, 0}, {big, 1.0, 0}}), "ok");
  EXPECT_EQ(read(voice), voiceBytes);  // silence added twice

  // A second file of that size exceeds it: the voice stays as it was.
  const QString other = sparseWav(dir_.filePath(QStringLiteral("other.wav")), 100000000);
  const QString effect = write(QStringLiteral("effect.wav"), wav({9}));
  EXPECT_EQ(mix(voice, {{effect, 1.0, 0}, {big, 1.0, 0}, {other, 1.0, 0}}),
            "OrvoFormatError: Podcast effects exceed the sound package");
  EXPECT_EQ(read(voice), voiceBytes);
  EXPECT_FALSE(QFileInfo::exists(voice + QStringLiteral(".effects")));
}

}  // namespace
