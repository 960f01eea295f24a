// The network transport's refusals and failures; its answers over TLS are in the end-to-end test.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtNetwork/QTcpServer>

#include "app/account/firebase_http_transport.h"
#include "app/account/firebase_project_config.h"
#include "app/common/orvo_emulator_hosts.h"
#include "tests/support/orvo_test_server.h"
#include <functional>
#include "tests/support/orvo_wait.h"

namespace {

// Turns the outcome of one POST into a single string: the message of the OrvoNetworkError, or
// "<answered>" when a reply comes back, whatever its status. Another exception type is not caught
// here and fails the calling test.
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
  // The port has to be read before close(), because a QTcpServer that is not listening reports
  // port 0.
  const quint16 port = probe.serverPort();
  probe.close();
  const QUrl urls[] = {
      QUrl(QStringLiteral("http://127.0.0.1:%1/v1/token?key=SECRETKEY").arg(port)),
      QUrl(QStringLiteral("https://127.0.0.1:%1/v1/token?key=SECRETKEY").arg(port)),
  };
  // Both schemes have to fail, but whether the transport refused to send or could not connect is
  // left open here; only the contents of the message matter.
  for (const QUrl& url : urls) {
    SCOPED_TRACE(url.scheme().toStdString());
    const QString message = networkFailure(*transport, url);
    EXPECT_NE(message, QStringLiteral("<answered>"));
    // The key stands in the URL's query, so a message that quoted the URL, as Qt's own error
    // strings can, would carry the key to wherever the error is shown.
    EXPECT_FALSE(message.contains(QLatin1String("SECRETKEY")));
    EXPECT_FALSE(message.contains(QLatin1String("127.0.0.1")));
  }
}

namespace {

// Comparing with this exact sentence, rather than accepting just any failure, shows that a request
// was blocked by the transport and not merely left unanswered.
const QString kNotSent = QStringLiteral("Only secure connections are allowed.");

// A configuration that passes validateComplete() as it stands, which the first case of the table
// confirms. The other cases each start from it, so the sentence they get can be put down to their
// own change.
FirebaseProjectConfig releaseConfig() {
  FirebaseProjectConfig config;
  config.projectId = QStringLiteral("orvo-test");
  config.projectNumber = QStringLiteral("123456789");
  config.webApiKey = QStringLiteral("AIzaTestKey");
  config.appId = QStringLiteral("1:123456789:web:0a1b");
  config.accountEmailDomain = QStringLiteral("accounts.orvo.test");
  config.identityBaseUrl = QUrl(QStringLiteral("https://identity.example.test"));
  config.tokenBaseUrl = QUrl(QStringLiteral("https://token.example.test"));
  config.functionsBaseUrl = QUrl(QStringLiteral("https://functions.example.test"));
  return config;
}

// validateComplete() reports a problem by throwing, so this folds both outcomes into one string
// that a table row can state.
QString completeness(const FirebaseProjectConfig& config) {
  try {
    config.validateComplete();
  } catch (const OrvoStateError& error) {
    return error.message();
  }
  return QStringLiteral("<complete>");
}

}  // namespace

// A value that is set but is no https address is named as such; plain http passes only for the
// host the emulator mode names.
TEST(ProjectConfigAddresses, HttpsOutsideTheEmulatorModeAndItsOwnSentence) {
  const QString identityNotHttps =
      QStringLiteral("Invalid ORVO_IDENTITY_BASE_URL: the identity service's address must be an https address.");
  struct Case {
    const char* what;
    std::function<void(FirebaseProjectConfig&)> change;
    QString sentence;
  };
  const Case cases[] = {
      {"release values", [](FirebaseProjectConfig&) {}, QStringLiteral("<complete>")},
      {"plain http to loopback without the mode",
       [](FirebaseProjectConfig& c) { c.identityBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9099")); }, identityNotHttps},
      {"plain http to a remote host", [](FirebaseProjectConfig& c) { c.identityBaseUrl = QUrl(QStringLiteral("http://identity.example.test")); },
       identityNotHttps},
      {"no address at all", [](FirebaseProjectConfig& c) { c.identityBaseUrl = QUrl(); },
       QStringLiteral("Missing ORVO_IDENTITY_BASE_URL: the identity service's https address must be supplied at build time.")},
      {"token service over ftp", [](FirebaseProjectConfig& c) { c.tokenBaseUrl = QUrl(QStringLiteral("ftp://token.example.test")); },
       QStringLiteral("Invalid ORVO_TOKEN_BASE_URL: the token service's address must be an https address.")},
      {"the mode naming the identity host",
       [](FirebaseProjectConfig& c) { c.useEmulator(OrvoEmulatorHosts::parse(QStringLiteral("identity=127.0.0.1:9099"))); },
       QStringLiteral("<complete>")},
      {"the mode without any functions address",
       [](FirebaseProjectConfig& c) {
         // An empty identity address without the mode is reported as missing, yet an empty
         // functions address is accepted once the mode is on.
         c.functionsBaseUrl = QUrl();
         c.useEmulator(OrvoEmulatorHosts::parse(QStringLiteral("identity=[::1]:9099")));
       },
       QStringLiteral("<complete>")},
      {"the mode does not open plain http to functions it does not name",
       [](FirebaseProjectConfig& c) {
         // Being on loopback is not enough: the mode names only port 9099 for the identity host,
         // so port 5001 is still judged by the https rule.
         c.functionsBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:5001"));
         c.useEmulator(OrvoEmulatorHosts::parse(QStringLiteral("identity=127.0.0.1:9099")));
       },
       QStringLiteral("Invalid ORVO_FUNCTIONS_BASE_URL: the cloud functions' address must be an https address.")},
      {"a refused mode value",
       [](FirebaseProjectConfig& c) { c.useEmulator(OrvoEmulatorHosts::parse(QStringLiteral("identity=10.0.0.1:9099"))); },
       OrvoEmulatorHosts::parse(QStringLiteral("x")).error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case keeps one case's change from leaking into the next.
    FirebaseProjectConfig config = releaseConfig();
    c.change(config);
    EXPECT_EQ(completeness(config), c.sentence);
  }
}

// In the mode the identity and token services are the emulator's, under the emulators' project;
// the requests go there over plain http, and nowhere else.
TEST(ProjectConfigAddresses, EmulatorModeSendsPlainHttpOnlyToItsIdentityHost) {
  orvo::test::TestServer emulator(orvo::test::TestServer::Mode::PlainHttp);
  // The prefix "/" matches whatever path is posted, so a request that gets through is answered and
  // counted wherever it was aimed.
  emulator.routePrefix("POST", QStringLiteral("/"), [](const orvo::test::RecordedRequest&) {
    return orvo::test::TestResponse::json(200, QByteArrayLiteral("{}"));
  });
  FirebaseProjectConfig config = releaseConfig();
  config.useEmulator(OrvoEmulatorHosts::parse(QStringLiteral("identity=127.0.0.1:%1").arg(emulator.port())));
  EXPECT_EQ(config.projectId, QLatin1String(OrvoEmulatorHosts::kProjectId));
  const QUrl signUp = config.identityToolkitEndpoint(QStringLiteral("signUp"));
  EXPECT_EQ(signUp.authority(), QStringLiteral("127.0.0.1:%1").arg(emulator.port()));
  // The service's public host name becomes the first path segment, which lets the identity and
  // token services share the one host and port given as "identity".
  EXPECT_EQ(signUp.path(), QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp"));
  EXPECT_EQ(config.secureTokenEndpoint().path(), QStringLiteral("/securetoken.googleapis.com/v1/token"));

  auto transport = makeFirebaseNetworkTransport(config);
  FirebaseHttpRequest request;
  request.url = signUp;
  EXPECT_EQ(orvo::test::waitFor(transport->post(request)).status, 200);
  EXPECT_EQ(emulator.requestCount(), 1);
  // Another loopback port, or the same address without the mode, is refused unsent.
  QUrl otherPort = signUp;
  // Only the port differs from the permitted address, so this shows that the port is compared as
  // well as the host.
  otherPort.setPort(emulator.port() + 1);
  EXPECT_EQ(networkFailure(*transport, otherPort), kNotSent);
  auto release = makeFirebaseNetworkTransport(releaseConfig());
  EXPECT_EQ(networkFailure(*release, signUp), kNotSent);
  // The release transport was aimed at the listening emulator itself, so a request that slipped
  // out would have raised the count to 2.
  EXPECT_EQ(emulator.requestCount(), 1);
}
