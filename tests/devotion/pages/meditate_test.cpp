// The guided meditation page on a fake clock, pressed at its window: the rhythm and its counts,
// counted time reaching the log (every 10 s, on leaving the foreground, at the end, on a mode
// change, on closing), the settings sheet and the notes page.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>

#include "app/common/orvo_clock.h"
#include "app/devotion/orvo_meditation_log.h"
#include "app/devotion/pages/orvo_devotion_registration.h"
#include "app/devotion/pages/orvo_lite_meditate.h"
#include "app/devotion/pages/orvo_meditation_notes.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace {

using Phase = OrvoLiteMeditationPhase;

class MeditateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = std::make_unique<OrvoMeditationLog>([this]() -> std::optional<QString> { return stored; },
                                              [this](QString text) -> QCoro::Task<void> {
                                                writes.append(text);
                                                co_return;
                                              });
    top = std::make_unique<OrvoMediaScope>();
    top->setTextScale(textScale);
    window = new OrvoMessenger;
    top->setChild(window);
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    top->resize(420, 900);
    top->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
    navigator->push(new OrvoRoute(new QWidget, "home"));
    open();
  }
  void open() {
    page = new OrvoLiteMeditate(OrvoLiteMeditationMode::regular, {&clock, log.get(), &platform});
    navigator->push(new OrvoRoute(page, "faith/meditation"));
    settle();
  }
  void settle(int ms = 0) {
    if (ms) QTest::qWait(ms);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  // The page or sheet pushed or popped a moment ago has arrived or gone.
  void arrive() {
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window); }));
    settle();
  }
  void seconds(int n) {
    for (int i = 0; i < n; ++i) {
      clock.advanceSeconds(1);
      settle();
    }
  }
  template <typename W = QWidget>
  W* find(const QString& key, QWidget* root = nullptr) const {
    return (root ? root : window)->findChild<W*>(key);
  }
  void tap(QWidget* widget) {
    ASSERT_TRUE(widget && orvo::test::waitUntil([&] { return widget->isVisible(); }))
        << (widget ? widget->objectName().toStdString() : "missing");
    // Scrolled into view first, as the user would.
    for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(above)) {
        scroll->ensureWidgetVisible(widget);
        settle();
        break;
      }
    }
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(widget->window(), widget->rect().center()));
    settle();
  }
  void tap(const QString& key) { tap(find(key)); }
  // The stage as shown: "LABEL | hint".
  QString stage() const {
    return find<OrvoText>("lite-meditate-phase")->text() + " | " + find<OrvoText>("lite-meditate-hint")->text();
  }
  // Milliseconds of the last write, summed over its days.
  qint64 written() const {
    if (writes.isEmpty()) return 0;
    qint64 sum = 0;
    for (const auto& [key, millis] : log->days()) sum += millis;
    return sum;
  }

  OrvoFakeClock clock;
  OrvoPlatformSettings platform;
  std::optional<QString> stored;
  QStringList writes;
  std::unique_ptr<OrvoMeditationLog> log;
  double textScale = 1.0;  // of the window's texts, set before SetUp
  std::unique_ptr<OrvoMediaScope> top;
  OrvoMessenger* window = nullptr;
  OrvoNavigator* navigator = nullptr;
  QPointer<OrvoLiteMeditate> page;
};

TEST_F(MeditateTest, TheDefaultRhythmRunsEightySixSecondsIntoTheLog) {
  EXPECT_EQ(stage(), "READY | Begin when your heart is settled.");
  EXPECT_EQ(find<OrvoButton>("lite-meditate-advance-phase")->text(), "READY · BEGIN MEDITATION");
  EXPECT_FALSE(find("lite-meditate-end-session")->isVisible());
  tap("lite-meditate-advance-phase");
  EXPECT_EQ(stage(), "BREATHE IN | Breath 1 of 4 · 4 seconds");
  EXPECT_FALSE(find<OrvoButton>("lite-meditate-advance-phase")->isEnabled());
  EXPECT_EQ(find<OrvoButton>("lite-meditate-advance-phase")->text(), "MEDITATION IN PROGRESS");

  // A 4-second phase shows 4, 3, 2 and 1, then moves on.
  QStringList shown;
  for (int i = 0; i < 14; ++i) {
    shown << stage();
    seconds(1);
  }
  EXPECT_EQ(shown, (QStringList{"BREATHE IN | Breath 1 of 4 · 4 seconds", "BREATHE IN | Breath 1 of 4 · 3 seconds",
                                "BREATHE IN | Breath 1 of 4 · 2 seconds", "BREATHE IN | Breath 1 of 4 · 1 seconds",
                                "HOLD | Hold gently · 4 seconds", "HOLD | Hold gently · 3 seconds",
                                "HOLD | Hold gently · 2 seconds", "HOLD | Hold gently · 1 seconds",
                                "BREATHE OUT | Release the breath gently.", "BREATHE OUT | Release the breath gently.",
                                "BREATHE OUT | Release the breath gently.", "BREATHE OUT | Release the breath gently.",
                                "BREATHE OUT | Release the breath gently.", "BREATHE OUT | Release the breath gently."}));
  EXPECT_EQ(stage(), "BREATHE IN | Breath 2 of 4 · 4 seconds");
  // Counted time reaches the log every 10 seconds.
  EXPECT_EQ(writes.size(), 1);
  EXPECT_EQ(written(), 10000);

  seconds(3 * 14);
  EXPECT_EQ(stage(), "PRAY | Speak or remain quietly with God · 30 seconds");
  seconds(29);
  EXPECT_EQ(stage(), "PRAY | Speak or remain quietly with God · 1 seconds");
  seconds(1);
  EXPECT_EQ(stage(), "COMPLETE | Your meditation is complete.");
  EXPECT_EQ(page->phase(), Phase::complete);
  EXPECT_FALSE(page->isRunning());
  EXPECT_EQ(written(), 86000);
  EXPECT_EQ(find<OrvoText>("meditation-total-0")->text(), "Today · 0 h 1 min");
  EXPECT_EQ(find<OrvoButton>("lite-meditate-advance-phase")->text(), "MEDITATE AGAIN");
  EXPECT_TRUE(find<OrvoButton>("lite-meditate-advance-phase")->isEnabled());

  // Nothing more is counted once the practice has ended.
  seconds(20);
  EXPECT_EQ(written(), 86000);
  EXPECT_EQ(page->uncountedMicros(), 0);

  // "END MEDITATION" is still offered and returns to ready with its snack bar.
  tap("lite-meditate-end-session");
  EXPECT_EQ(page->phase(), Phase::idle);
  ASSERT_TRUE(window->currentSnackBar());
  EXPECT_EQ(window->currentSnackBar()->text(), "Meditation ended locally. No reward was recorded.");
  EXPECT_EQ(window->currentSnackBar()->durationMs(), 4000);
}

TEST_F(MeditateTest, OnlyForegroundTimeCountsWhileTheRhythmGoesOn) {
  tap("lite-meditate-advance-phase");
  seconds(3);
  platform.setLifecycleState(OrvoLifecycleState::paused);
  settle();
  EXPECT_EQ(written(), 3000);  // recorded at once on leaving
  seconds(4);
  EXPECT_EQ(page->phase(), Phase::hold);  // the countdown goes on
  EXPECT_EQ(page->uncountedMicros(), 0);
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  seconds(2);
  tap("lite-meditate-end-session");
  EXPECT_EQ(written(), 5000);

  // Returning after the practice ended counts nothing.
  tap("lite-meditate-advance-phase");
  seconds(1);
  platform.setLifecycleState(OrvoLifecycleState::hidden);
  settle();
  tap("lite-meditate-end-session");
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  seconds(5);
  EXPECT_EQ(page->uncountedMicros(), 0);
  EXPECT_EQ(written(), 6000);
}

TEST_F(MeditateTest, AnotherModeEndsThePracticeQuietlyAndRecordsIt) {
  const QString firstRegular = "lite-meditate-verse-regular-Matthew 11:28";
  ASSERT_TRUE(find(firstRegular));
  tap("lite-meditate-new-verse");
  EXPECT_TRUE(find("lite-meditate-verse-regular-John 14:27"));
  tap("lite-meditate-advance-phase");
  seconds(4);
  tap("lite-meditate-mode-regular");  // the current mode: nothing
  EXPECT_EQ(page->phase(), Phase::hold);
  tap("lite-meditate-mode-fire");
  EXPECT_EQ(page->mode(), OrvoLiteMeditationMode::fire);
  EXPECT_EQ(page->phase(), Phase::idle);
  EXPECT_EQ(written(), 4000);
  EXPECT_FALSE(window->currentSnackBar());
  EXPECT_TRUE(find("lite-meditate-verse-fire-Isaiah 43:2"));
  EXPECT_TRUE(find("lite-back-fire"));
  seconds(3);
  EXPECT_EQ(page->phase(), Phase::idle);  // the rhythm stopped with it
  for (int i = 0; i < 4; ++i) tap("lite-meditate-new-verse");
  EXPECT_TRUE(find("lite-meditate-verse-fire-Isaiah 43:2"));  // four verses, then the first again
}

TEST_F(MeditateTest, ClosingThePageRecordsTheLastSpan) {
  tap("lite-meditate-advance-phase");
  seconds(7);
  tap("lite-back-prayer mode");
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page.isNull(); }));
  settle();
  EXPECT_EQ(written(), 7000);
}

TEST_F(MeditateTest, SettingsOpenOnlyBetweenPracticesAndApplyEvenWhenDismissed) {
  const qsizetype routes = navigator->routes().size();
  tap("lite-meditate-advance-phase");
  tap("lite-meditate-settings");
  EXPECT_EQ(navigator->routes().size(), routes);  // mid-practice: no sheet
  tap("lite-meditate-end-session");

  tap("lite-meditate-settings");
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find("lite-meditate-settings-sheet") != nullptr; }));
  arrive();
  auto* prayer = find<OrvoSlider>("lite-meditate-setting-prayer-slider");
  ASSERT_TRUE(prayer);
  EXPECT_EQ(prayer->divisions(), 290);
  auto* hold = find<OrvoSlider>("lite-meditate-setting-hold-slider");
  auto* breaths = find<OrvoSlider>("lite-meditate-setting-breaths-slider");
  // Dragged to its start at the window: written at once, the bubble showing the value.
  QWindow* handle = hold->window()->windowHandle();
  const QPoint start = hold->mapTo(hold->window(), QPoint(0, hold->height() - 24));
  QTest::mousePress(handle, Qt::LeftButton, {}, start + QPoint(40, 0));
  QTest::mouseMove(handle, start);
  settle();
  EXPECT_EQ(page->settings().holdSeconds, 0);
  EXPECT_EQ(find<OrvoText>("lite-meditate-setting-hold")->text(), "Hold · 0 seconds");
  EXPECT_TRUE(hold->isValueIndicatorVisible());
  EXPECT_EQ(hold->valueIndicatorText(), "0");
  QTest::mouseRelease(handle, Qt::LeftButton, {}, start);
  settle();
  // A drag halfway between two steps takes the step away from zero.
  breaths->setValue(1.5);
  EXPECT_EQ(page->settings().breaths, 2);
  breaths->setValue(1);
  EXPECT_EQ(find<OrvoText>("lite-meditate-setting-breaths")->text(), "Breaths · 1 breaths");

  // Dismissed by a tap on the scrim, without "SAVE SETTINGS": the values stay.
  QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(210, 20));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return navigator->routes().size() == routes; }));
  arrive();
  EXPECT_EQ(page->settings().holdSeconds, 0);

  // One breath with a 0-second hold: HOLD shows 0 for one second.
  tap("lite-meditate-advance-phase");
  seconds(4);
  EXPECT_EQ(stage(), "HOLD | Hold gently · 0 seconds");
  seconds(1);
  EXPECT_EQ(page->phase(), Phase::exhale);
  seconds(6);
  EXPECT_EQ(page->phase(), Phase::pray);
  seconds(30);
  EXPECT_EQ(page->phase(), Phase::complete);

  // After completion the sheet opens again; "SAVE SETTINGS" closes it.
  tap("lite-meditate-settings");
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find("lite-meditate-settings-sheet") != nullptr; }));
  arrive();
  window->hideCurrentSnackBar();  // the snack bar of the ended practice stands over the button
  arrive();
  tap("lite-meditate-settings-save");
  ASSERT_TRUE(orvo::test::waitUntil([&] { return navigator->routes().size() == routes; }));
}

TEST_F(MeditateTest, NotesLiveAsLongAsThePage) {
  tap("lite-meditate-notes");
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find("lite-meditate-notes-workspace") != nullptr; }));
  arrive();
  auto* notes = find<OrvoMeditationNotesWorkspace>("lite-meditate-notes-workspace");
  EXPECT_TRUE(find("lite-meditate-notes-empty", notes));
  EXPECT_EQ(notes->status(), "Notes remain in this open Meditation session. Nothing is uploaded or saved to an account.");

  notes->field()->setText("   ");
  tap(find("lite-meditate-note-save", notes));
  EXPECT_EQ(notes->status(), "Write a reflection first. Nothing was changed.");
  EXPECT_EQ(notes->field()->text(), "   ");
  EXPECT_TRUE(page->notes().isEmpty());

  for (const char* text : {"  first  ", "second", "third"}) {
    notes->field()->setText(text);
    tap(find("lite-meditate-note-save", notes));
  }
  EXPECT_EQ(notes->status(), "Reflection held privately in this open session.");
  EXPECT_EQ(notes->field()->text(), "");
  EXPECT_EQ(page->notes(), (QStringList{"first", "second", "third"}));

  tap(find("lite-meditate-note-remove-0", notes));
  settle();
  EXPECT_EQ(notes->status(), "The local reflection was removed.");
  EXPECT_EQ(page->notes(), (QStringList{"second", "third"}));
  auto* row0 = find("lite-meditate-note-0", notes);
  ASSERT_TRUE(row0);
  EXPECT_EQ(row0->findChild<OrvoText*>()->text(), "second");
  EXPECT_FALSE(find("lite-meditate-note-2", notes));

  // Reopened: the notes are there, with the first status again.
  tap(find("lite-back-meditation notes", notes));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find("lite-meditate-notes-workspace") == nullptr; }));
  tap("lite-meditate-notes");
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find("lite-meditate-notes-workspace") != nullptr; }));
  arrive();
  notes = find<OrvoMeditationNotesWorkspace>("lite-meditate-notes-workspace");
  EXPECT_EQ(notes->notes(), (QStringList{"second", "third"}));
  EXPECT_EQ(notes->status(), "Notes remain in this open Meditation session. Nothing is uploaded or saved to an account.");
}

TEST_F(MeditateTest, TheLogsFailureShowsInTheTotalsPanel) {
  // A fresh page over a log whose stored text is not a log.
  navigator->pop();
  arrive();
  stored = QStringLiteral("{\"2026-02-30\":1}");
  log = std::make_unique<OrvoMeditationLog>([this]() -> std::optional<QString> { return stored; },
                                            [this](QString text) -> QCoro::Task<void> {
                                              writes.append(text);
                                              co_return;
                                            });
  open();
  auto* error = find<OrvoText>("meditation-total-error");
  ASSERT_TRUE(orvo::test::waitUntil([&] { return error->isVisible(); }));
  EXPECT_EQ(error->text(), "Meditation history could not be opened.");
  tap("lite-meditate-advance-phase");
  seconds(12);
  EXPECT_TRUE(writes.isEmpty());
  EXPECT_EQ(page->phase(), Phase::exhale);  // the practice goes on regardless
}

class MeditateLargeTextTest : public MeditateTest {
 protected:
  MeditateLargeTextTest() { textScale = 1.5; }
};

// At the largest text size on a phone the headers' subtitles stay on their line, ending with an
// ellipsis where they are longer than it, and the phases' names break inside the circle.
TEST_F(MeditateLargeTextTest, TheSubtitlesAndThePhaseShowWholeOrEndWithAnEllipsis) {
  const struct {
    const char* name;
    int breathing;  // seconds into a practice; none: before it
    bool notes;     // on the notes page
    const char* probe;
  } cases[] = {{"the page's subtitle", -1, false, "PRAYER · BREATH"},
               {"breathing in", 0, false, "BREATHE IN"},
               {"breathing out", 8, false, "BREATHE OUT"},
               {"the notes' subtitle", -1, true, "REFLECTIONS FROM"}};
  for (const auto& c : cases) {
    if (c.breathing >= 0) {
      if (page->phase() == Phase::idle) tap("lite-meditate-advance-phase");
      seconds(c.breathing);
    }
    QWidget* shown = page;
    if (c.notes) {
      if (page->isRunning()) tap("lite-meditate-end-session");
      tap("lite-meditate-notes");
      ASSERT_TRUE(orvo::test::waitUntil([&] { return find("lite-meditate-notes-workspace") != nullptr; }));
      arrive();
      shown = find("lite-meditate-notes-workspace");
    }
    EXPECT_EQ(orvo::test::textsOutside(shown, QString::fromUtf8(c.probe), 420), QStringList()) << c.name;
    for (QWidget* holder : orvo::test::textsHolding(shown, QString::fromUtf8(c.probe))) {
      auto* text = qobject_cast<OrvoText*>(holder);
      if (!text || text->wordWrap()) continue;
      const QString full = text->accessibleName().isEmpty() ? text->text() : text->accessibleName();
      EXPECT_TRUE(full.startsWith(QString::fromUtf8(c.probe))) << c.name;
      // Whole, or cut where it would run past its room.
      EXPECT_TRUE(text->text() == full || (text->text().endsWith(QChar(0x2026)) &&
                                           text->fontMetrics().horizontalAdvance(full) > text->contentsRect().width()))
          << c.name << ": " << text->text().toStdString();
      EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->contentsRect().width()) << c.name;
    }
  }
}

// At the largest text size on a phone the page's column keeps within its view: a panel's title
// held on one line would widen the whole column past the view's side, the panels' edges and the
// buttons' ends cut off.
TEST_F(MeditateLargeTextTest, TheColumnKeepsWithinItsView) {
  EXPECT_TRUE(orvo::test::waitUntil([&] { return orvo::test::columnsWiderThanTheirView(page).isEmpty(); }))
      << orvo::test::columnsWiderThanTheirView(page).join(u'\n').toStdString();
}

TEST(MeditateWiring, TheRegistryOpensTheRegularMode) {
  static orvo::test::TempHome home;  // the shared log's store, for the program
  OrvoShellRegistry registry;
  orvoRegisterDevotion(registry);
  std::unique_ptr<QWidget> made(registry.pages.make(OrvoLiteMeditateInputs{QStringLiteral("regular")}));
  auto* page = qobject_cast<OrvoLiteMeditate*>(made.get());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mode(), OrvoLiteMeditationMode::regular);
  EXPECT_EQ(page->settings(), OrvoMeditationSettings{});
}

}  // namespace
