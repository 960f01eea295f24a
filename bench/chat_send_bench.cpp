// A chat send: one persona message through the chat client over loopback TLS to the tests' chat
// backend, answered with a reply of about 2 KB, against the same request (recorded from one send)
// posted by a plain QNetworkAccessManager and its reply parsed. Both sides keep their connection
// warm, as a conversation does. Times are the client's CPU: the backend runs on a thread of its
// own, whose CPU time is left out.
#include <benchmark/benchmark.h>

#include "bench/orvo_bench_cpu.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/chat/orvo_render_chat_client.h"
#include "app/common/orvo_clock.h"
#include "tests/support/orvo_chat_backend_server.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::ChatBackendServer;
using orvo::test::RecordedRequest;

const QString kPath = QStringLiteral("/chat/jesus");

// The backend, built and freed on the server thread.
struct Backend {
  OrvoServerThread thread;
  std::unique_ptr<ChatBackendServer> chat;
  QUrl base;
  QSslConfiguration trust;

  Backend() {
    thread.run([this] {
      chat = std::make_unique<ChatBackendServer>();
      std::string answer;
      while (answer.size() < 2000) answer += "Come to me, all who labour and are heavy laden, and I will give you rest. ";
      chat->route(kPath, ChatBackendServer::reply({{"response", answer}, {"session_id", "s1"}}));
      base = chat->baseUrl();
      trust = chat->clientSslConfiguration();
    });
  }
  ~Backend() {
    thread.run([this] { chat.reset(); });
  }

  QList<RecordedRequest> requests() {
    QList<RecordedRequest> out;
    thread.run([&] { out = chat->server().requests(); });
    return out;
  }
};

// Freed before the application ends: its thread and sockets must not outlive it.
std::unique_ptr<Backend>& backendSlot() {
  static std::unique_ptr<Backend> made;
  return made;
}

Backend& backend() {
  if (!backendSlot()) backendSlot() = std::make_unique<Backend>();
  return *backendSlot();
}

const QString kMessage = QStringLiteral("What does it mean to rest in you when the week is hard?");

std::unique_ptr<OrvoRenderChatClient> makeClient() {
  OrvoRenderChatOptions options;
  options.baseUrl = backend().base;
  options.network.ssl = backend().trust;
  return std::make_unique<OrvoRenderChatClient>([]() -> QCoro::Task<QString> { co_return QStringLiteral("id-reader"); },
                                                options);
}

void BM_ChatSend(benchmark::State& state) {
  std::unique_ptr<OrvoRenderChatClient> client = makeClient();
  orvo::test::waitFor(client->send(OrvoRenderEndpoint::jesus, kMessage, QStringLiteral("s1")));  // the connection
  for (auto _ : state) {
    const double start = orvoClientCpuSeconds(backend().thread);
    const OrvoRenderChatResponse answer =
        orvo::test::waitFor(client->send(OrvoRenderEndpoint::jesus, kMessage, QStringLiteral("s1")));
    state.SetIterationTime(orvoClientCpuSeconds(backend().thread) - start);
    if (answer.reply.size() < 2000) {
      state.SkipWithError("no answer");
      return;
    }
  }
}

// The anchor: the request one send made, posted again through a kept QNetworkAccessManager.
void BM_PlainPost(benchmark::State& state) {
  {
    std::unique_ptr<OrvoRenderChatClient> client = makeClient();
    orvo::test::waitFor(client->send(OrvoRenderEndpoint::jesus, kMessage, QStringLiteral("s1")));
  }
  const QList<RecordedRequest> recorded = backend().requests();
  if (recorded.isEmpty()) {
    state.SkipWithError("a send sent nothing");
    return;
  }
  const RecordedRequest& sent = recorded.last();
  QNetworkRequest request(backend().base.resolved(QUrl(QString::fromLatin1(sent.rawPath))));
  request.setSslConfiguration(backend().trust);
  for (const auto& [name, value] : sent.headers) {
    const QByteArray lower = name.toLower();
    if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "accept-encoding" ||
        lower == "accept-language" || lower == "user-agent") {
      continue;
    }
    request.setRawHeader(name, value);
  }
  QNetworkAccessManager manager;
  const auto post = [&]() -> QString {
    QNetworkReply* reply = manager.post(request, sent.body);
    if (!orvoPumpUntil([reply] { return reply->isFinished(); })) return {};
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    const auto parsed = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("response") || !parsed["response"].is_string()) return {};
    return QString::fromStdString(parsed["response"].get<std::string>()).trimmed();
  };
  post();  // the connection
  for (auto _ : state) {
    const double start = orvoClientCpuSeconds(backend().thread);
    const QString answer = post();
    state.SetIterationTime(orvoClientCpuSeconds(backend().thread) - start);
    if (answer.size() < 2000) {
      state.SkipWithError("no answer");
      return;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

BENCHMARK(BM_ChatSend)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPost)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int result = orvoRunBenchmarks(argc, argv, {{"BM_ChatSend/manual_time", "BM_PlainPost/manual_time", "chat send (client CPU)"}});
  backendSlot().reset();
  return result;
}
