#include "app/common/orvo_network.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>
#include <unistd.h>

#include "app/common/orvo_files.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_regular_file.h"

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
  if (scheme != QStringLiteral("http") || !orvoIsLoopbackHost(url.host()) || !url.userInfo().isEmpty()) return false;
  return options_.allowLoopbackHttp || options_.plainHttpOrigins.contains(url.authority());
}

QNetworkRequest OrvoNetwork::request(const QUrl& url, qint64 timeoutMs) const {
  if (!isAllowed(url)) {
    throw OrvoNetworkError(OrvoNetworkError::Kind::Insecure, QStringLiteral("Only secure connections are allowed."));
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // 0 turns Qt's own inactivity limit off as well (a download without a total limit).
  request.setTransferTimeout(static_cast<int>(std::min<qint64>(std::max<qint64>(timeoutMs, 0), std::numeric_limits<int>::max())));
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

namespace {

// Where the body of a reply goes: the caller's buffer or a file. False stops the transfer (the
// sink keeps its own failure).
using OrvoBodySink = std::function<bool(const QByteArray& piece)>;

int limitMs(qint64 ms) { return static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())); }

// Reads a started reply to its end with the cap and the time limits, handing the body to the sink
// piece by piece. With stopAtFailureStatus a status outside 2xx ends the transfer at its head.
QCoro::Task<OrvoHttpResponse> runReply(QNetworkReply* rawReply, OrvoRequestLimits limits, OrvoBodySink sink,
                                       bool stopAtFailureStatus) {
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(rawReply, [](QNetworkReply* r) { r->deleteLater(); });
  struct State {
    qint64 received = 0;
    bool tooLarge = false;
    bool timedOut = false;
    bool sinkStopped = false;
    bool failureStatus = false;
  };
  auto state = std::make_shared<State>();
  QNetworkReply* r = reply.get();
  // Every connection below ends with this frame: the reply is deleted later and must not reach
  // the sink or the timers once they are gone.
  QObject guard;
  QTimer head;
  QTimer idle;
  QTimer deadline;
  // Dropping the network deletes its replies without finishing them: this frame then never resumes,
  // and a limit passing later must not reach the deleted reply.
  const QPointer<QNetworkReply> alive(r);
  for (QTimer* timer : {&head, &idle, &deadline}) {
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, &guard, [alive, state]() {
      state->timedOut = true;
      if (alive) alive->abort();
    });
  }
  const auto stopped = [state]() { return state->tooLarge || state->timedOut || state->sinkStopped || state->failureStatus; };
  const auto readAvailable = [r, state, limits, &sink, &idle, stopped]() {
    if (stopped()) return;
    if (idle.isActive()) idle.start();
    const QByteArray piece = r->readAll();
    if (piece.isEmpty()) return;
    if (state->received + piece.size() > limits.maxBodyBytes) {
      state->tooLarge = true;
      r->abort();
      return;
    }
    state->received += piece.size();
    if (!sink(piece)) {
      state->sinkStopped = true;
      r->abort();
    }
  };
  QObject::connect(r, &QNetworkReply::metaDataChanged, &guard, [r, state, limits, &head, &idle, stopFailure = stopAtFailureStatus]() {
    head.stop();
    if (limits.idleTimeoutMs > 0) idle.start(limitMs(limits.idleTimeoutMs));
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (stopFailure && status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
      state->failureStatus = true;
      // Not from inside the reply's own head handling, which Qt does not expect to be aborted.
      QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
      return;
    }
    bool ok = false;
    const qint64 declared = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && declared > limits.maxBodyBytes) {
      state->tooLarge = true;
      r->abort();
    }
  });
  QObject::connect(r, &QIODevice::readyRead, &guard, readAvailable);
  if (limits.headTimeoutMs > 0) head.start(limitMs(limits.headTimeoutMs));
  if (limits.timeoutMs > 0) deadline.start(limitMs(limits.timeoutMs));

  if (!r->isFinished()) {
    co_await r;
    // The reply ends inside one of its own signals (its finish, or an abort from the reader above).
    // Go on from the event loop: a caller drops its network as soon as this returns, and deleting
    // the reply inside its own signal is a use after free in Qt.
    QCoro::Task<> hop = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(hop);
    if (!alive) {
      // The network was dropped meanwhile and took the reply with it.
      (void)reply.release();
      throw orvoUnansweredError(OrvoReplyOutcome::Failed);
    }
  }
  head.stop();
  idle.stop();
  deadline.stop();
  readAvailable();

  const QNetworkReply::NetworkError error = r->error();
  const QVariant statusAttribute = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
  using Kind = OrvoNetworkError::Kind;
  if (state->sinkStopped) throw OrvoNetworkError(Kind::Network, QStringLiteral("The answer could not be kept."), status);
  if (state->tooLarge) {
    throw OrvoNetworkError(Kind::TooLarge, QStringLiteral("The service's answer was too large."), status);
  }
  const OrvoReplyOutcome outcome = state->failureStatus ? OrvoReplyOutcome::Answered
                                   : state->timedOut    ? OrvoReplyOutcome::TimedOut
                                                        : orvoReplyOutcome(error);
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
  response.headers = r->rawHeaderPairs();
  if (status < 200 || status > 299) {
    throw OrvoNetworkError(Kind::HttpStatus, QStringLiteral("The service answered with status %1.").arg(status),
                           status);
  }
  // A body cut short (connection dropped mid-body) is a network failure, not a short answer.
  bool ok = false;
  const qint64 declared = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
  if (ok && declared != state->received) throw orvoUnansweredError(OrvoReplyOutcome::Failed);
  co_return response;
}

// The private sibling a download is written to: path + "." + random hex + ".part".
struct OrvoPartFile {
  QString path;
  int fd = -1;
  int error = 0;  // errno of the first failed write

  // Claimed while written (see orvoClaimPendingFile), so the next download to the same name can
  // remove what a killed one left; only names of exactly this shape are ever removed.
  explicit OrvoPartFile(const QString& target) {
    const QFileInfo info(target);
    const QString folder = info.path();
    const QString prefix = info.fileName() + u'.';
    orvoRemoveStalePendingFiles(folder, prefix, QStringLiteral(".part"), QStringLiteral("[0-9a-f]{32}"));
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      path = folder + u'/' + orvoFreshPendingName(prefix, QStringLiteral(".part"));
      fd = orvoOpenRegularFile(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
      if (fd < 0 && errno != EEXIST) break;
      if (fd >= 0 && !orvoClaimPendingFile(fd, path)) {
        ::close(fd);  // a sweep took the name first: not ours to remove
        fd = -1;
      }
    }
    if (fd < 0) {
      error = errno;
      path.clear();
    }
  }
  ~OrvoPartFile() { discard(); }

  bool write(const QByteArray& piece) {
    const char* data = piece.constData();
    qint64 left = piece.size();
    while (left > 0) {
      const ssize_t written = ::write(fd, data, size_t(left));
      if (written < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      data += written;
      left -= written;
    }
    return true;
  }
  // Flushes, closes and renames the file over target; false (with error) when any step fails.
  bool commit(const QString& target) {
    // Renamed while still claimed: closing first would let a sweep take it.
    if (::fsync(fd) != 0 ||
        ::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
      error = errno;
      return false;
    }
    path.clear();
    ::close(fd);  // the bytes are synced and in place
    fd = -1;
    return true;
  }
  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!path.isEmpty()) ::unlink(QFile::encodeName(path).constData());
    path.clear();
  }
};

}  // namespace

QCoro::Task<OrvoHttpResponse> orvoFinishReply(QNetworkReply* reply, OrvoRequestLimits limits) {
  QByteArray body;
  const OrvoBodySink collect = [&body](const QByteArray& piece) {
    body += piece;
    return true;
  };
  try {
    OrvoHttpResponse response = co_await runReply(reply, limits, collect, false);
    response.body = std::move(body);
    co_return response;
  } catch (const OrvoNetworkError& error) {
    // A status failure keeps the service's (capped) body for the client's own sentence.
    if (error.kind() != OrvoNetworkError::Kind::HttpStatus) throw;
    throw OrvoNetworkError(error.kind(), error.message(), error.status(), body);
  }
}

QCoro::Task<OrvoHttpResponse> OrvoNetwork::download(QUrl url, QString path, QList<QPair<QByteArray, QByteArray>> headers,
                                                    OrvoRequestLimits limits) {
  QNetworkRequest req = request(url, limits.timeoutMs);
  for (const auto& [name, value] : headers) req.setRawHeader(name, value);
  auto part = std::make_unique<OrvoPartFile>(path);
  if (part->fd < 0) throw OrvoIoError(QStringLiteral("The download could not be saved."), part->error);
  OrvoPartFile* file = part.get();
  const OrvoBodySink write = [file](const QByteArray& piece) { return file->write(piece); };
  QNetworkReply* reply = manager_->get(req);
  try {
    OrvoHttpResponse response = co_await runReply(reply, limits, write, true);
    if (!file->commit(path)) throw OrvoIoError(QStringLiteral("The download could not be saved."), file->error);
    co_return response;
  } catch (const OrvoNetworkError&) {
    if (file->error != 0) throw OrvoIoError(QStringLiteral("The download could not be saved."), file->error);
    throw;
  }
}
