// The network transport's refusals and failures; its answers over TLS are in the end-to-end test.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtNetwork/QTcpServer>

#include "app/account/firebase_http_transport.h"
#include "app/account/firebase_project_config.h"
#include "tests/support/orvo_wait.h"

namespace {

QString networkFailure(FirebaseHttpTransport& transport, const QUrl& url) {
  FirebaseHttpRequest request;
  request.url = url;
  try {
    orvo::test::waitFor(transport.post(request));
  } catch (const OrvoNetworkError& error) {
    return error.message();
  }
  return QStringLiteral("<answered>");
}

}  // namespace

TEST(NetworkTransportTest, FailuresAreNetworkFailuresWithoutTheAddress) {
  FirebaseProjectConfig config;
  auto transport = makeFirebaseNetworkTransport(config);
  // A port nobody listens on: take one from the system and close it again.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();
  const QUrl urls[] = {
      QUrl(QStringLiteral("http://127.0.0.1:%1/v1/token?key=SECRETKEY").arg(port)),
      QUrl(QStringLiteral("https://127.0.0.1:%1/v1/token?key=SECRETKEY").arg(port)),
  };
  for (const QUrl& url : urls) {
    SCOPED_TRACE(url.scheme().toStdString());
    const QString message = networkFailure(*transport, url);
    EXPECT_NE(message, QStringLiteral("<answered>"));
    EXPECT_FALSE(message.contains(QLatin1String("SECRETKEY")));
    EXPECT_FALSE(message.contains(QLatin1String("127.0.0.1")));
  }
}
