// A lite desktop on a page stack above a first page, over the real number service and call
// service: the backend's telephone functions from the fake backend, the provider's client
// scripted, time on a fake clock, HOME a temporary folder. Input goes to the window.
#pragma once

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <memory>
#include <optional>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_appearance.h"
#include "app/common/orvo_clock.h"
#include "app/phone/orvo_call_client.h"
#include "app/phone/orvo_phone_service.h"
#include "app/phone/orvo_voice_service.h"
#include "app/phone/pages/orvo_calls_page.h"
#include "app/phone/pages/orvo_in_call_glass_panel.h"
#include "app/phone/pages/orvo_lite_components.h"
#include "app/phone/pages/orvo_lite_desktop.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_scripted_call_client.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_looks.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

inline const QString kMemberNumber = QStringLiteral("+16315550100");

class LiteDesktopFixture : public ::testing::Test {
 public:
  void SetUp() override {
    backend.addAccount(QStringLiteral("ann@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
    backend.servePhone();
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    phone = std::make_shared<OrvoPhoneService>(auth.get());
    auto scripted = std::make_unique<ScriptedCallClient>();
    client = scripted.get();
    voice = std::make_unique<OrvoVoiceService>(
        phone, []() -> QCoro::Task<void> { co_return; }, std::move(scripted), clock);
  }
  void TearDown() override {
    window.reset();
    voice.reset();
  }

  void signIn() { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("ann"), password))); }

  // Opens the desktop as the home does for "utility/desktop" (neither flag), "utility/phone"
  // (calls) or "utility/messages" (both).
  OrvoLiteDesktop* open(bool calls = false, bool messages = false, bool withVoice = true) {
    return openAt(QSize(430, 900), false, calls, messages, withVoice);
  }
  // The same in a window of `size`; `branded` puts the presentation scope above the stack, as the
  // running app has it (a wide window then shows the desktop as a card).
  OrvoLiteDesktop* openAt(QSize size, bool branded, bool calls = false, bool messages = false, bool withVoice = true) {
    window = std::make_unique<QWidget>();
    window->resize(size);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new OrvoNavigator;
    if (branded && appLook) {
      // As the running app has it: the look's theme and the appearance scope over the pages.
      auto* presentation = new OrvoTamberloPresentation({.visualStyle = appLook->style, .night = appLook->night});
      lookTheme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(appLook->style, appLook->night));
      lookTheme->setAnimationDuration(0);
      auto* appearanceScope = new OrvoAppearanceScope(&appearance);
      appearanceScope->setChild(navigator);
      lookTheme->setChild(appearanceScope);
      presentation->setChild(lookTheme);
      layout->addWidget(presentation);
    } else if (branded) {
      auto* presentation = new OrvoTamberloPresentation({});
      presentation->setChild(navigator);
      layout->addWidget(presentation);
    } else {
      layout->addWidget(navigator);
    }
    auto* first = new QWidget;
    first->setObjectName(QStringLiteral("first-page"));
    (void)navigator->push(new OrvoRoute(first, QStringLiteral("first")));
    OrvoLiteDesktopInputs inputs;
    inputs.platformLabel = QStringLiteral("windows");
    inputs.shellMode = QStringLiteral("Portable verification boundary");
    inputs.buildLabel = QStringLiteral("Velmor OS Didedevad 2.8.1 • PinePhone");
    inputs.efficiencyMode = true;
    inputs.onEfficiencyModeChanged = [this](bool on) { modeChanges << on; };
    inputs.openCalls = calls;
    inputs.openMessages = messages;
    inputs.auth = auth.get();
    inputs.voice = withVoice ? voice.get() : nullptr;
    desktop = new OrvoLiteDesktop(inputs, &pages, &clock);
    desktopRoute = new OrvoRoute(desktop, QStringLiteral("desktop"));
    (void)navigator->push(desktopRoute);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(waitUntilSettled([&] { return routesSettled(window.get()); }));
    return desktop;
  }

  bool desktopOpen() const { return navigator->routes().contains(desktopRoute.data()); }
  OrvoCallStage stage() const { return desktop->state().lastCall.stage; }
  QString notice() const { return desktop->state().callNotice.value_or(QString()); }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* w : window->findChildren<T*>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // Clicks the middle of a shown widget at the window; false when it never became clickable.
  bool click(const QString& name) {
    QWidget* target = waitClickableNamed(window.get(), name);
    if (!target) return false;
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    return true;
  }
  void dial(const QString& keys) {
    for (QChar key : keys) ASSERT_TRUE(click(QStringLiteral("lite-dial-") + key)) << key.toLatin1();
  }
  // The system back gesture: a pop the page may refuse.
  bool systemBack() { return navigator->maybePop(); }

  // Registration completes once the provider's client says it is ready.
  void finishRegistration(qsizetype connects = 1) {
    ASSERT_TRUE(waitUntil([&] { return client->connects.size() >= connects; }));
    client->sendReady();
    ASSERT_TRUE(waitUntil([&] { return voice->isReady(); }));
  }
  // Signed in, opened as the phone, registered: ready to call.
  void openReadyPhone() {
    signIn();
    open(true);
    finishRegistration();
    ASSERT_TRUE(waitUntil([&] { return notice() == kMemberNumber + QStringLiteral(" is ready."); })) << notice().toStdString();
  }
  // An outgoing call to a valid number, reported by the provider in `state`.
  void callReported(OrvoProviderCallState state) {
    while (!desktop->state().dialText.isEmpty()) desktop->removeDialCharacter(-1, -1);
    dial(QStringLiteral("2125550199"));
    ASSERT_TRUE(click(QStringLiteral("lite-call-action")));
    ASSERT_TRUE(waitUntil([&] { return client->lastCall != nullptr; }));
    client->lastCall->report(state);
    ASSERT_TRUE(waitUntil([&] { return desktop->state().lastCall.stage != OrvoCallStage::ready; }));
  }
  qsizetype tokenRequests() const { return backend.callsOf("getQuorrelClientToken").size(); }

  TempHome home;
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  QString password = QStringLiteral("correct horse");
  std::unique_ptr<OrvoAuthController> auth;
  std::shared_ptr<OrvoPhoneService> phone;
  ScriptedCallClient* client = nullptr;
  std::unique_ptr<OrvoVoiceService> voice;
  OrvoPageRegistry pages;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  OrvoLiteDesktop* desktop = nullptr;
  QPointer<OrvoRoute> desktopRoute;
  QList<bool> modeChanges;
  // Set before openAt: a branded window then stands in this look, under the app's appearance scope.
  std::optional<Look> appLook;
  OrvoAppearanceController appearance;
  OrvoThemeScope* lookTheme = nullptr;
};

}  // namespace orvo::test
