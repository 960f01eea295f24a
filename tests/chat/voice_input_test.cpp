// The voice input controller over a scripted recognizer: the phases and sentences it publishes,
// and the generation checks that keep late callbacks and superseded steps from changing anything.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QStringList>

#include "app/chat/orvo_speech_recognizer.h"
#include "app/chat/orvo_trinity_voice_input.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "tests/chat/chat_test_support.h"

using orvo::test::failureOf;
using orvo::test::launch;
using orvo::test::waitUntil;
using Phase = OrvoTrinityVoicePhase;

namespace {

// A recognizer the test scripts: each operation may wait for a gate the test completes, or fail.
class ScriptedRecognizer : public OrvoSpeechRecognizer {
 public:
  // While this is set, initialize() suspends on it and returns the value the test completes it
  // with, so available is not read.
  std::optional<OrvoCompletion<bool>> initGate;
  bool available = true;
  bool initThrows = false;
  // When false, listen() returns normally but isListening() stays false: a microphone that did not
  // open although no call failed.
  bool startsListening = true;
  std::optional<OrvoCompletion<void>> stopGate;
  bool stopThrows = false;
  std::optional<OrvoCompletion<void>> cancelGate;
  bool cancelThrows = false;
  // Each counter rises on entry, before any gate or failure, so waiting for a count of 1 proves
  // that the call has begun, even while it is held at its gate.
  int initializes = 0, listens = 0, stops = 0, cancels = 0;
  // Neither stop() nor cancel() clears these callbacks, which lets a test fire them after the
  // capture they belong to has ended.
  TextCallback onError, onStatus;
  ResultCallback onResult;

  QCoro::Task<bool> initialize(TextCallback error, TextCallback status) override {
    ++initializes;
    onError = std::move(error);
    onStatus = std::move(status);
    if (initThrows) throw OrvoStateError(QStringLiteral("No audio device."));
    if (initGate) co_return co_await initGate->wait();
    co_return std::as_const(available);
  }
  QCoro::Task<void> listen(ResultCallback result) override {
    ++listens;
    onResult = std::move(result);
    listening_ = startsListening;
    co_return;
  }
  bool isListening() const override { return listening_; }
  // The gate comes before the failure, and a throw skips the last line, so after a failed stop
  // isListening() still answers true. cancel() keeps the same order.
  QCoro::Task<void> stop() override {
    ++stops;
    if (stopGate) co_await stopGate->wait();
    if (stopThrows) throw OrvoStateError(QStringLiteral("Stuck."));
    listening_ = false;
  }
  QCoro::Task<void> cancel() override {
    ++cancels;
    if (cancelGate) co_await cancelGate->wait();
    if (cancelThrows) throw OrvoStateError(QStringLiteral("Stuck."));
    listening_ = false;
  }

 private:
  bool listening_ = false;
};

// The phase's numeric value indexes the table, so the names must stand in the enum's order and a
// new phase needs its entry here. A state without a message gives the bare name, such as "idle".
QString describeState(const OrvoTrinityVoiceState& state) {
  static const char* const names[] = {"idle", "starting", "listening", "stopping", "unavailable", "error"};
  QString text = QString::fromLatin1(names[static_cast<int>(state.phase)]);
  if (state.message) text += QStringLiteral(": ") + *state.message;
  return text;
}

class VoiceInputTest : public ::testing::Test {
 protected:
  // Declared before voice because voice's initializer reads it; members are initialized in the
  // order of their declaration.
  std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
  std::unique_ptr<OrvoTrinityVoiceInput> voice = watch(std::make_unique<OrvoTrinityVoiceInput>(recognizer));
  QStringList published;
  QStringList heard;

  // Records each change as text at the moment of the signal, so a phase that lasts only briefly
  // still leaves an entry. The controller is also the context object of both connections, which
  // therefore end with it.
  std::unique_ptr<OrvoTrinityVoiceInput> watch(std::unique_ptr<OrvoTrinityVoiceInput> input) {
    QObject::connect(input.get(), &OrvoTrinityVoiceInput::changed, input.get(),
                     [this, raw = input.get()]() { published.append(describeState(raw->state())); });
    QObject::connect(input.get(), &OrvoTrinityVoiceInput::recognized, input.get(),
                     [this](const OrvoSpeechResult& result) { heard.append(result.words); });
    return input;
  }

  void run(QCoro::Task<void> task) { orvo::test::waitFor(std::move(task)); }
  // Lets queued resumptions run.
  static void settle() {
    // Several rounds, because a resumed coroutine may post further events that a single pass could
    // leave in the queue.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Starts listening and forgets what was published on the way.
  void listen() {
    // A failed ASSERT leaves only this helper: the calling test would go on, with published not
    // cleared.
    run(voice->toggle());
    ASSERT_EQ(voice->state().phase, Phase::listening);
    published.clear();
  }
};

// Tests that hold initialize() at its gate already find this sentence published, so a start is
// announced without waiting for the recognizer.
const QString kStarting = QStringLiteral("starting: Starting microphone… tap the microphone to cancel.");

TEST_F(VoiceInputTest, WithoutARecognizerEveryTapEndsUnavailable) {
  // The fixture's own controller stays untouched here; the entries in published all come from this
  // second one, built without a recognizer.
  auto plain = watch(std::make_unique<OrvoTrinityVoiceInput>());
  const QString unavailable = QStringLiteral("unavailable: Voice input is not available on this device.");
  run(plain->toggle());
  EXPECT_EQ(published, (QStringList{kStarting, unavailable}));
  run(plain->toggle());
  EXPECT_EQ(published, (QStringList{kStarting, unavailable, kStarting, unavailable}));
  // A stop while unavailable does nothing.
  run(plain->stop());
  EXPECT_EQ(published.size(), 4);
}

TEST_F(VoiceInputTest, ATapWhileStartingCancelsAndTheStartPublishesNothingMore) {
  recognizer->initGate.emplace();
  auto first = launch(voice->toggle());
  // The second tap must find the first one suspended inside initialize(); without this wait it
  // might come before the recognizer was asked at all.
  ASSERT_TRUE(waitUntil([&] { return recognizer->initializes == 1; }));
  EXPECT_EQ(published, QStringList{kStarting});
  run(voice->toggle());
  EXPECT_EQ(published, (QStringList{kStarting, QStringLiteral("idle")}));
  EXPECT_EQ(recognizer->cancels, 1);
  // The initialization succeeds after its start was cancelled. The resumed start has to notice
  // that it is superseded and end without calling listen().
  recognizer->initGate->complete(true);
  ASSERT_TRUE(waitUntil([&] { return first->done; }));
  settle();
  EXPECT_EQ(published, (QStringList{kStarting, QStringLiteral("idle")}));
  EXPECT_EQ(recognizer->listens, 0);
  // Callbacks of the cancelled start change nothing.
  recognizer->onError(QStringLiteral("late"));
  recognizer->onStatus(QStringLiteral("done"));
  EXPECT_EQ(voice->state().phase, Phase::idle);
  // The next tap starts over.
  recognizer->initGate.reset();
  run(voice->toggle());
  EXPECT_EQ(voice->state().phase, Phase::listening);
}

TEST_F(VoiceInputTest, ListeningStoppingAndTheResultsThatCount) {
  listen();
  // While listening, a result that is not final is heard too; it becomes the first entry in heard.
  recognizer->onResult({QStringLiteral("hello"), false});
  for (const char* status : {"listening", "unknown", ""}) recognizer->onStatus(QString::fromLatin1(status));
  EXPECT_TRUE(published.isEmpty());
  run(voice->toggle());
  EXPECT_EQ(published, (QStringList{QStringLiteral("stopping"), QStringLiteral("idle")}));
  EXPECT_EQ(recognizer->stops, 1);
  // While finishing only a final result counts.
  recognizer->onResult({QStringLiteral("partial"), false});
  // The phase is idle again by now, yet the final sentence of the finished capture is still taken,
  // while the partial one before it is dropped.
  recognizer->onResult({QStringLiteral("hello there"), true});
  EXPECT_EQ(heard, (QStringList{QStringLiteral("hello"), QStringLiteral("hello there")}));

  // Two stops at once share one stop transition.
  listen();
  recognizer->stopGate.emplace();
  auto a = launch(voice->stop());
  // The first stop is still held at its gate when this one arrives, so it has to join the running
  // transition instead of asking the recognizer again.
  auto b = launch(voice->stop());
  settle();
  recognizer->stopGate->complete();
  ASSERT_TRUE(waitUntil([&] { return a->done && b->done; }));
  // One stop from the tap earlier in this test and one for the pair; separate transitions would
  // make it 3.
  EXPECT_EQ(recognizer->stops, 2);
  EXPECT_EQ(published, (QStringList{QStringLiteral("stopping"), QStringLiteral("idle")}));
}

TEST_F(VoiceInputTest, TheRecognizersStatusesEndTheCapture) {
  for (const char* status : {"done", "doneNoResult", "notListening"}) {
    recognizer->stopGate.reset();
    listen();
    recognizer->onStatus(QString::fromLatin1(status));
    // The capture goes straight to idle without "stopping", since the recognizer ended it by
    // itself.
    EXPECT_EQ(published, QStringList{QStringLiteral("idle")}) << status;
    recognizer->onResult({QStringLiteral("not final"), false});
  }
  EXPECT_TRUE(heard.isEmpty());
}

TEST_F(VoiceInputTest, FailuresEndInTheirSentences) {
  listen();
  // The recognizer's text is trimmed before it joins the sentence. The blank text further down has
  // nothing left after trimming and gets the general sentence instead.
  recognizer->onError(QStringLiteral("  network lost \n"));
  EXPECT_EQ(published, QStringList{QStringLiteral("error: Voice input failed: network lost")});
  EXPECT_EQ(recognizer->cancels, 1);
  // Starting again from the error phase must work, so no failure may leave the controller stuck;
  // the later steps of this test rely on that too.
  listen();
  recognizer->onError(QStringLiteral(" "));
  EXPECT_EQ(published, QStringList{QStringLiteral("error: Voice input failed. Tap to try again.")});

  published.clear();
  recognizer->startsListening = false;
  run(voice->toggle());
  EXPECT_EQ(published, (QStringList{kStarting, QStringLiteral("error: The microphone did not start. Tap to try again.")}));

  published.clear();
  recognizer->initThrows = true;
  run(voice->toggle());
  EXPECT_EQ(published, (QStringList{kStarting, QStringLiteral("error: The microphone could not start. Tap to try again.")}));
  recognizer->initThrows = false;
  recognizer->startsListening = true;

  listen();
  recognizer->stopThrows = true;
  run(voice->toggle());
  EXPECT_EQ(published, (QStringList{QStringLiteral("stopping"), QStringLiteral("error: Voice input could not stop cleanly.")}));
  recognizer->stopThrows = false;

  // Only the cancel transition passes its failure on.
  listen();
  recognizer->cancelThrows = true;
  EXPECT_EQ(failureOf(voice->cancel()), QStringLiteral("OrvoStateError: Stuck."));
  EXPECT_EQ(published, QStringList{QStringLiteral("error: Microphone cancellation could not be confirmed.")});
}

TEST_F(VoiceInputTest, AStartWaitsForTheShutdownBeforeIt) {
  listen();
  recognizer->cancelGate.emplace();
  recognizer->onError(QStringLiteral("lost"));
  // Taken after listen(), which has already initialized once, so the checks below count only what
  // the new tap causes.
  const int initializesBefore = recognizer->initializes;
  auto tap = launch(voice->toggle());
  // Gives the tap every chance to run ahead; without it the unchanged count would prove nothing.
  settle();
  EXPECT_EQ(recognizer->initializes, initializesBefore);  // the pending cancel comes first
  recognizer->cancelGate->complete();
  ASSERT_TRUE(waitUntil([&] { return tap->done; }));
  EXPECT_EQ(recognizer->initializes, initializesBefore + 1);
  EXPECT_EQ(voice->state().phase, Phase::listening);
}

TEST_F(VoiceInputTest, AfterDisposeNothingChanges) {
  recognizer->initGate.emplace();
  auto starting = launch(voice->toggle());
  ASSERT_TRUE(waitUntil([&] { return recognizer->initializes == 1; }));
  voice->dispose();
  // Checked with no event processing in between: dispose() itself has to ask for the cancel before
  // it returns.
  EXPECT_EQ(recognizer->cancels, 1);  // a transition was running
  EXPECT_TRUE(voice->isDisposed());
  recognizer->initGate->complete(true);
  ASSERT_TRUE(waitUntil([&] { return starting->done; }));
  run(voice->cancel());
  run(voice->toggle());
  run(voice->stop());
  voice->dispose();
  recognizer->onError(QStringLiteral("late"));
  settle();
  EXPECT_EQ(published, QStringList{kStarting});
  // Disposal publishes no closing state, so the phase stays where the interrupted start had left
  // it.
  EXPECT_EQ(voice->state().phase, Phase::starting);
  EXPECT_EQ(recognizer->listens, 0);
  EXPECT_EQ(recognizer->cancels, 1);

  // Destroyed while a start waits: the start ends quietly.
  auto other = std::make_shared<ScriptedRecognizer>();
  other->initGate.emplace();
  auto doomed = std::make_unique<OrvoTrinityVoiceInput>(other);
  auto tap = launch(doomed->toggle());
  ASSERT_TRUE(waitUntil([&] { return other->initializes == 1; }));
  // The start's coroutine outlives the controller and resumes only when the gate completes, so
  // after that wait it must not touch the controller's members. The task still has to finish, or
  // its caller would wait forever.
  doomed.reset();
  other->initGate->complete(true);
  ASSERT_TRUE(waitUntil([&] { return tap->done; }));
  EXPECT_EQ(other->listens, 0);
}

}  // namespace
