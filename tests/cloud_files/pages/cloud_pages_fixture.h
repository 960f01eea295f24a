// The pages' fixture: two accounts on the loopback backend, "alice" signed in, and a window with a
// messenger and a navigator to show pages, dialogs and snack bars in.
#pragma once

#include <QtTest/QTest>
#include <memory>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "tests/cloud_files/orb_backend_fixture.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_ui_wait.h"

namespace orvo::test {

class CloudPagesFixture : public ::testing::Test, public orvo::test::OrbBackend {
 protected:
  orvo::test::TempHome home;
  std::unique_ptr<OrvoAuthController> auth;
  std::unique_ptr<QWidget> window;
  OrvoMessenger* messenger = nullptr;
  OrvoNavigator* navigator = nullptr;
  QString bobUid;
  inline static const QString password = QStringLiteral("correct horse");

  void SetUp() override {
    uid = functions.addAccount(email("alice"), password).uid;
    bobUid = functions.addAccount(email("bob"), password).uid;
    OrvoAuthController::Dependencies d;
    d.config = orvo::test::FakeFirebaseBackend::config(functionsServer);
    d.config.transferTimeout = std::chrono::milliseconds(5000);
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(std::move(d));
    signIn("alice");
    window = std::make_unique<QWidget>();
    window->resize(1000, 760);
    messenger = new OrvoMessenger(window.get());
    messenger->setGeometry(window->rect());
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override { window.reset(); }

  static QString email(const char* name) {
    return QLatin1String(name) + u'@' + QLatin1String(orvo::test::FakeFirebaseBackend::kDomain);
  }
  void signIn(const char* name) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), password))); }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  void click(QWidget* target) {
    ASSERT_TRUE(target) << "nothing to click";
    ASSERT_TRUE(orvo::test::waitClickable(target)) << target->objectName().toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }
  // The window at a phone's width, laid out again.
  void phoneWide() {
    window->resize(420, 900);
    messenger->setGeometry(window->rect());
  }
  // The shown texts and buttons of the window that run past its sides or show less than their whole text.
  QStringList textsPastTheWindow() const { return orvo::test::textsPastTheWindow(window.get()); }
  // The text of the next snack bar of the screen's own messenger; dismissed afterwards.
  QString snack(QWidget* screen) {
    auto* own = OrvoMessenger::maybeOf(screen);
    if (!orvo::test::waitUntil([&] { return own->currentSnackBar() != nullptr; })) return "(no snack bar)";
    const QString text = own->currentSnackBar()->text();
    own->hideCurrentSnackBar();
    QCoreApplication::processEvents();
    return text;
  }
};

}  // namespace orvo::test
