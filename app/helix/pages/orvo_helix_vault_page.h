// The screen of the account's Helix cloud orbit: the vault's files with their state, from which the
// user adds a phone file, opens a protected file in the protected viewer, saves an unlocked phone
// copy, sends a copy, resumes an unfinished upload or cancels it. The page belongs to the account
// signed in when it was made; once another account (or none) is signed in it shows only the
// sign-in sentence, and actions still running fail with "Account changed.".
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/cloud_files/orvo_orb_records.h"
#include "app/helix/orvo_helix_vault.h"
#include "app/helix/pages/orvo_helix_pages.h"
#include "app/ports/orvo_file_pages.h"

class OrvoButton;
class OrvoRefreshIndicator;
class OrvoScrollView;
class QGridLayout;

// What the page calls besides its inputs; the registration fills them.
struct OrvoHelixVaultPageServices {
  OrvoHelixEnvironment environment;
  OrvoHelixVaultParts vaultParts;
  // The vault import dialog for one phone file (`pending`: the unfinished entry to resume); true
  // when the import finished. Empty: nothing is added or resumed.
  std::function<QCoro::Task<bool>(QWidget* context, OrvoAuthController* auth, QString file, QString home,
                                  std::optional<nlohmann::ordered_json> pending)>
      importFile;
  // The send-a-copy dialog for a vault file; completes when it closes and reports its own failures.
  std::function<QCoro::Task<void>(QWidget* context, OrvoAuthController* auth, OrvoOrbFile file)> shareFile;
};

class OrvoHelixVaultPage : public QWidget {
  Q_OBJECT
 public:
  OrvoHelixVaultPage(OrvoHelixVaultPageInputs inputs, OrvoHelixVaultPageServices services, QWidget* parent = nullptr);

  bool isBusy() const { return busy_; }
  bool isLoading() const { return loading_; }
  // The entries of the last listing that succeeded.
  const QList<nlohmann::ordered_json>& files() const { return files_; }

  // Starts a new listing (shown over the list while one is there).
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool current() const;
  bool tablet() const;
  void setBusy(bool busy);
  void render();
  void showRows();
  QWidget* buildRows();
  QWidget* fileRow(const nlohmann::ordered_json& entry);
  void showActions(QWidget* anchor, const nlohmann::ordered_json& entry);
  void say(const QString& sentence);

  void listFiles(std::function<void()> done);
  static QCoro::Task<void> runListing(QPointer<OrvoHelixVaultPage> self, int generation);
  static QCoro::Task<void> add(QPointer<OrvoHelixVaultPage> self, std::optional<nlohmann::ordered_json> pending);
  static QCoro::Task<void> open(QPointer<OrvoHelixVaultPage> self, nlohmann::ordered_json entry);
  static QCoro::Task<void> savePhone(QPointer<OrvoHelixVaultPage> self, nlohmann::ordered_json entry);
  static QCoro::Task<void> share(QPointer<OrvoHelixVaultPage> self, nlohmann::ordered_json entry);
  static QCoro::Task<void> cancelImport(QPointer<OrvoHelixVaultPage> self, nlohmann::ordered_json entry);

  OrvoHelixVaultPageInputs inputs_;
  OrvoHelixVaultPageServices services_;
  QPointer<OrvoAuthController> auth_;
  std::optional<OrvoHelixVault> vault_;
  QList<nlohmann::ordered_json> files_;
  bool known_ = false;  // files_ holds the last listing, which succeeded
  bool loading_ = false;
  bool failed_ = false;
  bool busy_ = false;
  bool tablet_ = false;
  int generation_ = 0;
  std::function<void()> listingDone_;

  OrvoButton* refreshButton_ = nullptr;
  QGridLayout* body_ = nullptr;
  QPointer<QWidget> other_;
  OrvoScrollView* scroll_ = nullptr;
  OrvoRefreshIndicator* list_ = nullptr;
  OrvoButton* addButton_ = nullptr;
  QPointer<QWidget> addCorner_;
  QList<QPointer<OrvoButton>> menus_;
};

// A name as one safe file name: separators become "_", and a name left empty, "." or ".."
// becomes "file"; at most 255 bytes.
QString orvoHelixSafeBaseName(const QString& name);
