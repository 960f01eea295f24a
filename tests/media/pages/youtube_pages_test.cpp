/*
 * Covers the YouTube player page, its interrupt call, the search page and the screen that lists
 * the native apps. The player talks to a fake surface over a method channel: commands are logged
 * at the host end, and states such as "playing" travel back to the page. The search page calls a
 * function whose replies each test delivers by hand, so the test picks their order and outcome.
 * The channel's messenger, the active player page and the lifecycle are reached through static
 * calls and outlast a single test, which is why the fixtures and tests put them back.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <nlohmann/json.hpp>

#include "app/common/orvo_completion.h"
#include "app/media/orvo_youtube_player_channel.h"
#include "app/media/pages/orvo_native_apps_screen.h"
#include "app/media/pages/orvo_native_media_player_screen.h"
#include "app/media/pages/orvo_youtube_player_screen.h"
#include "app/media/pages/orvo_youtube_screen.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::engine::BinaryMessenger;
using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;
using orvo::engine::MethodCall;
using orvo::engine::MethodChannel;
using orvo::engine::MethodResult;
using orvo::test::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

const OrvoYoutubeVideo kVideo{QStringLiteral("dQw4w9WgXcQ"), QStringLiteral("Amazing Grace"), QStringLiteral("Choir")};

// A native player surface on "orvo/youtube_player": it records every call and answers success,
// a platform error, or not at all (no handler installed).
class FakeYoutubeSurface {
 public:
  enum class Answer { success, platformError };
  // The channel uses this messenger from here on, but until install() nobody answers at the host
  // end. That gap is how tests play a device without a native player.
  FakeYoutubeSurface() { OrvoYoutubePlayerChannel::setMessenger(&messenger.appEnd()); }
  // Detaches the channel before the messenger is destroyed, so that no pointer to it stays behind.
  ~FakeYoutubeSurface() { OrvoYoutubePlayerChannel::setMessenger(nullptr); }
  // From now on calls are logged and then answered. The answer is read at the moment of the call,
  // so a test can switch to errors halfway through.
  void install() {
    host.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      const EncodableMap* map = std::get_if<EncodableMap>(&call.arguments);
      // Arguments that are not a map are logged as an empty one, so every call still has its entry
      // and the indexes stay true.
      calls.push_back({call.method, map ? *map : EncodableMap{}});
      if (answer == Answer::platformError) {
        result->error("player", "broken");
      } else {
        result->success();
      }
    });
  }
  // Returns after the event loop has had time to deliver the state, so a test can check the page
  // on the next line.
  void sendState(const std::string& state) {
    host.sendMethod("state", EncodableValue(state));
    orvo::test::settle(10);
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.first);
    return names;
  }
  // Gives -1 when the key is missing or its value is not a double. A number sent as an integer
  // therefore fails the comparison too. An index past the end of the log throws.
  double argument(std::size_t index, const char* key) const {
    const EncodableValue* value = calls.at(index).second.find(std::string(key));
    return value && std::holds_alternative<double>(*value) ? std::get<double>(*value) : -1;
  }

  BinaryMessenger messenger;
  // Built on messenger, so it has to be declared after it.
  MethodChannel host{messenger.hostEnd(), QString::fromLatin1(OrvoYoutubePlayerChannel::kChannelName)};
  std::vector<std::pair<std::string, EncodableMap>> calls;
  Answer answer = Answer::success;
};

class YoutubePlayer : public ::testing::Test {
 protected:
  ~YoutubePlayer() override {
    // Runs before the members are destroyed, so the pages close while the surface and its
    // messenger are still there.
    for (QWidget* window : windows) delete window;
  }
  // A page in a navigator of its own window, inside a tab host's scope when given one.
  OrvoYoutubePlayerScreen* open(OrvoRingPressScope* scope = nullptr) {
    auto* navigator = new OrvoNavigator;
    QWidget* top = navigator;
    // A scope passed in becomes the window and is deleted with the others, so the caller gives up
    // its ownership.
    if (scope) {
      scope->setChild(navigator);
      top = scope;
    }
    top->resize(700, 800);
    top->show();
    windows.push_back(top);
    auto* page = new OrvoYoutubePlayerScreen(kVideo);
    navigator->push(new OrvoRoute(page));
    orvo::test::settle(30);
    return page;
  }
  static OrvoButton* button(QWidget* page, const char* name) {
    return page->findChild<OrvoButton*>(QLatin1String(name));
  }
  static QString shownStatus(QWidget* page) { return page->findChild<OrvoText*>(QStringLiteral("youtube-status"))->text(); }
  // Counts over the whole log since install(). The expected numbers in the tests are therefore
  // totals and not steps since the last check.
  std::size_t countOf(const std::string& method) const {
    const std::vector<std::string> names = surface.methods();
    return std::size_t(std::count(names.begin(), names.end(), method));
  }

  FakeYoutubeSurface surface;
  std::vector<QWidget*> windows;
};

TEST_F(YoutubePlayer, WithoutANativeSideThePageSaysSoAndStopStillWorks) {
  OrvoYoutubePlayerScreen* page = open();
  // No handler is installed, so the page learns from its unanswered open call that there is no
  // player.
  ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("Video player is unavailable on this device."); }));
  EXPECT_EQ(shownStatus(page), page->status());
  EXPECT_FALSE(button(page, "youtube-play")->isEnabled());
  EXPECT_FALSE(button(page, "youtube-forward")->isEnabled());
  EXPECT_FALSE(page->findChild<OrvoSlider*>(QStringLiteral("youtube-seek"))->isEnabled());
  // Stop remains usable without a player, while play, forward and seek are off.
  ASSERT_TRUE(button(page, "youtube-stop")->isEnabled());
  button(page, "youtube-stop")->click();
  // No wait is needed: stopping changes the page at once and does not depend on a reply.
  EXPECT_EQ(page->status(), QStringLiteral("Stopped"));
  EXPECT_EQ(button(page, "youtube-play")->text(), QStringLiteral("Play again"));
  EXPECT_FALSE(button(page, "youtube-stop")->isEnabled());

  // "Play again" tries to open once more.
  button(page, "youtube-play")->click();
  EXPECT_EQ(page->status(), QStringLiteral("Loading video…"));
  ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("Video player is unavailable on this device."); }));
  // True although nothing answered: it says that the page has asked to open, not that a player
  // exists.
  EXPECT_TRUE(page->isOpened());
}

TEST_F(YoutubePlayer, OpenSendsThePlaceholdersRectangleAndCommandsFollowTheState) {
  surface.install();
  OrvoYoutubePlayerScreen* page = open();
  ASSERT_TRUE(waitUntil([&] { return countOf("open") == 1; }));
  const QWidget* box = page->placeholder();
  // The surface is placed in the coordinates of the top-level window, so the corner is mapped
  // there and not to the page.
  const QPoint corner = box->mapTo(box->window(), QPoint(0, 0));
  EXPECT_EQ(surface.argument(0, "x"), corner.x());
  EXPECT_EQ(surface.argument(0, "y"), corner.y());
  EXPECT_EQ(surface.argument(0, "width"), box->width());
  EXPECT_EQ(surface.argument(0, "height"), 240);
  EXPECT_EQ(surface.argument(0, "zoom"), 1);
  EXPECT_EQ(*surface.calls[0].second.find(std::string("id")), EncodableValue("dQw4w9WgXcQ"));
  EXPECT_EQ(page->status(), QStringLiteral("Loading video…"));

  // Commands wait for "ready".
  button(page, "youtube-play")->click();
  EXPECT_EQ(countOf("play"), 0u);
  surface.sendState("ready");
  EXPECT_EQ(page->status(), QStringLiteral("Ready"));
  // One press after "ready" brings the count to one, so the early press above was dropped and not
  // kept for later.
  button(page, "youtube-play")->click();
  ASSERT_TRUE(waitUntil([&] { return countOf("play") == 1; }));
  surface.sendState("playing");
  EXPECT_EQ(button(page, "youtube-play")->text(), QStringLiteral("Pause"));
  EXPECT_FALSE(button(page, "youtube-forward")->isEnabled());  // no length yet
  // Position 30 in a length of 240. The known length is what turns the forward button on.
  surface.sendState("time:30:240");
  ASSERT_TRUE(button(page, "youtube-forward")->isEnabled());
  button(page, "youtube-forward")->click();
  // In the playing state the same button sends "pause" instead of "play".
  button(page, "youtube-play")->click();
  ASSERT_TRUE(waitUntil([&] { return countOf("pause") == 1 && countOf("forward") == 1; }));

  // A resize of the window moves the surface; the same rectangle sends nothing.
  windows[0]->resize(900, 800);
  ASSERT_TRUE(waitUntil([&] { return countOf("resize") == 1; }));
  EXPECT_EQ(surface.argument(surface.calls.size() - 1, "width"), box->width());
  // A repaint without a change of geometry. The pause after it gives a needless message time to
  // show up in the count.
  page->update();
  orvo::test::settle(30);
  EXPECT_EQ(countOf("resize"), 1u);

  // Platform errors have their own sentences.
  surface.answer = FakeYoutubeSurface::Answer::platformError;
  button(page, "youtube-play")->click();
  ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("Could not change video playback."); }));
  // A failed move of the surface is reported with the sentence for opening, not with the one for
  // commands.
  windows[0]->resize(800, 800);
  ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("Could not open the video player."); }));
}

TEST_F(YoutubePlayer, StateMessagesFollowTheirTable) {
  surface.install();
  OrvoYoutubePlayerScreen* page = open();
  ASSERT_TRUE(waitUntil([&] { return countOf("open") == 1; }));
  // The rows run in order on one page and each builds on what the one before left. A length of 0
  // is refused, so both numbers stay 0. Position 75 in a length of 60 is cut to 60. Nine digits, a
  // trailing newline or a minus sign make a message invalid, and the old 60 and 60 remain, while
  // eight digits are accepted. Named states change the status but leave the numbers alone, and an
  // unknown word changes nothing.
  struct Row {
    std::string message;
    QString status;
    double position;
    double duration;
  } rows[] = {
      {"time:30:0", QStringLiteral("Loading video…"), 0, 0},
      {"time:75:60", QStringLiteral("Loading video…"), 60, 60},
      {"time:123456789:200", QStringLiteral("Loading video…"), 60, 60},
      {"time:1:2\n", QStringLiteral("Loading video…"), 60, 60},
      {"time:-1:20", QStringLiteral("Loading video…"), 60, 60},
      {"time:12345678:99999999", QStringLiteral("Loading video…"), 12345678, 99999999},
      {"buffering", QStringLiteral("Buffering…"), 12345678, 99999999},
      {"paused", QStringLiteral("Paused"), 12345678, 99999999},
      {"ended", QStringLiteral("Finished"), 12345678, 99999999},
      {"error:150", QStringLiteral("Video unavailable (150)."), 12345678, 99999999},
      {"something else", QStringLiteral("Video unavailable (150)."), 12345678, 99999999},
  };
  for (const Row& row : rows) {
    // Names the message in a failure, as the checks below are the same lines for each row.
    SCOPED_TRACE(row.message);
    surface.sendState(row.message);
    EXPECT_EQ(page->status(), row.status);
    EXPECT_EQ(page->position(), row.position);
    EXPECT_EQ(page->duration(), row.duration);
  }
  // The table holds no "ready", and at its end the page does not count as ready.
  EXPECT_FALSE(page->isReady());
  // Non-text states are ignored.
  surface.host.sendMethod("state", EncodableValue(7));
  orvo::test::settle(10);
  EXPECT_EQ(page->status(), QStringLiteral("Video unavailable (150)."));
}

TEST_F(YoutubePlayer, AnotherTabStopsTheVideoAndComingBackOpensItOnlyOnPlayAgain) {
  surface.install();
  OrvoRingPressController controller;
  OrvoRingPressBinding binding;
  OrvoObservableBool covered(false);
  // The last argument tells the page whether its tab is the one in view. The test flips it through
  // update() and needs no real tab host.
  auto* scope = new OrvoRingPressScope(&controller, &binding, &covered, true);
  OrvoYoutubePlayerScreen* page = open(scope);
  ASSERT_TRUE(waitUntil([&] { return countOf("open") == 1; }));
  surface.sendState("playing");
  scope->update(&controller, &binding, &covered, false);
  ASSERT_TRUE(waitUntil([&] { return countOf("stop") == 1; }));
  EXPECT_EQ(page->status(), QStringLiteral("Stopped"));
  scope->update(&controller, &binding, &covered, true);
  // Gives an unwanted second open time to arrive before the count is checked.
  orvo::test::settle(30);
  EXPECT_EQ(countOf("open"), 1u);
  EXPECT_EQ(button(page, "youtube-play")->text(), QStringLiteral("Play again"));
  button(page, "youtube-play")->click();
  ASSERT_TRUE(waitUntil([&] { return countOf("open") == 2; }));
  // Opening again sends the placeholder's rectangle anew, since the layout may have changed in the
  // meantime.
  EXPECT_EQ(surface.argument(surface.calls.size() - 1, "width"), page->placeholder()->width());
}

TEST_F(YoutubePlayer, ANewerPageTakesTheSurfaceAndTheOlderStopsAtItsNextPlacement) {
  surface.install();
  OrvoYoutubePlayerScreen* older = open();
  ASSERT_TRUE(waitUntil([&] { return countOf("open") == 1; }));
  // A second window, while the first page is still open. Both share the one native surface.
  OrvoYoutubePlayerScreen* newer = open();
  ASSERT_TRUE(waitUntil([&] { return countOf("open") == 2; }));
  EXPECT_EQ(OrvoYoutubePlayerScreen::activePage(), newer);
  const std::size_t sent = surface.calls.size();
  // The older page finds out that it lost the surface when it next places its rectangle, and this
  // resize brings that about.
  windows[0]->resize(900, 800);
  ASSERT_TRUE(waitUntil([&] { return older->isStopped(); }));
  EXPECT_EQ(older->status(), QStringLiteral("Stopped"));
  // The older page stops in silence. A "stop" or "resize" from it would hit the video of the newer
  // page, as both talk to the same surface.
  EXPECT_EQ(surface.calls.size(), sent);
  // Only the active page hears the native side; its removal closes the surface.
  surface.sendState("paused");
  EXPECT_EQ(newer->status(), QStringLiteral("Paused"));
  EXPECT_EQ(older->status(), QStringLiteral("Stopped"));
  delete windows[1];
  // The window has just been deleted, so it must leave the list or the fixture would delete it
  // again.
  windows.pop_back();
  ASSERT_TRUE(waitUntil([&] { return countOf("close") == 1; }));
  EXPECT_EQ(OrvoYoutubePlayerScreen::activePage(), nullptr);
}

TEST_F(YoutubePlayer, LeavingTheForegroundStops) {
  surface.install();
  OrvoYoutubePlayerScreen* page = open();
  ASSERT_TRUE(waitUntil([&] { return countOf("open") == 1; }));
  OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::inactive);
  ASSERT_TRUE(waitUntil([&] { return countOf("stop") == 1; }));
  // The settings object is shared by the whole test program, so the state is put back for the
  // tests that follow. The page stays stopped all the same.
  OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::resumed);
  EXPECT_TRUE(page->isStopped());
}

// Goes through three cases in turn: no messenger, a messenger that nobody answers, and a native
// side that replies with an error. Each call must finish without throwing.
TEST(YoutubePlaybackControl, InterruptIgnoresAMissingNativeSide) {
  OrvoYoutubePlayerChannel::setMessenger(nullptr);
  orvo::test::waitFor(OrvoYoutubePlaybackControl::interrupt());
  FakeYoutubeSurface surface;
  orvo::test::waitFor(OrvoYoutubePlaybackControl::interrupt());
  surface.install();
  surface.answer = FakeYoutubeSurface::Answer::platformError;
  orvo::test::waitFor(OrvoYoutubePlaybackControl::interrupt());
  // The log holds a single entry, since the handler was there for the third call alone.
  EXPECT_EQ(surface.methods(), std::vector<std::string>{"interrupt"});
}

// ---- the search page ----

class YoutubeSearchPage : public ::testing::Test {
 protected:
  YoutubeSearchPage() {
    navigator = new OrvoNavigator;
    navigator->resize(700, 800);
    navigator->show();
    page = new OrvoYoutubeScreen(OrvoYoutubeSearch([this](QString name, Json data) -> QCoro::Task<Json> {
      calls.push_back({name, data});
      // The copy kept in answers shares its result with this one, so completing answers[i] wakes
      // the search that is entry i of calls.
      OrvoCompletion<Json> answer;
      answers.push_back(answer);
      auto waiting = answer.wait();
      co_return co_await waiting;
    }));
    navigator->push(new OrvoRoute(page));
    orvo::test::settle(20);
  }
  ~YoutubeSearchPage() override { delete navigator; }
  // Goes through the field and the button, as a user would, so the page's own checks of the text
  // run as well.
  void search(const QString& query) {
    page->field()->setText(query);
    page->findChild<OrvoButton*>(QStringLiteral("youtube-search-button"))->click();
    orvo::test::settle(10);
  }
  QString message() const {
    // A replaced result area may still wait for its deletion, hidden.
    for (auto* text : page->findChildren<OrvoText*>(QStringLiteral("youtube-message"))) {
      // Asks whether the text would show if the page did, which leaves out areas already hidden.
      // With no visible message the result is an empty string.
      if (text->isVisibleTo(page)) return text->text();
    }
    return {};
  }
  bool retryShown() const {
    for (auto* retry : page->findChildren<OrvoButton*>(QStringLiteral("youtube-retry"))) {
      if (retry->isVisibleTo(page)) return true;
    }
    return false;
  }
  // Builds a reply with count videos. Ids are filled up with dashes to the 11 characters of a
  // video id, so "video0" becomes "video0-----". The spaces around the titles are there for the
  // page to trim.
  static Json videos(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
      std::string id = "video" + std::to_string(i);
      id.resize(11, '-');
      list.push_back({{"id", id}, {"title", " Title " + std::to_string(i) + " "}, {"channel", "Channel"}});
    }
    return {{"videos", list}};
  }

  OrvoNavigator* navigator = nullptr;
  OrvoYoutubeScreen* page = nullptr;
  // Entry i here and entry i of answers belong to the same search.
  std::vector<std::pair<QString, Json>> calls;
  std::vector<OrvoCompletion<Json>> answers;
};

TEST_F(YoutubeSearchPage, ResultsShowAtMostTenRowsAndARowOpensItsVideo) {
  EXPECT_EQ(message(), QStringLiteral("Enter a search to find YouTube videos."));
  EXPECT_FALSE(retryShown());
  // The spaces around the word must be gone in the query that is sent.
  search(QStringLiteral("  hymns "));
  EXPECT_TRUE(page->isLoading());
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("youtube-loading")));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, QStringLiteral("searchOrvoYoutube"));
  EXPECT_EQ(calls[0].second, Json({{"query", "hymns"}}));
  // Fifteen videos come back, five more than the page may show.
  answers[0].complete(videos(15));
  ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
  orvo::test::settle(10);
  const QList<OrvoListRow*> rows = page->findChildren<OrvoListRow*>();
  int shownRows = 0;
  // Other rows could be on the page as well, so those of the results are counted by the start of
  // their object name.
  for (OrvoListRow* row : rows) shownRows += row->objectName().startsWith(QStringLiteral("youtube-video-")) ? 1 : 0;
  EXPECT_EQ(shownRows, 10);
  auto* first = page->findChild<OrvoListRow*>(QStringLiteral("youtube-video-video0-----"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title(), QStringLiteral("Title 0"));
  EXPECT_EQ(first->subtitle(), QStringLiteral("Channel"));
  first->activate();
  ASSERT_TRUE(waitUntil([&] { return navigator->routes().size() == 2; }));
  auto* player = qobject_cast<OrvoYoutubePlayerScreen*>(navigator->routes().last()->widget());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->video().videoId, QStringLiteral("video0-----"));
}

TEST_F(YoutubeSearchPage, SentencesShowWithRetryExceptForAnInvalidQuery) {
  // Blank text is refused on the page itself: no call is made and the sentence is there without a
  // wait. Retry is left out, as the same text would be refused again.
  search(QStringLiteral("   "));
  EXPECT_EQ(message(), QStringLiteral("Enter a YouTube search from 1 to 100 characters."));
  EXPECT_FALSE(retryShown());
  EXPECT_TRUE(calls.empty());

  search(QStringLiteral("hymns"));
  // An empty list is a valid reply with its own sentence, unlike the broken one that follows.
  answers.back().complete(Json({{"videos", Json::array()}}));
  ASSERT_TRUE(waitUntil([&] { return message() == QStringLiteral("No videos found."); }));
  EXPECT_TRUE(retryShown());

  search(QStringLiteral("hymns"));
  // This id has 10 characters instead of 11. One such entry makes the whole reply invalid.
  answers.back().complete(Json({{"videos", Json::array({{{"id", "dQw4w9WgXc"}, {"title", "t"}, {"channel", "c"}}})}}));
  ASSERT_TRUE(waitUntil([&] { return message() == QStringLiteral("YouTube search returned an invalid response."); }));
  ASSERT_TRUE(retryShown());

  // Retry searches again with what the field holds; any other failure has the general sentence.
  for (auto* retry : page->findChildren<OrvoButton*>(QStringLiteral("youtube-retry"))) {
    if (retry->isVisibleTo(page)) retry->click();
  }
  // The blank search sent nothing, so the two searches for "hymns" and the retry make three.
  ASSERT_TRUE(waitUntil([&] { return calls.size() == 3; }));
  // The text of this error must not reach the page, which shows its general sentence instead.
  answers.back().fail(std::make_exception_ptr(OrvoStateError(QStringLiteral("Sign in first."))));
  ASSERT_TRUE(waitUntil([&] { return message() == QStringLiteral("YouTube search could not be completed."); }));
  EXPECT_EQ(page->field()->text(), QStringLiteral("hymns"));
}

TEST_F(YoutubeSearchPage, OnlyTheNewerOfTwoSearchesShows) {
  search(QStringLiteral("first"));
  // Started while the first search is still waiting for its reply.
  search(QStringLiteral("second"));
  ASSERT_EQ(answers.size(), 2u);
  answers[1].complete(videos(1));
  ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
  // The reply to the first search comes last and with three videos. It must be dropped, so the
  // single result of the second search stays.
  answers[0].complete(videos(3));
  orvo::test::settle(30);
  ASSERT_TRUE(page->results().has_value());
  EXPECT_EQ(page->results()->size(), 1);
}

// ---- the Apps screen ----

TEST(NativeAppsScreen, ListsBothAppsAndOpensEach) {
  OrvoNavigator navigator;
  navigator.resize(700, 600);
  navigator.show();
  auto* apps = new OrvoNativeAppsScreen(nullptr);
  navigator.push(new OrvoRoute(apps));
  orvo::test::settle(20);
  const QList<OrvoNativeApp>& catalog = orvoNativeAppsCatalog();
  ASSERT_EQ(catalog.size(), 2);
  EXPECT_EQ(catalog[0].id, QStringLiteral("orvo.media-player"));
  EXPECT_EQ(catalog[1].id, QStringLiteral("orvo.youtube"));
  QWidget* playerCard = apps->findChild<QWidget*>(QStringLiteral("orvo.media-player"));
  QWidget* youtubeCard = apps->findChild<QWidget*>(QStringLiteral("orvo.youtube"));
  ASSERT_TRUE(playerCard && youtubeCard);
  // Both positions are taken in the coordinates of the screen, so they compare even if the cards
  // have different parents. The cards follow the order of the catalog.
  EXPECT_LT(playerCard->mapTo(apps, QPoint()).y(), youtubeCard->mapTo(apps, QPoint()).y());
  EXPECT_GE(playerCard->height(), 80);

  // A point near the top left corner of the card. With a height of at least 80, checked above, 30
  // down is still inside it.
  QTest::mouseClick(navigator.windowHandle(), Qt::LeftButton, {}, playerCard->mapTo(&navigator, QPoint(40, 30)));
  ASSERT_TRUE(waitUntil([&] { return navigator.routes().size() == 2; }));
  auto* player = qobject_cast<OrvoNativeMediaPlayerScreen*>(navigator.routes().last()->widget());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->status(), QStringLiteral("Open media to play audio or video."));
  EXPECT_FALSE(player->mediaPath().has_value());
  // The player page covers the list, so it has to go before the second card can be clicked.
  navigator.pop();
  ASSERT_TRUE(waitUntil([&] { return navigator.routes().size() == 1; }));

  QTest::mouseClick(navigator.windowHandle(), Qt::LeftButton, {}, youtubeCard->mapTo(&navigator, QPoint(40, 30)));
  ASSERT_TRUE(waitUntil([&] { return navigator.routes().size() == 2; }));
  EXPECT_TRUE(qobject_cast<OrvoYoutubeScreen*>(navigator.routes().last()->widget()));

  try {
    // The caller owns the page that pageFor returns, hence the delete. An unknown id is expected
    // to throw; should a page come back instead, it is freed and the next line records the
    // failure.
    delete apps->pageFor({QStringLiteral("orvo.calculator"), QString(), QString()});
    ADD_FAILURE() << "opened";
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Unknown native app orvo.calculator."));
  }
}

}  // namespace
