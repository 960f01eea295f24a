// The profile program over fake callbacks (records that load, fail, hold or carry a value that is
// not text; saves that succeed, fail or hold), its stat tiles and usage clock, the connected page
// the registration makes over a fake online port and reporter, and once over the community's real
// online adapter against the loopback document store.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/orvo_online_service.h"
#include "app/native/native_account_personal.h"
#include "app/native/orvo_native_registration.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_root_ports.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/native/personal_test_rig.h"
#include "tests/support/orvo_document_store_server.h"

using orvo::test::PersonalRig;
using orvo::test::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

const QString kRefreshFailed = QStringLiteral("Profile could not refresh. Your edits are kept.");

// One recorded save. The defaulted equality lets a test compare all four texts in one expectation,
// and aggregate initialisation fills them by position: four strings of the same type in a swapped
// order would still compile, so keep the order the save callbacks use.
struct SaveCall {
  QString displayName, templeName, handle, aboutMe;
  bool operator==(const SaveCall&) const = default;
};

// The profile's callbacks: a stored record, and switches for failing or holding the next calls.
struct FakeProfile {
  // Starts as an empty map, which is how a member without a record yet looks to the page.
  Json record = Json::object();
  bool failLoad = false;
  bool holdLoad = false;
  bool failSave = false;
  bool holdSave = false;
  // Counts calls that started, not calls that ended, so tests pair it with idle() before they look
  // at the fields.
  int loads = 0;
  QList<SaveCall> saves;
  // Filled when a held call arrives. Tests poll has_value() to learn that the page has made the
  // call, then release it with complete().
  std::optional<OrvoCompletion<Json>> heldLoad;
  std::optional<OrvoCompletion<void>> heldSave;
  // No value means there is no reading and the tile says "Not available"; zero is a reading and
  // shows "0:00:00 used today".
  std::optional<qint64> usage;
  Json live = Json::object();
  // Lets the closed-page test show that no tile was recomputed after the page went.
  int liveReads = 0;
  QObject notifier;
  std::function<void()> notify;

  // The callbacks capture this object's address, so the fake has to outlive the page that receives
  // them. An unset callback and one that answers with an empty map are different cases for the
  // page, which is why liveStats is assigned conditionally below.
  OrvoNativeProfileFields fields(bool withLive = true) {
    OrvoNativeProfileFields f;
    f.onBack = [] {};
    f.onHome = [] {};
    f.loadStats = [this]() -> QCoro::Task<Json> {
      // Counted before the hold and the failure, so a held or failing load is counted too.
      ++loads;
      if (holdLoad) {
        // A fresh completion for every held call; one already completed by an earlier call would
        // not hold this one.
        heldLoad.emplace();
        // The copy lives in the coroutine's frame, so the suspended call waits on its own handle
        // and not on the optional, while complete() on the optional still releases it.
        const OrvoCompletion<Json> held = *heldLoad;
        // A held load answers with whatever the test passes to complete(); the record and failLoad
        // are not consulted. After resuming it reads nothing through the captured pointer, which
        // matters when the page that held this callback is already destroyed.
        co_return co_await held.wait();
      }
      // Thrown inside a coroutine, so the error reaches the page where it awaits the task and not
      // at the call itself.
      if (failLoad) throw OrvoStateError(QStringLiteral("Quenmar could not complete this request."));
      // Parentheses copy the record as it is; with nlohmann's braces the copy could become an
      // array of one element.
      co_return Json(record);
    };
    f.saveProfile = [this](QString name, QString temple, QString handle, QString about) -> QCoro::Task<void> {
      // Recorded before the outcome is decided, so a held or refused save still shows what was
      // sent.
      saves.append({name, temple, handle, about});
      if (holdSave) {
        heldSave.emplace();
        const OrvoCompletion<void> held = *heldSave;
        co_await held.wait();
      }
      // Tested after the hold, so a held save can still be made to fail when it is released. A
      // held load has no such second chance.
      if (failSave) throw OrvoStateError(QStringLiteral("Account changed. Open Quenmar again."));
    };
    f.usageToday = [this] { return usage; };
    f.activity = [this](QObject* context, std::function<void()> onChange) {
      // The context object ends the connection when it is destroyed, so a closed page is not
      // called back. The signal of a plain QObject serves as the notification and spares the fake
      // a signal class of its own.
      QObject::connect(&notifier, &QObject::objectNameChanged, context, std::move(onChange));
    };
    if (withLive) f.liveStats = [this] {
      ++liveReads;
      return live;
    };
    return f;
  }
  // Qt emits objectNameChanged only if the name really differs, so the name grows by one letter a
  // call: "", "x", "xx". On one thread the connection is direct, and the tiles may be read as soon
  // as this returns.
  void activityChanged() { notifier.setObjectName(notifier.objectName() + "x"); }
};

struct ProfileRig {
  // Declared before the rig so that it is destroyed after it; the callbacks given to the page
  // point into this object.
  FakeProfile fake;
  PersonalRig r;
  // Null until open() has run; idle() dereferences it.
  OrvoNativeProfilePage* page = nullptr;

  void open(OrvoNativeProfileFields fields) {
    page = new OrvoNativeProfilePage(std::move(fields));
    r.open(page);
  }
  void open() { open(fake.fields()); }
  // A load and a save can overlap, so both must be over. While a test holds one of them this stays
  // false, and the wait has to name the other one alone.
  bool idle() const { return !page->isLoading() && !page->isSaving(); }
  QStringList fields() const {
    return {r.fieldText("profile-display-name"), r.fieldText("profile-temple-name"), r.fieldText("profile-handle"),
            r.fieldText("profile-about-me")};
  }
  QString tile(const QString& name) const { return r.find<ProfileStat>(name)->value(); }
  void refresh() {
    r.tap("profile-refresh");
    // A fatal assertion in a helper returns from the helper only. The test that called it goes on,
    // and its later expectations then report what the unfinished page shows.
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
  }
  void save() {
    r.tap("profile-keep-session");
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
  }
};

// Four texts and two numbers the page shows, plus a location key that must not disturb the load.
// The offering-level tile reads altarLevel, so this record makes it show 4.
const Json kStored = {{"displayName", "Ada"}, {"templeName", "Shore"}, {"handle", "ada"}, {"aboutMe", "Hello"},
                      {"altarLevel", 4},      {"ringCount", 12},        {"location", "ignored"}};

// The table's builder gives the page no load callback. Its tiles then have no source at all, yet
// typing still works because the fields hold their own text.
TEST(ProfileProgram, OpenedFromTheTableItOnlyEditsInMemory) {
  PersonalRig r;
  std::unique_ptr<QWidget> owner;
  r.open((*orvoAccountPersonalProgramBuilder(nullptr, "profile"))(r.callbacks()));
  EXPECT_FALSE(r.find("profile-refresh")) << "no refresh without a load callback";
  EXPECT_FALSE(r.enabled("profile-keep-session"));
  for (const char* tile : {"profile-stat-rings", "profile-stat-reward-level", "profile-stat-offering-level", "profile-stat-temperature"}) {
    EXPECT_EQ(r.find<ProfileStat>(tile)->value(), "Not available") << tile;
  }
  r.type("profile-display-name", "Ada");
  EXPECT_EQ(r.fieldText("profile-display-name"), "Ada");
  EXPECT_EQ(r.title(), "Identity");
}

// A load replaces a field only while that field still shows what the last load put there. "Shore"
// is untouched and becomes "Hill"; "Ada L." differs from the loaded "Ada" and survives both
// refreshes.
TEST(ProfileProgram, LoadsMergeOnlyFieldsTheMemberHasNotEdited) {
  ProfileRig p;
  p.fake.record = kStored;
  p.open();
  // The count also pins that opening the page makes one load by itself, without a tap on refresh.
  ASSERT_TRUE(waitUntil([&] { return p.idle() && p.fake.loads == 1; }));
  EXPECT_EQ(p.fields(), QStringList({"Ada", "Shore", "ada", "Hello"}));
  EXPECT_EQ(p.tile("profile-stat-offering-level"), "4");

  // The member edits the name; the stored record changes everywhere.
  p.r.clear("profile-display-name");
  p.r.type("profile-display-name", "Ada L.");
  p.fake.record = {{"displayName", "Stored"}, {"templeName", "Hill"}, {"handle", "ada2"}, {"aboutMe", nullptr}};
  p.refresh();
  EXPECT_EQ(p.fields(), QStringList({"Ada L.", "Hill", "ada2", ""})) << "a null value loads as empty text";

  // A member without a record yet: fields that still show what was loaded become empty.
  p.fake.record = Json::object();
  p.refresh();
  EXPECT_EQ(p.fields(), QStringList({"Ada L.", "", "", ""}));
  // Stats cannot be edited, so they are replaced by each successful load and not merged: a record
  // without altarLevel leaves nothing of the earlier 4.
  EXPECT_EQ(p.tile("profile-stat-offering-level"), "Not available");
}

TEST(ProfileProgram, FailedLoadsKeepEverythingAndASuccessClearsOnlyTheirMessage) {
  // The middle case surrounds a templeName of 7 with a valid name and ring count. A load that
  // merged as it read would leave "New" in the name field or 99 in the tile before it met the bad
  // value, so the record has to be checked whole before anything is applied.
  const struct {
    const char* name;
    std::function<void(FakeProfile&)> arrange;
  } failures[] = {
      {"the call fails", [](FakeProfile& f) { f.failLoad = true; }},
      {"a value is not text", [](FakeProfile& f) { f.record = {{"displayName", "New"}, {"templeName", 7}, {"ringCount", 99}}; }},
      {"the record is not a map", [](FakeProfile& f) { f.record = Json::array({1}); }},
  };
  for (const auto& failure : failures) {
    // A new page for each failure, loaded once with good data, so there is something to lose and
    // no message left by the case before.
    ProfileRig p;
    p.fake.record = kStored;
    p.open();
    ASSERT_TRUE(waitUntil([&] { return p.idle() && p.fake.loads == 1; }));
    failure.arrange(p.fake);
    p.refresh();
    EXPECT_EQ(p.r.status("profile-status"), kRefreshFailed) << failure.name;
    EXPECT_EQ(p.fields(), QStringList({"Ada", "Shore", "ada", "Hello"})) << failure.name << ": no partial merge";
    EXPECT_EQ(p.tile("profile-stat-rings"), "12") << failure.name << ": stats unchanged";

    // Undoes whichever switch the case used: the first set failLoad, the others replaced the
    // record.
    p.fake.failLoad = false;
    p.fake.record = kStored;
    p.refresh();
    EXPECT_EQ(p.r.status("profile-status"), "") << failure.name;
  }

  // The other half of the rule: this status was written by a save, so a successful load has no
  // message of its own to clear.
  ProfileRig p;
  p.open();
  ASSERT_TRUE(waitUntil([&] { return p.idle(); }));
  p.r.type("profile-display-name", "Ada");
  p.save();
  EXPECT_EQ(p.r.status("profile-status"), "Shared profile saved.");
  p.refresh();
  EXPECT_EQ(p.r.status("profile-status"), "Shared profile saved.") << "a later load keeps a save's status";
}

TEST(ProfileProgram, SavesSendTrimmedTextsAndReportTheOutcome) {
  ProfileRig p;
  p.open();
  ASSERT_TRUE(waitUntil([&] { return p.idle(); }));
  // Three spaces are a typed text but trim to nothing, so the page refuses the save itself and the
  // callback is not reached.
  p.r.type("profile-display-name", "   ");
  p.save();
  EXPECT_EQ(p.r.status("profile-status"), "Enter your name before saving.");
  EXPECT_TRUE(p.fake.saves.isEmpty()) << "nothing sent";

  p.r.clear("profile-display-name");
  p.r.type("profile-display-name", "  Ada ");
  p.r.type("profile-temple-name", " Shore");
  p.r.type("profile-handle", "ada  ");
  p.r.type("profile-about-me", "\tHi there \n");
  p.save();
  ASSERT_EQ(p.fake.saves.size(), 1);
  // Trimming takes tabs and line breaks as well as spaces, but only at the ends: the space inside
  // "Hi there" stays.
  EXPECT_EQ(p.fake.saves[0], (SaveCall{"Ada", "Shore", "ada", "Hi there"}));
  EXPECT_EQ(p.r.status("profile-status"), "Shared profile saved.");
  EXPECT_EQ(p.fields()[0], "  Ada ") << "the fields keep what was typed";

  // The callback throws a different sentence from the one expected below: the page reports a
  // failed save in its own words and does not show the error's text.
  p.fake.failSave = true;
  p.save();
  EXPECT_EQ(p.r.status("profile-status"), "Profile save was not confirmed.");
}

TEST(ProfileProgram, ASaveMayRunDuringALoadAndEachEndsOnItsOwn) {
  ProfileRig p;
  // Set before the page opens, because the switch is read at the moment the load starts.
  p.fake.holdLoad = true;
  p.open();
  ASSERT_TRUE(waitUntil([&] { return p.fake.heldLoad.has_value(); }));
  EXPECT_FALSE(p.r.enabled("profile-refresh")) << "disabled while loading";
  // Typed while the load is still waiting, so the merge below meets an edited name and three
  // untouched fields.
  p.r.type("profile-display-name", "Ada");
  p.fake.holdSave = true;
  p.r.tap("profile-keep-session");
  ASSERT_TRUE(waitUntil([&] { return p.fake.heldSave.has_value(); }));
  // The button carries the progress text and is disabled, so a second tap cannot start another
  // save.
  EXPECT_EQ(p.r.buttonText("profile-keep-session"), "Saving…");
  EXPECT_FALSE(p.r.enabled("profile-keep-session"));

  // The load ends first. Its "Stored" loses to the typed "Ada", "Hill" fills the untouched temple
  // name, and the two keys it lacks leave empty texts.
  p.fake.heldLoad->complete(Json{{"displayName", "Stored"}, {"templeName", "Hill"}});
  // Waits for the load alone; idle() could not become true here, since the save is still held.
  ASSERT_TRUE(waitUntil([&] { return !p.page->isLoading(); }));
  EXPECT_EQ(p.fields(), QStringList({"Ada", "Hill", "", ""}));
  EXPECT_TRUE(p.page->isSaving());
  EXPECT_FALSE(p.r.enabled("profile-refresh")) << "no load starts while a save runs";
  // Only now can refresh come back, because it needs both calls to be over.
  p.fake.heldSave->complete();
  ASSERT_TRUE(waitUntil([&] { return p.idle(); }));
  EXPECT_EQ(p.r.status("profile-status"), "Shared profile saved.");
  EXPECT_EQ(p.r.buttonText("profile-keep-session"), "Save profile");
  EXPECT_TRUE(p.r.enabled("profile-refresh"));
}

// The inner block destroys the page while its load is suspended, and the test then completes that
// load. A resumption that touched the page would work on a destroyed object.
TEST(ProfileProgram, ALoadThatEndsAfterThePageClosedIsDropped) {
  FakeProfile fake;
  fake.holdLoad = true;
  int notified = 0;
  {
    OrvoNativeProfilePage page(fake.fields());
    // Already true straight after construction: the constructor starts the load itself and reaches
    // the hold without a turn of the event loop.
    ASSERT_TRUE(fake.heldLoad.has_value());
  }
  // Taken after the page is gone, so reads made while it was being built do not count against it.
  const int reads = fake.liveReads;
  fake.heldLoad->complete(Json(kStored));
  // The completion resumes the load a turn later; nothing of the page is touched.
  QObject probe;
  // Events posted to one thread with equal priority run in the order they were posted. Once this
  // call runs, a resumption queued by complete() before it has had its turn, so the check below
  // does not pass merely by being early.
  QMetaObject::invokeMethod(&probe, [&] { ++notified; }, Qt::QueuedConnection);
  ASSERT_TRUE(waitUntil([&] { return notified == 1; }));
  fake.activityChanged();  // the page's listener went with it
  EXPECT_EQ(fake.liveReads, reads) << "nothing of the closed page ran";
}

TEST(ProfileProgram, StatTilesPreferLiveStatsAndFormatNumbers) {
  // A live number beats the recorded one and a live null counts as absent. A live text does not:
  // "40" over a recorded 12 shows "Not available" instead of falling back. Whole and fractional
  // numbers keep their kind, so 12 and 3.0 print differently, and a bool is not taken for a
  // number.
  const struct {
    Json live;
    Json recorded;
    const char* shown;
  } rows[] = {
      {Json::object(), 12, "12"},
      {Json::object(), 2.5, "2.5"},
      {Json::object(), 3.0, "3.0"},
      {40, 12, "40"},
      {nullptr, 12, "12"},
      {Json::object(), "12", "Not available"},
      {"40", 12, "Not available"},
      {Json::object(), true, "Not available"},
      {Json::object(), Json::object(), "Not available"},
  };
  for (const auto& row : rows) {
    ProfileRig p;
    p.fake.record = {{"ringCount", row.recorded}};
    // An object in the live column means that there is no live value, so the key is left out
    // altogether. In the recorded column an object is stored as it stands, as a value of the wrong
    // kind.
    if (!row.live.is_object()) p.fake.live = {{"ringCount", row.live}};
    p.open();
    ASSERT_TRUE(waitUntil([&] { return p.idle() && p.fake.loads == 1; }));
    EXPECT_EQ(p.tile("profile-stat-rings"), row.shown) << row.live.dump() << " / " << row.recorded.dump();
  }
}

// The header's refresh and the fields stand under a theme the frame makes from the one above. As in
// the app, the palette changes first and the theme above follows: the frame follows it when it comes.
TEST(ProfileProgram, TheRefreshAndTheFieldsWearEachLookAsItComes) {
  FakeProfile fake;
  OrvoTamberloPresentation presentation({});
  auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false));
  // Without an animation a colour read after a switch is the final one and not a blend of two
  // looks.
  theme->setAnimationDuration(0);
  presentation.setChild(theme);
  auto* page = new OrvoNativeProfilePage(fake.fields());
  theme->setChild(page);
  presentation.resize(1280, 900);
  presentation.show();
  auto* refresh = page->findChild<OrvoButton*>(QStringLiteral("profile-refresh"));
  auto* field = page->findChild<QWidget*>(QStringLiteral("profile-display-name-edit"));
  ASSERT_TRUE(refresh && field);
  // Starting from royalLinen by day, each look changes either the style or the night flag, not
  // both, so a failure tells which of the two was not followed. The last one returns to the start.
  const struct {
    OrvoTamberloVisualStyle style;
    bool night;
  } looks[] = {{OrvoTamberloVisualStyle::royalLinen, true},
               {OrvoTamberloVisualStyle::cloudWhite, true},
               {OrvoTamberloVisualStyle::cloudWhite, false},
               {OrvoTamberloVisualStyle::royalLinen, false}};
  for (const auto& look : looks) {
    OrvoTamberloPresentation::Values values = presentation.values();
    values.visualStyle = look.style;
    values.night = look.night;
    presentation.setValues(values);
    // Lets the page react to the new palette while the theme above is still the old one, which is
    // the in-between state the app passes through.
    QCoreApplication::processEvents();
    theme->setTheme(OrvoTamberloPresentation::themeFor(look.style, look.night));
    const auto& P = OrvoTamberloPalette::of(look.style, look.night);
    const std::string name = orvoTamberloVisualStyleText(look.style).toStdString() + (look.night ? " night" : " day");
    // The style's colour is a function of the button's states; an empty set asks for the colour at
    // rest. The wait gives the frame's own theme time to follow, and the two checks after it rely
    // on that.
    EXPECT_TRUE(waitUntil([&] { return (*refresh->effectiveStyle().foregroundColor)(OrvoStates{}) == P.action; })) << name;
    EXPECT_EQ(OrvoThemeScope::of(field)->scaffoldBackgroundColor, P.background) << name;
    EXPECT_EQ(OrvoThemeScope::of(field)->colorScheme.primary, P.action) << name;
  }
}

TEST(ProfileProgram, TemperatureFallsBackToTodaysUseAndFollowsTheActivity) {
  // Milliseconds are cut to whole seconds: 59'999 gives 0:00:59. 3'723'000 is 3723 seconds, or
  // 3600 + 120 + 3, shown as 1:02:03. Below zero counts as zero, and hours run on past a day, as
  // 100:00:00 shows. A recorded 36.6 wins over the clock, but "warm" falls back to it, unlike a
  // text in the ring count.
  const struct {
    std::optional<qint64> usage;
    Json temperature;
    const char* shown;
  } rows[] = {
      {59'999, nullptr, "0:00:59 used today"},
      {3'723'000, nullptr, "1:02:03 used today"},
      {-5, nullptr, "0:00:00 used today"},
      {100LL * 3600 * 1000, nullptr, "100:00:00 used today"},
      {std::nullopt, nullptr, "Not available"},
      {3'723'000, 36.6, "36.6"},
      {3'723'000, "warm", "1:02:03 used today"},
  };
  for (const auto& row : rows) {
    ProfileRig p;
    p.fake.usage = row.usage;
    // A null row leaves the key out, so that page loads an empty record.
    if (!row.temperature.is_null()) p.fake.record = {{"templeTemperature", row.temperature}};
    p.open();
    ASSERT_TRUE(waitUntil([&] { return p.idle() && p.fake.loads == 1; }));
    EXPECT_EQ(p.tile("profile-stat-temperature"), row.shown) << row.temperature.dump();
  }

  ProfileRig p;
  // Zero is a reading, so the tile starts at 0:00:00 and not at "Not available".
  p.fake.usage = 0;
  p.open();
  ASSERT_TRUE(waitUntil([&] { return p.idle(); }));
  // Both sources change without a signal. The tiles keep their old values until activityChanged(),
  // and that one call must bring the usage and the live stats together: 61'000 ms becomes 0:01:01.
  p.fake.usage = 61'000;
  p.fake.live = {{"ringCount", 3}, {"rewardLevel", 2}};
  EXPECT_EQ(p.tile("profile-stat-temperature"), "0:00:00 used today") << "tiles change only on a notification";
  p.fake.activityChanged();
  EXPECT_EQ(p.tile("profile-stat-temperature"), "0:01:01 used today");
  EXPECT_EQ(p.tile("profile-stat-rings"), "3");
  EXPECT_EQ(p.tile("profile-stat-reward-level"), "2");
}

// The app-wide reporter as the registration reads it.
class FakeTimeline final : public OrvoUsageTimelineReader {
 public:
  // The one part of the timeline these tests vary; the intervals stay empty and the clock reports
  // itself inactive.
  qint64 today = 0;
  QList<OrvoUsageInterval> intervals() const override { return {}; }
  qint64 todayMilliseconds() const override { return today; }
  bool isActive() const override { return false; }
};

class FakeReporter final : public OrvoDailyActivityReporterPort {
 public:
  FakeTimeline clock;
  // Empty until a test sets it, which stands for a day whose progress is not known yet. Setting it
  // emits nothing; the test has to emit changed() itself.
  std::optional<OrvoDailyRewardProgress> progress;
  void observeAuthentication() override {}
  void setEnabled(bool, bool) override {}
  void observePointer(bool, bool) override {}
  void dispose() override {}
  std::optional<OrvoDailyRewardProgress> value() const override { return progress; }
  std::optional<QString> progressNotice() const override { return std::nullopt; }
  const OrvoUsageTimelineReader& timeline() const override { return clock; }
};

class FakeOnline final : public OrvoOnlineAdapterPort {
 public:
  Json record = Json::object();
  QList<SaveCall> saves;
  // These tests need the port only for the load and the save, so there is no community adapter to
  // hand out.
  std::shared_ptr<OrvoCommunityAdapterPort> adapter() const override { return nullptr; }
  QCoro::Task<Json> loadPersonalStats() override { co_return Json(record); }
  // The texts go into SaveCall by position, which makes the order in which the page hands them
  // over part of what is recorded.
  QCoro::Task<void> savePersonalProfile(QString a, QString b, QString c, QString d) override {
    saves.append({a, b, c, d});
    // The co_return is what makes this body a coroutine; without it the function would have to
    // build and return a task itself.
    co_return;
  }
  void close() override {}
};

TEST(ProfileProgram, TheRegisteredPageIsBoundToTheOnlinePortAndTheReporter) {
  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  ASSERT_TRUE(registry.pages.isRegistered<OrvoNativeProfilePageInputs>());
  // The page is given plain pointers to the port and the reporter. Both are declared before the
  // rig, so they are destroyed after it.
  FakeOnline online;
  online.record = {{"displayName", "Ada"}, {"ringCount", 12}, {"rewardLevel", 1}};
  FakeReporter reporter;
  reporter.clock.today = 3'723'000;
  PersonalRig r;
  r.open(registry.pages.make(OrvoNativeProfilePageInputs{[] {}, [] {}, &online, &reporter}));
  ASSERT_TRUE(waitUntil([&] { return r.fieldText("profile-display-name") == "Ada"; }));
  EXPECT_EQ(r.find<ProfileStat>("profile-stat-rings")->value(), "12") << "no progress yet: the record's count";
  EXPECT_EQ(r.find<ProfileStat>("profile-stat-temperature")->value(), "1:02:03 used today");

  // Over the record's 12 and 1, the rings tile takes the 40 and the reward level the 3 from this
  // progress. This is the live-over-recorded rule again, now through the binding the registration
  // makes.
  reporter.progress = OrvoDailyRewardProgress{0, 1, 40, 3, 5, false};
  Q_EMIT reporter.changed();
  EXPECT_EQ(r.find<ProfileStat>("profile-stat-rings")->value(), "40");
  EXPECT_EQ(r.find<ProfileStat>("profile-stat-reward-level")->value(), "3");

  r.clear("profile-display-name");
  r.type("profile-display-name", " Ada B ");
  r.tap("profile-keep-session");
  ASSERT_TRUE(waitUntil([&] { return r.status("profile-status") == "Shared profile saved."; }));
  ASSERT_EQ(online.saves.size(), 1);
  EXPECT_EQ(online.saves[0].displayName, "Ada B");

  // Without a port and a reporter the page edits in memory only.
  PersonalRig bare;
  bare.open(registry.pages.make(OrvoNativeProfilePageInputs{[] {}, [] {}, nullptr, nullptr}));
  EXPECT_FALSE(bare.find("profile-refresh"));
  EXPECT_EQ(bare.find<ProfileStat>("profile-stat-temperature")->value(), "Not available");
}

// The whole path from stored document to tile. A codec that turned every number into a
// floating-point one would show 12 as "12.0", as the 3.0 row of the tile table shows, and one that
// cut fractions would lose the 2.5.
TEST(ProfileProgram, OverTheCommunitysOnlineAdapterNumbersKeepTheirKind) {
  OrvoFakeClock clock;
  orvo::test::DocumentStoreServer store{clock};
  OrvoNetwork network{OrvoNetworkOptions{store.clientSslConfiguration()}};
  // Must name the same member as the document stored below under users/alice; with another id the
  // page would find no record there.
  const auto uid = []() -> std::optional<QString> { return QStringLiteral("alice"); };
  OrvoOnlineOptions options;
  options.documentsRoot = store.documentsRoot();
  options.client = &network;
  options.clock = &clock;
  // The token and the member id are constants, so no sign-in has to take place before the load.
  auto service = std::make_shared<OrvoOnlineService>([]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, uid, options);
  auto collaboration = std::make_shared<OrvoSocialCollaboration>(
      [](QString, Json) -> QCoro::Task<Json> { co_return Json::object(); }, [](QWidget*, QString) -> QCoro::Task<void> { co_return; },
      uid);
  OrvoOnlineAdapter online(
      service, collaboration, [](QWidget*, OrvoConversationSummary) -> QCoro::Task<std::optional<bool>> { co_return false; }, uid);
  store.put(QStringLiteral("users/alice"), {{"displayName", "Alice"}, {"ringCount", 12}, {"altarLevel", 2.5}});

  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  PersonalRig r;
  // No reporter is passed, so both tiles below can have come from the stored document only.
  r.open(registry.pages.make(OrvoNativeProfilePageInputs{[] {}, [] {}, &online, nullptr}));
  ASSERT_TRUE(waitUntil([&] { return r.fieldText("profile-display-name") == "Alice"; }));
  EXPECT_EQ(r.find<ProfileStat>("profile-stat-rings")->value(), "12");
  EXPECT_EQ(r.find<ProfileStat>("profile-stat-offering-level")->value(), "2.5");
}

}  // namespace
