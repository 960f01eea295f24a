// Connecting a provider account: the pin on every URL, discovery, the loopback redirect, the
// registration, the callback checks, the token record, refresh, revocation, the caps and the
// 25 s limit of the transport, and the account and grant checks around every wait.
#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QUrlQuery>

#include "tests/giving/provider_test_kit.h"

namespace provider_test {
namespace {

constexpr qint64 kSecond = 1000000;

QString port(const GiftCardProviderServer& provider) { return QString::number(provider.port()); }

// Walks the whole connection once: begin() yields the address for the browser, approve() plays the
// browser and gives back the callback, and completeOAuth() trades its code for tokens.
TEST_F(ProviderTest, ConnectsThroughDiscoveryRegistrationAndCode) {
  const BitrefillOAuthAttempt attempt = begin();
  const auto query = pairs(attempt.authorizationUri().query(QUrl::FullyEncoded).toLatin1());
  // Compared as a vector, so a missing, extra or reordered parameter fails too.
  EXPECT_EQ(names(query), (std::vector<QString>{"response_type", "client_id", "redirect_uri", "scope", "resource",
                                                "state", "code_challenge", "code_challenge_method"}));
  EXPECT_EQ(attempt.authorizationUri().toString(QUrl::RemoveQuery), provider.url(QStringLiteral("/authorize")));
  EXPECT_EQ(value(query, "redirect_uri"), redirect.toString());
  EXPECT_EQ(value(query, "resource"), provider.mcpUrl());
  EXPECT_EQ(value(query, "scope"), QStringLiteral("mcp"));
  // Unpadded base64url carries 6 bits a character: 43 characters hold 32 bytes, 64 hold 48.
  // Padding would show as "=", which the check after these rules out.
  EXPECT_EQ(attempt.state().size(), 43);
  EXPECT_EQ(attempt.codeVerifier().size(), 64);
  EXPECT_FALSE(attempt.state().contains(u'=') || attempt.codeVerifier().contains(u'='));
  // The provider sees only the SHA-256 of the verifier at this stage; the verifier itself goes out
  // in the token request, which ties the code to this client.
  EXPECT_EQ(value(query, "code_challenge"),
            QString::fromLatin1(QCryptographicHash::hash(attempt.codeVerifier().toLatin1(), QCryptographicHash::Sha256)
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
  EXPECT_TRUE(provider.registeredClients().contains(attempt.clientId()));

  // Without this pause, an expiry counted from begin() would pass as well; with it, the 3600 s
  // must run from the time of the token reply.
  clock.advanceSeconds(30);
  const BitrefillTokens tokens =
      orvo::test::waitFor(client->completeOAuth(attempt, provider.approve(attempt.authorizationUri())));
  EXPECT_EQ(tokens.uid, uid);
  EXPECT_EQ(tokens.clientId, attempt.clientId());
  EXPECT_EQ(tokens.expiresAtMicros, clock.nowMicros() + 3600 * kSecond);
  EXPECT_TRUE(provider.isAccessTokenValid(tokens.accessToken));
  ASSERT_EQ(persisted.size(), 1);
  EXPECT_EQ(persisted[0], tokens);
  EXPECT_EQ(client->tokens(), tokens);

  const QList<orvo::test::RecordedRequest> exchanges = provider.requests(QStringLiteral("/token"));
  ASSERT_EQ(exchanges.size(), 1);
  const auto form = pairs(exchanges[0].body);
  EXPECT_EQ(names(form),
            (std::vector<QString>{"grant_type", "client_id", "code", "redirect_uri", "code_verifier", "resource"}));
  // One discovery serves the client's whole life.
  EXPECT_EQ(provider.requestCount(QStringLiteral("/.well-known/oauth-protected-resource")), 1);
  EXPECT_EQ(provider.requestCount(QStringLiteral("/.well-known/oauth-authorization-server")), 1);
}

// Every URL read from discovery passes the pin when it is read; requests made to them pass it again.
TEST_F(ProviderTest, RefusesEveryEndpointOffTheProvidersHostAndPort) {
  // The cases are written with the port of the fixture's provider; the loop swaps in the port of
  // the server it starts.
  const QString p = port(provider);
  struct Case {
    const char* member;
    QString url;
    bool trusted;
  };
  const Case cases[] = {
      {"authorization_endpoint", "https://127.0.0.1:" + p + "/oauth/authorize?tenant=a", true},
      {"authorization_endpoint", "https://user@127.0.0.1:" + p + "/authorize", false},
      {"authorization_endpoint", "https://127.0.0.1:8443/authorize", false},
      // Without a port the URL means 443, not the loopback provider's port.
      {"authorization_endpoint", "https://127.0.0.1/authorize", false},
      {"authorization_endpoint", "https://127.0.0.1:" + p + "/authorize#top", false},
      {"authorization_endpoint", "http://127.0.0.1:" + p + "/authorize", false},
      {"authorization_endpoint", "https://localhost:" + p + "/authorize", false},
      {"token_endpoint", "https://127.0.0.2:" + p + "/token", false},
      {"registration_endpoint", "https://127.0.0.1:" + p + "/register#x", false},
      {"revocation_endpoint", "https://127.0.0.1:" + p + "/revoke?x=1", true},
      {"revocation_endpoint", "https://evil.test/revoke", false},
      {"authorization_servers", "https://127.0.0.1:" + p + "/tenant", true},
      {"authorization_servers", "https://other.test", false},
      {"authorization_servers", "https://127.0.0.1:" + p + "@other.test", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    // A server and a client of their own for each case, because a client keeps the discovery it
    // has read.
    GiftCardProviderServer fresh;
    Json& document =
        std::string(c.member) == "authorization_servers" ? fresh.protectedResource : fresh.authorizationMetadata;
    std::string url = c.url.toStdString();
    const std::string ours = ":" + p.toStdString();
    const std::string theirs = ":" + QString::number(fresh.port()).toStdString();
    // Turns, say, ":5001" into ":5002" so that a good address points at the fresh server.
    // Addresses without the fixture's port, such as the one with 8443, stay as written.
    if (const size_t at = url.find(ours); at != std::string::npos) url.replace(at, ours.size(), theirs);
    document[c.member] = std::string(c.member) == "authorization_servers" ? Json::array({url}) : Json(url);
    // Discovery goes on to read the metadata of a trusted issuer, so the server has to answer
    // under /tenant; a refused issuer is turned down before that.
    if (std::string(c.member) == "authorization_servers" && c.trusted) fresh.setIssuerPath(QStringLiteral("/tenant"));
    BitrefillClientOptions chosen = options();
    chosen.port = fresh.port();
    chosen.network.ssl = fresh.clientSslConfiguration();
    const auto other = makeClient(chosen);
    // outcomeOf() gives "ok" or the exception's type and message, so the test also tells a refusal
    // by the pin from a request that failed.
    EXPECT_EQ(outcomeOf(other->discover()),
              c.trusted ? "ok" : "BitrefillProtocolException: Untrusted provider endpoint");
  }
}

TEST_F(ProviderTest, ABuildWithoutAProviderHostSendsNothing) {
  BitrefillClientOptions chosen = options();
  // With no host to compare with, no address can match the pin, and the client must stop before it
  // opens a connection rather than fall back to some other host.
  chosen.apiHost = QString();
  const auto unconfigured = makeClient(chosen);
  EXPECT_EQ(outcomeOf(unconfigured->discover()), "BitrefillProtocolException: Untrusted provider endpoint");
  EXPECT_EQ(outcomeOf(unconfigured->beginOAuth(redirect, uid)),
            "BitrefillProtocolException: Untrusted provider endpoint");
  EXPECT_EQ(provider.server().requestCount(), 0);
}

TEST_F(ProviderTest, ReadsTheMetadataOfAnIssuerWithOrWithoutAPath) {
  for (const QString& path : {QString(), QStringLiteral("/tenant"), QStringLiteral("/tenants/a")}) {
    SCOPED_TRACE(path.toStdString());
    provider.setIssuerPath(path);
    provider.server().clearRequests();
    const auto fresh = makeClient();
    EXPECT_EQ(outcomeOf(fresh->discover()), "ok");
    const QList<orvo::test::RecordedRequest> reads = provider.server().requests();
    ASSERT_EQ(reads.size(), 2);
    // The issuer's path goes after the well-known part: for /tenants/a the second read is
    // /.well-known/oauth-authorization-server/tenants/a.
    EXPECT_EQ(reads[1].path, QStringLiteral("/.well-known/oauth-authorization-server") + path);
  }
}

TEST_F(ProviderTest, RefusesIncompleteDiscoveryAndCachesNothingThen) {
  struct Case {
    const char* name;
    std::function<void(GiftCardProviderServer&)> spoil;
    std::string expected;
  };
  // The revocation endpoint is optional: null counts as absent, but a value of the wrong type is
  // an error. A 302 is reported as a failed request; following it could lead off the pinned host.
  const Case cases[] = {
      {"no servers", [](auto& s) { s.protectedResource.erase("authorization_servers"); },
       "BitrefillProtocolException: Missing authorization server"},
      {"empty servers", [](auto& s) { s.protectedResource["authorization_servers"] = Json::array(); },
       "BitrefillProtocolException: Missing authorization server"},
      {"server not text", [](auto& s) { s.protectedResource["authorization_servers"] = Json::array({7}); },
       "BitrefillProtocolException: Missing authorization server"},
      {"no token endpoint", [](auto& s) { s.authorizationMetadata.erase("token_endpoint"); },
       "BitrefillProtocolException: Incomplete OAuth discovery"},
      {"registration not text", [](auto& s) { s.authorizationMetadata["registration_endpoint"] = 1; },
       "BitrefillProtocolException: Incomplete OAuth discovery"},
      {"revocation not text", [](auto& s) { s.authorizationMetadata["revocation_endpoint"] = Json::array(); },
       "OrvoFormatError: The provider's revocation endpoint is not an address."},
      {"revocation null", [](auto& s) { s.authorizationMetadata["revocation_endpoint"] = nullptr; }, "ok"},
      {"document a list", [](auto& s) { s.fault["/.well-known/oauth-protected-resource"].rawBody = "[1]"; },
       "BitrefillProtocolException: Invalid JSON object"},
      {"not JSON", [](auto& s) { s.fault["/.well-known/oauth-protected-resource"].rawBody = "{oops"; },
       "OrvoFormatError: The provider's reply is not valid JSON."},
      {"401", [](auto& s) { s.fault["/.well-known/oauth-protected-resource"].status = 401; },
       "BitrefillAuthException: Provider authorization rejected"},
      {"500", [](auto& s) { s.fault["/.well-known/oauth-authorization-server"].status = 500; },
       "BitrefillProviderException: http_error 500"},
      {"redirect", [](auto& s) { s.fault["/.well-known/oauth-authorization-server"].status = 302; },
       "BitrefillProviderException: http_error 302"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the standard documents and replies back. It has to come before spoil, whose edits it
    // would otherwise wipe out.
    provider.setIssuerPath(QString());
    provider.fault.clear();
    c.spoil(provider);
    const auto fresh = makeClient();
    EXPECT_EQ(outcomeOf(fresh->discover()), c.expected);
    // A successful discovery is kept, so the second one below would send no requests.
    if (c.expected == "ok") continue;
    provider.setIssuerPath(QString());
    provider.fault.clear();
    provider.server().clearRequests();
    // The same client asks again once the provider answers properly: two requests show that it
    // reads both documents anew and kept neither from the failed attempt, even when only the
    // second one was bad.
    EXPECT_EQ(outcomeOf(fresh->discover()), "ok");
    EXPECT_EQ(provider.server().requestCount(), 2);
  }
}

TEST_F(ProviderTest, RefusesEveryRedirectButTheExactLoopbackCallback) {
  const char* refused[] = {"http://localhost:49152/callback",     "http://127.0.0.1/callback",
                           "http://127.0.0.1:0/callback",         "http://127.0.0.1:49152/callback/",
                           "http://127.0.0.1:49152/callback?x=1", "http://127.0.0.1:49152/callback?",
                           "http://127.0.0.1:49152/callback#f",   "https://127.0.0.1:49152/callback",
                           "http://me@127.0.0.1:49152/callback",  "http://127.0.0.1:49152/Callback"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(outcomeOf(client->beginOAuth(QUrl(QString::fromLatin1(text)), uid)),
              "BitrefillProtocolException: Expected exact native loopback callback");
  }
  EXPECT_EQ(provider.server().requestCount(), 0);

  for (const std::optional<QString>& now :
       {std::optional<QString>(), std::optional<QString>(QStringLiteral("giver-2"))}) {
    signedIn = now;
    EXPECT_EQ(outcomeOf(client->beginOAuth(redirect, uid)), "BitrefillAuthException: No active account");
  }
  signedIn = uid;
  EXPECT_EQ(outcomeOf(client->beginOAuth(redirect, QString())), "BitrefillAuthException: No active account");
  EXPECT_EQ(provider.server().requestCount(), 0);
}

TEST_F(ProviderTest, RefusesAnUnusableClientId) {
  struct Case {
    Json clientId;
    bool usable;
  };
  // At most 512 characters, not empty, and no control characters, of which 7F is one; a space is
  // allowed.
  const Case cases[] = {
      {std::string(512, 'c'), true}, {std::string(513, 'c'), false}, {"", false},         {42, false}, {nullptr, false},
      {"client\nid", false},         {"client\x7f", false},          {"client id", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientId.dump());
    provider.registrationReply = Json{{"client_id", c.clientId}};
    EXPECT_EQ(outcomeOf(client->beginOAuth(redirect, uid)),
              c.usable ? "ok" : "BitrefillProtocolException: Invalid client registration");
  }
  provider.registrationReply = Json{{"client_name", "Soravel"}};
  EXPECT_EQ(outcomeOf(client->beginOAuth(redirect, uid)), "BitrefillProtocolException: Invalid client registration");
}

// The callback the browser reached, spoiled one way at a time.
TEST_F(ProviderTest, RejectsEveryCallbackButTheOneItWasMadeFor) {
  struct Case {
    const char* name;
    std::function<QUrl(QUrl approved, const BitrefillOAuthAttempt& attempt)> spoil;
    qint64 waitSeconds;
    bool accepted;
  };
  const auto withQuery = [](QUrl url, const QString& query) {
    url.setQuery(query, QUrl::StrictMode);
    return url;
  };
  const auto code = [](const QUrl& url) { return QUrlQuery(url).queryItemValue(QStringLiteral("code")); };
  const auto state = [](const BitrefillOAuthAttempt& a) { return a.state(); };
  // An attempt holds for 600 s, the last second included. The query has to have code and state
  // once each and nothing else, in either order, and the rest of the URL has to be the redirect
  // the attempt was made with.
  const Case cases[] = {
      {"as approved", [](QUrl u, auto&) { return u; }, 0, true},
      {"600 s later", [](QUrl u, auto&) { return u; }, 600, true},
      {"601 s later", [](QUrl u, auto&) { return u; }, 601, false},
      {"parameters swapped", [&](QUrl u, auto& a) { return withQuery(u, "state=" + state(a) + "&code=" + code(u)); }, 0,
       true},
      {"extra parameter", [&](QUrl u, auto&) { return withQuery(u, u.query() + "&scope=mcp"); }, 0, false},
      {"repeated state", [&](QUrl u, auto& a) { return withQuery(u, u.query() + "&state=" + state(a)); }, 0, false},
      {"repeated code", [&](QUrl u, auto&) { return withQuery(u, u.query() + "&code=" + code(u)); }, 0, false},
      {"error parameter", [&](QUrl u, auto&) { return withQuery(u, u.query() + "&error=access_denied"); }, 0, false},
      {"wrong state", [&](QUrl u, auto& a) { return withQuery(u, "code=" + code(u) + "&state=x" + state(a)); }, 0,
       false},
      {"no code", [&](QUrl u, auto& a) { return withQuery(u, "state=" + state(a)); }, 0, false},
      {"empty code", [&](QUrl u, auto& a) { return withQuery(u, "code=&state=" + state(a)); }, 0, false},
      {"code of 2,049",
       [&](QUrl u, auto& a) { return withQuery(u, "code=" + QString(2049, u'k') + "&state=" + state(a)); }, 0, false},
      {"code with a line feed", [&](QUrl u, auto& a) { return withQuery(u, "code=a%0Ab&state=" + state(a)); }, 0,
       false},
      {"other port",
       [](QUrl u, auto&) {
         u.setPort(49153);
         return u;
       },
       0, false},
      {"other path",
       [](QUrl u, auto&) {
         u.setPath(QStringLiteral("/callback2"));
         return u;
       },
       0, false},
      {"fragment",
       [](QUrl u, auto&) {
         u.setFragment(QStringLiteral("x"));
         return u;
       },
       0, false},
      {"user",
       [](QUrl u, auto&) {
         u.setUserName(QStringLiteral("me"));
         return u;
       },
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BitrefillOAuthAttempt attempt = begin();
    const QUrl callback = c.spoil(provider.approve(attempt.authorizationUri()), attempt);
    provider.server().clearRequests();
    clock.advanceSeconds(c.waitSeconds);
    EXPECT_EQ(outcomeOf(client->completeOAuth(attempt, callback)),
              c.accepted ? "ok" : "BitrefillAuthException: OAuth callback rejected");
    // A count of 0 shows that the client refused by itself, without showing the code to the
    // provider.
    EXPECT_EQ(provider.requestCount(QStringLiteral("/token")), c.accepted ? 1 : 0);
    // A rejected callback uses the attempt up too.
    EXPECT_EQ(outcomeOf(client->completeOAuth(attempt, callback)),
              "BitrefillAuthException: OAuth attempt already consumed");
  }
  // A code of exactly 2,048 characters passes the callback checks (the provider does not know it).
  const BitrefillOAuthAttempt attempt = begin();
  // One character fewer than the refused case: error 400 comes from the provider, so the request
  // was sent, whereas a failed check would read "OAuth callback rejected".
  const QUrl longCode = withQuery(redirect, "code=" + QString(2048, u'k') + "&state=" + attempt.state());
  EXPECT_EQ(outcomeOf(client->completeOAuth(attempt, longCode)), "BitrefillProviderException: http_error 400");
}

TEST_F(ProviderTest, ANewAttemptEndsTheEarlierOne) {
  const BitrefillOAuthAttempt first = begin();
  const QUrl callback = provider.approve(first.authorizationUri());
  // Beginning again makes the first attempt stale although its callback is genuine and unused.
  // Hence the message about a changed grant, not about a rejected callback.
  const BitrefillOAuthAttempt second = begin();
  EXPECT_EQ(outcomeOf(client->completeOAuth(first, callback)), "BitrefillAuthException: Account or grant changed");
  EXPECT_EQ(outcomeOf(client->completeOAuth(second, provider.approve(second.authorizationUri()))), "ok");
  EXPECT_EQ(persisted.size(), 1);
}

TEST_F(ProviderTest, ChecksTheTokenReply) {
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    std::optional<qint64> lifetimeSeconds;  // none: refused
  };
  // The lifetime must be a number, zero and negatives are refused, and 86,400 s is the longest
  // accepted; a fraction is cut, so 90.9 becomes 90. The token type is compared without regard to
  // case, but may not be missing.
  const Case cases[] = {
      {"an hour", [](Json&) {}, 3600},
      {"a day", [](Json& r) { r["expires_in"] = 86400; }, 86400},
      {"a day and a second", [](Json& r) { r["expires_in"] = 86401; }, std::nullopt},
      {"zero", [](Json& r) { r["expires_in"] = 0; }, std::nullopt},
      {"negative", [](Json& r) { r["expires_in"] = -5; }, std::nullopt},
      {"a fraction", [](Json& r) { r["expires_in"] = 90.9; }, 90},
      {"as text", [](Json& r) { r["expires_in"] = "3600"; }, std::nullopt},
      {"capitals", [](Json& r) { r["token_type"] = "BEARER"; }, 3600},
      {"no type", [](Json& r) { r.erase("token_type"); }, std::nullopt},
      {"other type", [](Json& r) { r["token_type"] = "mac"; }, std::nullopt},
      {"no refresh token", [](Json& r) { r.erase("refresh_token"); }, std::nullopt},
      {"empty access token", [](Json& r) { r["access_token"] = ""; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider.editTokenReply = c.edit;
    persisted.clear();
    const BitrefillOAuthAttempt attempt = begin();
    Running<BitrefillTokens> completing =
        start(client->completeOAuth(attempt, provider.approve(attempt.authorizationUri())));
    EXPECT_EQ(completing.finish(),
              c.lifetimeSeconds ? "ok" : "BitrefillProtocolException: Invalid OAuth token response");
    // A bad reply must leave nothing behind, in storage or in the client. The case before may have
    // connected, as "a day" does before "a day and a second", so this also shows that the older
    // grant is no longer in use.
    if (!c.lifetimeSeconds) {
      EXPECT_TRUE(persisted.isEmpty());
      EXPECT_FALSE(client->tokens());
      continue;
    }
    EXPECT_EQ(completing.value->value().expiresAtMicros, clock.nowMicros() + *c.lifetimeSeconds * kSecond);
  }
}

TEST(BitrefillRecords, KeepTheStoredGrantAndPrintNoSecret) {
  BitrefillTokens tokens{QStringLiteral("giver-1"),
                         QStringLiteral("access-secret"),
                         QStringLiteral("refresh-secret"),
                         1767225600123456,
                         3,
                         QStringLiteral("client-secret")};
  const Json json = tokens.toJson();
  // Compared as text, so that member names, their order and the microseconds of the expiry are
  // fixed: a value ending in 123456 is written with .123456Z. Records already stored have to stay
  // readable.
  EXPECT_EQ(orvoJsonEncode(json),
            R"({"uid":"giver-1","accessToken":"access-secret","refreshToken":"refresh-secret",)"
            R"("expiresAt":"2026-01-01T00:00:00.123456Z","grantGeneration":3,"clientId":"client-secret"})");
  EXPECT_EQ(BitrefillTokens::fromJson(json), tokens);
  // A grant without a client id survives the round trip, while a record with the key erased is
  // refused below. toJson() therefore has to write the key even when there is no id.
  tokens.clientId.reset();
  EXPECT_EQ(BitrefillTokens::fromJson(tokens.toJson()), tokens);

  // Copies the good record and changes one member. A discarded value stands for removing the key,
  // because null could itself be a value to try.
  const auto spoiled = [&](const char* key, Json value) {
    Json copy = json;
    if (value.is_discarded()) {
      copy.erase(key);
    } else {
      copy[key] = std::move(value);
    }
    return copy;
  };
  const Json discarded = Json(Json::value_t::discarded);
  // No conversions are made: 1.0 and "1" are refused as a generation though they read as 1, and
  // the refresh token may not be empty. A record that is not an object gives the same exception
  // type.
  const Json bad[] = {spoiled("uid", 5),
                      spoiled("accessToken", discarded),
                      spoiled("refreshToken", ""),
                      spoiled("expiresAt", "yesterday"),
                      spoiled("grantGeneration", 1.0),
                      spoiled("grantGeneration", "1"),
                      spoiled("clientId", 7),
                      spoiled("clientId", discarded),
                      Json::array()};
  for (const Json& record : bad) {
    SCOPED_TRACE(record.dump());
    EXPECT_THROW(BitrefillTokens::fromJson(record), BitrefillProtocolException);
  }

  const BitrefillOAuthAttempt attempt({QStringLiteral("giver-1"), QStringLiteral("state-secret"),
                                       QStringLiteral("verifier-secret"), QStringLiteral("client-secret")});
  QString printed;
  // QDebug can leave a space at the end, hence the trim. The exact comparison leaves no room for a
  // field to slip into the output.
  QDebug(&printed) << tokens << attempt;
  EXPECT_EQ(printed.trimmed(), QStringLiteral("BitrefillTokens(redacted) BitrefillOAuthAttempt(redacted)"));
  EXPECT_EQ(tokens.toString(), QStringLiteral("BitrefillTokens(redacted)"));
  EXPECT_EQ(attempt.toString(), QStringLiteral("BitrefillOAuthAttempt(redacted)"));
}

TEST_F(ProviderTest, InstallsOnlyTheSignedInAccountsStoredGrant) {
  // Good for an hour yet, so accessToken() below can answer without a refresh; the request count
  // of 0 depends on it.
  BitrefillTokens stored{uid, QStringLiteral("a"),       QStringLiteral("r"), clock.nowMicros() + 3600 * kSecond,
                         0,   QStringLiteral("client-9")};
  BitrefillTokens foreign = stored;
  foreign.uid = QStringLiteral("giver-2");
  // Three ways to be refused: the record belongs to another account than the one named; record and
  // name agree but that account is not signed in; nobody is signed in.
  EXPECT_THROW(client->attachTokens(uid, foreign), BitrefillAuthException);
  EXPECT_THROW(client->attachTokens(QStringLiteral("giver-2"), foreign), BitrefillAuthException);
  signedIn.reset();
  EXPECT_THROW(client->attachTokens(uid, stored), BitrefillAuthException);
  EXPECT_FALSE(client->tokens());
  signedIn = uid;
  const qint64 before = client->grantGeneration();
  client->attachTokens(uid, stored);
  EXPECT_EQ(client->grantGeneration(), before + 1);
  EXPECT_EQ(client->clientId(), QStringLiteral("client-9"));
  EXPECT_EQ(orvo::test::waitFor(client->accessToken()), QStringLiteral("a"));
  EXPECT_EQ(provider.server().requestCount(), 0);
  client->disconnect();
  EXPECT_EQ(outcomeOf(client->accessToken()), "BitrefillAuthException: Connect your account");
}

TEST_F(ProviderTest, CallersNearExpiryShareOneRefresh) {
  // Set before connect(), because the lifetime comes with the token reply.
  provider.expiresIn = 60;
  const BitrefillTokens first = connect();
  clock.advanceSeconds(14);  // 46 s left: still usable
  EXPECT_EQ(orvo::test::waitFor(client->accessToken()), first.accessToken);
  EXPECT_EQ(provider.requestCount(QStringLiteral("/token")), 1);

  // With the 14 s above, 30 of the 60 s are gone. The margin at which the client refreshes lies
  // between these two steps, below 46 s left and no lower than 30.
  clock.advanceSeconds(16);  // 30 s left
  // Holds the provider's answer so that the second caller arrives while the first one's refresh is
  // still under way.
  provider.gate["/token"] = std::make_shared<TestGate>();
  Running<QString> one = start(client->accessToken());
  Running<QString> two = start(client->accessToken());
  // One request from connect() and one refresh. Waiting here makes sure that the refresh is in
  // flight before the release; the count is checked again after both callers end, so a late second
  // refresh would show.
  ASSERT_TRUE(waitUntil([&] { return provider.requestCount(QStringLiteral("/token")) == 2; }));
  provider.gate["/token"]->release();
  EXPECT_EQ(one.finish(), "ok");
  EXPECT_EQ(two.finish(), "ok");
  EXPECT_EQ(provider.requestCount(QStringLiteral("/token")), 2);
  ASSERT_TRUE(client->tokens());
  EXPECT_NE(client->tokens()->accessToken, first.accessToken);
  EXPECT_EQ(one.value->value(), client->tokens()->accessToken);
  EXPECT_EQ(two.value->value(), client->tokens()->accessToken);
  EXPECT_EQ(persisted.size(), 2);
  EXPECT_EQ(persisted.last(), *client->tokens());

  const auto form = pairs(provider.requests(QStringLiteral("/token")).last().body);
  EXPECT_EQ(names(form), (std::vector<QString>{"grant_type", "refresh_token", "client_id", "scope", "resource"}));
  EXPECT_EQ(value(form, "refresh_token"), first.refreshToken);
  // The provider rotated the refresh token.
  EXPECT_FALSE(provider.isRefreshTokenValid(first.refreshToken));
  EXPECT_TRUE(provider.isRefreshTokenValid(client->tokens()->refreshToken));
}

TEST_F(ProviderTest, AFailedRefreshDisconnectsAndLeavesTheStoredGrant) {
  const BitrefillTokens grant = connect();
  // Set after connect(), which needs a good reply from the same path.
  provider.fault["/token"].status = 400;
  EXPECT_EQ(outcomeOf(client->refreshTokens()), "BitrefillProviderException: http_error 400");
  // The client forgets the grant in memory but writes nothing, so storage still holds the one from
  // connect(). The next refresh has no token to send and asks for a new connection.
  EXPECT_FALSE(client->tokens());
  EXPECT_FALSE(client->clientId());
  EXPECT_EQ(persisted, QList<BitrefillTokens>{grant});
  EXPECT_EQ(outcomeOf(client->refreshTokens()), "BitrefillAuthException: Connect your account");
}

// The account or the grant changes while the code is being exchanged.
TEST_F(ProviderTest, AChangeDuringTheExchangeInstallsNothing) {
  struct Case {
    const char* name;
    std::function<void(ProviderTest&)> change;
  };
  const Case cases[] = {
      {"sign-out", [](ProviderTest& t) { t.signedIn.reset(); }},
      {"another account", [](ProviderTest& t) { t.signedIn = QStringLiteral("giver-2"); }},
      {"disconnect", [](ProviderTest& t) { t.client->disconnect(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have signed out or switched the account, and begin() needs uid signed
    // in.
    signedIn = uid;
    provider.gate.clear();
    const BitrefillOAuthAttempt attempt = begin();
    const QUrl callback = provider.approve(attempt.authorizationUri());
    provider.gate["/token"] = std::make_shared<TestGate>();
    const int before = provider.requestCount(QStringLiteral("/token"));
    Running<BitrefillTokens> completing = start(client->completeOAuth(attempt, callback));
    ASSERT_TRUE(waitUntil([&] { return provider.requestCount(QStringLiteral("/token")) == before + 1; }));
    // The request is at the provider and its answer is held back, so the change falls inside the
    // wait.
    c.change(*this);
    provider.gate["/token"]->release();
    EXPECT_EQ(completing.finish(), "BitrefillAuthException: Account or grant changed");
    // The account and grant are checked again when the reply arrives, before anything is stored; a
    // good reply must not be written for someone who has left.
    EXPECT_TRUE(persisted.isEmpty());
    EXPECT_FALSE(client->tokens());
  }
}

TEST_F(ProviderTest, AChangeWhilePersistingLeavesTheGrantStoredButNotInstalled) {
  const BitrefillOAuthAttempt attempt = begin();
  // Makes the storing step wait until the test completes it, which opens the window for the change
  // of account.
  holdPersist = OrvoCompletion<void>();
  Running<BitrefillTokens> completing =
      start(client->completeOAuth(attempt, provider.approve(attempt.authorizationUri())));
  ASSERT_TRUE(waitUntil([&] { return persistStarted == 1; }));
  signedIn = QStringLiteral("giver-2");
  holdPersist->complete();
  EXPECT_EQ(completing.finish(), "BitrefillAuthException: Account or grant changed");
  // The write had begun before the change and is not undone; the check that follows it keeps the
  // grant out of the client.
  EXPECT_EQ(persisted.size(), 1);
  EXPECT_FALSE(client->tokens());
}

TEST_F(ProviderTest, RevokesTheRefreshTokenAndDisconnects) {
  const BitrefillTokens grant = connect();
  EXPECT_EQ(outcomeOf(client->revokeAndDisconnect()), "ok");
  EXPECT_FALSE(client->tokens());
  // The refresh token is the one that goes out for revocation, with the client id it was issued
  // to.
  EXPECT_EQ(provider.revokedTokens(), QStringList{grant.refreshToken});
  const auto form = pairs(provider.requests(QStringLiteral("/revoke")).last().body);
  EXPECT_EQ(names(form), (std::vector<QString>{"token", "token_type_hint", "client_id"}));
  EXPECT_EQ(value(form, "client_id"), *grant.clientId);
  // Nothing to revoke: nothing is sent.
  EXPECT_EQ(outcomeOf(client->revokeAndDisconnect()), "ok");
  EXPECT_EQ(provider.requestCount(QStringLiteral("/revoke")), 1);
}

TEST_F(ProviderTest, AFailingRevocationStillDisconnects) {
  struct Case {
    const char* name;
    std::function<void(GiftCardProviderServer&)> spoil;
    std::string expected;
  };
  // The reason for the failure is reported, but the local grant is dropped all the same, so a
  // provider that is down cannot keep the account connected.
  const Case cases[] = {
      {"500", [](auto& s) { s.revocationStatus = 500; }, "BitrefillProviderException: revocation_failed 500"},
      {"dropped", [](auto& s) { s.fault["/revoke"].drop = true; }, "OrvoNetworkError: network"},
      {"no endpoint", [](auto& s) { s.authorizationMetadata.erase("revocation_endpoint"); },
       "BitrefillProtocolException: Revocation endpoint unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider.setIssuerPath(QString());
    provider.fault.clear();
    provider.revocationStatus = 200;
    // Comes before the new client connects, as discovery is read then and kept: an endpoint
    // removed afterwards would not be noticed.
    c.spoil(provider);
    client = makeClient();
    connect();
    EXPECT_EQ(outcomeOf(client->revokeAndDisconnect()), c.expected);
    EXPECT_FALSE(client->tokens());
    EXPECT_FALSE(client->clientId());
  }
}

// Reply bodies of exactly the cap and one byte more, announced or chunked.
TEST_F(ProviderTest, ReadsAReplyOfTheCapAndNotOneByteMore) {
  struct Case {
    qint64 bytes;
    bool chunked;
    bool read;
  };
  // The cap itself is allowed. Announced replies can be refused by their length; chunked ones
  // declare none, so the client has to count the bytes as they come in. The chunked cases stand
  // last because the route they install stays in place.
  const Case cases[] = {{kBitrefillBodyCap, false, true},
                        {kBitrefillBodyCap + 1, false, false},
                        {kBitrefillBodyCap, true, true},
                        {kBitrefillBodyCap + 1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.chunked ? " chunked" : " announced"));
    provider.fault.clear();
    TestFault& padded = provider.fault["/.well-known/oauth-protected-resource"];
    padded.oversizedBytes = c.bytes;
    const auto fresh = makeClient();
    if (c.chunked) {
      // The answer goes out chunked, so no length is declared.
      provider.server().route("GET", QStringLiteral("/.well-known/oauth-protected-resource"),
                              [this, bytes = c.bytes](const orvo::test::RecordedRequest&) {
                                // Padded with spaces, which JSON allows after the value, so the
                                // document stays valid and its size is the only ground for
                                // refusal.
                                QByteArray body = orvoJsonEncodeBytes(provider.protectedResource);
                                body.append(QByteArray(bytes - body.size(), ' '));
                                TestResponse response = TestResponse::json(200, body);
                                response.chunked = true;
                                response.pieceBytes = 65536;
                                return response;
                              });
    }
    EXPECT_EQ(outcomeOf(fresh->discover()), c.read ? "ok" : "BitrefillProtocolException: Response exceeds limit");
  }
}

TEST_F(ProviderTest, GivesUpAfterTwentyFiveSecondsOnTheClock) {
  connect();
  // connect() needs a token reply too, so the stall is set only afterwards.
  provider.fault["/token"].stall = true;
  Running<BitrefillTokens> refreshing = start(client->refreshTokens());
  // The clock may be moved only once the request is at the provider: moved earlier, the seconds
  // could pass before the limit starts to run.
  ASSERT_TRUE(waitUntil([&] { return provider.requestCount(QStringLiteral("/token")) == 2; }));
  clock.advanceSeconds(24);
  EXPECT_FALSE(refreshing.done());
  clock.advanceSeconds(1);
  EXPECT_EQ(refreshing.finish(), "OrvoNetworkError: timeout");
  // Giving up has to close the connection as well, which the server notices as an abandoned
  // request.
  EXPECT_TRUE(waitUntil([&] { return provider.server().abandoned() >= 1; }));
  EXPECT_FALSE(client->tokens());
}

TEST_F(ProviderTest, LogsOfAConnectionAndACallHoldNoSecret) {
  // Static, because Qt takes a plain function pointer as its message handler and the lambda may
  // therefore capture nothing.
  static QStringList lines;
  lines.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) { lines << line; });
  const BitrefillOAuthAttempt attempt = begin();
  const BitrefillTokens tokens =
      orvo::test::waitFor(client->completeOAuth(attempt, provider.approve(attempt.authorizationUri())));
  provider.fault["/mcp"].stall = true;
  Running<BitrefillToolReply> buying = start(client->callTool(QStringLiteral("buy-products"), Json::object()));
  ASSERT_TRUE(waitUntil([&] { return provider.requestCount(QStringLiteral("/mcp")) == 1; }));
  // Runs out the 25 s limit on a purchase. The request had reached the provider, so the purchase
  // may have gone through, and the client must report an unknown outcome rather than a plain
  // timeout that invites another try.
  clock.advanceSeconds(25);
  EXPECT_EQ(buying.finish(),
            "BitrefillUnknownOutcomeException: Purchase outcome unknown. Reconcile before another purchase.");
  // Printed on purpose: this puts a line in the log and sends both records through their
  // redaction.
  qDebug() << tokens << attempt;
  EXPECT_EQ(outcomeOf(client->revokeAndDisconnect()), "ok");
  qInstallMessageHandler(previous);
  // An empty log would pass the search below without proving anything.
  ASSERT_FALSE(lines.isEmpty());
  const QString log = lines.join(u'\n');
  for (const QString& secret :
       {tokens.accessToken, tokens.refreshToken, attempt.codeVerifier(), attempt.state(), attempt.clientId()}) {
    EXPECT_FALSE(log.contains(secret)) << log.toStdString();
  }
}

}  // namespace
}  // namespace provider_test
