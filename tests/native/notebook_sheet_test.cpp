// The notebook sheet over a real notes file in a temporary home: what it shows for no notes, for
// notes of several tools, for an unreadable file (which stays byte for byte as it was) and with no
// store at all; deletes and the reload after them.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>

#include "app/native/orvo_productivity_notebook_sheet.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_ui_wait.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;

namespace {

// Members are built in the order they are declared. The store takes its path from the home and its
// time from the clock, so both have to stay above it.
class NotebookSheet : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  OrvoFakeClock clock{1772668800000000};  // 2026-03-05T00:00:00Z
  std::shared_ptr<const OrvoProductivityNotebookStore> store = std::make_shared<OrvoProductivityNotebookStore>(
      home.path(".local/share/orvo/productivity_notes.json"), clock);
  NativeRig rig;
  // Null until open() runs, so message() and arrived() may only be called after it.
  OrvoProductivityNotebookSheet* sheet = nullptr;

  void open(std::shared_ptr<const OrvoProductivityNotebookStore> from, const QString& toolId = "larkquill") {
    sheet = new OrvoProductivityNotebookSheet(std::move(from), "Larkquill Notebook", toolId);
    rig.open(sheet, 480, false);
  }
  // A message label that exists but is hidden counts as no message, so text left in it from an
  // earlier state is not taken for the current one.
  QString message() const {
    auto* text = sheet->findChild<OrvoText*>("native-notebook-message");
    return text && text->isVisibleTo(sheet) ? text->text() : QString();
  }
  // A load can end with a list of ids or with a message, so either one counts as its end.
  bool arrived() const { return sheet->shownIds().has_value() || !message().isEmpty(); }
};

}  // namespace

TEST_F(NotebookSheet, AToolWithoutNotesSaysSo) {
  open(store);
  ASSERT_TRUE(waitUntil([&] { return arrived(); }));
  EXPECT_EQ(message(), "No saved notes yet.");
  EXPECT_EQ(sheet->findChild<OrvoText*>("native-notebook-title")->text(), "Larkquill Notebook");
}

TEST_F(NotebookSheet, NotesOfTheToolShowNewestFirstAndADeleteReloads) {
  const OrvoProductivityNote older = orvo::test::waitFor(store->save("First draft", "Larkquill", "larkquill"));
  // Two days on, so the second Larkquill note is dated 3/7 where the first has 3/5, and their
  // order can be told.
  clock.advanceSeconds(86400 * 2);
  orvo::test::waitFor(store->save("Other tool", "Action", "action"));
  const OrvoProductivityNote newer = orvo::test::waitFor(store->save("Second draft", "Larkquill", "larkquill"));
  open(store);
  ASSERT_TRUE(waitUntil([&] { return sheet->shownIds().has_value(); }));
  EXPECT_EQ(*sheet->shownIds(), (QStringList{newer.id, older.id}));
  QStringList dates;
  for (const OrvoListRow* row : sheet->findChildren<OrvoListRow*>()) dates << row->subtitle();
  EXPECT_EQ(dates, (QStringList{"3/7/2026", "3/5/2026"}));

  for (const QString& id : {newer.id, older.id}) {
    // Looked up again until it can be pressed: a reload replaces the cards and shows the new ones
    // a turn later.
    OrvoButton* remove = nullptr;
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
      // Cleared on each try, since a button found on an earlier one may belong to a card that a
      // reload has replaced.
      remove = nullptr;
      for (QWidget* card : sheet->findChildren<QWidget*>("native-note-" + id)) {
        auto* button = card->findChild<OrvoButton*>("native-note-delete");
        if (orvo::test::clickable(button)) remove = button;
      }
      return remove != nullptr;
    }));
    const int loads = sheet->loads();
    // Without this the second delete could fall within the press sound's cooldown, and the two
    // sounds expected at the end would be one.
    rig.pastCooldowns();
    QTest::mouseClick(remove, Qt::LeftButton);
    // A missing list is read as still holding the id, so a failed reload that shows only a message
    // cannot pass for a delete. After the last note the sheet must give an empty list.
    ASSERT_TRUE(waitUntil([&] { return sheet->loads() == loads + 1 && arrived() && !sheet->shownIds().value_or(QStringList{id}).contains(id); }));
  }
  EXPECT_EQ(message(), "No saved notes yet.");
  EXPECT_EQ(rig.played(), (QStringList{"primary_press", "primary_press"}));
  EXPECT_EQ(orvo::test::waitFor(store->load("action")).size(), 1);
}

TEST_F(NotebookSheet, AnUnreadableFileIsReportedAndLeftAlone) {
  // QFile does not create directories, and nothing has been saved yet that would have made this
  // one.
  QDir().mkpath(home.path(".local/share/orvo"));
  // The bytes are well-formed JSON, so the refusal comes from what they say and not from a parse
  // failure.
  const QByteArray bytes = R"({"schemaVersion":2,"notes":[]})";
  QFile file(store->path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  // Closing writes out the buffer, so the sheet reads the whole text; the same object is opened
  // again below to compare.
  file.close();
  open(store);
  ASSERT_TRUE(waitUntil([&] { return arrived(); }));
  EXPECT_EQ(message(), "This notebook could not be opened. Existing notes were not changed.");
  EXPECT_FALSE(sheet->shownIds());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(NotebookSheet, WithoutAStoreTheSheetSaysItCannotOpen) {
  open(nullptr);
  EXPECT_EQ(message(), "This notebook could not be opened. Existing notes were not changed.");
  // The count is in microseconds since 1970 and falls on midnight UTC, so a reading in a zone
  // behind UTC would give 3/4. Month and day carry no leading zero.
  EXPECT_EQ(orvoNotebookNoteDate(1772668800000000), "3/5/2026");
}
