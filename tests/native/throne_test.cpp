// The throne room, the Rudi Zarurav and the throne workspaces (Revuv, Treasury Games, the
// Developer Portal), walked with taps at the window on a plain page stack and inside the home's
// tab host: the pathways and their keys, the fixed sentences of every launch and send, what the
// fields keep, and where Back and Home lead.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/native/lite_suites.h"
#include "app/native/lite_throne_workspaces.h"
#include "app/native/native_suite_field.h"
#include "app/native/orvo_native_registration.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "tests/native/kit/native_test_rig.h"
#include "app/common/orvo_clock.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;
using orvo::test::waitUntilSettled;

namespace {

// The builders the home hands in, with a stand-in for the Zurev reader.
OrvoLiteThroneRoomInputs homeBuilders(const OrvoShellRegistry& registry) {
  OrvoLiteThroneRoomInputs in;
  // The cast gives the lambda the return type QWidget*. The object name is how a test recognises
  // this page after the Zurev card is tapped.
  in.zurevReader = [] {
    auto* reader = new QLabel(QStringLiteral("stand-in reader"));
    reader->setObjectName(QStringLiteral("stand-in-zurev"));
    return static_cast<QWidget*>(reader);
  };
  // The builders keep a bare pointer to the registry's pages and use it only when a card is
  // tapped, so the registry has to outlive the tapping, not just this call.
  const OrvoPageRegistry* pages = &registry.pages;
  in.revuv = [pages] { return pages->make(OrvoLiteRevuvInputs{}); };
  in.treasury = [pages] { return pages->make(OrvoLiteTreasuryInputs{}); };
  in.developer = [pages] { return pages->make(OrvoLiteDeveloperInputs{"windows", "Portable verification boundary"}); };
  return in;
}

// Puts one page in the rig's window and walks it by object name. A test taps a control, waits with
// reached() for the route it expects, then reads texts, fields and status from the page on top.
// The readers look at the current route alone, so reading before reached() would still find the
// page below. The first page opened goes by the route name "page", which is what the tests wait
// for on the way back.
class ThronePages : public ::testing::Test {
 protected:
  NativeRig rig;
  OrvoShellRegistry registry;

  // Registration comes before the test body, so a test may call registry.pages.make in its own
  // call to open().
  ThronePages() { orvoRegisterNative(registry); }

  void open(QWidget* page, bool branded = true) { rig.open(page, 480, branded, 1400); }
  QWidget* top() const { return rig.navigator->currentRoute()->widget(); }
  QString topName() const { return rig.navigator->currentRoute()->name(); }
  // The route's name alone is not enough: the page must also be visible and the routes settled, or
  // the next tap could land while one page is still giving way to another.
  bool reached(const QString& name) {
    return waitUntilSettled([&] {
      return topName() == name && top()->isVisible() && orvo::test::routesSettled(rig.window.get());
    });
  }
  // Looks at the page itself first, since findChild searches descendants only and would miss a
  // page that carries the name on its root. A widget with the right name but another type gives
  // null on both branches.
  template <typename T = QWidget>
  T* onTop(const QString& name) const {
    QWidget* page = top();
    return page->objectName() == name ? qobject_cast<T*>(page) : page->findChild<T*>(name);
  }
  // Scrolls the lists that hold `target` until it shows, as a user would.
  static void bringIntoView(QWidget* target) {
    // The walk goes up to the window without stopping at the first list, so a target inside nested
    // lists is brought into view in each of them, the innermost first.
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
      if (auto* list = qobject_cast<QScrollArea*>(up)) list->ensureWidgetVisible(target);
    }
    // Scrolling moves widgets; the events run here so that the clickable test and the mapped click
    // point use the new positions.
    QCoreApplication::processEvents();
  }
  // Works in two waits: the first finds the control and scrolls to it, the second asks whether it
  // can be clicked where it now lies. A control that never appears lets the first wait run out
  // quietly, and the second reports it. The result is returned so that ASSERT_TRUE can stop the
  // test there, before later steps run on the wrong page.
  bool tap(const QString& name) {
    QWidget* target = nullptr;
    if (waitUntil([&] { return (target = onTop(name)); })) bringIntoView(target);
    // The control is looked up again by name at each try, because events run between the tries and
    // a page may have replaced the widget found before.
    if (!waitUntil([&] { return (target = onTop(name)) && orvo::test::clickable(target); })) {
      ADD_FAILURE() << "no control " << name.toStdString();
      return false;
    }
    tapAt(target);
    return true;
  }
  void tapAt(QWidget* target) {
    // Comes before each click because several tests press the same button twice in a row, and the
    // second press has to count as much as the first.
    rig.pastCooldowns();
    QWidget* window = rig.window.get();
    // The click goes to the window at the target's centre, not to the widget, so Qt itself decides
    // which widget receives it. Anything lying over the target would take the tap, as it would for
    // a user; a click sent straight to the widget would hide that.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
    QCoreApplication::processEvents();
  }
  // Returns what follows the prefix in the names of the tap rows, so "throne-open-lion-chamber"
  // with the prefix "throne-open-" gives "lion-chamber". The order is that of the widget tree as
  // findChildren walks it, and the tests of card order rest on this.
  QStringList keysOf(const QString& prefix) const {
    QStringList keys;
    for (const QWidget* row : top()->findChildren<NativeTapRow*>()) {
      if (row->objectName().startsWith(prefix)) keys << row->objectName().mid(prefix.size());
    }
    return keys;
  }
  // Collects labels whether or not they are scrolled into view, one entry per label. A contains()
  // on the result therefore compares whole labels, never a part of a sentence.
  QStringList texts() const {
    QStringList all;
    for (const OrvoText* label : top()->findChildren<OrvoText*>()) all << label->text();
    return all;
  }
  // A missing status gives a marker instead of an empty string, because several tests expect ""
  // from a status that is there but has nothing to say yet.
  QString statusOnTop(const QString& key = QStringLiteral("throne-workspace-status")) const {
    auto* status = onTop<OrvoWorkspaceStatus>(key);
    return status ? status->text() : QStringLiteral("<no status>");
  }
  // Replaces the field's text with real key presses. It returns void because ASSERT_TRUE needs
  // that; a missing field ends this helper but not the test that called it.
  void type(const QString& field, const QString& typed) {
    auto* suite = onTop<NativeSuiteField>(field);
    ASSERT_TRUE(suite) << field.toStdString();
    suite->editor()->setFocus();
    // Clearing first makes the typed text the whole content; otherwise a second call would add to
    // what the first one left.
    suite->setText(QString());
    const QStringList lines = typed.split('\n');
    // Line ends are sent as the Return key between the pieces: " \n  " becomes one space, Return,
    // then two spaces.
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(suite->editor(), Qt::Key_Return);
      QTest::keyClicks(suite->editor(), lines[i]);
    }
  }
  // As with the status, a missing field must not look like an empty one, since fresh pages are
  // checked for "".
  QString fieldText(const QString& field) const {
    auto* suite = onTop<NativeSuiteField>(field);
    return suite ? suite->text() : QStringLiteral("<no field>");
  }
};

TEST_F(ThronePages, TheFivePathwaysComeInTheirOrderWhateverTheOpenerPasses) {
  // Empty inputs carry no builders, yet all five cards are expected: a missing builder disables
  // what a card opens, not the card.
  open(new OrvoLiteThroneRoom({}));
  EXPECT_EQ(keysOf("throne-open-"), QStringList({"zurev", "lion-chamber", "treasury", "revuv", "developer"}));
  const QStringList shown = texts();
  for (const char* title : {"THE ZUREV", "RUDI ZARURAV", "Treasury Games", "LIONS DEN", "Developer Portal"}) {
    EXPECT_TRUE(shown.contains(title)) << title;
  }
  // "revuv" is the key of a card titled LIONS DEN, so the bare word must not show up as a label in
  // this room.
  EXPECT_FALSE(shown.contains("Revuv"));
  // Without builders only the Rudi Zarurav opens.
  for (const char* key : {"throne-open-zurev", "throne-open-treasury", "throne-open-revuv", "throne-open-developer"}) {
    ASSERT_TRUE(tap(key));
    QCoreApplication::processEvents();
    // There is no route to wait for when nothing should open, so the events are run once and the
    // stack must still hold just the throne room.
    EXPECT_EQ(rig.navigator->routes().size(), 1) << key;
  }
  ASSERT_TRUE(tap("throne-open-lion-chamber"));
  ASSERT_TRUE(reached("throne-lion-chamber"));
  auto* status = onTop("lion-chamber-status");
  ASSERT_TRUE(status);
  // The named widget is a container; its words are in the first OrvoText found inside it.
  EXPECT_EQ(status->findChild<OrvoText*>()->text(), "COMING SOON.");
  EXPECT_TRUE(texts().contains("A new chamber is awakening."));
}

TEST_F(ThronePages, ABuilderAnsweringNullOpensNothing) {
  OrvoLiteThroneRoomInputs in = homeBuilders(registry);
  int asked = 0;
  // Counts the calls, so the test can tell a builder that was asked and answered null from a tap
  // that never reached it.
  in.treasury = [&asked]() -> QWidget* {
    ++asked;
    return nullptr;
  };
  open(new OrvoLiteThroneRoom(in));
  ASSERT_TRUE(tap("throne-open-treasury"));
  // Waiting for the call matters: a route count taken before the tap was handled would be 1 as
  // well and would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
  EXPECT_EQ(rig.navigator->routes().size(), 1);
  // After the null answer the room must still take taps, and the next card opens its page as
  // usual.
  ASSERT_TRUE(tap("throne-open-zurev"));
  ASSERT_TRUE(reached("throne-zurev"));
  EXPECT_TRUE(onTop("stand-in-zurev"));
}

TEST_F(ThronePages, TheLionsDenCardOpensRevuvWithItsFivePathways) {
  open(new OrvoLiteThroneRoom(homeBuilders(registry)));
  ASSERT_TRUE(tap("throne-open-revuv"));
  ASSERT_TRUE(reached("throne-revuv"));
  ASSERT_TRUE(onTop("revuv-screen"));
  // The subtitle repeats the title of the card that was tapped, while the page's own title differs
  // from both the card and the key.
  EXPECT_EQ(onTop<OrvoText>("throne-workspace-subtitle")->text(), "LIONS DEN");
  EXPECT_EQ(onTop<OrvoText>("throne-workspace-title")->text(), "Revuv Universe");
  EXPECT_EQ(keysOf("revuv-open-"), QStringList({"story", "live-sky", "sirius", "vega", "polaris"}));
}

TEST_F(ThronePages, BackAndHomeOnTheFirstRouteOfAPlainStackDoNothing) {
  open(new OrvoLiteThroneRoom(homeBuilders(registry)));
  OrvoRoute* first = rig.navigator->currentRoute();
  // The phone frame never pops on its own: a system back runs the back action, which cannot pop.
  EXPECT_FALSE(first->willPop());
  ASSERT_TRUE(tap("orvo-phone-home"));
  // Compares the route pointer as well as the count, so a first route that was popped and replaced
  // by a new one would fail here.
  EXPECT_EQ(rig.navigator->routes(), QList<OrvoRoute*>({first}));

  // Two pages up, Back returns one page and Home returns to the first.
  ASSERT_TRUE(tap("throne-open-developer"));
  ASSERT_TRUE(reached("throne-developer"));
  ASSERT_TRUE(tap("developer-open-corpus"));
  ASSERT_TRUE(reached("developer-corpus"));
  // willPop() answers false even though the page does go back: the back action does the popping
  // itself. The proof is therefore the wait for the route below, not the returned value.
  EXPECT_FALSE(rig.navigator->currentRoute()->willPop());
  ASSERT_TRUE(reached("throne-developer"));
  ASSERT_TRUE(tap("developer-open-corpus"));
  ASSERT_TRUE(reached("developer-corpus"));
  ASSERT_TRUE(tap("orvo-phone-home"));
  ASSERT_TRUE(reached("page"));
  // Home from two pages up must remove the portal page along with the corpus page, not just
  // uncover the first route.
  EXPECT_EQ(rig.navigator->routes().size(), 1);

  ASSERT_TRUE(tap("throne-open-lion-chamber"));
  ASSERT_TRUE(reached("throne-lion-chamber"));
  // Back is checked from the Rudi Zarurav too, which opens without any builder.
  EXPECT_FALSE(rig.navigator->currentRoute()->willPop());
  ASSERT_TRUE(reached("page"));
}

TEST(ThroneInTheTabHost, HomeShowsTheHomeAndBackReturnsToThePreviousTab) {
  // Locals are destroyed in reverse order, so the scope goes down before the clock, the registry
  // and the sound engine declared above it. Keep that order, because the host and its pages hold
  // pointers to them.
  EngineRig sounds;
  sounds.build();
  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  OrvoFakeClock clock;
  OrvoRingPressTabHost::Inputs inputs;
  inputs.homeBuilder = [] { return new QLabel("home"); };
  inputs.clock = &clock;
  OrvoOsSoundScope scope(sounds.engine.get());
  auto* host = new OrvoRingPressTabHost(std::move(inputs));
  scope.setChild(host);
  scope.resize(480, 1200);
  scope.show();
  // The taps go to the scope's window handle, so the native window has to exist and be on screen
  // before the first one.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));

  host->openDesktopRoute(new OrvoRoute(new OrvoLiteThroneRoom(homeBuilders(registry)), "throne"));
  // Works out the navigator anew on each call, because the taps below change the active tab and a
  // stored navigator would go on answering for the old one.
  const auto active = [&] { return host->navigatorOf(host->tabIds().at(host->activeIndex())); };
  // showsPage() is part of the condition since the host can show either the home or a page, and a
  // route name only counts while a page is what is shown.
  const auto onTop = [&](const char* name) {
    return waitUntilSettled([&] {
      return host->showsPage() && active()->currentRoute()->name() == name && orvo::test::routesSettled(host);
    });
  };
  // Taps at the window, once the control takes input (a tab coming in is disabled until it is shown).
  const auto tapIn = [&](const char* name) {
    // The ASSERT inside leaves this lambda alone, so a control that never becomes ready is
    // reported here and the test then goes on to its next wait.
    QWidget* target = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      return (target = active()->currentRoute()->widget()->findChild<QWidget*>(name)) && target->isEnabled() &&
             orvo::test::clickable(target);
    })) << name;
    // Time moves forward before each click, as pastCooldowns() does in the fixture, so that one
    // tap soon after another is still taken.
    sounds.clock.advanceSeconds(5);
    QTest::mouseClick(scope.windowHandle(), Qt::LeftButton, {}, target->mapTo(&scope, target->rect().center()));
    QCoreApplication::processEvents();
  };
  ASSERT_TRUE(onTop("throne"));
  const int throneTab = host->activeIndex();
  // A pathway opens in a new tab; a system back there returns to the throne room's tab.
  tapIn("throne-open-treasury");
  ASSERT_TRUE(onTop("throne-treasury"));
  // The new tab stands directly after the throne room's tab, not at some other place in the row.
  EXPECT_EQ(host->activeIndex(), throneTab + 1);
  // Nothing is popped within a navigator here: back on the first route of the new tab moves the
  // host to the tab it was opened from, as the index check below confirms.
  EXPECT_FALSE(active()->currentRoute()->willPop());
  ASSERT_TRUE(onTop("throne"));
  EXPECT_EQ(host->activeIndex(), throneTab);
  // Home on the Rudi Zarurav, then on the throne room itself, shows the home.
  tapIn("throne-open-lion-chamber");
  ASSERT_TRUE(onTop("throne-lion-chamber"));
  tapIn("orvo-phone-home");
  ASSERT_TRUE(waitUntilSettled([&] { return !host->showsPage(); }));
  // Home has left the pages, so a new throne room is opened to press Home from the room itself as
  // well as from a page reached through it.
  host->openDesktopRoute(new OrvoRoute(new OrvoLiteThroneRoom(homeBuilders(registry)), "throne"));
  ASSERT_TRUE(onTop("throne"));
  tapIn("orvo-phone-home");
  ASSERT_TRUE(waitUntilSettled([&] { return !host->showsPage(); }));
}

TEST_F(ThronePages, TheReflectionIsHeldOnlyWhenItHasWords) {
  open(new OrvoLiteRevuv);
  // The first text has only white space over two lines and is refused; the second has words with
  // spaces around them and is held.
  const struct {
    const char* typed;
    const char* sentence;
  } cases[] = {{" \n  ", "Write a reflection before holding it."}, {"  walk in the light  ", "Reflection held for this session."}};
  for (const auto& row : cases) {
    type("revuv-reflection", row.typed);
    ASSERT_TRUE(tap("revuv-hold-reflection"));
    EXPECT_EQ(statusOnTop(), row.sentence);
    // The field must still hold exactly what was typed, outer spaces included, after a refusal and
    // after a hold. Trimming may decide the answer but must not change the text.
    EXPECT_EQ(fieldText("revuv-reflection"), row.typed);
    // Pressing the button also takes the focus from the editor, in both cases.
    EXPECT_FALSE(onTop<NativeSuiteField>("revuv-reflection")->editor()->hasFocus());
  }
}

TEST_F(ThronePages, EachRevuvDestinationListsItsStepsAndBoundariesAndStartsNothing) {
  open(new OrvoLiteRevuv);
  // The counts are those of the numbered steps and of the adapter boundaries on each page; the
  // sentence is the whole answer to a launch, with the destination's title at its start.
  const struct {
    const char* id;
    int steps;
    int boundaries;
    const char* sentence;
  } destinations[] = {
      {"story", 3, 2, "How Revuv Learned the Language of Light host adapter is not connected. Nothing was started."},
      {"live-sky", 4, 4, "Live Star View host adapter is not connected. Nothing was started."},
      {"sirius", 4, 3, "Sirius \u2014 Steady Light host adapter is not connected. Nothing was started."},
      {"vega", 4, 4, "Vega \u2014 The Light Loom host adapter is not connected. Nothing was started."},
      {"polaris", 4, 4, "Polaris \u2014 Universal Geometry host adapter is not connected. Nothing was started."},
  };
  for (const auto& row : destinations) {
    const QString id = QString::fromLatin1(row.id);
    ASSERT_TRUE(tap("revuv-open-" + id));
    ASSERT_TRUE(reached("revuv-destination-" + id));
    ASSERT_TRUE(onTop("revuv-destination-" + id));
    // Boundaries are named with a running number from 0, so the loop counts until a name is
    // missing: for "story" it finds 0 and 1, misses 2 and stops at 2.
    int boundaries = 0;
    while (onTop("revuv-adapter-" + id + "-" + QString::number(boundaries))) ++boundaries;
    EXPECT_EQ(boundaries, row.boundaries) << row.id;
    // Runs one past the last step: for "sirius" the labels 1 to 4 must be there and 5 must not.
    // This catches a step too many as well as one too few.
    for (int step = 1; step <= row.steps + 1; ++step) {
      EXPECT_EQ(texts().contains(QString::number(step)), step <= row.steps) << row.id << " step " << step;
    }
    EXPECT_EQ(statusOnTop("revuv-status-" + id), "");
    // A second press must give the same sentence again, neither clearing it nor adding to it.
    for (int press = 0; press < 2; ++press) {
      ASSERT_TRUE(tap("revuv-launch-" + id));
      EXPECT_EQ(statusOnTop("revuv-status-" + id), QString::fromUtf8(row.sentence)) << row.id;
    }
    EXPECT_FALSE(rig.navigator->currentRoute()->willPop());
    // Each round has to end on the first page, because the next destination's card is found only
    // there.
    ASSERT_TRUE(reached("page"));
  }
}

TEST_F(ThronePages, TreasuryHoldsTheEightGamesAndOpensNone) {
  open(new OrvoLiteTreasury);
  const struct {
    const char* id;
    const char* title;
    const char* boundary;
  } games[] = {
      {"super-roosters", "Zovoz Ozidazid", "External deep link: zovoz-ozidazid://play"},
      {"velmor-jelly", "Velmor Jelly", "Hosted GameWebView route"},
      {"alphabet", "Alphabet", "Native AlphaBetGame route"},
      {"words-weapons", "Revid & Irezeri", "Native WordArsenalScreen route"},
      {"pool-party", "Zudu Zivuz", "Hosted PoolPartyWebView route"},
      {"cas-man", "Zed Edo", "Hosted CasManWebView route"},
      {"israel-coast", "Darera Dodaz", "Hosted IsraelCoastWebView route"},
      {"words-of-life", "Dadad Ov Avev", "Hosted WordsOfLifeWebView route"},
  };
  // The table doubles as the expected order of the cards, so moving a row here changes what the
  // test demands.
  QStringList ids;
  for (const auto& row : games) ids << row.id;
  EXPECT_EQ(keysOf("treasury-open-"), ids);
  for (const auto& row : games) {
    const QString id = QString::fromLatin1(row.id);
    ASSERT_TRUE(tap("treasury-open-" + id));
    ASSERT_TRUE(reached("treasury-game-" + id));
    const QStringList shown = texts();
    // The boundary has to be a label of its own, character for character, which the link check at
    // the end relies on.
    EXPECT_TRUE(shown.contains(row.boundary)) << row.id;
    EXPECT_TRUE(shown.contains("Original account authority only"));
    ASSERT_TRUE(tap("treasury-launch-" + id));
    // The sentence is built from the title and not the id: "velmor-jelly" answers "Velmor Jelly
    // launch adapter is not connected. Nothing was opened."
    EXPECT_EQ(statusOnTop("treasury-status-" + id),
              QString::fromUtf8(row.title) + " launch adapter is not connected. Nothing was opened.");
    EXPECT_FALSE(rig.navigator->currentRoute()->willPop());
    ASSERT_TRUE(reached("page"));
  }
  // The app link is text that opens nothing.
  ASSERT_TRUE(tap("treasury-open-super-roosters"));
  ASSERT_TRUE(reached("treasury-game-super-roosters"));
  // Only labels holding "://" matter. The loop above has already shown that this page has one, so
  // the checks cannot pass merely by finding nothing. Plain text keeps Qt from treating the
  // address as rich text with a link in it.
  for (const OrvoText* label : top()->findChildren<OrvoText*>()) {
    if (!label->text().contains("://")) continue;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(label->openExternalLinks());
  }
}

TEST_F(ThronePages, ThePortalNamesItsBoundaryAndHoldsTheSessionNoteAcrossItsPages) {
  open(registry.pages.make(OrvoLiteDeveloperInputs{"windows", "Portable verification boundary"}));
  const QStringList shown = texts();
  const qsizetype os = shown.indexOf("Operating system");
  // indexOf gives -1 when the heading is missing; stopping here gives a clear failure before the
  // slice is taken.
  ASSERT_GE(os, 0);
  // The four labels from the heading on read as two pairs of name and value, so the slice checks
  // that each value stands right after its own name.
  EXPECT_EQ(shown.mid(os, 4), QStringList({"Operating system", "windows", "Adapter boundary", "Portable verification boundary"}));
  type("developer-note", "   ");
  ASSERT_TRUE(tap("developer-hold-note"));
  EXPECT_EQ(statusOnTop(), "Write a development note first.");
  type("developer-note", "Check the corpus row");
  ASSERT_TRUE(tap("developer-hold-note"));
  EXPECT_EQ(statusOnTop(), "Development note held for this session.");

  ASSERT_TRUE(tap("developer-open-corpus"));
  ASSERT_TRUE(reached("developer-corpus"));
  // The corpus page is for reading: one card, no field, no tap row. The checks below count
  // controls by type, so adding one to the page will fail them.
  EXPECT_EQ(top()->findChildren<QWidget*>("throne-grace-card").size(), 1);
  ASSERT_TRUE(onTop("developer-corpus-service"));
  EXPECT_TRUE(top()->findChildren<NativeSuiteField*>().isEmpty());
  EXPECT_TRUE(top()->findChildren<NativeTapRow*>().isEmpty());
  // Only the phone frame's home button is a control there.
  EXPECT_EQ(top()->findChildren<OrvoButton*>().size(), 1);
  EXPECT_FALSE(rig.navigator->currentRoute()->willPop());
  ASSERT_TRUE(reached("page"));
  // The portal stayed on the stack beneath the corpus page, so its field still has the note. The
  // pages opened from it start empty instead, as the next test shows.
  EXPECT_EQ(fieldText("developer-note"), "Check the corpus row");
}

TEST_F(ThronePages, TheAiAndNotesPagesAnswerEveryPressAndStartEmpty) {
  open(new OrvoLiteDeveloper("windows", "Portable verification boundary"));
  // Each row gives the way to a page and its two answers, one for a blank field and one for a
  // field with words.
  const struct {
    const char* tile;
    const char* route;
    const char* field;
    const char* button;
    const char* blank;
    const char* sent;
  } pages[] = {
      {"developer-open-ai", "developer-ai", "developer-ai-question", "developer-ai-send", "Write a Developer AI question first.",
       "Developer AI adapter is not connected. Nothing was sent."},
      {"developer-open-notes", "developer-notes", "developer-notes-input", "developer-notes-save",
       "Write a developer note first.", "Note writer is not connected. The draft remains on this screen."},
  };
  for (const auto& row : pages) {
    // The first visit leaves a text and a status behind; the second finds both empty only if the
    // page was built anew.
    for (int visit = 0; visit < 2; ++visit) {
      ASSERT_TRUE(tap(row.tile));
      ASSERT_TRUE(reached(row.route));
      // Each visit is a fresh page.
      EXPECT_EQ(fieldText(row.field), "") << row.route;
      EXPECT_EQ(statusOnTop(), "") << row.route;
      ASSERT_TRUE(tap(row.button));
      EXPECT_EQ(statusOnTop(), row.blank);
      type(row.field, "How are rows keyed?");
      for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(tap(row.button));
        EXPECT_EQ(statusOnTop(), row.sent);
        // The text stays in the field after each press, so a question that could not be sent is
        // not lost.
        EXPECT_EQ(fieldText(row.field), "How are rows keyed?");
      }
      EXPECT_FALSE(rig.navigator->currentRoute()->willPop());
      ASSERT_TRUE(reached("page"));
    }
  }
}

TEST_F(ThronePages, OnlyTheDeveloperNotesFieldKeepsTheFocusOnATapOutside) {
  open(new OrvoLiteDeveloper("windows", "Portable verification boundary"));
  // The flag says whether the field still has the focus after a tap on plain text; the two pages
  // differ in this on purpose.
  const struct {
    const char* tile;
    const char* route;
    const char* field;
    bool keeps;
  } pages[] = {{"developer-open-ai", "developer-ai", "developer-ai-question", false},
               {"developer-open-notes", "developer-notes", "developer-notes-input", true}};
  for (const auto& row : pages) {
    ASSERT_TRUE(tap(row.tile));
    ASSERT_TRUE(reached(row.route));
    QWidget* editor = onTop<NativeSuiteField>(row.field)->editor();
    editor->setFocus();
    // Focus can arrive after the call that asks for it. Without this wait, a field that never had
    // the focus would pass as one that lost it.
    ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
    // A tap on the card's text, which no control takes.
    tapAt(top()->findChild<QWidget*>("throne-grace-card")->findChild<OrvoText*>());
    EXPECT_EQ(editor->hasFocus(), row.keeps) << row.route;
    EXPECT_FALSE(rig.navigator->currentRoute()->willPop());
    ASSERT_TRUE(reached("page"));
  }
  // The portal's own field loses it too.
  QWidget* editor = onTop<NativeSuiteField>("developer-note")->editor();
  editor->setFocus();
  ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }));
  tapAt(top()->findChild<QWidget*>("throne-grace-card")->findChild<OrvoText*>());
  EXPECT_FALSE(editor->hasFocus());
}

TEST(ThroneRegistration, TheFourThronePagesComeFromTheirInputs) {
  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  // The type of the inputs alone chooses the page. No window takes these widgets in, so each
  // unique_ptr owns its page and deletes it; the cast then checks the real class behind the
  // QWidget pointer.
  std::unique_ptr<QWidget> throne(registry.pages.make(OrvoLiteThroneRoomInputs{}));
  EXPECT_TRUE(qobject_cast<OrvoLiteThroneRoom*>(throne.get()));
  std::unique_ptr<QWidget> revuv(registry.pages.make(OrvoLiteRevuvInputs{}));
  EXPECT_TRUE(qobject_cast<OrvoLiteRevuv*>(revuv.get()));
  std::unique_ptr<QWidget> treasury(registry.pages.make(OrvoLiteTreasuryInputs{}));
  EXPECT_TRUE(qobject_cast<OrvoLiteTreasury*>(treasury.get()));
  std::unique_ptr<QWidget> developer(registry.pages.make(OrvoLiteDeveloperInputs{"windows", "boundary"}));
  EXPECT_TRUE(qobject_cast<OrvoLiteDeveloper*>(developer.get()));
}

}  // namespace
