/*
 * Plays the Firebase identity, token and callable-function endpoints in memory. POST requests
 * arrive in process through BackendTransport or over a test server through serveOn, and both hand
 * them to handle, which records them and dispatches by path. Sign-up, sign-in and refresh put
 * tokens into shared maps, where callFunction finds the uid for a bearer token. The serve methods
 * register groups of functions that work on ledgers owned by the backend and give scripted replies
 * first. Delays, holds and losses travel with the answer and apply only after the function has
 * run.
 */
#include "tests/support/orvo_fake_firebase_backend.h"

#include <cmath>

#include <QtCore/QUrlQuery>
#include <algorithm>
#include <qcoro/qcorosignal.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_test_server.h"

using nlohmann::ordered_json;

namespace orvo::test {

namespace {

// A missing or wrongly typed field reads as "", so the identity operations treat it like an empty
// value instead of failing on it.
QString text(const ordered_json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

OrvoNetworkError unreachable() {
  return OrvoNetworkError(OrvoNetworkError::Kind::Network, QStringLiteral("The service could not be reached."));
}

// Connects client code to the backend without a socket. It keeps only a reference, so the backend
// must outlive each transport it hands out.
class BackendTransport : public FirebaseHttpTransport {
 public:
  explicit BackendTransport(FakeFirebaseBackend& backend) : backend_(backend) {}
  QCoro::Task<FirebaseHttpReply> post(FirebaseHttpRequest request) override {
    // Thrown before handle runs, so the request is not recorded and has no effect.
    if (backend_.networkDown) throw unreachable();
    QHash<QByteArray, QByteArray> headers;
    // Names are lowercased because handle and callFunction look up "content-type" and
    // "authorization" in lower case. If a name occurs twice, the last value wins.
    for (const auto& [name, value] : request.headers) headers.insert(name.toLower(), value);
    const FakeFirebaseBackend::Answer answer = backend_.handle(request.url, headers, request.body);
    // The gate is tested first because a coroutine that awaits a signal resumes only on a later
    // emission; with a gate that is already open it could wait forever.
    if (answer.hold && !answer.hold->isOpen()) co_await qCoro(answer.hold.get(), &TestGate::released);
    // The wait runs on the backend's clock. A delay of 250 ms becomes 250000, and the cast comes
    // before the multiplication so that a long delay does not overflow int.
    if (answer.delayMs > 0) co_await backend_.clock().sleep(qint64(answer.delayMs) * 1000);
    // The function has run by now, yet the caller sees the same error as for a request that never
    // arrived. This is the case a retry has to cope with.
    if (answer.lost) throw unreachable();
    co_return answer.reply;
  }

 private:
  FakeFirebaseBackend& backend_;
};

}  // namespace

FirebaseHttpReply jsonReply(int status, const ordered_json& value) { return {status, orvoJsonEncodeBytes(value)}; }

FirebaseHttpReply identityError(int status, const QString& message) {
  ordered_json error = {{"code", status}, {"message", message.toStdString()}};
  return jsonReply(status, ordered_json{{"error", error}});
}

// Several names share a code, such as INVALID_ARGUMENT and FAILED_PRECONDITION with 400, so a
// client can tell them apart only by the status text in the body. A name that is not listed, such
// as INTERNAL, gives 500.
int functionErrorHttpStatus(const QString& status) {
  static const QHash<QString, int> codes = {
      {QStringLiteral("OK"), 200},
      {QStringLiteral("CANCELLED"), 499},
      {QStringLiteral("INVALID_ARGUMENT"), 400},
      {QStringLiteral("FAILED_PRECONDITION"), 400},
      {QStringLiteral("OUT_OF_RANGE"), 400},
      {QStringLiteral("UNAUTHENTICATED"), 401},
      {QStringLiteral("PERMISSION_DENIED"), 403},
      {QStringLiteral("NOT_FOUND"), 404},
      {QStringLiteral("ALREADY_EXISTS"), 409},
      {QStringLiteral("ABORTED"), 409},
      {QStringLiteral("RESOURCE_EXHAUSTED"), 429},
      {QStringLiteral("UNIMPLEMENTED"), 501},
      {QStringLiteral("UNAVAILABLE"), 503},
      {QStringLiteral("DEADLINE_EXCEEDED"), 504},
  };
  return codes.value(status, 500);
}

// Wraps the value in the callable protocol's envelope: {"ok":true} goes out as
// {"result":{"ok":true}}.
FunctionReply FunctionReply::result(const ordered_json& value) {
  return raw(200, orvoJsonEncodeBytes(ordered_json{{"result", value}}));
}

// Null details are left out of the body altogether. A positive httpStatus replaces the code
// derived from the status name, which allows pairs that do not belong together.
FunctionReply FunctionReply::error(const QString& status, const QString& message, const ordered_json& details,
                                   int httpStatus) {
  ordered_json error = {{"status", status.toStdString()}, {"message", message.toStdString()}};
  if (!details.is_null()) error["details"] = details;
  return raw(httpStatus > 0 ? httpStatus : functionErrorHttpStatus(status),
             orvoJsonEncodeBytes(ordered_json{{"error", error}}));
}

// The body is sent exactly as given, so it need not be valid JSON or carry an envelope.
FunctionReply FunctionReply::raw(int httpStatus, QByteArray body) {
  FunctionReply reply;
  reply.httpStatus = httpStatus;
  reply.body = std::move(body);
  return reply;
}

FakeFirebaseBackend::FakeFirebaseBackend(OrvoClock& clock) : clock_(clock) {}

FirebaseProjectConfig FakeFirebaseBackend::config(const QUrl& base) {
  FirebaseProjectConfig config;
  config.projectId = QString::fromLatin1(kProjectId);
  config.projectNumber = QString::fromLatin1(kProjectNumber);
  config.webApiKey = QString::fromLatin1(kApiKey);
  config.appId = QStringLiteral("1:") + QLatin1String(kProjectNumber) + QStringLiteral(":web:0a1b2c3d4e5f");
  config.accountEmailDomain = QString::fromLatin1(kDomain);
  // Identity, token and functions share one base address. That works because handle separates them
  // by path: "/v1/" for the first two, the bare function name for the third.
  config.identityBaseUrl = base;
  config.tokenBaseUrl = base;
  config.functionsBaseUrl = base;
  return config;
}

FirebaseProjectConfig FakeFirebaseBackend::config(const TestServer& server) {
  FirebaseProjectConfig result = config(server.url(QStringLiteral("/")));
  result.sslConfiguration = server.clientSslConfiguration();
  return result;
}

// POST requests go through handle and GET requests to the public functions. The routes capture
// this backend and the server by reference, so both must stay alive while requests can arrive.
void FakeFirebaseBackend::serveOn(TestServer& server) {
  server.routePrefix("POST", QStringLiteral("/"), [this, &server](const RecordedRequest& request) {
    QHash<QByteArray, QByteArray> headers;
    for (const auto& [name, value] : request.headers) headers.insert(name.toLower(), value);
    QUrl url = server.url(request.path);
    // StrictMode takes the query as already percent-encoded, so its escapes are not encoded a
    // second time.
    url.setQuery(request.query, QUrl::StrictMode);
    if (networkDown) {
      // As with the in-process transport, handle is not reached, so the dropped request is not
      // recorded.
      TestResponse dropped;
      dropped.dropWithoutAnswer = true;
      return dropped;
    }
    const Answer answer = handle(url, headers, request.body);
    TestResponse response = TestResponse::json(answer.reply.status, answer.reply.body);
    // Over the server, the test server carries out the delay and the hold; the backend's clock
    // plays no part in them.
    response.delayBeforeHeadMs = answer.delayMs;
    response.heldBy = answer.hold;
    // The head and one byte go out, then the connection drops: Qt sends a request again when the
    // connection closes before any of the body came.
    if (answer.lost) response.dropAfterBodyBytes = 1;
    // Shaping comes last, so it can still change the delay, hold and drop set above.
    // BackendTransport ignores shape, which therefore matters only for requests over the server.
    if (answer.shape) answer.shape(response);
    return response;
  });
  server.routePrefix("GET", QStringLiteral("/"), [this](const RecordedRequest& request) {
    QHash<QByteArray, QByteArray> headers;
    for (const auto& [name, value] : request.headers) headers.insert(name.toLower(), value);
    // A GET is recorded before the networkDown check, so unlike a POST it is counted even when it
    // is dropped.
    requests.append({request.path, request.query, headers, request.body});
    if (networkDown) {
      TestResponse dropped;
      dropped.dropWithoutAnswer = true;
      return dropped;
    }
    // The path "/name" is looked up as "name". Such a handler gets the raw request: no token is
    // checked, no envelope is added and the call does not appear in functionCalls.
    const auto handler = publicFunctions_.constFind(request.path.mid(1));
    if (handler == publicFunctions_.constEnd()) {
      return TestResponse::json(404, QByteArrayLiteral(R"({"error":{"status":"NOT_FOUND","message":"Not found"}})"));
    }
    return (*handler)(request);
  });
}

void FakeFirebaseBackend::setFunction(const QString& name, FunctionReply reply) {
  setFunction(name, [reply](const FunctionCall&) { return reply; });
}

// Returns the calls in order of arrival. Calls refused for an invalid token are included, because
// callFunction records them first; calls with a malformed body are not.
QList<FunctionCall> FakeFirebaseBackend::callsOf(const QString& name) const {
  QList<FunctionCall> calls;
  for (const FunctionCall& call : functionCalls) {
    if (call.name == name) calls.append(call);
  }
  return calls;
}

// Compares the whole path with its leading slash and without the query, so token refreshes are
// counted as "/v1/token".
int FakeFirebaseBackend::count(const QString& path) const {
  int n = 0;
  for (const auto& request : requests) n += request.path == path ? 1 : 0;
  return n;
}

std::shared_ptr<FirebaseHttpTransport> FakeFirebaseBackend::transport() {
  return std::make_shared<BackendTransport>(*this);
}

// The e-mail is stored in lower case, which accountByEmail relies on. Duplicates are not checked
// here but in signUp. The reference points into the account list, so use it before adding another
// account.
FakeFirebaseBackend::Account& FakeFirebaseBackend::addAccount(const QString& email, const QString& password,
                                                              const QString& displayName) {
  accounts_.append({QStringLiteral("uid-%1").arg(++serial_), email.toLower(), password, displayName});
  return accounts_.last();
}

// Returns a copy, so changing the result does not change the stored account.
std::optional<FakeFirebaseBackend::Account> FakeFirebaseBackend::accountByEmail(const QString& email) const {
  for (const auto& account : accounts_) {
    if (account.email == email.toLower()) return account;
  }
  return std::nullopt;
}

// The token holds '+' and '/', which a form encoder writes as %2B and %2F: "refresh+/uid-1-2" is
// sent as "refresh%2B%2Fuid-1-2" and must be decoded before it is looked up.
QString FakeFirebaseBackend::issueRefreshToken(const QString& uid) {
  const QString token = QStringLiteral("refresh+/%1-%2").arg(uid).arg(++serial_);
  refreshTokens_.insert(token, uid);
  return token;
}

// The serial keeps two tokens issued at the same instant apart. The expiry is fixed here, so a
// later change of tokenLifetimeSeconds affects only tokens issued after it.
QString FakeFirebaseBackend::issueIdToken(const QString& uid) {
  const QString idToken = QStringLiteral("id.%1.%2").arg(uid).arg(++serial_);
  idTokens_.insert(idToken, {uid, clock_.nowMicros() + tokenLifetimeSeconds * 1000000});
  return idToken;
}

// The handlers hold a pointer to the ledger inside the backend and read it on each call, so a test
// can change pages, report or scripted after this returns.
FakeFirebaseBackend::JobsFunctions& FakeFirebaseBackend::serveJobs() {
  JobsFunctions* jobs = &jobs_;
  const auto serve = [jobs](const QString& name, std::function<FunctionReply(const FunctionCall&)> answer) {
    return [jobs, name, answer](const FunctionCall& call) {
      // Each function has its own queue. A scripted reply comes before the sign-in check, so it
      // also answers a call without an account.
      QList<FunctionReply>& queue = jobs->scripted[name];
      if (!queue.isEmpty()) return queue.takeFirst();
      if (!call.uid) {
        return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("The request is not signed in."));
      }
      return answer(call);
    };
  };
  setFunction(QStringLiteral("searchOrvoJobs"), serve(QStringLiteral("searchOrvoJobs"), [jobs](const FunctionCall& call) {
    // The first page is the one stored under "", because a request without a cursor reads as the
    // empty string.
    const std::string cursor = call.data.is_object() ? call.data.value("cursor", std::string()) : std::string();
    const QString key = QString::fromStdString(cursor);
    if (jobs->pages.contains(key)) return FunctionReply::result(jobs->pages.value(key));
    // A cursor without a stored page gives no jobs and gets itself back, so the caller's position
    // does not move.
    return FunctionReply::result({{"jobs", nlohmann::ordered_json::array()}, {"cursor", cursor}});
  }));
  setFunction(QStringLiteral("researchOrvoCompany"), serve(QStringLiteral("researchOrvoCompany"), [jobs](const FunctionCall& call) {
    // The report is copied, so the company name filled in from the request does not stay in the
    // ledger for the next call.
    nlohmann::ordered_json report = jobs->report;
    if (report.is_object() && call.data.is_object() && call.data.contains("company")) report["companyName"] = call.data["company"];
    return FunctionReply::result(report);
  }));
  return jobs_;
}

// Arrival and completion are linked through the ledger: observing a close enough position records
// a visit, and only a recorded visit can be completed. Both build the same key from account,
// mission and place.
FakeFirebaseBackend::MissionFunctions& FakeFirebaseBackend::serveMissions() {
  MissionFunctions* missions = &missions_;
  const auto serve = [missions](const QString& name, std::function<FunctionReply(const FunctionCall&)> answer) {
    return [missions, name, answer](const FunctionCall& call) {
      QList<FunctionReply>& queue = missions->scripted[name];
      if (!queue.isEmpty()) return queue.takeFirst();
      if (!call.uid) {
        return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("The request is not signed in."));
      }
      return answer(call);
    };
  };
  // Gives "uid-1/m1/p1" for mission m1 and place p1; missing fields leave their part empty. It
  // dereferences uid, so it may be called only from answers that run behind the sign-in check in
  // serve.
  const auto key = [](const FunctionCall& call) {
    const auto text = [&call](const char* field) {
      return call.data.is_object() && call.data.contains(field) && call.data[field].is_string()
                 ? QString::fromStdString(call.data[field].get<std::string>())
                 : QString();
    };
    return *call.uid + u'/' + text("missionId") + u'/' + text("placeId");
  };
  setFunction(QStringLiteral("searchOrvoPlaces"), serve(QStringLiteral("searchOrvoPlaces"), [missions](const FunctionCall&) {
    return FunctionReply::result({{"places", missions->places}});
  }));
  setFunction(QStringLiteral("observeOrvoMissionArrival"),
              serve(QStringLiteral("observeOrvoMissionArrival"), [missions, key](const FunctionCall& call) {
                const nlohmann::ordered_json& data = call.data;
                // With a JSON null as the default, value returns the field whatever its type, so a
                // missing or wrongly typed one fails the is_string test instead of throwing.
                const QString placeId = data.is_object() && data.value("placeId", nlohmann::ordered_json()).is_string()
                                            ? QString::fromStdString(data["placeId"].get<std::string>())
                                            : QString();
                const nlohmann::ordered_json fix = data.is_object() ? data.value("fix", nlohmann::ordered_json()) : nullptr;
                bool arrived = false;
                // A place without a stored position, or a fix with a missing or wrongly typed
                // field, counts as not arrived and is not an error. observedAt must be an integer,
                // but its value plays no part in the distance.
                if (missions->positions.contains(placeId) && fix.is_object() && fix.value("latitude", nlohmann::ordered_json()).is_number() &&
                    fix.value("longitude", nlohmann::ordered_json()).is_number() &&
                    fix.value("accuracyMeters", nlohmann::ordered_json()).is_number() &&
                    fix.value("observedAt", nlohmann::ordered_json()).is_number_integer()) {
                  const QPair<double, double> place = missions->positions.value(placeId);
                  const double radians = 3.14159265358979323846 / 180;
                  const double p1 = fix["latitude"].get<double>() * radians;
                  const double p2 = place.first * radians;
                  // This is the haversine formula: dp and dl are the sines of half the differences
                  // in latitude and longitude, with the angles in radians.
                  const double dp = std::sin((p2 - p1) / 2);
                  const double dl = std::sin((place.second - fix["longitude"].get<double>()) * radians / 2);
                  // Rounding could push the sum slightly above 1, where asin has no real result,
                  // so it is capped.
                  const double a = std::min(1.0, dp * dp + std::cos(p1) * std::cos(p2) * dl * dl);
                  // The factor is the Earth's diameter in metres, and the accuracy is added to the
                  // distance, so a vague fix counts against arrival. 0.001 degrees of latitude is
                  // about 111.2 m: with an accuracy of 5 m that makes 116.2 and arrives, with 10 m
                  // it makes 121.2 and does not.
                  arrived = 12742000 * std::asin(std::sqrt(a)) + fix["accuracyMeters"].get<double>() <= 120;
                }
                // An arrival is kept once recorded; a later fix from far away does not take it
                // back.
                if (arrived) missions->arrivals.insert(key(call));
                return FunctionReply::result({{"arrived", arrived}});
              }));
  setFunction(QStringLiteral("completeOrvoMission"), serve(QStringLiteral("completeOrvoMission"), [missions, key](const FunctionCall& call) {
    const QString visit = key(call);
    // The order of the checks makes the award happen once: no arrival gives "arrival_required",
    // the first completion inserts the visit and awards it, and each repeat ends at
    // "already_awarded".
    if (!missions->arrivals.contains(visit)) return FunctionReply::result({{"status", "arrival_required"}});
    if (missions->awarded.contains(visit)) return FunctionReply::result({{"status", "already_awarded"}});
    missions->awarded.insert(visit);
    return FunctionReply::result({{"status", "awarded"}, {"rings", 25}});
  }));
  return missions_;
}

// These functions remember nothing between calls. Each answer is the ledger field as it stands at
// that moment, so a test changes the field to change the reply.
FakeFirebaseBackend::PhoneFunctions& FakeFirebaseBackend::servePhone() {
  PhoneFunctions* phone = &phone_;
  const auto serve = [phone](const QString& name, std::function<FunctionReply(const FunctionCall&)> answer) {
    return [phone, name, answer](const FunctionCall& call) {
      QList<FunctionReply>& queue = phone->scripted[name];
      if (!queue.isEmpty()) return queue.takeFirst();
      if (!call.uid) {
        return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("The request is not signed in."));
      }
      return answer(call);
    };
  };
  setFunction(QStringLiteral("getQuorrelClientToken"),
              serve(QStringLiteral("getQuorrelClientToken"), [phone](const FunctionCall&) { return FunctionReply::result(phone->token); }));
  setFunction(QStringLiteral("searchQuorrelNumbers"),
              serve(QStringLiteral("searchQuorrelNumbers"), [phone](const FunctionCall&) { return FunctionReply::result(phone->search); }));
  setFunction(QStringLiteral("claimQuorrelNumber"), serve(QStringLiteral("claimQuorrelNumber"), [phone](const FunctionCall& call) {
    nlohmann::ordered_json claim = phone->claim;
    // The requested number is filled in only when the prepared claim names none, so a test can
    // make the service confirm a different number than the one asked for.
    if (claim.is_object() && !claim.contains("phoneNumber") && call.data.is_object() && call.data.contains("phoneNumber")) {
      claim["phoneNumber"] = call.data["phoneNumber"];
    }
    return FunctionReply::result(claim);
  }));
  return phone_;
}

namespace {

using RingsJson = nlohmann::ordered_json;

QString ringsText(const RingsJson& data, const char* key) {
  return data.is_object() && data.contains(key) && data[key].is_string() ? QString::fromStdString(data[key].get<std::string>())
                                                                         : QString();
}

RingsJson ownedJson(const FakeFirebaseBackend::Rings::Owned& item) {
  return {{"id", item.id.toStdString()},           {"name", item.name.toStdString()},
          {"category", item.category.toStdString()}, {"details", item.details.toStdString()},
          {"thumbnailUrl", item.thumbnailUrl.toStdString()}, {"quantity", item.quantity},
          {"ringPrice", item.ringPrice}};
}

FunctionReply ringsRefusal(const char* status, const char* message) {
  return FunctionReply::error(QLatin1String(status), QLatin1String(message));
}

}  // namespace

// The functions share ring counts, inventories and kept outcomes in one ledger, so a purchase
// shows up in the next inventory listing and its items can then be offered or given away.
FakeFirebaseBackend::Rings& FakeFirebaseBackend::serveRings() {
  Rings* ledger = &rings_;
  // Scripted answers first; then the ledger's own; the first answer to a key is kept for repeats.
  const auto serve = [this, ledger](const QString& name, std::function<FunctionReply(const FunctionCall&)> answer) {
    setFunction(name, [ledger, name, answer](const FunctionCall& call) {
      FunctionReply reply;
      QList<FunctionReply>& queue = ledger->scripted[name];
      if (!queue.isEmpty()) {
        reply = queue.takeFirst();
      } else if (!call.uid) {
        reply = FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("The request is not signed in."));
      } else {
        const QString key = ringsText(call.data, "idempotencyKey");
        // The key alone selects the outcome, without the function name or the account, so each new
        // operation needs a key not used before.
        if (!key.isEmpty() && ledger->outcomes.contains(key)) {
          reply = ledger->outcomes.value(key);
        } else {
          reply = answer(call);
          // Refusals are kept as well: a purchase refused for lack of Rings is refused again under
          // the same key even after the balance has grown. Scripted and unauthenticated replies
          // are not kept, so a retry after one of them reaches the ledger.
          if (!key.isEmpty()) ledger->outcomes.insert(key, reply);
        }
      }
      // The reply is marked lost only after the outcome was stored unmarked. With a balance of 100
      // and a price of 40, the lost purchase leaves 60, and a retry with the same key gets the
      // stored answer of 60 without paying again.
      if (ledger->lose.value(name) > 0) {
        --ledger->lose[name];
        reply.lost();
      }
      return reply;
    });
  };
  // The pointer leads into the account's item list, so it must not be used after something is
  // appended to that list. It also finds items whose quantity has dropped to 0.
  const auto owned = [ledger](const QString& uid, const QString& id) -> Rings::Owned* {
    for (Rings::Owned& item : ledger->inventories[uid]) {
      if (item.id == id) return &item;
    }
    return nullptr;
  };
  serve(QStringLiteral("listOrvoStore"), [ledger](const FunctionCall& call) {
    RingsJson categories = RingsJson::array();
    for (const RingsJson& item : ledger->storeItems) {
      // Each category is listed once, in the order of its first item in the store.
      if (item.contains("category") && std::find(categories.begin(), categories.end(), item["category"]) == categories.end()) {
        categories.push_back(item["category"]);
      }
    }
    // categoriesOnly empties just the item list; the categories and the balance are still sent.
    RingsJson items = call.data.value("categoriesOnly", false) == true ? RingsJson::array() : RingsJson(ledger->storeItems);
    return FunctionReply::result({{"ringCount", ledger->ringCounts.value(*call.uid)},
                                  {"items", items},
                                  {"categories", categories},
                                  {"hasMore", false},
                                  {"nextCursor", nullptr}});
  });
  serve(QStringLiteral("purchaseOrvoStoreItem"), [ledger, owned](const FunctionCall& call) {
    const QString id = ringsText(call.data, "productId");
    const auto item = std::find_if(ledger->storeItems.begin(), ledger->storeItems.end(),
                                   [&id](const RingsJson& entry) { return ringsText(entry, "id") == id; });
    if (item == ledger->storeItems.end()) return ringsRefusal("NOT_FOUND", "That item is not in RuvaZuri.");
    // An item without a ringPrice costs nothing.
    const qint64 price = item->value("ringPrice", qint64(0));
    qint64& balance = ledger->ringCounts[*call.uid];
    // Each refusal comes before the balance changes, so a failed purchase costs nothing. A balance
    // equal to the price is enough and leaves 0.
    if (balance < price) return ringsRefusal("FAILED_PRECONDITION", "You need more Rings for this item.");
    balance -= price;
    // Buying a product again raises the quantity of the existing entry, so it keeps the ringPrice
    // of the first purchase even if the store price has changed since. Offerings are valued by
    // that price.
    if (Rings::Owned* have = owned(*call.uid, id)) {
      ++have->quantity;
    } else {
      ledger->inventories[*call.uid].append({id, ringsText(*item, "title"), 1, price});
    }
    ledger->purchases.append(call.data);
    return FunctionReply::result({{"title", item->value("title", std::string())}, {"ringCount", balance}});
  });
  serve(QStringLiteral("listOrvoInventory"), [ledger](const FunctionCall& call) {
    RingsJson items = RingsJson::array();
    for (const Rings::Owned& item : ledger->inventories.value(*call.uid)) {
      // Offering or giving away the last piece leaves an entry with quantity 0, which must not
      // show up as owned.
      if (item.quantity > 0) items.push_back(ownedJson(item));
    }
    return FunctionReply::result({{"items", items}});
  });
  serve(QStringLiteral("getOrvoInventoryItem"), [owned](const FunctionCall& call) {
    const Rings::Owned* item = owned(*call.uid, ringsText(call.data, "productId"));
    if (!item || item->quantity < 1) return ringsRefusal("NOT_FOUND", "That item is not in your inventory.");
    return FunctionReply::result(ownedJson(*item));
  });
  serve(QStringLiteral("offerOrvoInventoryItem"), [ledger, owned](const FunctionCall& call) {
    Rings::Owned* item = owned(*call.uid, ringsText(call.data, "productId"));
    const qint64 quantity = call.data.value("quantity", qint64(0));
    // A missing quantity reads as 0 and is refused here. Without this check a negative one would
    // pass the stock test and increase the inventory.
    if (quantity < 1) return ringsRefusal("INVALID_ARGUMENT", "Choose a whole offering quantity.");
    if (!item || item->quantity < quantity) return ringsRefusal("FAILED_PRECONDITION", "Not enough items to offer.");
    item->quantity -= quantity;
    const qint64 value = quantity * item->ringPrice;
    ledger->altarRings += value;
    // A level costs 1000000 Rings and one offering can pay for several: 900000 in the altar plus 3
    // items at 400000 make 2100000, which is two levels with 100000 left.
    while (ledger->altarLevel < 10000 && ledger->altarRings >= 1000000) {
      ledger->altarRings -= 1000000;
      ++ledger->altarLevel;
    }
    // Level 10000 is the last. The loop stops there, and whatever is left over is dropped, so the
    // altar shows 0 Rings from then on.
    if (ledger->altarLevel == 10000) ledger->altarRings = 0;
    ledger->offerings.append(call.data);
    return FunctionReply::result(
        {{"altarLevel", ledger->altarLevel}, {"altarRings", ledger->altarRings}, {"offeringValue", value}});
  });
  serve(QStringLiteral("airdropOrvoInventoryItem"), [this, ledger, owned](const FunctionCall& call) {
    const QString recipient = ringsText(call.data, "recipientUid");
    // The refusal carries the message stored for that recipient and comes before the stock check,
    // so the sender's items stay untouched.
    if (ledger->refusedRecipients.contains(recipient)) {
      return FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), ledger->refusedRecipients.value(recipient));
    }
    Rings::Owned* item = owned(*call.uid, ringsText(call.data, "productId"));
    const qint64 quantity = call.data.value("quantity", qint64(0));
    if (!item || quantity < 1 || item->quantity < quantity) {
      return ringsRefusal("FAILED_PRECONDITION", "Not enough items to give.");
    }
    item->quantity -= quantity;
    // The recipient's entry for the same product grows if there is one, which keeps one entry per
    // product.
    if (Rings::Owned* theirs = owned(recipient, item->id)) {
      theirs->quantity += quantity;
    } else {
      // The copy carries over name, price and the other fields, but its quantity is what the
      // sender has left and has to be replaced. Giving 2 of 5 leaves the sender 3 and the
      // recipient 2.
      Rings::Owned given = *item;
      given.quantity = quantity;
      ledger->inventories[recipient].append(given);
    }
    ledger->gifts.append(call.data);
    RingsJson receipt = {{"status", "delivered"},
                         {"chatId", call.data.value("chatId", std::string())},
                         {"recipientUid", recipient.toStdString()},
                         {"productId", item->id.toStdString()},
                         {"quantity", quantity},
                         {"inventoryId", QStringLiteral("inv%1").arg(++serial_).toStdString()},
                         {"messageId", QStringLiteral("msg%1").arg(++serial_).toStdString()}};
    return FunctionReply::result(receipt);
  });
  return rings_;
}

// An upload takes two calls: the reservation hands out an id and keeps the request under it, and
// finalizing accepts only such an id. Transfers are recorded on their own, without a reservation.
FakeFirebaseBackend::OsTransfers& FakeFirebaseBackend::serveOsTransfers() {
  OsTransfers* ledger = &osTransfers_;
  const auto scripted = [ledger](const QString& name) -> std::optional<FunctionReply> {
    QList<FunctionReply>& queue = ledger->scripted[name];
    if (queue.isEmpty()) return std::nullopt;
    return queue.takeFirst();
  };
  const auto unauthenticated = [] {
    return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("The request is not signed in."));
  };
  setFunction(QStringLiteral("reserveOsUpload"), [this, ledger, scripted, unauthenticated](const FunctionCall& call) {
    if (auto reply = scripted(call.name)) return *reply;
    if (!call.uid) return unauthenticated();
    // Only the presence and type of bytes are checked. Whether the upload is allowed comes from
    // the ledger, not from the size.
    if (!call.data.is_object() || !call.data.contains("bytes") || !call.data["bytes"].is_number_integer()) {
      return FunctionReply::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("bytes is required."));
    }
    const QString id = QStringLiteral("r%1").arg(++serial_);
    // The reservation is kept even when allowed is false, so finalizing its id is still accepted.
    ledger->reserved.append(id);
    ledger->reservations.insert(id, {*call.uid, call.data});
    return FunctionReply::result({{"allowed", ledger->allowed}, {"reservationId", id.toStdString()}});
  });
  setFunction(QStringLiteral("finalizeOsUpload"), [ledger, scripted, unauthenticated](const FunctionCall& call) {
    if (auto reply = scripted(call.name)) return *reply;
    if (!call.uid) return unauthenticated();
    const QString id = call.data.is_object() && call.data.contains("reservationId") && call.data["reservationId"].is_string()
                           ? QString::fromStdString(call.data["reservationId"].get<std::string>()) : QString();
    // Finalizing does not remove the reservation, so a second call with the same id is accepted
    // and adds another entry to finalized.
    if (!ledger->reserved.contains(id)) {
      return FunctionReply::error(QStringLiteral("NOT_FOUND"), QStringLiteral("No such reservation."));
    }
    const bool completed = call.data.value("completed", false) == true;
    ledger->finalized.append({id, completed});
    // The callback runs after the entry was added, so it already finds it in finalized. It gets
    // the account and data of the reserving call, not those of the finalizing one.
    if (ledger->onFinalized) {
      const auto& [uid, reservation] = ledger->reservations.value(id);
      ledger->onFinalized(id, uid, reservation, completed);
    }
    return FunctionReply::result({{"ok", true}});
  });
  setFunction(QStringLiteral("recordOsTransfer"), [ledger, scripted, unauthenticated](const FunctionCall& call) {
    if (auto reply = scripted(call.name)) return *reply;
    if (!call.uid) return unauthenticated();
    ledger->transfers.append(call.data);
    return FunctionReply::result({{"recorded", true}});
  });
  return osTransfers_;
}

std::optional<QString> FakeFirebaseBackend::uidOfIdToken(const QString& token) const {
  auto it = idTokens_.find(token);
  // A token is valid only before its expiry; at exactly that microsecond it is already refused.
  if (it == idTokens_.end() || it->expiresAtMicros <= clock_.nowMicros()) return std::nullopt;
  return it->uid;
}

ordered_json FakeFirebaseBackend::sessionReply(const Account& account, bool withTokens) {
  ordered_json reply = {{"kind", "identitytoolkit#Response"},
                        {"localId", account.uid.toStdString()},
                        {"email", account.email.toStdString()}};
  if (!account.displayName.isEmpty()) reply["displayName"] = account.displayName.toStdString();
  // Without tokens nothing is issued, and the id token the caller already holds stays valid until
  // it expires.
  if (!withTokens) return reply;
  const QString idToken = QStringLiteral("id.%1.%2").arg(account.uid).arg(++serial_);
  idTokens_.insert(idToken, {account.uid, clock_.nowMicros() + tokenLifetimeSeconds * 1000000});
  reply["idToken"] = idToken.toStdString();
  reply["refreshToken"] = issueRefreshToken(account.uid).toStdString();
  // The lifetime is sent as a decimal string, as the identity service does, not as a JSON number.
  reply["expiresIn"] = QString::number(tokenLifetimeSeconds).toStdString();
  return reply;
}

// Each request is recorded before it is examined, so refused ones count too. Overrides come next,
// then the API key for "/v1/" paths, then the operation; other paths name a function.
FakeFirebaseBackend::Answer FakeFirebaseBackend::handle(const QUrl& url, const QHash<QByteArray, QByteArray>& headers,
                                                        const QByteArray& body) {
  const QString path = url.path();
  requests.append({path, url.query(QUrl::FullyDecoded), headers, body});
  // An override answers without running anything, so no account, token or function call results
  // from the request.
  if (auto it = replyOverrides.find(path); it != replyOverrides.end()) return {*it};

  const bool identityPath = path.startsWith(QLatin1String("/v1/"));
  if (identityPath && QUrlQuery(url).queryItemValue(QStringLiteral("key")) != QLatin1String(kApiKey)) {
    return {identityError(400, QStringLiteral("API key not valid. Please pass a valid API key."))};
  }
  if (path == QLatin1String("/v1/token")) return {token(body)};
  if (path.startsWith(QLatin1String("/v1/accounts:"))) {
    // The comparison is exact, so "application/json; charset=utf-8" is refused as well.
    if (headers.value("content-type") != "application/json") return {identityError(400, QStringLiteral("INVALID_JSON"))};
    const ordered_json request = orvoJsonParseOrNull(body);
    if (!request.is_object()) return {identityError(400, QStringLiteral("INVALID_JSON"))};
    // "/v1/accounts:" has 13 characters, so "/v1/accounts:signUp" leaves "signUp".
    const QString operation = path.mid(13);
    if (operation == QLatin1String("signUp")) return {signUp(request)};
    if (operation == QLatin1String("signInWithPassword")) return {signIn(request)};
    if (operation == QLatin1String("update")) return {update(request)};
    if (operation == QLatin1String("lookup")) return {lookup(request)};
    return {{404, QByteArrayLiteral("Not Found")}};
  }
  // Unknown "/v1/" paths must not be taken for function names, and "/" alone names none; both end
  // in the plain 404 below.
  if (!identityPath && path.size() > 1) return callFunction(path.mid(1), headers, body);
  return {{404, QByteArrayLiteral("Not Found")}};
}

FirebaseHttpReply FakeFirebaseBackend::signUp(const ordered_json& body) {
  const QString email = text(body, "email");
  const QString password = text(body, "password");
  // A taken address is reported before a weak password. The lookup ignores case, so "A@x" collides
  // with "a@x".
  if (accountByEmail(email)) return identityError(400, QStringLiteral("EMAIL_EXISTS"));
  if (password.size() < 6) {
    return identityError(400, QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
  }
  return jsonReply(200, sessionReply(addAccount(email, password)));
}

FirebaseHttpReply FakeFirebaseBackend::signIn(const ordered_json& body) {
  const auto account = accountByEmail(text(body, "email"));
  // An unknown address and a wrong password give the same error, so a client cannot tell which of
  // them was wrong.
  if (!account || account->password != text(body, "password")) {
    return identityError(400, QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
  }
  // The name is cleared on a copy, so the stored account keeps it and lookup still returns it.
  Account answered = *account;
  if (!signInRepliesWithName) answered.displayName.clear();
  ordered_json reply = sessionReply(answered);
  reply["registered"] = true;
  return jsonReply(200, reply);
}

FirebaseHttpReply FakeFirebaseBackend::update(const ordered_json& body) {
  const auto uid = uidOfIdToken(text(body, "idToken"));
  if (!uid) return identityError(400, QStringLiteral("INVALID_ID_TOKEN"));
  // The loop needs a reference to the stored account, since accountByEmail would only give a copy
  // and the new name would be lost.
  for (auto& account : accounts_) {
    if (account.uid != *uid) continue;
    account.displayName = text(body, "displayName");
    // Only a changed credential (password or e-mail) gets new tokens from the current service.
    const bool credentialChanged = body.contains("password") || body.contains("email");
    // A plain name change normally returns no tokens, so the client has to keep using those it
    // has; profileUpdateIssuesTokens makes such a reply carry new ones.
    ordered_json reply = sessionReply(account, credentialChanged || profileUpdateIssuesTokens);
    reply["providerUserInfo"] = ordered_json::array({{{"providerId", "password"}}});
    return jsonReply(200, reply);
  }
  return identityError(400, QStringLiteral("USER_NOT_FOUND"));
}

FirebaseHttpReply FakeFirebaseBackend::lookup(const ordered_json& body) {
  const auto uid = uidOfIdToken(text(body, "idToken"));
  if (!uid) return identityError(400, QStringLiteral("INVALID_ID_TOKEN"));
  for (const auto& account : accounts_) {
    if (account.uid != *uid) continue;
    // The override changes only the localId in the reply. The account is still the one the token
    // belongs to, so a test can show a client an id that does not match its session.
    ordered_json user = {{"localId", lookupUidOverride.value_or(account.uid).toStdString()},
                         {"email", account.email.toStdString()},
                         {"emailVerified", false}};
    if (!account.displayName.isEmpty()) user["displayName"] = account.displayName.toStdString();
    user["providerUserInfo"] = ordered_json::array({{{"providerId", "password"}, {"email", account.email.toStdString()}}});
    return jsonReply(200, ordered_json{{"kind", "identitytoolkit#GetAccountInfoResponse"},
                                       {"users", ordered_json::array({user})}});
  }
  return identityError(400, QStringLiteral("USER_NOT_FOUND"));
}

FirebaseHttpReply FakeFirebaseBackend::token(const QByteArray& form) {
  QUrlQuery query(QString::fromUtf8(form));
  // Full decoding turns %2B and %2F back into '+' and '/', without which an encoded token would
  // not be found in refreshTokens_.
  const QString refresh = query.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
  if (query.queryItemValue(QStringLiteral("grant_type")) != QLatin1String("refresh_token") ||
      !refreshTokens_.contains(refresh)) {
    ordered_json error = {{"code", 400}, {"message", "INVALID_REFRESH_TOKEN"}, {"status", "INVALID_ARGUMENT"}};
    return jsonReply(400, ordered_json{{"error", error}});
  }
  const QString uid = refreshTokens_.value(refresh);
  const QString idToken = QStringLiteral("id.%1.%2").arg(uid).arg(++serial_);
  idTokens_.insert(idToken, {uid, clock_.nowMicros() + tokenLifetimeSeconds * 1000000});
  ordered_json reply = {{"access_token", idToken.toStdString()},
                        {"expires_in", QString::number(tokenLifetimeSeconds).toStdString()},
                        {"token_type", "Bearer"},
                        {"refresh_token", refresh.toStdString()},
                        {"id_token", idToken.toStdString()},
                        {"user_id", uid.toStdString()},
                        {"project_id", kProjectNumber}};
  return jsonReply(200, reply);
}

// The checks run in a fixed order: the function must exist, the body must have its envelope, and a
// token that is sent must be valid. The handler runs only after all three.
FakeFirebaseBackend::Answer FakeFirebaseBackend::callFunction(const QString& name,
                                                              const QHash<QByteArray, QByteArray>& headers,
                                                              const QByteArray& body) {
  auto function = functions_.find(name);
  if (function == functions_.end()) {
    return {FunctionReply::error(QStringLiteral("NOT_FOUND"), QStringLiteral("NOT_FOUND")).http()};
  }
  const ordered_json request = orvoJsonParseOrNull(body);
  // Only the presence of "data" is required. {"data":null} passes, which is why handlers test for
  // an object before reading fields.
  if (!request.is_object() || !request.contains("data")) {
    return {FunctionReply::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Bad Request")).http()};
  }
  FunctionCall call;
  call.name = name;
  call.data = request["data"];
  call.authorization = headers.value("authorization");
  if (!call.authorization.isEmpty() && call.authorization.startsWith("Bearer ")) {
    // "Bearer " is 7 characters long. With any other scheme uid stays empty, and since a header
    // was sent the call is refused below.
    call.uid = uidOfIdToken(QString::fromUtf8(call.authorization.mid(7)));
  }
  // Recording comes before the refusal, so a test can inspect a call that carried an expired
  // token.
  functionCalls.append(call);
  // A token that is sent must be valid; calls without one reach the function unauthenticated.
  if (!call.authorization.isEmpty() && !call.uid) {
    return {FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated")).http()};
  }
  const FunctionReply reply = (*function)(call);
  // The function has already taken effect here. Delay, loss, hold and shape are only passed along,
  // and the transport or serveOn applies them to the finished reply.
  return {reply.http(), reply.delayMs, reply.lostAfterEffect, reply.hold, reply.shape};
}

}  // namespace orvo::test
