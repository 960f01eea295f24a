// The Fitness page at its window: a temporary HOME, a fixed local clock, a gate in front of every
// file write (held, failed or let through), and the page in a navigator under a messenger, with
// or without a presentation scope. Input goes to the QWindow.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/fitness/orvo_fitness_store.h"
#include "app/fitness/pages/orvo_fitness_page.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

// Stands in front of the real writer: counts writes, can hold them until released and can fail
// chosen ones (by their number, from 1).
class WriteGate {
 public:
  OrvoFitnessStore::Writer writer() {
    return [this](const QString& file, const QByteArray& bytes) {
      int number = 0;
      {
        std::unique_lock lock(mutex_);
        number = ++started_;
        changed_.wait(lock, [&] { return !held_ || released_ >= number; });
      }
      const bool fail = failing_.contains(number);
      if (!fail) {
        // What the store's own writer does: folders 0700, the file 0600, atomically.
        orvoEnsurePrivateDirectory(QFileInfo(file).absolutePath());
        orvoAtomicWriteFile(file, bytes, OrvoFileMode::Private, QStringLiteral(".tmp"));
      }
      {
        std::lock_guard lock(mutex_);
        ++finished_;
      }
      if (fail) throw OrvoStateError(QStringLiteral("The disk is full."));
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Lets the next held write through.
  void releaseOne() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  void releaseAll() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  void failWrite(int number) {
    std::lock_guard lock(mutex_);
    failing_ << number;
  }
  int started() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  int finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int started_ = 0, finished_ = 0, released_ = 0;
  QList<int> failing_;
};

inline OrvoFitnessState withWorkout(QList<OrvoWorkoutItem> items) {
  OrvoFitnessState::Changes changes;
  changes.workout = std::move(items);
  return OrvoFitnessState().copyWith(changes);
}

inline int fileModeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

class FitnessPageFixture : public ::testing::Test {
 public:
  // 10 June 2026, 09:30 local time.
  QDateTime clock = QDateTime(QDate(2026, 6, 10), QTime(9, 30));

  QString stateFile() const { return home.path(QStringLiteral(".local/share/orvo/fitness/state.json")); }

  void writeState(const OrvoFitnessState& state) { writeBytes(OrvoFitnessStore::encode(state)); }
  void writeBytes(const QByteArray& bytes) {
    QDir().mkpath(home.path(QStringLiteral(".local/share/orvo/fitness")));
    QFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  QByteArray stateBytes() const {
    QFile file(stateFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // What the page reads and writes: the fixture's clock, home, food catalog and write gate.
  OrvoFitnessPage::Dependencies dependencies() {
    OrvoFitnessPage::Dependencies deps;
    deps.now = [this] { return clock; };
    deps.environment = environment ? *environment : home.environment();
    deps.readFoodCatalog = readFoodCatalog;
    deps.writer = gate.writer();
    return deps;
  }

  // Opens the page; waits until it has left loading.
  void open(bool presentation = false, QSize size = {800, 1200}) {
    const OrvoFitnessPage::Dependencies deps = dependencies();
    navigator = new OrvoNavigator;
    auto* messenger = new OrvoMessenger;
    messenger->setChild(navigator);
    if (presentation) {
      auto* scope = new OrvoTamberloPresentation(look);
      auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(look.visualStyle, look.night));
      scope->setChild(theme);
      theme->setChild(messenger);
      window.reset(scope);
    } else {
      window.reset(messenger);
    }
    window->resize(size);
    window->show();
    page = new OrvoFitnessPage(deps);
    navigator->push(new OrvoRoute(page, QStringLiteral("fitness")));
    ASSERT_TRUE(waitUntil([&] { return page && !page->isLoading(); }));
    ASSERT_TRUE(waitUntilSettled([&] { return routesSettled(window.get()); }));
  }

  void TearDown() override {
    gate.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return gate.finished() == gate.started(); }));
    window.reset();
    QCoreApplication::processEvents();
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* found : window->findChildren<T*>(name)) {
      if (found->isVisible()) return found;
    }
    return nullptr;
  }
  QAbstractButton* button(const QString& text) const {
    for (QAbstractButton* found : window->findChildren<QAbstractButton*>()) {
      if (found->isVisible() && (found->text() == text || found->accessibleName() == text)) return found;
    }
    return nullptr;
  }
  QString snackText() const {
    auto* messenger = OrvoMessenger::maybeOf(navigator);
    return messenger && messenger->currentSnackBar() ? messenger->currentSnackBar()->text() : QString();
  }
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(waitClickable(widget)) << widget->objectName().toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window.get(), widget->rect().center()));
    QCoreApplication::processEvents();
  }
  void click(const QString& nameOrText) {
    QWidget* target = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      target = find(nameOrText);
      if (!target) target = button(nameOrText);
      return target != nullptr;
    })) << nameOrText.toStdString();
    click(target);
  }
  // Chooses a segment of the tab control: 0 Exercises, 1 Diet.
  void chooseTab(int index) {
    OrvoSegmentedButton* tabs = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tabs = find<OrvoSegmentedButton>(QStringLiteral("fitness-tabs"))) != nullptr; }));
    ASSERT_TRUE(waitClickable(tabs));
    const QPoint at = tabs->mapTo(window.get(), tabs->segmentRect(index).center().toPoint());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
  }
  // Opens the level dialog and picks a level.
  void createPlan(const QString& level) {
    click(QStringLiteral("fitness-create-daily-plan"));
    click(QStringLiteral("fitness-level-") + level);
  }

  TempHome home;
  WriteGate gate;
  // The look open(true) puts above the page.
  OrvoTamberloPresentation::Values look;
  std::optional<OrvoEnvironmentMap> environment;
  std::function<QByteArray()> readFoodCatalog;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  QPointer<OrvoFitnessPage> page;
};

}  // namespace orvo::test
