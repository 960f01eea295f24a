// A window with a messenger and a navigator to show the Living Bible pages, their dialogs, sheets
// and snack bars in; a temporary data home; the fake clock; and the journey and reader files.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtTest/QTest>
#include <functional>
#include <memory>

#include "app/bible/living_bible_store.h"
#include "app/common/orvo_clock.h"
#include "app/games/living_bible/living_bible_page.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"

class OrvoMessenger;
class OrvoNavigator;
class OrvoTamberloPresentation;

namespace livingbibletest {

// The edition and the story every test shares (the real ones).
OrxBible::Shared edition();
BibleStory::Shared story();

class PageFixture : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  OrvoFakeClock clock;
  std::unique_ptr<QWidget> window;
  OrvoTamberloPresentation* presentation = nullptr;
  OrvoMessenger* messenger = nullptr;
  OrvoNavigator* navigator = nullptr;
  // Every snack bar shown and not yet read by snack(): a bar's own timer may end it before a slow
  // run looks, so it is noted when it shows.
  QStringList shownSnacks;

  void SetUp() override;
  void TearDown() override;
  // Rebuilds the window, with or without a presentation scope, at a size.
  void makeWindow(QSize size, bool withPresentation = false);

  QString folder() const { return home.dataHome() + QStringLiteral("/orvo/living_bible"); }
  QString filePath(const char* name) const { return folder() + u'/' + QLatin1String(name); }
  QByteArray readFile(const char* name) const;
  void writeFile(const char* name, const QByteArray& bytes);
  LivingBibleStore store() const { return LivingBibleStore(folder()); }
  // Makes every replacement of the file fail (its ".pending" sibling is a folder), even for root.
  void blockWrites(const char* name);
  void unblockWrites(const char* name);
  LivingBibleSources sources(const QString& storyFolder = QStringLiteral(":/assets/bible"));

  // Pushes a journey page and waits for its load.
  LivingBiblePage* openJourney(const QString& storyFolder = QStringLiteral(":/assets/bible"));
  void push(QWidget* page);

  // The visible widget with that identity key, or null.
  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisibleTo(window.get())) return widget;
    }
    return nullptr;
  }
  // Scrolls the widget into view and clicks its middle through the window.
  void click(QWidget* target);
  void typeInto(QWidget* field, const QString& text);
  // The oldest unread snack bar's text, waited for and dismissed; "(no snack bar)" when none came.
  QString snack();
  bool hasSnack() const;
  // Runs the loop (deferred deletions included) until the condition holds, then a few turns more
  // so that widgets shown in the meantime are on screen.
  bool until(const std::function<bool()>& condition, int timeoutMs = 5000);
  void settle(int turns = 10);
  QImage grab() const;
};

}  // namespace livingbibletest
