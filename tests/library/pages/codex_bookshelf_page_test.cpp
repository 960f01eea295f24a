/*
 * Drives the bookshelf page through its list, query field, remove button and the reader it opens,
 * against stored shelves kept apart by owner. A test first stores works with keep() and then calls
 * open(), which shows the page and waits until the shelf has been read; after that it looks at
 * listed() and emptyText(). Later changes are awaited, because the shelf answers asynchronously.
 * The page takes its owner from the fixture's uid, and a test that changes uid tells the page
 * through the auth signal.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/library/pages/orvo_codex_bookshelf_page.h"
#include "app/library/pages/orvo_codex_reader_screen.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/library/pages/codex_reader_support.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_test_looks.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::CodexLook;

// Builds the work through fromJson, so it has the form of a parsed record. The collection is an
// argument of that call and not a member of the JSON.
OrvoCodexEntry shelfWork(const char* id, const char* title, const char* author, const char* collection = "codex") {
  return OrvoCodexEntry::fromJson(Json{{"id", id}, {"title", title}, {"authors", {author}}}, QString::fromLatin1(collection));
}

class CodexBookshelfPageTest : public ::testing::Test, public orvo::test::CodexPageFixture {
 protected:
  // Stores the page before settling, because settle() and the other helpers read it. Works meant
  // for the first listing have to be kept before this call.
  CodexBookshelfPage* open(CodexLook look = CodexLook::plain, QSize size = {480, 800}) {
    page = show(new CodexBookshelfPage(library, currentUid, auth.get()), look, size);
    settle();
    return page;
  }
  // Waits for the state to leave pending, then runs the event loop once more so that queued widget
  // updates are done before a test looks. It serves after an owner change too, as that makes the
  // page pending again.
  void settle() {
    EXPECT_TRUE(orvo::test::waitUntil([this] { return page->state() != CodexBookshelfPage::State::pending; }));
    QCoreApplication::processEvents();
  }
  // Ids in the order of the list, where the work kept last comes first.
  QStringList listed() const {
    QStringList ids;
    for (const OrvoCodexEntry& entry : page->listed()) ids << entry.id;
    return ids;
  }
  // Sends real key events, so the field reacts as it does to a user. The old text is cleared
  // first, which is also all that happens for an empty query.
  void type(const QString& text) {
    QLineEdit* edit = page->findChild<OrvoTextField*>(QStringLiteral("codex-bookshelf-query"))->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, text);
    QCoreApplication::processEvents();
  }
  // Returns an empty text both when the label does not exist and when it is hidden, so one
  // comparison checks whether a message is shown and what it says.
  QString emptyText() const {
    auto* text = page->findChild<OrvoText*>(QStringLiteral("codex-bookshelf-empty"));
    return text && text->isVisibleTo(page) ? text->text() : QString();
  }

  CodexBookshelfPage* page = nullptr;
};

TEST_F(CodexBookshelfPageTest, EachOwnerSeesItsOwnShelf) {
  // The empty owner is the shelf used while nobody is signed in, so d1 is listed at first and a1
  // is not.
  keep(QString(), shelfWork("d1", "Device Book", "Someone"));
  keep(QStringLiteral("u1"), shelfWork("a1", "Account Book", "Someone"));
  open();
  EXPECT_EQ(page->owner(), "");
  EXPECT_EQ(listed(), QStringList{"d1"});
  ASSERT_TRUE(page->findChild<OrvoListRow*>(QStringLiteral("codex-bookshelf-work-d1")));
  EXPECT_EQ(page->findChild<OrvoListRow*>(QStringLiteral("codex-bookshelf-work-d1"))->subtitle(), "Someone\ncodex");

  uid = QStringLiteral("u1");
  // No events run between this signal and the next check, so the page has to drop the old owner's
  // list within the signal itself, before the new shelf has answered.
  Q_EMIT auth->changed();
  EXPECT_EQ(page->state(), CodexBookshelfPage::State::pending);  // a new owner starts afresh
  settle();
  EXPECT_EQ(listed(), QStringList{"a1"});

  // The same owner again: the list stays in view while the shelf reopens.
  keep(QStringLiteral("u1"), shelfWork("a2", "Second", "Someone"));
  Q_EMIT auth->changed();
  // With the owner unchanged the page must not go back to pending: a1 stays listed alone until the
  // second read ends, and then a2 appears before it.
  EXPECT_EQ(page->state(), CodexBookshelfPage::State::open);
  EXPECT_EQ(listed(), QStringList{"a1"});
  ASSERT_TRUE(orvo::test::waitUntil([this] { return listed() == QStringList({"a2", "a1"}); }));
}

// On a phone at the largest text size a work names all its authors and then its collection.
TEST_F(CodexBookshelfPageTest, OnAPhoneAWorkNamesAllItsAuthors) {
  keep(QString(), OrvoCodexEntry::fromJson(Json{{"id", "w1"}, {"title", "Letters"}, {"authors", {"Thomas à Kempis", "Gerard Groote"}}},
                                           QStringLiteral("restored")));
  orvo::test::PhoneRig phone(1.5);
  // The rig supplies the window, so open() is not used and page is set by hand for settle() to
  // read.
  page = new CodexBookshelfPage(library, currentUid, auth.get());
  ASSERT_TRUE(phone.show(page));
  settle();
  EXPECT_EQ(orvo::test::subtitleShortfall(page->findChild<OrvoListRow*>(QStringLiteral("codex-bookshelf-work-w1"))), "");
}

TEST_F(CodexBookshelfPageTest, TheQueryMatchesTitleAndAuthorsInAnyCaseUntrimmed) {
  keep(QString(), shelfWork("1", "The Pilgrim's Progress", "John Bunyan"));
  keep(QString(), shelfWork("2", "Grace Abounding", "John Bunyan"));
  keep(QString(), shelfWork("3", "Holy Living", "Jeremy Taylor", "restored"));
  open();
  // The query is looked for in the title followed by the authors, so "grace abounding john"
  // matches across the two. Spaces count: " living" is part of "Holy Living", but " iving" would
  // need a space right before the "i" and finds nothing.
  struct Case {
    const char* query;
    QStringList ids;
  } cases[] = {
      {"", {"3", "2", "1"}},       {"PILGRIM", {"1"}},         {"bunyan", {"2", "1"}},
      {" living", {"3"}},          {" iving", {}},             {"grace abounding john", {"2"}},
  };
  for (const Case& c : cases) {
    type(QString::fromLatin1(c.query));
    EXPECT_EQ(listed(), c.ids) << c.query;
    // The message has to be gone whenever there are rows, and it differs from the one for a shelf
    // that holds no works.
    EXPECT_EQ(emptyText(), c.ids.isEmpty() ? "No matching favorite books." : "") << c.query;
  }
}

TEST_F(CodexBookshelfPageTest, RemovingTheLastWorkShowsTheEmptyShelf) {
  keep(QString(), shelfWork("1", "Only", "One"));
  open();
  click(page->findChild<OrvoButton*>(QStringLiteral("codex-bookshelf-remove")));
  // Waits for the list and the message together, so the text is read only once it is shown.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return listed().isEmpty() && !emptyText().isEmpty(); }));
  EXPECT_EQ(emptyText(), "Add favorite books while reading to keep them here.");
  // Looks at the stored shelf as well, since an empty list on the page would not prove that the
  // work was removed from storage.
  EXPECT_TRUE(shelved(QString()).isEmpty());
}

TEST_F(CodexBookshelfPageTest, AFailedRemovalKeepsTheWork) {
  keep(QString(), shelfWork("1", "Only", "One"));
  open();
  // Writes are refused only now: the work had to be stored and listed first, so that the removal
  // is the step that fails.
  refuseWrites(true);
  // Calls remove() directly to get a result to wait for; the message and the list are checked once
  // the attempt has ended.
  orvo::test::waitFor(page->remove(page->listed().first()));
  EXPECT_EQ(snackText(), "Book could not be removed.");
  EXPECT_EQ(listed(), QStringList{"1"});
}

TEST_F(CodexBookshelfPageTest, AWorkRemovedInTheReaderIsGoneOnReturn) {
  // The reader needs a book to load, and its id is that of the work clicked below.
  serveBook({{"id", "1"}, {"chapters", {orvo::test::codexChapter("One", 20)}}});
  keep(QString(), shelfWork("1", "First", "One"));
  keep(QString(), shelfWork("2", "Second", "Two"));
  open();
  click(page->findChild<OrvoListRow*>(QStringLiteral("codex-bookshelf-work-1")));
  auto* reader = qobject_cast<OrvoCodexReaderScreen*>(navigator->currentRoute()->widget());
  ASSERT_TRUE(reader);
  ASSERT_TRUE(orvo::test::waitUntil([reader] { return reader->favoriteEnabled(); }));
  // The label offers removal because work 1 is already on the shelf when the reader opens.
  EXPECT_EQ(reader->favoriteLabel(), "Remove from bookshelf");
  orvo::test::waitFor(reader->bookshelfAction(QStringLiteral("favorite")));
  navigator->pop();
  // The same page comes back into view after the pop, so it has to pick up a change made elsewhere
  // without being built anew.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return listed() == QStringList{"2"}; }));
}

TEST_F(CodexBookshelfPageTest, TheWideShelfIsAGridOfCards) {
  keep(QString(), shelfWork("1", "First", "One", "restored"));
  open(CodexLook::presented, {1024, 800});
  EXPECT_TRUE(page->isWide());
  EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("codex-card-1")));
  EXPECT_EQ(page->findChild<OrvoText*>(QStringLiteral("codex-bookshelf-heading"))->text(), "Your reading room");
}

TEST_F(CodexBookshelfPageTest, TheWideHeadingTakesTheInksOfEachLookItIsSwitchedToWhileShown) {
  open(CodexLook::presented, {1024, 800});
  auto* presentation = OrvoTamberloPresentation::of(page);
  auto* heading = page->findChild<OrvoText*>(QStringLiteral("codex-bookshelf-heading"));
  auto* subtitle = page->findChild<OrvoText*>(QStringLiteral("codex-bookshelf-subtitle"));
  ASSERT_TRUE(heading && subtitle);
  // The labels were found before the loop and are kept, so they must change colour in place.
  // Colours taken once at construction would not pass for each look.
  for (const orvo::test::Look& look : orvo::test::kLooks) {
    // Starts from the current values and changes style and night alone, which leaves the other
    // presentation settings as they are.
    OrvoTamberloPresentation::Values values = presentation->values();
    values.visualStyle = look.style;
    values.night = look.night;
    presentation->setValues(values);
    const OrvoTamberloPalette& palette = OrvoTamberloPalette::of(look.style, look.night);
    EXPECT_EQ(heading->effectiveStyle().color, palette.ink) << look.name;
    EXPECT_EQ(subtitle->effectiveStyle().color, palette.muted) << look.name;
  }
}

}  // namespace
