// Revoru Vuru: turns a free-form meal request into a prepared recipe grounded in the culinary
// library. It picks passages for the request, sends request and passages to the backend's chef
// cloud function "runOrvoPrivateChef", tidies the reply and answers an OrvoPreparedRecipe.
//
// Every failure of its own is an OrvoFormatError with the sentence the user sees; failures of the
// cloud-function invoker (account changed, no network, the function's errors) pass through.
#pragma once

#include <QtCore/QString>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app/chat/orvo_chef_corpus.h"
#include "app/chat/orvo_prepared_recipe.h"
#include "app/common/orvo_json.h"

class OrvoClock;

class FirebaseTempleChefService {
 public:
  using CorpusLoader = std::function<QCoro::Task<OrvoChefCorpus>()>;
  // (function name, data) -> the function's result; the pane binds the account controller's
  // callAuthenticatedForUid to its signed-in uid.
  using Invoker = std::function<QCoro::Task<OrvoJson>(QString functionName, OrvoJson data)>;

  // corpusLoader: OrvoChefCorpus::load in the product; clock: null for the system clock.
  FirebaseTempleChefService(CorpusLoader corpusLoader, Invoker invoker, OrvoClock* clock = nullptr);

  QCoro::Task<OrvoPreparedRecipe> prepareFreeform(QString request);

 private:
  CorpusLoader corpusLoader_;
  Invoker invoker_;
  OrvoClock* clock_;
};

// Tidies the chef's raw text: a ``` fence (optionally ```json) is removed; JSON (text starting
// with "{" or "[") becomes readable notes, labels over values and "• " bullets; any other text is
// kept as it is. Throws OrvoFormatError "Recipe nesting too deep.", "Empty recipe." or, for text
// that starts like JSON but is none, "Revoru Vuru returned invalid data.".
QString formatChefReply(const QString& raw);
