// Vovevi's per-account history: the controller's queue, reservation and stamps over the real file
// under a temporary data folder, the files it must refuse and keep, two controllers of one owner,
// and discovery end to end with the real corpus program and the loopback research backend.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/trinity/radevu_client.h"
#include "app/trinity/radevu_controller.h"
#include "app/trinity/radevu_file_store.h"
#include "app/trinity/trinity_local_context.h"
#include "tests/support/orvo_chat_backend_server.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"
#include "tests/trinity/corpus_test_kit.h"

namespace radevu_history_test {
namespace {

using Json = nlohmann::ordered_json;
using orvo::test::contentOf;
using orvo::test::waitUntil;

const QString kEnded = QStringLiteral("Vovevi account changed or session ended.");
const QString kUnreadable = QStringLiteral("Vovevi history could not be read.");

// The sentence of the OrvoError the task ends with, or "" when it succeeds.
template <typename T>
QString sentenceOf(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return {};
}

std::string urlOf(int i) { return "https://site" + std::to_string(i) + ".example.com/"; }

Json siteJson(int i, const std::string& title = {}) {
  return {{"url", urlOf(i)}, {"title", title.empty() ? "Site " + std::to_string(i) : title}, {"why", "Because"}};
}

RadevuSite siteOf(int i, const std::string& title = {}) { return RadevuSite::fromJson(siteJson(i, title), QStringLiteral("bad")); }

Json rowJson(int i, const char* openedAt = nullptr, const std::string& title = {}) {
  Json row = siteJson(i, title);
  row["discoveredAt"] = "2025-12-01T00:00:00.000Z";
  row["openedAt"] = openedAt ? Json(openedAt) : Json(nullptr);
  row["disposedAt"] = nullptr;
  row["bookmarked"] = false;
  return row;
}

Json historyJson(Json rows, const std::string& owner = "member-1",
                 const std::string& protocol = "trinity.radevu.history.v1") {
  return {{"protocol", protocol}, {"owner", owner}, {"entries", std::move(rows)}};
}

ino_t inodeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

mode_t modeOf(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode;
}

// Runs the task on its own and keeps "" or its failure's sentence; "pending" until it ends.
template <typename T>
QCoro::Task<void> recordInto(QCoro::Task<T> task, std::shared_ptr<QString> out) {
  try {
    co_await std::move(task);
    *out = QString();
  } catch (const OrvoError& error) {
    *out = error.message();
  }
}

template <typename T>
std::shared_ptr<QString> startTask(QCoro::Task<T>&& task) {
  auto out = std::make_shared<QString>(QStringLiteral("pending"));
  recordInto(std::move(task), out);
  return out;
}

bool ended(const std::shared_ptr<QString>& out) { return *out != QStringLiteral("pending"); }

class RadevuHistoryTest : public ::testing::Test {
 public:
  orvo::test::TempHome home;
  OrvoFakeClock clock;
  QString signedIn = QStringLiteral("member-1");
  QString path = RadevuFileStore::pathFor(home.dataHome() + QStringLiteral("/orvo"), QStringLiteral("member-1"));
  QList<RadevuSite> proposals;
  std::optional<OrvoCompletion<void>> gate;  // holds discoveries back while set
  std::function<void()> discoveryFailure;    // throws, when set
  int discoveries = 0;

  RadevuFileStore store() const { return RadevuFileStore::onDevice(QStringLiteral("member-1"), home.environment()); }

  std::unique_ptr<RadevuController> make() {
    return std::make_unique<RadevuController>(
        QStringLiteral("member-1"), [this]() { return signedIn; }, store(),
        [this](QList<RadevuEntry>) -> QCoro::Task<QList<RadevuSite>> {
          ++discoveries;
          if (gate) {
            auto held = gate->wait();
            co_await std::move(held);
          }
          if (discoveryFailure) discoveryFailure();
          QList<RadevuSite> copy = proposals;
          co_return copy;
        },
        &clock);
  }

  void writeFile(const Json& document) const {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(document.dump()));
  }
  Json fileJson() const { return Json::parse(contentOf(path).toStdString(), nullptr, false); }
};

TEST_F(RadevuHistoryTest, RecommendationsFillTheQueueAndThePrivateHistoryFile) {
  proposals = {siteOf(1), siteOf(2, "Paid surveys for cash"), siteOf(3), siteOf(1)};
  auto controller = make();
  int notified = 0;
  QObject::connect(controller.get(), &RadevuController::changed, [&notified]() { ++notified; });
  orvo::test::waitFor(controller->recommendations());

  ASSERT_EQ(controller->queue().size(), 2);
  EXPECT_EQ(controller->queue()[0].site().url().toStdString(), urlOf(1));
  EXPECT_EQ(controller->queue()[1].site().url().toStdString(), urlOf(3));
  EXPECT_GT(notified, 0);
  EXPECT_EQ(controller->errorText(), QString());
  const Json stored = fileJson();
  const std::string now = orvoIso8601Utc(clock.nowMicros()).toStdString();
  ASSERT_EQ(stored["entries"].size(), 2u);
  EXPECT_EQ(stored["protocol"], "trinity.radevu.history.v1");
  EXPECT_EQ(stored["owner"], "member-1");
  Json first = siteJson(1);
  first["discoveredAt"] = now;
  first["openedAt"] = nullptr;
  first["disposedAt"] = nullptr;
  first["bookmarked"] = false;
  EXPECT_EQ(stored["entries"][0].dump(), first.dump());
  EXPECT_EQ(modeOf(path) & 0777, 0600u);
  EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()) & 0777, 0700u);
  EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));

  // A queue that is not empty needs no discovery.
  orvo::test::waitFor(controller->recommendations());
  EXPECT_EQ(discoveries, 1);
}

TEST_F(RadevuHistoryTest, CallersDuringADiscoveryShareIt) {
  proposals = {siteOf(1)};
  gate.emplace();
  auto controller = make();
  auto first = startTask(controller->recommendations());
  auto second = startTask(controller->recommendations());
  ASSERT_TRUE(waitUntil([&]() { return controller->isDiscovering() && discoveries == 1; }));
  gate->complete();
  ASSERT_TRUE(waitUntil([&]() { return ended(first) && ended(second); }));
  EXPECT_EQ(*first, QString());
  EXPECT_EQ(*second, QString());
  EXPECT_EQ(discoveries, 1);
  EXPECT_EQ(controller->queue().size(), 1);
  EXPECT_FALSE(controller->isDiscovering());
}

TEST_F(RadevuHistoryTest, AReplyOfKnownSitesFailsAndLeavesTheFileAsItWas) {
  // Known (opened) sites and an older survey entry that stays but never enters the queue.
  writeFile(historyJson(Json::array({rowJson(1, "2025-12-02T00:00:00.000Z"), rowJson(2, "2025-12-02T00:00:00.000Z"),
                                     rowJson(3, nullptr, "Take surveys, earn rewards")})));
  const QByteArray before = contentOf(path);
  proposals = {RadevuSite(QStringLiteral("https://SITE1.example.com/?utm_source=x"), QStringLiteral("Again"),
                          QStringLiteral("Again")),
               siteOf(2), siteOf(4, "Best paid surveys")};
  auto controller = make();
  EXPECT_EQ(sentenceOf(controller->recommendations()), QStringLiteral("No fresh Vovevi websites were found. Tap to try again."));
  EXPECT_EQ(controller->errorText(), QStringLiteral("Could not find or save fresh websites. Tap Vovevi to try again."));
  EXPECT_EQ(contentOf(path), before);
  EXPECT_EQ(controller->entries().size(), 3);
  EXPECT_TRUE(controller->queue().isEmpty());

  // Any failure of the discovery keeps the history too.
  discoveryFailure = []() { throw RadevuHistoryCapacityFailure(); };
  EXPECT_EQ(sentenceOf(controller->recommendations()),
            QStringLiteral("The full Vovevi history is too large for this request. Your saved history is retained."));
  EXPECT_EQ(contentOf(path), before);
}

TEST_F(RadevuHistoryTest, TwoControllersOfOneOwnerKeepEachOthersStamps) {
  proposals = {siteOf(1), siteOf(2), siteOf(3)};
  auto a = make();
  auto b = make();
  orvo::test::waitFor(a->recommendations());
  orvo::test::waitFor(b->recommendations());
  ASSERT_EQ(orvo::test::waitFor(a->next(QString::fromStdString(urlOf(1))))->url().toStdString(), urlOf(1));

  // b reads the file before a's stamp is written and writes after it.
  auto skipping = startTask(b->discard(QString::fromStdString(urlOf(2))));
  auto opening = startTask(a->markOpened());
  ASSERT_TRUE(waitUntil([&]() { return ended(skipping) && ended(opening); }));
  ASSERT_EQ(*skipping, QString());
  ASSERT_EQ(*opening, QString());

  const Json rows = fileJson()["entries"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0]["openedAt"].is_string());
  EXPECT_TRUE(rows[1]["disposedAt"].is_string());
  EXPECT_TRUE(rows[2]["openedAt"].is_null() && rows[2]["disposedAt"].is_null());
  EXPECT_FALSE(a->current());
  orvo::test::waitFor(a->recommendations());
  ASSERT_EQ(a->queue().size(), 1);
  EXPECT_EQ(a->queue()[0].site().url().toStdString(), urlOf(3));
}

TEST_F(RadevuHistoryTest, NextReservesOnlyAFreshUsefulEntry) {
  writeFile(historyJson(Json::array({rowJson(1, "2025-12-02T00:00:00.000Z"), rowJson(2),
                                     rowJson(3, nullptr, "Paid survey rewards")})));
  auto controller = make();
  const std::pair<std::string, bool> rows[] = {
      {"https://unknown.example.com/", false},
      {urlOf(1), false},  // opened
      {urlOf(3), false},  // a survey site from an older file
  };
  for (const auto& [url, reserved] : rows) {
    EXPECT_EQ(orvo::test::waitFor(controller->next(QString::fromStdString(url))).has_value(), reserved) << url;
    EXPECT_FALSE(controller->current()) << url;
  }
  const auto site = orvo::test::waitFor(controller->next(QStringLiteral("https://SITE2.example.com//?utm_medium=m")));
  ASSERT_TRUE(site);
  EXPECT_EQ(site->url().toStdString(), urlOf(2));
  EXPECT_FALSE(controller->isNextBusy());
  // A reserved site blocks another next and a discard until it is released.
  EXPECT_FALSE(orvo::test::waitFor(controller->next(QString::fromStdString(urlOf(2)))));
  const ino_t inode = inodeOf(path);
  orvo::test::waitFor(controller->discard());
  EXPECT_EQ(inodeOf(path), inode);
  controller->release();
  EXPECT_TRUE(orvo::test::waitFor(controller->next(QString::fromStdString(urlOf(2)))));
  EXPECT_EQ(discoveries, 0);
}

TEST_F(RadevuHistoryTest, DiscardAndBookmarkWriteOnlyWhatChanges) {
  writeFile(historyJson(Json::array({rowJson(1, "2025-12-02T00:00:00.000Z"), rowJson(2), rowJson(3)})));
  auto controller = make();
  orvo::test::waitFor(controller->discard(QString::fromStdString(urlOf(2))));
  clock.advanceSeconds(5);
  orvo::test::waitFor(controller->discard());
  Json rows = fileJson()["entries"];
  EXPECT_EQ(rows[1]["disposedAt"], orvoIso8601Utc(clock.nowMicros() - 5000000).toStdString());
  EXPECT_EQ(rows[2]["disposedAt"], orvoIso8601Utc(clock.nowMicros()).toStdString());
  EXPECT_TRUE(rows[0]["disposedAt"].is_null());

  // Nothing fresh is left: a discard writes nothing.
  ino_t inode = inodeOf(path);
  orvo::test::waitFor(controller->discard());
  EXPECT_EQ(inodeOf(path), inode);

  orvo::test::waitFor(controller->setBookmarked(QString::fromStdString(urlOf(1))));
  EXPECT_EQ(fileJson()["entries"][0]["bookmarked"], true);
  inode = inodeOf(path);
  orvo::test::waitFor(controller->setBookmarked(QString::fromStdString(urlOf(1))));
  orvo::test::waitFor(controller->setBookmarked(QStringLiteral("https://unknown.example.com/")));
  EXPECT_EQ(inodeOf(path), inode);
}

TEST_F(RadevuHistoryTest, ARereadKeepsTheEntriesItAlreadyParsed) {
  proposals = {siteOf(1), siteOf(2), siteOf(3)};
  auto controller = make();
  orvo::test::waitFor(controller->recommendations());
  const QList<RadevuEntry> before = controller->entries();
  ASSERT_TRUE(orvo::test::waitFor(controller->next(QString::fromStdString(urlOf(2)))));
  orvo::test::waitFor(controller->markOpened());
  const QList<RadevuEntry> after = controller->entries();
  ASSERT_EQ(after.size(), 3);
  EXPECT_TRUE(after[0].isSameObject(before[0]));
  EXPECT_FALSE(after[1].isSameObject(before[1]));
  EXPECT_TRUE(after[1].openedAt().has_value());
  EXPECT_TRUE(after[2].isSameObject(before[2]));
}

// A store remembers the file it last read or wrote; what someone else puts there meanwhile, even
// in place with the same length and the old times, is what the next read and write start from.
TEST_F(RadevuHistoryTest, AChangeMadeBehindTheStoreIsSeenAndKept) {
  const auto inPlace = [](const QString& file, const QByteArray& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
  };
  const auto replaced = [](const QString& file, const QByteArray& bytes) {
    QFile out(file + QStringLiteral(".outside"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    ASSERT_EQ(::rename(QFile::encodeName(file + QStringLiteral(".outside")).constData(), QFile::encodeName(file).constData()),
              0);
  };
  const std::pair<const char*, std::function<void(const QString&, const QByteArray&)>> changes[] = {
      {"rewritten in place", inPlace}, {"replaced", replaced}};
  for (const auto& [name, change] : changes) {
    writeFile(historyJson(Json::array({rowJson(1), rowJson(2), rowJson(3)})));
    auto controller = make();
    ASSERT_TRUE(orvo::test::waitFor(controller->next(QString::fromStdString(urlOf(1))))) << name;
    orvo::test::waitFor(controller->markOpened());

    // The second site bookmarked from outside, the file's length unchanged.
    QByteArray bytes = contentOf(path);
    const QByteArray row = QByteArray::fromStdString(urlOf(2));
    const qsizetype at = bytes.indexOf("\"bookmarked\":false", bytes.indexOf(row));
    ASSERT_GT(at, 0) << name;
    bytes.replace(at, 18, "\"bookmarked\":true ");
    change(path, bytes);

    ASSERT_TRUE(orvo::test::waitFor(controller->next(QString::fromStdString(urlOf(3))))) << name;
    EXPECT_TRUE(controller->entries()[1].bookmarked()) << name;
    orvo::test::waitFor(controller->markOpened());
    const Json rows = fileJson()["entries"];
    ASSERT_EQ(rows.size(), 3u) << name;
    EXPECT_TRUE(rows[0]["openedAt"].is_string()) << name;
    EXPECT_EQ(rows[1]["bookmarked"], true) << name;
    EXPECT_TRUE(rows[2]["openedAt"].is_string()) << name;
    EXPECT_TRUE(controller->entries()[1].bookmarked()) << name;

    // What the remembering store wrote is byte for byte what a store reading it afresh writes.
    const QByteArray written = contentOf(path);
    orvo::test::waitFor(RadevuFileStore(path).write(QStringLiteral("member-1"), {}, []() { return true; }));
    EXPECT_EQ(contentOf(path), written) << name;
  }
}

TEST_F(RadevuHistoryTest, RefusesAndKeepsAFileItCannotTrust) {
  struct Row {
    const char* name;
    std::function<void(RadevuHistoryTest&)> arrange;
    QString failure;
  };
  const auto file = [](Json document) { return [document](RadevuHistoryTest& t) { t.writeFile(document); }; };
  Json duplicate = rowJson(1);
  duplicate["url"] = "https://SITE1.example.com/?utm_source=mail";
  Json badBookmark = rowJson(2);
  badBookmark["bookmarked"] = "yes";
  const Row rows[] = {
      {"a FIFO",
       [](RadevuHistoryTest& t) {
         QDir().mkpath(QFileInfo(t.path).absolutePath());
         ASSERT_TRUE(orvo::test::makeFifo(t.path));
       },
       kUnreadable},
      {"64 MiB + 1",
       [](RadevuHistoryTest& t) {
         QDir().mkpath(QFileInfo(t.path).absolutePath());
         QFile big(t.path);
         ASSERT_TRUE(big.open(QIODevice::WriteOnly));
         ASSERT_TRUE(big.resize(kRadevuHistoryMaxBytes + 1));
       },
       QStringLiteral("Vovevi history is too large to read.")},
      {"another owner", file(historyJson(Json::array({rowJson(1)}), "member-2")), kUnreadable},
      {"another protocol", file(historyJson(Json::array({rowJson(1)}), "member-1", "trinity.radevu.history.v2")), kUnreadable},
      {"no entries", file({{"protocol", "trinity.radevu.history.v1"}, {"owner", "member-1"}}), kUnreadable},
      {"not JSON", [](RadevuHistoryTest& t) { t.writeFile(Json("x")); }, kUnreadable},
      {"one site twice", file(historyJson(Json::array({rowJson(1), duplicate}))), QStringLiteral("Duplicate Vovevi history.")},
      {"bookmarked as text", file(historyJson(Json::array({rowJson(1), badBookmark}))), QStringLiteral("Invalid Vovevi history.")},
      {"a folder", [](RadevuHistoryTest& t) { QDir().mkpath(t.path); }, kUnreadable},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    row.arrange(*this);
    const QFileInfo before(path);
    const QByteArray bytes = before.isFile() && before.size() < 1000 ? contentOf(path) : QByteArray();
    proposals = {siteOf(9)};
    auto controller = make();
    EXPECT_EQ(sentenceOf(controller->recommendations()), row.failure);
    EXPECT_EQ(discoveries, 0);
    // A direct write refuses it as well.
    const QString writeFailure =
        sentenceOf(store().write(QStringLiteral("member-1"), {RadevuEntry(siteOf(9), clock.nowMicros())}, []() { return true; }));
    EXPECT_FALSE(writeFailure.isEmpty());
    const QFileInfo after(path);
    EXPECT_EQ(after.isFile(), before.isFile());
    EXPECT_EQ(after.size(), before.size());
    if (!bytes.isEmpty()) {
      EXPECT_EQ(contentOf(path), bytes);
    }
    if (QString::fromUtf8(row.name) == QStringLiteral("a FIFO")) {
      EXPECT_TRUE(S_ISFIFO(modeOf(path)));
    }
    if (QString::fromUtf8(row.name) == QStringLiteral("another owner")) {
      EXPECT_EQ(writeFailure, QStringLiteral("Vovevi history owner mismatch."));
    }
  }
}

TEST_F(RadevuHistoryTest, AWriteMergesIntoTheStoredFileAndNeverTakesAStampBack) {
  writeFile(historyJson(Json::array({rowJson(1, "2025-12-02T00:00:00.000Z"), rowJson(2)})));
  // The same first site spelled otherwise, found later and never opened here; a new third one.
  const RadevuSite again(QStringLiteral("https://site1.example.com/?utm_source=x"), QStringLiteral("Renamed"),
                         QStringLiteral("Because"));
  orvo::test::waitFor(store().write(QStringLiteral("member-1"),
                        {RadevuEntry(again, clock.nowMicros(), std::nullopt, std::nullopt, true),
                         RadevuEntry(siteOf(3), clock.nowMicros())},
                        []() { return true; }));
  const Json rows = fileJson()["entries"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["title"], "Renamed");
  EXPECT_EQ(rows[0]["discoveredAt"], "2025-12-01T00:00:00.000Z");
  EXPECT_EQ(rows[0]["openedAt"], "2025-12-02T00:00:00.000Z");
  EXPECT_EQ(rows[0]["bookmarked"], true);
  EXPECT_EQ(rows[1]["url"], urlOf(2));
  EXPECT_EQ(rows[2]["url"], urlOf(3));
}

// A row written elsewhere in another form (keys in another order, a stamp left out) is written
// back in the history's own form when the file is rewritten, also by a store that has written it
// before.
TEST_F(RadevuHistoryTest, RowsWrittenElsewhereAreWrittenBackInTheHistorysForm) {
  Json other = Json::object();
  other["bookmarked"] = false;
  for (const char* key : {"url", "title", "why", "discoveredAt", "disposedAt"}) other[key] = rowJson(1)[key];
  writeFile(historyJson(Json::array({other, rowJson(2), rowJson(3)})));
  auto controller = make();
  for (int site : {2, 3}) {
    ASSERT_TRUE(orvo::test::waitFor(controller->next(QString::fromStdString(urlOf(site))))) << site;
    orvo::test::waitFor(controller->markOpened());
    const Json rows = fileJson()["entries"];
    ASSERT_EQ(rows.size(), 3u) << site;
    EXPECT_EQ(rows[0].dump(), rowJson(1).dump()) << site;
    EXPECT_TRUE(rows[site - 1]["openedAt"].is_string()) << site;
  }
}

TEST_F(RadevuHistoryTest, AnEndedSessionWritesNothing) {
  proposals = {siteOf(1), siteOf(2)};
  auto controller = make();
  orvo::test::waitFor(controller->recommendations());
  ASSERT_TRUE(orvo::test::waitFor(controller->next(QString::fromStdString(urlOf(1)))));
  const QByteArray before = contentOf(path);

  // The account changes while the stamp is on its way to the file.
  auto opening = startTask(controller->markOpened());
  signedIn = QStringLiteral("member-2");
  ASSERT_TRUE(waitUntil([&]() { return ended(opening); }));
  EXPECT_EQ(*opening, QStringLiteral("Vovevi save was canceled."));
  EXPECT_EQ(contentOf(path), before);
  EXPECT_EQ(sentenceOf(controller->recommendations()), kEnded);

  signedIn = QStringLiteral("member-1");
  controller->dispose();
  EXPECT_FALSE(controller->current());
  EXPECT_EQ(sentenceOf(controller->recommendations()), kEnded);
  EXPECT_EQ(sentenceOf(controller->next(QString::fromStdString(urlOf(2)))), kEnded);
  EXPECT_EQ(contentOf(path), before);
}

TEST_F(RadevuHistoryTest, DiscoversWithTheRealCorpusProgramAndTheLoopbackBackend) {
  orvo::test::CorpusProgram program(home.home());
  orvo::test::ChatBackendServer server;
  server.route(QStringLiteral("/api/v1/trinity/radevu"), [](const orvo::test::ChatRequest& request) {
    return orvo::test::ChatBackendServer::reply({{"protocol", "trinity.radevu.v1"},
                                                 {"requestId", request.body.value("requestId", "")},
                                                 {"sites", Json::array({siteJson(1), siteJson(2)})},
                                                 {"corpusWords", request.body["context"].value("personal_ul_word_count", 0)}});
  });
  const auto account = [this]() { return signedIn; };
  TrinityLocalContextOptions contextOptions;
  contextOptions.clock = &clock;
  RadevuClientOptions clientOptions;
  clientOptions.baseUrl = server.baseUrl();
  clientOptions.network.ssl = server.clientSslConfiguration();
  clientOptions.clock = &clock;
  const auto buildSet = [&](TrinityLocalContext& context) {
    auto client = std::make_shared<RadevuClient>(
        account, QStringLiteral("member-1"),
        [&context](QString query) { return context.selectRadevu(std::move(query)); },
        []() -> QCoro::Task<QString> { co_return QStringLiteral("id-token-1"); }, clientOptions);
    auto controller = std::make_shared<RadevuController>(
        QStringLiteral("member-1"), account, store(),
        [client](QList<RadevuEntry> history) { return client->discover(std::move(history)); }, &clock);
    return std::make_pair(client, controller);
  };

  TrinityLocalContext context(account, QStringLiteral("member-1"), contextOptions);
  auto [client, controller] = buildSet(context);
  orvo::test::waitFor(controller->recommendations());
  ASSERT_EQ(controller->queue().size(), 2);
  ASSERT_EQ(program.logged("request").size(), 1u);
  EXPECT_EQ(program.logged("request")[0]["message"],
            "Discover useful websites for goals personal financial success business opportunities.");
  EXPECT_EQ(server.requests()[0].body["context"]["personal_ul_word_count"], 42);
  ASSERT_TRUE(orvo::test::waitFor(controller->next(QString::fromStdString(urlOf(1)))));
  orvo::test::waitFor(controller->markOpened());

  // A second set of the same owner sees the stamp and adds its own.
  TrinityLocalContext otherContext(account, QStringLiteral("member-1"), contextOptions);
  auto [otherClient, other] = buildSet(otherContext);
  orvo::test::waitFor(other->recommendations());
  ASSERT_EQ(other->queue().size(), 1);
  orvo::test::waitFor(other->discard(QString::fromStdString(urlOf(2))));
  const Json rows = fileJson()["entries"];
  EXPECT_TRUE(rows[0]["openedAt"].is_string());
  EXPECT_TRUE(rows[1]["disposedAt"].is_string());

  // A corpus fault ends the child, fails the discovery and leaves the history untouched.
  program.setMode(QStringLiteral("error"));
  const qint64 pid = context.processId();
  ASSERT_GT(pid, 0);
  const QByteArray before = contentOf(path);
  EXPECT_EQ(sentenceOf(controller->recommendations()), QStringLiteral("Local corpus session ended."));
  EXPECT_EQ(controller->errorText(), QStringLiteral("Could not find or save fresh websites. Tap Vovevi to try again."));
  EXPECT_TRUE(context.isClosed());
  EXPECT_TRUE(waitUntil([&]() { return orvo::test::CorpusProgram::gone(pid); }));
  EXPECT_EQ(contentOf(path), before);
  EXPECT_EQ(server.requestCount(), 1);
}

}  // namespace
}  // namespace radevu_history_test
