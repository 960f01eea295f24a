// One orb of the Shared Files screen: its sheet, opening a received share (marked opened) and
// saving permanent copies to Downloads, remembered per account, with the partial-failure notice.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <stdexcept>

#include "app/cloud_files/pages/orvo_qnm_orbs_screen.h"
#include "app/common/orvo_preferences.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/files/orvo_helix_facade.h"
#include "app/files/system/orvo_orb_sd_guard.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "tests/cloud_files/pages/cloud_pages_fixture.h"

#include <nlohmann/json.hpp>

using namespace orvo::cloud_files;
using nlohmann::ordered_json;
using orvo::test::waitUntil;

namespace {

// Puts the Shared Files screen in front of alice with bob as the sender. The tests call bobSends()
// first and open() afterwards, so the wait for loading in open() covers the shares too. Saves go
// to the temporary home's Downloads or to a fake SD card whose mount table this class writes
// itself, so a test can change the card while the screen is running.
class QnmOrbCopiesTest : public orvo::test::CloudPagesFixture {
 protected:
  // Declared before the preferences, so it is destroyed after them and the folder outlives the
  // object that uses a file in it.
  QTemporaryDir prefsDir;
  std::unique_ptr<OrvoPreferences> preferences;
  // Null until open() sets it, and replaced by each further open(). The page lives in the window,
  // which TearDown() destroys while the preferences and clock it was given still exist.
  QnmOrbsScreen* screen = nullptr;

  void SetUp() override {
    // Must come first: it creates the accounts whose uids the profiles below are stored under.
    CloudPagesFixture::SetUp();
    preferences = std::make_unique<OrvoPreferences>(prefsDir.filePath(QStringLiteral("preferences.json")));
    preferences->load();
    putProfile(uid, QStringLiteral("Alice"), QStringLiteral("alice"), {bobUid});
    putProfile(bobUid, QStringLiteral("Bob"), QStringLiteral("bob"), {uid});
  }
  // Runs the whole sending side and returns only when the share is sent. Each step is waited for
  // because the next one needs its result: upload, finalize, then send to alice's uid. The sender
  // label is fixed to "Bob", which the sheet shows as "From Bob".
  void bobSends(const QString& name, const QByteArray& bytes, const QString& message = {}) {
    auto bob = makeQnm(bobUid);
    const OrvoQnmFileCopy copy = orvo::test::waitFor(bob->uploadFileCopy(localFile(name, bytes)));
    orvo::test::waitFor(bob->finalizeFileCopy(copy));
    orvo::test::waitFor(bob->sendFileCopy(copy, message, uid, QStringLiteral("Bob")));
  }
  QTemporaryDir card;
  // Read each time the mount table is asked for, not once in open(). Assigning another device in
  // the middle of a test therefore looks like a different card mounted at the same path.
  QString cardDevice = QStringLiteral("/dev/sdb1");
  // Pushes a new screen and returns once it has loaded and its files view is showing. Without an
  // argument the screen gets a null Helix facade; only the test of failing viewers passes one.
  void open(std::shared_ptr<OrvoHelixFacade> helix = nullptr) {
    QnmOrbsScreenServices services;
    services.helix = std::move(helix);
    // The card: a folder the mount table names as a removable mount of cardDevice.
    const QString mount = card.path();
    services.discoverMounts = [mount]() -> QCoro::Task<QStringList> { co_return QStringList{mount}; };
    // Captures this rather than a copy of the device name, so that every reading of the mount
    // table sees the current cardDevice.
    services.captureSdGuard = [this, mount](QString path) {
      OrvoOrbSdSources sources;
      sources.discoverMounts = [mount] { return QStringList{mount}; };
      sources.readMountInfo = [this, mount]() -> std::optional<QByteArray> {
        // One line in the format of /proc/self/mountinfo. With a card at /tmp/x it reads "40 30
        // 8:17 / /tmp/x rw,relatime shared:1 - vfat /dev/sdb1 rw". Both values go in with a single
        // arg() call, so a percent sign in the path cannot be taken for the second placeholder.
        return QStringLiteral("40 30 8:17 / %1 rw,relatime shared:1 - vfat %2 rw\n").arg(mount, cardDevice).toUtf8();
      };
      sources.resolvePath = [](QString p) -> std::optional<QString> { return p; };
      return OrvoOrbSdGuard::capture(std::move(path), sources);
    };
    services.backend = backend();
    // Has to follow the line above, which replaces the whole backend value and would wipe this
    // setting.
    services.backend.ssl = network->options().ssl;
    services.preferences = preferences.get();
    services.clock = &clock;
    screen = new QnmOrbsScreen(auth.get(), home.home(), services);
    navigator->push(new OrvoRoute(screen));
    EXPECT_TRUE(waitUntil([&] { return !screen->loading(); }));
    screen->setFilesView(true);
    // The files view replaces the page; its controls show on the next turn of the loop.
    EXPECT_TRUE(waitUntil([&] { return find("shared-files-refresh") != nullptr; }));
  }
  QString downloads() const { return home.path(QStringLiteral("Downloads")); }
  // Finds a button by its shown text and skips hidden ones. Null means no such button is visible,
  // so the tests use it to wait both for a dialog to appear and for it to close.
  QWidget* button(const QString& label) const {
    for (auto* candidate : window->findChildren<OrvoButton*>())
      if (candidate->isVisible() && candidate->text() == label) return candidate;
    return nullptr;
  }
  // The entry is named after the sender's uid, so this opens what bob sent. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void openTheOrb() {
    click(find("shared-folder-sender_" + bobUid));
    ASSERT_TRUE(waitUntil([&] { return find("shared-orb-sheet") != nullptr; }));
  }
};

TEST_F(QnmOrbCopiesTest, TheSheetListsTheSharesAndOpeningMarksOneOpened) {
  bobSends(QStringLiteral("notes.txt"), "twelve bytes", QStringLiteral("For you"));
  open();
  openTheOrb();
  const QString id = screen->sharedCollections().value(0).shares.value(0).shareId;
  QStringList texts;
  for (auto* text : find("shared-orb-share-" + id)->findChildren<OrvoText*>()) texts << text->text();
  // The order counts as well as the words: name, sender, size with state, message. "twelve bytes"
  // is 12 characters long, hence "12 B".
  EXPECT_EQ(texts, (QStringList{"notes.txt", "From Bob", "12 B · Unopened", "For you"}));
  click(find("shared-orb-open-" + id));
  // A null name matches any object name, so the viewer is found by its type alone.
  ASSERT_TRUE(waitUntil([&] { return find<OrvoFileViewerScreen>(QString()) != nullptr; }));
  EXPECT_EQ(field(QStringLiteral("orb_qnm/") + id, "opened"), "true");
  EXPECT_EQ(transfers->transfers.size(), 1);
}

TEST_F(QnmOrbCopiesTest, ALongNameAndMessageStayInsideTheSheetAndTheSaveDialogAtAPhonesWidth) {
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a') + u'/' + QString(60, u'b');
  struct Case {
    const char* what;
    QString file, message, sender;
  };
  // The first case's share stays on the backend, so the second round opens with both present.
  for (const Case& c : {Case{"one long word", word + ".txt", word, word}, Case{"a long link", "notes.txt", link, link}}) {
    SCOPED_TRACE(c.what);
    // Sent step by step instead of through bobSends(), which would fix the sender label to "Bob";
    // here the label must be as long as the message.
    auto bob = makeQnm(bobUid);
    const OrvoQnmFileCopy copy = orvo::test::waitFor(bob->uploadFileCopy(localFile(c.file, "twelve bytes")));
    orvo::test::waitFor(bob->finalizeFileCopy(copy));
    orvo::test::waitFor(bob->sendFileCopy(copy, c.message, uid, c.sender));
    open();
    phoneWide();
    openTheOrb();
    const auto shows = [&](const QString& wanted) {
      for (const OrvoText* text : window->findChildren<OrvoText*>()) {
        if (text->isVisible() && text->text() == wanted) return true;
      }
      return false;
    };
    QStringList outside;
    // Measuring waits for this case's own message and for the end of the route transition, since
    // positions in the middle of an animation would say nothing about the final layout.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return shows(c.message) && orvo::test::routesSettled(window.get()); }));
    // The result of the wait is ignored on purpose: the predicate stores each measurement in
    // outside, so after a timeout the check below fails and names the texts that still stick out.
    waitUntil([&] { return (outside = textsPastTheWindow()).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << "the sheet: " << outside.join(" | ").toStdString();

    const QString id = screen->sharedCollections().value(0).shares.value(0).shareId;
    // Below the fold of the phone-high sheet: pressed without scrolling to it.
    auto* save = qobject_cast<OrvoButton*>(find("shared-orb-save-" + id));
    ASSERT_TRUE(save);
    save->click();
    ASSERT_TRUE(orvo::test::waitUntilSettled(
        [&] { return button(QStringLiteral("Save copy")) != nullptr && orvo::test::routesSettled(window.get()); }));
    waitUntil([&] { return (outside = textsPastTheWindow()).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << "the save dialog: " << outside.join(" | ").toStdString();
    click(button(QStringLiteral("Cancel")));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Save copy")) == nullptr; }));
    window->resize(1000, 760);
    messenger->setGeometry(window->rect());
    // Goes back to the plain route pushed in SetUp(), letting each transition finish before the
    // next pop. From here screen refers to a popped page until open() sets it again.
    while (navigator->canPop()) {
      navigator->pop();
      ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()); }));
    }
  }
}

TEST_F(QnmOrbCopiesTest, ASavedCopyIsRememberedAndOpenedInPlace) {
  bobSends(QStringLiteral("notes.txt"), "twelve bytes");
  open();
  openTheOrb();
  const QString id = screen->sharedCollections().value(0).shares.value(0).shareId;
  click(find("shared-orb-save-" + id));
  ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Save copy")) != nullptr; }));
  EXPECT_EQ(find<OrvoText>("shared-save-path")->text(), downloads());
  click(button(QStringLiteral("Save copy")));
  // The snack bar marks the end of the save, so the file and the remembered entry are read only
  // after it.
  EXPECT_EQ(snack(screen), QStringLiteral("Saved 1 file in %1.").arg(downloads()));
  QFile saved(downloads() + QStringLiteral("/notes.txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "twelve bytes");
  // The map is stored under a key ending in the account's uid and is keyed by share id. A missing
  // entry is read as an empty object, so the test fails on the contains() check rather than on a
  // parse error.
  const ordered_json owned =
      ordered_json::parse(preferences->getString(QStringLiteral("orvo_qnm_owned_") + uid).value_or("{}").toStdString());
  ASSERT_TRUE(owned.contains(id.toStdString()));
  EXPECT_EQ(owned[id.toStdString()]["path"], saved.fileName().toStdString());
  EXPECT_EQ(owned[id.toStdString()]["share"]["sizeBytes"], 12);

  // The kept copy opens in place: no second transfer.
  const auto recorded = transfers->transfers.size();
  openTheOrb();
  click(find("shared-orb-open-" + id));
  ASSERT_TRUE(waitUntil([&] { return find<OrvoFileViewerScreen>(QString()) != nullptr; }));
  EXPECT_EQ(transfers->transfers.size(), recorded);
}

TEST_F(QnmOrbCopiesTest, ACopyThatFailsAfterAnotherSavedSaysHowManyWereSaved) {
  bobSends(QStringLiteral("a.txt"), "first");
  bobSends(QStringLiteral("b.txt"), "second");
  open();
  const QList<OrvoQnmShare> shares = screen->sharedCollections().value(0).shares;
  // The rest relies on two shares with a.txt first. The object to remove is named by the last
  // segment of the download URL's path, split while still encoded so that an escaped slash does
  // not cut the name: ".../o/dir%2Fb.txt" gives "dir%2Fb.txt", then "dir/b.txt".
  ASSERT_EQ(shares.size(), 2);
  // The second copy's object is gone from storage.
  storage.remove(QUrl::fromPercentEncoding(QUrl(shares[1].downloadUrl).path(QUrl::FullyEncoded).section(u'/', -1).toLatin1()));
  // The task is kept rather than waited for, because it cannot finish until the dialog it opens is
  // answered below.
  auto saving = std::make_unique<QCoro::Task<bool>>(screen->importShares(shares));
  ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Save copy")) != nullptr; }));
  click(button(QStringLiteral("Save copy")));
  EXPECT_EQ(snack(screen),
            "1 copies were saved before the transfer stopped. Original shares are intact; the group was not changed.");
  ASSERT_TRUE(waitUntil([&] { return saving->isReady(); }));
  EXPECT_EQ(QDir(downloads()).entryList(QDir::Files), QStringList{"a.txt"});
  const ordered_json owned =
      ordered_json::parse(preferences->getString(QStringLiteral("orvo_qnm_owned_") + uid).value_or("{}").toStdString());
  // One entry for two requested shares: the copy that succeeded stays remembered although the run
  // as a whole failed.
  EXPECT_EQ(owned.size(), 1);
}

// A stored map that does not parse makes the save fail, and the damaged text must stay exactly as
// it was. Starting over with an empty map would lose whatever could still be recovered from it.
TEST_F(QnmOrbCopiesTest, AnUnreadableOwnedMapIsNotReplaced) {
  bobSends(QStringLiteral("a.txt"), "first");
  const QString damaged = QStringLiteral("{\"x\":");
  orvo::test::waitFor(preferences->setString(QStringLiteral("orvo_qnm_owned_") + uid, damaged));
  open();
  auto saving = std::make_unique<QCoro::Task<bool>>(screen->importShares(screen->sharedCollections().value(0).shares));
  ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Save copy")) != nullptr; }));
  click(button(QStringLiteral("Save copy")));
  EXPECT_EQ(snack(screen), "Could not save copies. Check the destination, connection, and storage allowance.");
  EXPECT_EQ(preferences->getString(QStringLiteral("orvo_qnm_owned_") + uid), damaged);
}

TEST_F(QnmOrbCopiesTest, ACopyGoesOntoTheChosenSdCardUntilTheCardChanges) {
  bobSends(QStringLiteral("a.txt"), "first");
  bobSends(QStringLiteral("b.txt"), "second");
  open();
  const QList<OrvoQnmShare> shares = screen->sharedCollections().value(0).shares;
  auto saving = std::make_unique<QCoro::Task<bool>>(screen->importShares({shares[0]}));
  ASSERT_TRUE(waitUntil([&] { return find<OrvoSegmentedButton>("shared-save-destination") != nullptr; }));
  find<OrvoSegmentedButton>("shared-save-destination")->setSelected(1, true);
  // Save is pressed only once the mount is shown and the button is enabled, as the mounts are
  // discovered asynchronously after the card is selected.
  ASSERT_TRUE(waitUntil([&] { return find("shared-save-mount") != nullptr && button(QStringLiteral("Save copy")) &&
                                     button(QStringLiteral("Save copy"))->isEnabled(); }));
  click(button(QStringLiteral("Save copy")));
  EXPECT_EQ(snack(screen), QStringLiteral("Saved 1 file in %1.").arg(card.path()));
  ASSERT_TRUE(waitUntil([&] { return saving->isReady(); }));
  EXPECT_TRUE(QFile::exists(card.path() + QStringLiteral("/a.txt")));

  // Another card in the same place after the choice: nothing is written to it.
  saving = std::make_unique<QCoro::Task<bool>>(screen->importShares({shares[1]}));
  ASSERT_TRUE(waitUntil([&] { return find<OrvoSegmentedButton>("shared-save-destination") != nullptr; }));
  find<OrvoSegmentedButton>("shared-save-destination")->setSelected(1, true);
  ASSERT_TRUE(waitUntil([&] { return find("shared-save-mount") != nullptr && button(QStringLiteral("Save copy")) &&
                                     button(QStringLiteral("Save copy"))->isEnabled(); }));
  // Changed between the choice and the press of Save. The mount line now names /dev/sdc1 instead
  // of /dev/sdb1 while the path and all other fields stay the same, so the device name is the only
  // sign of the swap.
  cardDevice = QStringLiteral("/dev/sdc1");
  click(button(QStringLiteral("Save copy")));
  EXPECT_EQ(snack(screen), "Could not save copies. Check the destination, connection, and storage allowance.");
  EXPECT_FALSE(QFile::exists(card.path() + QStringLiteral("/b.txt")));
}

}  // namespace

namespace {

// The Helix program failing with something other than the project's own error (a failed
// allocation, a library's exception) once it holds or shows unlocked bytes.
class ThrowingHelix final : public OrvoHelixFacade {
 public:
  // Counted before the throw, so a test can tell a viewer that failed from one that was never
  // reached.
  int opened = 0;
  QCoro::Task<void> openLocal(QWidget*, OrvoAuthController*, QString) override {
    ++opened;
    throw std::runtime_error("viewer failed");
    // Never reached, but it makes the function a coroutine: the exception is then stored in the
    // task and surfaces when that is awaited, instead of escaping from the call itself. The same
    // holds for cloudBytes().
    co_return;
  }
  QCoro::Task<std::optional<OrvoHelixTarget>> chooseFile(QWidget*, OrvoAuthController*, QList<OrvoHelixChoice>,
                                                         OrvoStorageValidation, std::function<QCoro::Task<void>(QString)>) override {
    co_return std::nullopt;
  }
  QCoro::Task<bool> cloudImport(QWidget*, OrvoAuthController*, QString, QString, OrvoStorageValidation) override { co_return false; }
  QCoro::Task<std::optional<QByteArray>> cloudBytes(QWidget*, OrvoAuthController*, OrvoHelixTarget) override {
    // Not a std::runtime_error like the one above, so a handler for that type alone would miss it.
    throw std::bad_alloc();
    co_return std::nullopt;
  }
};

}  // namespace

TEST_F(QnmOrbCopiesTest, AnyFailureFreesTheScreenWithItsSentenceAndRemovesTheCopy) {
  QTemporaryDir temp;  // the system's temporary folder for this test alone, so its folders can be counted
  const QByteArray savedTemp = qgetenv("TMPDIR");
  qputenv("TMPDIR", temp.path().toUtf8());
  // Counts afresh at each call. On Unix QDir::tempPath() follows TMPDIR, so only folders made
  // during this test are seen.
  const auto copies = [] { return QDir(QDir::tempPath()).entryList({QStringLiteral("orvo-qnm-*")}, QDir::Dirs).size(); };
  bobSends(QStringLiteral("notes.txt"), "twelve bytes");
  auto helix = std::make_shared<ThrowingHelix>();
  open(helix);
  const OrvoQnmShare share = screen->sharedCollections().value(0).shares.value(0);
  // value(0) on an empty list gives a default share with an empty id, so this stops the test if
  // nothing was loaded.
  ASSERT_FALSE(share.shareId.isEmpty());

  // Opening: the copy was written for the viewer, which fails.
  EXPECT_NO_THROW(orvo::test::waitFor(screen->download(share, false)));
  // Shows that the failure came from the viewer, after the download, and not from an earlier step.
  EXPECT_EQ(helix->opened, 1);
  EXPECT_EQ(snack(screen), "Could not save or open this file. Check the destination, connection, and transfer allowance.");
  EXPECT_FALSE(screen->busy());
  EXPECT_EQ(copies(), 0);

  // Saving a copy of a protected share: its unlocking fails.
  OrvoQnmShare locked = share;
  // Only this local copy is marked as protected. Passing it straight to importShares() sends it
  // down the unlocking path without a protected file on the backend.
  locked.senderHelix = true;
  auto saving = std::make_unique<QCoro::Task<bool>>(screen->importShares({locked}));
  ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Save copy")) != nullptr; }));
  click(button(QStringLiteral("Save copy")));
  EXPECT_EQ(snack(screen), "Could not save copies. Check the destination, connection, and storage allowance.");
  ASSERT_TRUE(waitUntil([&] { return saving->isReady(); }));
  // Moved out because reading the result consumes the task; false reports that the import did not
  // succeed.
  EXPECT_FALSE(orvo::test::waitFor(std::move(*saving)));
  EXPECT_FALSE(screen->busy());
  EXPECT_TRUE(QDir(downloads()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(copies(), 0);
  // A null value means the variable was not set at all, which differs from set but empty, so it is
  // removed rather than set to an empty text. The environment belongs to the whole process and
  // would otherwise carry over into later tests.
  if (savedTemp.isNull()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", savedTemp);
}
