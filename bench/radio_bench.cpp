// The radio's play() until "Playing", against the loopback document store and a generated 20 s
// WAV served over loopback https (the media tool's test-authority build, in the null sink),
// against that tool alone on the same address until its first progress line past 0.1 s.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/media/orvo_media_tool.h"
#include "app/media/orvo_radio_controller.h"
#include "app/media/orvo_radio_playback.h"
#include "app/media/orvo_radio_station.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_test_wav.h"
#include "tests/support/orvo_wait.h"

namespace {

// Each round yields one start and one anchor, so both medians are taken over ten values.
constexpr int kRounds = 10;
constexpr char kNoSoundServer[] = "unix:/nonexistent/orvo-no-sound-server";

// Takes its own copy, so sorting leaves the caller's list in the order measured. It needs at least
// one value. With an even count it returns the upper of the two middle values, not their mean: for
// ten rounds that is index 5, the sixth smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The tool alone with the radio's arguments: milliseconds until a progress line more than 0.1 s
// past the first, with the event loop running so the loopback server can answer.
double toolUntilProgress(const QString& tool, const QString& address) {
  // Matches only lines that start with a decimal number followed by "M-A:", such as "  1.25 M-A:
  // ...", and captures the 1.25. Warnings and lines without a numeric position fall through.
  static const QRegularExpression progress(QStringLiteral("^\\s*(\\d+\\.\\d+)\\s+M-A:"));
  QProcess process;
  process.setProcessEnvironment(orvoSystemMediaEnvironment());
  QString carry;
  double first = -1;
  bool advanced = false;
  QObject::connect(&process, &QProcess::readyReadStandardError, [&] {
    // A read can end in the middle of a line. Either \r or \n ends a line, and the last piece
    // after the split is kept in carry until the rest of it arrives, so a position cut in two is
    // never parsed as a shorter number.
    carry += QString::fromUtf8(process.readAllStandardError());
    QStringList lines = carry.split(QRegularExpression(QStringLiteral("[\r\n]")));
    carry = lines.takeLast();
    for (const QString& line : lines) {
      const QRegularExpressionMatch match = progress.match(line);
      if (!match.hasMatch()) continue;
      const double t = match.captured(1).toDouble();
      // The first position is the baseline, so a tool that begins its count above zero is not
      // taken for one that has moved. With a first line of 0.05, a line of 0.15 or less does not
      // count and 0.17 does.
      if (first < 0) first = t;
      if (t - first > 0.1) advanced = true;
    }
  });
  // Standard output is read and thrown away so that it does not pile up in the process's buffer.
  QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { process.readAllStandardOutput(); });
  QElapsedTimer timer;
  // Started before the process, so the cost of launching the tool is part of the anchor, as
  // launching the player is part of play().
  timer.start();
  process.start(tool, {"-nodisp", "-autoexit", "-loglevel", "warning", "-stats", "-ss", "0.000", address});
  const bool reached = orvo::test::waitUntil([&] { return advanced; }, 20000);
  // Read before the kill, so stopping the tool is not counted.
  const double ms = timer.nsecsElapsed() / 1e6;
  process.kill();
  process.waitForFinished();
  // A tool that makes no progress within 20 seconds gives -1, which the caller tests as a negative
  // value.
  return reached ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Set before any child process is started, because a child gets its environment at launch.
  qputenv("PULSE_SERVER", kNoSoundServer);
  QTemporaryDir dir;
  orvo::test::TestWav tone;
  tone.rate = 44100;
  // 20 × 44,100 = 882,000 frames, which is the 20,000 ms given as durationMs below.
  tone.frames = 20 * tone.rate;
  const QByteArray wav = orvo::test::testWavBytes(tone);

  OrvoClock& clock = OrvoClock::system();
  orvo::test::DocumentStoreServer store(clock);
  store.server().route("GET", QStringLiteral("/tone.wav"), orvo::test::TestResponse{200, {{"content-type", "audio/wav"}}, wav});
  const QString address = store.server().url(QStringLiteral("/tone.wav")).toString();
  QFile authority(dir.filePath(QStringLiteral("authority.pem")));
  if (!authority.open(QIODevice::WriteOnly) || authority.write(store.server().authorityCertificate().toPem()) < 0) return 1;
  // Closing flushes the certificate to disk before its path is handed on through the environment.
  authority.close();
  qputenv("ORVO_MEDIA_TEST_CA_FILE", authority.fileName().toUtf8());
  // The app's layout: the tool beside the program, under the name the locator looks for.
  QDir(dir.path()).mkpath(QStringLiteral("media-tools"));
  const QString tool = dir.filePath(QStringLiteral("media-tools/tamberlo-media.exe"));
  if (!QFile::link(QStringLiteral(ORVO_MEDIA_TOOL_TESTCA), tool)) return 1;
  const OrvoMediaToolContext context{dir.filePath(QStringLiteral("app")), &clock};

  const OrvoRadioStationEndpoints endpoints =
      OrvoRadioStationEndpoints::under(store.documentsRoot(), store.server().url(QStringLiteral("/")));
  // Holds the store and the clock by reference. Both are declared earlier in main and so outlive
  // every controller that uses it.
  const OrvoRadioStationRequest request = [&store, &clock](QUrl url, std::optional<nlohmann::ordered_json> body) {
    return orvoRequestRadioStation(std::move(url), std::move(body), {store.clientSslConfiguration(), &clock});
  };

  std::vector<double> starts, anchors;
  // A round measures the radio and then the tool alone, so a slow spell of the machine tends to
  // fall on both sides. The document, the api and the controller are made anew each time, and
  // nothing loaded in one round is reused by the next.
  for (int round = 0; round < kRounds; ++round) {
    nlohmann::ordered_json fields;
    fields["audioUrl"] = address.toStdString();
    // The station starts at the present moment, so play() joins it near its beginning, comparable
    // with the anchor's "-ss 0.000".
    fields["startedAt"] = orvo::test::firestoreTimestampValue(clock.nowMicros());
    fields["durationMs"] = 20000;
    // Firestore's JSON form carries 64-bit integers as strings, hence to_string. The round number
    // also makes each document differ from the one before.
    fields["sequence"] = {{"integerValue", std::to_string(round)}};
    fields["status"] = "playing";
    store.put(QStringLiteral("velmorRadioStation/live"), fields);
    // The loader lambda keeps its own shared pointer, so the api lives as long as the radio that
    // calls it.
    auto api = std::make_shared<OrvoRadioStationApi>(request, clock, endpoints);
    OrvoRadioController radio([api] { return api->load(); },
                              [context](OrvoRadioStation station, qint64 offsetMs) {
                                return startOrvoRadioPlayer(station.audioUrl, offsetMs, context);
                              },
                              clock);
    // Starts after the controller is built. The time covers the fetch of the station document and
    // the start of the player, not the setup.
    QElapsedTimer timer;
    timer.start();
    orvo::test::waitFor(radio.play());
    const double ms = timer.nsecsElapsed() / 1e6;
    // play() can finish without the radio playing, so the status decides whether the time is
    // valid. One failed round ends the whole run with exit code 1.
    if (radio.status() != QStringLiteral("Playing")) {
      std::fprintf(stderr, "the radio did not play: %s\n", qPrintable(radio.status()));
      return 1;
    }
    starts.push_back(ms);
    // Awaited before the anchor begins, so that the pause is finished when the tool is timed.
    orvo::test::waitFor(radio.pause());
    const double anchor = toolUntilProgress(tool, address);
    if (anchor < 0) {
      std::fprintf(stderr, "the tool alone reported no progress\n");
      return 1;
    }
    anchors.push_back(anchor);
  }
  const double start = median(starts), anchor = median(anchors);
  std::printf("radio play until Playing: %.1f ms, tool alone until progress %.1f ms, ratio %.2f\n", start, anchor,
              start / anchor);
  return 0;
}
