// The lite desktop's Notebook and Zizerod Core, driven by taps and typing at the window: the
// sentences of each action, what a section or route keeps, the shared status line and draft, the
// tool frame's header rule, and what the registry makes of the two inputs records.
#include <gtest/gtest.h>

#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_qt_printers.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include "app/native/native_desktop_tools.h"
#include "app/native/native_suite_field.h"
#include "app/native/orvo_native_registration.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "tests/native/kit/native_test_rig.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;

namespace {

using R = OrvoNativeTrinityRoute;

// Each test gets a fresh rig and zeroed counters. The pages report leaving and diagnostics through
// callbacks that raise these counters, so a test can tell a step inside a page from a request to
// leave it.
class ToolPages : public ::testing::Test {
 protected:
  NativeRig rig;
  int backs = 0;
  int diagnostics = 0;

  OrvoNativeDesktopNotebook* openNotebook(int width = 480) {
    auto* notebook = new OrvoNativeDesktopNotebook([this] { ++backs; });
    rig.open(notebook, width, true);
    return notebook;
  }
  // With no route the core opens on its list; with one it opens straight on that route's page. The
  // platform name is given in lower case and the notice shows it in capitals.
  OrvoNativeTrinityCore* openCore(std::optional<R> route, bool chill = true) {
    auto* core = new OrvoNativeTrinityCore(
        {"windows", "Portable verification boundary", chill, [this] { ++diagnostics; }, [this] { ++backs; }, route});
    rig.open(core, 480, true);
    return core;
  }

  // The visible widget of that name.
  template <typename T = QWidget>
  T* shown(const QString& name) const {
    // Widgets may share a name while some are hidden, so the first visible one wins. isVisible()
    // also holds for a widget scrolled out of sight, which is why a tap scrolls first. A null name
    // matches every widget of type T.
    for (T* found : rig.window->findChildren<T*>(name)) {
      if (found->isVisible()) return found;
    }
    return nullptr;
  }
  // Scrolls the lists that hold `target` until it shows, as a user would.
  static void bringIntoView(QWidget* target) {
    // Goes on past the first scroll area, since lists can be nested and an outer one may still
    // hide the target.
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
      if (auto* list = qobject_cast<QScrollArea*>(up)) list->ensureWidgetVisible(target);
    }
    // Lets the scrolled positions settle before a caller maps the target to window coordinates.
    QCoreApplication::processEvents();
  }
  // Returns false after recording a failure, so callers wrap it in ASSERT_TRUE to stop at the
  // first control that cannot be tapped.
  bool tap(const QString& name) {
    QWidget* target = nullptr;
    if (waitUntil([&] { return (target = shown(name)); })) bringIntoView(target);
    // Looks the widget up again instead of reusing the pointer, as the page may have rebuilt it
    // meanwhile. If the first wait failed, this one runs out too and reports the name.
    if (!waitUntil([&] { return (target = shown(name)) && orvo::test::clickable(target); })) {
      ADD_FAILURE() << "no control " << name.toStdString();
      return false;
    }
    rig.pastCooldowns();
    QWidget* window = rig.window.get();
    // The click goes to the window at the target's centre, not to the widget itself. Qt then finds
    // the receiver, so a widget lying on top would take the click.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
    QCoreApplication::processEvents();
    return true;
  }
  // Replaces what the field holds, then sends real key events to the editor. A missing field ends
  // only this function, because ASSERT_TRUE returns from the function it stands in; the test
  // itself goes on.
  void type(const QString& field, const QString& typed) {
    auto* suite = shown<NativeSuiteField>(field);
    ASSERT_TRUE(suite) << field.toStdString();
    suite->editor()->setFocus();
    suite->setText(QString());
    QTest::keyClicks(suite->editor(), typed);
  }
  QString fieldText(const QString& field) const {
    auto* suite = shown<NativeSuiteField>(field);
    // The marker keeps a missing field from passing for an empty one where a test expects "".
    return suite ? suite->text() : QStringLiteral("<no field>");
  }
  // The status line on screen, or "" without one.
  QString status() const {
    // Since a missing line and an empty one both give "", a test for "" proves only that no
    // sentence is on screen.
    QWidget* line = shown(QStringLiteral("native-desktop-tool-status"));
    return line ? line->findChild<OrvoText*>()->text() : QString();
  }
  QStringList texts(const QString& within) const {
    QStringList all;
    QWidget* root = shown(within);
    // An absent page gives an empty list, so a test that some text is present fails as it should,
    // while a test for absence would pass without proving anything.
    if (!root) return all;
    for (const OrvoText* label : root->findChildren<OrvoText*>()) {
      if (label->isVisible()) all << label->text();
    }
    return all;
  }
  // The title of every record tile named prefix + index, in index order.
  QStringList records(const QString& prefix) const {
    QStringList titles;
    // Counts up from 0 and stops at the first index without a visible tile, so a gap hides the
    // tiles after it: with 0, 1 and 3 on screen only two titles come back. The title is the first
    // OrvoText in the tile.
    for (int i = 0; QWidget* tile = shown(prefix + QString::number(i)); ++i) titles << tile->findChild<OrvoText*>()->text();
    return titles;
  }
};

TEST_F(ToolPages, NotesAreKeptNewestFirstCountedAndRemovedOneByOne) {
  openNotebook();
  // Spaces alone count as empty: the note is refused, the field keeps what was typed and the count
  // stays at 0.
  type("native-notebook-note-input", "   ");
  ASSERT_TRUE(tap("native-notebook-add-note"));
  EXPECT_EQ(status(), "Write a note first.");
  EXPECT_EQ(fieldText("native-notebook-note-input"), "   ");
  EXPECT_TRUE(texts("native-notebook-notes").contains("0 notes this session"));
  EXPECT_TRUE(texts("native-notebook-notes").contains("No notes yet."));

  const struct {
    const char* typed;
    const char* heading;
  } kept[] = {{"  first thought ", "1 note this session"}, {"<b>second</b>", "2 notes this session"}};
  // A kept note is trimmed and its field cleared, unlike a refused one. The two rows also cover
  // the singular and the plural heading.
  for (const auto& row : kept) {
    type("native-notebook-note-input", row.typed);
    ASSERT_TRUE(tap("native-notebook-add-note"));
    EXPECT_EQ(status(), "Note kept for this open session.");
    EXPECT_EQ(fieldText("native-notebook-note-input"), "");
    EXPECT_TRUE(texts("native-notebook-notes").contains(row.heading)) << row.heading;
  }
  // The note typed last has index 0, so the indexes used below shift with each note added or
  // removed.
  EXPECT_EQ(records("native-notebook-note-"), QStringList({"<b>second</b>", "first thought"}));
  // A typed text is shown and named as it stands, never read as markup.
  auto* remove = shown<OrvoButton>("native-notebook-note-0-remove");
  ASSERT_TRUE(remove && OrvoTooltip::of(remove));
  EXPECT_EQ(OrvoTooltip::of(remove)->message(), QString::fromUtf8("Remove \u201C<b>second</b>\u201D"));

  // With "third" added the order is third, second, first thought, so index 1 is the second note
  // and its removal leaves the outer two.
  type("native-notebook-note-input", "third");
  ASSERT_TRUE(tap("native-notebook-add-note"));
  // Removing takes exactly the tapped card and leaves the status line alone.
  ASSERT_TRUE(tap("native-notebook-note-1-remove"));
  ASSERT_TRUE(waitUntil([&] { return records("native-notebook-note-") == QStringList({"third", "first thought"}); }));
  EXPECT_EQ(status(), "Note kept for this open session.");
  // The cards are numbered anew after each removal. The first tap takes "third", "first thought"
  // moves up to index 0, and the same name then removes that one as well.
  ASSERT_TRUE(tap("native-notebook-note-0-remove"));
  ASSERT_TRUE(tap("native-notebook-note-0-remove"));
  ASSERT_TRUE(waitUntil([&] { return texts("native-notebook-notes").contains("No notes yet."); }));
  EXPECT_TRUE(texts("native-notebook-notes").contains("0 notes this session"));
}

// A note or a reminder of one long word or a pasted link, done or not, wraps inside the
// phone-wide notebook.
TEST_F(ToolPages, LongWordsInNotesAndRemindersStayInsideThePage) {
  // The run of 120 letters offers no place to break, although the slashes around it may. It has to
  // be split inside the word to fit the page.
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  const struct {
    const char* place;
    const char* section;  // none: the notes, where the notebook opens
    const char* input;
    const char* add;
    bool done;  // the newest reminder ticked, which strikes it through
  } cases[] = {
      {"a note", nullptr, "native-notebook-note-input", "native-notebook-add-note", false},
      {"a reminder", "native-notebook-section-reminders", "native-notebook-reminder-input", "native-notebook-add-reminder",
       false},
      {"a reminder done", "native-notebook-section-reminders", "native-notebook-reminder-input",
       "native-notebook-add-reminder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    // Each case opens a new notebook, so notes and reminders from the case before cannot affect
    // it.
    openNotebook(420);
    if (c.section) ASSERT_TRUE(tap(QString::fromLatin1(c.section)));
    for (const QString& written : {QString(150, u'w'), link}) {
      type(QString::fromLatin1(c.input), written);
      ASSERT_TRUE(tap(QString::fromLatin1(c.add)));
    }
    if (c.done) {
      // The null name accepts any checkbox, so this takes the first visible one in the window.
      auto* check = shown<OrvoCheckbox>(QString());
      ASSERT_TRUE(check);
      check->setChecked(true);
    }
    // Wrapping settles only after layout, hence the wait. On failure the offending texts are
    // collected again for the message.
    EXPECT_TRUE(waitUntil([&] { return orvo::test::textsOutside(rig.window.get()).isEmpty(); }))
        << orvo::test::textsOutside(rig.window.get()).join(u'\n').toStdString();
  }
}

TEST_F(ToolPages, RemindersCountWhatIsDoneAndStrikeOnlyThoseThrough) {
  OrvoNativeDesktopNotebook* notebook = openNotebook();
  ASSERT_TRUE(tap("native-notebook-section-reminders"));
  type("native-notebook-reminder-input", "  ");
  ASSERT_TRUE(tap("native-notebook-add-reminder"));
  EXPECT_EQ(status(), "Name the reminder first.");
  EXPECT_EQ(fieldText("native-notebook-reminder-input"), "  ");
  // Reminders are listed in the order they were added, the reverse of the notes, and are trimmed
  // in the same way: " Call Ruth " is kept as "Call Ruth".
  for (const char* reminder : {"Water the garden", " Call Ruth ", "Read Psalm 23"}) {
    type("native-notebook-reminder-input", reminder);
    ASSERT_TRUE(tap("native-notebook-add-reminder"));
    EXPECT_EQ(status(), "Reminder kept for this open session.");
  }
  EXPECT_TRUE(texts("native-notebook-reminders").contains("0 of 3 complete"));
  EXPECT_EQ(records("native-notebook-reminder-"), QStringList({"Water the garden", "Call Ruth", "Read Psalm 23"}));

  auto* second = shown("native-notebook-reminder-1");
  ASSERT_TRUE(second);
  // The checkbox is found through its row and clicked directly, because tap() works only from an
  // object name.
  auto* check = second->findChild<OrvoCheckbox*>();
  QWidget* window = rig.window.get();
  rig.pastCooldowns();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, check->mapTo(window, check->rect().center()));
  ASSERT_TRUE(waitUntil([&] { return texts("native-notebook-reminders").contains("1 of 3 complete"); }));
  // The heading shows only the count; this checks that the notebook's own record at index 1
  // changed, not a neighbour's.
  EXPECT_TRUE(notebook->remindersKept()[1].done);
  EXPECT_TRUE(rig.played().contains("toggle_enabled")) << rig.played().join(',').toStdString();
  for (int i = 0; i < 3; ++i) {
    auto* title = shown("native-notebook-reminder-" + QString::number(i))->findChild<OrvoText*>();
    // Only the ticked row may be struck through, so the rows before and after it are checked too.
    EXPECT_EQ(title->font().strikeOut(), i == 1) << i;
  }
}

TEST_F(ToolPages, OneStatusLineServesEverySectionAndWeatherReportsThePlaceTrimmed) {
  OrvoNativeDesktopNotebook* notebook = openNotebook();
  type("native-notebook-note-input", "Pack the tent");
  ASSERT_TRUE(tap("native-notebook-add-note"));
  ASSERT_TRUE(tap("native-notebook-section-weather"));
  EXPECT_EQ(notebook->section(), OrvoNativeDesktopNotebook::weather);
  // Changing the section does not clear the sentence, although it speaks of a note and the weather
  // page is now open.
  EXPECT_EQ(status(), "Note kept for this open session.");

  const struct {
    const char* typed;
    const char* sentence;
  } places[] = {{"   ", "Enter a place first. No location was requested."},
                {"  Tel Aviv  ", "Weather request prepared for Tel Aviv. The network and location adapter is not connected."}};
  // The sentence uses the trimmed place, but the field keeps its text with the spaces even after
  // success, unlike the note field, which is cleared.
  for (const auto& row : places) {
    type("native-notebook-weather-place", row.typed);
    ASSERT_TRUE(tap("native-notebook-weather-prepare"));
    EXPECT_EQ(status(), row.sentence);
    EXPECT_EQ(fieldText("native-notebook-weather-place"), row.typed);
  }
  ASSERT_TRUE(tap("native-notebook-section-notes"));
  EXPECT_EQ(status(), places[1].sentence);
}

TEST_F(ToolPages, EachSectionKeepsItsOwnScrollPlace) {
  // Opened without openNotebook() to pass the extra size of 520: the eight notes must overflow the
  // list for there to be anything to scroll.
  rig.open(new OrvoNativeDesktopNotebook([] {}), 480, true, 520);
  for (int i = 0; i < 8; ++i) {
    type("native-notebook-note-input", "note " + QString::number(i));
    ASSERT_TRUE(tap("native-notebook-add-note"));
  }
  auto* notes = shown<OrvoScrollView>("native-notebook-notes");
  ASSERT_TRUE(notes);
  // A scroll bar limits setValue() to its maximum, so with a shorter list the 200 below would be
  // cut down and the final comparison would fail for the wrong reason.
  ASSERT_TRUE(waitUntil([&] { return notes->verticalScrollBar()->maximum() > 200; }));
  notes->verticalScrollBar()->setValue(200);
  ASSERT_TRUE(tap("native-notebook-section-reminders"));
  ASSERT_TRUE(tap("native-notebook-section-notes"));
  ASSERT_TRUE(waitUntil([&] { return shown("native-notebook-notes"); }));
  // Looked up anew, since the pointer taken earlier may belong to a view that the change of
  // section replaced.
  EXPECT_EQ(shown<OrvoScrollView>("native-notebook-notes")->verticalScrollBar()->value(), 200);
}

TEST_F(ToolPages, AnAppearanceChoiceLastsOnlyWhileTheNotebookIsOpen) {
  OrvoNativeDesktopNotebook* notebook = openNotebook();
  ASSERT_TRUE(tap("native-notebook-section-appearance"));
  ASSERT_TRUE(tap("native-notebook-appearance-quiet-blue"));
  ASSERT_TRUE(waitUntil([&] { return status() == "Quiet blue selected for this session."; }));
  EXPECT_EQ(notebook->appearanceChoice(), "Quiet blue");
  // Reads the mark of a choice from its icon. Both the chosen row and the former default are
  // checked, so two marked rows at once would fail.
  const auto icon = [&](const char* row) { return shown(row)->findChild<OrvoIcon*>()->name(); };
  EXPECT_EQ(icon("native-notebook-appearance-quiet-blue"), "check_circle");
  EXPECT_EQ(icon("native-notebook-appearance-system-dark"), "radio_button_unchecked");

  ASSERT_TRUE(tap("native-desktop-tool-back"));
  EXPECT_EQ(backs, 1);
  // Opened again, the notebook starts over.
  notebook = openNotebook();
  // The new notebook must take nothing over from the last one: not its section, its choice or its
  // status line.
  EXPECT_EQ(notebook->section(), OrvoNativeDesktopNotebook::notes);
  EXPECT_EQ(notebook->appearanceChoice(), "System dark");
  EXPECT_EQ(status(), "");
}

TEST_F(ToolPages, TheHeaderStacksWhenNarrowOrWhenTextIsLarge) {
  // Must be set before the notebook opens, as the rig needs it in place to hand the text scale to
  // the page.
  rig.withMediaScope = true;
  OrvoNativeDesktopNotebook* notebook = openNotebook(600);
  OrvoDesktopToolShell* shell = notebook->shell();
  auto* back = shown<OrvoButton>("native-desktop-tool-back");
  // Takes the second text in the shell. value(1) gives null when there are fewer, which the check
  // below catches, where an index would run past the end.
  auto* title = shell->findChildren<OrvoText*>().value(1);
  ASSERT_TRUE(back && title);
  const struct {
    int width;
    double scale;
    bool stacked;
  } cases[] = {{600, 1.0, false}, {439, 1.0, true}, {440, 1.0, false}, {600, 1.45, true}, {600, 1.4, false}};
  for (const auto& row : cases) {
    rig.media->setTextScale(row.scale);
    rig.window->resize(row.width, 900);
    // The flag alone is not enough: it can change before the layout has moved the widgets, so the
    // positions are awaited separately.
    ASSERT_TRUE(waitUntil([&] { return rig.window->width() == row.width && shell->isStacked() == row.stacked; }))
        << row.width << " " << row.scale;
    // Stacked, the button stands above the texts; otherwise beside them.
    ASSERT_TRUE(waitUntil([&] {
      // geometry() is relative to the parent, so the comparison relies on the button and the title
      // sharing one.
      const QRect b = back->geometry(), t = title->geometry();
      return row.stacked ? b.bottom() < t.top() : b.right() < t.left();
    })) << row.width << " " << row.scale;
  }
}

TEST_F(ToolPages, CoreOpensOnItsInitialRouteAndStepsBackToTheListThenLeaves) {
  // A page opened directly on a route still has the list behind it. The same back button first
  // leads to the list and leaves the counter at 0; only the second tap asks to leave the core.
  OrvoNativeTrinityCore* core = openCore(R::deviceGovernor);
  EXPECT_EQ(core->shell()->title(), "Device Governor");
  EXPECT_EQ(core->shell()->eyebrow(), "TRINITY ROUTE");
  ASSERT_TRUE(shown("native-trinity-deviceGovernor"));
  ASSERT_TRUE(tap("native-desktop-tool-back"));
  EXPECT_EQ(core->shell()->title(), "Zizerod Core");
  EXPECT_EQ(core->shell()->eyebrow(), "CORE ENGINE");
  EXPECT_EQ(backs, 0);
  ASSERT_TRUE(tap("native-desktop-tool-back"));
  EXPECT_EQ(backs, 1);

  // The list holds the notice, one tile per route in order, and the diagnostics button.
  QStringList tiles;
  // Collects only the NativeTapRow children, in order, so the diagnostics button is not counted
  // among the eleven.
  for (const QWidget* tile : shown("native-trinity-route-list")->findChildren<NativeTapRow*>()) tiles << tile->objectName();
  EXPECT_EQ(tiles.size(), 11);
  EXPECT_EQ(tiles.first(), "native-trinity-open-core");
  EXPECT_EQ(tiles[3], "native-trinity-open-coreGovernor");
  EXPECT_EQ(tiles.last(), "native-trinity-open-redBridge");
  ASSERT_TRUE(tap("native-trinity-system-diagnostics"));
  EXPECT_EQ(diagnostics, 1);
}

TEST_F(ToolPages, TheSystemBackReturnsToTheListFromARoutePage) {
  OrvoNativeTrinityCore* core = openCore(std::nullopt);
  OrvoRoute* route = rig.navigator->currentRoute();
  // True lets the navigator close the page. On the list the core has nothing of its own to step
  // back from.
  EXPECT_TRUE(route->willPop());
  ASSERT_TRUE(tap("native-trinity-open-lux"));
  ASSERT_TRUE(waitUntil([&] { return core->route() == R::lux; }));
  // Asking has an effect here: the core refuses the pop and goes back to its list in the same
  // call. The callback for leaving is not used, so the counter stays at 0.
  EXPECT_FALSE(route->willPop());
  EXPECT_FALSE(core->route());
  EXPECT_EQ(core->shell()->title(), "Zizerod Core");
  EXPECT_EQ(backs, 0);
}

TEST_F(ToolPages, ChillModeNamesItsTargets) {
  const struct {
    bool chill;
    const char* notice;
    const char* render;
    const char* motion;
  } cases[] = {
      {true, "WINDOWS \u2022 30 FPS Chill target. Controls remain read-only until Portable verification boundary confirms a permitted operation.",
       "Chill \u2022 30 FPS target", "Reduced \u2022 30 FPS target"},
      {false, "WINDOWS \u2022 60 FPS target. Controls remain read-only until Portable verification boundary confirms a permitted operation.",
       "Balanced \u2022 60 FPS", "Balanced"},
  };
  // The flag is fixed when the core is made, so each case opens a new one. Three texts depend on
  // it: the notice on the list, the render line on the engine page and the motion line on the lux
  // page.
  for (const auto& row : cases) {
    OrvoNativeTrinityCore* core = openCore(std::nullopt, row.chill);
    EXPECT_TRUE(texts("native-trinity-route-list").contains(QString::fromUtf8(row.notice))) << row.chill;
    ASSERT_TRUE(tap("native-trinity-open-core"));
    ASSERT_TRUE(waitUntil([&] { return shown("native-trinity-core-engine"); }));
    EXPECT_TRUE(texts("native-trinity-core-engine").contains(QString::fromUtf8(row.render))) << row.chill;
    // The route tiles exist only on the list, so the core has to go back before the next one can
    // be tapped.
    core->back();
    ASSERT_TRUE(tap("native-trinity-open-lux"));
    ASSERT_TRUE(waitUntil([&] { return shown("native-trinity-lux"); }));
    EXPECT_TRUE(texts("native-trinity-lux").contains(QString::fromUtf8(row.motion))) << row.chill;
  }
}

TEST_F(ToolPages, OneDraftServesTheChatAndGovernorPages) {
  OrvoNativeTrinityCore* core = openCore(std::nullopt);
  // Goes by way of the list, since one route page has no tile for another. A failed ASSERT_TRUE
  // inside the lambda ends only the lambda, not the test.
  const auto openRoute = [&](const QString& name) {
    if (core->route()) core->back();
    ASSERT_TRUE(tap("native-trinity-open-" + name));
    ASSERT_TRUE(waitUntil([&] { return shown("native-trinity-" + name); }));
  };
  openRoute("coreGovernor");
  type("native-trinity-coreGovernor-draft", "Cap the clock at night");
  openRoute("powerGovernor");
  EXPECT_EQ(fieldText("native-trinity-powerGovernor-draft"), "Cap the clock at night");
  openRoute("chat");
  EXPECT_EQ(fieldText("native-trinity-chat-input"), "Cap the clock at night");
  openRoute("speedGovernor");
  // Keeping a request on a governor page empties the shared draft but adds no chat draft, so the
  // chat list must still be empty.
  ASSERT_TRUE(tap("native-trinity-speedGovernor-keep"));
  EXPECT_EQ(status(), "Policy request kept locally. No system setting changed.");
  EXPECT_EQ(fieldText("native-trinity-speedGovernor-draft"), "");
  EXPECT_TRUE(core->chatDrafts().isEmpty());

  type("native-trinity-speedGovernor-draft", "   ");
  ASSERT_TRUE(tap("native-trinity-speedGovernor-keep"));
  EXPECT_EQ(status(), "Write a draft first.");
  EXPECT_EQ(fieldText("native-trinity-speedGovernor-draft"), "   ");
  // The change of page clears the status but not the draft. The three spaces typed on the governor
  // page are therefore refused again here, and stay in the field.
  openRoute("chat");
  EXPECT_EQ(status(), "");
  ASSERT_TRUE(tap("native-trinity-chat-keep"));
  EXPECT_EQ(status(), "Write a draft first.");
  EXPECT_EQ(fieldText("native-trinity-chat-input"), "   ");
}

TEST_F(ToolPages, ChatDraftsAreListedInOrderAndRemovedByTheirCard) {
  OrvoNativeTrinityCore* core = openCore(R::chat);
  for (const char* draft : {"A", " B ", "C"}) {
    type("native-trinity-chat-input", draft);
    ASSERT_TRUE(tap("native-trinity-chat-keep"));
    EXPECT_EQ(status(), "Zizerod message kept locally. It was not sent.");
  }
  EXPECT_EQ(records("native-trinity-chat-draft-"), QStringList({"A", "B", "C"}));
  ASSERT_TRUE(tap("native-trinity-chat-draft-1-remove"));
  // The remaining cards close up, so "C" moves from index 2 to 1. With a gap left at 1, records()
  // would stop after "A".
  ASSERT_TRUE(waitUntil([&] { return records("native-trinity-chat-draft-") == QStringList({"A", "C"}); }));
  EXPECT_EQ(core->chatDrafts(), QStringList({"A", "C"}));

  // Leaving the page clears the status and keeps what was typed.
  type("native-trinity-chat-input", "unsent");
  ASSERT_TRUE(tap("native-desktop-tool-back"));
  EXPECT_FALSE(core->status());
  ASSERT_TRUE(tap("native-trinity-open-chat"));
  ASSERT_TRUE(waitUntil([&] { return shown("native-trinity-chat"); }));
  EXPECT_EQ(status(), "");
  EXPECT_EQ(fieldText("native-trinity-chat-input"), "unsent");
}

TEST_F(ToolPages, BridgePagesOnlyDescribe) {
  openCore(R::purpleBridge);
  const QStringList shownTexts = texts("native-trinity-purpleBridge");
  for (const char* line : {"Purple Bridge", "Adapter boundary", "Disabled until allowed", "Readback required"}) {
    EXPECT_TRUE(shownTexts.contains(line)) << line;
  }
  // The header's back button is an OrvoButton too, but it lies outside this widget, so the page
  // itself must contain none.
  EXPECT_TRUE(shown("native-trinity-purpleBridge")->findChildren<NativeSuiteField*>().isEmpty());
  EXPECT_TRUE(shown("native-trinity-purpleBridge")->findChildren<OrvoButton*>().isEmpty());
}

TEST(DesktopToolsRegistration, TheRegistryMakesBothToolsFromTheirInputs) {
  // Pages are made here without a window or a rig. The type of the inputs record decides which
  // tool the registry builds, and registration has to come before the first make().
  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  int backs = 0;
  // The widget has no parent to delete it, so the test owns it. The counter is declared first and
  // thus outlives the callback that refers to it.
  std::unique_ptr<QWidget> notebook(registry.pages.make(OrvoNativeDesktopNotebookInputs{[&] { ++backs; }}));
  ASSERT_TRUE(qobject_cast<OrvoNativeDesktopNotebook*>(notebook.get()));
  // Both callbacks are left empty, so the core must be able to open without calling either of
  // them.
  OrvoNativeTrinityCoreInputs in{"windows", "Portable verification boundary", false, {}, {}, std::nullopt};
  std::unique_ptr<QWidget> list(registry.pages.make(in));
  auto* core = qobject_cast<OrvoNativeTrinityCore*>(list.get());
  ASSERT_TRUE(core);
  EXPECT_FALSE(core->route());
  // The same record with only the route changed must open on that page, which shows that the
  // registry passes the route on.
  in.route = R::blueBridge;
  std::unique_ptr<QWidget> page(registry.pages.make(in));
  ASSERT_TRUE(qobject_cast<OrvoNativeTrinityCore*>(page.get()));
  EXPECT_EQ(qobject_cast<OrvoNativeTrinityCore*>(page.get())->route(), R::blueBridge);
}

}  // namespace
