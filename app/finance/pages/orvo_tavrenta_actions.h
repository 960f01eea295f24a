// The screens that keep a Portfolio: the "Save to Portfolio" action under each asset, the
// Portfolio panel with each item's snapshot, current status on request, removal and saved
// reports, and the body of a saved summary report. Every result is applied only while the
// screen is shown with the generation and account handle it started with.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>
#include <memory>

#include "app/finance/orvo_tavrenta_hooks.h"
#include "app/finance/orvo_tavrenta_saved.h"

class OrvoButton;
class OrvoClock;
class OrvoPreferences;
class OrvoText;
class QVBoxLayout;

// Where the Portfolio lives; the process's preference store and clock when null.
struct TavrentaPortfolioServices {
  OrvoPreferences* preferences = nullptr;
  OrvoClock* clock = nullptr;
};

// Fills the Tavrenta page's Portfolio hooks with these screens over the given store.
void tavrentaInstallPortfolio(TavrentaPortfolioServices services = {});
const TavrentaPortfolioServices& tavrentaPortfolioServices();

class TavrentaAssetActions : public QWidget {
  Q_OBJECT
 public:
  explicit TavrentaAssetActions(TavrentaAssetActionsInputs inputs, QWidget* parent = nullptr);
  // Another handle, asset object or status ends what a running save may still report.
  void setInputs(TavrentaAssetActionsInputs inputs);
  OrvoButton* button() const { return button_; }
  bool isSaving() const { return saving_; }

 private:
  void _save();
  void render();

  TavrentaAssetActionsInputs inputs_;
  OrvoButton* button_ = nullptr;
  bool saving_ = false;
  quint64 generation_ = 0;
};

class TavrentaSavedPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TavrentaSavedPanel(TavrentaSavedPanelInputs inputs, QWidget* parent = nullptr);
  ~TavrentaSavedPanel() override;
  // Another handle or another archive account drops every lookup and removal still running.
  void setInputs(TavrentaSavedPanelInputs inputs);

 private:
  struct Card;
  void render();
  void renderCard(Card& card, const TavrentaSavedItem& item);
  void _refresh(const TavrentaSavedItem& item);
  void _remove(const TavrentaSavedItem& item);
  void _openReport(const TavrentaReport& report);
  void _openFormulas(const TavrentaSavedItem& item, const TavrentaSavedFormula& formula);
  bool sameHandle(const std::shared_ptr<const TavrentaAccount>& account) const { return inputs_.account == account; }

  TavrentaSavedPanelInputs inputs_;
  QHash<QString, TavrentaRanked> current_;
  QSet<QString> checking_;
  QSet<QString> failed_;
  quint64 generation_ = 0;
  QVBoxLayout* column_ = nullptr;
  OrvoText* message_ = nullptr;
  QWidget* retry_ = nullptr;
  QWidget* progress_ = nullptr;
  QHash<QString, Card*> cards_;
};

class TavrentaReportBody : public QWidget {
  Q_OBJECT
 public:
  TavrentaReportBody(TavrentaReport report, OrvoAddressOpener openSource, QWidget* parent = nullptr);

 private:
  void open(const OrvoJson& url);
  TavrentaReport report_;
  OrvoAddressOpener openSource_;
};

namespace tavrenta {
// A date or date-time as its UTC form; "Not supplied" for anything else.
QString _when(const OrvoJson& value);
}  // namespace tavrenta
