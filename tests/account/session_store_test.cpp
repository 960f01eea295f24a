// The session stores: the host's vault over the channel and the memory store.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include "app/account/firebase_session_store.h"
#include "tests/support/orvo_fake_session_vault.h"
#include "tests/support/orvo_wait.h"



namespace {

// Gives equal sessions on each call, so a test can compare a loaded one with a fresh copy. The
// parameter is there for the test that needs an oversized text.
FirebaseSession storedSession(const QString& refreshToken = QStringLiteral("refresh-1")) {
  FirebaseSession session;
  session.identity.uid = QStringLiteral("uid-1");
  session.identity.email = QStringLiteral("anna@accounts.orvo.test");
  session.identity.displayName = QStringLiteral("Anna");
  session.idToken = QStringLiteral("id-1");
  session.refreshToken = refreshToken;
  session.expiresAtMicros = 1767225600000000;
  return session;
}

// Runs the callable and returns the error's type and message; for a PlatformError the first part
// is the host's code. A run without an exception gives two empty strings.
template <typename Run>
std::pair<QString, QString> storeFailureOf(Run run) {
  try {
    run();
  } catch (const OrvoError& error) {
    return {error.typeName(), error.message()};
  } catch (const orvo::engine::PlatformError& error) {
    return {QString::fromStdString(error.code()), QString::fromStdString(error.message().value_or(""))};
  } catch (const orvo::engine::MissingHandlerError&) {
    return {QStringLiteral("MissingHandlerError"), {}};
  }
  return {};
}

}  // namespace

// The store made by create() writes only uid, email and refresh token. The id token, name and
// expiry are dropped.
TEST(NativeVaultStoreTest, SavesLoadsAndClearsTheMinimalForm) {
  orvo::test::FakeSessionVault vault;
  auto store = QuorrelSessionStore::create(vault.appEnd());
  EXPECT_EQ(orvo::test::waitFor(store->load()), std::nullopt);

  orvo::test::waitFor(store->save(storedSession()));
  ASSERT_TRUE(vault.stored);
  EXPECT_EQ(*vault.stored, R"({"uid":"uid-1","email":"anna@accounts.orvo.test","refreshToken":"refresh-1"})");
  const auto loaded = orvo::test::waitFor(store->load());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->identity.uid, QStringLiteral("uid-1"));
  EXPECT_EQ(loaded->refreshToken, QStringLiteral("refresh-1"));
  // The id token was never stored, so load fills in this marker text, and the session needs a
  // refresh before use.
  EXPECT_EQ(loaded->idToken, QStringLiteral("refresh-required"));

  orvo::test::waitFor(store->clear());
  EXPECT_EQ(orvo::test::waitFor(store->load()), std::nullopt);
  // Creating the store calls nothing, and each load goes to the vault again, so no copy is kept in
  // the app.
  EXPECT_EQ(vault.calls, (QStringList{"load", "save", "load", "clear", "load"}));
}

// With false as the second argument the name, id token and expiry are stored too, so the loaded
// session equals the saved one in full.
TEST(NativeVaultStoreTest, FullFormWhenAsked) {
  orvo::test::FakeSessionVault vault;
  NativeVaultFirebaseSessionStore store(vault.appEnd(), false);
  orvo::test::waitFor(store.save(storedSession()));
  EXPECT_EQ(orvo::test::waitFor(store.load()), storedSession());
}

// First texts that can't be read as a session, then failures on the host's side. "[1,2]" parses
// but is no object, so it gets the same message as text that is not JSON.
TEST(NativeVaultStoreTest, BadStoredTextsAndHostFailures) {
  orvo::test::FakeSessionVault vault;
  auto store = QuorrelSessionStore::create(vault.appEnd());
  const QString invalid = QStringLiteral("The saved session is invalid.");
  struct Case {
    std::optional<std::string> stored;
    QString message;
  };
  const Case cases[] = {
      {std::string("not json"), invalid},
      {std::string("[1,2]"), invalid},
      {std::string(R"({"uid":"u","email":"e"})"), QStringLiteral("Stored Firebase session is missing refreshToken.")},
  };
  for (const auto& c : cases) {
    vault.stored = c.stored;
    EXPECT_EQ(storeFailureOf([&] { orvo::test::waitFor(store->load()); }).second, c.message);
    EXPECT_EQ(vault.stored, c.stored) << "a bad text must stay as it is";
  }

  // Removes the bad text left by the loop, so the next failure can come only from the host.
  vault.stored.reset();
  vault.failLoad = true;
  EXPECT_EQ(storeFailureOf([&] { orvo::test::waitFor(store->load()); }),
            std::make_pair(QStringLiteral("session-vault"), QStringLiteral("Windows could not read the saved session.")));
  vault.failSave = true;
  EXPECT_EQ(storeFailureOf([&] { orvo::test::waitFor(store->save(storedSession())); }).first, QStringLiteral("session-vault"));
  vault.failClear = true;
  EXPECT_EQ(storeFailureOf([&] { orvo::test::waitFor(store->clear()); }).first, QStringLiteral("session-vault"));

  // The host refuses a text beyond its limit with its format error.
  vault.failSave = false;
  // failSave had to be switched off, or it would hide the size error. 2600 characters of refresh
  // token push the text past the host's limit.
  EXPECT_EQ(storeFailureOf([&] { orvo::test::waitFor(store->save(storedSession(QString(2600, u'r')))); }),
            std::make_pair(QStringLiteral("session-format"), QStringLiteral("Invalid session data.")));
}

// A messenger with nobody listening must give its own error and not look like an empty vault.
TEST(NativeVaultStoreTest, NoHostAnswersNoHandler) {
  orvo::engine::BinaryMessenger messenger;
  auto store = QuorrelSessionStore::create(messenger.appEnd());
  EXPECT_EQ(storeFailureOf([&] { orvo::test::waitFor(store->load()); }).first, QStringLiteral("MissingHandlerError"));
}

// Unlike the vault's minimal form, the memory store returns the complete session.
TEST(MemoryStoreTest, KeepsOneSessionForTheRun) {
  auto store = makeMemoryFirebaseSessionStore();
  EXPECT_EQ(orvo::test::waitFor(store->load()), std::nullopt);
  orvo::test::waitFor(store->save(storedSession()));
  EXPECT_EQ(orvo::test::waitFor(store->load()), storedSession());
  EXPECT_EQ(orvo::test::waitFor(store->load()), storedSession()) << "a load must not use the session up";
  orvo::test::waitFor(store->clear());
  EXPECT_EQ(orvo::test::waitFor(store->load()), std::nullopt);
}
