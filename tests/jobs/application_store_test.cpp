/*
 * Tests the encrypted store that keeps one account's profile and resume on disk, mostly by looking
 * at the files themselves. An account has a folder named by the hash of its id, holding a key file
 * and a data file; the data is a nonce, the encrypted bundle and a tag, with the account hash
 * bound in as associated data. Tests save through one store object and load through another, so
 * what they share is the disk, and they damage, swap or remove files between the two. The running
 * theme is that a failed operation reports its reason and leaves existing data as it was. Order of
 * operations, account changes during a save, exports and reading by other AES-GCM implementations
 * are covered as well.
 */
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_aes_gcm.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/jobs/orvo_application_store.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"


using Json = nlohmann::ordered_json;

namespace {

// The phone number serves as the mark that tells one save from another after loading.
OrvoApplicationProfile annProfile(const char* phone = "555-0100") {
  return OrvoApplicationProfile::fromMap(
      Json{{"version", 1}, {"fields", {{"firstName", "Ann"}, {"lastName", "Lee"}, {"phone", phone}}}});
}

// `size` is the total and includes the five-byte header, so it must be at least 5. The filler is
// no real PDF; the store accepts it because it looks at the header and the length.
QByteArray pdfOf(qsizetype size) {
  QByteArray bytes("%PDF-");
  bytes.append(QByteArray(size - 5, 'x'));
  return bytes;
}

// A file that cannot be opened reads as empty, the same as an empty file, so callers check the
// size or contents where the difference matters.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Being a void function lets it use ASSERT_TRUE, but a failure there returns from this helper
// alone and the calling test goes on.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// lstat looks at the entry itself and would not follow a link. The mask leaves the permission
// bits, and -1 stands for an entry that cannot be read.
int modeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// The hex text is used both as the folder name of an account and as the associated data of its
// encrypted file.
QString hashOf(const QString& uid) {
  return QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Turns the outcome of a task into text to compare: "succeeded", the message of an error, or the
// fixed word "authentication" when the tag did not match. The authentication handler stands first
// so that this case is named by its type and not by its message.
template <typename T>
QString failureOf(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
    return QStringLiteral("succeeded");
  } catch (const OrvoAesGcmAuthenticationError&) {
    return QStringLiteral("authentication");
  } catch (const OrvoError& error) {
    return error.message();
  }
}

class ApplicationStore : public ::testing::Test {
 public:
  // Each call makes a fresh store object, so nothing held in one object can hide a fault in what
  // was written. The callback reads `current` when the store asks, not when the store is made.
  OrvoApplicationStore store(const QString& uid = QStringLiteral("ann-uid")) {
    return OrvoApplicationStore(uid, [this] { return current; });
  }
  QString directory(const QString& uid = QStringLiteral("ann-uid")) const {
    return home.dataHome() + QStringLiteral("/orvo/jobs-applications-v1/") + hashOf(uid);
  }
  // Hidden and system entries are included so that leftover temporaries show up. QDir sorts by
  // name, which is why the tests can expect data before key.
  QStringList files(const QString& uid = QStringLiteral("ann-uid")) const {
    return QDir(directory(uid)).entryList(QDir::Files | QDir::Hidden | QDir::System);
  }

  orvo::test::TempHome home;
  bool current = true;
};

}  // namespace

TEST_F(ApplicationStore, FirstLoadSaveAndReload) {
  // Loading before any save gives an empty bundle and creates the private folder, but no key yet;
  // the key comes with the first save.
  const OrvoApplicationBundle empty = orvo::test::waitFor(store().load());
  EXPECT_EQ(empty.profile(), OrvoApplicationProfile::empty());
  EXPECT_FALSE(empty.resumePdf());
  EXPECT_TRUE(QFileInfo(directory()).isDir());
  EXPECT_TRUE(files().isEmpty());
  EXPECT_EQ(modeOf(directory()), 0700);

  const OrvoApplicationBundle saved(annProfile(), pdfOf(64));
  orvo::test::waitFor(store().save(saved));
  EXPECT_EQ(files(), (QStringList{QStringLiteral("data"), QStringLiteral("key")}));
  const QByteArray key = readAll(directory() + QStringLiteral("/key"));
  const QByteArray data = readAll(directory() + QStringLiteral("/data"));
  EXPECT_EQ(key.size(), 32);
  // 28 bytes are the 12-byte nonce and the 16-byte tag. GCM does not pad, so the rest is exactly
  // as long as the encoded bundle.
  EXPECT_EQ(data.size(), 28 + orvoJsonEncodeBytes(saved.toMap()).size());
  EXPECT_EQ(modeOf(directory() + QStringLiteral("/key")), 0600);
  EXPECT_EQ(modeOf(directory() + QStringLiteral("/data")), 0600);

  const OrvoApplicationBundle loaded = orvo::test::waitFor(store().load());
  EXPECT_EQ(loaded.profile(), saved.profile());
  EXPECT_EQ(loaded.resumePdf(), saved.resumePdf());

  orvo::test::waitFor(store().save(OrvoApplicationBundle(annProfile("555-0199"))));
  // The key stays the same between saves, so the nonce in the first 12 bytes must change: using
  // one nonce twice with the same key breaks GCM's protection.
  EXPECT_EQ(readAll(directory() + QStringLiteral("/key")), key);
  EXPECT_NE(readAll(directory() + QStringLiteral("/data")).left(12), data.left(12));
  EXPECT_EQ(orvo::test::waitFor(store().load()).profile().field(QStringLiteral("phone")), QStringLiteral("555-0199"));
  // A save replaces the whole bundle, so saving without a resume drops the earlier one.
  EXPECT_FALSE(orvo::test::waitFor(store().load()).resumePdf());
}

TEST_F(ApplicationStore, UnreadableFilesAreReportedAndKept) {
  orvo::test::waitFor(store().save(OrvoApplicationBundle(annProfile())));
  const QString dataPath = directory() + QStringLiteral("/data");
  const QString keyPath = directory() + QStringLiteral("/key");
  const QByteArray data = readAll(dataPath);
  const QByteArray key = readAll(keyPath);
  QByteArray flipped = data;
  // Byte 20 lies past the 12-byte nonce, in the cipher text. Flipping a single bit there must be
  // enough to fail the tag.
  flipped[20] = char(flipped[20] ^ 1);
  QByteArray big;
  struct Case {
    const char* name;
    QByteArray data;
    QByteArray key;
    const char* load;
  };
  // A nonce and a tag take 28 bytes, so 27 bytes are refused by length while 28 get as far as
  // decryption and fail there. The key must be exactly 32 bytes; a wrong one of the right length
  // shows up as a failed tag.
  const std::vector<Case> cases{
      {"27 bytes", data.left(27), key, "Damaged application data."},
      {"28 bytes", data.left(28), key, "authentication"},
      {"a changed byte", flipped, key, "authentication"},
      {"another key", data, QByteArray(32, 'k'), "authentication"},
      {"a key of 31 bytes", data, key.left(31), "Invalid application key."},
      {"a key of 33 bytes", data, key + 'x', "Invalid application key."},
  };
  // Both files are written anew for each case, so no damage carries over. The checks after the
  // load make sure it neither repaired, replaced nor removed anything.
  for (const Case& c : cases) {
    writeAll(dataPath, c.data);
    writeAll(keyPath, c.key);
    EXPECT_EQ(failureOf(store().load()), QString::fromLatin1(c.load)) << c.name;
    EXPECT_EQ(readAll(dataPath), c.data) << c.name;
    EXPECT_EQ(readAll(keyPath), c.key) << c.name;
    EXPECT_EQ(files().size(), 2) << c.name;
  }

  // Over 6,500,000 bytes: refused unread.
  writeAll(keyPath, key);
  // Growing the file with truncate puts it one byte over the limit without writing that much data.
  // The valid key is back in place, so the size is the reason for the refusal.
  ASSERT_EQ(::truncate(QFile::encodeName(dataPath).constData(), 6500001), 0);
  EXPECT_EQ(failureOf(store().load()), QStringLiteral("Saved application is too large."));

  // A FIFO in place of the data file fails at once instead of waiting for a writer.
  QFile::remove(dataPath);
  ASSERT_EQ(::mkfifo(QFile::encodeName(dataPath).constData(), 0600), 0);
  EXPECT_NE(failureOf(store().load()), QStringLiteral("succeeded"));
  QFile::remove(dataPath);

  // Without its key, saved data is never replaced.
  writeAll(dataPath, data);
  QFile::remove(keyPath);
  EXPECT_EQ(failureOf(store().load()), QStringLiteral("Application key is missing. Saved data was preserved."));
  // Saving has to refuse too: a new key would let the save succeed but leave the old data
  // impossible to decrypt. The file list then shows that no key was created on the way.
  EXPECT_EQ(failureOf(store().save(OrvoApplicationBundle(annProfile()))),
            QStringLiteral("Application key is missing. Saved data was preserved."));
  EXPECT_EQ(files(), QStringList{QStringLiteral("data")});
  EXPECT_EQ(readAll(dataPath), data);
}

TEST_F(ApplicationStore, AnotherAccountsFilesDoNotOpen) {
  orvo::test::waitFor(store(QStringLiteral("bob-uid")).save(OrvoApplicationBundle(annProfile())));
  // Saving for this account first creates its folder and both files, which are then swapped for
  // the other account's.
  orvo::test::waitFor(store().save(OrvoApplicationBundle(annProfile("555-0111"))));
  for (const char* name : {"key", "data"}) {
    // QFile::copy does not overwrite, so the old file has to go first.
    QFile::remove(directory() + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(QFile::copy(directory(QStringLiteral("bob-uid")) + QLatin1Char('/') + QLatin1String(name),
                            directory() + QLatin1Char('/') + QLatin1String(name)));
  }
  const QByteArray foreign = readAll(directory() + QStringLiteral("/data"));
  // The copied key does fit the copied data. What fails the tag is the account hash, which differs
  // between the two ids.
  EXPECT_EQ(failureOf(store().load()), QStringLiteral("authentication"));
  EXPECT_EQ(readAll(directory() + QStringLiteral("/data")), foreign);
}

TEST_F(ApplicationStore, BundleRules) {
  const auto bundleFailure = [](const Json& map) {
    try {
      (void)OrvoApplicationBundle::fromMap(map);
      return QStringLiteral("succeeded");
    } catch (const OrvoError& error) {
      return error.message();
    }
  };
  const Json profile = OrvoApplicationProfile::empty().toMap();
  // The map must have exactly the keys profile and resumePdf; the resume may be null but not left
  // out, and extra keys are refused.
  EXPECT_EQ(bundleFailure({{"profile", profile}}), QStringLiteral("Unreadable saved application."));
  EXPECT_EQ(bundleFailure({{"profile", profile}, {"resumePdf", nullptr}, {"notes", 1}}), QStringLiteral("Unreadable saved application."));
  EXPECT_EQ(bundleFailure({{"profile", Json::array()}, {"resumePdf", nullptr}}), QStringLiteral("Unreadable saved application."));
  EXPECT_EQ(bundleFailure({{"profile", profile}, {"resumePdf", "not base64!"}}), QStringLiteral("Invalid resume."));
  EXPECT_EQ(bundleFailure({{"profile", profile}, {"resumePdf", 5}}), QStringLiteral("Invalid resume."));
  // A fault inside the profile keeps the profile's own message and is not turned into the one for
  // the bundle.
  EXPECT_EQ(bundleFailure({{"profile", {{"version", 2}, {"fields", Json::object()}}}, {"resumePdf", nullptr}}),
            QStringLiteral("Unreadable application profile."));

  struct Case {
    const char* name;
    QByteArray pdf;
    const char* expected;
  };
  // 4 MiB is 4 x 1024 x 1024 = 4,194,304 bytes, the largest resume allowed. In base64 that is
  // 5,592,408 characters, which still fits under the 6,500,000 byte limit of the data file.
  const std::vector<Case> cases{
      {"4 MiB", pdfOf(4194304), "succeeded"},
      {"4 MiB and a byte", pdfOf(4194305), "Invalid resume."},
      {"4 bytes", QByteArray("%PDF"), "Invalid resume."},
      {"not a PDF", QByteArray("%PNG-12345"), "Invalid resume."},
  };
  for (const Case& c : cases) {
    // Saving and exporting apply the same check to the PDF, so each case must give the same result
    // for both.
    EXPECT_EQ(failureOf(store().save(OrvoApplicationBundle(annProfile(), c.pdf))), QString::fromLatin1(c.expected)) << c.name;
    EXPECT_EQ(failureOf(store().exportPdf(c.pdf)), QString::fromLatin1(c.expected)) << c.name;
  }
  // The first case was the one save that succeeded, so its resume must still be there after the
  // three refused ones.
  EXPECT_EQ(orvo::test::waitFor(store().load()).resumePdf()->size(), 4194304);
}

TEST_F(ApplicationStore, OperationsOfOneAccountRunInCallOrder) {
  QStringList finished;
  // The task and the name are taken by value because they must live in the coroutine's frame while
  // it is suspended. The reference to `finished` sits in the lambda object, which therefore has to
  // outlive the tasks. Failures are caught and recorded, so a failed save also counts as finished.
  const auto tracked = [&finished](QCoro::Task<void> task, QString name) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (...) {
      name += QStringLiteral(" failed");
    }
    finished << name;
  };
  // A large save, a failing one and a small one, from three store objects, back to back.
  auto first = tracked(store().save(OrvoApplicationBundle(annProfile("555-0001"), pdfOf(4000000))), QStringLiteral("large"));
  // The store objects are temporaries gone at the end of their statements, while their saves may
  // still be running, so a pending save must not depend on the object it was called on.
  auto second = tracked(store().save(OrvoApplicationBundle(annProfile(), QByteArray("bad"))), QStringLiteral("bad"));
  auto third = tracked(store().save(OrvoApplicationBundle(annProfile("555-0003"))), QStringLiteral("small"));
  ASSERT_TRUE(orvo::test::waitUntil([&finished] { return finished.size() == 3; }, 30000));
  // Run side by side, the refused save and the small one could overtake the large one. The failure
  // in the middle must not stop the save queued behind it.
  EXPECT_EQ(finished, (QStringList{QStringLiteral("large"), QStringLiteral("bad failed"), QStringLiteral("small")}));
  const OrvoApplicationBundle loaded = orvo::test::waitFor(store().load());
  // The last save called decides the contents, including that there is no resume.
  EXPECT_EQ(loaded.profile().field(QStringLiteral("phone")), QStringLiteral("555-0003"));
  EXPECT_FALSE(loaded.resumePdf());
}

TEST_F(ApplicationStore, AnAccountChangeAtAnyCheckpointLeavesTheOldData) {
  orvo::test::waitFor(store().save(OrvoApplicationBundle(annProfile("555-0001"))));
  const QByteArray before = readAll(directory() + QStringLiteral("/data"));
  // Count the checks of one whole save, then let the account change at each of them in turn.
  int checks = 0;
  OrvoApplicationStore counting(QStringLiteral("ann-uid"), [&checks] {
    ++checks;
    return true;
  });
  orvo::test::waitFor(counting.save(OrvoApplicationBundle(annProfile("555-0001"))));
  // Makes sure there are enough checkpoints for the loop below to mean something.
  ASSERT_GT(checks, 6);
  // The counting save stored the same profile, but under a new nonce, so the file bytes have
  // changed. Putting the old ones back makes the comparisons with `before` valid.
  writeAll(directory() + QStringLiteral("/data"), before);
  for (int failAt = 1; failAt <= checks; ++failAt) {
    int seen = 0;
    // Answers true for the first failAt - 1 checks and false from then on: with failAt 3 the
    // answers are true, true, false.
    OrvoApplicationStore switching(QStringLiteral("ann-uid"), [&seen, failAt] { return ++seen < failAt; });
    const QString failure = failureOf(switching.save(OrvoApplicationBundle(annProfile("555-0002"))));
    const QByteArray after = readAll(directory() + QStringLiteral("/data"));
    EXPECT_EQ(failure, QStringLiteral("Account changed. Open Jobs again.")) << failAt;
    // The file list shows that an interrupted save leaves no temporary behind, whichever check
    // stopped it.
    EXPECT_EQ(files(), (QStringList{QStringLiteral("data"), QStringLiteral("key")})) << failAt;
    // At the final check the new data may already be in place, so there only the error and the
    // file list are tested.
    if (failAt < checks) {
      EXPECT_EQ(after, before) << failAt;
    }
    writeAll(directory() + QStringLiteral("/data"), before);
  }
  // An empty account id is refused even though the callback says the account is current.
  EXPECT_EQ(failureOf(OrvoApplicationStore(QString(), [] { return true; }).load()), QStringLiteral("Account changed. Open Jobs again."));
}

// What saves killed mid-write left goes with the next save; a temporary another live writer
// (a second program on the same account) still holds stays.
TEST_F(ApplicationStore, TheNextSaveRemovesTemporariesOfKilledSavesOnly) {
  orvo::test::waitFor(store().save(OrvoApplicationBundle(annProfile("555-0001"))));
  // Covers temporaries of both the data and the key file, with decimal and with hexadecimal name
  // parts.
  const QStringList left{QStringLiteral("data.123456789.tmp"), QStringLiteral("key.42.tmp"),
                         QStringLiteral("data.0123456789abcdef0123456789abcdef.tmp")};
  for (const QString& name : left) writeAll(directory() + QLatin1Char('/') + name, QByteArray(1000, 'p'));
  // The object has to stay in scope until the listing below, since it is what marks the file as
  // still in use.
  OrvoPendingFile held(directory() + QStringLiteral("/data.987654321.tmp"), OrvoFileMode::Private);
  held.write("a live save's");
  orvo::test::waitFor(store().save(OrvoApplicationBundle(annProfile("555-0002"))));
  EXPECT_EQ(files(), (QStringList{QStringLiteral("data"), QStringLiteral("data.987654321.tmp"), QStringLiteral("key")}));
  EXPECT_EQ(orvo::test::waitFor(store().load()).profile().field(QStringLiteral("phone")), QStringLiteral("555-0002"));
}

TEST_F(ApplicationStore, ExportsGoToTheDocumentsFolderAndStay) {
  ASSERT_TRUE(QDir().mkpath(home.configHome()));
  // The documents folder is read from the XDG user directories file, with $HOME expanded, so
  // exports should land in Papers.
  writeAll(home.configHome() + QStringLiteral("/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  const QString first = orvo::test::waitFor(store().exportPdf(pdfOf(100)));
  const QString second = orvo::test::waitFor(store().exportPdf(pdfOf(100)));
  const QString folder = home.path(QStringLiteral("Papers/Jobs resumes/")) + hashOf(QStringLiteral("ann-uid"));
  EXPECT_TRUE(first.startsWith(folder + QStringLiteral("/Resume-")) && first.endsWith(QStringLiteral(".pdf"))) << first.toStdString();
  // The same bytes exported twice get two names, so a later export does not overwrite an earlier
  // one.
  EXPECT_NE(first, second);
  EXPECT_EQ(readAll(first), pdfOf(100));
  EXPECT_EQ(modeOf(folder), 0700);

  orvo::test::waitFor(store().save(OrvoApplicationBundle(annProfile())));
  // Removing deletes the account's whole folder, key included, but leaves exported resumes to the
  // user.
  orvo::test::waitFor(store().remove());
  EXPECT_FALSE(QFileInfo::exists(directory()));
  EXPECT_TRUE(QFileInfo::exists(first) && QFileInfo::exists(second));
  // After a removal the store starts afresh: loading gives the empty profile and not the error for
  // a missing key.
  EXPECT_EQ(orvo::test::waitFor(store().load()).profile(), OrvoApplicationProfile::empty());
}

// The data file is standard AES-256-GCM: `openssl enc -aes-256-ctr` (GCM counts from nonce || 2)
// reads its cipher text and Python's AESGCM checks its tag with the account hash.
TEST_F(ApplicationStore, IndependentImplementationsRead) {
  if (!QFile::exists(QStringLiteral("/usr/bin/python3")) || !QFile::exists(QStringLiteral("/usr/bin/openssl"))) {
    GTEST_SKIP() << "python3 or openssl missing";
  }
  const OrvoApplicationBundle saved(annProfile(), pdfOf(300));
  orvo::test::waitFor(store().save(saved));
  const QByteArray data = readAll(directory() + QStringLiteral("/data"));
  const QString keyHex = QString::fromLatin1(readAll(directory() + QStringLiteral("/key")).toHex());
  QTemporaryDir scratch;
  const QString body = scratch.filePath(QStringLiteral("body"));
  // Cuts off the 12-byte nonce in front and the 16-byte tag at the end, leaving the bare cipher
  // text for openssl.
  writeAll(body, data.mid(12, data.size() - 28));
  const auto run = [](const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return qMakePair(process.exitCode(), process.readAllStandardOutput());
  };
  // The 12-byte nonce and the four-byte counter 00000002 make up the 16-byte block CTR needs; GCM
  // keeps counter 1 for the tag. CTR checks no tag, so this step shows the layout and the
  // encryption, and the Python step shows the tag.
  const auto ctr = run(QStringLiteral("/usr/bin/openssl"),
                       {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-nopad"),
                        QStringLiteral("-K"), keyHex, QStringLiteral("-iv"),
                        QString::fromLatin1(data.left(12).toHex()) + QStringLiteral("00000002"), QStringLiteral("-in"), body});
  EXPECT_EQ(ctr.first, 0);
  EXPECT_EQ(ctr.second, orvoJsonEncodeBytes(saved.toMap()));
  // AESGCM.decrypt takes the nonce apart and expects the tag at the end of the cipher text, which
  // is how the file is laid out. The associated data is the hash as hex text, not its 32 raw
  // bytes.
  const QString python = QStringLiteral(
      "import sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "k = bytes.fromhex(sys.argv[1]); d = open(sys.argv[2], 'rb').read()\n"
      "sys.stdout.buffer.write(AESGCM(k).decrypt(d[:12], d[12:], sys.argv[3].encode()))\n");
  const QString file = scratch.filePath(QStringLiteral("data"));
  writeAll(file, data);
  const auto opened = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), python, keyHex, file, hashOf(QStringLiteral("ann-uid"))});
  EXPECT_EQ(opened.first, 0);
  EXPECT_EQ(opened.second, orvoJsonEncodeBytes(saved.toMap()));
  // With the other account's hash the tag does not match, so decrypt raises and Python exits with
  // a non-zero code.
  const auto foreign = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), python, keyHex, file, hashOf(QStringLiteral("bob-uid"))});
  EXPECT_NE(foreign.first, 0);
}
