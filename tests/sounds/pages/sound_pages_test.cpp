/*
 * Drives the sound gallery and the sound filter page through real windows, with a fake playback
 * and a fake apply operation behind them. Each rig builds its fakes first, opens the page as a
 * route on a navigator and then clicks at window level, so enabled states, layout and scrolling
 * count as they do for a user. Both fakes can hold a call open, which lets a test look at the busy
 * page before it releases the call and checks the outcome. Route sounds are collected throughout,
 * because opening and closing these pages has to stay silent.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QAccessible>
#include <QtWidgets/QLabel>
#include <QtTest/QTest>

#include <qcoro/qcorosignal.h>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_error.h"
#include "app/chrome/orvo_appearance.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/sounds/orvo_os_sound_library.h"
#include "app/sounds/pages/orvo_os_sound_gallery.h"
#include "app/sounds/pages/orvo_sound_settings.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_ui_wait.h"

namespace {

// A window with a navigator, as the shell shows pages: input goes to the window.
struct Screen {
  std::unique_ptr<QWidget> window{new QWidget};
  OrvoNavigator* navigator;
  QStringList routeSounds;
  // The callback captures this Screen's address, so a Screen must stay where it was built; it
  // cannot be copied or moved to another place.
  OrvoOsSoundNavigatorObserver observer{[this](OrvoOsSoundEvent event) { routeSounds << event.wireName(); }};

  // The home page is pushed as the first route, so a page opened later has something beneath it to
  // return to. The observer is attached before that push, which is why the list is emptied at the
  // end.
  explicit Screen(QWidget* home = new QWidget) {
    navigator = new OrvoNavigator(window.get());
    navigator->addObserver(&observer);
    navigator->push(new OrvoRoute(home, QStringLiteral("/")));
    window->resize(1280, 900);
    navigator->setGeometry(window->rect());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    routeSounds.clear();  // the home page's own opening
  }
  void open(OrvoRoute* route) {
    navigator->push(route);
    settle();
  }
  // Past the page transition: the routes pushed or popped have arrived or gone.
  void settle() {
    EXPECT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()); }));
    QCoreApplication::processEvents();
  }
  // A click where a user would make it: on the window, at the widget's centre.
  void click(QWidget* target) {
    // These assertions leave click() alone, not the calling test, so a null target is reported as
    // a failure and the test goes on without a click.
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(orvo::test::waitClickable(target)) << target->objectName().toStdString();
    const QPoint at = target->mapTo(window.get(), target->rect().center());
    // The event goes to the native window and Qt picks the widget under the point. A disabled row
    // or a covering overlay therefore has its natural effect, which the tests of ignored taps
    // depend on.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
  }
};

// The gallery over an engine that plays into the fake playback.
struct GalleryRig {
  // Declared before the screen so that it is destroyed after it: the gallery is built on a raw
  // pointer to this engine.
  EngineRig engine;
  Screen screen;
  OrvoOsSoundGallery* gallery = nullptr;

  explicit GalleryRig(int version = 1, OrvoOsSoundSettingsState settings = {}) : engine(version, settings) {
    // The engine has to be built before the route is made, since the route takes its pointer right
    // there.
    engine.build();
    OrvoRoute* route = orvoSoundGalleryRoute(engine.engine.get());
    gallery = static_cast<OrvoOsSoundGallery*>(route->widget());
    screen.open(route);
  }
  // Opens the theme section, then the event row, and returns the row of one variation, counted
  // from 0. An event without a row gives null, which click() then reports.
  OrvoListRow* entry(OrvoOsSoundTheme theme, const char* event, int index) {
    gallery->themeSection(theme)->setExpanded(true);
    OrvoExpandableRow* row = gallery->eventRow(theme, ev(event));
    if (!row) return nullptr;
    row->setExpanded(true);
    // Scroll the entry into view, as the user would before tapping it.
    drainEvents();
    // Events are drained before the scroll so that the expanded rows have their place, and again
    // after it so that a click computed from the row's position lands on it.
    OrvoListRow* found = gallery->variationEntry(theme, ev(event), index);
    if (auto* view = gallery->findChild<OrvoScrollView*>()) view->ensureWidgetVisible(found, 0, 100);
    drainEvents();
    return found;
  }
};

// An apply operation that records its calls and ends when the test says so.
class FakeApply : public QObject {
  Q_OBJECT
 public:
  // Each pair is frequency, then quality, in the order the page asked for them.
  QList<QPair<int, int>> calls;
  // While set, a call stops after it has been recorded and waits for released().
  bool hold = false;
  // Failure is the default, so a test that wants a change to succeed must clear this first.
  bool fail = true;

  // The returned function is a coroutine lambda: its captured pointer lives in the function
  // object, not in the coroutine's frame, so both that object and this FakeApply must outlive a
  // held call. The call is recorded before any waiting, so tests see it while it is held. Failure
  // is decided after the wait, so the value of fail at release time counts.
  OrvoSoundSettings::Apply operation() {
    return [this](int frequency, int quality) -> QCoro::Task<void> {
      calls.append({frequency, quality});
      if (hold) co_await qCoro(this, &FakeApply::released);
      // The platform's own sentence; the page never shows it.
      if (fail) throw OrvoStateError(QStringLiteral("Sound filters are unavailable right now"));
    };
  }
  // Clears hold first, so later calls run straight through, then wakes the waiting one. Processing
  // events lets the page react before this returns.
  void release() {
    hold = false;
    Q_EMIT released();
    QCoreApplication::processEvents();
  }

 Q_SIGNALS:
  void released();
};

struct SettingsRig {
  // Declared before the screen so that it outlives the page, which keeps a function pointing back
  // at it.
  FakeApply apply;
  std::unique_ptr<Screen> screen;
  OrvoSoundSettings* page = nullptr;

  explicit SettingsRig(bool appearance = true) {
    QWidget* home = new QWidget;
    screen = std::make_unique<Screen>(home);
    // The application's appearance scope is above every page; one test runs without it.
    if (appearance) {
      // The scope is put between the window and the navigator, so the page finds it among its
      // ancestors. It needs the window's geometry because no layout sizes it.
      auto* scope = new OrvoAppearanceScope(&controller, screen->window.get());
      scope->setChild(screen->navigator);
      scope->setGeometry(screen->window->rect());
      scope->show();
    }
    // The two zeros are the starting frequency and quality, so the buttons for 0 begin as the
    // selected ones.
    OrvoRoute* route = orvoSoundSettingsRoute(apply.operation(), 0, 0);
    page = static_cast<OrvoSoundSettings*>(route->widget());
    screen->open(route);
  }
  // Requires both the checked flag and the state used for styling, so a button that is checked but
  // not drawn as selected does not pass.
  bool selected(OrvoButton* button) const { return button->isChecked() && button->states().testFlag(OrvoState::selected); }

  OrvoAppearanceController controller;
};

// Collects the text of the labels on show under root. A label counts as visible only when its
// ancestors are too, so closed sections and hidden panels drop out and the window must already be
// shown.
QStringList texts(const QWidget* root) {
  QStringList out;
  for (const auto* label : root->findChildren<QLabel*>()) {
    if (label->isVisible()) out << label->text();
  }
  return out;
}

}  // namespace

TEST(SoundGallery, ListsThemesEventsAndEveryVariation) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    GalleryRig rig(version);
    const QStringList shown = texts(rig.gallery);
    EXPECT_TRUE(shown.contains("Sound library"));
    EXPECT_TRUE(shown.contains("Preview every original sound and variation. Alarm sounds are labeled separately."));
    QStringList sections;
    // The search covers the whole tree, hidden rows included, while no section has been opened
    // yet. An exact match with three titles thus also shows that no event rows exist at this
    // point.
    for (auto* row : rig.gallery->findChildren<OrvoExpandableRow*>()) sections << row->header()->title();
    EXPECT_EQ(sections, QStringList({"Awake", "Lucid", "Dreaming"}));
    EXPECT_EQ(rig.gallery->themeSection(OrvoOsSoundTheme::smooth), nullptr) << "derived themes are not listed";

    OrvoExpandableRow* awake = rig.gallery->themeSection(OrvoOsSoundTheme::awake);
    awake->setExpanded(true);
    // Direct children only, so that expandable rows nested deeper could not distort the count.
    const auto events = awake->body()->findChildren<OrvoExpandableRow*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(events.size(), OrvoOsSoundEvent::kCount);
    for (int i = 0; i < OrvoOsSoundEvent::kCount; ++i) {
      // Titles come from the wire name with underscores turned into spaces, as in "primary_press"
      // and "primary press".
      EXPECT_EQ(events[i]->header()->title(), OrvoOsSoundEvent::at(i).wireName().replace('_', ' '));
    }
    OrvoExpandableRow* press = rig.gallery->eventRow(OrvoOsSoundTheme::awake, ev("primary_press"));
    EXPECT_EQ(press->header()->title(), "primary press");
    EXPECT_EQ(press->header()->subtitle(), "");
    EXPECT_EQ(rig.gallery->eventRow(OrvoOsSoundTheme::awake, ev("timer_elapsed"))->header()->subtitle(),
              "Alarm or urgent attention");

    // Each event row lists its theme's own variations, added ones after the base ones.
    for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
      const auto assets = rig.engine.library->assetsFor(OrvoOsSoundTheme::awake, event);
      OrvoExpandableRow* row = rig.gallery->eventRow(OrvoOsSoundTheme::awake, event);
      row->setExpanded(true);
      const auto entries = row->body()->findChildren<OrvoListRow*>(Qt::FindDirectChildrenOnly);
      ASSERT_EQ(entries.size(), assets->size()) << event.wireName().toStdString();
      // Titles count from 1 and indexes from 0, so entry 0 reads "Variation 1".
      for (int k = 0; k < entries.size(); ++k) EXPECT_EQ(entries[k]->title(), QStringLiteral("Variation %1").arg(k + 1));
    }
    EXPECT_EQ(rig.screen.routeSounds, QStringList()) << "opening the gallery is silent";
  }
}

TEST(SoundGallery, PlaysTheChosenVariationAndShowsWhyOneIsRefused) {
  GalleryRig rig;
  const auto assets = rig.engine.library->assetsFor(OrvoOsSoundTheme::lucid, ev("primary_press"));
  ASSERT_GE(assets->size(), 2);
  // The second variation is chosen on purpose: a page that played the first one whatever was
  // tapped would fail the path check below.
  rig.screen.click(rig.entry(OrvoOsSoundTheme::lucid, "primary_press", 1));
  drainEvents();
  ASSERT_EQ(rig.engine.playback.paths().size(), 1);
  EXPECT_TRUE(rig.engine.playback.paths()[0].endsWith(assets->at(1).path));
  EXPECT_FALSE(rig.gallery->message().has_value());

  // Effects off: the engine refuses, the page says so and takes taps again.
  GalleryRig muted(1, OrvoOsSoundSettingsState{.effectsEnabled = false});
  OrvoListRow* entry = muted.entry(OrvoOsSoundTheme::awake, "primary_press", 0);
  muted.screen.click(entry);
  drainEvents();
  EXPECT_EQ(muted.gallery->message(), "Sound is muted, suppressed, or unavailable.");
  EXPECT_TRUE(texts(muted.gallery).contains("Sound is muted, suppressed, or unavailable."));
  EXPECT_FALSE(muted.gallery->isBusy());
  EXPECT_TRUE(entry->isEnabled());
}

// A single preview blocks the whole list, not just its own row. The held playback keeps the page
// busy long enough to tap a second entry, and the call count staying at 1 shows that this tap was
// dropped rather than queued.
TEST(SoundGallery, IgnoresTapsWhileOnePlaysAndSurvivesBeingClosed) {
  GalleryRig rig;
  rig.engine.playback.hold = true;
  OrvoListRow* first = rig.entry(OrvoOsSoundTheme::awake, "primary_press", 0);
  OrvoListRow* second = rig.entry(OrvoOsSoundTheme::awake, "primary_press", 1);
  rig.screen.click(first);
  EXPECT_TRUE(rig.gallery->isBusy());
  EXPECT_FALSE(first->isEnabled());
  EXPECT_FALSE(second->isEnabled());
  rig.screen.click(second);
  EXPECT_EQ(rig.engine.playback.calls.size(), 1) << "a tap while busy does nothing";
  rig.engine.playback.release();
  drainEvents();
  EXPECT_FALSE(rig.gallery->isBusy());
  EXPECT_TRUE(second->isEnabled());

  // Closing the page while a preview plays changes nothing afterwards.
  rig.engine.playback.hold = true;
  rig.screen.click(second);
  ASSERT_TRUE(rig.gallery->isBusy());
  // The guarded pointer turns null when the page is deleted, which proves that the page is gone
  // before playback is released. From the pop on, rig.gallery points at a deleted widget and must
  // not be used.
  QPointer<OrvoOsSoundGallery> gallery(rig.gallery);
  rig.screen.navigator->pop();
  rig.screen.settle();
  drainEvents();
  EXPECT_TRUE(gallery.isNull());
  // Ends the preview whose page no longer exists; whatever continues after it must not touch the
  // page.
  rig.engine.playback.release();
  drainEvents();
  EXPECT_EQ(rig.screen.routeSounds, QStringList()) << "closing is silent too";
}

TEST(SoundGallery, WithoutItsEngineEveryTapSaysTheSoundCouldNotPlay) {
  GalleryRig rig;
  OrvoListRow* entry = rig.entry(OrvoOsSoundTheme::dreaming, "primary_press", 0);
  // The row is fetched first and only then is the engine destroyed under the open page. The
  // gallery has to notice this and answer with a message of its own, different from the one for a
  // refused sound, without staying busy.
  rig.engine.engine.reset();
  rig.screen.click(entry);
  EXPECT_EQ(rig.gallery->message(), "This sound could not play.");
  EXPECT_FALSE(rig.gallery->isBusy());
}

TEST(SoundFilterPage, ShowsItsChoicesAndAnnouncesThem) {
  SettingsRig rig;
  QStringList labels;
  for (int f : OrvoSoundSettings::frequencies()) labels << rig.page->frequencyButton(f)->text();
  EXPECT_EQ(labels, QStringList({"Off", "174 Hz", "285 Hz", "396 Hz", "417 Hz", "432 Hz", "528 Hz", "639 Hz", "741 Hz",
                                 "852 Hz", "963 Hz"}));
  EXPECT_EQ(rig.page->qualityButton(1)->text(), "Alpha · Balanced");
  EXPECT_EQ(rig.page->frequencyButton(528)->accessibleName(), "528 Hz frequency emphasis");
  EXPECT_EQ(rig.page->qualityButton(3)->accessibleName(), "Omega · Warm sound quality");
  EXPECT_TRUE(rig.selected(rig.page->frequencyButton(0)));
  EXPECT_TRUE(rig.selected(rig.page->qualityButton(0)));
  QAccessibleInterface* off = QAccessible::queryAccessibleInterface(rig.page->frequencyButton(0));
  ASSERT_NE(off, nullptr);
  // Read through the accessibility interface, so it covers what a screen reader is told and not
  // just the button's own flag.
  EXPECT_TRUE(off->state().checked);
  // Equal widths, 116 at the normal text scale.
  EXPECT_EQ(rig.page->frequencyButton(0)->width(), 116);
  EXPECT_EQ(rig.page->frequencyButton(963)->width(), 116);
  EXPECT_GT(rig.page->qualityButton(0)->width(), 400) << "quality choices take the whole line";
  const QStringList shown = texts(rig.page);
  for (const char* text : {"Sound", "Frequency emphasis", "Sound quality", "Speaker"}) {
    EXPECT_TRUE(shown.contains(text)) << text;
  }
  EXPECT_EQ(rig.screen->routeSounds, QStringList()) << "opening the page is silent";
  rig.screen->click(rig.page->backButton());
  rig.screen->settle();
  // One route left means that only the home page remains.
  EXPECT_EQ(rig.screen->navigator->routes().size(), 1) << "back pops the page";
  EXPECT_EQ(rig.screen->routeSounds, QStringList()) << "closing it is silent";
}

TEST(SoundFilterPage, AFailedChangeKeepsTheOldSettingAndSaysSo) {
  SettingsRig rig;
  // Holding the call makes the time between tap and result observable; without it the busy state
  // would be over before the checks run.
  rig.apply.hold = true;
  rig.screen->click(rig.page->frequencyButton(528));
  EXPECT_TRUE(rig.page->isBusy());
  ASSERT_NE(rig.page->busyLoader(), nullptr);
  EXPECT_TRUE(rig.page->busyLoader()->isVisible());
  EXPECT_EQ(rig.page->busyLoader()->size(), QSize(24, 24));
  EXPECT_EQ(rig.page->busyLoader()->accessibleName(), "Loading");
  EXPECT_TRUE(texts(rig.page).contains("Applying sound setting…"));
  EXPECT_FALSE(rig.page->frequencyButton(432)->isEnabled());
  EXPECT_FALSE(rig.page->qualityButton(2)->isEnabled());
  EXPECT_FALSE(rig.selected(rig.page->frequencyButton(528))) << "the selection waits for the apply";
  // A second tap while applying is ignored.
  rig.screen->click(rig.page->qualityButton(2));
  // The single call pairs the tapped frequency, 528, with the quality still in force, 0. The tap
  // on quality 2 left no trace.
  EXPECT_EQ(rig.apply.calls, (QList<QPair<int, int>>{{528, 0}}));

  // fail is still true, so the released call throws and the page goes down its error path.
  rig.apply.release();
  EXPECT_FALSE(rig.page->isBusy());
  EXPECT_EQ(rig.page->busyLoader(), nullptr);
  EXPECT_EQ(rig.page->message(), "Could not apply this sound setting. Please try again.");
  ASSERT_TRUE(rig.page->messagePanel()->isVisible());
  const QStringList shown = texts(rig.page);
  EXPECT_TRUE(shown.contains("Could not apply this sound setting. Please try again."));
  EXPECT_TRUE(shown.contains("Your previous sound setting is still active."));
  // The text of the thrown error must not reach the user; the page shows its own wording instead.
  EXPECT_FALSE(shown.contains("Sound filters are unavailable right now"));
  EXPECT_TRUE(rig.selected(rig.page->frequencyButton(0))) << "Off stays selected";
  EXPECT_FALSE(rig.page->frequencyButton(528)->isChecked());
  EXPECT_TRUE(rig.page->frequencyButton(528)->isEnabled());
}

TEST(SoundFilterPage, ASuccessfulChangeMovesTheSelectionAndClearsTheMessage) {
  SettingsRig rig;
  // This first change fails by default and leaves a message on the page, which gives the later
  // success something to clear.
  rig.screen->click(rig.page->frequencyButton(741));
  ASSERT_TRUE(rig.page->message().has_value());
  rig.apply.fail = false;
  rig.screen->click(rig.page->frequencyButton(432));
  rig.screen->click(rig.page->qualityButton(2));
  // Each call carries both values. The failed 741 went out with quality 0, then 432 with 0, and
  // the quality tap sends 432 along because that change had been accepted.
  EXPECT_EQ(rig.apply.calls, (QList<QPair<int, int>>{{741, 0}, {432, 0}, {432, 2}}));
  EXPECT_EQ(rig.page->frequency(), 432);
  EXPECT_EQ(rig.page->quality(), 2);
  EXPECT_TRUE(rig.selected(rig.page->frequencyButton(432)));
  EXPECT_TRUE(rig.selected(rig.page->qualityButton(2)));
  EXPECT_FALSE(rig.page->frequencyButton(0)->isChecked());
  // The background is a function of the button's states, so it is resolved with the current ones
  // before it is compared with the theme colour.
  EXPECT_EQ(rig.page->qualityButton(2)->effectiveStyle().backgroundColor.value()(rig.page->qualityButton(2)->states()),
            OrvoThemeScope::of(rig.page)->colorScheme.primaryContainer);
  EXPECT_FALSE(rig.page->message().has_value());
  EXPECT_FALSE(rig.page->messagePanel()->isVisible());
  // The selected choice again does nothing.
  rig.screen->click(rig.page->frequencyButton(432));
  EXPECT_EQ(rig.apply.calls.size(), 3);
  EXPECT_TRUE(rig.page->frequencyButton(432)->isChecked());
}

TEST(SoundFilterPage, HelpDialogAndTheSignalPathOutsideTheAppearanceScope) {
  // Without the appearance scope the signal path is one label with arrows in its text.
  SettingsRig rig(false);
  EXPECT_TRUE(texts(rig.page->signalPath()).contains("Frequency emphasis → Sound quality → Speaker"));
  rig.screen->click(rig.page->helpButton());
  rig.screen->settle();
  auto* dialog = rig.screen->window->findChild<OrvoDialogBox*>();
  ASSERT_NE(dialog, nullptr);
  const QStringList shown = texts(dialog);
  EXPECT_TRUE(shown.contains("Speaker sound"));
  // Exactly a title and a body are expected. The assertion also guards the index into the list on
  // the next check.
  ASSERT_EQ(shown.size(), 2);
  EXPECT_TRUE(shown[1].startsWith("Choose gentle frequency emphasis, then a sound contour. Alpha balances sound, Beta "
                                  "emphasizes speech, and Omega adds warmth. Original keeps the source unchanged. These "
                                  "options do not retune music, generate tones, or promise therapeutic effects."));
  OrvoButton* close = nullptr;
  for (auto* button : dialog->findChildren<OrvoButton*>()) {
    // The button is found by its text; if none matches, close stays null and click() reports it.
    if (button->text() == "Close") close = button;
  }
  rig.screen->click(close);
  rig.screen->settle();
  EXPECT_EQ(rig.screen->window->findChild<OrvoDialogBox*>(), nullptr);

  SettingsRig refined;
  // With the scope, the stages are three labels of their own. The arrows are icons, so they do not
  // appear among the texts.
  EXPECT_EQ(texts(refined.page->signalPath()), QStringList({"Frequency emphasis", "Sound quality", "Speaker"}));
}

// On a phone the signal path's stages share the column with the choices: at the largest text size
// held on one line they would widen the column past the page's side, cutting the quality buttons;
// wrapped, they leave the arrows between them their room.
TEST(SoundFilterPage, OnAPhoneTheColumnKeepsWithinItsView) {
  for (const double textSize : {1.0, 1.5}) {
    // Made before the rig in each round, so it is still alive when the rig and the page in it are
    // destroyed.
    FakeApply apply;
    orvo::test::PhoneRig rig(textSize);
    OrvoRoute* route = orvoSoundSettingsRoute(apply.operation(), 0, 0);
    auto* page = static_cast<OrvoSoundSettings*>(route->widget());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    rig.navigator->push(route);
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(&rig.window); }));
    // Checks first that the page uses the three-stage form, since the single-line form would give
    // the arrow checks below nothing to measure.
    ASSERT_EQ(texts(page->signalPath()), QStringList({"Frequency emphasis", "Sound quality", "Speaker"}));
    // Waits rather than checks once, because wrapped text may need more than one layout pass. On
    // failure the list is computed again to name the columns that are too wide.
    EXPECT_TRUE(orvo::test::waitUntil([&] { return orvo::test::columnsWiderThanTheirView(page).isEmpty(); }))
        << textSize << ": " << orvo::test::columnsWiderThanTheirView(page).join(u'\n').toStdString();
    EXPECT_EQ(orvo::test::textsPastTheWindow(&rig.window), QStringList()) << textSize;
    const QList<OrvoIcon*> arrows = page->signalPath()->findChildren<OrvoIcon*>();
    // Three stages have two gaps, hence two arrows.
    ASSERT_EQ(arrows.size(), 2);
    // An arrow smaller than its size hint would mean that the stage texts had squeezed it.
    for (const OrvoIcon* arrow : arrows) EXPECT_EQ(arrow->size(), arrow->sizeHint()) << textSize << ": an arrow between the stages";
  }
}

#include "sound_pages_test.moc"

