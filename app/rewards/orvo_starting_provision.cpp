/*
 * Claims the starting provision for the signed-in account with two backend calls in a fixed order,
 * profile setup first. observeAuthentication() starts a claim or joins the one stored in
 * State::claiming, and claim() records the uid once both calls have succeeded. Both coroutines
 * hold the shared State themselves, so a claim can finish after the owning object is gone.
 */
#include "app/rewards/orvo_starting_provision.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"

struct OrvoStartingProvision::State {
  OrvoStartingProvisionInputs inputs;
  QSet<QString> claimedUids;
  // Set while a claim runs, whichever account it is for.
  std::optional<OrvoCompletion<void>> claiming;

  // Empty stands for no uid source, no uid or a blank one. The trimmed form is what claimedUids
  // stores.
  QString currentUid() const {
    const std::optional<QString> uid = inputs.uid ? inputs.uid() : std::nullopt;
    return uid ? orvoTrim(*uid) : QString();
  }
};

OrvoStartingProvision::OrvoStartingProvision(OrvoStartingProvisionInputs inputs) : state_(std::make_shared<State>()) {
  state_->inputs = std::move(inputs);
}

OrvoStartingProvision::~OrvoStartingProvision() = default;

bool OrvoStartingProvision::isClaimed(const QString& uid) const { return state_->claimedUids.contains(uid); }

QCoro::Task<void> OrvoStartingProvision::observeAuthentication() {
  const std::shared_ptr<State> state = state_;
  const QString uid = state->currentUid();
  if (uid.isEmpty() || state->claimedUids.contains(uid)) co_return;
  // A claim that ended before its completion was stored leaves a finished one behind.
  if (state->claiming && state->claiming->isDone()) state->claiming.reset();
  // While a claim for another account runs, this call only waits for that one.
  if (!state->claiming) state->claiming = orvoShareTask(claim(state, uid));
  // A copy, because claim() resets the stored completion while callers still wait on it.
  const OrvoCompletion<void> claiming = *state->claiming;
  QCoro::Task<void> waiting = claiming.wait();
  co_await std::move(waiting);
}

QCoro::Task<void> OrvoStartingProvision::claim(std::shared_ptr<State> state, QString uid) {
  try {
    if (!state->inputs.callAuthenticatedForUid) throw OrvoStateError(QStringLiteral("Sign in to confirm rewards."));
    const QString initialize = QStringLiteral("initializeOrvoRewardProfile");
    // Both calls name the uid they are for: an account switched in mid-claim is never set up or
    // credited in its place.
    QCoro::Task<nlohmann::ordered_json> profile =
        state->inputs.callAuthenticatedForUid(uid, initialize, nlohmann::ordered_json::object());
    co_await std::move(profile);
    if (state->currentUid() == uid) {
      const QString claimName = QStringLiteral("claimOrvoStartingProvision");
      QCoro::Task<nlohmann::ordered_json> claimed =
          state->inputs.callAuthenticatedForUid(uid, claimName, nlohmann::ordered_json::object());
      co_await std::move(claimed);
      // Checked again after the second wait: if the account changed meanwhile, the uid stays
      // unrecorded and a later call claims again.
      if (state->currentUid() == uid) state->claimedUids.insert(uid);
    }
  } catch (...) {
    // The failure ends here, so the reset below is always reached and the waiting callers do not
    // fail.
    orvoLog("OrvoStartingProvision", QStringLiteral("claim failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  state->claiming.reset();
}
