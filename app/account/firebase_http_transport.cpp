#include "app/account/firebase_http_transport.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include "app/account/firebase_project_config.h"

FirebaseNetworkException::FirebaseNetworkException(QString message)
    : OrvoError(QStringLiteral("network"), std::move(message)) {}

QString FirebaseNetworkException::typeName() const { return QStringLiteral("FirebaseNetworkException"); }

FirebaseHttpTransport::~FirebaseHttpTransport() = default;

namespace {

class NetworkTransport : public FirebaseHttpTransport {
 public:
  explicit NetworkTransport(const FirebaseProjectConfig& config)
      : ssl_(config.sslConfiguration), transferTimeout_(config.transferTimeout) {}

  QCoro::Task<FirebaseHttpReply> post(FirebaseHttpRequest request) override {
    if (request.url.scheme() != QLatin1String("https") || request.url.host().isEmpty()) {
      throw FirebaseNetworkException(QStringLiteral("The service address is not a secure address."));
    }
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);
    // A redirect would carry the token to another host: it comes back as a 3xx answer instead.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(static_cast<int>(transferTimeout_.count()));
    if (ssl_) networkRequest.setSslConfiguration(*ssl_);

    QPointer<QNetworkReply> reply = manager_.post(networkRequest, request.body);
    bool connectTimedOut = false;
    QTimer connectTimer;
    if (request.connectTimeout) {
      connectTimer.setSingleShot(true);
      QObject::connect(&connectTimer, &QTimer::timeout, reply, [&connectTimedOut, reply] {
        connectTimedOut = true;
        if (reply) reply->abort();
      });
      QObject::connect(reply, &QNetworkReply::requestSent, &connectTimer, &QTimer::stop);
      connectTimer.start(static_cast<int>(request.connectTimeout->count()));
    }
    if (!reply->isFinished()) co_await reply.data();
    connectTimer.stop();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(),
                                                                  [](QNetworkReply* r) { r->deleteLater(); });
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!connectTimedOut && status.isValid() && status.toInt() > 0 &&
        reply->error() != QNetworkReply::OperationCanceledError &&
        reply->error() != QNetworkReply::TimeoutError && reply->error() != QNetworkReply::RemoteHostClosedError) {
      co_return FirebaseHttpReply{status.toInt(), reply->readAll()};
    }
    // Qt's own error text names the address, so it is never passed on.
    if (connectTimedOut || reply->error() == QNetworkReply::OperationCanceledError ||
        reply->error() == QNetworkReply::TimeoutError) {
      throw FirebaseNetworkException(QStringLiteral("The request timed out."));
    }
    throw FirebaseNetworkException(QStringLiteral("The network request failed (") +
                                   QString::number(static_cast<int>(reply->error())) + QStringLiteral(")."));
  }

 private:
  QNetworkAccessManager manager_;
  std::optional<QSslConfiguration> ssl_;
  std::chrono::milliseconds transferTimeout_;
};

}  // namespace

std::shared_ptr<FirebaseHttpTransport> makeFirebaseNetworkTransport(const FirebaseProjectConfig& config) {
  return std::make_shared<NetworkTransport>(config);
}
