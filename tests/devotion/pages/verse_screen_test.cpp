// The verse memorisation page over a small lite Bible, a private preference store and a scripted
// claim; every tap goes to the window.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <memory>

#include "app/bible/orvo_bible_repository.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/devotion/pages/remember_that_verse_screen.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

// The 66 books with one chapter each, except John (3 chapters, the third of 16 verses) and Psalm
// (3 chapters); verse texts name their place.
QByteArray fixtureBible() {
  // The JSON is put together by hand without escaping, so names and texts must hold no quotes or
  // backslashes. Psalm chapter 2, for example, becomes "2":{"1":"Words of Psalm 2 1 about
  // love.","2":"Words of Psalm 2 2 about love."}.
  QStringList books;
  for (const QString& name : OrvoBibleRepository::books()) {
    const int chapters = name == "John" || name == "Psalm" ? 3 : 1;
    QStringList chapterMembers;
    for (int c = 1; c <= chapters; ++c) {
      const int verses = name == "John" && c == 3 ? 16 : 2;
      QStringList verseMembers;
      for (int v = 1; v <= verses; ++v) {
        QString text = QStringLiteral("Words of %1 %2 %3 about love.").arg(name).arg(c).arg(v);
        if (name == "John" && c == 3 && v == 16) text = QStringLiteral("For God so loved the world.");
        verseMembers << QStringLiteral("\"%1\":\"%2\"").arg(v).arg(text);
      }
      chapterMembers << QStringLiteral("\"%1\":{%2}").arg(c).arg(verseMembers.join(u','));
    }
    books << QStringLiteral("\"%1\":{%2}").arg(name, chapterMembers.join(u','));
  }
  return (u'{' + books.join(u',') + u'}').toUtf8();
}

// One claim as the page made it, with the repetition count it sent. The defaulted equality lets a
// test compare the whole list of calls, and so their order and number too.
struct ClaimCall {
  QString verseId;
  QString level;
  qint64 repetitions;
  bool operator==(const ClaimCall&) const = default;
};

// Lets a failed comparison print readable calls, such as John:3:16/novice/100, instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const ClaimCall& call) {
  return out << call.verseId.toStdString() << '/' << call.level.toStdString() << '/' << call.repetitions;
}

// The text matches what the fixture Bible gives for John 3:16, so a verse picked from the page can
// be compared with this one.
const RememberedVerse kJohn{QStringLiteral("John"), 3, 16, QStringLiteral("For God so loved the world.")};

// Each test has its own directory, preferences and claim script. The usual order is storedAt, then
// open, then taps, and last a look at the page, at the recorded calls or at stored(). The state
// has to be saved before open, because the page loads it while opening.
class VerseScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QFile file(biblePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(fixtureBible());
    file.close();
    preferences->load();
  }
  // The page goes first, while the preferences, the answers and the gate it may still use are
  // alive. The events it leaves behind are then handled before the members are destroyed.
  void TearDown() override {
    window.reset();
    settle();
  }
  QString biblePath() const { return dir.filePath("bibledoc.json"); }

  // A stored state: John 3:16 active at `repetitions`, with these levels claimed.
  void storedAt(qint64 repetitions, QList<VerseMemoryLevel> claimed = {}) {
    RememberThatVerseState state = RememberThatVerseState().select(kJohn);
    VerseMemoryProgress record = VerseMemoryProgress::start(kJohn.id());
    // The count is reached one confirmation at a time, through the same step the button uses, so
    // the record obeys the rules of VerseMemoryProgress. Levels passed on the way stay unclaimed
    // unless they are listed in claimed.
    for (qint64 i = 0; i < repetitions; ++i) record = record.confirmSpoken();
    for (VerseMemoryLevel level : claimed) record = record.withClaimed(level);
    orvo::test::waitFor(RememberThatVerseStore("uid-1", preferences.get()).save(state.update(record)));
  }
  // Reads through a new store over the same preferences, so it shows what was saved. page->state()
  // shows what the page holds in memory, and the tests choose between the two on purpose.
  RememberThatVerseState stored() { return RememberThatVerseStore("uid-1", preferences.get()).load(); }

  void open(QString bible = {}) {
    window = std::make_unique<OrvoMessenger>();
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    RememberThatVerseClaim claim = [this](RememberedVerse verse, VerseMemoryLevel level, qint64 repetitions) {
      return scriptedClaim(verse.id(), verseMemoryLevelName(level), repetitions);
    };
    // The page gets its own store, but with the same account id and preferences as storedAt and
    // stored(), so all three see the same record. An empty bible argument means the fixture file.
    page = new RememberThatVerseScreen(std::make_unique<RememberThatVerseStore>("uid-1", preferences.get()), claim,
                                       bible.isEmpty() ? biblePath() : bible);
    navigator->push(new OrvoRoute(page, "faith/remember-that-verse"));
    window->resize(420, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The Bible and the state load after the page is shown; until then the tabs and cards the
    // tests look for may not exist.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isLoading(); }));
    settle();
  }
  void close() {
    window.reset();
    settle();
  }
  // Stands in for the server. The arguments are taken by value, so they outlive the suspension at
  // the gate. The call is recorded before anything can wait or fail, so calls also lists claims
  // that never got an answer.
  QCoro::Task<qint64> scriptedClaim(QString verseId, QString level, qint64 repetitions) {
    calls.append({verseId, level, repetitions});
    if (gate) {
      // The copy shares its completion with the gate, so gate->complete() in a test wakes this
      // coroutine. Without a gate the answer comes straight away.
      OrvoCompletion<void> waiting = *gate;
      auto wait = waiting.wait();
      co_await wait;
    }
    // A claim nobody scripted fails in the same way as a scripted nullopt. An unexpected extra
    // claim therefore shows up in calls and earns nothing.
    if (answers.isEmpty()) throw OrvoStateError(QStringLiteral("offline"));
    const std::optional<qint64> answer = answers.takeFirst();
    if (!answer) throw OrvoStateError(QStringLiteral("offline"));
    co_return *answer;
  }
  void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  // A press and release at the middle of the widget, delivered to its window.
  void tap(QWidget* widget) {
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isVisible());
    // The click is sent to the window even when the widget is disabled, and only visibility is
    // required. The double press test depends on this to press a button that is already disabled.
    QWindow* handle = widget->window()->windowHandle();
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    QTest::mouseClick(handle, Qt::LeftButton, {}, at);
    settle();
  }
  // Waits for the saving and claiming that a tap starts. If the tap starts nothing, the page is
  // not busy and this returns at once.
  void tapAndWait(QWidget* widget) {
    tap(widget);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy(); }));
    settle();
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    // Several widgets can share a name, as the verse cards and their texts do, so the first
    // visible one is taken. Anything on a tab that is not showing counts as absent.
    for (T* found : window->findChildren<T*>(name)) {
      if (found->isVisible()) return found;
    }
    return nullptr;
  }
  QString text(const QString& name) const {
    OrvoText* label = find<OrvoText>(name);
    // The marker keeps a missing or hidden label apart from a visible one with empty text.
    return label ? label->text() : QStringLiteral("<none>");
  }
  OrvoButton* confirm() const { return find<OrvoButton>("confirm-spoken-verse"); }
  QStringList bankGroups() const {
    QStringList groups;
    for (OrvoText* label : window->findChildren<OrvoText*>("verse-bank-group")) {
      // isHidden asks whether the label itself was hidden, not whether it is on screen, so a
      // heading still counts when one of its parents is not showing.
      if (!label->isHidden()) groups << label->text();
    }
    return groups;
  }

  QTemporaryDir dir;
  // Initialised from dir, so dir must stay declared above it; members are built in declaration
  // order and destroyed in reverse.
  std::unique_ptr<OrvoPreferences> preferences = std::make_unique<OrvoPreferences>(dir.filePath("preferences.json"));
  QList<ClaimCall> calls;
  QList<std::optional<qint64>> answers;
  std::optional<OrvoCompletion<void>> gate;
  std::unique_ptr<OrvoMessenger> window;
  OrvoNavigator* navigator = nullptr;
  QPointer<RememberThatVerseScreen> page;
};

}  // namespace

TEST_F(VerseScreenTest, ANewAccountOpensOnDiscoverWithTheEmptyTabs) {
  open();
  EXPECT_EQ(page->currentTab(), RememberThatVerseScreen::discover);
  EXPECT_EQ(page->category(), VerseDiscoveryCategory::popular);
  EXPECT_EQ(page->shownVerses().size(), page->repository().category(VerseDiscoveryCategory::popular).size());
  EXPECT_FALSE(page->shownVerses().isEmpty());
  EXPECT_EQ(find<OrvoChip>("verse-category-0")->isSelected(), true);
  // A card's verse text wears the muted ink of the page's theme.
  OrvoText* verseText = find<OrvoText>("verse-text");
  ASSERT_NE(verseText, nullptr);
  EXPECT_EQ(verseText->palette().color(QPalette::WindowText).name(),
            page->findChild<OrvoThemeScope*>()->targetTheme()->colorScheme.onSurfaceVariant.name());
  EXPECT_EQ(find<OrvoTabBar>("remember-verse-tab-bar")->tabs(),
            QStringList({"Discover", "Active Verse", "Verse Bank"}));
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  EXPECT_EQ(text("remember-verse-active-empty-title"), "Choose a verse to begin");
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(2);
  settle();
  EXPECT_EQ(text("remember-verse-bank-empty-title"), "Your Verse Bank is ready");
  // Without a branded palette the page wears its own dark theme.
  EXPECT_EQ(page->findChild<OrvoThemeScope*>()->targetTheme()->brightness(), OrvoBrightness::dark);
}

TEST_F(VerseScreenTest, ATappedCardBecomesTheActiveVerse) {
  open();
  OrvoSearchField* field = find<OrvoSearchField>("remember-verse-search");
  field->setText("john 3 16");
  // Setting the text does not search; the Return key does. The typed form "john 3 16" has to be
  // read as a reference and give exactly one verse.
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  settle();
  ASSERT_EQ(page->shownVerses().size(), 1);
  tapAndWait(find("verse-card-John:3:16"));
  EXPECT_EQ(page->currentTab(), RememberThatVerseScreen::activeVerse);
  EXPECT_EQ(text("active-verse-reference"), "John 3:16");
  EXPECT_EQ(text("confirm-spoken-verse-text"), "I SAID IT OUT LOUD\n100 left to Verse Novice");
  EXPECT_EQ(confirm()->accessibleName(), "Confirm verse spoken aloud");
  EXPECT_EQ(text("remember-verse-counter"), "0 of 1,000 total repetitions");
  EXPECT_EQ(stored().activeVerseId(), "John:3:16");

  tapAndWait(confirm());
  EXPECT_EQ(text("remember-verse-counter"), "1 of 1,000 total repetitions");
  EXPECT_EQ(text("confirm-spoken-verse-text"), "I SAID IT OUT LOUD\n99 left to Verse Novice");
  // The first level is reached at 100 repetitions, so a single one is saved without any claim.
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(VerseScreenTest, TheHundredthConfirmationClaimsNoviceAndTheBankListsItThere) {
  // One short of the first level: the tap below makes it 100, which claims novice. The next level
  // is at 250, so the button then shows 250 - 100 = 150 left.
  storedAt(99);
  answers = {100000};
  open();
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  EXPECT_FALSE(find<QWidget>("verse-level-novice") == nullptr);
  tapAndWait(confirm());
  EXPECT_EQ(calls, QList<ClaimCall>({{"John:3:16", "novice", 100}}));
  EXPECT_EQ(text("remember-verse-active-notice"), "Verse Novice reached — 100,000 Rings earned!");
  EXPECT_EQ(text("confirm-spoken-verse-text"), "I SAID IT OUT LOUD\n150 left to Verse Apprentice");
  EXPECT_TRUE(stored().progressOf("John:3:16")->hasClaimed(VerseMemoryLevel::novice));

  // A new page over the same preferences proves that the level and its claim were saved and not
  // just held in memory.
  close();
  open();
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(2);
  settle();
  EXPECT_EQ(bankGroups(), QStringList({"VERSE NOVICE"}));
  EXPECT_TRUE(find("verse-card-John:3:16"));
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  tapAndWait(confirm());
  EXPECT_EQ(text("remember-verse-counter"), "101 of 1,000 total repetitions");
  EXPECT_EQ(calls.size(), 1);  // collected: not claimed again
}

TEST_F(VerseScreenTest, AnOfflineClaimIsClaimedAgainWithTheNextRepetition) {
  storedAt(99);
  // The first claim fails and the second pays. The repetition is saved even though its claim
  // fails, so the count goes on to 101 and the retry sends 101 rather than the 100 at which the
  // level was reached.
  answers = {std::nullopt, 100000};
  open();
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  tapAndWait(confirm());
  EXPECT_EQ(text("remember-verse-active-notice"), "Verse Novice reached. Connect and tap again to collect the Rings.");
  EXPECT_EQ(stored().progressOf("John:3:16")->repetitions(), 100);
  EXPECT_FALSE(stored().progressOf("John:3:16")->hasClaimed(VerseMemoryLevel::novice));
  tapAndWait(confirm());
  EXPECT_EQ(calls, QList<ClaimCall>({{"John:3:16", "novice", 100}, {"John:3:16", "novice", 101}}));
  EXPECT_EQ(text("remember-verse-active-notice"), "Verse Novice reached — 100,000 Rings earned!");
  EXPECT_EQ(stored().progressOf("John:3:16")->claimedLevels(), QList<VerseMemoryLevel>{VerseMemoryLevel::novice});
}

TEST_F(VerseScreenTest, LevelsAreClaimedInOrderWithOneCountAndAFailureStopsTheRest) {
  // No level is claimed yet, so the tap that makes 500 finds several due at once. Novice is paid
  // and apprentice fails. A further attempt would have been recorded even without an answer, so
  // two calls prove that the page stopped there.
  storedAt(499);
  answers = {100000, std::nullopt};
  open();
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  tapAndWait(confirm());
  EXPECT_EQ(calls, QList<ClaimCall>({{"John:3:16", "novice", 500}, {"John:3:16", "apprentice", 500}}));
  EXPECT_EQ(text("remember-verse-active-notice"), "Verse Apprentice reached. Connect and tap again to collect the Rings.");
  EXPECT_EQ(stored().progressOf("John:3:16")->claimedLevels(), QList<VerseMemoryLevel>{VerseMemoryLevel::novice});

  // The next tap claims what is left, all with its one count; 0 Rings counts as collected.
  calls.clear();
  answers = {250000, 0};
  tapAndWait(confirm());
  EXPECT_EQ(calls, QList<ClaimCall>({{"John:3:16", "apprentice", 501}, {"John:3:16", "expert", 501}}));
  // One tap can settle several levels, but the notice speaks of the last one. Here apprentice pays
  // 250,000 and expert answers 0, so the text is about expert.
  EXPECT_EQ(text("remember-verse-active-notice"), "Verse Expert reward was already collected.");
  EXPECT_EQ(stored().progressOf("John:3:16")->claimedLevels(),
            QList<VerseMemoryLevel>({VerseMemoryLevel::novice, VerseMemoryLevel::apprentice, VerseMemoryLevel::expert}));
}

TEST_F(VerseScreenTest, AtAThousandTheButtonOnlyClaimsWhatIsLeft) {
  // With the lower three levels already claimed, master is the only one left to ask for. The tap
  // to 1,000 fails to collect it, the second tap collects it, and the third has nothing left to
  // do.
  storedAt(999, {VerseMemoryLevel::novice, VerseMemoryLevel::apprentice, VerseMemoryLevel::expert});
  answers = {std::nullopt, 1000000};
  open();
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  tapAndWait(confirm());
  EXPECT_EQ(text("remember-verse-counter"), "1,000 of 1,000 total repetitions");
  EXPECT_EQ(text("confirm-spoken-verse-text"), "VERSE MASTER\n1,000 spoken confirmations");
  EXPECT_EQ(confirm()->accessibleName(), "Claim pending verse reward");
  EXPECT_EQ(text("remember-verse-active-notice"), "Verse Master reached. Connect and tap again to collect the Rings.");

  tapAndWait(confirm());
  // Both calls carry 1,000: at the top the button retries the claim without adding a repetition.
  EXPECT_EQ(calls, QList<ClaimCall>({{"John:3:16", "master", 1000}, {"John:3:16", "master", 1000}}));
  EXPECT_EQ(text("remember-verse-active-notice"), "Verse Master reached — 1,000,000 Rings earned!");
  EXPECT_EQ(stored().progressOf("John:3:16")->repetitions(), 1000);
  tapAndWait(confirm());
  EXPECT_EQ(calls.size(), 2);
  EXPECT_EQ(stored().progressOf("John:3:16")->repetitions(), 1000);
}

TEST_F(VerseScreenTest, ADoublePressCountsOnce) {
  storedAt(3);
  auto release = std::make_shared<OrvoCompletion<void>>();
  // Holds the save open until release completes, which keeps the page busy for as long as the test
  // needs. It is installed after storedAt, whose own save would otherwise wait forever. The
  // captures live in the lambda and not in the coroutine, so the writer must stay installed until
  // the write has ended.
  preferences->setWriterForTests([release, path = preferences->filePath()](QString, QByteArray bytes) -> QCoro::Task<void> {
    OrvoCompletion<void> waiting = *release;
    auto wait = waiting.wait();
    co_await wait;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw OrvoStateError(QStringLiteral("no file"));
    file.write(bytes);
  });
  open();
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  tap(confirm());
  EXPECT_TRUE(page->isBusy());
  EXPECT_FALSE(confirm()->isEnabled());
  tap(confirm());
  release->complete();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy(); }));
  // The record started at 3, so 4 means that the press made during the save was dropped and not
  // queued for later.
  EXPECT_EQ(page->state().progressOf("John:3:16")->repetitions(), 4);
}

TEST_F(VerseScreenTest, AClaimEndingAfterTheClosingSavesNothing) {
  storedAt(99);
  gate = OrvoCompletion<void>();
  answers = {100000};
  open();
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  tap(confirm());
  // The repetition is saved before its claim is made, so once the call is recorded the count of
  // 100 is already stored. Closing earlier could interrupt that save instead of the claim.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return calls.size() == 1; }));
  close();
  // The claim now ends with 100,000 Rings, but its page is gone. The novice level must stay
  // unclaimed in the store, so that a later visit can claim it again.
  gate->complete();
  settle();
  const VerseMemoryProgress after = *stored().progressOf("John:3:16");
  EXPECT_EQ(after.repetitions(), 100);
  EXPECT_FALSE(after.hasClaimed(VerseMemoryLevel::novice));
}

TEST_F(VerseScreenTest, RefusedSavesKeepTheStateAndSayWhy) {
  storedAt(5);
  open();
  // The co_return is never reached, but it makes the lambda a coroutine. The error is therefore
  // kept in the task and met where the save is awaited, not thrown at the call itself.
  preferences->setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("disk full"));
    co_return;
  });
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  tapAndWait(confirm());
  EXPECT_EQ(text("remember-verse-active-notice"), "That repetition could not be saved. Tap again to retry.");
  // The state in memory must not run ahead of the saved one: after the refusal it is still 5, so
  // tapping again retries the same repetition and does not skip to 7.
  EXPECT_EQ(page->state().progressOf("John:3:16")->repetitions(), 5);

  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(0);
  settle();
  tapAndWait(find(QStringLiteral("verse-card-") + page->shownVerses().first().id()));
  EXPECT_EQ(text("remember-verse-notice"), "That verse could not be saved. Please try again.");
  EXPECT_EQ(page->currentTab(), RememberThatVerseScreen::discover);
  EXPECT_EQ(page->state().activeVerseId(), "John:3:16");
}

TEST_F(VerseScreenTest, SearchesCollectionsAndTheirNotice) {
  // Selects John 3:16 with no repetitions, so that the active tab shows a verse and not its empty
  // message when the notice is checked there.
  storedAt(0);
  open();
  OrvoSearchField* field = find<OrvoSearchField>("remember-verse-search");
  field->setText("zzzz qqqq");
  EXPECT_EQ(text("remember-verse-notice"), "<none>");  // typing alone searches nothing
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  settle();
  EXPECT_EQ(text("remember-verse-notice"), "No verses matched that search.");
  EXPECT_TRUE(page->shownVerses().isEmpty());
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(1);
  settle();
  // Both tabs show the same notice, so a search message follows the user to the active tab until
  // choosing a collection clears it.
  EXPECT_EQ(text("remember-verse-active-notice"), "No verses matched that search.");
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(0);
  settle();
  tap(find("verse-category-1"));
  EXPECT_EQ(page->category(), VerseDiscoveryCategory::powerful);
  EXPECT_EQ(text("remember-verse-notice"), "<none>");
  EXPECT_TRUE(find<OrvoChip>("verse-category-1")->isSelected());
  EXPECT_FALSE(find<OrvoChip>("verse-category-0")->isSelected());
  // The selected chip again shows its collection again and stays selected.
  tap(find("verse-category-1"));
  EXPECT_TRUE(find<OrvoChip>("verse-category-1")->isSelected());
}

TEST_F(VerseScreenTest, ThePickerChoosesBookChapterAndVerse) {
  open();
  tap(find("choose-a-verse"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return find("direct-verse-picker") != nullptr; }));
  settle();
  QWidget* picker = find("direct-verse-picker");
  // The sheet takes 82 percent of the window height: 860 * 0.82 = 705.2, with one pixel allowed
  // for rounding.
  EXPECT_NEAR(picker->height(), 860 * 0.82, 1);
  auto* book = find<OrvoDropdown>("verse-picker-book");
  auto* chapter = find<OrvoDropdown>("verse-picker-chapter");
  EXPECT_EQ(book->currentText(), "Genesis");
  EXPECT_EQ(book->items().size(), 66);
  chapter->setCurrentIndex(-1);  // an empty choice changes nothing
  book->setCurrentIndex(int(OrvoBibleRepository::books().indexOf("Psalm")));
  settle();
  EXPECT_EQ(chapter->items(), QStringList({"1", "2", "3"}));
  chapter->setCurrentIndex(2);
  // Chapter 3 of Psalm is still selected here, and John has a chapter 3 as well. The picker must
  // go back to chapter 1 all the same, so a new book never inherits the old chapter.
  book->setCurrentIndex(int(OrvoBibleRepository::books().indexOf("John")));
  settle();
  EXPECT_EQ(chapter->currentText(), "1");
  chapter->setCurrentIndex(2);
  settle();
  QWidget* row = picker->findChild<QWidget*>("verse-card-John:3:16");
  // Verse 16 can lie below the visible part of the list. Taps go to a point in the window, so the
  // row has to be scrolled into view first.
  find<OrvoScrollView>("verse-picker-verses")->ensureWidgetVisible(row);
  settle();
  tapAndWait(row);
  // The picker closes and the choice is saved in separate steps, so the active verse can appear a
  // little after the tap has settled.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->state().activeVerseId().has_value(); }));
  settle();
  EXPECT_FALSE(find("direct-verse-picker"));
  EXPECT_EQ(page->state().activeVerse(), kJohn);
  EXPECT_EQ(page->currentTab(), RememberThatVerseScreen::activeVerse);
}

TEST_F(VerseScreenTest, TheBankGroupsVersesByTheHighestLevelReached) {
  RememberThatVerseState state;
  // The counts are deliberately out of order: 0 is still learning, 300 is apprentice, 1000 is
  // master and 120 is novice. The bank must sort by level from the highest down, and a level
  // without verses, here expert, gets no heading.
  const QList<std::pair<RememberedVerse, int>> verses = {
      {{"Ruth", 1, 1, "a"}, 0}, {{"Ruth", 1, 2, "b"}, 300}, {{"Jude", 1, 1, "c"}, 1000}, {{"Jude", 1, 2, "d"}, 120}};
  for (const auto& [verse, repetitions] : verses) {
    state = state.select(verse);
    VerseMemoryProgress record = *state.progressOf(verse.id());
    for (int i = 0; i < repetitions; ++i) record = record.confirmSpoken();
    state = state.update(record);
  }
  orvo::test::waitFor(RememberThatVerseStore("uid-1", preferences.get()).save(state));
  open();
  find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(2);
  settle();
  EXPECT_EQ(bankGroups(), QStringList({"VERSE MASTER", "VERSE APPRENTICE", "VERSE NOVICE", "LEARNING"}));
}

TEST_F(VerseScreenTest, AnUnreadableBibleShowsTheFailure) {
  // Nothing writes this file, so loading fails. The page still has to leave its loading state, or
  // the wait inside open would fail first.
  open(dir.filePath("missing.json"));
  EXPECT_EQ(text("remember-verse-failure"), "The ORX Bible could not be opened.\nThe Bible asset could not be read.");
  EXPECT_FALSE(find("remember-verse-tabs"));
}

TEST(RememberThatVerseNumber, ThousandsSeparators) {
  // The cases sit on both sides of a comma: 999 has none, 1000 has one and 1000000 has two. For
  // -1234 the minus sign must not count as a digit when the groups of three are formed.
  const std::pair<qint64, QString> cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"},
                                              {1000000, "1,000,000"}, {-1234, "-1,234"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(rememberThatVerseNumber(value), text);
}
