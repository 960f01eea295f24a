/*
 * Drives the night keys, the themes built for each look, the action button finish, the marker
 * widgets and the call theme derived from a base theme. In the animated key test a key reaches the
 * shortcuts widget, its handler records and stores the new night value, and the presentation and
 * theme scopes are then fed from that value. The theme tests read finished values instead, asking
 * state-dependent properties for a given set of states. Several comparisons are between theme
 * pointers and rely on themeFor returning the same object for the same look.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/orvo_whole_phone_kiss.h"
#include "app/theme/tamberlo_material.h"
#include "tests/support/orvo_steered_animations.h"

namespace {

using Style = OrvoTamberloVisualStyle;

// The part of the root that owns style and night: a presentation scope, the night keys and an
// animated application theme, rebuilt on each change.
struct MiniRoot {
  Style style = Style::royalLinen;
  bool night = false;
  QList<bool> nightCalls;
  OrvoTamberloPresentation* presentation;
  OrvoTamberloNightShortcuts* shortcuts;
  OrvoThemeScope* theme;
  QLineEdit* field;
  std::unique_ptr<QWidget> window;

  // Nests presentation, shortcuts, theme and field from the outside in. The handler captures this,
  // so the object must stay where it was built, and it uses theme, which is assigned only after
  // it; no key may arrive before then.
  MiniRoot() {
    presentation = new OrvoTamberloPresentation(values());
    shortcuts = new OrvoTamberloNightShortcuts([this](bool value) {
      nightCalls << value;
      // Stored before the next two calls, since both read the member.
      night = value;
      presentation->setValues(values());
      theme->setTheme(OrvoTamberloPresentation::themeFor(style, night));
    });
    theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(style, night));
    field = new QLineEdit;
    theme->setChild(field);
    shortcuts->setChild(theme);
    presentation->setChild(shortcuts);
    // The outermost widget owns the others through the parent chain, so this one pointer frees the
    // whole tree.
    window.reset(presentation);
    window->resize(300, 200);
    window->show();
    field->setFocus();
  }
  // Built afresh from the current members on each call. The callbacks do nothing, because night
  // changes come in through the shortcuts' handler.
  OrvoTamberloPresentation::Values values() {
    return {.visualStyle = style, .onVisualStyleChanged = [](Style) {}, .night = night, .onNightChanged = [](bool) {}};
  }
};

TEST(NightKeys, F10ThenF9SwitchNightWithTheTwoHundredMillisecondAnimation) {
  // Declared before the root, so it is destroyed after it and outlives its animations.
  orvo::test::SteeredAnimationDriver animations;
  MiniRoot root;
  const auto day = OrvoTamberloPresentation::themeFor(Style::royalLinen, false);
  const auto night = OrvoTamberloPresentation::themeFor(Style::royalLinen, true);
  QTest::keyClick(root.field, Qt::Key_F10);
  EXPECT_TRUE(root.presentation->night());
  EXPECT_TRUE(root.theme->isAnimating());
  EXPECT_EQ(root.theme->targetTheme(), night);
  // At 100 of the 200 milliseconds theme() returns a different object from night. At 200 it
  // returns that very object, which is why pointers are enough to tell the two apart.
  animations.step(100);
  EXPECT_TRUE(root.theme->isAnimating());
  EXPECT_NE(root.theme->theme(), night) << "half way it is still a blend";
  animations.step(100);
  EXPECT_FALSE(root.theme->isAnimating());
  EXPECT_EQ(root.theme->theme(), night);
  EXPECT_EQ(root.theme->theme()->extension<OrvoTamberloThemeData>()->night, true);

  QTest::keyClick(root.field, Qt::Key_F9);
  EXPECT_FALSE(root.presentation->night());
  EXPECT_TRUE(root.theme->isAnimating());
  animations.step(200);
  EXPECT_FALSE(root.theme->isAnimating());
  EXPECT_EQ(root.theme->theme(), day);
}

// Four of the five keys sent to the field count. F9 gives false although night is already off,
// each auto-repeat gives true, and F10 with the keypad modifier gives true because that flag does
// not block the key. Shift does block it and leaves no entry.
TEST(NightKeys, F9WhenOffStillCallsRepeatsCallAndModifiersDoNot) {
  MiniRoot root;
  QTest::keyClick(root.field, Qt::Key_F9);
  // Made by hand for its last argument, which marks it as an auto-repeat. sendEvent takes no
  // ownership, so the same event on the stack can go out twice.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier, QString(), true);
  QCoreApplication::sendEvent(root.field, &repeat);
  QCoreApplication::sendEvent(root.field, &repeat);
  QTest::keyClick(root.field, Qt::Key_F10, Qt::ShiftModifier);
  QTest::keyClick(root.field, Qt::Key_F10, Qt::KeypadModifier);
  EXPECT_EQ(root.nightCalls, (QList<bool>{false, true, true, true}));
  QLineEdit outside;
  QTest::keyClick(&outside, Qt::Key_F9);
  EXPECT_EQ(root.nightCalls.size(), 4);
}

// The app sits in a host window beside other widgets of the host; a page may leave the focus on
// the window, on the host or nowhere. F10 works in all of them, and not in another window.
TEST(NightKeys, F10WorksAnywhereInTheWindowOfTheScope) {
  struct Host {
    QWidget window;
    QLineEdit* beside = new QLineEdit(&window);
    QLineEdit* inner = new QLineEdit;
    QList<bool> calls;
    Host() {
      auto* shortcuts = new OrvoTamberloNightShortcuts([this](bool night) { calls << night; }, &window);
      shortcuts->setChild(inner);
      beside->setGeometry(0, 0, 300, 30);
      shortcuts->setGeometry(0, 40, 300, 160);
      window.resize(300, 200);
      window.show();
      // Not ASSERT_TRUE, which Google Test does not allow in a constructor.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
  };
  struct Case {
    const char* name;
    std::function<QWidget*(Host&)> focus;  // the widget given the focus, or null for none
    QList<bool> calls;
  };
  const Case cases[] = {
      {"a field below the scope", [](Host& h) -> QWidget* { return h.inner; }, {true}},
      {"a widget of the host beside the scope", [](Host& h) -> QWidget* { return h.beside; }, {true}},
      {"no focus in the window", [](Host&) -> QWidget* { return nullptr; }, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    // A null widget stands for no focus. Showing the window may have given a field the focus, so
    // that has to be cleared.
    if (QWidget* focus = c.focus(host)) {
      focus->setFocus();
    } else if (QWidget* focused = QApplication::focusWidget()) {
      focused->clearFocus();
    }
    // Sent to the window and not to a widget, so Qt chooses the receiver from the focus as it does
    // for a real key.
    QTest::keyClick(host.window.windowHandle(), Qt::Key_F10);
    EXPECT_EQ(host.calls, c.calls);
  }
  // The host is active first. The asserts then wait for the other window, since an F10 sent before
  // it is active would prove nothing.
  Host host;
  QLineEdit other;
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  QTest::keyClick(other.windowHandle(), Qt::Key_F10);
  EXPECT_TRUE(host.calls.isEmpty()) << "another window keeps its keys";
}

TEST(PresentationScope, LookupAndThemesForEachLook) {
  QLineEdit alone;
  EXPECT_EQ(OrvoTamberloPresentation::maybeOf(&alone), nullptr);
  EXPECT_THROW(OrvoTamberloPresentation::of(&alone), std::logic_error);
  EXPECT_EQ(orvoTamberloVisualStyleText(Style::cloudWhite), "OrvoTamberloVisualStyle.cloudWhite");
  EXPECT_EQ(orvoTamberloVisualStyleLabel(Style::royalLinen), "Blue Linen");
  EXPECT_EQ(orvoTamberloVisualStyleOption(Style::cloudWhite), "glass");

  // By night the theme's onPrimary is not the palette's. The theme's primary is the palette's
  // action colour, the light 0xFFD1B783 in royalLinen, and what stands on it takes the dark
  // 0xFF101A16, which is that palette's background. The focus border is the action colour too.
  struct Row { Style style; bool night; double cardAlpha; QRgb appBarForeground; QRgb onPrimary; QRgb focusBorder; };
  const Row rows[] = {{Style::royalLinen, false, 0.96, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF173F99},
                      {Style::royalLinen, true, 0.96, 0xFFF3EEDF, 0xFF101A16, 0xFFD1B783},
                      {Style::cloudWhite, false, 0.82, 0xFF142C4D, 0xFFFFFFFF, 0xFF1F5898},
                      {Style::cloudWhite, true, 0.82, 0xFFE5EEF8, 0xFF141E28, 0xFF94BCE6}};
  for (const auto& row : rows) {
    const auto theme = OrvoTamberloPresentation::themeFor(row.style, row.night);
    const auto& P = OrvoTamberloPalette::of(row.style, row.night);
    // Equal pointers: asking twice gives one shared theme. The animation test depends on this to
    // tell a finished change from a blend.
    EXPECT_EQ(theme, OrvoTamberloPresentation::themeFor(row.style, row.night));
    EXPECT_EQ(theme->brightness(), row.night ? OrvoBrightness::dark : OrvoBrightness::light);
    // The margin covers an alpha rounded to eight bits: 0.96 becomes 245/255, about 0.961.
    EXPECT_NEAR(theme->card.color->alphaF(), row.cardAlpha, 0.005);
    EXPECT_EQ(theme->appBar.foregroundColor->rgba(), row.appBarForeground);
    EXPECT_EQ(theme->colorScheme.onPrimary.rgba(), row.onPrimary);
    EXPECT_EQ(theme->inputDecoration.focusedBorder->side.color.rgba(), row.focusBorder);
    EXPECT_EQ(theme->colorScheme.primary, P.action);
    EXPECT_EQ(theme->colorScheme.surfaceContainerHighest, P.panel);
    EXPECT_EQ(theme->scaffoldBackgroundColor, P.background);
    EXPECT_EQ(*theme->textTheme.headlineLarge.family, "Libre Caslon Display");
    EXPECT_EQ(*theme->textTheme.bodyMedium.family, "Noto Sans");
    EXPECT_EQ((*theme->chip.color)(OrvoState::selected), P.softAccent);
    // With both states set, disabled decides.
    EXPECT_EQ((*theme->chip.color)(OrvoState::disabled | OrvoState::selected), P.panel);
  }
}

// Rows with two states show which one wins: disabled beats focused, and so does pressed, whose
// overlay has alpha 0x33 and not 0x44. Hovering changes the overlay alone and keeps the thin
// resting seam of 0.6.
TEST(ActionFinish, StatesResolveInOrder) {
  const auto& finish = orvoItalianActionFinish();
  const QColor clear(0, 0, 0, 0);
  const QColor gold = QColor::fromRgba(0xFFDCC494);
  // An invalid ink leaves the state to the style below.
  struct Row { OrvoStates states; QRgb background; QColor overlay; std::optional<OrvoBorderSide> seam; QColor ink; };
  const Row rows[] = {
      {OrvoState::disabled | OrvoState::focused, clear.rgba(), clear, std::nullopt, QColor()},
      {OrvoState::pressed | OrvoState::focused, 0xFF142239, QColor::fromRgba(0x33DCC494), OrvoBorderSide{QColor::fromRgba(0xFFDCC494), 1.2}, gold},
      {OrvoState::focused, 0xFF142239, QColor::fromRgba(0x44DCC494), OrvoBorderSide{QColor::fromRgba(0xFFDCC494), 1.2}, gold},
      {OrvoState::hovered, 0xFF142239, QColor::fromRgba(0x24DCC494), OrvoBorderSide{QColor::fromRgba(0x557D899A), 0.6}, gold},
      {{}, 0xFF142239, clear, OrvoBorderSide{QColor::fromRgba(0x557D899A), 0.6}, gold},
  };
  for (const auto& row : rows) {
    EXPECT_EQ((*finish.backgroundColor)(row.states).rgba(), row.background);
    EXPECT_EQ((*finish.overlayColor)(row.states).rgba(), row.overlay.rgba());
    EXPECT_EQ((*finish.side)(row.states), row.seam);
    EXPECT_EQ((*finish.shape)(row.states).radii, OrvoCornerRadii::all(14));
    // Compared as QColor and not by rgba(), where an invalid colour reads as opaque black and
    // would pass for a real one.
    EXPECT_EQ((*finish.foregroundColor)(row.states), row.ink);
    EXPECT_EQ((*finish.iconColor)(row.states), row.ink);
  }
  EXPECT_FALSE(finish.padding.has_value());
}

TEST(Markers, ShowTheirChildUnchanged) {
  OrvoTamberloPresentation scope({});
  auto* child = new QLineEdit("x");
  auto* area = new OrvoDreamAreaTheme("files", child);
  scope.setChild(area);
  scope.resize(200, 40);
  EXPECT_EQ(area->areaId(), "files");
  EXPECT_EQ(child->parentWidget(), area);
  // geometry() is in the parent's coordinates, so equality with rect() means the child fills the
  // marker.
  EXPECT_EQ(child->geometry(), area->rect());
  OrvoItalianCraftTheme craft("composer-voice", new QLineEdit);
  EXPECT_EQ(craft.craftId(), "composer-voice");
}

TEST(CallCenterTheme, ReplacesTheListedValuesAndLeavesTheBaseAlone) {
  const auto base = OrvoTamberloPresentation::themeFor(Style::royalLinen, false);
  // Copied before the call, because base is shared and a change made in place would reach other
  // users of that look.
  const QColor baseSurface = base->colorScheme.surface;
  const auto call = OrvoWholePhoneKiss::callCenterTheme(base);
  EXPECT_EQ(base->colorScheme.surface, baseSurface);
  EXPECT_EQ(call->colorScheme.primary.rgba(), 0xFF8CB9A7);
  EXPECT_EQ(call->colorScheme.surface.rgba(), 0xFF111C2D);
  EXPECT_EQ(call->scaffoldBackgroundColor.rgba(), 0xFF0C1524);
  EXPECT_FALSE(call->splash);
  EXPECT_EQ((*call->filledButton.backgroundColor)(OrvoState::disabled).rgba(), 0xFF8CB9A7);
  EXPECT_EQ(call->inputDecoration.errorBorder->side, (OrvoBorderSide{QColor::fromRgba(0xFFE59A92), 1.0}));
  EXPECT_EQ(call->inputDecoration.focusedBorder->side, (OrvoBorderSide{QColor::fromRgba(0xFF8CB9A7), 1.4}));
  EXPECT_EQ(call->hoverColor.rgba(), 0x1FD8BD83u);
  EXPECT_EQ(*call->textTheme.titleLarge.family, "Libre Caslon Display");
  EXPECT_EQ(call->textTheme.bodySmall.family, base->textTheme.bodySmall.family);
  EXPECT_FALSE(call->listTile.titleTextStyle.has_value()) << "a new list theme, not a copy";
  // The same extension object is passed on, so the look of the base theme can still be found below
  // the call theme.
  EXPECT_EQ(call->extension<OrvoTamberloThemeData>(), base->extension<OrvoTamberloThemeData>());
}

}  // namespace

namespace {

TEST(BrandedButtons, DisabledButtonsLookDisabledInEveryLook) {
  for (const Style style : {Style::royalLinen, Style::cloudWhite}) {
    for (const bool night : {false, true}) {
      OrvoThemeScope scope(OrvoTamberloPresentation::themeFor(style, night));
      for (const auto kind : {OrvoButtonKind::filled, OrvoButtonKind::outlined, OrvoButtonKind::text, OrvoButtonKind::icon}) {
        auto* button = new OrvoButton(kind, "Save");
        // Placed under the scope before its style is read, since the expected colours come from
        // that scope's theme. Each pass replaces the button before it.
        scope.setChild(button);
        const OrvoButtonStyle st = button->effectiveStyle();
        const QColor fg = (*st.foregroundColor)({}), disabledFg = (*st.foregroundColor)(OrvoState::disabled);
        EXPECT_NE(fg, disabledFg) << int(kind) << night;
        EXPECT_EQ(disabledFg, orvoWithOpacity(OrvoTamberloPresentation::themeFor(style, night)->colorScheme.onSurface, 0.38));
        if (kind == OrvoButtonKind::filled) {
          EXPECT_NE((*st.backgroundColor)({}), (*st.backgroundColor)(OrvoState::disabled));
        }
      }
    }
  }
}

TEST(CallCenterTheme, IconButtonsTintOnlyOnHoverFocusAndPress) {
  const auto call = OrvoWholePhoneKiss::callCenterTheme(OrvoTamberloPresentation::themeFor(Style::royalLinen, true));
  OrvoThemeScope scope(call);
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  scope.setChild(button);
  const OrvoButtonStyle st = button->effectiveStyle();
  // Only alpha is checked at rest, as the other channels of a fully transparent colour have no
  // effect.
  EXPECT_EQ((*st.overlayColor)({}).alpha(), 0);
  for (const OrvoStates s : {OrvoStates(OrvoState::hovered), OrvoStates(OrvoState::focused), OrvoStates(OrvoState::pressed)})
    EXPECT_EQ((*st.overlayColor)(s).rgba(), 0x1FD8BD83u);
  EXPECT_EQ((*st.iconColor)(OrvoState::hovered).rgba(), 0xFFD8BD83u);
}

}  // namespace
