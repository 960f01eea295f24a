// The shared-file service against the loopback document store, object storage and cloud
// functions: the Zaviv Uvor offered, a copy sent and received by two accounts, a retried send,
// failed uploads and their abandoned reservations, the paged listings with bad and out-of-order
// shares, and the download's refusals.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>

#include "tests/cloud_files/orb_backend_fixture.h"

using nlohmann::ordered_json;
using orvo::test::failureOf;

namespace {

// The second account. The fixture's own uid is "u1", as the storage paths below show.
const QString kFriend = QStringLiteral("u2");

// Two services for two accounts work on one shared backend, so what one writes the other can list.
// The fixture base is built before these members, which is why their initialisers can already use
// uid and makeQnm.
class QnmServiceTest : public ::testing::Test, public orvo::test::OrbBackend {
 protected:
  std::shared_ptr<OrvoQnmService> sender = makeQnm(uid);
  std::shared_ptr<OrvoQnmService> receiver = makeQnm(kFriend);

  // Each profile names the other as a friend, because a send is refused unless the receiver is on
  // the sender's list. Tests change that by writing the profile again.
  QnmServiceTest() {
    putProfile(uid, QStringLiteral("Ada"), QStringLiteral("ada"), {kFriend});
    putProfile(kFriend, QStringLiteral("Bea"), QStringLiteral("@bea"), {uid});
  }

  // Uploading stores the object under a reservation and finalizing marks that reservation
  // completed. Sending checks for the completed state, so a copy has to pass both steps, in this
  // order.
  OrvoQnmFileCopy uploaded(const QByteArray& bytes = "shared bytes") {
    OrvoQnmFileCopy copy = orvo::test::waitFor(sender->uploadFileCopy(localFile(QStringLiteral("notes.txt"), bytes)));
    orvo::test::waitFor(sender->finalizeFileCopy(copy));
    return copy;
  }
  // Entries of the collection can be null pointers and are not counted.
  int count(const QString& prefix) const {
    int n = 0;
    for (const auto* document : store.collection(prefix)) n += document != nullptr;
    return n;
  }
  // A share document as the sender writes it, for u1 from "u9", with fields laid over.
  QString putShare(const QString& id, ordered_json extra = ordered_json::object()) {
    // The object path, the file id "7_" plus the share id, and the download address are all
    // derived from one id, so the share is consistent as it stands. A test that overlays one field
    // therefore breaks one rule at a time. Sizes and flags are texts in these documents: "1",
    // "false".
    const QString object = QStringLiteral("orb_qnm/u9/r0/7_") + id;
    storage.put(object, "x");
    const QString address = storage.downloadUrl(object).toString(QUrl::FullyEncoded);
    ordered_json fields = {{"shareId", id.toStdString()},        {"senderUid", "u9"},
                           {"receiverUid", uid.toStdString()},   {"senderName", "Cy"},
                           {"fileId", ("7_" + id).toStdString()}, {"fileName", "a.txt"},
                           {"downloadUrl", address.toStdString()}, {"sizeBytes", "1"},
                           {"message", ""},                      {"opened", "false"},
                           {"deleted", "false"},                 {"createdAt", "2026-01-01T00:00:00.000Z"},
                           {"updatedAt", "2026-01-01T00:00:00.000Z"}};
    // The overlay comes last so that it replaces the defaults.
    for (const auto& [key, value] : extra.items()) fields[key] = value;
    store.put(QStringLiteral("orb_qnm/") + id, fields);
    return id;
  }
  static QStringList ids(const QList<OrvoQnmShare>& shares) {
    QStringList out;
    for (const OrvoQnmShare& share : shares) out << share.shareId;
    return out;
  }
};

TEST_F(QnmServiceTest, TheZavivUvorOffersValidFriendsWithProfilesByLabel) {
  // " u3 " is trimmed and then meets its duplicate, giving one entry. The account itself, the id
  // with a space and "gone", which has no profile, are left out. That leaves u2, u3 and u4.
  putProfile(uid, QStringLiteral("Ada"), QStringLiteral("ada"),
             {QStringLiteral(" u3 "), kFriend, uid, QStringLiteral("bad id"), QStringLiteral("u3"), QStringLiteral("gone"),
              QStringLiteral("u4")});
  putProfile(QStringLiteral("u3"), QStringLiteral("  "), QStringLiteral(""));
  putProfile(QStringLiteral("u4"), QStringLiteral("anna"), QStringLiteral(""));
  const QList<OrvoZezedRecipient> recipients = orvo::test::waitFor(sender->zezedRecipients());
  QStringList labels;
  for (const OrvoZezedRecipient& recipient : recipients) labels << recipient.uid + u'=' + recipient.label();
  // The order ignores case: "anna" comes before "Bea", although a plain comparison would put the
  // capital B first. The stored "@bea" is shown with a single @, and blank names fall back to
  // "Zezed".
  EXPECT_EQ(labels, (QStringList{"u4=anna", "u2=Bea (@bea)", "u3=Zezed"}));

  orvo::test::waitFor(sender->requireZezed(kFriend));
  EXPECT_EQ(failureOf(sender->requireZezed(QStringLiteral("u7"))),
            "Choose someone on your Zaviv Uvor. This person is no longer available for sharing.");
  // A text where the list of ids belongs fails the whole request; it is not read as having no
  // friends.
  store.put(QStringLiteral("users/") + uid, {{"zezedIds", "u2"}});
  EXPECT_EQ(failureOf(sender->zezedRecipients()), "Zaviv Uvor unavailable");
}

TEST_F(QnmServiceTest, TwoAccountsSendAndReceiveACopy) {
  const OrvoQnmFileCopy copy = uploaded("twelve bytes");
  // The path is made of the sender's uid, the reservation and the file id. Sending checks the same
  // make-up again, so the three have to stay in step.
  EXPECT_EQ(copy.storagePath, QStringLiteral("orb_qnm/u1/") + copy.reservationId + u'/' + copy.fileId);
  EXPECT_TRUE(copy.fileId.endsWith(QStringLiteral("_notes.txt")));
  const orvo::test::StoredObject* object = storage.find(copy.storagePath);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->bytes, "twelve bytes");
  EXPECT_EQ(object->customMetadata.value("originalName", std::string()), "notes.txt");
  // The flag beside the reservation id says how it ended: true for a finished upload, false for
  // one given up.
  EXPECT_EQ(transfers->finalized, (QList<QPair<QString, bool>>{{copy.reservationId, true}}));

  orvo::test::waitFor(sender->sendFileCopy(copy, QStringLiteral("For you"), kFriend, QStringLiteral("Ada")));
  // The share id follows from sender, receiver, reservation and file id alone. The message is not
  // part of it, which is what makes a repeated send land on the same document.
  const QString id = OrvoQnmService::shareId(uid, kFriend, copy.reservationId, copy.fileId);
  EXPECT_EQ(field(QStringLiteral("orb_qnm/") + id, "downloadUrl"), copy.downloadUrl);

  // The same document appears in the receiver's incoming list and the sender's sent list, and the
  // sender's own incoming list stays empty.
  const QList<OrvoQnmShare> received = orvo::test::waitFor(receiver->incoming());
  ASSERT_EQ(ids(received), QStringList{id});
  EXPECT_EQ(received[0].senderName, "Ada");
  EXPECT_EQ(received[0].message, "For you");
  EXPECT_EQ(received[0].sizeBytes, 12);
  EXPECT_FALSE(received[0].opened);
  EXPECT_EQ(ids(orvo::test::waitFor(sender->sent())), QStringList{id});
  EXPECT_TRUE(orvo::test::waitFor(sender->incoming()).isEmpty());

  const QString saved = orvo::test::waitFor(receiver->downloadTo(received[0], dir.path()));
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "twelve bytes");
  EXPECT_EQ(QFileInfo(saved).fileName(), "notes (1).txt");  // the sender's original is in the same folder
  // The upload was accounted for by its reservation, so the one transfer recorded here is the
  // download.
  ASSERT_EQ(transfers->transfers.size(), 1);
  EXPECT_EQ(transfers->transfers[0].value("service", std::string()), "qnm_file_transfer");

  // The flag is written to the document as the text "true". The share held here keeps its old
  // value, so the change is seen by listing again.
  orvo::test::waitFor(receiver->markOpened(received[0]));
  EXPECT_EQ(field(QStringLiteral("orb_qnm/") + id, "opened"), "true");
  EXPECT_TRUE(orvo::test::waitFor(receiver->incoming())[0].opened);

  // The sender is turned down because its uid is not the share's receiver. The next failure comes
  // for the right account, once the document has gone.
  EXPECT_EQ(failureOf(sender->markOpened(received[0])), "Not the recipient");
  store.remove(QStringLiteral("orb_qnm/") + id);
  EXPECT_EQ(failureOf(receiver->markOpened(received[0])), "QNM request refused");
}

TEST_F(QnmServiceTest, ARetriedSendFindsTheShareWrittenAndWritesNoSecond) {
  const OrvoQnmFileCopy copy = uploaded();
  orvo::test::waitFor(sender->sendFileCopy(copy, {}, kFriend, QStringLiteral("Ada")));
  // The count is taken after the first send so that the retry's own commit shows up as a
  // difference of one.
  const int commitsAfterFirst = commits();
  orvo::test::waitFor(sender->sendFileCopy(copy, {}, kFriend, QStringLiteral("Ada")));  // refused precondition
  EXPECT_EQ(commits(), commitsAfterFirst + 1);
  EXPECT_EQ(count(QStringLiteral("orb_qnm")), 1);
  // Sending again reuses the uploaded copy, so no second reservation is made.
  EXPECT_EQ(transfers->reserved.size(), 1);

  // A different message is a different send of the same copy: it cannot be confirmed.
  EXPECT_EQ(failureOf(sender->sendFileCopy(copy, QStringLiteral("Other"), kFriend, QStringLiteral("Ada"))),
            "Shared transfer confirmation mismatch");

  // A commit that landed but whose answer was lost counts once the stored share matches.
  putProfile(uid, QStringLiteral("Ada"), QStringLiteral("ada"), {kFriend, QStringLiteral("u3")});
  putProfile(QStringLiteral("u3"), QStringLiteral("Cy"), QStringLiteral("cy"));
  // With afterEffect the store carries out the commit and then answers 503; times limits this to
  // one request. The client cannot tell from the answer whether the write landed, so it has to
  // look at the stored share.
  orvo::test::DocumentFault lost;
  lost.status = 503;
  lost.afterEffect = true;
  lost.times = 1;
  store.setFault(QStringLiteral(":commit"), lost);
  orvo::test::waitFor(sender->sendFileCopy(copy, {}, QStringLiteral("u3"), QStringLiteral("Ada")));
  // The new receiver gives a different share id, so this is a second document beside the first,
  // not a replacement.
  EXPECT_EQ(count(QStringLiteral("orb_qnm")), 2);
}

TEST_F(QnmServiceTest, TheSendChecksItsInputsTheFriendAndTheReservation) {
  const OrvoQnmFileCopy copy = uploaded();
  struct Case {
    const char* what;
    int messageLength;
    int nameLength;
    QString receiver;
    QString failure;
  };
  // Both limits are inclusive: 2000 characters of message and 200 of name go through, 2001 and 201
  // do not. "succeeded" is what failureOf gives when nothing failed.
  const Case cases[] = {
      {"longest message and name", 2000, 200, kFriend, "succeeded"},
      {"message one over", 2001, 0, kFriend, "Check recipient and message"},
      {"name one over", 0, 201, kFriend, "Check recipient and message"},
      {"bad receiver id", 0, 0, QStringLiteral("u/2"), "Check recipient and message"},
      {"not a friend", 0, 0, QStringLiteral("u7"),
       "Choose someone on your Zaviv Uvor. This person is no longer available for sharing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The share id stays the same whatever the message, so a share left by an earlier case would
    // be compared with the next one and give a mismatch. Removing it lets each case start from
    // nothing.
    store.remove(QStringLiteral("orb_qnm/") + OrvoQnmService::shareId(uid, kFriend, copy.reservationId, copy.fileId));
    EXPECT_EQ(failureOf(sender->sendFileCopy(copy, QString(c.messageLength, u'm'), c.receiver, QString(c.nameLength, u'n'))),
              c.failure);
  }

  OrvoQnmFileCopy forged = copy;
  // The last part of the path no longer equals the file id, so the copy is refused although its
  // other fields are unchanged.
  forged.storagePath = QStringLiteral("orb_qnm/u1/") + copy.reservationId + QStringLiteral("/other");
  EXPECT_EQ(failureOf(sender->sendFileCopy(forged, {}, kFriend, {})), "Invalid shared copy");
  forged = copy;
  // The address still points at the right object, but one parameter beyond the expected ones is
  // enough to refuse it.
  forged.downloadUrl.replace(QStringLiteral("alt=media"), QStringLiteral("alt=media&x=1"));
  EXPECT_EQ(failureOf(sender->finalizeFileCopy(forged)), "Invalid shared file location");

  // The friend leaves between the upload and the send; once back the same copy goes.
  store.remove(QStringLiteral("orb_qnm/") + OrvoQnmService::shareId(uid, kFriend, copy.reservationId, copy.fileId));
  // Writing the profile without friends shows that the list is looked at when sending, not
  // remembered from the earlier success.
  putProfile(uid, QStringLiteral("Ada"), QStringLiteral("ada"));
  EXPECT_EQ(failureOf(sender->sendFileCopy(copy, {}, kFriend, {})),
            "Choose someone on your Zaviv Uvor. This person is no longer available for sharing.");
  putProfile(uid, QStringLiteral("Ada"), QStringLiteral("ada"), {kFriend});
  // No new upload is needed after the refusal, and an empty message and an empty sender name are
  // both accepted.
  orvo::test::waitFor(sender->sendFileCopy(copy, {}, kFriend, {}));

  // A reservation the backend did not record as completed for this size refuses the share.
  const QString reservation = QStringLiteral("os_upload_reservations/") + copy.reservationId;
  // The copy is 12 bytes long and the record says 1. Owner, service and state are right, so the
  // size alone causes the refusal.
  store.put(reservation, {{"uid", "u1"}, {"service", "qnm_file_transfer"}, {"state", "completed"}, {"bytes", 1}});
  EXPECT_EQ(failureOf(sender->sendFileCopy(copy, QStringLiteral("x"), kFriend, {})),
            "File transfer confirmation unavailable");
  // A reservation that is missing altogether gives the request failure, not the confirmation
  // failure of a record that disagrees.
  store.remove(reservation);
  EXPECT_EQ(failureOf(sender->sendFileCopy(copy, QStringLiteral("x"), kFriend, {})), "QNM request refused");

  // The reservation is still missing at this point, yet the failure reported is the changed
  // account.
  current = false;
  EXPECT_EQ(failureOf(sender->sendFileCopy(copy, {}, kFriend, {})), "Account changed");
}

TEST_F(QnmServiceTest, AFailedUploadAbandonsItsReservation) {
  const QString file = localFile(QStringLiteral("a.bin"), "abc");
  // The reserved flag tells whether a case fails after its reservation was granted, which decides
  // if there is something to abandon.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    QString failure;
    bool reserved;
  };
  const Case cases[] = {
      {"storage refuses", [this] { storage.setUploadFault({.status = 503}); },
       "The shared-file transfer could not finish. Check your connection and retry.", true},
      {"no token anywhere",
       [this] {
         // Both sources have to be without a token here, because the object's metadata is the
         // fallback when the upload's reply has none.
         storage.uploadRepliesWithoutTokens = true;
         storage.metadataWithoutTokens = true;
       },
       "Shared file URL unavailable", true},
      {"allowance used up",
       [this] {
         // The scripted answer serves one call. It is not reset at the end of the loop, so this
         // case has to use it up before the next one runs.
         transfers->scripted[QStringLiteral("reserveOsUpload")].append(orvo::test::FunctionReply::error(
             QStringLiteral("RESOURCE_EXHAUSTED"), QStringLiteral("Quota.")));
       },
       "This file exceeds your available file-transfer allowance.", false},
      {"reservation not allowed", [this] { transfers->allowed = false; },
       "The shared-file transfer could not finish. Check your connection and retry.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The records are emptied so that the sizes checked below belong to this case alone.
    transfers->finalized.clear();
    transfers->reserved.clear();
    c.arrange();
    EXPECT_EQ(failureOf(sender->uploadFileCopy(file)), c.failure);
    // A granted reservation is finalized exactly once, with false, so that the failed upload does
    // not keep it. When none was granted there is nothing to finalize.
    EXPECT_EQ(transfers->finalized.size(), c.reserved ? 1 : 0);
    if (c.reserved) {
      EXPECT_FALSE(transfers->finalized[0].second);
    }
    // Faults stay in force until taken back, and without this reset one case would decide the
    // failure of the next.
    storage.clearFaults();
    storage.uploadRepliesWithoutTokens = storage.metadataWithoutTokens = false;
    transfers->allowed = true;
  }

  // Without a token in the upload's reply the object's metadata gives it.
  storage.uploadRepliesWithoutTokens = true;
  const OrvoQnmFileCopy copy = orvo::test::waitFor(sender->uploadFileCopy(file));
  // The address has to carry the token the storage holds for this object; a made-up or empty one
  // would not match.
  EXPECT_EQ(QUrlQuery(QUrl(copy.downloadUrl)).queryItemValue(QStringLiteral("token")),
            storage.find(copy.storagePath)->downloadToken);
}

TEST_F(QnmServiceTest, OnlyFilesOfOneByteUpToFiveGibibytesAreReserved) {
  transfers->allowed = false;  // a refused reservation shows the size was accepted, without sending it
  const QString refusedSize = "Select a nonempty file up to 5 GiB";
  const QString reservationRefused = "The shared-file transfer could not finish. Check your connection and retry.";
  const struct {
    qint64 size;
    // 5 GiB is 5 × 1024 × 1024 × 1024 = 5368709120 bytes, which is still accepted; one byte more
    // is refused, and so is an empty file. Sizes need qint64, since these values do not fit in 32
    // bits.
    QString failure;
  } cases[] = {{0, refusedSize}, {1, reservationRefused}, {5368709120, reservationRefused}, {5368709121, refusedSize}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const QString path = localFile(QStringLiteral("sparse"), {});
    // Resizing sets the length without writing the content, so a 5 GiB file can be tried quickly.
    ASSERT_TRUE(QFile::resize(path, c.size));
    EXPECT_EQ(failureOf(sender->uploadFileCopy(path)), c.failure);
  }
  // A folder is turned down with the same message as a wrong size.
  EXPECT_EQ(failureOf(sender->uploadFileCopy(dir.path())), refusedSize);
  // The two accepted sizes, 1 and 5368709120, reached the reservation call. The two refused sizes
  // and the folder were stopped before it.
  EXPECT_EQ(transfers->reserved.size(), 2);
}

TEST_F(QnmServiceTest, ListingsLeaveOutBadSharesAndPageByName) {
  putShare(QStringLiteral("s_good"));
  putShare(QStringLiteral("s_noname"), {{"fileName", ""}});
  putShare(QStringLiteral("s_negative"), {{"sizeBytes", "-1"}});
  putShare(QStringLiteral("s_opened"), {{"opened", "maybe"}});
  putShare(QStringLiteral("s_query"));
  // The address is known only after putShare has stored the object, so the document is read back
  // as plain values, given a third parameter beside alt and token, and stored again.
  ordered_json withThirdParameter = orvo::test::firestorePlainFields(store.find(QStringLiteral("orb_qnm/s_query"))->fields);
  withThirdParameter["downloadUrl"] = withThirdParameter["downloadUrl"].get<std::string>() + "&x=1";
  store.put(QStringLiteral("orb_qnm/s_query"), withThirdParameter);
  // The file id is well formed but differs from the last part of the object's path, "7_s_fileid".
  putShare(QStringLiteral("s_fileid"), {{"fileId", "7_other"}});
  putShare(QStringLiteral("s_deleted"), {{"deleted", "true"}});
  putShare(QStringLiteral("s_other"), {{"receiverUid", "u5"}});
  EXPECT_EQ(ids(orvo::test::waitFor(sender->incoming())), QStringList{"s_good"});

  // Padding to three digits gives p000 to p098, so that name order equals number order. With
  // s_good, which sorts after them, this makes exactly 100 shares.
  for (int i = 0; i < 99; ++i) putShare(QStringLiteral("p%1").arg(i, 3, 10, QChar(u'0')));
  store.remove(QStringLiteral("orb_qnm/s_deleted"));
  store.remove(QStringLiteral("orb_qnm/s_other"));
  store.remove(QStringLiteral("orb_qnm/s_query"));
  store.remove(QStringLiteral("orb_qnm/s_fileid"));
  store.remove(QStringLiteral("orb_qnm/s_opened"));
  store.remove(QStringLiteral("orb_qnm/s_negative"));
  store.remove(QStringLiteral("orb_qnm/s_noname"));
  // The first listing has already sent queries, so the count is compared with this starting value.
  const int queriesBefore = store.count(QStringLiteral(":runQuery"));
  const QList<OrvoQnmShare> hundred = orvo::test::waitFor(sender->incoming());
  // Pages are joined in the order of the document names, with no share lost or doubled where one
  // page ends and the next begins.
  EXPECT_EQ(hundred.size(), 100);
  EXPECT_EQ(hundred.first().shareId, "p000");
  EXPECT_EQ(hundred.last().shareId, "s_good");
  EXPECT_EQ(store.count(QStringLiteral(":runQuery")) - queriesBefore, 2);
}

TEST_F(QnmServiceTest, ABrokenPageFailsTheWholeListing) {
  putShare(QStringLiteral("a1"));
  putShare(QStringLiteral("b1"));
  // This wraps a stored document in the row form a query answers with, so each case can begin with
  // a valid row and spoil one part of it.
  const auto document = [this](const QString& id) {
    return ordered_json{{"document", store.documentJson(*store.find(QStringLiteral("orb_qnm/") + id))}};
  };
  struct Case {
    const char* what;
    std::function<ordered_json()> rows;
    QString failure;
  };
  // A row with just a read time is how a query reports that it found nothing, so it counts as an
  // empty listing. In the second case b1 comes before a1: the next page starts after the last name
  // seen, and names that run backwards would make that position meaningless.
  const Case cases[] = {
      {"rows without documents", [] { return ordered_json::array({{{"readTime", "x"}}}); }, "succeeded"},
      {"out of order", [&] { return ordered_json::array({document("b1"), document("a1")}); }, "Invalid QNM cursor"},
      {"not an array", [] { return ordered_json::object(); }, "Invalid QNM response"},
      {"a row not an object", [] { return ordered_json::array({1}); }, "Invalid QNM row"},
      {"another collection",
       [&] {
         ordered_json row = document("a1");
         row["document"]["name"] = store.documentsName().toStdString() + "/users/a1";
         return ordered_json::array({row});
       },
       "Invalid QNM document name"},
      {"a field not a text",
       [&] {
         ordered_json row = document("a1");
         // The value is a proper boolean, but these flags are stored as texts, so the type itself
         // is refused.
         row["document"]["fields"]["opened"] = {{"booleanValue", false}};
         return ordered_json::array({row});
       },
       "Invalid QNM field"},
      {"someone else's share",
       [&] {
         ordered_json row = document("a1");
         // The query asks for shares of this account, and the answer is still checked against it.
         // A share for u5 fails the listing instead of being skipped.
         row["document"]["fields"]["receiverUid"] = {{"stringValue", "u5"}};
         return ordered_json::array({row});
       },
       "Invalid QNM participants"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ordered_json rows = c.rows();
    // The handler stays installed after this round of the loop, so it holds its own copy of the
    // rows. The next case replaces it.
    store.setOperation(QStringLiteral("runQuery"), [rows](const orvo::test::DocumentStoreServer::OperationRequest&) {
      return orvo::test::TestResponse::json(200, QByteArray::fromStdString(rows.dump()));
    });
    // A single bad row loses the whole page, unlike the shares with bad values in the listing
    // test, which are just left out.
    EXPECT_EQ(failureOf(sender->incoming()), c.failure);
  }
}

TEST_F(QnmServiceTest, ADownloadIsRefusedBeforeAnyByteIsFetched) {
  putShare(QStringLiteral("s1"));
  const OrvoQnmShare share = orvo::test::waitFor(sender->incoming()).first();
  // Requests for an object's content carry alt=media and those for its metadata do not, so this
  // counts attempts to fetch bytes.
  const auto downloads = [this] {
    int n = 0;
    for (const auto& request : storage.requests()) n += request.queryItem(QStringLiteral("alt")) == u"media";
    return n;
  };
  // Sent by the account itself: no request at all.
  OrvoQnmShare own = share;
  own.receiverUid = QStringLiteral("u9");
  // The count before the call shows that the recipient check comes ahead of recording the
  // transfer.
  const int recordsBefore = static_cast<int>(transfers->transfers.size());
  EXPECT_EQ(failureOf(sender->downloadTo(own, dir.path())), "Not the recipient");
  EXPECT_EQ(transfers->transfers.size(), recordsBefore);

  // Two kinds of refusal: an answer that says the transfer is not allowed, and a call that fails.
  // They give different messages, and both stop the download.
  transfers->scripted[QStringLiteral("recordOsTransfer")].append(orvo::test::FunctionReply::result({{"allowed", false}}));
  EXPECT_EQ(failureOf(sender->downloadTo(share, dir.path())), "QNM transfer refused");
  transfers->scripted[QStringLiteral("recordOsTransfer")].append(
      orvo::test::FunctionReply::error(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("No.")));
  EXPECT_EQ(failureOf(sender->downloadTo(share, dir.path())), "QNM request refused");
  EXPECT_EQ(failureOf(sender->downloadTo(share, dir.path() + QStringLiteral("/missing"))), "Choose an existing folder");
  EXPECT_EQ(downloads(), 0);

  // With the object gone the transfer is allowed but the content cannot be had. The folder has to
  // end up without files, so a failed download leaves no empty or partial one behind.
  storage.remove(QStringLiteral("orb_qnm/u9/r0/7_s1"));
  EXPECT_EQ(failureOf(sender->downloadTo(share, dir.path())), "Shared file unavailable");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
}

}  // namespace
