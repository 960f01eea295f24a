// The toolkit's pills (the tooltip and the snack bar) and a wide page's app-bar action under the
// branded looks: their text or icon reads on their fill in every style, by day and by night,
// measured on what is painted.
#include <gtest/gtest.h>

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_test_looks.h"
#include "tests/support/orvo_wait.h"

namespace pill_ink {

using Style = OrvoTamberloVisualStyle;

using orvo::test::kLooks;
using orvo::test::Look;

// A window like the desktop's: the window itself stands above the look, which holds a messenger
// and a button with a tooltip.
struct LookWindow {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  OrvoTamberloPresentation* presentation;
  OrvoThemeScope* theme;
  OrvoMessenger* messenger;
  OrvoButton* button;

  explicit LookWindow(const Look& look) {
    presentation = new OrvoTamberloPresentation({.visualStyle = look.style, .night = look.night});
    theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(look.style, look.night));
    theme->setAnimationDuration(0);
    messenger = new OrvoMessenger;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    button = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Share"));
    OrvoTooltip::install(button, QStringLiteral("Share this reading with a friend"));
    column->addWidget(button, 0, Qt::AlignCenter);
    messenger->setChild(page);
    theme->setChild(messenger);
    presentation->setChild(theme);
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(presentation);
    window->resize(420, 300);
    window->show();
  }
  void setLook(const Look& look) {
    presentation->setValues({.visualStyle = look.style, .night = look.night});
    theme->setTheme(OrvoTamberloPresentation::themeFor(look.style, look.night));
  }
  QLabel* bubble() const {
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (label->parentWidget() == window.get() && label->isVisible()) return label;
    }
    return nullptr;
  }
};

class PillInk : public ::testing::TestWithParam<Look> {};

TEST_P(PillInk, TooltipTextReadsOnItsPill) {
  LookWindow shown(GetParam());
  OrvoTooltip::of(shown.button)->showNow();
  QLabel* bubble = shown.bubble();
  ASSERT_NE(bubble, nullptr);
  const orvo::test::InkReading reading = orvo::test::readInkOf(shown.window.get(), bubble, orvo::test::insetRect(bubble, 4));
  EXPECT_GE(reading.ratio, 4.5) << orvo::test::describe(reading).toStdString();
}

TEST_P(PillInk, TooltipOpenedInOneLookReadsInTheNext) {
  // Opened by day, read after the switch to the other side of the day.
  const Look& look = GetParam();
  LookWindow shown({look.name, look.style, !look.night});
  OrvoTooltip::of(shown.button)->showNow();
  shown.setLook(look);
  QLabel* bubble = shown.bubble();
  ASSERT_NE(bubble, nullptr);
  const orvo::test::InkReading reading = orvo::test::readInkOf(shown.window.get(), bubble, orvo::test::insetRect(bubble, 4));
  EXPECT_GE(reading.ratio, 4.5) << orvo::test::describe(reading).toStdString();
}

TEST_P(PillInk, SnackBarTextReadsOnItsPill) {
  LookWindow shown(GetParam());
  OrvoSnackBar* bar = shown.messenger->showSnackBar({QStringLiteral("Reading copied")});
  ASSERT_TRUE(orvo::test::waitUntil([&] { return bar->isVisible() && bar->height() > 0; }));
  // The text itself, inside the bar's padding: the bar's rounded corners show the page.
  QLabel* text = bar->findChild<QLabel*>();
  ASSERT_NE(text, nullptr);
  const orvo::test::InkReading reading = orvo::test::readInkOf(shown.window.get(), text);
  EXPECT_GE(reading.ratio, 4.5) << orvo::test::describe(reading).toStdString();
}

class BarActionInk : public ::testing::TestWithParam<Look> {};

// The icon of an app-bar action on a wide page reads on its own fill at rest and while hovered,
// focused or pressed.
TEST_P(BarActionInk, IconReadsOnItsFill) {
  LookWindow shown(GetParam());
  auto* action = new OrvoButton(OrvoButtonKind::icon, QString());
  action->setIconName(QStringLiteral("refresh"));
  shown.button->parentWidget()->layout()->addWidget(action);
  action->setStyleOverride(orvoTamberloBarActionStyle(action, true));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return action->isVisible() && action->width() >= 40; }));
  const struct {
    const char* name;
    OrvoStates states;
  } cases[] = {{"at rest", {}},
               {"hovered", OrvoState::hovered},
               {"focused", OrvoState::focused},
               {"pressed", OrvoState::pressed}};
  for (const auto& c : cases) {
    action->setForcedStates(c.states);
    const orvo::test::InkReading reading =
        orvo::test::readInkOf(shown.window.get(), action, orvo::test::middleSquare(action, 24));
    EXPECT_GE(reading.ratio, 4.5) << c.name << ": " << orvo::test::describe(reading).toStdString();
  }
}

const auto kLookName = [](const auto& info) {
  QString name = QString::fromLatin1(info.param.name);
  name.remove(u' ');
  return name.toStdString();
};
INSTANTIATE_TEST_SUITE_P(Looks, PillInk, ::testing::ValuesIn(kLooks), kLookName);
INSTANTIATE_TEST_SUITE_P(Looks, BarActionInk, ::testing::ValuesIn(kLooks), kLookName);

}  // namespace pill_ink
