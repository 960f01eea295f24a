// The journey page: its entry states, beginning a named journey, choosing and travelling through the
// store with failures kept on screen, the ending, the journey sheet and two pages on one file.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QLineEdit>
#include <nlohmann/json.hpp>

#include "app/games/living_bible/bible_text_dialog.h"
#include "app/games/living_bible/living_bible_chrome.h"
#include "app/games/living_bible/living_bible_page.h"
#include "app/games/living_bible/living_bible_reader_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "tests/games/living_bible/living_bible_fixture.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/orvo_text_bounds.h"

using livingbibletest::PageFixture;
using livingbibletest::story;

namespace {

// Drives the journey page through its buttons and compares three things: the widgets found by
// object name, the journey the page holds, and the contents of journey.json. Tests put the file in
// place first, with saveJourney or as raw bytes, because what the page loads decides which entry
// it shows. They then open the page and click. Saves, loads and dialogs finish later than the
// click that caused them, so such steps wait with until before the result is read.
class JourneyPageTest : public PageFixture {
 protected:
  // A saved journey at the start scene, named Ruth.
  void saveJourney(const QString& name = QStringLiteral("Ruth")) {
    // The start is waited for, so the journey is in the file before a test opens its page. A page
    // opened sooner could load the folder as one without a journey.
    LivingBibleStore s = store();
    orvo::test::waitFor(s.start(name, story()));
  }
  // A label that is not there gives "(none)" instead of a null access, so the comparison fails
  // with a readable text.
  QString text(const char* name) const {
    auto* label = find<OrvoText>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("(none)");
  }
  bool shown(const char* name) const { return find(QString::fromLatin1(name)) != nullptr; }
  // Null while no name dialog is found, so tests use it to wait both for the dialog to open and
  // for it to close.
  BibleTextDialog* nameDialog() const { return find<BibleTextDialog>(QStringLiteral("bible-text-dialog")); }
  // Begins through the dialogs, answering yes to the question when it comes.
  void begin(const QString& name) {
    click(find(QStringLiteral("living-bible-begin")));
    // The question is looked for once, right after the click. Without a journey or a journey error
    // there is no such button, and the begin click alone leads to the name dialog.
    if (auto* yes = findButton(QStringLiteral("Begin new journey"))) click(yes);
    // A failed ASSERT leaves only this helper, and the calling test runs on after it.
    ASSERT_TRUE(until([&] { return nameDialog() != nullptr; }));
    typeInto(find(QStringLiteral("living-bible-name")), name);
    // The helper returns after this click without waiting for the save, so the caller has to wait
    // for the scene or look for the failure sentence.
    click(find(QStringLiteral("bible-text-submit")));
  }
  // Dialog buttons are found by their label among all the children of the window. Hidden ones are
  // passed over, since a page or dialog that is out of sight can still own a button with the same
  // text.
  OrvoButton* findButton(const QString& label) const {
    for (OrvoButton* b : window->findChildren<OrvoButton*>()) {
      if (b->isVisible() && b->text() == label) return b;
    }
    return nullptr;
  }
  // Counts the steps in the file, not those in the page's memory, which lets a test tell a saved
  // step from one the page merely holds. The file must hold valid JSON, as parse throws on
  // anything else, an empty file included.
  int historySize() const {
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(readFile("journey.json").toStdString());
    return int(json["history"].size());
  }
};

}  // namespace

TEST_F(JourneyPageTest, EntryStatesShowTheirButtonsAndActions) {
  struct Case {
    const char* name;
    int state;  // 0: no journey, 1: a journey, 2: an unreadable file
    bool continueShown, exploreShown, atlasAction, errorShown;
    const char* begin;
  };
  // An unreadable file differs from no file in two ways: the error is shown with its retry, and
  // beginning asks first. Continue, explore and the atlas need a journey that could be read, and
  // so does the label that speaks of a new journey.
  const Case cases[] = {
      {"none", 0, false, false, false, false, "Begin journey"},
      {"journey", 1, true, true, true, false, "Begin a new journey"},
      {"unreadable", 2, false, false, false, true, "Begin journey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder. Without this a case would open on the file the case before it
    // left behind.
    QDir(folder()).removeRecursively();
    if (c.state == 1) saveJourney();
    // The text breaks off after a comma, so the file exists but cannot be parsed.
    if (c.state == 2) writeFile("journey.json", "{\"version\":1,");
    makeWindow(QSize(480, 1100));
    LivingBiblePage* page = openJourney();
    EXPECT_FALSE(page->inScene());
    EXPECT_EQ(shown("living-bible-continue"), c.continueShown);
    EXPECT_EQ(shown("living-bible-explore"), c.exploreShown);
    EXPECT_EQ(shown("living-bible-atlas"), c.atlasAction);
    EXPECT_EQ(shown("living-bible-journey-error"), c.errorShown);
    EXPECT_EQ(shown("living-bible-retry-journey"), c.errorShown);
    // The journal button belongs to the scenes: it is absent from the entry even when a saved
    // journey was read.
    EXPECT_FALSE(shown("living-bible-journal"));
    EXPECT_TRUE(shown("living-bible-reader"));
    EXPECT_EQ(find<OrvoButton>(QStringLiteral("living-bible-begin"))->text(), QString::fromLatin1(c.begin));
    if (c.state == 1) {
      EXPECT_EQ(text("living-bible-welcome"), QStringLiteral("Welcome back, Ruth."));
    }
    if (c.state == 2) {
      EXPECT_EQ(text("living-bible-journey-error"),
                QStringLiteral("Your saved journey could not be opened. Its file has been preserved."));
    }
    // The question comes first only with a journey or a journey error; cancelling it keeps all.
    const QByteArray before = readFile("journey.json");
    click(find(QStringLiteral("living-bible-begin")));
    // The question and the name dialog both have a Cancel button, so one wait serves all three
    // cases. The two checks after it tell which of them came up.
    ASSERT_TRUE(until([&] { return findButton(QStringLiteral("Cancel")) != nullptr; }));
    EXPECT_EQ(findButton(QStringLiteral("Begin new journey")) != nullptr, c.state != 0);
    EXPECT_EQ(nameDialog() != nullptr, c.state == 0);
    click(findButton(QStringLiteral("Cancel")));
    ASSERT_TRUE(until([&] { return findButton(QStringLiteral("Cancel")) == nullptr; }));
    EXPECT_EQ(readFile("journey.json"), before);
    EXPECT_FALSE(page->inScene());
  }
}

// The bar is made again whenever the page renders (loaded, in a scene, back at the entry): Tab
// still reaches its controls before the body's.
TEST_F(JourneyPageTest, TabReachesTheBarBeforeTheBodyAfterEveryRender) {
  saveJourney();
  makeWindow(QSize(480, 1100));
  LivingBiblePage* page = openJourney();
  // Gives a widget's place in the focus chain, counted from the window; the smaller number is
  // reached first by Tab. The chain is a ring, so the walk ends when it comes back to the window.
  // A widget that is not in it gives -1.
  const auto place = [&](QWidget* target) {
    int index = 0;
    for (QWidget* w = window->nextInFocusChain(); w && w != window.get(); w = w->nextInFocusChain(), ++index) {
      if (w == target) return index;
    }
    return -1;
  };
  const auto named = [&](const char* name) { return place(find(QString::fromLatin1(name))); };
  // The body's scroll view, made once with the page, takes the focus for the keys that scroll it.
  QWidget* body = nullptr;
  for (auto* scroll : page->findChildren<OrvoScrollView*>()) {
    if (scroll->isVisibleTo(window.get()) && scroll->focusPolicy() != Qt::NoFocus) body = scroll;
  }
  ASSERT_TRUE(body);
  // A place of -1 would pass the "less than" checks that follow, so the reader button must first
  // be proved to be in the chain.
  ASSERT_GE(named("living-bible-reader"), 0);
  EXPECT_LT(named("living-bible-reader"), place(body)) << "entry";
  EXPECT_LT(named("living-bible-reader"), named("living-bible-begin")) << "entry";
  click(find(QStringLiteral("living-bible-continue")));
  ASSERT_TRUE(until([&] { return find(QStringLiteral("living-bible-menu")) != nullptr; }));
  // The body is still the widget found at the start, while the bar's buttons are looked up again
  // by name, because the ones from the earlier render have been replaced.
  EXPECT_LT(named("living-bible-menu"), place(body)) << "in a scene";
  EXPECT_LT(named("living-bible-reader"), named("living-bible-read-passage")) << "in a scene";
  click(find(QStringLiteral("living-bible-menu")));
  ASSERT_TRUE(until([&] { return find(QStringLiteral("living-bible-begin")) != nullptr; }));
  EXPECT_LT(named("living-bible-reader"), place(body)) << "back at the entry";
}

TEST_F(JourneyPageTest, TheNameDialogChecksTheNameAndCountsCodePoints) {
  openJourney();
  click(find(QStringLiteral("living-bible-begin")));
  ASSERT_TRUE(until([&] { return nameDialog() != nullptr; }));
  BibleTextDialog* dialog = nameDialog();
  auto* field = find<OrvoTextField>(QStringLiteral("living-bible-name"));
  ASSERT_TRUE(field);
  EXPECT_TRUE(field->lineEdit()->hasFocus());
  click(find(QStringLiteral("bible-text-submit")));
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Enter your character\u2019s name."));
  // The tab stands between letters, so trimming the ends cannot remove it. The sentence about a
  // missing name stays until the next submit and then gives way to the one about a single line.
  field->setText(QStringLiteral("Ru\tth"));
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Enter your character\u2019s name.")) << "changes only on submit";
  click(find(QStringLiteral("bible-text-submit")));
  EXPECT_EQ(dialog->errorText(), QStringLiteral("Use a name on one line."));
  // 79 letters and two emoji: the field keeps 80 code points and never half a pair.
  field->setText(QString(79, u'a') + QStringLiteral("\U0001F600\U0001F600"));
  // The text that is kept has 80 code points but 81 UTF-16 units, 79 for the letters and 2 for the
  // emoji. A limit of 80 units would have cut the first emoji in the middle of its pair.
  EXPECT_EQ(field->text(), QString(79, u'a') + QStringLiteral("\U0001F600"));
  // What the field lets through must also pass the store's own check, or a name of full length
  // could be typed but not saved.
  EXPECT_TRUE(LivingBibleStore::validName(field->text()));
  click(find(QStringLiteral("bible-text-cancel")));
  ASSERT_TRUE(until([&] { return nameDialog() == nullptr; }));
  EXPECT_TRUE(readFile("journey.json").isEmpty());
}

TEST_F(JourneyPageTest, BeginningWritesTheJourneyAndOpensTheFirstEncounter) {
  LivingBiblePage* page = openJourney();
  // The blanks around the name are part of the test: they are typed, but neither the page nor the
  // file may keep them.
  begin(QStringLiteral("  Ruth  "));
  ASSERT_TRUE(until([&] { return page->inScene(); }, 10000));
  EXPECT_EQ(page->journey()->name, QStringLiteral("Ruth"));
  EXPECT_TRUE(find(QStringLiteral("story-scene-welcome")));
  EXPECT_EQ(text("living-bible-byline"), QStringLiteral("Ruth\u2019s journey · Genesis 1:1\u20133"));
  EXPECT_TRUE(text("living-bible-dialogue").startsWith(QStringLiteral("Ruth, welcome.")));
  // The welcome scene is no chapter encounter, so the count still stands at 0 while a scene is
  // already open.
  EXPECT_EQ(text("living-bible-explored"), QStringLiteral("0 / 1,189 chapter encounters explored"));
  EXPECT_TRUE(shown("living-bible-journal"));
  // The reader button keeps its object name while its spoken label follows the page: the source
  // passage in a scene, the whole Bible when the story could not be loaded.
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("living-bible-reader"))->accessibleName(), QStringLiteral("Read source passage"));
  EXPECT_TRUE(readFile("journey.json").contains("\"name\":\"Ruth\""));
  // Back to the menu and on again, without touching the file.
  const QByteArray saved = readFile("journey.json");
  click(find(QStringLiteral("living-bible-menu")));
  EXPECT_FALSE(page->inScene());
  EXPECT_EQ(text("living-bible-welcome"), QStringLiteral("Welcome back, Ruth."));
  click(find(QStringLiteral("living-bible-continue")));
  EXPECT_TRUE(page->inScene());
  EXPECT_EQ(readFile("journey.json"), saved);
}

TEST_F(JourneyPageTest, ANameOfOneLongWordStaysInsideAPhonesWidth) {
  // As long as the name dialog takes.
  const QString word(80, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a');
  // Both names are 80 characters long: 80 letters, or 20 of address followed by 60 letters.
  // Neither has a blank at which a line could be broken.
  for (const QString& name : {word, link}) {
    SCOPED_TRACE(name.left(12).toStdString());
    makeWindow(QSize(420, 1100));
    // The second name is started over the first one's journey in the same folder, so the page has
    // to be opened after this save to greet the right name.
    saveJourney(name);
    LivingBiblePage* page = openJourney();
    struct Place {
      const char* what;
      std::function<void()> reach;
      const char* text;
    };
    // The places are visited in this order on one page. The page opens at the welcome, so nothing
    // has to be done to reach it, and Continue leads from there to the encounter.
    const Place places[] = {
        {"the welcome", [] {}, "living-bible-welcome"},
        {"the encounter", [&] { click(find(QStringLiteral("living-bible-continue"))); }, "living-bible-byline"},
    };
    for (const Place& p : places) {
      SCOPED_TRACE(p.what);
      p.reach();
      ASSERT_TRUE(until([&] { return text(p.text).contains(name); })) << text(p.text).toStdString();
      QStringList outside;
      // The layout may need a few rounds to settle, so the search is repeated until nothing sticks
      // out or the time is up. The result of until is left aside on purpose: the last list stays
      // in outside, and the check below prints the texts that failed.
      until([&] { return (outside = orvo::test::textsPastTheWindow(window.get())).isEmpty(); }, 2000);
      EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
    }
    EXPECT_TRUE(page->inScene());
  }
}

// On a phone at the largest text size, a name of right-to-left letters, an emoji and a long word
// of wide letters keeps the encounter's column inside the window.
TEST_F(JourneyPageTest, AMixedNameAtTheLargestTextSizeKeepsThePageInsideAPhone) {
  // Several code points draw as one sign here: two emoji are tied by a zero-width joiner, and the
  // e carries two combining accents. In all the name has 5 + 3 + 3 + 1 + 60 = 72 code points,
  // within the 80 that the name dialog takes.
  const QString name = QString::fromUtf8("\u0645\u0631\u062D\u0628\u0627\U0001F469\u200D\U0001F467e\u0301\u0301 ") + QString(60, u'W');
  saveJourney(name);
  orvo::test::PhoneRig phone(1.5);
  auto* page = new LivingBiblePage(sources());
  ASSERT_TRUE(phone.show(page));
  ASSERT_TRUE(until([&] { return !page->isLoading(); }, 30000));
  OrvoButton* go = nullptr;
  ASSERT_TRUE(until([&] {
    // This page stands in the phone rig's window, so its widgets are looked for under the page
    // itself, and only one that is visible there counts.
    for (OrvoButton* b : page->findChildren<OrvoButton*>(QStringLiteral("living-bible-continue"))) {
      if (b->isVisibleTo(page)) go = b;
    }
    return go != nullptr;
  }));
  go->click();
  ASSERT_TRUE(until([&] { return page->inScene(); }));
  QStringList wide, outside;
  // Both lists are filled anew in each round and must be empty in the same one, so a passing
  // moment in which only one of them is clear does not end the wait.
  until([&] {
    wide = orvo::test::columnsWiderThanTheirView(page);
    outside = orvo::test::textsPastTheWindow(&phone.window);
    return wide.isEmpty() && outside.isEmpty();
  }, 2000);
  EXPECT_EQ(wide, QStringList());
  EXPECT_EQ(outside, QStringList());
  // Beside the encounter's three actions the bar's title ends with an ellipsis, and is spoken whole.
  OrvoText* title = nullptr;
  ASSERT_TRUE(until([&] {
    for (OrvoText* t : page->findChildren<OrvoText*>(QStringLiteral("living-bible-title"))) {
      // A title of width 0 has not been laid out yet, and its text would say nothing about how it
      // is shortened.
      if (t->isVisibleTo(page) && t->width() > 0) title = t;
    }
    return title != nullptr;
  }));
  QStringList cut;
  until([&] { return (cut = orvo::test::textsPastTheWindow(&phone.window, {.barTitlesFit = true})).isEmpty(); }, 2000);
  EXPECT_EQ(cut, QStringList());
  EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
  EXPECT_EQ(title->accessibleName(), QStringLiteral("The Living Bible"));
}

TEST_F(JourneyPageTest, AFailedStartKeepsThePreviousJourney) {
  saveJourney(QStringLiteral("Naomi"));
  LivingBiblePage* page = openJourney();
  // Writing is blocked only now, because saving Naomi's journey above needs the same file.
  blockWrites("journey.json");
  begin(QStringLiteral("Ruth"));
  EXPECT_EQ(snack(), QStringLiteral("Your journey could not be saved. Please try again."));
  unblockWrites("journey.json");
  // The page takes over a new journey only when its save succeeds. With the save refused it still
  // holds Naomi's, and it is no longer busy, so beginning can be tried again.
  EXPECT_EQ(page->journey()->name, QStringLiteral("Naomi"));
  EXPECT_FALSE(page->isBusy());
  EXPECT_TRUE(find(QStringLiteral("living-bible-begin"))->isEnabled());
}

TEST_F(JourneyPageTest, ChoosingMovesOnAndAFailureKeepsTheEncounter) {
  saveJourney();
  LivingBiblePage* page = openJourney();
  click(find(QStringLiteral("living-bible-continue")));
  ASSERT_TRUE(find(QStringLiteral("story-scene-welcome")));

  // A folder that refuses the write: the sentence, the same encounter, the controls back.
  blockWrites("journey.json");
  click(find(QStringLiteral("living-bible-choice-welcome-first-light")));
  EXPECT_EQ(snack(), QStringLiteral("This response could not be saved. Your previous encounter is intact. Tap the response to retry."));
  unblockWrites("journey.json");
  EXPECT_TRUE(find(QStringLiteral("story-scene-welcome")));
  // The refused step must not stay in memory either, or the page would hold one step while the
  // file holds none.
  EXPECT_EQ(page->journey()->history.size(), 0);
  EXPECT_TRUE(find(QStringLiteral("living-bible-choice-welcome-first-light"))->isEnabled());

  // The retry of a save that reached the file (another store wrote it) adds no second step.
  LivingBibleStore other = store();
  // The other store makes the same choice from the same journey, so the file has one step while
  // the page still has none. The click below then asks for the very step the file ends with, which
  // counts as done: one step in the page, one in the file and no failure sentence.
  orvo::test::waitFor(other.choose(*page->journey(), story(), QStringLiteral("welcome-first-light")));
  click(find(QStringLiteral("living-bible-choice-welcome-first-light")));
  ASSERT_TRUE(until([&] { return find(QStringLiteral("story-scene-creation")) != nullptr; }));
  EXPECT_EQ(page->journey()->history.size(), 1);
  EXPECT_EQ(historySize(), 1);
  EXPECT_FALSE(hasSnack());
}

TEST_F(JourneyPageTest, TwoPagesOnOneFileTheOneBehindFails) {
  saveJourney();
  LivingBiblePage* first = openJourney();
  auto* second = new LivingBiblePage(sources());
  QPointer<LivingBiblePage> secondGuard(second);
  push(second);
  ASSERT_TRUE(until([&] { return !second->isLoading(); }, 30000));
  // The second page (on top) chooses; the first is now behind the file.
  click(find(QStringLiteral("living-bible-continue")));
  click(find(QStringLiteral("living-bible-choice-welcome-first-light")));
  ASSERT_TRUE(until([&] { return second->journey()->history.size() == 1; }));
  navigator->pop();
  // Popping the page deletes it, which turns the guard null, while the plain pointer would be left
  // dangling. The wait matters because both pages have buttons of the same names, and the clicks
  // below are meant for the first page.
  ASSERT_TRUE(until([&] { return !secondGuard; }));
  settle();
  click(find(QStringLiteral("living-bible-continue")));
  // The first page holds 0 steps and the file holds 1, the step to the first light. This is
  // another choice, so it cannot pass as a retry of the saved one and is refused, and the file
  // keeps its single step.
  click(find(QStringLiteral("living-bible-choice-welcome-nazareth")));
  EXPECT_EQ(snack(), QStringLiteral("This response could not be saved. Your previous encounter is intact. Tap the response to retry."));
  EXPECT_EQ(first->journey()->history.size(), 0);
  EXPECT_EQ(historySize(), 1);
}

TEST_F(JourneyPageTest, ReturningToTheChapterAndTheSheet) {
  saveJourney();
  LivingBiblePage* page = openJourney();
  click(find(QStringLiteral("living-bible-continue")));
  // The sheet of a journey without steps.
  click(find(QStringLiteral("living-bible-journal")));
  ASSERT_TRUE(until([&] { return shown("journal-empty"); }));
  EXPECT_EQ(text("journal-empty"), QStringLiteral("Your story is just beginning."));
  EXPECT_EQ(text("journal-counts"), QStringLiteral("0 choices · 0 encounters visited"));
  // The sheet lies on the navigator above the page, so a pop closes it and leaves the page in its
  // scene.
  navigator->pop();
  ASSERT_TRUE(until([&] { return !shown("journal-empty"); }));
  EXPECT_FALSE(shown("living-bible-return")) << "the start scene offers no return";

  click(find(QStringLiteral("living-bible-choice-welcome-first-light")));
  ASSERT_TRUE(until([&] { return shown("story-scene-creation"); }));
  auto* back = find<OrvoButton>(QStringLiteral("living-bible-return"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text(), QStringLiteral("Return to Genesis 1"));
  click(back);
  ASSERT_TRUE(until([&] { return shown("story-scene-b01_c001"); }));
  // The return is saved as a step of its own. It has no choice id from the story, so "@travel:"
  // and the id of the target scene stand in its place.
  EXPECT_EQ(page->journey()->history.last().choice, QStringLiteral("@travel:b01_c001"));
  EXPECT_FALSE(shown("living-bible-return")) << "a chapter encounter offers no return";

  click(find(QStringLiteral("living-bible-journal")));
  ASSERT_TRUE(until([&] { return shown("journal-history"); }));
  // A travel counts as a choice: one response and one return make 2. With the start scene alone
  // the sheet showed 0 encounters visited, so standing in that scene does not count.
  EXPECT_EQ(text("journal-counts"), QStringLiteral("2 choices · 2 encounters visited"));
  // The rows run from the newest step to the oldest, so row 0 is the travel and row 1 the
  // response. A travel has no response text, and its row is written from the title of the scene it
  // led to.
  auto* newest = find<LivingBibleRow>(QStringLiteral("journal-step-0"));
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->subtitle(), QStringLiteral("Travelled to ") + story()->scene(QStringLiteral("b01_c001")).title);
  EXPECT_EQ(find<LivingBibleRow>(QStringLiteral("journal-step-1"))->subtitle(), QStringLiteral("Stand at the first light"));
  // The older step opens the reader at the first verse of the scene it was taken in.
  click(find(QStringLiteral("journal-step-1")));
  ASSERT_TRUE(until([&] { return window->findChild<LivingBibleReaderPage*>() != nullptr; }));
  auto* reader = window->findChild<LivingBibleReaderPage*>();
  // The page exists before its record is loaded, and until then record() is empty and must not be
  // dereferenced.
  ASSERT_TRUE(until([&] { return reader->record().has_value(); }));
  EXPECT_EQ(reader->record()->position, story()->scene(QStringLiteral("welcome")).passage.reference);
}

TEST_F(JourneyPageTest, TheEndingSentenceNeedsEveryChapter) {
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete);
    // Travel through the chapters, then take the road of the last one to the ending.
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    QString current = story()->startSceneId();
    const auto& chapters = story()->chapterScenes();
    // A complete journey travels to the chapters one after the other. Otherwise i starts at the
    // last index, and the last chapter is the only one visited. Each step begins in the scene
    // where the one before it ended.
    for (qsizetype i = complete ? 0 : chapters.size() - 1; i < chapters.size(); ++i) {
      const QString target = chapters[i].second;
      history.push_back({{"scene", current.toStdString()}, {"choice", ("@travel:" + target).toStdString()},
                         {"next", target.toStdString()}});
      current = target;
    }
    QString path = current;
    // Walks from the last chapter to the ending by a choice that leads there directly or through a
    // scene whose id ends in "_talk". The first choice is the fallback, and of several that match
    // the last one wins. The limit of 4 hops keeps a story with other roads from looping forever;
    // the ASSERT below then fails instead.
    for (int hops = 0; hops < 4 && path != QLatin1String("journey_ending"); ++hops) {
      const BibleScene& scene = story()->scene(path);
      const BibleChoice* onward = &scene.choices.first();
      for (const BibleChoice& c : scene.choices) {
        if (c.next == QLatin1String("journey_ending") || c.next.endsWith(QLatin1String("_talk"))) onward = &c;
      }
      history.push_back({{"scene", path.toStdString()}, {"choice", onward->id.toStdString()}, {"next", onward->next.toStdString()}});
      path = onward->next;
    }
    ASSERT_EQ(path, QStringLiteral("journey_ending"));
    // The record has to agree with itself: sceneId is the scene the last step leads to, and the
    // content version is the one of the loaded story.
    nlohmann::ordered_json journey = {{"version", 1}, {"id", "j-1"}, {"name", "Ruth"}, {"sceneId", "journey_ending"},
                                      {"contentVersion", story()->version()}, {"history", history},
                                      {"flags", nlohmann::ordered_json::array()}};
    writeFile("journey.json", QByteArray::fromStdString(journey.dump()));
    makeWindow(QSize(480, 1100));
    openJourney();
    click(find(QStringLiteral("living-bible-continue")));
    ASSERT_TRUE(shown("story-scene-journey_ending"));
    EXPECT_EQ(text("living-bible-ending"),
              complete ? QStringLiteral("Every chapter explored. Your complete Bible journey is here to revisit.")
                       : QStringLiteral("You have reached the Bible\u2019s final page. The atlas holds the other roads you can still explore."));
    // The count is of chapter encounters, not of steps. The short journey has its one travel and
    // the hops to the ending in its history, yet it shows 1.
    EXPECT_EQ(text("living-bible-explored"),
              (complete ? QStringLiteral("1,189") : QStringLiteral("1")) + QStringLiteral(" / 1,189 chapter encounters explored"));
  }
}

TEST_F(JourneyPageTest, AStoryThatFailsShowsTheLoadErrorAndTheReaderStaysOffered) {
  LivingBiblePage* page = openJourney(QStringLiteral("/nonexistent/story"));
  EXPECT_EQ(page->loadError(), QStringLiteral("The Bible journey could not be loaded. Please try again."));
  EXPECT_EQ(text("living-bible-load-error"), QStringLiteral("The Bible journey could not be loaded. Please try again."));
  EXPECT_TRUE(shown("living-bible-retry"));
  EXPECT_TRUE(shown("living-bible-reader")) << "the edition loaded";
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("living-bible-reader"))->accessibleName(), QStringLiteral("Read the whole Bible"));

  // Failing again shows the same view: nothing is rebuilt (or left behind) at each failure.
  const QPointer<QWidget> retry = find(QStringLiteral("living-bible-retry"));
  const QPointer<QWidget> sentence = find(QStringLiteral("living-bible-load-error"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    click(retry);
    // The error alone would not prove that the new attempt has ended, since the one from the
    // attempt before may still be set.
    ASSERT_TRUE(until([&] { return !page->isLoading() && page->loadError(); }, 30000));
    ASSERT_TRUE(retry) << "attempt " << attempt;
    EXPECT_EQ(find(QStringLiteral("living-bible-retry")), retry.data());
    EXPECT_EQ(find(QStringLiteral("living-bible-load-error")), sentence.data());
    EXPECT_EQ(text("living-bible-load-error"), QStringLiteral("The Bible journey could not be loaded. Please try again."));
  }
}

TEST_F(JourneyPageTest, TheTabletFormNeedsThePresentationAndSevenHundredSixtyPixels) {
  struct Case {
    int width;
    bool presentation, tablet;
  };
  // 759 and 760 are the two sides of the limit. At 1000 the width is more than enough, so there
  // the missing presentation alone keeps the phone form.
  const Case cases[] = {{759, true, false}, {760, true, true}, {1000, false, false}};
  for (const Case& c : cases) {
    makeWindow(QSize(c.width, 900), c.presentation);
    openJourney();
    auto* body = window->findChild<LivingBibleTabletBody*>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->isTablet(), c.tablet) << c.width << " " << c.presentation;
  }
}
