/*
 * Runs the file picker page over folders and search hits held in memory, and checks which entries
 * it lists, how its buttons move between folders and which path it answers with. The page calls
 * back into the fixture's load and find, which log each request before answering, so a test can
 * compare what was asked with what is shown. Loading is asynchronous: after every step that starts
 * a load or a search, a test calls settled() before it reads the list. The last two tests put the
 * page in a phone-sized rig instead and measure its texts and buttons.
 */
#include <gtest/gtest.h>

#include <QtCore/QFuture>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/media/pages/orvo_media_picker_screen.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::waitUntil;

// The picker over scripted folders and a scripted name search, on a page stack of its own.
class MediaPicker : public ::testing::Test {
 protected:
  // The three listings form a chain up to the root, so the parent button has something to load at
  // each step. The notes.txt entry is there to be filtered out, and the capitals in song.MP3 show
  // that the extension's case does not matter.
  void SetUp() override {
    folders_["/home/ada"] = {{{"/home/ada/Music", OrvoEntryKind::directory},
                              {"/home/ada/film.mkv"},
                              {"/home/ada/notes.txt"},
                              {"/home/ada/song.MP3"}},
                             false};
    folders_["/home"] = {{{"/home/ada", OrvoEntryKind::directory}}, false};
    folders_["/"] = {{{"/home", OrvoEntryKind::directory}}, false};
    window_.resize(900, 700);
    window_.show();
  }

  OrvoMediaPickerScreen* open(const QString& start = QStringLiteral("/home/ada")) {
    OrvoMediaPickerInputs inputs;
    inputs.homePath = QStringLiteral("/home/ada");
    inputs.defaultMediaPath = QStringLiteral("/opt/orvo/data/assets/media/default-song.mp3");
    inputs.startPath = start;
    inputs.loadDirectory = [this](QString folder) { return load(std::move(folder)); };
    inputs.search = [this](QString root, QString query) { return find(std::move(root), std::move(query)); };
    auto* picker = new OrvoMediaPickerScreen(std::move(inputs));
    navigator_.push(new OrvoRoute(new QWidget));
    // The picker goes on top of an empty page, and the future of this push is kept because it
    // carries the chosen path once the picker closes; chosen() reads it.
    result_ = navigator_.push(new OrvoRoute(picker));
    settled(picker);
    return picker;
  }
  QCoro::Task<OrvoDirectoryListing> load(QString folder) {
    loads_ << folder;
    // Since load is a coroutine, the exception is held in the task and reaches the page when it
    // awaits the listing, not at the call.
    if (!folders_.contains(folder)) throw std::runtime_error("no such folder");
    co_return folders_.value(folder);
  }
  QCoro::Task<QList<OrvoFileSearchResult>> find(QString root, QString query) {
    searches_ << root + u'|' + query;
    QList<OrvoFileSearchResult> hits = hits_;  // co_return moves from a member it names
    co_return hits;
  }
  // Any state but loading ends the wait, a failed one included. A fatal assertion here leaves only
  // this helper, so the calling test runs on.
  void settled(OrvoMediaPickerScreen* picker) {
    ASSERT_TRUE(waitUntil([picker] { return picker->listState() != OrvoMediaPickerScreen::ListState::loading; }));
  }
  static QStringList names(const OrvoMediaPickerScreen* picker) {
    QStringList names;
    for (const OrvoDirectoryEntry& entry : picker->shownEntries()) names << orvoFileName(entry.path);
    return names;
  }
  // Asking an unfinished future for its result would block, so a picker that does not answer gives
  // a failure and an empty string instead of a hanging test.
  QString chosen() {
    EXPECT_TRUE(waitUntil([this] { return result_.isFinished(); }));
    return result_.isFinished() ? result_.result().toString() : QString();
  }

  // The page's callbacks read these members through this. They are declared before navigator_ and
  // so are destroyed after it.
  QHash<QString, OrvoDirectoryListing> folders_;
  QList<OrvoFileSearchResult> hits_;
  QStringList loads_, searches_;
  OrvoNavigator navigator_;
  QWidget& window_ = navigator_;
  QFuture<QVariant> result_;
};

TEST_F(MediaPicker, ShowsFoldersAndPlayableFilesOnly) {
  OrvoMediaPickerScreen* picker = open();
  EXPECT_EQ(names(picker), (QStringList{"Music", "film.mkv", "song.MP3"}));
  EXPECT_FALSE(picker->truncatedNoteShown());
  // Rows are numbered from zero in the order shown: Music is 0, film.mkv is 1.
  EXPECT_EQ(picker->findChild<OrvoListRow*>("media-entry-1")->title(), QStringLiteral("film.mkv"));
}

TEST_F(MediaPicker, ASearchOfFiftyNamesWithThreeMediaShowsThemUnderTheNote) {
  OrvoMediaPickerScreen* picker = open();
  for (int i = 0; i < 50; ++i) {
    // The last medium sits at index 49, the end of the hits, so a filter that stopped early would
    // lose it.
    const bool media = i == 3 || i == 20 || i == 49;
    hits_.push_back({QStringLiteral("/home/ada/psalm-%1.%2").arg(i).arg(media ? "ogg" : "txt"), false});
  }
  hits_[10].isDirectory = true;
  hits_[10].path = QStringLiteral("/home/ada/psalm.mp3");  // a folder named like media stays out
  auto* field = picker->findChild<OrvoTextField*>("media-search");
  // The blanks around the word must be gone by the time the search is logged as "/home/ada|psalm".
  field->setText(QStringLiteral("  psalm "));
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  settled(picker);
  EXPECT_EQ(searches_, QStringList{"/home/ada|psalm"});
  EXPECT_EQ(names(picker), (QStringList{"psalm-3.ogg", "psalm-20.ogg", "psalm-49.ogg"}));
  // The note goes by the 50 names the search returned, not by the 3 rows left after filtering.
  EXPECT_TRUE(picker->truncatedNoteShown());

  // Fewer than 50 names: no note.
  hits_.resize(10);
  // The field still holds the text, so the button repeats the same search and the log grows to
  // two.
  picker->findChild<OrvoButton*>("media-search-button")->click();
  settled(picker);
  EXPECT_EQ(searches_.size(), 2);
  EXPECT_EQ(names(picker), QStringList{"psalm-3.ogg"});
  EXPECT_FALSE(picker->truncatedNoteShown());
}

TEST_F(MediaPicker, BlanksReloadTheFolderInsteadOfSearching) {
  OrvoMediaPickerScreen* picker = open();
  picker->submit(QStringLiteral("   "));
  settled(picker);
  EXPECT_TRUE(searches_.isEmpty());
  // One load from opening and one from the blank submit.
  EXPECT_EQ(loads_, (QStringList{"/home/ada", "/home/ada"}));
}

TEST_F(MediaPicker, ParentAndHomeButtons) {
  OrvoMediaPickerScreen* picker = open();
  auto* parent = picker->findChild<OrvoButton*>("media-parent");
  EXPECT_TRUE(parent->isEnabled());
  parent->click();
  settled(picker);
  EXPECT_EQ(picker->path(), QStringLiteral("/home"));
  parent->click();
  settled(picker);
  EXPECT_EQ(picker->path(), QStringLiteral("/"));
  // The root has no parent, so the button goes dead there; Home must bring it back to life.
  EXPECT_FALSE(parent->isEnabled());
  picker->findChild<OrvoButton*>("media-home")->click();
  settled(picker);
  EXPECT_EQ(picker->path(), QStringLiteral("/home/ada"));
  EXPECT_TRUE(parent->isEnabled());
}

TEST_F(MediaPicker, AnUnreadableFolderOffersARetry) {
  OrvoMediaPickerScreen* picker = open(QStringLiteral("/gone"));
  EXPECT_EQ(picker->listState(), OrvoMediaPickerScreen::ListState::failed);
  auto* retry = picker->findChild<OrvoButton*>("media-retry");
  ASSERT_TRUE(retry->isVisible());
  EXPECT_EQ(retry->text(), QStringLiteral("Folder unavailable. Retry"));
  // The folder appears only now, so the retry has to ask the loader again to find it.
  folders_["/gone"] = {{{"/gone/hymn.wav"}}, false};
  retry->click();
  settled(picker);
  EXPECT_EQ(names(picker), QStringList{"hymn.wav"});
}

TEST_F(MediaPicker, AFolderOpensAndAFileIsTheAnswer) {
  OrvoMediaPickerScreen* picker = open();
  folders_["/home/ada/Music"] = {{{"/home/ada/Music/a.flac"}}, false};
  auto* music = picker->findChild<OrvoListRow*>("media-entry-0");
  QTest::mouseClick(music, Qt::LeftButton);
  settled(picker);
  EXPECT_EQ(picker->path(), QStringLiteral("/home/ada/Music"));
  // The row is looked up afresh: after the folder change entry 0 is a.flac, no longer Music.
  QTest::mouseClick(picker->findChild<OrvoListRow*>("media-entry-0"), Qt::LeftButton);
  EXPECT_EQ(chosen(), QStringLiteral("/home/ada/Music/a.flac"));
}

TEST_F(MediaPicker, TheIncludedSongAnswersItsPathEvenWhenMissing) {
  OrvoMediaPickerScreen* picker = open();
  // Nothing in the fixture creates this file or lists it in a folder, yet choosing the row must
  // still answer its path.
  QTest::mouseClick(picker->findChild<OrvoListRow*>("media-default-song"), Qt::LeftButton);
  EXPECT_EQ(chosen(), QStringLiteral("/opt/orvo/data/assets/media/default-song.mp3"));
}

// On a phone at the largest text size the included song says in full that it works offline.
TEST_F(MediaPicker, OnAPhoneTheIncludedSongShowsItsWholeLine) {
  // The inputs are built by hand because open() would show the page in the fixture's own 900 by
  // 700 window instead of the phone's.
  OrvoMediaPickerInputs inputs;
  inputs.homePath = QStringLiteral("/home/ada");
  inputs.startPath = QStringLiteral("/home/ada");
  inputs.loadDirectory = [this](QString folder) { return load(std::move(folder)); };
  inputs.search = [this](QString root, QString query) { return find(std::move(root), std::move(query)); };
  orvo::test::PhoneRig phone(1.5);
  auto* picker = new OrvoMediaPickerScreen(std::move(inputs));
  ASSERT_TRUE(phone.show(picker));
  EXPECT_EQ(orvo::test::subtitleShortfall(picker->findChild<OrvoListRow*>("media-default-song")), "");
}

// On a phone at the largest text size the folder's path keeps whole lines beside the two folder
// buttons, and the list keeps the room under them.
TEST_F(MediaPicker, OnAPhoneTheFolderPathReadsOnWholeLines) {
  folders_["/home/ada/Music/Evening Songs"] = {{{"/home/ada/Music/Evening Songs/one.mp3"}}, false};
  OrvoMediaPickerInputs inputs;
  inputs.homePath = QStringLiteral("/home/ada");
  inputs.startPath = QStringLiteral("/home/ada/Music/Evening Songs");
  inputs.loadDirectory = [this](QString folder) { return load(std::move(folder)); };
  inputs.search = [this](QString root, QString query) { return find(std::move(root), std::move(query)); };
  orvo::test::PhoneRig phone(1.5);
  auto* picker = new OrvoMediaPickerScreen(std::move(inputs));
  ASSERT_TRUE(phone.show(picker));
  // The height limit below is two line spacings and 2 pixels of slack: with a spacing of 30, at
  // most 62.
  auto* path = picker->findChild<OrvoText*>("media-path");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(orvo::test::textsOutside(picker, QStringLiteral("/home/ada/Music/Evening Songs"), picker->width()), QStringList());
  // Two lines at most: squeezed, it stood one letter a line.
  EXPECT_LE(path->height(), 2 * path->fontMetrics().lineSpacing() + 2) << path->width() << " wide";
  auto* parent = picker->findChild<OrvoButton*>("media-parent");
  auto* home = picker->findChild<OrvoButton*>("media-home");
  // Both boxes are mapped into the picker's coordinates, as a widget's own position counts from
  // its direct parent and could not be compared otherwise.
  const QRect parentBox(parent->mapTo(picker, QPoint()), parent->size());
  const QRect homeBox(home->mapTo(picker, QPoint()), home->size());
  EXPECT_FALSE(parentBox.intersects(homeBox));
  EXPECT_LE(homeBox.right(), picker->width());
}

}  // namespace
