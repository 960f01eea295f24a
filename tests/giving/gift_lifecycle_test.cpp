/*
 * Drives SoravelGiving through the life of a gift against a scripted backend, a clock moved by
 * hand and a history on disk. A creation saves the gift as "creating", asks for the invoice, and
 * lets the answer decide the next status; refreshGift() and the watchers move it on from there. A
 * history has to be loaded before anything may change it. The tests compare three views that
 * should agree: the gift in memory, the stored document and the calls the backend saw.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QPointer>

#include "app/giving/soravel_giving.h"
#include "app/giving/soravel_vault.h"
#include "tests/giving/giving_test_kit.h"

namespace {

using namespace giving_test;

// The base fixture supplies the account, the backend, the clock and the vault directory; this
// class adds the object under test. The helpers return outcomes as text, so a refusal, an
// exception and a success can be told apart in one comparison.
class GiftLifecycle : public GivingTest {
 public:
  std::unique_ptr<SoravelGiving> giving;
  const QString token = QStringLiteral("provider-access-1");

  // The base goes first, because make() uses the auth controller it sets up.
  void SetUp() override {
    GivingTest::SetUp();
    giving = make();
  }
  void TearDown() override {
    // The object goes before the events are run, so replies still queued find it already gone.
    giving.reset();
    QCoreApplication::processEvents();
  }

  // Builds a giving state for ann over the same device vault, so calling it again after a reset
  // acts as a restart of the app: memory is empty and the disk is as it was.
  std::unique_ptr<SoravelGiving> make() {
    OrvoAuthController* controller = auth.get();
    const QString owner = ann;
    auto call = [controller, owner](QString function, Json arguments) -> QCoro::Task<Json> {
      // The captures are read before the first suspension and not after it. A coroutine lambda
      // does not keep its closure alive, and the closure may go with its SoravelGiving while the
      // call is still out.
      auto calling = controller->callAuthenticatedForUid(owner, std::move(function), std::move(arguments));
      Json result = co_await std::move(calling);
      co_return result;
    };
    // Gives whoever is signed in at the moment of asking, unlike owner above, which stays ann. The
    // difference between the two is how a change of account can be noticed.
    auto current = [controller]() { return controller->uid(); };
    return std::make_unique<SoravelGiving>(call, current, ann, SoravelVault::device(current), &clock);
  }
  // An empty device and a new giving state.
  void fresh() {
    giving.reset();
    QDir(vaultDirectory()).removeRecursively();
    // Call counts are not reset here, so a test that loops over fresh() has to compare with a
    // count taken beforehand.
    gifts.invoices.clear();
    gifts.statuses.clear();
    giving = make();
  }
  // A history on disk, then a load of it.
  void restore(const Json& gifts) {
    // Inside this helper gifts is the argument, which hides the scripted backend of the same name.
    store(ann, Json{{"gifts", gifts}});
    ASSERT_EQ(outcomeOf(giving->load()), "ok");
  }
  // "ok" means that nothing was thrown, not that an invoice exists. A refused or failed creation
  // also ends in "ok", and shows in message() and in the record.
  std::string create(const char* id) { return outcomeOf(giving->createInvoice(invoiceRequest(id), token)); }
  std::string refresh(const char* id) { return outcomeOf(giving->refreshGift(QString::fromLatin1(id), token)); }
  QString message() const { return giving->message().value_or(QStringLiteral("(none)")); }
  // An unknown id gives a null Json, which equals no status text, so a missing gift fails the
  // comparison.
  Json record(const char* id) const {
    for (const SoravelGift& gift : giving->gifts()) {
      if (gift.id() == QLatin1String(id)) return gift.record();
    }
    return nullptr;
  }
  // A gift the backend knows, with its invoice, in the restored history.
  void created(const char* id) {
    ASSERT_EQ(create(id), "ok");
    ASSERT_EQ(record(id)["status"], "awaiting_payment");
  }
};

TEST_F(GiftLifecycle, AGiftIsSavedCreatingBeforeItsInvoiceIsAskedFor) {
  restore(Json::array());
  // The gate has to be in place before the creation starts; it keeps the reply back so that the
  // state during the call can be looked at.
  const auto gate = gifts.holdNext(QStringLiteral("createSoravelGiftInvoice"));
  int changes = 0;
  QObject::connect(giving.get(), &SoravelGiving::changed, [&changes] { ++changes; });
  // The lambda captures nothing and takes everything as parameters. Parameters are kept in the
  // coroutine frame, while the closure is a temporary that is gone at the end of this statement.
  Running<bool> creating = start([](SoravelGiving* g, Json request, QString t) -> QCoro::Task<bool> {
    co_await g->createInvoice(std::move(request), std::move(t));
    co_return true;
  }(giving.get(), invoiceRequest("g-1"), token));
  // Once the backend has seen the call, the record must already be on disk. Checked later, the
  // order of saving and asking could not be told.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return gifts.calls(QStringLiteral("createSoravelGiftInvoice")) == 1; }));
  EXPECT_TRUE(giving->busy());
  EXPECT_EQ(storedStatuses(ann), "creating");
  EXPECT_GE(changes, 1);
  EXPECT_EQ(create("g-2"), "ok") << "a second creation while one runs is refused, not failed";
  EXPECT_EQ(message(), QStringLiteral("Resolve the existing purchase before creating another gift."));
  gate->release();
  EXPECT_EQ(creating.finish(), "ok");
  EXPECT_FALSE(giving->busy());

  // Read from disk, not from memory, to show that the reply was saved as well.
  const Json saved = (*stored(ann))["gifts"][0];
  EXPECT_EQ(saved["status"], "awaiting_payment");
  EXPECT_EQ(saved["invoiceId"], gifts.invoices[QStringLiteral("g-1")].invoiceId.toStdString());
  EXPECT_EQ(saved["paymentLink"], gifts.invoices[QStringLiteral("g-1")].paymentLink.toStdString());
  EXPECT_EQ(saved["ringsEarned"], 0);
  EXPECT_EQ(saved["createdAt"], "2026-01-01T00:00:00.000Z");
  for (const char* kept : {"giftId", "countryCode", "productId", "denomination", "currency", "recipientEmail"}) {
    EXPECT_EQ(saved[kept], invoiceRequest("g-1")[kept]) << kept;
  }
  // These fields are needed for the purchase and must not stay on the device. The billing address
  // does reach the backend, as the check after this loop shows.
  for (const char* never : {"billingAddress", "paymentMethod", "approvedDetailsDigest", "accessToken"}) {
    EXPECT_FALSE(saved.contains(never)) << never;
  }
  EXPECT_EQ(gifts.invoices[QStringLiteral("g-1")].request["billingAddress"], invoiceRequest("g-1")["billingAddress"]);
  EXPECT_EQ(gifts.accessTokens, QStringList{token});
  EXPECT_EQ(message(), QStringLiteral("Invoice created. Complete payment to send this gift."));
  EXPECT_EQ(gifts.invoices.size(), 1) << "the refused second gift never reached the backend";
}

TEST_F(GiftLifecycle, OnlyAnAnswerMarkedNotStartedMakesAGiftFailed) {
  struct Case {
    const char* name;
    std::function<void()> script;
    const char* status;
    const char* message;
  };
  // This local hides the create() helper, which is why the loop below has to write this->create.
  const QString create = QStringLiteral("createSoravelGiftInvoice");
  // Just the first row carries the mark that no purchase was begun, and it alone ends as "failed",
  // which allows another try. In the other rows an invoice may exist, so the gift becomes
  // "uncertain" and blocks a new one. An answer without a usable invoice id counts as uncertain
  // too, although the call itself succeeded.
  const Case cases[] = {
      {"not started", [&] { gifts.refuseNextAsNotStarted(); }, "failed",
       "No invoice was created. Review the selection and try again."},
      {"the same error without its mark",
       [&] { gifts.failNext(create, FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("No."))); },
       "uncertain", "The purchase result is uncertain. Do not purchase again; reconcile this gift first."},
      {"marked otherwise",
       [&] {
         gifts.failNext(create, FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("No."), Json{{"giftSubmission", "submitted"}}));
       },
       "uncertain", "The purchase result is uncertain. Do not purchase again; reconcile this gift first."},
      {"a lost answer", [&] { gifts.loseNext(create); }, "uncertain",
       "The purchase result is uncertain. Do not purchase again; reconcile this gift first."},
      {"no invoice id", [&] { gifts.failNext(create, FunctionReply::result(Json{{"paymentLink", "https://www.bitrefill.com/x"}})); },
       "uncertain", "The purchase result is uncertain. Do not purchase again; reconcile this gift first."},
      {"an empty invoice id", [&] { gifts.failNext(create, FunctionReply::result(Json{{"invoiceId", ""}})); }, "uncertain",
       "The purchase result is uncertain. Do not purchase again; reconcile this gift first."},
  };
  for (const Case& c : cases) {
    fresh();
    restore(Json::array());
    // The script applies to the next call, so it is set after the reset and just before the
    // creation.
    c.script();
    EXPECT_EQ(this->create("g-1"), "ok") << c.name;
    EXPECT_EQ(record("g-1")["status"], c.status) << c.name;
    EXPECT_EQ(storedStatuses(ann), c.status) << c.name;
    EXPECT_EQ(message(), QString::fromUtf8(c.message)) << c.name;
    EXPECT_FALSE(giving->busy()) << c.name;
  }
}

TEST_F(GiftLifecycle, OnlyCreatingOrUncertainGiftsBlockANewOne) {
  struct Case {
    Json existing;
    bool blocks;
  };
  Json noStatus = giftRecord("old", "x");
  noStatus.erase("status");
  // The last row differs from the rest: "failed" does not block by itself, but a new gift may not
  // reuse an id that the history already holds.
  const Case cases[] = {
      {giftRecord("old", "uncertain"), true},        {giftRecord("old", "creating"), true},
      {giftRecord("old", "failed"), false},          {giftRecord("old", "fulfilled", 1000000), false},
      {giftRecord("old", "awaiting_payment"), false}, {giftRecord("old", "pending"), false},
      {giftRecord("old", "verification_required"), false}, {giftRecord("new", "failed"), true},  // the same id
  };
  for (const Case& c : cases) {
    fresh();
    restore(Json::array({c.existing}));
    const int before = gifts.calls(QStringLiteral("createSoravelGiftInvoice"));
    EXPECT_EQ(create("new"), "ok");
    const bool called = gifts.calls(QStringLiteral("createSoravelGiftInvoice")) > before;
    EXPECT_EQ(called, !c.blocks) << c.existing.dump();
    if (c.blocks) {
      EXPECT_EQ(message(), QStringLiteral("Resolve the existing purchase before creating another gift.")) << c.existing.dump();
      // A refusal leaves the history alone: the existing gift is still the single one.
      EXPECT_EQ(giving->gifts().size(), 1) << c.existing.dump();
    }
  }
}

TEST_F(GiftLifecycle, ARestartDuringCreationSendsNoSecondCreate) {
  restore(Json::array());
  // The app goes away while the invoice call is out: the record stays "creating" on disk.
  const auto gate = gifts.holdNext(QStringLiteral("createSoravelGiftInvoice"));
  {
    // The task is a local of this block and is dropped at its end without finish(), because the
    // object it works on is destroyed first.
    Running<bool> creating = start([](SoravelGiving* g, Json request, QString t) -> QCoro::Task<bool> {
      co_await g->createInvoice(std::move(request), std::move(t));
      co_return true;
    }(giving.get(), invoiceRequest("g-1"), token));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return gifts.calls(QStringLiteral("createSoravelGiftInvoice")) == 1; }));
    giving.reset();
  }
  // The reply is let go when nobody is left to take it, and the events are run so that it would be
  // delivered if anything still listened.
  gate->release();
  QCoreApplication::processEvents();
  EXPECT_EQ(storedStatuses(ann), "creating");

  giving = make();
  EXPECT_FALSE(giving->restored());
  ASSERT_EQ(outcomeOf(giving->load()), "ok");
  // The load cannot know whether the invoice was made before the app went away, so it turns
  // "creating" into "uncertain" instead of guessing.
  EXPECT_EQ(record("g-1")["status"], "uncertain");
  EXPECT_EQ(storedStatuses(ann), "uncertain") << "the load saves what it changed";
  // g-2 is refused because g-1 is uncertain, and g-1 is refused as well. Both return "ok" without
  // a call, so the count stays at the 1 from before the restart.
  EXPECT_EQ(create("g-2"), "ok");
  EXPECT_EQ(create("g-1"), "ok");
  EXPECT_EQ(gifts.calls(QStringLiteral("createSoravelGiftInvoice")), 1);
  // Reconciled by a status check, the gift no longer blocks.
  EXPECT_EQ(refresh("g-1"), "ok");
  EXPECT_EQ(record("g-1")["status"], "awaiting_payment");
  EXPECT_EQ(create("g-2"), "ok");
  EXPECT_EQ(gifts.calls(QStringLiteral("createSoravelGiftInvoice")), 2);
}

TEST_F(GiftLifecycle, AnUnreadableHistoryBlocksEveryChangeAndIsKept) {
  Json noId = giftRecord("g", "pending");
  noId.erase("giftId");
  Json numericStatus = giftRecord("g", "pending");
  numericStatus["status"] = 3;
  // One fault per level: a gift without its id, a status that is not text, a gift that is not an
  // object, a list that is not an array, and a document with no list at all.
  const Json documents[] = {
      Json{{"gifts", Json::array({noId})}},
      Json{{"gifts", Json::array({numericStatus})}},
      Json{{"gifts", Json::array({7})}},
      Json{{"gifts", "none"}},
      Json{{"grant", nullptr}},
  };
  for (const Json& document : documents) {
    store(ann, document);
    // The raw bytes are kept, so even a rewrite with the same meaning would be noticed below.
    const QByteArray before = readAll(SoravelVault(vaultDirectory(), {}).historyPath(ann));
    giving = make();
    EXPECT_EQ(outcomeOf(giving->load()), "OrvoFormatError: Local gift history is unreadable") << document.dump();
    EXPECT_FALSE(giving->restored());
    // Before a load has succeeded, changes throw instead of setting a message. Saving here would
    // put an empty history over the one that could not be read.
    EXPECT_EQ(outcomeOf(giving->saveGrant(nullptr)), "OrvoStateError: Restore local gift history before changing it");
    EXPECT_EQ(create("g-2"), "OrvoStateError: Restore local gift history before changing it");
    EXPECT_EQ(refresh("g"), "OrvoStateError: Restore local gift history before changing it");
    EXPECT_EQ(readAll(SoravelVault(vaultDirectory(), {}).historyPath(ann)), before) << document.dump();
  }
  // A later load of a good history succeeds.
  store(ann, Json{{"gifts", Json::array()}});
  // The same object is used again: a failed load does not rule out a later one.
  EXPECT_EQ(outcomeOf(giving->load()), "ok");
  EXPECT_TRUE(giving->restored());
}

TEST_F(GiftLifecycle, StatusRepliesMoveAGiftOrLeaveItAsItWas) {
  struct Case {
    const char* reply;
    const char* status;
    const char* message;
    bool hasLink;
  };
  // "refunded" is not a status this code takes over, so the gift keeps "awaiting_payment" and its
  // link. "failed" is the one reply here that removes the link.
  const Case cases[] = {
      {"pending", "pending", "Gift status updated.", true},
      {"verification_required", "verification_required", "Bitrefill requires your verification.", true},
      {"uncertain", "uncertain", "Gift status updated.", true},
      {"failed", "failed", "Gift status updated.", false},
      {"refunded", "awaiting_payment", "Status could not be verified. Your existing gift is saved; no new purchase was sent.", true},
  };
  for (const Case& c : cases) {
    fresh();
    restore(Json::array());
    created("g-1");
    // The clock is not moved in this test, so the watcher makes no check of its own and the
    // explicit refresh decides the outcome.
    giving->watchGift(QStringLiteral("g-1"), [this]() -> QCoro::Task<QString> { co_return token; });
    gifts.statuses[QStringLiteral("g-1")] = QStringList{QString::fromLatin1(c.reply)};
    EXPECT_EQ(refresh("g-1"), "ok") << c.reply;
    EXPECT_EQ(record("g-1")["status"], c.status) << c.reply;
    EXPECT_EQ(storedStatuses(ann), c.status) << c.reply;
    EXPECT_EQ(message(), QString::fromUtf8(c.message)) << c.reply;
    EXPECT_EQ(record("g-1")["paymentLink"].is_string(), c.hasLink) << c.reply;
    // hasLink serves for both checks, since in these rows the link and the watcher end together.
    EXPECT_EQ(giving->isWatching(QStringLiteral("g-1")), c.hasLink) << "a failed gift is no longer watched";
  }
}

TEST_F(GiftLifecycle, AFulfilledGiftIsCreditedOnceAndNeverCheckedAgain) {
  restore(Json::array());
  created("g-1");
  gifts.statuses[QStringLiteral("g-1")] = QStringList{QStringLiteral("fulfilled")};
  EXPECT_EQ(refresh("g-1"), "ok");
  const Json gift = record("g-1");
  EXPECT_EQ(gift["status"], "fulfilled");
  EXPECT_EQ(gift["ringsEarned"], 1000000);
  EXPECT_EQ(gift["receiptId"], "receipt-g-1");
  EXPECT_EQ(message(), QStringLiteral("Gift fulfilled. 1,000,000 Rings credited. Organization acknowledgment is still separate."));
  EXPECT_EQ(storedStatuses(ann), "fulfilled");
  // Counts calls to every function, so a repeated award request would be noticed as well as a
  // repeated status check.
  const int calls = static_cast<int>(backend.functionCalls.size());
  EXPECT_EQ(refresh("g-1"), "ok");
  EXPECT_EQ(static_cast<int>(backend.functionCalls.size()), calls) << "a credited gift makes no call";
  EXPECT_EQ(gifts.awards[QStringLiteral("g-1")], 1);
  // "already_awarded" counts the same (a credit made on another device).
  created("g-2");
  gifts.statuses[QStringLiteral("g-2")] = QStringList{QStringLiteral("fulfilled")};
  // With an award already on record the backend does not grant a second one, yet the gift must
  // still end up credited on this device.
  gifts.awards[QStringLiteral("g-2")] = 1;
  EXPECT_EQ(refresh("g-2"), "ok");
  EXPECT_EQ(record("g-2")["ringsEarned"], 1000000);
}

TEST_F(GiftLifecycle, ABadReceiptChangesNothing) {
  // In order: an amount one too low, the right amount as a floating-point number, no receipt id,
  // and a receipt id that is not text. The value and its type both have to fit.
  const Json awards[] = {
      Json{{"status", "awarded"}, {"receiptId", "r"}, {"ringsEarned", 999999}},
      Json{{"status", "awarded"}, {"receiptId", "r"}, {"ringsEarned", 1000000.0}},
      Json{{"status", "awarded"}, {"ringsEarned", 1000000}},
      Json{{"status", "already_awarded"}, {"receiptId", 5}, {"ringsEarned", 1000000}},
  };
  restore(Json::array());
  created("g-1");
  gifts.statuses[QStringLiteral("g-1")] = QStringList{QStringLiteral("fulfilled")};
  for (const Json& award : awards) {
    gifts.awardOverride = award;
    EXPECT_EQ(refresh("g-1"), "ok");
    // Although the provider said "fulfilled", the status waits for a good receipt. Status and
    // Rings change together or not at all, so the same gift can serve for the next row.
    EXPECT_EQ(record("g-1")["status"], "awaiting_payment") << award.dump();
    EXPECT_EQ(record("g-1")["ringsEarned"], 0) << award.dump();
    EXPECT_EQ(message(), QStringLiteral("Status could not be verified. Your existing gift is saved; no new purchase was sent."));
  }
}

TEST_F(GiftLifecycle, OneCheckPerGiftAtATime) {
  restore(Json::array());
  created("g-1");
  const auto gate = gifts.holdNext(QStringLiteral("getSoravelGiftStatus"));
  Running<bool> first = start([](SoravelGiving* g, QString t) -> QCoro::Task<bool> {
    co_await g->refreshGift(QStringLiteral("g-1"), std::move(t));
    co_return true;
  }(giving.get(), token));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return gifts.calls(QStringLiteral("getSoravelGiftStatus")) == 1; }));
  // The first check is still held at the gate, so this one returns at once without a call. An id
  // that is not in the history makes none either.
  EXPECT_EQ(refresh("g-1"), "ok");
  EXPECT_EQ(refresh("unknown"), "ok");
  EXPECT_EQ(gifts.calls(QStringLiteral("getSoravelGiftStatus")), 1);
  gate->release();
  EXPECT_EQ(first.finish(), "ok");
  // After the first check has finished the gift is free again, which raises the count to 2.
  EXPECT_EQ(refresh("g-1"), "ok");
  EXPECT_EQ(gifts.calls(QStringLiteral("getSoravelGiftStatus")), 2);
}

// A reply that arrives after the account changed applies nothing; the gift stays "creating" in
// memory and is "uncertain" when the owner's history is next loaded.
TEST_F(GiftLifecycle, ARepliesForAnOlderIdentityAreDropped) {
  restore(Json::array());
  const auto gate = gifts.holdNext(QStringLiteral("createSoravelGiftInvoice"));
  Running<bool> creating = start([](SoravelGiving* g, Json request, QString t) -> QCoro::Task<bool> {
    co_await g->createInvoice(std::move(request), std::move(t));
    co_return true;
  }(giving.get(), invoiceRequest("g-1"), token));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return gifts.calls(QStringLiteral("createSoravelGiftInvoice")) == 1; }));
  giving->setMessage(QStringLiteral("before"));
  signIn("bob");
  giving->identityChanged();
  EXPECT_EQ(giving->message(), std::nullopt);
  EXPECT_TRUE(giving->visibleGifts().isEmpty());
  EXPECT_EQ(giving->grant(), std::nullopt);
  // Ann is back before the reply arrives, so comparing user ids alone would let it through. The
  // reply has to be tied to the identity as it was when the call began.
  signIn("ann");
  giving->identityChanged();
  gate->release();
  EXPECT_EQ(creating.finish(), "ok");
  EXPECT_EQ(record("g-1")["status"], "creating");
  EXPECT_EQ(storedStatuses(ann), "creating");
  ASSERT_EQ(outcomeOf(giving->load()), "ok");
  EXPECT_EQ(record("g-1")["status"], "uncertain");
}

TEST_F(GiftLifecycle, AWatcherChecksEveryThirtySecondsAtMostSixtyTimes) {
  restore(Json::array());
  created("g-1");
  int tokens = 0;
  giving->watchGift(QStringLiteral("g-1"), [&tokens, this]() -> QCoro::Task<QString> {
    ++tokens;
    co_return token;
  });
  const auto checks = [&] { return gifts.calls(QStringLiteral("getSoravelGiftStatus")); };
  // One second short of the period: starting a watcher does not check at once.
  clock.advanceSeconds(29);
  QCoreApplication::processEvents();
  EXPECT_EQ(checks(), 0);
  for (int i = 1; i <= 60; ++i) {
    // The first step adds the 1 second missing after the 29 above; each later one is a full
    // period, so check i falls at 30 * i seconds and the last at 1800.
    clock.advanceSeconds(i == 1 ? 1 : 30);
    // Waiting for the check to end matters, because a tick that met a running check would be
    // refused and the count would fall behind.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return checks() == i && !giving->isRefreshing(QStringLiteral("g-1")); })) << i;
  }
  EXPECT_TRUE(giving->isWatching(QStringLiteral("g-1")));
  // The watcher is still there after its 60th check; the next tick removes it without making
  // another.
  clock.advanceSeconds(30);
  QCoreApplication::processEvents();
  EXPECT_FALSE(giving->isWatching(QStringLiteral("g-1")));
  clock.advanceSeconds(300);
  QCoreApplication::processEvents();
  EXPECT_EQ(checks(), 60);
  // The token is asked for anew before each check, not kept from the first.
  EXPECT_EQ(tokens, 60);

  // A gift the history does not hold (a refused creation) is not polled at all.
  giving->watchGift(QStringLiteral("refused"), [this]() -> QCoro::Task<QString> { co_return token; });
  EXPECT_FALSE(giving->isWatching(QStringLiteral("refused")));
}

TEST_F(GiftLifecycle, AWatcherStopsWhenItsTokenFailsOrTheAccountChanges) {
  restore(Json::array());
  created("g-1");
  created("g-2");
  gifts.statuses[QStringLiteral("g-1")] = QStringList{QStringLiteral("pending")};
  giving->watchGift(QStringLiteral("g-1"), []() -> QCoro::Task<QString> {
    throw OrvoStateError(QStringLiteral("Connect your account"));
    // Never reached, but the co_return makes this lambda a coroutine, so the exception travels in
    // the Task and is not thrown by the call itself.
    co_return QString();
  });
  giving->watchGift(QStringLiteral("g-2"), [this]() -> QCoro::Task<QString> { co_return token; });
  clock.advanceSeconds(30);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !giving->isWatching(QStringLiteral("g-1")); }));
  // The single call belongs to g-2: g-1 stopped at its token, before any status request, and did
  // not take the other watcher with it.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return gifts.calls(QStringLiteral("getSoravelGiftStatus")) == 1 && !giving->isRefreshing(QStringLiteral("g-2")); }));
  EXPECT_TRUE(giving->isWatching(QStringLiteral("g-2")));
  signIn("bob");
  giving->identityChanged();
  EXPECT_FALSE(giving->isWatching(QStringLiteral("g-2")));
  // Four more periods would bring four more checks if the watcher were still running.
  clock.advanceSeconds(120);
  QCoreApplication::processEvents();
  EXPECT_EQ(gifts.calls(QStringLiteral("getSoravelGiftStatus")), 1);
}

}  // namespace
