#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"
#include "app/media/orvo_radio_controller.h"
#include "app/media/orvo_radio_playback.h"
#include "app/media/orvo_radio_station.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::test::DocumentFault;
using orvo::test::DocumentStoreServer;
using orvo::test::FakeToolSettings;
using orvo::test::firestoreTimestampValue;
using orvo::test::outcomeOf;
using orvo::test::RecordedRequest;
using orvo::test::TestResponse;
using orvo::test::ToolFolder;
using orvo::test::waitUntil;

namespace {

using PlaybackHandle = std::shared_ptr<OrvoRadioPlayback>;

const char kLive[] = "velmorRadioStation/live";
const QString kTrack = QStringLiteral("https://audio.orvo.test/tracks/7.mp3");

using FakePlayback = orvo::test::StubRadioPlayback;

OrvoRadioStation stationOf(OrvoClock& clock, const QString& sequence, qint64 elapsedMs, qint64 durationMs = 240000) {
  OrvoRadioStation station;
  station.audioUrl = QUrl(kTrack);
  station.sequence = sequence;
  station.startedAtMicros = clock.nowMicros() - elapsedMs * 1000;
  station.durationMs = durationMs;
  return station;
}

class RadioController : public ::testing::Test {
 public:
  RadioController() {
    answer.complete(stationOf(clock, QStringLiteral("7"), 150000));
    radio = std::make_unique<OrvoRadioController>(
        [this]() -> QCoro::Task<OrvoRadioStation> {
          ++loads;
          return answer.wait();
        },
        [this](OrvoRadioStation station, qint64 offsetMs) { return start(std::move(station), offsetMs); }, clock);
    QObject::connect(radio.get(), &OrvoRadioController::changed, [this] { seen.push_back(radio->status()); });
  }

  QCoro::Task<PlaybackHandle> start(OrvoRadioStation station, qint64 offsetMs) {
    starts.push_back({station.sequence, offsetMs});
    auto playback = std::make_shared<FakePlayback>();
    made.push_back(playback);
    if (readyAtOnce) playback->readyGate.complete();
    if (refuseStart) throw OrvoIoError(QStringLiteral("The media tool could not be started."), 0);
    if (holdStart) {
      auto waiting = held.wait();
      co_await waiting;
    }
    co_return playback;
  }
  // The next loads answer this.
  void answerWith(OrvoRadioStation station) {
    answer = {};
    answer.complete(std::move(station));
  }
  void answerWithError() {
    answer = {};
    answer.fail(std::make_exception_ptr(OrvoFormatError(QStringLiteral("Station is not available."))));
  }
  // One period of the timer; a tick while the radio is on loads the station, and the pass ends
  // on the next turns of the event loop.
  void tick() {
    const int before = loads;
    clock.advanceSeconds(5);
    if (radio->playing()) waitUntil([&] { return loads > before; }, 2000);
    orvo::test::settle(20);
  }

  OrvoFakeClock clock;
  OrvoCompletion<OrvoRadioStation> answer;
  int loads = 0;
  std::vector<std::pair<QString, qint64>> starts;
  std::vector<std::shared_ptr<FakePlayback>> made;
  bool readyAtOnce = true;
  bool refuseStart = false;
  bool holdStart = false;
  OrvoCompletion<void> held;
  std::unique_ptr<OrvoRadioController> radio;
  std::vector<QString> seen;
};

TEST_F(RadioController, JoinsTheTrackAtThePresentOffsetAndKeepsItWhileTheSequenceStays) {
  EXPECT_EQ(radio->status(), QStringLiteral("Paused"));
  orvo::test::waitFor(radio->play());
  EXPECT_EQ(radio->status(), QStringLiteral("Playing"));
  EXPECT_TRUE(radio->playing());
  EXPECT_TRUE(radio->hasStarted());
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], std::make_pair(QStringLiteral("7"), qint64(150000)));
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("Connecting…"), QStringLiteral("Playing")}));

  tick();
  tick();
  EXPECT_EQ(loads, 3);
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_EQ(made[0]->stops, 0);

  // A new track: the old process stops first, the new one starts at its own offset.
  answerWith(stationOf(clock, QStringLiteral("8"), 12000));
  tick();
  ASSERT_TRUE(waitUntil([&] { return starts.size() == 2 && radio->status() == QStringLiteral("Playing"); }));
  EXPECT_EQ(made[0]->stops, 1);
  EXPECT_EQ(starts[1], std::make_pair(QStringLiteral("8"), qint64(12000 + 5000)));  // set before the tick
}

TEST_F(RadioController, AStationClockAheadOfTheDeviceStartsAtZero) {
  answerWith(stationOf(clock, QStringLiteral("7"), -30000));
  orvo::test::waitFor(radio->play());
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].second, 0);
}

TEST_F(RadioController, ALoadThatTimesOutWhilePlayingChangesNothing) {
  orvo::test::waitFor(radio->play());
  answer = {};  // the next load never answers
  seen.clear();
  clock.advanceSeconds(5);
  orvo::test::settle(10);
  clock.advanceSeconds(20);
  orvo::test::settle(20);
  EXPECT_EQ(radio->status(), QStringLiteral("Playing"));
  EXPECT_EQ(made[0]->stops, 0);
  EXPECT_TRUE(seen.empty());
  // A failed load changes nothing either.
  answerWithError();
  tick();
  tick();
  EXPECT_EQ(radio->status(), QStringLiteral("Playing"));
  EXPECT_EQ(made[0]->stops, 0);
}

TEST_F(RadioController, FailuresWithNothingPlayingReconnectAndTheNextTickRetries) {
  struct Row {
    const char* what;
    std::function<void(RadioController&)> arrange;
  } rows[] = {
      {"the station cannot be read", [](RadioController& t) { t.answerWithError(); }},
      {"the tool cannot start", [](RadioController& t) { t.refuseStart = true; }},
      {"the sound never starts", [](RadioController& t) { t.readyAtOnce = false; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    answerWith(stationOf(clock, QStringLiteral("7"), 1000));
    refuseStart = false;
    readyAtOnce = true;
    made.clear();
    row.arrange(*this);
    auto playing = radio->play();
    if (!readyAtOnce) {
      ASSERT_TRUE(waitUntil([&] { return !made.empty(); }));
      made.back()->readyGate.fail(std::make_exception_ptr(OrvoStateError(QStringLiteral("Audio did not start."))));
    }
    ASSERT_TRUE(waitUntil([&] { return radio->status() == QStringLiteral("Reconnecting…"); }));
    // A playback that never sounded is stopped; a refused start left none.
    if (!readyAtOnce) {
      EXPECT_EQ(made.back()->stops, 1);
    }
    answerWith(stationOf(clock, QStringLiteral("7"), 1000));
    refuseStart = false;
    readyAtOnce = true;
    tick();
    ASSERT_TRUE(waitUntil([&] { return radio->status() == QStringLiteral("Playing"); }));
    orvo::test::waitFor(radio->pause());
  }
}

TEST_F(RadioController, AnEndedTrackConnectsAgainAndACrashReconnects) {
  orvo::test::waitFor(radio->play());
  made[0]->exit.complete(0);
  ASSERT_TRUE(waitUntil([&] { return radio->status() == QStringLiteral("Connecting…"); }));
  tick();
  ASSERT_TRUE(waitUntil([&] { return starts.size() == 2 && radio->status() == QStringLiteral("Playing"); }));
  made[1]->exit.complete(1);
  ASSERT_TRUE(waitUntil([&] { return radio->status() == QStringLiteral("Reconnecting…"); }));
}

TEST_F(RadioController, PauseWaitsForAStartStillRunningAndStopsItsLateProcess) {
  holdStart = true;
  auto playing = radio->play();
  ASSERT_TRUE(waitUntil([&] { return starts.size() == 1; }));
  bool paused = false;
  const auto pausing = [&]() -> QCoro::Task<void> {
    auto pause = radio->pause();
    co_await pause;
    paused = true;
  };
  auto running = pausing();
  orvo::test::settle(20);
  EXPECT_FALSE(paused);
  EXPECT_EQ(radio->status(), QStringLiteral("Paused"));
  held.complete();
  ASSERT_TRUE(waitUntil([&] { return paused; }));
  EXPECT_EQ(made[0]->stops, 1);
  EXPECT_FALSE(radio->playing());
  tick();
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_EQ(radio->status(), QStringLiteral("Paused"));
}

TEST_F(RadioController, ABusyCallPausesTheRadioAndItsEndLeavesItOff) {
  orvo::test::waitFor(radio->play());
  orvo::test::waitFor(radio->setCallBusy(true));
  EXPECT_EQ(radio->status(), QStringLiteral("Paused for phone call"));
  EXPECT_TRUE(radio->callBusy());
  EXPECT_FALSE(radio->playing());
  EXPECT_EQ(made[0]->stops, 1);

  orvo::test::waitFor(radio->play());
  EXPECT_EQ(radio->status(), QStringLiteral("Paused for phone call"));
  EXPECT_FALSE(radio->playing());
  EXPECT_EQ(starts.size(), 1u);

  orvo::test::waitFor(radio->setCallBusy(false));
  EXPECT_EQ(radio->status(), QStringLiteral("Paused"));
  EXPECT_FALSE(radio->playing());
  tick();
  EXPECT_EQ(starts.size(), 1u);
}

TEST_F(RadioController, ACallWhileTheRadioIsOffStillMarksItStarted) {
  orvo::test::waitFor(radio->setCallBusy(true));
  EXPECT_TRUE(radio->hasStarted());
  EXPECT_EQ(radio->status(), QStringLiteral("Paused for phone call"));
  EXPECT_EQ(loads, 0);
}

TEST_F(RadioController, DisposeStopsThePlaybackAndNotifiesNoMore) {
  orvo::test::waitFor(radio->play());
  seen.clear();
  radio->dispose();
  EXPECT_EQ(made[0]->stops, 1);
  orvo::test::waitFor(radio->play());
  orvo::test::waitFor(radio->setCallBusy(true));
  tick();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(starts.size(), 1u);
}

// ---- the station ----

nlohmann::ordered_json liveFields(OrvoClock& clock, qint64 elapsedMs, qint64 durationMs = 240000,
                                  const QString& sequence = QStringLiteral("7"), const QString& url = kTrack) {
  nlohmann::ordered_json fields;
  fields["audioUrl"] = url.toStdString();
  fields["startedAt"] = firestoreTimestampValue(clock.nowMicros() - elapsedMs * 1000);
  fields["durationMs"] = durationMs;
  fields["sequence"] = {{"integerValue", sequence.toStdString()}};
  fields["status"] = "playing";
  return fields;
}

TEST(RadioStation, EveryRuleOfTheDocumentHolds) {
  const nlohmann::ordered_json good = {
      {"fields",
       {{"audioUrl", {{"stringValue", "https://audio.orvo.test/a.mp3"}}},
        {"startedAt", {{"timestampValue", "2026-01-01T00:00:00.250Z"}}},
        {"durationMs", {{"integerValue", "240000"}}},
        {"sequence", {{"integerValue", "0042"}}},
        {"status", {{"stringValue", "playing"}}}}}};
  const OrvoRadioStation station = OrvoRadioStation::fromDocument(good);
  EXPECT_EQ(station.sequence, QStringLiteral("0042"));
  EXPECT_EQ(station.durationMs, 240000);
  EXPECT_EQ(station.offsetAt(station.startedAtMicros + 150'000'999), 150000);
  EXPECT_EQ(station.offsetAt(station.startedAtMicros - 1), 0);
  EXPECT_EQ(station.offsetAt(station.startedAtMicros + 999'000'000), 240000);

  struct Row {
    const char* field;
    nlohmann::ordered_json value;  // null: the field is left out
  } rows[] = {
      {"audioUrl", {{"stringValue", "http://audio.orvo.test/a.mp3"}}},
      {"audioUrl", {{"stringValue", "https://user:secret@audio.orvo.test/a.mp3"}}},
      {"audioUrl", {{"stringValue", "https:///a.mp3"}}},
      {"audioUrl", {{"integerValue", "1"}}},
      {"startedAt", {{"timestampValue", "yesterday"}}},
      {"durationMs", {{"integerValue", "0"}}},
      {"durationMs", {{"integerValue", "1.5"}}},
      {"durationMs", {{"integerValue", "-5"}}},
      {"durationMs", {{"integerValue", " 240000"}}},
      {"durationMs", {{"integerValue", "99999999999999999999"}}},
      {"sequence", {{"integerValue", ""}}},
      {"sequence", nullptr},
      {"status", {{"stringValue", "paused"}}},
      {"status", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.field) + " " + row.value.dump());
    nlohmann::ordered_json document = good;
    if (row.value.is_null()) {
      document["fields"].erase(row.field);
    } else {
      document["fields"][row.field] = row.value;
    }
    try {
      OrvoRadioStation::fromDocument(document);
      ADD_FAILURE() << "accepted";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Station is not available."));
    }
  }
  EXPECT_THROW(OrvoRadioStation::fromDocument(nlohmann::ordered_json::object()), OrvoFormatError);
}

class RadioStationService : public ::testing::Test {
 protected:
  RadioStationService() : store(clock) {
    store.server().route("POST", QStringLiteral("/reconcileVelmorRadio"), [this](const RecordedRequest& request) {
      handoffs.push_back(request);
      if (onHandoff) onHandoff();
      return handoffReply;
    });
  }
  OrvoRadioStationRequestOptions options() { return {store.clientSslConfiguration(), &clock}; }
  OrvoRadioStationApi api() {
    return OrvoRadioStationApi(
        [this](QUrl url, std::optional<nlohmann::ordered_json> body) {
          return orvoRequestRadioStation(std::move(url), std::move(body), options());
        },
        clock, OrvoRadioStationEndpoints::under(store.documentsRoot(), store.server().url(QStringLiteral("/"))));
  }
  std::string load() {
    OrvoRadioStationApi reader = api();
    return outcomeOf(reader.load());
  }

  OrvoFakeClock clock;
  DocumentStoreServer store;
  std::vector<RecordedRequest> handoffs;
  std::function<void()> onHandoff;
  TestResponse handoffReply = TestResponse::json(200, R"({"result":{"sequence":"8"}})");
};

TEST_F(RadioStationService, TheLiveDocumentIsReadWithoutAToken) {
  store.put(kLive, liveFields(clock, 150000));
  OrvoRadioStationApi reader = api();
  const OrvoRadioStation station = orvo::test::waitFor(reader.load());
  EXPECT_EQ(station.audioUrl, QUrl(kTrack));
  EXPECT_EQ(station.offsetAt(clock.nowMicros()), 150000);
  EXPECT_TRUE(handoffs.empty());
  for (const RecordedRequest& request : store.requests()) EXPECT_TRUE(request.header("authorization").isEmpty());
}

TEST_F(RadioStationService, AFinishedTrackIsHandedOverOnceAndTheDocumentReadAgain) {
  store.put(kLive, liveFields(clock, 300000));
  onHandoff = [this] { store.put(kLive, liveFields(clock, 0, 200000, QStringLiteral("8"))); };
  OrvoRadioStationApi reader = api();
  const OrvoRadioStation station = orvo::test::waitFor(reader.load());
  EXPECT_EQ(station.sequence, QStringLiteral("8"));
  ASSERT_EQ(handoffs.size(), 1u);
  EXPECT_EQ(handoffs[0].body, QByteArray(R"({"data":{}})"));
  EXPECT_TRUE(handoffs[0].header("content-type").startsWith("application/json"));
  EXPECT_TRUE(handoffs[0].header("authorization").isEmpty());
  EXPECT_EQ(store.count(QString::fromLatin1(kLive)), 2);

  handoffReply = TestResponse::json(200, R"({"error":{"message":"busy"}})");
  onHandoff = {};
  store.put(kLive, liveFields(clock, 300000));
  EXPECT_EQ(load(), "OrvoFormatError: Station handoff unavailable.");
}

TEST_F(RadioStationService, AnswersOtherThan200AndOversizedAnswersFail) {
  store.put(kLive, liveFields(clock, 1000));
  struct Row {
    const char* what;
    DocumentFault fault;
    std::string outcome;
  } rows[] = {
      {"65,536 bytes are read", [] { DocumentFault f; f.oversizedBytes = 65536; return f; }(), "ok"},
      {"65,537 are too many", [] { DocumentFault f; f.oversizedBytes = 65537; return f; }(),
       "OrvoFormatError: Station response is too large."},
      {"a server error", [] { DocumentFault f; f.status = 503; return f; }(),
       "OrvoNetworkError: Station unavailable."},
      {"not JSON", [] { DocumentFault f; f.rawBody = QByteArray("<html>"); return f; }(),
       "OrvoFormatError: Station response is not valid."},
      {"not UTF-8", [] { DocumentFault f; f.rawBody = QByteArray("{\"a\":\"\xff\"}"); return f; }(),
       "OrvoFormatError: Station response is not valid."},
      {"not an object", [] { DocumentFault f; f.rawBody = QByteArray("[]"); return f; }(),
       "OrvoFormatError: Station response is not valid."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    store.setFault(QString::fromLatin1(kLive), row.fault);
    EXPECT_EQ(load(), row.outcome);
  }
}

TEST_F(RadioStationService, ARedirectIsNotFollowed) {
  const QString path = store.documentsRoot().path() + QStringLiteral("/velmorRadioStation/live");
  TestResponse moved = TestResponse::text(302, {});
  moved.headers.append({"location", store.server().url(QStringLiteral("/elsewhere")).toString().toUtf8()});
  store.server().route("GET", path, moved);
  EXPECT_EQ(load(), "OrvoNetworkError: Station unavailable.");
  EXPECT_EQ(store.server().requestCount(), 1);
}

TEST_F(RadioStationService, ASilentServerTimesOutAfter15Seconds) {
  store.put(kLive, liveFields(clock, 1000));
  DocumentFault stall;
  stall.stall = true;
  store.setFault(QString::fromLatin1(kLive), stall);
  OrvoRadioStationApi reader = api();
  std::string outcome;
  const auto loading = [&]() -> QCoro::Task<void> {
    try {
      auto load = reader.load();
      co_await load;
      outcome = "ok";
    } catch (const OrvoError& error) {
      outcome = error.typeName().toStdString();
    }
  };
  auto running = loading();
  ASSERT_TRUE(waitUntil([&] { return store.server().requestCount() == 1; }));
  orvo::test::settle(50);
  clock.advanceSeconds(14);
  orvo::test::settle(20);
  EXPECT_TRUE(outcome.empty());
  clock.advanceSeconds(1);
  ASSERT_TRUE(waitUntil([&] { return !outcome.empty(); }));
  EXPECT_EQ(outcome, "OrvoNetworkError");
}

// The whole radio over the loopback store and the fake tool.
TEST_F(RadioStationService, TheRadioPlaysTheDocumentsTrackFromItsOffset) {
  ToolFolder tools;
  tools.installFake();
  FakeToolSettings settings;
  settings.set("ORVO_FAKE_LOG", tools.logPath().toUtf8());
  store.put(kLive, liveFields(clock, 150000));
  auto reader = std::make_shared<OrvoRadioStationApi>(api());
  OrvoRadioController radio([reader] { return reader->load(); },
                            [&tools](OrvoRadioStation station, qint64 offsetMs) {
                              return startOrvoRadioPlayer(station.audioUrl, offsetMs, tools.context());
                            },
                            clock);
  orvo::test::waitFor(radio.play());
  EXPECT_EQ(radio.status(), QStringLiteral("Playing"));
  const std::vector<QStringList> runs = tools.runs();
  ASSERT_EQ(runs.size(), 1u);
  const qsizetype ss = runs[0].indexOf(QStringLiteral("-ss"));
  ASSERT_GE(ss, 0);
  EXPECT_EQ(runs[0].value(ss + 1), QStringLiteral("150.000"));
  EXPECT_EQ(runs[0].last(), kTrack);
  orvo::test::waitFor(radio.pause());

  // A run-out track: one hand-off and a reread, then "Connecting…" with nothing started.
  store.put(kLive, liveFields(clock, 300000));
  const int reads = store.count(QString::fromLatin1(kLive));
  orvo::test::waitFor(radio.play());
  EXPECT_EQ(radio.status(), QStringLiteral("Connecting…"));
  EXPECT_EQ(handoffs.size(), 1u);
  EXPECT_EQ(store.count(QString::fromLatin1(kLive)), reads + 2);
  EXPECT_EQ(tools.runs().size(), 1u);
  orvo::test::waitFor(radio.pause());
}

}  // namespace
