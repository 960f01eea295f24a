/*
 * Exercises the on-disk cache of GLB models against test hosts that serve models and textures and
 * count the requests they get. A fixture owns the hosts, a temporary folder and one lazily built
 * cache, so a test sets up its answers first, then resolves a URL and checks the returned path,
 * the stored bytes and the request count. Malformed containers and the pixel and rebuilt-size
 * limits go straight to the completion step as bytes in memory. The last test needs no fixture and
 * checks how the default folder is picked from an environment map.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <cerrno>
#include <sys/stat.h>

#include "app/common/orvo_files.h"
#include "app/common/orvo_network.h"
#include "app/library/orvo_codex_library.h"
#include "app/library/orvo_codex_model_cache.h"
#include "tests/library/codex_model_builders.h"
#include "tests/support/orvo_codex_hosts.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::CodexHosts;
using orvo::test::codexPng;
using orvo::test::glbDocument;
using orvo::test::glbFile;
using orvo::test::glbModel;
using orvo::test::GlbChunk;
using orvo::test::kGlbBin;
using orvo::test::kGlbJson;
using orvo::test::TestResponse;

// The one message for going over the byte limit, whether the excess shows in a declared length, in
// a streamed texture or in the rebuilt file.
const QString kOverLimit = QStringLiteral("Zovud model exceeds its byte limit.");

// The document and binary chunk of a stored GLB (the builders' layout: JSON chunk, then BIN).
struct Stored {
  // The JSON chunk parsed again, so that tests compare values and not spacing or padding.
  Json document;
  QByteArray binary;
};

// Reads by fixed offsets: the file header takes 12 bytes, the JSON length stands at 12, its type
// at 16 and its text at 20. The BIN header follows the JSON directly, so the binary starts 8 bytes
// past that point. With a JSON chunk of 100 bytes the BIN length is read at 120 and the data from
// 128. Neither magic nor chunk types are checked, so pass only a file the cache has completed.
Stored storedParts(const QByteArray& file) {
  const quint32 jsonLength = qFromLittleEndian<quint32>(file.constData() + 12);
  Stored stored;
  stored.document = orvoJsonParse(file.mid(20, jsonLength), QStringLiteral("bad"));
  const qsizetype bin = 20 + jsonLength;
  stored.binary = file.mid(bin + 8, qFromLittleEndian<quint32>(file.constData() + bin));
  return stored;
}

// Each test gets a fresh fixture, and with it an empty folder and its own request counts. The
// cache is built on first use, so a test can choose its byte limit.
class CodexModelCacheTest : public ::testing::Test {
 protected:
  // The limit counts only on the call that builds the cache; later calls return the existing one
  // and ignore the argument. To change it within a test, reset cache_ first and then call this
  // with the new limit. The default is 32 MiB, far above the models used here.
  OrvoCodexModelCache& cache(qint64 byteLimit = 33554432) {
    if (!cache_) {
      OrvoCodexModelCacheOptions options;
      options.directory = folder.path() + QStringLiteral("/velmor-os/codex-models");
      options.byteLimit = byteLimit;
      options.headTimeoutMs = 2000;
      // Kept short because the stalled download has to wait this long before it fails.
      options.idleTimeoutMs = 300;
      cache_ = std::make_unique<OrvoCodexModelCache>(options);
    }
    return *cache_;
  }
  // Blocks until the model is resolved and returns its path. Use it where success is expected, and
  // failure() where the message of the error is wanted.
  QString resolve(const QString& name) { return orvo::test::waitFor(cache().resolve(hosts.modelUrl(name))); }
  QString failure(const QString& url) { return orvo::test::failureOf(cache().resolve(url)); }
  // What completing these bytes fails with ("" when it passes), without any cache file.
  QString refusal(const QByteArray& bytes) {
    return orvo::test::failureOf(cache().completeModel(hosts.modelUrl(QStringLiteral("m")), bytes));
  }
  // Hidden and System are listed too, so that a leftover under a dot name or a special file such
  // as a FIFO would show up. A folder that was never created gives an empty list, the same as an
  // empty one.
  QStringList filesOnDisk() const {
    return QDir(cache_ ? cache_->directory() : folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
  }
  // A file that can't be opened reads as empty, so compare the result with content that is not
  // empty.
  static QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Members are destroyed in reverse order: the cache goes first, while its folder and the hosts
  // it talks to still exist. Keep cache_ last.
  CodexHosts hosts;
  QTemporaryDir folder;
  std::unique_ptr<OrvoCodexModelCache> cache_;
};

TEST_F(CodexModelCacheTest, OnlyModelUrlsOnTheArtifactHostAreAcceptedBeforeAnyDiskOrNetworkWork) {
  const QString base = QStringLiteral("https://") + hosts.artifactHost() + QStringLiteral("/artifacts/models/");
  const QString name128 = QString(128, u'a');
  // Each entry is a near miss of the accepted form: another scheme or host, a name of 129
  // characters, a leading underscore, a capital extension, a query, a fragment, a subfolder, a
  // letter outside ASCII, the images folder. The long one is computed from the base: base + (240 -
  // base - 3) + 4 for ".glb" comes to 241 whatever the length of the host name. The empty string
  // closes the list.
  const QStringList refused = {
      QStringLiteral("http://") + hosts.artifactHost() + QStringLiteral("/artifacts/models/m.glb"),
      QStringLiteral("https://elsewhere.test/artifacts/models/m.glb"),
      base + QString(129, u'a') + QStringLiteral(".glb"),
      base + QStringLiteral("_m.glb"),
      base + QStringLiteral("m.GLB"),
      base + QStringLiteral("m.glb?x=1"),
      base + QStringLiteral("m.glb#top"),
      base + QStringLiteral("sub/m.glb"),
      base + QStringLiteral("m\u00e9.glb"),
      QStringLiteral("https://") + hosts.artifactHost() + QStringLiteral("/artifacts/images/m.glb"),
      base + QString(240 - base.size() - 3, u'a') + QStringLiteral(".glb"),  // 241 characters
      QString()};
  for (const QString& url : refused) {
    SCOPED_TRACE(url.toStdString());
    // Caught by hand because both the argument name and the message are checked. An error of
    // another type isn't caught here and fails the test.
    try {
      orvo::test::waitFor(cache().resolve(url));
      ADD_FAILURE() << "accepted";
    } catch (const OrvoArgumentError& error) {
      EXPECT_EQ(error.argumentName(), "url");
      EXPECT_EQ(error.message(), "Unsupported artifact model URL.");
    }
  }
  // Both checks come after the whole loop, so one refused URL that reached the host or the disk is
  // enough to fail. The missing folder also shows that building the cache object does not create
  // it.
  EXPECT_EQ(hosts.artifacts.requestCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(cache().directory()));
  // The accepting side of the name rule: 128 characters is the longest tried and passes where 129
  // failed, and a digit may come first, with hyphen and underscore after it.
  EXPECT_TRUE(OrvoCodexModelCache::isModelUrl(base + name128 + QStringLiteral(".glb")));
  EXPECT_TRUE(OrvoCodexModelCache::isModelUrl(base + QStringLiteral("9-a_b.glb")));
}

TEST_F(CodexModelCacheTest, AModelWithEmbeddedTexturesIsStoredExactlyAsDownloaded) {
  // The last argument is the size of the PNG in bytes; it has to agree with the 200 given below as
  // buffer and view length.
  const QByteArray texture = codexPng(4, 4, 200);
  const QByteArray model =
      glbModel(glbDocument(200, Json::array({{{"buffer", 0}, {"byteLength", 200}}}),
                           Json::array({{{"mimeType", "image/png"}, {"bufferView", 0}}})),
               texture);
  hosts.serveModel(QStringLiteral("lamp"), model);
  const QString path = resolve(QStringLiteral("lamp"));

  const QString url = hosts.modelUrl(QStringLiteral("lamp"));
  // The file name is the lower-case hex SHA-256 of the whole URL, so it depends on the URL alone
  // and not on the content. Changing this scheme would orphan the files already cached.
  const QString digest = QString::fromLatin1(QCryptographicHash::hash(url.toLatin1(), QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(path, cache().directory() + u'/' + digest + QStringLiteral(".glb"));
  EXPECT_EQ(readAll(path), model);
  EXPECT_EQ(filesOnDisk(), QStringList{digest + QStringLiteral(".glb")});  // no temporary file left
  const orvo::test::RecordedRequest request = hosts.artifacts.requests().value(0);
  EXPECT_EQ(request.header("user-agent"), "VelmorOS/2.8.1");
  // Neither group nor others may read the stored file; the mask leaves out the owner's bits.
  EXPECT_EQ((QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther)).toInt(), 0);
}

TEST_F(CodexModelCacheTest, TexturesNamedByUrlAreDownloadedOncePaddedAndInlined) {
  // 1001 is deliberately not a multiple of 4, so that padding is needed before the next texture;
  // 64 needs none.
  const QByteArray first = codexPng(8, 8, 1001);
  const QByteArray second = codexPng(2, 2, 64);
  hosts.serveTexture(QStringLiteral("skin"), first);
  hosts.serveTexture(QStringLiteral("eyes"), second);
  // The first two entries name the same texture, once relative to the model and once by its full
  // URL. They must be recognised as one, which is why the request counts below are 1 each.
  const Json images = Json::array({{{"uri", "../images/skin.png"}, {"name", "a"}},
                                   {{"uri", hosts.textureUrl(QStringLiteral("skin")).toStdString()}},
                                   {{"uri", "../images/eyes.png"}}});
  const QByteArray original = QByteArray(8, 'b');
  hosts.serveModel(QStringLiteral("bust"), glbModel(glbDocument(8, Json::array(), images), original));

  const Stored stored = storedParts(readAll(resolve(QStringLiteral("bust"))));
  EXPECT_EQ(hosts.requestsFor(QStringLiteral("/artifacts/images/skin.png")), 1);
  EXPECT_EQ(hosts.requestsFor(QStringLiteral("/artifacts/images/eyes.png")), 1);
  // The textures go after the 8 original bytes. The first starts at 8 and its view keeps the true
  // length 1001, while the space it takes is rounded up to 1004; so the second starts at 1012 and
  // the buffer ends at 1076.
  const Json expectedViews = Json::array({{{"buffer", 0}, {"byteOffset", 8}, {"byteLength", 1001}},
                                          {{"buffer", 0}, {"byteOffset", 8 + 1004}, {"byteLength", 64}}});
  EXPECT_EQ(stored.document["bufferViews"], expectedViews);
  // The uri gives way to a type and a view index, and other members such as the name survive. The
  // two images of one texture share view 0, so its bytes are stored once.
  EXPECT_EQ(stored.document["images"], (Json::array({{{"name", "a"}, {"mimeType", "image/png"}, {"bufferView", 0}},
                                                    {{"mimeType", "image/png"}, {"bufferView", 0}},
                                                    {{"mimeType", "image/png"}, {"bufferView", 1}}})));
  EXPECT_EQ(stored.document["buffers"][0]["byteLength"], 8 + 1004 + 64);
  // The three zero bytes are the padding from 1001 to 1004. They belong to no view.
  EXPECT_EQ(stored.binary, original + first + QByteArray(3, '\0') + second);
}

TEST_F(CodexModelCacheTest, ACompletedCacheFileAnswersWithoutTheNetworkAndADamagedOneIsReplaced) {
  hosts.serveTexture(QStringLiteral("t"), codexPng(2, 2));
  hosts.serveModel(QStringLiteral("m"),
                   glbModel(glbDocument(4, Json::array(), Json::array({{{"uri", "../images/t.png"}}}))));
  const QString path = resolve(QStringLiteral("m"));
  const QByteArray completed = readAll(path);
  const int requests = hosts.artifacts.requestCount();
  // One request for the model and one for its texture; the counts below build on this.
  EXPECT_EQ(requests, 2);

  // Offline: every route answers 404 from now on, yet the stored model needs nothing.
  hosts.serveModel(QStringLiteral("m"), TestResponse::text(404, "gone"));
  // With both routes failing, a resolve that still asked the network would throw, so success here
  // can only come from the stored file.
  hosts.serveTexture(QStringLiteral("t"), TestResponse::text(404, "gone"));
  EXPECT_EQ(resolve(QStringLiteral("m")), path);
  EXPECT_EQ(hosts.artifacts.requestCount(), requests);

  // A truncated file fails its check: downloaded again and replaced whole.
  hosts.serveModel(QStringLiteral("m"), glbModel(glbDocument(4, Json::array(), Json::array({{{"uri", "../images/t.png"}}}))));
  hosts.serveTexture(QStringLiteral("t"), codexPng(2, 2));
  // Cutting 5 bytes leaves the header's length field larger than the file, which marks it as
  // damaged. The cached copy has to be checked on each use and not merely found.
  orvoAtomicWriteFile(path, completed.left(completed.size() - 5));
  EXPECT_EQ(resolve(QStringLiteral("m")), path);
  EXPECT_EQ(readAll(path), completed);
  // The model and the texture are both fetched again, making 4 requests in all; nothing is
  // salvaged from the damaged file.
  EXPECT_EQ(hosts.artifacts.requestCount(), requests + 2);
}

TEST_F(CodexModelCacheTest, OnlyARegularFileCountsAsTheCacheFile) {
  const QString path = cache().cachePath(hosts.modelUrl(QStringLiteral("m")));
  // mkfifo does not create parent folders, and the cache has not made its own yet, so the folder
  // is created first.
  orvoEnsurePrivateDirectory(cache().directory());
  // Opening a FIFO for reading blocks until a writer comes, and none ever does here. The cache
  // must therefore look at the kind of file before opening it; otherwise this test would hang
  // rather than fail on a value.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  const QByteArray model = glbModel(glbDocument(4, Json::array(), nullptr));
  hosts.serveModel(QStringLiteral("m"), model);
  EXPECT_EQ(resolve(QStringLiteral("m")), path);  // never waits on the FIFO
  EXPECT_TRUE(QFileInfo(path).isFile());
  EXPECT_EQ(readAll(path), model);
}

TEST_F(CodexModelCacheTest, ConcurrentRequestsForOneModelShareOneResolution) {
  // The gate holds the answer back so that the first resolution is surely unfinished when the
  // second call arrives. Without it the second call might simply find the finished file.
  auto gate = std::make_shared<orvo::test::TestGate>();
  TestResponse held = CodexHosts::binary(glbModel(glbDocument(4, Json::array(), nullptr)));
  held.heldBy = gate;
  hosts.serveModel(QStringLiteral("m"), held);
  auto first = cache().resolve(hosts.modelUrl(QStringLiteral("m")));
  auto second = cache().resolve(hosts.modelUrl(QStringLiteral("m")));
  // Waits for the request to reach the host before the gate opens. The final count shows that the
  // second caller never sent one of its own.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return hosts.artifacts.requestCount() == 1; }));
  gate->release();
  EXPECT_EQ(orvo::test::waitFor(std::move(first)), orvo::test::waitFor(std::move(second)));
  EXPECT_EQ(hosts.artifacts.requestCount(), 1);
}

TEST_F(CodexModelCacheTest, FailedDownloadsLeaveNothingOnDisk) {
  const QByteArray model = glbModel(glbDocument(4, Json::array(), Json::array({{{"uri", "../images/t.png"}}})));
  TestResponse overDeclared = CodexHosts::binary(glbModel(glbDocument(4, Json::array(), nullptr)));
  // Declares one byte more than the 4096 limit set below and sends no body, so the refusal has to
  // come from the declared length. Waiting for the body would end in the timeout message instead.
  overDeclared.declaredLength = 4097;
  overDeclared.stallAfterBodyBytes = 0;
  TestResponse overStreamed = CodexHosts::binary(codexPng(2, 2, 5000));
  // A chunked answer carries no length in advance, so the limit has to be applied while the pieces
  // arrive. The 5000 bytes are over 4096 on their own, before the model is counted.
  overStreamed.chunked = true;
  overStreamed.pieceBytes = 1024;
  TestResponse stalled = CodexHosts::binary(codexPng(2, 2, 1000));
  // Sends 100 of 1000 bytes and then goes silent, which the 300 ms idle timeout ends. The answer
  // had already begun, so this covers silence between pieces and not a late start.
  stalled.stallAfterBodyBytes = 100;
  TestResponse moved = TestResponse::text(302, "");
  // Points to a texture that is not served here. The expected message names 302, so the redirect
  // is reported as a failure and not followed.
  moved.headers.append({QByteArrayLiteral("Location"), hosts.textureUrl(QStringLiteral("u")).toUtf8()});
  struct Case {
    const char* name;
    QByteArray modelBytes;
    // An empty answer means the normal one: modelBytes for the model, a small PNG for the texture.
    // Each case thus replaces just the side it is about.
    std::optional<TestResponse> modelAnswer;
    std::optional<TestResponse> textureAnswer;
    QString outcome;
  } cases[] = {
      {"texture 404", model, std::nullopt, TestResponse::text(404, "no"), QStringLiteral("Zovud model request failed (404).")},
      {"model 500", model, TestResponse::text(500, "no"), std::nullopt, QStringLiteral("Zovud model request failed (500).")},
      {"texture redirected", model, std::nullopt, moved, QStringLiteral("Zovud model request failed (302).")},
      {"declared over the cap", {}, overDeclared, std::nullopt, kOverLimit},
      {"texture over the budget left", model, std::nullopt, overStreamed, kOverLimit},
      {"stall between pieces", model, std::nullopt, stalled, QStringLiteral("The service did not answer in time.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hosts.serveModel(QStringLiteral("m"), c.modelAnswer.value_or(CodexHosts::binary(c.modelBytes)));
    hosts.serveTexture(QStringLiteral("t"), c.textureAnswer.value_or(CodexHosts::binary(codexPng(2, 2))));
    // The old cache has to go before the next line, or cache(4096) would return it with its old
    // limit.
    cache_.reset();
    cache(4096);
    EXPECT_EQ(failure(hosts.modelUrl(QStringLiteral("m"))), c.outcome);
    // The cases share one folder, so a file left by an earlier case would fail the later ones too.
    // The trace names the case that was running.
    EXPECT_TRUE(filesOnDisk().isEmpty()) << filesOnDisk().join(u' ').toStdString();
  }
}

TEST_F(CodexModelCacheTest, TheHttpFailureCarriesItsUri) {
  hosts.serveModel(QStringLiteral("m"), TestResponse::text(404, "no"));
  try {
    orvo::test::waitFor(cache().resolve(hosts.modelUrl(QStringLiteral("m"))));
    ADD_FAILURE() << "resolved";
  } catch (const OrvoCodexHttpError& error) {
    // Callers can tell a missing model from other failures by the status and the URL of the error,
    // without parsing its message.
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(error.url(), QUrl(hosts.modelUrl(QStringLiteral("m"))));
  }
}

TEST_F(CodexModelCacheTest, MalformedContainersAreRefusedWithTheirSentence) {
  // The default view spans the whole 100-byte PNG below, so a case that changes only the image
  // keeps valid bounds.
  const Json views = Json::array({{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 100}}});
  const QByteArray png = codexPng(4, 4, 100);
  // Builds a model around one image and the same 100-byte PNG. A null viewList stands for the
  // default view, so pass a list only when the view itself is what is wrong.
  const auto withImage = [&](Json image, Json viewList = nullptr, qint64 byteLength = 100) {
    return glbModel(glbDocument(byteLength, viewList.is_null() ? views : viewList, Json::array({std::move(image)})), png);
  };
  const Json embedded = {{"mimeType", "image/png"}, {"bufferView", 0}};
  const QByteArray json = orvo::test::paddedJson(glbDocument(4, Json::array(), nullptr));
  const QByteArray bin(4, '\0');
  // Wraps raw text that the JSON builder could not produce. Spaces fill it up to a multiple of 4,
  // as the chunk check demands: "[]" gets 2, a text of 8 gets none. Without this such cases would
  // fail on the chunk length and never reach the parser.
  const auto document = [](const char* text) {
    QByteArray bytes(text);
    bytes.append((4 - bytes.size() % 4) % 4, ' ');
    return glbFile({GlbChunk{kGlbJson, bytes}, GlbChunk{kGlbBin, QByteArray(4, '\0')}});
  };
  // This and the following documents each change one thing in a document that passes as the
  // "valid" case, so the refusal can be put down to that change.
  Json twoBuffers = glbDocument(4, Json::array(), nullptr);
  twoBuffers["buffers"].push_back({{"byteLength", 4}});
  Json bufferUri = glbDocument(4, Json::array(), nullptr);
  bufferUri["buffers"][0]["uri"] = "data:";
  Json noViews = glbDocument(4, Json::array(), nullptr);
  noViews.erase("bufferViews");
  Json thirtyThree = glbDocument(4, Json::array(), Json::array());
  for (int i = 0; i < 33; ++i) thirtyThree["images"].push_back({{"uri", "../images/t.png"}});
  QByteArray wrongMagic = glbModel(glbDocument(4, Json::array(), nullptr));
  wrongMagic[0] = 'G';
  // Four bytes follow the last chunk, and the length field at offset 8 is raised to include them.
  // The header check then passes, and the chunk walk meets 4 bytes where a chunk header needs 8.
  QByteArray trailing = glbFile({GlbChunk{kGlbJson, json}, GlbChunk{kGlbBin, bin}}) + QByteArray(4, '\0');
  qToLittleEndian(quint32(trailing.size()), trailing.data() + 8);
  Json realLength = glbDocument(4, Json::array(), nullptr);
  // Equal to 4 in value but stored as a floating-point number; lengths have to be JSON integers.
  realLength["buffers"][0]["byteLength"] = 4.0;
  // 24 bytes in full, cut to 16 below: the 12-byte file header is complete, but the first chunk
  // header, which would end at 20, is not.
  QByteArray shortFile = glbFile({GlbChunk{kGlbJson, QByteArray("{}  ")}});

  // The overlong length field is 36 + JSON against a real size of 32 + JSON, so it is four bytes
  // too large. In the overflow case 4 + 18446744073709551612 is exactly 2^64, which wraps to 0 in
  // unsigned 64-bit arithmetic and would then look in bounds; the check must not rely on a plain
  // sum. An empty outcome means the bytes pass.
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* outcome;
  } cases[] = {
      {"valid", glbModel(glbDocument(4, Json::array(), nullptr)), ""},
      {"under 20 bytes", shortFile.left(16), "Invalid Zovud GLB header."},
      {"magic", wrongMagic, "Invalid Zovud GLB header."},
      {"version 1", glbFile({GlbChunk{kGlbJson, json}, GlbChunk{kGlbBin, bin}}, -1, 1), "Invalid Zovud GLB header."},
      {"length field over the size", glbFile({GlbChunk{kGlbJson, json}, GlbChunk{kGlbBin, bin}}, 12 + json.size() + 24),
       "Invalid Zovud GLB header."},
      {"chunk length not a multiple of 4", glbFile({GlbChunk{kGlbJson, json, json.size() - 2}, GlbChunk{kGlbBin, bin}}),
       "Invalid Zovud GLB chunk."},
      {"chunk past the end", glbFile({GlbChunk{kGlbJson, json}, GlbChunk{kGlbBin, bin, 8}}), "Invalid Zovud GLB chunk."},
      {"under 8 bytes for a header", trailing, "Invalid Zovud GLB chunk."},
      {"second BIN", glbFile({GlbChunk{kGlbJson, json}, GlbChunk{kGlbBin, bin}, GlbChunk{kGlbBin, bin}}),
       "Unsupported Zovud GLB chunk."},
      {"second JSON", glbFile({GlbChunk{kGlbJson, json}, GlbChunk{kGlbJson, json}, GlbChunk{kGlbBin, bin}}),
       "Unsupported Zovud GLB chunk."},
      {"BIN first", glbFile({GlbChunk{kGlbBin, bin}, GlbChunk{kGlbJson, json}}), "Unsupported Zovud GLB chunk."},
      {"another type", glbFile({GlbChunk{kGlbJson, json}, GlbChunk{0x41424344, bin}, GlbChunk{kGlbBin, bin}}),
       "Unsupported Zovud GLB chunk."},
      {"no BIN", glbFile({GlbChunk{kGlbJson, json}}), "Incomplete Zovud GLB."},
      {"array document", document("[]"), "Invalid Zovud GLB document."},
      {"not JSON", document("{\"a\":NaN}"), "Invalid Zovud GLB document."},
      {"1e400", document("{\"buffers\":[{\"byteLength\":1e400}],\"bufferViews\":[]}"), "Invalid Zovud GLB document."},
      {"bad UTF-8", document("{\"a\":\"\xff\"}"), "Invalid Zovud GLB document."},
      {"two buffers", glbModel(twoBuffers), "Unsupported Zovud GLB resources."},
      {"buffer with uri", glbModel(bufferUri), "Unsupported Zovud GLB resources."},
      {"no bufferViews", glbModel(noViews), "Unsupported Zovud GLB resources."},
      {"33 images", glbModel(thirtyThree), "Unsupported Zovud GLB resources."},
      {"buffer longer than BIN", glbModel(glbDocument(8, Json::array(), nullptr)), "Unsupported Zovud GLB resources."},
      {"buffer length 4.0", glbModel(realLength), "Unsupported Zovud GLB resources."},
      {"image not an object", withImage(Json("x")), "Invalid Zovud image."},
      {"embedded without type", withImage({{"bufferView", 0}}), "Incomplete Zovud image."},
      {"view index past the list", withImage({{"mimeType", "image/png"}, {"bufferView", 1}}), "Incomplete Zovud image."},
      {"view index 0.0", withImage({{"mimeType", "image/png"}, {"bufferView", 0.0}}), "Incomplete Zovud image."},
      {"view offset -1", withImage(embedded, Json::array({{{"buffer", 0}, {"byteOffset", -1}, {"byteLength", 4}}})),
       "Invalid Zovud image bounds."},
      {"view offset 4.0", withImage(embedded, Json::array({{{"buffer", 0}, {"byteOffset", 4.0}, {"byteLength", 4}}})),
       "Invalid Zovud image bounds."},
      {"view in buffer 1", withImage(embedded, Json::array({{{"buffer", 1}, {"byteLength", 100}}})),
       "Invalid Zovud image bounds."},
      {"view past BIN", withImage(embedded, Json::array({{{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 100}}})),
       "Invalid Zovud image bounds."},
      {"view sum overflowing 64 bits",
       withImage(embedded, Json::array({{{"buffer", 0}, {"byteOffset", 4}, {"byteLength", 18446744073709551612ull}}})),
       "Invalid Zovud image bounds."},
      {"uri not text", withImage({{"uri", 7}}), "Invalid Zovud image URL."},
      {"uri of another form", withImage({{"uri", "https://elsewhere.test/artifacts/images/t.png"}}),
       "Unsupported Zovud image URL."},
      {"uri leaving the folder", withImage({{"uri", "../images/../t.png"}}), "Unsupported Zovud image URL."},
      {"embedded image not a PNG", withImage(embedded, Json::array({{{"buffer", 0}, {"byteLength", 4}}})),
       "Invalid Zovud PNG image."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.bytes), QString::fromLatin1(c.outcome));
  }
  // Some cases name textures by URL, yet nothing was requested: the document is judged before any
  // download begins.
  EXPECT_EQ(hosts.artifacts.requestCount(), 0);
}

TEST_F(CodexModelCacheTest, TexturePixelsAndRebuiltBytesHaveTheirLimits) {
  // Four 4096 × 4096 textures make the 67,108,864-pixel total; a fifth pixel is one too many.
  Json images = Json::array();
  QByteArray binary;
  Json views = Json::array();
  for (int i = 0; i < 5; ++i) {
    // The dimensions are only claimed in the PNG header and the file stays at 60 bytes, so the
    // pixel limit can be reached without large data. 4096 × 4096 is 16,777,216, and four of them
    // are exactly the total allowed.
    const QByteArray png = codexPng(i < 4 ? 4096 : 1, i < 4 ? 4096 : 1, 60);
    // The offset is taken before the PNG is appended, so it is where this texture starts: 0, 60,
    // 120 and so on.
    views.push_back({{"buffer", 0}, {"byteOffset", binary.size()}, {"byteLength", png.size()}});
    images.push_back({{"mimeType", "image/png"}, {"bufferView", i}});
    binary += orvo::test::paddedBinary(png);
  }
  EXPECT_EQ(refusal(glbModel(glbDocument(binary.size(), views, images), binary)),
            QStringLiteral("Zovud textures exceed their pixel limit."));
  // Only the image entry goes; its view and bytes stay in the file. That the model now passes
  // shows that the total is exactly reachable and that a view no image uses is not counted.
  images.erase(4);
  EXPECT_EQ(refusal(glbModel(glbDocument(binary.size(), views, images), binary)), QString());

  // The texture fits its budget, the rebuilt file with its longer document does not.
  cache_.reset();
  const QByteArray model = glbModel(glbDocument(4, Json::array(), Json::array({{{"uri", "../images/t.png"}}})));
  // Model and texture together come to 4088 bytes, 8 under the limit. Completing adds a view and
  // swaps the short uri for a type and an index, which takes more than the 8 bytes left.
  const QByteArray texture = codexPng(2, 2, 4096 - model.size() - 8);
  hosts.serveTexture(QStringLiteral("t"), texture);
  cache(4096);
  EXPECT_EQ(refusal(model), kOverLimit);
}

TEST(CodexModelCacheFolder, TheCacheFolderFollowsTheEnvironment) {
  const QString tail = QStringLiteral("/velmor-os/codex-models");
  struct Case {
    // Passed in as a map, so the cases don't depend on the variables of the process running the
    // tests. XDG_CACHE_HOME wins only if it is an absolute path; when empty or relative it counts
    // as unset and HOME/.cache is used. With neither variable the system's temporary folder is the
    // last resort.
    OrvoEnvironmentMap environment;
    QString folder;
  } cases[] = {
      {{{"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/h"}}, QStringLiteral("/x/cache") + tail},
      {{{"HOME", "/h"}}, QStringLiteral("/h/.cache") + tail},
      {{{"XDG_CACHE_HOME", ""}, {"HOME", "/h"}}, QStringLiteral("/h/.cache") + tail},
      {{{"XDG_CACHE_HOME", "rel/cache"}, {"HOME", "/h"}}, QStringLiteral("/h/.cache") + tail},
      {{}, QDir::tempPath() + tail},
  };
  for (const Case& c : cases) EXPECT_EQ(OrvoCodexModelCache::defaultDirectory(c.environment), c.folder);
}

}  // namespace
