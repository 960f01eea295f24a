// Rozezorir's report run against the chat backend's "/api/v1/rozezorir": the journal text goes
// in, the backend plans resource calls, the device makes them through its adapters, the backend
// writes one section per issue and then the report, and the report text comes out.
//
// Every paid request leaves a receipt in the owner's run journal before it is sent ("started"),
// and "done" (with the whole reply) or "rejected" afterwards. A "done" request is answered from the
// journal and never sent again; a "started" one is never sent again from this device: its run
// fails with RozezorirOutcomeUnknown. A run stopped anywhere (close, an account change, a crash)
// resumes from the journal under the same report id.
//
// A client serves one owner for its life; every step checks that the client is open and the owner
// is still signed in, else "Your Rozezorir session ended. Reopen it to continue.". UI thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"
#include "app/trinity/orvo_rozezorir_store.h"

class OrvoClock;

// A paid step whose earlier outcome is unknown: shown like every state error.
class RozezorirOutcomeUnknown : public OrvoStateError {
 public:
  RozezorirOutcomeUnknown();
  QString typeName() const override;
};

// Which run and which operation an adapter call serves.
struct RozezorirCallContext {
  QString reportId;
  QString operationId;
};

// A resource on the device: the operation's input in, one result text out.
using RozezorirAdapter = std::function<QCoro::Task<QString>(QString input, RozezorirCallContext context)>;

// Resource ids with their adapters, in the order the plan request offers them.
using RozezorirResources = std::vector<std::pair<QString, RozezorirAdapter>>;

struct RozezorirClientInputs {
  std::shared_ptr<RozezorirOperations> operations;  // the store's journal, read directly
  std::function<std::optional<QString>()> currentUid;
  RozezorirResources resources;
  // The device's program inventory, or nothing (an empty object then).
  std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>()> osContext;
  QString owner;
  // The store's write of one entry; done when the file holds it.
  std::function<QCoro::Task<void>(QString key, QString value)> checkpoint;
  std::shared_ptr<const nlohmann::ordered_json> resourceContext;  // null: an empty object
  std::function<QCoro::Task<QString>()> requireIdToken;
};

struct RozezorirClientOptions {
  QUrl baseUrl;                // empty: the build's chat backend
  OrvoNetworkOptions network;  // tests: trust of the loopback server
  OrvoClock* clock = nullptr;  // the 300 s limit runs on it; null: the system clock
};

class RozezorirClient {
 public:
  explicit RozezorirClient(RozezorirClientInputs inputs, RozezorirClientOptions options = {});
  ~RozezorirClient();
  RozezorirClient(const RozezorirClient&) = delete;
  RozezorirClient& operator=(const RozezorirClient&) = delete;

  // One run under reportId; onProgress hears each progress sentence. Gives the report text.
  QCoro::Task<QString> run(QString reportId, QString journal, std::function<void(QString)> onProgress);
  // Final: aborts every request in flight; every later step fails with the session sentence.
  void close();

  // After a run: "complete" or "partial", up to 8 issue titles, the latest usage object and the
  // recommendation objects.
  QString completion() const;
  QStringList topics() const;
  nlohmann::ordered_json usage() const;
  nlohmann::ordered_json recommendations() const;

  // The request as its receipt digest sees it: without "savedSection" and "checkpoint", every
  // object's keys sorted by UTF-16 code units at every depth.
  static nlohmann::ordered_json canonical(const nlohmann::ordered_json& value);
  // Lowercase hex SHA-256 of the canonical request's compact JSON.
  static QString digestOf(const nlohmann::ordered_json& request);

  struct State;

 private:
  std::shared_ptr<State> state_;
};
