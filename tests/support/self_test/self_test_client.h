// A plain Qt client for the servers' self-tests: one request, its status, body and failure.
#pragma once

#include <QtCore/QEventLoop>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

namespace orvo::test {

// Sends one request and blocks on a local event loop until it has finished, then copies the reply
// into a plain value that outlives it. Header names are stored in lower case and looked up the
// same way, so case doesn't matter. The status stays 0 when no HTTP response arrived.
struct Fetched {
  int status = 0;
  QByteArray body;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  QHash<QByteArray, QByteArray> headers;
};

inline Fetched fetch(const QSslConfiguration& ssl, const QByteArray& method, const QUrl& url, const QByteArray& body = {},
                     const QList<QPair<QByteArray, QByteArray>>& headers = {}, int timeoutMs = 5000) {
  // A new manager for each call, so no connection is reused from an earlier request.
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  request.setSslConfiguration(ssl);
  // A redirect is returned as it is, not followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // A transfer that stalls this long is aborted with `OperationCanceledError`, which also finishes
  // the reply and so ends the loop below.
  request.setTransferTimeout(timeoutMs);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  Fetched fetched;
  fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  fetched.body = reply->readAll();
  fetched.error = reply->error();
  for (const auto& [name, value] : reply->rawHeaderPairs()) fetched.headers.insert(name.toLower(), value);
  delete reply;
  return fetched;
}

}  // namespace orvo::test
