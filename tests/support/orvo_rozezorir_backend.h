// A scripted stand-in for the chat backend's report endpoint "/api/v1/rozezorir": every phase
// answers in the reply envelope ({"reportId", "reservedMicrodollars", "response"}) from what the
// test set; a phase's answer can be replaced per request key ("section/A/", "report//",
// "condense/op1/1000") by any answer the chat server can give (a status, a hang, an oversized or
// broken body), for a number of requests. The request log keeps each body.
#pragma once

#include <QtCore/QHash>
#include <array>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_chat_backend_server.h"

namespace orvo::test {

class RozezorirBackend {
 public:
  using Json = nlohmann::ordered_json;

  RozezorirBackend();

  ChatBackendServer& chat() { return chat_; }
  QUrl baseUrl() const { return chat_.baseUrl(); }
  QSslConfiguration clientSslConfiguration() const { return chat_.clientSslConfiguration(); }

  // The answers, phase by phase ("response" of the envelope).
  Json status = {{"state", "new"}};
  Json plan;                    // the plan request's answer
  Json report = "Your personal report.";
  QStringList pages;            // read-report texts, page by page
  QHash<QString, Json> sections;  // by issue id; default {"section": "Section <id>", "note": "Note <id>"}
  qint64 reserved = 1200;

  // The answer to the next `times` requests of that key (-1: all of them).
  void answer(const QString& key, TestResponse response, int times = -1);
  // Called with each request body before it is answered (a test may stop a child process here).
  std::function<void(const Json& body)> onRequest;

  // "phase/id/chunk" of a request, the receipt key without the report id.
  static QString keyOf(const Json& body);
  // The envelope of a response for that report.
  Json envelope(const Json& body, Json response) const;
  // A plan of the issues (ids, titles "Issue <id>") with one operation per (id, capability, input),
  // each naming the first issue.
  static Json planOf(const QStringList& issueIds, const QList<std::array<QString, 3>>& operations, Json gaps = Json::array());

  QList<Json> requests() const;
  // Request keys in arrival order, of every phase or of one.
  QStringList keys(const QString& phase = {}) const;
  int count(const QString& key) const { return keys().count(key); }

 private:
  struct Override {
    TestResponse response;
    int times;
  };
  TestResponse respond(const ChatRequest& request);
  ChatBackendServer chat_;
  QHash<QString, QList<Override>> overrides_;
};

}  // namespace orvo::test
