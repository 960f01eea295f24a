// The US postal-code lookup on the loopback HTTPS server: GET "/us/<zip>" answers
// {"places": [{"latitude": "<text>", "longitude": "<text>"}]} for a known code, an empty
// "places" list for a code marked empty, and 404 for any other. A fault (status, stall, raw or
// oversized body, dropped connection) can be laid over the answers.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <optional>

#include "tests/support/orvo_test_server.h"

namespace orvo::test {

class OrvoPostalLookupServer {
 public:
  OrvoPostalLookupServer();

  // The coordinates exactly as the service writes them, as text.
  void addZip(const QString& zip, const QString& latitude, const QString& longitude);
  void addEmptyZip(const QString& zip);
  std::optional<TestFault> fault;

  QUrl baseUrl() const { return server_.url(QStringLiteral("/")); }
  QSslConfiguration clientSslConfiguration() const { return server_.clientSslConfiguration(); }
  // The decoded paths asked for, in order.
  QStringList askedPaths() const;
  TestServer& server() { return server_; }

 private:
  TestServer server_;
  QHash<QString, QPair<QString, QString>> zips_;
  QSet<QString> empty_;
};

}  // namespace orvo::test
