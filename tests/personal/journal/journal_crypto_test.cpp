/*
 * Checks how journal data is encrypted, authenticated and kept private on disk. The encryption
 * tests run a fixed key and PIN through an asynchronous transform and verify sizes, round trips
 * and refusals. The format and the MAC are then compared with the openssl command line, which
 * keeps them tied to an independent implementation; those tests are skipped where it is not
 * installed. The last tests cover file permissions, with their cache of paths already handled, and
 * the way a path is handed to PowerShell.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/personal/journal/orvo_journal_crypto.h"
#include "tests/support/orvo_wait.h"

namespace {

// The same 32 bytes on each call, so results can be compared across calls and with openssl. The
// values run from 1 to 31 * 7 + 1 = 218, so they fit in a byte without repeating.
OrvoJournalSecret cryptoTestKey() {
  OrvoJournalSecret key(32);
  for (int i = 0; i < 32; ++i) key.data()[i] = static_cast<char>(i * 7 + 1);
  return key;
}

// Passes the length along, so a zero byte inside a ciphertext does not end it early.
OrvoJournalSecret cryptoSecret(const QByteArray& bytes) {
  return OrvoJournalSecret(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Blocks until the asynchronous transform has finished and lets its exception through, which the
// test for malformed input relies on. The transform is given a copy, so the caller's secret stays
// usable.
QByteArray cryptoRun(const OrvoJournalSecret& input, bool decrypt) {
  OrvoJournalSecret out = orvo::test::waitFor(
      OrvoJournalPortableCrypto::transform(input.copy(), QStringLiteral("4821"), cryptoTestKey(), decrypt));
  return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace

TEST(JournalCrypto, SizesFreshSaltAndRoundTrip) {
  struct Case {
    int plain;
    int cipher;
  };
  // The output is 8 bytes of magic, 8 of salt and the padded text. Padding adds 1 to 16 bytes to
  // reach a full block: 0 becomes 16, so 32 in all; 16 becomes 32, so 48; 5 becomes 16, so 32.
  for (const Case& c : {Case{0, 32}, Case{16, 48}, Case{5, 32}}) {
    const QByteArray plain(c.plain, 'x');
    const QByteArray first = cryptoRun(cryptoSecret(plain), false);
    const QByteArray second = cryptoRun(cryptoSecret(plain), false);
    EXPECT_EQ(first.size(), c.cipher) << c.plain;
    EXPECT_TRUE(first.startsWith("Salted__"));
    EXPECT_NE(first, second) << "a new salt each time";
    EXPECT_EQ(cryptoRun(cryptoSecret(first), true), plain);
    EXPECT_EQ(cryptoRun(cryptoSecret(second), true), plain);
  }
}

TEST(JournalCrypto, MalformedCipherTextsAreRefused) {
  QByteArray good = cryptoRun(cryptoSecret("payload"), false);
  QByteArray badMagic = good;
  badMagic[3] = 'X';
  // The good text is 32 bytes, the smallest possible. The three inputs are one byte too short, 40
  // bytes and so not whole blocks, and of the right length with a changed letter in "Salted__".
  for (const QByteArray& input : {good.left(31), good + QByteArray(8, 'a'), badMagic}) {
    try {
      cryptoRun(cryptoSecret(input), true);
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << input.size();
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Invalid encrypted journal."));
    }
  }
  // A wrong PIN fails in the padding (or, rarely, gives garbage, never the payload).
  try {
    // Calls transform directly because cryptoRun always uses the PIN 4821.
    OrvoJournalSecret out = orvo::test::waitFor(
        OrvoJournalPortableCrypto::transform(cryptoSecret(good), QStringLiteral("0000"), cryptoTestKey(), true));
    EXPECT_NE(QByteArray(out.data(), static_cast<qsizetype>(out.size())), QByteArray("payload"));
  } catch (const OrvoError&) {
  }
}

TEST(JournalCrypto, MacFollowsEveryByteButNotThePin) {
  const OrvoJournalSecret key = cryptoTestKey();
  const QByteArray cipher = cryptoRun(cryptoSecret("a private note"), false);
  const QByteArray mac = orvoJournalMac(key, cipher);
  EXPECT_EQ(mac.size(), 32);
  // Flips one bit in each byte in turn, magic and salt included, so no part of the stored
  // ciphertext may be left out of the MAC.
  for (int i = 0; i < cipher.size(); ++i) {
    QByteArray changed = cipher;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_NE(orvoJournalMac(key, changed), mac) << i;
  }
  OrvoJournalSecret other = cryptoTestKey();
  other.data()[0] ^= 1;
  EXPECT_NE(orvoJournalMac(other, cipher), mac);
  EXPECT_EQ(orvoJournalMac(key, cipher), mac);  // no PIN goes in
}

// The MAC stored in a vault is HMAC-SHA256 under the device key over "orvo-journal-v1", its zero
// byte and the ciphertext, as the openssl command line computes it: vaults written before stay
// readable. Empty, short and multi-block ciphertexts.
TEST(JournalCrypto, MacIsTheStoredHmacOfTheLabelAndCiphertext) {
  if (!QFile::exists(QStringLiteral("/usr/bin/openssl"))) GTEST_SKIP() << "no openssl";
  QTemporaryDir dir;
  const OrvoJournalSecret key = cryptoTestKey();
  // The lengths are 0, 1 and 5024: 5000 bytes pad to 5008, and magic and salt add 16.
  for (const QByteArray& cipher : {QByteArray(), QByteArray("x"), cryptoRun(cryptoSecret(QByteArray(5000, 'n')), false)}) {
    const QString file = dir.filePath(QStringLiteral("message"));
    // The label has 15 characters; the explicit length of 16 takes in the literal's terminating
    // zero, which is part of the message.
    orvoAtomicWriteFile(file, QByteArray("orvo-journal-v1", 16) + cipher);
    QProcess hmac;
    // openssl takes the key as hex digits, and -binary makes it print the 32 raw bytes that
    // orvoJournalMac returns.
    hmac.start(QStringLiteral("/usr/bin/openssl"),
               {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-mac"), QStringLiteral("HMAC"),
                QStringLiteral("-macopt"), QStringLiteral("hexkey:") + QString::fromLatin1(key.view().toHex()),
                QStringLiteral("-binary"), file});
    ASSERT_TRUE(hmac.waitForFinished(30000));
    ASSERT_EQ(hmac.exitCode(), 0) << hmac.readAllStandardError().toStdString();
    EXPECT_EQ(orvoJournalMac(key, cipher), hmac.readAllStandardOutput()) << cipher.size();
  }
}

TEST(JournalCrypto, OpensslReadsAndWritesTheSameFormat) {
  if (!QFile::exists(QStringLiteral("/usr/bin/openssl"))) GTEST_SKIP() << "no openssl";
  QTemporaryDir dir;
  const OrvoJournalSecret key = cryptoTestKey();
  // The password is the Base64 form of the key, a colon and the PIN: 44 + 1 + 4 = 49 characters.
  const QByteArray password = key.view().toBase64() + ":4821";
  ASSERT_EQ(password.size(), 49);
  orvoAtomicWriteFile(dir.filePath(QStringLiteral("PASS")), password);
  // Shared by both directions. Cipher, iteration count and digest must all agree with the
  // transform, or openssl derives another key and cannot read the text.
  const QStringList common{QStringLiteral("-aes-256-cbc"), QStringLiteral("-pbkdf2"), QStringLiteral("-iter"),
                           QStringLiteral("200000"), QStringLiteral("-md"), QStringLiteral("sha256"),
                           QStringLiteral("-pass"), QStringLiteral("file:") + dir.filePath(QStringLiteral("PASS"))};
  const QByteArray plain("{\"version\":1,\"entries\":[]} and more than one block of text");

  const QByteArray ours = cryptoRun(cryptoSecret(plain), false);
  // toBase64 writes a single line without breaks, which is why openssl is given -A together with
  // -a.
  orvoAtomicWriteFile(dir.filePath(QStringLiteral("CT.b64")), ours.toBase64());
  QProcess decrypt;
  decrypt.start(QStringLiteral("/usr/bin/openssl"),
                QStringList{QStringLiteral("enc"), QStringLiteral("-d")} + common +
                    QStringList{QStringLiteral("-a"), QStringLiteral("-A"), QStringLiteral("-in"),
                                dir.filePath(QStringLiteral("CT.b64"))});
  ASSERT_TRUE(decrypt.waitForFinished(30000));
  EXPECT_EQ(decrypt.exitCode(), 0) << decrypt.readAllStandardError().toStdString();
  EXPECT_EQ(decrypt.readAllStandardOutput(), plain);

  QProcess encrypt;
  encrypt.start(QStringLiteral("/usr/bin/openssl"), QStringList{QStringLiteral("enc")} + common);
  encrypt.write(plain);
  // Signals the end of the input; without it openssl would keep waiting for more and the wait
  // below would time out.
  encrypt.closeWriteChannel();
  ASSERT_TRUE(encrypt.waitForFinished(30000));
  const QByteArray theirs = encrypt.readAllStandardOutput();
  EXPECT_EQ(cryptoRun(cryptoSecret(theirs), true), plain);
}

TEST(JournalPrivateFiles, RestrictsCachesAndRefusesLinks) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a"));
  // Starts from the shared mode, so that protect() has permissions to take away.
  orvoAtomicWriteFile(file, "x", OrvoFileMode::Shared);
  // The counter belongs to the whole process, so the checks compare differences, not absolute
  // values.
  const quint64 before = OrvoJournalPrivateFiles::protectRunsForTests();
  OrvoJournalPrivateFiles::protect(file);
  OrvoJournalPrivateFiles::protect(file);
  EXPECT_EQ(OrvoJournalPrivateFiles::protectRunsForTests(), before + 1);
  // The second argument forces a run even though the path is already in the cache.
  OrvoJournalPrivateFiles::protect(file, true);
  EXPECT_EQ(OrvoJournalPrivateFiles::protectRunsForTests(), before + 2);
  // Qt reports the owner's rights and those of the current user separately, so both appear. The
  // mask also covers group and others, which must have none.
  EXPECT_EQ(QFile::permissions(file) & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

  for (int i = 0; i < 256; ++i) {
    const QString other = dir.filePath(QStringLiteral("f%1").arg(i));
    QFile create(other);
    ASSERT_TRUE(create.open(QIODevice::WriteOnly));
    create.close();
    OrvoJournalPrivateFiles::protect(other);
  }
  // Read after the 256 new paths have been counted, so the next check sees the repeated call
  // alone.
  const quint64 afterFill = OrvoJournalPrivateFiles::protectRunsForTests();
  OrvoJournalPrivateFiles::protect(file);  // the oldest fell out of the cache
  EXPECT_EQ(OrvoJournalPrivateFiles::protectRunsForTests(), afterFill + 1);

  const QString link = dir.filePath(QStringLiteral("link"));
  // The link's target is already protected, so the refusal can only be due to the link itself.
  ASSERT_TRUE(QFile::link(file, link));
  try {
    OrvoJournalPrivateFiles::protect(link);
    ADD_FAILURE();
  } catch (const OrvoIoError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Cannot protect journal permissions."));
  }
}

TEST(JournalPrivateFiles, PowerShellGetsThePathOnlyOnStandardInput) {
  // Holds blanks, quotes and a $ name, which a command line or script could split or expand.
  const QString path = QStringLiteral("C:/Users/a b/\"quoted\" $HOME/journal");
  const OrvoJournalPowerShellCall call = orvoJournalPowerShellCall(QStringLiteral("C:\\Windows"), path);
  EXPECT_EQ(call.program, QStringLiteral("C:\\Windows/System32/WindowsPowerShell/v1.0/powershell.exe"));
  ASSERT_EQ(call.arguments.size(), 5);
  EXPECT_EQ(call.arguments.mid(0, 4), (QStringList{QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"),
                                                   QStringLiteral("-NonInteractive"), QStringLiteral("-Command")}));
  EXPECT_FALSE(call.arguments[4].contains(QStringLiteral("quoted")));
  // The path travels as a JSON string: its quotes are escaped, and $HOME stays plain text.
  EXPECT_EQ(call.standardInput, QByteArray("\"C:/Users/a b/\\\"quoted\\\" $HOME/journal\""));
  // An empty or relative system folder gives no fixed location for the program, so it is refused
  // with an exception.
  EXPECT_THROW(orvoJournalPowerShellCall(QString(), path), OrvoIoError);
  EXPECT_THROW(orvoJournalPowerShellCall(QStringLiteral("Windows"), path), OrvoIoError);
}
