#include <gtest/gtest.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>

#include "app/account/api/orvo_trinity_session.h"
#include "app/account/api/orvo_trinity_transport.h"
#include "app/account/api/trinity_performance_registry.h"
#include "app/common/orvo_error.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

namespace {

using namespace std::chrono_literals;
using orvo::test::failureOf;
using Marker = std::shared_ptr<TrinityPerformanceMarker>;

OrvoTrinityTransport::TokenSource tokens() {
  return []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); };
}

OrvoTrinityTransport::UidSource uid(QString value) {
  return [value] { return value; };
}

// Answers the stored value and fails the test if the entry was never recorded.
template <typename T>
T recorded(TrinityPerformanceRegistry& registry, const char* lane, const char* key) {
  return registry.lane(QString::fromLatin1(lane)).initializeOnce<T>(QString::fromLatin1(key), [key]() -> T {
    ADD_FAILURE() << key << " was not recorded";
    return T();
  });
}

TEST(TrinityTransport, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* address;
    bool accepted;
  };
  const Case cases[] = {
      {"https://chat.example.org/api", true},
      {"http://127.0.0.1:8080", true},
      {"http://[::1]:8080/x", true},
      {"http://localhost:8080", false},
      {"http://10.0.0.1", false},
      {"https://user:secret@chat.example.org", false},
      {"https://user@chat.example.org", false},
      {"https:///path-only", false},
      {"ftp://127.0.0.1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const QUrl address(QString::fromLatin1(c.address));
    EXPECT_EQ(OrvoTrinityTransport::isAcceptedAddress(address), c.accepted) << c.address;
    if (!c.accepted) {
      try {
        OrvoTrinityTransport transport(tokens(), uid(QStringLiteral("u")), address);
        ADD_FAILURE() << c.address << " was accepted";
      } catch (const OrvoArgumentError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Zizerod requires an HTTPS endpoint."));
      }
    }
  }
}

TEST(TrinityTransport, RecordsItsStartAndTheSessionsBinding) {
  const QUrl base(QStringLiteral("https://chat.example.org/api"));
  OrvoTrinityTransport transport(tokens(), uid(QStringLiteral("uid-1")), base);
  EXPECT_EQ(transport.requestDeadline(), 180s);
  EXPECT_EQ(transport.engine().laneLimit(QStringLiteral("foreground")), 3);
  EXPECT_EQ(transport.engine().laneLimit(QStringLiteral("images")), 2);
  EXPECT_EQ(transport.engine().queueLimit(), 32);
  auto& registry = *transport.registry();
  EXPECT_TRUE(recorded<Marker>(registry, "startup", "trinity-transport"));
  EXPECT_EQ(recorded<QUrl>(registry, "transport", "base-uri"), base);

  OrvoTrinitySession session({}, {}, {}, uid(QStringLiteral("uid-1")), transport.registry());
  EXPECT_EQ(session.boundOwner(), QStringLiteral("uid-1"));
  EXPECT_TRUE(recorded<Marker>(registry, "startup", "trinity-session"));
  EXPECT_EQ(recorded<QString>(registry, "session", "bound-owner"), QStringLiteral("uid-1"));
  EXPECT_TRUE(recorded<Marker>(registry, "lifecycle", "session-listeners"));
  session.close();
  transport.close();
}

TEST(TrinitySession, ClosesOnce) {
  auto registry = std::make_shared<TrinityPerformanceRegistry>();
  QStringList calls;
  OrvoTrinitySession session([&] { calls << QStringLiteral("chat"); }, [&] { calls << QStringLiteral("conqueror"); },
                             [&] { calls << QStringLiteral("internet"); }, uid(QString()), registry);
  EXPECT_EQ(session.boundOwner(), QString());
  QSignalSpy changed(&session, &OrvoTrinitySession::changed);
  session.close();
  session.close();
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(session.chatGeneration(), 1);
  EXPECT_EQ(session.internetGeneration(), 1);
  EXPECT_EQ(calls, (QStringList{QStringLiteral("chat"), QStringLiteral("conqueror"), QStringLiteral("internet")}));
  EXPECT_TRUE(recorded<Marker>(*registry, "shutdown", "session-close"));
}

TEST(TrinitySession, ClosingAfterTheRegistryFailsWithItsStateError) {
  auto registry = std::make_shared<TrinityPerformanceRegistry>();
  OrvoTrinitySession session({}, {}, {}, uid(QStringLiteral("u")), registry);
  registry->close();
  EXPECT_THROW(session.close(), OrvoStateError);
}

TEST(TrinityTransport, ClosingCancelsEveryRouteAndTheImagesLane) {
  orvo::test::TestServer server(orvo::test::TestServer::Mode::PlainHttp);
  orvo::test::TestResponse silent;
  silent.stallBeforeHead = true;
  server.route("GET", "/silent", silent);
  QUrl base = server.url("/");
  OrvoTrinityTransport transport(tokens(), uid(QStringLiteral("uid-1")), base);
  auto& engine = transport.engine();
  const auto hang = [url = server.url("/silent")](OrvoApiSession& session) -> QCoro::Task<int> {
    auto request = session.open("GET", url);
    co_await session.receive(request);
    co_return 0;
  };
  std::vector<QCoro::Task<int>> jobs;
  for (const char* route : {"trinity-chat", "trinity-conqueror", "trinity-internet", "trinity-chat"}) {
    jobs.push_back(engine.execute(QStringLiteral("foreground"), hang, QString::fromLatin1(route), 10s));
  }
  for (int i = 0; i < 3; ++i) jobs.push_back(engine.execute(QStringLiteral("images"), hang, QStringLiteral("trinity-internet"), 10s));
  EXPECT_EQ(engine.queuedCount(QStringLiteral("foreground")), 1);
  EXPECT_EQ(engine.queuedCount(QStringLiteral("images")), 1);
  for (int i = 0; i < 200 && server.requestCount() < 5; ++i) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  ASSERT_EQ(server.requestCount(), 5);

  // Recorded beforehand, so close() is seen reusing the entry before the registry shuts.
  auto& shutdown = transport.registry()->lane(QStringLiteral("shutdown"));
  shutdown.initializeOnce<Marker>(QStringLiteral("transport-close"), [] { return std::make_shared<TrinityPerformanceMarker>(); });
  transport.close();
  transport.close();
  EXPECT_EQ(shutdown.counters().reusedOnce(), 1);
  EXPECT_TRUE(shutdown.isClosed());
  EXPECT_TRUE(transport.isClosed());
  EXPECT_EQ(transport.internetGeneration(), 1);
  EXPECT_EQ(transport.conquerorGeneration(), 1);
  for (auto& job : jobs) EXPECT_EQ(failureOf(std::move(job)), QStringLiteral("API request cancelled."));
  EXPECT_EQ(failureOf(engine.execute(QStringLiteral("foreground"), hang, QStringLiteral("trinity-chat"), 10s)),
            QStringLiteral("API engine is closed."));
}

}  // namespace
