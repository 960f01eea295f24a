// What a Boost tool sends with detail fields, the labels of those fields, the route texts, and
// the sentence for each kind of failure, including failures the real chat client raises against
// the loopback chat backend (a refusal, no connection within 20 s, a reply over 1 MiB).
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include "app/chat/orvo_render_chat_client.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"
#include "app/native/orvo_boost_tool_text.h"
#include "app/native/orvo_native_boost_routes.h"
#include "tests/chat/chat_test_support.h"
#include "tests/support/orvo_chat_backend_server.h"

using orvo::test::ChatBackendServer;
using orvo::test::launch;
using orvo::test::waitUntil;

namespace {

// The apostrophe is U+2019, so an expectation typed with a plain one would not match. The label
// "Boost" is part of the text, so this constant suits only cases with that label.
const QString kConnect = QString::fromUtf8("Boost could not connect to the service. Check the phone\u2019s connection and try again.");

// Builds the exception without throwing it. The caller names E and the argument types are deduced;
// make_exception_ptr stores the object under its static type E, so a handler for exactly that
// class can catch it after a rethrow.
template <typename E, typename... A>
std::exception_ptr failureOf(A... args) {
  return std::make_exception_ptr(E(args...));
}

}  // namespace

// One claim is given, yet the other six keys still get a line of their own, ending in a colon and
// a space. The claim stays third, in the tool's key order, wherever the caller put it.
TEST(BoostToolText, TruthWithOnlyTheClaimWritesEverySevenKeys) {
  const QString text = orvoBoostStructuredInput("truth-detector", "Is it so?", {{"claim", "The sky is green"}});
  EXPECT_EQ(text,
            "Notes: Is it so?\n\n"
            "keyFact: \ncontext: \nclaim: The sky is green\nsourceEvidence: \ncontradictions: \nconfidence: \ntimeFrame: \n");
  // Without a request there is no notes line; other routes have no keys.
  EXPECT_EQ(orvoBoostStructuredInput("truth-detector", "", {}).left(9), "keyFact: ");
  // A field the route does not know is dropped: the claim "x" leaves no trace. The blank line
  // after the notes stays even though no key follows it.
  EXPECT_EQ(orvoBoostStructuredInput("action", "Plan", {{"claim", "x"}}), "Notes: Plan\n\n");
}

TEST(BoostToolText, TheSimulatorHasThirtyTwoKeysInItsOrderWithSpacedLabels) {
  const QStringList& keys = orvoBoostToolDetailFields("simulator");
  // Fatal on purpose: the reads of the first, tenth and last key below need a list this long.
  ASSERT_EQ(keys.size(), 32);
  EXPECT_EQ(keys.first(), "bestMoment");
  EXPECT_EQ(keys[9], "greatestPayment");
  EXPECT_EQ(keys.last(), "externalPressure");
  EXPECT_TRUE(orvoBoostToolDetailFields("vaderez").isEmpty());
  // A label gains a space before the inner capital and keeps the case of its letters, so
  // "bestMoment" becomes "best Moment", not "Best moment". A key without a capital stays as it is.
  for (const auto& [key, label] : {std::pair{"bestMoment", "best Moment"}, std::pair{"keyFact", "key Fact"},
                                   std::pair{"energy", "energy"}, std::pair{"sourceEvidence", "source Evidence"}}) {
    EXPECT_EQ(orvoBoostDetailLabel(key), label);
  }
}

TEST(BoostToolText, RoutesKeepTheirOrderAndTheirTexts) {
  EXPECT_EQ(orvoNativeBoostRouteById("vaderez"), OrvoNativeBoostRoute::vaderez);
  // The numbers pin the enum's order, so a route inserted ahead of vaderez or app3d fails here.
  EXPECT_EQ(int(OrvoNativeBoostRoute::vaderez), 4);
  EXPECT_EQ(orvoNativeBoostRouteById("app-3d"), OrvoNativeBoostRoute::app3d);
  EXPECT_EQ(int(OrvoNativeBoostRoute::app3d), 11);
  // An id outside the table gives no route at all instead of falling back to a default one.
  EXPECT_EQ(orvoNativeBoostRouteById("ministry"), std::nullopt);
  EXPECT_EQ(orvoNativeBoostRouteHint(OrvoNativeBoostRoute::priority), "List the responsibilities competing for attention.");
  EXPECT_EQ(orvoNativeBoostRouteSteps(OrvoNativeBoostRoute::truthDetector),
            (QStringList{"Separate the claim from interpretation", "List evidence for and against", "Mark what remains unknown"}));
  EXPECT_TRUE(orvoNativeBoostRouteSteps(OrvoNativeBoostRoute::boost3d).isEmpty());
  EXPECT_TRUE(orvoNativeBoostRouteSteps(OrvoNativeBoostRoute::app3d).isEmpty());
  EXPECT_TRUE(orvoNativeBoostRouteHint(OrvoNativeBoostRoute::app3d).contains("Qt"));
  for (const OrvoNativeBoostRoute route : orvoNativeBoostRoutes()) {
    EXPECT_TRUE(orvoNativeBoostRouteDescription(route).startsWith(orvoNativeBoostRouteTitle(route))) << int(route);
  }
}

TEST(BoostToolText, EachKindOfFailureHasItsSentence) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    QString label;
    QString sentence;
  };
  // Only the state error's text stands alone; format and HTTP errors put the label in front of
  // theirs. A status-500 network error and an argument error lose their own text to the general
  // sentence. The last row matters because rethrowing a null exception_ptr is undefined, so null
  // needs an answer of its own.
  const Case cases[] = {
      {"refusal", failureOf<OrvoStateError>(QStringLiteral("Write an investing question first.")), "Vaderez",
       "Write an investing question first."},
      {"format", failureOf<OrvoFormatError>(QStringLiteral("Service returned invalid JSON.")), "Boost",
       "Boost: Service returned invalid JSON."},
      {"http", failureOf<OrvoChatHttpError>(429, QStringLiteral("Slow down."), QUrl("https://chat.test/private")), "Boost",
       "Boost: Slow down."},
      {"timeout", failureOf<OrvoNetworkError>(OrvoNetworkError::Kind::Timeout, QStringLiteral("late"), 0, QByteArray()),
       "Vaderez", "Vaderez timed out. Please try again."},
      {"network", failureOf<OrvoNetworkError>(OrvoNetworkError::Kind::Network, QStringLiteral("down"), 0, QByteArray()),
       "Boost", kConnect},
      {"other status", failureOf<OrvoNetworkError>(OrvoNetworkError::Kind::HttpStatus, QStringLiteral("x"), 500, QByteArray()),
       "Boost", "Boost could not complete this request."},
      {"argument", failureOf<OrvoArgumentError>(QStringLiteral("text"), QStringLiteral("Bad.")), "Boost",
       "Boost could not complete this request."},
      {"foreign", std::make_exception_ptr(std::runtime_error("boom")), "Boost", "Boost could not complete this request."},
      {"none", std::exception_ptr(), "Boost", "Boost could not complete this request."},
  };
  for (const Case& c : cases) EXPECT_EQ(orvoBoostFailureMessage(c.failure, c.label), c.sentence) << c.name;
}

namespace {

class RealClientFailures : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  ChatBackendServer chat;

  // The options keep a pointer to the fixture's clock, so a client must not outlive the fixture.
  // The token callback captures nothing, which leaves its coroutine with no closure state to
  // outlive.
  std::unique_ptr<OrvoRenderChatClient> client() {
    OrvoRenderChatOptions options;
    options.baseUrl = chat.baseUrl();
    options.network.ssl = chat.clientSslConfiguration();
    options.clock = &clock;
    return std::make_unique<OrvoRenderChatClient>([]() -> QCoro::Task<QString> { co_return QStringLiteral("id-token"); },
                                                  options);
  }
};

}  // namespace

TEST_F(RealClientFailures, ARefusalAnOversizeReplyAndNoConnectionAreWorded) {
  struct Case {
    const char* name;
    orvo::test::TestResponse answer;
    QString sentence;
  };
  // The second reply is one byte over the cap, the smallest size that must be refused.
  const Case cases[] = {
      {"refusal", ChatBackendServer::reply({{"detail", "This tool is paused for your account."}}, 403),
       "Boost: This tool is paused for your account."},
      {"1 MiB + 1", ChatBackendServer::replyOfSize(kOrvoChatReplyCapBytes + 1),
       "Boost: Connected service response exceeded the safe size limit."},
  };
  for (const Case& c : cases) {
    chat.route("/private/boost/action", c.answer);
    // Held in a local so that the client lives as long as the request started on the next line.
    auto sending = client();
    auto running = launch(sending->sendBoost(OrvoBoostEndpoint::action, "Plan my week"));
    ASSERT_TRUE(waitUntil([&] { return running->done; })) << c.name;
    // Without this check a request that succeeded would reach the wording as a null failure and
    // show up only as a wrong sentence.
    ASSERT_TRUE(running->failure) << c.name;
    EXPECT_EQ(orvoBoostFailureMessage(running->failure, "Boost"), c.sentence) << c.name;
  }

  // A connection that never opens: the time-out sentence after 20 s.
  chat.stallConnections(true);
  auto sending = client();
  // Read before the launch, so the wait below looks for one new stalled connection whatever the
  // count was.
  const int stalled = chat.stalledConnections();
  auto running = launch(sending->sendBoost(OrvoBoostEndpoint::action, "Plan my week"));
  ASSERT_TRUE(waitUntil([&] { return chat.stalledConnections() == stalled + 1; }));
  // The deadline must be set on the fake clock before time moves. Advanced too early, the clock
  // would start the 20 s from the later moment and the request would never time out.
  ASSERT_TRUE(waitUntil([&] { return clock.nextDueMicros().has_value(); }));
  clock.advanceSeconds(20);
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  EXPECT_EQ(orvoBoostFailureMessage(running->failure, "Boost"), "Boost timed out. Please try again.");
}
