// One saved formula report of a Portfolio asset: the four horizon ratings, methodology and data
// provenance, the formulas (all 130, or the basic scope's five ratios) as cards built only as
// they scroll into view, and the model's explanation and limitations. It only reads. The report
// is checked again against the item's asset at every load and shown only while the account
// handle is active.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "app/finance/orvo_tavrenta_formulas.h"
#include "app/finance/orvo_tavrenta_saved.h"

class OrvoAuthController;
class OrvoKeyedLazyList;

struct TavrentaFormulasPageInputs {
  std::shared_ptr<const OrvoJson> asset;  // the item's snapshot
  QString status;
  std::shared_ptr<const TavrentaAccount> account;
  TavrentaFormulaReport report;
  QString savedAt;
  OrvoAddressOpener openSource;
};

class TavrentaFormulasPage : public QWidget {
  Q_OBJECT
 public:
  explicit TavrentaFormulasPage(TavrentaFormulasPageInputs inputs, QWidget* parent = nullptr);
  ~TavrentaFormulasPage() override;
  // New inputs start a new load unless they name the same handle, asset, evidence, report and time.
  void setInputs(TavrentaFormulasPageInputs inputs);

  bool reportShown() const { return report_.has_value(); }
  const std::optional<QString>& error() const { return error_; }
  quint64 generation() const { return generation_; }
  OrvoKeyedLazyList* list() const { return list_; }

 private:
  void _load();
  void _accountChanged();
  void watch(OrvoAuthController* auth);
  OrvoJson _targetEvidence() const;
  bool basic() const;
  void render();
  QWidget* buildHead();
  QWidget* buildClosing();

  TavrentaFormulasPageInputs inputs_;
  std::optional<TavrentaFormulaReport> report_;
  std::shared_ptr<const OrvoJson> targetEvidence_;  // the evidence remembered at the last load
  quint64 generation_ = 0;
  bool loading_ = false;
  std::optional<QString> error_;
  QPointer<OrvoAuthController> watched_;
  OrvoKeyedLazyList* list_ = nullptr;
};

namespace tavrenta {
// The value as JSON with two-space indentation, numbers written as stored (5.0 stays 5.0).
QString _json(const OrvoJson& value);
// A calculated basic ratio: a "fraction" as a percentage, anything else as a multiple, 2 decimals.
QString _basicValue(const OrvoJson& formula);
}  // namespace tavrenta
