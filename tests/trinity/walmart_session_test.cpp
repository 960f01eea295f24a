// The Walmart workspace's draft, its store in a preference file of the test's own, the simulated
// parcels, and the workflow session against a loopback browser host: one connection, one action at
// a time, and replies dropped once the surface was hidden or the account changed.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QTemporaryDir>

#include "app/common/orvo_preferences.h"
#include "app/trinity/walmart_session.h"
#include "app/trinity/walmart_workspace.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/trinity/browser_test_kit.h"
#include "tests/trinity/walmart_test_kit.h"

using namespace orvo::test;

namespace {

// Returns the message of the OrvoError the call throws, or an empty string when it is accepted;
// tables therefore mark good rows with "". Other exceptions pass through.
template <typename F>
QString refusalOf(F&& call) {
  try {
    call();
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QString();
}

TEST(WalmartDraft, ReadsOnlyExactlyItsFourMembers) {
  const QString invalid = "Invalid Walmart workspace.";
  struct Row {
    const char* json;
    QString refusal;
  };
  // The members must be exactly these four: one more or one fewer is refused. The version must be
  // the integer 1, so 1.0 and "1" fail. Step 4 is the last valid one and 5 is refused, as are an
  // unknown tab, a control character in the query and a value that is not an object.
  const Row rows[] = {
      {R"({"version":1,"query":"oat milk","tab":"orders","demoStep":4})", ""},
      {R"({"version":1,"query":"","tab":"shop","demoStep":0,"extra":true})", invalid},
      {R"({"version":2,"query":"","tab":"shop","demoStep":0})", invalid},
      {R"({"version":1.0,"query":"","tab":"shop","demoStep":0})", invalid},
      {R"({"version":"1","query":"","tab":"shop","demoStep":0})", invalid},
      {R"({"version":1,"query":"","tab":"checkout","demoStep":0})", invalid},
      {R"({"version":1,"query":"","tab":"shop","demoStep":5})", invalid},
      {R"({"version":1,"query":"oat\tmilk","tab":"shop","demoStep":0})", invalid},
      {R"({"version":1,"query":"","tab":"shop"})", invalid},
      {R"([1,2,3])", invalid},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(refusalOf([&] { WalmartWorkspace::fromJson(OrvoJson::parse(row.json)); }), row.refusal) << row.json;
  }
  // The constructor keeps the same rules as the JSON reader, with the same sentence: 256 units of
  // query pass and 257 don't.
  EXPECT_EQ(refusalOf([] { WalmartWorkspace(QString(257, 'q')); }), invalid);
  EXPECT_EQ(refusalOf([] { WalmartWorkspace(QString(256, 'q')); }), "");
  // Compares the encoded text, so member order and the absence of spaces are fixed too.
  EXPECT_EQ(orvoJsonEncode(WalmartWorkspace("oat milk", WalmartTab::cart, 3).toJson()),
            R"({"version":1,"query":"oat milk","tab":"cart","demoStep":3})");
}

TEST(WalmartDraft, OneKeyPerBoundedAccountScope) {
  // The key carries a hash of the scope and not the scope itself, so its length stays the same for
  // every account.
  const QString hex = QString::fromLatin1(QCryptographicHash::hash("uid-1", QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(WalmartStore("uid-1").storageKey(), "orvo.walmart.v1." + hex);
  EXPECT_EQ(WalmartStore("uid-1").storageKey(), WalmartStore("uid-1").storageKey());
  EXPECT_NE(WalmartStore("uid-1").storageKey(), WalmartStore("signed-out-local").storageKey());
  // An empty scope, one of 129 units and one with a line feed are refused; 128 units, checked
  // after the loop, is the longest accepted. The failure note shortens the scope to ten units.
  for (const QString& scope : {QString(), QString(129, 'u'), QStringLiteral("uid\n1")}) {
    EXPECT_EQ(refusalOf([&] { WalmartStore store(scope); }), "A bounded account scope is required.")
        << scope.left(10).toStdString();
  }
  EXPECT_EQ(refusalOf([] { WalmartStore store(QString(128, 'u')); }), "");
}

// The preferences use a path inside dir, so dir must be declared first: it is then built before
// them and removed after them.
class WalmartStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  OrvoPreferences preferences{dir.filePath("preferences.json")};
  void SetUp() override { preferences.load(); }
  // "(none)" keeps a missing value apart from a stored empty string.
  QString storedText(const WalmartStore& store) const { return preferences.getString(store.storageKey()).value_or("(none)"); }
};

TEST_F(WalmartStoreTest, AnUnreadableDraftLocksSavingUntilAReset) {
  const QString good = R"({"version":1,"query":"oat milk","tab":"cart","demoStep":2})";
  // Adds trailing spaces, which JSON allows, so only the size changes and not the draft. The text
  // is plain ASCII, so its length equals its bytes: 16,384 is still read, and one more makes the
  // same draft unreadable.
  const auto padded = [&](int bytes) { return good + QString(bytes - good.size(), ' '); };
  struct Row {
    QString stored;
    bool readable;
  };
  const Row rows[] = {
      {good, true},
      {padded(16384), true},
      {padded(16385), false},
      {R"({"version":1,"query":"","tab":"shop","demoStep":0,"more":1})", false},
      {R"({"version":2,"query":"","tab":"shop","demoStep":0})", false},
      {"not json", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored.left(40).toStdString());
    // Each row gets a new store, free of the previous row's lock, but the account and so the key
    // are the same; the row's value overwrites what the last one left.
    WalmartStore store("uid-1", &preferences);
    ASSERT_TRUE(orvo::test::waitFor(preferences.setString(store.storageKey(), row.stored)));
    if (row.readable) {
      EXPECT_EQ(orvo::test::waitFor(store.load()), WalmartWorkspace("oat milk", WalmartTab::cart, 2));
      continue;
    }
    // From here the order is the point: the failed load sets the lock, the lock stops the save and
    // leaves the stored text alone, and only a reset lets a save through again.
    EXPECT_EQ(failureOf(store.load()), "state: Saved Walmart workspace could not be read.");
    EXPECT_TRUE(store.isUnreadable());
    EXPECT_EQ(failureOf(store.save(WalmartWorkspace("new"))), "state: Reset the unreadable workspace before saving.");
    EXPECT_EQ(storedText(store), row.stored) << "never overwritten unseen";
    EXPECT_EQ(failureOf(store.reset()), "");
    EXPECT_FALSE(store.isUnreadable());
    EXPECT_EQ(failureOf(store.save(WalmartWorkspace("new"))), "");
    EXPECT_EQ(orvo::test::waitFor(store.load()), WalmartWorkspace("new"));
  }
  // A value of another type is no draft either.
  WalmartStore store("uid-2", &preferences);
  // Stores a number under the draft's key, so reading it as text can't succeed.
  ASSERT_TRUE(orvo::test::waitFor(preferences.setInt(store.storageKey(), 7)));
  EXPECT_EQ(failureOf(store.load()), "state: Saved Walmart workspace could not be read.");
  // Nothing stored: the default draft.
  EXPECT_EQ(orvo::test::waitFor(WalmartStore("uid-3", &preferences).load()), WalmartWorkspace());
}

TEST_F(WalmartStoreTest, SavesRunInOrderAndAFailedOneDoesNotStopTheNext) {
  // Counts the writes and makes the first one fail. It is declared ahead of the writer that refers
  // to it.
  int writes = 0;
  preferences.setWriterForTests([&writes](QString, QByteArray) -> QCoro::Task<void> {
    if (++writes == 1) throw OrvoStateError(QStringLiteral("disk full"));
    co_return;
  });
  WalmartStore store("uid-1", &preferences);
  // Starts as "(running)" so that a save that never ended can't pass for a success, which is the
  // empty string.
  QStringList outcomes{"(running)", "(running)"};
  // This coroutine reaches outcomes through the lambda object, so the lambda has to stay alive
  // until both tasks are done; that is why it is a named local. The task it awaits is a parameter
  // and lives in the coroutine's own frame.
  const auto record = [&outcomes](int index, QCoro::Task<void> saving) -> QCoro::Task<void> {
    try {
      co_await saving;
      outcomes[index] = "";
    } catch (const OrvoError& error) {
      outcomes[index] = error.message();
    }
  };
  // Issued back to back, neither awaited before the other starts.
  auto first = record(0, store.save(WalmartWorkspace("first")));
  auto second = record(1, store.save(WalmartWorkspace("second")));
  orvo::test::waitFor(std::move(first));
  orvo::test::waitFor(std::move(second));
  // The second save reached the writer although the first had failed in it.
  EXPECT_EQ(writes, 2);
  // The caller sees the store's general sentence in place of the writer's "disk full".
  EXPECT_EQ(outcomes, (QStringList{"Workspace could not be saved.", ""}));
  EXPECT_EQ(orvo::test::waitFor(store.load()).query(), "second");
}

TEST(WalmartDemo, TwoParcelsOneStepApart) {
  const QStringList statuses{"Placed", "Preparing", "Shipped", "Out for delivery", "Delivered"};
  for (int step = 0; step < 5; ++step) {
    const QList<WalmartParcel> parcels = WalmartDemo::timeline(step);
    ASSERT_EQ(parcels.size(), 2);
    EXPECT_EQ(parcels[0], (WalmartParcel{"SIMULATED-PACKAGE-1", statuses[step]}));
    // The second parcel runs one step behind and stops at the first status: at step 0 both are
    // "Placed", at step 3 they are "Out for delivery" and "Shipped".
    EXPECT_EQ(parcels[1], (WalmartParcel{"SIMULATED-PACKAGE-2", statuses[std::max(step - 1, 0)]}));
  }
  // Steps outside 0 to 4 are refused, not clamped.
  EXPECT_EQ(refusalOf([] { WalmartDemo::timeline(5); }), "The simulated delivery step must be 0 to 4.");
  EXPECT_EQ(refusalOf([] { WalmartDemo::timeline(-1); }), "The simulated delivery step must be 0 to 4.");
}

// A session of "uid-1" over the Walmart shop's controller.
struct WalmartWorkflow : WalmartShop {
  // The host looks up its reply when a request arrives, so a test can insert or change one after
  // connecting. A kind without an entry is answered with browsing(). The session reads scope
  // through a callback and works on the controller owned by the base.
  WalmartWorkflow() {
    host.walmartReply = [this](const QString& kind, const OrvoJson&) { return replies.value(kind, browsing()); };
    replies.insert("observe", {{"stage", "signInNeeded"}, {"observation", {{"kind", "identifier"}, {"challengeId", "ch-1"}}}});
    session = std::make_unique<WalmartSession>("uid-1", [this] { return scope; },
                                               std::make_unique<TrinityWalmartApi>(controller.get()));
  }
  static OrvoJson browsing() { return {{"stage", "browsing"}, {"observation", nullptr}}; }
  // Leaves the session connected, idle and at the sign-in stage that the "observe" reply names.
  void connect() {
    orvo::test::waitFor(session->connect());
    ASSERT_FALSE(session->isBusy());
  }

  QString scope = "uid-1";
  QHash<QString, OrvoJson> replies;
  // Declared last, so it goes first on destruction, before the scope its callback reads and before
  // the controller in the base.
  std::unique_ptr<WalmartSession> session;
};

TEST(WalmartSession, ConnectsOnceAndObservesWhileVisible) {
  WalmartWorkflow flow;
  // Starts a connection without waiting, then asks for a second one. Both must complete on the
  // first one's work: one session created and one "observe" sent.
  auto joining = flow.session->connect();
  flow.connect();
  orvo::test::waitFor(std::move(joining));
  EXPECT_EQ(flow.requestPaths().count("POST sessions"), 1);
  EXPECT_EQ(flow.requestPaths().front(), "GET accounts/walmart");
  EXPECT_EQ(flow.host.walmartKinds(), QStringList{"observe"});
  EXPECT_EQ(flow.session->stage(), WalmartStage::signInNeeded);
  EXPECT_EQ(flow.session->observationKind(), "identifier");
  EXPECT_FALSE(flow.session->message());
}

TEST(WalmartSession, OneActionAtATimeAndHiddenRepliesAreDropped) {
  WalmartWorkflow flow;
  flow.connect();
  // Set only after connecting, as it holds back the host's replies and the connection needs its
  // own.
  flow.host.walmartGate = std::make_shared<TestGate>();
  flow.replies.insert("search", {{"stage", "verificationNeeded"}, {"checkpoint", "captcha"}});
  auto searching = flow.session->search("oat milk");
  // Two kinds, "observe" and "search", mean the search has reached the host and is waiting at the
  // gate, so what follows really happens in the middle of an action.
  ASSERT_TRUE(waitUntil([&] { return flow.host.walmartKinds().size() == 2; }));
  EXPECT_TRUE(flow.session->isBusy());
  // The call returns a finished task at once and sends nothing, rather than queueing behind the
  // search.
  auto resuming = flow.session->resume();
  EXPECT_TRUE(resuming.isReady()) << "an action while another runs does nothing";
  EXPECT_EQ(flow.host.walmartKinds(), (QStringList{"observe", "search"}));
  EXPECT_EQ(flow.host.walmartActions().at(1).second, (OrvoJson{{"query", "oat milk"}}));

  // Hidden while the search runs: busy ends at once and its reply is not applied.
  auto hiding = flow.session->setVisible(false);
  // Checked before any waiting, so hiding itself has to clear the busy state and the observation.
  EXPECT_FALSE(flow.session->isBusy());
  EXPECT_FALSE(flow.session->observation());
  // Now the held reply arrives, with a new stage and a captcha checkpoint. Neither may show: the
  // stage stays as the connection left it and the checkpoint stays empty.
  flow.host.walmartGate->release();
  orvo::test::waitFor(std::move(searching));
  orvo::test::waitFor(std::move(hiding));
  EXPECT_EQ(flow.session->stage(), WalmartStage::signInNeeded);
  EXPECT_FALSE(flow.session->checkpoint());
  // The host is still told of the hiding, after the search.
  EXPECT_EQ(flow.host.walmartKinds(), (QStringList{"observe", "search", "visibility"}));
  EXPECT_EQ(flow.host.walmartActions().at(2).second, (OrvoJson{{"visible", false}}));
}

TEST(WalmartSession, RepliesAreCheckedBeforeTheyApply) {
  struct Row {
    OrvoJson reply;
    WalmartStage stage;
    QString message;
  };
  const QString unconfirmed = "We could not confirm this step. Check the connection and try again.";
  // Only the first reply is applied as sent. "unavailable" is a known stage with a sentence of its
  // own. An unknown stage, an observation that is not an object and an unknown checkpoint each end
  // at the unavailable stage with the same general sentence, even where the stage itself was good.
  const Row rows[] = {
      {{{"stage", "browsing"}, {"observation", {{"kind", "selection"}}}}, WalmartStage::browsing, ""},
      {{{"stage", "unavailable"}}, WalmartStage::unavailable, "This step needs a supported Walmart page. Your place is kept."},
      {{{"stage", "dancing"}}, WalmartStage::unavailable, unconfirmed},
      {{{"stage", "browsing"}, {"observation", "text"}}, WalmartStage::unavailable, unconfirmed},
      {{{"stage", "verificationNeeded"}, {"checkpoint", "fingerprint"}}, WalmartStage::unavailable, unconfirmed},
  };
  for (const Row& row : rows) {
    // Each row connects anew and so starts from the sign-in stage without a message; the stage and
    // sentence found afterwards come from that row's reply.
    WalmartWorkflow flow;
    flow.connect();
    flow.replies.insert("resume", row.reply);
    orvo::test::waitFor(flow.session->resume());
    EXPECT_EQ(flow.session->stage(), row.stage) << row.reply.dump();
    EXPECT_EQ(flow.session->message().value_or(""), row.message) << row.reply.dump();
  }
}

TEST(WalmartSession, AnAccountChangeEndsTheSession) {
  WalmartWorkflow flow;
  flow.connect();
  // The account has to change before the session is notified, since the session compares its own
  // "uid-1" with what the callback returns.
  flow.scope = "uid-2";
  flow.session->identityChanged();
  EXPECT_EQ(flow.session->message(), std::optional<QString>("Account changed. Reopen Walmart for your current account."));
  EXPECT_EQ(flow.session->stage(), WalmartStage::unavailable);
  EXPECT_TRUE(flow.session->isClosed());
  // An action on the closed session ends quietly, and the list of kinds shows that no search was
  // sent.
  orvo::test::waitFor(flow.session->search("oat milk"));
  EXPECT_EQ(flow.host.walmartKinds(), QStringList{"observe"});
  // The controller may close a little after the session does, so this is waited for and not
  // checked at once.
  ASSERT_TRUE(waitUntil([&] { return flow.controller->isClosed(); }));
}

}  // namespace
