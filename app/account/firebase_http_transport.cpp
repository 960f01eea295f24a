/*
 * Sends one POST through Qt's network classes and sorts the outcome into a reply with a status or
 * a thrown network error. The transport keeps one network object for all its requests, while the
 * connection timer and its flag belong to a single request. The error-text helper reads the bodies
 * that come back this way.
 */
#include "app/account/firebase_http_transport.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <nlohmann/json.hpp>

#include "app/account/firebase_project_config.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"

FirebaseHttpTransport::~FirebaseHttpTransport() = default;

// Each test guards the one after it. Wrong types and empty text all give nullopt, so callers can
// put their own default in with value_or().
std::optional<QString> firebaseReplyErrorText(const nlohmann::ordered_json& reply, const char* key) {
  if (!reply.is_object()) return std::nullopt;
  auto error = reply.find("error");
  if (error == reply.end() || !error->is_object()) return std::nullopt;
  auto text = error->find(key);
  if (text == error->end() || !text->is_string() || text->get<std::string>().empty()) return std::nullopt;
  return orvoJsonToQString(text->get<std::string>());
}

namespace {

class NetworkTransport : public FirebaseHttpTransport {
 public:
  // The time-out is copied here, so a later change to the configuration does not reach an existing
  // transport.
  explicit NetworkTransport(const FirebaseProjectConfig& config)
      : network_(OrvoNetworkOptions{config.sslConfiguration, false, config.plainHttpOrigins()}),
        timeoutMs_(config.transferTimeout.count()) {}

  QCoro::Task<FirebaseHttpReply> post(FirebaseHttpRequest request) override {
    QNetworkRequest networkRequest = network_.request(request.url, timeoutMs_);
    for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
    QPointer<QNetworkReply> reply = network_.manager()->post(networkRequest, request.body);
    // Qt has no connection time-out of its own: until the request is out, a timer stands in.
    auto connectTimedOut = std::make_shared<bool>(false);
    if (request.connectTimeout) {
      // The reply is the timer's parent, so the timer is deleted with it. The QPointer held by the
      // slot turns null at that moment too.
      auto* timer = new QTimer(reply);
      timer->setSingleShot(true);
      QObject::connect(timer, &QTimer::timeout, reply, [connectTimedOut, reply] {
        *connectTimedOut = true;
        if (reply) reply->abort();
      });
      // Once the request is out, a slow answer is limited by timeoutMs_ alone.
      QObject::connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
      timer->start(static_cast<int>(request.connectTimeout->count()));
    }
    std::optional<OrvoNetworkError> failure;
    try {
      const OrvoHttpResponse response = co_await orvoFinishReply(reply, OrvoRequestLimits{timeoutMs_, kOrvoDefaultBodyCap});
      co_return FirebaseHttpReply{response.status, response.body};
    } catch (const OrvoNetworkError& error) {
      failure = error;
    }
    // Every HTTP status is an answer for the clients, which read the service's error bodies.
    if (failure->kind() == OrvoNetworkError::Kind::HttpStatus) co_return FirebaseHttpReply{failure->status(), failure->body()};
    // An abort by the timer arrives as an ordinary network error; the flag is what tells it from
    // other failures. As this test comes after the status test, an HTTP status that did arrive
    // still wins.
    if (*connectTimedOut) {
      throw OrvoNetworkError(OrvoNetworkError::Kind::Timeout, QStringLiteral("The connection could not be made in time."));
    }
    throw *failure;
  }

 private:
  OrvoNetwork network_;
  qint64 timeoutMs_;
};

}  // namespace

std::shared_ptr<FirebaseHttpTransport> makeFirebaseNetworkTransport(const FirebaseProjectConfig& config) {
  return std::make_shared<NetworkTransport>(config);
}
