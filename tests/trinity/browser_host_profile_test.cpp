/*
 * Exercises the pairing with a host on the local network: setup text is parsed into a profile,
 * encoded again and stored per account. goodSetup builds an acceptable setup around generated
 * certificates, and the fault table changes it one way at a time, so a refusal points to one rule.
 * Stored pairings pass through the same checks when loaded, which is why a damaged one ends in the
 * same sentence as a bad setup. Saving, clearing and writing to the store are waited for before
 * their effects are read.
 */
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtNetwork/QSslCertificate>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/trinity/orvo_browser_host_profile.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using namespace orvo::test;

namespace {

// Faults in the setup text and damage in a stored pairing share this sentence, so it does not tell
// which rule failed.
const QString kInvalidSetup = QStringLiteral("Use a valid Phone Setup exported by Vovevi Host.");

// The static is filled on the first call and then reused. Certificates made anew per call could
// leave the PEM text and the fingerprint describing different authorities.
const TestCertificates& certificates() {
  static const TestCertificates made = TestCertificates::make();
  return made;
}

QString authorityPem() { return QString::fromLatin1(certificates().authority.toPem()); }
// The digest covers the DER bytes, not the PEM text. toHex gives 64 lower-case digits, and the
// upper-case form is refused further down.
QString authorityDigest() {
  return QString::fromLatin1(QCryptographicHash::hash(certificates().authority.toDer(), QCryptographicHash::Sha256).toHex());
}

OrvoJson goodSetup() {
  return {{"schema", "orvo.radevu.host.v1"},
          {"serverId", "0123456789abcdef0123456789abcdef"},
          {"origin", "https://192.168.1.20:8789"},
          {"certificateAuthority", authorityPem().toStdString()},
          {"fingerprint", authorityDigest().toStdString()}};
}

QString text(const OrvoJson& setup) { return QString::fromStdString(setup.dump()); }

// An empty result means the text was accepted. An exception of another type is not caught here and
// fails the test that called it.
QString parseFailure(const QString& setupText) {
  try {
    OrvoBrowserHostProfile::parse(setupText);
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QString();
}

TEST(BrowserHostProfile, AcceptsAnExportedSetupAndStoresItInItsOwnForm) {
  OrvoJson setup = goodSetup();
  // The trailing slash is accepted on input but dropped from the stored form, so both spellings
  // give the same origin.
  setup["origin"] = "https://10.0.0.7:8789/";
  const OrvoBrowserHostProfile profile = OrvoBrowserHostProfile::parse(text(setup));
  EXPECT_EQ(profile.origin().toString(), QStringLiteral("https://10.0.0.7:8789"));
  EXPECT_EQ(profile.serverId(), QStringLiteral("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(profile.certificateAuthority(), authorityPem());
  EXPECT_EQ(profile.fingerprint(), authorityDigest());
  OrvoJson stored = OrvoJson::parse(profile.encode().toStdString());
  std::vector<std::string> keys;
  // Keys are collected in iteration order, so the comparison checks their order as well as their
  // names.
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "serverId", "origin", "certificateAuthority", "fingerprint"}));
  EXPECT_EQ(stored["origin"], "https://10.0.0.7:8789");
  // Encoding is stable: parsing the stored form and encoding it again gives the same text. The
  // preferences test relies on this when it compares profiles by their encoded text.
  EXPECT_EQ(OrvoBrowserHostProfile::parse(profile.encode()).encode(), profile.encode());

  const QSslConfiguration context = profile.securityContext();
  // The list holds this one authority and nothing else, so a certificate issued by a system
  // authority does not pass for the host.
  EXPECT_EQ(context.caCertificates(), QList<QSslCertificate>{certificates().authority});
  EXPECT_EQ(context.peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST(BrowserHostProfile, EveryFaultGivesTheOneSentence) {
  const QString pem = authorityPem();
  struct Row {
    const char* name;
    std::function<void(OrvoJson&)> change;
    bool accepted;
  };
  const Row rows[] = {
      {"as exported", [](OrvoJson&) {}, true},
      {"172.16 range", [](OrvoJson& s) { s["origin"] = "https://172.16.0.1:8789"; }, true},
      {"172.31 range", [](OrvoJson& s) { s["origin"] = "https://172.31.255.254:8789"; }, true},
      {"blank lines after the end marker", [&pem](OrvoJson& s) { s["certificateAuthority"] = (pem + "\n\n").toStdString(); },
       true},
      {"port 8788", [](OrvoJson& s) { s["origin"] = "https://192.168.1.20:8788"; }, false},
      {"no port", [](OrvoJson& s) { s["origin"] = "https://192.168.1.20"; }, false},
      {"public address", [](OrvoJson& s) { s["origin"] = "https://8.8.8.8:8789"; }, false},
      {"172.32 range", [](OrvoJson& s) { s["origin"] = "https://172.32.0.1:8789"; }, false},
      {"short address form", [](OrvoJson& s) { s["origin"] = "https://10.1:8789"; }, false},
      {"host name", [](OrvoJson& s) { s["origin"] = "https://mac.local:8789"; }, false},
      {"IPv6", [](OrvoJson& s) { s["origin"] = "https://[fd00::1]:8789"; }, false},
      {"plain http", [](OrvoJson& s) { s["origin"] = "http://192.168.1.20:8789"; }, false},
      {"query", [](OrvoJson& s) { s["origin"] = "https://192.168.1.20:8789/?a=1"; }, false},
      {"fragment", [](OrvoJson& s) { s["origin"] = "https://192.168.1.20:8789/#a"; }, false},
      {"path", [](OrvoJson& s) { s["origin"] = "https://192.168.1.20:8789/host"; }, false},
      {"user info", [](OrvoJson& s) { s["origin"] = "https://me@192.168.1.20:8789"; }, false},
      {"sixth key", [](OrvoJson& s) { s["extra"] = true; }, false},
      {"missing key", [](OrvoJson& s) { s.erase("serverId"); }, false},
      {"other schema", [](OrvoJson& s) { s["schema"] = "orvo.radevu.host.v2"; }, false},
      {"upper-case server id", [](OrvoJson& s) { s["serverId"] = "0123456789ABCDEF0123456789abcdef"; }, false},
      {"short server id", [](OrvoJson& s) { s["serverId"] = "0123456789abcdef"; }, false},
      {"server id and a line feed", [](OrvoJson& s) { s["serverId"] = "0123456789abcdef0123456789abcdef\n"; }, false},
      {"server id not text", [](OrvoJson& s) { s["serverId"] = 7; }, false},
      {"upper-case fingerprint",
       [](OrvoJson& s) { s["fingerprint"] = authorityDigest().toUpper().toStdString(); }, false},
      {"another certificate's fingerprint",
       [](OrvoJson& s) {
         // This is a well-formed digest of a real certificate, so only the comparison with the
         // authority can refuse it.
         s["fingerprint"] = QCryptographicHash::hash(certificates().server.toDer(), QCryptographicHash::Sha256)
                                .toHex()
                                .toStdString();
       },
       false},
      {"carriage returns",
       [&pem](OrvoJson& s) { s["certificateAuthority"] = QString(pem).replace("\n", "\r\n").toStdString(); }, false},
      {"two certificates",
       [&pem](OrvoJson& s) {
         // The second block is valid PEM and the fingerprint still fits the first, which leaves
         // the extra certificate as the sole fault.
         s["certificateAuthority"] = (pem + QString::fromLatin1(certificates().server.toPem())).toStdString();
       },
       false},
      {"text before the begin marker", [&pem](OrvoJson& s) { s["certificateAuthority"] = ("x\n" + pem).toStdString(); },
       false},
      {"not Base64", [](OrvoJson& s) {
         s["certificateAuthority"] = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
       },
       false},
  };
  for (const Row& row : rows) {
    // A fresh setup per row keeps one row's change out of the next.
    OrvoJson setup = goodSetup();
    row.change(setup);
    EXPECT_EQ(parseFailure(text(setup)), row.accepted ? QString() : kInvalidSetup) << row.name;
  }
  EXPECT_EQ(parseFailure(QStringLiteral("[]")), kInvalidSetup);
  EXPECT_EQ(parseFailure(QStringLiteral("{")), kInvalidSetup);
  OrvoJson padded = goodSetup();
  const QString unpadded = text(padded);
  // JSON does not escape spaces, so adding 16385 - n of them to a text of n characters gives
  // exactly 16385. With n = 1385, for example, 15000 spaces are added.
  padded["certificateAuthority"] = (authorityPem() + QString(16385 - unpadded.size(), QLatin1Char(' '))).toStdString();
  EXPECT_EQ(parseFailure(text(padded)), kInvalidSetup);
}

TEST(BrowserHostPreferences, KeepsOnePairingPerAccountAndReadsItBackChecked) {
  TempHome home;
  OrvoPreferences store(home.path(QStringLiteral("preferences.json")));
  store.load();
  OrvoBrowserHostPreferences pairings(store);
  const OrvoBrowserHostProfile profile = OrvoBrowserHostProfile::parse(text(goodSetup()));
  // No pairing is an empty optional, while a damaged pairing throws, so callers can tell the two
  // apart.
  EXPECT_FALSE(pairings.load(QStringLiteral("uid-a")).has_value());
  orvo::test::waitFor(pairings.save(QStringLiteral("uid-a"), profile));
  // The key is a fixed prefix and the SHA-256 of the account id in hex. Accounts get separate
  // entries, and the id itself does not appear in the key.
  const QString key = QStringLiteral("orvo.radevu.wifi.v1.") +
                      QString::fromLatin1(QCryptographicHash::hash("uid-a", QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(store.getString(key), profile.encode());
  ASSERT_TRUE(pairings.load(QStringLiteral("uid-a")).has_value());
  EXPECT_EQ(pairings.load(QStringLiteral("uid-a"))->encode(), profile.encode());
  EXPECT_FALSE(pairings.load(QStringLiteral("uid-b")).has_value());

  // A stored pairing that no longer holds is reported, not used.
  orvo::test::waitFor(store.setString(key, QStringLiteral("{\"schema\":1}")));
  try {
    (void)pairings.load(QStringLiteral("uid-a"));
    // Reached only if load returns; without it a silent success would pass the test.
    ADD_FAILURE() << "a damaged pairing was read";
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), kInvalidSetup);
  }
  orvo::test::waitFor(pairings.clear(QStringLiteral("uid-a")));
  EXPECT_FALSE(store.contains(key));
}

TEST(BrowserHostPreferences, AStoreThatCannotWriteSaysSo) {
  // With an empty path the store has no file to write to, so the save must end in an error rather
  // than seem done.
  OrvoPreferences unwritable{QString()};
  unwritable.load();
  OrvoBrowserHostPreferences pairings(unwritable);
  try {
    orvo::test::waitFor(pairings.save(QStringLiteral("uid-a"), OrvoBrowserHostProfile::parse(text(goodSetup()))));
    ADD_FAILURE() << "the save was reported as done";
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Could not save the MacBook connection."));
  }
}

}  // namespace
