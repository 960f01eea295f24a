// The Helix cloud vault against the functions host: the listing (pages, repeated cursors, the page
// cap, unusable ids), cancelling with the local import records, saving an unlocked phone copy and
// the file identity.
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_preferences.h"
#include "app/helix/orvo_helix_vault.h"
#include "tests/support/orvo_helix_backend.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::FunctionReply;
using orvo::test::HelixBackend;

namespace {

// Waits for the task and turns the outcome into text the tests can compare: the message of a
// caught OrvoError, or the word "succeeded". A test that expects a failure message therefore also
// fails when the call goes through. An exception of another type is not caught here and reaches
// the test itself.
template <typename T>
QString vaultFailure(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("succeeded");
}

// A ready one-layer entry with zero bytes and an empty digest, enough for listing and cancelling.
// The phone copy test builds its own entry because it needs a real size and hash.
ordered_json vaultEntry(const std::string& id, const std::string& name = "a.txt") {
  return {{"id", id}, {"name", name}, {"phase", "ready"}, {"layers", {1}}, {"bytes", 0}, {"sha256", ""}};
}

QStringList idsOf(const QList<ordered_json>& entries) {
  QStringList ids;
  // A missing id becomes an empty string, but an id of another type makes value() throw, so a
  // numeric id that slipped through a listing would fail the test rather than vanish.
  for (const ordered_json& entry : entries) ids << QString::fromStdString(entry.value("id", std::string()));
  return ids;
}

// Member order matters: the backends take references to the clock, the functions host and the
// server, so those come first. Destruction runs in reverse, which removes the auth controller
// before the clock it points to.
class HelixVaultTest : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  OrvoFakeClock clock;
  orvo::test::FakeFirebaseBackend functions{clock};
  orvo::test::TestServer server;
  HelixBackend helix{functions, server};
  std::unique_ptr<OrvoAuthController> auth;
  OrvoPreferences preferences{home.path(QStringLiteral("preferences.json"))};
  QString uid;
  QString bobUid;

  // Both accounts share one password so that a test can switch from alice to bob on the same
  // controller. Each test starts signed in as alice.
  void SetUp() override {
    functions.serveOn(server);
    const QString password = QStringLiteral("correct horse");
    uid = functions.addAccount(QStringLiteral("alice@") + orvo::test::FakeFirebaseBackend::kDomain, password).uid;
    bobUid = functions.addAccount(QStringLiteral("bob@") + orvo::test::FakeFirebaseBackend::kDomain, password).uid;
    OrvoAuthController::Dependencies d;
    d.config = orvo::test::FakeFirebaseBackend::config(server);
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(std::move(d));
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("alice"), password)));
    preferences.load();
  }
  // Builds a new vault on each call, tied to whoever is signed in at that moment. All of them
  // share the fixture's preferences, which is how cancel finds the import records a test wrote.
  // The identity function is optional and empty by default.
  OrvoHelixVault vault(OrvoHelixVault::Identity identity = {}) {
    return OrvoHelixVault::auth(auth.get(), &clock, {{}, std::move(identity), &preferences});
  }
  // ASSERT_TRUE returns from this helper only, so the calling test carries on after a failed
  // write, though it is still marked as failed.
  void record(const QString& key, const QString& value) { ASSERT_TRUE(orvo::test::waitFor(preferences.setString(key, value))); }
};

}  // namespace

TEST_F(HelixVaultTest, ListingJoinsPagesInOrderAndSendsCursorsAfterTheFirst) {
  for (int i = 0; i < 5; ++i) helix.vaultFiles.append(vaultEntry("f" + std::to_string(i)));
  // Five files at two a page arrive as 2, 2 and 1, so three requests are expected: the first
  // without a cursor, then page-1 and page-2.
  helix.vaultPageSize = 2;
  const QList<ordered_json> files = orvo::test::waitFor(vault().files());
  EXPECT_EQ(idsOf(files), (QStringList{"f0", "f1", "f2", "f3", "f4"}));
  const QList<orvo::test::FunctionCall> calls = helix.calls(QStringLiteral("vaultList"));
  ASSERT_EQ(calls.size(), 3);
  EXPECT_FALSE(calls[0].data.contains("cursor"));
  EXPECT_EQ(calls[1].data.value("cursor", std::string()), "page-1");
  EXPECT_EQ(calls[2].data.value("cursor", std::string()), "page-2");
  EXPECT_EQ(calls[0].data["target"], (ordered_json{{"kind", "cloud"}, {"id", "profile"}}));

  helix.vaultFiles = {vaultEntry("only")};
  EXPECT_EQ(idsOf(orvo::test::waitFor(vault().files())), QStringList{"only"});
  EXPECT_EQ(helix.calls(QStringLiteral("vaultList")).size(), 4);  // a null cursor ends at once
}

TEST_F(HelixVaultTest, EntriesWithoutAUsableIdAreLeftOut) {
  // The length limit is tested from both sides: 128 characters are kept and 129 are dropped. An
  // empty id, path characters, a space, a non-ASCII letter, a missing id and a numeric id each
  // remove just that entry; the rest of the listing still succeeds.
  helix.vaultFiles = {vaultEntry("good_1-A"), vaultEntry(""), vaultEntry("../up"), vaultEntry("a/b"),
                      vaultEntry("sp ace"), vaultEntry(std::string(129, 'x')), vaultEntry(std::string(128, 'y')),
                      vaultEntry("caf\xc3\xa9"), {{"name", "no id"}}, {{"id", 7}}};
  EXPECT_EQ(idsOf(orvo::test::waitFor(vault().files())), (QStringList{"good_1-A", QString(128, u'y')}));
}

TEST_F(HelixVaultTest, ListingFaultsFail) {
  const ordered_json page1 = {{"files", {vaultEntry("a")}}, {"nextCursor", "c1"}};
  // Hands back the cursor that led to this page. Following it would ask for the same page again,
  // so the listing has to stop with an error.
  const ordered_json same = {{"files", {vaultEntry("b")}}, {"nextCursor", "c1"}};
  struct Case {
    const char* name;
    QList<ordered_json> replies;
    QString failure;
  } cases[] = {
      {"repeated cursor", {page1, same}, QStringLiteral("Helix returned a repeated page. Refresh the vault.")},
      {"files not a list", {{{"files", "x"}, {"nextCursor", nullptr}}}, QStringLiteral("Helix service unavailable.")},
      {"entry not an object", {{{"files", {1}}, {"nextCursor", nullptr}}}, QStringLiteral("Helix service unavailable.")},
      {"cursor a number", {{{"files", ordered_json::array()}, {"nextCursor", 3}}}, QStringLiteral("Helix service unavailable.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const ordered_json& reply : c.replies) helix.scripted["vaultList"].append(FunctionReply::result(reply));
    EXPECT_EQ(vaultFailure(vault().files()), c.failure);
    // Drops replies the case did not use, so they cannot answer the next case's request.
    helix.scripted.clear();
  }
}

TEST_F(HelixVaultTest, ListingGivesUpAfterTheLastAllowedPage) {
  helix.vaultEndless = true;
  helix.vaultPageSize = 1;
  helix.vaultFiles = {vaultEntry("a")};
  EXPECT_EQ(vaultFailure(vault().files()), QStringLiteral("Helix returned too many pages."));
  // The count is exact: the last allowed page is still requested, nothing is requested after it,
  // and the caller gets an error instead of a partial list.
  EXPECT_EQ(helix.calls(QStringLiteral("vaultList")).size(), kOrvoHelixVaultMaxPages);
}

TEST_F(HelixVaultTest, CancelForgetsThisAccountsRecordsOfThatIdOnly) {
  // Import records are keyed by this prefix, which includes the account's uid and a closing dot.
  // The cloud id is inside the JSON value, so cancel has to read the values to find its matches.
  const QString mine = QStringLiteral("helix.import.") + uid + u'.';
  const QString bobs = QStringLiteral("helix.import.") + bobUid + u'.';
  record(mine + "p1", R"({"uid":"u","id":"x1","name":"a"})");
  record(mine + "p2", R"({"id":"x1"})");
  record(mine + "p3", R"({"id":"x2"})");
  // From here on come the near misses that must survive: text that does not parse, an array that
  // merely contains the id, another account's record, a key without the full prefix, and an
  // integer value.
  record(mine + "p4", QStringLiteral("not json"));
  record(mine + "p5", QStringLiteral("[\"x1\"]"));
  record(bobs + "p1", R"({"id":"x1"})");
  record(QStringLiteral("helix.importx1"), R"({"id":"x1"})");
  ASSERT_TRUE(orvo::test::waitFor(preferences.setInt(mine + "p6", 4)));
  helix.vaultFiles = {vaultEntry("x1"), vaultEntry("x2")};

  // Only the first cancel meets this scripted error; the second one below reaches the backend's
  // normal handling and succeeds.
  helix.scripted["vaultCancel"].append(FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("down")));
  EXPECT_NE(vaultFailure(vault().cancel(vaultEntry("x1"))), QStringLiteral("succeeded"));
  EXPECT_TRUE(preferences.contains(mine + "p1"));  // a failed cancel touches nothing local

  orvo::test::waitFor(vault().cancel(vaultEntry("x1")));
  EXPECT_FALSE(preferences.contains(mine + "p1"));
  EXPECT_FALSE(preferences.contains(mine + "p2"));
  for (const QString& kept : {mine + "p3", mine + "p4", mine + "p5", mine + "p6", bobs + "p1", QStringLiteral("helix.importx1")}) {
    EXPECT_TRUE(preferences.contains(kept)) << kept.toStdString();
  }
  EXPECT_EQ(idsOf(helix.vaultFiles), QStringList{"x2"});
  const QList<orvo::test::FunctionCall> calls = helix.calls(QStringLiteral("vaultCancel"));
  ASSERT_FALSE(calls.isEmpty());
  // Cancel targets the file's own id, whereas listing and setup use the id "profile".
  EXPECT_EQ(calls.last().data["target"], (ordered_json{{"kind", "cloud"}, {"id", "x1"}}));
}

TEST_F(HelixVaultTest, PhoneCopyIsSavedOnlyWhenReadyAndMatching) {
  const QByteArray plain("phone copy");
  const std::string digest = QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex().toStdString();
  // The name tries to climb out of the folder, which the successful save below has to prevent.
  const ordered_json ready = {{"id", "c1"}, {"name", "../notes/a.txt"}, {"phase", "ready"}, {"bytes", plain.size()}, {"sha256", digest}};
  const QString folder = home.path(QStringLiteral("Downloads"));
  ASSERT_TRUE(QDir().mkpath(folder));
  struct Case {
    const char* field;
    // Each case spoils one field of a valid entry. The text is 10 bytes long, so the size is tried
    // as 11 and as the string "10", which is refused for its type although the number is right.
    ordered_json value;
  } refused[] = {{"phase", "uploading"}, {"bytes", plain.size() + 1}, {"bytes", "10"}, {"sha256", std::string(64, '0')}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.field);
    ordered_json entry = ready;
    entry[c.field] = c.value;
    EXPECT_EQ(vaultFailure(vault().savePhoneCopy(entry, folder, plain)), QStringLiteral("The cloud download does not match this file."));
  }
  // Hidden files are listed too, so a leftover temporary dot file would also be noticed.
  EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

  const QString saved = orvo::test::waitFor(vault().savePhoneCopy(ready, folder, plain));
  EXPECT_EQ(QFileInfo(saved).absolutePath(), QDir(folder).absolutePath());
  EXPECT_FALSE(QFileInfo(saved).fileName().contains(u'/'));
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), plain);
}

TEST_F(HelixVaultTest, FileIdentityFollowsTheFileNotThePath) {
  const QString path = home.path(QStringLiteral("photo.jpg"));
  const QString other = home.path(QStringLiteral("other.jpg"));
  // Both files hold the same byte, so content cannot be what tells them apart.
  for (const QString& p : {path, other}) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  const std::optional<QString> first = orvoHelixFileIdentity(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(orvoHelixFileIdentity(path), first);  // stable
  EXPECT_TRUE(first->contains(u':'));
  // Both files exist until the rename, so their identities cannot coincide through reuse of a
  // freed one.
  ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
  EXPECT_NE(orvoHelixFileIdentity(path), first);  // replaced by another file
  EXPECT_EQ(orvoHelixFileIdentity(home.path(QStringLiteral("missing"))), std::nullopt);
  EXPECT_EQ(orvoHelixFileIdentity(QString()), std::nullopt);

  // A supplied identity function replaces the real lookup; without one the vault gives the same
  // answer as orvoHelixFileIdentity.
  const OrvoHelixVault seamed = vault([](const QString&) { return std::optional<QString>(QStringLiteral("vol:1")); });
  EXPECT_EQ(seamed.identity(path), QStringLiteral("vol:1"));
  EXPECT_EQ(vault().identity(path), orvoHelixFileIdentity(path));
}

TEST_F(HelixVaultTest, SignedOutOrChangedAccountSendsNothing) {
  try {
    OrvoHelixVault::auth(OrvoAuthController::signedOut().get());
    // Reached only if no exception was thrown; without it the test would pass silently when a
    // signed-out vault is accepted.
    ADD_FAILURE() << "a signed-out vault was made";
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Sign in to use Helix."));
  }
  // Must be made before bob signs in on the same controller, because the vault is bound to the
  // account present at its creation.
  const OrvoHelixVault alices = vault();
  ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("bob"), QStringLiteral("correct horse"))));
  EXPECT_EQ(vaultFailure(alices.files()), QStringLiteral("Account changed."));
  EXPECT_EQ(vaultFailure(alices.reserveThroughAccount({{"bytes", 1}})), QStringLiteral("Account changed."));
  // The account check comes before any request, so neither the listing nor the reservation reaches
  // the host.
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultList")).isEmpty());
  EXPECT_TRUE(functions.callsOf(QStringLiteral("reserveOsUpload")).isEmpty());
}

TEST_F(HelixVaultTest, ProfileAndSetupSpeakToTheProfileTarget) {
  // The fallback is the opposite of the expected value, here and after setup, so a reply that
  // lacks the field fails instead of passing by default.
  EXPECT_EQ(orvo::test::waitFor(vault().profile()).value("setup", true), false);
  QStringList answers;
  // The spaces around each answer and inside the password would reveal any trimming on the way to
  // the host.
  for (int i = 0; i < 30; ++i) answers << QStringLiteral(" answer %1 ").arg(i);
  orvo::test::waitFor(vault().setup(QStringLiteral("pass word"), answers));
  EXPECT_EQ(orvo::test::waitFor(vault().profile()).value("setup", false), true);
  const QList<orvo::test::FunctionCall> calls = helix.calls(QStringLiteral("vaultSetup"));
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].data["target"], (ordered_json{{"kind", "cloud"}, {"id", "profile"}}));
  EXPECT_EQ(calls[0].data["password"], "pass word");
  ASSERT_EQ(calls[0].data["answers"].size(), 30u);
  EXPECT_EQ(calls[0].data["answers"][29], " answer 29 ");  // sent as typed
}
