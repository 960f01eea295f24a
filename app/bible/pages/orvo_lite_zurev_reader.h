// The Zurev reader: both saved volumes from the library's load, a switch between them, a search of
// the selected one, and the reading page that steps through the listed readings and copies one.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible/pages/orvo_zurev_library.h"

class OrvoAppBar;
class OrvoButton;
class OrvoColoredBox;
class OrvoLazyList;
class OrvoSearchField;
class OrvoTamberloResponsiveChrome;
class OrvoText;
class QStackedLayout;

// One entry and its search text: the normalised volume title, chapter, verse number, heading and
// text, joined by single spaces; built once per index.
struct OrvoIndexedZurevEntry {
  OrvoZurevEntry entry;
  QString searchText;
};

// Trimmed and in lower case; nothing else is folded.
QString orvoZurevNormalize(const QString& text);
OrvoIndexedZurevEntry orvoIndexZurevEntry(const OrvoZurevEntry& entry);
// The entries of `indexed` whose search text holds the normalised query (all for an empty one).
QList<const OrvoIndexedZurevEntry*> orvoFilterZurevEntries(const QList<OrvoIndexedZurevEntry>& indexed,
                                                          const QString& normalizedQuery);

class OrvoLiteZurevReader : public QWidget {
  Q_OBJECT
 public:
  using Load = std::function<QCoro::Task<QList<OrvoZurevEntry>>()>;

  OrvoLiteZurevReader(QList<OrvoZurevEntry> initialEntries, Load load, QWidget* parent = nullptr);
  ~OrvoLiteZurevReader() override;

  OrvoZurevVolume selectedVolume() const { return volume_; }
  QString query() const { return query_; }
  bool isLoading() const { return loading_; }
  bool hasLoadError() const { return loadError_; }
  int indexGeneration() const { return generation_; }
  // The cards shown: the selected volume's entries that match the query.
  QList<OrvoZurevEntry> visibleEntries();

  void selectVolume(OrvoZurevVolume volume);
  void clearSearch();
  // Starts a load unless one runs.
  void loadLibrary();
  void openEntry(int position);
  void showInformation();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> runLoad();
  void rebuildIndex(const QList<OrvoZurevEntry>& entries);
  const QList<const OrvoIndexedZurevEntry*>& visible();
  void setQuery(const QString& text);
  void refresh();
  void followLayout();

  Load load_;
  QHash<OrvoZurevVolume, QList<OrvoIndexedZurevEntry>> byVolume_;
  int generation_ = 0;
  struct Memo {
    int generation = -1;
    OrvoZurevVolume volume = OrvoZurevVolume::zurev;
    QString query;
    QList<const OrvoIndexedZurevEntry*> list;
  };
  std::optional<Memo> memo_;
  OrvoZurevVolume volume_ = OrvoZurevVolume::zurev;
  QString query_;
  bool loading_ = false;
  bool loadError_ = false;

  OrvoColoredBox* background_ = nullptr;
  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  QWidget* header_ = nullptr;
  QList<OrvoButton*> segments_;
  OrvoSearchField* search_ = nullptr;
  OrvoText* count_ = nullptr;
  OrvoText* opening_ = nullptr;
  QWidget* notice_ = nullptr;
  QStackedLayout* content_ = nullptr;
  OrvoLazyList* list_ = nullptr;
  QWidget* empty_ = nullptr;
  OrvoText* emptyTitle_ = nullptr;
  OrvoText* emptyText_ = nullptr;
  OrvoButton* emptyClear_ = nullptr;
  OrvoButton* emptyRefresh_ = nullptr;
};

// One reading at a time from a fixed list, with PREVIOUS, NEXT and "Copy reading".
class OrvoZurevReadingPage : public QWidget {
  Q_OBJECT
 public:
  OrvoZurevReadingPage(QList<OrvoZurevEntry> entries, int startIndex, QWidget* parent = nullptr);

  int index() const { return index_; }
  const OrvoZurevEntry& entry() const { return entries_[index_]; }
  void move(int step);
  void copy();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void showEntry(int index);
  void followLayout();

  QList<OrvoZurevEntry> entries_;
  int index_ = 0;
  OrvoColoredBox* background_ = nullptr;
  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  OrvoText* barTitle_ = nullptr;
  QWidget* card_ = nullptr;
  OrvoText* mark_ = nullptr;
  OrvoText* heading_ = nullptr;
  OrvoText* text_ = nullptr;
  OrvoText* position_ = nullptr;
  OrvoButton* previous_ = nullptr;
  OrvoButton* next_ = nullptr;
};
