/*
 * Builds a real window around the seven-game page and drives it through mouse and key events,
 * while time, settings, words and seed come from the fixture. SetUp leaves an empty root page on
 * the navigator, and open() pushes a game page above it that the other helpers then act on. Game
 * time moves only through advance(), and the helpers that act on the page end in settle(), so a
 * test can read the result straight afterwards. The progress file is reached both by the store and
 * directly by path, which lets a test plant or inspect its exact bytes. TearDown takes the window
 * down before the store.
 */
#include "tests/games/pages/games_page_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

void GamesPageTest::SetUp() {
  store = std::make_unique<GameProgressStore>(dir.path() + "/games");
  services.progress = store.get();
  services.clock = &clock;
  services.platform = &platform;
  services.seed = 5;
  // The same seven words are answered whatever the flag, and with nothing awaited inside, the task
  // finishes without suspending.
  services.words = [](bool) -> QCoro::Task<GameWords> { co_return GameWords{"cat", "cats", "tree", "abcd", "bake", "bird", "fish"}; };
  window = std::make_unique<QWidget>();
  auto* appearanceScope = new OrvoAppearanceScope(&appearance, window.get());
  scope = appearanceScope;
  navigator = new OrvoNavigator;
  if (branded) {
    auto* presentation = new OrvoTamberloPresentation({});
    appearanceScope->setChild(presentation);
    presentation->setChild(navigator);
  } else {
    appearanceScope->setChild(navigator);
  }
  navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
  window->resize(windowSize);
  scope->setGeometry(window->rect());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // A widget has keyboard focus only in an active window, and sendKey() depends on that focus.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

void GamesPageTest::TearDown() {
  // The page holds pointers to the store, clock and platform, so it has to go while they still
  // exist.
  window.reset();
  settle();
  // Saves still queued would resume after the store is gone: a read waits for all of them.
  try {
    // Only the waiting counts here, so the records read and any failure to read them are dropped.
    orvo::test::waitFor(store->read());
  } catch (...) {
  }
  // Preference writes run on the worker pool.
  orvo::test::waitForWorkerPool();
}

// A second call pushes another page over the first and points page at the new one. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value.
SevenGamePage* GamesPageTest::open(GameKind kind) {
  page = new SevenGamePage(kind, services);
  navigator->push(new OrvoRoute(page));
  EXPECT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()) && page->isVisible(); }));
  settle();
  return page;
}

void GamesPageTest::arrive() {
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()); }));
  settle();
}

void GamesPageTest::settle(int ms) {
  // Handling one event may post another, so several short rounds are run, each limited to 5 ms.
  // Real time passes here, but the injected clock stands still.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (ms) QTest::qWait(ms);
  QCoreApplication::processEvents();
}

void GamesPageTest::advance(int ms) {
  clock.advanceMillis(ms);
  settle();
}

OrvoButton* GamesPageTest::button(const QString& name) const {
  // Null means there is no such button under the page, which tests use to check its absence; a
  // hidden button is still found.
  return page ? page->findChild<OrvoButton*>(name) : nullptr;
}

void GamesPageTest::click(QWidget* target) {
  ASSERT_TRUE(target) << "nothing to click";
  ASSERT_TRUE(orvo::test::waitClickable(target)) << target->objectName().toStdString();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
  settle();
}

void GamesPageTest::clickButton(const QString& name) {
  // A rebuilt board's buttons take their state once shown, so the wait is for that, not for luck.
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    settle();
    // Looked up afresh on every pass, since a rebuild may have deleted the button found before.
    const OrvoButton* target = button(name);
    return target && target->isEnabled();
  })) << name.toStdString();
  click(button(name));
}

QPoint GamesPageTest::inWindow(QWidget* widget, QPointF local) const {
  return widget->mapTo(window.get(), local.toPoint());
}

void GamesPageTest::drag(QWidget* widget, QPointF from, QPointF by, int moves, int ms) {
  QWindow* handle = window->windowHandle();
  QTest::mousePress(handle, Qt::LeftButton, {}, inWindow(widget, from));
  // Each step is a fraction of the whole way: four moves by 40 land at 10, 20, 30 and 40. Without
  // the cast to double, integer division would give 0 for every step but the last.
  for (int i = 1; i <= moves; ++i) QTest::mouseMove(handle, inWindow(widget, from + by * (double(i) / moves)), ms);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, inWindow(widget, from + by), 1);
  settle();
}

bool GamesPageTest::sendKey(QEvent::Type type, int code, bool repeat) {
  struct Spy : QObject {
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) seen = true;
      // Returning false lets the page handle the key as usual, so watching changes nothing.
      return false;
    }
  } spy;
  page->installEventFilter(&spy);  // keys the game does not take travel on to the page
  QKeyEvent event(type, code, Qt::NoModifier, QString(), repeat);
  QCoreApplication::sendEvent(window->windowHandle(), &event);
  page->removeEventFilter(&spy);
  settle();
  return spy.seen;
}

void GamesPageTest::resizeWindow(QSize size) {
  window->resize(size);
  scope->setGeometry(window->rect());
  settle();
}

QStringList GamesPageTest::shownTexts() const {
  QStringList out;
  if (!page) return out;
  for (const OrvoText* text : page->findChildren<OrvoText*>()) {
    // Asks about visibility relative to the page, so what hides the page itself does not empty the
    // list.
    if (text->isVisibleTo(page)) out << text->text();
  }
  return out;
}

void GamesPageTest::writeProgress(const QByteArray& bytes) {
  // Opening a file for writing does not create its folder, which may not exist before the store's
  // first save.
  QDir().mkpath(dir.path() + "/games");
  QFile file(dir.path() + "/games/progress.json");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QByteArray GamesPageTest::progressFile() const {
  QFile file(dir.path() + "/games/progress.json");
  // A missing file and an empty one both give empty bytes, so isEmpty() serves as the check that
  // nothing was saved.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace orvo::test
