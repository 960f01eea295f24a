// The university page's recordings: opening at the stored place, the place stored at every fifth
// second, on pause, seek, completion and course close, the player's failures, overlapping
// openings, and one run through the real player over the fake media tool.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "tests/library/pages/university_page_support.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_qt_printers.h"

using namespace university_page;
using orvo::test::FakeToolSettings;
using orvo::test::ToolFolder;

namespace {

const char kOpenFailed[] = "This audio could not be opened. Tap Retry.";
const char kPlayFailed[] = "Audio could not play. Tap Listen to retry.";

class UniversityAudioTest : public UniversityPageTest {
 protected:
  // Course "ca": two recordings and a text.
  void audioCourse() { oneDegree({courseOf("ca", {recordingOf("ra1"), recordingOf("ra2"), readingOf("rt", "core")})}); }
  // The rows are not visible while a reading is shown, so the book tab is tapped first when the
  // row cannot be found. The wait at the end covers the load that the tap starts.
  void openReading(const QString& id) {
    if (!find(QStringLiteral("university-reading-") + id)) tap(QStringLiteral("university-book-tab"));
    tap(QStringLiteral("university-reading-") + id);
    settleUntilIdle();
  }
  // Listen and Pause are the same button, so a second call while the recording plays pauses it.
  void play() {
    tap(QStringLiteral("university-audio-play"));
    settle();
  }
  OrvoSlider* slider() const { return find<OrvoSlider>(QStringLiteral("university-audio-slider")); }
  // Must build the same address as recordingOf, because the tests compare it with the logged
  // setUrl call.
  QString url(const char* id) const { return QStringLiteral("https://media.example.test/%1.mp3").arg(QLatin1String(id)); }
};

TEST_F(UniversityAudioTest, OpensAtTheStoredPlaceAndListenPlaysFromThere) {
  audioCourse();
  // 75 minutes and 3 seconds make 4503000 ms, shown as 75:03 because minutes are not carried into
  // hours. The length has to be set before the course opens, since the factory copies it into the
  // player it makes.
  recordingLength = (75 * 60 + 3) * 1000;
  // Places are stored in whole seconds while the player works in milliseconds, so 95 becomes a
  // seek to 95000.
  orvo::test::waitFor(preferences->setInt("zul_audio_seconds_ra1", 95));
  openCourse("ca");
  EXPECT_EQ(player().calls, (QStringList{"setUrl " + url("ra1"), "seek 95000"}));
  EXPECT_EQ(page->loadedAudioReading(), QString("ra1"));
  EXPECT_EQ(textOf("university-audio-position"), "1:35");
  EXPECT_EQ(textOf("university-audio-duration"), "75:03");
  ASSERT_TRUE(slider());
  EXPECT_EQ(slider()->value(), 95000);
  EXPECT_EQ(slider()->maximum(), 4503000);
  EXPECT_TRUE(slider()->isEnabled());
  EXPECT_EQ(textOf("university-book-tab"), "Audio details");
  EXPECT_EQ(textOf("university-reading-tab"), "Listen");
  EXPECT_EQ(textOf("university-audio-play"), "Listen");
  EXPECT_EQ(textOf("university-audio-complete"), "Listen to the end to mark it complete");
  EXPECT_FALSE(find(QStringLiteral("university-audio-complete"))->isEnabled());
  play();
  EXPECT_EQ(player().calls.last(), "play");
  EXPECT_EQ(textOf("university-audio-play"), "Pause");
}

TEST_F(UniversityAudioTest, StoresEveryFifthSecondAndThePlaceOfAPause) {
  audioCourse();
  // Connected before the course opens, so that a write made during the opening would be listed
  // too.
  recordPlaces("ra1");
  openCourse("ca");
  // With no stored place there is no seek after setUrl.
  EXPECT_EQ(player().calls, QStringList{"setUrl " + url("ra1")});
  EXPECT_EQ(textOf("university-audio-position"), "0:00");
  play();
  // Only 0, 5000 and 10000 fall on a fifth second. The repeated 5000 must not write a second time,
  // and 12700 is shown as 0:12 but not stored yet.
  for (qint64 ms : {0, 1000, 2000, 3000, 4000, 5000, 5000, 6000, 9000, 10000, 11000, 12000, 12700}) player().sendPosition(ms);
  settle();
  EXPECT_EQ(placeWrites, (QList<qint64>{0, 5, 10}));
  EXPECT_EQ(textOf("university-audio-position"), "0:12");
  EXPECT_EQ(slider()->value(), 12700);
  play();
  EXPECT_EQ(player().calls.last(), "pause");
  // The pause stores the place even between marks: 12700 ms is cut down to 12 seconds.
  EXPECT_EQ(placeWrites, (QList<qint64>{0, 5, 10, 12}));
  EXPECT_EQ(textOf("university-audio-play"), "Listen");
}

TEST_F(UniversityAudioTest, TheEndEnablesCompletionAndAConfirmedRecordingReopensAtTheStart) {
  audioCourse();
  recordingLength = 12500;
  openCourse("ca");
  play();
  player().sendPosition(12500);
  // The player is made to report that it is no longer playing before the state arrives, so the
  // page sees both together, as at a real end.
  player().steeredPlaying = false;
  player().sendState(ZulAudioProcessingState::completed);
  settle();
  EXPECT_TRUE(page->audioCompleted());
  // The end is stored although it is no mark: 12500 ms gives 12.
  EXPECT_EQ(storedPlace("ra1"), 12);
  EXPECT_EQ(textOf("university-audio-complete"), "Complete this audio");
  tap(QStringLiteral("university-audio-complete"));
  settleUntilIdle();
  // The 7 is the catalogue version set in SetUp.
  EXPECT_TRUE(service->calls.contains("confirmReading 7 ra1"));
  EXPECT_EQ(message(), "Reading complete. You can keep browsing.");
  // Confirming removes the stored place. That is why the reopening below logs setUrl with no seek
  // after it.
  EXPECT_FALSE(storedPlace("ra1"));
  openReading("ra1");
  // Looks only at the calls from the last stop on, leaving out those of the first opening.
  EXPECT_EQ(player().calls.mid(player().calls.lastIndexOf("stop")), (QStringList{"stop", "setUrl " + url("ra1")}));
  EXPECT_EQ(textOf("university-audio-position"), "0:00");
  EXPECT_FALSE(page->audioCompleted());
}

TEST_F(UniversityAudioTest, OpeningFailuresOfferRetryAndKeepTheStoredPlace) {
  ZulReadingAssignment silent = recordingOf("rs");
  // Without a source address the opening fails before any player call could succeed, so this row
  // needs no failing key.
  silent.sourceUrl.reset();
  oneDegree({courseOf("ca", {recordingOf("ra1")}), courseOf("cs", {silent})});
  orvo::test::waitFor(preferences->setInt("zul_audio_seconds_ra1", 40));
  struct Row {
    const char* what;
    const char* course;
    QSet<QString> failing;
  } rows[] = {
      {"no source", "cs", {}},
      {"the probe fails", "ca", {"setUrl"}},
      {"the seek to the stored place fails", "ca", {"seek"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh page per case: the page makes its player at the first audio opening.
    playerFactory = [this, failing = row.failing]() -> std::shared_ptr<ZulAudioPlayer> {
      auto made = std::make_shared<orvo::test::SteeredAudioPlayer>();
      made->failing = failing;
      players.push_back(made);
      return made;
    };
    open();
    // Opening makes a new page that is in no degree yet, so the degree has to be entered again in
    // each turn.
    enterFirstDegree();
    settle();
    tap(QStringLiteral("university-course-") + QString::fromLatin1(row.course));
    settleUntilIdle();
    EXPECT_EQ(message(), kOpenFailed);
    // A failed seek counts as a failed opening: the address was accepted, yet no recording is
    // loaded and no play button is shown.
    EXPECT_FALSE(page->loadedAudioReading());
    EXPECT_FALSE(find(QStringLiteral("university-audio-play")));
    ASSERT_TRUE(find(QStringLiteral("university-retry")));
    // Closing after a failed opening must not store the empty place over the saved one.
    tap(QStringLiteral("university-close-course"));
    EXPECT_EQ(storedPlace("ra1"), 40);
  }
  // Retry opens once the fault is gone.
  tap(QStringLiteral("university-course-ca"));
  settleUntilIdle();
  // The page from the last row still holds the player whose seek fails. Clearing the set repairs
  // that same player, so Retry can reach the stored 40 seconds.
  player().failing.clear();
  tap(QStringLiteral("university-retry"));
  settleUntilIdle();
  EXPECT_EQ(page->loadedAudioReading(), QString("ra1"));
  EXPECT_EQ(textOf("university-audio-position"), "0:40");
}

TEST_F(UniversityAudioTest, PlaybackFailuresShowTheirSentenceAndListenTriesAgain) {
  audioCourse();
  orvo::test::waitFor(preferences->setInt("zul_audio_seconds_ra1", 20));
  openCourse("ca");
  play();
  // A failure during playback also ends playing, so the flag is dropped before the state is sent.
  player().steeredPlaying = false;
  player().sendState(ZulAudioProcessingState::failed);
  settle();
  EXPECT_EQ(message(), kPlayFailed);
  // Unlike a failed opening, a playback failure keeps the recording loaded, so Listen can try
  // again without reopening.
  EXPECT_EQ(page->loadedAudioReading(), QString("ra1"));

  // A play that fails leaves the button on Listen. The next one that succeeds also clears the
  // message.
  player().failing = {"play"};
  play();
  EXPECT_EQ(message(), kPlayFailed);
  EXPECT_EQ(textOf("university-audio-play"), "Listen");
  player().failing.clear();
  play();
  EXPECT_TRUE(message().isEmpty());
  EXPECT_EQ(textOf("university-audio-play"), "Pause");

  player().failing = {"pause"};
  play();
  EXPECT_EQ(message(), kPlayFailed);
  // A pause that fails leaves the stored place as it was.
  EXPECT_EQ(storedPlace("ra1"), 20);

  player().failing = {"seek"};
  // The target of 61 seconds must not be stored when the seek fails, so the place stays at 20.
  orvo::test::waitFor(page->seekAudio(61000));
  settle();
  EXPECT_EQ(message(), "Audio could not seek. Tap Listen to retry.");
  EXPECT_EQ(storedPlace("ra1"), 20);
  EXPECT_EQ(page->loadedAudioReading(), QString("ra1"));
}

TEST_F(UniversityAudioTest, DraggingTheSliderMovesThePlaceAndItsEndSeeksAndStores) {
  audioCourse();
  recordingLength = 200000;
  openCourse("ca");
  OrvoSlider* bar = slider();
  ASSERT_TRUE(bar);
  QWindow* handle = window->windowHandle();
  // The track's own centre line is used so that the press lands on the bar, not on the space
  // around it.
  const int y = int(bar->trackRect().center().y());
  const QPoint start = at(bar, QPoint(int(bar->positionOf(0)), y));
  const QPoint quarter = at(bar, QPoint(int(std::round(bar->positionOf(50000))), y));
  const QPoint half = at(bar, QPoint(int(std::round(bar->positionOf(100000))), y));
  QTest::mousePress(handle, Qt::LeftButton, {}, start);
  // The drag goes through a point in between, so the slider gets more than one move before the
  // release.
  QTest::mouseMove(handle, quarter);
  QTest::mouseMove(handle, half);
  settle();
  // The slider's own value is the reference from here on, because mouse points are whole pixels.
  // In a 480 wide window one pixel of this 200000 ms recording is over 400 ms, hence the tolerance
  // of 1500.
  const qint64 dragged = std::llround(slider()->value());
  EXPECT_NEAR(dragged, 100000, 1500);
  EXPECT_EQ(textOf("university-audio-position"), OrvoLiteUniversity::audioTime(dragged));
  // While dragged, the shown place follows the thumb and player positions do not pull it back.
  player().sendPosition(3000);
  settle();
  EXPECT_EQ(textOf("university-audio-position"), OrvoLiteUniversity::audioTime(dragged));
  EXPECT_EQ(slider()->value(), dragged);
  // Dragging only moves the shown place. The player gets a single seek, at the release.
  EXPECT_FALSE(player().calls.last().startsWith("seek"));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, half);
  settle();
  EXPECT_EQ(player().calls.last(), "seek " + QString::number(dragged));
  // Whole-number division, as in the page: 100400 ms would be stored as 100.
  EXPECT_EQ(storedPlace("ra1"), dragged / 1000);
}

TEST_F(UniversityAudioTest, AnotherOpeningStopsFirstAndClosingTheCourseStoresThenStops) {
  audioCourse();
  recordPlaces("ra2");
  openCourse("ca");
  play();
  // The 0 is a mark and is stored; 33000 is not. Opening another reading stops the player without
  // storing, so the place of ra1 stays at 0.
  player().sendPosition(0);
  player().sendPosition(33000);
  openReading("rt");
  EXPECT_EQ(player().calls.last(), "stop");
  EXPECT_FALSE(page->loadedAudioReading());
  EXPECT_EQ(find<OrvoText>(QStringLiteral("university-reader-text"))->text(), "Text of rt");
  EXPECT_EQ(storedPlace("ra1"), 0) << "33 s is no mark";

  openReading("ra2");
  // The second recording reuses the first player, so player() still means the one in use.
  EXPECT_EQ(players.size(), 1u) << "one player per page";
  play();
  // The first mark of a newly opened recording counts, whatever the last one saved before.
  player().sendPosition(0);
  player().sendPosition(47300);
  settle();
  EXPECT_EQ(placeWrites, QList<qint64>{0});
  tap(QStringLiteral("university-close-course"));
  // Closing the course does store the place, 47300 ms as 47, unlike the change of reading above.
  EXPECT_EQ(placeWrites, (QList<qint64>{0, 47}));
  EXPECT_EQ(player().calls.last(), "stop");
  EXPECT_FALSE(page->loadedAudioReading());
  EXPECT_TRUE(find(QStringLiteral("university-course-ca")));
}

TEST_F(UniversityAudioTest, TheLatestOpeningWinsAlsoForTheSameRecording) {
  audioCourse();
  openCourse("ca");
  // The gate holds back setUrl until it is completed, so the three openings below overlap. It is
  // set after the course has opened, or that first opening would hang.
  player().urlGate = OrvoCompletion<void>();
  const ZulCourse course = service->catalog.degrees.first().courses.first();
  page->openReadingOf(course, course.readings.at(0));
  page->openReadingOf(course, course.readings.at(1));
  // The same recording is opened twice in a row, so the page cannot tell the openings apart by
  // reading id alone.
  page->openReadingOf(course, course.readings.at(1));
  settle();
  // Releases the held openings. The overtaken ones must neither load their recording nor show a
  // failure.
  player().urlGate->complete();
  settleUntilIdle();
  EXPECT_EQ(page->loadedAudioReading(), QString("ra2"));
  EXPECT_TRUE(message().isEmpty()) << message().toStdString();
  EXPECT_TRUE(find(QStringLiteral("university-audio-play")));
}

TEST_F(UniversityAudioTest, ClosingThePageDisposesThePlayerWithoutStoring) {
  audioCourse();
  openCourse("ca");
  play();
  player().sendPosition(7000);
  // A second owner keeps the player alive after the page is gone, so its calls can still be read
  // and events sent from it.
  std::shared_ptr<orvo::test::SteeredAudioPlayer> kept = players.back();
  window.reset();
  settle();
  EXPECT_EQ(kept->calls.last(), "dispose");
  // 7 seconds is no mark, and closing the page stores nothing, so no place exists at all.
  EXPECT_FALSE(storedPlace("ra1"));
  // Events after the page went reach nobody.
  kept->sendPosition(10000);
  settle();
  EXPECT_FALSE(storedPlace("ra1"));
}

TEST_F(UniversityAudioTest, ARefusingPreferenceWriterLeavesPlacesInMemoryAndThePageWorking) {
  // The co_return after the throw makes the lambda a coroutine, so the error travels in the task
  // and is met when the task is awaited, not at the call.
  preferences->setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoIoError(QStringLiteral("refused"), 28);
    co_return;
  });
  audioCourse();
  // Form feeds divide the text into three pages, so there is a next page to turn to and bookmark.
  service->texts["rt"] = QStringLiteral("1\f2\f3");
  openCourse("ca");
  play();
  player().sendPosition(5000);
  settle();
  EXPECT_EQ(storedPlace("ra1"), 5);
  openReading("rt");
  tap(QStringLiteral("university-reader-next"));
  tap(QStringLiteral("university-reader-bookmark"));
  EXPECT_EQ(page->pageIndex(), 1);
  EXPECT_EQ(page->bookmarks(), QList<int>{1});
  openReading("ra1");
  // The place comes from memory, as the refused write never reached the file.
  EXPECT_EQ(player().calls.last(), "seek 5000");
  EXPECT_EQ(textOf("university-audio-position"), "0:05");
  EXPECT_TRUE(message().isEmpty());
}

// The real player over the fake media tool: the probe gives 12.5 s, playback runs a second per line.
TEST_F(UniversityAudioTest, TheRealPlayerStoresItsMarksAndRefusesPlainHttp) {
  ToolFolder folder;
  folder.installFake();
  FakeToolSettings tool;
  // Fourteen lines of one second each reach past the 12.5 second length, and at 20 ms a line the
  // run takes well under the ten seconds allowed below.
  tool.set("ORVO_FAKE_LOG", folder.logPath().toUtf8())
      .set("ORVO_FAKE_PROBE", "12.500000\n")
      .set("ORVO_FAKE_STEP", "1.0")
      .set("ORVO_FAKE_INTERVAL_MS", "20")
      .set("ORVO_FAKE_LINES", "14");
  playerFactory = [&folder] { return std::make_shared<ZulAudioPlayer>(ZulAudioPlayer::Options{{}, {}, folder.context()}); };
  ZulReadingAssignment plain = recordingOf("rh");
  plain.sourceUrl = QStringLiteral("http://media.example.test/rh.mp3");
  oneDegree({courseOf("ca", {recordingOf("ra1"), plain})});
  recordPlaces("ra1");
  openCourse("ca");
  EXPECT_EQ(textOf("university-audio-duration"), "0:12");
  play();
  EXPECT_TRUE(orvo::test::waitUntil([this] { return page->audioCompleted(); }, 10000));
  settle();
  // The final 12 comes from the completion, at 12.5 seconds, after the marks at 0, 5 and 10.
  EXPECT_EQ(placeWrites, (QList<qint64>{0, 5, 10, 12}));
  EXPECT_EQ(textOf("university-audio-position"), "0:12");
  EXPECT_EQ(textOf("university-audio-complete"), "Complete this audio");

  // Stored at 5 s, it plays on from there.
  orvo::test::waitFor(preferences->setInt("zul_audio_seconds_ra1", 5));
  openReading("ra1");
  play();
  // Each of the two openings probes once and each playback is a run of its own, so the fourth run
  // is the second playback.
  EXPECT_TRUE(orvo::test::waitUntil([&folder] { return folder.runs().size() >= 4; }, 5000));
  const QStringList run = folder.runs().back();
  // The value follows its option in the argument list. If "-ss" were absent, the index would
  // become 0 and the comparison would fail on the first argument.
  EXPECT_EQ(run.at(run.indexOf("-ss") + 1), "5.000");
  tap(QStringLiteral("university-audio-play"));

  // Counted right before the opening, so any new run must come from the plain address.
  const size_t runs = folder.runs().size();
  openReading("rh");
  EXPECT_EQ(message(), kOpenFailed);
  EXPECT_EQ(folder.runs().size(), runs) << "no probe of a plain http address";
  // The page goes here and not in TearDown, because the folder and the tool settings are locals
  // that no longer exist by then.
  window.reset();
  orvo::test::settle(100);
}

}  // namespace
