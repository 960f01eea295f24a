/*
 * Starts the sound runtime from a generated package on disk and checks whether a runtime comes
 * back and which reason goes with it. The fixture supplies the resolver, environment, clock and
 * playback; bootstrap() puts them together and start() runs the sequence to its end. Three
 * outcomes recur: a runtime without a reason, a runtime with a reason when the preferences cannot
 * be used, and a reason without a runtime when the service or the package fails. The other checks
 * follow a started runtime through emitting, changed settings and disposal.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <functional>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/sounds/orvo_os_sound_runtime.h"
#include "app/sounds/orvo_sound_errors.h"
#include "tests/support/orvo_sound_package_generator.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

namespace {

// Behaves like a bundle without the asset, which leaves the manifest in the package directory as
// the one to use. The unreachable co_return makes this a coroutine, so the error arrives through
// the task.
QCoro::Task<QString> noBundle(QString, bool) {
  throw OrvoIoError(QStringLiteral("Asset is not bundled"), 0);
  co_return QString();
}

QCoro::Task<void> readyAtOnce() { co_return; }

// Bootstraps made here hold callbacks into this fixture and a pointer to its clock, so they must
// not outlive it. The environment is read through a callback, which lets a test change the map
// before it calls start.
struct RuntimeFixture : ::testing::Test {
  QTemporaryDir dir;
  QString root() const { return dir.path() + "/v1"; }
  QString home() const { return dir.path() + "/home"; }
  QString preferences() const { return home() + "/.local/share/orvo/os-sounds.json"; }
  FakePlayback playback;
  OrvoFakeClock clock;
  int resolverCalls = 0;
  OrvoEnvironmentMap environment;

  void SetUp() override {
    SoundPackageGenerator(1).writeTo(root());
    // HOME points into the temporary directory, so the runtime finds its settings at the path that
    // preferences() returns.
    environment.insert("HOME", home());
  }

  OrvoOsSoundRuntimeBootstrap bootstrap(OrvoOsSoundRuntimeBootstrap::AssetTextLoader loader = noBundle) {
    OrvoOsSoundRuntimeBootstrap::Environment env;
    env.resolver = [this] {
      // The count lets a test prove that a start ended before the package was looked up.
      ++resolverCalls;
      return OrvoOsSoundAssetResolver::fromDirectory(root());
    };
    env.environment = [this] { return environment; };
    env.clock = &clock;
    return OrvoOsSoundRuntimeBootstrap(std::move(loader), env);
  }

  // Varies the readiness answer alone, the fourth argument of the bootstrap's start; the other
  // callbacks stay fixed.
  OrvoOsSoundRuntimeStartResult start(OrvoOsSoundRuntimeBootstrap& b, bool ready = true) {
    return orvo::test::waitFor(b.start([] { return false; }, readyAtOnce, playback.operation(),
                                       [ready] { return ready; }, [] { return false; }));
  }

  // The bootstrap is gone when this returns, so a runtime in the result has to work without it.
  OrvoOsSoundRuntimeStartResult startOnce() {
    auto b = bootstrap();
    return start(b);
  }
};

// Adds up the manifest, receipts and licences as well as the sounds, because the snapshot's
// packagedBytes is compared with the whole package.
qint64 totalFileBytes(const QString& root) {
  qint64 total = 0;
  QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) total += QFileInfo(it.next()).size();
  return total;
}

}  // namespace

TEST_F(RuntimeFixture, StartsWithTheGeneratedPackage) {
  const auto result = startOnce();
  ASSERT_TRUE(result.runtime);
  EXPECT_FALSE(result.reason.has_value());
  auto& engine = result.runtime->engine();
  const auto snapshot = engine.snapshot();
  EXPECT_EQ(snapshot.assetCount, 378);
  EXPECT_EQ(snapshot.themeCount, 5);
  EXPECT_EQ(snapshot.eventCount, 90);
  EXPECT_EQ(snapshot.manifestVersion, 1);
  EXPECT_EQ(snapshot.packagedBytes, totalFileBytes(root()));
  EXPECT_TRUE(snapshot.failures.isEmpty());
  // Real files, resolved inside the package.
  engine.emit(OrvoOsSoundEvents::byWireName("notice"));
  ASSERT_EQ(playback.calls.size(), 1);
  // The canonical path resolves links, so the comparison also holds where the temporary directory
  // itself lies behind one.
  EXPECT_EQ(playback.calls[0].path, QFileInfo(root() + "/awake/notice_1.wav").canonicalFilePath());
  // Waits for the disposal, so the runtime is finished before the fixture's playback and clock are
  // destroyed.
  orvo::test::waitFor(result.runtime->dispose());
}

TEST_F(RuntimeFixture, ManifestComesFromTheBundleWhenThere) {
  bool asked = false;
  // The real manifest is kept in memory before the one on disk is replaced. With "{}" on disk, a
  // started runtime must have used the text from the loader.
  const QByteArray manifest = readFile(root() + "/manifest.json");
  QFile::remove(root() + "/manifest.json");
  writeFile(root() + "/manifest.json", "{}");  // the bundle's copy wins
  auto b = bootstrap([&](QString key, bool cache) -> QCoro::Task<QString> {
    // Stays false if either the key or the cache flag differs from what is expected.
    asked = key == "assets/common/sounds/v1/manifest.json" && cache;
    co_return QString::fromUtf8(manifest);
  });
  const auto result = start(b);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(result.runtime);
}

TEST_F(RuntimeFixture, ReadinessFalseTouchesNoPackageFile) {
  bool loaderCalled = false;
  auto b = bootstrap([&](QString, bool) -> QCoro::Task<QString> {
    loaderCalled = true;
    co_return QString();
  });
  const auto result = start(b, false);
  EXPECT_FALSE(result.runtime);
  EXPECT_EQ(result.reason, QString("sound_service_unavailable"));
  EXPECT_EQ(resolverCalls, 0);
  EXPECT_FALSE(loaderCalled);
  // A later start with other inputs answers the first result.
  const auto again = start(b, true);
  EXPECT_FALSE(again.runtime);
  EXPECT_EQ(again.reason, QString("sound_service_unavailable"));
  // Still zero although readiness is now true: the bootstrap repeated its first result without
  // running the sequence again.
  EXPECT_EQ(resolverCalls, 0);
}

// An error from a callback has to become a reason in the result and must not escape from start,
// whether it is thrown directly by the readiness check or through the awaited task.
TEST_F(RuntimeFixture, ThrowingReadinessOrReadyIsUnavailable) {
  auto b = bootstrap();
  const auto result = orvo::test::waitFor(b.start(
      [] { return false; }, readyAtOnce, playback.operation(),
      []() -> bool { throw OrvoStateError(QStringLiteral("no backend")); }, [] { return false; }));
  EXPECT_EQ(result.reason, QString("sound_service_unavailable"));
  // A second bootstrap is needed, because the first one would repeat the result it already has.
  auto c = bootstrap();
  const auto failed = orvo::test::waitFor(c.start(
      [] { return false; }, []() -> QCoro::Task<void> { throw OrvoStateError(QStringLiteral("no service")); co_return; },
      playback.operation(), [] { return true; }, [] { return false; }));
  EXPECT_EQ(failed.reason, QString("sound_service_unavailable"));
}

// Damages a fresh package in one way per row and checks it twice. Calling the inspection steps
// directly shows the exact message; starting a bootstrap shows that the caller gets the same
// sound_library_unavailable for all of them.
TEST_F(RuntimeFixture, BrokenPackagesAreUnavailable) {
  const QString wav = "/awake/notice_1.wav";
  struct Row {
    const char* name;
    std::function<void(const QString&)> breakIt;
    const char* message;
  };
  // Names are judged before file types. A folder called "more" is an unrecognized file in a theme,
  // while "more.wav" passes the name check and then fails as non-regular; the licence folder works
  // the same way.
  const Row rows[] = {
      {"extra root file", [](const QString& r) { writeFile(r + "/README", "x"); }, "OS sound package contains an unrecognized entry"},
      {"extra root folder", [](const QString& r) { QDir().mkpath(r + "/smooth"); }, "OS sound package contains an unrecognized entry"},
      {"root link",
       [](const QString& r) { QFile::link(r + "/provenance.json", r + "/link.json"); },
       "OS sound package contains an unrecognized entry"},
      {"provenance is a link",
       [](const QString& r) {
         // Moves the file out of the package root, so that the link left in its place is the one
         // thing wrong.
         QFile::rename(r + "/provenance.json", r + "/../provenance.json");
         QFile::link(r + "/../provenance.json", r + "/provenance.json");
       },
       "OS sound package contains an unrecognized entry"},
      {"no build receipt",
       [](const QString& r) { QFile::remove(r + "/build-receipt.json"); },
       "OS sound package topology is incomplete"},
      {"lower-case licence",
       [](const QString& r) { writeFile(r + "/LICENSES/cc0-license.txt", "x"); },
       "OS sound package contains an unrecognized license entry"},
      {"licence starts with hyphen",
       [](const QString& r) { writeFile(r + "/LICENSES/-License.txt", "x"); },
       "OS sound package contains an unrecognized license entry"},
      {"licence starts with dot",
       [](const QString& r) { writeFile(r + "/LICENSES/.MIT-License.txt", "x"); },
       "OS sound package contains an unrecognized license entry"},
      {"licence folder",
       [](const QString& r) { QDir().mkpath(r + "/LICENSES/MIT-License.txt"); },
       "OS sound package contains a non-regular file"},
      {"no licence",
       [](const QString& r) { QFile::remove(r + "/LICENSES/CC0-License.txt"); },
       "OS sound package has no license receipt"},
      {"theme sub-folder", [](const QString& r) { QDir().mkpath(r + "/lucid/more"); }, "OS sound theme contains an unrecognized file"},
      {"theme folder named wav",
       [](const QString& r) { QDir().mkpath(r + "/lucid/more.wav"); },
       "OS sound package contains a non-regular file"},
      {"wav is a link",
       [wav](const QString& r) {
         // The old file must go first, since QFile::link does not overwrite. The link points at a
         // genuine sound in the package, so the entry fails for being a link.
         QFile::remove(r + wav);
         QFile::link(r + "/awake/boot_ready_1.wav", r + wav);
       },
       "OS sound package contains a non-regular file"},
      {"theme folder is a link",
       [](const QString& r) {
         QFile::rename(r + "/dreaming", r + "/../dreaming");
         QFile::link(r + "/../dreaming", r + "/dreaming");
       },
       "OS sound package contains an unrecognized entry"},
      {"orphan wav",
       [](const QString& r) { writeFile(r + "/awake/stray.wav", readFile(r + "/awake/notice_1.wav")); },
       "OS sound package contains a missing or orphan asset"},
      {"missing wav", [wav](const QString& r) { QFile::remove(r + wav); }, "OS sound package contains a missing or orphan asset"},
      {"wrong size",
       [wav](const QString& r) { writeFile(r + wav, readFile(r + wav) + "x"); },
       "OS sound asset integrity verification failed"},
      {"wrong digest",
       [wav](const QString& r) {
         QByteArray bytes = readFile(r + wav);
         // Flips one bit and keeps the length, so the size check passes and the digest has to
         // catch the change.
         bytes[100] = char(bytes[100] ^ 1);
         writeFile(r + wav, bytes);
       },
       "OS sound asset integrity verification failed"},
  };
  for (const Row& row : rows) {
    QTemporaryDir scratch;
    const QString packageRoot = scratch.path() + "/v1";
    SoundPackageGenerator(1).writeTo(packageRoot);
    row.breakIt(packageRoot);
    // Matches no expected message, so a damaged package that gets through all three steps fails
    // the comparison below.
    QString message = "<accepted>";
    try {
      // Each step needs the one before: the inspection yields the sound paths, parsing compares
      // them with the manifest, and verification reads the files that both agree on. The first
      // step that throws decides the message.
      const auto inventory = orvoOsSoundInspectPackage(packageRoot);
      const auto library = OrvoOsSoundLibrary::parse(readFile(packageRoot + "/manifest.json"), inventory.wavPaths);
      orvoOsSoundVerifyInstalledAssets(*library, inventory);
    } catch (const OrvoError& error) {
      message = error.message();
    }
    EXPECT_EQ(message, QString::fromLatin1(row.message)) << row.name;

    OrvoOsSoundRuntimeBootstrap::Environment env;
    env.resolver = [packageRoot] { return OrvoOsSoundAssetResolver::fromDirectory(packageRoot); };
    env.environment = [this] { return environment; };
    OrvoOsSoundRuntimeBootstrap b(noBundle, env);
    const auto result = start(b);
    EXPECT_FALSE(result.runtime) << row.name;
    EXPECT_EQ(result.reason, QString("sound_library_unavailable")) << row.name;
  }
  // The licence pattern accepts a word of letters and digits.
  writeFile(root() + "/LICENSES/MIT2-License.txt", "x");
  // Uses the fixture's undamaged package, so the added licence name is the one thing under test.
  EXPECT_TRUE(startOnce().runtime);
}

TEST_F(RuntimeFixture, NoHomeMeansSettingsCannotBeSaved) {
  // Removes HOME and leaves no USERPROFILE either, so no preferences path can be formed. Sounds
  // still start, with the reason reported next to the runtime.
  environment.clear();
  const auto result = startOnce();
  ASSERT_TRUE(result.runtime);
  EXPECT_EQ(result.reason, QString("preferences_path_unavailable"));
  const auto snapshot = result.runtime->engine().snapshot();
  ASSERT_EQ(snapshot.failures.size(), 1);
  EXPECT_EQ(snapshot.failures[0].code, "preferences_path_unavailable");
  OrvoOsSoundSettingsState settings;
  settings.volume = 20;
  try {
    orvo::test::waitFor(result.runtime->applySettings(settings));
    ADD_FAILURE();
  } catch (const OrvoIoError& error) {
    EXPECT_EQ(error.message(), "OS sound preferences path is unavailable");
  }
  // A change that could not be stored must not take effect in the engine, so the default of 80
  // remains.
  EXPECT_EQ(result.runtime->engine().settings().volume, 80);
  // USERPROFILE stands in for an empty HOME.
  environment.insert("HOME", "");
  environment.insert("USERPROFILE", home());
  EXPECT_FALSE(startOnce().reason.has_value());
}

TEST_F(RuntimeFixture, InvalidPreferencesRecoverOnTheFirstChange) {
  writeFile(preferences(), "{not json");
  const auto result = startOnce();
  ASSERT_TRUE(result.runtime);
  EXPECT_EQ(result.reason, QString("invalid_json"));
  EXPECT_EQ(result.runtime->engine().settings(), OrvoOsSoundSettingsState());
  // Starting reports the bad file but leaves its bytes alone until a setting is changed.
  EXPECT_EQ(readFile(preferences()), "{not json");
  OrvoOsSoundSettingsState settings;
  settings.volume = 20;
  orvo::test::waitFor(result.runtime->applySettings(settings));
  // The first change had to replace the bad file; this second one checks that ordinary saving
  // works afterwards.
  settings.volume = 30;
  auto later = result.runtime->applySettings(settings);
  orvo::test::waitFor(std::move(later));
  EXPECT_EQ(result.runtime->engine().settings().volume, 30);
  EXPECT_EQ(QByteArray::fromStdString(settings.toJson().dump()), readFile(preferences()));
}

TEST_F(RuntimeFixture, QueuedOperationsKeepTheRuntimeUntilTheyHaveRun) {
  auto result = startOnce();
  ASSERT_TRUE(result.runtime);
  // Observes the runtime without keeping it alive, so expired() tells when the last owner has let
  // go.
  std::weak_ptr<OrvoOsSoundRuntime> weak = result.runtime;
  playback.hold = true;
  result.runtime->engine().emit(OrvoOsSoundEvents::byWireName("notice"));
  // The disposal waits for the held sound; the change waits behind it.
  auto disposing = result.runtime->dispose();
  auto change = result.runtime->applySettings(OrvoOsSoundSettingsState());
  // Drops the test's own reference; from here on the queued operations are what keeps the runtime
  // alive.
  result.runtime.reset();
  EXPECT_FALSE(weak.expired()) << "the owner let go while work was queued";
  playback.release();
  orvo::test::waitFor(std::move(disposing));
  // The change runs after the disposal and is expected to fail. Both tasks must have ended before
  // the expiry check, as either may still hold the runtime.
  orvo::test::failureOf(std::move(change));
  EXPECT_TRUE(weak.expired());
}

TEST_F(RuntimeFixture, SavedPreferencesAreLoaded) {
  // Both values differ from the defaults, so equal settings in the engine must have come from the
  // file.
  OrvoOsSoundSettingsState saved;
  saved.theme = OrvoOsSoundTheme::dreaming;
  saved.quietMode = true;
  writeFile(preferences(), QByteArray::fromStdString(saved.toJson().dump()));
  const auto result = startOnce();
  ASSERT_TRUE(result.runtime);
  EXPECT_FALSE(result.reason.has_value());
  EXPECT_EQ(result.runtime->engine().settings(), saved);
  EXPECT_EQ(result.runtime->engine().snapshot().activeTheme, OrvoOsSoundTheme::dreaming);
}
