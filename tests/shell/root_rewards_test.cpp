// The root with the rewards program's own reporter and provision, against the backend's functions
// over loopback HTTPS: what a user's click and sign-ins really send and keep.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_preferences.h"
#include "app/chrome/orvo_appearance.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/rewards/orvo_daily_activity_reporter.h"
#include "app/rewards/orvo_rewards_registration.h"
#include "app/shell/velmor_os_pinephone_app.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {
namespace {

// The names serve twice: the backend registers its handlers under them, and the tests pick
// recorded calls by them.
constexpr char kObserve[] = "observeOrvoDailyActivity";
constexpr char kInitialize[] = "initializeOrvoRewardProfile";
constexpr char kClaim[] = "claimOrvoStartingProvision";

class RootWithRewards : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are one process-wide object, so the state is set here instead of relying on
    // what an earlier test left.
    OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::resumed);
    for (const char* name : {"ada", "bea"}) {
      backend.addAccount(QLatin1String(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain), password);
    }
    for (const char* name : {kObserve, kInitialize, kClaim}) {
      const QString function = QString::fromLatin1(name);
      // The handler runs long after this loop, so it copies the function name. It records who
      // called with what, writes "none" for a call without a uid, and answers with an empty
      // object.
      backend.setFunction(function, [this, function](const FunctionCall& call) {
        calls.push_back({function, call.uid.value_or(QStringLiteral("none")), call.data});
        return FunctionReply::result(nlohmann::ordered_json::object());
      });
    }
    backend.serveOn(server);
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(server);  // the network transport, trusting the server
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    preferences = std::make_unique<OrvoPreferences>(home.path(QStringLiteral("preferences.json")));
    preferences->load();

    // Registration fills registry.root, so it has to run before that is copied into the services
    // below.
    orvoRegisterRewards(registry);
    VelmorOsPinephoneApp::Services services;
    services.neighbours = registry.root;
    OrvoPreferences* store = preferences.get();
    services.openPreferences = [store]() -> QCoro::Task<OrvoPreferences*> { co_return store; };
    const OrvoEnvironmentMap environment = home.environment();
    // Points the root at the temporary home, which is where usageFile() later looks for the saved
    // usage.
    services.environment = [environment] { return environment; };
    VelmorOsPinephoneApp::Inputs inputs;
    inputs.platform = PinephonePlatformInfo::current();
    inputs.authController = auth.get();
    inputs.textSize = &textSize;
    inputs.appearance = &appearance;
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    // The window is the parent and owns the root; the member is a plain pointer that dies with
    // window.reset().
    root = new VelmorOsPinephoneApp(inputs, std::move(services), window.get());
    root->resize(800, 600);
    window->show();
    // Clicks are sent to the native window, so the set-up waits until that exists and is exposed.
    ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
  }
  void TearDown() override {
    // The reporter's last save lands in this test's home, before the home is gone.
    if (auto* reporter = dynamic_cast<OrvoDailyActivityReporter*>(root->dailyActivity())) {
      reporter->dispose();
      orvo::test::waitFor(reporter->settled());
    }
    window.reset();
  }

  void signIn(const char* username) {
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(username), password)));
    // Remembers the uid because the backend's calls and the usage files are keyed by it and not by
    // the username. The helpers below work only for users who have signed in here.
    uids[QString::fromLatin1(username)] = *auth->uid();
  }
  int count(const char* function, const char* user) const {
    const QString uid = uids.value(QString::fromLatin1(user));
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call& call) {
      return call.name == QLatin1String(function) && call.uid == uid;
    }));
  }
  bool clickedBy(const char* user) const {
    const QString uid = uids.value(QString::fromLatin1(user));
    // The whole payload is compared, so an observation without the click, or with other fields,
    // does not count.
    const nlohmann::ordered_json clicked = {{"active", true}, {"clicked", true}};
    return std::any_of(calls.begin(), calls.end(), [&](const Call& call) {
      return call.name == QLatin1String(kObserve) && call.uid == uid && call.data == clicked;
    });
  }
  QString usageFile(const char* user) const {
    return home.stateHome() + QStringLiteral("/orvo/rewards-usage/") + uids.value(QString::fromLatin1(user)) +
           QStringLiteral(".json");
  }
  // The point is the middle of the 800 by 600 window. The event goes in at the native window and
  // takes the normal path to the root.
  void click() { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 300)); }

  struct Call {
    QString name;
    QString uid;
    nlohmann::ordered_json data;
  };

  // Members are destroyed in reverse order, so the controller goes before the server, backend and
  // clock it works with, and the home goes last.
  TempHome home;
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  TestServer server;
  std::unique_ptr<OrvoAuthController> auth;
  std::unique_ptr<OrvoPreferences> preferences;
  OrvoShellRegistry registry;
  OrvoTextSizeController textSize{QString(), 1.25};
  OrvoAppearanceController appearance;
  std::unique_ptr<QWidget> window;
  VelmorOsPinephoneApp* root = nullptr;
  std::vector<Call> calls;
  QHash<QString, QString> uids;
  const QString password = QStringLiteral("secret1");
};

TEST_F(RootWithRewards, AClickIsReportedTheUsageKeptPrivatelyAndEachAccountProvisionedOnce) {
  signIn("ada");
  ASSERT_TRUE(waitUntil([&] { return count(kClaim, "ada") == 1; }));
  // The claim is the call waited for; exactly one initialisation must have arrived by then.
  EXPECT_EQ(count(kInitialize, "ada"), 1);

  click();
  ASSERT_TRUE(waitUntil([&] { return clickedBy("ada"); }));
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(usageFile("ada")); }));
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(usageFile("ada")).constData(), &status), 0);
  // The mask drops the file type bits, so a regular file of mode 0100600 compares as 0600: the
  // owner may read and write, others nothing.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Kept as the bound for bea's total after the switch.
  const qint64 adaActive = root->dailyActivity()->timeline().todayMilliseconds();

  // The second sign-in saves ada's use, up to the switch, in her own file before bea's day starts.
  const qint64 switched = QDateTime::currentMSecsSinceEpoch() * 1000;
  signIn("bea");
  ASSERT_TRUE(waitUntil([&] { return count(kClaim, "bea") == 1; }));
  ASSERT_TRUE(waitUntil([&] {
    QFile saved(usageFile("ada"));
    if (!saved.open(QIODevice::ReadOnly)) return false;
    // With exceptions off, an incomplete or invalid file parses to a discarded value. That is no
    // array, so the wait simply tries again.
    const nlohmann::json kept = nlohmann::json::parse(saved.readAll().toStdString(), nullptr, false);
    if (!kept.is_array() || kept.empty() || !kept.back().contains("end")) return false;
    // The comparison is in microseconds, which is why the switch time was multiplied by 1000. An
    // interval that ended before the switch does not satisfy the wait.
    const std::optional<qint64> end = orvoParseIso8601(QString::fromStdString(kept.back()["end"].get<std::string>()));
    return end && *end >= switched;
  }));
  // Bea's day must not be ada's time with more added on top. Equality is allowed because both
  // totals can be very small.
  EXPECT_LE(root->dailyActivity()->timeline().todayMilliseconds(), adaActive);
  // Ada's earlier click must not be reported under bea's uid; only the next click may do that.
  EXPECT_FALSE(clickedBy("bea"));
  click();
  ASSERT_TRUE(waitUntil([&] { return clickedBy("bea"); }));

  // Back to ada: she was provisioned in this run already.
  signIn("ada");
  click();
  // clickedBy("ada") is already true from her first click, so the wait counts her observations and
  // needs at least a second one.
  ASSERT_TRUE(waitUntil([&] { return std::count_if(calls.begin(), calls.end(), [&](const Call& call) {
                                       return call.name == QLatin1String(kObserve) && call.uid == uids["ada"];
                                     }) >= 2; }));
  EXPECT_EQ(count(kInitialize, "ada"), 1);
  EXPECT_EQ(count(kClaim, "ada"), 1);
  EXPECT_EQ(count(kClaim, "bea"), 1);
}

}  // namespace
}  // namespace orvo::test
