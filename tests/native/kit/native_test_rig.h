// A window for native pages: a sound scope over the sound tests' engine rig (what it played is the
// press feedback), an optional branded presentation whose style and night can be switched, and a
// page stack holding the page under test.
#pragma once

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>
#include <memory>

#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

struct NativeRig {
  EngineRig sounds;
  std::unique_ptr<QWidget> window;
  OrvoOsSoundScope* soundScope = nullptr;
  OrvoTamberloPresentation* presentation = nullptr;
  OrvoNavigator* navigator = nullptr;
  // Set before open(): a media scope under the sound scope, whose text scale the test can change.
  bool withMediaScope = false;
  OrvoMediaScope* media = nullptr;

  NativeRig() { sounds.build(); }

  // Shows `page` on a page stack in a window `width` wide, under a presentation when `branded`.
  void open(QWidget* page, int width, bool branded, int height = 900) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    soundScope = new OrvoOsSoundScope(sounds.engine.get());
    navigator = new OrvoNavigator;
    QWidget* below = navigator;
    if (branded) {
      presentation = new OrvoTamberloPresentation({});
      presentation->setChild(navigator);
      below = presentation;
    } else {
      presentation = nullptr;
    }
    if (withMediaScope) {
      media = new OrvoMediaScope;
      media->setChild(below);
      below = media;
    }
    soundScope->setChild(below);
    layout->addWidget(soundScope);
    navigator->push(new OrvoRoute(page, QStringLiteral("page")));
    window->resize(width, height);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(waitUntilSettled([&] { return routesSettled(window.get()) && page->isVisible(); }));
  }

  void setNight(bool night) {
    OrvoTamberloPresentation::Values values = presentation->values();
    values.night = night;
    presentation->setValues(values);
    QCoreApplication::processEvents();
  }

  // Moves the sound engine's clock past every cooldown, so the next press is heard.
  void pastCooldowns() { sounds.clock.advanceSeconds(5); }

  // The sound events played so far, by wire name.
  QStringList played() const {
    QStringList events;
    for (const QString& path : sounds.playback.paths()) {
      const QString file = path.section('/', -1);
      events.append(file.left(file.lastIndexOf('_')));
    }
    return events;
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    return window ? window->findChild<T*>(name) : nullptr;
  }
};

}  // namespace orvo::test
