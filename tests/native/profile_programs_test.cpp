// The profile programs driven at the window: the Diagnostics & Settings hub and its session-only
// settings, the Didido Dezi rooms with their stories and notebooks, the Rovoda Maps studio (with a
// map from elsewhere that has a parent cycle), the registry, and pushes inside the tab host.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtGui/QWindow>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/native/native_profile_diagnostics.h"
#include "app/native/native_profile_kit.h"
#include "app/native/native_profile_programs.h"
#include "app/native/native_profile_rovoda_maps.h"
#include "app/native/native_profile_team.h"
#include "app/native/orvo_native_registration.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_choices.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/native/profile_test_rig.h"

using orvo::test::ProfileProgramsRig;
using orvo::test::waitUntil;
using orvo::test::waitUntilSettled;

namespace {

// In the phone look under a light day theme the status box's faint tint shows the light page, so
// its message needs a dark ink; on the default dark page its light inks stay.
TEST(ProfileKit, AStatusReadsOnThePageItStandsOn) {
  // Two loops give four cases, each with its own window and page so that no palette or theme
  // carries over. The trace puts the case, such as "light page, negative", in front of a failure.
  for (const bool light : {true, false}) {
    for (const bool positive : {false, true}) {
      SCOPED_TRACE(std::string(light ? "light page, " : "dark page, ") + (positive ? "positive" : "negative"));
      QWidget window;
      OrvoAppearanceController controller;
      const OrvoTheme theme = OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::cloudWhite, false);
      auto* page = new QWidget;
      QPalette ground = page->palette();
      ground.setColor(QPalette::Window, light ? theme->scaffoldBackgroundColor : QColor::fromRgba(0xFF070B18));
      page->setPalette(ground);
      // A child widget does not paint its palette's window colour unless this is set. Without it
      // the ground chosen above would be missing from the pixels that the ink is measured against.
      page->setAutoFillBackground(true);
      auto* column = new QVBoxLayout(page);
      auto* status = new CanonicalStatus(QStringLiteral("Using the original default values for this session."), positive);
      column->addWidget(status);
      column->addStretch(1);
      auto* outer = new QVBoxLayout(&window);
      outer->setContentsMargins(0, 0, 0, 0);
      // The light page is wrapped in the appearance and theme scopes, while the dark page goes
      // straight into the window and so exercises the status box with no theme scope around it.
      if (light) {
        auto* scope = new OrvoAppearanceScope(&controller);
        auto* themeScope = new OrvoThemeScope(theme);
        // With no animation the theme is in force at once; otherwise the reading could catch
        // colours halfway through a change.
        themeScope->setAnimationDuration(0);
        themeScope->setChild(page);
        scope->setChild(themeScope);
        outer->addWidget(scope);
      } else {
        outer->addWidget(page);
      }
      window.resize(420, 300);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      // An exposed window does not prove that the layout has given the status box its size, so the
      // measurement waits for a real height.
      ASSERT_TRUE(waitUntil([&] { return status->isVisible() && status->height() > 0; }));
      auto* text = status->findChild<OrvoText*>(QStringLiteral("canonical-status-text"));
      ASSERT_NE(text, nullptr);
      const orvo::test::InkReading reading = orvo::test::readInkOf(&window, text);
      // The same floor of 3.0 holds for all four cases, so an ink that suits one ground but fades
      // on the other fails here with its reading printed.
      EXPECT_GE(reading.ratio, 3.0) << orvo::test::describe(reading).toStdString();
    }
  }
}

// Month and day are written without padding, hour and minute with two digits on a 24-hour clock: 7
// March 2026 at 9:05 gives "3/7/2026 09:05", and midnight gives "00:00".
TEST(ProfileKit, DatesAndIds) {
  const struct {
    QDateTime at;
    const char* shown;
  } dates[] = {
      {QDateTime(QDate(2026, 3, 7), QTime(9, 5)), "3/7/2026 09:05"},
      {QDateTime(QDate(2026, 12, 31), QTime(23, 59)), "12/31/2026 23:59"},
      {QDateTime(QDate(2027, 1, 1), QTime(0, 0)), "1/1/2027 00:00"},
  };
  for (const auto& row : dates) EXPECT_EQ(canonicalDate(row.at), row.shown);

  // Two ids in one microsecond still differ.
  OrvoFakeClock clock;
  // The clock is handed over by address and stands still between the two id calls, which is what
  // puts both ids in the same microsecond.
  setCanonicalClock(&clock);
  const QString first = canonicalLocalId("health-note");
  const QString second = canonicalLocalId("health-note");
  // Taken back before the local clock goes out of scope; otherwise later users of the canonical
  // clock would be left with a dangling pointer.
  setCanonicalClock(nullptr);
  // The exact form, prefix, dash and microseconds, is pinned for the first id. The second is
  // merely required to differ, so the way a clash is resolved stays free to change.
  EXPECT_EQ(first, "health-note-" + QString::number(clock.nowMicros()));
  EXPECT_NE(first, second);
}

TEST(ProfileKit, ActionCardsWithoutAnActionDoNothing) {
  int taps = 0;
  CanonicalActionCard live("map", "Live", "detail", [&] { ++taps; }, "live");
  // The empty braces stand for a missing action. Tapping such a card must leave the counter alone,
  // so one tap on each card totals 1.
  CanonicalActionCard idle("map", "Idle", "detail", {}, "idle");
  live.tap();
  idle.tap();
  EXPECT_EQ(taps, 1);
  // Focus follows the action: a card that does something can be reached from the keyboard, and one
  // without an action is skipped.
  EXPECT_EQ(live.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(idle.focusPolicy(), Qt::NoFocus);
}

// The hub

class ProfileHub : public ::testing::Test {
 protected:
  ProfileProgramsRig rig;
  OrvoPageRegistry pages;
  int unityMade = 0;

  // Each call builds a new hub and opens it in the same rig, over the same page registry. The
  // tests use a second call to see what does not outlive a hub.
  void openHub(OrvoCanonicalProfileAdapters adapters = {}) {
    rig.open(orvoCanonicalDiagnosticsSettings([] {}, [] {}, std::move(adapters), &pages));
  }
  // Reads the line under a card's title. The card must be on show, because the result of the
  // search is used directly.
  QString detail(const char* key) const { return rig.find<CanonicalActionCard>(key)->detail(); }
  // The depth is noted before the pop because the check compares against it. Waiting for the
  // routes to settle as well keeps the next tap from landing on a page that is still leaving.
  void back() {
    const int depth = rig.depth();
    rig.navigator->pop();
    ASSERT_TRUE(waitUntilSettled([&] { return rig.depth() == depth - 1 && orvo::test::routesSettled(rig.window.get()); }));
  }
};

// The bells value is shared by the temple page, the system page and the hub card. It goes off on
// the first page, on again on the second, then off once more, so the hub is left away from its
// default before it is reopened.
TEST_F(ProfileHub, ASessionWriteShowsItsSentenceTheCardFollowsAndReopeningGivesTheDefaults) {
  openHub();
  EXPECT_EQ(rig.statusOf("diagnostics-settings-status"),
            "Using the original default values for this session. Device settings storage is not connected.");
  EXPECT_EQ(detail("diagnostics-open-temple-settings"), "Zezoda Vurer · Harmony engine active");

  rig.tap("diagnostics-open-temple-settings");
  ASSERT_TRUE(rig.reached("temple-settings-page"));
  EXPECT_TRUE(rig.find<CanonicalSwitchRow>("temple-settings-bells")->value());
  rig.tap("temple-settings-bells-switch");
  // The sentence is what shows that the write has come through, so the switch and its subtitle are
  // read after this wait.
  ASSERT_TRUE(waitUntil([&] { return !rig.statusOf("temple-settings-status").isEmpty(); }));
  EXPECT_EQ(rig.statusOf("temple-settings-status"), "Changed for this session only; device settings storage is not connected.");
  // A change that is kept for the session alone is reported in the non-positive style, even though
  // the switch did move.
  EXPECT_FALSE(rig.find<CanonicalStatus>("temple-settings-status")->positive());
  EXPECT_FALSE(rig.find<CanonicalSwitchRow>("temple-settings-bells")->value());
  EXPECT_EQ(rig.find<CanonicalSwitchRow>("temple-settings-bells")->subtitle(), "Harmony engine sleeping · Bells OFF");
  back();
  EXPECT_EQ(detail("diagnostics-open-temple-settings"), "Zezoda Vurer · Harmony engine sleeping");

  rig.tap("diagnostics-open-system-settings");
  ASSERT_TRUE(rig.reached("system-settings-page"));
  // This page opens with the value just written on the temple page, while the notification switch
  // below still has its own default. The write touched one setting, not the whole set.
  EXPECT_FALSE(rig.find<CanonicalSwitchRow>("system-settings-temple-bells")->value());
  EXPECT_TRUE(rig.find<CanonicalSwitchRow>("system-settings-notification-3d")->value());
  rig.tap("system-settings-temple-bells-switch");
  ASSERT_TRUE(waitUntil([&] { return !rig.statusOf("system-settings-status").isEmpty(); }));
  EXPECT_EQ(rig.statusOf("system-settings-status"), "Changed for this session only; device settings storage is not connected.");
  back();
  // Turning the bells on from the system page wakes the temple card too, so the hub refreshes its
  // card whichever page did the writing.
  EXPECT_EQ(detail("diagnostics-open-temple-settings"), "Zezoda Vurer · Harmony engine active");
  rig.tap("diagnostics-open-system-settings");
  ASSERT_TRUE(rig.reached("system-settings-page"));
  rig.tap("system-settings-temple-bells-switch");
  ASSERT_TRUE(waitUntil([&] { return !rig.statusOf("system-settings-status").isEmpty(); }));
  back();
  EXPECT_EQ(detail("diagnostics-open-temple-settings"), "Zezoda Vurer · Harmony engine sleeping");

  // A new hub starts from the defaults.
  openHub();
  // The last hub was left at "sleeping" and the page registry is the same object, so "active" here
  // shows that neither the registry nor any global holds the session's settings.
  EXPECT_EQ(detail("diagnostics-open-temple-settings"), "Zezoda Vurer · Harmony engine active");
  rig.tap("diagnostics-open-temple-settings");
  ASSERT_TRUE(rig.reached("temple-settings-page"));
  EXPECT_TRUE(rig.find<CanonicalSwitchRow>("temple-settings-bells")->value());
}

TEST_F(ProfileHub, SystemSoundsOpensSilentlyByNameFromTheHubAndFromSystemSettings) {
  openHub();
  // Both ways in must end at the same route with the same settings. Each round finishes back on
  // the hub, where the next one starts.
  for (const char* path : {"hub", "system settings"}) {
    if (QString(path) == "system settings") {
      rig.tap("diagnostics-open-system-settings");
      ASSERT_TRUE(rig.reached("system-settings-page"));
      rig.tap("system-settings-open-system-sounds");
    } else {
      rig.tap("diagnostics-open-temple-sfx");
    }
    ASSERT_TRUE(rig.reached("os-sound-page")) << path;
    EXPECT_EQ(rig.navigator->currentRoute()->name(), "/settings/system-sounds") << path;
    // The settings are read from the route instead of the page. They may be absent, so the check
    // below tests for them before looking at the silent flag.
    const auto settings = OrvoOsSoundRouteSettings::of(rig.navigator->currentRoute());
    EXPECT_TRUE(settings && settings->silent) << path;
    back();
    // The way through system settings lies two pages deep and needs a second pop; the direct way
    // has already reached the hub after one.
    if (QString(path) == "system settings") back();
  }
}

// Two sources can supply this page. The builder in the adapters wins; the registry is asked when
// the adapters have none.
TEST_F(ProfileHub, ZurorIzezadizComesFromTheRecordOrElseWithoutAnAccount) {
  std::optional<OrvoUnityLearningPageInputs> made;
  // Registered before either hub is opened, so the first half proves precedence and not just an
  // empty registry. The builder records its inputs, which also shows whether it ran at all.
  pages.set<OrvoUnityLearningPageInputs>([&](const OrvoUnityLearningPageInputs& inputs) -> QWidget* {
    made = inputs;
    auto* page = new QLabel("registered");
    page->setObjectName("unity-registered");
    return page;
  });
  OrvoCanonicalProfileAdapters adapters;
  adapters.unityLearningPage = [] {
    auto* page = new QLabel("from record");
    page->setObjectName("unity-record");
    return page;
  };
  openHub(adapters);
  rig.tap("diagnostics-open-unity-learning");
  ASSERT_TRUE(rig.reached("unity-record"));
  // An unset value means that the registered builder was not called while the adapters had a
  // builder of their own.
  EXPECT_FALSE(made);
  back();

  openHub();
  rig.tap("diagnostics-open-unity-learning");
  ASSERT_TRUE(rig.reached("unity-registered"));
  ASSERT_TRUE(made);
  // With no adapters there is no account to pass on, so a builder registered for these inputs has
  // to accept a null auth.
  EXPECT_EQ(made->auth, nullptr);
}

TEST_F(ProfileHub, LuxSaysItIsNotConnectedAndListsWhatItWatches) {
  openHub();
  rig.tap("diagnostics-open-lux");
  ASSERT_TRUE(rig.reached("lux-diagnostics-page"));
  const QString sentence =
      "LUX device diagnostics are not connected. No CPU, memory, storage, battery, thermal, governor, kernel, bridge, or policy "
      "state is being guessed.";
  EXPECT_EQ(rig.statusOf("lux-status"), sentence);
  // Refresh stays usable without a connection, and pressing it leaves the same sentence in place
  // instead of showing made-up readings.
  EXPECT_TRUE(rig.enabled("lux-refresh"));
  rig.tap("lux-refresh");
  EXPECT_EQ(rig.statusOf("lux-status"), sentence);
  rig.tap("lux-information");
  ASSERT_TRUE(rig.reached("lux-information-page"));
  const QStringList shown = rig.texts("lux-information-list");
  const QStringList watched{"CPU Health", "Memory", "Storage", "Battery", "Temperature", "Governors", "Kernel Services",
                            "Zizerod Bridges", "Policies", "Future Core Technologies"};
  const qsizetype first = shown.indexOf("CPU Health");
  // A missing entry gives -1 and an entry with no heading before it gives 0. Both stop here, so
  // reading at first - 1 below stays within the list.
  ASSERT_GE(first, 1);
  EXPECT_EQ(shown.at(first - 1), "WHAT I WATCH");
  // Compares ten texts in a row, so a missing item, a changed order or an extra text between two
  // items fails.
  EXPECT_EQ(shown.mid(first, 10), watched);
}

// The rooms and notebooks

class DididoDezi : public ::testing::Test {
 protected:
  ProfileProgramsRig rig;

  // Opens a room for the persona with callbacks that do nothing and an empty last argument.
  // Opening again gives a new room, not the earlier one.
  void openRoom(OrvoTempleTeamPersona persona) { rig.open(orvoTempleTeamRoom(persona, [] {}, [] {}, {})); }
  // The search starts at the top page, because a room that lies under its story or notebook has a
  // canonical page of its own.
  QString title() const { return rig.top()->findChild<CanonicalPage*>()->title(); }
  // Puts the text in directly rather than key by key, replacing what was there. A failed assertion
  // leaves this helper but not the calling test, as with the other helpers that assert.
  void type(const QString& name, const QString& text) {
    auto* area = rig.find<OrvoTextArea>(name);
    ASSERT_TRUE(area) << name.toStdString();
    area->setText(text);
  }
  QString typed(const QString& name) const { return rig.find<OrvoTextArea>(name)->text(); }
  // Works from any depth: it notes the depth, pops one page and waits until the stack is one
  // shorter and at rest.
  void back() {
    const int depth = rig.depth();
    rig.navigator->pop();
    ASSERT_TRUE(waitUntilSettled([&] { return rig.depth() == depth - 1 && orvo::test::routesSettled(rig.window.get()); }));
  }
  QString subtitle() const { return rig.top()->findChild<CanonicalPage*>()->subtitle(); }
};

// The id is the stem of most object names. The notebook page has its own column because the
// healer's is "health-notes-page", which does not follow the pattern of the other two.
TEST_F(DididoDezi, EachRoomGreetsInItsPersonasWordsAndOpensItsNotebook) {
  const struct {
    OrvoTempleTeamPersona persona;
    const char* id;
    const char* title;
    const char* name;
    const char* greeting;
    const char* notesLabel;
    const char* notebookPage;
    const char* notebookTitle;
    const char* letter;
  } rows[] = {
      {OrvoTempleTeamPersona::counselor, "counselor", "Razud · The Counselor", "Razud",
       "Welcome. I am Razud, the Counselor. Tell me what is weighing on your heart today.", "Notebook",
       "temple-team-counselor-notes-page", "Counselor Notebook", "R"},
      {OrvoTempleTeamPersona::guide, "guide", "Dizid · The Guide", "Dizid",
       "Welcome. I am Dizid, the Guide. Tell me where you desire to go, and I will help you discover the next faithful step.",
       "Notebook", "temple-team-guide-notes-page", "Guide Journal", "D"},
      {OrvoTempleTeamPersona::redovariv, "redovariv", "Redovariv · The Child Healer", "Redovariv",
       "Welcome to my sanctuary. How may I assist you with your healing journey today?", "Health Notes", "health-notes-page",
       "Health Notes", "R"},
  };
  for (const auto& row : rows) {
    openRoom(row.persona);
    // For the guide this gives "temple-team-guide", from which "-message-0", "-notes", "-story"
    // and "-story-page" are built below.
    const QString prefix = QStringLiteral("temple-team-") + row.id;
    EXPECT_EQ(title(), row.title);
    // Message 0 is the greeting that is there before anything is sent. A message shows two texts,
    // the speaker and then the words.
    EXPECT_EQ(rig.texts(prefix + "-message-0"), (QStringList{row.name, row.greeting}));
    EXPECT_EQ(rig.find<OrvoButton>(prefix + "-notes")->text(), row.notesLabel);

    rig.tap(prefix + "-story");
    ASSERT_TRUE(rig.reached(prefix + "-story-page"));
    // The letter is checked through its accessible name, so this also covers what a screen reader
    // is given.
    EXPECT_EQ(rig.top()->findChild<QWidget*>("temple-team-story-letter")->accessibleName(), row.letter);
    EXPECT_TRUE(rig.texts(prefix + "-story-list").contains(orvoTempleTeamStory(row.persona)));
    // The notes button belongs to the room, so the story has to be closed first. The notebook
    // opened last needs no closing, since the next round opens a new room.
    back();

    rig.tap(prefix + "-notes");
    ASSERT_TRUE(rig.reached(row.notebookPage));
    EXPECT_EQ(title(), row.notebookTitle) << row.id;
  }
}

TEST_F(DididoDezi, MessagesStayInTheSessionAndNoReplyIsInvented) {
  openRoom(OrvoTempleTeamPersona::counselor);
  const QString session = subtitle();
  EXPECT_TRUE(session.startsWith("Canonical Didido Dezi room · session ")) << session.toStdString();

  // Text made of spaces alone is refused: no message appears, and the input keeps what was typed
  // instead of being emptied.
  type("temple-team-counselor-input", "   ");
  rig.tap("temple-team-counselor-send");
  EXPECT_EQ(typed("temple-team-counselor-input"), "   ");
  EXPECT_FALSE(rig.find("temple-team-counselor-message-1"));

  // The greeting holds number 0, so these become messages 1 and 2. The outer spaces are trimmed on
  // sending: "  First worry  " is shown as "First worry".
  for (const char* text : {"  First worry  ", "Second"}) {
    type("temple-team-counselor-input", text);
    rig.tap("temple-team-counselor-send");
  }
  ASSERT_TRUE(waitUntil([&] { return rig.find("temple-team-counselor-message-2") != nullptr; }));
  EXPECT_EQ(rig.texts("temple-team-counselor-message-1"), (QStringList{"You", "First worry"}));
  EXPECT_EQ(rig.texts("temple-team-counselor-message-2"), (QStringList{"You", "Second"}));
  // A third entry would be an answer. The status sentence takes the place of a reply.
  EXPECT_FALSE(rig.find("temple-team-counselor-message-3"));
  // An accepted message empties the input, unlike the refused blank one above.
  EXPECT_EQ(typed("temple-team-counselor-input"), "");
  EXPECT_EQ(rig.statusOf("temple-team-counselor-status"),
            "Razud AI is not connected. Your message remains in this session; no reply was invented.");

  // The story keeps the room underneath; a new room is a new session.
  type("temple-team-counselor-input", "draft");
  rig.tap("temple-team-counselor-story");
  ASSERT_TRUE(rig.reached("temple-team-counselor-story-page"));
  back();
  EXPECT_EQ(typed("temple-team-counselor-input"), "draft");
  // The subtitle names the session, so an equal subtitle shows that the very same room came back
  // from under the story.
  EXPECT_EQ(subtitle(), session);
  // Moves the rig's clock so that the two rooms are not opened at the same reading.
  rig.clock.advance(1);
  openRoom(OrvoTempleTeamPersona::counselor);
  EXPECT_NE(subtitle(), session);
  EXPECT_FALSE(rig.find("temple-team-counselor-message-1"));
}

TEST_F(DididoDezi, NotebookNotesAreNewestFirstAndLastOnlyWhileOpen) {
  openRoom(OrvoTempleTeamPersona::guide);
  rig.tap("temple-team-guide-notes");
  ASSERT_TRUE(rig.reached("temple-team-guide-notes-page"));
  EXPECT_EQ(rig.statusOf("temple-team-guide-notes-status"),
            "Notebook storage is not connected. Notes remain available for this session only.");
  EXPECT_TRUE(rig.find("temple-team-notes-empty"));
  EXPECT_TRUE(rig.texts("temple-team-guide-notes-list").contains("No guide notes yet."));

  // As in the room, a blank note is refused and its text is left in the input.
  type("temple-team-guide-note-input", "  ");
  rig.tap("temple-team-guide-save-note");
  EXPECT_EQ(typed("temple-team-guide-note-input"), "  ");
  // Lists the visible notes from top to bottom, taking the last text of each card as the note
  // itself. The visibility check leaves out cards that are still in the widget tree but no longer
  // shown.
  const auto notes = [&] {
    QStringList out;
    for (QWidget* card : rig.top()->findChildren<QWidget*>(QRegularExpression("^team-note-guide-notes-"))) {
      if (card->isVisibleTo(rig.top())) out << rig.texts(card->objectName()).last();
    }
    return out;
  };
  for (const char* text : {"older", "newer"}) {
    type("temple-team-guide-note-input", text);
    rig.tap("temple-team-guide-save-note");
    // The minute between the two saves gives the notes different times, so "newer" standing first
    // is a matter of age and not of a tie.
    rig.clock.advanceSeconds(60);
  }
  ASSERT_TRUE(waitUntil([&] { return notes().size() == 2; }));
  EXPECT_EQ(notes(), (QStringList{"newer", "older"}));
  EXPECT_EQ(rig.statusOf("temple-team-guide-notes-status"), "Saved for this session only; storage is not connected.");
  EXPECT_FALSE(rig.find("temple-team-notes-empty"));

  QWidget* newest = nullptr;
  // The cards run newest first, so the first visible delete control belongs to "newer". It is
  // tapped as a widget because its name ends in an id that the test does not know.
  for (QWidget* card : rig.top()->findChildren<QWidget*>(QRegularExpression("^team-note-delete-"))) {
    if (card->isVisibleTo(rig.top()) && !newest) newest = card;
  }
  ASSERT_TRUE(newest);
  rig.tapWidget(newest);
  ASSERT_TRUE(waitUntilSettled([&] { return notes() == QStringList{"older"}; })) << notes().join(',').toStdString();

  back();
  // The room underneath has stayed the same, yet its reopened notebook is empty: the notes belong
  // to the open notebook page, not to the room.
  rig.tap("temple-team-guide-notes");
  ASSERT_TRUE(rig.reached("temple-team-guide-notes-page"));
  EXPECT_TRUE(notes().isEmpty());
}

TEST_F(DididoDezi, HealthNotesAreEditedOnTheirOwnPage) {
  openRoom(OrvoTempleTeamPersona::redovariv);
  rig.tap("temple-team-redovariv-notes");
  ASSERT_TRUE(rig.reached("health-notes-page"));
  EXPECT_EQ(rig.statusOf("health-notes-status"), "Health-note storage is not connected. Notes remain in this session only.");
  EXPECT_TRUE(rig.texts("health-notes-list").contains("Your notebook is empty."));

  const auto cards = [&] {
    QList<CanonicalActionCard*> out;
    // The doubled stem is no slip: the card's prefix is followed by an id that itself starts with
    // "health-note-", the form shown in DatesAndIds. It keeps controls such as "health-note-save"
    // out of the list.
    for (auto* card : rig.top()->findChildren<CanonicalActionCard*>(QRegularExpression("^health-note-health-note-"))) {
      if (card->isVisibleTo(rig.top())) out << card;
    }
    return out;
  };
  // Sets both fields every time, so nothing from an earlier refused attempt is left over in the
  // next one.
  const auto write = [&](const QString& title, const QString& content) {
    rig.find<OrvoTextField>("health-note-title")->setText(title);
    type("health-note-content", content);
    rig.tap("health-note-save");
  };

  // Blank is refused with a snack bar, and the editor stays.
  rig.tap("health-notes-new");
  ASSERT_TRUE(rig.reached("health-note-editor-page"));
  // A note that has not been saved yet offers no deletion; the control appears when an existing
  // note is opened.
  EXPECT_FALSE(rig.find("health-note-delete"));
  write("  ", "  ");
  ASSERT_TRUE(waitUntil([&] { return rig.messenger->currentSnackBar() != nullptr; }));
  EXPECT_EQ(rig.messenger->currentSnackBar()->text(), "Write a title or note before saving.");
  EXPECT_EQ(rig.messenger->currentSnackBar()->durationMs(), 4000);
  // The refusal leaves the editor on top, so the next write goes into the same editor without
  // opening it again.
  EXPECT_EQ(rig.top()->objectName(), "health-note-editor-page");

  // A title with no content is enough to save, and further down content with no title is too,
  // shown as "Untitled". Just the case where both are blank is refused.
  write("Sleep", "");
  ASSERT_TRUE(rig.reached("health-notes-page"));
  ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
  EXPECT_EQ(cards().at(0)->title(), "Sleep");
  // With empty content the detail is the date alone, with no line break after it. The comparison
  // holds because the clock has not moved since the save.
  EXPECT_EQ(cards().at(0)->detail(), canonicalDate(canonicalNow()));
  EXPECT_EQ(rig.statusOf("health-notes-status"), "Health note saved for this session only; storage is not connected.");
  // The name carries the note's id and not its title, so it still finds the card after the title
  // has changed.
  const QString sleepKey = cards().at(0)->objectName();

  rig.clock.advanceSeconds(60);
  rig.tap("health-notes-new");
  ASSERT_TRUE(rig.reached("health-note-editor-page"));
  write("", "Headache after lunch");
  ASSERT_TRUE(rig.reached("health-notes-page"));
  ASSERT_TRUE(waitUntil([&] { return cards().size() == 2; }));
  EXPECT_EQ(cards().at(0)->title(), "Untitled");
  EXPECT_EQ(cards().at(0)->detail(), canonicalDate(canonicalNow()) + "\nHeadache after lunch");

  // Editing the older one brings it to the top under the same id.
  rig.clock.advanceSeconds(60);
  rig.tap(sleepKey);
  ASSERT_TRUE(rig.reached("health-note-editor-page"));
  EXPECT_EQ(rig.find<OrvoTextField>("health-note-title")->text(), "Sleep");
  write("Sleep well", "Eight hours");
  ASSERT_TRUE(rig.reached("health-notes-page"));
  // An edit leaves the count at 2, so waiting for the count alone would pass on the list as it was
  // before the edit.
  ASSERT_TRUE(waitUntil([&] { return cards().size() == 2 && cards().at(0)->title() == "Sleep well"; }));
  // An unchanged name means that the note was updated in place, not stored a second time beside
  // the old one.
  EXPECT_EQ(cards().at(0)->objectName(), sleepKey);

  rig.tap(sleepKey);
  ASSERT_TRUE(rig.reached("health-note-editor-page"));
  rig.tap("health-note-delete");
  ASSERT_TRUE(rig.reached("health-notes-page"));
  ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
  EXPECT_EQ(cards().at(0)->title(), "Untitled");
  // Deleting has no sentence of its own: the status reads the same as after a save.
  EXPECT_EQ(rig.statusOf("health-notes-status"), "Health note saved for this session only; storage is not connected.");
}

// What a person writes in a room, its notebook or the health notes, as one long word or a pasted
// link, wraps inside the phone-wide page where it is shown back.
TEST_F(DididoDezi, LongWordsWrittenStayInsideThePage) {
  // One hundred and fifty letters offer no place to break a line at a word's end, so they fit the
  // page only if wrapping may cut inside a word.
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  // The lambdas hold the two texts by reference, which works because they run within this test. An
  // assertion that fails inside one ends that lambda alone, and the wait in the loop then reports
  // the case.
  const struct {
    const char* place;
    OrvoTempleTeamPersona persona;
    std::function<void()> write;
    const char* shown;  // the start of the name of what shows it back
  } cases[] = {
      {"a message in the room", OrvoTempleTeamPersona::counselor,
       [&] {
         // The single space between the two is the one ordinary word break in this message.
         type("temple-team-counselor-input", word + u' ' + link);
         rig.tap("temple-team-counselor-send");
       },
       "temple-team-counselor-message-1"},
      {"a notebook note", OrvoTempleTeamPersona::guide,
       [&] {
         rig.tap("temple-team-guide-notes");
         ASSERT_TRUE(rig.reached("temple-team-guide-notes-page"));
         type("temple-team-guide-note-input", link);
         rig.tap("temple-team-guide-save-note");
       },
       "team-note-text"},
      {"a health note", OrvoTempleTeamPersona::redovariv,
       [&] {
         rig.tap("temple-team-redovariv-notes");
         ASSERT_TRUE(rig.reached("health-notes-page"));
         rig.tap("health-notes-new");
         ASSERT_TRUE(rig.reached("health-note-editor-page"));
         // Puts the word in the title and the link in the content, so one card covers both of its
         // texts.
         rig.find<OrvoTextField>("health-note-title")->setText(word);
         type("health-note-content", link);
         rig.tap("health-note-save");
         ASSERT_TRUE(rig.reached("health-notes-page"));
       },
       "health-note-health-note-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    rig.open(orvoTempleTeamRoom(c.persona, [] {}, [] {}, {}), true, 420);
    c.write();
    // Names are matched by their start because two of the three end in an id made while saving.
    // Waiting for something visible keeps the bounds check from passing on a page that has no long
    // text yet.
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* shown : rig.top()->findChildren<QWidget*>()) {
        if (shown->objectName().startsWith(QLatin1String(c.shown)) && shown->isVisibleTo(rig.top())) return true;
      }
      return false;
    }));
    // Polled, because wrapping may need another layout pass. On failure the list is taken again to
    // print the texts that stick out.
    EXPECT_TRUE(waitUntil([&] { return orvo::test::textsOutside(rig.window.get()).isEmpty(); }))
        << orvo::test::textsOutside(rig.window.get()).join(u'\n').toStdString();
  }
}

// Rovoda Maps

TEST(RovodaMapsFlattening, TreesCyclesAndOrphans) {
  // The id is used twice, so a listed node can be told by it. A node with no parent starts a tree
  // even without the flag, as r2 does below.
  const auto node = [](const char* id, std::optional<QString> parent, bool root = false) {
    return OrvoRovodaMapNode{id, parent, id, root};
  };
  // Writes each entry as "id:depth". In the last case below the depth tells the twins apart: "a:1"
  // is the one under r, and "a:3" is the one under b.
  const auto flat = [](const QList<OrvoRovodaMapNode>& nodes) {
    QStringList out;
    for (const OrvoDepthRovodaNode& entry : orvoFlattenRovodaMap(nodes)) out << entry.node.id + ":" + QString::number(entry.depth);
    return out;
  };
  EXPECT_TRUE(flat({}).isEmpty());
  // Children follow their parent in list order, each subtree before the next sibling.
  EXPECT_EQ(flat({node("r", {}, true), node("a", "r"), node("b", "r"), node("a1", "a"), node("a1x", "a1"), node("r2", {})}),
            (QStringList{"r:0", "a:1", "a1:2", "a1x:3", "b:1", "r2:0"}));
  // A node whose parent is missing is not listed.
  EXPECT_EQ(flat({node("r", {}, true), node("lost", "nowhere")}), QStringList{"r:0"});
  // Every node has a parent (here a cycle): only the trees under the flagged roots, each node once;
  // nothing without a flag.
  EXPECT_EQ(flat({node("x", "y", true), node("y", "x")}), (QStringList{"x:0", "y:1"}));
  // Here x hangs under z, y under x and z under y. The flag makes x the start at depth 0, then y
  // is 1 and z is 2; x, which would come next under z, is already listed, so the walk ends.
  EXPECT_EQ(flat({node("x", "z", true), node("y", "x"), node("z", "y")}), (QStringList{"x:0", "y:1", "z:2"}));
  // Neither node is flagged and both have a parent, so there is nowhere to start and the result is
  // empty.
  EXPECT_TRUE(flat({node("x", "y"), node("y", "x")}).isEmpty());
  // Twin ids from elsewhere close a loop through the root's tree; it still ends, each node once.
  EXPECT_EQ(flat({node("r", {}, true), node("a", "b"), node("b", "a"), node("c", "r"), node("a", "r")}),
            (QStringList{"r:0", "c:1", "a:1", "b:2", "a:3"}));
}

class RovodaMaps : public ::testing::Test {
 protected:
  ProfileProgramsRig rig;

  void openStudio() { rig.open(orvoCanonicalRovodaMaps([] {}, [] {}, {})); }
  // The node cards shown, as "title:depth".
  QStringList cards() const {
    // The number after the colon is the indentation and not the true depth: the left margin
    // divided by 16, so 32 pixels read as 2. Where the indentation stops growing, so does this
    // number.
    QStringList out;
    for (QWidget* card : rig.top()->findChildren<QWidget*>(QRegularExpression("^rovoda-map-node-"))) {
      if (!card->isVisibleTo(rig.top())) continue;
      const QString id = card->objectName().mid(QStringLiteral("rovoda-map-node-").size());
      out << rig.top()->findChild<OrvoButton*>("rovoda-map-open-" + id)->text() + ":" +
                 QString::number(card->layout()->contentsMargins().left() / 16);
    }
    return out;
  }
  // Finds a node's id by the title on its button, giving the first visible match when titles
  // repeat and an empty string when there is none. The 16 is the length of "rovoda-map-open-".
  QString idOf(const QString& title) const {
    for (auto* button : rig.top()->findChildren<OrvoButton*>(QRegularExpression("^rovoda-map-open-"))) {
      if (button->isVisibleTo(rig.top()) && button->text() == title) return button->objectName().mid(16);
    }
    return QString();
  }
  // Waits for exactly one more card than before. The added node is titled "New Node", so rename it
  // before adding another if it has to be found by title.
  void addUnder(const QString& title) {
    const QString id = idOf(title);
    ASSERT_FALSE(id.isEmpty()) << title.toStdString();
    const qsizetype before = cards().size();
    rig.tap("rovoda-map-add-child-" + id);
    ASSERT_TRUE(waitUntilSettled([&] { return cards().size() == before + 1; }));
  }
  // Goes through the editor page and waits for depth 1, so it has to be called with the studio
  // itself on top.
  void rename(const QString& title, const QString& to) {
    rig.tap("rovoda-map-open-" + idOf(title));
    ASSERT_TRUE(rig.reached("personal-node-editor"));
    rig.find<OrvoTextField>("personal-node-title")->setText(to);
    rig.tap("personal-node-save");
    ASSERT_TRUE(waitUntilSettled([&] { return rig.depth() == 1 && orvo::test::routesSettled(rig.window.get()); }));
  }
  QString status() const { return rig.statusOf("rovoda-maps-status"); }
  // Leaves the saved list open on top, so the caller has to go back before using the studio again.
  QStringList savedTitles() {
    rig.tap("rovoda-maps-saved");
    // An expectation and not an assertion, since GoogleTest's fatal assertions can be used only in
    // functions that return void.
    EXPECT_TRUE(rig.reached("saved-rovoda-maps-page"));
    QStringList out;
    // The ids of saved maps begin with "rovoda", so this stem picks the cards and passes over the
    // "saved-rovoda-map-delete-" buttons beside them.
    for (auto* card : rig.top()->findChildren<CanonicalActionCard*>(QRegularExpression("^saved-rovoda-map-rovoda"))) {
      if (card->isVisibleTo(rig.top())) out << card->title();
    }
    return out;
  }
  // Expects to end at depth 1, so it fits a page that lies directly over the studio.
  void back() {
    rig.navigator->pop();
    ASSERT_TRUE(waitUntilSettled([&] { return rig.depth() == 1 && orvo::test::routesSettled(rig.window.get()); }));
  }
};

TEST_F(RovodaMaps, ConnectedNodesAreListedUnderTheirParentsAndIndentedUpToFourLevels) {
  openStudio();
  EXPECT_EQ(cards(), (QStringList{"Mind Map:0", "Ideas:1", "Tasks:1"}));
  EXPECT_EQ(rig.find<CanonicalLine>("rovoda-maps-count")->text(), "3");

  // The new node lands right after Ideas and before Tasks, because a subtree is finished before
  // the next sibling is listed.
  addUnder("Ideas");
  EXPECT_EQ(cards(), (QStringList{"Mind Map:0", "Ideas:1", "New Node:2", "Tasks:1"}));
  EXPECT_EQ(status(), "Connected node added. Open it to edit the title.");
  // Renamed straight away: each added node starts with the same title, and the next rename has to
  // find its own node by that title.
  rename("New Node", "Deep 2");
  addUnder("Tasks");
  rename("New Node", "Task child");
  addUnder("Mind Map");
  EXPECT_EQ(cards(), (QStringList{"Mind Map:0", "Ideas:1", "Deep 2:2", "Tasks:1", "Task child:2", "New Node:1"}));

  for (const char* title : {"Deep 3", "Deep 4", "Deep 5", "Deep 6"}) {
    // The parent is the title with the number one lower: "Deep 5" ends in 5, so its parent is
    // "Deep 4". Each round therefore goes one level further down.
    const QString parent = QString(title) == "Deep 3" ? "Deep 2" : "Deep " + QString::number(QString(title).right(1).toInt() - 1);
    addUnder(parent);
    rename("New Node", title);
  }
  const QStringList shown = cards();
  // Mind Map is at 0 and Ideas at 1, so the number in each Deep title is its true depth. Deep 4 is
  // the last to be indented further; 5 and 6 keep the same 64 pixels.
  EXPECT_TRUE(shown.contains("Deep 4:4"));
  EXPECT_TRUE(shown.contains("Deep 5:4")) << shown.join(',').toStdString();
  EXPECT_TRUE(shown.contains("Deep 6:4"));
  // Three nodes to begin with, three added one by one and four in the loop make ten, so nodes
  // beyond the indentation limit still count.
  EXPECT_EQ(rig.find<CanonicalLine>("rovoda-maps-count")->text(), "10");
}

// A node named with one long word or a link keeps its card inside the phone-wide map, its title
// cut with an ellipsis; the saved map's card wraps the root's name.
TEST_F(RovodaMaps, ALongNodeNameKeepsItsCardInsideThePage) {
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  for (const QString& name : {QString(150, u'w'), link}) {
    // The trace is cut to 20 characters, which is enough to tell the word from the link without
    // flooding the output.
    SCOPED_TRACE(name.left(20).toStdString());
    rig.open(orvoCanonicalRovodaMaps([] {}, [] {}, {}), true, 420);
    rename("Mind Map", name);
    // This compares whole titles, so the button must keep the full name as its text even though it
    // draws it shortened.
    const QString id = idOf(name);
    ASSERT_FALSE(id.isEmpty());
    auto* title = rig.find<OrvoButton>("rovoda-map-open-" + id);
    ASSERT_TRUE(title);
    EXPECT_TRUE(waitUntil([&] {
      const QRect box(title->mapTo(rig.window.get(), QPoint()), title->size());
      // QRect::right() is the left edge plus the width minus one, so 419 is the last column
      // allowed in a window 420 wide.
      return box.left() >= 0 && box.right() < 420;
    })) << title->mapTo(rig.window.get(), QPoint()).x() << " + " << title->width();
    EXPECT_TRUE(waitUntil([&] { return orvo::test::textsOutside(rig.window.get()).isEmpty(); }))
        << orvo::test::textsOutside(rig.window.get()).join(u'\n').toStdString();
    rig.tap("rovoda-maps-save");
    // The saved list gets the full name as well. It stays open here, so the bounds check that
    // follows covers that page and not the studio.
    EXPECT_EQ(savedTitles(), QStringList{name});
    EXPECT_TRUE(waitUntil([&] { return orvo::test::textsOutside(rig.window.get()).isEmpty(); }))
        << orvo::test::textsOutside(rig.window.get()).join(u'\n').toStdString();
  }
}

TEST_F(RovodaMaps, MapsAreKeptForTheSessionRenamedByTheirRootAndNeverFused) {
  openStudio();
  // Renames a child first, to show that the map's own name comes from its root: the saved title is
  // still "Mind Map".
  rename("Ideas", "Thoughts");
  rig.tap("rovoda-maps-save");
  EXPECT_EQ(status(), "Mind Map saved for this session only; personal-map storage is not connected.");
  EXPECT_EQ(savedTitles(), QStringList{"Mind Map"});
  EXPECT_EQ(rig.statusOf("saved-rovoda-maps-status"), "Showing maps saved during this session.");
  back();

  // The same map is saved again under a new root name. The list still has one entry, so saving
  // replaces the earlier one instead of adding a second.
  rename("Mind Map", "Plan");
  rig.clock.advanceSeconds(60);
  rig.tap("rovoda-maps-save");
  EXPECT_EQ(savedTitles(), QStringList{"Plan"});
  back();

  // Noted before the fusion is asked for, so that the comparison shows the nodes as unchanged and
  // not just the sentence as correct.
  const QStringList before = cards();
  rig.tap("rovoda-maps-fuse");
  EXPECT_EQ(status(), "Rovoda Mind fusion is not connected. The personal map was not changed and no blessing was invented.");
  EXPECT_EQ(cards(), before);

  rig.tap("rovoda-maps-new");
  EXPECT_EQ(status(), "New personal Rovoda Map opened.");
  EXPECT_EQ(cards(), (QStringList{"Mind Map:0", "Ideas:1", "Tasks:1"}));
  rig.tap("rovoda-maps-save");
  // The new map has an identity of its own, so it joins the list ahead of the earlier one: two
  // entries, newest first.
  EXPECT_EQ(savedTitles(), (QStringList{"Mind Map", "Plan"}));

  // Deleting the map being edited leaves it open; saving it again puts it back at the front.
  QString newest;
  // The first visible delete button belongs to the front entry, "Mind Map", which is also the map
  // open in the studio.
  for (auto* button : rig.top()->findChildren<OrvoButton*>(QRegularExpression("^saved-rovoda-map-delete-"))) {
    if (button->isVisibleTo(rig.top()) && newest.isEmpty()) newest = button->objectName();
  }
  rig.tap(newest);
  ASSERT_TRUE(waitUntilSettled([&] { return rig.statusOf("saved-rovoda-maps-status") == "Map removed from this session list."; }));
  back();
  // Deletion touches the saved list alone; the studio still holds the nodes, which is why they can
  // be saved again below.
  EXPECT_EQ(cards(), (QStringList{"Mind Map:0", "Ideas:1", "Tasks:1"}));
  EXPECT_EQ(savedTitles(), QStringList{"Plan"});
  back();
  rig.tap("rovoda-maps-save");
  EXPECT_EQ(savedTitles(), (QStringList{"Mind Map", "Plan"}));

  // Loading a saved map brings its nodes back.
  for (auto* card : rig.top()->findChildren<CanonicalActionCard*>(QRegularExpression("^saved-rovoda-map-rovoda"))) {
    if (card->isVisibleTo(rig.top()) && card->title() == "Plan") {
      rig.tapWidget(card);
      // Stops right after the tap, because loading leaves this page and the other cards in the
      // list may no longer exist.
      break;
    }
  }
  // Choosing a map closes the saved list by itself, so this waits for the studio without a pop
  // from the test.
  ASSERT_TRUE(waitUntilSettled([&] { return rig.depth() == 1 && orvo::test::routesSettled(rig.window.get()); }));
  EXPECT_EQ(status(), "Mind Map loaded.");
  // "Thoughts" was renamed before the first save, so the nodes come back with their edited titles
  // and not as a fresh map.
  EXPECT_EQ(cards(), (QStringList{"Plan:0", "Thoughts:1", "Tasks:1"}));
}

TEST_F(RovodaMaps, ThePublicTabSaysItIsNotConnectedAndKeepsThePersonalMap) {
  openStudio();
  // Adds a node that is not saved, so its presence at the end shows that changing tabs keeps
  // unsaved work.
  addUnder("Tasks");
  rig.tap("rovoda-maps-public");
  EXPECT_EQ(rig.top()->findChild<CanonicalPage*>()->title(), "Public Rovoda Maps");
  const QString sentence = "Public Rovoda Maps require the Firebase/QNM adapter. No public maps are being simulated.";
  EXPECT_EQ(rig.statusOf("public-rovoda-maps-status"), sentence);
  EXPECT_TRUE(rig.texts("public-rovoda-maps-list").contains("No public maps yet"));
  rig.tap("public-rovoda-maps-new");
  EXPECT_EQ(rig.statusOf("public-rovoda-maps-status"), "Public-map creation adapter is not connected.");
  rig.tap("rovoda-maps-personal");
  EXPECT_EQ(rig.top()->findChild<CanonicalPage*>()->title(), "Rovoda Maps");
  EXPECT_EQ(cards(), (QStringList{"Mind Map:0", "Ideas:1", "Tasks:1", "New Node:2"}));
  // Going to the public tab again brings back its opening sentence; the one about creating a map
  // does not linger.
  rig.tap("rovoda-maps-public");
  EXPECT_EQ(rig.statusOf("public-rovoda-maps-status"), sentence);
}

// The registry and the shell's registration

TEST(ProfileRegistry, FiveProgramsInOrderAndHealingIsRedovariv) {
  // This form keeps its order, so the ids are compared as a list. The table further down is a
  // QHash, which has no order, so there the same ids are compared as sets.
  const auto byId = OrvoCanonicalProfileRegistry::byId({});
  QStringList ids;
  for (const auto& entry : byId) ids << entry.first;
  EXPECT_EQ(ids, (QStringList{"rovoda-maps", "counselor", "guide", "healing", "diagnostics-settings"}));

  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  ASSERT_TRUE(registry.nativePrograms.profile);
  const QHash<QString, OrvoNativePageBuilder> table = registry.nativePrograms.profile({});
  EXPECT_EQ(QSet<QString>(table.keyBegin(), table.keyEnd()), QSet<QString>(ids.begin(), ids.end()));
  EXPECT_FALSE(table.contains("profile"));
  EXPECT_TRUE(registry.pages.isRegistered<OrvoSystemSoundsPageInputs>());

  ProfileProgramsRig rig;
  // The table holds builders, not pages: the entry is called here with two callbacks that do
  // nothing, and the page it makes is then opened.
  rig.open(table.value("healing")({[] {}, [] {}}));
  EXPECT_EQ(rig.top()->findChild<CanonicalPage*>()->title(), "Redovariv · The Child Healer");
  EXPECT_TRUE(rig.find("temple-team-redovariv-notes"));
}

TEST(ProfileKit, APushInsideTheTabHostCompletesWithThePoppedValue) {
  // Declared before the host, which keeps its address, so that it is destroyed after the host.
  OrvoFakeClock clock;
  OrvoRingPressTabHost::Inputs inputs;
  inputs.homeBuilder = [] { return new QLabel("home"); };
  inputs.clock = &clock;
  OrvoRingPressTabHost host(std::move(inputs));
  host.resize(1000, 700);
  host.show();
  auto* first = new QLabel("first");
  host.openDesktopRoute(orvoSpiritRoute(first, {}, "first"));
  ASSERT_TRUE(waitUntilSettled([&] { return first->isVisible() && orvo::test::routesSettled(&host); }));

  // An empty optional means that the push has not finished, which a bare QVariant could not tell
  // apart from a finish without a value.
  std::optional<QVariant> answer;
  auto* second = new QLabel("second");
  // The lambda is kept: its frame reads the captures when it resumes.
  auto push = [&]() -> QCoro::Task<void> { answer = co_await pushCanonical(first, second); };
  // A QCoro task starts running when it is called, so the push has been made by the time this
  // returns, and the coroutine is then suspended until the second page is popped.
  QCoro::Task<void> pushing = push();
  ASSERT_TRUE(waitUntilSettled([&] { return second->isVisible() && orvo::test::routesSettled(&host); }));
  // Home, first and second make three. A push placed inside the first page's tab would leave two.
  EXPECT_EQ(host.tabIds().size(), 3) << "the push opened a tab of its own";
  canonicalPopWith(second, QStringLiteral("chosen"));
  // The coroutine may resume in a later turn of the event loop, so the answer is read only once it
  // has been set.
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->toString(), "chosen");
}

}  // namespace
