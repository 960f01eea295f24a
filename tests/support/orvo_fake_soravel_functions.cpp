/*
 * Answers five gift functions in memory, on the functions host of the backend given to the
 * constructor. Calls enter run, which settles sign-in and scripted failures first, then picks the
 * handler by name and finally lays a lost or held answer over its reply. Invoices, statuses and
 * awards share the gift id as their key, so create has to come before status or award for a gift,
 * unless a test fills in the invoice itself.
 */
#include "tests/support/orvo_fake_soravel_functions.h"

namespace orvo::test {

namespace {

// Gives an empty string for a key that is missing or holds another type, so the handlers need to
// test only for emptiness.
QString textOf(const nlohmann::ordered_json& data, const char* name) {
  const auto it = data.find(name);
  return it != data.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

SoravelGiftFunctions::SoravelGiftFunctions(FakeFirebaseBackend& backend) : backend_(backend) {
  for (const char* name : {"soravelCapabilities", "createSoravelGiftInvoice", "getSoravelGiftStatus",
                           "awardSoravelFulfillment", "listSoravelCustodianGifts"}) {
    const QString function = QString::fromLatin1(name);
    // The handler captures this, so the object has to outlive every call the backend may still
    // pass to it.
    backend_.setFunction(function, [this, function](const FunctionCall& call) { return run(function, call); });
  }
}

void SoravelGiftFunctions::failNext(const QString& function, FunctionReply reply) { failures_[function].append(std::move(reply)); }

void SoravelGiftFunctions::refuseNextAsNotStarted() {
  failNext(QStringLiteral("createSoravelGiftInvoice"),
           FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("The gift was not submitted."),
                                Json{{"giftSubmission", "not_started"}}));
}

void SoravelGiftFunctions::loseNext(const QString& function) { losses_[function] += 1; }

std::shared_ptr<TestGate> SoravelGiftFunctions::holdNext(const QString& function) {
  auto gate = std::make_shared<TestGate>();
  holds_[function].append(gate);
  return gate;
}

int SoravelGiftFunctions::calls(const QString& function) const { return backend_.callsOf(function).size(); }

FunctionReply SoravelGiftFunctions::run(const QString& name, const FunctionCall& call) {
  if (!call.uid) return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Sign in first."));
  // A scripted failure is taken before the token is recorded and leaves lost and held answers
  // waiting for a later call. A call without a uid uses up none of them.
  QList<FunctionReply>& failures = failures_[name];
  if (!failures.isEmpty()) return failures.takeFirst();
  const QString token = textOf(call.data, "accessToken");
  if (!token.isEmpty()) accessTokens.append(token);
  FunctionReply reply;
  if (name == QLatin1String("soravelCapabilities")) {
    reply = FunctionReply::result(capabilities);
  } else if (name == QLatin1String("createSoravelGiftInvoice")) {
    reply = create(call);
  } else if (name == QLatin1String("getSoravelGiftStatus")) {
    reply = status(call);
  } else if (name == QLatin1String("awardSoravelFulfillment")) {
    reply = award(call);
  } else {
    Json gifts = Json::array();
    for (const Json& gift : custodianGifts) gifts.push_back(gift);
    reply = FunctionReply::result(Json{{"gifts", gifts}});
  }
  // The handler has already run, so a lost invoice answer still leaves the invoice behind and a
  // retry gets the same one.
  if (losses_.value(name) > 0) {
    losses_[name] -= 1;
    reply.lost();
  }
  QList<std::shared_ptr<TestGate>>& holds = holds_[name];
  if (!holds.isEmpty()) reply.heldBy(holds.takeFirst());
  return reply;
}

FunctionReply SoravelGiftFunctions::create(const FunctionCall& call) {
  const QString giftId = textOf(call.data, "giftId");
  if (giftId.isEmpty() || textOf(call.data, "accessToken").isEmpty()) {
    return FunctionReply::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("A gift and a provider token are required."),
                                Json{{"giftSubmission", "not_started"}});
  }
  // The first request for a gift creates its entry, and later ones only raise the count. Asking
  // for g1, g1 and g2 on a new object answers inv-1, inv-1 and inv-2, with requests at 2 for g1.
  Invoice& invoice = invoices[giftId];
  invoice.requests += 1;
  if (invoice.invoiceId.isEmpty()) {
    invoice.invoiceId = QStringLiteral("inv-%1").arg(++serial_);
    invoice.paymentLink = paymentBase + invoice.invoiceId;
    Json request = call.data;
    request.erase("accessToken");
    invoice.request = request;
  }
  return FunctionReply::result(Json{{"invoiceId", invoice.invoiceId.toStdString()}, {"paymentLink", invoice.paymentLink.toStdString()}});
}

FunctionReply SoravelGiftFunctions::status(const FunctionCall& call) {
  const QString giftId = textOf(call.data, "giftId");
  if (!invoices.contains(giftId)) return FunctionReply::error(QStringLiteral("NOT_FOUND"), QStringLiteral("No such gift."));
  QStringList& queue = statuses[giftId];
  // Takes from the front until one status is left, which then repeats: a script of "a", "b"
  // answers a, b, b.
  const QString now = queue.isEmpty() ? QStringLiteral("awaiting_payment") : queue.size() > 1 ? queue.takeFirst() : queue.first();
  const Invoice& invoice = invoices[giftId];
  Json reply{{"status", now.toStdString()}, {"invoiceId", invoice.invoiceId.toStdString()}};
  if (now != QLatin1String("failed")) reply["paymentLink"] = invoice.paymentLink.toStdString();
  return FunctionReply::result(reply);
}

FunctionReply SoravelGiftFunctions::award(const FunctionCall& call) {
  const QString giftId = textOf(call.data, "giftId");
  if (!invoices.contains(giftId)) return FunctionReply::error(QStringLiteral("NOT_FOUND"), QStringLiteral("No such gift."));
  // An override returns before the count is touched, so awards stays as it was and the next normal
  // call can still answer "awarded".
  if (awardOverride) return FunctionReply::result(*awardOverride);
  const int made = awards.value(giftId);
  awards[giftId] = made + 1;
  return FunctionReply::result(Json{{"status", made == 0 ? "awarded" : "already_awarded"},
                                    {"receiptId", ("receipt-" + giftId).toStdString()},
                                    {"ringsEarned", 1000000}});
}

}  // namespace orvo::test
