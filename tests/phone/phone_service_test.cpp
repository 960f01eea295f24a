/*
 * Checks how telephone input is normalised, how backend errors turn into sentences for the member,
 * and how the phone service reads replies. The rule tests call plain functions, while the fixture
 * sends requests from OrvoPhoneService through the auth controller into a fake backend. That
 * backend answers with scripted or default replies and records each request, so a test can check
 * both the parsed result and the JSON that was sent. A test signs in before it uses the service,
 * except where being signed out is the point.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/account/firebase_callable_rest_client.h"
#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/phone/orvo_phone_service.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionReply;
using Json = nlohmann::ordered_json;

namespace {

// Turns both outcomes of a rule into one string so that a table can hold them side by side. The
// "ok " prefix keeps an accepted value from being mistaken for a refusal sentence. An exception of
// another type is not caught and fails the test.
template <typename F>
QString failureOfRule(F rule, const QString& input) {
  try {
    return QStringLiteral("ok ") + rule(input);
  } catch (const OrvoPhoneFailure& error) {
    return error.message();
  }
}

// Ten digits gain +1, and eleven digits pass when the first is 1, so "1 631 555 0100" becomes
// +16315550100. Punctuation is dropped from ordinary numbers, but the star code *86 is returned as
// typed, and a trailing # makes it invalid.
TEST(UsNumberRulesTest, DialledNumbers) {
  const QString refused = QStringLiteral("Enter a valid 10-digit U.S. phone number.");
  const std::vector<std::pair<QString, QString>> cases = {
      {"(631) 555-0100", "ok +16315550100"},
      {"631.555.0100", "ok +16315550100"},
      {"1 631 555 0100", "ok +16315550100"},
      {"*86", "ok *86"},
      {"*86#", refused},
      {"2 631 555 0100", refused},  // eleven digits not beginning with 1
      {"555-0100", refused},
      // Digits of another script are not telephone digits.
      {QString::fromUtf8("٦٣١٥٥٥٠١٠٠"), refused},
      {QString::fromUtf8("631555010٠"), refused},
      {"", refused},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(failureOfRule(normalizeUsCallNumber, input), expected) << input.toStdString();
}

// A leading 1 is removed when three digits remain: "1631" gives 631. "131" is refused, since an
// area code cannot begin with 1 and dropping the 1 would leave two digits; "031" shows that a
// leading 0 is refused too.
TEST(UsNumberRulesTest, AreaCodes) {
  const QString refused = QStringLiteral("Enter a three-digit U.S. area code (optional leading 1).");
  const std::vector<std::pair<QString, QString>> cases = {
      {"1631", "ok 631"}, {"(631)", "ok 631"}, {"+1 212", "ok 212"}, {"631", "ok 631"},
      {"131", refused},   {"16310", refused},  {"031", refused},     {"63", refused},
      {QString::fromUtf8("٦٣١"), refused},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(failureOfRule(normalizeUsAreaCode, input), expected) << input.toStdString();
}

// The code decides whether the server's own text may reach the member. Permission, not-found and
// exhausted errors show it trimmed, with a fixed sentence when it is blank; sign-in, availability
// and internal errors ignore it, so "stack trace here" is not shown. Codes match in either letter
// case.
TEST(PhoneCallableMessageTest, ErrorCodes) {
  struct Case {
    const char* code;
    const char* message;
    const char* expected;
  };
  const Case cases[] = {
      {"unauthenticated", "token expired", "Sign in again to use Dazirer Azizo securely."},
      {"PERMISSION-DENIED", "   ", "Dazirer Azizo access is not active for this account."},
      {"permission-denied", " Your plan has no calling. ", "Your plan has no calling."},
      {"not-found", "", "Dazirer Azizo could not search for a number."},
      {"resource-exhausted", "No numbers left in 631.", "No numbers left in 631."},
      {"already-exists", "", "Dazirer Azizo could not search for a number."},
      {"unavailable", "backend down", "Dazirer Azizo is temporarily unavailable. Please try again."},
      {"deadline-exceeded", "", "Dazirer Azizo is temporarily unavailable. Please try again."},
      {"internal", "stack trace here", "Dazirer Azizo could not search for a number securely. Please try again."},
  };
  for (const Case& c : cases) {
    const FirebaseCallableRestException error(QString::fromLatin1(c.code), QString::fromLatin1(c.message), 400);
    // The second argument is a verb phrase that completes "could not ...", so callers must pass
    // one that reads properly there.
    EXPECT_EQ(OrvoPhoneService::safeCallableMessage(error, QStringLiteral("search for a number")), c.expected) << c.code;
  }
}

TEST(PhoneTokenTest, PrintsWithoutItsSecrets) {
  const OrvoPhoneToken token{QStringLiteral("provider-login-1"), QStringLiteral("+16315550100"), std::nullopt};
  EXPECT_FALSE(token.toString().contains("provider-login-1"));
  // Looks for the last seven digits instead of the whole number, so a form that masks just the
  // country or area code would fail as well.
  EXPECT_FALSE(token.toString().contains("5550100"));
  EXPECT_TRUE(token.toString().contains("[redacted]"));
}

// The service over the fake backend's telephone functions, as a signed-in member.
class PhoneServiceTest : public ::testing::Test {
 public:
  // The account has to exist before signIn() can succeed. The controller starts signed out, which
  // lets SignedOutCallsSendNothing use the same fixture without a session.
  void SetUp() override {
    backend.addAccount(QStringLiteral("ann@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
    backend.servePhone();
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
  }
  // A failed ASSERT here leaves this helper but not the calling test, which then goes on without a
  // session.
  void signIn() { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("ann"), password))); }
  template <typename T>
  QString failure(QCoro::Task<T> task) {
    try {
      orvo::test::waitFor(std::move(task));
      return QStringLiteral("succeeded");
    } catch (const OrvoError& error) {
      return error.message();
    }
  }
  // Queues one reply for the named function. The loops below script one reply and make one call
  // per pass, which keeps replies and calls paired.
  void script(const char* function, FunctionReply reply) {
    backend.phoneFunctions().scripted[QString::fromLatin1(function)].append(std::move(reply));
  }

  OrvoFakeClock clock;
  // Initialised from clock, so clock must stay declared above it.
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  QString password = QStringLiteral("correct horse");
  // Declared after auth so that it is destroyed first: the service is built on the raw pointer
  // from auth.get().
  std::unique_ptr<OrvoPhoneService> service;
  OrvoPhoneService& phone() {
    if (!service) service = std::make_unique<OrvoPhoneService>(auth.get());
    return *service;
  }
};

TEST_F(PhoneServiceTest, Token) {
  signIn();
  const OrvoPhoneToken token = orvo::test::waitFor(phone().getClientToken());
  EXPECT_EQ(token.token, "provider-login-1");
  EXPECT_EQ(token.phoneNumber, "+16315550100");
  EXPECT_EQ(token.expiresAtMicros, orvoParseIso8601(u"2026-01-01T01:00:00Z"));
  // The request carries an empty object, not null or a missing body.
  EXPECT_EQ(backend.callsOf("getQuorrelClientToken").last().data.dump(), "{}");

  const QString notReady = QStringLiteral("Your ORVO number is not ready for calls.");
  const QString invalid = QStringLiteral("The phone service returned an invalid reply.");
  // A missing token or a blank number means the line is not ready, while a reply that is not an
  // object is invalid. An expiry that cannot be parsed does not spoil an otherwise usable token.
  const std::vector<std::pair<Json, QString>> replies = {
      {Json{{"token", "t"}, {"phoneNumber", "  "}}, notReady},
      {Json{{"phoneNumber", "+16315550100"}}, notReady},
      {Json::array({"t", "+16315550100"}), invalid},
      {Json("provider-login-1"), invalid},
      {Json{{"token", "t"}, {"phoneNumber", "+16315550100"}, {"expiresAt", "soon"}}, "succeeded"},
  };
  for (const auto& [reply, expected] : replies) {
    script("getQuorrelClientToken", FunctionReply::result(reply));
    EXPECT_EQ(failure(phone().getClientToken()), expected) << reply.dump();
  }
}

TEST_F(PhoneServiceTest, SearchReplies) {
  signIn();
  // Four entries yield two numbers: the one without phoneNumber and the plain string are skipped
  // without failing the search. Costs arrive as text or as numbers, and "free" has to become no
  // cost, not zero.
  backend.phoneFunctions().search = Json::parse(R"({"searchId":" s-9 ","numbers":[
      {"phoneNumber":" +16315550101 ","displayNumber":"","locality":"Islip","region":"NY","monthlyCost":"1.50",
       "upfrontCost":2,"currency":" usd "},
      {"displayNumber":"(631) 555-0102"},
      "not a map",
      {"phoneNumber":"+16315550103","region":"NY","monthlyCost":"free"}]})");
  const OrvoPhoneSearch search = orvo::test::waitFor(phone().searchNumbers(QStringLiteral("1 (631)")));
  // Compares serialised text, so key order counts and the limit must be the number 20, not a
  // string. The typed "1 (631)" has already been reduced to 631.
  EXPECT_EQ(backend.callsOf("searchQuorrelNumbers").last().data.dump(), R"({"areaCode":"631","limit":20})");
  EXPECT_EQ(search.searchId, "s-9");
  ASSERT_EQ(search.numbers.size(), 2);
  EXPECT_EQ(search.numbers[0].phoneNumber, "+16315550101");
  // An empty display number stays empty; phoneNumber is not copied into it.
  EXPECT_EQ(search.numbers[0].displayNumber, "");
  EXPECT_EQ(search.numbers[0].location(), "Islip, NY");
  EXPECT_EQ(search.numbers[0].monthlyCost, 1.5);
  EXPECT_EQ(search.numbers[0].upfrontCost, 2.0);
  EXPECT_EQ(search.numbers[0].currency, "USD");
  // With no locality the region stands alone, without a leading comma.
  EXPECT_EQ(search.numbers[1].location(), "NY");
  EXPECT_EQ(search.numbers[1].monthlyCost, std::nullopt);
  EXPECT_EQ(search.numbers[1].currency, "USD");

  // "numbers" as text gives no numbers.
  backend.phoneFunctions().search = Json{{"searchId", "s-10"}, {"numbers", "+16315550101"}};
  EXPECT_TRUE(orvo::test::waitFor(phone().searchNumbers(QStringLiteral("631"))).numbers.isEmpty());

  // An invalid area code makes no call.
  const qsizetype calls = backend.callsOf("searchQuorrelNumbers").size();
  EXPECT_EQ(failure(phone().searchNumbers(QStringLiteral("131"))), "Enter a three-digit U.S. area code (optional leading 1).");
  // Compared with the count taken just before, because the searches above have already been
  // recorded.
  EXPECT_EQ(backend.callsOf("searchQuorrelNumbers").size(), calls);
}

TEST_F(PhoneServiceTest, ClaimReplies) {
  signIn();
  struct Case {
    Json reply;
    const char* number;
    const char* status;
    bool active;
  };
  // An empty reply falls back to the requested number and "processing". A status is trimmed and
  // lowercased, so "ACTIVE " counts as active, and a number in the reply replaces the requested
  // one: 0101 was asked for, 0199 is kept.
  const Case cases[] = {
      {Json::object(), "+16315550101", "processing", false},
      {Json{{"status", "ACTIVE "}}, "+16315550101", "active", true},
      {Json{{"phoneNumber", " +16315550199 "}, {"status", "pending"}}, "+16315550199", "pending", false},
  };
  for (const Case& c : cases) {
    script("claimQuorrelNumber", FunctionReply::result(c.reply));
    const OrvoPhoneProfile profile =
        orvo::test::waitFor(phone().claimNumber(QStringLiteral("+16315550101"), QStringLiteral("s-9")));
    EXPECT_EQ(profile.phoneNumber, c.number) << c.reply.dump();
    EXPECT_EQ(profile.status, c.status) << c.reply.dump();
    EXPECT_EQ(profile.isActive(), c.active) << c.reply.dump();
  }
  EXPECT_EQ(backend.callsOf("claimQuorrelNumber").last().data.dump(), R"({"searchId":"s-9","phoneNumber":"+16315550101"})");
}

TEST_F(PhoneServiceTest, FailuresBecomeTheirSentences) {
  signIn();
  // The wire form NOT_FOUND must lead to the same handling as "not-found" in the ErrorCodes table;
  // its blank message selects the fallback sentence with this method's own verb phrase.
  script("claimQuorrelNumber", FunctionReply::error("NOT_FOUND", " "));
  EXPECT_EQ(failure(phone().claimNumber("+16315550101", "s-9")), "Dazirer Azizo could not reserve that number.");
  script("getQuorrelClientToken", FunctionReply::error("INTERNAL", "boom"));
  EXPECT_EQ(failure(phone().getClientToken()), "Dazirer Azizo could not prepare Dazirer Azizo securely. Please try again.");
  script("searchQuorrelNumbers", FunctionReply::error("RESOURCE_EXHAUSTED", "Too many searches today."));
  EXPECT_EQ(failure(phone().searchNumbers("631")), "Too many searches today.");
}

TEST_F(PhoneServiceTest, SignedOutCallsSendNothing) {
  // No session: the controller refuses with its own sentence before any request goes out.
  EXPECT_EQ(failure(phone().getClientToken()), "Firebase connection is not available yet.");
  EXPECT_TRUE(backend.callsOf("getQuorrelClientToken").isEmpty());
  // A null controller is a permitted argument and gives the sign-in sentence, which differs from
  // the one for a controller without a session.
  OrvoPhoneService withoutController(nullptr);
  EXPECT_EQ(failure(withoutController.getClientToken()), "Sign in again to use Dazirer Azizo securely.");
}

}  // namespace
