// The Shared Files screen for two accounts over loopback TLS: a copy one sends is found by the
// other under its sender, with the unread notice; Sent lists it; a collection is renamed and
// unmerged; a stored grouping that cannot be read is not replaced; signing in as another account
// shows only its own files.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include "app/cloud_files/pages/orvo_qnm_orbs_screen.h"
#include "app/cloud_files/pages/orvo_share_file_dialog.h"
#include "app/common/orvo_preferences.h"
#include "app/files/orvo_helix_facade.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/cloud_files/pages/cloud_pages_fixture.h"

using namespace orvo::cloud_files;
using orvo::test::waitUntil;

namespace {

// Alice is signed in and Bob is her one contact. Tests prepare files or copies first, then call
// open(), which brings the screen into its files view, and compare the visible cards as
// "title|subtitle" text. The clock, store and network come from the base fixture, and the
// preferences live in a directory that belongs to the test.
class QnmOrbsScreenTest : public orvo::test::CloudPagesFixture {
 protected:
  QTemporaryDir prefsDir;
  std::unique_ptr<OrvoPreferences> preferences;

  void SetUp() override {
    CloudPagesFixture::SetUp();
    preferences = std::make_unique<OrvoPreferences>(prefsDir.filePath(QStringLiteral("preferences.json")));
    preferences->load();
    putProfile(uid, QStringLiteral("Alice"), QStringLiteral("alice"), {bobUid});
    putProfile(bobUid, QStringLiteral("Bob"), QStringLiteral("bob"), {uid});
  }
  // bob sends alice one copy.
  void bobSends(const QString& name) {
    auto bob = makeQnm(bobUid);
    const OrvoQnmFileCopy copy = orvo::test::waitFor(bob->uploadFileCopy(localFile(name, "bytes")));
    orvo::test::waitFor(bob->finalizeFileCopy(copy));
    orvo::test::waitFor(bob->sendFileCopy(copy, {}, uid, QStringLiteral("Bob")));
  }
  // Returns the screen in the files view, where collections are list rows that cards() can read.
  // Called without an argument it leaves the Helix service null. The waits use EXPECT because
  // ASSERT needs a function that returns void.
  QnmOrbsScreen* open(std::shared_ptr<OrvoHelixFacade> helix = nullptr) {
    QnmOrbsScreenServices services;
    services.helix = std::move(helix);
    services.backend = backend();
    services.backend.ssl = network->options().ssl;
    services.preferences = preferences.get();
    services.clock = &clock;
    auto* screen = new QnmOrbsScreen(auth.get(), home.home(), services);
    navigator->push(new OrvoRoute(screen));
    EXPECT_TRUE(waitUntil([&] { return !screen->loading(); }));
    // Set after loading and followed by its own wait, since switching the view rebuilds the page
    // and its controls.
    screen->setFilesView(true);
    // The files view replaces the page; its controls show on the next turn of the loop.
    EXPECT_TRUE(waitUntil([&] { return find("shared-files-refresh") != nullptr; }));
    return screen;
  }
  // Docs/plan.txt under the home, holding `bytes`.
  void writePlan(const QByteArray& bytes) {
    QDir(home.home()).mkpath(QStringLiteral("Docs"));
    QFile file(home.path(QStringLiteral("Docs/plan.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // The shown entry of the shared-file picker with that title, or null.
  OrvoListRow* pickerEntry(const QString& title) const {
    auto* picker = find<SharedFilePicker>("shared-file-picker");
    if (!picker) return nullptr;
    for (auto* row : picker->findChildren<OrvoListRow*>("shared-picker-entry"))
      if (row->isVisible() && row->title() == title) return row;
    return nullptr;
  }
  // Takes the visible rows named "shared-folder-…" in the order of the widget tree. An empty list
  // can also mean that the page is still being built, so tests wait for another control before
  // they rely on it.
  QStringList cards() const {
    QStringList out;
    for (auto* row : window->findChildren<OrvoListRow*>())
      if (row->isVisible() && row->objectName().startsWith(u"shared-folder-")) out << row->title() + u'|' + row->subtitle();
    return out;
  }
};

TEST_F(QnmOrbsScreenTest, ACopyBobSentIsFoundUnderHisNameAndCountedUnread) {
  bobSends(QStringLiteral("notes.txt"));
  bobSends(QStringLiteral("more.txt"));
  QnmOrbsScreen* screen = open();
  ASSERT_FALSE(screen->errorText()) << screen->errorText()->toStdString();
  // Two copies from one sender make one card: grouping goes by sender, not by file.
  EXPECT_EQ(cards(), QStringList{"Bob|2 files"});
  ASSERT_NE(find<OrvoText>("shared-files-unread-notice"), nullptr);
  EXPECT_EQ(find<OrvoText>("shared-files-unread-notice")->text(), "You've received 2 shared files");
  EXPECT_NE(find("shared-folder-actions-sender_" + bobUid), nullptr);

  // Alice has sent nothing, so the same store must give an empty page here, and the unread notice,
  // which belongs to received files, must go.
  screen->setSentMode(true);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
  ASSERT_TRUE(waitUntil([&] { return find("shared-files-empty") != nullptr; })) << "Your sent files will appear here.";
  EXPECT_TRUE(cards().isEmpty());
  EXPECT_EQ(find<OrvoText>("shared-files-unread-notice"), nullptr);
}

TEST_F(QnmOrbsScreenTest, ACollectionIsRenamedThenUnmergedAndAnUnreadableStoreIsNotReplaced) {
  bobSends(QStringLiteral("a.txt"));
  QnmOrbsScreen* screen = open();
  OrvoSharedFileCollection bob = screen->sharedCollections().value(0);
  ASSERT_EQ(bob.id, "sender_" + bobUid);
  // Kept as a running task because renaming waits for the dialog; the test has to fill that in
  // before the task can end.
  auto renaming = std::make_unique<QCoro::Task<void>>(screen->renameCollection(bob));
  ASSERT_TRUE(waitUntil([&] { return find<OrvoTextField>("shared-collection-name") != nullptr; }));
  auto* field = find<OrvoTextField>("shared-collection-name");
  EXPECT_EQ(field->text(), "Bob");
  // The spaces around the name check trimming: the card and the stored JSON below both hold
  // "Work".
  field->setText(QStringLiteral("  Work  "));
  click(find("shared-collection-save"));
  ASSERT_TRUE(waitUntil([&] { return renaming->isReady(); }));
  // The result is ignored because the comparison that follows reports what was actually shown if
  // the wait runs out.
  waitUntil([&] { return cards() == QStringList{"Work|1 file"}; });
  EXPECT_EQ(cards(), QStringList{"Work|1 file"});
  // Compared as exact text, so the key order and the compact form are part of the check as well as
  // the values. The id stays "sender_" plus the uid; the name is what changed.
  EXPECT_EQ(preferences->getString(QStringLiteral("orvo_shared_collections_") + uid),
            QStringLiteral(R"([{"id":"sender_%1","name":"Work","senderUids":["%1"]}])").arg(bobUid));

  // Without its stored entry the collection falls back to the sender's own name, Bob.
  orvo::test::waitFor(screen->unmergeCollection(screen->sharedCollections().value(0)));
  waitUntil([&] { return cards() == QStringList{"Bob|1 file"}; });
  EXPECT_EQ(cards(), QStringList{"Bob|1 file"});

  // JSON cut off in the middle of an object, so parsing it fails. The screen then shows the
  // default grouping by sender and refuses to write over text it could not read.
  const QString damaged = QStringLiteral("[{\"id\":");
  orvo::test::waitFor(preferences->setString(QStringLiteral("orvo_shared_collections_") + uid, damaged));
  screen->reload();
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
  // The earlier task was waited for until it was ready, so replacing it here does not cut off a
  // running rename.
  renaming = std::make_unique<QCoro::Task<void>>(screen->renameCollection(screen->sharedCollections().value(0)));
  ASSERT_TRUE(waitUntil([&] { return find<OrvoTextField>("shared-collection-name") != nullptr; }));
  find<OrvoTextField>("shared-collection-name")->setText(QStringLiteral("Other"));
  click(find("shared-collection-save"));
  EXPECT_EQ(snack(screen), "Files are safe, but this shared grouping was not saved.");
  // The stored text must be the same to the last character: a rename that saved a fresh list would
  // wipe out groupings that might still be recovered.
  EXPECT_EQ(preferences->getString(QStringLiteral("orvo_shared_collections_") + uid), damaged);
  EXPECT_EQ(cards(), QStringList{"Bob|1 file"});
}

// An account just made is the signed-in one here too, even when its recovery answers could not be
// saved: Shared Files binds it and offers "Send file", as Cloud Orbits in the same window do.
TEST_F(QnmOrbsScreenTest, AnAccountJustMadeIsBoundEvenWhenItsRecoveryAnswersWereNotSaved) {
  // Has to be in place before registering, which calls this function to save the answers. The
  // error hits that step alone, so the account itself is still made.
  functions.setFunction(QStringLiteral("setOrvoRecoveryQuestions"),
                        orvo::test::FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("Try again later.")));
  // Opened while Alice is signed in, so the test sees a living screen move over to the new account
  // and not one built for it.
  QnmOrbsScreen* screen = open();
  ASSERT_TRUE(orvo::test::waitFor(auth->registerAccount(QStringLiteral("Dana"), QStringLiteral("dana"), password,
                                                        QStringLiteral("Rex"), QStringLiteral("Baker"))));
  const std::optional<QString> dana = auth->uid();
  ASSERT_TRUE(dana);
  // Makes sure the uid has really changed; otherwise the wait for the bound account would already
  // hold for Alice.
  ASSERT_NE(*dana, uid);
  ASSERT_TRUE(waitUntil([&] { return screen->boundUid() == dana && !screen->loading(); }));
  EXPECT_EQ(screen->findChild<QWidget*>("shared-files-sign-in"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return find("shared-files-send") != nullptr; }));
  EXPECT_TRUE(find("shared-files-send")->isEnabled());
}

TEST_F(QnmOrbsScreenTest, AnotherAccountSeesOnlyItsOwnFiles) {
  bobSends(QStringLiteral("a.txt"));
  QnmOrbsScreen* screen = open();
  EXPECT_EQ(cards().size(), 1);
  // Signs in as Bob while the screen is open, so it has to drop Alice's files by itself and load
  // again.
  signIn("bob");
  // Both conditions are needed: the screen may already be bound to Bob while his files are still
  // loading.
  ASSERT_TRUE(waitUntil([&] { return screen->boundUid() == bobUid && !screen->loading(); }));
  ASSERT_TRUE(waitUntil([&] { return find("shared-files-empty") != nullptr; }));
  EXPECT_TRUE(cards().isEmpty());

  auto signedOut = OrvoAuthController::signedOut();
  // With nobody signed in the screen must do with default services: it offers the sign-in and
  // keeps Refresh disabled, as there is no account to load for.
  auto* nobody = new QnmOrbsScreen(signedOut.get(), home.home(), {});
  navigator->push(new OrvoRoute(nobody));
  EXPECT_TRUE(waitUntil([&] { return nobody->findChild<QWidget*>("shared-files-sign-in") != nullptr; }));
  ASSERT_NE(nobody->findChild<QWidget*>("shared-files-refresh"), nullptr);
  EXPECT_FALSE(nobody->findChild<QWidget*>("shared-files-refresh")->isEnabled());
}

// The Helix program as "Send file" meets it: every local file is protected and unlocks to fixed bytes.
class UnlockingHelix final : public OrvoHelixFacade {
 public:
  QStringList asked;
  QCoro::Task<void> openLocal(QWidget*, OrvoAuthController*, QString) override { co_return; }
  QCoro::Task<std::optional<OrvoHelixTarget>> chooseFile(QWidget*, OrvoAuthController*, QList<OrvoHelixChoice>,
                                                         OrvoStorageValidation, std::function<QCoro::Task<void>(QString)>) override {
    co_return std::nullopt;
  }
  QCoro::Task<bool> cloudImport(QWidget*, OrvoAuthController*, QString, QString, OrvoStorageValidation) override { co_return false; }
  QCoro::Task<std::optional<QByteArray>> localBytes(QWidget*, OrvoAuthController*, QString file) override {
    // Logs the path, so a test can check that exactly the picked file was asked for, and just
    // once.
    asked << file;
    co_return QByteArray("the plain plan");
  }
};

TEST_F(QnmOrbsScreenTest, SendFileUnlocksAProtectedFileOnlyForAnAgreedCopy) {
  writePlan("sealed");
  auto helix = std::make_shared<UnlockingHelix>();
  QnmOrbsScreen* screen = open(helix);
  screen->setSentMode(true);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
  // The loaded page is shown a turn after it was made.
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::clickable(find("shared-files-send")); }));
  click(find("shared-files-send"));
  ASSERT_TRUE(waitUntil([&] { return pickerEntry(QStringLiteral("Docs")) != nullptr; }));
  click(pickerEntry(QStringLiteral("Docs")));
  ASSERT_TRUE(waitUntil([&] { return pickerEntry(QStringLiteral("plan.txt")) != nullptr; }));
  click(pickerEntry(QStringLiteral("plan.txt")));
  // "Share an unlocked copy?" asks with Cancel and Continue.
  QPointer<OrvoButton> cancel;
  // Requires Continue as well, because a Cancel button alone could belong to some other open
  // dialog. Of several visible Cancel buttons the last one found is kept.
  ASSERT_TRUE(waitUntil([&] {
    bool asking = false;
    for (auto* button : window->findChildren<OrvoButton*>()) {
      if (!button->isVisible()) continue;
      if (button->text() == QLatin1String("Continue")) asking = true;
      if (button->text() == QLatin1String("Cancel")) cancel = button;
    }
    return asking && cancel;
  }));
  // The unlock was asked for before the question is answered; what Cancel has to prevent is the
  // step after it, the share dialog.
  EXPECT_EQ(helix->asked, QStringList{home.path(QStringLiteral("Docs/plan.txt"))});
  click(cancel.data());
  ASSERT_TRUE(waitUntil([&] { return !cancel || !cancel->isVisible(); }));
  EXPECT_EQ(find<ShareDialog>("shared-file-dialog"), nullptr) << "nothing is sent without the user's yes";
}

TEST_F(QnmOrbsScreenTest, SendFilePicksALocalFileAndSendsACopy) {
  writePlan("the plan");
  QnmOrbsScreen* screen = open();
  screen->setSentMode(true);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::clickable(find("shared-files-send")); }));
  click(find("shared-files-send"));
  ASSERT_TRUE(waitUntil([&] { return pickerEntry(QStringLiteral("Docs")) != nullptr; }));
  EXPECT_EQ(find("shared-picker-parent"), nullptr) << "only after going into a subfolder";
  click(pickerEntry(QStringLiteral("Docs")));
  ASSERT_TRUE(waitUntil([&] { return pickerEntry(QStringLiteral("plan.txt")) != nullptr; }));
  EXPECT_NE(find("shared-picker-parent"), nullptr);
  click(pickerEntry(QStringLiteral("plan.txt")));
  ASSERT_TRUE(waitUntil([&] { return find<ShareDialog>("shared-file-dialog") != nullptr; }));
  auto* dialog = find<ShareDialog>("shared-file-dialog");
  // The dialog loads before it can offer recipients, so the dropdown is looked for after that.
  ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
  OrvoDropdown* zezed = nullptr;
  waitUntil([&] {
    // Takes the last visible dropdown of the whole window, which works as long as the dialog's is
    // the one showing.
    for (auto* field : window->findChildren<OrvoDropdown*>())
      if (field->isVisible()) zezed = field;
    return zezed != nullptr;
  });
  ASSERT_NE(zezed, nullptr);
  // Bob is the one account in Alice's profile, so the first entry should be him; the last check
  // confirms it from his side.
  zezed->setCurrentIndex(0);
  click(find("shared-file-send"));
  // In Sent the card carries the file's name, while a received one carries the sender's.
  ASSERT_TRUE(waitUntil([&] { return cards() == QStringList{"plan.txt|1 file"}; }));
  // Asks through a service of Bob's own, so the copy is proved to have reached him and not just
  // Alice's page.
  EXPECT_EQ(orvo::test::waitFor(makeQnm(bobUid)->incoming()).size(), 1);
}

}  // namespace
