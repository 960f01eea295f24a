/*
 * Covers the client's half of the remote browser protocol without a network: addresses, request
 * bodies, reply parsing, the WebSocket upgrade, frame headers, download notices and control
 * messages. Most tables run through outcomeOf, which turns a thrown error into text that a row can
 * name. Refusals come in two kinds: a browser failure with code "unknown" for HTTP bodies, stream
 * text and frame headers, and a format error with its own sentence for session, download, action
 * and application replies. A flag for the general browser against the shop mode changes what
 * several parsers read. Tests that parse shop addresses must set the test retailer first.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/trinity/trinity_browser_failure.h"
#include "app/trinity/trinity_browser_protocol.h"
#include "app/trinity/trinity_retail_observations.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/trinity/trinity_test_retailer.h"

using Json = nlohmann::ordered_json;

namespace {

// The failure code a call ends with, "format: <sentence>" for a format error, "" when it passes.
template <typename F>
QString outcomeOf(F&& call) {
  // The "format: " prefix keeps the two kinds of refusal apart in one string. Other exception
  // types escape and fail the test. The call's result is dropped, so a caller that needs it
  // assigns to a captured variable inside the lambda.
  try {
    call();
  } catch (const TrinityBrowserFailure& failure) {
    return failure.code();
  } catch (const OrvoFormatError& error) {
    return QStringLiteral("format: ") + error.message();
  }
  return QString();
}

TEST(BrowserProtocol, OperationAddressesReplaceThePathAndKeepTheOrigin) {
  struct Row {
    const char* service;
    QString path;
    const char* expected;
  };
  // A path in the service address stays as a prefix: "/base/" loses its last slash and the
  // operation path follows. With "/base//" one slash remains, which gives "/base//api".
  const Row rows[] = {
      {"https://host.example", TrinityBrowserPath::capabilities(),
       "https://host.example/api/v1/trinity/browser/capabilities"},
      {"https://host.example/", TrinityBrowserPath::sessions(), "https://host.example/api/v1/trinity/browser/sessions"},
      {"https://host.example:8443/base/", TrinityBrowserPath::setQuantity(QStringLiteral("s-1")),
       "https://host.example:8443/base/api/v1/trinity/browser/sessions/s-1/cart/set-quantity"},
      {"https://host.example/base", TrinityBrowserPath::walmartActions(QStringLiteral("A_b")),
       "https://host.example/base/api/v1/trinity/browser/sessions/A_b/walmart/actions"},
      // Only one trailing "/" goes.
      {"https://host.example/base//", TrinityBrowserPath::retailerLogin(),
       "https://host.example/base//api/v1/trinity/browser/accounts/walmart"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(trinityBrowserOperationUrl(QUrl(QString::fromLatin1(row.service)), row.path).toString(),
              QString::fromLatin1(row.expected))
        << row.service;
  }
  // The stream address is derived from the same https address: the scheme turns into wss, while
  // port 8443 and the prefix "/b" stay.
  EXPECT_EQ(trinityBrowserStreamUrl(QUrl(QStringLiteral("https://host.example:8443/b/")), QStringLiteral("s1")).toString(),
            QStringLiteral("wss://host.example:8443/b/api/v1/trinity/browser/sessions/s1/stream"));
  // An id has 1 to 128 characters. It becomes one segment of a URL path, so a slash inside it
  // would point to another address.
  for (QString id : {QStringLiteral("s1"), QString(128, QLatin1Char('a')), QStringLiteral("A-z_09")}) {
    EXPECT_TRUE(trinityBrowserSessionIdOk(id)) << id.toStdString();
  }
  // The id with a line feed matters because "$" in a regular expression can match just before a
  // final newline. The accented letter shows that letters means ASCII letters.
  for (QString id : {QString(), QString(129, QLatin1Char('a')), QStringLiteral("a/b"), QStringLiteral("a b"),
                     QStringLiteral("a.b"), QStringLiteral("s1\n"), QStringLiteral("é")}) {
    EXPECT_FALSE(trinityBrowserSessionIdOk(id)) << id.toStdString();
  }
}

TEST(BrowserProtocol, TheServiceAddressIsHttpsWithoutUserInfoQueryOrFragment) {
  // The address with three slashes has no host. A wss address is refused here although the stream
  // uses that scheme, because the stream address is made from the https one.
  const std::pair<const char*, bool> rows[] = {
      {"https://host.example", true},         {"https://host.example:8443/base/", true},
      {"http://host.example", false},         {"https://user@host.example", false},
      {"https://host.example/?a=1", false},   {"https://host.example/#top", false},
      {"https:///path", false},               {"wss://host.example", false},
  };
  for (const auto& [address, ok] : rows) {
    EXPECT_EQ(trinityBrowserServiceAddressOk(QUrl(QString::fromLatin1(address))), ok) << address;
  }
}

TEST(BrowserProtocol, TheSessionRequestKeepsItsKeysInOrder) {
  // The first argument picks the merchant: true sends "browser" and false sends "walmart". Bodies
  // are compared as text, so moving a key in the builder fails the test even if the values stay
  // right.
  const Json general = trinityBrowserSessionRequest(true, QStringLiteral("open"),
                                                    QStringLiteral("https://example.com/"), QSize(400, 700), false);
  EXPECT_EQ(orvoJsonEncode(general),
            R"({"merchant":"browser","action":"open","query":"https://example.com/","viewport":{"width":400,"height":700},"remember":false})");
  // A missing query is sent as null; the key is not left out.
  const Json shop = trinityBrowserSessionRequest(false, QStringLiteral("account"), std::nullopt, QSize(390, 844), true);
  EXPECT_EQ(orvoJsonEncode(shop),
            R"({"merchant":"walmart","action":"account","query":null,"viewport":{"width":390,"height":844},"remember":true})");
  // The oauthRedirect object goes at the end and appears only when the fields are given. The two
  // bodies above have no such key, not even as null.
  const Json oauth = trinityBrowserSessionRequest(
      true, QStringLiteral("open"), QStringLiteral("https://id.example/auth"), QSize(400, 700), false,
      TrinityBrowserOAuthFields{QStringLiteral("http://127.0.0.1:5000/cb"), QStringLiteral("st")});
  EXPECT_EQ(orvoJsonEncode(oauth),
            R"({"merchant":"browser","action":"open","query":"https://id.example/auth","viewport":{"width":400,"height":700},"remember":false,"oauthRedirect":{"redirectUri":"http://127.0.0.1:5000/cb","state":"st"}})");
}

TEST(BrowserProtocol, SessionRepliesAreCheckedBeforeAnythingIsOpened) {
  struct Row {
    const char* reply;
    bool generic;
    bool oauth;
    QString outcome;
    qint64 limit;  // -1: downloads off
  };
  const QString invalidSession = QStringLiteral("format: Invalid session");
  const QString invalidCapability = QStringLiteral("format: Invalid download capability");
  const QString invalidLimit = QStringLiteral("format: Invalid download limit");
  // A limit may run from 1 to 2147483648 bytes, both included, and a missing one becomes
  // 268435456. The value 1e6 is refused although it is a whole number, because nlohmann reads an
  // exponent as floating point. A null capability is refused too, while a missing one just leaves
  // downloads off.
  const Row rows[] = {
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1"})", true, false, {}, -1},
      {R"({"protocol":"trinity.browser.v2","sessionId":"s1"})", true, false, invalidSession, -1},
      {R"({"sessionId":"s1"})", true, false, invalidSession, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s 1"})", true, false, invalidSession, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":7})", true, false, invalidSession, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":true})", true, false, {}, 268435456},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":true,"serverDownloadMaxBytes":1})", true,
       false, {}, 1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":true,"serverDownloadMaxBytes":2147483648})",
       true, false, {}, 2147483648LL},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":true,"serverDownloadMaxBytes":0})", true,
       false, invalidLimit, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":true,"serverDownloadMaxBytes":2147483649})",
       true, false, invalidLimit, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":true,"serverDownloadMaxBytes":1e6})",
       true, false, invalidLimit, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":true,"serverDownloadMaxBytes":"1000"})",
       true, false, invalidLimit, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":"true"})", true, false,
       invalidCapability, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":null})", true, false, invalidCapability,
       -1},
      // The capability must be a bool in either mode, but counts only in the general browser without OAuth.
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":1})", false, false, invalidCapability, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":true,"serverDownloadMaxBytes":0})", false,
       false, {}, -1},
      {R"({"protocol":"trinity.browser.v1","sessionId":"s1","serverDownloads":true,"serverDownloadMaxBytes":0})", true,
       true, {}, -1},
  };
  for (const Row& row : rows) {
    std::optional<TrinityBrowserSessionReply> reply;
    // The assignment happens inside the lambda, so reply stays empty when parse throws and the
    // outcome alone is judged.
    EXPECT_EQ(outcomeOf([&] { reply = TrinityBrowserSessionReply::parse(Json::parse(row.reply), row.generic, row.oauth); }),
              row.outcome)
        << row.reply;
    // Refused rows stop here, as there is no reply to look into.
    if (!reply) continue;
    EXPECT_EQ(reply->sessionId, QStringLiteral("s1"));
    // A limit of -1 stands for downloads off, so the expected flag follows from the sign of the
    // limit.
    EXPECT_EQ(reply->serverDownloads, row.limit >= 0) << row.reply;
    if (row.limit >= 0) {
      EXPECT_EQ(reply->serverDownloadMaxBytes, row.limit) << row.reply;
    }
  }
  // The same reply is parsed in both modes. The shop mode ignores the keyboard and scroll offers
  // without refusing the reply.
  const Json offers =
      Json::parse(R"({"protocol":"trinity.browser.v1","sessionId":"s1","keyboard":"radevu.keyboard.v1","scroll":"radevu.scroll.anchor.v1"})");
  const TrinityBrowserSessionReply general = TrinityBrowserSessionReply::parse(offers, true, false);
  EXPECT_TRUE(general.extendedKeyboard);
  EXPECT_TRUE(general.scrollAnchor);
  const TrinityBrowserSessionReply shop = TrinityBrowserSessionReply::parse(offers, false, false);
  EXPECT_FALSE(shop.extendedKeyboard);
  EXPECT_FALSE(shop.scrollAnchor);
}

TEST(BrowserProtocol, RepliesAreSmallJsonObjects) {
  // An empty body with the right type counts as an empty object, so a reply without content is no
  // error.
  EXPECT_EQ(trinityBrowserReplyObject("application/json", "").dump(), "{}");
  // The media type is compared without regard to case, and parameters after the semicolon are
  // ignored.
  EXPECT_EQ(trinityBrowserReplyObject("Application/JSON; charset=utf-8", R"({"a":1})").dump(), R"({"a":1})");
  // The body is 6 + 65536 + 2 = 65544 bytes of well-formed JSON, so its size is the one thing that
  // can refuse it.
  QByteArray big = R"({"a":")" + QByteArray(65536, 'x') + R"("})";
  // The type "application/jsonp" shows that a matching start is not enough. The last body holds a
  // byte that cannot occur in UTF-8.
  const std::pair<QByteArray, QByteArray> refused[] = {
      {"text/html", R"({"a":1})"},     {"", R"({"a":1})"},           {"application/json", "[1]"},
      {"application/json", "null"},    {"application/json", "{"},    {"application/json", big},
      {"application/jsonp", "{}"},     {"application/json", "{\"a\":\"\xff\"}"},
  };
  for (const auto& [type, body] : refused) {
    // The captures are written as "type = type" because C++17 does not allow a lambda to capture a
    // structured binding by its plain name.
    EXPECT_EQ(outcomeOf([&type = type, &body = body] { trinityBrowserReplyObject(type, body); }),
              QStringLiteral("unknown"))
        << type.data();
  }
  // A capability missing from the reply reads as false, as with oauthRedirectAvailable here.
  const TrinityBrowserCapabilities shop = TrinityBrowserCapabilities::parse(
      Json::parse(R"({"protocol":"trinity.browser.v1","available":true,"cartPreparationAvailable":true})"));
  EXPECT_TRUE(shop.available);
  EXPECT_TRUE(shop.cartPreparationAvailable);
  EXPECT_FALSE(shop.oauthRedirectAvailable);
  // A wrong type or a missing protocol does not throw; it makes the browser unavailable. The text
  // "true" is not taken for the bool.
  EXPECT_FALSE(TrinityBrowserCapabilities::parse(Json::parse(R"({"protocol":"trinity.browser.v1","available":"true"})"))
                   .available);
  EXPECT_FALSE(TrinityBrowserCapabilities::parse(Json::parse(R"({"available":true})")).available);
}

TEST(BrowserProtocol, TheUpgradeIsAcceptedOnlyWithTheKeysAcceptValue) {
  // The worked example of RFC 6455.
  const QByteArray key = "dGhlIHNhbXBsZSBub25jZQ==";
  // The accept value is computed from the key, so a reply made for another key does not fit.
  EXPECT_EQ(trinityWebSocketAccept(key), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
  // The Upgrade value is compared without regard to case: "WebSocket" passes here. The refusals
  // below change one thing at a time: the status, one letter of the accept value, or the upgrade
  // name.
  EXPECT_TRUE(trinityWebSocketUpgradeAccepted(101, key, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "WebSocket"));
  EXPECT_FALSE(trinityWebSocketUpgradeAccepted(200, key, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "websocket"));
  EXPECT_FALSE(trinityWebSocketUpgradeAccepted(101, key, "s3pPLMBiTxaQ9kYGzzhZRbK+xOx=", "websocket"));
  EXPECT_FALSE(trinityWebSocketUpgradeAccepted(101, key, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "h2c"));
  EXPECT_FALSE(trinityWebSocketUpgradeAccepted(101, key, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", ""));
  // The headers are read by position, the key at index 2 and the version at index 3, so a change
  // of order fails here.
  const auto headers = trinityWebSocketUpgradeHeaders(key);
  ASSERT_EQ(headers.size(), 4);
  EXPECT_EQ(headers[2], std::make_pair(QByteArray("Sec-WebSocket-Key"), key));
  EXPECT_EQ(headers[3].second, QByteArray("13"));
}

TEST(BrowserProtocol, TextMessagesAreMeasuredInUtf16UnitsBeforeTheyAreParsed) {
  // {"type":"x","p":"…"} of exactly `units` UTF-16 units, padded with a two-byte character.
  const auto message = [](qsizetype units) {
    const QString head = QStringLiteral(R"({"type":"x","p":")");
    const QString tail = QStringLiteral(R"("})");
    // The fixed parts take 17 and 2 units, so 8192 units need 8173 padding characters. As UTF-8
    // that message is 16365 bytes, so a limit counted in bytes would refuse what must pass.
    return head + QString(units - head.size() - tail.size(), QChar(0xE9)) + tail;
  };
  EXPECT_EQ(message(8192).size(), 8192);
  EXPECT_EQ(trinityBrowserMessageType(trinityBrowserStreamText(message(8192))), QStringLiteral("x"));
  EXPECT_EQ(outcomeOf([&] { trinityBrowserStreamText(message(8193)); }), QStringLiteral("unknown"));
  // The first two are valid JSON but not objects. The number 1e400 does not fit a double, and the
  // last text has something left over after a complete object.
  for (const char* text : {"[]", "\"frame\"", "{", "{\"type\":1e400}", "", "{\"type\":\"ack\"} x"}) {
    EXPECT_EQ(outcomeOf([&] { trinityBrowserStreamText(QString::fromUtf8(text)); }), QStringLiteral("unknown")) << text;
  }
  // A type that is not text gives an empty string and does not throw, so the caller sees a message
  // of no known type.
  EXPECT_EQ(trinityBrowserMessageType(Json::parse(R"({"type":7})")), QString());
  // An image has 1 to 524288 bytes, with both ends allowed.
  EXPECT_FALSE(trinityBrowserImageSizeOk(0));
  EXPECT_TRUE(trinityBrowserImageSizeOk(1));
  EXPECT_TRUE(trinityBrowserImageSizeOk(524288));
  EXPECT_FALSE(trinityBrowserImageSizeOk(524289));
}

// The retailer is set before each test of this fixture because the shop origin rules compare with
// it, and the headers below use its address.
class FrameHeaders : public ::testing::Test {
 protected:
  void SetUp() override { orvo::test::useTestRetailer(); }

  // The extra text goes in just before the closing brace, so it must begin with a comma, as in
  // ,"controlSeq":4.
  static Json header(const char* extra = "") {
    return Json::parse(std::string(R"({"type":"frame","width":400,"height":700,"seq":3,"urlOrigin":"https://www.retailer.test")") +
                       extra + "}");
  }
};

TEST_F(FrameHeaders, EachHeaderRuleEndsTheSessionWithUnknown) {
  TrinityBrowserFrameHeader::Rules shop;
  // A frame must be newer than the one shown: with 2 here, seq 3 passes and seq 2 is refused.
  shop.shownSeq = 2;
  // The controlSeq of a frame may reach this number but not pass it, so 4 is accepted and 5 is
  // not.
  shop.lastControlSeq = 4;
  struct Row {
    Json message;
    bool accepted;
  };
  // Sizes and sequence numbers must be JSON integers, so 400.0 and 4.0 are refused although they
  // are whole. A missing controlSeq is fine, a null one is not. A subdomain needs the dot before
  // the retailer's host: "checkout.www" passes and "evilwww" does not. A lone trailing slash
  // passes, but ":443" is refused even though it is the default port for https. Rows without a
  // type key pass, so the caller has to sort messages by type before parsing.
  const Row rows[] = {
      {header(), true},
      {header(R"(,"controlSeq":4)"), true},
      {header(R"(,"controlSeq":5)"), false},
      {header(R"(,"controlSeq":-1)"), false},
      {header(R"(,"controlSeq":4.0)"), false},
      {header(R"(,"controlSeq":null)"), false},
      {header(R"(,"humanCheckpoint":"captcha")"), true},
      {header(R"(,"humanCheckpoint":"puzzle")"), false},
      {Json::parse(R"({"width":2048,"height":1,"seq":3,"urlOrigin":"https://www.retailer.test/"})"), true},
      {Json::parse(R"({"width":2049,"height":700,"seq":3,"urlOrigin":"https://www.retailer.test"})"), false},
      {Json::parse(R"({"width":0,"height":700,"seq":3,"urlOrigin":"https://www.retailer.test"})"), false},
      {Json::parse(R"({"width":400.0,"height":700,"seq":3,"urlOrigin":"https://www.retailer.test"})"), false},
      {Json::parse(R"({"width":400,"height":"700","seq":3,"urlOrigin":"https://www.retailer.test"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":2,"urlOrigin":"https://www.retailer.test"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":1e0,"urlOrigin":"https://www.retailer.test"})"), false},
      {Json::parse(R"({"width":400,"height":700,"urlOrigin":"https://www.retailer.test"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":3})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":3,"urlOrigin":"https://checkout.www.retailer.test"})"), true},
      {Json::parse(R"({"width":400,"height":700,"seq":3,"urlOrigin":"https://evilwww.retailer.test"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":3,"urlOrigin":"https://www.retailer.test.evil.example"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":3,"urlOrigin":"http://www.retailer.test"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":3,"urlOrigin":"https://www.retailer.test:443"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":3,"urlOrigin":"https://www.retailer.test/cart"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":3,"urlOrigin":"https://www.retailer.test/?a=1"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":3,"urlOrigin":"https://www.retailer.test/#a"})"), false},
      {Json::parse(R"({"width":400,"height":700,"seq":3,"urlOrigin":"https://u@www.retailer.test"})"), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(outcomeOf([&] { TrinityBrowserFrameHeader::parse(row.message, shop); }),
              row.accepted ? QString() : QStringLiteral("unknown"))
        << row.message.dump();
  }
  // The title is valid text here, so its absence from the result comes from the mode and not from
  // the value.
  const TrinityBrowserFrameHeader read = TrinityBrowserFrameHeader::parse(header(R"(,"controlSeq":4,"title":"T")"), shop);
  EXPECT_EQ(read.width, 400);
  EXPECT_EQ(read.height, 700);
  EXPECT_EQ(read.seq, 3);
  EXPECT_EQ(read.controlSeq, std::optional<qint64>(4));
  EXPECT_EQ(read.urlOrigin, QStringLiteral("https://www.retailer.test"));
  EXPECT_FALSE(read.title) << "the Walmart mode reads no title";
}

TEST_F(FrameHeaders, TheGeneralBrowserAsksTheControllerAboutTheOriginAndKeepsOnlyUsableTexts) {
  QStringList asked;
  // The frames in this test carry seq 0 and are accepted with these defaults, so the default
  // shownSeq must lie below 0.
  TrinityBrowserFrameHeader::Rules general;
  general.genericBrowser = true;
  // The callback also records each question, so the test can show what was asked and, later, that
  // nothing was.
  general.acceptsOrigin = [&asked](const QString& origin) {
    asked.append(origin);
    return origin == QLatin1String("https://example.com");
  };
  // As with header above, the extra text must start with its own comma. The origin has a default,
  // so a test names it only to have it refused.
  const auto frame = [](const QString& extra, const char* origin = "https://example.com") {
    return Json::parse((QStringLiteral(R"({"width":400,"height":700,"seq":0,"urlOrigin":")") + QString::fromLatin1(origin) +
                        QStringLiteral("\"") + extra + QStringLiteral("}"))
                           .toStdString());
  };
  // A title of 512 characters is the longest that is kept; 513 is tried next.
  const TrinityBrowserFrameHeader full = TrinityBrowserFrameHeader::parse(
      frame(QStringLiteral(R"(,"title":")") + QString(512, QLatin1Char('t')) +
            QStringLiteral(R"(","url":"https://example.com/a","loading":true)")),
      general);
  EXPECT_EQ(full.title->size(), 512);
  EXPECT_EQ(full.urlText, std::optional<QString>(QStringLiteral("https://example.com/a")));
  EXPECT_TRUE(full.loading);
  // One accepted frame asks the controller once, with the origin exactly as it was sent.
  EXPECT_EQ(asked, QStringList{QStringLiteral("https://example.com")});

  // Bad optional fields do not end the session: the title of 513 and the address of 4097
  // characters are dropped, and a loading value that is not a bool reads as false. The frame
  // itself is still accepted.
  const TrinityBrowserFrameHeader unusable = TrinityBrowserFrameHeader::parse(
      frame(QStringLiteral(R"(,"title":")") + QString(513, QLatin1Char('t')) + QStringLiteral(R"(","url":")") +
            QString(4097, QLatin1Char('u')) + QStringLiteral(R"(","loading":"yes")")),
      general);
  EXPECT_FALSE(unusable.title);
  EXPECT_FALSE(unusable.urlText);
  EXPECT_FALSE(unusable.loading);

  // This origin has a valid shape, so the refusal comes from the controller's answer.
  EXPECT_EQ(outcomeOf([&] { TrinityBrowserFrameHeader::parse(frame(QString(), "https://other.example"), general); }),
            QStringLiteral("unknown"));
  // The shape is checked before the controller is asked.
  asked.clear();
  EXPECT_EQ(outcomeOf([&] { TrinityBrowserFrameHeader::parse(frame(QString(), "https://example.com/x"), general); }),
            QStringLiteral("unknown"));
  EXPECT_TRUE(asked.isEmpty());
  // Without a callback nobody can approve the origin, so the frame is refused and not let through
  // unchecked.
  TrinityBrowserFrameHeader::Rules unchecked;
  unchecked.genericBrowser = true;
  EXPECT_EQ(outcomeOf([&] { TrinityBrowserFrameHeader::parse(frame(QString()), unchecked); }), QStringLiteral("unknown"));
}

TEST(BrowserProtocol, ServerDownloadsTakeExactlyTheirFiveKeysAndGiveTheirNotice) {
  struct Row {
    const char* message;
    QString notice;  // empty: refused
  };
  // The reason key is optional, and null counts as missing. A failed download without a reason
  // gets the same text as upload_failed. Unknown statuses, unknown reasons, another folder and a
  // sixth key are refused. A name must be non-empty text without control characters; both U+0007
  // and U+007F count as such.
  const Row rows[] = {
      {R"({"type":"server_download","status":"receiving","name":"a.pdf","folder":"Server"})",
       QStringLiteral("Server accepted a.pdf. Downloading…")},
      {R"({"type":"server_download","status":"uploading","name":"a.pdf","folder":"Server","reason":null})",
       QStringLiteral("Uploading a.pdf to Cloud Doda / Server…")},
      {R"({"type":"server_download","status":"saved","name":"a.pdf","folder":"Server"})",
       QStringLiteral("Saved a.pdf to Cloud Doda / Server.")},
      {R"({"type":"server_download","status":"failed","name":"a.pdf","folder":"Server","reason":"allowance"})",
       QStringLiteral("Cloud Doda storage or credits refused a.pdf. Check your allowance and retry.")},
      {R"({"type":"server_download","status":"failed","name":"a.pdf","folder":"Server","reason":"cleanup_pending"})",
       QStringLiteral("Upload accounting needs reconciliation. Check Cloud Doda / Server before retrying a.pdf.")},
      {R"({"type":"server_download","status":"failed","name":"a.pdf","folder":"Server","reason":"limit_or_account"})",
       QStringLiteral("Server download stopped: file limit or account changed. Check Cloud Doda / Server.")},
      {R"({"type":"server_download","status":"failed","name":"a.pdf","folder":"Server","reason":"upload_failed"})",
       QStringLiteral("Server download failed for a.pdf. Check Cloud Doda / Server and retry.")},
      {R"({"type":"server_download","status":"failed","name":"a.pdf","folder":"Server"})",
       QStringLiteral("Server download failed for a.pdf. Check Cloud Doda / Server and retry.")},
      // A reason does not change a status of its own.
      {R"({"type":"server_download","status":"saved","name":"a.pdf","folder":"Server","reason":"allowance"})",
       QStringLiteral("Saved a.pdf to Cloud Doda / Server.")},
      {R"({"type":"server_download","status":"saved","name":"a.pdf","folder":"Server","size":1})", {}},
      {R"({"type":"server_download","status":"saved","name":"a.pdf","folder":"Doda"})", {}},
      {R"({"type":"server_download","status":"saved","name":"a.pdf"})", {}},
      {R"({"type":"server_download","status":"done","name":"a.pdf","folder":"Server"})", {}},
      {R"({"type":"server_download","status":"failed","name":"a.pdf","folder":"Server","reason":"quota"})", {}},
      {R"({"type":"server_download","status":"saved","name":"","folder":"Server"})", {}},
      {R"({"type":"server_download","status":"saved","name":"a\u0007.pdf","folder":"Server"})", {}},
      {R"({"type":"server_download","status":"saved","name":"a\u007f.pdf","folder":"Server"})", {}},
      {R"({"type":"server_download","status":"saved","name":7,"folder":"Server"})", {}},
  };
  for (const Row& row : rows) {
    QString notice;
    // The notice is assigned inside the lambda, so it stays empty if parse throws. An accepted row
    // that is wrongly refused therefore fails on the comparison of notices.
    const QString outcome = outcomeOf([&] { notice = TrinityServerDownload::parse(Json::parse(row.message)).notice(); });
    if (row.notice.isEmpty()) {
      EXPECT_EQ(outcome, QStringLiteral("format: Invalid server download status")) << row.message;
    } else {
      EXPECT_EQ(notice, row.notice) << row.message;
    }
  }
  // Builds an otherwise valid message around a name of the given length, to test the limit of 180
  // characters from both sides.
  const auto named = [](qsizetype length) {
    Json message = Json::parse(R"({"type":"server_download","status":"saved","folder":"Server"})");
    message["name"] = std::string(length, 'n');
    return message;
  };
  EXPECT_EQ(TrinityServerDownload::parse(named(180)).name.size(), 180);
  EXPECT_THROW(TrinityServerDownload::parse(named(181)), OrvoFormatError);
}

TEST(BrowserProtocol, ControlMessagesCarryTheInputThenSeqThenType) {
  // The input's members come first in their own order, then the two that the builder adds. The
  // scroll message keeps dy before dx because its input has them that way.
  EXPECT_EQ(orvoJsonEncode(trinityBrowserControlMessage(Json::parse(R"({"x":10,"y":20})"), 3, QStringLiteral("tap"))),
            R"({"x":10,"y":20,"seq":3,"type":"tap"})");
  EXPECT_EQ(orvoJsonEncode(trinityBrowserControlMessage(Json::parse(R"({"dy":-200,"dx":0})"), 4, QStringLiteral("scroll"))),
            R"({"dy":-200,"dx":0,"seq":4,"type":"scroll"})");
  // A null input stands for a control without data, such as "back", and leaves just the two added
  // members.
  EXPECT_EQ(orvoJsonEncode(trinityBrowserControlMessage(Json(), 5, QStringLiteral("back"))), R"({"seq":5,"type":"back"})");
  // The message's own numbering wins over anything the input holds.
  EXPECT_EQ(orvoJsonEncode(trinityBrowserControlMessage(Json::parse(R"({"type":"navigate","seq":99,"text":"a"})"), 6,
                                                        QStringLiteral("text"))),
            R"({"text":"a","seq":6,"type":"text"})");

  // The sizes are fixed here, so a key added to either set also needs a new count.
  EXPECT_EQ(trinityBrowserBasicKeys().size(), 11);
  EXPECT_EQ(trinityBrowserExtendedKeys().size(), 23);
  EXPECT_TRUE(trinityBrowserKeyAllowed(QStringLiteral("Backspace"), false));
  // The flag chooses the set: false allows the basic keys and true the extended ones. Names are
  // compared exactly, so "enter" is refused even in the larger set, and so is a combination that
  // is not listed.
  EXPECT_FALSE(trinityBrowserKeyAllowed(QStringLiteral("Space"), false));
  EXPECT_FALSE(trinityBrowserKeyAllowed(QStringLiteral("Shift+Tab"), false));
  EXPECT_TRUE(trinityBrowserKeyAllowed(QStringLiteral("Shift+Tab"), true));
  EXPECT_TRUE(trinityBrowserKeyAllowed(QStringLiteral("End"), true));
  EXPECT_FALSE(trinityBrowserKeyAllowed(QStringLiteral("enter"), true));
  EXPECT_FALSE(trinityBrowserKeyAllowed(QStringLiteral("Control+C"), true));

  // The general browser has four control types more than the shop's eight. Page navigation and
  // resizing are kept out of the shop mode.
  EXPECT_EQ(trinityBrowserControlTypes(false).size(), 8);
  EXPECT_FALSE(trinityBrowserControlTypes(false).contains(QStringLiteral("navigate")));
  EXPECT_FALSE(trinityBrowserControlTypes(false).contains(QStringLiteral("resize")));
  EXPECT_EQ(trinityBrowserControlTypes(true).size(), 12);
  EXPECT_TRUE(trinityBrowserControlTypes(true).contains(QStringLiteral("stop")));
}

TEST(BrowserProtocol, ControlLimitsHoldAtTheirEdges) {
  // Width runs from 240 to 1280 and height goes up to 1600, with the edges allowed.
  EXPECT_TRUE(trinityBrowserViewportOk(240, 240));
  EXPECT_TRUE(trinityBrowserViewportOk(1280, 1600));
  EXPECT_FALSE(trinityBrowserViewportOk(239, 700));
  EXPECT_FALSE(trinityBrowserViewportOk(1281, 700));
  EXPECT_FALSE(trinityBrowserViewportOk(400, 1601));
  // Each axis is judged by itself, up to 1600 in either direction, so one axis too far is enough
  // to refuse the scroll.
  EXPECT_TRUE(trinityBrowserScrollDeltaOk(-1600, 1600));
  EXPECT_FALSE(trinityBrowserScrollDeltaOk(1601, 0));
  EXPECT_FALSE(trinityBrowserScrollDeltaOk(0, -1601));
  // Points count from zero, so in a frame of 400 by 700 the last one is 399, 699. A point equal to
  // the width or the height lies outside.
  EXPECT_TRUE(trinityBrowserPointInFrame(0, 0, 400, 700));
  EXPECT_TRUE(trinityBrowserPointInFrame(399, 699, 400, 700));
  EXPECT_FALSE(trinityBrowserPointInFrame(400, 0, 400, 700));
  EXPECT_FALSE(trinityBrowserPointInFrame(0, 700, 400, 700));
  EXPECT_FALSE(trinityBrowserPointInFrame(-1, 0, 400, 700));
  // Text has 1 to 4096 UTF-16 units. Empty text is refused, so an input with nothing to type is
  // not a valid control.
  EXPECT_TRUE(trinityBrowserControlTextOk(QString(4096, QLatin1Char('a'))));
  EXPECT_FALSE(trinityBrowserControlTextOk(QString(4097, QLatin1Char('a'))));
  EXPECT_FALSE(trinityBrowserControlTextOk(QString()));
  // A JSON integer is nlohmann's integer type only.
  EXPECT_EQ(trinityJsonInteger(Json::parse("12")), std::optional<qint64>(12));
  EXPECT_EQ(trinityJsonInteger(Json::parse("-3")), std::optional<qint64>(-3));
  // The last number is the largest unsigned 64-bit value. nlohmann parses it as an integer, but it
  // does not fit qint64, where a plain conversion would turn it into -1.
  for (const char* value : {"1.0", "1e0", "\"1\"", "true", "null", "18446744073709551615"}) {
    EXPECT_FALSE(trinityJsonInteger(Json::parse(value))) << value;
  }
}

TEST(BrowserProtocol, ShopAndApplicationRepliesMustAnswerTheRequestSent) {
  const Json body = trinityWalmartActionBody(QStringLiteral("a-1"), QStringLiteral("search"), Json::parse(R"({"q":"tea"})"));
  EXPECT_EQ(orvoJsonEncode(body), R"({"protocol":"walmart.workflow.v1","actionId":"a-1","kind":"search","payload":{"q":"tea"}})");
  // Extra members such as "stage" are allowed; the protocol and the action id must match what was
  // sent.
  EXPECT_NO_THROW(trinityCheckWalmartActionReply(Json::parse(R"({"protocol":"walmart.workflow.v1","actionId":"a-1","stage":"x"})"),
                                                 QStringLiteral("a-1")));
  // The array shows that a reply which is no object must end in the same format error, not in an
  // exception from the JSON library.
  for (const char* reply : {R"({"protocol":"walmart.workflow.v1","actionId":"a-2"})", R"({"protocol":"walmart.workflow.v2","actionId":"a-1"})",
                            R"({"actionId":"a-1"})", "[]"}) {
    EXPECT_EQ(outcomeOf([&] { trinityCheckWalmartActionReply(Json::parse(reply), QStringLiteral("a-1")); }),
              QStringLiteral("format: Walmart action changed."))
        << reply;
  }
  EXPECT_NO_THROW(trinityCheckApplicationReply(Json::parse(R"({"protocol":"orvo.application.v1","fields":[]})")));
  EXPECT_EQ(outcomeOf([] { trinityCheckApplicationReply(Json::parse(R"({"protocol":"orvo.application.v2"})")); }),
            QStringLiteral("format: Application session changed."));

  // Forgetting is confirmed only by this exact object: a second key or a text in place of the bool
  // does not count.
  EXPECT_TRUE(trinityForgetReplyOk(Json::parse(R"({"forgotten":true})")));
  EXPECT_FALSE(trinityForgetReplyOk(Json::parse(R"({"forgotten":true,"at":1})")));
  EXPECT_FALSE(trinityForgetReplyOk(Json::parse(R"({"forgotten":"true"})")));
  // This reply is read more loosely than the one above, as further keys are allowed. The value
  // must still be a bool, so 1 reads as false.
  EXPECT_TRUE(trinityRememberedReply(Json::parse(R"({"remembered":true,"since":1})")));
  EXPECT_FALSE(trinityRememberedReply(Json::parse(R"({"remembered":1})")));
  EXPECT_EQ(orvoJsonEncode(trinityCartReconcileBody(QStringLiteral("op_0123456789abcdef"))),
            R"({"operationId":"op_0123456789abcdef"})");
}

TEST(BrowserProtocol, TheSetQuantityBodySendsTheOfferInItsWireOrder) {
  // This test does not use the FrameHeaders fixture, so it sets the retailer itself, before the
  // snapshot with that retailer's address is parsed.
  orvo::test::useTestRetailer();
  // The snapshot lists the seller first on purpose of the check: in the body it comes after the
  // currency, so the order is set by the builder and not copied from the input.
  const TrinityProductSnapshot offer = TrinityProductSnapshot::parse(Json::parse(R"({"protocol":"trinity.product.v1","snapshot":{
    "seller":"Retailer.test","merchant":"walmart","productId":"42","productUrl":"https://www.retailer.test/ip/42","name":"Tea",
    "pack":"Single","unitsPerPack":1,"purchaseType":"one_time","unitPriceMinor":250,"currency":"USD","fulfillmentMethod":"pickup"}})"));
  // The price stays at 250 minor units for one item and is not multiplied by the quantity of 3,
  // which is sent as a member of its own after the offer.
  EXPECT_EQ(orvoJsonEncode(trinityCartSetQuantityBody(QStringLiteral("op_0123456789abcdef"), offer, 3)),
            R"({"operationId":"op_0123456789abcdef","offer":{"merchant":"walmart","productId":"42","productUrl":"https://www.retailer.test/ip/42","name":"Tea","pack":"Single","unitsPerPack":1,"purchaseType":"one_time","unitPriceMinor":250,"currency":"USD","seller":"Retailer.test","fulfillmentMethod":"pickup"},"quantity":3})");
}

}  // namespace
