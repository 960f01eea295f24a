// The WAV writer: the header says what was asked for and the data has the asked length.
#include <gtest/gtest.h>

#include <QtCore/QtEndian>

#include "tests/support/orvo_test_wav.h"

namespace orvo::test {
namespace {

// Reads little-endian numbers at fixed offsets of the generated WAV bytes and checks them against
// the requested rate, channels and frames, at two bytes a sample.
quint32 le32(const QByteArray& bytes, int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }
quint16 le16(const QByteArray& bytes, int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }

TEST(MediaWriterSelfTest, HeaderAndLengthFollowRateChannelsAndFrames) {
  const struct {
    int rate;
    int channels;
    qint64 frames;
  } cases[] = {{8000, 1, 800}, {44100, 2, 44100}, {48000, 6, 10}};
  for (const auto& c : cases) {
    const QByteArray wav = testWavBytes({.rate = c.rate, .channels = c.channels, .frames = c.frames});
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le16(wav, 22), c.channels);
    EXPECT_EQ(le32(wav, 24), quint32(c.rate));
    EXPECT_EQ(le32(wav, 28), quint32(c.rate * c.channels * 2));
    EXPECT_EQ(le32(wav, 40), quint32(c.frames * c.channels * 2));
    // The header takes 44 bytes. For 800 mono frames the data is 1600 bytes, the whole 1644, and
    // the RIFF size 1636, as it leaves out its own first eight bytes.
    EXPECT_EQ(wav.size(), 44 + c.frames * c.channels * 2);
    EXPECT_EQ(le32(wav, 4), quint32(wav.size() - 8));
  }
  const QByteArray silence = testWavBytes({.frames = 100, .frequency = 0});
  // 100 frames make 200 bytes, so one channel is the default.
  EXPECT_EQ(silence.mid(44), QByteArray(200, '\0'));
}

}  // namespace
}  // namespace orvo::test
