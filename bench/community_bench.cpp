// The community's first connect: the adapter's initial load (own profile, rooms and chats side by
// side, then every member's profile four at a time) of 100 chats and 50 Zezeds from the loopback
// document store answering after 50 ms, against the same number of requests made four at a time
// with a plain network manager. The load should stay within 1.2 of its anchor: the member
// warming, not the conversion, is what a distant store makes slow.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_network.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/orvo_online_service.h"
#include "app/personal/social/orvo_social_collaboration.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_wait.h"

namespace {

constexpr int kChats = 100;
constexpr int kZezeds = 50;
constexpr int kLatencyMs = 50;

struct Community {
  OrvoSystemClock clock;
  orvo::test::DocumentStoreServer store{clock};
  std::optional<QString> signedIn = QStringLiteral("alice");
  qsizetype loadRequests = 0;

  Community() {
    OrvoJson zezeds = OrvoJson::array();
    for (int i = 0; i < kZezeds; ++i) {
      const std::string uid = "member" + std::to_string(i);
      zezeds.push_back(uid);
      store.put(QString::fromStdString("users/" + uid), {{"displayName", "Member " + std::to_string(i)}, {"handle", uid}});
    }
    store.put(QStringLiteral("users/alice"), {{"displayName", "Alice"}, {"zezedIds", zezeds}});
    store.put(QStringLiteral("rooms/public_room"), {{"isActive", true}, {"name", "World"}, {"participants", {"alice"}}});
    for (int i = 0; i < kChats; ++i) {
      store.put(QString::fromStdString("chats/chat" + std::to_string(i)),
                {{"participants", {"alice", "member" + std::to_string(i % kZezeds)}},
                 {"type", "private"},
                 {"lastMessage", "Message " + std::to_string(i)},
                 {"lastMessageTime", orvo::test::firestoreTimestampValue(1767225600000000 + qint64(i) * 1000000)}});
    }
    store.latencyMs = kLatencyMs;
  }

  // A new connection, as the home shell makes one for the signed-in account.
  OrvoSocialInitialData connectAndLoad() {
    OrvoNetwork network{OrvoNetworkOptions{store.clientSslConfiguration()}};
    OrvoOnlineOptions options;
    options.documentsRoot = store.documentsRoot();
    options.client = &network;
    const auto uid = [this]() { return signedIn; };
    auto service = std::make_shared<OrvoOnlineService>(
        []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, uid, options);
    auto collaboration = std::make_shared<OrvoSocialCollaboration>(
        [](QString, OrvoJson) -> QCoro::Task<OrvoJson> { co_return OrvoJson::object(); },
        [](QWidget*, QString) -> QCoro::Task<void> { co_return; }, uid);
    OrvoOnlineAdapter online(service, collaboration, {}, uid);
    return orvo::test::waitFor(online.socialAdapter()->loadInitialData());
  }
};

Community& community() {
  static Community shared;
  return shared;
}

void BM_FirstConnect(benchmark::State& state) {
  Community& c = community();
  for (auto _ : state) {
    c.store.server().clearRequests();
    const OrvoSocialInitialData data = c.connectAndLoad();
    c.loadRequests = c.store.requests().size();
    if (data.conversations.size() != kChats || data.contacts.size() != kZezeds) state.SkipWithError("incomplete load");
    benchmark::DoNotOptimize(data.profile.name);
  }
  state.counters["requests"] = double(c.loadRequests);
}
BENCHMARK(BM_FirstConnect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same number of document reads, four in flight at a time, with nothing done to the answers.
void BM_PlainRequestsFourAtATime(benchmark::State& state) {
  Community& c = community();
  if (c.loadRequests == 0) c.connectAndLoad(), c.loadRequests = c.store.requests().size();
  const qsizetype total = c.loadRequests;
  const QString root = c.store.documentsRoot().toString();
  for (auto _ : state) {
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    for (qsizetype start = 0; start < total; start += 4) {
      QEventLoop loop;
      int open = 0;
      for (qsizetype i = start; i < std::min(start + 4, total); ++i) {
        QNetworkRequest request(QUrl(root + QStringLiteral("/users/member%1").arg(i % kZezeds)));
        request.setSslConfiguration(c.store.clientSslConfiguration());
        request.setRawHeader("Authorization", "Bearer token");
        QNetworkReply* reply = manager.get(request);
        ++open;
        QObject::connect(reply, &QNetworkReply::finished, &loop, [reply, &open, &loop]() {
          benchmark::DoNotOptimize(reply->readAll());
          reply->deleteLater();
          if (--open == 0) loop.quit();
        });
      }
      loop.exec();
    }
  }
  state.counters["requests"] = double(total);
}
BENCHMARK(BM_PlainRequestsFourAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_FirstConnect/iterations:5/real_time", "BM_PlainRequestsFourAtATime/iterations:5/real_time",
                             "BM_FirstConnect (100 chats, 50 Zezeds, 50 ms)"}});
}
