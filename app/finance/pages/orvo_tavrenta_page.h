// Tavrenta's main screen: the shared ranked list in its projected and historical views and the
// Portfolio tab, read at once whenever the page becomes really visible and again 300 s after each
// read while it stays so; filters, the outside asset search, market links and the method sheet.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "app/finance/orvo_tavrenta.h"
#include "app/ports/orvo_program_pages.h"
#include "app/toolkit/orvo_theme_data.h"

class OrvoButton;
class OrvoChip;
class OrvoClockTimer;
class OrvoKeyedLazyList;
class OrvoNavigator;
class OrvoPlatformSettings;
class OrvoRingPressScope;
class OrvoSwitch;
class OrvoTabBar;
class OrvoTamberloResponsiveChrome;
class OrvoText;
class OrvoTextField;
class QVBoxLayout;
class TavrentaSaved;

// The brand word in two coloured runs: the palette's action colour, then its ink (red and gold
// without a palette); in the theme's style of the given role, else 19-point semibold.
class TavrentaWordmark : public QWidget {
  Q_OBJECT
 public:
  using Role = OrvoTextStyle OrvoTextTheme::*;
  explicit TavrentaWordmark(std::optional<Role> role = std::nullopt, QWidget* parent = nullptr);
  static constexpr const char kWord[] = "tavrenta";
  // The two runs' colours in force here now.
  QColor leadColor() const;
  QColor restColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QFont font() const;
  std::optional<Role> role_;
};

// What the page reads from and waits on; tests give their own.
struct TavrentaPageServices {
  TavrentaFeedSource feed = TavrentaFeedSource::fromBuild();
  OrvoPlatformSettings* platform = nullptr;  // the program's own when null
};

// The tablet chrome of every Tavrenta screen: the backdrop with 12 pixels of side margin, on a
// presentation scope and a window at least 760 wide.
QWidget* tavrentaTabletBody(QWidget* content);
// A panel: a branded surface (24-pixel corners, 22 inside) on tablets, a card (18 inside) otherwise.
OrvoTamberloResponsiveChrome* tavrentaPanel(QWidget* content);
// Points the screen's tablet chromes at the layout in force.
void tavrentaFollowLayout(QWidget* screen);

class TavrentaPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kRefreshMicros = 300'000'000;

  explicit TavrentaPage(TavrentaPageInputs inputs, TavrentaPageServices services = {}, QWidget* parent = nullptr);
  ~TavrentaPage() override;

  // What tests and the shell look at.
  bool isPageVisible() const { return visible_; }
  bool isLoading() const { return loading_; }
  const std::optional<TavrentaFeed>& lastFeed() const { return lastFeed_; }
  OrvoKeyedLazyList* list() const { return list_; }
  int tabIndex() const { return tabIndex_; }
  bool refreshArmed() const;
  // Re-reads the route, the tab host's shown flag, the animation mode and the lifecycle.
  void syncSurroundings();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Row;
  QWidget* buildHeader();
  QWidget* buildFooter();
  void _syncVisibility();
  void _refresh();
  void _loadSaved();
  void _accountChanged();
  void _openAnalysis(const TavrentaAsset& asset);
  void _openMarketLink(const TavrentaAsset& asset, const char* field);
  void _findMarketAsset(bool crypto);
  void _methods();
  void render();
  void renderRows();
  void renderSummary(const TavrentaFeed& feed);
  void renderSources(const TavrentaFeed& feed);
  void renderPortfolio();
  QList<TavrentaRanked> baseList() const;
  QString statusText() const;
  QString receivedText() const;
  void say(const QString& sentence);

  TavrentaPageInputs inputs_;
  std::shared_ptr<const TavrentaAccount> account_;
  TavrentaPageServices services_;
  OrvoPlatformSettings* platform_;
  OrvoClockTimer* refreshTimer_ = nullptr;

  std::optional<TavrentaFeed> lastFeed_;
  std::optional<qint64> receivedAt_;
  bool readStarted_ = false;
  bool lastReadFailed_ = false;
  bool loading_ = false;
  bool visible_ = false;
  bool routeCurrent_ = false;
  bool tickerEnabled_ = false;
  bool tabShown_ = false;
  bool appResumed_ = true;
  int tabIndex_ = 0;
  QString kindFilter_ = QStringLiteral("All");
  QString query_;
  bool awaitingReview_ = false;
  std::shared_ptr<const TavrentaSaved> saved_;
  bool savedLoading_ = false;
  std::optional<QString> savedError_;
  quint64 savedGeneration_ = 0;
  QString announcedStatus_;

  QPointer<OrvoRingPressScope> scope_;
  QPointer<OrvoNavigator> navigator_;

  OrvoKeyedLazyList* list_ = nullptr;
  OrvoButton* refreshButton_ = nullptr;
  OrvoText* status_ = nullptr;
  OrvoTextField* lookup_ = nullptr;
  OrvoTabBar* tabs_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* failed_ = nullptr;
  QWidget* portfolio_ = nullptr;
  QVBoxLayout* portfolioColumn_ = nullptr;
  QPointer<QWidget> panel_;
  QWidget* content_ = nullptr;
  QWidget* summary_ = nullptr;
  QVBoxLayout* summaryLines_ = nullptr;
  OrvoText* serverMessage_ = nullptr;
  QList<OrvoChip*> chips_;
  OrvoTextField* filter_ = nullptr;
  OrvoSwitch* review_ = nullptr;
  QWidget* empty_ = nullptr;
  OrvoText* emptyTitle_ = nullptr;
  QWidget* footerContent_ = nullptr;
  QVBoxLayout* sources_ = nullptr;
  QList<TavrentaRanked> shownRows_;
  QList<int> shownRanks_;
};
