// The client of the Dovoz 3I Brain, the "/dovoz3i/" interface of the chat backend. It serves one
// account for its whole life and runs at most one request at a time through an API engine of its
// own (one foreground slot, no queue), each with a 180 s deadline; every reply becomes a validated
// record or a failure. cancel() ends the running request and frees the client at once; close()
// ends it for good. Each step of a request checks that the client is open, not cancelled since
// the request began and still serving the signed-in account, so a late reply never reaches the
// caller as a success. UI thread only.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"
#include "app/micro_3d/micro_3d_models.h"

class OrvoClock;

// A status other than 200; its one sentence says what the user can do.
class Dovoz3iServiceException : public OrvoError {
 public:
  explicit Dovoz3iServiceException(QString message);
  QString typeName() const override;
};

// Where the Brain is. The origin comes from the build's chat backend address unless a test
// injects one; no input or environment value can change it.
struct Dovoz3iConnection {
  std::optional<QUrl> origin;       // none: the build's chat backend
  QString httpsHost;                // the host an https origin must name; empty: the chat backend's
  int httpsPort = 443;              // the port it must name
  OrvoNetworkOptions network;       // tests: trust of the loopback server
  OrvoClock* clock = nullptr;       // the deadlines run on it; null: the system clock
};

class Dovoz3iClient {
 public:
  using UidGetter = std::function<std::optional<QString>()>;
  using TokenGetter = std::function<QCoro::Task<QString>()>;

  static constexpr qint64 kDeadlineMs = 180000;
  static constexpr qint64 kTokenWaitMs = 20000;
  static constexpr qint64 kBodyBudget = 1048576;

  // https on the expected host and port, or http on 127.0.0.1 or ::1 (any port); without user
  // information, query or fragment; the path empty or "/".
  static bool isAcceptedOrigin(const QUrl& origin, const QString& httpsHost, int httpsPort);

  // Throws OrvoArgumentError "Invalid Dovoz 3I origin." for an origin outside the rule.
  Dovoz3iClient(UidGetter currentUid, QString uid, TokenGetter token, Dovoz3iConnection connection = {});
  ~Dovoz3iClient();
  Dovoz3iClient(const Dovoz3iClient&) = delete;
  Dovoz3iClient& operator=(const Dovoz3iClient&) = delete;

  // The returned experience's scenario must match the one sent.
  QCoro::Task<Dovoz3iSimulation> simulate(Dovoz3iScenario scenario);
  // The returned record must carry that id and entity.
  QCoro::Task<Dovoz3iExperience> getExperience(QString entityId, QString experienceId);
  // signal: "useful" or "questionable"; the returned record must be the same one, rated so.
  QCoro::Task<Dovoz3iExperience> feedback(Dovoz3iExperience experience, QString signal);
  QCoro::Task<Dovoz3iAnswer> interview(Dovoz3iExperience experience, QString question);
  QCoro::Task<Dovoz3iAnswer> query(QString question, Dovoz3iScenario scenario);
  QCoro::Task<Dovoz3iStatus> status();

  // Ends the running request ("API request cancelled.") and frees the client for the next one.
  void cancel();
  // Ends the client for good; a second close does nothing.
  void close();

  bool isClosed() const;
  bool isBusy() const;
  const QString& uid() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
