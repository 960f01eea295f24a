#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>

#include "app/bible/orvo_bible_repository.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_first_frame.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/workspace/tamberlo_scripture.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

using orvo::test::waitUntil;
using Phase = OrvoTamberloScriptureCard::Phase;

namespace {

// A document with every book; `genesis` replaces Genesis's chapters when given.
QByteArray document(const QString& genesis = {}) {
  QStringList members;
  for (const QString& name : OrvoBibleRepository::books()) {
    const QString body = name == QLatin1String("Genesis") && !genesis.isEmpty()
                             ? genesis
                             : QStringLiteral(R"({"1":{"1":"In %1.","2":"Then."},"2":{"1":"Again."}})").arg(name);
    members.append(QStringLiteral("\"%1\":%2").arg(name, body));
  }
  return ('{' + members.join(',') + '}').toUtf8();
}

struct BibleFile {
  QTemporaryDir dir;
  QString path = dir.path() + "/bibledoc.json";
  void write(const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
};

}  // namespace

TEST(ScriptureCard, OpensAtPsalm23AndStepsThroughTheBooks) {
  OrvoBibleRepository repository;  // the packaged text
  int opened = 0;
  OrvoTamberloScriptureCard card([&] { ++opened; }, &repository);
  ASSERT_TRUE(waitUntil([&] { return card.phase() == Phase::ready; }, 20000));
  EXPECT_EQ(card.book(), "Psalm");
  EXPECT_EQ(card.chapter(), 23);
  ASSERT_EQ(card.verseTexts().size(), 6);
  EXPECT_TRUE(card.verseTexts().first().startsWith("1  "));
  EXPECT_TRUE(card.verseTexts().first().contains("shepherd"));
  EXPECT_TRUE(card.previousButton()->isEnabled());
  EXPECT_TRUE(card.nextButton()->isEnabled());
  card.nextChapter();
  EXPECT_EQ(card.chapter(), 24);
  card.chooseBook("Psalm");  // the same book again starts at its first chapter
  EXPECT_EQ(card.chapter(), 1);
  EXPECT_FALSE(card.previousButton()->isEnabled());
  for (const QString book : {"Obadiah", "Philemon", "2 John", "3 John", "Jude"}) {
    card.chooseBook(book);
    EXPECT_EQ(card.chapter(), 1) << book.toStdString();
    EXPECT_FALSE(card.previousButton()->isEnabled()) << book.toStdString();
    EXPECT_FALSE(card.nextButton()->isEnabled()) << book.toStdString();
    EXPECT_FALSE(card.verseTexts().isEmpty());
  }
  card.chooseBook("Revelation");
  for (int i = 0; i < 30; ++i) card.nextChapter();
  EXPECT_EQ(card.chapter(), 22);
  EXPECT_FALSE(card.nextButton()->isEnabled());
  card.openButton()->click();
  EXPECT_EQ(opened, 1);
}

// The window's first frame waits for the card's first chapter: a card whose text is still loading
// holds that frame and lets it go once the chapter stands in its column, once the load has failed
// (the retry shows instead), or when the card goes away; a card whose text is in holds nothing.
TEST(ScriptureCard, HoldsTheFirstFrameUntilItsChapterOrItsFailureIsIn) {
  struct Release {
    Phase phase;
    int verses;
  };
  std::vector<int> open;
  std::vector<Release> releases;
  int lastHold = 0;
  const OrvoTamberloScriptureCard* watched = nullptr;
  struct GateReset {
    ~GateReset() { orvoSetFirstFrameGate({}); }
  } gateReset;
  orvoSetFirstFrameGate({[&] {
                           open.push_back(++lastHold);
                           return lastHold;
                         },
                         [&](int id) {
                           std::erase(open, id);
                           releases.push_back(watched ? Release{watched->phase(), int(watched->verseTexts().size())}
                                                      : Release{Phase::loading, -1});
                         }});
  // A text that fails only once read through, so its load is still under way when the card is
  // built (one that fails at once may be over before the card asks).
  BibleFile broken;
  broken.write(QByteArray(4 << 20, ' ') + "{ this is not a bible");
  struct Row {
    const char* what;
    QString asset;  // empty: the packaged text
    bool loadedBefore;
    bool closesWhileLoading;
    bool holds;
    Phase phaseAtRelease;
    int versesAtRelease;
  } rows[] = {
      {"a text that loads", {}, false, false, true, Phase::ready, 6},
      {"a text that fails", broken.path, false, false, true, Phase::failed, 0},
      {"a card closed while it loads", {}, false, true, true, Phase::loading, -1},
      {"a text already in", {}, true, false, false, Phase::ready, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    open.clear();
    releases.clear();
    auto repository = row.asset.isEmpty() ? std::make_unique<OrvoBibleRepository>()
                                          : std::make_unique<OrvoBibleRepository>(row.asset);
    if (row.loadedBefore) orvo::test::waitFor(repository->load());
    auto card = std::make_unique<OrvoTamberloScriptureCard>(std::function<void()>{}, repository.get());
    watched = card.get();
    // A load that is over before the card is built leaves nothing to wait for.
    const bool loadingWhenBuilt = card->phase() == Phase::loading;
    if (row.holds && !loadingWhenBuilt && !row.closesWhileLoading) {
      EXPECT_EQ(card->phase(), row.phaseAtRelease);
      EXPECT_TRUE(open.empty() && releases.empty()) << "no hold without a load under way";
      continue;
    }
    EXPECT_EQ(open.size(), row.holds ? 1u : 0u);
    if (row.closesWhileLoading) {
      watched = nullptr;
      card.reset();
      orvo::test::waitFor(repository->load());  // the repository outlives its load
    } else {
      ASSERT_TRUE(waitUntil([&] { return card->phase() != Phase::loading; }, 20000));
      EXPECT_EQ(card->phase(), row.phaseAtRelease);
    }
    EXPECT_TRUE(open.empty()) << "every hold is released";
    if (!row.holds) {
      EXPECT_TRUE(releases.empty());
      continue;
    }
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].phase, row.phaseAtRelease) << "the frame goes once the card shows what it stays with";
    EXPECT_EQ(releases[0].verses, row.versesAtRelease);
  }
}

// What a chapter's verses show as: each on screen or not, and where.
QList<std::pair<bool, QRect>> verseLayout(const OrvoTamberloScriptureCard& card) {
  QList<std::pair<bool, QRect>> layout;
  for (const OrvoText* text : card.findChildren<OrvoText*>()) {
    if (text->property("firstVerse").isValid()) layout.append({text->isVisible(), text->geometry()});
  }
  return layout;
}

// A chapter asked for on screen is shown and laid out at once, so the frame being made has it as
// it stays: no verse waits for a later show, and a scroll bar the chapter brings does not rewrap
// it afterwards.
TEST(ScriptureCard, AChapterOnScreenIsLaidOutInTheFrameItIsAskedIn) {
  const QString verse = QStringLiteral("A verse long enough to wrap across the card more than once, as the psalms do.");
  QStringList many;
  for (int i = 1; i <= 30; ++i) many << QStringLiteral("\"%1\":\"%2\"").arg(i).arg(verse);
  BibleFile file;
  file.write(document(QStringLiteral(R"({"1":{"1":"Short."},"2":{%1},"3":{"1":"Short again."}})").arg(many.join(','))));
  OrvoBibleRepository repository(file.path);
  OrvoTamberloScriptureCard card({}, &repository);
  card.resize(600, 420);
  card.QWidget::show();
  ASSERT_TRUE(waitUntil([&] { return card.phase() == Phase::ready; }));
  card.chooseBook("Genesis");
  // Chapter 2 brings the scroll bar, chapter 3 takes it away.
  for (int chapter : {2, 3}) {
    SCOPED_TRACE("chapter " + std::to_string(chapter));
    card.nextChapter();
    const QList<std::pair<bool, QRect>> asked = verseLayout(card);
    ASSERT_FALSE(asked.isEmpty());
    for (const auto& [visible, where] : asked) EXPECT_TRUE(visible) << "every verse is on screen at once";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(verseLayout(card), asked) << "nothing moves after the frame";
  }
}

TEST(ScriptureCard, ABrokenTextOffersARetryAndABrokenChapterSaysSo) {
  BibleFile file;
  file.write("{ this is not a bible");
  OrvoBibleRepository repository(file.path);
  OrvoTamberloScriptureCard card({}, &repository);
  ASSERT_TRUE(waitUntil([&] { return card.phase() == Phase::failed; }));
  // Retrying while the text is still unreadable shows the retry again.
  card.retryButton()->click();
  ASSERT_TRUE(waitUntil([&] { return card.phase() == Phase::failed; }));
  file.write(document(R"({"1":{"one":"Not a verse number."},"2":{"1":"Fine."}})"));
  card.retryButton()->click();
  ASSERT_TRUE(waitUntil([&] { return card.phase() == Phase::ready; }));
  EXPECT_EQ(card.book(), "Psalm");
  card.chooseBook("Genesis");
  EXPECT_EQ(card.chapter(), 1);
  EXPECT_EQ(card.chapterProblem(), "Bible verse key is not an integer: one");
  EXPECT_EQ(card.verseTexts(), QStringList{"Bible verse key is not an integer: one"});
  // The chooser and the steps stay usable.
  EXPECT_TRUE(card.nextButton()->isEnabled());
  card.nextChapter();
  EXPECT_EQ(card.chapterProblem(), "");
  EXPECT_EQ(card.verseTexts(), QStringList{"1  Fine."});
  card.chooseBook("Jude");
  EXPECT_EQ(card.verseTexts(), (QStringList{"1  In Jude.", "2  Then."}));
}

// A chapter's problem that names a long key of the file stays inside a phone-wide card: the
// sentence breaks the key where the line ends.
TEST(ScriptureCard, AProblemNamingALongKeyStaysInsideAPhoneWideCard) {
  constexpr int kWidth = 420;
  for (const QString& key : {orvo::test::longWord(), orvo::test::longLink()}) {
    SCOPED_TRACE(key.left(24).toStdString());
    BibleFile file;
    file.write(document(QStringLiteral(R"({"1":{"%1":"Not a verse number."}})").arg(key)));
    OrvoBibleRepository repository(file.path);
    OrvoTamberloScriptureCard card({}, &repository);
    card.resize(kWidth, 900);
    card.QWidget::show();
    ASSERT_TRUE(waitUntil([&] { return card.phase() == Phase::ready; }));
    card.chooseBook("Genesis");
    ASSERT_TRUE(card.chapterProblem().endsWith(key));
    EXPECT_EQ(orvo::test::textsOutside(&card, key.right(30), kWidth), QStringList());
  }
}

// The card as the home builds it (before it stands in a window), then in a real window: the
// chooser opens all 66 books over that window, scrolls to the end and closes with the choice.
TEST(ScriptureCard, TheBookChooserOpensEveryBookInItsWindow) {
  OrvoBibleRepository repository;
  auto* card = new OrvoTamberloScriptureCard({}, &repository);
  QWidget window;
  window.resize(1280, 720);
  auto* presentation = new OrvoTamberloPresentation({}, &window);
  presentation->resize(window.size());
  auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false));
  presentation->setChild(theme);
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->addWidget(card, 1);
  row->addStretch(1);
  theme->setChild(holder);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_TRUE(waitUntil([&] { return card->phase() == Phase::ready; }, 20000));
  QWindow* handle = window.windowHandle();
  const auto centreOf = [&](const QWidget* widget) { return widget->mapTo(&window, widget->rect().center()); };

  QTest::mouseClick(handle, Qt::LeftButton, {}, centreOf(card->bookChooser()));
  OrvoPopupMenu* menu = card->bookMenu();
  ASSERT_TRUE(menu->isOpen());
  EXPECT_EQ(menu->parentWidget(), &window);
  EXPECT_EQ(menu->geometry(), window.rect());
  ASSERT_EQ(menu->items().size(), 66);
  QStringList checked;
  for (int i = 0; i < menu->items().size(); ++i) {
    EXPECT_EQ(menu->items()[i].label, OrvoBibleRepository::books()[i]);
    EXPECT_EQ(menu->itemRect(i).height(), 48) << i;
    if (menu->items()[i].checked) checked << menu->items()[i].label;
  }
  EXPECT_EQ(checked, QStringList{"Psalm"});
  // Longer than the window: it scrolls, and opens with the current book in view.
  const QRect panel = menu->panelRect();
  EXPECT_TRUE(window.rect().contains(panel));
  EXPECT_GT(menu->maximumScrollOffset(), 0);
  EXPECT_TRUE(panel.contains(menu->itemRect(int(OrvoBibleRepository::books().indexOf("Psalm")))));

  QTest::keyClick(handle, Qt::Key_End);
  EXPECT_EQ(menu->highlightedIndex(), 65);
  EXPECT_TRUE(panel.contains(menu->itemRect(65)));
  // A click on a book shown chooses it and closes the menu.
  QTest::mouseClick(handle, Qt::LeftButton, {}, menu->itemRect(64).center());
  EXPECT_FALSE(menu->isOpen());
  EXPECT_EQ(card->book(), "Jude");
  EXPECT_EQ(card->chapter(), 1);

  // A click outside closes it without a choice.
  QTest::mouseClick(handle, Qt::LeftButton, {}, centreOf(card->bookChooser()));
  ASSERT_TRUE(menu->isOpen());
  QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(window.width() - 20, window.height() - 20));
  EXPECT_FALSE(menu->isOpen());
  EXPECT_EQ(card->book(), "Jude");
}
