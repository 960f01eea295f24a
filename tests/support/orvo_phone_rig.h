// A page as a person sees it on a phone at a text size: a window of the phone's size layered as the
// app's (the presentation, the appearance, the pages' theme, the text scale, the app's faces, its
// notices), over a page stack whose first page is another, so a page pushed on it has a way back
// on its bar.
#pragma once

#include <QtTest/QTest>

#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_ui_lift_100.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_ui_wait.h"

namespace orvo::test {

struct PhoneRig {
  explicit PhoneRig(double textScale, QSize size = QSize(420, 900)) : window(OrvoTamberloPresentation::Values{}) {
    orvoLoadFonts();  // how wide a text is depends on the face it is drawn in
    auto* appearance = new OrvoAppearanceScope(&appearanceController);
    auto* theme = new OrvoThemeScope(OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(window.visualStyle(), window.night())));
    media = new OrvoMediaScope(static_cast<OrvoPlatformSettings*>(nullptr));
    media->setTextScale(textScale);
    auto* messenger = new OrvoMessenger;
    navigator = new OrvoNavigator;
    navigator->push(new OrvoRoute(new QWidget));
    messenger->setChild(navigator);
    media->setChild(messenger);
    theme->setChild(media);
    appearance->setChild(theme);
    window.setChild(appearance);
    window.resize(size);
    window.show();
  }
  // Pushes the page and waits until it has come in.
  bool show(QWidget* page) {
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    navigator->push(new OrvoRoute(page));
    return waitUntilSettled([&] { return routesSettled(&window); });
  }

  OrvoAppearanceController appearanceController;
  OrvoTamberloPresentation window;
  OrvoMediaScope* media = nullptr;
  OrvoNavigator* navigator = nullptr;
};

}  // namespace orvo::test
