// The Devu screens: the light-show frame and its circle, the named-colour picker and the Devu page
// with its reflections, driven through the window as a user would.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <memory>

#include "app/chrome/orvo_app_bar.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/device/orvo_glow_controller.h"
#include "app/device/orvo_linux_glow.h"
#include "app/device/pages/orvo_glow_page.h"
#include "app/device/pages/orvo_rgb_ultra_frame.h"
#include "app/device/pages/orvo_trinity_color_picker.h"
#include "app/paint/colors/orvo_trinity_color_assets.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_ticker.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/orvo_text_bounds.h"

namespace {

using orvo::test::waitClickable;
using orvo::test::waitUntil;

// Lights and capture that always work; the capture's levels are the test's.
struct WorkingLights : OrvoGlowLights {
  // Follows acquire and release, so a test can check that the lights were given back.
  bool held = false;
  QCoro::Task<void> acquire() override {
    held = true;
    co_return;
  }
  QCoro::Task<void> setColor(int) override { co_return; }
  QCoro::Task<void> release() override {
    held = false;
    co_return;
  }
};
struct WorkingAudio : OrvoGlowAudio {
  // Set while capture runs and null otherwise. The controller gets the same object, so both see
  // one stream of levels.
  std::shared_ptr<OrvoGlowLevels> levels;
  QCoro::Task<std::shared_ptr<OrvoGlowLevels>> start(bool) override {
    levels = std::make_shared<OrvoGlowLevels>();
    co_return std::shared_ptr<OrvoGlowLevels>(levels);
  }
  QCoro::Task<void> stop() override {
    // The member is emptied before the levels are closed, so a second stop finds nothing and does
    // nothing.
    if (auto ending = std::exchange(levels, nullptr)) ending->close();
    co_return;
  }
};

// Colour assets that are all there but say the catalog is incomplete.
class IncompleteColorAssets : public OrvoTrinityColorAssetSource {
 public:
  // Answers every path with the same readable bytes, so loading fails on what the catalog says and
  // not on a missing file.
  OrvoFileRead read(const QString&, qint64) const override {
    OrvoFileRead read;
    read.status = OrvoFileRead::Status::Ok;
    read.bytes = QByteArrayLiteral("{\"version\":2,\"complete\":false}");
    return read;
  }
};

OrvoTrinityColorPicker::CatalogLoader brokenCatalog() {
  // The callback shares ownership of the loader, so the loader lives as long as the picker or page
  // that keeps the callback.
  auto loader = std::make_shared<OrvoTrinityColorCatalog::Loader>(std::make_shared<IncompleteColorAssets>());
  return [loader] { return loader->load(); };
}

// Holds what the pages borrow by pointer: preferences, clock, platform settings and the light
// controller. The window is declared after them and so goes first.
class DevuScreensTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  OrvoPreferences prefs{dir.path() + QStringLiteral("/preferences.json")};
  OrvoFakeClock clock;
  OrvoPlatformSettings platform;
  std::shared_ptr<WorkingLights> lights = std::make_shared<WorkingLights>();
  std::shared_ptr<WorkingAudio> audio = std::make_shared<WorkingAudio>();
  std::unique_ptr<OrvoGlowController> devu = std::make_unique<OrvoGlowController>(audio, lights, &clock);
  std::unique_ptr<QWidget> window;

  void SetUp() override { prefs.load(); }
  // The order matters. The widgets go first, then the deletions they deferred, and at the end the
  // worker pool is waited for, so no preference write is still running when the preferences and
  // their folder are destroyed.
  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // This object is shared by the whole process, so a test that turned animations off would
    // otherwise change the tests after it.
    OrvoPlatformSettings::instance().setDisableAnimations(false);
    // Preference writes run on the worker pool.
    orvo::test::waitForWorkerPool();
  }

  void show(QWidget* content, QSize size) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    // Without margins the content fills the window, so positions in the content and pixels in a
    // grabbed image agree.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(size);
    window->show();
    // Clicks and grabs need a window that is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void turnOn(OrvoGlowMode mode) {
    // The task is held in a variable while the wait below lets it run to its end.
    auto starting = devu->setEnabled(true, mode);
    ASSERT_TRUE(waitUntil([&] { return devu->running() && !devu->busy(); }));
  }
  // Sends a real mouse press through the window, so a covered or misplaced widget does not get it.
  // A null point stands for the widget's centre, which means the exact corner (0, 0) cannot be
  // asked for.
  void click(QWidget* widget, QPoint at = {}) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(waitClickable(widget)) << widget->objectName().toStdString();
    if (at.isNull()) at = widget->rect().center();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window.get(), at));
    QCoreApplication::processEvents();
  }
  template <typename T = QWidget>
  T* named(const QString& name) const {
    return window->findChild<T*>(name);
  }
  // The page over the fixture's seams, not yet shown.
  OrvoGlowPage* build(QString profile = QStringLiteral("signed-out")) {
    OrvoGlowPage::Seams seams;
    seams.preferences = &prefs;
    // The page tests use the incomplete catalog, so they do not depend on the real colour assets.
    seams.loadCatalog = brokenCatalog();
    seams.clock = &clock;
    seams.platform = &platform;
    return new OrvoGlowPage(std::move(profile), devu.get(), seams);
  }
  OrvoGlowPage* page(QString profile = QStringLiteral("signed-out")) {
    auto* made = build(std::move(profile));
    // Tall enough for controls far down the page to be clicked without scrolling.
    show(made, QSize(520, 2600));
    EXPECT_TRUE(waitUntil([&] { return made->loaded(); }));
    return made;
  }
};

TEST_F(DevuScreensTest, TheHomeIsDimmedWithAStopButtonButNoCircle) {
  auto* home = new QWidget;
  // A plain white page makes the dimming measurable: any darker pixel comes from the layer above
  // it.
  home->setAutoFillBackground(true);
  home->setPalette(QPalette(Qt::white));
  auto* frame = new OrvoRgbUltraFrame(devu.get(), home, 56);
  show(frame, QSize(1280, 800));
  EXPECT_FALSE(frame->isActive());
  EXPECT_FALSE(frame->dimLayer()->isVisible());
  turnOn(OrvoGlowMode::night);
  EXPECT_TRUE(frame->isActive());
  // The home has no place set aside for the circle, so there is dimming and a stop button but
  // nothing else.
  EXPECT_EQ(frame->circle(), nullptr);
  const QImage shot = window->grab().toImage();
  EXPECT_NEAR(qRed(shot.pixel(640, 400)), 102, 2);  // white under black at 0.6
  OrvoButton* stop = frame->stopButton();
  ASSERT_TRUE(stop->isVisible());
  EXPECT_EQ(stop->accessibleName(), QStringLiteral("Stop light show"));
  EXPECT_GE(stop->width(), 48);
  // QRect::right() is the last pixel inside, one less than the left edge plus the width. A margin
  // of 8 in a window of 1280 therefore gives 1271.
  EXPECT_EQ(stop->geometry().right(), 1280 - 8 - 1);
  EXPECT_EQ(stop->geometry().top(), 8);
  devu->setSurroundingDim(0.2);
  // White under black at 0.2 keeps 255 × 0.8 = 204.
  EXPECT_NEAR(qRed(window->grab().toImage().pixel(640, 400)), 204, 2);
  click(stop);
  ASSERT_TRUE(waitUntil([&] { return !devu->running() && !devu->busy(); }));
  EXPECT_FALSE(frame->dimLayer()->isVisible());
  EXPECT_FALSE(stop->isVisible());
  // Stopping from the button must also hand the lights back, not just clear the screen.
  EXPECT_FALSE(lights->held);
}

TEST_F(DevuScreensTest, TheCircleCoversThePagesPlaceOnlyInTheUltraOutput) {
  OrvoGlowPage* devuPage = page();
  QWidget* anchor = devuPage->anchorBox();
  ASSERT_TRUE(anchor->isVisible());
  EXPECT_EQ(anchor->size(), QSize(112, 112));
  EXPECT_EQ(devuPage->frame()->circle(), nullptr);
  turnOn(OrvoGlowMode::night);
  OrvoRgbUltraCircle* circle = devuPage->frame()->circle();
  ASSERT_NE(circle, nullptr);
  // The circle is a child of the frame, not of the page, so the anchor's corner is mapped into the
  // frame before the two are compared.
  EXPECT_EQ(circle->geometry(), QRect(anchor->mapTo(devuPage->frame(), QPoint(0, 0)), QSize(112, 112)));
  // On the screen the circle's middle shows its spectrum at full strength over the dimmed page.
  const QImage shot = window->grab().toImage();
  const QPoint middle = anchor->mapTo(window.get(), anchor->rect().center());
  const QColor seen = shot.pixelColor(middle);
  // The hue moves with the animation, so the test looks at the strongest channel instead of one
  // certain colour.
  EXPECT_GT(std::max({seen.red(), seen.green(), seen.blue()}), 200);
  // 40 pixels left of the anchor and halfway down it, which is page and not circle, and therefore
  // dimmed.
  const QColor dimmed = shot.pixelColor(anchor->mapTo(window.get(), QPoint(-40, 56)));
  EXPECT_LT(std::max({dimmed.red(), dimmed.green(), dimmed.blue()}), 140);

  devu->setOutput(OrvoGlowOutput::rgb);
  // With the LEDs as the output the page takes the anchor away. The circle and the link that
  // pointed to the anchor have to go with it.
  ASSERT_TRUE(waitUntil([&] { return !anchor->isVisible(); }));
  EXPECT_EQ(devuPage->frame()->circle(), nullptr);
  EXPECT_FALSE(named(QStringLiteral("devu-ultra-controls"))->isVisible());
  EXPECT_EQ(OrvoRgbUltraFrame::of(anchor)->link->target(), nullptr);
}

TEST_F(DevuScreensTest, TheCircleFollowsTheLevelAndStandsStillWhenItMayNotMove) {
  OrvoRgbUltraCircle circle(112);
  circle.resize(112, 112);
  circle.show();
  // The circle is 112 pixels wide, so (56, 56) is its middle.
  const auto alphaAtMiddle = [&] { return qAlpha(circle.snapshot().pixel(56, 56)); };
  // The last argument is the level. At level 0 the circle keeps an opacity of 0.55, and 255 × 0.55
  // is about 140. At level 1 it is fully opaque.
  circle.setShow(std::nullopt, std::nullopt, OrvoGlowMode::sound, 0.0);
  EXPECT_DOUBLE_EQ(circle.ultraPainter()->opacity(), 0.55);
  EXPECT_NEAR(alphaAtMiddle(), 140, 3);
  circle.setShow(std::nullopt, std::nullopt, OrvoGlowMode::voice, 1.0);
  EXPECT_EQ(alphaAtMiddle(), 255);
  EXPECT_TRUE(circle.motionRunning());

  // A fixed colour in the night mode leaves nothing to animate, so the motion stops. The breathing
  // mode moves even with a fixed colour, which is checked next.
  circle.setShow(0.0, 0xFF0000, OrvoGlowMode::night, 0);
  EXPECT_FALSE(circle.motionRunning());
  // Near the top edge, where the given red has to show as well as in the middle.
  const QRgb fixed = circle.snapshot().pixel(56, 10);
  EXPECT_GT(qRed(fixed), 200);
  EXPECT_LT(qGreen(fixed), 120);
  circle.setShow(0.0, 0xFF0000, OrvoGlowMode::breathing, 0);
  EXPECT_TRUE(circle.motionRunning());
  EXPECT_EQ(circle.motionPeriodMs(), 10000);

  circle.setShow(std::nullopt, std::nullopt, OrvoGlowMode::night, 0);
  // Lets the motion get away from zero first. Otherwise the check that a change of mode starts it
  // over would pass without proving anything.
  ASSERT_TRUE(waitUntil([&] { return circle.motion() > 0; }));
  circle.setShow(std::nullopt, std::nullopt, OrvoGlowMode::prayer, 0);
  EXPECT_EQ(circle.motionPeriodMs(), 36000);
  EXPECT_LT(circle.motion(), 0.01);

  // The circle has to follow this setting while it is shown, in both directions, without another
  // call to setShow.
  OrvoPlatformSettings::instance().setDisableAnimations(true);
  EXPECT_FALSE(circle.motionRunning());
  OrvoPlatformSettings::instance().setDisableAnimations(false);
  EXPECT_TRUE(circle.motionRunning());
  // A covered screen: its subtree is muted.
  orvoSetAnimationsEnabled(&circle, false);
  EXPECT_FALSE(circle.motionRunning());
  orvoSetAnimationsEnabled(&circle, true);
  EXPECT_TRUE(circle.motionRunning());
}

class ColorPickerTest : public DevuScreensTest {
 protected:
  // What the picker told its caller, in order. An empty entry means that no fixed colour was
  // chosen.
  QList<std::optional<int>> reported;
  // Counts finished choices, such as a slider let go or a tile clicked, apart from the changes on
  // the way.
  int ended = 0;

  OrvoTrinityColorPicker* picker(std::optional<int> value = std::nullopt,
                                 OrvoTrinityColorPicker::CatalogLoader loader = {}) {
    OrvoTrinityColorPicker::Fields fields;
    // The profile and the slot together make the preference key, so key() below has to be changed
    // along with them.
    fields.profile = QStringLiteral("signed-out");
    fields.slot = QStringLiteral("prayer");
    fields.title = QStringLiteral("Choose your light");
    fields.value = value;
    fields.onChange = [this](std::optional<int> rgb) { reported << rgb; };
    fields.onChangeEnd = [this] { ++ended; };
    OrvoTrinityColorPicker::Seams seams;
    seams.preferences = &prefs;
    seams.clock = &clock;
    // An empty loader leaves the picker to its own catalog, and tests that need a broken or
    // delayed one pass theirs.
    seams.loadCatalog = std::move(loader);
    auto* made = new OrvoTrinityColorPicker(std::move(fields), seams);
    show(made, QSize(480, 1600));
    return made;
  }
  static const QString& key() {
    static const QString k = QStringLiteral("orvo.glow.color.signed-out.prayer");
    return k;
  }
};

TEST_F(ColorPickerTest, ASavedChoiceIsReportedAtStartUnlessItIsNoColour) {
  // A saved -1 means "no colour" and is reported as empty. 16777216 is one past 0xFFFFFF and -2 is
  // below the range, so both are ignored as if nothing were saved. In these cases the picker shows
  // 0x800080.
  const struct {
    std::optional<qint64> saved;
    QList<std::optional<int>> reported;
    int shown;
  } cases[] = {
      {std::nullopt, {}, 0x800080},
      {-1, {std::nullopt}, 0x800080},
      {0x00FF00, {0x00FF00}, 0x00FF00},
      {16777216, {}, 0x800080},
      {-2, {}, 0x800080},
  };
  for (const auto& c : cases) {
    // -99 is just a label in the failure message for the case with nothing saved.
    SCOPED_TRACE(c.saved ? *c.saved : -99);
    reported.clear();
    if (c.saved) {
      orvo::test::waitFor(prefs.setInt(key(), *c.saved));
    } else {
      // Removed explicitly, because the preferences are shared by the cases and an earlier value
      // would carry over.
      orvo::test::waitFor(prefs.remove(key()));
    }
    OrvoTrinityColorPicker* made = picker();
    ASSERT_TRUE(waitUntil([&] { return !made->loading(); }));
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(made->rgb(), c.shown);
  }
}

TEST_F(ColorPickerTest, AChoiceDuringTheStartWinsOverTheSavedOne) {
  orvo::test::waitFor(prefs.setInt(key(), 0x00FF00));
  OrvoCompletion<void> gate;
  // The catalog load waits at the gate, which keeps the picker in its starting phase for as long
  // as the test needs.
  OrvoTrinityColorPicker* made = picker(0x123456, [gate]() -> QCoro::Task<std::shared_ptr<OrvoTrinityColorCatalog>> {
    auto waiting = gate.wait();
    co_await waiting;
    auto loading = OrvoTrinityColorCatalog::load();
    auto catalog = co_await loading;
    co_return catalog;
  });
  EXPECT_EQ(made->rgb(), 0x123456);
  auto* red = named<OrvoSlider>(QStringLiteral("color-slider-red"));
  ASSERT_TRUE(waitClickable(red));
  // One pixel inside the right end of the track, so red comes out close to its maximum but perhaps
  // not at it.
  click(red, QPoint(int(red->trackRect().right()) - 1, red->height() / 2));
  ASSERT_FALSE(reported.isEmpty());
  const int picked = reported.last().value_or(-1);
  // The low 16 bits are green and blue. They keep 0x3456 from the starting colour, while the red
  // above them went from 0x12 to more than 0xF0.
  EXPECT_EQ(picked & 0xFFFF, 0x3456);
  EXPECT_GT(picked >> 16, 0xF0);
  gate.complete();
  ASSERT_TRUE(waitUntil([&] { return !made->loading(); }));
  // The start has now ended with 0x00FF00 in the preferences, and the user's choice still stands
  // and was not reported over.
  EXPECT_EQ(made->rgb(), picked);
  EXPECT_FALSE(reported.contains(std::optional<int>(0x00FF00)));
  EXPECT_EQ(ended, 1);  // the slider was let go
}

TEST_F(ColorPickerTest, FeaturedColoursSearchesAndAChoiceSavedEvenWhenLeaving) {
  OrvoTrinityColorPicker* made = picker();
  ASSERT_TRUE(waitUntil([&] { return !made->loading(); }));
  // With an empty search the picker offers its featured colours, and the seventh is the default
  // one.
  ASSERT_EQ(made->shown().size(), 8);
  EXPECT_EQ(made->shown().at(6).rgb, 0x800080);
  EXPECT_FALSE(named(QStringLiteral("color-more"))->isVisible());

  // Two quick keystrokes make one search, 250 ms after the second.
  auto* field = named<OrvoTextField>(QStringLiteral("color-search"));
  field->lineEdit()->setFocus();
  QTest::keyClick(field->lineEdit(), 'r');
  // Less than the 250 ms delay, so the first key's search is still waiting when the next keys
  // replace it. 200 + 249 ms after the first key there is still no search.
  clock.advanceMillis(200);
  QTest::keyClick(field->lineEdit(), 'e');
  QTest::keyClick(field->lineEdit(), 'd');
  clock.advanceMillis(249);
  QCoreApplication::processEvents();
  EXPECT_EQ(made->shown().size(), 8);
  clock.advanceMillis(1);
  // Results come 16 at a time, and the button below adds the next 16 to those already shown.
  ASSERT_TRUE(waitUntil([&] { return !made->loading() && made->shown().size() == 16; }));
  auto* more = named<OrvoButton>(QStringLiteral("color-more"));
  ASSERT_TRUE(more->isVisible());
  click(more);
  ASSERT_TRUE(waitUntil([&] { return !made->loading() && made->shown().size() == 32; }));

  // Thirteen times "red " makes 52 characters, which is refused with a hint instead of being
  // searched.
  field->setText(QStringLiteral("red ").repeated(13));
  clock.advanceMillis(250);
  ASSERT_TRUE(waitUntil([&] { return !made->loading(); }));
  EXPECT_EQ(made->errorText(), std::optional<QString>(QStringLiteral("Try a color name, gemstone, or six-digit hex code.")));

  // A hex code gives a single result and clears the error of the search before.
  field->setText(QStringLiteral("#00ff80"));
  clock.advanceMillis(250);
  ASSERT_TRUE(waitUntil([&] { return !made->loading() && made->shown().size() == 1; }));
  EXPECT_FALSE(made->errorText().has_value());
  QWidget* tile = nullptr;
  // Looks for a visible tile by name, because the window may hold more than one button called
  // this.
  ASSERT_TRUE(waitUntil([&] {
    for (auto* found : window->findChildren<OrvoButton*>(QStringLiteral("color-tile"))) {
      if (found->isVisible()) tile = found;
    }
    return tile != nullptr;
  }));
  click(tile);
  EXPECT_EQ(reported.last(), std::optional<int>(0x00FF80));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(made->pickedName(), std::optional<QString>(made->shown().first().name));
  // Gone before the 250 ms: the choice is still kept.
  window.reset();
  ASSERT_TRUE(waitUntil([&] { return prefs.getInt(key()) == 0x00FF80; }));
}

TEST_F(ColorPickerTest, TheCallersColourIsFollowedAndTakingItAwaySavesNoColour) {
  OrvoTrinityColorPicker* made = picker(0x112233, brokenCatalog());
  ASSERT_TRUE(waitUntil([&] { return !made->loading(); }));
  // A colour set by the caller is followed but not reported back, since the caller already knows
  // it.
  made->setValue(0x445566);
  EXPECT_EQ(made->rgb(), 0x445566);
  EXPECT_TRUE(reported.isEmpty());
  // Taking the colour away is saved as -1 once the 250 ms are over. The sliders keep showing the
  // last colour, so the user can go on from it.
  made->setValue(std::nullopt);
  clock.advanceMillis(249);
  EXPECT_FALSE(prefs.contains(key()));
  clock.advanceMillis(1);
  ASSERT_TRUE(waitUntil([&] { return prefs.getInt(key()) == -1; }));
  EXPECT_EQ(made->rgb(), 0x445566);
}

TEST_F(ColorPickerTest, AChoiceThatCannotBeSavedSaysSoAndStaysInUse) {
  // Every write fails with an I/O error. The co_return after the throw is what makes the lambda a
  // coroutine, so the error arrives through the task, as a real write's would.
  prefs.setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoIoError(QStringLiteral("The disk is full."), 28);
    co_return;
  });
  OrvoTrinityColorPicker* made = picker(std::nullopt, brokenCatalog());
  ASSERT_TRUE(waitUntil([&] { return !made->loading(); }));
  // Without the catalog the sliders still work.
  EXPECT_EQ(made->errorText(), std::optional<QString>(QStringLiteral("Colors could not be opened. Your light controls still work.")));
  auto* blue = named<OrvoSlider>(QStringLiteral("color-slider-blue"));
  // The click gives the slider the keyboard focus, and Home then takes blue to its minimum:
  // 0x800080 becomes 0x800000.
  click(blue);
  QTest::keyClick(blue, Qt::Key_Home);
  clock.advanceMillis(250);
  // The catalog's message is already there, so waiting for just any error would end too early. The
  // first word tells the two apart.
  ASSERT_TRUE(waitUntil([&] { return made->errorText().has_value() && made->errorText()->startsWith(QStringLiteral("This")); }));
  EXPECT_EQ(*made->errorText(), QStringLiteral("This color could not be saved. You can still use it now."));
  EXPECT_EQ(made->rgb(), 0x800000);
  EXPECT_EQ(reported.last(), std::optional<int>(0x800000));
}

class GlowPageTest : public DevuScreensTest {};

TEST_F(GlowPageTest, TurningOnWithoutLightsEndsInTheSentenceUnderTheStatus) {
  // The real lights over a folder that does not exist, so starting has to fail. The controller is
  // replaced before the page is built, because the page keeps a plain pointer to it.
  devu = std::make_unique<OrvoGlowController>(std::make_shared<OrvoLinuxGlowAudio>(),
                                              std::make_shared<OrvoLinuxGlowLights>(dir.path() + QStringLiteral("/no-leds")),
                                              &clock);
  page();
  auto* power = named<OrvoSwitch>(QStringLiteral("devu-power"));
  click(power);
  auto* error = named<OrvoText>(QStringLiteral("devu-error"));
  // The error can show before the controller has finished backing out, so both are awaited before
  // the switch is checked.
  ASSERT_TRUE(waitUntil([&] { return error->isVisible() && !devu->busy(); }));
  EXPECT_EQ(error->text(), QStringLiteral("Devu could not start. Check light access and audio availability."));
  EXPECT_FALSE(power->isChecked());
  EXPECT_EQ(named<OrvoText>(QStringLiteral("devu-status"))->text(), QStringLiteral("The lights are resting"));
  EXPECT_FALSE(named(QStringLiteral("devu-busy"))->isVisible());
}

TEST_F(GlowPageTest, ModesOutputDimAndTheFlowingSpectrum) {
  page();
  click(named(QStringLiteral("devu-mode-prayer")));
  ASSERT_TRUE(waitUntil([&] { return devu->mode() == OrvoGlowMode::prayer && !devu->busy(); }));
  // Choosing a mode while the show is off sets the mode without starting it.
  EXPECT_FALSE(devu->running());
  EXPECT_EQ(named<OrvoListRow>(QStringLiteral("devu-power-row"))->subtitle(), QStringLiteral("Prayer Devu"));
  EXPECT_TRUE(named(QStringLiteral("devu-listening"))->isVisible());

  auto* spectrum = named<OrvoCheckbox>(QStringLiteral("devu-spectrum"));
  // Checked means the colours flow and no fixed colour is set. Unchecking falls back to 0x800080,
  // and checking again clears it.
  ASSERT_TRUE(spectrum->isChecked());
  click(spectrum);
  EXPECT_EQ(devu->ultraRgb(), std::optional<int>(0x800080));
  click(spectrum);
  EXPECT_FALSE(devu->ultraRgb().has_value());
  // Both clicks fall within one delay, so nothing is written until 250 ms after the second, and
  // what is written is its result, -1.
  clock.advanceMillis(249);
  QCoreApplication::processEvents();
  EXPECT_FALSE(prefs.contains(QStringLiteral("orvo.glow.color.signed-out.prayer")));
  clock.advanceMillis(1);
  ASSERT_TRUE(waitUntil([&] { return prefs.getInt(QStringLiteral("orvo.glow.color.signed-out.prayer")) == -1; }));

  // The label shows what is left of the surrounding light, 1 - 0.25 = 75%, so the slider runs
  // opposite to the controller's value.
  devu->setSurroundingDim(0.25);
  EXPECT_EQ(named<OrvoText>(QStringLiteral("devu-dim-label"))->text(), QStringLiteral("Surrounding screen · 75%"));
  auto* dim = named<OrvoSlider>(QStringLiteral("devu-dim"));
  EXPECT_EQ(dim->accessibleValue(), QStringLiteral("75%"));
  // The left end means 0% light, so the dim is close to 1. Being one pixel off the end is what the
  // tolerance is for.
  click(dim, QPoint(int(dim->trackRect().left()) + 1, dim->height() / 2));
  EXPECT_NEAR(devu->surroundingDim(), 1.0, 0.02);

  auto* output = named<OrvoSegmentedButton>(QStringLiteral("devu-output"));
  // The first segment is the LED output. The circle's place and the colour choice belong to the
  // other output and disappear.
  click(output, output->segmentRect(0).center().toPoint());
  EXPECT_EQ(devu->output(), OrvoGlowOutput::rgb);
  EXPECT_FALSE(named(QStringLiteral("devu-anchor"))->isVisible());
  EXPECT_FALSE(named(QStringLiteral("devu-spectrum"))->isVisible());
  EXPECT_EQ(named<OrvoText>(QStringLiteral("devu-output-line"))->text(),
            QStringLiteral("RGB plays the light show through the device’s LEDs."));
}

// On a phone at either text size the output choice shows both of its labels whole, as tall as
// that takes, and inside the window.
TEST_F(GlowPageTest, OnAPhoneTheOutputChoiceShowsItsLabelsWhole) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    orvo::test::PhoneRig phone(scale, QSize(420, 730));
    auto* made = build();
    ASSERT_TRUE(phone.show(made));
    ASSERT_TRUE(waitUntil([&] { return made->loaded(); }));
    auto* output = phone.window.findChild<OrvoSegmentedButton*>(QStringLiteral("devu-output"));
    ASSERT_NE(output, nullptr);
    QStringList past;
    // The layout may need a few rounds to settle. The list is assigned inside the condition so
    // that the last one found can be printed if the wait fails.
    EXPECT_TRUE(waitUntil([&] { return (past = orvo::test::choicesPastTheWindow(&phone.window)).isEmpty(); }))
        << past.join(" | ").toStdString();
    for (int i = 0; i < output->segments().size(); ++i) {
      // The lines joined by spaces have to give back the label, so a label that is wrapped passes
      // and one that is cut short fails.
      EXPECT_EQ(output->segmentLines(i).join(u' '), output->segments()[i]) << output->segmentLines(i).join(u'|').toStdString();
    }
  }
}

// On a phone at the largest text size each mode describes itself in full, and so does the
// switch while the show listens to the microphone.
TEST_F(GlowPageTest, OnAPhoneTheModesAndTheSwitchSayTheirWholeLines) {
  // Started before the page is built, so the switch row already has its longer microphone line
  // when it is measured.
  turnOn(OrvoGlowMode::voice);
  orvo::test::PhoneRig phone(1.5, QSize(420, 730));
  auto* made = build();
  ASSERT_TRUE(phone.show(made));
  ASSERT_TRUE(waitUntil([&] { return made->loaded(); }));
  QStringList rows{QStringLiteral("devu-power-row")};
  // The names come from the list of modes, so a new mode is covered without a change here.
  for (OrvoGlowMode mode : orvoGlowModes()) rows << QStringLiteral("devu-mode-") + orvoGlowModeName(mode);
  for (const QString& name : rows) {
    SCOPED_TRACE(name.toStdString());
    auto* row = made->findChild<OrvoListRow*>(name);
    EXPECT_EQ(orvo::test::subtitleShortfall(row), "");
  }
  EXPECT_EQ(made->findChild<OrvoListRow*>(QStringLiteral("devu-power-row"))->subtitle(),
            QStringLiteral("Microphone listening \u00b7 strength only"));
}

TEST_F(GlowPageTest, AReflectionIsSavedTrimmedAndTheDraftKeptWhenLeaving) {
  OrvoGlowPage* devuPage = page(QStringLiteral("a b/c"));
  // The profile is percent-encoded in the key: "a b/c" becomes a%20b%2Fc, so a space or a slash in
  // a profile does not get into the key as it is.
  const QString key = QStringLiteral("orvo.glow.v1.a%20b%2Fc");
  auto* field = named<OrvoTextArea>(QStringLiteral("devu-reflection"));
  click(named(QStringLiteral("devu-save")));
  EXPECT_FALSE(prefs.contains(key));  // nothing typed, nothing saved
  field->textEdit()->setFocus();
  QTest::keyClicks(field->textEdit(), QStringLiteral("  "));
  click(named(QStringLiteral("devu-save")));
  EXPECT_FALSE(prefs.contains(key));  // only blanks

  QTest::keyClicks(field->textEdit(), QStringLiteral("light  "));
  // Leaving the app within 400 ms of typing still keeps the draft.
  clock.advanceMillis(300);
  // Pausing the app writes the draft at once, 100 ms before its timer would. The draft keeps its
  // blanks, because trimming belongs to saving a reflection.
  platform.setLifecycleState(OrvoLifecycleState::paused);
  ASSERT_TRUE(waitUntil([&] { return prefs.getString(key).value_or(QString()).contains(QStringLiteral("\"draft\":\"  light  \"")); }));
  platform.setLifecycleState(OrvoLifecycleState::resumed);

  click(named(QStringLiteral("devu-save")));
  ASSERT_TRUE(waitUntil([&] { return !devuPage->saving() && devuPage->notes().size() == 1; }));
  EXPECT_EQ(devuPage->notes().first().text, QStringLiteral("light"));
  EXPECT_EQ(field->text(), QString());
  // Saving moves the text from the draft to the notes in one stored value, so the same text is not
  // found in both.
  EXPECT_TRUE(prefs.getString(key)->startsWith(QStringLiteral("{\"draft\":\"\",\"notes\":[{\"text\":\"light\"")));
  auto* note = named(QStringLiteral("devu-note"));
  // The widget is looked up again on each try, as the page may build its notes anew after a save.
  ASSERT_TRUE(waitUntil([&] { return note = named(QStringLiteral("devu-note")), note && note->isVisible(); }));

  // Typed, then the page closes before the draft timer: the draft is kept.
  QTest::keyClicks(field->textEdit(), QStringLiteral("unsent"));
  // The clock has not moved since the typing, so the closing page itself has to write the draft.
  window.reset();
  ASSERT_TRUE(waitUntil([&] { return prefs.getString(key).value_or(QString()).contains(QStringLiteral("\"draft\":\"unsent\"")); }));
}

TEST_F(GlowPageTest, AReflectionOfOneLongWordStaysInsideAPhonesWidth) {
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a') + u'/' + QString(60, u'b');
  // One text has no place to break at all, and the other has a few slashes between runs of 60
  // letters.
  for (const QString& reflection : {word, link}) {
    SCOPED_TRACE(reflection.left(12).toStdString());
    OrvoGlowPage* devuPage = page();
    window->resize(420, 2600);
    auto* field = named<OrvoTextArea>(QStringLiteral("devu-reflection"));
    field->setText(reflection);
    click(named(QStringLiteral("devu-save")));
    ASSERT_TRUE(waitUntil([&] { return !devuPage->saving() && !devuPage->notes().isEmpty(); }));
    // In the second round the first reflection is already stored, so a non-empty list says little.
    // Waiting for the exact text makes sure that the new note is on the screen before it is
    // measured.
    ASSERT_TRUE(waitUntil([&] {
      for (const OrvoText* text : window->findChildren<OrvoText*>()) {
        if (text->isVisible() && text->text() == reflection) return true;
      }
      return false;
    }));
    QStringList outside;
    // The outcome is left to the EXPECT below, which can name the texts that still stick out after
    // two seconds.
    waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(window.get())).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
  }
}

TEST_F(GlowPageTest, UnreadableReflectionsAreReportedAndLeftAlone) {
  const QString key = QStringLiteral("orvo.glow.v1.signed-out");
  orvo::test::waitFor(prefs.setString(key, QStringLiteral("not json")));
  auto* devuPage = build();
  // Shown by hand, because page() waits for a finished load and this one fails.
  show(devuPage, QSize(520, 2600));
  auto* error = named<OrvoText>(QStringLiteral("devu-notes-error"));
  ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
  EXPECT_EQ(error->text(), QStringLiteral("Your reflections could not be opened. Please try again."));
  EXPECT_FALSE(named(QStringLiteral("devu-reflection"))->isEnabled());
  EXPECT_FALSE(named(QStringLiteral("devu-save"))->isEnabled());
  // Leaving the app normally writes the draft. Here that would overwrite reflections that could
  // not be read, so the stored text has to stay exactly as it was.
  platform.setLifecycleState(OrvoLifecycleState::paused);
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  EXPECT_EQ(prefs.getString(key), std::optional<QString>(QStringLiteral("not json")));

  // With the unreadable value gone, the button tries the load again and an absent key counts as an
  // empty start.
  orvo::test::waitFor(prefs.remove(key));
  click(named(QStringLiteral("devu-open-reflections")));
  ASSERT_TRUE(waitUntil([&] { return devuPage->loaded(); }));
  EXPECT_TRUE(named(QStringLiteral("devu-reflection"))->isEnabled());
  EXPECT_TRUE(error->isVisible());  // stays until a reflection is saved
  EXPECT_FALSE(named(QStringLiteral("devu-open-reflections"))->isVisible());
}

TEST(GlowPageTextTest, NoteHeadersAndDots) {
  const QDateTime at(QDate(2024, 3, 5), QTime(15, 7, 9));
  const QString header = OrvoGlowPage::noteHeader(at.toMSecsSinceEpoch() * 1000);
  EXPECT_TRUE(header.startsWith(QStringLiteral("Tue, Mar 5 · "))) << header.toStdString();
  // The date part, "Tue, Mar 5 · ", is 13 characters long, and what follows is the time in the
  // short form of the user's locale.
  EXPECT_EQ(header.mid(13), QLocale().toString(QTime(15, 7, 9), QLocale::ShortFormat));
  EXPECT_EQ(OrvoGlowPage::dotColor(4), QColor::fromRgba(0xFFDA6565));
  // Zero has no dot, which is told by an invalid colour.
  EXPECT_FALSE(OrvoGlowPage::dotColor(0).isValid());
}

}  // namespace
