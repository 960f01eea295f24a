// The fixture of the Helix page tests: a signed-in account on the functions host with the Helix
// backend, a window with a messenger and a navigator holding one page, a scripted location
// service, and helpers that find, click and type as a user would, at the window.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/helix/pages/orvo_helix_pages.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_helix_backend.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test::helix {

using nlohmann::ordered_json;
using orvo::test::HelixBackend;

// Runs the task to its end and reduces the outcome to one string: the message of a thrown
// OrvoError, or "succeeded". The task's own result is dropped, and an exception of another type
// passes through to the test.
template <typename T>
inline QString failureOfTask(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("succeeded");
}

// The fake needs just a pointer here; its bodies stand below the fixture class because they reach
// into its members.
class HelixPagesTest;

// Records the calls it gets in the fixture's log. The pointer is not owned, so the fixture must
// outlive each fake.
struct FakeHelixLocation : OrvoLocationServicePort {
  HelixPagesTest* test;
  explicit FakeHelixLocation(HelixPagesTest* t) : test(t) {}
  void setPermission(const QString& id) override;
  QCoro::Task<OrvoLocationResult> read(QString id) override;
  std::unique_ptr<OrvoLocationWatch> watch() override { return nullptr; }
  void dispose() override;
};

class HelixPagesTest : public ::testing::Test {
 public:
  // Calls in the order they came, such as "grant helix", "read helix", "dispose". It is public,
  // like the answer below, because the fake is no subclass of the fixture.
  QStringList locationLog;
  std::function<OrvoLocationResult()> locationAnswer;
  // Declared ahead of the backend and the account controller, which are built on it and so are
  // destroyed before it.
  OrvoFakeClock clock;

 protected:
  orvo::test::TempHome home;
  QTemporaryDir runtime;
  QTemporaryDir files;
  orvo::test::FakeFirebaseBackend functions{clock};
  orvo::test::TestServer server;
  HelixBackend helix{functions, server};
  std::unique_ptr<OrvoAuthController> auth;
  QString uid;
  std::unique_ptr<QWidget> window;
  OrvoMessenger* messenger = nullptr;
  OrvoNavigator* navigator = nullptr;
  // The root page under the route "/". Tests open their dialogs from it.
  QWidget* page = nullptr;
  OrvoHelixEnvironment environment;
  inline static const QString password = QStringLiteral("correct horse");

  // The backend and its accounts come first, then the sign-in that needs them, then the window.
  void SetUp() override {
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    functions.serveOn(server);
    functions.serveOsTransfers();
    uid = functions.addAccount(email("alice"), password).uid;
    functions.addAccount(email("bob"), password);
    OrvoAuthController::Dependencies d;
    d.config = orvo::test::FakeFirebaseBackend::config(server);
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(std::move(d));
    signIn("alice");
    environment.clock = &clock;
    // Each call makes a new fake, and all of them write to the one log.
    environment.makeLocation = [this]() -> std::unique_ptr<OrvoLocationServicePort> {
      return std::make_unique<FakeHelixLocation>(this);
    };
    // Runs at the moment of a read, so the fix carries the clock's time then, and a test may swap
    // the answer between reads.
    locationAnswer = [this] {
      return OrvoLocationResult{OrvoLocationStatus::ready, std::nullopt,
                                OrvoLocationFix{51.5, -0.12, 8, clock.nowMicros(), OrvoLocationSource::gps}};
    };
    window = std::make_unique<QWidget>();
    window->resize(1000, 1000);
    messenger = new OrvoMessenger(window.get());
    messenger->setGeometry(window->rect());
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    page = new QWidget;
    navigator->push(new OrvoRoute(page, QStringLiteral("/")));
    window->show();
    // The click helpers press on the native window, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // The window goes while the controller, clock and environment its pages use still exist. The
  // variable is unset so that the next test does not inherit a path to a deleted folder.
  void TearDown() override {
    window.reset();
    qunsetenv("XDG_RUNTIME_DIR");
  }

  static QString email(const char* name) {
    return QLatin1String(name) + u'@' + QLatin1String(orvo::test::FakeFirebaseBackend::kDomain);
  }
  // Takes the bare name, not the address. Calling it again with another name changes the account
  // in the middle of a test.
  void signIn(const char* name) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), password))); }

  // The index counts visible matches; past the last one the result is null, so index 1 with one
  // visible match gives null.
  template <typename W = QWidget>
  W* shown(const char* name, int index = 0) const {
    QList<W*> found;
    for (W* widget : window->findChildren<W*>(QString::fromLatin1(name))) {
      if (widget->isVisibleTo(window.get())) found << widget;
    }
    return found.value(index);
  }
  bool appears(const char* name) {
    return orvo::test::waitUntil([this, name] { return shown(name) != nullptr; });
  }
  // Scrolls each enclosing scroll area, innermost first, then presses on the native window at the
  // widget's centre. Qt's own hit testing picks the receiver, so a widget lying on top would take
  // the press.
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(widget);
    }
    QCoreApplication::processEvents();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window.get(), widget->rect().center()));
    QCoreApplication::processEvents();
  }
  void click(const char* name, int index = 0) {
    ASSERT_TRUE(appears(name)) << name;
    QWidget* target = shown(name, index);
    // A dialog still closing over it would take the press, and a dialog scrolls a new message into
    // view over a few frames, which can take the button out of reach again.
    ASSERT_TRUE(orvo::test::scrollUntilClickable(target, 3)) << name;
    click(target);
  }
  // Sets the text directly, without focus or key events, and replaces what was there.
  void type(const char* name, const QString& text, int index = 0) {
    ASSERT_TRUE(appears(name)) << name;
    auto* field = shown<OrvoTextField>(name, index);
    ASSERT_NE(field, nullptr) << name << index;
    field->setText(text);
  }
  // A missing label and an empty one both give an empty string.
  QString line(const char* name) const {
    auto* text = shown<OrvoText>(name);
    return text ? text->text() : QString();
  }
  bool says(const char* name, const QString& expected) {
    return orvo::test::waitUntil([&] { return line(name) == expected; });
  }
  QStringList runtimeEntries() const { return QDir(runtime.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
};

inline void FakeHelixLocation::setPermission(const QString& id) { test->locationLog << QStringLiteral("grant ") + id; }
inline QCoro::Task<OrvoLocationResult> FakeHelixLocation::read(QString id) {
  test->locationLog << QStringLiteral("read ") + id;
  co_return test->locationAnswer();
}
inline void FakeHelixLocation::dispose() { test->locationLog << QStringLiteral("dispose"); }

}  // namespace orvo::test::helix
