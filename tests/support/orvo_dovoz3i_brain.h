// A stand-in for the Dovoz 3I Brain on the chat backend's loopback server: the six endpoints
// (simulate, experience read-back, feedback, interview, Brain query, model status) answering in
// the service's own shapes. It is deterministic under its seed: the same seed and scenario give
// the same experience id, events and content hash, another seed another hash. It keeps the
// experiences it made for read-back, feedback and interviews. Any endpoint's answer can be
// replaced for some requests by any answer the chat server can give (a status, a hold, a slow
// body), changed before it is sent (another id, another scenario), or padded to an exact size.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_chat_backend_server.h"

namespace orvo::test {

class Dovoz3iBrain {
 public:
  using Json = nlohmann::ordered_json;
  using Edit = std::function<void(Json& answer)>;

  explicit Dovoz3iBrain(quint64 seed = 1);

  ChatBackendServer& chat() { return chat_; }
  QUrl baseUrl() const { return chat_.baseUrl(); }
  QSslConfiguration clientSslConfiguration() const { return chat_.clientSslConfiguration(); }
  quint16 port() { return chat_.server().port(); }

  quint64 seed;
  int eventCount = 5;
  QStringList capabilities{"simulate", "recall", "interview", "response_history"};
  // When set, a request with another X-Firebase-Auth value is answered 401.
  QByteArray requiredToken;

  // Endpoint names: "simulate", "experience", "feedback", "interview", "query", "status".
  // The next `times` answers of the endpoint (-1: all of them) are `response`.
  void answer(const QString& endpoint, TestResponse response, int times = -1);
  // ... are the service's own, changed by `edit` first.
  void alter(const QString& endpoint, Edit edit, int times = -1);
  // ... are the service's own, padded with blanks to exactly `bytes`.
  void pad(const QString& endpoint, qint64 bytes, int times = -1);
  // ... are the service's own, held until the gate opens.
  void hold(const QString& endpoint, std::shared_ptr<TestGate> gate, int times = -1);

  // The experience this Brain makes for a scenario's JSON form.
  Json experienceFor(const Json& scenario) const;
  // The experiences made so far, by id.
  QHash<QString, Json> experiences;
  // The questions each experience was interviewed with, oldest first.
  QHash<QString, QStringList> interviews;

  QList<ChatRequest> requests() const { return chat_.requests(); }
  // The endpoint of every request so far, in arrival order.
  QStringList endpoints() const;
  int count(const QString& endpoint) const { return endpoints().count(endpoint); }
  static QString endpointOf(const QByteArray& method, const QString& path);

 private:
  struct Override {
    std::optional<TestResponse> fixed;
    Edit edit;
    qint64 padTo = -1;
    std::shared_ptr<TestGate> gate;
    int times = -1;
  };
  void add(const QString& endpoint, Override override);
  TestResponse respond(const ChatRequest& request);
  std::optional<Json> own(const QString& endpoint, const ChatRequest& request, int* status);
  QString nextResponseId();

  ChatBackendServer chat_;
  QHash<QString, QList<Override>> overrides_;
  int responses_ = 0;
};

}  // namespace orvo::test
