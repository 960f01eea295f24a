// Zazud and the suite scaffold; taps go to the window.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>

#include "app/devotion/pages/orvo_lite_peaks.h"
#include "app/devotion/pages/suite_scaffold.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace {

// Shows a 420 by 860 window in which a messenger holds the navigator and the navigator holds the
// page under test. A fatal assertion inside a helper leaves just that helper, so after a failed
// tap or wait the test body still runs its next line.
class PeaksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<OrvoMessenger>();
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    window->resize(420, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    reopen();
  }
  void reopen() {
    // Goes back to the bottom route first, so that the replacement below swaps that one and no
    // older detail page stays above it. On the call from SetUp there are no routes yet, so the
    // page is pushed instead.
    navigator->popUntil([this](OrvoRoute* route) { return route == navigator->routes().first(); });
    peaks = new OrvoLitePeaks;
    if (navigator->routes().isEmpty()) {
      navigator->push(new OrvoRoute(peaks, "faith/peaks"));
    } else {
      navigator->pushReplacement(new OrvoRoute(peaks, "faith/peaks"));
    }
    settle();
  }
  // Handling one event can post others, such as a layout request followed by a repaint, so the
  // queue is worked through ten times. A nonzero ms first lets that much real time pass with the
  // event loop running.
  void settle(int ms = 0) {
    if (ms) QTest::qWait(ms);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  // The page pushed or popped a moment ago has arrived or gone.
  void arrive() {
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()); }));
    settle();
  }
  void tap(QWidget* widget) {
    ASSERT_TRUE(widget);
    ASSERT_TRUE(orvo::test::waitClickable(widget)) << widget->objectName().toStdString();
    // The click goes to the QWindow in window coordinates, so Qt picks the widget lying under that
    // point. Anything covering the centre of the target would take the click, hence the wait until
    // it is clickable.
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(widget->window(), widget->rect().center()));
    settle();
  }
  // Null when there is no route or when the top one holds another kind of page. The tests use this
  // to tell whether a pathway page is open.
  PeakDetail* detail() const {
    OrvoRoute* top = navigator->currentRoute();
    return top ? qobject_cast<PeakDetail*>(top->widget()) : nullptr;
  }
  void openPath(const QString& id) {
    tap(peaks->findChild<QWidget*>("peaks-path-" + id));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return detail() != nullptr; }));
    arrive();
  }
  // The id must belong to a listed pathway, since the row and its icon are dereferenced directly.
  QString rowIcon(const QString& id) const {
    return peaks->findChild<QWidget*>("peaks-path-" + id)->findChild<OrvoIcon*>("peaks-path-state")->name();
  }
  // Kept, the pathway page leaves; refused, it says why and stays.
  void keep(const QString& text) {
    // A kept reflection closes the page and may delete it while the wait below is still polling.
    // The QPointer turns null then, so the condition never touches a dead page.
    const QPointer<PeakDetail> page = detail();
    ASSERT_TRUE(page);
    page->field()->setText(text);
    tap(page->findChild<QWidget*>("peaks-save-reflection"));
    // Three outcomes end the wait: the page is deleted, another page is on top, or a validation
    // message is visible. The first two mean the text was kept, the last that it was refused.
    ASSERT_TRUE(orvo::test::waitUntilSettled(
        [&] { return !page || detail() != page || (page->validation() && page->validation()->isVisible()); }));
    arrive();
  }

  std::unique_ptr<OrvoMessenger> window;
  OrvoNavigator* navigator = nullptr;
  QPointer<OrvoLitePeaks> peaks;
};

}  // namespace

TEST_F(PeaksTest, AKeptReflectionIsTrimmedAndMarksItsPathway) {
  EXPECT_EQ(peakPaths().size(), 3);
  EXPECT_EQ(rowIcon("clarity"), "chevron_right");
  openPath("clarity");
  EXPECT_EQ(detail()->field()->text(), "");
  keep("  Pray first  ");
  EXPECT_EQ(detail(), nullptr);
  EXPECT_EQ(peaks->keptReflection("clarity"), "Pray first");
  EXPECT_EQ(rowIcon("clarity"), "check_circle");
  EXPECT_EQ(rowIcon("courage"), "chevron_right");

  // Reopened, the field starts with the kept text; spaces alone are refused and the page stays.
  openPath("clarity");
  EXPECT_EQ(detail()->field()->text(), "Pray first");
  EXPECT_EQ(detail()->validation(), nullptr);
  // A space, a tab and the ideographic space U+3000 must all count as blank; a check for the ASCII
  // space alone would let this text through.
  keep(" \t\u3000 ");
  ASSERT_NE(detail(), nullptr);
  ASSERT_NE(detail()->validation(), nullptr);
  EXPECT_TRUE(detail()->validation()->isVisible());
  EXPECT_EQ(detail()->validation()->message(), "Write a reflection before keeping this pathway.");
  // Typing does not clear the refusal; the message is still up although the field now holds valid
  // text. This text is never saved, which is what the check after going back relies on.
  detail()->field()->setText("typing on");
  settle();
  EXPECT_TRUE(detail()->validation()->isVisible());

  // The back control keeps nothing new.
  navigator->maybePop();
  arrive();
  EXPECT_EQ(detail(), nullptr);
  EXPECT_EQ(peaks->keptReflection("clarity"), "Pray first");

  // A new Zazud page starts empty.
  reopen();
  EXPECT_EQ(peaks->keptReflection("clarity"), "");
  EXPECT_EQ(rowIcon("clarity"), "chevron_right");
}

TEST_F(PeaksTest, ThePathwayPageShowsItsQuestions) {
  openPath("service");
  QStringList questions;
  for (OrvoText* text : detail()->findChildren<OrvoText*>("peaks-question")) questions << text->text();
  // Comparing whole lists checks the order and number of the questions as well as their wording.
  // Index 2 has to be the pathway opened above, the one with the id service.
  EXPECT_EQ(questions, peakPaths().at(2).questions);
  EXPECT_EQ(detail()->findChild<OrvoText*>("suite-intro-eyebrow")->text(), "SERVICE");
  EXPECT_EQ(detail()->findChild<OrvoText*>("suite-subtitle")->text(), "PEAK PATHWAY");
  EXPECT_TRUE(detail()->findChild<QWidget*>("peaks-path-detail-scroll"));
}

TEST_F(PeaksTest, TheScaffoldOffersBackExceptInsideAPhoneScaffold) {
  auto* plain = new SuiteScaffold({"plain", "Plain", "sub", "landscape", nullptr});
  navigator->push(new OrvoRoute(plain));
  arrive();
  EXPECT_NE(plain->appBar()->leadingControl(), nullptr);
  EXPECT_EQ(plain->bottomInset(), 32);
  EXPECT_FALSE(plain->isTablet());

  auto* inner = new SuiteScaffold({"inner", "Inner", "sub", "landscape", nullptr});
  OrvoPhoneScaffold::Fields fields;
  fields.child = inner;
  // The callbacks do nothing, as nobody taps them here; the test looks only at whether the inner
  // scaffold drops its own leading control.
  fields.onBack = [] {};
  fields.onHome = [] {};
  navigator->push(new OrvoRoute(new OrvoPhoneScaffold(fields)));
  arrive();
  EXPECT_EQ(inner->appBar()->leadingControl(), nullptr);
}

// Opened by day, the pathways and a pathway's questions read on the night ground after the switch.
TEST(PeaksLook, TextsReadAfterTheSwitchToNight) {
  using Style = OrvoTamberloVisualStyle;
  QWidget window;
  auto* presentation = new OrvoTamberloPresentation({.visualStyle = Style::royalLinen, .night = false});
  auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(Style::royalLinen, false));
  // With no animation the new theme colours apply at once, so the contrast is not measured halfway
  // through a blend from day to night.
  theme->setAnimationDuration(0);
  auto* messenger = new OrvoMessenger;
  auto* navigator = new OrvoNavigator;
  messenger->setChild(navigator);
  theme->setChild(messenger);
  presentation->setChild(theme);
  auto* outer = new QVBoxLayout(&window);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(presentation);
  auto* peaks = new OrvoLitePeaks;
  navigator->push(new OrvoRoute(peaks, "faith/peaks"));
  // Built while the day theme is in force but pushed much later, so it has no place in the window
  // until then.
  auto* detail = new PeakDetail(peakPaths().at(0), {});
  window.resize(1280, 720);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(&window); }));

  // Skips hidden labels, since ink can be read only from text that is on screen. Null means no
  // visible label has exactly this text.
  const auto textOf = [](QWidget* page, const QString& text) -> OrvoText* {
    for (OrvoText* label : page->findChildren<OrvoText*>()) {
      if (label->text() == text && label->isVisible()) return label;
    }
    return nullptr;
  };
  // The presentation and the theme scope each hold their own night setting, so both change
  // together; changing one alone would mix day and night colours.
  const auto switchTo = [&](bool night) {
    presentation->setValues({.visualStyle = Style::royalLinen, .night = night});
    theme->setTheme(OrvoTamberloPresentation::themeFor(Style::royalLinen, night));
  };
  const auto expectReads = [&](QWidget* page, const QStringList& texts) {
    for (const QString& text : texts) {
      OrvoText* label = textOf(page, text);
      ASSERT_NE(label, nullptr) << text.toStdString();
      const orvo::test::InkReading reading = orvo::test::readInkOf(&window, label);
      EXPECT_GE(reading.ratio, 3.0) << text.toStdString() << ": " << orvo::test::describe(reading).toStdString();
    }
  };

  switchTo(true);
  expectReads(peaks, {"Clarity", "Separate what is urgent from what is important.", "Service"});

  // Back to day before the push, so that the detail page is first shown by day and has to restyle
  // itself at the switch, as the list page did.
  switchTo(false);
  navigator->push(new OrvoRoute(detail, "peaks-path-detail"));
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(&window); }));
  switchTo(true);
  expectReads(detail, {"What deserves attention first?", "What can wait without harm?"});
}
