// The shared-file rules: download addresses, share ids, the friends offered and the sentences shown.
#include <gtest/gtest.h>

#include "app/cloud_files/orvo_qnm_records.h"
#include "app/cloud_files/orvo_qnm_service.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

// Builds the fixed https backend against which the address and share tests are judged. The tests
// call the service's rules and the record decoders directly with hand-written values, and a
// refusal shows as an OrvoFormatError, usually compared by its sentence. The groups build on each
// other: a share is decoded only if its download address passes the address rule, so
// qnmGoodFields() carries an address that belongs to this backend and to its sender.
OrvoOrbBackend qnmBackend() {
  OrvoOrbBackend backend;
  backend.projectId = QStringLiteral("orvo-test");
  backend.storageBase = QUrl(QStringLiteral("https://storage.orvo.test"));
  backend.bucket = QStringLiteral("orvo-test.bucket");
  backend.storagePort = 443;
  return backend;
}

// Has to agree with the storage base and bucket in qnmBackend(). What follows it is the object
// name as one single path segment, with its slashes written as %2F.
const QString kBase = QStringLiteral("https://storage.orvo.test/v0/b/orvo-test.bucket/o/");

TEST(OrvoQnmDownloadUrl, OnlyTheSendersOwnTokenisedObjectsPass) {
  struct Case {
    const char* what;
    QString address;
    bool accepted;
  };
  // Decoded, this is orb_qnm/uidA/res_1/1700_report.pdf: four parts, with the sender's uid second
  // and the reservation id third. The rows below that change a part or add one are refused.
  const QString copy = QStringLiteral("orb_qnm%2FuidA%2Fres_1%2F1700_report.pdf");
  // A cloud file has five parts, orb/uidA/s1/f1/report.pdf, again with the sender's uid second.
  // The row that is too short drops the last one.
  const QString orb = QStringLiteral("orb%2FuidA%2Fs1%2Ff1%2Freport.pdf");
  // Most refused rows are an accepted address with one thing changed, so a row that slips through
  // points at the rule that let it. Port 443 may be written out because it is the backend's own
  // port, while 8443 is refused on the same host.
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
      // Adding a failure does not throw, so the loop goes on to the next row. An exception of
      // another type is not caught here and fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Invalid shared file location"));
    }
  }
  // The sender's uid has to be an identifier too: the address accepted above for uidA is refused
  // for a uid with a space in it.
  EXPECT_THROW(OrvoQnmService::validateDownloadUrl(backend, kBase + copy + QStringLiteral("?alt=media&token=t1"),
                                                   QStringLiteral("uid A")),
               OrvoFormatError);
}

// In the explicit emulator mode the storage is a plain-http loopback stand-in whose port is its
// address's own; the mode opens neither https on that port nor any other host or port.
TEST(OrvoQnmDownloadUrl, EmulatorModeStorageFollowsItsAddress) {
  const QByteArray saved = qgetenv("ORVO_EMULATOR_HOSTS");
  // Kept apart from the value, because an unset variable and an empty one have to be put back
  // differently.
  const bool wasSet = qEnvironmentVariableIsSet("ORVO_EMULATOR_HOSTS");
  // Has to be set before fromBuild(), which reads it. It is put back directly afterwards, before
  // the first expectation, so a failing check cannot leave emulator mode on for other tests.
  qputenv("ORVO_EMULATOR_HOSTS", "firestore=127.0.0.1:8080,storage=127.0.0.1:9199");
  const OrvoOrbBackend backend = OrvoOrbBackend::fromBuild(QUrl());
  if (wasSet) qputenv("ORVO_EMULATOR_HOSTS", saved);
  else qunsetenv("ORVO_EMULATOR_HOSTS");
  EXPECT_TRUE(backend.emulated);
  EXPECT_EQ(backend.storagePort, 9199);
  EXPECT_TRUE(backend.isComplete()) << "listing and creating spheres need only the document store";
  EXPECT_EQ(backend.networkOptions().plainHttpOrigins, QStringList({QStringLiteral("127.0.0.1:8080"), QStringLiteral("127.0.0.1:9199")}));
  // Uses the bucket of the backend just built, so that the rows below differ only in their origin.
  const QString path = QStringLiteral("/v0/b/") + backend.bucket + QStringLiteral("/o/orb_qnm%2FuidA%2Fres_1%2Ff?alt=media&token=t1");
  struct Case {
    QString origin;
    bool accepted;
  };
  // Only the exact scheme, host and port of the storage entry pass. Without a port http means 80,
  // which is not 9199. Port 8080 is refused although plain http is allowed there for the network,
  // since that is the document store and not the storage.
  const Case cases[] = {
      {QStringLiteral("http://127.0.0.1:9199"), true},
      {QStringLiteral("https://127.0.0.1:9199"), false},
      {QStringLiteral("http://127.0.0.1:443"), false},
      {QStringLiteral("http://127.0.0.1"), false},
      {QStringLiteral("http://127.0.0.1:8080"), false},
      {QStringLiteral("http://storage.orvo.test:9199"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin.toStdString());
    // Starts as true and is cleared by the refusal, so one comparison serves both kinds of row.
    bool accepted = true;
    try {
      OrvoQnmService::validateDownloadUrl(backend, c.origin + path, QStringLiteral("uidA"));
    } catch (const OrvoFormatError&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted);
  }
}

TEST(OrvoQnmDownloadUrl, ABuiltCopyAddressPassesTheRule) {
  const OrvoOrbBackend backend = qnmBackend();
  // The name holds a space and an ampersand and the token a plus and a slash, characters that
  // change an address's meaning when left as they are. The slashes of the object name have to be
  // encoded as well, or the name would fall into several segments, which the rule refuses.
  const QUrl url = OrvoQnmService::copyDownloadUrl(backend, QStringLiteral("orb_qnm/uidA/res_1/1700_a b&c.pdf"),
                                                   QStringLiteral("tok+en/1"));
  // The fully encoded text is what a share would carry. Checking it has to give back an equal
  // address, so nothing is lost or decoded on the way.
  const QUrl checked = OrvoQnmService::validateDownloadUrl(backend, url.toString(QUrl::FullyEncoded), QStringLiteral("uidA"));
  EXPECT_EQ(checked, url);
}

TEST(OrvoQnmIds, IdentifiersAndShareIds) {
  EXPECT_TRUE(OrvoQnmService::validId(QStringLiteral("aZ09_-")));
  // 128 characters is the longest identifier accepted, and 129 is refused.
  EXPECT_TRUE(OrvoQnmService::validId(QString(128, u'a')));
  EXPECT_FALSE(OrvoQnmService::validId(QString(129, u'a')));
  // Empty, with a space, with a slash and with a letter outside ASCII. The slash matters most,
  // since identifiers become parts of object names and document names.
  for (const QString& bad : {QString(), QStringLiteral("a b"), QStringLiteral("a/b"), QStringLiteral("é")})
    EXPECT_FALSE(OrvoQnmService::validId(bad)) << bad.toStdString();

  // Compact JSON of the four names, non-ASCII as UTF-8, hashed.
  EXPECT_EQ(OrvoQnmService::shareId(QStringLiteral("uidA"), QStringLiteral("uidB"), QStringLiteral("res_1"),
                                    QStringLiteral("1700000000000_report.pdf")),
            QStringLiteral("qnm_b05b718b7f0ad9bc3a4c2cb248c28123a433d5e1bb2b5ccce1edaa978028f5bd"));
  // The same names with an é in the file name. Its UTF-8 bytes go into the hash, so writing it as
  // a JSON escape would give another id for the same file.
  EXPECT_EQ(OrvoQnmService::shareId(QStringLiteral("uidA"), QStringLiteral("uidB"), QStringLiteral("res_1"),
                                    QStringLiteral("1700000000000_caf\u00e9.pdf")),
            QStringLiteral("qnm_76f09b3bd2747f94b5fabe8204f3753fbca74115f7683dbe7a345ed0ed7000a4"));
  // Only the receiver differs, so one uploaded copy sent to two friends gives two separate shares,
  // while the same four names lead to the same id again.
  EXPECT_NE(OrvoQnmService::shareId(QStringLiteral("uidA"), QStringLiteral("uidC"), QStringLiteral("res_1"),
                                    QStringLiteral("1700000000000_report.pdf")),
            OrvoQnmService::shareId(QStringLiteral("uidA"), QStringLiteral("uidB"), QStringLiteral("res_1"),
                                    QStringLiteral("1700000000000_report.pdf")));
}

TEST(OrvoQnmRecipients, TheZavivUvorOffersEachValidFriendOnce) {
  // Traced through: " uidB " is trimmed and kept, "me" is the user's own uid, 7 and null are not
  // texts, "bad id" has a space, and the second "uidB" is a duplicate. What is left keeps its
  // order: uidB, uidC, uidD.
  const OrvoJson profile = OrvoJson::parse(
      R"({"zezedIds": [" uidB ", "me", "uidC", 7, "bad id", "uidB", null, "uidD"]})");
  EXPECT_EQ(orvoQnmZezedIds(profile, QStringLiteral("me")),
            (QStringList{QStringLiteral("uidB"), QStringLiteral("uidC"), QStringLiteral("uidD")}));
  // A list that is null or missing means no friends and is no error. A list of the wrong type,
  // such as the text "uidB" below, is refused, so a damaged profile is not mistaken for an empty
  // one.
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
  // A profile without any fields gives no recipient at all, unlike one whose fields are present
  // but unusable, which still gets a label below.
  EXPECT_FALSE(orvoQnmRecipient(QStringLiteral("uidB"), OrvoJson::object()));
  QList<OrvoZezedRecipient> recipients;
  // The labels in turn: trimmed name and a username without its own @ give "Noa (@noa)", a
  // username that is a number and an empty name leave the plain "Zezed", a username alone serves
  // as the name too, giving "ari (@ari)", and a name alone stands without brackets.
  for (const char* profile : {R"({"displayName": " Noa ", "username": "@noa"})", R"({"username": 5, "displayName": ""})",
                              R"({"username": " ari "})", R"({"displayName": "bea"})"})
    recipients.push_back(*orvoQnmRecipient(QStringLiteral("uidB"), OrvoJson::parse(profile)));
  orvoQnmSortRecipients(recipients);
  QStringList labels;
  for (const OrvoZezedRecipient& recipient : recipients) labels.push_back(recipient.label());
  // Sorted without regard to case: by character codes the capital N of "Noa" would come before
  // "ari" and "bea".
  EXPECT_EQ(labels, (QStringList{QStringLiteral("ari (@ari)"), QStringLiteral("bea"), QStringLiteral("Noa (@noa)"),
                                 QStringLiteral("Zezed")}));
}

TEST(OrvoQnmRecipients, TransferCodesGiveTheirSentences) {
  // Codes are accepted in capitals here and in small letters below.
  EXPECT_EQ(OrvoQnmTransferException(QStringLiteral("RESOURCE_EXHAUSTED")).message(),
            QStringLiteral("This file exceeds your available file-transfer allowance."));
  EXPECT_EQ(OrvoQnmTransferException(QStringLiteral("unauthenticated")).message(),
            QStringLiteral("Sign in again before sending a shared file."));
  EXPECT_EQ(OrvoQnmTransferException(QStringLiteral("permission_denied")).message(),
            QStringLiteral("Firebase refused this file transfer. Check your account\u2019s transfer access."));
  // This code has no sentence of its own and gets the general one, so an unexpected code still
  // gives the user something to read.
  EXPECT_EQ(OrvoQnmTransferException(QStringLiteral("upload-refused")).message(),
            QStringLiteral("The shared-file transfer could not finish. Check your connection and retry."));
}

// A record that decodes, from which each test changes what it needs in its own copy. The values
// hang together: shareId is the end of kShareName, the address lies under senderUid, and fileId is
// the last part of the object name. All of them are texts, even the size, the flags and the times,
// because that is the form orvoQnmFields() delivers.
QHash<QString, QString> qnmGoodFields() {
  return {{QStringLiteral("shareId"), QStringLiteral("qnm_1")},
          {QStringLiteral("senderUid"), QStringLiteral("uidA")},
          {QStringLiteral("receiverUid"), QStringLiteral("uidB")},
          {QStringLiteral("senderName"), QStringLiteral("Ana")},
          {QStringLiteral("fileId"), QStringLiteral("1700_report.pdf")},
          {QStringLiteral("fileName"), QStringLiteral("report.pdf")},
          {QStringLiteral("downloadUrl"), kBase + QStringLiteral("orb_qnm%2FuidA%2Fres_1%2F1700_report.pdf?alt=media&token=t1")},
          {QStringLiteral("sizeBytes"), QStringLiteral("12")},
          {QStringLiteral("message"), QStringLiteral("hi")},
          {QStringLiteral("opened"), QStringLiteral("false")},
          {QStringLiteral("deleted"), QStringLiteral("false")},
          {QStringLiteral("createdAt"), QStringLiteral("2026-03-05T14:07:09.250Z")},
          {QStringLiteral("updatedAt"), QStringLiteral("2026-03-05T14:07:09.250Z")}};
}

// The full name of the document. Its last part has to equal the shareId field, which is why
// "qnm_2" is refused below although it is a valid identifier.
const QString kShareName = QStringLiteral("projects/orvo-test/databases/(default)/documents/orb_qnm/qnm_1");

TEST(OrvoQnmShares, AGoodShareDecodes) {
  QHash<QString, QString> fields = qnmGoodFields();
  fields.insert(QStringLiteral("receiverHelix"), QStringLiteral("true"));
  // For these two flags anything but "true" counts as false, so "yes" does not fail. The opened
  // field is stricter, and the same "yes" there makes the whole share invalid.
  fields.insert(QStringLiteral("senderHelix"), QStringLiteral("yes"));
  const OrvoQnmShare share = orvoQnmShare(qnmBackend(), kShareName, fields, QStringLiteral("uidB"), OrvoQnmSide::receiver);
  EXPECT_TRUE(share.receiverHelix);
  EXPECT_FALSE(share.senderHelix);
  EXPECT_FALSE(share.opened);
  EXPECT_EQ(share.sizeBytes, 12);
  EXPECT_EQ(share.fileName, QStringLiteral("report.pdf"));
  EXPECT_EQ(share.senderName, QStringLiteral("Ana"));
  // The same record read by its sender. The uid passed in has to belong to the side named with it,
  // uidA as sender and uidB as receiver.
  EXPECT_NO_THROW(orvoQnmShare(qnmBackend(), kShareName, fields, QStringLiteral("uidA"), OrvoQnmSide::sender));
}

TEST(OrvoQnmShares, ABadShareFailsWithItsReason) {
  struct Case {
    const char* field;
    QString value;  // empty: the field is removed
    const char* sentence;
  };
  const char* participants = "Invalid QNM participants or metadata";
  // The sizes cover the ways a number can go wrong: negative, 1e400, which is beyond a double's
  // range, and twenty nines, beyond a signed 64-bit integer. The fileId of 1025 characters fails
  // with the general sentence, so its length is checked before it is compared with the address.
  // The last two rows pass the general checks and fail at the address and at the file's identity,
  // each with its own sentence.
  const Case cases[] = {
      {"shareId", QStringLiteral("qnm_2"), participants},  // not the document's own name
      {"shareId", QStringLiteral("qnm 1"), participants},
      {"receiverUid", QStringLiteral("uidC"), participants},
      {"senderUid", QString(), participants},
      {"deleted", QStringLiteral("true"), participants},
      {"deleted", QString(), participants},
      {"opened", QStringLiteral("yes"), participants},
      {"sizeBytes", QStringLiteral("-1"), participants},
      {"sizeBytes", QStringLiteral("1e400"), participants},
      {"sizeBytes", QStringLiteral("99999999999999999999"), participants},
      {"fileId", QString(1025, u'a'), participants},
      {"fileName", QString(), participants},
      {"createdAt", QStringLiteral("yesterday"), participants},
      {"updatedAt", QString(), participants},
      {"downloadUrl", kBase + QStringLiteral("orb_qnm%2FuidA%2Fres_1%2F1700_report.pdf?alt=media&token=t1#x"),
       "Invalid shared file location"},
      {"fileId", QStringLiteral("1700_other.pdf"), "Invalid shared file identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value.toStdString());
    QHash<QString, QString> fields = qnmGoodFields();
    // An empty value takes the field out, so these rows test a missing field and not an empty
    // text.
    if (c.value.isEmpty())
      fields.remove(QString::fromLatin1(c.field));
    else
      fields.insert(QString::fromLatin1(c.field), c.value);
    try {
      orvoQnmShare(qnmBackend(), kShareName, fields, QStringLiteral("uidB"), OrvoQnmSide::receiver);
      ADD_FAILURE() << "accepted";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QString::fromLatin1(c.sentence));
    }
  }
}

// For a cloud file the fileId has to be an identifier. "f1" passes, while "report.pdf" is refused
// for its dot, although it is the last part of the object name and would have been the right form
// for a sent copy.
TEST(OrvoQnmShares, ACloudFileShareNeedsAnIdentifierFileId) {
  QHash<QString, QString> fields = qnmGoodFields();
  fields.insert(QStringLiteral("downloadUrl"), kBase + QStringLiteral("orb%2FuidA%2Fs1%2Ff1%2Freport.pdf?alt=media&token=t1"));
  fields.insert(QStringLiteral("fileId"), QStringLiteral("f1"));
  EXPECT_NO_THROW(orvoQnmShare(qnmBackend(), kShareName, fields, QStringLiteral("uidB"), OrvoQnmSide::receiver));
  fields.insert(QStringLiteral("fileId"), QStringLiteral("report.pdf"));
  EXPECT_THROW(orvoQnmShare(qnmBackend(), kShareName, fields, QStringLiteral("uidB"), OrvoQnmSide::receiver), OrvoFormatError);
}

TEST(OrvoQnmShares, EveryFieldMustBeAText) {
  // The store wraps each value in an object that names its type, and the decoder hands on the bare
  // text.
  EXPECT_EQ(orvoQnmFields(OrvoJson::parse(R"({"a": {"stringValue": "x"}})")).value(QStringLiteral("a")), QStringLiteral("x"));
  // Three ways to miss that form: a number type, a value without its wrapper, and a wrapper marked
  // as text that holds a number.
  for (const char* fields : {R"({"a": {"integerValue": "1"}})", R"({"a": "x"})", R"({"a": {"stringValue": 1}})"}) {
    try {
      orvoQnmFields(OrvoJson::parse(fields));
      ADD_FAILURE() << fields;
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Invalid QNM field"));
    }
  }
  // The fields as a whole have to be an object; an array is refused even when it is empty.
  EXPECT_THROW(orvoQnmFields(OrvoJson::array()), OrvoFormatError);
}

}  // namespace
