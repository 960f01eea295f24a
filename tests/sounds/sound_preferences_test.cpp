/*
 * Drives OrvoOsSoundPreferences against real files in a temporary directory and checks how it
 * loads, saves and recovers the sound settings. A store has to load before it writes: after a
 * loaded or absent result save works, after an invalid one it takes recoverAndSave first, and from
 * then on save works again. The fixture tests build stores on paths below a fresh directory, block
 * on the returned tasks with waitFor, and then compare the bytes on disk or read them back through
 * a second store. Failures are told apart by the status and message of a load, or by the type and
 * text of a thrown error.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/orvo_sound_test_support.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/sounds/orvo_os_sound_preferences.h"
#include "app/sounds/orvo_sound_errors.h"
#include "tests/support/orvo_wait.h"

namespace {

using Status = OrvoOsSoundPreferencesLoadStatus;

// Byte-exact text of a default settings file. Key order and the lack of spaces matter, because
// tests compare it directly with what a save writes.
const char kValid[] =
    R"({"version":1,"theme":"awake","effectsEnabled":true,"volume":80,"interactionSoundsEnabled":true,)"
    R"("notificationSoundsEnabled":true,"systemSoundsEnabled":true,"quietMode":false,"accessibilityEmphasis":false})";

// lstat examines a link itself and not its target, and the mask drops the file type bits so that
// the result compares with plain modes such as 0600. If the path is missing, the zeroed struct
// gives 0, which matches no expected mode.
mode_t modeOf(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 07777;
}

struct PreferencesTest : ::testing::Test {
  QTemporaryDir dir;
  // The fixture does not create the folders in this path, so a first save has to make them as well
  // as the file.
  QString file() const { return dir.path() + "/home/.local/share/orvo/os-sounds.json"; }
};

}  // namespace

TEST_F(PreferencesTest, MissingFileLoadsDefaultsAndSaveCreatesIt) {
  OrvoOsSoundPreferences store(file());
  const auto result = orvo::test::waitFor(store.load());
  EXPECT_EQ(result.status, Status::absent);
  EXPECT_EQ(result.settings, OrvoOsSoundSettingsState());
  EXPECT_TRUE(result.message.isEmpty());
  // The literals pin the defaults themselves; the comparison with a default-constructed state
  // would hold for other defaults too.
  EXPECT_EQ(result.settings.volume, 80);
  EXPECT_EQ(result.settings.theme, OrvoOsSoundTheme::awake);
  orvo::test::waitFor(store.save(OrvoOsSoundSettingsState()));
  EXPECT_EQ(readFile(file()), QByteArray(kValid));
  EXPECT_EQ(orvoOsSoundText(Status::invalid), "OrvoOsSoundPreferencesLoadStatus.invalid");
}

TEST_F(PreferencesTest, LoadMessages) {
  // ordered_json keeps the key order of kValid, so the text differs in the named key alone; an
  // unknown key lands at the end.
  auto with = [](const char* key, nlohmann::ordered_json value) {
    auto json = nlohmann::ordered_json::parse(kValid);
    json[key] = value;
    return QByteArray::fromStdString(json.dump());
  };
  auto without = [](const char* key) {
    auto json = nlohmann::ordered_json::parse(kValid);
    json.erase(key);
    return QByteArray::fromStdString(json.dump());
  };
  struct Row {
    const char* name;
    QByteArray content;
    const char* message;
  };
  // Type faults and value faults give different messages: the theme "Awake" is a string with an
  // unknown value, so invalid_theme, while the theme 1 is no string, so invalid_schema. 80.0 is
  // dumped with its decimal point and is refused as a volume although it equals 80.
  const Row rows[] = {
      {"not json", "not json", "invalid_json"},
      {"bad utf-8", QByteArray("{\"a\":\"\xff\"}"), "invalid_json"},
      {"array", "[]", "invalid_schema"},
      {"extra key", with("extra", 1), "invalid_schema"},
      {"missing key", without("quietMode"), "invalid_schema"},
      {"switch as text", with("quietMode", "false"), "invalid_schema"},
      {"version 2", with("version", 2), "unsupported_version"},
      {"theme label", with("theme", "Awake"), "invalid_theme"},
      {"theme number", with("theme", 1), "invalid_schema"},
      {"volume 101", with("volume", 101), "invalid_volume"},
      {"volume -1", with("volume", -1), "invalid_volume"},
      {"volume 80.5", with("volume", 80.5), "invalid_volume"},
      {"volume 80.0", with("volume", 80.0), "invalid_volume"},
  };
  for (const Row& row : rows) {
    writeFile(file(), row.content);
    OrvoOsSoundPreferences store(file());
    const auto result = orvo::test::waitFor(store.load());
    EXPECT_EQ(result.status, Status::invalid) << row.name;
    EXPECT_EQ(result.message, QString::fromLatin1(row.message)) << row.name;
    EXPECT_EQ(result.settings, OrvoOsSoundSettingsState()) << row.name;
    // Loading must leave a rejected file as it was found.
    EXPECT_EQ(readFile(file()), row.content) << row.name;
  }
  // Smooth is not the default theme, so a fallback to defaults could not pass here.
  writeFile(file(), with("theme", "smooth"));
  OrvoOsSoundPreferences store(file());
  const auto result = orvo::test::waitFor(store.load());
  EXPECT_EQ(result.status, Status::loaded);
  EXPECT_EQ(result.settings.theme, OrvoOsSoundTheme::smooth);
}

// Something exists at the path in both cases, so the answer is invalid and not absent. The link's
// target holds valid settings, which leaves the link itself as the reason for the refusal.
TEST_F(PreferencesTest, FolderOrLinkInPlaceOfTheFileIsUnreadable) {
  QDir().mkpath(file());
  OrvoOsSoundPreferences folder(file());
  auto result = orvo::test::waitFor(folder.load());
  EXPECT_EQ(result.status, Status::invalid);
  EXPECT_EQ(result.message, "unreadable_preferences");
  // The folder has to go first, since QFile::link does not replace an existing entry.
  QDir(file()).removeRecursively();
  writeFile(dir.path() + "/target.json", kValid);
  QFile::link(dir.path() + "/target.json", file());
  OrvoOsSoundPreferences link(file());
  EXPECT_EQ(orvo::test::waitFor(link.load()).message, "unreadable_preferences");
}

TEST_F(PreferencesTest, InvalidFileIsReplacedOnlyByRecovery) {
  writeFile(file(), "garbage");
  OrvoOsSoundPreferences store(file());
  orvo::test::waitFor(store.load());
  OrvoOsSoundSettingsState settings;
  settings.volume = 30;
  try {
    orvo::test::waitFor(store.save(settings));
    ADD_FAILURE();
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), "OS sound preferences must be loaded successfully");
  }
  EXPECT_EQ(readFile(file()), "garbage");
  orvo::test::waitFor(store.recoverAndSave(settings));
  // Saving 40 through the plain save shows that recovery lifted the block; reading back 30 would
  // mean that only the recovery had been written.
  settings.volume = 40;
  orvo::test::waitFor(store.save(settings));
  OrvoOsSoundPreferences reread(file());
  EXPECT_EQ(orvo::test::waitFor(reread.load()).settings.volume, 40);
}

// The two refusals differ: save asks for a successful load, recoverAndSave for a load with
// whatever result. Neither may leave a file behind.
TEST_F(PreferencesTest, WritesNeedALoadFirst) {
  OrvoOsSoundPreferences store(file());
  try {
    orvo::test::waitFor(store.save({}));
    ADD_FAILURE();
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), "OS sound preferences must be loaded successfully");
  }
  try {
    orvo::test::waitFor(store.recoverAndSave({}));
    ADD_FAILURE();
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), "OS sound preferences must be loaded first");
  }
  EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(PreferencesTest, BadVolumeAndFailedWriteLeaveTheFile) {
  writeFile(file(), kValid);
  OrvoOsSoundPreferences store(file(), [](QString, QByteArray) -> QCoro::Task<void> {
    // The unreachable co_return makes this lambda a coroutine, so the error travels through the
    // task instead of leaving the call directly.
    throw OrvoIoError(QStringLiteral("rename failed"), 0);
    co_return;
  });
  orvo::test::waitFor(store.load());
  OrvoOsSoundSettingsState settings;
  // 101 is the first value above the range. The injected writer would raise OrvoIoError, so
  // getting OrvoArgumentError shows that the volume is checked before the writer runs.
  settings.volume = 101;
  try {
    orvo::test::waitFor(store.save(settings));
    ADD_FAILURE();
  } catch (const OrvoArgumentError& error) {
    EXPECT_EQ(error.argumentName(), "volume");
    EXPECT_EQ(error.message(), "Must be 0 through 100");
  }
  settings.volume = 10;
  EXPECT_THROW(orvo::test::waitFor(store.save(settings)), OrvoIoError);
  EXPECT_EQ(readFile(file()), QByteArray(kValid));
  // A temporary file left next to the settings would appear as a second name.
  EXPECT_EQ(QDir(QFileInfo(file()).absolutePath()).entryList(QDir::Files), QStringList{"os-sounds.json"});
}

TEST_F(PreferencesTest, SavesRunInCallOrder) {
  OrvoOsSoundPreferences store(file());
  // Nothing is awaited until both saves have been issued, so the store must line them up behind
  // the load. The final volume of 2 shows that the second save was written last.
  auto load = store.load();
  OrvoOsSoundSettingsState first;
  first.volume = 1;
  OrvoOsSoundSettingsState second;
  second.volume = 2;
  auto a = store.save(first);
  auto b = store.save(second);
  orvo::test::waitFor(std::move(load));
  orvo::test::waitFor(std::move(a));
  orvo::test::waitFor(std::move(b));
  OrvoOsSoundPreferences reread(file());
  EXPECT_EQ(orvo::test::waitFor(reread.load()).settings.volume, 2);
}

TEST_F(PreferencesTest, TheFileIsPrivateAndAPlantedLinkKeepsItsTarget) {
  const QString folder = QFileInfo(file()).absolutePath();
  QDir().mkpath(folder);
  // Hard links at every name a write might use: none of them may be written through.
  const QString victim = dir.path() + "/victim";
  writeFile(victim, "precious");
  const QString pid = QString::number(QCoreApplication::applicationPid());
  // A hard link shares the victim's inode, so opening one of these names and writing to it would
  // change the victim, and a check for symbolic links would not notice.
  for (const QString& planted : {file() + ".pending", file() + ".tmp." + pid + ".1"}) {
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(planted).constData()), 0);
  }
  OrvoOsSoundPreferences store(file());
  orvo::test::waitFor(store.load());
  orvo::test::waitFor(store.save(OrvoOsSoundSettingsState()));
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_EQ(modeOf(file()), 0600);
  EXPECT_EQ(readFile(file()), QByteArray(kValid));

  // A folder the store creates is private too.
  const QString fresh = dir.path() + "/fresh/.local/share/orvo/os-sounds.json";
  OrvoOsSoundPreferences created(fresh);
  orvo::test::waitFor(created.load());
  orvo::test::waitFor(created.save(OrvoOsSoundSettingsState()));
  EXPECT_EQ(modeOf(QFileInfo(fresh).absolutePath()), 0700);
  EXPECT_EQ(modeOf(fresh), 0600);
  EXPECT_EQ(QDir(QFileInfo(fresh).absolutePath()).entryList(QDir::Files), QStringList{"os-sounds.json"});
}

TEST_F(PreferencesTest, AHostileFileIsReportedAndKeptAsideByRecovery) {
  auto with = [](const char* volume) {
    QByteArray text(kValid);
    // Edits the text and not a parsed value, because 1e400 does not fit in a double. The lambda
    // returns a copy, so the local array may go out of scope.
    return text.replace("\"volume\":80", QByteArray("\"volume\":") + volume);
  };
  struct Row {
    const char* name;
    QByteArray content;
    const char* message;
  };
  // The 30-digit integer is still valid JSON and therefore fails as a volume. The last row puts
  // 1048576 spaces before valid settings, so size is the one thing wrong with it.
  const Row rows[] = {
      {"number past a double", with("1e400"), "invalid_json"},
      {"negative number past a double", with("-1e400"), "invalid_json"},
      {"huge integer", with("123456789012345678901234567890"), "invalid_volume"},
      {"far too large", QByteArray(1 << 20, ' ') + kValid, "unreadable_preferences"},
  };
  for (const Row& row : rows) {
    // Removes the .damaged file of the previous row, so each row checks its own backup.
    QDir(QFileInfo(file()).absolutePath()).removeRecursively();
    writeFile(file(), row.content);
    OrvoOsSoundPreferences store(file());
    const auto result = orvo::test::waitFor(store.load());
    EXPECT_EQ(result.status, Status::invalid) << row.name;
    EXPECT_EQ(result.message, QString::fromLatin1(row.message)) << row.name;
    EXPECT_EQ(readFile(file()), row.content) << row.name;
    OrvoOsSoundSettingsState settings;
    settings.volume = 30;
    orvo::test::waitFor(store.recoverAndSave(settings));
    EXPECT_EQ(readFile(file() + ".damaged"), row.content) << row.name;
    settings.volume = 40;
    orvo::test::waitFor(store.save(settings));
    OrvoOsSoundPreferences reread(file());
    EXPECT_EQ(orvo::test::waitFor(reread.load()).settings.volume, 40) << row.name;
  }
}

TEST(SoundSettings, CopyWithAndEquality) {
  const OrvoOsSoundSettingsState defaults;
  OrvoOsSoundSettingsState::Changes changes;
  changes.quietMode = true;
  changes.theme = OrvoOsSoundTheme::lucid;
  const auto changed = defaults.copyWith(changes);
  EXPECT_TRUE(changed.quietMode);
  EXPECT_EQ(changed.theme, OrvoOsSoundTheme::lucid);
  EXPECT_EQ(changed.volume, 80);
  EXPECT_NE(changed, defaults);
  EXPECT_EQ(defaults.copyWith({}), defaults);
  // Equal states must hash equally, or lookups in a QHash keyed by them would miss.
  EXPECT_EQ(qHash(defaults.copyWith({})), qHash(defaults));
}
