// A window for the profile programs: a sound scope (over the sound tests' engine rig, or empty), a
// page stack holding the page under test, taps at the window, and fake adapters whose sound
// operations succeed, fail, answer unavailable, throw or complete late.
#pragma once

#include <QtCore/QPromise>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>
#include <memory>

#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/native/native_profile_kit.h"
#include "app/ports/orvo_native_programs.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

struct ProfileProgramsRig {
  EngineRig sounds;
  OrvoFakeClock clock;
  std::unique_ptr<QWidget> window;
  OrvoOsSoundScope* soundScope = nullptr;
  OrvoNavigator* navigator = nullptr;
  OrvoMessenger* messenger = nullptr;

  ProfileProgramsRig() {
    sounds.build();
    setCanonicalClock(&clock);
  }
  ~ProfileProgramsRig() {
    window.reset();
    setCanonicalClock(nullptr);
  }

  // Shows `page` on a page stack, under a sound scope with the rig's engine when `withEngine`.
  void open(QWidget* page, bool withEngine = true, int width = 480, bool branded = false) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    soundScope = new OrvoOsSoundScope(withEngine ? sounds.engine.get() : nullptr);
    messenger = new OrvoMessenger;
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    if (branded) {
      auto* presentation = new OrvoTamberloPresentation({});
      presentation->setChild(messenger);
      soundScope->setChild(presentation);
    } else {
      soundScope->setChild(messenger);
    }
    layout->addWidget(soundScope);
    navigator->push(new OrvoRoute(page, QStringLiteral("page")));
    window->resize(width, 1400);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(waitUntilSettled([&] { return routesSettled(window.get()) && page->isVisible(); }));
  }

  QWidget* top() const { return navigator->currentRoute()->widget(); }
  int depth() const { return int(navigator->routes().size()); }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    QWidget* page = top();
    if (page->objectName() == name) return qobject_cast<T*>(page);
    for (T* widget : page->findChildren<T*>(name)) {
      if (widget->isVisibleTo(page)) return widget;
    }
    return nullptr;
  }

  // Scrolls the named control of the page on top into view and taps it at the window.
  void tap(const QString& name) {
    QWidget* target = find(name);
    ASSERT_TRUE(target) << name.toStdString();
    tapWidget(target);
  }
  void tapWidget(QWidget* target) {
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(target, 0, 0);
        break;
      }
    }
    ASSERT_TRUE(waitClickable(target)) << target->objectName().toStdString();
    sounds.clock.advanceSeconds(5);
    QWidget* w = window.get();
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, target->mapTo(w, target->rect().center()));
    QCoreApplication::processEvents();
  }
  // Waits until a page with this object name is on top and at rest.
  bool reached(const QString& name) {
    return waitUntilSettled([&] { return top()->findChild<QWidget*>(name) || top()->objectName() == name; }) &&
           waitUntilSettled([&] { return routesSettled(window.get()); });
  }

  bool enabled(const QString& name) const {
    QWidget* target = find(name);
    return target && target->isEnabled();
  }

  // Every text shown under the named widget, in order.
  QStringList texts(const QString& name) const {
    QStringList out;
    QWidget* root = find(name);
    if (!root) return out;
    for (const OrvoText* text : root->findChildren<OrvoText*>()) {
      if (text->isVisibleTo(root)) out << text->text();
    }
    return out;
  }
  QString statusOf(const QString& name) const {
    auto* status = find<CanonicalStatus>(name);
    return status && status->isVisibleTo(top()) ? status->message() : QString();
  }
};

// What one sound operation of the fake record does.
enum class FakeOutcome { succeed, fail, unavailable, raise, late };

struct FakeSoundAdapters {
  FakeOutcome apply = FakeOutcome::succeed, preview = FakeOutcome::succeed, run = FakeOutcome::succeed,
              stop = FakeOutcome::succeed, refresh = FakeOutcome::succeed;
  // The message each answer carries (through the page's filter).
  QString message = QStringLiteral("Adapter said yes.");
  std::optional<OrvoOsSoundSettingsState> answeredSettings;  // apply's value; the given settings when unset
  OrvoOsSoundDiagnosticsSnapshot snapshot;
  QStringList calls;
  // Late operations wait for release().
  std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
  // How many late operations have answered.
  std::shared_ptr<int> lateAnswered = std::make_shared<int>(0);

  FakeSoundAdapters() { gate->start(); }
  void release() {
    gate->finish();
    gate = std::make_shared<QPromise<void>>();
    gate->start();
  }

  template <typename T>
  static QCoro::Task<OrvoCanonicalAdapterResult<T>> answer(FakeOutcome outcome, QString message, T value,
                                                         std::shared_ptr<QPromise<void>> gate, std::shared_ptr<int> answered) {
    using R = OrvoCanonicalAdapterResult<T>;
    switch (outcome) {
      case FakeOutcome::succeed: co_return R::success(std::move(value), message);
      case FakeOutcome::fail: co_return R::failed(message);
      case FakeOutcome::unavailable: co_return R::unavailable(message);
      case FakeOutcome::raise: throw OrvoStateError(QStringLiteral("/secret/path exception"));
      case FakeOutcome::late: {
        const QFuture<void> waiting = gate->future();
        co_await waiting;
        ++*answered;
        co_return R::success(std::move(value), message);
      }
    }
    co_return R::failed(message);
  }

  OrvoCanonicalProfileAdapters record(bool withValues = true) {
    OrvoCanonicalProfileAdapters adapters;
    if (withValues) {
      adapters.osSoundSettings = snapshot.settings;
      adapters.osSoundDiagnostics = snapshot;
    }
    adapters.applyOsSoundSettings = [this](OrvoOsSoundSettingsState settings) {
      calls << "apply";
      return answer(apply, message, answeredSettings.value_or(settings), gate, lateAnswered);
    };
    adapters.previewOsSoundTheme = [this](OrvoOsSoundTheme theme) {
      calls << "preview " + OrvoOsSoundThemes::wireName(theme);
      return answer(preview, message, true, gate, lateAnswered);
    };
    adapters.runOsSoundEssentialTest = [this] {
      calls << "run";
      return answer(run, message, true, gate, lateAnswered);
    };
    adapters.stopOsSoundEssentialTest = [this] {
      calls << "stop";
      return answer(stop, message, true, gate, lateAnswered);
    };
    adapters.refreshOsSoundDiagnostics = [this] {
      calls << "refresh";
      return answer(refresh, message, snapshot, gate, lateAnswered);
    };
    return adapters;
  }
};

}  // namespace orvo::test
