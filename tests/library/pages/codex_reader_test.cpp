/*
 * Runs the codex reader in a real window against a served book and checks page turning, page
 * layout, prose reflow, the bookshelf menu and the continuous view. A test first sets what
 * `codexRead` answers, then opens the reader and waits for loading to end, since pages and shelf
 * arrive later. Input goes through the window with click() or straight to the reader's own
 * methods, and results are read back from its state and from widgets found by object name. Two
 * tests call the reader's static text functions and need no window. Page counts depend on the font
 * and the window size, so they are read from the reader, not written down as numbers.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/library/pages/orvo_codex_reader_screen.h"
#include "app/toolkit/orvo_anchored_list.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_clamped_text.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "tests/library/pages/codex_reader_support.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::codexChapter;
using orvo::test::codexParagraph;
using orvo::test::CodexLook;
using orvo::test::FunctionReply;

// The id ends up in the title, so the default entry is "The Work w1", and its id matches the "w1"
// of the books the tests serve.
OrvoCodexEntry work(const char* id = "w1", const char* collection = "codex") {
  return OrvoCodexEntry::fromJson(Json{{"id", id}, {"title", std::string("The Work ") + id}, {"authors", {"An Author"}}},
                                  QString::fromLatin1(collection));
}

// Adds the reader under test to the shared page fixture. The `reader` pointer refers into the
// current window, and both are replaced when a test opens another reader.
class CodexReaderTest : public ::testing::Test, public orvo::test::CodexPageFixture {
 protected:
  // The book must be served before this call, since it waits for loading to end. It also waits for
  // the shelf, which has its own load; without that, a bookshelf action right after open() could
  // come too early and be ignored. Calling it again puts a new window in place of the old one, so
  // widget pointers found before must not be used afterwards.
  OrvoCodexReaderScreen* open(const OrvoCodexEntry& entry = work(), CodexLook look = CodexLook::plain,
                              QSize size = {480, 800}) {
    reader = show(new OrvoCodexReaderScreen(library, entry, currentUid, auth.get()), look, size);
    EXPECT_TRUE(orvo::test::waitUntil([this] { return !reader->isLoading() && reader->shelf(); }));
    QCoreApplication::processEvents();
    return reader;
  }
  // Gives null when no descendant of the reader has that name and type. Tests use this to show
  // that a control is absent.
  template <typename T = QWidget>
  T* find(const QString& name) const {
    return reader->findChild<T*>(name);
  }
  // Needs the paged view: the counter is dereferenced unchecked, and the continuous view has none.
  QString counter() const { return find<OrvoText>(QStringLiteral("reader-page-counter"))->text(); }
  bool enabled(const char* name) const { return find(QLatin1String(name))->isEnabled(); }

  OrvoCodexReaderScreen* reader = nullptr;
};

TEST_F(CodexReaderTest, OneChapterWorkStopsAtBothEnds) {
  // 900 words have to fill at least three pages at 480 by 800, so that there is a page between the
  // two ends; the check on `pages` guards this.
  serveBook({{"id", "w1"}, {"chapters", {codexChapter("Only", 900)}}});
  open();
  const int pages = int(reader->pages().size());
  ASSERT_GT(pages, 2);
  EXPECT_EQ(counter(), QStringLiteral("Page 1 of %1").arg(pages));
  EXPECT_FALSE(enabled("reader-page-previous"));
  // Starts at 1 because the first page is already showing: with 4 pages it clicks three times and
  // ends at index 3, "Page 4 of 4".
  for (int i = 1; i < pages; ++i) click(find(QStringLiteral("reader-page-next")));
  EXPECT_EQ(reader->pageIndex(), pages - 1);
  // arg() fills both %1 markers with the same number.
  EXPECT_EQ(counter(), QStringLiteral("Page %1 of %1").arg(pages));
  EXPECT_FALSE(enabled("reader-page-next"));
  EXPECT_TRUE(enabled("reader-page-previous"));
}

TEST_F(CodexReaderTest, ChevronsCrossChaptersBackOntoTheFirstPage) {
  serveBook({{"id", "w1"}, {"chapters", {codexChapter("One", 600), codexChapter("Two", 600), codexChapter("Three", 600)}}});
  open();
  // Chapters count from 0, so 2 is "Three".
  reader->choose(2);
  EXPECT_EQ(find<QWidget>(QStringLiteral("codex-reader-chapter-title"))->accessibleName(), "Three");
  click(find(QStringLiteral("reader-page-previous")));
  EXPECT_EQ(reader->chapterIndex(), 1);
  // Going back over a chapter's start lands on the first page of the chapter before, not on its
  // last.
  EXPECT_EQ(reader->pageIndex(), 0);
  // Forward from the last page of chapter 2 opens chapter 3 on its first page; choosing the
  // current chapter again goes back to its first page.
  while (reader->chapterIndex() == 1) click(find(QStringLiteral("reader-page-next")));
  EXPECT_EQ(reader->chapterIndex(), 2);
  EXPECT_EQ(reader->pageIndex(), 0);
  // Leaves the first page, so that choosing the same chapter has something to undo.
  click(find(QStringLiteral("reader-page-next")));
  reader->choose(2);
  EXPECT_EQ(reader->pageIndex(), 0);
}

// A chapter title longer than its two lines ends the second with an ellipsis, is named in full,
// and the header is as tall as the lines it shows.
TEST_F(CodexReaderTest, ALongChapterTitleKeepsToTwoLinesAndIsNamedInFull) {
  const std::string title = "The Second Chapter, Wherein the Author Considers at Great Length the Many Kinds of Faith";
  serveBook({{"id", "w1"}, {"chapters", {codexChapter(title, 300)}}});
  open();
  auto* shown = find<OrvoClampedText>(QStringLiteral("codex-reader-chapter-title"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->accessibleName(), QString::fromStdString(title));
  // The clamped text holds its own line breaks, so splitting at them gives the lines as shown.
  const QStringList lines = shown->text().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2) << shown->text().toStdString();
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
  // A height below heightForWidth() would cut the second line.
  EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
}

TEST_F(CodexReaderTest, TheBarShowsTheShortTitleAndItsTooltipTheFullOne) {
  serveBook({{"id", "w1"}, {"chapters", {codexChapter("Only", 50)}}});
  const OrvoCodexEntry entry = OrvoCodexEntry::fromJson(
      Json{{"id", "w1"}, {"title", "A Treatise of Faith, wherein the Nature of Faith is Shewed"}}, QStringLiteral("codex"));
  open(entry);
  QWidget* title = find(QStringLiteral("codex-reader-title"));
  ASSERT_NE(title, nullptr);
  // Here the short title is what stands before the comma; the tooltip keeps the rest.
  EXPECT_EQ(title->accessibleName(), "A Treatise of Faith");
  ASSERT_NE(OrvoTooltip::of(title), nullptr);
  EXPECT_EQ(OrvoTooltip::of(title)->message(), "A Treatise of Faith, wherein the Nature of Faith is Shewed");
}

// The page index is kept as a number, not as a place in the text. With, say, 4 tall pages and 6
// short ones, index 1 stays 1 after shrinking, while index 5 has no page after growing and becomes
// 3.
TEST_F(CodexReaderTest, AResizeKeepsThePageNumberOrShowsTheLast) {
  serveBook({{"id", "w1"}, {"chapters", {codexChapter("One", 1200)}}});
  open(work(), CodexLook::plain, {480, 800});
  reader->nextPage();
  const int tallPages = int(reader->pages().size());
  window->resize(480, 600);
  // Lets the new size reach the reader, which then divides the chapter again.
  QCoreApplication::processEvents();
  EXPECT_GT(reader->pages().size(), tallPages);
  EXPECT_EQ(reader->pageIndex(), 1);
  while (reader->canGoOn()) reader->nextPage();
  window->resize(480, 800);
  QCoreApplication::processEvents();
  EXPECT_EQ(reader->pages().size(), tallPages);
  EXPECT_EQ(reader->pageIndex(), tallPages - 1);
  EXPECT_EQ(counter(), QStringLiteral("Page %1 of %1").arg(tallPages));
}

TEST_F(CodexReaderTest, EveryPageKeepsItsLastLineInsideTheSheet) {
  // Mixes a heading, long paragraphs and a one-word paragraph, so that page breaks fall inside
  // blocks as well as near their edges.
  serveBook({{"id", "w1"},
             {"chapters",
              {{{"title", "Mixed"},
                {"blocks",
                 {codexParagraph("A Heading Of The Work", "heading"), codexChapter("x", 300)["blocks"][0],
                  codexParagraph("Short."), codexChapter("y", 500)["blocks"][0]}}}}}});
  open(work(), CodexLook::plain, {520, 700});
  QWidget* paper = find(QStringLiteral("codex-reader-paper"));
  // The exit is in the middle, after the checks, so that the last page is measured too.
  do {
    QCoreApplication::processEvents();
    const QList<QWidget*> blocks = paper->findChildren<QWidget*>(QStringLiteral("codex-reader-block"));
    // findChildren() would also return block widgets left over from the page before, and `last`
    // could then be the wrong one; the equal count rules that out.
    ASSERT_EQ(blocks.size(), reader->pages()[reader->pageIndex()].size());
    // The text's own height (a layout would squeeze the widget), less the gap below it.
    const QWidget* last = blocks.last();
    const int bottom = last->mapTo(paper, QPoint(0, 0)).y() + last->heightForWidth(last->width()) - 12;
    // The lowest 24 pixels of the sheet must stay free: on a sheet 600 high the text has to end at
    // 576 or above.
    EXPECT_LE(bottom, paper->height() - 24) << "page " << reader->pageIndex();
    if (!reader->canGoOn()) break;
    reader->nextPage();
  } while (true);
}

// Slices are at most 4096 UTF-16 units long. The plain 10,000 split into 4096, 4096 and 1808. In
// the second block a cut at 4096 would fall between the two halves of one character, so the first
// slice stops at 4095 and the rest are 4096 and 1809.
TEST_F(CodexReaderTest, ContinuousSlicesNeverSplitAPair) {
  OrvoCodexBook book;
  OrvoCodexChapter chapter;
  chapter.title = QStringLiteral("Long");
  QString text(10000, QLatin1Char('a'));
  chapter.blocks << OrvoCodexBlock::fromJson(codexParagraph(text));
  QString paired = text;
  // The high and low surrogate of one character, placed on either side of the usual cut.
  paired[4095] = QChar(0xD83D);
  paired[4096] = QChar(0xDCD6);
  // The empty paragraph yields no item, which is why the chapter comes to seven below.
  chapter.blocks << OrvoCodexBlock::fromJson(codexParagraph(paired)) << OrvoCodexBlock::fromJson(codexParagraph(""));
  book.chapters << chapter << chapter;
  QList<int> starts;
  const QList<OrvoCodexContinuousItem> items = OrvoCodexReaderScreen::continuousItems(book, false, &starts);
  QList<qsizetype> lengths;
  // Item 0 is the chapter's heading and has no block, so the slices are items 1 to 6.
  for (int i = 1; i < 7; ++i) lengths << items[i].block->text.size();
  EXPECT_EQ(lengths, (QList<qsizetype>{4096, 4096, 1808, 4095, 4096, 1809}));
  // One heading and six slices make seven items, so the second chapter begins at 7 with its own
  // heading.
  EXPECT_EQ(starts, (QList<int>{0, 7}));
  EXPECT_FALSE(items[7].block);
  EXPECT_EQ(items[8].chapter, 1);
}

// A single line break becomes one space and takes the blanks around it along; CR LF counts as one
// break. Two breaks in a row mark a new paragraph and stay as they are, with the spaces beside
// them. The "page" type flows like a paragraph, a heading does not.
TEST_F(CodexReaderTest, ReflowJoinsSingleSourceLinesOnlyInProse) {
  struct Case {
    const char* type;
    const char* text;
    const char* flowed;
  } cases[] = {
      {"paragraph", "one\ntwo", "one two"},
      {"paragraph", "one \t\n\t two", "one two"},
      {"page", "one\r\ntwo", "one two"},
      {"paragraph", "one\n\ntwo", "one\n\ntwo"},
      {"paragraph", "one \r\n\r\n two", "one \r\n\r\n two"},
      {"heading", "one\ntwo", "one\ntwo"},
  };
  for (const Case& c : cases) {
    const QList<OrvoCodexBlock> flowed =
        OrvoCodexReaderScreen::reflowProse({OrvoCodexBlock::fromJson(codexParagraph(QString::fromLatin1(c.text), c.type))});
    EXPECT_EQ(flowed[0].text, QString::fromLatin1(c.flowed)) << c.text;
  }
}

TEST_F(CodexReaderTest, TheLineToggleNeedsThePaletteAndProse) {
  const Json book = {{"id", "w1"}, {"chapters", {{{"title", "Poem"}, {"blocks", {codexParagraph("one\ntwo")}}}}}};
  serveBook(book);
  // The artifact entry names its manuscript by path, so the same book is served here as a file and
  // not through `codexRead`.
  hosts.artifacts.route("GET", QStringLiteral("/artifacts/works/w.json"),
                        orvo::test::TestResponse::json(200, orvoJsonEncodeBytes(book)));
  const OrvoCodexEntry artifact = OrvoCodexEntry::fromJson(Json{{"id", "a1"}, {"json", "artifacts/works/w.json"}},
                                                           QStringLiteral("artifacts"));
  struct Case {
    OrvoCodexEntry entry;
    CodexLook look;
    bool toggle;
  } cases[] = {{work(), CodexLook::branded, true}, {work(), CodexLook::plain, false}, {artifact, CodexLook::branded, false}};
  // The branded look offers the toggle and starts with reflow on, but not for the artifact.
  // Without the toggle the source lines stay.
  for (const Case& c : cases) {
    open(c.entry, c.look);
    OrvoButton* toggle = find<OrvoButton>(QStringLiteral("codex-reader-source-lines"));
    EXPECT_EQ(toggle != nullptr, c.toggle);
    EXPECT_EQ(reader->effectiveReflow(), c.toggle);
    EXPECT_EQ(reader->pages()[0][0].text, c.toggle ? "one two" : "one\ntwo");
    if (!toggle) continue;
    EXPECT_EQ(toggle->accessibleName(), "Preserve source lines (poetry or original layout)");
    // The same button is read after the click, so toggling must update it in place and not replace
    // it.
    click(toggle);
    EXPECT_FALSE(reader->reflow());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->accessibleName(), "Reflow prose across the page");
    EXPECT_EQ(reader->pages()[0][0].text, "one\ntwo");
  }
}

TEST_F(CodexReaderTest, TheFavoriteItemWaitsForTheShelfAndFollowsTheAccount) {
  serveBook({{"id", "w1"}, {"chapters", {codexChapter("One", 10)}}});
  uid = QStringLiteral("u1");
  // Built without open(), which would wait for the shelf and so miss the state being checked here.
  auto* early = new OrvoCodexReaderScreen(library, work(), currentUid, auth.get());
  EXPECT_EQ(early->favoriteLabel(), "Add to bookshelf");
  EXPECT_FALSE(early->favoriteEnabled());
  reader = show(early, CodexLook::plain, {480, 800});
  ASSERT_TRUE(orvo::test::waitUntil([this] { return reader->favoriteEnabled(); }));

  // The menu, opened at the window, adds the work.
  click(find(QStringLiteral("codex-reader-bookshelf")));
  // Looked up from the window, because the menu is not inside the reader.
  auto* menu = window->findChild<OrvoPopupMenu*>(QStringLiteral("codex-reader-bookshelf-menu"));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->items()[0].label, "Add to bookshelf");
  EXPECT_EQ(menu->items()[1].label, "Open bookshelf");
  // A menu row is addressed by its rectangle, not by a widget, so its centre is mapped to window
  // coordinates.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, menu->mapTo(window.get(), menu->itemRect(0).center()));
  // The snack bar comes once the save has ended, so the shelf is read after it.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return snackText() == "Added to bookshelf."; }));
  EXPECT_EQ(shelved(QStringLiteral("u1")), QStringList{"w1"});
  EXPECT_EQ(reader->favoriteLabel(), "Remove from bookshelf");
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("codex-reader-bookshelf"))->accessibleName(), "Bookshelf");

  // Another account: the old shelf goes at once, the new owner's opens.
  uid = QStringLiteral("u2");
  // The reader asks `currentUid` again on this signal, so `uid` has to be changed first.
  Q_EMIT auth->changed();
  // No events run between the signal and this check: the old shelf must be gone before the signal
  // returns, or one account's entries could show under another.
  EXPECT_FALSE(reader->shelf());
  orvo::test::waitFor(reader->bookshelfAction(QStringLiteral("favorite")));  // ignored until the new shelf is open
  ASSERT_TRUE(orvo::test::waitUntil([this] { return reader->shelf() != nullptr; }));
  EXPECT_EQ(reader->shelfOwner(), "u2");
  EXPECT_EQ(reader->favoriteLabel(), "Add to bookshelf");
  EXPECT_TRUE(shelved(QStringLiteral("u2")).isEmpty());

  // Signed out: the device shelf.
  uid.clear();
  Q_EMIT auth->changed();
  ASSERT_TRUE(orvo::test::waitUntil([this] { return reader->shelf() != nullptr; }));
  EXPECT_EQ(reader->shelf()->key(), OrvoCodexBookshelf::keyFor(QString()));
}

TEST_F(CodexReaderTest, AFailedSaveSaysSoAndReleasesTheMenu) {
  serveBook({{"id", "w1"}, {"chapters", {codexChapter("One", 10)}}});
  open();
  // Refused after open(), so that the failing write is the one made by the favorite action.
  refuseWrites(true);
  orvo::test::waitFor(reader->bookshelfAction(QStringLiteral("favorite")));
  EXPECT_EQ(snackText(), "Bookshelf could not be saved. Please retry.");
  EXPECT_TRUE(reader->favoriteEnabled());
  // The label still offers to add: a failed save must not leave the work marked as kept.
  EXPECT_EQ(reader->favoriteLabel(), "Add to bookshelf");
}

TEST_F(CodexReaderTest, AFailedReadOffersRetry) {
  hosts.backend.setFunction(QStringLiteral("codexRead"), FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("no")));
  reader = show(new OrvoCodexReaderScreen(library, work(), currentUid, auth.get()), CodexLook::plain, {480, 800});
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !reader->isLoading(); }));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("codex-reader-message"))->text(), "The manuscript could not load.");
  // The retry succeeds but brings no chapters, which has its own message, distinct from a failed
  // load.
  serveBook({{"id", "w1"}, {"chapters", Json::array()}});
  click(find(QStringLiteral("codex-reader-retry")));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !reader->isLoading(); }));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("codex-reader-message"))->text(), "No manuscript is available for this work yet.");
  // One call for the opening and one for the retry: a failed read is not repeated by itself.
  EXPECT_EQ(hosts.backend.callsOf(QStringLiteral("codexRead")).size(), 2);
}

TEST_F(CodexReaderTest, TheContinuousSurfaceOpensAtTheChapterAndScrollsBack) {
  // Chapter one is about 23,400 characters, which makes six slices; with its heading, chapter two
  // starts at item 7. That leaves enough items above the anchor for some to be still unbuilt.
  serveBook({{"id", "w1"}, {"chapters", {codexChapter("One", 3000), codexChapter("Two", 300), codexChapter("Three", 300)}}});
  open(work(), CodexLook::presented, {480, 800});
  auto* list = find<OrvoAnchoredLazyList>(QStringLiteral("codex-reader-continuous"));
  ASSERT_TRUE(list);
  EXPECT_FALSE(find(QStringLiteral("reader-page-counter")));
  EXPECT_EQ(list->anchor(), 0);
  QList<int> starts;
  OrvoCodexReaderScreen::continuousItems(*reader->book(), reader->effectiveReflow(), &starts);
  ASSERT_GT(starts[1], 4);  // chapter one's 3,000 words come in several slices
  reader->choose(1);
  const int start = list->anchor();
  EXPECT_EQ(start, starts[1]);
  // The offset counts from the anchor item, so 0 puts the chosen chapter at the top and negative
  // values show what comes before it.
  EXPECT_EQ(list->offset(), 0);
  EXPECT_EQ(list->itemWidget(start)->height(), 0);  // the current chapter's heading is in the header row
  EXPECT_EQ(list->itemWidget(start + 1)->pos().y(), 0);
  // Scrolling up shows the earlier items above the anchor; as more of them are made, nothing moves.
  EXPECT_LT(list->firstBuilt(), start);
  list->setOffset(-200);
  EXPECT_EQ(list->offset(), -200);
  // Scrolling up by 200 moves the chapter's first text down by exactly 200.
  EXPECT_EQ(list->itemWidget(start + 1)->pos().y(), 200);
  const int made = list->firstBuilt();
  // Goes far enough up to force more items to be built, then returns to -200; the same position
  // shows that their heights did not shift the anchor.
  list->setOffset(-3000);
  EXPECT_LT(list->firstBuilt(), made);
  list->setOffset(-200);
  EXPECT_EQ(list->itemWidget(start + 1)->pos().y(), 200);
  reader->choose(2);
  EXPECT_EQ(list->anchor(), starts[2]);
  EXPECT_EQ(list->offset(), 0);
  EXPECT_TRUE(list->itemWidget(starts[2] - 1));
  // Items near the anchor are built, but the far start of the book is not.
  EXPECT_FALSE(list->itemWidget(0));
}

}  // namespace
