/*
 * Runs the browser transport against a local host that checks device proofs, and pins down when a
 * request may leave at all. A request goes from the transport over the messenger to the test
 * signer, and the signature returned ends up in headers the host verifies. A fake clock drives
 * proof times and stream renewals, so tests move time themselves and wait on the event loop only
 * for network effects. Refusals are checked twice, by the failure text and by the host having
 * counted no request.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/trinity/browser_device_proof.h"
#include "app/trinity/io_trinity_browser_transport.h"
#include "engine/binary_messenger.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_device_signer.h"
#include "tests/trinity/browser_test_kit.h"

using namespace orvo::test;

namespace {

// A cloud transport whose device key answers on the messenger, against a host checking its proofs.
struct CloudRig {
  // The signer is built with an empty origin, so the host's origin has to be filled in before the
  // first request. The host in turn gets the signer's key, without which it could not check the
  // proofs.
  explicit CloudRig(bool useClock = true) {
    signer.serviceOrigin = host.origin().toString();
    host.setProofKey(signer.proofKey(kBrowserProofScheme, kBrowserProofAudience));
    IoTrinityBrowserTransport::Options options;
    options.ssl = host.clientSslConfiguration();
    options.clock = useClock ? static_cast<OrvoClock*>(&clock) : &OrvoClock::system();
    options.messenger = &messenger.appEnd();
    transport = std::make_shared<IoTrinityBrowserTransport>(std::move(options));
  }
  // Microseconds, so proofs start at second 1767225600. Member order matters: the signer is built
  // on the messenger, and the transport, which points at the clock and the messenger, comes last
  // so that its pointer here is dropped first.
  OrvoFakeClock clock{1767225600000000};
  orvo::engine::BinaryMessenger messenger;
  BrowserHostServer host;
  TestDeviceSigner signer{messenger.hostEnd(), QString()};
  std::shared_ptr<IoTrinityBrowserTransport> transport;
};

TEST(CloudBrowserTransport, EveryRequestAndTheUpgradeCarryAProofTheHostVerifies) {
  // The signer answers once in each form of S; the host has to accept the proof either way.
  for (const bool highS : {false, true}) {
    CloudRig rig;
    rig.signer.answerHighS = highS;
    EXPECT_EQ(failureOf(rig.transport->request("GET", hostAddress(rig.host, QStringLiteral("capabilities")), kTestIdToken)),
              QString());
    EXPECT_EQ(failureOf(rig.transport->request("POST", hostAddress(rig.host, QStringLiteral("sessions")), kTestIdToken,
                                               OrvoJson{{"merchant", "browser"}})),
              QString());
    auto stream = orvo::test::waitFor(rig.transport->connect(hostStreamAddress(rig.host), kTestIdToken));
    EXPECT_TRUE(rig.host.proofFailures().isEmpty()) << rig.host.proofFailures().join(", ").toStdString();
    // One proof each for the GET, the POST and the stream upgrade. The signature count at the end
    // matches, so no proof is reused and none is signed in vain.
    EXPECT_EQ(rig.host.provenRequests().size(), 3);
    const RecordedRequest first = rig.host.http().requests().at(0);
    QList<QByteArray> names;
    for (const auto& [name, value] : first.headers) {
      if (name.startsWith("X-")) names << name;
    }
    // Compares the whole list, so an extra X- header or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(names, (QList<QByteArray>{"X-Firebase-Auth", "X-Orvo-Device", "X-Orvo-Device-Key", "X-Orvo-Device-Proof"}));
    const QList<QByteArray> proof = first.header("X-Orvo-Device-Proof").split('.');
    ASSERT_EQ(proof.size(), 5);
    // The second part is the clock's second at signing and the third is the end of the proof, 60
    // seconds later: 1767225600 + 60 = 1767225660.
    EXPECT_EQ(proof[1], "1767225600");
    EXPECT_EQ(proof[2], "1767225660");
    EXPECT_EQ(rig.signer.signatures(), 3);
  }
}

TEST(CloudBrowserTransport, SignatureTextsAreLowSAndBadAnswersAreRefused) {
  const QByteArray order = QByteArray::fromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  // The answer travels as a list of integers. Going through uchar keeps bytes from 0x80 up
  // positive where char is signed, so 0xFF becomes 255 and not -1.
  const auto values = [](const QByteArray& bytes) {
    QList<qint64> list;
    for (const char byte : bytes) list << qint64(uchar(byte));
    return list;
  };
  // Starts with 0x11 while the order starts with 0xFF, so r is in range and only S varies in the
  // two accepted cases.
  const QByteArray r = QByteArray::fromHex("11") + QByteArray(31, '\x22');
  const QByteArray lowS = QByteArray(31, '\0') + QByteArray::fromHex("05");
  // n - 5, written out: the same signature in its high-S form.
  QByteArray highS = order;
  // The last byte of the order is 0x51, and 0x51 - 5 = 0x4C needs no borrow, so changing this one
  // byte is the whole subtraction.
  highS[31] = char(uchar(highS[31]) - 5);
  const QByteArray expected = r.toHex() + lowS.toHex();
  EXPECT_EQ(browserProofSignatureText(values(r + lowS)), expected);
  // S = n - 5 has to come out as n - (n - 5) = 5, which is the same text as the low form.
  EXPECT_EQ(browserProofSignatureText(values(r + highS)), expected);
  const QList<QList<qint64>> refused = {
      values(QByteArray(32, '\0') + lowS),  // r = 0
      values(r + order),                    // s = n
      values(order + lowS),                 // r = n
      values(r + lowS).mid(1),              // 63 values
      [&] {
        QList<qint64> list = values(r + lowS);
        // One above the largest byte value. Cutting it down to a byte would give 0 and hide the
        // bad answer, so the range has to be checked on the integers.
        list[3] = 256;
        return list;
      }(),
  };
  for (const QList<qint64>& answer : refused) EXPECT_THROW(browserProofSignatureText(answer), BrowserDeviceUnavailable);
}

TEST(CloudBrowserTransport, AClockThatWentBackRefusesTheNextProof) {
  CloudRig rig;
  const QUrl capabilities = hostAddress(rig.host, QStringLiteral("capabilities"));
  EXPECT_EQ(failureOf(rig.transport->request("GET", capabilities, kTestIdToken)), QString());
  // One second back, in microseconds. The next proof would start before the last one, so the
  // request fails locally and the host's count stays at 1.
  rig.clock.setWallClock(rig.clock.nowMicros() - 1000000);
  EXPECT_EQ(failureOf(rig.transport->request("GET", capabilities, kTestIdToken)), QStringLiteral("device_identity_unavailable"));
  EXPECT_EQ(rig.host.http().requestCount(), 1);
  // The same second again is fine.
  rig.clock.setWallClock(rig.clock.nowMicros() + 1000000);
  // Back at exactly the first proof's second: an equal start is accepted, only an earlier one is
  // refused.
  EXPECT_EQ(failureOf(rig.transport->request("GET", capabilities, kTestIdToken)), QString());
}

TEST(CloudBrowserTransport, AddressesOffTheEnrolledOriginAndUnverifiableDevicesAreRefusedBeforeSending) {
  CloudRig rig;
  BrowserHostServer other;
  struct Row {
    const char* name;
    std::function<void(CloudRig&)> prepare;
    QUrl address;
  };
  const QUrl good = hostAddress(rig.host, QStringLiteral("capabilities"));
  QUrl otherPort = good;
  // The port of a second server that is really listening, so its zero count at the end shows that
  // nothing was sent there, not merely that nobody answered.
  otherPort.setPort(other.origin().port());
  QUrl otherHost = good;
  otherHost.setHost(QStringLiteral("localhost"));
  const Row rows[] = {
      {"another port", {}, otherPort},
      {"another host", {}, otherHost},
      {"a short signature", [](CloudRig& r) { r.signer.answerShortSignature = true; }, good},
      {"an enrollment that changed while signing", [](CloudRig& r) { r.signer.changeKeyAfterSigning = true; }, good},
      {"an enrollment of no generation", [](CloudRig& r) { r.signer.generation = 0; }, good},
      {"a device id with a blank", [](CloudRig& r) { r.signer.device = QStringLiteral("my device"); }, good},
      {"an enrollment for a plain http service",
       [](CloudRig& r) { r.signer.serviceOrigin = QStringLiteral("http://127.0.0.1:1"); }, good},
  };
  for (const Row& row : rows) {
    CloudRig fresh;
    // Rows that differ only in their address have an empty function, and calling that would throw
    // std::bad_function_call.
    if (row.prepare) row.prepare(fresh);
    QUrl address = row.address;
    // Addresses were built from the outer rig, but each row runs on a fresh host with its own
    // port. Without this step every row would be refused for its port and not for the fault it
    // names. The "another port" row keeps the other server's port.
    if (address.port() == rig.host.origin().port()) address.setPort(fresh.host.origin().port());
    EXPECT_EQ(failureOf(fresh.transport->request("GET", address, kTestIdToken)),
              QStringLiteral("device_identity_unavailable"))
        << row.name;
    EXPECT_EQ(fresh.host.http().requestCount(), 0) << row.name;
  }
  EXPECT_EQ(other.http().requestCount(), 0);

  // No answering side at all, as on the delivered hosts.
  IoTrinityBrowserTransport::Options unverified;
  unverified.ssl = rig.host.clientSslConfiguration();
  IoTrinityBrowserTransport alone(unverified);
  EXPECT_EQ(failureOf(alone.request("GET", good, kTestIdToken)), QStringLiteral("device_identity_unavailable"));
  EXPECT_EQ(failureOf(alone.connect(hostStreamAddress(rig.host), kTestIdToken)), QStringLiteral("device_identity_unavailable"));
  // Here a messenger exists, but no signer is attached to its host end, so the question for a
  // device key gets no answer.
  orvo::engine::BinaryMessenger silent;
  unverified.messenger = &silent.appEnd();
  IoTrinityBrowserTransport unanswered(unverified);
  EXPECT_EQ(failureOf(unanswered.request("GET", good, kTestIdToken)), QStringLiteral("device_identity_unavailable"));
  EXPECT_EQ(rig.host.http().requestCount(), 0);
}

TEST(CloudBrowserTransport, APreservingCloseStillLetsTheSessionDeleteThrough) {
  CloudRig rig;
  const QUrl session = hostAddress(rig.host, QStringLiteral("sessions/session-1"));
  // With true, the close still lets the session's DELETE out while the GET is refused as
  // disconnected. The plain close afterwards stops the DELETE too, so the host sees exactly one
  // request.
  orvo::test::waitFor(rig.transport->close(true));
  EXPECT_EQ(failureOf(rig.transport->request("DELETE", session, kTestIdToken)), QString());
  EXPECT_EQ(failureOf(rig.transport->request("GET", hostAddress(rig.host, QStringLiteral("capabilities")), kTestIdToken)),
            QStringLiteral("disconnected"));
  orvo::test::waitFor(rig.transport->close());
  EXPECT_EQ(failureOf(rig.transport->request("DELETE", session, kTestIdToken)), QStringLiteral("disconnected"));
  EXPECT_EQ(rig.host.provenRequests(), QStringList{"DELETE /api/v1/trinity/browser/sessions/session-1"});
}

TEST(CloudBrowserTransport, TheLeaseIsRenewedEveryThirtySecondsOnTheStream) {
  CloudRig rig;
  auto stream = orvo::test::waitFor(rig.transport->connect(hostStreamAddress(rig.host), kTestIdToken));
  QStringList texts;
  QObject::connect(stream.get(), &TrinityBrowserStream::textReceived, [&texts](const QString& t) { texts << t; });
  ASSERT_TRUE(waitUntil([&] { return rig.host.stream() != nullptr; }));
  // Kept from before any renewal: a proof lasts 60 seconds and is renewed after 30, so each
  // renewal moves the end by 30, first from 1767225660 to 1767225690.
  const qint64 firstExpiry = rig.transport->currentGrant()->expirySecond();
  rig.clock.advanceSeconds(29);
  EXPECT_EQ(rig.host.renewals(), 0);
  rig.clock.advanceSeconds(1);
  // The host counts a renewal before its confirmation has travelled back. Waiting for the pending
  // grant to clear as well makes sure the new expiry is the current one.
  ASSERT_TRUE(waitUntil([&] { return rig.host.renewals() == 1 && !rig.transport->pendingGrant(); }));
  EXPECT_EQ(rig.transport->currentGrant()->expirySecond(), firstExpiry + 30);
  rig.clock.advanceSeconds(30);
  ASSERT_TRUE(waitUntil([&] { return rig.host.renewals() == 2 && !rig.transport->pendingGrant(); }));
  EXPECT_TRUE(rig.host.proofFailures().isEmpty());
  // Past the first proof's end the stream still carries messages both ways.
  rig.host.sendText({{"type", "loading"}});
  ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); }));
  EXPECT_EQ(texts, QStringList{R"({"type":"loading"})"});
  EXPECT_EQ(sendOutcome(*rig.transport, {{"type", "reload"}}), QString());
  ASSERT_TRUE(waitUntil([&] { return rig.host.controls().size() == 1; }));
}

TEST(CloudBrowserTransport, AWrongOrMissingConfirmationClosesTheSocketWithPolicy) {
  struct Row {
    const char* name;
    std::function<void(BrowserHostServer&)> prepare;
    qint64 advanceSeconds;
  };
  // A renewal at second 30 should be confirmed with 1767225690, so 1767225661 does not match. The
  // last row sends the expiry the current proof really has, and is still refused because no
  // renewal is pending.
  const Row rows[] = {
      {"another expiry", [](BrowserHostServer& h) { h.confirmExpiresOverride = 1767225600 + 60 + 1; }, 30},
      {"no confirmation before the proof ends", [](BrowserHostServer& h) { h.confirmRenewals = false; }, 60},
      {"a confirmation nobody asked for",
       [](BrowserHostServer& h) { h.sendText({{"type", "device_auth_ok"}, {"expires", 1767225660}}); }, 0},
  };
  for (const Row& row : rows) {
    CloudRig rig;
    auto stream = orvo::test::waitFor(rig.transport->connect(hostStreamAddress(rig.host), kTestIdToken));
    bool ended = false;
    QObject::connect(stream.get(), &TrinityBrowserStream::ended, [&ended] { ended = true; });
    // The host's side of the stream may appear later than the client's, and both the prepare step
    // and the close code need it.
    ASSERT_TRUE(waitUntil([&] { return rig.host.stream() != nullptr; }));
    row.prepare(rig.host);
    if (row.advanceSeconds > 0) {
      rig.clock.advanceSeconds(30);
      // Time moves in two steps. The first 30 seconds trigger the renewal, and only once the host
      // has received it does the clock go on to the proof's end; one jump of 60 could pass the end
      // before the renewal was sent.
      if (row.advanceSeconds > 30) {
        ASSERT_TRUE(waitUntil([&] { return rig.host.renewals() == 1; })) << row.name;
        rig.clock.advanceSeconds(row.advanceSeconds - 30);
      }
    }
    ASSERT_TRUE(waitUntil([&] { return rig.host.stream()->closeCode().has_value(); })) << row.name;
    EXPECT_EQ(*rig.host.stream()->closeCode(), 1008) << row.name;
    EXPECT_TRUE(waitUntil([&] { return ended; })) << row.name;
    EXPECT_EQ(sendOutcome(*rig.transport, {{"type", "reload"}}), QStringLiteral("state: Browser disconnected")) << row.name;
  }
}

}  // namespace
