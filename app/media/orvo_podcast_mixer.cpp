/*
 * Mixes sound effects into a recorded voice WAV and puts the result in the recording's place, on a
 * background worker. mixNow() checks the request, finds the voice's samples, loads the effect
 * files within a shared byte budget and turns offsets into sample positions. writeMix() then
 * copies the header, the mixed samples in chunks and whatever follows them into a second file next
 * to the voice. That file is renamed over the voice only when complete and synced, so a failure
 * before the rename leaves the recording as it was. When no effect would be heard, nothing is
 * written.
 */
#include "app/media/orvo_podcast_mixer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QtEndian>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>


#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_worker.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/media/orvo_voice_recordings.h"

namespace {

const char kNotWav[] = "Podcast audio is not a WAV file";
const char kContainerTruncated[] = "Podcast WAV container is truncated";
const char kChunkExceeds[] = "Podcast WAV chunk exceeds its container";
const char kFormatTruncated[] = "Podcast WAV format is truncated";
const char kWrongFormat[] = "Podcast WAV must be 48 kHz mono PCM16";
const char kOverBudget[] = "Podcast effects exceed the sound package";
const char kDataTruncated[] = "Podcast WAV data is truncated";

[[noreturn]] void failFormat(const char* sentence) { throw OrvoFormatError(QString::fromLatin1(sentence)); }

// Both values are in bytes from the start of the file; half of dataLength is the number of
// samples.
struct WavLayout {
  qint64 dataOffset = 0;
  qint64 dataLength = 0;
};

// A parse that stopped for want of bytes: only the voice header reader reads on; everyone else
// reports its sentence.
struct WavParse {
  std::optional<WavLayout> layout;
  const char* incomplete = nullptr;
};

// Neither reader checks bounds, so callers first make sure the bytes are there. Callers widen
// sizes to qint64, where adding offsets to a 32-bit size cannot wrap.
quint32 le32At(const QByteArray& bytes, qint64 at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }
quint16 le16At(const QByteArray& bytes, qint64 at) { return qFromLittleEndian<quint16>(bytes.constData() + at); }

// `bytes` may be just the start of a file of `totalLength` bytes. Faults that more bytes cannot
// cure throw; a parse that ran out of bytes returns with `incomplete` set.
WavParse parseWavLayout(const QByteArray& bytes, qint64 totalLength) {
  const qint64 available = bytes.size();
  if (available < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") failFormat(kNotWav);
  const qint64 riffSize = le32At(bytes, 4);
  // The RIFF size leaves out its own first 8 bytes: a 44-byte header with 96000 bytes of sound
  // states 96036, and the container ends at 96044. Bytes beyond that end are allowed.
  const qint64 containerEnd = riffSize + 8;
  if (riffSize < 4 || totalLength < containerEnd) failFormat(kContainerTruncated);
  bool accepted = false;
  std::optional<WavLayout> data;
  qint64 at = 12;
  for (;;) {
    if (at + 8 > available || at + 8 > containerEnd) break;
    const QByteArray id = bytes.mid(at, 4);
    const qint64 size = le32At(bytes, at + 4);
    const qint64 body = at + 8;
    if (body + size > containerEnd) failFormat(kChunkExceeds);
    if (id == "fmt ") {
      if (size < 16) failFormat(kFormatTruncated);
      if (body + 16 > available) return {std::nullopt, kFormatTruncated};
      // The byte rate must agree with the rest: 48000 samples of 2 bytes make 96000. As the walk
      // stops at the data chunk, a format chunk placed after it is never seen and the file is
      // refused.
      accepted = le16At(bytes, body) == 1 && le16At(bytes, body + 2) == 1 && le32At(bytes, body + 4) == 48000 &&
                 le32At(bytes, body + 8) == 96000 && le16At(bytes, body + 12) == 2 && le16At(bytes, body + 14) == 16;
    } else if (id == "data") {
      data = WavLayout{body, size};
      break;
    }
    // Chunks start at even distances: a body at 20 with size 5 is followed by one pad byte, and
    // the next chunk is at 26.
    at = body + size + (size & 1);
  }
  // More bytes can help only if the container reaches past what was read and the walk stopped at
  // that edge. Otherwise the missing data chunk is a fault.
  if (!data && available < containerEnd && at + 8 > available) return {std::nullopt, kWrongFormat};
  if (!accepted || !data || (data->dataLength & 1) || totalLength < data->dataOffset + data->dataLength) {
    failFormat(kWrongFormat);
  }
  return {data, nullptr};
}

WavLayout completeWavLayout(const QByteArray& bytes, qint64 totalLength) {
  const WavParse parse = parseWavLayout(bytes, totalLength);
  if (!parse.layout) failFormat(parse.incomplete);
  return *parse.layout;
}

// A descriptor closed when it goes.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }
  // The descriptor is forgotten even when closing fails, so a second call returns 0 and cannot
  // close a number that has since been reused.
  int close() {
    if (fd_ < 0) return 0;
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

QByteArray nativeMixPath(const QString& path) { return QFile::encodeName(path); }

int openForReading(const QString& path) {
  const int fd = orvoOpenRegularFile(nativeMixPath(path).constData(), O_RDONLY);
  if (fd < 0) orvoThrowFileSystemError(errno, path);
  return fd;
}

qint64 fileLength(int fd, const QString& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) orvoThrowFileSystemError(errno, path);
  return qint64(info.st_size);
}

// Reads up to `count` bytes at `offset`, fewer only at the end of the file.
QByteArray readAt(int fd, qint64 offset, qint64 count, const QString& path) {
  QByteArray bytes(qsizetype(count), Qt::Uninitialized);
  qint64 done = 0;
  while (done < count) {
    // pread leaves the file position alone, so header, samples and tail can be read in any order
    // from one descriptor.
    const ssize_t n = ::pread(fd, bytes.data() + done, size_t(count - done), off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) orvoThrowFileSystemError(errno, path);
    if (n == 0) break;
    done += n;
  }
  bytes.truncate(qsizetype(done));
  return bytes;
}

void writeAll(int fd, const char* data, qint64 count, const QString& path) {
  qint64 done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, data + done, size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) orvoThrowFileSystemError(errno, path);
    done += n;
  }
}

// Most of the search range is read only if the short first read was inconclusive. The file's full
// length goes to the parser both times, so a short head is not taken for a truncated file.
WavLayout readVoiceLayout(int fd, qint64 length, const QString& path) {
  const qint64 limit = std::min(length, orvo::podcast::kVoiceHeaderSearchBytes);
  QByteArray head = readAt(fd, 0, std::min(limit, orvo::podcast::kVoiceFirstHeaderRead), path);
  WavParse parse = parseWavLayout(head, length);
  if (!parse.layout && head.size() < limit) {
    head = readAt(fd, 0, limit, path);
    parse = parseWavLayout(head, length);
  }
  if (!parse.layout) failFormat(parse.incomplete);
  return *parse.layout;
}

struct EffectAudio {
  QByteArray bytes;
  WavLayout layout;
  qint16 sample(qint64 index) const {
    return qint16(qFromLittleEndian<quint16>(bytes.constData() + layout.dataOffset + index * 2));
  }
  qint64 sampleCount() const { return layout.dataLength / 2; }
};

// Covers voice samples from start up to but not including end, which may lie past the voice's end.
// `audio` is borrowed from the map in mixNow().
struct PlacedEffect {
  qint64 start = 0;
  qint64 end = 0;
  double gain = 0;
  const EffectAudio* audio = nullptr;
};

// A zero character is refused because it would cut the path short in the system calls. The finite
// test also keeps out NaN gains.
bool validEffect(const OrvoPodcastSoundEffect& effect) {
  return effect.path.startsWith(QLatin1Char('/')) && !effect.path.contains(QChar(0)) && std::isfinite(effect.gain) &&
         effect.gain >= 0 && effect.gain <= 1 && effect.offsetMicros >= 0;
}

// The offset rounded to the nearest sample, without overflowing for any offset.
qint64 startSampleOf(qint64 offsetMicros) {
  const __int128 scaled = __int128(offsetMicros) * orvo::podcast::kSampleRate + 500000;
  return qint64(scaled / 1000000);
}

// Reads one effect file within what is left of the budget.
EffectAudio readEffect(const QString& path, qint64 budgetLeft) {
  FileHandle file(openForReading(path));
  const qint64 length = fileLength(file.fd(), path);
  if (budgetLeft < length) failFormat(kOverBudget);
  EffectAudio audio;
  // One byte more than it had: a file that grew past the budget since fstat is caught too.
  audio.bytes = readAt(file.fd(), 0, length + 1, path);
  if (audio.bytes.size() > budgetLeft) failFormat(kOverBudget);
  audio.layout = completeWavLayout(audio.bytes, audio.bytes.size());
  return audio;
}

void mixChunk(QByteArray& chunk, qint64 firstSample, const QList<PlacedEffect>& placed) {
  const qint64 endSample = firstSample + chunk.size() / 2;
  char* samples = chunk.data();
  for (const PlacedEffect& effect : placed) {
    // Only the overlap is mixed: a chunk of samples 1000 to 2000 and an effect from 1500 to 2600
    // share 1500 to 2000. Without overlap the loop does not run.
    const qint64 from = std::max(firstSample, effect.start);
    const qint64 to = std::min(endSample, effect.end);
    for (qint64 s = from; s < to; ++s) {
      char* at = samples + (s - firstSample) * 2;
      const qint64 voice = qint16(qFromLittleEndian<quint16>(at));
      const qint64 added = std::lround(double(effect.audio->sample(s - effect.start)) * effect.gain);
      // Voice 30000 plus an effect sample of 10000 at gain 0.5 makes 35000 and is held at 32767,
      // where a plain cast would wrap to a negative value. The limit applies after each effect.
      const qint64 mixed = std::clamp<qint64>(voice + added, -32768, 32767);
      qToLittleEndian<quint16>(quint16(qint16(mixed)), at);
    }
  }
}

void writeMix(int voice, const WavLayout& layout, qint64 length, const QList<PlacedEffect>& placed, qint64 earliest,
              qint64 latest, int mix, const QString& voicePath, const QString& mixPath) {
  // The header can be copied unchanged because mixing alters sample values but not their number.
  const QByteArray header = readAt(voice, 0, layout.dataOffset, voicePath);
  if (header.size() != layout.dataOffset) failFormat(kDataTruncated);
  writeAll(mix, header.constData(), header.size(), mixPath);
  qint64 done = 0;
  while (done < layout.dataLength) {
    const qint64 want = std::min(orvo::podcast::kVoiceChunkBytes, layout.dataLength - done);
    QByteArray chunk = readAt(voice, layout.dataOffset + done, want, voicePath);
    // An empty read means the file shrank and would loop forever; an odd one would split a sample
    // between chunks. The chunk size therefore has to be even.
    if (chunk.isEmpty() || (chunk.size() & 1)) failFormat(kDataTruncated);
    const qint64 first = done / 2;
    const qint64 last = first + chunk.size() / 2;
    if (earliest < last && first < latest) mixChunk(chunk, first, placed);
    writeAll(mix, chunk.constData(), chunk.size(), mixPath);
    done += chunk.size();
  }
  // Pad bytes, later chunks and anything after the container are carried over unmixed.
  for (qint64 at = layout.dataOffset + layout.dataLength; at < length;) {
    const QByteArray rest = readAt(voice, at, std::min(orvo::podcast::kVoiceChunkBytes, length - at), voicePath);
    if (rest.isEmpty()) break;
    writeAll(mix, rest.constData(), rest.size(), mixPath);
    at += rest.size();
  }
}

// Syncing the folder makes the rename itself durable. Failures are ignored because the mix is
// already in place.
void syncFolderOf(const QString& path) {
  const int folder = ::open(nativeMixPath(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

void mixNow(const QString& voicePath, const QList<OrvoPodcastSoundEffect>& effects) {
  if (!voicePath.startsWith(QLatin1Char('/')) || effects.isEmpty() || effects.size() > orvo::podcast::kMaximumEffects) {
    throw OrvoArgumentError(QStringLiteral("effects"), QStringLiteral("Invalid podcast mix request"));
  }
  FileHandle voice(openForReading(voicePath));
  const qint64 length = fileLength(voice.fd(), voicePath);
  const WavLayout layout = readVoiceLayout(voice.fd(), length, voicePath);
  const qint64 voiceSamples = layout.dataLength / 2;

  // Node-stable storage: placed effects point into it.
  QHash<QString, std::shared_ptr<const EffectAudio>> audioByPath;
  qint64 bytesRead = 0;
  QList<PlacedEffect> placed;
  qint64 earliest = std::numeric_limits<qint64>::max();
  qint64 latest = std::numeric_limits<qint64>::min();
  for (const OrvoPodcastSoundEffect& effect : effects) {
    // Checked before the silent and late effects are skipped, so a malformed one fails the request
    // even if it would not be heard.
    if (!validEffect(effect)) {
      throw OrvoArgumentError(QStringLiteral("effects"), QStringLiteral("Invalid podcast sound effect"));
    }
    if (effect.gain == 0) continue;
    const qint64 start = startSampleOf(effect.offsetMicros);
    if (start >= voiceSamples) continue;
    // A file used by several effects is read once and charged to the budget once.
    std::shared_ptr<const EffectAudio>& audio = audioByPath[effect.path];
    if (!audio) {
      audio = std::make_shared<EffectAudio>(readEffect(effect.path, orvo::podcast::kEffectByteBudget - bytesRead));
      bytesRead += audio->bytes.size();
    }
    if (audio->sampleCount() == 0) continue;
    placed.append({start, start + audio->sampleCount(), effect.gain, audio.get()});
    earliest = std::min(earliest, start);
    latest = std::max(latest, start + audio->sampleCount());
  }
  if (placed.isEmpty()) return;

  const QString mixPath = voicePath + QStringLiteral(".effects");
  struct stat info {};
  // lstat looks at a link itself, so even a dangling link, or a mix left by an earlier run, counts
  // as in use.
  if (::lstat(nativeMixPath(mixPath).constData(), &info) == 0) {
    throw OrvoFileSystemError(QStringLiteral("Podcast mix path is already in use"), mixPath, EEXIST);
  }
  FileHandle mix(orvo::media_detail::reservePrivateRecording(mixPath));
  try {
    writeMix(voice.fd(), layout, length, placed, earliest, latest, mix.fd(), voicePath, mixPath);
    // Contents are synced and the close is checked before the rename, so the voice's name never
    // moves to a file whose writing reported an error.
    if (::fsync(mix.fd()) != 0) orvoThrowFileSystemError(errno, mixPath);
    if (::fchmod(mix.fd(), 0600) != 0) orvoThrowFileSystemError(errno, mixPath);
    if (mix.close() != 0) orvoThrowFileSystemError(errno, mixPath);
    if (::rename(nativeMixPath(mixPath).constData(), nativeMixPath(voicePath).constData()) != 0) {
      orvoThrowFileSystemError(errno, voicePath);
    }
  } catch (...) {
    mix.close();
    ::unlink(nativeMixPath(mixPath).constData());
    throw;
  }
  // Outside the try block: the mix now bears the voice's name, and there is nothing left to undo.
  syncFolderOf(voicePath);
}

}  // namespace

QCoro::Task<void> mixOrvoPodcastSoundEffects(QString voicePath, QList<OrvoPodcastSoundEffect> effects) {
  const QString voice = voicePath;
  const QList<OrvoPodcastSoundEffect> noted = effects;
  // The job holds its own copies and so needs neither the caller's values nor this coroutine's
  // frame.
  auto mix = [voice, noted] { mixNow(voice, noted); };
  auto mixing = orvoInBackground(std::move(mix));
  co_await std::move(mixing);
}
