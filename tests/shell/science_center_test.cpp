// The Rodoze Dizor's "Science Center" from the real home: the Science Center opens in its frame,
// and its Dovoz 3I entry runs a seeded simulation against the loopback Brain to a verified report.
#include <QtWidgets/QScrollArea>

#include "app/micro_3d/pages/micro_3d_page.h"
#include "app/micro_3d/pages/orvo_micro_3d_registration.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "tests/shell/home_rig.h"
#include "tests/support/orvo_dovoz3i_brain.h"
#include "tests/support/orvo_ui_wait.h"

namespace science_center_test {
namespace {

using namespace homerig;

// Puts the home of HomeRig beside a loopback Brain and one fake clock. Requests to the Brain
// travel in real time through the event loop, while the page's own timing moves only when the test
// advances the clock.
struct ScienceCenter : HomeRig {
  test::Dovoz3iBrain brain{7};
  OrvoFakeClock clock;
  OrvoPlatformSettings platform;

  // Returns the first visible match among the window's descendants, or null. A widget inside a
  // hidden parent does not count as visible, so a match is really on screen; without a name the
  // type alone decides.
  template <typename T = QWidget>
  T* shown(const QString& name = {}) const {
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // Sends the click to the window at the target's centre rather than to the widget, so Qt's own
  // hit testing must deliver it. A widget lying on top would take the click, hence the wait before
  // it.
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    // Goes on past the first scroll area it meets, because with nested areas each one has to bring
    // the target into view.
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(target, 0, 40);
    }
    ASSERT_TRUE(test::waitClickable(target)) << target->objectName().toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }
  void clickNamed(const QString& name) {
    // The wait's condition assigns this pointer on every try, so it holds the widget found by the
    // try that succeeded.
    QWidget* target = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (target = shown(name)) != nullptr; })) << name.toStdString();
    click(target);
  }
};

TEST_F(ScienceCenter, TheRodozeDizorEntryRunsASeededSimulationToAVerifiedReport) {
  registerAccounts();
  signIn("ada");
  OrvoScienceCenterOptions options;
  options.connection.origin = brain.baseUrl();
  options.connection.httpsHost = QStringLiteral("127.0.0.1");
  options.connection.httpsPort = brain.port();
  options.connection.network.ssl = brain.clientSslConfiguration();
  // Connection and page share one clock, so a single advance moves both.
  options.connection.clock = &clock;
  options.page.clock = &clock;
  options.page.platform = &platform;
  orvoRegisterMicro3d(*registry, options);
  build();
  ASSERT_TRUE(waitUntil([&] { return home->soundStartResult().has_value(); }));
  settle();

  // The entry is copied out because the sections last only as long as the loop.
  std::optional<SuiteEntry> entry;
  for (const SuiteSection& section : RealOrvoHomeOpeners(*home).templeSections()) {
    for (const SuiteEntry& candidate : section.entries) {
      if (candidate.key == "temple-suite-science-center") entry = candidate;
    }
  }
  ASSERT_TRUE(entry && entry->enabled);
  EXPECT_EQ(entry->title, "Science Center");
  entry->onTap();
  ASSERT_TRUE(waitUntil([&] { return shown<OrvoScienceCenterPage>() != nullptr; }));
  clickNamed("science-center-dovoz3i");
  Dovoz3iPage* page = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (page = shown<Dovoz3iPage>()) != nullptr; }));

  clickNamed("dovoz3i-consent");
  clickNamed("dovoz3i-run");
  ASSERT_TRUE(waitUntil([&] { return page->revealed() == 1; }));
  // Five steps of 700 ms make 3500 ms of fake time, which takes the page from its first reveal to
  // the report.
  for (int tick = 0; tick < 5; ++tick) clock.advanceMillis(700);
  ASSERT_EQ(page->phase(), Dovoz3iPage::Phase::report);
  ASSERT_TRUE(waitUntil([&] {
    auto* state = shown<OrvoText>("dovoz3i-save-state");
    return state && state->text() == "Saved experience verified";
  }));
  // The Brain's seeded experience for the scenario the controls hold.
  const auto seeded = brain.experienceFor(page->scenario().toJson());
  EXPECT_EQ(page->session()->experience()->id().toStdString(), seeded["id"].get<std::string>());
  EXPECT_EQ(page->session()->experience()->contentHash().toStdString(), seeded["content_hash"].get<std::string>());
  // The whole list is compared, so an extra, repeated or reordered request fails here.
  EXPECT_EQ(brain.endpoints(), (QStringList{"simulate", "experience"}));
}

}  // namespace
}  // namespace science_center_test
