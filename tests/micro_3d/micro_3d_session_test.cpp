// The Dovoz 3I session over a real account controller and the loopback Brain: a run and its
// read-back, the sentence of each kind of failure with what was there kept, cancel and account
// changes that drop late outcomes, and disposal.
#include <QtCore/QPointer>

#include "app/account/orvo_auth_controller.h"
#include "app/micro_3d/micro_3d_session.h"
#include "tests/micro_3d/micro_3d_test_kit.h"
#include "tests/support/orvo_fake_firebase_backend.h"

namespace micro_3d_session_test {
namespace {

using namespace micro_3d_kit;
using orvo::test::FakeFirebaseBackend;
using orvo::test::TestGate;
using orvo::test::TestResponse;

const QString kPassword = QStringLiteral("secret-pass1");
const QString kUnverified =
    QStringLiteral("Report received. Its save has not been verified. Retry verification without running it again.");
const QString kCouldNotVerify =
    QStringLiteral("The Brain returned data that could not be verified. Your current report is retained.");
const QString kCanceled = QStringLiteral(
    "Request canceled. A server request may already have completed; check the existing report before starting another "
    "run.");

// The base part is built before the members, so firebase can take BrainRig's clock. The session is
// declared after auth and therefore goes first, while the controller it was given still exists.
// client is a borrowed pointer into the session and dangles once that session is destroyed.
struct Session : BrainRig {
  FakeFirebaseBackend firebase{clock};
  std::unique_ptr<OrvoAuthController> auth;
  std::unique_ptr<Dovoz3iSession> session;
  Dovoz3iClient* client = nullptr;
  // Counts changed signals over all sessions of one test. open() does not reset it, so tests
  // compare it with a value saved beforehand.
  int notices = 0;

  // The order matters: open() reads the controller's uid, so ada has to be signed in before it is
  // called.
  void SetUp() override {
    firebase.addAccount(QStringLiteral("ada@") + QLatin1String(FakeFirebaseBackend::kDomain), kPassword);
    firebase.addAccount(QStringLiteral("bea@") + QLatin1String(FakeFirebaseBackend::kDomain), kPassword);
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = firebase.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    signIn("ada");
    open();
  }
  void signIn(const char* who) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(who), kPassword))); }

  // A session for the account signed in now, as the Science Center makes it (an empty uid when
  // signed out), or for `uid`.
  void open(std::optional<QString> uid = std::nullopt) {
    // The getter is copied into both the client and the session. The QPointer turns null when the
    // controller is destroyed, so a late call gets no uid instead of reading a dead object.
    const QPointer<OrvoAuthController> controller(auth.get());
    const auto current = [controller]() -> std::optional<QString> { return controller ? controller->uid() : std::nullopt; };
    // This client asks the controller who is signed in, so the rig's own uid is emptied and cannot
    // stand in for it.
    signedIn.reset();
    // Only a missing argument falls back to the controller. An empty QString passed on purpose is
    // an engaged optional and stays as it is, which is how a test opens a signed-out session while
    // ada is signed in.
    if (!uid) uid = auth->uid().value_or(QString());
    auto made = std::make_unique<Dovoz3iClient>(current, *uid, tokenGetter(), connection());
    // The address is taken before the move, after which made is null.
    client = made.get();
    session = std::make_unique<Dovoz3iSession>(auth.get(), std::move(made), current, *uid);
    // Connected after construction, so a signal sent by the constructor itself would not be
    // counted.
    QObject::connect(session.get(), &Dovoz3iSession::changed, [this] { ++notices; });
  }

  // True means that the run gave an experience, not that its save was verified: a run whose
  // read-back fails with 503 still returns true.
  bool run(double temperature = 37) { return orvo::test::waitFor(session->run(whiteBloodCell(temperature), true)); }
  // The substitute text lets a missing message fail a comparison legibly instead of dereferencing
  // an empty optional.
  QString message() const { return session->message().value_or(QStringLiteral("(none)")); }
};

TEST_F(Session, ARunReadsItsExperienceBack) {
  ASSERT_TRUE(run());
  ASSERT_TRUE(session->experience());
  EXPECT_TRUE(session->saveVerified());
  EXPECT_EQ(session->message(), std::nullopt);
  EXPECT_EQ(session->responseId(), QStringLiteral("resp-1"));
  EXPECT_FALSE(session->duplicate());
  // One run makes exactly two requests, in this order: the simulation, then the read-back that
  // sets saveVerified().
  EXPECT_EQ(brain.endpoints(), (QStringList{"simulate", "experience"}));
  EXPECT_FALSE(session->isBusy());
  EXPECT_GE(notices, 3);  // busy, the new experience, done

  // The same scenario again: the Brain reuses the experience.
  ASSERT_TRUE(run());
  EXPECT_TRUE(session->duplicate());
}

TEST_F(Session, WithoutTheContributionChoiceNothingIsSent) {
  EXPECT_FALSE(orvo::test::waitFor(session->run(whiteBloodCell(), false)));
  EXPECT_EQ(message(), QStringLiteral("Choose whether to contribute this run before contacting the Brain."));
  EXPECT_EQ(brain.requests().size(), 0);

  // While busy the refusal says nothing.
  auto gate = std::make_shared<TestGate>();
  brain.hold("status", gate, 1);
  const OrvoCompletion<bool> status = orvoShareTask(session->loadStatus());
  // The busy state is only tested once the request has reached the Brain, where the gate keeps its
  // reply back.
  ASSERT_TRUE(waitUntil([&] { return brain.count("status") == 1; }));
  // The same call set the contribution sentence above. Its absence here shows that being busy is
  // decided before the choice is looked at, and that starting loadStatus() cleared the earlier
  // sentence.
  EXPECT_FALSE(orvo::test::waitFor(session->run(whiteBloodCell(), false)));
  EXPECT_EQ(session->message(), std::nullopt);
  EXPECT_FALSE(orvo::test::waitFor(session->verifySave())) << "a second operation while one runs";
  gate->release();
  EXPECT_TRUE(orvo::test::waitFor(status.wait()));
  ASSERT_TRUE(session->status());
}

TEST_F(Session, AFailedReadBackKeepsTheExperienceUnverifiedUntilVerified) {
  // The 503 applies to one request only, so the verifySave() below gets the Brain's real answer.
  brain.answer("experience", TestResponse::json(503, "{}"), 1);
  ASSERT_TRUE(run());
  ASSERT_TRUE(session->experience());
  EXPECT_FALSE(session->saveVerified());
  EXPECT_EQ(message(), kUnverified);

  ASSERT_TRUE(orvo::test::waitFor(session->verifySave()));
  EXPECT_TRUE(session->saveVerified());
  EXPECT_EQ(session->message(), std::nullopt);
  EXPECT_EQ(brain.count("simulate"), 1) << "verification never runs the scenario again";

  // A read-back of another record is a mismatch, and the experience stays as it was.
  const QString id = session->experience()->id();
  // The record keeps its id and differs only in its hash, so comparing ids alone would not notice
  // the mismatch.
  brain.alter("experience", [](Json& r) { r["content_hash"] = "changed"; }, 1);
  EXPECT_FALSE(orvo::test::waitFor(session->verifySave()));
  EXPECT_EQ(message(), kCouldNotVerify);
  EXPECT_EQ(session->experience()->id(), id);
}

TEST_F(Session, EachKindOfFailureHasItsSentenceAndKeepsWhatWasThere) {
  // Puts an experience, an interview and a Brain answer in place, so that the loop can check that
  // none of them is lost.
  ASSERT_TRUE(run());
  ASSERT_TRUE(orvo::test::waitFor(session->interview(QStringLiteral("Why patrol?"))));
  ASSERT_TRUE(orvo::test::waitFor(session->query(QStringLiteral("What is known?"), whiteBloodCell())));
  const QString id = session->experience()->id();

  TestResponse dropped;
  dropped.dropWithoutAnswer = true;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString expected;
  };
  const Case cases[] = {
      {"a reply that fails validation", [&] { brain.alter("simulate", [](Json& r) { r["experience"]["report"] = " "; }, 1); },
       kCouldNotVerify},
      {"another scenario", [&] { brain.alter("simulate", [](Json& r) { r["experience"]["scenario"]["ph"] = 7.5; }, 1); },
       kCouldNotVerify},
      {"the service is busy", [&] { brain.answer("simulate", TestResponse::json(429, "{}"), 1); },
       QStringLiteral("The Dovoz 3I Brain is busy. Try again later.")},
      // The network layer sends a dropped request once more, so every answer is dropped.
      {"no connection", [&] { brain.answer("simulate", dropped); },
       QStringLiteral("The Dovoz 3I request failed. Check your connection and try again.")},
  };
  // The order of the cases matters. The first three replace a single reply and leave nothing
  // behind, but the dropped answer has no limit and stays in force for simulate, so it comes last
  // and nothing after the loop runs a scenario.
  for (const Case& c : cases) {
    c.arrange();
    // 38 differs from the 37 of the experience already held, so a reply wrongly accepted would
    // replace it and show up in the id below.
    EXPECT_FALSE(run(38)) << c.name;
    EXPECT_EQ(message(), c.expected) << c.name;
    ASSERT_TRUE(session->experience()) << c.name;
    EXPECT_EQ(session->experience()->id(), id) << c.name;
    EXPECT_EQ(session->interviews().size(), 1) << c.name;
    EXPECT_TRUE(session->brainAnswer()) << c.name;
    EXPECT_FALSE(session->isBusy()) << c.name;
  }

  // A question too short never leaves; the session says its data could not be verified.
  EXPECT_FALSE(orvo::test::waitFor(session->interview(QStringLiteral("?"))));
  EXPECT_EQ(message(), kCouldNotVerify);

  // The deadline passes: the time-out sentence.
  auto gate = std::make_shared<TestGate>();
  brain.hold("status", gate, 1);
  const OrvoCompletion<bool> slow = orvoShareTask(session->loadStatus());
  // The request has to be under way before the clock jumps, otherwise its deadline could be
  // counted from the later time and never pass.
  ASSERT_TRUE(waitUntil([&] { return brain.count("status") == 1; }));
  clock.advanceSeconds(180);
  EXPECT_FALSE(orvo::test::waitFor(slow.wait()));
  EXPECT_EQ(message(), QStringLiteral("The Dovoz 3I request timed out. Your current report is retained."));
  gate->release();
}

TEST_F(Session, ANewRunClearsInterviewsAndTheAnswerAndARatingDoesNot) {
  ASSERT_TRUE(run());
  // The question is sent with spaces around it to show that the session stores it trimmed.
  ASSERT_TRUE(orvo::test::waitFor(session->interview(QStringLiteral("  Why patrol?  "))));
  ASSERT_TRUE(orvo::test::waitFor(session->query(QStringLiteral("What is known?"), whiteBloodCell())));
  ASSERT_EQ(session->interviews().size(), 1);
  EXPECT_EQ(session->interviews()[0].question, QStringLiteral("Why patrol?"));

  ASSERT_TRUE(orvo::test::waitFor(session->rate(QStringLiteral("useful"))));
  EXPECT_EQ(session->experience()->userSignal(), QStringLiteral("useful"));
  EXPECT_TRUE(session->saveVerified());
  EXPECT_EQ(session->interviews().size(), 1);
  EXPECT_TRUE(session->brainAnswer());

  ASSERT_TRUE(run(38));
  EXPECT_TRUE(session->interviews().isEmpty());
  EXPECT_FALSE(session->brainAnswer());
  EXPECT_EQ(session->experience()->scenario().temperatureC(), 38);
}

TEST_F(Session, ACancelledRunChangesNothingLater) {
  ASSERT_TRUE(run());
  const QString first = session->experience()->id();
  auto gate = std::make_shared<TestGate>();
  brain.hold("simulate", gate, 1);
  const OrvoCompletion<bool> running = orvoShareTask(session->run(whiteBloodCell(38), true));
  // The first run was simulate number one, so a count of two means that the held run has arrived.
  ASSERT_TRUE(waitUntil([&] { return brain.count("simulate") == 2; }));
  session->cancel();
  EXPECT_EQ(message(), kCanceled);
  EXPECT_FALSE(session->isBusy());
  // Saved after cancel(), which may notify. From here on the released reply must not add a notice,
  // change the message or replace the experience.
  const int before = notices;
  gate->release();
  EXPECT_FALSE(orvo::test::waitFor(running.wait()));
  EXPECT_EQ(session->experience()->id(), first);
  EXPECT_EQ(message(), kCanceled);
  EXPECT_EQ(notices, before);

  // Cancelled while the new experience is read back: it stays, unverified.
  auto readBack = std::make_shared<TestGate>();
  brain.hold("experience", readBack, 1);
  const OrvoCompletion<bool> again = orvoShareTask(session->run(whiteBloodCell(39), true));
  // The first run made read-back number one and the cancelled run at 38 never got that far, so the
  // run at 39 makes number two.
  ASSERT_TRUE(waitUntil([&] { return brain.count("experience") == 2; }));
  session->cancel();
  readBack->release();
  EXPECT_FALSE(orvo::test::waitFor(again.wait()));
  EXPECT_EQ(session->experience()->scenario().temperatureC(), 39);
  EXPECT_FALSE(session->saveVerified());
  EXPECT_EQ(message(), kCanceled);
}

TEST_F(Session, AnotherAccountClosesTheSession) {
  ASSERT_TRUE(run());
  auto gate = std::make_shared<TestGate>();
  brain.hold("status", gate, 1);
  const OrvoCompletion<bool> running = orvoShareTask(session->loadStatus());
  ASSERT_TRUE(waitUntil([&] { return brain.count("status") == 1; }));
  signIn("bea");
  EXPECT_TRUE(session->isClosed());
  EXPECT_TRUE(client->isClosed());
  // Checked before the gate opens: the account change itself ends the operation, without waiting
  // for its reply.
  EXPECT_FALSE(session->isBusy());
  EXPECT_FALSE(session->experience());
  EXPECT_EQ(message(), QStringLiteral("Your account changed. Reopen Science Center to continue."));
  gate->release();
  EXPECT_FALSE(orvo::test::waitFor(running.wait()));
  EXPECT_FALSE(session->status()) << "the late reply was dropped";
  // The Brain's total is saved so that both calls below can be shown to be refused without a
  // request.
  const qsizetype sent = brain.requests().size();
  EXPECT_FALSE(run());
  EXPECT_FALSE(orvo::test::waitFor(session->loadStatus()));
  EXPECT_EQ(brain.requests().size(), sent);
}

TEST_F(Session, OpenedSignedOutItIsClosedAndKeepsItsClientUntilDisposed) {
  // ada is still signed in at the controller, so the empty uid alone closes the session. It is
  // closed from the start rather than by a change, which is why no notice is sent and the client
  // is left open.
  open(QString());
  EXPECT_TRUE(session->isClosed());
  EXPECT_FALSE(client->isClosed());
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(run());
  EXPECT_EQ(brain.requests().size(), 0);
  session->dispose();
  EXPECT_TRUE(client->isClosed());
}

TEST_F(Session, DisposalIsFinalAndSilent) {
  auto gate = std::make_shared<TestGate>();
  brain.hold("status", gate, 1);
  const OrvoCompletion<bool> running = orvoShareTask(session->loadStatus());
  ASSERT_TRUE(waitUntil([&] { return brain.count("status") == 1; }));
  const int before = notices;
  session->dispose();
  // A second disposal must do nothing.
  session->dispose();
  EXPECT_TRUE(client->isClosed());
  // Neither a cancel nor an account change may notify after disposal. Both happen while the
  // request is still held, when a live session would react to them.
  session->cancel();
  signIn("bea");
  gate->release();
  EXPECT_FALSE(orvo::test::waitFor(running.wait()));
  EXPECT_EQ(notices, before);
  // Destroyed while a request of its own is out: the request ends with it.
  open();
  // The old gate is already open, so a new one is assigned within the call. The Brain outlives the
  // sessions and its count goes on, so this status request is number two.
  brain.hold("status", gate = std::make_shared<TestGate>(), 1);
  const OrvoCompletion<bool> orphan = orvoShareTask(session->loadStatus());
  ASSERT_TRUE(waitUntil([&] { return brain.count("status") == 2; }));
  // The held task has to finish with false through the destruction alone, since the gate opens
  // only afterwards. client dangles from here on.
  session.reset();
  EXPECT_FALSE(orvo::test::waitFor(orphan.wait()));
  gate->release();
}

}  // namespace
}  // namespace micro_3d_session_test
