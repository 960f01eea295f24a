// The Helix vault page driven as a user would, offscreen with input at the window, against the
// Helix backend on the functions host.
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/helix/orvo_helix_envelope.h"
#include "app/helix/orvo_helix_local.h"
#include "app/helix/pages/orvo_helix_registration.h"
#include "app/helix/pages/orvo_helix_vault_page.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_refresh_indicator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/helix/pages/helix_pages_fixture.h"
#include "tests/support/orvo_helix_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::FunctionReply;
using orvo::test::HelixBackend;
using orvo::test::waitUntil;

namespace {

// One call the page made to its import service. `pending` holds the listed entry when an
// unfinished upload is resumed and is empty when a new file is added.
struct ImportCall {
  QString file;
  QString home;
  std::optional<ordered_json> pending;
};

// Fixture with a page whose import and share services are replaced by recorders, while listing,
// unlocking and cancelling go to the fake backend. A test fills the backend, opens the page,
// clicks by object name and then compares the recorders, the backend's call log and what is on
// screen.
class HelixVaultPageTest : public orvo::test::helix::HelixPagesTest {
 protected:
  OrvoHelixVaultPage* vault = nullptr;
  OrvoHelixVaultPageServices services;
  // What the chooser answers. Left empty, it stands for a user who closes the chooser without
  // taking a file.
  std::optional<QString> picked;
  int picks = 0;
  QList<ImportCall> imports;
  QList<OrvoOrbFile> shared;

  void SetUp() override {
    HelixPagesTest::SetUp();
    // This width stays below the one where rows move onto cards. The messenger's geometry is set
    // by hand after every resize so that it fills the window.
    window->resize(600, 900);
    messenger->setGeometry(window->rect());
    services.environment = environment;
    // Reports success without showing a dialog, so the page goes on to its follow-up listing at
    // once.
    services.importFile = [this](QWidget*, OrvoAuthController*, QString file, QString at,
                                 std::optional<ordered_json> pending) -> QCoro::Task<bool> {
      imports << ImportCall{file, at, pending};
      co_return true;
    };
    services.shareFile = [this](QWidget*, OrvoAuthController*, OrvoOrbFile file) -> QCoro::Task<void> {
      shared << file;
      co_return;
    };
  }
  void TearDown() override {
    // An open viewer or dialog keeps the page's action running, so the routes above the root are
    // popped before waiting for the page to go idle. A test that never set `vault` passes the wait
    // immediately.
    navigator->popUntil([](OrvoRoute* route) { return route->name() == u"/"; });
    waitUntil([this] { return !vault || (!vault->isLoading() && !vault->isBusy()); });
    HelixPagesTest::TearDown();
  }

  OrvoHelixVaultPageInputs inputs() {
    OrvoHelixVaultPageInputs in;
    in.authController = auth.get();
    in.home = home.home();
    // `picked` is read when the chooser is called, not when the inputs are built, so a test can
    // change the answer after the page is open.
    in.pickFile = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
      ++picks;
      co_return std::optional<QString>(picked);
    };
    return in;
  }
  // Entries meant for the first listing must be added to the backend before this call; later ones
  // need a refresh. A failed assertion here returns from the helper, not from the test that called
  // it.
  void openPage() {
    vault = new OrvoHelixVaultPage(inputs(), services);
    navigator->push(new OrvoRoute(vault, QStringLiteral("helix-vault")));
    ASSERT_TRUE(waitUntil([this] { return !vault->isLoading(); }));
    QCoreApplication::processEvents();
  }

  // A ready vault file whose protected content the backend serves.
  ordered_json readyFile(const QString& id, const QString& name, const QByteArray& plain, ordered_json layers) {
    // A reference into the backend's own store, so the assignments below change what it will
    // serve.
    HelixBackend::Item& item = helix.item(QStringLiteral("cloud"), id);
    item.key = QByteArray(32, '\x44');
    // Encryption below uses this identity together with the key, so both are set on the item
    // first. For `f1` it reads the uid followed by `:cloud:f1`.
    item.identity = uid + QStringLiteral(":cloud:") + id;
    item.bytes = plain.size();
    item.envelope = orvo::test::waitFor(OrvoHelixEnvelope::encrypt(plain, OrvoHelixKey(item.key), item.identity));
    item.status = {{"protected", true}, {"vault", true}};
    // Size and digest describe the plain content, not the envelope. A test that alters the digest
    // in the listing makes the unlocked bytes fail to match it.
    const ordered_json entry = {{"id", id.toStdString()},
                                {"name", name.toStdString()},
                                {"phase", "ready"},
                                {"layers", layers},
                                {"bytes", plain.size()},
                                {"sha256", QCryptographicHash::hash(plain, QCryptographicHash::Sha256).toHex().toStdString()}};
    // The backend gets its own copy. Changing the returned value later does not change the
    // listing; a test that wants that edits `helix.vaultFiles`.
    helix.vaultFiles << entry;
    return entry;
  }
  // Adds a listing entry alone, with no stored item, size or digest behind it. The phase is what
  // makes the page offer resuming and cancelling.
  ordered_json unfinishedFile(const QString& id, const QString& name) {
    const ordered_json entry = {{"id", id.toStdString()}, {"name", name.toStdString()}, {"phase", "uploading"}, {"layers", {1}}};
    helix.vaultFiles << entry;
    return entry;
  }
  // Queues `count` permissions for the transfer record. The tests queue one for every unlock they
  // start, so two saves need `allowTransfers(2)`.
  void allowTransfers(int count) {
    auto& scripted = functions.osTransfers().scripted[QStringLiteral("recordOsTransfer")];
    for (int n = 0; n < count; ++n) scripted << FunctionReply::result({{"allowed", true}});
  }

  QPoint centreOf(QWidget* widget) const { return widget->mapTo(window.get(), widget->rect().center()); }
  // Clicks a menu entry by its visible label. The index starts at -1 so that a missing label fails
  // with its name instead of clicking somewhere else. The item's rectangle is mapped to window
  // coordinates because the click is sent to the window.
  void choose(const QString& item) {
    ASSERT_TRUE(appears("helix-vault-menu"));
    auto* menu = shown<OrvoPopupMenu>("helix-vault-menu");
    int index = -1;
    for (int n = 0; n < menu->items().size(); ++n) {
      if (menu->items()[n].label == item) index = n;
    }
    ASSERT_GE(index, 0) << item.toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, menu->mapTo(window.get(), menu->itemRect(index).center()));
    QCoreApplication::processEvents();
  }
  // Gives an empty list when no menu is up, so a comparison with expected labels also proves that
  // the menu opened.
  QStringList menuItems() const {
    QStringList labels;
    if (auto* menu = shown<OrvoPopupMenu>("helix-vault-menu")) {
      for (const OrvoMenuItem& item : menu->items()) labels << item.label;
    }
    return labels;
  }
  // An empty string means no snack bar is showing, which lets a test assert silence as well as a
  // message.
  QString snack() const {
    OrvoSnackBar* bar = messenger->currentSnackBar();
    return bar ? bar->text() : QString();
  }
  // Waits because the message follows asynchronous work; gives false if the exact text never shows
  // up in time.
  bool snacks(const QString& expected) {
    return waitUntil([&] { return snack() == expected; });
  }
  // Joins title and subtitle so one comparison covers both, as in `plan.pdf | Helix 1`. A row that
  // is not shown gives an empty string.
  QString rowLine(const QString& id) const {
    auto* row = shown<OrvoListRow>(("helix-vault-file-" + id.toLatin1()).constData());
    return row ? row->title() + " | " + row->subtitle() : QString();
  }
  // Folders holding plain copies for the viewer. An empty list after an action shows that its copy
  // was removed.
  QStringList viewFolders() const {
    return QDir(runtime.path()).entryList({QStringLiteral("orvo-helix-cloud-view-*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
  }
  // Counts listing requests so far. Tests take it before an action and compare afterwards to tell
  // whether the page asked again.
  int listings() const { return helix.calls(QStringLiteral("vaultList")).size(); }
  // Presses at `from` and drags straight down by `distance`, by mouse or by one finger.
  void pull(QPoint from, int distance, bool touch = false, const std::function<void()>& beforeLift = {}) {
    // Created once and reused by later pulls, so repeated calls do not register further touch
    // devices.
    static QPointingDevice* finger = QTest::createTouchDevice();
    QWindow* w = window->windowHandle();
    // The temporary touch sequence sends its event when it is destroyed at the end of the
    // statement, so press, moves and release arrive as separate events.
    if (touch) QTest::touchEvent(w, finger).press(0, from, w);
    else QTest::mousePress(w, Qt::LeftButton, {}, from);
    // Moves in ten parts so that the drag is seen as it grows. Multiplying before dividing keeps
    // the steps even: a distance of 160 gives 16, 32 and so on up to 160.
    for (int step = 1; step <= 10; ++step) {
      const QPoint at = from + QPoint(0, distance * step / 10);
      if (touch) QTest::touchEvent(w, finger).move(0, at, w);
      else QTest::mouseMove(w, at);
      QCoreApplication::processEvents();
    }
    const QPoint end = from + QPoint(0, distance);
    // Runs while the button or finger is still down, the one moment when a row's pressed state can
    // be checked during the drag.
    if (beforeLift) beforeLift();
    if (touch) QTest::touchEvent(w, finger).release(0, end, w);
    else QTest::mouseRelease(w, Qt::LeftButton, {}, end);
    QCoreApplication::processEvents();
  }
};

}  // namespace

TEST_F(HelixVaultPageTest, ListsTheVaultWithItsStatesAndRetriesAFailedListing) {
  openPage();
  ASSERT_TRUE(appears("helix-vault-header"));
  EXPECT_EQ(shown<OrvoText>("helix-vault-header-title")->text(), "Your protected cloud files");
  EXPECT_EQ(shown<OrvoText>("helix-vault-header-subtitle")->text(), "Add files from your phone. After protection is confirmed, you can choose to delete the phone copy.");
  EXPECT_EQ(shown<OrvoText>("helix-vault-empty")->text(), "Your Helix orbit is empty. Add a file to lock it in the cloud.");
  EXPECT_NE(shown("helix-vault-add"), nullptr);

  readyFile(QStringLiteral("f1"), QStringLiteral("plan.pdf"), "plan", {1, 2, 3});
  unfinishedFile(QStringLiteral("f2"), QStringLiteral("song.mp3"));
  // The slash in the id makes this entry unacceptable, so the page is expected to keep two of the
  // three listed files and still show the rest.
  helix.vaultFiles << ordered_json{{"id", "bad/id"}, {"name", "sneaky"}, {"phase", "ready"}};
  click("helix-vault-refresh");
  ASSERT_TRUE(waitUntil([this] { return vault->files().size() == 2; }));
  // The file list is filled before the rows are necessarily laid out, so pending events are
  // handled before the rows are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(rowLine(QStringLiteral("f1")), "plan.pdf | Helix 1 + 2 + 3");
  EXPECT_EQ(rowLine(QStringLiteral("f2")), QStringLiteral("song.mp3 | Upload incomplete \u00B7 tap to resume"));
  EXPECT_EQ(shown("helix-vault-empty"), nullptr);

  click("helix-vault-actions-f1");
  EXPECT_EQ(menuItems(), QStringList({"Open", "Save phone copy", "Send copy"}));
  QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
  // The old menu has to be gone before the next one opens, or `menuItems()` could read the wrong
  // one.
  ASSERT_TRUE(waitUntil([this] { return !shown("helix-vault-menu"); }));
  click("helix-vault-actions-f2");
  EXPECT_EQ(menuItems(), QStringList({"Resume upload", "Cancel upload"}));
  QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([this] { return !shown("helix-vault-menu"); }));

  // A repeated cursor fails the listing: only the retry button is left.
  const FunctionReply again = FunctionReply::result({{"files", ordered_json::array()}, {"nextCursor", "c1"}});
  // The first reply points to cursor `c1` and the second, fetched for `c1`, points to it again.
  // That repeat ends the listing as failed. Both scripted replies are then used up, so the retry
  // gets the backend's normal list.
  helix.scripted[QStringLiteral("vaultList")] = {again, again};
  click("helix-vault-refresh");
  ASSERT_TRUE(appears("helix-vault-retry"));
  EXPECT_EQ(shown<OrvoButton>("helix-vault-retry")->text(), "Helix cloud is unavailable. Retry");
  EXPECT_EQ(shown("helix-vault-header"), nullptr);
  click("helix-vault-retry");
  ASSERT_TRUE(appears("helix-vault-file-f2"));
}

TEST_F(HelixVaultPageTest, PullingTheListDownWaitsForANewListing) {
  openPage();
  ASSERT_TRUE(appears("helix-vault-header"));
  auto* pullArea = shown<OrvoRefreshIndicator>("helix-vault-pull");
  ASSERT_NE(pullArea, nullptr);
  const int before = listings();
  // A point near the top of the pull area, in window coordinates, as `pull` expects.
  const QPoint top = pullArea->mapTo(window.get(), QPoint(pullArea->width() / 2, 30));

  // The two distances lie on either side of the trigger: 40 pixels must not refresh and 160 must.
  pull(top, 40);
  EXPECT_FALSE(pullArea->isRefreshing()) << "a short pull does nothing";
  EXPECT_EQ(listings(), before);

  readyFile(QStringLiteral("f1"), QStringLiteral("plan.pdf"), "plan", {1});
  // Holds the reply back so the refreshing state lasts long enough to be checked. Without it the
  // listing could finish before the assertions run.
  auto gate = std::make_shared<orvo::test::TestGate>();
  // The file list is captured here, so this reply carries `f1` but not the `f2` added further
  // down. The null cursor marks it as the last page.
  helix.scripted[QStringLiteral("vaultList")] = {
      FunctionReply::result({{"files", helix.vaultFiles}, {"nextCursor", nullptr}}).heldBy(gate)};
  pull(top, 160, true);
  EXPECT_TRUE(pullArea->isRefreshing());
  ASSERT_TRUE(waitUntil([&] { return listings() == before + 1; }));
  EXPECT_TRUE(shown("refresh-indicator"));
  EXPECT_TRUE(pullArea->isRefreshing()) << "the spinner waits for the listing";
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return !pullArea->isRefreshing(); }));
  EXPECT_EQ(rowLine(QStringLiteral("f1")), "plan.pdf | Helix 1");
  EXPECT_FALSE(shown("refresh-indicator"));

  // A finger pulls as a mouse does; a pull that starts on a row takes the press from it.
  unfinishedFile(QStringLiteral("f2"), QStringLiteral("song.mp3"));
  auto* row = shown<OrvoListRow>("helix-vault-file-f1");
  // Starts as true so that the check below also fails if the hook never runs.
  bool pressedDuringPull = true;
  pull(centreOf(row), 160, false, [&] { pressedDuringPull = row->states().testFlag(OrvoState::pressed); });
  EXPECT_FALSE(pressedDuringPull) << "the pull took the press from the row";
  // Two files prove that the second pull fetched a new list, since `f2` was added after the first
  // one was captured.
  ASSERT_TRUE(waitUntil([&] { return vault->files().size() == 2 && !pullArea->isRefreshing(); }));
  EXPECT_EQ(listings(), before + 2);
  EXPECT_EQ(navigator->currentRoute()->name(), "helix-vault") << "the row under the pull did not open";
  EXPECT_EQ(helix.calls(QStringLiteral("status")).size(), 0);
}

TEST_F(HelixVaultPageTest, OpensAReadyFileInTheProtectedViewerFromAPrivateCopy) {
  // The name holds a slash and, once the literal's escape is read, a single backslash. Both become
  // underscores in the private copy, giving `trip_notes_day.txt`.
  readyFile(QStringLiteral("f1"), QStringLiteral("trip/notes\\day.txt"), "day one", {1});
  openPage();
  allowTransfers(1);
  click("helix-vault-file-f1");
  ASSERT_TRUE(appears("helix-verify-unlock"));
  // The action counts as running from the moment the unlock dialog is up, not just while content
  // is fetched.
  EXPECT_TRUE(vault->isBusy());
  // While busy the refresh button, "Add file", the rows and the menus do nothing.
  const int before = listings();
  for (const char* name : {"helix-vault-refresh", "helix-vault-add", "helix-vault-actions-f1"}) {
    auto* button = window->findChild<OrvoButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_FALSE(button->isEnabled()) << name;
  }
  click("helix-verify-unlock");
  ASSERT_TRUE(waitUntil([this] { return navigator->currentRoute()->name() == u"helix-viewer"; }));
  ASSERT_EQ(viewFolders().size(), 1);
  const QString folder = runtime.filePath(viewFolders()[0]);
  // Qt keeps permission bits in hexadecimal digits: 0x0070 is the group and 0x0007 is everybody
  // else, so the mask must come out as zero.
  EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << "the folder is its owner's only";
  QFile copy(folder + QStringLiteral("/trip_notes_day.txt"));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), "day one");
  // Opening a file neither refreshes the list nor asks for a phone file.
  EXPECT_EQ(listings(), before);
  EXPECT_EQ(picks, 0);
  // Closing the viewer lets the waiting action finish, and the folder is deleted as part of that.
  navigator->pop();
  ASSERT_TRUE(waitUntil([this] { return !vault->isBusy(); }));
  EXPECT_TRUE(viewFolders().isEmpty()) << "the plain copy goes with the viewer";
  EXPECT_EQ(snack(), "");

  // A folder that cannot be made private ends with the sentence and leaves nothing behind.
  orvoSetHelixModeSetterForTests([](const QString&, int, mode_t) { return false; });
  allowTransfers(1);
  click("helix-vault-actions-f1");
  choose(QStringLiteral("Open"));
  click("helix-verify-unlock");
  EXPECT_TRUE(snacks(QStringLiteral("Unlock was cancelled or the cloud file is unavailable.")));
  orvoSetHelixModeSetterForTests({});
  ASSERT_TRUE(waitUntil([this] { return !vault->isBusy(); }));
  EXPECT_TRUE(viewFolders().isEmpty());
}

TEST_F(HelixVaultPageTest, SavesAnUnlockedPhoneCopyToDownloads) {
  // Points the desktop's download folder at `Saved` inside the temporary home, showing that the
  // page follows the user's setting rather than a fixed folder name.
  QDir().mkpath(home.path(QStringLiteral(".config")));
  QFile dirs(home.path(QStringLiteral(".config/user-dirs.dirs")));
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Saved\"\n");
  // Closing flushes the text to disk before the page looks the folder up.
  dirs.close();
  readyFile(QStringLiteral("f1"), QStringLiteral("a/b.txt"), "plain words", {1});
  ordered_json wrong = readyFile(QStringLiteral("f2"), QStringLiteral("c.txt"), "other words", {2});
  // Replaces the digest in the backend's listing before the page loads it. The content still
  // decrypts, but its hash no longer matches, so the save must fail.
  helix.vaultFiles.last()["sha256"] = std::string(64, '0');
  openPage();

  allowTransfers(2);
  click("helix-vault-actions-f1");
  choose(QStringLiteral("Save phone copy"));
  click("helix-verify-unlock");
  ASSERT_TRUE(waitUntil([this] { return snack().startsWith(u"Saved"); }));
  const QStringList saved = QDir(home.path(QStringLiteral("Saved"))).entryList(QDir::Files);
  // The file's name is left open here; the path is built from what was found and then compared
  // with the one in the message.
  ASSERT_EQ(saved.size(), 1);
  const QString path = home.path(QStringLiteral("Saved/")) + saved[0];
  EXPECT_EQ(snack(), QStringLiteral("Saved an unlocked phone copy to ") + path + u'.');
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "plain words");
  ASSERT_TRUE(waitUntil([this] { return !vault->isBusy(); }));

  // Clears the success message so that the next wait looks at the outcome of the second save.
  messenger->hideCurrentSnackBar();
  click("helix-vault-actions-f2");
  choose(QStringLiteral("Save phone copy"));
  click("helix-verify-unlock");
  EXPECT_TRUE(snacks(QStringLiteral("The phone copy could not be saved. Your protected cloud file remains.")));
  // Still one file: the copy that failed its check left nothing in the folder.
  EXPECT_EQ(QDir(home.path(QStringLiteral("Saved"))).entryList(QDir::Files).size(), 1);
}

// Goes through three answers in turn: the user keeps the upload, the backend refuses the
// cancellation, and the cancellation succeeds.
TEST_F(HelixVaultPageTest, CancelsAnUnfinishedUploadOnlyWhenConfirmed) {
  unfinishedFile(QStringLiteral("f2"), QStringLiteral("song.mp3"));
  openPage();
  click("helix-vault-actions-f2");
  choose(QStringLiteral("Cancel upload"));
  click("helix-vault-keep-upload");
  QCoreApplication::processEvents();
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultCancel")).isEmpty());

  // One scripted error serves the first confirmed attempt. The second attempt falls through to the
  // backend's normal handling, which drops the entry.
  helix.scripted[QStringLiteral("vaultCancel")] = {FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("down"))};
  click("helix-vault-actions-f2");
  choose(QStringLiteral("Cancel upload"));
  click("helix-vault-cancel-upload");
  EXPECT_TRUE(snacks(QStringLiteral("This upload could not be cancelled yet. The phone file is kept.")));
  ASSERT_TRUE(waitUntil([this] { return !vault->isBusy(); }));
  EXPECT_EQ(rowLine(QStringLiteral("f2")), QStringLiteral("song.mp3 | Upload incomplete \u00B7 tap to resume"));

  const int before = listings();
  click("helix-vault-actions-f2");
  choose(QStringLiteral("Cancel upload"));
  click("helix-vault-cancel-upload");
  // Waits for all three together, because an empty list alone could be seen before the new listing
  // has finished.
  ASSERT_TRUE(waitUntil([&] { return listings() > before && vault->files().isEmpty() && !vault->isLoading(); }));
  // Two calls, one failed and one successful; choosing to keep the upload sent none. Index 1 is
  // the successful one.
  ASSERT_EQ(helix.calls(QStringLiteral("vaultCancel")).size(), 2);
  EXPECT_EQ(helix.calls(QStringLiteral("vaultCancel"))[1].data["target"]["id"], "f2");
  EXPECT_TRUE(appears("helix-vault-empty"));
}

TEST_F(HelixVaultPageTest, AddsAndResumesThroughTheImportAndSendsCopies) {
  const ordered_json unfinished = unfinishedFile(QStringLiteral("f2"), QStringLiteral("song.mp3"));
  readyFile(QStringLiteral("f1"), QStringLiteral("plan.pdf"), "plan", {1, 3});
  openPage();
  int before = listings();
  click("helix-vault-add");
  ASSERT_TRUE(waitUntil([&] { return picks == 1; }));
  // The counter rises before the chooser's answer gets back to the page, so events are handled to
  // give a wrong import the chance to show up.
  QCoreApplication::processEvents();
  EXPECT_TRUE(imports.isEmpty()) << "no file chosen, nothing imported";
  EXPECT_EQ(listings(), before);

  // The file need not exist, since the recording import does not read it.
  picked = home.path(QStringLiteral("song.mp3"));
  before = listings();
  click("helix-vault-file-f2");
  ASSERT_TRUE(waitUntil([&] { return imports.size() == 1 && listings() > before; }));
  EXPECT_EQ(imports[0].file, *picked);
  EXPECT_EQ(imports[0].home, home.home());
  ASSERT_TRUE(imports[0].pending);
  // Comparing the dumps checks key order as well as values, because this JSON type keeps insertion
  // order. The page must hand over the entry exactly as listed.
  EXPECT_EQ(imports[0].pending->dump(), unfinished.dump());
  ASSERT_TRUE(waitUntil([this] { return !vault->isLoading(); }));

  click("helix-vault-actions-f2");
  choose(QStringLiteral("Resume upload"));
  ASSERT_TRUE(waitUntil([&] { return imports.size() == 2; }));
  EXPECT_TRUE(imports[1].pending);
  ASSERT_TRUE(waitUntil([this] { return !vault->isLoading(); }));
  click("helix-vault-add");
  ASSERT_TRUE(waitUntil([&] { return imports.size() == 3; }));
  // Adding after a resume must start fresh, with no entry left over from the earlier import.
  EXPECT_FALSE(imports[2].pending);
  ASSERT_TRUE(waitUntil([this] { return !vault->isLoading(); }));

  click("helix-vault-actions-f1");
  choose(QStringLiteral("Send copy"));
  // Sending goes straight to the share service, and no unlock dialog is answered on the way here.
  ASSERT_TRUE(waitUntil([&] { return shared.size() == 1 && !vault->isBusy(); }));
  EXPECT_TRUE(shared[0].helix);
  EXPECT_EQ(shared[0].id, "f1");
  EXPECT_EQ(shared[0].uid, uid);
  EXPECT_EQ(shared[0].sphereId, "helix");
  EXPECT_EQ(shared[0].name, "plan.pdf");
  // The listed plain size, four bytes for `plan`. Storage path and content type stay empty because
  // the entry has neither.
  EXPECT_EQ(shared[0].sizeBytes, 4);
  EXPECT_EQ(shared[0].storagePath, "");
  EXPECT_EQ(shared[0].contentType, "");
}

TEST_F(HelixVaultPageTest, AnotherAccountLocksThePageAndFailsTheRunningAction) {
  readyFile(QStringLiteral("f1"), QStringLiteral("plan.pdf"), "plan", {1});
  openPage();
  allowTransfers(1);
  click("helix-vault-file-f1");
  ASSERT_TRUE(appears("helix-verify-unlock"));
  // The account changes while the unlock dialog is open. The page belongs to the account it was
  // opened under, so it shows its signed-out state even though somebody is signed in.
  signIn("bob");
  ASSERT_TRUE(appears("helix-vault-signed-out"));
  EXPECT_EQ(shown("helix-vault-add"), nullptr);
  EXPECT_EQ(shown("helix-vault-file-f1"), nullptr);
  // The action is still waiting on its dialog after the switch; closing it ends the action with
  // the usual sentence and no plain copy.
  click("helix-verify-close");
  EXPECT_TRUE(snacks(QStringLiteral("Unlock was cancelled or the cloud file is unavailable.")));
  ASSERT_TRUE(waitUntil([this] { return !vault->isBusy(); }));
  EXPECT_TRUE(viewFolders().isEmpty());
  const int before = listings();
  click("helix-vault-refresh");
  EXPECT_EQ(listings(), before);
}

TEST_F(HelixVaultPageTest, TheRegistrationMakesThePageForBothCallers) {
  OrvoShellRegistry registry;
  orvoRegisterHelix(registry);
  // The last member, the file chooser, is left empty, which makes the page fall back on its own
  // picker.
  OrvoHelixVaultPageInputs fromDoda{auth.get(), home.home(), {}};
  QWidget* made = registry.pages.make(fromDoda);
  // Checks the real type first; the unchecked cast on the next line relies on it.
  ASSERT_NE(qobject_cast<OrvoHelixVaultPage*>(made), nullptr);
  vault = static_cast<OrvoHelixVaultPage*>(made);
  navigator->push(new OrvoRoute(made, QStringLiteral("helix-vault")));
  ASSERT_TRUE(waitUntil([this] { return !vault->isLoading(); }));
  ASSERT_TRUE(appears("helix-vault-header"));
  EXPECT_EQ(OrvoTooltip::of(shown("helix-vault-refresh"))->message(), "Refresh Helix");
  // Without a chooser of the caller's own, "Add file" opens the phone-file picker.
  click("helix-vault-add");
  ASSERT_TRUE(appears("cloud-file-picker"));
  navigator->pop();
  ASSERT_TRUE(waitUntil([this] { return navigator->currentRoute()->name() == u"helix-vault"; }));

  // Resuming opens the import dialog on the chosen file.
  unfinishedFile(QStringLiteral("f2"), QStringLiteral("song.mp3"));
  // A real file is written this time, because a page made by the registry uses the real import
  // dialog instead of the fixture's recorder.
  QFile song(home.path(QStringLiteral("song.mp3")));
  ASSERT_TRUE(song.open(QIODevice::WriteOnly));
  song.write("tune");
  song.close();
  picked = song.fileName();
  QWidget* resuming = registry.pages.make(inputs());
  // A separate route name tells this page apart from the first one, which is still below it.
  navigator->push(new OrvoRoute(resuming, QStringLiteral("helix-vault-2")));
  click("helix-vault-file-f2");
  ASSERT_TRUE(appears("helix-import-lock"));
  // One pick, from the second page alone: the first page used its own picker and never called the
  // fixture's chooser.
  EXPECT_EQ(picks, 1);
  const int before = listings();
  click("helix-import-cancel");
  // The page lists again even when the import is cancelled.
  ASSERT_TRUE(waitUntil([&] { return listings() > before; }));
  ASSERT_TRUE(waitUntil([&] { return !static_cast<OrvoHelixVaultPage*>(resuming)->isLoading(); }));
  navigator->pop();

  signIn("bob");
  ASSERT_TRUE(appears("helix-vault-signed-out"));
  EXPECT_EQ(shown<OrvoText>("helix-vault-signed-out")->text(), "Sign in to your account to open Helix.");
}

TEST_F(HelixVaultPageTest, OnATabletEachFileSitsOnACardOfItsOwn) {
  // The presentation goes between messenger and navigator so that pages below it can adapt to the
  // window's size. This is done before the page is opened.
  auto* presentation = new OrvoTamberloPresentation({});
  presentation->setChild(navigator);
  messenger->setChild(presentation);
  window->resize(1000, 800);
  messenger->setGeometry(window->rect());
  readyFile(QStringLiteral("f1"), QStringLiteral("plan.pdf"), "plan", {1});
  unfinishedFile(QStringLiteral("f2"), QStringLiteral("song.mp3"));
  openPage();
  // Climbs from the row towards the page looking for a surface, and stops at `vault` so that
  // surfaces outside the page do not count. A row that is not shown gives false.
  const auto onCard = [this](const char* id) {
    QWidget* row = shown((QByteArray("helix-vault-file-") + id).constData());
    for (QWidget* up = row ? row->parentWidget() : nullptr; up && up != vault; up = up->parentWidget()) {
      if (qobject_cast<OrvoTamberloSurface*>(up)) return true;
    }
    return false;
  };
  ASSERT_TRUE(appears("helix-vault-file-f2"));
  EXPECT_TRUE(onCard("f1"));
  EXPECT_TRUE(onCard("f2"));
  window->resize(700, 800);
  messenger->setGeometry(window->rect());
  // The row must be shown as well, since `onCard` is also false for a missing row. Going from 1000
  // to 700 pixels takes the cards away without reopening the page.
  ASSERT_TRUE(waitUntil([&] { return shown("helix-vault-file-f1") && !onCard("f1"); }));
  EXPECT_FALSE(onCard("f2"));
}

TEST(HelixSafeBaseName, NamesBecomeOneSafeSegment) {
  // Separators and a null character each turn into an underscore, so `../..` becomes `.._..`,
  // while empty, `.` and `..` fall back to `file`. The long name is cut by bytes, not characters:
  // `é` takes two bytes in UTF-8, so 127 of them make 254, and one more would pass the 255 bytes a
  // Linux file name may have.
  const struct {
    QString name, expected;
  } cases[] = {
      {"notes.txt", "notes.txt"},       {"a/b\\c", "a_b_c"}, {"", "file"}, {".", "file"}, {"..", "file"},
      {"../..", ".._.."},               {QString(QChar(0)) + "x", "_x"},
      {QString(300, QChar(0x00E9)), QString(127, QChar(0x00E9))},
  };
  for (const auto& c : cases) EXPECT_EQ(orvoHelixSafeBaseName(c.name), c.expected) << c.name.toStdString();
}
