// The folder-name rule, the safe folder name, the three dialogs' answers, and the Ask Zider sheet.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/common/orvo_error.h"
#include "app/files/orvo_file_intelligence_sheet.h"
#include "app/files/orvo_orb_dialogs.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

using namespace orvo::files;
using orvo::test::waitUntil;

namespace {

// Checks the two name functions against tables of input, then opens each dialog and the Ask Zider
// sheet over a home page and answers them with clicks. Asking for a dialog gives back a task while
// the dialog lies on top; a test waits for arrived(), acts, and fetches the result with answer().
// Since arrived() only checks that something other than `page` is on top, one dialog has to be
// answered before the next is asked for.
TEST(OrbNames, FolderNameRule) {
  const QString blanks = "Use a name without slashes, control characters, or surrounding spaces.";
  struct Case {
    QString name;
    QString error;
  };
  // The length limit counts UTF-8 bytes, not characters: é takes two, so 128 of them are 256 bytes
  // and too long, while 127 and one "a" are 255 and just fit.
  const Case cases[] = {
      {"", "Enter a folder name."},       {" ", blanks},
      {" a", blanks},                     {"a ", blanks},
      {".", blanks},                      {"..", blanks},
      {"a/b", blanks},                    {"a\\b", blanks},
      {"a\tb", blanks},                   {QString("a") + QChar(127), blanks},
      {QString(255, 'a'), ""},            {QString(256, 'a'), "This folder name is too long."},
      {QString(128, QChar(0xE9)), "This folder name is too long."},
      {QString(127, QChar(0xE9)) + "a", ""}, {"Trips 2024", ""},
  };
  for (const Case& c : cases) {
    // An accepted name has no error at all, which value_or turns into the empty text used in the
    // table.
    EXPECT_EQ(orbFolderNameError(c.name).value_or(QString()), c.error) << c.name.toStdString();
  }
}

TEST(OrbNames, SafeDirectoryName) {
  EXPECT_EQ(safeDirectoryName("  a/b\\c "), "a-b-c");
  EXPECT_EQ(safeDirectoryName("/"), "-");
  // The zero character is built as a QChar because inside a literal it would end the string.
  EXPECT_EQ(safeDirectoryName(QString("x") + QChar(0) + "y"), "x-y");
  // The last entry is refused like "..", so the outer blanks are trimmed before the name is
  // judged.
  for (const QString& bad : {QString(), QString("   "), QString("."), QString(".."), QString(" .. ")}) {
    try {
      safeDirectoryName(bad);
      // Reached only when nothing was thrown; without it a wrongly accepted name would pass
      // unnoticed.
      ADD_FAILURE() << bad.toStdString();
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), "Orbit name is required");
    }
  }
}

// A window with a navigator over a home page, where the dialogs open.
class OrbDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    navigator = new OrvoNavigator(&window);
    // The page stays the bottom route, and its pointer is what the helpers compare with to tell
    // whether a dialog is open.
    page = new QWidget;
    navigator->push(new OrvoRoute(page, "/"));
    window.resize(1280, 720);
    navigator->setGeometry(window.rect());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  QWidget* top() const { return navigator->currentRoute()->widget(); }
  // The dialog or sheet just asked for is on top of the page.
  bool arrived() const { return waitUntil([&] { return top() != page; }); }
  // Searches only below the route on top, so a control of the same name on another route is not
  // taken by mistake.
  OrvoButton* button(const QString& name) const { return top()->findChild<OrvoButton*>(name); }
  OrvoButton* labelled(const QString& label) const {
    for (OrvoButton* b : top()->findChildren<OrvoButton*>()) {
      if (b->text() == label) return b;
    }
    // click() asserts its target, so a missing label fails there and not by a null access.
    return nullptr;
  }
  // Clicks the middle of `target` once the dialog has arrived there.
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    ASSERT_TRUE(orvo::test::waitClickable(target)) << target->objectName().toStdString();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, target->mapTo(&window, target->rect().center()));
    QCoreApplication::processEvents();
  }
  // Taps the barrier beside the dialog once the barrier covers the page.
  void tapOutside() {
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
      // childAt gives the topmost widget at the corner. Once that is neither the page nor
      // something inside it, the barrier covers the page and will receive the tap.
      const QWidget* under = window.childAt(QPoint(5, 5));
      return under && under != page && !page->isAncestorOf(under) && orvo::test::routesSettled(&window);
    }));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
  }
  // Gives nullopt when the task does not finish in time. Otherwise the task is moved from, so each
  // one can be answered once. For a dialog that itself answers with an optional, the outer level
  // means "finished" and the inner one "something was chosen".
  template <typename T>
  std::optional<T> answer(QCoro::Task<T>& task) {
    if (!waitUntil([&] { return task.isReady(); })) return std::nullopt;
    return orvo::test::waitFor(std::move(task));
  }

  QWidget window;
  OrvoNavigator* navigator = nullptr;
  QWidget* page = nullptr;
};

TEST_F(OrbDialogsTest, NewFolderDialogCreatesOnlyAnAcceptableName) {
  auto asked = askOrbFolderName(page);
  ASSERT_TRUE(arrived());
  auto* dialog = qobject_cast<OrbFolderNameDialog*>(top());
  // The top route may hold the dialog itself or a widget around it, so both are tried.
  if (!dialog) dialog = top()->findChild<OrbFolderNameDialog*>();
  ASSERT_NE(dialog, nullptr);
  // The field is focused at once, so what the person types lands in it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(waitUntil([&] { return dialog->field()->lineEdit()->hasFocus(); }));
  EXPECT_FALSE(dialog->createButton()->isEnabled());
  EXPECT_FALSE(dialog->showsError());
  EXPECT_TRUE(dialog->field()->errorText().isEmpty());
  // Until now the button was only disabled, without an error text. Submitting shows the reason and
  // leaves the dialog open, so the task is still waiting.
  dialog->submit();  // done on the empty field
  EXPECT_EQ(dialog->field()->errorText(), "Enter a folder name.");
  EXPECT_FALSE(asked.isReady());
  // Each change of the text is judged again: a leading blank keeps the button off, and the good
  // name that follows clears the error.
  dialog->field()->setText(" Trips");
  EXPECT_FALSE(dialog->createButton()->isEnabled());
  dialog->field()->setText("Trips ");
  dialog->field()->setText("Trips");
  EXPECT_TRUE(dialog->createButton()->isEnabled());
  EXPECT_TRUE(dialog->field()->errorText().isEmpty());
  click(dialog->createButton());
  EXPECT_EQ(answer(asked), std::optional<std::optional<QString>>(QString("Trips")));

  auto cancelled = askOrbFolderName(page);
  ASSERT_TRUE(arrived());
  click(labelled("Cancel"));
  // std::in_place builds a present outer optional with an empty inner one. A plain std::nullopt
  // would be the outer level, which stands for a dialog that never finished.
  EXPECT_EQ(answer(cancelled), std::optional<std::optional<QString>>(std::in_place, std::nullopt));
}

TEST_F(OrbDialogsTest, ConfirmationIsTrueOnlyForTheConfirmingButton) {
  auto confirmed = confirmOrbAction(page, "Merge orbs", "Combine A into B?", "Merge");
  ASSERT_TRUE(arrived());
  click(button("orbs-confirm-operation"));
  EXPECT_EQ(answer(confirmed), std::optional<bool>(true));

  auto cancelled = confirmOrbAction(page, "Merge orbs", "Combine A into B?", "Merge");
  ASSERT_TRUE(arrived());
  click(labelled("Cancel"));
  EXPECT_EQ(answer(cancelled), std::optional<bool>(false));

  // A tap beside the dialog must count as a refusal, with the same false as Cancel.
  auto dismissed = confirmOrbAction(page, "Merge orbs", "Combine A into B?", "Merge");
  ASSERT_TRUE(arrived());
  tapOutside();
  EXPECT_EQ(answer(dismissed), std::optional<bool>(false));
}

TEST_F(OrbDialogsTest, DropChoiceAnswersMergeInitiateOrNothing) {
  auto merge = chooseOrbDropAction(page, "Trips", "Archive");
  ASSERT_TRUE(arrived());
  // Gathers all texts of the dialog, so the check finds the "source → target" line wherever it
  // stands.
  QStringList shown;
  for (const OrvoText* text : top()->findChildren<OrvoText*>()) shown << text->text();
  EXPECT_TRUE(shown.contains(QStringLiteral("Trips → Archive"))) << shown.join('|').toStdString();
  click(top()->findChild<QWidget*>("orbs-drop-merge"));
  EXPECT_EQ(answer(merge), std::optional<std::optional<OrbDropAction>>(OrbDropAction::merge));

  auto initiate = chooseOrbDropAction(page, "Trips", "Archive");
  ASSERT_TRUE(arrived());
  click(top()->findChild<QWidget*>("orbs-drop-initiate"));
  EXPECT_EQ(answer(initiate), std::optional<std::optional<OrbDropAction>>(OrbDropAction::initiate));

  auto dismissed = chooseOrbDropAction(page, "Trips", "Archive");
  ASSERT_TRUE(arrived());
  tapOutside();
  EXPECT_EQ(answer(dismissed), std::optional<std::optional<OrbDropAction>>(std::in_place, std::nullopt));
}

TEST_F(OrbDialogsTest, AskZiderShowsEachStateAndHandsOnTheChoiceAfterClosing) {
  QStringList queries;
  bool failNext = false;
  auto search = [&](QString root, QString query) -> QCoro::Task<QList<OrvoFileSearchResult>> {
    // Recorded before the possible throw, so a failed search is listed as well. The captured
    // locals must outlive the sheet's searches.
    queries << root + ":" + query;
    if (failNext) throw OrvoFileSystemError("gone", root);
    if (query == "none") co_return QList<OrvoFileSearchResult>{};
    co_return QList<OrvoFileSearchResult>{{"/orbit/Psalms", true}, {"/orbit/Psalms/23.txt", false}};
  };
  std::optional<OrvoFileSearchResult> chosen;
  bool sheetGoneFirst = false;
  showFileIntelligenceSheet(page, "/orbit", [&](const OrvoFileSearchResult& hit) {
    // Looked up inside the callback: the page being on top again at this moment proves that the
    // sheet closed first.
    sheetGoneFirst = navigator->currentRoute()->widget() == page;
    chosen = hit;
  }, search);
  ASSERT_TRUE(arrived());
  auto* sheet = qobject_cast<FileIntelligenceSheet*>(top());
  if (!sheet) sheet = top()->findChild<FileIntelligenceSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->state(), FileIntelligenceSheet::State::idle);
  QStringList shown;
  for (const OrvoText* text : sheet->findChildren<OrvoText*>()) shown << text->text();
  EXPECT_TRUE(shown.contains("Search stays inside this Orbit."));
  EXPECT_TRUE(shown.contains("Zider can find a file or folder by name."));

  sheet->field()->setText("none");
  click(sheet->searchButton());
  ASSERT_TRUE(waitUntil([&] { return sheet->state() == FileIntelligenceSheet::State::empty; }));
  failNext = true;
  // The field still holds "none", which is why that query is expected twice. The button, this call
  // and the field's submitted signal are the three ways to search tried here.
  sheet->startSearch();
  ASSERT_TRUE(waitUntil([&] { return sheet->state() == FileIntelligenceSheet::State::failed; }));
  failNext = false;
  sheet->field()->setText("psalm");
  Q_EMIT sheet->field()->submitted();
  ASSERT_TRUE(waitUntil([&] { return sheet->state() == FileIntelligenceSheet::State::results; }));
  EXPECT_EQ(queries, (QStringList{"/orbit:none", "/orbit:none", "/orbit:psalm"}));
  ASSERT_EQ(sheet->resultRows().size(), 2);
  // The second result is a file, whose title is the last part of its path while the subtitle keeps
  // the whole path.
  auto* second = qobject_cast<OrvoListRow*>(sheet->resultRows()[1]);
  EXPECT_EQ(second->title(), "23.txt");
  EXPECT_EQ(second->subtitle(), "/orbit/Psalms/23.txt");
  click(second);
  ASSERT_TRUE(waitUntil([&] { return chosen.has_value(); })) << "the choice is handed on once the sheet has closed";
  EXPECT_EQ(*chosen, (OrvoFileSearchResult{"/orbit/Psalms/23.txt", false}));
  EXPECT_TRUE(sheetGoneFirst);
}

}  // namespace
