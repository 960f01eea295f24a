// The clients against the real peers: the identity service's and the document store's own
// emulators, started through scripts/local-backend on free loopback ports with their data in a
// temporary folder, in the explicit emulator mode the app itself uses. Where the emulators cannot
// be had, the program prints one line naming what is missing and exits with the skip code.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/account/firebase_session_store.h"
#include "app/account/orvo_auth_controller.h"
#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/common/orvo_emulator_hosts.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_clock.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/orvo_online_service.h"
#include "app/community/pages/qnm_kit.h"
#include "app/community/pages/qnm_message_bubble.h"
#include "app/community/pages/qnm_room_page.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "app/games/doruzur_rewards.h"
#include "app/library/university/firebase_zul_university_service.h"
#include "app/media/orvo_radio_station.h"
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include "tests/support/orvo_fake_session_vault.h"
#include "tests/support/orvo_wait.h"

namespace {

constexpr int kSkipped = 77;

// A port nobody listens on now: taken from the system and given back.
quint16 freePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")))) return 0;
  return probe.serverPort();
}

class LocalBackend : public ::testing::Environment {
 public:
  static QString hosts;
  static quint16 documentStorePort;

  void SetUp() override {
    if (!data_.isValid()) exitSkipped(QStringLiteral("no temporary folder for the emulators' data"));
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("ORVO_BUILD_DIR"), QStringLiteral(ORVO_BUILD_DIR));
    environment_.insert(QStringLiteral("ORVO_LOCAL_BACKEND_DIR"), data_.path());
    environment_.insert(QStringLiteral("ORVO_LOCAL_BACKEND_OWNER"), QString::number(QCoreApplication::applicationPid()));
    const quint16 identity = freePort(), store = freePort(), hub = freePort(), logging = freePort();
    environment_.insert(QStringLiteral("ORVO_LOCAL_IDENTITY_PORT"), QString::number(identity));
    environment_.insert(QStringLiteral("ORVO_LOCAL_FIRESTORE_PORT"), QString::number(store));
    environment_.insert(QStringLiteral("ORVO_LOCAL_HUB_PORT"), QString::number(hub));
    environment_.insert(QStringLiteral("ORVO_LOCAL_LOGGING_PORT"), QString::number(logging));
    const auto [code, output] = run(QStringLiteral("start"));
    if (code == 3) {
      const QStringList lines = output.trimmed().split(u'\n');
      QString last = lines.isEmpty() ? QStringLiteral("the local backend") : lines.last().trimmed();
      if (last.startsWith(QStringLiteral("local-backend: "))) last = last.mid(15);
      exitSkipped(last);
    }
    started_ = code == 0;
    ASSERT_TRUE(started_) << output.toStdString();
    documentStorePort = store;
    hosts = QStringLiteral("identity=127.0.0.1:%1,firestore=127.0.0.1:%2").arg(identity).arg(store);
    // The app's own switch: every client below takes its addresses from it.
    qputenv("ORVO_EMULATOR_HOSTS", hosts.toUtf8());
  }

  void TearDown() override {
    if (started_) run(QStringLiteral("stop"));
  }

 private:
  [[noreturn]] static void exitSkipped(const QString& what) {
    std::printf("orvo_peer_tests: skipped, missing: %s\n", qPrintable(what));
    std::fflush(stdout);
    std::exit(kSkipped);
  }

  std::pair<int, QString> run(const QString& command) {
    QProcess script;
    script.setProcessEnvironment(environment_);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(ORVO_SOURCE_DIR "/scripts/local-backend"), {command});
    // The first start installs the identity emulator from npm into the build folder.
    if (!script.waitForFinished(600000)) {
      script.kill();
      script.waitForFinished();
      return {-1, QStringLiteral("local-backend %1 did not finish").arg(command)};
    }
    const QString output = QString::fromUtf8(script.readAll());
    if (script.exitStatus() != QProcess::NormalExit) return {-1, output};
    return {script.exitCode(), output};
  }

  QTemporaryDir data_;
  QProcessEnvironment environment_;
  bool started_ = false;
};

QString LocalBackend::hosts;
quint16 LocalBackend::documentStorePort = 0;

const bool kRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new LocalBackend);
  return true;
}();

const QString kPassword = QStringLiteral("secret1");

// One person on this machine: a controller over a vault that outlives it, as the host keeps it.
struct Person {
  orvo::test::FakeSessionVault vault;
  std::unique_ptr<OrvoAuthController> auth;

  OrvoAuthController& start() {
    OrvoAuthController::Dependencies d;
    d.config = FirebaseProjectConfig::fromBuild();
    d.store = QuorrelSessionStore::create(vault.appEnd());
    auth = OrvoAuthController::create(std::move(d));
    EXPECT_TRUE(orvo::test::waitUntil([this] { return auth->status() != OrvoAuthStatus::restoring; }));
    return *auth;
  }

  // A new account, signed in.
  QString signUp(const QString& name, const QString& username) {
    OrvoAuthController& controller = auth ? *auth : start();
    EXPECT_TRUE(orvo::test::waitFor(controller.registerAccount(name, username, kPassword, QStringLiteral("Rex"),
                                                               QStringLiteral("Baker"))))
        << controller.message().value_or(QString()).toStdString();
    return controller.uid().value_or(QString());
  }

  // `beforeToken`, when given, runs before the token of every request is handed out, with the
  // request's number (from 1): what it does lands between the client's read and its write.
  std::unique_ptr<OrvoOnlineService> community(std::function<QCoro::Task<void>(int)> beforeToken = {}) {
    QPointer<OrvoAuthController> controller = auth.get();
    auto requests = std::make_shared<int>(0);
    return std::make_unique<OrvoOnlineService>(
        [controller, beforeToken, requests]() -> QCoro::Task<QString> {
          if (beforeToken) co_await beforeToken(++*requests);
          co_return co_await controller->requireIdToken();
        },
        [controller]() -> std::optional<QString> { return controller ? controller->uid() : std::nullopt; });
  }

  std::shared_ptr<OrvoOrbCloud> orbs() {
    OrvoOrbBackend backend = OrvoOrbBackend::fromBuild(auth->config().functionsBaseUrl);
    QPointer<OrvoAuthController> controller = auth.get();
    const QString uid = auth->uid().value_or(QString());
    return std::make_shared<OrvoOrbCloud>(
        uid, [controller, uid]() -> QCoro::Task<QString> { co_return co_await controller->requireIdTokenForUid(uid); },
        std::make_shared<OrvoNetwork>(backend.networkOptions()), backend,
        [controller, uid] { return controller && controller->uid() == uid; });
  }
};

template <typename T>
QString failureOf(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("<succeeded>");
}

// The emulator's own door for test set-up: it takes "owner" as a token that passes every rule,
// as records the backend's server side makes (public rooms) come about.
void seedAsOwner(const QString& path, const QByteArray& fieldsJson) {
  OrvoNetworkOptions options;
  options.plainHttpOrigins = {QStringLiteral("127.0.0.1:%1").arg(LocalBackend::documentStorePort)};
  OrvoNetwork network(options);
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/projects/%2/databases/(default)/documents/%3")
                     .arg(LocalBackend::documentStorePort)
                     .arg(QLatin1String(OrvoEmulatorHosts::kProjectId), path));
  orvo::test::waitFor(network.send(QByteArrayLiteral("PATCH"), url, QByteArrayLiteral("{\"fields\":") + fieldsJson + '}',
                                   {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer owner")},
                                    {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}));
}

// A document as the store holds it, read past the access rules.
OrvoJson readAsOwner(const QString& path) {
  OrvoNetworkOptions options;
  options.plainHttpOrigins = {QStringLiteral("127.0.0.1:%1").arg(LocalBackend::documentStorePort)};
  OrvoNetwork network(options);
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/projects/%2/databases/(default)/documents/%3")
                     .arg(LocalBackend::documentStorePort)
                     .arg(QLatin1String(OrvoEmulatorHosts::kProjectId), path));
  const auto reply = orvo::test::waitFor(network.send(QByteArrayLiteral("GET"), url, {},
                                                      {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer owner")}}));
  return orvoJsonParseOrNull(reply.body);
}

// A read of a document as an account, straight over the wire: the status the store answers.
int statusOfRead(OrvoAuthController& reader, const QString& path) {
  OrvoNetworkOptions options;
  options.plainHttpOrigins = {QStringLiteral("127.0.0.1:%1").arg(LocalBackend::documentStorePort)};
  OrvoNetwork network(options);
  const QString token = orvo::test::waitFor(reader.requireIdToken());
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/projects/%2/databases/(default)/documents/%3")
                     .arg(LocalBackend::documentStorePort)
                     .arg(QLatin1String(OrvoEmulatorHosts::kProjectId), path));
  try {
    return orvo::test::waitFor(network.send(QByteArrayLiteral("GET"), url, {},
                                            {{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()}}))
        .status;
  } catch (const OrvoNetworkError& error) {
    return error.status();
  }
}

// A write of a document as an account, straight over the wire: the status the store answers.
int statusOfWrite(OrvoAuthController& writer, const QString& path) {
  OrvoNetworkOptions options;
  options.plainHttpOrigins = {QStringLiteral("127.0.0.1:%1").arg(LocalBackend::documentStorePort)};
  OrvoNetwork network(options);
  const QString token = orvo::test::waitFor(writer.requireIdToken());
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/projects/%2/databases/(default)/documents/%3")
                     .arg(LocalBackend::documentStorePort)
                     .arg(QLatin1String(OrvoEmulatorHosts::kProjectId), path));
  try {
    return orvo::test::waitFor(network.send(QByteArrayLiteral("PATCH"), url, QByteArrayLiteral(R"({"fields":{"aboutMe":{"stringValue":"x"}}})"),
                                            {{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()},
                                             {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}))
        .status;
  } catch (const OrvoNetworkError& error) {
    return error.status();
  }
}

}  // namespace

// Sign-up, sign-in, a wrong password, the session restored by a new start (a token refresh and a
// lookup), the name set at sign-up, a store emptied as signing out leaves it, and an account switch.
TEST(IdentityPeer, AccountFlows) {
  Person anna;
  const QString uid = anna.signUp(QStringLiteral("Anna B"), QStringLiteral("anna.b"));
  ASSERT_FALSE(uid.isEmpty());
  OrvoAuthController& first = *anna.auth;
  EXPECT_EQ(first.status(), OrvoAuthStatus::signedIn);
  // The recovery answers go through a callable, which has no local stand-in: the account works
  // and says its answers were not saved.
  EXPECT_TRUE(first.message().value_or(QString()).startsWith(
      QStringLiteral("Your account works, but your recovery answers were not saved.")))
      << first.message().value_or(QString()).toStdString();
  EXPECT_EQ(first.username(), QStringLiteral("anna.b"));

  struct SignIn {
    const char* username;
    QString password;
    bool succeeds;
    const char* sentence;
  };
  for (const SignIn& c : {SignIn{"anna.b", QStringLiteral("wrong-password"), false, "The username or password is not correct."},
                          SignIn{"nobody.here", kPassword, false, "The username or password is not correct."},
                          SignIn{"anna.b", QStringLiteral("short"), false,
                                 "The secure Firebase connection could not complete."},
                          SignIn{" @Anna.B ", kPassword, true, nullptr}}) {
    SCOPED_TRACE(c.username);
    EXPECT_EQ(orvo::test::waitFor(first.signIn(QString::fromLatin1(c.username), c.password)), c.succeeds);
    if (c.sentence) EXPECT_EQ(first.message(), QString::fromUtf8(c.sentence));
    else EXPECT_EQ(first.uid(), uid);
  }
  EXPECT_TRUE(orvo::test::waitFor(first.signIn(QStringLiteral("anna.b"), kPassword)));
  EXPECT_FALSE(orvo::test::waitFor(first.registerAccount(QStringLiteral("Anna"), QStringLiteral("anna.b"), kPassword,
                                                         QStringLiteral("Rex"), QStringLiteral("Baker"))));
  EXPECT_EQ(first.message(), QStringLiteral("That username already has a ORVO account."));

  // A new start restores from the vault's minimal form: refresh, then lookup, name included.
  anna.auth.reset();
  OrvoAuthController& restarted = anna.start();
  EXPECT_EQ(restarted.status(), OrvoAuthStatus::signedIn) << restarted.message().value_or(QString()).toStdString();
  EXPECT_EQ(restarted.uid(), uid);
  ASSERT_TRUE(restarted.session());
  EXPECT_EQ(restarted.session()->identity.displayName, QStringLiteral("Anna B"));
  EXPECT_FALSE(orvo::test::waitFor(restarted.requireIdToken()).isEmpty());

  // Another account on the same controller: tokens bound to the first fail before any request.
  const QString other = anna.signUp(QStringLiteral("Ben"), QStringLiteral("ben"));
  ASSERT_FALSE(other.isEmpty());
  EXPECT_NE(other, uid);
  EXPECT_EQ(failureOf(restarted.requireIdTokenForUid(uid)), QStringLiteral("The signed-in account changed before the request."));
  EXPECT_FALSE(orvo::test::waitFor(restarted.requireIdTokenForUid(other)).isEmpty());

  // With the vault emptied the next start finds nobody.
  orvo::test::waitFor(QuorrelSessionStore::create(anna.vault.appEnd())->clear());
  anna.auth.reset();
  EXPECT_EQ(anna.start().status(), OrvoAuthStatus::signedOut);
  EXPECT_EQ(anna.auth->uid(), std::nullopt);
}

// Profiles, rooms and conversations through the community's client, under the access rules the
// local store starts with: another account's private conversation stays closed.
TEST(DocumentStorePeer, CommunityBinding) {
  Person anna, ben, cleo;
  const QString annaUid = anna.signUp(QStringLiteral("Anna"), QStringLiteral("anna.c"));
  const QString benUid = ben.signUp(QStringLiteral("Ben"), QStringLiteral("ben.c"));
  cleo.signUp(QStringLiteral("Cleo"), QStringLiteral("cleo.c"));
  auto annas = anna.community();
  auto bens = ben.community();
  auto cleos = cleo.community();

  // Profiles: empty before the first save, then read back by their owner and by another member.
  EXPECT_TRUE(orvo::test::waitFor(annas->profile()).empty());
  orvo::test::waitFor(annas->saveProfile(QStringLiteral("Hello there"), QStringLiteral(" Anna "), QStringLiteral("anna")));
  for (OrvoOnlineService* reader : {annas.get(), bens.get()}) {
    const OrvoJson profile = orvo::test::waitFor(reader->profile(annaUid));
    EXPECT_EQ(profile.value("displayName", ""), "Anna");
    EXPECT_EQ(profile.value("aboutMe", ""), "Hello there");
    EXPECT_EQ(profile.value("uid", ""), annaUid.toStdString());
    EXPECT_TRUE(profile.contains("updatedAt")) << "the request time was written";
  }
  EXPECT_EQ(failureOf(bens->profile(QStringLiteral("nobody"))), QStringLiteral("Quenmar could not confirm this request."));
  // A conversation needs its member's profile.
  EXPECT_EQ(failureOf(annas->beginConversationByUid(benUid)), QStringLiteral("Quenmar could not confirm this request."));
  orvo::test::waitFor(bens->saveProfile(QString(), QStringLiteral("Ben"), QStringLiteral("ben")));
  // Nobody writes another member's profile.
  EXPECT_EQ(statusOfWrite(*cleo.auth, QStringLiteral("users/") + annaUid), 403);

  // A public room: listed, joined with its count kept by an increment, posted to.
  seedAsOwner(QStringLiteral("rooms/public_room"),
              R"({"name":{"stringValue":"Lobby"},"isActive":{"booleanValue":true},"participantCount":{"integerValue":"0"}})");
  const QList<OrvoJson> rooms = orvo::test::waitFor(annas->activeRooms());
  ASSERT_EQ(rooms.size(), 1);
  EXPECT_EQ(rooms.first().value("_id", ""), "public_room");
  orvo::test::waitFor(annas->setMembership(QStringLiteral("public_room"), true));
  orvo::test::waitFor(bens->setMembership(QStringLiteral("public_room"), true));
  orvo::test::waitFor(annas->postMessage(QStringLiteral("rooms/public_room"), QStringLiteral("  Good morning  ")));
  const QList<OrvoJson> posts = orvo::test::waitFor(bens->messages(QStringLiteral("rooms/public_room")));
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(posts.first().value("text", ""), "Good morning");
  EXPECT_EQ(posts.first().value("senderId", ""), annaUid.toStdString());
  const OrvoJson room = orvo::test::waitFor(annas->activeRooms()).first();
  EXPECT_EQ(room.value("participantCount", OrvoJson()), OrvoJson(2));
  EXPECT_EQ(room.value("lastMessage", ""), "Good morning");
  orvo::test::waitFor(bens->setMembership(QStringLiteral("public_room"), false));
  EXPECT_EQ(orvo::test::waitFor(annas->activeRooms()).first().value("participantCount", OrvoJson()), OrvoJson(1));

  // A private conversation: created once, found again, its messages read by both members only.
  const OrvoJson chat = orvo::test::waitFor(annas->beginConversationByUid(benUid));
  const QString chatId = QString::fromStdString(chat.value("_id", ""));
  ASSERT_FALSE(chatId.isEmpty());
  EXPECT_EQ(orvo::test::waitFor(bens->beginConversationByUid(annaUid)).value("_id", ""), chatId.toStdString());
  orvo::test::waitFor(annas->postMessage(QStringLiteral("chats/") + chatId, QStringLiteral("Hi Ben")));
  orvo::test::waitFor(bens->postMessage(QStringLiteral("chats/") + chatId, QStringLiteral("Hi Anna")));
  const QList<OrvoJson> thread = orvo::test::waitFor(annas->messages(QStringLiteral("chats/") + chatId));
  ASSERT_EQ(thread.size(), 2);
  EXPECT_EQ(thread[0].value("text", ""), "Hi Ben");
  EXPECT_EQ(thread[1].value("text", ""), "Hi Anna");
  EXPECT_EQ(thread[1].value("status", ""), "sent");
  const QList<OrvoJson> chats = orvo::test::waitFor(bens->recentChats());
  ASSERT_EQ(chats.size(), 1);
  EXPECT_EQ(chats.first().value("lastMessage", ""), "Hi Anna");
  EXPECT_EQ(chats.first().value("lastMessageSender", ""), benUid.toStdString());

  const QString closed = QStringLiteral("This account cannot access this Online request.");
  EXPECT_EQ(failureOf(cleos->conversation(chatId)), closed);
  EXPECT_EQ(failureOf(cleos->messages(QStringLiteral("chats/") + chatId)), closed);
  EXPECT_EQ(failureOf(cleos->postMessage(QStringLiteral("chats/") + chatId, QStringLiteral("Let me in"))), closed);
  EXPECT_TRUE(orvo::test::waitFor(cleos->recentChats()).isEmpty());
  EXPECT_EQ(orvo::test::waitFor(annas->messages(QStringLiteral("chats/") + chatId)).size(), 2);
}

// Cloud Orbit spheres through the orb client: the reserved spheres, a new one listed and deleted,
// and one account's spheres closed to another.
TEST(DocumentStorePeer, CloudOrbitSpheres) {
  Person anna, ben;
  const QString annaUid = anna.signUp(QStringLiteral("Anna"), QStringLiteral("anna.o"));
  ben.signUp(QStringLiteral("Ben"), QStringLiteral("ben.o"));
  auto annas = anna.orbs();
  auto bens = ben.orbs();

  orvo::test::waitFor(annas->ensureLoadingDock());
  orvo::test::waitFor(annas->ensureServer());
  const QString sphere = orvo::test::waitFor(annas->createSphere(QStringLiteral("Holiday")));
  const QString nested = orvo::test::waitFor(annas->createSphere(QStringLiteral("Beach"), sphere));
  const auto names = [](const QList<OrvoOrbFolder>& folders) {
    QStringList list;
    for (const OrvoOrbFolder& folder : folders) list << folder.name;
    list.sort();
    return list;
  };
  EXPECT_EQ(names(orvo::test::waitFor(annas->folders())),
            QStringList({QStringLiteral("Beach"), QStringLiteral("Holiday"), QStringLiteral("Loading Dock"), QStringLiteral("Server")}));
  EXPECT_FALSE(orvo::test::waitFor(annas->hasFiles(sphere)));

  // The other account sees none of them, neither listed nor read by name.
  EXPECT_TRUE(orvo::test::waitFor(bens->folders()).isEmpty());
  EXPECT_EQ(statusOfRead(*ben.auth, QStringLiteral("orb_spheres/") + annaUid + u'_' + sphere), 403);
  EXPECT_EQ(statusOfRead(*anna.auth, QStringLiteral("orb_spheres/") + annaUid + u'_' + sphere), 200);

  orvo::test::waitFor(annas->deleteSphere(nested));
  EXPECT_EQ(names(orvo::test::waitFor(annas->folders())),
            QStringList({QStringLiteral("Holiday"), QStringLiteral("Loading Dock"), QStringLiteral("Server")}));
}

namespace {

QCoro::Task<void> deleteAsOwner(QString path) {
  OrvoNetworkOptions options;
  options.plainHttpOrigins = {QStringLiteral("127.0.0.1:%1").arg(LocalBackend::documentStorePort)};
  auto network = std::make_unique<OrvoNetwork>(options);
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/v1/projects/%2/databases/(default)/documents/%3")
                     .arg(LocalBackend::documentStorePort)
                     .arg(QLatin1String(OrvoEmulatorHosts::kProjectId), path));
  const QList<QPair<QByteArray, QByteArray>> headers{{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer owner")}};
  auto sending = network->send(QByteArrayLiteral("DELETE"), url, QByteArray(), headers);
  co_await std::move(sending);
}

QStringList arrayTexts(const OrvoJson& document, const char* field) {
  QStringList texts;
  const OrvoJson values = document["fields"][field]["arrayValue"].value("values", OrvoJson::array());
  for (const OrvoJson& value : values) texts << QString::fromStdString(value.value("stringValue", ""));
  return texts;
}

}  // namespace

// Writes that depend on what they read carry its preconditions: a room another member joined
// between a member's read and commit refuses that commit, none of it is stored and the next try
// reads again; a message to a conversation removed in between is not stored either.
TEST(DocumentStorePeer, ACommitRacedByAnotherWriteIsRefusedWhole) {
  Person anna, ben;
  anna.signUp(QStringLiteral("Anna"), QStringLiteral("anna.r"));
  const QString benUid = ben.signUp(QStringLiteral("Ben"), QStringLiteral("ben.r"));
  const QString annaUid = anna.auth->uid().value_or(QString());
  const QString refused = QStringLiteral("Quenmar could not confirm this request.");
  auto bens = ben.community();
  seedAsOwner(QStringLiteral("rooms/race_room"),
              R"({"name":{"stringValue":"Race"},"isActive":{"booleanValue":true},"isPublic":{"booleanValue":true},)"
              R"("participants":{"arrayValue":{}},"participantCount":{"integerValue":"0"}})");

  // Anna's second request is her commit after reading the room: Ben joins just before it.
  OrvoOnlineService* other = bens.get();
  auto racedJoin = anna.community([other](int request) -> QCoro::Task<void> {
    if (request == 2) co_await other->setMembership(QStringLiteral("race_room"), true);
  });
  EXPECT_EQ(failureOf(racedJoin->setMembership(QStringLiteral("race_room"), true)), refused);
  OrvoJson room = readAsOwner(QStringLiteral("rooms/race_room"));
  EXPECT_EQ(arrayTexts(room, "participants"), QStringList{benUid});
  EXPECT_EQ(room["fields"]["participantCount"].value("integerValue", ""), "1");
  orvo::test::waitFor(anna.community()->setMembership(QStringLiteral("race_room"), true));
  room = readAsOwner(QStringLiteral("rooms/race_room"));
  EXPECT_EQ(arrayTexts(room, "participants"), (QStringList{benUid, annaUid}));
  EXPECT_EQ(room["fields"]["participantCount"].value("integerValue", ""), "2");

  // The conversation goes between Anna's check that she is in it and her commit.
  orvo::test::waitFor(bens->saveProfile(QString(), QStringLiteral("Ben"), QStringLiteral("ben.r")));
  const QString chatId =
      QString::fromStdString(orvo::test::waitFor(anna.community()->beginConversationByUid(benUid)).value("_id", ""));
  ASSERT_FALSE(chatId.isEmpty());
  auto racedPost = anna.community([chatId](int request) -> QCoro::Task<void> {
    if (request == 2) co_await deleteAsOwner(QStringLiteral("chats/") + chatId);
  });
  // The store's rules read the conversation a message goes into, so it is they that refuse here.
  EXPECT_EQ(failureOf(racedPost->postMessage(QStringLiteral("chats/") + chatId, QStringLiteral("Still there?"))),
            QStringLiteral("This account cannot access this Online request."));
  const OrvoJson left = readAsOwner(QStringLiteral("chats/") + chatId + QStringLiteral("/messages"));
  EXPECT_FALSE(left.contains("documents")) << left.dump();
}

// The community reads by polling: the room page asks again every five seconds, and what another
// member posts meanwhile shows at the next poll, read back from the store.
TEST(DocumentStorePeer, TheRoomPagesPollShowsAnotherMembersPost) {
  Person anna, ben;
  const QString annaUid = anna.signUp(QStringLiteral("Anna"), QStringLiteral("anna.p"));
  ben.signUp(QStringLiteral("Ben"), QStringLiteral("ben.p"));
  seedAsOwner(QStringLiteral("rooms/poll_room"),
              R"({"name":{"stringValue":"Porch"},"isActive":{"booleanValue":true},"isPublic":{"booleanValue":true}})");

  QPointer<OrvoAuthController> controller = anna.auth.get();
  auto collaboration = std::make_shared<OrvoSocialCollaboration>(
      [controller, annaUid](QString name, OrvoSocialCollaboration::Json data) {
        return controller->callAuthenticatedForUid(annaUid, name, std::move(data));
      },
      [](QWidget*, QString) -> QCoro::Task<void> { co_return; },
      [controller]() -> std::optional<QString> { return controller ? controller->uid() : std::nullopt; });
  OrvoOnlineAdapter online(
      std::shared_ptr<OrvoOnlineService>(anna.community()), collaboration,
      [](QWidget*, OrvoConversationSummary) -> QCoro::Task<std::optional<bool>> { co_return false; },
      [controller]() -> std::optional<QString> { return controller ? controller->uid() : std::nullopt; });
  OrvoFakeClock clock;
  auto session = std::make_shared<QnmSession>();
  session->clock = &clock;
  OrvoPublicRoom room;
  room.id = QStringLiteral("poll_room");
  room.name = QStringLiteral("Porch");
  QnmRoomPage page(QnmContext{session, online.socialAdapter(), [](std::function<QWidget*()>) -> QCoro::Task<void> { co_return; }},
                   room);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page.isRefreshing(); }, 20000));
  EXPECT_TRUE(page.shownIds().isEmpty());

  orvo::test::waitFor(ben.community()->postMessage(QStringLiteral("rooms/poll_room"), QStringLiteral("Anyone here?")));
  QCoreApplication::processEvents();
  EXPECT_TRUE(page.shownIds().isEmpty()) << "nothing reads before the poll";
  clock.advanceSeconds(QnmRoomPage::kPollMicros / 1000000);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page.shownIds().size() == 1 && !page.isRefreshing(); }, 20000));
  QnmMessageBubble* bubble = page.bubble(page.shownIds().first());
  ASSERT_NE(bubble, nullptr);
  EXPECT_EQ(bubble->inputs().message.text, QStringLiteral("Anyone here?"));
  EXPECT_FALSE(bubble->inputs().message.isMine);
}

// The home's other document-store readers take the same emulator setting as the community, with
// no address of their own: the radio's live record, the university's catalog and a game's Rings.
TEST(DocumentStorePeer, TheRadioTheUniversityAndTheRewardsReadTheLocalStore) {
  Person anna;
  const QString uid = anna.signUp(QStringLiteral("Anna"), QStringLiteral("anna.h"));
  ASSERT_FALSE(uid.isEmpty());

  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  seedAsOwner(QStringLiteral("velmorRadioStation/live"),
              QStringLiteral(R"({"audioUrl":{"stringValue":"https://radio.example/live.mp3"},)"
                             R"("startedAt":{"timestampValue":"%1"},"durationMs":{"integerValue":"3600000"},)"
                             R"("sequence":{"integerValue":"41"},"status":{"stringValue":"playing"}})")
                  .arg(now)
                  .toUtf8());
  // The station's hand-off is a callable, which has no local stand-in: its record is read alone.
  const QUrl record = OrvoRadioStationEndpoints::fromBuild().document;
  EXPECT_EQ(record.authority(), QStringLiteral("127.0.0.1:%1").arg(LocalBackend::documentStorePort));
  const OrvoRadioStation station = OrvoRadioStation::fromDocument(orvo::test::waitFor(orvoRequestRadioStation(record, std::nullopt)));
  EXPECT_EQ(station.sequence, QStringLiteral("41"));
  EXPECT_EQ(station.audioUrl, QUrl(QStringLiteral("https://radio.example/live.mp3")));

  const QByteArray catalog = R"({"version":3,"degrees":[]})";
  const QByteArray digest = QCryptographicHash::hash(catalog, QCryptographicHash::Sha256).toHex();
  const OrvoJson catalogFields = {{"catalogJson", {{"stringValue", catalog.toStdString()}}},
                                  {"sha256", {{"stringValue", digest.toStdString()}}}};
  seedAsOwner(QStringLiteral("zul_university/catalog"), QByteArray::fromStdString(catalogFields.dump()));
  QPointer<OrvoAuthController> controller = anna.auth.get();
  FirebaseZulUniversityService university(
      [controller]() -> QCoro::Task<QString> { co_return co_await controller->requireIdToken(); },
      [uid]() -> QCoro::Task<QString> { co_return uid; });
  EXPECT_EQ(orvo::test::waitFor(university.loadCatalog()).version, 3);

  const auto rewards = DoruzurRewards::forAuth(*anna.auth);
  const QString event = QStringLiteral("level-7-complete");
  EXPECT_EQ(orvo::test::waitFor(rewards->claim(uid, QStringLiteral("doruzur"), event, DoruzurRewards::kRings)),
            DoruzurRewardDisposition::awarded);
  EXPECT_EQ(orvo::test::waitFor(rewards->claim(uid, QStringLiteral("doruzur"), event, DoruzurRewards::kRings)),
            DoruzurRewardDisposition::alreadyAwarded);
  EXPECT_EQ(readAsOwner(QStringLiteral("users/") + uid)["fields"]["ringCount"].value("integerValue", ""), "10000");
}
