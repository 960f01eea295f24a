// Vovevi's discovery exchange for one account: a summary of the user's corpus from the local
// corpus program, then one POST of that summary and the whole history to the research backend's
// "/api/v1/trinity/radevu", whose reply of at most 25 sites is checked whole.
//
// The client asks who is signed in before every step and after every wait, and before every
// chunk of the reply it reads; close() aborts a request under way and refuses every later step
// with "Vovevi account changed or session ended." The exchange with the backend has 90 s on the
// injected clock; no redirect is followed. Debug lines ("ORVO_RADEVU <event>") never carry a uid,
// a token or an address. UI thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_network.h"
#include "app/trinity/radevu_site.h"

class OrvoClock;

inline constexpr const char kRadevuSessionEnded[] = "Vovevi account changed or session ended.";

struct RadevuClientOptions {
  // The research backend's origin; the build's ORVO_RESEARCH_BACKEND_URL when empty. A build
  // without one answers "Vovevi discovery is not available on the backend yet."
  QUrl baseUrl;
  OrvoNetworkOptions network;  // tests: trust of the loopback server
  OrvoClock* clock = nullptr;  // the system clock when none; must outlive the client
};

class RadevuClient {
 public:
  using AccountFunction = std::function<QString()>;                               // "" when signed out
  using TokenFunction = std::function<QCoro::Task<QString>()>;                    // the account's ID token
  using CorpusQuery = std::function<QCoro::Task<nlohmann::ordered_json>(QString)>;  // TrinityLocalContext::selectRadevu

  static constexpr qint64 kExchangeLimitMicros = 90LL * 1000 * 1000;
  static constexpr qint64 kRequestMaxBytes = 10000000;
  static constexpr qint64 kReplyMaxBytes = 262144;
  static constexpr int kReplyMaxSites = 25;

  RadevuClient(AccountFunction currentAccount, QString owner, CorpusQuery corpus, TokenFunction idToken,
               RadevuClientOptions options = {});
  ~RadevuClient();
  RadevuClient(const RadevuClient&) = delete;
  RadevuClient& operator=(const RadevuClient&) = delete;

  // The sites the backend proposes for this history (oldest entry first), in reply order.
  // Failures carry the sentence to show: the corpus query's own, "Your UL corpus is unavailable
  // for Vovevi.", "Sign in to use Vovevi.", RadevuHistoryCapacityFailure, "Vovevi discovery is not
  // available on the backend yet.", "Vovevi could not complete discovery. Try again.", "Vovevi
  // response is too large.", "Invalid Vovevi discovery response.", OrvoNetworkError(Timeout)
  // "Vovevi discovery timed out." and the session sentence.
  QCoro::Task<QList<RadevuSite>> discover(QList<RadevuEntry> history);
  // Final.
  void close();

  // The corpus query for a history of that many entries: its topic moves on every 25 entries.
  static QString corpusQuery(qsizetype historySize);

  struct State;

 private:
  std::shared_ptr<State> state_;
};
