// The Church page over the loopback document store and the fake media tool, tapped at its window:
// sections, collections and recordings; playing, stopping and the play generation; exits, a
// missing tool and a tool that ignores the terminate signal; leaving the page.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/devotion/orvo_church_library.h"
#include "app/devotion/pages/orvo_church_screen.h"
#include "app/devotion/pages/orvo_devotion_registration.h"
#include "app/media/orvo_media_process.h"
#include "app/media/orvo_media_tool.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::DocumentFault;
using orvo::test::DocumentStoreServer;
using orvo::test::FakeToolSettings;
using orvo::test::ToolFolder;
using orvo::test::waitUntil;

// Each test calls open() once SetUp has filled the store and shown the window, so faults, tool
// settings, pageClock and toolExecutable must be set before the step that reads them. The helpers
// reach the page through screen and go through real clicks; TearDown then checks that the page and
// its tools have gone.
class ChurchScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.installFake();
    settings.set("ORVO_FAKE_LOG", folder.logPath().toUtf8());
    const QString sacraments = OrvoChurchLibrary::categoriesPath(OrvoChurchSection::sacraments);
    // "Story 2" and "Story 10" tell number order from plain text order, which would put "Story 10"
    // first because '1' sorts before '2'.
    store.put(sacraments + "/advent", {{"title", "Story 2"}, {"description", "Advent readings"}});
    // This collection has no items stored under it, which makes it the empty listing when it is
    // opened.
    store.put(sacraments + "/lent", {{"title", "Story 10"}});
    const QString advent = OrvoChurchLibrary::itemsPath(OrvoChurchSection::sacraments, "advent");
    store.put(advent + "/one", {{"title", "Sermon 1"}, {"audioUrl", "https://cdn.test/one.mp3"}});
    store.put(advent + "/two", {{"title", "Sermon 2"}, {"audioUrl", "https://cdn.test/two.mp3"}});
    // Has no audioUrl, so tapping it must not start anything.
    store.put(advent + "/mute", {{"title", "Sermon 3"}});
    store.put(OrvoChurchLibrary::categoriesPath(OrvoChurchSection::sermons) + "/sunday", {{"title", "Sunday"}});

    window = std::make_unique<OrvoMessenger>();
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    window->resize(420, 900);
    window->show();
    // The clicks are sent to the native window handle, so the window has to be on screen before
    // any test runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A plain route below the page, so that popping the page leaves the navigator with something
    // to show.
    navigator->push(new OrvoRoute(new QWidget, "home"));
  }
  // No tool outlives its test. A page popped a moment ago only goes once deferred deletes run
  // (a nested processEvents keeps it, playing on); then the fake clock passes the kill of a tool
  // that ignored the terminate signal, and every tool the test started must have gone.
  void TearDown() override {
    // A test that left the page itself has nothing to pop here: screen is already null, or another
    // route is current.
    if (screen && navigator->currentRoute() && navigator->currentRoute()->widget() == screen) navigator->pop();
    EXPECT_TRUE(orvo::test::waitUntilSettled([&] { return screen.isNull(); })) << "the page did not go";
    clock.advance(OrvoMediaProcess::kKillAfterMicros);
    for (const qint64 pid : folder.pids()) {
      EXPECT_TRUE(waitUntil([pid] { return !orvo::test::processRuns(pid); })) << "tool " << pid << " outlived its test";
    }
  }

  // Builds a new library on each call, on the fake clock even when the page runs on the system
  // one. The token is a fixed string, so no sign-in is involved.
  std::shared_ptr<OrvoChurchLibrary> library() {
    OrvoChurchLibraryOptions options;
    options.network.ssl = store.clientSslConfiguration();
    options.clock = &clock;
    return std::make_shared<OrvoChurchLibrary>(
        store.documentsRoot(), []() -> QCoro::Task<QString> { co_return QStringLiteral("church-token"); }, options);
  }
  // Puts a new page on the navigator. The executable path and the page's clock are read here, so
  // changing toolExecutable or pageClock afterwards has no effect on the page already open.
  void open(OrvoChurchSection section = OrvoChurchSection::sacraments) {
    const QString executable = toolExecutable.isEmpty() ? folder.executable() : toolExecutable;
    int* asked = &finderCalls;
    std::optional<OrvoCompletion<void>>* gate = &finderGate;
    // The finder holds pointers to the fixture's counter and gate rather than copies, so a test
    // can set the gate after the page is open. The call is counted before the gate is looked at,
    // so a held finder already shows in finderCalls.
    OrvoChurchAudioToolFinder finder = [executable, asked, gate]() -> QCoro::Task<QString> {
      ++*asked;
      if (*gate) {
        const OrvoCompletion<void> held = **gate;
        auto waiting = held.wait();
        co_await waiting;
      }
      auto resolving = resolveOrvoMediaTool(QStringLiteral("ffplay"), executable);
      co_return co_await resolving;
    };
    screen = new OrvoChurchScreen(library(), finder, section, pageClock);
    navigator->push(new OrvoRoute(screen, "faith/church"));
    settle();
  }
  // Runs the event loop several times because handling one event can post another. With ms it
  // first waits that much real time, which gives something unwanted the chance to happen; the fake
  // clock does not move.
  void settle(int ms = 0) {
    if (ms) QTest::qWait(ms);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  // True once the listing has left loading, whether it succeeded or failed, so a caller that needs
  // rows must check them too. The comma runs settle() only after a successful wait and lets the
  // page lay out its new rows. After a tap it relies on the page having gone back to loading by
  // then, since an old result would pass at once.
  bool loaded() {
    return waitUntil([&] { return screen && screen->listing() != OrvoChurchScreen::Listing::loading; }) &&
           (settle(), true);
  }
  QWidget* find(const QString& key) const { return screen ? screen->findChild<QWidget*>(key) : nullptr; }
  // A failed ASSERT here only leaves this helper; the test itself goes on, and its own checks
  // follow with the tap not made.
  void tap(const QString& key) {
    QWidget* widget = find(key);
    ASSERT_TRUE(widget && widget->isVisible()) << key.toStdString();
    // The click lands on a point of the window, so a row below the visible part of the list must
    // first be scrolled into view. Only the nearest scroll area above the widget is moved.
    for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
        scroll->ensureWidgetVisible(widget);
        break;
      }
    }
    ASSERT_TRUE(orvo::test::waitClickable(widget)) << key.toStdString();
    // Sent to the window and not to the widget, so Qt finds the receiver by position and anything
    // lying over the widget would take the click instead.
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(widget->window(), widget->rect().center()));
    settle();
  }
  // "(none)" stands for a widget that is missing or is not a text, which keeps it apart from a
  // text that is present but empty.
  QString text(const QString& key) const {
    auto* shown = qobject_cast<OrvoText*>(find(key));
    return shown ? shown->text() : QStringLiteral("(none)");
  }
  // Titles in the order the page holds them, so comparisons check the sorting as well. Needs a
  // live page, unlike find().
  QStringList rowTitles() const {
    QStringList titles;
    for (const OrvoChurchRecord& record : screen->records()) titles << record.title;
    return titles;
  }
  // Opens the collection with two playable recordings and a silent one. It waits before the tap
  // for the row to exist, and after it for the collection's own items.
  void openAdvent() {
    ASSERT_TRUE(loaded());
    tap("church-record-advent");
    ASSERT_TRUE(loaded());
  }
  bool playing() { return waitUntil([&] { return screen->isPlaying(); }) && (settle(), true); }

  // Members are destroyed in reverse order: the window and the widgets it owns go first, while the
  // gate, the store and the clock they may still use are alive.
  OrvoFakeClock clock;
  OrvoClock* pageClock = &clock;  // the page's own; the library's is always the fake one
  DocumentStoreServer store{clock};
  ToolFolder folder;
  FakeToolSettings settings;
  QString toolExecutable;  // empty: the folder with the fake tool
  int finderCalls = 0;
  // Empty lets the finder answer straight away; once emplaced, a finder call waits until
  // complete(), which keeps the page in its opening state for as long as a test needs.
  std::optional<OrvoCompletion<void>> finderGate;
  std::unique_ptr<OrvoMessenger> window;
  OrvoNavigator* navigator = nullptr;
  // Becomes null when the page is destroyed, which is how the tests tell a page that has really
  // gone from one that was only popped.
  QPointer<OrvoChurchScreen> screen;
};

TEST_F(ChurchScreenTest, BrowsesASectionAndPlaysARecordingUntilStop) {
  // The first listing is held back 300 ms, once, so that the loading state can be seen. It must be
  // set before open(), which starts the request.
  DocumentFault slow;
  slow.delayMs = 300;
  slow.times = 1;
  store.setFault(OrvoChurchLibrary::categoriesPath(OrvoChurchSection::sacraments), slow);
  open();
  EXPECT_TRUE(find("church-loading"));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(rowTitles(), (QStringList{"Story 2", "Story 10"}));
  EXPECT_EQ(text("church-title"), "Church");
  EXPECT_TRUE(qobject_cast<OrvoChip*>(find("church-section-sacraments"))->isSelected());

  tap("church-record-advent");
  ASSERT_TRUE(loaded());
  EXPECT_EQ(text("church-title"), "Story 2");
  EXPECT_EQ(text("church-collection-description"), "Advent readings");
  EXPECT_EQ(rowTitles(), (QStringList{"Sermon 1", "Sermon 2", "Sermon 3"}));
  // Opening the collection asked the store for its items exactly once.
  EXPECT_EQ(store.count("churchSections/sacraments/items/advent/subitems"), 1);

  tap("church-record-mute");  // no audio: nothing
  EXPECT_FALSE(screen->isOpening());
  EXPECT_FALSE(find("church-player"));

  tap("church-record-one");
  // The tool may already have started while tap() was settling, so either state is right here; the
  // player shows in both.
  EXPECT_TRUE(screen->isOpening() || screen->isPlaying());
  ASSERT_TRUE(find("church-player"));
  EXPECT_EQ(text("church-player-title"), "Sermon 1");
  ASSERT_TRUE(playing());
  EXPECT_EQ(text("church-player-state"), "Playing");
  EXPECT_EQ(screen->playingId(), QString("one"));
  // The page can report playing before the tool has written its log line, so the log is waited for
  // and not read at once.
  ASSERT_TRUE(waitUntil([&] { return folder.runs().size() == 1; }));
  // The logged run holds the arguments only: no display window, exit at the end of the recording,
  // errors only, then the address.
  EXPECT_EQ(folder.runs()[0], (QStringList{"-nodisp", "-autoexit", "-loglevel", "error", "https://cdn.test/one.mp3"}));
  // Read while it plays, because the process has to be followed after the page has let go of it.
  const qint64 pid = screen->playerProcessId();
  EXPECT_TRUE(orvo::test::processRuns(pid));

  tap("church-player-stop");
  // The player leaves the page with the tap, while the process needs a moment more to end, hence
  // the wait below.
  EXPECT_FALSE(find("church-player"));
  EXPECT_FALSE(screen->playingId());
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(pid); }));
  // A tool ended by the stop button is not reported as a failed play.
  EXPECT_FALSE(screen->statusLine());
}

TEST_F(ChurchScreenTest, ANewPlayEndsTheOneBeforeAndAChangeOfSectionStopsIt) {
  open();
  openAdvent();
  tap("church-record-one");
  ASSERT_TRUE(playing());
  // Each tool has logged its start before it is ended (a tool ended sooner may log nothing).
  ASSERT_TRUE(waitUntil([&] { return folder.runs().size() == 1u; }));
  const qint64 first = screen->playerProcessId();
  tap("church-record-two");
  ASSERT_TRUE(playing());
  EXPECT_EQ(screen->playingId(), QString("two"));
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(first); }));
  ASSERT_TRUE(waitUntil([&] { return folder.runs().size() == 2u; }));
  // The playing recording starts again from the beginning.
  const qint64 second = screen->playerProcessId();
  tap("church-record-two");
  // The page may still count as playing with the old tool, so only a different process id shows
  // that the restart took place.
  ASSERT_TRUE(waitUntil([&] { return screen->isPlaying() && screen->playerProcessId() != second; }));
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(second); }));
  EXPECT_TRUE(waitUntil([&] { return folder.runs().size() == 3u; }));

  const qint64 third = screen->playerProcessId();
  tap("church-section-sermons");
  EXPECT_FALSE(screen->isPlaying());
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(third); }));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(rowTitles(), (QStringList{"Sunday"}));
  // Changing the section also leaves the open collection: the list is back at the collections of
  // the new section.
  EXPECT_FALSE(screen->openCollection());
}

TEST_F(ChurchScreenTest, ExitCodesEndThePlayWithOrWithoutASentence) {
  // With these the fake ends on its own; elsewhere it runs until it is told to end.
  settings.set("ORVO_FAKE_LINES", "2").set("ORVO_FAKE_INTERVAL_MS", "20");
  open();
  openAdvent();
  settings.set("ORVO_FAKE_EXIT", "0");
  tap("church-record-one");
  // The run count proves that a tool did start; without it, a play that never began would meet the
  // other two conditions.
  ASSERT_TRUE(waitUntil([&] { return folder.runs().size() == 1 && !screen->isPlaying() && !screen->isOpening(); }));
  settle();
  EXPECT_FALSE(find("church-player"));
  EXPECT_FALSE(screen->statusLine());

  // Changed between the two plays, so the second tool ends with code 1: the same natural end now
  // leaves a sentence, where code 0 left none.
  settings.set("ORVO_FAKE_EXIT", "1");
  tap("church-record-two");
  ASSERT_TRUE(waitUntil([&] { return screen->statusLine().has_value(); }));
  settle();
  EXPECT_EQ(text("church-status"), "Audio could not play. Please try again.");
  EXPECT_FALSE(find("church-player"));
}

TEST_F(ChurchScreenTest, AMissingToolCannotOpen) {
  ToolFolder empty;  // no tool in this one
  toolExecutable = empty.executable();
  open();
  openAdvent();
  tap("church-record-one");
  ASSERT_TRUE(waitUntil([&] { return screen->statusLine().has_value(); }));
  settle();
  // A tool that cannot be found has its own sentence, "could not open", apart from the "could not
  // play" of a tool that ran and failed.
  EXPECT_EQ(text("church-status"), "Audio could not open. Please try again.");
  EXPECT_FALSE(find("church-player"));
  EXPECT_FALSE(screen->isOpening());
}

TEST_F(ChurchScreenTest, TapsWhileOpeningDoNothingAndAStopThenStartsNoTool) {
  open();
  openAdvent();
  // Set only now, after the collection is open, so that the next tap stops halfway: the finder has
  // been called but has not answered.
  finderGate.emplace();
  tap("church-record-one");
  EXPECT_TRUE(screen->isOpening());
  EXPECT_EQ(text("church-player-state"), "Opening audio…");
  tap("church-record-two");
  // One finder call and the id still "one" show that the second tap was dropped, neither queued
  // nor put in place of the first.
  EXPECT_EQ(finderCalls, 1);
  EXPECT_EQ(screen->playingId(), QString("one"));
  tap("church-player-stop");
  EXPECT_FALSE(find("church-player"));
  // Lets the held finder go on after the stop, so its answer arrives for a play that no longer
  // exists.
  finderGate->complete();
  settle(100);  // time for a wrong start
  EXPECT_FALSE(screen->isPlaying());
  // The finder was out of date when it answered: no tool was started for it.
  EXPECT_EQ(folder.runs().size(), 0u);
  EXPECT_EQ(finderCalls, 1);
}

TEST_F(ChurchScreenTest, LeavingEndsTheToolAndOneThatIgnoresTheSignalIsKilledLater) {
  settings.set("ORVO_FAKE_IGNORE_TERM", "1");
  open();
  openAdvent();
  tap("church-record-one");
  ASSERT_TRUE(playing());
  ASSERT_TRUE(waitUntil([&] { return folder.pids().size() == 1; }));
  // Taken from the tool's log, so it stays usable once the page is gone.
  const qint64 pid = folder.pids().front();
  navigator->pop();
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return screen.isNull(); })) << "deleted on a later turn of the loop";
  // Real time passes but the fake clock stands still, so the kill cannot be due yet.
  settle(200);  // time for a wrong kill
  EXPECT_TRUE(orvo::test::processRuns(pid));  // it ignored the terminate signal
  // Reaches the grace period with the page already destroyed: the pending kill has to outlive the
  // page that started the tool.
  clock.advanceSeconds(3);
  EXPECT_TRUE(waitUntil([&] { return !orvo::test::processRuns(pid); }));
}

// As the home opens it, on the process's clock: the tool that ignores the terminate signal is
// killed 3 s after the page went.
TEST_F(ChurchScreenTest, OnTheSystemClockAToolThatIgnoresTheSignalIsKilledThreeSecondsAfterLeaving) {
  // Must come before open(), which hands the clock to the page.
  pageClock = &OrvoClock::system();
  settings.set("ORVO_FAKE_IGNORE_TERM", "1");
  open();
  openAdvent();
  tap("church-record-one");
  ASSERT_TRUE(playing());
  ASSERT_TRUE(waitUntil([&] { return folder.pids().size() == 1; }));
  const qint64 pid = folder.pids().front();
  QElapsedTimer sinceGone;
  // The signal is sent from QObject's destructor, after the page's own part is gone, so this timer
  // can start slightly later than the grace period. The 100 ms allowed in the last check covers
  // that.
  QObject::connect(screen.data(), &QObject::destroyed, [&sinceGone] { sinceGone.start(); });
  navigator->pop();
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return screen.isNull(); }));
  // Microseconds to milliseconds: 3 s gives 3000, so the tool must end within 5000 ms of the wait
  // and not before 2900 ms on the timer.
  const qint64 boundMs = OrvoMediaProcess::kKillAfterMicros / 1000;
  ASSERT_TRUE(waitUntil([&] { return !orvo::test::processRuns(pid); }, int(boundMs) + 2000));
  EXPECT_GE(sinceGone.elapsed(), boundMs - 100) << "killed before its grace";
}

TEST_F(ChurchScreenTest, AFailedListingOffersRetryAndAnEmptyOneSaysSo) {
  DocumentFault refused;
  // Refused once only, so the retry below meets a working store.
  refused.status = 401;
  refused.times = 1;
  store.setFault(OrvoChurchLibrary::categoriesPath(OrvoChurchSection::sacraments), refused);
  open();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(screen->listing(), OrvoChurchScreen::Listing::failed);
  EXPECT_EQ(text("church-failure"), "Church could not load. Check your connection and sign-in.");
  tap("church-retry");
  ASSERT_TRUE(loaded());
  EXPECT_EQ(rowTitles(), (QStringList{"Story 2", "Story 10"}));

  tap("church-record-lent");
  ASSERT_TRUE(loaded());
  EXPECT_EQ(text("church-empty"), "No published items in this section yet.");
  tap("church-categories");
  ASSERT_TRUE(loaded());
  EXPECT_FALSE(screen->openCollection());
  EXPECT_EQ(text("church-title"), "Church");
}

// Checks the order of the rules: a stored description wins once trimmed, then a title with its own
// sentence, then a general line. The general line depends on whether a collection is open, unless
// the second argument asks for a collection's line.
TEST_F(ChurchScreenTest, DescriptionLinesFollowTheirRules) {
  open(OrvoChurchSection::sermons);
  ASSERT_TRUE(loaded());
  const OrvoChurchRecord stored{"a", "Anything", "  Kept  ", std::nullopt};
  // The title is matched without its outer spaces, so " Prayers " still gets the sentence for
  // prayers.
  const OrvoChurchRecord prayers{"p", " Prayers ", "", std::nullopt};
  const OrvoChurchRecord plain{"b", "Sunday", "", std::nullopt};
  EXPECT_EQ(screen->recordDescription(stored, false), "Kept");
  EXPECT_EQ(screen->recordDescription(prayers, false), "Prayers for worship and personal reflection.");
  EXPECT_EQ(screen->recordDescription(plain, false), "Browse the recordings in this sermon collection.");
  tap("church-record-sunday");
  ASSERT_TRUE(loaded());
  OrvoChurchRecord withAudio = plain;
  withAudio.audioAddress = QUrl("https://cdn.test/x.mp3");
  EXPECT_EQ(screen->recordDescription(withAudio, false), "Listen to this recording.");
  // The same record as before, but inside an open collection it counts as a recording, and without
  // an address it is described as having no audio.
  EXPECT_EQ(screen->recordDescription(plain, false), "Audio is not available for this recording.");
  EXPECT_EQ(screen->recordDescription(plain, true), "Browse the recordings in this sermon collection.");
}

// Published titles and descriptions holding a long unbroken word or a link wrap inside the
// phone-wide page: in the list of collections, in an open one and in the player.
TEST_F(ChurchScreenTest, LongPublishedWordsStayInsideThePage) {
  // 150 letters in a 420-pixel window leave less than 3 pixels each, so the word cannot fit on one
  // line and has to be broken.
  const std::string word(150, 'w');
  const std::string link = "https://cdn.test/" + std::string(120, 'a') + "/index.html";
  const QString sermons = OrvoChurchLibrary::categoriesPath(OrvoChurchSection::sermons);
  store.put(sermons + "/long", {{"title", word}, {"description", "See " + word + " " + link}});
  store.put(OrvoChurchLibrary::itemsPath(OrvoChurchSection::sermons, "long") + "/item",
            {{"title", word + " " + link}, {"audioUrl", "https://cdn.test/one.mp3"}});
  // Each case names a place, the taps that lead there from the list of collections, and the text
  // that must be visible before anything is measured.
  const struct {
    const char* place;
    std::function<void()> reach;
    const char* shown;
  } cases[] = {
      {"the collections", [] {}, "church-record-description"},
      {"an open collection", [&] { tap("church-record-long"); }, "church-collection-description"},
      {"the player",
       [&] {
         tap("church-record-long");
         ASSERT_TRUE(loaded());
         tap("church-record-item");
       },
       "church-player-title"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    open(OrvoChurchSection::sermons);
    ASSERT_TRUE(loaded());
    c.reach();
    ASSERT_TRUE(waitUntil([&] { return find(QString::fromUtf8(c.shown)) && find(QString::fromUtf8(c.shown))->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return orvo::test::textsOutside(window.get()).isEmpty(); }))
        << orvo::test::textsOutside(window.get()).join(u'\n').toStdString();
    navigator->pop();
    // The next round's open() overwrites screen, so this page has to be gone first or nothing
    // would watch it any more.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return screen.isNull(); }));
  }
}

// At the largest text size the three section chips do not fit a phone's line: they wrap, each
// whole, and the list keeps inside the window instead of scrolling sideways.
TEST_F(ChurchScreenTest, AtTheLargestTextSizeTheSectionsKeepAPhoneWidth) {
  // The page is shown in the rig's window and not by open(), so screen stays null and the helpers
  // that go through it do not apply.
  orvo::test::PhoneRig rig(1.5);
  const QString executable = folder.executable();
  auto* page = new OrvoChurchScreen(
      library(), [executable]() -> QCoro::Task<QString> { co_return co_await resolveOrvoMediaTool(QStringLiteral("ffplay"), executable); },
      OrvoChurchSection::sacraments, &clock);
  ASSERT_TRUE(rig.show(page));
  ASSERT_TRUE(waitUntil([&] { return page->listing() != OrvoChurchScreen::Listing::loading; }));
  auto* list = page->findChild<QScrollArea*>(QStringLiteral("church-list"));
  ASSERT_TRUE(list);
  QStringList past;
  // The list is stored inside the condition so that a failure prints the chips found on the last
  // attempt.
  EXPECT_TRUE(waitUntil([&] { return (past = orvo::test::choicesPastTheWindow(&rig.window)).isEmpty(); }))
      << past.join(" | ").toStdString();
  for (OrvoChip* chip : page->findChildren<OrvoChip*>()) {
    // The chip's right edge in the viewport's coordinates; one cut off or pushed out sideways
    // would lie beyond the viewport's width.
    const int right = chip->mapTo(list->viewport(), QPoint(chip->width(), 0)).x();
    EXPECT_LE(right, list->viewport()->width()) << chip->label().toStdString();
  }
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "the list scrolls sideways";
}

TEST(ChurchWiring, TheRouteOfASectionOpensOnItsChip) {
  OrvoShellRegistry registry;
  orvoRegisterDevotion(registry);
  OrvoLiteChurchInputs inputs;
  inputs.documentsRoot = QUrl("https://127.0.0.1:1/v1/projects/p/databases/(default)/documents");
  // The co_return after the throw is not reached, but it makes the lambda a coroutine: the error
  // then travels in the task and appears when awaited, where a plain function would throw at the
  // call.
  inputs.requireIdToken = []() -> QCoro::Task<QString> { throw OrvoStateError(QStringLiteral("Sign in first.")); co_return QString(); };
  inputs.initialSection = OrvoChurchSection::sermons;
  // The registry picks the page by the type of the inputs, so this also checks that the
  // registration covers the church page.
  std::unique_ptr<QWidget> made(registry.pages.make(inputs));
  auto* page = qobject_cast<OrvoLiteChurch*>(made.get());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->screen()->section(), OrvoChurchSection::sermons);
  EXPECT_TRUE(qobject_cast<OrvoChip*>(page->findChild<QWidget*>("church-section-sermons"))->isSelected());
  // Signed out: the listing fails with the page's own sentence.
  ASSERT_TRUE(waitUntil([&] { return page->screen()->listing() == OrvoChurchScreen::Listing::failed; }));
}

}  // namespace
