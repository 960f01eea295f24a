// Combining on the Shared Files screen with two senders: orbs held on the sphere and combined
// into one named collection whose copies land together in a new folder; an orb kept inside
// another as a numbered subfolder; the nesting limit of folder trees; copies into the cloud Doda.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>

#include "app/cloud_files/pages/orvo_qnm_orbs_screen.h"
#include "app/common/orvo_preferences.h"
#include "app/files/orvo_helix_facade.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/cloud_files/pages/cloud_pages_fixture.h"

#include <nlohmann/json.hpp>

using namespace orvo::cloud_files;
using nlohmann::ordered_json;
using orvo::test::waitUntil;

namespace {

// Alice is signed in and receives; Bob and Carol send. A test first calls sends(), then open(),
// which loads what was sent, and then acts through the page. Results are read back from three
// places: the screen's orbs, the files under Downloads and the JSON kept in the preferences under
// Alice's uid.
class QnmOrbsCombineTest : public orvo::test::CloudPagesFixture {
 protected:
  QTemporaryDir prefsDir;
  // Declared after prefsDir, so it is destroyed first and the directory with its file outlives it.
  std::unique_ptr<OrvoPreferences> preferences;
  // Null until open() or a test has built the screen; orbOf(), at() and hold() read it without a
  // check.
  QnmOrbsScreen* screen = nullptr;
  QString carolUid;

  void SetUp() override {
    // The base set-up has to come first, as the accounts and services used below belong to it.
    CloudPagesFixture::SetUp();
    carolUid = functions.addAccount(email("carol"), password).uid;
    preferences = std::make_unique<OrvoPreferences>(prefsDir.filePath(QStringLiteral("preferences.json")));
    preferences->load();
    putProfile(uid, QStringLiteral("Alice"), QStringLiteral("alice"), {bobUid, carolUid});
    putProfile(bobUid, QStringLiteral("Bob"), QStringLiteral("bob"), {uid});
    putProfile(carolUid, QStringLiteral("Carol"), QStringLiteral("carol"), {uid});
  }
  // Uploads, finalizes and sends, in that order, through a service made for the sender, and waits
  // for each step so that the copy exists before the screen loads. Any uid other than Bob's is
  // given the name Carol.
  void sends(const QString& from, const QString& name, const QByteArray& bytes) {
    auto sender = makeQnm(from);
    const OrvoQnmFileCopy copy = orvo::test::waitFor(sender->uploadFileCopy(localFile(name, bytes)));
    orvo::test::waitFor(sender->finalizeFileCopy(copy));
    orvo::test::waitFor(sender->sendFileCopy(copy, {}, uid, from == bobUid ? QStringLiteral("Bob") : QStringLiteral("Carol")));
  }
  void open() {
    QnmOrbsScreenServices services;
    // No mounts are reported, so the save destinations do not depend on the machine that runs the
    // test.
    services.discoverMounts = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
    services.backend = backend();
    // The screen talks to the test network, so it needs the TLS options that network was set up
    // with.
    services.backend.ssl = network->options().ssl;
    services.preferences = preferences.get();
    services.clock = &clock;
    screen = new QnmOrbsScreen(auth.get(), home.home(), services);
    navigator->push(new OrvoRoute(screen));
    // Loading ends before the page's controls exist, so the second wait is needed before a test
    // looks for one of them.
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    ASSERT_TRUE(waitUntil([&] { return find("shared-files-refresh") != nullptr; })) << "the loaded page shows";
  }
  QString downloads() const { return home.path(QStringLiteral("Downloads")); }
  OrvoButton* button(const QString& label) const {
    for (auto* candidate : window->findChildren<OrvoButton*>())
      if (candidate->isVisible() && candidate->text() == label) return candidate;
    return nullptr;
  }
  // Looks at the sender of the first share alone, so a combined orb is found under just one of its
  // senders. An empty orb comes back when nothing matches, and calling first() on that is not
  // allowed; callers must know that the orb is there.
  OrvoQnmOrb orbOf(const QString& sender) const {
    for (const OrvoQnmOrb& orb : screen->orbs())
      if (orb.first().senderUid == sender) return orb;
    return {};
  }
  QPoint at(const OrvoQnmOrb& orb) const {
    OrvoQnmOrbitCanvas* canvas = screen->canvas();
    const QPointF point = canvas->toCanvas(canvas->positionOf(OrvoQnmOrbIdentity::of(orb).id));
    return canvas->mapTo(window.get(), point.toPoint());
  }
  // Presses the orb until the hold has selected it, then lets go once the page shows the selection.
  void hold(const OrvoQnmOrb& orb) {
    const QString id = OrvoQnmOrbIdentity::of(orb).id;
    // The wait comes before at() reads the point: selecting an orb changes the page around the
    // sphere, and a position read during that change would be out of date at the press.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::clickable(screen->canvas()->findChild<QWidget*>("qnm-orb-" + id)); }));
    const QPoint point = at(orb);
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, point);
    // The button stays down until the selection shows, so the test needs no knowledge of how long
    // a hold takes.
    ASSERT_TRUE(waitUntil([&] { return screen->selection().contains(orb.first().shareId); }));
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(waitUntil([&] { return find("shared-files-combine-hint") != nullptr; }));
  }
  // Every file below a folder, relative to it.
  static QStringList filesBelow(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted to make comparisons stable. A folder
    // that does not exist gives an empty list.
    out.sort();
    return out;
  }
  ordered_json stored(const QString& key) const {
    // A key that was never written parses as JSON null, so callers can poll with is_object() until
    // the screen has stored something. Text that is not JSON makes the parse throw.
    return ordered_json::parse(preferences->getString(key + uid).value_or("null").toStdString());
  }
};

TEST_F(QnmOrbsCombineTest, TwoHeldOrbsAreCombinedIntoOneNamedCollectionSavedTogether) {
  sends(bobUid, QStringLiteral("a.txt"), "from bob");
  sends(carolUid, QStringLiteral("b.txt"), "from carol");
  open();
  ASSERT_EQ(screen->orbs().size(), 2);
  ASSERT_NE(screen->canvas(), nullptr) << "the Doda view shows the sphere";
  EXPECT_EQ(find<OrvoText>("shared-files-combine-hint")->text(), "Stop to drag one orb onto another. Hold to select.");
  hold(orbOf(bobUid));
  EXPECT_EQ(find<OrvoText>("shared-files-combine-hint")->text(), "1 files selected");
  // Combining needs two selected files; with one selected the button is there but disabled.
  EXPECT_FALSE(find("shared-files-combine")->isEnabled()) << "one selected file cannot be combined";
  hold(orbOf(carolUid));
  EXPECT_EQ(find<OrvoText>("shared-files-combine-hint")->text(), "2 files selected");
  ASSERT_TRUE(find("shared-files-combine")->isEnabled());

  click(find("shared-files-combine"));
  ASSERT_TRUE(waitUntil([&] { return find<OrvoTextField>("shared-collection-name") != nullptr; }));
  EXPECT_EQ(find<OrvoTextField>("shared-collection-name")->text(), "Shared collection");
  // Replaces the suggested name, so that finding "Team" later proves the typed text was used and
  // not the default.
  find<OrvoTextField>("shared-collection-name")->setText(QStringLiteral("Team"));
  click(find("shared-collection-save"));
  ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Save copies and merge")) != nullptr; }));
  EXPECT_NE(button(QStringLiteral("Save copies and merge")), nullptr);
  click(button(QStringLiteral("Save copies and merge")));
  EXPECT_EQ(snack(screen), QStringLiteral("Saved 2 files in %1.").arg(downloads()));
  ASSERT_TRUE(waitUntil([&] { return screen->orbs().size() == 1; }));
  const QStringList folders = QDir(downloads()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 1);
  EXPECT_TRUE(folders.first().startsWith("Shared files ")) << folders.first().toStdString();
  // Both paths start with the same folder, the single one that was created, although the copies
  // came from different senders.
  EXPECT_EQ(filesBelow(downloads()), (QStringList{folders.first() + "/a.txt", folders.first() + "/b.txt"}));
  const ordered_json groups = stored(QStringLiteral("orvo_qnm_groups_"));
  ASSERT_EQ(groups.size(), 1);
  // The group lists the two share ids, which is what keeps them in one orb.
  EXPECT_EQ(groups.begin().value().size(), 2);
  ASSERT_TRUE(waitUntil([&] { return screen->sharedCollections().value(0).name == "Team"; }));
  EXPECT_TRUE(screen->selection().isEmpty());
}

TEST_F(QnmOrbsCombineTest, AnOrbKeptInsideAnotherBecomesANumberedSubfolder) {
  sends(bobUid, QStringLiteral("a.txt"), "from bob");
  sends(carolUid, QStringLiteral("b.txt"), "from carol");
  open();
  const QString carolShare = orbOf(carolUid).first().shareId;
  // Carol's orb already keeps a folder named like the one the initiate would make.
  orvo::test::waitFor(preferences->setString(QStringLiteral("orvo_qnm_groups_") + uid,
                                             QStringLiteral(R"({"group_1":["%1"]})").arg(carolShare)));
  orvo::test::waitFor(preferences->setString(QStringLiteral("orvo_qnm_folders_") + uid,
                                             QStringLiteral(R"({"group_1":[{"name":"Orb a.txt","ids":[]}]})")));
  screen->reload();
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
  // The task is kept rather than waited for: it runs until it needs the dialog's answer, and the
  // test has to click before it can finish. Waiting here would block for good.
  auto initiating = std::make_unique<QCoro::Task<void>>(screen->initiate(orbOf(bobUid), orbOf(carolUid)));
  ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Save copies and initiate")) != nullptr; }));
  click(button(QStringLiteral("Save copies and initiate")));
  EXPECT_EQ(snack(screen), QStringLiteral("Saved 2 files in %1.").arg(downloads()));
  ASSERT_TRUE(waitUntil([&] { return initiating->isReady(); }));
  const QString root = QDir(downloads()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
  // On disk the name is made safe like every saved name.
  EXPECT_EQ(filesBelow(downloads()), (QStringList{root + "/Orb a.txt _2_/a.txt", root + "/b.txt"}));
  const ordered_json folders = stored(QStringLiteral("orvo_qnm_folders_"));
  ASSERT_EQ(folders.size(), 1);
  const ordered_json tree = folders.begin().value();
  ASSERT_EQ(tree.size(), 2);
  EXPECT_EQ(tree[0]["name"], "Orb a.txt");
  // The stored tree keeps the name as shown, with its parentheses; the form with underscores
  // belongs to the disk. The earlier folder stays first and unchanged.
  EXPECT_EQ(tree[1]["name"], "Orb a.txt (2)");
  EXPECT_EQ(screen->orbs().size(), 1);
  // The kept folder shows in the orb's sheet.
  screen->openOrb(screen->orbs().value(0));
  ASSERT_TRUE(waitUntil([&] { return find("shared-orb-sheet") != nullptr; }));
  EXPECT_FALSE(screen->rotation()->isAnimating()) << "the sphere stands still under a sheet";
}

TEST_F(QnmOrbsCombineTest, FolderTreesNestUpToTheLimitAndADeeperOneWritesNoFile) {
  sends(bobUid, QStringLiteral("a.txt"), "from bob");
  open();
  const QList<OrvoQnmShare> shares = orbOf(bobUid);
  struct Case {
    int levels;
    bool saved;
  };
  // The refused depth runs first, and Downloads is cleared before each case, so the file counts
  // below belong to the current case.
  for (const Case& c : {Case{34, false}, Case{33, true}}) {
    SCOPED_TRACE(c.levels);
    QDir(downloads()).removeRecursively();
    ordered_json node = {{"name", "L"}, {"ids", ordered_json::array({shares.first().shareId.toStdString()})}};
    // The innermost node already counts as one level, so the loop wraps it levels - 1 times: for
    // 33 it runs 32 times. The one file sits at the very bottom, so saving it means walking the
    // whole depth.
    for (int level = 1; level < c.levels; ++level)
      node = {{"name", "L"}, {"ids", ordered_json::array()}, {"folders", ordered_json::array({node})}};
    auto saving = std::make_unique<QCoro::Task<bool>>(screen->importShares(shares, true, ordered_json::array({node})));
    ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Save copies and merge")) != nullptr; }));
    click(button(QStringLiteral("Save copies and merge")));
    EXPECT_EQ(snack(screen), c.saved ? QStringLiteral("Saved 1 file in %1.").arg(downloads())
                                     : QStringLiteral("Could not save copies. Check the destination, connection, and storage allowance."));
    ASSERT_TRUE(waitUntil([&] { return saving->isReady(); }));
    EXPECT_EQ(orvo::test::waitFor(std::move(*saving)), c.saved);
    const QStringList files = filesBelow(downloads());
    // A tree that is too deep must leave no file at all, not a part of the tree.
    ASSERT_EQ(files.size(), c.saved ? 1 : 0);
    if (c.saved) {
      // The path is the new root folder, 33 folders "L" and the file name, which gives 1 + 33 = 34
      // separators.
      EXPECT_EQ(files.first().count(u'/'), 1 + 33);
    }
  }
}

TEST_F(QnmOrbsCombineTest, ACopyGoesToTheLoadingDockOfTheCloudDoda) {
  sends(bobUid, QStringLiteral("a.txt"), "from bob");
  open();
  const OrvoQnmShare share = orbOf(bobUid).first();
  auto saving = std::make_unique<QCoro::Task<bool>>(screen->importShares({share}));
  ASSERT_TRUE(waitUntil([&] { return find<OrvoSegmentedButton>("shared-save-destination") != nullptr; }));
  // Index 2 is the cloud choice; the notice waited for next appears as a result.
  find<OrvoSegmentedButton>("shared-save-destination")->setSelected(2, true);
  // The account has no spheres yet.
  ASSERT_TRUE(waitUntil([&] {
    for (auto* text : window->findChildren<OrvoText*>())
      if (text->isVisible() && text->text() == "A Loading Dock will be created in your cloud Doda.") return true;
    return false;
  }));
  ASSERT_TRUE(find("shared-save-confirm")->isEnabled());
  click(find("shared-save-confirm"));
  EXPECT_EQ(snack(screen), "Saved 1 file to your cloud sphere.");
  ASSERT_TRUE(waitUntil([&] { return saving->isReady(); }));
  EXPECT_TRUE(orvo::test::waitFor(std::move(*saving)));
  const ordered_json owned = stored(QStringLiteral("orvo_qnm_owned_"));
  const ordered_json& entry = owned[share.shareId.toStdString()];
  // A copy is recorded under its share id with either a cloud place or a local path. Here it must
  // be the cloud one, with no path left beside it.
  ASSERT_TRUE(entry.contains("cloud")) << owned.dump();
  EXPECT_FALSE(entry.contains("path"));
  EXPECT_EQ(entry["cloud"]["sphereId"], "loading_dock");
  EXPECT_EQ(entry["cloud"]["name"], "a.txt");
  // The sphere's document id is the uid followed by "_loading_dock", so each account has a dock of
  // its own.
  EXPECT_NE(store.find(QStringLiteral("orb_spheres/") + uid + QStringLiteral("_loading_dock")), nullptr);
  // Downloads may be missing or empty, but nothing may have been written into it.
  EXPECT_FALSE(QDir(downloads()).exists() && !QDir(downloads()).isEmpty());
}

}  // namespace

namespace {

// The Helix program as the screen sees it: chooses the first offered target, unlocks to fixed
// bytes and records what the viewer was given.
class FakeHelix final : public OrvoHelixFacade {
 public:
  QList<OrvoHelixTarget> unlocked;
  QStringList localAsked;
  QByteArray shown;
  std::optional<QByteArray> localPlain;
  QStringList offered;

  // Keeps the content instead of the path, so the test can still compare it if the file is gone by
  // then. A file that cannot be opened leaves `shown` unchanged.
  QCoro::Task<void> openLocal(QWidget*, OrvoAuthController*, QString file) override {
    QFile opened(file);
    if (opened.open(QIODevice::ReadOnly)) shown = opened.readAll();
    co_return;
  }
  QCoro::Task<std::optional<OrvoHelixTarget>> chooseFile(QWidget*, OrvoAuthController*, QList<OrvoHelixChoice> choices,
                                                         OrvoStorageValidation, std::function<QCoro::Task<void>(QString)>) override {
    for (const OrvoHelixChoice& choice : choices) offered << choice.name;
    // value(0) on an empty list gives a default choice instead of reading out of range.
    co_return choices.value(0).target;
  }
  QCoro::Task<bool> cloudImport(QWidget*, OrvoAuthController*, QString, QString, OrvoStorageValidation) override { co_return false; }
  // "PLAINBOB" has 8 bytes like the "from bob" that was sent, but different content, so `shown`
  // tells which of the two reached the viewer.
  QCoro::Task<std::optional<QByteArray>> cloudBytes(QWidget*, OrvoAuthController*, OrvoHelixTarget target) override {
    unlocked << target;
    co_return QByteArray("PLAINBOB");  // as long as the share says
  }
  QCoro::Task<std::optional<QByteArray>> localBytes(QWidget*, OrvoAuthController*, QString file) override {
    localAsked << file;
    // Read through a const view, so the member keeps its value for later calls. Unset by default,
    // in which case the caller gets no bytes.
    co_return std::as_const(localPlain);
  }
};

}  // namespace

TEST_F(QnmOrbsCombineTest, AReceivedCopyProtectedThroughHelixOpensAndSavesFromItsPlainBytes) {
  sends(bobUid, QStringLiteral("a.txt"), "from bob");
  auto helix = std::make_shared<FakeHelix>();
  // Built here and not through open(), because the Helix program has to be in the services before
  // the screen is constructed.
  QnmOrbsScreenServices services;
  services.discoverMounts = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
  services.backend = backend();
  services.backend.ssl = network->options().ssl;
  services.preferences = preferences.get();
  services.clock = &clock;
  services.helix = helix;
  screen = new QnmOrbsScreen(auth.get(), home.home(), services);
  navigator->push(new OrvoRoute(screen));
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
  const OrvoQnmShare share = orbOf(bobUid).first();

  screen->openOrb(orbOf(bobUid));
  ASSERT_TRUE(waitUntil([&] { return find("shared-orb-helix") != nullptr; }));
  click(find("shared-orb-helix"));
  ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("orvo_qnm_owned_")).is_object(); }));
  EXPECT_EQ(helix->offered, QStringList{"a.txt"});
  const ordered_json entry = stored(QStringLiteral("orvo_qnm_owned_"))[share.shareId.toStdString()];
  EXPECT_EQ(entry["share"]["receiverHelix"], true);
  // Choosing the copy for Helix records the protection alone; no local path is stored, so no file
  // on disk is claimed.
  EXPECT_FALSE(entry.contains("path"));
  // The Helix program marks the share protected for its receiver.
  ordered_json fields = orvo::test::firestorePlainFields(store.find(QStringLiteral("orb_qnm/") + share.shareId)->fields);
  fields["receiverHelix"] = "true";
  store.put(QStringLiteral("orb_qnm/") + share.shareId, fields);
  ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
  screen->reload();
  // Waits for the flag as well as the end of loading, so the download below works on the share as
  // reread from the store.
  ASSERT_TRUE(waitUntil([&] { return !screen->loading() && orbOf(bobUid).first().receiverHelix; }));

  // Opening it unlocks the shared target; the sender's copy is not downloaded.
  const auto transfersBefore = transfers->transfers.size();
  orvo::test::waitFor(screen->download(orbOf(bobUid).first(), false));
  ASSERT_EQ(helix->unlocked.size(), 1);
  EXPECT_EQ(helix->unlocked.first().kind, "shared");
  EXPECT_EQ(helix->unlocked.first().id, share.shareId);
  EXPECT_EQ(helix->shown, "PLAINBOB");
  EXPECT_EQ(transfers->transfers.size(), transfersBefore);
}
