/*
 * Drives the voice service through registration, incoming and outgoing calls, keypad, mute,
 * speaker, lost connections and disposal. Tokens come from the fake backend by way of a real phone
 * service, the provider is a scripted client that tests steer by sending messages and reporting
 * call states, and time moves only when a test advances the fake clock. Results are read from the
 * published snapshots, the client's journal and the captured log lines. A call test first
 * registers and sends the ready message, then places or answers a call. TearDown also checks the
 * log lines of each test for tokens and telephone numbers.
 */
#include <gtest/gtest.h>

#include <QtCore/QUuid>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/device/orvo_call_audio.h"
#include "app/phone/orvo_call_client.h"
#include "app/phone/orvo_phone_registration.h"
#include "app/phone/orvo_phone_service.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/phone/orvo_voice_service.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_scripted_call_client.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionReply;
using orvo::test::ScriptedCallClient;
using Stage = OrvoCallStage;

namespace {

// Qt's message handler is a plain function pointer and cannot carry the fixture, so the list to
// fill is reached through this global. It is null outside a test.
QStringList* voiceLogLines = nullptr;

// Keeps lines with the voice prefix and cuts that prefix off; 13 is its length, including the
// space after the bracket. Other messages are dropped while this handler is installed, not passed
// on to the previous one.
void captureVoiceLog(QtMsgType, const QMessageLogContext&, const QString& message) {
  if (voiceLogLines && message.startsWith(QStringLiteral("[ORVO Voice] "))) voiceLogLines->append(message.mid(13));
}

const char kNumber[] = "+16315550100";  // the member's number the functions hand out
const char kDialled[] = "+12125550199";

// The call service over a scripted provider client, its tokens from the fake backend's functions
// for a signed-in member, time on a fake clock.
class VoiceServiceTest : public ::testing::Test {
 public:
  void SetUp() override {
    voiceLogLines = &logLines;
    // Installed before anything else is built, so lines logged during construction are checked
    // too.
    previousHandler = qInstallMessageHandler(captureVoiceLog);
    backend.addAccount(QStringLiteral("ann@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
    backend.servePhone();
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    // If this fails, GoogleTest skips the test body but still runs TearDown, which therefore has
    // to cope with a null service.
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("ann"), password)));
    phone = std::make_shared<OrvoPhoneService>(auth.get());
    makeService();
  }
  void TearDown() override {
    // Comes first for two reasons. Lines logged while the service is destroyed still reach the
    // checks below, and published and logLines are declared after service, so leaving this to the
    // fixture's destructor would destroy them before the service that reports into them.
    service.reset();
    qInstallMessageHandler(previousHandler);
    voiceLogLines = nullptr;
    // Only the service's own lines, and never a token or a caller's number.
    const QStringList allowed = {"requesting a calling token", "registration timed out before clientReady",
                                 "socket method: ", "call ended: sip=", "socket connection interrupted"};
    // An allowlist of line beginnings: a new log line in the service fails the tests until it is
    // added here, which prompts a look at what it prints.
    for (const QString& line : std::as_const(logLines)) {
      EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(), [&](const QString& a) { return line.startsWith(a); }))
          << line.toStdString();
      // The telephone numbers used in this fixture contain 555, and the backend's default token
      // begins with provider-login, so these two fragments cover both.
      EXPECT_FALSE(line.contains("provider-login") || line.contains("555")) << line.toStdString();
    }
  }

  // Replaces the service and its client, so one test can run many cases from a fresh state. The
  // old service goes before the list is cleared, so nothing it publishes on the way out is left
  // for the next case. Token requests and prepares keep counting across calls.
  void makeService(std::unique_ptr<OrvoCallClient> custom = nullptr) {
    service.reset();
    published.clear();
    client = nullptr;
    if (!custom) {
      auto scripted = std::make_unique<ScriptedCallClient>();
      // The raw pointer is taken before ownership moves into the service. It is valid until the
      // next makeService() or TearDown.
      client = scripted.get();
      custom = std::move(scripted);
    }
    service = std::make_unique<OrvoVoiceService>(
        phone,
        [this]() -> QCoro::Task<void> {
          // Stands in for the step that frees the audio before a call. It counts each entry, then
          // finishes at once or, when a test has set prepareGate, waits until that gate completes.
          ++prepares;
          if (prepareGate) co_await prepareGate->wait();
        },
        std::move(custom), clock);
    // Connected after construction, so the list holds changes only and not the initial snapshot.
    QObject::connect(service.get(), &OrvoVoiceServicePort::states,
                     [this](const OrvoCallSnapshot& snapshot) { published << snapshot; });
  }

  qsizetype tokenRequests() const { return backend.callsOf("getQuorrelClientToken").size(); }

  // Registers and plays the provider's part. The connect happens after an asynchronous token
  // request, so the ready message has to wait for it; comparing with the earlier count makes this
  // work on a client that has connected before.
  void registerReady() {
    const qsizetype connects = client->connects.size();
    auto registering = service->registerClient();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return client->connects.size() > connects; }));
    client->sendReady();
    orvo::test::waitFor(std::move(registering));
    ASSERT_TRUE(service->isReady());
  }
  // An outgoing call to kDialled, reported by the provider in `state`.
  void placeCall(OrvoProviderCallState state) {
    registerReady();
    orvo::test::waitFor(service->placeCall(QString::fromLatin1(kDialled)));
    ASSERT_NE(client->lastCall, nullptr);
    client->lastCall->report(state);
  }
  // An incoming call from +16315550123, answered and reported active.
  void answerCall() {
    registerReady();
    client->sendInvite("in-1", "+16315550123", "Ada");
    orvo::test::waitFor(service->answer());
    ASSERT_NE(client->lastCall, nullptr);
    client->lastCall->report(OrvoProviderCallState::active);
    ASSERT_EQ(service->snapshot().stage, Stage::active);
  }
  template <typename T>
  QString failure(QCoro::Task<T> task) {
    try {
      orvo::test::waitFor(std::move(task));
      return QStringLiteral("succeeded");
    } catch (const OrvoError& error) {
      return error.message();
    }
  }
  // Overload for steps that throw directly instead of returning a task, such as sendDtmf(). A
  // lambda cannot match the Task<T> template, so it lands here.
  QString failure(const std::function<void()>& step) {
    try {
      step();
      return QStringLiteral("succeeded");
    } catch (const OrvoError& error) {
      return error.message();
    }
  }
  // Reduces the published snapshots to their stages. Repeats are kept, because two snapshots may
  // share a stage and differ elsewhere.
  QList<Stage> stages() const {
    QList<Stage> out;
    for (const OrvoCallSnapshot& s : published) out << s.stage;
    return out;
  }

  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  QString password = QStringLiteral("correct horse");
  std::shared_ptr<OrvoPhoneService> phone;
  std::unique_ptr<OrvoVoiceService> service;
  ScriptedCallClient* client = nullptr;
  QList<OrvoCallSnapshot> published;
  // Counts entries into the audio step. Registration does not run it, so after one call was placed
  // or answered the value is 1.
  int prepares = 0;
  // Empty means that audio is free immediately. A test sets it after registering and before
  // placing the call.
  std::optional<OrvoCompletion<void>> prepareGate;
  QStringList logLines;
  QtMessageHandler previousHandler = nullptr;
};

TEST_F(VoiceServiceTest, RegistrationIsSharedAndLogsInWithTheMembersToken) {
  // QCoro tasks start running when they are called, so both registrations are under way before
  // either is awaited. The forced flag does not break up a registration in progress: one token
  // request and one connect serve both.
  auto first = service->registerClient();
  auto second = service->registerClient(true);  // joins the one in flight
  ASSERT_TRUE(orvo::test::waitUntil([&] { return client->connects.size() == 1; }));
  EXPECT_EQ(client->connects[0].token, "provider-login-1");
  EXPECT_EQ(client->connects[0].callerIdName, "ORVO");
  EXPECT_EQ(client->connects[0].callerIdNumber, kNumber);
  EXPECT_TRUE(client->connects[0].autoReconnect);
  EXPECT_EQ(stages(), QList<Stage>{Stage::registering});
  client->sendReady();
  orvo::test::waitFor(std::move(first));
  orvo::test::waitFor(std::move(second));
  EXPECT_EQ(tokenRequests(), 1);
  EXPECT_EQ(stages(), (QList<Stage>{Stage::registering, Stage::ready}));
  EXPECT_EQ(logLines, (QStringList{"requesting a calling token", "socket method: telnyx_rtc.clientReady"}));

  // Ready and connected: nothing to do.
  orvo::test::waitFor(service->registerClient());
  EXPECT_EQ(tokenRequests(), 1);

  // Forced: a new token, the old connection closed first, then a new ready message.
  auto forced = service->registerClient(true);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return client->connects.size() == 2; }));
  // The order matters: the old connection is closed before the new one opens. Only the last two
  // journal entries are compared, since earlier ones belong to the first registration.
  EXPECT_EQ(client->journal.mid(client->journal.size() - 2), (QStringList{"disconnect", "connect"}));
  EXPECT_EQ(service->snapshot().stage, Stage::registering);
  // Readiness is withdrawn as soon as the forced registration reconnects, and returns with the
  // next ready message.
  EXPECT_FALSE(service->isReady());
  client->sendReady();
  orvo::test::waitFor(std::move(forced));
  EXPECT_EQ(tokenRequests(), 2);
  EXPECT_EQ(service->snapshot().stage, Stage::ready);
}

// The backend's failure reaches the caller as the phone service's sentence, and the client is not
// asked to connect. The stage stays at registering, unlike after an interrupted connection, which
// sets notReady.
TEST_F(VoiceServiceTest, ATokenFailureFailsTheRegistration) {
  backend.phoneFunctions().scripted["getQuorrelClientToken"].append(FunctionReply::error("UNAVAILABLE", "backend down"));
  EXPECT_EQ(failure(service->registerClient()), "Dazirer Azizo is temporarily unavailable. Please try again.");
  EXPECT_TRUE(client->connects.isEmpty());
  EXPECT_EQ(service->snapshot().stage, Stage::registering);
}

TEST_F(VoiceServiceTest, NoReadyMessageWithinEighteenSeconds) {
  auto registering = service->registerClient();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return client->connects.size() == 1; }));
  QString sentence;
  bool done = false;
  // The coroutine reads its captures through this closure object, so the lambda needs a name and
  // must outlive the task; a temporary would leave dangling references once the coroutine is
  // suspended.
  const auto watcher = [&]() -> QCoro::Task<void> {
    try {
      co_await std::move(registering);
    } catch (const OrvoError& error) {
      sentence = error.message();
    }
    done = true;
  };
  auto watching = watcher();
  // One millisecond short of the limit: 17999 must not end the wait, and one more, 18000 in total,
  // must. Events are processed in between so that a premature timeout would have the chance to
  // show.
  clock.advanceMillis(17999);
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  clock.advanceMillis(1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return done; }));
  EXPECT_EQ(sentence, "The secure calling service did not finish registering.");
  EXPECT_TRUE(logLines.contains("registration timed out before clientReady"));
  // The client kept trying: a late ready message still readies the service.
  client->sendReady();
  EXPECT_TRUE(service->isReady());
  EXPECT_EQ(service->snapshot().stage, Stage::ready);
}

// Forcing a registration would normally close the connection, which would cut the call. Both
// counts therefore stay at the 1 that placeCall() itself caused, and no stage is published.
TEST_F(VoiceServiceTest, AForcedRegistrationDuringACallDoesNothing) {
  placeCall(OrvoProviderCallState::active);
  published.clear();
  orvo::test::waitFor(service->registerClient(true));
  EXPECT_EQ(tokenRequests(), 1);
  EXPECT_EQ(client->connects.size(), 1);
  EXPECT_TRUE(published.isEmpty());
}

TEST_F(VoiceServiceTest, InvitationsShowTheCaller) {
  registerReady();
  struct Case {
    const char* number;
    const char* name;
    const char* peer;
  };
  // The trimmed number wins over the name, the trimmed name is used when the number is blank, and
  // a fixed text covers neither being present.
  const Case cases[] = {
      {"", "", "Unknown caller"},
      {"   ", "  Ada  ", "Ada"},
      {" +16315550123 ", "Ada", "+16315550123"},
  };
  for (const Case& c : cases) {
    client->sendInvite("in-1", c.number, c.name);
    const OrvoCallSnapshot shown = service->snapshot();
    EXPECT_EQ(shown.stage, Stage::incoming) << c.peer;
    EXPECT_EQ(shown.peer, c.peer);
    EXPECT_EQ(shown.callId, "in-1");
    EXPECT_TRUE(shown.incoming);
    // Ends the invitation so that the next case can be shown, as an invitation during a call is
    // ignored. The peer remains in the ended snapshot.
    service->decline();
    EXPECT_EQ(service->snapshot().stage, Stage::ended);
    EXPECT_EQ(service->snapshot().peer, c.peer);
  }
  EXPECT_EQ(client->journal.filter("reject"), (QStringList{"reject in-1", "reject in-1", "reject in-1"}));
  // An invite without its record is ignored.
  published.clear();
  client->sendInviteWithoutRecord();
  EXPECT_TRUE(published.isEmpty());
}

TEST_F(VoiceServiceTest, AnsweringAcceptsTheInvitationAsTheMember) {
  registerReady();
  client->sendInvite("in-1", "+16315550123", "Ada");
  orvo::test::waitFor(service->answer());
  ASSERT_EQ(client->accepts.size(), 1);
  EXPECT_EQ(client->accepts[0].callerName, "ORVO");
  EXPECT_EQ(client->accepts[0].callerNumber, kNumber);
  EXPECT_TRUE(client->accepts[0].trickleIce);
  // The client state is a freshly generated random UUID, so the test can check its version but not
  // its value.
  EXPECT_EQ(QUuid::fromString(client->accepts[0].clientState).version(), QUuid::Random);
  EXPECT_EQ(prepares, 1);
  // Accepting gives connecting only. The call becomes active when the provider reports it, and the
  // incoming flag survives that change.
  EXPECT_EQ(service->snapshot().stage, Stage::connecting);
  EXPECT_TRUE(service->snapshot().incoming);
  client->lastCall->report(OrvoProviderCallState::active);
  EXPECT_EQ(service->snapshot().stage, Stage::active);
  EXPECT_TRUE(service->snapshot().incoming);  // still an incoming call

  // A second invitation during the call is neither shown nor rejected.
  const OrvoCallSnapshot during = service->snapshot();
  client->sendInvite("in-2", "+16315550124");
  // Compares whole snapshots, so a change to the peer or call id by the second caller would be
  // noticed as well as a change of stage.
  EXPECT_EQ(service->snapshot(), during);
  EXPECT_FALSE(client->journal.contains("reject in-2"));
}

TEST_F(VoiceServiceTest, PlacingACallInvitesAfterTheAudioIsFree) {
  registerReady();
  orvo::test::waitFor(service->placeCall(kDialled));
  ASSERT_EQ(client->invites.size(), 1);
  EXPECT_EQ(client->invites[0].callerName, "ORVO");
  EXPECT_EQ(client->invites[0].callerNumber, kNumber);
  EXPECT_EQ(client->invites[0].destination, kDialled);
  EXPECT_EQ(QUuid::fromString(client->invites[0].clientState).version(), QUuid::Random);
  EXPECT_EQ(service->snapshot().callId, "call-1");
  EXPECT_EQ(service->snapshot().peer, kDialled);
  EXPECT_FALSE(service->snapshot().incoming);
  client->lastCall->report(OrvoProviderCallState::ringing);
  // The provider's answer message for this call id is enough to move it from ringing to active; no
  // active state is reported here.
  client->sendAnswer("call-1");
  EXPECT_EQ(service->snapshot().stage, Stage::active);
  // Refused with an exception, and the running call is untouched: the hang-up that follows still
  // goes to call-1.
  EXPECT_EQ(failure(service->placeCall(kDialled)), "Finish the current call first.");
  service->hangUp();
  EXPECT_EQ(service->snapshot().stage, Stage::ended);
  EXPECT_TRUE(client->journal.contains("hang up call-1"));
  // The attempt, then the same stage with the provider's call id.
  EXPECT_EQ(stages(), (QList<Stage>{Stage::registering, Stage::ready, Stage::connecting, Stage::connecting,
                                    Stage::ringing, Stage::active, Stage::ended}));
}

// A bye counts only when its id matches the current call; a foreign, missing or empty id changes
// nothing and logs nothing. For the current call, 486 before it connects is a failure with a
// sentence, whereas the same code on an active call is an ordinary end. Code 302 also ends it
// without a sentence. Missing or out-of-range codes are logged as 0, as with 700 and 128.
TEST_F(VoiceServiceTest, ByeMessages) {
  struct Case {
    const char* name;
    bool incoming;  // an answered incoming call, else an outgoing one
    // Applied to outgoing calls. Incoming cases go through answerCall(), which reports active
    // itself.
    OrvoProviderCallState state;
    std::optional<QString> byeId;
    std::optional<qint64> sip;
    std::optional<qint64> cause;
    Stage stage;
    std::optional<QString> message;
    QString logged;  // the bye's log line; empty: none
  };
  const QString couldNotConnect = QStringLiteral("The calling service could not connect this call. Please try again.");
  const std::vector<Case> cases = {
      {"busy while ringing", false, OrvoProviderCallState::ringing, "call-1", 486, 17, Stage::failed, couldNotConnect,
       "call ended: sip=486 cause=17"},
      {"busy on an answered call", true, OrvoProviderCallState::active, "in-1", 486, 17, Stage::ended, std::nullopt,
       "call ended: sip=486 cause=17"},
      {"moved while ringing", false, OrvoProviderCallState::ringing, "call-1", 302, 0, Stage::ended, std::nullopt,
       "call ended: sip=302 cause=0"},
      {"codes out of range", false, OrvoProviderCallState::connecting, "call-1", 700, 128, Stage::ended, std::nullopt,
       "call ended: sip=0 cause=0"},
      {"no codes", false, OrvoProviderCallState::ringing, "call-1", std::nullopt, std::nullopt, Stage::ended,
       std::nullopt, "call ended: sip=0 cause=0"},
      {"another call", false, OrvoProviderCallState::ringing, "call-9", 486, 17, Stage::ringing, std::nullopt, ""},
      {"no call id", false, OrvoProviderCallState::ringing, std::nullopt, 486, 17, Stage::ringing, std::nullopt, ""},
      {"an empty call id", false, OrvoProviderCallState::ringing, "", 486, 17, Stage::ringing, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Several cases leave their call ringing, so each one needs a service without a call.
    makeService();
    if (c.incoming) {
      answerCall();
    } else {
      placeCall(c.state);
    }
    // Drops the registration lines, and any from earlier cases, so that the filter below sees this
    // bye alone.
    logLines.clear();
    client->sendBye(c.byeId, c.sip, c.cause);
    EXPECT_EQ(service->snapshot().stage, c.stage) << c.name;
    EXPECT_EQ(service->snapshot().message, c.message) << c.name;
    EXPECT_EQ(logLines.filter("call ended"), c.logged.isEmpty() ? QStringList() : QStringList{c.logged}) << c.name;
  }
}

// Audio preparation suspends placeCall(), and the member may hang up meanwhile. On resuming, the
// service has to notice that the attempt is over: it returns without an error and without
// inviting, since an invite now would ring someone for a call already ended.
TEST_F(VoiceServiceTest, HangingUpWhileTheAudioIsPreparedSendsNoInvite) {
  registerReady();
  prepareGate = OrvoCompletion<void>();
  auto placing = service->placeCall(kDialled);
  // Waits until placeCall() is suspended inside the audio step; hanging up earlier would test a
  // different moment.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return prepares == 1; }));
  EXPECT_EQ(service->snapshot().stage, Stage::connecting);
  service->hangUp();
  EXPECT_EQ(service->snapshot().stage, Stage::ended);
  prepareGate->complete();
  EXPECT_EQ(failure(std::move(placing)), "succeeded");
  EXPECT_TRUE(client->invites.isEmpty());
}

TEST_F(VoiceServiceTest, AudioThatIsNotFreedInFiveSecondsStopsTheCall) {
  registerReady();
  prepareGate = OrvoCompletion<void>();  // never completes
  QString sentence;
  bool done = false;
  const auto watcher = [&]() -> QCoro::Task<void> {
    try {
      co_await service->placeCall(kDialled);
    } catch (const OrvoError& error) {
      sentence = error.message();
    }
    done = true;
  };
  auto watching = watcher();
  // The clock must not move before the audio step has begun, or the time would pass before the
  // limit is being counted. From there 4999 ms is still waiting, and the 5000th stops the call.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return prepares == 1; }));
  clock.advanceMillis(4999);
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  clock.advanceMillis(1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return done; }));
  const QString privateAudio = QStringLiteral("Private call audio could not be confirmed. The call was not started.");
  EXPECT_EQ(sentence, privateAudio);
  EXPECT_EQ(service->snapshot().stage, Stage::failed);
  // The sentence is both thrown to the caller and kept in the snapshot, so a screen that only
  // watches states shows it too.
  EXPECT_EQ(service->snapshot().message, privateAudio);
  EXPECT_TRUE(client->invites.isEmpty());
}

// An exception from the provider's client becomes a fixed sentence, thrown and published alike.
// The second half reuses the service to show that a failed call does not block the next
// invitation.
TEST_F(VoiceServiceTest, ProviderRefusals) {
  registerReady();
  client->throwOnInvite = true;
  EXPECT_EQ(failure(service->placeCall(kDialled)), "The call could not start. Please try again.");
  EXPECT_EQ(service->snapshot().stage, Stage::failed);
  EXPECT_EQ(service->snapshot().message, "The call could not start. Please try again.");

  client->throwOnAccept = true;
  client->sendInvite("in-1", "+16315550123");
  EXPECT_EQ(failure(service->answer()), "The call could not be answered. Please try again.");
  EXPECT_EQ(service->snapshot().stage, Stage::failed);
  EXPECT_EQ(service->snapshot().message, "The call could not be answered. Please try again.");
}

TEST_F(VoiceServiceTest, KeypadTones) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    QString key;
    QString outcome;  // "tone k" when sent, else the sentence
  };
  const QString unheld = QStringLiteral("Keypad tones require a connected, unheld call.");
  // The order of the checks shows in this table. "a letter" sets up no call yet gets the key
  // sentence, so the key is judged first; then come the stage, the connection and the call id. The
  // Arabic-Indic five is a Unicode digit but not a telephone key.
  const std::vector<Case> cases = {
      {"active", [&] { placeCall(OrvoProviderCallState::active); }, "5", "tone 5"},
      {"star", [&] { placeCall(OrvoProviderCallState::active); }, "*", "tone *"},
      {"hash", [&] { placeCall(OrvoProviderCallState::active); }, "#", "tone #"},
      {"two keys", [&] { placeCall(OrvoProviderCallState::active); }, "55", "Choose one telephone keypad key."},
      {"a letter", [&] {}, "a", "Choose one telephone keypad key."},
      {"an Arabic-Indic five", [&] { placeCall(OrvoProviderCallState::active); }, QString::fromUtf8("٥"),
       "Choose one telephone keypad key."},
      {"held", [&] { placeCall(OrvoProviderCallState::held); }, "5", unheld},
      {"ringing", [&] { placeCall(OrvoProviderCallState::ringing); }, "5", unheld},
      {"no call", [&] { registerReady(); }, "5", unheld},
      {"connection down",
       [&] {
         placeCall(OrvoProviderCallState::active);
         client->connected = false;
       },
       "5", "The call connection is reconnecting. Try the keypad again when connected."},
      {"call without an id",
       [&] {
         // Set on the client before the call is placed, because the call takes its id from there.
         // This works since setup runs after makeService() has created that client.
         client->nextCallId = std::nullopt;
         placeCall(OrvoProviderCallState::active);
       },
       "5", "The current call is not ready for keypad tones."},
  };
  for (const Case& c : cases) {
    makeService();
    c.setup();
    const QString outcome = failure([&] { service->sendDtmf(c.key); });
    // Each case has its own client, so the first tone in the journal is the one just sent. If none
    // was sent despite success, value(0) gives an empty string and the comparison fails.
    EXPECT_EQ(outcome == "succeeded" ? client->journal.filter("tone").value(0) : outcome, c.outcome) << c.name;
  }
}

TEST_F(VoiceServiceTest, MuteAndSpeaker) {
  placeCall(OrvoProviderCallState::connecting);
  // Ignored without an error while the call is connecting, and the provider's call is not asked to
  // mute.
  service->toggleMute();  // not connected yet
  EXPECT_FALSE(client->journal.contains("mute flip"));
  client->lastCall->report(OrvoProviderCallState::active);
  published.clear();
  client->lastCall->report(OrvoProviderCallState::active);  // the same snapshot is published once
  EXPECT_TRUE(published.isEmpty());

  service->toggleMute();
  EXPECT_TRUE(service->snapshot().muted);
  client->lastCall->throwOnMute = true;
  service->toggleMute();
  // The flag follows what the provider confirmed: when the change throws, the snapshot keeps the
  // old value and gains a sentence. Nothing is thrown to the caller, in contrast to sendDtmf().
  EXPECT_TRUE(service->snapshot().muted);
  EXPECT_EQ(service->snapshot().message, "The microphone mute state could not be changed. Please try again.");
  client->lastCall->throwOnMute = false;
  service->toggleMute();
  EXPECT_FALSE(service->snapshot().muted);
  EXPECT_EQ(service->snapshot().message, std::nullopt);  // a copy without a sentence clears the last one

  orvo::test::waitFor(service->toggleSpeaker());
  EXPECT_TRUE(service->snapshot().speaker);
  EXPECT_TRUE(client->journal.contains("speaker on"));
  client->lastCall->throwOnSpeaker = true;
  // The task completes normally although the provider threw; the failure shows only in the
  // snapshot's message, with the speaker still marked on.
  orvo::test::waitFor(service->toggleSpeaker());
  EXPECT_TRUE(service->snapshot().speaker);
  EXPECT_EQ(service->snapshot().message, "Call audio route could not be confirmed. Please try again.");

  // Held calls keep mute; ending resets both.
  client->lastCall->report(OrvoProviderCallState::held);
  service->toggleMute();
  EXPECT_TRUE(service->snapshot().muted);
  service->hangUp();
  // Both flags were on before the hang-up, so this proves a reset. Without it the next call would
  // start with the previous call's mute and speaker shown.
  EXPECT_FALSE(service->snapshot().muted);
  EXPECT_FALSE(service->snapshot().speaker);
}

TEST_F(VoiceServiceTest, ConnectionDroppedOrLost) {
  placeCall(OrvoProviderCallState::active);
  // A dropped state counts as a failure with its own sentence, while the ordinary end of an active
  // call by a bye carries none.
  client->lastCall->report(OrvoProviderCallState::dropped);
  EXPECT_EQ(service->snapshot().stage, Stage::failed);
  EXPECT_EQ(service->snapshot().message, "The call ended because the connection was lost.");
}

TEST_F(VoiceServiceTest, AnInterruptionMidCallFailsItAndClosesTheMedia) {
  placeCall(OrvoProviderCallState::active);
  published.clear();
  client->socketError();
  // The call is marked done first, so its observer ends it before the interruption is published.
  EXPECT_EQ(stages(), (QList<Stage>{Stage::ended, Stage::failed}));
  const OrvoCallSnapshot last = service->snapshot();
  EXPECT_EQ(last.message, "The call connection was interrupted.");
  // The failed snapshot no longer names the call or the peer, unlike one left by hanging up or
  // declining.
  EXPECT_EQ(last.callId, "");
  EXPECT_EQ(last.peer, "");
  EXPECT_FALSE(service->isReady());
  // The call is shut down locally: microphone track, connection, audio, then its done state. No
  // hang-up is sent to the provider, as checked at the end.
  for (const char* step : {"mute track call-1", "close call-1", "stop audio call-1", "done call-1"}) {
    EXPECT_TRUE(client->journal.contains(step)) << step;
  }
  EXPECT_TRUE(logLines.contains("socket connection interrupted"));
  EXPECT_FALSE(client->journal.contains("hang up call-1"));
}

// The interruption ends the waiting registration at once, without the eighteen-second limit, and
// puts the stage back to notReady so that it does not stay at registering.
TEST_F(VoiceServiceTest, AnInterruptionWhileRegisteringFailsTheRegistration) {
  auto registering = service->registerClient();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return client->connects.size() == 1; }));
  client->socketError();
  EXPECT_EQ(failure(std::move(registering)), "The call connection was interrupted.");
  EXPECT_EQ(service->snapshot().stage, Stage::notReady);
  EXPECT_EQ(service->snapshot().message, "The call connection was interrupted.");
}

TEST_F(VoiceServiceTest, NothingHappensAfterDispose) {
  registerReady();
  client->sendInvite("in-1", "+16315550123");
  service->dispose();
  // Cleared after dispose(), so the list covers what later calls and late provider messages
  // publish, not the disposal itself.
  published.clear();
  // Answering completes quietly and accepts nothing, even though an invitation was pending.
  // sendDtmf() below is different: with no connected call it still throws.
  EXPECT_EQ(failure(service->answer()), "succeeded");
  client->sendReady();
  client->sendInvite("in-2", "+16315550124");
  client->socketError();
  service->decline();
  EXPECT_TRUE(published.isEmpty());
  EXPECT_TRUE(client->accepts.isEmpty());
  EXPECT_TRUE(client->journal.contains("disconnect"));
  EXPECT_FALSE(client->journal.contains("reject in-1"));
  EXPECT_EQ(failure([&] { service->sendDtmf("5"); }), "Keypad tones require a connected, unheld call.");

  // A second service is needed because a disposed one stays disposed. This half covers placing a
  // call from a service that was ready a moment before.
  makeService();
  registerReady();
  service->dispose();
  published.clear();
  EXPECT_EQ(failure(service->placeCall(kDialled)), "succeeded");
  EXPECT_TRUE(published.isEmpty());
  EXPECT_TRUE(client->invites.isEmpty());
}

// Disposal stops this side's audio but sends no hang-up, so the provider's call is not ended by
// the service going away.
TEST_F(VoiceServiceTest, DisposeDuringACallLeavesTheProviderCallAlone) {
  placeCall(OrvoProviderCallState::active);
  service->dispose();
  EXPECT_FALSE(client->journal.contains("hang up call-1"));
  EXPECT_TRUE(client->journal.contains("stop audio call-1"));
}

TEST_F(VoiceServiceTest, TheShippedClientEndsEveryRegistrationInterrupted) {
  // The services as the home gets them from the registry: no telephony provider's client ships.
  OrvoShellRegistry registry;
  // Fills in the factories that the home calls. They are asserted before use, because calling an
  // empty one would throw or crash instead of giving a readable failure.
  orvoRegisterPhone(registry);
  ASSERT_TRUE(registry.home.makePhoneService && registry.home.makeVoiceService);
  OrvoVoiceServiceInputs inputs;
  inputs.phone = registry.home.makePhoneService(OrvoPhoneServiceInputs{auth.get()});
  ASSERT_NE(OrvoPhoneService::from(inputs.phone), nullptr);
  std::unique_ptr<OrvoVoiceServicePort> port = registry.home.makeVoiceService(std::move(inputs));
  // The registry hands out the port interface; from() gives back the concrete service, which the
  // assertions below need for audioRouter().
  OrvoVoiceService* shipped = OrvoVoiceService::from(port.get());
  ASSERT_NE(shipped, nullptr);
  EXPECT_EQ(failure(shipped->registerClient()), "The call connection was interrupted.");
  EXPECT_EQ(shipped->snapshot().stage, Stage::notReady);
  EXPECT_EQ(shipped->snapshot().message, "The call connection was interrupted.");
  // Without a ready connection, placing a call first tries to register again and meets the same
  // interruption. That is why two token requests are counted, one for each attempt; the fixture's
  // own service has made none.
  EXPECT_EQ(failure(shipped->placeCall(kDialled)), "The call connection was interrupted.");
  EXPECT_EQ(tokenRequests(), 2);
  EXPECT_FALSE(shipped->audioRouter().speakerRouted());  // held idle
  port->dispose();
}

}  // namespace
