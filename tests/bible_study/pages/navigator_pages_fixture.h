// The navigator's rig: a small 66-book edition (Genesis 1-2, Leviticus 1 with "grace" in 57
// verses, Psalm 23, John 3), a repository with a built-in lexicon and topical index, the study
// library on the loopback functions host ("dictionary-easton", "john-gill-gen", "john-gill-jhn"),
// a private preference store, a fake clock and lifecycle, a switchable owner, and a window with
// a messenger and a navigator to show the entry, its sheets and snack bars in.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/bible_study/navigator_progress.h"
#include "app/bible_study/navigator_saved.h"
#include "app/bible_study/pages/navigator_entry.h"
#include "app/bible_study/pages/navigator_page.h"
#include "app/bible_study/pages/navigator_study_sheet.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_preferences.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_study_library.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

// The repository is taken by value, so the coroutine frame holds its own shared reference and does
// not depend on the caller's variable.
inline QCoro::Task<StudyRepository::Shared> readyRepository(StudyRepository::Shared repository) { co_return repository; }

// A test first calls open() or showEntry(), then drives the result through study(), click() and
// the find helpers, which dereference window or entry and so need one of those calls before them.
// Members are destroyed in reverse order of declaration: what the entry points to (auth,
// lifecycle, clock, preferences) must stay declared above window.
class NavigatorRig : public ::testing::Test {
 protected:
  TempHome home;
  TestServer server;
  FakeFirebaseBackend backend{OrvoClock::system()};
  StudyLibraryFunctions library{backend};
  QTemporaryDir dir;
  // The path is built from dir during member initialisation, so dir has to stay declared before
  // this.
  OrvoPreferences preferences{dir.path() + QStringLiteral("/preferences.json")};
  OrvoFakeClock clock;
  OrvoPlatformSettings lifecycle;
  // The owner callback in inputs() reads this at each call, so a change reaches an entry that is
  // already open.
  QString uid = QStringLiteral("u1");
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  StudyRepository::Shared repository;
  std::unique_ptr<QWidget> window;
  // These three are plain pointers that the rig never deletes. They are null until a window is
  // built and dangle once that window is destroyed.
  OrvoMessenger* messenger = nullptr;
  OrvoNavigator* navigator = nullptr;
  NavigatorEntry* entry = nullptr;
  QList<std::pair<QString, QString>> chats;
  // Holding the shared pointers keeps each port alive past the window, so a test can still inspect
  // a port whose entry is gone.
  QList<std::shared_ptr<OrvoNavigatorProgressPort>> sunk;

  NavigatorRig() {
    backend.serveOn(server);
    preferences.load();
    library.publish(StudyLibraryFunctions::makeModule(
        QStringLiteral("dictionary-easton"), QStringLiteral("dictionary"),
        {{{"id", "love"}, {"gloss", "Love"}, {"text", "Easton on love."}},
         {{"id", "grace"}, {"gloss", "Grace"}, {"text", "Easton on grace."}}},
        QStringLiteral("Easton's Dictionary")));
    library.publish(StudyLibraryFunctions::makeModule(
        QStringLiteral("john-gill-gen"), QStringLiteral("commentary"),
        {{{"id", "gen-1-1"}, {"text", "Gill on the beginning."}, {"reference", "1:1:1"}}},
        QStringLiteral("John Gill on Genesis")));
    // References read book:chapter:verse, so 43:3:16 is John 3:16, matching book 43 in edition().
    // Of John's 17 verses there, just 16 and 17 have commentary here.
    library.publish(StudyLibraryFunctions::makeModule(
        QStringLiteral("john-gill-jhn"), QStringLiteral("commentary"),
        {{{"id", "jhn-3-16"}, {"text", "Gill on John 3:16."}, {"reference", "43:3:16"}},
         {{"id", "jhn-3-17"}, {"text", "Gill on John 3:17."}, {"reference", "43:3:17"}}},
        QStringLiteral("John Gill on John")));
    repository = std::make_shared<StudyRepository>(edition(), builtIns());
  }
  ~NavigatorRig() override {
    // The widgets go first, while the stores, clock and auth they were given still exist, and
    // before the waits below, so that the page cannot queue new work behind them.
    window.reset();
    // Saves still in flight finish before their store and its folder go: a last write queues
    // behind them.
    orvo::test::waitFor(preferences.setBool(QStringLiteral("test.teardown"), true));
    // The study library's cache writes run on the worker pool.
    orvo::test::waitForWorkerPool();
  }

  // Each verse is stored twice, under its book's chapter and in one flat list in canonical order.
  // The total is 142: Genesis 5, Exodus 1, Leviticus 57, Psalms 1, John 17 and one for each of the
  // other 61 books.
  static OrxBible::Shared edition() {
    QList<OrxBook> books;
    QList<OrxVerse> all;
    // Verse numbers come from position, counted from 1: the sixteenth text given for John 3, at
    // index 15, becomes 43:3:16. Inserting a text in the middle renumbers the ones after it.
    const auto chapterOf = [](int book, int chapter, const QStringList& texts) {
      QList<OrxVerse> verses;
      for (int v = 0; v < texts.size(); ++v) verses.append({OrxReference(book, chapter, v + 1), texts[v]});
      return verses;
    };
    for (int number = 1; number <= 66; ++number) {
      QString name = QStringLiteral("Book %1").arg(number);
      QList<int> numbers;
      QHash<int, QList<OrxVerse>> chapters;
      // Captures this book's number, lists and map by reference, so it belongs inside the loop.
      // Chapters must be added in ascending order, because both the chapter list and the flat
      // verse list keep the order of the calls.
      const auto add = [&](int chapter, const QStringList& texts) {
        numbers.append(chapter);
        chapters.insert(chapter, chapterOf(number, chapter, texts));
        all.append(chapters[chapter]);
      };
      switch (number) {
        case 1:
          name = QStringLiteral("Genesis");
          add(1, {QStringLiteral("In the beginning God created the heavens and the earth."),
                  QStringLiteral("The earth was formless and empty."),
                  QStringLiteral("God said, Let there be light, and there was light.")});
          add(2, {QStringLiteral("The heavens and the earth were finished."), QStringLiteral("On the seventh day God rested.")});
          break;
        case 2:
          name = QStringLiteral("Exodus");
          add(1, {QStringLiteral("Now these are the names of the sons of Israel.")});
          break;
        case 3: {
          name = QStringLiteral("Leviticus");
          QStringList texts;
          // The word stands twice in each verse, once capitalised, so a count of matching verses
          // gives 57 while a count of occurrences that ignores case gives 114.
          for (int v = 1; v <= 57; ++v) texts << QStringLiteral("Grace upon grace in verse %1.").arg(v);
          add(1, texts);
          break;
        }
        case 19:
          name = QStringLiteral("Psalms");
          // The chapter list of this book is just {23}, as John's is just {3}: a chapter number is
          // not an index into the list.
          add(23, {QStringLiteral("Yahweh is my shepherd: I shall lack nothing.")});
          break;
        case 43:
          name = QStringLiteral("John");
          add(3, {QStringLiteral("Jesus answered him."), QStringLiteral("Nicodemus said to him."),
                  QStringLiteral("Jesus said to him, Most certainly."), QStringLiteral("He said more."),
                  QStringLiteral("Born of water."), QStringLiteral("Born of flesh."), QStringLiteral("Do not marvel."),
                  QStringLiteral("The wind blows."), QStringLiteral("How can these things be?"),
                  QStringLiteral("Are you the teacher?"), QStringLiteral("We speak what we know."),
                  QStringLiteral("If I told you earthly things."), QStringLiteral("No one has ascended."),
                  QStringLiteral("As Moses lifted up the serpent."),
                  QStringLiteral("that whoever believes in him should not perish, but have eternal life."),
                  QStringLiteral("For God so loved the world, that he gave his one and only Son."),
                  QStringLiteral("For God did not send his Son into the world to judge the world.")});
          break;
        default:
          add(1, {QStringLiteral("Verse of book %1.").arg(number)});
          break;
      }
      books.append(OrxBook(number, name, numbers, chapters));
    }
    return std::make_shared<OrxBible>(books, all);
  }

  // The id doubles as the title and ends the source and asset paths. The record count is taken
  // from the list itself, so manifest and records cannot disagree.
  static StudyModule builtIn(const QString& id, StudyModuleType type, QList<StudyRecord> records) {
    StudyModuleManifest manifest;
    manifest.id = id;
    manifest.title = id;
    manifest.type = type;
    manifest.language = QStringLiteral("en");
    manifest.license = QStringLiteral("Public Domain");
    manifest.attribution = QStringLiteral("Built in");
    manifest.sourceUrl = QStringLiteral("https://example.org/") + id;
    manifest.referenceSystem = QStringLiteral("orx");
    manifest.recordCount = records.size();
    manifest.asset = QStringLiteral("assets/bible/study_%1.json").arg(id);
    return StudyModule(manifest, records);
  }
  // One string fills both text and definition, and the original word is derived from the id:
  // "G26#1" gives "orig-G26#1".
  static StudyRecord record(const QString& id, const QString& gloss, const QString& text, QStringList aliases = {}) {
    StudyRecord r;
    r.id = id;
    r.gloss = gloss;
    r.text = text;
    r.definition = text;
    r.original = QStringLiteral("orig-") + id;
    r.aliases = aliases;
    return r;
  }
  static QList<StudyModule> builtIns() {
    return {builtIn(QStringLiteral("test-greek"), StudyModuleType::lexicon,
                    {record(QStringLiteral("G26#1"), QStringLiteral("love"), QStringLiteral("Love, goodwill."))}),
            builtIn(QStringLiteral("test-topics"), StudyModuleType::concordance,
                    {record(QStringLiteral("topic-grace"), QStringLiteral("Grace"), QStringLiteral("Lev 1:1; Lev 1:2"),
                            {QStringLiteral("grace")})})};
  }

  // Each call makes fresh options over the same preferences, clock, lifecycle and cache folder, so
  // entries opened one after another in a test share them. They hold pointers into the rig, which
  // must outlive the entry.
  NavigatorEntryOptions options() {
    NavigatorEntryOptions o;
    o.library.endpoint = server.url(QStringLiteral("/navigatorLibrary"));
    o.library.ssl = server.clientSslConfiguration();
    o.library.cacheDirectory = dir.path() + QStringLiteral("/library");
    o.preferences = &preferences;
    o.clock = &clock;
    o.lifecycle = &lifecycle;
    // The lambda keeps its own reference to the repository of this moment. A test that wants
    // another one must assign it before opening the entry.
    const StudyRepository::Shared shared = repository;
    o.repository = [shared] { return readyRepository(shared); };
    return o;
  }

  NavigatorEntryInputs inputs() {
    NavigatorEntryInputs in;
    in.owner = [this] { return uid; };
    in.requireIdToken = []() -> QCoro::Task<QString> { co_return QString(); };
    in.auth = auth.get();
    in.openLivingChat = [this](QString persona, QString draft) { chats.append({persona, draft}); };
    in.progressSink = [this](std::shared_ptr<OrvoNavigatorProgressPort> progress) { sunk.append(progress); };
    return in;
  }

  // The entry in a window of the given size and text size; waits for the library and the saved
  // store.
  NavigatorEntry* open(int width = 480, int height = 800, double textScale = 1.0) {
    // The cast gives the null a type, so the constructor is chosen for a platform settings
    // pointer.
    auto* media = new OrvoMediaScope(static_cast<OrvoPlatformSettings*>(nullptr));
    media->setTextScale(textScale);
    // Takes ownership of the new window and deletes the one from an earlier call, together with
    // its child widgets.
    window.reset(media);
    window->resize(width, height);
    messenger = new OrvoMessenger(window.get());
    // The size is copied from the window as it is now, so the resize has to come first.
    messenger->setGeometry(window->rect());
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    entry = new NavigatorEntry(inputs(), options());
    navigator->push(new OrvoRoute(entry, QStringLiteral("/")));
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Loading, the saved store and the progress port are each waited for, as a test may use any of
    // them at once. A timeout records a failure but does not stop the function, which still
    // returns the entry.
    EXPECT_TRUE(waitUntil([this] { return !page()->isLoading() && page()->saved() && entry->progress(); }));
    settle();
    return entry;
  }
  // The entry in a window of the given size, under the app's presentation when `branded`; shown,
  // not waited for.
  void showEntry(bool branded, int width, int height) {
    window = std::make_unique<QWidget>();
    window->resize(width, height);
    // Created without a parent, because the branch below decides whether it sits inside the
    // presentation or directly in the window.
    messenger = new OrvoMessenger;
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    if (branded) {
      auto* presentation = new OrvoTamberloPresentation({}, window.get());
      presentation->setChild(messenger);
      presentation->setGeometry(window->rect());
    } else {
      messenger->setParent(window.get());
      messenger->setGeometry(window->rect());
    }
    entry = new NavigatorEntry(inputs(), options());
    navigator->push(new OrvoRoute(entry, QStringLiteral("/")));
    window->show();
  }
  NavigatorPage* page() const { return entry->page(); }
  // Null while no sheet is open, so check it before use, as the wait in study() does.
  NavigatorStudySheet* sheet() const { return page()->openSheet(); }

  void switchOwner(const QString& owner) {
    // The owner changes before the signal goes out, so that a listener asking for the owner in
    // response already gets the new one.
    uid = owner;
    Q_EMIT auth->changed();
  }
  // Several passes, since handling one event may post another. This does not wait for timers or
  // replies still to come; use waitUntil for those.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // Returns the first visible match by object name, or null. Hidden widgets are skipped, so a page
  // kept underneath with the same names is not picked by mistake.
  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // The match is exact, including case, and T must have a text() method.
  template <typename T>
  T* findText(const QString& text) const {
    for (T* widget : window->findChildren<T*>()) {
      if (widget->isVisible() && widget->text() == text) return widget;
    }
    return nullptr;
  }
  // Limiting the search to one scope tells apart buttons with the same label. A null scope gives
  // null, which click() then reports as nothing to click.
  static QWidget* buttonIn(QWidget* scope, const QString& text) {
    if (!scope) return nullptr;
    for (OrvoButton* button : scope->findChildren<OrvoButton*>()) {
      if (button->isVisible() && button->text() == text) return button;
    }
    return nullptr;
  }
  // The point is in the target's own coordinates. The click is sent to the native window, not to
  // the widget, so Qt delivers it to whatever lies on top there, and an overlay covering the
  // target receives it instead.
  void clickAt(QWidget* target, QPoint at) {
    ASSERT_TRUE(target) << "nothing to click";
    // Brought into view first, as a user would scroll to it.
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(target);
        settle();
      }
    }
    // The position is mapped only now, because the scrolling above may have moved the target.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), at));
    settle();
  }
  void click(QWidget* target) {
    ASSERT_TRUE(target) << "nothing to click";
    // A disabled control would ignore the click without a sign, and the test would fail later for
    // a less clear reason.
    ASSERT_TRUE(target->isEnabled());
    clickAt(target, target->rect().center());
  }
  // As a user would, waits for the control to show: a part built after a load is shown a turn later.
  void click(const QString& name) {
    // The result is not checked here: after a timeout the call below fails on a missing or
    // disabled target. The widget is looked up again there, since it may have been replaced
    // meanwhile.
    waitUntil([&] {
      QWidget* target = find(name);
      return target && target->isEnabled();
    });
    click(find(name));
  }
  // Opens a study as the page would and waits for its first search.
  NavigatorStudySheet* study(const QString& query, std::optional<OrxVerse> verse = std::nullopt) {
    // The task is kept but not awaited; opening proceeds while the wait below runs the event loop.
    QCoro::Task<void> opening = page()->openStudy(query, verse);
    EXPECT_TRUE(waitUntil([this] { return sheet() && !sheet()->isLoading() && !sheet()->isFreeReferenceLoading(); }));
    settle();
    return sheet();
  }
  // The text of the current snack bar of the messenger above `context`; dismissed afterwards.
  QString snack(QWidget* context) {
    OrvoMessenger* own = OrvoMessenger::maybeOf(context);
    // A missing messenger or a timeout yields a readable placeholder, so a comparison in the test
    // fails with a clear message and no null is dereferenced.
    if (!own || !waitUntil([&] { return own->currentSnackBar() != nullptr; }, 5000)) return QStringLiteral("(no snack bar)");
    // The text is copied before the bar is hidden, as the bar may not outlast that.
    const QString text = own->currentSnackBar()->text();
    own->hideCurrentSnackBar();
    settle();
    return text;
  }
  void shoot(const QString& name) {
    settle();
    // Written straight to the system's temporary folder and not to dir, so the picture remains
    // after the test. The same name overwrites the earlier picture.
    window->grab().save(QDir::tempPath() + QStringLiteral("/navigator-") + name + QStringLiteral(".png"));
  }
  // Reads from the rig's current repository; verse(43, 3, 16), for example, is the verse beginning
  // "For God so loved the world".
  OrxVerse verse(int book, int chapter, int number) const {
    return repository->bible()->verse(OrxReference(book, chapter, number));
  }
};

}  // namespace orvo::test
