/*
 * Checks the picker that lets a user choose a resume file, using real files in the fixture's
 * temporary home. The picker is pushed as a route whose future yields the chosen path, or an
 * invalid value when it ends without one. Listing finishes later, so each step that changes folder
 * or page has to wait on listed() before reading rows or buttons. A few checks call the listing
 * function directly to cover its page numbers and errors.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <sys/stat.h>

#include "app/common/orvo_files.h"
#include "app/jobs/pages/orvo_application_file_picker.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "tests/jobs/pages/orvo_jobs_page_fixture.h"


using orvo::test::waitUntil;

namespace {

// The ASSERT only leaves this helper, not the calling test. The file is closed when the QFile goes
// out of scope.
void touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%PDF-1.4");
}

class FilePicker : public orvo::test::JobsPageFixture {
 public:
  OrvoApplicationFilePicker* open(const QString& start) {
    picker = new OrvoApplicationFilePicker(service(), auth.get(), start);
    result = navigator->push(new OrvoRoute(picker, QStringLiteral("jobs/application-files")));
    QCoreApplication::processEvents();
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(listed());
    return picker;
  }
  // The listing has ended and its rows are on screen (a layout shows new rows on the next turn).
  bool listed() {
    if (!waitUntil([this] { return picker && !picker->isListing(); })) return false;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return true;
  }
  // Leaves out rows that are hidden or would not show with the picker, so leftovers of an earlier
  // listing are not counted.
  QStringList rows() const {
    QStringList names;
    if (!picker) return names;
    for (OrvoListRow* row : picker->findChildren<OrvoListRow*>()) {
      if (row->isVisibleTo(picker) && !row->isHidden()) names << row->title();
    }
    return names;
  }
  // Requires the button to lie inside the picker, so one with the same text elsewhere in the
  // window does not count.
  bool shows(const QString& buttonText) const {
    QAbstractButton* found = button(buttonText);
    return found && picker && picker->isAncestorOf(found);
  }

  QPointer<OrvoApplicationFilePicker> picker;
  QFuture<QVariant> result;
};

// Looked up before the click: a tap lists again and replaces every row.
OrvoListRow* rowTitledIn(QWidget* picker, const QString& title) {
  for (OrvoListRow* row : picker->findChildren<OrvoListRow*>()) {
    if (row->title() == title) return row;
  }
  return nullptr;
}

}  // namespace

// Folders and files ending in .pdf or .txt, in either case, are listed. Hidden entries, other
// types, symbolic links and special files are not.
TEST_F(FilePicker, ShowsFoldersAndResumeFilesOnly) {
  const QString tree = home.path(QStringLiteral("tree"));
  ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/Folder")));
  ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/.hidden-folder")));
  touch(tree + QStringLiteral("/resume.pdf"));
  touch(tree + QStringLiteral("/UPPER.PDF"));
  touch(tree + QStringLiteral("/notes.TXT"));
  touch(tree + QStringLiteral("/letter.docx"));
  touch(tree + QStringLiteral("/.hidden.pdf"));
  // The link has an accepted name and points to an accepted file, so only its being a link can
  // keep it out.
  ASSERT_TRUE(QFile::link(tree + QStringLiteral("/resume.pdf"), tree + QStringLiteral("/link.pdf")));
  // A named pipe with a .pdf name shows that the extension alone is not enough; opening one for
  // reading could block until a writer appears.
  ASSERT_EQ(::mkfifo(QFile::encodeName(tree + QStringLiteral("/pipe.pdf")).constData(), 0600), 0);
  open(tree);
  QStringList shown = rows();
  // Sorted here so the check does not depend on the picker's own order. The plain sort puts
  // capitals first, hence Folder and UPPER.PDF ahead of notes.TXT.
  shown.sort();
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Folder"), QStringLiteral("UPPER.PDF"), QStringLiteral("notes.TXT"),
                                QStringLiteral("resume.pdf")}));
  EXPECT_EQ(picker->path(), tree);

  // A folder opens from its first page; the parent button goes back up.
  click(rowTitledIn(picker, QStringLiteral("Folder")));
  ASSERT_TRUE(listed());
  EXPECT_EQ(picker->path(), tree + QStringLiteral("/Folder"));
  EXPECT_TRUE(rows().isEmpty());
  click(find(QStringLiteral("application-files-up")));
  ASSERT_TRUE(listed());
  EXPECT_EQ(picker->path(), tree);

  // Tapping a file closes the picker with it.
  click(rowTitledIn(picker, QStringLiteral("UPPER.PDF")));
  ASSERT_TRUE(waitUntil([this] { return result.isFinished(); }));
  EXPECT_EQ(result.result().toString(), tree + QStringLiteral("/UPPER.PDF"));
  // Only the first route is left, so the picker has been popped and not merely hidden.
  EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(FilePicker, PagesByAHundred) {
  const QString tree = home.path(QStringLiteral("many"));
  ASSERT_TRUE(QDir().mkpath(tree));
  for (int i = 0; i < 250; ++i) touch(tree + QStringLiteral("/r%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
  open(tree);
  QStringList seen;
  struct Step {
    int rows;
    bool previous, next;
  };
  // 250 files in pages of 100 give 100, 100 and 50 rows, with no previous button on the first page
  // and no next button on the last.
  const QList<Step> steps{{100, false, true}, {100, true, true}, {50, true, false}};
  for (int i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(rows().size(), steps[i].rows) << i;
    EXPECT_EQ(shows(QStringLiteral("Previous files")), steps[i].previous) << i;
    EXPECT_EQ(shows(QStringLiteral("Next files")), steps[i].next) << i;
    seen << rows();
    if (steps[i].next) {
      click(QStringLiteral("Next files"));
      ASSERT_TRUE(listed());
    }
  }
  // If two pages shared a file, fewer than 250 names would remain, so this catches overlaps and
  // gaps between pages.
  seen.removeDuplicates();
  EXPECT_EQ(seen.size(), 250);
  click(QStringLiteral("Previous files"));
  ASSERT_TRUE(listed());
  // Pages count from zero: the loop ended on page 2, and one step back gives 1.
  EXPECT_EQ(picker->page(), 1);

  // Exactly 100: no next page.
  for (int i = 100; i < 250; ++i) QFile::remove(tree + QStringLiteral("/r%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
  picker->open(tree);
  ASSERT_TRUE(listed());
  EXPECT_EQ(rows().size(), 100);
  EXPECT_FALSE(shows(QStringLiteral("Next files")));
  EXPECT_EQ(orvoListApplicationFiles(tree, 0).size(), 100);
  // A page past the end is an empty list, not an error, unlike the missing folder in the next
  // test.
  EXPECT_EQ(orvoListApplicationFiles(tree, 1).size(), 0);
}

TEST_F(FilePicker, UnreadableFoldersTheRootAndAnAccountChange) {
  open(home.path(QStringLiteral("missing")));
  EXPECT_TRUE(shows(QStringLiteral("Unable to read folder. Retry")));
  EXPECT_THROW(orvoListApplicationFiles(home.path(QStringLiteral("missing")), 0), OrvoIoError);
  // Creating the folder makes the same path readable, so the retry button can succeed without the
  // user going elsewhere.
  ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("missing"))));
  click(QStringLiteral("Unable to read folder. Retry"));
  ASSERT_TRUE(listed());
  EXPECT_FALSE(shows(QStringLiteral("Unable to read folder. Retry")));

  picker->open(QStringLiteral("/"));
  ASSERT_TRUE(listed());
  EXPECT_FALSE(find(QStringLiteral("application-files-up"))->isEnabled());

  signIn("bob");
  ASSERT_TRUE(waitUntil([this] { return result.isFinished(); }));
  // An account change closes the picker with an invalid QVariant, which the caller can tell from a
  // chosen path.
  EXPECT_FALSE(result.result().isValid());
  EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(FilePicker, StartsAtHome) {
  touch(home.path(QStringLiteral("home.pdf")));
  // An empty start path stands for the home folder.
  open(QString());
  EXPECT_EQ(picker->path(), home.home());
  EXPECT_TRUE(rows().contains(QStringLiteral("home.pdf")));
}
