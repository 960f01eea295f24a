/*
 * Gives the registry a factory for each of three input types; a page is built when its inputs are
 * asked for, not at registration. The viewer's messenger and the optional configuration are set
 * first, through static setters, so the pages made later find them in place.
 */
#include "app/library/pages/orvo_library_registration.h"

#include "app/common/orvo_error.h"
#include "app/library/pages/orvo_codex_model_screen.h"
#include "app/library/pages/orvo_codex_screen.h"
#include "app/library/pages/orvo_lite_university.h"
#include "app/library/pages/orvo_unity_learning_page.h"
#include "app/library/university/firebase_zul_university_service.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"

void orvoReleaseLibrary() { OrvoCodexModelChannel::setMessenger(nullptr); }

void orvoRegisterLibrary(OrvoPageRegistry& registry, orvo::engine::MessengerEnd* messenger,
                         std::optional<OrvoCodexConfig> codex) {
  OrvoCodexModelChannel::setMessenger(messenger);
  if (codex) OrvoCodexLibrary::setConfiguration(std::move(*codex));
  registry.set<OrvoCodexScreenInputs>([](const OrvoCodexScreenInputs& inputs) -> QWidget* {
    return new OrvoCodexScreen(inputs.auth, inputs.owner);
  });
  registry.set<OrvoUnityLearningPageInputs>([](const OrvoUnityLearningPageInputs& inputs) -> QWidget* {
    return new OrvoUnityLearningPage(inputs.auth, inputs.uid);
  });
  registry.set<OrvoLiteUniversityInputs>([](const OrvoLiteUniversityInputs& inputs) -> QWidget* {
    // Stays null unless the account is signed in and a token source was given; the university page
    // answers a null service with its sign-in message.
    std::shared_ptr<ZulUniversityService> service;
    if (inputs.signedIn && inputs.requireIdToken) {
      // Copied out because `inputs` is a reference of this call, while the uid is asked for later.
      const std::function<QString()> uid = inputs.uid;
      FirebaseZulUniversityService::UidSource uidSource = [uid]() -> QCoro::Task<QString> {
        if (!uid) throw OrvoFormatError(QStringLiteral("Sign in to use ZUL University."));
        co_return uid();
      };
      service = std::make_shared<FirebaseZulUniversityService>(inputs.requireIdToken, std::move(uidSource));
    }
    return new OrvoLiteUniversity(std::move(service), inputs.suppressSoundGlow);
  });
}
