// Usernames, the session model, the stored forms and the project configuration.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/orvo_qt_printers.h"

#include <nlohmann/json.hpp>

#include "app/account/firebase_project_config.h"
#include "app/account/firebase_session.h"
#include "app/account/firebase_session_store.h"
#include "app/account/orvo_username.h"
#include "app/common/orvo_json.h"

using nlohmann::ordered_json;

namespace {

const QString kDomain = QStringLiteral("accounts.orvo.test");
// Compared as a whole with the thrown message, so the en dash and the final period count too.
const QString kUsernameRule = QStringLiteral(
    "Username must be 3–30 characters and use only letters, numbers, periods, underscores, or hyphens.");

// Turns a refusal into a comparable text. When nothing is thrown, the placeholder makes the
// comparison fail visibly; exceptions of other types pass through to the test framework.
QString formatMessage(const std::function<void()>& run) {
  try {
    run();
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QStringLiteral("<no format error>");
}

// Sets the fields to non-default values, so one lost on the way through a stored form shows up as
// a difference.
FirebaseSession sampleSession() {
  FirebaseSession session;
  session.identity = {QStringLiteral("uid-7"), QStringLiteral("anna.b@accounts.orvo.test"), true,
                      QStringLiteral("Anna"), {QStringLiteral("password")}};
  session.idToken = QStringLiteral("id-token-secret");
  session.refreshToken = QStringLiteral("refresh-token-secret");
  // 2026-01-01T00:00:00.123456Z in microseconds; the uneven tail shows whether text forms keep the
  // full precision.
  session.expiresAtMicros = 1767225600123456;
  return session;
}

}  // namespace

// Normalizing trims, drops one leading @ and lower-cases, then checks the rule; a refusal throws
// the one shared rule text whatever the cause.
TEST(OrvoUsernameTest, NormalizeAcceptsAndRefuses) {
  struct Case {
    QString input;
    QString expected;  // empty: refused
  };
  // "  @Anna.B \t" is trimmed to "@Anna.B", loses its @ and becomes "anna.b", while "@@anna" still
  // has an @ left and is refused. Lengths 30 and 31 sit on both sides of the upper limit, and
  // "abc" and "ab" on both sides of the lower one. A period or hyphen is fine inside a name but
  // not at the ends shown here.
  const Case cases[] = {
      {QStringLiteral("  @Anna.B \t"), QStringLiteral("anna.b")},
      {QStringLiteral("abc"), QStringLiteral("abc")},
      {QStringLiteral("a_b-c.9"), QStringLiteral("a_b-c.9")},
      {QString(30, u'x'), QString(30, u'x')},
      {QStringLiteral("ab"), {}},
      {QStringLiteral(".anna"), {}},
      {QStringLiteral("anna-"), {}},
      {QStringLiteral("an na"), {}},
      {QString(31, u'x'), {}},
      {QStringLiteral("@@anna"), {}},
      {QStringLiteral("anna@x"), {}},
      {QStringLiteral("ännä"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.toStdString());
    if (c.expected.isEmpty()) {
      EXPECT_EQ(formatMessage([&] { OrvoUsername::normalize(c.input); }), kUsernameRule);
    } else {
      EXPECT_EQ(OrvoUsername::normalize(c.input), c.expected);
      EXPECT_EQ(OrvoUsername::firebaseEmail(c.input, kDomain), c.expected + u'@' + kDomain);
    }
  }
}

// The way back from an address to a username yields no value, rather than an exception, when the
// address is not one of ours.
TEST(OrvoUsernameTest, FromFirebaseEmail) {
  struct Case {
    QString email;
    std::optional<QString> expected;
  };
  // Outer spaces and letter case do not matter, but the domain must match exactly, so a subdomain
  // is refused. The leading @ that a typed username may have is not forgiven here: "@anna" before
  // the domain gives no name.
  const Case cases[] = {
      {QStringLiteral(" Anna.B@ACCOUNTS.orvo.test "), QStringLiteral("anna.b")},
      {QStringLiteral("anna@elsewhere.test"), std::nullopt},
      {QStringLiteral("-anna@accounts.orvo.test"), std::nullopt},
      {QStringLiteral("@anna@accounts.orvo.test"), std::nullopt},
      {QStringLiteral("anna@sub.accounts.orvo.test"), std::nullopt},
      {QStringLiteral("@accounts.orvo.test"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email.toStdString());
    EXPECT_EQ(OrvoUsername::fromFirebaseEmail(c.email, kDomain), c.expected);
  }
}

// The margin is strict: 121 seconds before expiry is usable, exactly 120 is not.
TEST(FirebaseSessionTest, UsableOnlyMoreThanTwoMinutesBeforeExpiry) {
  FirebaseSession session = sampleSession();
  const qint64 now = 1767225600000000;
  session.expiresAtMicros = now + 121 * 1000000LL;
  EXPECT_TRUE(session.isUsableAt(now));
  session.expiresAtMicros = now + 120 * 1000000LL;
  EXPECT_FALSE(session.isUsableAt(now));
  // A full hour is left here, so the missing refresh token alone makes the session unusable.
  session.expiresAtMicros = now + 3600 * 1000000LL;
  session.refreshToken.clear();
  EXPECT_FALSE(session.isUsableAt(now));
}

// The texts may end up in logs, so tokens and the API key are replaced by a marker, while the uid,
// project id and app id stay readable.
TEST(FirebaseSessionTest, TextsNeverShowSecrets) {
  const FirebaseSession session = sampleSession();
  EXPECT_EQ(session.toString(), QStringLiteral("FirebaseSession(uid: uid-7, expiresAt: 2026-01-01T00:00:00.123456Z, "
                                               "tokens: [redacted])"));
  FirebaseProjectConfig config;
  config.projectId = QStringLiteral("p1");
  config.appId = QStringLiteral("1:42:web:ab");
  config.webApiKey = QStringLiteral("AIzaSecret");
  EXPECT_EQ(config.toString(), QStringLiteral("FirebaseProjectConfig(projectId: p1, appId: 1:42:web:ab, apiKey: [redacted])"));
  const FirebaseAuthRestException error(QStringLiteral("EMAIL_EXISTS"), QStringLiteral("EMAIL_EXISTS"), 400);
  EXPECT_EQ(error.toString(), QStringLiteral("FirebaseAuthRestException(EMAIL_EXISTS, HTTP 400): EMAIL_EXISTS"));
}

// The reply is read leniently except for the uid. The text "true" is not a JSON true and leaves
// the address unverified, an empty display name becomes no value, and the provider entries with an
// empty id or of the wrong type (7) are skipped without losing the ones after them.
TEST(FirebaseIdentityTest, FromAuthResponse) {
  const ordered_json reply = ordered_json::parse(R"({"localId":"u1","email":"","emailVerified":"true",
      "displayName":"","providerUserInfo":[{"providerId":"password"},{"providerId":""},7,{"providerId":"phone"}]})");
  const FirebaseIdentity identity = FirebaseIdentity::fromAuthResponse(reply);
  EXPECT_EQ(identity.uid, QStringLiteral("u1"));
  EXPECT_EQ(identity.email, QString());
  EXPECT_FALSE(identity.emailVerified);
  EXPECT_EQ(identity.displayName, std::nullopt);
  EXPECT_EQ(identity.providerIds, (QStringList{QStringLiteral("password"), QStringLiteral("phone")}));
  // An empty localId is treated like a missing one, since an identity without a uid is of no use.
  EXPECT_EQ(formatMessage([] { FirebaseIdentity::fromAuthResponse(ordered_json::parse(R"({"localId":""})")); }),
            QStringLiteral("Firebase response did not contain localId."));
}

// One config is filled step by step, so the order of the checks matters: later expectations rely
// on the values set before them.
TEST(FirebaseProjectConfigTest, ValidationAndEndpoints) {
  FirebaseProjectConfig config;
  try {
    config.validate();
    FAIL() << "an empty key was accepted";
  } catch (const OrvoStateError& error) {
    EXPECT_TRUE(error.message().contains(QLatin1String("ORVO_FIREBASE_API_KEY")));
  }
  config.webApiKey = QStringLiteral(" key&1 ");
  EXPECT_NO_THROW(config.validate());
  try {
    // The argument adds the app id to what is required; the plain call above passed with just the
    // key.
    config.validate(true);
    FAIL() << "an empty app id was accepted";
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Missing ORVO_FIREBASE_APP_ID for the ORVO Linux app registration."));
  }
  // The trailing slash must not be doubled in the endpoint, and the port must survive.
  config.identityBaseUrl = QUrl(QStringLiteral("https://id.example.test:8443/"));
  config.tokenBaseUrl = QUrl(QStringLiteral("https://token.example.test"));
  config.functionsBaseUrl = QUrl(QStringLiteral("https://fn.example.test/base"));
  // The key " key&1 " is trimmed and its & escaped to %26, giving key%261; a bare & would split
  // the query into two parameters.
  EXPECT_EQ(config.identityToolkitEndpoint(QStringLiteral("signUp")).toString(QUrl::FullyEncoded),
            QStringLiteral("https://id.example.test:8443/v1/accounts:signUp?key=key%261"));
  EXPECT_EQ(config.secureTokenEndpoint().toString(QUrl::FullyEncoded),
            QStringLiteral("https://token.example.test/v1/token?key=key%261"));
  // The base path is kept: /base and the function name f join to /base/f.
  EXPECT_EQ(config.callableEndpoint(QStringLiteral("f")).toString(), QStringLiteral("https://fn.example.test/base/f"));
  // The addresses and the key alone are not enough; the project id, app id and account domain are
  // still unset.
  EXPECT_FALSE(config.isConnected());
  config.projectId = QStringLiteral("p");
  config.appId = QStringLiteral("1:2:web:3");
  config.accountEmailDomain = kDomain;
  EXPECT_TRUE(config.isConnected());
  // Changing one address from https to http is enough to lose the connected state.
  config.tokenBaseUrl = QUrl(QStringLiteral("http://token.example.test"));
  EXPECT_FALSE(config.isConnected());
}

// Starts from a complete config and spoils one setting per case, so the error must name exactly
// that setting.
TEST(FirebaseProjectConfigTest, PartlyConfiguredBuildNamesWhatIsMissing) {
  FirebaseProjectConfig full;
  // No project number is set: it comes from the app id, where "1:2:web:3" gives 2.
  full.projectId = QStringLiteral("p");
  full.webApiKey = QStringLiteral("key");
  full.appId = QStringLiteral("1:2:web:3");
  full.accountEmailDomain = kDomain;
  full.identityBaseUrl = full.tokenBaseUrl = full.functionsBaseUrl = QUrl(QStringLiteral("https://b.example.test"));
  EXPECT_TRUE(FirebaseProjectConfig().isUnset());
  EXPECT_FALSE(full.isUnset());
  EXPECT_NO_THROW(full.validateComplete());
  struct Case {
    const char* name;
    std::function<void(FirebaseProjectConfig&)> spoil;
    // The variable the message must name; a leading ! marks a value that is set but invalid, so
    // "Invalid " is expected in place of "Missing ".
    const char* missing;
  };
  // The project number case also replaces the app id, because the original one would still supply
  // the number and nothing would be missing.
  const Case cases[] = {
      {"key", [](FirebaseProjectConfig& c) { c.webApiKey.clear(); }, "ORVO_FIREBASE_API_KEY"},
      {"app id", [](FirebaseProjectConfig& c) { c.appId.clear(); }, "ORVO_FIREBASE_APP_ID"},
      {"project", [](FirebaseProjectConfig& c) { c.projectId.clear(); }, "ORVO_FIREBASE_PROJECT_ID"},
      {"project number, app id naming none",
       [](FirebaseProjectConfig& c) {
         c.projectNumber.clear();
         c.appId = QStringLiteral("orvo-linux");
       },
       "ORVO_FIREBASE_PROJECT_NUMBER"},
      {"domain", [](FirebaseProjectConfig& c) { c.accountEmailDomain.clear(); }, "ORVO_ACCOUNT_EMAIL_DOMAIN"},
      {"identity", [](FirebaseProjectConfig& c) { c.identityBaseUrl = QUrl(); }, "ORVO_IDENTITY_BASE_URL"},
      // Set, but no https address: said as such (the emulator-mode tests hold the sentence).
      {"token over http", [](FirebaseProjectConfig& c) { c.tokenBaseUrl = QUrl(QStringLiteral("http://t.test")); },
       "!ORVO_TOKEN_BASE_URL"},
      {"functions", [](FirebaseProjectConfig& c) { c.functionsBaseUrl = QUrl(); }, "ORVO_FUNCTIONS_BASE_URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case, so one case's damage does not leak into the next.
    FirebaseProjectConfig partial = full;
    c.spoil(partial);
    // A config with one setting gone is still partly set. It must fail validation instead of
    // passing for a build without any account settings.
    EXPECT_FALSE(partial.isUnset());
    try {
      partial.validateComplete();
      ADD_FAILURE() << "accepted";
    } catch (const OrvoStateError& error) {
      const QString expected = c.missing[0] == '!' ? QStringLiteral("Invalid ") + QLatin1String(c.missing + 1)
                                                   : QStringLiteral("Missing ") + QLatin1String(c.missing);
      // Checks just the start of the sentence, leaving the rest of the wording free.
      EXPECT_TRUE(error.message().startsWith(expected)) << error.message().toStdString();
    }
  }
}

// An explicit number wins over the app id: "42" is kept although the app id says 123. Otherwise
// the second part of the app id is used, provided the first part is 1 and the second is a
// non-empty run of digits; "12a", an empty part or a first part of 2 all give an empty number.
TEST(FirebaseProjectConfigTest, ProjectNumberComesFromTheAppIdWhenNotSet) {
  FirebaseProjectConfig config;
  const struct {
    const char* number;
    const char* appId;
    const char* resolved;
  } cases[] = {{"", "1:123456789012:web:0a1b", "123456789012"}, {"42", "1:123:web:0a", "42"},
               {"", "", ""}, {"", "2:123:web:0a", ""}, {"", "1:12a:web:0a", ""}, {"", "1::web:0a", ""}};
  // The config is reused, which is fine because both fields are overwritten in every pass.
  for (const auto& c : cases) {
    config.projectNumber = QString::fromLatin1(c.number);
    config.appId = QString::fromLatin1(c.appId);
    EXPECT_EQ(config.resolvedProjectNumber(), QString::fromLatin1(c.resolved)) << c.appId;
  }
}

// The short form drops the id token, expiry and profile details, so what is read back can serve
// for a refresh but not as a usable session.
TEST(StoredSessionFormTest, MinimalFormKeepsOnlyWhatARefreshNeeds) {
  const ordered_json stored = NativeVaultFirebaseSessionStore::encodeMinimal(sampleSession());
  EXPECT_EQ(orvoJsonEncode(stored),
            R"({"uid":"uid-7","email":"anna.b@accounts.orvo.test","refreshToken":"refresh-token-secret"})");
  const FirebaseSession back = NativeVaultFirebaseSessionStore::decodeMinimal(stored);
  EXPECT_EQ(back.identity.uid, QStringLiteral("uid-7"));
  EXPECT_EQ(back.identity.email, QStringLiteral("anna.b@accounts.orvo.test"));
  EXPECT_EQ(back.refreshToken, QStringLiteral("refresh-token-secret"));
  EXPECT_EQ(back.idToken, QStringLiteral("refresh-required"));
  EXPECT_EQ(back.expiresAtMicros, 0);
  EXPECT_FALSE(back.identity.emailVerified);
  EXPECT_EQ(back.identity.displayName, std::nullopt);
  EXPECT_TRUE(back.identity.providerIds.isEmpty());
  // Even at time 0 the zero expiry leaves no margin, so the restored session is not usable at the
  // earliest moment either.
  EXPECT_FALSE(back.isUsableAt(0));
}

// The exact string also fixes the key order, which ordered_json keeps as inserted. The decoded
// session must equal the sample as a whole, including the microseconds of the expiry.
TEST(StoredSessionFormTest, FullFormRoundTrips) {
  const ordered_json stored = SecretToolFirebaseSessionStore::encode(sampleSession());
  EXPECT_EQ(orvoJsonEncode(stored),
            R"({"uid":"uid-7","email":"anna.b@accounts.orvo.test","emailVerified":true,"displayName":"Anna",)"
            R"("providerIds":["password"],"idToken":"id-token-secret","refreshToken":"refresh-token-secret",)"
            R"("expiresAt":"2026-01-01T00:00:00.123456Z"})");
  EXPECT_EQ(SecretToolFirebaseSessionStore::decode(stored), sampleSession());
}

// Two kinds of refusal are told apart: a required field that is absent, empty or not text is named
// in the message, while a present but malformed expiry or display name gives the general sentence.
TEST(StoredSessionFormTest, ReadErrors) {
  struct Case {
    const char* stored;
    // Picks the decoder: true for the short form, false for the full one, which also needs the id
    // token and expiry.
    bool minimal;
    QString message;
  };
  const QString missing = QStringLiteral("Stored Firebase session is missing ");
  // In the minimal cases one required field at a time is left out, emptied or given as a number.
  // "soon" is text, so it passes the presence check and fails as a time.
  const Case cases[] = {
      {R"({"uid":"u","email":"e"})", true, missing + QStringLiteral("refreshToken.")},
      {R"({"uid":"","email":"e","refreshToken":"r"})", true, missing + QStringLiteral("uid.")},
      {R"({"uid":"u","email":5,"refreshToken":"r"})", true, missing + QStringLiteral("email.")},
      {R"({"uid":"u","email":"e","idToken":"i","refreshToken":"r"})", false, missing + QStringLiteral("expiresAt.")},
      {R"({"uid":"u","email":"e","idToken":"i","refreshToken":"r","expiresAt":"soon"})", false,
       QStringLiteral("The saved session is invalid.")},
      {R"({"uid":"u","email":"e","idToken":"i","refreshToken":"r","expiresAt":"2026-01-01T00:00:00Z",
          "displayName":3})",
       false, QStringLiteral("The saved session is invalid.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const ordered_json object = ordered_json::parse(c.stored);
    EXPECT_EQ(formatMessage([&] {
                c.minimal ? NativeVaultFirebaseSessionStore::decodeMinimal(object)
                          : SecretToolFirebaseSessionStore::decode(object);
              }),
              c.message);
  }
  // Non-text provider ids are skipped; a missing list is empty; an offset time is read as UTC.
  const FirebaseSession read = SecretToolFirebaseSessionStore::decode(ordered_json::parse(
      R"({"uid":"u","email":"e","idToken":"i","refreshToken":"r","expiresAt":"2026-01-01T02:00:00+02:00",
          "providerIds":[1,"password",null],"emailVerified":"yes"})"));
  EXPECT_EQ(read.identity.providerIds, QStringList{QStringLiteral("password")});
  // The text "yes" is not a JSON true, so it counts as not verified and is no error.
  EXPECT_FALSE(read.identity.emailVerified);
  // 02:00 at offset +02:00 is midnight UTC, the same moment as 2026-01-01T00:00:00Z.
  EXPECT_EQ(read.expiresAtMicros, 1767225600000000);
}
