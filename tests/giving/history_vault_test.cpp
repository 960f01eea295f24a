/*
 * Checks how SoravelVault keeps one encrypted history per owner on disk, mostly by changing the
 * files behind its back and comparing outcomes and raw bytes. A write goes through the owner
 * check, the device key, the AES-256-GCM envelope and a temporary file that is renamed over the
 * history. The fixture's signedIn field stands for the current account and is read through a
 * callback, so assigning it switches the account for a vault in use. The folder and the key are
 * checked on a vault's first use, so tests that alter either of them make a new vault afterwards.
 * A refused operation is expected to leave the existing files as they were.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "app/common/orvo_aes_gcm.h"
#include "app/common/orvo_json.h"
#include "app/giving/soravel_vault.h"
#include "tests/giving/giving_test_kit.h"

namespace {

using giving_test::Json;
using giving_test::outcomeOf;
using giving_test::readAll;
using giving_test::writeAll;

// Uses lstat, so a link is reported as itself and not as its target. The mask keeps the setuid,
// setgid and sticky bits, so a stray one would also break a comparison with 0700. A missing path
// gives -1, which equals no mode.
int modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

class HistoryVault : public ::testing::Test {
 public:
  // Declared before the vault because members are initialised in this order and
  // SoravelVault::device() looks up HOME when it is called.
  orvo::test::TempHome home;
  std::optional<QString> signedIn = QStringLiteral("ann-uid");
  // The callback reads the field at each check rather than keeping a copy, so a test can change
  // the account without making another vault.
  std::shared_ptr<SoravelVault> vault = SoravelVault::device([this]() { return signedIn; });

  QString directory() const { return home.path(QStringLiteral(".local/share/orvo/soravel")); }
  QString keyPath() const { return directory() + QStringLiteral("/device.key"); }
  // Only computes a path. It also answers for owners whom the vault refuses, which lets tests
  // check that no file was left for them.
  QString history(const QString& owner = QStringLiteral("ann-uid")) const { return vault->historyPath(owner); }

  std::string write(const Json& document, const QString& owner = QStringLiteral("ann-uid")) {
    return outcomeOf(vault->write(owner, document));
  }
  // Gives "ok" for a missing history too; use document() to tell an absent history from a stored
  // one.
  std::string read(const QString& owner = QStringLiteral("ann-uid")) { return outcomeOf(vault->read(owner)); }
  std::optional<Json> document(const QString& owner = QStringLiteral("ann-uid")) {
    return orvo::test::waitFor(vault->read(owner));
  }
  static Json sample(const char* id = "g-1") { return Json{{"gifts", Json::array({Json{{"giftId", id}, {"status", "pending"}}})}}; }
};

TEST_F(HistoryVault, AFreshDeviceGetsAPrivateFolderAndKeyButNoHistory) {
  // XDG is not consulted: the folder is always under HOME.
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path(QStringLiteral("elsewhere"))));
  // Only the parent is made beforehand, so the mode of the last folder is the vault's own doing.
  ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral(".local/share/orvo"))));
  // This first read already creates the folder and the key, but it must not create a history.
  EXPECT_EQ(document(), std::nullopt);
  EXPECT_EQ(modeOf(directory()), 0700);
  EXPECT_EQ(modeOf(keyPath()), 0600);
  EXPECT_EQ(readAll(keyPath()).size(), 32);
  EXPECT_FALSE(QFileInfo::exists(history()));
  EXPECT_FALSE(QFileInfo::exists(home.path(QStringLiteral("elsewhere"))));

  ASSERT_EQ(write(sample()), "ok");
  EXPECT_EQ(modeOf(history()), 0600);
  EXPECT_EQ(document(), sample());
  // The name is the SHA-256 of the uid in hex, so the uid itself does not appear in the path.
  EXPECT_EQ(QFileInfo(history()).fileName(),
            QString::fromLatin1(QCryptographicHash::hash("ann-uid", QCryptographicHash::Sha256).toHex()) + QStringLiteral(".json"));
  EXPECT_FALSE(QFileInfo::exists(history() + QStringLiteral(".cipher.tmp")));
  // A fresh nonce every time: the same document twice gives two envelopes, both readable.
  const QByteArray first = readAll(history());
  ASSERT_EQ(write(sample()), "ok");
  EXPECT_NE(readAll(history()), first);
  EXPECT_EQ(document(), sample());

  // Loosened modes are made private again by a new vault's first use.
  ASSERT_EQ(::chmod(QFile::encodeName(directory()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(keyPath()).constData(), 0644), 0);
  vault = SoravelVault::device([this]() { return signedIn; });
  EXPECT_EQ(document(), sample());
  EXPECT_EQ(modeOf(directory()), 0700);
  EXPECT_EQ(modeOf(keyPath()), 0600);
}

TEST_F(HistoryVault, WithoutAHomeThereIsNoVault) {
  // A relative HOME is refused like an empty one, and already by device(), before anything is read
  // or written.
  for (const char* value : {"", "relative/home"}) {
    qputenv("HOME", value);
    try {
      SoravelVault::device([] { return std::optional<QString>(QStringLiteral("ann-uid")); });
      ADD_FAILURE() << "made a vault for HOME=" << value;
    } catch (const OrvoStateError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Local storage unavailable"));
    }
  }
}

TEST_F(HistoryVault, OnlyTheSignedInOwnerOfAnAcceptableIdIsServed) {
  struct Case {
    QString owner;
    QString signedIn;
    const char* outcome;
  };
  // The limit lies between these two: 128 characters are served and 129 are not.
  const QString longest(128, QLatin1Char('u'));
  const QString tooLong(129, QLatin1Char('u'));
  const Case cases[] = {
      {longest, longest, "ok"},
      {tooLong, tooLong, "OrvoStateError: The signed-in account changed"},
      {QString(), QString(), "OrvoStateError: The signed-in account changed"},
      {QStringLiteral("ann-uid"), QStringLiteral("bob-uid"), "OrvoStateError: The signed-in account changed"},
  };
  for (const Case& c : cases) {
    // In the first three cases the signed-in id equals the owner, so only the id itself can be
    // refused. The last case has two acceptable ids that differ.
    signedIn = c.signedIn;
    EXPECT_EQ(write(sample(), c.owner), c.outcome) << c.owner.size();
    EXPECT_EQ(read(c.owner), c.outcome) << c.owner.size();
  }
  EXPECT_FALSE(QFileInfo::exists(history(tooLong)));
  EXPECT_FALSE(QFileInfo::exists(history(QString())));
  // No account at all, unlike the empty id above, which is a present but empty value.
  signedIn.reset();
  EXPECT_EQ(read(longest), "OrvoStateError: The signed-in account changed");
}

// The owner is checked again after each wait: an account switch while the key loads, while the
// cipher runs or before the rename stops the write, and the old history stays.
TEST_F(HistoryVault, AnAccountSwitchDuringAWriteLeavesTheOldHistory) {
  ASSERT_EQ(write(sample("old")), "ok");
  const QByteArray before = readAll(history());
  // With 0 the very first check already sees bob; with 3 the checks numbered 1 to 3 see ann and
  // the fourth sees bob. A write that asked fewer than four times would succeed in the last round
  // and fail the test.
  for (int checksBeforeSwitch = 0; checksBeforeSwitch < 4; ++checksBeforeSwitch) {
    int checks = 0;
    // A new vault each round has to load the key again, so that wait is among those covered.
    auto switching = SoravelVault::device([&]() -> std::optional<QString> {
      return ++checks > checksBeforeSwitch ? QStringLiteral("bob-uid") : QStringLiteral("ann-uid");
    });
    EXPECT_EQ(outcomeOf(switching->write(QStringLiteral("ann-uid"), sample("new"))), "OrvoStateError: The signed-in account changed")
        << checksBeforeSwitch;
    // Compares the raw envelope: even rewriting the same document would show, because each write
    // takes a fresh nonce.
    EXPECT_EQ(readAll(history()), before) << checksBeforeSwitch;
    EXPECT_FALSE(QFileInfo::exists(history() + QStringLiteral(".cipher.tmp"))) << checksBeforeSwitch;
  }
}

TEST_F(HistoryVault, ALinkInAnyPlaceIsRefused) {
  ASSERT_EQ(write(sample()), "ok");
  const QByteArray saved = readAll(history());
  QTemporaryDir elsewhere;
  // Lies outside the vault's folder, so a write that followed the link would show as changed text
  // here.
  const QString decoy = elsewhere.filePath(QStringLiteral("decoy"));
  writeAll(decoy, "decoy");

  // Each place: the link planted over the real thing (moved aside) and taken away again.
  struct Case {
    const char* place;
    QString path;
    // False for the temporary file, which only a write touches.
    bool readsToo;
  };
  const Case cases[] = {
      {"folder", directory(), true},
      {"key", keyPath(), true},
      {"history", history(), true},
      {"temporary", history() + QStringLiteral(".cipher.tmp"), false},
  };
  for (const Case& c : cases) {
    const QString aside = c.path + QStringLiteral(".real");
    const bool existed = QFileInfo::exists(c.path);
    if (existed) {
      ASSERT_EQ(::rename(QFile::encodeName(c.path).constData(), QFile::encodeName(aside).constData()), 0);
    }
    // Where the real thing exists, the link points to it. Following the link would then work, so
    // the refusal can come only from its being a link. The temporary file does not exist at this
    // point, so its link points to the decoy.
    ASSERT_EQ(::symlink(QFile::encodeName(existed ? aside : decoy).constData(), QFile::encodeName(c.path).constData()), 0);
    vault = SoravelVault::device([this]() { return signedIn; });  // a new vault checks the folder and key again
    EXPECT_EQ(write(sample("over")), "OrvoStateError: Unsafe local storage") << c.place;
    if (c.readsToo) {
      EXPECT_EQ(read(), "OrvoStateError: Unsafe local storage") << c.place;
    }
    EXPECT_EQ(readAll(decoy), "decoy") << c.place;
    // Removes the link and not its target. It also fails if the refused write has already taken
    // the link away.
    ASSERT_EQ(::unlink(QFile::encodeName(c.path).constData()), 0);
    if (existed) {
      ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(c.path).constData()), 0);
    }
    EXPECT_EQ(readAll(history()), saved) << c.place;
    // The last vault met the link, so another one shows that the restored files are accepted, and
    // the next case starts from a working state.
    vault = SoravelVault::device([this]() { return signedIn; });
    ASSERT_EQ(read(), "ok") << c.place;
  }
}

TEST_F(HistoryVault, AKeyOfAnyOtherLengthIsNeverReplaced) {
  // An empty key file and the lengths just below and above the required 32 bytes.
  for (const int length : {0, 31, 33}) {
    ASSERT_TRUE(QDir().mkpath(directory()));
    const QByteArray bad(length, 'k');
    writeAll(keyPath(), bad);
    vault = SoravelVault::device([this]() { return signedIn; });
    EXPECT_EQ(read(), "OrvoFormatError: Local encryption key unavailable") << length;
    EXPECT_EQ(write(sample()), "OrvoFormatError: Local encryption key unavailable") << length;
    // A replacement key would make the histories encrypted under the old one unreadable, so the
    // file must keep its bytes even when it cannot be used.
    EXPECT_EQ(readAll(keyPath()), bad) << length;
    EXPECT_FALSE(QFileInfo::exists(history())) << length;
  }
}

TEST_F(HistoryVault, HostileFilesNeverHang) {
  // Creates the folder and the key but no history, which leaves the history's path free for the
  // pipe.
  ASSERT_EQ(read(), "ok");
  // A plain blocking open of a FIFO for reading waits until a writer appears, and none ever does
  // here. The vault has to return an error instead of waiting.
  ASSERT_EQ(::mkfifo(QFile::encodeName(history()).constData(), 0600), 0);
  EXPECT_EQ(read(), "OrvoStateError: Unsafe local storage");
  QFile::remove(history());
  QFile::remove(keyPath());
  ASSERT_EQ(::mkfifo(QFile::encodeName(keyPath()).constData(), 0600), 0);
  // A new vault is needed to read the key again. A pipe in the key's place is reported as an
  // unavailable key, not with the storage error that the history gives.
  vault = SoravelVault::device([this]() { return signedIn; });
  EXPECT_EQ(read(), "OrvoFormatError: Local encryption key unavailable");
}

TEST_F(HistoryVault, AFailedWriteDoesNotStopTheNextOne) {
  Json large = sample();
  // The padding alone has the maximum size, so the surrounding JSON takes the document over it.
  large["pad"] = std::string(static_cast<size_t>(kSoravelPlainMaxBytes), 'x');
  // All three calls are made before any result is awaited. The read must return the second
  // document, so the operations take effect in call order and the failed one does not block those
  // behind it.
  auto first = vault->write(QStringLiteral("ann-uid"), large);
  auto second = vault->write(QStringLiteral("ann-uid"), sample("second"));
  auto third = vault->read(QStringLiteral("ann-uid"));
  EXPECT_EQ(outcomeOf(std::move(first)), "OrvoFormatError: Local history is too large");
  EXPECT_EQ(outcomeOf(std::move(second)), "ok");
  EXPECT_EQ(orvo::test::waitFor(std::move(third)), sample("second"));
}

TEST_F(HistoryVault, AStaleTemporaryIsReplaced) {
  ASSERT_EQ(write(sample("first")), "ok");
  // An ordinary leftover file is overwritten, unlike a link in the same place, which is refused.
  writeAll(history() + QStringLiteral(".cipher.tmp"), "left over by a crash");
  ASSERT_EQ(write(sample("second")), "ok");
  EXPECT_FALSE(QFileInfo::exists(history() + QStringLiteral(".cipher.tmp")));
  EXPECT_EQ(document(), sample("second"));
}

TEST_F(HistoryVault, TheLargestDocumentRoundTripsAndOneByteMoreIsRefused) {
  // The encoded document with empty padding, 21 bytes long. Each "p" adds exactly one byte, so
  // padding of the maximum minus 21 meets the limit exactly; the assertion below confirms it.
  const std::string frame = R"({"gifts":[],"pad":""})";
  Json largest{{"gifts", Json::array()}, {"pad", std::string(static_cast<size_t>(kSoravelPlainMaxBytes) - frame.size(), 'p')}};
  ASSERT_EQ(orvoJsonEncodeBytes(largest).size(), kSoravelPlainMaxBytes);
  ASSERT_EQ(write(largest), "ok");
  EXPECT_EQ(document(), largest);
  const QByteArray kept = readAll(history());

  Json over = largest;
  // One more character gives the maximum plus one byte.
  over["pad"] = over["pad"].get<std::string>() + "p";
  EXPECT_EQ(write(over), "OrvoFormatError: Local history is too large");
  EXPECT_EQ(readAll(history()), kept);
  EXPECT_FALSE(QFileInfo::exists(history() + QStringLiteral(".cipher.tmp")));

  // A file above the read cap is refused before it is read, whatever it holds.
  writeAll(history(), kept + QByteArray(static_cast<qsizetype>(kSoravelEnvelopeMaxBytes) - kept.size() + 1, ' '));
  EXPECT_EQ(read(), "OrvoFormatError: Local history is too large");

  // Too deep to read back is too deep to write.
  Json deep = Json::array();
  // Starts from one empty array and wraps it, so the result is one level deeper than the maximum:
  // a maximum of 3 would give [[[[]]]]. The document is small, yet the error is the same as for
  // one that is too large.
  for (int i = 0; i < kOrvoJsonMaxDepth; ++i) deep = Json::array({deep});
  EXPECT_EQ(write(Json{{"gifts", Json::array()}, {"deep", deep}}), "OrvoFormatError: Local history is too large");
}

TEST_F(HistoryVault, EnvelopesOfAnotherShapeAreRefusedAndKept) {
  ASSERT_EQ(write(sample()), "ok");
  const Json envelope = orvoJsonParse(readAll(history()), QStringLiteral("bad"));
  ASSERT_EQ(envelope.size(), 4u);
  // The parsed object keeps the order of the file, so this fixes the order in which the members
  // are written and not only their names.
  EXPECT_EQ(std::vector<std::string>({"v", "nonce", "cipher", "mac"}),
            std::vector<std::string>({envelope.begin().key(), std::next(envelope.begin()).key(),
                                      std::next(envelope.begin(), 2).key(), std::next(envelope.begin(), 3).key()}));
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* outcome;
  };
  // Inverts the lowest bit of the first decoded byte, for example 0x41 to 0x40. The length and the
  // Base64 stay valid, so only the authentication can notice the change.
  const auto flip = [](Json& e, const char* member) {
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(e[member].get<std::string>()));
    bytes[0] = static_cast<char>(bytes[0] ^ 1);
    e[member] = bytes.toBase64().toStdString();
  };
  // Three kinds of refusal: an unknown version, content that fails authentication, and members of
  // the wrong type, encoding or length. "AAAA" is valid Base64 but decodes to only three bytes,
  // too few for a nonce.
  const Case cases[] = {
      {"version 2", [](Json& e) { e["v"] = 2; }, "OrvoFormatError: Unsupported local history"},
      {"no version", [](Json& e) { e.erase("v"); }, "OrvoFormatError: Unsupported local history"},
      {"a changed cipher byte", [&](Json& e) { flip(e, "cipher"); }, "OrvoAesGcmAuthenticationError: "},
      {"a changed tag", [&](Json& e) { flip(e, "mac"); }, "OrvoAesGcmAuthenticationError: "},
      {"another nonce", [&](Json& e) { flip(e, "nonce"); }, "OrvoAesGcmAuthenticationError: "},
      {"a number for the cipher", [](Json& e) { e["cipher"] = 7; }, "OrvoFormatError: Unreadable local history"},
      {"bad Base64", [](Json& e) { e["mac"] = "!!!!"; }, "OrvoFormatError: Unreadable local history"},
      {"a short nonce", [](Json& e) { e["nonce"] = "AAAA"; }, "OrvoFormatError: Unreadable local history"},
  };
  for (const Case& c : cases) {
    Json changed = envelope;
    c.change(changed);
    const QByteArray bytes = orvoJsonEncodeBytes(changed);
    writeAll(history(), bytes);
    const std::string outcome = read();
    // Compares only as far as the expected text goes, since the authentication cases give the
    // error's type without its message.
    EXPECT_EQ(outcome.substr(0, std::string(c.outcome).size()), c.outcome) << c.name;
    EXPECT_EQ(readAll(history()), bytes) << c.name;
  }
  // An empty file counts as unreadable and not as a missing history, which would read as "ok".
  for (const QByteArray& text : {QByteArray("not json"), QByteArray("[1]"), QByteArray("")}) {
    writeAll(history(), text);
    EXPECT_EQ(read(), "OrvoFormatError: Unreadable local history") << text.toStdString();
  }
}

TEST_F(HistoryVault, AHistoryOpensOnlyForItsOwnerAndDevice) {
  ASSERT_EQ(write(sample("ann's")), "ok");
  // Renamed to another owner's digest: the associated data differs.
  signedIn = QStringLiteral("bob-uid");
  // QFile::copy does not overwrite, so it succeeds only because bob has no history yet. With bob
  // signed in the owner check passes, and the refusal comes from the tag.
  ASSERT_TRUE(QFile::copy(history(QStringLiteral("ann-uid")), history(QStringLiteral("bob-uid"))));
  EXPECT_EQ(read(QStringLiteral("bob-uid")).substr(0, 30), "OrvoAesGcmAuthenticationError:");
  // Another device's key.
  signedIn = QStringLiteral("ann-uid");
  // The right length, so the key is accepted and the failure appears only when the history is
  // decrypted.
  writeAll(keyPath(), QByteArray(32, 'z'));
  vault = SoravelVault::device([this]() { return signedIn; });
  EXPECT_EQ(read().substr(0, 30), "OrvoAesGcmAuthenticationError:");
}

// Standard AES-256-GCM: `openssl enc -aes-256-ctr` (GCM counts from nonce || 2) reads the cipher
// text and Python's AESGCM checks the tag with "soravel-v1:" + owner.
TEST_F(HistoryVault, IndependentImplementationsRead) {
  if (!QFile::exists(QStringLiteral("/usr/bin/python3")) || !QFile::exists(QStringLiteral("/usr/bin/openssl"))) {
    GTEST_SKIP() << "python3 or openssl missing";
  }
  // The non-ASCII id and the null make the byte comparison cover UTF-8 output and empty members as
  // well.
  const Json saved{{"gifts", Json::array({Json{{"giftId", "g-ü"}, {"status", "fulfilled"}, {"ringsEarned", 1000000}}})}, {"grant", nullptr}};
  ASSERT_EQ(write(saved), "ok");
  const Json envelope = orvoJsonParse(readAll(history()), QStringLiteral("bad"));
  const auto bytes = [&](const char* member) { return QByteArray::fromBase64(QByteArray::fromStdString(envelope[member].get<std::string>())); };
  const QString keyHex = QString::fromLatin1(readAll(keyPath()).toHex());
  QTemporaryDir scratch;
  const QString body = scratch.filePath(QStringLiteral("body"));
  writeAll(body, bytes("cipher"));
  const auto run = [](const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return qMakePair(process.exitCode(), process.readAllStandardOutput());
  };
  // The 12-byte nonce and the four counter bytes make up the 16-byte IV. GCM uses counter 1 for
  // the tag, so the text starts at 2. CTR mode checks no tag, so this confirms only the key, the
  // nonce and the cipher text.
  const auto ctr = run(QStringLiteral("/usr/bin/openssl"),
                       {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-nopad"),
                        QStringLiteral("-K"), keyHex, QStringLiteral("-iv"),
                        QString::fromLatin1(bytes("nonce").toHex()) + QStringLiteral("00000002"), QStringLiteral("-in"), body});
  EXPECT_EQ(ctr.first, 0);
  EXPECT_EQ(ctr.second, orvoJsonEncodeBytes(saved));
  // AESGCM expects the tag appended to the cipher text, while the envelope stores them apart,
  // hence c + t. With -c, argv[0] is "-c" itself, so the four hex parts are argv[1] to argv[4] and
  // the owner is argv[5].
  const QString python = QStringLiteral(
      "import sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "k, n, c, t = (bytes.fromhex(a) for a in sys.argv[1:5])\n"
      "sys.stdout.buffer.write(AESGCM(k).decrypt(n, c + t, ('soravel-v1:' + sys.argv[5]).encode()))\n");
  const QStringList parts{keyHex, QString::fromLatin1(bytes("nonce").toHex()), QString::fromLatin1(bytes("cipher").toHex()),
                          QString::fromLatin1(bytes("mac").toHex())};
  const auto opened = run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), python} + parts + QStringList{QStringLiteral("ann-uid")});
  EXPECT_EQ(opened.first, 0);
  EXPECT_EQ(opened.second, orvoJsonEncodeBytes(saved));
  // The same key and envelope with another owner in the associated data: decrypt raises an
  // exception and Python exits with a non-zero code. The successful run before it rules out a
  // broken setup as the cause.
  const auto foreign = run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), python} + parts + QStringList{QStringLiteral("bob-uid")});
  EXPECT_NE(foreign.first, 0);
}

}  // namespace
