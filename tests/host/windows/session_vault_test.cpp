/*
 * Drives the session vault through a method channel, so a call passes the messenger and codec, the
 * vault and then a credential backend before the answer is compared. VaultRig ties those parts
 * together, and each test picks the backend that forces the behaviour it needs: in memory,
 * failing, slow or scripted as a lockable keyring. Tables of Row hold calls with their expected
 * answers, and calls on one rig share its store, so their order matters. The last test starts its
 * own binary again inside a private D-Bus session and judges the child by its output and exit
 * code.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <qcoro/qcorotimer.h>

#include "engine/binary_messenger.h"
#include "host/windows/keychain_credential_backend.h"
#include "host/windows/session_vault.h"
#include "tests/support/orvo_channel_call.h"

using namespace orvo::engine;
using namespace orvo::host;
using Answer = orvo::test::ChannelAnswer;

namespace {

const QString kVaultChannel = QStringLiteral("orvo/session_vault");

// The vault behind a real messenger and codec, as the app reaches it.
struct VaultRig {
  // The default target is worked out anew at each construction, so it follows the environment of
  // that moment. Tests that need a fixed entry pass the target themselves. Members are built in
  // declaration order, not in the order of this list, so messenger must stay declared before host
  // and app, which take its two ends.
  explicit VaultRig(std::shared_ptr<CredentialBackend> backend, QString target = sessionCredentialTarget())
      : vault(std::make_shared<SessionVault>(std::move(backend), std::move(target))),
        host(messenger.hostEnd(), kVaultChannel),
        app(messenger.appEnd(), kVaultChannel) {
    // The handler holds its own shared_ptr to the vault, so the vault lives at least as long as
    // the handler does.
    host.setMethodCallHandler([v = vault](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      v->HandleSessionVaultCall(call, std::move(result));
    });
  }
  Answer call(const std::string& method, EncodableValue argument = {}) {
    return orvo::test::callChannel(app, method, std::move(argument));
  }

  BinaryMessenger messenger;
  std::shared_ptr<SessionVault> vault;
  MethodChannel host;
  MethodChannel app;
};

// A count of zero or less gives an empty string. The length in bytes is count times the size of
// unit, so a two-byte character doubles it.
std::string repeat(const std::string& unit, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += unit;
  return text;
}

// One call and its expected answer. Rows that expect an error leave value empty and rows that
// expect success leave code and message empty; the loops compare just the fields that fit the
// kind.
struct Row {
  const char* what;
  std::string method;
  EncodableValue argument;
  Answer::Kind kind;
  EncodableValue value;  // on success
  std::string code;      // on error
  std::string message;
};

const std::string kFormat = "session-format";
const std::string kInvalid = "Invalid session data.";

// All rows run against one rig, so each sees what the earlier ones stored. Moving or removing a
// row can change what a later load must return.
TEST(SessionVault, MethodTableInOrder) {
  VaultRig rig(std::make_shared<MemoryCredentialBackend>());
  const std::string record = R"({"uid":"u1","email":"a@b.c","refreshToken":"r1"})";
  const std::string replaced = R"({"uid":"u2","email":"d@e.f","refreshToken":"r2"})";
  const std::string exact = repeat("\xC3\xA9", 1280);     // 1280 characters, 2560 bytes
  const std::string tooLong = repeat("a", 2561);
  // Shows that the limit counts UTF-8 bytes: 1281 characters would pass a limit of 2560
  // characters, but at two bytes each they make 2562 and are refused.
  const std::string wideTooLong = repeat("\xC3\xA9", 1281);  // 1281 characters, 2562 bytes
  EncodableMap map;
  map.set(EncodableValue("uid"), EncodableValue("u1"));

  const std::vector<Row> rows = {
      {"load before any save", "load", {}, Answer::Success, EncodableValue(), "", ""},
      {"clear before any save", "clear", {}, Answer::Success, EncodableValue(), "", ""},
      {"save without argument", "save", {}, Answer::Error, {}, kFormat, kInvalid},
      {"save empty", "save", EncodableValue(""), Answer::Error, {}, kFormat, kInvalid},
      {"save number", "save", EncodableValue(42), Answer::Error, {}, kFormat, kInvalid},
      {"save map", "save", EncodableValue(map), Answer::Error, {}, kFormat, kInvalid},
      {"save 2561 bytes", "save", EncodableValue(tooLong), Answer::Error, {}, kFormat, kInvalid},
      {"save 1281 two-byte characters", "save", EncodableValue(wideTooLong), Answer::Error, {}, kFormat, kInvalid},
      {"nothing was stored by refused saves", "load", {}, Answer::Success, EncodableValue(), "", ""},
      {"save exactly 2560 bytes", "save", EncodableValue(exact), Answer::Success, EncodableValue(), "", ""},
      {"load gives the same bytes", "load", EncodableValue("ignored"), Answer::Success, EncodableValue(exact), "", ""},
      {"save a record", "save", EncodableValue(record), Answer::Success, EncodableValue(), "", ""},
      {"save replaces", "save", EncodableValue(replaced), Answer::Success, EncodableValue(), "", ""},
      {"load the replacement", "load", {}, Answer::Success, EncodableValue(replaced), "", ""},
      {"clear", "clear", EncodableValue(1), Answer::Success, EncodableValue(), "", ""},
      {"load after clear", "load", {}, Answer::Success, EncodableValue(), "", ""},
      {"clear twice", "clear", {}, Answer::Success, EncodableValue(), "", ""},
      {"Save in another case", "Save", EncodableValue(record), Answer::NotImplemented, {}, "", ""},
      {"LOAD in another case", "LOAD", {}, Answer::NotImplemented, {}, "", ""},
      {"unknown method", "delete", {}, Answer::NotImplemented, {}, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Answer answer = rig.call(row.method, row.argument);
    // A wrong kind ends the whole test, because the later rows rely on the state this call should
    // have left.
    ASSERT_EQ(answer.kind, row.kind);
    if (row.kind == Answer::Success) {
      EXPECT_EQ(answer.value, row.value);
    }
    if (row.kind == Answer::Error) {
      EXPECT_EQ(answer.code, row.code);
      EXPECT_EQ(answer.message, row.message);
      // The details field of a format error must stay null, so nothing beyond the code and the
      // fixed message is passed on.
      EXPECT_TRUE(answer.detailsNull);
    }
  }
}

// A store that fails every operation.
class FailingBackend : public CredentialBackend {
 public:
  // Failure is reported as a status rather than an exception, so the vault has to turn the status
  // into a channel error itself.
  QCoro::Task<CredentialStatus> write(QString, QString, QByteArray) override { co_return CredentialStatus::Failed; }
  QCoro::Task<CredentialRead> read(QString) override { co_return CredentialRead{CredentialStatus::Failed, {}}; }
  QCoro::Task<CredentialStatus> remove(QString) override { co_return CredentialStatus::Failed; }
};

// Each operation has its own sentence under one shared code. The last row sends an empty session
// to the same failing store and still expects the format error, which shows that the argument
// check takes precedence over the store's failure.
TEST(SessionVault, StoreFailuresGiveTheVaultSentences) {
  VaultRig rig(std::make_shared<FailingBackend>());
  const std::vector<Row> rows = {
      {"save", "save", EncodableValue("x"), Answer::Error, {}, "session-vault", "Windows could not save the session."},
      {"load", "load", {}, Answer::Error, {}, "session-vault", "Windows could not read the saved session."},
      {"clear", "clear", {}, Answer::Error, {}, "session-vault", "Windows could not clear the session."},
      {"format before store", "save", EncodableValue(""), Answer::Error, {}, kFormat, kInvalid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Answer answer = rig.call(row.method, row.argument);
    ASSERT_EQ(answer.kind, row.kind);
    EXPECT_EQ(answer.code, row.code);
    EXPECT_EQ(answer.message, row.message);
  }
}

TEST(SessionVault, StoredBytesThatAreNotTextCountAsUnreadable) {
  auto backend = std::make_shared<MemoryCredentialBackend>();
  // Written straight to the backend, past the checks that a save goes through. The byte 0xFF never
  // occurs in valid UTF-8, so this entry can be found but not decoded. The write has to finish
  // before the load below.
  orvo::test::waitFor(backend->write(sessionCredentialTarget(), QStringLiteral("Tamberlo"), QByteArray("\xff\xfe", 2)));
  VaultRig rig(backend);
  Answer answer = rig.call("load");
  ASSERT_EQ(answer.kind, Answer::Error);
  EXPECT_EQ(answer.message, "Windows could not read the saved session.");
}

// The first write is slow: without a queue the second save would be overwritten by the first.
class SlowFirstWriteBackend : public MemoryCredentialBackend {
 public:
  // The parameters are taken by value, so they live in the coroutine frame and are still valid
  // after the wait.
  QCoro::Task<CredentialStatus> write(QString target, QString user, QByteArray secret) override {
    // The counter goes up before the coroutine suspends. A second write that arrives during the
    // wait therefore sees 1 and skips the delay, which is what lets it overtake the first if
    // nothing queues the calls.
    if (writes_++ == 0) {
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(40);
      co_await timer;
    }
    co_return co_await MemoryCredentialBackend::write(target, user, secret);
  }

 private:
  int writes_ = 0;
};

// Three calls are under way at once, with the slow one first. If they were not queued, the second
// save and the load could finish during the 40 ms wait and "first" would come last in order.
TEST(SessionVault, CallsAreAnsweredInArrivalOrder) {
  VaultRig rig(std::make_shared<SlowFirstWriteBackend>());
  std::vector<std::string> order;
  EncodableValue loaded;
  // The coroutine reaches order and rig through the lambda's captures, so the lambda object must
  // outlive the task; both lambdas stay in scope until all the waits are done. The text is a copy
  // owned by the coroutine.
  auto save = [&](std::string text) -> QCoro::Task<void> {
    co_await rig.app.invokeMethod("save", EncodableValue(text));
    order.push_back(text);
  };
  auto load = [&]() -> QCoro::Task<void> {
    loaded = co_await rig.app.invokeMethod("load");
    order.push_back("load");
  };
  // QCoro tasks start running when they are called, not when they are awaited, so these two lines
  // already send both saves in this order.
  auto first = save("first");
  auto second = save("second");
  // The load is sent last yet waited for first. The result does not depend on the order of the
  // waits, since each coroutine records itself when its own answer arrives.
  orvo::test::waitFor(load());
  orvo::test::waitFor(std::move(first));
  orvo::test::waitFor(std::move(second));
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "load"}));
  EXPECT_EQ(loaded, EncodableValue("second"));
}

// A Secret Service as it answers through QtKeychain: while its keyring is locked (the user
// dismissed the unlock prompt) a lookup finds nothing and a removal removes nothing, both without
// an error; only a search shows the locked entry.
class ScriptedKeyring : public SecretServiceClient {
 public:
  // The test changes these fields between calls to lock the keyring or break the search while the
  // backend keeps using the same object.
  bool locked = false;
  bool searchFails = false;
  QHash<QString, QByteArray> entries;

  bool answers() override { return true; }
  QCoro::Task<Reply> write(QString target, QByteArray secret) override {
    // Writing is the one operation here that reports the lock by itself; read and remove need
    // entryState to reveal it.
    if (locked) co_return Reply{QKeychain::AccessDenied, {}};
    entries.insert(target, secret);
    co_return Reply{};
  }
  QCoro::Task<Reply> read(QString target) override {
    // A locked keyring and a missing entry give the same reply, so the caller cannot tell them
    // apart from this answer alone.
    if (locked || !entries.contains(target)) co_return Reply{QKeychain::EntryNotFound, {}};
    co_return Reply{QKeychain::NoError, entries.value(target)};
  }
  QCoro::Task<Reply> remove(QString target) override {
    // The reply is the same whether or not the entry was removed.
    if (!locked) entries.remove(target);
    co_return Reply{};
  }
  QCoro::Task<EntryState> entryState(QString target) override {
    // A failed search wins over everything else. After that a missing entry is None even while the
    // keyring is locked, so Locked is reported just for an entry that exists.
    if (searchFails) co_return EntryState::Unknown;
    if (!entries.contains(target)) co_return EntryState::None;
    co_return locked ? EntryState::Locked : EntryState::Unlocked;
  }
};

TEST(SessionVault, ALockedKeyringIsAnErrorNeverNothingSaved) {
  // The test keeps its own handle to the keyring, so it can lock it and look at the entries behind
  // the backend's back.
  auto keyring = std::make_shared<ScriptedKeyring>();
  VaultRig rig(std::make_shared<KeychainCredentialBackend>(keyring));
  const std::string record = R"({"uid":"u1"})";
  ASSERT_EQ(rig.call("save", EncodableValue(record)).kind, Answer::Success);

  keyring->locked = true;
  const std::vector<Row> rows = {
      {"load", "load", {}, Answer::Error, {}, "session-vault", "Windows could not read the saved session."},
      {"clear", "clear", {}, Answer::Error, {}, "session-vault", "Windows could not clear the session."},
      {"save", "save", EncodableValue("x"), Answer::Error, {}, "session-vault", "Windows could not save the session."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Answer answer = rig.call(row.method, row.argument);
    ASSERT_EQ(answer.kind, row.kind);
    EXPECT_EQ(answer.code, row.code);
    EXPECT_EQ(answer.message, row.message);
  }
  // The refused clear must have left the entry in place. The load after unlocking then checks its
  // content, which also shows that the refused save of "x" did not replace it.
  EXPECT_TRUE(keyring->entries.contains(sessionCredentialTarget()));

  // Unlocked again, everything is as it was.
  keyring->locked = false;
  EXPECT_EQ(rig.call("load").value, EncodableValue(record));
  EXPECT_EQ(rig.call("clear").kind, Answer::Success);
  EXPECT_EQ(rig.call("load").value, EncodableValue());
  // Clearing an empty, unlocked keyring succeeds: the search says None, which separates this case
  // from the locked one above.
  EXPECT_EQ(rig.call("clear").kind, Answer::Success);
  // When the search cannot be made, the lookup's own answer stands.
  keyring->searchFails = true;
  // The keyring is unlocked and empty at this point, so the lookup says EntryNotFound and the
  // search says Unknown. An unknown state must not turn "nothing saved" into an error.
  EXPECT_EQ(rig.call("load").kind, Answer::Success);
  EXPECT_EQ(rig.call("clear").kind, Answer::Success);
}

// Just the fixed start and end of the name are compared; the part between them is left open.
TEST(SessionVault, TargetNameCarriesTheProjectId) {
  QString target = sessionCredentialTarget();
  EXPECT_TRUE(target.startsWith(QStringLiteral("Tamberlo/")));
  EXPECT_TRUE(target.endsWith(QStringLiteral("/session")));
}

// In the explicit emulator mode the vault keeps its session in an entry of its own: a real
// account's session is never handed to the local backend, nor an emulator session stored over it.
TEST(SessionVault, EmulatorModeKeepsASessionOfItsOwn) {
  const QByteArray saved = qgetenv("ORVO_EMULATOR_HOSTS");
  // qgetenv returns an empty array both for an unset variable and for an empty one, so this flag
  // is needed to restore the exact earlier state.
  const bool wasSet = qEnvironmentVariableIsSet("ORVO_EMULATOR_HOSTS");
  struct Case {
    const char* value;  // null: unset
    bool emulator;
  };
  // A value made of blanks counts as no emulator, just like an unset variable.
  for (const Case& c : {Case{nullptr, false}, Case{"identity=127.0.0.1:9099", true}, Case{"  ", false},
                        Case{"identity=10.0.0.1:9099", true}}) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) qputenv("ORVO_EMULATOR_HOSTS", c.value);
    else qunsetenv("ORVO_EMULATOR_HOSTS");
    // These checks do not stop the test on failure, so the restore after the loop is still
    // reached.
    EXPECT_EQ(sessionVaultEmulatorMode(), c.emulator);
    // The overload without an argument must follow the environment as it is now, not as it was at
    // an earlier call.
    EXPECT_EQ(sessionCredentialTarget(), sessionCredentialTarget(c.emulator));
  }
  // The variable belongs to the whole process, and other tests take their default target from it,
  // so it is put back before going on.
  if (wasSet) qputenv("ORVO_EMULATOR_HOSTS", saved);
  else qunsetenv("ORVO_EMULATOR_HOSTS");

  auto backend = std::make_shared<MemoryCredentialBackend>();
  // Both rigs share one store and differ just in the target name, so the two names alone keep the
  // sessions apart. With the modes passed explicitly, the environment plays no part here.
  VaultRig real(backend, sessionCredentialTarget(false));
  VaultRig local(backend, sessionCredentialTarget(true));
  const std::string realSession = R"({"uid":"real","email":"a@b.c","refreshToken":"r1"})";
  const std::string localSession = R"({"uid":"local","email":"a@b.c","refreshToken":"r2"})";
  EXPECT_EQ(real.call("save", EncodableValue(realSession)).kind, Answer::Success);
  EXPECT_EQ(local.call("load").value, EncodableValue());
  EXPECT_EQ(local.call("save", EncodableValue(localSession)).kind, Answer::Success);
  EXPECT_EQ(real.call("load").value, EncodableValue(realSession));
  EXPECT_EQ(local.call("clear").kind, Answer::Success);
  EXPECT_EQ(real.call("load").value, EncodableValue(realSession));
}

// One round trip through a real Secret Service: gnome-keyring in a private D-Bus session.
const char kChildVariable[] = "ORVO_SECRET_SERVICE_CHILD";
// Printed by the child or by its shell when no keyring can be used. The parent looks for it in the
// output, because the exit code is 0 in that case too.
const char kSkipMarker[] = "ORVO-NO-SECRET-SERVICE";

// Runs in two roles. Without the child variable it prepares a private session and launches this
// same test there; with the variable set it does the real round trip.
TEST(SessionVaultSecretService, SessionSurvivesANewBackend) {
  if (qEnvironmentVariableIsSet(kChildVariable)) {
    if (!KeychainCredentialBackend::secretServiceAnswers()) {
      std::printf("%s\n", kSkipMarker);
      return;
    }
    const std::string record = R"({"uid":"u1","email":"a@b.c","refreshToken":"secret-token"})";
    {
      VaultRig rig(std::make_shared<KeychainCredentialBackend>());
      // Clearing first makes the start independent of earlier content and shows that clearing an
      // empty store is no error.
      ASSERT_EQ(rig.call("clear").kind, Answer::Success);
      Answer saved = rig.call("save", EncodableValue(record));
      ASSERT_EQ(saved.kind, Answer::Success) << saved.message;
    }
    {
      // A new backend is what a restarted host has.
      VaultRig rig(std::make_shared<KeychainCredentialBackend>());
      Answer loaded = rig.call("load");
      ASSERT_EQ(loaded.kind, Answer::Success) << loaded.message;
      EXPECT_EQ(loaded.value, EncodableValue(record));
      EXPECT_EQ(rig.call("clear").kind, Answer::Success);
      EXPECT_EQ(rig.call("load").value, EncodableValue());
    }
    {
      // Locked, the keyring keeps the session but gives nothing out: both answers are errors.
      VaultRig rig(std::make_shared<KeychainCredentialBackend>());
      // The block before ended with a clear, so an entry has to be stored again before there is
      // anything to lock.
      ASSERT_EQ(rig.call("save", EncodableValue(record)).kind, Answer::Success);
      // Locks the default collection by calling the Secret Service over D-Bus directly, past the
      // backend, as another program in the session could.
      QDBusMessage lock = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
          QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
      // Lock takes an array of object paths, so even a single collection is wrapped in a list.
      lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/aliases/default")});
      ASSERT_NE(QDBusConnection::sessionBus().call(lock).type(), QDBusMessage::ErrorMessage);
      EXPECT_EQ(rig.call("load").message, "Windows could not read the saved session.");
      EXPECT_EQ(rig.call("clear").message, "Windows could not clear the session.");
    }
    // The child must stop here, or it would go on to launch a child of its own.
    return;
  }
  QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
  QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (runSession.isEmpty() || keyring.isEmpty()) GTEST_SKIP() << "dbus-run-session or gnome-keyring is missing";

  // Serves as the child's home, so the keyring files stay away from the user's own. It is deleted
  // when this object goes out of scope, after the child has been waited for.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QDir(home.path()).mkpath(QStringLiteral("run"));
  // XDG_RUNTIME_DIR is required to be accessible to its owner alone, so the mode is set to 0700
  // rather than left to the umask.
  QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                    QFileDevice::ExeOwner);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home.path());
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
  environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
  // The inherited address would lead to the user's own bus. dbus-run-session sets a new one for
  // the processes it starts.
  environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

  QProcess child;
  child.setProcessEnvironment(environment);
  // Both streams end up in one buffer, so the search for the marker and the failure report cover
  // everything the child printed.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The text after -c is followed by arguments that become $0, the test binary, and $1, the
  // keyring daemon. The daemon reads its unlock password from the pipe. If it fails to start, the
  // shell prints the marker and exits with 0; otherwise exec replaces the shell, so the exit code
  // the parent sees comes from the test run. The filter keeps the child to this suite.
  const QString script = QStringLiteral(
      "printf orvo-test | \"$1\" --unlock --components=secrets >/dev/null 2>&1 || { echo %1; exit 0; }; "
      "exec \"$0\" --gtest_filter=SessionVaultSecretService.*")
                             .arg(QString::fromLatin1(kSkipMarker));
  child.start(runSession, {QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                           QCoreApplication::applicationFilePath(), keyring});
  ASSERT_TRUE(child.waitForStarted(10000));
  // The limits are in milliseconds: 10 seconds to start and 60 seconds for the whole child run.
  ASSERT_TRUE(child.waitForFinished(60000));
  QByteArray output = child.readAll();
  // Has to come before the exit checks: a child that found no keyring also exits with 0 and would
  // otherwise count as a pass.
  if (output.contains(kSkipMarker)) GTEST_SKIP() << "gnome-keyring could not be started in a private session";
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  // The child's output is attached because its failed expectations show up there and nowhere else
  // in the parent's report.
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

}  // namespace
