// The Computer file manager, its folder pages and the file viewer, shown as the shell shows them:
// a window with the app's appearance scope and a navigator.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <QtCore/QBuffer>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <qcoro/qcorotimer.h>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtTest/QTest>

#include "app/files/orvo_file_manager_screen.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/files/orvo_files_registration.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_pdf_text.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_text_view.h"
#include "tests/files/system/files_test_support.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

using orvo::test::waitUntil;

namespace {

// The tests share one live window with a navigator in it; each test pushes pages on the navigator
// and reads back what they show. navigator is a plain pointer to a widget handed to the scope,
// while window is the owner that TearDown empties.
class FilePagesTest : public orvo::test::FilesTree {
 protected:
  void SetUp() override {
    // The base fixture is set up before the window and torn down after it, so the folders and
    // files the pages read are there for as long as the pages are.
    FilesTree::SetUp();
    window = std::make_unique<QWidget>();
    auto* scope = new OrvoAppearanceScope(&appearance, window.get());
    navigator = new OrvoNavigator;
    scope->setChild(navigator);
    // An empty page stays at the bottom of the stack, so popping a test's page leaves a route for
    // current() to return.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    window->resize(1280, 720);
    // No layout ties the scope to the window, so its size is set by hand, after the resize that
    // window->rect() reflects. A test that resizes the window later has to set the scope's
    // geometry again.
    scope->setGeometry(window->rect());
    window->show();
    // click() needs the window's native handle and real positions, which exist once the window is
    // shown. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    FilesTree::TearDown();
  }
  // Pushes the page, waits until it shows and hands back the same typed pointer, so a caller can
  // keep using the page's own methods. The wait is an EXPECT because a function that returns a
  // value cannot hold an ASSERT; after a failed wait the test goes on.
  template <typename Page>
  Page* open(Page* page) {
    navigator->push(new OrvoRoute(page));
    // The pages popped before are gone and this one shows.
    EXPECT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()) && page->isVisible(); }));
    return page;
  }
  // The widget of the topmost route. Comparing it with a page tells whether a click or an
  // openEntry() call has led somewhere else.
  QWidget* current() const { return navigator->currentRoute()->widget(); }
  // The texts of the page's visible plain-text widgets.
  static QStringList texts(const QWidget* page) {
    QStringList out;
    for (const OrvoText* text : page->findChildren<OrvoText*>()) {
      // isVisibleTo() asks whether the text would show if the page did, so texts the page itself
      // has hidden are left out even when the page is not on screen.
      if (text->isVisibleTo(page)) out << text->text();
    }
    return out;
  }
  // Sends a real mouse press and release to the native window at the target's centre, given in
  // window coordinates, so whatever lies on top there receives it. Its ASSERTs leave only click(),
  // not the calling test. What the click starts may finish later, so callers wait for the result
  // themselves.
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    ASSERT_TRUE(orvo::test::waitClickable(target)) << target->objectName().toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }

  // The scope is given this object's address, so it must outlive the window: it is declared first,
  // and TearDown destroys the window before any member goes.
  OrvoAppearanceController appearance;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  // One entry for each file handed to the media program, in order. A non-null account controller
  // adds " auth", so an expected bare path also proves that none was passed.
  QStringList played;
  // The first hook decides which paths are media, the second takes the place of a player and only
  // writes to played. It captures this, so copies held by pages must not be called once the
  // fixture is gone.
  OrvoFileOpeners openers{
      [](const QString& path) { return path.endsWith(".mp3") || path.endsWith(".mkv"); },
      [this](QWidget*, const QString& path, OrvoAuthController* auth) { played << path + (auth ? " auth" : ""); }};
};

TEST(FileKinds, ByTheLastExtensionWithoutCase) {
  // The hook that would open a file stays empty, since this test sorts paths and opens nothing.
  const OrvoFileOpeners media{[](const QString& path) { return path.endsWith(".mp3") || path.endsWith(".mkv"); }, {}};
  struct Case {
    const char* path;
    OrvoFileKind kind;
    const char* line;
  };
  // The edge cases are in the dots: "/a.b/README" has one only in its folder, so it counts as
  // having no extension, and "x.tar.gz" is taken by its last one and gives "GZ file". Upper and
  // lower case give the same kind.
  const Case cases[] = {
      {"/d/notes.TXT", OrvoFileKind::text, "TXT file"},       {"/d/Report.PDF", OrvoFileKind::pdf, "PDF file"},
      {"/d/pic.webp", OrvoFileKind::image, "WEBP file"},      {"/d/song.mp3", OrvoFileKind::media, "MP3 file"},
      {"/d/archive.zip", OrvoFileKind::unsupported, "ZIP file"}, {"/d/README", OrvoFileKind::unsupported, "File without an extension"},
      {"/a.b/README", OrvoFileKind::unsupported, "File without an extension"}, {"/d/x.tar.gz", OrvoFileKind::unsupported, "GZ file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvoFileKind(c.path, media), c.kind) << c.path;
    EXPECT_EQ(orvoFileKindLine(c.path), c.line) << c.path;
  }
  EXPECT_EQ(orvoFileKind("/d/song.mp3", {}), OrvoFileKind::unsupported) << "no media programs: nothing is media";
}

TEST_F(FilePagesTest, StorageTilesForHomeDownloadsAndRemovableMounts) {
  struct Case {
    const char* name;
    std::function<QCoro::Task<QString>(QString)> downloads;
    std::function<QCoro::Task<QStringList>()> mounts;
    QStringList tiles;
    bool removable;
  };
  auto downloadsAt = [](QString answer) {
    return [answer](QString) -> QCoro::Task<QString> { co_return answer; };
  };
  auto failing = [](QString) -> QCoro::Task<QString> {
    throw OrvoFileSystemError("no", "");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself instead of being kept in the task and thrown to whoever awaits it.
    co_return QString();
  };
  // Answers after the mounts have come.
  auto downloadsLater = [](QString answer) {
    // The coroutine reads answer from the lambda object, not from its own frame, so the function
    // that holds the lambda must still exist when the timer fires. The timer is a local of the
    // coroutine and lives on while it is suspended.
    return [answer](QString) -> QCoro::Task<QString> {
      QTimer later;
      later.setSingleShot(true);
      later.start(20);
      co_await qCoro(later).waitForTimeout();
      co_return answer;
    };
  };
  // Answers without suspending, so a downloads lookup that waits 20 ms finishes after it.
  auto mounts = [](QStringList list) {
    return [list]() -> QCoro::Task<QStringList> { co_return list; };
  };
  // The first two rows expect the same tiles in the same order, so the order of the answers must
  // not show. A downloads folder that is the home itself gets no second tile, and a failed lookup
  // still gets one.
  const Case cases[] = {
      {"downloads and two mounts", downloadsAt(path("Dl")), mounts({"/media/a", "/run/media/u/CARD"}),
       {"files-storage-Computer", "files-storage-Downloads", "files-storage-a", "files-storage-CARD"}, true},
      {"downloads found after the mounts", downloadsLater(path("Dl")), mounts({"/media/a", "/run/media/u/CARD"}),
       {"files-storage-Computer", "files-storage-Downloads", "files-storage-a", "files-storage-CARD"}, true},
      {"downloads is home", downloadsAt(home()), mounts({}), {"files-storage-Computer"}, false},
      {"a failed downloads load", failing, mounts({}), {"files-storage-Computer", "files-storage-Downloads"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrvoFileManagerInputs inputs;
    inputs.loadDownloads = c.downloads;
    inputs.discoverMounts = c.mounts;
    auto* manager = open(new OrvoFileManagerScreen(inputs));
    QStringList names;
    // The downloads folder and the mounts are looked up after the page opens.
    waitUntil([&] {
      // The condition runs many times, so the list is built afresh on each try. The wait's result
      // is ignored on purpose: names keeps the last try, and the comparison below prints it if the
      // tiles never matched.
      names.clear();
      for (const OrvoListRow* tile : manager->tiles()) names << tile->objectName();
      return names == c.tiles && texts(manager).contains("REMOVABLE STORAGE") == c.removable;
    });
    EXPECT_EQ(names, c.tiles);
    // Tab walks the tiles down the column, whichever lookup answered first.
    QStringList tabbed;
    // The focus chain is a ring through the whole window, so the walk starts after the manager and
    // ends when it comes round to it again. Widgets outside the manager and those that are not
    // storage rows are skipped.
    for (QWidget* w = manager->nextInFocusChain(); w != manager; w = w->nextInFocusChain()) {
      if (manager->isAncestorOf(w) && w->objectName().startsWith("files-storage-") && qobject_cast<OrvoListRow*>(w))
        tabbed << w->objectName();
    }
    EXPECT_EQ(tabbed, c.tiles);
    EXPECT_EQ(texts(manager).contains("REMOVABLE STORAGE"), c.removable);
    EXPECT_TRUE(texts(manager).contains("COMPUTER"));
    if (c.removable) {
      // Both rows with removable storage expect four tiles, so index 3 is the last mount. Its name
      // uses only the last part of the path, CARD, while the subtitle gives the whole path.
      EXPECT_EQ(manager->tiles()[3]->subtitle(), "/run/media/u/CARD");
      // The headings are spaced from the tiles and painted in the muted ink, never plain black.
      auto* heading = manager->findChild<OrvoText*>("files-section-removable-storage");
      ASSERT_NE(heading, nullptr);
      // Grabbing makes the heading polish and paint itself, so a colour it sets only then is in
      // the palette when that is read.
      heading->grab();
      EXPECT_EQ(heading->palette().color(QPalette::WindowText), OrvoThemeScope::of(heading)->colorScheme.onSurfaceVariant);
      const QWidget* above = manager->tiles()[1];
      // The gap is measured to where the heading's text area starts, so its top margin counts as
      // space. With the Downloads tile ending at y 200, the text area must start at 212 or lower.
      EXPECT_GE(heading->mapTo(manager, QPoint(0, 0)).y() + heading->contentsMargins().top(),
                above->mapTo(manager, QPoint(0, above->height())).y() + 12);
    } else if (names.size() > 1) {
      // Only the failed lookup gets here, as the row where downloads is home has a single tile. It
      // shows that the tile falls back to the Downloads folder inside the home.
      EXPECT_EQ(manager->tiles()[1]->subtitle(), home() + "/Downloads");
    }
    navigator->pop();
  }
}

// The frame's card has no inner space of its own: the pages keep their headings and tiles clear
// of its rounded edge, instead of running the tiles' outlines along it.
TEST_F(FilePagesTest, HeadingsAndTilesKeepClearOfTheFramesEdge) {
  OrvoFileManagerInputs inputs;
  inputs.loadDownloads = [this](QString) -> QCoro::Task<QString> { co_return path("Dl"); };
  inputs.discoverMounts = []() -> QCoro::Task<QStringList> { co_return QStringList{"/media/a"}; };
  auto* manager = open(new OrvoFileManagerScreen(inputs));
  // Computer, Downloads and the one mount make three. Measuring earlier could catch the column
  // before the lookups have added their tiles.
  ASSERT_TRUE(waitUntil([&] { return manager->tiles().size() == 3; }));
  auto* frame = manager->findChild<OrvoTamberloModuleFrame*>();
  ASSERT_NE(frame, nullptr);
  // The card in the wide layout, else the frame's whole area.
  const QWidget* card = frame->findChild<OrvoTamberloSurface*>();
  const QWidget* edge = card && card->isVisible() ? card : frame;
  // A heading that was not found goes into the list as null and is caught by the ASSERT in the
  // loop, before it is measured.
  QList<const QWidget*> shown{manager->findChild<OrvoText*>("files-section-removable-storage")};
  for (const OrvoListRow* tile : manager->tiles()) shown << tile;
  // The 16 pixels come off each side: an edge widget of 1000 by 600 leaves an area of 968 by 568
  // that starts at 16,16. A box that just touches its border still counts as inside.
  const QRect inner = edge->rect().adjusted(16, 16, -16, -16);
  for (const QWidget* widget : shown) {
    ASSERT_NE(widget, nullptr);
    const QRect box(widget->mapTo(edge, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(inner.contains(box)) << widget->objectName().toStdString() << " at " << box.x() << "," << box.y() << " "
                                     << box.width() << "x" << box.height() << " in " << edge->width() << "x"
                                     << edge->height();
  }
}

TEST_F(FilePagesTest, FolderPagesCountEntriesAndOpenWhatIsTapped) {
  // 600 files are 100 more than the page lists, so the count, the number of rows and the line
  // about the first 500 items can all be checked on this folder.
  for (int i = 0; i < 600; ++i) file(QStringLiteral("big/f%1.txt").arg(i));
  folder("one/sub");
  folder("empty");
  file("music/song.mp3");
  file("music/notes.txt", "hello");
  struct Case {
    const char* folder;
    const char* count;
    bool emptyLine;
    bool truncated;
    int rows;
  };
  for (const Case& c : {Case{"big", "500 items", false, true, 500}, Case{"one", "1 item", false, false, 1},
                        Case{"empty", "0 items", true, false, 0}}) {
    SCOPED_TRACE(c.folder);
    auto* page = open(new OrvoDirectoryScreen(c.folder, path(c.folder), {}));
    // Waits for the end of loading rather than for listed, so a folder that fails to open ends the
    // wait at once and shows up in the checks below.
    ASSERT_TRUE(waitUntil([&] { return page->state() != OrvoDirectoryScreen::State::loading; }));
    // What the new state adds shows on the next turn of the loop.
    waitUntil([&] { return texts(page).contains(c.count); });
    const QStringList shown = texts(page);
    EXPECT_TRUE(shown.contains(c.count)) << shown.join('|').toStdString();
    EXPECT_EQ(shown.contains("This folder is empty."), c.emptyLine);
    EXPECT_EQ(shown.contains("Showing the first 500 items in this folder."), c.truncated);
    EXPECT_TRUE(shown.contains(path(c.folder)));
    EXPECT_EQ(page->list()->count(), c.rows);
    navigator->pop();
  }

  // Nothing above creates this folder, so the page has to end as failed, unlike the empty folder,
  // which is listed with no rows.
  auto* missing = open(new OrvoDirectoryScreen("gone", path("gone"), {}));
  ASSERT_TRUE(waitUntil([&] { return missing->state() == OrvoDirectoryScreen::State::failed; }));
  waitUntil([&] { return texts(missing).contains("This folder could not be opened."); });
  EXPECT_TRUE(texts(missing).contains("This folder could not be opened."));
  navigator->pop();

  OrvoFileManagerInputs inputs;
  inputs.openers = openers;
  auto* music = open(new OrvoDirectoryScreen("music", path("music"), inputs));
  ASSERT_TRUE(waitUntil([&] { return music->state() == OrvoDirectoryScreen::State::listed; }));
  // Rows are named after the entry's whole path, which tells apart entries of the same name in
  // different folders.
  auto* songRow = music->findChild<OrvoListRow*>("files-entry-" + path("music/song.mp3"));
  click(songRow);
  waitUntil([&] { return !played.isEmpty(); });
  EXPECT_EQ(played, QStringList{path("music/song.mp3")});
  EXPECT_EQ(current(), music) << "media opens the player, not the viewer";
  click(music->findChild<OrvoListRow*>("files-entry-" + path("music/notes.txt")));
  OrvoFileViewerScreen* viewer = nullptr;
  // The assignment inside the condition keeps the viewer once it is found. As long as the folder
  // page is still on top the cast gives null and the wait goes on.
  ASSERT_TRUE(waitUntil([&] { return (viewer = qobject_cast<OrvoFileViewerScreen*>(current())) != nullptr; }));
  EXPECT_EQ(viewer->path(), path("music/notes.txt"));
  // Two pages are open here, the viewer and the music folder under it, so it takes two pops to
  // reach the empty page.
  navigator->pop();
  navigator->pop();

  auto* one = open(new OrvoDirectoryScreen("one", path("one"), {}));
  ASSERT_TRUE(waitUntil([&] { return one->state() == OrvoDirectoryScreen::State::listed; }));
  // Opens the only entry, the folder sub, by its index and without a click. The new page is read
  // straight after the call, so openEntry() has to push it before it returns.
  one->openEntry(0);
  auto* sub = qobject_cast<OrvoDirectoryScreen*>(current());
  ASSERT_NE(sub, nullptr);
  // Both pages are of the same type, so the cast alone would also succeed if nothing had been
  // opened.
  EXPECT_NE(sub, one);
}

TEST_F(FilePagesTest, HostileNamesStayOnOneLineAsPlainText) {
  file("odd/<b>bold<b>\nline.txt");
  auto* page = open(new OrvoDirectoryScreen("odd", path("odd"), {}));
  ASSERT_TRUE(waitUntil([&] { return page->state() == OrvoDirectoryScreen::State::listed; }));
  auto* row = qobject_cast<OrvoListRow*>(page->list()->rowWidget(0));
  ASSERT_NE(row, nullptr);
  // The line break in the name becomes a space, and the tags stay as typed characters.
  EXPECT_EQ(row->title(), "<b>bold<b> line.txt");
  // The viewer gets the raw path, line break included, rather than the row's cleaned title, so it
  // has to clean the name itself.
  auto* viewer = open(new OrvoFileViewerScreen(path("odd/<b>bold<b>\nline.txt"), {}, nullptr, {}));
  auto* title = viewer->findChild<OrvoText*>("files-viewer-title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->textFormat(), Qt::PlainText);
  EXPECT_EQ(title->text(), "<b>bold<b> line.txt");
}

// A folder page lists each name as the system holds it and shows the bytes that are not UTF-8
// as U+FFFD; every entry opens: the viewer reads that file's own bytes, a folder lists what it
// holds. A name that holds U+FFFD itself stays apart from the bad byte shown like it.
TEST_F(FilePagesTest, NamesThatAreNotUtf8ListOpenAndRead) {
  enum class Kind { text, image, pdf, folder };
  struct Case {
    const char* what;
    QByteArray name;
    // The name inside the entry's path. Each byte that is not valid UTF-8 becomes the lone
    // surrogate 0xDC00 plus the byte, so 0xFF is listed as U+DCFF and the original byte can be
    // worked out again. The title to show is held apart, in shown.
    const char16_t* listed;
    const char16_t* shown;
    Kind kind;
  };
  // The two mark names look the same on screen but are listed as U+FFFD and U+DCFF, so their paths
  // differ. The bytes C0 AF are an overlong form of the slash and must stay two bad bytes, not
  // split the path. A \x escape takes in all hex digits after it, so a new name needs a dot, a
  // space, another escape or its end there.
  const Case cases[] = {
      {"valid", "caf\xC3\xA9 \xF0\x9F\x82\xA1.txt", u"caf\u00E9 \U0001F0A1.txt", u"caf\u00E9 \U0001F0A1.txt", Kind::text},
      {"invalid bytes", "bad\xFF\xFE.txt", u"bad\xDCFF\xDCFE.txt", u"bad\uFFFD\uFFFD.txt", Kind::text},
      {"an overlong slash", "slash\xC0\xAF.txt", u"slash\xDCC0\xDCAF.txt", u"slash\uFFFD\uFFFD.txt", Kind::text},
      {"a lone continuation byte", "cont\x80.txt", u"cont\xDC80.txt", u"cont\uFFFD.txt", Kind::text},
      {"holds U+FFFD", "mark\xEF\xBF\xBD.txt", u"mark\uFFFD.txt", u"mark\uFFFD.txt", Kind::text},
      {"a bad byte shown as U+FFFD", "mark\xFF.txt", u"mark\xDCFF.txt", u"mark\uFFFD.txt", Kind::text},
      {"a picture", "pic\xFF.png", u"pic\xDCFF.png", u"pic\uFFFD.png", Kind::image},
      {"a PDF", "letter\xFF.pdf", u"letter\xDCFF.pdf", u"letter\uFFFD.pdf", Kind::pdf},
      {"a folder", "dir\xFF", u"dir\xDCFF", u"dir\uFFFD", Kind::folder},
  };
  QByteArray png;
  {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
  }
  // A real PDF holding its row's words, for the PDF reader.
  const auto pdf = [](const char* words) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
      // The painter and then the writer are destroyed at the end of this block, which completes
      // the PDF. Reading the buffer inside the block could give an unfinished file.
      QPdfWriter writer(&buffer);
      QPainter painter(&writer);
      QFont font = painter.font();
      font.setPointSize(24);
      painter.setFont(font);
      painter.drawText(QPointF(200, 800), words);
    }
    return buffer.data();
  };
  // The files are made from byte names, so what lies on disk does not depend on the conversion to
  // listed names that this test checks.
  const QByteArray parent = folderBytes("names");
  for (const Case& c : cases) {
    switch (c.kind) {
      // The text, PDF and folder rows store their own description as content, so opening the wrong
      // one of two names that look alike gives the wrong words. For the folder row the words go
      // into a file inside it.
      case Kind::folder: rawFile(rawFolder(parent, c.name), "inside.txt", c.what); break;
      case Kind::image: rawFile(parent, c.name, png); break;
      case Kind::pdf: rawFile(parent, c.name, pdf(c.what)); break;
      case Kind::text: rawFile(parent, c.name, c.what); break;
    }
  }

  auto* page = open(new OrvoDirectoryScreen("names", path("names"), {}));
  ASSERT_TRUE(waitUntil([&] { return page->state() == OrvoDirectoryScreen::State::listed; }));
  // As many entries as rows means that no name was dropped and that the two lookalikes were not
  // merged.
  ASSERT_EQ(page->listing().entries.size(), std::size(cases));
  // One row's steps; a row that fails returns here and the next row still runs.
  const auto walk = [&](const Case& c) {
    const QString listed = path("names") + u'/' + QString::fromUtf16(c.listed);
    const QString shown = QString::fromUtf16(c.shown);
    const auto& entries = page->listing().entries;
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [&](const OrvoDirectoryEntry& e) { return e.path == listed; }), 1);
    auto* row = page->findChild<OrvoListRow*>("files-entry-" + listed);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), shown);
    click(row);
    ASSERT_TRUE(waitUntil([&] { return current() != page; }));
    if (c.kind == Kind::folder) {
      auto* inner = qobject_cast<OrvoDirectoryScreen*>(current());
      ASSERT_NE(inner, nullptr);
      ASSERT_TRUE(waitUntil([&] { return inner->state() != OrvoDirectoryScreen::State::loading; }));
      ASSERT_EQ(inner->state(), OrvoDirectoryScreen::State::listed);
      ASSERT_EQ(inner->listing().entries.size(), 1);
      // A folder is one level deeper: its single file is opened too, so the checks below find a
      // viewer on top for every kind.
      inner->openEntry(0);
      ASSERT_TRUE(waitUntil([&] { return current() != inner; }));
    }
    auto* viewer = qobject_cast<OrvoFileViewerScreen*>(current());
    ASSERT_NE(viewer, nullptr);
    if (c.kind == Kind::image) {
      OrvoImageView* view = nullptr;
      // Either outcome ends the wait. If the picture cannot be read, view stays null and the check
      // below fails at once instead of after the full waiting time.
      ASSERT_TRUE(waitUntil([&] {
        view = viewer->findChild<OrvoImageView*>("file-image-viewer");
        return view || texts(viewer).contains("This image could not be read.");
      }));
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->image().size(), QSize(4, 3));
    } else {
      ASSERT_TRUE(waitUntil([&] { return viewer->readerState() != OrvoFileViewerScreen::ReaderState::loading; }, 20000));
      ASSERT_EQ(viewer->readerState(), OrvoFileViewerScreen::ReaderState::text);
      // The reader may put white space around a PDF's words, so they only have to be contained; a
      // text file must come back exactly.
      if (c.kind == Kind::pdf) EXPECT_TRUE(viewer->textView()->toPlainText().contains(c.what));
      else EXPECT_EQ(viewer->textView()->toPlainText(), c.what);
    }
    // For the folder row the viewer shows the file inside, so its title is not the row's name.
    if (c.kind != Kind::folder) EXPECT_EQ(viewer->findChild<OrvoText*>("files-viewer-title")->text(), shown);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row may have stopped at any depth: a file leaves one page above the list, a folder up to
    // two. Popping goes on until the folder page is on top again, so the next row starts from it.
    walk(c);
    while (current() != page) navigator->pop();
  }
}

TEST_F(FilePagesTest, ViewerReadsTextAndShowsOneSentencePerFailure) {
  struct Case {
    const char* name;
    QByteArray bytes;
    OrvoFileViewerScreen::ReaderState state;
    // Null when the file is expected to show as text; the text view is then compared with the
    // bytes instead.
    const char* sentence;
  };
  // An empty file has a state of its own and is not a failure. The log of 3145728 bytes is plain
  // readable text, so only its size can make it fail.
  const Case cases[] = {
      {"a.txt", "Psalm 23\nThe Lord is my shepherd", OrvoFileViewerScreen::ReaderState::text, nullptr},
      {"empty.md", "", OrvoFileViewerScreen::ReaderState::empty, "This document is empty."},
      {"big.log", QByteArray(3 * 1024 * 1024, 'a'), OrvoFileViewerScreen::ReaderState::failed, "This file could not be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* viewer = open(new OrvoFileViewerScreen(file(c.name, c.bytes), {}, nullptr, {}));
    ASSERT_TRUE(waitUntil([&] { return viewer->readerState() != OrvoFileViewerScreen::ReaderState::loading; }));
    EXPECT_EQ(viewer->readerState(), c.state);
    if (c.sentence) {
      waitUntil([&] { return texts(viewer).contains(c.sentence); });
      EXPECT_TRUE(texts(viewer).contains(c.sentence));
    } else {
      EXPECT_EQ(viewer->textView()->toPlainText(), QString::fromUtf8(c.bytes));
    }
    navigator->pop();
  }
  // Opening a pipe for reading normally blocks until something opens it for writing, so the viewer
  // has to fail here instead of waiting. The this-> is needed because the new variable hides the
  // fixture's method of the same name.
  auto* fifo = open(new OrvoFileViewerScreen(this->fifo("pipe.txt"), {}, nullptr, {}));
  ASSERT_TRUE(waitUntil([&] { return fifo->readerState() == OrvoFileViewerScreen::ReaderState::failed; }));
}

TEST_F(FilePagesTest, ViewerShowsTheLoadingLineWhileReading) {
  // The read ends only once the test has seen the loading line (the timer is brought forward).
  QTimer gate;
  gate.setSingleShot(true);
  // Started before the page opens, since awaiting a timer that is not running would not hold the
  // read back. The minute is only an upper limit.
  gate.start(60000);
  auto slow = [&gate](QString) -> QCoro::Task<QString> {
    co_await gate;
    co_return QString();
  };
  // The first reader serves text files and the second PDFs, so only the first is replaced here.
  auto* viewer = open(new OrvoFileViewerScreen(file("slow.txt"), {slow, {}}, nullptr, {}));
  EXPECT_EQ(viewer->readerState(), OrvoFileViewerScreen::ReaderState::loading);
  EXPECT_TRUE(texts(viewer).contains(QStringLiteral("Reading slow.txt…")));
  // Starting the timer again with 0 replaces the minute, so it fires on the next turn of the event
  // loop. The read then gives an empty string, which shows as empty rather than as text.
  gate.start(0);
  EXPECT_TRUE(waitUntil([&] { return viewer->readerState() == OrvoFileViewerScreen::ReaderState::empty; }));
}

TEST_F(FilePagesTest, PdfTextThroughThePdfReader) {
  // One real PDF with a line of text.
  const QString pdf = path("letter.pdf");
  {
    // The block ends the painter and the writer before the viewer opens the file, as the PDF is
    // complete on disk only then.
    QPdfWriter writer(pdf);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(24);
    painter.setFont(font);
    // The writer counts 1200 units to the inch by default, so 24 points are 400 units and a
    // baseline at y 800 leaves the letters room below the top edge.
    painter.drawText(QPointF(200, 800), "Grace and peace");
  }
  auto* viewer = open(new OrvoFileViewerScreen(pdf, {}, nullptr, {}));
  // The header and its label are checked before waiting for the reader, so they have to be there
  // while the PDF is still being read.
  EXPECT_NE(viewer->findChild<QWidget*>("files-viewer-header"), nullptr);
  EXPECT_TRUE(texts(viewer).contains("PDF READER"));
  ASSERT_TRUE(waitUntil([&] { return viewer->readerState() != OrvoFileViewerScreen::ReaderState::loading; }, 20000));
  ASSERT_EQ(viewer->readerState(), OrvoFileViewerScreen::ReaderState::text);
  EXPECT_TRUE(viewer->textView()->toPlainText().contains("Grace and peace"));
  navigator->pop();

  // A reader that fails shows the one sentence, never the reader's own.
  auto failing = [](QString path) -> QCoro::Task<QString> {
    throw OrvoFileSystemError("PDF could not be read", path);
    co_return QString();
  };
  auto* failed = open(new OrvoFileViewerScreen(file("bad.pdf"), {{}, failing}, nullptr, {}));
  ASSERT_TRUE(waitUntil([&] { return failed->readerState() == OrvoFileViewerScreen::ReaderState::failed; }));
  waitUntil([&] { return texts(failed).contains("This file could not be read."); });
  EXPECT_TRUE(texts(failed).contains("This file could not be read."));
  EXPECT_FALSE(texts(failed).contains("PDF could not be read"));
}

TEST_F(FilePagesTest, ImagesDecodeIntoTheZoomableView) {
  for (const char* format : {"png", "webp"}) {
    SCOPED_TRACE(format);
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString picture = path(QStringLiteral("pic.") + format);
    // Saving needs Qt's plugin for the format, so a missing WebP plugin stops the test here and is
    // not mistaken for a viewer failure.
    ASSERT_TRUE(image.save(picture, format));
    auto* viewer = open(new OrvoFileViewerScreen(picture, {}, nullptr, {}));
    OrvoImageView* view = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (view = viewer->findChild<OrvoImageView*>("file-image-viewer")) != nullptr; }));
    EXPECT_EQ(view->image().size(), QSize(40, 20));
    // The zoom is held between 0.5 and 5: asking for 9 gives 5 and asking for 0.1 gives 0.5. Both
    // limits are exact as binary fractions, so they can be compared directly.
    view->setZoom(9);
    EXPECT_EQ(view->zoom(), 5);
    view->setZoom(0.1);
    EXPECT_EQ(view->zoom(), 0.5);
    navigator->pop();
  }
  // The name alone makes this an image, so the decoder is given the words and has to fail.
  auto* broken = open(new OrvoFileViewerScreen(file("broken.jpg", "not a picture"), {}, nullptr, {}));
  ASSERT_TRUE(waitUntil([&] { return texts(broken).contains("This image could not be read."); }));
}

TEST_F(FilePagesTest, MediaPlaysAndOtherFilesSayNoViewerIsAvailable) {
  auto* media = open(new OrvoFileViewerScreen(file("clip.mkv"), {}, nullptr, openers));
  ASSERT_NE(media->playButton(), nullptr);
  EXPECT_EQ(media->playButton()->text(), "Play");
  click(media->playButton());
  waitUntil([&] { return !played.isEmpty(); });
  EXPECT_EQ(played, QStringList{path("clip.mkv")}) << "no account controller: the player gets none";
  navigator->pop();

  for (const char* name : {"archive.zip", "README"}) {
    auto* viewer = open(new OrvoFileViewerScreen(file(name), {}, nullptr, openers));
    EXPECT_NE(viewer->findChild<QWidget*>("files-unsupported-state"), nullptr);
    const QStringList shown = texts(viewer);
    EXPECT_TRUE(shown.contains("No lightweight viewer is available for this file."));
    EXPECT_TRUE(shown.contains(QString(name) == "README" ? "File without an extension" : "ZIP file"));
    navigator->pop();
  }
}

TEST_F(FilePagesTest, RegisteredPagesCarryTheControllerAndMediaHooks) {
  OrvoShellRegistry registry;
  orvoRegisterFiles(registry);
  // The type of the inputs selects the page. This one is never pushed on the navigator, so the
  // test owns it, while the viewers below go to their routes through open().
  std::unique_ptr<QWidget> manager(registry.pages.make(OrvoFileManagerPageInputs{nullptr, openers}));
  ASSERT_NE(manager, nullptr);
  // findChild() looks only below the widget, so the registered page is a wrapper around the
  // manager screen. The viewer's page is the viewer screen itself, as the cast below shows.
  EXPECT_NE(manager->findChild<OrvoFileManagerScreen*>(), nullptr);
  auto* viewer = open(qobject_cast<OrvoFileViewerScreen*>(
      registry.pages.make(OrvoFileViewerPageInputs{file("clip.mkv"), nullptr, openers})));
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->kind(), OrvoFileKind::media);
  click(viewer->playButton());
  waitUntil([&] { return !played.isEmpty(); });
  EXPECT_EQ(played, QStringList{path("clip.mkv")});
  navigator->pop();

  // Without hooks of its own a page takes the media programs' from the registry, filled later.
  registry.fileMedia = openers;
  // The registry's hooks were set after orvoRegisterFiles() had run, so they have to be looked up
  // when the page is made, not when it is registered.
  auto* plain = open(qobject_cast<OrvoFileViewerScreen*>(
      registry.pages.make(OrvoFileViewerPageInputs{file("clip.mkv"), nullptr, {}})));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->kind(), OrvoFileKind::media);
  click(plain->playButton());
  // played is not cleared between the two viewers, so the second click brings it to two entries.
  waitUntil([&] { return played.size() == 2; });
  EXPECT_EQ(played, (QStringList{path("clip.mkv"), path("clip.mkv")}));
}

}  // namespace
