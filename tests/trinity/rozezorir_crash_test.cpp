// A run killed with SIGKILL at the worst moments, in a real child process against this process's
// report backend: whatever the child left in its journal, the next run pays no step twice.
#include <QtCore/QProcess>
#include <csignal>

#include "tests/trinity/rozezorir_test_kit.h"

// The built child (orvo_test_paths in the CMakeLists).
extern const char kOrvoRozezorirChild[];

namespace rozezorir_crash_test {
namespace {

using namespace rozezorir_kit;

const QString kChildJournal = QStringLiteral("Work keeps me awake.");
const QStringList kPaid = {"plan", "rivuzo", "condense", "section", "report"};

struct Crash : Rig {
  QProcess child;

  void SetUp() override {
    QFile pem(home.path("authority.pem"));
    ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
    pem.write(backend.chat().server().authorityCertificate().toPem());
  }
  void TearDown() override {
    if (child.state() != QProcess::NotRunning) {
      child.kill();
      child.waitForFinished();
    }
  }
  // Runs the child to its end (its own, or the one the backend gives it) while this process serves.
  void runChild(const QString& mode) {
    child.start(QString::fromUtf8(kOrvoRozezorirChild),
                {backend.baseUrl().toString(), home.path("authority.pem"), "r1", mode});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 120000));
  }
  bool killedBySignal() const { return child.exitStatus() == QProcess::CrashExit; }
  // The journal as the child left it on disk.
  Json journalOnDisk() const {
    QFile file(RozezorirStore::onDevice(kOwner, home.environment()).path());
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const Json top = orvoJsonParseOrNull(file.readAll());
    return top.is_object() ? top["operations"] : Json(nullptr);
  }
  Json diskEntry(const char* key) const {
    const Json operations = journalOnDisk();
    return operations.is_object() && operations.contains(key) ? parsed(QString::fromStdString(operations[key])) : Json();
  }
  // No paid request reached the backend twice.
  void expectEachPaidKeyAtMostOnce() {
    QStringList paid;
    for (const QString& key : backend.keys()) {
      if (kPaid.contains(key.section('/', 0, 0))) paid << key;
    }
    for (const QString& key : paid) EXPECT_EQ(paid.count(key), 1) << key.toStdString();
  }
  // The next opening's run: a fresh store over the child's file, the backend still holding the run.
  QString rerun() {
    backend.status = {{"state", "running"}};
    client.reset();
    store.reset();
    makeClient(resources({"local.prayer", "tube.search"}));
    return run("r1", kChildJournal);
  }
};

TEST_F(Crash, KilledWhileTheBackendHoldsASectionRequest) {
  bool receiptOnDisk = false;
  backend.onRequest = [&](const Json& body) {
    if (body.value("phase", "") != "section" || body.value("issueId", "") != "A" || child.state() == QProcess::NotRunning) return;
    const Json receipt = diskEntry("r1/@request/section/A/");
    receiptOnDisk = receipt.is_object() && receipt["state"] == "started" &&
                    receipt["digest"] == RozezorirClient::digestOf(body).toStdString();
    ::kill(child.processId(), SIGKILL);
  };
  runChild("none");
  EXPECT_TRUE(killedBySignal());
  EXPECT_TRUE(receiptOnDisk);
  backend.onRequest = nullptr;
  EXPECT_EQ(rerun(), kUnknown);
  EXPECT_EQ(backend.count("section/A/"), 1);
  EXPECT_TRUE(calls.isEmpty());
  expectEachPaidKeyAtMostOnce();
}

TEST_F(Crash, KilledWritingTheDoneReceipt) {
  runChild("plan-done");
  EXPECT_TRUE(killedBySignal());
  const Json receipt = diskEntry("r1/@request/plan//");
  EXPECT_EQ(receipt.is_object() ? receipt["state"] : Json(), "started");
  EXPECT_EQ(rerun(), kUnknown);
  EXPECT_EQ(backend.count("plan//"), 1);
  expectEachPaidKeyAtMostOnce();
}

TEST_F(Crash, KilledBeforeTheNextPaidRequestLeft) {
  runChild("next-started");
  EXPECT_TRUE(killedBySignal());
  EXPECT_TRUE(diskEntry("r1/@request/section/A/").is_null());
  EXPECT_FALSE(diskEntry("r1/@plan").is_null());
  EXPECT_EQ(backend.keys("section"), QStringList());
  // The plan comes from its receipt, the contributions from the journal; the rest is sent once.
  EXPECT_EQ(rerun(), "ok:Your personal report.");
  EXPECT_EQ(backend.count("plan//"), 1);
  EXPECT_EQ(backend.count("report//"), 1);
  EXPECT_TRUE(calls.isEmpty());
  expectEachPaidKeyAtMostOnce();
}

}  // namespace
}  // namespace rozezorir_crash_test
