// The audio player over the built tamberlo-media against the tool run alone, on a 60 s WAV made
// here, in the null sink: play() until ready against the tool with the same arguments until its
// first progress line past 0.1 s, and setFilePath() against the tool's probe run to its exit.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/media/orvo_media_tool.h"
#include "app/media/zul_audio_player.h"
#include "tests/support/orvo_test_wav.h"
#include "tests/support/orvo_wait.h"
#include "tests/tools/media/test_media_files.h"

namespace {

// Each round times a fresh player and then the bare tool on the same file, first for probing and
// then for starting playback, so both sides run under similar machine conditions. The times are
// wall clock, because the work happens in other processes. The medians of all rounds give the two
// printed ratios. A WAV that cannot be written, or a tool that shows no progress, ends the program
// with code 1.
constexpr int kRounds = 10;

// Sorts its own copy, so the caller's order stays. For an even count it takes the upper middle
// value: the sixth smallest of ten. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// With the log level at warning, -stats is what asks for the progress lines that toolUntilProgress
// reads.
QStringList playArguments(const QString& path) {
  return {"-nodisp", "-autoexit", "-loglevel", "warning", "-stats", "-rw_timeout", "15000000", "-ss", "0.000", path};
}

QStringList probeArguments(const QString& path) {
  return {"-v", "error", "-rw_timeout", "15000000", "-show_entries", "format=duration", "-of",
          "default=noprint_wrappers=1:nokey=1", path};
}

// The tool alone: milliseconds from the start until a progress line more than 0.1 s past the first.
double toolUntilProgress(const QString& tool, const QString& path) {
  // Accepts only a numeric clock at the start of a line: "  0.15 M-A:" gives 0.15, while a line
  // beginning with "nan" is passed over.
  static const QRegularExpression progress(QStringLiteral("^\\s*(\\d+\\.\\d+)\\s+M-A:"));
  QProcess process;
  process.setProcessEnvironment(orvoSystemMediaEnvironment());
  QElapsedTimer timer;
  timer.start();
  // waitForReadyRead watches the current read channel, and the progress lines arrive on standard
  // error.
  process.setReadChannel(QProcess::StandardError);
  process.start(tool, playArguments(path));
  QString carry;
  double first = -1;
  bool advanced = false;
  // Ten seconds without output, or the end of the process, leaves the loop with advanced still
  // false, which becomes the -1 result.
  while (!advanced && process.waitForReadyRead(10000)) {
    process.readAllStandardOutput();
    carry += QString::fromUtf8(process.readAllStandardError());
    QStringList lines = carry.split(QRegularExpression(QStringLiteral("[\r\n]")));
    // A read can stop in the middle of a line, so the last piece waits for the next read. Carriage
    // returns split lines as well, because a status line is redrawn in place: "0.10 M-A:\r0.2"
    // yields one whole line and carries "0.2".
    carry = lines.takeLast();
    for (const QString& line : lines) {
      const QRegularExpressionMatch match = progress.match(line);
      if (!match.hasMatch()) continue;
      const double t = match.captured(1).toDouble();
      if (first < 0) first = t;
      // The first reading is only the base, so the clock must really move: after 0.02, a reading
      // of 0.11 is not enough but 0.14 is.
      if (t - first > 0.1) advanced = true;
    }
  }
  // Taken before the kill, so that stopping the process is not counted.
  const double ms = timer.nsecsElapsed() / 1e6;
  process.kill();
  process.waitForFinished();
  return advanced ? ms : -1;
}

double toolProbe(const QString& tool, const QString& path) {
  QProcess process;
  process.setProcessEnvironment(orvoSystemMediaEnvironment());
  QElapsedTimer timer;
  timer.start();
  process.start(tool, probeArguments(path));
  process.waitForFinished();
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qputenv("PULSE_SERVER", orvo::test::kNoSoundServer);
  QTemporaryDir dir;
  const QString wav = dir.filePath(QStringLiteral("tone.wav"));
  orvo::test::TestWav tone;
  tone.rate = 44100;
  // 60 × 44,100 = 2,646,000 frames, which is one minute at this rate.
  tone.frames = 60 * tone.rate;
  if (!orvo::test::writeTestWav(wav, tone)) return 1;
  const OrvoMediaToolContext context{QStringLiteral(ORVO_BIN_DIR "/app"), nullptr};
  const QString tool = orvo::test::waitFor(resolveOrvoMediaTool(QStringLiteral("ffplay"), context.executable));

  std::vector<double> probes, probeAnchors, starts, startAnchors;
  for (int round = 0; round < kRounds; ++round) {
    ZulAudioPlayer player({{}, {}, context});
    QElapsedTimer timer;
    timer.start();
    orvo::test::waitFor(player.setFilePath(wav));
    probes.push_back(timer.nsecsElapsed() / 1e6);
    probeAnchors.push_back(toolProbe(tool, wav));

    // The file is already set, so this span covers only play() and the wait for ready.
    timer.restart();
    orvo::test::waitFor(player.play());
    orvo::test::waitFor(player.ready());
    starts.push_back(timer.nsecsElapsed() / 1e6);
    // The player is disposed of after its time is taken and before the tool starts, so the two do
    // not play at once.
    orvo::test::waitFor(player.dispose());
    const double anchor = toolUntilProgress(tool, wav);
    if (anchor < 0) {
      std::fprintf(stderr, "the tool alone reported no progress\n");
      return 1;
    }
    startAnchors.push_back(anchor);
  }
  const double probe = median(probes), probeAnchor = median(probeAnchors);
  const double start = median(starts), startAnchor = median(startAnchors);
  std::printf("setFilePath 60 s wav: %.1f ms, probe alone %.1f ms, ratio %.2f\n", probe, probeAnchor,
              probe / probeAnchor);
  std::printf("play until ready: %.1f ms, tool alone until progress %.1f ms, ratio %.2f\n", start, startAnchor,
              start / startAnchor);
  return 0;
}
