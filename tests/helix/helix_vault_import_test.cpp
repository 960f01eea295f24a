// The resumable vault import against the stateful vault of the Helix test backend: what begin
// refuses, the record it keeps (fields, times, what a later run keeps of it), resuming under the
// same id, the storage reservation and its tries, the chunked upload with its skips and faults,
// and the guarded deletion of the phone copy.
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/helix/orvo_helix_envelope.h"
#include "app/helix/orvo_helix_vault.h"
#include "tests/support/orvo_helix_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::FunctionReply;
using orvo::test::HelixBackend;

namespace {

// Returns the message of the refusal, or "succeeded", so that a table of cases can compare one
// string. Exceptions other than OrvoError pass through and fail the test.
template <typename T>
QString importFailure(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("succeeded");
}

// The layers keep the given order, so {2, 1} and {1, 2} differ as JSON and only normalising makes
// them equal. A null place leaves the key out instead of sending null.
ordered_json importPolicy(std::initializer_list<int> layers, ordered_json place = nullptr) {
  ordered_json policy = {{"layers", ordered_json::array()}};
  for (const int n : layers) policy["layers"].push_back(n);
  if (!place.is_null()) policy["place"] = place;
  return policy;
}

// Repeats every 23 bytes with values from seed to seed + 22. As 1048576 leaves 6 when divided by
// 23, neighbouring chunks do not start alike: chunk 0 begins with 'a', chunk 1 with 'a' + 42 % 23
// = 't'. Swapping the two is therefore noticed when the content is compared.
QByteArray importBytes(qint64 size, char seed = 'a') {
  QByteArray bytes(qsizetype(size), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(seed + (i * 7) % 23);
  return bytes;
}

QString importDigest(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void importWrite(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
  QFile file(path);
  ASSERT_TRUE(file.open(mode));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// The local date-time of a file time as records hold it, written out independently.
QString importLocalText(const timespec& time) {
  const QDateTime local = QDateTime::fromSecsSinceEpoch(time.tv_sec);
  // Nanoseconds are cut, not rounded: 120456789 becomes 120456 microseconds, written as ".120"
  // followed by "456". When the last three digits are zero they are left out, so 120000 gives just
  // ".120".
  const long micros = time.tv_nsec / 1000;
  QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral(".%1").arg(micros / 1000, 3, 10, QLatin1Char('0'));
  if (micros % 1000 != 0) text += QStringLiteral("%1").arg(micros % 1000, 3, 10, QLatin1Char('0'));
  return text;
}

class HelixImportTest : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  // The order of these members matters: the Firebase backend is built from the clock, the Helix
  // backend from the Firebase backend and the server, and they are destroyed in reverse.
  OrvoFakeClock clock;
  orvo::test::FakeFirebaseBackend functions{clock};
  orvo::test::TestServer server;
  HelixBackend helix{functions, server};
  std::unique_ptr<OrvoAuthController> auth;
  OrvoPreferences preferences{home.path(QStringLiteral("preferences.json"))};
  QString uid;
  OrvoHelixVault::Identity identity;  // empty: the real file identity

  void SetUp() override {
    functions.serveOn(server);
    functions.serveOsTransfers();
    const QString password = QStringLiteral("correct horse");
    uid = functions.addAccount(QStringLiteral("alice@") + orvo::test::FakeFirebaseBackend::kDomain, password).uid;
    functions.addAccount(QStringLiteral("bob@") + orvo::test::FakeFirebaseBackend::kDomain, password);
    OrvoAuthController::Dependencies d;
    d.config = orvo::test::FakeFirebaseBackend::config(server);
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(std::move(d));
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("alice"), password)));
    preferences.load();
  }

  // Makes a new vault for each call and hands it the identity function as it is at that moment. A
  // test changes what the next vault sees by assigning the identity member first.
  OrvoHelixVault vault() { return OrvoHelixVault::auth(auth.get(), &clock, {{}, identity, &preferences}); }
  QString file(const QString& name, const QByteArray& bytes) {
    const QString path = home.path(name);
    importWrite(path, bytes);
    return path;
  }
  // The key holds the account and the SHA-256 of the resolved path, so a file reached through a
  // link and the same file reached directly share one record. canonicalFilePath is empty for a
  // missing file, so ask while the file still exists.
  QString keyOf(const QString& path) {
    return QStringLiteral("helix.import.") + uid + u'.' + importDigest(QFileInfo(path).canonicalFilePath().toUtf8());
  }
  // No record gives nullopt. A record that is not JSON makes parse throw, so the test with damaged
  // records reads the preference text directly.
  std::optional<ordered_json> record(const QString& path) {
    const std::optional<QString> text = preferences.getString(keyOf(path));
    if (!text) return std::nullopt;
    return ordered_json::parse(text->toStdString());
  }
  OrvoHelixImport begin(const QString& path, const ordered_json& policy = importPolicy({1}),
                        std::optional<ordered_json> pending = std::nullopt) {
    return orvo::test::waitFor(vault().begin(path, policy, std::move(pending)));
  }
  // Lists the chunks in the order they arrived, over all uploads of the test, so a chunk sent
  // twice appears twice.
  QList<qint64> chunkIndexes() const {
    QList<qint64> out;
    for (const orvo::test::FunctionCall& call : helix.calls(QStringLiteral("vaultChunk"))) out << call.data["index"].get<qint64>();
    return out;
  }
};

}  // namespace

TEST_F(HelixImportTest, BeginRefusesWhatCannotBeImported) {
  const QString plain = file(QStringLiteral("plain.txt"), "hello");
  const QString empty = file(QStringLiteral("empty.txt"), QByteArray());
  const QString big = home.path(QStringLiteral("big.bin"));
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kOrvoHelixImportMaxBytes + 1));
  }
  const QString link = home.path(QStringLiteral("link.txt"));
  ASSERT_EQ(::symlink(QFile::encodeName(plain).constData(), QFile::encodeName(link).constData()), 0);
  const QString fifo = home.path(QStringLiteral("pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString sealed = file(QStringLiteral("sealed.txt"), orvo::test::waitFor(OrvoHelixEnvelope::encrypt(
                                                                "x", OrvoHelixKey(QByteArray(32, '\1')), uid + ":local:f1")));
  // The magic is right, but the declared identity length is 4294967295, so the header cannot be
  // read as that of an envelope, unlike the properly sealed file above.
  const QString damaged = file(QStringLiteral("damaged.txt"), QByteArray("VMHX0001\xff\xff\xff\xff", 12) + "rest");
  // Each pending entry differs from plain.txt in one point: this one has the right name and
  // another digest, the next one the right digest and another name. Both must match for a resume.
  const ordered_json foreign = {{"id", "v1_2"}, {"name", "plain.txt"}, {"sha256", std::string(64, '0')}, {"phase", "uploading"}};
  const ordered_json renamed = {{"id", "v1_2"}, {"name", "other.txt"}, {"sha256", importDigest("hello").toStdString()}};
  struct Case {
    const char* name;
    QString path;
    std::optional<ordered_json> pending;
    QString failure;
  } cases[] = {
      {"empty", empty, std::nullopt, QStringLiteral("Choose a file up to 64 MiB.")},
      {"one byte over", big, std::nullopt, QStringLiteral("Choose a file up to 64 MiB.")},
      {"link chosen directly", link, std::nullopt, QStringLiteral("Choose a regular file.")},
      {"fifo", fifo, std::nullopt, QStringLiteral("Choose a regular file.")},
      {"folder", home.home(), std::nullopt, QStringLiteral("Choose a regular file.")},
      {"missing", home.path(QStringLiteral("missing")), std::nullopt, QStringLiteral("Choose a regular file.")},
      {"protected", sealed, std::nullopt, QStringLiteral("This file already has Helix protection. Open its existing lock first.")},
      {"pending of other content", plain, foreign, QStringLiteral("Select the same unchanged file to resume this import.")},
      {"pending of other name", plain, renamed, QStringLiteral("Select the same unchanged file to resume this import.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(importFailure(vault().begin(c.path, importPolicy({1}), c.pending)), c.failure);
  }
  // The refusals came before any resume call and before any record was written, so there is
  // nothing to continue or clean up.
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultResume")).isEmpty());
  EXPECT_TRUE(preferences.keys().isEmpty());
  // A damaged header is no lock: those bytes are imported like any others.
  EXPECT_EQ(begin(damaged).name(), QStringLiteral("damaged.txt"));
}

TEST_F(HelixImportTest, AFileThatGrowsOrChangesWhileReadIsRefused) {
  // The identity is taken right after the first status: the test grows the file there.
  const QString exact = home.path(QStringLiteral("exact.bin"));
  {
    QFile f(exact);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kOrvoHelixImportMaxBytes));
    ASSERT_TRUE(f.seek(0));
    f.write("x");
  }
  const OrvoHelixImport whole = begin(exact);
  EXPECT_EQ(whole.bytes(), kOrvoHelixImportMaxBytes);
  // 64 MiB in chunks of 1 MiB; the limit itself is still accepted.
  EXPECT_EQ(whole.chunkCount(), 64);

  auto grown = std::make_shared<std::atomic<int>>(0);
  // The first call appends 1 MiB; later calls leave the file alone. The answer is the same each
  // time, so the refusals that follow come from the grown file and not from the identity.
  identity = [grown](const QString& path) -> std::optional<QString> {
    if (grown->fetch_add(1) == 0) {
      QFile f(path);
      if (f.open(QIODevice::Append)) f.write(QByteArray(1 << 20, 'g'));
    }
    return QStringLiteral("vol:1");
  };
  EXPECT_EQ(importFailure(vault().begin(exact, importPolicy({1}))), QStringLiteral("File is too large."));

  grown->store(0);
  // Five bytes plus 1 MiB stay far below the limit, so the growth is reported as a change and not
  // as a file that is too large.
  const QString small = file(QStringLiteral("small.txt"), "small");
  EXPECT_EQ(importFailure(vault().begin(small, importPolicy({1}))), QStringLiteral("This file changed. Select it again."));

  auto calls = std::make_shared<std::atomic<int>>(0);
  // Now the file stays still and the identity changes: the first call gives vol:0, the next vol:1.
  // A differing identity alone is enough to refuse.
  identity = [calls](const QString&) -> std::optional<QString> { return QStringLiteral("vol:%1").arg(calls->fetch_add(1)); };
  EXPECT_EQ(importFailure(vault().begin(small, importPolicy({1}))), QStringLiteral("This file changed. Select it again."));
}

// The chosen path goes through a linked folder, while the file lives under real. The test follows
// both: the record key and file() use the resolved path, and selectedPath keeps the one that was
// chosen, which the deletion checks again later.
TEST_F(HelixImportTest, TheRecordIsKeptUnderTheResolvedPathBeforeAnythingIsSent) {
  const QByteArray bytes = importBytes(3 * 1048576 + 5);
  const QString real = home.path(QStringLiteral("real"));
  ASSERT_TRUE(QDir().mkpath(real));
  const QString path = real + QStringLiteral("/photo.jpg");
  importWrite(path, bytes);
  // Modified at a known time with microseconds; the change time is what the system says.
  const timespec times[2] = {{1767225600, 0}, {1767312245, 120456789}};
  // times[0] is the access time and times[1] the modification time. The call itself moves the
  // change time to now and cannot set it to a chosen value, which is why that one is read back
  // with stat further down.
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
  const QString linked = home.path(QStringLiteral("linked"));
  ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), QFile::encodeName(linked).constData()), 0);

  // The store refuses the write: nothing is sent.
  auto refuse = std::make_shared<bool>(true);
  preferences.setWriterForTests([refuse](QString target, QByteArray bytes) -> QCoro::Task<void> {
    if (*refuse) throw OrvoStateError(QStringLiteral("disk full"));
    orvoAtomicWriteFile(target, bytes);
    co_return;
  });
  EXPECT_EQ(importFailure(vault().begin(linked + QStringLiteral("/photo.jpg"), importPolicy({1}))),
            QStringLiteral("Cannot save the resumable import identity."));
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultResume")).isEmpty());
  *refuse = false;
  // Clears whatever the failed save left in the loaded preferences, so the next begin starts
  // without a record.
  ASSERT_TRUE(orvo::test::waitFor(preferences.remove(keyOf(path))));

  const OrvoHelixImport import = begin(linked + QStringLiteral("/photo.jpg"), importPolicy({2, 1}, {{"name", "Home"}, {"latitude", 1}, {"longitude", 2.5}, {"radius", 125}}));
  EXPECT_EQ(import.file(), QFileInfo(path).canonicalFilePath());
  EXPECT_EQ(import.name(), QStringLiteral("photo.jpg"));
  EXPECT_EQ(import.sha256(), importDigest(bytes));
  EXPECT_EQ(import.selectedPath(), linked + QStringLiteral("/photo.jpg"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("\\Av[0-9]+_[0-9]+\\z")).match(import.target().id).hasMatch());
  const std::optional<ordered_json> kept = record(path);
  ASSERT_TRUE(kept);
  std::vector<std::string> keys;
  for (const auto& [key, value] : kept->items()) keys.push_back(key);
  // The list is compared in order, so both the set of fields and their sequence in the stored JSON
  // are fixed. ordered_json keeps the stored order; plain json would sort the keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"uid", "id", "name", "sha256", "bytes", "policyFingerprint", "selectedPath",
                                             "identity", "modified", "changed", "requestKey", "reservationId"}));
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
  EXPECT_EQ((*kept)["uid"], uid.toStdString());
  EXPECT_EQ((*kept)["id"], import.target().id.toStdString());
  EXPECT_EQ((*kept)["bytes"], bytes.size());
  EXPECT_EQ((*kept)["selectedPath"], (linked + QStringLiteral("/photo.jpg")).toStdString());
  EXPECT_EQ((*kept)["identity"], orvoHelixFileIdentity(path)->toStdString());
  EXPECT_EQ((*kept)["modified"], importLocalText(times[1]).toStdString());
  EXPECT_TRUE(QString::fromStdString((*kept)["modified"]).endsWith(QStringLiteral(".120456")));
  EXPECT_EQ((*kept)["changed"], importLocalText(status.st_ctim).toStdString());
  EXPECT_EQ((*kept)["requestKey"], "helix-" + import.target().id.toStdString());
  EXPECT_EQ((*kept)["reservationId"], functions.osTransfers().reserved.value(0).toStdString());
  EXPECT_EQ(import.modified() / 1000, qint64(times[1].tv_sec) * 1000 + 120);

  // The policy went out unchanged; the import's state is the server's.
  const QList<orvo::test::FunctionCall> begun = helix.calls(QStringLiteral("vaultBegin"));
  ASSERT_EQ(begun.size(), 1);
  // The server gets the layers as 2, 1 and the latitude as an integer, just as they were given.
  // The sorted form with its doubles serves the fingerprint.
  EXPECT_EQ(begun[0].data["policy"], importPolicy({2, 1}, {{"name", "Home"}, {"latitude", 1}, {"longitude", 2.5}, {"radius", 125}}));
  EXPECT_EQ(begun[0].data["bytes"], bytes.size());
  EXPECT_EQ(import.state().value("phase", std::string()), "uploading");
  const QList<orvo::test::FunctionCall> resumed = helix.calls(QStringLiteral("vaultResume"));
  ASSERT_EQ(resumed.size(), 1);
  EXPECT_EQ(resumed[0].data["bytes"], bytes.size());
}

TEST_F(HelixImportTest, PoliciesAreNormalisedBeforeTheyAreCompared) {
  // The layers are sorted, and entries that are not whole numbers go: 2.0 stays as 2, the string
  // "3" is dropped. A place survives only together with layer 2; its four fields then have a fixed
  // order, with numbers written as doubles and null for what is absent or of the wrong type. A
  // policy that is no object becomes one without layers.
  struct Case {
    ordered_json policy;
    const char* normal;
  } cases[] = {
      {importPolicy({3, 1}), R"({"layers":[1,3]})"},
      {importPolicy({1}, {{"name", "Home"}}), R"({"layers":[1]})"},
      {importPolicy({2, 1}, {{"radius", 125}, {"name", "Home"}, {"longitude", -2}, {"latitude", 51.5}}),
       R"({"layers":[1,2],"place":{"name":"Home","latitude":51.5,"longitude":-2.0,"radius":125.0}})"},
      {importPolicy({2}), R"({"layers":[2],"place":{"name":null,"latitude":null,"longitude":null,"radius":null}})"},
      {{{"layers", {2.0, "3", 1}}, {"place", {{"name", 5}, {"radius", "125"}}}},
       R"({"layers":[1,2],"place":{"name":null,"latitude":null,"longitude":null,"radius":null}})"},
      {ordered_json::array(), R"({"layers":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.normal);
    EXPECT_EQ(orvoJsonEncode(OrvoHelixVault::normalisedPolicy(c.policy)), c.normal);
    // The fingerprint is the SHA-256 of exactly this text, so a change in spacing, key order or
    // number format would give the same policy another fingerprint, and stored records would no
    // longer match it.
    EXPECT_EQ(OrvoHelixVault::policyFingerprint(c.policy), importDigest(QByteArray(c.normal)));
  }
}

TEST_F(HelixImportTest, TheSameFileAndPolicyContinueUnderTheSameId) {
  const QString path = file(QStringLiteral("notes.txt"), importBytes(2048));
  const ordered_json place = {{"latitude", 1.0}, {"longitude", 2.0}, {"name", "Home"}, {"radius", 125.0}};
  const QString first = begin(path, importPolicy({1, 2}, place)).target().id;
  EXPECT_EQ(begin(path, importPolicy({2, 1}, place)).target().id, first);  // the same set of layers and area
  EXPECT_EQ(functions.osTransfers().reserved.size(), 1);                   // the server's reservation is used again
  ordered_json moved = place;
  // Only the radius differs, yet that makes it another policy, so the import gets a new id.
  moved["radius"] = 200.0;
  const QString other = begin(path, importPolicy({1, 2}, moved)).target().id;
  EXPECT_NE(other, first);
  const QString third = begin(path, importPolicy({1})).target().id;
  EXPECT_NE(third, other);

  // A pending entry keeps its own id whatever the local record says.
  ordered_json pending = {{"id", first.toStdString()}, {"name", "notes.txt"}, {"sha256", importDigest(importBytes(2048)).toStdString()},
                          {"phase", "uploading"}, {"layers", {1, 2}}};
  // The local record belongs to the third import by now, and its policy even agrees with this
  // call. The pending id still wins. The same holds below with no record at all and with a policy
  // of layer 3.
  EXPECT_EQ(begin(path, importPolicy({1}), pending).target().id, first);
  ASSERT_TRUE(orvo::test::waitFor(preferences.remove(keyOf(path))));
  EXPECT_EQ(begin(path, importPolicy({3}), pending).target().id, first);
}

TEST_F(HelixImportTest, TheEarlierRecordWinsForTheSameId) {
  const QString path = file(QStringLiteral("notes.txt"), importBytes(100));
  const OrvoHelixImport first = begin(path);
  const std::string id = first.target().id.toStdString();
  // A record of an earlier run of this import: other times and identity, its reservation tries.
  ordered_json earlier = *record(path);
  // These values cannot come from the file on disk, so finding them again shows that the earlier
  // record was kept and not rebuilt. With attempt 1 and the -r1 key it looks like a run that
  // stopped between its storage tries.
  earlier["modified"] = "2025-05-05T10:00:00.000";
  earlier["identity"] = "vol:earlier";
  earlier["attempt"] = 1;
  earlier["requestKey"] = "helix-" + id + "-r1";
  earlier["reservationId"] = "stale-reservation";
  earlier["extra"] = "kept";
  ASSERT_TRUE(orvo::test::waitFor(preferences.setString(keyOf(path), QString::fromStdString(earlier.dump()))));

  helix.vaultImports[first.target().id].needsReservation = true;
  const OrvoHelixImport again = begin(path);
  EXPECT_EQ(again.target().id, first.target().id);
  EXPECT_EQ(again.identity(), QStringLiteral("vol:earlier"));
  EXPECT_EQ(again.modified(), orvoParseIso8601(u"2025-05-05T10:00:00.000"));
  const ordered_json kept = *record(path);
  EXPECT_EQ(kept["attempt"], 1);
  EXPECT_EQ(kept["extra"], "kept");
  // The server asked for a new reservation: the kept request key was used.
  EXPECT_EQ(functions.callsOf(QStringLiteral("reserveOsUpload")).last().data["idempotencyKey"], "helix-" + id + "-r1");
  EXPECT_EQ(kept["reservationId"], functions.osTransfers().reserved.last().toStdString());

  // A pending entry's reservation replaces the record's; the server's unknown id makes it checked.
  helix.vaultImports.remove(first.target().id);
  ordered_json pending = {{"id", id}, {"name", "notes.txt"}, {"sha256", first.sha256().toStdString()},
                          {"reservationId", functions.osTransfers().reserved.first().toStdString()}};
  const qsizetype reservations = functions.osTransfers().reserved.size();
  begin(path, importPolicy({1}), pending);
  const QList<orvo::test::FunctionCall> checks = helix.calls(QStringLiteral("vaultReservation"));
  EXPECT_EQ(checks.last().data["reservationId"], functions.osTransfers().reserved.first().toStdString());
  EXPECT_EQ(functions.osTransfers().reserved.size(), reservations);  // it was usable: no new one
}

TEST_F(HelixImportTest, DamagedRecordsAreRefusedNotOverwritten) {
  const QString path = file(QStringLiteral("notes.txt"), "notes");
  const QString digest = importDigest("notes");
  // Three kinds of damage: not JSON, JSON that is no object, and a record whose id does not have
  // the form of an import id. In the last one account, name, digest and fingerprint all match, so
  // the id is what causes the refusal.
  for (const QString& value : {QStringLiteral("not json"), QStringLiteral("[1]"),
                               QStringLiteral(R"({"uid":"%1","id":"../x","name":"notes.txt","sha256":"%2","policyFingerprint":"%3"})")
                                   .arg(uid, digest, OrvoHelixVault::policyFingerprint(importPolicy({1})))}) {
    SCOPED_TRACE(value.toStdString());
    ASSERT_TRUE(orvo::test::waitFor(preferences.setString(keyOf(path), value)));
    EXPECT_EQ(importFailure(vault().begin(path, importPolicy({1}))), QStringLiteral("The pending import record is unavailable."));
    EXPECT_EQ(preferences.getString(keyOf(path)), value);
  }
  // Another account's or another file's record at that key is simply not used.
  ASSERT_TRUE(orvo::test::waitFor(preferences.setString(keyOf(path), QStringLiteral(R"({"uid":"someone","id":"v9_9"})"))));
  EXPECT_NE(begin(path).target().id, QStringLiteral("v9_9"));
  // One call in the whole test: the three refused runs never got as far as the server.
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultResume")).size() == 1);
}

TEST_F(HelixImportTest, ServerStatesAtResume) {
  const QString path = file(QStringLiteral("notes.txt"), importBytes(4096));
  const OrvoHelixImport first = begin(path);
  const QString id = first.target().id;

  helix.vaultCanBegin = false;
  EXPECT_EQ(importFailure(vault().begin(path, importPolicy({1}))),
            QStringLiteral("Helix is finishing earlier uploads. Refresh Helix, or resume or cancel an unfinished upload."));
  helix.vaultCanBegin = true;

  // Cancelled on the server: the record goes and a new import starts at once.
  orvo::test::waitFor(vault().cancel({{"id", id.toStdString()}}));
  // cancel removes the local record itself, before any later begin.
  EXPECT_FALSE(record(path));
  // The pending entry still names the cancelled id, which would otherwise win. The server reports
  // it as cancelled, so begin drops it and goes on under a fresh id, which the new record holds.
  const OrvoHelixImport fresh = begin(path, importPolicy({1}), ordered_json{{"id", id.toStdString()}, {"name", "notes.txt"}, {"sha256", first.sha256().toStdString()}});
  EXPECT_NE(fresh.target().id, id);
  EXPECT_EQ(record(path).value()["id"], fresh.target().id.toStdString());

  // A server that cancels every import is not asked for ever.
  const ordered_json cancelled = {{"found", true}, {"canBegin", true}, {"phase", "cancelled"}};
  // Two cancelled replies in a row: the first leads to one new start, the second ends the call.
  // Without that bound begin would start over for as long as the server gives this answer.
  helix.scripted["vaultResume"] = {FunctionReply::result(cancelled), FunctionReply::result(cancelled)};
  EXPECT_EQ(importFailure(vault().begin(path, importPolicy({1}))), QStringLiteral("The resumable cloud import is unavailable."));
  EXPECT_FALSE(record(path));
  helix.scripted.clear();

  // Another id or digest in the reply is not this import.
  helix.scripted["vaultBegin"] = {FunctionReply::result({{"id", "other"}, {"sha256", first.sha256().toStdString()}})};
  EXPECT_EQ(importFailure(vault().begin(path, importPolicy({1}))), QStringLiteral("Cloud import identity differs."));
}

TEST_F(HelixImportTest, ReadyAtResumeSendsNoChunk) {
  const QByteArray bytes = importBytes(1048576 + 1);
  const QString path = file(QStringLiteral("done.bin"), bytes);
  const OrvoHelixImport import = begin(path);
  HelixBackend::VaultImport& server = helix.vaultImports[import.target().id];
  // Sets up the state after a finished upload by hand: 1048577 bytes make one full chunk and one
  // of a single byte.
  server.chunks = {{0, bytes.left(1048576)}, {1, bytes.mid(1048576)}};
  server.phase = QStringLiteral("ready");

  const OrvoHelixImport again = begin(path);
  EXPECT_EQ(again.state().value("phase", std::string()), "ready");
  EXPECT_EQ(helix.calls(QStringLiteral("vaultBegin")).size(), 1);
  const ordered_json ready = orvo::test::waitFor(vault().upload(again, false));
  EXPECT_EQ(ready.value("phase", std::string()), "ready");
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultChunk")).isEmpty());
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultFinish")).isEmpty());
  EXPECT_FALSE(record(path));
}

TEST_F(HelixImportTest, UploadSendsOnlyMissingChunksAndReportsEveryChunk) {
  const QByteArray bytes = importBytes(3 * 1048576 + 17);
  const QString path = file(QStringLiteral("movie.bin"), bytes);
  const OrvoHelixImport import = begin(path);
  helix.vaultImports[import.target().id].chunks = {{0, bytes.left(1048576)}, {2, bytes.mid(2 * 1048576, 1048576)}};
  QList<double> reports;
  const ordered_json ready = orvo::test::waitFor(vault().upload(import, false, [&reports](double p) { reports << p; }));
  EXPECT_EQ(chunkIndexes(), (QList<qint64>{1, 3}));
  // A skipped chunk counts as progress too: after each of the four, the share done so far is
  // reported, so the value reaches 1.0 although just two chunks were sent.
  EXPECT_EQ(reports, (QList<double>{0.25, 0.5, 0.75, 1.0}));
  EXPECT_EQ(ready.value("phase", std::string()), "ready");
  EXPECT_EQ(helix.vaultContent(import.target().id), bytes);
  EXPECT_FALSE(record(path));
  EXPECT_EQ(helix.calls(QStringLiteral("vaultFinish")).last().data["cardRecorded"], false);
  // Chunks are standard Base64 of exactly their bytes.
  EXPECT_EQ(helix.calls(QStringLiteral("vaultChunk")).last().data["content"], bytes.mid(3 * 1048576).toBase64().toStdString());
}

TEST_F(HelixImportTest, ALostChunkReplyIsContinuedWithTheMissingChunksOnly) {
  const QByteArray bytes = importBytes(4 * 1048576);
  const QString path = file(QStringLiteral("movie.bin"), bytes);
  const OrvoHelixImport import = begin(path);
  helix.vaultLoseChunkReply = 1;
  const QString failure = importFailure(vault().upload(import, false));
  EXPECT_NE(failure, QStringLiteral("succeeded"));
  // Chunk 1 reached the server, but its reply was lost, and the upload stopped there without
  // trying chunk 2.
  EXPECT_EQ(chunkIndexes(), (QList<qint64>{0, 1}));
  EXPECT_TRUE(record(path));  // kept for the resume

  // "Continue upload": the same import, again.
  const ordered_json ready = orvo::test::waitFor(vault().upload(import, false));
  // The list covers both uploads. The second learned what the server has and sent only 2 and 3; a
  // repeated chunk 1 would show as 0, 1, 1, 2, 3.
  EXPECT_EQ(chunkIndexes(), (QList<qint64>{0, 1, 2, 3}));
  EXPECT_EQ(ready.value("id", std::string()), import.target().id.toStdString());
  EXPECT_EQ(helix.vaultContent(import.target().id), bytes);
}

TEST_F(HelixImportTest, AKeyCardLayerWaitsForTheCard) {
  const QString path = file(QStringLiteral("card.txt"), "three");
  // With layer 3 in the policy the server state carries a keyCard. While the second argument of
  // upload is false, the refusal comes before the first chunk; with true the same import goes
  // through, and the flag reaches vaultFinish.
  const OrvoHelixImport import = begin(path, importPolicy({3, 1}));
  EXPECT_TRUE(import.state().contains("keyCard"));
  EXPECT_EQ(importFailure(vault().upload(import, false)), QStringLiteral("Save or record your key card first."));
  EXPECT_TRUE(helix.calls(QStringLiteral("vaultChunk")).isEmpty());
  EXPECT_EQ(orvo::test::waitFor(vault().upload(import, true)).value("phase", std::string()), "ready");
  EXPECT_EQ(helix.calls(QStringLiteral("vaultFinish")).last().data["cardRecorded"], true);
}

TEST_F(HelixImportTest, UploadRefusals) {
  const QString path = file(QStringLiteral("notes.txt"), "notes");
  const OrvoHelixImport import = begin(path);
  // upload asks vaultResume again before it sends anything, so the scripted replies reach it
  // there: first an import the server does not find, then one with another id.
  helix.scripted["vaultResume"] = {FunctionReply::result({{"found", false}})};
  EXPECT_EQ(importFailure(vault().upload(import, false)), QStringLiteral("The resumable cloud import is unavailable."));
  helix.scripted["vaultResume"] = {FunctionReply::result({{"found", true}, {"phase", "ready"}, {"id", "other"}, {"sha256", import.sha256().toStdString()}})};
  EXPECT_EQ(importFailure(vault().upload(import, false)), QStringLiteral("Cloud import identity differs."));
  // The chunks go out, but vaultFinish still says uploading. Only the phase ready counts as
  // protection, and the record stays so that the upload can be continued.
  helix.scripted["vaultFinish"] = {FunctionReply::result({{"phase", "uploading"}, {"id", import.target().id.toStdString()}, {"sha256", import.sha256().toStdString()}})};
  EXPECT_EQ(importFailure(vault().upload(import, false)), QStringLiteral("Cloud protection is not confirmed yet."));
  EXPECT_TRUE(record(path));
  helix.scripted.clear();

  // The server lost the reservation: a new one, then the import is begun again with its layers.
  helix.vaultImports[import.target().id].needsReservation = true;
  helix.vaultRequestKey = QStringLiteral("server-key");
  EXPECT_EQ(orvo::test::waitFor(vault().upload(import, false)).value("phase", std::string()), "ready");
  EXPECT_EQ(functions.callsOf(QStringLiteral("reserveOsUpload")).last().data["idempotencyKey"], "server-key");
  EXPECT_EQ(helix.calls(QStringLiteral("vaultBegin")).last().data["policy"], (ordered_json{{"layers", {1}}}));
  helix.vaultRequestKey.clear();

  // Without its record the import cannot reserve again.
  const QString other = file(QStringLiteral("other.txt"), "other");
  const OrvoHelixImport second = begin(other);
  helix.vaultImports[second.target().id].needsReservation = true;
  ASSERT_TRUE(orvo::test::waitFor(preferences.remove(keyOf(other))));
  // The request key lives in the record, so without it there is no key under which to ask for
  // storage again.
  EXPECT_EQ(importFailure(vault().upload(second, false)), QStringLiteral("The resumable import identity is unavailable."));

  // Another account signed in meanwhile: nothing more is sent.
  const OrvoHelixVault alices = vault();
  const qsizetype resumes = helix.calls(QStringLiteral("vaultResume")).size();
  // The vault above was made while alice was signed in and stays bound to her account: both calls
  // refuse before they ask the server to resume, so nothing of hers is sent while bob is signed
  // in.
  ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("bob"), QStringLiteral("correct horse"))));
  EXPECT_EQ(importFailure(alices.upload(second, false)), QStringLiteral("Account changed."));
  EXPECT_EQ(importFailure(alices.begin(other, importPolicy({1}))), QStringLiteral("Account changed."));
  EXPECT_EQ(helix.calls(QStringLiteral("vaultResume")).size(), resumes);
}

// allowed is the answer of the storage function, usable the vault's answer about the reservation
// it was given. Either being false fails the try, and one begin makes two tries, each under its
// own request key.
TEST_F(HelixImportTest, StorageTriesAndTheirRequestKeys) {
  struct Case {
    const char* name;
    bool allowed;
    bool usable;
    bool succeeds;
  } cases[] = {
      {"allowed and usable", true, true, true},
      {"not allowed", false, true, false},
      {"not usable", true, false, false},
      {"neither", false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const QString path = file(QStringLiteral("f%1.txt").arg(n), importBytes(10 + n));
    functions.osTransfers().allowed = c.allowed;
    helix.vaultUsable = c.usable;
    const qsizetype before = functions.callsOf(QStringLiteral("reserveOsUpload")).size();
    const QString failure = importFailure(vault().begin(path, importPolicy({1})));
    const ordered_json kept = *record(path);
    const std::string id = kept["id"];
    const QList<orvo::test::FunctionCall> calls = functions.callsOf(QStringLiteral("reserveOsUpload")).mid(before);
    if (c.succeeds) {
      EXPECT_EQ(failure, QStringLiteral("succeeded"));
      ASSERT_EQ(calls.size(), 1);
      EXPECT_FALSE(kept.contains("attempt"));
      continue;
    }
    EXPECT_EQ(failure, QStringLiteral("Cloud storage allowance is unavailable. Your phone file is kept."));
    ASSERT_EQ(calls.size(), 2);
    // The first key is made of the id alone, and each retry adds its number. In the second case n
    // is 2, so the file and the bytes field are 12.
    EXPECT_EQ(calls[0].data, (ordered_json{{"bytes", 10 + n}, {"service", "orbs"}, {"idempotencyKey", "helix-" + id}}));
    EXPECT_EQ(calls[1].data["idempotencyKey"], "helix-" + id + "-r1");
    // Both tries are spent, so the record already names the third key. Going back to -r1 would
    // repeat the refused request instead of making a new one.
    EXPECT_EQ(kept["attempt"], 2);
    EXPECT_EQ(kept["requestKey"], "helix-" + id + "-r2");
    // A later run goes on with the next key (the reservations it had are gone by then).
    functions.osTransfers().reservations.clear();
    functions.osTransfers().allowed = true;
    helix.vaultUsable = true;
    EXPECT_EQ(importFailure(vault().begin(path, importPolicy({1}))), QStringLiteral("succeeded"));
    EXPECT_EQ(functions.callsOf(QStringLiteral("reserveOsUpload")).last().data["idempotencyKey"], "helix-" + id + "-r2");
  }

  // A reply without a reservation is not tried again.
  const QString path = file(QStringLiteral("none.txt"), "none");
  functions.osTransfers().scripted["reserveOsUpload"] = {FunctionReply::result({{"allowed", true}})};
  const qsizetype before = functions.callsOf(QStringLiteral("reserveOsUpload")).size();
  EXPECT_EQ(importFailure(vault().begin(path, importPolicy({1}))), QStringLiteral("Cloud storage allowance is unavailable."));
  // The reply says allowed but names no reservation. Unlike a refusal, this ends begin after one
  // call, with the shorter message that leaves out the phone file.
  EXPECT_EQ(functions.callsOf(QStringLiteral("reserveOsUpload")).size(), before + 1);
}

TEST_F(HelixImportTest, EachStorageRequestIsRecordedBeforeItIsSent) {
  const QString path = file(QStringLiteral("notes.txt"), "notes");
  QStringList seen;
  // Replaces the storage function by one that looks into the preferences at the moment the request
  // arrives. If the record were saved after sending, the first entry would be empty and the second
  // would still show the first key.
  functions.setFunction(QStringLiteral("reserveOsUpload"), [&](const orvo::test::FunctionCall& call) {
    const std::optional<QString> text = preferences.getString(keyOf(path));
    seen << (text ? QString::fromStdString(ordered_json::parse(text->toStdString()).value("requestKey", std::string())) : QString());
    const QString id = QStringLiteral("res-%1").arg(seen.size());
    functions.osTransfers().reservations.insert(id, {*call.uid, call.data});
    return FunctionReply::result({{"allowed", seen.size() == 2}, {"reservationId", id.toStdString()}});
  });
  const OrvoHelixImport import = begin(path);
  const std::string id = import.target().id.toStdString();
  EXPECT_EQ(seen, (QStringList{QString::fromStdString("helix-" + id), QString::fromStdString("helix-" + id + "-r1")}));
  EXPECT_EQ(import.state().value("reservationId", std::string()), "res-2");
}

TEST_F(HelixImportTest, DeletingThePhoneCopy) {
  const QByteArray bytes = importBytes(5000);
  const QString real = home.path(QStringLiteral("real"));
  ASSERT_TRUE(QDir().mkpath(real));
  // Each file is selected through a linked folder of its own, which the cases may change.
  const auto uploaded = [&](const QString& name) {
    importWrite(real + u'/' + name, bytes);
    const QString folder = home.path(QStringLiteral("via-") + name);
    QFile::link(real, folder);
    const OrvoHelixImport import = begin(folder + u'/' + name);
    const ordered_json ready = orvo::test::waitFor(vault().upload(import, false));
    return std::make_pair(import, ready);
  };
  // A file being deleted is first moved to such a hidden name beside the original, so any entry
  // here is a move that was neither finished nor undone.
  const auto leftovers = [&] {
    return QDir(real).entryList({QStringLiteral(".helix-delete-*")}, QDir::Files | QDir::Hidden);
  };

  {
    const auto [import, ready] = uploaded(QStringLiteral("gone.txt"));
    orvo::test::waitFor(vault().deletePhoneCopy(import, ready));
    EXPECT_FALSE(QFileInfo::exists(import.file()));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(helix.calls(QStringLiteral("vaultConfirm")).size(), 1);
  }

  struct Case {
    const char* name;
    // Runs after the upload is confirmed and before the deletion, on the import and on a reply the
    // case may edit. Each case spoils one thing, and the file must stay.
    std::function<void(const OrvoHelixImport&, ordered_json&)> spoil;
    QString failure;
  } cases[] = {
      {"reply not ready", [](const OrvoHelixImport&, ordered_json& ready) { ready["phase"] = "uploading"; },
       QStringLiteral("The protected cloud copy is not confirmed.")},
      {"confirm of another digest",
       [this](const OrvoHelixImport&, ordered_json&) {
         helix.scripted["vaultConfirm"] = {FunctionReply::result({{"phase", "ready"}, {"id", "x"}, {"sha256", "0"}})};
       },
       QStringLiteral("The protected cloud copy is not confirmed.")},
      {"selection now elsewhere",
       [this, &bytes](const OrvoHelixImport& import, ordered_json&) {
         // The linked folder now leads to another place holding a file of the same name and
         // content. Size and digest cannot tell the two apart, but the resolved location can.
         // Removing the link leaves the folder behind it untouched.
         const QString folder = QFileInfo(import.selectedPath()).path();
         const QString elsewhere = home.path(QStringLiteral("elsewhere"));
         QDir().mkpath(elsewhere);
         importWrite(elsewhere + u'/' + import.name(), bytes);
         QFile::remove(folder);
         QFile::link(elsewhere, folder);
       },
       QStringLiteral("The selected source location changed. It was kept.")},
      {"selection gone",
       [](const OrvoHelixImport& import, ordered_json&) { QFile::remove(QFileInfo(import.selectedPath()).path()); },
       QStringLiteral("The selected source location is unavailable. It was kept.")},
      {"content changed, same size",
       [&bytes](const OrvoHelixImport& import, ordered_json&) {
         // Overwrites with the same number of bytes and then puts the old access and modification
         // times back. Size and modification time match again, so only the content and the change
         // time can still give it away.
         struct stat before {};
         ::stat(QFile::encodeName(import.file()).constData(), &before);
         importWrite(import.file(), QByteArray(bytes.size(), 'z'));
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, QFile::encodeName(import.file()).constData(), times, 0);
       },
       QStringLiteral("The phone file changed. It was kept.")},
      {"grown", [](const OrvoHelixImport& import, ordered_json&) { importWrite(import.file(), "more", QIODevice::Append); },
       QStringLiteral("The phone file changed. It was kept.")},
      {"volume changed",
       [this](const OrvoHelixImport&, ordered_json&) { identity = [](const QString&) { return std::optional<QString>(QStringLiteral("vol:other")); }; },
       QStringLiteral("The source file or volume changed. It was kept.")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to the real identity for the upload; a case that swaps it does so in spoil, and the
    // vault made for the deletion then sees the new one.
    identity = {};
    auto [import, ready] = uploaded(QStringLiteral("kept%1.txt").arg(++n));
    c.spoil(import, ready);
    EXPECT_EQ(importFailure(vault().deletePhoneCopy(import, ready)), c.failure);
    EXPECT_TRUE(QFileInfo::exists(import.file()));
    EXPECT_TRUE(leftovers().isEmpty());
    // A scripted reply that was not used must not answer the next case.
    helix.scripted.clear();
  }
  identity = {};

  // No identity on this platform: the phone copy stays.
  {
    // begin and upload work without an identity; the deletion insists on one, since otherwise it
    // could not tell whether the file at the path is still the one that was selected.
    identity = [](const QString&) { return std::optional<QString>(); };
    const auto [import, ready] = uploaded(QStringLiteral("anonymous.txt"));
    EXPECT_EQ(importFailure(vault().deletePhoneCopy(import, ready)),
              QStringLiteral("The source identity could not be established. Keep the phone copy."));
    EXPECT_TRUE(QFileInfo::exists(import.file()));
    identity = {};
  }
}

TEST_F(HelixImportTest, AFailureAfterTheMoveAsideNeverOverwritesWhatAppeared) {
  const QByteArray bytes = importBytes(700);
  // The identity differs once the file is under its aside name; `appear` puts a file at the
  // original path at that moment.
  auto appear = std::make_shared<std::atomic<bool>>(false);
  auto original = std::make_shared<QString>();
  identity = [appear, original](const QString& path) -> std::optional<QString> {
    // Before the move the real identity is given, so the checks at the original path pass and the
    // deletion gets as far as the renamed file.
    if (!path.contains(QStringLiteral("/.helix-delete-"))) return orvoHelixFileIdentity(path);
    if (appear->load()) {
      QFile f(*original);
      // NewOnly fails if the path is taken, so the newcomer can be written only because the move
      // has already vacated the original name.
      if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) f.write("newcomer");
    }
    // Differs from the recorded identity, which makes the deletion refuse after the move and try
    // to put the file back.
    return QStringLiteral("vol:moved");
  };
  for (const bool newcomer : {false, true}) {
    SCOPED_TRACE(newcomer ? "a file appeared" : "nothing appeared");
    const QString path = file(newcomer ? QStringLiteral("b.txt") : QStringLiteral("a.txt"), bytes);
    *original = QFileInfo(path).canonicalFilePath();
    appear->store(newcomer);
    const OrvoHelixImport import = begin(path);
    const ordered_json ready = orvo::test::waitFor(vault().upload(import, false));
    const QString failure = importFailure(vault().deletePhoneCopy(import, ready));
    const QStringList aside = QDir(home.home()).entryList({QStringLiteral(".helix-delete-*")}, QDir::Files | QDir::Hidden);
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    if (!newcomer) {
      EXPECT_EQ(failure, QStringLiteral("The source file or volume changed. It was kept."));
      EXPECT_TRUE(aside.isEmpty());
      EXPECT_EQ(kept.readAll(), bytes);  // back under its own name
      continue;
    }
    // With the name taken, putting the file back would destroy the newcomer. The moved file
    // therefore stays under its hidden name, and the message tells the user where to find it.
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = QFileInfo(path).absolutePath() + u'/' + aside[0];
    EXPECT_EQ(failure, QStringLiteral("The selected phone copy was preserved at ") + QFileInfo(*original).absolutePath() + u'/' + aside[0] + u'.');
    EXPECT_EQ(kept.readAll(), QByteArray("newcomer"));
    QFile moved(asidePath);
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), bytes);
  }
}
