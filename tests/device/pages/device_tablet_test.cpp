// The flashlight, terminal and app session screens on the branded surface from 760 wide, with the
// palette's colours there and following a night switch, and the terminal's command line losing
// the focus to a drag of the transcript or a press elsewhere.
#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <functional>

#include "app/common/orvo_clock.h"
#include "app/device/orvo_flashlight.h"
#include "app/device/pages/orvo_app_session_screen.h"
#include "app/device/pages/orvo_flashlight_page.h"
#include "app/device/pages/orvo_terminal_screen.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_text_view.h"
#include "engine/binary_messenger.h"
#include "tests/device/pages/orvo_page_window.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using orvo::test::waitUntilSettled;

// Each case builds a screen, passes it to open() with a width on one side of the 760 threshold,
// waits for the layout to settle, finds widgets by name and checks what they report, then closes
// the window before the next case. Branded cases wrap the screen in a presentation scope, and the
// tests change the night setting through that scope. The presentation pointer belongs to the
// latest open(), so it must be read only after a branded one.
class DeviceTabletTest : public ::testing::Test {
 public:
  // The screen, inside a presentation scope when `branded`, in a window `width` wide.
  void open(QWidget* screen, bool branded, int width) {
    QWidget* content = screen;
    // A plain case must not see the scope of an earlier branded one.
    presentation = nullptr;
    if (branded) {
      // The scope takes the screen as its child and goes into the window in its place.
      presentation = new OrvoTamberloPresentation({});
      presentation->setChild(screen);
      content = presentation;
    }
    window.show(content, QSize(width, 900));
  }
  // An unset property gives an invalid QColor, which equals QColor() and so stands for "no colour
  // set". A set one is evaluated with an empty argument.
  static QColor colorOf(const std::optional<OrvoStateProperty<QColor>>& property) {
    return property ? (*property)({}) : QColor();
  }
  // A missing button, a button without a style override and an override without an icon colour all
  // give the same invalid QColor.
  QColor iconColorOf(const QString& button) const {
    const auto* found = window.named<OrvoButton>(button);
    return found && found->styleOverride() ? colorOf(found->styleOverride()->iconColor) : QColor();
  }
  // Null in the phone layout, which makes it the tests' sign of which layout is showing. It is
  // looked up on each call because a resize can remove the surface.
  OrvoTamberloSurface* surface() const { return window.named<OrvoTamberloSurface>(QStringLiteral("device-tablet-surface")); }

  // Members are destroyed in reverse order, so the clock, messenger and bridge stay ahead of the
  // window: the screens in it are given pointers to the clock and the bridge, and the bridge one
  // to the messenger's app end.
  OrvoFakeClock clock;
  orvo::engine::BinaryMessenger messenger;
  OrvoMethodChannelTerminalBridge bridge{&messenger.appEnd()};
  orvo::test::PageWindow window;
  OrvoTamberloPresentation* presentation = nullptr;
};

TEST_F(DeviceTabletTest, FromSevenHundredSixtyWideInsideThePresentationTheContentSitsOnTheSurface) {
  // Factories rather than widgets, because each screen is built afresh for each of the three
  // layouts, nine windows in all.
  const struct {
    const char* name;
    std::function<QWidget*(DeviceTabletTest*)> make;
    QString inside;
  } screens[] = {
      {"flashlight",
       [](DeviceTabletTest* t) -> QWidget* {
         OrvoFlashlightPageSeams seams;
         seams.driver = std::make_shared<OrvoLinuxFlashlightDriver>(QStringLiteral("/nonexistent-led"), nullptr, &t->clock);
         return new OrvoFlashlightPage(QStringLiteral("Lights"), seams);
       },
       QStringLiteral("flashlight-power")},
      {"terminal", [](DeviceTabletTest* t) -> QWidget* { return new OrvoTerminalScreen(OrvoTerminalScreenSeams{&t->bridge}); },
       QStringLiteral("orvo-terminal-input")},
      {"app session",
       [](DeviceTabletTest*) -> QWidget* { return new OrvoAppSessionScreen(nullptr, OrvoLinuxApp{}); },
       QStringLiteral("app-session-back")},
  };
  // 759 and 760 pin the threshold from both sides; the plain 900 shows that width without the
  // presentation is not enough.
  const struct {
    bool branded;
    int width;
    bool tablet;
  } layouts[] = {{true, 759, false}, {true, 760, true}, {false, 900, false}};
  for (const auto& screen : screens) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::string(screen.name) + (layout.branded ? " branded " : " plain ") + std::to_string(layout.width));
      open(screen.make(this), layout.branded, layout.width);
      // The wait covers both directions: for the surface to appear in the tablet case and to be
      // absent in the others.
      ASSERT_TRUE(waitUntilSettled([&] { return (surface() != nullptr) == layout.tablet; }));
      QWidget* inside = window.named(screen.inside);
      ASSERT_NE(inside, nullptr);
      if (layout.tablet) {
        EXPECT_TRUE(surface()->isAncestorOf(inside));
        EXPECT_LE(surface()->width(), layout.width);
      }
      window.close();
    }
  }
}

TEST_F(DeviceTabletTest, TheTerminalCommandLineLosesTheFocusToADragOrAPressElsewhere) {
  const struct {
    const char* name;
    bool drag;  // else a press
    const char* target;
    bool keeps;
  } cases[] = {
      {"drag of the transcript", true, "orvo-terminal-transcript", false},
      {"press on the panel", false, "orvo-terminal-panel", false},
      {"press on the command line", false, "orvo-terminal-input", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(new OrvoTerminalScreen(OrvoTerminalScreenSeams{&bridge}), false, 420);
    auto* view = window.named<OrvoTextView>(QStringLiteral("orvo-terminal-transcript"));
    // Nothing answers the start, so its failure fills the transcript.
    ASSERT_TRUE(waitUntilSettled([&] { return view->isVisible(); }));
    window.window()->activateWindow();
    // Qt reports focus only for a widget in the active window, so hasFocus() below would stay
    // false without this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.window()));
    QLineEdit* line = window.named<OrvoTextField>(QStringLiteral("orvo-terminal-input"))->lineEdit();
    line->setFocus();
    ASSERT_TRUE(waitUntilSettled([&] { return line->hasFocus(); }));
    QWidget* target = window.named(QString::fromLatin1(c.target));
    if (c.drag) {
      QWidget* viewport = view->viewport();
      const QPointF at = viewport->rect().center();
      // A move during a drag has no button of its own, only the left one among those held. No
      // press comes before it, so the move alone has to take the focus away.
      QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &move);
    } else {
      // QTest delivers the press to the widget it is given, without looking for a child under the
      // point, so a target that wraps the line edit is swapped for the line edit itself.
      QWidget* hit = target == line->parentWidget() || target->isAncestorOf(line) ? line : target;
      QTest::mousePress(hit, Qt::LeftButton, {}, QPoint(4, 4));
      QTest::mouseRelease(hit, Qt::LeftButton, {}, QPoint(4, 4));
    }
    // Lets queued events run before the focus is judged.
    QCoreApplication::processEvents();
    EXPECT_EQ(line->hasFocus(), c.keeps);
    window.close();
  }
}

TEST_F(DeviceTabletTest, OnTheSurfaceTheScreensTakeThePalettesColoursAndFollowANightSwitch) {
  const QColor dark = QColor::fromRgba(OrvoFlashlightPage::kDarkColor);
  for (const bool tablet : {false, true}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    // The palette the screens must show: the presentation's once night falls, else none.
    const auto palette = [&]() -> const OrvoTamberloPalette* { return tablet ? &presentation->palette() : nullptr; };

    OrvoFlashlightPageSeams seams;
    seams.driver = std::make_shared<OrvoLinuxFlashlightDriver>(QStringLiteral("/nonexistent-led"), nullptr, &clock);
    // Both widths are branded, so only the side of 760 differs: 800 gives the surface, 700 does
    // not.
    open(new OrvoFlashlightPage(QStringLiteral("Lights"), seams), true, tablet ? 800 : 700);
    ASSERT_TRUE(waitUntilSettled([&] { return window.named(QStringLiteral("flashlight-power"))->isVisible(); }));
    EXPECT_EQ(iconColorOf(QStringLiteral("flashlight-power")), tablet ? palette()->muted : dark);
    presentation->setValues({.night = true});
    ASSERT_TRUE(presentation->night());
    // There is no wait after setValues(), so the new colour must reach the button within that
    // call.
    EXPECT_EQ(iconColorOf(QStringLiteral("flashlight-power")), tablet ? palette()->muted : dark);
    const auto* state = window.named<OrvoText>(QStringLiteral("flashlight-state"));
    if (tablet) {
      EXPECT_EQ(state->effectiveStyle().color, palette()->ink);
    }
    window.close();

    // open() makes a new presentation, so night has to be set again for this screen.
    open(new OrvoTerminalScreen(OrvoTerminalScreenSeams{&bridge}), true, tablet ? 800 : 700);
    auto* view = window.named<OrvoTextView>(QStringLiteral("orvo-terminal-transcript"));
    ASSERT_TRUE(waitUntilSettled([&] { return view->isVisible(); }));
    presentation->setValues({.night = true});
    EXPECT_EQ(view->effectiveStyle().color, tablet ? palette()->ink : QColor(Qt::white));
    EXPECT_EQ(view->effectiveStyle().height, tablet ? 1.5 : 1.3);
    // The panel's background is read from a rendered pixel just inside its top left corner.
    EXPECT_EQ(window.named(QStringLiteral("orvo-terminal-panel"))->grab().toImage().pixelColor(2, 2),
              tablet ? palette()->panel : QColor(0x05, 0x07, 0x0A));
    for (const char* action : {"orvo-terminal-interrupt", "orvo-terminal-clear"}) {
      EXPECT_EQ(iconColorOf(QString::fromLatin1(action)), tablet ? palette()->action : QColor()) << action;
    }
    // Back to the phone layout: the tablet colours go with it.
    if (tablet) {
      // 700 is below the threshold, so the surface goes. The view found before the resize is used
      // after it, so the transcript widget has to survive the change of layout.
      window.window()->resize(700, 900);
      ASSERT_TRUE(waitUntilSettled([&] { return surface() == nullptr; }));
      EXPECT_EQ(view->effectiveStyle().color, QColor(Qt::white));
      EXPECT_EQ(iconColorOf(QStringLiteral("orvo-terminal-clear")), QColor());
    }
    window.close();

    open(new OrvoAppSessionScreen(nullptr, OrvoLinuxApp{.title = QStringLiteral("Writer")}), true, tablet ? 800 : 700);
    ASSERT_TRUE(waitUntilSettled([&] { return window.named(QStringLiteral("app-session-back"))->isVisible(); }));
    // The icon and the headline show only on the surface; the phone layout keeps them hidden.
    EXPECT_EQ(window.named(QStringLiteral("app-session-icon"))->isVisible(), tablet);
    auto* headline = window.named<OrvoText>(QStringLiteral("app-session-headline"));
    EXPECT_EQ(headline->isVisible(), tablet);
    if (tablet) {
      EXPECT_EQ(headline->text(), "Writer");
      EXPECT_EQ(headline->effectiveStyle().family, "Libre Caslon Display");
    }
    window.close();
  }
}

}  // namespace
