/*
 * These tests run the module library end to end against a local server with a fake callable
 * backend and a temporary home folder. A test publishes modules on the fake, loads through a newly
 * built NavigatorLibrary, then checks the module or failure text, the files left in the cache and
 * the requests the server recorded. What one load leaves for the next is therefore seen through
 * the cache folder. The later tests put links, misnamed files or faulty replies in the way, and
 * the last one checks the module naming rules without a server.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <nlohmann/json.hpp>

#include "app/bible_study/navigator_commentaries.h"
#include "app/bible_study/navigator_library.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_study_library.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::RecordedRequest;
using orvo::test::StudyLibraryFunctions;
using orvo::test::TempHome;
using orvo::test::TestResponse;
using orvo::test::TestServer;
using orvo::test::failureOf;

namespace {

// Members are built in the order declared: library takes backend, so it has to come after it, and
// the constructor body attaches the backend once the server exists.
struct LibraryRig : ::testing::Test {
  TempHome home;
  TestServer server;
  FakeFirebaseBackend backend{OrvoClock::system()};
  StudyLibraryFunctions library{backend};

  LibraryRig() { backend.serveOn(server); }

  NavigatorLibraryOptions options() const {
    NavigatorLibraryOptions o;
    o.endpoint = server.url(QStringLiteral("/navigatorLibrary"));
    o.ssl = server.clientSslConfiguration();
    return o;
  }
  // Each call gives a new library, so a second load cannot be answered from an earlier object's
  // members, and has to use the cache folder or the server.
  NavigatorLibrary make() const { return NavigatorLibrary(options()); }
  QString cache() const { return home.dataHome() + QStringLiteral("/orvo/navigator/library"); }
  // Hidden and system entries are listed too, so a leftover dot-named temporary file would break
  // the exact comparisons in the tests. Sorting by name keeps those comparisons stable.
  QStringList cacheFiles() const {
    return QDir(cache()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }
  // The temporary library lives to the end of the full expression, so it outlasts the wait on its
  // own task.
  StudyModule load(const QString& id) { return orvo::test::waitFor(make().load(id)); }
  QString loadFailure(const QString& id) { return failureOf(make().load(id)); }
  static QStringList ids(const QList<StudyModuleManifest>& manifests) {
    QStringList list;
    for (const StudyModuleManifest& m : manifests) list << m.id;
    return list;
  }
  // Writes a module's envelope into the cache as if it had been fetched.
  void seedCache(const StudyLibraryFunctions::Module& module, const QString& fileId) {
    // No sidecar is written here, so a test can see how a bare module file is treated. The file
    // name is passed separately from the module, which lets a test store a module under the wrong
    // name. A failed open ends only this helper, not the calling test.
    QDir().mkpath(cache());
    QFile file(cache() + QLatin1Char('/') + fileId + QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(orvoJsonEncodeBytes(module.envelope()));
  }
};

}  // namespace

TEST_F(LibraryRig, DownloadsOnceAndServesTheVerifiedCacheWhileTheCatalogAgrees) {
  library.publish(QStringLiteral("john-gill-psa"), 3);
  const StudyModule first = load(QStringLiteral("john-gill-psa"));
  EXPECT_EQ(first.manifest().id, "john-gill-psa");
  EXPECT_EQ(first.records().size(), 3);
  EXPECT_EQ(cacheFiles(), (QStringList{"john-gill-psa.json", "john-gill-psa.manifest.json"}));
  // The cache file is the envelope as received, extra keys included; the sidecar the manifest's encoding.
  QFile envelope(cache() + "/john-gill-psa.json");
  ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
  EXPECT_EQ(orvoJsonParse(envelope.readAll(), "bad")["served"], "fake");
  QFile sidecar(cache() + "/john-gill-psa.manifest.json");
  ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
  EXPECT_EQ(sidecar.readAll(), first.manifest().encoded());

  // The same three records must come back without a second download; the list of actions below
  // proves it.
  EXPECT_EQ(load(QStringLiteral("john-gill-psa")).records().size(), 3);
  QStringList actions;
  for (const FunctionCall& call : backend.callsOf(QStringLiteral("navigatorLibrary"))) {
    actions << QString::fromStdString(call.data["action"].get<std::string>());
    EXPECT_TRUE(call.authorization.isEmpty());  // no credential of any kind
  }
  // The first load asks for the catalog and then the module. The second asks for the catalog
  // alone, because its entry still agrees with the cached manifest.
  EXPECT_EQ(actions, (QStringList{"catalog", "module", "catalog"}));
  for (const RecordedRequest& request : server.requests()) {
    EXPECT_TRUE(request.header("authorization").isEmpty());
    EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
  }
  // The body is compared byte for byte, so added keys or spacing in the request would fail here.
  EXPECT_EQ(server.requests().value(0).body, R"({"data":{"action":"catalog"}})");

  // A changed manifest in the catalog replaces the cached copy.
  library.publish(QStringLiteral("john-gill-psa"), 4, QStringLiteral("2"));
  // Four records instead of three show that the new revision was fetched. The file list stays the
  // same, so the old pair was replaced and not added to.
  EXPECT_EQ(load(QStringLiteral("john-gill-psa")).records().size(), 4);
  EXPECT_EQ(cacheFiles(), (QStringList{"john-gill-psa.json", "john-gill-psa.manifest.json"}));
}

TEST_F(LibraryRig, OfflineAndWithdrawnModulesFallBackToTheCache) {
  // With nothing cached the two failures stay distinct: a reachable catalog without the id gives
  // the first text, an unreachable service the second.
  EXPECT_EQ(loadFailure(QStringLiteral("john-gill-psa")), "Didedevad resource unavailable.");
  backend.networkDown = true;
  EXPECT_EQ(loadFailure(QStringLiteral("john-gill-psa")), "The service could not be reached.");
  backend.networkDown = false;

  library.publish(QStringLiteral("john-gill-psa"), 3);
  load(QStringLiteral("john-gill-psa"));
  // The newer revision has five records, so the count of three below can only come from the cached
  // first revision.
  library.publish(QStringLiteral("john-gill-psa"), 5, QStringLiteral("2"));
  backend.networkDown = true;  // offline: the cached copy, however old
  EXPECT_EQ(load(QStringLiteral("john-gill-psa")).records().size(), 3);
  EXPECT_EQ(ids(orvo::test::waitFor(make().catalog())), QStringList{"john-gill-psa"});
  backend.networkDown = false;

  library.withdraw(QStringLiteral("john-gill-psa"));
  library.publish(QStringLiteral("adam-clarke-gen"));
  // The service answers here but no longer lists the module, and the cached copy is still served.
  // The online catalog in the next check shows what the service offers, without adding cached
  // modules.
  EXPECT_EQ(load(QStringLiteral("john-gill-psa")).records().size(), 3);
  EXPECT_EQ(ids(orvo::test::waitFor(make().catalog())), QStringList{"adam-clarke-gen"});

  // A module that does not match its catalog entry is refused, and the cached copy stays in use.
  library.publish(QStringLiteral("john-gill-psa"), 5, QStringLiteral("3"));
  ordered_json other = library.modules[QStringLiteral("adam-clarke-gen")].manifest;
  other["title"] = "Another title";
  library.servedManifest = other;
  EXPECT_EQ(load(QStringLiteral("john-gill-psa")).records().size(), 3);
  // This module was published but never loaded, so there is no cached copy to fall back on and the
  // mismatch itself comes out. The load before it met the same mismatch but had three cached
  // records to return.
  EXPECT_EQ(loadFailure(QStringLiteral("adam-clarke-gen")), "Catalog and resource identity differ.");
}

TEST_F(LibraryRig, RefusedIdsNeverReachTheDiskOrTheNetwork) {
  EXPECT_EQ(loadFailure(QStringLiteral("John-gill-psa")), "Invalid Didedevad resource ID.");
  EXPECT_EQ(loadFailure(QStringLiteral("../x")), "Invalid Didedevad resource ID.");
  // Both ids are refused before a request is made, and the next check shows that not even the
  // cache folder was created.
  EXPECT_EQ(server.requestCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(cache()));

  // Excluded families, even when cached and offered.
  for (const QString& id : {QStringLiteral("matthew-henry-gen"), QStringLiteral("haydock")}) {
    library.publish(id);
    seedCache(StudyLibraryFunctions::makeModule(id), id);
    // The exception type matters here as well as the text, so the load is caught by hand: an error
    // of another type escapes this handler and fails the test.
    try {
      orvo::test::waitFor(make().load(id));
      ADD_FAILURE() << id.toStdString();
    } catch (const OrvoStateError& error) {
      EXPECT_EQ(error.message(), "This commentary is not included in the desktop edition.");
    }
  }
  library.publish(QStringLiteral("john-gill-gen"));
  // The service now offers three modules, but the two of excluded families are filtered out of the
  // list. Their seeded files are still on disk, and the cached list below leaves them out too.
  EXPECT_EQ(ids(orvo::test::waitFor(make().catalog())), QStringList{"john-gill-gen"});
  EXPECT_TRUE(ids(orvo::test::waitFor(make().cachedManifests())).isEmpty());
}

TEST_F(LibraryRig, CachedManifestsComeFromSidecarsOrVerifiedFiles) {
  const auto gill = StudyLibraryFunctions::makeModule(QStringLiteral("john-gill-psa"));
  const auto clarke = StudyLibraryFunctions::makeModule(QStringLiteral("adam-clarke-psa"));
  seedCache(gill, QStringLiteral("john-gill-psa"));
  seedCache(clarke, QStringLiteral("adam-clarke-psa"));
  seedCache(clarke, QStringLiteral("misnamed"));  // verifies, but names another id
  // A sidecar of another id is ignored; the module file is verified and a right sidecar written.
  QFile wrong(cache() + "/john-gill-psa.manifest.json");
  ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
  wrong.write(StudyModuleManifest::fromJson(clarke.manifest).encoded());
  // Closing puts the bytes on disk before the library reads them, and lets the same object be
  // opened again below to read what replaced them.
  wrong.close();
  // Opening for writing is enough to create an empty file, and the temporary object closes it at
  // once. Neither this name nor the dot-named one may appear in the list.
  QFile(cache() + "/notes.txt").open(QIODevice::WriteOnly);
  QFile(cache() + "/.john-gill-psa.json-1.tmp").open(QIODevice::WriteOnly);

  // Five files that are not sidecars lie in the folder, yet two ids come back: the misnamed copy,
  // the text file and the temporary file are passed over.
  EXPECT_EQ(ids(orvo::test::waitFor(make().cachedManifests())), (QStringList{"adam-clarke-psa", "john-gill-psa"}));
  ASSERT_TRUE(wrong.open(QIODevice::ReadOnly));
  EXPECT_EQ(wrong.readAll(), StudyModuleManifest::fromJson(gill.manifest).encoded());

  // Offline, the catalog is what the cache holds.
  backend.networkDown = true;
  EXPECT_EQ(ids(orvo::test::waitFor(make().catalog())), (QStringList{"adam-clarke-psa", "john-gill-psa"}));
}

TEST_F(LibraryRig, LinksInTheCacheAreNeverFollowed) {
  library.publish(QStringLiteral("john-gill-psa"));
  load(QStringLiteral("john-gill-psa"));
  // The module file replaced by a link to a valid copy: not read, and never written through.
  const QString outside = home.path("outside.json");
  // The real file is moved out and linked back under its old name, so following the link would
  // yield a perfectly valid module.
  QFile::rename(cache() + "/john-gill-psa.json", outside);
  ASSERT_TRUE(QFile::link(outside, cache() + "/john-gill-psa.json"));
  backend.networkDown = true;
  // With the network down the cache is the last resort, so the network failure shows that the
  // linked copy was not accepted.
  EXPECT_EQ(loadFailure(QStringLiteral("john-gill-psa")), "The service could not be reached.");
  backend.networkDown = false;
  library.publish(QStringLiteral("john-gill-psa"), 3, QStringLiteral("2"));
  // Online, the new revision is offered, but the load fails because its place in the cache is
  // taken by a link.
  EXPECT_EQ(loadFailure(QStringLiteral("john-gill-psa")), "Unsafe Didedevad cache entry.");
  // The outside file still has the size of the first module's envelope, so the three-record
  // revision was not written through the link.
  EXPECT_EQ(QFile(outside).size(), orvoJsonEncodeBytes(StudyLibraryFunctions::makeModule("john-gill-psa").envelope()).size());
  EXPECT_TRUE(ids(orvo::test::waitFor(make().cachedManifests())).isEmpty());
}

TEST_F(LibraryRig, TheCacheFolderMustBeRealFoldersAllTheWay) {
  library.publish(QStringLiteral("john-gill-psa"));
  QDir().mkpath(home.path("elsewhere"));
  QDir().mkpath(home.dataHome());
  // The link replaces a parent of the cache folder and not the folder itself, so checking the last
  // folder alone would miss it.
  ASSERT_TRUE(QFile::link(home.path("elsewhere"), home.dataHome() + "/orvo"));
  EXPECT_EQ(loadFailure(QStringLiteral("john-gill-psa")), "Unsafe Didedevad cache directory.");
  EXPECT_TRUE(ids(orvo::test::waitFor(make().cachedManifests())).isEmpty());
  // Removing the path deletes the link and leaves its target, which the last check needs in order
  // to show that nothing was created there.
  QFile::remove(home.dataHome() + "/orvo");
  QFile(home.dataHome() + "/orvo").open(QIODevice::WriteOnly);  // a file in a folder's place
  EXPECT_EQ(loadFailure(QStringLiteral("john-gill-psa")), "Unsafe Didedevad cache directory.");
  EXPECT_EQ(QDir(home.path("elsewhere")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

// Each case queues one reply to the catalog request and expects one failure text. The requested id
// is neither published nor cached, so no fallback can hide the failure, and even an accepted
// catalog leads to no module request.
TEST_F(LibraryRig, ReplyFaults) {
  library.publish(QStringLiteral("john-gill-psa"));
  // Trailing spaces are legal after a JSON value, so the body can be brought to an exact size and
  // stay a valid, empty catalog. At 31457280 bytes (30 × 1024 × 1024) it is accepted and the load
  // fails later, for want of the module.
  const auto catalogPadded = [](qint64 size) {
    QByteArray body = R"({"result":{"schema":"quorrel.navigator.catalog.v1","modules":[]}})";
    body.append(QByteArray(size - body.size(), ' '));
    return body;
  };
  ordered_json many = ordered_json::array();
  const ordered_json manifest = library.modules[QStringLiteral("john-gill-psa")].manifest;
  // One entry is repeated because the count is what matters. The end of this test shows that a
  // repeated id alone does not invalidate a catalog.
  for (int i = 0; i < 1001; ++i) many.push_back(manifest);
  const struct {
    const char* name;
    // Replies are built when their case runs, so the bodies of 30 MiB are not all created with the
    // table.
    std::function<FunctionReply()> reply;
    qint64 timeLimitMs;
    const char* expected;
  } cases[] = {
      {"exactly 30 MiB", [&] { return FunctionReply::raw(200, catalogPadded(31457280)); }, 20000,
       "Didedevad resource unavailable."},
      {"one byte more, not declared",
       [&] {
         FunctionReply r = FunctionReply::raw(200, catalogPadded(31457281));
         r.shape = [](TestResponse& response) {
           // A chunked reply announces no length, so the excess can only be noticed by counting
           // the bytes as they arrive.
           response.chunked = true;
           response.pieceBytes = 1 << 20;
         };
         return r;
       },
       20000, "Resource response exceeds size limit."},
      {"declared over 30 MiB",
       [&] {
         FunctionReply r = FunctionReply::raw(200, "{}");
         // The body is just two bytes, so the refusal rests on the announced length. It also
         // carries a different text from the counted excess above.
         r.shape = [](TestResponse& response) { response.declaredLength = 31457281; };
         return r;
       },
       20000, "Didedevad library unavailable."},
      {"a gap longer than the limit",
       [&] {
         FunctionReply r = FunctionReply::raw(200, catalogPadded(400));
         r.shape = [](TestResponse& response) {
           // Four pieces of 100 bytes have gaps of 700 ms against a limit of 300 ms. Both are
           // multiplied by the same slowdown, so the gap stays longer than the limit in slow
           // builds.
           response.pieceBytes = 100;
           response.pieceGapMs = 700 * orvo::test::kSlowdown;
         };
         return r;
       },
       300, "The service did not answer in time."},
      {"a redirect",
       [&] {
         FunctionReply r = FunctionReply::raw(302, {});
         r.shape = [](TestResponse& response) { response.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://127.0.0.1:1/x"))); };
         return r;
       },
       20000, "Didedevad library unavailable."},
      {"status 500", [&] { return FunctionReply::error("INTERNAL", "boom"); }, 20000, "Didedevad library unavailable."},
      {"bad UTF-8", [&] { return FunctionReply::raw(200, "{\"result\":{\"schema\":\"\xff\"}}"); }, 20000,
       "Invalid resource JSON."},
      {"not an object", [&] { return FunctionReply::raw(200, "[]"); }, 20000, "Invalid resource JSON."},
      {"result not an object", [&] { return FunctionReply::raw(200, R"({"result":[]})"); }, 20000,
       "Invalid callable response."},
      {"1,001 modules",
       [&] { return FunctionReply::result({{"schema", "quorrel.navigator.catalog.v1"}, {"modules", many}}); }, 20000,
       "Invalid Didedevad catalog."},
      {"wrong schema", [&] { return FunctionReply::result({{"schema", "x"}, {"modules", ordered_json::array()}}); },
       20000, "Invalid Didedevad catalog."},
  };
  for (const auto& c : cases) {
    // Clearing the record lets the request count below belong to this case alone.
    server.clearRequests();
    library.nextReplies = {c.reply()};
    NavigatorLibraryOptions o = options();
    // The sanitizer build is slower everywhere, its connection set-up too.
    o.timeLimitMs = c.timeLimitMs * orvo::test::kSlowdown;
    EXPECT_EQ(failureOf(NavigatorLibrary(o).load(QStringLiteral("adam-clarke-gen"))), QString::fromUtf8(c.expected))
        << c.name;
    EXPECT_EQ(server.requestCount(), 1) << c.name;  // nothing followed, nothing retried
  }

  // Malformed entries among valid ones: the valid ones are listed, the first of one id kept.
  ordered_json duplicate = manifest;
  duplicate["title"] = "Second";
  library.extraCatalogEntries = {5, {{"id", "Bad"}}, duplicate};
  const QList<StudyModuleManifest> listed = orvo::test::waitFor(make().catalog());
  ASSERT_EQ(ids(listed), QStringList{"john-gill-psa"});
  // The title is that of the published entry, not "Second", so the later entry with the same id
  // was dropped.
  EXPECT_EQ(listed[0].title, "Commentary john-gill-psa");
}

TEST(NavigatorCommentaries, IdsAndDefaults) {
  EXPECT_EQ(NavigatorCommentaries::bookCodes().size(), 66);
  // Book numbers start at 1, so 19 gives psa and 66 gives rev. A number past the end, or none,
  // gives no id and does not throw, unlike an excluded commentary.
  EXPECT_EQ(NavigatorCommentaries::moduleId("john-gill", 19), "john-gill-psa");
  EXPECT_EQ(NavigatorCommentaries::moduleId("john-gill", 1), "john-gill-gen");
  EXPECT_EQ(NavigatorCommentaries::moduleId("adam-clarke", 22), "adam-clarke-sng");
  EXPECT_EQ(NavigatorCommentaries::moduleId("jamieson-fausset-brown", 66), "jamieson-fausset-brown-rev");
  EXPECT_EQ(NavigatorCommentaries::moduleId("john-gill", 43), "john-gill-jhn");
  EXPECT_EQ(NavigatorCommentaries::moduleId("john-gill", 67), std::nullopt);
  EXPECT_EQ(NavigatorCommentaries::moduleId("john-gill", std::nullopt), std::nullopt);
  try {
    NavigatorCommentaries::moduleId("matthew-henry", 1);
    FAIL();
  } catch (const OrvoArgumentError& error) {
    EXPECT_EQ(error.argumentName(), "commentary");
  }
  // With the flag set, the book and the commentary are ignored in favour of the dictionary.
  // Without it, and with no commentary named, john-gill is used.
  EXPECT_EQ(NavigatorLibrary::defaultResourceId(19, true, "adam-clarke"), "dictionary-easton");
  EXPECT_EQ(NavigatorLibrary::defaultResourceId(19, false), "john-gill-psa");
  EXPECT_EQ(NavigatorLibrary::defaultResourceId(std::nullopt, false), std::nullopt);
  EXPECT_FALSE(NavigatorCommentaries::availableModule("matthew-henry"));
  EXPECT_FALSE(NavigatorCommentaries::availableModule("haydock-psa"));
  // Exclusion covers the bare family name and the name followed by a hyphen, so a longer word that
  // merely starts the same way stays available.
  EXPECT_TRUE(NavigatorCommentaries::availableModule("haydocks"));
  EXPECT_TRUE(NavigatorCommentaries::availableModule("matthew-henryx"));
  EXPECT_EQ(orvo::test::waitFor(NavigatorLibrary().loadDefault(std::nullopt, false)).size(), 0);
}
