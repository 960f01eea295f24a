// The cloud orb client against the loopback document store, object storage and cloud functions:
// listings and their checks, reserved spheres, creation and nesting, guarded commits and their
// retries, merges (with a commit whose answer was lost), deletions, uploads with their rollback
// at each failure point, and downloads.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/cloud_files/orvo_orb_download_saver.h"
#include "tests/cloud_files/orb_backend_fixture.h"

using nlohmann::ordered_json;
using orvo::test::failureOf;

namespace {

// Every test gets its own backend and its own client. The OrbBackend base is built before the
// members, so makeCloud() can already use the store, the object storage and the functions. Tests
// write documents straight into the store with putSphere and putFile, drive the client with
// waitFor or failureOf, and read the result back through field, find and commits.
class OrbCloudTest : public ::testing::Test, public orvo::test::OrbBackend {
 protected:
  // One client serves all calls of a test, so state it keeps between calls, such as the guard
  // against two changes at once, carries over from one call to the next.
  std::shared_ptr<OrvoOrbCloud> cloud = makeCloud();
  QStringList names(const QList<OrvoOrbFolder>& folders) {
    QStringList out;
    for (const OrvoOrbFolder& folder : folders) out << folder.id;
    return out;
  }
};

TEST_F(OrbCloudTest, FoldersListTheLoadingDockFirstAndNormaliseLinks) {
  // The ids run against the names on purpose, so the expected order can only come from the names.
  // After the Loading Dock it is case-sensitive: Able, Dee, Zebra, apples, because "Z" sorts
  // before "a".
  putSphere(QStringLiteral("b"), QStringLiteral("apples"));
  putSphere(QStringLiteral("c"), QStringLiteral("Zebra"));
  putSphere(QStringLiteral("loading_dock"), QStringLiteral("Loading Dock"));
  // A sphere that names itself as parent and a merge target with an upper-case letter are both
  // unusable links. The listing reads them as absent instead of failing, unlike the bad fields of
  // the next test.
  putSphere(QStringLiteral("a"), QStringLiteral("Able"), {{"parentSphereId", "a"}, {"mergedInto", "Upper"}});
  // The empty parent and the target with a slash are dropped in the same way. The counter is
  // stored as a number here and as text elsewhere, and both forms are accepted.
  putSphere(QStringLiteral("d"), QStringLiteral("Dee"), {{"parentSphereId", ""}, {"mergedInto", "x/y"}, {"storageUsed", 7}});
  store.put(QStringLiteral("orb_spheres/other_z"), {{"id", "z"}, {"uid", "other"}});  // another account's: not asked for
  const QList<OrvoOrbFolder> folders = orvo::test::waitFor(cloud->folders());
  EXPECT_EQ(names(folders), (QStringList{"loading_dock", "a", "d", "c", "b"}));
  for (const OrvoOrbFolder& folder : folders) {
    EXPECT_FALSE(folder.parentSphereId) << folder.id.toStdString();
    EXPECT_FALSE(folder.mergedInto) << folder.id.toStdString();
  }
}

// One bad document fails the listing as a whole; it is not skipped. Each case spoils a single
// field of an otherwise good sphere, so the sentence can only come from that field.
TEST_F(OrbCloudTest, BadDocumentsFailTheWholeListing) {
  struct Case {
    const char* what;
    ordered_json extra;
    const char* sentence;
  };
  const Case cases[] = {
      {"negative counter", {{"storageUsed", "-1"}}, "Invalid Orb counter"},
      {"counter not a number", {{"fileCount", "many"}}, "Invalid Orb counter"},
      {"counter missing", {{"fileCount", nullptr}}, "Invalid Orb counter"},
      {"wrong storage path", {{"storagePath", "orb/u1/other"}}, "Invalid Orb folder ownership or path"},
      {"name not text", {{"name", 5}}, "Invalid Orb folder ownership or path"},
  };
  for (const Case& c : cases) {
    // Starting each case without the document keeps the field spoiled by the case before from
    // deciding the result.
    store.remove(spherePath(QStringLiteral("s")));
    putSphere(QStringLiteral("s"), QStringLiteral("S"), c.extra);
    EXPECT_EQ(failureOf(cloud->folders()), QString::fromLatin1(c.sentence)) << c.what;
  }
  store.remove(spherePath(QStringLiteral("s")));
  // The document lies under the path of "s" but says that it is "t". It has no counters and no
  // storage path either, so the sentence also shows that identity is judged before those.
  store.put(spherePath(QStringLiteral("s")), {{"id", "t"}, {"uid", "u1"}});
  EXPECT_EQ(failureOf(cloud->folders()), "Invalid Orb document identity");
}

// A page holds 100 documents. A page that comes back full may have more behind it, so exactly 100
// files take two queries, the second of which adds nothing.
TEST_F(OrbCloudTest, AFullPageIsFollowedByOneStartingAfterItsLastDocument) {
  putSphere(QStringLiteral("s"), QStringLiteral("S"));
  for (int i = 0; i < 100; ++i) {
    // Three digits make the text order of the ids equal to their number order, so f099 is the last
    // document of the page. Without the padding f99 would sort last and the cursor expected below
    // would be wrong.
    putFile(QStringLiteral("s"), QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("n%1").arg(i), "x");
  }
  // This file sorts after f099 and belongs to another sphere. If the sphere condition were lost
  // from the second query, it would turn up there and make the size 101.
  putFile(QStringLiteral("other"), QStringLiteral("g1"), QStringLiteral("elsewhere"), "x");
  const int before = store.count(QStringLiteral(":runQuery"));
  const QList<OrvoOrbFile> files = orvo::test::waitFor(cloud->files(QStringLiteral("s")));
  ASSERT_EQ(files.size(), 100);
  EXPECT_EQ(files.first().id, "f000");
  EXPECT_EQ(store.count(QStringLiteral(":runQuery")) - before, 2);
  const ordered_json second = orvoJsonParseOrNull(store.requests().last().body);
  // The cursor is the full resource name of the last document seen. The document's own name joins
  // account and file id, as in u1_f099.
  EXPECT_EQ(second["structuredQuery"]["startAt"]["values"][0]["referenceValue"],
            (store.documentsName() + QStringLiteral("/orb_files/u1_f099")).toStdString());
  EXPECT_EQ(second["structuredQuery"]["where"]["compositeFilter"]["op"], "AND");
  EXPECT_TRUE(orvo::test::waitFor(cloud->hasFiles(QStringLiteral("s"))));
  // Asking whether a sphere has files needs one document at most, so the query is limited to one
  // and does not page.
  EXPECT_EQ(orvoJsonParseOrNull(store.requests().last().body)["structuredQuery"]["limit"], 1);
  EXPECT_FALSE(orvo::test::waitFor(cloud->hasFiles(QStringLiteral("empty"))));
  // Upper-case letters and slashes are not allowed in a folder id. Both calls check it and fail
  // with the same sentence.
  EXPECT_EQ(failureOf(cloud->files(QStringLiteral("Photos"))), "Invalid Orb folder ID");
  EXPECT_EQ(failureOf(cloud->hasFiles(QStringLiteral("a/b"))), "Invalid Orb folder ID");
}

TEST_F(OrbCloudTest, FileChecksAndTheHelixMark) {
  putSphere(QStringLiteral("s"), QStringLiteral("S"));
  // The mark counts only as the text "true", the form this store uses for flags such as "locked".
  // The boolean in the next file reads as unmarked. A content type that is not text becomes empty
  // there and does not fail the listing.
  putFile(QStringLiteral("s"), QStringLiteral("f1"), QStringLiteral("a.txt"), "abc", {{"helix", "true"}});
  putFile(QStringLiteral("s"), QStringLiteral("f2"), QStringLiteral("b.txt"), "abc", {{"helix", true}, {"contentType", 5}});
  const QList<OrvoOrbFile> files = orvo::test::waitFor(cloud->files(QStringLiteral("s")));
  ASSERT_EQ(files.size(), 2);
  EXPECT_TRUE(files[0].helix);
  EXPECT_FALSE(files[1].helix);
  EXPECT_EQ(files[1].contentType, "");
  EXPECT_EQ(files[0].sizeBytes, 3);
  // An accepted path has the form orb/account/sphere/reservation/object. These four lack the
  // reservation level, leave it empty, name another account, and climb with "..". Each pass
  // overwrites the same document f3, so the two good files never cause the failure.
  for (const char* bad : {"orb/u1/s/f3", "orb/u1/s//f3", "orb/u2/s/r/f3", "orb/u1/s/../f3"}) {
    store.put(filePath(QStringLiteral("f3")), {{"id", "f3"}, {"uid", "u1"}, {"sphereId", "s"}, {"name", "c"},
                                               {"storagePath", bad}, {"sizeBytes", "1"}});
    EXPECT_EQ(failureOf(cloud->files(QStringLiteral("s"))), "Invalid Orb file ownership or path") << bad;
  }
}

TEST_F(OrbCloudTest, RepliesWithoutACharsetAreUtf8) {
  // In UTF-8 the letters "ü" and "ß" take two bytes each. Reading them as Latin-1 for want of a
  // declared charset would turn each into two characters and fail the comparison.
  const QByteArray body = QStringLiteral(R"([{"name":"Grüße"}])").toUtf8();
  OrvoHttpResponse plain{200, body, {{"Content-Type", "application/json"}}};
  EXPECT_EQ(OrvoOrbsService::replyJson(plain)[0]["name"], "Grüße");
  // Here "ü" is the single byte 0xFC, which is not valid UTF-8, so the name only comes out right
  // if the charset given in the header is followed.
  OrvoHttpResponse latin{200, QStringLiteral(R"([{"name":"Grüße"}])").toLatin1(), {{"Content-Type", "application/json; charset=ISO-8859-1"}}};
  EXPECT_EQ(OrvoOrbsService::replyJson(latin)[0]["name"], "Grüße");
}

// The sphere and the account's counters are written in one commit, so the count cannot differ from
// the spheres that exist. Flags and counters are stored as text, hence "true" and "1".
TEST_F(OrbCloudTest, ReservedSpheresAreCreatedOnceWithTheCounters) {
  orvo::test::waitFor(cloud->ensureLoadingDock());
  EXPECT_EQ(commits(), 1);
  EXPECT_EQ(field(spherePath(QStringLiteral("loading_dock")), "locked"), "true");
  EXPECT_EQ(field(countersPath(), "sphereCount"), "1");
  EXPECT_EQ(field(countersPath(), "storageUsed"), "0");
  EXPECT_FALSE(field(countersPath(), "createdAt").isEmpty());
  // The second call for the Loading Dock finds it and writes nothing; the Server sphere then adds
  // one commit. That gives 2 commits for 3 calls, and a sphere count of 2.
  orvo::test::waitFor(cloud->ensureLoadingDock());
  orvo::test::waitFor(cloud->ensureServer());
  EXPECT_EQ(commits(), 2);
  EXPECT_EQ(field(countersPath(), "sphereCount"), "2");
  orvo::test::waitFor(cloud->ensureServer());
  EXPECT_EQ(commits(), 2) << "an intact Server sphere is left alone";
  // A reserved sphere whose storage path is not the expected one is reported and not rewritten,
  // since the files recorded under it would belong to another place.
  putSphere(QStringLiteral("server"), QStringLiteral("Server"), {{"storagePath", "orb/u1/elsewhere"}});
  EXPECT_EQ(failureOf(cloud->ensureServer()), "Server folder identity differs");
}

// The name is trimmed before it is measured. Three spaces become an empty name, 121 letters are
// too many, and 120 letters with three spaces around them are accepted and stored without the
// spaces.
TEST_F(OrbCloudTest, CreatingChecksTheNameAndRefusesASecondChangeMeanwhile) {
  EXPECT_EQ(failureOf(cloud->createSphere(QStringLiteral("   "))), "Invalid sphere name");
  EXPECT_EQ(failureOf(cloud->createSphere(QString(121, u'n'))), "Invalid sphere name");
  EXPECT_EQ(commits(), 0);
  // A QCoro task starts running when it is called, so this creation is already under way, though
  // nobody waits for it yet. That is what makes the next call a second change at the same time.
  QCoro::Task<QString> first = cloud->createSphere(QStringLiteral("  ") + QString(120, u'n') + QStringLiteral(" "));
  EXPECT_EQ(failureOf(cloud->createSphere(QStringLiteral("Second"))), "An Orb operation is already running");
  const QString id = orvo::test::waitFor(std::move(first));
  EXPECT_EQ(field(spherePath(id), "name"), QString(120, u'n'));
  EXPECT_EQ(field(spherePath(id), "locked"), "false");
  // The guard must be released when the first creation ends, otherwise the client would refuse
  // every later change.
  EXPECT_NE(failureOf(cloud->createSphere(QStringLiteral("Second"))), "An Orb operation is already running");
}

// The first argument is the sphere that moves and the second is the one that receives it. The name
// is made free among both the child spheres and the files of the receiver, without regard to case:
// "Photos" is taken by the child "photos", "Photos (1)" by a file, so "Photos (2)" is stored.
TEST_F(OrbCloudTest, NestingRenamesAndRefusesCycles) {
  putSphere(QStringLiteral("target"), QStringLiteral("Target"));
  putSphere(QStringLiteral("photos"), QStringLiteral("Photos"));
  putSphere(QStringLiteral("old"), QStringLiteral("photos"), {{"parentSphereId", "target"}});
  putFile(QStringLiteral("target"), QStringLiteral("f1"), QStringLiteral("Photos (1)"), "x");
  orvo::test::waitFor(cloud->initiateSphere(QStringLiteral("photos"), QStringLiteral("target")));
  EXPECT_EQ(field(spherePath(QStringLiteral("photos")), "name"), "Photos (2)");
  EXPECT_EQ(field(spherePath(QStringLiteral("photos")), "parentSphereId"), "target");
  // Repeating the move must be recognised before a free name is looked for, or the sphere could be
  // numbered again because of its own entry in the target.
  const int written = commits();
  orvo::test::waitFor(cloud->initiateSphere(QStringLiteral("photos"), QStringLiteral("target")));
  EXPECT_EQ(commits(), written) << "already nested";
  // Photos lies inside target by now, so putting target into photos would close a loop that no
  // walk up the parents could leave.
  EXPECT_EQ(failureOf(cloud->initiateSphere(QStringLiteral("target"), QStringLiteral("photos"))),
            "A Cloud Orbit cannot contain itself");
  putSphere(QStringLiteral("server"), QStringLiteral("Server"), {{"locked", "true"}});
  // A locked sphere is refused as the receiver too, although the sentence speaks of moving.
  EXPECT_EQ(failureOf(cloud->initiateSphere(QStringLiteral("target"), QStringLiteral("server"))),
            "Reserved Cloud Orbit cannot be moved");
  // No Loading Dock document exists in this test, so the refusal rests on the id alone.
  EXPECT_EQ(failureOf(cloud->initiateSphere(QStringLiteral("loading_dock"), QStringLiteral("target"))),
            "Choose two movable Cloud Orbits");
  EXPECT_EQ(commits(), written);
}

// Commit failures fall into three kinds. A plain refusal ends the operation after one try,
// contention is tried again a limited number of times, and a failed precondition counts as
// contention although it also arrives with status 400. The status word in the body is what tells
// the two 400 answers apart.
TEST_F(OrbCloudTest, RefusedAndContendedCommits) {
  orvo::test::DocumentFault refused;
  refused.status = 400;
  refused.rawBody = QByteArray(R"({"error":{"status":"INVALID_ARGUMENT"}})");
  refused.times = 1;
  store.setFault(QStringLiteral(":commit"), refused);
  EXPECT_EQ(failureOf(cloud->ensureLoadingDock()), "Orb change refused");
  EXPECT_EQ(commits(), 1) << "not retried";
  // No number of times is set, so this fault answers each commit until clearFaults. The count goes
  // from 1 to 5, which means four tries before the client gives up.
  orvo::test::DocumentFault contended;
  contended.status = 409;
  store.setFault(QStringLiteral(":commit"), contended);
  EXPECT_EQ(failureOf(cloud->ensureLoadingDock()), "Orb changed on another device; retry");
  EXPECT_EQ(commits(), 5);
  store.clearFaults();
  // None of the failed commits may have left a sphere behind, or the creation below would find it
  // and write nothing.
  EXPECT_EQ(store.find(spherePath(QStringLiteral("loading_dock"))), nullptr);
  // A precondition that fails once (the store's own 400 FAILED_PRECONDITION) is retried.
  store.put(countersPath(), {{"uid", "u1"}, {"sphereCount", 3}});
  // This fault strikes once and leaves the data unchanged, so the next try goes through. The count
  // goes from 3 to 4 only once, although two commits were sent.
  orvo::test::DocumentFault raced;
  raced.status = 400;
  raced.rawBody = QByteArray(R"({"error":{"status":"FAILED_PRECONDITION"}})");
  raced.times = 1;
  store.setFault(QStringLiteral(":commit"), raced);
  orvo::test::waitFor(cloud->ensureLoadingDock());
  EXPECT_EQ(field(countersPath(), "sphereCount"), "4") << "an integer counter is read and written back as text";
}

// Names are handed out one after another, ignoring case, and each new name counts as taken for the
// next file. So report.pdf becomes (1) because of t1, and REPORT.PDF becomes (2) because of s1's
// new name. The leading dot of .profile does not start an extension, so its number goes at the
// end.
TEST_F(OrbCloudTest, MergeMovesFilesWithFreeNamesAndSurvivesALostCommitAnswer) {
  putSphere(QStringLiteral("target"), QStringLiteral("Target"));
  putSphere(QStringLiteral("source"), QStringLiteral("Source"));
  putFile(QStringLiteral("target"), QStringLiteral("t1"), QStringLiteral("report.pdf"), "1234");
  putFile(QStringLiteral("source"), QStringLiteral("s1"), QStringLiteral("report.pdf"), "12");
  putFile(QStringLiteral("source"), QStringLiteral("s2"), QStringLiteral("REPORT.PDF"), "3");
  putFile(QStringLiteral("source"), QStringLiteral("s3"), QStringLiteral(".profile"), "4");
  putFile(QStringLiteral("target"), QStringLiteral("t2"), QStringLiteral(".profile"), "5");
  orvo::test::DocumentFault lost;
  // The commit lands and its answer is a failure: the merge cannot tell it from an answer that
  // never came, and no short time limit has to race a slow machine.
  lost.status = 503;
  lost.afterEffect = true;
  lost.times = 1;
  store.setFault(QStringLiteral(":commit"), lost);
  orvo::test::waitFor(cloud->mergeSpheres(QStringLiteral("source"), QStringLiteral("target")));
  EXPECT_EQ(field(filePath(QStringLiteral("s1")), "name"), "report (1).pdf");
  EXPECT_EQ(field(filePath(QStringLiteral("s2")), "name"), "REPORT (2).PDF");
  EXPECT_EQ(field(filePath(QStringLiteral("s3")), "name"), ".profile (1)");
  EXPECT_EQ(field(filePath(QStringLiteral("s1")), "sphereId"), "target");
  EXPECT_EQ(field(spherePath(QStringLiteral("source")), "mergedInto"), "target");
  // The target had 2 files of 4 and 1 bytes and the source 3 files of 2, 1 and 1 bytes: 5 files
  // and 9 bytes together. Applying the merge a second time after the lost answer would have given
  // larger totals.
  EXPECT_EQ(field(spherePath(QStringLiteral("target")), "fileCount"), "5");
  EXPECT_EQ(field(spherePath(QStringLiteral("target")), "storageUsed"), "9");
  EXPECT_EQ(field(spherePath(QStringLiteral("source")), "storageUsed"), "0");
  const int written = commits();
  // The mark in mergedInto tells the client that this merge is done, so a repeated call succeeds
  // without writing.
  orvo::test::waitFor(cloud->mergeSpheres(QStringLiteral("source"), QStringLiteral("target")));
  EXPECT_EQ(commits(), written) << "the merge had happened";
  // The merged-away, empty sphere is hidden at the top level.
  EXPECT_EQ(names(orvo::test::waitFor(cloud->visibleFolders())), QStringList{"target"});
  EXPECT_EQ(failureOf(cloud->mergeSpheres(QStringLiteral("target"), QStringLiteral("target"))), "Choose two movable Cloud Orbits");
}

// The source claims 3 files and the listing finds none. Moving the listed files and adding the
// claimed counters would make the target's totals wrong for good, so the merge stops before its
// first commit.
TEST_F(OrbCloudTest, MergeRefusesCountersThatDisagreeWithTheListing) {
  putSphere(QStringLiteral("target"), QStringLiteral("Target"));
  putSphere(QStringLiteral("source"), QStringLiteral("Source"), {{"fileCount", "3"}});
  EXPECT_EQ(failureOf(cloud->mergeSpheres(QStringLiteral("source"), QStringLiteral("target"))),
            "Cloud Orbit changed; reload before combining");
  EXPECT_EQ(commits(), 0);
}

TEST_F(OrbCloudTest, DeletionRemovesFilesObjectsAndCounters) {
  putSphere(QStringLiteral("s"), QStringLiteral("S"));
  putFile(QStringLiteral("s"), QStringLiteral("f1"), QStringLiteral("a"), "abcdef");
  putFile(QStringLiteral("s"), QStringLiteral("f2"), QStringLiteral("b"), "xy");
  // The account total of 3 bytes is smaller than the 8 bytes about to be deleted. Plain
  // subtraction would go below zero, and a negative counter is one that the listing of spheres
  // refuses.
  store.put(countersPath(), {{"uid", "u1"}, {"storageUsed", "3"}, {"fileCount", "2"}, {"sphereCount", "1"}});
  // With its object gone, f2 stands for a deletion that was interrupted between the object and the
  // document.
  storage.remove(field(filePath(QStringLiteral("f2")), "storagePath"));
  putSphere(QStringLiteral("child"), QStringLiteral("Child"), {{"parentSphereId", "s"}});
  EXPECT_EQ(failureOf(cloud->deleteSphere(QStringLiteral("s"))), "Move or delete nested Cloud Orbits first");
  // A sphere marked as deleting takes no uploads, so the check for children has to come before the
  // mark. A refused deletion would otherwise leave the sphere unusable.
  EXPECT_TRUE(field(spherePath(QStringLiteral("s")), "deleting").isEmpty()) << "left unmarked";
  store.remove(spherePath(QStringLiteral("child")));
  orvo::test::waitFor(cloud->deleteSphere(QStringLiteral("s")));
  EXPECT_EQ(store.find(spherePath(QStringLiteral("s"))), nullptr);
  EXPECT_EQ(store.find(filePath(QStringLiteral("f1"))), nullptr);
  EXPECT_EQ(store.find(filePath(QStringLiteral("f2"))), nullptr) << "an object already gone still loses its document";
  EXPECT_TRUE(storage.names().isEmpty());
  EXPECT_EQ(field(countersPath(), "storageUsed"), "0") << "clamped at 0";
  EXPECT_EQ(field(countersPath(), "fileCount"), "0");
  EXPECT_EQ(field(countersPath(), "sphereCount"), "0");
  orvo::test::waitFor(cloud->deleteSphere(QStringLiteral("s")));  // gone: ends quietly
  // The Loading Dock is refused by its id, without a document being present. The Server sphere
  // below has its document, with the lock set.
  EXPECT_EQ(failureOf(cloud->deleteSphere(QStringLiteral("loading_dock"))), "Loading Dock cannot be deleted");
  putSphere(QStringLiteral("server"), QStringLiteral("Server"), {{"locked", "true"}});
  EXPECT_EQ(failureOf(cloud->deleteSphere(QStringLiteral("server"))), "Reserved sphere cannot be deleted");
}

TEST_F(OrbCloudTest, UploadStoresRecordsAndCompletes) {
  // The sphere is marked as merged away. Storing a file must clear the mark, because a sphere that
  // holds something again is no longer an empty remainder to be hidden.
  putSphere(QStringLiteral("s"), QStringLiteral("S"), {{"mergedInto", "t"}});
  const QString path = localFile(QStringLiteral("Prayer list (final).txt"), "hello world");
  const OrvoOrbFile file = orvo::test::waitFor(cloud->uploadFile(QStringLiteral("s"), path));
  EXPECT_EQ(file.name, "Prayer list (final).txt");
  EXPECT_EQ(file.sizeBytes, 11);
  // The object's name carries a simplified file name in which a run of other characters becomes
  // one underscore: " (" turns into "_", and so does ")". The file id in front keeps equal names
  // apart, and the original name is kept in the metadata and the document.
  EXPECT_TRUE(file.storagePath.endsWith(u'/' + file.id + QStringLiteral("-Prayer_list_final_.txt"))) << file.storagePath.toStdString();
  EXPECT_TRUE(file.storagePath.startsWith(QStringLiteral("orb/u1/s/") + transfers->reserved.value(0) + u'/'));
  const orvo::test::StoredObject* object = storage.find(file.storagePath);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->bytes, "hello world");
  EXPECT_EQ(object->customMetadata["originalName"], "Prayer list (final).txt");
  EXPECT_EQ(field(filePath(file.id), "name"), "Prayer list (final).txt");
  EXPECT_TRUE(field(filePath(file.id), "downloadUrl").contains(QStringLiteral("alt=media&token=")));
  EXPECT_EQ(field(spherePath(QStringLiteral("s")), "fileCount"), "1");
  EXPECT_EQ(field(spherePath(QStringLiteral("s")), "mergedInto"), "");
  EXPECT_EQ(field(countersPath(), "storageUsed"), "11");
  ASSERT_EQ(transfers->finalized.size(), 1);
  // The second value says whether the upload was completed. A reservation is settled exactly once,
  // here with true and in the rollback test with false.
  EXPECT_TRUE(transfers->finalized[0].second);
  // Listing the sphere sends the new record through the same ownership and path checks as any
  // other document, so the upload must write what the listing accepts.
  const QList<OrvoOrbFile> listed = orvo::test::waitFor(cloud->files(QStringLiteral("s")));
  ASSERT_EQ(listed.size(), 1);
  EXPECT_EQ(listed[0].name, file.name);
}

// Each case breaks one later step than the case before: the upload, its reply, the download
// address, the commit. Whatever the step, the object is removed, no file document stays and the
// reservation is settled as not completed. The local file and the sphere are shared by all cases.
TEST_F(OrbCloudTest, UploadRollsBackAtEveryFailurePoint) {
  putSphere(QStringLiteral("s"), QStringLiteral("S"));
  const QString path = localFile(QStringLiteral("a.bin"), "0123456789");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* sentence;
  };
  // Faults with times = 1 hit a single request and the next would succeed. The failures expected
  // here therefore also show that neither a refused upload nor a commit refused with 403 is sent
  // again.
  const Case cases[] = {
      {"upload refused", [this] { storage.setUploadFault({.status = 500, .times = 1}); }, "Upload failed"},
      {"reply names another object",
       [this] { storage.setUploadFault({.rawBody = QByteArray(R"({"name":"orb/u1/s/x","size":"10"})"), .times = 1}); },
       "Uploaded object mismatch"},
      {"no download token anywhere",
       [this] {
         // Both sources must be silent, since a token missing from the upload reply is looked up
         // in the object's metadata.
         storage.uploadRepliesWithoutTokens = true;
         storage.metadataWithoutTokens = true;
       },
       "Quorrel file URL unavailable"},
      {"commit refused", [this] { store.setFault(QStringLiteral(":commit"), {{.status = 403, .times = 1}}); }, "Orb change refused"},
      {"sphere deleted meanwhile",
       [this] {
         // The handler answers each commit, so the retries for a failed precondition run out. A
         // fault that struck once would be overcome by the second try.
         store.setOperation(QStringLiteral("commit"), [](const orvo::test::DocumentStoreServer::OperationRequest&) {
           return orvo::test::DocumentStoreServer::error(400, QStringLiteral("FAILED_PRECONDITION"));
         });
       },
       "Orb changed on another device; retry"},
  };
  for (const Case& c : cases) {
    transfers->finalized.clear();
    c.arrange();
    EXPECT_EQ(failureOf(cloud->uploadFile(QStringLiteral("s"), path)), QString::fromLatin1(c.sentence)) << c.what;
    EXPECT_TRUE(storage.names().isEmpty()) << c.what;
    ASSERT_EQ(transfers->finalized.size(), 1) << c.what;
    EXPECT_FALSE(transfers->finalized[0].second) << c.what;
    EXPECT_TRUE(store.collection(QStringLiteral("orb_files")).isEmpty()) << c.what;
    // All switches are put back after each case, because one left on would make the next case fail
    // at the wrong step.
    storage.uploadRepliesWithoutTokens = storage.metadataWithoutTokens = false;
    storage.setUploadFault({.times = 0});
    store.clearFaults();
    store.setOperation(QStringLiteral("commit"), {});
  }
}

TEST_F(OrbCloudTest, UploadRefusalsBeforeAnyObject) {
  putSphere(QStringLiteral("s"), QStringLiteral("S"));
  putSphere(QStringLiteral("gone"), QStringLiteral("Gone"), {{"deleting", "true"}});
  const QString path = localFile(QStringLiteral("a.bin"), "0123456789");
  // An empty file and a sphere marked as deleting are refused before the reservation, so no
  // allowance is held for an upload that cannot start.
  EXPECT_EQ(failureOf(cloud->uploadFile(QStringLiteral("s"), localFile(QStringLiteral("empty"), {}))), "Select a nonempty file");
  EXPECT_EQ(failureOf(cloud->uploadFile(QStringLiteral("gone"), path)), "Sphere unavailable");
  EXPECT_TRUE(transfers->reserved.isEmpty());
  transfers->allowed = false;
  EXPECT_EQ(failureOf(cloud->uploadFile(QStringLiteral("s"), path)), "Upload allowance refused");
  transfers->allowed = true;
  // A reservation reply of any other shape is a refusal, read through its fields (never past them).
  for (const char* reply : {R"({"allowed":true})", R"({"allowed":true,"reservationId":null})",
                            R"({"allowed":true,"reservationId":7})", R"({"allowed":true,"reservationId":"a/b"})",
                            R"({"allowed":true,"reservationId":""})", R"({"allowed":1,"reservationId":"r1"})",
                            R"({"allowed":"true","reservationId":"r1"})", R"({"reservationId":"r1"})"}) {
    // Only a boolean true together with a nonempty text id is an allowance. The id becomes a level
    // of the object's path, so one with a slash, such as "a/b", would change where the object
    // lies.
    transfers->scripted[QStringLiteral("reserveOsUpload")] = {
        orvo::test::FunctionReply::result(nlohmann::ordered_json::parse(reply))};
    EXPECT_EQ(failureOf(cloud->uploadFile(QStringLiteral("s"), path)), "Upload allowance refused") << reply;
  }
  struct Case {
    orvo::test::FunctionReply reply;
    OrvoOrbUploadIssue issue;
  };
  // The HTTP status chooses the issue unless the body names one: the second reply is a 500 whose
  // body says "unauthenticated", and it counts as a sign-in problem. A body that is not JSON, as
  // with the 403, leaves the status to decide.
  const Case cases[] = {
      {orvo::test::FunctionReply::raw(429, "{}"), OrvoOrbUploadIssue::allowance},
      {orvo::test::FunctionReply::raw(500, R"({"error":{"status":"unauthenticated"}})"), OrvoOrbUploadIssue::signIn},
      {orvo::test::FunctionReply::raw(403, "not json"), OrvoOrbUploadIssue::permission},
      {orvo::test::FunctionReply::raw(503, "{}"), OrvoOrbUploadIssue::unavailable},
  };
  for (const Case& c : cases) {
    transfers->scripted[QStringLiteral("reserveOsUpload")] = {c.reply};
    try {
      orvo::test::waitFor(cloud->uploadFile(QStringLiteral("s"), path));
      ADD_FAILURE() << "succeeded";
    } catch (const OrvoOrbUploadException& error) {
      EXPECT_EQ(error.issue(), c.issue);
      EXPECT_EQ(error.userMessage(), OrvoOrbUploadException::userMessageOf(c.issue));
    }
  }
  EXPECT_TRUE(transfers->finalized.isEmpty()) << "nothing to settle before a reservation";
  EXPECT_TRUE(storage.names().isEmpty());
}

// By the time completion is reported, object and document are stored, so a failed report must not
// roll them back. One failure is covered by a second report and the upload succeeds; two failures
// end as finalizationPending, with the file kept.
TEST_F(OrbCloudTest, CompletionIsReportedAgainAndOtherwisePending) {
  putSphere(QStringLiteral("s"), QStringLiteral("S"));
  const QString path = localFile(QStringLiteral("a.bin"), "0123456789");
  const auto failed = orvo::test::FunctionReply::raw(503, "{}");
  transfers->scripted[QStringLiteral("finalizeOsUpload")] = {failed};
  const OrvoOrbFile file = orvo::test::waitFor(cloud->uploadFile(QStringLiteral("s"), path));
  EXPECT_NE(storage.find(file.storagePath), nullptr);
  transfers->scripted[QStringLiteral("finalizeOsUpload")] = {failed, failed};
  try {
    orvo::test::waitFor(cloud->uploadFile(QStringLiteral("s"), path));
    ADD_FAILURE() << "succeeded";
  } catch (const OrvoOrbUploadException& error) {
    EXPECT_EQ(error.issue(), OrvoOrbUploadIssue::finalizationPending);
  }
  EXPECT_EQ(store.collection(QStringLiteral("orb_files")).size(), 2) << "the file stays recorded";
  EXPECT_EQ(storage.names().size(), 2);
  // A missing token in the upload reply is found in the object's metadata.
  storage.uploadRepliesWithoutTokens = true;
  orvo::test::waitFor(cloud->uploadFile(QStringLiteral("s"), path));
  EXPECT_EQ(storage.names().size(), 3);
}

TEST_F(OrbCloudTest, DownloadRecordsTheTransferOnceAndStreams) {
  putSphere(QStringLiteral("s"), QStringLiteral("S"));
  const QString name = QStringLiteral("Grüße – ü.txt");
  const QByteArray bytes = QByteArray(300000, 'b');
  const QString path = localFile(name, bytes);
  const OrvoOrbFile uploaded = orvo::test::waitFor(cloud->uploadFile(QStringLiteral("s"), path));
  const QList<OrvoOrbFile> files = orvo::test::waitFor(cloud->files(QStringLiteral("s")));
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].name, name) << "a non-ASCII name comes back unchanged";
  std::unique_ptr<OrvoOrbByteStream> stream = orvo::test::waitFor(cloud->download(files[0]));
  // The transfer is on record as soon as the stream is handed over, before any of it has been
  // saved.
  ASSERT_EQ(transfers->transfers.size(), 1);
  EXPECT_EQ(transfers->transfers[0]["bytes"], bytes.size());
  EXPECT_EQ(transfers->transfers[0]["service"], "orbs");
  const QString saved = orvo::test::waitFor(orvoSaveOrbDownload([] { return true; }, dir.path() + QStringLiteral("/out"), files[0].sizeBytes,
                                                    files[0].name, std::move(stream)));
  // For the local file each character outside the plain set becomes its own underscore and spaces
  // stay: "ü" and "ß" give two, the dash and the last "ü" one each. Runs are not joined as they
  // are in object names.
  EXPECT_TRUE(saved.endsWith(QStringLiteral("/Gr__e _ _.txt")));
  QFile out(saved);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  EXPECT_EQ(out.readAll(), bytes);
  EXPECT_EQ(storage.requests().last().header("authorization"), "Firebase " + token.toUtf8());

  // A file without a size is refused before the transfer is recorded, so the number of calls stays
  // the same.
  OrvoOrbFile empty = files[0];
  empty.sizeBytes = 0;
  const int before = functions.count(QStringLiteral("/recordOsTransfer"));
  EXPECT_EQ(failureOf(cloud->download(empty)), "Invalid Orb download");
  EXPECT_EQ(functions.count(QStringLiteral("/recordOsTransfer")), before);
  // An answer lost after the transfer was recorded is never sent again (its key holds the time).
  transfers->scripted[QStringLiteral("recordOsTransfer")] = {orvo::test::FunctionReply::result({{"recorded", true}}).lost()};
  EXPECT_NE(failureOf(cloud->download(files[0])), "succeeded");
  EXPECT_EQ(functions.count(QStringLiteral("/recordOsTransfer")), before + 1);
  // The scripted lost answer is used up, so recording works again and the failure comes from the
  // object storage alone.
  storage.setFault(uploaded.storagePath, {.status = 403});
  EXPECT_EQ(failureOf(cloud->download(files[0])), "Orb download failed");
}

// The account check comes before any request, and spheres put by the fixture are not requests, so
// the count stays 0. A missing token is a separate failure: listing reports the identity as
// unavailable, while a change asks for sign-in.
TEST_F(OrbCloudTest, EveryOperationStopsWhenTheAccountChanges) {
  putSphere(QStringLiteral("s"), QStringLiteral("S"));
  current = false;
  EXPECT_EQ(failureOf(cloud->folders()), "Account changed");
  EXPECT_EQ(failureOf(cloud->createSphere(QStringLiteral("N"))), "Account changed");
  EXPECT_EQ(store.requests().size(), 0);
  current = true;
  token.clear();
  EXPECT_EQ(failureOf(cloud->folders()), "Phone identity unavailable");
  EXPECT_EQ(failureOf(cloud->ensureLoadingDock()), "Sign in required");
}

}  // namespace
