// The Science Center and the Dovoz 3I page as their user meets them, input delivered at the
// window: the set-up controls, the run with its chamber and the steps revealed 700 ms apart on the
// injected clock, the platform's animation and lifecycle settings, the Brain question by phase, an
// account change, and the whole way from the Science Center to a verified, rated, interviewed
// report. The chamber painter's rings are checked on images.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <cmath>

#include "app/chrome/orvo_app_bar.h"
#include "app/account/orvo_auth_controller.h"
#include "app/micro_3d/micro_3d_session.h"
#include "app/micro_3d/pages/micro_3d_page.h"
#include "app/micro_3d/pages/orvo_micro_3d_registration.h"
#include "app/micro_3d/pages/orvo_science_center_page.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/micro_3d/micro_3d_test_kit.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_text_bounds.h"

namespace micro_3d_page_test {
namespace {

using namespace micro_3d_kit;
using orvo::test::FakeFirebaseBackend;
using orvo::test::TestGate;
using orvo::test::TestResponse;

const QString kPassword = QStringLiteral("secret-pass1");

// The window owns the widgets, so navigator is a plain pointer that is valid only while the window
// lives, and center and page are QPointers that turn null when a route's widget is deleted. The
// pages get the addresses of clock, platform and the controller, which therefore have to outlive
// the window.
struct Page : BrainRig {
  FakeFirebaseBackend firebase{clock};
  std::unique_ptr<OrvoAuthController> auth;
  OrvoPlatformSettings platform;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  QPointer<OrvoScienceCenterPage> center;
  QPointer<Dovoz3iPage> page;

  void SetUp() override {
    firebase.addAccount(QStringLiteral("ada@") + QLatin1String(FakeFirebaseBackend::kDomain), kPassword);
    firebase.addAccount(QStringLiteral("bea@") + QLatin1String(FakeFirebaseBackend::kDomain), kPassword);
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = firebase.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    signIn("ada");
  }
  // Takes down the pages while everything they point to is still there.
  void TearDown() override { window.reset(); }
  void signIn(const char* who) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(who), kPassword))); }

  // Returns a fresh value each time, so a test can change its copy, for example the connection's
  // origin, before opening the Science Center with it.
  OrvoScienceCenterOptions options() {
    OrvoScienceCenterOptions o;
    o.connection = connection();
    o.page.clock = &clock;
    o.page.platform = &platform;
    return o;
  }

  // The Science Center as the shell opens it, through the registry.
  void openScienceCenter(OrvoScienceCenterOptions chosen) {
    window = std::make_unique<QWidget>();
    window->resize(720, 1600);
    auto* messenger = new OrvoMessenger(window.get());
    // No layout ties the messenger to the window, so its geometry is set by hand here and has to
    // be set again by a test that resizes the window.
    messenger->setGeometry(window->rect());
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    // The registry is needed only to make the page and ends with this function.
    OrvoShellRegistry registry;
    orvoRegisterMicro3d(registry, std::move(chosen));
    center = qobject_cast<OrvoScienceCenterPage*>(registry.pages.make(OrvoScienceCenterPageInputs{auth.get()}));
    ASSERT_TRUE(center);
    navigator->push(new OrvoRoute(center, QStringLiteral("science-center")));
    window->show();
    // Clicks are sent to the window's native handle, so the window has to be on screen before the
    // first one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void openDovoz3i() {
    openScienceCenter(options());
    clickNamed(QStringLiteral("science-center-dovoz3i"));
    // The page arrives through a route transition. Each poll looks up the current route's widget
    // again, and the wait ends only when that widget is a Dovoz3iPage and the routes have come to
    // rest, so that later clicks do not land on a moving page.
    ASSERT_TRUE(waitUntil([&] {
      page = navigator->currentRoute() ? qobject_cast<Dovoz3iPage*>(navigator->currentRoute()->widget()) : nullptr;
      return page && orvo::test::routesSettled(window.get());
    }));
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    // Hidden widgets are passed over, because a covered page or another phase may hold a widget of
    // the same name. A null result therefore means either missing or not visible.
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // Missing and invisible texts both give "(hidden)", so a test can assert absence with an
  // ordinary comparison.
  QString textOf(const QString& name) const {
    auto* text = find<OrvoText>(name);
    return text ? text->text() : QStringLiteral("(hidden)");
  }
  // Every shown text of the page, for lines the page shows without a name.
  QStringList shownTexts() const {
    QStringList texts;
    for (OrvoText* text : page->findChildren<OrvoText*>()) {
      if (text->isVisible()) texts << text->text();
    }
    return texts;
  }
  // Compares whole lines, not parts of them: a question shown alone and the same question after
  // "About …: " are two different lines.
  bool shows(const QString& line) const { return shownTexts().contains(line); }

  void click(QWidget* target) {
    ASSERT_TRUE(target) << "nothing to click";
    // Scroll areas can be nested, so each one on the way up is asked to bring the target into view
    // before its position is taken.
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(target, 0, 40);
    }
    // Waiting runs the event loop, which may delete the target. The guard is checked before the
    // pointer is used again.
    const QPointer<QWidget> guarded(target);
    ASSERT_TRUE(orvo::test::waitClickable(target) && guarded) << target->objectName().toStdString();
    // The click goes to the window at the target's centre, so it reaches whatever really lies
    // there. A widget covering the target would take it, as it would for a user.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    // Lets work queued by the click run before the test looks at the result.
    QCoreApplication::processEvents();
  }
  void clickNamed(const QString& name) {
    QWidget* target = find(name);
    ASSERT_TRUE(target) << "nothing shown named " << name.toStdString();
    click(target);
  }
  void choose(const QString& dropdown, const QString& item) {
    auto* field = find<OrvoDropdown>(dropdown);
    ASSERT_TRUE(field) << dropdown.toStdString();
    click(field);
    OrvoPopupMenu* menu = field->menu();
    ASSERT_TRUE(waitUntil([&] { return menu->isOpen(); }));
    // An item that is not in the list gives -1, which is caught here before it is used to ask the
    // menu for a rectangle.
    const int index = int(field->items().indexOf(item));
    ASSERT_GE(index, 0) << item.toStdString();
    // mapTo() needs the window to be an ancestor of the menu. The menu is thus part of the same
    // window and is clicked through the same handle.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, menu->mapTo(window.get(), menu->itemRect(index).center()));
    QCoreApplication::processEvents();
  }
  void type(const QString& field, const QString& text) {
    auto* area = find<OrvoTextArea>(field);
    ASSERT_TRUE(area) << field.toStdString();
    click(area);
    // The click gives the field its focus through the event loop, so the keys wait for it. They
    // add to the text already there and do not replace it.
    ASSERT_TRUE(waitUntil([&] { return area->textEdit()->hasFocus(); }));
    QTest::keyClicks(area->textEdit(), text);
  }
  // The contribution choice outlasts a run, so a second run on the same page clicks only the run
  // button.
  void consentAndRun() {
    clickNamed(QStringLiteral("dovoz3i-consent"));
    ASSERT_TRUE(find(QStringLiteral("dovoz3i-run"))->isEnabled());
    clickNamed(QStringLiteral("dovoz3i-run"));
  }
  // Newest first, as the chamber lists them.
  QStringList stepNames() const {
    QStringList names;
    for (QWidget* step : page->findChildren<QWidget*>()) {
      // 13 is the length of "dovoz3i-step-", so "dovoz3i-step-5" gives "5".
      if (step->objectName().startsWith(QStringLiteral("dovoz3i-step-")) && step->isVisible()) names << step->objectName().mid(13);
    }
    return names;
  }
  // True once a reply has started the steps or moved the page out of the chamber. It is also true
  // in the set-up, so it says something only after a run has brought the page into the chamber.
  bool replied() const { return page->phase() != Dovoz3iPage::Phase::chamber || page->revealed() > 0; }
};

// On a phone at the largest text size the entry says what it offers in full.
TEST_F(Page, OnAPhoneTheEntrySaysWhatItOffersInFull) {
  orvo::test::PhoneRig phone(1.5);
  // Made directly instead of through openScienceCenter(), because here the phone rig shows the
  // page.
  auto* shown = new OrvoScienceCenterPage(OrvoScienceCenterPageInputs{auth.get()}, options());
  ASSERT_TRUE(phone.show(shown));
  EXPECT_EQ(orvo::test::subtitleShortfall(shown->findChild<OrvoListRow*>(QStringLiteral("science-center-dovoz3i"))), "");
}

TEST_F(Page, TheGroupSwitchResetsTheEntity) {
  openDovoz3i();
  EXPECT_EQ(find<OrvoDropdown>(QStringLiteral("dovoz3i-entity"))->currentText(), QStringLiteral("White blood cell"));
  choose(QStringLiteral("dovoz3i-group"), QStringLiteral("Potentially harmful"));
  EXPECT_EQ(find<OrvoDropdown>(QStringLiteral("dovoz3i-entity"))->currentText(), QStringLiteral("Influenza virus"));
  // The scenario is checked as well as the dropdown's text, since the page could show one entity
  // and send another.
  EXPECT_EQ(page->scenario().entityId(), QStringLiteral("influenza-virus"));
  choose(QStringLiteral("dovoz3i-entity"), QStringLiteral("Cancer cell"));
  EXPECT_EQ(page->scenario().entityName(), QStringLiteral("Cancer cell"));
  choose(QStringLiteral("dovoz3i-group"), QStringLiteral("Beneficial and protective"));
  // Going back does not restore White blood cell, with which the page opened, nor keep Cancer cell
  // from the other group. The reset picks Beneficial Lactobacillus.
  EXPECT_EQ(page->scenario().entityName(), QStringLiteral("Beneficial Lactobacillus"));
  EXPECT_EQ(textOf(QStringLiteral("dovoz3i-signed-out")), QStringLiteral("(hidden)"));
}

TEST_F(Page, EnterWaitsForTheContributionChoiceAndForARunningRequest) {
  openDovoz3i();
  auto* run = find<OrvoButton>(QStringLiteral("dovoz3i-run"));
  EXPECT_FALSE(run->isEnabled());
  // Clicking the disabled button must send nothing, which the request count below confirms.
  click(run);
  EXPECT_EQ(brain.requests().size(), 0);
  clickNamed(QStringLiteral("dovoz3i-consent"));
  EXPECT_TRUE(run->isEnabled());

  // A Brain question under way holds every control.
  auto gate = std::make_shared<TestGate>();
  brain.hold("query", gate, 1);
  type(QStringLiteral("dovoz3i-brain-question"), QStringLiteral("What is known?"));
  clickNamed(QStringLiteral("dovoz3i-brain-send"));
  ASSERT_TRUE(waitUntil([&] { return brain.count("query") == 1; }));
  EXPECT_FALSE(run->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("dovoz3i-consent"))->isEnabled());
  // Cancel is the exception: it has to work exactly while the other controls are held.
  EXPECT_TRUE(find(QStringLiteral("dovoz3i-cancel"))->isEnabled());
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !page->session()->isBusy(); }));
  // The choice was made before the question and still counts after it, so the run is available
  // again without another click.
  EXPECT_TRUE(run->isEnabled());
}

TEST_F(Page, StepsAppearEvery700MillisecondsAndThenTheReport) {
  openDovoz3i();
  consentAndRun();
  // The first step comes with the reply, before the clock has moved. The injected clock stands
  // still during this wait, so no second step can slip in.
  ASSERT_TRUE(waitUntil([&] { return page->revealed() == 1; }));
  EXPECT_EQ(page->phase(), Dovoz3iPage::Phase::chamber);
  EXPECT_EQ(stepNames(), QStringList{"1"});
  EXPECT_EQ(textOf(QStringLiteral("dovoz3i-chamber-caption")), QStringLiteral("White blood cell · Bloodstream"));
  // Each step is checked on both sides of its moment: nothing new at 699 ms, one more at 700.
  // Steps 2 to 5 thus appear 700, 1400, 2100 and 2800 ms after the first.
  for (int shown = 2; shown <= 5; ++shown) {
    clock.advanceMillis(699);
    EXPECT_EQ(page->revealed(), shown - 1);
    clock.advanceMillis(1);
    EXPECT_EQ(page->revealed(), shown);
  }
  // All five steps are revealed, but the chamber lists only the newest three.
  EXPECT_EQ(stepNames(), (QStringList{"5", "4", "3"}));
  EXPECT_EQ(page->phase(), Dovoz3iPage::Phase::chamber);
  // The last step also gets its 700 ms, so the report comes 3500 ms after the first step.
  clock.advanceMillis(700);
  EXPECT_EQ(page->phase(), Dovoz3iPage::Phase::report);
  EXPECT_EQ(textOf(QStringLiteral("dovoz3i-save-state")), QStringLiteral("Saved experience verified"));
  EXPECT_FALSE(page->isRevealing());

  // "Show report" skips the rest.
  clickNamed(QStringLiteral("dovoz3i-set-up-another"));
  ASSERT_EQ(page->phase(), Dovoz3iPage::Phase::setup);
  clickNamed(QStringLiteral("dovoz3i-run"));
  // The experience arrives before its read-back has ended, so the first step alone does not mean
  // that the session is idle.
  ASSERT_TRUE(waitUntil([&] { return page->revealed() == 1 && !page->session()->isBusy(); }));
  clickNamed(QStringLiteral("dovoz3i-show-report"));
  EXPECT_EQ(page->phase(), Dovoz3iPage::Phase::report);
  EXPECT_FALSE(page->isRevealing());
}

TEST_F(Page, WithAnimationsDisabledARunGoesStraightToTheReport) {
  // Set before the page is opened, so the page finds animations disabled from the start.
  platform.setDisableAnimations(true);
  openDovoz3i();
  auto gate = std::make_shared<TestGate>();
  brain.hold("simulate", gate, 1);
  consentAndRun();
  ASSERT_TRUE(waitUntil([&] { return brain.count("simulate") == 1; }));
  EXPECT_EQ(page->phase(), Dovoz3iPage::Phase::chamber);
  EXPECT_EQ(textOf(QStringLiteral("dovoz3i-chamber-caption")), QStringLiteral("Contacting the Dovoz 3I Brain…"));
  // The chamber is still shown while the request is out, but its motion stands still.
  EXPECT_FALSE(page->motion()->isAnimating());
  gate->release();
  // The clock is not advanced in this test, so a report can appear only if the timed steps are
  // skipped.
  ASSERT_TRUE(waitUntil([&] { return page->phase() == Dovoz3iPage::Phase::report; }));
  EXPECT_EQ(page->motion()->value(), 0.0);
  EXPECT_FALSE(page->isRevealing());
}

TEST_F(Page, TheBackgroundCancelsARequestAndLeavesTheChamber) {
  openDovoz3i();
  auto gate = std::make_shared<TestGate>();
  brain.hold("simulate", gate, 1);
  consentAndRun();
  ASSERT_TRUE(waitUntil([&] { return brain.count("simulate") == 1; }));
  EXPECT_TRUE(page->motion()->isAnimating());
  // The checks below follow without a wait, so the page has to cancel, leave the chamber and stop
  // its motion within this call.
  platform.setLifecycleState(OrvoLifecycleState::paused);
  EXPECT_FALSE(page->session()->isBusy());
  EXPECT_EQ(page->phase(), Dovoz3iPage::Phase::setup) << "no experience yet";
  EXPECT_FALSE(page->motion()->isAnimating());
  EXPECT_EQ(textOf(QStringLiteral("dovoz3i-error")),
            QStringLiteral("Request canceled. A server request may already have completed; check the existing report "
                           "before starting another run."));
  // The request was abandoned: its reply, let go now, changes nothing.
  ASSERT_TRUE(waitUntil([&] { return brain.chat().abandoned() == 1; }));
  gate->release();
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  // Coming back to the foreground does not start the cancelled run again.
  EXPECT_EQ(page->phase(), Dovoz3iPage::Phase::setup);
  EXPECT_FALSE(page->session()->experience());

  // A failed run returns to the set-up with the service's sentence.
  brain.answer("simulate", TestResponse::json(503, "{}"), 1);
  clickNamed(QStringLiteral("dovoz3i-run"));
  ASSERT_TRUE(waitUntil([&] { return !page->session()->isBusy() && page->phase() == Dovoz3iPage::Phase::setup; }));
  // The sentence of the new failure takes the place of the cancellation's.
  EXPECT_EQ(textOf(QStringLiteral("dovoz3i-error")), QStringLiteral("The Dovoz 3I Brain is unavailable. Try again later."));
}

TEST_F(Page, TheBrainIsAskedAboutThePhasesScenario) {
  openDovoz3i();
  consentAndRun();
  ASSERT_TRUE(waitUntil([&] { return replied() && !page->session()->isBusy(); }));
  clickNamed(QStringLiteral("dovoz3i-show-report"));
  type(QStringLiteral("dovoz3i-brain-question"), QStringLiteral("What is known?"));
  clickNamed(QStringLiteral("dovoz3i-brain-send"));
  ASSERT_TRUE(waitUntil([&] { return page->session()->brainAnswer().has_value(); }));
  // In the report the question concerns the entity of the experience shown, taken from its
  // scenario.
  EXPECT_EQ(brain.requests().last().body["entity_id"], "white-blood-cell");
  // The field still held the question that was sent, so the answer empties it.
  EXPECT_EQ(find<OrvoTextArea>(QStringLiteral("dovoz3i-brain-question"))->text(), QString());
  EXPECT_TRUE(shows(QStringLiteral("Matched records: 1")));

  // In the set-up, the controls' entity; a field changed meanwhile keeps its text.
  clickNamed(QStringLiteral("dovoz3i-set-up-another"));
  choose(QStringLiteral("dovoz3i-group"), QStringLiteral("Potentially harmful"));
  auto gate = std::make_shared<TestGate>();
  brain.hold("query", gate, 1);
  type(QStringLiteral("dovoz3i-brain-question"), QStringLiteral("Seen before?"));
  clickNamed(QStringLiteral("dovoz3i-brain-send"));
  ASSERT_TRUE(waitUntil([&] { return brain.count("query") == 2; }));
  EXPECT_EQ(brain.requests().last().body["entity_id"], "influenza-virus");
  // Set from code, because the page's controls are held while the question is out. The field now
  // differs from what was sent, so the reply must not empty it.
  find<OrvoTextArea>(QStringLiteral("dovoz3i-brain-question"))->setText(QStringLiteral("Seen before? Twice?"));
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !page->session()->isBusy(); }));
  EXPECT_EQ(find<OrvoTextArea>(QStringLiteral("dovoz3i-brain-question"))->text(), QStringLiteral("Seen before? Twice?"));

  // Cancelling a question asked in the set-up shows the earlier experience's report.
  brain.hold("query", gate = std::make_shared<TestGate>(), 1);
  // Nothing is typed this time: the field still holds the text kept above, and that is what is
  // sent.
  clickNamed(QStringLiteral("dovoz3i-brain-send"));
  ASSERT_TRUE(waitUntil([&] { return brain.count("query") == 3; }));
  clickNamed(QStringLiteral("dovoz3i-cancel"));
  // The first run's experience is still there, so cancelling leads to its report. With no
  // experience, cancelling a run leads back to the set-up instead.
  EXPECT_EQ(page->phase(), Dovoz3iPage::Phase::report);
  gate->release();
}

TEST_F(Page, TheChamberMovesOnlyWhileItCanBeSeen) {
  openDovoz3i();
  auto gate = std::make_shared<TestGate>();
  brain.hold("simulate", gate, 1);
  consentAndRun();
  ASSERT_TRUE(waitUntil([&] { return brain.count("simulate") == 1; }));
  OrvoRepaintLayer* chamber = page->chamber();
  ASSERT_TRUE(waitUntil([&] { return chamber->paintCount() > 0; }));
  ASSERT_TRUE(page->motion()->isAnimating());
  // A 4 s loop on the clock.
  clock.advanceMillis(1008);
  // 1008 of 4000 ms is 0.252. Another 3008 ms makes 4016, which is 16 ms into the second round, or
  // 0.004, so the wrap is checked too.
  EXPECT_NEAR(page->motion()->value(), 0.252, 1e-9);
  clock.advanceMillis(3008);
  EXPECT_NEAR(page->motion()->value(), 0.004, 1e-9);
  const auto* painter = dynamic_cast<const ChamberPainter*>(chamber->painter());
  ASSERT_TRUE(painter);
  // The painter has to carry the motion's present value, otherwise the motion would advance while
  // the picture stayed behind.
  EXPECT_EQ(painter->progress(), page->motion()->value());
  EXPECT_EQ(painter->color(), OrvoThemeScope::of(page)->colorScheme.primary);

  // Covered by another page it stands still; uncovered it moves on.
  navigator->push(new OrvoRoute(new QWidget, QStringLiteral("cover")));
  // The page is hidden only when the covering route has finished arriving, so the test waits for
  // that before it expects the motion to rest.
  ASSERT_TRUE(waitUntil([&] { return !page->isVisible(); }));
  EXPECT_FALSE(page->motion()->isAnimating());
  const double still = page->motion()->value();
  clock.advanceSeconds(1);
  EXPECT_EQ(page->motion()->value(), still);
  navigator->pop();
  ASSERT_TRUE(waitUntil([&] { return page->isVisible() && page->motion()->isAnimating(); }));

  // Once stopped, the same inputs draw nothing again.
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return page->revealed() == 1; }));
  clickNamed(QStringLiteral("dovoz3i-show-report"));
  EXPECT_FALSE(page->motion()->isAnimating());
  (void)chamber->snapshot();
  // The snapshot just above brings any outstanding paint to an end, so this count is a steady base
  // for the comparisons that follow.
  const int drawn = chamber->paintCount();
  clock.advanceSeconds(2);
  // Fetched again, because the painter seen earlier may have been replaced while the chamber
  // moved.
  painter = dynamic_cast<const ChamberPainter*>(chamber->painter());
  ASSERT_TRUE(painter);
  EXPECT_EQ(chamber->paintCount(), drawn);
  // The chamber drops the old painter as it takes the new one.
  const double progress = painter->progress();
  const QColor color = painter->color();
  // A new object with equal values: shouldRepaint() returns false for it, so the snapshot must not
  // add a paint. The painter with 0.5 below differs in its progress and adds exactly one.
  chamber->setPainter(std::make_shared<ChamberPainter>(progress, color));
  (void)chamber->snapshot();
  EXPECT_EQ(chamber->paintCount(), drawn);
  chamber->setPainter(std::make_shared<ChamberPainter>(0.5, color));
  (void)chamber->snapshot();
  EXPECT_EQ(chamber->paintCount(), drawn + 1);
}

TEST_F(Page, AnotherAccountLeavesOnlyTheSignInSentence) {
  openDovoz3i();
  consentAndRun();
  ASSERT_TRUE(waitUntil([&] { return replied() && !page->session()->isBusy(); }));
  // Leaves unsent text in the field, so that the account change has something of ada's to take off
  // the screen.
  type(QStringLiteral("dovoz3i-brain-question"), QStringLiteral("Half a question"));
  signIn("bea");
  EXPECT_EQ(textOf(QStringLiteral("dovoz3i-signed-out")),
            QStringLiteral("Sign in and reopen Science Center to use the Dovoz 3I Brain."));
  EXPECT_EQ(find(QStringLiteral("dovoz3i-run")), nullptr);
  EXPECT_EQ(find(QStringLiteral("dovoz3i-brain-question")), nullptr);
  EXPECT_FALSE(page->isRevealing());
  EXPECT_FALSE(page->motion()->isAnimating());
  // The page still has its session object after the change. What ends is the client, so nothing
  // more can be sent for ada.
  EXPECT_TRUE(page->session()->client()->isClosed());
}

TEST_F(Page, FromTheScienceCenterToAVerifiedRatedAndInterviewedReport) {
  openDovoz3i();
  consentAndRun();
  ASSERT_TRUE(waitUntil([&] { return page->revealed() == 1; }));
  // Four ticks bring the steps from one to five and the fifth opens the report.
  for (int tick = 0; tick < 5; ++tick) clock.advanceMillis(700);
  ASSERT_EQ(page->phase(), Dovoz3iPage::Phase::report);
  // A copy, so that the id and events compared below do not depend on the session's own
  // experience, which changes with the rating.
  const Dovoz3iExperience experience = *page->session()->experience();
  EXPECT_EQ(textOf(QStringLiteral("dovoz3i-save-state")), QStringLiteral("Saved experience verified"));
  // With the save verified there is nothing left to retry, so the button for it is not shown.
  EXPECT_EQ(find(QStringLiteral("dovoz3i-verify-save")), nullptr);
  EXPECT_TRUE(shows(QStringLiteral("Experience: ") + experience.id()));
  EXPECT_TRUE(shows(QStringLiteral("Response recorded: resp-1")));
  EXPECT_TRUE(shows(QStringLiteral("Recalled memories: None")));
  EXPECT_TRUE(shows(QStringLiteral("Source: loopback-brain · brain-1")));
  EXPECT_TRUE(shows(QStringLiteral("Training eligibility: Not eligible")));
  EXPECT_TRUE(shows(QStringLiteral("Research question: What would change at a lower pH?")));
  const Dovoz3iEvent& last = experience.events().last();
  // The page shows whole percentages. lround() rounds halves away from zero, so 62.5 would read
  // 63%.
  EXPECT_TRUE(shows(QStringLiteral("Modeled energy: %1% · stability: %2%")
                        .arg(std::lround(last.energy()))
                        .arg(std::lround(last.stability()))));

  clickNamed(QStringLiteral("dovoz3i-useful"));
  ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Quality rating: useful")); }));

  type(QStringLiteral("dovoz3i-interview-question"), QStringLiteral("Why did it slow down?"));
  clickNamed(QStringLiteral("dovoz3i-interview-send"));
  ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Why did it slow down?")); }));
  EXPECT_TRUE(shows(QStringLiteral("About ") + experience.id() + QStringLiteral(": Why did it slow down?")));
  EXPECT_TRUE(shows(QStringLiteral("Memory references: ") + experience.id()));
  // The Brain's own record shows that the question arrived unchanged and only once.
  EXPECT_EQ(brain.interviews.value(experience.id()), QStringList{"Why did it slow down?"});

  EXPECT_TRUE(shows(QStringLiteral("Check the existing service for its current model and memory storage.")));
  // Changed before the connection is checked, since the page learns the capabilities from that
  // reply. With simulate alone, the page has to say that the full history needs a backend update.
  brain.capabilities = {QStringLiteral("simulate")};
  clickNamed(QStringLiteral("dovoz3i-check-connection"));
  ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Provider: loopback-brain")); }));
  EXPECT_TRUE(shows(QStringLiteral("Memory storage: memory")));
  EXPECT_TRUE(shows(QStringLiteral("Capabilities: simulate")));
  EXPECT_TRUE(shows(QStringLiteral("Full response history requires the matching backend update.")));
  ASSERT_TRUE(auth->session());
  // Covers the run, its read-back, the rating, the interview and the status check. The expected
  // token is the controller's, not the one the rig hands out for clients made without a page.
  for (const auto& request : brain.requests()) EXPECT_EQ(request.token, auth->session()->idToken.toUtf8());

  // Leaving the page ends its session and closes its client.
  const QPointer<Dovoz3iSession> session = page->session();
  navigator->pop();
  // The popped page is deleted only after its route has left, so the test waits for the QPointer
  // to turn null.
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return !page; }));
  EXPECT_FALSE(session);
}

TEST_F(Page, ALongQuestionAndTheBrainsAnswerStayInsideAPhonesWidth) {
  // Neither string has a space: 150 letters here, 141 characters in the link. Wrapping at spaces
  // alone would let both run past the edge.
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a') + u'/' + QString(60, u'b');
  openDovoz3i();
  consentAndRun();
  ASSERT_TRUE(waitUntil([&] { return page->revealed() == 1; }));
  for (int tick = 0; tick < 5; ++tick) clock.advanceMillis(700);
  ASSERT_EQ(page->phase(), Dovoz3iPage::Phase::report);
  // The report is reached at the usual width of 720 and only then narrowed, so the page also has
  // to lay itself out anew. The messenger does not follow the window by itself, hence the next
  // line.
  window->resize(420, 1600);
  window->findChild<OrvoMessenger*>()->setGeometry(window->rect());
  for (const QString& question : {word, link}) {
    SCOPED_TRACE(question.left(12).toStdString());
    type(QStringLiteral("dovoz3i-interview-question"), question);
    clickNamed(QStringLiteral("dovoz3i-interview-send"));
    // The Brain answers with the question in its sentence.
    ASSERT_TRUE(waitUntil([&] { return shows(question); }));
    QStringList outside;
    // Gives the layout time to settle. The result is not used: outside keeps the list from the
    // last poll, and the check below prints the texts that still stick out.
    waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(window.get())).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
  }
}

TEST_F(Page, ABuildWithoutTheBrainSaysSo) {
  OrvoScienceCenterOptions unreachable = options();
  unreachable.connection.origin = QUrl(QStringLiteral("http://brain.example"));
  openScienceCenter(unreachable);
  clickNamed(QStringLiteral("science-center-dovoz3i"));
  ASSERT_TRUE(waitUntil([&] { return find<OrvoSnackBar>(QString()) != nullptr; }));
  EXPECT_EQ(find<OrvoSnackBar>(QString())->text(), QStringLiteral("The Dovoz 3I Brain is not connected."));
  // Only the Science Center's own route is left, so the entry was refused before a page was
  // opened. This is why the test does not use openDovoz3i(), which waits for that page.
  EXPECT_EQ(navigator->routes().size(), 1);
}

// The rings' ink along one radius: what a 1.5-wide ring of that opacity leaves, whatever the pixel grid.
double inkAbove(const QImage& image, int x, double centreY, double radius) {
  double sum = 0;
  // Two rows on either side hold the whole ring despite the rounding. A radius of 65.75 around 200
  // crosses at 134.25, so rows 132 to 136 are read, while the ring covers 133.5 to 135. The caller
  // keeps these rows inside the image.
  const int middle = int(std::lround(centreY - radius));
  for (int y = middle - 2; y <= middle + 2; ++y) sum += qAlpha(image.pixel(x, y));
  return sum / 255.0;
}

TEST(ChamberPainter, RingsGrowFrom42By95AsTheyFade) {
  for (const double p : {0.0, 0.25}) {
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. On a transparent ground the alpha read later comes from
    // the rings alone.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ChamberPainter(p, QColor(0x1F, 0x58, 0x98)).paint(painter, QSizeF(400, 400));
    painter.end();
    for (int i = 0; i < 4; ++i) {
      // Both values of p give the same four t, 0, 0.25, 0.5 and 0.75, but for other rings: at p
      // 0.25 the last one reaches 1.0 and wraps to 0.
      const double t = std::fmod(i / 4.0 + p, 1.0);
      // The radii are 42, 65.75, 89.5 and 113.25, with ink of about 0.825, 0.619, 0.413 and 0.206.
      // The tolerance leaves room for alpha being stored in whole steps of 1/255 and for the
      // ring's slight curve.
      EXPECT_NEAR(inkAbove(image, 200, 200, 42 + 95 * t), (1 - t) * 0.55 * 1.5, 0.03) << "p " << p << " t " << t;
    }
    // Between the rings there is nothing.
    EXPECT_NEAR(inkAbove(image, 200, 200, 42 + 95 * 0.125), 0.0, 0.01) << p;
  }
  // A new progress or colour repaints; the same ones do not.
  const ChamberPainter before(0.25, Qt::red);
  EXPECT_FALSE(ChamberPainter(0.25, Qt::red).shouldRepaint(before));
  EXPECT_TRUE(ChamberPainter(0.26, Qt::red).shouldRepaint(before));
  EXPECT_TRUE(ChamberPainter(0.25, Qt::blue).shouldRepaint(before));
}

}  // namespace
}  // namespace micro_3d_page_test
