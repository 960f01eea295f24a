/*
 * Drives a browser controller through a transport to a local host object and checks both ends:
 * what the host received and what the controller shows. Input goes from control() over the
 * session's stream to the host's list of control messages; pictures and status messages come back
 * over the same stream and change the controller's state. Most tests open a session first and show
 * one 400x700 frame, since pointer input is checked against the shown frame. Waits poll for a
 * condition while events run, and the deadline test moves a fake clock by hand. The last two tests
 * need no session: they check point mapping and the address policy directly.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <nlohmann/json.hpp>

#include "app/trinity/trinity_browser_controller.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/trinity/browser_test_kit.h"
#include "tests/trinity/trinity_test_retailer.h"

using namespace orvo::test;

namespace {

// Finishes without suspending, so the token is ready as soon as it is asked for. The same constant
// is later compared with the authentication header of the create request.
QCoro::Task<QString> fixedToken() { co_return kTestIdToken; }

// A controller on the LAN transport to a loopback host, on a clock the test moves.
struct Session {
  // prepare changes the host before the transport and controller exist, so altered capabilities,
  // session ids or reply fields are in place before the first request. With generic false, frames
  // carry the test retailer's origin in place of the host's default one.
  explicit Session(bool generic = true, std::function<void(BrowserHostServer&)> prepare = {}) {
    useTestRetailer();
    if (!generic) host.frameOrigin = QStringLiteral("https://") + kTestRetailerHost;
    if (prepare) prepare(host);
    transport = std::make_shared<OrvoMacBrowserTransport>(host.origin(), host.clientSslConfiguration(), clock);
    TrinityBrowserController::Options options;
    options.transport = transport;
    // This lambda and the sign-in callback below hold this, so a Session has to stay at the
    // address where it was built; moving one would leave both pointing at the old object.
    options.accountTransportFactory = [this]() {
      return std::make_shared<OrvoMacBrowserTransport>(host.origin(), host.clientSslConfiguration(), clock);
    };
    options.genericBrowser = generic;
    options.clock = &clock;
    // The sign-in callback reads signedIn at each call, while uid-1 is handed over once as the
    // account the controller belongs to. A test changes accounts by assigning signedIn alone,
    // which makes the two differ.
    controller = std::make_unique<TrinityBrowserController>(
        host.origin(), [this]() { return signedIn; }, QStringLiteral("uid-1"), fixedToken, std::move(options));
  }

  // Waits for the open call and then for the host's stream, because tests use host.stream() right
  // afterwards. A failed ASSERT here leaves this helper but not the test that called it; the same
  // holds for frame().
  void open() {
    orvo::test::waitFor(controller->open(QStringLiteral("open"), false, QStringLiteral("https://shop.example.com/")));
    ASSERT_TRUE(waitUntil([this] { return host.stream() != nullptr; }));
  }
  // Sends a frame and waits until the controller shows it.
  void frame(QSize size = QSize(400, 700), OrvoJson extras = OrvoJson::object(), quint32 rgb = 0xff3366cc) {
    // The host's sequence number tells this frame apart from earlier ones even when the pictures
    // are equal. Closing also ends the wait, so a frame that ends the session does not run into
    // the timeout, and returning from here does not prove that the frame was shown. Two calls with
    // the same size and default colour send the same picture.
    const qint64 seq = host.sendImageFrame(size, std::move(extras), rgb);
    ASSERT_TRUE(waitUntil([this, seq] { return controller->frameSeq() == seq || controller->isClosed(); }));
  }
  // Control messages the host received, waiting for `count` of them.
  QStringList controls(int count) {
    // The result of the wait is ignored on purpose of comparison: on a timeout the caller's check
    // fails and prints the types that did arrive. The whole list is returned, not the first count
    // entries, so an extra message that has already arrived fails the check too.
    waitUntil([this, count] { return host.controls().size() >= count; });
    return host.controlTypes();
  }

  // Members are destroyed in reverse order, so the controller goes first and the clock last. The
  // controller holds a pointer to the clock and callbacks that read host and signedIn, so these
  // must be declared before it.
  OrvoFakeClock clock;
  BrowserHostServer host;
  QString signedIn = QStringLiteral("uid-1");
  std::shared_ptr<OrvoMacBrowserTransport> transport;
  std::unique_ptr<TrinityBrowserController> controller;
};

TEST(BrowserController, OpensASessionShowsFramesAndEndsWithinTheDeadline) {
  Session session;
  QSignalSpy frames(session.controller.get(), &TrinityBrowserController::frameChanged);
  session.open();
  EXPECT_EQ(session.controller->sessionId(), std::optional<QString>(QStringLiteral("session-1")));
  const RecordedRequest created = session.host.http().requests().at(0);
  EXPECT_EQ(created.path, QStringLiteral("/api/v1/trinity/browser/sessions"));
  // Compared as text, so the order of the keys counts as well as their values. The address given
  // to open() travels as the query, and the viewport of 400 by 700 is the size the test frames
  // use.
  EXPECT_EQ(created.body,
            R"({"merchant":"browser","action":"open","query":"https://shop.example.com/","viewport":{"width":400,"height":700},"remember":false})");
  EXPECT_EQ(created.header("X-Firebase-Auth"), kTestIdToken.toLatin1());

  session.host.sendImageFrame(QSize(400, 700), {{"title", "Shop"}, {"url", "https://shop.example.com/a"}});
  ASSERT_TRUE(waitUntil([&] { return session.controller->frame().has_value(); }));
  EXPECT_EQ(session.controller->frame()->bytes(), BrowserHostServer::jpeg(QSize(400, 700)));
  EXPECT_EQ(session.controller->urlOrigin(), QStringLiteral("https://shop.example.com"));
  EXPECT_EQ(session.controller->title(), std::optional<QString>(QStringLiteral("Shop")));
  EXPECT_EQ(session.controller->url(), std::optional<QUrl>(QUrl(QStringLiteral("https://shop.example.com/a"))));
  EXPECT_TRUE(session.controller->canInteractWithFrame(session.controller->shownFrameIdentity()));

  session.controller->control(QStringLiteral("tap"), {{"x", 10}, {"y", 20}});
  ASSERT_EQ(session.controls(1), QStringList{"tap"});
  // The controller adds seq and type after the caller's own arguments, and numbering starts at 1
  // for the first control message. Other tests rely on these numbers when they acknowledge input
  // or send a frame with a controlSeq.
  EXPECT_EQ(orvoJsonEncode(session.host.controls().at(0)), R"({"x":10,"y":20,"seq":1,"type":"tap"})");

  orvo::test::waitFor(session.controller->close());
  EXPECT_TRUE(session.controller->isClosed());
  EXPECT_FALSE(session.controller->frame().has_value());
  EXPECT_EQ(session.controller->failure(), nullptr);
  // close() also has to end the session on the host: the DELETE is the last of three requests, and
  // the stream then closes with 1000, the WebSocket code for a normal closure. The closed state is
  // checked apart from the failure, which stays null after an orderly end.
  ASSERT_TRUE(waitUntil([&] { return session.host.http().requestCount() == 3; }));
  EXPECT_EQ(session.host.http().requests().last().method, "DELETE");
  EXPECT_EQ(session.host.http().requests().last().path, QStringLiteral("/api/v1/trinity/browser/sessions/session-1"));
  ASSERT_TRUE(waitUntil([&] { return !session.host.stream()->isConnected(); }));
  EXPECT_EQ(session.host.stream()->closeCode(), std::optional<quint16>(1000));
}

// Navigation takes seq 1 and shuts the gate for pointer input, since a tap aimed at the old page
// could hit something else on the new one. Text does not depend on a position and goes out as seq
// 2. The taps at 1,1 are dropped rather than queued and use up no number, so the tap at 2,2 is seq
// 3.
TEST(BrowserController, ATapAfterNavigateWaitsForItsFrameButTextGoesOut) {
  Session session;
  session.open();
  session.frame();
  session.controller->control(QStringLiteral("navigate"), {{"url", "https://news.example.org/"}});
  EXPECT_TRUE(session.controller->loading());
  session.controller->control(QStringLiteral("tap"), {{"x", 1}, {"y", 1}});
  session.controller->control(QStringLiteral("text"), {{"text", "hello"}});
  EXPECT_EQ(session.controls(2), (QStringList{"navigate", "text"}));
  EXPECT_FALSE(session.controller->canInteractWithFrame(session.controller->shownFrameIdentity()));
  // A frame answering an older input does not open the gate; one answering the navigation does.
  session.frame(QSize(400, 700), {{"controlSeq", 0}, {"url", "https://news.example.org/"}}, 0xff112233);
  session.controller->control(QStringLiteral("tap"), {{"x", 1}, {"y", 1}});
  session.frame(QSize(400, 700), {{"controlSeq", 1}, {"url", "https://news.example.org/"}}, 0xff445566);
  EXPECT_TRUE(session.controller->navigationFrameReady());
  EXPECT_TRUE(session.controller->canInteractWithFrame(session.controller->shownFrameIdentity()));
  session.controller->control(QStringLiteral("tap"), {{"x", 2}, {"y", 2}});
  EXPECT_EQ(session.controls(3), (QStringList{"navigate", "text", "tap"}));
  EXPECT_EQ(session.host.controls().at(2)["seq"], 3);
}

// A resize is complete when two things have happened: the host acknowledged it, and a frame of the
// new size arrived. Automatic acknowledgement is off so the test can separate the two. Until then
// neither another resize nor a tap goes out, because the shown frame's coordinates belong to the
// old size.
TEST(BrowserController, ASecondResizeWaitsForTheFirstAndANewerFrameOfItsSize) {
  Session session;
  session.host.autoAck = false;
  session.open();
  session.frame();
  session.controller->control(QStringLiteral("resize"), {{"width", 500}, {"height", 800}});
  EXPECT_TRUE(session.controller->resizePending());
  session.controller->control(QStringLiteral("resize"), {{"width", 600}, {"height", 900}});
  session.controller->control(QStringLiteral("tap"), {{"x", 1}, {"y", 1}});
  ASSERT_EQ(session.controls(1), QStringList{"resize"});
  session.host.ack(1);
  // Acknowledged, but no frame of the new size yet.
  session.frame(QSize(400, 700), OrvoJson::object(), 0xff000001);
  EXPECT_TRUE(session.controller->resizePending());
  // Both the size 500 by 800 and controlSeq 1 match the pending resize, which ends it. The
  // previous frame came after the acknowledgement but still measured 400 by 700, so it left the
  // resize pending.
  session.frame(QSize(500, 800), {{"controlSeq", 1}}, 0xff000002);
  EXPECT_FALSE(session.controller->resizePending());
  EXPECT_TRUE(session.controller->canInteractWithFrame(session.controller->shownFrameIdentity()));
  session.controller->control(QStringLiteral("resize"), {{"width", 600}, {"height", 900}});
  EXPECT_EQ(session.controls(2), (QStringList{"resize", "resize"}));
  EXPECT_EQ(session.host.controls().at(1)["width"], 600);
  // Out of range, and the current size again.
  EXPECT_THROW(session.controller->control(QStringLiteral("resize"), {{"width", 239}, {"height", 900}}), OrvoFormatError);
}

TEST(BrowserController, OneScrollInFlightTheRestJoinsATailSentOnApplied) {
  Session session;
  session.host.autoAck = false;
  session.open();
  session.frame();
  // The first 300 goes out at once and the other two wait behind it. The waiting 300 and the -200
  // do not sum to 100: a scroll in the opposite direction replaces the tail, so the second message
  // carries -200.
  for (const int dy : {300, 300, -200}) session.controller->control(QStringLiteral("scroll"), {{"dx", 0}, {"dy", dy}});
  ASSERT_EQ(session.controls(1), QStringList{"scroll"});
  EXPECT_EQ(session.host.controls().at(0)["dy"], 300);
  session.host.ack(1, QStringLiteral("received"));
  session.host.ack(1);
  ASSERT_EQ(session.controls(2), (QStringList{"scroll", "scroll"}));
  EXPECT_EQ(orvoJsonEncode(session.host.controls().at(1)), R"({"dx":0,"dy":-200,"seq":2,"type":"scroll"})");

  // Tails add up to the limit; another input drops the tail.
  for (const int dy : {1000, 1000}) session.controller->control(QStringLiteral("scroll"), {{"dx", 0}, {"dy", dy}});
  session.host.ack(2);
  ASSERT_EQ(session.controls(3).size(), 3);
  EXPECT_EQ(session.host.controls().at(2)["dy"], 1600);
  // The 5 waits behind message 3 until the key press discards it. If it had survived,
  // acknowledging 3 would release a fifth message or put a scroll in the key's place. A single
  // scroll of 1601 is refused with an error, unlike a tail, which is cut to the limit.
  session.controller->control(QStringLiteral("scroll"), {{"dx", 5}, {"dy", 0}});
  session.controller->control(QStringLiteral("key"), {{"key", "Enter"}});
  session.host.ack(3);
  ASSERT_EQ(session.controls(4), (QStringList{"scroll", "scroll", "scroll", "key"}));
  EXPECT_THROW(session.controller->control(QStringLiteral("scroll"), {{"dx", 1601}, {"dy", 0}}), OrvoFormatError);
}

// The anchor is the point x, y under which the page scrolls. Without the host's offer in the
// session reply the two fields are left out and the scroll still goes. They are checked in both
// cases: 699 is the last row of a 700 high frame, and 700 throws even where the anchor would not
// be sent.
TEST(BrowserController, AnAnchorGoesOnlyToAHostThatOffersIt) {
  for (const bool offered : {false, true}) {
    Session session(true, [offered](BrowserHostServer& host) {
      if (offered) host.sessionExtras["scroll"] = "radevu.scroll.anchor.v1";
    });
    session.open();
    session.frame();
    EXPECT_EQ(session.controller->supportsScrollAnchor(), offered);
    session.controller->control(QStringLiteral("scroll"), {{"dx", 0}, {"dy", 40}, {"x", 10}, {"y", 699}});
    ASSERT_EQ(session.controls(1).size(), 1);
    EXPECT_EQ(orvoJsonEncode(session.host.controls().at(0)),
              offered ? R"({"dx":0,"dy":40,"x":10,"y":699,"seq":1,"type":"scroll"})" : R"({"dx":0,"dy":40,"seq":1,"type":"scroll"})");
    EXPECT_THROW(session.controller->control(QStringLiteral("scroll"), {{"dx", 0}, {"dy", 40}, {"x", 10}, {"y", 700}}),
                 OrvoFormatError);
  }
}

TEST(BrowserController, InputIsCheckedBeforeAnythingIsSent) {
  Session session;
  // Input before open() is an error of state, a different type from the format errors that bad
  // arguments raise once the session runs.
  EXPECT_THROW(session.controller->control(QStringLiteral("tap"), {{"x", 1}, {"y", 1}}), OrvoStateError);
  session.open();
  session.frame();
  struct Row {
    const char* type;
    OrvoJson arguments;
    QString sentence;
  };
  // Each row must throw from control() itself, with the exact sentence. The scroll row shows that
  // 1.0 is refused although its value is whole, since the number has to be stored as an integer.
  // The hold row shows that x runs from 0 to 399 on a frame 400 wide.
  const Row rows[] = {
      {"hover", OrvoJson::object(), QStringLiteral("Unsupported browser input")},
      {"navigate", {{"url", "http://news.example.org/"}}, QStringLiteral("Public HTTPS address required.")},
      {"navigate", {{"url", "https://router.local/"}}, QStringLiteral("Public HTTPS address required.")},
      {"text", {{"text", std::string(4097, 'a')}}, QStringLiteral("Browser text too long")},
      {"text", {{"text", 5}}, QStringLiteral("Browser text too long")},
      {"key", {{"key", "F13"}}, QStringLiteral("Unsupported key")},
      {"scroll", {{"dx", 1.0}, {"dy", 0}}, QStringLiteral("Invalid scroll")},
      {"press_start", {{"x", 400}, {"y", 0}}, QStringLiteral("Invalid hold coordinates")},
  };
  for (const Row& row : rows) {
    try {
      session.controller->control(QString::fromLatin1(row.type), row.arguments);
      ADD_FAILURE() << row.type;
    } catch (const OrvoError& error) {
      EXPECT_EQ(error.message(), row.sentence) << row.type;
    }
  }
  // Empty text, an end without a start and a second start while one press is held send nothing and
  // raise no error. The stream keeps its order, so anything sent by these calls or by the refused
  // rows would stand ahead of or between press_start and press_end.
  session.controller->control(QStringLiteral("text"), {{"text", ""}});
  session.controller->endPress();
  session.controller->startPress(5, 5);
  session.controller->startPress(6, 6);
  session.controller->endPress();
  EXPECT_EQ(session.controls(2), (QStringList{"press_start", "press_end"}));
}

TEST(BrowserController, IdenticalPicturesKeepTheShownImageButUpdateTheCounters) {
  Session session;
  session.open();
  QSignalSpy frames(session.controller.get(), &TrinityBrowserController::frameChanged);
  session.frame(QSize(400, 700), {{"title", "First"}});
  // Keeps the address of the picture data, not its contents: equal bytes alone could not tell a
  // kept image from a newly stored equal one.
  const char* shown = session.controller->frame()->bytes().constData();
  const qsizetype changesBefore = frames.size();
  session.controller->control(QStringLiteral("reload"));
  // The picture is the same, so no change is signalled and the old buffer stays, yet the frame
  // still counts: its controlSeq of 1 answers the reload and makes navigation ready. The title of
  // 513 characters is over the limit and is ignored, which leaves the earlier title in place and
  // the session open.
  session.frame(QSize(400, 700), {{"controlSeq", 1}, {"title", std::string(513, 't')}});
  EXPECT_EQ(frames.size(), changesBefore);
  EXPECT_EQ(session.controller->frame()->bytes().constData(), shown);
  EXPECT_TRUE(session.controller->navigationFrameReady());
  EXPECT_EQ(session.controller->title(), std::optional<QString>(QStringLiteral("First")));
}

TEST(BrowserController, TheRetailerModeReplacesEveryImageAndKeepsItsOwnWording) {
  Session session(false);
  orvo::test::waitFor(session.controller->open(QStringLiteral("search"), false));
  ASSERT_TRUE(waitUntil([&] { return session.host.stream() != nullptr; }));
  QSignalSpy frames(session.controller.get(), &TrinityBrowserController::frameChanged);
  // Both frames hold the same picture, yet the signal fires twice. The general browser skips the
  // second one, so the two modes differ here.
  session.frame();
  session.frame();
  EXPECT_EQ(frames.size(), 2);
  session.host.sendError(QStringLiteral("capacity_reached"));
  ASSERT_TRUE(waitUntil([&] { return session.controller->failure() != nullptr; }));
  EXPECT_EQ(session.controller->failure()->code(), QStringLiteral("capacity_reached"));
  EXPECT_EQ(session.controller->failureMessage(),
            std::optional<QString>(QStringLiteral("Walmart browser is busy. Close this browser and try opening it later.")));

  // The same error code in general mode gives a sentence without the retailer's name, so the
  // wording depends on the mode and not on what the host sent.
  Session general;
  general.open();
  general.host.sendError(QStringLiteral("capacity_reached"));
  ASSERT_TRUE(waitUntil([&] { return general.controller->failure() != nullptr; }));
  EXPECT_EQ(general.controller->failureMessage(),
            std::optional<QString>(QStringLiteral("Browser is busy. Close this browser and try opening it later.")));
  EXPECT_TRUE(general.controller->isClosed());
}

TEST(BrowserController, AnAccountChangeMidStreamEndsTheSession) {
  Session session;
  session.open();
  session.frame();
  // Nothing tells the controller about the change. Interaction is refused at once because that
  // check asks for the current account, and the session ends when the next frame arrives. Later
  // input then throws the stored failure.
  session.signedIn = QStringLiteral("uid-2");
  EXPECT_FALSE(session.controller->canInteractWithFrame(session.controller->shownFrameIdentity()));
  session.host.sendImageFrame(QSize(400, 700));
  ASSERT_TRUE(waitUntil([&] { return session.controller->isClosed(); }));
  ASSERT_NE(session.controller->failure(), nullptr);
  EXPECT_EQ(session.controller->failure()->code(), QStringLiteral("identity_changed"));
  try {
    session.controller->control(QStringLiteral("tap"), {{"x", 1}, {"y", 1}});
    ADD_FAILURE() << "input went out after the account changed";
  } catch (const TrinityBrowserFailure& failure) {
    EXPECT_EQ(failure.code(), QStringLiteral("identity_changed"));
  }
  // The session is not deleted with the new account's token.
  ASSERT_TRUE(waitUntil([&] { return !session.host.stream()->isConnected(); }));
  for (const RecordedRequest& request : session.host.http().requests()) EXPECT_NE(request.method, "DELETE");
}

TEST(BrowserController, BadStreamMessagesEndTheSessionAsUnknown) {
  struct Row {
    const char* name;
    std::function<void(BrowserHostServer&)> send;
    QString code;
  };
  // Each row runs in a new session, because one bad message ends it. The oversized picture has
  // 524289 bytes, one more than 512 KiB. A close by the host gives disconnected even with the
  // normal code 1000, while content the controller cannot accept gives unknown.
  const Row rows[] = {
      {"a picture without a header", [](BrowserHostServer& h) { h.stream()->sendBinary("abc"); }, QStringLiteral("unknown")},
      {"a text that is not JSON", [](BrowserHostServer& h) { h.stream()->sendText("nope"); }, QStringLiteral("unknown")},
      {"a frame from a private host",
       [](BrowserHostServer& h) { h.sendFrame({{"width", 400}, {"height", 700}, {"urlOrigin", "https://printer.lan"}}, "x"); },
       QStringLiteral("unknown")},
      {"an oversized picture",
       [](BrowserHostServer& h) { h.sendFrame({{"width", 400}, {"height", 700}}, QByteArray(524289, 'x')); },
       QStringLiteral("unknown")},
      {"the host's close", [](BrowserHostServer& h) { h.stream()->sendClose(1000); }, QStringLiteral("disconnected")},
      {"a download this session never enabled",
       [](BrowserHostServer& h) {
         h.stream()->sendText(R"({"type":"server_download","status":"saved","name":"a.pdf","folder":"Server"})");
       },
       QStringLiteral("unknown")},
  };
  for (const Row& row : rows) {
    Session session;
    session.open();
    row.send(session.host);
    ASSERT_TRUE(waitUntil([&] { return session.controller->failure() != nullptr; })) << row.name;
    EXPECT_EQ(session.controller->failure()->code(), row.code) << row.name;
    EXPECT_TRUE(session.controller->isClosed()) << row.name;
  }
}

// The download line of a session: what the reply enabled, each status message, and the end.
TEST(BrowserController, ServerDownloadStatusesAndNoticesFollowTheSession) {
  // Builds a prepare function that replaces all the extra fields of the session reply. Whether
  // downloads are on is decided by that reply, so it has to be set before the session opens.
  const auto downloads = [](OrvoJson extras) {
    return [extras](BrowserHostServer& h) { h.sessionExtras = extras; };
  };
  const QString off = QStringLiteral("Server downloads are unavailable on this browser service.");
  {
    Session session(true, downloads({{"serverDownloads", false}}));
    session.open();
    EXPECT_EQ(session.controller->serverDownloadStatus(), std::optional<QString>(QStringLiteral("unavailable")));
    EXPECT_EQ(session.controller->serverDownloadNotice(), std::optional<QString>(off));
    EXPECT_FALSE(session.controller->serverDownloadsAvailable());
  }
  {
    // A retailer session has no download line, whatever its reply says.
    Session session(false, downloads({{"serverDownloads", true}}));
    session.open();
    EXPECT_EQ(session.controller->serverDownloadStatus(), std::nullopt);
    EXPECT_FALSE(session.controller->serverDownloadsAvailable());
  }

  // The end of a session treats the states differently. Ready becomes unavailable; receiving and
  // uploading keep their status but get a notice that the download stopped; saved and failed are
  // final, so both status and notice stay as they were.
  const struct {
    const char* message;  // none: the session ends from "ready"
    const char* status;
    const char* notice;
    const char* afterClose;  // status, then notice, once the session ended
    const char* closedNotice;
  } rows[] = {
      {nullptr, "ready", "Downloads go to Cloud Doda / Server · up to 10 MiB per file.", "unavailable",
       "Server downloads are unavailable because this browser session ended."},
      {R"({"type":"server_download","status":"receiving","name":"a.pdf","folder":"Server"})", "receiving",
       "Server accepted a.pdf. Downloading…", "receiving",
       "Server download stopped when this browser session ended. Check Cloud Doda / Server."},
      {R"({"type":"server_download","status":"uploading","name":"a.pdf","folder":"Server"})", "uploading",
       "Uploading a.pdf to Cloud Doda / Server…", "uploading",
       "Server download stopped when this browser session ended. Check Cloud Doda / Server."},
      {R"({"type":"server_download","status":"saved","name":"a.pdf","folder":"Server"})", "saved",
       "Saved a.pdf to Cloud Doda / Server.", "saved", "Saved a.pdf to Cloud Doda / Server."},
      {R"({"type":"server_download","status":"failed","name":"a.pdf","folder":"Server","reason":"allowance"})",
       "failed", "Cloud Doda storage or credits refused a.pdf. Check your allowance and retry.", "failed",
       "Cloud Doda storage or credits refused a.pdf. Check your allowance and retry."},
  };
  for (const auto& row : rows) {
    const std::string name = row.message ? row.message : "ready";
    // The limit is 10485765 bytes, 5 more than 10 MiB, and the notice still says 10 MiB: the size
    // is shown in whole units, rounded down.
    Session session(true, downloads({{"serverDownloads", true}, {"serverDownloadMaxBytes", 10 * 1048576 + 5}}));
    session.open();
    EXPECT_TRUE(session.controller->serverDownloadsAvailable()) << name;
    if (row.message) {
      session.host.stream()->sendText(QByteArray(row.message));
      ASSERT_TRUE(waitUntil([&] { return session.controller->serverDownloadStatus() != QStringLiteral("ready"); })) << name;
    }
    EXPECT_EQ(session.controller->serverDownloadStatus(), std::optional<QString>(QString::fromUtf8(row.status))) << name;
    EXPECT_EQ(session.controller->serverDownloadNotice(), std::optional<QString>(QString::fromUtf8(row.notice))) << name;
    orvo::test::waitFor(session.controller->close());
    EXPECT_EQ(session.controller->failure(), nullptr) << name;
    EXPECT_FALSE(session.controller->serverDownloadsAvailable()) << name;
    EXPECT_EQ(session.controller->serverDownloadStatus(), std::optional<QString>(QString::fromUtf8(row.afterClose))) << name;
    EXPECT_EQ(session.controller->serverDownloadNotice(), std::optional<QString>(QString::fromUtf8(row.closedNotice)))
        << name;
  }
}

TEST(BrowserController, AHangingDeleteIsAbandonedAtTheDeadlineAndTheTransportStillCloses) {
  Session session;
  session.open();
  // The gate holds back the host's answer to the DELETE, so close() can finish through its
  // deadline alone.
  session.host.deleteGate = std::make_shared<TestGate>();
  bool closed = false;
  // The lambda is a temporary that is gone while its coroutine still waits, so it captures
  // nothing. The two pointers are parameters, which are copied into the coroutine's own frame;
  // captures would be left dangling. The variable closed has to outlive the coroutine.
  auto closing = [](TrinityBrowserController* controller, bool* done) -> QCoro::Task<void> {
    co_await controller->close();
    *done = true;
  }(session.controller.get(), &closed);
  // The clock moves after the DELETE has reached the host, so the deadline is tested against a
  // request that is really under way.
  ASSERT_TRUE(waitUntil([&] {
    const QList<RecordedRequest> requests = session.host.http().requests();
    return !requests.isEmpty() && requests.last().method == "DELETE";
  }));
  EXPECT_FALSE(closed);
  // Stops 1000 microseconds short of the deadline and runs pending events, which gives an early
  // timeout the chance to show. The next step of 1000 lands exactly on the deadline, and that is
  // enough to finish.
  session.clock.advance(TrinityBrowserController::kCleanupDeadlineMicros - 1000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(closed);
  session.clock.advance(1000);
  ASSERT_TRUE(waitUntil([&] { return closed; }));
  // The host sees the abandoned DELETE's connection go once the transport is closed.
  EXPECT_TRUE(waitUntil([&] { return session.host.http().abandoned() == 1; }));
  ASSERT_NE(session.controller->failure(), nullptr);
  EXPECT_EQ(session.controller->failure()->code(), QStringLiteral("unknown"));
  // A second close answers at once with the same outcome.
  orvo::test::waitFor(session.controller->close());
  // The test holds the same transport as the controller, so a request made directly on it shows
  // that it was closed even though the DELETE never got an answer.
  EXPECT_EQ(failureOf(session.transport->request("DELETE", hostAddress(session.host, QStringLiteral("sessions/session-1")),
                                                 kTestIdToken)),
            QStringLiteral("disconnected"));
}

TEST(BrowserController, OpenIsRefusedForAddressesAndHostsThatCannotServeIt) {
  Session session;
  // The request count of 0 proves that the address is checked before the host is contacted. In the
  // expected texts a format error appears with a prefix and its sentence, while a browser failure
  // appears as its bare code.
  EXPECT_EQ(failureOf(session.controller->open(QStringLiteral("open"), false, QStringLiteral("https://10.0.0.1/"))),
            QStringLiteral("format: Public HTTPS address required."));
  EXPECT_EQ(session.host.http().requestCount(), 0);

  Session retailer(false, [](BrowserHostServer& host) { host.capabilities["available"] = false; });
  EXPECT_EQ(failureOf(retailer.controller->open(QStringLiteral("search"), false)), QStringLiteral("browser_unavailable"));

  // The session id becomes part of later request paths, as in sessions/session-1. An id with a
  // slash would change the path, so the reply is refused.
  Session badReply(true, [](BrowserHostServer& host) { host.sessionId = QStringLiteral("a/b"); });
  EXPECT_EQ(failureOf(badReply.controller->open(QStringLiteral("open"), false, QStringLiteral("https://shop.example.com/"))),
            QStringLiteral("format: Invalid session"));

  try {
    // The constructor itself throws for plain http, and a loopback address is no exception.
    TrinityBrowserController insecure(QUrl(QStringLiteral("http://127.0.0.1:1")), [] { return QString(); }, QString(),
                                      fixedToken);
    ADD_FAILURE() << "an insecure service was taken";
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Secure browser service required"));
  }
}

TEST(BrowserController, ViewportTransformAndPointMapping) {
  // A 400 by 700 page in an 800 by 700 box is scaled by the smaller of 800/400 and 700/700, which
  // is 1, and centred: (800 - 400) / 2 leaves 200 on each side, so the page spans 200 to 600.
  const auto t = TrinityBrowserController::viewportTransform(400, 700, 800, 700);
  EXPECT_DOUBLE_EQ(t.scale, 1.0);
  EXPECT_DOUBLE_EQ(t.left, 200.0);
  EXPECT_DOUBLE_EQ(t.right, 600.0);
  EXPECT_EQ(TrinityBrowserController::mapPoint(400, 700, 400, 350, 800, 700), (std::array<int, 2>{200, 350}));
  // The right edge is outside: 600 maps to nothing, while 599.99 gives 399.99 and is cut down to
  // 399, the last column. On the left, 199.9 is refused rather than rounded to column 0. In the
  // half-size case the scale is 0.5, so 100 becomes 200.
  EXPECT_EQ(TrinityBrowserController::mapPoint(400, 700, 600, 350, 800, 700), std::nullopt);
  EXPECT_EQ(TrinityBrowserController::mapPoint(400, 700, 199.9, 350, 800, 700), std::nullopt);
  EXPECT_EQ(TrinityBrowserController::mapPoint(400, 700, 599.99, 699.99, 800, 700), (std::array<int, 2>{399, 699}));
  EXPECT_EQ(TrinityBrowserController::mapPoint(800, 1600, 100, 100, 400, 800), (std::array<int, 2>{200, 200}));
  // Sizes that are zero, not a number or infinite give a zero transform and no point, so callers
  // need no check of their own before mapping.
  for (const auto& [w, h, bw, bh] : std::vector<std::tuple<int, int, double, double>>{
           {0, 700, 800, 700}, {400, 700, 0, 700}, {400, 700, std::nan(""), 700}, {400, 700, 800, INFINITY}}) {
    EXPECT_TRUE(TrinityBrowserController::viewportTransform(w, h, bw, bh).isZero());
    EXPECT_EQ(TrinityBrowserController::mapPoint(w, h, 1, 1, bw, bh), std::nullopt);
  }
  EXPECT_EQ(TrinityBrowserController::mapPoint(400, 700, std::nan(""), 1, 800, 700), std::nullopt);
}

TEST(BrowserAddressPolicy, OnlyPublicHttpsWebsitesPass) {
  struct Row {
    const char* address;
    bool allowed;
  };
  // An explicit port 443 passes because it is the default for https. IP literals are refused even
  // when publicly routable, as are names of a single label, local suffixes, user names, a trailing
  // dot, underscores, and labels that begin or end with a hyphen.
  const Row rows[] = {
      {"https://shop.example.com/", true},
      {"https://shop.example.com:443/a", true},
      {"https://a-b.example.co.uk", true},
      {"http://shop.example.com/", false},
      {"https://shop.example.com:8443/", false},
      {"https://me@shop.example.com/", false},
      {"https://printer.local/", false},
      {"https://local/", false},
      {"https://box.home", false},
      {"https://site.test", false},
      {"https://localhost/", false},
      {"https://example/", false},
      {"https://192.168.1.1/", false},
      {"https://8.8.8.8/", false},
      {"https://[2001:db8::1]/", false},
      {"https://-bad.example.com/", false},
      {"https://bad-.example.com/", false},
      {"https://shop.example.com./", false},
      {"https://under_score.example.com/", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(allowsPublicBrowserUrl(QUrl(QString::fromLatin1(row.address))), row.allowed) << row.address;
  }
  EXPECT_FALSE(allowsPublicBrowserUrl(std::nullopt));
  // A DNS label may have at most 63 characters, so one of 64 is refused although the rest of the
  // address is in order.
  EXPECT_FALSE(allowsPublicBrowserUrl(QUrl(QStringLiteral("https://") + QString(64, QLatin1Char('a')) + ".com/")));

  // The two parsers fail differently: parseOrigin throws, while parseUrl returns nothing. An
  // origin must be bare, so even the port 443 that the policy above accepts is refused here, as
  // are a path, query or fragment. The long address has 25 + 4096 = 4121 characters and is dropped
  // for its length.
  OrvoBrowserUrlSyntaxCache cache;
  EXPECT_EQ(cache.parseOrigin(QStringLiteral("https://shop.example.com")).host(), QStringLiteral("shop.example.com"));
  for (const char* origin : {"https://shop.example.com:443", "https://shop.example.com/a", "https://shop.example.com?q",
                             "https://printer.lan", "https://shop.example.com#f"}) {
    EXPECT_THROW(cache.parseOrigin(QString::fromLatin1(origin)), OrvoFormatError) << origin;
  }
  EXPECT_EQ(cache.parseUrl(QStringLiteral("https://shop.example.com/a?b")),
            std::optional<QUrl>(QUrl(QStringLiteral("https://shop.example.com/a?b"))));
  EXPECT_EQ(cache.parseUrl(QStringLiteral("https://shop.example.com/") + QString(4096, QLatin1Char('a'))), std::nullopt);
  EXPECT_EQ(cache.parseUrl(QStringLiteral("http://shop.example.com/")), std::nullopt);
}

}  // namespace
