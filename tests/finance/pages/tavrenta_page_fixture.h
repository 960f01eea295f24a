// A Tavrenta page in a window, under a tab host's scope and a navigator, reading the feed of the
// loopback functions host on a fake clock, with a recording link opener and its own lifecycle.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QUrlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>
#include <memory>

#include "app/chrome/orvo_ring_press.h"
#include "app/common/orvo_clock.h"
#include "app/finance/pages/orvo_tavrenta_page.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_tavrenta_feed.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

// A test scripts the feed, calls open(), then drives the clock, the tab or the lifecycle and waits
// for the page to follow. The widget pointers are null until open() has run.
class TavrentaPageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend is put on the server before the project configuration is made from that server.
    // The feed script belongs to the backend and is only pointed to here.
    backend.serveOn(server);
    feed = &backend.serveTavrentaFeed();
    source.project = FakeFirebaseBackend::config(server);
    // The page's feed runs on this clock, so advancing it makes a refresh due without real
    // waiting.
    source.clock = &clock;
  }
  // The page uses the platform settings and a callback that writes to this fixture, so the window
  // goes while they still exist.
  void TearDown() override { window.reset(); }

  void open(bool tabShown = true, TavrentaAccount account = {}) {
    // Opening again in the same test destroys the earlier window and the widgets in it; the
    // pointers below are then set anew.
    window = std::make_unique<QWidget>();
    window->resize(460, 1400);
    messenger = new OrvoMessenger(window.get());
    messenger->setGeometry(window->rect());
    scope = new OrvoRingPressScope(nullptr, nullptr, nullptr, tabShown);
    messenger->setChild(scope);
    navigator = new OrvoNavigator;
    scope->setChild(navigator);
    TavrentaPageInputs inputs;
    // An account with an empty id stands for "none given" and is replaced by a local one whose
    // callback returns the same id.
    inputs.account = account.id.isEmpty() ? TavrentaAccount{QStringLiteral("local"), [] { return QStringLiteral("local"); }}
                                          : std::move(account);
    // Records the address instead of opening it. It awaits nothing, so the address is in the list
    // once the call has run.
    inputs.openSource = [this](QString address) -> QCoro::Task<void> {
      opened << address;
      co_return;
    };
    TavrentaPageServices services;
    services.feed = source;
    services.platform = &platform;
    page = new TavrentaPage(std::move(inputs), services);
    navigator->push(new OrvoRoute(page, QStringLiteral("tavrenta")));
    window->show();
    // A failed assertion leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void showTab(bool shown) { scope->update(nullptr, nullptr, nullptr, shown); }
  // False until a first list has arrived, so a test of a failing first read has to wait for
  // something else.
  bool settled() const { return page && page->lastFeed() && !page->isLoading(); }
  int reads() const { return feed->listReads; }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    // Several widgets may share a name, for instance on a covered page, so the first visible one
    // is taken; with none visible the result is null.
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  void click(QWidget* target) {
    ASSERT_TRUE(target) << "nothing to click";
    // The name is copied first because the target may be deleted during the wait, and the failure
    // message still needs it.
    const QString name = target->objectName();
    const QPointer<QWidget> guarded(target);
    ASSERT_TRUE(waitClickable(target) && guarded) << name.toStdString();
    // The click goes to the window at the target's centre, not straight to the widget, so anything
    // lying over the target would receive it, as with a real mouse.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }
  // The shown widget of that name, once it can be clicked.
  void clickNamed(const QString& name) {
    QWidget* target = waitClickableNamed(window.get(), name);
    ASSERT_TRUE(target) << "nothing clickable named " << name.toStdString();
    click(target);
  }

  OrvoFakeClock clock;
  TestServer server;
  // Built from the clock, which therefore has to be declared above it.
  FakeFirebaseBackend backend{clock};
  FakeFirebaseBackend::TavrentaFeedScript* feed = nullptr;
  TavrentaFeedSource source;
  OrvoPlatformSettings platform;
  std::unique_ptr<QWidget> window;
  OrvoMessenger* messenger = nullptr;
  OrvoRingPressScope* scope = nullptr;
  OrvoNavigator* navigator = nullptr;
  TavrentaPage* page = nullptr;
  QStringList opened;
};

}  // namespace orvo::test
