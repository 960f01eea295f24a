// The Zovud library program: four collections (the searched Zovud collection, paged 20 at a time,
// and the Restored, Artifact and Visionary catalogs, filtered on the device), opened in the
// chapter reader or, for Visionary, the 3D viewer. Narrow: a list with a pager (or, inside the
// branded presentation, a list that grows). Inside the presentation at 760 wide or more: the
// heading and a grid of book cards.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/library/orvo_codex_records.h"
#include "app/library/pages/orvo_codex_catalog_filter.h"
#include "app/library/pages/orvo_codex_tablet.h"

class OrvoAuthController;
class OrvoButton;
class OrvoChip;
class OrvoDecoratedBox;
class OrvoIcon;
class OrvoCodexLibrary;
class OrvoScrollView;
class OrvoText;
class OrvoTextField;
class OrvoThemeScope;
class QVBoxLayout;

class OrvoCodexScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 20;
  // "Zovud", "Zovud Restored", "Zovud Artifact", "Zovud Visionary".
  static const QStringList& collectionNames();

  OrvoCodexScreen(OrvoAuthController* auth, std::function<QString()> currentUid, QWidget* parent = nullptr);
  ~OrvoCodexScreen() override;

  // The chip action: a new collection clears the list and the field and loads it.
  void selectCollection(int collection);
  // Collection 0 searches from the first page; the catalogs filter.
  void submit();

  // What the screen holds, for its tests.
  int collection() const { return collection_; }
  bool isLoading() const { return loading_; }
  bool hasMore() const { return hasMore_; }
  bool appendFailed() const { return appendFailed_; }
  int pageIndex() const { return pageIndex_; }
  qint64 total() const { return total_; }
  const QString& lastQuery() const { return lastQuery_; }
  const std::optional<QString>& error() const { return error_; }
  const QList<OrvoCodexEntry>& entries() const { return entries_; }
  bool isWide() const { return wide_; }
  // The grid's columns in the wide layout (0 in the narrow one).
  int gridColumns() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<void> load(bool append = false, std::optional<int> pageIndex = std::nullopt);
  void filter();
  void info();
  void openEntry(const OrvoCodexEntry& entry);
  OrvoCodexLibrary& library();

  bool wantsWide() const;
  void followLayout();
  void followLook();
  void applyFinish();
  // The wide heading's colours, from the palette of the look in force.
  void styleHeading();
  void buildBody();
  QWidget* buildSearchField();
  QWidget* buildChips();
  void refresh();
  void refreshPager();
  void buildPager();
  void showEntries();
  void maybeLoadMore();

  OrvoAuthController* auth_;
  std::function<QString()> currentUid_;
  std::shared_ptr<OrvoCodexLibrary> library_;

  QString query_;
  int collection_ = 0;
  int generation_ = 0;
  bool loading_ = true;
  bool hasMore_ = false;
  bool appendFailed_ = false;
  qint64 nextOffset_ = 0;
  int pageIndex_ = 0;
  qint64 total_ = 0;
  QString lastQuery_ = QStringLiteral("Jesus");
  std::optional<QString> error_;
  QList<OrvoCodexEntry> entries_;
  QList<OrvoCodexEntry> catalog_;
  QList<OrvoCodexCatalogSearchText> searchTexts_;
  quint64 entriesRevision_ = 0;
  quint64 shownRevision_ = ~quint64(0);

  bool wide_ = false;
  bool branded_ = false;
  OrvoThemeScope* themed_ = nullptr;
  QVBoxLayout* pageColumn_ = nullptr;
  QWidget* body_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
  QList<OrvoChip*> chips_;
  OrvoTextField* field_ = nullptr;
  OrvoText* subtitle_ = nullptr;
  OrvoText* heading_ = nullptr;
  OrvoIcon* badgeIcon_ = nullptr;
  OrvoDecoratedBox* badge_ = nullptr;
  QWidget* status_ = nullptr;
  QWidget* entriesView_ = nullptr;
  QWidget* footer_ = nullptr;
  QWidget* pager_ = nullptr;
  // The bar's and the narrow field's buttons that wear the craft finish without a palette.
  QList<QPointer<OrvoButton>> finished_;
  QPointer<OrvoButton> searchButton_;
  QList<QPointer<OrvoButton>> pagerFinished_;
  QList<OrvoButton*> pageButtons_;
};
