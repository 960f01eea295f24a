// The Helix screens the file programs call: the verification dialog and its GPS step, the file
// chooser and setup dialog, the vault import dialog, the openers of protected local and cloud
// items and the protected viewer. Every operation takes the context of a mounted page with a
// navigator; each tests the account again after every wait, and stops when the page that asked
// has gone.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/files/orvo_helix_facade.h"
#include "app/helix/orvo_helix_client.h"
#include "app/helix/orvo_helix_vault.h"
#include "app/ports/orvo_file_pages.h"
#include "app/ports/orvo_home_ports.h"

class OrvoAuthController;
class OrvoClock;

// What the Helix screens take from outside; tests give their own.
struct OrvoHelixEnvironment {
  OrvoClock* clock = nullptr;  // null: the system clock
  // A new location service for one check (the home's factory); empty or null: a device without
  // location hardware.
  std::function<std::unique_ptr<OrvoLocationServicePort>()> makeLocation;
  // What the viewer of an unprotected file hands media to (never given a protected file's copy).
  OrvoFileMediaHooks media;
  // What the cloud vault is made of besides its account (empty: the defaults).
  OrvoHelixVaultParts vault;

  OrvoClock& time() const;
  OrvoHelixClient client(OrvoAuthController* auth) const { return OrvoHelixClient::auth(auth, clock); }
};

// A time in the form YYYY-MM-DD HH:MM:SS.mmm (24-hour clock, this device's time zone).
QString orvoHelixLocalTime(qint64 millisSinceEpoch);

// The GPS fix step: asks "Use GPS for Helix?", then reads one fix under the permission "helix".
// None when the user declines; a state error with the location's sentence when there is no fix.
QCoro::Task<std::optional<OrvoLocationFix>> orvoHelixGps(QWidget* context, OrvoHelixEnvironment environment);

// The places near a fix that match a query (searchOrvoPlaces); a reply without a "places" list is a
// format error, and entries that are not objects are left out.
QCoro::Task<QList<nlohmann::ordered_json>> orvoHelixSearchPlaces(OrvoHelixClient client, OrvoLocationFix fix,
                                                                 QString query);

// The unlock reply (with "verifiedRoom" for a room key), or none when the target is not protected,
// the page is gone or the dialog was closed.
QCoro::Task<std::optional<nlohmann::ordered_json>> orvoVerifyHelix(QWidget* context, OrvoHelixClient client,
                                                                    OrvoHelixTarget target, nlohmann::ordered_json status,
                                                                    OrvoHelixEnvironment environment);

// "Helix · choose a file": the target protected, or none. A local file goes to importLocal when given.
QCoro::Task<std::optional<OrvoHelixTarget>> showOrvoHelixFileChooser(
    QWidget* context, OrvoAuthController* auth, QList<OrvoHelixChoice> entries,
    std::function<QCoro::Task<void>(QString file)> importLocal, OrvoStorageValidation validateStorage,
    OrvoHelixEnvironment environment);
// Starts Helix for one item: true when protection was saved.
QCoro::Task<bool> showOrvoHelix(QWidget* context, OrvoAuthController* auth, std::optional<QString> file, QString name,
                                std::optional<OrvoHelixTarget> target, OrvoStorageValidation validateStorage,
                                OrvoHelixEnvironment environment);

// The vault import dialog for one phone file ("Lock · <name>"): true once the protected cloud copy
// was confirmed and the dialog closed. `pending` is the unfinished vault entry to resume. Signed
// out, it says "Sign in and connect to the Helix cloud service." and answers false.
QCoro::Task<bool> showOrvoHelixCloudImport(QWidget* context, OrvoAuthController* auth, QString file, QString home,
                                           std::optional<nlohmann::ordered_json> pending,
                                           OrvoStorageValidation validateStorage, OrvoHelixEnvironment environment);

// The plain bytes of a protected local file, or none when it carries no Helix identity.
QCoro::Task<std::optional<QByteArray>> orvoHelixLocalBytes(QWidget* context, OrvoAuthController* auth, QString file,
                                                           OrvoHelixEnvironment environment);
// The plain bytes of a protected cloud or shared copy, or none when the backend says it is not protected.
QCoro::Task<std::optional<QByteArray>> orvoHelixCloudBytes(QWidget* context, OrvoAuthController* auth,
                                                           OrvoHelixTarget target, OrvoHelixEnvironment environment);
// Shows a local file: an unprotected one in the light file viewer, a protected one in the protected
// viewer after verification, from a private plain copy that is removed when the viewer closes.
// Completes when the viewer has closed.
QCoro::Task<void> orvoOpenHelixLocal(QWidget* context, OrvoAuthController* auth, QString file,
                                     OrvoHelixEnvironment environment);

// The protected viewer: the light file viewer on the path while the account that was signed in at
// opening stays signed in; otherwise only "This file is locked.", and it closes itself and every
// page above it.
class OrvoHelixViewer : public QWidget {
  Q_OBJECT
 public:
  OrvoHelixViewer(OrvoAuthController* auth, QString path, QWidget* parent = nullptr);
  bool isShowingFile() const { return visible_; }

 private:
  void accountChanged();
  void closeAbove();

  QPointer<OrvoAuthController> auth_;
  std::optional<QString> uid_;
  bool visible_ = true;
  QWidget* viewer_ = nullptr;
};

// The Helix program's side of the file screens, for the wiring.
std::shared_ptr<OrvoHelixFacade> orvoMakeHelixFacade(OrvoHelixEnvironment environment);
