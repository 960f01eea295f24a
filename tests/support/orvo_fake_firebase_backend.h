// A stand-in for the backend project: the identity and token services and the cloud-functions
// host, answering with the services' own reply shapes and error codes. It serves in process
// through a transport (no sockets, time on the backend's clock) or behind the loopback HTTPS
// test server (serveOn).
//
// Cloud functions are scripted per test: a handler per function name answers with a result, an
// error (status, message, details) or a raw body, optionally after a delay or not at all once
// its effect has happened. Handlers keep their own state (capture it). Every call is logged.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/account/firebase_http_transport.h"
#include "app/account/firebase_project_config.h"

class OrvoClock;

namespace orvo::test {

class TestGate;
class TestServer;
struct RecordedRequest;
struct TestResponse;

struct BackendRequest {
  QString path;
  QString query;
  QHash<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

// One call of a cloud function, as the functions host received it.
struct FunctionCall {
  QString name;
  nlohmann::ordered_json data;   // the envelope's "data"
  QByteArray authorization;      // the Authorization header as sent; empty without one
  std::optional<QString> uid;    // the account of a valid ID token
};

// What a function handler answers.
struct FunctionReply {
  int httpStatus = 200;
  QByteArray body;
  int delayMs = 0;               // answer after this long (backend clock in process, real time over HTTPS)
  bool lostAfterEffect = false;  // the handler ran, but its answer never reaches the caller
  std::shared_ptr<TestGate> hold;  // the handler ran; its answer waits until the gate is released
  // Body faults over HTTPS: changes the server's answer (pieces and gaps, a declared length, headers).
  std::function<void(TestResponse&)> shape;

  // {"result": value} with 200.
  static FunctionReply result(const nlohmann::ordered_json& value);
  // {"error": {"status", "message"[, "details"]}} with the status's HTTP code (or the one given).
  static FunctionReply error(const QString& status, const QString& message,
                             const nlohmann::ordered_json& details = nullptr, int httpStatus = 0);
  static FunctionReply raw(int httpStatus, QByteArray body);
  FunctionReply& delayed(int ms) {
    delayMs = ms;
    return *this;
  }
  FunctionReply& lost() {
    lostAfterEffect = true;
    return *this;
  }
  FunctionReply& heldBy(std::shared_ptr<TestGate> gate) {
    hold = std::move(gate);
    return *this;
  }
  // The reply as a fixed answer for replyOverrides.
  FirebaseHttpReply http() const { return {httpStatus, body}; }
};

// The HTTP status the callable protocol gives an error status ("NOT_FOUND" -> 404).
int functionErrorHttpStatus(const QString& status);

class FakeFirebaseBackend {
 public:
  struct Account {
    QString uid;
    QString email;
    QString password;
    QString displayName;
  };
  using FunctionHandler = std::function<FunctionReply(const FunctionCall&)>;

  static constexpr const char kProjectId[] = "orvo-test";
  static constexpr const char kProjectNumber[] = "123456789012";
  static constexpr const char kApiKey[] = "AIzaTestKeyTestKeyTestKeyTestKeyTestKe";
  static constexpr const char kDomain[] = "accounts.orvo.test";

  explicit FakeFirebaseBackend(OrvoClock& clock);

  // A configuration whose three services all live at `base`.
  static FirebaseProjectConfig config(const QUrl& base);
  // The configuration of serveOn(server), trusting only the server's authority.
  static FirebaseProjectConfig config(const TestServer& server);

  // Answers every POST of the server (routes added later for one path take precedence).
  void serveOn(TestServer& server);
  // A transport that hands requests to this backend; with networkDown it fails like a dead network.
  std::shared_ptr<FirebaseHttpTransport> transport();

  Account& addAccount(const QString& email, const QString& password, const QString& displayName = {});
  std::optional<Account> accountByEmail(const QString& email) const;
  void setFunction(const QString& name, FunctionHandler handler) { functions_[name] = std::move(handler); }
  // A function that always answers the same.
  void setFunction(const QString& name, FunctionReply reply);
  // Every refresh token issued so far stops working.
  void revokeRefreshTokens() { refreshTokens_.clear(); }
  // Issues a refresh token for an account (for saved sessions made by hand).
  QString issueRefreshToken(const QString& uid);
  // Issues an ID token of the account's uid, valid for tokenLifetimeSeconds (for clients tested
  // without an account controller).
  QString issueIdToken(const QString& uid);

  // The storage allowance's functions reserveOsUpload, finalizeOsUpload and recordOsTransfer,
  // answering as the backend does for signed-in calls. A test scripts a fault by queueing replies
  // in `scripted` (used first, one per call) or by replacing a function with setFunction.
  struct OsTransfers {
    bool allowed = true;                          // reservations answer "allowed": this
    QStringList reserved;                         // reservation ids handed out, in order
    QList<QPair<QString, bool>> finalized;        // reservation id and "completed", per call
    QList<nlohmann::ordered_json> transfers;      // the data of every recorded transfer
    QHash<QString, QList<FunctionReply>> scripted;
    // Per reservation id: the reserving account and the reservation's data.
    QHash<QString, QPair<QString, nlohmann::ordered_json>> reservations;
    // Runs for every accepted finalisation, where the backend would write its reservation record.
    std::function<void(const QString& reservationId, const QString& uid, const nlohmann::ordered_json& reservation,
                       bool completed)>
        onFinalized;
  };
  OsTransfers& serveOsTransfers();
  OsTransfers& osTransfers() { return osTransfers_; }

  // The jobs functions searchOrvoJobs and researchOrvoCompany for signed-in calls. A search
  // answers the page stored for the cursor it sends (an empty last page, cursor repeated, for an
  // unknown one); research answers `report` with the company's name. A fault is scripted by
  // queueing replies in `scripted` (used first, one per call, by function name).
  struct JobsFunctions {
    QHash<QString, nlohmann::ordered_json> pages;  // cursor sent -> the function's result
    nlohmann::ordered_json report;                 // researchOrvoCompany's result
    QHash<QString, QList<FunctionReply>> scripted;
  };
  JobsFunctions& serveJobs();
  JobsFunctions& jobsFunctions() { return jobs_; }

  // The telephone functions getQuorrelClientToken, searchQuorrelNumbers and claimQuorrelNumber for
  // signed-in calls: each answers its result below (the claim's "phoneNumber" is the requested one
  // unless `claim` names another). A fault is scripted by queueing replies in `scripted` (used
  // first, one per call, by function name).
  struct PhoneFunctions {
    nlohmann::ordered_json token = {{"token", "provider-login-1"}, {"phoneNumber", "+16315550100"},
                                    {"expiresAt", "2026-01-01T01:00:00.000Z"}};
    nlohmann::ordered_json search = {{"searchId", "search-1"}, {"numbers", nlohmann::ordered_json::array()}};
    nlohmann::ordered_json claim = {{"status", "active"}};
    QHash<QString, QList<FunctionReply>> scripted;
  };
  PhoneFunctions& servePhone();
  PhoneFunctions& phoneFunctions() { return phone_; }

  // The missions' functions searchOrvoPlaces, observeOrvoMissionArrival and completeOrvoMission
  // for signed-in calls. The search answers {"places": places}; an arrival is accepted when the
  // place is one of `positions` and the fix lies within 120 m of it, its accuracy added; a reward
  // is "awarded" once per account, mission and place, only after an accepted arrival, then
  // "already_awarded" ("arrival_required" before). `scripted` answers first, one per call.
  struct MissionFunctions {
    nlohmann::ordered_json places = nlohmann::ordered_json::array();
    QHash<QString, QPair<double, double>> positions;  // place id -> latitude, longitude
    QSet<QString> arrivals;                           // "uid/mission/place" accepted
    QSet<QString> awarded;                            // "uid/mission/place" paid
    QHash<QString, QList<FunctionReply>> scripted;
  };
  MissionFunctions& serveMissions();
  MissionFunctions& missionFunctions() { return missions_; }

  // The Rings functions (listOrvoStore, purchaseOrvoStoreItem, listOrvoInventory,
  // getOrvoInventoryItem, offerOrvoInventoryItem, airdropOrvoInventoryItem) over a small ledger, as
  // the backend answers signed-in calls. A purchase, an offering or a gift answers a repeated
  // idempotency key with the outcome of its first request and changes nothing again. `lose` makes
  // the next answers of a function lost after their effect; `scripted` answers first, one per call.
  struct Rings {
    struct Owned {
      QString id;
      QString name;
      qint64 quantity = 0;
      qint64 ringPrice = 0;
      QString details;
      QString category = QStringLiteral("RuvaZuri");
      QString thumbnailUrl;
    };
    QHash<QString, qint64> ringCounts;                 // per uid
    QList<nlohmann::ordered_json> storeItems;          // one store page
    QHash<QString, QList<Owned>> inventories;          // per uid, in listing order
    qint64 altarLevel = 0;
    qint64 altarRings = 0;
    QList<nlohmann::ordered_json> offerings;           // the data of every applied offering
    QList<nlohmann::ordered_json> purchases;           // ... purchase
    QList<nlohmann::ordered_json> gifts;               // ... delivered gift
    QHash<QString, FunctionReply> outcomes;            // idempotency key -> first answer
    QHash<QString, int> lose;                          // function -> answers still to lose
    QHash<QString, QList<FunctionReply>> scripted;
    // Gifts to this recipient are refused with this sentence (failed-precondition).
    QHash<QString, QString> refusedRecipients;
  };
  Rings& serveRings();
  Rings& rings() { return rings_; }
  // Functions anyone may GET, without credentials (served by serveOn, logged in `requests`): the
  // handler answers the whole response, so a test shapes its type, size and faults.
  using PublicFunctionHandler = std::function<TestResponse(const RecordedRequest& request)>;
  void setPublicFunction(const QString& name, PublicFunctionHandler handler) {
    publicFunctions_[name] = std::move(handler);
  }

  // The public tavrentaFeed function: the list without a query, one asset for "?asset=<key>"
  // (404 for a key it does not know). `shape` lays faults over every answer.
  struct TavrentaFeedScript {
    nlohmann::ordered_json list;
    QHash<QString, nlohmann::ordered_json> assets;
    std::function<void(TestResponse&)> shape;
    QStringList askedKeys;  // every asset key asked for, decoded, in order
    int listReads = 0;
  };
  TavrentaFeedScript& serveTavrentaFeed();
  TavrentaFeedScript& tavrentaFeed() { return tavrentaFeed_; }

  // Failure injection.
  bool networkDown = false;
  qint64 tokenLifetimeSeconds = 3600;
  // A profile update that changes no credential answers without new tokens, as the service does;
  // set this for replies that carry them anyway.
  bool profileUpdateIssuesTokens = false;
  // Sign-in replies name the account's display name; clear it for replies that leave it out.
  bool signInRepliesWithName = true;
  std::optional<QString> lookupUidOverride;  // lookup answers as this uid
  // A fixed answer for one path instead of the service's own.
  QHash<QString, FirebaseHttpReply> replyOverrides;

  QList<BackendRequest> requests;
  int count(const QString& path) const;
  QList<FunctionCall> functionCalls;
  QList<FunctionCall> callsOf(const QString& name) const;

  // The answer to one request, with the reply's delay and loss.
  struct Answer {
    FirebaseHttpReply reply;
    int delayMs = 0;
    bool lost = false;
    std::shared_ptr<TestGate> hold;
    std::function<void(TestResponse&)> shape;
  };
  Answer handle(const QUrl& url, const QHash<QByteArray, QByteArray>& headers, const QByteArray& body);
  OrvoClock& clock() const { return clock_; }
  // The uid of a valid, unexpired ID token.
  std::optional<QString> uidOfIdToken(const QString& token) const;

 private:
  FirebaseHttpReply signUp(const nlohmann::ordered_json& body);
  FirebaseHttpReply signIn(const nlohmann::ordered_json& body);
  FirebaseHttpReply update(const nlohmann::ordered_json& body);
  FirebaseHttpReply lookup(const nlohmann::ordered_json& body);
  FirebaseHttpReply token(const QByteArray& form);
  Answer callFunction(const QString& name, const QHash<QByteArray, QByteArray>& headers, const QByteArray& body);
  nlohmann::ordered_json sessionReply(const Account& account, bool withTokens = true);

  OrvoClock& clock_;
  QList<Account> accounts_;
  struct IdToken {
    QString uid;
    qint64 expiresAtMicros;
  };
  QHash<QString, IdToken> idTokens_;
  QHash<QString, QString> refreshTokens_;  // token -> uid
  QHash<QString, FunctionHandler> functions_;
  QHash<QString, PublicFunctionHandler> publicFunctions_;
  OsTransfers osTransfers_;
  JobsFunctions jobs_;
  PhoneFunctions phone_;
  MissionFunctions missions_;
  Rings rings_;
  TavrentaFeedScript tavrentaFeed_;
  int serial_ = 0;
};

// The reply of an identity-service error: {"error": {"code": status, "message": message}}.
FirebaseHttpReply identityError(int status, const QString& message);
FirebaseHttpReply jsonReply(int status, const nlohmann::ordered_json& value);

}  // namespace orvo::test
