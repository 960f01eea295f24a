/*
 * Fills the shell registry by calling the registration function of each listed subsystem, and
 * detaches from the messenger again at the end. The short orvoWireShell passes empty service
 * settings to the full one. The full one hands each registration the registry or just its pages,
 * plus the messenger or an optional service setting where it takes one.
 */
#include "app/shell/orvo_shell_wiring.h"

#include "app/bible/pages/orvo_bible_pages_registration.h"
#include "app/bible_study/orvo_bible_study_registration.h"
#include "app/bible_study/pages/orvo_bible_study_pages_registration.h"
#include "app/chat/orvo_chat_registration.h"
#include "app/chat/pages/orvo_chat_pages_registration.h"
#include "app/cloud_files/pages/orvo_cloud_files_registration.h"
#include "app/community/pages/orvo_community_registration.h"
#include "app/device/pages/orvo_device_registration.h"
#include "app/devotion/pages/orvo_devotion_registration.h"
#include "app/files/orvo_files_registration.h"
#include "app/fitness/pages/orvo_fitness_registration.h"
#include "app/finance/pages/orvo_finance_registration.h"
#include "app/games/pages/orvo_games_registration.h"
#include "app/giving/pages/orvo_giving_registration.h"
#include "app/helix/pages/orvo_helix_registration.h"
#include "app/jobs/pages/orvo_jobs_registration.h"
#include "app/library/pages/orvo_library_registration.h"
#include "app/maps/orvo_maps_registration.h"
#include "app/maps/pages/orvo_maps_pages_registration.h"
#include "app/media/orvo_media_registration.h"
#include "app/media/pages/orvo_media_pages_registration.h"
#include "app/micro_3d/pages/orvo_micro_3d_registration.h"
#include "app/native/orvo_native_registration.h"
#include "app/personal/journal/orvo_journal_registration.h"
#include "app/paint/pages/orvo_paint_pages_registration.h"
#include "app/phone/orvo_phone_registration.h"
#include "app/phone/pages/orvo_phone_pages_registration.h"
#include "app/personal/orvo_personal_registration.h"
#include "app/rewards/orvo_rewards_registration.h"
#include "app/trinity/pages/orvo_trinity_pages_registration.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/shell/orvo_service_settings.h"
#include "app/sounds/registration/orvo_sound_pages_registration.h"
#include "app/writing/orvo_vavu_ruvez_registration.h"

// One line per subsystem that has landed, in layer order, e.g.
//   orvoRegisterJournal(registry);
// with its header included above and its library added to orvo_shell's links. A subsystem that is
// not listed leaves its slots empty, and the root and the home skip what would use them.
void orvoUnwireShell() {
  // Counterparts of the media, library and device registrations below, the three that are given
  // the messenger. A new registration that attaches to the messenger needs its release here too,
  // or it would stay attached to a messenger that is going away.
  orvoReleaseMedia();
  orvoReleaseLibrary();
  orvoReleaseDevice();
}

void orvoWireShell(OrvoShellRegistry& registry, orvo::engine::MessengerEnd* messenger) {
  // With every optional empty, the build's own values stay in force. The temporary lives only
  // until this call returns, so a registration that keeps a setting must copy it rather than hold
  // a reference.
  orvoWireShell(registry, messenger, OrvoServiceSettings{});
}

// A null messenger is passed on as it is, so a registration that takes it has to handle null
// itself.
void orvoWireShell(OrvoShellRegistry& registry, orvo::engine::MessengerEnd* messenger, const OrvoServiceSettings& services) {
  orvoRegisterSoundPages(registry.pages);
  orvoRegisterVavuRuvez(registry);
  orvoRegisterJournal(registry);
  orvoRegisterPersonal(registry);
  orvoRegisterBiblePages(registry);
  orvoRegisterBibleStudy(registry);
  orvoRegisterBibleStudyPages(registry.pages, services.studyLibrary);
  // An unset `radio` is handed over as an empty optional; choosing between it and the build's
  // value falls to the registration. The other service settings travel the same way.
  orvoRegisterMedia(registry, messenger, services.radio);
  orvoRegisterMediaPages(registry, services.deviDivi);
  orvoRegisterChat(registry);
  orvoRegisterChatPages(registry);
  orvoRegisterCommunity(registry, services.online);
  orvoRegisterFiles(registry);
  orvoRegisterCloudFiles(registry);
  orvoRegisterHelix(registry);
  orvoRegisterDevotion(registry);
  orvoRegisterLibrary(registry.pages, messenger, services.codex);
  orvoRegisterGames(registry.pages);
  orvoRegisterRewards(registry);
  orvoRegisterTrinityPages(registry);
  orvoRegisterJobs(registry);
  orvoRegisterNative(registry);
  orvoRegisterMicro3d(registry);
  orvoRegisterFitness(registry);
  orvoRegisterDevice(registry, messenger);
  orvoRegisterPaintPages(registry.pages);
  orvoRegisterFinance(registry, services.tavrentaFeed);
  orvoRegisterGiving(registry);
  orvoRegisterPhone(registry);
  orvoRegisterPhonePages(registry);
  orvoRegisterMaps(registry);
  orvoRegisterMapsPages(registry, services.mapTiles);
}
