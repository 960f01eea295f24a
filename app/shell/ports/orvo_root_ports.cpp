/*
 * Gives the shell ports out-of-line destructors and lets a holder announce a new controller.
 * setController() emits changed() only when the pointer differs, so repeating a value stays silent
 * and clearing it counts as a change.
 */
#include "app/shell/ports/orvo_root_ports.h"

OrvoVavuRuvezOwnerPort::~OrvoVavuRuvezOwnerPort() = default;
OrvoVavuRuvezHostPort::~OrvoVavuRuvezHostPort() = default;
OrvoJournalLockPort::~OrvoJournalLockPort() = default;
OrvoNativeAppsStatesPort::~OrvoNativeAppsStatesPort() = default;
OrvoDailyActivityReporterPort::~OrvoDailyActivityReporterPort() = default;
OrvoStartingProvisionPort::~OrvoStartingProvisionPort() = default;
OrvoSoundGlowHolder::~OrvoSoundGlowHolder() = default;

void OrvoSoundGlowHolder::setController(QObject* controller) {
  if (controller_ == controller) return;
  controller_ = controller;
  Q_EMIT changed();
}
