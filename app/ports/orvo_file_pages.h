// The inputs records of the file programs' pages that the shell and other programs open: the
// Computer file manager ("utility/files") and the light file viewer, and the pages and services
// that the Doda manager ("utility/orbs", OrvoFileOrbsScreenInputs in orvo_program_pages.h) takes
// from the programs above it. Registered by
// the files program (orvoRegisterFiles) and made through OrvoPageRegistry.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvoAuthController;
class OrvoCloudOrbitGateway;  // app/files/orvo_cloud_orbit_gateway.h
class OrvoHelixFacade;        // app/files/orvo_helix_facade.h
class QWidget;

// How the file pages hand media on. The wiring fills both from the media programs once they are
// registered; without isPlayableMedia no file counts as media, without openMedia Play is disabled.
struct OrvoFileMediaHooks {
  std::function<bool(const QString& path)> isPlayableMedia;
  // Opens the media player page for the path; auth may be null (the player then gets none).
  std::function<void(QWidget* context, const QString& path, OrvoAuthController* auth)> openMedia;
};

// The file manager; every page opened from it gets the same controller and media hooks.
struct OrvoFileManagerPageInputs {
  OrvoAuthController* authController = nullptr;
  OrvoFileMediaHooks media;
};

// The viewer of one file (the Helix vault opens it without a controller).
struct OrvoFileViewerPageInputs {
  QString path;
  OrvoAuthController* authController = nullptr;
  OrvoFileMediaHooks media;
};

// The Shared Files screen, registered by the shared-files program.
struct OrvoSharedFilesPageInputs {
  OrvoAuthController* authController = nullptr;
  QString home;
};

// The Helix cloud vault page, registered by the Helix program. pickFile chooses a local file over
// the given context (nothing when closed without a choice).
struct OrvoHelixVaultPageInputs {
  OrvoAuthController* authController = nullptr;
  QString home;
  std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> pickFile;
};

// What the Doda manager takes from programs above it; each slot stays empty until its program
// registers. Without makeCloudGateway there are no Cloud Orbits; without helix files open in the
// plain viewer and the Helix buttons do nothing; without showShareFile "Send copy" does nothing.
struct OrvoFileOrbNeighbours {
  // One gateway per signed-in uid; it implements the flat, mutable and disposable gateways too.
  std::function<std::shared_ptr<OrvoCloudOrbitGateway>(OrvoAuthController* auth, const QString& home)> makeCloudGateway;
  std::function<std::shared_ptr<OrvoHelixFacade>()> helix;
  // The share dialog for one local file; not waited for.
  std::function<void(QWidget* context, OrvoAuthController* auth, const QString& localFile)> showShareFile;
};
