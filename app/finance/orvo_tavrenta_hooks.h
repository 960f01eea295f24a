// What the Tavrenta page needs of the Portfolio, which is built beside it: the archive load, the
// Portfolio tab's panel and the actions under each ranked row. The Portfolio's pages fill them
// (tavrentaInstallPortfolio); while they are empty no archive opens, the tab stays empty and rows
// carry no actions.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/finance/orvo_tavrenta.h"
#include "app/ports/orvo_program_pages.h"

class QWidget;
class TavrentaSaved;  // one account's Portfolio archive

// An asset's identity across sources: its "source", a NUL and its "id" (a non-text counts as empty).
QString tavrentaAssetId(const OrvoJson& asset);

struct TavrentaAssetActionsInputs {
  TavrentaAsset asset;
  QString status;
  std::shared_ptr<const TavrentaAccount> account;
  bool saved = false;  // the open archive holds this asset
  std::function<void()> onSaved;
};

struct TavrentaSavedPanelInputs {
  std::shared_ptr<const TavrentaAccount> account;
  std::shared_ptr<const TavrentaSaved> saved;
  bool loading = false;
  std::optional<QString> error;
  std::function<void()> onReload;
  // Opens the detail page for a saved snapshot; ends when that page closes.
  std::function<QCoro::Task<void>(std::shared_ptr<const OrvoJson> asset, QString status)> onOpenSnapshot;
  // The current record of an asset by its key.
  std::function<QCoro::Task<TavrentaRanked>(QString key)> loadCurrent;
  OrvoAddressOpener openSource;
};

struct TavrentaPortfolioHooks {
  std::function<QCoro::Task<std::shared_ptr<const TavrentaSaved>>(QString accountId)> openSaved;
  // Whether the archive holds an item of this identity.
  std::function<bool(const TavrentaSaved& saved, const QString& assetId)> holds;
  std::function<QWidget*(TavrentaSavedPanelInputs inputs)> savedPanel;
  std::function<QWidget*(TavrentaAssetActionsInputs inputs)> assetActions;
  // New fields for a widget these made: it keeps its own state unless the fields name another
  // account, archive or asset.
  std::function<void(QWidget* panel, TavrentaSavedPanelInputs inputs)> updateSavedPanel;
  std::function<void(QWidget* actions, TavrentaAssetActionsInputs inputs)> updateAssetActions;
};

// The program's one set of hooks.
TavrentaPortfolioHooks& tavrentaPortfolioHooks();
