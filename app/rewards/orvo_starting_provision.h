// Sets up the reward profile and claims the starting provision of every account that signs in,
// once per account per run. One claim runs at a time: callers during a claim share it (another
// account is claimed at a later call). Failures are ignored; the account is tried again at the
// next call for it.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <memory>

#include "app/ports/orvo_root_ports.h"

class OrvoStartingProvision : public OrvoStartingProvisionPort {
 public:
  explicit OrvoStartingProvision(OrvoStartingProvisionInputs inputs);
  ~OrvoStartingProvision() override;

  // Completes when the claim that concerns this call (if any) has finished; never fails.
  QCoro::Task<void> observeAuthentication() override;
  bool isClaimed(const QString& uid) const;

 private:
  struct State;
  static QCoro::Task<void> claim(std::shared_ptr<State> state, QString uid);
  std::shared_ptr<State> state_;  // shared with a claim that outlives this object
};
