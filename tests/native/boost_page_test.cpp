// The Boost page as the home opens it: which page each opening shows with which title and about
// text and where its back step goes, the about texts of the Zizerod items, pages kept with what
// was typed in them, and a back request heard only by the page on screen. Also the registry of the
// four input programs.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/native/orvo_native_boost.h"
#include "app/native/orvo_native_boost_tool.h"
#include "app/native/orvo_native_input_registry.h"
#include "app/native/orvo_native_report_pipeline.h"
#include "app/native/orvo_native_vedodivo.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_ticker.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_temp_home.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;
using R = OrvoNativeBoostRoute;

namespace {

// Fixture for tests that open the page in a window. It holds what they share: the count of back
// steps that left the page, and a pointer to the page opened last. The helpers work on whichever
// inner page is current, so a test calls open() before any of them.
class BoostPage : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  NativeRig rig;
  int backs = 0;
  // Null until open() runs and replaced by each later open(). The helpers read through it without
  // a check, so it must point to the page now in the window.
  OrvoNativeBoost* boost = nullptr;

  // A route opens that one page, while no route with ministry false opens the menu. trinity picks
  // the Zizerod wording over the plain one. The first callback raises backs, so a test can tell a
  // step that leaves the page from one that only returns to the menu.
  OrvoNativeBoost* open(std::optional<R> route, bool ministry, bool trinity) {
    boost = new OrvoNativeBoost(OrvoNativeBoostInputs{{[this] { ++backs; }, [] {}}, route, ministry, trinity, {}});
    rig.open(boost, 480, false, 1600);
    return boost;
  }
  // Goes from the current key to its built page on each call, so the answer follows every tap and
  // back step. A pointer taken earlier keeps naming the page it was taken from.
  QWidget* current() const { return boost->page(boost->currentKey()); }
  template <typename T>
  T* currentAs() const {
    // The search covers descendants of the page, not the page itself, and gives the first match.
    // It gives null when there is no page or no such child, so callers assert on the result before
    // using it.
    return current() ? current()->findChild<T*>() : nullptr;
  }
  // The texts of the about dialog the current page's information button opens; closed again.
  QStringList about() {
    // The button is found by the start of its object name, because the rest differs from page to
    // page. It stays null on a page without one, such as the menu.
    OrvoButton* info = nullptr;
    for (OrvoButton* button : current()->findChildren<OrvoButton*>()) {
      if (button->objectName().startsWith("native-boost-info-")) info = button;
    }
    // A gtest ASSERT cannot be used in a function that returns a value, so a failed step comes
    // back as a one-entry list. The caller's comparison then fails and prints the reason, and the
    // menu test expects this very entry.
    if (!info || !orvo::test::waitClickable(info)) return {"(no information button)"};
    QTest::mouseClick(info, Qt::LeftButton);
    if (!orvo::test::waitUntilSettled([&] { return rig.find("native-about-dialog") != nullptr; })) return {"(no dialog)"};
    QStringList texts;
    QWidget* dialog = rig.find("native-about-dialog");
    for (const OrvoText* text : dialog->findChildren<OrvoText*>()) texts << text->text();
    for (OrvoButton* button : dialog->findChildren<OrvoButton*>()) {
      if (button->text() == "CLOSE") QTest::mouseClick(button, Qt::LeftButton);
    }
    // Wait for the dialog to go before returning. One still open would satisfy the wait of the
    // next about() call at once, and its old texts would be read as the new page's.
    orvo::test::waitUntilSettled([&] { return rig.find("native-about-dialog") == nullptr; });
    return texts;
  }
  // Opens an item from the menu by a real click on its tile, so the menu must be the page on
  // screen. The ASSERT leaves only this helper and the test runs on, which is why callers then
  // check the current key or page.
  void tap(const QString& itemId) {
    auto* tile = rig.find<NativeRouteTile>("native-boost-open-" + itemId);
    ASSERT_TRUE(tile && orvo::test::waitClickable(tile)) << itemId.toStdString();
    QTest::mouseClick(tile, Qt::LeftButton);
  }
  QStringList tileTitles() {
    QStringList titles;
    for (NativeRouteTile* tile : current()->findChildren<NativeRouteTile*>()) {
      // Takes the first text inside a tile as its title, so a text placed before the title would
      // change every list compared here. first() also needs at least one text in each tile.
      titles << tile->findChildren<OrvoText*>().first()->text();
    }
    return titles;
  }
  // Until the page on screen hears back requests.
  bool settled() {
    // The current page is looked up again on each poll, so the wait follows a change of page.
    // Enabled animations at its frame are the sign that the page is the active one. Tests wait for
    // this before maybePop(), since a request sent during the change could miss the page.
    return waitUntil([&] {
      auto* frame = currentAs<OrvoPhoneScaffold>();
      return frame && orvoAnimationsEnabledAt(frame);
    });
  }
};

// The whole expected text for the calm item: summary, description, what to provide, then numbered
// steps, with a blank line between the parts. It is compared in full, so any change of wording,
// numbering or spacing in the item shows up.
QString zizerodCalmAbout() {
  return "Work through pressure and choose a calm next action.\n\n"
         "Stress Management helps you name pressure clearly, separate what you can control, and choose a calm next "
         "action.\n\n"
         "What to provide: What pressure or tension would you like to work through?\n\n"
         "What this module does:\n"
         "1. Name the pressure without judgment\n"
         "2. Separate what can and cannot be controlled\n"
         "3. Choose one calming next action";
}

}  // namespace

TEST(BoostItems, AboutTextsFollowTheirRoute) {
  const QList<OrvoTrinityBoostItem>& items = orvoTrinityBoostItems();
  // Stops the test on a wrong count, because the lines below index items up to 10.
  ASSERT_EQ(items.size(), 11);
  EXPECT_EQ(orvoTrinityBoostItemInformation(items[0]), zizerodCalmAbout());
  // The nine-phase item has the same opening parts as the calm one, but lists its phases where the
  // other lists numbered steps. Start and end are checked separately, which leaves the wording of
  // the phases between them free.
  const QString threeD = orvoTrinityBoostItemInformation(items[9]);
  EXPECT_TRUE(threeD.startsWith("Develop one request through nine connected phases.\n\n"
                                "Boost 3D develops one request through nine complete phases and then produces a definitive "
                                "master report.\n\nWhat to provide: Enter the request for the nine-phase report pipeline.\n\n"
                                "What happens in each phase:\n"))
      << threeD.toStdString();
  EXPECT_FALSE(threeD.contains("What this module does"));
  EXPECT_TRUE(threeD.endsWith(QString::fromUtf8("Phase 9 \u2022 Grok \u2022 Final Optimization\n"
                                                "Review the final master report and save or refine it.")));
  // The Ministry text is its own summary followed directly by the phase list, without description
  // or "What to provide". mid() cuts the 3D text from the phase heading to the end, so this also
  // proves that both items share one list.
  EXPECT_EQ(orvoTrinityBoostItemInformation(items[10]), "Develop ministry needs through nine connected phases.\n\n" +
                                         threeD.mid(threeD.indexOf("What happens in each phase:")));
  // These two routes open pages but have no menu item, so the lookup gives nothing and must be
  // tested before it is dereferenced.
  EXPECT_FALSE(orvoTrinityBoostItemOf(R::vaderez));
  EXPECT_FALSE(orvoTrinityBoostItemOf(R::app3d));
}

TEST_F(BoostPage, TheZizerodMenuListsElevenItems) {
  open(std::nullopt, false, true);
  EXPECT_EQ(boost->currentKey(), "menu");
  EXPECT_TRUE(rig.find("orvo-native-boost"));
  EXPECT_EQ(tileTitles(), QStringList({"Zizerod Calm", "Zizerod Legal", "Zizerod Writing", "Zizerod Action",
                                       "Zizerod Simulator", "Zizerod Reverse", "Zizerod Truth", "Zizerod Deep Thinking",
                                       "Zizerod Priority", "Zizerod 3D", "Zizerod Ministry"}));
  // The Ministry tile exists only in this wording of the menu; the plain menu stops at ten items.
  EXPECT_TRUE(rig.find("native-boost-open-ministry"));
  // A menu has no about text.
  EXPECT_EQ(about(), QStringList{"(no information button)"});
  tap("ministry");
  EXPECT_EQ(boost->currentKey(), "ministry");
  ASSERT_TRUE(currentAs<OrvoNativeReportPipeline>());
  EXPECT_EQ(currentAs<OrvoNativeReportPipeline>()->config().title, "Zizerod Ministry");
  // Back from a page opened through the menu returns to the menu and leaves the outer callback
  // alone. A second back, now from the menu itself, calls it: backs goes 0, 0, 1.
  boost->back();
  EXPECT_EQ(boost->currentKey(), "menu");
  EXPECT_EQ(backs, 0);
  boost->back();
  EXPECT_EQ(backs, 1);
}

TEST_F(BoostPage, ThePlainMenuOpensBoost3DUnderItsOwnTitle) {
  open(std::nullopt, false, false);
  QStringList titles = tileTitles();
  ASSERT_EQ(titles.size(), 10);
  EXPECT_EQ(titles.first(), "Stress Management");
  EXPECT_EQ(titles.last(), "Boost 3D");
  // Vaderez has a route but no tile in the menu, so only a direct opening reaches it.
  EXPECT_FALSE(titles.contains("Vaderez"));
  QStringList texts;
  // Collects all texts of the tile, since the line under the title has no name of its own to
  // search for here.
  for (const OrvoText* text : rig.find("native-boost-open-boost-3d")->findChildren<OrvoText*>()) texts << text->text();
  EXPECT_TRUE(texts.contains("Nine-phase pipeline and report structure"));

  tap("boost-3d");
  auto* pipeline = currentAs<OrvoNativeReportPipeline>();
  ASSERT_TRUE(pipeline);
  EXPECT_EQ(pipeline->config().title, "Boost 3D");
  EXPECT_EQ(pipeline->config().masterTitle, "Master Report");
  // contains() on a string list compares whole entries. The sentence must therefore be one
  // complete text in the dialog, not a part of a longer one as in the Zizerod wording.
  EXPECT_TRUE(about().contains(
      "Boost 3D develops one request through nine complete phases and then produces a definitive master report."));
  boost->back();
  EXPECT_EQ(boost->currentKey(), "menu");
  EXPECT_EQ(backs, 0);
}

// Without a menu behind it, the single page's first back step has to call the outer callback. Each
// row also fixes the title and the kind of page that its opening gives.
TEST_F(BoostPage, OpenedOnOneRouteTheBackStepLeaves) {
  struct Case {
    const char* opening;
    std::optional<R> route;
    bool ministry;
    bool trinity;
    QString title;
    QString aboutText;  // a text the about dialog shows
    bool pipeline;
  };
  // Ministry is chosen by its flag and has no route. app3d and boost3d share the title "Zizerod
  // 3D" and differ in about text, phases and master title. Where an item exists its text is looked
  // up, and the dereference relies on that; app3d has none, so its text is written out. An empty
  // text skips the about check.
  const Case cases[] = {
      {"boost/vozoz", R::vozoz, false, true, "Zizerod Legal", orvoTrinityBoostItemInformation(*orvoTrinityBoostItemOf(R::vozoz)), false},
      {"boost/vaderez", R::vaderez, false, false, "Vaderez", "", false},
      {"boost/ministry", std::nullopt, true, true, "Zizerod Ministry",
       "Zizerod Ministry helps you develop ministry needs through nine connected phases.", true},
      {"boost/app-3d", R::app3d, false, true, "Zizerod 3D",
       "This guided nine-phase workspace develops one request phase by phase and preserves the complete result.", true},
      {"boost/boost-3d", R::boost3d, false, true, "Zizerod 3D", orvoTrinityBoostItemInformation(*orvoTrinityBoostItemOf(R::boost3d)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opening);
    // The counter belongs to the fixture and would carry over from the row before, so it starts at
    // 0 for each opening.
    backs = 0;
    open(c.route, c.ministry, c.trinity);
    EXPECT_EQ(boost->pageKeys().size(), 1) << "the menu is never built";
    if (c.pipeline) {
      auto* pipeline = currentAs<OrvoNativeReportPipeline>();
      ASSERT_TRUE(pipeline);
      EXPECT_EQ(pipeline->config().title, c.title);
      // This is what tells App 3D from Boost 3D under the same title: lettered phase ids and
      // "Master Code" in place of "Master Report".
      if (c.route == R::app3d) {
        EXPECT_EQ(pipeline->config().phases, orvoNativeLetteredPhases());
        EXPECT_EQ(pipeline->config().masterTitle, "Master Code");
      }
    } else {
      auto* tool = currentAs<OrvoNativeBoostTool>();
      ASSERT_TRUE(tool);
      EXPECT_EQ(tool->pageTitle(), c.title);
      EXPECT_EQ(tool->isTeacher(), c.route == R::vaderez);
    }
    if (!c.aboutText.isEmpty()) {
      const QStringList texts = about();
      EXPECT_TRUE(texts.contains(c.aboutText)) << texts.join('|').toStdString();
    }
    ASSERT_TRUE(settled());
    // false means the navigator popped nothing, yet the request was heard: the page took it and
    // called back once. Checking the return value alone would not show that.
    EXPECT_FALSE(rig.navigator->maybePop());
    EXPECT_EQ(backs, 1);
  }
}

TEST_F(BoostPage, PagesKeepWhatWasTypedAcrossTheMenu) {
  open(std::nullopt, false, true);
  // Types into the first text field of the current page, which the checks below read back through
  // request(). The ASSERT leaves only the lambda, not the test.
  const auto type = [&](const QString& text) {
    auto* field = currentAs<NativeTextField>();
    ASSERT_TRUE(field);
    field->area()->textEdit()->setFocus();
    QTest::keyClicks(field->area()->textEdit(), text);
  };
  tap("stress-management");
  type("Exams on Monday");
  // Kept so that identity can be compared later. Equal text alone would not prove it, because a
  // rebuilt page could have been filled again.
  QWidget* calm = current();
  boost->back();
  tap("vozoz");
  type("Who owns the fence?");
  boost->back();
  tap("stress-management");
  EXPECT_EQ(current(), calm) << "the same page, not a new one";
  EXPECT_EQ(currentAs<OrvoNativeBoostTool>()->request(), "Exams on Monday");
  // Keys stand in the order in which pages were first opened. The second visit to
  // stress-management adds no entry and moves none.
  EXPECT_EQ(boost->pageKeys(), QStringList({"menu", "stress-management", "vozoz"}));
  // Read while that page is off screen: its text survives without the page being current.
  EXPECT_EQ(boost->page("vozoz")->findChild<OrvoNativeBoostTool*>()->request(), "Who owns the fence?");
  EXPECT_EQ(calm->objectName(), "boost-workspace-stress-management");
  EXPECT_TRUE(calm->findChild<QWidget*>("native-boost-route-stress-management"));
}

TEST_F(BoostPage, ABackRequestReachesOnlyThePageOnScreen) {
  open(std::nullopt, false, true);
  ASSERT_TRUE(settled());
  tap("action");
  ASSERT_EQ(boost->currentKey(), "action");
  ASSERT_TRUE(settled());
  // The menu stays built behind the tool, so its frame can still be asked about a back request.
  // Disabled animations mark it as the page that must not answer.
  auto* hidden = boost->page("menu")->findChild<OrvoPhoneScaffold*>();
  EXPECT_FALSE(orvoAnimationsEnabledAt(hidden));

  // The tool's frame goes back to the menu; the menu's frame, asked in the same request, does not
  // take it as its own.
  EXPECT_FALSE(rig.navigator->maybePop());
  EXPECT_EQ(boost->currentKey(), "menu");
  // Had the menu's frame also taken the request, the outer callback would have run and backs would
  // be 1.
  EXPECT_EQ(backs, 0);
  // The roles are now swapped, so wait until the menu is active. The next request then has to
  // reach its frame and raise backs to 1.
  ASSERT_TRUE(settled());
  EXPECT_FALSE(orvoAnimationsEnabledAt(boost->page("action")->findChild<OrvoPhoneScaffold*>()));
  EXPECT_FALSE(rig.navigator->maybePop());
  EXPECT_EQ(backs, 1);
}

TEST(NativeInputRegistry, BuildsTheProgramsInOrderOverOneRecord) {
  orvo::test::TempHome home;
  using P = OrvoNativeInputProgram;
  // With no factory for it, missionary is left out of the list instead of appearing with nothing
  // to build.
  EXPECT_EQ(OrvoNativeBoostMissionInputRegistry::typed({}).keys(), QList<P>({P::boost, P::ministry, P::vedodivo}));

  OrvoNativeBoostMissionInputAdapters adapters;
  adapters.loadHomeZip = []() -> QCoro::Task<QString> { co_return QStringLiteral("96813"); };
  bool zipSeen = false;
  int backs = 0;
  // Passing a factory adds missionary, placed between ministry and vedodivo. The factory calls
  // back at once, so backs becomes 1 only if the builder hands on the very callbacks it was given.
  // It also notes whether the adapters arrived with their operation set.
  const auto builders = OrvoNativeBoostMissionInputRegistry::typed(
      adapters, [&](const OrvoNativePageCallbacks& callbacks, const OrvoNativeBoostMissionInputAdapters& given) {
        zipSeen = bool(given.loadHomeZip);
        callbacks.back();
        return new QWidget;
      });
  EXPECT_EQ(builders.keys(), QList<P>({P::boost, P::ministry, P::missionary, P::vedodivo}));
  // The builder returns a bare widget without a parent, so the test owns it and deletes it.
  std::unique_ptr<QWidget> missionary(builders.value(P::missionary)({[&] { ++backs; }, [] {}}));
  EXPECT_TRUE(zipSeen);
  EXPECT_EQ(backs, 1);
}

TEST(NativeInputRegistry, AnEmptyRecordsPagesSayTheirSentences) {
  orvo::test::TempHome home;
  using P = OrvoNativeInputProgram;
  const auto builders = OrvoNativeBoostMissionInputRegistry::typed({});

  NativeRig boostRig;
  // Builders return a plain widget. The cast gives null for a page of another class, so it proves
  // the type as well.
  auto* boost = qobject_cast<OrvoNativeBoost*>(builders.value(P::boost)({[] {}, [] {}}));
  ASSERT_TRUE(boost);
  boostRig.open(boost, 480, false);
  EXPECT_TRUE(boostRig.find("native-boost-open-priority")) << "the plain menu";
  boost->open(R::action, false);
  auto* tool = boost->page("action")->findChild<OrvoNativeBoostTool*>();
  // A blank request has a refusal of its own. Some text is set so that the missing operation is
  // the only reason left to refuse.
  tool->setRequest("Plan");
  orvo::test::waitFor(tool->begin());
  EXPECT_EQ(tool->reply(), "This tool is unavailable right now.");
  boost->open(R::boost3d, false);
  auto* pipeline = boost->page("boost-3d")->findChild<OrvoNativeReportPipeline*>();
  pipeline->setRequest("Plan");
  orvo::test::waitFor(pipeline->begin());
  EXPECT_EQ(pipeline->status(), "Boost 3D is unavailable right now.");

  NativeRig ministryRig;
  auto* ministry = qobject_cast<OrvoNativeMinistry*>(builders.value(P::ministry)({[] {}, [] {}}));
  ASSERT_TRUE(ministry);
  ministryRig.open(ministry, 480, false);
  ministry->pipeline()->setRequest("Feed the town");
  orvo::test::waitFor(ministry->pipeline()->begin());
  // The sentence names the program by its own title here, unlike "This tool" on the tool page.
  EXPECT_EQ(ministry->pipeline()->status(), "VELMOR MINISTRY is unavailable right now.");

  std::unique_ptr<QWidget> vedodivo(builders.value(P::vedodivo)({[] {}, [] {}}));
  EXPECT_TRUE(qobject_cast<OrvoNativeVedodivo*>(vedodivo.get()));
}
