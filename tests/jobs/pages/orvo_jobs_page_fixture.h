// The jobs pages at the window: a real account controller over the fake backend with two
// accounts, a temporary HOME, and a navigator whose first page stands for the job search page.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QScrollArea>
#include <memory>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/jobs/orvo_jobs_service.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

class JobsPageFixture : public ::testing::Test {
 public:
  void SetUp() override {
    backend.addAccount(QStringLiteral("ann@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
    backend.addAccount(QStringLiteral("bob@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    signIn("ann");
    // Snack bars show in the messenger above the pages, as in the app.
    auto* messenger = new OrvoMessenger;
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    window.reset(messenger);
    window->resize(1000, 1400);
    window->show();
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("jobs")));
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    window.reset();
    QCoreApplication::processEvents();
  }
  void signIn(const char* who) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(who), password))); }

  // The service the home makes for the account signed in now.
  OrvoJobsService service() {
    const QString uid = auth->uid().value_or(QString());
    QPointer<OrvoAuthController> controller(auth.get());
    OrvoJobsService made;
    made.uid = uid;
    made.call = [controller, uid](QString name, nlohmann::ordered_json data) -> QCoro::Task<nlohmann::ordered_json> {
      auto calling = controller->callAuthenticatedForUid(uid, name, std::move(data));
      nlohmann::ordered_json result = co_await std::move(calling);
      co_return result;
    };
    made.isCurrent = [controller, uid] { return controller && !uid.isEmpty() && controller->uid() == uid; };
    return made;
  }

  QWidget* push(QWidget* page, const QString& name) {
    navigator->push(new OrvoRoute(page, name));
    QCoreApplication::processEvents();
    return page;
  }

  // The shown widget of that name anywhere in the window (dialogs included).
  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* found : window->findChildren<T*>(name)) {
      if (found->isVisible()) return found;
    }
    return nullptr;
  }
  // The shown button with that text (dialog actions have no names).
  QAbstractButton* button(const QString& text) const {
    for (QAbstractButton* found : window->findChildren<QAbstractButton*>()) {
      if (found->isVisible() && found->text() == text) return found;
    }
    return nullptr;
  }
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    // Scrolled to again until it is where the click lands: a list still laying out its new cards
    // moves it after the first scroll.
    const std::string name = widget->objectName().toStdString();
    ASSERT_TRUE(orvo::test::scrollUntilClickable(widget, 1, 0, 40)) << name;
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window.get(), widget->rect().center()));
    QCoreApplication::processEvents();
  }
  void click(const QString& text) {
    ASSERT_TRUE(waitUntil([&] { return button(text) != nullptr; })) << text.toStdString();
    click(button(text));
  }

  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  TempHome home;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  const QString password = QStringLiteral("correct horse");
};

}  // namespace orvo::test
