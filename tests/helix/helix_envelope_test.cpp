// The envelope format against its table, the identity rules, and an independent check: Python's
// AES-GCM and the openssl command line open what the codec seals, and the codec opens an envelope
// a script made.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/helix/orvo_helix_envelope.h"
#include "tests/support/orvo_wait.h"

namespace {

const QString kIdentity = QStringLiteral("u1:local:f1767225600000000_42");

// Byte i is seed + 13 * i modulo 256: seed 7 gives 7, 20, 33 and so on up to 154. Because 13 is
// odd, the 32 bytes all differ, and another seed gives another key of the same length.
OrvoHelixKey testKey(char seed = 7) {
  QByteArray bytes(32, '\0');
  for (int i = 0; i < 32; ++i) bytes[i] = char(seed + i * 13);
  return OrvoHelixKey(bytes);
}

QByteArray seal(const QByteArray& plain, const QString& identity = kIdentity, const OrvoHelixKey& key = testKey()) {
  return orvo::test::waitFor(OrvoHelixEnvelope::encrypt(plain, key, identity));
}

// Builds only the magic, the big-endian length and the identity; callers append whatever should
// follow. The declared length is passed apart from the bytes so that the two can disagree: 513 is
// written as 00 00 02 01 whatever identity comes after it.
QByteArray header(const QByteArray& identityBytes, quint32 declared) {
  QByteArray out("VMHX0001");
  out.append(char(declared >> 24)).append(char(declared >> 16)).append(char(declared >> 8)).append(char(declared));
  return out + identityBytes;
}

// Turns an outcome into one string for comparison. Only OrvoError is caught, so any other
// exception escapes and fails the test instead of passing as a refusal.
template <typename F>
QString failure(F&& run) {
  try {
    run();
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("succeeded");
}

// An absent identity becomes "none" and an empty one stays "", because a file without the magic
// and an envelope with a zero-length identity are different answers.
QString probe(const QByteArray& bytes) {
  QString out;
  const QString failed = failure([&] {
    const std::optional<QString> identity = OrvoHelixEnvelope::identity(bytes);
    out = identity ? *identity : QStringLiteral("none");
  });
  return failed == u"succeeded" ? out : failed;
}

}  // namespace

TEST(HelixEnvelope, LayoutSizesAndRoundTrip) {
  for (const qsizetype size : {0, 1, 15, 16, 17, 1 << 20, (1 << 20) + 3}) {
    SCOPED_TRACE(size);
    QByteArray plain(size, '\0');
    for (qsizetype i = 0; i < size; ++i) plain[i] = char(i * 31 + 5);
    const QByteArray envelope = seal(plain);
    const qsizetype length = kIdentity.toUtf8().size();
    // The 40 bytes are magic 8, length 4, nonce 12 and tag 16. With the 29-byte identity an empty
    // file becomes 69 bytes; GCM adds no padding, so the overhead is the same for each size.
    ASSERT_EQ(envelope.size(), size + length + 40);
    EXPECT_EQ(envelope.left(12 + length), header(kIdentity.toUtf8(), quint32(length)));
    EXPECT_EQ(orvo::test::waitFor(OrvoHelixEnvelope::decrypt(envelope, testKey(), kIdentity)), plain);
  }
  // A fresh nonce for every encryption.
  EXPECT_NE(seal("same"), seal("same"));
}

TEST(HelixEnvelope, LimitsAndTampering) {
  const QByteArray envelope = seal("the plain file");
  const qsizetype nonceAt = 12 + kIdentity.toUtf8().size();
  const auto open = [](QByteArray bytes, const QString& identity, const OrvoHelixKey& key) {
    return failure([&] { orvo::test::waitFor(OrvoHelixEnvelope::decrypt(bytes, key, identity)); });
  };
  const QString cipher = OrvoHelixCipherError().message();
  EXPECT_EQ(open(envelope, QStringLiteral("u1:local:other"), testKey()), "Invalid protected file");
  EXPECT_EQ(open(envelope, kIdentity, testKey(9)), cipher);
  // With the identity of 29 bytes these are offset 3 in the magic, 40 the last identity byte, 41
  // the first nonce byte, 53 the first ciphertext byte and 82 the last tag byte of the 83-byte
  // envelope. Header bytes may fail a format check before the tag is tried, so either message is
  // accepted.
  for (const qsizetype at : {qsizetype(3), nonceAt - 1, nonceAt, nonceAt + 12, envelope.size() - 1}) {
    SCOPED_TRACE(at);
    QByteArray changed = envelope;
    changed[at] = char(changed[at] ^ 0x01);
    const QString result = open(changed, kIdentity, testKey());
    EXPECT_TRUE(result == cipher || result == u"Invalid protected file") << result.toStdString();
  }
  QByteArray tooLong = envelope;
  tooLong.append(QByteArray(kOrvoHelixMaxEnvelopeBytes, 'x'));
  EXPECT_EQ(open(tooLong, kIdentity, testKey()), "Invalid protected file");

  EXPECT_EQ(failure([] { seal(QByteArray(kOrvoHelixMaxPlainBytes + 1, 'a')); }), "Protect files up to 64 MiB.");
  EXPECT_EQ(seal(QByteArray(kOrvoHelixMaxPlainBytes, 'a')).size(), kOrvoHelixMaxPlainBytes + kIdentity.size() + 40);
  EXPECT_EQ(failure([] { seal("x", QString(513, u'a')); }), "Invalid identity");
  EXPECT_EQ(seal("x", QString(512, u'a')).size(), 1 + 512 + 40);
  // Well-formed Base64 of 31 bytes, so only the key length is wrong; the next line is not Base64
  // at all. Both messages end in a full stop, unlike the one from decrypt.
  EXPECT_EQ(failure([] { OrvoHelixKey::fromBase64(QByteArray(31, 'k').toBase64()); }), "Invalid protected file.");
  EXPECT_EQ(failure([] { OrvoHelixKey::fromBase64(QStringLiteral("not base64!")); }), "Invalid protected file.");
}

TEST(HelixEnvelope, IdentityProbe) {
  const QByteArray id = "u1:cloud:abc";
  struct Case {
    QByteArray bytes;
    QString expected;
  };
  // Without all 8 magic bytes there is no envelope; the magic with fewer than 12 bytes is
  // incomplete. The 12-byte id needs 12 + 12 + 28 = 52 bytes in all for the smallest envelope, so
  // 27 trailing bytes fail and 28 pass. The explicit size 11 keeps the zero bytes that a C string
  // would lose.
  const Case cases[] = {
      {"", "none"},
      {"VMHX000", "none"},
      {"PK\x03\x04 not ours", "none"},
      {"VMHX0001", "Incomplete Helix file"},
      {QByteArray("VMHX0001\0\0\0", 11), "Incomplete Helix file"},
      {header(id, 513) + QByteArray(600, 'x'), "Invalid Helix file"},
      {header(id, quint32(id.size())) + QByteArray(27, 'x'), "Invalid Helix file"},  // L + 39 bytes
      {header(id, quint32(id.size())) + QByteArray(28, 'x'), "u1:cloud:abc"},
      {header("u1:\xff\xfe", 5) + QByteArray(40, 'x'), "Invalid Helix file"},
      {header("", 0) + QByteArray(28, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.left(16).toHex().toStdString());
    EXPECT_EQ(probe(c.bytes), c.expected);
  }
  // The header alone decides: the first 1,024 bytes of an envelope are enough.
  EXPECT_EQ(probe(seal(QByteArray(5000, 'p')).left(kOrvoHelixProbeBytes)), kIdentity);
}

TEST(HelixTarget, FromIdentity) {
  const QString foreign = QStringLiteral("Sign in to the account that protected this file.");
  struct Case {
    QString identity;
    QString expected;  // "kind/id" or the failure
  };
  // The first part must equal the account passed in, the kind must be one of the three accepted
  // here, and the id 1 to 128 letters, digits, underscores or hyphens with nothing after it. The
  // newline case matters because a pattern ending in $ also matches before a final line break.
  const Case cases[] = {
      {"u1:local:f1_2", "local/f1_2"},
      {"u1:cloud:AZaz09_-", "cloud/AZaz09_-"},
      {"u1:shared:" + QString(128, u's'), "shared/" + QString(128, u's')},
      {"u2:local:f1", foreign},
      {"u1:folder:f1", foreign},
      {"u1:local:a/b", foreign},
      {"u1:local:" + QString(129, u's'), foreign},
      {"u1:local:", foreign},
      {"u1:local", foreign},
      {"u1:local:f1:extra", foreign},
      {"u1:local:f1\n", foreign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity.toStdString());
    QString got;
    const QString failed = failure([&] {
      const OrvoHelixTarget target = orvoHelixTargetFromIdentity(c.identity, QStringLiteral("u1"));
      got = target.kind + u'/' + target.id;
    });
    EXPECT_EQ(failed == u"succeeded" ? got : failed, c.expected);
  }
  EXPECT_EQ(QString::fromStdString(orvoHelixTargetJson({QStringLiteral("cloud"), QStringLiteral("c9")}).dump()),
            R"({"kind":"cloud","id":"c9"})");
}

// Python's AESGCM and `openssl enc -aes-256-ctr` (GCM counts from nonce || 2) read the codec's
// envelopes; the codec reads Python's.
TEST(HelixEnvelope, IndependentImplementationsAgree) {
  if (!QFile::exists(QStringLiteral("/usr/bin/python3")) || !QFile::exists(QStringLiteral("/usr/bin/openssl"))) {
    GTEST_SKIP() << "python3 or openssl missing";
  }
  QTemporaryDir dir;
  const OrvoHelixKey key = testKey(3);
  const QString keyHex = QString::fromLatin1(key.bytes().toHex());
  QByteArray plain;
  for (int i = 0; i < 70000; ++i) plain.append(char(i % 251));
  const QByteArray envelope = seal(plain, kIdentity, key);
  const auto write = [&dir](const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  const auto run = [](const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return qMakePair(process.exitCode(), process.readAllStandardOutput());
  };
  const QString python = QStringLiteral(
      "import sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "k = bytes.fromhex(sys.argv[1]); E = open(sys.argv[2], 'rb').read()\n"
      "L = int.from_bytes(E[8:12], 'big')\n"
      "sys.stdout.buffer.write(AESGCM(k).decrypt(E[12+L:24+L], E[24+L:], E[:12+L]))\n");
  const QString sealed = write(QStringLiteral("e.vmhx"), envelope);
  auto opened = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), python, keyHex, sealed});
  EXPECT_EQ(opened.first, 0);
  EXPECT_EQ(opened.second, plain);

  QByteArray changedHeader = envelope;
  // Flips one bit inside the identity and leaves the length alone, so the script still cuts nonce
  // and ciphertext at the right places. Decryption then fails only because the header is the
  // associated data of the tag.
  changedHeader[13] = char(changedHeader[13] ^ 0x20);
  opened = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), python, keyHex, write(QStringLiteral("h.vmhx"), changedHeader)});
  EXPECT_NE(opened.first, 0);

  const qsizetype length = kIdentity.toUtf8().size();
  // The 16-byte tag is left out, because plain counter mode knows no tag and would decrypt it as
  // 16 more bytes of data.
  const QString body = write(QStringLiteral("body.bin"), envelope.mid(24 + length, plain.size()));
  // GCM with a 12-byte nonce uses counter value 1 for the tag, so the data starts at 2.
  const QString iv = QString::fromLatin1(envelope.mid(12 + length, 12).toHex()) + QStringLiteral("00000002");
  const auto ctr = run(QStringLiteral("/usr/bin/openssl"),
                       {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-K"), keyHex,
                        QStringLiteral("-iv"), iv, QStringLiteral("-in"), body});
  EXPECT_EQ(ctr.first, 0);
  EXPECT_EQ(ctr.second, plain);

  // An envelope made by a script opens with the codec.
  const QString make = QStringLiteral(
      "import sys, os\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "k = bytes.fromhex(sys.argv[1]); ident = sys.argv[2].encode()\n"
      "h = b'VMHX0001' + len(ident).to_bytes(4, 'big') + ident; n = os.urandom(12)\n"
      "sys.stdout.buffer.write(h + n + AESGCM(k).encrypt(n, b'made by a script', h))\n");
  const auto made = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), make, keyHex, QStringLiteral("u1:shared:s7")});
  ASSERT_EQ(made.first, 0);
  EXPECT_EQ(orvo::test::waitFor(OrvoHelixEnvelope::decrypt(made.second, key, QStringLiteral("u1:shared:s7"))),
            QByteArray("made by a script"));
}
