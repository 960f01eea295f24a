/*
 * Checks that a profile survives the trip to disk and back, and what the store does when the path
 * holds something unexpected. A save writes the JSON file and a Markdown summary beside it; a load
 * gives the stored profile, or the empty one when the file is missing or unusable. Profiles are
 * compared in encoded form. The order of calls matters: a load waits for saves still running, and
 * it is also what moves a damaged file aside so that a later save may write.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_json.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_profile_store.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"
#include "tests/writing/writing_test_support.h"

namespace {

using orvo::test::contentOf;
using Profile = OrvoVavuRuvezProfile;

using orvo::test::encodedProfile;

// Passes one text for both arguments, so its words count as having survived; "Hi McKay" leaves the
// token McKay, which a later test replaces in the encoded bytes.
Profile committed(const QString& text) {
  Profile profile;
  profile.observeCommit(text, text, OrvoVavuRuvezRegister::neutral);
  return profile;
}

// lstat reads the entry itself and not a link's target. If it fails, the zeroed struct yields mode
// 0, which matches none of the expected modes.
mode_t modeOf(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 0777;
}

// A failed ASSERT leaves only this helper, not the calling test. The file is closed, and its
// buffer flushed, on return.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  QString path() const { return home.path(QStringLiteral(".local/share/orvo/vavu-ruvez-profile-v1.json")); }
  QString summary() const { return home.path(QStringLiteral(".local/share/orvo/VavuRuvez.md")); }

  // Must stay above store, whose initializer calls path() and so needs a constructed home.
  orvo::test::TempHome home;
  OrvoVavuRuvezProfileStore store{path()};
};

TEST_F(ProfileStoreTest, SavesBothFilesPrivatelyAndLoadsThemBack) {
  const Profile profile = committed(QStringLiteral("Hi McKay"));
  orvo::test::waitFor(store.save(profile));
  EXPECT_EQ(contentOf(path()).toStdString(), encodedProfile(profile));
  EXPECT_EQ(QString::fromUtf8(contentOf(summary())), profile.toMarkdown());
  EXPECT_EQ(store.summaryPath(), summary());
  EXPECT_EQ(modeOf(path()), 0600u);
  EXPECT_EQ(modeOf(summary()), 0600u);
  EXPECT_EQ(modeOf(QFileInfo(path()).path()), 0700u);
  EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".pending")));
  EXPECT_EQ(encodedProfile(orvo::test::waitFor(store.load())), encodedProfile(profile));
  // The temporary store lives to the end of the full expression, so it outlasts the wait for its
  // load.
  EXPECT_EQ(encodedProfile(orvo::test::waitFor(OrvoVavuRuvezProfileStore(home.path(QStringLiteral("none.json"))).load())),
            encodedProfile(Profile::empty()));
}

TEST_F(ProfileStoreTest, SavesLandInCallOrderAndALoadWaitsForThem) {
  Profile profile;
  std::vector<QCoro::Task<void>> saves;
  for (int i = 0; i < 12; ++i) {
    profile.observeCommit(QStringLiteral("Tok'%1").arg(i), QStringLiteral("Tok'%1").arg(i), OrvoVavuRuvezRegister::neutral);
    saves.push_back(store.save(profile));
  }
  // Taken before Late'x is observed: a save must write the profile as it stood at the call, and
  // later changes to the object must not leak in.
  const std::string last = encodedProfile(profile);
  profile.observeCommit(QStringLiteral("Late'x"), QStringLiteral("Late'x"), OrvoVavuRuvezRegister::neutral);
  // Not awaited: the load itself must wait for the saves still running for this file.
  EXPECT_EQ(encodedProfile(orvo::test::waitFor(store.load())), last);
  // The file proves the order only once the twelve saves have finished, since an earlier one
  // landing late would show here.
  for (auto& save : saves) orvo::test::waitFor(std::move(save));
  EXPECT_EQ(contentOf(path()).toStdString(), last);
}

TEST_F(ProfileStoreTest, ReadsAtMost131072UnitsAnd524288Bytes) {
  const std::string body = encodedProfile(committed(QStringLiteral("Hi McKay")));
  // Leading spaces are legal JSON, so padding changes the size and not the profile. With a
  // one-byte pad the loop stops at exactly size bytes.
  const auto padded = [&body](qsizetype size, const QByteArray& pad) {
    QByteArray bytes = QByteArray::fromStdString(body);
    while (bytes.size() + pad.size() <= size) bytes.prepend(pad);
    return bytes;
  };
  struct Case {
    const char* name;
    QByteArray bytes;
    bool loads;
  };
  // A space is one byte and one unit, so the first two cases sit on either side of the unit limit.
  // The \xff literal is split from "ay" because a is a hex digit and would extend the escape.
  const QList<Case> cases{
      {"131,072 units", padded(131'072, " "), true},
      {"131,073 units", padded(131'073, " "), false},
      // 3 bytes a unit at most, so no file near the byte cap is within the unit cap.
      {"524,289 bytes", padded(524'289, " "), false},
      {"malformed UTF-8", QByteArray::fromStdString(body).replace("McKay", "Mc\xff" "ay"), false},
      {"not JSON", "{\"version\":1,", false},
      {"an ordinary word as a token", QByteArray::fromStdString(body).replace("McKay", "hello"), false},
  };
  for (const Case& c : cases) {
    writeFile(path(), c.bytes);
    // Clears the copy left by the case before, which would otherwise stand in for this one's.
    QFile::remove(path() + QStringLiteral(".damaged"));
    EXPECT_EQ(encodedProfile(orvo::test::waitFor(store.load())) == body, c.loads) << c.name;
    // A damaged file is kept aside, never lost to the next save.
    EXPECT_EQ(QFile::exists(path() + QStringLiteral(".damaged")), !c.loads) << c.name;
    if (!c.loads) {
      EXPECT_EQ(contentOf(path() + QStringLiteral(".damaged")), c.bytes) << c.name;
    }
  }
}

TEST_F(ProfileStoreTest, ADamagedFileThatCannotBeMovedIsNeverOverwritten) {
  // With ".damaged" taken, the next free name is one unit longer than a file name may be: the
  // rename fails even for root, while ".pending" still fits.
  const QString longName = home.path(QStringLiteral(".local/share/orvo/") + QString(247, u'p'));
  // 247 characters plus the 8 of ".damaged" or ".pending" make 255, the usual limit for a file
  // name on Linux; one more makes 256.
  writeFile(longName + QStringLiteral(".damaged"), "earlier");
  writeFile(longName, "damaged");
  const OrvoVavuRuvezProfileStore stuck(longName);
  EXPECT_EQ(encodedProfile(orvo::test::waitFor(stuck.load())), encodedProfile(Profile::empty()));
  // The load could not put the damaged bytes aside, so this save has to finish without replacing
  // them.
  orvo::test::waitFor(stuck.save(committed(QStringLiteral("Hi McKay"))));
  EXPECT_EQ(contentOf(longName), "damaged");

  // Moved aside, the next save writes a valid file and the damaged one stays beside it.
  writeFile(path(), "damaged");
  // The load is what moves the file aside, so it has to come before the save.
  orvo::test::waitFor(store.load());
  orvo::test::waitFor(store.save(committed(QStringLiteral("Hi McKay"))));
  EXPECT_EQ(contentOf(path()).toStdString(), encodedProfile(committed(QStringLiteral("Hi McKay"))));
  EXPECT_EQ(contentOf(path() + QStringLiteral(".damaged")), "damaged");
}

TEST_F(ProfileStoreTest, PlantedLinksReceiveNothing) {
  const QString target = home.path(QStringLiteral("elsewhere"));
  writeFile(target, "keep");
  QDir().mkpath(QFileInfo(path()).path());
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path() + ".pending").constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(summary()).constData()), 0);
  // A save that opened either name and followed the link would overwrite "keep" in the target.
  orvo::test::waitFor(store.save(committed(QStringLiteral("Hi McKay"))));
  EXPECT_EQ(contentOf(target), "keep");
  EXPECT_EQ(QFileInfo(summary()).isSymLink(), false);
  EXPECT_EQ(contentOf(path()).toStdString(), encodedProfile(committed(QStringLiteral("Hi McKay"))));
}

TEST_F(ProfileStoreTest, AFifoAtThePathLoadsAsEmpty) {
  QDir().mkpath(QFileInfo(path()).path());
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // load that simply opened it would hang the test.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
  EXPECT_EQ(encodedProfile(orvo::test::waitFor(store.load())), encodedProfile(Profile::empty()));
}

TEST(ProfileStore, WithoutAFileTheProfileStaysInMemory) {
  const OrvoVavuRuvezProfileStore memory(std::nullopt);
  orvo::test::waitFor(memory.save(committed(QStringLiteral("Hi McKay"))));
  // The store keeps no copy of its own: without a path the save completes, and a later load still
  // gives the empty profile.
  EXPECT_EQ(encodedProfile(orvo::test::waitFor(memory.load())), encodedProfile(Profile::empty()));
  EXPECT_FALSE(memory.summaryPath());
}

TEST(ProfileStore, ProfilesLieUnderTheHomeFolderLiterally) {
  using Engine = OrvoVavuRuvezAdaptiveTextEngine;
  struct Case {
    const char* name;
    OrvoEnvironmentMap environment;
    std::optional<QString> folder;
  };
  // XDG_DATA_HOME changes nothing, even without HOME. An empty HOME lets USERPROFILE step in, and
  // a relative one gives no folder at all.
  const QList<Case> cases{
      {"HOME", {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, QStringLiteral("/home/u/.local/share/orvo")},
      {"empty HOME takes USERPROFILE", {{"HOME", ""}, {"USERPROFILE", "/users/u"}},
       QStringLiteral("/users/u/.local/share/orvo")},
      {"no HOME", {{"XDG_DATA_HOME", "/data"}}, std::nullopt},
      {"empty HOME", {{"HOME", ""}}, std::nullopt},
      {"relative HOME", {{"HOME", "home/u"}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Engine::profileFolderOf(c.environment), c.folder) << c.name;

  const QString folder = QStringLiteral("/h/.local/share/orvo");
  // Without an owner the file lies directly in the folder; an owner id becomes a hashed subfolder,
  // so the id itself does not appear in the path.
  EXPECT_EQ(Engine::profilePath(folder, std::nullopt), folder + QStringLiteral("/vavu-ruvez-profile-v1.json"));
  // SHA-256 of the UTF-8 bytes of "abc".
  EXPECT_EQ(Engine::profilePath(folder, QStringLiteral("abc")),
            folder + QStringLiteral("/vavu-ruvez/profiles/"
                                    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad/profile-v1.json"));
  EXPECT_EQ(Engine::profilePath(std::nullopt, QStringLiteral("abc")), std::nullopt);
}

}  // namespace
