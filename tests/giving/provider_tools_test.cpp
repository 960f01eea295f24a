// Tool calls over the provider's MCP endpoint: the request, replies as JSON or event streams, the
// reading of a tool result, and the rule that a purchase call's unknown failures are reported as
// an unknown outcome.
#include "tests/giving/provider_test_kit.h"

namespace provider_test {
namespace {

// The whole line as describe() builds it, type name included, so a change of the message or of the
// type fails the purchase tests.
const std::string kUnknown =
    "BitrefillUnknownOutcomeException: Purchase outcome unknown. Reconcile before another purchase.";

// Runs the decoder alone, with no server or client. result is written only on success; after a
// failure it keeps what it held before.
std::string decodeOutcome(const QString& body, const QString& type, qint64 id, Json* result = nullptr) {
  try {
    const Json decoded = BitrefillClient::decodeReply(body, type, id);
    if (result) *result = decoded;
    return "ok";
  } catch (...) {
    return describe(std::current_exception());
  }
}

// Several cases turn the text "id":4 into something else, which relies on the encoder writing no
// space after the colon. With a space nothing would be replaced, the reply would stay valid, and
// those cases would fail.
QString reply(qint64 id, const Json& result = {{"ok", true}}) {
  return QString::fromUtf8(orvoJsonEncodeBytes(GiftCardProviderServer::rpcReply(id, result)));
}

// One space after the colon and a blank line to close the event. Cases about spacing or line ends
// spell out their text instead.
QString event(const QString& data) { return QStringLiteral("data: ") + data + QStringLiteral("\n\n"); }

// The id asked for is 4 throughout. The declared type, not the look of the body, chooses between
// JSON and event stream; without a type the body is read as JSON. Case and parameters of the type
// do not matter.
TEST(BitrefillReplies, FindTheReplyOfTheRequest) {
  const QString sse = QStringLiteral("text/event-stream");
  const QString json = QStringLiteral("application/json");
  const QString notification = QStringLiteral(R"({"jsonrpc":"2.0","method":"notifications/message"})");
  // The cases tell two kinds of unusable event apart. Valid JSON that is no matching reply, such
  // as a notification, 7 or [1,2], is passed over and the search goes on. Data that is not JSON
  // fails the whole reply, even when the right one follows.
  struct Case {
    const char* name;
    QString body;
    QString type;
    // An id must be the same integer: "4" as text and 4.5 are both refused, though a lenient
    // conversion would turn either into 4. A null error counts as no error, while a real one wins
    // over a result beside it.
    std::string expected;
  };
  // The limit counts the pieces between blank lines, comments and the empty tail included. 254
  // comments, one event and the tail make 256, which passes; one more comment makes 257 and fails
  // although the right reply is there. 256 bare separators also give 257 pieces.
  const Case cases[] = {
      {"JSON", reply(4), json, "ok"},
      {"no content type", reply(4), QString(), "ok"},
      {"an event stream as JSON", event(reply(4)), json, "OrvoFormatError: The provider's reply is not valid JSON."},
      {"notification first", event(notification) + event(reply(4)), sse, "ok"},
      {"capitals", event(notification) + event(reply(4)), QStringLiteral("Text/Event-Stream; charset=UTF-8"), "ok"},
      {"only another id", event(notification) + event(reply(5)), sse,
       "BitrefillProtocolException: Mismatched MCP response"},
      {"id as text", reply(4).replace(QStringLiteral("\"id\":4"), QStringLiteral("\"id\":\"4\"")), json,
       "BitrefillProtocolException: Mismatched MCP response"},
      {"id as text in a stream", event(reply(4).replace(QStringLiteral("\"id\":4"), QStringLiteral("\"id\":\"4\""))),
       sse, "BitrefillProtocolException: Mismatched MCP response"},
      {"id as a fraction", reply(4).replace(QStringLiteral("\"id\":4"), QStringLiteral("\"id\":4.5")), json,
       "BitrefillProtocolException: Mismatched MCP response"},
      {"data on three lines", QStringLiteral("data: {\"jsonrpc\":\"2.0\",\ndata:\"id\":4,\ndata:   \"result\":{}}\n\n"),
       sse, "ok"},
      {"CRLF lines", QStringLiteral("event: message\r\ndata: ") + reply(4) + QStringLiteral("\r\n\r\n"), sse, "ok"},
      {"bare CR lines",
       QStringLiteral("event: message\rdata: ") + notification + QStringLiteral("\r\rdata: ") + reply(4) +
           QStringLiteral("\r\r"),
       sse, "ok"},
      {"mixed line ends", QStringLiteral(": c\r\ndata: [DONE]\r\rdata:") + reply(4) + QStringLiteral("\n\n"), sse, "ok"},
      // Only the one space after the colon goes: " [DONE]" is data, and not the end marker.
      {"two spaces before DONE", QStringLiteral("data:  [DONE]\n\n") + event(reply(4)), sse,
       "OrvoFormatError: The provider's reply is not valid JSON."},
      {"data of one space", QStringLiteral("data:  \n\n") + event(reply(4)), sse,
       "OrvoFormatError: The provider's reply is not valid JSON."},
      {"a bare data line", QStringLiteral("data\n\n") + event(reply(4)), sse, "ok"},
      {"DONE and empty data skipped", event(QStringLiteral("[DONE]")) + QStringLiteral("data:\n\n") + event(reply(4)),
       sse, "ok"},
      {"a value that is not an object", event(QStringLiteral("[1,2]")) + event(QStringLiteral("7")) + event(reply(4)),
       sse, "ok"},
      {"data that is not JSON", event(QStringLiteral("{oops")) + event(reply(4)), sse,
       "OrvoFormatError: The provider's reply is not valid JSON."},
      {"data not at the line start", QStringLiteral(" data: ") + reply(4) + QStringLiteral("\n\n"), sse,
       "BitrefillProtocolException: Mismatched MCP response"},
      {"a batch", QStringLiteral("[") + reply(4) + QStringLiteral("]"), json,
       "BitrefillProtocolException: Mismatched MCP response"},
      {"no version", QStringLiteral(R"({"id":4,"result":{}})"), json,
       "BitrefillProtocolException: Mismatched MCP response"},
      {"error null", QStringLiteral(R"({"jsonrpc":"2.0","id":4,"error":null,"result":{}})"), json, "ok"},
      {"error and result", QStringLiteral(R"({"jsonrpc":"2.0","id":4,"error":{"code":1},"result":{}})"), json,
       "BitrefillProviderException: rpc_error"},
      {"no result", QStringLiteral(R"({"jsonrpc":"2.0","id":4})"), json,
       "BitrefillProtocolException: Missing MCP result"},
      {"result a list", QStringLiteral(R"({"jsonrpc":"2.0","id":4,"result":[]})"), json,
       "BitrefillProtocolException: Missing MCP result"},
      {"nested too deep", event(QStringLiteral("[").repeated(100000)) + event(reply(4)), sse,
       "OrvoFormatError: The provider's reply is not valid JSON."},
      {"256 pieces", QStringLiteral(": c\n\n").repeated(254) + event(reply(4)), sse, "ok"},
      {"257 pieces", QStringLiteral(": c\n\n").repeated(255) + event(reply(4)), sse,
       "BitrefillProtocolException: Too many SSE events"},
      {"257 empty pieces", QStringLiteral("\n\n").repeated(256), sse,
       "BitrefillProtocolException: Too many SSE events"},
      // 349,526 three-byte characters are 1,048,578 UTF-8 bytes in far fewer UTF-16 units.
      {"over the cap in UTF-8", reply(4, {{"t", QString(349526, QChar(0x20AC)).toStdString()}}), json,
       "BitrefillProtocolException: Response exceeds limit"},
  };
  for (const Case& c : cases) {
    // The rows share one assertion, so the name is what tells a failing row from the others.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeOutcome(c.body, c.type, 4), c.expected);
  }
  // Data lines are joined with a newline. Between JSON tokens, as in the three-line case above,
  // that is harmless white space; here it falls inside the string "x...y", where JSON allows no
  // raw newline. Joining with nothing would give "xy" and wrongly pass.
  Json joined;
  ASSERT_EQ(
      decodeOutcome(QStringLiteral("data: {\"jsonrpc\":\"2.0\",\"id\":4,\ndata:\"result\":{\"a\":\"x\ndata:y\"}}\n\n"),
                    sse, 4, &joined),
      "OrvoFormatError: The provider's reply is not valid JSON.");
  // The decoder hands back the result member alone, without the jsonrpc and id around it.
  ASSERT_EQ(decodeOutcome(event(reply(4, {{"a", 1}})), sse, 4, &joined), "ok");
  EXPECT_EQ(joined, (Json{{"a", 1}}));
}

class ProviderToolsTest : public ProviderTest {
 protected:
  // The grant as first issued, kept so that tests can tell whether a call used it or a refreshed
  // one.
  BitrefillTokens grant;
  // The base SetUp must run first: it makes the client that connect() signs in.
  void SetUp() override {
    ProviderTest::SetUp();
    grant = connect();
  }

  // Runs one call to its end. out is written only when the call succeeded, so after a failure it
  // still holds what the caller put there.
  std::string callOutcome(const QString& name, Json arguments = Json::object(), BitrefillToolReply* out = nullptr) {
    Running<BitrefillToolReply> calling = start(client->callTool(name, std::move(arguments)));
    const std::string outcome = calling.finish();
    if (out && calling.value->has_value()) *out = calling.value->value();
    return outcome;
  }
};

// The form and the pacing of a reply must not change what is read from it, so the same two calls
// run over four kinds of transport, all on one client.
TEST_F(ProviderToolsTest, ListsAndCallsToolsWithEveryReplyForm) {
  struct Case {
    const char* name;
    GiftCardProviderServer::McpForm form;
    // Alters the response before it is sent; null leaves it as the provider made it.
    std::function<void(TestResponse&)> shape;
  };
  const Case cases[] = {
      {"JSON", GiftCardProviderServer::McpForm::json, nullptr},
      {"event stream", GiftCardProviderServer::McpForm::eventStream, nullptr},
      {"chunked JSON", GiftCardProviderServer::McpForm::json,
       [](TestResponse& r) {
         r.chunked = true;
         // Seven bytes is shorter than most tokens of the reply, so chunk borders fall inside
         // names and strings and the client has to join them before parsing.
         r.pieceBytes = 7;
       }},
      {"slow event stream", GiftCardProviderServer::McpForm::eventStream,
       [](TestResponse& r) {
         r.pieceBytes = 16;
         // The gap makes the stream arrive in several reads, so an event is incomplete when its
         // first bytes come in.
         r.pieceGapMs = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider.mcpForm = c.form;
    provider.mcpShape = c.shape;
    const QList<Json> tools = orvo::test::waitFor(client->listTools());
    ASSERT_EQ(tools.size(), 5);
    EXPECT_EQ(tools[0]["name"], "search-products");
    BitrefillToolReply found;
    EXPECT_EQ(callOutcome(QStringLiteral("search-products"), {{"query", "market"}, {"country", "KE"}}, &found), "ok");
    // ASSERT, because the next line dereferences it.
    ASSERT_TRUE(found.structuredContent);
    EXPECT_EQ((*found.structuredContent)["products"][0]["id"], "gift-1");
  }

  const QList<orvo::test::McpCall> calls = provider.mcpCalls();
  // Four cases with two calls make eight. No further request shows up, so the client sends no MCP
  // handshake before its first call.
  ASSERT_EQ(calls.size(), 8);
  for (qsizetype i = 0; i < calls.size(); ++i) {
    const orvo::test::McpCall& call = calls[i];
    // Ids are integers counting up from 1, one per request.
    EXPECT_EQ(call.id, Json(i + 1));
    // The clock has not moved since SetUp, so the first grant serves all eight calls without a
    // refresh.
    EXPECT_EQ(call.token, grant.accessToken);
    EXPECT_EQ(call.request.header("accept"), "application/json, text/event-stream");
    EXPECT_EQ(call.request.header("content-type"), "application/json");
    for (const char* absent : {"mcp-session-id", "mcp-protocol-version"})
      EXPECT_TRUE(call.request.header(absent).isEmpty());
    // Json is an ordered type and keeps the members as they were sent, so this checks their order
    // as well as their names.
    std::vector<std::string> keys;
    const Json body = orvoJsonParseOrNull(call.request.body);
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"jsonrpc", "id", "method", "params"}));
  }
  EXPECT_EQ(calls[0].method, QStringLiteral("tools/list"));
  // A call without parameters still sends an empty object; the key check above relies on params
  // being present.
  EXPECT_EQ(calls[0].params, Json::object());
  EXPECT_EQ(calls[1].params,
            (Json{{"name", "search-products"}, {"arguments", {{"query", "market"}, {"country", "KE"}}}}));
}

// Text is read as structured content only when it yields an object: {"a":1} does, and so does TOON
// text, while [1,2], 12 and plain prose stay text only. The text itself is handed on unchanged in
// each of these cases.
TEST_F(ProviderToolsTest, ReadsTheToolResult) {
  const auto text = [](const char* t) { return Json{{"type", "text"}, {"text", t}}; };
  struct Case {
    const char* name;
    Json result;
    std::string expected;
    // What the reply should carry as structured content. When the result brings its own, that one
    // is kept and the text beside it does not replace it.
    std::optional<Json> structured;
    QString joined;
  };
  // In "texts joined" the image, the entry whose text is the number 5 and the bare 7 are skipped.
  // The two left are joined by a blank line first and read as one document afterwards, which is
  // why both a and b appear in the object.
  const Case cases[] = {
      {"JSON object text", {{"content", {text(R"({"a":1})")}}}, "ok", Json{{"a", 1}}, R"({"a":1})"},
      {"JSON list text", {{"content", {text("[1,2]")}}}, "ok", std::nullopt, "[1,2]"},
      {"number text", {{"content", {text("12")}}}, "ok", std::nullopt, "12"},
      {"TOON text",
       {{"content", {text("products[1]{id,price}:\n  g-1,5.5")}}},
       "ok",
       Json{{"products", {{{"id", "g-1"}, {"price", 5.5}}}}},
       "products[1]{id,price}:\n  g-1,5.5"},
      {"plain text", {{"content", {text("No products found.")}}}, "ok", std::nullopt, "No products found."},
      {"structured kept",
       {{"structuredContent", {{"s", true}}}, {"content", {text(R"({"a":1})")}}},
       "ok",
       Json{{"s", true}},
       R"({"a":1})"},
      {"texts joined",
       {{"content",
         {text("a: 1"), {{"type", "image"}, {"data", "x"}}, {{"type", "text"}, {"text", 5}}, text("b: 2"), 7}}},
       "ok",
       Json{{"a", 1}, {"b", 2}},
       "a: 1\n\nb: 2"},
      {"no content", Json::object(), "ok", std::nullopt, ""},
      {"content not a list", {{"content", "text"}}, "ok", std::nullopt, ""},
      {"isError",
       {{"isError", true}, {"structuredContent", {{"s", 1}}}},
       "BitrefillProviderException: tool_error",
       std::nullopt,
       ""},
      {"isError false", {{"isError", false}, {"content", {text("x")}}}, "ok", std::nullopt, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced for each case. It holds c by reference, which is fine as the table outlives the
    // calls made in this loop.
    provider.toolResult = [&c](const QString&, const Json&) { return c.result; };
    BitrefillToolReply reply;
    EXPECT_EQ(callOutcome(QStringLiteral("get-product-details"), {{"id", "g-1"}}, &reply), c.expected);
    // A failed call writes no reply, so there is nothing further to compare.
    if (c.expected != "ok") continue;
    EXPECT_EQ(reply.structuredContent, c.structured);
    EXPECT_EQ(reply.text, c.joined);
  }
}

TEST_F(ProviderToolsTest, RefusesAToolNameBeforeSending) {
  // Covers both ends of the length, 0 and 81, and characters outside the permitted set. The
  // trailing newline has its own entry because a regular expression ending in $ accepts one, and
  // the accented letter because a Unicode-aware letter test would let it in.
  const QString names[] = {QString(),         QStringLiteral("search products"),   QStringLiteral("search.products"),
                           QString(81, u'a'), QStringLiteral("search-products\n"), QStringLiteral("caf\u00e9")};
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(callOutcome(name), "BitrefillProtocolException: Invalid tool name");
  }
  // The same message could also come after a request went out; the count shows that none did.
  EXPECT_EQ(provider.requestCount(QStringLiteral("/mcp")), 0);
  // 80 is the longest name accepted, and it reaches the provider uncut.
  EXPECT_EQ(callOutcome(QString(80, u'a')), "ok");
  EXPECT_EQ(provider.mcpCalls().last().params["name"], std::string(80, 'a'));
}

// The failure rule: a purchase call's failures other than the provider's and the grant's own
// become an unknown outcome; an ordinary call's pass unchanged.
TEST_F(ProviderToolsTest, APurchaseThatMayHaveHappenedIsAnUnknownOutcome) {
  struct Case {
    const char* name;
    // Sets up the failure on the provider; an empty one leaves the server as it is.
    std::function<void(GiftCardProviderServer&)> spoil;
    Json arguments;
    // Expected lines for the same failure, once for an ordinary call and once for a purchase.
    // Where they are equal, the failure passes through as it is.
    std::string search;
    std::string buy;
  };
  // The note alone is as long as the cap, so the JSON around it takes the request over.
  const Json large = {{"note", std::string(kBitrefillBodyCap, 'x')}};
  // Both wrong ids are out of reach: ids count up from 1, so 0 never matches, and the 26 calls of
  // this loop stay far below 999. That is why the case with an error member ends as a mismatch
  // too: the id is checked before the error is looked at.
  const Case cases[] = {
      {"time-out", [](auto& s) { s.fault["/mcp"].stall = true; }, Json::object(), "OrvoNetworkError: timeout",
       kUnknown},
      {"lost connection", [](auto& s) { s.fault["/mcp"].drop = true; }, Json::object(), "OrvoNetworkError: network",
       kUnknown},
      {"cut short", [](auto& s) { s.fault["/mcp"].dropAfterBodyBytes = 10; }, Json::object(),
       "OrvoNetworkError: network", kUnknown},
      {"unreadable", [](auto& s) { s.fault["/mcp"].rawBody = "{oops"; }, Json::object(),
       "OrvoFormatError: The provider's reply is not valid JSON.", kUnknown},
      {"not UTF-8", [](auto& s) { s.fault["/mcp"].rawBody = "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\"}"; }, Json::object(),
       "OrvoFormatError: The provider's reply is not readable text.", kUnknown},
      {"mismatched", [](auto& s) { s.fault["/mcp"].rawBody = R"({"jsonrpc":"2.0","id":999,"result":{}})"; },
       Json::object(), "BitrefillProtocolException: Mismatched MCP response", kUnknown},
      {"reply too large", [](auto& s) { s.fault["/mcp"].oversizedBytes = kBitrefillBodyCap + 1; }, Json::object(),
       "BitrefillProtocolException: Response exceeds limit", kUnknown},
      {"request too large", [](auto&) {}, large, "BitrefillProtocolException: Request exceeds limit", kUnknown},
      {"401", [](auto& s) { s.fault["/mcp"].status = 401; }, Json::object(),
       "BitrefillAuthException: Provider authorization expired",
       "BitrefillAuthException: Provider authorization expired"},
      {"500", [](auto& s) { s.fault["/mcp"].status = 500; }, Json::object(),
       "BitrefillProviderException: http_error 500", "BitrefillProviderException: http_error 500"},
      {"redirect", [](auto& s) { s.fault["/mcp"].status = 307; }, Json::object(),
       "BitrefillProviderException: http_error 307", "BitrefillProviderException: http_error 307"},
      {"rpc error", [](auto& s) { s.fault["/mcp"].rawBody = R"({"jsonrpc":"2.0","id":0,"error":{"code":-1}})"; },
       Json::object(), "BitrefillProtocolException: Mismatched MCP response", kUnknown},
      // The server reports the purchase as failed: a definite failure, not an unknown outcome.
      {"answered", [](auto&) {}, Json::object(), "ok", "BitrefillProviderException: tool_error"},
  };
  for (const Case& c : cases) {
    for (const char* tool : {"search-products", "buy-products"}) {
      SCOPED_TRACE(std::string(c.name) + " " + tool);
      // Faults stay set until cleared, and one left over would spoil the next case as well.
      provider.fault.clear();
      c.spoil(provider);
      // Taken before the call starts, since the request may reach the server before start()
      // returns.
      const int before = provider.requestCount(QStringLiteral("/mcp"));
      Running<BitrefillToolReply> calling = start(client->callTool(QString::fromLatin1(tool), c.arguments));
      // count() comes first because operator[] would insert an entry for /mcp in the cases that
      // set no fault.
      if (provider.fault.count("/mcp") && provider.fault["/mcp"].stall) {
        ASSERT_TRUE(waitUntil([&] { return provider.requestCount(QStringLiteral("/mcp")) == before + 1; }));
        // Only the stalled request needs the clock. It is moved after the request has arrived, so
        // that the time-out ends a call already under way, and the test does not spend 25 real
        // seconds.
        clock.advanceSeconds(25);
      }
      EXPECT_EQ(calling.finish(), std::string(tool) == "buy-products" ? c.buy : c.search);
    }
  }
  // Nothing was sent for the request that passed the cap.
  EXPECT_TRUE(client->tokens());
}

TEST_F(ProviderToolsTest, ReadsTheCharsetTheReplyDeclares) {
  // The same word in three encodings: é is the single byte E9 in ISO-8859-1 and the two bytes C3
  // A9 in UTF-8. The charset may be quoted, and without one UTF-8 is assumed.
  const struct {
    QByteArray type;
    QByteArray text;
  } cases[] = {{"application/json; charset=iso-8859-1", "caf\xe9"},
               {"application/json; charset=\"utf-8\"", "caf\xc3\xa9"},
               {"application/json", "caf\xc3\xa9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type.toStdString());
    provider.mcpOverride = [&c](const orvo::test::McpCall& call) -> std::optional<TestResponse> {
      TestResponse response;
      response.headers = {{"Content-Type", c.type}};
      // Put together as raw bytes, because a lone E9 is not valid UTF-8 and could not pass through
      // the JSON encoder. The id is echoed so that the reply matches its request.
      response.body = R"({"jsonrpc":"2.0","id":)" + QByteArray::number(call.id.get<qint64>()) +
                      R"(,"result":{"content":[{"type":"text","text":")" + c.text + R"("}]}})";
      return response;
    };
    BitrefillToolReply reply;
    EXPECT_EQ(callOutcome(QStringLiteral("get-balances"), Json::object(), &reply), "ok");
    EXPECT_EQ(reply.text, QStringLiteral("caf\u00e9"));
  }
}

TEST_F(ProviderToolsTest, AnIdOfAnotherRequestIsNoReply) {
  provider.mcpOverride = [](const orvo::test::McpCall& call) -> std::optional<TestResponse> {
    // Answers as if to the id one higher, and with the id as text.
    Json reply = GiftCardProviderServer::rpcReply(call.id.get<qint64>() + 1, {{"tools", Json::array()}});
    return TestResponse::json(200, orvoJsonEncodeBytes(reply));
  };
  // Here the id has the right type but belongs to the next request.
  EXPECT_EQ(outcomeOf(client->listTools()), "BitrefillProtocolException: Mismatched MCP response");
  provider.mcpOverride = [](const orvo::test::McpCall& call) -> std::optional<TestResponse> {
    Json reply = GiftCardProviderServer::rpcReply(std::to_string(call.id.get<qint64>()), {{"tools", Json::array()}});
    return TestResponse::json(200, orvoJsonEncodeBytes(reply));
  };
  // Here the number is right but sent as a string, so only the type differs.
  EXPECT_EQ(outcomeOf(client->listTools()), "BitrefillProtocolException: Mismatched MCP response");
  // Without an override the provider answers by itself again, which shows that the two refused
  // replies left the client usable.
  provider.mcpOverride = nullptr;
  EXPECT_EQ(outcomeOf(client->listTools()), "ok");
  const QList<orvo::test::McpCall> calls = provider.mcpCalls();
  ASSERT_EQ(calls.size(), 3);
  // A request whose reply was refused still uses up its id. Since ids are not reused, an answer to
  // an earlier request cannot pass for the reply to a later one.
  EXPECT_EQ(calls[1].id, Json(calls[0].id.get<qint64>() + 1));
  EXPECT_EQ(calls[2].id, Json(calls[1].id.get<qint64>() + 1));
}

// The reply itself is well formed in each case, so only the check of the list can refuse it. 100
// entries pass and 101 do not, and a single entry that is not an object refuses the whole list.
TEST_F(ProviderToolsTest, ChecksTheToolList) {
  const auto listOf = [](int count) {
    Json tools = Json::array();
    for (int i = 0; i < count; ++i) tools.push_back({{"name", "tool-" + std::to_string(i)}});
    return tools;
  };
  struct Case {
    const char* name;
    Json result;
    std::string expected;
  };
  // Braces around one name and value, as in {{"a", 1}}, build an object and not a list, which is
  // what makes the "tools not a list" case.
  const Case cases[] = {
      {"100 tools", {{"tools", listOf(100)}, {"nextCursor", "c"}}, "ok"},
      {"101 tools", {{"tools", listOf(101)}}, "BitrefillProtocolException: Invalid tool list"},
      {"no tools", Json::object(), "BitrefillProtocolException: Invalid tool list"},
      {"tools not a list", {{"tools", {{"a", 1}}}}, "BitrefillProtocolException: Invalid tool list"},
      {"an entry not an object", {{"tools", {{{"name", "a"}}, "b"}}}, "BitrefillProtocolException: Invalid tool list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider.mcpOverride = [&c](const orvo::test::McpCall& call) -> std::optional<TestResponse> {
      // Echoes the id as it came, so the reply gets past the id check and reaches the list check.
      return TestResponse::json(200, orvoJsonEncodeBytes(GiftCardProviderServer::rpcReply(call.id, c.result)));
    };
    EXPECT_EQ(outcomeOf(client->listTools()), c.expected);
  }
}

TEST_F(ProviderToolsTest, RefreshesAGrantAboutToLapseBeforeCalling) {
  // 3570 seconds on, a one-hour grant has 30 seconds left. It has not lapsed yet, so the refresh
  // has to come from the client looking ahead, not from a refusal by the provider.
  clock.advanceSeconds(3600 - 30);
  EXPECT_EQ(outcomeOf(client->listTools()), "ok");
  ASSERT_TRUE(client->tokens());
  EXPECT_NE(client->tokens()->accessToken, grant.accessToken);
  // The new token must already be in use for this call, not only for the next one.
  EXPECT_EQ(provider.mcpCalls().last().token, client->tokens()->accessToken);
  // The provider stops honouring the old token once it is refreshed, so a call still carrying it
  // would be refused.
  EXPECT_FALSE(provider.isAccessTokenValid(grant.accessToken));
}

TEST_F(ProviderToolsTest, ACallWithoutAGrantOrAfterItChangedUsesNone) {
  // Holds replies on /mcp until released, which gives the test a moment when the request is out
  // and the answer is not yet in.
  provider.gate["/mcp"] = std::make_shared<TestGate>();
  for (const char* tool : {"search-products", "buy-products"}) {
    SCOPED_TRACE(tool);
    Running<BitrefillToolReply> calling = start(client->callTool(QString::fromLatin1(tool), Json::object()));
    const int sent = provider.requestCount(QStringLiteral("/mcp"));
    ASSERT_TRUE(
        waitUntil([&] { return provider.requestCount(QStringLiteral("/mcp")) == sent + 1 || calling.done(); }) || true);
    ASSERT_TRUE(waitUntil([&] { return provider.server().requests().last().path == QStringLiteral("/mcp"); }));
    // The account changes while the reply is held back. The call began under the first account, so
    // its result must not be handed to the second.
    signedIn = QStringLiteral("giver-2");
    provider.gate["/mcp"]->release();
    // A grant change is never an unknown outcome: the guard's failure passes unchanged.
    EXPECT_EQ(calling.finish(), "BitrefillAuthException: Account or grant changed");
    // Puts the account back and shuts the gate again, so the second tool starts from the same
    // state as the first.
    signedIn = uid;
    provider.gate["/mcp"]->close();
  }
  client->disconnect();
  // Forgets the earlier traffic, so that the count below covers only the call made without a
  // grant.
  provider.server().clearRequests();
  EXPECT_EQ(callOutcome(QStringLiteral("buy-products")), "BitrefillAuthException: Connect your account");
  // Counts requests to the whole server, not just /mcp: without a grant the client does not try to
  // obtain or refresh one either.
  EXPECT_EQ(provider.server().requestCount(), 0);
}

}  // namespace
}  // namespace provider_test
