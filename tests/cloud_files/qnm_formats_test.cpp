// The shared-file rules: download addresses, share ids, the friends offered and the sentences shown.
#include <gtest/gtest.h>

#include "app/cloud_files/orvo_qnm_records.h"
#include "app/cloud_files/orvo_qnm_service.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

OrvoOrbBackend qnmBackend() {
  OrvoOrbBackend backend;
  backend.projectId = QStringLiteral("orvo-test");
  backend.storageBase = QUrl(QStringLiteral("https://storage.orvo.test"));
  backend.bucket = QStringLiteral("orvo-test.bucket");
  backend.storagePort = 443;
  return backend;
}

const QString kBase = QStringLiteral("https://storage.orvo.test/v0/b/orvo-test.bucket/o/");

TEST(OrvoQnmDownloadUrl, OnlyTheSendersOwnTokenisedObjectsPass) {
  struct Case {
    const char* what;
    QString address;
    bool accepted;
  };
  const QString copy = QStringLiteral("orb_qnm%2FuidA%2Fres_1%2F1700_report.pdf");
  const QString orb = QStringLiteral("orb%2FuidA%2Fs1%2Ff1%2Freport.pdf");
  const Case cases[] = {
      {"a copy", kBase + copy + QStringLiteral("?alt=media&token=t1"), true},
      {"parameters in either order", kBase + copy + QStringLiteral("?token=t1&alt=media"), true},
      {"a cloud file of the sender", kBase + orb + QStringLiteral("?alt=media&token=t1"), true},
      {"the explicit default port", QStringLiteral("https://storage.orvo.test:443/v0/b/orvo-test.bucket/o/") + copy +
                                        QStringLiteral("?alt=media&token=t1"),
       true},
      {"port 8443", QStringLiteral("https://storage.orvo.test:8443/v0/b/orvo-test.bucket/o/") + copy +
                        QStringLiteral("?alt=media&token=t1"),
       false},
      {"plain http", QStringLiteral("http://storage.orvo.test/v0/b/orvo-test.bucket/o/") + copy +
                         QStringLiteral("?alt=media&token=t1"),
       false},
      {"another host", QStringLiteral("https://evil.test/v0/b/orvo-test.bucket/o/") + copy +
                           QStringLiteral("?alt=media&token=t1"),
       false},
      {"user information", QStringLiteral("https://me@storage.orvo.test/v0/b/orvo-test.bucket/o/") + copy +
                               QStringLiteral("?alt=media&token=t1"),
       false},
      {"another bucket", QStringLiteral("https://storage.orvo.test/v0/b/other/o/") + copy +
                             QStringLiteral("?alt=media&token=t1"),
       false},
      {"the token twice", kBase + copy + QStringLiteral("?alt=media&token=t1&token=t2"), false},
      {"an empty token", kBase + copy + QStringLiteral("?alt=media&token="), false},
      {"no token", kBase + copy + QStringLiteral("?alt=media"), false},
      {"alt twice", kBase + copy + QStringLiteral("?alt=media&alt=media&token=t1"), false},
      {"alt not media", kBase + copy + QStringLiteral("?alt=json&token=t1"), false},
      {"another parameter", kBase + copy + QStringLiteral("?alt=media&token=t1&x=1"), false},
      {"a bare parameter", kBase + copy + QStringLiteral("?alt=media&token=t1&x"), false},
      {"no query", kBase + copy, false},
      {"a fragment", kBase + copy + QStringLiteral("?alt=media&token=t1#top"), false},
      {"a .. part", kBase + QStringLiteral("orb_qnm%2FuidA%2F..%2Freport.pdf?alt=media&token=t1"), false},
      {"an empty part", kBase + QStringLiteral("orb%2FuidA%2F%2Ff1%2Freport.pdf?alt=media&token=t1"), false},
      {"a backslash", kBase + QStringLiteral("orb_qnm%2FuidA%2Fres_1%2Fa%5Cb?alt=media&token=t1"), false},
      {"another sender's copy", kBase + QStringLiteral("orb_qnm%2FuidB%2Fres_1%2Ff?alt=media&token=t1"), false},
      {"a copy path too deep", kBase + QStringLiteral("orb_qnm%2FuidA%2Fres_1%2Fx%2Ff?alt=media&token=t1"), false},
      {"a bad reservation id", kBase + QStringLiteral("orb_qnm%2FuidA%2Fres.1%2Ff?alt=media&token=t1"), false},
      {"a cloud path too short", kBase + QStringLiteral("orb%2FuidA%2Fs1%2Ff1?alt=media&token=t1"), false},
      {"the name split into segments", kBase + QStringLiteral("orb_qnm/uidA/res_1/f?alt=media&token=t1"), false},
      {"not an address", QStringLiteral("https://[bad"), false},
  };
  const OrvoOrbBackend backend = qnmBackend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.accepted) {
      EXPECT_NO_THROW(OrvoQnmService::validateDownloadUrl(backend, c.address, QStringLiteral("uidA")));
      continue;
    }
    try {
      OrvoQnmService::validateDownloadUrl(backend, c.address, QStringLiteral("uidA"));
      ADD_FAILURE() << "accepted";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Invalid shared file location"));
    }
  }
  EXPECT_THROW(OrvoQnmService::validateDownloadUrl(backend, kBase + copy + QStringLiteral("?alt=media&token=t1"),
                                                   QStringLiteral("uid A")),
               OrvoFormatError);
}

TEST(OrvoQnmDownloadUrl, ABuiltCopyAddressPassesTheRule) {
  const OrvoOrbBackend backend = qnmBackend();
  const QUrl url = OrvoQnmService::copyDownloadUrl(backend, QStringLiteral("orb_qnm/uidA/res_1/1700_a b&c.pdf"),
                                                   QStringLiteral("tok+en/1"));
  const QUrl checked = OrvoQnmService::validateDownloadUrl(backend, url.toString(QUrl::FullyEncoded), QStringLiteral("uidA"));
  EXPECT_EQ(checked, url);
}

TEST(OrvoQnmIds, IdentifiersAndShareIds) {
  EXPECT_TRUE(OrvoQnmService::validId(QStringLiteral("aZ09_-")));
  EXPECT_TRUE(OrvoQnmService::validId(QString(128, u'a')));
  EXPECT_FALSE(OrvoQnmService::validId(QString(129, u'a')));
  for (const QString& bad : {QString(), QStringLiteral("a b"), QStringLiteral("a/b"), QStringLiteral("é")})
    EXPECT_FALSE(OrvoQnmService::validId(bad)) << bad.toStdString();

  // Compact JSON of the four names, non-ASCII as UTF-8, hashed.
  EXPECT_EQ(OrvoQnmService::shareId(QStringLiteral("uidA"), QStringLiteral("uidB"), QStringLiteral("res_1"),
                                    QStringLiteral("1700000000000_report.pdf")),
            QStringLiteral("qnm_b05b718b7f0ad9bc3a4c2cb248c28123a433d5e1bb2b5ccce1edaa978028f5bd"));
  EXPECT_EQ(OrvoQnmService::shareId(QStringLiteral("uidA"), QStringLiteral("uidB"), QStringLiteral("res_1"),
                                    QStringLiteral("1700000000000_caf\u00e9.pdf")),
            QStringLiteral("qnm_76f09b3bd2747f94b5fabe8204f3753fbca74115f7683dbe7a345ed0ed7000a4"));
  EXPECT_NE(OrvoQnmService::shareId(QStringLiteral("uidA"), QStringLiteral("uidC"), QStringLiteral("res_1"),
                                    QStringLiteral("1700000000000_report.pdf")),
            OrvoQnmService::shareId(QStringLiteral("uidA"), QStringLiteral("uidB"), QStringLiteral("res_1"),
                                    QStringLiteral("1700000000000_report.pdf")));
}

TEST(OrvoQnmRecipients, TheZavivUvorOffersEachValidFriendOnce) {
  const OrvoJson profile = OrvoJson::parse(
      R"({"zezedIds": [" uidB ", "me", "uidC", 7, "bad id", "uidB", null, "uidD"]})");
  EXPECT_EQ(orvoQnmZezedIds(profile, QStringLiteral("me")),
            (QStringList{QStringLiteral("uidB"), QStringLiteral("uidC"), QStringLiteral("uidD")}));
  EXPECT_TRUE(orvoQnmZezedIds(OrvoJson::parse(R"({"zezedIds": null})"), QStringLiteral("me")).isEmpty());
  EXPECT_TRUE(orvoQnmZezedIds(OrvoJson::object(), QStringLiteral("me")).isEmpty());
  try {
    orvoQnmZezedIds(OrvoJson::parse(R"({"zezedIds": "uidB"})"), QStringLiteral("me"));
    ADD_FAILURE() << "accepted";
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Zaviv Uvor unavailable"));
  }
}

TEST(OrvoQnmRecipients, LabelsComeFromTheProfiles) {
  EXPECT_FALSE(orvoQnmRecipient(QStringLiteral("uidB"), OrvoJson::object()));
  QList<OrvoZezedRecipient> recipients;
  for (const char* profile : {R"({"displayName": " Noa ", "username": "@noa"})", R"({"username": 5, "displayName": ""})",
                              R"({"username": " ari "})", R"({"displayName": "bea"})"})
    recipients.push_back(*orvoQnmRecipient(QStringLiteral("uidB"), OrvoJson::parse(profile)));
  orvoQnmSortRecipients(recipients);
  QStringList labels;
  for (const OrvoZezedRecipient& recipient : recipients) labels.push_back(recipient.label());
  EXPECT_EQ(labels, (QStringList{QStringLiteral("ari (@ari)"), QStringLiteral("bea"), QStringLiteral("Noa (@noa)"),
                                 QStringLiteral("Zezed")}));
}

TEST(OrvoQnmRecipients, TransferCodesGiveTheirSentences) {
  EXPECT_EQ(OrvoQnmTransferException(QStringLiteral("RESOURCE_EXHAUSTED")).message(),
            QStringLiteral("This file exceeds your available file-transfer allowance."));
  EXPECT_EQ(OrvoQnmTransferException(QStringLiteral("unauthenticated")).message(),
            QStringLiteral("Sign in again before sending a shared file."));
  EXPECT_EQ(OrvoQnmTransferException(QStringLiteral("permission_denied")).message(),
            QStringLiteral("Firebase refused this file transfer. Check your account\u2019s transfer access."));
  EXPECT_EQ(OrvoQnmTransferException(QStringLiteral("upload-refused")).message(),
            QStringLiteral("The shared-file transfer could not finish. Check your connection and retry."));
}

}  // namespace
