// The writing engines over a scripted native service, a fake clock and a temporary HOME.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/writing/orvo_method_channel_vavu_ruvez_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_presence.h"
#include "app/writing/orvo_vavu_ruvez_profile_store.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"
#include "tests/writing/scripted_correction_service.h"

namespace orvo::test {

// The profile as its file holds it.
inline std::string encodedProfile(const OrvoVavuRuvezProfile& profile) {
  return orvoJsonEncode(profile.toJson());
}

// Runs what is queued on the event loop (replies, yields, future watchers) until nothing is left.
inline void drainEvents() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class WritingTest : public ::testing::Test {
 protected:
  ~WritingTest() override {
    service.releaseHeld();
    drainEvents();
    storedProfile();  // learning a send started on its own has reached the disk before HOME goes
  }

  // Binds the engine as the root does at start and waits until that owner's profile has loaded.
  void bindLoaded(std::optional<QString> uid = std::nullopt) {
    engine.bindOwner(std::move(uid));
    orvo::test::waitFor(engine.observeTyping(0));  // an ignored interval: only the wait for the profile
  }

  QString dataFolder() const { return home.path(QStringLiteral(".local/share/orvo")); }
  QString signedOutProfile() const { return dataFolder() + QStringLiteral("/vavu-ruvez-profile-v1.json"); }
  // The loaded profile of the bound owner, after every save still running for it.
  OrvoVavuRuvezProfile storedProfile() { return orvo::test::waitFor(engine.profileStore().load()); }

  TempHome home;
  OrvoFakeClock clock;
  ScriptedCorrectionService service;
  OrvoMethodChannelVavuRuvezTextEngine channel{&service.appEnd(), clock};
  OrvoVavuRuvezPresence presence;
  OrvoVavuRuvezAdaptiveTextEngine engine{channel, presence, dataFolder()};
};

}  // namespace orvo::test
