/*
 * Runs the job search service against a fake backend and checks what it sends, which replies it
 * accepts and which account it works for. The fixture signs in through a real controller, builds
 * the service around that controller's current uid and, by default, has the backend answer with
 * whatever the reply member holds. A test signs in, sets reply if it needs another one, then
 * searches and compares the result or the error's message. Messages are compared word for word, so
 * rewording one in the service means changing it here too.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/jobs/orvo_jobs_service.h"
#include "app/ports/orvo_program_pages.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using Json = nlohmann::ordered_json;

namespace {

Json listing(int i) {
  return {{"id", "job-" + std::to_string(i)}, {"title", "Baker"}, {"employer", "Acme"},
          {"applyUrl", "https://jobs.example.com/" + std::to_string(i)}};
}

// The cursor is taken as Json rather than as a string so that a test can pass nullptr and get a
// page whose cursor is null.
Json page(int count, Json cursor = "") {
  // Starting from an explicit array keeps page(0) at "jobs": []; a default Json would stay null
  // when nothing is pushed.
  Json jobs = Json::array();
  for (int i = 0; i < count; ++i) jobs.push_back(listing(i));
  return {{"jobs", std::move(jobs)}, {"cursor", std::move(cursor)}};
}

// Each repetition is four UTF-8 bytes, one code point and two UTF-16 units. emoji(100) thus has a
// QString size of 200, which tells a limit on code points from one on QString::size().
std::string emoji(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "\xF0\x9F\x98\x80";
  return out;
}

// The service over the fake backend's functions, bound to a real controller's signed-in account.
class JobsService : public ::testing::Test {
 public:
  void SetUp() override {
    backend.addAccount(QStringLiteral("ann@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
    backend.addAccount(QStringLiteral("bob@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
    // The handler reads reply at the moment of each call, so a test only has to assign the member
    // to change the next answer.
    backend.setFunction(QStringLiteral("searchOrvoJobs"), [this](const FunctionCall&) { return FunctionReply::result(reply); });
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
  }
  void signIn(const char* who) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(who), password))); }
  // The service the home makes for the account signed in now.
  OrvoJobsService service() {
    OrvoJobsPageInputs inputs;
    // The uid is read once, here. Signed out it becomes an empty string, and the service built
    // from it keeps that empty uid even if somebody signs in later.
    inputs.uid = auth->uid().value_or(QString());
    QPointer<OrvoAuthController> controller(auth.get());
    const QString uid = inputs.uid;
    inputs.cloudCall = [controller, uid](QString name, Json data) -> QCoro::Task<Json> {
      Json result = co_await controller->callAuthenticatedForUid(uid, name, std::move(data));
      co_return result;
    };
    // Compares the uid captured at creation with the controller's present one. An empty uid is
    // refused outright, and the QPointer makes the check false once the controller is destroyed.
    inputs.isCurrent = [controller, uid] { return controller && !uid.isEmpty() && controller->uid() == uid; };
    return OrvoJobsService::fromInputs(inputs);
  }
  // Turns a search into one comparable string: the error's message, or "succeeded". It builds a
  // new service on each call, so it works for the account signed in at that time. Exceptions other
  // than OrvoError pass through and fail the test.
  QString failure(OrvoJobsSearch filters) {
    try {
      orvo::test::waitFor(service().search(std::move(filters)));
      return QStringLiteral("succeeded");
    } catch (const OrvoError& error) {
      return error.message();
    }
  }

  // Declared before the backend because the backend is constructed from it. The controller comes
  // after both and so is destroyed first.
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  QString password = QStringLiteral("correct horse");
  Json reply = page(0);
};

}  // namespace

TEST_F(JobsService, FiltersAndRequest) {
  signIn("ann");
  struct Case {
    const char* name;
    OrvoJobsSearch filters;
    const char* expected;
  };
  const QString tooLong = QString(4097, QLatin1Char('c'));
  // The values stand in the order ZIP, keywords, remote only, radius, employment type, cursor, and
  // omitted ones keep their defaults. "101 code points" is 100 emoji plus one letter, just over
  // the limit that "100 emoji" meets. Blanks around a ZIP are trimmed, but a line feed inside it
  // is refused, as is one at the end of the keywords.
  const std::vector<Case> cases{
      {"blanks around five digits", {QStringLiteral(" 78701 "), {}, false}, "succeeded"},
      {"four digits", {QStringLiteral("7870"), {}, false}, "Enter a five-digit US ZIP code."},
      {"six digits", {QStringLiteral("787011"), {}, false}, "Enter a five-digit US ZIP code."},
      {"ZIP+4", {QStringLiteral("78701-1234"), {}, false}, "Enter a five-digit US ZIP code."},
      {"a final line feed", {QStringLiteral("78701\n1"), {}, false}, "Enter a five-digit US ZIP code."},
      {"Arabic-Indic digits", {QStringLiteral("\u0661\u0662\u0663\u0664\u0665"), {}, false}, "Enter a five-digit US ZIP code."},
      {"100 emoji", {QStringLiteral("78701"), QString::fromStdString(emoji(100)), false}, "succeeded"},
      {"101 code points", {QStringLiteral("78701"), QString::fromStdString(emoji(100)) + QLatin1Char('a'), false},
       "Choose valid search filters."},
      {"a tab", {QStringLiteral("78701"), QStringLiteral("baker\tnight"), false}, "Choose valid search filters."},
      {"a line break", {QStringLiteral("78701"), QStringLiteral("baker\n"), false}, "Choose valid search filters."},
      {"radius 15", {QStringLiteral("78701"), {}, false, 15}, "Choose valid search filters."},
      {"radius 50", {QStringLiteral("78701"), {}, false, 50}, "succeeded"},
      {"unknown type", {QStringLiteral("78701"), {}, false, 25, QStringLiteral("fulltime")}, "Choose valid search filters."},
      {"cursor 4097", {QStringLiteral("78701"), {}, false, 25, {}, tooLong}, "Choose valid search filters."},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.filters), QString::fromLatin1(c.expected)) << c.name;

  orvo::test::waitFor(service().search({QStringLiteral(" 78701 "), QStringLiteral("  night baker "), true, 10,
                                        QStringLiteral("PARTTIME"), QStringLiteral("c1")}));
  // The accepted cases above reached the backend too, so only the last recorded call belongs to
  // this search.
  const FunctionCall last = backend.callsOf(QStringLiteral("searchOrvoJobs")).last();
  // Comparing the dumped text also fixes the key order, because ordered_json keeps keys as
  // inserted. ZIP and keywords arrive without their outer blanks.
  EXPECT_EQ(last.data.dump(),
            R"({"zip":"78701","keywords":"night baker","radiusMiles":10,"employmentType":"PARTTIME","remoteOnly":true,"cursor":"c1"})");
}

// Each broken reply starts from a good page and changes one thing, so a failing case points at a
// single rule.
TEST_F(JobsService, Replies) {
  signIn("ann");
  Json eleven = page(11);
  Json missingCursor = page(1);
  missingCursor.erase("cursor");
  Json http = page(1);
  http["jobs"][0]["applyUrl"] = "http://jobs.example.com/1";
  Json userInfo = page(1);
  userInfo["jobs"][0]["applyUrl"] = "https://me@jobs.example.com/1";
  Json port = page(1);
  port["jobs"][0]["applyUrl"] = "https://jobs.example.com:8443/1";
  Json bareHost = page(1);
  bareHost["jobs"][0]["applyUrl"] = "https://intranet/1";
  Json longTitle = page(1);
  longTitle["jobs"][0]["title"] = std::string(401, 't');
  Json numberTitle = page(1);
  numberTitle["jobs"][0]["title"] = 7;
  Json emptyEmployer = page(1);
  emptyEmployer["jobs"][0]["employer"] = "";
  Json notMap = page(0);
  notMap["jobs"] = Json::array({"job"});
  struct Case {
    const char* name;
    Json reply;
    const char* expected;
  };
  // Three messages separate the levels: a wrong page shape is an unreadable response, a bad
  // address or empty employer is an invalid listing, and text that is too long or of the wrong
  // type is invalid information. One bad listing fails the whole search instead of being skipped.
  const std::vector<Case> cases{
      {"empty page", page(0), "succeeded"},
      {"ten listings", page(10, "next"), "succeeded"},
      {"eleven listings", eleven, "Job search returned an unreadable response."},
      {"missing cursor", missingCursor, "Job search returned an unreadable response."},
      {"null cursor", page(1, nullptr), "Job search returned an unreadable response."},
      {"not a map", Json::array(), "Job search returned an unreadable response."},
      {"listing not a map", notMap, "Invalid job listing."},
      {"http", http, "Invalid job listing."},
      {"user information", userInfo, "Invalid job listing."},
      {"port 8443", port, "Invalid job listing."},
      {"bare host", bareHost, "Invalid job listing."},
      {"empty employer", emptyEmployer, "Invalid job listing."},
      {"title of 401", longTitle, "Invalid job information."},
      {"title as a number", numberTitle, "Invalid job information."},
  };
  for (const Case& c : cases) {
    reply = c.reply;
    EXPECT_EQ(failure({QStringLiteral("78701"), {}, false}), QString::fromLatin1(c.expected)) << c.name;
  }
}

TEST_F(JobsService, ListingsAndTheirMapForm) {
  signIn("ann");
  Json one = listing(1);
  // An upper-case scheme and an explicit port 443 are accepted, unlike the port 8443 refused in
  // the test above.
  one["applyUrl"] = "HTTPS://jobs.example.com:443/apply?x=1";
  // The optional fields are treated more mildly than applyUrl: an http website is dropped and a
  // remote flag sent as text counts as false, while the listing itself survives.
  one["employerWebsite"] = "http://acme.example.com";
  one["remote"] = "true";
  one["location"] = "  Austin ";
  reply = {{"jobs", Json::array({one})}, {"cursor", "next-page"}, {"extra", 1}};
  const OrvoJobsResult result = orvo::test::waitFor(service().search({QStringLiteral("78701"), {}, false}));
  ASSERT_EQ(result.jobs.size(), 1);
  EXPECT_EQ(result.cursor, QStringLiteral("next-page"));
  const OrvoJob& job = result.jobs[0];
  EXPECT_EQ(job.employerWebsite, QString());
  EXPECT_FALSE(job.remote);
  EXPECT_EQ(job.location, QStringLiteral("  Austin "));
  EXPECT_EQ(job.applyUrl.host(), QStringLiteral("jobs.example.com"));
  EXPECT_EQ(OrvoJob::fromMap(job.toMap()), job);
  // The first 65 characters end right after "https", which fixes the order of the leading keys and
  // shows the scheme written in lower case although it came in as HTTPS.
  EXPECT_EQ(job.toMap().dump().substr(0, 65), R"({"id":"job-1","title":"Baker","employer":"Acme","applyUrl":"https)");

  EXPECT_TRUE(orvoJobsApplicationUri(Json("https://acme.example.com")));
  EXPECT_FALSE(orvoJobsApplicationUri(Json(42)));
  EXPECT_FALSE(orvoJobsApplicationUri(QStringLiteral("https://acme.example.com/") + QString(4072, QLatin1Char('a'))));
  EXPECT_TRUE(orvoJobsApplicationUri(QStringLiteral("https://acme.example.com/") + QString(4071, QLatin1Char('a'))));
}

TEST_F(JobsService, BoundToOneAccount) {
  // Made while nobody was signed in: unusable, also after a sign-in.
  const OrvoJobsService signedOut = service();
  signIn("ann");
  try {
    orvo::test::waitFor(signedOut.search({QStringLiteral("78701"), {}, false}));
    ADD_FAILURE() << "searched while signed out";
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Sign in to search jobs."));
  }
  // The refusal must come before any request, not from the backend's answer.
  EXPECT_TRUE(backend.callsOf(QStringLiteral("searchOrvoJobs")).isEmpty());

  // The account changes while the call is out: the reply is dropped.
  const OrvoJobsService ann = service();
  auto gate = std::make_shared<orvo::test::TestGate>();
  // Replaces the fixture's handler with one whose reply stays held until the gate is released,
  // which leaves time to change accounts in between.
  backend.setFunction(QStringLiteral("searchOrvoJobs"), [gate](const FunctionCall&) { return FunctionReply::result(page(1)).heldBy(gate); });
  auto search = ann.search({QStringLiteral("78701"), {}, false});
  // The call has to be at the backend before bob signs in; otherwise the search could be refused
  // before sending and the late reply would go untested.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return backend.callsOf(QStringLiteral("searchOrvoJobs")).size() == 1; }));
  signIn("bob");
  gate->release();
  try {
    orvo::test::waitFor(std::move(search));
    ADD_FAILURE() << "a reply for another account was handed on";
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Account changed. Open Jobs again."));
  }
}
