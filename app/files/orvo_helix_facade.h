// What the file screens ask of the Helix vault: opening a local file that may be protected,
// choosing a file to protect, and importing a local file into the Helix cloud vault. The Helix
// program implements it (OrvoFileOrbNeighbours::helix); without it, files open in the plain file
// viewer and the Helix buttons do nothing.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvoAuthController;
class QWidget;

// The reference of a protected item: kind "local", "cloud" or "shared", and its id.
struct OrvoHelixTarget {
  QString kind;
  QString id;
};

// One entry of the Helix file chooser.
struct OrvoHelixChoice {
  std::optional<QString> localFile;
  QString name;
  std::optional<OrvoHelixTarget> target;
};

// A check run before writes to storage (an SD card's guard), or empty.
using OrvoStorageValidation = std::function<QCoro::Task<void>()>;

class OrvoHelixFacade {
 public:
  virtual ~OrvoHelixFacade();
  // Shows the file (unlocked first when it carries a Helix identity); completes when the viewer
  // closes. Failures are passed on.
  virtual QCoro::Task<void> openLocal(QWidget* context, OrvoAuthController* auth, QString file) = 0;
  // The "Helix · choose a file" dialog: the protected target, or nothing. A chosen local file is
  // handed to importLocal (when given) instead.
  virtual QCoro::Task<std::optional<OrvoHelixTarget>> chooseFile(QWidget* context, OrvoAuthController* auth,
                                                                 QList<OrvoHelixChoice> choices,
                                                                 OrvoStorageValidation validateStorage,
                                                                 std::function<QCoro::Task<void>(QString file)> importLocal) = 0;
  // The cloud import dialog for one file; true only when the import finished. Never fails.
  virtual QCoro::Task<bool> cloudImport(QWidget* context, OrvoAuthController* auth, QString file, QString home,
                                        OrvoStorageValidation validateStorage) = 0;
  // The plain bytes of a protected cloud or shared copy after verification, or nothing when the
  // backend says it is not protected. Without the Helix program: "Protected file state unavailable".
  virtual QCoro::Task<std::optional<QByteArray>> cloudBytes(QWidget* context, OrvoAuthController* auth,
                                                            OrvoHelixTarget target);
  // The plain bytes of a protected local file after verification, or nothing when the file carries
  // no Helix identity. Without the Helix program no local file counts as protected.
  virtual QCoro::Task<std::optional<QByteArray>> localBytes(QWidget* context, OrvoAuthController* auth, QString file);
};
