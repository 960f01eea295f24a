/*
 * Checks the recording collection at three levels: parsing the catalog, the library that combines
 * it with local files and shared entries, and the page that lists the result. The library starts
 * from the catalog, looks for each file name in the Music folders and, when an account is signed
 * in, asks the functions backend which tracks are shared. Playing a shared track takes a second
 * call for its address, which is checked before anything is downloaded. The fake backend reads its
 * replies from fixture members at call time, so tests change those members between calls. The page
 * fixture extends the library fixture with widgets and a scripted playback.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/media/orvo_devidivi_library.h"
#include "app/media/orvo_radio_playback.h"
#include "app/media/pages/orvo_devidivi_page.h"
#include "app/media/pages/orvo_native_media_player_screen.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_object_storage_server.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::outcomeOf;
using orvo::test::waitUntil;
using Json = nlohmann::ordered_json;

namespace {

// Matches the creator in the list replies below. The library shares only entries bearing the
// configured name, so changing one without the other would leave nothing shared.
const QString kCreator = QStringLiteral("Test Creator");

// A playback the test starts; it notes where it was started from.
class SharedPlayback : public OrvoRadioPlayback {
 public:
  // Stays open until the test completes it, which holds the player in its starting state for as
  // long as the test needs.
  OrvoCompletion<void> started;
  OrvoCompletion<int> exited;
  QCoro::Task<void> ready() override { return started.wait(); }
  QCoro::Task<int> ended() override { return exited.wait(); }
  QCoro::Task<void> setPaused(bool) override { co_return; }
  // Ends the playback as a normal exit with code 0, so whoever awaits ended() is released.
  QCoro::Task<void> stop() override {
    exited.complete(0);
    co_return;
  }
};

// The collection for a listener with a Music folder, over the functions host and object storage.
class DeviDivi : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), FunctionReply::result({{"ok", true}}));
    // Reply and delay are read when the call comes in, not when the function is set, so a test may
    // change them after SetUp. The uid is noted even if it is absent, as an empty string, so the
    // number of entries equals the number of calls.
    backend_.setFunction(QStringLiteral("listOrvoDeviDivi"), [this](const FunctionCall& call) {
      listed_ << call.uid.value_or(QString());
      return FunctionReply::result(listReply_).delayed(listDelayMs_);
    });
    backend_.setFunction(QStringLiteral("getOrvoDeviDiviAudio"), [this](const FunctionCall& call) {
      asked_ << QString::fromStdString(call.data.value("trackId", std::string()));
      return FunctionReply::result(audioReply_);
    });
    OrvoAuthController::Dependencies d;
    d.config = orvo::test::FakeFirebaseBackend::config(QUrl("https://127.0.0.1:1"));
    d.http = backend_.transport();
    // Delays of the fake backend run on this clock and end only when a test advances it.
    d.clock = &backendClock_;
    auth_ = OrvoAuthController::signedOut(d);
    QDir().mkpath(home_.path("Music/DeviDivi"));
    storage_.put(QStringLiteral("devidivi/three.mp3"), QByteArray(200'000, 'x'), QStringLiteral("audio/mpeg"));
    // Only devidivi-03 meets every condition. The others each break one: 04 has a price, 05 has
    // another creator, 06 gives its availability as a string instead of a boolean, and 07 is not
    // an object at all.
    listReply_ = {{"tracks",
                   Json::array({
                       {{"id", "devidivi-03"}, {"available", true}, {"price", 0}, {"creator", "Test Creator"}},
                       {{"id", "devidivi-04"}, {"available", true}, {"price", 1}, {"creator", "Test Creator"}},
                       {{"id", "devidivi-05"}, {"available", true}, {"price", 0}, {"creator", "Someone Else"}},
                       {{"id", "devidivi-06"}, {"available", "true"}, {"price", 0}, {"creator", "Test Creator"}},
                       "devidivi-07",
                   })}};
    // A valid answer for devidivi-03. Tests spoil it one field at a time, and the address points
    // at the object stored above.
    audioReply_ = {{"trackId", "devidivi-03"},
                   {"price", 0},
                   {"audioUrl", storage_.downloadUrl(QStringLiteral("devidivi/three.mp3")).toString().toStdString()}};
  }

  // The ASSERT inside leaves only this helper; the calling test goes on after a failed sign-in.
  void signIn() { ASSERT_TRUE(orvo::test::waitFor(auth_->registerAccount("Ada", "ada", "secret1", "Rex", "Baker"))); }
  // Makes a small file under the temporary home. The folder must already exist, which SetUp sees
  // to for Music and Music/DeviDivi.
  void touch(const QString& relative) {
    QFile file(home_.path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ID3 local recording");
  }
  // Points the library at this test's surroundings: the temporary home for local files, and the
  // storage server as the one origin from which shared audio is accepted. Everything is read at
  // the call, so catalog_ has to be set before a library is made.
  OrvoDeviDiviLibrary::Options options() const {
    OrvoDeviDiviLibrary::Options options;
    options.config.creatorName = kCreator;
    options.downloadOrigin = storage_.baseUrl();
    options.ssl = storage_.clientSslConfiguration();
    options.environment = home_.environment();
    options.catalogResource = catalog_;
    return options;
  }
  std::shared_ptr<OrvoDeviDiviLibrary> library() { return std::make_shared<OrvoDeviDiviLibrary>(auth_.get(), options()); }
  // Returns a reference into the list it was given, so a caller passing a temporary list must copy
  // the track in the same statement.
  static const OrvoDeviDiviTrack& byId(const QList<OrvoDeviDiviTrack>& tracks, const char* id) {
    for (const OrvoDeviDiviTrack& track : tracks) {
      if (track.id == QLatin1String(id)) return track;
    }
    // An unknown id yields an empty track, so the test fails on its expectation instead of reading
    // past the list.
    static const OrvoDeviDiviTrack none;
    return none;
  }

  orvo::test::TempHome home_;
  // Each clock is declared before the server that uses it, and auth_ after the backend whose
  // transport it holds, so that destruction in reverse order never leaves one of them pointing at
  // something gone.
  OrvoFakeClock backendClock_;
  orvo::test::FakeFirebaseBackend backend_{backendClock_};
  OrvoSystemClock storageClock_;
  orvo::test::ObjectStorageServer storage_{storageClock_};
  std::unique_ptr<OrvoAuthController> auth_;
  QString catalog_;  // empty: the packaged one
  Json listReply_;
  Json audioReply_;
  int listDelayMs_ = 0;
  QStringList listed_, asked_;
};

TEST_F(DeviDivi, TheCatalogHoldsTenNeutralRowsAndRefusesMissingKeys) {
  const QList<OrvoDeviDiviTrack> tracks = orvo::test::waitFor(loadOrvoDeviDiviCatalog());
  ASSERT_EQ(tracks.size(), 10);
  EXPECT_EQ(tracks[0].title, QStringLiteral("DeviDivi recording 1"));
  for (const OrvoDeviDiviTrack& track : tracks) {
    // The packaged rows make no claim about wave types, and a track with neither a local file nor
    // a shared entry is not available.
    EXPECT_FALSE(track.waveVerified);
    EXPECT_FALSE(track.waveType);
    EXPECT_FALSE(track.available());
  }
  // Verification needs a JSON boolean: the string "true" on the first track counts as unverified,
  // the boolean on the second as verified.
  const auto verified = parseOrvoDeviDiviCatalog(
      R"({"tracks":[{"id":"a","title":"A","fileName":"a.mp3","description":"d","waveType":"Alpha","waveVerified":"true"},
                    {"id":"b","title":"B","fileName":"b.mp3","description":"d","waveType":"Theta","waveVerified":true}]})");
  EXPECT_FALSE(verified[0].waveVerified);
  EXPECT_TRUE(verified[1].waveVerified);
  // In order: a missing description, an id that is a number, tracks that are not an array, a root
  // that is not an object, and text that is not complete JSON. One bad row refuses the whole
  // catalog.
  for (const char* bad : {R"({"tracks":[{"id":"a","title":"A","fileName":"a.mp3"}]})",
                          R"({"tracks":[{"id":1,"title":"A","fileName":"a.mp3","description":"d"}]})", R"({"tracks":{}})",
                          R"([])", "{"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseOrvoDeviDiviCatalog(bad), OrvoFormatError);
  }
}

TEST_F(DeviDivi, SignedOutMakesNoCallAndMusicBeatsItsDeviDiviFolder) {
  touch("Music/DeviDivi recording 1.mp3");
  touch("Music/DeviDivi/DeviDivi recording 1.mp3");
  touch("Music/DeviDivi/DeviDivi recording 2.mp3");
  QDir().mkpath(home_.path("Music/DeviDivi recording 3.mp3"));  // a folder is no recording
  const QList<OrvoDeviDiviTrack> tracks = orvo::test::waitFor(library()->load());
  EXPECT_TRUE(backend_.functionCalls.isEmpty());
  // Recording 1 lies in both folders and the copy directly in Music wins; recording 2 is found in
  // the subfolder because Music has none.
  EXPECT_EQ(byId(tracks, "devidivi-01").localPath, home_.path("Music/DeviDivi recording 1.mp3"));
  EXPECT_EQ(byId(tracks, "devidivi-02").localPath, home_.path("Music/DeviDivi/DeviDivi recording 2.mp3"));
  EXPECT_FALSE(byId(tracks, "devidivi-03").localPath);
  EXPECT_EQ(OrvoDeviDiviPage::subtitleOf(byId(tracks, "devidivi-01")), QStringLiteral("Music"));
  EXPECT_EQ(OrvoDeviDiviPage::subtitleOf(byId(tracks, "devidivi-03")), QStringLiteral("Shared recording unavailable"));
}

TEST_F(DeviDivi, OnlyFreeAvailableEntriesOfTheCreatorAreShared) {
  signIn();
  const QList<OrvoDeviDiviTrack> tracks = orvo::test::waitFor(library()->load());
  // One load makes one list call, under the uid of the signed-in account.
  EXPECT_EQ(listed_, QStringList{*auth_->uid()});
  QStringList shared;
  for (const OrvoDeviDiviTrack& track : tracks) {
    if (track.shared) shared << track.id;
  }
  EXPECT_EQ(shared, QStringList{"devidivi-03"});
  EXPECT_EQ(OrvoDeviDiviPage::subtitleOf(byId(tracks, "devidivi-03")), QStringLiteral("Free listening"));

  // An empty creator's name matches no entry.
  OrvoDeviDiviLibrary::Options unnamed = options();
  // Guards against an unset name being treated as a wildcard, or as equal to an entry without a
  // creator.
  unnamed.config.creatorName.clear();
  for (const OrvoDeviDiviTrack& track : orvo::test::waitFor(OrvoDeviDiviLibrary(auth_.get(), unnamed).load())) {
    EXPECT_FALSE(track.shared) << track.id.toStdString();
  }
  // A failed list leaves the local files playable.
  backend_.setFunction(QStringLiteral("listOrvoDeviDivi"), FunctionReply::error("INTERNAL", "down"));
  touch("Music/DeviDivi recording 4.mp3");
  const QList<OrvoDeviDiviTrack> fallback = orvo::test::waitFor(library()->load());
  // Recording 4 is playable through its local copy although its shared entry was refused for its
  // price above.
  EXPECT_TRUE(byId(fallback, "devidivi-04").available());
  EXPECT_FALSE(byId(fallback, "devidivi-03").shared);
}

TEST_F(DeviDivi, SharedAddressesMustComeFromTheDownloadHost) {
  signIn();
  const auto lib = library();
  const QList<OrvoDeviDiviTrack> tracks = orvo::test::waitFor(lib->load());
  // Kept as a copy, since the same track is asked for again with every reply below.
  const OrvoDeviDiviTrack three = byId(tracks, "devidivi-03");
  EXPECT_EQ(orvo::test::waitFor(lib->sharedAudioUri(three)), storage_.downloadUrl(QStringLiteral("devidivi/three.mp3")));
  EXPECT_EQ(asked_, QStringList{"devidivi-03"});

  struct Case {
    Json reply;
    const char* outcome;
  };
  // Copied before the loop overwrites audioReply_. The three addresses below differ from it in one
  // part each: host, scheme or user name.
  const std::string good = audioReply_["audioUrl"];
  QUrl foreign(QString::fromStdString(good));
  foreign.setHost(QStringLiteral("downloads.example.test"));
  QUrl plain(QString::fromStdString(good));
  plain.setScheme(QStringLiteral("http"));
  QUrl withUser(QString::fromStdString(good));
  withUser.setUserName(QStringLiteral("ada"));
  // Two kinds of refusal: an address that is foreign, unencrypted, carries a user name or is not a
  // string is an invalid source, while a reply for another track, with a price or of the wrong
  // shape means the recording is unavailable.
  const std::vector<Case> cases{
      {{{"trackId", "devidivi-03"}, {"price", 0}, {"audioUrl", foreign.toString().toStdString()}},
       "OrvoFormatError: Invalid recording source."},
      {{{"trackId", "devidivi-03"}, {"price", 0}, {"audioUrl", plain.toString().toStdString()}},
       "OrvoFormatError: Invalid recording source."},
      {{{"trackId", "devidivi-03"}, {"price", 0}, {"audioUrl", withUser.toString().toStdString()}},
       "OrvoFormatError: Invalid recording source."},
      {{{"trackId", "devidivi-03"}, {"price", 0}, {"audioUrl", 42}}, "OrvoFormatError: Invalid recording source."},
      {{{"trackId", "devidivi-04"}, {"price", 0}, {"audioUrl", good}}, "OrvoFormatError: Recording unavailable."},
      {{{"trackId", "devidivi-03"}, {"price", 2}, {"audioUrl", good}}, "OrvoFormatError: Recording unavailable."},
      {Json::array(), "OrvoFormatError: Recording unavailable."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.reply.dump());
    audioReply_ = row.reply;
    EXPECT_EQ(outcomeOf(lib->sharedAudioUri(three)), row.outcome);
  }
  // An error from the backend reads the same as an unusable reply, so its own text does not reach
  // the listener.
  backend_.setFunction(QStringLiteral("getOrvoDeviDiviAudio"), FunctionReply::error("PERMISSION_DENIED", "no"));
  EXPECT_EQ(outcomeOf(lib->sharedAudioUri(three)), "OrvoFormatError: Recording unavailable.");
}

TEST_F(DeviDivi, ASharedRecordingDownloadsWithoutFollowingRedirects) {
  signIn();
  const auto lib = library();
  const OrvoDeviDiviTrack three = byId(orvo::test::waitFor(lib->load()), "devidivi-03");
  std::shared_ptr<OrvoRadioByteSource> source = orvo::test::waitFor(lib->open(three));
  QByteArray bytes;
  // The source hands out the body in pieces of its own choosing, and a missing value marks the
  // end.
  for (;;) {
    const std::optional<QByteArray> chunk = orvo::test::waitFor(source->next());
    if (!chunk) break;
    bytes += *chunk;
  }
  EXPECT_EQ(bytes.size(), 200'000);

  // The redirect leads to the very file that was just downloaded, so following it would succeed.
  // Its own address is on the accepted origin, so the refusal comes from the 302 and not from the
  // address check, as the OrvoStateError shows.
  storage_.server().route("GET", QStringLiteral("/moved"),
                          orvo::test::TestResponse{302, {{"Location", storage_.downloadUrl("devidivi/three.mp3").toEncoded()}}});
  audioReply_["audioUrl"] = storage_.baseUrl().resolved(QUrl("/moved")).toString().toStdString();
  EXPECT_EQ(outcomeOf(lib->open(three)), "OrvoStateError: Recording unavailable.");
  // The address passes the check, but no such object is stored, so the failure comes from the
  // download.
  audioReply_["audioUrl"] = storage_.baseUrl().resolved(QUrl("/v0/b/none/o/missing?alt=media")).toString().toStdString();
  EXPECT_EQ(outcomeOf(lib->open(three)), "OrvoStateError: Recording unavailable.");
}

TEST_F(DeviDivi, AnAccountChangeMidLoadFailsAndClosesTheLibrary) {
  signIn();
  // With the backend clock standing still, this keeps the list call unanswered while the account
  // changes.
  listDelayMs_ = 1000;
  const auto lib = library();
  auto loading = lib->load();
  // The call must have reached the backend under the first account before the second one is
  // registered.
  ASSERT_TRUE(waitUntil([&] { return !listed_.isEmpty(); }));
  ASSERT_TRUE(orvo::test::waitFor(auth_->registerAccount("Bea", "bea", "secret2", "Tom", "Cook")));
  // The library closes on the change itself, while the list reply is still outstanding.
  EXPECT_TRUE(lib->isClosed());
  // The clock counts microseconds, so this is the 1000 ms of the delay. The late reply now arrives
  // and must not turn into a result for the new account.
  backendClock_.advance(1'000'000);
  EXPECT_EQ(outcomeOf(std::move(loading)), "OrvoStateError: The listening account changed.");
  // A closed library stays closed: a later load fails the same way without a new list of tracks.
  EXPECT_EQ(outcomeOf(lib->load()), "OrvoStateError: The listening account changed.");
}

TEST_F(DeviDivi, AnAccountChangeWhileADownloadWaitsForItsHeadEndsIt) {
  signIn();
  const auto lib = library();
  const OrvoDeviDiviTrack three = byId(orvo::test::waitFor(lib->load()), "devidivi-03");
  orvo::test::TestResponse silent;
  // The server never sends a head, so nothing but the account change can end the opening.
  silent.stallBeforeHead = true;
  storage_.server().route("GET", QStringLiteral("/silent"), silent);
  audioReply_["audioUrl"] = storage_.baseUrl().resolved(QUrl("/silent")).toString().toStdString();
  auto opening = lib->open(three);
  // Storage is new for each test and load() does not use it, so the first request counted is this
  // download.
  ASSERT_TRUE(waitUntil([&] { return storage_.server().requestCount() >= 1; }));
  ASSERT_TRUE(orvo::test::waitFor(auth_->registerAccount("Bea", "bea", "secret2", "Tom", "Cook")));
  EXPECT_EQ(outcomeOf(std::move(opening)), "OrvoStateError: The listening account changed.");
}

// The page in a messenger and page stack; the player pages it opens use a scripted world.
class DeviDiviPage : public DeviDivi {
 protected:
  // The base SetUp must come first, because the pages are built from its auth_ and from options().
  void SetUp() override {
    DeviDivi::SetUp();
    messenger_ = new OrvoMessenger;
    navigator_ = new OrvoNavigator;
    messenger_->setChild(navigator_);
    messenger_->resize(1000, 760);
    messenger_->show();
  }
  // Runs before the fixture's members are destroyed, so the page goes while the auth, bridge and
  // lifecycle it was given as pointers still exist.
  void TearDown() override { delete messenger_; }

  // Returns once the first load has ended, whether it succeeded or failed; a test that cares
  // checks loadState() itself.
  OrvoDeviDiviPage* open() {
    navigator_->push(new OrvoRoute(make()));
    loaded();
    return page_;
  }
  // Builds a page without showing it or waiting, for tests that place it somewhere other than the
  // navigator. page_ then refers to the newest page, which is the one row() and loaded() look at.
  OrvoDeviDiviPage* make() {
    OrvoDeviDiviPage::Inputs inputs;
    inputs.library = library();
    inputs.auth = auth_.get();
    inputs.player.bridge = &nobody_;
    inputs.player.states = &nobody_;
    inputs.player.lifecycle = &lifecycle_;
    // Stands in for starting a real player: it notes the address and hands back the same playback_
    // for every start, so a test can script that one object from outside.
    inputs.sharedPlayback = [this](QUrl address) -> QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> {
      started_ << address;
      std::shared_ptr<OrvoRadioPlayback> running = playback_;
      co_return running;
    };
    page_ = new OrvoDeviDiviPage(std::move(inputs));
    return page_;
  }
  void loaded() {
    ASSERT_TRUE(waitUntil([this] { return page_->loadState() != OrvoDeviDiviPage::LoadState::loading; }));
  }
  // Looks the row up anew at each call and gives null if there is none. A reload can replace the
  // rows, so a pointer should not be kept across one.
  OrvoListRow* row(const char* id) const {
    return page_->findChild<OrvoListRow*>(QStringLiteral("devidivi-track-") + QLatin1String(id));
  }

  OrvoMethodChannelNativeAppsBridge nobody_{nullptr};
  OrvoPlatformSettings lifecycle_;
  std::shared_ptr<SharedPlayback> playback_ = std::make_shared<SharedPlayback>();
  QList<QUrl> started_;
  OrvoMessenger* messenger_ = nullptr;
  OrvoNavigator* navigator_ = nullptr;
  OrvoDeviDiviPage* page_ = nullptr;
};

TEST_F(DeviDiviPage, ListsTheCollectionAndRefusesAnUnavailableTrack) {
  open();
  EXPECT_EQ(page_->loadState(), OrvoDeviDiviPage::LoadState::loaded);
  ASSERT_NE(row("devidivi-01"), nullptr);
  EXPECT_EQ(row("devidivi-10")->title(), QStringLiteral("DeviDivi recording 10"));
  EXPECT_EQ(page_->findChild<OrvoText*>("devidivi-credit")->text(), QStringLiteral("Created by Test Creator"));
  auto* play = row("devidivi-01")->findChild<OrvoButton*>("devidivi-play");
  EXPECT_EQ(play->text(), QStringLiteral("Unavailable"));
  EXPECT_FALSE(play->isEnabled());
  // The click goes to the row because its button is disabled; the row answers with a message
  // instead of opening a player.
  QTest::mouseClick(row("devidivi-01"), Qt::LeftButton);
  ASSERT_NE(messenger_->currentSnackBar(), nullptr);
  EXPECT_EQ(messenger_->currentSnackBar()->text(), QStringLiteral("This shared recording is not available yet."));
  EXPECT_EQ(messenger_->currentSnackBar()->durationMs(), 4000);
  // Still one route, so no player page was pushed.
  EXPECT_EQ(navigator_->routes().size(), 1);
}

TEST_F(DeviDiviPage, ASharedTrackPlaysThroughItsPlaybackAndTheListReloadsAfterwards) {
  signIn();
  open();
  auto* play = row("devidivi-03")->findChild<OrvoButton*>("devidivi-play");
  ASSERT_TRUE(play->isEnabled());
  EXPECT_EQ(OrvoTooltip::of(play)->message(), QStringLiteral("Play DeviDivi recording 3"));
  play->click();
  // The player page is already on top directly after the click, before the address has been
  // fetched and the playback started.
  auto* player = qobject_cast<OrvoNativeMediaPlayerScreen*>(navigator_->currentRoute()->widget());
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->streamMode());
  ASSERT_TRUE(waitUntil([&] { return !started_.isEmpty(); }));
  EXPECT_EQ(started_, QList<QUrl>{storage_.downloadUrl(QStringLiteral("devidivi/three.mp3"))});
  // The status turns to "Playing" once ready() completes, not when the playback is handed over.
  playback_->started.complete();
  ASSERT_TRUE(waitUntil([&] { return player->status() == QStringLiteral("Playing"); }));

  // A recording copied into Music meanwhile shows once the player is closed.
  touch("Music/DeviDivi recording 5.mp3");
  // Taken before the pop, so that exactly one further list call can be tied to the player closing.
  const int loads = listed_.size();
  navigator_->pop();
  ASSERT_TRUE(waitUntil([&] { return listed_.size() == loads + 1; }));
  loaded();
  // The row was there before the reload; the reload's own row says where the copy is.
  EXPECT_TRUE(waitUntil([&] { return row("devidivi-05") && row("devidivi-05")->subtitle() == QStringLiteral("Music"); }));
}

// On a phone at either text size the trailing actions go under the texts, and each subtitle
// wraps at the row's width and at its own line break: none is cut.
TEST_F(DeviDiviPage, OnAPhoneEverySubtitleShowsWhole) {
  // Must be set before make(), whose library copies the path into its options.
  catalog_ = home_.path("catalog.json");
  QFile file(catalog_);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The first track has no wave type and no program, giving the shortest subtitle; the second has
  // both and gives the longest, with a line break inside.
  file.write(Json{{"tracks", Json::array({{{"id", "devidivi-01"},
                                           {"title", "DeviDivi recording 1"},
                                           {"fileName", "DeviDivi recording 1.mp3"},
                                           {"description", "One."},
                                           {"waveType", nullptr},
                                           {"programAssociation", nullptr}},
                                          {{"id", "devidivi-02"},
                                           {"title", "DeviDivi recording 2"},
                                           {"fileName", "DeviDivi recording 2.mp3"},
                                           {"description", "Two."},
                                           {"waveType", "Theta"},
                                           {"programAssociation", "Rest"},
                                           {"waveVerified", true}}})}}
                 .dump()
                 .c_str());
  // Closing writes out buffered text, so the library reads a complete file.
  file.close();
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    orvo::test::PhoneRig phone(scale);
    ASSERT_TRUE(phone.show(make()));
    loaded();
    for (const char* id : {"devidivi-01", "devidivi-02"}) {
      SCOPED_TRACE(id);
      OrvoListRow* shown = row(id);
      ASSERT_NE(shown, nullptr);
      // Waits for the layout to settle: the row has its final width and is exactly as tall as its
      // wrapped text needs at that width.
      EXPECT_TRUE(waitUntil([&] { return shown->width() > 0 && shown->height() == shown->heightForWidth(shown->width()); }))
          << shown->height() << " for " << shown->heightForWidth(shown->width());
      const QStringList lines = shown->subtitleLines();
      // The character is the ellipsis, the mark of a line that was cut short.
      for (const QString& line : lines) EXPECT_FALSE(line.endsWith(QChar(0x2026))) << lines.join(u'|').toStdString();
      // Wrapping and the subtitle's own line break both turn into single spaces on each side, so
      // the two are equal only if no word was lost.
      EXPECT_EQ(lines.join(u' ').simplified(), shown->subtitle().simplified()) << lines.join(u'|').toStdString();
    }
    // The program it belongs to keeps a line of its own.
    EXPECT_EQ(row("devidivi-02")->subtitleLines().value(0), QStringLiteral("Program association: Rest"));
  }
}

TEST_F(DeviDiviPage, AboutTexts) {
  open();
  const QString about = page_->aboutText();
  EXPECT_TRUE(about.startsWith("A free listening service intended to preserve these recordings for listeners."));
  EXPECT_TRUE(about.contains("were created by Test Creator. All credit for the original programs and recordings belongs "
                             "to Test Creator."));
  EXPECT_EQ(about.count("\n\n"), 4);  // five paragraphs; the references line is left out without addresses
  // Has every optional text but neither a local file nor a shared entry, so the subtitle below
  // ends in the unavailable state.
  OrvoDeviDiviTrack track;
  track.title = QStringLiteral("Evening");
  track.description = QStringLiteral("A quiet recording.");
  track.programAssociation = QStringLiteral("Rest");
  track.waveType = QStringLiteral("Theta");
  track.waveVerified = true;
  // Fixes the order of the paragraphs: program, wave type, description, credit and closing notice,
  // with an empty line between them.
  EXPECT_EQ(OrvoDeviDiviPage::aboutText(track, kCreator),
            QStringLiteral("Program association: Rest. This is your program label, not an EEG measurement or "
                           "creator-verified wave type.\n\nCreator-documented wave type: Theta.\n\nA quiet recording.\n\n"
                           "Created by Test Creator. All credit belongs to Test Creator.\n\nFree listening service. "
                           "Intended for meditation and enjoyment; no particular effect is guaranteed."));
  // The program stands on a line of its own, and the wave type shares the next with the state of
  // the recording, parted by a dot.
  EXPECT_EQ(OrvoDeviDiviPage::subtitleOf(track), QStringLiteral("Program association: Rest\nCreator-documented: Theta · "
                                                                "Shared recording unavailable"));
}

}  // namespace
