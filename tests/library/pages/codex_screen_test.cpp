/*
 * Checks the codex catalog screen and its tablet parts: searching, paging, local filtering,
 * failures, the growing list and the wide layout. The screen tests set the replies on `hosts`,
 * open the screen in a window, act on widgets by object name and call settle() before reading
 * loaded results. Some checks leave settle() out on purpose, to show that a change happens at once
 * or without a request. The last tests need no screen: they check the size functions, the card
 * grid and the clamped text painter directly.
 */
#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/library/pages/orvo_codex_screen.h"
#include "app/library/pages/orvo_codex_tablet.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_codex_hosts.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::codexResults;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::TestGate;
using orvo::test::TestResponse;

// Different kinds of failed load must end in this same sentence.
const QString kFailed = QStringLiteral("The catalog could not load. Please retry.");

// Holds the hosts, the window and the screen for one test. `window` owns what is shown, while
// `screen` is a plain pointer into it that each open() replaces.
class CodexScreenTest : public ::testing::Test {
 protected:
  // Deletes the screen while `hosts` and the other members still exist.
  void TearDown() override { window.reset(); }

  // Answers every search with `pageEntries` entries (fewer on the last page) of `total` matches.
  void serveSearch(qint64 total, int pageEntries = 20) {
    // The handler runs after this function has returned, so it copies its two numbers.
    hosts.backend.setFunction(QStringLiteral("codexSearch"), [total, pageEntries](const FunctionCall& call) {
      const qint64 offset = call.data.value("offset", 0);
      // With 41 matches and offset 40 this gives 1 entry, and `hasMore` is false because 40 + 1 is
      // not below 41. An offset past the end gives 0, not a negative count.
      const int count = int(std::clamp<qint64>(total - offset, 0, pageEntries));
      // The offset also numbers the entries: a page asked for at 20 starts with "w20", so the ids
      // tell which page was loaded.
      return FunctionReply::result(
          {{"results", codexResults(count, int(offset))}, {"totalMatches", total}, {"hasMore", offset + count < total}});
    });
  }
  // The screen in a window `width` wide, inside the branded presentation when asked.
  OrvoCodexScreen* open(bool branded = false, int width = 480) {
    screen = new OrvoCodexScreen(nullptr, [] { return QString(); });
    if (branded) {
      auto* presentation = new OrvoTamberloPresentation({});
      presentation->setChild(screen);
      window.reset(presentation);
    } else {
      window.reset(screen);
    }
    // Sized before it is shown, so that the first layout already has the width under test.
    window->resize(width, 720);
    window->show();
    settle();
    return screen;
  }
  // Waits for the current load to end, then lets pending layout and paint events run. It helps
  // only when the action before it has already set isLoading(); otherwise it returns at once with
  // the old results.
  void settle() {
    EXPECT_TRUE(orvo::test::waitUntil([this] { return !screen->isLoading(); }));
    QCoreApplication::processEvents();
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    return screen->findChild<T*>(name);
  }
  // Asks whether the widget would show if the screen did. A missing widget counts as not visible,
  // so a false result does not prove that it exists.
  bool visible(const QString& name) const {
    QWidget* widget = find(name);
    return widget && widget->isVisibleTo(screen);
  }
  // The event goes straight to the widget, so it arrives even where the widget is scrolled out of
  // view. The enabled check is needed because a disabled widget would ignore the click without a
  // sign.
  void click(const QString& name) {
    QWidget* widget = find(name);
    ASSERT_TRUE(widget) << name.toStdString();
    ASSERT_TRUE(widget->isEnabled()) << name.toStdString();
    QTest::mouseClick(widget, Qt::LeftButton);
  }
  // Replaces the text but does not submit it; a search needs the button or Return.
  void type(const QString& text) {
    QLineEdit* edit = find<OrvoTextField>(QStringLiteral("codex-search-field"))->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // Hidden page buttons are skipped, so the list holds the numbers a reader sees.
  QStringList pageButtons() const {
    QStringList labels;
    for (OrvoButton* button : screen->findChildren<OrvoButton*>()) {
      if (button->objectName().startsWith(QLatin1String("catalog-page-")) && button->isVisibleTo(screen)) {
        labels << button->text();
      }
    }
    return labels;
  }
  // Returns the queries of all searches so far, oldest first; the newest is last().
  QStringList lastQueries() const {
    QStringList queries;
    for (const FunctionCall& call : hosts.backend.callsOf(QStringLiteral("codexSearch"))) {
      queries << QString::fromStdString(call.data["query"].get<std::string>());
    }
    return queries;
  }

  orvo::test::CodexHosts hosts;
  std::unique_ptr<QWidget> window;
  OrvoCodexScreen* screen = nullptr;
};

// With 20 entries a page, 100 matches fill exactly five pages and there is no next block, while
// 101 need a sixth page and enable it. 41 matches need three pages. The opening search is for
// "Jesus", though the field stays empty.
TEST_F(CodexScreenTest, OpensOnJesusAndShowsTheRightPageNumbers) {
  struct Case {
    qint64 total;
    QStringList pages;
    bool next;
  } cases[] = {
      {0, {}, false},
      {100, {"1", "2", "3", "4", "5"}, false},
      {101, {"1", "2", "3", "4", "5"}, true},
      {41, {"1", "2", "3"}, false},
  };
  for (const Case& c : cases) {
    serveSearch(c.total);
    open();
    // The calls add up over the rounds of this loop, hence last().
    EXPECT_EQ(lastQueries().last(), "Jesus");
    EXPECT_EQ(find<OrvoTextField>(QStringLiteral("codex-search-field"))->text(), "");
    EXPECT_EQ(screen->total(), c.total);
    EXPECT_EQ(pageButtons(), c.pages) << c.total;
    EXPECT_EQ(find(QStringLiteral("codex-next-pages"))->isEnabled(), c.next) << c.total;
    EXPECT_FALSE(find(QStringLiteral("codex-previous-pages"))->isEnabled());
    EXPECT_EQ(visible(QStringLiteral("codex-empty")), c.total == 0);
  }
}

TEST_F(CodexScreenTest, PagesInBlocksOfFiveWithTheLastSearchedQuery) {
  serveSearch(1000);
  open();
  type(QStringLiteral("faith"));
  click(QStringLiteral("codex-search"));
  settle();
  EXPECT_EQ(screen->lastQuery(), "faith");
  type(QStringLiteral("hope"));  // edited, not submitted
  click(QStringLiteral("catalog-page-5"));
  settle();
  EXPECT_EQ(screen->pageIndex(), 4);
  EXPECT_EQ(lastQueries().last(), "faith");
  // Page 5 has index 4, and 4 times 20 is 80.
  EXPECT_EQ(hosts.backend.functionCalls.last().data["offset"], 80);
  // Page 5 still belongs to the first block, so there is no earlier one.
  EXPECT_FALSE(find(QStringLiteral("codex-previous-pages"))->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("catalog-page-5"))->isEnabled());
  click(QStringLiteral("codex-next-pages"));
  settle();
  // The next block opens on its first page: index 5 is page 6.
  EXPECT_EQ(screen->pageIndex(), 5);
  EXPECT_EQ(pageButtons(), (QStringList{"6", "7", "8", "9", "10"}));
  click(QStringLiteral("codex-previous-pages"));
  settle();
  // Going back a block lands on that block's first page, 1, and not on page 5 beside it.
  EXPECT_EQ(screen->pageIndex(), 0);
  EXPECT_EQ(lastQueries().last(), "faith");
  EXPECT_EQ(screen->entries().first().id, "w0");
}

TEST_F(CodexScreenTest, ASupersededSearchIsIgnored) {
  auto gate = std::make_shared<TestGate>();
  hosts.backend.setFunction(QStringLiteral("codexSearch"), [gate](const FunctionCall& call) {
    const bool slow = call.data["query"] == "slow";
    // The two answers differ in size and in ids, so the checks at the end can tell which one
    // landed.
    FunctionReply reply = FunctionReply::result({{"results", codexResults(slow ? 3 : 2, slow ? 100 : 0)}});
    if (slow) reply.heldBy(gate);
    return reply;
  });
  open();
  type(QStringLiteral("slow"));
  click(QStringLiteral("codex-search"));
  // The first call is the opening search, the second the slow one. Waiting for it makes sure that
  // it is under way before the fast one is sent.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return hosts.backend.callsOf(QStringLiteral("codexSearch")).size() == 2; }));
  type(QStringLiteral("fast"));
  click(QStringLiteral("codex-search"));
  // The slow answer is still held here, so loading has to end with the newest search alone.
  settle();
  gate->release();
  QTest::qWait(300);  // time for a wrong landing of the slow answer
  EXPECT_EQ(screen->lastQuery(), "fast");
  ASSERT_EQ(screen->entries().size(), 2);
  EXPECT_EQ(screen->entries().first().id, "w0");
}

TEST_F(CodexScreenTest, CatalogsFilterLocallyAndVisionaryListsOnlyModelledArtifacts) {
  serveSearch(3);
  // Two entries have a model, each under a different key, and the third has none; the visionary
  // collection must take the first two.
  hosts.serveCatalog(QStringLiteral("artifacts"), "artifacts",
                     {{{"id", "a1"}, {"title", "Lamp"}, {"model", "artifacts/models/a1.glb"}},
                      {{"id", "a2"}, {"title", "Seal"}, {"visionaryModel", "artifacts/models/a2.glb"}},
                      {{"id", "a3"}, {"title", "Scroll"}, {"keywords", {"Hope", "Exile"}}}});
  hosts.serveCatalog(QStringLiteral("restored"), "books",
                     {{{"id", "r1"}, {"title", "Psalms"}, {"authors", {"David"}}}, {{"id", "r2"}, {"title", "Acts"}}});
  open();
  const auto ids = [this] {
    QStringList list;
    for (const OrvoCodexEntry& entry : screen->entries()) list << entry.id;
    return list;
  };
  click(QStringLiteral("codex-collection-3"));
  // Read before settle(): the click itself starts the load and clears the old entries, so nothing
  // of the former collection shows under the new chip.
  EXPECT_TRUE(screen->isLoading());
  EXPECT_TRUE(screen->entries().isEmpty());
  settle();
  EXPECT_EQ(ids(), (QStringList{"a1", "a2"}));
  EXPECT_FALSE(visible(QStringLiteral("codex-pager")));
  click(QStringLiteral("codex-collection-2"));
  settle();
  EXPECT_EQ(ids(), (QStringList{"a1", "a2", "a3"}));
  // Spaces at the ends and letter case must not matter, and the two words match two separate
  // keywords of "a3".
  type(QStringLiteral("  HOPE exile "));
  EXPECT_EQ(ids().size(), 3);  // typing alone filters nothing
  const int requests = hosts.artifacts.requestCount();
  click(QStringLiteral("codex-search"));
  // No settle() here: the filter works on the entries already loaded, and the request count below
  // stays the same.
  EXPECT_EQ(ids(), (QStringList{"a3"}));
  EXPECT_EQ(hosts.artifacts.requestCount(), requests);
  click(QStringLiteral("codex-collection-1"));
  settle();
  // Changing the collection empties the field, so the old query does not filter the new list.
  EXPECT_EQ(find<OrvoTextField>(QStringLiteral("codex-search-field"))->text(), "");
  type(QStringLiteral("david"));
  // Return submits just as the search button does.
  QTest::keyClick(find<OrvoTextField>(QStringLiteral("codex-search-field"))->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(ids(), (QStringList{"r1"}));
  const int reloads = hosts.artifacts.requestCount();
  click(QStringLiteral("codex-collection-1"));  // the current chip reloads nothing
  EXPECT_EQ(hosts.artifacts.requestCount(), reloads);
}

// A chosen chip's label is bolder and wider: the row gives it that width, so it is not cut.
TEST_F(CodexScreenTest, EveryCollectionChipKeepsItsWholeLabelWhenChosen) {
  serveSearch(3);
  orvo::test::PhoneRig phone(1.5);
  // The rig shows this screen, so `window` stays empty in this test.
  screen = new OrvoCodexScreen(nullptr, [] { return QString(); });
  ASSERT_TRUE(phone.show(screen));
  settle();
  // Runs from the last chip to the first. Choosing one widens it and moves the others, so all four
  // are measured each time. The entries themselves are not read, so it does not matter how the
  // loads end.
  for (int chosen = 3; chosen >= 0; --chosen) {
    click(QStringLiteral("codex-collection-%1").arg(chosen));
    settle();
    for (int i = 0; i < 4; ++i) {
      auto* chip = find<OrvoChip>(QStringLiteral("codex-collection-%1").arg(i));
      ASSERT_TRUE(chip);
      // Waits because the row may be laid out after the chip's new size hint is known.
      EXPECT_TRUE(orvo::test::waitUntil([chip] { return chip->width() >= chip->sizeHint().width(); }))
          << "chip " << i << " with " << chosen << " chosen: " << chip->width() << " < " << chip->sizeHint().width();
    }
  }
}

TEST_F(CodexScreenTest, FailedLoadsEndInTheSentenceAndRetry) {
  // The limit is set low so that the reply with 5000 characters of padding goes over it.
  hosts.configure([](OrvoCodexConfig& config) { config.pageCap = 4096; });
  const Json big = {{"results", codexResults(2)}, {"padding", std::string(5000, 'x')}};
  struct Case {
    const char* name;
    FunctionReply reply;
  } cases[] = {
      {"redirect", FunctionReply::raw(302, "{}")},
      {"oversize", FunctionReply::result(big)},
      {"21 entries", FunctionReply::result({{"results", codexResults(21)}})},
  };
  for (const Case& c : cases) {
    hosts.backend.setFunction(QStringLiteral("codexSearch"), c.reply);
    open();
    EXPECT_EQ(screen->error(), kFailed) << c.name;
    EXPECT_TRUE(visible(QStringLiteral("codex-error"))) << c.name;
    EXPECT_EQ(find<OrvoText>(QStringLiteral("codex-error"))->text(), kFailed);
    EXPECT_TRUE(visible(QStringLiteral("codex-retry"))) << c.name;
    // The backend works again before the retry, so the same screen must clear its error and show
    // the entries.
    serveSearch(5);
    click(QStringLiteral("codex-retry"));
    settle();
    EXPECT_FALSE(screen->error().has_value()) << c.name;
    EXPECT_EQ(screen->entries().size(), 5) << c.name;
    EXPECT_FALSE(visible(QStringLiteral("codex-retry"))) << c.name;
  }
}

TEST_F(CodexScreenTest, InsideThePresentationTheListGrowsAndAFailedLoadMoreOffersRetry) {
  int calls = 0;
  hosts.backend.setFunction(QStringLiteral("codexSearch"), [&calls](const FunctionCall& call) {
    ++calls;
    // The second call is the first attempt to load more. It fails once, and the third gets a
    // normal page.
    if (calls == 2) return FunctionReply::raw(500, "{}");
    const qint64 offset = call.data.value("offset", 0);
    return FunctionReply::result({{"results", codexResults(20, int(offset))}, {"totalMatches", 60}, {"hasMore", true}});
  });
  open(true, 600);
  EXPECT_FALSE(screen->isWide());
  EXPECT_FALSE(visible(QStringLiteral("codex-pager")));
  auto* scroll = find<OrvoScrollView>(QStringLiteral("codex-catalog-scroll"));
  // Reaching the end of the list is what asks for the next page.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  settle();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(screen->appendFailed());
  // A failed load of more entries keeps those already shown, and the retry for the whole list
  // stays hidden.
  EXPECT_EQ(screen->entries().size(), 20);
  EXPECT_TRUE(visible(QStringLiteral("codex-retry-more")));
  EXPECT_FALSE(visible(QStringLiteral("codex-retry")));
  // Setting a scroll bar to the value it already has sends no signal, so it moves one step away
  // first to reach the end anew.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() - 1);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 2);  // no new try while the failure stands
  click(QStringLiteral("codex-retry-more"));
  settle();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(screen->entries().size(), 40);
  // The retry must ask again from offset 20. A restart from 0 would put "w0" here and repeat the
  // first page.
  EXPECT_EQ(screen->entries()[20].id, "w20");
  EXPECT_FALSE(visible(QStringLiteral("codex-retry-more")));
}

TEST_F(CodexScreenTest, TheWideLayoutNeedsThePresentationAnd760) {
  serveSearch(30);
  struct Case {
    bool branded;
    int width;
    bool wide;
  } cases[] = {{true, 759, false}, {true, 760, true}, {false, 1200, false}};
  for (const Case& c : cases) {
    open(c.branded, c.width);
    EXPECT_EQ(screen->isWide(), c.wide) << c.width;
    EXPECT_EQ(visible(QStringLiteral("codex-tablet-heading")), c.wide) << c.width;
    EXPECT_EQ(visible(QStringLiteral("codex-tablet-grid")), c.wide) << c.width;
  }
  open(true, 824);  // 760 left after the insets of 32
  EXPECT_EQ(screen->gridColumns(), 2);
  // The layout must also go back to narrow in an open window, not just be chosen at the start.
  window->resize(759, 720);
  QCoreApplication::processEvents();
  EXPECT_FALSE(screen->isWide());
}

// The wide heading's title, blurb and badge take the colours of each new look, without a rebuild.
TEST_F(CodexScreenTest, TheWideHeadingWearsEachLook) {
  serveSearch(30);
  // Needs a wide window, because the narrow layout does not show this heading.
  open(true, 1280);
  auto* presentation = static_cast<OrvoTamberloPresentation*>(window.get());
  auto* title = find<OrvoText>(QStringLiteral("codex-tablet-title"));
  auto* blurb = find<OrvoText>(QStringLiteral("codex-tablet-subtitle"));
  ASSERT_TRUE(title && blurb);
  for (const auto& [style, night] : {std::pair{OrvoTamberloVisualStyle::royalLinen, true}, std::pair{OrvoTamberloVisualStyle::cloudWhite, true},
                                     std::pair{OrvoTamberloVisualStyle::cloudWhite, false}}) {
    OrvoTamberloPresentation::Values values = presentation->values();
    values.visualStyle = style;
    values.night = night;
    presentation->setValues(values);
    const OrvoTamberloPalette& P = OrvoTamberloPalette::of(style, night);
    // The title is waited for, but the blurb below is read at once, so both must take their
    // colours in the same step.
    EXPECT_TRUE(orvo::test::waitUntil([&] { return title->effectiveStyle().color == P.ink; })) << int(style) << night;
    EXPECT_EQ(blurb->effectiveStyle().color, P.muted) << int(style) << night;
    EXPECT_EQ(find<OrvoText>(QStringLiteral("codex-tablet-title")), title) << "restyled, not rebuilt";
  }
}

// From 1304 on the content keeps a width of 1240: 1600 less two insets of 180, or 1304 less two of
// 32. Below that the inset stays at 32. Two columns of 350 need 720, which leaves 20 over, so 719
// gives one. The count stays between 1 and 4, as the widths 300 and 5000 show. Twice the text
// scale raises the unit to 560, not to 700.
TEST(CodexTabletGeometryTest, InsetUnitColumnsAndCardHeight) {
  EXPECT_EQ(orvoCodexTabletInset(1000), 32);
  EXPECT_EQ(orvoCodexTabletInset(1304), 32);
  EXPECT_EQ(orvoCodexTabletInset(1600), 180);
  EXPECT_EQ(orvoCodexGridUnit(1.0), 350);
  EXPECT_EQ(orvoCodexGridUnit(2.0), 560);
  EXPECT_EQ(orvoCodexCardHeight(2.0), 560);
  EXPECT_EQ(orvoCodexCardHeight(1.0), 370);
  struct Case {
    double width, scale;
    int columns;
  } cases[] = {{760, 1.0, 2}, {719, 1.0, 1}, {720, 1.0, 2}, {5000, 1.0, 4}, {300, 3.0, 1}, {1160, 2.0, 2}};
  for (const Case& c : cases) EXPECT_EQ(orvoCodexGridColumns(c.width, c.scale), c.columns) << c.width << " " << c.scale;
}

}  // namespace

namespace {

TEST(CodexTabletBookGridTest, CardsOpenTheirEntryAndOfferRemovalWhenGiven) {
  orvo::test::CodexHosts hosts;
  QStringList opened, removed;
  // Both callbacks write to the lists above, so these have to outlive the grid.
  auto* grid = new OrvoCodexTabletBookGrid([&opened](const OrvoCodexEntry& e) { opened << e.id; },
                                           [&removed](const OrvoCodexEntry& e) { removed << e.id; });
  OrvoTamberloPresentation presentation({});
  presentation.setChild(grid);
  presentation.resize(824, 900);
  presentation.show();
  grid->setEntries({OrvoCodexEntry::fromJson({{"id", "r1"}}, QStringLiteral("restored")),
                    OrvoCodexEntry::fromJson({{"id", "w1"}})});
  QCoreApplication::processEvents();
  ASSERT_EQ(grid->items().size(), 2);
  QTest::mouseClick(grid->findChild<OrvoButton*>(QStringLiteral("codex-remove-w1")), Qt::LeftButton);
  QTest::mouseClick(grid->items()[0], Qt::LeftButton, {}, QPoint(40, 200));
  // Waits for both, since a callback may run after its click has returned.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !removed.isEmpty() && !opened.isEmpty(); }));
  // One id in each list shows that removing a card does not also open it.
  EXPECT_EQ(removed, QStringList{"w1"});
  EXPECT_EQ(opened, QStringList{"r1"});
  OrvoCodexTabletBookGrid plain([](const OrvoCodexEntry&) {});
  plain.setEntries({OrvoCodexEntry::fromJson({{"id", "w2"}})});
  // Without the second callback the cards hold no button at all, rather than a disabled one.
  EXPECT_EQ(plain.findChild<OrvoButton*>(), nullptr);
}

// A card's title, authors or description of one long word or a link is painted within its
// width: the word breaks at the line's end and the last line it may take ends in an ellipsis.
TEST(CodexClampedText, ALongWordIsPaintedWithinItsWidth) {
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  const struct {
    QString text;
    int lines;
  } cases[] = {
      {QString(150, u'w'), 1},
      {QString(150, u'w'), 3},
      {QStringLiteral("By ") + link, 2},
  };
  QFont font;
  font.setPixelSize(16);
  const int width = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.left(20).toStdString() + " in " + std::to_string(c.lines));
    // Three times as wide as the text may be, so that ink past the limit lands in the image and is
    // seen, not cut off at its edge.
    QImage image(3 * width, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    double used = 0;
    {
      // The inner block ends the painter before the pixels are read.
      QPainter painter(&image);
      painter.setPen(Qt::black);
      used = orvoCodexClampedText(c.text, font, width, c.lines, &painter, {0, 0});
    }
    int rightmost = -1;
    for (int y = 0; y < image.height(); ++y) {
      // Each row is scanned from the right and stops at the furthest ink found so far, so
      // `rightmost` can only grow.
      for (int x = image.width() - 1; x > rightmost; --x) {
        if (image.pixel(x, y) != qRgb(255, 255, 255)) rightmost = x;
      }
    }
    EXPECT_GE(rightmost, width / 2);  // it painted
    // The text's columns are 0 to 199, so this allows one pixel over for soft glyph edges.
    EXPECT_LE(rightmost, width);
    // The height used must be that of all the lines allowed, so each text here has to be long
    // enough to fill them: three lines for the second case, not fewer.
    EXPECT_NEAR(used, c.lines * QFontMetricsF(font).lineSpacing(), 2);
  }
}

}  // namespace
