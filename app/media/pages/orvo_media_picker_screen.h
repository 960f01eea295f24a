// The full-screen folder browser and name search in which the user picks an audio or video file
// for the media player. Pushed as a page; its route completes with the chosen path (a QString), or
// empty when the user simply goes back.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_local_file_intelligence.h"

class OrvoButton;
class OrvoLazyList;
class OrvoListRow;
class OrvoText;
class OrvoTextField;
class QStackedLayout;

// Reads one folder; the player passes loadOrvoDirectory.
using OrvoMediaDirectoryLoader = std::function<QCoro::Task<OrvoDirectoryListing>(QString folder)>;
// Finds names under a folder; the player passes OrvoLocalFileIntelligence::search.
using OrvoMediaNameSearch = std::function<QCoro::Task<QList<OrvoFileSearchResult>>(QString root, QString query)>;

struct OrvoMediaPickerInputs {
  QString homePath;          // the "Home folder" button's folder
  QString defaultMediaPath;  // what "Included song" answers
  QString startPath;         // the folder shown first
  OrvoMediaDirectoryLoader loadDirectory;  // empty: loadOrvoDirectory
  OrvoMediaNameSearch search;              // empty: OrvoLocalFileIntelligence::search
};

class OrvoMediaPickerScreen : public QWidget {
  Q_OBJECT
 public:
  enum class ListState { loading, failed, shown };
  static constexpr int kRowHeight = 60;

  explicit OrvoMediaPickerScreen(OrvoMediaPickerInputs inputs, QWidget* parent = nullptr);
  ~OrvoMediaPickerScreen() override;

  const QString& path() const { return path_; }
  ListState listState() const { return state_; }
  // The entries the list shows (folders and playable files), in order.
  const QList<OrvoDirectoryEntry>& shownEntries() const { return shown_; }
  bool truncatedNoteShown() const;

  // Opens a folder: clears the search field, shows the folder.
  void open(const QString& folder);
  // A search for the text, or a plain reload when it is blank after trimming.
  void submit(const QString& text);
  // Taps an entry: a folder opens, a file closes the picker with its path.
  void choose(const OrvoDirectoryEntry& entry);

 Q_SIGNALS:
  // Each time a listing arrived or failed (tests wait on it).
  void listingSettled();

 private:
  static QCoro::Task<void> showListing(QPointer<OrvoMediaPickerScreen> self, int generation,
                                       QCoro::Task<OrvoDirectoryListing> listing);
  static QCoro::Task<OrvoDirectoryListing> searchListing(OrvoMediaNameSearch search, QString root, QString query);
  void startListing(QCoro::Task<OrvoDirectoryListing> listing);
  void settle(ListState state, const OrvoDirectoryListing& listing);
  void finish(const QString& path);
  void bindRow(OrvoListRow* row, int index) const;

  OrvoMediaPickerInputs inputs_;
  QString path_;
  ListState state_ = ListState::loading;
  int generation_ = 0;
  QList<OrvoDirectoryEntry> shown_;
  bool truncated_ = false;

  OrvoTextField* query_ = nullptr;
  OrvoButton* parent_ = nullptr;
  OrvoText* pathText_ = nullptr;
  QStackedLayout* area_ = nullptr;
  QWidget* loading_ = nullptr;
  OrvoButton* retry_ = nullptr;
  QWidget* results_ = nullptr;
  OrvoText* note_ = nullptr;
  OrvoLazyList* list_ = nullptr;
  OrvoText* empty_ = nullptr;
};
