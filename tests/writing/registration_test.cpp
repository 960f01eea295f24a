#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtWidgets/QWidget>
#include <memory>

#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_presence.h"
#include "app/writing/orvo_vavu_ruvez_profile_store.h"
#include "app/writing/orvo_vavu_ruvez_registration.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"
#include "tests/writing/scripted_correction_service.h"

namespace {

// The shell's slots reach the process's one channel engine, one engine and one presence.
TEST(Registration, TheRootsSlotsReachTheSharedEngineAndPresence) {
  orvo::test::TempHome home;  // before the shared engine is made: it takes its folder from HOME
  OrvoShellRegistry registry;
  orvoRegisterVavuRuvez(registry);
  ASSERT_TRUE(registry.root.adaptiveTextEngine && registry.root.presence && registry.root.installVavuRuvezMessenger &&
              registry.root.makeVavuRuvezNavigationObserver);
  EXPECT_TRUE(registry.root.makeVavuRuvezHost);

  OrvoVavuRuvezAdaptiveTextEngine& engine = OrvoVavuRuvezAdaptiveTextEngine::shared();
  OrvoVavuRuvezPresence& presence = OrvoVavuRuvezPresence::shared();
  registry.root.adaptiveTextEngine()->bindOwner(QStringLiteral("uid-r"));
  registry.root.presence()->bindOwner(QStringLiteral("uid-r"));
  EXPECT_EQ(engine.boundOwner(), QStringLiteral("uid-r"));
  EXPECT_EQ(presence.owner(), QStringLiteral("uid-r"));
  EXPECT_EQ(engine.profileStore().profilePath(),
            OrvoVavuRuvezAdaptiveTextEngine::profilePath(home.path(QStringLiteral(".local/share/orvo")),
                                                         QStringLiteral("uid-r")));
  orvo::test::waitFor(engine.observeTyping(0));  // the profile has loaded
  // The presence settles in a queued call, which waitFor does not run when the profile was already
  // there; a settle arriving during a correction would void its answer.
  QCoreApplication::sendPostedEvents();

  std::unique_ptr<OrvoNavigatorObserver> observer(registry.root.makeVavuRuvezNavigationObserver());
  OrvoNavigator navigator;
  navigator.addObserver(observer.get());
  navigator.push(new OrvoRoute(new QWidget, QStringLiteral("home")));
  navigator.push(new OrvoRoute(new QWidget, QStringLiteral("page")));
  const qint64 before = presence.presenceGeneration();
  navigator.pop();
  EXPECT_EQ(presence.presenceGeneration(), before + 1);
  navigator.removeObserver(observer.get());

  // With the app's messenger end installed the shared engine asks the native service; once it is
  // taken back, text goes out as typed without a call.
  using orvo::test::ScriptedCorrectionService;
  ScriptedCorrectionService service;
  service.setScript([](const ScriptedCorrectionService::Call& call) {
    return ScriptedCorrectionService::Answer::of(
        ScriptedCorrectionService::reply(call.text.size(), ScriptedCorrectionService::editsReplacing(
                                                               call.text, {{QStringLiteral("teh"), QStringLiteral("the")}})));
  });
  const QString typed = QStringLiteral("teh https://teh.example");
  registry.root.installVavuRuvezMessenger(&service.appEnd());
  const OrvoVavuRuvezResult corrected = orvo::test::waitFor(engine.correct(typed, {}));
  EXPECT_EQ(corrected.edits, QList<OrvoVavuRuvezEdit>({{0, 3, QStringLiteral("the")}})) << "the address is left alone";
  EXPECT_TRUE(corrected.available);
  registry.root.installVavuRuvezMessenger(nullptr);
  EXPECT_EQ(orvo::test::waitFor(engine.correct(typed, {})), OrvoVavuRuvezResult::fallback(typed.size()));
  EXPECT_EQ(service.calls.size(), 1);

  orvo::test::waitFor(engine.observeTyping(0));  // the profile load is done before HOME goes
}

}  // namespace
