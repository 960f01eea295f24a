// The backend's gift functions on the fake backend's functions host: capabilities, invoices made
// once per gift id (a repeated request answers the first invoice and is counted), statuses scripted
// per gift, one award per gift and then "already_awarded", and the custodian's inbox. Installs
// itself on the backend; a test lays a refusal, a "not_started" error or a lost answer over the next
// call of a function.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_test_server.h"

namespace orvo::test {

class SoravelGiftFunctions {
 public:
  using Json = nlohmann::ordered_json;

  struct Invoice {
    QString invoiceId;
    QString paymentLink;
    Json request;      // the first request's data, without its access token
    int requests = 0;  // how often it was asked for
  };

  // Installs soravelCapabilities, createSoravelGiftInvoice, getSoravelGiftStatus,
  // awardSoravelFulfillment and listSoravelCustodianGifts.
  explicit SoravelGiftFunctions(FakeFirebaseBackend& backend);

  Json capabilities = {{"enabled", true}, {"isCustodian", false}, {"custodianEmail", "custodian@giving.test"}};
  // Where invoices are paid: this + the invoice id.
  QString paymentBase = QStringLiteral("https://www.bitrefill.com/invoice/");
  QList<Json> custodianGifts;

  // Invoices by gift id.
  QHash<QString, Invoice> invoices;
  // The statuses a gift's checks answer in turn (the last one stays); "awaiting_payment" without.
  QHash<QString, QStringList> statuses;
  // Awards made per gift (a second one answers "already_awarded").
  QHash<QString, int> awards;
  // What the award answers instead of the receipt, for bad receipts (e.g. ringsEarned 999999).
  std::optional<Json> awardOverride;
  // Every access token the functions were given, in order.
  QStringList accessTokens;

  // The next call of a function answers this without running.
  void failNext(const QString& function, FunctionReply reply);
  // The next invoice creation is refused before anything was made.
  void refuseNextAsNotStarted();
  // The next call of a function runs, but its answer is lost.
  void loseNext(const QString& function);
  // The next call of a function runs; its answer waits for the gate.
  std::shared_ptr<TestGate> holdNext(const QString& function);

  int calls(const QString& function) const;

 private:
  FunctionReply run(const QString& name, const FunctionCall& call);
  FunctionReply create(const FunctionCall& call);
  FunctionReply status(const FunctionCall& call);
  FunctionReply award(const FunctionCall& call);

  FakeFirebaseBackend& backend_;
  QHash<QString, QList<FunctionReply>> failures_;
  QHash<QString, int> losses_;
  QHash<QString, QList<std::shared_ptr<TestGate>>> holds_;
  int serial_ = 0;
};

}  // namespace orvo::test
