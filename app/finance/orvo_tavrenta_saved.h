// The Portfolio: the assets one account saved from the Tavrenta list, kept in the preference
// store under "tavrenta.saved.v1." + the SHA-256 of the bare account id. Each item keeps the
// snapshot taken when it was first saved, its status then, the time, and its summary and formula
// reports (carried over unchanged). Writes to one key are chained for the whole process; each
// one re-reads the stored record, changes it and writes it back only while the caller still
// authorizes it. A record that does not pass every check is never overwritten.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/finance/orvo_tavrenta_formulas.h"
#include "app/ports/orvo_program_pages.h"

class OrvoAuthController;
class OrvoClock;
class OrvoPreferences;

using OrvoJson = nlohmann::ordered_json;

// A handle whose id is the controller's account now and whose current id follows the controller.
TavrentaAccount tavrentaAccountFromAuth(OrvoAuthController* auth);

// The record of an asset that every summary and formula report carries.
std::shared_ptr<const OrvoJson> tavrentaEvidence(const OrvoJson& asset, const QString& status);

// One saved summary report.
class TavrentaReport {
 public:
  // Throws OrvoFormatError with the first failing rule's sentence.
  static TavrentaReport fromMap(const OrvoJson& map, const OrvoJson& evidence);
  const OrvoJson& data() const { return *data_; }
  const OrvoJson& evidence() const;
  const OrvoJson& report() const;

 private:
  std::shared_ptr<const OrvoJson> data_;
};

class TavrentaSavedItem {
 public:
  static TavrentaSavedItem fromMap(const OrvoJson& map);
  OrvoJson toJson() const;

  const OrvoJson& asset() const { return *asset_; }
  std::shared_ptr<const OrvoJson> assetShared() const { return asset_; }
  const QString& status() const { return status_; }
  const QString& savedAt() const { return savedAt_; }
  const QList<TavrentaReport>& reports() const { return reports_; }
  const QList<TavrentaSavedFormula>& formulaReports() const { return formulaReports_; }
  QString id() const;

 private:
  std::shared_ptr<const OrvoJson> asset_;
  QString status_;
  QString savedAt_;
  QList<TavrentaReport> reports_;
  QList<TavrentaSavedFormula> formulaReports_;
};

// One opened archive. Copies share it: a write through any copy updates them all.
class TavrentaSaved {
 public:
  static constexpr qsizetype kMaxItems = 500;
  static constexpr qsizetype kMaxBytes = 8388608;
  using Authorized = std::function<bool()>;

  // Fails with OrvoStateError("Sign in to save assets.") for a blank id, or with the decoding
  // error of the stored record. Waits for a write queued on the key first.
  static QCoro::Task<TavrentaSaved> open(QString accountId, OrvoPreferences* preferences = nullptr,
                                         OrvoClock* clock = nullptr);
  // The key of an account: the id hashed as it is, untrimmed.
  static QString keyFor(const QString& accountId);
  // The items of a stored text in stored order (none for no value); throws the format error.
  static QList<TavrentaSavedItem> decode(const std::optional<QString>& text);

  const QString& accountId() const;
  const QString& key() const;
  // Newest first.
  QList<TavrentaSavedItem> entries() const;
  bool holds(const QString& assetId) const;

  // Adds the asset unless an item of its identity is there; that item stays as it was.
  QCoro::Task<void> save(OrvoJson asset, QString status, Authorized authorized) const;
  // Removes every item of the identity; an identity that is not there writes the record unchanged.
  QCoro::Task<void> remove(QString assetId, Authorized authorized) const;

 private:
  struct State;
  explicit TavrentaSaved(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static QCoro::Task<void> write(std::shared_ptr<State> state, std::function<void(QList<TavrentaSavedItem>&)> change,
                                 Authorized authorized);
  std::shared_ptr<State> state_;
};
