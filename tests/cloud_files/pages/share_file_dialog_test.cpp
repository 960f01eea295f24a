// "Send a file" for a signed-in account over loopback TLS: the Zaviv Uvor offered, a local and a
// cloud file sent and found by the friend, a retried send that does not upload again, a friend
// who left, an empty Zaviv Uvor, an account change, the message's length in UTF-16 units and a
// protected file.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QPlainTextEdit>
#include <stdexcept>

#include "app/cloud_files/pages/orvo_share_file_dialog.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/cloud_files/pages/cloud_pages_fixture.h"

using namespace orvo::cloud_files;
using orvo::test::failureOf;
using orvo::test::waitUntil;

namespace {

// Drives the "Send a file" dialog the way a user would. open() starts the dialog's coroutine and
// keeps its task in shown, the tests then find widgets by object name and click them, and closed()
// tells when that task has finished. The result is checked from the friend's side, by asking the
// service for Bob's incoming shares. SetUp makes Alice and Bob list each other as friends, so a
// test that needs another situation rewrites a profile first.
class ShareFileDialogTest : public orvo::test::CloudPagesFixture {
 protected:
  // The task of the latest opening. It is null until something is opened, which closed() allows
  // for, and each new opening replaces it, so closed() speaks only of the last one.
  std::unique_ptr<QCoro::Task<void>> shown;

  QTemporaryDir temp;  // the system's temporary folder for this test alone, so its folders can be counted
  // Read while the fixture is constructed, so before SetUp changes the variable. A null array
  // means the variable was not set at all, and TearDown relies on that difference.
  QByteArray savedTemp = qgetenv("TMPDIR");

  void SetUp() override {
    CloudPagesFixture::SetUp();
    // On Unix QDir::tempPath() follows TMPDIR, so the folders the code makes for its copies land
    // in this test's own directory and the counts below are not disturbed by other processes.
    qputenv("TMPDIR", temp.path().toUtf8());
    putProfile(uid, QStringLiteral("Alice"), QStringLiteral("alice"), {bobUid});
    putProfile(bobUid, QStringLiteral("Bob"), QStringLiteral("bob"), {uid});
  }
  ShareFileServices services() {
    ShareFileServices s;
    s.backend = backend();
    // The dialog makes its own connections from this backend, so it needs the TLS settings the
    // fixture's network uses for the loopback server.
    s.backend.ssl = network->options().ssl;
    // Only the address is handed over, so the clock has to outlive the dialog. A test that puts
    // its own clock here must keep it alive until closed().
    s.clock = &clock;
    return s;
  }
  void TearDown() override {
    // A variable that was unset is removed again. Writing the null array back would leave it set
    // but empty, which is a different state for whatever runs next in this process.
    if (savedTemp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", savedTemp);
    CloudPagesFixture::TearDown();
  }
  QWidget* base() const { return navigator->currentRoute()->widget(); }
  // Returns null when the dialog does not appear, so callers assert on the result before using it.
  // Services with an incomplete backend are replaced as a whole by services(), so a test that adds
  // a hook has to start from services() or lose the hook. It does not suit a protected file,
  // because the question to the user comes before the dialog and nobody would answer it here.
  ShareDialog* open(std::optional<OrvoOrbFile> cloudFile, std::optional<QString> localFile,
                    ShareFileServices s = {}) {
    if (!s.backend.isComplete()) s = services();
    shown = std::make_unique<QCoro::Task<void>>(showOrvoShareFile(base(), auth.get(), cloudFile, localFile, s));
    if (!waitUntil([&] { return find<ShareDialog>("shared-file-dialog") != nullptr; })) return nullptr;
    auto* dialog = find<ShareDialog>("shared-file-dialog");
    waitUntil([&] { return !dialog->loading(); });
    return dialog;
  }
  // The end of the object name is not fixed: it reads "none" while no friend is chosen. The search
  // therefore goes by the prefix, and it skips fields that are not visible. Null means no friend
  // can be chosen at the moment.
  OrvoDropdown* zezedField() const {
    for (auto* field : window->findChildren<OrvoDropdown*>())
      if (field->isVisible() && field->objectName().startsWith(u"shared-file-zezed-")) return field;
    return nullptr;
  }
  // The friend list shows a turn after the dialog has loaded.
  bool chooseFirstFriend() {
    if (!waitUntil([&] { return zezedField() != nullptr; })) return false;
    // Index 0 is already a real friend, as the list holds no "nobody" entry: with Bob as the only
    // friend its items are just "Bob (@bob)".
    zezedField()->setCurrentIndex(0);
    return true;
  }
  // Reads through a service made for Bob's uid, so the answer is what the receiver gets and does
  // not depend on the state of the dialog or on Alice's side.
  QList<OrvoQnmShare> bobsShares() {
    auto service = makeQnm(bobUid);
    return orvo::test::waitFor(service->incoming());
  }
  bool closed() const { return shown && shown->isReady(); }
};

TEST_F(ShareFileDialogTest, ALocalFileGoesToTheChosenFriendWithItsMessage) {
  ShareDialog* dialog = open(std::nullopt, localFile(QStringLiteral("plan.txt"), "the plan"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(find<OrvoText>("shared-file-name")->text(), "plan.txt");
  ASSERT_TRUE(waitUntil([&] { return zezedField() != nullptr; }));
  EXPECT_EQ(zezedField()->items(), QStringList{"Bob (@bob)"});
  // Nobody is chosen in advance, even with a single friend, and sending stays disabled until the
  // user picks someone.
  EXPECT_EQ(zezedField()->objectName(), "shared-file-zezed-none");
  EXPECT_FALSE(find("shared-file-send")->isEnabled());
  ASSERT_TRUE(chooseFirstFriend());
  EXPECT_TRUE(find("shared-file-send")->isEnabled());
  // The spaces around the text are there to be trimmed: "  read this  " has to reach Bob as "read
  // this".
  find<OrvoTextArea>("shared-file-message")->setText(QStringLiteral("  read this  "));
  click(find("shared-file-send"));
  EXPECT_EQ(snack(base()), "Sent to Shared Files.");
  ASSERT_TRUE(waitUntil([&] { return closed(); }));
  const QList<OrvoQnmShare> shares = bobsShares();
  ASSERT_EQ(shares.size(), 1);
  EXPECT_EQ(shares[0].fileName, "plan.txt");
  EXPECT_EQ(shares[0].message, "read this");
  EXPECT_EQ(shares[0].senderUid, uid);
  EXPECT_FALSE(shares[0].senderName.isEmpty());
}

TEST_F(ShareFileDialogTest, TheDialogAndItsLongFileNameAndFriendsNameStayInsideAPhonesWindow) {
  // A run of 150 letters gives a line no space to break at, so a layout that asks for the full
  // width of its text would push the dialog past the window.
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a') + u'/' + QString(60, u'b');
  struct Case {
    const char* what;
    QString file, friendName;
  };
  for (const Case& c : {Case{"one long word", word + ".txt", word}, Case{"a long link", "https:" + word, link}}) {
    SCOPED_TRACE(c.what);
    // Bob's name has to be stored before the dialog opens, since the friend list is loaded on
    // opening.
    putProfile(bobUid, c.friendName, QStringLiteral("bob"), {uid});
    phoneWide();
    ShareDialog* dialog = open(std::nullopt, localFile(c.file, "the plan"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return zezedField() != nullptr; }));
    // Geometry is only meaningful once the route has stopped moving, so the measurements below
    // wait for that.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()); }));
    // The dialog's column gives way to a phone's window: the dialog, its texts and its controls
    // stay inside the window.
    const QRect box(dialog->mapTo(window.get(), QPoint()), dialog->size());
    EXPECT_TRUE(window->rect().contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    QStringList outside;
    // The result of the wait is ignored on purpose: outside keeps the list from the last attempt,
    // so a failure can name the texts that still stick out after two seconds.
    waitUntil([&] { return (outside = textsPastTheWindow()).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
    for (QWidget* control : {static_cast<QWidget*>(zezedField()), find("shared-file-message"), find("shared-file-send")}) {
      ASSERT_TRUE(control);
      // Takes the control's right edge, maps it into the dialog's coordinates and compares it with
      // the dialog's width.
      EXPECT_LE(control->mapTo(dialog, QPoint(control->width(), 0)).x(), dialog->width()) << control->objectName().toStdString();
    }
    // The dialog is closed before the next round, otherwise find() could meet the widgets of two
    // dialogs.
    click(find("shared-file-cancel"));
    ASSERT_TRUE(waitUntil([&] { return closed(); }));
  }
}

TEST_F(ShareFileDialogTest, ARetryAfterAFailedShareWriteSendsTheSameCopy) {
  ShareDialog* dialog = open(std::nullopt, localFile(QStringLiteral("a.txt"), "abc"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(chooseFirstFriend());
  // Only the first commit is answered with 503. The upload comes before it and succeeds, so the
  // dialog is left holding a finished copy without a share, and the second click meets a working
  // store.
  store.setFault(QStringLiteral(":commit"), {{.status = 503, .times = 1}});
  click(find("shared-file-send"));
  // Both halves are needed, because "not sending" is also the state before the send has begun.
  ASSERT_TRUE(waitUntil([&] { return !dialog->sending() && dialog->error(); }));
  EXPECT_EQ(*dialog->error(), "Could not send. Check your connection and sharing permissions.");
  EXPECT_EQ(find<OrvoText>("shared-file-error")->text(), *dialog->error());
  ASSERT_TRUE(dialog->copy());
  EXPECT_EQ(dialog->selected(), bobUid) << "the choice survives a failed send";
  click(find("shared-file-send"));
  EXPECT_EQ(snack(base()), "Sent to Shared Files.");
  EXPECT_EQ(transfers->reserved.size(), 1) << "no second upload";
  EXPECT_EQ(bobsShares().size(), 1);
}

TEST_F(ShareFileDialogTest, AFriendWhoLeftIsClearedAndTheListReloaded) {
  ShareDialog* dialog = open(std::nullopt, localFile(QStringLiteral("a.txt"), "abc"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(chooseFirstFriend());
  // Alice's profile is rewritten without friends while the open dialog still shows Bob. The send
  // has to look at the stored profile again instead of relying on the list it loaded.
  putProfile(uid, QStringLiteral("Alice"), QStringLiteral("alice"));
  click(find("shared-file-send"));
  // The refusal also reloads the friend list, so the wait includes loading(); the checks on
  // cuddies() need the new list.
  ASSERT_TRUE(waitUntil([&] { return !dialog->sending() && !dialog->loading() && dialog->error(); }));
  EXPECT_EQ(*dialog->error(), "Choose someone on your Zaviv Uvor. This person is no longer available for sharing.");
  EXPECT_FALSE(dialog->selected());
  EXPECT_TRUE(dialog->cuddies().isEmpty());
  // The reloaded list shows on the next turn of the loop.
  waitUntil([&] { return find("shared-file-empty") != nullptr && find("shared-file-send") != nullptr; });
  EXPECT_NE(find("shared-file-empty"), nullptr);
  EXPECT_EQ(zezedField(), nullptr);
  ASSERT_NE(find("shared-file-send"), nullptr);
  EXPECT_FALSE(find("shared-file-send")->isEnabled());
  // No reservation was made, which shows the friend is checked before anything is uploaded.
  EXPECT_EQ(transfers->reserved.size(), 0);
}

TEST_F(ShareFileDialogTest, AnAccountChangeClosesTheDialog) {
  ShareDialog* dialog = open(std::nullopt, localFile(QStringLiteral("a.txt"), "abc"));
  ASSERT_NE(dialog, nullptr);
  // The account changes under a dialog opened for Alice. It has to close without a click, and
  // nothing may have been reserved for upload.
  signIn("bob");
  EXPECT_TRUE(waitUntil([&] { return closed(); }));
  EXPECT_EQ(transfers->reserved.size(), 0);
}

TEST_F(ShareFileDialogTest, TheMessageIsCountedInUtf16UnitsAsTheServiceCountsIt) {
  ShareDialog* dialog = open(std::nullopt, localFile(QStringLiteral("a.txt"), "abc"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(chooseFirstFriend());
  QString astral;
  // This character takes two UTF-16 units, so 1001 of them make 2002 units. The field keeps 2000,
  // which is 1000 whole characters; a limit counted in characters would have let all 1001 through.
  for (int i = 0; i < 1001; ++i) astral += QString::fromUcs4(U"\U0001F600", 1);
  auto* message = find<OrvoTextArea>("shared-file-message");
  message->textEdit()->setPlainText(astral);
  EXPECT_EQ(message->text().size(), 2000);
  click(find("shared-file-send"));
  EXPECT_EQ(snack(base()), "Sent to Shared Files.");
  // value(0) gives an empty share when nothing arrived, so the comparison fails in the ordinary
  // way instead of reading past the end of the list.
  EXPECT_EQ(bobsShares().value(0).message.size(), 2000);
}

TEST_F(ShareFileDialogTest, ACloudFileIsBroughtToTheDeviceAndSent) {
  putSphere(QStringLiteral("s"), QStringLiteral("S"));
  putFile(QStringLiteral("s"), QStringLiteral("f1"), QStringLiteral("photo.jpg"), "jpeg bytes");
  OrvoOrbFile file;
  file.id = QStringLiteral("f1");
  file.uid = uid;
  file.sphereId = QStringLiteral("s");
  file.name = QStringLiteral("photo.jpg");
  // The length of "jpeg bytes", the content stored for this file above.
  file.sizeBytes = 10;
  file.storagePath = QStringLiteral("orb/") + uid + QStringLiteral("/s/r0/f1-photo.jpg");
  const auto tempFolders = [] {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("orvo-sent-copy-*")}, QDir::Dirs).size();
  };
  const auto before = tempFolders();
  ShareDialog* dialog = open(file, std::nullopt);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(chooseFirstFriend());
  click(find("shared-file-send"));
  EXPECT_EQ(snack(base()), "Sent to Shared Files.");
  const QList<OrvoQnmShare> shares = bobsShares();
  ASSERT_EQ(shares.size(), 1);
  EXPECT_EQ(shares[0].fileName, "photo.jpg");
  // The object name is the last segment of the address, with its slashes written as %2F. The
  // segment has to be cut from the encoded path and decoded afterwards; decoding first would turn
  // those into real slashes and leave only the end of the name.
  EXPECT_EQ(storage.find(QUrl::fromPercentEncoding(QUrl(shares[0].downloadUrl).path(QUrl::FullyEncoded).section(u'/', -1).toLatin1()))->bytes,
            "jpeg bytes");
  EXPECT_EQ(tempFolders(), before);

  // Exactly one source is allowed. This call names both a cloud file and a local path, the next
  // one names neither, and both fail with the same sentence.
  EXPECT_EQ(failureOf(uploadOrvoSharedFileCopy(makeCloud(), file, QStringLiteral("/tmp/x"), makeQnm(uid), [] { return true; })),
            "Choose one local or cloud file");
  EXPECT_EQ(failureOf(showOrvoShareFilePlain(base(), auth.get(), std::nullopt, std::nullopt, services())),
            "Choose one local or cloud file");
}

TEST_F(ShareFileDialogTest, AProtectedFileIsSentOnlyAsAnUnlockedCopyTheUserAgreedTo) {
  OrvoOrbFile file;
  file.helix = true;
  file.id = QStringLiteral("f1");
  file.name = QStringLiteral("secret.pdf");
  // Without the vault it cannot be unlocked.
  shown = std::make_unique<QCoro::Task<void>>(showOrvoShareFile(base(), auth.get(), file, std::nullopt, services()));
  EXPECT_EQ(snack(base()), "This file could not be unlocked for sharing.");
  ASSERT_TRUE(waitUntil([&] { return closed(); }));

  ShareFileServices unlocking = services();
  unlocking.helixCloudBytes = [](QWidget*, OrvoAuthController*, OrvoHelixTarget target) -> QCoro::Task<std::optional<QByteArray>> {
    EXPECT_EQ(target.kind, "cloud");
    co_return QByteArray("plain secret");
  };
  const auto tempFolders = [] {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("orvo-helix-share-*")}, QDir::Dirs).size();
  };
  // Too large to hold unlocked: refused before the vault is asked.
  OrvoOrbFile huge = file;
  // One byte more than 256 MiB, that is 268435457. The size comes from the record alone, so no
  // such file has to exist.
  huge.sizeBytes = 256LL * 1024 * 1024 + 1;
  bool asked = false;
  ShareFileServices counting = services();
  counting.helixCloudBytes = [&asked](QWidget*, OrvoAuthController*, OrvoHelixTarget) -> QCoro::Task<std::optional<QByteArray>> {
    asked = true;
    co_return QByteArray("x");
  };
  shown = std::make_unique<QCoro::Task<void>>(showOrvoShareFile(base(), auth.get(), huge, std::nullopt, counting));
  EXPECT_EQ(snack(base()), "This file could not be unlocked for sharing.");
  EXPECT_FALSE(asked);
  const auto before = tempFolders();
  // Waits for a visible button with this label and clicks the first one found. A failed ASSERT in
  // here leaves only the lambda, not the test, so the checks after each call still run.
  const auto answer = [&](const char* label) {
    ASSERT_TRUE(waitUntil([&] {
      for (auto* button : window->findChildren<OrvoButton*>())
        if (button->isVisible() && button->text() == QLatin1String(label)) return true;
      return false;
    }));
    for (auto* button : window->findChildren<OrvoButton*>())
      if (button->isVisible() && button->text() == QLatin1String(label)) return click(button);
  };
  // The task is started directly and not through open(), because the question whether to send an
  // unlocked copy has to be answered before the dialog exists.
  shown = std::make_unique<QCoro::Task<void>>(showOrvoShareFile(base(), auth.get(), file, std::nullopt, unlocking));
  answer("Cancel");
  ASSERT_TRUE(waitUntil([&] { return closed(); }));
  EXPECT_EQ(find<ShareDialog>("shared-file-dialog"), nullptr);
  EXPECT_EQ(tempFolders(), before) << "no folder before the user agreed";

  shown = std::make_unique<QCoro::Task<void>>(showOrvoShareFile(base(), auth.get(), file, std::nullopt, unlocking));
  answer("Continue");
  ASSERT_TRUE(waitUntil([&] { return find<ShareDialog>("shared-file-dialog") != nullptr; }));
  auto* dialog = find<ShareDialog>("shared-file-dialog");
  EXPECT_EQ(find<OrvoText>("shared-file-name")->text(), "secret.pdf");
  // Agreeing creates exactly one folder for the unlocked copy, and it stays as long as the dialog
  // is open because the send reads from it.
  EXPECT_EQ(tempFolders(), before + 1);
  ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
  ASSERT_TRUE(chooseFirstFriend());
  click(find("shared-file-send"));
  EXPECT_EQ(snack(base()), "Sent to Shared Files.");
  ASSERT_TRUE(waitUntil([&] { return closed(); }));
  EXPECT_EQ(tempFolders(), before) << "the unlocked copy is removed";
  const QList<OrvoQnmShare> shares = bobsShares();
  ASSERT_EQ(shares.size(), 1);
  // The 12 bytes of "plain secret", so the share carries the size of the unlocked copy; the
  // protected file's own record gives no size here.
  EXPECT_EQ(shares[0].sizeBytes, 12);
}

}  // namespace

namespace {

// A clock whose next reading fails once it is armed with something other than the project's own
// error, as a failing allocation or library would.
class FailingClock final : public OrvoFakeClock {
 public:
  // Mutable because nowMicros() is const and still has to clear it.
  mutable bool armed = false;
  qint64 nowMicros() const override {
    if (armed) {
      // Disarmed before the throw, so exactly one reading fails and the code that handles the
      // error can read the clock again.
      armed = false;
      throw std::runtime_error("clock unavailable");
    }
    return OrvoFakeClock::nowMicros();
  }
};

}  // namespace

TEST_F(ShareFileDialogTest, ALargeFileThatIsNotProtectedIsOfferedForSending) {
  const QString path = localFile(QStringLiteral("film.mkv"), "x");
  QFile file(path);
  ASSERT_TRUE(file.resize(256LL * 1024 * 1024 + 1));  // sparse: nothing is written
  ShareFileServices s = services();
  QStringList asked;
  // An empty answer from the hook means the file is not protected. It is then offered as it is,
  // and the size limit for unlocked copies does not apply to it.
  s.helixLocalBytes = [&asked](QWidget*, OrvoAuthController*, QString local) -> QCoro::Task<std::optional<QByteArray>> {
    asked << local;
    co_return std::nullopt;  // not protected
  };
  ShareDialog* dialog = open(std::nullopt, path, s);
  ASSERT_NE(dialog, nullptr);
  // The hook was asked once, with the path of the chosen file, even though the file is above the
  // limit.
  EXPECT_EQ(asked, QStringList{path});
  EXPECT_EQ(find<OrvoText>("shared-file-name")->text(), "film.mkv");
  click(find("shared-file-cancel"));
  ASSERT_TRUE(waitUntil([&] { return closed(); }));
}

TEST_F(ShareFileDialogTest, AnyFailureEndsInItsSentenceAndRemovesTheUnlockedCopy) {
  // While unlocking: the unlock sentence, and the opening ends.
  ShareFileServices throwing = services();
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
  // exception is then kept in the task and appears where the task is awaited; without it the call
  // itself would throw.
  throwing.helixLocalBytes = [](QWidget*, OrvoAuthController*, QString) -> QCoro::Task<std::optional<QByteArray>> {
    throw std::runtime_error("out of memory");
    co_return std::nullopt;
  };
  shown = std::make_unique<QCoro::Task<void>>(
      showOrvoShareFile(base(), auth.get(), std::nullopt, localFile(QStringLiteral("a.txt"), "abc"), throwing));
  EXPECT_EQ(snack(base()), "This file could not be unlocked for sharing.");
  ASSERT_TRUE(waitUntil([&] { return closed(); }));
  // Waiting on the finished task would rethrow an exception that had escaped from it, so this
  // shows the failure was handled inside. The task is moved out here, and shown gets a new one
  // before it is used again.
  EXPECT_NO_THROW(orvo::test::waitFor(std::move(*shown)));

  // While sending the unlocked copy: the send sentence, the dialog free again, and the copy gone
  // once it closes.
  FailingClock failing;
  ShareFileServices unlocking = services();
  unlocking.clock = &failing;
  unlocking.helixLocalBytes = [](QWidget*, OrvoAuthController*, QString) -> QCoro::Task<std::optional<QByteArray>> {
    co_return QByteArray("plain secret");
  };
  const auto tempFolders = [] {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("orvo-helix-share-*")}, QDir::Dirs).size();
  };
  const auto before = tempFolders();
  shown = std::make_unique<QCoro::Task<void>>(
      showOrvoShareFile(base(), auth.get(), std::nullopt, localFile(QStringLiteral("b.txt"), "locked"), unlocking));
  OrvoButton* agree = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* button : window->findChildren<OrvoButton*>())
      if (button->isVisible() && button->text() == QLatin1String("Continue")) agree = button;
    return agree != nullptr;
  }));
  click(agree);
  ASSERT_TRUE(waitUntil([&] { return find<ShareDialog>("shared-file-dialog") != nullptr; }));
  auto* dialog = find<ShareDialog>("shared-file-dialog");
  ASSERT_TRUE(waitUntil([&] { return !dialog->loading(); }));
  EXPECT_EQ(tempFolders(), before + 1);
  ASSERT_TRUE(chooseFirstFriend());
  // Armed only now, after loading and choosing, so that the failing reading falls into the send
  // and not into the opening.
  failing.armed = true;
  click(find("shared-file-send"));
  ASSERT_TRUE(waitUntil([&] { return !dialog->sending() && dialog->error(); }));
  EXPECT_EQ(*dialog->error(), "Could not send. Check your connection and sharing permissions.");
  // A dialog stuck in its sending state could not be left, and the unlocked copy is only removed
  // when it closes.
  EXPECT_TRUE(find("shared-file-cancel")->isEnabled());
  click(find("shared-file-cancel"));
  ASSERT_TRUE(waitUntil([&] { return closed(); }));
  EXPECT_EQ(tempFolders(), before) << "the unlocked copy is removed";
  EXPECT_EQ(bobsShares().size(), 0);
}
