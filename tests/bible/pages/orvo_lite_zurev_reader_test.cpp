// The Zurev reader: the first screen, a load's result, search and counts, the failed load's
// notice, the empty states and the reading page.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include "app/bible/pages/orvo_lite_zurev_reader.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/orvo_test_looks.h"

namespace {

// Drives the reader and its reading page much as a user would, with the loader replaced by a
// coroutine that waits on a completion the test settles by hand. The fixture nests media scope,
// messenger, navigator and route around the reader; open() comes first, then answer() or refuse()
// settles the load under way. Each of these runs the queued events before it returns, so the
// checks that follow see the updated widgets, found by object name, or ask the reader itself. The
// single-entry page and the bar's look are tested without the fixture, on widgets built in the
// test.
OrvoZurevEntry zurevEntry(qint64 id, qint64 chapter, const QString& text) {
  return {OrvoZurevVolume::zurev, id, chapter, text};
}

// The ids come as 5, 1, 2, 3, 4, 6, so an ordered list cannot arise by chance. Entry 6 holds only
// blanks, and the Revelation entry shares id 1 with a Zurev entry, so an id alone does not name a
// reading. Chapters 2, 21, 200 and 12 feed the search for "zurev 2".
QList<OrvoZurevEntry> sampleEntries() {
  return {zurevEntry(5, 3, QStringLiteral("Peace in the morning")),
          zurevEntry(1, 2, QStringLiteral("First light")),
          zurevEntry(2, 21, QStringLiteral("Second hour")),
          zurevEntry(3, 200, QStringLiteral("Third watch")),
          zurevEntry(4, 12, QStringLiteral("They spoke of zurev 2 by name")),
          zurevEntry(6, 12, QStringLiteral("  ")),
          {OrvoZurevVolume::revelation, 1, 1, QStringLiteral(" A revealed word ")}};
}

class ZurevReaderTest : public ::testing::Test {
 protected:
  // The reader in a phone-wide window, its texts at `textScale` times their size.
  void open(QList<OrvoZurevEntry> initial = {}, double textScale = 1.0, int height = 860) {
    top = std::make_unique<OrvoMediaScope>();
    top->setTextScale(textScale);
    window = new OrvoMessenger;
    top->setChild(window);
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    // The coroutine uses the captured `this` only before it suspends; afterwards it needs just
    // `waiting`, which lives in its own frame. It can therefore resume after the reader, and the
    // closure with it, is gone. Each load waits on whatever completion `pending` holds when the
    // load starts.
    reader = new OrvoLiteZurevReader(std::move(initial), [this]() -> QCoro::Task<QList<OrvoZurevEntry>> {
      ++loads;
      auto waiting = pending.wait();
      co_return co_await waiting;
    });
    navigator->push(new OrvoRoute(reader, QStringLiteral("faith/zurev")));
    top->resize(420, height);
    top->show();
    settle();
  }
  // Settles the load that waits on `pending`. Before asking for another load a test assigns a
  // fresh completion, because this one is already settled.
  void answer(QList<OrvoZurevEntry> entries) {
    pending.complete(std::move(entries));
    settle();
  }
  void refuse() {
    pending.fail(std::make_exception_ptr(OrvoFormatError(QStringLiteral("Sign in to read your library."))));
    settle();
  }
  static void settle() {
    // Handling one event may queue another, so several rounds are run. No time is waited for: work
    // that hangs on a timer may still be outstanding afterwards.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    // Null when no descendant has both the name and the type. The reader itself must still be
    // alive.
    return reader->findChild<T*>(name);
  }
  // False for a missing widget as well as for a hidden one, so a negative check does not tell the
  // two apart. Qt calls a widget visible only if its ancestors are shown too, which is why open()
  // shows the top.
  bool shown(const QString& name) const {
    QWidget* widget = find(name);
    return widget && widget->isVisible();
  }
  QString count() const { return find<OrvoText>(QStringLiteral("zurev-result-count"))->text(); }
  void type(const QString& text) {
    // Replaces the whole query in one go rather than key by key, so a second call does not append
    // to the first.
    find<OrvoSearchField>(QStringLiteral("zurev-search"))->setText(text);
    settle();
  }
  QList<qint64> visibleIds() {
    QList<qint64> ids;
    for (const OrvoZurevEntry& entry : reader->visibleEntries()) ids << entry.globalId;
    return ids;
  }

  // Declared before `top`, so it is destroyed after it: the widgets are gone before the completion
  // that a load may still be waiting on.
  OrvoCompletion<QList<OrvoZurevEntry>> pending;
  int loads = 0;
  std::unique_ptr<OrvoMediaScope> top;
  OrvoMessenger* window = nullptr;
  OrvoNavigator* navigator = nullptr;
  // Does not own the reader; it turns null when the reader is deleted, which the closed-reader
  // test relies on.
  QPointer<OrvoLiteZurevReader> reader;
};

TEST_F(ZurevReaderTest, OpensLoadingThenListsTheLoadedVolumeInOrder) {
  open();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(count(), QStringLiteral("0 numbered readings"));
  EXPECT_TRUE(shown(QStringLiteral("zurev-loading")));
  EXPECT_FALSE(shown(QStringLiteral("zurev-empty-title")));
  EXPECT_EQ(find<OrvoLazyList>(QStringLiteral("zurev-reader-scroll"))->count(), 0);
  // A second request while the load runs is ignored.
  reader->loadLibrary();
  // The loader runs once per accepted request, so an unchanged counter proves the second call
  // never reached it.
  EXPECT_EQ(loads, 1);

  answer(sampleEntries());
  EXPECT_FALSE(shown(QStringLiteral("zurev-loading")));
  // The blank entry is left out; the rest by verse number.
  EXPECT_EQ(count(), QStringLiteral("5 numbered readings"));
  // Id 5, first in the sample, is now last, and the Revelation entry with id 1 adds no second 1,
  // as the other volume is selected.
  EXPECT_EQ(visibleIds(), (QList<qint64>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(shown(QStringLiteral("zurev-entry-zurev-1")));
  EXPECT_EQ(reader->indexGeneration(), 2);
}

TEST_F(ZurevReaderTest, SearchesTheSelectedVolume) {
  open();
  answer(sampleEntries());
  struct Case {
    QString query;
    QList<qint64> ids;
    QString count;
  };
  // Ids 1, 2 and 3 stand in chapters 2, 21 and 200 and match "zurev 2" by chapter. Id 4 is in
  // chapter 12 and matches by its text alone; id 5, in chapter 3, does not match. "peace" finds
  // "Peace", so case does not count.
  const Case cases[] = {
      // Chapters beginning with 2, and the text that holds the words; the trailing blank is trimmed.
      {QStringLiteral("zurev 2 "), {1, 2, 3, 4}, QStringLiteral("4 results")},
      {QStringLiteral("ZUREV CHAPTER"), {1, 2, 3, 4, 5}, QStringLiteral("5 results")},
      {QStringLiteral("peace"), {5}, QStringLiteral("1 results")},
      {QStringLiteral("   "), {1, 2, 3, 4, 5}, QStringLiteral("5 numbered readings")},
  };
  // Every case runs in the same reader, each query replacing the one before. The blank query has
  // to stay last, since the check after the loop looks at the field it leaves behind.
  for (const Case& c : cases) {
    type(c.query);
    EXPECT_EQ(visibleIds(), c.ids) << c.query.toStdString();
    EXPECT_EQ(count(), c.count) << c.query.toStdString();
  }
  // Blanks only: no search, yet the field is not empty.
  EXPECT_TRUE(shown(QStringLiteral("zurev-clear-search")));

  type(QStringLiteral("nothing like this"));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("zurev-empty-title"))->text(), QStringLiteral("No reading contains those words"));
  EXPECT_TRUE(shown(QStringLiteral("zurev-empty-clear")));
  QTest::mouseClick(find<OrvoButton>(QStringLiteral("zurev-empty-clear")), Qt::LeftButton);
  settle();
  EXPECT_EQ(reader->query(), QString());
  EXPECT_EQ(count(), QStringLiteral("5 numbered readings"));

  // Switching volume clears the search; the selected volume again keeps it.
  type(QStringLiteral("light"));
  reader->selectVolume(OrvoZurevVolume::zurev);
  EXPECT_EQ(reader->query(), QStringLiteral("light"));
  QTest::mouseClick(find<OrvoButton>(QStringLiteral("zurev-volume-revelation")), Qt::LeftButton);
  settle();
  EXPECT_EQ(reader->selectedVolume(), OrvoZurevVolume::revelation);
  EXPECT_EQ(reader->query(), QString());
  // The reader's query and the field's text are checked separately, because clearing one would not
  // prove that the other was cleared.
  EXPECT_EQ(find<OrvoSearchField>(QStringLiteral("zurev-search"))->text(), QString());
  EXPECT_EQ(count(), QStringLiteral("1 numbered readings"));
  EXPECT_EQ(find<OrvoSearchField>(QStringLiteral("zurev-search"))->label(), QStringLiteral("Search Revelation"));
}

TEST_F(ZurevReaderTest, AFailedFirstLoadShowsTheNoticeAndTryAgainLoads) {
  open();
  refuse();
  EXPECT_TRUE(reader->hasLoadError());
  EXPECT_TRUE(shown(QStringLiteral("zurev-load-error")));
  // A failed load must not pass for an empty library: the notice appears and the empty state stays
  // hidden.
  EXPECT_FALSE(shown(QStringLiteral("zurev-empty-title")));
  EXPECT_EQ(count(), QStringLiteral("0 numbered readings"));
  EXPECT_FALSE(shown(QStringLiteral("zurev-loading")));

  // The first completion has already failed, so the retry needs a new one to wait on.
  pending = {};
  QTest::mouseClick(find<OrvoButton>(QStringLiteral("zurev-try-again")), Qt::LeftButton);
  settle();
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(shown(QStringLiteral("zurev-load-error")));
  // A load that succeeds with no entries leads to the empty state, which offers a refresh; there
  // is no search to clear.
  answer({});
  EXPECT_EQ(find<OrvoText>(QStringLiteral("zurev-empty-title"))->text(), QStringLiteral("No saved readings yet"));
  EXPECT_TRUE(shown(QStringLiteral("zurev-empty-refresh")));
  EXPECT_FALSE(shown(QStringLiteral("zurev-empty-clear")));

  // A later failure keeps what an earlier load listed.
  pending = {};
  reader->loadLibrary();
  answer(sampleEntries());
  pending = {};
  reader->loadLibrary();
  refuse();
  EXPECT_EQ(count(), QStringLiteral("5 numbered readings"));
  EXPECT_TRUE(shown(QStringLiteral("zurev-load-error")));
}

// At the largest text size on a short phone the failed load's notice keeps the height of its
// wrapped sentences: the empty state, hidden below it, leaves it the room.
TEST_F(ZurevReaderTest, TheFailedLoadsNoticeShowsItsSentencesWholeAtTheLargestTextSize) {
  // Text at 1.5 times its size in a window 420 wide and 760 high, against the usual 860. The 420
  // passed to the bounds check below is that same width.
  open({}, 1.5, 760);
  refuse();
  ASSERT_TRUE(shown(QStringLiteral("zurev-load-error")));
  for (const QString& probe : {QStringLiteral("The library could not open"), QStringLiteral("Your saved text remains")}) {
    EXPECT_EQ(orvo::test::textsOutside(reader, probe, 420), QStringList()) << probe.toStdString();
  }
}

TEST_F(ZurevReaderTest, AClosedReaderIgnoresItsLoad) {
  open();
  // The load is still suspended on `pending` at this point. answer() touches only the completion
  // and the event queue, so it can be called without a reader.
  delete reader.data();
  answer(sampleEntries());  // nothing to touch: must not crash
  EXPECT_TRUE(reader.isNull());
}

TEST_F(ZurevReaderTest, TheReadingPageStepsAndCopies) {
  open();
  answer(sampleEntries());
  type(QStringLiteral("zurev 2"));
  // The argument is a position in the filtered list, not an id: the search leaves ids 1, 2, 3 and
  // 4, so position 1 opens id 2 and the page shows "2 / 4".
  reader->openEntry(1);
  settle();
  auto* page = qobject_cast<OrvoZurevReadingPage*>(navigator->currentRoute()->widget());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->index(), 1);
  const auto position = [page] { return page->findChild<OrvoText*>("zurev-reading-position")->text(); };
  EXPECT_EQ(position(), QStringLiteral("2 / 4"));
  auto* previous = page->findChild<OrvoButton*>("zurev-previous");
  auto* next = page->findChild<OrvoButton*>("zurev-next");
  QTest::mouseClick(previous, Qt::LeftButton);
  EXPECT_EQ(page->index(), 0);
  EXPECT_FALSE(previous->isEnabled());
  // Five steps from index 0 would reach 5, but the list has four entries, so the index stops at 3
  // instead of running past the end or wrapping round.
  for (int i = 0; i < 5; ++i) page->move(1);
  EXPECT_EQ(page->index(), 3);
  EXPECT_FALSE(next->isEnabled());
  EXPECT_EQ(page->findChild<OrvoText*>("zurev-reading-heading")->text(), QStringLiteral("ZUREV CHAPTER 12 · VERSE 4"));

  // The list it opened with stays, whatever the reader loads later.
  pending = {};
  reader->loadLibrary();
  // The reader now holds no entries, while the page still counts four and can copy the last of
  // them.
  answer({});
  EXPECT_EQ(position(), QStringLiteral("4 / 4"));

  QTest::mouseClick(page->findChild<OrvoButton*>("zurev-copy-entry"), Qt::LeftButton);
  settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            QStringLiteral("ZUREV CHAPTER 12 · VERSE 4\n\nThey spoke of zurev 2 by name"));
  // The notice is looked up on the messenger that wraps the navigator, not on the page.
  ASSERT_NE(window->currentSnackBar(), nullptr);
  EXPECT_EQ(window->currentSnackBar()->text(), QStringLiteral("Reading copied"));
}

TEST(ZurevReadingPage, ASingleEntryHasNoSteps) {
  const OrvoZurevEntry entry{OrvoZurevVolume::revelation, 8, 2, QStringLiteral("  spaced  ")};
  // Index 5 lies outside a list of one and is brought back to 0. The text keeps its outer blanks,
  // unlike a query, which is trimmed.
  OrvoZurevReadingPage page({entry}, 5);
  EXPECT_EQ(page.index(), 0);
  EXPECT_EQ(page.findChild<OrvoText*>("zurev-reading-position")->text(), QStringLiteral("1 / 1"));
  EXPECT_FALSE(page.findChild<OrvoButton*>("zurev-previous")->isEnabled());
  EXPECT_FALSE(page.findChild<OrvoButton*>("zurev-next")->isEnabled());
  EXPECT_EQ(page.findChild<OrvoText*>("zurev-reading-text")->text(), QStringLiteral("  spaced  "));
}

// The bar's title block stands on the bar's colour: its texts wear the bar's ink in every look,
// also after the look changed under the open page.
TEST(ZurevReaderLook, TheBarTitleReadsOnTheBarInEveryLook) {
  using Style = OrvoTamberloVisualStyle;
  using orvo::test::Look;
  const auto& looks = orvo::test::kLooks;
  auto* presentation = new OrvoTamberloPresentation({.visualStyle = Style::cloudWhite, .night = true});
  // Owns the outermost widget; theme, messenger, navigator and reader are nested inside it by the
  // setChild calls and the push.
  std::unique_ptr<QWidget> window(presentation);
  auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(Style::cloudWhite, true));
  // With no animation the new colours apply at once; otherwise a reading taken after a single
  // round of events could catch a blend of two looks.
  theme->setAnimationDuration(0);
  auto* messenger = new OrvoMessenger;
  auto* navigator = new OrvoNavigator;
  messenger->setChild(navigator);
  theme->setChild(messenger);
  presentation->setChild(theme);
  OrvoCompletion<QList<OrvoZurevEntry>> pending;
  auto* reader = new OrvoLiteZurevReader({}, [&pending]() -> QCoro::Task<QList<OrvoZurevEntry>> {
    auto waiting = pending.wait();
    co_return co_await waiting;
  });
  navigator->push(new OrvoRoute(reader, QStringLiteral("faith/zurev")));
  window->resize(420, 860);
  window->show();
  // Both texts are found by their wording while the first look is on, and the same pointers serve
  // for every later look, so the texts have to survive a change of theme.
  OrvoText* title = nullptr;
  OrvoText* overline = nullptr;
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    for (OrvoText* text : reader->findChildren<OrvoText*>()) {
      if (text->isVisible() && text->text() == QStringLiteral("Zurev Reader")) title = text;
      if (text->isVisible() && text->text() == QStringLiteral("THE ZURODIDE ZEZI")) overline = text;
    }
    return title && overline;
  }));
  for (const Look& look : looks) {
    // The look is set in two places, the presentation's values and the theme scope, and both must
    // change together for the reading to describe one look.
    presentation->setValues({.visualStyle = look.style, .night = look.night});
    theme->setTheme(OrvoTamberloPresentation::themeFor(look.style, look.night));
    QCoreApplication::processEvents();
    for (OrvoText* text : {title, overline}) {
      const orvo::test::InkReading reading = orvo::test::readInkOf(window.get(), text);
      EXPECT_GE(reading.ratio, 3.0) << look.name << ", " << text->text().toStdString() << ": "
                                    << orvo::test::describe(reading).toStdString();
    }
  }
  // `pending` is declared after `window` and so is destroyed before it. Settling it here ends the
  // load while reader and completion both still exist.
  pending.complete({});
  QCoreApplication::processEvents();
}

}  // namespace
