#include "app/common/orvo_network.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <qcoro/qcoronetworkreply.h>

#include "app/common/orvo_log.h"

OrvoNetworkError::OrvoNetworkError(Kind kind, QString message, int status, QByteArray body)
    : OrvoError(QStringLiteral("network"), std::move(message)), kind_(kind), status_(status), body_(std::move(body)) {}

QString OrvoNetworkError::typeName() const { return QStringLiteral("OrvoNetworkError"); }

OrvoReplyOutcome orvoReplyOutcome(QNetworkReply::NetworkError error) {
  if (error == QNetworkReply::NoError) return OrvoReplyOutcome::Answered;
  if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
    return OrvoReplyOutcome::TimedOut;  // only deadlines and Qt's transfer time-out cancel replies here
  }
  const bool fromStatus = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
                          error == QNetworkReply::ProtocolInvalidOperationError ||
                          (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
  return fromStatus ? OrvoReplyOutcome::Answered : OrvoReplyOutcome::Failed;
}

OrvoNetworkError orvoUnansweredError(OrvoReplyOutcome outcome) {
  if (outcome == OrvoReplyOutcome::TimedOut) {
    return OrvoNetworkError(OrvoNetworkError::Kind::Timeout, QStringLiteral("The service did not answer in time."));
  }
  return OrvoNetworkError(OrvoNetworkError::Kind::Network, QStringLiteral("The service could not be reached."));
}

QByteArray OrvoHttpResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool orvoIsLoopbackHost(const QString& host) {
  // Only the two addresses themselves: a name such as "localhost" is looked up and may point elsewhere.
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

OrvoNetwork::OrvoNetwork(OrvoNetworkOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), manager_(new QNetworkAccessManager(this)) {
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  manager_->setStrictTransportSecurityEnabled(false);
}

OrvoNetwork::~OrvoNetwork() = default;

bool OrvoNetwork::isAllowed(const QUrl& url) const {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QStringLiteral("https")) return true;
  return scheme == QStringLiteral("http") && options_.allowLoopbackHttp && orvoIsLoopbackHost(url.host());
}

QNetworkRequest OrvoNetwork::request(const QUrl& url, qint64 timeoutMs) const {
  if (!isAllowed(url)) {
    throw OrvoNetworkError(OrvoNetworkError::Kind::Insecure, QStringLiteral("Only secure connections are allowed."));
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setTransferTimeout(static_cast<int>(std::min<qint64>(timeoutMs, std::numeric_limits<int>::max())));
  if (options_.ssl) request.setSslConfiguration(*options_.ssl);
  return request;
}

QCoro::Task<OrvoHttpResponse> OrvoNetwork::send(QByteArray method, QUrl url, QByteArray body,
                                                QList<QPair<QByteArray, QByteArray>> headers,
                                                OrvoRequestLimits limits) {
  QNetworkRequest req = request(url, limits.timeoutMs);
  for (const auto& [name, value] : headers) req.setRawHeader(name, value);
  QNetworkReply* reply = manager_->sendCustomRequest(req, method, body);
  co_return co_await orvoFinishReply(reply, limits);
}

QCoro::Task<OrvoHttpResponse> OrvoNetwork::get(QUrl url, OrvoRequestLimits limits) {
  return send(QByteArrayLiteral("GET"), std::move(url), {}, {}, limits);
}

QCoro::Task<OrvoHttpResponse> OrvoNetwork::postJson(QUrl url, QByteArray json,
                                                    QList<QPair<QByteArray, QByteArray>> headers,
                                                    OrvoRequestLimits limits) {
  headers.prepend({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  return send(QByteArrayLiteral("POST"), std::move(url), std::move(json), std::move(headers), limits);
}

QCoro::Task<OrvoHttpResponse> orvoFinishReply(QNetworkReply* rawReply, OrvoRequestLimits limits) {
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(rawReply, [](QNetworkReply* r) { r->deleteLater(); });
  struct State {
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
  };
  auto state = std::make_shared<State>();
  QNetworkReply* r = reply.get();
  const auto readAvailable = [r, state, limits]() {
    if (state->tooLarge) return;
    const QByteArray chunk = r->readAll();
    if (state->body.size() + chunk.size() > limits.maxBodyBytes) {
      state->tooLarge = true;
      r->abort();
      return;
    }
    state->body += chunk;
  };
  QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, state, limits]() {
    bool ok = false;
    const qint64 declared = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && declared > limits.maxBodyBytes) {
      state->tooLarge = true;
      r->abort();
    }
  });
  QObject::connect(r, &QIODevice::readyRead, r, readAvailable);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, r, [r, state]() {
    state->timedOut = true;
    r->abort();
  });
  deadline.start(static_cast<int>(std::min<qint64>(limits.timeoutMs, std::numeric_limits<int>::max())));

  if (!r->isFinished()) co_await r;
  deadline.stop();
  if (!state->tooLarge && !state->timedOut) readAvailable();

  const QNetworkReply::NetworkError error = r->error();
  const QVariant statusAttribute = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
  using Kind = OrvoNetworkError::Kind;
  if (state->tooLarge) {
    throw OrvoNetworkError(Kind::TooLarge, QStringLiteral("The service's answer was too large."), status);
  }
  const OrvoReplyOutcome outcome = state->timedOut ? OrvoReplyOutcome::TimedOut : orvoReplyOutcome(error);
  if (outcome == OrvoReplyOutcome::TimedOut) {
    // Only the host is logged: paths and queries can carry ids and keys.
    orvoLog("Network", QStringLiteral("Request to %1 timed out.").arg(r->url().host()));
    throw orvoUnansweredError(outcome);
  }
  if (status == 0 || outcome == OrvoReplyOutcome::Failed) {
    orvoLog("Network", QStringLiteral("Request to %1 failed (network error %2).")
                           .arg(r->url().host())
                           .arg(static_cast<int>(error)));
    throw orvoUnansweredError(OrvoReplyOutcome::Failed);
  }
  OrvoHttpResponse response;
  response.status = status;
  response.body = std::move(state->body);
  response.headers = r->rawHeaderPairs();
  if (status < 200 || status > 299) {
    throw OrvoNetworkError(Kind::HttpStatus, QStringLiteral("The service answered with status %1.").arg(status),
                           status, response.body);
  }
  // A body cut short (connection dropped mid-body) is a network failure, not a short answer.
  bool ok = false;
  const qint64 declared = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
  if (ok && declared != response.body.size()) throw orvoUnansweredError(OrvoReplyOutcome::Failed);
  co_return response;
}
